// qy-taskrun: the runner that the backends start for a scheduled task, and a small command for
// trying the task store from a shell (listing, registering and deleting tasks).
#include "core/format.h"
#include "core/translation.h"
#include "scheduling/calendar.h"
#include "scheduling/taskrunner.h"
#include "scheduling/taskstore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <pthread.h>
#include <algorithm>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
  // The signals that stop a run are taken through a descriptor by the run (taskrunner.cpp);
  // they are blocked before any thread starts, so none of them can end the runner unseen.
  sigset_t stopSignals, oldMask;
  sigemptyset(&stopSignals);
  for (int s : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &oldMask);

  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QTextStream out(stdout), err(stderr);

  TRunRequest request;
  request.StoreRoot = TTaskStore::DefaultRoot();
  QStringList rest;
  bool watch = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--store") && i + 1 < args.size()) {
      request.StoreRoot = args[++i];
    } else if (a == QLatin1String("--timer") && i + 1 < args.size()) {
      request.Scheduled = true;
      const QString kind = args[++i];
      request.Timer = kind == QLatin1String("cron") ? bkCron : bkSystemd;
    } else if (a == QLatin1String("--trigger") && i + 1 < args.size()) {
      // The number of a trigger: digits only.
      const QString value = args[++i];
      const bool digits =
          !value.isEmpty() && value.size() <= 9 &&
          std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
      if (!digits) {
        err << TryFormat(_("--trigger takes the number of a trigger, not \"%s\"."), {value})
            << Qt::endl;
        return rcUsage;
      }
      request.Trigger = value.toInt();
    } else if (a == QLatin1String("--timer-zone") && i + 1 < args.size()) {
      request.TimerZone = args[++i];
    } else if (a == QLatin1String("--zone") && i + 1 < args.size()) {
      request.Zone = args[++i];
    } else if (a == QLatin1String("--logon")) {
      request.AtLogon = true;
    } else if (a == QLatin1String("--wakeup")) {
      request.AtWakeUp = true;
    } else if (a == QLatin1String("--wake-watch")) {
      watch = true;
    } else {
      rest << a;
    }
  }
  // Root on another account's store (sudo that keeps the user's HOME) runs nothing there and
  // makes nothing there: no lock, run or state file of root's in the account's store.
  if (const QString refusal = StoreRootRefusal(request.StoreRoot); !refusal.isEmpty()) {
    err << refusal << Qt::endl;
    return rcRefused;
  }
  if (watch && rest.size() <= 1)
    return WatchWakeUps(request.StoreRoot, rest.value(0), QCoreApplication::applicationFilePath(),
                        [&](const QString &message) { err << message << Qt::endl; });
  const bool runTask = rest.size() == 1 && !rest[0].startsWith(QLatin1String("--"));
  // A start is judged on the clock and the zone files alone (before any thread starts); the
  // task's programs get the environment as it was.
  if (runTask)
    request.ActionEnvironment = SetAsideEnvironmentZone();
#ifdef QY_TASKRUN_TEST_CLOCK
  // Only the runner built for the tests takes its time from the environment, so that they can
  // fire a task's lines on the days they name.
  if (const QString now = qEnvironmentVariable("QY_TASKRUN_TEST_NOW"); !now.isEmpty()) {
    request.Now = QDateTime::fromString(now, Qt::ISODate);
    SetCalendarToday(request.Now.toLocalTime().date());
  }
#endif
  if (runTask) {
    request.TaskFile = rest[0];
    return RunStoredTask(request, DefaultRunConditions(),
                         [&](const QString &message) { err << message << Qt::endl; });
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return TaskRunCommand(QStringList{QStringLiteral("--store"), request.StoreRoot} + rest, out, err);
}
