#include "engine/workers/workerwait.h"

#include "core/livewait.h"
#include "engine/workers/copythread.h"

#include <QEventLoop>

void WaitForWorker(TWorkerThread &Worker, const std::function<void()> &Tick, int TickMs)
{
  WaitLive([&] { return Worker.Done(); },
           [&](QEventLoop &Loop) {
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
