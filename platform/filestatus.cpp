#include "platform/filestatus.h"

#include "platform/targetfs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

timespec FromStatx(const statx_timestamp &Time)
{
  return timespec{time_t(Time.tv_sec), long(Time.tv_nsec)};
}

}  // namespace

int ReadFileStatus(const QByteArray &Path, bool Follow, FileStatus &Status)
{
  return ReadFileStatusAt(AT_FDCWD, Path, Follow, Status);
}

int ReadFileStatusAt(int Folder, const QByteArray &Name, bool Follow, FileStatus &Status)
{
  struct statx st;
  if (::statx(Folder, Name.constData(), Follow ? 0 : AT_SYMLINK_NOFOLLOW,
              STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return -1;
  Status.Mode = st.stx_mode;
  Status.Size = st.stx_size;
  Status.AccessTime = FromStatx(st.stx_atime);
  Status.WriteTime = FromStatx(st.stx_mtime);
  Status.HasCreationTime = (st.stx_mask & STATX_BTIME) != 0;
  Status.CreationTime = Status.HasCreationTime ? FromStatx(st.stx_btime) : timespec{};
  Status.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  Status.Inode = ino_t(st.stx_ino);
  return 0;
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

}  // namespace platform
