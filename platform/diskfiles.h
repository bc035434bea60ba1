// Asking the disk about a name the program holds, by the name's bytes: whether it is there, what
// it is, its size and time, and removing, renaming, listing and making it. Every name goes to
// the kernel as NativeFileName (platform/filenames.h) and every name read comes back through
// NameFromNative, so a name whose bytes are not UTF-8 names its own file and no look-alike.
// Product code asks these in place of QFileInfo, QFile::exists/remove/rename and QDir on names
// from the disk, the user or a file (the tests over the sources hold it to that).
//
// Every question is asked here one way; a folder the program holds open (platform/filestatus.h's
// descriptor calls, the target routine's folder) is asked through its descriptor instead.
//
// Failures are reported as false, -1 or an empty result with errno set.
#pragma once

#include "platform/filestatus.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QFile;

namespace platform {

enum class DiskKind { Missing, File, Folder, Link, Other };

// What Name is. Follow: a symbolic link stands for what it leads to (a dangling link is then
// Missing); without, a link is Link.
DiskKind KindOf(const QString &Name, bool Follow = true);
// The whole status of Name: type and permission bits, size, times, owner and identity. Follow as
// for KindOf. False with errno when it cannot be read.
bool StatusOf(const QString &Name, FileStatus &Status, bool Follow = true);
// Name is there (a link counts by what it leads to, as an open would).
bool Exists(const QString &Name);
// Name is there, a link counted as itself (a dangling link is there).
bool ExistsAsIs(const QString &Name);
// Name is a regular file, or a folder (links followed).
bool IsFile(const QString &Name);
bool IsFolder(const QString &Name);
// Name is there and is no folder: a file, a pipe, a device or a socket (links followed); without
// Follow a symbolic link counts as itself, whatever it leads to.
bool IsNonFolder(const QString &Name, bool Follow = true);
// Name is a symbolic link (not followed).
bool IsLink(const QString &Name);
// The text the symbolic link Name holds (what it leads to, as it was written); empty with errno
// when Name is no link.
QString LinkTarget(const QString &Name);
// The size in bytes of the file Name (links followed); -1 when it cannot be read.
int64_t FileSize(const QString &Name);
// The last-write time of Name (links followed), in local time; invalid when it cannot be read.
QDateTime WriteTime(const QString &Name);
// The path of Name with every link resolved and no "." or ".."; empty when it does not exist.
QString CanonicalPath(const QString &Name);
// The current folder by its bytes (QDir::currentPath gives U+FFFD for a byte that is not
// UTF-8, which names another folder); empty when it cannot be read.
QString CurrentFolder();

// The free bytes (for this user) and the size of the file system that holds Name.
bool FileSystemSpace(const QString &Name, int64_t &Free, int64_t &Total);

// Removes the file or link Name (never a folder).
bool RemoveFile(const QString &Name);
// Removes the empty folder Name.
bool RemoveFolder(const QString &Name);
// Renames From to To, replacing a file at To (rename(2)).
bool Rename(const QString &From, const QString &To);
// Swaps the names of From and To, both of which must exist, in one step (renameat2 with
// RENAME_EXCHANGE): nobody sees either name missing. False (errno set; EINVAL where the file
// system cannot do it) when nothing was swapped.
bool ExchangeNames(const QString &From, const QString &To);
// Makes a new folder named Prefix followed by six random characters, mode 0700, that did not
// exist before. Its name; empty (errno set) when none could be made.
QString MakeUniqueFolder(const QString &Prefix);
// Sets the permission bits of Name (links followed) to Mode (as chmod).
bool SetPermissions(const QString &Name, unsigned Mode);
// Sets the access and last-write times of Name (as utimensat: UTIME_NOW and UTIME_OMIT hold);
// Follow: a link's target gets them, else the link itself.
bool SetFileTimes(const QString &Name, const timespec &Access, const timespec &Write,
                  bool Follow = true);
// This process may do with Name what Mode asks (R_OK, W_OK, X_OK of access(2); F_OK).
bool HasAccess(const QString &Name, int Mode);
// Makes the folder Name with Mode (less the umask; its parent must exist); true also when it is
// a folder already, whatever its mode.
bool MakeFolder(const QString &Name, unsigned Mode = 0777);
// Makes the folder Path and every missing folder above it; true when it is a folder afterwards.
bool MakeFolders(const QString &Path);
// Makes the symbolic link Name holding the text Target (as symlink(2); nothing at Name before).
bool MakeLink(const QString &Target, const QString &Name);
// Makes the named pipe Name with Mode (less the umask; nothing at Name before).
bool MakePipe(const QString &Name, unsigned Mode);

// Listing a folder (never "." and "..", always in the byte order of the names; a link at the
// folder's own name is followed), by what the caller needs:
// - FolderNames: the names alone, as the program shows and joins them;
// - FolderEntries: what each entry is, is worth and when it was written, a link standing for
//   what it leads to (for showing, choosing and comparing);
// - ListNamedFolder, and ListOpenFolder (platform/filestatus.h) for a folder held open: the
//   entries as the kernel gives them (native names, the listing's type, each one's own status
//   on request), for walking a tree through descriptors or copying it as it stands.
enum ListFilter : unsigned {
  lfFiles = 1,    // regular files (links followed)
  lfFolders = 2,  // folders (links followed), never "." and ".."
  lfOthers = 4,   // everything else: devices, pipes, sockets, dangling links
  lfAll = 7,
};
// The names (not paths) of the entries of Folder that Filter asks for. Only the names are read:
// an entry is looked at only when Filter leaves some kinds out and the listing does not tell
// what it is (a link, or a file system that gives no types). Empty with errno when the folder
// cannot be read.
QStringList FolderNames(const QString &Folder, unsigned Filter = lfAll);

// One entry of a folder as FolderEntries gives it: Kind and Size with a link followed (a
// dangling link is Other), IsLink when the entry itself is a link; Status is the entry's own
// (a link described itself).
struct DiskEntry {
  QString Name;
  DiskKind Kind = DiskKind::Other;
  bool IsLink = false;
  int64_t Size = 0;
  QDateTime WriteTime;
  FileStatus Status;
};
// The entries of Folder that Filter asks for, each looked at (one gone meanwhile is left out).
// Empty with errno when the folder cannot be read.
QList<DiskEntry> FolderEntries(const QString &Folder, unsigned Filter = lfAll);
// The same; Error: 0, or the errno of why Folder cannot be read, with no entries: it cannot be
// listed, or it may be listed but not entered (EACCES: no entry can be looked at).
QList<DiskEntry> FolderEntries(const QString &Folder, unsigned Filter, int &Error);
// The entries of the folder Folder as ListOpenFolder gives them: with WithStatus each is looked
// at too, else only the names are read. 0, or -1 with errno (Entries then empty; ENOENT for an
// empty name too).
int ListNamedFolder(const QString &Folder, std::vector<FolderEntry> &Entries,
                    bool WithStatus = true);

// Opens File (unopened) on the file Name in Mode (ReadOnly, WriteOnly with Truncate or
// Append, ReadWrite), made with mode 0666 less the umask when it is missing and Mode writes.
// The file closes with File.
bool OpenFile(QFile &File, const QString &Name, QIODevice::OpenMode Mode);
// Opens Name as open(2) does with Flags (O_CLOEXEC is always added) and, for a file made, Mode
// less the umask. The descriptor, or -1 with errno.
int OpenDescriptor(const QString &Name, int Flags, unsigned Mode = 0666);

// How OpenListedFile found what stands at a name it was asked to open.
enum class ListedOpen {
  Opened,      // the regular file that was listed (or, without a listing, a regular file)
  Failed,      // the open failed: errno tells why (ENOENT: nothing is there)
  NotRegular,  // something else stands there: a symbolic link, a folder, a pipe, a device...
  Changed,     // another regular file than the one listed stands there
};
// Opens for reading a file the program listed before and now reads (a backup file it restores):
// a symbolic link at Name is not followed and nothing waits (a named pipe put at Name never waits
// for a writer, a device is not made ours); only a regular file is kept open, and, with Listed,
// only the file that was listed (the same device and inode; a Listed without an inode
// names no file). The descriptor (O_CLOEXEC, reads
// block as usual), with its status in Opened; else -1 with Outcome telling why and Opened, for
// NotRegular and Changed, describing what stands at Name (a link as itself).
int OpenListedFile(const QString &Name, const FileStatus *Listed, FileStatus &Opened,
                   ListedOpen &Outcome);

// Makes the folder Name with Mode (less the umask; its parent must exist), as mkdir(2): false
// with EEXIST when anything is there already, a folder too. The folder is then the caller's own,
// made by no one else.
bool MakeNewFolder(const QString &Name, unsigned Mode);


// What a removal of a folder tree did: the folders removed, the other entries removed (files,
// links, pipes and the like), and the failures (an entry that could not be removed, a folder
// that could not be read). Each removal adds to them.
struct TreeRemoval {
  int Folders = 0;
  int Files = 0;
  int Errors = 0;
  // Told after each entry removed, with the counts so far (a removal that takes long shows its
  // progress); may be empty.
  std::function<void(const TreeRemoval &Counts)> Removed;
};
// Removes everything the folder open at Folder holds (the descriptor stays open): the sub folders
// with what is below them first, then the other entries; a link is removed as a link, whatever
// it leads to. Every sub folder is opened relative to its parent without following a link, so
// the walk never leaves the tree, not even through a folder swapped for a link while it runs. A
// sub folder is removed when every entry in it that is no folder was removed (one that cannot
// be read, when it is empty). With OneFileSystem what lies on another file system than Folder
// (a folder mounted on, and everything below it) is left alone. True when every entry of Folder
// itself that is no folder was removed.
bool RemoveFolderContents(int Folder, TreeRemoval &Counts, bool OneFileSystem = false);
// Removes the folder Name with everything below it, as RemoveFolderContents; the folder itself
// only with RemoveTop (else it is emptied), and only when every entry in it that is no folder
// was removed. A Name that is itself a symbolic link (with a trailing "/" or not), or no folder,
// is left alone; links in the folders above it are followed as in any path.
void RemoveFolderTree(const QString &Name, bool RemoveTop, TreeRemoval &Counts,
                      bool OneFileSystem = false);

}  // namespace platform
