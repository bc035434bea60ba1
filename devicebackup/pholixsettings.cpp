/*
 * Reads and writes the settings file, turns the command line into a task file and switches, and
 * derives the task folder, the log file and the desktop shortcut of a task. LoadPholixSettings
 * reads into a struct that already holds the built-in values and keeps them for what is missing.
 * SavePholixSettings writes the same keys and only then calls UpdateFile. The log file, the
 * shortcut name, its description and its file all build on TaskBaseName, so they agree for one
 * task.
 */
#include "devicebackup/pholixsettings.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/shellutils.h"
#include "platform/diskfiles.h"
#include "program/options.h"
#include "program/settingsfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Config = QStringLiteral("Config");
const QString Destination = QStringLiteral("Destination");

// Only the last extension is dropped: "jobs/daily.set.pxj" gives "daily.set", which the log and
// shortcut names use.
QString TaskBaseName(const QString &TaskName) { return QFileInfo(TaskName).completeBaseName(); }

}  // namespace

void LoadPholixSettings(const QString &IniName, TPholixSettings &Settings, QString &Error)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  // Each read passes the current value as its default, so a missing key keeps Top or Left at -1.
  Settings.Top = ini.ReadInteger(Config, QStringLiteral("Top"), Settings.Top);
  Settings.Left = ini.ReadInteger(Config, QStringLiteral("Left"), Settings.Left);
  // A time slot that does not parse leaves the built-in one: the settings stay usable.
  const TTimePeriod builtIn = Settings.Options.TimeSlot;
  // On failure only the time slot is put back; Error still carries the message for the caller.
  if (!ReadBackupOptions(ini, Settings.Options, Error))
    Settings.Options.TimeSlot = builtIn;
  Settings.DestHistory =
      ReadSettingsList(ini, Destination, QString(), Settings.DestHistory, DestHistoryCount);
}

void SavePholixSettings(const QString &IniName, const TPholixSettings &Settings)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(QStringLiteral("Program"), PholixProgramName());
  ini.WriteProgramInfo(QStringLiteral("Version"), PholixVersion());
  ini.WriteInteger(Config, QStringLiteral("Top"), Settings.Top);
  ini.WriteInteger(Config, QStringLiteral("Left"), Settings.Left);
  WriteBackupOptions(ini, Settings.Options);
  WriteSettingsList(ini, Destination, QString(), Settings.DestHistory, DestHistoryCount);
  // Program and version are written before the sections, and nothing is committed until this call.
  ini.UpdateFile();
}

TPholixCommandLine ParsePholixCommandLine(const QStringList &Params, const QString &TaskFolder)
{
  TPholixCommandLine result;
  TOptionTable<TPholixCommandLine> table;
  table.Switch(QStringLiteral("dark"), &TPholixCommandLine::Dark)
      .Switch(QStringLiteral("close"), &TPholixCommandLine::Close)
      .Switch(QStringLiteral("force"), &TPholixCommandLine::Force)
      .StartupOptions();
  const TCommandLineRest rest = table.Parse(Params, result);
  for (const QString &param : rest.Positional) {
    // An absolute argument skips the relative-path branch and only has its extension applied.
    QString name = ExpandPathPlaceholders(param);
    if (!IsAbsolutePath(name)) {
      // A name with a folder ("./x", "tasks/x") is the user's path from the current folder when
      // the task is there; a bare name, and a path that is not there, lie in the task folder.
      const QString here =
          ApplyFileExtension(AbsoluteCleanPath(name), QStringLiteral("pxj"), 0);
      // Example: "tasks/x" where "./tasks/x.pxj" exists gives that absolute path; a bare "x"
      // becomes TaskFolder + "x".
      name = name.contains(u'/') && platform::IsFile(here) ? here : CombinePath(TaskFolder, name);
    }
    // The extension is applied here as well because the task-folder branch does not add it;
    // cleanPath first folds "a/../x".
    result.TaskName = ApplyFileExtension(QDir::cleanPath(name), QStringLiteral("pxj"), 0);
  }
  return result;
}

QString PholixTaskFolder(const QString &UserPath, const QString &QyIniFile)
{
  QString folder = AddPathDelimiter(UserPath) + QStringLiteral("Quillory/");
  // An empty or missing Quillory INI file leaves the default folder under UserPath.
  if (!QyIniFile.isEmpty() && platform::IsFile(QyIniFile)) {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QyIniFile);
    const QString jobDir = ini.ReadString(Config, QStringLiteral("JobDir"), QString());
    // A JobDir that is not an existing folder is ignored, not created.
    if (!jobDir.isEmpty() && platform::IsFolder(jobDir))
      folder = AddPathDelimiter(jobDir);
  }
  return AddPathDelimiter(ExpandPathName(folder));
}

QString PholixLogFile(const QString &DataFolder, const QString &TaskName)
{
  return CombinePath(DataFolder,
                     QStringLiteral("px-") + TaskBaseName(TaskName) + QStringLiteral(".log"));
}

QString TaskShortcutName(const QString &TaskName)
{
  return QStringLiteral("Qy-Pholix-") + TaskBaseName(TaskName);
}

QString TaskShortcutDescription(const QString &TaskName)
{
  return QStringLiteral("Device backup: ") + TaskBaseName(TaskName);
}

QString TaskShortcutFile(const QString &DesktopFolder, const QString &TaskName)
{
  return ShellLinkFileName(CombinePath(DesktopFolder, TaskShortcutName(TaskName)));
}

int32_t CreateTaskShortcut(const QString &LinkFile, const QString &Program, const QString &TaskName)
{
  // An empty task name returns the negative HRESULT before any link file is written.
  if (TaskName.isEmpty())
    return HResultFromWin32(87);  // ERROR_INVALID_PARAMETER
  // The link passes the task file and "/f" as its arguments.
  const QString arguments = JoinArgumentText({TaskName, QStringLiteral("/f")});
  return CreateShellLinkEx(LinkFile, Program, QStringLiteral("pholix"), arguments,
                           QFileInfo(TaskName).absolutePath(), TaskShortcutDescription(TaskName), 4,
                           false);
}
