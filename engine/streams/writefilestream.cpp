#include "engine/streams/writefilestream.h"

#include "core/paths.h"
#include "core/safename.h"
#include "core/tempfile.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "platform/diskfiles.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::LastWinError;

namespace {

QByteArray Native(const QString &Path) { return NativeFileName(Path); }

[[noreturn]] void RaiseWrite(uint32_t Code)
{
  throw copythread::EWriteFileStreamError(static_cast<int>(Code));
}

// Writes all of Count bytes to Handle, continuing after partial writes. Returns the count
// written; a failed write raises EWriteFileStreamError.
int64_t WriteHandle(int Handle, const void *Buffer, int64_t Count)
{
  int64_t written = 0;
  if (const uint32_t err = WriteAll(Handle, static_cast<const char *>(Buffer), Count, written))
    RaiseWrite(err);
  return written;
}

}  // namespace

// ---- EWriteFileStreamError --------------------------------------------------------------------

copythread::EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : EStreamError(SystemErrorText(static_cast<uint32_t>(ECode)), static_cast<uint32_t>(ECode))
{
}

copythread::EWriteFileStreamError::EWriteFileStreamError(int ECode, const QString &Msg)
    : EStreamError(Msg, static_cast<uint32_t>(ECode))
{
}

// ---- TWriteFileStream -------------------------------------------------------------------------

namespace {

std::function<void(const QString &)> &CommitHook()
{
  static std::function<void(const QString &)> hook;
  return hook;
}

std::function<void(const QString &)> &WorkFileHook()
{
  static std::function<void(const QString &)> hook;
  return hook;
}

std::function<void(const QString &)> &ReplaceLinkedHook()
{
  static std::function<void(const QString &)> hook;
  return hook;
}

int WriteFlags(uint32_t WriteMode)
{
  int flags = O_WRONLY | O_CLOEXEC;
  if (WriteMode & FILE_FLAG_WRITE_THROUGH)
    flags |= O_DSYNC;
  return flags;
}

}  // namespace

TWriteFileStream::TWriteFileStream(const QString &AFileName, bool Overwrite, uint32_t WriteMode,
                                   uint16_t /*ShareMode*/)
    : THandleStream(-1), FFileName(AFileName), FOverwrite(Overwrite)
{
  if (AFileName.isEmpty())
    RaiseWrite(platform::ERROR_PATH_NOT_FOUND);
  if (!Overwrite && platform::ExistsAsIs(AFileName))
    RaiseWrite(platform::ERROR_FILE_EXISTS);
  if (!WriteTarget(AFileName, FTarget))
    RaiseWrite(LastWinError());

  platform::FileStatus st;
  const bool exists = platform::StatusOf(FTarget, st);
  if (exists && S_ISDIR(st.Mode))
    RaiseWrite(platform::ERROR_ACCESS_DENIED);
  const int flags = WriteFlags(WriteMode);

  if (exists && !S_ISREG(st.Mode)) {
    // A device or pipe: it cannot be replaced, so it is written in place. Opening does not
    // wait for a reader of a pipe.
    int fd;
    do
      fd = platform::OpenDescriptor(FTarget, flags | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
      RaiseWrite(LastWinError());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FInPlace = true;
    FWorkName = FTarget;
    FHandle = fd;
    return;
  }

  const qsizetype slash = FTarget.lastIndexOf(PathDelim);
  const QString folder = FTarget.left(slash + 1);
  FLeaf = Native(FTarget.mid(slash + 1));
  do
    FFolderFd = platform::OpenDescriptor(folder.isEmpty() ? QStringLiteral(".") : folder,
                                         O_PATH | O_DIRECTORY);
  while (FFolderFd < 0 && errno == EINTR);
  if (FFolderFd < 0)
    RaiseWrite(errno == ENOENT || errno == ENOTDIR ? uint32_t(platform::ERROR_PATH_NOT_FOUND)
                                                   : LastWinError());
  CreateWorkFile(flags, exists ? &st : nullptr, folder);
}

TWriteFileStream::TWriteFileStream(int FolderFd, const QByteArray &Leaf, const QString &Path,
                                   const TPlacedOptions &Options)
    : THandleStream(-1),
      FFileName(Path),
      FTarget(Path),
      FFolderFd(FolderFd),
      FLeaf(Leaf),
      FOverwrite(Options.Overwrite)
{
  try {
    // The name itself is looked at, not followed: a link (or a pipe, socket or device someone
    // put there) is replaced by the new file.
    platform::FileStatus st;
    const bool exists = platform::ReadFileStatusAt(FFolderFd, FLeaf, false, st) == 0;
    if (exists && !Options.Overwrite)
      RaiseWrite(platform::ERROR_FILE_EXISTS);
    if (exists && S_ISDIR(st.Mode))
      RaiseWrite(platform::ERROR_ACCESS_DENIED);
    CreateWorkFile(WriteFlags(Options.WriteMode), exists && S_ISREG(st.Mode) ? &st : nullptr,
                   FTarget.left(FTarget.lastIndexOf(PathDelim) + 1));
  } catch (...) {
    // the destructor does not run for a constructor that raises
    if (FFolderFd >= 0)
      ::close(FFolderFd);
    throw;
  }
}

void TWriteFileStream::CreateWorkFile(int Flags, const platform::FileStatus *Replaced,
                                      const QString &FolderText)
{
  // Opened for reading too: FileRead reads the data back.
  Flags = (Flags & ~O_WRONLY) | O_RDWR;
  int fd = -1;
  if (platform::UnnamedFilesAvailable()) {
    fd = platform::OpenUnnamedFile(FFolderFd, Flags, 0666);
    if (fd >= 0) {
      FUnnamed = true;
      FWorkName = NameFromNative(platform::DescriptorPath(fd));
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      RaiseWrite(LastWinError());
    }
  }
  if (fd < 0) {
    QByteArray name;
    // Each name is told before the file is made: a kill in between leaves nothing unnamed.
    fd = CreateUniquelyNamed(".cpy-", ".tmp",
                             [&](const QByteArray &Name) {
                               if (WorkFileHook())
                                 WorkFileHook()(FolderText + NameFromNative(Name));
                               return ::openat(FFolderFd, Name.constData(), Flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
                             },
                             name);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        RaiseWrite(platform::ERROR_PATH_NOT_FOUND);
      RaiseWrite(errno == EEXIST ? platform::ERROR_FILE_EXISTS : LastWinError());
    }
    FTempLeaf = name;
    FWorkName = FolderText + NameFromNative(name);
    FSignalSlot = platform::RegisterRemoveOnSignal(FFolderFd, name);
  }
  FHandle = fd;
  if (Replaced) {
    // The file being replaced passes on its permissions (and owner where allowed).
    [[maybe_unused]] int ignored = ::fchmod(fd, Replaced->Mode & 07777);
    if (Replaced->Owner != ::geteuid() || Replaced->Group != ::getegid())
      ignored = ::fchown(fd, Replaced->Owner, Replaced->Group);
  }
}

TWriteFileStream::~TWriteFileStream()
{
  if (FHandle >= 0) {
    ::close(FHandle);  // an unnamed file not committed goes with it
    FHandle = -1;
  }
  if (FKeptHandle >= 0)
    ::close(FKeptHandle);
  if (!FCommitted && !FTempLeaf.isEmpty())
    ::unlinkat(FFolderFd, FTempLeaf.constData(), 0);
  platform::UnregisterRemoveOnSignal(FSignalSlot);
  if (FFolderFd >= 0)
    ::close(FFolderFd);
}

int64_t TWriteFileStream::Write(const void *Buffer, int64_t Count)
{
  if (Count <= 0)
    return 0;
  if (FHandle < 0 || FClosed)
    RaiseWrite(platform::ERROR_INVALID_HANDLE);
  return WriteHandle(FHandle, Buffer, Count);
}

bool TWriteFileStream::FileRead(void *Buffer, uint32_t Count, uint32_t &NRead)
{
  NRead = 0;
  if (FHandle < 0) {
    errno = EBADF;
    return false;
  }
  ssize_t n;
  do
    n = ::read(FHandle, Buffer, Count);
  while (n < 0 && errno == EINTR);
  if (n < 0)
    return false;
  NRead = uint32_t(n);
  return true;
}

void TWriteFileStream::Flush()
{
  if (FHandle < 0)
    RaiseWrite(platform::ERROR_INVALID_HANDLE);
  if (::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS)  // EINVAL: a device or pipe
    RaiseWrite(LastWinError());
}

void TWriteFileStream::Close()
{
  if (FHandle < 0 || FClosed)
    return;
  FClosed = true;
  if (FUnnamed)
    return;  // closing would remove it: it stays open until it has its name
  const int fd = FHandle;
  FHandle = -1;
  // A second descriptor stays for the finishing steps; the close still reports a deferred
  // write error (each close of a descriptor flushes).
  FKeptHandle = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int keptErrno = errno;
  if (::close(fd) != 0 && errno != EINTR)
    RaiseWrite(LastWinError());
  if (FKeptHandle < 0) {
    errno = keptErrno;
    RaiseWrite(LastWinError());
  }
}

void TWriteFileStream::CommitNamed()
{
  const char *work = FTempLeaf.constData();
  const char *target = FLeaf.constData();
  if (FOverwrite) {
    if (::renameat(FFolderFd, work, FFolderFd, target) != 0)
      RaiseWrite(LastWinError());
  } else if (platform::RenameNoReplace(FFolderFd, work, FFolderFd, target) != 0) {
    RaiseWrite(LastWinError());
  }
}

void TWriteFileStream::CommitUnnamed()
{
  // A free name takes the file at once (a link never replaces anything).
  if (platform::LinkUnnamedFile(FHandle, FFolderFd, FLeaf.constData()) == 0)
    return;
  if (errno != EEXIST || !FOverwrite)
    RaiseWrite(LastWinError());
  // Replacing: the file gets a temporary name, which is renamed over the destination in one
  // step. The name is removed again on a signal in between.
  // Each name is told before the file takes it: a kill between the link and the rename leaves
  // no copy under a name that no one noted.
  QByteArray name;
  const QString folderText = FTarget.left(FTarget.lastIndexOf(PathDelim) + 1);
  const int linked = CreateUniquelyNamed(
      ".cpy-", ".tmp",
      [&](const QByteArray &Name) {
        if (WorkFileHook())
          WorkFileHook()(folderText + NameFromNative(Name));
        return platform::LinkUnnamedFile(FHandle, FFolderFd, Name.constData());
      },
      name);
  if (linked < 0)
    RaiseWrite(errno == EEXIST ? platform::ERROR_FILE_EXISTS : LastWinError());
  const int slot = platform::RegisterRemoveOnSignal(FFolderFd, name);
  if (ReplaceLinkedHook())
    ReplaceLinkedHook()(folderText + NameFromNative(name));
  if (::renameat(FFolderFd, name.constData(), FFolderFd, FLeaf.constData()) != 0) {
    const int err = errno;
    ::unlinkat(FFolderFd, name.constData(), 0);
    platform::UnregisterRemoveOnSignal(slot);
    errno = err;
    RaiseWrite(LastWinError());
  }
  platform::UnregisterRemoveOnSignal(slot);
}

void TWriteFileStream::Commit()
{
  if (FCommitted)
    return;
  Close();
  // The time the finishing steps gave the named temporary file (read through its descriptor).
  struct stat before {};
  const bool named =
      !FInPlace && !FUnnamed && FKeptHandle >= 0 && ::fstat(FKeptHandle, &before) == 0;
  if (!FInPlace) {
    if (FUnnamed)
      CommitUnnamed();
    else
      CommitNamed();
  }
  FCommitted = true;
  platform::UnregisterRemoveOnSignal(FSignalSlot);
  FSignalSlot = -1;
  if (FUnnamed && FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  if (FKeptHandle >= 0) {
    ::close(FKeptHandle);
    FKeptHandle = -1;
  }
  // A file system that gives a file the present time as it is renamed or as its last descriptor
  // is closed after a rename (fusefat) gets the file's time back at once: set later, a kill in
  // between would leave the copy looking newer than its file for good. (The file at the name is
  // the one just renamed there: the same kind and size.)
  struct stat after {};
  if (named && ::fstatat(FFolderFd, FLeaf.constData(), &after, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(after.st_mode) && after.st_size == before.st_size &&
      (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
       after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
    // Both times: a file system may take neither where one is left out (fusefat).
    const timespec times[2] = {before.st_atim, before.st_mtim};
    [[maybe_unused]] const int ignored =
        ::utimensat(FFolderFd, FLeaf.constData(), times, AT_SYMLINK_NOFOLLOW);
  }
  if (CommitHook())
    CommitHook()(FTarget);
}

void copythread::SetCommitHook(std::function<void(const QString &TargetName)> Hook)
{
  CommitHook() = std::move(Hook);
}

void copythread::SetWorkFileHook(std::function<void(const QString &WorkName)> Hook)
{
  WorkFileHook() = std::move(Hook);
}

void copythread::SetReplaceLinkedHook(std::function<void(const QString &WorkName)> Hook)
{
  ReplaceLinkedHook() = std::move(Hook);
}

// ---- TZipStream -------------------------------------------------------------------------------

int64_t TZipStream::Write(const void *Buffer, int64_t Count)
{
  if (Count <= 0)
    return 0;
  return WriteHandle(FHandle, Buffer, Count);
}
