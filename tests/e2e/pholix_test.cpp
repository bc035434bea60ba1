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

// Starts Pholix with TaskFile, as a double click on the task file does, and waits until the
// window has loaded it: the device, its ticked folders and the destination are loaded a moment
// after the window shows, in one step of the window's event loop that begins with reading the
// task file; a key or click that comes after that is handled after the loading. The window; 0
// (with the failure recorded) when it did not come or did not load the task.
quint32 StartWithTask(E2eSession &Session, const QString &TaskFile)
{
  FileOpenWatch taskRead(TaskFile);
  if (!taskRead.Ok() || !Session.Start("pholix", {TaskFile})) {
    ADD_FAILURE() << "not started " << Session.Error().toStdString();
    return 0;
  }
  const quint32 window =
      Session.WaitForMainWindow(QFileInfo(TaskFile).completeBaseName().prepend(
                                    R"(^Pholix - Backup files from a portable device \[)") +
                                R"(\]$)");
  if (window == 0 || !Session.WaitFor([&] { return taskRead.Opened(); })) {
    ADD_FAILURE() << Session.Error().toStdString() << Session.ProgramOutput().toStdString();
    return 0;
  }
  return window;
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

  // Opened from the command line (as a double click on the task file does).
  const quint32 window = StartWithTask(session, taskFile);
  ASSERT_NE(window, 0u);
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

// A message that asks nothing does not hold a run up: Quit during a run says that a backup is
// running, and the run goes on behind that message to its end.
TEST(EndToEnd, PholixRunGoesOnBehindTheMessageOfQuit)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString dest = session.Home() + "/backup";
  TDeviceTask task;
  const QString taskFile = SetUpCamera(session, dest, task);
  // Enough pictures for a run that lasts a moment; a.jpg is copied first.
  const QString pictures = session.Home() + "/devices/cam/Card/DCIM/100/";
  constexpr int kPictures = 3000;
  for (int i = 0; i < kPictures; ++i)
    WriteFileBytes(pictures + QStringLiteral("p%1.jpg").arg(i, 4, 10, QChar(u'0')), "picture");
  FileOpenWatch firstCopy(pictures + "a.jpg");
  ASSERT_TRUE(firstCopy.Ok());
  const quint32 window = StartWithTask(session, taskFile);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(session.Keys(window, {"alt+s"})) << session.Error().toStdString();
  // Quit comes while the run is under way: the program is held from its first copy until the
  // window manager has passed the close request on (it waits in the program's queue).
  ASSERT_TRUE(session.WaitFor([&] { return firstCopy.Opened(); }))
      << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGSTOP));
  const bool closed = session.Keys(window, {"alt+F4"});
  ASSERT_TRUE(session.SendSignal(SIGCONT));
  ASSERT_TRUE(closed) << session.Error().toStdString();
  const quint32 box = session.WaitForDialog(window);
  ASSERT_NE(box, 0u) << session.ProgramOutput().toStdString();

  // Every picture is copied while the message is up.
  const auto copies = [&] {
    return QDir(dest + "/Card/DCIM/100").entryList({"*.jpg"}, QDir::Files).size();
  };
  EXPECT_TRUE(session.WaitFor([&] { return copies() == kPictures + 1; }))
      << copies() << " copies\n"
      << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.WaitForDialog(window), box);
  // The message closed, the window closes as a user closes it.
  ASSERT_TRUE(session.Keys(box, {"Return"})) << session.Error().toStdString();
  EXPECT_TRUE(session.WaitUntilHidden(box));
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
}

// A file that is no task, opened with Open while the device list has the focus: one message,
// and the window keeps what it had; no device that nobody chose is opened (a backup started
// afterwards has no folder to copy).
TEST(EndToEnd, PholixFileThatIsNoTaskGivesOneMessageAndChangesNothing)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString dest = session.Home() + "/backup";
  TDeviceTask task;
  SetUpCamera(session, dest, task);
  const QString junk = session.Home() + "/Quillory/holiday.pxj";
  WriteFileBytes(junk, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

  ASSERT_TRUE(session.Start("pholix")) << session.Error().toStdString();
  const QString title = "^Pholix - Backup files from a portable device$";
  const quint32 window = session.WaitForMainWindow(title);
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(window, {"alt+c", "alt+o"})) << session.Error().toStdString();
  const quint32 chooser = session.WaitForDialog(window);
  ASSERT_NE(chooser, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Type(chooser, junk));
  ASSERT_TRUE(session.Keys(chooser, {"Return"}));
  ASSERT_TRUE(session.WaitUntilHidden(chooser));
  const quint32 message = session.WaitForDialog(window);
  ASSERT_NE(message, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(message, {"Return"}));
  ASSERT_TRUE(session.WaitUntilHidden(message));
  EXPECT_TRUE(session.WaitUntilAlone(window)) << "a second message";
  EXPECT_EQ(session.WaitForWindow(title), window);

  ASSERT_TRUE(session.Keys(window, {"alt+d"}));
  ASSERT_TRUE(session.Type(window, dest));
  ASSERT_TRUE(session.Keys(window, {"alt+s"}));
  // The close is handled after the start.
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  EXPECT_FALSE(QFileInfo::exists(dest));
}
