// A long-lived thread that runs workers one after another (TWorkerThread::StartOn), for callers
// that run many short workers in a row: each worker's work runs there as it would on a thread of
// its own, without a thread started and ended per worker.
#pragma once

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

class TWorkerThread;

class TWorkerHost {
 public:
  TWorkerHost();
  // Ends the thread once the work in hand (if any) has ended; the workers handed over must be
  // Done or deleted by then, or they are run to their end first.
  ~TWorkerHost();
  TWorkerHost(const TWorkerHost &) = delete;
  TWorkerHost &operator=(const TWorkerHost &) = delete;

  // The host's thread (nullptr until the first worker is handed over).
  QThread *Thread() const;

 private:
  friend class TWorkerThread;
  class TThread;
  // Queues Worker's work; the thread is started with the first one. While a worker waits in the
  // queue, the next one waits here for its turn: a caller that may start a worker from inside
  // the wait for another (a progress handler) starts that one on a thread of its own.
  void Post(TWorkerThread *Worker);
  // The thread's loop: runs the queued works until the host ends.
  void Serve();

  std::unique_ptr<TThread> FThread;
  std::mutex FMutex;
  std::condition_variable FCond;
  TWorkerThread *FQueued = nullptr;
  bool FQuit = false;
};
