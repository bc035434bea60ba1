#include "scheduling/scheduler.h"

#include "schedtestutil.h"
#include "support/tools.h"

#include "platform/filenames.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class SchedulerTest : public testing::Test {
 protected:
  TSchedHome FHome;
  TWinTaskScheduler FScheduler{TTaskStore(FHome.StoreRoot()), bkCron, FHome.Setup()};

  void SetUp() override { ASSERT_EQ(FScheduler.Init(), 0u); }
  TWinTaskFolder *Folder() { return FScheduler.TaskFolder(); }

  std::unique_ptr<TWinTask> DailyTask()
  {
    auto task = FScheduler.NewTask();
    TWinTaskTrigger *t = task->NewTrigger(ttDaily);
    t->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
    task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/zelvane"));
    return task;
  }

  // Every file below the temporary home whose contents hold Text.
  QStringList FilesHolding(const QByteArray &Text)
  {
    QStringList found;
    QDirIterator it(FHome.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(Text))
        found << f.fileName();
    }
    return found;
  }
};

TEST_F(SchedulerTest, RootFolderAndNames)
{
  EXPECT_EQ(Folder()->FolderName(), QString());
  EXPECT_EQ(Folder()->FolderPath(), QStringLiteral("\\"));
  auto task = DailyTask();
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0);
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("BACKUP")), 0);
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("Other")), -1);
  // A new registration under the name in another case replaces the task.
  task->SetDescription(QStringLiteral("second"));
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("BACKUP"), task.get(), QString(), QString()), 0);
  ASSERT_EQ(Folder()->NumberOfTasks(), 1);
  TWinRegisteredTask *registered = Folder()->Tasks(0);
  EXPECT_EQ(registered->TaskName(), QStringLiteral("Backup"));
  EXPECT_EQ(registered->Definition()->Description(), QStringLiteral("second"));
  EXPECT_EQ(registered->Path(), QStringLiteral("\\Backup"));
  EXPECT_EQ(registered->Status(), tsReady);
  EXPECT_EQ(registered->StatusAsString(), QStringLiteral("Ready"));
  EXPECT_EQ(registered->LastRunTimeAsString(), QString());
  EXPECT_EQ(uint32_t(registered->LastResult()), uint32_t(SCHED_S_TASK_HAS_NOT_RUN));
  const QDateTime next = DateTimeToQDateTime(registered->NextRunTime());
  EXPECT_EQ(next.time(), QTime(6, 30));
  EXPECT_GT(next, QDateTime::currentDateTime());
  EXPECT_LE(next, QDateTime::currentDateTime().addDays(1));

  registered->SetEnabled(false);
  ASSERT_EQ(Folder()->Refresh(), 0u);
  EXPECT_EQ(Folder()->Tasks(0)->Status(), tsDisabled);
  EXPECT_EQ(Folder()->Tasks(0)->NextRunTime(), 0);
  EXPECT_EQ(Folder()->Tasks(0)->NextRunTimeAsString(), QString());

  EXPECT_TRUE(Folder()->DeleteTask(QStringLiteral("backup")));
  EXPECT_EQ(Folder()->NumberOfTasks(), 0);
  EXPECT_EQ(Folder()->Tasks(0), nullptr);
  EXPECT_FALSE(Folder()->DeleteTask(QStringLiteral("backup")));
  EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_NOT_FOUND));
}

// Names reach the file system only escaped: every file stays below the store, none hides as a
// dot file, and each name comes back as it was given.
TEST_F(SchedulerTest, NamesCannotLeaveTheStore)
{
  const QStringList names{QStringLiteral("..."),         QStringLiteral("../../escape"),
                          QStringLiteral("a/b"),         QStringLiteral(".hidden"),
                          QStringLiteral("line\nbreak"), QStringLiteral("100%25"),
                          QStringLiteral("quote'\"$x`"), QStringLiteral("\u00e9t\u00e9 \u2603")};
  for (const QString &name : names) {
    auto task = DailyTask();
    EXPECT_GE(Folder()->RegisterTask(name, task.get(), QString(), QString()), 0)
        << name.toStdString() << ": " << Folder()->ErrorMessage().toStdString();
    EXPECT_GE(Folder()->CreateFolder(name), 0) << name.toStdString();
  }
  QStringList listed;
  for (int i = 0; i < Folder()->TaskCount(); ++i)
    listed << Folder()->Tasks(i)->TaskName();
  QStringList sortedNames = names, sortedListed = listed;
  sortedNames.sort();
  sortedListed.sort();
  EXPECT_EQ(sortedListed, sortedNames);
  EXPECT_EQ(Folder()->FolderCount(), names.size());

  QDirIterator it(FHome.Path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName();
    if (!path.startsWith(FHome.StoreRoot() + u'/'))
      continue;
    EXPECT_FALSE(name.contains(u'\n'));
    if (name != QLatin1String(".lock")) {
      EXPECT_FALSE(name.startsWith(u'.')) << path.toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(FHome.Path() + QStringLiteral("/escape.xml")));
  EXPECT_FALSE(QFile::exists(FHome.StoreRoot() + QStringLiteral("/a/b.xml")));

  // A name with the path separator, an empty name and the dot names are refused.
  auto task = DailyTask();
  for (const QString &bad :
       {QStringLiteral("a\\b"), QString(), QStringLiteral("."), QStringLiteral("..")}) {
    EXPECT_EQ(Folder()->RegisterTask(bad, task.get(), QString(), QString()), -1);
    EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_INVALID_NAME));
  }
}

TEST_F(SchedulerTest, FoldersNestAndOnlyEmptyOnesGo)
{
  EXPECT_EQ(Folder()->CreateFolder(QStringLiteral("Zelvane")), 0);
  EXPECT_EQ(Folder()->CreateFolder(QStringLiteral("Zelvane")), -1);
  EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_ALREADY_EXISTS));
  EXPECT_EQ(Folder()->IndexOfFolder(QStringLiteral("zelvane")), 0);
  EXPECT_EQ(Folder()->Folders(0)->Path(), QStringLiteral("\\Zelvane"));

  FScheduler.SetPath(QStringLiteral("\\Zelvane"));
  ASSERT_NE(Folder(), nullptr);
  EXPECT_EQ(Folder()->FolderName(), QStringLiteral("Zelvane"));
  auto task = DailyTask();
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Profile"), task.get(), QString(), QString()), 0);
  EXPECT_EQ(Folder()->Tasks(0)->Path(), QStringLiteral("\\Zelvane\\Profile"));

  FScheduler.SetPath(QStringLiteral("\\"));
  EXPECT_FALSE(Folder()->DeleteFolder(QStringLiteral("Zelvane")));
  EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_DIR_NOT_EMPTY));

  FScheduler.SetPath(QStringLiteral("\\Missing"));
  EXPECT_EQ(Folder(), nullptr);
  EXPECT_EQ(FScheduler.Refresh(), uint32_t(HRESULT_NOT_FOUND));
}

TEST_F(SchedulerTest, HiddenTasksAreNotListed)
{
  auto task = DailyTask();
  task->Settings()->SetHidden(true);
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Hidden"), task.get(), QString(), QString()), -1);
  EXPECT_EQ(Folder()->NumberOfTasks(), 0);
  EXPECT_TRUE(TTaskStore(FHome.StoreRoot()).TaskExists(QStringLiteral("\\Hidden")));
}

// No password is taken: a definition that needs one, or another account, is refused and
// nothing of it is stored or handed to a command. An interactive task drops what it is given.
TEST_F(SchedulerTest, PasswordsAndOtherAccountsAreRefused)
{
  const QString secret = QStringLiteral("s3cr3t-pw");
  auto task = DailyTask();
  task->SetLogonType(ltPassword);
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("P"), task.get(), QString(), secret), -1);
  EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_NOT_SUPPORTED));
  EXPECT_FALSE(Folder()->ErrorMessage().isEmpty());
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("P"), task.get(),
                                   QStringLiteral("root-other-user"), QString()),
            -1);
  EXPECT_EQ(Folder()->NumberOfTasks(), 0);
  EXPECT_TRUE(FHome.Calls(QStringLiteral("crontab")).isEmpty());

  task->SetLogonType(ltToken);
  EXPECT_EQ(
      Folder()->RegisterTask(QStringLiteral("P"), task.get(), QStringLiteral("someone"), secret),
      0);
  EXPECT_TRUE(FilesHolding(secret.toUtf8()).isEmpty());
}

// A backend that refuses leaves the store as it was: no new task, the old definition of a
// replaced one.
TEST_F(SchedulerTest, RefusedRegistrationLeavesTheStore)
{
  auto task = DailyTask();
  task->SetDescription(QStringLiteral("first"));
  ASSERT_EQ(Folder()->RegisterTask(QStringLiteral("Kept"), task.get(), QString(), QString()), 0);
  FHome.Break(QStringLiteral("crontab"));
  task->SetDescription(QStringLiteral("second"));
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Kept"), task.get(), QString(), QString()), -1);
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("New"), task.get(), QString(), QString()), -1);
  EXPECT_NE(Folder()->ErrorCode(), 0u);
  ASSERT_EQ(Folder()->Refresh(), 0u);
  ASSERT_EQ(Folder()->NumberOfTasks(), 1);
  EXPECT_EQ(Folder()->Tasks(0)->Definition()->Description(), QStringLiteral("first"));
}

// A task whose program or arguments name a file by bytes that are not UTF-8 cannot keep them
// in its definition: it is refused with the name, never registered to start another file.
TEST_F(SchedulerTest, NamesThatAreNotUtf8AreRefusedNotChanged)
{
  const QString ini = platform::NameFromNative("-ini:/home/u/caf\xe9 dir/Trovik.ini");
  auto task = DailyTask();
  task->Actions(0)->SetArguments(ini);
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Odd"), task.get(), QString(), QString()), -1);
  EXPECT_EQ(Folder()->ErrorCode(), uint32_t(HRESULT_INVALID_NAME));
  EXPECT_TRUE(Folder()->ErrorMessage().contains("caf\\xe9 dir/Trovik.ini"))
      << Folder()->ErrorMessage().toStdString();
  ASSERT_EQ(Folder()->Refresh(), 0u);
  EXPECT_EQ(Folder()->NumberOfTasks(), 0);
  EXPECT_TRUE(FHome.Calls(QStringLiteral("crontab")).isEmpty());
  // The same name in UTF-8 is kept.
  task->Actions(0)->SetArguments("-ini:/home/u/caf\u00e9 dir/Trovik.ini");
  EXPECT_EQ(Folder()->RegisterTask(QStringLiteral("Odd"), task.get(), QString(), QString()), 0);
}

// A damaged file in the store is left out of the list and named in the folder's message; the
// other tasks stay usable, and the runner refuses it.
TEST_F(SchedulerTest, DamagedTaskFilesAreSkipped)
{
  auto task = DailyTask();
  ASSERT_EQ(Folder()->RegisterTask(QStringLiteral("Good"), task.get(), QString(), QString()), 0);
  WriteFileBytes(FHome.StoreRoot() + QStringLiteral("/Broken.xml"), "<Task><Triggers>");
  WriteFileBytes(FHome.StoreRoot() + QStringLiteral("/Entity.xml"),
                 "<!DOCTYPE Task [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Task>&e;</Task>");
  WriteFileBytes(FHome.StoreRoot() + QStringLiteral("/Deep.xml"),
                 "<Task>" + QByteArray("<a>").repeated(1000000) + "</Task>");
  ASSERT_EQ(Folder()->Refresh(), 0u);
  ASSERT_EQ(Folder()->NumberOfTasks(), 1);
  EXPECT_EQ(Folder()->Tasks(0)->TaskName(), QStringLiteral("Good"));
  EXPECT_FALSE(Folder()->ErrorMessage().isEmpty());
  const ToolResult r = RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                                  {QStringLiteral("--store"), FHome.StoreRoot(),
                                   FHome.StoreRoot() + QStringLiteral("/Entity.xml")});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_FALSE(r.Err.contains("root:")) << r.Err.toStdString();
}

// A task keeps the zone it was made in: its next run is shown on that zone's clock, with the
// zone's abbreviation, in a session of another zone too, and registering it again there (as the
// windows do when a schedule is changed or deleted) keeps the zone of the times it holds.
TEST_F(SchedulerTest, NextRunIsShownInTheZoneTheTaskWasMadeIn)
{
  ScopedDefaultLocale c(QLocale::c());
  {
    ScopedTimeZone made("Australia/Adelaide");
    auto task = DailyTask();
    task->Triggers(0)->SetStartTime(EncodeDateTime(2026, 1, 1, 20, 12, 0));
    ASSERT_EQ(Folder()->RegisterTask(QStringLiteral("Zoned"), task.get(), QString(), QString()), 0);
  }
  ScopedTimeZone elsewhere("America/New_York");
  ASSERT_EQ(FScheduler.Refresh(), 0u);
  for (int pass = 0; pass < 2; ++pass) {
    TWinRegisteredTask *task = Folder()->Tasks(0);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Definition()->TimeZoneId(), QStringLiteral("Australia/Adelaide"));
    const QDateTime next = task->NextRunAt();
    EXPECT_EQ(next.timeZone().id(), QByteArray("Australia/Adelaide"));
    EXPECT_EQ(next.time(), QTime(20, 12));
    EXPECT_GT(next, QDateTime::currentDateTime());
    EXPECT_LE(next, QDateTime::currentDateTime().addDays(1));
    EXPECT_TRUE(task->NextRunTimeAsString().contains(
        QRegularExpression(QStringLiteral(" 20:12:00 AC[DS]T$"))))
        << task->NextRunTimeAsString().toStdString();
    ASSERT_EQ(
        Folder()->RegisterTask(QStringLiteral("Zoned"), task->Definition(), QString(), QString()),
        0);
  }
}

TEST(SchedulerInit, ServiceNotRunning)
{
  TempHome home;
  ScopedEnv none("QY_TASK_BACKEND", "none");
  EXPECT_EQ(GetServiceState(QString(), QStringLiteral("schedule")), 1);
  EXPECT_FALSE(TWinTaskScheduler::IsRunning());
  std::unique_ptr<TWinTaskScheduler> scheduler;
  EXPECT_EQ(InitWinTaskScheduler(scheduler), uint32_t(SCHED_E_SERVICE_NOT_RUNNING));
  EXPECT_EQ(scheduler, nullptr);

  ScopedEnv cron("QY_TASK_BACKEND", "cron");
  EXPECT_EQ(GetServiceState(QString(), QStringLiteral("schedule")), 4);
  EXPECT_EQ(GetServiceState(QString(), QStringLiteral("other")), 0);
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
  ASSERT_NE(scheduler, nullptr);
  EXPECT_EQ(scheduler->BackendKind(), bkCron);
  EXPECT_TRUE(scheduler->StatusLine().contains(QStringLiteral("crontab")));
}

}  // namespace
