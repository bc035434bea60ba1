/*
 * Tests the encrypting copy worker. A TWinCopyThread gets a TEncryption object and copies a
 * source, either a real file or a DeviceSource, into a destination. After WaitForWorker returns,
 * the result is read through ErrorCode and SysErrorMsg. The tests check the written layout: a
 * 10-byte header, a salt whose length grows with the key mode, a 2-byte verifier, the data and a
 * 10-byte authentication code. Failure cases check that an existing destination keeps its old
 * bytes and that no other file stays beside it.
 */
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/encfile.h"
#include "platform/winerror.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace writertest;

namespace {

class EncWriterTest : public WriterTest {};

}  // namespace

TEST_F(EncWriterTest, HeaderLengthAndIndependentDecryption)
{
  // The password holds a byte above 0x7F, so the outside decryption below must also agree on how
  // non-ASCII password bytes are used.
  const QByteArray password("p\xE4ssword");
  struct Case {
    int KeyMode;
    QByteArray Data;
    bool ReadOnly;
    int64_t Length;  // of the whole file
  };
  // Length is 10 header + salt + 2 verifier + data + 10 code, with salts of 8, 12 and 16 bytes for
  // key modes 1, 2 and 3; mode 3 with 100 bytes gives 10 + 16 + 2 + 100 + 10 = 138.
  const Case cases[] = {
      {1, QByteArray(), false, 30},
      {2, QByteArray(), false, 34},
      {3, QByteArray(), false, 38},
      {3, RandomBytes(100), false, 138},
      {1, TextBytes(70000), true, 10 + 8 + 2 + 70000 + 10},  // several blocks; read-only source
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.KeyMode << " / " << c.Data.size());
    const QString source = Path(QStringLiteral("doc.txt")), dest = Path(QStringLiteral("doc.txt.enc"));
    // Removed before it is rewritten, so each case starts from a file without an earlier case's
    // contents or mode.
    QFile::remove(source);
    WriteFileBytes(source, c.Data);
    SetMTime(source, 1234567890);
    if (c.ReadOnly) {
      // Mode 0444 makes the source read-only, which the header must then record as 0x21 instead of
      // 0x20.
      ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);
    }
    TEncryption enc(password, c.KeyMode, 4096);
    ProgressLog log;
    TWinCopyThread worker(source, dest, &enc, TCopyOptions{coOverwrite, coTimeStamp, coAttributes}, 4096);
    // Checked before Start, so this value is already fixed when the worker is built.
    EXPECT_EQ(worker.ErrorType(), 0x5000);
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const QByteArray file = ReadFile(dest);
    ASSERT_EQ(file.size(), c.Length);
    // 0x20 is FILE_ATTRIBUTE_ARCHIVE, the value the device test compares with; a read-only source
    // adds 0x01.
    const uint32_t attr = c.ReadOnly ? 0x21 : 0x20;
    EXPECT_EQ(file.left(3), QByteArray("XQE"));
    // The low bits keep 0x43 and the key mode sits from bit 3 up: mode 1 gives 0x43 | 0x08 = 0x4B.
    EXPECT_EQ(uint8_t(file[3]), 0x43 | (c.KeyMode << 3));  // 0x4B, 0x53, 0x5B
    // Bytes 4 to 7 hold the source's modification time and bytes 8 to 9 the attribute, both
    // little-endian; with coTimeStamp the destination's own time matches too.
    EXPECT_EQ(Le(file, 4, 4), 1234567890u);
    EXPECT_EQ(Le(file, 8, 2), attr);
    EXPECT_EQ(MTime(dest), 1234567890);
    EXPECT_EQ(worker.Ratio(), -1);  // not compressed
    // The encryption progress starts with the negated size and ends with the size, so for empty
    // data both are 0.
    EXPECT_EQ(log.Counts(acEncrypt).front(), -int64_t(c.Data.size()));
    EXPECT_EQ(log.Counts(acEncrypt).back(), int64_t(c.Data.size()));

    {
      TExtFileStream in(dest, fmOpenRead);
      uint8_t keyMode = 0;
      TEncFileHeader header;
      // ReadEncHeader must parse the same 10 bytes back on its own and leave the stream right
      // after them.
      ASSERT_TRUE(ReadEncHeader(in, keyMode, header));
      EXPECT_EQ(keyMode, c.KeyMode);
      EXPECT_EQ(header.UnixTime, 1234567890u);
      EXPECT_EQ(header.Attr, attr);
      EXPECT_EQ(in.Position(), 10);
    }
    // When an outside AES implementation is present, it must report the key mode, time and
    // attribute, reproduce the source bytes and refuse a different password.
    if (HaveAesPeer()) {
      const QString out = Path(QStringLiteral("peer.out"));
      EXPECT_EQ(AesPeerUnpack("enc", password, dest, out).toStdString(),
                QStringLiteral("ok %1 1234567890 %2").arg(c.KeyMode).arg(attr).toStdString());
      EXPECT_EQ(ReadFile(out), c.Data);
      EXPECT_TRUE(AesPeerUnpack("enc", "other", dest, out).startsWith(QStringLiteral("fail")));
      QFile::remove(out);
    }
  }
}

TEST_F(EncWriterTest, DeviceSourceKeepsItsTime)
{
  const QByteArray data = TextBytes(5000);
  // Key mode 2 means a 12-byte salt: 10 + 12 + 2 + 5000 + 10 = 5034 bytes in all.
  TEncryption enc("pw", 2, 4096);
  // The device source supplies its own time, 1400000000, which must reach both the header and the
  // destination's time; with no source file the attribute is the archive value alone.
  TWinCopyThread worker(DeviceSource(QStringLiteral("clip.txt"), data, data.size(), 1000, 1400000000),
                        Path(QStringLiteral("clip.txt.enc")), &enc, TCopyOptions{coOverwrite, coTimeStamp});
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0);
  const QByteArray file = ReadFile(Path(QStringLiteral("clip.txt.enc")));
  EXPECT_EQ(file.size(), 10 + 12 + 2 + data.size() + 10);
  EXPECT_EQ(Le(file, 4, 4), 1400000000u);
  EXPECT_EQ(Le(file, 8, 2), uint64_t(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(MTime(Path(QStringLiteral("clip.txt.enc"))), 1400000000);
}

TEST_F(EncWriterTest, FailuresLeaveTheDestinationAsItWas)
{
  const QByteArray data = TextBytes(20000);
  struct Case {
    const char *Name;
    int64_t Announced;
    int Code;
  };
  // One case announces a byte more than is delivered and the other a byte less; both must end with
  // the same code.
  const Case cases[] = {
      {"source shrank", data.size() + 1, 0x5104},
      {"source grew", data.size() - 1, 0x5104},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("x.enc"));
    // A destination with known content: a failed run must leave these bytes and no temporary file
    // beside them, so Entries lists only x.enc.
    WriteFileBytes(dest, "previous");
    TEncryption enc("pw", 1, 4096);
    TWinCopyThread worker(DeviceSource(QStringLiteral("x"), data, c.Announced), dest, &enc, TCopyOptions{coOverwrite});
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    EXPECT_EQ(ReadFile(dest), QByteArray("previous"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("x.enc")});
  }

  // The header cannot be written: encryption failed, with the system's message.
  struct stat st;
  // Runs only where /dev/full exists as a character device; writes to it fail, so the header
  // cannot be stored and the message must be the system's disk-full text.
  if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
    TEncryption enc("pw", 1, 4096);
    TWinCopyThread worker(DeviceSource(QStringLiteral("x"), data, data.size()), QStringLiteral("/dev/full"), &enc,
                          TCopyOptions{coOverwrite});
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0x510A);
    EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_DISK_FULL));
  }

  // Cancelled between blocks.
  TEncryption enc("pw", 1, 4096);
  const QString dest = Path(QStringLiteral("c.enc"));
  // 20000 bytes in 4096-byte blocks make four full blocks and one of 3616, so a cancel at progress
  // index 1 comes while blocks remain.
  TWinCopyThread worker(DeviceSource(QStringLiteral("c"), data, data.size(), 4096), dest, &enc, TCopyOptions{coOverwrite});
  ProgressLog log;
  log.Hook = [&](int Index) {
    if (Index == 1)
      worker.CancelThread();
  };
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0x5080);
  // No destination existed before, so after the cancel none may exist.
  EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(EncWriterTest, VerificationTellsAWrongVerifierFromDamagedData)
{
  const QByteArray data = TextBytes(9000);
  const QString source = Path(QStringLiteral("v.txt"));
  WriteFileBytes(source, data);
  SetMTime(source, 1234567890);  // the header read as salt is the same in every run
  struct Case {
    const char *Name;
    qint64 DamageAt;
    int Code;
    QString Message;
  };
  // Offsets assume key mode 1: header 10, salt 8 and verifier 2, so data starts at 20 and the code
  // at 9020; the cases hit bytes 18, 520 and 9023.
  const Case cases[] = {
      {"intact", -1, 0, QString()},
      {"verifier", 10 + 8, 0x510C, GetCopyErrorText(ceDecryptionFailed)},  // key mode 1: salt of 8
      {"data", 10 + 10 + 500, 0x510C, GetCopyErrorText(ceCorruptFile)},
      {"authentication code", 10 + 10 + 9000 + 3, 0x510C, GetCopyErrorText(ceCorruptFile)},
      {"no header: read from byte 0 with the object's key mode", 0, 0x510C, GetCopyErrorText(ceDecryptionFailed)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("v.txt.enc"));
    WriteFileBytes(dest, "previous");
    TEncryption enc("pw", 1, 4096);
    // coVerify adds a read-back step; Damage is false only for the intact case, whose DamageAt is
    // -1.
    DamagingWorker worker(source, dest, &enc, TCopyOptions{coVerify, coOverwrite, coTimeStamp}, 4096);
    worker.DamageAt = c.DamageAt;
    worker.Damage = c.DamageAt >= 0;
    ProgressLog log;
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code) << worker.SysErrorMsg().toStdString();
    if (c.Code == 0) {
      // Intact output is 10 + 10 + 9000 + 10 = 9030 bytes, and the verify progress starts at
      // -9000.
      EXPECT_EQ(ReadFile(dest).size(), 10 + 10 + data.size() + 10);
      EXPECT_EQ(log.Counts(acVerify).front(), -int64_t(data.size()));
    } else {
      // On every verification failure the old bytes stay, and the message tells a wrong verifier
      // (decryption failed) from damage after it (corrupt file).
      EXPECT_EQ(ReadFile(dest), QByteArray("previous"));
      EXPECT_EQ(worker.SysErrorMsg().toStdString(), c.Message.toStdString());
    }
    // Only the source and the destination remain, so the verify step leaves nothing behind.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("v.txt"), QStringLiteral("v.txt.enc")}));
  }
}
