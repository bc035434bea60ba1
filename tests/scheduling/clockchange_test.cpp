// Scheduled tasks on the days the clocks change: every line the backends write, fired as
// systemd and cron fire it, starts the runner, and the runner runs the task exactly once on
// each of its days, at the time the calendar evaluator shows.
#include "scheduling/calendar.h"
#include "scheduling/datetexts.h"
#include "scheduling/taskbackend.h"
#include "scheduling/wintask.h"

#include "schedtestutil.h"
#include "support/tools.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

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

class ClockChangeTest : public testing::Test {
 protected:
  TSchedHome FHome;
  // systemd-analyze shows its times in UTC; the task's zone is its own.
  ScopedTimeZone FZone{"UTC"};
};

// Over each change day, the day before and the day after: the runs the evaluator shows, and the
// starts of the runner that, fired as systemd and cron fire the lines we write, it finds due,
// are the same, one on each day of the trigger: a time the clock skips runs at the first minute
// after the skipped hour, a time it shows twice at its first pass.
TEST_F(ClockChangeTest, TasksRunOnceOnTheDaysTheClocksChange)
{
  const bool systemd = !FindTool(QStringLiteral("systemd-analyze")).isEmpty();
  if (!systemd)
    std::cerr << "systemd-analyze is not installed: only the cron lines are fired\n";
  for (const ClockChangeCase &c : ClockChanges) {
    const QTimeZone zone(c.Zone);
    ASSERT_TRUE(zone.isValid()) << c.Zone;
    for (const TriggerKind &kind : Kinds) {
      const QString name =
          QStringLiteral("%1 at %2 %3").arg(QLatin1String(kind.Name), c.Time.toString(), c.Zone);
      TWinTask task;
      task.SetTimeZoneId(QLatin1String(c.Zone));
      kind.Add(task, EncodeDateTime(2027, 1, 1, c.Time.hour(), c.Time.minute(), 0));
      task.NewAction(taExec)->SetPath(QStringLiteral("/bin/true"));
      TCalendarSpec spec;
      ASSERT_TRUE(task.Triggers(0)->CalendarSpec(spec, zone));

      for (const QDate &change : {c.Skipping, c.Repeating}) {
        const QDateTime from(change.addDays(-1), QTime(0, 0), zone);
        const QDateTime to(change.addDays(2), QTime(0, 0), zone);
        QList<QDateTime> expected;
        for (QDate day = from.date(); day < to.date(); day = day.addDays(1)) {
          if (!kind.RunsOn(day))
            continue;
          if (day == c.Skipping && c.SkippedRun.isValid())
            expected << c.SkippedRun;
          else if (day == c.Repeating && c.RepeatedRun.isValid())
            expected << c.RepeatedRun;
          else
            expected << QDateTime(day, c.Time, zone).toUTC();
        }
        const std::string what =
            name.toStdString() + " around " + change.toString(Qt::ISODate).toStdString();

        // The times the evaluator shows.
        QList<QDateTime> shown;
        for (const QDateTime &run : RunsBetween(spec, from, to))
          shown << run.toUTC();
        EXPECT_EQ(shown, expected) << what;
        EXPECT_EQ(NextRunAfter(spec, from).toUTC(), expected.value(0)) << what;

        // systemd: the calendar lines of the timer, fired by systemd's own reckoning.
        if (systemd) {
          QString error;
          QStringList lines;
          for (const TUnitFile &unit :
               SystemdUnits(FHome.Setup(), QStringLiteral("\\Task"), task, error))
            if (unit.Name.endsWith(QLatin1String(".timer")))
              for (const QString &line : unit.Text.split(u'\n'))
                if (line.startsWith(QLatin1String("OnCalendar=")))
                  lines << line.mid(11);
          ASSERT_FALSE(lines.isEmpty()) << what << error.toStdString();
          QList<QDateTime> ran;
          for (const QDateTime &fired : SystemdRuns(lines, from.addSecs(-1), 40))
            if (fired < to && ScheduledRunDue(task, bkSystemd, -1, fired.addSecs(1)))
              ran << fired.toUTC();
          EXPECT_EQ(ran, expected) << what << " under systemd: " << lines.join(u'|').toStdString();
        }

        // cron on the task's clock and on a UTC clock: every line of the block, fired as cron
        // fires it, with the runner's options of that line.
        for (const QString &cronZone : {QString::fromLatin1(c.Zone), QStringLiteral("Etc/UTC")}) {
          TBackendSetup setup = FHome.Setup();
          setup.CronZone = cronZone;
          QString error;
          const QStringList lines = CronLines(setup, QStringLiteral("\\Task"), task, error);
          ASSERT_FALSE(lines.isEmpty()) << what << error.toStdString();
          static const QRegularExpression trigger(QStringLiteral("'--trigger' '(\\d+)'")),
              timerZone(QStringLiteral("'--timer-zone' '([^']+)'"));
          QList<QDateTime> ran;
          for (const QString &line : lines) {
            const int index = trigger.match(line).captured(1).toInt();
            const QString writtenFor = timerZone.match(line).captured(1);
            const QTimeZone clock(writtenFor.isEmpty() ? QByteArray(c.Zone)
                                                       : writtenFor.toLatin1());
            EXPECT_EQ(clock.id(), cronZone.toLatin1()) << line.toStdString();
            for (const QDateTime &fired : CronFirings(line.section(u' ', 0, 4), clock, from, to))
              if (ScheduledRunDue(task, bkCron, index, fired.addSecs(2), writtenFor))
                ran << fired.toUTC();
          }
          std::sort(ran.begin(), ran.end());
          EXPECT_EQ(ran, expected) << what << " under cron in " << cronZone.toStdString() << ": "
                                   << lines.join(u'|').toStdString();
        }
      }
    }
  }
}

}  // namespace
