// Watching and the backup countdown of Kavrin: starts and stops the watchers of the model, and
// every tick counts down to the next backup run, starts runs (periodic or asked for at once) and
// keeps the notification-area state. The tick period is given by the owner: one second in the
// program, a few milliseconds in tests.
#pragma once

#include "watchdog/trayicon.h"

#include <QObject>
#include <QTimer>

#include <functional>

class TMonitorModel;

class TBackupTimer : public QObject {
  Q_OBJECT
 public:
  explicit TBackupTimer(TMonitorModel &Model, int TickMs = 1000, QObject *Parent = nullptr);

  // Starts the watchers of the enabled tasks and the countdown (Interval in seconds; below 1 no
  // periodic runs). False, with nothing watching and the timer off, when no watcher could be
  // started.
  bool StartWatching(int Interval);
  // Stops the ticks first, then the watchers with the last waited backup run.
  void StopWatching();
  bool Watching() const { return FTimer.isActive(); }

  // One tick: the countdown, finished runs, a new run when due. Called by the timer.
  void Tick();

  int BuInterval = -1;
  int TimeCount = 0;
  bool InstantBackup = false;
  TTaskBarStatus Status = tbsOff;
  TTrayIcon *Tray = nullptr;  // optional

  // After every tick (the window updates its labels); ClockReset tells that a run started from
  // the countdown.
  std::function<void(bool ClockReset)> OnTick;

 private:
  void SetStatus(TTaskBarStatus NewStatus);
  TMonitorModel &FModel;
  QTimer FTimer;
};
