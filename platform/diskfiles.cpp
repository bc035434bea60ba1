#include "platform/diskfiles.h"

#include "platform/filenames.h"
#include "platform/filestatus.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The bytes of Name for the kernel; an empty name names nothing (ENOENT, as stat says).
bool Native(const QString &Name, QByteArray &Bytes)
{
  if (Name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  Bytes = NativeFileName(Name);
  return true;
}


DiskKind KindOfMode(mode_t Mode)
{
  if (S_ISREG(Mode))
    return DiskKind::File;
  if (S_ISDIR(Mode))
    return DiskKind::Folder;
  if (S_ISLNK(Mode))
    return DiskKind::Link;
  return DiskKind::Other;
}

QDateTime LocalTime(const timespec &Time)
{
  return QDateTime::fromMSecsSinceEpoch(qint64(Time.tv_sec) * 1000 + Time.tv_nsec / 1000000);
}

}  // namespace

bool StatusOf(const QString &Name, FileStatus &Status, bool Follow)
{
  QByteArray bytes;
  return Native(Name, bytes) && ReadFileStatus(bytes, Follow, Status) == 0;
}

DiskKind KindOf(const QString &Name, bool Follow)
{
  FileStatus status;
  return StatusOf(Name, status, Follow) ? KindOfMode(status.Mode) : DiskKind::Missing;
}

bool Exists(const QString &Name) { return KindOf(Name) != DiskKind::Missing; }

bool ExistsAsIs(const QString &Name) { return KindOf(Name, false) != DiskKind::Missing; }

bool IsFile(const QString &Name) { return KindOf(Name) == DiskKind::File; }

bool IsFolder(const QString &Name) { return KindOf(Name) == DiskKind::Folder; }

bool IsNonFolder(const QString &Name, bool Follow)
{
  const DiskKind kind = KindOf(Name, Follow);
  return kind != DiskKind::Missing && kind != DiskKind::Folder;
}

bool IsLink(const QString &Name) { return KindOf(Name, false) == DiskKind::Link; }

QString LinkTarget(const QString &Name)
{
  QByteArray bytes;
  if (!Native(Name, bytes))
    return QString();
  QByteArray target(256, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ::readlink(bytes.constData(), target.data(), size_t(target.size()));
    if (n < 0)
      return QString();
    if (n < target.size()) {
      target.truncate(n);
      return NameFromNative(target);
    }
    target.resize(target.size() * 2);
  }
}

int64_t FileSize(const QString &Name)
{
  FileStatus status;
  return StatusOf(Name, status) ? int64_t(status.Size) : -1;
}

QDateTime WriteTime(const QString &Name)
{
  FileStatus status;
  return StatusOf(Name, status) ? LocalTime(status.WriteTime) : QDateTime();
}

QString CanonicalPath(const QString &Name)
{
  QByteArray bytes;
  if (!Native(Name, bytes))
    return QString();
  char *resolved = ::realpath(bytes.constData(), nullptr);
  if (!resolved)
    return QString();
  const QString path = NameFromNative(QByteArray(resolved));
  std::free(resolved);
  return path;
}

QString CurrentFolder()
{
  char *folder = ::getcwd(nullptr, 0);
  if (!folder)
    return QString();
  const QString path = NameFromNative(QByteArray(folder));
  std::free(folder);
  return path;
}

bool FileSystemSpace(const QString &Name, int64_t &Free, int64_t &Total)
{
  QByteArray bytes;
  struct statvfs st;
  if (!Native(Name, bytes) || ::statvfs(bytes.constData(), &st) != 0)
    return false;
  Free = int64_t(st.f_bavail) * int64_t(st.f_frsize);
  Total = int64_t(st.f_blocks) * int64_t(st.f_frsize);
  return true;
}

bool RemoveFile(const QString &Name)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::unlink(bytes.constData()) == 0;
}

bool RemoveFolder(const QString &Name)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::rmdir(bytes.constData()) == 0;
}

bool Rename(const QString &From, const QString &To)
{
  QByteArray from, to;
  return Native(From, from) && Native(To, to) && ::rename(from.constData(), to.constData()) == 0;
}

bool ExchangeNames(const QString &From, const QString &To)
{
  QByteArray from, to;
  return Native(From, from) && Native(To, to) &&
         ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
}

QString MakeUniqueFolder(const QString &Prefix)
{
  QByteArray pattern;
  if (!Native(Prefix, pattern))
    return QString();
  pattern += "XXXXXX";
  // mkdtemp makes the folder with mode 0700 under a name nobody else holds.
  if (!::mkdtemp(pattern.data()))
    return QString();
  return NameFromNative(pattern);
}

bool SetPermissions(const QString &Name, unsigned Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::chmod(bytes.constData(), mode_t(Mode)) == 0;
}

bool SetFileTimes(const QString &Name, const timespec &Access, const timespec &Write, bool Follow)
{
  QByteArray bytes;
  const timespec times[2] = {Access, Write};
  return Native(Name, bytes) &&
         ::utimensat(AT_FDCWD, bytes.constData(), times, Follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool HasAccess(const QString &Name, int Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::access(bytes.constData(), Mode) == 0;
}

bool MakeFolder(const QString &Name, unsigned Mode)
{
  QByteArray bytes;
  if (!Native(Name, bytes))
    return false;
  if (::mkdir(bytes.constData(), mode_t(Mode)) == 0)
    return true;
  const int error = errno;
  struct stat st;
  if (error == EEXIST && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  errno = error == EEXIST ? ENOTDIR : error;
  return false;
}

bool MakeFolders(const QString &Path)
{
  QByteArray bytes;
  if (!Native(Path, bytes))
    return false;
  // A folder that is there already costs one look.
  if (IsFolder(Path))
    return true;
  // Each folder from the top down; those that are there already are passed. The first that
  // cannot be made ends it, with its own reason (a folder below it would only add "missing").
  for (qsizetype slash = bytes.indexOf('/', 1); slash >= 0; slash = bytes.indexOf('/', slash + 1))
    if (slash > 0 && bytes[slash - 1] != '/' && !MakeFolder(NameFromNative(bytes.left(slash))))
      return false;
  return MakeFolder(Path);
}

bool MakeLink(const QString &Target, const QString &Name)
{
  QByteArray target, bytes;
  return Native(Target, target) && Native(Name, bytes) &&
         ::symlink(target.constData(), bytes.constData()) == 0;
}

bool MakePipe(const QString &Name, unsigned Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::mkfifo(bytes.constData(), mode_t(Mode)) == 0;
}

QList<DiskEntry> FolderEntries(const QString &Folder, unsigned Filter)
{
  int error = 0;
  QList<DiskEntry> result = FolderEntries(Folder, Filter, error);
  if (error != 0)
    errno = error;
  return result;
}

QList<DiskEntry> FolderEntries(const QString &Folder, unsigned Filter, int &Error)
{
  QByteArray bytes;
  std::vector<FolderEntry> entries;
  Error = 0;
  if (!Native(Folder, bytes) || ListFolder(bytes, entries) != 0) {
    Error = errno;
    return QList<DiskEntry>();
  }
  for (const FolderEntry &entry : entries)
    if (!entry.HasStatus && entry.StatusError == EACCES) {
      // Listed, but the folder may not be entered: none of its entries can be looked at.
      Error = EACCES;
      return QList<DiskEntry>();
    }
  QList<DiskEntry> result;
  const QByteArray prefix = bytes.endsWith('/') ? bytes : bytes + '/';
  for (const FolderEntry &entry : entries) {
    if (!entry.HasStatus)
      continue;
    DiskEntry item;
    item.IsLink = S_ISLNK(entry.Status.Mode);
    mode_t mode = entry.Status.Mode;
    int64_t size = int64_t(entry.Status.Size);
    timespec time = entry.Status.WriteTime;
    struct stat st;
    if (item.IsLink && ::stat((prefix + entry.Name).constData(), &st) == 0) {
      mode = st.st_mode;
      size = st.st_size;
      time = st.st_mtim;
    }
    item.Kind = S_ISLNK(mode) ? DiskKind::Other : KindOfMode(mode);
    const unsigned wanted = item.Kind == DiskKind::File     ? lfFiles
                            : item.Kind == DiskKind::Folder ? lfFolders
                                                            : lfOthers;
    if (!(Filter & wanted))
      continue;
    item.Name = NameFromNative(entry.Name);
    item.Status = entry.Status;
    item.Size = size;
    item.WriteTime = LocalTime(time);
    result << item;
  }
  return result;
}

QStringList FolderNames(const QString &Folder, unsigned Filter)
{
  QStringList names;
  for (const DiskEntry &entry : FolderEntries(Folder, Filter))
    names << entry.Name;
  return names;
}

bool OpenFile(QFile &File, const QString &Name, QIODevice::OpenMode Mode)
{
  QByteArray bytes;
  if (!Native(Name, bytes))
    return false;
  int flags = O_CLOEXEC;
  const bool reads = Mode & QIODevice::ReadOnly, writes = Mode & QIODevice::WriteOnly;
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (writes)
    flags |= O_CREAT;
  if (Mode & QIODevice::Append)
    flags |= O_APPEND;
  else if (writes && (Mode & QIODevice::Truncate || !reads))
    flags |= O_TRUNC;
  if (Mode & QIODevice::NewOnly)
    flags |= O_EXCL;
  const int fd = OpenDescriptor(Name, flags);
  if (fd < 0)
    return false;
  if (!File.open(fd, Mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    errno = EIO;
    return false;
  }
  return true;
}

int OpenDescriptor(const QString &Name, int Flags, unsigned Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) ? ::open(bytes.constData(), Flags | O_CLOEXEC, mode_t(Mode)) : -1;
}

bool MakeNewFolder(const QString &Name, unsigned Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::mkdir(bytes.constData(), mode_t(Mode)) == 0;
}


namespace {

bool EmptyFolder(int Folder, dev_t Device, bool OneFileSystem, TreeRemoval &Counts);

// Removes the folder Name of Parent after what it holds. Name is opened without following a
// link, so a link (or an entry swapped for one) is removed as a file.
void RemoveSubFolder(int Parent, const QByteArray &Name, dev_t Device, bool OneFileSystem,
                     TreeRemoval &Counts)
{
  const int folder =
      ::openat(Parent, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    if (::unlinkat(Parent, Name.constData(), 0) == 0)
      ++Counts.Files;
    else if (errno != ENOENT)
      ++Counts.Errors;
    return;
  }
  // A folder that cannot be read is removed when it is empty; otherwise that fails below.
  if (folder >= 0) {
    struct stat st;
    const bool elsewhere = OneFileSystem && (::fstat(folder, &st) != 0 || st.st_dev != Device);
    const bool emptied = !elsewhere && EmptyFolder(folder, Device, OneFileSystem, Counts);
    ::close(folder);
    if (elsewhere || !emptied)
      return;
  }
  if (::unlinkat(Parent, Name.constData(), AT_REMOVEDIR) == 0)
    ++Counts.Folders;
  else
    ++Counts.Errors;
}

// RemoveFolderContents for the folder Folder on the file system Device.
bool EmptyFolder(int Folder, dev_t Device, bool OneFileSystem, TreeRemoval &Counts)
{
  std::vector<FolderEntry> entries;
  if (ListOpenFolder(Folder, entries, false) != 0) {
    ++Counts.Errors;
    return false;
  }
  // The listing tells the folders; only where the file system does not is an entry looked at.
  // An entry gone since the listing is no folder to go into; removing it finds nothing.
  for (FolderEntry &entry : entries)
    if (entry.Type == DT_UNKNOWN && ReadFileStatusAt(Folder, entry.Name, false, entry.Status) == 0)
      entry.Type = S_ISDIR(entry.Status.Mode) ? DT_DIR : DT_REG;
  // A folder on another file system is left alone where it is opened (RemoveSubFolder).
  for (const FolderEntry &entry : entries)
    if (entry.Type == DT_DIR)
      RemoveSubFolder(Folder, entry.Name, Device, OneFileSystem, Counts);
  bool allRemoved = true;
  for (const FolderEntry &entry : entries) {
    if (entry.Type == DT_DIR)
      continue;
    if (::unlinkat(Folder, entry.Name.constData(), 0) == 0) {
      ++Counts.Files;
    } else if (errno != ENOENT) {  // an entry that is gone already is no failure
      ++Counts.Errors;
      allRemoved = false;
    }
  }
  return allRemoved;
}

}  // namespace

bool RemoveFolderContents(int Folder, TreeRemoval &Counts, bool OneFileSystem)
{
  struct stat st;
  if (::fstat(Folder, &st) != 0) {
    ++Counts.Errors;
    return false;
  }
  return EmptyFolder(Folder, st.st_dev, OneFileSystem, Counts);
}

void RemoveFolderTree(const QString &Name, bool RemoveTop, TreeRemoval &Counts, bool OneFileSystem)
{
  QByteArray path;
  if (!Native(Name, path))
    return;
  // A trailing "/" would make even lstat and O_NOFOLLOW go through a link.
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  struct stat st;
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return;  // no folder, or a link: nothing to do
  const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    // Swapped for a link meanwhile: left alone. A folder that cannot be read cannot be emptied.
    if (errno == ELOOP || errno == ENOTDIR)
      return;
    if (!RemoveTop) {
      ++Counts.Errors;
      return;
    }
  } else {
    const bool emptied = RemoveFolderContents(folder, Counts, OneFileSystem);
    ::close(folder);
    if (!emptied || !RemoveTop)
      return;
  }
  if (::rmdir(path.constData()) == 0)
    ++Counts.Folders;
  else
    ++Counts.Errors;
}

int ReadFolder(const QString &Folder, std::vector<FolderEntry> &Entries, bool WithStatus)
{
  Entries.clear();
  QByteArray bytes;
  return Native(Folder, bytes) ? ListFolder(bytes, Entries, WithStatus) : -1;
}

}  // namespace platform
