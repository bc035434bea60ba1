// Helpers shared by the engine's reading and zip tests: test data, little-endian fields, files and
// folders, the private temporary folder, the programs' wait for a worker and the outside tools.
#pragma once

#include "core/privatetemp.h"
#include "engine/workers/copythread.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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

// A destination that takes Room bytes in all (overwritten ones count too) and then fewer than
// offered, without raising: a full device as a writer sees it.
class FullStream : public TMemoryStream {
 public:
  explicit FullStream(int64_t ARoom) : FRoom(ARoom) {}
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    const int64_t n = std::min(Count, FRoom);
    FRoom -= n;
    return TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t FRoom;
};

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

// The programs' wait: processes events until the worker is done; false after TimeoutMs.
inline bool WaitForWorker(const TWorkerThread &Worker, int TimeoutMs = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (!Worker.Done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
    if (timer.elapsed() > TimeoutMs)
      return false;
  }
  return true;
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

// ---- Outside tools --------------------------------------------------------------------------------

inline bool HaveProgram(const char *Name)
{
  return !QStandardPaths::findExecutable(QLatin1String(Name)).isEmpty();
}

// What a program run gave: Started false when it could not start; ExitCode -1 when it crashed or
// did not end in time.
struct ToolResult {
  bool Started = false;
  int ExitCode = -1;
  QByteArray Out, Err;
};

// Runs a program to its end (two minutes at most) with Input on its standard input, in WorkDir
// when one is given.
inline ToolResult RunProgram(const QString &Program, const QStringList &Args, const QByteArray &Input = QByteArray(),
                             const QString &WorkDir = QString())
{
  ToolResult r;
  QProcess p;
  if (!WorkDir.isEmpty())
    p.setWorkingDirectory(WorkDir);
  p.start(Program, Args);
  if (!p.waitForStarted(10000))
    return r;
  r.Started = true;
  p.write(Input);
  p.closeWriteChannel();
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}

// Runs a program to its end; true when it exits with 0. Out receives its standard output.
inline bool RunTool(const QString &Program, const QStringList &Args, const QString &WorkDir = QString(),
                    QByteArray *Out = nullptr)
{
  const ToolResult r = RunProgram(Program, Args, QByteArray(), WorkDir);
  if (!r.Started)
    return false;
  if (Out)
    *Out = r.Out;
  EXPECT_EQ(r.ExitCode, 0) << Program.toStdString() << ": " << r.Err.toStdString();
  return r.ExitCode == 0;
}

inline bool Python(const char *Script, const QStringList &Args, QByteArray *Out = nullptr)
{
  return RunTool(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QLatin1String(Script)} + Args, QString(), Out);
}

// A program on the PATH or at the path given.
inline bool HaveTool(const QString &Program)
{
  return !QStandardPaths::findExecutable(Program).isEmpty() || QFile::exists(Program);
}

// Ends the test when Program (a string literal) is not installed: a skip, or a failure where
// every outside peer is required (support/testutil.h).
#define REQUIRE_TOOL(Program)                                  \
  do {                                                         \
    if (!::enginetest::HaveTool(QStringLiteral(Program)))      \
      QY_MISSING_PEER(Program << " is not installed");         \
  } while (false)

// Runs a program in WorkDir; fails the test unless it exits with 0.
inline void RunToolIn(const QString &Program, const QStringList &Args, const QString &WorkDir)
{
  QProcess p;
  p.setWorkingDirectory(WorkDir);
  p.start(Program, Args);
  ASSERT_TRUE(p.waitForFinished(60000)) << Program.toStdString();
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(p.exitCode(), 0) << Program.toStdString() << ": "
                             << p.readAllStandardError().toStdString()
                             << p.readAllStandardOutput().toStdString();
}

// Runs a python snippet in WorkDir; fails the test unless it exits with 0.
inline void PythonIn(const char *Script, const QString &WorkDir)
{
  RunToolIn(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(Script)},
            WorkDir);
}

}  // namespace enginetest
