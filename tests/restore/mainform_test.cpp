#include "restore/mainform.h"

#include "core/gui/styles.h"
#include "core/inifile.h"
#include "dialogs/msgdialog.h"
#include "formlook.h"
#include "modaldriver.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>

using dialogtest::CheckFormLook;

namespace {

// A window over a private home with a backup folder of two files.
struct TWindowFixture {
  TempHome Home;
  QTemporaryDir Backup;
  QString Ini = Home.Path() + "/Mendral.ini";
  QString Log = Home.Path() + "/Mendral.log";

  TWindowFixture()
  {
    WriteFileIn(Backup, "a.txt", "a");
    WriteFileIn(Backup, "b.doc.gz", "b");
  }
  // A zip backup of the two files in a folder of its own, written by python's zipfile.
  QTemporaryDir ZipBackup;
  QString Archive()
  {
    const QString path = ZipBackup.path() + "/backup.zip";
    EXPECT_TRUE(
        Python("import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.writestr('docs/a.txt', 'a')\n"
               "    z.writestr('docs/old/b.doc', 'b' * 2000)\n",
               {path}));
    return path;
  }
  std::unique_ptr<TMainForm> Open(const QStringList &Params = {})
  {
    auto form = std::make_unique<TMainForm>(Ini, Log, Params);
    form->show();
    form->FormShow();
    return form;
  }
};

}  // namespace

TEST(RestoreMainForm, BothPagesInBothStyles)
{
  TWindowFixture fixture;
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(ApplyDarkMode(dark));
    const QString style = dark ? "dark" : "light";
    auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
    form->resize(1100, 760);
    EXPECT_EQ(form->pcSource->currentWidget(), form->tsDir);
    CheckFormLook(*form, "mainwindow-directory-" + style);
    form->rbFiles->click();
    // The list is filled in the background.
    QTRY_COMPARE_WITH_TIMEOUT(form->FListModel->rowCount(form->fShellListView->rootIndex()), 2,
                              15000);
    CheckFormLook(*form, "mainwindow-files-" + style);
    form->edZipArchive->setEditText(fixture.Archive());
    form->bbZipModeClick();
    EXPECT_EQ(form->pcMain->currentWidget(), form->tsZipArchive);
    EXPECT_TRUE(form->ZipLoaded());
    EXPECT_TRUE(form->windowTitle().startsWith("Restore files from zip archive"));
    CheckFormLook(*form, "mainwindow-zip-" + style);
    form->close();
  }
  ApplyDarkMode(false);
}

TEST(RestoreMainForm, FilesFromTheCommandLineAreSelected)
{
  TWindowFixture fixture;
  const QString folder = fixture.Backup.path();
  auto form = fixture.Open({folder + "/a.txt", folder + "/b.doc.gz"});
  EXPECT_TRUE(form->rbFiles->isChecked());
  EXPECT_EQ(form->edFolder->currentText(), folder);
  EXPECT_TRUE(form->GzUnPackCB->isChecked());  // the folder holds a ".gz" file
  QTRY_COMPARE_WITH_TIMEOUT(form->fShellListView->selectionModel()->selectedRows().size(), 2,
                            15000);
  form->close();
}

TEST(RestoreMainForm, ScheduleRefusesZipPaths)
{
  TWindowFixture fixture;
  TMessageLog log;
  auto form = fixture.Open({"-path:" + fixture.Backup.path()});
  form->edFolder->setEditText(fixture.Backup.path() + "/old.zip/docs");
  form->rbSched->click();
  EXPECT_EQ(log.Texts(), QStringList{"Zip archives are not supported to restore files from schedule!"});
  EXPECT_TRUE(form->rbDirs->isChecked());
  EXPECT_EQ(form->pcSource->currentWidget(), form->tsDir);
  form->close();
}

TEST(RestoreMainForm, LogButtonGoesThroughTheViewerSeam)
{
  TWindowFixture fixture;
  TMessageLog log;
  auto form = fixture.Open();
  EXPECT_FALSE(form->btLog->isEnabled());  // no viewer yet
  QList<TShowTextRequest> shown;
  form->ShowTextFile = [&](const TShowTextRequest &Request) { shown << Request; };
  form->UpdateSeams();
  ASSERT_TRUE(form->btLog->isEnabled());
  form->btLog->click();
  EXPECT_EQ(log.Texts(), QStringList{"Log file not found: " + fixture.Log});
  EXPECT_TRUE(shown.isEmpty());
  WriteFileBytes(fixture.Log, "Mendral 0.1\r\n  ==> Start: today\r\n");
  form->btLog->click();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].FileName, fixture.Log);
  EXPECT_EQ(shown[0].ErrorText, "  *** ");
  EXPECT_EQ(shown[0].SectionText, "Mendral");
  EXPECT_EQ(shown[0].Title, form->windowTitle());
  // The folder picker and the restore run: disabled until wired.
  EXPECT_FALSE(form->btDest->isEnabled());
  EXPECT_FALSE(form->btRestore->isEnabled());
  form->SelectFolder = [](const QString &, QString &Folder) {
    Folder = "/srv/target/";
    return true;
  };
  form->UpdateSeams();
  form->btDest->click();
  EXPECT_EQ(form->cbTarget->currentText(), "/srv/target");
  form->close();
}

TEST(RestoreMainForm, ClosingWritesTheSettings)
{
  TWindowFixture fixture;
  {
    auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
    form->cbProtected->setChecked(false);
    form->ZipUnpackCB->setChecked(true);
    form->DeltaTime = 30;
    form->close();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fixture.Ini);
  EXPECT_EQ(ini.ReadInteger("Config", "Mode", -1), rmDirectory);
  EXPECT_FALSE(ini.ReadBool("Config", "ReadProtected", true));
  EXPECT_EQ(ini.ReadInteger("Config", "Unpack", -1) & ubZip, ubZip);
  EXPECT_EQ(ini.ReadInteger("Config", "Timespan", -1), 30);
  EXPECT_EQ(ini.ReadString("Config", "Source", ""), fixture.Backup.path());
  EXPECT_TRUE(ini.ReadString("Config", "Split", "").endsWith(QChar(0x2030)));
  EXPECT_FALSE(ini.ReadString("Unicode", "Program", "").isEmpty());
  // The next start takes them up.
  auto again = fixture.Open();
  EXPECT_TRUE(again->rbDirs->isChecked());
  EXPECT_FALSE(again->cbProtected->isChecked());
  EXPECT_EQ(again->DeltaTime, 30);
  again->close();
}

// The Restore button runs the checked way through the runner and the window returns to idle;
// while a run goes the button is the Stop button.
TEST(RestoreMainForm, RestoreButtonRunsTheWholeDirectoryWay)
{
  TWindowFixture fixture;
  QTemporaryDir target;
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  form->RestoreRun = [&] { form->btRestoreClick(); };
  form->UpdateSeams();
  form->rbDirs->click();
  form->GzUnPackCB->setChecked(false);
  form->cbTarget->setEditText(target.path());
  ASSERT_TRUE(form->btRestore->isEnabled());
  QStringList messages;
  QString captionDuringRun;
  TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    messages << Request.Text;
    captionDuringRun = form->btRestore->text();
    return mrOk;
  });
  form->btRestore->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QStringLiteral("2 of 2 files restored"));
  EXPECT_EQ(captionDuringRun, QStringLiteral("Stop"));
  EXPECT_EQ(form->btRestore->text(), QStringLiteral("Restore"));
  EXPECT_TRUE(form->btRestore->isEnabled());
  EXPECT_TRUE(QFileInfo::exists(target.path() + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(target.path() + "/b.doc.gz"));
  EXPECT_TRUE(QFileInfo::exists(fixture.Log));

  // A folder inside a zip archive is a source of this way too: its members are restored under
  // their names in the archive.
  const QString archive = fixture.Backup.path() + "/x.zip";
  ASSERT_TRUE(
      Python("import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "z.writestr('inner/c.txt', 'member c')\n"
             "z.writestr('other.txt', 'not inside')\n"
             "z.close()\n",
             {archive}));
  form->edFolder->setEditText(archive + "/inner");
  ASSERT_TRUE(form->btRestore->isEnabled());
  messages.clear();
  TScopedMessageHook zipHook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    messages << Request.Text;
    return Request.Text.startsWith("Destination") ? mrYes : mrOk;
  });
  form->btRestore->click();
  EXPECT_EQ(messages.last(), QStringLiteral("1 of 1 files restored"));
  QFile member(target.path() + "/inner/c.txt");
  ASSERT_TRUE(member.open(QIODevice::ReadOnly));
  EXPECT_EQ(member.readAll(), QByteArray("member c"));
  EXPECT_FALSE(QFileInfo::exists(target.path() + "/other.txt"));
  EXPECT_FALSE(form->Runner->Running());
}
