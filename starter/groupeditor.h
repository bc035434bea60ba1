// What Trovik's window does with its groups, without widgets: the values of the current group
// as the window shows them, loaded from the group and stored back into it, the rules of the
// delay controls, the task list's lines and moves, adding and renaming groups, and the log file
// of a task. The window holds one editor over the settings and mirrors its fields.
//
// The window's values are never lost: they are stored into the current group before another
// group is shown, a group is added or the group list is changed.
#pragma once

#include "starter/groups.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace trovik {

// The shortest password the window and its dialogs accept for an account: the fixed password of
// a group's account and the password of another account chosen to start an application follow
// this one rule (an empty one stays allowed where it means "no fixed password").
inline constexpr int MinAccountPasswordLength = 8;

// The delay the "Delay between tasks" box sets when it is checked while the delay is 0.
inline constexpr int DefaultStartDelay = 20;

// Whether two account names name the same account: Linux account names differ by letter case,
// so only the same text is the same account.
bool SameAccount(const QString &A, const QString &B);
// Whether a password must be asked for Chosen, an account picked with the preset account
// PresetUser and its password PresetPwd: when there is no preset password or another account
// was picked.
bool AccountPasswordNeeded(const QString &PresetUser, const QString &PresetPwd,
                           const QString &Chosen);

// The values the window shows of the current group.
struct TGroupFields {
  QString LogDir;
  QString Account;
  QString Password;  // the fixed password being edited; empty: none
  bool PwdPrompt = true;
  int Status = swDelay;
  bool NoSplash = false;
  bool PlaySound = false;
  bool Parallel = false;
  bool RunAs = false;
  int StartDelay = 0;
  int Wait = 5;
  std::vector<TTaskFile> Tasks;
  int Selected = -1;  // the selected task line, -1 for none
};

// One entry of the edited group list: the group's position before the edit and its new name.
struct TGroupListEntry {
  int Former = -1;
  QString Name;
};

class TGroupEditor {
 public:
  explicit TGroupEditor(TStarterSettings &Settings);

  TGroupFields Fields;

  TStarterSettings &Settings() const { return FSettings; }
  // The position of the current group, -1 for none.
  int TaskIndex() const { return FTaskIndex; }
  TTaskProperties *Current() const;
  QStringList GroupNames() const;

  // Shows group Index (the fields take its values; nothing for a position outside the list).
  void LoadGroup(int Index);
  // Copies the fields into the current group (nothing when there is none).
  void StoreGroup();
  // Stores the current group, then shows group Index.
  void ChangeGroup(int Index);
  // Stores the current group, then adds a group Name with a new group's values and shows it:
  // its position. When a group of that name exists nothing is added and -1 is returned (the
  // window asks whether that group is to be shown).
  int AddGroup(const QString &Name);
  // Stores the current group, then takes the edited list: the groups of Entries in that order
  // under their new names, the others removed. CurrentEntry is the position in Entries of the
  // group to show (a negative one shows the first). When no group is left, a group
  // EmptyListName is made. Entries naming no group or one group twice are ignored.
  void EditGroupList(const std::vector<TGroupListEntry> &Entries, int CurrentEntry,
                     const QString &EmptyListName);
  // Makes a group Name and shows it when there is no group; shows the current one otherwise.
  void EnsureGroup(const QString &Name);

  // The delay controls: the box can be used only with parallel processing and is checked
  // exactly when the delay is above 0. Checking it with the delay at 0 sets DefaultStartDelay;
  // unchecking keeps the delay (only the value is stored).
  bool DelayEnabled() const { return Fields.Parallel; }
  bool DelayChecked() const { return Fields.StartDelay > 0; }
  void SetDelayChecked(bool Checked);
  // The status display time can be set only for the modes that close Quillory's window.
  bool WaitVisible() const { return Fields.Status == swDelay || Fields.Status == swError; }

  // The fixed password: an empty one means the password is asked at each run.
  void SetPassword(const QString &Password);
  // "Prompt for password": the fixed password is dropped.
  void SetPwdPrompt();

  // The task lines: the files are appended, checked, whatever their names hold (the settings
  // file keeps any text), and LastDir becomes the folder of the last one; the selected line is
  // removed (the
  // selection stays at its position or moves to the new last line); the selected line changes
  // place with its neighbour and stays selected (nothing happens at the ends).
  void AddTasks(const QStringList &Files);
  void RemoveSelected();
  void MoveSelected(int Step);
  void SetChecked(int Line, bool Checked);

 private:
  TStarterSettings &FSettings;
  int FTaskIndex = -1;
};

// The log file Quillory writes for the task file TaskFile: its [Global] LogName (empty: the
// name of Quillory's program with ".log"), with "%taskname%" replaced by the task file's name
// without folder and extension and the log-name placeholders filled from [Global] Destination
// (resolved and expanded when the name begins with "%dest%" and the destination's medium is
// there; when it is not, the name keeps its "%dest%"). A relative name lies in LogDir when that
// is an existing folder, else in Quillory's log folder. Empty when TaskFile is empty or missing.
QString BackupLogName(const QString &TaskFile, const QString &LogDir);

}  // namespace trovik
