// Watching with the backup countdown: ticks driven by hand or by a timer of a few milliseconds,
// a temporary folder bound to a task file, its changes copied with versions, the icon's states
// recorded by a stand-in.
#include "watchdog/backuptimer.h"
#include "watchdog/monitormodel.h"
#include "watchdog_testutil.h"

#include "support/tools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace watchdogtest;

namespace {

class BackupTimerTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FSource = FDir.filePath("watched");
    FDest = FDir.filePath("dest");
    QDir().mkpath(FSource);
    QDir().mkpath(FDest);
    FModel.OnLogLine = [this](const QString &Line) { FLog << Line; };
    const QString task =
        WriteTask(FDir.filePath("task.buj"), {{"Destination", FDest}, {"DestMode", "1"}},
                  {{{"Source", FSource}, {"BackupMode", "1"}}});
    FModel.AddTask(task, FSource).RetainBak = 1;
  }
  QString Src(const QString &Name) const { return FSource + u'/' + Name; }
  QString Target(const QString &Name) const { return FDest + Src(Name); }

  QTemporaryDir FDir;
  QString FSource, FDest;
  TMonitorModel FModel;
  QStringList FLog;
};

}  // namespace

TEST_F(BackupTimerTest, RunStartsOnTheTenthTickAndEveryTenAfter)
{
  TBackupTimer timer(FModel, 3600 * 1000);  // ticks only by hand
  RecordingTray tray;
  tray.Show(tbsOff, "Kavrin");
  timer.Tray = &tray;
  WriteText(Src("a.txt"), "a");  // before watching: pending only as the test says
  ASSERT_TRUE(timer.StartWatching(10));
  EXPECT_TRUE(timer.Watching());
  FModel.Tasks[0]->FileList.Add("a.txt");
  FModel.FileCount = 1;
  for (int i = 1; i < 10; ++i) {
    timer.Tick();
    EXPECT_EQ(timer.TimeCount, 10 - i);
  }
  EXPECT_EQ(FModel.FileCount, 1);
  EXPECT_EQ(tray.Statuses.back(), tbsRun);
  timer.Tick();  // the tenth
  EXPECT_EQ(timer.TimeCount, 10);
  EXPECT_EQ(FModel.FileCount, 0);
  // An immediate backup leaves the countdown as it is.
  for (int i = 0; i < 3; ++i)
    timer.Tick();
  timer.InstantBackup = true;
  timer.Tick();
  EXPECT_FALSE(timer.InstantBackup);
  EXPECT_EQ(timer.TimeCount, 6);
  ASSERT_TRUE(ProcessUntil([&] { return !FModel.AnyBackupRunning(); }));
  timer.Tick();
  EXPECT_EQ(tray.Statuses.back(), tbsWait);
  timer.StopWatching();
  EXPECT_FALSE(timer.Watching());
  EXPECT_EQ(tray.Statuses.back(), tbsOff);
  EXPECT_EQ(ReadAll(Target("a.txt")), "a");
}

TEST_F(BackupTimerTest, WithoutPeriodicRunsOnlyImmediateBackupsRun)
{
  TBackupTimer timer(FModel, 3600 * 1000);
  WriteText(Src("b.txt"), "b");
  ASSERT_TRUE(timer.StartWatching(-1));
  FModel.Tasks[0]->FileList.Add("b.txt");
  FModel.FileCount = 1;
  for (int i = 0; i < 20; ++i)
    timer.Tick();
  EXPECT_EQ(timer.TimeCount, -1);
  EXPECT_EQ(FModel.FileCount, 1);
  timer.InstantBackup = true;
  timer.Tick();
  EXPECT_EQ(FModel.FileCount, 0);
  timer.StopWatching();
  EXPECT_EQ(ReadAll(Target("b.txt")), "b");
}

TEST_F(BackupTimerTest, NothingToWatchLeavesEverythingAtRest)
{
  ASSERT_TRUE(QDir(FSource).removeRecursively());
  TBackupTimer timer(FModel, 5);
  EXPECT_FALSE(timer.StartWatching(10));
  EXPECT_FALSE(timer.Watching());
  EXPECT_FALSE(FModel.Watching());
  EXPECT_EQ(FModel.Tasks[0]->RunStatus(), rsOff);
  EXPECT_EQ(timer.Status, tbsOff);
}

TEST_F(BackupTimerTest, WatchedFolderIsCopiedWithVersionsOnTheCountdown)
{
  TBackupTimer timer(FModel, 5);  // a "second" of five milliseconds
  RecordingTray tray;
  tray.Show(tbsOff, "Kavrin");
  timer.Tray = &tray;
  ASSERT_TRUE(timer.StartWatching(3));
  WriteText(Src("report.txt"), "first");
  QDir().mkpath(Src("sub"));
  WriteText(Src("sub/notes.txt"), "notes");
  ASSERT_TRUE(ProcessUntil([&] {
    return ReadAll(Target("report.txt")) == "first" && ReadAll(Target("sub/notes.txt")) == "notes";
  })) << FLog.join('\n').toStdString();
  ASSERT_TRUE(ProcessUntil([&] { return !FModel.AnyBackupRunning(); }));
  WriteText(Src("report.txt"), "second");
  ASSERT_TRUE(ProcessUntil([&] {
    return ReadAll(Target("report.txt")) == "second" &&
           ReadAll(Target("report.bak-1.txt")) == "first";
  })) << FLog.join('\n').toStdString();
  EXPECT_NE(std::find(tray.Statuses.begin(), tray.Statuses.end(), tbsRun), tray.Statuses.end());
  EXPECT_TRUE(FLog.join('\n').contains("report.txt")) << FLog.join('\n').toStdString();

  // A change just before stopping is copied by the last run, and no tick runs meanwhile. The
  // countdown is put far off so that no tick's run takes the file first, and the file comes in
  // whole by a rename, so no event of a later write is still on its way when watching stops.
  timer.BuInterval = timer.TimeCount = 1000000;
  WriteText(FDir.filePath("last.txt"), "last");
  ASSERT_TRUE(QFile::rename(FDir.filePath("last.txt"), Src("last.txt")));
  ASSERT_TRUE(ProcessUntil([&] { return FModel.Tasks[0]->FileList.Contains("last.txt"); }));
  std::vector<bool> watchingDuringStop;
  FModel.OnLogLine = [&](const QString &Line) {
    FLog << Line;
    watchingDuringStop.push_back(timer.Watching());
  };
  timer.StopWatching();
  EXPECT_EQ(ReadAll(Target("last.txt")), "last");
  EXPECT_FALSE(watchingDuringStop.empty());
  EXPECT_EQ(std::count(watchingDuringStop.begin(), watchingDuringStop.end(), true), 0);
  EXPECT_EQ(FModel.Tasks[0]->RunStatus(), rsOff);
  EXPECT_EQ(tray.Statuses.back(), tbsOff);
}
