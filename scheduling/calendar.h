// Next run times of calendar triggers, shared by the runner, the status of registered tasks and
// the backends: one evaluator over the wall clock of the task's zone, the calendar lines a timer
// backend can express, and the check the runner makes when a timer fired more often than the
// trigger.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

// A calendar trigger in plain terms. Bits as the object model has them: DaysOfWeek bit 0 Sunday
// .. bit 6 Saturday; DaysOfMonth bit n-1 day n, bit 31 the last day; Months bit 0 January ..
// bit 11 December; Weeks bit 0 the first .. bit 3 the fourth week, bit 4 the last week.
// Its dates and times of day are those of the wall clock in Zone (the zone the task was made
// in), or of the local zone where Zone is not valid.
struct TCalendarSpec {
  enum TKind { ckOnce, ckDaily, ckWeekly, ckMonthly, ckMonthlyDow };
  TKind Kind = ckOnce;
  QTimeZone Zone;   // not valid: the local zone
  QDateTime Start;  // in Zone; its time of day is the time of every run
  QDateTime End;    // invalid: no end
  int DaysInterval = 1;
  int WeeksInterval = 1;
  uint32_t DaysOfWeek = 0;
  uint32_t DaysOfMonth = 0;
  uint32_t Months = 0xFFF;
  uint32_t Weeks = 0;
  // Repetition after each run: every Interval seconds for Duration seconds (0: until the
  // trigger's next run; for a one-time trigger without end).
  uint32_t Interval = 0;
  uint32_t Duration = 0;
};

// The date the calendar takes as today: the lines a timer backend gets name the clock changes
// of the years from there, and the runner works them out again on the day a line fires. The
// clock's date, unless SetCalendarToday set another (an invalid date: the clock's again), as
// tests do that write lines on one day and judge their firings years later.
QDate CalendarToday();
void SetCalendarToday(const QDate &Today);

// The zone of a zone name ("Australia/Adelaide"); not valid for an empty or unknown name, which
// stands for the local zone.
QTimeZone CalendarZone(const QString &ZoneId);
// The changes of the clock of Zone in [From, To), in order: the moment, and the offsets from
// UTC in seconds before and after it.
struct TClockMove {
  QDateTime AtUtc;
  int Before = 0;
  int After = 0;
};
QList<TClockMove> ClockMoves(const QTimeZone &Zone, const QDateTime &From, const QDateTime &To);
// How many days from the calendar's today the lines a timer backend gets serve: they name the
// clock changes of these years, which hold every date a rule like "the last Sunday of March"
// can fall on.
constexpr int LineDays = 28 * 366;
// The name of the zone this session's clock shows (TZ, else the system's zone), the zone a task
// is made in; empty when it has no name in the zone database.
QString SessionZoneId();
// A date and time of day on the wall clock of Zone, as a trigger's boundary: a time the clock
// shows twice is its first pass; a time it skips keeps its numbers (date() and time()) and is
// the instant just before the clock went forward. Not valid for an invalid Zone.
QDateTime WallClockTime(const QTimeZone &Zone, const QDate &Date, const QTime &Time);
// At in the zone of the calendar (Zone, or the local zone).
QDateTime InCalendarZone(const TCalendarSpec &Spec, const QDateTime &At);

// The most a zone's clock moves at once, in seconds (summer time, or a change of its rules).
constexpr int MaxClockShift = 3 * 3600;

// The runs of a trigger in [From, To), in order (in the trigger's zone).
QList<QDateTime> RunsBetween(const TCalendarSpec &Spec, const QDateTime &From, const QDateTime &To);
// The first run after After, or an invalid date-time when there is none.
QDateTime NextRunAfter(const TCalendarSpec &Spec, const QDateTime &After);
// The last run at or before At, or an invalid date-time when there is none.
QDateTime LastRunAtOrBefore(const TCalendarSpec &Spec, const QDateTime &At);
// The same over several schedules (those a backend holds for one trigger).
QDateTime LastRunAtOrBefore(const QList<TCalendarSpec> &Specs, const QDateTime &At);

// The schedule a calendar of a timer backend can hold for the trigger: the same runs or more
// (every n days or weeks becomes every day or week, start and end boundaries go, a repetition
// becomes the finest grid of whole hours, minutes or seconds that holds all its runs). Exact
// tells whether nothing was widened.
struct TCoarseSchedule {
  TCalendarSpec Spec;
  bool Exact = true;
};
TCoarseSchedule CoarseSchedule(const TCalendarSpec &Spec);

// The systemd calendar expressions ("OnCalendar=" values) of a coarse schedule, with the name of
// its zone at the end when it has one (systemd then reads the times in that zone); empty when
// the schedule has no run that a calendar can name.
QStringList SystemdCalendarLines(const TCalendarSpec &Coarse);
// The schedules a systemd timer holds for a coarse schedule: the schedule, and where the clock
// of its zone skips its time of day (for a repetition: a time of its grid) on some days of the
// coming years (summer time begins over it), one for the first moment after each skipped
// stretch, where the task runs those days (systemd lets a time pass that the day does not
// have). These name such days as the zone's rule has them ("Sun *-03-08..14 03:00:00"), from
// enough years that every date the rule's weekday falls on is among them; where the calendar
// cannot say more also some others, and the runner filters. A one-time run at a skipped time
// gets the one moment after the stretch.
QList<TCalendarSpec> SystemdSchedules(const TCalendarSpec &Coarse);
// What cron can hold of a coarse schedule: cron names no last days, weeks of the month, years
// or seconds, so those widen again (the last day to the days 28 to 31, a weekday of some weeks
// to that weekday in every week, a date to that date in every year) and times fall to the start
// of their minute (the runner allows CronSlack seconds for that).
TCalendarSpec CronSchedule(const TCalendarSpec &Coarse);
constexpr int CronSlack = 59;
// The cron time fields ("30 6 * * 1,5") of a schedule made by CronSchedule; empty when its
// days, weekdays or months name none.
QString CronTimeFields(const TCalendarSpec &Cron);
// What cron, which reads its times in CronZone (the system's zone), can hold of a coarse
// schedule in another zone: one schedule in CronZone for each difference between the two zones'
// offsets (summer and winter time), its times moved by that difference and its days moved with
// them; where moved days cannot be named exactly they widen (to every day, every weekday, every
// month), and the runner filters. A one-time run is moved exactly. With the same offsets in both
// zones, or either zone not valid, the one schedule of CronSchedule. Where the task's clock
// skips the schedule's time on some days and these schedules miss the first moment after the
// stretch, the schedules of SystemdSchedules for those moments, moved the same way, follow (on
// its own clock cron runs a time it skipped at once, at the first minute after, except on a
// line with "*" for the hour, a repetition within every hour, which gets them too). Each result
// is in CronZone (or the coarse schedule's zone) and has CronTimeFields.
QList<TCalendarSpec> CronSchedules(const TCalendarSpec &Coarse, const QTimeZone &CronZone);

// The moment the clock of Zone (not valid: the local zone) went back, when At lies in the
// stretch it then shows a second time; invalid otherwise. A line that cron runs in every hour
// runs again there, at times whose first pass has had its runs.
QDateTime RepeatedSince(const QTimeZone &Zone, const QDateTime &At);

// The runner's check when a timer started it at Now: the latest time L at or before Now that
// the backend's schedule (Coarse) names, and the one P before it; the trigger is due when it
// has a run in (P + Slack, L + Slack]. For a backend that holds the exact schedule this is
// "L is a run".
bool IsDue(const TCalendarSpec &Spec, const TCalendarSpec &Coarse, const QDateTime &Now,
           int Slack = 0);
// The same over the union of the schedules a backend holds for one trigger.
bool IsDue(const TCalendarSpec &Spec, const QList<TCalendarSpec> &Coarse, const QDateTime &Now,
           int Slack = 0);
// The run of the trigger that such a start stands for: the latest one in (P + Slack, L + Slack];
// invalid when the trigger is not due.
QDateTime DueRun(const TCalendarSpec &Spec, const QList<TCalendarSpec> &Coarse,
                 const QDateTime &Now, int Slack = 0);
