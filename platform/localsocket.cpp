/*
 * Opens Unix-domain stream sockets, non-blocking and close-on-exec, at an address built from the
 * path's own bytes. The listening and the connecting function both build the address with
 * AddressOf before making a descriptor, so a path that does not fit fails before any socket
 * exists. Each later failure closes the descriptor through CloseKeepingErrno, so the caller still
 * reads the cause in errno.
 */
#include "platform/localsocket.h"

#include "platform/filenames.h"

#include <QDeadlineTimer>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Path's address; false (errno ENAMETOOLONG) when its bytes do not fit.
bool AddressOf(const QString &Path, sockaddr_un &Address)
{
  const QByteArray path = NativeFileName(Path);
  // Zeroing the whole address first supplies the terminating NUL that follows the copied bytes.
  Address = {};
  Address.sun_family = AF_UNIX;
  // The path must leave room for that NUL: with a 108-byte sun_path, at most 107 bytes fit. A NUL
  // inside the path would cut the name short.
  if (path.isEmpty() || path.contains('\0') || size_t(path.size()) >= sizeof(Address.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(Address.sun_path, path.constData(), size_t(path.size()));
  return true;
}

void CloseKeepingErrno(int Fd)
{
  const int saved = errno;
  ::close(Fd);
  errno = saved;
}

}  // namespace

int ListenAtPath(const QString &Path)
{
  sockaddr_un address;
  if (!AddressOf(Path, address))
    return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  // The socket file exists once bind succeeds, so a failure of chmod or listen removes it again
  // and leaves the path free for a later try.
  if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    CloseKeepingErrno(fd);
    ::unlink(address.sun_path);
    return -1;
  }
  return fd;
}

int ConnectToPath(const QString &Path, int WaitMs)
{
  sockaddr_un address;
  if (!AddressOf(Path, address))
    return -1;
  const QDeadlineTimer deadline(WaitMs);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
      return fd;
    CloseKeepingErrno(fd);
    // A full queue (the listener takes no connection just now) is tried again until the
    // deadline; anything else means nobody listens there.
    if (errno != EAGAIN || deadline.hasExpired())
      return -1;
    QThread::msleep(10);
  }
}

}  // namespace platform
