// A restore into the profile's own folder is made beside it: Quillory restores into a private
// folder next to the profile folder, and only a restore that completed takes the profile's
// place, in one rename, while Zelvane holds the profile's lock. The profile folder itself is
// never emptied while Quillory works (emptying it would remove Thunderbird's lock with it), so
// Thunderbird cannot open the profile at any moment of a restore, and a restore that fails
// leaves the profile as it was.
//
// A record of the restore in Thunderbird's folder names the private folder from the moment it
// is made until it is gone, and says when the swap begins and whether the profile's own files
// that the backup lacks are to be kept. A restore that was interrupted (a crash, a kill, a power
// cut) is found there at the next start: a copy that never took the profile's place is removed,
// and after the swap the files to keep are carried over from the former profile before it goes.
//
// The record is trusted only as a record of an unfinished run is (platform/runrecord.h): one
// that another account could have written or planted is set aside and acts on nothing. The
// folders it names are used only where they are the ones the restore made: the private folder
// and the former profile are each known by the file system and inode recorded before, opened
// without following a link, and emptied and removed through that open folder.
#pragma once

#include "core/inifile.h"
#include "platform/filelock.h"
#include "program/prompts.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <functional>
#include <memory>
#include <optional>

namespace zelvane {

// The record of a restore under way into the profile Key, in Thunderbird's folder TbApp.
QString RestoreRecordName(const QString &TbApp, const QString &Key);
// The records of restores under way (or interrupted) in Thunderbird's folder TbApp.
QStringList RestoreRecords(const QString &TbApp);

// Why a record of Zelvane's (a restore's, a move's) cannot be written at Name where a later
// start will believe it (its folder is not one only this account may write: platform/
// runrecord.h), in the user's words ("other accounts may write the folder it is in"); empty
// when it can. It is then written as a file of the user's alone
// (TUnicodeIniFile::CreateForWrite with PrivateFile).
QString RecordWriteRefusal(const QString &Name);
// The record Name as an ini file read into memory, when it is to be trusted; nothing when it is
// missing or is not to be trusted (then it is set aside, and SetAside receives the line that
// says so).
std::optional<TUnicodeIniFile> ReadRecordIni(const QString &Name, QString &SetAside);

// What a record holds.
struct TRestoreRecord {
  QString Key;       // the profile
  QString Folder;    // its folder (a link's target)
  QString Private;   // the folder the backup is restored into
  QString Aside;     // where the profile went during a swap in two renames, when it did
  dev_t Device = 0;  // the private folder's file system and inode
  ino_t Inode = 0;
  dev_t FormerDevice = 0;  // the profile folder's before the swap (0: not recorded)
  ino_t FormerInode = 0;
  bool Swap = false;  // the restore completed and is being put in place
  bool Keep = false;  // the profile's files that the backup lacks are kept
};
// False when the record is missing, damaged, or names folders a restore does not make. A record
// that is not to be trusted is set aside, and SetAside (when given) receives the line that says
// so.
bool ReadRestoreRecord(const QString &Name, TRestoreRecord &Record, QString *SetAside = nullptr);

// The private folders a restore makes beside Folder (real folders, no links), whatever record
// names them.
QStringList RestoreFoldersBeside(const QString &Folder);

// The mount points inside the folder Folder.
QStringList MountsInside(const QString &Folder);

// Why a restore into the profile folder Profile (the folder it leads to when it is a link),
// recorded in Record, cannot be made beside it and put in place: the folder is a mount point
// (a rename cannot take its name), or the record's folder is one other accounts may write (a
// record there is never trusted). Said before anything is copied: that no restore was made, why,
// and what to change. Empty when nothing stands in the way.
QString RestoreBesideRefusal(const QString &Profile, const QString &Record);

// Finishes the restore that Record describes, once no run holds the profile and Thunderbird does
// not use it: a copy that did not take the profile's place is removed (the profile is as it
// was); after the swap the files to keep are carried over from the former profile, which then
// goes. Lines receives what was found and done. False when something is left for the user (the
// record should stay only when Retry says so). With Prompts the removals show their progress.
bool FinishInterruptedRestore(const TRestoreRecord &Record, QStringList &Lines, bool &Retry,
                              TPrompts *Prompts = nullptr);

// The room a restore of the backup Source next to the profile Folder needs, and why it lacks
// it: empty when the file system holding Folder has room for it.
QString RestoreRoomProblem(const QString &Source, const QString &Folder);

class TRestoreBeside {
 public:
  // Makes the private folder beside the profile folder Profile (beside the folder it leads to
  // when it is a link) and the record Record of the restore into the profile Key. Made() tells
  // whether both could be made, Error why not (RestoreBesideRefusal first).
  TRestoreBeside(const QString &Profile, const QString &Record, const QString &Key);
  // Removes the private folder and whatever it holds (on its own file system): the restore that
  // was not put in place, or the former profile that it replaced; then the record.
  ~TRestoreBeside();
  TRestoreBeside(const TRestoreBeside &) = delete;
  TRestoreBeside &operator=(const TRestoreBeside &) = delete;

  bool Made() const { return !FFolder.isEmpty(); }
  const QString &Error() const { return FError; }
  // The folder the restore goes to.
  const QString &Folder() const { return FFolder; }
  // Told each step of putting the restore in place ("swap" before it, "swapped" after it).
  std::function<void(const QString &Step)> Step;
  // Where the removal of the former profile (or of a restore not put in place) shows its
  // progress; none when null.
  TPrompts *Prompts = nullptr;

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
  // Writes the record; false when it could not be written.
  bool WriteRecord();

  TRestoreRecord FRecord;
  QString FRecordName;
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
