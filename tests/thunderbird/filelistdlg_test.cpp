// The file list form offscreen over a small folder tree: walking down and back up, never out of
// the starting folder (links included), nothing changed, and its look light and dark.
#include "thunderbird/filelistdlg.h"

#include "formlook.h"
#include "modaldriver.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvane;

namespace {

class FileListTest : public testing::Test {
 protected:
  QTemporaryDir FDir;
  QString FRoot, FOutside;

  void SetUp() override
  {
    FRoot = FDir.filePath(QStringLiteral("profile"));
    FOutside = FDir.filePath(QStringLiteral("outside"));
    WriteFileBytes(FRoot + QStringLiteral("/Mail/Local Folders/Inbox"), "mail");
    WriteFileBytes(FRoot + QStringLiteral("/prefs.js"), "// prefs");
    WriteFileBytes(FRoot + QStringLiteral("/b.txt"), "b");
    WriteFileBytes(FOutside + QStringLiteral("/secret.txt"), "secret");
    QDir().mkpath(FRoot + QStringLiteral("/calendar-data"));
    QFile::link(FOutside, FRoot + QStringLiteral("/away"));
    QFile::link(FRoot + QStringLiteral("/Mail"), FRoot + QStringLiteral("/mail-link"));
    QFile::link(FOutside, FRoot + QStringLiteral("/Mail/up"));
  }
};

}  // namespace

TEST_F(FileListTest, MissingFolderShowsOnlyTheError)
{
  TShowFilesDialog dialog;
  TMessageLog messages;
  const QString missing = FDir.filePath(QStringLiteral("gone"));
  EXPECT_FALSE(dialog.Load(QString(), missing));
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Directory not found:\r\n") + missing +
                                          QStringLiteral("!")});
  dialog.Show(QString(), missing);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FileListTest, WalksDownAndBackUpToTheStart)
{
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Load(QStringLiteral("Mail profile: work"), FRoot + u'/'));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mail profile: work"));
  EXPECT_EQ(dialog.CurrentFolder(), FRoot);
  EXPECT_EQ(dialog.Names(), (QStringList{QStringLiteral("away"), QStringLiteral("calendar-data"),
                                         QStringLiteral("Mail"), QStringLiteral("mail-link"),
                                         QStringLiteral("b.txt"), QStringLiteral("prefs.js")}));
  EXPECT_FALSE(dialog.btnDirUp->isEnabled());
  ASSERT_TRUE(dialog.EnterFolder(QStringLiteral("Mail")));
  ASSERT_TRUE(dialog.EnterFolder(QStringLiteral("Local Folders")));
  EXPECT_EQ(dialog.pnTop->text(), FRoot + QStringLiteral("/Mail/Local Folders"));
  EXPECT_EQ(dialog.Names(), QStringList{QStringLiteral("Inbox")});
  EXPECT_TRUE(dialog.btnDirUp->isEnabled());
  EXPECT_FALSE(dialog.EnterFolder(QStringLiteral("Inbox")));  // a file opens nothing
  dialog.DirUpClick();
  EXPECT_TRUE(dialog.btnDirUp->isEnabled());
  dialog.DirUpClick();
  EXPECT_EQ(dialog.CurrentFolder(), FRoot);
  EXPECT_FALSE(dialog.btnDirUp->isEnabled());
  dialog.DirUpClick();
  EXPECT_EQ(dialog.CurrentFolder(), FRoot);
}

// Links that lead out of the starting folder are not entered, wherever they lie; a link to a
// folder inside it is.
TEST_F(FileListTest, NeverLeavesTheStartingFolder)
{
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Load(QString(), FRoot));
  for (const char *name : {"away", "..", ".", "Mail/../..", ""})
    EXPECT_FALSE(dialog.EnterFolder(QLatin1String(name))) << name;
  EXPECT_EQ(dialog.CurrentFolder(), FRoot);
  ASSERT_TRUE(dialog.EnterFolder(QStringLiteral("mail-link")));
  EXPECT_FALSE(dialog.EnterFolder(QStringLiteral("up")));
  EXPECT_FALSE(dialog.Names().contains(QStringLiteral("secret.txt")));
  // A folder swapped for a link to the outside after it was entered is left for the start.
  ASSERT_TRUE(dialog.EnterFolder(QStringLiteral("Local Folders")));
  ASSERT_TRUE(QDir(FRoot + QStringLiteral("/Mail/Local Folders")).removeRecursively());
  ASSERT_TRUE(QFile::link(FOutside, FRoot + QStringLiteral("/Mail/Local Folders")));
  dialog.DirUpClick();
  EXPECT_FALSE(dialog.EnterFolder(QStringLiteral("Local Folders")));
  EXPECT_EQ(dialog.CurrentFolder(), FRoot + QStringLiteral("/mail-link"));
  EXPECT_FALSE(dialog.Names().contains(QStringLiteral("secret.txt")));
}

// A profile folder whose name and entries are bytes that are not UTF-8 or hold a line break:
// each entry is listed by its own bytes (shown readably, on one line) and its folders are
// entered, also beside look-alikes of their names.
TEST_F(FileListTest, ListsAndEntersNamesByTheirBytes)
{
  using platform::NameFromNative;
  const QByteArray root = QFile::encodeName(FDir.path()) +
                          "/pro\xe9"
                          "fil \xff\nx";
  ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
  for (const QByteArray &folder : {"/M\xe4il\n\xff", "/M\xe4il\n\xef\xbf\xbd"})
    ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0);
  for (const QByteArray &file : {"/caf\xe9.msf", "/M\xe4il\n\xff/\xffInbox"}) {
    const int fd = ::open((root + file).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "mail", 4), 4);
    ::close(fd);
  }
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Load(QString(), NameFromNative(root)));
  EXPECT_EQ(dialog.Names(),
            (QStringList{NameFromNative("M\xe4il\n\xff"), NameFromNative("M\xe4il\n\xef\xbf\xbd"),
                         NameFromNative("caf\xe9.msf")}));
  EXPECT_EQ(dialog.lvFiles->topLevelItem(0)->text(0), QStringLiteral("M\\xe4il\\x0a\\xff"));
  EXPECT_EQ(dialog.lvFiles->topLevelItem(2)->text(1).isEmpty(), false);  // its size
  ASSERT_TRUE(dialog.EnterFolder(NameFromNative("M\xe4il\n\xff")));
  EXPECT_EQ(dialog.Names(), QStringList{NameFromNative("\xffInbox")});
  EXPECT_FALSE(dialog.pnTop->text().contains(u'\n'));
}

TEST_F(FileListTest, ListIsReadOnly)
{
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Load(QString(), FRoot));
  const QStringList before = TreeEntries(FRoot);
  EXPECT_EQ(dialog.lvFiles->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(dialog.lvFiles->dragDropMode(), QAbstractItemView::NoDragDrop);
  QTreeWidgetItem *item = dialog.lvFiles->topLevelItem(4);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
  dialog.lvFiles->editItem(item, 0);
  emit dialog.lvFiles->itemActivated(item, 0);  // a file: nothing happens
  EXPECT_EQ(dialog.CurrentFolder(), FRoot);
  EXPECT_EQ(TreeEntries(FRoot), before);
}

TEST_F(FileListTest, Look)
{
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Load(QStringLiteral("Mail profile: work"), FRoot));
  dialog.show();
  dialogtest::InBothStyles([&](const QString &Suffix) {
    dialogtest::CheckFormLook(dialog, QStringLiteral("file-list") + Suffix);
  });
}
