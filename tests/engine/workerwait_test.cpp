#include "engine/workers/workerwait.h"

#include "engine/copyerrors.h"
#include "engine/workers/copythread.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace {

QByteArray RandomData(qsizetype Size)
{
  QByteArray data(Size, Qt::Uninitialized);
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
  worker.SetPaused(true);  // never ends by itself
  int ticks = 0;
  RunWorkerAndWait(worker, [&] {
    if (++ticks == 3)
      worker.CancelThread();
  }, 1);
  ASSERT_TRUE(worker.Done());
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(worker.ErrorCode() & 0xFF, ceUserBreak);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dest.bin"))));
}

}  // namespace
