/*
 * Picks the settings folder by one of two rules and takes over a settings file from earlier
 * locations. Each rule falls back to another folder when its own choice is empty or cannot be
 * made. A folder is created only when Make is set.
 */
#include "program/settingsfolder.h"

#include "core/paths.h"
#include "core/quillory.h"
#include "core/startup.h"
#include "platform/diskfiles.h"

#include <QDir>
#include <QFileInfo>

QString QuilloryIniPathSettingsFolder(const QString &AppPath, const QString &ProgramFolder,
                                      bool OnUsbDrive, bool Make)
{
  // When AppPath is unknown, or the program runs from a USB drive, the program's own folder is
  // used and nothing is made.
  if (AppPath.isEmpty() || OnUsbDrive)
    return AddPathDelimiter(ProgramFolder);
  const QString folder = AddPathDelimiter(GetQuilloryIniPath(AppPath));
  // If MakeFolders fails, AppPath itself is returned instead.
  return !Make || platform::MakeFolders(folder) ? folder : AddPathDelimiter(AppPath);
}

QString ConfigFolderSettingsFolder(const QString &ConfigFolder, const QString &AppPath, bool Make)
{
  QString folder;
  if (QDir::isAbsolutePath(ConfigFolder)) {
    folder = AddPathDelimiter(ConfigFolder);
    if (Make && !platform::MakeFolders(folder))
      folder.clear();
  } else {
    folder = GetAppDataPath(ConfigFolder, Make);
  }
  // An empty folder, from a failed make or from GetAppDataPath, falls back to AppPath, which may
  // itself be empty.
  return folder.isEmpty() ? AppPath : folder;
}

void TakeOverSettingsFile(const QString &IniName, const QString &AppPath)
{
  // The parent of AppPath is tried only when the copy from the application-data folder did not
  // happen.
  if (!CopyFromAppDataFolder(IniName) && !AppPath.isEmpty())
    ImportFromOldVersion(QFileInfo(AppPath + QStringLiteral("..")).absoluteFilePath() + u'/',
                         IniName);
}
