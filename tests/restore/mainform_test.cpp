#include "restore/mainform.h"

#include "core/gui/styles.h"
#include "core/inifile.h"
#include "core/qysettings.h"
#include "dialogs/msgdialog.h"
#include "dialogs/progress.h"
#include "formlook.h"
#include "modaldriver.h"
#include "restore/previewdlg.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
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
    QTRY_COMPARE_WITH_TIMEOUT(
        form->fShellListView->model()->rowCount(form->fShellListView->rootIndex()), 2, 15000);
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

// A folder typed into the combo is shown when the combo is left (Return here); in the schedule
// way a folder inside an archive switches to the whole-directory way.
TEST(RestoreMainForm, TypedFolderIsShownOnLeavingTheCombo)
{
  TWindowFixture fixture;
  TMessageLog log;
  auto form = fixture.Open({"-path:" + fixture.Backup.path()});
  const QString sub = fixture.Backup.path() + "/typed";
  ASSERT_TRUE(QDir().mkpath(sub));
  form->edFolder->setEditText(sub);
  emit form->edFolder->lineEdit()->editingFinished();
  EXPECT_EQ(form->FListModel->rootPath(), sub);
  // A folder that does not exist is reported and keeps its text (the views show the nearest
  // one that does); a mode switch keeps it too, and no run takes the parent for it.
  const QString missing = sub + "/missing/deeper";
  form->edFolder->setEditText(missing);
  emit form->edFolder->lineEdit()->editingFinished();
  EXPECT_EQ(form->edFolder->currentText(), missing);
  EXPECT_EQ(form->FListModel->rootPath(), sub);
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});
  form->rbDirs->click();
  EXPECT_EQ(form->edFolder->currentText(), missing);
  QTemporaryDir target;
  WriteFileIn(fixture.Backup, "typed/c.txt", "c");
  form->RestoreRun = [&] { form->btRestoreClick(); };
  form->UpdateSeams();
  form->cbTarget->setEditText(target.path());
  ASSERT_TRUE(form->btRestore->isEnabled());
  form->btRestore->click();
  ASSERT_EQ(log.Texts().size(), 2);
  EXPECT_EQ(log.Texts()[1], QStringLiteral("Directory \"") + missing + "\" not found!");
  EXPECT_TRUE(QDir(target.path()).isEmpty());

  form->rbSched->click();
  ASSERT_TRUE(form->rbSched->isChecked());
  form->edFolder->setEditText(fixture.Backup.path() + "/old.zip/docs");
  emit form->edFolder->lineEdit()->editingFinished();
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

// The preview buttons: a missing folder or archive is an error; otherwise the status window with
// Cancel and a running bar accompany the scan, the preview dialog shows its lines, and
// afterwards all is back to normal. Cancel of the schedule's search shows nothing.
TEST(RestoreMainForm, PreviewButtons)
{
  TWindowFixture fixture;
  const QString backup = fixture.Backup.path();
  auto form = fixture.Open({"-dir", "-path:" + backup});
  {
    TMessageLog log;
    form->edFolder->setEditText(backup + "/missing");
    form->bbPreviewDir->click();
    form->edFolder->setEditText(backup + "/gone.zip/docs");
    form->bbPreviewDir->click();
    EXPECT_EQ(log.Texts(), QStringList({"Directory \"" + backup + "/missing\" not found!",
                                        "File\r\n\"" + backup + "/gone.zip\"\r\nnot found!"}));
  }

  form->edFolder->setEditText(backup);
  form->GzUnPackCB->setChecked(true);
  form->cbEmptyDirs->setChecked(false);
  struct {
    bool Visible = false, Running = false, Enabled = true;
    QString Title;
  } during;
  // Runs at the first message processing inside the scan.
  const auto lookDuringScan = [&] {
    QTimer::singleShot(0, form.get(), [&] {
      during.Visible = form->StatusWindow()->isVisible();
      during.Title = form->StatusWindow()->windowTitle();
      during.Running = form->ProgressBar->maximum() == 0;
      during.Enabled = form->bbPreviewDir->isEnabled() || form->bbPreviewSched->isEnabled();
    });
  };
  QStringList shown;
  const auto collect = [&](TShowFilePreview &Dialog) {
    shown.clear();
    shown << Dialog.windowTitle() << Dialog.lblHinweis1->text()
          << (Dialog.rbNotEmpty->isChecked() ? "not empty" : "selected");
    for (int row = 0; row < Dialog.FileCount(); ++row)
      shown << Dialog.lvwFiles->model()->index(row, 0).data().toString();
    Dialog.OKBtn->click();
  };
  {
    TModalDriver driver({On<TShowFilePreview>(collect)});
    lookDuringScan();
    form->bbPreviewDir->click();
  }
  EXPECT_TRUE(during.Visible);
  EXPECT_EQ(during.Title, "Scanning directories");
  EXPECT_TRUE(during.Running);
  EXPECT_FALSE(during.Enabled);
  EXPECT_EQ(shown, QStringList({"Files selected for restore",
                                "2 files totaling " + FormatSizeText(2, true), "not empty", "./",
                                "a.txt", "b.doc"}));
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  EXPECT_EQ(form->StatusWindow()->pbStatus->Style(), npsNormal);
  EXPECT_EQ(form->ProgressBar->maximum(), 100);
  EXPECT_TRUE(form->bbPreviewDir->isEnabled());

  // An archive the reader refuses: its error, no preview, and the status window is gone.
  WriteFileBytes(backup + "/bad.zip", "no zip archive at all");
  form->edFolder->setEditText(backup + "/bad.zip/docs");
  {
    TModalDriver driver({});
    TMessageLog log;
    form->bbPreviewDir->click();
    ASSERT_EQ(log.Texts().size(), 1);
    EXPECT_TRUE(log.Texts()[0].contains(backup + "/bad.zip")) << log.Texts()[0].toStdString();
  }
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  EXPECT_EQ(form->ProgressBar->maximum(), 100);
  form->edFolder->setEditText(backup);

  // The schedule: files in the source folder itself are not looked at.
  form->rbSched->click();
  form->dtpRest->setDate(QDate::currentDate());
  {
    TMessageLog log;
    form->bbPreviewSched->click();
    EXPECT_EQ(log.Texts(), QStringList{"No matching files for Restore found!"});
  }
  WriteFileBytes(backup + "/BD1/docs/x.txt", "xyz");
  {
    TModalDriver driver({On<TShowFilePreview>(collect)});
    form->bbPreviewSched->click();
  }
  EXPECT_EQ(shown,
            QStringList({"Files selected for restore", "1 file totaling " + FormatSizeText(3, true),
                         "selected", "./docs", "x.txt"}));
  {
    TModalDriver driver({});  // no preview after Cancel
    TMessageLog log;          // and no message
    QTimer::singleShot(0, form.get(), [&] { form->StatusWindow()->btnCancel->click(); });
    form->bbPreviewSched->click();
    EXPECT_TRUE(log.Texts().isEmpty());
  }
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  form->close();
}
