/*
 * Opens, checks and reads the run records that a later start acts on, each time through a
 * descriptor of the record's folder, so that every check is made on the object actually opened
 * rather than on a name that may change meanwhile. SplitRecordPath cuts a path into folder and
 * leaf. OpenFolderNative keeps the folder descriptor only when CheckRecordFolder trusts it. The
 * leaf is then opened relative to that descriptor without following links, and goes through
 * CheckRecordFile before a byte is read or the file is emptied. HeldDescriptor closes whatever was
 * opened on the way, and MakeRecordFolder prepares a folder in which these checks can pass.
 */
#include "platform/runrecord.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// The folder and the last part of the native path Path.
bool SplitRecordPath(const QString &Path, QByteArray &Folder, QByteArray &Leaf)
{
  const QByteArray path = NativeFileName(Path);
  // Examples: "/a/b/rec" gives folder "/a/b" and leaf "rec"; "rec" gives "." and "rec"; "/rec"
  // gives "/" and "rec".
  const qsizetype slash = path.lastIndexOf('/');
  Leaf = path.mid(slash + 1);
  Folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
  // A path ending in "/" leaves an empty leaf and is refused. So is an embedded NUL, which the
  // system calls would silently cut the name at.
  return !Leaf.isEmpty() && Leaf != "." && Leaf != ".." && !path.contains('\0');
}

int OpenFolderNative(const QByteArray &Folder, RecordTrust &Trust)
{
  const int fd = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing folder counts as Missing; any other failure, such as EACCES or ENOTDIR, is
    // Unusable with errno kept.
    Trust = errno == ENOENT ? RecordTrust::Missing : RecordTrust::Unusable;
    return -1;
  }
  Trust = CheckRecordFolder(fd);
  if (Trust != RecordTrust::Trusted) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HeldDescriptor::~HeldDescriptor()
{
  if (Fd >= 0)
    ::close(Fd);
}

RecordTrust CheckRecordFolder(int FolderFd)
{
  struct stat st;
  if (::fstat(FolderFd, &st) != 0)
    return RecordTrust::Unusable;
  // A descriptor that does not name a folder is reported as not private rather than unusable.
  if (!S_ISDIR(st.st_mode) || OthersMayWrite(FolderFd, ::geteuid()))
    return RecordTrust::FolderNotPrivate;
  return RecordTrust::Trusted;
}

RecordTrust CheckRecordFile(int Fd)
{
  // The checks run in this order and the first that fails decides, so a hard-linked file of
  // another account reports SeveralNames, not OtherOwner.
  struct stat st;
  if (::fstat(Fd, &st) != 0)
    return RecordTrust::Unusable;
  if (!S_ISREG(st.st_mode))
    return RecordTrust::NotPlainFile;
  if (st.st_nlink != 1)
    return RecordTrust::SeveralNames;
  if (st.st_uid != ::geteuid())
    return RecordTrust::OtherOwner;
  if (OthersMayWrite(Fd, ::geteuid()))
    return RecordTrust::WritableByOthers;
  return RecordTrust::Trusted;
}

RecordTrust MakeRecordFolder(const QString &Folder)
{
  QByteArray folder = NativeFileName(Folder);
  // Trailing slashes are dropped so the last part is the folder itself: "/home/u/rec//" becomes
  // "/home/u/rec", while "/" stays as it is.
  while (folder.size() > 1 && folder.endsWith('/'))
    folder.chop(1);
  const qsizetype slash = folder.lastIndexOf('/');
  // Only an absolute path below the root is accepted; a relative path, "/" alone or a NUL gives
  // EINVAL.
  if (!folder.startsWith('/') || folder.size() < 2 || folder.contains('\0')) {
    errno = EINVAL;
    return RecordTrust::Unusable;
  }
  // slash == 0 means the parent is the root, which needs no making.
  if (slash > 0 && !MakeFolders(NameFromNative(folder.left(slash))))
    return RecordTrust::Unusable;
  // An existing folder is not an error here; it is judged by the checks that follow.
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
    return RecordTrust::Unusable;
  // With O_NOFOLLOW a symbolic link at the name gives ELOOP, and a non-folder gives ENOTDIR; both
  // are reported as a folder that is not private.
  HeldDescriptor fd{::open(folder.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (fd.Fd < 0)
    return errno == ELOOP || errno == ENOTDIR ? RecordTrust::FolderNotPrivate
                                              : RecordTrust::Unusable;
  struct stat st;
  if (::fstat(fd.Fd, &st) != 0)
    return RecordTrust::Unusable;
  // The folder opened, not whatever stands at its name by now.
  const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd.Fd);
  // Only the account's own folder is narrowed. The 07700 mask keeps the owner and special bits and
  // drops the file-type bits, so 0755 becomes 0700 and 01777 becomes 01700. The change goes
  // through the /proc name because an O_PATH descriptor does not take fchmod.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::chmod(opened.constData(), st.st_mode & 07700) != 0)
    return RecordTrust::Unusable;
  // A folder of another account is left unchanged and is reported by this check.
  return CheckRecordFolder(fd.Fd);
}

int OpenRecordFolder(const QString &Folder, RecordTrust &Trust)
{
  QByteArray folder = NativeFileName(Folder);
  while (folder.size() > 1 && folder.endsWith('/'))
    folder.chop(1);
  // Unlike MakeRecordFolder, relative names are accepted here; only an empty name or an embedded
  // NUL is turned into Missing.
  if (folder.isEmpty() || folder.contains('\0')) {
    errno = ENOENT;
    Trust = RecordTrust::Missing;
    return -1;
  }
  return OpenFolderNative(folder, Trust);
}

RecordTrust ReadRunRecord(const QString &Path, qint64 MaxSize, QByteArray &Data)
{
  Data.clear();
  QByteArray folderName, leaf;
  // A name that SplitRecordPath refuses is treated as nothing being there.
  if (!SplitRecordPath(Path, folderName, leaf)) {
    errno = ENOENT;
    return RecordTrust::Missing;
  }
  RecordTrust trust;
  HeldDescriptor folder{OpenFolderNative(folderName, trust)};
  if (folder.Fd < 0) {
    // Nothing at the name is nothing to set aside, whatever its folder.
    struct stat st;
    // The full name is looked at without following it; only a confirmed ENOENT turns
    // FolderNotPrivate into Missing, and any other outcome keeps the folder's verdict.
    if (trust == RecordTrust::FolderNotPrivate &&
        ::lstat(NativeFileName(Path).constData(), &st) != 0 && errno == ENOENT)
      return RecordTrust::Missing;
    return trust;
  }
  // Not followed, and never waiting for a writer of a pipe.
  HeldDescriptor file{::openat(folder.Fd, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  // ELOOP from O_NOFOLLOW means a symbolic link at the leaf. A named pipe opens here without
  // waiting and is then refused by CheckRecordFile.
  if (file.Fd < 0)
    return errno == ENOENT ? RecordTrust::Missing
           : errno == ELOOP ? RecordTrust::NotPlainFile
                            : RecordTrust::Unusable;
  return ReadOpenRecord(file.Fd, MaxSize, Data);
}

RecordTrust ReadOpenRecord(int Fd, qint64 MaxSize, QByteArray &Data)
{
  Data.clear();
  const RecordTrust trust = CheckRecordFile(Fd);
  if (trust != RecordTrust::Trusted)
    return trust;
  struct stat st;
  if (::fstat(Fd, &st) != 0)
    return RecordTrust::Unusable;
  if (st.st_size > MaxSize)
    return RecordTrust::TooLarge;
  // The size may change while it is read: never more than MaxSize and one byte.
  QByteArray data;
  // One byte more than the stated size, so that a file that grew after fstat fills the buffer and
  // the loop notices it.
  data.resize(qsizetype(st.st_size) + 1);
  qsizetype total = 0;
  for (;;) {
    if (total == data.size()) {
      if (total > MaxSize)
        return RecordTrust::TooLarge;
      // Example with MaxSize 100 and a stated size of 10: the buffer is 11 bytes. If the file grew
      // to 50, it becomes min(101, 11*2+4096) = 101 and reading ends at 50. If it grew past 100,
      // all 101 bytes fill and the next round returns TooLarge.
      data.resize(std::min<qsizetype>(qsizetype(MaxSize) + 1, total * 2 + 4096));
    }
    // pread at offset total reads from the file's start whatever the descriptor's own offset is.
    const ssize_t n = ::pread(Fd, data.data() + total, size_t(data.size() - total), total);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return RecordTrust::Unusable;
    if (n == 0)
      break;
    total += n;
  }
  if (total > MaxSize)
    return RecordTrust::TooLarge;
  data.truncate(total);
  Data = std::move(data);
  return RecordTrust::Trusted;
}

bool TryLockRecord(int Fd)
{
  // Zeroed l_start and l_len cover the whole file, including bytes added later.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open-file-description lock conflicts even between two descriptors of this process, and
  // closing some other descriptor of the file does not release it. A write lock needs Fd open for
  // writing.
  return ::fcntl(Fd, F_OFD_SETLK, &lock) == 0;
}

int OpenRunRecord(const QString &Path, int Flags, RecordTrust &Trust)
{
  QByteArray folderName, leaf;
  if (!SplitRecordPath(Path, folderName, leaf)) {
    errno = ENOENT;
    Trust = RecordTrust::Missing;
    return -1;
  }
  HeldDescriptor folder{OpenFolderNative(folderName, Trust)};
  if (folder.Fd < 0)
    return -1;
  // Emptied only once it is known to be a record: a hard link would empty another file.
  const bool truncate = Flags & O_TRUNC;
  int fd;
  // The open is retried when a signal interrupts it.
  do
    fd = ::openat(folder.Fd, leaf.constData(),
                  (Flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link, a pipe without a reader, a folder: not a plain file.
    Trust = errno == ENOENT                                        ? RecordTrust::Missing
            : errno == ELOOP || errno == ENXIO || errno == EISDIR ? RecordTrust::NotPlainFile
                                                                   : RecordTrust::Unusable;
    return -1;
  }
  // A file just created here with mode 0600 passes these checks, unless the folder held something
  // else at the name by then.
  Trust = CheckRecordFile(fd);
  if (Trust != RecordTrust::Trusted) {
    ::close(fd);
    // errno is reset so that callers do not read a stale error alongside a Trust other than
    // Unusable.
    errno = EPERM;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    Trust = RecordTrust::Unusable;
    return -1;
  }
  return fd;
}

}  // namespace platform
