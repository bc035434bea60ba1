/*
 * Deflates data in fixed-size blocks on a pool of worker threads and hands each block's compressed
 * output to a sink in input order. Write fills the current job. A full block that more data follow
 * goes to Submit, which gives it the HistorySize bytes before it as a dictionary, queues it and
 * collects finished jobs until few enough are in flight. Each worker resets one raw deflate stream
 * per block and ends every block but the last with a sync flush, so the outputs join into one
 * deflate stream. Finish submits the last block, ending it with Z_FINISH, and collects the rest.
 */
#include "engine/streams/paralleldeflate.h"

#include "engine/streams/compress.h"
#include "engine/streams/zlibresult.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// One block: InLength bytes of In are used; the worker fills Out, OutLength and Result. Jobs come
// back through Spare with their buffers kept.
struct TParallelDeflate::TJob {
  std::vector<uint8_t> In;
  int64_t InLength = 0;
  std::vector<uint8_t> Dictionary;
  bool Last = false;
  std::vector<uint8_t> Out;
  int64_t OutLength = 0;
  int Result = Z_OK;  // the failing zlib result, Z_OK when none
  bool Done = false;  // guarded by the pool's mutex
};

// Queue, Order, Stop and each job's Done are touched under Mutex. Limit, twice the thread count,
// bounds the blocks in flight: with 4 threads Submit returns with at most 7.
struct TParallelDeflate::TPool {
  int Level;
  std::mutex Mutex;
  std::condition_variable WorkReady;
  std::condition_variable JobDone;
  std::deque<TJob *> Queue;                  // waiting for a thread
  std::deque<std::unique_ptr<TJob>> Order;   // in flight, in stream order (the owner's)
  std::vector<std::unique_ptr<TJob>> Spare;  // finished jobs whose buffers are used again
  bool Stop = false;
  size_t Limit;
  std::vector<std::thread> Threads;

  TPool(int ALevel, int Count) : Level(ALevel), Limit(size_t(Count) * 2)
  {
    Threads.reserve(size_t(Count));
    try {
      for (int i = 0; i < Count; ++i)
        Threads.emplace_back([this] { Run(); });
    } catch (...) {
      // Only threads that started are in Threads; Stop makes them leave their wait so the joins
      // end.
      StopThreads();  // the threads already started
      throw;
    }
  }

  ~TPool() { StopThreads(); }

  void StopThreads()
  {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Stop = true;
    }
    WorkReady.notify_all();
    for (std::thread &thread : Threads)
      thread.join();
  }

  void Run()
  {
    z_stream z{};
    // A failed init becomes every job's result, so its jobs still complete and Collect does not
    // wait forever on them.
    const int init = deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (;;) {
      TJob *job;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        // Stop is checked before the queue, so jobs still queued at shutdown are never deflated.
        WorkReady.wait(lock, [this] { return Stop || !Queue.empty(); });
        if (Stop)
          break;
        job = Queue.front();
        Queue.pop_front();
      }
      // Deflation runs outside the lock; Done is set under it, so Collect sees the finished Out.
      job->Result = init != Z_OK ? init : Deflate(z, *job);
      {
        std::lock_guard<std::mutex> lock(Mutex);
        job->Done = true;
      }
      JobDone.notify_all();
    }
    if (init == Z_OK)
      deflateEnd(&z);
  }

  // Deflates one block on its own, primed with its dictionary: Z_OK or zlib's failure.
  static int Deflate(z_stream &Z, TJob &Job)
  {
    int result = deflateReset(&Z);
    if (result == Z_OK && !Job.Dictionary.empty())
      result = deflateSetDictionary(&Z, Job.Dictionary.data(), uInt(Job.Dictionary.size()));
    if (result != Z_OK)
      return result;
    // Out is sized for the worst case up front, so the loop usually runs once.
    const size_t bound = deflateBound(&Z, uLong(Job.InLength)) + 16;
    if (Job.Out.size() < bound)
      Job.Out.resize(bound);
    Job.OutLength = 0;
    Z.next_in = Job.In.data();
    Z.avail_in = uInt(Job.InLength);
    const int flush = Job.Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      Z.next_out = Job.Out.data() + Job.OutLength;
      Z.avail_out = uInt(Job.Out.size() - size_t(Job.OutLength));
      result = deflate(&Z, flush);
      Job.OutLength = int64_t(Job.Out.size()) - Z.avail_out;
      if (result == Z_STREAM_END)
        return Z_OK;
      // Z_BUF_ERROR only means zlib could make no progress for lack of room, which the doubling
      // below gives.
      if (result < 0 && result != Z_BUF_ERROR)
        return result;
      // A sync flush is complete when zlib leaves room in the output.
      if (flush == Z_SYNC_FLUSH && Z.avail_out > 0 && Z.avail_in == 0)
        return Z_OK;
      // After doubling, next_out is set again at OutLength, so output already made is kept.
      if (Z.avail_out == 0)
        Job.Out.resize(Job.Out.size() * 2);
    }
  }
};

TParallelDeflate::TParallelDeflate(int Level, int Threads, TSink Sink)
    : FSink(std::move(Sink)),
      FPool(std::make_unique<TPool>(Level, std::max(Threads, 1))),
      FCurrent(std::make_unique<TJob>()),
      FHistory(new uint8_t[HistorySize])
{
  FCurrent->In.resize(BlockSize);
}

TParallelDeflate::~TParallelDeflate()
{
  // The pool stops before the jobs it may still be working on go.
  FPool.reset();
}

void TParallelDeflate::SetHistory(const uint8_t *Data, int64_t Count)
{
  // With Count 100000 and HistorySize 32768 this keeps bytes 67232 to 99999.
  FHistoryLength = std::min(Count, HistorySize);
  std::memcpy(FHistory.get(), Data + Count - FHistoryLength, size_t(FHistoryLength));
}

void TParallelDeflate::Write(const uint8_t *Data, int64_t Count)
{
  while (Count > 0) {
    // A full block goes only when more data follow: the last block always ends the stream.
    if (FCurrent->InLength == BlockSize)
      Submit(false);
    const int64_t piece = std::min(Count, BlockSize - FCurrent->InLength);
    std::memcpy(FCurrent->In.data() + FCurrent->InLength, Data, size_t(piece));
    FCurrent->InLength += piece;
    FTotalIn += piece;
    Data += piece;
    Count -= piece;
  }
}

void TParallelDeflate::Finish()
{
  if (FFinished)
    return;
  FFinished = true;
  Submit(true);
  Collect(0);
}

void TParallelDeflate::Submit(bool Last)
{
  std::unique_ptr<TJob> job = std::move(FCurrent);
  job->Last = Last;
  // The job gets its own copy because the owner overwrites FHistory next, while the worker may
  // still be running.
  job->Dictionary.assign(FHistory.get(), FHistory.get() + FHistoryLength);
  // The next block's dictionary: the last 32 KiB before it.
  if (job->InLength >= HistorySize) {
    FHistoryLength = HistorySize;
    std::memcpy(FHistory.get(), job->In.data() + job->InLength - HistorySize, size_t(HistorySize));
  } else {
    // For a 10 KiB block, the last 22 KiB of the old history move down and the block follows,
    // giving 32 KiB again.
    const int64_t keep = std::min(FHistoryLength, HistorySize - job->InLength);
    std::memmove(FHistory.get(), FHistory.get() + FHistoryLength - keep, size_t(keep));
    std::memcpy(FHistory.get() + keep, job->In.data(), size_t(job->InLength));
    FHistoryLength = keep + job->InLength;
  }
  {
    std::lock_guard<std::mutex> lock(FPool->Mutex);
    FPool->Queue.push_back(job.get());
    FPool->Order.push_back(std::move(job));
  }
  FPool->WorkReady.notify_one();

  // Spare is touched only by the owner's thread, so it needs no lock.
  if (!FPool->Spare.empty()) {
    FCurrent = std::move(FPool->Spare.back());
    FPool->Spare.pop_back();
  } else {
    FCurrent = std::make_unique<TJob>();
    FCurrent->In.resize(BlockSize);
  }
  FCurrent->InLength = 0;
  FCurrent->Done = false;
  FCurrent->Result = Z_OK;
  // The last block is left for Finish, which collects with Keep 0.
  if (!Last)
    Collect(FPool->Limit - 1);
}

void TParallelDeflate::Collect(size_t Keep)
{
  for (;;) {
    std::unique_ptr<TJob> job;
    {
      std::unique_lock<std::mutex> lock(FPool->Mutex);
      if (FPool->Order.empty())
        return;
      if (!FPool->Order.front()->Done) {
        if (FPool->Order.size() <= Keep)
          return;
        // Only the oldest job is waited for, so the sink gets blocks in stream order even when
        // later ones finish first.
        FPool->JobDone.wait(lock, [this] { return FPool->Order.front()->Done; });
      }
      job = std::move(FPool->Order.front());
      FPool->Order.pop_front();
    }
    // A failed job raises before its output reaches the sink, and later jobs stay in Order.
    if (job->Result != Z_OK)
      throw EZCompressionError(ZlibResultText(job->Result));
    FSink(job->Out.data(), job->OutLength);
    FTotalOut += job->OutLength;
    // The finished job goes back to Spare so its input and output buffers are used again.
    FPool->Spare.push_back(std::move(job));
  }
}
