// The directory page with zip archives shown as folders: the tree opens an archive's folders,
// the list shows the members of the folder chosen, and "selected files" restores exactly the
// members selected.
#include "restore/mainform.h"

#include "dialogs/msgdialog.h"
#include "modaldriver.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

struct TDirectoryPageFixture {
  TempHome Home;
  QTemporaryDir Backup, Target;
  QString Archive = Backup.path() + "/sets/week.zip";

  TDirectoryPageFixture()
  {
    QDir().mkpath(Backup.path() + "/sets/plain");
    WriteFileIn(Backup, "sets/notes.txt", "n");
    EXPECT_TRUE(
        Python("import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.writestr('docs/a.txt', 'member a')\n"
               "    z.writestr('docs/b.txt', 'member b')\n"
               "    z.writestr('docs/c.txt', 'member c')\n"
               "    z.writestr('docs/old/d.txt', 'member d')\n"
               "    z.writestr('\u03a9mega/\u00fcber.txt', 'u')\n"
               "    z.writestr('empty/', '')\n",
               {Archive}));
  }
  // The window in the "selected files" way, with "zip files" as given.
  std::unique_ptr<TMainForm> Open(bool ZipFiles)
  {
    auto form =
        std::make_unique<TMainForm>(Home.Path() + "/Mendral.ini", Home.Path() + "/Mendral.log",
                                    QStringList{"-path:" + Backup.path()});
    form->show();
    form->FormShow();
    form->ChooseRestoreMode(rmFiles);
    form->SetZipUnpack(ZipFiles);
    return form;
  }
};

QStringList Names(const QAbstractItemModel *Model, const QModelIndex &Parent)
{
  QStringList names;
  for (int row = 0; row < Model->rowCount(Parent); ++row)
    names << Model->index(row, 0, Parent).data().toString();
  return names;
}

void ChooseFolder(TMainForm &Form, const QString &Folder) { Form.TypeSourceFolder(Folder, true); }

// The folder tree and the file list, found as a user finds them on the screen, for what they
// show and for the clicks into them.
QTreeView *Tree(TMainForm &Form) { return Form.findChild<QTreeView *>("fShellTreeView"); }
QTreeView *List(TMainForm &Form) { return Form.findChild<QTreeView *>("fShellListView"); }

// The names the list shows.
QStringList Listed(TMainForm &Form) { return Names(List(Form)->model(), List(Form)->rootIndex()); }

// A click on a folder of the tree.
void ClickFolder(TMainForm &Form, const QModelIndex &Index)
{
  QTreeView *tree = Tree(Form);
  tree->scrollTo(Index);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(Index).center());
}

}  // namespace

TEST(RestoreDirectoryPage, ArchiveFolderMembersAreRestoredAsSelected)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(false);
  ChooseFolder(*form, fixture.Archive + "/docs");
  EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive + "/docs");

  // The tree holds the archive as a folder among the folders, with its own folders below it.
  const QAbstractItemModel *tree = Tree(*form)->model();
  const QModelIndex docs = Tree(*form)->currentIndex();
  ASSERT_TRUE(docs.isValid());
  EXPECT_EQ(docs.data().toString(), "docs");
  const QModelIndex archive = docs.parent();
  EXPECT_EQ(archive.data().toString(), "week.zip");
  EXPECT_EQ(Names(tree, archive), QStringList({"docs", "empty", "Ωmega"}));
  EXPECT_EQ(Names(tree, archive.parent()), QStringList({"plain", "week.zip"}));
  ASSERT_TRUE(tree->canFetchMore(docs) || tree->rowCount(docs) > 0);
  if (tree->canFetchMore(docs))
    const_cast<QAbstractItemModel *>(tree)->fetchMore(docs);
  EXPECT_EQ(Names(tree, docs), QStringList({"old"}));

  // The list: the members of the folder.
  QTreeView *list = List(*form);
  ASSERT_EQ(Listed(*form), QStringList({"a.txt", "b.txt", "c.txt"}));
  for (const int row : {0, 2})
    list->selectionModel()->select(list->model()->index(row, 0, list->rootIndex()),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

  form->SetTarget(fixture.Target.path());
  ASSERT_TRUE(form->RestoreEnabled());
  form->PressRestore();
  EXPECT_EQ(log.Texts().last(), QStringLiteral("2 of 2 files restored"));
  EXPECT_FALSE(form->Runner->Running());
  // Each under its path in the archive.
  QDir target(fixture.Target.path());
  EXPECT_EQ(target.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"docs"}));
  ASSERT_TRUE(target.cd("docs"));
  EXPECT_EQ(target.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"a.txt", "c.txt"}));
  QFile a(target.filePath("a.txt")), c(target.filePath("c.txt"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("member a"));
  EXPECT_EQ(c.readAll(), QByteArray("member c"));

  // A click on the archive lists the files at its top (none here); one on a folder with a
  // non-ASCII name lists its member.
  ClickFolder(*form, archive);
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive);
  EXPECT_EQ(form->ListedFileCount(), 0);
  ClickFolder(*form, tree->index(2, 0, archive));
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive + "/Ωmega");
  EXPECT_EQ(Listed(*form), QStringList({"über.txt"}));
  form->close();
}

// With "zip files" checked the tree holds no archives and the list shows them as files; without
// it the list leaves them out, as the tree holds them.
TEST(RestoreDirectoryPage, ZipFilesOptionListsArchivesAsFiles)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(true);
  ChooseFolder(*form, fixture.Archive + "/docs");
  // The archive's folder is shown, and taken as the folder.
  EXPECT_EQ(form->SourceFolderText(), fixture.Backup.path() + "/sets");
  const QAbstractItemModel *tree = Tree(*form)->model();
  EXPECT_EQ(Names(tree, Tree(*form)->currentIndex()), QStringList({"plain"}));
  QTRY_COMPARE_WITH_TIMEOUT(Listed(*form), QStringList({"notes.txt", "week.zip"}), 15000);

  form->SetZipUnpack(false);
  QTRY_COMPARE_WITH_TIMEOUT(Listed(*form), QStringList({"notes.txt"}), 15000);
  EXPECT_EQ(Names(tree, Tree(*form)->currentIndex()), QStringList({"plain", "week.zip"}));
  EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
  form->close();
}

// A folder that an archive does not hold is reported and keeps its text, as a missing folder
// on disk does; an archive that cannot be read says why when it is opened.
TEST(RestoreDirectoryPage, MissingArchiveFoldersAndUnreadableArchives)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(false);
  const QString missing = fixture.Archive + "/nothing";
  ChooseFolder(*form, missing);
  EXPECT_EQ(form->SourceFolderText(), missing);
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});

  const QString bad = WriteFileIn(fixture.Backup, "sets/bad.zip", "no archive at all");
  ChooseFolder(*form, bad);
  ASSERT_EQ(log.Texts().size(), 2);
  EXPECT_TRUE(log.Texts()[1].contains(bad)) << log.Texts()[1].toStdString();
  EXPECT_EQ(form->ListedFileCount(), 0);
  form->close();
}
