#include "scheduling/scheduler.h"

#include "schedtestutil.h"
#include "support/privatebus.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A name that tries every way into a unit file or a crontab line.
const QString HostileName =
    QStringLiteral("x\n[Service]\nExecStart=/bin/evil %h $HOME '\"` ; rm -rf ~ #");

class BackendTest : public testing::Test {
 protected:
  TSchedHome FHome;
  ScopedTimeZone FZone{"Europe/Berlin"};

  std::unique_ptr<TWinTaskScheduler> Scheduler(TBackendKind Kind)
  {
    auto s =
        std::make_unique<TWinTaskScheduler>(TTaskStore(FHome.StoreRoot()), Kind, FHome.Setup());
    EXPECT_EQ(s->Init(), 0u);
    return s;
  }

  // Daily at 06:30, monthly on the 1st and the last day, at logon.
  std::unique_ptr<TWinTask> Task(TWinTaskScheduler &S)
  {
    auto task = S.NewTask();
    TWinTaskTrigger *daily = task->NewTrigger(ttDaily);
    daily->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
    daily->SetRandomDelay(600);
    TWinTaskTrigger *monthly = task->NewTrigger(ttMonthly);
    monthly->SetStartTime(EncodeDateTime(2026, 1, 1, 8, 30, 0));
    monthly->SetDaysOfMonth(1u | 0x80000000u);
    monthly->SetMonthsOfYear(0xFFF);
    task->NewTrigger(ttLogon);
    task->Settings()->SetRunIfMissed(true);
    task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/zelvane"));
    return task;
  }

  QStringList UnitFiles() const { return QDir(FHome.UnitDir()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(BackendTest, SystemdUnitsAreWrittenEnabledAndRemoved)
{
  auto s = Scheduler(bkSystemd);
  auto task = Task(*s);
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0)
      << s->TaskFolder()->ErrorMessage().toStdString();
  const QString id = TaskUnitId(QStringLiteral("\\Backup"));
  EXPECT_EQ(UnitFiles(),
            (QStringList{id + QStringLiteral("-logon.service"), id + QStringLiteral(".service"),
                         id + QStringLiteral(".timer")}));
  const QString timer = ReadText(FHome.UnitDir() + u'/' + id + QStringLiteral(".timer"));
  // The times are read in the zone the task was made in.
  for (const char *line :
       {"OnCalendar=*-*-* 06:30:00 Europe/Berlin\n", "OnCalendar=*-*-01 08:30:00 Europe/Berlin\n",
        "OnCalendar=*-*~01 08:30:00 Europe/Berlin\n", "Persistent=true\n",
        "WantedBy=timers.target\n"})
    EXPECT_TRUE(timer.contains(QLatin1String(line))) << line;
  // The runner waits the random delay, under either backend: systemd does not wait it as well.
  EXPECT_FALSE(timer.contains(QLatin1String("RandomizedDelaySec"))) << timer.toStdString();
  EXPECT_EQ(
      FHome.Calls(QStringLiteral("systemctl")),
      (QStringList{QStringLiteral("--user|daemon-reload"),
                   QStringLiteral("--user|enable|--now|") + id + QStringLiteral(".timer"),
                   QStringLiteral("--user|enable|") + id + QStringLiteral("-logon.service")}));

  // A disabled task keeps its units, but nothing is enabled.
  s->TaskFolder()->Tasks(0)->SetEnabled(false);
  QStringList calls = FHome.Calls(QStringLiteral("systemctl")).mid(3);
  EXPECT_EQ(calls.size(), 2);
  EXPECT_TRUE(calls.value(0).startsWith(QStringLiteral("--user|disable|--now|")));
  EXPECT_EQ(calls.value(1), QStringLiteral("--user|daemon-reload"));
  EXPECT_EQ(UnitFiles().size(), 3);

  EXPECT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Backup")));
  EXPECT_TRUE(UnitFiles().isEmpty());
  calls = FHome.Calls(QStringLiteral("systemctl"));
  EXPECT_EQ(calls.value(calls.size() - 2),
            QStringLiteral("--user|disable|--now|%1.timer|%1-logon.service|%1.service").arg(id));
  EXPECT_EQ(calls.last(), QStringLiteral("--user|daemon-reload"));
}

// systemd itself reads the units we write, for an ordinary and a hostile task name.
TEST_F(BackendTest, SystemdAcceptsTheUnits)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  auto s = Scheduler(bkSystemd);
  for (const QString &name : {QStringLiteral("Backup"), HostileName}) {
    auto task = Task(*s);
    ASSERT_GE(s->TaskFolder()->RegisterTask(name, task.get(), QString(), QString()), 0);
  }
  QStringList files;
  for (const QString &f : UnitFiles())
    files << FHome.UnitDir() + u'/' + f;
  ASSERT_EQ(files.size(), 6);
  const ToolResult r =
      RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                 QStringList{QStringLiteral("verify"), QStringLiteral("--user")} + files);
  EXPECT_TRUE(r.Ok()) << r.Out.toStdString() << r.Err.toStdString();
  // Whatever the name holds, each unit keeps its own lines: the name shows only inside the
  // description.
  for (const QString &f : files) {
    const QStringList lines = ReadText(f).split(u'\n');
    const bool isTimer = f.endsWith(QLatin1String(".timer"));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^ExecStart="))).size(),
              isTimer ? 0 : 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^\\[Service\\]$"))).size(),
              isTimer ? 0 : 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Description="))).size(), 1);
  }
}

// The cron block holds one line per calendar trigger; lines outside it stay as they were, and
// a line run by the shell gives the runner exactly the arguments meant for it.
TEST_F(BackendTest, CronBlockKeepsTheRestOfTheTable)
{
  const QString own = QStringLiteral("MAILTO=me\n# my jobs\n*/5 * * * * /usr/bin/true\n");
  FHome.SetCrontab(own);
  auto s = Scheduler(bkCron);
  auto task = Task(*s);
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0);
  ASSERT_GE(s->TaskFolder()->RegisterTask(HostileName, task.get(), QString(), QString()), 0);
  const QStringList lines = FHome.Crontab().split(u'\n');
  EXPECT_TRUE(FHome.Crontab().startsWith(own));
  const qsizetype begin = lines.indexOf(QStringLiteral("# BEGIN QuilloryCompanions tasks"));
  const qsizetype end = lines.indexOf(QStringLiteral("# END QuilloryCompanions tasks"));
  ASSERT_GT(begin, 0);
  ASSERT_EQ(end, begin + 5);  // two calendar triggers for each of the two tasks
  EXPECT_TRUE(lines[begin + 1].startsWith(QStringLiteral("30 6 * * * ")));
  EXPECT_TRUE(lines[begin + 2].startsWith(QStringLiteral("30 8 1,28,29,30,31 * * ")));
  // The logon trigger becomes an autostart entry.
  const QString autostart = FHome.Path() + QStringLiteral("/.config/autostart/") +
                            TaskUnitId(QStringLiteral("\\Backup")) + QStringLiteral(".desktop");
  EXPECT_TRUE(QFile::exists(autostart));

  // The shell sees the runner's arguments as meant (cron turns "\%" into "%" first).
  const QString hostileLine = lines[begin + 3];
  QString command = hostileLine.section(u' ', 5);
  command.replace(QStringLiteral("\\%"), QStringLiteral("%"));
  const ToolResult r = RunProgram(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + command.section(u' ', 1)});
  ASSERT_TRUE(r.Ok());
  const TTaskStore store(FHome.StoreRoot());
  EXPECT_EQ(QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("--store"), FHome.StoreRoot(), QStringLiteral("--timer"),
                         QStringLiteral("cron"), QStringLiteral("--trigger"), QStringLiteral("0"),
                         QStringLiteral("--zone"), SessionZoneId(),
                         store.TaskFile(u'\\' + HostileName)}));

  // Deleting a task takes its lines only; the last one takes the block.
  EXPECT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Backup")));
  EXPECT_FALSE(QFile::exists(autostart));
  EXPECT_EQ(FHome.Crontab().count(QStringLiteral("qy-taskrun")), 2);
  EXPECT_TRUE(s->TaskFolder()->DeleteTask(HostileName));
  EXPECT_EQ(FHome.Crontab(), own);
}

TEST_F(BackendTest, CronWithoutATableStartsOne)
{
  auto s = Scheduler(bkCron);
  auto task = Task(*s);
  task->Settings()->SetEnabled(false);
  ASSERT_EQ(s->TaskFolder()->RegisterTask(QStringLiteral("Off"), task.get(), QString(), QString()),
            0);
  EXPECT_EQ(FHome.Crontab(), QString());
  task->Settings()->SetEnabled(true);
  ASSERT_EQ(s->TaskFolder()->RegisterTask(QStringLiteral("Off"), task.get(), QString(), QString()),
            0);
  EXPECT_TRUE(FHome.Crontab().startsWith(QStringLiteral("# BEGIN QuilloryCompanions tasks\n")));
  EXPECT_EQ(FHome.Calls(QStringLiteral("crontab")),
            (QStringList{QStringLiteral("-l"), QStringLiteral("-"), QStringLiteral("-l"),
                         QStringLiteral("-")}));
}

// A crontab that cannot be read is never replaced: the registration fails and says so. A table
// that can be read keeps every byte outside our block: text that is not UTF-8, blank lines at
// its end.
TEST_F(BackendTest, CronTableThatCannotBeReadIsLeftAlone)
{
  const QByteArray own =
      "MAILTO=me\n# caf\xe9 (Latin-1)\n*/5 * * * * /usr/bin/true # \xff\xfe\n\n\n";
  FHome.SetCrontabBytes(own);
  FHome.SetCrontabUnreadable(true);
  auto s = Scheduler(bkCron);
  auto task = Task(*s);
  EXPECT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()),
      -1);
  EXPECT_TRUE(s->TaskFolder()->ErrorMessage().contains(QStringLiteral("cannot be read")))
      << s->TaskFolder()->ErrorMessage().toStdString();
  EXPECT_TRUE(s->TaskFolder()->ErrorMessage().contains(QStringLiteral("Permission denied")));
  EXPECT_FALSE(FHome.Calls(QStringLiteral("crontab")).contains(QStringLiteral("-")));
  EXPECT_EQ(FHome.CrontabBytes(), own);
  EXPECT_EQ(s->TaskFolder()->NumberOfTasks(), 0);

  FHome.SetCrontabUnreadable(false);
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0)
      << s->TaskFolder()->ErrorMessage().toStdString();
  const QByteArray table = FHome.CrontabBytes();
  EXPECT_TRUE(table.startsWith(own + "# BEGIN QuilloryCompanions tasks\n")) << table.toStdString();
  EXPECT_TRUE(table.endsWith("# END QuilloryCompanions tasks\n")) << table.toStdString();
  EXPECT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Backup")));
  EXPECT_EQ(FHome.CrontabBytes(), own);
}

// A trigger whose month, weekday or day list is empty has no run: cron gets no line for it
// (an empty field would make cron refuse the whole table), as the timer gets no calendar. The
// other triggers keep their numbers.
TEST_F(BackendTest, TriggersWithoutRunsAreLeftOut)
{
  auto s = Scheduler(bkCron);
  auto task = s->NewTask();
  // A new trigger has no months, weekdays or days until they are set.
  TWinTaskTrigger *noMonths = task->NewTrigger(ttMonthlyDow);
  noMonths->SetStartTime(EncodeDateTime(2026, 1, 1, 8, 30, 0));
  noMonths->SetDaysOfWeek(1 << 5);
  noMonths->SetWeeksOfMonth(1);
  TWinTaskTrigger *noDays = task->NewTrigger(ttWeekly);
  noDays->SetStartTime(EncodeDateTime(2026, 1, 1, 8, 30, 0));
  TWinTaskTrigger *noDates = task->NewTrigger(ttMonthly);
  noDates->SetStartTime(EncodeDateTime(2026, 1, 1, 8, 30, 0));
  noDates->SetMonthsOfYear(0xFFF);
  TWinTaskTrigger *daily = task->NewTrigger(ttDaily);
  daily->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
  task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/zelvane"));
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Sparse"), task.get(), QString(), QString()), 0)
      << s->TaskFolder()->ErrorMessage().toStdString();
  const QStringList lines = FHome.Crontab().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << FHome.Crontab().toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("30 6 * * * ")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("'--trigger' '3'")));
  QString error;
  const QList<TUnitFile> units =
      SystemdUnits(FHome.Setup(), QStringLiteral("\\Sparse"), *task, error);
  ASSERT_EQ(units.size(), 2);
  EXPECT_EQ(units[1].Text.count(QStringLiteral("OnCalendar=")), 1);
}

// Only our own block is ours: a second "# BEGIN" line after it, left by the user, stays
// where it is, and later registrations still work.
TEST_F(BackendTest, CronBlockIsFoundExactly)
{
  const QByteArray own = "MAILTO=me\n";
  FHome.SetCrontabBytes(own);
  auto s = Scheduler(bkCron);
  auto task = Task(*s);
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0);
  const QByteArray stray = "# BEGIN QuilloryCompanions tasks\n# a copy of mine\n";
  FHome.SetCrontabBytes(FHome.CrontabBytes() + stray);
  ASSERT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Backup")));
  EXPECT_EQ(FHome.CrontabBytes(), own + stray);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(
        s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()),
        0)
        << s->TaskFolder()->ErrorMessage().toStdString();
    const QByteArray table = FHome.CrontabBytes();
    EXPECT_TRUE(table.startsWith(own + stray + "# BEGIN QuilloryCompanions tasks\n"))
        << table.toStdString();
    EXPECT_EQ(table.count("qy-taskrun"), 2);
  }
  ASSERT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Backup")));
  EXPECT_EQ(FHome.CrontabBytes(), own + stray);
}

// The merge itself, on tables users have: lines of our block that are not a task's stay,
// a table without a final line end gets one before the block, stray markers are text.
TEST(CronBlock, Merge)
{
  const QByteArray begin = "# BEGIN QuilloryCompanions tasks\n";
  const QByteArray end = "# END QuilloryCompanions tasks\n";
  const QString id = QStringLiteral("qytask-1");
  const QStringList line{QStringLiteral("0 1 * * * run")};
  const QByteArray ours = "0 1 * * * run # qytask-1\n";
  struct Case {
    const char *Name;
    QByteArray Table;
    QStringList Lines;
    QByteArray Expected;
  } cases[] = {
      {"empty table", "", line, begin + ours + end},
      {"no final line end", "0 2 * * * x", line, "0 2 * * * x\n" + begin + ours + end},
      {"nothing to add", "0 2 * * * x", {}, "0 2 * * * x"},
      {"replaces the task's line", "a\n" + begin + "0 9 * * * old # qytask-1\n" + end + "b\n", line,
       "a\n" + begin + ours + end + "b\n"},
      {"keeps other lines of the block",
       begin + "0 3 * * * other # qytask-2\n# note\n" + end,
       {},
       begin + "0 3 * * * other # qytask-2\n# note\n" + end},
      {"removes an emptied block", "a\n\n" + begin + ours + end + "\n\nb", {}, "a\n\n\n\nb"},
      {"lone end before, lone begin inside", end + begin + "x\n" + begin + end, line,
       end + begin + "x\n" + begin + ours + end},
      {"a second block is text", begin + end + begin + ours + end, line,
       begin + ours + end + begin + ours + end},
  };
  for (const Case &c : cases) {
    const QByteArray merged = MergeCronBlock(c.Table, id, c.Lines);
    EXPECT_EQ(merged, c.Expected) << c.Name;
    EXPECT_EQ(MergeCronBlock(merged, id, c.Lines), merged) << c.Name;
  }
}

// cron's own reading of a command line: a "%" not escaped by "\" ends the command (the rest is
// standard input), "\%" gives "%", and a backslash before anything else stays with it.
QString CronCommandAsRun(const QString &Command, QString *Input)
{
  QString out;
  bool escaped = false;
  for (qsizetype i = 0; i < Command.size(); ++i) {
    const QChar c = Command[i];
    if (escaped) {
      if (c == u'%')
        out.chop(1);
      out += c;
      escaped = false;
    } else if (c == u'\\') {
      out += c;
      escaped = true;
    } else if (c == u'%') {
      *Input = Command.mid(i + 1);
      return out;
    } else {
      out += c;
    }
  }
  Input->clear();
  return out;
}

// A store and a runner whose paths hold "%", "\%", blanks and quotes: the shell that cron starts
// on the line (after cron's "%" processing) gives the runner exactly its arguments.
TEST_F(BackendTest, CronLinesCarryAnyPath)
{
  const QString odd = QStringLiteral("/odd 100% \\%d \\\\%x it's \"q\" \\");
  const QString runnerDir = FHome.Path() + odd + QStringLiteral("bin");
  ASSERT_TRUE(QDir().mkpath(runnerDir));
  const QString runner = runnerDir + QStringLiteral("/run %s");
  WriteFileBytes(runner, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
  QFile::setPermissions(runner,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  TBackendSetup setup = FHome.Setup();
  setup.StoreRoot = FHome.Path() + odd + QStringLiteral("store");
  setup.Runner = runner;
  TWinTaskScheduler s(TTaskStore(setup.StoreRoot), bkCron, setup);
  ASSERT_EQ(s.Init(), 0u);
  auto task = Task(s);
  ASSERT_GE(
      s.TaskFolder()->RegisterTask(QStringLiteral("it's 50%"), task.get(), QString(), QString()), 0)
      << s.TaskFolder()->ErrorMessage().toStdString();
  const QStringList lines = FHome.Crontab().split(u'\n');
  const qsizetype begin = lines.indexOf(QStringLiteral("# BEGIN QuilloryCompanions tasks"));
  ASSERT_GE(begin, 0);
  QString input;
  const QString command = CronCommandAsRun(lines.value(begin + 1).section(u' ', 5), &input);
  EXPECT_TRUE(input.isEmpty()) << input.toStdString();
  const ToolResult r = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  ASSERT_TRUE(r.Ok()) << command.toStdString() << r.Err.toStdString();
  EXPECT_EQ(ReadText(runnerDir + QStringLiteral("/args")).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("--store"), setup.StoreRoot, QStringLiteral("--timer"),
                         QStringLiteral("cron"), QStringLiteral("--trigger"), QStringLiteral("0"),
                         QStringLiteral("--zone"), SessionZoneId(),
                         TTaskStore(setup.StoreRoot).TaskFile(QStringLiteral("\\it's 50%"))}));
}

TEST(BackendQuoting, UnitAndCronArguments)
{
  QString q;
  ASSERT_TRUE(QuoteUnitArgument(QStringLiteral("a \"b\" \\c 100% $HOME"), q));
  EXPECT_EQ(q, QStringLiteral("\"a \\\"b\\\" \\\\c 100%% $$HOME\""));
  EXPECT_FALSE(QuoteUnitArgument(QStringLiteral("a\nb"), q));
  ASSERT_TRUE(QuoteCronArgument(QStringLiteral("it's 100%"), q));
  EXPECT_EQ(q, QStringLiteral("'it'\\''s 100\\%'"));
  ASSERT_TRUE(QuoteCronArgument(QStringLiteral("a\\%b"), q));
  EXPECT_EQ(q, QStringLiteral("'a\\''\\%b'"));
  EXPECT_FALSE(QuoteCronArgument(QStringLiteral("a\rb"), q));
}

TEST(BackendChoice, ForcedByTheEnvironment)
{
  TempHome home;
  for (auto [name, kind] : {std::pair{"systemd", bkSystemd}, {"cron", bkCron}, {"none", bkNone}}) {
    ScopedEnv forced("QY_TASK_BACKEND", name);
    EXPECT_EQ(ChooseBackend(), kind) << name;
    EXPECT_EQ(BackendStatusLine(), MakeBackend(kind, TBackendSetup())->StatusLine());
    EXPECT_FALSE(
        MakeBackend(kind, DefaultBackendSetup(QStringLiteral("/x")))->StatusLine().isEmpty());
  }
}

// The services of a task end their whole control group when stopped, and a start at logon
// tells the runner so (a task that may not be started on demand still runs at logon).
TEST_F(BackendTest, ServicesEndTheirGroupAndLogonStartsSaySo)
{
  QString error;
  auto s = Scheduler(bkCron);
  auto task = Task(*s);
  const QList<TUnitFile> units =
      SystemdUnits(FHome.Setup(), QStringLiteral("\\Backup"), *task, error);
  ASSERT_EQ(units.size(), 3);
  for (const TUnitFile &u : units) {
    if (u.Name.endsWith(QLatin1String(".timer")))
      continue;
    EXPECT_EQ(u.Text.count(QStringLiteral("KillMode=")), 1) << u.Name.toStdString();
    EXPECT_TRUE(u.Text.contains(QStringLiteral("\nKillMode=control-group\n")));
    EXPECT_EQ(u.Text.contains(QStringLiteral("\"--logon\"")),
              u.Name.endsWith(QLatin1String("-logon.service")))
        << u.Name.toStdString();
  }
  ASSERT_EQ(
      s->TaskFolder()->RegisterTask(QStringLiteral("Backup"), task.get(), QString(), QString()), 0);
  const QString autostart = FHome.Path() + QStringLiteral("/.config/autostart/") +
                            TaskUnitId(QStringLiteral("\\Backup")) + QStringLiteral(".desktop");
  EXPECT_TRUE(ReadText(autostart).contains(QStringLiteral(" --logon ")))
      << ReadText(autostart).toStdString();
}

// A task with the wake-up trigger gets the runner's watch of that task: a service of the user's
// manager that starts with it (systemd accepts it), or an autostart entry of the session (cron);
// deleting the task takes it away. Another event query gets no watch.
TEST_F(BackendTest, WakeUpTriggerGetsTheRunnersWatch)
{
  const QString id = TaskUnitId(QStringLiteral("\\Woken"));
  const QString autostart = FHome.Path() + QStringLiteral("/.config/autostart/") + id +
                            QStringLiteral("-wake.desktop");
  const TTaskStore store(FHome.StoreRoot());
  const QString watch = QStringLiteral("--wake-watch ") + store.TaskFile(QStringLiteral("\\Woken"));
  for (const TBackendKind kind : {bkSystemd, bkCron}) {
    SCOPED_TRACE(kind);
    for (const bool wakeUp : {true, false}) {
      auto s = Scheduler(kind);
      auto task = s->NewTask();
      task->NewTrigger(ttEvent)->SetSubscription(
          wakeUp ? DefaultWakeUpQuery() : QStringLiteral("<QueryList/>"));
      task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/zelvane"));
      ASSERT_EQ(
          s->TaskFolder()->RegisterTask(QStringLiteral("Woken"), task.get(), QString(), QString()),
          0)
          << s->TaskFolder()->ErrorMessage().toStdString();
      const QString unit = FHome.UnitDir() + u'/' + id + QStringLiteral("-wake.service");
      if (kind == bkSystemd) {
        ASSERT_EQ(QFile::exists(unit), wakeUp);
        EXPECT_FALSE(QFile::exists(autostart));
        if (wakeUp) {
          const QString text = ReadText(unit);
          EXPECT_TRUE(text.contains(QStringLiteral("WantedBy=default.target\n")));
          EXPECT_TRUE(QString(text).remove(u'"').contains(watch)) << text.toStdString();
          EXPECT_EQ(FHome.Calls(QStringLiteral("systemctl")).last(),
                    QStringLiteral("--user|enable|--now|") + id + QStringLiteral("-wake.service"));
          if (!FindTool(QStringLiteral("systemd-analyze")).isEmpty()) {
            const ToolResult r = RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                                            {QStringLiteral("verify"), QStringLiteral("--user"), unit});
            EXPECT_TRUE(r.Ok()) << r.Out.toStdString() << r.Err.toStdString();
          }
        }
      } else {
        ASSERT_EQ(QFile::exists(autostart), wakeUp);
        if (wakeUp)
          EXPECT_TRUE(ReadText(autostart).contains(watch)) << ReadText(autostart).toStdString();
      }
      EXPECT_TRUE(s->TaskFolder()->DeleteTask(QStringLiteral("Woken")));
      EXPECT_FALSE(QFile::exists(unit));
      EXPECT_FALSE(QFile::exists(autostart));
    }
  }
}

// A registration that systemd cannot take (here: no user manager, and systemctl fails) takes
// back the units it wrote, leaves no task in the store and says that no user manager runs.
TEST_F(BackendTest, SystemdWithoutUserManagerTakesBackItsUnits)
{
  FHome.Break(QStringLiteral("systemctl"));
  auto s = Scheduler(bkSystemd);
  const QString file = FHome.Path() + QStringLiteral("/export.xml");
  WriteFileBytes(file, Task(*s)->XmlText().toUtf8());
  ToolRun how;
  how.Environment = QProcessEnvironment::systemEnvironment();
  how.Environment->insert(QStringLiteral("QY_TASK_BACKEND"), QStringLiteral("systemd"));
  how.Environment->insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                          QStringLiteral("unix:path=") + FHome.Path() + QStringLiteral("/no-bus"));
  const ToolResult r = RunProgram(QStringLiteral(QY_TASKRUN_PATH),
                                  {QStringLiteral("--store"), FHome.StoreRoot(),
                                   QStringLiteral("--register"), file, QStringLiteral("\\Backup")},
                                  how);
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_TRUE(r.Err.contains("No systemd user manager is running")) << r.Err.toStdString();
  EXPECT_EQ(UnitFiles(), QStringList());
  EXPECT_FALSE(TTaskStore(FHome.StoreRoot()).TaskExists(QStringLiteral("\\Backup")));
}

// The systemd backend is chosen only when a user manager answers on the session bus; its name
// alone on the bus is not enough.
TEST(BackendChoice, SystemdNeedsAnAnsweringUserManager)
{
  TSchedHome home;
  TPrivateBus bus;
  if (!bus.Start()) {
    if (!bus.SkipReason.empty())
      QY_MISSING_PEER(bus.SkipReason);
    FAIL() << bus.FailReason;
  }
  const QString service = QStringLiteral("org.freedesktop.systemd1");
  const QString path = QStringLiteral("/org/freedesktop/systemd1");
  const QString manager = QStringLiteral("org.freedesktop.systemd1.Manager");
  ASSERT_TRUE(bus.StartMock({QStringLiteral("--session"), service, path, manager}, service))
      << bus.FailReason;
  ToolRun how;
  how.Environment = QProcessEnvironment::systemEnvironment();
  how.Environment->remove(QStringLiteral("QY_TASK_BACKEND"));
  how.Environment->insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
  const auto backendLine = [&] {
    return RunProgram(QStringLiteral(QY_TASKRUN_PATH), {QStringLiteral("--backend")}, how).Out;
  };
  EXPECT_TRUE(backendLine().contains("crontab")) << backendLine().toStdString();
  bus.AddProperty(service, path, manager, QStringLiteral("Version"), QStringLiteral("252"));
  EXPECT_TRUE(backendLine().contains("systemd user timers")) << backendLine().toStdString();
}

}  // namespace
