/*
 * Tests the restore workers for gzip, encrypted gzip, encrypted single files and single-member zip
 * files. Their sources come from outside tools, from an independent AES encryptor, from bytes
 * crafted here and from the program's own writers. Each test writes its sources into a temporary
 * folder and hands a heap-allocated worker to RunWorker, which takes ownership, turns on
 * overwriting and returns the exit code. The test then compares that code, the restored bytes, the
 * modification time and the folder's entries. After every failing case, ExpectTargetKept checks
 * that the target written there before is untouched, and the encrypted cases also check that the
 * private temporary folder stays empty.
 */
#include "engine/workers/readthreads.h"

#include "core/crypt.h"
#include "core/privatetemp.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "engine/formats/encfile.h"
#include "engine/formats/gzipfile.h"
#include "engine/files/targetplace.h"
#include "platform/filestatus.h"
#include "engine_testutil.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <functional>
#include <memory>

using namespace enginetest;

namespace {

// ---- Data and files ---------------------------------------------------------------------------

// Text that compresses well.
QByteArray TextBytes(int Size)
{
  return NumberedLines(Size, " of a text that repeats itself\n");
}

int64_t MTime(const QString &Path)
{
  struct stat st;
  // Returns whole seconds of the modification time, or -1 when stat fails, so a missing target
  // compares unequal to every expected time instead of stopping the test.
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

// A zip local header with its name and extra field, then Data; no directory follows, as the
// single-member worker reads only the header and the data.
QByteArray ZipMember(uint16_t Flag, uint16_t Method, uint32_t Crc, uint32_t CSize, uint32_t USize,
                     const QByteArray &Extra, const QByteArray &Data)
{
  // Every crafted member has this one stored name; its length goes into the name-length field.
  const QByteArray name("member.txt");
  // Local header layout: signature, version needed 20, flags, method, a fixed time-and-date word,
  // CRC-32, compressed and uncompressed sizes, name and extra lengths, then name, extra field and
  // data. The sizes are written exactly as given, so a case can put 0xFFFFFFFF in them and carry
  // the real sizes in Extra.
  return Le32(0x04034b50) + Le16(20) + Le16(Flag) + Le16(Method) + Le32(0x5A8C96BD) + Le32(Crc) +
         Le32(CSize) + Le32(USize) + Le16(uint16_t(name.size())) + Le16(uint16_t(Extra.size())) + name +
         Extra + Data;
}

// ---- Outside programs -------------------------------------------------------------------------

// The independent AES encryptor of tests/support/winzip_aes.py (python3-cryptography).
class Encryptor {
 public:
  // Tests that need the peer call QY_MISSING_PEER when this is false.
  static bool Available() { return HaveAesPeer(); }
  // An encrypted gzip file of In in the writers' layout.
  static QString Gze(int Mode, const QByteArray &Password, const QString &In, const QString &Out,
                     const QByteArray &Name, uint32_t MTime, bool KeyModeField = true)
  {
    // After the common prefix come the stored name in hex, or "-" when there is none, then a fixed
    // 0, the modification time, and 1 or 0 for whether the header carries the key-mode field.
    // Without that field the reader must derive the key mode from the password, which the nokey
    // cases check.
    return Job("gze", Mode, Password, In, Out) +
           QStringLiteral(" %1 %2 %3 %4")
               .arg(Name.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(Name.toHex()))
               .arg(0)
               .arg(MTime)
               .arg(KeyModeField ? 1 : 0);
  }
  // An encrypted single file; Kind "full", "short" or "none".
  static QString Enc(int Mode, const QByteArray &Password, const QString &In, const QString &Out,
                     const char *Kind, uint32_t MTime, uint16_t Attr)
  {
    // Kind, the time and the attribute word are appended as further words of the job line for the
    // peer to read.
    return Job("encfile", Mode, Password, In, Out) +
           QStringLiteral(" %1 %2 %3").arg(QLatin1String(Kind)).arg(MTime).arg(Attr);
  }
  static bool Run(const QStringList &Jobs)
  {
    // All jobs go to a single run of the peer, one per line and newline-terminated, so one Python
    // start serves every file of a test.
    const ToolResult r =
        RunAesPeer({QStringLiteral("jobs")}, (Jobs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
    // A peer that did not start gives false without a failure here; callers ASSERT on the result.
    if (!r.Started)
      return false;
    const QStringList answers = QString::fromLocal8Bit(r.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each job must get one answer line, with empty lines dropped before counting. For example,
    // three jobs answered "ok", "ok", "error" pass this count, but with only two "ok" the result
    // is false.
    EXPECT_EQ(answers.size(), Jobs.size()) << r.Err.toStdString();
    return answers.size() == Jobs.size() && answers.count(QStringLiteral("ok")) == Jobs.size();
  }

 private:
  static QString Job(const char *Op, int Mode, const QByteArray &Password, const QString &In, const QString &Out)
  {
    // The password is written in hex so that one containing spaces, such as "secret password",
    // stays a single word of the space-separated job line.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QLatin1String(Op))
        .arg(Mode)
        .arg(QString::fromLatin1(Password.toHex()), In, Out);
  }
};

// ---- Running a worker -------------------------------------------------------------------------

// The programs' wait: events are processed until the worker is done. The worker is deleted.
int RunWorker(TCopyThread *Worker, TFileProgressEvent Handler = {})
{
  // Taking ownership first means the worker is deleted whatever StartAndWait returns.
  std::unique_ptr<TCopyThread> owner(Worker);
  // Every caller restores over a target that already exists, so overwriting is on for all workers.
  Worker->SetOverwrite(true);
  // An empty handler leaves the worker's progress handling as it is.
  if (Handler)
    Worker->SetOnProgress(std::move(Handler));
  // The returned value is the worker's exit code; the tests expect 0 on success and an OR of error
  // type, ecError and reason otherwise.
  return StartAndWait(*Worker);
}

// Each failing case writes this into the target beforehand; reading it back afterwards proves the
// restore did not touch the target.
const QByteArray OldContent("the file that was there before");

// A failed restore leaves the existing target as it was and nothing else in its folder.
void ExpectTargetKept(const QString &Dir, const QString &Target)
{
  EXPECT_EQ(ReadFile(Target), OldContent);
  // The folder may hold only the target's name, so a temporary file left beside the target also
  // fails the check.
  EXPECT_EQ(Entries(Dir), QStringList{QFileInfo(Target).fileName()});
}

}  // namespace

// ---- gzip ---------------------------------------------------------------------------------------

TEST(GUnZip, RestoresFilesOfGzipAndPython)
{
  if (!HaveTool("gzip"))
    QY_MISSING_PEER("gzip is not installed");
  QTemporaryDir dir;
  const QByteArray text = TextBytes(300000);
  const QString source = dir.filePath(QStringLiteral("data.txt"));
  WriteFileBytes(source, text);
  // The times are set before gzip runs because gzip stores the source's modification time in its
  // header, and the worker is expected to give it back to the restored file.
  SetMTime(source, 1500000000);
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-k"), source}));
  const QString empty = dir.filePath(QStringLiteral("empty"));
  // An empty source gives a gzip file that inflates to nothing; it checks that zero bytes still
  // restore to an empty file with its time.
  WriteFileBytes(empty, QByteArray());
  SetMTime(empty, 1400000000);
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-k"), empty}));
  const QString py = dir.filePath(QStringLiteral("py.gz"));
  // Python's gzip module is a second writer, with its own header, the explicit mtime 1234567 and
  // the stored name "data.txt".
  ASSERT_TRUE(Python("import gzip,sys\n"
                     "with open(sys.argv[1],'wb') as f:\n"
                     "  with gzip.GzipFile(filename='data.txt',mode='wb',fileobj=f,mtime=1234567) as g:\n"
                     "    g.write(open(sys.argv[2],'rb').read())\n",
                     {py, source}));

  struct Case {
    QString file;
    QByteArray content;
    int64_t time;
  } cases[] = {
      {source + QStringLiteral(".gz"), text, 1500000000},
      {empty + QStringLiteral(".gz"), QByteArray(), 1400000000},
      {py, text, 1234567},
  };
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // One target name serves every case; each run writes over the previous case's file, which
    // RunWorker's overwrite setting allows.
    const QString target = out + QStringLiteral("/restored");
    auto *worker = new TGUnZipThread(c.file, target, nullptr, 4096);
    EXPECT_EQ(worker->ErrorType(), eaGunzip);
    // Every progress call is recorded so the first one can be checked after the run.
    std::vector<std::pair<TFileAction, int64_t>> calls;
    const int code = RunWorker(worker, [&](TFileAction A, int64_t N, bool) { calls.emplace_back(A, N); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(target), c.content);
    EXPECT_EQ(MTime(target), c.time);
    ASSERT_FALSE(calls.empty());
    // The first progress call must be acUnCompress with the restored size negated; for the empty
    // file that value is 0.
    EXPECT_EQ(calls.front(), std::make_pair(acUnCompress, -int64_t(c.content.size())));
    // Only "restored" may stand in the folder afterwards, so a successful restore leaves no
    // temporary file behind.
    EXPECT_EQ(Entries(out), QStringList{QStringLiteral("restored")});
  }
  // Crc is the CRC-32 of the restored data.
  TGUnZipThread worker(cases[0].file, out + QStringLiteral("/again"), nullptr);
  // The worker is run by hand instead of through RunWorker, which would delete it. Here it lives
  // on the stack, is started directly and polled every millisecond until Done, so Crc can still be
  // read after the run.
  worker.Start();
  while (!worker.Done())
    QThread::msleep(1);
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(worker.Crc(), Crc(text));
}

TEST(GUnZip, DamagedAndForeignFilesKeepTheTarget)
{
  QTemporaryDir dir;
  const QByteArray text = TextBytes(100000);
  // Deflate gives the raw body, and header and trailer are built by hand, so single bytes can be
  // damaged at known offsets.
  const QByteArray body = Deflate(text);
  // A ten-byte gzip header with the name flag set and time 1500000000, followed by the
  // zero-terminated name "data.txt".
  const QByteArray header = QByteArray("\x1F\x8B\x08\x08", 4) + Le32(1500000000) + QByteArray("\0\0", 2) +
                            "data.txt" + '\0';
  // CRC-32 and then size, both little-endian, so good.size() - 8 and good.size() - 4 are the first
  // bytes of each.
  const QByteArray trailer = Le32(Crc(text)) + Le32(uint32_t(text.size()));
  const QByteArray good = header + body + trailer;
  // Gives a copy of the intact file with the byte at At replaced.
  auto with = [&](qsizetype At, char Byte) {
    QByteArray b = good;
    b[At] = Byte;
    return b;
  };
  // A size subfield whose uncompressed size is 4 GiB more than the data: the data fit ISIZE,
  // not the 64-bit size.
  const QByteArray sizes = QByteArray("\x01\x00", 2) + Le16(16) + Le64(uint64_t(body.size())) +
                           Le64((uint64_t(1) << 32) + uint64_t(text.size()));
  // The header sets the extra flag and puts the size subfield behind its two-byte length; body and
  // trailer are those of good. For text of n bytes the subfield claims 2^32 + n, while ISIZE holds
  // n, which agrees modulo 2^32; only the 64-bit size is wrong, and the test expects it to count.
  const QByteArray bigger = QByteArray("\x1F\x8B\x08\x04", 4) + Le32(1) + QByteArray("\0\0", 2) +
                            Le16(uint16_t(sizes.size())) + sizes + body + trailer;

  // A missing or wrong header is refused with ceIllegalHeader and no ecError. A header cut short
  // or a deflate block of reserved type gives ceReadFile. A wrong CRC or size, a body cut short,
  // or bytes after the last member give ceCorruptFile. A damaged second member counts as a read
  // error and a second member cut short as corruption.
  struct Case {
    const char *what;
    QByteArray file;
    int code;
  } cases[] = {
      {"not gzip", "just a text file, long enough", eaGunzip | ceIllegalHeader},
      {"empty file", QByteArray(), eaGunzip | ceIllegalHeader},
      {"cut in the header", good.left(5), eaGunzip | ecError | ceReadFile},
      {"reserved block type", with(header.size(), char(0xFF)), eaGunzip | ecError | ceReadFile},
      {"CRC differs", with(good.size() - 8, char(good[good.size() - 8] ^ 1)), eaGunzip | ecError | ceCorruptFile},
      {"ISIZE differs", with(good.size() - 4, char(good[good.size() - 4] ^ 1)), eaGunzip | ecError | ceCorruptFile},
      {"cut in the body", good.left(header.size() + body.size() / 2), eaGunzip | ecError | ceCorruptFile},
      {"size subfield 4 GiB above ISIZE", bigger, eaGunzip | ecError | ceCorruptFile},
      {"other bytes after the last member", good + "x", eaGunzip | ecError | ceCorruptFile},
      {"zeros, then other bytes", good + QByteArray(100, '\0') + "x", eaGunzip | ecError | ceCorruptFile},
      {"a damaged second member", good + with(header.size(), char(0xFF)), eaGunzip | ecError | ceReadFile},
      {"a second member cut short", good + good.left(good.size() - 3), eaGunzip | ecError | ceCorruptFile},
  };
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  // All cases share one target, and each iteration fills it with OldContent again before its
  // worker runs.
  const QString target = out + QStringLiteral("/target");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString source = dir.filePath(QStringLiteral("in.gz"));
    WriteFileBytes(source, c.file);
    WriteFileBytes(target, OldContent);
    EXPECT_EQ(RunWorker(new TGUnZipThread(source, target, nullptr)), c.code);
    ExpectTargetKept(out, target);
  }
  // The intact file restores (the cases fail for their own reason).
  WriteFileBytes(dir.filePath(QStringLiteral("in.gz")), good);
  // The intact bytes restore over the same target, showing that each case above failed because of
  // its own damage and not because of the setup.
  EXPECT_EQ(RunWorker(new TGUnZipThread(dir.filePath(QStringLiteral("in.gz")), target, nullptr)), 0);
  EXPECT_EQ(ReadFile(target), text);
  // A missing source and an empty target name.
  EXPECT_EQ(RunWorker(new TGUnZipThread(dir.filePath(QStringLiteral("none.gz")), target, nullptr)),
            eaGunzip | ecError | ceFileNotFound);
  // An empty target name fails where the target is created, not when the source is read.
  EXPECT_EQ(RunWorker(new TGUnZipThread(dir.filePath(QStringLiteral("in.gz")), QString(), nullptr)),
            eaGunzip | ecError | ceCreateFile);
}

TEST(GUnZip, EncryptedFilesOfAnIndependentEncryptor)
{
  if (!Encryptor::Available())
    QY_MISSING_PEER("python3-cryptography is not usable");
  QTemporaryDir dir;
  // Held for the whole test; every case checks afterwards that PrivateTempDir has nothing in it.
  PrivateTempBelow privateTemp;
  const QByteArray text = TextBytes(200000);
  const QString plain = dir.filePath(QStringLiteral("plain"));
  WriteFileBytes(plain, text);
  const QByteArray pw("secret password");
  const QByteArray longPw(50, 'p');  // 48 bytes and more choose AES-256
  // One peer run makes five files: modes 1 to 3 with the key-mode field, and two without it. For
  // those two the mode must follow from the password, which is why nokey3 is made with the long
  // password.
  ASSERT_TRUE(Encryptor::Run({
      Encryptor::Gze(1, pw, plain, dir.filePath(QStringLiteral("m1.gze")), "a.txt", 1500000001),
      Encryptor::Gze(2, pw, plain, dir.filePath(QStringLiteral("m2.gze")), "a.txt", 1500000002),
      Encryptor::Gze(3, pw, plain, dir.filePath(QStringLiteral("m3.gze")), "a.txt", 1500000003),
      Encryptor::Gze(1, pw, plain, dir.filePath(QStringLiteral("nokey1.gze")), "a.txt", 1500000004, false),
      Encryptor::Gze(3, longPw, plain, dir.filePath(QStringLiteral("nokey3.gze")), "a.txt", 1500000005, false),
  }));
  const QByteArray m2 = ReadFile(dir.filePath(QStringLiteral("m2.gze")));
  // The body's offset in m2: the 10 fixed header bytes, then 2 and 26 bytes as the peer writes
  // them, then the name "a.txt" with its terminating zero, 6 bytes.
  const qsizetype bodyStart = 10 + 2 + 26 + 6;
  // Returns m2 with one bit inverted in the byte at At.
  auto flipped = [&](qsizetype At) {
    QByteArray b = m2;
    b[At] = char(b[At] ^ 0x10);
    return b;
  };
  // A flipped bit 5000 bytes into the body must be reported as damage, not as a wrong password.
  WriteFileBytes(dir.filePath(QStringLiteral("data.gze")), flipped(bodyStart + 5000));
  // The byte nine from the end is flipped; this too must come out as corruption rather than a
  // decryption failure.
  WriteFileBytes(dir.filePath(QStringLiteral("code.gze")), flipped(m2.size() - 9));
  // Keeps the header, 20 body bytes and the last 8 bytes, so the data end too early and the
  // restore fails as a read error.
  WriteFileBytes(dir.filePath(QStringLiteral("short.gze")), m2.left(bodyStart + 20) + m2.right(8));

  struct Case {
    const char *file;
    QByteArray password;  // null: no encryption object
    int keyMode;          // of the encryption object
    int code;
    int64_t time;
  } cases[] = {
      {"m1.gze", pw, 0, 0, 1500000001},
      {"m2.gze", pw, 1, 0, 1500000002},  // the header's key mode counts, not the object's
      {"m3.gze", pw, 0, 0, 1500000003},
      {"nokey1.gze", pw, 0, 0, 1500000004},     // no key-mode field: chosen by the password
      {"nokey3.gze", longPw, 0, 0, 1500000005},
      {"m3.gze", "wrong password", 0, eaGunzip | ecError | ceDecryptionFailed, 0},
      {"m3.gze", QByteArray(), 0, eaGunzip | ecError | ceDecryptionFailed, 0},
      {"data.gze", pw, 0, eaGunzip | ecError | ceCorruptFile, 0},  // damaged, not a wrong password
      {"code.gze", pw, 0, eaGunzip | ecError | ceCorruptFile, 0},
      {"short.gze", pw, 0, eaGunzip | ecError | ceReadFile, 0},
  };
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString target = out + QStringLiteral("/target");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.password.toStdString());
    WriteFileBytes(target, OldContent);
    // A null password means the worker gets no object at all, and it must still report a
    // decryption failure for the encrypted m3.gze.
    std::unique_ptr<TEncryption> enc;
    if (!c.password.isNull())
      enc = std::make_unique<TEncryption>(c.password, c.keyMode, 0x80000);
    EXPECT_EQ(RunWorker(new TGUnZipThread(dir.filePath(QLatin1String(c.file)), target, enc.get())), c.code);
    if (c.code == 0) {
      EXPECT_EQ(ReadFile(target), text);
      EXPECT_EQ(MTime(target), c.time);
      EXPECT_EQ(Entries(out), QStringList{QStringLiteral("target")});
    } else {
      ExpectTargetKept(out, target);
    }
    if (enc) {
      // The object is handed back without a pause event or progress handler of the worker's.
      EXPECT_FALSE(enc->OnProgress());
    }
    // Success or failure, no case may leave anything in the private folder.
    EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
  }
}

// Decrypted data go straight into the inflater: nothing of them reaches a file, whatever the
// size, also when the restore is cancelled half-way.
TEST(GUnZip, DecryptedDataNeverReachThePrivateFolder)
{
  if (!Encryptor::Available())
    QY_MISSING_PEER("python3-cryptography is not usable");
  QTemporaryDir dir;
  PrivateTempBelow privateTemp;
  // A million random bytes barely deflate, so the encrypted body stays close to that size.
  const QByteArray data = RandomBytes(1000000, 3);
  WriteFileBytes(dir.filePath(QStringLiteral("plain")), data);
  ASSERT_TRUE(Encryptor::Run({Encryptor::Gze(1, "pw", dir.filePath(QStringLiteral("plain")),
                                             dir.filePath(QStringLiteral("base.gze")), "big.bin", 1500000000)}));
  // A comment in the header brings the file to the size wanted.
  const QByteArray base = ReadFile(dir.filePath(QStringLiteral("base.gze")));
  // The body's offset in base, as in the test above, except that the name "big.bin" with its zero
  // takes 8 bytes.
  const qsizetype bodyStart = 10 + 2 + 26 + 8;
  // Sets the comment flag 0x10 in the flag byte and inserts Size - base.size() - 1 bytes of 'c'
  // plus a terminating zero where the name ends, which is where a gzip comment belongs. The file
  // is then exactly Size bytes: a base of 1,000,100 bytes and Size 1,048,576 give 48,475 'c' and
  // the zero.
  auto sized = [&](qsizetype Size) {
    QByteArray b = base;
    b[3] = char(b[3] | 0x10);
    b.insert(bodyStart, QByteArray(Size - base.size() - 1, 'c') + '\0');
    return b;
  };
  // Keeps the comment length positive: with base below 1,048,575 bytes, even the smaller file gets
  // at least one 'c'.
  ASSERT_LT(base.size(), 1048575);
  // The two files lie one byte apart on either side of 1 MiB, so whatever depends on the file's
  // size is tried both ways.
  WriteFileBytes(dir.filePath(QStringLiteral("small.gze")), sized(1048576));
  WriteFileBytes(dir.filePath(QStringLiteral("large.gze")), sized(1048577));

  const QString target = dir.filePath(QStringLiteral("target"));
  // One encryption object serves all three cases.
  TEncryption enc("pw", 0, 0x80000);
  struct Case {
    const char *file;
    bool cancel;
    int code;
  } cases[] = {
      {"small.gze", false, 0},
      {"large.gze", false, 0},
      {"large.gze", true, eaGunzip | ceUserBreak},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.cancel ? " cancelled" : ""));
    // The target is removed first, so whether it exists afterwards tells whether the restore
    // completed.
    QFile::remove(target);
    auto *worker = new TGUnZipThread(dir.filePath(QLatin1String(c.file)), target, &enc);
    QStringList seen;
    bool looked = false;
    // At the first progress call that reports inflated data (N > 0), the private folder is listed;
    // in the cancelling case the worker is cancelled at that same moment, half-way through.
    const int code = RunWorker(worker, [&](TFileAction A, int64_t N, bool) {
      if (A == acUnCompress && N > 0 && !looked) {
        looked = true;
        seen = Entries(PrivateTempDir());
        if (c.cancel)
          worker->CancelThread();
      }
    });
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
    // Only a successful restore may leave a target; a cancelled one leaves neither a partial
    // target nor anything in the private folder.
    EXPECT_EQ(QFileInfo::exists(target), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(ReadFile(target), data);
    }
  }
}

// ---- Encrypted single files ---------------------------------------------------------------------

TEST(Decrypt, EncFilesOfAnIndependentEncryptor)
{
  if (!Encryptor::Available())
    QY_MISSING_PEER("python3-cryptography is not usable");
  QTemporaryDir dir;
  const QByteArray text = TextBytes(100000);
  const QString plain = dir.filePath(QStringLiteral("plain"));
  WriteFileBytes(plain, text);
  const QByteArray pw("enc password");
  // Four files: a full header with time 1400000000 and attribute word 0x21, a short header, no
  // header, and a full header whose attribute word is 0xFFFF.
  ASSERT_TRUE(Encryptor::Run({
      Encryptor::Enc(3, pw, plain, dir.filePath(QStringLiteral("full.enc")), "full", 1400000000, 0x21),
      Encryptor::Enc(2, pw, plain, dir.filePath(QStringLiteral("short.enc")), "short", 0, 0),
      Encryptor::Enc(2, pw, plain, dir.filePath(QStringLiteral("none.enc")), "none", 0, 0),
      Encryptor::Enc(1, pw, plain, dir.filePath(QStringLiteral("noattr.enc")), "full", 1400000001, 0xFFFF),
  }));
  // A flipped low bit at offset 5000 damages the encrypted data of an otherwise valid file.
  QByteArray damaged = ReadFile(dir.filePath(QStringLiteral("full.enc")));
  damaged[5000] = char(damaged[5000] ^ 0x01);
  WriteFileBytes(dir.filePath(QStringLiteral("damaged.enc")), damaged);
  // Only the first 30 bytes remain, too few to read the file at all.
  WriteFileBytes(dir.filePath(QStringLiteral("tiny.enc")), damaged.left(10 + 20));
  // Every .enc file gets time 1300000000, so the cases that take the file's own time (short.enc
  // and none.enc) expect that value.
  for (const QString &name : Entries(dir.path()))
    if (name.endsWith(QStringLiteral(".enc")))
      SetMTime(dir.filePath(name), 1300000000);

  // keyMode matters only for none.enc, which has no header to carry one: mode 2 restores it and
  // mode 1 fails to decrypt.
  struct Case {
    const char *file;
    QByteArray password;
    int keyMode;
    int code;
    int64_t time;
    bool readOnly;
  } cases[] = {
      {"full.enc", pw, 0, 0, 1400000000, true},        // the header's time and attributes
      {"noattr.enc", pw, 0, 0, 1400000001, false},     // attributes 0xFFFF: the file's own
      {"short.enc", pw, 0, 0, 1300000000, false},      // 4-byte header: the file's time
      {"none.enc", pw, 2, 0, 1300000000, false},       // no header: the object's key mode
      {"full.enc", "wrong", 0, eaDecrypt | ecError | ceDecryptionFailed, 0, false},
      {"none.enc", pw, 1, eaDecrypt | ecError | ceDecryptionFailed, 0, false},
      {"damaged.enc", pw, 0, eaDecrypt | ecError | ceCorruptFile, 0, false},
      {"tiny.enc", pw, 0, eaDecrypt | ecError | ceReadFile, 0, false},
  };
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString target = out + QStringLiteral("/target");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.password.toStdString());
    // The previous case may have left the target read-only, as full.enc does; write permission
    // comes back before OldContent is written.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    WriteFileBytes(target, OldContent);
    // Each case builds its own object from its password and key mode.
    TEncryption enc(c.password, c.keyMode, 0x80000);
    auto *worker = new TDecryptThread(dir.filePath(QLatin1String(c.file)), target, &enc);
    EXPECT_EQ(worker->ErrorType(), eaDecrypt);
    EXPECT_EQ(RunWorker(worker), c.code);
    if (c.code == 0) {
      EXPECT_EQ(ReadFile(target), text);
      EXPECT_EQ(MTime(target), c.time);
      // Only full.enc's attributes make the restored target read-only; the others leave it
      // writable.
      EXPECT_EQ(!(QFile::permissions(target) & QFileDevice::WriteOwner), c.readOnly);
      EXPECT_EQ(Entries(out), QStringList{QStringLiteral("target")});
    } else {
      ExpectTargetKept(out, target);
    }
  }

  // Without an encryption object the file is copied as it is.
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  // After the last case the target is made writable again, before the copier writes to it.
  auto *copier = new TDecryptThread(dir.filePath(QStringLiteral("full.enc")), target, nullptr);
  // Without an object the worker reports eaCopy instead of eaDecrypt and copies the bytes
  // unchanged.
  EXPECT_EQ(copier->ErrorType(), eaCopy);
  EXPECT_EQ(RunWorker(copier), 0);
  EXPECT_EQ(ReadFile(target), ReadFile(dir.filePath(QStringLiteral("full.enc"))));
  // A missing source fails with ceFileNotFound under the copy error type.
  EXPECT_EQ(RunWorker(new TDecryptThread(dir.filePath(QStringLiteral("none")), target, nullptr)),
            eaCopy | ecError | ceFileNotFound);
}

// ---- Single-member zip files --------------------------------------------------------------------

TEST(UnZip, ZipFilesOfPythonAnd7zz)
{
  QTemporaryDir dir;
  const QByteArray text = TextBytes(150000);
  const QString plain = dir.filePath(QStringLiteral("member.txt"));
  WriteFileBytes(plain, text);
  const QByteArray pw("zip password");
  // Three archives of the same member: deflated, stored, and one written in zip64 form by
  // force_zip64.
  ASSERT_TRUE(Python("import zipfile,sys\n"
                     "d=open(sys.argv[1],'rb').read()\n"
                     "with zipfile.ZipFile(sys.argv[2],'w') as z: z.writestr('member.txt',d,zipfile.ZIP_DEFLATED)\n"
                     "with zipfile.ZipFile(sys.argv[3],'w') as z: z.writestr('member.txt',d,zipfile.ZIP_STORED)\n"
                     "with zipfile.ZipFile(sys.argv[4],'w') as z:\n"
                     "  with z.open('member.txt','w',force_zip64=True) as w: w.write(d)\n",
                     {plain, dir.filePath(QStringLiteral("deflated.zip")), dir.filePath(QStringLiteral("stored.zip")),
                      dir.filePath(QStringLiteral("zip64.zip"))}));
  // Written to a pipe, zipfile puts the sizes in a data descriptor behind the data.
  QByteArray piped;
  ASSERT_TRUE(Python("import zipfile,sys\n"
                     "with zipfile.ZipFile(sys.stdout.buffer,'w') as z:\n"
                     "  z.writestr('member.txt',open(sys.argv[1],'rb').read(),zipfile.ZIP_DEFLATED)\n",
                     {plain}, &piped));
  WriteFileBytes(dir.filePath(QStringLiteral("descriptor.zip")), piped);

  struct Case {
    const char *file;
    QByteArray password;  // null: no encryption object
    int code;
  };
  // Sizes in a data descriptor behind the data are refused as an unsupported format, not read.
  std::vector<Case> cases = {
      {"deflated.zip", QByteArray(), 0},
      {"stored.zip", QByteArray(), 0},
      {"zip64.zip", QByteArray(), 0},
      {"descriptor.zip", QByteArray(), eaGunzip | ecError | ceUnsupportedFormat},
  };
  // Without 7zz the AES cases are left out, the other cases still run, and the test reports the
  // missing peer only at its end.
  const bool with7zz = HaveTool("7zz");
  if (with7zz) {
    // 7zz takes the password attached directly to -p.
    const QString p = QStringLiteral("-p") + QString::fromLatin1(pw);
    struct Tool {
      const char *zip;
      QStringList options;
    } tools[] = {
        {"aes256.zip", {QStringLiteral("-mem=AES256")}},
        {"aes128.zip", {QStringLiteral("-mem=AES128")}},
        {"aes256-stored.zip", {QStringLiteral("-mem=AES256"), QStringLiteral("-mx0")}},
        {"zipcrypto.zip", {QStringLiteral("-mem=ZipCrypto")}},
    };
    for (const Tool &t : tools)
      ASSERT_TRUE(RunTool(QStringLiteral("7zz"),
                          QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), p} + t.options +
                              QStringList{QLatin1String(t.zip), QStringLiteral("member.txt")},
                          dir.path()));
    // A bit is flipped at offset 100 of the AES-256 archive; the case expects corruption, not a
    // decryption failure.
    QByteArray damaged = ReadFile(dir.filePath(QStringLiteral("aes256.zip")));
    damaged[100] = char(damaged[100] ^ 0x01);
    WriteFileBytes(dir.filePath(QStringLiteral("aes256-damaged.zip")), damaged);
    const std::vector<Case> more = {
        {"aes256.zip", pw, 0},
        {"aes128.zip", pw, 0},
        {"aes256-stored.zip", pw, 0},
        {"aes256.zip", "wrong", eaGunzip | ecError | ceDecryptionFailed},
        {"aes256-stored.zip", "wrong", eaGunzip | ecError | ceDecryptionFailed},
        {"aes256.zip", QByteArray(), eaGunzip | ecError | ceDecryptionFailed},
        {"aes256-damaged.zip", pw, eaGunzip | ecError | ceCorruptFile},
        // Another encryption than AES is not read: asking for the password again would not help.
        {"zipcrypto.zip", pw, eaGunzip | ecError | ceUnsupportedFormat},
    };
    cases.insert(cases.end(), more.begin(), more.end());
  }
  // All zip files get time 1300000000, which the restored target must take on, since zip restores
  // use the zip file's own time.
  for (const QString &name : Entries(dir.path()))
    if (name.endsWith(QStringLiteral(".zip")))
      SetMTime(dir.filePath(name), 1300000000);

  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString target = out + QStringLiteral("/target");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.password.toStdString());
    WriteFileBytes(target, OldContent);
    std::unique_ptr<TEncryption> enc;
    if (!c.password.isNull())
      enc = std::make_unique<TEncryption>(c.password, 0, 0x80000);
    auto *worker = new TUnZipThread(dir.filePath(QLatin1String(c.file)), target, enc.get());
    EXPECT_EQ(worker->ErrorType(), eaGunzip);
    EXPECT_EQ(RunWorker(worker), c.code);
    if (c.code == 0) {
      EXPECT_EQ(ReadFile(target), text);
      EXPECT_EQ(MTime(target), 1300000000);  // the zip file's own time
      EXPECT_EQ(Entries(out), QStringList{QStringLiteral("target")});
    } else {
      ExpectTargetKept(out, target);
    }
  }
  if (!with7zz)
    QY_MISSING_PEER("7zz is not installed: AES members were not tried");
}

TEST(UnZip, CraftedMembers)
{
  QTemporaryDir dir;
  const QByteArray text = TextBytes(20000);
  const QByteArray deflated = Deflate(text);
  const uint32_t crc = Crc(text);
  // 0xFFFFFFFF in a local header size field; the zip64 extra field then holds the real size.
  const uint32_t Max = 0xFFFFFFFFu;
  // A zip64 extra field with ID 1 and 16 bytes: the uncompressed size first, then the compressed
  // one. For a stored member both equal the text's size.
  const QByteArray zip64Extra = Le16(1) + Le16(16) + Le64(uint64_t(text.size())) + Le64(uint64_t(text.size()));
  // An AES extra field of 7 bytes: version 2, "AE", a strength byte 1, and the real method 8.
  const QByteArray aesExtra = Le16(0x9901) + Le16(7) + Le16(2) + "AE" + char(1) + Le16(8);
  // An AES member of the AES field's Version (1 stores the CRC of the data, 2 stores 0).
  auto aes = [&](uint16_t Version, bool Deflated, uint32_t Crc) {
    // The writer uses key mode 1, while the reading object below uses key mode 0 with the same
    // password, and the AE cases must still restore.
    TEncryption writer("pw", 1, 4096);
    TMemoryStream plain(Deflated ? deflated : text), data;
    EXPECT_TRUE(writer.EncryptStream(plain, data, false));
    const QByteArray extra = Le16(0x9901) + Le16(7) + Le16(Version) + "AE" + char(1) + Le16(Deflated ? 8 : 0);
    // Flag bit 0x01 marks the member as encrypted and method 99 sends the reader to the AES field.
    // The compressed size is that of the encrypted stream, the uncompressed size that of the text.
    return ZipMember(0x01, 99, Crc, uint32_t(data.Size()), uint32_t(text.size()), extra, data.Data());
  };
  // All members are read with one object for "pw" and key mode 0; the content is compared only for
  // cases that succeed.
  struct Case {
    const char *what;
    QByteArray file;
    int code;
    QByteArray content;
  } cases[] = {
      {"stored", ZipMember(0, 0, crc, uint32_t(text.size()), uint32_t(text.size()), {}, text), 0, text},
      {"deflated", ZipMember(0, 8, crc, uint32_t(deflated.size()), uint32_t(text.size()), {}, deflated), 0, text},
      {"empty stored member", ZipMember(0x80, 0, 0, 0, 0, {}, QByteArray()), 0, QByteArray()},
      {"stored, sizes in the zip64 extra field", ZipMember(0, 0, crc, Max, Max, zip64Extra, text), 0, text},
      // A compressed size of 4,294,967,295 bytes is a size: the deflate data end by themselves.
      {"deflated, compressed size 4,294,967,295 without extra field",
       ZipMember(0, 8, crc, Max, uint32_t(text.size()), {}, deflated), 0, text},
      {"deflated, compressed size 4,294,967,295 in the zip64 extra field",
       ZipMember(0, 8, crc, Max, Max, Le16(1) + Le16(16) + Le64(uint64_t(text.size())) + Le64(Max), deflated), 0,
       text},
      // A stored member that claims 4,294,967,295 bytes ends early, at once.
      {"stored, 4,294,967,295 bytes claimed", ZipMember(0, 0, crc, Max, Max, Le16(1) + Le16(0), text),
       eaGunzip | ecError | ceReadFile, {}},
      {"CRC differs", ZipMember(0, 0, crc ^ 1, uint32_t(text.size()), uint32_t(text.size()), {}, text),
       eaGunzip | ecError | ceReadFile, {}},
      // The CRC matches the data, but they run past the size the header gives.
      {"deflated data longer than the uncompressed size",
       ZipMember(0, 8, crc, uint32_t(deflated.size()), 100, {}, deflated), eaGunzip | ecError | ceReadFile, {}},
      {"damaged deflate data", ZipMember(0, 8, crc, 10, uint32_t(text.size()), {}, QByteArray(10, char(0xFF))),
       eaGunzip | ecError | ceReadFile, {}},
      {"sizes in a data descriptor", ZipMember(0x08, 8, 0, 0, 0, {}, deflated),
       eaGunzip | ecError | ceUnsupportedFormat, {}},
      {"encrypted without AES field", ZipMember(0x01, 8, crc, 100, 100, {}, QByteArray(100, 'x')),
       eaGunzip | ecError | ceUnsupportedFormat, {}},
      {"AE-1 stored", aes(1, false, crc), 0, text},
      {"AE-1 deflated", aes(1, true, crc), 0, text},
      {"AE-1 stored, CRC differs", aes(1, false, crc ^ 1), eaGunzip | ecError | ceReadFile, {}},
      {"AE-1 deflated, CRC differs", aes(1, true, crc ^ 1), eaGunzip | ecError | ceReadFile, {}},
      {"AE-2 stored, CRC 0 as written", aes(2, false, 0), 0, text},
      {"AES member shorter than its overhead", ZipMember(0x01, 99, 0, 15, 4, aesExtra, QByteArray(15, 'x')),
       eaGunzip | ecError | ceReadFile, {}},
      {"not a zip file", "PK\x05\x06 not a local header", eaGunzip | ceIllegalHeader, {}},
  };
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString target = out + QStringLiteral("/target");
  TEncryption enc("pw", 0, 4096);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString source = dir.filePath(QStringLiteral("in.zip"));
    WriteFileBytes(source, c.file);
    WriteFileBytes(target, OldContent);
    EXPECT_EQ(RunWorker(new TUnZipThread(source, target, &enc, 4096)), c.code);
    if (c.code == 0) {
      EXPECT_EQ(ReadFile(target), c.content);
      EXPECT_EQ(Entries(out), QStringList{QStringLiteral("target")});
    } else {
      ExpectTargetKept(out, target);
    }
  }
}

// ---- Round trips with the writers ---------------------------------------------------------------

namespace {

// The form a writer gave a file: its extension, the writer's options, encrypted or not.
struct TWrittenForm {
  const char *Ext;
  TCopyOptions Options;
  bool Encrypted;
};

// The restore worker of a file in the form Ext.
TCopyThread *NewReader(const char *Ext, const QString &Source, const QString &Dest, TEncryption *Decryption)
{
  // Any other extension, here .gz and .gze, goes to the gzip worker, which also handles the
  // encrypted form.
  if (QLatin1String(Ext) == QLatin1String(".zip"))
    return new TUnZipThread(Source, Dest, Decryption);
  if (QLatin1String(Ext) == QLatin1String(".enc"))
    return new TDecryptThread(Source, Dest, Decryption);
  return new TGUnZipThread(Source, Dest, Decryption);
}

}  // namespace

TEST(ReadWorkers, RestoreWhatTheWritersWrite)
{
  QTemporaryDir dir;
  PrivateTempBelow privateTemp;
  struct Source {
    const char *name;
    QByteArray data;
  } sources[] = {
      {"text.txt", TextBytes(300000)},
      {"random.bin", RandomBytes(1500000, 9)},  // encrypted data above 1 MiB
      {"small", "tiny"},
      {"empty", QByteArray()},
  };
  // The .zip forms are deflated, stored, and deflated with encryption; .enc is encryption with no
  // compression option.
  const TWrittenForm forms[] = {
      {".gz", {coCompress}, false},
      {".gze", {coCompress}, true},
      {".zip", {coZipCompress, coCompress}, false},
      {".zip", {coZipCompress}, false},
      {".zip", {coZipCompress, coCompress}, true},
      {".enc", {}, true},
  };
  for (const Source &s : sources) {
    const QString path = dir.filePath(QLatin1String(s.name));
    WriteFileBytes(path, s.data);
    SetMTime(path, 1450000000);
    for (const TWrittenForm &f : forms) {
      SCOPED_TRACE(std::string(s.name) + f.Ext + (f.Encrypted ? " encrypted" : ""));
      // The writer's object uses key mode 3 and the reader's key mode 1, so a successful restore
      // shows the mode is taken from the written file.
      TEncryption enc("round trip", 3, 0x80000);
      const QString written = path + QLatin1String(f.Ext);
      TCopyOptions options = f.Options;
      // coTimeStamp gives the written file the source's time 1450000000, which the gzip and .enc
      // forms carry through to the restored file.
      options.Include(coOverwrite).Include(coTimeStamp);
      ASSERT_EQ(RunWorker(new TWinCopyThread(path, written, f.Encrypted ? &enc : nullptr, options)), 0);
      const QString restored = dir.filePath(QStringLiteral("restored"));
      QFile::remove(restored);
      TEncryption dec("round trip", 1, 0x80000);  // the key mode comes from the file
      EXPECT_EQ(RunWorker(NewReader(f.Ext, written, restored, f.Encrypted ? &dec : nullptr)), 0);
      EXPECT_EQ(ReadFile(restored), s.data);
      // Zip restores take the zip file's own time, as ZipFilesOfPythonAnd7zz checks, so only the
      // other forms are compared with the source's time.
      if (QLatin1String(f.Ext) != QLatin1String(".zip")) {
        EXPECT_EQ(MTime(restored), 1450000000);
      }
      if (QLatin1String(f.Ext).startsWith(QLatin1String(".gz"))) {
        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(written, info));
        EXPECT_EQ(info.Filename, QLatin1String(s.name));
        EXPECT_EQ(info.USize, s.data.size());
        EXPECT_EQ(info.Encrypted, f.Encrypted);
        // EncMode reports the writer's key mode 3 for encrypted files and -1 for plain ones.
        EXPECT_EQ(info.EncMode, f.Encrypted ? 3 : -1);
      }
    }
  }
  EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
}

// A full disk is a failure of the target: the error text names the target, with the full
// disk's message and system text, not the file being restored. /dev/full stands for the full
// disk; a device given as the full target name is written in place.
TEST(ReadWorkers, AFullDiskNamesTheTarget)
{
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    QY_MISSING_PEER("/dev/full is not available");
  QTemporaryDir dir;
  const QString plain = dir.filePath(QStringLiteral("data.txt"));
  WriteFileBytes(plain, TextBytes(200000));
  const QString full = QStringLiteral("/dev/full");
  const TWrittenForm forms[] = {
      {".gz", {coCompress}, false},
      {".gze", {coCompress}, true},
      {".zip", {coZipCompress, coCompress}, false},
      {".zip", {coZipCompress}, true},  // an AES member stored inside the encryption
      {".enc", {}, true},
  };
  for (const TWrittenForm &f : forms) {
    SCOPED_TRACE(std::string(f.Ext) + (f.Encrypted ? " encrypted" : ""));
    // The same object writes each file and then reads it back.
    TEncryption enc("full disk", 3, 0x80000);
    TEncryption *encryption = f.Encrypted ? &enc : nullptr;
    const QString source = dir.filePath(QStringLiteral("written") + QLatin1String(f.Ext));
    TCopyOptions options = f.Options;
    // The source is written to a regular file first; only the restore goes to /dev/full.
    ASSERT_EQ(RunWorker(new TWinCopyThread(plain, source, encryption, options.Include(coOverwrite))), 0);
    std::unique_ptr<TCopyThread> reader(NewReader(f.Ext, source, full, encryption));
    reader->SetOverwrite(true);
    // The code joins the reader's own error type with ecError and ceLowDiskSpace, so one check
    // fits all three kinds of reader.
    EXPECT_EQ(StartAndWait(*reader), reader->ErrorType() | ecError | ceLowDiskSpace);
    const QString text = reader->ErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("\"/dev/full\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(GetCopyErrorText(ceLowDiskSpace))) << text.toStdString();
    EXPECT_TRUE(text.contains(SystemErrorText(platform::ERROR_DISK_FULL))) << text.toStdString();
    // The restored file's path must not appear, so the text blames the target and not the source.
    EXPECT_FALSE(text.contains(source)) << text.toStdString();
  }
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // written in place, never replaced
}

// The plain restore reads only regular files (links followed) and never writes over the file it
// reads; the source is left as it was.
TEST(ReadWorkers, PlainSourceIsARegularFileOtherThanTheTarget)
{
  QTemporaryDir dir;
  const QByteArray data = TextBytes(5000);
  const QString source = dir.filePath(QStringLiteral("source.txt"));
  WriteFileBytes(source, data);
  const QString link = dir.filePath(QStringLiteral("link.txt"));
  ASSERT_TRUE(QFile::link(source, link));
  const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  struct Case {
    const char *Name;
    QString Source, Dest;
    int Code;
    const char *Message;
  };
  // Without an object TDecryptThread copies the file. A target that is the source, or a link to
  // it, is refused, a FIFO source is refused when it is opened, and a link given as the source is
  // followed.
  const Case cases[] = {
      {"target is the source", source, source, ecError | ceFileExists, "file being restored"},
      {"target links to the source", source, link, ecError | ceFileExists, "file being restored"},
      {"source is a FIFO", fifo, dir.filePath(QStringLiteral("out1.txt")), ecError | ceOpenFile,
       "Not a regular file"},
      {"source links to a file", link, dir.filePath(QStringLiteral("out2.txt")), 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // SetOverwrite is needed because in the first two cases the target already exists as the
    // source itself.
    TDecryptThread worker(c.Source, c.Dest, nullptr);
    worker.SetOverwrite(true);
    const int code = StartAndWait(worker);
    // Only the low twelve bits are compared, the part where the expected values lie.
    EXPECT_EQ(code & 0xFFF, c.Code) << worker.SysErrorMsg().toStdString();
    // For success Message is empty, which every text contains.
    EXPECT_TRUE(worker.SysErrorMsg().contains(QLatin1String(c.Message)))
        << worker.SysErrorMsg().toStdString();
    // The source must stay as it was in every case, refused ones included.
    EXPECT_EQ(ReadFile(source), data);
    if (c.Code == 0) {
      EXPECT_EQ(ReadFile(c.Dest), data);
    }
  }
}

// A caller that holds the target folder open and read the source and the target's name already
// (a restore of many small files) hands that to the worker: the target is made in the folder it
// holds, whatever stands at the folder's path meanwhile, with the source's times and read-only
// state as the caller read them, and a target that is the source is still refused.
TEST(ReadWorkers, TargetsInAFolderTheCallerHoldsOpen)
{
  if (!HaveTool(QStringLiteral("gzip")))
    QY_MISSING_PEER("gzip");
  QTemporaryDir dir;
  const QByteArray data = TextBytes(3000);
  const QString plain = dir.filePath(QStringLiteral("src/plain.txt"));
  const QString packed = dir.filePath(QStringLiteral("src/packed.txt"));
  WriteFileBytes(plain, data);
  WriteFileBytes(packed, data);
  // gzip -N stores the name "packed.txt", and the source becomes packed.txt.gz; the gzip worker's
  // target is named by Leaf.
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-N"), packed}));
  // The plain source gets a fixed time and, below, mode 0444; the plain restore must copy both
  // onto its target from the status the caller read.
  ASSERT_TRUE(RunTool(QStringLiteral("touch"), {"-d", "2021-03-04 05:06:07", plain}));
  ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0444), 0);
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));

  enum { kPlain, kGzip };
  struct Case {
    const char *Name;
    int Kind;
    QString Source, Folder, Leaf;
    bool MoveFolder;  // the held folder is moved away and a link to another put at its path
    int Code;
  };
  const Case cases[] = {
      {"plain file", kPlain, plain, out, QStringLiteral("plain.txt"), false, 0},
      {"gzip file", kGzip, packed + ".gz", out, QStringLiteral("packed.txt"), false, 0},
      {"folder moved while held", kPlain, plain, out, QStringLiteral("moved.txt"), true, 0},
      {"target is the source", kPlain, plain, dir.filePath(QStringLiteral("src")),
       QStringLiteral("plain.txt"), false, ecError | ceFileExists},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    auto folder = std::make_shared<TTargetPlace>();
    QString message;
    // The folder is opened once, as a caller restoring many files would do; 0 means success.
    ASSERT_EQ(OpenTargetFolder(c.Folder, QString(), *folder, message), 0u);
    TCopyThread::TKnownFiles known;
    known.Folder = folder;
    // Leaf is the target's name inside the held folder, in the file system's encoding.
    known.Leaf = QFile::encodeName(c.Leaf);
    // The source's status is read here, before any moving, and handed to the worker as it stands.
    ASSERT_EQ(platform::ReadFileStatus(QFile::encodeName(c.Source), false, known.Source), 0);
    // TargetExists is true only when the name's status can be read inside the held folder.
    known.TargetExists = folder->ReadStatusIn(known.Leaf, known.Target) == 0;
    QString realFolder = c.Folder;
    // After the folder was opened it is renamed away and a link to an empty folder is put at its
    // old path; a worker that resolved the path again would write into "elsewhere".
    if (c.MoveFolder) {
      realFolder = dir.filePath(QStringLiteral("moved"));
      ASSERT_TRUE(QDir().rename(c.Folder, realFolder));
      ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
      ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), c.Folder));
    }
    // dest still names the old path, which in the moving case is now the link.
    const QString dest = c.Folder + u'/' + c.Leaf;
    std::unique_ptr<TCopyThread> worker;
    if (c.Kind == kPlain)
      worker = std::make_unique<TDecryptThread>(c.Source, dest, nullptr);
    else
      worker = std::make_unique<TGUnZipThread>(c.Source, dest, nullptr);
    worker->SetDestinationFolder(c.Folder);
    worker->SetKnownFiles(known);
    // release hands ownership to RunWorker, which deletes the worker.
    const int code = RunWorker(worker.release());
    EXPECT_EQ(code & 0xFFF, c.Code);
    EXPECT_EQ(ReadFile(plain), data);
    if (c.MoveFolder) {
      // Nothing may reach the folder at the path, so the target went into the held folder.
      EXPECT_TRUE(Entries(dir.filePath(QStringLiteral("elsewhere"))).isEmpty());
      // The link is removed and the folder is put back, so later cases start from the original
      // layout.
      ASSERT_TRUE(QFile::remove(c.Folder));
      ASSERT_TRUE(QDir().rename(realFolder, c.Folder));
      realFolder = c.Folder;
    }
    if (c.Code != 0)
      continue;
    const QString restored = realFolder + u'/' + c.Leaf;
    EXPECT_EQ(ReadFile(restored), data);
    // Times and read-only state are compared only for the plain kind.
    const QFileInfo source(c.Kind == kPlain ? c.Source : plain), target(restored);
    if (c.Kind == kPlain) {
      EXPECT_EQ(target.lastModified(), source.lastModified());
      // Follows from the source's 0444 mode.
      EXPECT_FALSE(target.permissions() & QFileDevice::WriteOwner);
    }
  }
}

namespace {

// Reaches the trailer check with the totals of a finished inflate.
class TrailerCheck : public TGUnZipThread {
 public:
  // The paths do not exist; the object is never started and only gives access to CheckGzTrailer.
  TrailerCheck() : TGUnZipThread(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent.out"), nullptr) {}
  // Expected: the size of the header's size field, -1 without one.
  int Check(uint32_t Crc, int64_t Produced, int64_t Expected, QByteArray Trailer)
  {
    // The CRC an inflate would have computed is set in the worker's field, so the check compares
    // it with the trailer's.
    FCrc = Crc;
    TMemoryStream source(Trailer);
    // Produced is the inflated size and Expected the header's 64-bit size, or -1 without one; the
    // trailer is read from a memory stream.
    return CheckGzTrailer(source, Produced, Expected);
  }
};

QByteArray Trailer(uint32_t Crc, uint32_t ISize)
{
  // Eight bytes: the CRC-32 and then ISIZE, both little-endian.
  QByteArray t(8, '\0');
  qToLittleEndian<quint32>(Crc, t.data());
  qToLittleEndian<quint32>(ISize, t.data() + 4);
  return t;
}

}  // namespace

// ISIZE is the size modulo 2^32: files of 4 GiB or more from other gzip writers (no 64-bit size
// field, so the expected size is ISIZE) restore; sizes that disagree do not.
TEST(GUnZip, TrailerSizesModulo4GiB)
{
  // 2^32 + 5, whose size modulo 2^32 is 5, matching an ISIZE of 5.
  const int64_t big = (int64_t(1) << 32) + 5;
  TrailerCheck c;
  EXPECT_EQ(c.Check(7, 100, 100, Trailer(7, 100)), 0);
  EXPECT_EQ(c.Check(7, big, -1, Trailer(7, 5)), 0);    // other writers: only ISIZE known
  EXPECT_EQ(c.Check(7, big, big, Trailer(7, 5)), 0);   // our size field: exact
  EXPECT_NE(c.Check(7, 6, 5, Trailer(7, 5)), 0);       // inflated size disagrees
  EXPECT_NE(c.Check(7, 6, -1, Trailer(7, 5)), 0);
  // An exact size field of big against big + 1 inflated bytes fails, even before ISIZE is looked
  // at.
  EXPECT_NE(c.Check(7, big + 1, big, Trailer(7, 5)), 0);
  // The inflated size big is 5 modulo 2^32, so an ISIZE of 6 disagrees.
  EXPECT_NE(c.Check(7, big, -1, Trailer(7, 6)), 0);
  EXPECT_NE(c.Check(8, 100, 100, Trailer(7, 100)), 0); // CRC
  EXPECT_NE(c.Check(7, 100, 100, Trailer(7, 100).left(5)), 0);  // cut short
}
