#include "devices/backend.h"
#include "devices/folderdevice.h"

std::vector<std::shared_ptr<DeviceBackend>> AllDeviceBackends()
{
  std::vector<std::shared_ptr<DeviceBackend>> backends;
  backends.push_back(
      std::make_shared<FolderDeviceBackend>(FolderDeviceBackend::RootsFromEnvironment()));
  return backends;
}
