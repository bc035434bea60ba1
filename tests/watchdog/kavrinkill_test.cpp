// The kavrin program ended by SIGKILL while it watches: the changes it had found are in its
// settings for the next start.
#include "watchdog_testutil.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

using namespace watchdogtest;

TEST(KavrinKilled, PendingFilesAreInTheSettings)
{
  TempHome home;
  const QString watched = home.Path() + "/watched";
  const QString dest = home.Path() + "/backup";
  ASSERT_TRUE(QDir().mkpath(watched));
  ASSERT_TRUE(QDir().mkpath(dest));
  const QString task = WriteTask(home.Path() + "/t.buj", {{"Destination", dest}, {"DestMode", "1"}},
                                 {{{"Source", watched}, {"BackupMode", "1"}}});
  const QString ini = home.ConfigHome() + "/Quillory6/Kavrin.ini";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).path()));
  {
    TUnicodeIniFile settings = TUnicodeIniFile::CreateForWrite(ini, true);
    settings.WriteInteger("Config", "Interval", 3600);  // no run during the test
    settings.WriteInteger("Config", "Count", 1);
    settings.WriteString("Monitor00", "BackupTask", task);
    settings.WriteString("Monitor00", "Directory", watched);
    settings.UpdateFile();
  }

  QProcess kavrin;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QY_ANNOUNCE_STARTUP", "1");
  kavrin.setProcessEnvironment(env);
  kavrin.start(QY_KAVRIN_PROGRAM, {"-force"});
  ASSERT_TRUE(kavrin.waitForStarted(10000));
  // The start-up line comes once watching has begun.
  QByteArray err;
  ASSERT_TRUE(ProcessUntil([&] {
    err += kavrin.readAllStandardError();
    return err.contains("kavrin: window") || kavrin.state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(kavrin.state(), QProcess::Running) << err.toStdString();

  WriteText(watched + "/one.txt", "1");
  WriteText(watched + "/deeper/two.txt", "2");
  const QStringList expected{"deeper/two.txt", "one.txt"};
  EXPECT_TRUE(ProcessUntil([&] { return StoredPendingFiles(ini) == expected; }))
      << StoredPendingFiles(ini).join(",").toStdString();
  ASSERT_EQ(::kill(pid_t(kavrin.processId()), SIGKILL), 0);
  ASSERT_TRUE(kavrin.waitForFinished(60000));
  EXPECT_EQ(StoredPendingFiles(ini), expected);
  EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}
