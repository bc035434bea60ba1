// The destination streams of the workers: TWriteFileStream, the file a worker writes, and
// TZipStream, the archive stream of the zip reader.
//
// TWriteFileStream writes a new file beside the destination and renames it to the
// destination's name only when the worker commits it after the data are complete. A failed or
// cancelled operation therefore leaves the content of an existing destination as it was and no
// partial file; errors of the close and of the rename are reported.
#pragma once

#include "core/exceptions.h"
#include "core/filestream.h"
#include "platform/filestatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// Flags for creating a destination (TWriteFileStream's WriteMode).
inline constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;    // every write reaches the disk
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;  // written front to back

// ---- Destination streams ----------------------------------------------------------------------

namespace copythread {

// A destination that could not be created, written, closed or renamed; ErrorCode is the
// Windows error (112 for a full disk). The message is SystemErrorText of the code:
// "System error: <system text> (0x%.8x)". Not the compression unit's exception of the same
// name (zstream::EWriteFileStreamError).
class EWriteFileStreamError : public EStreamError {
 public:
  explicit EWriteFileStreamError(int ECode);
  // With a message of its own instead of the system text.
  EWriteFileStreamError(int ECode, const QString &Msg);
  // The Windows error: the stream exception's code.
  int ErrorCode() const noexcept { return int(EStreamError::ErrorCode()); }
};

// For tests: called on the committing thread right after a file took its destination's name
// in TWriteFileStream::Commit, with TargetName. Empty (the default): nothing is called. Set it
// while no stream commits.
void SetCommitHook(std::function<void(const QString &TargetName)> Hook);

// Called on the writing thread with the path of each named temporary file (".cpy-…tmp") just
// before it is made beside a destination (or an unnamed file takes it on its way over an
// existing file): a program may note it, to remove it after the process was killed (SIGKILL
// leaves it). A name that turns out to be taken is told too, and another follows. Empty (the
// default): nothing is called. Set it while no stream writes.
void SetWorkFileHook(std::function<void(const QString &WorkName)> Hook);

// For tests: called on the committing thread with the temporary name of a replacing copy right
// after the file was linked under it and before it is renamed over the file it replaces (the
// moment a kill leaves a whole copy under that name). Empty (the default): nothing is called.
// Set it while no stream commits.
void SetReplaceLinkedHook(std::function<void(const QString &WorkName)> Hook);

}  // namespace copythread

// The file a worker writes. The data go to a new file in the destination's folder that takes
// the destination's name when Commit is called; destroying the stream without Commit removes
// it, so the destination is never left partly written or destroyed (its content and mode stay
// as they were).
//
// The new file is an unnamed file (platform::OpenUnnamedFile) where the file system and the
// system allow it, linked into place on Commit, so a process killed meanwhile leaves nothing
// behind. Elsewhere it is a named file ".cpy-XXXXXXXXXXXX.tmp" beside the destination, which
// SIGINT, SIGTERM and SIGHUP remove before the process ends (platform/targetfs.h); only SIGKILL
// can leave it.
//
// Two kinds of destination:
// - A full name (the user's own choice): followed through symbolic links (the file they lead to
//   is replaced). A destination that exists and is neither a file nor a folder (a device such as
//   /dev/null, a pipe) is written in place, as it cannot be replaced.
// - A name in a folder already open (names taken from backups, placed below the destination
//   folder by OpenTargetPlace, see NewWriteStreamBelow in engine/workers/targetstream.h): no
//   symbolic link among the folders below the destination folder is followed, and a symbolic
//   link (or pipe, socket, device) at the name itself is replaced by the new file, never written
//   through.
// A replaced file's permission bits (and owner, where the system allows) pass to the new file;
// a new file, and one that replaces a link, gets the default permissions.
class TWriteFileStream : public THandleStream {
 public:
  // A full name. Overwrite false: an existing AFileName (also a dangling link) raises
  // EWriteFileStreamError(80), and Commit does not replace a file that appears meanwhile.
  // WriteMode: FILE_FLAG_WRITE_THROUGH makes every write reach the disk; other flags only
  // describe the access. ShareMode restricts nothing on this system. Failures raise
  // copythread::EWriteFileStreamError: 80 (exists), 5 (AFileName is a folder), 3 (missing
  // folder), or the error of creating the file.
  TWriteFileStream(const QString &AFileName, bool Overwrite,
                   uint32_t WriteMode = FILE_FLAG_SEQUENTIAL_SCAN, uint16_t ShareMode = 0);
  // How a target in an open folder is written.
  struct TPlacedOptions {
    bool Overwrite = false;
    uint32_t WriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  };
  // The file Leaf (native form, one component) in the folder open as FolderFd, which the stream
  // takes over (it is closed also when the constructor raises); Path is the file's name as text.
  // Otherwise as above: an existing Leaf raises 80 without Overwrite, a folder there 5.
  TWriteFileStream(int FolderFd, const QByteArray &Leaf, const QString &Path,
                   const TPlacedOptions &Options);
  // Closes the file; removes it unless it was committed. Never raises.
  ~TWriteFileStream() override;

  // Writes Count bytes at the current position, continuing after partial writes; returns the
  // count written (fewer only when the system accepts no more). A failed write raises
  // copythread::EWriteFileStreamError with the Windows error.
  int64_t Write(const void *Buffer, int64_t Count) override;
  using THandleStream::Read;
  using THandleStream::Seek;
  // Reads up to Count bytes at the current position into Buffer with one read of the file
  // (fewer at the end of the file; 0 there), NRead := the bytes read. True on success; false
  // with NRead 0 and the system's error in errno when the read fails (a closed stream, a
  // destination written in place that cannot be read, such as a pipe). Never raises. The new
  // file is open for reading too, so data written can be read back after a Seek.
  bool FileRead(void *Buffer, uint32_t Count, uint32_t &NRead);

  // Writes the file's buffers to the disk; raises EWriteFileStreamError on failure.
  void Flush();
  // Ends writing; a deferred write error raises EWriteFileStreamError. Later calls do nothing.
  // The stream takes no further write after it. (An unnamed file stays open until Commit or
  // destruction: closing it would remove it.)
  void Close();
  // Closes the file when that has not happened, then gives it the destination's name; raises
  // EWriteFileStreamError when either fails (the new file is then removed on destruction, the
  // destination stays as it was). Later calls do nothing.
  void Commit();
  bool Committed() const { return FCommitted; }

  // The descriptor of the file written, from its creation until Commit (also after Close);
  // -1 after Commit. The finishing steps (time stamps, mode, extended attributes) go through it
  // before the file takes its name, which renaming or linking keeps: nothing put at the name
  // meanwhile, such as a symbolic link, receives them.
  int FileHandle() const { return FHandle >= 0 ? FHandle : FKeptHandle; }
  // True when an existing device or pipe is written in place (it is no copy of a source and
  // keeps its own time stamps and mode).
  bool InPlace() const { return FInPlace; }

  // The name as given, and the file written in the end (links followed for a full name).
  const QString &FileName() const { return FFileName; }
  const QString &TargetName() const { return FTarget; }
  // A name under which the data can be opened until Commit: the named temporary file, the
  // unnamed file's descriptor path (platform::DescriptorPath), or TargetName when written in
  // place.
  const QString &WorkName() const { return FWorkName; }
  // True while the data go to an unnamed file.
  bool Unnamed() const { return FUnnamed; }

 private:
  // Creates the file that receives the data in FFolderFd; Replaced: the regular file whose
  // permissions pass on (nullptr for none). FolderText: the folder as text, with "/".
  void CreateWorkFile(int Flags, const platform::FileStatus *Replaced, const QString &FolderText);
  void CommitNamed();
  void CommitUnnamed();

  QString FFileName;
  QString FTarget;
  QString FWorkName;
  int FFolderFd = -1;     // the destination's folder
  int FKeptHandle = -1;   // the file's descriptor after Close, until Commit
  QByteArray FLeaf;       // the destination's own name in it
  QByteArray FTempLeaf;   // the named temporary file's name in it
  int FSignalSlot = -1;   // its registration for removal on a signal
  bool FOverwrite;
  bool FInPlace = false;
  bool FUnnamed = false;
  bool FClosed = false;
  bool FCommitted = false;
};

// The archive stream of the zip reader: a file stream whose Write raises
// copythread::EWriteFileStreamError with the Windows error when writing fails.
class TZipStream : public TExtFileStream {
 public:
  using TExtFileStream::TExtFileStream;
  using TExtFileStream::Write;
  // Writes Count bytes at the current position; returns the count written. A failed write
  // raises EWriteFileStreamError.
  int64_t Write(const void *Buffer, int64_t Count) override;
};
