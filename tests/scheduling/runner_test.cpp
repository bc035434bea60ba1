#include "scheduling/scheduler.h"
#include "scheduling/taskrunner.h"

#include "core/safename.h"
#include "core/strings.h"
#include "platform/filelock.h"
#include "schedtestutil.h"
#include "support/privatebus.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The runner started as the backends start it, on task files in a temporary store.
class RunnerTest : public testing::Test {
 protected:
  TSchedHome FHome;
  TTaskStore FStore{FHome.StoreRoot()};

  // Stores a task whose one action runs Program with the argument text Arguments.
  QString Store(const QString &Name, const QString &Program, const QString &Arguments,
                const std::function<void(TWinTask &)> &Adjust = {})
  {
    TWinTask task;
    TWinTaskAction *action = task.NewAction(taExec);
    action->SetPath(Program);
    action->SetArguments(Arguments);
    action->SetWorkingDirectory(FHome.Path());
    task.Settings()->SetDisallowOnBatteries(false);
    if (Adjust)
      Adjust(task);
    const QString path = u'\\' + Name;
    EXPECT_EQ(FStore.WriteTask(path, task.XmlText()), 0u);
    return path;
  }

  QStringList RunnerArgs(const QString &Path, const QStringList &Options = {})
  {
    return QStringList{QStringLiteral("--store"), FStore.Root()} + Options +
           QStringList{FStore.TaskFile(Path)};
  }

  int Run(const QString &Path, const QStringList &Options = {})
  {
    return RunProgram(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(Path, Options)).ExitCode;
  }

  QString File(const QString &Name) const { return FHome.Path() + u'/' + Name; }
};

TEST_F(RunnerTest, ExitCodesAndRunState)
{
  struct Case {
    const char *Name, *Program, *Arguments;
    int ExitCode;
    uint32_t LastResult;
  } cases[] = {
      {"ok", "/bin/sh", "-c \"exit 0\"", 0, 0},
      {"seven", "sh", "-c \"exit 7\"", 7, 7},
      {"missing", "/nonexistent/program", "", rcCannotStart, 0x80070002},
      {"aborted", "/bin/sh", "-c \"kill -ABRT $$\"", 128 + SIGABRT, 128 + SIGABRT},
  };
  for (const Case &c : cases) {
    const QString path =
        Store(QLatin1String(c.Name), QLatin1String(c.Program), QLatin1String(c.Arguments));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    EXPECT_EQ(Run(path), c.ExitCode) << c.Name;
    const TTaskRunState state = FStore.ReadState(path);
    EXPECT_EQ(state.LastResult, c.LastResult) << c.Name;
    EXPECT_GE(state.LastRunTime, before) << c.Name;
    EXPECT_LE(state.LastRunTime, QDateTime::currentDateTimeUtc().addSecs(1)) << c.Name;
    EXPECT_EQ(state.Pid, 0) << c.Name;
    EXPECT_FALSE(FStore.IsRunning(path));
  }
  // What the model shows of it.
  TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
  ASSERT_EQ(scheduler.Init(), 0u);
  TWinTaskFolder *folder = scheduler.TaskFolder();
  TWinRegisteredTask *seven = folder->Tasks(folder->IndexOfTask(QStringLiteral("seven")));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->LastResult(), 7);
  EXPECT_FALSE(seven->LastRunTimeAsString().isEmpty());
  EXPECT_EQ(seven->Status(), tsReady);
  // The list names each result: an exit code, a signal, a program that did not start.
  const ToolResult list =
      RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                 {QStringLiteral("--store"), FStore.Root(), QStringLiteral("--list")});
  ASSERT_TRUE(list.Ok()) << list.Err.toStdString();
  for (const char *line : {"\\seven\t", "\\aborted\t", "\\missing\t", "\\ok\t"})
    EXPECT_TRUE(list.Out.contains(line)) << line;
  EXPECT_TRUE(list.Out.contains("\tresult 7\n")) << list.Out.toStdString();
  EXPECT_TRUE(list.Out.contains("\tresult signal 6\n")) << list.Out.toStdString();
  EXPECT_TRUE(list.Out.contains("\tresult not started\n")) << list.Out.toStdString();
  EXPECT_TRUE(list.Out.contains("\tresult 0\n")) << list.Out.toStdString();
}

// The argument text is split by the Windows rules and reaches the program as an argument
// vector, without a shell between; actions run in order.
TEST_F(RunnerTest, ArgumentsAndActionsInOrder)
{
  const QString path = Store(
      QStringLiteral("args"), QStringLiteral("/bin/sh"),
      QStringLiteral("-c \"printf '%s\\n' \\\"$@\\\" >> out\" sh \"two words\" 'single' $HOME"),
      [this](TWinTask &task) {
        TWinTaskAction *second = task.NewAction(taExec);
        second->SetWorkingDirectory(FHome.Path());
        second->SetPath(QStringLiteral("/bin/sh"));
        second->SetArguments(QStringLiteral("-c \"echo second >> out; exit 3\""));
      });
  EXPECT_EQ(Run(path), 3);
  EXPECT_EQ(ReadText(File(QStringLiteral("out"))),
            QStringLiteral("two words\n'single'\n$HOME\nsecond\n"));
}

TEST_F(RunnerTest, TimeLimitEndsTheRun)
{
  const QString path =
      Store(QStringLiteral("slow"), QStringLiteral("/bin/sleep"), QStringLiteral("600"),
            [](TWinTask &task) {
              task.Root()->SetTextAt(u"Settings/ExecutionTimeLimit", QStringLiteral("PT1S"));
            });
  EXPECT_EQ(Run(path), rcTimeLimit);
  EXPECT_EQ(FStore.ReadState(path).LastResult, uint32_t(SCHED_S_TASK_TERMINATED));
}

// A task that ignores new instances: a second start while the first runs does nothing; the
// model shows the first as running until it ends, and Stop ends it.
TEST_F(RunnerTest, SecondInstanceAndStop)
{
  const QString fifo = File(QStringLiteral("gate"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString path =
      Store(QStringLiteral("long"), QStringLiteral("/bin/sh"),
            QStringLiteral("-c \"exec 3<>gate; echo started > started; read x <&3; exit 5\""),
            [](TWinTask &task) { task.Settings()->SetMultipleInstances(miIgnoreNew); });
  TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
  ASSERT_EQ(scheduler.Init(), 0u);

  for (bool stop : {false, true}) {
    QFile::remove(File(QStringLiteral("started")));
    QProcess first;
    first.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(File(QStringLiteral("started"))); }));
    EXPECT_TRUE(FStore.IsRunning(path));
    ASSERT_EQ(scheduler.Refresh(), 0u);
    TWinRegisteredTask *task = scheduler.TaskFolder()->Tasks(0);
    EXPECT_EQ(task->Status(), tsRunning);

    EXPECT_EQ(Run(path), rcAlreadyRunning);

    if (stop) {
      task->Stop();
    } else {
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "go\n", 3), 3);
      ::close(fd);
    }
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), stop ? rcStopped : 5);
    EXPECT_EQ(FStore.ReadState(path).LastResult, stop ? uint32_t(SCHED_S_TASK_TERMINATED) : 5u);
    EXPECT_EQ(task->Status(), tsReady);
  }
}

// A run that waits in the queue behind a running instance ends at once on a stop signal, with
// 128 and the signal's number, and runs nothing; the running instance goes on.
TEST_F(RunnerTest, QueuedRunEndsOnAStopSignal)
{
  const QString fifo = File(QStringLiteral("gate"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString path =
      Store(QStringLiteral("queued"), QStringLiteral("/bin/sh"),
            QStringLiteral("-c \"exec 3<>gate; echo run >> started; read x <&3\""),
            [](TWinTask &task) { task.Settings()->SetMultipleInstances(miQueue); });
  QProcess first;
  first.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(File(QStringLiteral("started"))); }));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    QProcess queued;
    queued.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    ASSERT_TRUE(queued.waitForStarted());
    // The runner has the run lock open (its stop signals are blocked long before): it waits.
    const QString lockFile = QFileInfo(FStore.RunLockFile(path)).canonicalFilePath();
    const QString fds = QStringLiteral("/proc/%1/fd").arg(queued.processId());
    ASSERT_TRUE(WaitUntil([&] {
      for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == lockFile)
          return true;
      return false;
    }));
    ::kill(pid_t(queued.processId()), signal);
    ASSERT_TRUE(queued.waitForFinished(60000));
    EXPECT_EQ(queued.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(queued.exitCode(), 128 + signal);
    EXPECT_TRUE(queued.readAllStandardError().contains("was stopped before it ran"));
    EXPECT_EQ(first.state(), QProcess::Running);
  }
  {
    QFile gate(fifo);
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.write("go\n");
  }
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(ReadText(File(QStringLiteral("started"))), QStringLiteral("run\n"));
  EXPECT_EQ(FStore.ReadState(path).LastResult, 0u);
}

// Parallel instances run side by side; a task that stops the existing instance ends it when
// a new one starts. The actions wait on a pipe they hold open for reading and writing, so each
// reads one line and none sees its end.
TEST_F(RunnerTest, ParallelAndStopExistingInstances)
{
  const QString fifo = File(QStringLiteral("gate"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const auto waiting = [](TMultipleInstances Policy) {
    return [=](TWinTask &task) { task.Settings()->SetMultipleInstances(Policy); };
  };
  const QString parallel = Store(
      QStringLiteral("parallel"), QStringLiteral("/bin/sh"),
      QStringLiteral("-c \"exec 3<>gate; echo $$ >> started; read x <&3\""), waiting(miParallel));
  QProcess first, second;
  first.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(parallel));
  second.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(parallel));
  // Both actions run at once: each has started before either is let go.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadText(File(QStringLiteral("started"))).split(u'\n', Qt::SkipEmptyParts).size() == 2;
  }));
  EXPECT_TRUE(FStore.IsRunning(parallel));
  {
    QFile gate(fifo);
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.write("a\nb\n");
  }
  ASSERT_TRUE(first.waitForFinished(60000));
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(second.exitCode(), 0);

  QFile::remove(File(QStringLiteral("started")));
  const QString stopping =
      Store(QStringLiteral("stopping"), QStringLiteral("/bin/sh"),
            QStringLiteral("-c \"exec 3<>gate; echo run >> started; read x <&3\""),
            waiting(miStopExisting));
  QProcess old;
  old.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(stopping));
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(File(QStringLiteral("started"))); }));
  QProcess replacement;
  replacement.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(stopping));
  ASSERT_TRUE(old.waitForFinished(60000));
  EXPECT_EQ(old.exitCode(), rcStopped);
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadText(File(QStringLiteral("started"))) == QStringLiteral("run\nrun\n"); }));
  {
    QFile gate(fifo);
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.write("go\n");
  }
  ASSERT_TRUE(replacement.waitForFinished(60000));
  EXPECT_EQ(replacement.exitCode(), 0);
  EXPECT_EQ(FStore.ReadState(stopping).LastResult, 0u);
}

// Run on the registered task starts the runner and returns; a task that may not be started on
// demand refuses.
TEST_F(RunnerTest, RunOnDemand)
{
  Store(QStringLiteral("demand"), QStringLiteral("/bin/sh"),
        QStringLiteral("-c \"echo ran > ran; exit 9\""));
  Store(QStringLiteral("locked"), QStringLiteral("/bin/true"), QString(),
        [](TWinTask &task) { task.Settings()->SetAllowDemandStart(false); });
  TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
  ASSERT_EQ(scheduler.Init(), 0u);
  TWinTaskFolder *folder = scheduler.TaskFolder();
  TWinRegisteredTask *demand = folder->Tasks(folder->IndexOfTask(QStringLiteral("demand")));
  ASSERT_NE(demand, nullptr);
  demand->Run();
  ASSERT_TRUE(WaitUntil([&] { return demand->LastResult() == 9 && demand->Status() == tsReady; }));
  EXPECT_EQ(ReadText(File(QStringLiteral("ran"))), QStringLiteral("ran\n"));
  TWinRegisteredTask *locked = folder->Tasks(folder->IndexOfTask(QStringLiteral("locked")));
  ASSERT_NE(locked, nullptr);
  EXPECT_THROW(locked->Run(), ETaskServiceError);
}

// Started by a timer, the runner runs only when a trigger has a run now.
TEST_F(RunnerTest, TimerStartsRunOnlyWhenDue)
{
  const QDateTime past = QDateTime::currentDateTime().addSecs(-90);
  const TDateTime pastTime =
      EncodeDateTime(past.date().year(), past.date().month(), past.date().day(), past.time().hour(),
                     past.time().minute(), past.time().second());
  const auto oneTime = [](TDateTime When, bool Enabled) {
    return [=](TWinTask &task) {
      task.NewTrigger(ttTime)->SetStartTime(When);
      task.Settings()->SetEnabled(Enabled);
    };
  };
  const QString due = Store(QStringLiteral("due"), QStringLiteral("/bin/sh"),
                            QStringLiteral("-c \"echo ran >> due.out\""), oneTime(pastTime, true));
  const QString later = Store(QStringLiteral("later"), QStringLiteral("/bin/sh"),
                              QStringLiteral("-c \"echo ran >> later.out\""),
                              oneTime(EncodeDateTime(2099, 1, 1, 8, 30, 0), true));
  const QString off = Store(QStringLiteral("off"), QStringLiteral("/bin/sh"),
                            QStringLiteral("-c \"echo ran >> off.out\""), oneTime(pastTime, false));
  const QStringList systemd{QStringLiteral("--timer"), QStringLiteral("systemd")};
  for (const QString &path : {due, later, off})
    EXPECT_EQ(Run(path, systemd), 0);
  // A second start for the same run (here from another timer) runs nothing.
  EXPECT_EQ(Run(due, {QStringLiteral("--timer"), QStringLiteral("cron"),
                      QStringLiteral("--trigger"), QStringLiteral("0")}),
            0);
  EXPECT_EQ(ReadText(File(QStringLiteral("due.out"))), QStringLiteral("ran\n"));
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("later.out"))));
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("off.out"))));
  EXPECT_FALSE(FStore.ReadState(later).LastRunTime.isValid());
  // On demand, the trigger does not matter.
  EXPECT_EQ(Run(later), 0);
  EXPECT_TRUE(QFile::exists(File(QStringLiteral("later.out"))));
}

TEST_F(RunnerTest, BadCommandLinesAndFilesOutsideTheStore)
{
  const QString outside = File(QStringLiteral("elsewhere.xml"));
  WriteFileBytes(outside, TWinTask().XmlText().toUtf8());
  EXPECT_EQ(RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                       {QStringLiteral("--store"), FStore.Root(), outside})
                .ExitCode,
            rcUsage);
  EXPECT_EQ(RunProgram(QStringLiteral(QY_TASKRUN_PATH), {QStringLiteral("--bogus")}).ExitCode,
            rcUsage);
}

// The development command lists, registers and deletes tasks.
TEST_F(RunnerTest, DevelopmentCommand)
{
  ScopedEnv backend("QY_TASK_BACKEND", "cron");
  TWinTask task;
  TWinTaskTrigger *daily = task.NewTrigger(ttDaily);
  daily->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
  task.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
  const QString file = File(QStringLiteral("export.xml"));
  WriteFileBytes(file, task.XmlText().toUtf8());
  const QString run = QStringLiteral(QY_TASKRUN_PATH);
  const QStringList store{QStringLiteral("--store"), FStore.Root()};
  {
    // Registered in one zone and listed in another: the next run is shown on the clock of the
    // zone it was chosen in.
    ScopedTimeZone chosen("Australia/Adelaide");
    EXPECT_EQ(RunProgram(run, store + QStringList{QStringLiteral("--register"), file,
                                                  QStringLiteral("\\Daily")})
                  .ExitCode,
              0);
  }
  ScopedTimeZone elsewhere("America/New_York");
  const ToolResult list = RunProgram(run, store + QStringList{QStringLiteral("--list")});
  ASSERT_TRUE(list.Ok());
  EXPECT_TRUE(list.Out.startsWith("\\Daily\tReady\tnext ")) << list.Out.toStdString();
  EXPECT_TRUE(QString::fromUtf8(list.Out).contains(
      QRegularExpression(QStringLiteral(" 06:30:00 AC[DS]T\tlast -"))))
      << list.Out.toStdString();
  // The last run too is on the clock of the task's zone, named: 20:00 UTC is 06:30 the next
  // morning in Adelaide's summer.
  ASSERT_TRUE(FStore.UpdateState(QStringLiteral("\\Daily"), [](TTaskRunState &State) {
    State.LastRunTime = QDateTime(QDate(2026, 1, 2), QTime(20, 0), Qt::UTC);
  }));
  const ToolResult ran = RunProgram(run, store + QStringList{QStringLiteral("--list")});
  EXPECT_TRUE(ran.Out.contains("\tlast 2026-01-03 06:30:00 ACDT\t")) << ran.Out.toStdString();
  EXPECT_EQ(
      RunProgram(run, store + QStringList{QStringLiteral("--delete"), QStringLiteral("\\Daily")})
          .ExitCode,
      0);
  EXPECT_TRUE(RunProgram(run, store + QStringList{QStringLiteral("--list")}).Out.isEmpty());
  const ToolResult backendLine = RunProgram(run, {QStringLiteral("--backend")});
  EXPECT_TRUE(backendLine.Out.contains("crontab"));
}

// The list shows control characters of task names as "\xNN", never raw.
TEST_F(RunnerTest, ListEscapesControlCharacters)
{
  ScopedEnv backend("QY_TASK_BACKEND", "cron");
  Store(QStringLiteral("Tab\there\x1b[2J\x7f") + QChar(0x85) + QStringLiteral("\u00e9"),
        QStringLiteral("/bin/true"), QString());
  const ToolResult list =
      RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                 {QStringLiteral("--store"), FStore.Root(), QStringLiteral("--list")});
  ASSERT_TRUE(list.Ok()) << list.Err.toStdString();
  EXPECT_TRUE(list.Out.startsWith("\\Tab\\x09here\\x1b[2J\\x7f\\u0085\xc3\xa9\tReady\t"))
      << list.Out.toStdString();
  EXPECT_EQ(list.Out.count('\t'), 4);
  const ToolResult help = RunProgram(QStringLiteral(QY_TASKRUN_PATH), {QStringLiteral("--help")});
  EXPECT_TRUE(help.Err.contains("\\xNN")) << help.Err.toStdString();
}

// Task files put into the store by hand under names the store does not write (a newline, a
// byte that is not UTF-8) are listed with their names escaped and what to do, never left out or
// called missing; the run state the runner writes is the user's alone.
TEST_F(RunnerTest, ListShowsTaskFilesPutInByHand)
{
  ScopedEnv backend("QY_TASK_BACKEND", "cron");
  const QString good = Store(QStringLiteral("Good"), QStringLiteral("/bin/true"), QString());
  QString xml;
  ASSERT_EQ(FStore.ReadTask(good, xml), 0u);
  const QByteArray dir = QFile::encodeName(FStore.Root());
  for (const QByteArray name : {QByteArray("Line\nbreak.xml"), QByteArray("Byte\xff.xml")}) {
    QFile file;
    const int fd = ::open((dir + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    file.write(xml.toUtf8());
  }
  const ToolResult list =
      RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                 {QStringLiteral("--store"), FStore.Root(), QStringLiteral("--list")});
  ASSERT_TRUE(list.Ok()) << list.Err.toStdString();
  const QStringList lines = QString::fromUtf8(list.Out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << list.Out.toStdString();
  EXPECT_TRUE(
      lines.contains(QStringLiteral("\\Byte\\xff\tDamaged\tThe file name \"Byte\\xff.xml\" is "
                                    "not one the task store writes: renamed to "
                                    "\"Byte%FF.xml\", the task can be used.")))
      << list.Out.toStdString();
  EXPECT_TRUE(
      lines.contains(QStringLiteral("\\Line\\x0abreak\tDamaged\tThe file name "
                                    "\"Line\\x0abreak.xml\" is not one the task store "
                                    "writes: renamed to \"Line%0Abreak.xml\", the task "
                                    "can be used.")))
      << list.Out.toStdString();
  EXPECT_FALSE(list.Out.contains("No such file")) << list.Out.toStdString();
  // Renamed as told, the task is there.
  ASSERT_EQ(::rename((dir + "/Byte\xff.xml").constData(), (dir + "/Byte%FF.xml").constData()), 0);
  const QStringList names = FStore.TaskNames(QStringLiteral("\\"));
  ASSERT_EQ(names.size(), 2);
  QString renamed;
  EXPECT_EQ(FStore.ReadTask(u'\\' + names[0], renamed), 0u) << ReadableName(names[0]).toStdString();
  EXPECT_EQ(renamed, xml);

  // The run state is written 0600, whatever the umask.
  const mode_t old = ::umask(0);
  TTaskRunState state;
  state.LastResult = 3;
  const bool written = FStore.WriteState(good, state);
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(QFileInfo(FStore.StateFile(good)).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser);
}

// The store takes a link at a task's name by what it leads to: one to a task file is a task,
// one that leads nowhere and a folder named like a task file are no tasks. Whatever stands at a
// name, a link that leads nowhere too, keeps a folder from being made there.
TEST_F(RunnerTest, StoreTakesALinkByWhatItLeadsTo)
{
  Store(QStringLiteral("Good"), QStringLiteral("/bin/true"), QString());
  const QByteArray dir = QFile::encodeName(FStore.Root()) + '/';
  ASSERT_EQ(::symlink("Good.xml", (dir + "Linked.xml").constData()), 0);
  ASSERT_EQ(::symlink("Missing.xml", (dir + "Gone.xml").constData()), 0);
  ASSERT_EQ(::mkdir((dir + "Folder.xml").constData(), 0700), 0);
  EXPECT_EQ(FStore.TaskNames(QStringLiteral("\\")), QStringList({"Good", "Linked"}));
  EXPECT_EQ(FStore.ForeignTaskFiles(QStringLiteral("\\")), QStringList());
  // The entry at a task's name is what stands there, a link as itself.
  EXPECT_TRUE(FStore.TaskEntryExists(QStringLiteral("\\Gone")));
  EXPECT_FALSE(FStore.TaskEntryExists(QStringLiteral("\\Folder")));

  ASSERT_EQ(::symlink("nowhere", (dir + "Dangling").constData()), 0);
  ASSERT_EQ(::symlink("Folder.xml", (dir + "ToFolder").constData()), 0);
  for (const char *name : {"\\Dangling", "\\ToFolder", "\\Good.xml", "\\Folder.xml"})
    EXPECT_EQ(FStore.CreateFolder(QString::fromLatin1(name)), uint32_t(HRESULT_ALREADY_EXISTS))
        << name;
  EXPECT_EQ(FStore.CreateFolder(QStringLiteral("\\New")), 0u);
  struct stat made;
  ASSERT_EQ(::stat((dir + "New").constData(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

// The time limit and a stop end the action's whole process group: a child the script left
// running in the background ends with it, also one that ignores the term signal (it gets the
// kill signal after the grace time), and one that left the group for a session of its own.
TEST_F(RunnerTest, TimeLimitAndStopEndTheWholeGroup)
{
  struct Case {
    const char *Name;
    bool Stop;
    const char *Script;
  } cases[] = {
      {"limit", false, "sleep 600 & echo $! > child; wait"},
      {"stop", true, "sleep 600 & echo $! > child; wait"},
      {"limit, term ignored", false, "trap '' TERM; sleep 600 & echo $! > child; wait"},
      {"limit, own session", false, "setsid sleep 600 & echo $! > child; wait"},
  };
  for (const Case &c : cases) {
    const QString childFile = File(QStringLiteral("child"));
    QFile::remove(childFile);
    const QString name = QLatin1String(c.Name).toString().remove(u',');
    const QString path =
        Store(name, QStringLiteral("/bin/sh"),
              QStringLiteral("-c \"%1\"").arg(QLatin1String(c.Script)), [&](TWinTask &task) {
                if (!c.Stop)
                  task.Root()->SetTextAt(u"Settings/ExecutionTimeLimit", QStringLiteral("PT1S"));
              });
    QProcess runner;
    runner.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    ASSERT_TRUE(runner.waitForStarted()) << c.Name;
    ASSERT_TRUE(WaitUntil([&] { return ReadText(childFile).endsWith(u'\n'); })) << c.Name;
    const pid_t child = pid_t(ReadText(childFile).trimmed().toInt());
    ASSERT_GT(child, 0) << c.Name;
    if (c.Stop) {
      TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
      ASSERT_EQ(scheduler.Init(), 0u);
      TWinTaskFolder *folder = scheduler.TaskFolder();
      ASSERT_TRUE(WaitUntil([&] { return FStore.ReadState(path).Pid > 0; })) << c.Name;
      folder->Tasks(folder->IndexOfTask(name))->Stop();
    }
    ASSERT_TRUE(runner.waitForFinished(120000)) << c.Name;
    EXPECT_EQ(runner.exitCode(), c.Stop ? rcStopped : rcTimeLimit) << c.Name;
    // The background child ended too (its parent is gone, so init reaps it).
    const bool ended = WaitUntil([&] { return ::kill(child, 0) != 0; });
    EXPECT_TRUE(ended) << c.Name;
    if (!ended)
      ::kill(child, SIGKILL);
  }
}

// Started by hand, a disabled task or one that may not be started on demand does not run and
// says why; started at logon, the second one runs.
TEST_F(RunnerTest, HandStartsFollowEnabledAndDemandSettings)
{
  const QString off = Store(QStringLiteral("off"), QStringLiteral("/bin/sh"),
                            QStringLiteral("-c \"echo > off.out\""),
                            [](TWinTask &task) { task.Settings()->SetEnabled(false); });
  const QString locked = Store(QStringLiteral("locked"), QStringLiteral("/bin/sh"),
                               QStringLiteral("-c \"echo >> locked.out\""), [](TWinTask &task) {
                                 task.Settings()->SetAllowDemandStart(false);
                                 task.NewTrigger(ttLogon);
                               });
  for (const auto &[path, word] : {std::pair{off, "disabled"}, {locked, "on demand"}}) {
    const ToolResult r = RunProgram(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    EXPECT_EQ(r.ExitCode, rcRefused) << word;
    EXPECT_TRUE(r.Err.contains(word)) << r.Err.toStdString();
    EXPECT_FALSE(FStore.ReadState(path).LastRunTime.isValid()) << word;
  }
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("off.out"))));
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("locked.out"))));

  EXPECT_EQ(Run(locked, {QStringLiteral("--logon")}), 0);
  EXPECT_EQ(ReadText(File(QStringLiteral("locked.out"))), QStringLiteral("\n"));
  // A logon start of a task without a logon trigger, or of a disabled one, runs nothing.
  EXPECT_EQ(Run(off, {QStringLiteral("--logon")}), rcNotDue);
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("off.out"))));

  // The model refuses the same way.
  TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
  ASSERT_EQ(scheduler.Init(), 0u);
  TWinTaskFolder *folder = scheduler.TaskFolder();
  EXPECT_THROW(folder->Tasks(folder->IndexOfTask(QStringLiteral("off")))->Run(), ETaskServiceError);
}

// The development command: registering into folders that do not exist yet makes them (and a
// refused registration leaves none behind), deleting leaves no file of the task in the store,
// listing a missing folder is an error.
TEST_F(RunnerTest, DevelopmentCommandFoldersAndFiles)
{
  ScopedEnv backend("QY_TASK_BACKEND", "cron");
  TWinTask task;
  task.NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
  task.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
  const QString file = File(QStringLiteral("export.xml"));
  WriteFileBytes(file, task.XmlText().toUtf8());
  const QString run = QStringLiteral(QY_TASKRUN_PATH);
  const QStringList store{QStringLiteral("--store"), FStore.Root()};
  const auto command = [&](const QStringList &Args) { return RunProgram(run, store + Args); };

  ToolResult r =
      command({QStringLiteral("--register"), file, QStringLiteral("\\Folder\\Sub\\Name")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  r = command({QStringLiteral("--list"), QStringLiteral("\\Folder")});
  EXPECT_TRUE(r.Out.startsWith("\\Folder\\Sub\\Name\tReady\t")) << r.Out.toStdString();

  // The task ran once: its state and run lock lie beside it until it is deleted.
  EXPECT_EQ(Run(QStringLiteral("\\Folder\\Sub\\Name")), 0);
  const QString dir = FStore.FolderDir(QStringLiteral("\\Folder\\Sub"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);
  r = command({QStringLiteral("--delete"), QStringLiteral("\\Folder\\Sub\\Name")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(FStore.DeleteFolder(QStringLiteral("\\Folder\\Sub")), 0u);

  FHome.Break(QStringLiteral("crontab"));
  r = command({QStringLiteral("--register"), file, QStringLiteral("\\Folder\\New\\Deep\\Name")});
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_FALSE(FStore.FolderExists(QStringLiteral("\\Folder\\New")));
  EXPECT_TRUE(FStore.FolderExists(QStringLiteral("\\Folder")));

  r = command({QStringLiteral("--list"), QStringLiteral("\\Missing")});
  EXPECT_EQ(r.ExitCode, rcUsage);
  EXPECT_TRUE(r.Err.contains("\\Missing does not exist")) << r.Err.toStdString();
}

// A task file far beyond any real definition is refused when it is registered and when it is
// found in the store; --list names each definition it cannot read with what is wrong.
TEST_F(RunnerTest, OversizedAndDamagedTaskFiles)
{
  ScopedEnv backend("QY_TASK_BACKEND", "cron");
  TWinTask big;
  big.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
  big.Root()->SetTextAt(u"RegistrationInfo/Description",
                        QString(TTaskStore::MaxTaskFileSize, u'x'));
  const QString file = File(QStringLiteral("big.xml"));
  WriteFileBytes(file, big.XmlText().toUtf8());
  const QString run = QStringLiteral(QY_TASKRUN_PATH);
  const QStringList store{QStringLiteral("--store"), FStore.Root()};
  ToolResult r = RunProgram(
      run, store + QStringList{QStringLiteral("--register"), file, QStringLiteral("\\Big")});
  EXPECT_EQ(r.ExitCode, rcUsage);
  EXPECT_TRUE(r.Err.contains("larger than 1 MiB")) << r.Err.toStdString();
  EXPECT_FALSE(FStore.TaskExists(QStringLiteral("\\Big")));
  EXPECT_EQ(FStore.WriteTask(QStringLiteral("\\Big"), big.XmlText()),
            uint32_t(HRESULT_FILE_TOO_LARGE));
  // Just under the limit as read, beyond it as the store writes it (each ">" becomes "&gt;"):
  // the same code, and the message says the size the store would write and its limit, never
  // that the file given is larger than 1 MiB.
  QByteArray nearly = big.XmlText().toUtf8();
  nearly.replace(QByteArray(TTaskStore::MaxTaskFileSize, 'x'),
                 QByteArray(TTaskStore::MaxTaskFileSize - 4096, '>'));
  nearly.replace("<Actions", QByteArray(1048560 - nearly.size(), ' ') + "<Actions");
  ASSERT_EQ(nearly.size(), 1048560);
  WriteFileBytes(file, nearly);
  r = RunProgram(
      run, store + QStringList{QStringLiteral("--register"), file, QStringLiteral("\\Nearly")});
  EXPECT_EQ(r.ExitCode, rcUsage);
  EXPECT_FALSE(r.Err.contains("larger than")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("more than the 1048576 bytes (1 MiB)")) << r.Err.toStdString();
  const QRegularExpressionMatch written =
      QRegularExpression(QStringLiteral("would take (\\d+) bytes")).match(QString::fromUtf8(r.Err));
  ASSERT_TRUE(written.hasMatch()) << r.Err.toStdString();
  EXPECT_GT(written.captured(1).toLongLong(), TTaskStore::MaxTaskFileSize);
  EXPECT_FALSE(FStore.TaskExists(QStringLiteral("\\Nearly")));

  Store(QStringLiteral("Good"), QStringLiteral("/bin/true"), QString());
  WriteFileBytes(FStore.TaskFile(QStringLiteral("\\Huge")), big.XmlText().toUtf8());
  WriteFileBytes(FStore.TaskFile(QStringLiteral("\\Junk")), "not xml\n");
  r = RunProgram(run, store + QStringList{QStringLiteral("--list")});
  ASSERT_TRUE(r.Ok()) << r.Err.toStdString();
  const QStringList lines = QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << r.Out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("\\Good\tReady\t")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("\\Huge\tDamaged\t")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("larger than 1 MiB")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("\\Junk\tDamaged\t\\Junk: ")) << lines[2].toStdString();
  r = RunProgram(run, RunnerArgs(QStringLiteral("\\Huge")));
  EXPECT_EQ(r.ExitCode, rcUsage);
  EXPECT_TRUE(r.Err.contains("larger than 1 MiB")) << r.Err.toStdString();

  // Every entry the list shows as damaged can be deleted: a file too large, one that does not
  // parse, a named pipe.
  ASSERT_EQ(
      ::mkfifo(QFile::encodeName(FStore.TaskFile(QStringLiteral("\\Pipe"))).constData(), 0600), 0);
  for (const char *name : {"\\Huge", "\\Junk", "\\Pipe"}) {
    r = RunProgram(run, store + QStringList{QStringLiteral("--delete"), QString::fromLatin1(name)});
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FStore.TaskFile(QString::fromLatin1(name)))) << name;
  }
  r = RunProgram(run, store + QStringList{QStringLiteral("--list")});
  EXPECT_EQ(QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts).size(), 1)
      << r.Out.toStdString();
}

// A task made in a session whose zone is not the system's runs at the time chosen on that
// zone's clock: its crontab lines carry the times on cron's (UTC) clock, and the runner that
// cron starts, with no zone of the session in its environment, finds it due.
TEST_F(RunnerTest, TaskMadeInAnotherZoneRunsAtTheTimeChosen)
{
  const QTimeZone adelaide("Australia/Adelaide");
  const QDateTime chosen = QDateTime::currentDateTimeUtc().toTimeZone(adelaide).addSecs(-90);
  const TDateTime wall =
      EncodeDateTime(chosen.date().year(), chosen.date().month(), chosen.date().day(),
                     chosen.time().hour(), chosen.time().minute(), chosen.time().second());
  TBackendSetup setup = FHome.Setup();
  setup.CronZone = QStringLiteral("Etc/UTC");
  {
    ScopedTimeZone session("Australia/Adelaide");
    TWinTaskScheduler scheduler(FStore, bkCron, setup);
    ASSERT_EQ(scheduler.Init(), 0u);
    auto task = scheduler.NewTask();
    task->NewTrigger(ttTime)->SetStartTime(wall);
    task->NewTrigger(ttDaily)->SetStartTime(wall);
    TWinTaskAction *action = task->NewAction(taExec);
    action->SetPath(QStringLiteral("/bin/sh"));
    action->SetArguments(QStringLiteral("-c \"echo ran >> zoned.out\""));
    action->SetWorkingDirectory(FHome.Path());
    task->Settings()->SetDisallowOnBatteries(false);
    ASSERT_GE(scheduler.TaskFolder()->RegisterTask(QStringLiteral("Zoned"), task.get(), QString(),
                                                   QString()),
              0)
        << scheduler.TaskFolder()->ErrorMessage().toStdString();
  }
  EXPECT_EQ(FStore.ReadState(QStringLiteral("\\Zoned")).TimeZone,
            QStringLiteral("Australia/Adelaide"));

  const QDateTime utc = chosen.toUTC();
  const QString at = QStringLiteral("%1 %2 ").arg(utc.time().minute()).arg(utc.time().hour());
  QStringList lines;
  for (const QString &line : FHome.Crontab().split(u'\n'))
    if (line.contains(QLatin1String("qytask-")))
      lines << line;
  ASSERT_GE(lines.size(), 2) << FHome.Crontab().toStdString();
  EXPECT_TRUE(lines[0].startsWith(
      at + QStringLiteral("%1 %2 * ").arg(utc.date().day()).arg(utc.date().month())))
      << lines[0].toStdString();
  EXPECT_TRUE(std::any_of(lines.begin() + 1, lines.end(), [&](const QString &Line) {
    return Line.startsWith(at + QStringLiteral("* * * "));
  })) << FHome.Crontab().toStdString();
  for (const QString &line : lines)
    EXPECT_TRUE(line.contains(QLatin1String("'--timer-zone' 'Etc/UTC'"))) << line.toStdString();

  // Each line's command as cron runs it, with a UTC clock and no TZ of the session.
  ScopedTimeZone cronClock("UTC");
  for (const QString &line : {lines[0], lines[1]}) {
    const QString command = line.section(u' ', 5);
    const ToolResult r = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    EXPECT_TRUE(r.Ok()) << command.toStdString() << ": " << r.Err.toStdString();
  }
  // Both triggers name this moment: one run, which the second line's start finds taken.
  EXPECT_EQ(ReadText(File(QStringLiteral("zoned.out"))), QStringLiteral("ran\n"));
}

// A trigger number that is no number is refused, never read as trigger 0.
TEST_F(RunnerTest, TriggerMustBeANumber)
{
  const QString path = Store(QStringLiteral("t"), QStringLiteral("/bin/true"), QString());
  for (const char *value : {"x", "", "1x", "-1"}) {
    const ToolResult r =
        RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                   RunnerArgs(path, {QStringLiteral("--timer"), QStringLiteral("cron"),
                                     QStringLiteral("--trigger"), QLatin1String(value)}));
    EXPECT_EQ(r.ExitCode, rcUsage) << value;
    EXPECT_TRUE(r.Err.contains("--trigger")) << value << ": " << r.Err.toStdString();
  }
}

}  // namespace

// The wake-up trigger: the runner's watch hears logind (python3-dbusmock's template on a private
// bus) and, when the computer has woken up, runs the enabled tasks with the wake-up query.
TEST_F(RunnerTest, WakeUpTasksRunWhenLogindReportsTheEndOfASleep)
{
  TPrivateBus bus;
  if (!bus.Start() && !bus.SkipReason.empty())
    QY_MISSING_PEER(bus.SkipReason);
  ASSERT_TRUE(bus.FailReason.empty()) << bus.FailReason;
  const QString logind = QStringLiteral("org.freedesktop.login1");
  const QString manager = QStringLiteral("/org/freedesktop/login1");
  ASSERT_TRUE(bus.StartMock({"--template", "logind"}, logind)) << bus.FailReason;

  // What each task leaves behind when it runs.
  const auto wakeUp = [](const QString &Query, bool Enabled) {
    return [Query, Enabled](TWinTask &Task) {
      TWinTaskTrigger *trigger = Task.NewTrigger(ttEvent);
      trigger->SetSubscription(Query);
      Task.Settings()->SetEnabled(Enabled);
    };
  };
  Store("woken", "/usr/bin/touch", QuoteIfNeeded(File("woken ran"), " "),
        wakeUp(DefaultWakeUpQuery(), true));
  FStore.CreateFolder(QStringLiteral("\\Sub"));
  Store("Sub\\woken too", "/usr/bin/touch", File("sub-ran"), wakeUp(DefaultWakeUpQuery(), true));
  Store("disabled", "/usr/bin/touch", File("disabled-ran"), wakeUp(DefaultWakeUpQuery(), false));
  Store("other event", "/usr/bin/touch", File("other-ran"),
        wakeUp(QStringLiteral("<QueryList><Query Id=\"0\"/></QueryList>"), true));
  Store("daily", "/usr/bin/touch", File("daily-ran"), [](TWinTask &Task) {
    Task.NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
  });
  EXPECT_EQ(WakeUpTaskFiles(FStore.Root()).size(), 2);

  QProcess watch;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
  watch.setProcessEnvironment(env);
  watch.start(QStringLiteral(QY_TASKRUN_PATH), {"--store", FStore.Root(), "--wake-watch"});
  ASSERT_TRUE(watch.waitForStarted());
  QByteArray err;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    watch.waitForReadyRead(50);
    err += watch.readAllStandardError();
    return err.contains("Watching for wake-ups") || watch.state() == QProcess::NotRunning;
  }));
  ASSERT_TRUE(err.contains("Watching for wake-ups")) << err.toStdString();

  const auto emitSleep = [&](bool Sleeping) {
    bus.Call(logind, manager, kMockInterface, "EmitSignal",
             {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", QVariantList{Sleeping}});
  };
  // Going to sleep runs nothing; waking up runs the two wake-up tasks.
  emitSleep(true);
  emitSleep(false);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return QFile::exists(File("woken ran")) && QFile::exists(File("sub-ran"));
  })) << err.toStdString() << watch.readAllStandardError().toStdString();
  // The run state of the task is written as for any run; the others never ran.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !FStore.IsRunning(QStringLiteral("\\woken")); }));
  EXPECT_EQ(FStore.ReadState(QStringLiteral("\\woken")).LastResult, 0u);
  for (const char *name : {"disabled-ran", "other-ran", "daily-ran"})
    EXPECT_FALSE(QFile::exists(File(name))) << name;

  // A stop signal ends the watch.
  watch.terminate();
  ASSERT_TRUE(watch.waitForFinished(60000));
  EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(watch.exitCode(), 0);
}

// A stop gives everything the action started one grace time together: a process that left the
// action's group for a session of its own gets the term signal while the group still runs, not
// after the group's grace has passed.
TEST_F(RunnerTest, AStopGivesTheGroupAndItsOrphansOneGrace)
{
  WriteFileBytes(File(QStringLiteral("member.sh")),
                 "trap '' TERM\n"
                 "echo $$ > member\n"
                 "while :; do sleep 0.1; done\n");
  WriteFileBytes(
      File(QStringLiteral("away.sh")),
      "trap 'if kill -0 $(cat member); then echo alive; else echo gone; fi > seen' TERM\n"
      "echo > away\n"
      "while :; do sleep 0.1; done\n");
  // A signal ignored when a shell starts cannot be trapped there: the action ignores the term
  // signal only once it has started the others.
  WriteFileBytes(File(QStringLiteral("grace.sh")),
                 "sh member.sh &\n"
                 "while [ ! -s member ]; do sleep 0.05; done\n"
                 "setsid sh away.sh &\n"
                 "trap '' TERM\n"
                 "echo > armed\n"
                 "wait\n");
  const QString path =
      Store(QStringLiteral("grace"), QStringLiteral("/bin/sh"), QStringLiteral("grace.sh"));
  QProcess runner;
  runner.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  ASSERT_TRUE(runner.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] {
    return QFile::exists(File(QStringLiteral("away"))) &&
           QFile::exists(File(QStringLiteral("armed")));
  }));
  ::kill(pid_t(runner.processId()), SIGTERM);
  ASSERT_TRUE(runner.waitForFinished(120000));
  EXPECT_EQ(runner.exitCode(), rcStopped) << runner.readAllStandardError().toStdString();
  EXPECT_EQ(ReadText(File(QStringLiteral("seen"))), QStringLiteral("alive\n"));
}

namespace {

// The line of one task in "qy-taskrun --list".
QString RunnerTestListLine(const QString &StoreRoot, const QString &Name)
{
  const ToolResult list = RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                                     {QStringLiteral("--store"), StoreRoot, QStringLiteral("--list")});
  for (const QString &line : QString::fromUtf8(list.Out).split(u'\n'))
    if (line.startsWith(u'\\' + Name + u'\t'))
      return line;
  return QString();
}

// Feeds one line to the actions that read the pipe Fifo.
void RunnerTestOpenGate(const QString &Fifo, const char *Line = "go\n")
{
  QFile gate(Fifo);
  ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
  gate.write(Line);
}

}  // namespace

// A runner killed while its action runs (an out-of-memory kill, cron ended): the action goes on
// holding the run, so the list says "Running", a task that ignores new instances ignores the
// next start and a queued start waits; once the action has ended, the list names the lost
// result, never "running". A stop reaches the action that lost its runner.
TEST_F(RunnerTest, AKilledRunnerLeavesTheRunHeldWhileItsActionLives)
{
  const QString fifo = File(QStringLiteral("gate"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString action =
      QStringLiteral("-c \"exec 4<>gate; echo $$ >> started; read x <&4; echo $x >> ended\"");
  const auto lines = [this](const char *Name) {
    return ReadText(File(QLatin1String(Name))).split(u'\n', Qt::SkipEmptyParts);
  };
  // Whatever happens, no action that lost its runner outlives the test.
  QList<pid_t> actions;
  const auto noteActions = [&] {
    for (const QString &pid : lines("started"))
      if (pid.toInt() > 0 && !actions.contains(pid_t(pid.toInt())))
        actions << pid_t(pid.toInt());
  };
  const std::unique_ptr<void, std::function<void(void *)>> endActions(
      reinterpret_cast<void *>(1), [&](void *) {
        noteActions();
        for (const pid_t pid : actions)
          ::kill(pid, SIGKILL);
      });
  const auto startAndKill = [&](const QString &Path, int Runs) {
    QProcess runner;
    runner.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(Path));
    EXPECT_TRUE(runner.waitForStarted());
    // Killed once it has set its program going: started, and recorded as the run's program.
    EXPECT_TRUE(WaitUntil([&] {
      return lines("started").size() == Runs &&
             FStore.ReadState(Path).ActionPid == lines("started").last().toLongLong();
    }));
    noteActions();
    ::kill(pid_t(runner.processId()), SIGKILL);
    EXPECT_TRUE(runner.waitForFinished(60000));
  };
  for (const TMultipleInstances policy : {miIgnoreNew, miQueue}) {
    noteActions();
    QFile::remove(File(QStringLiteral("started")));
    QFile::remove(File(QStringLiteral("ended")));
    const QString name = policy == miIgnoreNew ? QStringLiteral("ignore") : QStringLiteral("queue");
    SCOPED_TRACE(name.toStdString());
    const QString path = Store(name, QStringLiteral("/bin/sh"), action, [=](TWinTask &task) {
      task.Settings()->SetMultipleInstances(policy);
    });
    startAndKill(path, 1);
    EXPECT_TRUE(FStore.IsRunning(path));
    EXPECT_TRUE(RunnerTestListLine(FStore.Root(), name).startsWith(u'\\' + name + "\tRunning\t"))
        << RunnerTestListLine(FStore.Root(), name).toStdString();

    QProcess second;
    second.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    ASSERT_TRUE(second.waitForStarted());
    if (policy == miIgnoreNew) {
      ASSERT_TRUE(second.waitForFinished(60000));
      EXPECT_EQ(second.exitCode(), rcAlreadyRunning);
      EXPECT_EQ(lines("started").size(), 1);
      RunnerTestOpenGate(fifo, "first\n");
    } else {
      QByteArray err;
      ASSERT_TRUE(WaitUntil([&] {
        second.waitForReadyRead(10);
        err += second.readAllStandardError();
        return err.contains("waits until its running instance has ended");
      })) << err.toStdString();
      EXPECT_EQ(lines("started").size(), 1);
      // The queued run starts once the first action has ended, not before.
      RunnerTestOpenGate(fifo, "first\n");
      ASSERT_TRUE(WaitUntil([&] { return lines("started").size() == 2; }));
      EXPECT_EQ(lines("ended"), QStringList{QStringLiteral("first")});
      RunnerTestOpenGate(fifo, "second\n");
      ASSERT_TRUE(second.waitForFinished(60000));
      EXPECT_EQ(second.exitCode(), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return !FStore.IsRunning(path); }));
    const QString line = RunnerTestListLine(FStore.Root(), name);
    EXPECT_TRUE(line.startsWith(u'\\' + name + "\tReady\t")) << line.toStdString();
    if (policy == miIgnoreNew)
      EXPECT_TRUE(line.endsWith(QLatin1String("\tresult runner ended"))) << line.toStdString();
    else
      EXPECT_TRUE(line.endsWith(QLatin1String("\tresult 0"))) << line.toStdString();
  }

  // Stop, from a window or from a start that stops the existing instance, ends an action whose
  // runner was killed.
  const QString stopping = Store(QStringLiteral("stopping"), QStringLiteral("/bin/sh"),
                                 QStringLiteral("-c \"echo $$ >> started; exec sleep 600\""),
                                 [](TWinTask &task) {
                                   task.Settings()->SetMultipleInstances(miStopExisting);
                                 });
  TWinTaskScheduler scheduler(FStore, bkCron, FHome.Setup());
  ASSERT_EQ(scheduler.Init(), 0u);
  TWinTaskFolder *folder = scheduler.TaskFolder();
  for (bool window : {true, false}) {
    noteActions();
    QFile::remove(File(QStringLiteral("started")));
    startAndKill(stopping, 1);
    const pid_t orphan = pid_t(lines("started").value(0).toInt());
    ASSERT_GT(orphan, 0);
    EXPECT_EQ(folder->Tasks(folder->IndexOfTask(QStringLiteral("stopping")))->Status(), tsRunning);
    if (window) {
      folder->Tasks(folder->IndexOfTask(QStringLiteral("stopping")))->Stop();
      EXPECT_TRUE(WaitUntil([&] { return !FStore.IsRunning(stopping); }));
    } else {
      // The new start ends the orphan and runs; it is killed in turn, and the window stops it.
      startAndKill(stopping, 2);
      folder->Tasks(folder->IndexOfTask(QStringLiteral("stopping")))->Stop();
      EXPECT_TRUE(WaitUntil([&] { return !FStore.IsRunning(stopping); }));
    }
    EXPECT_TRUE(WaitUntil([&] { return ::kill(orphan, 0) != 0; }));
  }
}

// The delay of a logon or wake-up trigger and the random delay of a calendar trigger are waited
// by the runner, under either backend, before anything runs; a stop signal ends the wait at once
// with 128 and its number, and nothing has run.
TEST_F(RunnerTest, TriggerDelaysAreWaitedByTheRunner)
{
  const QDateTime past = QDateTime::currentDateTime().addSecs(-90);
  const TDateTime pastTime =
      EncodeDateTime(past.date().year(), past.date().month(), past.date().day(), past.time().hour(),
                     past.time().minute(), past.time().second());
  const auto trigger = [&](TWinTaskTriggerType Kind, uint32_t Delay) {
    return [=](TWinTask &task) {
      TWinTaskTrigger *t = task.NewTrigger(Kind);
      if (Kind == ttEvent)
        t->SetSubscription(DefaultWakeUpQuery());
      if (Kind == ttTime) {
        t->SetStartTime(pastTime);
        t->SetRandomDelay(Delay);
      } else {
        t->SetDelay(Delay);
      }
    };
  };
  const uint32_t day = 86400;
  const struct {
    const char *Name;
    TWinTaskTriggerType Kind;
    QStringList Options;
  } waits[] = {
      {"logon", ttLogon, {QStringLiteral("--logon")}},
      {"wakeup", ttEvent, {QStringLiteral("--wakeup")}},
      {"cron", ttTime,
       {QStringLiteral("--timer"), QStringLiteral("cron"), QStringLiteral("--trigger"),
        QStringLiteral("0")}},
      {"systemd", ttTime, {QStringLiteral("--timer"), QStringLiteral("systemd")}},
  };
  for (const auto &w : waits) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      const QString name = QLatin1String(w.Name) + QString::number(signal);
      SCOPED_TRACE(name.toStdString());
      const QString path = Store(name, QStringLiteral("/usr/bin/touch"), name + ".ran",
                                 trigger(w.Kind, day));
      QProcess runner;
      runner.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path, w.Options));
      ASSERT_TRUE(runner.waitForStarted());
      QByteArray err;
      ASSERT_TRUE(WaitUntil([&] {
        runner.waitForReadyRead(10);
        err += runner.readAllStandardError();
        return err.contains("starts in") || runner.state() == QProcess::NotRunning;
      })) << err.toStdString();
      EXPECT_TRUE(err.contains("starts in")) << err.toStdString();
      ::kill(pid_t(runner.processId()), signal);
      ASSERT_TRUE(runner.waitForFinished(60000));
      EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(runner.exitCode(), 128 + signal);
      EXPECT_FALSE(QFile::exists(File(name + ".ran")));
      EXPECT_FALSE(FStore.ReadState(path).LastRunTime.isValid());
    }
  }
  // A short delay is waited in full, then the task runs.
  const QString soon = Store(QStringLiteral("soon"), QStringLiteral("/usr/bin/touch"),
                             QStringLiteral("soon.ran"), trigger(ttLogon, 2));
  QElapsedTimer waited;
  waited.start();
  const ToolResult r =
      RunProgram(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(soon, {QStringLiteral("--logon")}));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_GE(waited.elapsed(), 2000);
  EXPECT_TRUE(QFile::exists(File(QStringLiteral("soon.ran"))));
  // Started by hand, the task waits for no trigger.
  const QString byHand = Store(QStringLiteral("byhand"), QStringLiteral("/usr/bin/touch"),
                               QStringLiteral("byhand.ran"), trigger(ttLogon, day));
  const ToolResult hand = RunProgram(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(byHand));
  EXPECT_EQ(hand.ExitCode, 0);
  EXPECT_FALSE(hand.Err.contains("starts in")) << hand.Err.toStdString();
  EXPECT_TRUE(QFile::exists(File(QStringLiteral("byhand.ran"))));
  // A timer unit of an earlier version has systemd wait the random delay: the runner does not
  // wait it a second time.
  const QString old = Store(QStringLiteral("old"), QStringLiteral("/usr/bin/touch"),
                            QStringLiteral("old.ran"), trigger(ttTime, day));
  QDir().mkpath(FHome.UnitDir());
  WriteFileBytes(FHome.UnitDir() + u'/' + TaskUnitId(old) + QStringLiteral(".timer"),
                 "[Timer]\nOnCalendar=*-*-* 06:30:00\nRandomizedDelaySec=86400\n");
  const ToolResult timer = RunProgram(
      QStringLiteral(QY_TASKRUN_PATH),
      RunnerArgs(old, {QStringLiteral("--timer"), QStringLiteral("systemd")}));
  EXPECT_EQ(timer.ExitCode, 0) << timer.Err.toStdString();
  EXPECT_TRUE(QFile::exists(File(QStringLiteral("old.ran"))));
}

// A task in the store whose entries the scheduler does not hold (a home restored without its
// crontab, unit files or autostart entries) is listed "Not scheduled", not "Ready" as if it
// would run; registering it again mends it. A task without triggers needs no entries.
TEST_F(RunnerTest, ListMarksTasksTheSchedulerDoesNotHold)
{
  TWinTask task;
  task.NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
  task.NewTrigger(ttLogon);
  task.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
  const QString file = File(QStringLiteral("daily.xml"));
  WriteFileBytes(file, task.XmlText().toUtf8());
  Store(QStringLiteral("OnDemand"), QStringLiteral("/bin/true"), QString());
  const QString run = QStringLiteral(QY_TASKRUN_PATH);
  const QStringList store{QStringLiteral("--store"), FStore.Root()};
  const auto status = [&](const QString &Name) {
    return RunnerTestListLine(FStore.Root(), Name).section(u'\t', 1, 1);
  };
  const QString unitDir = FHome.UnitDir();
  const QString autostart = FHome.Path() + QStringLiteral("/.config/autostart");
  const struct {
    const char *Backend;
    std::function<void()> Lose;
  } losses[] = {
      {"cron", [&] { QFile::remove(FHome.Path() + QStringLiteral("/crontab.txt")); }},
      {"cron",
       [&] {
         for (const QString &f : QDir(autostart).entryList(QDir::Files))
           QFile::remove(autostart + u'/' + f);
       }},
      {"cron",
       [&] {
         // The user's own lines and another version of ours.
         FHome.SetCrontab(FHome.Crontab().replace(QStringLiteral(" 6 * * *"),
                                                  QStringLiteral(" 7 * * *")));
       }},
      {"systemd", [&] { QDir(unitDir).removeRecursively(); }},
      {"systemd",
       [&] {
         const QString timer =
             unitDir + u'/' + TaskUnitId(QStringLiteral("\\Daily")) + QStringLiteral(".timer");
         WriteFileBytes(timer, ReadText(timer).replace(QStringLiteral("06:30"),
                                                       QStringLiteral("07:30")).toUtf8());
       }},
  };
  for (const auto &l : losses) {
    SCOPED_TRACE(l.Backend);
    ScopedEnv backend("QY_TASK_BACKEND", l.Backend);
    const QStringList registerDaily =
        store + QStringList{QStringLiteral("--register"), file, QStringLiteral("\\Daily")};
    ASSERT_EQ(RunProgram(run, registerDaily).ExitCode, 0);
    EXPECT_EQ(status(QStringLiteral("Daily")), QStringLiteral("Ready"));
    l.Lose();
    EXPECT_EQ(status(QStringLiteral("Daily")), QStringLiteral("Not scheduled"));
    EXPECT_EQ(status(QStringLiteral("OnDemand")), QStringLiteral("Ready"));
    ASSERT_EQ(RunProgram(run, registerDaily).ExitCode, 0);
    EXPECT_EQ(status(QStringLiteral("Daily")), QStringLiteral("Ready"));
    ASSERT_EQ(RunProgram(run, store + QStringList{QStringLiteral("--delete"),
                                                  QStringLiteral("\\Daily")})
                  .ExitCode,
              0);
  }
}

namespace {

// The entries below Folder, each with its owner ("NAME uid"), sorted.
QStringList RunnerTestEntries(const QString &Folder)
{
  QStringList entries;
  QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    entries << it.filePath().mid(Folder.size()) + u' ' + QString::number(it.fileInfo().ownerId());
  }
  entries.sort();
  return entries;
}

}  // namespace

// Root with the HOME of another account (sudo -E) or naming that account's store runs nothing
// there and makes nothing there, as the programs refuse such a start; what a runner of root's
// left in the store before (its lock, run and state files, which the account cannot open) holds
// no run: the account's own starts run and take the files over.
TEST_F(RunnerTest, RootNeverRunsOnAnotherAccountsStore)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qytr"));
  const passwd *pw = ::getpwnam(account.Name().toLocal8Bit().constData());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  QTemporaryDir fixture;
  ASSERT_EQ(::chmod(QFile::encodeName(fixture.path()).constData(), 0755), 0);
  const QString home = fixture.path() + QStringLiteral("/home");
  const QString storeRoot = home + QStringLiteral("/.local/share/QuilloryCompanions/tasks");
  TTaskStore store(storeRoot);
  TWinTask task;
  TWinTaskAction *action = task.NewAction(taExec);
  action->SetPath(QStringLiteral("/bin/sh"));
  action->SetArguments(QStringLiteral("-c \"id -u >> ran\""));
  action->SetWorkingDirectory(home);
  task.Settings()->SetDisallowOnBatteries(false);
  task.Settings()->SetMultipleInstances(miIgnoreNew);
  ASSERT_EQ(store.WriteTask(QStringLiteral("\\T"), task.XmlText()), 0u);
  ASSERT_EQ(RunProgram(FindTool(QStringLiteral("chown")),
                       {QStringLiteral("-R"), account.Name() + u':', home})
                .ExitCode,
            0);
  const QString taskFile = store.TaskFile(QStringLiteral("\\T"));
  const QString runner = QStringLiteral(QY_TASKRUN_PATH);
  const QStringList before = RunnerTestEntries(home);

  QProcessEnvironment sudoE = QProcessEnvironment::systemEnvironment();
  sudoE.insert(QStringLiteral("HOME"), home);
  for (const char *variable :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "QY_TASK_STORE"})
    sudoE.remove(QLatin1String(variable));
  const struct {
    const char *What;
    bool KeepsHome;
    QStringList Args;
  } cases[] = {
      {"sudo -E, run now", true, {taskFile}},
      {"sudo -E, a timer's start",
       true,
       {QStringLiteral("--timer"), QStringLiteral("cron"), QStringLiteral("--trigger"),
        QStringLiteral("0"), taskFile}},
      {"sudo -E, the list", true, {QStringLiteral("--list")}},
      {"root's HOME, the account's store", false, {QStringLiteral("--store"), storeRoot, taskFile}},
  };
  const QString refusal = QStringLiteral(
                              "qy-taskrun does not run as root on the files of the "
                              "account %1 (the task store %2); start it as %1.")
                              .arg(account.Name(), storeRoot);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    ToolRun how;
    if (c.KeepsHome)
      how.Environment = sudoE;
    const ToolResult result = RunProgram(runner, c.Args, how);
    EXPECT_EQ(result.ExitCode, rcRefused);
    EXPECT_EQ(result.Err.trimmed().toStdString(), refusal.toStdString());
    EXPECT_EQ(RunnerTestEntries(home).join(u'\n').toStdString(), before.join(u'\n').toStdString());
  }

  for (const char *name : {".lock", "T.run", "T.state"}) {
    const QString file = storeRoot + u'/' + QLatin1String(name);
    WriteFileBytes(file, QByteArray(name) == "T.state" ? "LastResult=267009\nPid=1\n" : "");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
  }
  ToolRun asAccount;
  asAccount.Environment =
      EnvironmentForOtherAccount(QProcessEnvironment::systemEnvironment(), fixture.path());
  asAccount.Environment->insert(QStringLiteral("QY_TASK_BACKEND"), QStringLiteral("cron"));
  asAccount.Environment->insert(QStringLiteral("QY_CRONTAB"), QStringLiteral("/bin/true"));
  const auto run = [&](const QStringList &Args) {
    return RunProgram(FindTool(QStringLiteral("runuser")),
                      QStringList{QStringLiteral("-u"), account.Name(), QStringLiteral("--"),
                                  runner, QStringLiteral("--store"), storeRoot} +
                          Args,
                      asAccount);
  };
  for (int i = 0; i < 2; ++i) {
    const ToolResult result = run({taskFile});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  }
  EXPECT_EQ(ReadText(home + QStringLiteral("/ran")).toStdString(),
            QStringLiteral("%1\n%1\n").arg(uid).toStdString());
  for (const char *name : {".lock", "T.run", "T.state"})
    EXPECT_EQ(QFileInfo(storeRoot + u'/' + QLatin1String(name)).ownerId(), uid) << name;
  const ToolResult list = run({QStringLiteral("--list")});
  EXPECT_TRUE(list.Out.startsWith("\\T\tReady\t")) << list.Out.toStdString();
  EXPECT_TRUE(list.Out.trimmed().endsWith("\tresult 0")) << list.Out.toStdString();
}

// A runner that finds the store's lock held (by a runner that hangs) says so after a second, on
// one line that names the holder, where its messages go; a stop signal ends that wait at once
// with 128 and its number, and nothing has run. Once the lock is free, the run goes on.
TEST_F(RunnerTest, AWaitForTheStoreLockIsSaidAndEndsOnAStopSignal)
{
  const QString path = Store(QStringLiteral("held"), QStringLiteral("/bin/sh"),
                             QStringLiteral("-c \"echo ran >> ran\""));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, 0}) {
    SCOPED_TRACE(signal);
    QFile::remove(File(QStringLiteral("ran")));
    auto held = std::make_unique<platform::FileLock>(FStore.LockFile());
    ASSERT_TRUE(held->Take(platform::FileLock::Mode::Exclusive, false));
    QProcess runner;
    runner.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
    ASSERT_TRUE(runner.waitForStarted());
    QByteArray err;
    const bool said = WaitUntil([&] {
      runner.waitForReadyRead(10);
      err += runner.readAllStandardError();
      return err.contains("waits for the lock of the task store");
    });
    EXPECT_TRUE(said) << err.toStdString();
    EXPECT_TRUE(err.endsWith(", which the process " + QByteArray::number(::getpid()) + " holds.\n"))
        << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    if (signal)
      ::kill(pid_t(runner.processId()), signal);
    else
      held.reset();
    const bool ended = runner.waitForFinished(60000);
    if (!ended) {
      runner.kill();
      runner.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(runner.exitCode(), signal ? 128 + signal : 0);
    EXPECT_EQ(QFile::exists(File(QStringLiteral("ran"))), signal == 0);
  }
}

// A runner killed while its program runs: the program still stands for the run, what it
// started in the background does not. Once the program has ended the task no longer runs, and
// the next start runs while the background process lives on.
TEST_F(RunnerTest, WhatAKilledRunnersProgramLeftBehindHoldsNoRun)
{
  const QString fifo = File(QStringLiteral("gate"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString path = Store(
      QStringLiteral("behind"), QStringLiteral("/bin/sh"),
      QStringLiteral("-c \"sleep 600 & echo $! >> children; exec 4<>gate; echo $$ >> started; "
                     "read x <&4\""),
      [](TWinTask &task) { task.Settings()->SetMultipleInstances(miIgnoreNew); });
  const auto lines = [this](const char *Name) {
    return ReadText(File(QLatin1String(Name))).split(u'\n', Qt::SkipEmptyParts);
  };
  const std::unique_ptr<void, std::function<void(void *)>> endChildren(
      reinterpret_cast<void *>(1), [&](void *) {
        for (const QString &pid : lines("children") + lines("started"))
          if (pid.toInt() > 0)
            ::kill(pid_t(pid.toInt()), SIGKILL);
      });
  QProcess first;
  first.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  ASSERT_TRUE(WaitUntil([&] {
    return lines("started").size() == 1 &&
           FStore.ReadState(path).ActionPid == lines("started").value(0).toLongLong();
  }));
  ::kill(pid_t(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_TRUE(RunnerTestListLine(FStore.Root(), QStringLiteral("behind"))
                  .startsWith(QStringLiteral("\\behind\tRunning\t")));

  RunnerTestOpenGate(fifo);
  EXPECT_TRUE(WaitUntil([&] { return !FStore.IsRunning(path); }));
  const pid_t child = pid_t(lines("children").value(0).toInt());
  ASSERT_GT(child, 0);
  EXPECT_EQ(::kill(child, 0), 0);
  const QString line = RunnerTestListLine(FStore.Root(), QStringLiteral("behind"));
  EXPECT_TRUE(line.startsWith(QStringLiteral("\\behind\tReady\t"))) << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("\tresult runner ended"))) << line.toStdString();

  QProcess second;
  second.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  ASSERT_TRUE(WaitUntil(
      [&] { return lines("started").size() == 2 || second.state() == QProcess::NotRunning; }));
  RunnerTestOpenGate(fifo);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(lines("started").size(), 2);
}

// A start of a task that stops the running instance, after the runner of that instance was
// killed: the program that runner ran and a process of its group ignore the term signal; both
// are ended by the kill signal after the grace time, and the new run runs.
TEST_F(RunnerTest, AStartThatStopsTheRunningInstanceEndsAnOrphanThatIgnoresTheTermSignal)
{
  WriteFileBytes(File(QStringLiteral("stubborn.sh")),
                 "[ -e quick ] && exit 0\n"
                 "sh -c 'trap \"\" TERM; echo $$ > member; while :; do sleep 0.1; done' &\n"
                 "trap '' TERM\n"
                 "while [ ! -s member ]; do sleep 0.05; done\n"
                 "echo $$ > started\n"
                 "while :; do sleep 0.1; done\n");
  const QString path =
      Store(QStringLiteral("stubborn"), QStringLiteral("/bin/sh"), QStringLiteral("stubborn.sh"),
            [](TWinTask &task) { task.Settings()->SetMultipleInstances(miStopExisting); });
  const auto pidIn = [this](const char *Name) {
    return pid_t(ReadText(File(QLatin1String(Name))).trimmed().toInt());
  };
  const std::unique_ptr<void, std::function<void(void *)>> endOrphans(
      reinterpret_cast<void *>(1), [&](void *) {
        for (const char *name : {"started", "member"})
          if (pidIn(name) > 0)
            ::kill(pidIn(name), SIGKILL);
      });
  QProcess first;
  first.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  ASSERT_TRUE(WaitUntil([&] {
    return pidIn("started") > 0 && FStore.ReadState(path).ActionPid == pidIn("started");
  }));
  const pid_t orphan = pidIn("started"), member = pidIn("member");
  ASSERT_GT(member, 0);
  ASSERT_EQ(::getpgid(member), orphan);
  ::kill(pid_t(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(60000));
  WriteFileBytes(File(QStringLiteral("quick")), "");

  QProcess second;
  second.start(QStringLiteral(QY_TASKRUN_PATH), RunnerArgs(path));
  const bool ended = second.waitForFinished(120000);
  if (!ended) {
    second.kill();
    second.waitForFinished();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().contains(
      "stops the program of its run whose runner ended (process " + QByteArray::number(orphan) +
      ")"));
  EXPECT_TRUE(WaitUntil([&] { return ::kill(orphan, 0) != 0 && ::kill(member, 0) != 0; }));
  EXPECT_EQ(FStore.ReadState(path).LastResult, 0u);
}
