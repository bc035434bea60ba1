// Pholix's settings file (Pholix.ini, UTF-16, saved as a whole), its command line, its folders,
// the log file of a task and the desktop shortcut that starts a task.
#pragma once

#include "devicebackup/taskfile.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// What the settings file keeps between two starts of the program ([Config] Top, Left and the
// backup options without device and folders; [Destination] the destination history). The
// filter dialog keeps its own history in [FileFilter] of the same file.
struct TPholixSettings {
  int Top = -1, Left = -1;  // window position; -1: where the window system puts it
  TBackupOptions Options;
  QStringList DestHistory;  // most recent first
};

// The number of destinations the history keeps.
inline constexpr int DestHistoryCount = 15;

// Reads IniName into Settings, which comes in with the built-in values (what is missing or does
// not parse keeps them). Error (empty when none) tells of a date or time that did not parse.
void LoadPholixSettings(const QString &IniName, TPholixSettings &Settings, QString &Error);
// Writes the settings into IniName, keeping its other sections; raises EWriteError when it
// cannot be written.
void SavePholixSettings(const QString &IniName, const TPholixSettings &Settings);

// ---- Command line ----
struct TPholixCommandLine {
  QString TaskName;    // the task file, full name; empty: none
  bool Force = false;  // "force": run the task at once
  bool Close = false;  // "close": save the log and end after the run
  bool Dark = false;   // "dark": dark colours
  // A task run at once that ends the program: an unattended run, which writes no settings (it
  // may run beside a window on the same settings file).
  bool Unattended() const { return Force && Close && !TaskName.isEmpty(); }
};
// Options are "dark", "close" and "force" (tested in that order, abbreviations accepted); any
// other argument names the task file: its placeholders are expanded, a relative name is taken
// in TaskFolder, and ".pxj" is appended unless it has that extension. The last one counts.
TPholixCommandLine ParsePholixCommandLine(const QStringList &Params, const QString &TaskFolder);

// ---- Folders and files ----
// The folder of task files (with "/"): UserPath + "Quillory/", or [Config] JobDir of Quillory's
// INI file QyIniFile when that names an existing folder.
QString PholixTaskFolder(const QString &UserPath, const QString &QyIniFile);
// The log file of the task TaskName in DataFolder: "px-" + its name with the extension "log".
QString PholixLogFile(const QString &DataFolder, const QString &TaskName);

// ---- Desktop shortcut ----
// The shortcut of the task TaskName in DesktopFolder: "Qy-Pholix-<name>.desktop".
QString TaskShortcutFile(const QString &DesktopFolder, const QString &TaskName);
// The shortcut's name "Qy-Pholix-<name>" and its description "Device backup: <name>".
QString TaskShortcutName(const QString &TaskName);
QString TaskShortcutDescription(const QString &TaskName);
// Writes the shortcut LinkFile that starts Program with the task TaskName and "/f" in the
// task's folder. 0 or a negative HRESULT.
int32_t CreateTaskShortcut(const QString &LinkFile, const QString &Program,
                           const QString &TaskName);
