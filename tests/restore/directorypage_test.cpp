// The directory page with zip archives shown as folders: the tree opens an archive's folders,
// the list shows the members of the folder chosen, and "selected files" restores exactly the
// members selected.
#include "restore/mainform.h"

#include "core/safename.h"
#include "dialogs/msgdialog.h"
#include "modaldriver.h"
#include "restore/folderbrowser.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

TEST(RestoreDirectoryPage, ArchiveFolderMembersAreRestoredAsSelected)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(false);
  const QString docs = fixture.Archive + "/docs";
  form->TypeSourceFolder(docs, true);
  EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
  EXPECT_EQ(form->SourceFolderText(), docs);

  // The tree holds the archive as a folder among the folders, with its own folders below it.
  EXPECT_EQ(form->TreeFolder(), docs);
  EXPECT_EQ(form->TreeFolderNames(fixture.Backup.path() + "/sets"),
            QStringList({"plain", "week.zip"}));
  EXPECT_EQ(form->TreeFolderNames(fixture.Archive), QStringList({"docs", "empty", "Ωmega"}));
  EXPECT_EQ(form->TreeFolderNames(docs), QStringList({"old"}));

  // The list: the members of the folder; two of them selected are restored, each under its
  // path in the archive.
  ASSERT_EQ(form->ListedNames(), QStringList({"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(form->ListedFolder(), docs);
  form->SelectListFiles({"a.txt", "c.txt"});
  EXPECT_EQ(form->SelectedListFiles(), QStringList({docs + "/a.txt", docs + "/c.txt"}));
  form->SetTarget(fixture.Target.path());
  ASSERT_TRUE(form->RestoreEnabled());
  form->PressRestore();
  EXPECT_EQ(log.Texts().last(), QStringLiteral("2 of 2 files restored"));
  EXPECT_FALSE(form->Runner->Running());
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
  form->ClickTreeFolder(fixture.Archive);
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive);
  EXPECT_TRUE(form->ListedNames().isEmpty());
  form->ClickTreeFolder(fixture.Archive + "/Ωmega");
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive + "/Ωmega");
  EXPECT_EQ(form->ListedNames(), QStringList({"über.txt"}));
  form->close();
}

// With "zip files" checked the tree holds no archives and the list shows them as files; without
// it the list leaves them out, as the tree holds them.
TEST(RestoreDirectoryPage, ZipFilesOptionListsArchivesAsFiles)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  auto form = fixture.Open(true);
  const QString sets = fixture.Backup.path() + "/sets";
  form->TypeSourceFolder(fixture.Archive + "/docs", true);
  // The archive's folder is shown, and taken as the folder.
  EXPECT_EQ(form->SourceFolderText(), sets);
  EXPECT_EQ(form->TreeFolder(), sets);
  EXPECT_EQ(form->TreeFolderNames(sets), QStringList({"plain"}));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->ListedNames() == QStringList({"notes.txt", "week.zip"});
  })) << form->ListedNames().join(',').toStdString();

  form->SetZipUnpack(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->ListedNames() == QStringList({"notes.txt"}); }))
      << form->ListedNames().join(',').toStdString();
  EXPECT_EQ(form->TreeFolderNames(sets), QStringList({"plain", "week.zip"}));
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
  form->TypeSourceFolder(missing, true);
  EXPECT_EQ(form->SourceFolderText(), missing);
  EXPECT_EQ(log.Texts(), QStringList{"Directory \"" + missing + "\" not found!"});

  const QString bad = WriteFileIn(fixture.Backup, "sets/bad.zip", "no archive at all");
  form->TypeSourceFolder(bad, true);
  ASSERT_EQ(log.Texts().size(), 2);
  EXPECT_TRUE(log.Texts()[1].contains(bad)) << log.Texts()[1].toStdString();
  EXPECT_EQ(form->ListedFileCount(), 0);
  form->close();
}

// The list follows the tree's current folder as the keys move it, on disk and in archives, as
// a click does; a click loads the folder once (an unreadable archive is reported once).
TEST(RestoreDirectoryPage, TreeKeysShowTheFoldersFiles)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  const QString sets = fixture.Backup.path() + "/sets";
  const QString bad = WriteFileIn(fixture.Backup, "sets/bad.zip", "no archive at all");
  WriteFileIn(fixture.Backup, "sets/plain/p.txt", "p");
  auto form = fixture.Open(false);
  form->TypeSourceFolder(sets, true);
  ASSERT_EQ(form->TreeFolderNames(sets), QStringList({"bad.zip", "plain", "week.zip"}));
  auto *tree = form->findChild<QTreeView *>("fShellTreeView");
  QApplication::setActiveWindow(form.get());
  tree->setFocus();
  auto press = [&](Qt::Key Key) { QTest::keyClick(tree, Key); };
  press(Qt::Key_Right);  // opens "sets"
  press(Qt::Key_Right);  // its first folder
  EXPECT_EQ(form->TreeFolder(), bad);
  EXPECT_EQ(form->SourceFolderText(), bad);
  ASSERT_EQ(log.Texts().size(), 1);
  EXPECT_TRUE(log.Texts()[0].contains(bad)) << log.Texts()[0].toStdString();
  press(Qt::Key_Down);
  EXPECT_EQ(form->SourceFolderText(), sets + "/plain");
  EXPECT_EQ(form->ListedFolder(), sets + "/plain");
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->ListedNames() == QStringList({"p.txt"}); }))
      << form->ListedNames().join(',').toStdString();
  press(Qt::Key_Down);
  EXPECT_EQ(form->ListedFolder(), fixture.Archive);
  EXPECT_TRUE(form->ListedNames().isEmpty());
  press(Qt::Key_Right);
  press(Qt::Key_Right);
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive + "/docs");
  EXPECT_EQ(form->ListedNames(), QStringList({"a.txt", "b.txt", "c.txt"}));
  // A name typed in the tree jumps to its folder.
  for (const QString key : {"Ω", "m"}) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
    QApplication::sendEvent(tree, &event);
  }
  EXPECT_EQ(form->SourceFolderText(), fixture.Archive + "/Ωmega");
  EXPECT_EQ(form->ListedNames(), QStringList({"über.txt"}));
  press(Qt::Key_Left);
  EXPECT_EQ(form->ListedFolder(), fixture.Archive);
  press(Qt::Key_Up);
  EXPECT_EQ(form->ListedFolder(), sets + "/plain");
  press(Qt::Key_Home);
  EXPECT_EQ(form->ListedFolder(), "/");
  EXPECT_EQ(log.Texts().size(), 1);

  // A click on the unreadable archive loads it once: one message.
  form->ClickTreeFolder(bad);
  EXPECT_EQ(log.Texts().size(), 2);
  form->ClickTreeFolder(sets + "/plain");
  const QRect item = tree->visualRect(tree->currentIndex().siblingAtRow(0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_EQ(form->TreeFolder(), bad);
  EXPECT_EQ(log.Texts().size(), 3);
  form->close();
}

// The tree and the list follow the disk without F5: folders made, renamed and removed, files
// added to the listed folder, an archive written anew. The current folder stays while it is
// there (a removed one gives its parent), and so do the files selected in an archive's list.
TEST(RestoreDirectoryPage, TreeAndListFollowTheDisk)
{
  TDirectoryPageFixture fixture;
  TMessageLog log;
  const QString sets = fixture.Backup.path() + "/sets";
  auto form = fixture.Open(false);
  form->TypeSourceFolder(sets, true);
  ASSERT_EQ(form->TreeFolderNames(sets), QStringList({"plain", "week.zip"}));

  ASSERT_TRUE(QDir().mkpath(sets + "/made/inner"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->TreeFolderNames(sets) == QStringList({"made", "plain", "week.zip"});
  })) << form->TreeFolderNames(sets).join(',').toStdString();
  ASSERT_TRUE(QDir().rename(sets + "/plain", sets + "/renamed"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->TreeFolderNames(sets) == QStringList({"made", "renamed", "week.zip"});
  })) << form->TreeFolderNames(sets).join(',').toStdString();
  WriteFileIn(fixture.Backup, "sets/added.txt", "new");
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->ListedNames() == QStringList({"added.txt", "notes.txt"});
  })) << form->ListedNames().join(',').toStdString();
  EXPECT_EQ(form->TreeFolder(), sets);

  // The current folder removed, with its parent: the nearest folder still there is shown.
  form->ClickTreeFolder(sets + "/made/inner");
  ASSERT_EQ(form->ListedFolder(), sets + "/made/inner");
  ASSERT_TRUE(QDir(sets + "/made").removeRecursively());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->TreeFolder() == sets; }))
      << form->TreeFolder().toStdString();
  EXPECT_EQ(form->SourceFolderText(), sets);
  EXPECT_EQ(form->ListedFolder(), sets);
  EXPECT_EQ(form->TreeFolderNames(sets), QStringList({"renamed", "week.zip"}));

  // The archive written anew: its folder shows the new member and keeps the selection; a
  // folder of it that is gone gives the folder above it.
  const QString docs = fixture.Archive + "/docs";
  form->ClickTreeFolder(docs + "/old");
  ASSERT_EQ(form->ListedNames(), QStringList({"d.txt"}));
  form->ClickTreeFolder(docs);
  form->SelectListFiles({"b.txt"});
  auto rewrite = [&](const QString &Members) {
    return Python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name in sys.argv[2].split(','):\n"
        "        z.writestr(name, 'member ' + name)\n",
        {fixture.Archive, Members});
  };
  ASSERT_TRUE(rewrite("docs/a.txt,docs/b.txt,docs/c.txt,docs/e.txt,docs/old/d.txt"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return form->ListedNames() == QStringList({"a.txt", "b.txt", "c.txt", "e.txt"});
  })) << form->ListedNames().join(',').toStdString();
  EXPECT_EQ(form->TreeFolder(), docs);
  EXPECT_EQ(form->SelectedListFiles(), QStringList{docs + "/b.txt"});
  form->ClickTreeFolder(docs + "/old");
  ASSERT_TRUE(rewrite("docs/a.txt,new/f.txt"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->TreeFolder() == docs; }))
      << form->TreeFolder().toStdString();
  EXPECT_EQ(form->SourceFolderText(), docs);
  EXPECT_EQ(form->ListedNames(), QStringList{"a.txt"});
  EXPECT_EQ(form->TreeFolderNames(fixture.Archive), QStringList({"docs", "new"}));
  EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
  form->close();
}

// Folders made and removed above the part of the tree in sight leave the item a click aims at
// where it is: the current item when it is in sight, else the item at the top.
TEST(RestoreDirectoryPage, TreeKeepsItsPlaceWhileFoldersComeAndGo)
{
  for (const bool currentInSight : {false, true}) {
    SCOPED_TRACE(currentInSight ? "current in sight" : "current out of sight");
    QTemporaryDir dir;
    const QString busy = dir.path() + "/busy";
    for (int i = 10; i < 70; ++i)
      ASSERT_TRUE(QDir().mkpath(busy + QStringLiteral("/f%1").arg(i)));
    QObject owner;
    QTreeView tree, list;
    auto *browser = new TFolderBrowser(&tree, &list, &owner);
    tree.resize(300, 200);
    tree.show();
    ASSERT_EQ(browser->ShowPath(busy, false, true, "/"), busy);
    TDirectoryTreeModel *model = browser->TreeModel();
    tree.expand(model->IndexOf(busy));
    const QPersistentModelIndex top = model->IndexOf(busy + "/f40");
    const QPersistentModelIndex anchor =
        currentInSight ? QPersistentModelIndex(model->IndexOf(busy + "/f45")) : top;
    if (currentInSight)
      tree.setCurrentIndex(anchor);
    tree.scrollTo(top, QAbstractItemView::PositionAtTop);
    ASSERT_EQ(tree.indexAt(QPoint(0, 0)), QModelIndex(top));
    const QRect before = tree.visualRect(anchor);
    ASSERT_TRUE(tree.viewport()->rect().contains(before));

    // Above the top; with the current item in sight also between the top and it.
    for (const char *made : {"a01", "a02", "a03", "f40a"})
      ASSERT_TRUE(QDir().mkpath(busy + "/" + made));
    for (const char *gone : {"f11", "f12"})
      ASSERT_TRUE(QDir(busy + "/" + gone).removeRecursively());
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const QModelIndex parent = model->IndexOf(busy);
      return model->rowCount(parent) == 62 && model->index(0, 0, parent).data() == "a01" &&
             model->index(4, 0, parent).data() == "f13";
    }));
    ASSERT_TRUE(anchor.isValid());
    EXPECT_EQ(tree.visualRect(anchor), before);
    EXPECT_EQ(tree.currentIndex(), currentInSight ? QModelIndex(anchor) : model->IndexOf(busy));
  }
}

// A folder on disk holding names that are not UTF-8: the list and the tree show every file and
// folder (escaped), and a file's path gives its own bytes back.
TEST(RestoreDirectoryPage, NamesThatAreNotUtf8AreListed)
{
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  for (const QByteArray name : {"caf\xe9.txt", "ok.txt", "bad-\xff\xfe.txt"}) {
    const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkdir((folder + "d\xe9p").constData(), 0755), 0);
  TFolderListModel list;
  list.SetDiskFolder(dir.path(), false);
  QStringList shown;
  QList<QByteArray> paths;
  for (int row = 0; row < list.rowCount(); ++row) {
    shown << list.index(row, 0).data().toString();
    paths << NativeFileName(list.FilePath(list.index(row, 0)));
  }
  EXPECT_EQ(shown, QStringList({"bad-\\xff\\xfe.txt", "caf\\xe9.txt", "ok.txt"}));
  EXPECT_EQ(paths, QList<QByteArray>({folder + "bad-\xff\xfe.txt", folder + "caf\xe9.txt",
                                      folder + "ok.txt"}));

  TDirectoryTreeModel tree;
  const QModelIndex index = tree.IndexOf(dir.path());
  tree.fetchMore(index);
  ASSERT_EQ(tree.rowCount(index), 1);
  EXPECT_EQ(tree.index(0, 0, index).data().toString(), "d\\xe9p");
  EXPECT_EQ(NativeFileName(tree.FilePath(tree.index(0, 0, index))), folder + "d\xe9p");
}

// The list of a folder on disk takes a link by what it leads to: one to a file stands for the
// file (its size and time), one to a folder is left out, one that leads nowhere is listed as
// itself. Times count in whole seconds: files of one second sort by their names.
TEST(RestoreDirectoryPage, DiskListTakesALinkByWhatItLeadsTo)
{
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  const struct {
    const char *Name, *Data;
    long Nanoseconds;
  } files[] = {{"a.txt", "abc", 900000000}, {"b.txt", "12345", 100000000}};
  for (const auto &file : files) {
    WriteFileIn(dir, file.Name, file.Data);
    const timespec times[2] = {{1700000000, 0}, {1700000000, file.Nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + file.Name).constData(), times, 0), 0);
  }
  ASSERT_EQ(::mkdir((folder + "sub").constData(), 0755), 0);
  ASSERT_EQ(::symlink("b.txt", (folder + "link-to-b").constData()), 0);
  ASSERT_EQ(::symlink("sub", (folder + "link-to-sub").constData()), 0);
  ASSERT_EQ(::symlink("nowhere", (folder + "gone").constData()), 0);
  TFolderListModel list;
  list.SetDiskFolder(dir.path(), false);
  const auto column = [&](int Column) {
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row)
      texts << list.index(row, Column).data().toString();
    return texts;
  };
  EXPECT_EQ(column(0), QStringList({"a.txt", "b.txt", "gone", "link-to-b"}));
  const QLocale locale;
  EXPECT_EQ(column(1), QStringList({locale.formattedDataSize(3), locale.formattedDataSize(5),
                                    locale.formattedDataSize(7), locale.formattedDataSize(5)}));
  list.sort(3, Qt::AscendingOrder);
  EXPECT_EQ(column(0), QStringList({"a.txt", "b.txt", "link-to-b", "gone"}));
}

// The list of an archive's folder sorts by each column; a selected file stays selected.
TEST(RestoreDirectoryPage, ArchiveListSortsAndKeepsTheSelection)
{
  QTemporaryDir dir;
  const QString zip = dir.filePath("s.zip");
  ASSERT_TRUE(
      Python("import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
             "    z.writestr(zipfile.ZipInfo('B.txt', (2024, 3, 1, 0, 0, 0)), 'b')\n"
             "    z.writestr(zipfile.ZipInfo('a.txt', (2024, 1, 1, 0, 0, 0)), 'aaa')\n"
             "    z.writestr(zipfile.ZipInfo('c.doc', (2024, 2, 1, 0, 0, 0)), 'cc')\n",
             {zip}));
  QString error;
  auto folder = std::make_shared<TArchiveFolder>();
  ASSERT_TRUE(folder->Read(zip, error));
  TFolderListModel model;
  model.SetFolder(folder, TArchiveFolder::RootFolder);
  auto names = [&] {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
      list << model.index(row, 0).data().toString();
    return list;
  };
  EXPECT_EQ(names(), QStringList({"a.txt", "B.txt", "c.doc"}));
  const QPersistentModelIndex selected = model.index(1, 0);  // B.txt
  model.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(names(), QStringList({"a.txt", "c.doc", "B.txt"}));
  EXPECT_EQ(selected.row(), 2);
  model.sort(3, Qt::AscendingOrder);
  EXPECT_EQ(names(), QStringList({"a.txt", "c.doc", "B.txt"}));
  model.sort(2, Qt::AscendingOrder);
  for (int row = 1; row < model.rowCount(); ++row)
    EXPECT_LE(model.index(row - 1, 2)
                  .data()
                  .toString()
                  .compare(model.index(row, 2).data().toString(), Qt::CaseInsensitive),
              0);
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(names(), QStringList({"c.doc", "B.txt", "a.txt"}));
  EXPECT_EQ(selected.row(), 1);
  EXPECT_EQ(model.FilePath(model.index(1, 0)), zip + "/B.txt");
}
