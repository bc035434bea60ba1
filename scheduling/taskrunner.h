// The runner of scheduled tasks (the program qy-taskrun): loads a task from the store, checks
// what a timer backend can only approximate (every n days or weeks, start and end boundaries,
// enabled state, power and network conditions, the rule for more than one instance), starts
// each program action as an argument vector (never through a shell) within the task's time
// limit, and records the run's time and result beside the task.
#pragma once

#include "scheduling/taskbackend.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

// The runner's own exit codes (an action's exit code passes through otherwise).
enum : int {
  rcUsage = 2,           // bad command line, or the task cannot be read
  rcNotDue = 0,          // a timer start for a trigger that has no run now: nothing ran
  rcConditions = 3,      // a condition of the task (power, network) is not met: nothing ran
  rcAlreadyRunning = 4,  // another instance runs and the task ignores new ones
  rcRefused = 5,         // started by hand, the task is disabled or may not start on demand;
                         // or started as root on another account's task store
  rcTimeLimit = 124,     // the time limit ended the run
  rcStopped = 143,       // SIGTERM stopped the run (a stop signal S gives 128 + S)
  rcCannotStart = 127,   // the program of an action cannot be started
};

struct TRunRequest {
  QString StoreRoot;
  QString TaskFile;        // the task's XML file in the store
  bool Scheduled = false;  // started by a backend's timer: run only when a trigger is due
  TBackendKind Timer = bkSystemd;
  int Trigger = -1;      // the trigger a cron line stands for; -1: any
  QString TimerZone;     // the zone a timer line's times were written for (--timer-zone)
  QString Zone;          // the task's zone, which the timer lines carry (--zone)
  QDateTime Now;         // the time the run takes as now; invalid: the clock's
  bool AtLogon = false;  // started at logon: run only when enabled with a logon trigger
  bool AtWakeUp = false;  // started when the computer woke up: run only when enabled with the
                          // wake-up trigger (HasWakeUpTrigger)
  // Neither: started by hand, which a disabled task or one that may not start on demand
  // refuses.
  // The environment the task's programs get ("NAME=value" entries); none: the runner's.
  std::optional<QByteArrayList> ActionEnvironment;
};

// Takes a TZ out of the runner's own environment, so that its judgement of a start depends on
// the clock, the zone files and the task alone, whatever zone a crontab's TZ= line,
// /etc/environment or a user manager's imported environment names; returns the environment as
// it was, which the task's programs get (ActionEnvironment). Changes the environment: to be
// called before the runner starts threads.
QByteArrayList SetAsideEnvironmentZone();

// The checks of the machine's state; each may be replaced (tests).
struct TRunConditions {
  std::function<bool()> OnAcPower;         // platform::OnAcPower by default
  std::function<bool()> NetworkAvailable;  // platform::NetworkAvailable by default
};
TRunConditions DefaultRunConditions();

// For a start as root on the task store of another account (StoreRoot is that account's, or sudo
// kept that account's HOME: platform::OtherAccountOfPlace): the line that refuses it. Such a
// start runs nothing and makes nothing in the store (rcRefused). Empty for every other start.
QString StoreRootRefusal(const QString &StoreRoot);

// Runs the task; the exit code of the program (see above). Each action runs in a process group
// of its own, which the time limit or a stop ends as a whole. Messages go to Log (standard
// error in the program).
int RunStoredTask(const TRunRequest &Request, const TRunConditions &Conditions,
                  const std::function<void(const QString &)> &Log);

// The task files of the store (all folders) whose definitions run when the computer wakes up:
// enabled, with the wake-up trigger (HasWakeUpTrigger).
QStringList WakeUpTaskFiles(const QString &StoreRoot);

// Watches logind on the system bus and, each time the computer has woken up (the signal
// PrepareForSleep with false), starts Runner ("qy-taskrun") with --wakeup for every task of
// WakeUpTaskFiles (only TaskFile among them when it is given), each as a process of its own
// that is not waited for. Returns when a stop signal (SIGTERM, SIGINT, SIGHUP) arrives: 0, or
// rcUsage when the system bus cannot be reached. Log gets a line when the watch begins and one
// per task started. The backends register one watch per task with the wake-up trigger.
int WatchWakeUps(const QString &StoreRoot, const QString &TaskFile, const QString &Runner,
                 const std::function<void(const QString &)> &Log);

// The argument vector of a program action: the program and its argument text split by the
// Windows command-line rules.
QStringList ActionArgv(const QString &Program, const QString &Arguments);

// The development command: "qy-taskrun --list", "--register", "--delete", "--backend" (see
// the program's usage text); its exit code.
int TaskRunCommand(const QStringList &Args, QTextStream &Out, QTextStream &Err);
