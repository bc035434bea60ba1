// device-cli: the portable-device layer from a shell, to try it on a real phone or camera (and
// on folder devices, see devices/folderdevice.h) and for the device benchmark. A development
// tool, not part of any program.
//
//   device-cli list                         the devices of every backend, one per line
//   device-cli tree DEVICE                  the object tree of DEVICE (an id from "list")
//   device-cli copy DEVICE OBJECT FILE      copies OBJECT to FILE; OBJECT is a path such as
//                                           "Internal storage\DCIM\IMG_0001.JPG" or "id:" and
//                                           an object id from "tree --ids"
//   device-cli read DEVICE                  lists the tree, then reads every file object
//                                           through its stream (for the benchmark)
//
// "tree" takes --ids (show object ids). Exit code 0 on success; 1 when the device reports a
// failure (listing errors included), which goes to standard error; 2 for a wrong command line.
#include "core/format.h"
#include "core/safename.h"
#include "devices/portabledevice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void Out(const QString &Text)
{
  std::fputs(Text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

void Err(const QString &Text)
{
  std::fputs(Text.toUtf8().constData(), stderr);
  std::fputc('\n', stderr);
}

int Usage()
{
  Err("usage: device-cli list | tree DEVICE [--ids] | copy DEVICE OBJECT FILE | read DEVICE");
  return ExitUsage;
}

// A sink that counts what is written and keeps nothing.
class TCountingSink : public TStream {
 public:
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t Count) override
  {
    FCount += Count;
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  void SetSize(int64_t) override {}
  int64_t Count() const { return FCount; }

 private:
  int64_t FCount = 0;
};

// The backends whose listing works; the others are named on standard error and left out, so
// that one failing backend (no USB access, say) does not hide the devices of the others.
std::vector<std::shared_ptr<DeviceBackend>> WorkingBackends()
{
  std::vector<std::shared_ptr<DeviceBackend>> working;
  for (const auto &backend : AllDeviceBackends()) {
    QList<TDeviceInfo> devices;
    const HRESULT hr = backend->ListDevices(devices);
    if (hr < 0)
      Err(QStringLiteral("%1 devices cannot be listed: %2")
              .arg(backend->Prefix(), SystemErrorMessage(uint32_t(hr))));
    else
      working.push_back(backend);
  }
  return working;
}

QString TypeText(TObjectType Type)
{
  static const char *const names[] = {"unknown", "device", "storage", "folder", "file"};
  return QString::fromLatin1(names[Type]);
}

QString DateText(TPortableDeviceObject &Object)
{
  if (!Object.HasLastWriteTime())
    return QStringLiteral("no date");
  return QDateTime::fromSecsSinceEpoch(DateTimeToUnixTime(Object.LastWriteTime()), Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reports the listing errors; true when there were none.
bool ReportErrors(const TPortableDeviceContent &Content)
{
  const TErrorList &errors = Content.ErrorObjects();
  for (int i = 0; i < errors.Count(); ++i)
    Err(QStringLiteral("listing failed: %1: %2")
            .arg(errors.ObjectId(i), SystemErrorMessage(uint32_t(errors.GetErrorCode(i)))));
  return errors.Count() == 0;
}

int List(TPortableDeviceManager &Manager)
{
  for (int i = 0; i < Manager.DeviceCount(); ++i)
    Out(QStringLiteral("%1\t%2").arg(Manager.DeviceList().DeviceId(i),
                                     Manager.DeviceList().Data(i).FriendlyName));
  return ExitOk;
}

TPortableDevice *OpenAndRead(TPortableDeviceManager &Manager, const QString &Id, bool &Complete)
{
  TPortableDevice *device = Manager.GetDeviceByID(Id);
  if (!device) {
    Err(QStringLiteral("no device %1 (see device-cli list)").arg(Id));
    return nullptr;
  }
  Complete = device->Content()->Refresh();
  return device;
}

int Tree(TPortableDeviceManager &Manager, const QString &Id, bool ShowIds)
{
  bool complete = false;
  TPortableDevice *device = OpenAndRead(Manager, Id, complete);
  if (!device)
    return ExitFailure;
  Out(QStringLiteral("%1 (%2 %3, %4, serial %5, power %6 %7%)")
          .arg(device->DeviceName(), device->Manufacturer(), device->Model(), device->Protocol(),
               device->SerialNumber(), device->PowerSourceAsString())
          .arg(device->PowerLevel()));
  TPortableDeviceContent &content = *device->Content();
  for (int i = 1; i < content.ObjectCount(); ++i) {
    TPortableDeviceObject &object = *content.GetObject(i);
    QString line = QString(2 * (object.Level() - 1), u' ') + ReadableName(object.DisplayName());
    line += QStringLiteral("  [%1").arg(TypeText(object.ObjectType()));
    if (object.ObjectType() == otFile)
      line += QStringLiteral(", %1 bytes, %2").arg(object.Size()).arg(DateText(object));
    line += u']';
    if (ShowIds)
      line += QStringLiteral("  id:") + object.ObjectID();
    Out(line);
  }
  return ReportErrors(content) && complete ? ExitOk : ExitFailure;
}

int Copy(TPortableDeviceManager &Manager, const QString &Id, const QString &ObjectText,
         const QString &Target)
{
  bool complete = false;
  TPortableDevice *device = OpenAndRead(Manager, Id, complete);
  if (!device)
    return ExitFailure;
  TPortableDeviceContent &content = *device->Content();
  TPortableDeviceObject *object = ObjectText.startsWith(QStringLiteral("id:"))
                                      ? content.GetObjectByID(ObjectText.mid(3))
                                      : content.GetObjectByPath(ObjectText);
  if (!object) {
    ReportErrors(content);
    Err(QStringLiteral("no object %1 on %2").arg(ObjectText, Id));
    return ExitFailure;
  }
  const HRESULT hr = object->CopyToFile(Target);
  if (hr < 0) {
    Err(QStringLiteral("copy failed: %1").arg(SystemErrorMessage(uint32_t(hr))));
    return ExitFailure;
  }
  Out(QStringLiteral("%1 -> %2").arg(ReadablePath(object->Path(), u'\\'), Target));
  return ExitOk;
}

int Read(TPortableDeviceManager &Manager, const QString &Id)
{
  bool complete = false;
  TPortableDevice *device = OpenAndRead(Manager, Id, complete);
  if (!device)
    return ExitFailure;
  TPortableDeviceContent &content = *device->Content();
  int files = 0, failed = 0;
  int64_t bytes = 0;
  int index = 0;
  while (TPortableDeviceObject *object = content.FindNextObject(otFile, index)) {
    ++index;
    TFileData data;
    HRESULT hr = object->GetFileData(data, true);
    TCountingSink sink;
    if (hr >= 0)
      hr = CopyStream(*data.StreamData.FileStream, sink, data.StreamData.BufferSize);
    if (hr < 0) {
      ++failed;
      Err(QStringLiteral("read failed: %1: %2")
              .arg(ReadablePath(object->Path(), u'\\'), SystemErrorMessage(uint32_t(hr))));
    }
    ++files;
    bytes += sink.Count();
  }
  Out(QStringLiteral("%1 objects, %2 files, %3 bytes read, %4 failed")
          .arg(content.ObjectCount())
          .arg(files)
          .arg(bytes)
          .arg(failed));
  return ReportErrors(content) && complete && failed == 0 ? ExitOk : ExitFailure;
}

}  // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool showIds = args.removeAll(QStringLiteral("--ids")) > 0;
  if (args.isEmpty())
    return Usage();
  const QString command = args.takeFirst();
  try {
    TPortableDeviceManager manager(WorkingBackends());
    if (command == u"list" && args.isEmpty())
      return List(manager);
    if (command == u"tree" && args.size() == 1)
      return Tree(manager, args[0], showIds);
    if (command == u"copy" && args.size() == 3)
      return Copy(manager, args[0], args[1], args[2]);
    if (command == u"read" && args.size() == 1)
      return Read(manager, args[0]);
  } catch (const Exception &e) {
    Err(e.Message());
    return ExitFailure;
  }
  return Usage();
}
