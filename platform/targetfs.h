// The Linux calls behind writing targets safely: walking down a folder tree without following
// symbolic links, unnamed files (O_TMPFILE) that get their name only when they are complete,
// renaming without replacing, and the removal of named temporary files when the process is ended by a signal.
//
// Everything here works on descriptors and native names and reports failures through errno; the
// engine turns them into its own errors.
#pragma once

#include <QByteArray>

#include <functional>

#include <sys/types.h>

namespace platform {

// Opens the folder RelPath ("a/b/c", components separated by "/"; empty: BaseFd itself) below the
// open folder BaseFd, one component at a time relative to its parent, never following a symbolic
// link. With Create a missing component is made (mode 0777 less the umask). Returns a new
// O_PATH descriptor (a base for openat, mkdirat, linkat, renameat, unlinkat and fstatat; a
// folder that may be searched but not read serves too), or -1 with errno: ELOOP when a component is a symbolic link, ENOTDIR
// when it is something else than a folder, ENOENT when it is missing (without Create), EINVAL
// for an empty, "." or ".." component. FailedAt (when given) receives the components up to the
// one that failed ("a/b" when b is a link).
int OpenFolderBeneath(int BaseFd, const QByteArray &RelPath, bool Create,
                      QByteArray *FailedAt = nullptr);

// True when unnamed files can be made and linked into place by an unprivileged process: the
// kernel has O_TMPFILE and /proc/self/fd is there. The environment variable
// QY_NAMED_TEMP_FILES=1 turns them off (named temporary files are then used everywhere, e.g.
// on a file system that misbehaves with them, and in tests of that path).
bool UnnamedFilesAvailable();
// A new unnamed file in the folder DirFd, opened with Flags (O_WRONLY or O_RDWR plus others) and
// Mode; -1 with errno. EOPNOTSUPP, EISDIR or EINVAL: this file system has none.
int OpenUnnamedFile(int DirFd, int Flags, mode_t Mode);
// Gives the unnamed file Fd the name Name in the folder DirFd (through /proc/self/fd, which
// needs no privilege). Never replaces: EEXIST when the name is taken (a dangling symbolic link
// included). 0 or -1 with errno.
int LinkUnnamedFile(int Fd, int DirFd, const char *Name);
// The path under which Fd can be opened again ("/proc/self/fd/N").
QByteArray DescriptorPath(int Fd);

// A file that never has a name others could open, in the folder Folder (a path), open for
// reading and writing with mode 0600 and gone with its last descriptor: an unnamed file where
// the file system has them, else a file made under a unique name (Prefix followed by random
// characters) and removed at once. Returns the descriptor, or -1 with errno.
int OpenNamelessFile(const QByteArray &Folder, const QByteArray &Prefix);

// Renames From in the folder FromDirFd to To in the folder ToDirFd, never replacing: EEXIST
// when To exists (a dangling symbolic link included). Where the file system cannot rename
// without replacing, a hard link takes the name and From is removed; where it has no hard
// links either, To is checked just before a plain rename. 0, or -1 with errno.
int RenameNoReplace(int FromDirFd, const char *From, int ToDirFd, const char *To);

// ---- What a file system takes -------------------------------------------------------------------

// The naming rules of a folder's file system, as the folder itself shows them.
struct FolderNameRules {
  // Names that differ only in letter case name one file.
  bool CaseBlind = false;
  // The bytes of < > : " | ? * and the controls 1..31 and 127 that a name may not hold: a file
  // named with it cannot be made, or is listed under another name.
  QByteArray RefusedBytes;
  // A name may not end in a dot, or in a blank.
  bool RefusesTrailingDot = false;
  bool RefusesTrailingBlank = false;
  // A name may not hold bytes that are not UTF-8.
  bool RefusesNonUtf8 = false;
};

// Learns the rules of the file system that holds the folder Folder (a path) by making files in a
// private folder made in it for the purpose, named with each of the characters in question, and
// listing them; everything made is removed again. 0, or -1 with errno when no folder can be made
// there (no permission, a read-only file system). Made (when given) is called with the private
// folder's path (".qy-names-" and six random characters) just before it is made (again with
// another name when that one is taken): a process killed from then on leaves it, and its caller
// may note it for removal.
int ProbeFolderNameRules(const QByteArray &Folder, FolderNameRules &Rules,
                         const std::function<void(const QByteArray &Made)> &Made = {});

// ---- Removal on termination ---------------------------------------------------------------------

// A fixed-size registry of names that SIGINT, SIGTERM and SIGHUP remove before the process ends
// with the signal's default action. The handlers are installed on the first registration, for
// each of these signals whose disposition is still the default one (a program that handles the
// signal itself keeps its handler). The handler only unlinks and removes folders (rmdir), so it
// is async-signal-safe. A child made by fork removes none of its parent's names.
//
// Registers the file Name relative to the folder DirFd (AT_FDCWD for a path), which must stay
// open while registered. Folder true: the entry is a folder removed with rmdir after all files
// (so it goes when it is empty by then). Returns the slot, or -1 when the name is too long or
// every slot is taken (the name is then simply not removed on a signal).
int RegisterRemoveOnSignal(int DirFd, const QByteArray &Name, bool Folder = false);
// Drops a registration (a slot of -1 is ignored). Call it after the name was renamed or removed.
void UnregisterRemoveOnSignal(int Slot);

}  // namespace platform
