// Zelvane's command line. Every argument the project's option rule takes as an option is one
// (abbreviations allowed, a value after ":" or "="); the names are tried in this order and the
// first that fits wins: "force", "ini", "taskdir", "backupdir", "logmode", "logdir", "dark",
// "exclude", "end", "suspend", "wait", "prompt". An option that fits none is ignored. The first
// other argument is the key of the profile to back up; later ones are ignored.
#pragma once

#include "core/qysettings.h"

#include <QString>
#include <QStringList>

namespace zelvane {

struct TZelvaneOptions {
  bool Force = false;    // "force": the unattended backup
  QString IniOption;     // "ini": the settings file (see ZelvaneIniName)
  QString JobDir;        // "taskdir": the task folder
  QString BuDir;         // "backupdir": the backup folder of the unattended run
  int LogMode = -1;      // "logmode": 0 when not a number, -1 when not given
  QString LogDir;        // "logdir": Quillory's log folder, with a trailing "/"
  bool Dark = false;     // "dark"
  QString ExcludedDirs;  // "exclude": extra folder masks, comma separated
  // "end": shutdown, lockdown (a shutdown here), logoff, restart, poweroff, hybrid (a shutdown:
  // Linux knows no other kind); other values change nothing.
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;  // "suspend": standby, hibernate
  int WaitDelay = 5;                  // "wait": 5 when not a number
  int StatusPrompt = 1;  // "prompt": wait 0, quiet 2, error 3, silent 4, anything else 1
  QString MailProfile;   // the first positional argument
};

TZelvaneOptions ParseZelvaneCommandLine(const QStringList &Params);

// The settings file named by the option "ini" (placeholders and environment variables already
// expanded by the caller or not): an absolute folder (a trailing "/" or no extension) gets
// "Zelvane.ini"; an absolute file is taken as it is; a plain name lies in SettingsFolder (".ini"
// added when it has no extension); any other relative path gets ".ini" when it has no extension
// and is taken below the current folder. Empty Option: SettingsFolder + "Zelvane.ini".
QString ZelvaneIniName(const QString &Option, const QString &SettingsFolder);

}  // namespace zelvane
