// Advisory locks on a file (flock): taken on an open file description and held until the object
// is destroyed or the process ends, so a lock never outlives a crashed holder.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <memory>

namespace platform {

class FileLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Opens File, made with mode 0600 when it is missing (a link at its name is not followed: the
  // file is then not open); no lock is taken yet. Without Make only a file that exists is opened,
  // for reading (to learn whether someone holds it and what it holds).
  explicit FileLock(const QString &File, bool Make = true);
  ~FileLock();
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;

  bool IsOpen() const { return FFd >= 0; }
  // For a lock file that could not be opened because what stands at the name File is not this
  // account's (a file that root left in the account's folder) or is a link: that is removed and
  // a new file made at the name (no lock taken yet). Nothing is done for a file of this account,
  // a folder, or a name in a folder this process may not change. True when the file is open.
  bool ReplaceForeign(const QString &File);
  // Takes the lock in Mode; with Wait it blocks until the lock is free, without it it fails at
  // once when another holder is in the way. False also when the file could not be opened.
  bool Take(Mode LockMode, bool Wait);
  // Gives the lock up, also for every process that holds this open file (a descriptor passed on
  // to a child): what the child goes on holding is then the file, no longer the lock.
  void Release();
  // The open file's descriptor (to pass on to a child); -1 when not open.
  int Fd() const { return FFd; }
  // True when the open file is a plain file of this user that no other account may write
  // (OthersMayWrite, platform/folders.h) and that has no other name (what it holds may then be
  // trusted, and writing it changes no other file: a hard link at the lock's name would hand
  // another of the user's files to be emptied).
  bool IsPrivate() const;
  // The same for a file of the account Owner (a start of root that looks at another account's).
  bool IsPrivate(uid_t Owner) const;
  // True when another open file (another process) holds a lock on this file now.
  bool HeldElsewhere() const;
  // True when the open file is still the one at the name File (not removed, nor replaced by
  // another file): a lock taken on a file whose name a former holder removed meanwhile guards
  // nothing, since the next start makes a new file at the name.
  bool IsAt(const QString &File) const;
  // Removes the name File while it is still this file and the lock is held, then closes the file
  // (and so gives up the lock): a start that opened the file before sees, once it has the lock,
  // that the file is no longer at the name (IsAt) and opens it anew.
  void RemoveAndClose(const QString &File);
  // What the file holds, at most MaxBytes; empty on an error.
  QByteArray Read(qsizetype MaxBytes) const;
  // Replaces what the file holds by Data. False (errno set) when it could not be written.
  bool Replace(const QByteArray &Data);

 private:
  int FFd = -1;
};

// A lock on a lock file that goes with its last holder, so that lock files named after things
// that come and go do not pile up: taken without waiting on the file that is at the name File
// (made with mode 0600 when missing; a file that a former holder removed meanwhile is opened
// anew), and the name removed when the holder that gives it up is the only one left. A start that
// opened the file just before is sent to the new file the same way.
class TransientLock {
 public:
  TransientLock(const QString &File, FileLock::Mode LockMode);
  // Gives the lock up; the name goes when no other process holds the file.
  ~TransientLock();
  TransientLock(const TransientLock &) = delete;
  TransientLock &operator=(const TransientLock &) = delete;

  bool Taken() const { return FTaken; }
  // Why the lock was not taken: errno of the open, or 0 when another holder was in the way.
  int Error() const { return FError; }

 private:
  QString FFile;
  std::unique_ptr<FileLock> FLock;
  bool FTaken = false;
  int FError = 0;
};

// True when someone holds a lock on File (an exclusive lock cannot be taken now); false when the
// file is missing or unreadable.
bool FileLockHeld(const QString &File);
// True when another process holds a POSIX record lock (fcntl, also an open file description
// lock) on any part of File; Holder (when given) receives its process id, 0 when unknown. False
// when the file is missing or unreadable.
bool RecordLockHeld(const QString &File, pid_t *Holder = nullptr);
// A POSIX write lock on the whole of a file (made with mode 0644 when missing), held until the
// object is destroyed: what a program that marks its files this way (Thunderbird's
// ".parentlock") sees as "in use". It belongs to this object's open file description, so the
// process may open and close the file meanwhile without losing it.
class RecordLock {
 public:
  explicit RecordLock(const QString &File);
  ~RecordLock();
  RecordLock(const RecordLock &) = delete;
  RecordLock &operator=(const RecordLock &) = delete;
  // False when the file could not be opened or another process holds a lock on it.
  bool Taken() const { return FTaken; }
  // True when the lock is taken and File (not followed when it is a link) is still the file it
  // was taken on: not removed, nor replaced by another file of that name.
  bool Guards(const QString &File) const;

 private:
  int FFd = -1;
  bool FTaken = false;
};

// True when a process with the id Pid exists on this machine (also one of another user).
bool ProcessExists(pid_t Pid);

}  // namespace platform
