// Helpers shared by the engine's reading and zip tests: test data, little-endian fields, files and
// folders, the private temporary folder, the programs' wait for a worker; the outside tools come
// from support/tools.h.
#pragma once

#include "core/livewait.h"
#include "core/privatetemp.h"
#include "engine/workers/copythread.h"
#include "support/testutil.h"
#include "support/teststreams.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace enginetest {

// ---- Data -----------------------------------------------------------------------------------------

inline QByteArray RandomBytes(int Size, quint32 Seed)
{
  QByteArray data(Size, Qt::Uninitialized);
  QRandomGenerator gen(Seed);
  for (int i = 0; i < Size; ++i)
    data[i] = char(gen.bounded(256));
  return data;
}

// Size bytes of numbered lines "line <n>" followed by Tail: text that compresses well.
inline QByteArray NumberedLines(int Size, const char *Tail)
{
  QByteArray data;
  for (int i = 0; data.size() < Size; ++i)
    data += "line " + QByteArray::number(i) + Tail;
  data.truncate(Size);
  return data;
}

inline uint32_t Crc(const QByteArray &Data)
{
  return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(Data.constData()), uInt(Data.size())));
}


// Raw deflate as zip members hold it.
inline QByteArray Deflate(const QByteArray &Data)
{
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out(int(deflateBound(&z, uLong(Data.size()))), Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
  z.avail_in = uInt(Data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.truncate(int(z.total_out));
  deflateEnd(&z);
  return out;
}

// ---- Little-endian fields -------------------------------------------------------------------------

inline void Add16(QByteArray &B, uint32_t V)
{
  B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF));
}

inline void Add32(QByteArray &B, uint32_t V)
{
  Add16(B, V & 0xFFFF);
  Add16(B, V >> 16);
}

inline QByteArray Le16(uint16_t v)
{
  QByteArray b(2, '\0');
  qToLittleEndian<quint16>(v, b.data());
  return b;
}

inline QByteArray Le32(uint32_t v)
{
  QByteArray b(4, '\0');
  qToLittleEndian<quint32>(v, b.data());
  return b;
}

inline QByteArray Le64(uint64_t v)
{
  QByteArray b(8, '\0');
  qToLittleEndian<quint64>(v, b.data());
  return b;
}

// ---- Files and folders ----------------------------------------------------------------------------

inline QByteArray ReadFile(const QString &Path)
{
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QStringList Entries(const QString &Dir)
{
  return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

inline void SetMTime(const QString &Path, time_t Time)
{
  struct utimbuf t{Time, Time};
  ASSERT_EQ(::utime(QFile::encodeName(Path).constData(), &t), 0) << Path.toStdString();
}

// This test's private temporary folder: a fresh one below a folder of its own.
class PrivateTempBelow {
 public:
  PrivateTempBelow() : FEnv("TMPDIR", QFile::encodeName(FBase.path())) { RemovePrivateTempDir(); }
  ~PrivateTempBelow() { RemovePrivateTempDir(); }

 private:
  QTemporaryDir FBase;
  ScopedEnv FEnv;
};

// ---- Running a worker -----------------------------------------------------------------------------

// The programs' wait (core/livewait.h, as workers/workerwait.h runs it): events are processed
// and the worker's end wakes the wait; false when the worker is still running after TimeoutMs.
inline bool WaitForWorker(const TWorkerThread &Worker, int TimeoutMs = 60000)
{
  QElapsedTimer timer;
  timer.start();
  WaitLive([&] { return Worker.Done() || timer.elapsed() > TimeoutMs; },
           [&](QEventLoop &Loop) {
             QObject::connect(&Worker, &QThread::finished, &Loop, &QEventLoop::quit,
                              Qt::QueuedConnection);
             return std::shared_ptr<void>();
           },
           10);
  return Worker.Done();
}

// Starts the worker unless it runs already, waits for it (WaitForWorker) and returns its code.
inline int StartAndWait(TWorkerThread &Worker)
{
  Worker.Start();
  if (!WaitForWorker(Worker)) {
    ADD_FAILURE() << "the worker did not finish";
    return -1;
  }
  return Worker.ErrorCode();
}

// ---- Outside tools (support/tools.h) --------------------------------------------------------------

using ::HaveTool;
using ::Python;
using ::PythonIn;
using ::RunProgram;
using ::RunTool;
using ::RunToolIn;
using ::ToolResult;

}  // namespace enginetest
