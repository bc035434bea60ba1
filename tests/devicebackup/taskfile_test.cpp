#include "devicebackup/taskfile.h"

#include "core/inifile.h"
#include "support/testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TDeviceTask SampleTask()
{
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.DeviceSerial = QStringLiteral("SN-1");
  task.Options = DefaultBackupOptions(QDate(2026, 3, 14));
  task.Options.Destination = QStringLiteral("/backup/%device%/%date%");
  task.Options.Overwrite = omAll;
  task.Options.Compress = true;
  task.Options.CompressAsZip = true;
  task.Options.FilterMode = fmInclude;
  task.Options.Filter = QStringLiteral("*.jpg");
  task.Options.TimeSlot.Mode = tmSpan;
  task.Dirs = {QStringLiteral("Card\\DCIM"), QStringLiteral("Card\\DCIM\\100\\deep")};
  return task;
}

}  // namespace

TEST(PholixTaskFile, SaveAndLoadKeepEverything)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("phone.pxj"));
  const TDeviceTask task = SampleTask();
  SaveTaskFile(file, task);
  TDeviceTask loaded;
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, loaded, error)) << error.toStdString();
  EXPECT_EQ(loaded.DeviceName, task.DeviceName);
  EXPECT_EQ(loaded.DeviceSerial, task.DeviceSerial);
  EXPECT_EQ(loaded.Dirs, task.Dirs);
  EXPECT_EQ(loaded.Options, task.Options);
}
