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

namespace {

// The ListFilter bit of a kind: a dangling link (Other by its own mode) is an other entry.
unsigned FilterOfKind(DiskKind Kind)
{
  return Kind == DiskKind::File ? lfFiles : Kind == DiskKind::Folder ? lfFolders : lfOthers;
}

// The ListFilter bit of the entry Entry of the open folder Folder: from the listing where it
// tells, else (a link, or a file system that does not tell) by a look at the entry; 0 for an
// entry gone meanwhile.
unsigned FilterOfEntry(int Folder, const FolderEntry &Entry)
{
  switch (Entry.Type) {
    case DT_REG:
      return lfFiles;
    case DT_DIR:
      return lfFolders;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return lfOthers;
  }
  FileStatus status;
  if (ReadFileStatusAt(Folder, Entry.Name, true, status) == 0)
    return FilterOfKind(KindOfMode(status.Mode));
  return ReadFileStatusAt(Folder, Entry.Name, false, status) == 0 ? unsigned(lfOthers) : 0u;
}

// Opens the folder Name (a link to it followed) to be listed: the descriptor, or -1 with errno.
int OpenFolderToList(const QString &Name)
{
  QByteArray bytes;
  return Native(Name, bytes) ? ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
}

// Lists the folder Name through its descriptor and hands the open folder and its entries to
// Use. 0, or -1 with errno (Entries then empty).
template <typename TUse>
int ListFolderThen(const QString &Name, std::vector<FolderEntry> &Entries, bool WithStatus,
                   TUse Use)
{
  Entries.clear();
  const int folder = OpenFolderToList(Name);
  if (folder < 0)
    return -1;
  const int result = ListOpenFolder(folder, Entries, WithStatus);
  const int error = errno;
  if (result == 0)
    Use(folder);
  ::close(folder);
  errno = error;
  return result;
}

}  // namespace

QStringList FolderNames(const QString &Folder, unsigned Filter)
{
  std::vector<FolderEntry> entries;
  QStringList names;
  ListFolderThen(Folder, entries, false, [&](int Open) {
    // Every name is taken as it is listed; only a filter asks what an entry is.
    const bool all = (Filter & lfAll) == lfAll;
    for (const FolderEntry &entry : entries)
      if (all || (Filter & FilterOfEntry(Open, entry)))
        names << NameFromNative(entry.Name);
  });
  return names;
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
  std::vector<FolderEntry> entries;
  QList<DiskEntry> result;
  Error = 0;
  if (ListFolderThen(Folder, entries, true, [&](int Open) {
    for (const FolderEntry &entry : entries)
      if (!entry.HasStatus && entry.StatusError == EACCES) {
        // Listed, but the folder may not be entered: none of its entries can be looked at.
        Error = EACCES;
        return;
      }
    for (const FolderEntry &entry : entries) {
      if (!entry.HasStatus)
        continue;
      DiskEntry item;
      item.IsLink = S_ISLNK(entry.Status.Mode);
      // A link stands for what it leads to, when that can be read.
      FileStatus target;
      const FileStatus &kind = item.IsLink && ReadFileStatusAt(Open, entry.Name, true, target) == 0
                                   ? target
                                   : entry.Status;
      item.Kind = S_ISLNK(kind.Mode) ? DiskKind::Other : KindOfMode(kind.Mode);
      if (!(Filter & FilterOfKind(item.Kind)))
        continue;
      item.Name = NameFromNative(entry.Name);
      item.Status = entry.Status;
      item.Size = int64_t(kind.Size);
      item.WriteTime = LocalTime(kind.WriteTime);
      result << item;
    }
  }) != 0)
    Error = errno;
  return result;
}

int ListNamedFolder(const QString &Folder, std::vector<FolderEntry> &Entries, bool WithStatus)
{
  return ListFolderThen(Folder, Entries, WithStatus, [](int) {});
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

int OpenListedFile(const QString &Name, const FileStatus *Listed, FileStatus &Opened,
                   ListedOpen &Outcome)
{
  Outcome = ListedOpen::Failed;
  QByteArray bytes;
  if (!Native(Name, bytes))
    return -1;
  int fd;
  do
    fd = ::open(bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link (ELOOP) or a socket (ENXIO) at the name: described as it stands.
    const int error = errno;
    if ((error == ELOOP || error == ENXIO) && ReadFileStatus(bytes, false, Opened) == 0 &&
        !S_ISREG(Opened.Mode)) {
      Outcome = ListedOpen::NotRegular;
      errno = error;
      return -1;
    }
    errno = error;
    return -1;
  }
  if (ReadOpenFileStatus(fd, Opened) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(Opened.Mode)) {
    Outcome = ListedOpen::NotRegular;
  } else if (Listed && Listed->Inode != 0 &&
             (Listed->Device != Opened.Device || Listed->Inode != Opened.Inode)) {
    Outcome = ListedOpen::Changed;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    Outcome = ListedOpen::Opened;
    return fd;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

bool MakeNewFolder(const QString &Name, unsigned Mode)
{
  QByteArray bytes;
  return Native(Name, bytes) && ::mkdir(bytes.constData(), mode_t(Mode)) == 0;
}


namespace {

bool EmptyFolder(int Folder, dev_t Device, bool OneFileSystem, TreeRemoval &Counts);

// One more entry removed: Count (of Counts) grows, and the removal's watcher is told.
void CountTreeEntryRemoved(TreeRemoval &Counts, int &Count)
{
  ++Count;
  if (Counts.Removed)
    Counts.Removed(Counts);
}

// Removes the folder Name of Parent after what it holds. Name is opened without following a
// link, so a link (or an entry swapped for one) is removed as a file.
void RemoveSubFolder(int Parent, const QByteArray &Name, dev_t Device, bool OneFileSystem,
                     TreeRemoval &Counts)
{
  const int folder =
      ::openat(Parent, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    if (::unlinkat(Parent, Name.constData(), 0) == 0)
      CountTreeEntryRemoved(Counts, Counts.Files);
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
    CountTreeEntryRemoved(Counts, Counts.Folders);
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
      CountTreeEntryRemoved(Counts, Counts.Files);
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
    CountTreeEntryRemoved(Counts, Counts.Folders);
  else
    ++Counts.Errors;
}

}  // namespace platform
