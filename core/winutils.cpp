/*
 * Implements Windows-style system routines on Linux. User and computer names come from the account
 * database, the environment and the host name. Version data is read from the program's own ELF
 * section and parsed as key/value pairs. Named streams map to "user." extended attributes, which
 * are collected once into a shared search object. A mutex-guarded record holds the network
 * connection, and a mutex-guarded map holds the shutdown-block locks per window.
 */
#include "core/winutils.h"

#include "core/startup.h"
#include "platform/accounts.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/power.h"
#include "platform/winerror.h"
#include "platform/xattr.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QtEndian>

#include <cerrno>
#include <cfenv>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// ---- Account database --------------------------------------------------------------------

// The account of the effective user: its name and full name.
bool ReadOwnAccount(QString &Name, QString &FullName)
{
  platform::Account account;
  if (!platform::LookUpAccount(geteuid(), account))
    return false;
  Name = account.Name;
  FullName = account.FullName;
  return true;
}

// ---- ELF section lookup ------------------------------------------------------------------

constexpr qint64 kMaxHeaderTable = 16 << 20;  // bytes of section headers we are willing to read
constexpr qint64 kMaxStringTable = 16 << 20;
constexpr qint64 kMaxVersionSection = 1 << 20;

// Reads an ELF file through an open QFile, checking every read against the size taken at open
// time. Fix converts fields from the file's byte order to the host's.
class ElfFile {
 public:
  ElfFile(QFile &File, qint64 Size, bool Swap) : FFile(File), FSize(Size), FSwap(Swap) {}

  template <typename T>
  T Fix(T Value) const
  {
    return FSwap ? qbswap(Value) : Value;
  }

  // count bytes at offset, when they lie inside the file
  bool ReadAt(quint64 Offset, quint64 Count, void *Target) const
  {
    // Written as Count > Size - Offset so that no sum can overflow. With Size 100, Offset 90 and
    // Count 20, the check 20 > 10 rejects the read.
    if (Offset > quint64(FSize) || Count > quint64(FSize) - Offset)
      return false;
    return FFile.seek(qint64(Offset)) && FFile.read(static_cast<char *>(Target), qint64(Count)) == qint64(Count);
  }

  bool ReadBytes(quint64 Offset, quint64 Count, QByteArray &Target) const
  {
    Target.resize(qsizetype(Count));
    return ReadAt(Offset, Count, Target.data());
  }

  qint64 Size() const { return FSize; }

 private:
  QFile &FFile;
  qint64 FSize;
  bool FSwap;
};

template <typename Ehdr, typename Shdr>
bool FindElfSection(const ElfFile &Elf, const char *Name, QByteArray &Data)
{
  Ehdr header;
  if (!Elf.ReadAt(0, sizeof header, &header))
    return false;
  const quint64 tableOffset = Elf.Fix(header.e_shoff);
  // A zero offset means the file has no section table. A different entry size means the table
  // cannot be read as an array of Shdr.
  if (tableOffset == 0 || Elf.Fix(header.e_shentsize) != sizeof(Shdr))
    return false;
  Shdr first;
  if (!Elf.ReadAt(tableOffset, sizeof first, &first))
    return false;
  // extended numbering: the real count and string-table index are kept in section 0
  quint64 count = Elf.Fix(header.e_shnum);
  if (count == 0)
    count = Elf.Fix(first.sh_size);
  quint64 names = Elf.Fix(header.e_shstrndx);
  if (names == SHN_XINDEX)
    names = Elf.Fix(first.sh_link);
  // The table is capped at 16 MiB of headers (262144 entries of 64 bytes for ELF64), and the
  // name-table index must lie inside it.
  if (count == 0 || count > quint64(kMaxHeaderTable) / sizeof(Shdr) || names >= count)
    return false;
  std::vector<Shdr> table(count);
  if (!Elf.ReadAt(tableOffset, count * sizeof(Shdr), table.data()))
    return false;

  const Shdr &nameSection = table[names];
  const quint64 namesSize = Elf.Fix(nameSection.sh_size);
  if (Elf.Fix(nameSection.sh_type) != SHT_STRTAB || namesSize > quint64(kMaxStringTable))
    return false;
  QByteArray strings;
  if (!Elf.ReadBytes(Elf.Fix(nameSection.sh_offset), namesSize, strings))
    return false;

  // The first section whose name matches decides the result; later sections with the same name are
  // never examined.
  for (const Shdr &section : table) {
    const quint64 nameOffset = Elf.Fix(section.sh_name);
    if (nameOffset >= namesSize)
      continue;
    const qsizetype end = strings.indexOf('\0', qsizetype(nameOffset));
    if (end < 0 || strings.mid(qsizetype(nameOffset), end - qsizetype(nameOffset)) != Name)
      continue;
    const quint64 size = Elf.Fix(section.sh_size);
    // SHT_NOBITS sections occupy no bytes in the file, so there is nothing at their offset to
    // read.
    if (Elf.Fix(section.sh_type) == SHT_NOBITS || size > quint64(kMaxVersionSection))
      return false;
    return Elf.ReadBytes(Elf.Fix(section.sh_offset), size, Data);
  }
  return false;
}

bool ReadElfSection(const QString &FileName, const char *Name, QByteArray &Data)
{
  if (FileName.isEmpty())
    return false;
  QFile file;
  if (!platform::OpenFile(file, FileName, QIODevice::ReadOnly))
    return false;
  unsigned char ident[EI_NIDENT];
  // The size is taken before any read and bounds every later offset.
  const qint64 size = file.size();
  if (file.read(reinterpret_cast<char *>(ident), EI_NIDENT) != EI_NIDENT ||
      memcmp(ident, ELFMAG, SELFMAG) != 0)
    return false;
  // A file in the other byte order is still read, with its fields swapped through ElfFile::Fix.
  const int hostData = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
    return false;
  ElfFile elf(file, size, ident[EI_DATA] != hostData);
  if (ident[EI_CLASS] == ELFCLASS64)
    return FindElfSection<Elf64_Ehdr, Elf64_Shdr>(elf, Name, Data);
  if (ident[EI_CLASS] == ELFCLASS32)
    return FindElfSection<Elf32_Ehdr, Elf32_Shdr>(elf, Name, Data);
  return false;
}

QString TrimRight(const QString &S)
{
  qsizetype n = S.size();
  while (n > 0 && S.at(n - 1) == QLatin1Char(' '))
    --n;
  return S.left(n);
}

bool ParseVersionBlock(const QByteArray &Section, TFileVersionInfo &Info)
{
  // sizeof includes the terminating NUL, so the marker must be followed by a NUL in the section,
  // and the first key starts right after it.
  const QByteArray marker(kVersionBlockMarker, sizeof kVersionBlockMarker);  // with its NUL
  qsizetype pos = Section.indexOf(marker);
  if (pos < 0)
    return false;
  pos += marker.size();
  for (;;) {
    const qsizetype keyEnd = Section.indexOf('\0', pos);
    // Example: after the marker come the bytes "FileVersion", NUL, "1.2 ", NUL, NUL. The key is
    // FileVersion and the value is trimmed to 1.2. The next NUL then sits at pos, so the loop
    // ends.
    if (keyEnd <= pos)  // no more text, or the empty key that ends the block
      break;
    const qsizetype valueEnd = Section.indexOf('\0', keyEnd + 1);
    // A key without a terminated value ends the parse. Pairs already read are kept, and finding
    // the marker alone is enough for a true result.
    if (valueEnd < 0)
      break;
    const QByteArray key = Section.mid(pos, keyEnd - pos);
    const QString value = TrimRight(QString::fromUtf8(Section.mid(keyEnd + 1, valueEnd - keyEnd - 1)));
    // Unknown keys are skipped, so blocks with extra keys still parse.
    if (key == "CompanyName")
      Info.Company = value;
    else if (key == "FileDescription")
      Info.Description = value;
    else if (key == "FileVersion")
      Info.Version = value;
    else if (key == "InternalName")
      Info.InternalName = value;
    else if (key == "LegalCopyright")
      Info.Copyright = value;
    else if (key == "Comments")
      Info.Comments = value;
    pos = valueEnd + 1;
  }
  return true;
}

// ---- Streams -----------------------------------------------------------------------------

const QLatin1String kDataSuffix(":$DATA");

// ---- Network share -----------------------------------------------------------------------

struct TNetConnection {
  QString LocalName;
  QString RemoteName;
  TUserAccount Account;
};

// Guards gNetConnection; Remember and Cancel each hold it for their whole exchange.
QMutex gNetLock;
TNetConnection gNetConnection;

}  // namespace

// Snapshot of a file's streams taken by FindFirstStream. Next is the index of the stream
// FindNextStream hands out next.
struct TStreamSearch {
  QList<TStreamFindData> Streams;
  qsizetype Next = 0;
};

QString GetWindowsFolder()
{
  return QStringLiteral("/");
}

QString GetCurrentUserName()
{
  QString name, fullName;
  // An account with an empty name also falls through to the environment.
  if (ReadOwnAccount(name, fullName) && !name.isEmpty())
    return name;
  for (const char *variable : {"USER", "LOGNAME"}) {
    QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty())
      return value;
  }
  return QString();
}

bool GetUserNameByFormat(int NameFormat, QString &Name)
{
  if (NameFormat == NameSamCompatible) {
    QString user = GetCurrentUserName();
    QString computer = GetLocalComputerName();
    if (user.isEmpty() || computer.isEmpty())
      return false;
    // Example: computer box and user ann give box\ann.
    Name = computer + QLatin1Char('\\') + user;
    return true;
  }
  if (NameFormat == NameDisplay) {
    QString name, fullName;
    if (!ReadOwnAccount(name, fullName) || fullName.isEmpty())
      return false;
    Name = fullName;
    return true;
  }
  return false;
}

QString GetAccountName()
{
  QString name;
  return GetUserNameByFormat(NameSamCompatible, name) ? name : GetCurrentUserName();
}

QString GetLocalComputerName()
{
  char buffer[1024];
  if (gethostname(buffer, sizeof buffer) != 0)
    return QString();
  // The last byte is forced to NUL because a truncated host name need not be terminated.
  buffer[sizeof buffer - 1] = '\0';
  // Only the part before the first dot is kept: box.lan gives box.
  return QString::fromLocal8Bit(buffer).section(QLatin1Char('.'), 0, 0);
}

QString GetAllUsersFolder()
{
  QString profile = qEnvironmentVariable("ALLUSERSPROFILE");
  if (!profile.isEmpty())
    return profile;
  // Empty list entries are dropped, so ":/etc/extra" gives /etc/extra.
  const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs.first();
}

QString GetPublicFolder()
{
  QString publicFolder = qEnvironmentVariable("PUBLIC");
  if (!publicFolder.isEmpty())
    return publicFolder;
  return platform::UserDirectoryFolder("XDG_PUBLICSHARE_DIR", "Public");
}

bool IsNT4OrLater()
{
  return true;
}

bool IsWin2000OrLater()
{
  return true;
}

bool IsVistaOrLater()
{
  return true;
}

bool IsWindows64Bit()
{
  struct utsname name;
  if (uname(&name) != 0)
    return false;
  const QByteArray machine(name.machine);
  // Matches x86_64, aarch64, ppc64le and the like. s390x is named on its own because its name has
  // no "64".
  return machine.contains("64") || machine == "s390x";
}

bool IsNative64BitProcess()
{
  // A 32-bit build on a 64-bit kernel gives false through the pointer size.
  return IsWindows64Bit() && sizeof(void *) == 8;
}

bool GetFileVersionData(const QString &FileName, TFileVersionInfo &Info)
{
  Info = TFileVersionInfo();
  QByteArray section;
  return ReadElfSection(FileName, ".qy_version", section) && ParseVersionBlock(section, Info);
}

QString GetFileVersionShort(const QString &FileName, const QString &Default)
{
  TFileVersionInfo info;
  if (!GetFileVersionData(FileName, info))
    return Default;
  // Only the final part is cut: 2.0 gives 2.
  qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? info.Version : info.Version.left(dot);
}

void *SafeLoadLibrary(const QString &Name, uint32_t)
{
  fenv_t saved;
  // If the environment cannot be saved, nothing is loaded.
  if (feholdexcept(&saved) != 0)  // saves the environment and masks every exception
    return nullptr;
  void *library = dlopen(platform::NativeFileName(Name).constData(), RTLD_NOW | RTLD_LOCAL);
  // Restored even when dlopen failed. Exception flags raised during the load are discarded with
  // the held state.
  fesetenv(&saved);
  return library;
}

void SafeFreeLibrary(void *Library)
{
  if (Library)
    dlclose(Library);
}

uint64_t GetTickCount64()
{
  struct timespec now;
  // CLOCK_MONOTONIC is the fallback when CLOCK_BOOTTIME is unavailable, and it leaves out
  // suspended time.
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    clock_gettime(CLOCK_MONOTONIC, &now);
  // Example: 12 s and 345678901 ns give 12345 ms; the nanoseconds are truncated, not rounded.
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

TStreamFindHandle FindFirstStream(const QString &FileName, TStreamFindData &Data, uint32_t &Error)
{
  Data = TStreamFindData();
  const QByteArray path = platform::NativeFileName(FileName);
  platform::FileStatus st;
  if (!platform::StatusOf(FileName, st)) {
    Error = platform::LastWinError();
    return nullptr;
  }
  auto search = std::make_shared<TStreamSearch>();
  // Directories get no unnamed stream, so a directory without user attributes ends with
  // ERROR_HANDLE_EOF.
  if (!S_ISDIR(st.Mode))
    search->Streams.append({int64_t(st.Size), QStringLiteral("::$DATA")});
  QList<QByteArray> names;
  if (platform::ListAttributes(path, names) != 0) {
    Error = platform::LastWinError();
    return nullptr;
  }
  for (const QByteArray &name : names) {
    // Attributes in other namespaces are not streams. mid(5) strips "user.", so user.comment
    // becomes ":comment:$DATA".
    if (!name.startsWith("user."))
      continue;
    const int64_t size = platform::AttributeSize(path, name);
    if (size < 0)
      continue;  // removed meanwhile
    search->Streams.append({int64_t(size), QLatin1Char(':') + QString::fromUtf8(name.mid(5)) + kDataSuffix});
  }
  if (search->Streams.isEmpty()) {
    Error = platform::ERROR_HANDLE_EOF;
    return nullptr;
  }
  Data = search->Streams.first();
  // The first stream is already in Data, so the enumeration continues at index 1.
  search->Next = 1;
  Error = platform::ERROR_SUCCESS;
  return search;
}

uint32_t FindNextStream(const TStreamFindHandle &Handle, TStreamFindData &Data)
{
  if (!Handle)
    return platform::ERROR_INVALID_HANDLE;
  if (Handle->Next >= Handle->Streams.size())
    return platform::ERROR_HANDLE_EOF;
  // The index lives in the shared search object, so every copy of the handle advances the same
  // position.
  Data = Handle->Streams.at(Handle->Next++);
  return platform::ERROR_SUCCESS;
}

void FindStreamClose(TStreamFindHandle &Handle)
{
  Handle.reset();
}

QByteArray StreamAttributeName(const QString &StreamName)
{
  QString name = StreamName;
  // The suffix is chopped before the leading colon, so "::$DATA" becomes ":" and then empty,
  // giving no attribute.
  if (name.endsWith(kDataSuffix))
    name.chop(kDataSuffix.size());
  if (name.startsWith(QLatin1Char(':')))
    name.remove(0, 1);
  return name.isEmpty() ? QByteArray() : "user." + name.toUtf8();
}

void RememberNetConnection(const QString &LocalName, const QString &RemoteName,
                           const TUserAccount &Account)
{
  QMutexLocker guard(&gNetLock);
  gNetConnection = {LocalName, RemoteName, Account};
}

int CancelNetConnection(QString &LocalName, QString &RemoteName)
{
  QMutexLocker guard(&gNetLock);
  LocalName = gNetConnection.LocalName;
  RemoteName = gNetConnection.RemoteName;
  // The record is forgotten in every case, so a second call returns -1.
  const bool connected = !LocalName.isEmpty() && !RemoteName.isEmpty();
  gNetConnection = TNetConnection();
  return connected ? int(platform::ERROR_SUCCESS) : -1;
}

void DisconnectNetShare()
{
  QString local, remote;
  CancelNetConnection(local, remote);
}

namespace {

std::mutex &ShutdownReasonLock()
{
  static std::mutex lock;
  return lock;
}

// One inhibitor lock per window id; erasing an entry destroys its lock.
std::map<uintptr_t, platform::InhibitorLock> &ShutdownReasons()
{
  static std::map<uintptr_t, platform::InhibitorLock> reasons;
  return reasons;
}

}  // namespace

bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvents)
{
  // Only ERROR_SUCCESS counts as success; any other code gives false.
  return platform::SetSuspendState(Hibernate, Force, DisableWakeEvents) == platform::ERROR_SUCCESS;
}

bool CreateShutdownReason(uintptr_t Window, const QString &Reason)
{
  platform::InhibitorLock lock;
  // The platform call runs outside the mutex; only the map update is locked.
  if (platform::CreateShutdownBlockReason(PrgName, Reason, lock) != platform::ERROR_SUCCESS)
    return false;
  std::lock_guard guard(ShutdownReasonLock());
  // A second reason for the same window replaces the first one's entry.
  ShutdownReasons()[Window] = std::move(lock);
  return true;
}

bool DestroyShutdownReason(uintptr_t Window)
{
  std::lock_guard guard(ShutdownReasonLock());
  ShutdownReasons().erase(Window);  // releasing the lock ends the block
  return true;
}
