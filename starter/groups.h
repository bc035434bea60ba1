// Trovik's groups of Quillory task files and its settings file: each group carries the account
// Quillory runs under, how its password is had, Quillory's display options and the ordered list
// of its task files (each can be switched off without being removed). The settings file, a
// UTF-16 INI file named after the program in Quillory's configuration folder, holds the groups,
// the window position, the error-mail settings and the last choices.
#pragma once

#include "core/taskfiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TUnicodeIniFile;

namespace trovik {

// Quillory's status window during a group's run, with the prompt value passed to it.
enum TStatusMode { swNone, swDelay, swWait, swError, swSilent };

// One task file of a group.
struct TTaskFile {
  QString FileName;
  bool Checked = true;
};

// A group of task files.
class TTaskProperties {
 public:
  explicit TTaskProperties(const QString &ADesc = QString());

  QString Desc;       // the group's name
  QString User;       // the account ("domain\user" or "user")
  QString Pwd;        // a fixed password of the account (plain in memory); empty: none
  QString AltLogDir;  // folder of Quillory's logs of this group; empty: Quillory's own
  bool PwdPrompt = true;
  bool NoSplash = false;
  bool PlaySound = false;
  bool ParProc = false;  // one Quillory process per task file
  bool RunAs = false;    // Quillory runs elevated
  int Index = -1;        // position in the group list (not stored)
  int Delay = 5;         // seconds Quillory's status window stays
  int StartDelay = 0;    // seconds between the starts of parallel processes
  int Status = swDelay;
  std::vector<TTaskFile> Tasks;

  // Back to a new group's values (the name stays).
  void Reset();
  void ClearTasks() { Tasks.clear(); }
  int AddTask(const QString &AFilename, bool AEnabled);
  bool IsChecked(int AIndex) const;
  void RemoveTask(int AIndex);
  // The task file list as the window keeps it: "path|1" or "path|0" per task file.
  QStringList TaskLines() const;
};

// The settings of the error mail of unattended runs: the server part under the keys a backup
// task's mail section has, and whether the mail is sent.
struct TMailData : taskfiles::TMailServer {
  bool WriteLog = false;
  bool Enabled = false;
};

// The mail defaults: all texts empty, port 25, no security, no log, not enabled.
TMailData DefaultMailValues();

// The content of the settings file.
struct TStarterSettings {
  int Top = -1, Left = -1;     // the window's place (-1: the design position)
  int Height = 0, Width = 0;   // the client size (0: the designed size)
  QString LastTask;            // the current group's name
  QString LastDir;             // the last folder of the task-file chooser
  TMailData Mail;
  std::vector<std::unique_ptr<TTaskProperties>> Groups;
  // Why the settings file was not read, naming it (TUnicodeIniFile::Problem): damaged, a folder,
  // a FIFO or a device at its name, no access; empty when it was read or is missing.
  QString FileProblem;

  // The group named Name (exact match), or nullptr; its position in Index.
  TTaskProperties *FindGroup(const QString &Name, int *Index = nullptr) const;
  // Appends a group; it takes its position as Index.
  TTaskProperties &AddGroup(std::unique_ptr<TTaskProperties> Group);
};

// Reads the settings file FileName into Settings (a missing file gives no groups and mail
// disabled). LastTask is read only when KeepLastTask is false (a group named on the command line
// is kept). Task files that no longer exist stay in their groups (a run reports them).
void ReadStarterSettings(const QString &FileName, TStarterSettings &Settings, bool KeepLastTask);
// Writes Settings into FileName (other sections stay; [Global] and [Mail] are rewritten, as is
// the section of each group; the sections of groups beyond the last go). ProgramName and Version
// go to [Unicode]. MoreSections, when given, writes the sections of the program's other parts
// (the application dialog's, each section rewritten) after the groups, so that the file has one
// writer and one order. Raises EWriteError.
void SaveStarterSettings(const QString &FileName, TStarterSettings &Settings,
                         const QString &ProgramName, const QString &Version,
                         const std::function<void(TUnicodeIniFile &Ini)> &MoreSections = {});

// Where Trovik's settings file is, and which settings folder Quillory is told of:
//   IniOption (the "ini" option, placeholders expanded) absolute: that file, or the program's
//     file (ProgramName + ".ini") in it when it ends in "/" or has no extension; IniPath and
//     ConfigFolder become its folder;
//   IniOption relative: that name below AppPath (".ini" added when it has no extension),
//     IniPath empty;
//   no option: ConfigFolder + ProgramName + ".ini", IniPath empty.
// ConfigFolder is Quillory's configuration folder (made when missing, AppPath when it cannot be).
QString StarterSettingsFile(const QString &IniOption, const QString &ProgramName,
                            const QString &AppPath, QString &ConfigFolder, QString &IniPath);

// "Task" + Index with at least two digits ("Task07", "Task100"); the same for "TaskFile".
QString IndexedName(const QString &Prefix, int Index);

}  // namespace trovik
