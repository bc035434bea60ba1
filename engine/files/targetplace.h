// The one routine that turns a destination folder and a name taken from a backup (an archive
// member, a gzip file's stored name, a file restored by name) into the place where the target is
// made. Every reader and worker that creates targets from names goes through it.
//
// Rules, as archivers keep them:
// - The destination folder is the user's choice and is opened as given (links followed).
// - Below it, the folders on the name's path are opened one at a time relative to their parent,
//   never following a symbolic link: a link among them refuses the target with an error that
//   names it, whoever made the link and wherever it leads. A folder missing on the path is made
//   when the caller asks for it (zip extraction), else the target fails with "path not found".
// - The target's own name is not resolved here: the writer (TWriteFileStream) replaces a link
//   found there by the new file instead of writing through it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform {
struct FileStatus;
}

// The folder that holds a target, open, and the target's own name in it.
class TTargetPlace {
 public:
  TTargetPlace() = default;
  ~TTargetPlace();
  TTargetPlace(TTargetPlace &&Other) noexcept;
  TTargetPlace &operator=(TTargetPlace &&Other) noexcept;
  TTargetPlace(const TTargetPlace &) = delete;
  TTargetPlace &operator=(const TTargetPlace &) = delete;

  // The folder's descriptor (O_PATH), owned by the place; -1 before a successful open.
  int FolderFd() const { return FFolderFd; }
  // Takes the descriptor away from the place (the caller closes it).
  int ReleaseFolderFd();
  // The target's own name in the folder (native form); empty for a folder target.
  const QByteArray &Leaf() const { return FLeaf; }
  // The destination folder and the name joined, as text (for messages and later steps).
  const QString &Path() const { return FPath; }

  // A path that names exactly the open folder (its descriptor's entry in /proc), for routines
  // that take a path, such as those that set a folder's time or attributes: nothing put on the
  // way to the folder after it was opened is followed. Empty before a successful open.
  QString FolderPath() const;
  // Reads the status of what stands at the target's name (of the folder itself for a folder
  // place) without following a symbolic link there: a link is described as itself. 0, or -1 with
  // errno (ENOENT when nothing stands there).
  int ReadEntryStatus(platform::FileStatus &Status) const;
  // Gives the regular file at the target's name its owner's write bit back (the read-only
  // attribute cleared); a link or anything else than a regular file is left alone. 0 or a
  // Windows error.
  uint32_t ClearEntryReadOnly() const;

  // For a folder place that many targets share (OpenTargetFolder): the same for the entry Name
  // (native form, one component that TargetNameFits) in the folder.
  int ReadStatusIn(const QByteArray &Name, platform::FileStatus &Status) const;
  uint32_t ClearReadOnlyIn(const QByteArray &Name) const;
  // True when Name is one component that OpenTargetPlace takes as a target's name in a folder
  // (no "/", not "." or "..", a safe name): such a name is then used in a folder place as it is.
  static bool TargetNameFits(const QString &Name);

 private:
  friend uint32_t OpenTargetPlace(const QString &, const QString &, bool, bool, TTargetPlace &,
                                  QString &);
  friend uint32_t OpenTargetFolder(const QString &, const QString &, TTargetPlace &, QString &);
  int FFolderFd = -1;
  QByteArray FLeaf;
  QString FPath;
};

// Opens the place of RelName ("/"-separated) below DestDir. IsFolder: RelName names a folder
// (a zip folder entry), which is opened (and made with CreateFolders) itself; otherwise its last
// component is the target's name and the folders before it are opened. Returns 0 or a Windows
// error with Message set to the text to show:
//   ERROR_INVALID_NAME (123)         RelName fails IsSafeRelativeName or has a "." component
//   ERROR_CANT_RESOLVE_FILENAME (1921) a folder on the path is a symbolic link (not followed)
//   ERROR_PATH_NOT_FOUND (3)         DestDir or a folder on the path is missing (and not made),
//                                    or something else than a folder stands there
//   others                           the system's error (a folder that cannot be made, ...)
uint32_t OpenTargetPlace(const QString &DestDir, const QString &RelName, bool CreateFolders,
                         bool IsFolder, TTargetPlace &Place, QString &Message);

// The folder RelDir below DestDir as a place that the targets of that folder share: opened as
// OpenTargetPlace opens a folder target (IsFolder, nothing made), or DestDir itself (links
// followed, as chosen) for an empty RelDir. 0 or a Windows error as OpenTargetPlace gives it.
uint32_t OpenTargetFolder(const QString &DestDir, const QString &RelDir, TTargetPlace &Place,
                          QString &Message);
