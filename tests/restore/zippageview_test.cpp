// The zip page of Mendral's window over archives that Debian's python zipfile writes: opening
// through the dialog, Cancel in the status window, the tree's check images, the list's check-box
// area at the display's scale, sorting by the header, the counts, the hints and keys, and the
// Restore and Open buttons through the window's runner.
#include "restore/mainform.h"

#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "formlook.h"
#include "modaldriver.h"
#include "program/gui/dialogprompts.h"
#include "recordingopener.h"
#include "restore/zippageview.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using dialogtest::CheckFormLook;

namespace {

// A member of a test archive: its name, its content's size (a repeated letter), its date and
// whether it is deflated.
struct TMember {
  QString Name;
  int Size;
  QString Date;  // "YYYY-MM-DD HH:MM:SS"
  bool Deflated = true;
};

// Writes the archive Path with python's zipfile (the member list goes on its standard input).
bool MakeArchive(const QString &Path, const QList<TMember> &Members)
{
  QJsonArray list;
  for (const TMember &member : Members)
    list.append(QJsonObject{{"name", member.Name},
                            {"size", member.Size},
                            {"date", member.Date},
                            {"deflated", member.Deflated}});
  ToolRun how;
  how.Input = QJsonDocument(list).toJson(QJsonDocument::Compact);
  const ToolResult result = RunPython(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for m in json.load(sys.stdin):
        d = m['date']
        info = zipfile.ZipInfo(m['name'], (int(d[0:4]), int(d[5:7]), int(d[8:10]),
                                           int(d[11:13]), int(d[14:16]), int(d[17:19])))
        info.compress_type = zipfile.ZIP_DEFLATED if m['deflated'] else zipfile.ZIP_STORED
        z.writestr(info, b'x' * m['size'])
)",
                                      {Path}, how);
  if (!result.Started)
    ADD_FAILURE() << "python3 cannot run";
  EXPECT_TRUE(result.Ok()) << result.Err.toStdString();
  return result.Ok();
}

// The members a\1.txt, a\b\2.txt and c.txt, and a folder of three files to sort.
const QList<TMember> TreeMembers{
    {"a/1.txt", 10, "2024-03-01 10:00:00"},
    {"a/b/2.txt", 20, "2024-03-02 10:00:00"},
    {"c.txt", 30, "2024-03-03 10:00:00"},
};
const QList<TMember> SortMembers{
    {"docs/beta.txt", 300, "2024-01-01 08:00:00"},
    {"docs/Alpha.txt", 5000, "2024-02-01 08:00:00", false},
    {"docs/gamma.txt", 10, "2023-12-01 08:00:00"},
};

struct TZipFixture {
  TempHome Home;
  QTemporaryDir Archives;
  QString Ini = Home.Path() + "/Mendral.ini";
  QString Log = Home.Path() + "/Mendral.log";

  QString Archive(const QString &Name, const QList<TMember> &Members)
  {
    const QString path = Archives.path() + "/" + Name;
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(MakeArchive(path, Members)) << Name.toStdString();
    return path;
  }

  // The window on its zip page, with Archive read when one is given.
  std::unique_ptr<TMainForm> Open(const QString &Archive = QString())
  {
    auto form = std::make_unique<TMainForm>(Ini, Log, QStringList{"-path:" + Archives.path()});
    form->resize(1000, 700);
    form->show();
    form->FormShow();
    if (!Archive.isEmpty()) {
      form->SetZipArchiveText(Archive);
      form->PressZipMode();
      EXPECT_TRUE(form->ZipPageShown());
      EXPECT_TRUE(form->ZipLoaded());
    }
    return form;
  }
};

TZipTreeNode *NodeNamed(TZipTreeNode *Node, const QString &Name)
{
  if (!Node)
    return nullptr;
  if (Node->Name == Name)
    return Node;
  for (const auto &child : Node->Children)
    if (TZipTreeNode *found = NodeNamed(child.get(), Name))
      return found;
  return nullptr;
}

// The names the list shows, top to bottom.
QStringList ListedNames(const TMainForm &Form) { return Form.ZipListedNames(); }

// The folder tree and the file list of the zip page, found as a user finds them on the screen,
// for the clicks and keys into them.
TZipItemView *Tree(TMainForm &Form) { return Form.findChild<TZipItemView *>("tvFiles"); }
TZipItemView *List(TMainForm &Form) { return Form.findChild<TZipItemView *>("lvFiles"); }

// Types File into the open dialog's name field and confirms it.
void ChooseFile(QFileDialog &Dialog, const QString &File)
{
  auto *name = Dialog.findChild<QLineEdit *>("fileNameEdit");
  ASSERT_TRUE(name);
  name->setText(File);
  QTest::keyClick(name, Qt::Key_Return);
}

QPoint TreeCheckCentre(TMainForm &Form, TZipTreeNode *Node)
{
  TZipItemView *tree = Tree(Form);
  const QModelIndex index = static_cast<TZipTreeModel *>(tree->model())->IndexOf(Node);
  tree->scrollTo(index);
  return ZipTreeCheckRect(tree->visualRect(index), tree).center();
}

}  // namespace

TEST(RestoreZipPage, OpenDialogLoadsTheArchiveAndCancelKeepsThePage)
{
  TZipFixture fixture;
  const QString archive = fixture.Archive("backup.zip", TreeMembers);
  auto form = fixture.Open();
  EXPECT_FALSE(form->ZipButtonsEnabled());  // nothing to act on yet
  {
    TModalDriver driver({On<QFileDialog>([&](QFileDialog &Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Select zip archive for restore");
      EXPECT_EQ(Dialog.directory().canonicalPath(), QDir(fixture.Archives.path()).canonicalPath());
      // The detail view shows size, type and date whole once the folder is read.
      auto *view = Dialog.findChild<QTreeView *>("treeView");
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(ProcessEventsUntil([&] {
        const QModelIndex root = view->rootIndex();
        if (view->model()->rowCount(root) == 0)
          return false;
        for (int row = 0; row < view->model()->rowCount(root); ++row)
          for (int column = 1; column < view->header()->count(); ++column) {
            const QString text = view->model()->index(row, column, root).data().toString();
            if (view->header()->sectionSize(column) < view->fontMetrics().horizontalAdvance(text))
              return false;
          }
        return true;
      }));
      ChooseFile(Dialog, archive);
    })});
    form->PressZipMode();  // no archive yet: the open dialog follows
  }
  EXPECT_TRUE(form->ZipPageShown());
  EXPECT_EQ(form->ZipArchiveHistory().value(0), archive);
  ASSERT_TRUE(form->ZipLoaded());
  EXPECT_EQ(form->ZipRootText(), "backup.zip (1+2)");
  EXPECT_TRUE(form->ZipCountText().startsWith("3 files selected ("));
  EXPECT_TRUE(form->ZipButtonsEnabled());
  const QString counts = form->ZipCountText();

  // Cancel: the combo shows the folder it started in; the page keeps its archive. For the
  // per-folder mode the title asks for the root folder's archive, and the mode stays single.
  {
    TModalDriver driver({On<QFileDialog>([](QFileDialog &Dialog) {
                           EXPECT_EQ(Dialog.windowTitle(), "Select zip archive for restore");
                           Dialog.reject();
                         }),
                         On<QFileDialog>([](QFileDialog &Dialog) {
                           EXPECT_EQ(Dialog.windowTitle(),
                                     "Select zip archive in root folder for restore");
                           Dialog.reject();
                         })});
    form->PressSelectArchive();
    EXPECT_EQ(form->ZipArchiveText(), fixture.Archives.path());
    form->ChooseZipPerFolder(true);
  }
  EXPECT_FALSE(form->ZipPerFolderChecked());
  EXPECT_FALSE(form->ZipReadsPerFolder());
  EXPECT_TRUE(form->ZipLoaded());
  EXPECT_EQ(form->ZipCountText(), counts);

  // No archive matches: the error names the folder.
  TMessageLog log;
  EXPECT_FALSE(form->OpenZipArchive(fixture.Archives.path() + "/none*.zip"));
  ASSERT_EQ(log.Texts().size(), 1);
  EXPECT_TRUE(
      log.Texts()[0].startsWith("No matching zip archive found in\r\n" + fixture.Archives.path()))
      << log.Texts()[0].toStdString();
  EXPECT_EQ(form->ZipCountText(), counts);
  form->close();
}

TEST(RestoreZipPage, CancelInTheStatusWindowLeavesThePageAsItWas)
{
  TZipFixture fixture;
  const QString first = fixture.Archive("first.zip", TreeMembers);
  QList<TMember> many;
  for (int i = 0; i < 400; ++i)
    many.append({QString("big/f%1.txt").arg(i), 5, "2024-05-05 12:00:00"});
  const QString second = fixture.Archive("second.zip", many);
  auto form = fixture.Open(first);
  const QString rootText = form->ZipRootText();
  const QString counts = form->ZipCountText();

  // Cancel is pressed as soon as the status window shows while the second archive is read.
  QString title;
  QTimer press;
  press.setInterval(0);
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (form->StatusWindow() && form->StatusWindow()->isVisible() &&
        form->StatusWindow()->btnCancel->isVisible()) {
      title = form->StatusWindow()->windowTitle();
      form->StatusWindow()->btnCancel->click();
      press.stop();
    }
  });
  press.start();
  TMessageLog log;
  EXPECT_FALSE(form->OpenZipArchive(second));
  EXPECT_EQ(title, "Scanning zip archive");
  EXPECT_EQ(log.Texts(), QStringList{"Canceled by user"});
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  EXPECT_EQ(form->ZipRootText(), rootText);
  EXPECT_EQ(form->ZipCountText(), counts);
  form->close();
}

// An archive whose names need a password, and the password question cancelled: the field goes
// back to the archive the page still shows, and the history does not take the other one.
TEST(RestoreZipPage, CancelledNamesPasswordKeepsOneArchiveShown)
{
  TZipFixture fixture;
  const QString first = fixture.Archive("first.zip", TreeMembers);
  const QString names = fixture.Archive("names.zip", SortMembers);
  {
    // The first member's flag "names encrypted" (bit 0x0100 of its local header).
    QFile file(names);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    data[7] = char(data[7] | 0x01);
    file.seek(0);
    file.write(data);
  }
  auto form = fixture.Open(first);
  const QString root = form->ZipRootText();

  form->SetZipArchiveText(names);
  {
    TModalDriver driver({On<TPasswordDialog>([&](TPasswordDialog &Dialog) {
      EXPECT_TRUE(Dialog.lblPrompt->text().contains("has encrypted filenames"));
      Dialog.CancelBtn->click();
    })});
    QTest::keyClick(form->findChild<QComboBox *>("edZipArchive")->lineEdit(), Qt::Key_Return);
  }
  EXPECT_EQ(form->ZipArchiveText(), first);
  EXPECT_EQ(form->ZipRootText(), root);
  EXPECT_FALSE(form->ZipArchiveHistory().contains(names));
  form->close();
}

// A click on a node's check image toggles the node (state 2 and 0 become 1, 1 becomes 0) and
// the parent follows; a click on its text only shows its files.
TEST(RestoreZipPage, TreeClicksOnTheCheckImageToggle)
{
  TZipFixture fixture;
  auto form = fixture.Open(fixture.Archive("backup.zip", TreeMembers));
  form->PressExpandAll();
  TZipTreeNode *root = form->Zip->RootNode();
  TZipTreeNode *a = NodeNamed(root, "a");
  TZipTreeNode *b = NodeNamed(root, "b");
  ASSERT_TRUE(a && b);
  struct TCase {
    const char *What;
    TZipTreeNode *Node;
    bool OnImage;
    int Node_, Root;
    QString Counts;
  };
  const TCase cases[] = {
      {"b off", b, true, 0, 2, "2 files selected ("},
      {"a partly to all", a, true, 1, 1, "3 files selected ("},
      {"a all to none", a, true, 0, 2, "1 file selected ("},
      {"text of b: no change", b, false, 0, 2, "1 file selected ("},
      {"root partly to all", root, true, 1, 1, "3 files selected ("},
  };
  for (const TCase &c : cases) {
    QTest::mouseClick(Tree(*form)->viewport(), Qt::LeftButton, {},
                      c.OnImage ? TreeCheckCentre(*form, c.Node)
                                : TreeCheckCentre(*form, c.Node) + QPoint(60, 0));
    EXPECT_EQ(form->Zip->SelectedNode(), c.Node) << c.What;
    EXPECT_EQ(c.Node->State, c.Node_) << c.What;
    EXPECT_EQ(root->State, c.Root) << c.What;
    EXPECT_TRUE(form->ZipCountText().startsWith(c.Counts))
        << c.What << ": " << form->ZipCountText().toStdString();
  }
  EXPECT_EQ(ListedNames(*form), QStringList{"c.txt"});  // the root's own files

  // Space toggles the current node, F11 tells its state in the hint box.
  TMessageLog log;
  Tree(*form)->setFocus();
  form->ShowZipFolder(a);
  QTest::keyClick(Tree(*form), Qt::Key_Space);
  EXPECT_EQ(a->State, 0);
  QTest::keyClick(Tree(*form), Qt::Key_F11);
  ASSERT_EQ(log.Messages.size(), 1);
  EXPECT_EQ(log.Messages[0].DlgType, mdtCustom);
  EXPECT_EQ(log.Messages[0].Text, "Subdirectory: " + a->Text + " - No files selected!");

  // Select none, select all.
  form->PressZipSelectNone();
  EXPECT_EQ(form->ZipCountText(), "No files selected!");
  EXPECT_EQ(root->State, 0);
  form->PressZipSelectAll();
  EXPECT_TRUE(form->ZipCountText().startsWith("3 files selected ("));
  EXPECT_EQ(a->State, 1);
  form->close();
}

// Above 5000 folders the tree shows no counts and a folder with subfolders cannot be toggled:
// the window says why; a folder without subfolders still can.
TEST(RestoreZipPage, TooManyFoldersAllowOnlyTheLowestBranch)
{
  TZipFixture fixture;
  QList<TMember> members;
  for (int i = 0; i < 5001; ++i)
    members.append({QString("top/d%1/f.txt").arg(i), 1, "2024-06-01 00:00:00", false});
  auto form = fixture.Open(fixture.Archive("many.zip", members));
  ASSERT_FALSE(form->Zip->ShowCounts());
  TZipTreeNode *top = NodeNamed(form->Zip->RootNode(), "top");
  ASSERT_TRUE(top);
  Tree(*form)->expand(static_cast<TZipTreeModel *>(Tree(*form)->model())->IndexOf(top));
  TMessageLog log;
  QTest::mouseClick(Tree(*form)->viewport(), Qt::LeftButton, {}, TreeCheckCentre(*form, top));
  EXPECT_EQ(log.Texts(), QStringList{"Since there are too many subdirectories\r\nonly selection of "
                                     "the lowest branch is possible!"});
  EXPECT_EQ(top->State, 1);
  TZipTreeNode *leaf = top->Children.front().get();
  QTest::mouseClick(Tree(*form)->viewport(), Qt::LeftButton, {}, TreeCheckCentre(*form, leaf));
  EXPECT_EQ(leaf->State, 0);
  EXPECT_EQ(top->State, 2);
  EXPECT_EQ(log.Texts().size(), 1);
  form->close();
}

// The check-box area of a list row ends where the caption begins, at the display's scale: what
// is drawn as the state image toggles, the caption only selects. The suite also runs with
// QT_SCALE_FACTOR=2.
TEST(RestoreZipPage, ListCheckBoxEdgeFollowsTheDrawing)
{
  TZipFixture fixture;
  auto form = fixture.Open(fixture.Archive("sort.zip", SortMembers));
  TZipTreeNode *docs = NodeNamed(form->Zip->RootNode(), "docs");
  ASSERT_TRUE(docs);
  form->ShowZipFolder(docs);
  ASSERT_EQ(List(*form)->model()->rowCount(), 3);
  const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
  const qreal ratio = List(*form)->devicePixelRatioF();
  if (!scale.isEmpty()) {
    EXPECT_EQ(ratio, scale.toDouble());
  }
  const int textLeft = ZipListTextLeft(List(*form));
  const int imageLeft = ZipListImageLeft(List(*form));
  const int imageWidth = ScaleForForm(32, List(*form));

  // The drawing: the state image lies left of the check-box edge, the caption right of it.
  List(*form)->clearSelection();
  List(*form)->setCurrentIndex(QModelIndex());
  const QRect row0 = List(*form)->visualRect(List(*form)->model()->index(0, 0));
  const QImage picture = List(*form)->viewport()->grab(row0).toImage();
  const QRgb background = picture.pixel(picture.width() - 1, picture.height() / 2);
  auto inkIn = [&](int From, int To) {  // logical columns [From, To)
    for (int x = qRound(From * ratio); x < qRound(To * ratio) && x < picture.width(); ++x)
      for (int y = 0; y < picture.height(); ++y)
        if (picture.pixel(x, y) != background)
          return true;
    return false;
  };
  EXPECT_TRUE(inkIn(imageLeft, imageLeft + ScaleForForm(16, List(*form))));  // the check box
  EXPECT_FALSE(inkIn(imageLeft + imageWidth, textLeft));
  EXPECT_TRUE(inkIn(textLeft, textLeft + ScaleForForm(40, List(*form))));  // the caption

  struct TCase {
    int X;
    bool Toggles;
  };
  const int y = row0.center().y();
  const TCase cases[] = {{imageLeft + ScaleForForm(8, List(*form)), true},
                         {textLeft - 1, true},
                         {textLeft, false},
                         {textLeft + 20, false}};
  for (const TCase &c : cases) {
    const int entry = form->Zip->FileIndex()[0];
    const bool before = form->Zip->List().GetSelected(entry);
    QTest::mouseClick(List(*form)->viewport(), Qt::LeftButton, {}, QPoint(row0.left() + c.X, y));
    EXPECT_EQ(form->Zip->List().GetSelected(entry), before != c.Toggles) << "x " << c.X;
    EXPECT_EQ(List(*form)->currentIndex().row(), 0) << "x " << c.X;  // the row is selected
  }
  EXPECT_TRUE(form->ZipCountText().startsWith("3 files selected ("))
      << form->ZipCountText().toStdString();

  // Space toggles the current row; F11 tells its state.
  TMessageLog log;
  List(*form)->setFocus();
  QTest::keyClick(List(*form), Qt::Key_Space);
  EXPECT_TRUE(form->ZipCountText().startsWith("2 files selected ("));
  QTest::keyClick(List(*form), Qt::Key_F11);
  ASSERT_EQ(log.Messages.size(), 1);
  EXPECT_EQ(log.Messages[0].Text, "File: " + ListedNames(*form)[0] + " - Not selected!");
  form->close();
}

TEST(RestoreZipPage, HeaderClicksSortTheList)
{
  TZipFixture fixture;
  auto form = fixture.Open(fixture.Archive("sort.zip", SortMembers));
  form->ShowZipFolder(NodeNamed(form->Zip->RootNode(), "docs"));
  QHeaderView *header = List(*form)->header();
  auto click = [&](int Column) {
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(Column) + header->sectionSize(Column) / 2,
               header->height() / 2));
  };
  struct TCase {
    int Column;
    QStringList Names;
    Qt::SortOrder Arrow;
  };
  const TCase cases[] = {
      {2, {"gamma.txt", "beta.txt", "Alpha.txt"}, Qt::AscendingOrder},
      {2, {"Alpha.txt", "beta.txt", "gamma.txt"}, Qt::DescendingOrder},
      {1, {"gamma.txt", "beta.txt", "Alpha.txt"}, Qt::AscendingOrder},
      {0, {"Alpha.txt", "beta.txt", "gamma.txt"}, Qt::AscendingOrder},
      {0, {"gamma.txt", "beta.txt", "Alpha.txt"}, Qt::DescendingOrder},
  };
  EXPECT_EQ(ListedNames(*form), (QStringList{"beta.txt", "Alpha.txt", "gamma.txt"}));  // list order
  for (const TCase &c : cases) {
    click(c.Column);
    EXPECT_EQ(ListedNames(*form), c.Names) << "column " << c.Column;
    EXPECT_EQ(header->sortIndicatorSection(), c.Column);
    EXPECT_EQ(header->sortIndicatorOrder(), c.Arrow) << "column " << c.Column;
  }
  // Another folder starts in list order with the arrow on the name column.
  form->ShowZipFolder(form->Zip->RootNode());
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  form->close();
}

// The hint tells where a file goes, from the second move over the same row on.
TEST(RestoreZipPage, HintShowsTheDestinationOnTheSecondMove)
{
  TZipFixture fixture;
  auto form = fixture.Open(fixture.Archive("backup.zip", TreeMembers));
  form->ShowZipFolder(NodeNamed(form->Zip->RootNode(), "a"));
  form->SetTarget("/srv/restored");
  const QPoint inRow = List(*form)->visualRect(List(*form)->model()->index(0, 0)).center();
  QTest::mouseMove(List(*form)->viewport(), inRow);
  EXPECT_TRUE(form->FileHintText().isEmpty());
  QTest::mouseMove(List(*form)->viewport(), inRow + QPoint(3, 0));
  EXPECT_EQ(form->FileHintText(), "Restore to: /srv/restored/a/1.txt");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(List(*form)->viewport(), &leave);
  EXPECT_TRUE(form->FileHintText().isEmpty());
  form->close();
}

namespace {

// The files below Folder, relative to it and sorted.
QStringList FilesBelow(const QString &Folder)
{
  QStringList files;
  QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(Folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

}  // namespace

// Restore and Open act through the window's runner: the checked files go to the destination, and
// Open extracts the current row's file into a folder of its own and opens it.
TEST(RestoreZipPage, RestoreAndOpenGoThroughTheRunner)
{
  TZipFixture fixture;
  const QString archive = fixture.Archive("backup.zip", TreeMembers);
  auto form = fixture.Open(archive);
  ASSERT_TRUE(form->RestoreEnabled());
  ASSERT_TRUE(form->ZipOpenEnabled());
  const QString target = fixture.Home.Path() + "/out";
  QDir().mkpath(target);
  form->SetTarget(target);
  {
    TMessageLog log;
    TModalDriver noForm({});
    form->PressRestore();
    EXPECT_EQ(log.Texts(), QStringList{"3 files copied"});
  }
  EXPECT_EQ(FilesBelow(target), QStringList({"a/1.txt", "a/b/2.txt", "c.txt"}));
  EXPECT_EQ(QFileInfo(target + "/a/b/2.txt").size(), 20);
  EXPECT_EQ(form->ZipArchiveHistory().value(0), archive);

  // Open: the current row's entry is extracted into a folder of its own and opened.
  TScopedOpener opener;
  const QStringList &opened = opener.Recorder.Opened;
  form->SetZipListCurrentRow(0);
  form->PressZipOpen();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].endsWith("/c.txt")) << opened[0].toStdString();
  EXPECT_NE(QFileInfo(opened[0]).path(), target);
  // The archive gone meanwhile: an error, and nothing is opened.
  ASSERT_TRUE(QFile::remove(archive));
  TMessageLog log;
  form->PressZipOpen();
  ASSERT_EQ(log.Texts().size(), 1);
  EXPECT_TRUE(log.Texts()[0].contains("backup.zip")) << log.Texts()[0].toStdString();
  EXPECT_EQ(opened.size(), 1);
  form->close();
}

// The archive restored is the archive the field shows: Enter opens a typed archive, and one typed
// without Enter is opened by Restore before anything is restored (nothing when it cannot be).
TEST(RestoreZipPage, TheArchiveRestoredIsTheArchiveShown)
{
  TZipFixture fixture;
  const QString first = fixture.Archive("first.zip", TreeMembers);
  const QString second = fixture.Archive("second.zip", SortMembers);
  auto form = fixture.Open(first);
  const QString target = fixture.Home.Path() + "/out";
  QDir().mkpath(target);
  form->SetTarget(target);
  TModalDriver noForm({});
  TMessageLog log;

  form->SetZipArchiveText(second);
  QTest::keyClick(form->findChild<QComboBox *>("edZipArchive")->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(form->Zip->OpenedName(), second);
  EXPECT_TRUE(form->ZipRootText().startsWith("second.zip"));

  form->SetZipArchiveText(first);
  form->PressRestore();
  EXPECT_EQ(form->Zip->OpenedName(), first);
  EXPECT_EQ(log.Texts(), QStringList{"3 files copied"});
  form->SetZipArchiveText(fixture.Archives.path() + "/missing.zip");
  form->PressRestore();
  EXPECT_EQ(log.Texts().size(), 2);
  EXPECT_EQ(FilesBelow(target), QStringList({"a/1.txt", "a/b/2.txt", "c.txt"}));
  form->close();
}

// The Restore button of the zip page restores the checked files through the window's runner:
// a folder's files unchecked in the tree stay behind.
TEST(RestoreZipPage, RestoreButtonRestoresTheCheckedFiles)
{
  TZipFixture fixture;
  auto form = fixture.Open(fixture.Archive("backup.zip", TreeMembers));
  TZipPage &zip = *form->Zip;
  TZipTreeNode *b = NodeNamed(zip.RootNode(), "b");
  ASSERT_NE(b, nullptr);
  zip.ToggleTreeNode(b);
  const QString target = fixture.Home.Path() + "/out";
  QDir().mkpath(target);
  form->SetTarget(target);
  TMessageLog log;
  TModalDriver noForm({});  // a detail dialog (errors) would fail the test
  ASSERT_TRUE(form->RestoreEnabled());
  form->PressRestore();
  EXPECT_FALSE(form->Runner->Running());  // the run ends within the click
  EXPECT_EQ(log.Texts(), QStringList{"2 files copied"});
  const QStringList restored = FilesBelow(target);
  int expected = 0;
  for (int i = 0; i < zip.List().Count(); ++i)
    expected += IsFileItem(zip.List().GetFileType(i)) && zip.List().GetSelected(i);
  EXPECT_EQ(expected, 2);
  EXPECT_EQ(restored.size(), expected) << restored.join(", ").toStdString();
  EXPECT_EQ(QFileInfo(target + "/c.txt").size(), 30);
  EXPECT_FALSE(restored.contains("a/b/2.txt")) << restored.join(", ").toStdString();
  EXPECT_TRUE(restored.contains("c.txt")) << restored.join(", ").toStdString();
  form->close();
}

TEST(RestoreZipPage, PicturesWithAnArchiveLoaded)
{
  TZipFixture fixture;
  QList<TMember> members = TreeMembers + SortMembers;
  members.append(
      {"docs/a rather long file name that the list must shorten with dots where the name "
       "column ends, so that the end of it is not shown.txt",
       77, "2024-04-04 04:04:04"});
  const QString archive = fixture.Archive("pictures.zip", members);
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(ApplyDarkMode(dark));
    auto form = fixture.Open(archive);
    form->resize(1000, 700);
    form->PressExpandAll();
    form->ShowZipFolder(NodeNamed(form->Zip->RootNode(), "docs"));
    form->SetZipListCurrentRow(1);
    form->Zip->ToggleZipFileSelection(2);
    form->ShowZipCounts();
    QApplication::processEvents();
    CheckFormLook(*form, QString("mainwindow-zip-archive-") + (dark ? "dark" : "light"));
    form->close();
  }
  ApplyDarkMode(false);
}

// The window's keys on the zip page (Ctrl+A, Ctrl+N, F5), the tree's expand and collapse
// buttons, and the per-folder mode chosen through its radio button and the dialog.
TEST(RestoreZipPage, KeysButtonsAndThePerFolderMode)
{
  TZipFixture fixture;
  const QString archive = fixture.Archive("backup.zip", TreeMembers);
  auto form = fixture.Open(archive);
  QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(form->ZipCountText(), "No files selected!");
  QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(form->ZipCountText().startsWith("3 files selected ("));

  const TZipTreeNode *root = form->Zip->RootNode();
  const TZipTreeNode *a = NodeNamed(form->Zip->RootNode(), "a");
  form->PressExpandAll();
  EXPECT_TRUE(form->ZipFolderExpanded(a));
  form->PressCollapseAll();
  EXPECT_TRUE(form->ZipFolderExpanded(root));
  EXPECT_FALSE(form->ZipFolderExpanded(a));

  // F5 reads the archive again.
  ASSERT_TRUE(QFile::remove(archive));
  fixture.Archive("backup.zip", {{"only.txt", 1, "2024-01-01 00:00:00"}});
  QTest::keyClick(form.get(), Qt::Key_F5);
  EXPECT_EQ(form->ZipRootText(), "backup.zip (1)");
  EXPECT_TRUE(form->ZipCountText().startsWith("1 file selected ("));

  // Archives per folder: the archive of the root folder and of a folder below it.
  fixture.Archive("x/backup.zip",
                  {{"x1.txt", 5, "2024-01-01 00:00:00"}, {"x2.txt", 5, "2024-01-01 00:00:00"}});
  {
    TModalDriver driver({On<QFileDialog>([&](QFileDialog &Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Select zip archive in root folder for restore");
      ChooseFile(Dialog, archive);
    })});
    form->ChooseZipPerFolder(true);
  }
  EXPECT_TRUE(form->ZipPerFolderChecked());
  EXPECT_TRUE(form->ZipReadsPerFolder());
  EXPECT_TRUE(form->ZipCountText().startsWith("3 files selected ("))
      << form->ZipCountText().toStdString();
  EXPECT_TRUE(NodeNamed(form->Zip->RootNode(), "x"));
  form->close();
}

// What the page asks of the window: the password dialog with the window's caption and no
// "Skip", and the status window with its lines.
TEST(RestoreZipPage, ThePagesQuestionsUseTheWindowsDialogs)
{
  TZipFixture fixture;
  auto form = fixture.Open();
  struct TCase {
    bool Ok;
    QByteArray Expected;
  };
  for (const TCase &c : {TCase{true, "secret"}, TCase{false, "kept"}}) {
    QByteArray password = "kept";
    TModalDriver driver({On<TPasswordDialog>([&](TPasswordDialog &Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), form->windowTitle());
      EXPECT_TRUE(Dialog.lblPrompt->text().contains("requires a password"));
      EXPECT_FALSE(Dialog.btnSkip->isVisible());
      Dialog.edtPwd->setText("secret");
      (c.Ok ? Dialog.OKBtn : Dialog.CancelBtn)->click();
    })});
    TArchivePassword answer(password);
    EXPECT_EQ(form->Questions().AskPassword("The zip archive \"x.zip\" \r\nhas encrypted filenames "
                                            "and\r\nrequires a password to read the directory!",
                                            false, answer) == paOk,
              c.Ok);
    EXPECT_EQ(answer.Password(), c.Expected);
  }

  form->Questions().BeginStatus("Scanning zip archive");
  EXPECT_TRUE(form->StatusWindow()->isVisible());
  EXPECT_EQ(form->StatusWindow()->windowTitle(), "Scanning zip archive");
  EXPECT_TRUE(form->StatusWindow()->btnCancel->isVisible());
  form->Questions().SetStatus("File: x.zip");
  form->Questions().SetStatusInfo("Found: 3 files");
  EXPECT_EQ(form->StatusWindow()->StatusLabel->text(), "File: x.zip");
  EXPECT_EQ(form->StatusWindow()->ProgLabel->text(), "Found: 3 files");
  EXPECT_FALSE(form->Questions().StatusCancelled());
  form->StatusWindow()->btnCancel->click();
  EXPECT_TRUE(form->Questions().StatusCancelled());
  form->Questions().EndStatus();
  EXPECT_FALSE(form->StatusWindow()->isVisible());
  form->close();
}

// The file list takes its stored share of the page when the page is first shown, and the share
// is written back when the window closes.
TEST(RestoreZipPage, ListWidthComesFromTheSettings)
{
  TZipFixture fixture;
  const QString archive = fixture.Archive("backup.zip", TreeMembers);
  {
    auto form = std::make_unique<TMainForm>(fixture.Ini, fixture.Log, QStringList{});
    form->resize(1000, 700);
    form->show();
    form->FormShow();
    form->Settings.Split = QString("650") + QChar(0x2030);
    form->SetZipArchiveText(archive);
    form->PressZipMode();
    ASSERT_TRUE(form->ZipLoaded());
    const int panel = form->ZipPanelWidth();
    EXPECT_NEAR(form->ZipFileListWidth(), panel * 650 / 1000, 2);
    form->close();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fixture.Ini);
  const QString split = ini.ReadString("Config", "Split", "");
  EXPECT_TRUE(split == QString("650") + QChar(0x2030) || split == QString("649") + QChar(0x2030))
      << split.toStdString();
}

// The folder tree shows every name whole, however long the root or a folder's name: a row wider
// than the tree is reached by scrolling sideways, not cut. Both modes, a long archive path.
TEST(RestoreZipPage, TreeRowsAreWholeHoweverLong)
{
  TZipFixture fixture;
  const QString deep =
      "a-rather-long-folder-name-for-the-nightly-backups-of-the-office/"
      "another-level-with-a-long-name-2024/";
  const QString archive =
      fixture.Archive(deep + "backup-of-the-whole-department-share.zip",
                      {{"a-folder-whose-name-alone-is-wider-than-the-tree-of-the-page/x.txt", 5,
                        "2024-01-01 00:00:00"},
                       {"short/y.txt", 5, "2024-01-01 00:00:00"}});
  fixture.Archive(deep + "sub/backup-of-the-whole-department-share.zip",
                  {{"z.txt", 5, "2024-01-01 00:00:00"}});
  auto form = fixture.Open(archive);
  TZipItemView *tree = Tree(*form);
  auto rowsWhole = [&](const char *Mode, int Rows) {
    form->PressExpandAll();
    QCoreApplication::processEvents();
    const QAbstractItemModel *model = tree->model();
    int rows = 0;
    std::function<void(const QModelIndex &)> check = [&](const QModelIndex &Parent) {
      for (int row = 0; row < model->rowCount(Parent); ++row) {
        const QModelIndex index = model->index(row, 0, Parent);
        ++rows;
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.widget = tree;
        const int needed = tree->itemDelegate()->sizeHint(option, index).width();
        const int left = tree->visualRect(index).left() - tree->columnViewportPosition(0);
        EXPECT_LE(left + needed, tree->columnWidth(0))
            << Mode << ": " << index.data().toString().toStdString();
        check(index);
      }
    };
    check(QModelIndex());
    EXPECT_EQ(rows, Rows) << Mode;
    // Wider than the tree: the tree scrolls sideways to the end of the longest row.
    EXPECT_GT(tree->columnWidth(0), tree->viewport()->width()) << Mode;
    EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0) << Mode;
  };
  rowsWhole("one archive", 3);  // the archive, its two folders
  {
    TModalDriver driver(
        {On<QFileDialog>([&](QFileDialog &Dialog) { ChooseFile(Dialog, archive); })});
    form->ChooseZipPerFolder(true);
  }
  ASSERT_TRUE(form->ZipReadsPerFolder());
  rowsWhole("archives per folder", 2);  // the root (shortened) and sub
  form->close();
}
