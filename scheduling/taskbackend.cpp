#include "scheduling/taskbackend.h"

#include "core/format.h"
#include "core/translation.h"
#include "platform/desktopentry.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "platform/machinestate.h"
#include "platform/savefile.h"
#include "scheduling/taskerror.h"
#include "scheduling/taskstore.h"
#include "scheduling/wintask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

const char CronBegin[] = "# BEGIN QuilloryCompanions tasks";
const char CronEnd[] = "# END QuilloryCompanions tasks";

bool HasControlChars(const QString &S)
{
  return std::any_of(S.begin(), S.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F ||
           (c.unicode() >= 0x80 && c.unicode() <= 0x9F);
  });
}

// A text shown in a unit's Description=: no control characters, no specifiers, no line
// continuation.
QString UnitText(const QString &S)
{
  QString out;
  for (QChar c : S) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() <= 0x9F))
      out += u'?';
    else if (c == u'\\')
      out += u'/';
    else if (c == u'%')
      out += QStringLiteral("%%");
    else
      out += c;
  }
  return out;
}

struct TCalendarTrigger {
  int Index;
  TCalendarSpec Spec;
  TCoarseSchedule Coarse;
  uint32_t RandomDelay;
};

QList<TCalendarTrigger> CalendarTriggers(const TWinTask &Definition)
{
  QList<TCalendarTrigger> list;
  const QTimeZone zone = CalendarZone(Definition.TimeZoneId());
  for (int i = 0; i < Definition.TriggerCount(); ++i) {
    const TWinTaskTrigger *t = Definition.Triggers(i);
    TCalendarSpec spec;
    if (!t->Enabled() || !t->CalendarSpec(spec, zone))
      continue;
    list.append({i, spec, CoarseSchedule(spec), t->RandomDelay()});
  }
  return list;
}

// The runner's argument vector for a task: the task's file in the store, never its name, so
// nothing of a name reaches a unit file or a crontab line unescaped.
QStringList RunnerArgv(const TBackendSetup &Setup, const QString &TaskPath,
                       const QStringList &Options)
{
  TTaskStore store(Setup.StoreRoot);
  return QStringList{Setup.Runner, QStringLiteral("--store"), Setup.StoreRoot} + Options +
         QStringList{store.TaskFile(TaskPath)};
}

// The options that tell the runner of a timer line the task's zone, whose clock the lines were
// worked out on: the lines keep it where the run state may lose it.
QStringList ZoneOptions(const TWinTask &Definition)
{
  if (!CalendarZone(Definition.TimeZoneId()).isValid())
    return {};
  return {QStringLiteral("--zone"), Definition.TimeZoneId()};
}

// The zone of systemd lines on the UTC clock.
const char SystemdUtcZone[] = "UTC";

// A calendar line of a timer with the schedule it names.
struct TTimerLine {
  TCalendarSpec Schedule;
  QString Line;
};

QList<TTimerLine> TimerLines(const QList<TCalendarTrigger> &Triggers, bool Utc)
{
  QList<TTimerLine> lines;
  QStringList seen;
  for (const TCalendarTrigger &t : Triggers) {
    const QList<TCalendarSpec> schedules =
        Utc ? CronSchedules(t.Coarse.Spec, QTimeZone(SystemdUtcZone))
            : SystemdSchedules(t.Coarse.Spec);
    for (const TCalendarSpec &schedule : schedules)
      for (const QString &line : SystemdCalendarLines(schedule))
        if (!seen.contains(line)) {
          seen << line;
          lines.append({schedule, line});
        }
  }
  return lines;
}

// A stretch of time in which systemd's calendar is asked for the runs of a task's lines.
struct TCheckWindow {
  QDateTime From, To;
};

// How many runs of one schedule a window asks systemd's calendar for at most: a fine repetition
// is looked at over a shorter stretch around each change of the clock.
constexpr int kMaxCheckedRuns = 24;

// Half the length of the windows for Schedules: a day, or less for a fine repetition.
qint64 CheckHalfWindow(const QList<TCalendarSpec> &Schedules)
{
  qint64 half = 86400;
  for (const TCalendarSpec &s : Schedules)
    if (s.Interval != 0)
      half = std::min<qint64>(half, qint64(s.Interval) * (kMaxCheckedRuns / 2 - 2));
  return half;
}

// The windows systemd's calendar is asked about for lines on Zone's clock: the next days from
// the calendar's today, and the days around every change of the zone's clock in the years the
// lines serve (systemd has failed to work out some of them). Changes on days a calendar cannot
// tell apart (the same month, day of the month, weekday and length of the month, at the same
// time and offsets) are asked about once: 28 years hold every such day a rule can give.
QList<TCheckWindow> CalendarCheckWindows(const QTimeZone &Zone, qint64 Half)
{
  const QDateTime clock = QDateTime::currentDateTimeUtc();
  const QDateTime now = clock.addDays(clock.date().daysTo(CalendarToday()));
  QList<TCheckWindow> windows{{now, now.addSecs(2 * Half)}};
  QStringList seen;
  for (const TClockMove &move : ClockMoves(Zone, now, now.addDays(LineDays))) {
    const QDateTime local = move.AtUtc.toTimeZone(Zone);
    const QDate d = local.date();
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                            .arg(d.month())
                            .arg(d.day())
                            .arg(d.dayOfWeek())
                            .arg(d.daysInMonth())
                            .arg(local.time().msecsSinceStartOfDay())
                            .arg(move.Before)
                            .arg(move.After);
    if (seen.contains(key))
      continue;
    seen << key;
    windows << TCheckWindow{move.AtUtc.addSecs(-Half), move.AtUtc.addSecs(Half)};
  }
  return windows;
}

// True when Run is at the time of day Schedule names (a time of its grid for a repetition), not
// moved to the end of a stretch the clock skipped.
bool AtScheduledTime(const TCalendarSpec &Schedule, const QDateTime &Run)
{
  const int wall = InCalendarZone(Schedule, Run).time().msecsSinceStartOfDay() / 1000;
  const int start = Schedule.Start.time().msecsSinceStartOfDay() / 1000;
  if (Schedule.Interval == 0)
    return wall == start;
  return ((wall - start) % int(Schedule.Interval) + int(Schedule.Interval)) %
             int(Schedule.Interval) ==
         0;
}

// The zone a runner's command line names (--zone), quoted by Quote; empty when it names none.
QString ZoneOption(const QString &Text, QChar Quote)
{
  const QString q = QRegularExpression::escape(Quote);
  const QRegularExpression option(q + QStringLiteral("--zone") + q + QStringLiteral(" ") + q +
                                  QStringLiteral("([A-Za-z0-9_+/-]+)") + q);
  return option.match(Text).captured(1);
}

// The lines of a task in our crontab block (without their marker).
QStringList CronBlockLines(const QByteArray &Table, const QString &TaskId)
{
  QStringList lines;
  bool inBlock = false;
  const QByteArray marker = " # " + TaskId.toUtf8();
  for (QByteArray line : Table.split('\n')) {
    if (line == CronBegin)
      inBlock = true;
    else if (line == CronEnd)
      inBlock = false;
    else if (inBlock && line.endsWith(marker))
      lines << QString::fromUtf8(line.chopped(marker.size()));
  }
  return lines;
}

bool ExecLine(const QStringList &Argv, QString &Line, QString &Error)
{
  QStringList quoted;
  for (const QString &a : Argv) {
    QString q;
    if (!QuoteUnitArgument(a, q)) {
      Error = _("A path of the task holds control characters.");
      return false;
    }
    quoted << q;
  }
  Line = QStringLiteral("ExecStart=") + quoted.join(u' ');
  return true;
}

bool WriteTextFile(const QString &File, const QString &Text)
{
  return platform::SaveFileAtomically(File, Text.toUtf8()) == 0;
}

// What a failed command said: its exit code and the first line of its standard error.
QString CommandFailure(const QString &Program, const QStringList &Args, int Code,
                       const QByteArray &Errors = QByteArray())
{
  const QString command = Program + u' ' + Args.join(u' ');
  QString said = QString::fromLocal8Bit(Errors.trimmed().split('\n').value(0));
  std::replace_if(
      said.begin(), said.end(), [](QChar c) { return c.category() == QChar::Other_Control; }, u'?');
  if (Code < 0)
    return TryFormat(_("%s could not be run."), {command});
  if (said.isEmpty())
    return TryFormat(_("%s failed (exit code %d)."), {command, Code});
  return TryFormat(_("%s failed (exit code %d): %s"), {command, Code, said});
}

// A crontab's lines, each with its line end (the last one may have none).
QList<QByteArray> CronTableLines(const QByteArray &Table)
{
  QList<QByteArray> lines;
  for (qsizetype from = 0; from < Table.size();) {
    qsizetype end = Table.indexOf('\n', from);
    end = end < 0 ? Table.size() : end + 1;
    lines << Table.mid(from, end - from);
    from = end;
  }
  return lines;
}

// Our block among a crontab's lines: the indexes of its "# BEGIN" and "# END" lines (End -1
// when there is none).
void FindCronBlock(const QList<QByteArray> &Lines, qsizetype &Begin, qsizetype &End)
{
  const auto is = [](const QByteArray &Line, const char *Text) {
    return (Line.endsWith('\n') ? Line.chopped(1) : Line) == Text;
  };
  Begin = End = -1;
  for (qsizetype i = 0; i < Lines.size() && End < 0; ++i) {
    if (is(Lines[i], CronBegin))
      Begin = i;
    else if (Begin >= 0 && is(Lines[i], CronEnd))
      End = i;
  }
}


class TNoBackend : public TTaskBackend {
 public:
  TBackendKind Kind() const override { return bkNone; }
  QString StatusLine() const override
  {
    return _(
        "Scheduled tasks are not available: neither a systemd user manager nor cron is running.");
  }
  uint32_t Install(const QString &, const TWinTask &, QString &Error) override
  {
    Error = StatusLine();
    return SCHED_E_SERVICE_NOT_RUNNING;
  }
  uint32_t Remove(const QString &, QString &) override { return 0; }
  uint32_t Refresh(const QString &, const TWinTask &, bool, bool &Changed, QString &) override
  {
    Changed = false;
    return 0;
  }
  QString ZoneOfLines(const QString &) override { return QString(); }
  bool Holds(const QString &, const TWinTask &) override { return true; }
};

// The form a registered service's timer lines were written in: on UTC where it tells the
// runner so, else on the task's own clock.
TSystemdLines HeldLinesForm(const QByteArray &Service)
{
  return Service.contains("\"--timer-zone\"") ? TSystemdLines::Utc : TSystemdLines::TaskZone;
}

class TSystemdBackend : public TTaskBackend {
 public:
  explicit TSystemdBackend(const TBackendSetup &Setup) : FSetup(Setup) {}
  TBackendKind Kind() const override { return bkSystemd; }
  QString StatusLine() const override { return _("Scheduled tasks run as systemd user timers."); }

  uint32_t Install(const QString &TaskPath, const TWinTask &Definition, QString &Error) override
  {
    const QList<TUnitFile> units = SystemdUnits(FSetup, TaskPath, Definition, Error);
    if (units.isEmpty())
      return HRESULT_INVALID_NAME;
    if (uint32_t r = Disable(TaskPath, Error))
      return r;
    if (!platform::MakeFolders(FSetup.UnitDir)) {
      Error = _("The folder of the user's units cannot be made.");
      return HRESULT_ACCESS_DENIED;
    }
    QStringList written;
    uint32_t r = 0;
    for (const TUnitFile &u : units) {
      if (!WriteTextFile(FSetup.UnitDir + u'/' + u.Name, u.Text)) {
        Error = _("A unit file cannot be written.");
        r = HRESULT_ACCESS_DENIED;
        break;
      }
      written << u.Name;
    }
    const bool reload = r == 0;
    if (reload)
      r = Systemctl({QStringLiteral("daemon-reload")}, Error);
    const bool reloaded = reload && r == 0;
    for (const TUnitFile &u : units) {
      if (r != 0 || !Definition.Settings()->Enabled())
        break;
      if (u.Name.endsWith(QLatin1String("-logon.service")))
        r = Systemctl({QStringLiteral("enable"), u.Name}, Error);
      else if (EnabledWithTheTask(u.Name))
        r = Systemctl({QStringLiteral("enable"), QStringLiteral("--now"), u.Name}, Error);
    }
    if (r != 0) {
      // A failed registration takes back what it did.
      QString ignored;
      if (reloaded)
        Systemctl(QStringList{QStringLiteral("disable"), QStringLiteral("--now")} + written,
                  ignored);
      for (const QString &name : written)
        platform::RemoveFile(FSetup.UnitDir + u'/' + name);
      if (reloaded)
        Systemctl({QStringLiteral("daemon-reload")}, ignored);
    }
    return r;
  }

  uint32_t Remove(const QString &TaskPath, QString &Error) override
  {
    if (uint32_t r = Disable(TaskPath, Error))
      return r;
    return Systemctl({QStringLiteral("daemon-reload")}, Error);
  }

  uint32_t Refresh(const QString &TaskPath, const TWinTask &Definition, bool Recheck, bool &Changed,
                   QString &Error) override
  {
    Changed = false;
    const QString id = TaskUnitId(TaskPath);
    const QString serviceFile = FSetup.UnitDir + u'/' + id + QStringLiteral(".service");
    const QString timerFile = FSetup.UnitDir + u'/' + id + QStringLiteral(".timer");
    QByteArray service, timer;
    if (platform::ReadRegularFile(serviceFile, TTaskStore::MaxTaskFileSize, service) != 0 ||
        platform::ReadRegularFile(timerFile, TTaskStore::MaxTaskFileSize, timer) != 0)
      return 0;
    const TSystemdLines form = Recheck ? TSystemdLines::Check : HeldLinesForm(service);
    const QList<TUnitFile> units = SystemdUnits(FSetup, TaskPath, Definition, Error, form);
    if (units.isEmpty())
      return HRESULT_INVALID_NAME;
    for (const TUnitFile &u : units) {
      const bool isService = u.Name == id + QStringLiteral(".service");
      if (!isService && u.Name != id + QStringLiteral(".timer"))
        continue;
      if ((isService ? service : timer) == u.Text.toUtf8())
        continue;
      // Written in place: the task's service may be the one running this.
      if (!WriteTextFile(FSetup.UnitDir + u'/' + u.Name, u.Text)) {
        Error = _("A unit file cannot be written.");
        return HRESULT_ACCESS_DENIED;
      }
      Changed = true;
    }
    if (!Changed)
      return 0;
    if (uint32_t r = Systemctl({QStringLiteral("daemon-reload")}, Error))
      return r;
    // The timer works out its next elapse from the new lines.
    return Systemctl({QStringLiteral("try-restart"), id + QStringLiteral(".timer")}, Error);
  }

  QString ZoneOfLines(const QString &TaskPath) override
  {
    QByteArray service;
    if (platform::ReadRegularFile(
            FSetup.UnitDir + u'/' + TaskUnitId(TaskPath) + QStringLiteral(".service"),
            TTaskStore::MaxTaskFileSize, service) != 0)
      return QString();
    return ZoneOption(QString::fromUtf8(service), u'"');
  }

  bool Holds(const QString &TaskPath, const TWinTask &Definition) override
  {
    QString error;
    // The lines are compared in the form the registration chose for them (on the task's clock,
    // or on UTC where systemd cannot work the task's clock out).
    QByteArray service;
    platform::ReadRegularFile(
        FSetup.UnitDir + u'/' + TaskUnitId(TaskPath) + QStringLiteral(".service"),
        TTaskStore::MaxTaskFileSize, service);
    const QList<TUnitFile> units =
        SystemdUnits(FSetup, TaskPath, Definition, error, HeldLinesForm(service));
    QStringList enabled;
    for (const TUnitFile &u : units)
      if (EnabledWithTheTask(u.Name))
        enabled << u.Name;
    // A task without a trigger that starts it needs no units: it runs when started by hand.
    if (!Definition.Settings()->Enabled() || enabled.isEmpty())
      return true;
    for (const TUnitFile &u : units) {
      QByteArray text;
      if (platform::ReadRegularFile(FSetup.UnitDir + u'/' + u.Name, 1024 * 1024, text) != 0 ||
          text != u.Text.toUtf8())
        return false;
    }
    // Each unit the registration enables has to be enabled still; the manager says so one
    // line per unit.
    QByteArray output;
    const int code =
        FSetup.Run(FSetup.Systemctl, QStringList{QStringLiteral("--user"), QStringLiteral("is-enabled")} + enabled,
                   QByteArray(), &output, nullptr);
    if (code != 0)
      return false;
    for (const QByteArray &line : output.split('\n'))
      if (!line.trimmed().isEmpty() && !line.trimmed().startsWith("enabled"))
        return false;
    return true;
  }

 private:
  TBackendSetup FSetup;

  // The units an enabled task has enabled: its timer, its run at logon and its wake-up watch.
  static bool EnabledWithTheTask(const QString &Unit)
  {
    return Unit.endsWith(QLatin1String(".timer")) || Unit.endsWith(QLatin1String("-logon.service")) ||
           Unit.endsWith(QLatin1String("-wake.service"));
  }

  uint32_t Systemctl(const QStringList &Args, QString &Error)
  {
    const QStringList args = QStringList{QStringLiteral("--user")} + Args;
    QByteArray errors;
    const int code = FSetup.Run(FSetup.Systemctl, args, QByteArray(), nullptr, &errors);
    if (code == 0)
      return 0;
    Error = CommandFailure(FSetup.Systemctl, args, code, errors);
    if (!UserManagerAnswers())
      Error = TryFormat(_("No systemd user manager is running, so systemd timers cannot run "
                          "the task: %s"),
                        {Error});
    return HRESULT_FAIL;
  }

  // Stops and disables the task's units that exist and removes their files.
  uint32_t Disable(const QString &TaskPath, QString &Error)
  {
    const QString id = TaskUnitId(TaskPath);
    QStringList existing;
    for (const QString &name :
         {id + QStringLiteral(".timer"), id + QStringLiteral("-logon.service"),
          id + QStringLiteral("-wake.service"), id + QStringLiteral(".service")})
      if (platform::Exists(FSetup.UnitDir + u'/' + name))
        existing << name;
    if (existing.isEmpty())
      return 0;
    if (uint32_t r = Systemctl(
            QStringList{QStringLiteral("disable"), QStringLiteral("--now")} + existing, Error))
      return r;
    for (const QString &name : existing)
      platform::RemoveFile(FSetup.UnitDir + u'/' + name);
    return 0;
  }
};

class TCronBackend : public TTaskBackend {
 public:
  explicit TCronBackend(const TBackendSetup &Setup) : FSetup(Setup) {}
  TBackendKind Kind() const override { return bkCron; }
  QString StatusLine() const override
  {
    return _("Scheduled tasks run from the user's crontab (no systemd user manager is running).");
  }

  uint32_t Install(const QString &TaskPath, const TWinTask &Definition, QString &Error) override
  {
    QStringList lines;
    if (Definition.Settings()->Enabled()) {
      lines = CronLines(FSetup, TaskPath, Definition, Error);
      if (!Error.isEmpty())
        return HRESULT_INVALID_NAME;
    }
    if (uint32_t r = Replace(TaskPath, lines, Error))
      return r;
    return WriteAutostart(TaskPath, Definition, Error);
  }

  uint32_t Remove(const QString &TaskPath, QString &Error) override
  {
    platform::RemoveFile(AutostartFile(TaskPath));
    platform::RemoveFile(AutostartFile(TaskPath, QStringLiteral("-wake")));
    return Replace(TaskPath, {}, Error);
  }

  uint32_t Refresh(const QString &TaskPath, const TWinTask &Definition, bool, bool &Changed,
                   QString &Error) override
  {
    Changed = false;
    QByteArray table;
    if (FSetup.Run(FSetup.Crontab, {QStringLiteral("-l")}, QByteArray(), &table, nullptr) != 0)
      return 0;
    const QStringList held = CronBlockLines(table, TaskUnitId(TaskPath));
    if (held.isEmpty())
      return 0;
    QStringList lines;
    if (Definition.Settings()->Enabled()) {
      lines = CronLines(FSetup, TaskPath, Definition, Error);
      if (!Error.isEmpty())
        return HRESULT_INVALID_NAME;
    }
    if (lines == held)
      return 0;
    Changed = true;
    return Replace(TaskPath, lines, Error);
  }

  QString ZoneOfLines(const QString &TaskPath) override
  {
    QByteArray table;
    if (FSetup.Run(FSetup.Crontab, {QStringLiteral("-l")}, QByteArray(), &table, nullptr) != 0)
      return QString();
    return ZoneOption(CronBlockLines(table, TaskUnitId(TaskPath)).join(u'\n'), u'\'');
  }

  bool Holds(const QString &TaskPath, const TWinTask &Definition) override
  {
    QString error;
    QStringList wanted;
    if (Definition.Settings()->Enabled())
      wanted = CronLines(FSetup, TaskPath, Definition, error);
    QByteArray table;
    if (ReadTable(table, error) != 0)
      return true;  // unknown: no alarm on a guess
    if (CronBlockLines(table, TaskUnitId(TaskPath)) != wanted)
      return false;
    for (const TAutostart &e : AutostartEntries(TaskPath, Definition)) {
      QByteArray text;
      if (e.Wanted && (platform::ReadRegularFile(e.File, 1024 * 1024, text) != 0 ||
                       text != platform::FormatDesktopEntry(e.Entry)))
        return false;
    }
    return true;
  }

 private:
  TBackendSetup FSetup;

  // The autostart entries of a task: the run at logon, and the runner's watch that starts the
  // task after each wake-up; Wanted when the definition has them.
  struct TAutostart {
    QString File;
    bool Wanted;
    platform::DesktopEntry Entry;
  };
  QList<TAutostart> AutostartEntries(const QString &TaskPath, const TWinTask &Definition) const
  {
    const bool enabled = Definition.Settings()->Enabled();
    const struct {
      QString Suffix, Comment, Option;
      bool Wanted;
    } entries[] = {
        {QString(), _("Scheduled task at logon"), QStringLiteral("--logon"),
         enabled && HasStartupTrigger(Definition)},
        {QStringLiteral("-wake"), _("Scheduled task after a wake-up"),
         QStringLiteral("--wake-watch"), enabled && HasWakeUpTrigger(Definition)},
    };
    QList<TAutostart> list;
    for (const auto &e : entries) {
      TAutostart a{AutostartFile(TaskPath, e.Suffix), e.Wanted, {}};
      a.Entry.Name = TaskUnitId(TaskPath) + e.Suffix;
      a.Entry.Comment = e.Comment;
      a.Entry.Exec = RunnerArgv(FSetup, TaskPath, {e.Option});
      a.Entry.Extra.append({QStringLiteral("NoDisplay"), QStringLiteral("true")});
      list << a;
    }
    return list;
  }

  // The user's crontab as "crontab -l" gives it (empty when the user has none yet); else an
  // HRESULT, with Error, when it cannot be read.
  uint32_t ReadTable(QByteArray &Table, QString &Error)
  {
    QByteArray errors;
    const QStringList list{QStringLiteral("-l")};
    const int listed = FSetup.Run(FSetup.Crontab, list, QByteArray(), &Table, &errors);
    if (listed != 0) {
      // crontab -l fails when the user has no crontab yet; it then lists nothing. Any other
      // failure leaves the table unknown, and writing would lose the user's own lines.
      if (listed < 0 || !errors.contains("no crontab for")) {
        Error = TryFormat(_("The user's crontab cannot be read, so it is left unchanged: %s"),
                          {CommandFailure(FSetup.Crontab, list, listed, errors)});
        return HRESULT_FAIL;
      }
      Table.clear();
    }
    return 0;
  }

  QString AutostartFile(const QString &TaskPath, const QString &Suffix = QString()) const
  {
    return FSetup.AutostartDir + u'/' + TaskUnitId(TaskPath) + Suffix +
           QStringLiteral(".desktop");
  }

  // The autostart entries of the session: the run at logon, and the runner's watch that starts
  // the task after each wake-up.
  uint32_t WriteAutostart(const QString &TaskPath, const TWinTask &Definition, QString &Error)
  {
    for (const TAutostart &e : AutostartEntries(TaskPath, Definition)) {
      if (!e.Wanted) {
        platform::RemoveFile(e.File);
        continue;
      }
      platform::MakeFolders(FSetup.AutostartDir);
      if (platform::WriteDesktopEntry(e.File, e.Entry) != 0) {
        Error = _("The autostart entry of the task cannot be written.");
        return HRESULT_ACCESS_DENIED;
      }
    }
    return 0;
  }

  // Puts Lines in place of the task's lines in our block; nothing outside the block changes.
  // A table that cannot be read is never replaced.
  uint32_t Replace(const QString &TaskPath, const QStringList &Lines, QString &Error)
  {
    QByteArray current, errors;
    if (uint32_t r = ReadTable(current, Error))
      return r;
    const QByteArray text = MergeCronBlock(current, TaskUnitId(TaskPath), Lines);
    const QStringList install{QStringLiteral("-")};
    const int code = FSetup.Run(FSetup.Crontab, install, text, nullptr, &errors);
    if (code != 0) {
      Error = CommandFailure(FSetup.Crontab, install, code, errors);
      return HRESULT_FAIL;
    }
    return 0;
  }
};

}  // namespace

int RunCommand(const QString &Program, const QStringList &Args, const QByteArray &Input,
               QByteArray *Output, QByteArray *Errors)
{
  QProcess process;
  process.setProgram(Program);
  process.setArguments(Args);
  if (!Errors)
    process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted())
    return -1;
  if (!Input.isEmpty())
    process.write(Input);
  process.closeWriteChannel();
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
    return -1;
  if (Output)
    *Output = process.readAllStandardOutput();
  if (Errors)
    *Errors = process.readAllStandardError();
  return process.exitCode();
}

TBackendSetup DefaultBackendSetup(const QString &StoreRoot)
{
  TBackendSetup s;
  s.StoreRoot = StoreRoot;
  s.Runner = qEnvironmentVariable("QY_TASKRUN");
  if (s.Runner.isEmpty())
    s.Runner = QFileInfo(platform::ExecutablePath()).path() + QStringLiteral("/qy-taskrun");
  s.Systemctl = qEnvironmentVariable("QY_SYSTEMCTL", QStringLiteral("systemctl"));
  s.Crontab = qEnvironmentVariable("QY_CRONTAB", QStringLiteral("crontab"));
  s.UnitDir = platform::AppDataFolder() + QStringLiteral("/systemd/user");
  s.AutostartDir = platform::AutostartFolder();
  s.CronZone = platform::SystemTimeZoneId();
  s.SystemdAnalyze = QStringLiteral("systemd-analyze");
  s.Run = RunCommand;
  return s;
}

bool UserManagerAnswers() { return platform::UserManagerRuns(); }

bool HasStartupTrigger(const TWinTask &Definition)
{
  for (int i = 0; i < Definition.TriggerCount(); ++i) {
    const TWinTaskTrigger *t = Definition.Triggers(i);
    if (t->Enabled() && (t->TriggerType() == ttLogon || t->TriggerType() == ttBoot))
      return true;
  }
  return false;
}

QString DefaultWakeUpQuery()
{
  return QStringLiteral(
      "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider["
      "@Name='Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]</Select>"
      "</Query></QueryList>");
}

bool HasWakeUpTrigger(const TWinTask &Definition)
{
  for (int i = 0; i < Definition.TriggerCount(); ++i) {
    const TWinTaskTrigger *t = Definition.Triggers(i);
    if (t->Enabled() && t->TriggerType() == ttEvent && t->Subscription() == DefaultWakeUpQuery())
      return true;
  }
  return false;
}

TBackendKind ChooseBackend()
{
  const QString forced = qEnvironmentVariable("QY_TASK_BACKEND").toLower();
  if (forced == QLatin1String("systemd"))
    return bkSystemd;
  if (forced == QLatin1String("cron"))
    return bkCron;
  if (forced == QLatin1String("none"))
    return bkNone;
  if (UserManagerAnswers())
    return bkSystemd;
  if (!QStandardPaths::findExecutable(qEnvironmentVariable("QY_CRONTAB", QStringLiteral("crontab")))
           .isEmpty())
    return bkCron;
  return bkNone;
}

std::unique_ptr<TTaskBackend> MakeBackend(TBackendKind Kind, const TBackendSetup &Setup)
{
  switch (Kind) {
    case bkSystemd:
      return std::make_unique<TSystemdBackend>(Setup);
    case bkCron:
      return std::make_unique<TCronBackend>(Setup);
    case bkNone:
      break;
  }
  return std::make_unique<TNoBackend>();
}

QString BackendStatusLine() { return MakeBackend(ChooseBackend(), TBackendSetup())->StatusLine(); }

QString TaskUnitId(const QString &TaskPath)
{
  const QByteArray hash =
      QCryptographicHash::hash(TaskPath.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("qytask-") + QString::fromLatin1(hash.left(16));
}

bool QuoteUnitArgument(const QString &Value, QString &Quoted)
{
  if (HasControlChars(Value))
    return false;
  Quoted = QStringLiteral("\"");
  for (QChar c : Value) {
    if (c == u'\\' || c == u'"')
      Quoted += u'\\';
    if (c == u'%')
      Quoted += u'%';
    if (c == u'$')
      Quoted += u'$';
    Quoted += c;
  }
  Quoted += u'"';
  return true;
}

bool QuoteCronArgument(const QString &Value, QString &Quoted)
{
  if (HasControlChars(Value))
    return false;
  Quoted = QStringLiteral("'");
  for (QChar c : Value) {
    if (c == u'\'') {
      Quoted += QStringLiteral("'\\''");
    } else if (c == u'%') {
      // Cron would take a "\" just before the "\%" as escaping that backslash, and the "%"
      // would end the command: an empty quoted part ('') keeps them apart.
      if (Quoted.endsWith(u'\\'))
        Quoted += QStringLiteral("''");
      Quoted += QStringLiteral("\\%");
    } else {
      Quoted += c;
    }
  }
  Quoted += u'\'';
  return true;
}

QByteArray MergeCronBlock(const QByteArray &Table, const QString &TaskId, const QStringList &Lines)
{
  const QList<QByteArray> lines = CronTableLines(Table);
  qsizetype begin, end;
  FindCronBlock(lines, begin, end);
  const QByteArray marker = " # " + TaskId.toUtf8();
  QList<QByteArray> block;
  if (end >= 0)
    for (qsizetype i = begin + 1; i < end; ++i) {
      const QByteArray line = lines[i].endsWith('\n') ? lines[i].chopped(1) : lines[i];
      if (!line.isEmpty() && !line.endsWith(marker))
        block << line;
    }
  for (const QString &l : Lines)
    block << l.toUtf8() + marker;
  QByteArray ours;
  if (!block.isEmpty()) {
    ours = QByteArray(CronBegin) + '\n';
    for (const QByteArray &line : block)
      ours += line + '\n';
    ours += QByteArray(CronEnd) + '\n';
  }
  QByteArray result;
  if (end < 0) {
    result = Table;
    if (!ours.isEmpty() && !result.isEmpty() && !result.endsWith('\n'))
      result += '\n';
    return result + ours;
  }
  for (qsizetype i = 0; i < begin; ++i)
    result += lines[i];
  result += ours;
  for (qsizetype i = end + 1; i < lines.size(); ++i)
    result += lines[i];
  return result;
}

namespace {

// The runs of Schedule in (From, To) that systemd's calendar finds in its lines: those at the
// time of day it names, in UTC (a run moved to the end of a stretch the clock skipped is held by
// a line of its own).
QList<QDateTime> CalendarRuns(const TCalendarSpec &Schedule, const QDateTime &From,
                              const QDateTime &To)
{
  QList<QDateTime> runs;
  for (const QDateTime &run : RunsBetween(Schedule, From.addSecs(1), To))
    if (AtScheduledTime(Schedule, run))
      runs << run.toUTC();
  return runs;
}

// The fingerprint of a check: the lines on the zone's clock, and the zone's changes of the clock
// in the years from Day that the lines serve.
QString CheckFingerprint(const QStringList &Lines, const QTimeZone &Zone, const QDate &Day)
{
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(Zone.id() + '\n' + Lines.join(u'\n').toUtf8() + '\n');
  const QDateTime from(Day.addDays(-3), QTime(0, 0), Qt::UTC);
  for (const TClockMove &move : ClockMoves(Zone, from, from.addDays(LineDays + 3)))
    hash.addData(QByteArray::number(move.AtUtc.toSecsSinceEpoch()) + ' ' +
                 QByteArray::number(move.Before) + ' ' + QByteArray::number(move.After) + '\n');
  return QString::fromLatin1(hash.result().toHex().left(32));
}

// A check as the run state keeps it: "DATE zone|utc FINGERPRINT".
struct TLinesCheck {
  QDate Day;
  bool Utc = false;
  QString Fingerprint;
};

std::optional<TLinesCheck> ReadLinesCheck(const QString &Text)
{
  const QStringList parts = Text.split(u' ');
  if (parts.size() != 3 || (parts[1] != QLatin1String("zone") && parts[1] != QLatin1String("utc")))
    return std::nullopt;
  const QDate day = QDate::fromString(parts[0], Qt::ISODate);
  if (!day.isValid())
    return std::nullopt;
  return TLinesCheck{day, parts[1] == QLatin1String("utc"), parts[2]};
}

}  // namespace

TCalendarAnswer SystemdEvaluates(const TBackendSetup &Setup,
                                 const QList<QPair<TCalendarSpec, QStringList>> &Schedules,
                                 const QTimeZone &Zone)
{
  if (Setup.SystemdAnalyze.isEmpty() || Schedules.isEmpty())
    return TCalendarAnswer::NotAsked;
  QList<TCalendarSpec> specs;
  QStringList lines;
  for (const auto &[schedule, scheduleLines] : Schedules) {
    specs << schedule;
    lines += scheduleLines;
  }
  // Each elapse in UTC: systemd shows it so on a UTC clock, else on a line of its own.
  static const QRegularExpression inUtc(
      QStringLiteral("\\(in UTC\\): \\w+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC")),
      elapse(QStringLiteral("(?:Next elapse|Iter\\. #\\d+): \\w+ "
                            "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC"));
  static const QString blockStart = QStringLiteral("Normalized form:");
  for (const TCheckWindow &window : CalendarCheckWindows(Zone, CheckHalfWindow(specs))) {
    QList<QList<QDateTime>> ours;
    qsizetype most = 0;
    for (const TCalendarSpec &spec : specs) {
      ours << CalendarRuns(spec, window.From, window.To);
      most = std::max(most, ours.last().size());
    }
    // A window where no schedule runs asks nothing: a firing systemd makes there too is one the
    // runner lets pass.
    if (most == 0)
      continue;
    // All lines in one question: each gets a block of its own, in their order.
    QByteArray out;
    const int code = Setup.Run(
        Setup.SystemdAnalyze,
        QStringList{QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(most + 1),
                    QStringLiteral("--base-time=@%1").arg(window.From.toSecsSinceEpoch())} +
            lines,
        QByteArray(), &out, nullptr);
    if (code < 0)
      return TCalendarAnswer::NotAsked;  // no calendar to ask
    if (code != 0)
      return TCalendarAnswer::Differs;
    QStringList blocks = QString::fromUtf8(out).split(blockStart);
    blocks.removeFirst();
    if (blocks.size() != lines.size())
      return TCalendarAnswer::Differs;
    qsizetype line = 0;
    for (qsizetype i = 0; i < Schedules.size(); ++i) {
      QList<QDateTime> theirs;
      for (qsizetype n = 0; n < Schedules[i].second.size(); ++n, ++line) {
        const QString &text = blocks[line];
        auto it = (inUtc.match(text).hasMatch() ? inUtc : elapse).globalMatch(text);
        while (it.hasNext()) {
          const QDateTime t =
              QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
          const QDateTime utc(t.date(), t.time(), Qt::UTC);
          if (utc < window.To)
            theirs << utc;
        }
      }
      std::sort(theirs.begin(), theirs.end());
      theirs.erase(std::unique(theirs.begin(), theirs.end()), theirs.end());
      if (theirs != ours[i])
        return TCalendarAnswer::Differs;
    }
  }
  return TCalendarAnswer::Agrees;
}

QList<TUnitFile> SystemdUnits(const TBackendSetup &Setup, const QString &TaskPath,
                              const TWinTask &Definition, QString &Error, TSystemdLines Lines)
{
  QList<TUnitFile> units;
  const QString id = TaskUnitId(TaskPath);
  const QString description =
      QStringLiteral("Description=Quillory companions task ") + UnitText(TaskPath);
  const QList<TCalendarTrigger> triggers = CalendarTriggers(Definition);
  const QTimeZone zone = CalendarZone(Definition.TimeZoneId());
  QList<TTimerLine> lines = TimerLines(triggers, Lines == TSystemdLines::Utc && zone.isValid());
  if (Lines == TSystemdLines::Check && zone.isValid() && !Setup.SystemdAnalyze.isEmpty() &&
      !lines.isEmpty()) {
    // The lines on the task's clock are checked again only where they or the zone's changes of
    // the clock differ from those of the last check.
    TTaskStore store(Setup.StoreRoot);
    QStringList zoneLines;
    for (const TTimerLine &l : lines)
      zoneLines << l.Line;
    const std::optional<TLinesCheck> last = ReadLinesCheck(store.ReadState(TaskPath).LinesChecked);
    bool utc = false;
    if (last && last->Fingerprint == CheckFingerprint(zoneLines, zone, last->Day)) {
      utc = last->Utc;
    } else {
      QList<QPair<TCalendarSpec, QStringList>> schedules;
      for (const TCalendarTrigger &t : triggers)
        for (const TCalendarSpec &schedule : SystemdSchedules(t.Coarse.Spec))
          schedules.append({schedule, SystemdCalendarLines(schedule)});
      const TCalendarAnswer answer = SystemdEvaluates(Setup, schedules, zone);
      utc = answer == TCalendarAnswer::Differs;
      if (answer != TCalendarAnswer::NotAsked) {
        const QDate today = CalendarToday();
        const QString check = QStringLiteral("%1 %2 %3").arg(
            today.toString(Qt::ISODate), QLatin1String(utc ? "utc" : "zone"),
            CheckFingerprint(zoneLines, zone, today));
        store.UpdateState(TaskPath, [&](TTaskRunState &s) { s.LinesChecked = check; });
      }
    }
    if (utc)
      lines = TimerLines(triggers, true);
  }
  const bool utc = !lines.isEmpty() && lines.first().Schedule.Zone == QTimeZone(SystemdUtcZone) &&
                   zone != QTimeZone(SystemdUtcZone);
  QStringList options{QStringLiteral("--timer"), QStringLiteral("systemd")};
  if (utc)
    options << QStringLiteral("--timer-zone") << QLatin1String(SystemdUtcZone);
  QString exec;
  if (!ExecLine(RunnerArgv(Setup, TaskPath, options + ZoneOptions(Definition)), exec, Error))
    return units;
  // Stopping a service ends its whole control group, whatever the action left running.
  units.append({id + QStringLiteral(".service"),
                QStringLiteral("[Unit]\n%1\n\n[Service]\nType=exec\nKillMode=control-group\n%2\n")
                    .arg(description, exec)});

  QStringList calendars;
  for (const TTimerLine &line : lines)
    calendars << line.Line;
  if (!calendars.isEmpty()) {
    QString timer = QStringLiteral("[Unit]\n%1\n\n[Timer]\n").arg(description);
    for (const QString &c : calendars)
      timer += QStringLiteral("OnCalendar=") + c + u'\n';
    timer += QStringLiteral("AccuracySec=1s\n");
    if (Definition.Settings()->RunIfMissed())
      timer += QStringLiteral("Persistent=true\n");
    // The random delay is the runner's to wait (as under cron), so that the timer's firing
    // is judged at the time the calendar names.
    if (Definition.Settings()->WakeToRun())
      timer += QStringLiteral("WakeSystem=true\n");
    timer += QStringLiteral("Unit=%1.service\n\n[Install]\nWantedBy=timers.target\n").arg(id);
    units.append({id + QStringLiteral(".timer"), timer});
  }
  // Services that the user's manager starts with the session: the run at logon, and the
  // runner's watch of the task, which starts it after each wake-up.
  const struct {
    bool Wanted;
    QString Suffix, Option, When;
  } sessionUnits[] = {
      {HasStartupTrigger(Definition), QStringLiteral("-logon"), QStringLiteral("--logon"),
       QStringLiteral("at logon")},
      {HasWakeUpTrigger(Definition), QStringLiteral("-wake"), QStringLiteral("--wake-watch"),
       QStringLiteral("after a wake-up")},
  };
  for (const auto &u : sessionUnits) {
    if (!u.Wanted)
      continue;
    QString sessionExec;
    ExecLine(RunnerArgv(Setup, TaskPath, {u.Option}), sessionExec, Error);
    units.append({id + u.Suffix + QStringLiteral(".service"),
                  QStringLiteral("[Unit]\n%1 %2\n\n[Service]\nType=exec\n"
                                 "KillMode=control-group\n%3\n\n"
                                 "[Install]\nWantedBy=default.target\n")
                      .arg(description, u.When, sessionExec)});
  }
  return units;
}

QStringList CronLines(const TBackendSetup &Setup, const QString &TaskPath,
                      const TWinTask &Definition, QString &Error)
{
  QStringList lines;
  const QTimeZone cronZone = CalendarZone(Setup.CronZone);
  for (const TCalendarTrigger &t : CalendarTriggers(Definition)) {
    // A trigger whose calendar names no run is left out, as the timer of the systemd backend
    // leaves it out.
    if (SystemdCalendarLines(t.Coarse.Spec).isEmpty())
      continue;
    // The times on cron's clock when the task's zone is another: its runner is told which
    // zone they were written for.
    const QList<TCalendarSpec> schedules = CronSchedules(t.Coarse.Spec, cronZone);
    QStringList options{QStringLiteral("--timer"), QStringLiteral("cron"),
                        QStringLiteral("--trigger"), QString::number(t.Index)};
    if (schedules.first().Zone != t.Coarse.Spec.Zone)
      options << QStringLiteral("--timer-zone") << Setup.CronZone;
    options += ZoneOptions(Definition);
    QStringList quoted;
    for (const QString &a : RunnerArgv(Setup, TaskPath, options)) {
      QString q;
      if (!QuoteCronArgument(a, q)) {
        Error = _("A path of the task holds control characters.");
        return {};
      }
      quoted << q;
    }
    QStringList done;
    for (const TCalendarSpec &cron : schedules) {
      const QString fields = CronTimeFields(cron);
      if (fields.isEmpty() || done.contains(fields))
        continue;
      done << fields;
      lines << fields + u' ' + quoted.join(u' ');
    }
  }
  return lines;
}

bool ScheduledRunDue(const TWinTask &Definition, TBackendKind Kind, int Trigger,
                     const QDateTime &Now, const QString &TimerZone)
{
  return FiredOccurrence(Definition, Kind, Trigger, Now, TimerZone).isValid();
}

QDateTime FiredOccurrence(const TWinTask &Definition, TBackendKind Kind, int Trigger,
                          const QDateTime &Now, const QString &TimerZone, bool LinesCurrent)
{
  const QList<TCalendarTrigger> triggers = CalendarTriggers(Definition);
  QDateTime occurrence;
  const auto take = [&](const QDateTime &Run) {
    if (Run.isValid() && (!occurrence.isValid() || Run > occurrence))
      occurrence = Run;
  };
  // Lines on another clock than the task's (cron's, or UTC under systemd) hold the times to the
  // minute.
  const bool otherClock = Kind == bkCron || !TimerZone.isEmpty();
  const int slack = otherClock ? CronSlack : 0;
  if (!LinesCurrent) {
    // A run further back than the clock moves when a zone's rules change is not the one the
    // line was written for but an earlier one that was missed: it runs late only where the task
    // asks for missed runs.
    const qint64 reach = Definition.Settings()->RunIfMissed() ? 86400 : MaxClockShift + slack;
    for (const TCalendarTrigger &t : triggers)
      if (Trigger < 0 || t.Index == Trigger)
        if (const QDateTime run = LastRunAtOrBefore(t.Spec, Now.addSecs(slack));
            run.isValid() && run.secsTo(Now) <= reach)
          take(run);
    return occurrence;
  }
  if (otherClock) {
    const QTimeZone cronZone = CalendarZone(TimerZone);
    // While cron's clock shows an hour again, a firing stands for no time of the lines unless
    // one of them names a time after the clock went back.
    const QDateTime repeated =
        RepeatedSince(cronZone.isValid() ? cronZone : CalendarZone(Definition.TimeZoneId()), Now);
    for (const TCalendarTrigger &t : triggers) {
      if (t.Index != Trigger && Trigger >= 0)
        continue;
      const QList<TCalendarSpec> schedules = CronSchedules(t.Coarse.Spec, cronZone);
      if (repeated.isValid() && !(LastRunAtOrBefore(schedules, Now) >= repeated))
        continue;
      take(DueRun(t.Spec, schedules, Now, slack));
    }
    return occurrence;
  }
  // One timer holds the calendars of every trigger: the ones whose latest time is the newest
  // are the ones that fired.
  QDateTime newest;
  QList<QDateTime> latest;
  QList<QList<TCalendarSpec>> schedules;
  for (const TCalendarTrigger &t : triggers) {
    schedules << SystemdSchedules(t.Coarse.Spec);
    latest << LastRunAtOrBefore(schedules.last(), Now);
    if (latest.last().isValid() && (!newest.isValid() || latest.last() > newest))
      newest = latest.last();
  }
  for (qsizetype i = 0; i < triggers.size(); ++i)
    if (latest[i].isValid() && latest[i] == newest && (Trigger < 0 || triggers[i].Index == Trigger))
      take(DueRun(triggers[i].Spec, schedules[i], Now));
  return occurrence;
}
