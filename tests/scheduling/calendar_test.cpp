#include "scheduling/calendar.h"

#include "schedtestutil.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

QDateTime Local(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0)
{
  return QDateTime(QDate(Y, Mo, D), QTime(H, Mi, S), Qt::LocalTime);
}

QList<QDateTime> NextRuns(const TCalendarSpec &Spec, QDateTime After, int Count)
{
  QList<QDateTime> runs;
  while (runs.size() < Count) {
    After = NextRunAfter(Spec, After);
    if (!After.isValid())
      break;
    runs << After;
  }
  return runs;
}

struct CalendarCase {
  const char *Name;
  TCalendarSpec Spec;
  QStringList Lines;  // the calendar lines expected for the backend
};

void PrintTo(const CalendarCase &C, std::ostream *Os) { *Os << C.Name; }

TCalendarSpec Spec(TCalendarSpec::TKind Kind, const QDateTime &Start)
{
  TCalendarSpec s;
  s.Kind = Kind;
  s.Start = Start;
  return s;
}

std::vector<CalendarCase> Cases()
{
  const QDateTime start = Local(2026, 1, 1, 8, 30);
  std::vector<CalendarCase> cases;
  cases.push_back({"daily",
                   Spec(TCalendarSpec::ckDaily, Local(2026, 1, 1, 6, 30)),
                   {QStringLiteral("*-*-* 06:30:00")}});
  TCalendarSpec s = Spec(TCalendarSpec::ckWeekly, start);
  s.DaysOfWeek = 0x22;  // Monday, Friday
  cases.push_back({"weekly on two days", s, {QStringLiteral("Mon,Fri *-*-* 08:30:00")}});
  s.DaysOfWeek = 0x41 | 0x08;  // Sunday, Wednesday, Saturday
  cases.push_back({"weekly on three days", s, {QStringLiteral("Sun,Wed,Sat *-*-* 08:30:00")}});
  s = Spec(TCalendarSpec::ckMonthly, start);
  s.DaysOfMonth = 1u | (1u << 14) | 0x80000000u;
  cases.push_back({"monthly days with the last day",
                   s,
                   {QStringLiteral("*-*-01,15 08:30:00"), QStringLiteral("*-*~01 08:30:00")}});
  s.DaysOfMonth = 1u << 30;
  s.Months = 0x02 | 0x08 | 0x80;  // February, April, August
  cases.push_back({"the 31st of some months", s, {QStringLiteral("*-02,04,08-31 08:30:00")}});
  s = Spec(TCalendarSpec::ckMonthlyDow, start);
  s.DaysOfWeek = 0x20;  // Friday
  s.Weeks = 0x01 | 0x10;
  cases.push_back(
      {"monthly weekday in the first and last week",
       s,
       {QStringLiteral("Fri *-*-01..07 08:30:00"), QStringLiteral("Fri *-*~07/1 08:30:00")}});
  s.DaysOfWeek = 0x06;  // Monday, Tuesday
  s.Weeks = 0x06;
  s.Months = 0x05;  // January, March
  cases.push_back({"monthly weekdays in the second and third week",
                   s,
                   {QStringLiteral("Mon,Tue *-01,03-08..14 08:30:00"),
                    QStringLiteral("Mon,Tue *-01,03-15..21 08:30:00")}});
  cases.push_back({"one time",
                   Spec(TCalendarSpec::ckOnce, Local(2027, 3, 5, 8, 30)),
                   {QStringLiteral("2027-03-05 08:30:00")}});
  s = Spec(TCalendarSpec::ckDaily, Local(2026, 1, 1, 0, 10));
  s.Interval = 30 * 60;
  cases.push_back({"every 30 minutes", s, {QStringLiteral("*-*-* *:10/30:00")}});
  s = Spec(TCalendarSpec::ckDaily, Local(2026, 1, 1, 0, 10));
  s.Interval = 15 * 60;
  cases.push_back({"every 15 minutes", s, {QStringLiteral("*-*-* *:10/15:00")}});
  s = Spec(TCalendarSpec::ckDaily, start);
  s.Interval = 6 * 3600;
  cases.push_back({"every 6 hours", s, {QStringLiteral("*-*-* 02/6:30:00")}});
  // Schedules that a calendar holds only widened.
  s = Spec(TCalendarSpec::ckDaily, start);
  s.DaysInterval = 3;
  cases.push_back({"every third day", s, {QStringLiteral("*-*-* 08:30:00")}});
  s = Spec(TCalendarSpec::ckWeekly, start);
  s.DaysOfWeek = 0x02;
  s.WeeksInterval = 2;
  cases.push_back({"every second week", s, {QStringLiteral("Mon *-*-* 08:30:00")}});
  s = Spec(TCalendarSpec::ckDaily, start);
  s.Interval = 45 * 60;
  s.Duration = 4 * 3600;
  cases.push_back({"every 45 minutes for 4 hours", s, {QStringLiteral("*-*-* *:00/15:00")}});
  s = Spec(TCalendarSpec::ckOnce, Local(2027, 3, 19, 8, 30));
  s.Interval = 5 * 3600;
  s.Duration = 2 * 86400;
  cases.push_back({"one time repeated every 5 hours", s, {QStringLiteral("*-*-* 00/1:30:00")}});
  return cases;
}

class CalendarAgainstSystemd : public testing::TestWithParam<CalendarCase> {
 protected:
  ScopedTimeZone FZone{"Europe/Berlin"};
};

// The calendar lines of each trigger name, for systemd, the same times as our evaluator gives
// for the schedule they stand for; where nothing was widened those are the trigger's runs.
TEST_P(CalendarAgainstSystemd, NextRunsAgree)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  const CalendarCase &c = GetParam();
  const TCoarseSchedule coarse = CoarseSchedule(c.Spec);
  const QStringList lines = SystemdCalendarLines(coarse.Spec);
  EXPECT_EQ(lines, c.Lines);
  const int count = 12;
  // Bases on both sides of the change to summer time, to see the offsets of other dates used.
  for (const QDateTime &base : {Local(2027, 1, 10, 12, 0), Local(2027, 3, 20, 9, 0)}) {
    const QList<QDateTime> ours = NextRuns(coarse.Spec, base, count);
    const bool once = c.Spec.Kind == TCalendarSpec::ckOnce && c.Spec.Interval == 0;
    EXPECT_EQ(ours.size(), once ? qsizetype(base < c.Spec.Start) : count);
    EXPECT_EQ(SystemdRuns(lines, base, count), ours) << c.Name;
    if (coarse.Exact) {
      EXPECT_EQ(NextRuns(c.Spec, base, count), ours);
    } else {
      const QList<QDateTime> exact = NextRuns(c.Spec, base, 4);
      ASSERT_FALSE(exact.isEmpty());
      const QList<QDateTime> wide = RunsBetween(coarse.Spec, base, exact.last().addSecs(1));
      for (const QDateTime &run : exact)
        EXPECT_TRUE(wide.contains(run)) << run.toString().toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Triggers, CalendarAgainstSystemd, testing::ValuesIn(Cases()),
                         PrintedCaseName());

// Started at each time the backend's calendar names, the runner runs exactly at the trigger's
// own runs; under cron, which starts at the full minute and cannot name last days or weeks of
// the month, also exactly once per run.
TEST(IsDue, FiltersTheWidenedCalendar)
{
  ScopedTimeZone zone("Europe/Berlin");
  for (const CalendarCase &c : Cases()) {
    const TCoarseSchedule coarse = CoarseSchedule(c.Spec);
    const QDateTime from = Local(2027, 1, 20), to = Local(2027, 4, 5);
    const QList<QDateTime> exact = RunsBetween(c.Spec, from, to);
    QSet<qint64> exactSet;
    for (const QDateTime &t : exact)
      exactSet.insert(t.toMSecsSinceEpoch());
    int due = 0;
    for (const QDateTime &t : RunsBetween(coarse.Spec, from, to)) {
      const bool isRun = exactSet.contains(t.toMSecsSinceEpoch());
      EXPECT_EQ(IsDue(c.Spec, coarse.Spec, t.addSecs(5)), isRun)
          << c.Name << " at " << t.toString().toStdString();
      due += isRun;
    }
    EXPECT_EQ(due, exact.size()) << c.Name;

    const TCalendarSpec cron = CronSchedule(coarse.Spec);
    int cronDue = 0;
    for (const QDateTime &t : RunsBetween(cron, from, to))
      cronDue += IsDue(c.Spec, cron, t.addSecs(3), CronSlack);
    EXPECT_EQ(cronDue, exact.size()) << c.Name << " under cron";
  }
}

TEST(CronTimeFields, NameWhatCronCan)
{
  ScopedTimeZone zone("UTC");
  struct Case {
    int Index;
    const char *Fields;
  } expected[] = {
      {0, "30 6 * * *"},       {1, "30 8 * * 1,5"},     {3, "30 8 1,15,28,29,30,31 * *"},
      {5, "30 8 * * 5"},       {6, "30 8 * 1,3 1,2"},   {7, "30 8 5 3 *"},
      {8, "10-59/30 * * * *"}, {9, "10-59/15 * * * *"}, {10, "30 2-23/6 * * *"},
  };
  const std::vector<CalendarCase> cases = Cases();
  for (const Case &e : expected) {
    const TCalendarSpec &spec = cases[size_t(e.Index)].Spec;
    EXPECT_EQ(CronTimeFields(CronSchedule(CoarseSchedule(spec).Spec)), QLatin1String(e.Fields))
        << cases[size_t(e.Index)].Name;
  }
}

TEST(NextRunAfter, HonoursBoundariesAndIntervals)
{
  ScopedTimeZone zone("Europe/Berlin");
  TCalendarSpec s = Spec(TCalendarSpec::ckDaily, Local(2027, 1, 1, 8, 30));
  s.DaysInterval = 3;
  s.End = Local(2027, 1, 8, 0, 0);
  EXPECT_EQ(NextRuns(s, Local(2026, 6, 1), 5),
            (QList<QDateTime>{Local(2027, 1, 1, 8, 30), Local(2027, 1, 4, 8, 30),
                              Local(2027, 1, 7, 8, 30)}));
  EXPECT_EQ(LastRunAtOrBefore(s, Local(2027, 1, 6)), Local(2027, 1, 4, 8, 30));
  EXPECT_FALSE(LastRunAtOrBefore(s, Local(2026, 12, 31)).isValid());
  // A calendar that names no existing day has no run at all.
  TCalendarSpec never = Spec(TCalendarSpec::ckMonthly, Local(2027, 1, 1, 8, 30));
  never.DaysOfMonth = 1u << 29;  // the 30th
  never.Months = 0x02;           // of February
  EXPECT_FALSE(NextRunAfter(never, Local(2027, 1, 1)).isValid());
  // The milliseconds of the moment asked about hide no run in the same second.
  const TCalendarSpec day = Spec(TCalendarSpec::ckDaily, Local(2027, 1, 1, 8, 30));
  EXPECT_EQ(NextRunAfter(day, Local(2027, 1, 2, 8, 29, 59).addMSecs(500)),
            Local(2027, 1, 2, 8, 30));
  EXPECT_EQ(LastRunAtOrBefore(day, Local(2027, 1, 2, 8, 29, 59).addMSecs(999)),
            Local(2027, 1, 1, 8, 30));
  // Every second for 100 days, long ago: the last run comes without listing every one.
  TCalendarSpec fine = Spec(TCalendarSpec::ckOnce, Local(2020, 1, 1));
  fine.Interval = 1;
  fine.Duration = 100 * 86400;
  EXPECT_EQ(LastRunAtOrBefore(fine, Local(2027, 1, 1)), Local(2020, 4, 9, 23, 59, 59));
  EXPECT_EQ(NextRunAfter(fine, Local(2020, 2, 1, 10, 0, 0)), Local(2020, 2, 1, 10, 0, 1));
  // Every 45 minutes for 2 hours from 08:30: three runs a day.
  TCalendarSpec rep = Spec(TCalendarSpec::ckDaily, Local(2027, 1, 1, 8, 30));
  rep.Interval = 45 * 60;
  rep.Duration = 2 * 3600;
  EXPECT_EQ(RunsBetween(rep, Local(2027, 1, 2), Local(2027, 1, 3)),
            (QList<QDateTime>{Local(2027, 1, 2, 8, 30), Local(2027, 1, 2, 9, 15),
                              Local(2027, 1, 2, 10, 0)}));
}

// A task made in a zone that is not the system's (Adelaide, with summer time, on a UTC
// machine) runs at the times of its own zone's clock: systemd reads the zone at the end of the
// calendar lines, and the lines cron holds on its UTC clock fire at every run's minute, in
// summer and winter time, with the runner filtering them to exactly the trigger's runs.
TEST(OtherZone, RunsOnTheClockOfTheTasksZone)
{
  ScopedTimeZone system("UTC");
  // The system's zone by the name /etc/localtime links to, which Qt's list of zones leaves out.
  const QTimeZone adelaide = CalendarZone(QStringLiteral("Australia/Adelaide")),
                  utc = CalendarZone(QStringLiteral("Etc/UTC"));
  ASSERT_TRUE(utc.isValid());
  const auto there = [&](const QDateTime &Local) {
    return Local.isValid() ? QDateTime(Local.date(), Local.time(), adelaide) : Local;
  };
  // Around the end (April) and the start (October) of summer time in Adelaide.
  const QDateTime ends = there(Local(2027, 3, 1)), starts = there(Local(2027, 9, 10));
  for (CalendarCase c : Cases()) {
    c.Spec.Zone = adelaide;
    c.Spec.Start = there(c.Spec.Start);
    c.Spec.End = there(c.Spec.End);
    const TCoarseSchedule coarse = CoarseSchedule(c.Spec);
    const QStringList lines = SystemdCalendarLines(coarse.Spec);
    for (qsizetype i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], c.Lines[i] + QStringLiteral(" Australia/Adelaide")) << c.Name;
    if (!FindTool(QStringLiteral("systemd-analyze")).isEmpty())
      for (const QDateTime &base : {ends, starts})
        EXPECT_EQ(SystemdRuns(lines, base, 6), NextRuns(coarse.Spec, base, 6)) << c.Name;

    const QList<TCalendarSpec> cron = CronSchedules(coarse.Spec, utc);
    for (const QDateTime &from : {ends, starts}) {
      const QDateTime to = from.addDays(60);
      const QList<QDateTime> exact = RunsBetween(c.Spec, from, to);
      QSet<qint64> fired;
      for (const TCalendarSpec &spec : cron) {
        EXPECT_EQ(spec.Zone, utc) << c.Name;
        EXPECT_FALSE(CronTimeFields(spec).isEmpty()) << c.Name;
        for (const QDateTime &t : RunsBetween(spec, from.addSecs(-60), to))
          fired.insert(t.toSecsSinceEpoch());
      }
      // Cron starts the runner at the minute of every run of the task's own clock ...
      for (const QDateTime &run : exact)
        EXPECT_TRUE(fired.contains(run.toSecsSinceEpoch() / 60 * 60))
            << c.Name << ": " << run.toString(Qt::ISODate).toStdString();
      // ... and the runner, whatever zone its environment names, runs once per run.
      // (A repetition's runs in the hour the clock goes back are left out of the count: the
      // evaluator counts repetitions on the wall clock, where that hour's two passes are one.)
      const auto counted = [&](qint64 T) {
        if (c.Spec.Interval == 0)
          return true;
        for (const QTimeZone::OffsetData &change : adelaide.transitions(from, to))
          if (std::abs(change.atUtc.toSecsSinceEpoch() - T) < 12 * 3600)
            return false;
        return true;
      };
      int due = 0, runs = 0;
      for (const QDateTime &run : exact)
        runs += counted(run.toSecsSinceEpoch());
      for (qint64 t : fired)
        if (counted(t))
          due += IsDue(c.Spec, cron, QDateTime::fromSecsSinceEpoch(t + 3, utc), CronSlack);
      EXPECT_EQ(due, runs) << c.Name << " from " << from.toString().toStdString();
    }
  }
  // A daily run at 20:12 in Adelaide: 09:42 UTC in summer, 10:42 UTC in winter.
  TCalendarSpec daily =
      Spec(TCalendarSpec::ckDaily, QDateTime(QDate(2026, 12, 14), QTime(20, 12), adelaide));
  daily.Zone = adelaide;
  QStringList fields;
  for (const TCalendarSpec &spec : CronSchedules(CoarseSchedule(daily).Spec, utc))
    fields << CronTimeFields(spec);
  EXPECT_EQ(fields, (QStringList{QStringLiteral("42 10 * * *"), QStringLiteral("42 9 * * *")}));
  // Weekly on Monday at 08:30 there is Sunday evening in UTC; the 1st of a month may be the
  // last day of the month before.
  TCalendarSpec weekly =
      Spec(TCalendarSpec::ckWeekly, QDateTime(QDate(2026, 12, 14), QTime(8, 30), adelaide));
  weekly.Zone = adelaide;
  weekly.DaysOfWeek = 0x02;
  fields.clear();
  for (const TCalendarSpec &spec : CronSchedules(CoarseSchedule(weekly).Spec, utc))
    fields << CronTimeFields(spec);
  EXPECT_EQ(fields, (QStringList{QStringLiteral("0 23 * * 0"), QStringLiteral("0 22 * * 0")}));
}

// On the local clock (a task whose zone has no name): a time the clock skips runs at the first
// minute after the skipped hour, which a calendar line for that minute names for systemd; a time
// the clock shows twice runs at its first pass.
TEST(LocalClock, SkippedAndRepeatedTimes)
{
  ScopedTimeZone zone("America/St_Johns");
  const auto utc = [](int Mo, int D, int H, int Mi) {
    return QDateTime(QDate(2027, Mo, D), QTime(H, Mi), Qt::UTC);
  };
  const struct {
    QTime Time;
    QDate From;
    QList<QDateTime> Runs;
  } cases[] = {
      {QTime(2, 30), QDate(2027, 3, 13), {utc(3, 13, 6, 0), utc(3, 14, 5, 30), utc(3, 15, 5, 0)}},
      {QTime(1, 30), QDate(2027, 11, 6), {utc(11, 6, 4, 0), utc(11, 7, 4, 0), utc(11, 8, 5, 0)}},
  };
  for (const auto &c : cases) {
    const TCalendarSpec daily = Spec(TCalendarSpec::ckDaily, QDateTime(QDate(2027, 1, 1), c.Time));
    const QDateTime from(c.From, QTime(0, 0)), to = from.addDays(3);
    EXPECT_EQ(RunsBetween(daily, from, to), c.Runs) << c.Time.toString().toStdString();
    QStringList lines;
    for (const TCalendarSpec &s : SystemdSchedules(CoarseSchedule(daily).Spec))
      lines += SystemdCalendarLines(s);
    const QStringList expected = c.Time == QTime(2, 30)
                                     ? QStringList{QStringLiteral("*-*-* 02:30:00"),
                                                   QStringLiteral("Sun *-03-08..14 03:00:00")}
                                     : QStringList{QStringLiteral("*-*-* 01:30:00")};
    EXPECT_EQ(lines, expected);
    if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
      continue;
    int due = 0;
    for (const QDateTime &fired : SystemdRuns(lines, from, 8))
      if (fired < to && IsDue(daily, SystemdSchedules(CoarseSchedule(daily).Spec), fired)) {
        EXPECT_TRUE(c.Runs.contains(fired)) << fired.toString(Qt::ISODate).toStdString();
        ++due;
      }
    EXPECT_EQ(due, c.Runs.size()) << c.Time.toString().toStdString();
  }
}

// A task is made in the zone of the session by its name in the zone database, which the
// schedulers read too; a rule written out in TZ names no zone (the local clock then counts).
TEST(SessionZone, IsANameOfTheZoneDatabase)
{
  const struct {
    const char *Tz, *Id;
  } cases[] = {{"Australia/Adelaide", "Australia/Adelaide"},
               {":America/New_York", "America/New_York"},
               {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", ""}};
  for (const auto &c : cases) {
    ScopedTimeZone zone(c.Tz);
    EXPECT_EQ(SessionZoneId(), QLatin1String(c.Id)) << c.Tz;
  }
}

}  // namespace
