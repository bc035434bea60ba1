// Replacing a whole file so that it never holds less than a complete content: the new content
// goes to a temporary file beside the target, every write and the final flush to the disk are
// checked, and only then the temporary file is renamed over the target. A failure at any step
// leaves the target as it was and removes the temporary file.
//
// Failures are reported through errno (a write that the disk takes only in part gives ENOSPC).
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>

namespace platform {

struct SaveFileOptions {
  // Permission bits of a new file, less the umask. A file that is replaced keeps its own bits
  // (and its owner where the system allows).
  mode_t NewMode = 0666;
  // The file always gets exactly NewMode, before any content is written (files that hold
  // passwords: 0600), whatever the umask or the replaced file had.
  bool ForceMode = false;
  // A symbolic link at the target's name: false replaces the link itself by the new file, so
  // nothing is written where the link leads; true writes the file it leads to (a name the user
  // chose in a file dialog).
  bool FollowLink = false;
};

// A file being written under a temporary name (".NAME.XXXXXX.tmp" in the target's folder; SIGINT,
// SIGTERM and SIGHUP remove it). Destroying the object without a successful Commit removes it.
class SaveFile {
 public:
  explicit SaveFile(const QString &Path, const SaveFileOptions &Options = {});
  ~SaveFile();
  SaveFile(const SaveFile &) = delete;
  SaveFile &operator=(const SaveFile &) = delete;

  // Creates the temporary file. 0, or -1 with errno (EISDIR when the target is a folder).
  int Open();
  // Writes all Size bytes; 0, or -1 with errno. After a failure every later call fails too.
  int Write(const void *Data, size_t Size);
  int Write(const QByteArray &Data) { return Write(Data.constData(), size_t(Data.size())); }
  // Flushes the file to the disk, closes it and renames it over the target; 0, or -1 with errno
  // (the first error of the whole write). The temporary file is gone afterwards in any case.
  int Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

  // The file replaced: the given path, or where its links lead with FollowLink.
  const QByteArray &Target() const { return FTarget; }
  bool IsOpen() const { return FFd >= 0; }

 private:
  void Fail(int Error);

  QByteArray FTarget;
  QByteArray FTemp;
  SaveFileOptions FOptions;
  int FFd = -1;
  int FError = 0;
  int FSignalSlot = -1;
};

// Replaces Path by Data as SaveFile does. 0, or -1 with errno.
int SaveFileAtomically(const QString &Path, const QByteArray &Data,
                       const SaveFileOptions &Options = {});

// Opens the file Path for appending (created with Mode less the umask when missing), never
// through a symbolic link: a link at the name is removed and a new file takes its place.
// Anything else than a regular file there (a pipe, a device, a folder) is refused with EINVAL,
// without blocking. Returns the descriptor (close-on-exec), or -1 with errno.
int OpenForAppend(const QString &Path, mode_t Mode = 0666);

// Reads the file Path, at most MaxSize + 1 bytes (so that the caller sees a file beyond MaxSize),
// without blocking: anything else than a regular file at the name (a named pipe, a device, a
// folder) is refused with EINVAL before a byte is read. 0, or -1 with errno.
int ReadRegularFile(const QString &Path, qint64 MaxSize, QByteArray &Data);

// A log file that runs append to (opened with OpenForAppend): every write lands whole at the
// end, and an exclusive lock (flock, released when the file is closed or the process ends) tells
// the other writers of the file that a block of lines is being written.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile &) = delete;
  AppendFile &operator=(const AppendFile &) = delete;

  // Opens Path as OpenForAppend does. 0, or -1 with errno.
  int Open(const QString &Path, mode_t Mode = 0666);
  bool IsOpen() const { return FFd >= 0; }
  // Takes the exclusive lock when no other writer holds it; true when this object holds it.
  bool TryLock();
  bool Locked() const { return FLocked; }
  // Gives the open file the permission bits Mode. 0, or -1 with errno.
  int SetMode(mode_t Mode);
  // The file's size; -1 with errno.
  qint64 Size() const;
  // Writes all of Data in one piece (a disk that takes only a part gives ENOSPC). 0, or -1
  // with errno.
  int Write(const QByteArray &Data);
  // Flushes what was written to the disk (a full disk may say so only here). 0, or -1 with
  // errno.
  int Sync();
  // Empties the file (what is written after goes to its start). 0, or -1 with errno.
  int Truncate();
  // Closes the file and gives up the lock.
  void Close();
  // The file's last byte in Byte: 1, 0 when the file is empty, or -1 with errno.
  int LastByte(char &Byte) const;

 private:
  int FFd = -1;
  bool FLocked = false;
};

// Moves a file that cannot be used to "<Path>.unreadable-<UTC time>" beside it (content, mode
// and times kept), never over another file. The new name, or empty text with errno.
QString SetFileAside(const QString &Path);
// Removes the names SetFileAside gave Path beyond the Keep newest (by the time in the name),
// through the folder held open, so that what is set aside again and again stays a bounded number
// of files. A name is removed as it stands, never followed; folders stay.
void KeepNewestSetAside(const QString &Path, int Keep);

}  // namespace platform
