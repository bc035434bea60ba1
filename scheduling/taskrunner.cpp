#include "scheduling/taskrunner.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/accounts.h"
#include "platform/diskfiles.h"
#include "platform/machinestate.h"
#include "platform/process.h"
#include "platform/savefile.h"
#include "platform/stopsignals.h"
#include "scheduling/calendar.h"
#include "scheduling/scheduler.h"
#include "scheduling/taskstore.h"
#include "scheduling/wintask.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTextStream>

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

enum class TWaitEnd { Ended, TimeLimit, Stopped };

// The time an ended action and everything it started are given between the term and the kill
// signal: one grace for all of them.
constexpr int kEndGraceMs = 10000;

// How long a wait for the store's lock goes on before the runner says that it waits.
constexpr int kLockNoticeMs = 1000;

// How often the wait collects the orphans that came to the runner and have ended.
constexpr int kReapEveryMs = 500;

// Waits for the child's end, the time limit (0: none) or a stop signal. The orphans of the
// action that end meanwhile are reaped as they end.
TWaitEnd WaitForAction(platform::ChildProcess &Child, qint64 Deadline,
                       const platform::StopSignals &Stop)
{
  for (;;) {
    platform::ReapEndedChildren(Child.Pid());
    if (Child.HasEnded())
      return TWaitEnd::Ended;
    if (Stop.Pending())
      return TWaitEnd::Stopped;
    int timeout = -1;
    if (Deadline > 0) {
      const qint64 left = Deadline - QDateTime::currentMSecsSinceEpoch();
      if (left <= 0)
        return TWaitEnd::TimeLimit;
      timeout = int(std::min<qint64>(left, 1 << 30));
    }
    pollfd fds[2] = {{Child.WaitFd(), POLLIN, 0}, {Stop.Fd(), POLLIN, 0}};
    if (Child.WaitFd() < 0) {
      // Without a process descriptor the child is looked at in short steps.
      fds[0].fd = -1;
      timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    }
    timeout = timeout < 0 ? kReapEveryMs : std::min(timeout, kReapEveryMs);
    ::poll(fds, 2, timeout);
  }
}

// Takes Lock in Mode, waiting while another process holds it, unless a stop signal arrives
// (or has arrived) meanwhile: false then. A lock has no descriptor to wait on, so the wait tries
// again after each short look at the signals. Waiting is said once (Waiting) when the lock is
// still not free NoticeMs after the first try. A lock file that could not be opened holds
// nothing: true.
bool TakeLockUnlessStopped(platform::FileLock &Lock, platform::FileLock::Mode Mode,
                           const platform::StopSignals &Stop, int NoticeMs,
                           const std::function<void()> &Waiting)
{
  constexpr int kLockRetryMs = 100;
  const QDeadlineTimer notice(NoticeMs);
  for (bool said = false;;) {
    if (Lock.Take(Mode, false) || !Lock.IsOpen())
      return true;
    if (Stop.Pending())
      return false;
    if (!said && notice.hasExpired()) {
      Waiting();
      said = true;
    }
    pollfd fd = {Stop.Fd(), POLLIN, 0};
    const qint64 untilNotice = said ? kLockRetryMs : std::max<qint64>(1, notice.remainingTime());
    ::poll(&fd, 1, int(std::min<qint64>(kLockRetryMs, untilNotice)));
  }
}

// The line that says that the task Path waits for the store's lock File, with the processes of
// this account that have the file open (its holder among them).
QString StoreLockWaitText(const QString &Path, const QString &File)
{
  QStringList pids;
  for (const pid_t pid : platform::ProcessesHoldingFile(File))
    pids << QString::number(pid);
  if (pids.isEmpty())
    return TryFormat(_("The task %s waits for the lock of the task store %s."), {Path, File});
  return TryFormat(pids.size() == 1
                       ? _("The task %s waits for the lock of the task store %s, which the "
                           "process %s holds.")
                       : _("The task %s waits for the lock of the task store %s, which one of "
                           "the processes %s holds."),
                   {Path, File, pids.join(QStringLiteral(", "))});
}

// The exit code of a run that a stop signal ended: 128 and the signal's number, as a shell
// reports it.
int StoppedExitCode(const platform::StopSignals &Stop)
{
  const int signal = Stop.PendingSignal();
  return signal ? 128 + signal : rcStopped;
}

// Writes the timer lines of a task again where they no longer match what its definition needs
// now (the zone's rules changed since they were written): true when they matched.
bool TimerLinesCurrent(const TRunRequest &Request, const QString &Path, const TWinTask &Task,
                       const std::function<void(const QString &)> &Log)
{
  const std::unique_ptr<TTaskBackend> backend =
      MakeBackend(Request.Timer, DefaultBackendSetup(Request.StoreRoot));
  bool changed = false;
  QString error;
  if (backend->Refresh(Path, Task, false, changed, error) != 0)
    Log(TryFormat(_("The timer lines of the task %s cannot be written again: %s"), {Path, error}));
  else if (changed)
    Log(TryFormat(_("The timer lines of the task %s no longer matched its schedule on the clock "
                    "of its zone and were written again."),
                  {Path}));
  return !changed;
}

// Takes a timer's start at Now for the run of the schedule it stands for (Occurrence, invalid:
// none), under the store's lock, so that no second start for that run or an earlier one runs
// it again: false when it has no run or another start has taken it. The zone the timer lines
// carry goes into the state again where the state lost it.
bool TakeOccurrence(TTaskStore &Store, const QString &Path, const TWinTask &Task,
                    const QDateTime &Occurrence, const QString &Zone, const QDateTime &Now)
{
  // Runs are told apart by the date and time the task's clock shows for them, which a change of
  // the zone's rules does not move.
  const QTimeZone zone = CalendarZone(Task.TimeZoneId());
  const auto wall = [&](const QDateTime &At) {
    const QDateTime t = zone.isValid() ? At.toTimeZone(zone) : At.toLocalTime();
    return QDateTime(t.date(), t.time(), Qt::UTC);
  };
  bool taken = false;
  Store.UpdateState(Path, [&](TTaskRunState &s) {
    if (!Zone.isEmpty())
      s.TimeZone = Zone;
    // A recorded run more than a day ahead of the clock is none that was taken: damaged.
    const QDateTime last = s.LastOccurrence.isValid() && s.LastOccurrence <= wall(Now).addDays(1)
                               ? s.LastOccurrence
                               : QDateTime();
    taken = Occurrence.isValid() && (!last.isValid() || wall(Occurrence) > last);
    s.LastOccurrence = taken ? wall(Occurrence) : last;
  });
  return taken;
}

// The time the trigger that started the runner asks it to wait before the task starts, in
// milliseconds: the delay of a logon or wake-up trigger, or a random time up to the random
// delay of a calendar trigger (the one of a cron line, or the longest of the timer's).
qint64 StartDelayMs(const TWinTask &Task, const TRunRequest &Request, bool TimerDelays)
{
  uint32_t fixed = 0, random = 0;
  bool found = false;
  for (int i = 0; i < Task.TriggerCount(); ++i) {
    const TWinTaskTrigger *t = Task.Triggers(i);
    if (!t->Enabled())
      continue;
    const TWinTaskTriggerType kind = t->TriggerType();
    if (Request.Scheduled) {
      if (Request.Trigger < 0 || Request.Trigger == i)
        random = std::max(random, t->RandomDelay());
    } else if ((Request.AtLogon && (kind == ttLogon || kind == ttBoot)) ||
               (Request.AtWakeUp && kind == ttEvent &&
                t->Subscription() == DefaultWakeUpQuery())) {
      // Of several triggers for this start, the first to come starts the task.
      fixed = found ? std::min(fixed, t->Delay()) : t->Delay();
      found = true;
    }
  }
  if (!TimerDelays)
    random = 0;
  qint64 ms = qint64(fixed) * 1000;
  if (random)
    ms += qint64(QRandomGenerator::global()->bounded(quint64(random) * 1000 + 1));
  return ms;
}

// A timer unit written by an earlier version lets systemd wait its random delay itself; the
// runner then adds none of its own.
bool TimerWaitsItself(const TRunRequest &Request, const QString &TaskPath)
{
  if (!Request.Scheduled || Request.Timer != bkSystemd)
    return false;
  const TBackendSetup setup = DefaultBackendSetup(Request.StoreRoot);
  QByteArray unit;
  if (platform::ReadRegularFile(setup.UnitDir + u'/' + TaskUnitId(TaskPath) +
                                    QStringLiteral(".timer"),
                                64 * 1024, unit) != 0)
    return false;
  return unit.contains("\nRandomizedDelaySec=");
}

// Waits Ms milliseconds unless a stop signal arrives first: false when one did.
bool WaitBeforeStart(qint64 Ms, const platform::StopSignals &Stop)
{
  const QDeadlineTimer deadline(Ms);
  for (;;) {
    if (Stop.Pending())
      return false;
    const qint64 left = deadline.remainingTime();
    if (left <= 0)
      return true;
    pollfd fd = {Stop.Fd(), POLLIN, 0};
    // Without a descriptor the signals are looked at in short steps.
    ::poll(&fd, 1, int(std::min<qint64>(left, Stop.Fd() < 0 ? 100 : 1 << 30)));
  }
}

}  // namespace

QByteArrayList SetAsideEnvironmentZone()
{
  return platform::SetAsideVariable("TZ");
}

TRunConditions DefaultRunConditions()
{
  TRunConditions c;
  c.OnAcPower = [] { return platform::OnAcPower(); };
  c.NetworkAvailable = [] { return platform::NetworkAvailable(); };
  return c;
}

QStringList ActionArgv(const QString &Program, const QString &Arguments)
{
  QStringList argv{Program};
  if (!Arguments.trimmed().isEmpty())
    argv += platform::SplitCommandLine(QStringLiteral("x ") + Arguments).mid(1);
  return argv;
}

QString StoreRootRefusal(const QString &StoreRoot)
{
  const std::optional<uid_t> other =
      platform::OtherAccountOfPlace(MakeAbsolutePath(platform::CurrentFolder(), StoreRoot));
  if (!other)
    return QString();
  const QString name = platform::AccountNameOf(*other);
  return TryFormat(_("qy-taskrun does not run as root on the files of the account %s (the task "
                     "store %s); start it as %s."),
                   {name, StoreRoot, name});
}

int RunStoredTask(const TRunRequest &Request, const TRunConditions &Conditions,
                  const std::function<void(const QString &)> &Log)
{
  // the signals that stop a run arrive on a descriptor, so the waits see them
  platform::StopSignals stop;
  TTaskStore store(Request.StoreRoot);
  const QString path = store.TaskPathOfFile(Request.TaskFile);
  QString xml;
  const uint32_t read = path.isEmpty() ? HRESULT_NOT_FOUND : store.ReadTask(path, xml);
  if (read == HRESULT_FILE_TOO_LARGE || read == HRESULT_NOT_A_FILE) {
    Log(read == HRESULT_FILE_TOO_LARGE ? TTaskStore::TooLargeText(Request.TaskFile)
                                       : TTaskStore::NotAFileText(Request.TaskFile));
    return rcUsage;
  }
  if (read != 0) {
    Log(TryFormat(_("The task file %s is not in the task store %s."),
                  {Request.TaskFile, Request.StoreRoot}));
    return rcUsage;
  }
  TWinTask task;
  try {
    task.SetXmlText(xml);
  } catch (const ETaskServiceError &e) {
    Log(path + QStringLiteral(": ") + e.Message());
    return rcUsage;
  }
  // The store's lock that another process holds (a runner that hangs) is waited for with a word
  // after a second, and a stop signal ends the wait: the change is not made, the run ends.
  store.SetLockWait([&](platform::FileLock &Lock) {
    return TakeLockUnlessStopped(Lock, platform::FileLock::Mode::Exclusive, stop, kLockNoticeMs,
                                 [&] { Log(StoreLockWaitText(path, store.LockFile())); });
  });
  const auto stopped = [&] {
    Log(TryFormat(_("The task %s was stopped before it ran."), {path}));
    return StoppedExitCode(stop);
  };
  // Due or not is judged on the clock of the zone the task was made in, whatever zone the
  // runner's own environment names: the one its timer lines name, else the one of its state.
  const QDateTime now = Request.Now.isValid() ? Request.Now : QDateTime::currentDateTime();
  const QString zone = CalendarZone(Request.Zone).isValid() ? Request.Zone : QString();
  task.SetTimeZoneId(!zone.isEmpty() ? zone : store.ReadState(path).TimeZone);
  TWinTaskSettings *settings = task.Settings();
  if (Request.Scheduled) {
    // A start stands for the run of the schedule it fell on, which runs once.
    const bool current = TimerLinesCurrent(Request, path, task, Log);
    const QDateTime occurrence =
        settings->Enabled()
            ? FiredOccurrence(task, Request.Timer, Request.Trigger, now, Request.TimerZone, current)
            : QDateTime();
    if (!TakeOccurrence(store, path, task, occurrence, zone, now))
      return stop.Pending() ? stopped() : rcNotDue;
  } else if (Request.AtLogon) {
    if (!settings->Enabled() || !HasStartupTrigger(task))
      return rcNotDue;
  } else if (Request.AtWakeUp) {
    if (!settings->Enabled() || !HasWakeUpTrigger(task))
      return rcNotDue;
  } else if (!settings->Enabled()) {
    Log(TryFormat(_("The task %s is disabled and does not run."), {path}));
    return rcRefused;
  } else if (!settings->AllowDemandStart()) {
    Log(TryFormat(_("The task %s may not be started on demand."), {path}));
    return rcRefused;
  }
  // The delay of the trigger comes before the conditions, which hold or not when the task
  // starts.
  if (const qint64 delay =
          StartDelayMs(task, Request, !TimerWaitsItself(Request, path))) {
    Log(TryFormat(_("The task %s starts in %s seconds."),
                  {path, QString::number(double(delay) / 1000, 'f', 1)}));
    if (!WaitBeforeStart(delay, stop))
      return stopped();
  }
  if ((settings->DisallowOnBatteries() && Conditions.OnAcPower && !Conditions.OnAcPower()) ||
      (settings->RunOnlyIfNetwork() && Conditions.NetworkAvailable &&
       !Conditions.NetworkAvailable())) {
    Log(TryFormat(_("The task %s does not run now: a condition of the task is not met."), {path}));
    if (Request.Scheduled && !store.UpdateState(path, [](TTaskRunState &s) { ++s.MissedRuns; }) &&
        stop.Pending())
      return StoppedExitCode(stop);
    return rcConditions;
  }

  // the run lock of the task, by the task's rule for more than one instance
  using platform::FileLock;
  const std::unique_ptr<FileLock> runLock = store.OpenRunLock(path);
  FileLock &lock = *runLock;
  const TMultipleInstances policy = settings->MultipleInstances();
  bool waited = true;
  const auto waiting = [&] {
    Log(TryFormat(_("The task %s waits until its running instance has ended."), {path}));
  };
  const auto ignored = [&] {
    Log(TryFormat(_("The task %s is already running; this start is ignored."), {path}));
    return rcAlreadyRunning;
  };
  switch (policy) {
    case miParallel:
      waited = TakeLockUnlessStopped(lock, FileLock::Mode::Shared, stop, 0, waiting);
      break;
    case miQueue:
      waited = TakeLockUnlessStopped(lock, FileLock::Mode::Exclusive, stop, 0, waiting);
      break;
    case miIgnoreNew:
      if (lock.IsOpen() && !lock.Take(FileLock::Mode::Exclusive, false))
        return ignored();
      break;
    case miStopExisting: {
      if (lock.IsOpen() && !lock.Take(FileLock::Mode::Exclusive, false)) {
        StopTaskRun(store, path, QFileInfo(platform::ProcessImagePath(::getpid())).fileName(),
                    ::getpid());
        waited = TakeLockUnlessStopped(lock, FileLock::Mode::Exclusive, stop, 0, waiting);
      }
      break;
    }
  }
  if (!waited || stop.Pending())
    return stopped();
  // A run whose runner was killed goes on while the program that runner ran still runs (what
  // that program started does not count): the rule holds for it as for a run with its runner.
  const TTaskRunState before = store.ReadState(path);
  if (const pid_t orphan = policy == miParallel ? 0 : TTaskStore::RunningAction(before)) {
    switch (policy) {
      case miIgnoreNew:
        return ignored();
      case miQueue:
        waiting();
        if (!platform::WaitForProcessEnd(orphan, before.ActionStart, -1, stop.Fd()))
          return stopped();
        break;
      case miParallel:
        break;
      case miStopExisting:
        // It and its process group get the term signal, the grace time, then the kill signal.
        Log(TryFormat(_("The task %s stops the program of its run whose runner ended "
                        "(process %d)."),
                      {path, qint64(orphan)}));
        platform::EndProcessGroup(orphan, SIGTERM, kEndGraceMs);
        break;
    }
    if (stop.Pending())
      return stopped();
  }

  const auto runStarts = [&](TTaskRunState &s) {
    s.LastRunTime = Request.Now.isValid() ? Request.Now.toUTC() : QDateTime::currentDateTimeUtc();
    s.LastResult = SCHED_S_TASK_RUNNING;
    s.Pid = ::getpid();
  };
  if (!store.UpdateState(path, runStarts) && stop.Pending())
    return stopped();

  // What an action leaves behind when its parent ends comes to this runner, so that a time
  // limit or a stop ends it too.
  platform::BecomeChildSubreaper();
  const uint32_t limit = settings->ExecutionTimeLimitSeconds();
  const qint64 deadline = limit ? QDateTime::currentMSecsSinceEpoch() + qint64(limit) * 1000 : 0;
  int exitCode = 0;
  uint32_t result = 0;
  qint64 lastAction = 0;
  for (int i = 0; i < task.ActionCount(); ++i) {
    TWinTaskAction *action = task.Actions(i);
    if (action->ActionType() != taExec)
      continue;
    uint32_t error = 0;
    const QString program = platform::ResolveProgram(action->GetPath(), error);
    std::unique_ptr<platform::ChildProcess> child;
    if (!program.isEmpty()) {
      platform::SpawnOptions options;
      options.WorkDir = action->GetWorkingDirectory();
      options.NewProcessGroup = true;
      options.Environment = Request.ActionEnvironment;
      child = platform::SpawnProcess(program, ActionArgv(program, action->GetArguments()), options,
                                     error);
    }
    if (!child) {
      Log(TryFormat(_("The program %s of the task %s cannot be started: %s"),
                    {action->GetPath(), path, SystemErrorMessage(error)}));
      exitCode = rcCannotStart;
      result = uint32_t(HResultFromWin32(error));
      break;
    }
    // The run lock stays with the runner. The program is recorded instead: should the runner be
    // killed, the program alone (not what it starts) still stands for the run, so the lists show
    // it, the rule for more than one instance holds for it and Stop reaches it.
    lastAction = child->Pid();
    store.UpdateState(path, [&](TTaskRunState &s) {
      s.ActionPid = lastAction;
      s.ActionStart = platform::ProcessStartTicks(child->Pid());
    });
    const TWaitEnd end = WaitForAction(*child, deadline, stop);
    if (end != TWaitEnd::Ended) {
      // The action ends with everything it started in its process group, and what left the
      // group on the way (a session of its own) came or comes to this runner as sub-reaper:
      // all of them get the term signal at once and share one grace time before the kill
      // signal.
      const QDeadlineTimer grace(kEndGraceMs);
      platform::SignalDescendants(SIGTERM);
      child->EndGroup(SIGTERM, kEndGraceMs);
      platform::EndChildProcesses(SIGTERM, int(std::max<qint64>(0, grace.remainingTime())));
      Log(end == TWaitEnd::TimeLimit
              ? TryFormat(_("The task %s reached its time limit and was stopped."), {path})
              : TryFormat(_("The task %s was stopped."), {path}));
      exitCode = end == TWaitEnd::TimeLimit ? rcTimeLimit : StoppedExitCode(stop);
      result = SCHED_S_TASK_TERMINATED;
      break;
    }
    exitCode = child->ExitCode();
    result = uint32_t(exitCode);
  }

  const bool recorded = store.UpdateState(path, [&](TTaskRunState &s) {
    s.LastResult = result;
    if (s.Pid == ::getpid())
      s.Pid = 0;
    if (s.ActionPid == lastAction) {
      s.ActionPid = 0;
      s.ActionStart = 0;
    }
  });
  // Only after the result is recorded does the run end.
  lock.Release();
  if (!recorded && stop.Pending())
    return StoppedExitCode(stop);
  return exitCode;
}

namespace {

void CollectWakeUpTasks(const TTaskStore &Store, const QString &Folder, QStringList &Files)
{
  for (const QString &name : Store.TaskNames(Folder)) {
    const QString path = TTaskStore::JoinPath(Folder, name);
    QString xml;
    if (Store.ReadTask(path, xml) != 0)
      continue;
    TWinTask task;
    try {
      task.SetXmlText(xml);
    } catch (const ETaskServiceError &) {
      continue;
    }
    if (task.Settings()->Enabled() && HasWakeUpTrigger(task))
      Files << Store.TaskFile(path);
  }
  for (const QString &sub : Store.FolderNames(Folder))
    CollectWakeUpTasks(Store, TTaskStore::JoinPath(Folder, sub), Files);
}

// Starts the wake-up tasks after a sleep.
class TWakeUpStarter {
 public:
  TWakeUpStarter(const QString &StoreRoot, const QString &TaskFile, const QString &Runner,
                 const std::function<void(const QString &)> &Log)
      : FStoreRoot(StoreRoot), FTaskFile(TaskFile), FRunner(Runner), FLog(Log)
  {
  }

  void WokenUp()
  {
    for (const QString &file : WakeUpTaskFiles(FStoreRoot)) {
      if (!FTaskFile.isEmpty() && QFileInfo(file) != QFileInfo(FTaskFile))
        continue;
      uint32_t error = 0;
      platform::SpawnOptions options;
      options.NewProcessGroup = true;
      // Each task runs on its own; the runner reaps what has ended at its next wake-up.
      std::unique_ptr<platform::ChildProcess> child = platform::SpawnProcess(
          FRunner,
          {FRunner, QStringLiteral("--store"), FStoreRoot, QStringLiteral("--wakeup"), file},
          options, error);
      if (child) {
        FLog(TryFormat(_("Woken up: the task %s is started."), {file}));
        FChildren.push_back(std::move(child));
      } else {
        FLog(TryFormat(_("The task %s cannot be started: %s"), {file, SystemErrorMessage(error)}));
      }
    }
    std::erase_if(FChildren, [](const auto &Child) { return Child->HasEnded(); });
  }

 private:
  QString FStoreRoot, FTaskFile, FRunner;
  std::function<void(const QString &)> FLog;
  std::vector<std::unique_ptr<platform::ChildProcess>> FChildren;
};

// A time in its own zone, with the zone's abbreviation.
QString DateText(const QDateTime &Value)
{
  return Value.isValid() ? Value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"))
                         : QStringLiteral("-");
}

// A task path or a message as the list shows it: each name escaped (ReadableName), the "\\"
// between the names as it is.
QString ListedPath(const QString &Path)
{
  return ReadablePath(Path, u'\\');
}

// The last result as the list shows it: the exit code of the task's program, the signal that
// ended it, or what the runner recorded instead.
QString ListedResult(uint32_t Result)
{
  switch (Result) {
    case SCHED_S_TASK_HAS_NOT_RUN:
      return QStringLiteral("not run yet");
    case SCHED_S_TASK_RUNNING:
      return QStringLiteral("running");
    case SCHED_S_TASK_TERMINATED:
      return QStringLiteral("stopped");
    case SCHED_E_TIME_LIMIT:
      return QStringLiteral("time limit");
    case SCHED_E_START_FAILED:
      return QStringLiteral("not started");
    case SCHED_E_RUNNER_ENDED:
      return QStringLiteral("runner ended");
    default:
      break;
  }
  if (Result > 128 && Result - 128 < uint32_t(NSIG))
    return QStringLiteral("signal %1").arg(Result - 128);
  return QString::number(Result);
}

void ListTaskFolder(TWinTaskScheduler &Scheduler, const QString &Folder, QTextStream &Out)
{
  Scheduler.SetPath(Folder);
  TWinTaskFolder *f = Scheduler.TaskFolder();
  if (!f)
    return;
  for (int i = 0; i < f->TaskCount(); ++i) {
    const TWinRegisteredTask *t = f->Tasks(i);
    Out << ListedPath(TTaskStore::JoinPath(Folder, t->TaskName())) << '\t' << t->StatusAsString()
        << "\tnext " << DateText(t->NextRunAt()) << "\tlast " << DateText(t->LastRunAt())
        << "\tresult " << ListedResult(uint32_t(t->LastResult())) << '\n';
  }
  // A definition that cannot be read is listed with what is wrong, never left out unseen.
  for (const TWinTaskFolder::TDamagedTask &d : f->DamagedTasks())
    Out << ListedPath(d.Path) << '\t' << _("Damaged") << '\t' << ListedPath(d.Message) << '\n';
  QStringList subfolders;
  for (int i = 0; i < f->FolderCount(); ++i)
    subfolders << f->Folders(i)->Path();
  for (const QString &sub : subfolders)
    ListTaskFolder(Scheduler, sub, Out);
}

// The folder ("\\" for a task at the root) and the name of a task path.
void SplitTaskPath(const QString &TaskPath, QString &Folder, QString &Name)
{
  const qsizetype cut = TaskPath.lastIndexOf(u'\\');
  Folder = cut <= 0 ? QStringLiteral("\\") : TaskPath.left(cut);
  Name = TaskPath.mid(cut + 1);
}

}  // namespace

QStringList WakeUpTaskFiles(const QString &StoreRoot)
{
  QStringList files;
  CollectWakeUpTasks(TTaskStore(StoreRoot), QStringLiteral("\\"), files);
  return files;
}

int WatchWakeUps(const QString &StoreRoot, const QString &TaskFile, const QString &Runner,
                 const std::function<void(const QString &)> &Log)
{
  platform::StopSignals stop;
  TWakeUpStarter starter(StoreRoot, TaskFile, Runner, Log);
  platform::WakeWatch watch;
  QObject::connect(&watch, &platform::WakeWatch::WokenUp, [&starter] { starter.WokenUp(); });
  if (!watch.Start()) {
    Log(_("The system bus cannot be reached: the wake-up tasks are not watched."));
    return rcUsage;
  }
  QEventLoop loop;
  QSocketNotifier stopped(stop.Fd(), QSocketNotifier::Read);
  QObject::connect(&stopped, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  Log(TryFormat(_("Watching for wake-ups: %s"), {TaskFile.isEmpty() ? StoreRoot : TaskFile}));
  if (!stop.Pending())
    loop.exec();
  return 0;
}

int TaskRunCommand(const QStringList &Args, QTextStream &Out, QTextStream &Err)
{
  QStringList args = Args;
  QString storeRoot = TTaskStore::DefaultRoot();
  if (args.size() >= 2 && args[0] == QLatin1String("--store")) {
    storeRoot = args[1];
    args = args.mid(2);
  }
  TTaskStore folders(storeRoot);
  TWinTaskScheduler scheduler(folders, ChooseBackend(), DefaultBackendSetup(storeRoot));
  const QString command = args.value(0);
  if (command == QLatin1String("--backend")) {
    Out << scheduler.StatusLine() << '\n';
    return 0;
  }
  if (command == QLatin1String("--list")) {
    const QString folder = args.value(1, QStringLiteral("\\"));
    scheduler.SetPath(folder);
    if (!scheduler.TaskFolder()) {
      Err << TryFormat(_("The task folder %s does not exist."), {folder}) << '\n';
      return rcUsage;
    }
    ListTaskFolder(scheduler, folder, Out);
    return 0;
  }
  if (command == QLatin1String("--register") && args.size() == 3) {
    QFile file;
    if (!platform::OpenFile(file, args[1], QIODevice::ReadOnly)) {
      Err << TryFormat(_("%s cannot be read."), {args[1]}) << '\n';
      return rcUsage;
    }
    const QByteArray data = file.read(TTaskStore::MaxTaskFileSize + 1);
    if (data.size() > TTaskStore::MaxTaskFileSize) {
      Err << TTaskStore::TooLargeText(args[1]) << '\n';
      return rcUsage;
    }
    QString folder, name;
    SplitTaskPath(args[2], folder, name);
    auto task = scheduler.NewTask();
    try {
      // An exported task is UTF-16 or UTF-8 as its declaration says.
      auto root = ParseXml(data);
      if (!root)
        throw ETaskServiceError(SCHED_E_MALFORMEDXML, _("The file holds no well-formed XML."));
      task->SetXmlText(WriteXml(*root));
    } catch (const ETaskServiceError &e) {
      Err << e.Message() << '\n';
      return rcUsage;
    }
    // Registering into a folder makes the folders that are missing; a refused registration
    // removes them again.
    QStringList created;
    const auto undo = [&] {
      for (auto it = created.crbegin(); it != created.crend(); ++it)
        folders.DeleteFolder(*it);
    };
    QStringList names;
    if (!TTaskStore::SplitPath(folder, names)) {
      Err << TryFormat(_("%s is not a valid folder name."), {folder}) << '\n';
      return rcUsage;
    }
    QString path = QStringLiteral("\\");
    for (const QString &n : names) {
      path = TTaskStore::JoinPath(path, n);
      if (folders.FolderExists(path))
        continue;
      if (const uint32_t code = folders.CreateFolder(path)) {
        Err << TryFormat(_("The task folder %s cannot be made: %s"),
                         {path, SystemErrorMessage(code)})
            << '\n';
        undo();
        return 1;
      }
      created << path;
    }
    scheduler.SetPath(folder);
    TWinTaskFolder *f = scheduler.TaskFolder();
    if (!f || f->RegisterTask(name, task.get(), QString(), QString()) < 0) {
      // A definition that grows beyond the limit as the store writes it is refused with the
      // size it would have and the limit; the code is that of a file too large to read.
      const bool tooLarge = f && f->ErrorCode() == HRESULT_FILE_TOO_LARGE;
      Err << (f ? f->ErrorMessage() : TryFormat(_("The task folder %s does not exist."), {folder}))
          << '\n';
      undo();
      return tooLarge ? rcUsage : 1;
    }
    return 0;
  }
  if (command == QLatin1String("--delete") && args.size() == 2) {
    QString folder, name;
    SplitTaskPath(args[1], folder, name);
    scheduler.SetPath(folder);
    TWinTaskFolder *f = scheduler.TaskFolder();
    if (!f || !f->DeleteTask(name)) {
      Err << (f ? f->ErrorMessage() : QString()) << '\n';
      return 1;
    }
    return 0;
  }
  Err << _(
      "Usage:\n"
      "  qy-taskrun [--store DIR] [--timer systemd|cron [--trigger N] [--timer-zone ZONE] | "
      "--logon | --wakeup] TASKFILE\n"
      "  qy-taskrun [--store DIR] --wake-watch [TASKFILE]   (runs the wake-up tasks after each "
      "sleep)\n"
      "  qy-taskrun [--store DIR] --list [FOLDER]   (control characters in names as \\xNN or "
      "\\uNNNN)\n"
      "  qy-taskrun [--store DIR] --register XMLFILE \\FOLDER\\NAME\n"
      "  qy-taskrun [--store DIR] --delete \\FOLDER\\NAME\n"
      "  qy-taskrun --backend\n"
      "Root does not run on another account's task store (its HOME kept by sudo -E, or its store "
      "named): exit code 5, nothing made there.\n");
  return rcUsage;
}

