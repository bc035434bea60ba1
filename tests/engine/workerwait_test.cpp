/*
 * Tests RunWorkerAndWait, which starts a copy worker and waits for it while the waiting thread
 * runs the worker's progress handler. The first two tests use the plain form, optionally with a
 * tick function called on a period. The last two pass a TWorkerHost, whose single thread runs each
 * worker or batch in turn. They use a day-long period, so only the worker's announced end can end
 * the wait. Results are read only after Done is true.
 */
#include "engine/workers/workerwait.h"

#include "engine/copyerrors.h"
#include "engine/workers/copythread.h"
#include "engine/workers/workerhost.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace {

QByteArray RandomData(qsizetype Size)
{
  QByteArray data(Size, Qt::Uninitialized);
  // fillRange writes Size / 4 random 32-bit words; every caller passes a multiple of 4, so every
  // byte is set.
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), Size / 4);
  return data;
}

TEST(WorkerWait, ProgressIsHandledDuringTheWaitAndTheEndWakesIt)
{
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source.bin"));
  const QString dest = dir.filePath(QStringLiteral("dest.bin"));
  const QByteArray data = RandomData(256 * 1024);
  WriteFileBytes(source, data);

  TCopyThread worker(source, dest, 4096);
  int calls = 0;
  Qt::HANDLE handlerThread = nullptr;
  // Records the thread that ran the handler; the check after the wait expects the test's own
  // thread.
  worker.SetOnProgress([&](TFileAction, int64_t, bool) {
    ++calls;
    handlerThread = QThread::currentThreadId();
  });
  RunWorkerAndWait(worker);
  ASSERT_TRUE(worker.Done());
  EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(handlerThread, QThread::currentThreadId());  // the waiting (GUI) thread ran them
  QFile f(dest);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), data);
}

TEST(WorkerWait, TickMayCancelAPausedWorker)
{
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source.bin"));
  WriteFileBytes(source, RandomData(64 * 1024));

  TCopyThread worker(source, dir.filePath(QStringLiteral("dest.bin")), 1024);
  // Because the worker is paused, the wait can end only through the tick's cancel.
  worker.SetPaused(true);  // never ends by itself
  int ticks = 0;
  // The tick is called repeatedly during the wait; on the third call it cancels the worker.
  RunWorkerAndWait(worker, [&] {
    if (++ticks == 3)
      worker.CancelThread();
  }, 1);
  ASSERT_TRUE(worker.Done());
  EXPECT_GE(ticks, 3);
  // Only the low byte is compared, so the action bits above it do not matter.
  EXPECT_EQ(worker.ErrorCode() & 0xFF, ceUserBreak);
  // A cancelled copy leaves no destination file.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dest.bin"))));
}

// A copy worker that notes the thread its work ran on.
class TThreadProbe : public TCopyThread {
 public:
  using TCopyThread::TCopyThread;
  ~TThreadProbe() override { StopAndWait(); }
  QThread *RanOn = nullptr;

 protected:
  int Execute() override
  {
    // Records the thread before copying, so the test can compare it with the host's thread.
    RanOn = QThread::currentThread();
    return TCopyThread::Execute();
  }
};

TEST(WorkerWait, HostRunsWorkersInTurnOnOneThreadAndTheirEndWakesTheWait)
{
  QTemporaryDir dir;
  const QByteArray data = RandomData(96 * 1024);
  WriteFileBytes(dir.filePath(QStringLiteral("a.bin")), data);
  WriteFileBytes(dir.filePath(QStringLiteral("b.bin")), data.left(100));
  struct Case {
    const char *Source;
    int Code;
  };
  // A missing source in the middle shows that a failed worker leaves no destination and the next
  // worker still runs on the same thread.
  const Case cases[] = {{"a.bin", 0}, {"missing.bin", ecError | ceFileNotFound}, {"b.bin", 0}};
  TWorkerHost host;
  QThread *first = nullptr;
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Source);
    const QString dest = dir.filePath(QStringLiteral("out%1.bin").arg(index++));
    TThreadProbe worker(dir.filePath(QString::fromLatin1(c.Source)), dest, 16 * 1024);
    int calls = 0;
    worker.SetOnProgress([&](TFileAction, int64_t, bool) { ++calls; });
    // No timer step to fall back on: only the announced end can end the wait.
    RunWorkerAndWait(worker, host, {}, 24 * 3600 * 1000);
    ASSERT_TRUE(worker.Done());
    // Masked to 0xFFF so the error class and cause are compared and higher bits ignored.
    EXPECT_EQ(worker.ErrorCode() & 0xFFF, c.Code) << worker.SysErrorMsg().toStdString();
    ASSERT_NE(worker.RanOn, nullptr);
    EXPECT_NE(worker.RanOn, QThread::currentThread());
    EXPECT_EQ(worker.RanOn, host.Thread());
    // The first worker's thread is the reference every later worker must match.
    if (!first)
      first = worker.RanOn;
    EXPECT_EQ(worker.RanOn, first);
    if (c.Code == 0) {
      EXPECT_GT(calls, 0);
      QFile f(dest);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll().size(), QFileInfo(dir.filePath(QString::fromLatin1(c.Source))).size());
    } else {
      EXPECT_FALSE(QFile::exists(dest));
    }
  }
}

// A batch runs its workers in turn on the host's thread with one wait; each keeps its own
// result. A cancel during the second worker ends it as a cancelled copy, starts no third one, and
// leaves only the first among the finished ones.
TEST(WorkerWait, BatchRunsItsWorkersInTurnAndACancelEndsTheRest)
{
  QTemporaryDir dir;
  const QByteArray data = RandomData(64 * 1024);
  for (const char *name : {"a.bin", "b.bin", "c.bin"})
    WriteFileBytes(dir.filePath(QString::fromLatin1(name)), data);
  // Each round builds a fresh host and batch; with cancel, the second worker's first positive
  // progress call cancels the whole batch.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "whole");
    TWorkerHost host;
    TWorkerBatch batch;
    QList<TThreadProbe *> workers;
    // The third source is missing, so in the uncancelled round it ends with a not-found error yet
    // still counts as finished.
    for (const char *name : {"a.bin", "b.bin", "missing.bin"}) {
      auto worker = std::make_unique<TThreadProbe>(
          dir.filePath(QString::fromLatin1(name)),
          dir.filePath(QStringLiteral("out-%1-%2").arg(cancel).arg(QString::fromLatin1(name))),
          4096);
      // Raw pointers are kept before ownership moves into the batch, for the checks after the
      // wait.
      workers << worker.get();
      batch.Add(std::move(worker));
    }
    if (cancel)
      workers[1]->SetOnProgress([&](TFileAction, int64_t Count, bool) {
        if (Count > 0)
          batch.Cancel();
      });
    RunWorkerAndWait(batch, host, {}, 24 * 3600 * 1000);
    ASSERT_TRUE(batch.Done());
    EXPECT_EQ(workers[0]->ErrorCode(), 0);
    EXPECT_EQ(workers[0]->RanOn, host.Thread());
    EXPECT_EQ(workers[1]->RanOn, host.Thread());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out-%1-a.bin").arg(cancel))));
    if (cancel) {
      EXPECT_EQ(batch.Finished(), 1);
      EXPECT_EQ(workers[1]->ErrorCode() & 0xFF, ceUserBreak);
      EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out-1-b.bin"))));
      // The third worker never started: it is not done and recorded no thread.
      EXPECT_FALSE(workers[2]->Done());
      EXPECT_EQ(workers[2]->RanOn, nullptr);
    } else {
      EXPECT_EQ(batch.Finished(), 3);
      EXPECT_EQ(workers[1]->ErrorCode(), 0);
      EXPECT_EQ(workers[2]->ErrorCode() & 0xFFF, ecError | ceFileNotFound);
    }
  }
}

}  // namespace
