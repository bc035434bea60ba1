#include "scheduling/calendar.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <numeric>

namespace {

// The Julian day SetCalendarToday set, or NoToday for the clock's date.
constexpr qint64 NoToday = std::numeric_limits<qint64>::min();
std::atomic<qint64> SetToday{NoToday};

// One change of a zone's clock: when, and its offset from UTC before and after it.
using TClockChange = TClockMove;

// The changes of Zone's clock in [From, To), in order. QTimeZone::transitions() lists only the
// changes the zone's file names one by one, which end some years ahead (2037); after the last
// of them QTimeZone::nextTransition() finds none (or one that changes nothing, at the end of
// 32-bit time) until a day later, and from there follows the zone's rule.
QList<TClockChange> ReadClockChanges(const QTimeZone &Zone, const QDateTime &From,
                                     const QDateTime &To)
{
  QList<TClockChange> changes;
  QDateTime after = From.addMSecs(-1);
  int offset = Zone.offsetFromUtc(after);
  bool retried = false;
  while (after < To) {
    const QTimeZone::OffsetData change = Zone.nextTransition(after);
    if (!change.atUtc.isValid()) {
      if (retried)
        break;
      retried = true;
      after = after.addDays(1);
      continue;
    }
    retried = false;
    if (change.atUtc >= To)
      break;
    if (change.offsetFromUtc != offset)
      changes << TClockChange{change.atUtc, offset, change.offsetFromUtc};
    offset = change.offsetFromUtc;
    after = change.atUtc;
  }
  return changes;
}

// What Compute gives for Key, remembered in Known (at most a few thousand answers): the
// offsets of a zone's clock are worked out anew for every time past the changes its file lists
// one by one, which makes a look over many years slow, and the same looks are asked for again
// and again while the lines of a task are worked out or judged.
template <typename T, typename TCompute>
T Remembered(QHash<QString, T> &Known, std::mutex &Mutex, const QString &Key, TCompute Compute)
{
  {
    std::lock_guard<std::mutex> guard(Mutex);
    const auto found = Known.constFind(Key);
    if (found != Known.constEnd())
      return *found;
  }
  T value = Compute();
  std::lock_guard<std::mutex> guard(Mutex);
  if (Known.size() >= 4096)
    Known.clear();
  Known.insert(Key, value);
  return value;
}

QList<TClockChange> ClockChanges(const QTimeZone &Zone, const QDateTime &From,
                                 const QDateTime &To)
{
  static std::mutex mutex;
  static QHash<QString, QList<TClockChange>> known;
  const QString key = QString::fromLatin1(Zone.id()) + u' ' +
                      QString::number(From.toMSecsSinceEpoch()) + u' ' +
                      QString::number(To.toMSecsSinceEpoch());
  return Remembered(known, mutex, key, [&] { return ReadClockChanges(Zone, From, To); });
}

// Now on the clock, moved to the calendar's today.
QDateTime CalendarNow()
{
  const QDateTime now = QDateTime::currentDateTime();
  return now.addDays(now.date().daysTo(CalendarToday()));
}

// How far the searches look: a trigger with no run within this many days has none (the rarest
// calendar, 29 February, comes back within eight years).
constexpr int SearchDays = 3000;
// The windows searched one after the other, in seconds: small ones first for frequent runs.
constexpr qint64 SearchSteps[] = {3600, 2 * 86400, 40 * 86400, 400 * 86400,
                                  qint64(SearchDays) * 86400};

// The offset from UTC, in seconds, of the calendar's clock at an instant (seconds since the
// epoch).
int OffsetAt(const TCalendarSpec &Spec, qint64 Secs)
{
  return Spec.Zone.isValid() ? Spec.Zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(Secs, Qt::UTC))
                             : QDateTime::fromSecsSinceEpoch(Secs, Qt::LocalTime).offsetFromUtc();
}

// What a time of day the clock skips that day stands for: no time at all (the steps of a
// repetition), or the first moment after the skipped stretch, where the schedulers start a
// task of such a time (cron runs what it skipped at once; a calendar line for the end of the
// stretch does so under systemd).
enum class TSkipped { None, After };

// A date and time of day on the calendar's wall clock. A time the clock shows twice (when it
// goes back) is its first pass, as the schedulers take it.
QDateTime At(const TCalendarSpec &Spec, const QDate &Date, const QTime &Time,
             TSkipped Skipped = TSkipped::After)
{
  const auto instant = [&](qint64 Ms) {
    return Spec.Zone.isValid() ? QDateTime::fromMSecsSinceEpoch(Ms, Spec.Zone)
                               : QDateTime::fromMSecsSinceEpoch(Ms, Qt::LocalTime);
  };
  if (!Date.isValid() || !Time.isValid())
    return QDateTime();
  const qint64 wall = QDateTime(Date, Time, Qt::UTC).toSecsSinceEpoch();
  // The offsets a day before and after: the clock's changes near the time lie between them.
  const int before = OffsetAt(Spec, wall - 86400), after = OffsetAt(Spec, wall + 86400);
  std::optional<qint64> first;
  for (int offset : {before, after})
    if (const qint64 t = wall - offset; OffsetAt(Spec, t) == offset && (!first || t < *first))
      first = t;
  if (first)
    return instant(*first * 1000 + Time.msec());
  if (Skipped == TSkipped::None || after <= before)
    return QDateTime();
  // Skipped: the clock moved forward between these two instants; the moment it did.
  qint64 lo = wall - after, hi = wall - before;
  while (hi - lo > 1) {
    const qint64 mid = lo + (hi - lo) / 2;
    (OffsetAt(Spec, mid) == before ? lo : hi) = mid;
  }
  return instant(hi * 1000);
}

int DowBit(const QDate &Date)
{
  return Date.dayOfWeek() % 7;  // Qt: 1 Monday .. 7 Sunday; bit 0 is Sunday
}

bool MonthMatches(const TCalendarSpec &Spec, const QDate &Date)
{
  return Spec.Months & (1u << (Date.month() - 1));
}

bool DayMatches(const TCalendarSpec &Spec, const QDate &Date)
{
  const QDate startDay = Spec.Start.date();
  if (Date < startDay)
    return false;
  switch (Spec.Kind) {
    case TCalendarSpec::ckOnce:
      return Date == startDay;
    case TCalendarSpec::ckDaily:
      return startDay.daysTo(Date) % std::max(1, Spec.DaysInterval) == 0;
    case TCalendarSpec::ckWeekly: {
      if (!(Spec.DaysOfWeek & (1u << DowBit(Date))) || !MonthMatches(Spec, Date))
        return false;
      const QDate startSunday = startDay.addDays(-DowBit(startDay));
      const QDate sunday = Date.addDays(-DowBit(Date));
      return (startSunday.daysTo(sunday) / 7) % std::max(1, Spec.WeeksInterval) == 0;
    }
    case TCalendarSpec::ckMonthly:
      return MonthMatches(Spec, Date) &&
             ((Spec.DaysOfMonth & (1u << (Date.day() - 1))) ||
              ((Spec.DaysOfMonth & 0x80000000u) && Date.day() == Date.daysInMonth()));
    case TCalendarSpec::ckMonthlyDow: {
      if (!MonthMatches(Spec, Date) || !(Spec.DaysOfWeek & (1u << DowBit(Date))))
        return false;
      const int week = (Date.day() - 1) / 7;
      return (week < 4 && (Spec.Weeks & (1u << week))) ||
             ((Spec.Weeks & 0x10u) && Date.day() + 7 > Date.daysInMonth());
    }
  }
  return false;
}

// The trigger's base run on Date (its start time), when there is one; where the clock skips
// that time, the first moment after the skipped stretch. A repetition counts its steps from
// the base's time on the wall clock.
QDateTime BaseOn(const TCalendarSpec &Spec, const QDate &Date)
{
  if (!Spec.Start.isValid() || !DayMatches(Spec, Date))
    return QDateTime();
  const QDateTime base = At(Spec, Date, Spec.Start.time());
  if (base < Spec.Start || (Spec.End.isValid() && base > Spec.End))
    return QDateTime();
  return base;
}

QDateTime NextBase(const TCalendarSpec &Spec, const QDateTime &Base)
{
  if (Spec.Kind == TCalendarSpec::ckOnce)
    return QDateTime();
  for (int d = 1; d <= SearchDays; ++d) {
    const QDateTime next = BaseOn(Spec, Base.date().addDays(d));
    if (next.isValid())
      return next;
  }
  return QDateTime();
}

// Days before a window's start where a base run may lie whose repetition reaches into it.
qint64 BackSpanDays(const TCalendarSpec &Spec)
{
  if (Spec.Interval == 0)
    return 0;
  if (Spec.Duration > 0)
    return Spec.Duration / 86400 + 1;
  switch (Spec.Kind) {
    case TCalendarSpec::ckOnce:
      return -1;  // every day back to the start
    case TCalendarSpec::ckDaily:
      return std::max(1, Spec.DaysInterval) + 1;
    case TCalendarSpec::ckWeekly:
      return 7 * std::max(1, Spec.WeeksInterval) + 1;
    default:
      return 366;
  }
}

// Repetitions count on the wall clock, as calendars do: every 6 hours from 08:30 stays at
// 08:30, 14:30, 20:30 and 02:30 when the clocks change.
QDateTime Wall(const TCalendarSpec &Spec, const QDateTime &Time)
{
  const QDateTime t = InCalendarZone(Spec, Time);
  return QDateTime(t.date(), t.time(), Qt::UTC);
}

// The steps of a repetition that the clock skips that day run once, at the first moment after
// the skipped stretch (as the start of a plain trigger does).
QDateTime FromWall(const TCalendarSpec &Spec, const QDateTime &Wall)
{
  return At(Spec, Wall.date(), Wall.time());
}

// The wall clock time of a base run as the trigger names it: its start time on the day, also
// where the clock skipped it that day.
QDateTime BaseWall(const TCalendarSpec &Spec, const QDateTime &Base)
{
  return QDateTime(Wall(Spec, Base).date(), Spec.Start.time(), Qt::UTC);
}

// The longest stretch a clock skips when it goes forward.
constexpr int MaxSkipSeconds = MaxClockShift;

// Which runs of a base run are wanted: all, or (for the searches) only its first or last one in
// the window, which spares listing every run of a long, fine repetition.
enum class TPick { All, First, Last };

// Adds the runs of the base run Base that lie in [From, To).
void AddRunsOf(const TCalendarSpec &Spec, const QDateTime &Base, const QDateTime &From,
               const QDateTime &To, TPick Pick, QList<QDateTime> &Runs)
{
  if (Spec.Interval == 0) {
    if (Base >= From && Base < To)
      Runs.append(Base);
    return;
  }
  const QDateTime base = BaseWall(Spec, Base);
  QDateTime windowEnd;
  if (Spec.Duration > 0)
    windowEnd = base.addSecs(Spec.Duration);
  else if (const QDateTime next = NextBase(Spec, Base); next.isValid())
    windowEnd = BaseWall(Spec, next);
  const QDateTime from = Wall(Spec, From), to = Wall(Spec, To);
  const qint64 step = qint64(Spec.Interval) * 1000;
  if (Pick == TPick::Last) {
    // The last step before the window's end, the repetition's end and the end boundary.
    qint64 last = base.msecsTo(to) - 1;
    if (windowEnd.isValid())
      last = std::min(last, base.msecsTo(windowEnd) - 1);
    if (Spec.End.isValid())
      last = std::min(last, base.msecsTo(Wall(Spec, Spec.End)));
    if (last < 0)
      return;
    // A step the clock skipped runs at the moment it went forward, which may be the window's
    // end or later (the window ends where the clock went forward): the last step before the
    // skipped stretch is then the window's last run.
    for (qint64 k = last / step; k >= 0 && (last / step - k) * step <= MaxSkipSeconds * 1000LL;
         --k) {
      const QDateTime run = FromWall(Spec, base.addMSecs(k * step));
      if (run >= To)
        continue;
      if (run >= From && (!Spec.End.isValid() || run <= Spec.End))
        Runs.append(run);
      return;
    }
    return;
  }
  // Steps the clock skipped just before From run at or after it: the count starts before them.
  qint64 k = 0;
  if (const QDateTime first = from.addSecs(-MaxSkipSeconds); first > base)
    k = (base.msecsTo(first) + step - 1) / step;
  for (;; ++k) {
    const QDateTime wall = base.addMSecs(k * step);
    if (wall >= to || (windowEnd.isValid() && wall >= windowEnd))
      break;
    const QDateTime run = FromWall(Spec, wall);
    if (Spec.End.isValid() && run > Spec.End)
      break;
    // Steps the clock skipped come out as one run.
    if (run >= From && run < To && (Runs.isEmpty() || Runs.last() != run)) {
      Runs.append(run);
      if (Pick == TPick::First)
        break;
    }
  }
}

QList<QDateTime> CollectRuns(const TCalendarSpec &Spec, const QDateTime &From, const QDateTime &To,
                             TPick Pick)
{
  QList<QDateTime> runs;
  if (!Spec.Start.isValid() || !(From < To))
    return runs;
  const qint64 back = BackSpanDays(Spec);
  QDate day = back < 0 ? Spec.Start.date() : InCalendarZone(Spec, From).date().addDays(-back);
  day = std::max(day, Spec.Start.date());
  const QDate last = InCalendarZone(Spec, To).date();
  for (; day <= last; day = day.addDays(1)) {
    const QDateTime base = BaseOn(Spec, day);
    if (base.isValid())
      AddRunsOf(Spec, base, From, To, Pick, runs);
    if (Spec.Kind == TCalendarSpec::ckOnce)
      break;
  }
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  return runs;
}

}  // namespace

QList<TClockMove> ClockMoves(const QTimeZone &Zone, const QDateTime &From, const QDateTime &To)
{
  return ClockChanges(Zone, From, To);
}

QTimeZone CalendarZone(const QString &ZoneId)
{
  // Every zone of the zone files counts, also those the list of available zones leaves out
  // ("Etc/UTC", where /etc/localtime often links to).
  const QTimeZone zone = ZoneId.isEmpty() ? QTimeZone() : QTimeZone(ZoneId.toUtf8());
  return zone.isValid() ? zone : QTimeZone();
}

QString SessionZoneId()
{
  // A name of the zone database ("Australia/Adelaide", "EST5EDT"), which the schedulers read
  // too; a rule written out in TZ ("ACST-9:30ACDT,M10.1.0,M4.1.0/3") is none.
  static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)*$"));
  const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
  return name.match(id).hasMatch() && CalendarZone(id).isValid() ? id : QString();
}

QDateTime WallClockTime(const QTimeZone &Zone, const QDate &Date, const QTime &Time)
{
  TCalendarSpec spec;
  spec.Zone = Zone;
  if (const QDateTime at = At(spec, Date, Time, TSkipped::None); at.isValid() || !Zone.isValid())
    return at;
  // Skipped: the numbers as they are, with the offset after the change, which makes an instant
  // just before it.
  const qint64 wall = QDateTime(Date, Time, Qt::UTC).toSecsSinceEpoch();
  return QDateTime(Date, Time, Qt::OffsetFromUTC, OffsetAt(spec, wall + 86400));
}

QDateTime InCalendarZone(const TCalendarSpec &Spec, const QDateTime &At)
{
  return Spec.Zone.isValid() ? At.toTimeZone(Spec.Zone) : At.toLocalTime();
}

QList<QDateTime> RunsBetween(const TCalendarSpec &Spec, const QDateTime &From, const QDateTime &To)
{
  return CollectRuns(Spec, From, To, TPick::All);
}

QDateTime NextRunAfter(const TCalendarSpec &Spec, const QDateTime &After)
{
  if (!Spec.Start.isValid())
    return QDateTime();
  QDateTime from = After.addMSecs(1);
  if (from < Spec.Start)
    from = Spec.Start;
  for (qint64 seconds : SearchSteps) {
    const QList<QDateTime> runs = CollectRuns(Spec, from, from.addSecs(seconds), TPick::First);
    if (!runs.isEmpty())
      return runs.first();
    if (Spec.End.isValid() && from.addSecs(seconds) > Spec.End)
      break;
  }
  return QDateTime();
}

QDateTime LastRunAtOrBefore(const TCalendarSpec &Spec, const QDateTime &At)
{
  if (!Spec.Start.isValid() || At < Spec.Start)
    return QDateTime();
  const QDateTime to = At.addMSecs(1);
  for (qint64 seconds : SearchSteps) {
    const QDateTime from = std::max(to.addSecs(-seconds), Spec.Start);
    const QList<QDateTime> runs = CollectRuns(Spec, from, to, TPick::Last);
    if (!runs.isEmpty())
      return runs.last();
    if (from == Spec.Start)
      break;
  }
  return QDateTime();
}

namespace {

// How far ahead the changes of a zone's clock are looked at: a zone's rules rarely change, so
// the changes of the next years stand for the later ones. A rule names a weekday in a stretch
// of days of the month ("the last Sunday of March"), and 28 years hold every date that weekday
// can fall on.
constexpr int ChangeDays = LineDays;

// The zone whose changes the calendar's clock follows.
QTimeZone ClockZone(const TCalendarSpec &Spec)
{
  return Spec.Zone.isValid() ? Spec.Zone : QTimeZone::systemTimeZone();
}

// The time of day on Day that the clock skips and the schedule names (its time, or for a
// repetition the first time of its grid in the skipped stretch); invalid when there is none.
QTime SkippedTimeOn(const TCalendarSpec &Coarse, const QDate &Day)
{
  const QTimeZone zone = ClockZone(Coarse);
  const qint64 midnight = QDateTime(Day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
  const qint64 time = Coarse.Start.time().msecsSinceStartOfDay() / 1000;
  for (const TClockChange &change :
       ClockChanges(zone, QDateTime::fromSecsSinceEpoch(midnight - 2 * 86400, Qt::UTC),
                    QDateTime::fromSecsSinceEpoch(midnight + 2 * 86400, Qt::UTC))) {
    const qint64 at = change.AtUtc.toSecsSinceEpoch();
    if (change.After <= change.Before)
      continue;
    // The wall clock skips [from, to) of the day (seconds after its midnight).
    const qint64 from = at + change.Before - midnight, to = at + change.After - midnight;
    qint64 t = time;
    if (Coarse.Interval != 0) {
      // The grid of the day: the start's time of day and every Interval before and after it.
      const qint64 step = Coarse.Interval;
      t = time % step + std::max<qint64>(0, (from - time % step + step - 1) / step) * step;
    }
    if (t >= from && t < to && t < 86400)
      return QTime(0, 0).addSecs(int(t));
  }
  return QTime();
}

// The days of the coming years whose clock skips the time of day of a coarse schedule (summer
// time begins over it): the runs of those days, at the first moment after the skipped
// stretch, and the schedules that name these moments on the days the schedule names, widened
// to what a calendar can hold: the weekdays of such days in their weeks of the month ("the
// second Sunday of March"), or the days of those weeks for days of the month; where the
// stretch ends on the next day, any such day.
struct TSkippedTimes {
  QList<QDateTime> Runs;
  QList<TCalendarSpec> Schedules;
};

TSkippedTimes SkippedTimes(const TCalendarSpec &Coarse)
{
  TSkippedTimes result;
  if (!Coarse.Start.isValid())
    return result;
  if (Coarse.Kind == TCalendarSpec::ckOnce) {
    // One run: at the first moment after the stretch when the clock skips it.
    const QDate day = Coarse.Start.date();
    if (!SkippedTimeOn(Coarse, day).isValid())
      return result;
    TCalendarSpec once = Coarse;
    once.Start = At(Coarse, day, Coarse.Start.time());
    once.Interval = 0;
    result.Runs << once.Start;
    result.Schedules << once;
    return result;
  }
  // The days a stretch ends at one time of day, as the calendar names them: their months,
  // weekdays, weeks of the month (a day from the 29th on is in the last week) and the days of
  // those weeks.
  struct TEnd {
    QTime Time;
    qint64 Shift;
    uint32_t Months = 0, DaysOfWeek = 0, Weeks = 0, DaysOfMonth = 0;
  };
  QList<TEnd> ends;
  const QDate today = CalendarToday();
  // The days to look at: those around the changes of the clock.
  QList<QDate> days;
  const QTimeZone zone = ClockZone(Coarse);
  const QDateTime from(today.addDays(-3), QTime(0, 0), Qt::UTC);
  for (const TClockChange &change : ClockChanges(zone, from, from.addDays(ChangeDays + 3)))
    for (int d = -1; d <= 1; ++d)
      days << change.AtUtc.addSecs(change.After).date().addDays(d);
  days.erase(std::unique(days.begin(), days.end()), days.end());
  for (const QDate &day : days) {
    const QTime skipped = day < today.addDays(-1) ? QTime() : SkippedTimeOn(Coarse, day);
    if (!skipped.isValid())
      continue;
    const QDateTime run = At(Coarse, day, skipped);
    if (!run.isValid())
      continue;
    if (DayMatches(Coarse, day))
      result.Runs << run;
    const QDateTime end = InCalendarZone(Coarse, run);
    const qint64 shift = day.daysTo(end.date());
    auto it = std::find_if(ends.begin(), ends.end(),
                           [&](const TEnd &E) { return E.Time == end.time() && E.Shift == shift; });
    if (it == ends.end())
      it = ends.insert(ends.end(), {end.time(), shift});
    const QDate date = end.date();
    const int week = (date.day() - 1) / 7;
    it->Months |= 1u << (date.month() - 1);
    it->DaysOfWeek |= 1u << DowBit(date);
    it->Weeks |= week < 4 ? 1u << week : 0x10u;
    for (int n = week * 7 + 1; n <= std::min(week * 7 + 7, 31); ++n)
      it->DaysOfMonth |= 1u << (n - 1);
  }
  for (const TEnd &e : ends) {
    TCalendarSpec s = Coarse;
    s.Start = At(Coarse, QDate(1970, 1, 1), e.Time);
    s.Interval = 0;
    s.Months &= e.Months;
    switch (e.Shift != 0 ? TCalendarSpec::ckDaily : Coarse.Kind) {
      case TCalendarSpec::ckMonthly:
        // The last day stays where the stretch ends at the end of a month.
        s.DaysOfMonth &= e.DaysOfMonth | (e.DaysOfMonth & (0xFu << 27) ? 0x80000000u : 0);
        break;
      case TCalendarSpec::ckWeekly:
      case TCalendarSpec::ckMonthlyDow:
        // Such weekdays in the weeks of the stretches, whatever weeks the trigger names.
        s.Kind = TCalendarSpec::ckMonthlyDow;
        s.DaysOfWeek &= e.DaysOfWeek;
        s.Weeks = e.Weeks;
        break;
      default:
        // Every day (or, moved to the next day, any day): the days of the stretches.
        s.Kind = TCalendarSpec::ckMonthlyDow;
        s.DaysOfWeek = e.DaysOfWeek;
        s.Weeks = e.Weeks;
        s.Months = e.Months;
        break;
    }
    if ((s.Months & 0xFFF) &&
        (s.Kind == TCalendarSpec::ckMonthly ? s.DaysOfMonth != 0 : (s.DaysOfWeek & 0x7F) != 0))
      result.Schedules << s;
  }
  return result;
}

}  // namespace

QDate CalendarToday()
{
  const qint64 set = SetToday.load();
  return set == NoToday ? QDate::currentDate() : QDate::fromJulianDay(set);
}

void SetCalendarToday(const QDate &Today)
{
  SetToday.store(Today.isValid() ? Today.toJulianDay() : NoToday);
}

QDateTime LastRunAtOrBefore(const QList<TCalendarSpec> &Specs, const QDateTime &At)
{
  QDateTime last;
  for (const TCalendarSpec &spec : Specs)
    if (const QDateTime l = LastRunAtOrBefore(spec, At);
        l.isValid() && (!last.isValid() || l > last))
      last = l;
  return last;
}

// ---- What a timer calendar holds -------------------------------------------------------------

TCoarseSchedule CoarseSchedule(const TCalendarSpec &Spec)
{
  TCoarseSchedule result;
  TCalendarSpec &c = result.Spec;
  c = Spec;
  const QTime time = Spec.Start.time();
  const QDateTime now = CalendarNow();
  if (Spec.Kind != TCalendarSpec::ckOnce) {
    c.Start = At(Spec, QDate(1970, 1, 1), time);
    c.End = QDateTime();
    c.DaysInterval = 1;
    c.WeeksInterval = 1;
    result.Exact = Spec.DaysInterval <= 1 && Spec.WeeksInterval <= 1 && !Spec.End.isValid() &&
                   Spec.Start <= now;
  }
  if (Spec.Interval == 0)
    return result;

  // A repetition: the grid of every day that holds all its runs.
  const uint32_t i = Spec.Interval;
  const bool wholeDayRepeat =
      Spec.Kind == TCalendarSpec::ckDaily && Spec.DaysInterval <= 1 && Spec.Duration == 0;
  c.Interval = 0;
  c.Duration = 0;
  if (i % 86400 == 0) {
    // Whole days: the runs keep the start's time of day.
    if (Spec.Kind == TCalendarSpec::ckOnce || Spec.Kind == TCalendarSpec::ckWeekly ||
        Spec.Kind == TCalendarSpec::ckMonthly || Spec.Kind == TCalendarSpec::ckMonthlyDow) {
      c.Kind = TCalendarSpec::ckDaily;
      c.Start = At(Spec, QDate(1970, 1, 1), time);
    }
    result.Exact = result.Exact && c.Kind == Spec.Kind;
    return result;
  }
  int hour = 0, minute = 0, second = time.second();
  uint32_t grid;
  if (i % 3600 == 0) {
    grid = std::gcd(i / 3600, 24u) * 3600;
    hour = time.hour() % (grid / 3600);
    minute = time.minute();
  } else if (i % 60 == 0) {
    grid = std::gcd(i / 60, 60u) * 60;
    minute = time.minute() % (grid / 60);
  } else {
    grid = std::gcd(i, 60u);
    second = time.second() % grid;
  }
  result.Exact = result.Exact && wholeDayRepeat && grid == i && 86400 % i == 0;
  c.Kind = TCalendarSpec::ckDaily;
  c.Start = At(Spec, QDate(1970, 1, 1), QTime(hour, minute, second));
  c.Months = 0xFFF;
  c.Interval = grid;
  return result;
}

namespace {

QString Two(int N) { return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0')); }

const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

QString DayList(uint32_t Days)
{
  QStringList names;
  for (int d = 0; d < 7; ++d)
    if (Days & (1u << d))
      names << QLatin1String(DayNames[d]);
  return names.join(u',');
}

QString MonthList(uint32_t Months)
{
  if ((Months & 0xFFF) == 0xFFF)
    return QStringLiteral("*");
  QStringList months;
  for (int m = 0; m < 12; ++m)
    if (Months & (1u << m))
      months << Two(m + 1);
  return months.join(u',');
}

// The time part of a calendar line: the start time, or the grid of a repetition.
QString SystemdTime(const TCalendarSpec &Coarse)
{
  const QTime t = Coarse.Start.time();
  const uint32_t i = Coarse.Interval;
  if (i == 0)
    return QStringLiteral("%1:%2:%3").arg(Two(t.hour()), Two(t.minute()), Two(t.second()));
  if (i % 3600 == 0)
    return QStringLiteral("%1/%2:%3:%4")
        .arg(Two(t.hour()), QString::number(i / 3600), Two(t.minute()), Two(t.second()));
  if (i % 60 == 0)
    return QStringLiteral("*:%1/%2:%3")
        .arg(Two(t.minute()), QString::number(i / 60), Two(t.second()));
  return QStringLiteral("*:*:%1/%2").arg(Two(t.second()), QString::number(i));
}

}  // namespace

QStringList SystemdCalendarLines(const TCalendarSpec &Coarse)
{
  QStringList lines;
  const QString time = SystemdTime(Coarse);
  const QString months = MonthList(Coarse.Months);
  switch (Coarse.Kind) {
    case TCalendarSpec::ckOnce: {
      const QDate d = Coarse.Start.date();
      lines << QStringLiteral("%1-%2-%3 %4")
                   .arg(QString::number(d.year()), Two(d.month()), Two(d.day()), time);
      break;
    }
    case TCalendarSpec::ckDaily:
      lines << QStringLiteral("*-*-* ") + time;
      break;
    case TCalendarSpec::ckWeekly:
      if (Coarse.DaysOfWeek & 0x7F)
        lines << QStringLiteral("%1 *-%2-* %3").arg(DayList(Coarse.DaysOfWeek), months, time);
      break;
    case TCalendarSpec::ckMonthly: {
      if ((Coarse.Months & 0xFFF) == 0)
        break;
      QStringList days;
      for (int d = 0; d < 31; ++d)
        if (Coarse.DaysOfMonth & (1u << d))
          days << Two(d + 1);
      if (!days.isEmpty())
        lines << QStringLiteral("*-%1-%2 %3").arg(months, days.join(u','), time);
      if (Coarse.DaysOfMonth & 0x80000000u)
        lines << QStringLiteral("*-%1~01 %2").arg(months, time);
      break;
    }
    case TCalendarSpec::ckMonthlyDow: {
      if ((Coarse.Months & 0xFFF) == 0 || (Coarse.DaysOfWeek & 0x7F) == 0)
        break;
      const QString days = DayList(Coarse.DaysOfWeek);
      for (int w = 0; w < 4; ++w)
        if (Coarse.Weeks & (1u << w))
          lines << QStringLiteral("%1 *-%2-%3..%4 %5")
                       .arg(days, months, Two(w * 7 + 1), Two(w * 7 + 7), time);
      if (Coarse.Weeks & 0x10u)
        lines << QStringLiteral("%1 *-%2~07/1 %3").arg(days, months, time);
      break;
    }
  }
  if (Coarse.Zone.isValid())
    for (QString &line : lines)
      line += u' ' + QString::fromUtf8(Coarse.Zone.id());
  return lines;
}

QList<TCalendarSpec> SystemdSchedules(const TCalendarSpec &Coarse)
{
  return QList<TCalendarSpec>{Coarse} + SkippedTimes(Coarse).Schedules;
}

TCalendarSpec CronSchedule(const TCalendarSpec &Coarse)
{
  TCalendarSpec cron = Coarse;
  const QTime t = Coarse.Start.time();
  const QDate start = Coarse.Start.date();
  switch (Coarse.Kind) {
    case TCalendarSpec::ckOnce:
      cron.Kind = TCalendarSpec::ckMonthly;
      cron.DaysOfMonth = 1u << (start.day() - 1);
      cron.Months = 1u << (start.month() - 1);
      break;
    case TCalendarSpec::ckMonthly:
      if (cron.DaysOfMonth & 0x80000000u)
        cron.DaysOfMonth = (cron.DaysOfMonth & 0x7FFFFFFFu) | (0xFu << 27);
      break;
    case TCalendarSpec::ckMonthlyDow:
      cron.Kind = TCalendarSpec::ckWeekly;
      cron.Weeks = 0;
      break;
    default:
      break;
  }
  cron.Start = At(Coarse, QDate(1970, 1, 1), QTime(t.hour(), t.minute(), 0));
  cron.End = QDateTime();
  if (cron.Interval != 0 && cron.Interval < 60)
    cron.Interval = 60;
  return cron;
}

QString CronTimeFields(const TCalendarSpec &Cron)
{
  const QTime t = Cron.Start.time();
  QString minute = QString::number(t.minute());
  QString hour = QString::number(t.hour());
  if (Cron.Interval != 0 && Cron.Interval % 3600 == 0)
    hour = QStringLiteral("%1-23/%2").arg(t.hour()).arg(Cron.Interval / 3600);
  else if (Cron.Interval != 0) {
    minute = QStringLiteral("%1-59/%2").arg(t.minute()).arg(Cron.Interval / 60);
    hour = QStringLiteral("*");
  }
  QString dom = QStringLiteral("*"), month = QStringLiteral("*"), dow = QStringLiteral("*");
  QStringList list;
  for (int m = 0; m < 12; ++m)
    if (Cron.Months & (1u << m))
      list << QString::number(m + 1);
  if ((Cron.Months & 0xFFF) != 0xFFF)
    month = list.join(u',');
  if (Cron.Kind == TCalendarSpec::ckWeekly) {
    list.clear();
    for (int d = 0; d < 7; ++d)
      if (Cron.DaysOfWeek & (1u << d))
        list << QString::number(d);
    dow = list.join(u',');
  } else if (Cron.Kind == TCalendarSpec::ckMonthly) {
    list.clear();
    for (int d = 0; d < 31; ++d)
      if (Cron.DaysOfMonth & (1u << d))
        list << QString::number(d + 1);
    dom = list.join(u',');
  }
  // An empty list names no run; cron would refuse the whole table for an empty field.
  if (dom.isEmpty() || month.isEmpty() || dow.isEmpty())
    return QString();
  return QStringList{minute, hour, dom, month, dow}.join(u' ');
}

namespace {

int FloorDiv(int A, int B) { return A / B - (A % B != 0 && (A < 0) != (B < 0)); }
int FloorMod(int A, int B) { return A - FloorDiv(A, B) * B; }

// The differences in minutes between the offsets of the schedule's zone and CronZone at the
// schedule's time of day, from yesterday over the next years (summer and winter time in
// either zone).
QList<int> OffsetDifferences(const TCalendarSpec &Coarse, const QTimeZone &CronZone)
{
  static std::mutex mutex;
  static QHash<QString, QList<int>> known;
  const QDate today = CalendarToday();
  const QString key = QString::fromLatin1(Coarse.Zone.isValid() ? Coarse.Zone.id()
                                                                : "local " + QTimeZone::systemTimeZoneId()) +
                      u' ' + QString::fromLatin1(CronZone.id()) + u' ' +
                      QString::number(Coarse.Start.time().msecsSinceStartOfDay()) + u' ' +
                      QString::number(today.toJulianDay());
  return Remembered(known, mutex, key, [&] {
    QList<int> differences;
    for (int d = -1; d <= 3 * 366; ++d) {
      const QDateTime at = At(Coarse, today.addDays(d), Coarse.Start.time());
      const int difference = (at.offsetFromUtc() - CronZone.offsetFromUtc(at)) / 60;
      if (!differences.contains(difference))
        differences << difference;
    }
    std::sort(differences.begin(), differences.end());
    return differences;
  });
}

// Days of the month (bit n-1 day n, none beyond 31) moved by Shift days: a day that moves into
// the month before or after becomes the days it can be there (the last day of a month is one of
// 28 to 31).
uint32_t ShiftDaysOfMonth(uint32_t Days, int Shift)
{
  uint32_t moved = 0;
  const auto add = [&](int Day) {
    if (Day >= 1 && Day <= 31)
      moved |= 1u << (Day - 1);
  };
  for (int n = 1; n <= 31; ++n) {
    if (!(Days & (1u << (n - 1))))
      continue;
    const int m = n + Shift;
    add(m);
    if (m <= 0)
      for (int day = 28 + m; day <= 31 + m; ++day)
        add(day);
    for (int last = 28; Shift > 0 && last <= 31; ++last)
      if (n <= last && m > last)
        add(m - last);
  }
  return moved;
}

uint32_t RotateWeekDays(uint32_t Days, int Shift)
{
  uint32_t moved = 0;
  for (int d = 0; d < 7; ++d)
    if (Days & (1u << d))
      moved |= 1u << FloorMod(d + Shift, 7);
  return moved;
}

}  // namespace

namespace {

// The schedules of CronSchedules for one coarse schedule, without those of the skipped times.
QList<TCalendarSpec> MovedCronSchedules(const TCalendarSpec &Coarse, const QTimeZone &CronZone)
{
  if (!Coarse.Zone.isValid() || !CronZone.isValid() || Coarse.Zone == CronZone)
    return {CronSchedule(Coarse)};
  if (Coarse.Kind == TCalendarSpec::ckOnce) {
    // One instant: the same instant on cron's clock.
    TCalendarSpec once = Coarse;
    once.Zone = CronZone;
    once.Start = At(Coarse, Coarse.Start.date(), Coarse.Start.time()).toTimeZone(CronZone);
    return {CronSchedule(once)};
  }
  const TCalendarSpec base = CronSchedule(Coarse);
  const QList<int> differences = OffsetDifferences(base, CronZone);
  if (differences == QList<int>{0})
    return {base};
  QList<TCalendarSpec> schedules;
  const QTime time = base.Start.time();
  const int minutes = time.hour() * 60 + time.minute();
  for (int difference : differences) {
    TCalendarSpec cron = base;
    cron.Zone = CronZone;
    const int moved = minutes - difference;
    int shift = 0;
    QTime at;
    if (base.Interval == 0) {
      shift = FloorDiv(moved, 1440);
      at = QTime(FloorMod(moved, 1440) / 60, FloorMod(moved, 60));
    } else if (base.Interval % 3600 == 0) {
      // Every n hours from the start's hour: the same grid, moved.
      const int grid = int(base.Interval / 60);
      at = QTime(FloorMod(moved, grid) / 60, FloorMod(moved, 60));
    } else {
      // Every n minutes in every hour.
      at = QTime(0, FloorMod(moved, int(base.Interval / 60)));
    }
    cron.Start = QDateTime(QDate(1970, 1, 1), at, CronZone);
    if (shift != 0) {
      if (cron.Kind == TCalendarSpec::ckWeekly)
        cron.DaysOfWeek = RotateWeekDays(cron.DaysOfWeek, shift);
      else if (cron.Kind == TCalendarSpec::ckMonthly)
        cron.DaysOfMonth = ShiftDaysOfMonth(cron.DaysOfMonth, shift);
      // A day moved across the start or end of a month may be in the month before or after.
      cron.Months = 0xFFF;
    }
    schedules << cron;
  }
  return schedules;
}

}  // namespace

QList<TCalendarSpec> CronSchedules(const TCalendarSpec &Coarse, const QTimeZone &CronZone)
{
  QList<TCalendarSpec> schedules = MovedCronSchedules(Coarse, CronZone);
  const TSkippedTimes skipped = SkippedTimes(Coarse);
  if (schedules.first().Zone == Coarse.Zone) {
    // The same clock: cron itself runs a time it skipped at once after the stretch, but not
    // that of a line with "*" for the hour (a repetition in every hour).
    const TCalendarSpec &cron = schedules.first();
    if (cron.Interval != 0 && cron.Interval % 3600 != 0)
      for (const TCalendarSpec &s : skipped.Schedules)
        schedules << CronSchedule(s);
    return schedules;
  }
  // Another clock, which may not skip the same stretch: where cron's lines miss the first
  // moment after it, lines for that moment.
  const bool missed =
      std::any_of(skipped.Runs.begin(), skipped.Runs.end(), [&](const QDateTime &R) {
        return std::none_of(schedules.begin(), schedules.end(), [&](const TCalendarSpec &Cron) {
          const QDateTime fired = NextRunAfter(Cron, R.addMSecs(-1));
          return fired.isValid() && fired < R.addSecs(CronSlack + 1);
        });
      });
  if (missed)
    for (const TCalendarSpec &s : skipped.Schedules)
      schedules += MovedCronSchedules(s, CronZone);
  return schedules;
}

QDateTime RepeatedSince(const QTimeZone &Zone, const QDateTime &At)
{
  const QTimeZone zone = Zone.isValid() ? Zone : QTimeZone::systemTimeZone();
  for (const TClockChange &change :
       ClockChanges(zone, At.addSecs(-MaxSkipSeconds), At.addSecs(1))) {
    if (change.After < change.Before && change.AtUtc <= At &&
        At < change.AtUtc.addSecs(change.Before - change.After))
      return change.AtUtc;
  }
  return QDateTime();
}

bool IsDue(const TCalendarSpec &Spec, const TCalendarSpec &Coarse, const QDateTime &Now, int Slack)
{
  return IsDue(Spec, QList<TCalendarSpec>{Coarse}, Now, Slack);
}

bool IsDue(const TCalendarSpec &Spec, const QList<TCalendarSpec> &Coarse, const QDateTime &Now,
           int Slack)
{
  return DueRun(Spec, Coarse, Now, Slack).isValid();
}

QDateTime DueRun(const TCalendarSpec &Spec, const QList<TCalendarSpec> &Coarse,
                 const QDateTime &Now, int Slack)
{
  const QDateTime latest = LastRunAtOrBefore(Coarse, Now);
  if (!latest.isValid())
    return QDateTime();
  const QDateTime before = LastRunAtOrBefore(Coarse, latest.addSecs(-1));
  const QDateTime from =
      before.isValid() ? before.addSecs(Slack + 1) : QDateTime(QDate(1970, 1, 1), QTime(0, 0));
  const QList<QDateTime> runs = CollectRuns(Spec, from, latest.addSecs(Slack + 1), TPick::Last);
  return runs.isEmpty() ? QDateTime() : runs.last();
}
