/*
 * Tests the zip output of TWinCopyThread and the name encoding it uses. Each test writes a
 * single-member archive from a file or device source, and ParseZip reads it by fixed offsets. The
 * local header, central record and end records are then compared field by field, and where the
 * tools are installed python3 zipfile, unzip and 7zz list, test or extract the archive. Cases
 * cover code page 437 versus UTF-8 names, names that are not UTF-8, DOS time and attributes, AE-1
 * and AE-2 members, and zip64 thresholds; SparseZipWorker reaches those thresholds with a hole of
 * several GiB instead of real data. Failed data steps, cancellation and damage found by
 * verification must leave the previous destination or no archive at all.
 */
#include "engine/workers/gzipthread.h"

#include "core/codepage.h"
#include "core/crypt.h"
#include "core/safename.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "engine/workers/zipread.h"
#include "platform/winerror.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace writertest;

namespace {

// A zip worker whose data step stands in for a source of several GiB without reading or
// writing it: it leaves a hole of the source's size in the (sparse) archive and reports the
// sizes and CRC a stored member of that source has. Headers, directory and end records are
// then written for those sizes by the real writer, in milliseconds and without disk space.
class SparseZipWorker : public TWinCopyThread {
 public:
  using TWinCopyThread::TWinCopyThread;
  // Stops the thread while the derived object still exists, so the override is not called on a
  // partly destroyed object.
  ~SparseZipWorker() override { StopAndWait(); }
  // The tests expect this value in every CRC field, since no data are read to compute one.
  static constexpr uint32_t FakeCrc = 0x1C2B3A49;

 protected:
  int WriteZipData(bool) override
  {
    // Resizing the destination past the current position leaves a hole of SrcSize bytes, and
    // moving the position to its end lets the writer append the central directory after it, as it
    // would after real data.
    const int64_t start = sDest->Position();
    sDest->SetSize(start + SrcSize);
    sDest->SetPosition(start + SrcSize);
    // Equal totals describe a stored member; returning 0 reports the data step as successful.
    UTotal = CTotal = SrcSize;
    FCrc = FakeCrc;
    return 0;
  }
};

// The fields of a single-member archive of this writer, read by their offsets.
struct ZipLayout {
  QByteArray Local, Central, End;  // the records (local and central with name and extras)
  QByteArray Name;
  QByteArray Data;                  // the member data (empty for sparse archives)
  uint16_t Version = 0, Flags = 0, Method = 0, ExtraLength = 0;
  uint32_t DosTime = 0, Crc = 0;
  uint64_t CSize = 0, USize = 0;  // of the local header (zip64 extra when present)
  bool Parsed = false;
};

ZipLayout ParseZip(const QByteArray &File)
{
  ZipLayout z;
  // 30, 46 and 22 are the fixed parts of the local header, central record and end record; anything
  // shorter, or not starting with the local signature, comes back with Parsed false.
  if (File.size() < 30 + 46 + 22 || Le(File, 0, 4) != 0x04034B50)
    return z;
  z.Version = uint16_t(Le(File, 4, 2));
  z.Flags = uint16_t(Le(File, 6, 2));
  z.Method = uint16_t(Le(File, 8, 2));
  z.DosTime = uint32_t(Le(File, 10, 4));
  z.Crc = uint32_t(Le(File, 14, 4));
  z.CSize = Le(File, 18, 4);
  z.USize = Le(File, 22, 4);
  const int n = int(Le(File, 26, 2));
  z.ExtraLength = uint16_t(Le(File, 28, 2));
  z.Name = File.mid(30, n);
  const int dataStart = 30 + n + z.ExtraLength;
  z.Local = File.left(dataStart);
  // A zip64 extra (ID 1) of at least 20 bytes holds the uncompressed size and then the compressed
  // size; only an extra that comes first is looked at.
  if (z.ExtraLength >= 20 && Le(File, 30 + n, 2) == 1) {
    z.USize = Le(File, 30 + n + 4, 8);
    z.CSize = Le(File, 30 + n + 12, 8);
  }
  // With no archive comment, the end record is the last 22 bytes.
  z.End = File.right(22);
  if (Le(z.End, 0, 4) != 0x06054B50)
    return z;
  // The end record's offset 16 holds where the directory starts and offset 12 its length; a
  // directory reaching past the file leaves Parsed false.
  const qsizetype directory = qsizetype(Le(z.End, 16, 4));
  const qsizetype length = qsizetype(Le(z.End, 12, 4));
  if (directory + length > File.size())
    return z;
  z.Central = File.mid(directory, length);
  // With a single member, everything between the local header and the directory is its data.
  z.Data = File.mid(dataStart, directory - dataStart);
  z.Parsed = true;
  return z;
}

// python3 zipfile's view of the archive: testzip, then one line of member facts.
ToolResult PythonZipInfo(const QString &Archive, bool Test = true)
{
  // argv[2] chooses whether testzip reads and checks every member; the assert makes a bad member,
  // or a member count other than one, end with a nonzero exit.
  return RunPython(QStringLiteral(
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "bad = z.testzip() if sys.argv[2] == '1' else None\n"
                       "i = z.infolist()\n"
                       "assert len(i) == 1 and bad is None, bad\n"
                       "m = i[0]\n"
                       "print(m.filename.encode('utf-8').hex(), m.flag_bits, m.compress_type, m.CRC, m.file_size,\n"
                       "      m.compress_size, m.header_offset, m.extract_version, m.create_version, m.external_attr,\n"
                       "      m.extra.hex())\n"),
                   {Archive, Test ? QStringLiteral("1") : QStringLiteral("0")});
}

std::string PythonLine(const QString &Name, int Flags, int Method, uint32_t Crc, uint64_t USize, uint64_t CSize,
                   int Version, uint32_t Attr, const QByteArray &Extra)
{
  // %7 appears twice, for the extract and create versions, and header_offset is 0 for the first
  // member; trimmed removes the trailing space an empty extra leaves, and the caller trims
  // Python's line the same way.
  return QStringLiteral("%1 %2 %3 %4 %5 %6 0 %7 %7 %8 %9")
      .arg(QString::fromLatin1(Name.toUtf8().toHex()))
      .arg(Flags)
      .arg(Method)
      .arg(Crc)
      .arg(USize)
      .arg(CSize)
      .arg(Version)
      .arg(Attr)
      .arg(QString::fromLatin1(Extra.toHex()))
      .trimmed()
      .toStdString();
}

QByteArray AesExtra(int VendorVersion, int KeyMode, int Method)
{
  // Header ID 0x9901 and data size 7 as little-endian bytes, then vendor version, a zero high
  // byte, AE, key mode, and the method as two bytes: 11 bytes in all.
  QByteArray e("\x01\x99\x07\x00", 4);
  e += char(VendorVersion);
  e += '\0';
  e += "AE";
  e += char(KeyMode);
  e += char(Method);
  e += '\0';
  return e;
}

class ZipWriterTest : public WriterTest {};

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

TEST(ZipNames, CodePage437WhereTheTableHasTheLetterElseUtf8)
{
  struct Case {
    const char16_t *Name;
    QByteArray Bytes;
    bool Utf8;
  };
  const Case cases[] = {
      {u"plain.txt", "plain.txt", false},
      {u"\u00DCbung.txt", "\x9A" "bung.txt", false},         // U with diaeresis: CP437 0x9A
      {u"caf\u00E9 \u00F1 \u00FF", "caf\x82 \xA4 \x98", false},
      {u"\u00A7 1.txt", "\xC2\xA7 1.txt", true},              // the section sign has no entry
      {u"\u00B6.txt", "\xC2\xB6.txt", true},                  // nor the pilcrow
      {u"\u20AC.txt", "\xE2\x82\xAC.txt", true},
      {u"a\u0080", "a\xC2\x80", true},
      {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC", true},
  };
  for (const Case &c : cases) {
    const QString name = QString::fromUtf16(c.Name);
    SCOPED_TRACE(name.toStdString());
    // Starts at the opposite of the expected value, so the check below proves that ZipNameBytes
    // sets it.
    bool utf8 = !c.Utf8;
    EXPECT_EQ(ZipNameBytes(name, utf8), c.Bytes);
    EXPECT_EQ(utf8, c.Utf8);
    // IsOemName must agree with the choice: true exactly where code page 437 was used.
    EXPECT_EQ(IsOemName(name), !c.Utf8);
  }
}

// ---- Plain archives --------------------------------------------------------------------------

TEST_F(ZipWriterTest, PlainArchivesByteForByteAndReadByPythonAnd7zip)
{
  struct Case {
    const char16_t *Name;
    QByteArray Data;
    bool Compress;
    uint16_t Method, Flags;
  };
  // Flags: deflated members add bit 1, and UTF-8 names add bit 11, to the 0x0080 all members carry
  // here.
  const Case cases[] = {
      {u"empty.txt", QByteArray(), true, 0, 0x0080},  // nothing to deflate: stored
      {u"stored.bin", RandomBytes(10000), false, 0, 0x0080},
      {u"text.txt", TextBytes(300000), true, 8, 0x0082},
      {u"\u00DCbung.txt", TextBytes(3000), true, 8, 0x0082},
      {u"\u00A7 2.txt", TextBytes(3000), true, 8, 0x0882},
      {u"\u65E5\u672C.txt", QByteArray(), false, 0, 0x0880},
  };
  for (const Case &c : cases) {
    const QString name = QString::fromUtf16(c.Name);
    SCOPED_TRACE(name.toStdString());
    const QString source = Path(name), dest = Path(name + QStringLiteral(".zip"));
    WriteFileBytes(source, c.Data);
    SetMTime(source, 1700000000);
    TCopyOptions options{coZipCompress, coOverwrite, coTimeStamp, coAttributes};
    if (c.Compress)
      options.Include(coCompress);
    TWinCopyThread worker(source, dest, nullptr, options, 65536);
    EXPECT_EQ(worker.ErrorType(), 0x4000);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const QByteArray file = ReadFile(dest);
    const ZipLayout z = ParseZip(file);
    ASSERT_TRUE(z.Parsed);
    bool utf8 = false;
    const QByteArray stored = ZipNameBytes(name, utf8);
    // The expected DOS time comes from the same conversion helpers, applied to the mtime set
    // above.
    const uint32_t dosTime = uint32_t(FileTimeToDosTime(UnixTimeToFileTime(1700000000)));
    const uint32_t crc = Crc(c.Data);
    EXPECT_EQ(z.Version, 20);
    EXPECT_EQ(z.Flags, c.Flags);
    EXPECT_EQ(z.Method, c.Method);
    EXPECT_EQ(z.DosTime, dosTime);
    EXPECT_EQ(z.Crc, crc);
    EXPECT_EQ(z.USize, uint64_t(c.Data.size()));
    EXPECT_EQ(z.CSize, uint64_t(z.Data.size()));
    EXPECT_EQ(z.ExtraLength, 0);
    EXPECT_EQ(z.Name, stored);
    EXPECT_EQ(c.Method == 8 ? RawInflate(z.Data) : z.Data, c.Data);
    // Fixed records plus the name twice (local and central) and the data, with no extras: the
    // empty.txt archive is 98 + 2 * 9 = 116 bytes.
    EXPECT_EQ(file.size(), 30 + 46 + 22 + 2 * stored.size() + z.Data.size());

    // Central directory record: the local header's facts, attributes, offset 0.
    const QByteArray &cd = z.Central;
    ASSERT_EQ(cd.size(), 46 + stored.size());
    EXPECT_EQ(Le(cd, 0, 4), 0x02014B50u);
    EXPECT_EQ(cd.mid(4, 2), QByteArray("\x14\x00", 2));  // made by 20, host 0
    // Central bytes 6..31 are version needed 20, then local bytes 6..25 (flags through
    // uncompressed size) and 26..29 (name and extra lengths), unchanged.
    EXPECT_EQ(cd.mid(6, 26), QByteArray("\x14\x00", 2) + z.Local.mid(6, 20) + z.Local.mid(26, 4));
    EXPECT_EQ(cd.mid(32, 6), QByteArray(6, '\0'));  // comment, disk, internal attributes
    // The external attributes hold just FILE_ATTRIBUTE_ARCHIVE, and the local header offset at 42
    // is 0.
    EXPECT_EQ(Le(cd, 38, 4), uint64_t(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Le(cd, 42, 4), 0u);
    EXPECT_EQ(cd.mid(46), stored);
    // End record: one entry, the directory's size and place, no comment.
    EXPECT_EQ(z.End.left(12), QByteArray("PK\x05\x06\0\0\0\0\x01\0\x01\0", 12));
    EXPECT_EQ(Le(z.End, 12, 4), uint64_t(cd.size()));
    // The directory starts right after the data: file size minus end record minus directory.
    EXPECT_EQ(Le(z.End, 16, 4), uint64_t(file.size() - 22 - cd.size()));
    EXPECT_EQ(Le(z.End, 20, 2), 0u);

    // The archive itself gets the source's modification time.
    EXPECT_EQ(MTime(dest), 1700000000);
    {
      TExtFileStream in(dest, fmOpenRead);
      TZipFileInfo info;
      // The program's own reader must give back the Unicode name, the CRC and the size.
      ASSERT_TRUE(ReadZipLocalHeader(in, info));
      EXPECT_EQ(info.Filename, name);
      EXPECT_EQ(info.Crc, crc);
      EXPECT_EQ(info.USize, c.Data.size());
    }
    if (HaveTool(PythonPath())) {
      const ToolResult py = PythonZipInfo(dest);
      EXPECT_EQ(py.ExitCode, 0) << py.Err.toStdString();
      EXPECT_EQ(QString::fromLocal8Bit(py.Out).trimmed().toStdString(),
                PythonLine(name, c.Flags, c.Method, crc, c.Data.size(), z.Data.size(), 20, FILE_ATTRIBUTE_ARCHIVE, {}));
    }
    if (HaveTool(QStringLiteral("/usr/bin/7zz"))) {
      const ToolResult t = RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("t"), dest});
      EXPECT_EQ(t.ExitCode, 0) << t.Out.toStdString();
    }
  }
}

namespace {

// A file whose path is given as bytes (a name that is not UTF-8 passes no Qt file class).
void WriteBytesAt(const QByteArray &Path, const QByteArray &Data)
{
  // Opened through the raw byte path, so no name conversion touches the name.
  const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << Path.toStdString();
  EXPECT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
  ::close(fd);
}

}  // namespace

// A file name that is not UTF-8 (Latin-1 on a UTF-8 system) is stored as its bytes without the
// UTF-8 flag, by a record made on Unix, as zip tools on Unix store it: they list it without
// error, extract it under the same bytes, and the reader gives the file name back. Two names that
// differ in that byte stay two.
TEST_F(ZipWriterTest, NamesThatAreNotUtf8AreStoredAsTheirBytesMadeOnUnix)
{
  const QByteArray names[] = {"x\xE9.txt", "x\xE8.txt"};
  const QString unzipped = Path(QStringLiteral("unzipped"));
  ASSERT_TRUE(QDir().mkpath(unzipped));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("src"))));
  for (int k = 0; k < 2; ++k) {
    const QByteArray &raw = names[k];
    SCOPED_TRACE(raw.toHex().toStdString());
    const QString name = NameFromNative(raw);
    const QString source = Path(QStringLiteral("src/") + name);
    const QString dest = Path(QStringLiteral("copy%1.zip").arg(k));
    WriteBytesAt(NativeFileName(source), "data of " + raw);
    TWinCopyThread worker(
        source, dest, nullptr,
        TCopyOptions{coZipCompress, coCompress, coOverwrite, coTimeStamp, coAttributes}, 65536);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const ZipLayout z = ParseZip(ReadFile(dest));
    ASSERT_TRUE(z.Parsed);
    EXPECT_EQ(z.Name, raw);
    // Bit 11 is clear: the bytes are stored as they are, not marked UTF-8.
    EXPECT_EQ(z.Flags & 0x0800, 0);
    EXPECT_EQ(z.Central.mid(4, 2), QByteArray("\x14\x03", 2));  // made by 20 on Unix
    EXPECT_EQ(z.Central.mid(46), raw);
    // a regular file of mode 0644 for Unix tools, the Windows bits for the others
    EXPECT_EQ(Le(z.Central, 38, 4), (0100644u << 16) | FILE_ATTRIBUTE_ARCHIVE);

    TGzFileInfo info;
    EXPECT_EQ(GetZipFileInfo(dest, info), 0);
    // Both GetZipFileInfo and TZipRead map the stored bytes back to the same QString name.
    EXPECT_EQ(info.Filename, name);
    TZipRead zip(dest);
    zip.ReadDirectory();
    ASSERT_EQ(zip.Directory().Count(), 1);
    EXPECT_EQ(zip.Directory().Strings(0), name);

    if (HaveTool(PythonPath())) {
      // listed without error (python reads a name without the flag as code page 437)
      const ToolResult py = PythonZipInfo(dest);
      EXPECT_EQ(py.ExitCode, 0) << py.Err.toStdString();
      const QList<QByteArray> fields = py.Out.split(' ');
      ASSERT_GT(fields.size(), 1);
      EXPECT_EQ(QString::fromUtf8(QByteArray::fromHex(fields[0])), OemToString(raw));
      EXPECT_EQ(fields[1], "130");  // bits 1 and 7, not 11
    }
    if (HaveTool(QStringLiteral("unzip"))) {
      // unzip -Z1 prints only member names, one per line, so the output must be the raw bytes and
      // a newline.
      EXPECT_EQ(RunProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), dest}).Out, raw + "\n");
      const ToolResult list = RunProgram(QStringLiteral("unzip"), {QStringLiteral("-l"), dest});
      EXPECT_EQ(list.ExitCode, 0) << list.Err.toStdString();
      EXPECT_TRUE(list.Out.contains(raw)) << list.Out.toStdString();
      const ToolResult x = RunProgram(QStringLiteral("unzip"),
                                      {QStringLiteral("-q"), dest, QStringLiteral("-d"), unzipped});
      EXPECT_EQ(x.ExitCode, 0) << x.Err.toStdString();
    }
    if (HaveTool(QStringLiteral("7zz"))) {
      for (const char *command : {"l", "t"}) {
        const ToolResult t =
            RunProgram(QStringLiteral("7zz"), {QString::fromLatin1(command), dest});
        EXPECT_EQ(t.ExitCode, 0) << t.Out.toStdString();
      }
    }
  }
  if (HaveTool(QStringLiteral("unzip"))) {
    // Two distinct files came out, one per name, so names that differ in one byte did not merge.
    EXPECT_EQ(NativeNamesIn(unzipped), QList<QByteArray>({names[1], names[0]}));
    const QByteArray first = unzipped.toUtf8() + "/" + names[0];
    const int fd = ::open(first.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // The first file holds its own content, so extraction kept names and data together.
    EXPECT_EQ(QByteArray(buffer, int(n)), "data of " + names[0]);
  }
  // Qt's file classes cannot remove these names
  RunProgram(QStringLiteral("rm"), {QStringLiteral("-rf"), unzipped, Path(QStringLiteral("src"))});
}

TEST_F(ZipWriterTest, TimeAndAttributesOfTheSource)
{
  // A time before 1980 has no DOS form: 0xFFFFFFFF. A read-only source stores 0x21.
  const QString source = Path(QStringLiteral("old.txt"));
  WriteFileBytes(source, "old text");
  SetMTime(source, 300000000);  // 1979
  ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);
  TWinCopyThread worker(source, source + QStringLiteral(".zip"), nullptr, TCopyOptions::FromBits(392 | 2));
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0);
  const ZipLayout z = ParseZip(ReadFile(source + QStringLiteral(".zip")));
  ASSERT_TRUE(z.Parsed);
  EXPECT_EQ(z.DosTime, 0xFFFFFFFFu);
  // The central record repeats the time-and-date field at offset 12, and offset 38 holds the
  // external attributes.
  EXPECT_EQ(Le(z.Central, 12, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le(z.Central, 38, 4), 0x21u);
}

// ---- Encrypted archives ----------------------------------------------------------------------

TEST_F(ZipWriterTest, EncryptedMembersAe1AndAe2ReadBy7zip)
{
  const QByteArray password("Geheim 42");
  struct Case {
    int KeyMode;
    QByteArray Data;
    bool Compress;
  };
  const Case cases[] = {
      {1, QByteArray(), true},         // AES stream of nothing, actual method 0
      {2, TextBytes(19), false},       // below 20 bytes: AE-2, no CRC; deflated all the same
      {3, TextBytes(20), true},        // AE-1 with the CRC
      {3, RandomBytes(70000), false},  // several blocks
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Data.size());
    const QString source = Path(QStringLiteral("secret.txt")), dest = Path(QStringLiteral("secret.txt.zip"));
    WriteFileBytes(source, c.Data);
    TEncryption enc(password, c.KeyMode, 8192);
    TCopyOptions options{coZipCompress, coOverwrite, coTimeStamp};
    if (c.Compress)
      options.Include(coCompress);
    TWinCopyThread worker(source, dest, &enc, options, 8192);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const ZipLayout z = ParseZip(ReadFile(dest));
    ASSERT_TRUE(z.Parsed);
    // Below 20 bytes AE-2 is expected, which stores CRC 0; from 20 bytes on, AE-1 stores the real
    // CRC.
    const bool ae2 = c.Data.size() < 20;
    // Every non-empty source is deflated inside the encryption, with or without coCompress.
    const int actual = c.Data.isEmpty() ? 0 : 8;
    const uint32_t crc = ae2 ? 0 : Crc(c.Data);
    const QByteArray aes = AesExtra(ae2 ? 2 : 1, c.KeyMode, actual);
    // Version 51, flags 0x0081 with bit 0 for encryption, method 99, and an 11-byte extra that is
    // just the AES extra, in both records.
    EXPECT_EQ(z.Version, 51);
    EXPECT_EQ(z.Flags, 0x0081);
    EXPECT_EQ(z.Method, 99);
    EXPECT_EQ(z.Crc, crc);
    EXPECT_EQ(z.ExtraLength, 11);
    EXPECT_EQ(z.Local.right(11), aes);
    EXPECT_EQ(z.Central.right(11), aes);
    EXPECT_EQ(Le(z.Central, 16, 4), crc);
    EXPECT_EQ(Le(z.Central, 30, 2), 11u);
    EXPECT_EQ(z.USize, uint64_t(c.Data.size()));
    EXPECT_EQ(z.CSize, uint64_t(z.Data.size()));
    if (c.Data.isEmpty()) {
      EXPECT_EQ(z.Data.size(), 8 + 2 + 10);  // salt, verifier, authentication code
    }

    if (HaveTool(PythonPath())) {
      const ToolResult py = PythonZipInfo(dest, false);  // python has no AES: structure only
      EXPECT_EQ(py.ExitCode, 0) << py.Err.toStdString();
      EXPECT_EQ(QString::fromLocal8Bit(py.Out).trimmed().toStdString(),
                PythonLine(QStringLiteral("secret.txt"), 0x81, 99, crc, c.Data.size(), z.Data.size(), 51,
                           FILE_ATTRIBUTE_ARCHIVE, aes));
    }
    if (HaveTool(QStringLiteral("/usr/bin/7zz"))) {
      const QString pw = QStringLiteral("-p") + QString::fromLatin1(password);
      const ToolResult t = RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("t"), pw, dest});
      EXPECT_EQ(t.ExitCode, 0) << t.Out.toStdString();
      const ToolResult x = RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("e"), QStringLiteral("-so"), pw, dest});
      EXPECT_EQ(x.Out, c.Data);
      // A wrong password must make 7-Zip's test fail, so the encryption is not ignored.
      EXPECT_NE(RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("t"), QStringLiteral("-pwrong"), dest}).ExitCode, 0);
    }
  }
}

// ---- zip64 -----------------------------------------------------------------------------------

TEST_F(ZipWriterTest, Zip64RecordsFromSixteenMebibytesBelowFourGibibytes)
{
  struct Case {
    int64_t Size;
    bool Zip64;
    int CentralValues;  // sizes the central record's zip64 extra holds
    bool Zip64End;
    bool Encrypt;
  };
  // 0xFF000000 keeps plain 32-bit records. One byte more puts a zip64 extra in the local header,
  // while the central record still takes 32-bit sizes. From 0xFFFFFFFF on, the central extra holds
  // both sizes, and the zip64 end record and locator follow.
  const Case cases[] = {
      {0xFF000000LL, false, 0, false, false},
      {0xFF000001LL, true, 0, false, false},
      {0xFFFFFFFFLL, true, 2, true, false},  // exactly 0xFFFFFFFF also lives in the extra field
      {0x100000005LL, true, 2, true, false},
      {0x100000005LL, true, 2, true, true},  // the AES extra follows the zip64 extra
  };
  const QString dest = Path(QStringLiteral("big.img.zip"));
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Size << (c.Encrypt ? " encrypted" : ""));
    TEncryption enc("pw", 3, 4096);
    SparseZipWorker worker(DeviceSource(QStringLiteral("big.img"), QByteArray(), c.Size), dest, c.Encrypt ? &enc : nullptr,
                           TCopyOptions{coZipCompress, coOverwrite, coTimeStamp});
    const int aes = c.Encrypt ? 11 : 0;
    // AES raises the version needed to 51, above the 45 of zip64.
    const uint64_t version = c.Encrypt ? 51 : c.Zip64 ? 45 : 20;
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    // Local header with the 7-byte name big.img, a local zip64 extra of 20 and AES 11, the hole, a
    // central record with the name, a central zip64 extra of 4 + 8 per value, AES, then 56 + 20
    // for the zip64 end record and locator, and the 22-byte end record; 0xFF000001 unencrypted
    // gives 30 + 7 + 20 + size + 46 + 7 + 4 + 22.
    EXPECT_EQ(QFileInfo(dest).size(), 30 + 7 + (c.Zip64 ? 20 : 0) + aes + c.Size + 46 + 7 +
                                          (c.Zip64 ? 4 + 8 * c.CentralValues : 0) + aes + (c.Zip64End ? 56 + 20 : 0) + 22);

    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Reads as many bytes as the largest local header; for smaller headers the tail is data and is
    // not looked at.
    const QByteArray local = f.read(30 + 7 + 20 + aes);
    EXPECT_EQ(Le(local, 4, 2), version);
    EXPECT_EQ(Le(local, 14, 4), SparseZipWorker::FakeCrc);
    EXPECT_EQ(Le(local, 18, 4), c.Zip64 ? 0xFFFFFFFFu : uint64_t(c.Size));
    EXPECT_EQ(Le(local, 22, 4), c.Zip64 ? 0xFFFFFFFFu : uint64_t(c.Size));
    EXPECT_EQ(Le(local, 28, 2), uint64_t((c.Zip64 ? 20 : 0) + aes));
    if (c.Zip64) {
      // Zip64 extra header ID 1 with 16 bytes of values.
      EXPECT_EQ(local.mid(37, 4), QByteArray("\x01\x00\x10\x00", 4));
      EXPECT_EQ(Le(local, 41, 8), uint64_t(c.Size));  // uncompressed, then compressed
      EXPECT_EQ(Le(local, 49, 8), uint64_t(c.Size));
    }
    if (c.Encrypt) {
      EXPECT_EQ(local.mid(57, 11), AesExtra(1, 3, 8));
    }
    const qint64 directory = 30 + 7 + (c.Zip64 ? 20 : 0) + aes + c.Size;
    ASSERT_TRUE(f.seek(directory));
    const QByteArray tail = f.readAll();
    // With no values, the central zip64 extra is still its 4-byte header.
    const int extra = c.Zip64 ? 4 + 8 * c.CentralValues : 0;
    const QByteArray central = tail.left(46 + 7 + extra + aes);
    EXPECT_EQ(Le(central, 6, 2), version);
    // Central offsets 20 and 24 hold the compressed and uncompressed size, 0xFFFFFFFF when the
    // extra carries them.
    EXPECT_EQ(Le(central, 20, 4), c.CentralValues ? 0xFFFFFFFFu : uint64_t(c.Size));
    EXPECT_EQ(Le(central, 24, 4), c.CentralValues ? 0xFFFFFFFFu : uint64_t(c.Size));
    EXPECT_EQ(Le(central, 30, 2), uint64_t(extra + aes));
    EXPECT_EQ(central.right(aes), AesExtra(1, 3, 8).left(aes));
    if (c.Zip64) {
      // 53 is the 46-byte record plus the 7-byte name, where the zip64 extra begins.
      EXPECT_EQ(Le(central, 53, 2), 1u);
      EXPECT_EQ(Le(central, 55, 2), uint64_t(8 * c.CentralValues));
      for (int i = 0; i < c.CentralValues; ++i)
        EXPECT_EQ(Le(central, 57 + 8 * i, 8), uint64_t(c.Size));
    }
    const QByteArray end = tail.right(22);
    EXPECT_EQ(Le(end, 0, 4), 0x06054B50u);
    // One entry on this disk and one in total.
    EXPECT_EQ(Le(end, 8, 4), 0x00010001u);
    EXPECT_EQ(Le(end, 12, 4), uint64_t(central.size()));
    // Once the directory starts beyond 32 bits, the end record's offset becomes 0xFFFFFFFF and the
    // zip64 records give the real one.
    EXPECT_EQ(Le(end, 16, 4), c.Zip64End ? 0xFFFFFFFFu : uint64_t(directory));
    if (c.Zip64End) {
      const QByteArray record = tail.mid(central.size(), 56), locator = tail.mid(central.size() + 56, 20);
      EXPECT_EQ(Le(record, 0, 4), 0x06064B50u);
      // The record size 44 leaves out the 12 bytes of signature and size field; both version
      // fields are 45.
      EXPECT_EQ(Le(record, 4, 8), 44u);
      EXPECT_EQ(Le(record, 12, 4), 0x002D002Du);
      EXPECT_EQ(Le(record, 24, 8), 1u);
      EXPECT_EQ(Le(record, 32, 8), 1u);
      EXPECT_EQ(Le(record, 40, 8), uint64_t(central.size()));
      EXPECT_EQ(Le(record, 48, 8), uint64_t(directory));
      EXPECT_EQ(Le(locator, 0, 4), 0x07064B50u);
      // The locator points at the zip64 end record, which starts right after the central
      // directory.
      EXPECT_EQ(Le(locator, 8, 8), uint64_t(directory + central.size()));
      EXPECT_EQ(Le(locator, 16, 4), 1u);
    }

    {
      TExtFileStream in(dest, fmOpenRead);
      TZipFileInfo info;
      ASSERT_TRUE(ReadZipLocalHeader(in, info));
      EXPECT_EQ(info.USize, c.Size);
      EXPECT_EQ(info.CSize, c.Size);
    }
    if (HaveTool(PythonPath())) {
      // The sizes from the records and a first read of the member (its local header); the
      // data of the hole are not read.
      const ToolResult py = RunPython(QStringLiteral("import sys, zipfile\n"
                                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                                     "m = z.infolist()[0]\n"
                                                     "assert sys.argv[2] == '1' or z.open(m).read(8) == bytes(8)\n"
                                                     "print(m.file_size, m.compress_size, m.header_offset, m.CRC)\n"),
                                      {dest, c.Encrypt ? QStringLiteral("1") : QStringLiteral("0")});
      EXPECT_EQ(py.ExitCode, 0) << py.Err.toStdString();
      EXPECT_EQ(QString::fromLocal8Bit(py.Out).trimmed().toStdString(),
                QStringLiteral("%1 %1 0 %2").arg(c.Size).arg(SparseZipWorker::FakeCrc).toStdString());
    }
    if (HaveTool(QStringLiteral("/usr/bin/7zz"))) {
      const ToolResult l = RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), dest});
      EXPECT_EQ(l.ExitCode, 0) << l.Out.toStdString();
      // 7-Zip must list the full size and raise no warning about the records.
      EXPECT_TRUE(l.Out.contains("\nSize = " + QByteArray::number(c.Size) + "\n")) << l.Out.toStdString();
      EXPECT_FALSE(l.Out.contains("WARNING")) << l.Out.toStdString();
    }
    QFile::remove(dest);
  }
}

// ---- Failures and verification ---------------------------------------------------------------

TEST_F(ZipWriterTest, AFailedDataStepLeavesNoArchive)
{
  const QByteArray data = TextBytes(20000);
  struct Case {
    const char *Name;
    QByteArray Data;
    int64_t Announced;
    bool Compress;
    bool Encrypt;
  };
  // Announced is the size the source claims up front; the data delivered differ from it by 10
  // bytes either way, or a zero-size source delivers four bytes.
  const Case cases[] = {
      {"stored, source shrank", data, data.size() + 10, false, false},
      {"stored, source grew", data, data.size() - 10, false, false},
      {"deflated, source shrank", data, data.size() + 10, true, false},
      {"deflated, source grew", data, data.size() - 10, true, false},
      {"encrypted, source grew", data, data.size() - 10, true, true},
      {"encrypted empty source grew", QByteArray("late"), 0, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("f.zip"));
    WriteFileBytes(dest, "previous archive");
    TEncryption enc("pw", 1, 4096);
    TCopyOptions options{coZipCompress, coOverwrite};
    if (c.Compress)
      options.Include(coCompress);
    TWinCopyThread worker(DeviceSource(QStringLiteral("f"), c.Data, c.Announced), dest, c.Encrypt ? &enc : nullptr,
                          options);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0x4104);
    // The earlier archive survives unchanged, and the listing below shows that no temporary file
    // stays beside it.
    EXPECT_EQ(ReadFile(dest), QByteArray("previous archive"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("f.zip")});
  }
}

TEST_F(ZipWriterTest, HeaderWriteFailureAndCancel)
{
  const QString source = Path(QStringLiteral("s.bin"));
  WriteFileBytes(source, RandomBytes(100000));
  struct stat st;
  // Runs only where /dev/full is a character device, where writes fail for lack of space.
  if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
    TWinCopyThread worker(source, QStringLiteral("/dev/full"), nullptr, TCopyOptions{coZipCompress, coOverwrite});
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0x4005);  // a record that cannot be written: message 5 without class
    EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
  }
  TWinCopyThread worker(source, source + QStringLiteral(".zip"), nullptr,
                        TCopyOptions{coZipCompress, coCompress, coOverwrite}, 4096);
  ProgressLog log;
  // Cancels from inside the progress handler when it is called with index 2.
  log.Hook = [&](int Index) {
    if (Index == 2)
      worker.CancelThread();
  };
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0x4080);
  // A cancelled run leaves no archive behind.
  EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral(".zip")));
}

TEST_F(ZipWriterTest, VerificationChecksWhatWasWrittenBeforeItTakesTheName)
{
  const QByteArray data = TextBytes(30000);
  const QString source = Path(QStringLiteral("v.txt"));  // name of 5 bytes: data at 35 (+ 11 with AES)
  WriteFileBytes(source, data);
  struct Case {
    const char *Name;
    bool Compress, Encrypt;
    qint64 DamageAt;
    int Code;
    QString Message;
  };
  // Damage offsets: 15 lies in the local CRC field at 14..17, 0 in the signature, 100 in the data,
  // and 35 + 11 + 8 = 54 skips header, AES extra and the 8-byte salt to hit the password verifier.
  const Case cases[] = {
      {"deflated, intact", true, false, -1, 0, {}},
      {"stored, intact", false, false, -1, 0, {}},
      {"encrypted, intact", true, true, -1, 0, {}},
      {"deflated, data damaged", true, false, 100, 0x410C, {}},
      {"stored, data damaged", false, false, 100, 0x410C, {}},
      {"stored, CRC field damaged", false, false, 15, 0x410C, {}},
      {"local header signature damaged", true, false, 0, 0x4008, {}},
      {"encrypted, data damaged", true, true, 100, 0x410C, GetCopyErrorText(ceCorruptFile)},
      {"encrypted, verifier damaged", true, true, 35 + 11 + 8, 0x410C, GetCopyErrorText(ceDecryptionFailed)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("v.txt.zip"));
    WriteFileBytes(dest, "previous archive");
    TEncryption enc("pw", 1, 4096);
    TCopyOptions options{coZipCompress, coVerify, coOverwrite};
    if (c.Compress)
      options.Include(coCompress);
    DamagingWorker worker(source, dest, c.Encrypt ? &enc : nullptr, options, 4096);
    worker.DamageAt = c.DamageAt;
    // Damage is applied only for a non-negative offset; -1 marks the intact cases.
    worker.Damage = c.DamageAt >= 0;
    ProgressLog log;
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code) << worker.SysErrorMsg().toStdString();
    if (c.Code == 0) {
      // A successful run must have reported verification progress and left an archive that parses.
      EXPECT_FALSE(log.Counts(acVerify).empty());
      EXPECT_TRUE(ParseZip(ReadFile(dest)).Parsed);
    } else {
      EXPECT_EQ(ReadFile(dest), QByteArray("previous archive"));
      if (!c.Message.isEmpty()) {
        EXPECT_EQ(worker.SysErrorMsg(), c.Message);
      }
    }
    // Either way the folder holds only the source and the archive, so no temporary file is left.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("v.txt"), QStringLiteral("v.txt.zip")}));
  }
}
