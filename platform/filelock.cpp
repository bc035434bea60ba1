#include "platform/filelock.h"

#include "platform/filenames.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// True when the open file Fd is the file at the name File (a link there is not followed).
bool OpenFileIsAt(int Fd, const QString &File)
{
  struct stat held, named;
  return Fd >= 0 && ::fstat(Fd, &held) == 0 &&
         ::lstat(platform::NativeFileName(File).constData(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const QString &File, bool Make)
{
  // A link at the name is never followed: a lock file is always one of our own.
  FFd = ::open(platform::NativeFileName(File).constData(),
               (Make ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

FileLock::~FileLock()
{
  if (FFd >= 0)
    ::close(FFd);
}

bool FileLock::ReplaceForeign(const QString &File)
{
  if (FFd >= 0)
    return true;
  const QByteArray name = platform::NativeFileName(File);
  const auto foreign = [](const struct stat &St) {
    return S_ISLNK(St.st_mode) || (!S_ISDIR(St.st_mode) && St.st_uid != ::geteuid());
  };
  struct stat st;
  if (::lstat(name.constData(), &st) != 0 || !foreign(st))
    return false;
  // The entry is moved aside in one step and looked at there: should another start have put a
  // new lock file of this account at the name meanwhile (and taken its lock), that one goes back
  // to its name.
  const QByteArray aside = name + ".foreign-" + QByteArray::number(::getpid()) + '-' +
                           QByteArray::number(qint64(st.st_ino));
  if (::rename(name.constData(), aside.constData()) != 0)
    return false;
  struct stat moved;
  if (::lstat(aside.constData(), &moved) == 0 && !foreign(moved) &&
      ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0) {
    FFd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    return FFd >= 0;
  }
  ::unlink(aside.constData());
  FFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  return FFd >= 0;
}

bool FileLock::Take(Mode LockMode, bool Wait)
{
  if (FFd < 0)
    return false;
  const int operation = (LockMode == Mode::Shared ? LOCK_SH : LOCK_EX) | (Wait ? 0 : LOCK_NB);
  int r;
  while ((r = ::flock(FFd, operation)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

void FileLock::Release()
{
  if (FFd < 0)
    return;
  while (::flock(FFd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

bool FileLock::IsPrivate() const { return IsPrivate(::geteuid()); }

bool FileLock::IsPrivate(uid_t Owner) const
{
  struct stat st;
  return FFd >= 0 && ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         !OthersMayWrite(FFd, Owner);
}

bool FileLock::HeldElsewhere() const
{
  if (FFd < 0)
    return false;
  if (::flock(FFd, LOCK_SH | LOCK_NB) != 0)
    return errno == EWOULDBLOCK;
  ::flock(FFd, LOCK_UN);
  return false;
}

bool FileLock::IsAt(const QString &File) const { return OpenFileIsAt(FFd, File); }

void FileLock::RemoveAndClose(const QString &File)
{
  if (IsAt(File))
    ::unlink(platform::NativeFileName(File).constData());
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
}

TransientLock::TransientLock(const QString &File, FileLock::Mode LockMode) : FFile(File)
{
  // A holder that gave the lock up removed the name: a lock on the file no longer there guards
  // nothing, and the new file at the name is tried.
  constexpr int MaxReopenings = 8;
  for (int n = 0; n < MaxReopenings; ++n) {
    auto lock = std::make_unique<FileLock>(File);
    if (!lock->IsOpen()) {
      FError = errno != 0 ? errno : EIO;
      return;
    }
    const bool taken = lock->Take(LockMode, false);
    if (lock->IsAt(File)) {
      FTaken = taken;
      FError = 0;
      if (taken)
        FLock = std::move(lock);
      return;
    }
  }
  FError = 0;  // the name keeps changing hands: held by others all along
}

TransientLock::~TransientLock()
{
  if (!FLock)
    return;
  // The only holder left when the lock can be made exclusive: the name goes before the lock.
  if (FLock->Take(FileLock::Mode::Exclusive, false))
    FLock->RemoveAndClose(FFile);
}

QByteArray FileLock::Read(qsizetype MaxBytes) const
{
  QByteArray data;
  if (FFd < 0 || MaxBytes <= 0)
    return data;
  data.resize(MaxBytes);
  qsizetype done = 0;
  while (done < MaxBytes) {
    const ssize_t n = ::pread(FFd, data.data() + done, size_t(MaxBytes - done), off_t(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return QByteArray();
    if (n == 0)
      break;
    done += n;
  }
  data.truncate(done);
  return data;
}

bool FileLock::Replace(const QByteArray &Data)
{
  if (FFd < 0) {
    errno = EBADF;
    return false;
  }
  if (::ftruncate(FFd, 0) != 0)
    return false;
  qsizetype done = 0;
  while (done < Data.size()) {
    const ssize_t n =
        ::pwrite(FFd, Data.constData() + done, size_t(Data.size() - done), off_t(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

bool FileLockHeld(const QString &File)
{
  const int fd = ::open(platform::NativeFileName(File).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool RecordLockHeld(const QString &File, pid_t *Holder)
{
  const int fd =
      ::open(platform::NativeFileName(File).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  if (Holder)
    *Holder = held && probe.l_pid > 0 ? probe.l_pid : 0;
  return held;
}

RecordLock::RecordLock(const QString &File)
{
  FFd = ::open(platform::NativeFileName(File).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (FFd < 0)
    return;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A lock of the open file description: closing another descriptor of the file (a copy that
  // reads it) does not drop it, as it would drop a lock of the process.
  FTaken = ::fcntl(FFd, F_OFD_SETLK, &lock) == 0;
}

bool RecordLock::Guards(const QString &File) const { return FTaken && OpenFileIsAt(FFd, File); }

RecordLock::~RecordLock()
{
  if (FFd >= 0)
    ::close(FFd);
}

bool ProcessExists(pid_t Pid) { return Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM); }

}  // namespace platform
