// Helpers of the tests of the writing copy workers: fixtures, the programs' wait for a worker,
// progress recording, little-endian fields, and the outside tools that check what was written.
#pragma once

#include "engine_testutil.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine/workers/copythread.h"
#include "engine/files/filedata.h"
#include "engine/workers/gzipthread.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace writertest {

using enginetest::Crc;
using enginetest::SetMTime;
using enginetest::WaitForWorker;

inline QByteArray RandomBytes(int Size, quint32 Seed = 7)
{
  return enginetest::RandomBytes(Size, Seed);
}

// Text-like data that compresses well.
inline QByteArray TextBytes(int Size)
{
  QByteArray data;
  data.reserve(Size);
  for (int i = 0; data.size() < Size; ++i)
    data += "line " + QByteArray::number(i) + " of some text that repeats\n";
  data.truncate(Size);
  return data;
}

inline QByteArray ReadFile(const QString &Path)
{
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray RawInflate(const QByteArray &Data, bool *Complete = nullptr)
{
  z_stream z{};
  inflateInit2(&z, -15);
  QByteArray out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
  z.avail_in = uInt(Data.size());
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, int(sizeof buffer - z.avail_out));
  } while (r == Z_OK);
  if (Complete)
    *Complete = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

inline uint64_t Le(const QByteArray &Data, qsizetype Offset, int Width)
{
  uint64_t v = 0;
  for (int i = Width - 1; i >= 0; --i)
    v = (v << 8) | uint8_t(Data.at(Offset + i));
  return v;
}

inline time_t MTime(const QString &Path)
{
  struct stat st;
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

// Processes events for Ms milliseconds: the time a paused worker is given to show that it
// stays where it is.
inline void ProcessFor(int Ms)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
}

// Processes events until Condition holds; false when it still does not after TimeoutMs.
inline bool ProcessUntil(const std::function<bool()> &Condition, int TimeoutMs = 30000)
{
  return ProcessEventsUntil(Condition, TimeoutMs);
}

using TCall = std::tuple<TFileAction, int64_t, bool>;

// Records the progress calls and lets a test act at one of them; AllOnGuiThread tells whether
// every call arrived on the GUI thread.
struct ProgressLog {
  std::vector<TCall> Calls;
  bool AllOnGuiThread = true;
  std::function<void(int Index)> Hook;

  TFileProgressEvent Handler()
  {
    return [this](TFileAction A, int64_t C, bool S) {
      AllOnGuiThread = AllOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
      Calls.emplace_back(A, C, S);
      if (Hook)
        Hook(int(Calls.size()) - 1);
    };
  }
  // The calls of one action, in order.
  std::vector<int64_t> Counts(TFileAction Action) const
  {
    std::vector<int64_t> counts;
    for (const TCall &c : Calls)
      if (std::get<0>(c) == Action)
        counts.push_back(std::get<1>(c));
    return counts;
  }
};

// A device source over bytes in memory that claims Size bytes (its announced size may differ
// from what the stream holds, as for a source that changes while it is read).
inline TFileData DeviceSource(const QString &Name, const QByteArray &Data, int64_t Size,
                              uint32_t BufferSize = 4096, time_t MTimeSeconds = 1300000000)
{
  TFileData source;
  source.Reset();
  source.FileName = Name;
  source.FullPath = QStringLiteral("device:/") + Name;
  source.FileSize = Size;
  source.StreamData.FileStream = std::make_shared<TMemoryStream>(Data);
  source.StreamData.BufferSize = BufferSize;
  source.TimeStamps.Valid = true;
  source.TimeStamps.LastWriteTime = UnixTimeToFileTime(uint32_t(MTimeSeconds));
  source.TimeStamps.CreationTime = source.TimeStamps.LastAccessTime = source.TimeStamps.LastWriteTime;
  return source;
}

// Flips one byte of a file in place.
inline void FlipByte(const QString &Path, qint64 Offset)
{
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(Offset));
  char c = 0;
  ASSERT_TRUE(f.getChar(&c));
  ASSERT_TRUE(f.seek(Offset));
  ASSERT_TRUE(f.putChar(char(c ^ 0x5A)));
}

// A writing worker that damages the written file just before it is verified: when Damage is
// set, one byte at DamageAt (from the start; negative: from the end) is flipped.
class DamagingWorker : public TWinCopyThread {
 public:
  using TWinCopyThread::TWinCopyThread;
  ~DamagingWorker() override { StopAndWait(); }
  qint64 DamageAt = -1;
  bool Damage = false;

 protected:
  int VerifyWritten(const QString &FileName) override
  {
    if (Damage)
      FlipByte(FileName, DamageAt >= 0 ? DamageAt : QFileInfo(FileName).size() + DamageAt);
    return TWinCopyThread::VerifyWritten(FileName);
  }
};

// The writer tests' fixture: a temporary folder, its paths and the files in it.
class WriterTest : public ::testing::Test {
 protected:
  QString Path(const QString &Name) const { return FDir.path() + QLatin1Char('/') + Name; }
  QStringList Entries() const
  {
    return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QTemporaryDir FDir;
};

// ---- Outside tools ---------------------------------------------------------------------------

// Unpacks an encrypted gzip ("gze") or encrypted single file ("enc") with the python peer into
// Out; returns its answer line ("ok ..." or "fail ...").
inline QString AesPeerUnpack(const char *Kind, const QByteArray &Password, const QString &In,
                             const QString &Out)
{
  const QString job = QStringLiteral("%1 %2 %3 %4\n")
                          .arg(QLatin1String(Kind),
                               Password.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(Password.toHex()),
                               In, Out);
  const ToolResult r = RunAesPeer({QStringLiteral("unpack")}, job.toLocal8Bit());
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  return QString::fromLocal8Bit(r.Out).trimmed();
}

}  // namespace writertest
