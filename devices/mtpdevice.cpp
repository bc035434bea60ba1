/*
 * Presents devices reached through libmtp as device sessions. The backend detects raw devices on
 * the bus, opens each one uncached, and builds its id from the vendor and product code plus the
 * serial number, or plus the bus location when the device cannot be opened. A session owns one
 * TMtpConnection, whose mutex guards the libmtp calls made on the device; the partial-object
 * streams it hands out share that connection, so the device stays open while any of them lives.
 * Objects become known only through Children, which caches each listed storage and file under its
 * id, so Properties, OpenRead and CanWriteProperty find only objects whose parent was listed
 * before.
 */
#include "devices/mtpdevice.h"

#include "core/privatetemp.h"
#include "devices/devicetables.h"
#include "engine/files/filedata.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <QHash>

#include <libmtp.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const QString MtpPrefix = QStringLiteral("mtp:");

// DetectRawDevices calls this before any libmtp call; call_once runs the library's initialisation
// at most once per process, even when threads detect devices at the same time.
void InitLibrary()
{
  static std::once_flag once;
  std::call_once(once, [] { LIBMTP_Init(); });
}

// Gives a Windows error code, which callers wrap with HResultFromWin32; 0 comes only from
// LIBMTP_ERROR_NONE, and any number not listed becomes ERROR_GEN_FAILURE.
uint32_t WinCodeOfMtpError(LIBMTP_error_number_t Error)
{
  switch (Error) {
    case LIBMTP_ERROR_NONE:
      return 0;
    case LIBMTP_ERROR_MEMORY_ALLOCATION:
      return platform::ERROR_NOT_ENOUGH_MEMORY;
    case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
      return platform::ERROR_NOT_READY;
    case LIBMTP_ERROR_STORAGE_FULL:
      return platform::ERROR_DISK_FULL;
    case LIBMTP_ERROR_CONNECTING:
      return platform::ERROR_BUSY;
    case LIBMTP_ERROR_CANCELLED:
      return platform::ERROR_CANCELLED;
    default:
      return platform::ERROR_GEN_FAILURE;
  }
}

// A text from libmtp, freed; empty for none.
QString TakeText(char *Text)
{
  const QString result = Text ? QString::fromUtf8(Text) : QString();
  // free of a null pointer does nothing, so a missing text needs no separate case.
  std::free(Text);
  return result;
}

// Four lowercase hex digits, zero-padded: 0x4AB gives "04ab", so ids built from codes always have
// the same width.
QString Hex4(uint16_t Value) { return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')); }

// Maps libmtp file types onto the format table; folders take ofPropsOnly and any type with no
// case, LIBMTP_FILETYPE_UNKNOWN included, gives ofUnknown, for which ContentTypeOfFormat chooses
// the content type.
TObjectFormat FormatOfFileType(LIBMTP_filetype_t Type)
{
  switch (Type) {
    case LIBMTP_FILETYPE_FOLDER:
      return ofPropsOnly;
    case LIBMTP_FILETYPE_WAV:
      return ofWave;
    case LIBMTP_FILETYPE_MP3:
      return ofMp3;
    case LIBMTP_FILETYPE_WMA:
      return ofWma;
    case LIBMTP_FILETYPE_OGG:
      return ofOgg;
    case LIBMTP_FILETYPE_AUDIBLE:
      return ofAudible;
    case LIBMTP_FILETYPE_MP4:
      return ofMp4;
    case LIBMTP_FILETYPE_WMV:
      return ofWmv;
    case LIBMTP_FILETYPE_AVI:
      return ofAvi;
    case LIBMTP_FILETYPE_MPEG:
      return ofMpeg;
    case LIBMTP_FILETYPE_ASF:
      return ofAdvStream;
    case LIBMTP_FILETYPE_JPEG:
      return ofExif;
    case LIBMTP_FILETYPE_JFIF:
      return ofJpgInterchange;
    case LIBMTP_FILETYPE_TIFF:
      return ofTiff;
    case LIBMTP_FILETYPE_BMP:
      return ofBmp;
    case LIBMTP_FILETYPE_GIF:
      return ofGif;
    case LIBMTP_FILETYPE_PICT:
      return ofPict;
    case LIBMTP_FILETYPE_PNG:
      return ofPng;
    case LIBMTP_FILETYPE_VCALENDAR1:
      return ofVCalendar;
    case LIBMTP_FILETYPE_VCALENDAR2:
      return ofICalendar;
    case LIBMTP_FILETYPE_VCARD2:
      return ofVCard2;
    case LIBMTP_FILETYPE_VCARD3:
      return ofVCard3;
    case LIBMTP_FILETYPE_WINDOWSIMAGEFORMAT:
      return ofWinImg;
    case LIBMTP_FILETYPE_WINEXEC:
      return ofExecutable;
    case LIBMTP_FILETYPE_TEXT:
      return ofText;
    case LIBMTP_FILETYPE_HTML:
      return ofHtml;
    case LIBMTP_FILETYPE_AAC:
      return ofAdvAudioCoding;
    case LIBMTP_FILETYPE_FLAC:
      return ofFlac;
    case LIBMTP_FILETYPE_MP2:
      return ofMp2;
    case LIBMTP_FILETYPE_M4A:
      return ofM4a;
    case LIBMTP_FILETYPE_DOC:
      return ofMSWord;
    case LIBMTP_FILETYPE_XML:
      return ofXml;
    case LIBMTP_FILETYPE_XLS:
      return ofMSExel;
    case LIBMTP_FILETYPE_PPT:
      return ofMSPowerpoint;
    case LIBMTP_FILETYPE_JP2:
      return ofJp2;
    case LIBMTP_FILETYPE_JPX:
      return ofJpX;
    case LIBMTP_FILETYPE_ALBUM:
      return ofAbstractMediaCast;
    case LIBMTP_FILETYPE_PLAYLIST:
      return ofM3uPlaylist;
    default:
      return ofUnknown;
  }
}

// One opened device, shared by its session and the streams it hands out.
struct TMtpConnection {
  // The connection owns the opened device and releases it exactly once in its destructor; copying
  // is deleted so no second owner could release it again.
  explicit TMtpConnection(LIBMTP_mtpdevice_t *Device) : Device(Device) {}
  ~TMtpConnection() { LIBMTP_Release_Device(Device); }
  TMtpConnection(const TMtpConnection &) = delete;
  TMtpConnection &operator=(const TMtpConnection &) = delete;

  // The result of the last failed call (the first entry of libmtp's error stack), cleared.
  HRESULT TakeError()
  {
    const LIBMTP_error_t *error = LIBMTP_Get_Errorstack(Device);
    const uint32_t code = error ? WinCodeOfMtpError(error->errornumber) : 0;
    LIBMTP_Clear_Errorstack(Device);
    // A failed call that left no entry, or one that maps to 0, still reports a failure as
    // ERROR_GEN_FAILURE, so callers never turn a failure into S_OK.
    return HResultFromWin32(code != 0 ? code : uint32_t(platform::ERROR_GEN_FAILURE));
  }

  LIBMTP_mtpdevice_t *Device;
  // Held around the libmtp calls on Device by the session and by its streams alike, since they all
  // talk to the one device.
  std::mutex Lock;
};

// Reads an object in blocks with partial-object requests.
class TMtpPartialStream : public TStream {
 public:
  TMtpPartialStream(std::shared_ptr<TMtpConnection> Connection, uint32_t ItemId, int64_t Size)
      : FConnection(std::move(Connection)), FItemId(ItemId), FSize(Size)
  {
  }
  int64_t Read(void *Buffer, int64_t Count) override
  {
    if (FPosition >= FSize || Count <= 0)
      return 0;
    // The request is the smallest of Count, what remains and 2^30, so it fits in uint32_t: Count
    // 262144 at position 1000000 of a 1100000-byte object asks for 100000 bytes.
    const uint32_t want = uint32_t(std::min<int64_t>({Count, FSize - FPosition, 1 << 30}));
    unsigned char *data = nullptr;
    unsigned int got = 0;
    int result;
    {
      std::lock_guard<std::mutex> lock(FConnection->Lock);
      result = LIBMTP_GetPartialObject(FConnection->Device, FItemId, uint64_t(FPosition), want,
                                       &data, &got);
      // Cleared under the lock so a failed read leaves no entry behind for the session's next
      // TakeError.
      if (result != 0)
        LIBMTP_Clear_Errorstack(FConnection->Device);
    }
    // A short block is accepted and returned as it is; nothing, or more than was asked (which
    // would overrun Buffer), is a read fault, and the block libmtp returned is freed on every
    // path.
    if (result != 0 || got == 0 || got > want) {
      std::free(data);
      throw EStreamError(QStringLiteral("The device failed to read at offset %1").arg(FPosition),
                         platform::ERROR_READ_FAULT);
    }
    std::memcpy(Buffer, data, got);
    std::free(data);
    FPosition += got;
    return got;
  }
  int64_t Write(const void *, int64_t) override
  {
    throw EStreamError(QStringLiteral("The stream of a device object is read-only"),
                       platform::ERROR_ACCESS_DENIED);
  }
  // Seeking past the end is allowed; Read then returns 0 because FPosition is at least FSize.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
  {
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                         : Origin == TSeekOrigin::soCurrent ? FPosition
                                                            : FSize;
    if (base + Offset < 0)
      throw EStreamError(QStringLiteral("Seek before the start"),
                         platform::ERROR_INVALID_PARAMETER);
    FPosition = base + Offset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t) override
  {
    throw EStreamError(QStringLiteral("The stream of a device object is read-only"),
                       platform::ERROR_ACCESS_DENIED);
  }

 private:
  std::shared_ptr<TMtpConnection> FConnection;
  uint32_t FItemId;
  int64_t FSize;
  int64_t FPosition = 0;
};

// What the session knows of an object.
struct TMtpObject {
  uint32_t StorageId = 0;
  uint32_t ItemId = 0;  // LIBMTP_FILES_AND_FOLDERS_ROOT for a storage
  bool Folder = false;
  LIBMTP_filetype_t FileType = LIBMTP_FILETYPE_UNKNOWN;
  // Filled when the object is listed and returned unchanged by Properties until its parent is
  // listed again.
  TDeviceObjectProps Props;
};

class TMtpSession : public DeviceSession {
 public:
  explicit TMtpSession(LIBMTP_mtpdevice_t *Device)
      : FConnection(std::make_shared<TMtpConnection>(Device))
  {
  }

  // The friendly name falls back to the model name; the power level is a percentage of the battery
  // maximum, e.g. current 150 of maximum 200 gives 75. PowerSource and DeviceType keep their
  // defaults.
  TDeviceProps DeviceProperties() override
  {
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    LIBMTP_mtpdevice_t *device = FConnection->Device;
    TDeviceProps props;
    props.Model = TakeText(LIBMTP_Get_Modelname(device));
    props.FriendlyName = TakeText(LIBMTP_Get_Friendlyname(device));
    if (props.FriendlyName.isEmpty())
      props.FriendlyName = props.Model;
    props.HasFriendlyName = !props.FriendlyName.isEmpty();
    props.Manufacturer = TakeText(LIBMTP_Get_Manufacturername(device));
    props.Description = props.Model;
    props.Firmware = TakeText(LIBMTP_Get_Deviceversion(device));
    props.SerialNumber = TakeText(LIBMTP_Get_Serialnumber(device));
    props.Protocol = QStringLiteral("MTP");
    uint8_t maximum = 0, current = 0;
    if (LIBMTP_Get_Batterylevel(device, &maximum, &current) == 0 && maximum > 0) {
      props.HasPowerSource = true;
      props.PowerLevel = uint32_t(current) * 100 / maximum;
    }
    // The getters above may leave entries on the error stack even when the call as a whole
    // succeeds; clearing keeps them from a later TakeError.
    LIBMTP_Clear_Errorstack(device);
    return props;
  }

  // Storages get the id "s" plus eight hex digits of the storage id, files and folders "o" plus
  // eight hex digits of the item id, e.g. item 0x1A2 gives "o000001a2"; listing again replaces the
  // cached entries.
  HRESULT Children(const QString &ObjectId, QStringList &Ids) override
  {
    Ids.clear();
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    LIBMTP_mtpdevice_t *device = FConnection->Device;
    if (ObjectId == DeviceRootObjectId) {
      // Refreshes device->storage, which the loop below and CanWriteProperty read.
      if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0)
        return FConnection->TakeError();
      for (LIBMTP_devicestorage_t *s = device->storage; s; s = s->next) {
        TMtpObject object;
        object.StorageId = s->id;
        object.ItemId = LIBMTP_FILES_AND_FOLDERS_ROOT;
        object.Folder = true;
        object.Props.Name =
            QString::fromUtf8(s->StorageDescription ? s->StorageDescription : s->VolumeIdentifier);
        object.Props.ParentId = DeviceRootObjectId;
        object.Props.ContentType = ContentTypeGuid(ctFunctionalObject);
        object.Props.Format = ObjectFormatGuid(ofPropsOnly);
        const QString id = QStringLiteral("s%1").arg(s->id, 8, 16, QLatin1Char('0'));
        FObjects.insert(id, object);
        Ids.append(id);
      }
      return 0;
    }
    // Only an object cached by an earlier listing can be listed, since its storage and item id
    // come from the cache.
    const auto parent = FObjects.constFind(ObjectId);
    if (parent == FObjects.constEnd())
      return HResultFromWin32(platform::ERROR_FILE_NOT_FOUND);
    if (!parent->Folder)
      return 0;
    const uint32_t storageId = parent->StorageId;
    // Cleared first because a null list also means an empty folder; only a new entry on the error
    // stack tells a failure apart from that.
    LIBMTP_Clear_Errorstack(device);
    LIBMTP_file_t *files = LIBMTP_Get_Files_And_Folders(device, storageId, parent->ItemId);
    if (!files && LIBMTP_Get_Errorstack(device))
      return FConnection->TakeError();
    while (files) {
      LIBMTP_file_t *file = files;
      // The next pointer is taken before the entry is destroyed at the end of the loop body.
      files = files->next;
      TMtpObject object;
      object.StorageId = storageId;
      object.ItemId = file->item_id;
      object.Folder = file->filetype == LIBMTP_FILETYPE_FOLDER;
      object.FileType = file->filetype;
      TDeviceObjectProps &props = object.Props;
      props.Name = QString::fromUtf8(file->filename ? file->filename : "");
      if (!object.Folder)
        props.OriginalName = props.Name;
      props.ParentId = ObjectId;
      const TObjectFormat format = FormatOfFileType(file->filetype);
      props.Format = ObjectFormatGuid(format);
      props.ContentType = ContentTypeGuid(object.Folder ? ctFolder : ContentTypeOfFormat(format));
      props.Size = object.Folder ? 0 : file->filesize;
      TDateTime modified;
      // The modification date is given in seconds, turned into a file time; zero or negative dates
      // leave Modified unset.
      if (file->modificationdate > 0 &&
          FileTimeToLocalDateTime(TimespecToFileTime({file->modificationdate, 0}), modified)) {
        props.Modified = modified;
        props.ModifiedTime = TimespecToFileTime({file->modificationdate, 0});
      }
      const QString id = QStringLiteral("o%1").arg(file->item_id, 8, 16, QLatin1Char('0'));
      FObjects.insert(id, object);
      Ids.append(id);
      LIBMTP_destroy_file_t(file);
    }
    return 0;
  }

  HRESULT Properties(const QString &ObjectId, TDeviceObjectProps &Props) override
  {
    // The root is handled before taking the lock because DeviceProperties takes the same
    // std::mutex, which cannot be locked twice by one thread.
    if (ObjectId == DeviceRootObjectId) {
      Props = TDeviceObjectProps();
      Props.Name = DeviceProperties().FriendlyName;
      Props.ContentType = ContentTypeGuid(ctFunctionalObject);
      Props.Format = ObjectFormatGuid(ofPropsOnly);
      return 0;
    }
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    const auto object = FObjects.constFind(ObjectId);
    if (object == FObjects.constEnd())
      return HResultFromWin32(platform::ERROR_FILE_NOT_FOUND);
    Props = object->Props;
    return 0;
  }

  HRESULT OpenRead(const QString &ObjectId, std::shared_ptr<TStream> &Stream) override
  {
    Stream.reset();
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    const auto object = FObjects.constFind(ObjectId);
    if (object == FObjects.constEnd())
      return HResultFromWin32(platform::ERROR_FILE_NOT_FOUND);
    if (object->Folder)
      return HResultFromWin32(platform::ERROR_ACCESS_DENIED);
    LIBMTP_mtpdevice_t *device = FConnection->Device;
    // The stream's size is the one cached at listing time, so it bounds every partial read.
    if (LIBMTP_Check_Capability(device, LIBMTP_DEVICECAP_GetPartialObject)) {
      Stream = std::make_shared<TMtpPartialStream>(FConnection, object->ItemId,
                                                   int64_t(object->Props.Size));
      return 0;
    }
    // Whole object into an unnamed file of the private temporary folder.
    QString path;
    const int fd = CreatePrivateTempFile(QStringLiteral("mtp"), path);
    if (fd < 0)
      return HResultFromWin32(platform::ErrnoToWinError(errno));
    // The name is removed right away, so the copy exists only as long as its descriptor is open.
    platform::RemoveFile(path);
    auto file = std::make_shared<THandleStream>(fd);
    if (LIBMTP_Get_File_To_File_Descriptor(device, object->ItemId, fd, nullptr, nullptr) != 0)
      return FConnection->TakeError();
    // The download leaves the descriptor at the end of the data; rewinding lets the caller read
    // from the first byte.
    file->SetPosition(0);
    Stream = file;
    return 0;
  }

  uint32_t TransferSize() const override { return MtpDeviceBackend::TransferBlockSize; }

  bool Connected() override
  {
    // The storages are asked for anew: a device that went away does not answer.
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    const bool answered =
        LIBMTP_Get_Storage(FConnection->Device, LIBMTP_STORAGE_SORTBY_NOTSORTED) == 0;
    LIBMTP_Clear_Errorstack(FConnection->Device);
    return answered;
  }

  bool CanWriteProperty(const QString &ObjectId, TObjectProperty Property) override
  {
    std::lock_guard<std::mutex> lock(FConnection->Lock);
    const auto object = FObjects.constFind(ObjectId);
    // A storage's own ItemId is LIBMTP_FILES_AND_FOLDERS_ROOT, so storages never report writable
    // properties.
    if (object == FObjects.constEnd() || object->ItemId == LIBMTP_FILES_AND_FOLDERS_ROOT)
      return false;
    LIBMTP_mtpdevice_t *device = FConnection->Device;
    // A storage that is read-only (access capability other than 0) lets nothing be written.
    bool writable = false;
    // Uses the storage list as last fetched by LIBMTP_Get_Storage; a storage missing from it
    // counts as not writable.
    for (LIBMTP_devicestorage_t *s = device->storage; s; s = s->next)
      if (s->id == object->StorageId)
        writable = s->AccessCapability == 0;
    if (!writable || Property == opSize)
      return false;  // the size is the data's, never a property of its own
    const LIBMTP_property_t property =
        Property == opCreationTime ? LIBMTP_PROPERTY_DateCreated : LIBMTP_PROPERTY_DateModified;
    const LIBMTP_filetype_t type = object->Folder ? LIBMTP_FILETYPE_FOLDER : object->FileType;
    // Only a positive answer means supported; 0 and a negative (failed) answer both give false.
    const bool supported = LIBMTP_Is_Property_Supported(device, property, type) > 0;
    LIBMTP_Clear_Errorstack(device);
    return supported;
  }

 private:
  std::shared_ptr<TMtpConnection> FConnection;
  QHash<QString, TMtpObject> FObjects;
};

// The raw devices on the bus; Count 0 and S_OK when none is attached.
HRESULT DetectRawDevices(LIBMTP_raw_device_t *&Raw, int &Count)
{
  InitLibrary();
  Raw = nullptr;
  Count = 0;
  const LIBMTP_error_number_t error = LIBMTP_Detect_Raw_Devices(&Raw, &Count);
  // No attached device is no failure: S_OK with Count 0. Other errors come back as a failure
  // result with whatever Raw and Count libmtp set.
  if (error == LIBMTP_ERROR_NO_DEVICE_ATTACHED) {
    Count = 0;
    return 0;
  }
  return HResultFromWin32(WinCodeOfMtpError(error));
}

QString BusId(const LIBMTP_raw_device_t &Raw)
{
  // Bus location 2 and device number 5 give "@2-5", which stands in place of the serial number for
  // a device that cannot be opened.
  return QStringLiteral("@%1-%2").arg(Raw.bus_location).arg(Raw.devnum);
}

QString DeviceIdPrefix(const LIBMTP_raw_device_t &Raw)
{
  // Vendor 0x1234 and product 0x00AB give "mtp:1234:00ab:".
  return MtpPrefix + Hex4(Raw.device_entry.vendor_id) + u':' + Hex4(Raw.device_entry.product_id) +
         u':';
}

}  // namespace

HRESULT MtpDeviceBackend::ListDevices(QList<TDeviceInfo> &Devices)
{
  LIBMTP_raw_device_t *raw = nullptr;
  int count = 0;
  const HRESULT hr = DetectRawDevices(raw, count);
  for (int i = 0; i < count; ++i) {
    TDeviceInfo info;
    // A device that cannot be opened is still listed, under its bus id, with a description saying
    // it is busy.
    LIBMTP_mtpdevice_t *device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
    if (!device) {
      info.Id = DeviceIdPrefix(raw[i]) + BusId(raw[i]);
      info.Manufacturer =
          QString::fromUtf8(raw[i].device_entry.vendor ? raw[i].device_entry.vendor : "");
      info.Description = QStringLiteral(
          "The device is busy: another program, such as the desktop's own MTP "
          "mount, holds it.");
      Devices.append(info);
      continue;
    }
    // The session owns the device only for this iteration and releases it at its end.
    TMtpSession session(device);  // releases the device
    const TDeviceProps props = session.DeviceProperties();
    info.Id = DeviceIdPrefix(raw[i]) + props.SerialNumber;
    info.FriendlyName = props.FriendlyName;
    info.HasFriendlyName = props.HasFriendlyName;
    info.Manufacturer = props.Manufacturer;
    info.Description = props.Description;
    Devices.append(info);
  }
  // The detection result is returned even when some devices were appended, and Raw is freed in
  // every case.
  std::free(raw);
  return hr;
}

HRESULT MtpDeviceBackend::Open(const QString &DeviceId, std::unique_ptr<DeviceSession> &Session)
{
  Session.reset();
  LIBMTP_raw_device_t *raw = nullptr;
  int count = 0;
  // A failed detection ends the open before any device is tried.
  HRESULT hr = DetectRawDevices(raw, count);
  if (hr < 0)
    return hr;
  // ERROR_NOT_READY unless a matching device could not be opened, which turns the result into
  // ERROR_BUSY.
  hr = HResultFromWin32(platform::ERROR_NOT_READY);
  for (int i = 0; i < count && !Session; ++i) {
    const QString prefix = DeviceIdPrefix(raw[i]);
    if (!DeviceId.startsWith(prefix))
      continue;
    const QString rest = DeviceId.mid(prefix.size());
    // An id ending in "@bus-device" matches only the raw device at that location; any other ending
    // is compared with the serial number once the device is open.
    if (rest.startsWith(u'@') && rest != BusId(raw[i]))
      continue;
    LIBMTP_mtpdevice_t *device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
    if (!device) {
      hr = HResultFromWin32(platform::ERROR_BUSY);
      continue;
    }
    auto session = std::make_unique<TMtpSession>(device);
    // A device that opens but does not match is released when session leaves scope, and the loop
    // goes on with the next raw device.
    if (rest.startsWith(u'@') || session->DeviceProperties().SerialNumber == rest)
      Session = std::move(session);
  }
  std::free(raw);
  return Session ? 0 : hr;
}
