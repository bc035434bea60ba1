#include "watchdog/backuptimer.h"

#include "watchdog/monitormodel.h"

TBackupTimer::TBackupTimer(TMonitorModel &Model, int TickMs, QObject *Parent)
    : QObject(Parent), FModel(Model)
{
  FTimer.setInterval(TickMs);
  connect(&FTimer, &QTimer::timeout, this, &TBackupTimer::Tick);
}

bool TBackupTimer::StartWatching(int Interval)
{
  FModel.StartMonitoring();
  bool any = false;
  for (const auto &task : FModel.Tasks)
    any = any || task->DirWatch != nullptr;
  if (!any) {
    // Nothing is watched: back to the resting state, so the window shows no half-started watch.
    FModel.StopMonitoring();
    SetStatus(tbsOff);
    return false;
  }
  BuInterval = Interval > 0 ? Interval : -1;
  TimeCount = BuInterval;
  InstantBackup = false;
  FTimer.start();
  return true;
}

void TBackupTimer::StopWatching()
{
  // No tick may start a run while the last run is waited for.
  FTimer.stop();
  InstantBackup = false;
  if (FModel.Watching())
    FModel.StopMonitoring();
  SetStatus(tbsOff);
}

void TBackupTimer::SetStatus(TTaskBarStatus NewStatus)
{
  if (NewStatus == Status)
    return;
  Status = NewStatus;
  if (Tray && Tray->Visible())
    Tray->SetStatus(Status);
}

void TBackupTimer::Tick()
{
  const TTaskBarStatus newStatus = FModel.FileCount > 0 ? tbsRun : tbsWait;
  if (TimeCount > 0)
    --TimeCount;
  bool clockReset = false;
  if (TimeCount == 0) {
    TimeCount = BuInterval;
    clockReset = true;
    FModel.RunBackups(false);
    Status = tbsWait;
    InstantBackup = false;
    FModel.WarnDestination(3);
  } else if (InstantBackup) {
    FModel.RunBackups(false);
    Status = tbsWait;
    InstantBackup = false;
    FModel.WarnDestination(0);
  }
  // Right after a run the state still shows the files handed over; the next tick shows tbsWait.
  if (newStatus != Status) {
    Status = newStatus;
    if (Tray && Tray->Visible())
      Tray->SetStatus(Status);
  }
  if (OnTick)
    OnTick(clockReset);
}
