/*
 * Tests the single-file formats: recognition of gz, gze, enc and zip names by extension, and a
 * CRC-32 that must equal zlib's. The gzip header reader is run on headers built byte by byte, on
 * cut and hostile headers, and on files written by the gzip tool and by Python. GetGzFileInfo is
 * checked on the names it accepts, and the enc header on its three forms. GzHeader turns a GzParts
 * into header bytes, setting each flag bit from the parts present. ReadHeader runs ReadGzHeader
 * and records every output plus where the stream was left. FailingStream makes reads throw past a
 * chosen byte count, so a read error can be placed anywhere in a header.
 */
#include "engine/formats/encfile.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/streams/crc32.h"

#include "core/codepage.h"
#include "core/filestream.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "engine_testutil.h"
#include "support/testutil.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>

using namespace enginetest;

namespace {

// The parts of a gzip header; Extra is the FEXTRA content without XLEN (null: no FEXTRA).
struct GzParts {
  // In the cases 0x20 marks an encrypted file: only headers with it report a key mode other than
  // -1.
  uint8_t Flags = 0;  // besides FEXTRA and FNAME, which follow from Extra and Name
  uint32_t MTime = 0;
  uint8_t Os = 0;
  QByteArray Extra;
  QByteArray Name;     // null: no FNAME
  QByteArray Comment;  // null: no FCOMMENT
  // HeaderCrc adds FHCRC and two fixed bytes instead of a computed CRC-16; the cases expect the
  // reader to accept them.
  bool HeaderCrc = false;
};

// Subfield id 01 00 with a length of 16, then the compressed and the uncompressed size as 64-bit
// little-endian numbers; 20 bytes in all.
QByteArray SizeSubfield(uint64_t CSize, uint64_t USize)
{
  return QByteArray("\x01\x00", 2) + Le16(16) + Le64(CSize) + Le64(USize);
}

// Subfield "XQ" with a length of 2 holding the 16-bit key mode; 6 bytes in all.
QByteArray KeyModeSubfield(uint16_t Mode)
{
  return QByteArray("XQ") + Le16(2) + Le16(Mode);
}

QByteArray GzHeader(const GzParts &P)
{
  // FHCRC 0x02, FEXTRA 0x04, FNAME 0x08 and FCOMMENT 0x10 are set according to which parts are
  // present, ORed onto P.Flags.
  uint8_t flags = P.Flags;
  if (!P.Extra.isNull())
    flags |= 0x04;
  if (!P.Name.isNull())
    flags |= 0x08;
  if (!P.Comment.isNull())
    flags |= 0x10;
  if (P.HeaderCrc)
    flags |= 0x02;
  // The 10-byte fixed part: magic 1F 8B, method 8 (deflate), the flags, MTIME little-endian, an
  // XFL of 0 and the OS byte.
  QByteArray h = QByteArray("\x1F\x8B\x08", 3) + char(flags) + Le32(P.MTime) + '\0' + char(P.Os);
  if (!P.Extra.isNull())
    h += Le16(uint16_t(P.Extra.size())) + P.Extra;
  if (!P.Name.isNull())
    h += P.Name + '\0';
  if (!P.Comment.isNull())
    h += P.Comment + '\0';
  if (P.HeaderCrc)
    h += QByteArray("\xAA\xBB", 2);
  return h;
}

// The start values are ones no successful read leaves. EncMode -2 tells "not written" apart from
// the -1 of an unencrypted file, and Position stays -1 when the stream cannot report it.
struct GzRead {
  int Result = -1;
  QString Name;
  uint32_t Time = 0;
  int EncMode = -2;
  int64_t CSize = -1, USize = -1;
  int64_t Position = -1;
};

GzRead ReadHeader(TStream &Stream)
{
  GzRead r;
  r.Result = ReadGzHeader(Stream, r.Name, r.Time, r.EncMode, r.CSize, r.USize);
  // Position may raise on a stream whose read failed; catching that keeps the header result and
  // leaves Position at -1.
  try {
    r.Position = Stream.Position();
  } catch (...) {
  }
  return r;
}

GzRead ReadHeader(const QByteArray &File)
{
  TMemoryStream s(File);
  return ReadHeader(s);
}

// A memory stream whose reads raise after Good bytes.
class FailingStream : public TMemoryStream {
 public:
  FailingStream(const QByteArray &Data, int64_t Good) : TMemoryStream(Data), FGood(Good) {}
  // A read throws when it would end past FGood, while one ending exactly at FGood still succeeds,
  // so FGood is the number of bytes that can be read.
  int64_t Read(void *Buffer, int64_t Count) override
  {
    if (Position() + Count > FGood)
      throw EStreamError(QStringLiteral("read error"), 23);
    return TMemoryStream::Read(Buffer, Count);
  }

 private:
  int64_t FGood;
};

}  // namespace

TEST(SingleFile, KindsByExtension)
{
  // The extension after the last dot of the last path component decides, without regard to case. A
  // lone ".gz" counts; a trailing dot, no dot at all, an extension on a folder and "gzip" do not.
  struct Case {
    const char *name;
    bool gz, gze, enc, zip;
  } cases[] = {
      {"a.gz", true, false, false, false},
      {"/backup/A.GZ", true, false, false, false},
      {"a.tar.Gze", false, true, false, false},
      {"report.ENC", false, false, true, false},
      {"x.Zip", false, false, false, true},
      {".gz", true, false, false, false},        // the extension of a hidden file
      {"gz", false, false, false, false},        // no extension
      {"a.gz.", false, false, false, false},
      {"dir.zip/file", false, false, false, false},
      {"a.gzip", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(IsGzFile(name), c.gz);
    EXPECT_EQ(IsGzeFile(name), c.gze);
    EXPECT_EQ(IsEncFile(name), c.enc);
    EXPECT_EQ(IsZipFile(name), c.zip);
  }
}

TEST(SingleFile, Crc32ContinuesAcrossPieces)
{
  const QByteArray check("123456789");
  // 0xCBF43926 is the standard CRC-32 check value of "123456789". Pieces of 4, 4 and 1 bytes, each
  // continued from the previous result, give the same value. A zero length returns the start value
  // untouched, even with a null pointer.
  EXPECT_EQ(Crc(check), 0xCBF43926u);
  uint32_t crc = 0;
  for (qsizetype i = 0; i < check.size(); i += 4)
    crc = UpdateCrc32(crc, check.constData() + i, std::min<qsizetype>(4, check.size() - i));
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0x1234, nullptr, 0), 0x1234u);
}

// The CRC is zlib's for every length and alignment (the fast paths take 16, 64 and more bytes
// at a time), continued from any value.
TEST(SingleFile, Crc32IsZlibsAtEveryLengthAndAlignment)
{
  // 5000 bytes, so that the largest offset (15) plus the longest length (4984) stays inside the
  // data.
  const QByteArray data = enginetest::RandomBytes(5000, 99);
  const auto *bytes = reinterpret_cast<const Bytef *>(data.constData());
  // Offsets 0 to 15 shift the data's alignment. The lengths lie on and around 16, 64 and larger
  // block sizes, and each one is continued both from 0 and from a nonzero value.
  for (int offset = 0; offset < 16; ++offset)
    for (int length : {1, 7, 15, 16, 17, 31, 63, 64, 65, 127, 128, 255, 256, 1000, 4096, 4984})
      for (uint32_t start : {0u, 0xCBF43926u}) {
        SCOPED_TRACE(testing::Message() << offset << " " << length << " " << start);
        EXPECT_EQ(UpdateCrc32(start, bytes + offset, length),
                  uint32_t(crc32(start, bytes + offset, uInt(length))));
      }
}

TEST(GzHeader, WriterLayoutsAndOptionalFields)
{
  // The trailer holds a CRC of DEADBEEF and an ISIZE of 77. Cases marked -1 expect CSize to be the
  // body's 10 bytes, found from the file size less the header and the 8-byte trailer, with USize
  // 77.
  const QByteArray body("BODY-BYTES"), trailer = Le32(0xDEADBEEF) + Le32(77);
  // Only the OS 0 case expects its name decoded as ANSI, with byte 80 becoming €. OS 11 and 255,
  // and the gzip tool's OS 3 below, expect UTF-8. Encryption without a key-mode subfield gives key
  // mode 0. A size subfield of zeros falls back to the sizes from the file. The two bytes left in
  // XLEN, too few for a subfield, are skipped.
  struct Case {
    const char *what;
    GzParts parts;
    QString name;
    int encMode;
    int64_t cSize, uSize;  // -1: from the file (body + trailer), 77 from ISIZE
  } cases[] = {
      {"plain, ANSI name",
       {0, 1500000000, 0, SizeSubfield(10, 5000), "Gr\xFC\xDF" "e \x80.txt", QByteArray(), false},
       QStringLiteral(u"Grüße €.txt"), -1, 10, 5000},
      {"encrypted, UTF-8 name, key mode 3",
       {0x20, 7, 11, SizeSubfield(10, 1) + KeyModeSubfield(3), "\xCE\xB1\xE2\x82\xAC", QByteArray(), false},
       QStringLiteral(u"α€"), 3, 10, 1},
      {"encrypted without key-mode subfield",
       {0x20, 7, 0, SizeSubfield(10, 1), "n", QByteArray(), false}, QStringLiteral("n"), 0, 10, 1},
      {"no extra field, no name: sizes from the file", {0, 9, 3, QByteArray(), QByteArray(), QByteArray(), false},
       QString(), -1, -1, 77},
      {"size subfield of zeros counts as absent",
       {0, 9, 3, SizeSubfield(0, 0), "z", QByteArray(), false}, QStringLiteral("z"), -1, -1, 77},
      {"comment, header CRC, foreign subfield, two bytes left in XLEN",
       {0, 9, 3, QByteArray("AP") + Le16(3) + "abc" + SizeSubfield(10, 12) + QByteArray("\0\0", 2), "n",
        "a comment", true},
       QStringLiteral("n"), -1, 10, 12},
      {"OS 255 of other writers means UTF-8", {0, 9, 255, QByteArray(), "\xC3\xA4", QByteArray(), false},
       QStringLiteral(u"ä"), -1, -1, 77},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray header = GzHeader(c.parts);
    const GzRead r = ReadHeader(header + body + trailer);
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Name, c.name);
    EXPECT_EQ(r.Time, c.parts.MTime);
    EXPECT_EQ(r.EncMode, c.encMode);
    EXPECT_EQ(r.CSize, c.cSize < 0 ? body.size() : c.cSize);
    EXPECT_EQ(r.USize, c.uSize);
    // ISIZE comes from the end of the file, yet the stream must be left at the first byte of the
    // body.
    EXPECT_EQ(r.Position, header.size());  // at the first byte of the body
  }
}

TEST(GzHeader, ForeignCutAndHostileHeaders)
{
  // Only the magic and the method, without flags. The headers below add a flags byte and six zero
  // bytes (MTIME, XFL, OS) to complete the 10 fixed bytes.
  const QByteArray fixed = QByteArray("\x1F\x8B\x08", 3);
  struct Case {
    const char *what;
    QByteArray file;
    int result;
  } cases[] = {
      {"not gzip", "PK\x03\x04 and more bytes", ceIllegalHeader},
      {"empty", QByteArray(), ceIllegalHeader},
      {"one byte", "\x1F", ceIllegalHeader},
      // Three bytes: the rest of the header reads as zeros, ISIZE lies before the start.
      {"cut in the fixed part", fixed, ceReadFile},
      {"subfield longer than XLEN",
       fixed + char(0x04) + QByteArray(6, '\0') + Le16(4) + QByteArray("\x01\x00", 2) + Le16(16) +
           QByteArray(40, 'x'),
       0},
      {"subfield length beyond the end", fixed + char(0x04) + QByteArray(6, '\0') + Le16(40) + "AB" + Le16(60000),
       0},
      {"name without end", fixed + char(0x08) + QByteArray(6, '\0') + QByteArray(1000, 'n'), 0},
      {"name of 64 KiB and more", fixed + char(0x08) + QByteArray(6, '\0') + QByteArray(65537, 'n') + '\0' +
                                      QByteArray(8, '\0'),
       ceIllegalHeader},
      {"comment without end", fixed + char(0x10) + QByteArray(6, '\0') + QByteArray(100000, 'c'), 0},
  };
  // The reader is lenient with lengths. A subfield longer than XLEN, a subfield length past the
  // end, and a name or comment without a terminating null all still give 0. Only a name of 65537
  // bytes is refused as illegal, while one of exactly 65536 is read.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadHeader(c.file).Result, c.result);
  }
  // A name of exactly 64 KiB is still read.
  const QByteArray longName(65536, 'n');
  const GzRead r = ReadHeader(fixed + char(0x08) + QByteArray(6, '\0') + longName + '\0' + QByteArray(8, '\0'));
  EXPECT_EQ(r.Result, 0);
  EXPECT_EQ(r.Name.size(), 65536);

  // A failing read is 4, wherever it happens.
  const QByteArray good = GzHeader({0x20, 1, 0, SizeSubfield(1, 1) + KeyModeSubfield(1), "name", "c", true}) +
                          QByteArray(20, 'b');
  // The failures fall at the start, inside XLEN, inside the extra field, inside the name, and at
  // 62 inside the body, where only a read past the header can fail.
  for (int64_t at : {int64_t(0), int64_t(11), int64_t(30), int64_t(40), int64_t(good.size() - 5)}) {
    SCOPED_TRACE(at);
    FailingStream s(good, at);
    EXPECT_EQ(ReadHeader(s).Result, ceReadFile);
  }
}

TEST(GzHeader, FileInfoChecksTheStoredName)
{
  QTemporaryDir dir;
  const QByteArray rest = QByteArray("body") + Le32(0) + Le32(4);
  // Names that climb with "..", start at the root or a drive, use backslashes or hold an empty
  // component are refused. A missing name is accepted.
  struct Case {
    QByteArray name;
    bool ok;
  } cases[] = {
      {"report.txt", true},
      {"sub/report.txt", true},
      {QByteArray(), true},
      {"../report.txt", false},
      {"/etc/cron.d/x", false},
      {"a/../../x", false},
      {"..\\..\\x", false},
      {"C:\\Windows\\x", false},
      {"a//b", false},
  };
  // Taken before the loop so that the time given for a refused header, which is the present, can
  // be bounded from below.
  const uint32_t before = uint32_t(QDateTime::currentSecsSinceEpoch());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QString path = dir.filePath(QStringLiteral("f.gz"));
    WriteFileBytes(path, GzHeader({0, 1234, 0, SizeSubfield(4, 4), c.name, QByteArray(), false}) + rest);
    TGzFileInfo info;
    info.Filename = QStringLiteral("untouched");
    // Count is 1 either way. A refused name leaves Filename as it was, sets Attr to 0xFFFF, and
    // sets UnixTime to the present rather than the stored 1234.
    EXPECT_EQ(GetGzFileInfo(path, info), c.ok);
    EXPECT_EQ(info.Count, 1);
    if (c.ok) {
      EXPECT_EQ(info.Filename, QString::fromLatin1(c.name));
      EXPECT_EQ(info.UnixTime, 1234u);
      EXPECT_EQ(info.Attr, 0x20);  // the file's own attributes: archive
    } else {
      EXPECT_EQ(info.Filename, QStringLiteral("untouched"));
      EXPECT_GE(info.UnixTime, before);
      EXPECT_EQ(info.Attr, 0xFFFF);
    }
  }

  // Not gzip: false, the time is the present.
  const QString text = dir.filePath(QStringLiteral("text.gz"));
  WriteFileBytes(text, "plain text");
  TGzFileInfo info;
  // A file that is not gzip also gives false, with the present as its time, bounded on both sides.
  EXPECT_FALSE(GetGzFileInfo(text, info));
  EXPECT_GE(info.UnixTime, before);
  EXPECT_LE(info.UnixTime, uint32_t(QDateTime::currentSecsSinceEpoch()));
  // A file that cannot be opened raises.
  EXPECT_THROW(GetGzFileInfo(dir.filePath(QStringLiteral("missing.gz")), info), EExtFileStreamError);
}

TEST(GzHeader, FilesOfGzipAndPython)
{
  if (!HaveTool("gzip"))
    QY_MISSING_PEER("gzip is not installed");
  QTemporaryDir dir;
  QByteArray data;
  for (int i = 0; i < 5000; ++i)
    data += QByteArray::number(i) + " line of text\n";

  // gzip stores the name as it is on the disk (UTF-8) with OS 3, and the time.
  const QString name = QStringLiteral(u"Grüße €.txt");
  const QString path = dir.filePath(name);
  WriteFileBytes(path, data);
  SetMTime(path, 1500000000);
  // -k keeps the input file, and -N stores its name and time in the header.
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-k"), QStringLiteral("-N"), path}));
  TGzFileInfo info;
  ASSERT_TRUE(GetGzFileInfo(path + QStringLiteral(".gz"), info));
  EXPECT_EQ(info.Filename, name);
  EXPECT_EQ(info.UnixTime, 1500000000u);
  EXPECT_EQ(info.USize, data.size());  // from ISIZE
  // CSize is the file size less the 10 fixed bytes, the UTF-8 name with its null and the 8-byte
  // trailer. Here the name takes 15 bytes, since "ü" and "ß" take 2 each and "€" takes 3.
  EXPECT_EQ(info.CSize, QFileInfo(path + QStringLiteral(".gz")).size() - 10 - name.toUtf8().size() - 1 - 8);
  EXPECT_FALSE(info.Encrypted);
  // EncMode -1 marks a file without encryption.
  EXPECT_EQ(info.EncMode, -1);

  // Python's gzip module with its own time and an ASCII name.
  const QString py = dir.filePath(QStringLiteral("py.gz"));
  // The script writes argv[1] from the contents of argv[2], with its own stored name and time,
  // neither taken from the input file.
  ASSERT_TRUE(Python("import gzip,sys\n"
                     "with open(sys.argv[1],'wb') as f:\n"
                     "  with gzip.GzipFile(filename='data.txt',mode='wb',fileobj=f,mtime=1234567) as g:\n"
                     "    g.write(open(sys.argv[2],'rb').read())\n",
                     {py, path}));
  ASSERT_TRUE(GetGzFileInfo(py, info));
  EXPECT_EQ(info.Filename, QStringLiteral("data.txt"));
  EXPECT_EQ(info.UnixTime, 1234567u);
  EXPECT_EQ(info.USize, data.size());
}

TEST(EncHeader, TheThreeForms)
{
  // Each tag is "XQE" plus a fourth byte. 0x5B and 0x4B are read as full ten-byte headers with a
  // 32-bit time and 16-bit attributes. 0x52 and 0x42 are read as four-byte tags only.
  const QByteArray time = Le32(1600000000), attr = Le16(0x21), cipher(40, 'c');
  struct Case {
    const char *what;
    QByteArray file;
    uint8_t keyMode;
    QByteArray id;
    uint32_t time;
    uint16_t attr;
    int64_t position;
  } cases[] = {
      {"full header, key mode 3", "XQE\x5B" + time + attr + cipher, 3, "XQE\x5B", 1600000000, 0x21, 10},
      {"full header, key mode 1", "XQE\x4B" + time + attr + cipher, 1, "XQE\x4B", 1600000000, 0x21, 10},
      {"4-byte header, key mode 2", "XQE\x52" + cipher, 2, "XQE\x52", 0, 0xFFFF, 4},
      {"4-byte header, key mode 0", "XQE\x42" + cipher, 0, "XQE\x42", 0, 0xFFFF, 4},
      {"bit 2 set: no tag", "XQE\x46" + time + attr + cipher, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"bit 7 set: no tag", "XQE\xCB" + time + attr + cipher, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"bit 6 clear: no tag", "XQE\x0B" + time + attr + cipher, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"other kind letter", "XQZ\x4B" + time + attr + cipher, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"no tag at all", cipher, 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"shorter than a tag", "XQ", 0, QByteArray(4, '\0'), 0, 0xFFFF, 0},
      {"full header cut in the time", "XQE\x4B\x01\x02", 1, "XQE\x4B", 0x0201, 0xFFFF, 6},
  };
  // An unrecognized start still returns true. It rewinds to position 0, zeros Id, and sets key
  // mode 0, time 0 and attributes 0xFFFF, so the data are read from the first byte. A header cut
  // inside the time keeps what was read (0x0201 from the two bytes present) and stops at 6.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.file);
    // Every case overwrites these start values, so a field left unset would show.
    uint8_t keyMode = 99;
    TEncFileHeader header;
    header.UnixTime = 5;
    header.Attr = 7;
    ASSERT_TRUE(ReadEncHeader(s, keyMode, header));
    EXPECT_EQ(keyMode, c.keyMode);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(header.Id), 4), c.id);
    EXPECT_EQ(header.UnixTime, c.time);
    EXPECT_EQ(header.Attr, c.attr);
    EXPECT_EQ(s.Position(), c.position);
  }
  // A read that fails after two bytes makes ReadEncHeader return false.
  FailingStream failing("XQE\x5B" + time + attr, 2);
  uint8_t keyMode;
  TEncFileHeader header;
  EXPECT_FALSE(ReadEncHeader(failing, keyMode, header));
}
