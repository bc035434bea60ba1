#include "devices/folderdevice.h"

#include "core/inifile.h"
#include "core/safename.h"
#include "devices/devicetables.h"
#include "engine/files/filedata.h"
#include "engine/formats/filekinds.h"
#include "platform/diskfiles.h"
#include "platform/filestatus.h"
#include "platform/winerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

const QString DeviceIniName = QStringLiteral("device.ini");
const QString FaultIniName = QStringLiteral(".qy-faults.ini");
const QString FolderDevicePrefix = QStringLiteral("dir:");

HRESULT Win32Result(uint32_t Code) { return HResultFromWin32(Code); }

// The failure of a fault entry: "0x8007001F" or "0x8007001F@N" (Count -1 without "@N").
bool ParseFault(const QString &Value, HRESULT &Code, int64_t &Count)
{
  const QString text = Value.trimmed();
  if (text.isEmpty())
    return false;
  const qsizetype at = text.indexOf(u'@');
  bool ok = false;
  const uint32_t code = text.left(at < 0 ? text.size() : at).toUInt(&ok, 0);
  if (!ok || code == 0)
    return false;
  Count = -1;
  if (at >= 0) {
    Count = text.mid(at + 1).toLongLong(&ok, 0);
    if (!ok || Count < 0)
      return false;
  }
  Code = HRESULT(code);
  return true;
}

// The Windows error code of a failure result: the low word of a system HRESULT, the
// result itself otherwise.
uint32_t WinCodeOf(HRESULT Code)
{
  const uint32_t code = uint32_t(Code);
  return (code & 0xFFFF0000u) == 0x80070000u ? code & 0xFFFFu : code;
}

// A path relative to the device folder that stays in it: components separated by "/", none
// empty, "." or "..".
bool IsInsideRelPath(const QString &Rel)
{
  if (Rel.isEmpty())
    return false;
  for (const QStringView part : QStringView(Rel).split(u'/'))
    if (part.isEmpty() || part == u"." || part == u".." || part.contains(QChar(0)))
      return false;
  return true;
}

// A file of a folder device, read in blocks, that fails at FailAt when a fault says so.
class TFolderObjectStream : public THandleStream {
 public:
  TFolderObjectStream(int Handle, int64_t FailAt, uint32_t FailCode)
      : THandleStream(Handle), FFailAt(FailAt), FFailCode(FailCode)
  {
  }
  int64_t Read(void *Buffer, int64_t Count) override
  {
    if (FFailAt >= 0) {
      const int64_t pos = Position();
      if (pos >= FFailAt)
        throw EStreamError(QStringLiteral("Read error at offset %1").arg(pos), FFailCode);
      Count = std::min(Count, FFailAt - pos);
    }
    return THandleStream::Read(Buffer, Count);
  }
  int64_t Write(const void *, int64_t) override
  {
    throw EStreamError(QStringLiteral("The stream of a device object is read-only"),
                       platform::ERROR_ACCESS_DENIED);
  }

 private:
  int64_t FFailAt;
  uint32_t FFailCode;
};

// The names in the folder Path (itself no link) as the kernel gives them: links, "." and ".."
// left out, and with Storages everything that is not a folder or is hidden. 0 or errno.
int ObjectNames(const QString &Path, bool Storages, QList<QByteArray> &Names)
{
  const int fd = platform::OpenDescriptor(Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOTDIR ? ENOENT : errno;
  std::vector<platform::FolderEntry> entries;
  const int listed = platform::ListOpenFolder(fd, entries);
  const int error = listed == 0 ? 0 : errno;
  ::close(fd);
  for (const platform::FolderEntry &entry : entries) {
    if (Storages && entry.Name.startsWith('.'))
      continue;  // hidden
    // An entry that cannot be looked at (a folder that may be read but not searched) is listed:
    // its own look fails later and says why. Only a folder seen as one is a storage.
    if (entry.HasStatus ? S_ISLNK(entry.Status.Mode) || (Storages && !S_ISDIR(entry.Status.Mode))
                        : Storages)
      continue;
    Names.append(entry.Name);
  }
  return error;
}

class TFolderDeviceSession : public DeviceSession {
 public:
  explicit TFolderDeviceSession(const QString &Folder)
      : FFolder(Folder),
        FDeviceIni(TUnicodeIniFile::CreateForRead(Folder + u'/' + DeviceIniName)),
        FFaults(TUnicodeIniFile::CreateForRead(Folder + u'/' + FaultIniName))
  {
    platform::FileStatus status;
    if (platform::StatusOf(FFolder, status))
      FIdentity = {status.Device, status.Inode};
  }

  bool Connected() override
  {
    // The folder itself, not whatever stands at its name now: a medium unmounted leaves its
    // empty mount point behind.
    platform::FileStatus status;
    return platform::StatusOf(FFolder, status) && S_ISDIR(status.Mode) &&
           std::pair(status.Device, status.Inode) == FIdentity;
  }

  TDeviceProps DeviceProperties() override
  {
    TDeviceProps props;
    const QString section = QStringLiteral("Device");
    auto text = [&](const char *Key) {
      return FDeviceIni.ReadString(section, QString::fromLatin1(Key), QString());
    };
    auto number = [&](const char *Key) { return text(Key).trimmed().toUInt(); };
    props.HasFriendlyName = !HasPropsFault(QStringLiteral("."), QStringLiteral("noname"));
    if (props.HasFriendlyName) {
      props.FriendlyName = text("FriendlyName");
      if (props.FriendlyName.isEmpty())
        props.FriendlyName = QFileInfo(FFolder).fileName();
    }
    props.Manufacturer = text("Manufacturer");
    props.Description = text("Description");
    props.Firmware = text("Firmware");
    props.Model = text("Model");
    props.Protocol = text("Protocol");
    props.SerialNumber = text("SerialNumber");
    props.HasPowerSource =
        !text("PowerSource").trimmed().isEmpty() || !text("PowerLevel").trimmed().isEmpty();
    props.PowerSource = number("PowerSource");
    props.PowerLevel = number("PowerLevel");
    props.DeviceType = number("DeviceType");
    return props;
  }

  HRESULT Children(const QString &ObjectId, QStringList &Ids) override
  {
    Ids.clear();
    QString rel;
    if (ObjectId != DeviceRootObjectId && !RelPathOf(ObjectId, rel))
      return Win32Result(platform::ERROR_INVALID_PARAMETER);
    const bool device = ObjectId == DeviceRootObjectId;
    const QString path = device ? FFolder : PathOf(rel);
    platform::FileStatus status;
    if (!platform::StatusOf(path, status, false) || S_ISLNK(status.Mode))
      return Win32Result(platform::ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(status.Mode))
      return 0;  // a file has no children
    QList<QByteArray> names;
    if (const int error = ObjectNames(path, device, names))
      return Win32Result(platform::ErrnoToWinError(error));
    HRESULT fault = 0;
    int64_t failAfter = -1;
    ParseFault(
        FFaults.ReadString(QStringLiteral("Enum"), device ? QStringLiteral(".") : rel, QString()),
        fault, failAfter);
    // The device's order: by name, as the names read.
    QStringList entries;
    entries.reserve(names.size());
    for (const QByteArray &name : std::as_const(names))
      entries.append(NameFromNative(name));
    std::sort(entries.begin(), entries.end());
    for (const QString &name : std::as_const(entries)) {
      if (fault != 0 && failAfter >= 0 && Ids.size() >= failAfter)
        return fault;
      if (fault != 0 && failAfter < 0)
        return fault;
      Ids.append(u'o' + (device ? name : rel + u'/' + name));
    }
    return fault;
  }

  HRESULT Properties(const QString &ObjectId, TDeviceObjectProps &Props) override
  {
    Props = TDeviceObjectProps();
    if (ObjectId == DeviceRootObjectId) {
      Props.Name = DeviceProperties().FriendlyName;
      Props.ContentType = ContentTypeGuid(ctFunctionalObject);
      Props.Format = ObjectFormatGuid(ofPropsOnly);
      return 0;
    }
    QString rel;
    if (!RelPathOf(ObjectId, rel))
      return Win32Result(platform::ERROR_INVALID_PARAMETER);
    const QString path = PathOf(rel);
    platform::FileStatus status;
    if (!platform::StatusOf(path, status, false))
      return Win32Result(platform::ErrnoToWinError(errno));
    TFileAttributeData data;
    FileAttributeDataOf(path, status, data);
    const qsizetype slash = rel.lastIndexOf(u'/');
    const QString name = rel.mid(slash + 1);
    const bool storage = slash < 0;
    const bool folder = (data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!HasPropsFault(rel, QStringLiteral("noname"))) {
      Props.Name = name;
      if (!folder)
        Props.OriginalName = name;
    }
    Props.ParentId = storage ? DeviceRootObjectId : u'o' + rel.left(slash);
    if (storage) {
      Props.ContentType = ContentTypeGuid(ctFunctionalObject);
      Props.Format = ObjectFormatGuid(ofPropsOnly);
    } else if (folder) {
      Props.ContentType = ContentTypeGuid(ctFolder);
      Props.Format = ObjectFormatGuid(ofPropsOnly);
    } else {
      const qsizetype dot = name.lastIndexOf(u'.');
      const TObjectFormat format = dot > 0 ? ObjectFormatOfExtension(name.mid(dot + 1)) : ofUnknown;
      Props.Format = ObjectFormatGuid(format);
      Props.ContentType = ContentTypeGuid(ContentTypeOfFormat(format));
      Props.Size = data.FileSize;
    }
    if (!HasPropsFault(rel, QStringLiteral("nodate"))) {
      TDateTime dateTime;
      if (data.LastWriteTime.Ticks != 0 && FileTimeToLocalDateTime(data.LastWriteTime, dateTime)) {
        Props.Modified = dateTime;
        Props.ModifiedTime = data.LastWriteTime;
      }
      if (data.CreationTime.Ticks != 0 && FileTimeToLocalDateTime(data.CreationTime, dateTime))
        Props.Created = dateTime;
    }
    return 0;
  }

  HRESULT OpenRead(const QString &ObjectId, std::shared_ptr<TStream> &Stream) override
  {
    Stream.reset();
    QString rel;
    if (!RelPathOf(ObjectId, rel))
      return Win32Result(platform::ERROR_INVALID_PARAMETER);
    // A socket or a device is refused before any open (a socket cannot be opened at all, and
    // opening a device may act on it); what the open finds is checked again below.
    const QString path = PathOf(rel);
    platform::FileStatus status;
    if (platform::StatusOf(path, status, false) && !NotAFileText(status.Mode).isEmpty() &&
        !S_ISFIFO(status.Mode))
      return NotAFileResult(status.Mode);
    // Opened without waiting: a named pipe among the files would otherwise hold the open (and
    // the run) until some other program writes to it.
    const int fd = platform::OpenDescriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
      return Win32Result(platform::ErrnoToWinError(errno));
    const int flags = ::fcntl(fd, F_GETFL);
    platform::FileStatus st;
    const bool statusRead = platform::ReadOpenFileStatus(fd, st) == 0;
    if (statusRead && !NotAFileText(st.Mode).isEmpty()) {
      ::close(fd);
      return NotAFileResult(st.Mode);  // a pipe, a socket or a device: no file to copy
    }
    if (!statusRead || !S_ISREG(st.Mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return Win32Result(platform::ERROR_ACCESS_DENIED);  // only files have data
    }
    HRESULT code = 0;
    int64_t failAt = -1;
    if (!ParseFault(FFaults.ReadString(QStringLiteral("Read"), rel, QString()), code, failAt))
      failAt = -1;
    else if (failAt < 0)
      failAt = 0;
    Stream = std::make_shared<TFolderObjectStream>(fd, failAt, WinCodeOf(code));
    return 0;
  }

  uint32_t TransferSize() const override { return FolderDeviceBackend::TransferBlockSize; }

  bool CanWriteProperty(const QString &ObjectId, TObjectProperty Property) override
  {
    QString rel;
    if (!RelPathOf(ObjectId, rel) || HasPropsFault(rel, QStringLiteral("readonly")))
      return false;
    const QString path = PathOf(rel);
    platform::FileStatus status;
    if (!platform::StatusOf(path, status, false) || S_ISLNK(status.Mode))
      return false;
    switch (Property) {
      case opLastWriteTime:
        // Times are set by the owner (or a process that may set any file's times).
        return platform::HasAccess(path, W_OK);
      case opSize:
        return S_ISREG(status.Mode) && platform::HasAccess(path, W_OK);
      case opCreationTime:
        return false;  // the system keeps the creation time itself
    }
    return false;
  }

 private:
  bool RelPathOf(const QString &ObjectId, QString &Rel) const
  {
    if (!ObjectId.startsWith(u'o'))
      return false;
    Rel = ObjectId.mid(1);
    return IsInsideRelPath(Rel);
  }

  bool HasPropsFault(const QString &Rel, const QString &Fault) const
  {
    return FFaults.ReadString(QStringLiteral("Props"), Rel, QString())
               .trimmed()
               .compare(Fault, Qt::CaseInsensitive) == 0;
  }

  // The path of the object Rel below the device folder.
  QString PathOf(const QString &Rel) const { return FFolder + u'/' + Rel; }

  QString FFolder;
  std::pair<dev_t, ino_t> FIdentity{};
  TUnicodeIniFile FDeviceIni;
  TUnicodeIniFile FFaults;
};

// The device folders of Root: its subfolders that are neither hidden nor links.
QStringList DeviceFolderNames(const QString &Root)
{
  QStringList names;
  for (const platform::DiskEntry &entry : platform::FolderEntries(Root, platform::lfFolders))
    if (!entry.IsLink && !entry.Name.startsWith(u'.'))
      names << entry.Name;
  return names;
}

}  // namespace

FolderDeviceBackend::FolderDeviceBackend(const QStringList &Roots) : FRoots(Roots) {}

QStringList FolderDeviceBackend::RootsFromEnvironment()
{
  // Read as bytes: a folder whose name is not UTF-8 is that folder.
  const QString value = NameFromNative(qgetenv("QY_DEVICE_DIRS"));
  return value.split(u':', Qt::SkipEmptyParts);
}

HRESULT FolderDeviceBackend::ListDevices(QList<TDeviceInfo> &Devices)
{
  QSet<QString> seen;
  for (const QString &root : FRoots) {
    for (const QString &name : DeviceFolderNames(root)) {
      if (seen.contains(name))
        continue;
      seen.insert(name);
      TFolderDeviceSession session(root + u'/' + name);
      const TDeviceProps props = session.DeviceProperties();
      TDeviceInfo info;
      info.Id = FolderDevicePrefix + name;
      info.FriendlyName = props.FriendlyName;
      info.HasFriendlyName = props.HasFriendlyName;
      info.Manufacturer = props.Manufacturer;
      info.Description = props.Description;
      Devices.append(info);
    }
  }
  return 0;
}

QString FolderDeviceBackend::DeviceFolder(const QString &Name) const
{
  if (Name.isEmpty() || Name.contains(u'/') || Name == u"." || Name == u"..")
    return QString();
  for (const QString &root : FRoots)
    if (DeviceFolderNames(root).contains(Name))
      return root + u'/' + Name;
  return QString();
}

HRESULT FolderDeviceBackend::Open(const QString &DeviceId, std::unique_ptr<DeviceSession> &Session)
{
  Session.reset();
  const QString folder =
      DeviceId.startsWith(FolderDevicePrefix) ? DeviceFolder(DeviceId.mid(4)) : QString();
  if (folder.isEmpty())
    return Win32Result(platform::ERROR_NOT_READY);
  Session = std::make_unique<TFolderDeviceSession>(folder);
  return 0;
}
