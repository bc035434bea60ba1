/*
 * Tests the portable-device layer over device backends. The manager lists every backend's devices
 * and opens one at a time. A device's content is read into a flat pre-order list of objects with
 * indexes, levels, parents and children. Objects give names, paths, file data, streams and copies.
 * Most tests build folder devices on disk and reach them through TOpenDevice. Test backends
 * defined here either fail every listing or serve a tree given as a hash of child lists, which is
 * used for repeated objects and very deep trees.
 */
#include "devices/portabledevice.h"
#include "devices/folderdevice.h"

#include "devicefixture.h"

#include <gtest/gtest.h>
#include <QFile>

namespace {

// A backend of folder devices below one root, as the only backend of a manager.
std::vector<std::shared_ptr<DeviceBackend>> FolderBackends(const QStringList &Roots)
{
  // A single backend that covers all the given roots.
  return {std::make_shared<FolderDeviceBackend>(Roots)};
}

// A manager over the folder devices of Root with the device Name opened and read.
struct TOpenDevice {
  // Asks the manager for the device by its dir: id and, when it is found, reads its whole content.
  // Refresh calls back with each object's index and id in reading order, which Found collects. Its
  // result, kept in Complete, is false in every test here where a listing failed.
  TOpenDevice(const TDeviceFolders &Root, const QString &Name)
      : Manager(FolderBackends({Root.Root()}))
  {
    Device = Manager.GetDeviceByID("dir:" + Name);
    EXPECT_TRUE(Device);
    if (Device)
      Complete = Device->Content()->Refresh([this](int Index, const QString &Id) {
        Found.append(QStringLiteral("%1 %2").arg(Index).arg(Id));
      });
  }
  TPortableDeviceContent &Content() { return *Device->Content(); }
  // Looks an object up by id and records a failure when it is absent. In that case it returns one
  // shared empty object with index -1, so the calling test goes on without dereferencing null.
  TPortableDeviceObject &Object(const QString &Id)
  {
    TPortableDeviceObject *object = Content().GetObjectByID(Id);
    EXPECT_TRUE(object) << Id.toStdString();
    static TPortableDeviceObject none(nullptr, QString(), -1, 0);
    return object ? *object : none;
  }

  TPortableDeviceManager Manager;
  TPortableDevice *Device = nullptr;
  bool Complete = false;
  QStringList Found;
};

// A stream that records the counts it is asked to read.
class TRecordingStream : public TStream {
 public:
  // Notes each requested count before passing the read to the source. Writes return 0 and size
  // changes are ignored.
  explicit TRecordingStream(std::shared_ptr<TStream> Source) : FSource(std::move(Source)) {}
  int64_t Read(void *Buffer, int64_t Count) override
  {
    Requests.push_back(Count);
    return FSource->Read(Buffer, Count);
  }
  int64_t Write(const void *, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
  {
    return FSource->Seek(Offset, Origin);
  }
  void SetSize(int64_t) override {}
  std::vector<int64_t> Requests;

 private:
  std::shared_ptr<TStream> FSource;
};

// A backend whose listing fails.
class TFailingBackend : public DeviceBackend {
 public:
  QString Prefix() const override { return "bad"; }
  HRESULT ListDevices(QList<TDeviceInfo> &) override { return HRESULT(0x80070015); }
  HRESULT Open(const QString &, std::unique_ptr<DeviceSession> &) override
  {
    return HRESULT(0x80070015);
  }
};

// A device whose tree is given as lists of child ids; every object is a folder, whose parent is
// the object that lists it.
class TListedSession : public DeviceSession {
 public:
  // Builds the parent of every id from the lists that name it. An id named by two lists keeps the
  // parent from whichever list the hash visits last, since insert replaces the earlier entry.
  explicit TListedSession(QHash<QString, QStringList> Tree) : FTree(std::move(Tree))
  {
    for (auto it = FTree.cbegin(); it != FTree.cend(); ++it)
      for (const QString &child : it.value())
        FParents.insert(child, it.key());
  }
  TDeviceProps DeviceProperties() override { return {}; }
  // An id that is not in the tree has no children, and the listing never fails.
  HRESULT Children(const QString &ObjectId, QStringList &Ids) override
  {
    Ids = FTree.value(ObjectId);
    return 0;
  }
  // Every object is a folder named by its own id. Its parent comes from the constructor's map, and
  // an id that no list names gets an empty parent.
  HRESULT Properties(const QString &ObjectId, TDeviceObjectProps &Props) override
  {
    Props = TDeviceObjectProps();
    Props.Name = ObjectId;
    Props.ParentId = FParents.value(ObjectId);
    Props.ContentType = ContentTypeGuid(ctFolder);
    return 0;
  }
  // No object can be read: each open fails with the same Win32 code.
  HRESULT OpenRead(const QString &, std::shared_ptr<TStream> &) override
  {
    return HResultFromWin32(5);
  }
  uint32_t TransferSize() const override { return 1; }
  bool CanWriteProperty(const QString &, TObjectProperty) override { return false; }

 private:
  QHash<QString, QStringList> FTree;
  QHash<QString, QString> FParents;
};

class TListedBackend : public DeviceBackend {
 public:
  explicit TListedBackend(QHash<QString, QStringList> Tree) : FTree(std::move(Tree)) {}
  QString Prefix() const override { return "listed"; }
  // Always lists the one device listed:one, named One. Each open gives a new session over the same
  // tree.
  HRESULT ListDevices(QList<TDeviceInfo> &Devices) override
  {
    Devices.append({"listed:one", "One", true, {}, {}});
    return 0;
  }
  HRESULT Open(const QString &, std::unique_ptr<DeviceSession> &Session) override
  {
    Session = std::make_unique<TListedSession>(FTree);
    return 0;
  }

 private:
  QHash<QString, QStringList> FTree;
};

// Builds a device folder named Camera in its ini, with two storages. Card holds nested folders and
// files; Phone holds only an empty folder. The expected orders in the tests below follow from
// these names.
void MakeCamera(const TDeviceFolders &Root)
{
  Root.File("Cam/device.ini", "[Device]\nFriendlyName=Camera\n");
  Root.File("Cam/Card/DCIM/100/IMG_1.JPG", "one");
  Root.File("Cam/Card/DCIM/100/IMG_2.JPG", "two");
  Root.File("Cam/Card/DCIM/readme.txt", "r");
  Root.File("Cam/Card/Music/song.mp3", "la");
  Root.Folder("Cam/Phone/Empty");
}

}  // namespace

TEST(PortableDevice, ContentInPreOrderWithIndexesLevelsAndChildren)
{
  TDeviceFolders root;
  MakeCamera(root);
  TOpenDevice dev(root, "Cam");
  ASSERT_TRUE(dev.Device);
  EXPECT_TRUE(dev.Complete);
  auto &content = dev.Content();
  // The order is pre-order. The device object comes first at index 0, then each storage with its
  // whole subtree before the next. Within a folder the children follow the listing order, so
  // folder 100 comes before readme.txt.
  const QStringList expected = {"0 DEVICE",
                                "1 oCard",
                                "2 oCard/DCIM",
                                "3 oCard/DCIM/100",
                                "4 oCard/DCIM/100/IMG_1.JPG",
                                "5 oCard/DCIM/100/IMG_2.JPG",
                                "6 oCard/DCIM/readme.txt",
                                "7 oCard/Music",
                                "8 oCard/Music/song.mp3",
                                "9 oPhone",
                                "10 oPhone/Empty"};
  EXPECT_EQ(dev.Found, expected);
  ASSERT_EQ(content.ObjectCount(), expected.size());
  for (int i = 0; i < content.ObjectCount(); ++i) {
    TPortableDeviceObject *object = content.GetObject(i);
    EXPECT_EQ(object->Index(), i);
    EXPECT_EQ(QStringLiteral("%1 %2").arg(i).arg(object->ObjectID()), expected[i]);
    if (i == 0)
      continue;
    // Every object except the device has a parent one level up, and that parent's id matches
    // ParentID.
    TPortableDeviceObject *parent = content.GetObject(object->ParentIndex());
    ASSERT_TRUE(parent);
    EXPECT_EQ(object->Level(), parent->Level() + 1);
    EXPECT_EQ(object->ParentID(), parent->ObjectID());
  }
  // Indexes outside 0 to ObjectCount()-1 give null.
  EXPECT_EQ(content.GetObject(-1), nullptr);
  EXPECT_EQ(content.GetObject(content.ObjectCount()), nullptr);

  TPortableDeviceObject &dcim = dev.Object("oCard/DCIM");
  EXPECT_EQ(dcim.ChildCount(), 2);
  EXPECT_EQ(dcim.GetChild(0)->ObjectID(), "oCard/DCIM/100");
  EXPECT_EQ(dcim.GetChild(2), nullptr);
  // Name lookup ignores case, so README.TXT finds readme.txt at index 6.
  EXPECT_EQ(dcim.GetChildByName("README.TXT")->Index(), 6);
  EXPECT_EQ(dcim.GetChildByOriginalName("100"), nullptr);  // folders have no original name

  EXPECT_EQ(content.DeviceObject()->Index(), 0);
  EXPECT_EQ(content.DeviceObject()->ObjectType(), otDevice);
  // The roots are the storages Card and Phone. The four folders are DCIM, 100, Music and Empty;
  // the storages are not counted as folders.
  EXPECT_EQ(content.RootCount(), 2);
  EXPECT_EQ(content.FolderCount(), 4);
  EXPECT_EQ(content.GetRootObject(1)->ObjectID(), "oPhone");
  EXPECT_EQ(content.GetRootObject(2), nullptr);
  // FindNextObject searches from the index itself. From 5 it finds IMG_2.JPG at 5 and leaves the
  // index there. From 9 only folders remain, so it returns null and moves the index to
  // ObjectCount().
  int index = 5;
  EXPECT_EQ(content.FindNextObject(otFile, index)->ObjectID(), "oCard/DCIM/100/IMG_2.JPG");
  EXPECT_EQ(index, 5);
  index = 9;
  EXPECT_EQ(content.FindNextObject(otFile, index), nullptr);
  EXPECT_EQ(index, content.ObjectCount());
  EXPECT_TRUE(content.ErrorObjects().Count() == 0);
}

TEST(PortableDevice, FailingListingsAreErrorEntriesOncePerFolder)
{
  TDeviceFolders root;
  MakeCamera(root);
  root.File("Cam/Card/Half/a", "a");
  root.File("Cam/Card/Half/b", "b");
  root.File("Cam/Card/Half/c", "c");
  // DCIM fails outright, while Half fails after two of its three entries.
  root.Text("Cam/.qy-faults.ini", "[Enum]\nCard/DCIM=0x8007001F\nCard/Half=0x80070015@2\n");
  TOpenDevice dev(root, "Cam");
  ASSERT_TRUE(dev.Device);
  EXPECT_FALSE(dev.Complete);
  auto &content = dev.Content();
  const TErrorList &errors = content.ErrorObjects();
  // There is one error entry per failed folder, in reading order. The failed DCIM keeps no
  // children, so its files are absent, yet Music, read after it, is present.
  ASSERT_EQ(errors.Count(), 2);
  EXPECT_EQ(errors.ObjectId(0), "oCard/DCIM");
  EXPECT_EQ(errors.GetErrorCode(0), HRESULT(0x8007001F));
  EXPECT_EQ(errors.ObjectId(1), "oCard/Half");  // failed part-way: not complete
  EXPECT_EQ(errors.GetErrorCode(1), HRESULT(0x80070015));
  EXPECT_EQ(dev.Object("oCard/DCIM").ChildCount(), 0);         // stays, without children
  EXPECT_EQ(dev.Object("oCard/Half").ChildCount(), 2);         // what was read before the failure
  EXPECT_TRUE(content.GetObjectByID("oCard/Music/song.mp3"));  // reading went on

  // A second reading starts afresh.
  QFile::remove(root.Path("Cam/.qy-faults.ini"));
  TOpenDevice again(root, "Cam");
  EXPECT_TRUE(again.Complete);
  EXPECT_EQ(again.Content().ErrorObjects().Count(), 0);
}

TEST(PortableDevice, DisplayNamesPathsAndTheirFallbacks)
{
  TDeviceFolders root;
  MakeCamera(root);
  root.File("Cam/Card/DCIM/nameless.bin", "n");
  root.Text("Cam/.qy-faults.ini", "[Props]\nCard/DCIM/nameless.bin=noname\nCard/Music=noname\n");
  TOpenDevice dev(root, "Cam");
  ASSERT_TRUE(dev.Device);
  auto &content = dev.Content();
  // With its names removed, a file's display name is its id with slashes turned into underscores
  // plus .data. A folder's display name is the same without the suffix.
  EXPECT_EQ(dev.Object("oCard/DCIM/nameless.bin").DisplayName(), "oCard_DCIM_nameless.bin.data");
  EXPECT_EQ(dev.Object("oCard/Music").DisplayName(), "oCard_Music");
  // Paths join display names from the storage down with backslashes, and the device object's path
  // is its own name.
  EXPECT_EQ(dev.Object("oCard/DCIM/100/IMG_1.JPG").Path(), "Card\\DCIM\\100\\IMG_1.JPG");
  EXPECT_EQ(dev.Object("oCard").Path(), "Card");
  EXPECT_EQ(content.DeviceObject()->Path(), "Camera");

  // Lookup by path walks the names from a storage and ignores case. A leading backslash, a colon,
  // an empty path, an unknown part, or the device's name as the first part finds nothing.
  struct Case {
    const char *Path;
    const char *Id;  // nullptr: nothing found
  } cases[] = {
      {"Card\\DCIM\\100\\IMG_2.JPG", "oCard/DCIM/100/IMG_2.JPG"},
      {"card\\dcim\\100\\img_2.jpg", "oCard/DCIM/100/IMG_2.JPG"},  // names ignore case
      {"Card", "oCard"},
      {"Phone\\Empty", "oPhone/Empty"},
      {"Nope\\DCIM", nullptr},
      {"Card\\Nope", nullptr},
      {"\\Card\\DCIM", nullptr},
      {"Card\\DCIM:x", nullptr},
      {"", nullptr},
      {"Camera\\Card", nullptr},  // the device is no part of a path
  };
  for (const Case &c : cases) {
    TPortableDeviceObject *found = content.GetObjectByPath(c.Path);
    EXPECT_EQ(found ? found->ObjectID() : QString(), QString::fromLatin1(c.Id)) << c.Path;
    // The index lookup agrees with the object lookup and gives -1 where nothing is found.
    EXPECT_EQ(content.GetObjectIndexByPath(c.Path), found ? found->Index() : -1) << c.Path;
  }
}

TEST(PortableDevice, CutFirstPathPart)
{
  struct Case {
    // CutFirstPathPart returns the part before the first backslash and leaves the rest in the
    // path, dropping a trailing backslash. A leading backslash or a colon in the first part gives
    // an empty result and leaves the path unchanged.
    const char *Path, *First, *Rest;
  } cases[] = {
      {"a\\b\\c", "a", "b\\c"}, {"a", "a", ""},           {"", "", ""},
      {"\\a\\b", "", "\\a\\b"}, {"a:b\\c", "", "a:b\\c"}, {"a\\", "a", ""},
  };
  for (const Case &c : cases) {
    QString path = c.Path;
    EXPECT_EQ(CutFirstPathPart(path), c.First) << c.Path;
    EXPECT_EQ(path, c.Rest) << c.Path;
  }
}

TEST(PortableDevice, ExtensionRulesAndObjectTypes)
{
  TDeviceFolders root;
  root.File("D/S/photo", "p");
  root.File("D/S/photo.jpeg", "p");
  root.File("D/S/blob", "b");
  root.File("D/S/playlist.m3u", "p");
  TOpenDevice dev(root, "D");
  ASSERT_TRUE(dev.Device);
  // A .jpeg file has the Exif format, whose extension is jpg.
  TPortableDeviceObject &jpeg = dev.Object("oS/photo.jpeg");
  EXPECT_EQ(jpeg.ObjectFormat(), ofExif);
  EXPECT_EQ(jpeg.ObjectExtension(), "jpg");
  // AddNameExtension appends .jpg only when the last part of the name has no dot. A name ending in
  // a dot or carrying another extension is kept as it is, and a dot in a folder part does not
  // count.
  struct Case {
    const char *Name, *Result;
  } cases[] = {{"photo", "photo.jpg"},
               {"photo.png", "photo.png"},
               {"photo.", "photo."},
               {"a.b/photo", "a.b/photo.jpg"}};
  for (const Case &c : cases)
    EXPECT_EQ(jpeg.AddNameExtension(c.Name), c.Result) << c.Name;
  // A file of unknown format gets no extension added, and it is still a file.
  TPortableDeviceObject &blob = dev.Object("oS/blob");
  EXPECT_EQ(blob.ObjectFormat(), ofUnknown);
  EXPECT_EQ(blob.AddNameExtension("blob"), "blob");
  EXPECT_EQ(blob.ObjectType(), otFile);
  EXPECT_EQ(dev.Object("oS/playlist.m3u").ContentType(), ctPlayList);
  // A top folder of the device is a root, not a folder.
  EXPECT_EQ(dev.Object("oS").ObjectType(), otRoot);

  // The tables: a content type outside the file types is neither file nor folder.
  EXPECT_FALSE(IsFileContentType(ctAudioAlbum));
  EXPECT_TRUE(IsFileContentType(ctImage));
  // A fixed GUID and a random one both map to ctUnknown, while each of the two fixed format GUIDs
  // maps to its table entry.
  EXPECT_EQ(ContentTypeIndex(QUuid("{80E170D2-1055-4A3E-B952-82CC4F8A8689}")), ctUnknown);
  EXPECT_EQ(ContentTypeIndex(QUuid::createUuid()), ctUnknown);
  EXPECT_EQ(ObjectFormatIndex(QUuid("{38010000-AE6C-4804-98BA-C57B46965FE7}")), ofExif);
  EXPECT_EQ(ObjectFormatIndex(QUuid("{30ABA7AC-6FFD-4C23-A359-3E9B52F3F1C8}")), ofM4a);
  EXPECT_EQ(ObjectFormatIndex(QUuid::createUuid()), ofUnknown);
  // Only listed values have names: 1 and 6 have one, while 2 and 7 give an empty string.
  EXPECT_EQ(PowerSourceName(1), "External");
  EXPECT_EQ(PowerSourceName(2), "");
  EXPECT_EQ(DeviceTypeName(6), "Audio Recorder");
  EXPECT_EQ(DeviceTypeName(7), "");
}

TEST(PortableDevice, ObjectIdsCompareExactly)
{
  TDeviceFolders root;
  // The two files differ only in the case of their names, and both contents are five bytes long.
  root.File("D/S/a.txt", "lower");
  root.File("D/S/A.txt", "upper");
  TOpenDevice dev(root, "D");
  ASSERT_TRUE(dev.Device);
  auto &content = dev.Content();
  ASSERT_TRUE(content.GetObjectByID("oS/a.txt"));
  ASSERT_TRUE(content.GetObjectByID("oS/A.txt"));
  EXPECT_NE(content.GetObjectByID("oS/a.txt"), content.GetObjectByID("oS/A.txt"));
  EXPECT_EQ(content.GetObjectByID("oS/a.txt")->Size(), 5);
  EXPECT_EQ(content.GetObjectByID("oS/A.txt")->Size(), 5);
  EXPECT_EQ(content.GetObjectByID("oS/A.txt")->OriginalName(), "A.txt");
  // Ids are compared exactly, so each spelling finds its own object and an id in the wrong case
  // finds none.
  EXPECT_EQ(content.GetObjectByID("os/a.txt"), nullptr);
  EXPECT_EQ(content.GetObjectByID("OS/A.TXT"), nullptr);
}

TEST(PortableDevice, ReadsGoThroughTheStreamInTheTransferSize)
{
  TDeviceFolders root;
  // The data is two full transfer blocks plus 1234 bytes, filled with the index modulo 251 so that
  // a misplaced block would not match.
  QByteArray data(FolderDeviceBackend::TransferBlockSize * 2 + 1234, '\0');
  for (qsizetype i = 0; i < data.size(); ++i)
    data[i] = char(i % 251);
  root.File("D/S/video.mp4", data);
  root.SetTime("D/S/video.mp4", 1700000000);
  TOpenDevice dev(root, "D");
  ASSERT_TRUE(dev.Device);
  TFileData fileData;
  // With true, GetFileData opens a stream and sets its buffer size to the backend's transfer block
  // size.
  ASSERT_EQ(dev.Object("oS/video.mp4").GetFileData(fileData, true), 0);
  EXPECT_EQ(fileData.FileName, "video.mp4");
  EXPECT_EQ(fileData.FileSize, data.size());
  EXPECT_EQ(fileData.FileAttr, uint32_t(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(fileData.TimeStamps.Valid);
  EXPECT_EQ(fileData.TimeStamps.LastWriteTime, UnixTimeToFileTime(1700000000));
  ASSERT_TRUE(fileData.StreamData.FileStream);
  EXPECT_EQ(fileData.StreamData.BufferSize, FolderDeviceBackend::TransferBlockSize);

  TRecordingStream source(fileData.StreamData.FileStream);
  TMemoryStream target;
  EXPECT_EQ(CopyStream(source, target, fileData.StreamData.BufferSize), 0);
  EXPECT_EQ(target.Data(), data);
  // There are four reads of the full block size: two are filled, one returns the last 1234 bytes,
  // and one finds the end of the data.
  EXPECT_EQ(source.Requests, std::vector<int64_t>(4, FolderDeviceBackend::TransferBlockSize));

  TFileData folderData;
  // A folder gets the directory attribute and no stream.
  ASSERT_EQ(dev.Object("oS").GetFileData(folderData, true), 0);
  EXPECT_EQ(folderData.FileAttr, uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(folderData.StreamData.FileStream);
}

TEST(PortableDevice, AReadThatFailsPartWayLeavesNoFile)
{
  TDeviceFolders root;
  root.File("D/S/good.bin", QByteArray(5000, 'g'));
  root.File("D/S/bad.bin", QByteArray(300000, 'b'));
  // The read of bad.bin fails 30000 bytes short of its end.
  root.Text("D/.qy-faults.ini", "[Read]\nS/bad.bin=0x8007001E@270000\n");
  TOpenDevice dev(root, "D");
  ASSERT_TRUE(dev.Device);
  const QString target = root.Path("out.bin");
  WriteFileBytes(target, "kept");
  // The failed copy returns the read's HRESULT and leaves the existing target file as it was. The
  // good copy after it replaces that file.
  EXPECT_EQ(dev.Object("oS/bad.bin").CopyToFile(target), HRESULT(0x8007001E));
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "kept");  // the old file stays as it was
  kept.close();

  EXPECT_EQ(dev.Object("oS/good.bin").CopyToFile(target), 0);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray(5000, 'g'));

  // Copying a folder throws and creates no file.
  EXPECT_THROW(dev.Object("oS").CopyToFile(root.Path("folder.bin")), EOleSysError);
  EXPECT_FALSE(QFile::exists(root.Path("folder.bin")));
}

TEST(PortableDevice, AnUndatedObjectKeepsNoDate)
{
  TDeviceFolders root;
  root.File("D/S/undated.jpg", "u");
  root.Text("D/.qy-faults.ini", "[Props]\nS/undated.jpg=nodate\n");
  TOpenDevice dev(root, "D");
  ASSERT_TRUE(dev.Device);
  TPortableDeviceObject &object = dev.Object("oS/undated.jpg");
  // Without dates both times read 0 and HasLastWriteTime is false. The file data marks its time
  // stamps invalid with a zeroed FILETIME, while the size is still filled in.
  EXPECT_EQ(object.LastWriteTime(), 0.0);
  EXPECT_EQ(object.CreationTime(), 0.0);
  EXPECT_FALSE(object.HasLastWriteTime());
  TFileData data;
  ASSERT_EQ(object.GetFileData(data, false), 0);
  EXPECT_FALSE(data.TimeStamps.Valid);
  EXPECT_EQ(data.TimeStamps.LastWriteTime, FILETIME{});
  EXPECT_EQ(data.FileSize, 1);
}

TEST(PortableDevice, NamesFromTheDeviceBecomeSafeFileNames)
{
  TDeviceFolders root;
  // The friendly name holds dots, slashes, a backslash and a colon.
  root.Text("D/device.ini", "[Device]\nFriendlyName=../../etc/x\\y:z\n");
  // A file name with a backslash, a colon and the control character 1.
  const QString odd = QStringLiteral(
      "a\\b:c\x01"
      "d");
  root.File("D/S/" + odd, "x");
  root.File("D/S/...", "dots");
  root.File("D/S/..\\..\\up.txt", "up");
  root.Folder("Nameless/S");
  // The entry for . removes the name of the Nameless device itself, so the manager lists it under
  // the fallback name.
  root.Text("Nameless/.qy-faults.ini", "[Props]\n.=noname\n");
  TPortableDeviceManager manager(FolderBackends({root.Root()}));
  ASSERT_EQ(manager.DeviceCount(), 2);
  // Slashes, backslashes and colons become underscores while the dots stay, and the same text is
  // the device's name.
  EXPECT_EQ(manager.DeviceList().Data(0).FriendlyName, ".._.._etc_x_y_z");
  EXPECT_EQ(manager.DeviceList().Data(1).FriendlyName, "<Unknown device>");
  TPortableDevice *device = manager.GetDevice(0);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->DeviceName(), ".._.._etc_x_y_z");
  ASSERT_TRUE(device->Content()->Refresh());
  struct Case {
    QString Id, Name;
  } cases[] = {
      {"oS/" + odd, "a_b_c_d"},
      {"oS/...", "___"},
      {"oS/..\\..\\up.txt", ".._.._up.txt"},
  };
  for (const Case &c : cases) {
    TPortableDeviceObject *object = device->Content()->GetObjectByID(c.Id);
    ASSERT_TRUE(object) << c.Id.toStdString();
    EXPECT_EQ(object->DisplayName(), c.Name);
    EXPECT_EQ(object->Path(), "S\\" + c.Name);
    TFileData data;
    ASSERT_EQ(object->GetFileData(data, false), 0);
    EXPECT_EQ(data.FileName, c.Name);
  }
  // Device lookup by name ignores case.
  EXPECT_EQ(manager.GetDeviceByName("<UNKNOWN DEVICE>")->DeviceName(), "<Unknown device>");
}

TEST(PortableDevice, ManagerListsEveryBackendAndOpensOneDeviceAtATime)
{
  TDeviceFolders a, b;
  a.Text("Phone/device.ini", "[Device]\nFriendlyName=Phone\n");
  a.Folder("Phone/Internal");
  b.Folder("Stick/Data");
  TPortableDeviceManager manager(FolderBackends({a.Root(), b.Root()}));
  ASSERT_EQ(manager.DeviceCount(), 2);
  EXPECT_EQ(manager.DeviceList().DeviceId(1), "dir:Stick");
  EXPECT_EQ(manager.GetDevice(2), nullptr);
  EXPECT_EQ(manager.SelectedDevice(), nullptr);
  // Getting a device by name also makes it the selected device.
  TPortableDevice *phone = manager.GetDeviceByName("PHONE");
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->DeviceID(), "dir:Phone");
  EXPECT_EQ(manager.SelectedDevice(), phone);
  // Device ids match exactly, so dir:stick finds nothing.
  EXPECT_EQ(manager.GetDeviceByID("dir:stick"), nullptr);  // ids are exact
  TPortableDevice *stick = manager.GetDeviceByID("dir:Stick");
  ASSERT_TRUE(stick);
  EXPECT_EQ(stick->DeviceName(), "Stick");

  // A failing backend does not hide the devices of the others.
  std::vector<std::shared_ptr<DeviceBackend>> backends = FolderBackends({a.Root()});
  // With the failing backend placed first, the manager's constructor throws the backend's HRESULT.
  // The message names the call and the backend's prefix and holds no hex code.
  backends.insert(backends.begin(), std::make_shared<TFailingBackend>());
  try {
    TPortableDeviceManager failing(backends);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError &e) {
    EXPECT_EQ(e.ErrorCode(), HRESULT(0x80070015));
    EXPECT_TRUE(e.Message().startsWith("Error calling: TPortableDeviceManager.Refresh: bad : "))
        << e.Message().toStdString();
    EXPECT_FALSE(e.Message().contains("0x")) << e.Message().toStdString();
  }
}

TEST(PortableDevice, OleErrorTexts)
{
  struct Case {
    uint32_t Code;
    const char *Message;
  } cases[] = {
      {0x8007001F, "Where : The operation failed."},
      {0x8000FFFF, "Where : <Unknown error code>"},
  };
  for (const Case &c : cases) {
    try {
      // RaiseOleError throws for both codes with Where, a colon and then the system text, or the
      // unknown-code text when the code has none.
      RaiseOleError(HRESULT(c.Code), "Where");
    } catch (const EOleSysError &e) {
      EXPECT_EQ(e.Message().toStdString(), c.Message);
      EXPECT_EQ(uint32_t(e.ErrorCode()), c.Code);
    }
  }
  // CheckResult throws only for a negative result, so 0 and 1 both pass.
  EXPECT_NO_THROW(CheckResult(0, "x"));
  EXPECT_NO_THROW(CheckResult(1, "x"));
  EXPECT_THROW(CheckResult(HRESULT(0x80070005), "x"), EOleSysError);
}

TEST(PortableDevice, AnObjectReportedTwiceIsListedOnce)
{
  // "b" is listed twice by "a", and "c" names its own ancestor "a": each object is listed once,
  // and each folder whose listing repeated an object is an error entry.
  TPortableDeviceManager manager({std::make_shared<TListedBackend>(QHash<QString, QStringList>{
      {DeviceRootObjectId, {"s"}}, {"s", {"a"}}, {"a", {"b", "b", "c"}}, {"c", {"a"}}})});
  TPortableDevice *device = manager.GetDevice(0);
  ASSERT_TRUE(device);
  TPortableDeviceContent &content = *device->Content();
  // Refresh reports failure because of the repeats, yet the content holds each id once in
  // pre-order; c's listing of a adds nothing.
  EXPECT_FALSE(content.Refresh());
  QStringList ids;
  for (int i = 0; i < content.ObjectCount(); ++i)
    ids << content.GetObject(i)->ObjectID();
  EXPECT_EQ(ids, QStringList({"DEVICE", "s", "a", "b", "c"}));
  ASSERT_EQ(content.ErrorObjects().Count(), 2);
  EXPECT_EQ(content.ErrorObjects().ObjectId(0), "a");
  EXPECT_EQ(content.ErrorObjects().ObjectId(1), "c");
  // A repeated object is recorded under Win32 code 13.
  EXPECT_EQ(content.ErrorObjects().GetErrorCode(0), HResultFromWin32(13));
}

// A device may report a tree of any depth (an MTP device reports what it likes): it is read
// without recursion down to MaxObjectLevel; the object there is kept without its children and
// is the one error entry. Paths of the deepest objects are built whole.
TEST(PortableDevice, ADeepTreeIsReadDownToTheLevelLimit)
{
  // The chain is longer than MaxObjectLevel, so reading stops there. That leaves the device object
  // plus one object for each level from 1 to MaxObjectLevel.
  constexpr int depth = 30000;
  QHash<QString, QStringList> tree;
  tree.insert(DeviceRootObjectId, {"o1"});
  for (int i = 1; i < depth; ++i)
    tree.insert(QStringLiteral("o%1").arg(i), {QStringLiteral("o%1").arg(i + 1)});
  TPortableDeviceManager manager({std::make_shared<TListedBackend>(tree)});
  TPortableDevice *device = manager.GetDevice(0);
  ASSERT_TRUE(device);
  TPortableDeviceContent &content = *device->Content();
  EXPECT_FALSE(content.Refresh());
  EXPECT_EQ(content.ObjectCount(), MaxObjectLevel + 1);
  const QString deepest = QStringLiteral("o%1").arg(MaxObjectLevel);
  ASSERT_EQ(content.ErrorObjects().Count(), 1);
  EXPECT_EQ(content.ErrorObjects().ObjectId(0), deepest);
  EXPECT_EQ(content.ErrorObjects().GetErrorCode(0), TooDeepResult);
  TPortableDeviceObject *object = content.GetObjectByID(deepest);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->Level(), MaxObjectLevel);
  EXPECT_EQ(object->ChildCount(), 0);
  // The path has one part per level from o1 down, MaxObjectLevel parts in all, and the device's
  // name is not among them.
  const QStringList parts = object->Path().split(u'\\');
  ASSERT_EQ(parts.size(), MaxObjectLevel);
  EXPECT_EQ(parts.front(), "o1");
  EXPECT_EQ(parts.back(), deepest);
}

// Which properties of an object may be written: the last write and the size of a file, the
// last write of a folder, never the creation time (the system keeps it); nothing of an object
// the device keeps read-only, or that it does not hold.
TEST(PortableDevice, CanWritePropertyPerObjectAndProperty)
{
  TDeviceFolders root;
  MakeCamera(root);
  // readonly marks song.mp3 as read-only on the device.
  root.File("Cam/.qy-faults.ini", "[Props]\nCard/Music/song.mp3=readonly\n");
  TOpenDevice open(root, "Cam");
  struct Case {
    const char *Id;
    bool LastWrite, Size, Creation;
  };
  const Case cases[] = {
      {"oCard/DCIM/readme.txt", true, true, false},
      {"oCard/DCIM", true, false, false},
      {"oCard/Music/song.mp3", false, false, false},
  };
  for (const Case &c : cases) {
    TPortableDeviceObject &object = open.Object(QString::fromUtf8(c.Id));
    EXPECT_EQ(object.CanWriteProperty(opLastWriteTime), c.LastWrite) << c.Id;
    EXPECT_EQ(object.CanWriteProperty(opSize), c.Size) << c.Id;
    EXPECT_EQ(object.CanWriteProperty(opCreationTime), c.Creation) << c.Id;
  }
  // After the file is deleted on disk, the object is still found in the content, but the device no
  // longer holds it, so its write time can no longer be written.
  QFile::remove(root.Path("Cam/Card/DCIM/readme.txt"));
  EXPECT_FALSE(open.Object("oCard/DCIM/readme.txt").CanWriteProperty(opLastWriteTime));
}
