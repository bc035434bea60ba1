/*
 * Tests TWinCopyThread, the writing copy worker, through ProbeWorker. ProbeWorker is a subclass
 * that exposes its switches and runs a callback just before the written file is verified. One test
 * checks how each option set, with or without encryption, becomes switches and action bits, for
 * both a path source and an in-memory device source. The other tests run real copies in a
 * temporary folder. They cover each output form's leading bytes and modification time,
 * verification failures that must leave an earlier destination untouched, verification of a shell
 * copy, and pausing inside the encryption loop. Each worker is started, then awaited with
 * WaitForWorker before its results are read.
 */
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

using namespace writertest;

namespace {

// The worker with its switches readable and a hook before its verification.
class ProbeWorker : public TWinCopyThread {
 public:
  using TWinCopyThread::TWinCopyThread;
  // StopAndWait runs while the derived part still exists, so the thread cannot reach the
  // overridden VerifyWritten or BeforeVerify during base destruction.
  ~ProbeWorker() override { StopAndWait(); }
  bool Verify() const { return FVerify; }
  bool Compress() const { return FCompress; }
  uint32_t WriteMode() const { return FWriteMode; }
  // Called with the name of the written file just before the base verification; tests use it to
  // damage, remove or inspect that file.
  std::function<void(const QString &FileName)> BeforeVerify;

 protected:
  // Runs the hook first, then the real verification, so whatever the hook did to the file is what
  // verification sees.
  int VerifyWritten(const QString &FileName) override
  {
    if (BeforeVerify)
      BeforeVerify(FileName);
    return TWinCopyThread::VerifyWritten(FileName);
  }
};

// Fixture giving each test a fresh temporary folder; Entries lists its files, hidden ones
// included, sorted by name, so a test can check that no temporary or partial file was left behind.
class WinCopyThreadTest : public ::testing::Test {
 protected:
  QString Path(const QString &Name) const { return FDir.path() + QLatin1Char('/') + Name; }
  QStringList Entries() const
  {
    return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QTemporaryDir FDir;
};

}  // namespace

TEST(WinCopyThreadOptions, SwitchesAndActionBitsOfBothSources)
{
  // The workers in this test are never started: only what the constructors set is read.
  TEncryption enc("pw", 1, 4096);
  struct Case {
    uint32_t Options;
    bool Encrypt;
    int ActionBits;
  };
  // Each row pairs an option bit set and whether encryption is lent with the action bits ErrorType
  // must report; the later rows show the precedence their trailing comments name.
  const Case cases[] = {
      {392, false, 0x1000},       // the watchdog's plain copy
      {392 | 1, false, 0x2000},   // gzip
      {392 | 2, false, 0x4000},   // zip, stored
      {392 | 3, true, 0x4000},    // zip wins over everything
      {264 | 1, true, 0x2000},    // gzip wins over encryption
      {264, true, 0x5000},        // encrypted single file
      {0x1FFF, false, 0x4000},    // every option
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Options);
    const TCopyOptions options = TCopyOptions::FromBits(c.Options);
    ProbeWorker file(QStringLiteral("/src/a"), QStringLiteral("/dst/a"), c.Encrypt ? &enc : nullptr, options);
    EXPECT_EQ(file.ErrorType(), c.ActionBits);
    EXPECT_EQ(file.Compress(), options.Contains(coCompress));
    EXPECT_EQ(file.Verify(), options.Contains(coVerify));
    EXPECT_EQ(file.Overwrite(), options.Contains(coOverwrite));
    EXPECT_EQ(file.CopyStorage(), options.Contains(coStorage));
    EXPECT_EQ(file.CopyAltStreams(), options.Contains(coAltStreams));
    EXPECT_EQ(file.CopyPermissions(), options.Contains(coPermissions));
    EXPECT_EQ(file.CopyAttr(), options.Contains(coAttributes));
    EXPECT_EQ(file.CopyTimeStamp(), options.Contains(coTimeStamp));
    EXPECT_EQ(file.CopyCreationTime(), options.Contains(coCreationTime));
    EXPECT_EQ(file.CheckTime(), options.Contains(coCheckTime));
    EXPECT_EQ(file.ResetArchiveBit(), options.Contains(coResetArchive));
    // At construction the write mode depends only on coNoCache.
    EXPECT_EQ(file.WriteMode(), options.Contains(coNoCache) ? 0x88000000u : 0x08000000u);
    // Filename is the last path component of the source path.
    EXPECT_EQ(file.Filename(), QStringLiteral("a"));

    // A device source takes only the options that make sense for it.
    ProbeWorker device(DeviceSource(QStringLiteral("b.jpg"), QByteArray(), 0), QStringLiteral("/dst/b"),
                       c.Encrypt ? &enc : nullptr, options);
    // The action bits depend only on the options and the encryption, not on the kind of source.
    EXPECT_EQ(device.ErrorType(), c.ActionBits);
    EXPECT_EQ(device.Compress(), options.Contains(coCompress));
    // For a device source, verification, storage, alternate streams, permissions and archive reset
    // stay off and attributes stay on, whatever the options say.
    EXPECT_FALSE(device.Verify());
    EXPECT_EQ(device.Overwrite(), options.Contains(coOverwrite));
    EXPECT_FALSE(device.CopyStorage());
    EXPECT_FALSE(device.CopyAltStreams());
    EXPECT_FALSE(device.CopyPermissions());
    EXPECT_TRUE(device.CopyAttr());
    EXPECT_EQ(device.CopyTimeStamp(), options.Contains(coTimeStamp));
    EXPECT_EQ(device.CopyCreationTime(), options.Contains(coCreationTime));
    EXPECT_EQ(device.CheckTime(), options.Contains(coCheckTime));
    EXPECT_FALSE(device.ResetArchiveBit());
    EXPECT_EQ(device.WriteMode(), options.Contains(coNoCache) ? 0x88000000u : 0x08000000u);
    // A device source's Filename is the name held in its TFileData.
    EXPECT_EQ(device.Filename(), QStringLiteral("b.jpg"));
  }
}

TEST_F(WinCopyThreadTest, EachOptionWritesItsForm)
{
  const QByteArray data = TextBytes(50000);
  const QString source = Path(QStringLiteral("data.txt"));
  WriteFileBytes(source, data);
  // A known source time lets every form be checked for carrying it to its output.
  SetMTime(source, 1500000000);
  TEncryption enc("pw", 2, 4096);
  struct Case {
    const char *Dest;
    uint32_t Options;
    bool Encrypt;
    QByteArray Start;  // the first bytes of the written file
  };
  // Each row writes a distinct output in the same folder; the final listing expects exactly these
  // files plus the source.
  const Case cases[] = {
      {"plain", 392, false, data.left(4)},
      {"plain.gz", 392 | 1, false, QByteArray("\x1F\x8B\x08\x0C", 4)},
      {"plain.zip", 392 | 3, false, QByteArray("PK\x03\x04", 4)},
      {"secret.enc", 392, true, QByteArray("XQES", 4)},
      {"secret.gze", 392 | 1, true, QByteArray("\x1F\x8B\x08\x2C", 4)},
      {"secret.zip", 392 | 2, true, QByteArray("PK\x03\x04\x33\x00\x81\x00\x63\x00", 10)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Dest);
    const QString dest = Path(QString::fromLatin1(c.Dest));
    // Verified in every form: the written file is read back before it takes its name.
    ProbeWorker worker(source, dest, c.Encrypt ? &enc : nullptr, TCopyOptions::FromBits(c.Options | 4), 4096);
    // Atomic because the flag is set during the worker's run and read by the test after the wait.
    std::atomic<bool> verified{false};
    worker.BeforeVerify = [&](const QString &FileName) {
      // True only when the file being verified exists under its own name while dest has not yet
      // appeared, which shows verification happens before the rename.
      verified = QFileInfo::exists(FileName) && !QFileInfo::exists(dest);
    };
    worker.Start();
    // ASSERT so a worker that did not end stops the test before its results are read.
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    EXPECT_TRUE(verified);
    EXPECT_EQ(worker.WriteMode(), 0x88000000u);  // verification writes through to the disk
    EXPECT_TRUE(ReadFile(dest).startsWith(c.Start));
    EXPECT_EQ(MTime(dest), 1500000000);
  }
  // The source plus one file per row, sorted like Entries, so any leftover temporary file makes
  // the lists differ.
  QStringList expected{QStringLiteral("data.txt")};
  for (const Case &c : cases)
    expected << QString::fromLatin1(c.Dest);
  expected.sort();
  EXPECT_EQ(Entries(), expected);
}

TEST_F(WinCopyThreadTest, PlainCopyVerificationAndItsFailures)
{
  const QByteArray data = RandomBytes(30000);
  const QString source = Path(QStringLiteral("s.bin")), dest = Path(QStringLiteral("d.bin"));
  WriteFileBytes(source, data);

  // Damaged before the check: the existing destination stays.
  {
    // An earlier destination with different content; each block below expects it to survive
    // unchanged.
    WriteFileBytes(dest, "previous");
    ProbeWorker worker(source, dest, nullptr, TCopyOptions{coVerify, coOverwrite}, 4096);
    // Offset 12345 lies inside the 30000 written bytes, so the flip changes real data.
    worker.BeforeVerify = [](const QString &FileName) { FlipByte(FileName, 12345); };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0x110C);
    EXPECT_EQ(ReadFile(dest), QByteArray("previous"));
  }
  // The written file cannot be opened again: 26 attempts, VerifyDelay * 1000 / 25 ms apart.
  // (Only a named temporary file can be removed behind the worker's back.)
  {
    ScopedEnv named("QY_NAMED_TEMP_FILES", "1");
    ProbeWorker worker(source, dest, nullptr, TCopyOptions{coVerify, coOverwrite}, 4096);
    // A delay of 1 gives 1 * 1000 / 25 = 40 ms between attempts, so 26 attempts take at least 26 *
    // 40 = 1040 ms, the bound checked below.
    worker.SetVerifyDelay(1);
    worker.BeforeVerify = [](const QString &FileName) { QFile::remove(FileName); };
    QElapsedTimer timer;
    timer.start();
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_GE(timer.elapsed(), 26 * 40);
    EXPECT_EQ(worker.ErrorCode(), 0x1116);
    // The message ends with the total wait for a delay of 1 and names the temporary file by its
    // .tmp suffix.
    EXPECT_TRUE(worker.SysErrorMsg().endsWith(QStringLiteral(" (1000ms)"))) << worker.SysErrorMsg().toStdString();
    EXPECT_TRUE(worker.SysErrorMsg().contains(QStringLiteral(".tmp")));
    EXPECT_EQ(ReadFile(dest), QByteArray("previous"));
  }
  // Cancelled while verifying.
  {
    ProbeWorker worker(source, dest, nullptr, TCopyOptions{coVerify, coOverwrite}, 4096);
    ProgressLog log;
    // The hook runs after each progress call is logged and cancels at the first verify report with
    // a positive count, so the cancel lands in the middle of verification.
    log.Hook = [&](int) {
      if (std::get<0>(log.Calls.back()) == acVerify && std::get<1>(log.Calls.back()) > 0)
        worker.CancelThread();
    };
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0x1080);
    EXPECT_EQ(ReadFile(dest), QByteArray("previous"));
  }
  // Only the source and the untouched destination remain: none of the three failures left a
  // temporary file.
  EXPECT_EQ(Entries(), (QStringList{QStringLiteral("d.bin"), QStringLiteral("s.bin")}));
}

TEST_F(WinCopyThreadTest, ShellCopyIsVerifiedWhereItLies)
{
  const QByteArray data = RandomBytes(20000);
  const QString source = Path(QStringLiteral("s.bin")), dest = Path(QStringLiteral("d.bin"));
  WriteFileBytes(source, data);
  // coCompress is set, yet the destination must equal the source bytes, because the shell copy
  // takes precedence.
  ProbeWorker worker(source, dest, nullptr, TCopyOptions{coVerify, coOverwrite, coCompress}, 4096);
  worker.SetShellCopy({scmCopy});  // the shell's copy comes before every other form
  ProgressLog log;
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(ReadFile(dest), data);
  // The last verify count equals the file size, so the whole copied file was read back at its
  // destination.
  EXPECT_EQ(log.Counts(acVerify).back(), int64_t(data.size()));
}

TEST_F(WinCopyThreadTest, EncryptionPausesWithTheWorker)
{
  // Both constructors lend the worker's pause event to the encryption object, so a paused
  // worker holds inside the object's own block loop too.
  const QByteArray data = TextBytes(200000);
  // Once per constructor: a path source, then a device source holding the same bytes.
  for (bool device : {false, true}) {
    SCOPED_TRACE(device);
    const QString source = Path(QStringLiteral("p.txt")), dest = Path(QStringLiteral("p.txt.gze"));
    WriteFileBytes(source, data);
    // Both rounds share one destination, so the previous round's output is removed first.
    QFile::remove(dest);
    TEncryption enc("pw", 1, 1024);
    std::unique_ptr<ProbeWorker> worker =
        device ? std::make_unique<ProbeWorker>(DeviceSource(QStringLiteral("p.txt"), data, data.size(), 4096), dest, &enc,
                                               TCopyOptions{coCompress, coOverwrite})
               : std::make_unique<ProbeWorker>(source, dest, &enc, TCopyOptions{coCompress, coOverwrite}, 4096);
    ProgressLog log;
    bool paused = false;
    log.Hook = [&](int) {
      // Pauses once, at the first encrypt report with bytes done, so the pause lands inside the
      // block loop rather than before it.
      if (!paused && std::get<0>(log.Calls.back()) == acEncrypt && std::get<1>(log.Calls.back()) > 0) {
        paused = true;
        worker->SetPaused(true);
      }
    };
    worker->SetOnProgress(log.Handler());
    worker->Start();
    QElapsedTimer timer;
    timer.start();
    // Events are processed while waiting because the progress calls, and with them the hook, are
    // handled on this thread.
    while (!paused && timer.elapsed() < 30000) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    ASSERT_TRUE(paused);
    // Held: no further block while paused.
    const size_t calls = log.Calls.size();
    timer.restart();
    while (timer.elapsed() < 200) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    EXPECT_EQ(log.Calls.size(), calls);
    EXPECT_FALSE(worker->Done());
    // Resuming must let the worker finish without error and report further blocks.
    worker->SetPaused(false);
    ASSERT_TRUE(WaitForWorker(*worker));
    EXPECT_EQ(worker->ErrorCode(), 0);
    EXPECT_GT(log.Calls.size(), calls);
  }
}
