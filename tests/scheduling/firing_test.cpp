// A task's timer lines fired as the scheduler fires them, through the real runner under a clock
// the test sets (qy-taskrun-testclock): each run of the schedule runs once, on the task's clock
// by its zone's rules as they are now, whatever the run state, a second firing, a change of the
// zone's rules after the lines were written, or a zone whose changes systemd cannot work out.
#include "scheduling/scheduler.h"
#include "scheduling/taskbackend.h"

#include "platform/machinestate.h"
#include "schedtestutil.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QDateTime FiringUtc(int Y, int M, int D, int H, int Min)
{
  return QDateTime(QDate(Y, M, D), QTime(H, Min), Qt::UTC);
}

std::string FiringTimes(const QList<QDateTime> &List)
{
  QStringList times;
  for (const QDateTime &t : List)
    times << t.toUTC().toString(Qt::ISODate);
  return times.join(u' ').toStdString();
}

class FiringTest : public testing::Test {
 protected:
  TSchedHome FHome;
  TTaskStore FStore{FHome.StoreRoot()};
  // The clock of cron, of systemd-analyze's output and of the runner's environment.
  ScopedTimeZone FClock{"UTC"};
  // Cron reads its lines on the system's clock, as the runner's own set-up takes it.
  const QString FCronZone = platform::SystemTimeZoneId();

  // Registers "\Task" made in a session of Zone under the backend Kind: Add makes its
  // triggers; its action appends a line to ran.out.
  void Register(TBackendKind Kind, const char *Zone, const std::function<void(TWinTask &)> &Add,
                bool CheckWithSystemd = false)
  {
    TBackendSetup setup = FHome.Setup();
    setup.CronZone = FCronZone;
    if (CheckWithSystemd)
      setup.SystemdAnalyze = QStringLiteral("systemd-analyze");
    ScopedTimeZone session(Zone);
    TWinTaskScheduler scheduler(FStore, Kind, setup);
    ASSERT_EQ(scheduler.Init(), 0u);
    auto task = scheduler.NewTask();
    Add(*task);
    TWinTaskAction *action = task->NewAction(taExec);
    action->SetPath(QStringLiteral("/bin/sh"));
    action->SetArguments(QStringLiteral("-c \"echo ran $TZ >> ran.out\""));
    action->SetWorkingDirectory(FHome.Path());
    task->Settings()->SetDisallowOnBatteries(false);
    ASSERT_GE(scheduler.TaskFolder()->RegisterTask(QStringLiteral("Task"), task.get(), QString(),
                                                   QString()),
              0)
        << scheduler.TaskFolder()->ErrorMessage().toStdString();
  }

  static void Daily(TWinTask &Task, const QTime &At)
  {
    Task.NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, At.hour(), At.minute(), 0));
  }

  // Takes back the task, its lines and its runs.
  void Reset()
  {
    FStore.DeleteTask(QStringLiteral("\\Task"));
    for (const char *file : {"/crontab.txt", "/ran.out"})
      QFile::remove(FHome.Path() + QLatin1String(file));
    const QString id = TaskUnitId(QStringLiteral("\\Task"));
    for (const char *suffix : {".service", ".timer"})
      QFile::remove(FHome.UnitDir() + u'/' + id + QLatin1String(suffix));
  }

  // The command that starts the runner in a mount namespace of its own where the zone file made
  // by zic from Source stands in place of the system's file of Zone.
  QStringList InChangedZone(const char *Zone, const char *Source)
  {
    const QString source = FHome.Path() + QStringLiteral("/zone.src");
    WriteFileBytes(source, QByteArray(Source));
    const QString zones = FHome.Path() + QStringLiteral("/zones");
    const ToolResult compiled =
        RunProgram(FindTool(QStringLiteral("zic")), {QStringLiteral("-d"), zones, source});
    EXPECT_TRUE(compiled.Ok()) << compiled.Err.toStdString();
    return {FindTool(QStringLiteral("unshare")),
            QStringLiteral("-m"),
            QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$0\" \"$1\" && shift && exec \"$@\""),
            zones + u'/' + QLatin1String(Zone),
            QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(Zone)};
  }

  int Runs() const { return int(ReadText(FHome.Path() + QStringLiteral("/ran.out")).count(u'\n')); }

  // A TZ in the runner's environment (a crontab's TZ= line, /etc/environment): the test's own
  // when empty.
  QString FRunnerTz;

  // The crontab lines of the task: their time fields and the runner's arguments.
  QList<QPair<QString, QStringList>> CronEntries() const
  {
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    QList<QPair<QString, QStringList>> entries;
    for (const QString &line : FHome.Crontab().split(u'\n')) {
      if (!line.contains(QLatin1String("qytask-")))
        continue;
      QStringList argv;
      for (auto it = quoted.globalMatch(line.section(u' ', 5)); it.hasNext();)
        argv << it.next().captured(1);
      entries.append({line.section(u' ', 0, 4), argv});
    }
    return entries;
  }

  // The timer's calendar lines and the service's runner arguments.
  QStringList TimerLines() const
  {
    QStringList lines;
    const QString id = TaskUnitId(QStringLiteral("\\Task"));
    for (const QString &line :
         ReadText(FHome.UnitDir() + u'/' + id + QStringLiteral(".timer")).split(u'\n'))
      if (line.startsWith(QLatin1String("OnCalendar=")))
        lines << line.mid(11);
    return lines;
  }
  QStringList ServiceArgv() const
  {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    const QString id = TaskUnitId(QStringLiteral("\\Task"));
    QStringList argv;
    for (const QString &line :
         ReadText(FHome.UnitDir() + u'/' + id + QStringLiteral(".service")).split(u'\n'))
      if (line.startsWith(QLatin1String("ExecStart=")))
        for (auto it = quoted.globalMatch(line); it.hasNext();)
          argv << it.next().captured(1);
    return argv;
  }

  // Fires the runner with the arguments of a line (the runner's path first) at At, through
  // Wrapper when given (a command that ends by running its arguments); true when it ran the
  // action.
  bool Fire(const QStringList &Argv, const QDateTime &At, const QStringList &Wrapper = {})
  {
    const int before = Runs();
    ToolRun how;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QY_TASKRUN_TEST_NOW"), At.toUTC().toString(Qt::ISODate));
    env.insert(QStringLiteral("QY_TASKRUN"), QStringLiteral(QY_TASKRUN_PATH));
    if (!FRunnerTz.isEmpty())
      env.insert(QStringLiteral("TZ"), FRunnerTz);
    how.Environment = env;
    const QStringList args = QStringList{QStringLiteral(QY_TASKRUN_TESTCLOCK_PATH)} + Argv.mid(1);
    const ToolResult r = Wrapper.isEmpty() ? RunProgram(args[0], args.mid(1), how)
                                           : RunProgram(Wrapper[0], Wrapper.mid(1) + args, how);
    EXPECT_EQ(r.ExitCode, 0) << Argv.join(u' ').toStdString() << ": " << r.Err.toStdString();
    return Runs() > before;
  }

  // Fires the crontab's lines of the task as cron does from From to To, reading the table
  // again after each firing as cron does; the firings that ran it.
  QList<QDateTime> FireCron(const QDateTime &From, const QDateTime &To,
                            const QStringList &Wrapper = {})
  {
    const QTimeZone cron(FCronZone.toLatin1());
    QList<QDateTime> ran;
    for (QDateTime after = From;;) {
      QDateTime next;
      QStringList argv;
      for (const auto &[fields, args] : CronEntries()) {
        const QList<QDateTime> firings = CronFirings(fields, cron, after, To);
        if (!firings.isEmpty() && (!next.isValid() || firings.first() < next))
          next = firings.first(), argv = args;
      }
      if (!next.isValid() || next >= To)
        return ran;
      if (Fire(argv, next, Wrapper))
        ran << next.toUTC();
      after = next.addSecs(60);
    }
  }

  // Fires the task's lines from From to To: cron's as cron fires them, systemd's as
  // systemd-analyze works them out; the firings that ran it.
  QList<QDateTime> FireLines(TBackendKind Kind, const QDateTime &From, const QDateTime &To)
  {
    if (Kind == bkCron)
      return FireCron(From, To);
    const QStringList lines = TimerLines(), argv = ServiceArgv();
    QList<QDateTime> ran;
    QDateTime after = From;
    // In rounds, as the lines may name many times.
    while (after < To) {
      const QList<QDateTime> fired = SystemdRuns(lines, after, 20);
      if (fired.isEmpty())
        break;
      for (const QDateTime &at : fired) {
        if (at >= To)
          return ran;
        if (Fire(argv, at))
          ran << at.toUTC();
        after = at;
      }
    }
    return ran;
  }
};

// Lord Howe's clock goes forward by half an hour on 3 October 2027; cron's clock is UTC, so the
// lines carry the time 08:30 moved for both offsets. One run a day at 08:30 on the task's
// clock, also after the run state was lost, damaged, or names a wrong zone and a run ahead, and
// a second firing of a run (twice in its minute, or after the clock was set back an hour) runs
// nothing.
TEST_F(FiringTest, EachRunOnceWhateverTheStateOrASecondFiringSay)
{
  if (FCronZone.isEmpty()) {
    QY_MISSING_PEER("the system's zone has no name");
  }
  Register(bkCron, "Australia/Lord_Howe", [](TWinTask &T) { Daily(T, QTime(8, 30)); });
  const QTimeZone zone("Australia/Lord_Howe");
  ASSERT_EQ(FStore.ReadState(QStringLiteral("\\Task")).TimeZone.toStdString(),
            "Australia/Lord_Howe");
  const QString state = FStore.StateFile(QStringLiteral("\\Task"));
  const auto intended = [&](const QDate &Day) {
    return QDateTime(Day, QTime(8, 30), zone).toUTC();
  };
  const QList<std::pair<const char *, QByteArray>> states = {
      {"as registered", QByteArray()},
      {"deleted", QByteArray()},
      {"garbage", QByteArray("\x01\xff garbage\nLastOccurrence=nonsense\nTimeZone\n")},
      {"a wrong zone and a run ahead",
       QByteArray("TimeZone=Mars/Olympus\nLastOccurrence=2099-01-01T00:00:00\n")},
  };
  QDate day(2027, 10, 1);
  for (const auto &[what, text] : states) {
    if (QByteArray(what) == "deleted")
      QFile::remove(state);
    else if (!text.isEmpty())
      WriteFileBytes(state, text);
    const QDateTime from(day.addDays(-1), QTime(12, 0), zone);
    EXPECT_EQ(FiringTimes(FireCron(from, from.addDays(1))), FiringTimes({intended(day)}))
        << "state " << what;
    EXPECT_EQ(FStore.ReadState(QStringLiteral("\\Task")).TimeZone,
              QStringLiteral("Australia/Lord_Howe"))
        << "state " << what;
    day = day.addDays(1);
  }
  // The line of the run fired again in its minute, and again after the clock was set back.
  const QDateTime ran = intended(day.addDays(-1));
  for (const auto &[fields, argv] : CronEntries()) {
    const QDateTime at = ran.toTimeZone(QTimeZone(FCronZone.toLatin1()));
    if (!fields.startsWith(QStringLiteral("%1 %2 ").arg(at.time().minute()).arg(at.time().hour())))
      continue;
    for (const QDateTime &again : {ran.addSecs(20), ran.addSecs(3600), ran}) {
      EXPECT_FALSE(Fire(argv, again)) << again.toString(Qt::ISODate).toStdString();
    }
  }
  EXPECT_EQ(Runs(), int(states.size()));

  // Under systemd as well: the timer fires the run again after the clock was set back.
  Register(bkSystemd, "Australia/Lord_Howe", [](TWinTask &T) { Daily(T, QTime(8, 30)); });
  const QStringList argv = ServiceArgv();
  ASSERT_FALSE(argv.isEmpty());
  const QDateTime next = intended(day);
  EXPECT_TRUE(Fire(argv, next));
  EXPECT_FALSE(Fire(argv, next));
  EXPECT_FALSE(Fire(argv, next.addSecs(1)));
}

// A zone's rules as a zone file made by zic, and the runner started in a mount namespace of its
// own where that file stands in place of the system's.
struct ChangedZone {
  const char *Zone;
  const char *Source;
  QDateTime From, To;         // the firings looked at
  QList<QDateTime> Intended;  // the runs at 02:30 by the new rules, one a day
};

const ChangedZone ChangedZones[] = {
    // Berlin keeps winter time from 2030: 02:30 is 01:30 UTC every day.
    {"Europe/Berlin",
     "Rule EU 1981 max - Mar lastSun 1:00u 1:00 S\n"
     "Rule EU 1996 max - Oct lastSun 1:00u 0 -\n"
     "Zone Europe/Berlin 1:00 EU CE%sT 2030\n"
     "\t\t\t1:00 - CET\n",
     FiringUtc(2031, 3, 28, 1, 0),
     FiringUtc(2031, 4, 1, 1, 0),
     {FiringUtc(2031, 3, 28, 1, 30), FiringUtc(2031, 3, 29, 1, 30), FiringUtc(2031, 3, 30, 1, 30),
      FiringUtc(2031, 3, 31, 1, 30)}},
    // Kathmandu gains summer time (+06:45) from the last Sunday of March 2030: 02:30 is 19:45
    // UTC the day before. The lines written before the change know only 20:45: the first run
    // after it is an hour late, until the runner has written the lines again.
    {"Asia/Kathmandu",
     "Rule NP 2030 max - Mar lastSun 2:00 1:00 -\n"
     "Rule NP 2030 max - Oct lastSun 2:00 0 -\n"
     "Zone Asia/Kathmandu 5:45 - +0545 2030\n"
     "\t\t\t5:45 NP +0545/+0645\n",
     FiringUtc(2030, 4, 5, 20, 0),
     FiringUtc(2030, 4, 8, 20, 0),
     {FiringUtc(2030, 4, 5, 19, 45), FiringUtc(2030, 4, 6, 19, 45), FiringUtc(2030, 4, 7, 19, 45),
      FiringUtc(2030, 4, 8, 19, 45)}},
};

TEST_F(FiringTest, RunsOnTheNewClockAfterTheZonesRulesChanged)
{
  if (::geteuid() != 0 || FindTool(QStringLiteral("zic")).isEmpty() ||
      FindTool(QStringLiteral("unshare")).isEmpty()) {
    QY_MISSING_PEER("root with zic and unshare, for a zone file in a mount namespace");
  }
  for (const ChangedZone &c : ChangedZones) {
    SCOPED_TRACE(c.Zone);
    if (FCronZone.isEmpty() || FCronZone == QLatin1String(c.Zone)) {
      QY_MISSING_PEER("cron's clock must be another zone's than " << c.Zone);
    }
    Reset();
    const QStringList wrapper = InChangedZone(c.Zone, c.Source);
    // Registered by the rules the system has now, fired by the changed ones.
    Register(bkCron, c.Zone, [](TWinTask &T) { Daily(T, QTime(2, 30)); });
    const QList<QDateTime> ran = FireCron(c.From, c.To, wrapper);
    ASSERT_EQ(ran.size(), c.Intended.size()) << FiringTimes(ran);
    EXPECT_EQ(FiringTimes(ran.mid(1)), FiringTimes(c.Intended.mid(1)));
    EXPECT_GE(ran.first(), c.Intended.first());
  }

  // systemd: the lines for the end of Berlin's skipped hour still fire on the last Sunday of
  // March, an hour after the run.
  Reset();
  Register(bkSystemd, "Europe/Berlin", [](TWinTask &T) { Daily(T, QTime(2, 30)); });
  ASSERT_TRUE(TimerLines().join(u'|').contains(QLatin1String("03:00:00")))
      << TimerLines().join(u'|').toStdString();
  const QStringList argv = ServiceArgv();
  const QStringList wrapper = InChangedZone(ChangedZones[0].Zone, ChangedZones[0].Source);
  EXPECT_TRUE(Fire(argv, FiringUtc(2031, 3, 30, 1, 30), wrapper));
  EXPECT_FALSE(Fire(argv, FiringUtc(2031, 3, 30, 2, 0), wrapper));
  EXPECT_TRUE(Fire(argv, FiringUtc(2031, 3, 31, 1, 30), wrapper));
}

// Chatham's clock goes from 02:45 to 03:45 on 26 September 2027, which systemd 252 cannot work
// out in lines on Chatham's clock ("Resource deadlock avoided", or never). Checked with systemd's
// calendar at registration, the lines are written on the UTC clock, systemd evaluates every one
// of them, and fired through the runner they run a daily task at 02:50 once a day (on the day of
// the change at the moment the clock went forward) and a one-time task at the skipped 03:00 once,
// at that moment.
TEST_F(FiringTest, SystemdRunsWhatItCannotWorkOutOnChathamsClock)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty()) {
    QY_MISSING_PEER("systemd-analyze is not installed");
  }
  const QDateTime from = FiringUtc(2027, 9, 22, 0, 0), to = FiringUtc(2027, 9, 28, 14, 0);
  const QDateTime change = FiringUtc(2027, 9, 25, 14, 0);
  const struct {
    const char *What;
    std::function<void(TWinTask &)> Add;
    QList<QDateTime> Intended;
  } tasks[] = {
      {"daily at 02:50",
       [](TWinTask &T) { Daily(T, QTime(2, 50)); },
       {FiringUtc(2027, 9, 22, 14, 5), FiringUtc(2027, 9, 23, 14, 5), FiringUtc(2027, 9, 24, 14, 5),
        change, FiringUtc(2027, 9, 26, 13, 5), FiringUtc(2027, 9, 27, 13, 5),
        FiringUtc(2027, 9, 28, 13, 5)}},
      {"once at 03:00 on the day of the change, a time the clock skips",
       [](TWinTask &T) {
         T.NewTrigger(ttTime)->SetStartTime(EncodeDateTime(2027, 9, 26, 3, 0, 0));
       },
       {change}},
  };
  for (const auto &t : tasks) {
    SCOPED_TRACE(t.What);
    Reset();
    Register(bkSystemd, "Pacific/Chatham", t.Add, true);
    const QStringList lines = TimerLines(), argv = ServiceArgv();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(argv.contains(QStringLiteral("--timer-zone"))) << argv.join(u' ').toStdString();
    // systemd's own elapses of the lines (SystemdRuns fails the test where it cannot work one
    // out), each starting the runner.
    QList<QDateTime> ran;
    for (const QDateTime &fired : SystemdRuns(lines, from, 7 * int(lines.size()) + 2))
      if (fired < to && Fire(argv, fired))
        ran << fired.toUTC();
    EXPECT_EQ(FiringTimes(ran), FiringTimes(t.Intended)) << lines.join(u'|').toStdString();
  }
  // Where systemd works the zone's clock out, the lines stay on it, also for a time the clock
  // skips on one day, whose schedule needs two lines together (Berlin's last Sunday of March).
  Reset();
  Register(
      bkSystemd, "Europe/Berlin", [](TWinTask &T) { Daily(T, QTime(2, 50)); }, true);
  const QStringList berlin = TimerLines();
  EXPECT_EQ(berlin, (QStringList{QStringLiteral("*-*-* 02:50:00 Europe/Berlin"),
                                 QStringLiteral("Sun *-03-22..28 03:00:00 Europe/Berlin"),
                                 QStringLiteral("Sun *-03~07/1 03:00:00 Europe/Berlin")}))
      << berlin.join(u'|').toStdString();
  EXPECT_FALSE(ServiceArgv().contains(QStringLiteral("--timer-zone")));
}

// A program's start writes the lines of every task again where they no longer match what its
// schedule needs (here lines at another time, as another version wrote them), and leaves lines that
// match alone. The zone of the task comes from the lines where the run state lost it.
TEST_F(FiringTest, AProgramsStartWritesStaleLinesAgain)
{
  ScopedEnv store("QY_TASK_STORE", FStore.Root().toLocal8Bit());
  ScopedEnv runner("QY_TASKRUN", QY_TASKRUN_PATH);
  for (const TBackendKind kind : {bkCron, bkSystemd}) {
    SCOPED_TRACE(kind == bkCron ? "cron" : "systemd");
    Reset();
    Register(kind, "Australia/Lord_Howe", [](TWinTask &T) { Daily(T, QTime(8, 30)); });
    ScopedEnv backend("QY_TASK_BACKEND", kind == bkCron ? "cron" : "systemd");
    const QString timer =
        FHome.UnitDir() + u'/' + TaskUnitId(QStringLiteral("\\Task")) + QStringLiteral(".timer");
    const auto lines = [&] { return kind == bkCron ? FHome.Crontab() : ReadText(timer); };
    const QString written = lines();
    QString stale = written;
    stale.replace(QLatin1String(kind == bkCron ? "30 21 " : "08:30:00"),
                  QLatin1String(kind == bkCron ? "30 20 " : "07:30:00"));
    ASSERT_NE(stale, written);
    if (kind == bkCron)
      FHome.SetCrontab(stale);
    else
      WriteFileBytes(timer, stale.toUtf8());
    // The run state lost too: the zone comes from the lines.
    QFile::remove(FStore.StateFile(QStringLiteral("\\Task")));
    const qsizetype calls = FHome.Calls(QStringLiteral("systemctl")).size();
    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
    EXPECT_EQ(lines(), written);
    EXPECT_EQ(FStore.ReadState(QStringLiteral("\\Task")).TimeZone,
              QStringLiteral("Australia/Lord_Howe"));
    if (kind == bkSystemd) {
      EXPECT_TRUE(FHome.Calls(QStringLiteral("systemctl"))
                      .mid(calls)
                      .contains(QStringLiteral("--user|daemon-reload")));
    }
    // Lines that match stay as they are.
    const QString tool = QLatin1String(kind == bkCron ? "crontab" : "systemctl");
    const QString rewrite = QLatin1String(kind == bkCron ? "-" : "--user|daemon-reload");
    const qsizetype before = FHome.Calls(tool).size();
    ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
    EXPECT_FALSE(FHome.Calls(tool).mid(before).contains(rewrite));
  }
}

// The runner judges a firing on the task's clock by the zone files alone: whatever zone a TZ in
// its environment names (a crontab's TZ= line, /etc/environment, a user manager's imported
// environment), each run happens once at its time and is recorded as the run of its day, in
// summer and in winter, under cron (whose clock is the system's) and under systemd (Chatham's
// lines on the UTC clock); a task that names no zone is on the system's clock. The action gets
// the TZ it was given.
TEST_F(FiringTest, ATZInTheRunnersEnvironmentChangesNoDecision)
{
  if (FCronZone.isEmpty() || FindTool(QStringLiteral("systemd-analyze")).isEmpty()) {
    QY_MISSING_PEER("a named system zone and systemd-analyze");
  }
  const struct {
    const char *Zone;  // null: none, the system's clock
    TBackendKind Kind;
    QTime At;
  } tasks[] = {
      {"Europe/Berlin", bkCron, QTime(2, 30)},
      {"Europe/Berlin", bkSystemd, QTime(2, 30)},
      {"Pacific/Chatham", bkCron, QTime(2, 50)},
      {"Pacific/Chatham", bkSystemd, QTime(2, 50)},
      {nullptr, bkCron, QTime(2, 30)},
  };
  const char *const environments[] = {"Europe/Berlin", "America/New_York", "Pacific/Chatham",
                                      "Asia/Kathmandu"};
  for (const auto &t : tasks) {
    SCOPED_TRACE(std::string(t.Zone ? t.Zone : "no zone") + (t.Kind == bkCron ? " cron" : " systemd"));
    Reset();
    FRunnerTz.clear();
    const QTime at = t.At;
    Register(t.Kind, t.Zone ? t.Zone : FCronZone.toUtf8().constData(),
             [&](TWinTask &T) { Daily(T, at); }, true);
    if (!t.Zone) {
      // As a task made where the session's zone had no name: its lines and state name none.
      FHome.SetCrontab(FHome.Crontab().remove(QStringLiteral(" '--zone' '%1'").arg(FCronZone)));
      FStore.UpdateState(QStringLiteral("\\Task"), [](TTaskRunState &S) { S.TimeZone.clear(); });
      ASSERT_FALSE(FHome.Crontab().contains(QLatin1String("--zone")));
    }
    const QTimeZone zone(t.Zone ? QByteArray(t.Zone) : FCronZone.toUtf8());
    int day = 0;
    for (const char *tz : environments) {
      FRunnerTz = QLatin1String(tz);
      // A day of January and one of July: summer time in one hemisphere, winter in the other.
      for (const QDate &season : {QDate(2027, 1, 10), QDate(2027, 7, 10)}) {
        const QDate date = season.addDays(day++);
        const QDateTime from(date.addDays(-1), QTime(12, 0), zone);
        EXPECT_EQ(FiringTimes(FireLines(t.Kind, from, from.addDays(1))),
                  FiringTimes({QDateTime(date, at, zone).toUTC()}))
            << "TZ=" << tz << ", " << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(FStore.ReadState(QStringLiteral("\\Task")).LastOccurrence,
                  QDateTime(date, at, Qt::UTC))
            << "the run recorded, TZ=" << tz;
        EXPECT_TRUE(ReadText(FHome.Path() + QStringLiteral("/ran.out"))
                        .endsWith(QStringLiteral(" %1\n").arg(FRunnerTz)))
            << "the action's TZ";
      }
    }
  }
}

// A monthly task of Chatham on the 28th and the last day at 02:50: on the days of 2029 to 2040
// where the clock goes forward over that time on one of them, systemd cannot work out lines on
// Chatham's clock. The lines, checked against systemd's calendar on every such day the years
// they serve hold, are on the UTC clock, and each of those days has its run once, at the moment
// the clock went forward.
TEST_F(FiringTest, SystemdLinesHoldOnEveryChangeDayTheyServe)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty()) {
    QY_MISSING_PEER("systemd-analyze is not installed");
  }
  Register(
      bkSystemd, "Pacific/Chatham",
      [](TWinTask &T) {
        TWinTaskTrigger *monthly = T.NewTrigger(ttMonthly);
        monthly->SetStartTime(EncodeDateTime(2026, 1, 1, 2, 50, 0));
        monthly->SetDaysOfMonth((1u << 27) | 0x80000000u);
        monthly->SetMonthsOfYear(0xFFF);
      },
      true);
  const QStringList lines = TimerLines(), argv = ServiceArgv();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(argv.contains(QStringLiteral("--timer-zone"))) << lines.join(u'|').toStdString();
  const QTimeZone zone("Pacific/Chatham");
  for (const QDate &day : {QDate(2029, 9, 30), QDate(2031, 9, 28), QDate(2035, 9, 30),
                           QDate(2036, 9, 28), QDate(2040, 9, 30)}) {
    const QDateTime from(day, QTime(0, 0), zone), to(day.addDays(1), QTime(0, 0), zone);
    QList<QDateTime> ran;
    for (const QDateTime &fired : SystemdRuns(lines, from, 3 * int(lines.size())))
      if (fired < to && Fire(argv, fired))
        ran << fired.toUTC();
    // 02:45 on Chatham's clock is 14:00 UTC the day before.
    EXPECT_EQ(FiringTimes(ran), FiringTimes({QDateTime(day.addDays(-1), QTime(14, 0), Qt::UTC)}))
        << day.toString(Qt::ISODate).toStdString();
  }
}

// Berlin's clock goes from 02:00 to 03:00 on 30 March 2031. A repetition runs each of its steps
// once under cron (on the system's clock) and under systemd, also the one in the last minute
// before the clock goes forward; the steps the clock skips run once, at 03:00.
TEST_F(FiringTest, EveryStepOfARepetitionRunsOnceNextToAGap)
{
  if (FCronZone.isEmpty() || FindTool(QStringLiteral("systemd-analyze")).isEmpty()) {
    QY_MISSING_PEER("a named system zone and systemd-analyze");
  }
  const QTimeZone berlin("Europe/Berlin");
  const auto winter = [&](int H, int M) { return QDateTime(QDate(2031, 3, 30), QTime(H, M), berlin); };
  const struct {
    const char *What;
    QTime Start;
    uint32_t Every, For;
    QList<QDateTime> Intended;
  } repetitions[] = {
      {"every minute for 10 minutes from 01:55", QTime(1, 55), 60, 600,
       {winter(1, 55), winter(1, 56), winter(1, 57), winter(1, 58), winter(1, 59),
        FiringUtc(2031, 3, 30, 1, 0)}},
      {"every 5 minutes for 30 minutes from 01:44", QTime(1, 44), 300, 1800,
       {winter(1, 44), winter(1, 49), winter(1, 54), winter(1, 59), FiringUtc(2031, 3, 30, 1, 0)}},
  };
  for (const TBackendKind kind : {bkCron, bkSystemd})
    for (const auto &r : repetitions) {
      SCOPED_TRACE(std::string(r.What) + (kind == bkCron ? " under cron" : " under systemd"));
      Reset();
      Register(kind, "Europe/Berlin", [&](TWinTask &T) {
        TWinTaskTrigger *daily = T.NewTrigger(ttDaily);
        daily->SetStartTime(
            EncodeDateTime(2026, 1, 1, r.Start.hour(), r.Start.minute(), 0));
        daily->SetInterval(r.Every);
        daily->SetDuration(r.For);
      });
      EXPECT_EQ(FiringTimes(FireLines(kind, FiringUtc(2031, 3, 30, 0, 40),
                                      FiringUtc(2031, 3, 30, 1, 5))),
                FiringTimes(r.Intended));
    }
}

// After the zone's rules changed (Berlin keeps winter time from 2030), the line for summer time
// written before fires an hour before the run's new time. When the machine was off for the run
// of the day before, that firing runs it late only where the task asks for missed runs; the run
// of the day runs at its new time in both cases.
TEST_F(FiringTest, AStaleLineRunsAMissedRunOnlyWhereTheTaskAsksForIt)
{
  if (::geteuid() != 0 || FindTool(QStringLiteral("zic")).isEmpty() ||
      FindTool(QStringLiteral("unshare")).isEmpty() || FCronZone.isEmpty() ||
      FCronZone == QLatin1String("Europe/Berlin")) {
    QY_MISSING_PEER("root with zic and unshare, and cron's clock on another zone than Berlin's");
  }
  for (const bool runIfMissed : {false, true}) {
    SCOPED_TRACE(runIfMissed ? "runs missed runs" : "runs no missed runs");
    Reset();
    const QStringList wrapper = InChangedZone(ChangedZones[0].Zone, ChangedZones[0].Source);
    Register(bkCron, "Europe/Berlin", [&](TWinTask &T) {
      Daily(T, QTime(2, 30));
      T.Settings()->SetRunIfMissed(runIfMissed);
    });
    // The run of 30 March was taken; the machine was off for that of the 31st.
    FStore.UpdateState(QStringLiteral("\\Task"), [](TTaskRunState &S) {
      S.LastOccurrence = QDateTime(QDate(2031, 3, 30), QTime(2, 30), Qt::UTC);
    });
    QStringList summer;
    for (const auto &[fields, argv] : CronEntries())
      if (fields == QLatin1String("30 0 * * *"))
        summer = argv;
    ASSERT_FALSE(summer.isEmpty()) << FHome.Crontab().toStdString();
    EXPECT_EQ(Fire(summer, FiringUtc(2031, 4, 1, 0, 30), wrapper), runIfMissed);
    EXPECT_EQ(FiringTimes(FireCron(FiringUtc(2031, 4, 1, 0, 31), FiringUtc(2031, 4, 2, 0, 0), wrapper)),
              FiringTimes({FiringUtc(2031, 4, 1, 1, 30)}));
  }
}

// systemd's calendar checks a task's lines when they are registered; a program's start asks it
// again only where the lines or the zone's changes of the clock are not those it checked.
TEST_F(FiringTest, AProgramsStartChecksTheLinesOnlyWhenTheyChanged)
{
  const QString analyze = FindTool(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) {
    QY_MISSING_PEER("systemd-analyze is not installed");
  }
  // systemd-analyze as the programs find it, counting its calls.
  const QString calls = FHome.Path() + QStringLiteral("/analyze.calls");
  const QString wrapper = FHome.Path() + QStringLiteral("/bin/systemd-analyze");
  WriteFileBytes(wrapper, QStringLiteral("#!/bin/sh\necho call >> '%1'\nexec '%2' \"$@\"\n")
                              .arg(calls, analyze)
                              .toUtf8());
  QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const auto asked = [&] { return int(ReadText(calls).count(u'\n')); };
  ScopedEnv store("QY_TASK_STORE", FStore.Root().toLocal8Bit());
  ScopedEnv runner("QY_TASKRUN", QY_TASKRUN_PATH);
  ScopedEnv backend("QY_TASK_BACKEND", "systemd");
  Register(bkSystemd, "Pacific/Chatham", [](TWinTask &T) { Daily(T, QTime(2, 50)); }, true);
  ASSERT_GT(asked(), 0);
  const QString timer =
      FHome.UnitDir() + u'/' + TaskUnitId(QStringLiteral("\\Task")) + QStringLiteral(".timer");
  const QString written = ReadText(timer);
  ASSERT_TRUE(ServiceArgv().contains(QStringLiteral("--timer-zone")));
  std::unique_ptr<TWinTaskScheduler> scheduler;
  int before = asked();
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
  EXPECT_EQ(asked(), before) << "lines and rules as checked";
  EXPECT_EQ(ReadText(timer), written);
  // A check made for other lines or other changes of the clock (the zone's rules changed) is
  // made again, with the same outcome.
  FStore.UpdateState(QStringLiteral("\\Task"), [](TTaskRunState &S) {
    S.LinesChecked = S.LinesChecked.section(u' ', 0, 1) + QStringLiteral(" 0123456789abcdef");
  });
  before = asked();
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
  EXPECT_GT(asked(), before);
  EXPECT_EQ(ReadText(timer), written);
  before = asked();
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0u);
  EXPECT_EQ(asked(), before);
}

}  // namespace
