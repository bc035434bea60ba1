#include "restore/mainform.h"

#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/versioninfo.h"
#include "dialogs/dirdialog.h"
#include "dialogs/filterdlg.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "dialogs/textviewer.h"
#include "formlook.h"
#include "modaldriver.h"
#include "restore/previewdlg.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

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
    EXPECT_EQ(form->ShownSourcePage(), rmDirectory);
    CheckFormLook(*form, "mainwindow-directory-" + style);
    form->ChooseRestoreMode(rmFiles);
    // The list is filled in the background.
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->ListedFileCount() == 2; }))
        << std::to_string(form->ListedFileCount());
    CheckFormLook(*form, "mainwindow-files-" + style);
    form->SetZipArchiveText(fixture.Archive());
    form->PressZipMode();
    EXPECT_TRUE(form->ZipPageShown());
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
  EXPECT_EQ(form->CheckedRestoreMode(), rmFiles);
  EXPECT_EQ(form->SourceFolderText(), folder);
  EXPECT_TRUE(form->GzUnpackChecked());  // the folder holds a ".gz" file
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->SelectedListFiles().size() == 2; }))
      << std::to_string(form->SelectedListFiles().size());
  form->close();
}

// The command line of a second start, handed to the open window: relative names are taken in the
// second start's folder, and what they name is shown as a command line shows it at the start.
TEST(RestoreMainForm, AHandedOverCommandLineIsOpened)
{
  TWindowFixture fixture;
  const QString folder = fixture.Backup.path();
  const QString archive = fixture.Archive();
  const QString zipFolder = QFileInfo(archive).path();
  WriteFileIn(fixture.ZipBackup, "other.zip", ReadWholeFile(archive));
  auto form = fixture.Open({"-dir"});
  ASSERT_EQ(form->CheckedRestoreMode(), rmDirectory);

  form->OpenCommandLine({"-dark"}, folder);  // names nothing: the window stays as it is
  EXPECT_EQ(form->CheckedRestoreMode(), rmDirectory);
  EXPECT_NE(form->SourceFolderText(), folder);

  form->OpenCommandLine({"b.doc.gz"}, folder);
  EXPECT_EQ(form->CheckedRestoreMode(), rmFiles);
  EXPECT_EQ(form->SourceFolderText(), folder);
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->SelectedListFiles().size() == 1; }));
  EXPECT_EQ(form->SelectedListFiles(), QStringList{folder + "/b.doc.gz"});
  // Another file of the folder shown: it is selected in place of the first.
  form->OpenCommandLine({"./a.txt"}, folder);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->SelectedListFiles() == QStringList{folder + "/a.txt"};
  })) << form->SelectedListFiles().join(' ').toStdString();

  form->OpenCommandLine({"backup.zip"}, zipFolder);
  EXPECT_TRUE(form->ZipPageShown());
  EXPECT_EQ(form->ZipArchiveText(), archive);
  EXPECT_TRUE(form->ZipLoaded());
  // The page holds an archive: the one named next is read in its place.
  form->OpenCommandLine({"-path:" + zipFolder, "other.zip"}, folder);
  EXPECT_EQ(form->ZipArchiveText(), zipFolder + "/other.zip");
  EXPECT_EQ(form->Zip->OpenedName(), zipFolder + "/other.zip");
  // "zip" with a "path" folder names the folder's archives by a mask: the field names the one
  // archive the page opened, not the mask.
  form->OpenCommandLine({"-zip", "-path:" + zipFolder}, folder);
  EXPECT_EQ(form->Zip->OpenedName(), zipFolder + "/backup.zip");
  EXPECT_EQ(form->ZipArchiveText(), zipFolder + "/backup.zip");
  form->close();
}

// "path" naming a folder that is not there is said, not passed over.
TEST(RestoreMainForm, PathOptionMissingFolderAndZipMask)
{
  TWindowFixture fixture;
  TMessageLog log;
  const QString missing = fixture.Backup.path() + "/gone";
  auto form = fixture.Open({"-path:" + missing});
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});
  form->close();
}

// A button that shows only an icon has a name a screen reader can say.
TEST(RestoreMainForm, IconButtonsHaveAccessibleNames)
{
  TWindowFixture fixture;
  auto form = fixture.Open();
  int iconOnly = 0;
  for (const QPushButton *button : form->findChildren<QPushButton *>()) {
    if (!button->text().isEmpty())
      continue;
    ++iconOnly;
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
  }
  EXPECT_GE(iconOnly, 3);  // help, info and quit at least
  form->close();
}

// The way follows its radio button however it is checked: an accessibility tool's "Toggle"
// (no click) switches the page and what Restore does as a click does; a zip path refuses the
// schedule way the same way.
TEST(RestoreMainForm, RestoreWayFollowsItsButtonsToggledByAccessibility)
{
  TWindowFixture fixture;
  QTemporaryDir target;
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  form->SetTarget(target.path());
  const auto toggle = [&](const char *Name) {
    auto *button = form->findChild<QRadioButton *>(QLatin1String(Name));
    ASSERT_NE(button, nullptr) << Name;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(face && face->actionInterface()) << Name;
    ASSERT_TRUE(
        face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << Name;
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  };
  const struct {
    const char *Button;
    int Mode;
  } ways[] = {{"rbSched", rmSchedule},
              {"rbFiles", rmFiles},
              {"rbDirs", rmDirectory},
              {"rbSched", rmSchedule}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Button);
    toggle(way.Button);
    EXPECT_EQ(form->CheckedRestoreMode(), way.Mode);
    EXPECT_EQ(form->ShownSourcePage(), way.Mode);
  }
  // Restore in the schedule way: the backup folder holds no dated folders, so nothing is
  // restored (the whole directory way would restore both files).
  TScopedMessageHook hook(
      [&](const TMessageRequest &) -> std::optional<TModalResult> { return mrOk; });
  ASSERT_TRUE(form->RestoreEnabled());
  form->PressRestore();
  EXPECT_FALSE(QFileInfo::exists(target.path() + "/a.txt"));

  TMessageLog log;
  form->TypeSourceFolder(fixture.Backup.path() + "/old.zip/docs");
  toggle("rbDirs");
  toggle("rbSched");
  EXPECT_EQ(log.Texts(),
            QStringList{"Zip archives are not supported to restore files from schedule!"});
  EXPECT_EQ(form->CheckedRestoreMode(), rmDirectory);
  EXPECT_EQ(form->ShownSourcePage(), rmDirectory);
  form->close();
}

TEST(RestoreMainForm, ScheduleRefusesZipPaths)
{
  TWindowFixture fixture;
  TMessageLog log;
  auto form = fixture.Open({"-path:" + fixture.Backup.path()});
  form->TypeSourceFolder(fixture.Backup.path() + "/old.zip/docs");
  form->ChooseRestoreMode(rmSchedule);
  EXPECT_EQ(log.Texts(), QStringList{"Zip archives are not supported to restore files from schedule!"});
  EXPECT_EQ(form->CheckedRestoreMode(), rmDirectory);
  EXPECT_EQ(form->ShownSourcePage(), rmDirectory);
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
  form->TypeSourceFolder(sub, true);
  EXPECT_EQ(form->ListedFolder(), sub);
  // A typed folder is looked at as a chosen one: ".gze" files switch unpacking on, a folder
  // without packed files switches it off.
  EXPECT_FALSE(form->GzUnpackChecked());
  const QString packed = fixture.Backup.path() + "/packed";
  WriteFileBytes(packed + "/report.txt.gze", "x");
  form->TypeSourceFolder(packed, true);
  EXPECT_TRUE(form->GzUnpackChecked());
  form->TypeSourceFolder(sub, true);
  EXPECT_FALSE(form->GzUnpackChecked());
  // A folder that does not exist is reported and keeps its text (the views show the nearest
  // one that does); a mode switch keeps it too, and no run takes the parent for it.
  const QString missing = sub + "/missing/deeper";
  form->TypeSourceFolder(missing, true);
  EXPECT_EQ(form->SourceFolderText(), missing);
  EXPECT_EQ(form->ListedFolder(), sub);
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});
  form->ChooseRestoreMode(rmDirectory);
  EXPECT_EQ(form->SourceFolderText(), missing);
  QTemporaryDir target;
  WriteFileIn(fixture.Backup, "typed/c.txt", "c");
  form->SetTarget(target.path());
  ASSERT_TRUE(form->RestoreEnabled());
  form->PressRestore();
  ASSERT_EQ(log.Texts().size(), 2);
  EXPECT_EQ(log.Texts()[1], QStringLiteral("Directory \"") + missing + "\" not found!");
  EXPECT_TRUE(QDir(target.path()).isEmpty());

  form->ChooseRestoreMode(rmSchedule);
  ASSERT_EQ(form->CheckedRestoreMode(), rmSchedule);
  form->TypeSourceFolder(fixture.Backup.path() + "/old.zip/docs", true);
  EXPECT_EQ(form->CheckedRestoreMode(), rmDirectory);
  EXPECT_EQ(form->ShownSourcePage(), rmDirectory);
  form->close();
}

// A path typed into a field whose history would complete it in place is taken as typed when
// the user clicks Restore right away, or presses Return in the field first: the completion
// nobody took is dropped from the source and the destination, the list shows the folder typed,
// and the first click starts the run.
TEST(RestoreMainForm, TypedPathsAreKeptWhenTheHistoryWouldCompleteThem)
{
  for (const bool pressReturn : {false, true}) {
    SCOPED_TRACE(pressReturn ? "Return" : "click");
    TWindowFixture fixture;
    WriteFileIn(fixture.Backup, "docs/c.txt", "c");
    const QString docs = fixture.Backup.path() + "/docs";
    QTemporaryDir target;
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fixture.Ini, false);
      ini.WriteString("Source", "History0", docs);
      ini.WriteString("Destination", "History0", target.path() + "/elsewhere");
      ini.UpdateFile();
    }
    auto form = fixture.Open({"-dir", "-path:" + target.path()});
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->isActiveWindow(); }));
    const struct {
      const char *Field;
      QString Typed, Offered;
    } fields[] = {{"edFolder", fixture.Backup.path(), docs},
                  {"cbTarget", target.path(), target.path() + "/elsewhere"}};
    QStringList messages;
    TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
      messages << Request.Text;
      return mrOk;
    });
    for (const auto &field : fields) {
      QLineEdit *line = form->findChild<QComboBox *>(field.Field)->lineEdit();
      line->setFocus();
      line->selectAll();
      QTest::keyClicks(line, field.Typed);
      // The history offers its entry, the rest selected.
      ASSERT_EQ(line->text(), field.Offered) << field.Field;
      if (pressReturn) {
        QTest::keyClick(line, Qt::Key_Return);
        EXPECT_EQ(line->text(), field.Typed) << field.Field;
      }
    }
    EXPECT_EQ(form->ListedFolder(), fixture.Backup.path());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // The typed folder's ".gz" file ticks "unpack" as a chosen folder's does; "b.doc.gz" holds
    // no gzip data: copied as it is.
    EXPECT_TRUE(form->GzUnpackChecked());
    form->SetGzUnpack(false);
    QTest::mouseClick(form->findChild<QPushButton *>("btRestore"), Qt::LeftButton);
    EXPECT_EQ(form->SourceFolderText(), fixture.Backup.path());
    EXPECT_EQ(form->TargetText(), target.path());
    EXPECT_EQ(messages, QStringList{"3 of 3 files restored"});
    EXPECT_TRUE(QFileInfo::exists(target.path() + "/docs/c.txt"));
    EXPECT_TRUE(QFileInfo::exists(target.path() + "/a.txt"));
    form->close();
  }
}

// The log button shows the restore log in the shared viewer, with its sections and error lines
// to step through; the folder button asks for the destination with the folder dialog.
TEST(RestoreMainForm, LogButtonShowsTheLogAndTheFolderButtonAsks)
{
  TWindowFixture fixture;
  TMessageLog log;
  auto form = fixture.Open({});
  form->PressLog();
  EXPECT_EQ(log.Texts(), QStringList{"Log file not found: " + fixture.Log});
  EXPECT_EQ(TextViewer(), nullptr);
  WriteFileBytes(fixture.Log,
                 "Mendral 0.1\r\n  ==> Start: today\r\n  *** error\r\nMendral 0.2\r\n");
  form->PressLog();
  TShowTextDialog *viewer = TextViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->TextName, fixture.Log);
  EXPECT_TRUE(viewer->windowTitle().startsWith(form->windowTitle()))
      << viewer->windowTitle().toStdString();
  // The sections begin with the program's name, the errors with "  *** ".
  viewer->Memo->moveCursor(QTextCursor::End);
  viewer->PrevErrBtn->click();
  EXPECT_EQ(viewer->CaretPos().y(), 2);
  viewer->PrevSectBtn->click();
  EXPECT_EQ(viewer->CaretPos().y(), 0);
  FreeTextViewer();

  QTemporaryDir chosen;
  form->SetTarget(fixture.Backup.path());
  {
    TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Select destination directory");
      EXPECT_EQ(Dialog.SelectedFolder(), fixture.Backup.path());
      Dialog.cbxSelectedDir->setEditText(chosen.path() + "/");
      Dialog.btbOK->click();
    })});
    form->PressDest();
  }
  EXPECT_EQ(form->TargetText(), chosen.path());
  form->close();
}

// A run whose password question is cancelled leaves the histories of the source and the
// destination as they were; a run without one adds both.
TEST(RestoreMainForm, ACancelledPasswordLeavesTheHistoriesAsTheyWere)
{
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "cancelled" : "no password");
    TWindowFixture fixture;
    if (encrypted)
      WriteFileIn(fixture.Backup, "c.txt.enc", "needs a password");
    QTemporaryDir target;
    TMessageLog messages;
    {
      auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
      form->SetGzUnpack(false);  // "b.doc.gz" holds no gzip data: copied as it is
      form->SetTarget(target.path());
      int asked = 0;
      {
        std::optional<TModalDriver> driver;
        if (encrypted)
          driver.emplace(std::initializer_list<TModalDriver::TAction>{
              On<TPasswordDialog>([&](TPasswordDialog &Dialog) {
                ++asked;
                Dialog.CancelBtn->click();
              })});
        form->PressRestore();
      }
      EXPECT_EQ(asked, encrypted ? 1 : 0);
      form->close();
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fixture.Ini);
    EXPECT_EQ(ini.ReadString("Source", "History0", ""), encrypted ? "" : fixture.Backup.path());
    EXPECT_EQ(ini.ReadString("Destination", "History0", "") == target.path(), !encrypted);
  }
}

TEST(RestoreMainForm, ClosingWritesTheSettings)
{
  TWindowFixture fixture;
  // The version data of a program whose version has two parts: the settings hold it in four.
  TFileVersionInfo previous;
  const bool hadResource = GetProgramVersionResource(previous);
  const auto restoreVersion = qScopeGuard([&] {
    if (hadResource)
      SetProgramVersionResource(previous);
    else
      ClearProgramVersionResource();
  });
  SetProgramVersionResource({"Company", "Mendral", "5.10", "Mendral", "Copyright", ""});
  {
    auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
    form->SetOverwriteProtected(false);
    form->SetZipUnpack(true);
    form->SetTimeCompare(30, false);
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
  EXPECT_EQ(ini.ReadString("Unicode", "Version", ""), "5.10.0.0");
  // The next start takes them up.
  auto again = fixture.Open();
  EXPECT_EQ(again->CheckedRestoreMode(), rmDirectory);
  EXPECT_FALSE(again->OverwriteProtected());
  EXPECT_EQ(again->TimeCompareSeconds(), 30);
  again->close();
}

// The folder tree opens at the source folder of the last run in either way of restoring, unless
// the command line names another; an option that names none keeps the saved one.
TEST(RestoreMainForm, TreeOpensAtTheSavedOrGivenFolder)
{
  TWindowFixture fixture;
  QTemporaryDir given;
  const QString saved = fixture.Backup.path() + "/week/monday";
  ASSERT_TRUE(QDir().mkpath(saved));
  for (const int mode : {rmFiles, rmDirectory}) {
    {
      auto form = fixture.Open({"-path:" + saved});
      form->ChooseRestoreMode(mode);
      form->close();
    }
    const struct {
      QStringList Params;
      QString Folder;
    } cases[] = {{{}, saved},
                 {{"-dark"}, saved},
                 {{"-path:" + given.path()}, given.path()},
                 {{"-dir", "-path:" + given.path()}, given.path()}};
    for (const auto &c : cases) {
      const std::string what = std::to_string(mode) + " " + c.Params.join(' ').toStdString();
      auto form = fixture.Open(c.Params);
      EXPECT_EQ(form->TreeFolder(), c.Folder) << what;
      EXPECT_EQ(form->SourceFolderText(), c.Folder) << what;
      // Back to the saved way and folder for the next case.
      form->ChooseRestoreMode(mode);
      form->TypeSourceFolder(saved, true);
      form->close();
    }
  }
}

// A saved folder that is gone: the tree opens at its nearest parent that is there,
// expanded down to it and current; the source field keeps the folder, and a run says it is not
// found as it does for a folder typed that is not there.
TEST(RestoreMainForm, TreeOpensAtTheNearestParentOfAMissingFolder)
{
  TWindowFixture fixture;
  QTemporaryDir target;
  const QString week = fixture.Backup.path() + "/week";
  const QString saved = week + "/monday";
  ASSERT_TRUE(QDir().mkpath(saved));
  for (const int mode : {rmFiles, rmDirectory}) {
    {
      auto form = fixture.Open({"-path:" + saved});
      form->ChooseRestoreMode(mode);
      form->close();
    }
    // A given folder that is not there leaves the saved one, and is named as missing.
    const QString given = week + "/gone/deeper";
    const QString notFound = QStringLiteral("Directory \"%1\" not found!");
    const struct {
      QStringList Params;
      QString Folder;
      QStringList Opening;  // the messages as the window opens
    } cases[] = {{{}, saved, {}}, {{"-path:" + given}, saved, {notFound.arg(given)}}};
    ASSERT_TRUE(QDir(saved).removeRecursively());
    for (const auto &c : cases) {
      const std::string what = std::to_string(mode) + " " + c.Params.join(' ').toStdString();
      QStringList messages;
      TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
        messages << Request.Text;
        return mrOk;
      });
      auto form = fixture.Open(c.Params);
      EXPECT_EQ(form->TreeFolder().toStdString(), week.toStdString()) << what;
      EXPECT_EQ(form->SourceFolderText().toStdString(), c.Folder.toStdString()) << what;
      const auto *tree = form->findChild<QTreeView *>("fShellTreeView");
      ASSERT_TRUE(tree);
      const QModelIndex current = tree->currentIndex();
      ASSERT_TRUE(current.isValid()) << what;
      for (QModelIndex up = current.parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree->isExpanded(up)) << what << " " << up.data().toString().toStdString();
      EXPECT_TRUE(tree->viewport()->rect().intersects(tree->visualRect(current))) << what;
      EXPECT_EQ(messages, c.Opening) << what;
      messages.clear();
      form->SetTarget(target.path());
      form->PressRestore();
      EXPECT_EQ(messages.join('\n').toStdString(), notFound.arg(c.Folder).toStdString()) << what;
      form->close();
    }
    ASSERT_TRUE(QDir().mkpath(saved));
  }
}

// The Restore button runs the checked way through the runner and the window returns to idle;
// while a run goes the button is the Stop button.
TEST(RestoreMainForm, RestoreButtonRunsTheWholeDirectoryWay)
{
  TWindowFixture fixture;
  QTemporaryDir target;
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  form->ChooseRestoreMode(rmDirectory);
  form->SetGzUnpack(false);
  form->SetTarget(target.path());
  ASSERT_TRUE(form->RestoreEnabled());
  QStringList messages;
  QString captionDuringRun;
  TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    messages << Request.Text;
    captionDuringRun = form->RestoreCaption();
    return mrOk;
  });
  form->PressRestore();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QStringLiteral("2 of 2 files restored"));
  EXPECT_EQ(captionDuringRun, QStringLiteral("Stop"));
  EXPECT_EQ(form->RestoreCaption(), QStringLiteral("Restore"));
  EXPECT_TRUE(form->RestoreEnabled());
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
  form->TypeSourceFolder(archive + "/inner");
  ASSERT_TRUE(form->RestoreEnabled());
  messages.clear();
  TScopedMessageHook zipHook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    messages << Request.Text;
    return Request.Text.startsWith("Destination") ? mrYes : mrOk;
  });
  form->PressRestore();
  EXPECT_EQ(messages.last(), QStringLiteral("1 of 1 file restored"));
  QFile member(target.path() + "/inner/c.txt");
  ASSERT_TRUE(member.open(QIODevice::ReadOnly));
  EXPECT_EQ(member.readAll(), QByteArray("member c"));
  EXPECT_FALSE(QFileInfo::exists(target.path() + "/other.txt"));
  EXPECT_FALSE(form->Runner->Running());
}

// Quit while a restore runs stops the run: the window closes and the run ends after the file in
// hand, as Stop ends it, instead of going on behind a closed window.
TEST(RestoreMainForm, QuitDuringARunStopsIt)
{
  TWindowFixture fixture;
  QTemporaryDir target;
  for (int i = 0; i < 5; ++i)
    WriteFileIn(fixture.Backup, QStringLiteral("big%1.bin").arg(i), QByteArray(3 * 0x80000, 'b'));
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  form->ChooseRestoreMode(rmDirectory);
  form->SetGzUnpack(false);
  form->SetTarget(target.path());
  QStringList messages;
  TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    messages << Request.Text;
    return mrOk;
  });
  bool closed = false;
  QTimer::singleShot(0, form.get(), [&] { closed = form->close(); });
  form->PressRestore();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->Runner->Running());
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.last().contains(QStringLiteral("The restore was stopped by the user.")))
      << messages.join('\n').toStdString();
  EXPECT_LT(form->Runner->RestoredCount(), 7);
}

// The status line names the file being restored as every list does: a name with a line break
// or a byte that is not UTF-8 reads escaped, on one line.
TEST(RestoreMainForm, StatusLineShowsTheFileEscaped)
{
  TWindowFixture fixture;
  QTemporaryDir backup, target;
  const QByteArray name = "new\nl\xe9ne.txt";
  {
    const int fd = ::open((QFile::encodeName(backup.path()) + '/' + name).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  auto form = fixture.Open({backup.path() + u'/' + NameFromNative(name)});
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->SelectedListFiles().size() == 1; }));
  form->SetTarget(target.path());
  QString shown;
  TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    if (Request.Text.contains("restored"))
      shown = form->findChild<QLabel *>("laFile")->text();
    return Request.Text.contains("restored") ? mrOk : mrNo;
  });
  form->PressRestore();
  EXPECT_TRUE(shown.contains("new\\x0al\\xe9ne.txt")) << shown.toStdString();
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
    form->TypeSourceFolder(backup + "/missing");
    form->PressPreview();
    form->TypeSourceFolder(backup + "/gone.zip/docs");
    form->PressPreview();
    EXPECT_EQ(log.Texts(), QStringList({"Directory \"" + backup + "/missing\" not found!",
                                        "File\r\n\"" + backup + "/gone.zip\"\r\nnot found!"}));
  }

  form->TypeSourceFolder(backup);
  form->SetGzUnpack(true);
  form->SetEmptyDirs(false);
  struct {
    bool Visible = false, Running = false, Enabled = true;
    QString Title;
  } during;
  // Runs at the first message processing inside the scan.
  const auto lookDuringScan = [&] {
    QTimer::singleShot(0, form.get(), [&] {
      during.Visible = form->StatusWindow()->isVisible();
      during.Title = form->StatusWindow()->windowTitle();
      during.Running = form->ProgressRunning();
      during.Enabled = form->PreviewEnabled();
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
    form->PressPreview();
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
  EXPECT_FALSE(form->ProgressRunning());
  EXPECT_TRUE(form->PreviewEnabled());

  // An archive the reader refuses: its error, no preview, and the status window is gone.
  WriteFileBytes(backup + "/bad.zip", "no zip archive at all");
  form->TypeSourceFolder(backup + "/bad.zip/docs");
  {
    TModalDriver driver({});
    TMessageLog log;
    form->PressPreview();
    ASSERT_EQ(log.Texts().size(), 1);
    EXPECT_TRUE(log.Texts()[0].contains(backup + "/bad.zip")) << log.Texts()[0].toStdString();
  }
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  EXPECT_FALSE(form->ProgressRunning());
  form->TypeSourceFolder(backup);

  // The schedule: files in the source folder itself are not looked at.
  form->ChooseRestoreMode(rmSchedule);
  form->SetRestoreDate(QDate::currentDate());
  {
    TMessageLog log;
    form->PressPreview();
    EXPECT_EQ(log.Texts(), QStringList{"No matching files for Restore found!"});
  }
  WriteFileBytes(backup + "/BD1/docs/x.txt", "xyz");
  {
    TModalDriver driver({On<TShowFilePreview>(collect)});
    form->PressPreview();
  }
  EXPECT_EQ(shown,
            QStringList({"Files selected for restore", "1 file totaling " + FormatSizeText(3, true),
                         "selected", "./docs", "x.txt"}));
  {
    TModalDriver driver({});  // no preview after Cancel
    TMessageLog log;          // and no message
    QTimer::singleShot(0, form.get(), [&] { form->StatusWindow()->btnCancel->click(); });
    form->PressPreview();
    EXPECT_TRUE(log.Texts().isEmpty());
  }
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  form->close();
}

// The schedule way's page: "Set to today" beside the date, the examples beside the folder mask
// and the drive identifier, and both date fields take a whole date typed with its full year
// (here in a locale whose short dates have two-digit years).
TEST(RestoreMainForm, SchedulePageTodayExamplesAndTypedDates)
{
  TWindowFixture fixture;
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
  auto form = fixture.Open({"-sched", "-path:" + fixture.Backup.path()});
  ASSERT_EQ(form->ShownSourcePage(), rmSchedule);
  form->SetRestoreDate(QDate(2001, 2, 3));
  form->PressScheduleToday();
  EXPECT_EQ(form->RestoreDate(), QDate::currentDate());
  QStringList texts;
  for (const QLabel *label : form->findChildren<QLabel *>())
    if (label->isVisible())
      texts << label->text();
  for (const char *example : {"(e.g. BD* or ?\?)", "(e.g. DrvE)"})
    EXPECT_TRUE(texts.contains(example)) << example;

  const QDate typed(2031, 11, 27);
  for (const auto &[name, mode] : {std::pair("dtpRest", rmSchedule), {"dtpBakDate", rmDirectory}}) {
    form->ChooseRestoreMode(mode);
    auto *field = form->findChild<QDateEdit *>(name);
    ASSERT_TRUE(field) << name;
    field->setDate(QDate(2001, 2, 3));
    // Typed as the field shows a date.
    const QString text = QLocale().toString(typed, field->displayFormat());
    EXPECT_TRUE(text.contains("2031")) << text.toStdString();
    field->setFocus();
    field->selectAll();  // the whole date selected, as by a double click or Ctrl+A
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->date(), typed) << name << " " << text.toStdString();
  }
  form->close();
}

// The large buttons, the restore ways, the page button and the labels of the tree and the
// destination have mnemonics (the others as long as letters are free), no two controls seen
// together share one, and Tab goes through the window as it is laid out.
TEST(RestoreMainForm, MnemonicsAndTabOrder)
{
  TWindowFixture fixture;
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  for (const int mode : {rmFiles, rmDirectory, rmSchedule}) {
    form->ChooseRestoreMode(mode);
    QMap<QString, QString> letters;  // the mnemonic's key and the first text that has it
    for (QWidget *widget : form->findChildren<QWidget *>()) {
      if (!widget->isVisible() || widget->window() != form.get())
        continue;
      QString text;
      bool needed = false;
      if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        text = button->text();
        needed = QStringList{"btRestore", "btLog",  "btPause", "bbZipMode",
                             "rbFiles",   "rbDirs", "rbSched"}
                     .contains(widget->objectName());
      } else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy()) {
        text = label->text();
        needed = QStringList{"Directories:", "Restore to:"}.contains(QString(text).remove('&'));
      }
      const QString key = QKeySequence::mnemonic(text).toString();
      EXPECT_TRUE(!needed || !key.isEmpty()) << "no mnemonic: " << text.toStdString();
      if (key.isEmpty())
        continue;
      EXPECT_FALSE(letters.contains(key))
          << key.toStdString() << " twice: " << letters.value(key).toStdString() << ", "
          << text.toStdString();
      letters.insert(key, text);
    }
  }

  form->ChooseRestoreMode(rmFiles);
  QStringList chain;
  QWidget *first = form->findChild<QWidget *>("fShellTreeView");
  ASSERT_TRUE(first);
  for (QWidget *w = first; chain.size() < 500; w = w->nextInFocusChain()) {
    if (!w->objectName().isEmpty() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
      chain << w->objectName();
    if (w->nextInFocusChain() == first)
      break;
  }
  const QStringList expected{"fShellTreeView", "edFolder",    "rbFiles", "bbZipMode",
                             "fShellListView", "btNoFiles",   "btOpen",  "cbTarget",
                             "btDest",         "cbProtected", "btLog",   "btRestore",
                             "bbQuit"};
  qsizetype last = -1;
  for (const QString &name : expected) {
    const qsizetype at = chain.indexOf(name);
    EXPECT_GT(at, last) << name.toStdString() << " in " << chain.join(' ').toStdString();
    last = std::max(last, at);
  }
  form->close();
}

// The name column of the file list takes the width the other columns leave.
TEST(RestoreMainForm, NameColumnTakesTheSpareWidth)
{
  TWindowFixture fixture;
  auto form = fixture.Open({"-path:" + fixture.Backup.path()});
  form->resize(1100, 760);
  form->ChooseRestoreMode(rmFiles);
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->ListedFileCount() == 2; }))
      << std::to_string(form->ListedFileCount());
  const auto *list = form->findChild<QTreeView *>("fShellListView");
  ASSERT_TRUE(list);
  const QHeaderView *header = list->header();
  ASSERT_GT(header->count(), 1);
  int others = 0;
  for (int column = 1; column < header->count(); ++column) {
    EXPECT_LT(header->sectionSize(column), header->sectionSize(0)) << column;
    others += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
  }
  EXPECT_EQ(header->sectionSize(0) + others, list->viewport()->width());
  form->close();
}

// Both "Settings" buttons of the file filter open the filter dialog centred on the window, with
// its own title and group text, the regular-expression choice and the list button.
TEST(RestoreMainForm, FilterDialogOfBothPages)
{
  TWindowFixture fixture;
  auto form = fixture.Open({"-dir", "-path:" + fixture.Backup.path()});
  SetMainForm(form.get());
  const auto noMainForm = qScopeGuard([] { SetMainForm(nullptr); });
  for (const auto &[button, mode] :
       {std::pair("bbDFilter", rmDirectory), {"bbSFilter", rmSchedule}}) {
    SCOPED_TRACE(button);
    form->ChooseRestoreMode(mode);
    auto *settings = form->findChild<QPushButton *>(button);
    ASSERT_TRUE(settings);
    QStringList seen;
    QPoint centre;
    TModalDriver driver({On<TFilterDialog>([&](TFilterDialog &Dialog) {
      seen << Dialog.windowTitle() << Dialog.gbFilter->title();
      seen << (Dialog.RegExpCB->isVisible() ? "regular" : "")
           << (Dialog.btnEditMask->isVisible() ? "list" : "");
      centre = Dialog.frameGeometry().center();
      Dialog.CancelBtn->click();
    })});
    settings->click();
    EXPECT_EQ(driver.Count(), 1);
    EXPECT_EQ(seen, QStringList({"Filter for filenames", "Restore files", "regular", "list"}));
    EXPECT_LE((centre - form->frameGeometry().center()).manhattanLength(), 4);
  }
  form->close();
}
