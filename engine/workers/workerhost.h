// A long-lived thread that runs workers one after another (TWorkerThread::StartOn), for callers
// that run many short workers in a row: each worker's work runs there as it would on a thread of
// its own, without a thread started and ended per worker.
#pragma once

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/workers/copythread.h"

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

// Many short works as one worker: the workers handed over (created unstarted, their options set)
// run one after another on the batch's thread, each in place as it would run on a thread of its
// own, so a caller that restores many small files waits once per batch instead of once per file.
// The batch follows the protocol of copythread.h: Start / StartOn, Done, deletion. Cancel ends
// the worker in hand and starts no further one; a pause holds the batch before its next worker.
// Progress calls of the workers go to their own handlers as usual.
class TWorkerBatch : public TWorkerThread {
 public:
  TWorkerBatch();
  ~TWorkerBatch() override;

  // Before Start only.
  void Add(std::unique_ptr<TWorkerThread> Worker);
  int Count() const { return int(FWorkers.size()); }
  TWorkerThread &Worker(int Index) const { return *FWorkers[size_t(Index)]; }
  // After Done: the workers that ran to their end, in order, before a cancel was seen; the
  // worker at this index (when there is one and it ran) is the one a cancel ended or found
  // running.
  int Finished() const { return FFinished; }

  // Cancels the worker in hand and starts no further one.
  void Cancel();

 protected:
  int Execute() override;
  void FinishThread(int AError) override;

 private:
  std::vector<std::unique_ptr<TWorkerThread>> FWorkers;
  std::mutex FMutex;
  TWorkerThread *FCurrent = nullptr;
  int FFinished = 0;
};
