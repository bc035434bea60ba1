// The folder picker: its history and settings file, where it opens, deleting folders to the
// trash and for good, and the form as the programs call it.
#include "dialogs/dirdialog.h"

#include "core/gui/styles.h"
#include "dialogs/inputdlg.h"
#include "dialogs/selectdlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "platform/folders.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

using dialogtest::CheckFormLook;

namespace {

// Creates the folder and any missing parents. A failing mkpath is recorded without stopping the
// test. The path comes back cleaned, with no trailing slash and no "." or "..", so it compares
// equal to what the picker reports.
QString MakeFolder(const QString &Path)
{
  EXPECT_TRUE(QDir().mkpath(Path)) << Path.toStdString();
  return QDir::cleanPath(Path);
}

// Sixteen folders are added to a history that holds DirHistoryLength entries. /data/16 ends up
// first, and /data/1, the oldest, drops off the end, which leaves /data/2 last. An empty path is
// ignored.
TEST(DirPickerHistory, KeepsFifteenMostRecentFirst)
{
  QStringList history;
  AddDirToHistory(history, QString());
  EXPECT_TRUE(history.isEmpty());
  for (int i = 1; i <= 16; ++i)
    AddDirToHistory(history, QStringLiteral("/data/%1").arg(i));
  ASSERT_EQ(history.size(), DirHistoryLength);
  EXPECT_EQ(history.first(), "/data/16");
  EXPECT_EQ(history.last(), "/data/2");  // the 16th dropped the oldest
  // Adding a folder that is already in the history moves it to the front; it is not listed twice.
  AddDirToHistory(history, "/data/5");
  EXPECT_EQ(history.first(), "/data/5");
  EXPECT_EQ(history.count("/data/5"), 1);
  // Paths compare as the file system does: another spelling is another folder.
  AddDirToHistory(history, "/DATA/5");
  EXPECT_EQ(history.mid(0, 2), (QStringList{"/DATA/5", "/data/5"}));
  // RemoveDirFromHistory takes the entry out by exact spelling. "/DATA/5" stays, since it counts
  // as another folder.
  RemoveDirFromHistory(history, "/data/5");
  EXPECT_FALSE(history.contains("/data/5"));
}

// The settings are written into a file that already holds another section. The result is checked
// with Python's configparser, an independent INI reader, and then read back by
// LoadDirDialogSettings.
TEST(DirPickerSettings, AreWrittenAsAUtf16IniFileThatOthersRead)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath("Trovik.ini");
  TDirDialogSettings defaults;
  defaults.Left = 7;
  defaults.Height = 300;
  TDirDialogSettings read = defaults;
  // When the file is missing, Load returns false and leaves every field as the caller set it. That
  // lets callers fill in defaults before loading.
  EXPECT_FALSE(LoadDirDialogSettings(ini, "DirDialog", read));  // no file: nothing changes
  EXPECT_EQ(read, defaults);

  // A UTF-16 file with a byte-order mark, holding a section Other with key K. The reader below
  // expects K to survive the save unchanged.
  WriteFileBytes(ini, QByteArray("\xFF\xFE[\0O\0t\0h\0e\0r\0]\0\r\0\n\0K\0=\0v\0\r\0\n\0", 30));
  TDirDialogSettings settings;
  // The second entry contains " = ". It must be written so that a standard reader, which splits at
  // the first "=", returns the whole path.
  settings.History = {"/home/ann/Backups", "/media/usb = stick"};
  settings.Top = 120;
  settings.Left = 80;
  settings.Height = 500;
  settings.DirWidth = 250;
  settings.FileWidth = 390;
  settings.FileView = true;
  SaveDirDialogSettings(ini, "DirDialog", settings);

  QByteArray out;
  // configparser reads the file as UTF-16 with interpolation off, so "%" or "$" in a path would
  // not be expanded. Keys come back lowercased and the history is stored as history0, history1 and
  // so on. With two entries there must be no history2.
  ASSERT_TRUE(Python("import configparser, sys\n"
                     "c = configparser.ConfigParser(interpolation=None)\n"
                     "c.read(sys.argv[1], encoding='utf-16')\n"
                     "d = c['DirDialog']\n"
                     "print(c['Other']['k'], d['history0'], '|', d['history1'], "
                     "'history2' in d, d['top'], d['left'], d['height'], d['dirwidth'], "
                     "d['filewidth'], d['fileview'])\n",
                     {ini}, &out));
  // FileView, a bool, is expected as 1. The " | " separates the two history values so that the "="
  // inside the second one shows plainly.
  EXPECT_EQ(out.trimmed(), "v /home/ann/Backups | /media/usb = stick False 120 80 500 250 390 1");

  // The second load starts from the defaults again, so the equality proves that every field was
  // read from the file.
  read = defaults;
  ASSERT_TRUE(LoadDirDialogSettings(ini, "DirDialog", read));
  EXPECT_EQ(read, settings);
}

// Each case traces one rule of ResolveStartFolder. With nothing given it opens the desktop. An
// empty Dir falls back to DefaultDir. A Dir that does not exist goes to the documents, even when a
// default is given. A trailing slash is dropped, and a folder under the documents gets drDocuments
// as its root. A folder outside home gets drComputer.
TEST(DirPickerStart, OpensWhereTheFolderIsOrAtAPlaceThatExists)
{
  TempHome home;
  const QString desktop = MakeFolder(platform::DesktopFolder());
  const QString documents = MakeFolder(platform::DocumentsFolder());
  const QString below = MakeFolder(documents + "/Reports");
  const QString inHome = MakeFolder(home.Path() + "/work");
  const struct {
    const char *Name;
    QString Dir, DefaultDir;
    QString Expected;
    TDirRoot Root;
  } cases[] = {
      {"nothing given: the desktop", "", "", desktop, drDesktop},
      {"no folder: the default folder", "", inHome, inHome, drHome},
      {"a folder that does not exist: the documents", home.Path() + "/gone", inHome, documents,
       drDocuments},
      {"below the documents", below + "/", "", below, drDocuments},
      {"outside the home folder", "/usr", "", "/usr", drComputer},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TStartFolder start = ResolveStartFolder(c.Dir, c.DefaultDir);
    EXPECT_EQ(start.Dir, c.Expected);
    EXPECT_EQ(start.Root, c.Root);
  }
  // For a path that does not exist, FreeSpaceText may be empty or may give the figure of an
  // existing folder above it. Both results are accepted.
  EXPECT_TRUE(MountedVolumeFolders().contains("/"));
  EXPECT_FALSE(FreeSpaceText(home.Path()).isEmpty());
  EXPECT_TRUE(FreeSpaceText(home.Path() + "/gone/deeper").isEmpty() ||
              FreeSpaceText(home.Path() + "/gone/deeper") == FreeSpaceText(home.Path()));
}

// Builds tree/sub/a.txt, tree/b.txt (read-only) and tree/link, a link to a folder outside the
// tree. linked-folder is a second link to that same outside folder.
TEST(DirPickerDelete, ForGoodNeverFollowsALinkOutOfTheTree)
{
  QTemporaryDir dir;
  const QString outside = MakeFolder(dir.filePath("outside"));
  WriteFileBytes(outside + "/keep.txt", "keep");
  const QString tree = MakeFolder(dir.filePath("tree/sub"));
  WriteFileBytes(tree + "/a.txt", "a");
  WriteFileBytes(dir.filePath("tree/b.txt"), "b");
  // The read-only file must still be deleted, along with the rest of the tree.
  QFile::setPermissions(dir.filePath("tree/b.txt"), QFile::ReadOwner);  // read-only
  ASSERT_TRUE(QFile::link(outside, dir.filePath("tree/link")));
  ASSERT_TRUE(QFile::link(outside, dir.filePath("linked-folder")));

  // A link chosen in place of a folder is refused.
  TFolderDeletion refused = DeleteFolder(dir.filePath("linked-folder"), false);
  EXPECT_FALSE(refused.Ok);
  EXPECT_TRUE(refused.Message.startsWith("Error deleting directory:"));
  // The file system root is refused as well.
  EXPECT_FALSE(DeleteFolder("/", false).Ok);

  // The trace gives 2 directories, tree and tree/sub. It gives 3 files: a.txt, b.txt, and the
  // link, which is removed as an entry and not followed. keep.txt in the outside folder survives.
  const TFolderDeletion deletion = DeleteFolder(dir.filePath("tree"), false);
  EXPECT_TRUE(deletion.Ok) << deletion.Message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
  EXPECT_EQ(deletion.Dirs, 2);
  EXPECT_EQ(deletion.Files, 3);  // two files and the link itself
  EXPECT_EQ(deletion.Message, "2 directories with 3 files deleted!");
  EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
}

// The trash deletion is checked twice: through the picker's own message, and by listing the trash
// with gio inside a private D-Bus session.
TEST(DirPickerDelete, ToTheTrashIsListedByTheDesktopsTrash)
{
  TempHome home;
  const QString folder = MakeFolder(home.Path() + "/old backups");
  WriteFileBytes(folder + "/log.txt", "log");
  const TFolderDeletion deletion = DeleteFolder(folder, true);
  ASSERT_TRUE(deletion.Ok) << deletion.Message.toStdString();
  EXPECT_EQ(deletion.Message, folder + " moved to Recycle Bin!");
  EXPECT_FALSE(QFileInfo::exists(folder));

  REQUIRE_TOOL("gio");
  REQUIRE_TOOL("dbus-run-session");
  const ToolResult list = RunProgram("dbus-run-session", {"--", "gio", "trash", "--list"});
  // Without a gio that can list the trash, QY_MISSING_PEER is reached with gio's error text
  // instead of a failed comparison.
  if (!list.Ok() || list.Out.isEmpty())
    QY_MISSING_PEER("gio cannot list the trash here (gvfs): " << list.Err.toStdString());
  EXPECT_TRUE(QString::fromUtf8(list.Out).contains(folder)) << list.Out.toStdString();
}

// Each test gets a fresh settings file, and InitDirDialog binds the picker to it. TearDown frees
// the shared form and unbinds the file, so the next test starts with neither.
class DirDialog : public testing::Test {
 protected:
  void SetUp() override
  {
    FCurrent = QDir::currentPath();
    FIni = FDir.filePath("Trovik.ini");
    // The two bytes are a UTF-16 little-endian byte-order mark. The file starts with no content
    // but in the encoding the picker writes.
    WriteFileBytes(FIni, QByteArray("\xFF\xFE", 2));
    InitDirDialog(FIni, "DirDialog");
  }
  void TearDown() override
  {
    FreeDirDialog();
    InitDirDialog(QString(), QString());
    // Choosing or browsing folders must never change the process's current folder. This is checked
    // after every test.
    EXPECT_EQ(QDir::currentPath(), FCurrent);  // nothing changes the process's folder
  }

  QTemporaryDir FDir;
  QString FIni, FCurrent;
};

// ExecuteDirDialog shows the form modally. TModalDriver runs the action from inside that loop once
// the form appears. On OK, the chosen folder is returned with a trailing "/" and added to the
// history, both in memory and in the file.
TEST_F(DirDialog, ReturnsTheChosenFolderWithADelimiterAndKeepsItInTheHistory)
{
  const QString start = MakeFolder(FDir.filePath("start"));
  const QString other = MakeFolder(FDir.filePath("other folder"));
  QString dir = start;
  TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Form) {
    // The first call without settings: centred, no history, the start folder shown.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The form counts as centred when its centre is within 4 pixels of the screen's centre,
    // measured as Manhattan distance.
    EXPECT_LE((Form.frameGeometry().center() - screen.center()).manhattanLength(), 4);
    EXPECT_TRUE(Form.History().isEmpty());
    EXPECT_EQ(Form.SelectedFolder(), start);
    EXPECT_EQ(Form.cbxSelectedDir->currentText(), start);
    EXPECT_FALSE(Form.laVolHint->text().isEmpty());
    EXPECT_FALSE(Form.spbHome->isVisible());
    // Editing the combo box's text alone changes SelectedFolder. OK stays enabled because the
    // folder exists.
    Form.cbxSelectedDir->setEditText(other);
    EXPECT_EQ(Form.SelectedFolder(), other);
    EXPECT_TRUE(Form.btbOK->isEnabled());
    Form.btbOK->click();
  })});
  EXPECT_TRUE(ExecuteDirDialog("Choose", false, false, "", dir));
  EXPECT_EQ(dir, other + "/");
  // The form outlives the call. It is reached through ::DirDialog(), because inside the fixture
  // the bare name means the class DirDialog.
  ASSERT_NE(::DirDialog(), nullptr);
  EXPECT_EQ(::DirDialog()->History(), QStringList{other});
  TDirDialogSettings saved;
  ASSERT_TRUE(LoadDirDialogSettings(FIni, "DirDialog", saved));
  EXPECT_EQ(saved.History, QStringList{other});
}

// Each case is a text that must disable OK and make the hint explain why. The cases are a file, a
// relative path, an empty text and a folder that does not exist.
TEST_F(DirDialog, EnterNeverClosesWithAFolderThatDoesNotExist)
{
  QString dir = MakeFolder(FDir.filePath("kept"));
  const QString before = dir;
  WriteFileBytes(FDir.filePath("a file"), "x");
  TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Form) {
    // OK is disabled, and the line beside it says why.
    const struct {
      QString Typed;
      const char *Reason;
    } cases[] = {{FDir.filePath("a file"), "is a file, not a folder"},
                 {"kept/sub", "whole path"},
                 {"", "Choose a folder"},
                 {FDir.filePath("missing"), "does not exist"}};
    for (const auto &c : cases) {
      Form.cbxSelectedDir->setEditText(c.Typed);
      EXPECT_FALSE(Form.btbOK->isEnabled()) << c.Typed.toStdString();
      EXPECT_TRUE(Form.laVolHint->text().contains(c.Reason))
          << Form.laVolHint->text().toStdString();
    }
    Form.cbxSelectedDir->setEditText(before);
    EXPECT_TRUE(Form.btbOK->isEnabled());
    EXPECT_FALSE(Form.laVolHint->text().contains("does not exist"));
    Form.cbxSelectedDir->setEditText(FDir.filePath("missing"));
    EXPECT_FALSE(Form.btbOK->isEnabled());
    Form.cbxSelectedDir->lineEdit()->setFocus();
    QTest::keyClick(Form.cbxSelectedDir->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(Form.isVisible());
    // accept() called directly is refused as well. So the rule lives in the form itself, not just
    // in the OK button.
    Form.accept();  // whoever asks: OK needs an existing folder
    EXPECT_TRUE(Form.isVisible());
    // Escape cancels, so ExecuteDirDialog returns false and dir keeps its value.
    QTest::keyClick(Form.cbxSelectedDir->lineEdit(), Qt::Key_Escape);
  })});
  EXPECT_FALSE(ExecuteDirDialog("Choose", false, true, "", dir));
  EXPECT_EQ(dir, before);
}

// The driver answers the forms in the order they open. First the picker, then the two name dialogs
// opened by spbNew, then the deletion question. The fourth argument is the default folder, which
// makes spbHome visible.
TEST_F(DirDialog, CreatesAndDeletesFoldersAndGoesToTheDefaultFolder)
{
  TMessageLog messages;
  const QString base = MakeFolder(FDir.filePath("base"));
  QString dir = base;
  TModalDriver driver(
      {On<TShellDirDialog>([&](TShellDirDialog &Form) {
         EXPECT_TRUE(Form.spbHome->isVisible());
         // The first name, "new/sub", creates both levels at once and selects the deeper one.
         Form.spbNew->click();  // runs the name dialog below
         EXPECT_TRUE(QFileInfo(base + "/new/sub").isDir());
         EXPECT_EQ(Form.SelectedFolder(), base + "/new/sub");
         // The second name climbs out with "..". It is refused with a message, and nothing is
         // created outside.
         Form.spbNew->click();  // a name that would leave the folder
         EXPECT_FALSE(QFileInfo::exists(FDir.filePath("escape")));
         EXPECT_TRUE(messages.Texts().last().startsWith("Could not create directory:"));

         // After "Definitely", the selected folder base/new/sub is deleted for good. The selection
         // moves to its parent, and the message counts 1 directory with 0 files.
         Form.itmDeleteClick();  // "Definitely" below
         EXPECT_FALSE(QFileInfo::exists(base + "/new/sub"));
         EXPECT_EQ(Form.SelectedFolder(), base + "/new");
         EXPECT_EQ(messages.Texts().last(), "1 directories with 0 files deleted!");

         // The default folder is removed while the form is open, so the home button must report it
         // as not found rather than go there.
         QDir(FDir.filePath("home")).removeRecursively();
         Form.spbHomeClick();
         EXPECT_EQ(messages.Texts().last(), "Directory not found:\r\n" + FDir.filePath("home") + "!");
         Form.reject();
       }),
       On<TInputStringDialog>([](TInputStringDialog &Input) {
         Input.TextFeld->setText("new/sub");
         Input.OKBtn->click();
       }),
       On<TInputStringDialog>([](TInputStringDialog &Input) {
         Input.TextFeld->setText("../../escape");
         Input.OKBtn->click();
       }),
       On<TSelectDialog>([](TSelectDialog &Select) {
         EXPECT_EQ(Select.windowTitle(), "Delete directory");
         Select.Buttons[0]->click();  // "Definitely"
       })});
  // The default folder exists when the form opens. The action removes it only later.
  MakeFolder(FDir.filePath("home"));
  EXPECT_FALSE(ExecuteDirDialog("Choose", false, false, FDir.filePath("home"), dir));
}

// Each form is grabbed in the light and the dark style, with and without the file list, under
// names such as "dirdialog-files-dark".
TEST_F(DirDialog, FormsLookRightInTheLightAndTheDarkStyle)
{
  const QString folder = MakeFolder(FDir.filePath("look/inner"));
  // These bytes make an empty but valid zip archive. The list below must show it as an ordinary
  // file.
  WriteFileBytes(folder + "/archive.zip", "PK\x05\x06" + QByteArray(18, '\0'));
  WriteFileBytes(folder + "/notes.txt", "notes");
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(ApplyDarkMode(dark));
    const QString style = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    for (const bool files : {false, true}) {
      QString dir = folder;
      TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Form) {
        Form.cbxFiles->setChecked(files);
        // The file list is read in the background: wait until it is there.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !files || Form.ListModel->rowCount(Form.ShellListView->rootIndex()) == 2; },
            30000));
        if (files) {  // zip archives are listed among the files
          QStringList names;
          for (int row = 0; row < 2; ++row)
            names << Form.ListModel->index(row, 0, Form.ShellListView->rootIndex()).data().toString();
          names.sort();
          EXPECT_EQ(names, (QStringList{"archive.zip", "notes.txt"}));
        }
        CheckFormLook(Form, QStringLiteral("dirdialog") + (files ? "-files" : "") + style);
        Form.reject();
      })});
      // Only the look is checked here, so the result is not used.
      ExecuteDirDialog("Choose a folder", false, true, FDir.path(), dir);
    }
    // Freeing the form after each style makes the next style build a fresh one.
    FreeDirDialog();
  }
  // Switching back to light leaves the following tests in the default style.
  ApplyDarkMode(false);
}

}  // namespace

// A path typed while the folder tree has the focus goes to the folder field, not to the tree's
// search by name; a folder that does not exist yet is taken only where the caller makes it.
TEST_F(DirDialog, ATypedPathGoesToTheFolderFieldAndANewFolderIsTakenWhereTheCallerMakesIt)
{
  // ttt sits under the start folder. Without the redirect, the tree's keyboard search would jump
  // to it on the first "t".
  const QString start = MakeFolder(FDir.filePath("start"));
  MakeFolder(FDir.filePath("start/ttt"));  // what the tree's search would jump to
  const QString fresh = FDir.filePath("new/Mail");
  for (const bool newFolder : {false, true}) {
    SCOPED_TRACE(newFolder);
    QString dir = start;
    TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Form) {
      // The keys go one at a time to whatever has the focus after the previous key. This shows
      // that every character, not just the first, reaches the folder field.
      for (const QChar c : fresh)
        QTest::keyClicks(Form.focusWidget(), QString(c));
      EXPECT_EQ(Form.cbxSelectedDir->currentText(), fresh);
      // OK is enabled for a folder that does not exist only when the caller sets NewFolder.
      EXPECT_EQ(Form.btbOK->isEnabled(), newFolder);
      QTest::keyClick(Form.focusWidget(), Qt::Key_Return);
      if (Form.isVisible())
        Form.reject();
    })});
    TDirDialogOptions options;
    options.NewFolder = newFolder;
    // When NewFolder is off, Return leaves the form open and the action rejects it. The call then
    // returns false and leaves dir as it was.
    EXPECT_EQ(ExecuteDirDialog("Choose", options, "", dir), newFolder);
    EXPECT_EQ(dir, newFolder ? fresh + "/" : start);
    // In neither case does the picker create the folder.
    EXPECT_FALSE(QFileInfo::exists(fresh));  // the picker makes nothing
  }
}

// A typed path that begins like a folder of the history (or differs from one only in case) is
// taken as typed by the first Return: the history stays in the drop-down and completes nothing.
TEST_F(DirDialog, ReturnTakesTheTypedPathNotAFolderOfTheHistory)
{
  // The history folders "Mail archive" and "Photos" are placed to mislead the typed paths. "Mail"
  // is a prefix of the first, and "photos" differs from the second only in case.
  const QString archive = MakeFolder(FDir.filePath("Mail archive"));
  const QString photos = MakeFolder(FDir.filePath("Photos"));
  struct Case {
    QString Typed;
  };
  const Case cases[] = {{MakeFolder(FDir.filePath("Mail"))}, {MakeFolder(FDir.filePath("photos"))}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    // The history as earlier choices left it.
    for (const QString &earlier : {archive, photos}) {
      QString dir = earlier;
      TModalDriver driver(
          {On<TShellDirDialog>([&](TShellDirDialog &Form) { Form.btbOK->click(); })});
      ASSERT_TRUE(ExecuteDirDialog("Choose", false, false, "", dir));
    }
    QString dir = FDir.path();
    int returns = 0;
    TModalDriver driver({On<TShellDirDialog>([&](TShellDirDialog &Form) {
      Form.cbxSelectedDir->lineEdit()->setFocus();
      Form.cbxSelectedDir->lineEdit()->clear();
      QTest::keyClicks(Form.cbxSelectedDir->lineEdit(), c.Typed);
      // At most two Returns are pressed, so a broken form cannot loop forever. A count of 1 proves
      // that the first Return closed the form.
      while (Form.isVisible() && returns < 2) {
        ++returns;
        QTest::keyClick(Form.cbxSelectedDir->lineEdit(), Qt::Key_Return);
      }
      if (Form.isVisible())
        Form.reject();
    })});
    EXPECT_TRUE(ExecuteDirDialog("Choose", false, false, "", dir));
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(dir, c.Typed + "/");
    // Taking the typed path still leaves the earlier folder in the history.
    EXPECT_TRUE(::DirDialog()->History().contains(archive));
  }
}
