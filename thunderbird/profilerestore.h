// A restore into the profile's own folder is made beside it: Quillory restores into a private
// folder next to the profile folder, and only a restore that completed takes the profile's
// place, in one rename, while Zelvane holds the profile's lock. The profile folder itself is
// never emptied while Quillory works (emptying it would remove Thunderbird's lock with it), so
// Thunderbird cannot open the profile at any moment of a restore, and a restore that fails
// leaves the profile as it was.
#pragma once

#include "platform/filelock.h"

#include <QString>

#include <memory>

namespace zelvane {

class TRestoreBeside {
 public:
  // Makes the private folder beside the profile folder Profile (beside the folder it leads to
  // when it is a link). Made() tells whether it could be made, Error why not.
  explicit TRestoreBeside(const QString &Profile);
  // Removes the private folder and whatever it holds: the restore that was not put in place,
  // or the former profile that it replaced.
  ~TRestoreBeside();
  TRestoreBeside(const TRestoreBeside &) = delete;
  TRestoreBeside &operator=(const TRestoreBeside &) = delete;

  bool Made() const { return !FFolder.isEmpty(); }
  const QString &Error() const { return FError; }
  // The folder the restore goes to.
  const QString &Folder() const { return FFolder; }

  // Puts the restore in place of the profile, whose ".parentlock" ProfileLock holds; the
  // restored folder gets the lock of its own, which it keeps while this object lives, and the
  // mode of the profile folder. With Keep the files of the profile that the backup does not
  // hold stay in it. False, with Error, when the profile was left as it was: the lock no longer
  // guards the profile folder, or another program opened or replaced the restored folder. Note
  // receives what is left for the user when the former profile could not be removed
  // completely (the restore is in place all the same).
  bool PutInPlace(const platform::RecordLock &ProfileLock, bool Keep, QString &Note);

 private:
  // Swaps the names of the profile folder and the private folder, which then holds the former
  // profile; false (errno set) when nothing changed.
  bool Exchange();

  QString FProfile;   // the profile folder (a link's target)
  QString FLockFile;  // its ".parentlock", under the name the profile is known by
  QString FFolder;    // the private folder
  QString FError;
  QString FProfileAside;  // where the profile stays when a failed swap could not put it back
  dev_t FDevice = 0;
  ino_t FInode = 0;
  std::unique_ptr<platform::RecordLock> FLock;  // the restored folder's own lock
};

}  // namespace zelvane
