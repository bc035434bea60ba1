// The folders a profile may go to, and the move of a profile's folder as one whole.
//
// A move never leaves a profile split: on one file system the folder is renamed; across file
// systems it is copied whole into a hidden folder beside the target, flushed to the disk and
// renamed into place, and only after profiles.ini names the new folder is the old one removed.
// Before anything happens a record of the move is written into Thunderbird's folder; a move
// that was interrupted (a crash, a kill, a power cut) is found there at the next start.
#pragma once

#include "thunderbird/profiles.h"

#include <QString>

#include <functional>

namespace zelvane {

// What a folder chosen for a profile is checked for.
enum TTargetUse {
  tuMove,     // the profile's folder goes there: it must be missing or empty
  tuRestore,  // a backup is restored there (and the folder may be cleared first)
};

// Why Target cannot take the profile Key of Profiles, as a message that names the folder;
// empty when it can. Refused: Thunderbird's own folder and every folder above it, the folder of
// another listed profile and every folder inside or above one, a folder above the profile's own
// one, and for a move a folder that holds anything. Symbolic links are resolved first.
QString TargetProblem(const TThunderbirdProfiles &Profiles, const QString &Key,
                      const QString &Target, TTargetUse Use);

// The record of a move under way in Thunderbird's folder TbApp.
QString MoveRecordName(const QString &TbApp);

// Moves the folder Source to Target (missing or empty) as one whole. Repoint is called once the
// profile is whole at Target; it rewrites profiles.ini and is true when profiles.ini names
// Target afterwards. Only then is Source removed. On any failure Source stays whole, nothing of
// the copy is left and Error says what went wrong (empty when Repoint failed, which reports its
// own error). Copied is told every file copied across file systems (false stops the move).
bool MoveProfileFolder(const QString &TbApp, const QString &Key, const QString &Source,
                       const QString &Target, const std::function<bool()> &Repoint,
                       const std::function<bool(const QString &File)> &Copied, QString &Error);

// The text of Quillory's exit code Code after a restore.
QString RestoreErrorText(int Code);

}  // namespace zelvane
