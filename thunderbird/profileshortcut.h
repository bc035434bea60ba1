// A profile's backup without the window: the desktop shortcut that starts Zelvane with the
// profile key and "force", and the command line a scheduled task runs. Both save the backup task
// and make the backup folder first, so that the unattended run finds them.
//
// The profile key is one argument however it is written: a profile "my mail" runs "my mail",
// never "my" with a stray "mail".
#pragma once

#include "program/prompts.h"
#include "thunderbird/profileruns.h"

#include <QString>
#include <QStringList>

namespace zelvane {

// What a profile backup shortcut is made of.
struct TProfileShortcut {
  QString Name;         // the shortcut's name, the file name on the desktop without ".desktop"
  QString Description;  // its comment
  QString Options;      // the options after the profile key, as one text
};

// The proposal for the profile with the display name DisplayName whose backup task is
// BackupTask: "Backup " + the task's name without folder and extension, "Thunderbird mail
// backup: " + DisplayName, and StatusOptions as text.
TProfileShortcut ProposedShortcut(const QString &BackupTask, const QString &DisplayName,
                                  const QStringList &StatusOptions);

// True when Key reads back as the same profile key from a shortcut's or a task's command line:
// not empty, no control character or double quote, no backslash at its end, and not beginning
// with "-" or "/" (it would be read as an option).
bool CanPassProfileKey(const QString &Key);

// The argument text of a shortcut or a task: Key as one argument (quoted when it holds a blank),
// a blank, then Options.
QString ProfileArguments(const QString &Key, const QString &Options);

// The desktop file of a shortcut named Name: the desktop folder + Name + ".desktop"; empty when
// Name cannot be a file name there (empty, "." or "..", a "/" or a control character).
QString ProfileShortcutFile(const QString &Name);

enum TShortcutResult { srMade, srCancelled, srFailed };

// Makes the shortcut of Runs' profile that starts Program in WorkDir: asks before replacing an
// existing shortcut of that name, prepares the backup (folder, task) and writes the desktop
// entry. Every failure is told through Prompts.
TShortcutResult MakeProfileShortcut(TProfileRuns &Runs, TPrompts &Prompts, const QString &Program,
                                    const QString &WorkDir, const TProfileShortcut &Shortcut);

}  // namespace zelvane
