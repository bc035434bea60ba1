/*
 * Writes files so that readers see either the old content or the whole new one, and also appends
 * to logs, reads bounded regular files and moves damaged files aside. SaveFile creates a hidden
 * temporary file beside the target and registers it for removal on signals. Write keeps only the
 * first error in FError, and Commit flushes, closes and renames the file over the target, then
 * flushes the folder. Discard, also run by the destructor and at the start of Open, undoes all of
 * this. AppendFile holds a descriptor from OpenForAppend with an flock lock. SetFileAside and
 * KeepNewestSetAside share SetAsideNames, which lists a path's set-aside names newest first.
 */
#include "platform/savefile.h"

#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/targetfs.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

QByteArray FolderOf(const QByteArray &Path)
{
  // Examples: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
  const qsizetype slash = Path.lastIndexOf('/');
  if (slash < 0)
    return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : Path.left(slash);
}

// Where a write to Path lands when links at its name are followed (the folders on the way are
// resolved by the system as any open does). False with errno ELOOP for a loop of links.
bool FollowLinks(QByteArray &Path)
{
  // At most 40 links are followed; past that the chain is taken as a loop.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    // A name that is missing (a dangling link's end) or is not a link is where the write lands, so
    // a new file is created there.
    if (::lstat(Path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    QByteArray link(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(Path.constData(), link.data(), size_t(link.size()));
    if (n < 0)
      return false;
    // readlink does not end the text with a NUL, so the buffer is cut to the length it returned.
    link.truncate(n);
    // A relative link is read from the link's own folder: "/a/b/x" pointing at "../y" gives
    // "/a/b/../y", which the system resolves on open.
    Path = link.startsWith('/') ? link : FolderOf(Path) + '/' + link;
  }
  errno = ELOOP;
  return false;
}

QByteArray RandomPart()
{
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray part(6, Qt::Uninitialized);
  for (char &c : part)
    c = Letters[QRandomGenerator::system()->bounded(int(sizeof(Letters) - 1))];
  return part;
}

}  // namespace

SaveFile::SaveFile(const QString &Path, const SaveFileOptions &Options)
    : FTarget(platform::NativeFileName(Path)), FOptions(Options)
{
}

SaveFile::~SaveFile() { Discard(); }

void SaveFile::Fail(int Error)
{
  if (FError == 0)
    FError = Error ? Error : EIO;
}

int SaveFile::Open()
{
  // A second Open first drops the previous temporary file and any error kept.
  Discard();
  FError = 0;
  if (FTarget.isEmpty()) {
    errno = ENOENT;
    return -1;
  }
  if (FOptions.FollowLink && !FollowLinks(FTarget))
    return -1;
  struct stat old;
  // lstat looks at the name itself, so without FollowLink a link there is replaced and never
  // counts as a regular file whose mode is kept.
  const bool replacing = ::lstat(FTarget.constData(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  const bool keepMode = replacing && S_ISREG(old.st_mode) && !FOptions.ForceMode;
  const QByteArray folder = FolderOf(FTarget);
  // For "/a/b/c.txt" the temporary name is "/a/b/.c.txt.XXXXXX.tmp". Cutting the leaf to 200 bytes
  // keeps it at most 212 bytes.
  const QByteArray leaf = FTarget.mid(FTarget.lastIndexOf('/') + 1);
  // A new random name is tried only when the name exists; any other error ends the attempts at
  // once.
  for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
    FTemp = folder + "/." + leaf.left(200) + '.' + RandomPart() + ".tmp";
    FFd = ::open(FTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 FOptions.ForceMode ? 0600 & FOptions.NewMode : FOptions.NewMode);
    if (FFd < 0 && errno != EEXIST)
      break;
  }
  if (FFd < 0) {
    FTemp.clear();
    return -1;
  }
  FSignalSlot = RegisterRemoveOnSignal(AT_FDCWD, FTemp);
  if (keepMode && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // The old owner is restored where the system permits it; otherwise the file stays this
    // account's.
    [[maybe_unused]] const int ignored = ::fchown(FFd, old.st_uid, old.st_gid);
  }
  const bool setMode = keepMode || FOptions.ForceMode;
  // The mode is set after fchown, which may clear set-user-ID and set-group-ID bits. With
  // ForceMode it is NewMode exactly, unmasked by the umask.
  if (setMode && ::fchmod(FFd, keepMode ? old.st_mode & 07777 : FOptions.NewMode) != 0) {
    const int error = errno;
    Discard();
    errno = error;
    return -1;
  }
  return 0;
}

int SaveFile::Write(const void *Data, size_t Size)
{
  if (FFd < 0)
    Fail(EBADF);
  const char *p = static_cast<const char *>(Data);
  // Once FError is set no further bytes are written, so a failed write poisons Commit too.
  while (FError == 0 && Size > 0) {
    const ssize_t n = ::write(FFd, p, Size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write that takes nothing is reported as a full disk.
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    p += n;
    Size -= size_t(n);
  }
  if (FError == 0)
    return 0;
  errno = FError;
  return -1;
}

int SaveFile::Commit()
{
  if (FFd < 0)
    Fail(EBADF);
  // EINVAL and EROFS mean the file system does not take a flush, which is not counted as a
  // failure.
  if (FError == 0 && ::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS)
    Fail(errno);
  if (FFd >= 0) {
    // The descriptor is considered closed even when close fails.
    if (::close(FFd) != 0 && errno != EINTR)
      Fail(errno);
    FFd = -1;
  }
  // rename replaces the target in one step, so readers see the old file or the new one.
  if (FError == 0 && ::rename(FTemp.constData(), FTarget.constData()) != 0)
    Fail(errno);
  if (FError != 0) {
    const int error = FError;
    Discard();
    errno = error;
    return -1;
  }
  // The temporary name is now the target, so it must no longer be removed on a signal.
  UnregisterRemoveOnSignal(FSignalSlot);
  FSignalSlot = -1;
  FTemp.clear();
  // The new name itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(FTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

void SaveFile::Discard()
{
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTemp.isEmpty()) {
    ::unlink(FTemp.constData());
    FTemp.clear();
  }
  UnregisterRemoveOnSignal(FSignalSlot);
  FSignalSlot = -1;
}

int SaveFileAtomically(const QString &Path, const QByteArray &Data, const SaveFileOptions &Options)
{
  SaveFile file(Path, Options);
  // On failure the destructor removes the temporary file.
  if (file.Open() != 0 || file.Write(Data) != 0)
    return -1;
  return file.Commit();
}

namespace {

// 0 when Fd is a regular file; else EINVAL, or errno when it cannot be looked at.
int NotRegularError(int Fd)
{
  struct stat st;
  if (::fstat(Fd, &st) != 0)
    return errno;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

int OpenForAppend(const QString &Path, mode_t Mode)
{
  const QByteArray name = platform::NativeFileName(Path);
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    // O_NONBLOCK keeps a named pipe without a reader from stalling the open: it fails with ENXIO
    // and is returned at once.
    fd = ::open(name.constData(),
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, Mode);
    struct stat st;
    // A symbolic link at the name is removed and the open retried, so the new file takes its
    // place; a failed removal ends the call.
    if (fd < 0 && errno == ELOOP && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(name.constData()) != 0)
      return -1;
    // Only a link or a missing name earns another of the three tries.
    if (fd < 0 && errno != ELOOP && errno != ENOENT)
      return -1;
  }
  if (fd < 0)
    return -1;
  int error = NotRegularError(fd);
  if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int ReadRegularFile(const QString &Path, qint64 MaxSize, QByteArray &Data)
{
  Data.clear();
  const int fd =
      ::open(NativeFileName(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return -1;
  int error = NotRegularError(fd);
  // Reading stops once MaxSize + 1 bytes are held, which lets the caller tell an oversized file.
  while (error == 0 && Data.size() <= MaxSize) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      error = errno;
    if (got <= 0)
      break;
    // Example: MaxSize 100 with 90 bytes held and 65536 read appends 11, giving 101, and the loop
    // ends.
    Data.append(buffer, std::min<qsizetype>(got, MaxSize + 1 - Data.size()));
  }
  ::close(fd);
  if (error != 0) {
    Data.clear();
    errno = error;
    return -1;
  }
  return 0;
}

int AppendFile::Open(const QString &Path, mode_t Mode)
{
  // Closing first drops any lock held on a previous file.
  Close();
  FFd = OpenForAppend(Path, Mode);
  return FFd >= 0 ? 0 : -1;
}

bool AppendFile::TryLock()
{
  if (FFd < 0)
    return false;
  // A lock already held is not asked for again.
  if (!FLocked) {
    int result;
    do
      result = ::flock(FFd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    FLocked = result == 0;
  }
  return FLocked;
}

int AppendFile::Truncate()
{
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  int result;
  do
    result = ::ftruncate(FFd, 0);
  while (result != 0 && errno == EINTR);
  return result;
}

int AppendFile::SetMode(mode_t Mode)
{
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  return ::fchmod(FFd, Mode);
}

qint64 AppendFile::Size() const
{
  struct stat st;
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  return ::fstat(FFd, &st) == 0 ? qint64(st.st_size) : -1;
}

int AppendFile::Write(const QByteArray &Data)
{
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  const char *data = Data.constData();
  size_t left = size_t(Data.size());
  while (left > 0) {
    const ssize_t written = ::write(FFd, data, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return -1;
    // A write that takes nothing is reported as a full disk.
    if (written == 0) {
      errno = ENOSPC;
      return -1;
    }
    data += written;
    left -= size_t(written);
  }
  return 0;
}

int AppendFile::Sync()
{
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  // As in SaveFile::Commit, a file system that does not take a flush counts as success.
  if (::fdatasync(FFd) == 0 || errno == EINVAL || errno == EROFS)
    return 0;
  return -1;
}

void AppendFile::Close()
{
  if (FFd < 0)
    return;
  ::close(FFd);
  FFd = -1;
  // Closing the descriptor gives up the flock lock with it.
  FLocked = false;
}

int AppendFile::LastByte(char &Byte) const
{
  const qint64 size = Size();
  if (size <= 0)
    return size == 0 ? 0 : -1;
  // The descriptor only writes: the same file is opened again for reading through it, never by
  // its name (which may name another file by now).
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
  const int fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -1;
  ssize_t got;
  do
    got = ::pread(fd, &Byte, 1, off_t(size - 1));
  while (got < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (got == 1)
    return 1;
  // Reading nothing means the file shrank since Size, which is reported as EIO.
  errno = got == 0 ? EIO : error;
  return -1;
}

namespace {

const QLatin1String SetAsideTag(".unreadable-");

// A name SetFileAside gave: "<Path>.unreadable-<time>" or "<time>-<n>" (n from 2 on).
struct TAside {
  QByteArray Name, Stamp;
  // Number is 1 for a name without a "-n" ending.
  int Number = 1;
};

// The names SetFileAside gave Path in its folder, held open in Folder (closed by the caller),
// newest first: by the time, then by the number. Folder is -1 where the folder cannot be opened.
std::vector<TAside> SetAsideNames(const QString &Path, int &Folder)
{
  const QByteArray native = platform::NativeFileName(Path);
  const qsizetype slash = native.lastIndexOf('/');
  const QByteArray folderName = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
  // For "/d/store.json" the folder is "/d" and the prefix "store.json.unreadable-".
  const QByteArray prefix = native.mid(slash + 1) + QByteArray(SetAsideTag.data(), SetAsideTag.size());
  std::vector<TAside> found;
  Folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Folder < 0)
    return found;
  std::vector<FolderEntry> entries;
  ListOpenFolder(Folder, entries, false);
  // The rest must be exactly a time stamp with an optional "-n"; other names that merely share the
  // prefix are ignored.
  static const QRegularExpression tail(QStringLiteral("^(\\d{8}T\\d{6}Z)(?:-(\\d{1,4}))?$"));
  for (FolderEntry &entry : entries) {
    if (!entry.Name.startsWith(prefix))
      continue;
    const QRegularExpressionMatch m = tail.match(QString::fromLatin1(entry.Name.mid(prefix.size())));
    if (m.hasMatch())
      found.push_back({entry.Name, m.captured(1).toLatin1(),
                       m.hasCaptured(2) ? m.captured(2).toInt() : 1});
  }
  std::sort(found.begin(), found.end(), [](const TAside &A, const TAside &B) {
    // The stamps are fixed-width digits, so comparing them as text orders them by time. Within one
    // stamp, the higher number is newer.
    return A.Stamp != B.Stamp ? A.Stamp > B.Stamp : A.Number > B.Number;
  });
  return found;
}

}  // namespace

void KeepNewestSetAside(const QString &Path, int Keep)
{
  int folder = -1;
  const std::vector<TAside> found = SetAsideNames(Path, folder);
  if (folder < 0)
    return;
  // A negative Keep counts as 0 and removes all. Keep 2 with five names removes the three oldest.
  for (size_t i = size_t(std::max(Keep, 0)); i < found.size(); ++i)
    ::unlinkat(folder, found[i].Name.constData(), 0);
  ::close(folder);
}

QString SetFileAside(const QString &Path)
{
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  const QString base = Path + SetAsideTag + stamp;
  // A name of this second comes after every one it already has, also where older ones of the
  // second were removed since (KeepNewestSetAside goes by the number after the time).
  int first = 1;
  {
    int folder = -1;
    for (const TAside &aside : SetAsideNames(Path, folder))
      if (aside.Stamp == stamp.toLatin1())
        first = std::max(first, aside.Number + 1);
    if (folder >= 0)
      ::close(folder);
  }
  // Example: names numbered 1 and 3 exist for this second, so first is 4 and "<base>-4" is tried.
  // A name taken meanwhile moves on to the next number, up to 1000 tries.
  for (int n = first; n < first + 1000; ++n) {
    // The first name of a second carries no number.
    const QString aside = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
    if (RenameNoReplace(AT_FDCWD, platform::NativeFileName(Path).constData(), AT_FDCWD,
                        platform::NativeFileName(aside).constData()) == 0)
      return aside;
    if (errno != EEXIST)
      return QString();
  }
  errno = EEXIST;
  return QString();
}

}  // namespace platform
