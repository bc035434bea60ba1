#include "platform/folders.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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
  if (!home.isEmpty())
    return home;
  const passwd *account = ::getpwuid(::geteuid());
  return account && account->pw_dir && account->pw_dir[0] == '/'
             ? Clean(NameFromNative(QByteArray(account->pw_dir)))
             : QString();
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

QtRuntimeFolderScope::QtRuntimeFolderScope()
{
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty() || QFile::encodeName(QFile::decodeName(runtime)) == runtime)
    return;  // Qt reads the name as it is
  FFd = ::open(runtime.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0)
    return;  // no folder there: nothing for Qt to find either way
  FBytes = runtime;
  qputenv("XDG_RUNTIME_DIR", "/proc/self/fd/" + QByteArray::number(FFd) + "/.");
}

QtRuntimeFolderScope::~QtRuntimeFolderScope()
{
  if (FFd < 0)
    return;
  qputenv("XDG_RUNTIME_DIR", FBytes);
  ::close(FFd);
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
  const QByteArray folder = base + '/' + NativeFileName(Name);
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

bool IsPrivateFolder(const QString &Folder)
{
  struct stat st;
  return Folder.startsWith(u'/') && ::lstat(NativeFileName(Clean(Folder)).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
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
