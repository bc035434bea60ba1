// What runs the registered tasks: systemd user units where a user manager answers, else a
// block in the user's crontab, else nothing. A backend turns a stored definition into the
// scheduler's own entries and removes them again; the runner (qy-taskrun) does the rest.
//
// Environment (tests and special set-ups): QY_TASK_BACKEND = systemd, cron or none forces the
// choice; QY_SYSTEMCTL and QY_CRONTAB name the programs run in place of systemctl and crontab;
// QY_TASKRUN names the runner (default: qy-taskrun beside the running program).
#pragma once

#include "scheduling/calendar.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TTaskStore;
class TWinTask;

enum TBackendKind { bkNone, bkSystemd, bkCron };

// Runs a program with arguments and optional standard input to its end: its exit code (-1 when
// it could not run), standard output in Output and standard error in Errors (each may be null).
using TCommandRunner =
    std::function<int(const QString &Program, const QStringList &Args, const QByteArray &Input,
                      QByteArray *Output, QByteArray *Errors)>;
// The default runner: the program found in PATH, never through a shell.
int RunCommand(const QString &Program, const QStringList &Args, const QByteArray &Input,
               QByteArray *Output, QByteArray *Errors);

class TTaskBackend {
 public:
  virtual ~TTaskBackend() = default;
  virtual TBackendKind Kind() const = 0;
  // One line for the user: which scheduler runs the tasks.
  virtual QString StatusLine() const = 0;
  // Makes the scheduler's entries of the task match its stored definition (a disabled task
  // keeps its entries but they do not fire). 0 or an HRESULT; Error gets the text.
  virtual uint32_t Install(const QString &TaskPath, const TWinTask &Definition, QString &Error) = 0;
  virtual uint32_t Remove(const QString &TaskPath, QString &Error) = 0;
  // Writes the scheduler's lines of a task it holds again where they no longer match what the
  // stored definition needs now (the zone's rules changed, or they were written by another
  // version); Changed tells whether they did. A task the scheduler does not hold, or holds
  // disabled, is left as it is, and a running task is not stopped. Recheck: the systemd lines
  // are checked against systemd's own calendar again where they or the zone's changes of the
  // clock differ from those of the last check (else they keep the form they have).
  virtual uint32_t Refresh(const QString &TaskPath, const TWinTask &Definition, bool Recheck,
                           bool &Changed, QString &Error) = 0;
  // The task's zone as the scheduler's lines of it name it (--zone); empty where they name none.
  virtual QString ZoneOfLines(const QString &TaskPath) = 0;
  // True when the scheduler holds the entries that Install writes for the definition (a task
  // whose home was restored without them, or whose entries were removed, never runs); also
  // true when that cannot be told (a crontab that cannot be read).
  virtual bool Holds(const QString &TaskPath, const TWinTask &Definition) = 0;
};

struct TBackendSetup {
  QString StoreRoot;
  QString Runner;        // the runner program
  QString Systemctl;     // "systemctl" unless set
  QString Crontab;       // "crontab" unless set
  QString UnitDir;       // the user's unit folder ($XDG_CONFIG_HOME/systemd/user)
  QString AutostartDir;  // the user's autostart folder (logon triggers under cron)
  // The zone cron reads the times of its lines in: the system's zone (SystemTimeZoneId). Empty:
  // the times are written as the task has them.
  QString CronZone;
  // systemd's calendar, which checks the timer lines at registration ("systemd-analyze"); empty:
  // no check.
  QString SystemdAnalyze;
  TCommandRunner Run;  // RunCommand unless set
};

// The set-up from the environment for a store.
TBackendSetup DefaultBackendSetup(const QString &StoreRoot);
// The backend of this session: forced by QY_TASK_BACKEND, else systemd when a user manager
// answers on the session bus, else cron when a crontab program is there, else none.
TBackendKind ChooseBackend();
// True when a systemd user manager answers on the session bus (its name there is not enough:
// it has to give its version).
bool UserManagerAnswers();
// True when one of the definition's enabled triggers starts it at logon or start-up (the
// runner's --logon starts).
bool HasStartupTrigger(const TWinTask &Definition);

// The event query of the wake-up trigger that the wizard writes by default: a task with it runs
// when the computer wakes up (logind's PrepareForSleep(false), through the runner's watch).
// Another event query is kept in the task as it is and not run on this system.
QString DefaultWakeUpQuery();
// True when Definition has an enabled event trigger with the default wake-up query.
bool HasWakeUpTrigger(const TWinTask &Definition);
std::unique_ptr<TTaskBackend> MakeBackend(TBackendKind Kind, const TBackendSetup &Setup);
// The one line of the backend this session would use (for a status line where no scheduler
// could be made).
QString BackendStatusLine();

// The unit name stem of a task ("qytask-" and 16 hexadecimal digits of its path's hash).
QString TaskUnitId(const QString &TaskPath);

// The units the systemd backend writes for a task: file name and text. Exposed for checks.
struct TUnitFile {
  QString Name;
  QString Text;
};
// The timer's calendar lines are on the task's clock (its zone at the end of each line), unless
// systemd's own calendar (Setup.SystemdAnalyze) does not find the runs in them that ours does
// (it cannot work out some days of zones whose clock changes by 45 minutes): then all of them
// are on the UTC clock, as cron's lines are on another zone's, and the runner is told so
// (--timer-zone UTC). Lines: check, or keep the form given. A check is made only where the
// lines on the task's clock or the zone's changes of the clock differ from those of the last
// one, which the task's run state keeps (LinesChecked) with the form it chose.
enum class TSystemdLines { Check, TaskZone, Utc };
QList<TUnitFile> SystemdUnits(const TBackendSetup &Setup, const QString &TaskPath,
                              const TWinTask &Definition, QString &Error,
                              TSystemdLines Lines = TSystemdLines::Check);
// What systemd's calendar (Setup.SystemdAnalyze) says of schedules on Zone's clock, each written
// as its lines (together: a schedule may need several): whether it finds the runs ours finds,
// leaving out those at a time the clock skips that day (systemd lets such a time pass; a line
// for the end of the stretch holds them), over the next days and around every change of the
// zone's clock in the years the lines serve (LineDays), on each day the schedules run. NotAsked
// where the calendar cannot be run.
enum class TCalendarAnswer { Agrees, Differs, NotAsked };
TCalendarAnswer SystemdEvaluates(const TBackendSetup &Setup,
                                 const QList<QPair<TCalendarSpec, QStringList>> &Schedules,
                                 const QTimeZone &Zone);
// The lines of the task in the crontab block.
QStringList CronLines(const TBackendSetup &Setup, const QString &TaskPath,
                      const TWinTask &Definition, QString &Error);

// A value quoted for systemd's ExecStart= ("\", quotes, "%" and "$" escaped); false for a
// value with control characters, which a unit line cannot carry.
bool QuoteUnitArgument(const QString &Value, QString &Quoted);
// A value quoted for the shell cron runs a line with (single quotes) and escaped for cron's
// own reading of the command, which ends it at a "%" and turns "\%" into "%": every "%" is
// written "\%", and a quote is closed and opened again between a "\" and a "%", so the shell
// receives the value as it is. False for a value with control characters.
bool QuoteCronArgument(const QString &Value, QString &Quoted);

// The user's crontab (bytes as "crontab -l" gives them) with the lines of one task in our
// block (the lines that end in " # " and TaskId) replaced by Lines, each with that marker. Our
// block is a "# BEGIN QuilloryCompanions tasks" line and the first "# END ..." line after it,
// with no other "# BEGIN" line between them; everything outside it stays byte for byte, and a
// lone "# BEGIN" or "# END" line is the user's text. A table without our block gets one at its
// end; a block left without lines goes away.
QByteArray MergeCronBlock(const QByteArray &Table, const QString &TaskId, const QStringList &Lines);

// Which calendar triggers the runner checks when a backend's timer starts it at Now: true when
// one of the definition's enabled calendar triggers (Trigger -1: any) is due, on the wall clock
// of the definition's zone. TimerZone is the zone the cron line was written for (the option
// --timer-zone of its runner; empty: the times were written as the task has them).
bool ScheduledRunDue(const TWinTask &Definition, TBackendKind Kind, int Trigger,
                     const QDateTime &Now, const QString &TimerZone = QString());
// The run of the schedule (on the definition's clock, by its zone's rules as they are now) that
// such a start stands for, invalid when none: the newest run of a due trigger. Where the lines
// that fired are no longer those the schedule needs (LinesCurrent false: the zone's rules
// changed since they were written), they cannot tell which run they stood for: the start then
// stands for the latest run at or before Now within the most a zone's clock moves
// (MaxClockShift), or within a day where the task runs missed runs (RunIfMissed).
QDateTime FiredOccurrence(const TWinTask &Definition, TBackendKind Kind, int Trigger,
                          const QDateTime &Now, const QString &TimerZone = QString(),
                          bool LinesCurrent = true);
