// Pholix as a user meets it: a device's folders backed up from the window with a task.
#include "e2e.h"

#include "devicebackup/taskfile.h"
#include "support/testutil.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The "Start backup" button, from the window's top left corner.
constexpr int kStartX = 661, kStartY = 445;

// A camera as a folder device below the home's "devices" (its storage "Card" with the picture
// DCIM/100/a.jpg), and the task Task that backs up that folder to Destination, saved as the
// file that is returned.
QString SetUpCamera(E2eSession &Session, const QString &Destination, TDeviceTask &Task)
{
  const QString devices = Session.Home() + "/devices";
  WriteFileBytes(devices + "/cam/device.ini",
                 "[Device]\nFriendlyName=Camera\nManufacturer=Acme\nSerialNumber=C1\n");
  WriteFileBytes(devices + "/cam/Card/DCIM/100/a.jpg", "picture a");
  Session.Environment().insert("QY_DEVICE_DIRS", devices);
  Task.DeviceName = "Camera";
  Task.DeviceSerial = "C1";
  Task.Options = DefaultBackupOptions(QDate::currentDate());
  Task.Options.Destination = Destination;
  Task.Dirs = {"Card\\DCIM\\100"};
  const QString file = Session.Home() + "/Quillory/camera.pxj";
  QDir().mkpath(QFileInfo(file).path());
  SaveTaskFile(file, Task);
  return file;
}

}  // namespace

TEST(EndToEnd, PholixBacksUpAFolderDeviceFromTheWindow)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // A camera with pictures and music; the task, saved in an earlier session: the pictures to a
  // folder named after the device.
  const QString devices = session.Home() + "/devices";
  WriteFileBytes(devices + "/cam/Card/DCIM/100/b.jpg", "picture b");
  WriteFileBytes(devices + "/cam/Card/Music/song.mp3", "song");
  const QString dest = session.Home() + "/backup";
  TDeviceTask task;
  const QString taskFile = SetUpCamera(session, dest + "/%device%", task);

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

// Second starts while the window is open (it holds the settings file): a task named within the
// window's first second is loaded with its device, as the start-up work would load it; the
// task with "force" (a desktop shortcut, a scheduled task without "close") is run by the window
// and the start ends with 0; a task file that is not there is refused in one line, exit 1.
TEST(EndToEnd, PholixSecondStartLoadsOrRunsItsTaskInTheOpenWindow)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString dest = session.Home() + "/backup";
  TDeviceTask task;
  const QString taskFile = SetUpCamera(session, dest, task);

  ASSERT_TRUE(session.Start("pholix")) << session.Error().toStdString();
  const QString title = "^Pholix - Backup files from a portable device";
  const quint32 window = session.WaitForMainWindow(title);
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  const ToolResult load = session.RunAgain("pholix", {taskFile});
  EXPECT_EQ(load.ExitCode, 0) << load.Err.toStdString();
  EXPECT_EQ(session.WaitForWindow(title + R"( \[camera\]$)"), window)
      << session.ProgramOutput().toStdString();
  // No question about the device: it was found.
  EXPECT_TRUE(session.WaitUntilAlone(window));

  const ToolResult forced = session.RunAgain("pholix", {taskFile, "-force"});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Err.toStdString();
  EXPECT_TRUE(session.WaitFor([&] {
    return ReadWholeFile(dest + "/Card/DCIM/100/a.jpg") == "picture a";
  })) << session.ProgramOutput().toStdString();

  const ToolResult missing = session.RunAgain("pholix", {"gone", "-force"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(missing.Err.startsWith("pholix: ")) << missing.Err.toStdString();
  EXPECT_TRUE(missing.Err.contains("gone.pxj")) << missing.Err.toStdString();
  EXPECT_EQ(missing.Err.count('\n'), 1) << missing.Err.toStdString();

  // A task whose device is not connected asks to connect it, as at the start; the session's
  // end (SIGTERM) ends the question and the program.
  task.DeviceName = "Phone";
  task.DeviceSerial = "P1";
  const QString phoneTask = session.Home() + "/Quillory/phone.pxj";
  SaveTaskFile(phoneTask, task);
  const ToolResult phone = session.RunAgain("pholix", {phoneTask});
  EXPECT_EQ(phone.ExitCode, 0) << phone.Err.toStdString();
  ASSERT_NE(session.WaitForDialog(window), 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.ProgramOutput().toStdString();
}
