// Scheduled tasks on the days the clocks change: every line the backends write, fired as
// systemd and cron fire it, starts the runner, and the runner runs the task exactly once on
// each of its days, at the time the calendar evaluator shows.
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
#include <string>

namespace {

// One field of a crontab line ("*", "30" or "1,15"): whether it names Value.
bool CronFieldHas(const QString &Field, int Value)
{
  if (Field == QLatin1String("*"))
    return true;
  const QStringList items = Field.split(u',');
  EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](const QString &I) {
    bool number = false;
    I.toInt(&number);
    return number;
  })) << Field.toStdString();
  return items.contains(QString::number(Value));
}

// The moments cron starts the command of a line with the time fields Fields, in [From, To),
// cron's clock showing the times of Zone. Cron looks at its clock every minute: a line runs at
// each minute its fields name; when the clock jumped forward by more than five minutes and
// less than three hours (summer time begins), a line with a fixed minute and hour runs at once
// for each minute skipped; while the clock shows an hour again, only lines with "*" for the
// minute or the hour run.
QList<QDateTime> CronFirings(const QString &Fields, const QTimeZone &Zone, const QDateTime &From,
                             const QDateTime &To)
{
  const QStringList f = Fields.split(u' ');
  EXPECT_EQ(f.size(), 5) << Fields.toStdString();
  const bool wild = f.value(0).startsWith(u'*') || f.value(1).startsWith(u'*');
  const auto names = [&](qint64 WallMinute) {
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(WallMinute * 60, Qt::UTC);
    const QDate d = wall.date();
    const bool dom = CronFieldHas(f.value(2), d.day()),
               dow = CronFieldHas(f.value(4), d.dayOfWeek() % 7);
    const bool day = f.value(2) == QLatin1String("*") || f.value(4) == QLatin1String("*")
                         ? dom && dow
                         : dom || dow;
    return CronFieldHas(f.value(0), wall.time().minute()) &&
           CronFieldHas(f.value(1), wall.time().hour()) && CronFieldHas(f.value(3), d.month()) &&
           day;
  };
  const auto wallMinute = [&](qint64 Secs) {
    return (Secs + Zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(Secs, Qt::UTC))) / 60;
  };
  QList<QDateTime> firings;
  qint64 virtualTime = wallMinute(From.toSecsSinceEpoch() / 60 * 60 - 60);
  for (qint64 t = From.toSecsSinceEpoch() / 60 * 60; t < To.toSecsSinceEpoch(); t += 60) {
    const qint64 running = wallMinute(t);
    const qint64 diff = running - virtualTime;
    bool fires = false;
    if (diff >= 1 && diff <= 5) {
      for (qint64 v = virtualTime + 1; v <= running; ++v)
        fires = fires || names(v);
      virtualTime = running;
    } else if (diff > 5 && diff < 180) {
      fires = wild && names(running);
      for (qint64 v = virtualTime + 1; v <= running; ++v)
        fires = fires || (!wild && names(v));
      virtualTime = running;
    } else if (diff <= 0 && diff > -180) {
      fires = wild && names(running);
    } else {
      fires = names(running);
      virtualTime = running;
    }
    if (fires)
      firings << QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
  }
  return firings;
}

// The moments of a list in UTC, for comparing and showing.
std::string Times(const QList<QDateTime> &List)
{
  QStringList times;
  for (const QDateTime &t : List)
    times << t.toUTC().toString(Qt::ISODate);
  return times.join(QStringLiteral(", ")).toStdString();
}

struct ClockChangeCase {
  const char *Zone;
  QTime Time;
  // The days the clocks change (summer time begins, then ends) and, where the time falls into
  // the change, the moment the task runs that day (UTC).
  QDate Skipping, Repeating;
  QDateTime SkippedRun, RepeatedRun;
};

QDateTime Utc(int Y, int Mo, int D, int H, int Mi)
{
  return QDateTime(QDate(Y, Mo, D), QTime(H, Mi), Qt::UTC);
}

const ClockChangeCase ClockChanges[] = {
    // 02:00 becomes 03:00 (05:30 UTC); 02:00 summer time becomes 01:00 (04:30 UTC).
    {"America/St_Johns", QTime(2, 30), QDate(2027, 3, 14), QDate(2027, 11, 7),
     Utc(2027, 3, 14, 5, 30), QDateTime()},
    {"America/St_Johns", QTime(1, 30), QDate(2027, 3, 14), QDate(2027, 11, 7), QDateTime(),
     Utc(2027, 11, 7, 4, 0)},
    // 02:00 becomes 03:00 (16:30 UTC the day before); 03:00 summer time becomes 02:00.
    {"Australia/Adelaide", QTime(2, 30), QDate(2027, 10, 3), QDate(2027, 4, 4),
     Utc(2027, 10, 2, 16, 30), Utc(2027, 4, 3, 16, 0)},
};

struct TriggerKind {
  const char *Name;
  std::function<void(TWinTask &, const TDateTime &)> Add;
  std::function<bool(const QDate &)> RunsOn;
};

const TriggerKind Kinds[] = {
    {"daily",
     [](TWinTask &T, const TDateTime &Start) { T.NewTrigger(ttDaily)->SetStartTime(Start); },
     [](const QDate &) { return true; }},
    {"weekly on Sunday",
     [](TWinTask &T, const TDateTime &Start) {
       TWinTaskTrigger *t = T.NewTrigger(ttWeekly);
       t->SetStartTime(Start);
       t->SetDaysOfWeek(0x01);
     },
     [](const QDate &D) { return D.dayOfWeek() == 7; }},
    {"monthly on the 3rd, 4th, 7th and 14th",
     [](TWinTask &T, const TDateTime &Start) {
       TWinTaskTrigger *t = T.NewTrigger(ttMonthly);
       t->SetStartTime(Start);
       t->SetDaysOfMonth((1u << 2) | (1u << 3) | (1u << 6) | (1u << 13));
       t->SetMonthsOfYear(0xFFF);
     },
     [](const QDate &D) {
       return QList<int>{3, 4, 7, 14}.contains(D.day());
     }},
};

// One trigger over one change day, the day before and the day after, and the runs it has there:
// one on each day of the trigger, a time the clock skips at the first minute after the skipped
// hour, a time it shows twice at its first pass.
struct ChangeDays {
  const ClockChangeCase &Case;
  const TWinTask &Task;
  const TCalendarSpec &Spec;
  QDateTime From, To;
  QList<QDateTime> Expected;
  std::string What;
};

// Calls Check for every trigger kind over every case and change day.
void ForEachChangeDay(const std::function<void(const ChangeDays &)> &Check)
{
  for (const ClockChangeCase &c : ClockChanges) {
    const QTimeZone zone(c.Zone);
    ASSERT_TRUE(zone.isValid()) << c.Zone;
    for (const TriggerKind &kind : Kinds) {
      TWinTask task;
      task.SetTimeZoneId(QLatin1String(c.Zone));
      kind.Add(task, EncodeDateTime(2027, 1, 1, c.Time.hour(), c.Time.minute(), 0));
      task.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
      TCalendarSpec spec;
      ASSERT_TRUE(task.Triggers(0)->CalendarSpec(spec, zone));
      for (const QDate &change : {c.Skipping, c.Repeating}) {
        ChangeDays d{c,
                     task,
                     spec,
                     QDateTime(change.addDays(-1), QTime(0, 0), zone),
                     QDateTime(change.addDays(2), QTime(0, 0), zone),
                     {},
                     {}};
        for (QDate day = d.From.date(); day < d.To.date(); day = day.addDays(1)) {
          if (!kind.RunsOn(day))
            continue;
          if (day == c.Skipping && c.SkippedRun.isValid())
            d.Expected << c.SkippedRun;
          else if (day == c.Repeating && c.RepeatedRun.isValid())
            d.Expected << c.RepeatedRun;
          else
            d.Expected << QDateTime(day, c.Time, zone);
        }
        d.What = QStringLiteral("%1 at %2 %3 around %4")
                     .arg(QLatin1String(kind.Name), c.Time.toString(), c.Zone,
                          change.toString(Qt::ISODate))
                     .toStdString();
        Check(d);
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
  ForEachChangeDay([](const ChangeDays &D) {
    EXPECT_EQ(Times(RunsBetween(D.Spec, D.From, D.To)), Times(D.Expected)) << D.What;
    EXPECT_EQ(Times({NextRunAfter(D.Spec, D.From)}), Times(D.Expected.mid(0, 1))) << D.What;
  });
}

// The calendar lines of the timer, fired by systemd's own reckoning, start the runner, which
// finds the task due exactly at its runs.
TEST_F(ClockChangeTest, SystemdFiresItOnceADay)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  ForEachChangeDay([&](const ChangeDays &D) {
    QString error;
    QStringList lines;
    for (const TUnitFile &unit :
         SystemdUnits(FHome.Setup(), QStringLiteral("\\Task"), D.Task, error))
      if (unit.Name.endsWith(QLatin1String(".timer")))
        for (const QString &line : unit.Text.split(u'\n'))
          if (line.startsWith(QLatin1String("OnCalendar=")))
            lines << line.mid(11);
    ASSERT_FALSE(lines.isEmpty()) << D.What << error.toStdString();
    QList<QDateTime> ran;
    for (const QDateTime &fired : SystemdRuns(lines, D.From.addSecs(-1), 8))
      if (fired < D.To && ScheduledRunDue(D.Task, bkSystemd, -1, fired.addSecs(1)))
        ran << fired;
    EXPECT_EQ(Times(ran), Times(D.Expected))
        << D.What << " under systemd: " << lines.join(u'|').toStdString();
  });
}

// Every line of the crontab block, on cron's clock in the task's zone and in UTC, fired as cron
// fires it, starts the runner with the options of that line, which finds the task due exactly
// at its runs.
TEST_F(ClockChangeTest, CronFiresItOnceADay)
{
  static const QRegularExpression trigger(QStringLiteral("'--trigger' '(\\d+)'")),
      timerZone(QStringLiteral("'--timer-zone' '([^']+)'"));
  ForEachChangeDay([&](const ChangeDays &D) {
    for (const QString &cronZone : {QString::fromLatin1(D.Case.Zone), QStringLiteral("Etc/UTC")}) {
      TBackendSetup setup = FHome.Setup();
      setup.CronZone = cronZone;
      QString error;
      const QStringList lines = CronLines(setup, QStringLiteral("\\Task"), D.Task, error);
      ASSERT_FALSE(lines.isEmpty()) << D.What << error.toStdString();
      QList<QDateTime> ran;
      for (const QString &line : lines) {
        const int index = trigger.match(line).captured(1).toInt();
        const QString writtenFor = timerZone.match(line).captured(1);
        const QTimeZone clock(writtenFor.isEmpty() ? QByteArray(D.Case.Zone)
                                                   : writtenFor.toLatin1());
        EXPECT_EQ(clock.id(), cronZone.toLatin1()) << line.toStdString();
        for (const QDateTime &fired : CronFirings(line.section(u' ', 0, 4), clock, D.From, D.To))
          if (ScheduledRunDue(D.Task, bkCron, index, fired.addSecs(2), writtenFor))
            ran << fired;
      }
      std::sort(ran.begin(), ran.end());
      EXPECT_EQ(Times(ran), Times(D.Expected))
          << D.What << " under cron in " << cronZone.toStdString() << ": "
          << lines.join(u'|').toStdString();
    }
  });
}

}  // namespace
