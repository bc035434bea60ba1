// The interface between the device classes (portabledevice.h) and the backends that reach real
// devices: libmtp for phones and cameras (mtpdevice.h) and folders that stand for devices
// (folderdevice.h). The device classes see only this interface, never which backend serves them.
//
// Results are COM-style HRESULTs (core/shellutils.h): 0 success, a negative value a failure,
// system failures as HResultFromWin32 of the Windows error code. Everything a backend reports
// about a device (names, ids) comes from the device and is not trusted: the device classes pass
// names through SafeFileName before anyone can use them as paths.
#pragma once

#include "core/exceptions.h"
#include "core/fileutils.h"
#include "core/shellutils.h"
#include "core/stream.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The result of opening an object that is no file to copy (a named pipe, a socket or a device of a
// folder device): a customer-defined failure that keeps the kind (the S_IFMT bits of Mode).
HRESULT NotAFileResult(unsigned Mode);
// The words of a device result: NotAFileText (engine/formats/filekinds.h) for a NotAFileResult,
// SystemErrorMessage for any other.
QString DeviceResultMessage(HRESULT Code);

// The object id of the root object of every device; its children are the storages.
inline const QString DeviceRootObjectId = QStringLiteral("DEVICE");

// One connected device as the device list shows it.
struct TDeviceInfo {
  QString Id;                    // with the backend's prefix: "mtp:VID:PID:SERIAL", "dir:NAME"
  QString FriendlyName;          // as the device gives it
  bool HasFriendlyName = false;  // false: the name could not be read
  QString Manufacturer;
  QString Description;
};

// The identification of an open device. Texts that cannot be read stay empty, numbers 0.
struct TDeviceProps {
  QString FriendlyName;
  bool HasFriendlyName = false;
  QString Manufacturer, Description, Firmware, Model, Protocol, SerialNumber;
  bool HasPowerSource = false;  // false: the device tells nothing of its power (a folder)
  uint32_t PowerSource = 0;     // 0 battery, 1 external
  uint32_t PowerLevel = 0;      // percent
  uint32_t DeviceType = 0;   // index of DeviceTypeNames
};

// The properties of one object. Texts are as the device gives them (empty: none); the GUIDs
// are those of the content-type and format tables (devicetables.h), null when not given.
struct TDeviceObjectProps {
  QString Name;
  QString OriginalName;
  QString ParentId;  // empty for the root object
  QUuid ContentType;
  QUuid Format;
  uint64_t Size = 0;
  // Local date-times; no value when the device gives no readable date.
  std::optional<TDateTime> Modified;
  std::optional<TDateTime> Created;
  // The moment of Modified as UTC, where the device gives one (no conversion through the
  // local time zone needed).
  std::optional<FILETIME> ModifiedTime;
};

// The properties of an object whose writing a session can tell: creation time, last write, size.
enum TObjectProperty { opCreationTime, opLastWriteTime, opSize };

// One open device. A session serves one device class at a time; the libmtp session also
// serialises its calls itself, so a worker may read a stream while the window lists.
class DeviceSession {
 public:
  virtual ~DeviceSession() = default;

  virtual TDeviceProps DeviceProperties() = 0;
  // The ids of the children of ObjectId in the device's order (the storages for
  // DeviceRootObjectId). A listing that fails part-way returns the failure, with Ids holding
  // the children read before it.
  virtual HRESULT Children(const QString &ObjectId, QStringList &Ids) = 0;
  // The properties of ObjectId.
  virtual HRESULT Properties(const QString &ObjectId, TDeviceObjectProps &Props) = 0;
  // A stream that reads the data of ObjectId from the start. Its Read raises EStreamError with
  // the Windows error code when the device fails; it keeps what it needs of the session alive.
  virtual HRESULT OpenRead(const QString &ObjectId, std::shared_ptr<TStream> &Stream) = 0;
  // The block size to read objects with.
  virtual uint32_t TransferSize() const = 0;
  // True when the device lets Property of ObjectId be written; false also when that cannot be
  // told.
  virtual bool CanWriteProperty(const QString &ObjectId, TObjectProperty Property) = 0;
  // False when the device is gone since it was opened (unplugged, unmounted, switched off):
  // asked after a failure, so that a run ends at once instead of failing file by file.
  virtual bool Connected() { return true; }
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // The prefix of the ids of this backend's devices ("mtp", "dir").
  virtual QString Prefix() const = 0;
  // Appends the connected devices. No device is no failure.
  virtual HRESULT ListDevices(QList<TDeviceInfo> &Devices) = 0;
  virtual HRESULT Open(const QString &DeviceId, std::unique_ptr<DeviceSession> &Session) = 0;
};

// The backends of this system: the folder devices of QY_DEVICE_DIRS, then libmtp.
std::vector<std::shared_ptr<DeviceBackend>> AllDeviceBackends();
