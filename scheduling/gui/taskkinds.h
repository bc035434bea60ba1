// The kinds of scheduled task the programs make, and what hangs on the kind: its readable
// name, the name of a new task, the user data by which a program finds its own task again, the
// extension of its task files and whether the wizard shows the settings page.
#pragma once

#include <QString>

#include <cstdint>

enum TQyAction : uint8_t {
  paBackup,
  paRestore,
  paCleanup,
  paSchedule,
  paVerify,
  paStarter,
  paZelvane
};

// "Backup", "Restore", "Cleanup", "Alternating schedule", "Verify", "Start backups",
// "Thunderbird mail backup" (translated).
QString KindActionText(TQyAction Kind);
// "Backup", "Restore", "Cleanup", "Schedule", "Verify", "Starter", "Zelvane".
QString KindUserDataPrefix(TQyAction Kind);
// The user data a task of the kind is marked with: the prefix, and for paSchedule, paStarter
// and paZelvane "-" and Subject.
QString KindUserData(TQyAction Kind, const QString &Subject);
// How the subjects in the user data of the kind's tasks compare: exactly for paZelvane (a
// Thunderbird profile "Work" is not the profile "work"), else without regard to case.
Qt::CaseSensitivity KindSubjectCase(TQyAction Kind);
// True when the task with the user data UserData is one of the kind's for Subject.
bool IsKindSubjectTask(const QString &UserData, TQyAction Kind, const QString &Subject);
// ".buj", ".rsj", ".cuj", "", ".vfj", "", ".buj".
QString KindTaskFileExtension(TQyAction Kind);
// The program named in "no task found" messages: "QyPlaner", "Trovik", "Zelvane" or
// "Quillory".
QString KindProgramName(TQyAction Kind);
// The kinds of the main backup program have a settings page; paStarter and paZelvane do not.
bool KindHasSettingsPage(TQyAction Kind);

// True when Name can be the name of a scheduled task from any caller: not empty, no "/", "\",
// "..", control characters or other characters that CheckFileName refuses, and no leading or
// trailing blank.
bool IsValidTaskName(const QString &Name);
// The characters a task name may not hold, for the message that refuses one.
QString InvalidTaskNameChars();
// The message that refuses Name (IsValidTaskName false): it names control characters when the
// name holds some, else the characters a task name may not hold; the name shown escaped.
QString InvalidTaskNameText(const QString &Name);
// The message that refuses the first of Texts (paths and command lines of a task) that a
// scheduled task cannot store exactly (XmlCarries: control characters, bytes of a file name
// that are not UTF-8), naming it; empty when every one can be stored.
QString UnstorableTaskText(const QStringList &Texts);

// The program file of a task's action pointed at the running program's folder: Program's file
// name (after the last "/" or "\") placed in ProgramDir. A file name of one of the programs of
// the family, in any case and with or without ".exe" ("...\Trovik.exe"), becomes the name of
// our executable of that program ("trovik").
QString OwnProgramPath(const QString &Program, const QString &ProgramDir);
