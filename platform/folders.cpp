#include "platform/folders.h"

#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

QString AppDataFolder()
{
  return Clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString DocumentsFolder()
{
  return Clean(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString DesktopFolder()
{
  return Clean(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString TempFolder()
{
  return Clean(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

QString CacheFolder()
{
  return Clean(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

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
    if (errno != ENOENT || !QDir().mkpath(Clean(Base)) || ::stat(base.constData(), &st) != 0)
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

QString ExecutablePath()
{
  QFileInfo self(QStringLiteral("/proc/self/exe"));
  return self.exists() ? self.canonicalFilePath() : QString();
}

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
