/*
 * Implements shell services on a POSIX file system with Windows-style codes: known folder numbers
 * map to desktop and XDG folders, shortcut files are desktop entries, and copy, move, rename and
 * delete requests all run through RunFileOperation. That function resolves both paths to native
 * bytes, builds the target path, refuses the root and any target that is the source or lies below
 * it, then calls CheckConflicts over the whole tree before CopyEntry or MoveEntry changes
 * anything. New files and folders are built under a hidden temporary name beside the target and
 * renamed only when complete, so a target appears only whole. Errors travel as Win32 codes; the
 * Shell* functions turn them into HRESULTs with HResultFromWin32, while the Sh* functions return
 * the code itself as an int.
 */
#include "core/shellutils.h"

#include "core/paths.h"
#include "core/uniquename.h"
#include "core/winutils.h"
#include "platform/desktopentry.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/trash.h"
#include "platform/winerror.h"
#include "platform/xattr.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <functional>

#include <vector>

using namespace platform;

namespace {

// ---- Folders -------------------------------------------------------------------------------

// A folder below the user's data folder.
QString DataLocation(const char *Name)
{
  // An unknown data folder gives an empty result rather than a path such as "/fonts" directly
  // below the root.
  const QString data = DataFolder();
  return data.isEmpty() ? data : data + u'/' + QLatin1String(Name);
}

QString FirstConfigDir()
{
  // The list is colon-separated with the most important folder first: "/opt/xdg/:/etc/xdg" gives
  // "/opt/xdg". An unset variable, or one holding only colons, falls back to "/etc/xdg".
  const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : QDir::cleanPath(dirs.first());
}

QString EnvOr(const char *Name, const QString &Fallback)
{
  // A variable that is set but empty counts as unset.
  QString value = qEnvironmentVariable(Name);
  return value.isEmpty() ? Fallback : value;
}

// ---- Paths as the file system sees them ----------------------------------------------------

QByteArray Join(const QByteArray &Dir, const QByteArray &Name)
{
  // Avoids a doubled slash when Dir is the root: Join("/", "a") gives "/a", and Join("/tmp", "a")
  // gives "/tmp/a".
  return Dir.endsWith('/') ? Dir + Name : Dir + '/' + Name;
}

QByteArray BaseName(const QByteArray &Path)
{
  // With no slash, lastIndexOf gives -1, so the whole Path is returned; "/a/b" gives "b".
  return Path.mid(Path.lastIndexOf('/') + 1);
}

QByteArray Parent(const QByteArray &Path)
{
  qsizetype slash = Path.lastIndexOf('/');
  // A slash at index 0, or no slash at all, gives "/": "/a" gives "/", and "/a/b" gives "/a".
  return slash <= 0 ? QByteArray("/") : Path.left(slash);
}

// The status of Path itself (a link describes itself), or false with errno.
bool OwnStatus(const QByteArray &Path, FileStatus &Status)
{
  return StatusOf(NameFromNative(Path), Status, false);
}

// The entries of the folder Dir, with their own status as they stand when it is read unless
// only the names are wanted.
bool ListDir(const QByteArray &Dir, std::vector<FolderEntry> &Entries, uint32_t &Error,
             bool WithStatus = true)
{
  const bool listed = ListNamedFolder(NameFromNative(Dir), Entries, WithStatus) == 0;
  // Error is set on success as well, so a caller can return it directly whatever the outcome.
  Error = listed ? ERROR_SUCCESS : LastWinError();
  return listed;
}

// The own status of Path, the entry Entry of its folder's listing: as the listing found it, or
// asked again when the entry went in between (the error is then what the name gives now).
bool EntryStatus(const QByteArray &Path, const FolderEntry &Entry, FileStatus &Status)
{
  if (!Entry.HasStatus)
    return OwnStatus(Path, Status);
  Status = Entry.Status;
  return true;
}

// The start of a temporary name beside Target: ".<name>.qy-", followed by random characters.
QByteArray TempPrefixBeside(const QByteArray &Target)
{
  // The base name is cut to 200 bytes so that, with CopyReplacing's 12 random characters, a
  // temporary name is at most 1 + 200 + 4 + 12 = 217 bytes, below the usual 255-byte name limit.
  // The leading dot hides it from ordinary listings.
  return Join(Parent(Target), '.' + BaseName(Target).left(200) + ".qy-");
}

// ---- Deleting ------------------------------------------------------------------------------

// Removes Name below the folder ParentFd with everything in it; links are removed themselves.
uint32_t RemoveTreeAt(int ParentFd, const char *Name)
{
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes a link to a folder look like a link, so it is unlinked and never
  // descended into.
  if (fstatat(ParentFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return LastWinError();
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW with O_DIRECTORY makes the open fail if Name no longer is a folder, so the walk
    // stays below ParentFd.
    int fd = openat(ParentFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return LastWinError();
    std::vector<FolderEntry> children;
    // Only names are listed, and each child is removed relative to fd, so no full path is built
    // for entries deep in the tree.
    uint32_t error = ListOpenFolder(fd, children, false) == 0 ? ERROR_SUCCESS : LastWinError();
    for (const FolderEntry &child : children) {
      // The first failure stops the walk; the folder is then left in place with whatever could not
      // be removed.
      if (error != ERROR_SUCCESS)
        break;
      error = RemoveTreeAt(fd, child.Name.constData());
    }
    // The descriptor is closed before the folder itself is removed; AT_REMOVEDIR succeeds only
    // once the folder is empty.
    close(fd);
    if (error != ERROR_SUCCESS)
      return error;
    return unlinkat(ParentFd, Name, AT_REMOVEDIR) == 0 ? ERROR_SUCCESS : LastWinError();
  }
  return unlinkat(ParentFd, Name, 0) == 0 ? ERROR_SUCCESS : LastWinError();
}

uint32_t RemoveTree(const QByteArray &Path)
{
  // Only the parent is opened by name; everything below it is reached through descriptors.
  int parent = OpenDescriptor(NameFromNative(Parent(Path)), O_RDONLY | O_DIRECTORY);
  if (parent < 0)
    return LastWinError();
  uint32_t error = RemoveTreeAt(parent, BaseName(Path).constData());
  close(parent);
  return error;
}

// ---- Copying -------------------------------------------------------------------------------

// What a whole-folder copy asks beyond a plain one: every file and folder flushed to the disk
// before it counts as copied, and a word after each file (false stops the copy).
struct TCopyCare {
  // Both members stay off by default: no flushing, and no callback while the Copied function is
  // empty.
  bool Sync = false;
  std::function<bool(const QByteArray &)> Copied;
};

uint32_t CopyData(int From, int To)
{
  // A single 256 KiB buffer serves every read.
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t got = read(From, buffer.data(), buffer.size());
    // A read interrupted by a signal is simply repeated; a read returning 0 marks the end of the
    // file.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return LastWinError();
    if (got == 0)
      return ERROR_SUCCESS;
    const char *p = buffer.data();
    // A write may take fewer bytes than asked, so this loop continues until the whole chunk is
    // written.
    while (got > 0) {
      ssize_t put = write(To, p, size_t(got));
      if (put < 0 && errno == EINTR)
        continue;
      // A write that returns 0 without an error is reported as ERROR_WRITE_FAULT, so the loop
      // cannot spin forever.
      if (put <= 0)
        return put < 0 ? LastWinError() : ERROR_WRITE_FAULT;
      p += put;
      got -= put;
    }
  }
}

// Copies a regular file, a symbolic link or a named pipe to Target, which must not exist.
uint32_t CopyEntryDirect(const QByteArray &Source, const FileStatus &St, const QByteArray &Target,
                         const TCopyCare *Care = nullptr)
{
  const QString target = NameFromNative(Target);
  // St is the source's own status, so a link is copied as a new link holding the same target text.
  // The result of setting its times is not checked.
  if (S_ISLNK(St.Mode)) {
    const QString link = LinkTarget(NameFromNative(Source));
    if (link.isEmpty() || !MakeLink(link, target))
      return LastWinError();
    SetFileTimes(target, St.AccessTime, St.WriteTime, false);
    return ERROR_SUCCESS;
  }
  if (S_ISFIFO(St.Mode)) {
    // Mode & 07777 keeps the permission bits together with setuid, setgid and sticky, and drops
    // the file type bits.
    if (!MakePipe(target, St.Mode & 07777))
      return LastWinError();
    SetFileTimes(target, St.AccessTime, St.WriteTime);
    return ERROR_SUCCESS;
  }
  if (!S_ISREG(St.Mode))
    return ERROR_NOT_SUPPORTED;  // devices and sockets are not copied
  // O_NOFOLLOW makes the open fail if Source was replaced by a link after St was taken.
  int from = OpenDescriptor(NameFromNative(Source), O_RDONLY | O_NOFOLLOW);
  if (from < 0)
    return LastWinError();
  // O_EXCL makes the open fail when Target exists, which CopyReplacing treats as a cue to pick
  // another name. Mode 0600 applies while the file fills, and the source's mode is set only after
  // the data.
  int to = OpenDescriptor(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (to < 0) {
    uint32_t error = LastWinError();
    close(from);
    return error;
  }
  uint32_t error = CopyData(from, to);
  if (error == ERROR_SUCCESS) {
    platform::CopyUserAttributes(from, to);  // a target without them keeps none
    // Times are set after all writing, since each write would update the modification time again.
    const struct timespec times[2] = {St.AccessTime, St.WriteTime};
    if (fchmod(to, St.Mode & 07777) != 0 || futimens(to, times) != 0)
      error = LastWinError();
    else if (Care && Care->Sync && fsync(to) != 0)
      error = LastWinError();
  }
  close(from);
  // An error on close counts, but it never hides an earlier error.
  if (close(to) != 0 && error == ERROR_SUCCESS)
    error = LastWinError();
  // On any failure the partial target is removed, so Target exists only as a finished copy.
  if (error != ERROR_SUCCESS)
    RemoveFile(target);
  return error;
}

// Flushes the entries of the folder Folder to the disk.
uint32_t SyncFolder(const QByteArray &Folder)
{
  const int fd = OpenDescriptor(NameFromNative(Folder), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return LastWinError();
  // An fsync on a folder descriptor flushes its entries, such as the names just created in it.
  const uint32_t error = fsync(fd) == 0 ? ERROR_SUCCESS : LastWinError();
  close(fd);
  return error;
}

// Copies the contents of the folder Source into the existing folder Target, then gives Target
// the mode and times of Source.
uint32_t CopyFolderContents(const QByteArray &Source, const FileStatus &St,
                            const QByteArray &Target, const TCopyCare *Care = nullptr)
{
  std::vector<FolderEntry> entries;
  uint32_t error = ERROR_SUCCESS;
  if (!ListDir(Source, entries, error, false))
    return error;
  for (const FolderEntry &entry : entries) {
    const QByteArray from = Join(Source, entry.Name), to = Join(Target, entry.Name);
    // Looked at just before it is copied: a file written meanwhile keeps its new time.
    FileStatus child;
    if (!OwnStatus(from, child))
      return LastWinError();
    if (S_ISDIR(child.Mode)) {
      // Folders are created as 0700 and given the source's mode only after their contents (below),
      // so a read-only source folder such as 0555 can still be filled.
      if (!MakeNewFolder(NameFromNative(to), 0700))
        return LastWinError();
      error = CopyFolderContents(from, child, to, Care);
    } else {
      error = CopyEntryDirect(from, child, to, Care);
      // The callback runs after each file, link or pipe, but never for folders; false stops the
      // whole copy with ERROR_CANCELLED.
      if (error == ERROR_SUCCESS && Care && Care->Copied && !Care->Copied(from))
        error = ERROR_CANCELLED;
    }
    // The first error ends the copy; CopyFolderToNew then removes the partial tree.
    if (error != ERROR_SUCCESS)
      return error;
  }
  const QString target = NameFromNative(Target);
  if (!SetPermissions(target, St.Mode & 07777) ||
      !SetFileTimes(target, St.AccessTime, St.WriteTime))
    return LastWinError();
  // With Sync, Target's own entries are flushed only after all its children are in place.
  return Care && Care->Sync ? SyncFolder(Target) : ERROR_SUCCESS;
}

// Copies Source (anything but a folder) to Target, replacing what is there: the copy is made
// under a temporary name beside Target and renamed when complete.
uint32_t CopyReplacing(const QByteArray &Source, const FileStatus &St, const QByteArray &Target)
{
  // Up to 100 random names are tried, and each collision takes another. If all 100 collide, the
  // result is ERROR_FILE_EXISTS.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = TempPrefixBeside(Target) + RandomNamePart(12);
    // No care is passed, so there is no fsync and no per-file callback.
    uint32_t error = CopyEntryDirect(Source, St, temp);
    if (error == ERROR_FILE_EXISTS)
      continue;
    if (error != ERROR_SUCCESS)
      return error;
    // The finished copy takes Target's name only now; if the rename fails, the temporary copy is
    // removed.
    if (!Rename(NameFromNative(temp), NameFromNative(Target))) {
      error = LastWinError();
      RemoveFile(NameFromNative(temp));
    }
    return error;
  }
  return ERROR_FILE_EXISTS;
}

// Copies the folder Source to Target, which must not exist: the tree is built under a temporary
// name beside Target and renamed when complete.
uint32_t CopyFolderToNew(const QByteArray &Source, const FileStatus &St, const QByteArray &Target,
                         const TCopyCare *Care = nullptr)
{
  QByteArray temp;
  // The maker returns 0 or -1 with errno set, which is the form CreateUniquelyNamed expects from
  // it.
  const auto makeFolder = [](const QByteArray &Name) {
    return MakeNewFolder(NameFromNative(Name), 0700) ? 0 : -1;
  };
  if (CreateUniquelyNamed(TempPrefixBeside(Target), QByteArray(), makeFolder, temp) < 0)
    return errno == EEXIST ? ERROR_FILE_EXISTS : LastWinError();
  uint32_t error = CopyFolderContents(Source, St, temp, Care);
  // The folder holding temp is flushed, so temp's entry reaches the disk before the rename.
  if (error == ERROR_SUCCESS && Care && Care->Sync)
    error = SyncFolder(Parent(temp));
  if (error == ERROR_SUCCESS && !Rename(NameFromNative(temp), NameFromNative(Target)))
    error = LastWinError();
  if (error != ERROR_SUCCESS) {
    // Any failure removes the whole temporary tree, so nothing half-copied ever appears under
    // Target's name.
    RemoveTree(temp);
    return error;
  }
  // The new name goes to the disk too; the copy is complete either way.
  if (Care && Care->Sync)
    SyncFolder(Parent(Target));
  return ERROR_SUCCESS;
}

// Adds the space the entries below Folder take to Bytes.
uint32_t AddDiskUsage(const QByteArray &Folder, uint64_t &Bytes)
{
  std::vector<FolderEntry> entries;
  uint32_t error = ERROR_SUCCESS;
  if (!ListDir(Folder, entries, error))
    return error;
  for (const FolderEntry &entry : entries) {
    const QByteArray path = Join(Folder, entry.Name);
    FileStatus st;
    if (!EntryStatus(path, entry, st))
      return LastWinError();
    // Whole blocks, as a file takes them on the target (a sparse file is copied in full).
    Bytes += (st.Size + 4095) / 4096 * 4096;
    // The listing here includes status, so most entries need no further status call before the sum
    // descends into a folder.
    if (S_ISDIR(st.Mode) && (error = AddDiskUsage(path, Bytes)) != ERROR_SUCCESS)
      return error;
  }
  return ERROR_SUCCESS;
}

// ---- Copy and move with merging ------------------------------------------------------------

// Applies Step to each entry of the folder Source and the entry of the same name under Target;
// the first error ends the walk.
template <typename TStep>
uint32_t ForEachChild(const QByteArray &Source, const QByteArray &Target, TStep Step)
{
  std::vector<FolderEntry> entries;
  uint32_t error = ERROR_SUCCESS;
  if (!ListDir(Source, entries, error, false))  // the step looks at each entry itself
    return error;
  for (const FolderEntry &entry : entries) {
    // With Source "/a", Target "/b" and an entry "x", Step gets "/a/x" and "/b/x", whether or not
    // "/b/x" exists.
    error = Step(Join(Source, entry.Name), Join(Target, entry.Name));
    if (error != ERROR_SUCCESS)
      return error;
  }
  return ERROR_SUCCESS;
}

// What would stand in the way of bringing Source to Target: a folder against a non-folder, or
// an existing file that may not be replaced.
uint32_t CheckConflicts(const QByteArray &Source, const QByteArray &Target, bool Replace)
{
  FileStatus from, to;
  if (!OwnStatus(Source, from))
    return LastWinError();
  if (!OwnStatus(Target, to))
    return errno == ENOENT ? ERROR_SUCCESS : LastWinError();
  const bool sourceFolder = S_ISDIR(from.Mode), targetFolder = S_ISDIR(to.Mode);
  // A folder against a non-folder is refused as ERROR_ALREADY_EXISTS, even when Replace is set.
  if (sourceFolder != targetFolder)
    return ERROR_ALREADY_EXISTS;
  if (!sourceFolder)
    return Replace ? ERROR_SUCCESS : ERROR_FILE_EXISTS;
  // A folder onto a folder is a merge, so each child is checked against its counterpart,
  // recursively.
  return ForEachChild(Source, Target, [Replace](const QByteArray &From, const QByteArray &To) {
    return CheckConflicts(From, To, Replace);
  });
}

uint32_t CopyEntry(const QByteArray &Source, const QByteArray &Target, bool Replace)
{
  FileStatus from, to;
  if (!OwnStatus(Source, from))
    return LastWinError();
  const bool exists = OwnStatus(Target, to);
  if (S_ISDIR(from.Mode)) {
    // A new folder is copied whole through a temporary folder and a rename.
    if (!exists)
      return CopyFolderToNew(Source, from, Target);
    if (!S_ISDIR(to.Mode))
      return ERROR_ALREADY_EXISTS;
    // Into an existing folder the children are merged one by one, and that folder keeps its own
    // mode and times.
    return ForEachChild(Source, Target, [Replace](const QByteArray &From, const QByteArray &To) {
      return CopyEntry(From, To, Replace);
    });
  }
  if (exists && S_ISDIR(to.Mode))
    return ERROR_ALREADY_EXISTS;
  if (exists && !Replace)
    return ERROR_FILE_EXISTS;
  // A file, link or pipe goes through a temporary copy and a rename.
  return CopyReplacing(Source, from, Target);
}

uint32_t MoveEntry(const QByteArray &Source, const QByteArray &Target, bool Replace)
{
  FileStatus from, to;
  if (!OwnStatus(Source, from))
    return LastWinError();
  const bool exists = OwnStatus(Target, to);
  if (S_ISDIR(from.Mode)) {
    if (exists) {
      if (!S_ISDIR(to.Mode))
        return ERROR_ALREADY_EXISTS;
      // Each child is moved into the existing folder. The emptied source folder is removed
      // afterwards, which fails if anything is still left in it.
      const auto move = [Replace](const QByteArray &From, const QByteArray &To) {
        return MoveEntry(From, To, Replace);
      };
      const uint32_t error = ForEachChild(Source, Target, move);
      if (error != ERROR_SUCCESS)
        return error;
      return RemoveFolder(NameFromNative(Source)) ? ERROR_SUCCESS : LastWinError();
    }
    if (Rename(NameFromNative(Source), NameFromNative(Target)))
      return ERROR_SUCCESS;
    // EXDEV means the target lies on another file system, where a rename cannot work, so the move
    // falls back to a copy followed by removing the source.
    if (errno != EXDEV)
      return LastWinError();
    uint32_t error = CopyFolderToNew(Source, from, Target);
    // The source is removed only after the copy is complete under Target's name.
    return error != ERROR_SUCCESS ? error : RemoveTree(Source);
  }
  if (exists && S_ISDIR(to.Mode))
    return ERROR_ALREADY_EXISTS;
  if (exists && !Replace)
    return ERROR_FILE_EXISTS;
  if (Rename(NameFromNative(Source), NameFromNative(Target)))
    return ERROR_SUCCESS;
  if (errno != EXDEV)
    return LastWinError();
  uint32_t error = CopyReplacing(Source, from, Target);
  if (error != ERROR_SUCCESS)
    return error;
  // A file's source is removed only after the copy has taken Target's name.
  return RemoveFile(NameFromNative(Source)) ? ERROR_SUCCESS : LastWinError();
}

// Makes the missing folders of Path: ERROR_PATH_NOT_FOUND where something that is no folder is
// in the way.
uint32_t MakeFolders(const QByteArray &Path)
{
  if (platform::MakeFolders(NameFromNative(Path)))
    return ERROR_SUCCESS;
  // ENOTDIR means a non-folder stands in one of the path's components.
  return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : LastWinError();
}

enum class TDestMode {
  Exact,         // Dest names the target (a trailing "/": into that folder)
  IntoExisting,  // an existing folder at Dest receives the source under its own name
};

// The one operation behind both interfaces; a Windows error code.
uint32_t RunFileOperation(const QString &Source, const QString &Dest, int Operation, uint32_t Flags,
                          TDestMode Mode, bool CreateFolders)
{
  if (Source.isEmpty())
    return ERROR_INVALID_PARAMETER;
  const QString sourcePath = AbsoluteCleanPath(Source);
  // The root is never deleted, moved, copied or renamed.
  if (sourcePath == QLatin1String("/"))
    return ERROR_ACCESS_DENIED;
  // From here on, paths are native bytes, so names that are not valid UTF-8 pass through
  // unchanged.
  const QByteArray source = platform::NativeFileName(sourcePath);
  FileStatus from;
  if (!OwnStatus(source, from))
    return LastWinError();

  if (Operation == FO_DELETE) {
    // FOF_ALLOWUNDO sends the source to the trash; otherwise it is removed at once with everything
    // below it. Dest is not used for a delete.
    if (Flags & FOF_ALLOWUNDO)
      return MoveToTrash(sourcePath);
    return RemoveTree(source);
  }
  if (Operation != FO_MOVE && Operation != FO_COPY && Operation != FO_RENAME)
    return ERROR_INVALID_PARAMETER;
  if (Dest.isEmpty())
    return ERROR_INVALID_PARAMETER;

  QByteArray target = platform::NativeFileName(AbsoluteCleanPath(Dest));
  // The trailing slash is checked on Dest before cleaning. With Source "/a/f" and Dest "/b/", the
  // target is "/b/f". In IntoExisting mode, an existing folder "/b" gives "/b/f" as well.
  if (Dest.endsWith(QLatin1Char('/')) ||
      (Mode == TDestMode::IntoExisting && IsFolder(NameFromNative(target))))
    target = Join(target, BaseName(source));
  if (target == "/")
    return ERROR_ACCESS_DENIED;

  // the target's folder
  const QByteArray folder = Parent(target);
  if (!IsFolder(NameFromNative(folder))) {
    // A missing parent folder is an error unless CreateFolders is set; the Sh* interface sets it
    // and the Shell* interface does not.
    if (!CreateFolders)
      return ERROR_PATH_NOT_FOUND;
    uint32_t error = MakeFolders(folder);
    if (error != ERROR_SUCCESS)
      return error;
  }

  // never onto itself, never into itself
  FileStatus to;
  // The same device and inode mean the same object reached under another name, such as a hard link
  // or a different spelling.
  if (OwnStatus(target, to) && to.Device == from.Device && to.Inode == from.Inode)
    return ERROR_INVALID_PARAMETER;
  if (S_ISDIR(from.Mode)) {
    const QString realSource = platform::CanonicalPath(sourcePath);
    const QString realFolder = platform::CanonicalPath(platform::NameFromNative(folder));
    // Canonical paths resolve links, so a folder cannot go into itself or below itself. With
    // source "/a", target folder "/a/b" is refused, while "/ab" passes thanks to the appended "/".
    if (realFolder == realSource || realFolder.startsWith(realSource + QLatin1Char('/')))
      return ERROR_INVALID_PARAMETER;
  }

  if (Operation == FO_RENAME) {
    // A rename never replaces an existing entry and has no copy fallback.
    if (ExistsAsIs(NameFromNative(target)))
      return ERROR_ALREADY_EXISTS;
    return Rename(sourcePath, NameFromNative(target)) ? ERROR_SUCCESS : LastWinError();
  }

  // FOF_NOCONFIRMATION allows existing files to be replaced.
  const bool replace = Flags & FOF_NOCONFIRMATION;
  // The whole tree is checked before the first change, so a conflict deep inside stops the
  // operation before anything is copied or moved.
  uint32_t error = CheckConflicts(source, target, replace);
  if (error != ERROR_SUCCESS)
    return error;
  return Operation == FO_COPY ? CopyEntry(source, target, replace) : MoveEntry(source, target, replace);
}

}  // namespace

HRESULT HResultFromWin32(uint32_t Code)
{
  // The usual HRESULT_FROM_WIN32 form: the severity bit and the Win32 facility, with the code in
  // the low 16 bits. ERROR_FILE_NOT_FOUND (2) gives 0x80070002, and 0 stays 0.
  return Code == 0 ? 0 : HRESULT((Code & 0xFFFFu) | 0x80070000u);
}

// ---- Known folders ---------------------------------------------------------------------------

QString GetShellFolder(int Csidl)
{
  // The low byte keeps the folder number and drops any flag bits set above it.
  switch (Csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return DesktopFolder();
    case CSIDL_PROGRAMS:
    // Both menu folders map to the applications folder below the data folder, where XDG menu
    // entries live.
    case CSIDL_STARTMENU: return DataLocation("applications");
    case CSIDL_PERSONAL: return DocumentsFolder();
    case CSIDL_STARTUP: return AutostartFolder();
    case CSIDL_MYMUSIC: return UserDirectoryFolder("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYVIDEO: return UserDirectoryFolder("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_FONTS: return DataLocation("fonts");
    case CSIDL_TEMPLATES: return UserDirectoryFolder("XDG_TEMPLATES_DIR", "Templates");
    case CSIDL_COMMON_STARTUP: return FirstConfigDir() + QLatin1String("/autostart");
    case CSIDL_APPDATA: return AppDataFolder();
    case CSIDL_LOCAL_APPDATA: return DataFolder();
    case CSIDL_COMMON_APPDATA: return GetAllUsersFolder();
    case CSIDL_WINDOWS: return GetWindowsFolder();
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: return ProgramsFolder();
    case CSIDL_MYPICTURES: return UserDirectoryFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_PROFILE: return HomeFolder();
    // An unknown folder number gives an empty string.
    default: return QString();
  }
}

QString GetProgramFilesDir(int Kind)
{
  // Kinds 2 to 5 prefer an environment variable when it is set and not empty, and otherwise fall
  // back to the matching known folder.
  switch (Kind) {
    case 0: return GetShellFolder(CSIDL_PROGRAM_FILES);
    case 1: return GetShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    case 2: return EnvOr("ProgramFiles(x86)", GetShellFolder(CSIDL_PROGRAM_FILES));
    case 3: return EnvOr("CommonProgramFiles(x86)", GetShellFolder(CSIDL_PROGRAM_FILES_COMMON));
    case 4: return EnvOr("ProgramW6432", GetShellFolder(CSIDL_PROGRAM_FILES));
    case 5: return EnvOr("CommonProgramW6432", GetShellFolder(CSIDL_PROGRAM_FILES_COMMON));
    default: return QString();
  }
}

// Does nothing on this platform.
void RefreshDesktop() {}

// ---- Shell links -----------------------------------------------------------------------------

QString ShellLinkFileName(const QString &LinkFile)
{
  // "Start.LNK" gives "Start.desktop" and "Start" gives "Start.desktop". Only an exact-case
  // ".desktop" is kept as it is, so "Start.Desktop" gives "Start.Desktop.desktop".
  if (LinkFile.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
    return LinkFile.chopped(4) + QLatin1String(".desktop");
  if (LinkFile.endsWith(QLatin1String(".desktop")))
    return LinkFile;
  return LinkFile + QLatin1String(".desktop");
}

QStringList SplitArgumentText(const QString &Arguments)
{
  // Blanks and tabs outside quotes separate arguments, each quote switches quoting, and a doubled
  // quote inside quotes is one literal quote. For example, a "b c" "" "x""y" gives a, b c, an
  // empty argument, and x"y.
  QStringList args;
  QString current;
  bool inArg = false, quoted = false;
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    const QChar c = Arguments.at(i);
    if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inArg)
        args << current;
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('"')) {
      if (quoted && i + 1 < Arguments.size() && Arguments.at(i + 1) == QLatin1Char('"')) {
        current += c;
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    current += c;
  }
  if (inArg)
    args << current;
  return args;
}

QString JoinArgumentText(const QStringList &Args)
{
  QStringList parts;
  for (const QString &arg : Args) {
    // An empty argument, or one holding a blank, tab or quote, is quoted with its quotes doubled,
    // so SplitArgumentText gives back the same list.
    if (arg.isEmpty() || arg.contains(QLatin1Char(' ')) || arg.contains(QLatin1Char('\t')) ||
        arg.contains(QLatin1Char('"'))) {
      QString doubled = arg;
      doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
      parts << QLatin1Char('"') + doubled + QLatin1Char('"');
    } else {
      parts << arg;
    }
  }
  return parts.join(QLatin1Char(' '));
}

HRESULT CreateShellLinkEx(const QString &LinkFile, const QString &Target, const QString &IconFile,
                          const QString &Arguments, const QString &WorkDir,
                          const QString &Description, int, bool RunAsAdmin)
{
  // Elevated shortcuts are not supported.
  if (RunAsAdmin)
    return HResultFromWin32(ERROR_NOT_SUPPORTED);
  if (LinkFile.isEmpty() || Target.isEmpty())
    return HResultFromWin32(ERROR_INVALID_PARAMETER);
  const QString file = ShellLinkFileName(LinkFile);
  const QFileInfo info(file);
  DesktopEntry entry;
  // The entry's name is the file name without ".desktop": "/x/Editor.desktop" gives "Editor".
  entry.Name = info.fileName().chopped(int(qstrlen(".desktop")));
  entry.Comment = Description;
  entry.Icon = IconFile;
  entry.Path = WorkDir;
  // a target with a folder part is made absolute; a bare program name is looked up by the
  // launcher in PATH
  entry.Exec << (Target.contains(QLatin1Char('/')) ? AbsoluteCleanPath(Target) : Target);
  // Each argument becomes its own Exec item, split by the same rules that ReadShellLink reverses.
  entry.Exec << SplitArgumentText(Arguments);
  // The shortcut's folder is created if it is missing.
  uint32_t error = MakeFolders(platform::NativeFileName(info.absolutePath()));
  if (error == ERROR_SUCCESS)
    error = WriteDesktopEntry(file, entry);
  return HResultFromWin32(error);
}

HRESULT CreateShellLink(const QString &LinkFile, const QString &Target, const QString &Arguments,
                        const QString &WorkDir, const QString &Description, bool RunAsAdmin)
{
  // the icon of the target: the theme icon named after the program file
  return CreateShellLinkEx(LinkFile, Target, QFileInfo(Target).completeBaseName(), Arguments,
                           WorkDir, Description, 0, RunAsAdmin);
}

HRESULT ReadShellLink(const QString &LinkFile, QString &Target, QString &Arguments, QString &WorkDir,
                      QString &Description, bool &RunAsAdmin)
{
  // The outputs are cleared first, so every failure leaves them empty; RunAsAdmin is always false.
  Target.clear();
  Arguments.clear();
  WorkDir.clear();
  Description.clear();
  RunAsAdmin = false;
  if (LinkFile.isEmpty())
    return ERROR_FILE_NOT_FOUND;
  const QString file = ShellLinkFileName(LinkFile);
  FileStatus st;
  // Only a name that does not exist ends the read here; any other status failure goes on to the
  // reader, which reports its own error.
  if (!StatusOf(file, st) && (errno == ENOENT || errno == ENOTDIR))
    return ERROR_FILE_NOT_FOUND;
  DesktopEntry entry;
  uint32_t error = ReadDesktopEntry(file, entry);
  if (error != ERROR_SUCCESS)
    return HResultFromWin32(error);
  if (entry.Type == QLatin1String("Link")) {
    const QUrl url(entry.Url);
    // A file URL gives a local path; any other URL is returned as its text.
    Target = url.isLocalFile() ? url.toLocalFile() : entry.Url;
  } else if (!entry.Exec.isEmpty()) {
    Target = entry.Exec.first();
    // The first Exec item is the target, and the rest are joined back so that a round trip through
    // CreateShellLinkEx yields the same arguments.
    Arguments = JoinArgumentText(entry.Exec.mid(1));
  }
  if (Target.isEmpty())
    return HResultFromWin32(ERROR_INVALID_DATA);
  WorkDir = entry.Path;
  Description = entry.Comment;
  return 0;
}

bool GetShellLinkData(const QString &LinkFile, QString &Target, QString &Arguments, QString &WorkDir,
                      QString &Description)
{
  bool runAsAdmin;
  // True only when the read returns 0; the run-as-admin answer is discarded.
  return ReadShellLink(LinkFile, Target, Arguments, WorkDir, Description, runAsAdmin) == 0;
}

// ---- File operations -------------------------------------------------------------------------

HRESULT ShellFileOperation(QObject *, const QString &Source, const QString &Dest, int Operation,
                           uint32_t Flags)
{
  if (Operation != FO_COPY && Operation != FO_DELETE)
    Operation = FO_MOVE;  // every other value moves
  return HResultFromWin32(RunFileOperation(Source, Dest, Operation, Flags, TDestMode::Exact, false));
}

HRESULT ShellMoveItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent)
{
  return ShellFileOperation(Owner, Source, Dest, FO_MOVE, Silent ? 0x102694 : 0x2080);
}

HRESULT ShellDeleteItem(QObject *Owner, const QString &Folder, bool ToRecycleBin, bool Silent)
{
  uint32_t flags = 0x2000;
  if (ToRecycleBin)
    flags |= 0x40;
  if (Silent)
    flags |= 0x100614;
  QString folder = Folder;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return ShellFileOperation(Owner, folder, QString(), FO_DELETE, flags);
}

int ShFileOperation(QObject *, const QString &Source, const QString &Dest, const QString &,
                    int Function, uint32_t Flags)
{
  // With FOF_MULTIDESTFILES, Dest names the target exactly; otherwise an existing folder at Dest
  // receives the source under its own name. Missing parent folders are created, and the Win32 code
  // is returned as an int.
  const TDestMode mode = (Flags & FOF_MULTIDESTFILES) ? TDestMode::Exact : TDestMode::IntoExisting;
  return int(RunFileOperation(Source, Dest, Function, Flags, mode, true));
}

int ShFileMove(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent)
{
  return ShFileOperation(Owner, Source, Dest, Title, FO_MOVE, Silent ? 0x2695 : 0x2081);
}

int ShFileDelete(QObject *Owner, const QString &Path, const QString &Title, bool ToRecycleBin,
                 bool Silent)
{
  uint32_t flags = 0x2011;
  if (ToRecycleBin)
    flags |= 0x40;
  if (Silent)
    flags |= 0x614;
  return ShFileOperation(Owner, Path, QString(), Title, FO_DELETE, flags);
}

// ---- Opening ---------------------------------------------------------------------------------

bool ShellExecuteOpen(const QString &Target)
{
  // Hands Target to the platform's default-application opener.
  return OpenWithDefaultApplication(Target);
}

// ---- Copies ---------------------------------------------------------------------------------

HRESULT ShellCopyItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent)
{
  return ShellFileOperation(Owner, Source, Dest, FO_COPY, Silent ? 0x102694u : 0x2080u);
}

uint32_t CopyFolderWhole(const QString &Source, const QString &Target,
                         const std::function<bool(const QString &)> &Copied)
{
  const QByteArray source = platform::NativeFileName(AbsoluteCleanPath(Source));
  const QByteArray target = platform::NativeFileName(AbsoluteCleanPath(Target));
  FileStatus from;
  if (!OwnStatus(source, from))
    return LastWinError();
  // The source must be a folder, and the target must not be a non-folder.
  if (!S_ISDIR(from.Mode))
    return ERROR_DIRECTORY;
  if (IsNonFolder(NameFromNative(target), false))
    return ERROR_ALREADY_EXISTS;
  TCopyCare care;
  // A whole copy flushes every file and folder before it counts as copied.
  care.Sync = true;
  if (Copied)
    care.Copied = [&Copied](const QByteArray &File) {
      return Copied(platform::NameFromNative(File));
    };
  return CopyFolderToNew(source, from, target, &care);
}

QString WholeCopyPrefix(const QString &Target)
{
  // The prefix that the temporary folders of CopyFolderWhole for Target begin with.
  return platform::NameFromNative(
      TempPrefixBeside(platform::NativeFileName(AbsoluteCleanPath(Target))));
}

bool FolderDiskUsage(const QString &Folder, uint64_t &Bytes)
{
  // Bytes starts from 0; on failure, false is returned with the partial sum left in Bytes.
  Bytes = 0;
  return AddDiskUsage(platform::NativeFileName(AbsoluteCleanPath(Folder)), Bytes) == ERROR_SUCCESS;
}

int ShFileCopy(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent)
{
  return ShFileOperation(Owner, Source, Dest, Title, FO_COPY, Silent ? 0x2695u : 0x2081u);
}
