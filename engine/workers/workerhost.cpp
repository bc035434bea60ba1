/*
 * Runs workers on one long-lived QThread. Post hands over one worker at a time through FQueued
 * under FMutex; Serve, on that thread, takes it, empties the slot and runs it. FCond serves both
 * sides: posters wait for an empty slot, the thread waits for a worker or FQuit. TWorkerBatch runs
 * its workers' RunWork in turn inside its own Execute, keeping FCurrent under its mutex so Cancel
 * reaches the worker in hand.
 */
#include "engine/workers/workerhost.h"

#include "engine/workers/copythread.h"

class TWorkerHost::TThread : public QThread {
 public:
  explicit TThread(TWorkerHost &Host) : FHost(Host) {}

 protected:
  void run() override { FHost.Serve(); }

 private:
  TWorkerHost &FHost;
};

TWorkerHost::TWorkerHost() = default;

QThread *TWorkerHost::Thread() const { return FThread.get(); }

TWorkerHost::~TWorkerHost()
{
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FQuit = true;
  }
  // Serve returns only when FQuit is set and the slot is empty, so a worker still queued runs
  // before the thread ends.
  FCond.notify_all();
  if (FThread)
    FThread->wait();
}

void TWorkerHost::Post(TWorkerThread *Worker)
{
  std::unique_lock<std::mutex> lock(FMutex);
  // One worker at a time: a second one waits until the first has been taken.
  FCond.wait(lock, [&] { return FQueued == nullptr; });
  FQueued = Worker;
  if (!FThread) {
    // Created under the lock with the first worker, so Thread() stays nullptr until then.
    FThread = std::make_unique<TThread>(*this);
    FThread->start();
  }
  lock.unlock();
  FCond.notify_all();
}

void TWorkerHost::Serve()
{
  QThread::Priority current = QThread::NormalPriority;
  for (;;) {
    TWorkerThread *worker = nullptr;
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FCond.wait(lock, [&] { return FQueued != nullptr || FQuit; });
      if (!FQueued)
        return;
      worker = FQueued;
      FQueued = nullptr;
    }
    // Wakes a waiting Post as soon as the slot is empty, so the next worker can queue while this
    // one runs.
    FCond.notify_all();
    // Each worker runs with the priority it was created with.
    if (worker->FPriority != current && worker->FPriority != QThread::InheritPriority) {
      current = worker->FPriority;
      QThread::currentThread()->setPriority(current);
    }
    worker->RunHosted();
  }
}

// ---- TWorkerBatch -----------------------------------------------------------------------------

TWorkerBatch::TWorkerBatch() : TWorkerThread(1, QThread::NormalPriority) {}

TWorkerBatch::~TWorkerBatch()
{
  Cancel();
  StopAndWait();
}

void TWorkerBatch::Add(std::unique_ptr<TWorkerThread> Worker)
{
  FWorkers.push_back(std::move(Worker));
}

void TWorkerBatch::Cancel()
{
  std::lock_guard<std::mutex> lock(FMutex);
  RequestBreak();
  if (FCurrent)
    FCurrent->RequestBreak();
}

int TWorkerBatch::Execute()
{
  for (const std::unique_ptr<TWorkerThread> &worker : FWorkers) {
    WaitIfPaused();
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FUserBreak.load())
        return ceUserBreak;
      FCurrent = worker.get();
      // Set under FMutex with FCurrent, so a Cancel either finds this worker or has set the break
      // flag this check already saw.
      worker->FStarted = true;
    }
    worker->RunWork();
    std::lock_guard<std::mutex> lock(FMutex);
    FCurrent = nullptr;
    // A cancel that came while the worker ran leaves it out of the finished ones.
    if (FUserBreak.load())
      return ceUserBreak;
    // Example: three workers and a cancel while the second runs leave FFinished at 1, and Execute
    // returns ceUserBreak.
    ++FFinished;
  }
  return 0;
}

void TWorkerBatch::FinishThread(int AError)
{
  // The code is stored before MarkDone, so it is in place once the batch reads as Done.
  FError = AError;
  MarkDone();
}
