// Kavrin as a user meets it: a watched folder whose changes are copied to the task's destination.
#include "e2e.h"

#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The Start button, from the window's top right corner.
constexpr int kStartX = -50, kStartY = 287;

// Starts Kavrin's window; its id, 0 when it did not come (the session's error and the program's
// output say why).
quint32 StartKavrinWindow(E2eSession &Session)
{
  return Session.Start("kavrin") ? Session.WaitForMainWindow("^File change monitoring") : 0;
}

}  // namespace

TEST(EndToEnd, KavrinCopiesAChangedFileOfAWatchedFolder)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString watched = SetUpWatchedFolder(session);
  const QString dest = session.Home() + "/backup";
  const quint32 window = StartKavrinWindow(session);
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Click(window, kStartX, kStartY)) << session.Error().toStdString();
  // Watching has begun once the program has an inotify watch on the folder.
  ASSERT_TRUE(session.WaitFor([&] { return WatchesFolder(session.ProcessId(), watched); }))
      << session.ProgramOutput().toStdString();
  WriteFileBytes(watched + "/notes.txt", "first\nsecond\n");
  // The periodic backup copies it below the destination in the full original folder layout.
  const QString copy = dest + watched + "/notes.txt";
  ASSERT_TRUE(session.WaitFor([&] { return ReadWholeFile(copy) == "first\nsecond\n"; }))
      << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  // The daily log (a file per day: the run may cross midnight) names the copy.
  QString log;
  const QDir logDir(session.ConfigHome() + "/Quillory6");
  for (const QString &name : logDir.entryList({"Kavrin *.log"}, QDir::Files))
    log += QString::fromUtf8(ReadWholeFile(logDir.filePath(name)));
  EXPECT_TRUE(log.contains(" - 01: " + watched + "/notes.txt => " + dest + "/"))
      << log.toStdString();
}

// The log-on entry ("-hide -force") while a stopped window is open: the window starts watching
// and the start ends with 0. A second start with "force" that the window cannot answer (here:
// it is stopped) waits for it, then says so in one line on standard error (a scheduler mails
// every line) and ends with 1; a forced start where nothing is set to be watched is refused
// with the reason.
TEST(EndToEnd, KavrinSecondStartWithForceStartsWatchingInTheOpenWindow)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString watched = SetUpWatchedFolder(session);
  const QString ini = session.ConfigHome() + "/Quillory6/Kavrin.ini";
  const quint32 window = StartKavrinWindow(session);
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  EXPECT_FALSE(WatchesFolder(session.ProcessId(), watched));

  const ToolResult logOn = session.RunAgain("kavrin", {"-hide", "-force"});
  EXPECT_EQ(logOn.ExitCode, 0) << logOn.Err.toStdString();
  EXPECT_EQ(logOn.Err, "");
  ASSERT_TRUE(session.WaitFor([&] { return WatchesFolder(session.ProcessId(), watched); }))
      << session.ProgramOutput().toStdString();

  ASSERT_TRUE(session.SendSignal(SIGSTOP));
  const ToolResult stuck = session.RunAgain("kavrin", {"-force"});
  ASSERT_TRUE(session.SendSignal(SIGCONT));
  EXPECT_EQ(stuck.ExitCode, 1);
  // The second start says that it waits for the window, then why it ends.
  EXPECT_EQ(QString::fromLocal8Bit(stuck.Err),
            "kavrin: Waiting for the open window of Kavrin with the settings file " + ini +
                " to answer.\nkavrin: Kavrin is already open with the settings file " + ini +
                ".\n");

  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.ProgramOutput().toStdString();

  // Nothing to watch: the open window says so through the second start.
  ASSERT_TRUE(QFile::remove(ini));
  const quint32 empty = StartKavrinWindow(session);
  ASSERT_NE(empty, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  const ToolResult refused = session.RunAgain("kavrin", {"-force"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, "kavrin: Please specify at least one directory to be monitored!\n");
  EXPECT_EQ(session.CloseAndWait(empty), 0) << session.ProgramOutput().toStdString();
}

// Kavrin started by a scheduler watches where no display is; a start from the desktop cannot
// show that Kavrin's window, and says so where the user looks: in a box (and in the line on
// standard error), then ends with 1. The watching goes on.
TEST(EndToEnd, KavrinStartedFromTheDesktopBesideAScheduledOneSaysWhyInABox)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString watched = SetUpWatchedFolder(session);
  ASSERT_TRUE(session.StartAsScheduler(QStringLiteral(QY_BIN_DIR) + "/kavrin", {"-force", "-hide"}))
      << session.Error().toStdString();
  ASSERT_TRUE(session.WaitFor([&] { return WatchesFolder(session.ProcessId(), watched); }))
      << session.ProgramOutput().toStdString();
  const QString pid = QString::number(session.ProcessId());

  QProcess desktop;
  QProcessEnvironment env = session.Environment();
  env.insert("DISPLAY", QString::fromLatin1(session.Display()));
  env.remove("QT_QPA_PLATFORM");
  desktop.setProcessEnvironment(env);
  desktop.setWorkingDirectory(session.Home());
  desktop.start(QStringLiteral(QY_BIN_DIR) + "/kavrin", QStringList());
  ASSERT_TRUE(desktop.waitForStarted());
  const quint32 box = session.WaitForWindow("^Error$");
  ASSERT_NE(box, 0u) << session.Error().toStdString() << desktop.readAllStandardError().toStdString();
  ASSERT_TRUE(session.Keys(box, {"Return"})) << session.Error().toStdString();
  ASSERT_TRUE(desktop.waitForFinished(60000));
  EXPECT_EQ(desktop.exitCode(), 1);
  const QString told = QString::fromLocal8Bit(desktop.readAllStandardError());
  EXPECT_TRUE(told.startsWith("kavrin: Kavrin is already watching without a window (process " +
                              pid + ","))
      << told.toStdString();

  EXPECT_TRUE(session.Running());
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.ProgramOutput().toStdString();
}
