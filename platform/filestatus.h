// What the kernel tells about a file: its status with the creation time where the file system
// keeps one, and the name behind an open descriptor.
//
// Everything here works on native names and descriptors and reports failures through errno.
#pragma once

#include <QByteArray>

#include <dirent.h>

#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include <vector>

namespace platform {

struct FileStatus {
  // Type and permission bits, as st_mode.
  mode_t Mode = 0;
  uint64_t Size = 0;
  timespec AccessTime{};
  timespec WriteTime{};
  // The creation (birth) time; only meaningful when HasCreationTime is set (file systems that
  // keep none, or kernels that do not report it, leave it unset).
  timespec CreationTime{};
  bool HasCreationTime = false;
  // The file's identity: two statuses with the same device and inode describe one file.
  dev_t Device = 0;
  ino_t Inode = 0;
  // The account that owns the file.
  uid_t Owner = 0;
  // The group the file belongs to.
  gid_t Group = 0;
  // The last change of the file's status or data (st_ctime): set by the system whenever the
  // file is written, renamed, linked or its attributes change, and never set back.
  timespec ChangeTime{};
};

// Product code asks by a name through platform::StatusOf and the listings of
// platform/diskfiles.h; the call by name here is what StatusOf is made of.

// Reads the status of the file Path. With Follow a symbolic link stands for its target;
// without, the link itself is described. 0, or -1 with errno (ENOENT also for an empty path, or
// with Follow for a dangling link).
int ReadFileStatus(const QByteArray &Path, bool Follow, FileStatus &Status);
// The same for Name relative to the open folder Folder (a descriptor, O_PATH will do).
int ReadFileStatusAt(int Folder, const QByteArray &Name, bool Follow, FileStatus &Status);
// The status of what the open descriptor Fd refers to (O_PATH will do): a descriptor of a link
// opened with O_NOFOLLOW describes the link. 0, or -1 with errno (EBADF when Fd is not open).
int ReadOpenFileStatus(int Fd, FileStatus &Status);

// One entry of a folder: its name as the kernel gives it and its status as it stands (a link
// is described itself, never what it leads to).
struct FolderEntry {
  QByteArray Name;
  FileStatus Status;
  bool HasStatus = false;  // false when the entry went between the listing and the look at it
  // Without HasStatus: the errno of the failed look (ENOENT: the entry went; EACCES: the folder
  // may be listed but not entered); 0 where no look was asked for.
  int StatusError = 0;
  // The entry's type as the listing gives it (DT_DIR, DT_REG, DT_LNK, ...): DT_UNKNOWN where
  // the file system does not tell, and then only its status says what it is.
  unsigned char Type = DT_UNKNOWN;
};
// The entries of the folder open at the descriptor Folder (which stays open and is not moved)
// but "." and "..", in the byte order of their names: a folder held open is listed where it
// is, whatever becomes of the names above it. Without WithStatus only the names are read
// (HasStatus stays false): one look at the folder, not one at each entry, for a caller that
// looks at few of them. 0, or -1 with errno (Entries then empty) when it cannot be read.
// platform::ListNamedFolder (platform/diskfiles.h) lists a folder by its name.
int ListOpenFolder(int Folder, std::vector<FolderEntry> &Entries, bool WithStatus = true);

// The name the kernel gives to what the open descriptor Fd refers to: the path of a file or
// folder (with " (deleted)" after it when it has been removed), "pipe:[N]", "socket:[N]" and
// the like for others. Empty with errno when Fd is not open or the process file system is
// missing.
QByteArray DescriptorTargetName(int Fd);

}  // namespace platform
