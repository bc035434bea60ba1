// Mendral as a user meets it: a folder backup restored to a new folder from the window.
#include "e2e.h"

#include "core/inifile.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Where the controls are, from the window's edges on its first start (980 x 700): the source
// field at the top, the destination field and the Restore button in the bottom panel.
constexpr int kSourceX = 613, kSourceY = 48;
constexpr int kTargetX = 435, kTargetY = -146;
constexpr int kRestoreX = -75, kRestoreY = -84;

}  // namespace

TEST(EndToEnd, MendralRestoresAFolderBackupToANewFolder)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // The backup: a folder tree as a folder backup keeps it, names with blanks and non-ASCII.
  const QString backup = session.Home() + "/backup";
  const QString restored = session.Home() + "/restored files";
  WriteFileBytes(backup + "/top.txt", "top level\n");
  WriteFileBytes(backup + "/docs/letter \xC3\xBC.txt", "a letter\n");
  WriteFileBytes(backup + "/docs/deep/data.bin", QByteArray(70000, '\x5a'));

  // Folders of earlier runs in the histories, each longer than what is typed below: the fields
  // offer them while the user types.
  {
    QDir().mkpath(session.ConfigHome() + "/Quillory6");
    TUnicodeIniFile ini =
        TUnicodeIniFile::CreateForWrite(session.ConfigHome() + "/Quillory6/Mendral.ini", false);
    ini.WriteString("Source", "History0", backup + "/docs");
    ini.WriteString("Destination", "History0", restored + "/old");
    ini.UpdateFile();
  }

  ASSERT_TRUE(session.Start("mendral")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Restore files from backup");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  // The source typed into "Restore from" (the restore mode of a first start is "whole
  // directory"), the destination typed, and straight away a click on Restore: the folders typed
  // are taken, not the longer ones the histories offered.
  ASSERT_TRUE(session.FillField(window, kSourceX, kSourceY, backup));
  ASSERT_TRUE(session.FillField(window, kTargetX, kTargetY, restored));
  ASSERT_TRUE(session.Click(window, kRestoreX, kRestoreY)) << session.Error().toStdString();
  // The destination does not exist: Mendral asks to create it (Yes is the default).
  const quint32 confirm = session.WaitForWindow("^Confirm$");
  ASSERT_NE(confirm, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(confirm, {"Return"}));
  // The result box.
  const quint32 result = session.WaitForWindow("^Information$");
  ASSERT_NE(result, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(result, {"Return"}));
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();

  EXPECT_EQ(TreeEntries(restored), TreeEntries(backup));
  for (const QString &name : TreeEntries(backup)) {
    if (QFileInfo(backup + "/" + name).isFile()) {
      EXPECT_EQ(ReadWholeFile(restored + "/" + name), ReadWholeFile(backup + "/" + name))
          << name.toStdString();
    }
  }
  // The restore log names each file and the outcome; the settings were saved on closing.
  const QString log =
      QString::fromUtf8(ReadWholeFile(session.ConfigHome() + "/Quillory6/Mendral.log"));
  EXPECT_TRUE(log.contains("Restore: " + backup + "/docs/deep/data.bin to " + restored + "/"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("3 of 3 files restored (No errors)")) << log.toStdString();
  EXPECT_TRUE(QFileInfo::exists(session.ConfigHome() + "/Quillory6/Mendral.ini"));
}
