/*
 * Waits in rounds until Finished() holds: on the application's thread each round is a local event
 * loop quit by the caller's wake-up or a TickMs timer, elsewhere a plain sleep; Depth counts the
 * loops under way on this thread.
 */
#include "core/livewait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

thread_local int Depth = 0;

}  // namespace

int LiveWaitDepth() { return Depth; }

void WaitLive(const std::function<bool()> &Finished, const TWakeArm &Arm, int TickMs,
              const std::function<void()> &Tick)
{
  if (TickMs < 1)
    TickMs = 1;
  const QCoreApplication *app = QCoreApplication::instance();
  const bool live = app && QThread::currentThread() == app->thread();
  while (!Finished()) {
    if (!live) {
      QThread::msleep(unsigned(TickMs));
    } else {
      QEventLoop loop;
      std::shared_ptr<void> armed = Arm ? Arm(loop) : nullptr;
      // The timer also covers an end between the check above and the start of the loop.
      QTimer step;
      step.setInterval(TickMs);
      QObject::connect(&step, &QTimer::timeout, &loop, &QEventLoop::quit);
      step.start();
      ++Depth;
      const int rc = loop.exec();
      --Depth;
      armed.reset();
      // exec gives -1 while the application quits and returns at once, so the sleep keeps the wait
      // from spinning.
      if (rc != 0) {
        QCoreApplication::processEvents();
        QThread::msleep(unsigned(TickMs));
      }
    }
    if (Tick && !Finished())
      Tick();
  }
}
