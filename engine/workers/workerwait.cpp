/*
 * Every wait goes through WaitLive: it ends on Worker.Done() and is woken by the worker's end. The
 * RunWorkerAndWait variants only start the worker, directly or on a host, first.
 */
#include "engine/workers/workerwait.h"

#include "core/livewait.h"
#include "engine/workers/copythread.h"
#include "engine/workers/workerhost.h"

#include <QEventLoop>

void WaitForWorker(TWorkerThread &Worker, const std::function<void()> &Tick, int TickMs)
{
  WaitLive([&] { return Worker.Done(); },
           [&](QEventLoop &Loop) -> std::shared_ptr<void> {
             // A hosted worker never runs as its own QThread, so no finished signal would come;
             // ArmEndWake quits the loop instead.
             if (Worker.Hosted())
               return Worker.ArmEndWake(Loop, [&Loop] { Loop.quit(); });
             QObject::connect(&Worker, &QThread::finished, &Loop, &QEventLoop::quit,
                              Qt::QueuedConnection);
             return std::shared_ptr<void>();
           },
           TickMs, Tick);
}

void RunWorkerAndWait(TWorkerThread &Worker, const std::function<void()> &Tick, int TickMs)
{
  Worker.Start();
  WaitForWorker(Worker, Tick, TickMs);
}

void RunWorkerAndWait(TWorkerThread &Worker, TWorkerHost &Host, const std::function<void()> &Tick,
                      int TickMs)
{
  Worker.StartOn(Host);
  WaitForWorker(Worker, Tick, TickMs);
}
