// Scheduled tasks on the days the clocks change, over several years: every line the backends
// write, fired as systemd and cron fire it, starts the runner, and the runner lets exactly one
// run through on each day of the trigger, at its time, or where the clock skips that time at
// the moment the clocks went forward, or where the clock shows it twice at its first pass.
#include "scheduling/calendar.h"
#include "scheduling/datetexts.h"
#include "scheduling/taskbackend.h"
#include "scheduling/wintask.h"

#include "schedtestutil.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace {

QDateTime FromSecs(qint64 Secs) { return QDateTime::fromSecsSinceEpoch(Secs, Qt::UTC); }

// The moments of a list in UTC, one a line, for comparing and showing.
std::string Times(const QList<QDateTime> &List)
{
  QStringList times;
  for (const QDateTime &t : List)
    times << t.toUTC().toString(Qt::ISODate);
  return times.join(u'\n').toStdString();
}

// Where a task of Time on Day runs, found from the zone's changes alone: the first instant the
// clock shows that time; where the clock skips it, the moment the clocks went forward.
QDateTime IntendedRun(const QTimeZone &Zone, const QDate &Day, const QTime &Time)
{
  const qint64 wall = QDateTime(Day, Time, Qt::UTC).toSecsSinceEpoch();
  const int before = Zone.offsetFromUtc(FromSecs(wall - 2 * 86400)),
            after = Zone.offsetFromUtc(FromSecs(wall + 2 * 86400));
  std::optional<qint64> first;
  for (int offset : {before, after})
    if (const qint64 t = wall - offset;
        Zone.offsetFromUtc(FromSecs(t)) == offset && (!first || t < *first))
      first = t;
  if (first)
    return FromSecs(*first);
  const QTimeZone::OffsetData change = Zone.previousTransition(FromSecs(wall - before + 1));
  EXPECT_TRUE(change.atUtc.isValid()) << Day.toString(Qt::ISODate).toStdString();
  return change.atUtc.toUTC();
}

// A zone with a time of day that its clock skips when summer time begins and one it shows
// twice when summer time ends.
struct ZoneCase {
  const char *Zone;
  QTime Skipped, Repeated;
};

const ZoneCase Zones[] = {
    // The second Sunday of March 02:00 becomes 03:00; the first Sunday of November 02:00
    // becomes 01:00.
    {"America/St_Johns", QTime(2, 30), QTime(1, 30)},
    // The last Sunday of March 02:00 becomes 03:00; the last Sunday of October 03:00 becomes
    // 02:00.
    {"Europe/Berlin", QTime(2, 30), QTime(2, 30)},
    // Half an hour: the first Sunday of October 02:00 becomes 02:30; the first Sunday of April
    // 02:00 becomes 01:30.
    {"Australia/Lord_Howe", QTime(2, 15), QTime(1, 45)},
};

// The years looked at: some whose change days fall on other dates than those of the years
// around the test's own date, and beyond the few years ahead a writer might look at.
#if defined(__SANITIZE_ADDRESS__)
#define QY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QY_SANITIZED 1
#endif
#endif
#ifndef QY_SANITIZED
#define QY_SANITIZED 0
#endif

constexpr int FirstYear = 2027, LastYear = 2032;

// A repetition: every 20 minutes for 8 hours, 24 runs a day.
constexpr uint32_t RepeatEvery = 20 * 60, RepeatFor = 8 * 3600;

// A kind of trigger the wizard offers: how it is made for a start date and time, on which days
// it runs, and how many days before and after a change its lines are looked at (the lines a
// backend adds for a change name days up to a week or two from it).
struct TriggerKind {
  const char *Name;
  std::function<void(TWinTask &, const QDate &, const QTime &)> Add;
  std::function<bool(const QDate &)> RunsOn;
  int AroundDays = 9;
};

void NewTrigger(TWinTask &Task, TWinTaskTriggerType Type, const QDate &Date, const QTime &Time,
                const std::function<void(TWinTaskTrigger *)> &Set = {})
{
  TWinTaskTrigger *t = Task.NewTrigger(Type);
  t->SetStartTime(
      EncodeDateTime(Date.year(), Date.month(), Date.day(), Time.hour(), Time.minute(), 0));
  if (Set)
    Set(t);
}

// The first day of the test's years the trigger kinds start on; a one-time trigger starts on
// OnceDay.
const QDate Start(FirstYear, 1, 1);

bool MonthlyDay(const QDate &D)
{
  return QList<int>{3, 7, 14, 28}.contains(D.day()) || D.day() == D.daysInMonth();
}

// The kinds; a one-time trigger is made for each change day it is tried on.
const TriggerKind Kinds[] = {
    {"daily", [](TWinTask &T, const QDate &, const QTime &Time) {
       NewTrigger(T, ttDaily, Start, Time);
     },
     [](const QDate &) { return true; }},
    {"weekly on Sunday",
     [](TWinTask &T, const QDate &, const QTime &Time) {
       NewTrigger(T, ttWeekly, Start, Time, [](TWinTaskTrigger *t) { t->SetDaysOfWeek(0x01); });
     },
     [](const QDate &D) { return D.dayOfWeek() == 7; }},
    {"monthly on the 3rd, 7th, 14th, 28th and the last day",
     [](TWinTask &T, const QDate &, const QTime &Time) {
       NewTrigger(T, ttMonthly, Start, Time, [](TWinTaskTrigger *t) {
         t->SetDaysOfMonth((1u << 2) | (1u << 6) | (1u << 13) | (1u << 27));
         t->SetRunOnLastDayOfMonth(true);
         t->SetMonthsOfYear(0xFFF);
       });
     },
     MonthlyDay},
    {"monthly on the first, second and last Sunday",
     [](TWinTask &T, const QDate &, const QTime &Time) {
       NewTrigger(T, ttMonthlyDow, Start, Time, [](TWinTaskTrigger *t) {
         t->SetDaysOfWeek(0x01);
         t->SetWeeksOfMonth(0x03);
         t->SetRunOnLastWeekOfMonth(true);
         t->SetMonthsOfYear(0xFFF);
       });
     },
     [](const QDate &D) {
       return D.dayOfWeek() == 7 && (D.day() <= 14 || D.day() + 7 > D.daysInMonth());
     }},
    {"one time on the change day",
     [](TWinTask &T, const QDate &Change, const QTime &Time) {
       NewTrigger(T, ttTime, Change, Time);
     },
     {}, 2},
    {"daily, every 20 minutes for 8 hours",
     [](TWinTask &T, const QDate &, const QTime &Time) {
       NewTrigger(T, ttDaily, Start, Time, [](TWinTaskTrigger *t) {
         t->SetInterval(RepeatEvery);
         t->SetDuration(RepeatFor);
       });
     },
     [](const QDate &) { return true; }, 2},
};

// Monthly on one day only: where the clock's change falls on that day in some years and not in
// others, the line for the end of the skipped stretch fires on that day in every year.
TriggerKind MonthlyOn(const char *Name, int Day)
{
  return {Name,
          [Day](TWinTask &T, const QDate &, const QTime &Time) {
            NewTrigger(T, ttMonthly, Start, Time, [Day](TWinTaskTrigger *t) {
              t->SetDaysOfMonth(1u << (Day - 1));
              t->SetMonthsOfYear(0xFFF);
            });
          },
          [Day](const QDate &D) { return D.day() == Day; }};
}

const TriggerKind OneDayKinds[] = {MonthlyOn("monthly on the 3rd", 3),
                                   MonthlyOn("monthly on the 14th", 14)};

// The days the zone's clock changes in the test's years: summer time begins (its clock skips
// a stretch) or ends.
QList<QDate> ChangeDays(const QTimeZone &Zone, bool Skipping)
{
  QList<QDate> days;
  for (const QTimeZone::OffsetData &c :
       Zone.transitions(QDateTime(QDate(FirstYear, 1, 1), QTime(0, 0), Qt::UTC),
                        QDateTime(QDate(LastYear + 1, 1, 1), QTime(0, 0), Qt::UTC))) {
    const int before = Zone.offsetFromUtc(c.atUtc.addSecs(-1));
    if ((c.offsetFromUtc > before) == Skipping)
      days << c.atUtc.toTimeZone(Zone).date();
  }
  return days;
}

// One trigger, made in a zone, over the days around one change: the runs it has there.
struct Stretch {
  const TWinTask &Task;
  QTimeZone Zone;
  QDateTime From, To;
  QList<QDateTime> Expected;
  std::string What;
};

// Calls Check for every zone, trigger kind, skipped and repeated time, and change day of the
// years. A trigger is made once for all the change days (a one-time trigger once for each).
void ForEachChange(const std::function<void(const Stretch &)> &Check,
                   std::span<const TriggerKind> Of = Kinds)
{
  for (const ZoneCase &z : Zones) {
    const QTimeZone zone(z.Zone);
    ASSERT_TRUE(zone.isValid()) << z.Zone;
    for (const bool skipping : {true, false}) {
      const QTime time = skipping ? z.Skipped : z.Repeated;
      QList<QDate> changes = ChangeDays(zone, skipping);
      ASSERT_EQ(changes.size(), LastYear - FirstYear + 1) << z.Zone;
      if (QY_SANITIZED)
        // Under the sanitizers each check costs some ten times as much: there the changes of
        // one year (one whose lines differ from those of the year before) look for memory
        // errors, and the normal build checks every year.
        changes.removeIf([](const QDate &Day) { return Day.year() != FirstYear + 1; });
      for (const TriggerKind &kind : Of) {
        const bool once = !kind.RunsOn;
        std::unique_ptr<TWinTask> made;
        for (const QDate &change : changes) {
          if (once || !made) {
            made = std::make_unique<TWinTask>();
            made->SetTimeZoneId(QLatin1String(z.Zone));
            kind.Add(*made, change, time);
            made->NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
          }
          const TWinTask &task = *made;
          Stretch s{task,
                    zone,
                    QDateTime(change.addDays(-kind.AroundDays), QTime(0, 0), zone),
                    QDateTime(change.addDays(kind.AroundDays + 1), QTime(0, 0), zone),
                    {},
                    {}};
          for (QDate day = s.From.date(); day < s.To.date(); day = day.addDays(1)) {
            if (once ? day != change : !kind.RunsOn(day))
              continue;
            if (task.Triggers(0)->Interval() == 0) {
              s.Expected << IntendedRun(zone, day, time);
              continue;
            }
            // Steps on the wall clock; those the clock skips run once, when it went forward.
            const QDateTime base(day, time, Qt::UTC);
            for (uint32_t step = 0; step < RepeatFor; step += RepeatEvery) {
              const QDateTime wall = base.addSecs(step);
              const QDateTime run = IntendedRun(zone, wall.date(), wall.time());
              if (s.Expected.isEmpty() || s.Expected.last() != run)
                s.Expected << run;
            }
          }
          s.What = QStringLiteral("%1 at %2 in %3, %4 %5")
                       .arg(QLatin1String(kind.Name), time.toString(QStringLiteral("HH:mm")),
                            QLatin1String(z.Zone),
                            QLatin1String(skipping ? "summer time begins" : "summer time ends"),
                            change.toString(Qt::ISODate))
                       .toStdString();
          Check(s);
        }
      }
    }
  }
}

class ClockChangeTest : public testing::Test {
 protected:
  TSchedHome FHome;
  // systemd-analyze shows its times in UTC; the task's zone is its own.
  ScopedTimeZone FZone{"UTC"};
};

// The next run times shown are the task's runs on those days.
TEST_F(ClockChangeTest, TheEvaluatorShowsOneRunADay)
{
  ForEachChange([](const Stretch &S) {
    TCalendarSpec spec;
    ASSERT_TRUE(S.Task.Triggers(0)->CalendarSpec(spec, S.Zone)) << S.What;
    EXPECT_EQ(Times(RunsBetween(spec, S.From, S.To)), Times(S.Expected)) << S.What;
    EXPECT_EQ(Times({NextRunAfter(spec, S.From.addSecs(-1))}), Times(S.Expected.mid(0, 1)))
        << S.What;
  });
}

// The calendar's today for a scope (an invalid date: the clock's).
class ScopedToday {
 public:
  explicit ScopedToday(const QDate &Today) { SetCalendarToday(Today); }
  ~ScopedToday() { SetCalendarToday(QDate()); }
  ScopedToday(const ScopedToday &) = delete;
  ScopedToday &operator=(const ScopedToday &) = delete;
};

// When the lines are written and judged: written on WrittenOn, each firing judged by a runner
// whose today is the day it fires; where WrittenOn is not valid, both on the clock's today.
QDate JudgedOn(const QDate &WrittenOn, const QDateTime &Fired)
{
  return WrittenOn.isValid() ? Fired.toLocalTime().date() : QDate();
}

// The calendar lines of the timer, fired by systemd's own reckoning, start the runner, which
// finds the task due exactly at its runs.
void CheckSystemd(const Stretch &S, const TBackendSetup &Setup, const QDate &WrittenOn)
{
  QString error;
  QStringList lines;
  {
    const ScopedToday written(WrittenOn);
    for (const TUnitFile &unit : SystemdUnits(Setup, QStringLiteral("\\Task"), S.Task, error))
      if (unit.Name.endsWith(QLatin1String(".timer")))
        for (const QString &line : unit.Text.split(u'\n'))
          if (line.startsWith(QLatin1String("OnCalendar=")))
            lines << line.mid(11);
  }
  ASSERT_FALSE(lines.isEmpty()) << S.What << error.toStdString();
  // Enough elapses for the stretch: at most one a day of each line, or one every 20 minutes.
  const int days = int(S.From.daysTo(S.To)) + 1;
  const int count =
      days * (S.Task.Triggers(0)->Interval() ? 86400 / int(RepeatEvery) : int(lines.size())) + 2;
  QList<QDateTime> ran;
  for (const QDateTime &fired : SystemdRuns(lines, S.From.addSecs(-1), count)) {
    const ScopedToday judged(JudgedOn(WrittenOn, fired));
    if (fired < S.To && ScheduledRunDue(S.Task, bkSystemd, -1, fired.addSecs(1)))
      ran << fired;
  }
  EXPECT_EQ(Times(ran), Times(S.Expected))
      << S.What << " under systemd: " << lines.join(u'|').toStdString();
}

// Every line of the crontab block, on cron's clock in the task's zone and in UTC, fired as cron
// fires it, starts the runner with the options of that line, which finds the task due exactly
// at its runs.
void CheckCron(const Stretch &S, TBackendSetup Setup, const QDate &WrittenOn)
{
  static const QRegularExpression trigger(QStringLiteral("'--trigger' '(\\d+)'")),
      timerZone(QStringLiteral("'--timer-zone' '([^']+)'"));
  for (const QString &cronZone : {QString::fromLatin1(S.Zone.id()), QStringLiteral("Etc/UTC")}) {
    Setup.CronZone = cronZone;
    QString error;
    QStringList lines;
    {
      const ScopedToday written(WrittenOn);
      lines = CronLines(Setup, QStringLiteral("\\Task"), S.Task, error);
    }
    ASSERT_FALSE(lines.isEmpty()) << S.What << error.toStdString();
    QList<QDateTime> ran;
    for (const QString &line : lines) {
      const int index = trigger.match(line).captured(1).toInt();
      const QString writtenFor = timerZone.match(line).captured(1);
      const QTimeZone clock(writtenFor.isEmpty() ? S.Zone.id() : writtenFor.toLatin1());
      EXPECT_EQ(clock.id(), cronZone.toLatin1()) << line.toStdString();
      for (const QDateTime &fired : CronFirings(line.section(u' ', 0, 4), clock, S.From, S.To)) {
        const ScopedToday judged(JudgedOn(WrittenOn, fired));
        if (ScheduledRunDue(S.Task, bkCron, index, fired.addSecs(2), writtenFor))
          ran << fired;
      }
    }
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(Times(ran), Times(S.Expected))
        << S.What << " under cron in " << cronZone.toStdString() << ": "
        << lines.join(u'|').toStdString();
  }
}

TEST_F(ClockChangeTest, SystemdFiresItOnceADay)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  ForEachChange([&](const Stretch &S) { CheckSystemd(S, FHome.Setup(), QDate()); });
}

TEST_F(ClockChangeTest, CronFiresItOnceADay)
{
  ForEachChange([&](const Stretch &S) { CheckCron(S, FHome.Setup(), QDate()); });
}

// A suite of its own, so that it runs beside the others.
class ClockChangeYearsLaterTest : public ClockChangeTest {};

// Lines written before the test's years, fired years later: the runner works out its lines
// again on the day one fires, from the clock changes of the years from then, and still lets
// exactly one run through on each day of the trigger.

TEST_F(ClockChangeYearsLaterTest, LinesWrittenYearsBeforeRunOnceADay)
{
  const QDate writtenOn(FirstYear - 1, 12, 15);
  const bool systemd = !FindTool(QStringLiteral("systemd-analyze")).isEmpty();
  const auto check = [&](const Stretch &S) {
    CheckCron(S, FHome.Setup(), writtenOn);
    if (systemd)
      CheckSystemd(S, FHome.Setup(), writtenOn);
  };
  ForEachChange(check);
  ForEachChange(check, OneDayKinds);
  if (!systemd)
    QY_MISSING_PEER("systemd-analyze is not installed");
}

}  // namespace
