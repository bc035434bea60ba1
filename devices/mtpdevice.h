// Phones, cameras and players through libmtp.
//
// Devices are found as raw USB devices and opened uncached; an id is "mtp:VID:PID:SERIAL" (four
// hex digits each for vendor and product). A device that cannot be opened (most often because
// the desktop's own MTP mount holds it) is still listed, under "mtp:VID:PID:@BUS-DEV", without a
// readable name and with a description that says it is busy; opening it reports ERROR_BUSY.
// Storages are the children of the device object; a folder's children, with name, size, date
// and type, come in one call and fill the session's property cache. Objects are read in blocks
// where the device can read part of an object, otherwise copied first into an unnamed file in
// the private temporary folder. One lock per session serialises every call to the device, so a
// worker may read a stream while the window lists.
//
// No test has a device: this backend is built always and tried by hand (bench/device-cli, with
// mtp-detect and mtp-files of mtp-tools for comparison).
#pragma once

#include "devices/backend.h"

class MtpDeviceBackend : public DeviceBackend {
 public:
  QString Prefix() const override { return QStringLiteral("mtp"); }
  HRESULT ListDevices(QList<TDeviceInfo> &Devices) override;
  HRESULT Open(const QString &DeviceId, std::unique_ptr<DeviceSession> &Session) override;

  // The block size of partial reads.
  static constexpr uint32_t TransferBlockSize = 512 * 1024;
};
