/*
 * Tests the zip directory reader and its helper functions on archives made by outside tools (zip,
 * 7zz, Python's zipfile) and on archives assembled byte by byte here. BuildZip lays out local
 * headers, directory records, optional zip64 end record and locator, then the end record, and
 * keeps each offset in TBuilt so a test can overwrite one field with Put16, Put32 or Put64, or
 * through SetField. MemberContent reads a member again from the raw bytes through its local
 * header, decrypting AES and inflating, and compares the result with the reader's directory entry.
 * The ZipReadTest fixture writes every file into its own QTemporaryDir. ReadError turns an
 * EZipError from opening or from ReadDirectory into its code and reports -1 for any other
 * exception.
 */
#include "engine/workers/zipread.h"

#include "core/crypt.h"
#include "core/filestream.h"
#include "core/safename.h"
#include "core/stream.h"
#include "engine/streams/compress.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/workers/zipextract.h"
#include "engine_testutil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <vector>

using enginetest::Add16;
using enginetest::Add32;
using enginetest::Crc;
using enginetest::HaveTool;
using enginetest::PythonIn;
using enginetest::RunToolIn;

namespace {

// ---- Bytes ------------------------------------------------------------------------------------

void Add64(QByteArray &B, uint64_t V)
{
  // Little-endian, as zip fields are stored: the low 32 bits first. For example, 0x140000000 gives
  // the bytes 00 00 00 40 01 00 00 00.
  Add32(B, uint32_t(V));
  Add32(B, uint32_t(V >> 32));
}

// Overwrites two bytes that already exist at Pos instead of appending, so it can patch a field
// after BuildZip has laid it out. The low byte comes first.
void Put16(QByteArray &B, qsizetype Pos, uint32_t V)
{
  B[Pos] = char(V & 0xFF);
  B[Pos + 1] = char((V >> 8) & 0xFF);
}

// Two Put16 calls, the low half at Pos and the high half at Pos + 2, which keeps the little-endian
// order.
void Put32(QByteArray &B, qsizetype Pos, uint32_t V)
{
  Put16(B, Pos, V & 0xFFFF);
  Put16(B, Pos + 2, V >> 16);
}

// The low 32 bits go at Pos and the high 32 bits at Pos + 4.
void Put64(QByteArray &B, qsizetype Pos, uint64_t V)
{
  Put32(B, Pos, uint32_t(V));
  Put32(B, Pos + 4, uint32_t(V >> 32));
}

uint32_t Get16(const QByteArray &B, qsizetype Pos)
{
  // Each byte is cast to uint8_t before it is shifted, so a char at or above 0x80 cannot
  // sign-extend into the high bits. The bytes FF 01 give 0x01FF.
  return uint8_t(B[Pos]) | (uint8_t(B[Pos + 1]) << 8);
}

uint32_t Get32(const QByteArray &B, qsizetype Pos)
{
  // The second 16-bit half is shifted into the upper bits, so the bytes 16 00 00 00 read as 0x16.
  return Get16(B, Pos) | (Get16(B, Pos + 2) << 16);
}

QByteArray Extra(uint16_t Id, const QByteArray &Data)
{
  // One extra-field block: a 16-bit id, a 16-bit data length, then the data. Id 0x0001 with 8
  // bytes of data gives 12 bytes in all.
  QByteArray b;
  Add16(b, Id);
  Add16(b, uint32_t(Data.size()));
  return b + Data;
}

// The WinZip AES field: version, "AE", key mode, actual method.
QByteArray AesExtra(int Mode, uint16_t Method, uint16_t Version = 2)
{
  // The data is 7 bytes: 2 for the version, 2 for "AE", 1 for the key mode (written as a single
  // byte) and 2 for the method. The block is therefore 11 bytes long.
  QByteArray d;
  Add16(d, Version);
  d.append("AE");
  d.append(char(Mode));
  Add16(d, Method);
  return Extra(0x9901, d);
}

// ---- Archives built byte by byte ----------------------------------------------------------------

struct TMember {
  // Raw name bytes, written unchanged into both the local header and the directory record. Any
  // decoding is left to the reader under test.
  QByteArray Name;
  QByteArray Data;              // the stored bytes
  // General-purpose flag. The same value goes into both headers, so bits such as 0x0001 or 0x0800
  // reach the reader through either header.
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint16_t MadeBy = 0x0014;     // MS-DOS host, version 2.0
  // External attributes of the directory record. The tests set 0x10 here to mark a folder whose
  // name has no trailing slash.
  uint32_t ExternalAttr = 0x20;
  // A packed DOS date and time, copied unchanged into both headers.
  uint32_t TimeStamp = 0x5A8C6000;  // 2025-04-12 12:00:00
  // The local and directory extra fields are kept apart because tests give them different
  // contents, for example an encrypted-name block that only the directory carries.
  QByteArray LocalExtra;
  QByteArray CentralExtra;
  QByteArray Comment;
  // Overrides the uncompressed-size field in both headers. This lets a deflated member declare its
  // real length, or lets 0xFFFFFFFF send the reader to a zip64 field.
  int64_t USize = -1;           // -1: the size of Data
};

struct TBuilt {
  QByteArray Bytes;
  // One offset per member, in member order. The directory records point at these offsets, and
  // tests compare them with the offsets the reader reports.
  std::vector<int64_t> LocalPos;  // local headers
  std::vector<int64_t> EntryPos;  // directory records
  int64_t DirOffset = 0;
  int64_t DirSize = 0;
  // Zip64RecordPos and LocatorPos stay at -1 unless BuildZip was asked for zip64 records.
  int64_t Zip64RecordPos = -1;
  int64_t LocatorPos = -1;
  int64_t EndPos = 0;             // end of central directory record
};

// Writes every local header followed by its data, then the directory records, then the zip64 end
// record and locator if asked for, then the end record and the archive comment. The CRC is
// computed over Data exactly as given, and every size and offset is cut to 32 bits. The disk
// numbers are always 0. The offsets of each part go into TBuilt so tests can patch single fields.
TBuilt BuildZip(const std::vector<TMember> &Members, const QByteArray &ArchiveComment = {},
                bool Zip64Records = false)
{
  TBuilt z;
  QByteArray &b = z.Bytes;
  for (const TMember &m : Members) {
    z.LocalPos.push_back(b.size());
    // Local header signature, then version needed 20. The fields that follow use the same order as
    // in the directory record, minus the fields that only the directory has.
    Add32(b, 0x04034b50);
    Add16(b, 20);
    Add16(b, m.Flag);
    Add16(b, m.Method);
    Add32(b, m.TimeStamp);
    Add32(b, Crc(m.Data));
    Add32(b, uint32_t(m.Data.size()));
    // A USize of -1 means the data is stored, so the uncompressed size equals the data length.
    Add32(b, uint32_t(m.USize < 0 ? m.Data.size() : m.USize));
    Add16(b, uint32_t(m.Name.size()));
    Add16(b, uint32_t(m.LocalExtra.size()));
    b += m.Name + m.LocalExtra + m.Data;
  }
  // The directory begins right after the last member's data. DirOffset is what the end record, or
  // the zip64 record, points to.
  z.DirOffset = b.size();
  for (size_t i = 0; i < Members.size(); ++i) {
    const TMember &m = Members[i];
    z.EntryPos.push_back(b.size());
    Add32(b, 0x02014b50);
    // The high byte of MadeBy is the host system. The name tests use it to choose between code
    // page 437 and UTF-8 decoding.
    Add16(b, m.MadeBy);
    Add16(b, 20);
    Add16(b, m.Flag);
    Add16(b, m.Method);
    Add32(b, m.TimeStamp);
    Add32(b, Crc(m.Data));
    Add32(b, uint32_t(m.Data.size()));
    Add32(b, uint32_t(m.USize < 0 ? m.Data.size() : m.USize));
    Add16(b, uint32_t(m.Name.size()));
    Add16(b, uint32_t(m.CentralExtra.size()));
    Add16(b, uint32_t(m.Comment.size()));
    Add16(b, 0);  // disk
    Add16(b, 0);  // internal attributes
    Add32(b, m.ExternalAttr);
    // Offset of this member's local header, taken from LocalPos in the same order, so record i
    // always points at member i.
    Add32(b, uint32_t(z.LocalPos[i]));
    b += m.Name + m.CentralExtra + m.Comment;
  }
  z.DirSize = b.size() - z.DirOffset;
  // The size field 44 counts the bytes after it: 2 for made-by, 2 for version needed, 4 and 4 for
  // the disk numbers, and four 8-byte fields (two entry counts, directory size, directory offset).
  // The locator follows, with the disk number 0, the record's offset and a disk total of 1.
  if (Zip64Records) {
    z.Zip64RecordPos = b.size();
    Add32(b, 0x06064b50);
    Add64(b, 44);
    Add16(b, 45);
    Add16(b, 45);
    Add32(b, 0);
    Add32(b, 0);
    Add64(b, Members.size());
    Add64(b, Members.size());
    Add64(b, uint64_t(z.DirSize));
    Add64(b, uint64_t(z.DirOffset));
    z.LocatorPos = b.size();
    Add32(b, 0x07064b50);
    Add32(b, 0);
    Add64(b, uint64_t(z.Zip64RecordPos));
    Add32(b, 1);
  }
  z.EndPos = b.size();
  Add32(b, 0x06054b50);
  Add16(b, 0);
  Add16(b, 0);
  // With zip64 records, the end record holds only the 0xFFFF and 0xFFFFFFFF markers, so a reader
  // must follow the locator to find the real counts, size and offset.
  Add16(b, Zip64Records ? 0xFFFF : uint32_t(Members.size()));
  Add16(b, Zip64Records ? 0xFFFF : uint32_t(Members.size()));
  Add32(b, Zip64Records ? 0xFFFFFFFF : uint32_t(z.DirSize));
  Add32(b, Zip64Records ? 0xFFFFFFFF : uint32_t(z.DirOffset));
  // The comment length comes last, and the comment itself forms the tail of the file.
  Add16(b, uint32_t(ArchiveComment.size()));
  b += ArchiveComment;
  return z;
}

TMember Stored(const QByteArray &Name, const QByteArray &Data)
{
  // A stored member (method 0) with the default flag, host, attributes and time stamp.
  TMember m;
  m.Name = Name;
  m.Data = Data;
  return m;
}

// An encrypted-name field 0x9909: the AES stream of the 16-bit length and the name.
QByteArray EncryptedNameExtra(const QByteArray &Password, int Mode, const QByteArray &Name)
{
  // The plaintext is the 16-bit name length followed by the name bytes. Only the encrypted stream
  // goes into the 0x9909 block.
  QByteArray plain;
  Add16(plain, uint32_t(Name.size()));
  plain += Name;
  TEncryption encryption(Password, Mode, 4096);
  TMemoryStream source(plain), dest;
  EXPECT_TRUE(encryption.EncryptStream(source, dest, false));
  return Extra(0x9909, dest.Data());
}

// ---- Member data, read the way an extraction reads it -------------------------------------------

QByteArray Inflate(const QByteArray &Deflated)
{
  // -15 is zlib's window-bits value for raw deflate data without a header, which is how zip
  // members store it.
  TMemoryStream source(Deflated);
  TZDecompressionStream inflater(source, Deflated.size(), -15);
  QByteArray out;
  char buffer[65536];
  int64_t n;
  // Reads until Read returns 0 or less, so the output keeps growing in chunks of up to 64 KiB.
  while ((n = inflater.Read(buffer, sizeof buffer)) > 0)
    out.append(buffer, n);
  return out;
}

// The content of a member: its local header at Offset of Archive (the disks of a segmented
// archive one after the other, Offset counted from the start of the member's disk), the data
// decrypted with Password for AES members and inflated. Checks the local header against the
// directory entry.
QByteArray MemberContent(const QByteArray &Archive, int64_t DiskStart, const TPkHeader &Entry,
                         const QString &ListedName, const QByteArray &Password = {})
{
  // Entry.Offset counts from the start of the member's own disk. DiskStart moves it into the
  // concatenated bytes of all disks.
  TMemoryStream stream(Archive);
  stream.SetPosition(DiskStart + Entry.Offset);
  TZipFileInfo info;
  // A successful ReadZipLocalHeader leaves the stream at the first data byte, which is why the
  // CSize bytes are read right after it.
  EXPECT_TRUE(ReadZipLocalHeader(stream, info)) << ListedName.toStdString();
  EXPECT_EQ(info.Filename, ListedName);
  EXPECT_EQ(info.Method, Entry.CompMethod);
  QByteArray data(Entry.CSize, Qt::Uninitialized);
  EXPECT_EQ(stream.ReadFully(data.data(), Entry.CSize), Entry.CSize);
  uint16_t method = Entry.CompMethod;
  // Method 99 means AES. After decryption, the actual method taken from the AES field (EncMeth)
  // decides whether the data is inflated.
  if (method == 99) {
    EXPECT_EQ(info.KeyMode, Entry.EncMode);
    // The key mode comes from the directory entry, after the check that the local header reports
    // the same mode.
    TEncryption decryption(Password, Entry.EncMode, 0x80000);
    TMemoryStream source(data), plain;
    EXPECT_TRUE(decryption.DecryptStream(source, &plain, data.size(), false));
    data = plain.Data();
    method = Entry.EncMeth;
  }
  // Method 8 is deflate. Any other method is compared as stored bytes.
  const QByteArray content = method == 8 ? Inflate(data) : data;
  EXPECT_EQ(content.size(), Entry.USize);
  if (!(Entry.CompMethod == 99 && Entry.EncVers == 2)) {  // AE-2 stores no CRC
    EXPECT_EQ(Crc(content), Entry.CRC) << ListedName.toStdString();
  }
  return content;
}

// ---- Test data --------------------------------------------------------------------------------

QByteArray RandomBytes(int Count, unsigned Seed)
{
  // A fixed seed makes every run produce the same bytes, so a failure can be repeated. The random
  // bytes hardly compress, so they keep their size in an archive.
  std::mt19937 random(Seed);
  QByteArray data(Count, Qt::Uninitialized);
  for (int i = 0; i < Count; ++i)
    data[i] = char(random() & 0xFF);
  return data;
}

QByteArray TextBytes(int Lines)
{
  QByteArray data;
  for (int i = 0; i < Lines; ++i)
    data += "line " + QByteArray::number(i) + " of a text that compresses well\n";
  return data;
}

// ---- Fixture ----------------------------------------------------------------------------------

class ZipReadTest : public ::testing::Test {
 protected:
  QString Path(const QString &Name) const { return Dir.filePath(Name); }

  // Creates any missing parent folders and truncates an existing file, so tests can write the same
  // name in each round. Returns the full path.
  QString Write(const QString &Name, const QByteArray &Bytes) const
  {
    const QString path = Path(Name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(f.write(Bytes), Bytes.size());
    return path;
  }

  // Static, so the static helpers and code outside the fixture can use it. A failed open is
  // reported and gives an empty array.
  static QByteArray Read(const QString &Path)
  {
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
    return f.readAll();
  }

  // ReadDirectory's ZipError (0 when it succeeds); Names gets the list either way.
  static int ReadError(const QString &File, QStringList *Names = nullptr,
                       const QByteArray &Password = {}, QString *SysMsg = nullptr)
  {
    // The outer try catches a failure to open the archive in the constructor. The inner try
    // catches ReadDirectory errors, so Names can still be filled from whatever the reader kept.
    try {
      TZipRead zip(File, TArchivePassword(Password));
      int code = 0;
      try {
        zip.ReadDirectory();
      } catch (const EZipError &E) {
        code = E.ZipError();
        if (SysMsg)
          *SysMsg = E.SysErrorMsg();
        // Every directory error is expected to carry the same "Error reading" message with the
        // file path. Only the code and the system message vary.
        EXPECT_EQ(E.Message(), QStringLiteral("Error reading from \"%1\"").arg(File));
      }
      if (Names)
        *Names = NamesOf(zip);
      return code;
    } catch (const EZipError &E) {
      return E.ZipError();
    } catch (const std::exception &E) {
      ADD_FAILURE() << "unexpected exception: " << E.what();
      return -1;
    }
  }

  static QStringList NamesOf(const TZipRead &Zip)
  {
    // Listed names, decoded and in directory order, which is the order the assertions compare
    // against.
    QStringList names;
    for (int i = 0; i < Zip.Directory().Count(); ++i)
      names << Zip.Directory().Strings(i);
    return names;
  }

  // Each test gets a fresh temporary folder, removed when the fixture is destroyed.
  QTemporaryDir Dir;
};

// ---- Archives of outside tools ------------------------------------------------------------------

TEST_F(ZipReadTest, InfoZipArchiveListsFoldersNamesAndDataPlaces)
{
  REQUIRE_TOOL("zip");
  // The set covers a nested file, a non-ASCII name, an empty file and incompressible data. The
  // nested file also makes zip store a "docs/" folder entry.
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("docs/readme.txt"), TextBytes(2000)},
      {QString::fromUtf8("Grüße.txt"), QByteArray("hello")},
      {QStringLiteral("empty.txt"), QByteArray()},
      {QStringLiteral("random.bin"), RandomBytes(20000, 1)},
  };
  for (auto it = files.begin(); it != files.end(); ++it)
    Write(QStringLiteral("src/") + it.key(), it.value());
  // zip runs inside src with ".", so the stored names are relative to src, matching the keys of
  // files.
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), Path("plain.zip"),
                              QStringLiteral(".")},
      Path("src"));

  TZipRead zip(Path("plain.zip"));
  // Before the directory is read, the segment count is 1. After a single-file archive is read, it
  // is 0, meaning no earlier segments.
  EXPECT_EQ(zip.NumberOfSegments(), 1);  // before the directory is read
  zip.ReadDirectory();
  EXPECT_EQ(zip.NumberOfSegments(), 0);
  const QByteArray archive = Read(Path("plain.zip"));
  QStringList names = NamesOf(zip);
  // Compared as sets because the order of the tool's recursive walk is not relied on.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
            QSet<QString>({QStringLiteral("docs/"), QStringLiteral("docs/readme.txt"),
                           QString::fromUtf8("Grüße.txt"), QStringLiteral("empty.txt"),
                           QStringLiteral("random.bin")}));
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    const QString name = zip.Directory().Strings(i);
    const TPkHeader entry = zip.Directory().Header(i);
    EXPECT_EQ(entry.IsDir, name == QLatin1String("docs/")) << name.toStdString();
    EXPECT_FALSE(zip.IsEncrypted(i));
    if (!entry.IsDir) {
      EXPECT_EQ(MemberContent(archive, 0, entry, name), files.value(name)) << name.toStdString();
    }
  }
  EXPECT_GT(zip.DirectoryOffset(), 0);
  // Indexes outside the directory yield an empty name instead of an exception.
  EXPECT_TRUE(zip.Filename(-1).isEmpty());
  EXPECT_TRUE(zip.Filename(zip.Directory().Count()).isEmpty());
  // IndexOf matches names without regard to case, so the upper-case name finds the member listed
  // as docs/readme.txt.
  EXPECT_EQ(zip.Directory().IndexOf(QStringLiteral("DOCS/README.TXT")),
            names.indexOf(QStringLiteral("docs/readme.txt")));
}

TEST_F(ZipReadTest, InfoZipSplitArchiveIsReadAcrossSegments)
{
  REQUIRE_TOOL("zip");
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("a.bin"), RandomBytes(60000, 2)},
      {QStringLiteral("b.bin"), RandomBytes(50000, 3)},
      {QStringLiteral("c.txt"), TextBytes(30000)},
  };
  for (auto it = files.begin(); it != files.end(); ++it)
    Write(QStringLiteral("src/") + it.key(), it.value());
  // With 64 KiB segments, about 110,000 random bytes plus the compressed text fill exactly two
  // .zNN segments before sp.zip, as the checks that follow require.
  RunToolIn(QStringLiteral("zip"),
      {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("64k"), Path("sp.zip"),
       QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.txt")},
      Path("src"));
  ASSERT_TRUE(QFile::exists(Path("sp.z01")));
  ASSERT_TRUE(QFile::exists(Path("sp.z02")));
  ASSERT_FALSE(QFile::exists(Path("sp.z03")));

  EXPECT_EQ(GetZipDiskCount(Path("sp.zip")), 2);
  // keyMode starts at 7 so the test can see that the call overwrites it: 0 here, and -1 once the
  // first segment is gone.
  int keyMode = 7;
  EXPECT_FALSE(GetZipEncryptionInfo(Path("sp.zip"), keyMode));  // first segment, after its mark
  EXPECT_EQ(keyMode, 0);

  // archives copied from Windows media: segment names in another case
  ASSERT_TRUE(QFile::rename(Path("sp.z01"), Path("SP.Z01")));
  // Segment 0 is found as SP.Z01 although the expected name is lower case, so the lookup ignores
  // the case of the segment name.
  EXPECT_EQ(FindZipSegment(Path("sp.zip"), 0), Path("SP.Z01"));
  EXPECT_EQ(FindZipSegment(Path("sp.zip"), 1), Path("sp.z02"));
  EXPECT_TRUE(FindZipSegment(Path("sp.zip"), 2).isEmpty());
  keyMode = 7;
  EXPECT_FALSE(GetZipEncryptionInfo(Path("sp.zip"), keyMode));
  EXPECT_EQ(keyMode, 0);

  TZipRead zip(Path("sp.zip"));
  zip.ReadDirectory();
  EXPECT_EQ(zip.NumberOfSegments(), 2);
  // The disks are concatenated in order .z01, .z02, .zip, matching segment numbers 0, 1 and 2.
  const QByteArray disks[3] = {Read(Path("SP.Z01")), Read(Path("sp.z02")), Read(Path("sp.zip"))};
  const QByteArray all = disks[0] + disks[1] + disks[2];
  std::set<uint32_t> segments;
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    const TPkHeader entry = zip.Directory().Header(i);
    ASSERT_LE(entry.Segment, 2u);
    segments.insert(entry.Segment);
    // A member's start is the total size of all earlier disks. For Segment 1, start is the size of
    // SP.Z01.
    int64_t start = 0;
    for (uint32_t d = 0; d < entry.Segment; ++d)
      start += disks[d].size();
    const QString name = zip.Directory().Strings(i);
    EXPECT_EQ(MemberContent(all, start, entry, name), files.value(name)) << name.toStdString();
  }
  EXPECT_EQ(zip.Directory().Count(), 3);
  // At least two distinct segments must hold members, so the archive is really read across
  // segments.
  EXPECT_GT(segments.size(), 1u);

  ASSERT_TRUE(QFile::remove(Path("SP.Z01")));
  keyMode = 7;
  EXPECT_FALSE(GetZipEncryptionInfo(Path("sp.zip"), keyMode));
  EXPECT_EQ(keyMode, -1);
}

TEST_F(ZipReadTest, InfoZipDirectoryStartingInAnEarlierSegment)
{
  REQUIRE_TOOL("zip");
  // many members with long names make a directory longer than a segment
  QStringList names;
  // Each directory record is 46 bytes plus an 83-byte name. 450 of them take at least 58,050 bytes
  // before any extra fields the tool adds, which is enough to cross a 64 KiB segment boundary.
  for (int i = 0; i < 450; ++i) {
    const QString name = QStringLiteral("member_with_a_rather_long_name_for_a_big_directory_%1_"
                                        "padding_padding_padding.txt")
                             .arg(i, 4, 10, QLatin1Char('0'));
    Write(QStringLiteral("many/") + name, QByteArray::number(i));
    names << name;
  }
  RunToolIn(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-s"),
                                         QStringLiteral("64k"), Path("big.zip")} + names,
      Path("many"));
  const QByteArray last = Read(Path("big.zip"));
  // There is no archive comment, so the end record is the last 22 bytes. Offset 4 holds this
  // disk's number, 6 the disk where the directory starts, and 16 the directory offset within that
  // disk.
  const uint32_t thisDisk = Get16(last, last.size() - 22 + 4);
  const uint32_t dirDisk = Get16(last, last.size() - 22 + 6);
  ASSERT_LT(dirDisk, thisDisk) << "the directory should start in an earlier segment";

  TZipRead zip(Path("big.zip"));
  zip.ReadDirectory();
  // NumberOfSegments equals the last disk's number, which is the count of segments before big.zip.
  EXPECT_EQ(zip.NumberOfSegments(), int(thisDisk));
  EXPECT_EQ(NamesOf(zip), names);
  EXPECT_EQ(zip.DirectoryOffset(), Get32(last, last.size() - 22 + 16));

  // the segment where the directory starts is missing
  ASSERT_TRUE(QFile::remove(ZipSegmentName(Path("big.zip"), int(dirDisk))));
  EXPECT_EQ(ReadError(Path("big.zip")), 0x4124);
}

TEST_F(ZipReadTest, SevenZipAesMembers)
{
  REQUIRE_TOOL("7zz");
  const QByteArray text = TextBytes(3000);
  const QByteArray utf8Content("umlauts");
  Write(QStringLiteral("src/text.txt"), text);
  Write(QString::fromUtf8("src/Grüße.txt"), utf8Content);
  struct TCase {
    const char *Options;
    int KeyMode;
    uint16_t Method;  // actual method of text.txt
  } cases[] = {{"-mem=AES256", 3, 8}, {"-mem=AES128", 1, 8}, {"-mem=AES256 -mx0", 3, 0}};
  const QByteArray password("Secret pass 1");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    const QString archive = Path(QStringLiteral("aes%1%2.zip").arg(c.KeyMode).arg(c.Method));
    QStringList args = {QStringLiteral("a"), QStringLiteral("-tzip"),
                        QStringLiteral("-p") + QString::fromLatin1(password)};
    // The options string is split on spaces, so "-mem=AES256 -mx0" becomes two arguments.
    args += QString::fromLatin1(c.Options).split(u' ');
    args << archive << QStringLiteral("text.txt") << QString::fromUtf8("Grüße.txt");
    RunToolIn(QStringLiteral("7zz"), args, Path("src"));

    // Preset to a value the call never yields, so the check proves the key mode was written. The
    // call returns false because the names are not encrypted, yet it still reports the mode.
    int keyMode = -5;
    EXPECT_FALSE(GetZipEncryptionInfo(archive, keyMode));  // the names are plain
    EXPECT_EQ(keyMode, c.KeyMode);

    TZipRead zip(archive, TArchivePassword(password, c.KeyMode));
    zip.ReadDirectory();
    ASSERT_EQ(zip.Directory().Count(), 2);
    const QByteArray bytes = Read(archive);
    for (int i = 0; i < 2; ++i) {
      const TPkHeader entry = zip.Directory().Header(i);
      const QString name = zip.Directory().Strings(i);
      EXPECT_TRUE(zip.IsEncrypted(i));
      EXPECT_EQ(entry.CompMethod, 99);
      EXPECT_EQ(entry.EncMode, c.KeyMode);
      // 7zz may write either AE version. MemberContent skips the CRC check for version 2, which
      // stores no CRC.
      EXPECT_TRUE(entry.EncVers == 1 || entry.EncVers == 2);
      if (name == QLatin1String("text.txt")) {
        EXPECT_EQ(entry.EncMeth, c.Method);
        EXPECT_EQ(MemberContent(bytes, 0, entry, name, password), text);
      } else {
        EXPECT_EQ(name, QString::fromUtf8("Grüße.txt"));
        EXPECT_EQ(MemberContent(bytes, 0, entry, name, password), utf8Content);
      }
    }
  }
}

TEST_F(ZipReadTest, PythonZipfileCommentsUtf8AndZip64)
{
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
    QY_MISSING_PEER("/usr/bin/python3 is not installed");
  // The archive comment contains an end-record signature, so the reader must not take the first
  // match it finds. Setting ZIP64_LIMIT to 16 pushes nearly every size and offset into zip64
  // fields.
  PythonIn(R"(
import zipfile
data = b'line of text\n' * 500
with zipfile.ZipFile('utf8.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'archive comment that follows the end record PK\x05\x06 inside'
    info = zipfile.ZipInfo('Grüße/Übersicht.txt')
    info.comment = b'an entry comment'
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data)
    z.writestr('folder/', b'')
    z.writestr('plain.txt', b'plain')
with zipfile.ZipFile('force64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('big.txt', 'w', force_zip64=True) as f:
        f.write(data)
zipfile.ZIP64_LIMIT = 16      # every size and offset above 16 bytes goes to zip64 fields
with zipfile.ZipFile('limit64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('alpha.txt', b'alpha' * 100)
    z.writestr('dir/', b'')
    z.writestr('beta.txt', b'beta' * 50)
)",
         Dir.path());
  const QByteArray text = QByteArray("line of text\n").repeated(500);

  // UTF-8 names (bit 11), an entry comment and an archive comment
  {
    TZipRead zip(Path("utf8.zip"));
    zip.ReadDirectory();
    EXPECT_EQ(NamesOf(zip), QStringList({QString::fromUtf8("Grüße/Übersicht.txt"),
                                         QStringLiteral("folder/"), QStringLiteral("plain.txt")}));
    const QByteArray bytes = Read(Path("utf8.zip"));
    // Filename(0) is the listed name that MemberContent also expects to find in the local header.
    EXPECT_EQ(MemberContent(bytes, 0, zip.Directory().Header(0), zip.Filename(0)), text);
    EXPECT_TRUE(zip.Directory().Member(1).IsDir);
    EXPECT_EQ(MemberContent(bytes, 0, zip.Directory().Header(2), zip.Filename(2)), "plain");
  }

  // zip64 sizes in a local header
  {
    TExtFileStream stream(Path("force64.zip"), fmOpenRead);
    TZipFileInfo info;
    // The stream starts at offset 0, which is the first local header. Its sizes are found only in
    // the zip64 extra field, because force_zip64 was used.
    ASSERT_TRUE(ReadZipLocalHeader(stream, info));
    EXPECT_EQ(info.USize, text.size());
    EXPECT_GT(info.CSize, 0);
    EXPECT_LT(info.CSize, text.size());
    TGzFileInfo gz;
    EXPECT_EQ(GetZipFileInfo(Path("force64.zip"), gz), 1);  // not marked as a single-member file
    EXPECT_EQ(gz.Count, 1);
    EXPECT_EQ(gz.USize, text.size());
    EXPECT_EQ(gz.Filename, QStringLiteral("big.txt"));
  }

  // zip64 fields in the directory (0xFFFFFFFF in all three 32-bit fields of beta.txt), zip64 end
  // records that the end record does not need, then an end record that points to them
  QByteArray bytes = Read(Path("limit64.zip"));
  // Pass 0 writes the archive as Python made it. The end of each pass then patches the end record,
  // so pass 1 reads the same archive with marker values in the end record, reached through the
  // zip64 locator.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const QString file = Write(QStringLiteral("limit64-%1.zip").arg(pass), bytes);
    TZipRead zip(file);
    zip.ReadDirectory();
    ASSERT_EQ(NamesOf(zip), QStringList({QStringLiteral("alpha.txt"), QStringLiteral("dir/"),
                                         QStringLiteral("beta.txt")}));
    EXPECT_EQ(MemberContent(bytes, 0, zip.Directory().Header(0), zip.Filename(0)),
              QByteArray("alpha").repeated(100));
    EXPECT_EQ(MemberContent(bytes, 0, zip.Directory().Header(2), zip.Filename(2)),
              QByteArray("beta").repeated(50));
    EXPECT_TRUE(zip.Directory().Member(1).IsDir);
    TExtFileStream stream(file, fmOpenRead);
    // GetZipEntryCount leaves the stream at position 0 after the count is read.
    EXPECT_EQ(GetZipEntryCount(stream), 3);
    EXPECT_EQ(stream.Position(), 0);
    // the large-count form: 0xFFFF entries and 0xFFFFFFFF size and offset in the end record
    const int64_t end = bytes.size() - 22;
    Put16(bytes, end + 8, 0xFFFF);
    Put16(bytes, end + 10, 0xFFFF);
    Put32(bytes, end + 12, 0xFFFFFFFF);
    Put32(bytes, end + 16, 0xFFFFFFFF);
  }
}

// ---- Versions of one file ----------------------------------------------------------------------

TEST_F(ZipReadTest, VersionsOfOneFileTheNewestForAWholeExtractionAnyOneWhenChosen)
{
  // Python's zipfile warns about duplicate names, and the script silences that. create_system = 0
  // makes the names MS-DOS ones, so the backslash in a\\b.txt counts as a separator.
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
    QY_MISSING_PEER("/usr/bin/python3 is not installed");
  // Quillory's per-folder archives keep the versions of a file under one name; "a\b.txt" and
  // "a/b.txt" are stored differently but read alike
  PythonIn(R"(
import warnings, zipfile
warnings.simplefilter('ignore')
members = [('v.txt', (2021, 1, 1, 10, 0, 0), b'middle'),
           ('v.txt', (2023, 1, 1, 10, 0, 0), b'newest'),
           ('v.txt', (2020, 1, 1, 10, 0, 0), b'oldest'),
           ('tie.txt', (2022, 5, 5, 5, 5, 6), b'first'),
           ('tie.txt', (2022, 5, 5, 5, 5, 6), b'second'),
           ('a/b.txt', (2022, 1, 1, 0, 0, 0), b'slash'),
           ('a\\b.txt', (2024, 1, 1, 0, 0, 0), b'backslash')]
with zipfile.ZipFile('versions.zip', 'w') as z:
    for name, time, data in members:
        info = zipfile.ZipInfo(name, time)
        info.create_system = 0
        z.writestr(info, data)
)",
           Dir.path());
  TZipRead zip(Path("versions.zip"));
  zip.ReadDirectory();
  // Every version older than the newest of its name is Superseded. On equal time stamps, the later
  // member wins (tie.txt "second"). The backslash form of a/b.txt is a Duplicate of the slash form
  // even though it is newer, and is neither superseded nor chosen.
  const struct {
    const char *Listed, *Data;
    bool Superseded, Duplicate;
  } lines[] = {{"v.txt", "middle", true, false},     {"v.txt", "newest", false, false},
               {"v.txt", "oldest", true, false},     {"tie.txt", "first", true, false},
               {"tie.txt", "second", false, false},  {"a/b.txt", "slash", false, false},
               {"a/b.txt", "backslash", false, true}};
  ASSERT_EQ(zip.Directory().Count(), int(std::size(lines)));
  for (int i = 0; i < int(std::size(lines)); ++i) {
    SCOPED_TRACE(i);
    const TPkHeader entry = zip.Directory().Header(i);
    EXPECT_EQ(zip.Filename(i), QLatin1String(lines[i].Listed));
    EXPECT_EQ(entry.Superseded, lines[i].Superseded);
    EXPECT_EQ(entry.Duplicate, lines[i].Duplicate);
    // a member chosen by its index is extracted whatever its place among the versions
    const QString out = Path(QStringLiteral("out%1").arg(i));
    // Extracting a duplicate throws, and nothing is written under its name.
    if (lines[i].Duplicate) {
      EXPECT_THROW(ExtractZipMember(zip, i, out), EZipError);
      EXPECT_FALSE(QFileInfo::exists(out + "/a/b.txt"));
    } else {
      EXPECT_EQ(Read(ExtractZipMember(zip, i, out)), QByteArray(lines[i].Data));
    }
  }
  EXPECT_EQ(zip.Directory().NewestIndexOf(QStringLiteral("v.txt")), 1);
  EXPECT_EQ(zip.Directory().NewestIndexOf(QStringLiteral("tie.txt")), 4);
  // The newest index of a/b.txt is 5, the slash form, because the later duplicate at index 6 is
  // not counted as a version.
  EXPECT_EQ(zip.Directory().NewestIndexOf(QStringLiteral("a/b.txt")), 5);
  // Index 2 holds the oldest v.txt. The text names the member and begins with its time stamp.
  const QString left = OlderVersionText(zip.Directory(), 2);
  EXPECT_TRUE(left.startsWith(QStringLiteral("Older version of \"v.txt\" (2020-01-01 10:00:00")))
      << left.toStdString();
}

// ---- Names --------------------------------------------------------------------------------------

TEST_F(ZipReadTest, MemberNamesAreDecodedAndLeftWithoutDrive)
{
  const QByteArray utf8 = QString::fromUtf8("Grüß.txt").toUtf8();
  // An Info-ZIP Unicode Path field: version byte 1, the CRC-32 of the stored name, then the UTF-8
  // name. The CRC ties the field to the stored name "Caf\x82.txt".
  QByteArray unicodePath;
  unicodePath.append(char(1));
  Add32(unicodePath, Crc("Caf\x82.txt"));
  unicodePath += QString::fromUtf8("Café€.txt").toUtf8();
  // Flipping one CRC byte makes the field fail its check. The test then expects the stored name
  // decoded as code page 437 ("Café.txt") instead of the field's name.
  QByteArray wrongCrc = unicodePath;
  wrongCrc[1] = char(wrongCrc[1] ^ 0xFF);
  const QByteArray bom("\xEF\xBB\xBF");

  struct TCase {
    QByteArray Stored;
    uint16_t Flag;
    uint16_t MadeBy;
    QByteArray Extra;
    QString Listed;
  } cases[] = {
      {"C:/Backup/x.txt", 0, 0x0014, {}, QStringLiteral("Backup/x.txt")},
      {"c:\\Backup\\y.txt", 0, 0x0014, {}, QStringLiteral("Backup/y.txt")},
      {"\\\\server\\share\\dir\\f.txt", 0, 0x0014, {}, QStringLiteral("dir/f.txt")},
      {"sub\\file.txt", 0, 0x0014, {}, QStringLiteral("sub/file.txt")},
      {"M\x81ller \x15 1.txt", 0, 0x0014, {}, QString::fromUtf8("Müller § 1.txt")},
      {utf8, 0x0800, 0x0014, {}, QString::fromUtf8("Grüß.txt")},
      {utf8, 0, 0x031E, {}, QString::fromUtf8("Grüß.txt")},      // Unix host, no flag
      {utf8, 0, 0x0014, {}, QString::fromUtf8("Gr├╝├ƒ.txt")},  // MS-DOS host: code page 437
      {"Caf\x82.txt", 0, 0x0014, Extra(0x7075, unicodePath), QString::fromUtf8("Café€.txt")},
      {"Caf\x82.txt", 0, 0x0014, Extra(0x7075, wrongCrc), QString::fromUtf8("Café.txt")},
      // a Unix writer's bytes that are not UTF-8 are the file name's bytes, kept as they are
      {"x\xE9.txt", 0, 0x0314, {}, NameFromNative("x\xE9.txt")},
      {"x\xE8.txt", 0, 0x031E, {}, NameFromNative("x\xE8.txt")},
      {"x\xE9.txt", 0, 0x0014, {}, QString::fromUtf8("xΘ.txt")},  // MS-DOS: code page 437
      {"caf\xC3\xA9\xFF", 0, 0x0314, {}, NameFromNative("caf\xC3\xA9\xFF")},
      // UTF-8 as file names: the flag with bytes that are not UTF-8, a leading byte-order mark,
      // line breaks and tabs keep what they are
      {"y\xE9.txt", 0x0800, 0x0014, {}, NameFromNative("y\xE9.txt")},
      {bom + "a.txt", 0x0800, 0x0314, {}, QChar(0xFEFF) + QStringLiteral("a.txt")},
      {bom + "b.txt", 0, 0x0314, {}, QChar(0xFEFF) + QStringLiteral("b.txt")},
      {"x\ny\tz\r.txt", 0x0800, 0x0314, {}, QStringLiteral("x\ny\tz\r.txt")},
  };
  // Every member holds the single byte "x", and its extra field is placed in both headers so the
  // local and directory views agree.
  std::vector<TMember> members;
  for (const TCase &c : cases) {
    TMember m = Stored(c.Stored, "x");
    m.Flag = c.Flag;
    m.MadeBy = c.MadeBy;
    m.CentralExtra = c.Extra;
    m.LocalExtra = c.Extra;
    members.push_back(m);
  }
  const QString file = Write("names.zip", BuildZip(members).Bytes);
  TZipRead zip(file);
  zip.ReadDirectory();
  ASSERT_EQ(zip.Directory().Count(), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(zip.Filename(int(i)), cases[i].Listed) << i;
    // StoredName keeps the raw bytes however the listed name was decoded, including the drive and
    // backslashes.
    EXPECT_EQ(zip.Directory().StoredName(int(i)), cases[i].Stored) << i;
  }
  // the local header gives the same name, with its drive
  TExtFileStream stream(file, fmOpenRead);
  TZipFileInfo info;
  ASSERT_TRUE(ReadZipLocalHeader(stream, info));
  EXPECT_EQ(info.Filename, QStringLiteral("C:/Backup/x.txt"));
}

TEST_F(ZipReadTest, FoldersAndEmptyFiles)
{
  TMember folder = Stored("folder/", "");
  TMember windowsFolder = Stored("WinFolder", "");
  // Attribute 0x10 makes this entry a folder although its name has no trailing slash.
  windowsFolder.ExternalAttr = 0x10;
  TMember empty = Stored("empty.txt", "");
  const QString file = Write("dirs.zip", BuildZip({folder, windowsFolder, empty}).Bytes);
  TZipRead zip(file);
  zip.ReadDirectory();
  ASSERT_EQ(zip.Directory().Count(), 3);
  EXPECT_TRUE(zip.Directory().Member(0).IsDir);
  EXPECT_TRUE(zip.Directory().Member(1).IsDir);
  EXPECT_FALSE(zip.Directory().Member(2).IsDir);  // an empty file is restored as a file

  // This constructor copies a header and gives it a new local-header offset, keeping the name and
  // folder mark.
  const TPkHeader moved(zip.Directory().Header(0), 4711);
  EXPECT_EQ(moved.Offset, 4711);
  EXPECT_EQ(moved.FName, QByteArray("folder/"));
  EXPECT_TRUE(moved.IsDir);
  // Built from individual field values. One of them, 0x100000000, is past 32 bits, which is enough
  // for the header to report Zip64.
  const TPkHeader big("big", {}, 0, 49, 0, 0, 0x20, 45, 0, 8, 0, 0, 0, 0, 0, 0x100000000LL, 1);
  EXPECT_TRUE(big.Zip64);
  EXPECT_FALSE(big.IsDir);
}

// Every field of a member's numbers and marks alike in A and B.
void ExpectSameMember(const TZipMember &A, const TZipMember &B)
{
  // Compared field by field, so a failure names the exact field that differs.
  EXPECT_EQ(A.Offset, B.Offset);
  EXPECT_EQ(A.CSize, B.CSize);
  EXPECT_EQ(A.USize, B.USize);
  EXPECT_EQ(A.TimeStamp, B.TimeStamp);
  EXPECT_EQ(A.CRC, B.CRC);
  EXPECT_EQ(A.DirLength, B.DirLength);
  EXPECT_EQ(A.Segment, B.Segment);
  EXPECT_EQ(A.PkVersion, B.PkVersion);
  EXPECT_EQ(A.GpFlag, B.GpFlag);
  EXPECT_EQ(A.Attr, B.Attr);
  EXPECT_EQ(A.CompMethod, B.CompMethod);
  EXPECT_EQ(A.EncMode, B.EncMode);
  EXPECT_EQ(A.EncVers, B.EncVers);
  EXPECT_EQ(A.EncMeth, B.EncMeth);
  EXPECT_EQ(A.IsDir, B.IsDir);
  EXPECT_EQ(A.Zip64, B.Zip64);
  EXPECT_EQ(A.HasAesField, B.HasAesField);
  EXPECT_EQ(A.Duplicate, B.Duplicate);
  EXPECT_EQ(A.Superseded, B.Superseded);
  EXPECT_EQ(A.UnsafeName, B.UnsafeName);
}

TEST_F(ZipReadTest, MembersReadAlikeAsCompactLinesAndWholeEntries)
{
  const QByteArray text = TextBytes(40);
  QByteArray unicodePath;
  unicodePath.append(char(1));
  Add32(unicodePath, Crc("Caf\x82.txt"));
  unicodePath += QString::fromUtf8("Café€.txt").toUtf8();
  // Only the uncompressed size goes into the zip64 field, because only that field of big.bin holds
  // 0xFFFFFFFF.
  QByteArray zip64;
  Add64(zip64, 0x140000000ULL);  // the uncompressed size, 5 GiB

  struct TCase {
    const char *What;
    TMember M;
    QString Listed;
    int64_t USize;
    uint16_t EncMode, EncVers, EncMeth;
    bool IsDir, Zip64, Aes, Unsafe;
  };
  // Puts the same extra field into both headers, so the local header that a whole entry leads to
  // matches its directory record.
  auto member = [](const QByteArray &Name, const QByteArray &Data, uint16_t Method, uint16_t Flag,
                   uint16_t MadeBy, uint32_t Attr, const QByteArray &Extra) {
    TMember m = Stored(Name, Data);
    m.Method = Method;
    m.Flag = Flag;
    m.MadeBy = MadeBy;
    m.ExternalAttr = Attr;
    m.CentralExtra = m.LocalExtra = Extra;
    return m;
  };
  const QByteArray deflated = enginetest::Deflate(text);
  // The data is one byte, but the uncompressed-size field holds 0xFFFFFFFF. The reader must take 5
  // GiB from the zip64 field and set Zip64.
  TMember big = member("big.bin", "x", 0, 0, 0x0014, 0x20, Extra(0x0001, zip64));
  big.USize = 0xFFFFFFFF;  // the size in the zip64 field
  // Each row gives the member, its expected listed name and size, the three AES values (mode,
  // version, method), and the folder, Zip64, AES-field and unsafe-name marks.
  const TCase cases[] = {
      {"plain", member("plain.txt", "hello", 0, 0, 0x0014, 0x20, {}), "plain.txt", 5, 0, 0, 0,
       false, false, false, false},
      {"deflated with a data descriptor",
       [&] {
         TMember m = member("dd/deflated.txt", deflated, 8, 0x0008, 0x0014, 0x20, {});
         m.USize = text.size();
         return m;
       }(),
       "dd/deflated.txt", text.size(), 0, 0, 0, false, false, false, false},
      {"zip64 size", big, "big.bin", 0x140000000LL, 0, 0, 0, false, true, false, false},
      {"AES", member("secret.txt", RandomBytes(40, 7), 99, 0x0001, 0x0014, 0x20, AesExtra(3, 8)),
       "secret.txt", 40, 3, 2, 8, false, false, true, false},
      {"UTF-8 flag",
       member(QString::fromUtf8("Grüß.txt").toUtf8(), "u", 0, 0x0800, 0x0014, 0x20, {}),
       QString::fromUtf8("Grüß.txt"), 1, 0, 0, 0, false, false, false, false},
      {"UTF-8 of a Unix host",
       member(QString::fromUtf8("Ärger/Öl.txt").toUtf8(), "u", 0, 0, 0x031E, 0x20, {}),
       QString::fromUtf8("Ärger/Öl.txt"), 1, 0, 0, 0, false, false, false, false},
      {"code page 437", member("M\x81ller \x15 1.txt", "c", 0, 0, 0x0014, 0x20, {}),
       QString::fromUtf8("Müller § 1.txt"), 1, 0, 0, 0, false, false, false, false},
      {"Unicode path field",
       member("Caf\x82.txt", "c", 0, 0, 0x0014, 0x20, Extra(0x7075, unicodePath)),
       QString::fromUtf8("Café€.txt"), 1, 0, 0, 0, false, false, false, false},
      {"drive and backslashes", member("C:\\Backup\\x.txt", "d", 0, 0, 0x0014, 0x20, {}),
       "Backup/x.txt", 1, 0, 0, 0, false, false, false, false},
      {"control character kept", member("bell\x07.txt", "b", 0, 0, 0x0014, 0x20, {}),
       QStringLiteral("bell\a.txt"), 1, 0, 0, 0, false, false, false, false},
      {"folder", member("folder/", "", 0, 0, 0x0014, 0x10, {}), "folder/", 0, 0, 0, 0, true, false,
       false, false},
      {"folder by its attribute", member("WinFolder", "", 0, 0, 0x0014, 0x10, {}), "WinFolder", 0,
       0, 0, 0, true, false, false, false},
      {"leading out", member("../evil.txt", "e", 0, 0, 0x0014, 0x20, {}), "../evil.txt", 1, 0, 0, 0,
       false, false, false, true},
      {"empty name", member("", "n", 0, 0, 0x0014, 0x20, {}), "", 1, 0, 0, 0, false, false, false,
       true},
  };
  std::vector<TMember> members;
  for (const TCase &c : cases)
    members.push_back(c.M);
  const TBuilt built = BuildZip(members);
  const QString file = Write("table.zip", built.Bytes);
  TZipRead zip(file);
  zip.ReadDirectory();
  const TZipFileList &dir = zip.Directory();
  ASSERT_EQ(dir.Count(), int(std::size(cases)));
  TExtFileStream stream(file, fmOpenRead);
  for (int i = 0; i < dir.Count(); ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.What);
    const TZipMember &line = dir.Member(i);
    const TPkHeader whole = dir.Header(i);
    // The compact line (Member) and the whole entry (Header) must agree on every number and mark.
    ExpectSameMember(line, whole);
    EXPECT_EQ(whole.FName, c.M.Name);
    EXPECT_EQ(dir.StoredName(i), c.M.Name);
    EXPECT_EQ(dir.Strings(i), c.Listed);
    EXPECT_EQ(zip.Filename(i), c.Listed);
    EXPECT_EQ(dir.IndexOf(c.Listed), i);
    EXPECT_EQ(dir.NewestIndexOf(c.Listed), i);
    // the line as the directory holds it
    EXPECT_EQ(line.Offset, built.LocalPos[size_t(i)]);
    EXPECT_EQ(line.CSize, c.M.Data.size());
    EXPECT_EQ(line.USize, c.USize);
    EXPECT_EQ(line.TimeStamp, c.M.TimeStamp);
    EXPECT_EQ(line.CRC, Crc(c.M.Data));
    // A directory record is 46 fixed bytes plus the name and extra field. The comments here are
    // empty.
    EXPECT_EQ(line.DirLength, uint32_t(46 + c.M.Name.size() + c.M.CentralExtra.size()));
    EXPECT_EQ(line.Segment, 0u);
    EXPECT_EQ(line.PkVersion, 20);
    EXPECT_EQ(line.GpFlag, c.M.Flag);
    EXPECT_EQ(line.Attr, c.M.ExternalAttr);
    EXPECT_EQ(line.CompMethod, c.M.Method);
    EXPECT_EQ(line.EncMode, c.EncMode);
    EXPECT_EQ(line.EncVers, c.EncVers);
    EXPECT_EQ(line.EncMeth, c.EncMeth);
    EXPECT_EQ(line.IsDir, c.IsDir);
    EXPECT_EQ(line.Zip64, c.Zip64);
    EXPECT_EQ(line.HasAesField, c.Aes);
    EXPECT_FALSE(line.Duplicate);
    EXPECT_FALSE(line.Superseded);
    EXPECT_EQ(line.UnsafeName, c.Unsafe);
    // IsEncrypted follows bit 0 of the flag, which only the AES row sets.
    EXPECT_EQ(zip.IsEncrypted(i), (c.M.Flag & 1) != 0);
    // the local header the whole entry leads to names the same member
    stream.SetPosition(whole.Offset);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(stream, info));
    EXPECT_EQ(info.RawName, whole.FName);
    EXPECT_EQ(info.Flag, whole.GpFlag);
    EXPECT_EQ(info.Method, whole.CompMethod);
    EXPECT_EQ(info.Crc, whole.CRC);
    // names that could lead out of the folder, the empty one too, are refused
    if (c.Unsafe) {
      try {
        ExtractZipMember(zip, i, Path("out"));
        ADD_FAILURE() << "extracted";
      } catch (const EZipError &E) {
        EXPECT_EQ(CopyErrorMessage(E.ZipError()), ceInvalidZip);
      }
    }
  }
  EXPECT_EQ(dir.IndexOf(QStringLiteral("PLAIN.TXT")), 0);
  // members come out as they went in, by the whole entries made of their lines
  for (int i : {0, 6, 7}) {
    try {
      EXPECT_EQ(Read(ExtractZipMember(zip, i, Path("out"))), cases[i].M.Data) << cases[i].What;
    } catch (const EZipError &E) {
      ADD_FAILURE() << cases[i].What << ": " << E.SysErrorMsg().toStdString();
    }
  }
}

TEST_F(ZipReadTest, EncryptedNames)
{
  const QByteArray password("correct horse");
  std::vector<TMember> members;
  const QByteArray real[] = {"Geheim/Brief.txt",
                             QString::fromUtf8("Geheim/Übersicht.txt").toUtf8()};
  for (int i = 0; i < 2; ++i) {
    // The stored names are placeholders such as "00000001.dat". The real names exist only inside
    // the encrypted 0x9909 block.
    TMember m = Stored("0000000" + QByteArray::number(i + 1) + ".dat", "data");
    // Flag 0x0100 is set on both members. Bit 11 (0x0800) is added to the second one, whose real
    // name is UTF-8.
    m.Flag = 0x0100 | (i == 1 ? 0x0800 : 0);
    // The encrypted name is placed only in the directory. The local header carries just the AES
    // field.
    m.CentralExtra = EncryptedNameExtra(password, 3, real[i]);
    m.LocalExtra = AesExtra(3, 8);
    members.push_back(m);
  }
  const QString file = Write("encnames.zip", BuildZip(members).Bytes);

  int keyMode = 0;
  // The encrypted names make GetZipEncryptionInfo return true and report key mode 3.
  EXPECT_TRUE(GetZipEncryptionInfo(file, keyMode));
  EXPECT_EQ(keyMode, 3);

  {
    TZipRead zip(file, TArchivePassword(password, 3));
    zip.ReadDirectory();
    EXPECT_EQ(NamesOf(zip), QStringList({QStringLiteral("Geheim/Brief.txt"),
                                         QString::fromUtf8("Geheim/Übersicht.txt")}));
    EXPECT_EQ(zip.Directory().StoredName(0), real[0]);
  }
  {
    // a wrong password: every entry is read, then 0x410B
    TZipRead zip(file, TArchivePassword("wrong", 3));
    std::vector<int> seen;
    // For each entry, the status callback fires before the callback passed to ReadDirectory, so
    // entry 0 yields 0 then 100.
    zip.SetOnReadDirStatus([&](int Index, const QString &) { seen.push_back(Index); });
    try {
      zip.ReadDirectory([&](int Index, const QString &) { seen.push_back(100 + Index); });
      ADD_FAILURE() << "no error";
    } catch (const EZipError &E) {
      EXPECT_EQ(E.ZipError(), 0x410B);
      EXPECT_EQ(CopyErrorMessage(E.ZipError()), ceDecryptionFailed);
    }
    EXPECT_EQ(seen, std::vector<int>({0, 100, 1, 101}));
    // After the failed decryption, the placeholder names stay listed.
    EXPECT_EQ(NamesOf(zip), QStringList({"00000001.dat", "00000002.dat"}));
    // a new password, the directory again
    zip.InitEncryption(TArchivePassword(password, 3));
    zip.ReadDirectory();
    EXPECT_EQ(zip.Filename(0), QStringLiteral("Geheim/Brief.txt"));
  }
  {
    TZipRead zip(file);
    zip.ReadDirectory();  // no password: the placeholders
    EXPECT_EQ(NamesOf(zip), QStringList({"00000001.dat", "00000002.dat"}));
  }
}

// ---- Damaged and hostile archives -------------------------------------------------------------

TBuilt SmallArchive(bool Zip64Records = false)
{
  // Two stored members. Zip64Records adds the zip64 record and locator, and puts the markers into
  // the end record.
  return BuildZip({Stored("a.txt", "hello"), Stored("b.txt", "world!")}, {}, Zip64Records);
}

// Where a field of SmallArchive lies: behind the end record, a directory record, or the zip64
// locator or record (which SmallArchive then writes).
enum class TField { End, Entry0, Entry1, Locator, Zip64Record };

// SmallArchive with the Width-byte field at Offset behind Field set to Value.
std::function<QByteArray()> SetField(TField Field, qsizetype Offset, int Width, uint64_t Value)
{
  // A new archive is built each time the function is called, so no case sees another case's
  // patched bytes.
  return [=] {
    // The zip64 parts are built only when the field lies in them, because otherwise LocatorPos and
    // Zip64RecordPos are -1.
    TBuilt z = SmallArchive(Field == TField::Locator || Field == TField::Zip64Record);
    // Listed in the same order as TField, so int(Field) selects the right base offset.
    const int64_t base[] = {z.EndPos, z.EntryPos[0], z.EntryPos[1], z.LocatorPos, z.Zip64RecordPos};
    const qsizetype pos = qsizetype(base[int(Field)]) + Offset;
    // Width 2 and 4 write those sizes. Any other width writes 8 bytes.
    if (Width == 2)
      Put16(z.Bytes, pos, uint32_t(Value));
    else if (Width == 4)
      Put32(z.Bytes, pos, uint32_t(Value));
    else
      Put64(z.Bytes, pos, Value);
    return z.Bytes;
  };
}

TEST_F(ZipReadTest, HostileArchivesGiveZipErrors)
{
  using TMutation = std::function<QByteArray()>;
  struct TCase {
    const char *What;
    TMutation Bytes;
    int Code;
  } cases[] = {
      {"end record cut short",
       [] { QByteArray b = SmallArchive().Bytes; b.chop(5); return b; }, 0x4120},
      {"no end record", [] { return RandomBytes(300, 9); }, 0x4120},
      {"shorter than an end record", [] { return QByteArray("PK\x05\x06", 4); }, 0x4120},
      {"directory offset past the end", SetField(TField::End, 16, 4, 0x7FFFFFF0), 0x4128},
      {"directory larger than the file", SetField(TField::End, 12, 4, 0x10000), 0x4128},
      {"more entries than the directory holds", SetField(TField::End, 10, 2, 1000), 0x4120},
      {"0xFFFF entries without zip64 records", SetField(TField::End, 10, 2, 0xFFFF), 0x4120},
      {"directory pointing back at the member data",
       [] {
         TBuilt z = SmallArchive();
         // The directory offset is set to 0 and its size to EndPos, so the "directory" covers the
         // member data and begins with a local-header signature.
         Put32(z.Bytes, z.EndPos + 16, 0);
         Put32(z.Bytes, z.EndPos + 12, uint32_t(z.EndPos));
         return z.Bytes;
       },
       0x4120},
      {"name length past the directory", SetField(TField::Entry1, 28, 2, 0xFFFF), 0x4128},
      {"extra length past the directory", SetField(TField::Entry0, 30, 2, 0x8000), 0x4128},
      {"comment length past the directory", SetField(TField::Entry1, 32, 2, 3), 0x4128},
      {"local header offset past the end", SetField(TField::Entry1, 42, 4, 0x00FFFFFF), 0x4128},
      {"compressed size past the end", SetField(TField::Entry0, 20, 4, 0x7FFFFFFF), 0x4128},
      {"zip64 sizes missing from the extra field", SetField(TField::Entry0, 20, 4, 0xFFFFFFFF), 0x4128},
      {"zip64 locator pointing at itself",
       [] {
         TBuilt z = SmallArchive(true);
         // The locator's zip64-record offset is changed to the locator's own position.
         Put64(z.Bytes, z.LocatorPos + 8, uint64_t(z.LocatorPos));
         return z.Bytes;
       },
       0x4120},
      {"zip64 locator past the end", SetField(TField::Locator, 8, 8, 1ULL << 40), 0x4120},
      {"zip64 record counting 2^40 entries", SetField(TField::Zip64Record, 32, 8, 1ULL << 40), 0x4120},
      {"zip64 directory size of 2^62", SetField(TField::Zip64Record, 40, 8, 1ULL << 62), 0x4128},
      {"zip64 directory offset behind its record",
       [] {
         TBuilt z = SmallArchive(true);
         // The zip64 record claims the directory lies at the end record, past the record itself.
         Put64(z.Bytes, z.Zip64RecordPos + 48, uint64_t(z.EndPos));
         return z.Bytes;
       },
       0x4128},
      {"zip64 markers without locator",
       [] {
         TBuilt z = SmallArchive(true);
         // The zip64 record and locator are cut out, but the end record keeps its 0xFFFF and
         // 0xFFFFFFFF markers.
         QByteArray b = z.Bytes.left(z.Zip64RecordPos) + z.Bytes.mid(z.EndPos);
         return b;
       },
       0x4120},
      {"first disk of a segmented archive missing", SetField(TField::End, 4, 2, 1), 0x4124},
      {"directory disk behind the last disk", SetField(TField::End, 6, 2, 3), 0x4128},
      {"member starting behind the last disk", SetField(TField::Entry1, 34, 2, 2), 0x4128},
      {"directory record signature damaged",
       [] { TBuilt z = SmallArchive(); z.Bytes[qsizetype(z.EntryPos[1] + 2)] = 9; return z.Bytes; },
       0x4120},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    // Every case rewrites hostile.zip and compares only the returned code.
    EXPECT_EQ(ReadError(Write("hostile.zip", c.Bytes())), c.Code);
  }
}

// An unsafe name is listed (a NUL replaced) and refused when that member
// is extracted; the other members are listed and extracted all the same.
TEST_F(ZipReadTest, MemberNamesLeadingOutOfTheDestinationAreRefused)
{
  // The set holds parent steps with either separator, absolute and UNC paths, drive roots, an
  // empty path segment, an empty name and an embedded NUL.
  const QByteArray refused[] = {"../evil.txt",
                                "/etc/passwd",
                                "a/../../b.txt",
                                "a\\..\\..\\b.txt",
                                "\\..\\x.txt",
                                "C:/../x.txt",
                                "C:\\",
                                "a//b.txt",
                                "",
                                QByteArray("a\0b.txt", 7),
                                "dir/../../",
                                "\\\\server\\share\\..\\x"};
  const QString out = Path(QStringLiteral("out"));
  for (const QByteArray &name : refused) {
    SCOPED_TRACE(name.toStdString());
    // The refused name sits between two ordinary members, so the test shows that neither the
    // listing nor the extraction of its neighbours stops at it.
    const TBuilt z = BuildZip({Stored("good.txt", "1"), Stored(name, "2"), Stored("last.txt", "3")});
    QStringList names;
    ASSERT_EQ(ReadError(Write("slip.zip", z.Bytes), &names), 0);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0], QStringLiteral("good.txt"));
    // The listed name must not contain the NUL, which the reader replaces.
    EXPECT_FALSE(names[1].contains(QChar(0)));
    EXPECT_EQ(names[2], QStringLiteral("last.txt"));
    // out is cleared each round, so the walk below sees only this round's files.
    QDir(out).removeRecursively();
    TZipRead zip(Path(QStringLiteral("slip.zip")));
    zip.ReadDirectory();
    EXPECT_EQ(ExtractZipMember(zip, 0, out), out + QStringLiteral("/good.txt"));
    try {
      ExtractZipMember(zip, 1, out);
      ADD_FAILURE() << "the unsafe member was extracted";
    } catch (const EZipError &e) {
      // The refusal carries code 0x4128, and its system message starts with "Unsafe member name".
      EXPECT_EQ(e.ZipError(), 0x4128);
      EXPECT_TRUE(e.SysErrorMsg().startsWith(QStringLiteral("Unsafe member name"))) << e.SysErrorMsg().toStdString();
    }
    EXPECT_EQ(ExtractZipMember(zip, 2, out), out + QStringLiteral("/last.txt"));
    EXPECT_EQ(enginetest::ReadFile(out + QStringLiteral("/last.txt")), "3");
    QStringList found;
    // The whole temporary folder is walked, hidden and system entries included, to show that
    // nothing was written outside out.
    QDirIterator it(Dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
      found << QDir(Dir.path()).relativeFilePath(it.next());
    found.sort();
    EXPECT_EQ(found, QStringList({"out", "out/good.txt", "out/last.txt", "slip.zip"}));
  }
  // names that only look odd stay readable
  const QByteArray accepted[] = {"..a/b..txt", "./here.txt", "dir/", "a b/c~$.txt"};
  for (const QByteArray &name : accepted) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(ReadError(Write("odd.zip", BuildZip({Stored(name, "")}).Bytes)), 0);
  }
  // a single-member file of the writers whose name leads out is no such file
  TMember slip = Stored("../x.txt", "abc");
  // The 0x0080 flag is the single-member mark that GetZipFileInfo looks for. With a name that
  // leads out, the result is 1, as for an unmarked file.
  slip.Flag = 0x0080;
  TGzFileInfo info;
  EXPECT_EQ(GetZipFileInfo(Write("slip1.zip", BuildZip({slip}).Bytes), info), 1);
}

TEST_F(ZipReadTest, EveryTruncationAndRandomDamageFailCleanly)
{
  // An AES member with an encrypted-name block, in an archive that also has zip64 records and a
  // comment. This lets truncation and damage reach every kind of field.
  TMember aes = Stored("secret.txt", RandomBytes(60, 5));
  aes.Method = 99;
  aes.Flag = 0x0101;
  aes.CentralExtra = AesExtra(1, 8) + EncryptedNameExtra("pw", 1, "real.txt");
  const TBuilt z = BuildZip({Stored("a.txt", "hello"), aes, Stored("dir/", "")},
                            "comment", true);
  // the password makes the encrypted name be decrypted; key derivation is slow, so only now
  // and then
  auto password = [](int Round) { return Round % 8 == 0 ? QByteArray("pw") : QByteArray(); };
  // Every prefix, from empty up to one byte short of the whole archive, must fail with a zip error
  // code. It must never succeed (0) and never throw anything else (-1).
  for (int length = 0; length < z.Bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const int code =
        ReadError(Write("damaged.zip", z.Bytes.left(length)), nullptr, password(length));
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
  }
  std::mt19937 random(77);
  for (int round = 0; round < 1500; ++round) {
    QByteArray b = z.Bytes;
    // Each round changes one to four bytes.
    const int flips = 1 + int(random() % 4);
    for (int k = 0; k < flips; ++k) {
      // damage the directory and end records mostly, sometimes anything
      const int64_t from = (random() % 4) ? z.DirOffset : 0;
      // The position lies in [from, size), so every change falls inside the archive.
      const int64_t pos = from + int64_t(random() % uint32_t(b.size() - from));
      b[qsizetype(pos)] = char(random() & 0xFF);
    }
    const int code = ReadError(Write("damaged.zip", b), nullptr, password(round));
    // ASSERT stops at the first unexpected exception, so the failing round is reported once.
    ASSERT_NE(code, -1) << "round " << round;
    if (code != 0) {
      // A damaged archive may still read without error (0). Any error code must map to one of the
      // listed copy-error messages.
      const int message = CopyErrorMessage(code);
      EXPECT_TRUE(message == ceReadFile || message == ceZipSignature || message == ceInvalidZip ||
                  message == ceUnsupportedFormat || message == ceReadZipSegment ||
                  message == ceDecryptionFailed)
          << std::hex << code;
    }
  }
}

TEST_F(ZipReadTest, ArchiveCommentsAndEntryComments)
{
  TMember commented = Stored("first.txt", "1");
  commented.Comment = "entry comment";
  // a comment holding what looks like an end record whose comment length does not fit
  QByteArray fake("PK\x05\x06", 4);
  fake += QByteArray(16, '\0');
  fake += QByteArray("\x01\x00tail", 6);
  const TBuilt z = BuildZip({commented, Stored("second.txt", "2")}, "archive comment " + fake);
  QStringList names;
  EXPECT_EQ(ReadError(Write("comments.zip", z.Bytes), &names), 0);
  EXPECT_EQ(names, QStringList({"first.txt", "second.txt"}));
  TExtFileStream stream(Path("comments.zip"), fmOpenRead);
  EXPECT_EQ(GetZipEntryCount(stream), 2);
  // A disk count of 0 marks a single-file archive.
  EXPECT_EQ(GetZipDiskCount(Path("comments.zip")), 0);
}

TEST_F(ZipReadTest, ReadDirectoryStartsAfresh)
{
  const QString file = Write("changing.zip", SmallArchive().Bytes);
  TZipRead zip(file);
  zip.ReadDirectory();
  EXPECT_EQ(zip.Directory().Count(), 2);
  EXPECT_FALSE(zip.IsEmpty());
  // the open file loses its end record
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Cutting three bytes takes part of the end record's comment-length field, so the next
  // ReadDirectory finds no end record.
  ASSERT_TRUE(f.resize(f.size() - 3));
  f.close();
  try {
    zip.ReadDirectory();
    ADD_FAILURE() << "read";
  } catch (const EZipError &E) {
    EXPECT_EQ(E.ZipError(), 0x4120);
  }
  // After the failed read, the directory read earlier is gone, so IsEmpty reports true.
  EXPECT_TRUE(zip.IsEmpty());
}

// ---- Quick questions about zip files ------------------------------------------------------------

TEST_F(ZipReadTest, GetZipFileInfoTellsSingleMemberFiles)
{
  TMember single = Stored(QString::fromUtf8("Straße.txt").toUtf8(), "compressed data");
  // The single-member mark 0x0080, UTF-8 bit 11 and the encryption bit 0x0001, with method 99 and
  // an AES field in both headers.
  single.Flag = 0x0080 | 0x0800 | 0x0001;
  single.Method = 99;
  // The declared uncompressed size 1234 differs from the 15 stored bytes, so the test can tell the
  // two sizes apart in the result.
  single.USize = 1234;
  single.LocalExtra = AesExtra(3, 8);
  single.CentralExtra = AesExtra(3, 8);
  TMember plain = Stored("plain.txt", "data");
  TMember plainMarked = plain;
  plainMarked.Flag = 0x0080;

  struct TCase {
    const char *What;
    QByteArray Bytes;
    int Result;
  } cases[] = {
      {"single-member file of the writers", BuildZip({single}).Bytes, 0},
      {"one member without the mark", BuildZip({plain}).Bytes, 1},
      {"two members", BuildZip({plainMarked, plain}).Bytes, 1},
      {"no members", BuildZip({}).Bytes, 2},
      {"not a zip file", QByteArray("just text, no zip"), 2},
      {"end record but no local header", [] {
         TBuilt z = SmallArchive();
         // Overwriting the first byte breaks the first local-header signature, although the end
         // record is still intact.
         z.Bytes[0] = 'X';
         return z.Bytes;
       }(), 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TGzFileInfo info;
    const QString file = Write("info.zip", c.Bytes);
    EXPECT_EQ(GetZipFileInfo(file, info), c.Result);
  }

  const QString file = Write("single.zip", BuildZip({single}).Bytes);
  // Owner-read-only permission is reported through FILE_ATTRIBUTE_READONLY in info.Attr.
  QFile::setPermissions(file, QFile::ReadOwner);
  TGzFileInfo info;
  ASSERT_EQ(GetZipFileInfo(file, info), 0);
  EXPECT_EQ(info.Filename, QString::fromUtf8("Straße.txt"));
  EXPECT_EQ(info.Count, 1);
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.EncMode, 3);
  EXPECT_EQ(info.USize, 1234);
  // 15 is the length of "compressed data", the stored bytes. info.USize carries the declared 1234.
  EXPECT_EQ(info.CSize, 15);
  EXPECT_EQ(int64_t(info.UnixTime), DosTimeToUnixTime(single.TimeStamp));
  EXPECT_EQ(info.Attr & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);

  TGzFileInfo missing;
  EXPECT_EQ(GetZipFileInfo(Path("missing.zip"), missing), 2);
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  TGzFileInfo text;
  EXPECT_EQ(GetZipFileInfo(Write("text.zip", "no zip"), text), 2);
  // When no time stamp was read, UnixTime holds the present time. Five seconds leave room for a
  // slow run.
  EXPECT_LE(std::abs(int64_t(text.UnixTime) - now), 5);  // the present time when none was read
}

TEST_F(ZipReadTest, DiskCountEntryCountAndEncryptionInfoOfOtherFiles)
{
  const QString text = Write("text.zip", "not a zip file at all");
  EXPECT_EQ(GetZipDiskCount(text), 0);
  // Preset to 5 so the test sees the call write -1 for a file that is not a zip file.
  int keyMode = 5;
  EXPECT_FALSE(GetZipEncryptionInfo(text, keyMode));
  EXPECT_EQ(keyMode, -1);
  TMemoryStream empty;
  // An empty stream yields -1 instead of a count.
  EXPECT_EQ(GetZipEntryCount(empty), -1);

  TBuilt z = SmallArchive(true);
  TMemoryStream zip64(z.Bytes);
  // The start position is arbitrary. The count does not depend on it, and the stream is left at 0
  // afterwards.
  zip64.SetPosition(17);
  EXPECT_EQ(GetZipEntryCount(zip64), 2);
  EXPECT_EQ(zip64.Position(), 0);
  // The locator's total-disk field at offset 16 is set to 3. The disk count returned is 2, the
  // number of disks before the last one.
  Put32(z.Bytes, z.LocatorPos + 16, 3);  // three disks
  EXPECT_EQ(GetZipDiskCount(Write("disks.zip", z.Bytes)), 2);

  // A missing file makes GetZipDiskCount throw EExtFileStreamError, whereas GetZipFileInfo returns
  // 2.
  EXPECT_THROW(GetZipDiskCount(Path("missing.zip")), EExtFileStreamError);
}

TEST_F(ZipReadTest, OpenFailureAndSegmentNames)
{
  try {
    // The constructor already opens the file, so a missing archive throws here, before
    // ReadDirectory is called.
    TZipRead zip(Path("missing.zip"));
    ADD_FAILURE() << "opened";
  } catch (const EZipError &E) {
    EXPECT_EQ(E.ZipError(), 0x4102);
    EXPECT_EQ(E.Message(), QStringLiteral("Error opening \"%1\"").arg(Path("missing.zip")));
    EXPECT_FALSE(E.SysErrorMsg().isEmpty());
  }
  // A code given as 0x20F is reported as 0x420F.
  EXPECT_EQ(EZipError("x", 0x20F).ZipError(), 0x420F);

  // Segment index 0 maps to .z01, and the number has at least two digits, so 99 gives .z100. A
  // path without an extension gets .z01 appended, and the dot in the folder name is not taken as
  // an extension.
  EXPECT_EQ(ZipSegmentName("/b/backup.zip", 0), "/b/backup.z01");
  EXPECT_EQ(ZipSegmentName("/b/backup.zip", 1), "/b/backup.z02");
  EXPECT_EQ(ZipSegmentName("/b/backup.zip", 99), "/b/backup.z100");
  EXPECT_EQ(ZipSegmentName("/b.x/backup", 0), "/b.x/backup.z01");
}

TEST_F(ZipReadTest, CopyToZipCopiesARangeThroughAWorker)
{
  // The source is random bytes and not a zip file. CopyToZip copies a raw byte range.
  const QByteArray data = RandomBytes(300000, 11);
  const QString source = Write("source.zip", data);
  {
    TZipRead reader(source);
    TZip target(Path("target.zip"), TArchivePassword(), 4096, fmCreate);
    reader.SetFilePosition(1000);
    // On success it returns 0 and moves the reader by the copied count: 1000 + 250000 = 251000.
    EXPECT_EQ(reader.CopyToZip(target, 250000), 0);
    EXPECT_EQ(reader.FilePosition(), 251000);
    EXPECT_EQ(target.FilePosition(), 250000);
    // more than the source holds: a read failure
    reader.SetFilePosition(data.size() - 10);
    // Only 10 bytes remain past the position, but 100 are asked for, so the copy reports
    // ceReadFile.
    EXPECT_EQ(reader.CopyToZip(target, 100), ceReadFile);
  }
  // target is closed at the end of its scope before this read. Its first 250000 bytes equal source
  // bytes 1000 through 250999.
  EXPECT_EQ(Read(Path("target.zip")).left(250000), data.mid(1000, 250000));
}

}  // namespace
