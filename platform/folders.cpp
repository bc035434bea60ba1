#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
