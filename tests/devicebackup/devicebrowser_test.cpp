// The device list, the folder tree and the file list of the device backup window, on folder
// devices.
#include "devicebackup/devicebrowser.h"
#include "devicebackup/backuprun.h"
#include "devices/folderdevice.h"
#include "devices/portabledevice.h"

#include "core/format.h"

#include "../devices/devicefixture.h"

#include <gtest/gtest.h>

namespace {

struct TLoggedLine {
  QString Text;
  bool Replace;
};

// A browser over the folder devices of Root that keeps its log lines.
struct TBrowser {
  explicit TBrowser(const TDeviceFolders &Root)
      : Browser({std::make_shared<FolderDeviceBackend>(QStringList{Root.Root()})})
  {
    Browser.SetLog([this](const QString &Text, int Indent, bool Replace) {
      Lines.append({QString(Indent, u' ') + Text, Replace});
    });
  }
  QStringList Texts() const
  {
    QStringList texts;
    for (const TLoggedLine &line : Lines)
      texts.append(line.Text);
    return texts;
  }
  // The child names of a tree node.
  QStringList Names(const QModelIndex &Parent)
  {
    QStringList names;
    TFolderTreeModel &tree = Browser.Tree();
    for (int row = 0; row < tree.rowCount(Parent); ++row)
      names.append(tree.index(row, 0, Parent).data().toString());
    return names;
  }
  QModelIndex Node(const QString &Path)
  {
    TPortableDeviceContent *content = Browser.Device()->Content();
    return Browser.Tree().IndexOfObject(content->GetObjectIndexByPath(Path));
  }
  int Object(const QString &Path) const
  {
    return Browser.Device()->Content()->GetObjectIndexByPath(Path);
  }
  TDeviceBrowser Browser;
  QList<TLoggedLine> Lines;
};

// The device "Cam" with the storage "Card" holding DCIM (100/a.jpg, 101), Music (only files)
// and Empty; a second device "Phone".
void MakeDevices(const TDeviceFolders &Root)
{
  Root.Text("Cam/device.ini",
            "[Device]\nFriendlyName=Camera\nManufacturer=Acme\n"
            "Firmware=2.1\nSerialNumber=C-1\nPowerLevel=80\n");
  Root.File("Cam/Card/DCIM/101/b.jpg", "bb");
  Root.File("Cam/Card/DCIM/100/a.jpg", "a");
  Root.File("Cam/Card/Music/song.mp3", "ssss");
  Root.File("Cam/Card/Music/a.txt", "tt");
  Root.Folder("Cam/Card/Empty");
  Root.File("Phone/Internal/x.txt", "x");
}

// The devices of MakeDevices, with the camera opened by Open.
class CameraTree : public testing::Test {
 protected:
  CameraTree() { MakeDevices(FRoot); }
  void Open()
  {
    ASSERT_EQ(B.Browser.LoadDeviceList(), 2);
    ASSERT_TRUE(B.Browser.SelectDevice(0, false));
  }
  TDeviceFolders FRoot;
  TBrowser B{FRoot};
};

}  // namespace

TEST(DeviceBrowser, NoDeviceGivesTheNoDeviceLineAndAnEmptyList)
{
  TDeviceFolders root;
  TBrowser b(root);
  EXPECT_EQ(b.Browser.LoadDeviceList(), 0);
  EXPECT_EQ(b.Texts(), QStringList({"  Loading device list", "    No portable device found"}));
  EXPECT_FALSE(b.Browser.SelectDevice(0, true));
  EXPECT_EQ(b.Browser.Tree().rowCount(), 0);
}

TEST(DeviceBrowser, SelectingReadsTheContentAndShowsTheDeviceData)
{
  TDeviceFolders root;
  MakeDevices(root);
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 2);
  EXPECT_EQ(b.Browser.DeviceNames(), QStringList({"Camera", "Phone"}));
  EXPECT_EQ(b.Texts().last(), "    2 portable devices found");
  b.Lines.clear();
  ASSERT_TRUE(b.Browser.SelectDevice(0, true));
  EXPECT_EQ(b.Texts().first(), "  Selected: Camera");
  EXPECT_EQ(b.Texts().last(), "    5 directories found");
  const TDeviceInfoTexts info = b.Browser.DeviceInfo();
  EXPECT_EQ(info.Caption, "Camera");
  EXPECT_EQ(info.Manufacturer, "Acme");
  EXPECT_EQ(info.Firmware, "2.1");
  EXPECT_TRUE(info.Power.endsWith(" (80%)")) << info.Power.toStdString();
  // The storages are ticked by the selection.
  EXPECT_EQ(b.Browser.Tree().TickedObjects(), QList<int>({b.Object("Card")}));
}

// Devices of one name are told apart in the list (serial number, else model, else id); a
// device that tells nothing of its power shows no power line.
TEST(DeviceBrowser, SameNamedDevicesAreToldApart)
{
  TDeviceFolders root;
  root.Text("A/device.ini", "[Device]\nFriendlyName=Phone\nSerialNumber=111\n");
  root.Text("B/device.ini", "[Device]\nFriendlyName=phone\nModel=X2\n");
  root.Text("C/device.ini", "[Device]\nFriendlyName=Phone\n");
  root.Text("D/device.ini", "[Device]\nFriendlyName=Stick\n");
  for (const char *device : {"A", "B", "C", "D"})
    root.Folder(QStringLiteral("%1/Store").arg(QLatin1String(device)));
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 4);
  EXPECT_EQ(b.Browser.DeviceListTexts(),
            QStringList({"Phone (111)", "phone (X2)", "Phone (C)", "Stick"}));
  ASSERT_TRUE(b.Browser.SelectDevice(3, false));
  EXPECT_EQ(b.Browser.DeviceInfo().Power, QString());
}

TEST(DeviceBrowser, ObjectCountLineIsRewrittenEveryTenObjects)
{
  TDeviceFolders root;
  // The device, its storage and 23 files: 25 objects.
  for (int i = 0; i < 23; ++i)
    root.File(QStringLiteral("Dev/S/f%1.txt").arg(i), "x");
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 1);
  b.Lines.clear();
  ASSERT_TRUE(b.Browser.SelectDevice(0, false));
  QStringList counts;
  for (const TLoggedLine &line : b.Lines)
    if (line.Text.endsWith("objects found"))
      counts.append(QStringLiteral("%1 %2").arg(line.Replace).arg(line.Text.trimmed()));
  EXPECT_EQ(counts, QStringList({"0 0 objects found", "1 0 objects found", "1 10 objects found",
                                 "1 20 objects found", "1 25 objects found"}));
}

TEST(DeviceBrowser, ReadErrorsAreLoggedWithTheObjectAndItsMessage)
{
  TDeviceFolders root;
  root.File("Dev/S/ok/a.txt", "a");
  root.Folder("Dev/S/bad");
  root.Text("Dev/.qy-faults.ini", "[Enum]\nS/bad=0x8007001F\n");
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 1);
  ASSERT_TRUE(b.Browser.SelectDevice(0, false));
  const QStringList texts = b.Texts();
  const int header = texts.indexOf("* Errors occurred when reading the directory structure:");
  ASSERT_GE(header, 0) << texts.join('\n').toStdString();
  ASSERT_EQ(texts.size(), header + 2);
  EXPECT_TRUE(texts.last().startsWith("    Object \"oS/bad\" (bad): "))
      << texts.last().toStdString();
  // What was read stays in the tree.
  const QModelIndex storage = b.Node("S");
  b.Browser.Tree().fetchMore(storage);
  EXPECT_EQ(b.Names(storage), QStringList({"bad", "ok"}));
}

// A tree deeper than the level limit: the line of the deepest object read says that what it
// holds - its files too - is neither read nor backed up.
TEST(DeviceBrowser, TheDeepTreeLineSaysItsFilesAreNotBackedUp)
{
  TDeviceFolders root;
  QString deep = QStringLiteral("Dev/S");
  for (int level = 0; level < MaxObjectLevel + 1; ++level)
    deep += QStringLiteral("/d");
  root.File(deep + QStringLiteral("/photo.jpg"), "x");
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 1);
  ASSERT_TRUE(b.Browser.SelectDevice(0, false));
  const QStringList errors = b.Texts().filter(QStringLiteral("levels"));
  ASSERT_EQ(errors.size(), 1) << b.Texts().join('\n').toStdString();
  EXPECT_TRUE(
      errors[0].contains(QStringLiteral("files and folders are not read and not backed "
                                        "up")))
      << errors[0].toStdString();
}

TEST_F(CameraTree, FoldersAreReadLevelByLevelAndSortedByName)
{
  Open();
  TBrowser &b = B;
  TFolderTreeModel &tree = b.Browser.Tree();
  ASSERT_EQ(tree.rowCount(), 1);
  const QModelIndex top = tree.index(0, 0);
  EXPECT_EQ(top.data().toString(), "Camera");
  EXPECT_FALSE(top.data(Qt::CheckStateRole).isValid());
  EXPECT_EQ(b.Names(top), QStringList({"Card"}));
  const QModelIndex card = tree.index(0, 0, top);
  // Not read yet: an expand mark and no rows.
  EXPECT_TRUE(tree.hasChildren(card));
  EXPECT_EQ(tree.rowCount(card), 0);
  ASSERT_TRUE(tree.canFetchMore(card));
  tree.fetchMore(card);
  EXPECT_EQ(b.Names(card), QStringList({"DCIM", "Empty", "Music"}));
  // A folder with files only loses its expand mark once opened.
  const QModelIndex music = tree.index(2, 0, card);
  EXPECT_TRUE(tree.hasChildren(music));
  tree.fetchMore(music);
  EXPECT_FALSE(tree.hasChildren(music));
  EXPECT_FALSE(tree.canFetchMore(music));
}

// Folders and files whose safe names are one show the device's own names, readably: the user
// tells the twins apart.
TEST(DeviceBrowser, TwinsShowTheirOwnNames)
{
  TDeviceFolders root;
  root.Text("Cam/device.ini", "[Device]\nFriendlyName=Camera\n");
  for (const char *name : {"Card/d:e/x.txt", "Card/d_e/x.txt", "Card/n\nl/x.txt",
                           "Card/d_e/a:b.txt", "Card/d_e/a_b.txt"})
    root.File(QStringLiteral("Cam/") + name, "x");
  TBrowser b{root};
  ASSERT_EQ(b.Browser.LoadDeviceList(), 1);
  ASSERT_TRUE(b.Browser.SelectDevice(0, false));
  TFolderTreeModel &tree = b.Browser.Tree();
  const QModelIndex card = tree.index(0, 0, tree.index(0, 0));
  tree.fetchMore(card);
  EXPECT_EQ(b.Names(card), QStringList({"d:e", "d_e", "n\\x0al"}));
  const TPortableDeviceContent &content = *b.Browser.Device()->Content();
  b.Browser.ShowFolderFiles(TaskFolderIndex(content, "Card\\d_e"));
  TFileListModel &files = b.Browser.Files();
  QStringList names;
  for (int i = 0; i < files.rowCount(); ++i)
    names << files.index(i, 0).data().toString();
  names.sort();
  EXPECT_EQ(names, QStringList({"a:b.txt", "a_b.txt", "x.txt"}));
}

TEST_F(CameraTree, TicksKeepTheirOrderAndReachDeepFolders)
{
  Open();
  TBrowser &b = B;
  TFolderTreeModel &tree = b.Browser.Tree();
  // A folder two levels below the storage is found without the user opening its parents.
  const QModelIndex deep = b.Node("Card\\DCIM\\101");
  ASSERT_TRUE(deep.isValid());
  EXPECT_EQ(deep.data().toString(), "101");
  EXPECT_EQ(tree.ObjectIndexOf(deep), b.Object("Card\\DCIM\\101"));
  ASSERT_TRUE(tree.SetTicked(b.Object("Card\\DCIM\\101"), true));
  ASSERT_TRUE(tree.setData(b.Node("Card\\Music"), Qt::Checked, Qt::CheckStateRole));
  ASSERT_TRUE(tree.SetTicked(b.Object("Card"), true));
  EXPECT_EQ(tree.TickedObjects(),
            QList<int>({b.Object("Card\\DCIM\\101"), b.Object("Card\\Music"), b.Object("Card")}));
  EXPECT_EQ(b.Node("Card\\Music").data(Qt::CheckStateRole).toInt(), Qt::Checked);
  ASSERT_TRUE(tree.SetTicked(b.Object("Card\\Music"), false));
  EXPECT_EQ(tree.TickedObjects(), QList<int>({b.Object("Card\\DCIM\\101"), b.Object("Card")}));
  // Files and the device are no folders to tick.
  EXPECT_FALSE(tree.SetTicked(b.Object("Card\\Music\\a.txt"), true));
  EXPECT_FALSE(tree.SetTicked(0, true));
}

// Every reload of the device list, every change of device and a closed device empty the tree,
// its ticks and the file list: nothing keeps an index into content that is gone.
TEST(DeviceBrowser, TreeAndFilesAreEmptiedWheneverTheDeviceGoes)
{
  TDeviceFolders root;
  MakeDevices(root);
  const std::vector<std::pair<const char *, std::function<void(TDeviceBrowser &)>>> cases = {
      {"reload", [](TDeviceBrowser &B) { B.LoadDeviceList(); }},
      {"close", [](TDeviceBrowser &B) { B.CloseDevice(); }},
      {"find", [](TDeviceBrowser &B) { B.FindDevice("nothing", "nothing"); }},
      {"other device", [](TDeviceBrowser &B) { B.SelectDevice(1, false); }},
  };
  for (const auto &[name, action] : cases) {
    SCOPED_TRACE(name);
    TBrowser b(root);
    b.Browser.LoadDeviceList();
    ASSERT_TRUE(b.Browser.SelectDevice(0, true));
    b.Browser.ShowFolderFiles(b.Object("Card\\Music"));
    ASSERT_EQ(b.Browser.Files().rowCount(), 2);
    action(b.Browser);
    EXPECT_EQ(b.Browser.Files().rowCount(), 0);
    EXPECT_EQ(b.Browser.Files().FolderIndex(), -1);
    if (std::string(name) == "other device") {
      EXPECT_TRUE(b.Browser.Tree().TickedObjects().isEmpty());
      EXPECT_EQ(b.Names(b.Browser.Tree().index(0, 0)), QStringList({"Internal"}));
    } else {
      EXPECT_EQ(b.Browser.Tree().rowCount(), 0);
      EXPECT_TRUE(b.Browser.Tree().TickedObjects().isEmpty());
      EXPECT_EQ(b.Browser.Device(), nullptr);
    }
  }
}

TEST(DeviceBrowser, DeviceIsFoundBySerialNumberThenByName)
{
  TDeviceFolders root;
  root.Text("A/device.ini", "[Device]\nFriendlyName=Phone\nSerialNumber=111\n");
  root.Text("B/device.ini", "[Device]\nFriendlyName=phone\nSerialNumber=222\n");
  root.Text("C/device.ini", "[Device]\nFriendlyName=Camera\n");
  for (const char *device : {"A", "B", "C"})
    root.Folder(QStringLiteral("%1/S").arg(device));
  struct TCase {
    const char *Serial, *Name;
    int Expected;
  };
  const TCase cases[] = {
      {"222", "Phone", 1},  {"111", "Phone", 0},  {"", "PHONE", 0},
      {"999", "Camera", 2}, {"222", "Camera", 1}, {"", "Tablet", -1},
  };
  TBrowser b(root);
  ASSERT_EQ(b.Browser.LoadDeviceList(), 3);
  for (const TCase &c : cases)
    EXPECT_EQ(b.Browser.FindDevice(c.Serial, c.Name), c.Expected) << c.Serial << " " << c.Name;
}

TEST(FileList, ColumnClicksSortAsTheWindowShows)
{
  TDeviceFolders root;
  root.File("Dev/S/b.txt", "22");
  root.File("Dev/S/A.jpg", "1");
  root.File("Dev/S/c.mp3", "333");
  root.Folder("Dev/S/sub");
  root.SetTime("Dev/S/b.txt", 1700000000);
  root.SetTime("Dev/S/A.jpg", 1600000000);
  root.SetTime("Dev/S/c.mp3", 1650000000);
  TBrowser b(root);
  b.Browser.LoadDeviceList();
  ASSERT_TRUE(b.Browser.SelectDevice(0, false));
  b.Browser.ShowFolderFiles(b.Object("S"));
  TFileListModel &files = b.Browser.Files();
  const auto names = [&] {
    QStringList list;
    for (int row = 0; row < files.rowCount(); ++row)
      list.append(files.index(row, 0).data().toString());
    return list;
  };
  EXPECT_EQ(names(), QStringList({"A.jpg", "b.txt", "c.mp3"}));
  EXPECT_EQ(files.headerData(0, Qt::Horizontal, TFileListModel::ImageIndexRole).toInt(), 0);
  struct TClick {
    int Column;
    QStringList Order;
    int Mark;  // image of the sort mark: 0 ascending, 1 descending
  };
  const TClick clicks[] = {
      {TFileListModel::fcName, {"c.mp3", "b.txt", "A.jpg"}, 1},
      {TFileListModel::fcDate, {"b.txt", "c.mp3", "A.jpg"}, 1},  // newest first
      {TFileListModel::fcDate, {"A.jpg", "c.mp3", "b.txt"}, 0},
      {TFileListModel::fcSize, {"c.mp3", "b.txt", "A.jpg"}, 1},  // largest first
      {TFileListModel::fcName, {"A.jpg", "b.txt", "c.mp3"}, 0},
  };
  for (const TClick &click : clicks) {
    files.ColumnClick(click.Column);
    EXPECT_EQ(names(), click.Order) << click.Column;
    EXPECT_EQ(files.headerData(click.Column, Qt::Horizontal, TFileListModel::ImageIndexRole),
              click.Mark);
  }
  // Rows carry their object, the content type's image and the size text.
  EXPECT_EQ(files.index(0, 0).data(TFileListModel::ObjectIndexRole).toInt(), b.Object("S\\A.jpg"));
  EXPECT_EQ(files.index(0, 0).data(TFileListModel::ImageIndexRole).toInt(), 8);
  EXPECT_EQ(files.index(2, 0).data(TFileListModel::ImageIndexRole).toInt(), 9);
  EXPECT_FALSE(files.index(0, 1).data().toString().isEmpty());
  EXPECT_EQ(files.index(0, 2).data().toString(), FormatByteSize(1, false, false));
}
