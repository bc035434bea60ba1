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
    form->rbFiles->click();
    form->ZipUnpackCB->setChecked(ZipFiles);
    form->ZipUnpackCBClick();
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

void ChooseFolder(TMainForm &Form, const QString &Folder)
{
  Form.edFolder->setEditText(Folder);
  emit Form.edFolder->lineEdit()->editingFinished();
}

}  // namespace

TEST(RestoreDirectoryPage, ArchiveFolderMembersAreRestoredAsSelected)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(false);
  ChooseFolder(*form, fixture.Archive + "/docs");
  EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
  EXPECT_EQ(form->edFolder->currentText(), fixture.Archive + "/docs");

  // The tree holds the archive as a folder among the folders, with its own folders below it.
  const QAbstractItemModel *tree = form->fShellTreeView->model();
  const QModelIndex docs = form->fShellTreeView->currentIndex();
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
  const QAbstractItemModel *list = form->fShellListView->model();
  ASSERT_EQ(Names(list, form->fShellListView->rootIndex()),
            QStringList({"a.txt", "b.txt", "c.txt"}));
  QItemSelectionModel *selection = form->fShellListView->selectionModel();
  for (const int row : {0, 2})
    selection->select(list->index(row, 0, form->fShellListView->rootIndex()),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);

  form->RestoreRun = [&] { form->btRestoreClick(); };
  form->UpdateSeams();
  form->cbTarget->setEditText(fixture.Target.path());
  ASSERT_TRUE(form->btRestore->isEnabled());
  form->btRestore->click();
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
  form->fShellTreeView->setCurrentIndex(archive);
  form->fShellTreeViewClick();
  EXPECT_EQ(form->edFolder->currentText(), fixture.Archive);
  EXPECT_EQ(form->fShellListView->model()->rowCount(form->fShellListView->rootIndex()), 0);
  form->fShellTreeView->setCurrentIndex(tree->index(2, 0, archive));
  form->fShellTreeViewClick();
  EXPECT_EQ(form->edFolder->currentText(), fixture.Archive + "/Ωmega");
  EXPECT_EQ(Names(form->fShellListView->model(), form->fShellListView->rootIndex()),
            QStringList({"über.txt"}));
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
  EXPECT_EQ(form->edFolder->currentText(), fixture.Backup.path() + "/sets");
  const QAbstractItemModel *tree = form->fShellTreeView->model();
  EXPECT_EQ(Names(tree, form->fShellTreeView->currentIndex()), QStringList({"plain"}));
  QTRY_COMPARE_WITH_TIMEOUT(Names(form->fShellListView->model(), form->fShellListView->rootIndex()),
                            QStringList({"notes.txt", "week.zip"}), 15000);

  form->ZipUnpackCB->setChecked(false);
  form->ZipUnpackCBClick();
  QTRY_COMPARE_WITH_TIMEOUT(Names(form->fShellListView->model(), form->fShellListView->rootIndex()),
                            QStringList({"notes.txt"}), 15000);
  EXPECT_EQ(Names(tree, form->fShellTreeView->currentIndex()), QStringList({"plain", "week.zip"}));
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
  EXPECT_EQ(form->edFolder->currentText(), missing);
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});

  const QString bad = WriteFileIn(fixture.Backup, "sets/bad.zip", "no archive at all");
  ChooseFolder(*form, bad);
  ASSERT_EQ(log.Texts().size(), 2);
  EXPECT_TRUE(log.Texts()[1].contains(bad)) << log.Texts()[1].toStdString();
  EXPECT_EQ(form->fShellListView->model()->rowCount(form->fShellListView->rootIndex()), 0);
  form->close();
}
