#include "platform/filestatus.h"

#include "platform/targetfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

timespec FromStatx(const statx_timestamp &Time)
{
  return timespec{time_t(Time.tv_sec), long(Time.tv_nsec)};
}

// statx of Name below Folder with Flags, into Status.
int ReadStatus(int Folder, const char *Name, int Flags, FileStatus &Status)
{
  struct statx st;
  if (::statx(Folder, Name, Flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return -1;
  Status.Mode = st.stx_mode;
  Status.Size = st.stx_size;
  Status.AccessTime = FromStatx(st.stx_atime);
  Status.WriteTime = FromStatx(st.stx_mtime);
  Status.HasCreationTime = (st.stx_mask & STATX_BTIME) != 0;
  Status.CreationTime = Status.HasCreationTime ? FromStatx(st.stx_btime) : timespec{};
  Status.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  Status.Inode = ino_t(st.stx_ino);
  Status.Owner = uid_t(st.stx_uid);
  Status.Group = gid_t(st.stx_gid);
  Status.ChangeTime = FromStatx(st.stx_ctime);
  return 0;
}

}  // namespace

int ReadFileStatus(const QByteArray &Path, bool Follow, FileStatus &Status)
{
  return ReadFileStatusAt(AT_FDCWD, Path, Follow, Status);
}

int ReadFileStatusAt(int Folder, const QByteArray &Name, bool Follow, FileStatus &Status)
{
  return ReadStatus(Folder, Name.constData(), Follow ? 0 : AT_SYMLINK_NOFOLLOW, Status);
}

int ReadOpenFileStatus(int Fd, FileStatus &Status)
{
  // A negative number is no descriptor (AT_FDCWD would describe the current folder).
  if (Fd < 0) {
    errno = EBADF;
    return -1;
  }
  return ReadStatus(Fd, "", AT_EMPTY_PATH, Status);
}

QByteArray DescriptorTargetName(int Fd)
{
  if (Fd < 0) {
    errno = EBADF;
    return QByteArray();
  }
  const QByteArray link = DescriptorPath(Fd);
  QByteArray buffer(4096, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0)
      return QByteArray();
    if (n < buffer.size())
      return buffer.left(n);
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// Reads the entries of the folder open at Fd (from the start with Rewind) into Entries and
// closes Fd; with WithStatus each is looked at too. 0, or -1 with errno (Entries then empty).
int ReadEntries(int Fd, bool Rewind, std::vector<FolderEntry> &Entries, bool WithStatus)
{
  DIR *dir = ::fdopendir(Fd);
  if (!dir) {
    const int error = errno;
    ::close(Fd);
    errno = error;
    return -1;
  }
  if (Rewind)
    ::rewinddir(dir);
  errno = 0;
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..")
      Entries.push_back({name, FileStatus(), false, entry->d_type});
    errno = 0;
  }
  const int readError = errno;
  if (WithStatus)
    for (FolderEntry &entry : Entries) {
      entry.HasStatus = ReadFileStatusAt(Fd, entry.Name, false, entry.Status) == 0;
      if (!entry.HasStatus)
        entry.StatusError = errno;
    }
  ::closedir(dir);
  if (readError != 0) {
    Entries.clear();
    errno = readError;
    return -1;
  }
  std::sort(Entries.begin(), Entries.end(),
            [](const FolderEntry &A, const FolderEntry &B) { return A.Name < B.Name; });
  return 0;
}

}  // namespace

int ListOpenFolder(int Folder, std::vector<FolderEntry> &Entries, bool WithStatus)
{
  Entries.clear();
  // A descriptor of its own, read from the start: the caller's keeps its place and stays open.
  int fd = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be read but not searched has no "." to open: the caller's descriptor is
  // read through a copy, from the start, and put back where it was.
  off_t place = -1;
  if (fd < 0 && errno == EACCES) {
    if ((place = ::lseek(Folder, 0, SEEK_CUR)) >= 0)
      fd = ::fcntl(Folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      errno = EACCES;  // why the folder could not be listed, not why the way round failed
      return -1;
    }
  }
  if (fd < 0)
    return -1;
  const int result = ReadEntries(fd, place >= 0, Entries, WithStatus);
  const int error = errno;
  if (place >= 0)
    ::lseek(Folder, place, SEEK_SET);
  errno = error;
  return result;
}

}  // namespace platform
