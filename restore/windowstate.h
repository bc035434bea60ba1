// The logic of the restore program's main window that is not drawing: which page and mode are
// shown, what the mode buttons, the unpack check boxes and the pause button do to the state,
// which controls are visible, the caption, and the progress of the running restore. The window
// owns one object and shows what it says; the tests drive it without widgets.
#pragma once

#include "restore/settings.h"

#include <QString>
#include <cstdint>

class TRestoreWindowState {
 public:
  // What the directory page shows for the state.
  struct TDirControls {
    int SourcePage = rmFiles;           // tsFiles, tsDir or tsSched
    bool FileButtonsVisible = false;    // "Open selected file", "Select all", "Deselect all"
    bool UnpackVisible = false;         // the panel "Uncompress:"
    bool CreationTimeVisible = false;   // "Restore creation time"
    bool SubdirsVisible = false;        // "Include subdirectories" and the security-copy group
  };

  bool ZipPage = false;
  int Mode = rmFiles;
  QString FolderText;  // text of the folder combo
  bool GzUnpack = false;
  bool ZipUnpack = false;
  bool Restoring = false;
  bool RestPaused = false;
  bool TempFolderReady = false;

  // Switches the mode. The schedule mode refuses a zip path: the result is then the error text
  // and the mode becomes "whole directory". Empty text otherwise.
  QString SetMode(int AMode);
  TDirControls DirControls() const;
  // Whether the shell tree shows zip files as folders (the list then does not show them).
  bool ZipInTree() const;

  // "gz/gze" follows the folder: checked exactly when it holds a ".gz" or ".gze" file.
  void FolderSelected(const QString &Path, bool HasGzFiles);

  // The caption by page, with the bitness text and the version cut to three parts.
  QString Caption() const;

  void SetRestoring(bool Value);
  bool OpenEnabled() const { return TempFolderReady && !Restoring; }
  bool PauseEnabled() const { return Restoring; }
  // Toggles the pause of a running restore; the new state (false while not restoring).
  bool TogglePause();

  // The progress callback: a negative Count announces a phase total; a positive one gives the
  // bar's percentage of that total (0 while the total is 0 or less).
  int Progress(int64_t Count);

  // The name under which a file is restored (RestoredFileName with the unpack boxes).
  QString RestoreName(const QString &FileName) const;

 private:
  int64_t FSize = 0;
  int FPercent = 0;
};
