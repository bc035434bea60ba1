/*
 * Holds the main window's non-drawing state and turns it into what the window shows. SetMode,
 * FolderSelected, SetRestoring and TogglePause change the state; DirControls, ZipInTree, Caption
 * and the enable tests read it. Progress keeps the phase total between calls.
 */
#include "restore/windowstate.h"

#include "core/quillory.h"
#include "core/startup.h"
#include "core/translation.h"
#include "restore/openfile.h"
#include "restore/zippath.h"

#include <cmath>

QString TRestoreWindowState::SetMode(int AMode)
{
  if (AMode == rmSchedule && IsZipPath(FolderText)) {
    Mode = rmDirectory;
    return _("Zip archives are not supported to restore files from schedule!");
  }
  // Any value other than the directory or schedule mode becomes rmFiles: 5 gives rmFiles.
  Mode = AMode == rmDirectory || AMode == rmSchedule ? AMode : rmFiles;
  return QString();
}

TRestoreWindowState::TDirControls TRestoreWindowState::DirControls() const
{
  TDirControls controls;
  const bool zipPath = IsZipPath(FolderText);
  controls.SourcePage = Mode;
  controls.FileButtonsVisible = Mode == rmFiles;
  // The unpack panel is hidden only for a zip path outside the schedule mode.
  controls.UnpackVisible = Mode == rmSchedule || !zipPath;
  controls.CreationTimeVisible = controls.UnpackVisible;
  controls.SubdirsVisible = !zipPath;
  return controls;
}

bool TRestoreWindowState::ZipInTree() const
{
  // The files mode shows zip files as folders only while zip unpacking is off; the directory mode
  // always does, and the schedule mode never.
  return Mode == rmFiles ? !ZipUnpack : Mode == rmDirectory;
}

void TRestoreWindowState::FolderSelected(const QString &Path, bool HasGzFiles)
{
  FolderText = Path;
  // A zip path leaves the gz box as it was.
  if (!IsZipPath(Path))
    GzUnpack = HasGzFiles;
}

QString TRestoreWindowState::Caption() const
{
  const QString title = ZipPage ? _("Restore files from zip archive") : _("Restore files from backup");
  return title + BitnessText() + QStringLiteral(" (") + GetProgramVersionText(3) + QLatin1Char(')');
}

void TRestoreWindowState::SetRestoring(bool Value)
{
  // Both starting and ending a restore clear the pause.
  RestPaused = false;
  Restoring = Value;
}

bool TRestoreWindowState::TogglePause()
{
  RestPaused = Restoring && !RestPaused;
  return RestPaused;
}

int TRestoreWindowState::Progress(int64_t Count)
{
  if (Count < 0) {
    // The total is stored as a positive number: -500 sets 500, and a later count of 250 gives 50.
    FSize = -Count;
    FPercent = 0;
  } else {
    FPercent = FSize <= 0 ? 0 : int(std::lround(double(Count) / double(FSize) * 100.0));
  }
  return FPercent;
}

QString TRestoreWindowState::RestoreName(const QString &FileName) const
{
  return RestoredFileName(FileName, GzUnpack, ZipUnpack);
}
