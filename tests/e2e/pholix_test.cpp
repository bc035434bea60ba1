// Pholix as a user meets it: a device's folders backed up from the window with a task.
#include "e2e.h"

#include "devicebackup/taskfile.h"
#include "support/testutil.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The "Start backup" button, from the window's top left corner.
constexpr int kStartX = 661, kStartY = 445;

}  // namespace

TEST(EndToEnd, PholixBacksUpAFolderDeviceFromTheWindow)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // A camera as a folder device: its storage "Card" with pictures and music.
  const QString devices = session.Home() + "/devices";
  WriteFileBytes(devices + "/cam/device.ini",
                 "[Device]\nFriendlyName=Camera\nManufacturer=Acme\nSerialNumber=C1\n");
  WriteFileBytes(devices + "/cam/Card/DCIM/100/a.jpg", "picture a");
  WriteFileBytes(devices + "/cam/Card/DCIM/100/b.jpg", "picture b");
  WriteFileBytes(devices + "/cam/Card/Music/song.mp3", "song");
  session.Environment().insert("QY_DEVICE_DIRS", devices);
  // The task, saved in an earlier session: the pictures to a folder named after the device.
  const QString dest = session.Home() + "/backup";
  TDeviceTask task;
  task.DeviceName = "Camera";
  task.DeviceSerial = "C1";
  task.Options = DefaultBackupOptions(QDate::currentDate());
  task.Options.Destination = dest + "/%device%";
  task.Dirs = {"Card\\DCIM\\100"};
  const QString taskFile = session.Home() + "/Quillory/camera.pxj";
  QDir().mkpath(QFileInfo(taskFile).path());
  SaveTaskFile(taskFile, task);

  // Opened from the command line (as a double click on the task file does): the device, its
  // ticked folders and the destination are loaded a moment after the window shows, in one step
  // of the window's event loop that begins with reading the task file; a click that comes
  // after that is handled after the loading.
  FileOpenWatch taskRead(taskFile);
  ASSERT_TRUE(taskRead.Ok());
  ASSERT_TRUE(session.Start("pholix", {taskFile})) << session.Error().toStdString();
  const quint32 window =
      session.WaitForMainWindow(R"(^Pholix - Backup files from a portable device \[camera\]$)");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.WaitFor([&] { return taskRead.Opened(); }))
      << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Click(window, kStartX, kStartY)) << session.Error().toStdString();
  const QString copies = dest + "/Camera/Card/DCIM/100";
  ASSERT_TRUE(session.WaitFor([&] {
    return ReadWholeFile(copies + "/a.jpg") == "picture a" &&
           ReadWholeFile(copies + "/b.jpg") == "picture b";
  })) << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  EXPECT_EQ(TreeEntries(dest),
            QStringList({"Camera", "Camera/Card", "Camera/Card/DCIM", "Camera/Card/DCIM/100",
                         "Camera/Card/DCIM/100/a.jpg", "Camera/Card/DCIM/100/b.jpg"}));

  // A new picture; the task's unattended run, as a scheduled task starts it ("force" runs it
  // at once in the window, "close" saves its log and ends the program), copies only that one.
  WriteFileBytes(devices + "/cam/Card/DCIM/100/c.jpg", "picture c");
  ASSERT_TRUE(session.Start("pholix", {taskFile, "-force", "-close"}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
  EXPECT_EQ(ReadWholeFile(copies + "/c.jpg"), "picture c");
  EXPECT_FALSE(QFileInfo::exists(dest + "/Camera/Card/Music"));
  const QString log =
      QString::fromUtf8(ReadWholeFile(session.ConfigHome() + "/Quillory6/px-camera.log"));
  for (const char *line : {"Backup task: camera.pxj", "Selected: Camera", "- Skipped: a.jpg",
                           "- Skipped: b.jpg", "+ Copied: c.jpg", "  1 file copied"})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}
