/*
 * Checks TRestoreWindowState without a window: each test sets fields or calls methods on a fresh
 * state and reads the results back. SetMode returns an empty text on success and a message on
 * refusal. DirControls reports the source page and panel visibility for the current mode and
 * folder. FolderSelected sets the gz box, RestoreName turns an archive name into a restore name,
 * TogglePause and SetRestoring drive the pause and open buttons, Progress gives percentages and
 * Caption gives the title for the current page.
 */
#include "restore/windowstate.h"

#include <gtest/gtest.h>

TEST(RestoreWindowState, ModesAndTheirControls)
{
  TRestoreWindowState state;
  state.FolderText = "/srv/backup";
  EXPECT_TRUE(state.SetMode(rmFiles).isEmpty());
  auto controls = state.DirControls();
  EXPECT_EQ(controls.SourcePage, rmFiles);
  EXPECT_TRUE(controls.FileButtonsVisible);
  EXPECT_TRUE(controls.UnpackVisible && controls.CreationTimeVisible && controls.SubdirsVisible);
  // Before ZipUnpack is set, files mode shows zip archives in the tree; setting ZipUnpack hides
  // them.
  EXPECT_TRUE(state.ZipInTree());
  state.ZipUnpack = true;
  EXPECT_FALSE(state.ZipInTree());

  EXPECT_TRUE(state.SetMode(rmDirectory).isEmpty());
  EXPECT_FALSE(state.DirControls().FileButtonsVisible);
  EXPECT_TRUE(state.ZipInTree());

  // Schedule mode never shows zip archives in the tree, whatever ZipUnpack holds.
  EXPECT_TRUE(state.SetMode(rmSchedule).isEmpty());
  EXPECT_EQ(state.DirControls().SourcePage, rmSchedule);
  EXPECT_FALSE(state.ZipInTree());

  // A folder inside a zip archive: no unpack panel in the file modes, no schedule mode.
  state.FolderText = "/srv/backup/docs.zip/letters";
  state.SetMode(rmFiles);
  controls = state.DirControls();
  EXPECT_FALSE(controls.UnpackVisible || controls.CreationTimeVisible || controls.SubdirsVisible);
  // For a folder inside a zip archive, schedule mode is refused with a message, and Mode goes to
  // rmDirectory rather than keeping rmFiles.
  EXPECT_FALSE(state.SetMode(rmSchedule).isEmpty());
  EXPECT_EQ(state.Mode, rmDirectory);
}

TEST(RestoreWindowState, GzBoxFollowsTheFolderOutsideArchives)
{
  TRestoreWindowState state;
  state.FolderSelected("/srv/backup", true);
  EXPECT_TRUE(state.GzUnpack);
  state.FolderSelected("/srv/plain", false);
  EXPECT_FALSE(state.GzUnpack);
  state.GzUnpack = true;
  // Inside a zip path the second argument is not applied, so GzUnpack keeps the true set just
  // before.
  state.FolderSelected("/srv/a.zip/inner", false);
  EXPECT_TRUE(state.GzUnpack);
}

TEST(RestoreWindowState, RestoreNames)
{
  TRestoreWindowState state;
  EXPECT_EQ(state.RestoreName("report.doc.gz"), "report.doc.gz");
  EXPECT_EQ(state.RestoreName("x.enc"), "x");
  EXPECT_EQ(state.RestoreName("a.zip"), "a.zip");
  state.GzUnpack = true;
  state.ZipUnpack = true;
  EXPECT_EQ(state.RestoreName("report.doc.gz"), "report.doc");
  EXPECT_EQ(state.RestoreName("report.doc.GZE"), "report.doc");
  EXPECT_EQ(state.RestoreName("a.zip"), "a");
  EXPECT_EQ(state.RestoreName("plain.txt"), "plain.txt");
}

TEST(RestoreWindowState, PauseAndProgress)
{
  TRestoreWindowState state;
  state.TempFolderReady = true;
  // With nothing restoring, the toggle reports no pause.
  EXPECT_FALSE(state.TogglePause());  // nothing runs
  EXPECT_TRUE(state.OpenEnabled());
  state.SetRestoring(true);
  EXPECT_FALSE(state.OpenEnabled());
  EXPECT_TRUE(state.PauseEnabled());
  // Each toggle flips the pause while a restore runs; SetRestoring(false) then clears it.
  EXPECT_TRUE(state.TogglePause());
  EXPECT_FALSE(state.TogglePause());
  EXPECT_TRUE(state.TogglePause());
  state.SetRestoring(false);
  EXPECT_FALSE(state.RestPaused);

  EXPECT_EQ(state.Progress(50), 0);  // no total yet
  // By these checks, a negative value sets the total (200 here) and yields 0; after that 50 of 200
  // gives 25 and 200 gives 100.
  EXPECT_EQ(state.Progress(-200), 0);
  EXPECT_EQ(state.Progress(50), 25);
  EXPECT_EQ(state.Progress(200), 100);
}

TEST(RestoreWindowState, CaptionByPage)
{
  TRestoreWindowState state;
  EXPECT_TRUE(state.Caption().startsWith("Restore files from backup"));
  state.ZipPage = true;
  EXPECT_TRUE(state.Caption().startsWith("Restore files from zip archive"));
  EXPECT_TRUE(state.Caption().endsWith(')'));
}
