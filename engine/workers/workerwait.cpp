#include "engine/workers/workerwait.h"

#include "engine/workers/copythread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void WaitForWorker(TWorkerThread &Worker, const std::function<void()> &Tick, int TickMs)
{
  if (TickMs < 1)
    TickMs = 1;
  if (!QCoreApplication::instance()) {
    while (!Worker.Done()) {
      QThread::msleep(unsigned(TickMs));
      if (Tick && !Worker.Done())
        Tick();
    }
    return;
  }
  QEventLoop loop;
  QObject::connect(&Worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  // The timer also covers an end between the check below and the start of the loop.
  QTimer timer;
  timer.setInterval(TickMs);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (Tick && !Worker.Done())
      Tick();
    if (Worker.Done())
      loop.quit();
  });
  timer.start();
  while (!Worker.Done())
    loop.exec();
}

void RunWorkerAndWait(TWorkerThread &Worker, const std::function<void()> &Tick, int TickMs)
{
  Worker.Start();
  WaitForWorker(Worker, Tick, TickMs);
}
