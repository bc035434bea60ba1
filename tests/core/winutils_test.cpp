/*
 * Checks the Linux side of winutils. Version data comes from a ".qy_version" section of an ELF
 * file: a marker followed by null-terminated key and value strings. ElfSpec describes a synthetic
 * file, and BuildElfOf lays it out through ElfWriter and the PUT macro. The damage fields let
 * single header values be falsified, so each check on the way to the section can be made to fail.
 * The other tests compare names, folders, architecture and tick count with what id, uname, the
 * environment and /proc report. They also cover library loading, extended attributes read as
 * streams, remembered net connections, and power calls with no reachable session manager.
 */
#include "core/winutils.h"
#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cfenv>
#include <cstddef>
#include <elf.h>
#include <optional>
#include <sys/utsname.h>
#include <sys/xattr.h>

using namespace platform;

namespace {

// The output bytes are decoded as local 8-bit text and trimmed, so the newline the tools end with
// does not spoil comparisons.
QString Command(const QString &program, const QStringList &args)
{
  return QString::fromLocal8Bit(ToolOutput(program, args)).trimmed();
}

// ---- A small ELF file with a ".qy_version" section ------------------------------------------

QByteArray Block(std::initializer_list<const char *> pairs, bool marker = true, bool end = true)
{
  // Pairs alternate key and value, and each string is written with its terminating null. The
  // marker comes first unless marker is false, and one more null closes the block unless end is
  // false. Example: Block({"A", "B"}) yields the marker, a null, A, a null, B, a null and a final
  // null.
  QByteArray block;
  if (marker)
    block += QByteArray(kVersionBlockMarker) + '\0';
  for (const char *text : pairs)
    block += QByteArray(text) + '\0';
  if (end)
    block += '\0';
  return block;
}

// Two values end in blanks so that the reader's trimming shows, and ProductName carries a value
// that no test checks.
const QByteArray kFullBlock = Block({"CompanyName", "Company ", "FileDescription", "Description",
                                     "FileVersion", "6.3.2.1", "InternalName", "Internal",
                                     "LegalCopyright", "(c) us", "Comments", "Remarks  ",
                                     "ProductName", "ignored"});

// The defaults describe a well-formed little-endian 64-bit file with three section headers, the
// last of which holds the version block.
struct ElfSpec {
  bool is64 = true;
  bool bigEndian = false;
  QByteArray section = kFullBlock;
  uint32_t sectionType = SHT_PROGBITS;
  // When set, e_shnum is 0 and e_shstrndx is SHN_XINDEX. The real count 3 and name-table index 1
  // then go into sh_size and sh_link of section header 0, as ELF extended numbering prescribes.
  bool extendedNumbering = false;
  // damage
  std::optional<uint64_t> shoff, shnum, shstrndx, sectionOffset, nameOffset, shentsize;
  // This is applied last, after every field is written, so the file loses whatever lies beyond
  // this many bytes.
  std::optional<qsizetype> truncateTo;
};

// The writer keeps a reference to the buffer, so the buffer must outlive the writer.
class ElfWriter {
 public:
  ElfWriter(QByteArray &Out, bool BigEndian) : FOut(Out), FBig(BigEndian) {}
  // Writes the low size bytes of value. With little-endian, byte i takes bits 8i to 8i+7; with
  // big-endian the order is reversed. Example: value 0x0102 with size 2 gives 02 01 little-endian
  // and 01 02 big-endian.
  void Put(qsizetype offset, uint64_t value, size_t size)
  {
    for (size_t i = 0; i < size; ++i) {
      const size_t shift = 8 * (FBig ? size - 1 - i : i);
      FOut[offset + qsizetype(i)] = char((value >> shift) & 0xFF);
    }
  }

 private:
  QByteArray &FOut;
  bool FBig;
};

// The position comes from offsetof and the width from the field's own size, so one call serves
// both the Elf32 and Elf64 layouts, whose fields differ in offset and width. Wider values keep
// only their low bytes.
#define PUT(writer, base, Type, field, value) \
  (writer).Put((base) + qsizetype(offsetof(Type, field)), uint64_t(value), sizeof(Type::field))

// Layout: ELF header, name string table, section contents, then three section headers. Header 0 is
// empty or carries the extended counts, header 1 is the name table and header 2 is the version
// section. Example for 64-bit: the 64-byte header puts names at 64, the section at 87 and the
// headers at 87 plus the section size.
template <typename Ehdr, typename Shdr>
QByteArray BuildElfOf(const ElfSpec &spec)
{
  // Offset 0 is the empty name, 1 starts ".shstrtab" and 11 starts ".qy_version", 23 bytes in all.
  // The length is passed explicitly because a C string would end at the first null.
  const QByteArray names("\0.shstrtab\0.qy_version\0", 23);
  const qsizetype namesAt = sizeof(Ehdr);
  const qsizetype sectionAt = namesAt + names.size();
  const qsizetype headersAt = sectionAt + spec.section.size();
  // The buffer is zero-filled, so every field not written below, section header 0 included, stays
  // zero.
  QByteArray out(headersAt + 3 * qsizetype(sizeof(Shdr)), '\0');
  out.replace(namesAt, names.size(), names);
  out.replace(sectionAt, spec.section.size(), spec.section);
  ElfWriter w(out, spec.bigEndian);
  memcpy(out.data(), ELFMAG, SELFMAG);
  out[EI_CLASS] = char(spec.is64 ? ELFCLASS64 : ELFCLASS32);
  out[EI_DATA] = char(spec.bigEndian ? ELFDATA2MSB : ELFDATA2LSB);
  out[EI_VERSION] = EV_CURRENT;
  PUT(w, 0, Ehdr, e_type, ET_EXEC);
  PUT(w, 0, Ehdr, e_ehsize, sizeof(Ehdr));
  // By default this points at the header table built after the section.
  PUT(w, 0, Ehdr, e_shoff, spec.shoff.value_or(uint64_t(headersAt)));
  PUT(w, 0, Ehdr, e_shentsize, spec.shentsize.value_or(sizeof(Shdr)));
  PUT(w, 0, Ehdr, e_shnum, spec.shnum.value_or(spec.extendedNumbering ? 0 : 3));
  PUT(w, 0, Ehdr, e_shstrndx, spec.shstrndx.value_or(spec.extendedNumbering ? SHN_XINDEX : 1));
  // Offsets of the three section headers, one table entry apart.
  const qsizetype h0 = headersAt, h1 = h0 + sizeof(Shdr), h2 = h1 + sizeof(Shdr);
  if (spec.extendedNumbering) {
    PUT(w, h0, Shdr, sh_size, 3);
    PUT(w, h0, Shdr, sh_link, 1);
  }
  PUT(w, h1, Shdr, sh_name, 1);
  PUT(w, h1, Shdr, sh_type, SHT_STRTAB);
  PUT(w, h1, Shdr, sh_offset, namesAt);
  PUT(w, h1, Shdr, sh_size, names.size());
  // 11 is where ".qy_version" starts in names.
  PUT(w, h2, Shdr, sh_name, spec.nameOffset.value_or(11));
  PUT(w, h2, Shdr, sh_type, spec.sectionType);
  PUT(w, h2, Shdr, sh_offset, spec.sectionOffset.value_or(uint64_t(sectionAt)));
  // The size always follows the real contents, even when the offset is damaged.
  PUT(w, h2, Shdr, sh_size, spec.section.size());
  if (spec.truncateTo)
    out.truncate(*spec.truncateTo);
  return out;
}

// Chooses the 32- or 64-bit structure pair; ElfWriter handles byte order inside.
QByteArray BuildElf(const ElfSpec &spec)
{
  return spec.is64 ? BuildElfOf<Elf64_Ehdr, Elf64_Shdr>(spec) : BuildElfOf<Elf32_Ehdr, Elf32_Shdr>(spec);
}

}  // namespace

// Reads the probe program named by QY_VERSION_PROBE and compares each field with the build's
// QY_PROBE_* values or with fixed texts; its Comments entry is empty.
TEST(FileVersionData, ProgramBuiltByTheTreeCarriesItsVersionData)
{
  TFileVersionInfo info;
  ASSERT_TRUE(GetFileVersionData(QStringLiteral(QY_VERSION_PROBE), info));
  EXPECT_EQ(info.Company, QStringLiteral(QY_PROBE_COMPANY));
  EXPECT_EQ(info.Description, QStringLiteral("Program with version data"));
  EXPECT_EQ(info.Version, QStringLiteral(QY_PROBE_VERSION));
  EXPECT_EQ(info.InternalName, QStringLiteral("Version probe"));
  EXPECT_EQ(info.Copyright, QStringLiteral(QY_PROBE_COPYRIGHT));
  EXPECT_TRUE(info.Comments.isEmpty());
  QString shortVersion = QStringLiteral(QY_PROBE_VERSION);
  shortVersion.chop(2);  // ".0"
  // GetFileVersionShort drops the last dotted component, so a version ending in ".0" loses those
  // two characters. The default "none" is not used when data is found.
  EXPECT_EQ(GetFileVersionShort(QStringLiteral(QY_VERSION_PROBE), QStringLiteral("none")), shortVersion);
}

// Each path lacks version data in a different way: a program without the section, a text file, a
// folder, a missing file and an empty path.
TEST(FileVersionData, FilesWithoutVersionDataGiveFalseAndTheDefault)
{
  QTemporaryDir dir;
  // Marker-like text in a file that is no ELF program must not count as a version block.
  WriteFileBytes(dir.path() + QStringLiteral("/text"), "QY-VERSION-BLOCK-1 is only text here");
  const QString files[] = {QCoreApplication::applicationFilePath(),  // built without version unit
                           dir.path() + QStringLiteral("/text"), dir.path(),
                           dir.path() + QStringLiteral("/missing"), QString()};
  for (const QString &file : files) {
    TFileVersionInfo info;
    // The stale value shows that failure clears the fields rather than leaving them untouched.
    info.Company = QStringLiteral("stale");
    EXPECT_FALSE(GetFileVersionData(file, info)) << file.toStdString();
    EXPECT_TRUE(info.Company.isEmpty());
    // On failure the short form falls back to the given default.
    EXPECT_EQ(GetFileVersionShort(file, QStringLiteral("1.0")), QStringLiteral("1.0"));
  }
}

// Cuts a real, valid program at several sizes; every cut must be rejected.
TEST(FileVersionData, TruncatedProgramFilesAreRejected)
{
  QFile probe(QStringLiteral(QY_VERSION_PROBE));
  ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
  const QByteArray data = probe.readAll();
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/cut");
  // the section headers lie at the end: any cut loses them
  for (qsizetype size : {qsizetype(0), qsizetype(4), qsizetype(63), qsizetype(64), data.size() / 2,
                         data.size() - 64, data.size() - 1}) {
    // Each cut starts from no file, whatever WriteFileBytes does with an existing one.
    QFile::remove(file);
    WriteFileBytes(file, data.left(size));
    TFileVersionInfo info;
    EXPECT_FALSE(GetFileVersionData(file, info)) << size;
  }
}

// Five well-formed variants (64- and 32-bit, each byte order, and extended numbering) must yield
// identical fields; after that, each damaged spec must be rejected.
TEST(FileVersionData, ReadsTheSectionOfEveryElfFormAndRejectsDamagedHeaders)
{
  ElfSpec base;
  ElfSpec elf32 = base;
  elf32.is64 = false;
  ElfSpec bigEndian = base;
  bigEndian.bigEndian = true;
  ElfSpec bigEndian32 = elf32;
  bigEndian32.bigEndian = true;
  ElfSpec extended = base;
  extended.extendedNumbering = true;
  for (const ElfSpec &spec : {base, elf32, bigEndian, bigEndian32, extended}) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/prog");
    WriteFileBytes(file, BuildElf(spec));
    TFileVersionInfo info;
    ASSERT_TRUE(GetFileVersionData(file, info)) << spec.is64 << spec.bigEndian << spec.extendedNumbering;
    EXPECT_EQ(info.Company, QStringLiteral("Company"));  // trailing blanks removed
    EXPECT_EQ(info.Description, QStringLiteral("Description"));
    EXPECT_EQ(info.Version, QStringLiteral("6.3.2.1"));
    EXPECT_EQ(info.InternalName, QStringLiteral("Internal"));
    EXPECT_EQ(info.Copyright, QStringLiteral("(c) us"));
    EXPECT_EQ(info.Comments, QStringLiteral("Remarks"));
    EXPECT_EQ(GetFileVersionShort(file, QString()), QStringLiteral("6.3.2"));
  }

  struct Damage {
    const char *what;
    ElfSpec spec;
  };
  // Starts from the default, well-formed spec and applies one change, so each damage is tested
  // alone.
  auto with = [](auto change) {
    ElfSpec spec;
    change(spec);
    return spec;
  };
  // With shnum 0xFFFF the headers run far past the file's end. shentsize 40 is the 32-bit header
  // size in a 64-bit file. shstrndx 2 names the version section, which is PROGBITS rather than
  // STRTAB. shnum 0 without extended numbering leaves header 0's sh_size at zero. Offsets near
  // UINT64_MAX overflow when a size is added.
  const Damage damages[] = {
      {"no marker", with([](ElfSpec &s) { s.section = Block({"FileVersion", "1.0"}, false); })},
      {"no file bytes", with([](ElfSpec &s) { s.sectionType = SHT_NOBITS; })},
      {"headers behind the end", with([](ElfSpec &s) { s.shoff = 1u << 30; })},
      {"header table overflows", with([](ElfSpec &s) { s.shoff = UINT64_MAX - 8; })},
      {"too many headers", with([](ElfSpec &s) { s.shnum = 0xFFFF; })},
      {"odd header size", with([](ElfSpec &s) { s.shentsize = 40; })},
      {"name table index out of range", with([](ElfSpec &s) { s.shstrndx = 7; })},
      {"name table is no string table", with([](ElfSpec &s) { s.shstrndx = 2; })},
      {"section behind the end", with([](ElfSpec &s) { s.sectionOffset = 1u << 20; })},
      {"section offset overflows", with([](ElfSpec &s) { s.sectionOffset = UINT64_MAX - 4; })},
      {"name outside the name table", with([](ElfSpec &s) { s.nameOffset = 5000; })},
      {"other section name", with([](ElfSpec &s) { s.nameOffset = 2; })},  // "shstrtab"
      {"extended count missing", with([](ElfSpec &s) { s.shnum = 0; })},
      {"headers cut off", with([](ElfSpec &s) { s.truncateTo = 300; })},
  };
  for (const Damage &d : damages) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/prog");
    WriteFileBytes(file, BuildElf(d.spec));
    TFileVersionInfo info;
    EXPECT_FALSE(GetFileVersionData(file, info)) << d.what;
  }
}

// Pairs are taken up to the first one that is not complete, and a block holding only the marker
// still counts as found.
TEST(FileVersionData, IncompleteBlocksKeepWhatIsWhole)
{
  struct Case {
    QByteArray block;
    QString company, version;
  };
  // Case 2 lacks the closing null yet keeps its whole pair. Case 4 ends in 3.0 with no null, so
  // that value is dropped; its literal is split after \0 so that 3 is not read into an octal
  // escape, and its 15 bytes are 12 for FileVersion with its null plus 3. Case 5 shows that zero
  // bytes before the marker are skipped.
  const Case cases[] = {
      {Block({}), {}, {}},  // marker only: true, every string empty
      {Block({"FileVersion", "2.0"}, true, false), {}, "2.0"},
      {Block({"CompanyName", "C", "FileVersion"}, true, false), "C", {}},  // value missing
      {Block({"CompanyName", "C"}, true, false) + QByteArray("FileVersion\0" "3.0", 15), "C", {}},
      {QByteArray(8, '\0') + Block({"CompanyName", "padded"}), "padded", {}},
  };
  for (const Case &c : cases) {
    ElfSpec spec;
    spec.section = c.block;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/prog");
    WriteFileBytes(file, BuildElf(spec));
    TFileVersionInfo info;
    // Every case carries the marker, so each counts as found even when nothing usable follows.
    ASSERT_TRUE(GetFileVersionData(file, info));
    EXPECT_EQ(info.Company, c.company);
    EXPECT_EQ(info.Version, c.version);
    EXPECT_TRUE(info.Description.isEmpty());
  }
  // A missing file falls back to the default.
  EXPECT_EQ(GetFileVersionShort(QStringLiteral("/nonexistent"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST(WinUtils, NamesOfUserAndComputer)
{
  const QString user = Command(QStringLiteral("id"), {QStringLiteral("-un")});
  const QString host = Command(QStringLiteral("uname"), {QStringLiteral("-n")}).section(QLatin1Char('.'), 0, 0);
  if (user.isEmpty() || host.isEmpty())
    QY_MISSING_PEER("id or uname gave no answer");
  EXPECT_EQ(GetCurrentUserName(), user);
  EXPECT_EQ(GetLocalComputerName(), host);
  EXPECT_EQ(GetAccountName(), host + QLatin1Char('\\') + user);
  QString name = QStringLiteral("unchanged");
  EXPECT_FALSE(GetUserNameByFormat(8, name));  // user principal names need a directory
  EXPECT_EQ(name, QStringLiteral("unchanged"));
  ASSERT_TRUE(GetUserNameByFormat(NameSamCompatible, name));
  EXPECT_EQ(name, GetAccountName());
}

// TempHome supplies the home directory that GetPublicFolder falls back to.
TEST(WinUtils, SharedFoldersFollowTheEnvironment)
{
  TempHome home;
  {
    // With ALLUSERSPROFILE empty, the first XDG_CONFIG_DIRS entry wins, and /etc/xdg is used when
    // that is empty too. A set ALLUSERSPROFILE overrides both.
    ScopedEnv all("ALLUSERSPROFILE", QByteArray());
    ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/one:/etc/two");
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/etc/one"));
    ScopedEnv noDirs("XDG_CONFIG_DIRS", QByteArray());
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/etc/xdg"));
    ScopedEnv set("ALLUSERSPROFILE", "/srv/all");
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/srv/all"));
  }
  // Without PUBLIC the folder is Public under the temporary home; a set PUBLIC is used as given.
  ScopedEnv noPublic("PUBLIC", QByteArray());
  EXPECT_EQ(GetPublicFolder(), home.Path() + QStringLiteral("/Public"));
  ScopedEnv setPublic("PUBLIC", "/srv/public");
  EXPECT_EQ(GetPublicFolder(), QStringLiteral("/srv/public"));
}

// The architecture is checked only for machine names whose width is known here; on other machines
// only the consistency below is tested.
TEST(WinUtils, SystemTests)
{
  struct utsname name;
  ASSERT_EQ(uname(&name), 0);
  const QByteArray machine(name.machine);
  const bool is64 = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
                    machine == "riscv64" || machine == "s390x";
  if (is64 || machine == "i686" || machine == "armv7l") {
    EXPECT_EQ(IsWindows64Bit(), is64) << machine.constData();
  }
  // A native 64-bit process needs both a 64-bit system and 8-byte pointers, so a 32-bit build on a
  // 64-bit system gives false.
  EXPECT_EQ(IsNative64BitProcess(), IsWindows64Bit() && sizeof(void *) == 8);
  EXPECT_TRUE(IsNT4OrLater() && IsWin2000OrLater() && IsVistaOrLater());
}

// GetTickCount64 counts milliseconds and is compared with the first field of /proc/uptime, the
// uptime in seconds; the two may differ by up to 1.5 seconds.
TEST(WinUtils, TickCountFollowsTheUptime)
{
  QFile uptime(QStringLiteral("/proc/uptime"));
  ASSERT_TRUE(uptime.open(QIODevice::ReadOnly));
  const uint64_t first = GetTickCount64();
  const double seconds = uptime.readAll().split(' ').value(0).toDouble();
  EXPECT_NEAR(double(first), seconds * 1000.0, 1500.0);
  QThread::msleep(30);
  EXPECT_GE(GetTickCount64() - first, 30u);
}

// Upward rounding and a raised inexact flag are set first, so any reset of the floating-point
// environment during loading would show.
TEST(WinUtils, SafeLoadLibraryKeepsTheFloatingPointEnvironment)
{
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  feraiseexcept(FE_INEXACT);
  void *library = SafeLoadLibrary(QStringLiteral("libz.so.1"), 0x8000);
  EXPECT_NE(library, nullptr);
  EXPECT_EQ(fegetround(), FE_UPWARD);
  EXPECT_TRUE(fetestexcept(FE_INEXACT));
  SafeFreeLibrary(library);
  // A failed load must leave the environment untouched as well.
  EXPECT_EQ(SafeLoadLibrary(QStringLiteral("libnot-a-library-qy.so"), 0x8000), nullptr);
  EXPECT_EQ(fegetround(), FE_UPWARD);
  // Restores the default rounding and clears the flags so that later tests in the process are
  // unaffected.
  fesetround(FE_TONEAREST);
  feclearexcept(FE_ALL_EXCEPT);
}

// The unnamed data stream maps to the file's contents. Each user extended attribute maps to a
// named stream ":name:$DATA", with the attribute's length as its size.
TEST(WinUtils, StreamsAreTheUnnamedDataAndTheUserAttributes)
{
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/data.bin");
  WriteFileBytes(file, "12345");
  const QByteArray path = QFile::encodeName(file);
  // The 14 bytes are exactly "[ZoneTransfer]". A failure here means the file system lacks user
  // attributes, and the test goes to QY_MISSING_PEER.
  if (setxattr(path.constData(), "user.Zone.Identifier", "[ZoneTransfer]", 14, 0) != 0)
    QY_MISSING_PEER("no user extended attributes here");
  // A zero-length attribute must still be listed, with size 0.
  ASSERT_EQ(setxattr(path.constData(), "user.empty", "", 0, 0), 0);

  TStreamFindData data;
  // Preset so that the check below shows FindFirstStream wrote the value.
  uint32_t error = 99;
  TStreamFindHandle handle = FindFirstStream(file, data, error);
  ASSERT_TRUE(handle);
  EXPECT_EQ(error, ERROR_SUCCESS);
  EXPECT_EQ(data.StreamName, QStringLiteral("::$DATA"));
  EXPECT_EQ(data.StreamSize, 5);
  // A map compares the named streams regardless of the order in which the attributes are listed.
  QMap<QString, int64_t> named;
  while (FindNextStream(handle, data) == ERROR_SUCCESS)
    named.insert(data.StreamName, data.StreamSize);
  // After the streams run out, the next call reports ERROR_HANDLE_EOF.
  EXPECT_EQ(FindNextStream(handle, data), ERROR_HANDLE_EOF);
  EXPECT_EQ(named, (QMap<QString, int64_t>{{QStringLiteral(":Zone.Identifier:$DATA"), 14},
                                            {QStringLiteral(":empty:$DATA"), 0}}));
  FindStreamClose(handle);
  // A closed handle is refused with ERROR_INVALID_HANDLE.
  EXPECT_EQ(FindNextStream(handle, data), ERROR_INVALID_HANDLE);

  EXPECT_FALSE(FindFirstStream(dir.path() + QStringLiteral("/missing"), data, error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FindFirstStream(dir.path(), data, error));  // a folder without named streams
  EXPECT_EQ(error, ERROR_HANDLE_EOF);

  // StreamAttributeName maps back: the stream form and a bare name both become user.name. The
  // unnamed stream has no attribute, so its name is empty.
  EXPECT_EQ(StreamAttributeName(QStringLiteral(":Zone.Identifier:$DATA")), QByteArray("user.Zone.Identifier"));
  EXPECT_EQ(StreamAttributeName(QStringLiteral("name")), QByteArray("user.name"));
  EXPECT_TRUE(StreamAttributeName(QStringLiteral("::$DATA")).isEmpty());
}

// A remembered connection is handed out by exactly one CancelNetConnection call returning 0; with
// nothing to hand out, the call returns -1.
TEST(WinUtils, NetConnectionIsHandedOutOnce)
{
  QString local = QStringLiteral("x"), remote = QStringLiteral("y");
  // With nothing remembered, both outputs are cleared.
  EXPECT_EQ(CancelNetConnection(local, remote), -1);
  EXPECT_TRUE(local.isEmpty() && remote.isEmpty());

  RememberNetConnection(QStringLiteral("/mnt/share"), QStringLiteral("//server/share"), {QStringLiteral("u"), QStringLiteral("p")});
  EXPECT_EQ(CancelNetConnection(local, remote), 0);
  EXPECT_EQ(local, QStringLiteral("/mnt/share"));
  EXPECT_EQ(remote, QStringLiteral("//server/share"));
  EXPECT_EQ(CancelNetConnection(local, remote), -1);

  RememberNetConnection(QString(), QStringLiteral("//server/share"), {});
  EXPECT_EQ(CancelNetConnection(local, remote), -1);  // only half a connection
  EXPECT_EQ(remote, QStringLiteral("//server/share"));
  // After DisconnectNetShare there is still nothing to hand out.
  DisconnectNetShare();
  EXPECT_EQ(CancelNetConnection(local, remote), -1);
}

TEST(WinUtilsPower, SuspendAndShutdownReasonsWithoutASessionManager)
{
  // a bus where no session manager answers: every call fails cleanly, nothing waits
  ScopedEnv bus("QY_LOGIND_BUS_ADDRESS", "unix:path=/nonexistent/qy-test-bus");
  // SuspendComputer and CreateShutdownReason fail, while DestroyShutdownReason succeeds even
  // though no reason could be created.
  EXPECT_FALSE(SuspendComputer(false, false, false));
  EXPECT_FALSE(CreateShutdownReason(42, "Backup running"));
  EXPECT_TRUE(DestroyShutdownReason(42));
}
