#include "platform/folders.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <deque>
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
  struct stat st;
  if (::mkdir(folder.constData(), 0700) == 0)
    ::chmod(folder.constData(), 0700);  // whatever the umask left
  else if (errno != EEXIST)
    return QString();
  // A folder that was there already counts only as it would have been made.
  if (::lstat(folder.constData(), &st) != 0)
    return QString();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700) {
    errno = EACCES;
    return QString();
  }
  return NameFromNative(folder);
}

bool IsPrivateFolder(const QString &Folder) { return IsPrivateFolder(Folder, ::geteuid()); }

bool IsPrivateFolder(const QString &Folder, uid_t Owner)
{
  struct stat st;
  return Folder.startsWith(u'/') && ::lstat(NativeFileName(Clean(Folder)).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == Owner && (st.st_mode & 077) == 0;
}

namespace {

// True when Gid is the own private group of the account Uid: the account's group, named as the
// account, with no other member named.
bool IsPrivateGroupOf(gid_t Gid, uid_t Uid)
{
  std::vector<char> buffer(16384);
  passwd account{};
  passwd *found = nullptr;
  if (::getpwuid_r(Uid, &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
      account.pw_gid != Gid)
    return false;
  const QByteArray user(account.pw_name);
  std::vector<char> groupBuffer(65536);
  group entry{};
  group *groupFound = nullptr;
  if (::getgrgid_r(Gid, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 ||
      !groupFound || user != entry.gr_name)
    return false;
  for (char **member = entry.gr_mem; member && *member; ++member)
    if (user != *member)
      return false;
  return true;
}

// True when no account but Uid (and root) can make, remove or replace the name Name in the
// folder Folder (its path's bytes); Last: Name is the file's own, whose folder must be writable
// by no one else.
bool NameSettled(const QByteArray &Folder, const QByteArray &Name, bool Last, uid_t Uid)
{
  struct stat folder;
  if (::lstat(Folder.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      (folder.st_uid != Uid && folder.st_uid != 0))
    return false;
  const bool othersWrite =
      (folder.st_mode & S_IWOTH) != 0 ||
      ((folder.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOf(folder.st_gid, Uid));
  if (!othersWrite)
    return true;
  if (Last || (folder.st_mode & S_ISVTX) == 0)
    return false;
  struct stat entry;
  const QByteArray path = Folder == "/" ? '/' + Name : Folder + '/' + Name;
  return ::lstat(path.constData(), &entry) == 0 && (entry.st_uid == Uid || entry.st_uid == 0);
}

}  // namespace

bool IsUserPrivateGroup(gid_t Gid) { return IsPrivateGroupOf(Gid, ::geteuid()); }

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
