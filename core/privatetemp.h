// The program's private temporary folder: one folder per process
// ("<program>-private-<pid>-XXXXXX", the process id of its maker and six random characters),
// made on first use with mode 0700 below the temporary folder ($TMPDIR, else /tmp; the user's runtime folder
// $XDG_RUNTIME_DIR when that fails), holding files with unique names, and removed with its
// content when the process exits. Data that must not be seen by others while it is worked on
// (decrypted data above all) lives only here, never under a fixed name in a shared folder.
//
// The temporary folder comes first because it lies on a disk in most set-ups, while the
// runtime folder is a small memory file system; both are private once the folder is 0700.
//
// All routines may be called from any thread.
#pragma once

#include "core/stream.h"

#include <QString>

// The folder with a trailing "/". It is made on the first call, and made again when it has
// vanished meanwhile (a cleaner of old temporary files, RemovePrivateTempDir). A child made by
// fork gets a folder of its own. Empty when no folder can be made; errno then tells why.
QString PrivateTempDir();

// The temporary folder of the program, with a trailing "/": the private folder (PrivateTempDir),
// as the user's own temporary folder that other users cannot read; when that cannot be made,
// the system's temporary folder (platform::TempFolder). The copy workers take it as their
// default folder for scratch files.
QString GetTempDir();

// Creates a new, empty file with a unique name (Prefix, random letters, ".tmp") in the private
// folder, mode 0600, opened for reading and writing and not inherited by child processes.
// Returns the descriptor and sets Path; -1 with errno set (Path empty) on failure.
int CreatePrivateTempFile(const QString &Prefix, QString &Path);

// Removes the folder of this process and everything in it now (symbolic links inside are
// removed, never followed). The next PrivateTempDir makes a new folder. Runs at exit too.
void RemovePrivateTempDir();

// Removes the private folders that runs of this program (the same program name) ended by a
// signal or a crash left below the temporary folder and the runtime folder: only real folders
// (no links) named "<program>-private-<pid>-XXXXXX", owned by this user, whose process <pid>
// no longer exists. Their content is removed without following links. A process id taken again
// by a new process keeps its old folder until that process has ended too. Programs call it at
// start-up.
void RemoveStalePrivateTempDirs();

// A read-write stream over a new file in the private folder; the file is removed when the
// stream is destroyed, and by SIGINT, SIGTERM and SIGHUP (platform/targetfs.h) together with the
// folder when it is empty then.
class TPrivateTempStream : public THandleStream {
 public:
  // Raises EStreamError with the Windows error when the file cannot be made.
  explicit TPrivateTempStream(const QString &Prefix = QStringLiteral("tmp"));
  ~TPrivateTempStream() override;

  const QString &FileName() const { return FFileName; }

 private:
  QString FFileName;
  int FSignalSlot = -1;
};
