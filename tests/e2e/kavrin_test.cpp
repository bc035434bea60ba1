// Kavrin as a user meets it: a watched folder whose changes are copied to the task's destination.
#include "e2e.h"

#include "core/inifile.h"
#include "support/testutil.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The Start button, from the window's top right corner.
constexpr int kStartX = -50, kStartY = 287;

}  // namespace

TEST(EndToEnd, KavrinCopiesAChangedFileOfAWatchedFolder)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString watched = session.Home() + "/watched";
  const QString dest = session.Home() + "/backup";
  WriteFileBytes(watched + "/notes.txt", "first\n");
  QDir().mkpath(dest);
  // Set up in an earlier session: a backup task on the folder, the folder in Kavrin's list.
  const QString task = session.Home() + "/Quillory/watched.buj";
  QDir().mkpath(QFileInfo(task).path());
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
    ini.WriteString("Global", "Destination", dest);
    ini.WriteString("Global", "DestMode", "1");
    ini.WriteInteger("Global", "DirCount", 1);
    ini.WriteString("Dir000", "Source", watched);
    ini.WriteString("Dir000", "BackupMode", "1");
    ini.UpdateFile();
  }
  {
    TMonitorModel model;
    model.AddTask(task, watched);
    TKavrinConfig config;
    config.Interval = 5;
    config.WriteLog = true;
    QDir().mkpath(session.ConfigHome() + "/Quillory6");
    SaveKavrinSettings(session.ConfigHome() + "/Quillory6/Kavrin.ini", config, model);
  }
  ASSERT_TRUE(session.Start("kavrin")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^File change monitoring");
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
