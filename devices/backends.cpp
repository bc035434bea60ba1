#include "devices/backend.h"
#include "devices/folderdevice.h"
#include "devices/mtpdevice.h"

std::vector<std::shared_ptr<DeviceBackend>> AllDeviceBackends()
{
  std::vector<std::shared_ptr<DeviceBackend>> backends;
  backends.push_back(
      std::make_shared<FolderDeviceBackend>(FolderDeviceBackend::RootsFromEnvironment()));
  backends.push_back(std::make_shared<MtpDeviceBackend>());
  return backends;
}
