#include "platform/folders.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace {

QString Clean(const QString &path)
{
  if (path.isEmpty())
    return path;
  QString p = QDir::cleanPath(path);
  return p;
}

}  // namespace

namespace {

// An environment variable as a path that keeps its bytes; empty unless absolute (the base
// directory rules ignore relative values).
QString AbsoluteFromEnvironment(const char *Variable)
{
  const QByteArray value = qgetenv(Variable);
  return value.startsWith('/') ? Clean(NameFromNative(value)) : QString();
}

// The XDG folder Variable, or Fallback below the home folder.
QString BaseFolder(const char *Variable, const char *Fallback)
{
  const QString folder = AbsoluteFromEnvironment(Variable);
  if (!folder.isEmpty())
    return folder;
  const QString home = HomeFolder();
  return home.isEmpty() ? QString() : Clean(home + u'/' + QLatin1String(Fallback));
}

}  // namespace

QString UserDirectoryFolder(const QByteArray &Key, const char *Fallback)
{
  const QString home = HomeFolder();
  const QString config = AppDataFolder();
  QFile file;
  if (!config.isEmpty() &&
      OpenFile(file, config + QStringLiteral("/user-dirs.dirs"), QIODevice::ReadOnly)) {
    while (!file.atEnd()) {
      QByteArray line = file.readLine().trimmed();
      if (!line.startsWith(Key + '='))
        continue;
      line = line.mid(Key.size() + 1);
      if (line.size() >= 2 && line.startsWith('"') && line.endsWith('"'))
        line = line.mid(1, line.size() - 2);
      QString folder;
      if (line.startsWith("$HOME"))
        folder = home + NameFromNative(line.mid(5));
      else if (line.startsWith('/'))
        folder = NameFromNative(line);
      if (!folder.isEmpty() && !home.isEmpty())
        return Clean(folder);
    }
  }
  return home.isEmpty() ? QString() : Clean(home + u'/' + QLatin1String(Fallback));
}

QString HomeFolder()
{
  const QString home = AbsoluteFromEnvironment("HOME");
  return !home.isEmpty() ? home : AccountHomeFolder();
}

QString AccountHomeFolder() { return AccountHomeFolder(::geteuid()); }

QString AccountHomeFolder(uid_t Account)
{
  std::vector<char> buffer(16384);
  passwd account{};
  passwd *found = nullptr;
  if (::getpwuid_r(Account, &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !account.pw_dir || account.pw_dir[0] != '/')
    return QString();
  return Clean(NameFromNative(QByteArray(account.pw_dir)));
}

QString AppDataFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

QString DataFolder() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

QString DocumentsFolder() { return UserDirectoryFolder("XDG_DOCUMENTS_DIR", "Documents"); }

QString DesktopFolder() { return UserDirectoryFolder("XDG_DESKTOP_DIR", "Desktop"); }

QString TempFolder()
{
  // A TMPDIR that names no folder is passed over, as the C library's programs do.
  const QString temp = AbsoluteFromEnvironment("TMPDIR");
  return temp.isEmpty() || !IsFolder(temp) ? QStringLiteral("/tmp") : temp;
}

QString CacheFolder() { return BaseFolder("XDG_CACHE_HOME", ".cache"); }

QString RuntimeFolder()
{
  // Read here rather than through QStandardPaths, which makes a folder in /tmp when the variable
  // is missing (another account may have made that first) and warns at every call.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (!runtime.startsWith('/') || ::lstat(runtime.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
    return QString();
  return Clean(NameFromNative(runtime));
}

FolderVariableAsText::FolderVariableAsText(const char *Variable)
    : FVariable(Variable), FValue(qgetenv(Variable))
{
  if (FValue.isEmpty() || QString::fromUtf8(FValue).toUtf8() == FValue)
    return;
  FChanged = true;
  FHandle = ::open(FValue.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FHandle >= 0)
    qputenv(Variable, "/proc/self/fd/" + QByteArray::number(FHandle) + "/.");
  else
    qunsetenv(Variable);
}

FolderVariableAsText::~FolderVariableAsText()
{
  if (FChanged)
    qputenv(FVariable.constData(), FValue);
  if (FHandle >= 0)
    ::close(FHandle);
}

QString PrivateFolderBelow(const QString &Base, const QString &Name)
{
  if (!Base.startsWith(u'/') || Name.isEmpty() || Name.contains(u'/')) {
    errno = EINVAL;
    return QString();
  }
  const QByteArray base = NativeFileName(Clean(Base));
  struct stat st;
  // The base may be reached through a link (a cache kept on another disk), but must be ours.
  if (::stat(base.constData(), &st) != 0) {
    if (errno != ENOENT || !MakeFolders(Clean(Base)) || ::stat(base.constData(), &st) != 0)
      return QString();
    ::chmod(base.constData(), 0700);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EACCES;
    return QString();
  }
  return PrivateFolderAt(NameFromNative(base + '/' + NativeFileName(Name)));
}

QString PrivateFolderAt(const QString &Folder)
{
  if (!Folder.startsWith(u'/')) {
    errno = EINVAL;
    return QString();
  }
  const QByteArray folder = NativeFileName(Clean(Folder));
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
    return QString();
  // Whatever the umask left, and an older folder of the account's made with its group rights:
  // the folder is ours and only ours.
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return QString();
  struct stat st;
  bool private_ = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  if (private_ && (st.st_mode & 077) != 0)
    private_ = ::fchmod(fd, st.st_mode & 07700) == 0;
  private_ = private_ && !OthersMayWrite(fd, ::geteuid());
  ::close(fd);
  if (!private_) {
    errno = EACCES;
    return QString();
  }
  return NameFromNative(folder);
}

bool IsPrivateFolder(const QString &Folder) { return IsPrivateFolder(Folder, ::geteuid()); }

bool IsPrivateFolder(const QString &Folder, uid_t Owner)
{
  if (!Folder.startsWith(u'/'))
    return false;
  const int fd = ::open(NativeFileName(Clean(Folder)).constData(),
                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  const bool private_ =
      ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0 && !OthersMayWrite(fd, Owner);
  ::close(fd);
  return private_;
}

namespace {

// Whether the C library lists every account of the database: only where each source it asks
// for accounts lists its all (the local files, systemd's own accounts). A directory service may
// answer a name it is asked for and still list none.
bool AccountDatabaseListable()
{
  QFile file(QStringLiteral("/etc/nsswitch.conf"));
  if (!file.open(QIODevice::ReadOnly))
    return !file.exists();  // the C library's own default: the local files
  for (QByteArray line; !(line = file.readLine(64 * 1024)).isEmpty();) {
    line = line.left(line.indexOf('#')).simplified();
    if (!line.startsWith("passwd:"))
      continue;
    for (const QByteArray &source : line.mid(7).split(' ')) {
      if (source.isEmpty() || source.startsWith('['))
        continue;  // an action ("[NOTFOUND=return]") is no source
      if (source != "files" && source != "compat" && source != "systemd")
        return false;
    }
    return true;
  }
  return true;
}

// setpwent, getpwent_r and endpwent share one position in the database per process.
std::mutex AccountListing;

// Whether an account other than Account and root has Gid as its primary group; true when the
// database cannot be listed.
bool PrimaryGroupOfOthers(gid_t Gid, uid_t Account)
{
  if (!AccountDatabaseListable())
    return true;
  const std::lock_guard guard(AccountListing);
  std::vector<char> buffer(16384);
  bool found = false;
  ::setpwent();
  for (;;) {
    passwd entry{};
    passwd *result = nullptr;
    const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 22)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == ENOENT || (rc == 0 && !result))
      break;
    if (rc != 0) {
      found = true;  // the list breaks off: what follows is not known
      break;
    }
    if (result->pw_gid == Gid && result->pw_uid != Account && result->pw_uid != 0) {
      found = true;
      break;
    }
  }
  ::endpwent();
  return found;
}

// Whether the access list of the file open at Fd lets an account other than Account and root
// write it (unknown counts as yes); nothing when it has none beyond its mode bits.
std::optional<bool> AclLetsOthersWrite(int Fd, const struct stat &St, uid_t Account)
{
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(Fd);
  if (::getxattr(self.constData(), "system.posix_acl_access", nullptr, 0) < 0) {
    if (errno == ENODATA || errno == ENOTSUP)
      return std::nullopt;
    return true;
  }
  const acl_t acl = ::acl_get_file(self.constData(), ACL_TYPE_ACCESS);
  if (!acl)
    return true;
  const auto writes = [](acl_entry_t Entry) {
    acl_permset_t permissions;
    return ::acl_get_permset(Entry, &permissions) == 0 &&
           ::acl_get_perm(permissions, ACL_WRITE) == 1;
  };
  // The mask bounds every entry but the owner's and others'.
  bool maskWrites = true;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
      maskWrites = writes(entry);
  }
  bool others = false;
  for (int which = ACL_FIRST_ENTRY; !others && ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (::acl_get_tag_type(entry, &tag) != 0) {
      others = true;
      break;
    }
    if (tag == ACL_OTHER) {
      others = writes(entry);
    } else if (tag == ACL_USER || tag == ACL_GROUP || tag == ACL_GROUP_OBJ) {
      if (!maskWrites || !writes(entry))
        continue;
      if (tag == ACL_GROUP_OBJ) {
        others = GroupOfOthers(St.st_gid, Account);
        continue;
      }
      void *qualifier = ::acl_get_qualifier(entry);
      if (!qualifier) {
        others = true;
        break;
      }
      if (tag == ACL_USER) {
        const uid_t uid = *static_cast<uid_t *>(qualifier);
        others = uid != Account && uid != 0;
      } else {
        others = GroupOfOthers(*static_cast<gid_t *>(qualifier), Account);
      }
      ::acl_free(qualifier);
    }
  }
  ::acl_free(acl);
  return others;
}

// Whether an account other than Account and root may write what Fd holds (St its status) by
// its mode bits or its access list; its owner is not looked at.
bool WritersBesides(int Fd, const struct stat &St, uid_t Account)
{
  if ((St.st_mode & S_IWOTH) != 0)
    return true;
  // With an access list the group bits are its mask, and its entries decide.
  if (const std::optional<bool> acl = AclLetsOthersWrite(Fd, St, Account))
    return *acl;
  return (St.st_mode & S_IWGRP) != 0 && GroupOfOthers(St.st_gid, Account);
}

// True when no account but Uid (and root) can make, remove or replace the name Name in the
// folder Folder (its path's bytes); Last: Name is the file's own, whose folder must be writable
// by no one else.
bool NameSettled(const QByteArray &Folder, const QByteArray &Name, bool Last, uid_t Uid)
{
  const int fd = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat folder;
  const bool ours = ::fstat(fd, &folder) == 0 && (folder.st_uid == Uid || folder.st_uid == 0);
  const bool othersWrite = !ours || WritersBesides(fd, folder, Uid);
  ::close(fd);
  if (!ours)
    return false;
  if (!othersWrite)
    return true;
  if (Last || (folder.st_mode & S_ISVTX) == 0)
    return false;
  struct stat entry;
  const QByteArray path = Folder == "/" ? '/' + Name : Folder + '/' + Name;
  return ::lstat(path.constData(), &entry) == 0 && (entry.st_uid == Uid || entry.st_uid == 0);
}

}  // namespace

bool GroupOfOthers(gid_t Gid, uid_t Account)
{
  // The members the group lists.
  std::vector<char> buffer(65536);
  group entry{};
  group *found = nullptr;
  int rc;
  while ((rc = ::getgrgid_r(Gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 24))
    buffer.resize(buffer.size() * 2);
  if (rc != 0)
    return true;
  for (char **member = found ? found->gr_mem : nullptr; member && *member; ++member) {
    std::vector<char> accountBuffer(16384);
    passwd account{};
    passwd *named = nullptr;
    // A name that is no account (yet) is another's all the same.
    if (::getpwnam_r(*member, &account, accountBuffer.data(), accountBuffer.size(), &named) != 0 ||
        !named || (named->pw_uid != Account && named->pw_uid != 0))
      return true;
  }
  // The accounts whose primary group it is: /etc/group does not list them.
  return PrimaryGroupOfOthers(Gid, Account);
}

bool OthersMayWrite(int Fd, uid_t Account)
{
  struct stat st;
  if (::fstat(Fd, &st) != 0 || st.st_uid != Account)
    return true;
  // A link's own bits mean nothing: it is never written, only replaced in its folder.
  return !S_ISLNK(st.st_mode) && WritersBesides(Fd, st, Account);
}

bool OthersMayWrite(const QString &Path, uid_t Account)
{
  const int fd = ::open(NativeFileName(Path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return true;
  const bool others = OthersMayWrite(fd, Account);
  ::close(fd);
  return others;
}

SettledPath SettlePath(const QString &Path) { return SettlePath(Path, ::geteuid()); }

SettledPath SettlePath(const QString &Path, uid_t Account)
{
  SettledPath result;
  const QByteArray native = NativeFileName(Path);
  if (!native.startsWith('/'))
    return result;
  std::deque<QByteArray> names;
  for (const QByteArray &name : native.split('/'))
    names.push_back(name);
  QByteArray folder = "/";  // where the walk is: a real folder, no link in its path
  const auto below = [&folder](const QByteArray &Name) {
    return folder == "/" ? '/' + Name : folder + '/' + Name;
  };
  // As many links as the system follows in one path.
  constexpr int MaxLinks = 40;
  int links = 0;
  result.Settled = true;
  while (!names.empty()) {
    const QByteArray name = names.front();
    names.pop_front();
    if (name.isEmpty() || name == ".")
      continue;
    if (name == "..") {
      folder = folder.left(std::max<qsizetype>(folder.lastIndexOf('/'), 1));
      continue;
    }
    // Whether more names follow that are not "." or "" (a trailing "/." names the folder itself).
    bool last = true;
    for (const QByteArray &next : names)
      if (!next.isEmpty() && next != ".")
        last = false;
    struct stat entry;
    const QByteArray here = below(name);
    const bool settled = NameSettled(folder, name, last, Account);
    const bool there = settled && ::lstat(here.constData(), &entry) == 0;
    const bool link = there && S_ISLNK(entry.st_mode);
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length =
        link && ++links <= MaxLinks ? ::readlink(here.constData(), target.data(), PATH_MAX) : 0;
    if (!there || (link && (length <= 0 || length >= PATH_MAX))) {
      // Another account may change what this name is, or it is missing, or a link that cannot
      // be read: the rest as written. A missing file's folder is still settled; a missing folder
      // on the way is not (what it will be is not known).
      result.Settled = settled && !there && last;
      folder = here;
      for (const QByteArray &rest : names)
        if (!rest.isEmpty())
          folder += '/' + rest;
      break;
    }
    if (link) {
      target.truncate(length);
      if (target.startsWith('/'))
        folder = "/";
      const QList<QByteArray> parts = target.split('/');
      for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        names.push_front(*part);
      continue;
    }
    folder = here;
  }
  result.Path = NameFromNative(folder);
  return result;
}

QString ProgramsFolder()
{
  return QStringLiteral("/opt");
}

QString AutostartFolder()
{
  QString config = AppDataFolder();
  return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
}

QString ExecutablePath() { return CanonicalPath(QStringLiteral("/proc/self/exe")); }

QString UserInterfaceLocale()
{
  QString locale;
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = QString::fromLocal8Bit(qgetenv(var));
    if (!locale.isEmpty())
      break;
  }
  if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX"))
    return QString();
  // LANGUAGE ("de:en") comes first, as it does for message catalogues, unless the locale is C.
  QString language = QString::fromLocal8Bit(qgetenv("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
  if (!language.isEmpty())
    return language;
  if (locale.startsWith(QLatin1String("C.")))
    return QString();
  return locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
}

}  // namespace platform
