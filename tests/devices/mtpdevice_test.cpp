#include "devices/mtpdevice.h"
#include "devices/folderdevice.h"
#include "devices/portabledevice.h"

#include "devicefixture.h"

#include <gtest/gtest.h>

// The libmtp backend is tried by hand with a real device; without one it lists nothing of its
// own and opens nothing, while the folder devices of QY_DEVICE_DIRS appear in the same list.
TEST(MtpDevice, BesideFolderDevicesInOneList)
{
  TDeviceFolders root;
  root.Folder("Stick/Data");
  ScopedEnv env("QY_DEVICE_DIRS", root.Root().toUtf8());
  const auto backends = AllDeviceBackends();
  QStringList prefixes;
  for (const auto &backend : backends)
    prefixes << backend->Prefix();
  EXPECT_EQ(prefixes, QStringList({"dir", "mtp"}));

  MtpDeviceBackend mtp;
  std::unique_ptr<DeviceSession> session;
  EXPECT_LT(mtp.Open("mtp:0000:0000:no-such-serial", session), 0);
  EXPECT_FALSE(session);
  QList<TDeviceInfo> devices;
  if (mtp.ListDevices(devices) >= 0) {
    for (const TDeviceInfo &info : devices)
      EXPECT_TRUE(info.Id.startsWith("mtp:")) << info.Id.toStdString();
    TPortableDeviceManager manager;
    ASSERT_GE(manager.DeviceCount(), 1);
    EXPECT_EQ(manager.DeviceList().DeviceId(0), "dir:Stick");
  }
}
