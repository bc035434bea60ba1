// Folders that stand for devices: for the tests, and for mounted cameras and memory sticks.
//
// A root folder's subfolders are devices (hidden ones and links left out); the roots are the
// colon-separated list in the environment variable QY_DEVICE_DIRS. In a device folder:
//   device.ini        [Device] FriendlyName, Manufacturer, Description, Firmware, Model,
//                     Protocol, SerialNumber, PowerSource, PowerLevel, DeviceType; a device
//                     without FriendlyName is named after its folder
//   .qy-faults.ini    failures to act out, keyed by the path relative to the device folder
//                     ("." for the device itself):
//                       [Enum]  relpath=0x8007001F      the listing of relpath fails
//                               relpath=0x8007001F@N    ... after N entries
//                       [Read]  relpath=0x8007001F@OFFSET  a read fails at byte OFFSET
//                       [Props] relpath=nodate | noname    the dates (the names) cannot be read
//                               relpath=readonly   no property of relpath can be written
//   first-level subfolders   the storages; files at that level are not objects
// The device's id is "dir:" + the folder name, an object's id "o" + its path relative to the
// device folder. The content type and format come from the extension, the date from the
// modification time. Symbolic links below a device folder are not objects, so nothing outside
// the device folder is ever reached.
#pragma once

#include "devices/backend.h"

class FolderDeviceBackend : public DeviceBackend {
 public:
  // Roots: the folders whose subfolders are devices.
  explicit FolderDeviceBackend(const QStringList &Roots);
  // The roots named by QY_DEVICE_DIRS (empty entries left out).
  static QStringList RootsFromEnvironment();

  QString Prefix() const override { return QStringLiteral("dir"); }
  // The device folders of every root, each root sorted by name; a name already listed from an
  // earlier root is left out. S_OK also when no root exists.
  HRESULT ListDevices(QList<TDeviceInfo> &Devices) override;
  // ERROR_NOT_READY (as HRESULT) for an id that names no device folder.
  HRESULT Open(const QString &DeviceId, std::unique_ptr<DeviceSession> &Session) override;

  // The block size of folder devices.
  static constexpr uint32_t TransferBlockSize = 256 * 1024;

 private:
  QString DeviceFolder(const QString &Name) const;
  QStringList FRoots;
};
