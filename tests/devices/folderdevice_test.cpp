/*
 * Tests the folder-device backend directly, below the portable-device layer. It checks which
 * folders of the roots become devices and how object ids map to paths below a device folder. It
 * also checks what properties and streams a session gives, that links and named pipes are refused,
 * and how the fault file turns chosen listings, reads and properties into failures. Small helpers
 * collect ids, open a session with a success check, and drain a stream block by block, turning a
 * stream error into an HRESULT.
 */
#include "devices/folderdevice.h"
#include "devices/devicetables.h"
#include "engine/files/filedata.h"
#include "platform/winerror.h"

#include "devicefixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

// Keeps the devices' order, so a comparison of the result also checks the order of the listing.
QStringList Ids(const QList<TDeviceInfo> &Devices)
{
  QStringList ids;
  for (const TDeviceInfo &info : Devices)
    ids << info.Id;
  return ids;
}

// Records a test failure and returns an empty pointer when Open gives a nonzero result.
std::unique_ptr<DeviceSession> OpenDevice(FolderDeviceBackend &Backend, const QString &Id)
{
  std::unique_ptr<DeviceSession> session;
  EXPECT_EQ(Backend.Open(Id, session), 0) << Id.toStdString();
  return session;
}

// Reads Block bytes at a time until Read returns 0 or less. A stream error ends the loop and keeps
// the bytes read so far. When Failure is given, the error's Win32 code is stored there as an
// HRESULT; otherwise Failure is left untouched.
QByteArray ReadAll(TStream &Stream, int64_t Block, HRESULT *Failure = nullptr)
{
  QByteArray all, buffer(Block, '\0');
  try {
    for (int64_t n; (n = Stream.Read(buffer.data(), Block)) > 0;)
      all.append(buffer.constData(), n);
  } catch (const EStreamError &e) {
    if (Failure)
      *Failure = HResultFromWin32(e.ErrorCode());
  }
  return all;
}

}  // namespace

TEST(FolderDevice, DevicesOfEveryRootWithTheirIni)
{
  TDeviceFolders a, b;
  a.Folder("Phone/Internal");
  a.Text("Phone/device.ini",
         "[Device]\nFriendlyName=My phone\nManufacturer=Acme\n"
         "Description=Phone of Acme\nModel=A1\nPowerLevel=80\nDeviceType=3\n");
  a.Folder(".hidden");
  b.Folder("Camera/Card");
  b.Folder("Phone/Other");  // the same name in a later root is left out
  // The roots are searched in the order given. The root that does not exist sits between the other
  // two, and the devices of b are still listed after it.
  FolderDeviceBackend backend({a.Root(), a.Path("missing"), b.Root()});
  QList<TDeviceInfo> devices;
  ASSERT_EQ(backend.ListDevices(devices), 0);
  // Only two devices appear. The dot folder is no device, and the second Phone under b is dropped
  // because a.Root() comes first.
  EXPECT_EQ(Ids(devices), QStringList({"dir:Phone", "dir:Camera"}));
  EXPECT_EQ(devices[0].FriendlyName, "My phone");
  EXPECT_EQ(devices[0].Manufacturer, "Acme");
  EXPECT_EQ(devices[0].Description, "Phone of Acme");
  EXPECT_EQ(devices[1].FriendlyName, "Camera");  // no device.ini: the folder's name
  EXPECT_TRUE(devices[1].HasFriendlyName);

  auto session = OpenDevice(backend, "dir:Phone");
  ASSERT_TRUE(session);
  const TDeviceProps props = session->DeviceProperties();
  EXPECT_EQ(props.Model, "A1");
  EXPECT_EQ(props.PowerLevel, 80u);
  EXPECT_EQ(props.DeviceType, 3u);

  // Each bad id gets the same result and leaves the session empty. These ids name no folder, climb
  // out of the root, name a hidden folder, name nothing, carry another prefix, or have no prefix
  // at all.
  for (const char *bad : {"dir:missing", "dir:..", "dir:.hidden", "dir:", "mtp:Phone", "Phone"}) {
    std::unique_ptr<DeviceSession> none;
    EXPECT_EQ(backend.Open(bad, none), HResultFromWin32(21)) << bad;
    EXPECT_FALSE(none);
  }
}

TEST(FolderDevice, RootsFromTheEnvironment)
{
  // Empty entries between or after the colons are dropped, so this value gives two roots.
  ScopedEnv env("QY_DEVICE_DIRS", "/a::/b/c:");
  EXPECT_EQ(FolderDeviceBackend::RootsFromEnvironment(), QStringList({"/a", "/b/c"}));
}

TEST(FolderDevice, StoragesFoldersAndFilesWithTheirProperties)
{
  TDeviceFolders root;
  root.File("Cam/device.ini", "[Device]\n");
  root.File("Cam/loose.txt", "not an object");
  root.File("Cam/Card/DCIM/IMG_1.JPG", "jpeg");
  root.File("Cam/Card/notes.txt", "hello");
  root.File("Cam/Card/.nomedia");
  root.SetTime("Cam/Card/notes.txt", 1700000000);
  FolderDeviceBackend backend({root.Root()});
  auto session = OpenDevice(backend, "dir:Cam");
  ASSERT_TRUE(session);

  // The root object's children are the storages, which are the folders of the device folder;
  // loose.txt and device.ini beside them are no objects. Each id is o followed by the path below
  // the device folder.
  QStringList ids;
  ASSERT_EQ(session->Children(DeviceRootObjectId, ids), 0);
  EXPECT_EQ(ids, QStringList({"oCard"}));
  ASSERT_EQ(session->Children("oCard", ids), 0);
  // The expected children are in byte order of their names, and the dot file is included.
  EXPECT_EQ(ids, QStringList({"oCard/.nomedia", "oCard/DCIM", "oCard/notes.txt"}));

  // A storage is a functional object whose parent is the root id. A folder has no original name,
  // while a file keeps its own name there, along with its size and dates.
  TDeviceObjectProps props;
  ASSERT_EQ(session->Properties("oCard", props), 0);
  EXPECT_EQ(props.Name, "Card");
  EXPECT_EQ(props.ParentId, DeviceRootObjectId);
  EXPECT_EQ(ContentTypeIndex(props.ContentType), ctFunctionalObject);
  ASSERT_EQ(session->Properties("oCard/DCIM", props), 0);
  EXPECT_EQ(ContentTypeIndex(props.ContentType), ctFolder);
  EXPECT_EQ(props.OriginalName, "");
  ASSERT_EQ(session->Properties("oCard/DCIM/IMG_1.JPG", props), 0);
  EXPECT_EQ(props.ParentId, "oCard/DCIM");
  EXPECT_EQ(ObjectFormatIndex(props.Format), ofExif);
  EXPECT_EQ(ContentTypeIndex(props.ContentType), ctImage);
  ASSERT_EQ(session->Properties("oCard/notes.txt", props), 0);
  EXPECT_EQ(props.OriginalName, "notes.txt");
  EXPECT_EQ(props.Size, 5u);
  EXPECT_EQ(ContentTypeIndex(props.ContentType), ctDocument);
  ASSERT_TRUE(props.Modified.has_value());  // a local date-time of the modification time
  // Turning the local date-time back into a file time must give the same value as the Unix seconds
  // set by SetTime above.
  EXPECT_EQ(LocalDateTimeToFileTime(*props.Modified), UnixTimeToFileTime(1700000000));

  // Each of these ids fails both for properties and for opening. They climb out of the storage,
  // give an absolute path after o, hold an empty part, lack the o prefix, or have nothing after o.
  for (const char *bad : {"oCard/../..", "o/etc", "oCard//x", "Card", "o"}) {
    EXPECT_LT(session->Properties(bad, props), 0) << bad;
    std::shared_ptr<TStream> stream;
    EXPECT_LT(session->OpenRead(bad, stream), 0) << bad;
  }
  EXPECT_LT(session->Properties("oCard/missing", props), 0);
}

// A named pipe among the files is refused at once as no file to copy (in the words Kavrin skips
// one with): the open never waits for a program that writes to it.
TEST(FolderDevice, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
  // A FIFO named like a picture is made beside an ordinary file.
  TDeviceFolders root;
  root.File("Cam/Card/a.txt", "a");
  const QByteArray pipe = QFile::encodeName(root.Path("Cam/Card/pipe.jpg"));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  FolderDeviceBackend backend({root.Root()});
  const std::unique_ptr<DeviceSession> session = OpenDevice(backend, "dir:Cam");
  ASSERT_TRUE(session);
  // The open runs on another thread, so an open that blocks cannot hang the test thread itself.
  auto opened = std::async(std::launch::async, [&] {
    std::shared_ptr<TStream> stream;
    return session->OpenRead("oCard/pipe.jpg", stream);
  });
  // Only an open that waits is ended here, by a writer.
  if (opened.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waits for a writer of the pipe";
    // Opening the write end releases a reader that is blocked in open, so the waiting thread can
    // end before the test finishes.
    const int writer = ::open(pipe.constData(), O_WRONLY | O_CLOEXEC);
    opened.wait();
    ::close(writer);
  } else {
    const HRESULT result = opened.get();
    EXPECT_LT(result, 0);
    EXPECT_EQ(DeviceResultMessage(result), "a named pipe is no file to copy");
  }
  // After the pipe was refused, the same session still opens ordinary files.
  std::shared_ptr<TStream> stream;
  EXPECT_EQ(session->OpenRead("oCard/a.txt", stream), 0);
  // Any other failure keeps the system's words.
  EXPECT_EQ(DeviceResultMessage(HResultFromWin32(platform::ERROR_ACCESS_DENIED)),
            "Permission denied");
}

// A link inside the device is never followed: it is no object of a listing, no folder to list
// and no file to read or change, wherever it leads (a dangling one included).
TEST(FolderDevice, LinksInsideTheDeviceAreNeverFollowed)
{
  TDeviceFolders root;
  root.File("Cam/Card/a.txt", "a");
  root.File("Elsewhere/secret.txt", "secret");
  // Makes Rel a symbolic link with the given target text. A relative target resolves from the
  // link's own folder, so ../Elsewhere placed in Cam and ../../Elsewhere placed in Cam/Card both
  // reach the Elsewhere folder beside the device.
  const auto link = [&](const char *Target, const QString &Rel) {
    ASSERT_EQ(::symlink(Target, QFile::encodeName(root.Path(Rel)).constData()), 0);
  };
  link("../Elsewhere", "Cam/Linked");
  link("../../Elsewhere", "Cam/Card/dir");
  link("../../Elsewhere/secret.txt", "Cam/Card/f.txt");
  link("nowhere", "Cam/Card/dangling");
  FolderDeviceBackend backend({root.Root()});
  const std::unique_ptr<DeviceSession> session = OpenDevice(backend, "dir:Cam");
  ASSERT_TRUE(session);

  // The storages and a storage's objects: no link among them.
  QStringList ids;
  for (const auto &[folder, listed] : {std::pair(DeviceRootObjectId, "oCard"),
                                       std::pair(QStringLiteral("oCard"), "oCard/a.txt")}) {
    ASSERT_EQ(session->Children(folder, ids), 0) << folder.toStdString();
    EXPECT_EQ(ids, QStringList({listed}));
  }
  // Both links lead to a real folder, yet listing them as folders fails with path-not-found and
  // leaves ids empty instead of listing Elsewhere.
  for (const char *folder : {"oLinked", "oCard/dir"}) {
    EXPECT_EQ(session->Children(folder, ids), HResultFromWin32(platform::ERROR_PATH_NOT_FOUND))
        << folder;
    EXPECT_TRUE(ids.isEmpty());
  }
  std::shared_ptr<TStream> stream;
  // The link to a file opens no stream and allows no property write, while the real file beside it
  // does both.
  EXPECT_LT(session->OpenRead("oCard/f.txt", stream), 0);
  EXPECT_FALSE(stream);
  EXPECT_FALSE(session->CanWriteProperty("oCard/f.txt", opLastWriteTime));
  EXPECT_FALSE(session->CanWriteProperty("oCard/f.txt", opSize));
  ASSERT_EQ(session->OpenRead("oCard/a.txt", stream), 0);
  EXPECT_EQ(ReadAll(*stream, 16), "a");
  EXPECT_TRUE(session->CanWriteProperty("oCard/a.txt", opLastWriteTime));
  EXPECT_TRUE(session->CanWriteProperty("oCard/a.txt", opSize));
}

TEST(FolderDevice, FaultFileActsOutListingReadingAndPropertyFailures)
{
  TDeviceFolders root;
  for (const char *name : {"a", "b", "c"})
    root.File(QStringLiteral("D/S/part/%1").arg(name), "x");
  root.File("D/S/broken/x", "x");
  root.File("D/S/data.bin", QByteArray(1000, 'd'));
  root.File("D/S/undated.txt", "u");
  // Each section maps storage-relative paths to faults. A suffix @N lets N entries be listed, or N
  // bytes be read, before the given HRESULT. In the Props section, nodate drops an object's dates
  // and noname drops its names.
  root.Text("D/.qy-faults.ini",
            "[Enum]\nS/broken=0x8007001F\nS/part=0x80070015@2\n"
            "[Read]\nS/data.bin=0x8007001E@700\n"
            "[Props]\nS/undated.txt=nodate\nS/part/a=noname\n");
  FolderDeviceBackend backend({root.Root()});
  auto session = OpenDevice(backend, "dir:D");
  ASSERT_TRUE(session);

  QStringList ids;
  EXPECT_EQ(session->Children("oS/broken", ids), HRESULT(0x8007001F));
  EXPECT_TRUE(ids.isEmpty());
  EXPECT_EQ(session->Children("oS/part", ids), HRESULT(0x80070015));
  // With @2 the listing returns the failure together with the first two children, a and b; c is
  // not listed.
  EXPECT_EQ(ids, QStringList({"oS/part/a", "oS/part/b"}));  // read before the failure

  std::shared_ptr<TStream> stream;
  ASSERT_EQ(session->OpenRead("oS/data.bin", stream), 0);
  HRESULT failure = 0;
  // Exactly the first 700 bytes arrive before the stream throws, even though 700 is no multiple of
  // the 256-byte block.
  EXPECT_EQ(ReadAll(*stream, 256, &failure), QByteArray(700, 'd'));
  EXPECT_EQ(failure, HRESULT(0x8007001E));

  TDeviceObjectProps props;
  // nodate removes both dates but keeps the name, while noname removes both the name and the
  // original name.
  ASSERT_EQ(session->Properties("oS/undated.txt", props), 0);
  EXPECT_FALSE(props.Modified.has_value());
  EXPECT_FALSE(props.Created.has_value());
  EXPECT_EQ(props.Name, "undated.txt");
  ASSERT_EQ(session->Properties("oS/part/a", props), 0);
  EXPECT_EQ(props.Name, "");
  EXPECT_EQ(props.OriginalName, "");
}

TEST(FolderDevice, StreamsReadTheWholeObjectInBlocks)
{
  TDeviceFolders root;
  QByteArray data;
  // Each byte is the low byte of 7 times its index, so data read from the wrong offset would
  // differ.
  for (int i = 0; i < 300000; ++i)
    data.append(char(i * 7));
  root.File("D/S/big.bin", data);
  FolderDeviceBackend backend({root.Root()});
  auto session = OpenDevice(backend, "dir:D");
  std::shared_ptr<TStream> stream;
  ASSERT_EQ(session->OpenRead("oS/big.bin", stream), 0);
  HRESULT failure = 0;
  // The whole file comes back in blocks of the session's transfer size with no error. Because the
  // stream is read-only, the write below throws.
  EXPECT_EQ(ReadAll(*stream, session->TransferSize(), &failure), data);
  EXPECT_EQ(failure, 0);
  EXPECT_THROW(stream->Write("x", 1), EStreamError);
}
