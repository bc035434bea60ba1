// The workers' block loop over AES streams: progress per block of the encryption object's
// buffer, the pause gate before the next block, cancel with the worker's user-break code.
#include "engine/workers/readthreads.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace writertest;

namespace {

const QByteArray Password("block loop password");

// An encrypted single file without the tag: one AES stream of Plain from the first byte.
void WriteBareEncFile(const QString &Path, const QByteArray &Plain, int KeyMode)
{
  TEncryption enc(Password, KeyMode, 4096);
  TMemoryStream source(Plain), cipher;
  ASSERT_TRUE(enc.EncryptStream(source, cipher, false));
  WriteFileBytes(Path, cipher.Data());
}

std::vector<int64_t> BlockCounts(const ProgressLog &Log, TFileAction Action)
{
  std::vector<int64_t> counts;
  for (int64_t n : Log.Counts(Action))
    if (n >= 0)
      counts.push_back(n);
  return counts;
}

}  // namespace

TEST(CryptBlocks, ProgressAfterEachBlockOfTheEncryptionBuffer)
{
  QTemporaryDir dir;
  const QByteArray plain = RandomBytes(48, 4);
  const QString source = dir.filePath(QStringLiteral("data.bin"));
  WriteFileBytes(source, plain);

  // Encrypting (the deflated data of an encrypted zip member, announced with their size):
  // one call per full block, the rest in a last one, or an empty last block that repeats the
  // total when the size is a multiple of the buffer; header and code not counted.
  {
    TEncryption enc(Password, 1, 16);
    ProgressLog log;
    TWinCopyThread worker(source, dir.filePath(QStringLiteral("data.zip")), &enc,
                          TCopyOptions{coZipCompress, coOverwrite});
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    const std::vector<int64_t> all = log.Counts(acEncrypt);
    ASSERT_FALSE(all.empty());
    const int64_t size = -all.front();
    ASSERT_GT(size, 16);
    std::vector<int64_t> expected;
    for (int64_t n = 16; n <= size; n += 16)
      expected.push_back(n);
    expected.push_back(size);
    EXPECT_EQ(BlockCounts(log, acEncrypt), expected);
    for (const TCall &c : log.Calls) {
      if (std::get<0>(c) == acEncrypt && std::get<1>(c) >= 0) {
        EXPECT_TRUE(std::get<2>(c));  // with the speed limit
      }
    }
  }
  // Decrypting: one call per block, no empty block.
  {
    const QString enc = dir.filePath(QStringLiteral("bare.enc"));
    WriteBareEncFile(enc, plain, 1);
    TEncryption decryption(Password, 1, 16);
    ProgressLog log;
    TDecryptThread worker(enc, dir.filePath(QStringLiteral("restored")), &decryption);
    worker.SetOverwrite(true);
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    EXPECT_EQ(BlockCounts(log, acDecrypt), (std::vector<int64_t>{16, 32, 48}));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("restored"))), plain);
  }
}

TEST(CryptBlocks, PauseHoldsBeforeTheNextBlockAndCancelEnds)
{
  QTemporaryDir dir;
  const QByteArray plain = RandomBytes(1000, 7);
  const QString enc = dir.filePath(QStringLiteral("data.enc"));
  WriteBareEncFile(enc, plain, 3);
  const QString target = dir.filePath(QStringLiteral("restored"));
  const QByteArray old("the file that was there before");

  enum TEnd { Resume, Cancel };
  struct Case {
    const char *Name;
    TEnd End;
  };
  const Case cases[] = {{"resumed", Resume}, {"cancelled while paused", Cancel}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(target, old);
    TEncryption decryption(Password, 3, 100);
    ProgressLog log;
    TDecryptThread worker(enc, target, &decryption);
    worker.SetOverwrite(true);
    // The handler pauses the run after the second block, as a user would between two blocks.
    log.Hook = [&](int) {
      if (BlockCounts(log, acDecrypt).size() == 2)
        worker.SetPaused(true);
    };
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(ProcessUntil([&] { return BlockCounts(log, acDecrypt).size() >= 2; }));
    ProcessFor(50);  // and no further block comes
    EXPECT_FALSE(worker.Done());  // waiting before the third block
    EXPECT_EQ(BlockCounts(log, acDecrypt).size(), 2u);
    if (c.End == Resume) {
      worker.SetPaused(false);
      ASSERT_TRUE(WaitForWorker(worker));
      EXPECT_EQ(worker.ErrorCode(), 0);
      EXPECT_EQ(BlockCounts(log, acDecrypt).size(), 10u);
      EXPECT_EQ(ReadFile(target), plain);
    } else {
      // The cancel opens the gate and the run ends at the next check.
      worker.CancelThread();
      ASSERT_TRUE(WaitForWorker(worker));
      EXPECT_EQ(worker.ErrorCode(), eaDecrypt | ceUserBreak);
      EXPECT_LE(BlockCounts(log, acDecrypt).size(), 3u);
      EXPECT_EQ(ReadFile(target), old);
    }
  }
}
