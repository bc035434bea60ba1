/*
 * Drives TZipRead end to end. Archives either come from external tools (zip, Python's zipfile,
 * 7-Zip, bsdtar) or are written here byte by byte and cut into segment files; members are then
 * extracted, compared against source files, or streamed into memory. Raised catches each EZipError
 * and reduces it to a code, a message and a system text, so every test can check exactly which
 * error a situation gives. Many tests also check what is left behind afterwards: no partial
 * target, an existing target kept after a failure, and an empty private temporary folder. Progress
 * and timeout callbacks are used to cancel, slow down or disturb an extraction at a chosen moment.
 */
#include "engine/workers/zipextract.h"

#include "core/crypt.h"
#include "core/privatetemp.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine_testutil.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <vector>

using namespace enginetest;

namespace {

// ---- Data -----------------------------------------------------------------------------------------

// Text that compresses well.
QByteArray TextBytes(int Size)
{
  // The repeated line text lets deflate shrink these members far below their size, unlike
  // RandomBytes.
  return NumberedLines(Size, " of a text that compresses well\n");
}

// ---- Archives written here: one stream of members cut into segment files ------------------------

constexpr uint32_t DosTime = 0x58A66A3C;  // 2024-05-06 13:17:56

// One member to lay out: its name, its content, and whether the data are deflated (method 8) or
// stored (method 0).
struct TSpanMember {
  QByteArray Name;
  QByteArray Content;
  bool Deflated = false;
};

// The members one after the other behind the spanning mark, as a writer of segmented archives
// puts them down before cutting.
struct TLayout {
  std::vector<TSpanMember> Members;
  // The whole stream, beginning with the 4-byte spanning mark.
  QByteArray Bytes;
  std::vector<int64_t> Local;    // local headers
  std::vector<int64_t> DataEnd;  // the byte behind each member's data
  // The bytes actually written after each name: the deflated or the raw content. Their sizes are
  // the compressed sizes.
  std::vector<QByteArray> Stored;
};

// Writes the mark, then for each member a 30-byte local header followed by the name and the data.
// The header holds: signature, version 20, flags 0, method, time, CRC of the content, compressed
// size, uncompressed size, name length, and no extra field. The offsets recorded before each
// header and after each data let tests put cuts exactly at member edges.
TLayout Layout(const std::vector<TSpanMember> &Members)
{
  TLayout l;
  l.Members = Members;
  Add32(l.Bytes, 0x08074b50);
  for (const TSpanMember &m : Members) {
    // The CRC and the uncompressed size below are taken from the content, while the compressed
    // size is taken from data, so the two sizes differ for deflated members.
    const QByteArray data = m.Deflated ? Deflate(m.Content) : m.Content;
    l.Local.push_back(l.Bytes.size());
    Add32(l.Bytes, 0x04034b50);
    Add16(l.Bytes, 20);
    Add16(l.Bytes, 0);
    Add16(l.Bytes, m.Deflated ? 8 : 0);
    Add32(l.Bytes, DosTime);
    Add32(l.Bytes, Crc(m.Content));
    Add32(l.Bytes, uint32_t(data.size()));
    Add32(l.Bytes, uint32_t(m.Content.size()));
    Add16(l.Bytes, uint32_t(m.Name.size()));
    Add16(l.Bytes, 0);
    l.Bytes += m.Name + data;
    l.DataEnd.push_back(l.Bytes.size());
    l.Stored.push_back(data);
  }
  return l;
}

// Writes the layout cut at Cuts (offsets into Bytes) as ZipName's segment files and ZipName,
// which also holds the directory and the end record.
void WriteSpanned(const QString &ZipName, const TLayout &L, const std::vector<int64_t> &Cuts)
{
  // starts[k] is where segment k begins; segment k runs up to Cuts[k], and the piece after the
  // last cut goes into ZipName itself. For example, cuts {100, 250} give segment 0 = [0,100),
  // segment 1 = [100,250), and the main file from byte 250 on.
  std::vector<int64_t> starts{0};
  starts.insert(starts.end(), Cuts.begin(), Cuts.end());
  for (size_t k = 0; k < Cuts.size(); ++k)
    WriteFileBytes(ZipSegmentName(ZipName, int(k)), L.Bytes.mid(starts[k], Cuts[k] - starts[k]));
  // The directory follows the last piece in the same file, so its offset is that piece's length.
  QByteArray last = L.Bytes.mid(starts.back());
  const int64_t dirOffset = last.size();
  for (size_t i = 0; i < L.Members.size(); ++i) {
    const TSpanMember &m = L.Members[i];
    // A member's disk is the last segment whose start is not past its local header. The directory
    // stores the header's offset relative to the start of that segment.
    size_t disk = 0;
    while (disk + 1 < starts.size() && starts[disk + 1] <= L.Local[i])
      ++disk;
    // A 46-byte central header that mirrors the local one, adding the disk number, attributes and
    // the relative local offset. There is no extra field or comment.
    Add32(last, 0x02014b50);
    Add16(last, 20);
    Add16(last, 20);
    Add16(last, 0);
    Add16(last, m.Deflated ? 8 : 0);
    Add32(last, DosTime);
    Add32(last, Crc(m.Content));
    Add32(last, uint32_t(L.Stored[i].size()));
    Add32(last, uint32_t(m.Content.size()));
    Add16(last, uint32_t(m.Name.size()));
    Add16(last, 0);
    Add16(last, 0);
    Add16(last, uint32_t(disk));
    Add16(last, 0);
    Add32(last, 0x20);
    Add32(last, uint32_t(L.Local[i] - starts[disk]));
    last += m.Name;
  }
  // Counts only the central headers just appended behind the last piece.
  const int64_t dirSize = last.size() - dirOffset;
  // The end record gives the number of cuts both as this disk's number and as the directory's
  // disk, so the main file is the disk after the last segment. With no cuts, both are 0 and the
  // result is an ordinary single-file archive.
  Add32(last, 0x06054b50);
  Add16(last, uint32_t(Cuts.size()));
  Add16(last, uint32_t(Cuts.size()));
  Add16(last, uint32_t(L.Members.size()));
  Add16(last, uint32_t(L.Members.size()));
  Add32(last, uint32_t(dirSize));
  Add32(last, uint32_t(dirOffset));
  Add16(last, 0);
  WriteFileBytes(ZipName, last);
}

// ---- Results --------------------------------------------------------------------------------------

struct TRaised {
  int Code = 0;  // ZipError; 0 when nothing was raised
  QString Message;
  QString SysMsg;
};

// Runs Call and turns an EZipError into its code and texts; other exceptions pass through. A call
// that raises nothing leaves Code at 0, which the tests read as success.
TRaised Raised(const std::function<void()> &Call)
{
  TRaised r;
  try {
    Call();
  } catch (const EZipError &e) {
    r.Code = e.ZipError();
    r.Message = e.Message();
    r.SysMsg = e.SysErrorMsg();
  }
  return r;
}

// Whole seconds, so the value can be compared with DosTimeToUnixTime of the member's timestamp.
int64_t MTime(const QString &Path)
{
  return QFileInfo(Path).lastModified().toSecsSinceEpoch();
}

// Each test works in its own temporary folder. Several tests check afterwards that
// PrivateTempDir() is empty, so any assembly file the worker fails to remove shows up as a
// failure.
class ZipExtractTest : public ::testing::Test {
 protected:
  QString Path(const QString &Name) const { return Dir.filePath(Name); }

  // Writes the files below Path(Folder).
  void WriteFiles(const QString &Folder, const QMap<QString, QByteArray> &Files)
  {
    for (auto it = Files.begin(); it != Files.end(); ++it)
      WriteFileBytes(Path(Folder + u'/' + it.key()), it.value());
  }

  // Extracts every member below Path(Folder) and checks each file against Files (names as
  // listed); returns the names extracted.
  static QStringList ExtractAll(TZipRead &Zip, const QString &Dest,
                                const QMap<QString, QByteArray> &Files)
  {
    QStringList names;
    for (int i = 0; i < Zip.Directory().Count(); ++i) {
      const QString name = Zip.Directory().Strings(i);
      const TPkHeader entry = Zip.Directory().Header(i);
      // The returned target must be the path ZipMemberPath derives from the member's name, so
      // folders and files land where the name says.
      const QString path = ExtractZipMember(Zip, i, Dest);
      EXPECT_EQ(path, ZipMemberPath(Dest, name));
      // Directory members need only exist as folders; they are not counted among the names
      // returned.
      if (entry.IsDir) {
        EXPECT_TRUE(QFileInfo(path).isDir()) << name.toStdString();
        continue;
      }
      names << name;
      EXPECT_TRUE(Files.contains(name)) << name.toStdString();
      EXPECT_TRUE(ReadFile(path) == Files.value(name)) << name.toStdString();
      // Each extracted file's modification time must come from the member's DOS timestamp.
      EXPECT_EQ(MTime(path), DosTimeToUnixTime(entry.TimeStamp)) << name.toStdString();
    }
    return names;
  }

  PrivateTempBelow PrivateTemp;
  QTemporaryDir Dir;
};

}  // namespace

// ---- Archives of one file ---------------------------------------------------------------------

TEST_F(ZipExtractTest, InfoZipArchiveIsExtractedAndCompared)
{
  REQUIRE_TOOL("zip");
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("docs/readme.txt"), TextBytes(200000)},
      {QString::fromUtf8("docs/Grüße.txt"), QByteArray("hello")},
      {QStringLiteral("empty.txt"), QByteArray()},
      {QStringLiteral("random.bin"), RandomBytes(70000, 1)},
  };
  WriteFiles(QStringLiteral("src"), files);
  // zip runs inside src with ".", so member names are relative paths such as docs/readme.txt,
  // matching the map's keys.
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), Path("a.zip"),
                                  QStringLiteral(".")},
          Path("src"));

  TZipRead zip(Path("a.zip"));
  zip.ReadDirectory();
  // The sorted names must equal the sorted keys: each file extracted once, no extra ones, and
  // folders left out.
  QStringList names = ExtractAll(zip, Path("out"), files);
  names.sort();
  QStringList expected = files.keys();
  expected.sort();
  EXPECT_EQ(names, expected);

  // comparison: equal, different content, different size, no reference
  for (const QString &name : files.keys())
    EXPECT_EQ(Raised([&] {
                zip.CompareToFile(zip.Directory().IndexOf(name), Path(QStringLiteral("src/") + name));
              }).Code,
              0)
        << name.toStdString();
  const int readme = zip.Directory().IndexOf(QStringLiteral("docs/readme.txt"));
  QByteArray changed = files.value(QStringLiteral("docs/readme.txt"));
  // One byte changed deep inside keeps the size equal, so the compare must reach that byte to
  // notice it. The copy with one extra byte differs only in size and gets its own code, 0x4115.
  changed[123456] = '#';
  WriteFileBytes(Path("changed.txt"), changed);
  WriteFileBytes(Path("longer.txt"), changed + "x");
  const TRaised different = Raised([&] { zip.CompareToFile(readme, Path("changed.txt")); });
  EXPECT_EQ(different.Code, 0x411E);
  // The message names the archive by its full path but the compared file only by its file name.
  EXPECT_EQ(different.Message,
            QStringLiteral("Error comparing file from \"%1\" to \"changed.txt\"").arg(Path("a.zip")));
  EXPECT_EQ(Raised([&] { zip.CompareToFile(readme, Path("longer.txt")); }).Code, 0x4115);
  EXPECT_EQ(Raised([&] { zip.CompareToFile(readme, Path("none.txt")); }).Code, 0x410E);
  EXPECT_EQ(Raised([&] { zip.CompareToFile(99, Path("none.txt")); }).Code, 0);  // no such line

  // streams: by index, by name without regard to case or separator, unknown names
  TMemoryStream stream;
  EXPECT_TRUE(zip.ExtractToStream(QStringLiteral("DOCS\\README.TXT"), stream));
  // The stream is left at position 0 after being filled, so it can be read at once.
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_TRUE(stream.Data() == files.value(QStringLiteral("docs/readme.txt")));
  TMemoryStream none;
  EXPECT_FALSE(zip.ExtractToStream(QStringLiteral("docs/missing.txt"), none));
  // Indexes outside the directory on either side return false and write nothing into the stream.
  EXPECT_FALSE(zip.ExtractToStream(-1, none));
  EXPECT_FALSE(zip.ExtractToStream(zip.Directory().Count(), none));
  EXPECT_EQ(none.Size(), 0);

  // Unlike ExtractToStream, ExtractToFile raises on index -1, with a message naming the archive.
  const TRaised outside = Raised([&] { zip.ExtractToFile(-1, Path("x"), false); });
  EXPECT_EQ(outside.Code, 0x4104);
  EXPECT_EQ(outside.Message, QStringLiteral("Error reading from \"%1\"").arg(Path("a.zip")));
  // The worker's private files must be gone even after these failures.
  EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
}

TEST_F(ZipExtractTest, PythonZipfileUtf8Zip64DataDescriptorsAndAttributes)
{
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
    QY_MISSING_PEER("/usr/bin/python3 is not installed");
  const QMap<QString, QByteArray> files = {
      {QString::fromUtf8("Grüße/ünïcödé.txt"), TextBytes(150000)},
      {QStringLiteral("stored64.bin"), RandomBytes(40000, 2)},
      {QStringLiteral("readonly.txt"), QByteArray("keep me as I am")},
      {QStringLiteral("streamed.txt"), TextBytes(90000)},
      {QStringLiteral("streamed.bin"), RandomBytes(30000, 3)},
  };
  // The sources are written under numbers in the map's sorted key order. The script's names list
  // repeats that order, so src(i) holds the content of names[i].
  int n = 0;
  for (auto it = files.begin(); it != files.end(); ++it)
    WriteFileBytes(Path(QStringLiteral("src/%1").arg(n++)), it.value());
  // Writes py.zip with a deflated and a stored member, both forced to ZIP64, and a read-only
  // member whose external attributes carry Unix mode 0444 in their high half. It then writes
  // dd.zip through a writer without seek, so zipfile puts the sizes into data descriptors.
  const char *script = R"(
import zipfile
src = lambda i: open('src/%d' % i, 'rb').read()
names = ['Grüße/ünïcödé.txt', 'readonly.txt', 'stored64.bin', 'streamed.bin', 'streamed.txt']
when = (2024, 5, 6, 13, 17, 56)
with zipfile.ZipFile('py.zip', 'w') as z:
    zi = zipfile.ZipInfo(names[0], when)
    zi.compress_type = zipfile.ZIP_DEFLATED
    with z.open(zi, 'w', force_zip64=True) as f:
        f.write(src(0))
    zi = zipfile.ZipInfo(names[2], when)
    with z.open(zi, 'w', force_zip64=True) as f:
        f.write(src(2))
    zi = zipfile.ZipInfo(names[1], when)
    zi.external_attr = 0x21 | (0o444 << 16)
    z.writestr(zi, src(1))

class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

with open('dd.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo(names[4], when), src(4), zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo(names[3], when), src(3), zipfile.ZIP_STORED)
)";
  RunToolIn(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
          Dir.path());

  // an existing read-only destination is replaced
  WriteFileBytes(Path("out/readonly.txt"), "old");
  // Only the owner may read the file, so replacing it takes more than opening it for writing.
  QFile::setPermissions(Path("out/readonly.txt"), QFileDevice::ReadOwner);

  QStringList names;
  // Both archives extract into the same out folder; py.zip's readonly.txt replaces the read-only
  // "old" file.
  for (const char *archive : {"py.zip", "dd.zip"}) {
    TZipRead zip(Path(QLatin1String(archive)));
    zip.ReadDirectory();
    names += ExtractAll(zip, Path("out"), files);
    if (QLatin1String(archive) == QLatin1String("dd.zip")) {
      // the sizes of these members stand in data descriptors behind the data
      for (int i = 0; i < zip.Directory().Count(); ++i)
        EXPECT_TRUE(zip.Directory().Member(i).GpFlag & 0x0008);
    }
  }
  EXPECT_EQ(names.size(), files.size());
  // the member's attributes: read-only or not
  EXPECT_FALSE(QFile::permissions(Path("out/readonly.txt")) & QFileDevice::WriteOwner);
  EXPECT_TRUE(QFile::permissions(Path("out/stored64.bin")) & QFileDevice::WriteOwner);
  // Only the top-level folder and the files may remain: no temporary or partial file beside them.
  EXPECT_EQ(Entries(Path("out")),
            QStringList({QString::fromUtf8("Grüße"), QStringLiteral("readonly.txt"),
                         QStringLiteral("stored64.bin"), QStringLiteral("streamed.bin"),
                         QStringLiteral("streamed.txt")}));
}

// ---- AES and other encryption ---------------------------------------------------------------------

TEST_F(ZipExtractTest, SevenZipAesMembersWithRightWrongAndNoPassword)
{
  REQUIRE_TOOL("7zz");
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("text.txt"), TextBytes(120000)},
      {QString::fromUtf8("Grüße.bin"), RandomBytes(20000, 4)},
  };
  WriteFiles(QStringLiteral("src"), files);
  const QByteArray password("Secret pass 1");
  // Each variant's extra switches come as one string that is split on spaces: AES-256 deflated,
  // AES-256 with -mx0, and AES-128.
  const char *variants[][2] = {{"aes256.zip", "-mem=AES256"},
                               {"aes256-stored.zip", "-mem=AES256 -mx0"},
                               {"aes128.zip", "-mem=AES128"}};
  for (const auto &v : variants) {
    SCOPED_TRACE(v[0]);
    const QString archive = Path(QLatin1String(v[0]));
    QStringList args = {QStringLiteral("a"), QStringLiteral("-tzip"),
                        QStringLiteral("-p") + QString::fromLatin1(password)};
    args += QString::fromLatin1(v[1]).split(u' ');
    args << archive << QStringLiteral("text.txt") << QString::fromUtf8("Grüße.bin");
    RunToolIn(QStringLiteral("7zz"), args, Path("src"));
    const QString out = Path(QStringLiteral("out-") + QLatin1String(v[0]));

    // no password: the restore program asks for one
    TZipRead zip(archive);
    zip.ReadDirectory();
    const int text = zip.Directory().IndexOf(QStringLiteral("text.txt"));
    const TPkHeader entry = zip.Directory().Header(text);
    EXPECT_EQ(Raised([&] { zip.ExtractToFile(text, out + "/text.txt", true); }).Code, 0x410B);
    EXPECT_EQ(Raised([&] { zip.CompareToFile(text, Path("src/text.txt")); }).Code, 0x410B);

    // a wrong password: message number 11, the existing file stays as it was, nothing else
    // appears beside it
    WriteFileBytes(out + "/text.txt", "old content");
    // The password is given together with the member's EncMode, on the reader that already read
    // its directory.
    zip.InitEncryption(TArchivePassword("wrong password", entry.EncMode));
    const TRaised wrong = Raised([&] { zip.ExtractToFile(text, out + "/text.txt", true); });
    // The low byte of the code carries the copy error message number. The whole code is the same
    // 0x410B as with no password at all.
    EXPECT_EQ(wrong.Code & 0xFF, ceDecryptionFailed);
    EXPECT_EQ(wrong.Code, 0x410B);
    // A rejected password does not set the reader's error flag.
    EXPECT_FALSE(zip.ErrorFlag());
    EXPECT_EQ(ReadFile(out + "/text.txt"), "old content");
    EXPECT_EQ(Entries(out), QStringList{QStringLiteral("text.txt")});

    // asked again, the right one
    zip.InitEncryption(TArchivePassword(password, entry.EncMode));
    // With the right password, both members are extracted and the old text.txt is replaced.
    EXPECT_EQ(ExtractAll(zip, out, files).size(), 2);
    for (const QString &name : files.keys())
      EXPECT_EQ(Raised([&] {
                  zip.CompareToFile(zip.Directory().IndexOf(name), Path(QStringLiteral("src/") + name));
                }).Code,
                0);

    // a flipped byte in the encrypted data is damage, not a wrong password: no new prompt
    QByteArray bytes = ReadFile(archive);
    // Reads the local header at the member's offset; the stream then stands where the member's
    // data begin.
    TMemoryStream member(bytes);
    member.SetPosition(entry.Offset);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(member, info));
    // The salt length follows from KeyMode as 4*KeyMode+4, so KeyMode 3 gives 16 bytes and KeyMode
    // 1 gives 8. Two bytes of password verifier follow the salt, and the flipped bit lies 300
    // bytes beyond them.
    const int salt = 4 * info.KeyMode + 4;
    bytes[qsizetype(member.Position() + salt + 2 + 300)] ^= 0x20;  // behind salt and verifier
    WriteFileBytes(Path("damaged.zip"), bytes);
    // Here the password goes to the constructor; it passes the verifier, so only the data can
    // fail.
    TZipRead damaged(Path("damaged.zip"), TArchivePassword(password, entry.EncMode));
    damaged.ReadDirectory();
    // Damaged data raise 0x4109 rather than the password code 0x410B, and no target file is
    // created.
    EXPECT_EQ(Raised([&] { damaged.ExtractToFile(text, out + "/damaged.txt", false); }).Code,
              0x4109);
    EXPECT_FALSE(QFileInfo::exists(out + "/damaged.txt"));
  }
}

// libarchive writes members of some size as AE-1, which keeps the CRC-32 of the data: it is
// checked for members stored inside the encryption as for deflated ones.
TEST_F(ZipExtractTest, LibarchiveAe1MembersAreCheckedAgainstTheirCrc)
{
  REQUIRE_TOOL("bsdtar");
  const QByteArray content = TextBytes(60000);
  WriteFileBytes(Path("src/a.txt"), content);
  ASSERT_TRUE(QDir().mkpath(Path("out")));
  struct TCase {
    const char *Archive;
    const char *Options;
    uint16_t Method;  // inside the encryption
  } cases[] = {
      {"stored.zip", "zip:encryption=aes256,zip:compression=store", 0},
      {"deflated.zip", "zip:encryption=aes256", 8},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Archive);
    const QString archive = Path(QLatin1String(c.Archive));
    RunToolIn(QStringLiteral("bsdtar"),
              {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
               QLatin1String(c.Options), QStringLiteral("--passphrase"), QStringLiteral("pw"),
               QStringLiteral("-cf"), archive, QStringLiteral("a.txt")},
              Path("src"));
    QByteArray bytes = ReadFile(archive);
    {
      TZipRead zip(archive, TArchivePassword("pw"));
      zip.ReadDirectory();
      ASSERT_EQ(zip.Directory().Count(), 1);
      const TPkHeader entry = zip.Directory().Header(0);
      ASSERT_EQ(entry.EncVers, 1);  // the case needs AE-1
      ASSERT_EQ(entry.EncMeth, c.Method);
      // The directory's CRC must be that of the plain content, so changing it below makes a real
      // mismatch for both methods.
      ASSERT_EQ(entry.CRC, Crc(content));
      EXPECT_EQ(Raised([&] { zip.ExtractToFile(0, Path("out/a.txt"), false); }).Code, 0);
      EXPECT_TRUE(ReadFile(Path("out/a.txt")) == content);
    }
    // one bit of the CRC changed in the directory and the data descriptor (the local header
    // of a streamed member holds 0)
    const qsizetype central = bytes.lastIndexOf("PK\x01\x02");
    // Searching backwards from the central header finds the data descriptor of this single member.
    const qsizetype descriptor = bytes.lastIndexOf("PK\x07\x08", central);
    ASSERT_GT(central, 0);
    ASSERT_GT(descriptor, 0);
    // A central header keeps its CRC-32 at offset 16 and a data descriptor at offset 4. Flipping
    // both leaves no copy of the right value.
    bytes[central + 16] = char(bytes[central + 16] ^ 0x01);
    bytes[descriptor + 4] = char(bytes[descriptor + 4] ^ 0x01);
    const QString damaged = Path(QStringLiteral("crc-") + QLatin1String(c.Archive));
    WriteFileBytes(damaged, bytes);
    TZipRead zip(damaged, TArchivePassword("pw"));
    zip.ReadDirectory();
    const QString out = Path(QStringLiteral("out/") + damaged.section(u'/', -1));
    const TRaised r = Raised([&] { zip.ExtractToFile(0, out, false); });
    // The mismatch raises 0x4104 with "CRC error" as system text, for stored and deflated members
    // alike, and the target is not left behind.
    EXPECT_EQ(r.Code, 0x4104);
    EXPECT_EQ(r.SysMsg, QStringLiteral("CRC error"));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(Raised([&] { zip.CompareToFile(0, Path("src/a.txt")); }).Code, 0x4104);
  }
}

// A full disk while a member is written is a failure of the target: the error names the
// target, with the full disk's system text. /dev/full, given as the full target name, is
// written in place.
TEST_F(ZipExtractTest, AFullDiskNamesTheTarget)
{
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    QY_MISSING_PEER("/dev/full is not available");
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
    QY_MISSING_PEER("/usr/bin/python3 is not installed");
  WriteFileBytes(Path("src/data"), RandomBytes(100000, 3));
  // One stored and one deflated member of the same random data, so both write paths reach the full
  // device.
  PythonIn("import zipfile\n"
           "d=open('src/data','rb').read()\n"
           "with zipfile.ZipFile('full.zip','w') as z:\n"
           "  z.writestr('stored.bin',d,zipfile.ZIP_STORED)\n"
           "  z.writestr('deflated.bin',d,zipfile.ZIP_DEFLATED)\n",
           Dir.path());
  TZipRead zip(Path("full.zip"));
  zip.ReadDirectory();
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    SCOPED_TRACE(zip.Directory().Strings(i).toStdString());
    // Every write to /dev/full fails with no space left.
    const TRaised r = Raised([&] { zip.ExtractToFile(i, QStringLiteral("/dev/full"), false); });
    EXPECT_EQ(r.Code, 0x4107);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("\"/dev/full\""))) << r.Message.toStdString();
    EXPECT_FALSE(r.Message.contains(QStringLiteral("full.zip"))) << r.Message.toStdString();
    // The system text is the platform's disk-full text, so the copy error text built from the code
    // and that text includes the low-disk-space text.
    EXPECT_EQ(r.SysMsg, SystemErrorText(platform::ERROR_DISK_FULL));
    // Unlike a rejected password, this failure sets the error flag.
    EXPECT_TRUE(zip.ErrorFlag());
    EXPECT_TRUE(GetCopyErrorText(r.Code, QStringLiteral("/dev/full"), r.SysMsg)
                    .contains(GetCopyErrorText(ceLowDiskSpace)));
  }
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // written in place, never replaced
}

TEST_F(ZipExtractTest, TraditionalEncryptionIsNotReadEvenWithAPassword)
{
  REQUIRE_TOOL("zip");
  WriteFileBytes(Path("src/secret.txt"), TextBytes(5000));
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"),
                                  Path("old.zip"), QStringLiteral("secret.txt")},
          Path("src"));
  // The result is the same code without a password and with the right one, so no password opens
  // traditional encryption here.
  for (const QByteArray &password : {QByteArray(), QByteArray("pw")}) {
    TZipRead zip(Path("old.zip"), TArchivePassword(password));
    zip.ReadDirectory();
    EXPECT_TRUE(zip.IsEncrypted(0));
    EXPECT_EQ(Raised([&] { zip.ExtractToFile(0, Path("secret.txt"), false); }).Code, 0x4122);
    // also when asked through the entry: the worker does not try AES on it
    EXPECT_EQ(Raised([&] {
                zip.ExtractToFile(zip.Directory().Header(0), Path("secret.txt"), false);
              }).Code,
              0x4122);
    EXPECT_FALSE(QFileInfo::exists(Path("secret.txt")));
  }
}

// ---- Segmented archives -------------------------------------------------------------------------

TEST_F(ZipExtractTest, InfoZipSplitArchiveMembersSpanSegments)
{
  REQUIRE_TOOL("zip");
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("a.bin"), RandomBytes(150000, 5)},  // over three segments
      {QStringLiteral("b.txt"), TextBytes(300000)},
      {QStringLiteral("c.bin"), RandomBytes(30000, 6)},
  };
  WriteFiles(QStringLiteral("src"), files);
  // -s 64k cuts the archive into 64 KiB segments named sp.z01, sp.z02 and so on beside sp.zip;
  // sp.z03 must exist.
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("64k"),
                                  Path("sp.zip"), QStringLiteral("a.bin"), QStringLiteral("b.txt"),
                                  QStringLiteral("c.bin")},
          Path("src"));
  ASSERT_TRUE(QFile::exists(Path("sp.z03")));
  // copied from other media: a segment's name in another case
  ASSERT_TRUE(QFile::rename(Path("sp.z02"), Path("SP.Z02")));

  TZipRead zip(Path("sp.zip"));
  zip.ReadDirectory();
  // NumberOfSegments counts the .zNN files, not sp.zip itself.
  ASSERT_EQ(zip.NumberOfSegments(), 3);
  const TPkHeader a = zip.Directory().Header(zip.Directory().IndexOf(QStringLiteral("a.bin")));
  EXPECT_EQ(a.Segment, 0u);
  // a.bin starts in the first segment, but its data end beyond 2*65536 bytes, so reading it passes
  // through the renamed SP.Z02.
  EXPECT_GT(a.Offset + a.CSize, 2 * 65536);
  EXPECT_EQ(ExtractAll(zip, Path("out"), files).size(), 3);
  for (const QString &name : files.keys())
    EXPECT_EQ(Raised([&] {
                zip.CompareToFile(zip.Directory().IndexOf(name), Path(QStringLiteral("src/") + name));
              }).Code,
              0)
        << name.toStdString();
  WriteFileBytes(Path("changed.bin"), RandomBytes(150000, 99));
  EXPECT_EQ(Raised([&] { zip.CompareToFile(zip.Directory().IndexOf(QStringLiteral("a.bin")),
                                           Path("changed.bin")); })
                .Code,
            0x411E);
  TMemoryStream stream;
  EXPECT_TRUE(zip.ExtractToStream(QStringLiteral("a.bin"), stream));
  EXPECT_TRUE(stream.Data() == files.value(QStringLiteral("a.bin")));

  // a segment that is missing
  ASSERT_TRUE(QFile::remove(Path("SP.Z02")));
  // a.bin needs SP.Z02, which is now gone: the call raises 0x4124, and out/a.bin from the earlier
  // extraction stays as it was.
  const TRaised missing = Raised([&] { zip.ExtractToFile(zip.Directory().IndexOf(QStringLiteral("a.bin")),
                                                         Path("out/a.bin"), false); });
  EXPECT_EQ(missing.Code, 0x4124);
  EXPECT_TRUE(ReadFile(Path("out/a.bin")) == files.value(QStringLiteral("a.bin")));  // kept
  EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
}

TEST_F(ZipExtractTest, MembersAtSegmentEdgesAndAcrossThreeSegments)
{
  const std::vector<TSpanMember> members = {
      {"first.txt", TextBytes(50000), true},         // ends exactly where its segment ends
      {"middle.bin", RandomBytes(100000, 8), false},  // over three segments
      {"last.txt", TextBytes(3000), true},
  };
  const TLayout layout = Layout(members);
  // Cutting at the byte after first.txt's data ends segment 0 exactly there, so middle.bin's
  // header opens segment 1.
  const int64_t cut1 = layout.DataEnd[0];
  // 30 header bytes plus the 10-byte name "middle.bin" bring the cut to the start of its data.
  // cut2 falls 40000 bytes into the data and cut3 30000 bytes further, so its 100000 bytes lie in
  // segments 1 and 2 and in the main file.
  const int64_t cut2 = layout.Local[1] + 30 + 10 + 40000;
  const int64_t cut3 = cut2 + 30000;
  WriteSpanned(Path("edge.zip"), layout, {cut1, cut2, cut3});
  QMap<QString, QByteArray> files;
  for (const TSpanMember &m : members)
    files.insert(QString::fromLatin1(m.Name), m.Content);

  TZipRead zip(Path("edge.zip"));
  zip.ReadDirectory();
  ASSERT_EQ(zip.NumberOfSegments(), 3);
  // Member 1's segment is the disk WriteSpanned computed for it: segment 1, where its header
  // begins.
  EXPECT_EQ(zip.Directory().Member(1).Segment, 1u);
  EXPECT_EQ(ExtractAll(zip, Path("out"), files).size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Raised([&] {
                zip.CompareToFile(i, Path(QStringLiteral("out/") + zip.Directory().Strings(i)));
              }).Code,
              0);
    TMemoryStream stream;
    EXPECT_TRUE(zip.ExtractToStream(i, stream));
    EXPECT_TRUE(stream.Data() == members[size_t(i)].Content);
  }

  // without the third segment the member over three segments cannot be read; the others can
  ASSERT_TRUE(QFile::remove(ZipSegmentName(Path("edge.zip"), 2)));
  // Segment index 2 is the third segment file, through which middle.bin's data pass.
  EXPECT_EQ(Raised([&] { zip.ExtractToFile(1, Path("middle.bin"), false); }).Code, 0x4124);
  EXPECT_EQ(Raised([&] { zip.CompareToFile(1, Path("out/middle.bin")); }).Code, 0x4124);
  EXPECT_EQ(Raised([&] { zip.ExtractToFile(0, Path("first.txt"), false); }).Code, 0);
  EXPECT_EQ(Raised([&] { zip.ExtractToFile(2, Path("last.txt"), false); }).Code, 0);
  EXPECT_FALSE(QFileInfo::exists(Path("middle.bin")));
}

TEST_F(ZipExtractTest, LargeMembersAcrossSegmentsAreAssembledInAPrivateFile)
{
  // Zero-filled content deflates to very little. Both members still cross a cut placed 1000 bytes
  // before the end of their data.
  const std::vector<TSpanMember> members = {
      {"large.bin", QByteArray(60 * 1024 * 1024, '\0'), true},
      {"small.bin", QByteArray(4 * 1024 * 1024, '\0'), true},
  };
  const TLayout layout = Layout(members);
  const int64_t cut1 = layout.DataEnd[0] - 1000;
  const int64_t cut2 = layout.DataEnd[1] - 1000;
  WriteSpanned(Path("large.zip"), layout, {cut1, cut2});

  TZipRead zip(Path("large.zip"));
  zip.ReadDirectory();
  QStringList seen;
  zip.SetOnProgress([&](TFileAction A, int64_t N, bool) {
    if (A == acUnCompress && N < 0)  // the extraction begins: the assembled data are there
      seen = Entries(PrivateTempDir());
  });
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    seen.clear();
    const TRaised r = Raised([&] { zip.ExtractToFile(i, Path("out.bin"), false); });
    EXPECT_EQ(r.Code, 0) << r.SysMsg.toStdString();
    // Only the 60 MiB member is expected to be assembled in the private folder, as one file named
    // with a "zip" prefix. The 4 MiB member crosses a cut too, yet leaves nothing there. After
    // each call the folder must be empty again.
    EXPECT_EQ(seen.size(), i == 0 ? 1 : 0) << seen.join(u' ').toStdString();
    for (const QString &name : seen)
      EXPECT_TRUE(name.startsWith(QStringLiteral("zip"))) << name.toStdString();
    EXPECT_EQ(QFileInfo(Path("out.bin")).size(), members[size_t(i)].Content.size());
    EXPECT_EQ(Crc(ReadFile(Path("out.bin"))), Crc(members[size_t(i)].Content));
    EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
  }
}

// Another account owns a split archive and swaps its first segment at a chosen moment: while
// an earlier member is read (a.bin, which starts in that segment), or during the copy of the
// member that lies in it (b.txt). The reader opens what it did not open before only as the
// regular file it found when it read the directory, waits for no pipe, and says which segment
// and why; a segment that only grows behind the member's data is read as before.
TEST_F(ZipExtractTest, ASegmentSwappedByAnotherAccountIsNeverReadAndNamed)
{
  for (const char *tool : {"zip", "sh", "ln", "mkfifo", "mv", "cp", "truncate", "python3"})
    if (!HaveTool(QString::fromLatin1(tool)))
      QY_MISSING_PEER(tool);
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qyseg"));
  // The account may enter the test's folder (which lies in the test's private temporary folder).
  for (const QString &folder : {QFileInfo(Dir.path()).absolutePath(), Dir.path()})
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  const QString secret = Path("secret.txt");
  WriteFileBytes(secret, "only root may read this\n");
  // With mode 0600 only its owner can read the secret, so extracting through a link to it would
  // copy it into b.txt.
  ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
  // b.txt is handed to zip first below, and both members must start in sp.z01, the segment the
  // scripts swap.
  const QMap<QString, QByteArray> files = {{QStringLiteral("b.txt"), RandomBytes(20000, 7)},
                                           {QStringLiteral("a.bin"), RandomBytes(150000, 8)}};
  WriteFiles(QStringLiteral("src"), files);

  const char *const moved = "is no longer a regular file: it is a symbolic link now";
  const struct {
    const char *Name;
    const char *Script;  // $1 the segment, $2 the secret
    bool DuringB;        // swapped during b.txt's own copy, else during a.bin's
    const char *Reason;  // of b.txt's error; empty: b.txt is read as it was
  } cases[] = {
      {"link to a root-only file", "ln -sfn \"$2\" \"$1\"", false, moved},
      {"link to /dev/zero", "ln -sfn /dev/zero \"$1\"", false, moved},
      {"link to a pipe", "mkfifo \"$1.p\" && ln -sfn \"$1.p\" \"$1\"", false, moved},
      {"named pipe", "rm -f \"$1\" && mkfifo \"$1\"", false,
       "is no longer a regular file: it is a named pipe now"},
      {"folder", "rm -f \"$1\" && mkdir \"$1\"", false,
       "is no longer a regular file: it is a folder now"},
      {"socket",
       "rm -f \"$1\" && python3 -c 'import socket, sys; "
       "socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \"$1\"",
       false, "is no longer a regular file: it is a socket now"},
      {"the same bytes in another file", "cp \"$1\" \"$1.new\" && mv -f \"$1.new\" \"$1\"", false,
       "changed since it was listed: another file stands at its name"},
      {"shrinking", "truncate -s 2000 \"$1\"", true, "Source changed during the copy"},
      {"growing", "head -c 100000 /dev/urandom >> \"$1\"", true, ""},
  };
  int number = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString folder = Path(QStringLiteral("case%1").arg(++number));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString archive = folder + QStringLiteral("/sp.zip");
    RunToolIn(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("64k"), archive,
               QStringLiteral("b.txt"), QStringLiteral("a.bin")},
              Path("src"));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/sp.z02")));
    ASSERT_TRUE(RunTool(QStringLiteral("chown"), {QStringLiteral("-R"), account.Name(), folder}));

    TZipRead zip(archive, TArchivePassword(), 4096);
    zip.ReadDirectory();
    const int a = zip.Directory().IndexOf(QStringLiteral("a.bin"));
    const int b = zip.Directory().IndexOf(QStringLiteral("b.txt"));
    ASSERT_EQ(zip.Directory().Member(b).Segment, 0u);
    ASSERT_EQ(zip.Directory().Member(a).Segment, 0u);
    bool armed = false, swapped = false;
    // The swap runs once, on the first progress call with a positive count after arming. The
    // script runs as the other account, with the segment as $1 and the secret as $2.
    zip.SetOnProgress([&](TFileAction, int64_t Count, bool) {
      if (!armed || swapped || Count <= 0)
        return;
      swapped = true;
      EXPECT_EQ(
          account.Run({QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(c.Script),
                       QStringLiteral("sh"), folder + QStringLiteral("/sp.z01"), secret}),
          0);
    });
    const QString out = folder + QStringLiteral("/out/");
    ASSERT_TRUE(QDir().mkpath(out));
    // Cases that swap during a.bin arm before its extraction, and a.bin must still come out
    // complete and right. The other cases arm only for b.txt.
    armed = !c.DuringB;
    const TRaised first =
        Raised([&] { zip.ExtractToFile(a, out + QStringLiteral("a.bin"), false); });
    EXPECT_EQ(first.Code, 0) << first.SysMsg.toStdString();
    EXPECT_TRUE(ReadFile(out + QStringLiteral("a.bin")) == files.value(QStringLiteral("a.bin")));
    armed = true;
    const TRaised second =
        Raised([&] { zip.ExtractToFile(b, out + QStringLiteral("b.txt"), false); });
    // Every case must have swapped by the end of b.txt, so b.txt's result reflects the change.
    EXPECT_TRUE(swapped);
    if (!*c.Reason) {
      EXPECT_EQ(second.Code, 0) << second.SysMsg.toStdString();
      EXPECT_TRUE(ReadFile(out + QStringLiteral("b.txt")) == files.value(QStringLiteral("b.txt")));
      continue;
    }
    // A swap during b.txt's own copy is a read error, and one found when the segment is opened
    // again is a segment error. Either way, the system text names sp.z01 and the reason.
    EXPECT_EQ(CopyErrorMessage(second.Code), c.DuringB ? ceReadFile : ceReadZipSegment);
    EXPECT_TRUE(second.SysMsg.contains(folder + QStringLiteral("/sp.z01")) &&
                second.SysMsg.contains(QLatin1String(c.Reason)))
        << second.SysMsg.toStdString();
    struct stat st;
    // lstat does not follow links, and it must find nothing at b.txt: no file, no link, no partial
    // output.
    EXPECT_NE(::lstat(QFile::encodeName(out + QStringLiteral("b.txt")).constData(), &st), 0);
  }
}

// ---- Hostile archives, names, cancel ------------------------------------------------------------

TEST(ZipMemberPath, NamesThatLeaveTheFolderAreRefused)
{
  const struct {
    const char *Name;
    const char *Path;  // "" for refused
  } cases[] = {
      {"a.txt", "/dest/a.txt"},
      {"dir/sub/a.txt", "/dest/dir/sub/a.txt"},
      {"dir\\sub\\a.txt", "/dest/dir/sub/a.txt"},
      {"dir/", "/dest/dir"},
      {"./a.txt", "/dest/./a.txt"},
      {"../evil.txt", ""},
      {"dir/../../evil.txt", ""},
      {"dir\\..\\..\\evil.txt", ""},
      {"..", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {"C:/evil.txt", ""},
      {"dir//a.txt", ""},
      {"", ""},
  };
  // Accepted names are joined below /dest with backslashes turned into slashes and a trailing
  // slash dropped; "." parts are kept. A name gives an empty path if it climbs out, is absolute,
  // carries a drive letter, holds an empty part, or is itself empty.
  for (const auto &c : cases)
    EXPECT_EQ(ZipMemberPath(QStringLiteral("/dest"), QString::fromLatin1(c.Name)),
              QString::fromLatin1(c.Path))
        << c.Name;
  // An embedded NUL also gives an empty path.
  EXPECT_TRUE(ZipMemberPath(QStringLiteral("/dest"), QStringLiteral("a") + QChar(0) + "b").isEmpty());
}

TEST_F(ZipExtractTest, DamagedLocalHeadersAndDataNeverGiveAWrongFile)
{
  const std::vector<TSpanMember> members = {
      {"one.txt", TextBytes(20000), true},
      {"two.bin", RandomBytes(3000, 9), false},
      {"three.txt", TextBytes(500), true},
  };
  const TLayout layout = Layout(members);
  // an archive of one file: the same stream without the spanning mark, the directory behind it
  TLayout single = layout;
  // Dropping the 4-byte mark shifts every local offset back by 4. With no cuts, WriteSpanned
  // writes only the main file, with the directory after the data.
  single.Bytes.remove(0, 4);
  for (int64_t &p : single.Local)
    p -= 4;
  WriteSpanned(Path("base.zip"), single, {});
  const QByteArray base = ReadFile(Path("base.zip"));
  // Random flips stay before bodyEnd, inside the members, so the directory remains intact.
  const int64_t bodyEnd = single.DataEnd.back();

  // a local header that is gone, and one whose compressed size runs past the archive
  QByteArray noHeader = base;
  // Overwrites the first byte of the second member's local signature.
  noHeader[qsizetype(single.Local[1])] = 'X';
  QByteArray tooLong = base;
  // Local header offset 18 holds the compressed size, and its byte 3 is the high byte. Setting it
  // to 0x40 adds 0x40000000 bytes, far past the end of the archive.
  tooLong[qsizetype(single.Local[2] + 18 + 3)] = char(0x40);
  const struct {
    const char *Name;
    QByteArray Bytes;
    int Member;
    int Code;
  } cases[] = {{"no local header", noHeader, 1, 0x4104},
               {"size past the end", tooLong, 2, 0x4104}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Path("case.zip"), c.Bytes);
    TZipRead zip(Path("case.zip"));
    zip.ReadDirectory();
    EXPECT_EQ(Raised([&] { zip.ExtractToFile(c.Member, Path("x"), false); }).Code, c.Code);
    EXPECT_FALSE(QFileInfo::exists(Path("x")));
  }

  // random damage in the members: an error, or the right content, and nothing left over
  std::mt19937 random(42);
  // Sixty rounds of three single-bit flips each, from a fixed seed, so any failure repeats.
  for (int round = 0; round < 60; ++round) {
    QByteArray bytes = base;
    for (int k = 0; k < 3; ++k)
      bytes[int(random() % uint32_t(bodyEnd))] ^= char(1 << (random() % 8));
    WriteFileBytes(Path("fuzz.zip"), bytes);
    TZipRead zip(Path("fuzz.zip"));
    zip.ReadDirectory();  // the directory is intact
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      const QString target = Path(QStringLiteral("fuzz-%1").arg(i));
      // Removed first, so a target found after a failure can only come from this round.
      QFile::remove(target);
      const TRaised r = Raised([&] { zip.ExtractToFile(i, target, false); });
      // A code whose bits under 0xF00 equal 0x200 is taken like success, so the file must then
      // hold the exact content. Any other error must leave no target.
      if (r.Code == 0 || (r.Code & 0xF00) == 0x200) {
        EXPECT_TRUE(ReadFile(target) == members[size_t(i)].Content) << "round " << round;
      } else {
        EXPECT_FALSE(QFileInfo::exists(target)) << "round " << round;
      }
    }
  }
  EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
}

TEST_F(ZipExtractTest, CancelAndTimeoutEndTheExtractionWithoutAPartialFile)
{
  const std::vector<TSpanMember> members = {{"big.bin", RandomBytes(2 * 1024 * 1024, 10), false}};
  TLayout layout = Layout(members);
  // Like the single-file archive above: the mark is dropped and the first local offset moved back
  // by 4.
  layout.Bytes.remove(0, 4);
  layout.Local[0] -= 4;
  WriteSpanned(Path("big.zip"), layout, {});
  WriteFileBytes(Path("target.bin"), "old content");

  TZipRead zip(Path("big.zip"), TArchivePassword(), 16384);
  zip.ReadDirectory();
  int calls = 0;
  // Cancel is called from inside the third progress call that reports a positive count.
  zip.SetOnProgress([&](TFileAction, int64_t N, bool) {
    if (N > 0 && ++calls == 3)
      zip.Cancel();
  });
  // The cancel raises 0x4180, and the old target survives.
  EXPECT_EQ(Raised([&] { zip.ExtractToFile(0, Path("target.bin"), false); }).Code, 0x4180);
  EXPECT_EQ(ReadFile(Path("target.bin")), "old content");

  // a slow progress display makes the work outlast the first waits
  zip.SetOnProgress([](TFileAction, int64_t, bool) { QThread::msleep(2); });
  int asked = 0;
  // The timeout callback returns true only on its second call, which ends the extraction with
  // 0x4111. The first call returns false and lets the work go on.
  zip.SetOnTimeout([&] { return ++asked == 2; });
  EXPECT_EQ(Raised([&] { zip.ExtractToFile(0, Path("target.bin"), false); }).Code, 0x4111);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadFile(Path("target.bin")), "old content");
  // Only the archive and the target remain: no partial or temporary file beside them.
  EXPECT_EQ(Entries(Dir.path()), QStringList({QStringLiteral("big.zip"), QStringLiteral("target.bin")}));

  // undisturbed it completes; Cancel without a running worker does nothing
  zip.SetOnTimeout(nullptr);
  zip.SetOnProgress(nullptr);
  zip.Cancel();
  // Called directly, so any error here would throw and fail the test.
  zip.ExtractToFile(0, Path("target.bin"), false);
  EXPECT_TRUE(ReadFile(Path("target.bin")) == members[0].Content);
}
