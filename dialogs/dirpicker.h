// The folder picker's logic, without widgets: its history and settings, where it opens, the
// places of its root buttons, the free-space text and deleting a folder. The form is in
// dirdialog.h.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The most recent folders chosen, most recent first.
inline constexpr int DirHistoryLength = 15;

// Puts Dir at the top of History: an entry equal to it (paths compare with case, as the file
// system does) moves up and takes its spelling; a new entry drops the oldest one beyond
// DirHistoryLength. An empty Dir changes nothing.
void AddDirToHistory(QStringList &History, const QString &Dir);
// Removes Dir from History (when it is there).
void RemoveDirFromHistory(QStringList &History, const QString &Dir);

// What the picker keeps in the caller's settings file, in the caller's section.
struct TDirDialogSettings {
  QStringList History;  // "History0" .. "History14"
  int Top = 0;          // "Top": 0 centres the form on the screen
  int Left = 0;         // "Left"
  int Height = 0;       // "Height"
  int DirWidth = 0;     // "DirWidth": the folder tree's width
  int FileWidth = 0;    // "FileWidth": the file list's width
  bool FileView = false;  // "Fileview"

  bool operator==(const TDirDialogSettings &) const = default;
};

// Reads Section of IniName into Settings, whose values on entry are the defaults of missing
// keys (the form's current geometry); the history is replaced by the non-empty entries. False,
// with Settings unchanged, when the file does not exist or Section is empty.
bool LoadDirDialogSettings(const QString &IniName, const QString &Section,
                           TDirDialogSettings &Settings);
// Replaces Section of IniName by Settings (the history only as far as it goes) and writes the
// file, keeping its other sections. Nothing happens unless both names are set. Raises
// EWriteError when the file cannot be written.
void SaveDirDialogSettings(const QString &IniName, const QString &Section,
                           const TDirDialogSettings &Settings);

// The places of the root buttons.
enum TDirRoot {
  drHome,       // the user's home folder
  drDesktop,    // the desktop folder
  drDocuments,  // the documents folder
  drComputer,   // the whole file system, "/"
  drVolume,     // a mounted volume (its mount point)
};

// The folder of a root (drVolume has none of its own: empty).
QString DirRootFolder(TDirRoot Root);

// Where the picker opens for Dir: an empty Dir is replaced by DefaultDir; still empty, the
// desktop. A Dir that is no folder gives the documents folder (the home folder when there is
// none). A folder opens under the root of the home folder, the desktop or the documents when it
// lies below it, else under the whole file system.
struct TStartFolder {
  QString Dir;
  TDirRoot Root = drComputer;
};
TStartFolder ResolveStartFolder(const QString &Dir, const QString &DefaultDir);

// The mount points of the mounted volumes worth offering: the root and the file systems on
// block devices, without those below /proc, /sys, /dev, /run (but /run/media) and /boot, sorted.
QStringList MountedVolumeFolders();

// True when Text names an existing folder (the picker's OK condition).
bool IsSelectableFolder(const QString &Text);

// The free and total size of the volume of Dir: "<free> free of <total>" in 1024-based units;
// empty when the volume cannot be asked.
QString FreeSpaceText(const QString &Dir);

// The result of deleting a folder: whether it went, the counts of a permanent deletion and the
// message for the user.
struct TFolderDeletion {
  bool Ok = false;
  int Dirs = 0;
  int Files = 0;
  QString Message;
};

// Moves the folder Dir to the freedesktop trash of its file system, or deletes it for good with
// everything below it; a permanent deletion never follows a symbolic link out of the tree (a
// link is removed as a link). The root folder, a symbolic link in place of Dir and a Dir that is
// no folder are refused.
TFolderDeletion DeleteFolder(const QString &Dir, bool ToTrash);
