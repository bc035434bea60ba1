/*
 * Moves an item into a freedesktop trash on its own file system, reporting failures as Windows
 * error codes from errno. MoveToTrash compares the item's device with the home trash's, else
 * climbs to the item's mount point and asks TopDirTrashFolder for a per-user trash there. It
 * reserves a name by creating the info file exclusively, writes the record, then renames the item
 * into files/. Any failure after the reservation removes the info file again.
 */
#include "platform/trash.h"

#include "platform/filenames.h"
#include "platform/winerror.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include "platform/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray Native(const QString &path) { return platform::NativeFileName(path); }

// "/a/b" gives "/a"; "/a" (slash at 0) and a name without any slash (-1) both give "/".
QString ParentOf(const QString &path)
{
  qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Makes the missing folders of path, each with the given mode.
uint32_t MakePath(const QString &path, mode_t mode)
{
  // An existing non-folder gives ERROR_PATH_NOT_FOUND; otherwise the parents are made first,
  // recursively, up to "/".
  struct stat st;
  if (::stat(Native(path).constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
  if (errno != ENOENT)
    return LastWinError();
  if (path != QLatin1String("/")) {
    uint32_t parent = MakePath(ParentOf(path), mode);
    if (parent != ERROR_SUCCESS)
      return parent;
  }
  // EEXIST counts as success: another process may make the folder between the stat and the mkdir.
  if (::mkdir(Native(path).constData(), mode) != 0 && errno != EEXIST)
    return LastWinError();
  return ERROR_SUCCESS;
}

// The device of path, or of its nearest existing parent folder.
bool DeviceOfNearest(QString path, dev_t &device)
{
  struct stat st;
  // The trash may not exist yet, so the nearest existing parent tells which file system it would
  // be made on.
  for (;;) {
    if (::stat(Native(path).constData(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (path == QLatin1String("/") || path.isEmpty())
      return false;
    path = ParentOf(path);
  }
}

// The mount point of the file system that holds path (whose device is device).
QString TopDirOf(const QString &path, dev_t device)
{
  // When the item's own parent is already on another device, that parent is returned as it is.
  QString dir = ParentOf(path);
  struct stat st;
  if (::stat(Native(dir).constData(), &st) != 0 || st.st_dev != device)
    return dir;
  // Climbs while the parent keeps the device: for "/mnt/usb/a/b", "/mnt/usb/a" and "/mnt/usb"
  // match and "/mnt" differs, so the result is "/mnt/usb".
  while (dir != QLatin1String("/")) {
    QString parent = ParentOf(dir);
    if (::stat(Native(parent).constData(), &st) != 0 || st.st_dev != device)
      break;
    dir = parent;
  }
  return dir;
}

// A trash folder that is ours: a real folder, no symbolic link, owned by the calling user.
bool IsOwnFolder(const QString &path)
{
  // lstat, so a symbolic link to a folder does not count.
  struct stat st;
  return ::lstat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid();
}

uint32_t MakeTrashFolders(const QString &trash)
{
  for (const char *sub : {"/files", "/info"}) {
    QString dir = trash + QLatin1String(sub);
    if (::mkdir(Native(dir).constData(), 0700) != 0 && errno != EEXIST)
      return LastWinError();
    // A folder that already existed must still be a real folder owned by us.
    if (!IsOwnFolder(dir))
      return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Uses or (with create) makes the trash folder path with mode 0700.
uint32_t UseTrashFolder(const QString &path, bool create)
{
  if (create && ::mkdir(Native(path).constData(), 0700) != 0 && errno != EEXIST)
    return LastWinError();
  struct stat st;
  if (::lstat(Native(path).constData(), &st) != 0)
    return LastWinError();
  if (!IsOwnFolder(path))
    return ERROR_ACCESS_DENIED;
  return create ? MakeTrashFolders(path) : ERROR_SUCCESS;
}

}  // namespace

QString HomeTrashFolder()
{
  const QString data = DataFolder();
  return data.isEmpty() ? QString() : data + QLatin1String("/Trash");
}

QString TopDirTrashFolder(const QString &topDir, bool create, uint32_t &error)
{
  const QString uid = QString::number(::geteuid());
  // "/" becomes empty so the paths read "/.Trash", not "//.Trash".
  const QString top = topDir == QLatin1String("/") ? QString() : QDir::cleanPath(topDir);
  // (1) the administrator's shared .Trash, sticky and no symbolic link, with a folder per user
  struct stat st;
  QString shared = top + QLatin1String("/.Trash");
  if (::lstat(Native(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX)) {
    QString own = shared + QLatin1Char('/') + uid;
    // Any failure here falls through to the user's own .Trash-<uid>.
    if (UseTrashFolder(own, create) == ERROR_SUCCESS) {
      error = ERROR_SUCCESS;
      return own;
    }
  }
  // (2) the user's own .Trash-<uid>
  QString own = top + QLatin1String("/.Trash-") + uid;
  error = UseTrashFolder(own, create);
  return error == ERROR_SUCCESS ? own : QString();
}

uint32_t MoveToTrash(const QString &path, QString *trashedPath)
{
  if (path.isEmpty())
    return ERROR_INVALID_PARAMETER;
  // Relative paths and ".." segments are resolved first; the root itself cannot be trashed.
  const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (item == QLatin1String("/"))
    return ERROR_INVALID_PARAMETER;
  struct stat st;
  // lstat, so a symbolic link is trashed itself and its own device decides the trash.
  if (::lstat(Native(item).constData(), &st) != 0)
    return LastWinError();

  // Which trash: the home trash for items on its file system, else the top folder's.
  QString trash = HomeTrashFolder();
  QString recordedPath = item;
  dev_t homeDevice;
  uint32_t error = ERROR_SUCCESS;
  // The home trash is used only when it is (or would be) on the item's device, since the later
  // rename cannot cross file systems.
  if (!trash.isEmpty() && DeviceOfNearest(trash, homeDevice) && homeDevice == st.st_dev) {
    error = MakePath(trash, 0700);
    if (error == ERROR_SUCCESS)
      error = MakeTrashFolders(trash);
  } else {
    QString top = TopDirOf(item, st.st_dev);
    trash = TopDirTrashFolder(top, true, error);
    // Top "/mnt/usb" and item "/mnt/usb/a/b" record "a/b"; top "/" and "/a/b" record "a/b" too.
    if (error == ERROR_SUCCESS)
      recordedPath = top == QLatin1String("/") ? item.mid(1) : item.mid(top.size() + 1);
    else
      error = ERROR_NOT_SUPPORTED;
  }
  if (error != ERROR_SUCCESS)
    return error;

  // Slashes stay unencoded; the time is local and carries no zone.
  const QByteArray info = "[Trash Info]\nPath=" +
                          Native(recordedPath).toPercentEncoding("/") + "\nDeletionDate=" +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                          "\n";
  const QString baseName = item.mid(item.lastIndexOf(QLatin1Char('/')) + 1);
  // Tries "name", then "name.2" up to "name.99999"; when all are taken the result is
  // ERROR_FILE_EXISTS.
  for (int n = 1; n < 100000; ++n) {
    QString name = n == 1 ? baseName : baseName + QLatin1Char('.') + QString::number(n);
    QByteArray infoFile = Native(trash + QLatin1String("/info/") + name + QLatin1String(".trashinfo"));
    QString target = trash + QLatin1String("/files/") + name;
    // The info file is created exclusively first: it reserves the name.
    int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // Another item's info file holds this name: try the next.
      if (errno == EEXIST)
        continue;
      return LastWinError();
    }
    struct stat existing;
    // A file in files/ without an info file also blocks the name, so the reservation is released.
    if (::lstat(Native(target).constData(), &existing) == 0) {
      ::close(fd);
      ::unlink(infoFile.constData());
      continue;
    }
    uint32_t result = ERROR_SUCCESS;
    ssize_t written = ::write(fd, info.constData(), size_t(info.size()));
    if (written < 0)
      result = LastWinError();
    else if (written != info.size())
      result = ERROR_WRITE_FAULT;
    // A close error is reported only when nothing failed before it.
    if (::close(fd) != 0 && result == ERROR_SUCCESS)
      result = LastWinError();
    if (result == ERROR_SUCCESS && ::rename(Native(item).constData(), Native(target).constData()) != 0)
      result = LastWinError();
    // The info file goes again, so no record is left without its item.
    if (result != ERROR_SUCCESS) {
      ::unlink(infoFile.constData());
      return result;
    }
    if (trashedPath)
      *trashedPath = target;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace platform
