/*
 * Runs the copy worker TCopyThread and its helpers end to end on temporary files, pipes, devices
 * and memory streams. A test builds a worker, hooks a ProgressLog to its progress calls and starts
 * it, on its own thread or on a TWorkerHost. It then waits for the worker and checks the error
 * code, the system message, the destination's bytes, mode, times and attributes, and that no
 * temporary file remains. TestWorker exposes protected steps so a Body lambda can run one of them
 * alone. Fault streams and kernel-copy probes inject failures, short reads and counted calls. A
 * Watchdog ends the run if a test deadlocks.
 */
#include "engine/workers/copythread.h"
#include "engine/workers/workerhost.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include "writer_testutil.h"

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
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// ---- Helpers ---------------------------------------------------------------------------------

using enginetest::Deflate;
using enginetest::Entries;
using writertest::Crc;
using writertest::MTime;
using writertest::ProcessFor;
using writertest::ProcessUntil;
using writertest::ProgressLog;
using writertest::RandomBytes;
using writertest::ReadFile;
using writertest::SetMTime;
using writertest::TCall;
using writertest::WaitForWorker;


// Ends the test program when a test hangs (a deadlock would otherwise stall the whole run).
class Watchdog {
 public:
  // The thread starts at construction and sleeps on the condition until Seconds pass or the
  // destructor sets FStop. The predicate form also handles spurious wakeups and a stop that
  // arrives before the wait begins.
  explicit Watchdog(int Seconds)
      : FThread([this, Seconds] {
          std::unique_lock<std::mutex> lock(FMutex);
          if (!FCond.wait_for(lock, std::chrono::seconds(Seconds), [this] { return FStop; })) {
            std::fprintf(stderr, "deadlock: the test did not finish in %d s\n", Seconds);
            // _Exit ends the process at once, without running destructors or atexit handlers that
            // a stuck worker could block. The runner sees exit status 3.
            std::_Exit(3);
          }
        })
  {
  }
  // FStop is set under the mutex before notifying, so the stop can't slip in between the predicate
  // check and the wait. join then returns promptly.
  ~Watchdog()
  {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FCond.notify_all();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FStop = false;
  // Declared last because members are built in declaration order. This way the mutex, condition
  // and flag exist before the thread started in the constructor touches them.
  std::thread FThread;
};

// A copy worker whose work a test gives, with the protected operations opened up.
class TestWorker : public TCopyThread {
 public:
  using TCopyThread::TCopyThread;
  // Stops the thread while Body, ProgressEntered and this class's overrides still exist. Once
  // TCopyThread's destructor runs, virtual calls no longer reach these overrides.
  ~TestWorker() override { StopAndWait(); }

  // When set, runs in place of the normal work. Its return value is the worker's result, which the
  // tests read back through ErrorCode.
  std::function<int(TestWorker &)> Body;
  // Counts entries into DoProgress on the worker thread before the call reaches the GUI thread.
  // This lets a test see that a progress call is pending while no events are being processed.
  std::atomic<int> ProgressEntered{0};

  using TCopyThread::CompareStreams;
  using TCopyThread::CopyStreamBlocks;
  using TCopyThread::EncryptBlocks;
  using TCopyThread::FinishCopy;
  using TCopyThread::InflateGzData;
  using TCopyThread::InflateStream;
  using TCopyThread::OpenFiles;
  using TCopyThread::ReadSource;
  // Copies the first Count bytes of the worker's read buffer, as ReadSource left it. Count is
  // narrowed to int.
  QByteArray Block(int64_t Count) const { return QByteArray(reinterpret_cast<const char *>(FBuffer.get()), int(Count)); }
  using TCopyThread::SetEncryption;
  using TCopyThread::SetSysError;
  uint32_t Crc() const { return FCrc; }
  int64_t Uncompressed() const { return UTotal; }
  int64_t Compressed() const { return CTotal; }
  uint32_t WriteMode() const { return FWriteMode; }
  bool Verify() const { return FVerify; }
  bool Compress() const { return FCompress; }
  void SetCompress(bool Value) { FCompress = Value; }
  // Sets the uncompressed and compressed totals that the finishing step turns into Ratio.
  void SetTotals(int64_t U, int64_t C)
  {
    UTotal = U;
    CTotal = C;
  }
  bool UserBreak() const { return FUserBreak.load(); }

 protected:
  // Without a Body, falls back to the normal copy.
  int Execute() override { return Body ? Body(*this) : TCopyThread::Execute(); }
  // Counts before forwarding, because the forwarded call can block until the GUI thread handles
  // it.
  void DoProgress(TFileAction A, int64_t C, bool S) override
  {
    ++ProgressEntered;
    TCopyThread::DoProgress(A, C, S);
  }
};

// A stream that fails or takes fewer bytes when written.
class FailingStream : public TMemoryStream {
 public:
  enum Mode { ThrowWriteError, ThrowStreamError, ShortWrite };
  FailingStream(Mode M, int Code) : FMode(M), FCode(Code) {}
  // The two throwing modes raise the exception types the block copy maps to error codes.
  // ShortWrite stores half of Count and reports that smaller count, which the block copy must
  // treat as low disk space (0x1107 below).
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    switch (FMode) {
      case ThrowWriteError: throw copythread::EWriteFileStreamError(FCode);
      case ThrowStreamError: throw EStreamError(QStringLiteral("stream broke"), uint32_t(FCode));
      case ShortWrite: return TMemoryStream::Write(Buffer, Count / 2);
    }
    return 0;
  }

 private:
  Mode FMode;
  int FCode;
};

// A memory stream that hands out at most Chunk bytes per read (as a device does) and counts reads.
class ChunkedStream : public TMemoryStream {
 public:
  ChunkedStream(const QByteArray &Data, int64_t Chunk) : TMemoryStream(Data), FChunk(Chunk) {}
  // Each read returns at most FChunk bytes, so callers must loop to fill a block. Reads lets a
  // test prove that no data was read at all.
  int64_t Read(void *Buffer, int64_t Count) override
  {
    ++Reads;
    return TMemoryStream::Read(Buffer, std::min(Count, FChunk));
  }
  int Reads = 0;

 private:
  int64_t FChunk;
};

// Permission bits plus the set-id and sticky bits. Returns 0 when stat fails, which can't be told
// apart from a real mode of 0.
mode_t Mode(const QString &Path)
{
  struct stat st;
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class CopyThreadTest : public ::testing::Test {
 protected:
  // Every test file lives in the fixture's temporary folder, which is removed when the fixture
  // ends.
  QString Path(const QString &Name) const { return FDir.path() + QLatin1Char('/') + Name; }
  QString Source() const { return Path(QStringLiteral("source.bin")); }
  QString Dest() const { return Path(QStringLiteral("dest.bin")); }
  // The folder holds exactly these names (no temporary file left behind).
  void ExpectEntries(const QStringList &Names)
  {
    // Sorted so the order Names are given in doesn't matter when compared with Entries.
    QStringList expected = Names;
    expected.sort();
    EXPECT_EQ(Entries(FDir.path()), expected);
  }

  QTemporaryDir FDir;
};

// The protocol of the workers (cancel, pause, progress calls, Done, deletion) holds alike on a
// thread of the worker's own and on a host's long-lived thread.
class WorkerPlaces : public CopyThreadTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter picks where the worker runs: true runs it on the fixture's host thread, false on
  // a thread of its own.
  void Begin(TWorkerThread &Worker)
  {
    if (GetParam())
      Worker.StartOn(FHost);
    else
      Worker.Start();
  }

  // As a fixture member, the host outlives every worker a test creates or deletes in its body.
  TWorkerHost FHost;
};

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPlaces, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           // Names the two instances so a failure shows which placement broke.
                           return Info.param ? "OnHost" : "OwnThread";
                         });

// ---- Plain copy ------------------------------------------------------------------------------

TEST_F(CopyThreadTest, CopiesInBlocksWithProgressTimeAndAttributes)
{
  // Three full 64 KiB blocks and a partial fourth, so the log must hold the announcement and four
  // running counts.
  const QByteArray data = RandomBytes(3 * 65536 + 1234);
  WriteFileBytes(Source(), data);
  SetMTime(Source(), 1500000000);
  // A read-only source, to check that its missing write bits reach the copy, since attributes are
  // copied by default.
  ASSERT_EQ(::chmod(QFile::encodeName(Source()).constData(), 0444), 0);  // read-only

  ProgressLog log;
  TestWorker worker(Source(), Dest(), 65536);
  worker.SetOnProgress(log.Handler());
  EXPECT_FALSE(worker.isRunning());  // created unstarted
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));

  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(worker.SysErrorMsg(), QString());
  EXPECT_EQ(ReadFile(Dest()), data);
  // The source's modification time is copied because CopyTimeStamp is on after creation.
  EXPECT_EQ(MTime(Dest()), 1500000000);
  EXPECT_EQ(Mode(Dest()) & 0222, 0u);  // read-only came along
  EXPECT_EQ(worker.Crc(), 0u);         // nothing checks a plain copy against a CRC
  EXPECT_EQ(worker.Ratio(), -1);  // not compressing
  ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});

  // Announcement, then one call per block with the running count.
  const std::vector<TCall> expected = {{acCopy, -int64_t(data.size()), false},
                                       {acCopy, 65536, true},
                                       {acCopy, 2 * 65536, true},
                                       {acCopy, 3 * 65536, true},
                                       {acCopy, data.size(), true}};
  // The announcement carries the total size negated, with the flag false. Each later call carries
  // the bytes copied so far, with the flag true.
  EXPECT_EQ(log.Calls, expected);
  // Every handler call must arrive on the GUI thread, not on the worker's.
  EXPECT_TRUE(log.AllOnGuiThread);
}

TEST_F(CopyThreadTest, EmptySourceCopiesAsOneEmptyBlock)
{
  WriteFileBytes(Source(), QByteArray());
  ProgressLog log;
  TCopyThread worker(Source(), Dest(), 4096);
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_TRUE(QFileInfo(Dest()).isFile());
  EXPECT_EQ(QFileInfo(Dest()).size(), 0);
  // Even an empty source gets an announcement of 0 and one block call of 0.
  const std::vector<TCall> expected = {{acCopy, 0, false}, {acCopy, 0, true}};
  EXPECT_EQ(log.Calls, expected);
}

TEST_F(CopyThreadTest, OverwriteRules)
{
  struct Case {
    const char *Name;
    bool DestExists;
    bool ReadOnlyDest;
    bool Overwrite;
    int Code;
  };
  // Without Overwrite, an existing destination gives 0x1101 (message 1, Could not create file,
  // action Copy) and keeps its old bytes. With Overwrite, even a read-only destination is
  // replaced.
  const Case cases[] = {
      {"new destination", false, false, false, 0},
      {"existing destination kept without Overwrite", true, false, false, 0x1101},
      {"existing destination replaced", true, false, true, 0},
      {"read-only destination replaced", true, true, true, 0},
  };
  const QByteArray data = RandomBytes(10000);
  const QByteArray old("old content");
  WriteFileBytes(Source(), data);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Makes a read-only destination from the previous case writable before removing it, so each
    // case starts from its own state.
    QFile::setPermissions(Dest(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(Dest());
    if (c.DestExists) {
      WriteFileBytes(Dest(), old);
      if (c.ReadOnlyDest) {
        ASSERT_EQ(::chmod(QFile::encodeName(Dest()).constData(), 0444), 0);
      }
    }
    TCopyThread worker(Source(), Dest(), 4096);
    worker.SetOverwrite(c.Overwrite);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    EXPECT_EQ(ReadFile(Dest()), c.Code == 0 ? data : old);
    if (c.Code != 0) {
      EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_FILE_EXISTS));
    }
    // No temporary file stays beside the destination, whether the copy succeeded or was refused.
    ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
  }
}

TEST_F(CopyThreadTest, OpeningFailures)
{
  WriteFileBytes(Source(), "abc");
  struct Case {
    QString Source, Dest;
    int Code;
    QString Message;
  };
  // A missing source gives 0x110E (message 14, File not found) with no system message. The other
  // three fail to create the destination (0x1101): an empty name, a folder that doesn't exist, and
  // a name that is the folder itself.
  const Case cases[] = {
      {Path("missing"), Dest(), 0x110E, QString()},
      {Source(), QString(), 0x1101, QString()},
      {Source(), Path("no/such/folder/dest"), 0x1101,
       SystemErrorText(platform::ERROR_PATH_NOT_FOUND)},
      {Source(), FDir.path(), 0x1101, SystemErrorText(platform::ERROR_ACCESS_DENIED)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Dest.toStdString());
    TCopyThread worker(c.Source, c.Dest, 4096);
    worker.SetOverwrite(true);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    EXPECT_EQ(worker.SysErrorMsg(), c.Message);
  }
  // A failed open leaves neither a destination nor a temporary file.
  ExpectEntries({QStringLiteral("source.bin")});
}

TEST_F(CopyThreadTest, ShellCopyWithVerificationLeavesTheSourceCrc)
{
  const QByteArray data = RandomBytes(50000);
  WriteFileBytes(Source(), data);
  ProgressLog log;
  TestWorker worker(Source(), Dest(), 16384);
  // With shell copy and verification, the copy step reports -1 as its size. The verify pass then
  // announces the negated size and counts up to the full size, and the CRC is the source's.
  worker.SetShellCopy({scmCopy});
  worker.ApplyCopyOptions({coVerify, coTimeStamp, coAttributes});
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(ReadFile(Dest()), data);
  EXPECT_EQ(worker.Crc(), Crc(data));
  ASSERT_GE(log.Calls.size(), 3u);
  EXPECT_EQ(log.Calls[0], TCall(acCopy, -1, false));
  EXPECT_EQ(log.Calls[1], TCall(acVerify, -int64_t(data.size()), false));
  EXPECT_EQ(log.Calls.back(), TCall(acVerify, data.size(), true));
}

// ---- Cancel and pause ------------------------------------------------------------------------

TEST_P(WorkerPlaces, CancelInEachPhase)
{
  // Source of 6 blocks; progress call 0 announces the phase, call k (1..6) follows block k.
  const QByteArray data = RandomBytes(6 * 4096);
  const QByteArray old("existing destination");
  WriteFileBytes(Source(), data);
  enum Action { Cancel, PauseThenCancel };
  struct Case {
    const char *Name;
    int AtCall;
    Action What;
    int Code;
  };
  // 0x1080 is message 128, Terminated by user, under the Copy action with no class.
  const Case cases[] = {
      {"announcement", 0, Cancel, 0x1080},
      {"first block", 1, Cancel, 0x1080},
      {"middle block", 3, Cancel, 0x1080},
      {"paused before a block", 2, PauseThenCancel, 0x1080},
      // Paused after the last block: the work is complete, the worker waits before finishing.
      {"paused before finishing", 6, PauseThenCancel, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dest(), old);
    ProgressLog log;
    TCopyThread worker(Source(), Dest(), 4096);
    worker.SetOverwrite(true);
    // Runs on the GUI thread inside the progress call numbered Index. The cancel or pause
    // therefore takes effect before the worker reads its next block.
    log.Hook = [&](int Index) {
      if (Index != c.AtCall)
        return;
      if (c.What == Cancel) {
        worker.CancelThread();
        return;
      }
      worker.SetPaused(true);
      EXPECT_TRUE(worker.Paused());
    };
    worker.SetOnProgress(log.Handler());
    Begin(worker);
    if (c.What == PauseThenCancel) {
      // Waits for the call that paused the worker, then allows 50 ms in which any further call
      // would show the pause failed.
      ASSERT_TRUE(ProcessUntil([&] { return int(log.Calls.size()) >= c.AtCall + 1; }));
      ProcessFor(50);  // and no further call comes
      EXPECT_FALSE(worker.Done());  // a paused worker never becomes done
      EXPECT_EQ(int(log.Calls.size()), c.AtCall + 1);
      // Cancelling a paused worker also clears the pause, so the worker runs on to its end.
      worker.CancelThread();
      EXPECT_FALSE(worker.Paused());
    }
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0x1080) {
      EXPECT_TRUE(GetCopyErrorText(worker.ErrorCode()).contains(QStringLiteral("Terminated by user")));
      EXPECT_EQ(ReadFile(Dest()), old);  // a cancelled copy leaves the destination as it was
    } else {
      EXPECT_EQ(ReadFile(Dest()), data);
    }
    // A cancelled run removes its temporary copy.
    ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
  }
}

TEST_P(WorkerPlaces, CancelBeforeStartEndsAfterTheFirstBlock)
{
  // Five 1 KiB blocks. A cancel before start still lets the announcement and the first block
  // through, giving exactly two calls and no destination.
  WriteFileBytes(Source(), RandomBytes(5 * 1024));
  ProgressLog log;
  TCopyThread worker(Source(), Dest(), 1024);
  worker.SetOnProgress(log.Handler());
  worker.CancelThread();
  worker.SetPaused(true);  // ignored after a cancel: the worker must still end
  EXPECT_FALSE(worker.Paused());
  Begin(worker);
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0x1080);
  EXPECT_EQ(log.Calls.size(), 2u);
  ExpectEntries({QStringLiteral("source.bin")});
}

TEST_P(WorkerPlaces, PauseAndResume)
{
  // Eight 1 KiB blocks give nine calls in all: the announcement and one per block.
  const QByteArray data = RandomBytes(8 * 1024);
  WriteFileBytes(Source(), data);
  ProgressLog log;
  TCopyThread worker(Source(), Dest(), 1024);
  worker.SetOnProgress(log.Handler());
  worker.SetPaused(true);
  Begin(worker);
  ASSERT_TRUE(ProcessUntil([&] { return !log.Calls.empty(); }));
  ProcessFor(50);  // and no further call comes
  // Opened and announced, then held before the first block.
  EXPECT_FALSE(worker.Done());
  EXPECT_EQ(log.Calls.size(), 1u);

  // Makes the hook pause only the first time it sees call 4.
  int resumedAt = -1;
  log.Hook = [&](int Index) {
    if (Index == 4 && resumedAt < 0) {
      worker.SetPaused(true);
      resumedAt = Index;
    }
  };
  // Resuming runs the worker up to call 4, where the hook pauses it again, leaving five calls.
  worker.SetPaused(false);
  ASSERT_TRUE(ProcessUntil([&] { return log.Calls.size() >= 5u; }));
  ProcessFor(50);  // and no further call comes
  EXPECT_FALSE(worker.Done());
  EXPECT_EQ(log.Calls.size(), 5u);
  worker.SetPaused(false);
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(ReadFile(Dest()), data);
  EXPECT_EQ(log.Calls.size(), 9u);

  worker.SetPaused(true);  // ignored after Done
  EXPECT_FALSE(worker.Paused());
}

// ---- Write failures --------------------------------------------------------------------------

TEST_F(CopyThreadTest, FullDeviceGivesLowDiskSpace)
{
  struct stat st;
  // The test needs /dev/full, a character device whose writes fail for lack of space.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    QY_MISSING_PEER("/dev/full is not available");
  WriteFileBytes(Source(), RandomBytes(100000));
  TCopyThread worker(Source(), QStringLiteral("/dev/full"), 65536);
  worker.SetOverwrite(true);
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  // 0x1107 is message 7, Low disk space, with the disk-full system error as its reason.
  EXPECT_EQ(worker.ErrorCode(), 0x1107);
  EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_DISK_FULL));
  // A device is written in place, never replaced.
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A pipe (or device) given as the target is written in place: it is no copy of the source and
// keeps its own mode.
TEST_F(CopyThreadTest, APipeWrittenInPlaceKeepsItsMode)
{
  const QByteArray data = RandomBytes(3000);
  WriteFileBytes(Source(), data);
  ASSERT_EQ(::chmod(QFile::encodeName(Source()).constData(), 0444), 0);
  const QString fifo = Path(QStringLiteral("pipe"));
  const QByteArray native = QFile::encodeName(fifo);
  ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
  // chmod after mkfifo so the pipe's mode is exactly 0640, whatever the process umask.
  ASSERT_EQ(::chmod(native.constData(), 0640), 0);
  // the reader: the data fit in the pipe's buffer, so the writer never waits
  const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // coAttributes is set, yet the pipe must keep 0640 rather than take the source's 0444.
  TCopyThread worker(Source(), fifo, 1024);
  worker.ApplyCopyOptions({coOverwrite, coAttributes, coTimeStamp});
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  QByteArray got(8192, '\0');
  // Reads what the worker wrote. A negative n from a failed read is clamped to 0 below.
  const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
  ::close(reader);
  EXPECT_EQ(got.left(int(std::max<ssize_t>(n, 0))), data);
  struct stat st;
  ASSERT_EQ(::lstat(native.constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CopyThreadTest, WriteFailuresOfTheBlockCopy)
{
  struct Case {
    const char *Name;
    FailingStream::Mode Mode;
    int WinCode;
    int Code;
  };
  // Platform error 112 and a short write both map to 0x1107 (Low disk space). Any other write
  // error maps to 0x1105 (Could not write to file).
  const Case cases[] = {
      {"disk full", FailingStream::ThrowWriteError, 112, 0x1107},
      {"other write error", FailingStream::ThrowWriteError, 5, 0x1105},
      {"disk full of a plain stream", FailingStream::ThrowStreamError, 112, 0x1107},
      {"other error of a plain stream", FailingStream::ThrowStreamError, 29, 0x1105},
      {"short write", FailingStream::ShortWrite, 0, 0x1107},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Empty names, because the Body works only on memory streams and never opens files.
    TestWorker worker(QString(), QString(), 1024);
    worker.Body = [&](TestWorker &w) {
      TMemoryStream source(RandomBytes(3000));
      FailingStream dest(c.Mode, c.WinCode);
      // Copies 3000 bytes in 1 KiB blocks through the block copy, which must stop at the first
      // failing write.
      return w.CopyStreamBlocks(source, &dest, 3000, true);
    };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    // Only the worker's own exception carries an error number whose text must become SysErrorMsg.
    if (c.Mode == FailingStream::ThrowWriteError) {
      EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(uint32_t(c.WinCode)));
    }
  }
}

TEST_F(CopyThreadTest, EscapedExceptionsStillEndTheWorker)
{
  struct Case {
    const char *Name;
    std::function<void()> Throw;
    int Code;
    QString Message;
  };
  // An exception that escapes Execute is still turned into a result. 112 becomes 0x1107, a
  // std::exception becomes 0x1105 with its message, and anything else becomes 0x1105 with the
  // general-failure text.
  const Case cases[] = {
      {"full disk", [] { throw copythread::EWriteFileStreamError(112); }, 0x1107,
       SystemErrorText(112)},
      {"other error", [] { throw std::runtime_error("boom"); }, 0x1105, QStringLiteral("boom")},
      {"not an exception class", [] { throw 42; }, 0x1105,
       SystemErrorText(platform::ERROR_GEN_FAILURE)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Source(), "abc");
    TestWorker worker(Source(), Dest(), 1024);
    worker.Body = [&](TestWorker &w) -> int {
      EXPECT_EQ(w.OpenFiles(), 0);  // the destination being written is dropped
      c.Throw();
      return 0;
    };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    EXPECT_EQ(worker.SysErrorMsg(), c.Message);
    // The open destination is dropped, so only the source remains.
    ExpectEntries({QStringLiteral("source.bin")});
  }
}

// ---- Destroying a worker ---------------------------------------------------------------------

TEST_P(WorkerPlaces, DestroyWhileAProgressCallWaits)
{
  // Fails the whole run instead of hanging if the delete below deadlocks.
  Watchdog watchdog(30);
  const QByteArray old("existing destination");
  WriteFileBytes(Source(), RandomBytes(64 * 1024));
  WriteFileBytes(Dest(), old);
  ProgressLog log;
  auto *worker = new TestWorker(Source(), Dest(), 1024);
  worker->SetOverwrite(true);
  worker->SetOnProgress(log.Handler());
  Begin(*worker);
  // The GUI thread does not process events: the worker's first progress call stays posted.
  QElapsedTimer timer;
  timer.start();
  // Polls without processing events, so the worker enters its first progress call but the call
  // can't be delivered.
  while (worker->ProgressEntered.load() == 0 && timer.elapsed() < 10000)
    QThread::msleep(1);
  // Exactly one: the worker is blocked inside that call.
  ASSERT_EQ(worker->ProgressEntered.load(), 1);
  QThread::msleep(50);
  delete worker;  // must not deadlock
  ProcessFor(50);
  EXPECT_TRUE(log.Calls.empty());  // a dropped call never reaches the handler
  // A worker deleted mid-copy leaves the existing destination unchanged.
  EXPECT_EQ(ReadFile(Dest()), old);
  ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
}

TEST_P(WorkerPlaces, HandlerThatDeletesItsWorker)
{
  Watchdog watchdog(30);
  const QByteArray old("existing destination");
  WriteFileBytes(Source(), RandomBytes(64 * 1024));
  WriteFileBytes(Dest(), old);
  ProgressLog log;
  TCopyThread *worker = new TCopyThread(Source(), Dest(), 1024);
  worker->SetOverwrite(true);
  // Deleting the worker inside the fourth call (index 3) must not crash when the handler returns
  // into the worker's code.
  log.Hook = [&](int Index) {
    if (Index == 3) {
      delete worker;  // the user closed the window during the progress call
      worker = nullptr;
    }
  };
  worker->SetOnProgress(log.Handler());
  Begin(*worker);
  QElapsedTimer timer;
  timer.start();
  // Processes events so the calls are delivered, until the hook has deleted the worker or 20 s
  // have passed.
  while (worker && timer.elapsed() < 20000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ASSERT_EQ(worker, nullptr);
  ProcessFor(50);
  // Calls 0 to 3 were logged and none came after the delete.
  EXPECT_EQ(log.Calls.size(), 4u);
  EXPECT_EQ(ReadFile(Dest()), old);
  ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
}

TEST_P(WorkerPlaces, DestroyFromAnotherThreadWhileACallWaits)
{
  Watchdog watchdog(30);
  WriteFileBytes(Source(), RandomBytes(64 * 1024));
  ProgressLog log;
  auto *worker = new TestWorker(Source(), Dest(), 1024);
  worker->SetOnProgress(log.Handler());
  Begin(*worker);
  QElapsedTimer timer;
  timer.start();
  while (worker->ProgressEntered.load() == 0 && timer.elapsed() < 10000)
    QThread::msleep(1);
  // Deletes the worker on a thread with no event loop while its first call is pending. join
  // returns only if the delete does.
  std::thread owner([worker] { delete worker; });  // an owner thread without event loop
  owner.join();
  ProcessFor(50);
  EXPECT_TRUE(log.Calls.empty());
  // No destination is left behind.
  ExpectEntries({QStringLiteral("source.bin")});
}

TEST_P(WorkerPlaces, DestroyPausedOrUnstartedWorker)
{
  Watchdog watchdog(30);
  WriteFileBytes(Source(), RandomBytes(64 * 1024));
  {
    // A worker that was never started is destroyed straight away.
    TCopyThread unstarted(Source(), Dest(), 1024);
  }
  auto *worker = new TCopyThread(Source(), Dest(), 1024);
  worker->SetPaused(true);
  Begin(*worker);
  // Gives the paused worker time to open its files and reach its pause before the delete.
  ProcessFor(50);
  delete worker;
  ExpectEntries({QStringLiteral("source.bin")});
}

// ---- Finishing -------------------------------------------------------------------------------

TEST_F(CopyThreadTest, FinishThreadResults)
{
  struct Case {
    const char *Name;
    bool Compress;
    int64_t U, C;
    int SysError;
    int Ratio;
    QString Message;
  };
  // Ratio is per thousand, C*1000/U rounded half to even. 3 and 1 give 333. 2000 and 1 give 0.5,
  // rounded to 0. 2000 and 3 give 1.5, rounded to 2. With U of 0, or without compression, it stays
  // -1.
  const Case cases[] = {
      {"not compressing", false, 100, 50, 0, -1, QString()},
      {"a third", true, 3, 1, 0, 333, QString()},
      {"half rounds down to even", true, 2000, 1, 0, 0, QString()},
      {"half rounds up to even", true, 2000, 3, 0, 2, QString()},
      {"nothing read", true, 0, 0, 0, -1, QString()},
      {"Windows error kept", false, 0, 0, 5, -1, SystemErrorText(5)},
      {"HRESULT kept as it is", false, 0, 0, int(0x80070005u), -1, SystemErrorText(0x80070005u)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TestWorker worker(QString(), QString(), 16);
    worker.Body = [&](TestWorker &w) {
      w.SetCompress(c.Compress);
      w.SetTotals(c.U, c.C);
      // SetSysError reports whether a number was given. A non-zero number becomes SysErrorMsg as
      // given, HRESULT values included.
      EXPECT_EQ(w.SetSysError(c.SysError), c.SysError != 0);
      // The Body returns 0x20F with no action bits. ErrorCode then reads 0x120F, the Copy action
      // 0x1000 that ErrorType holds after creation.
      return c.SysError ? (ecWarning | ceSetTimestamp) : 0;
    };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.Ratio(), c.Ratio);
    EXPECT_EQ(worker.SysErrorMsg(), c.Message);
    EXPECT_EQ(worker.ErrorCode(), c.SysError ? 0x120F : 0);
  }
}

TEST_F(CopyThreadTest, AlternateStreamsAndTimesOfTheSourceReachTheCopy)
{
  WriteFileBytes(Source(), "data");
  const QByteArray src = QFile::encodeName(Source());
  // User extended attributes stand for the source's alternate streams. The test needs a file
  // system that supports them.
  if (::setxattr(src.constData(), "user.note", "hello", 5, 0) != 0)
    QY_MISSING_PEER("no user extended attributes here");
  SetMTime(Source(), 1400000000);
  TCopyThread worker(Source(), Dest(), 1024);
  worker.ApplyCopyOptions({coAltStreams, coTimeStamp, coAttributes, coCheckTime});
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  char value[16] = {};
  // getxattr returns the value's length, 5 for "hello".
  EXPECT_EQ(::getxattr(QFile::encodeName(Dest()).constData(), "user.note", value, sizeof value), 5);
  EXPECT_STREQ(value, "hello");
  EXPECT_EQ(MTime(Dest()), 1400000000);
}

// ---- The kernel's copy --------------------------------------------------------------------------

// The kernel's copy in place of the system's call: counts the calls, and with Refuse set fails
// with that errno as a file system without the call does.
struct TKernelCopyProbe {
  // Static so the plain function pointer given to SetKernelCopyCall can reach them. Atomic because
  // the worker thread calls Call while the test reads them.
  static inline std::atomic<int> Calls{0};
  static inline std::atomic<int> Refuse{0};
  static int64_t Call(int From, int To, int64_t Count)
  {
    ++Calls;
    // A refusal fails the way the system call would, with -1 and errno set, before any byte is
    // copied.
    if (Refuse.load() != 0) {
      errno = Refuse.load();
      return -1;
    }
    // With null offsets, copy_file_range uses and advances the descriptors' own file offsets.
    return ::copy_file_range(From, nullptr, To, nullptr, size_t(Count), 0);
  }
  TKernelCopyProbe()
  {
    Calls = 0;
    // Installs the probe for this object's lifetime. The destructor restores the default call and
    // clears Refuse for the next case.
    SetKernelCopyCall(&Call);
  }
  ~TKernelCopyProbe()
  {
    SetKernelCopyCall(nullptr);
    Refuse = 0;
  }
};

// A plain copy goes through the kernel's copy, block by block as the block copy reports it, and
// the copy keeps the source's mode, time, extended attributes and ACL; a file system without the
// call gives the same copy by reading and writing; a verified copy reads the data for its CRC.
TEST_F(CopyThreadTest, KernelCopyOrItsFallbackKeepsDataModeTimesAttributesAndAcl)
{
  // Five full 64 KiB blocks plus 77 bytes make six blocks. That means seven progress calls and at
  // least six kernel calls.
  const QByteArray data = RandomBytes(5 * 65536 + 77);
  WriteFileBytes(Source(), data);
  const QByteArray src = QFile::encodeName(Source());
  ASSERT_EQ(::chmod(src.constData(), 0640), 0);
  if (::setxattr(src.constData(), "user.note", "kept", 4, 0) != 0)
    QY_MISSING_PEER("no user extended attributes here");
  // Adds an ACL entry for user nobody, compared later through getfacl's output.
  if (!RunTool(QStringLiteral("setfacl"),
               {QStringLiteral("-m"), QStringLiteral("u:nobody:r"), Source()}))
    QY_MISSING_PEER("setfacl, or ACLs on the temporary folder");
  SetMTime(Source(), 1500000000);
  const QByteArray acl =
      ToolOutput(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), Source()});
  struct TCase {
    const char *Name;
    int Refuse;  // errno of the kernel's copy; 0: it copies
    bool Verify;
    int KernelCalls;  // at least
  } cases[] = {{"kernel", 0, false, 6},
               {"no such call", ENOSYS, false, 1},
               {"across file systems", EXDEV, false, 1},
               {"not supported", EOPNOTSUPP, false, 1},
               {"invalid here", EINVAL, false, 1},
               {"verified", 0, true, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(Dest());
    // A new probe per case resets the call count. Refuse is set after construction because the
    // constructor doesn't touch it.
    TKernelCopyProbe probe;
    TKernelCopyProbe::Refuse = c.Refuse;
    ProgressLog log;
    TestWorker worker(Source(), Dest(), 65536);
    worker.ApplyCopyOptions(
        {coAltStreams, coPermissions, coTimeStamp, coAttributes, coCheckTime, coOverwrite});
    if (c.Verify)
      worker.ApplyCopyOptions({coVerify, coOverwrite});
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    EXPECT_EQ(ReadFile(Dest()), data);
    if (c.Verify) {
      EXPECT_EQ(TKernelCopyProbe::Calls.load(), 0);
      EXPECT_EQ(worker.Crc(), Crc(data));
      continue;
    }
    // Refused once, then read and written; else a call per block at least.
    if (c.Refuse != 0)
      EXPECT_EQ(TKernelCopyProbe::Calls.load(), 1);
    else
      EXPECT_GE(TKernelCopyProbe::Calls.load(), c.KernelCalls);
    // One progress call per block either way.
    ASSERT_EQ(log.Calls.size(), 7u);
    // Whether the kernel copied the data or it was read and written, the last call reports the
    // full size.
    EXPECT_EQ(log.Calls.back(), TCall(acCopy, data.size(), true));
    EXPECT_EQ(Mode(Dest()), 0640u);
    EXPECT_EQ(MTime(Dest()), 1500000000);
    char value[8] = {};
    EXPECT_EQ(::getxattr(QFile::encodeName(Dest()).constData(), "user.note", value, sizeof value),
              4);
    EXPECT_STREQ(value, "kept");
    // --omit-header drops the lines naming the file, owner and group, so the outputs of the two
    // files can be equal.
    EXPECT_EQ(ToolOutput(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), Dest()}),
              acl);
    ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
  }
}

// A large file that is mostly holes, with data at its start, in its middle and at its end:
// copied byte for byte to its full size by the kernel's copy.
TEST_F(CopyThreadTest, LargeSparseFileIsCopiedRight)
{
  // 64 MiB plus 12345 bytes with three 70000-byte runs of data: at the start, across the middle,
  // and ending at the last byte. resize leaves the rest as holes.
  const int64_t size = 64 * 1048576 + 12345;
  {
    QFile file(Source());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const int64_t at : {int64_t(0), size / 2 + 4095, size - 70000}) {
      ASSERT_TRUE(file.seek(at));
      ASSERT_EQ(file.write(RandomBytes(70000)), 70000);
    }
    ASSERT_TRUE(file.resize(size));
  }
  TKernelCopyProbe probe;
  TCopyThread worker(Source(), Dest());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
  EXPECT_GT(TKernelCopyProbe::Calls.load(), 0);
  EXPECT_EQ(QFileInfo(Dest()).size(), size);
  // cmp compares every byte, including the holes.
  EXPECT_TRUE(RunTool(QStringLiteral("cmp"), {Source(), Dest()}));
}

// The sizes the kernel's copy asks for: a block first, twice the last after a call that was not
// slow, up to about 1/64 of the file in whole blocks (at least a block, at most 64 MiB); a slow
// call halves the next one down to a block.
TEST(KernelCopyPace, CallSizesFollowTheFileAndTheSpeedOfTheCalls)
{
  constexpr int64_t MiB = 1048576;
  constexpr int64_t quick = 1000000;               // 1 ms
  constexpr int64_t limit = KernelCopySlowCallNs;  // just not slow
  constexpr int64_t slow = KernelCopySlowCallNs + 1;
  struct TCase {
    const char *Name;
    int64_t Size;
    uint32_t Block;
    std::vector<int64_t> Took;  // the calls' times
    // The cap on a call: 1/64 of Size rounded down to whole blocks, at least one block and at most
    // 64 MiB.
    int64_t Largest;
    std::vector<int64_t> Asked;  // Next before each call and after the last
  } cases[] = {
      {"small file: a block per call",
       40 * 65536,
       65536,
       {quick, slow, quick},
       65536,
       {65536, 65536, 65536, 65536}},
      {"1 GiB in blocks of 512 KiB",
       1024 * MiB,
       0x80000,
       {quick, quick, quick, quick, quick, quick, quick},
       16 * MiB,
       {MiB / 2, MiB, 2 * MiB, 4 * MiB, 8 * MiB, 16 * MiB, 16 * MiB, 16 * MiB}},
      {"very large file: at most 64 MiB",
       64 * 1024 * MiB,
       16 * MiB,
       {quick, quick, quick},
       64 * MiB,
       {16 * MiB, 32 * MiB, 64 * MiB, 64 * MiB}},
      {"a slow call halves down to a block, others double again",
       1024 * MiB,
       4 * MiB,
       {quick, quick, slow, slow, slow, limit, quick, quick},
       16 * MiB,
       {4 * MiB, 8 * MiB, 16 * MiB, 8 * MiB, 4 * MiB, 4 * MiB, 8 * MiB, 16 * MiB, 16 * MiB}},
      {"whole blocks of an odd block size",
       64 * 100000 * 7 + 5,
       100000,
       {quick, quick, quick},
       700000,
       {100000, 200000, 400000, 700000}},
      {"block larger than the file's step",
       10 * MiB,
       4 * MiB,
       {quick},
       4 * MiB,
       {4 * MiB, 4 * MiB}},
  };
  // For 1 GiB in 512 KiB blocks, the cap is 1 GiB / 64 = 16 MiB, reached by doubling from 512 KiB.
  // For 64 * 700000 + 5 bytes in 100000-byte blocks, the step is just over 700000, so whole blocks
  // give 700000. For 10 MiB in 4 MiB blocks, the step of 160 KiB is below a block, so the cap is
  // the block itself.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TKernelCopyPace pace(c.Size, c.Block);
    EXPECT_EQ(pace.Largest(), c.Largest);
    // Next is read once before any call and again after each CallTook, so Asked has one more entry
    // than Took.
    std::vector<int64_t> asked = {pace.Next()};
    // In the slow case, 4 MiB doubles to 8 and then 16. Three slow calls give 8, 4 and 4, since a
    // block is the floor. A call taking exactly the limit isn't slow, so the size doubles again.
    for (const int64_t took : c.Took) {
      pace.CallTook(took);
      asked.push_back(pace.Next());
    }
    EXPECT_EQ(asked, c.Asked);
  }
}

// The kernel's copy in place of the system's call that keeps the size each call asked for and
// copies all of it (the system's call may copy less and be called again for the rest).
struct TKernelCopyRecorder {
  // Guards Asked, which the worker thread fills and the test thread reads.
  static inline std::mutex Mutex;
  static inline std::vector<int64_t> Asked;
  static int64_t Call(int From, int To, int64_t Count)
  {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Asked.push_back(Count);
    }
    int64_t done = 0;
    // Loops because copy_file_range may copy less than asked. Copying the whole asked size makes
    // each progress count equal the running sum of asked sizes.
    while (done < Count) {
      const ssize_t n = ::copy_file_range(From, nullptr, To, nullptr, size_t(Count - done), 0);
      // At end of file or on an error, returns what was copied if anything, or else the call's 0
      // or -1.
      if (n <= 0)
        return done > 0 ? done : n;
      done += n;
    }
    return done;
  }
  static std::vector<int64_t> Calls()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    return Asked;
  }
  TKernelCopyRecorder()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Asked.clear();
    // Clears the previous case's record before the worker can call.
    SetKernelCopyCall(&Call);
  }
  ~TKernelCopyRecorder() { SetKernelCopyCall(nullptr); }
};

// A large file goes through few kernel calls larger than a block, and each call is followed by
// its progress call with the running count; a cancel or a pause in the middle still holds the
// copy after the call in hand.
TEST_P(WorkerPlaces, LargeKernelCopyInFewCallsWithProgressPauseAndCancel)
{
  const int64_t block = 65536;
  // size/64 is 8 blocks and 67 bytes, so whole-block calls grow to at most 8 blocks. The file
  // holds 512 whole blocks and a part.
  const int64_t size = 64 * 8 * block + 4321;  // calls grow up to 8 blocks
  {
    QFile file(Source());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three 5000-byte runs of data, with holes in between.
    for (const int64_t at : {int64_t(0), size / 3, size - 5000}) {
      ASSERT_TRUE(file.seek(at));
      ASSERT_EQ(file.write(RandomBytes(5000)), 5000);
    }
    ASSERT_TRUE(file.resize(size));
  }
  enum TAction { None, Cancel, Pause };
  const struct TCase {
    const char *Name;
    TAction What;
    int AtCall;  // progress call (0: the announcement)
  } cases[] = {{"whole copy", None, 0}, {"cancelled", Cancel, 5}, {"paused", Pause, 5}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(Dest());
    TKernelCopyRecorder recorder;
    ProgressLog log;
    TCopyThread worker(Source(), Dest(), uint32_t(block));
    size_t callsAtHook = 0;
    log.Hook = [&](int Index) {
      if (Index != c.AtCall || c.What == None)
        return;
      // Records how many kernel calls had been made when the cancel or pause was given, to show
      // that none follows.
      callsAtHook = TKernelCopyRecorder::Calls().size();
      if (c.What == Cancel)
        worker.CancelThread();
      else
        worker.SetPaused(true);
    };
    worker.SetOnProgress(log.Handler());
    Begin(worker);
    if (c.What == Pause) {
      ASSERT_TRUE(ProcessUntil([&] { return int(log.Calls.size()) > c.AtCall; }));
      ProcessFor(50);  // and no further kernel call comes
      EXPECT_FALSE(worker.Done());
      // While the worker is paused, no kernel call follows the one the hook ran behind.
      EXPECT_EQ(TKernelCopyRecorder::Calls().size(), callsAtHook);
      worker.SetPaused(false);
    }
    ASSERT_TRUE(WaitForWorker(worker));
    const std::vector<int64_t> asked = TKernelCopyRecorder::Calls();
    if (c.What == Cancel) {
      EXPECT_EQ(worker.ErrorCode(), 0x1080);
      EXPECT_EQ(asked.size(), callsAtHook);  // nothing copied after the cancel
      ExpectEntries({QStringLiteral("source.bin")});
      continue;
    }
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    EXPECT_TRUE(RunTool(QStringLiteral("cmp"), {Source(), Dest()}));
    // Far fewer calls than blocks, some of them larger than a block, none larger than 1/64 of
    // the file; each followed by a progress call with the bytes so far.
    ASSERT_FALSE(asked.empty());
    // 512 whole blocks, so there must be fewer than 256 calls.
    EXPECT_LT(asked.size(), size_t(size / block / 2));
    EXPECT_GT(*std::max_element(asked.begin(), asked.end()), block);
    EXPECT_LE(*std::max_element(asked.begin(), asked.end()), 8 * block);
    // One progress call per kernel call, plus the announcement.
    ASSERT_EQ(log.Calls.size(), asked.size() + 1);
    EXPECT_EQ(log.Calls.front(), TCall(acCopy, -size, false));
    int64_t total = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
      total += asked[i];
      EXPECT_EQ(log.Calls[i + 1], TCall(acCopy, total, true)) << "call " << i;
    }
    // The asked sizes add up exactly to the file, so the last call asks only for what remains.
    EXPECT_EQ(total, size);
  }
}

TEST_F(CopyThreadTest, RenameFailureIsReportedAndLeavesNoFile)
{
  WriteFileBytes(Source(), RandomBytes(3000));
  ProgressLog log;
  TCopyThread worker(Source(), Dest(), 1024);
  worker.SetOverwrite(true);
  // While the copy runs a folder takes the destination's name: the new file cannot replace it.
  log.Hook = [&](int Index) {
    if (Index == 1) {
      ASSERT_TRUE(QDir().mkdir(Dest()));
    }
  };
  worker.SetOnProgress(log.Handler());
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  // 0x1123 is message 35, Could not rename temporary file. The folder stays and the temporary copy
  // is removed.
  EXPECT_EQ(worker.ErrorCode(), 0x1123);
  EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_ACCESS_DENIED));
  EXPECT_TRUE(QFileInfo(Dest()).isDir());
  ExpectEntries({QStringLiteral("dest.bin"), QStringLiteral("source.bin")});
}

TEST_F(CopyThreadTest, ReadSourceReadsFileAndDeviceSources)
{
  const QByteArray data = RandomBytes(5000);
  WriteFileBytes(Source(), data);
  // Reset first, then only the path, size and stream are set. The stream hands out at most 300
  // bytes per read.
  TFileData device;
  device.Reset();
  device.FullPath = QStringLiteral("device:/x");
  device.FileSize = data.size();
  device.StreamData.FileStream = std::make_shared<ChunkedStream>(data, 300);
  device.StreamData.BufferSize = 1024;
  std::vector<std::unique_ptr<TestWorker>> workers;
  workers.push_back(std::make_unique<TestWorker>(Source(), Dest(), 1024));
  // The second worker is built from the TFileData and reads through its stream instead of a file.
  workers.push_back(std::make_unique<TestWorker>(device, Dest()));
  for (auto &worker : workers) {
    QFile::remove(Dest());
    QByteArray read;
    worker->Body = [&](TestWorker &w) {
      int r = w.OpenFiles();
      int64_t n = 0;
      // Asks for 4096 bytes at a time until an error or a read of 0 bytes, appending each block
      // taken from the worker's buffer.
      while (r == 0 && (r = w.ReadSource(4096, n)) == 0 && n > 0)
        read += w.Block(n);
      w.ReleaseStreams();
      return r;
    };
    worker->Start();
    ASSERT_TRUE(WaitForWorker(*worker));
    EXPECT_EQ(worker->ErrorCode(), 0);
    EXPECT_EQ(read, data);
  }
}

TEST(CopyOptions, BitNIsOptionN)
{
  // Bit n is set for option n. 392 is 8 + 128 + 256; dropping coAttributes leaves 264 = 8 + 256,
  // so coAttributes is the bit worth 128.
  EXPECT_EQ((TCopyOptions{coOverwrite, coAttributes, coTimeStamp}.Bits()), 392u);
  EXPECT_EQ((TCopyOptions{coOverwrite, coTimeStamp}.Bits()), 264u);
  EXPECT_EQ(TCopyOptions::FromBits(4096).Contains(coResetArchive), true);

  TestWorker worker(QStringLiteral("a"), QStringLiteral("b"), 16);
  // Applying a set turns on exactly its options. Options that are on after creation, such as
  // CheckTime, are switched off when absent.
  worker.ApplyCopyOptions(TCopyOptions::FromBits(392));
  EXPECT_TRUE(worker.Overwrite());
  EXPECT_TRUE(worker.CopyAttr());
  EXPECT_TRUE(worker.CopyTimeStamp());
  EXPECT_FALSE(worker.CheckTime());
  EXPECT_FALSE(worker.CopyCreationTime());
  EXPECT_FALSE(worker.ResetArchiveBit());
  EXPECT_FALSE(worker.Verify());
  EXPECT_EQ(worker.WriteMode(), FILE_FLAG_SEQUENTIAL_SCAN);
  // A second apply replaces the whole set instead of adding to it, so Overwrite ends up off.
  worker.ApplyCopyOptions({coCompress, coVerify, coNoCache, coResetArchive, coCheckTime});
  EXPECT_TRUE(worker.Compress());
  EXPECT_TRUE(worker.Verify());
  EXPECT_TRUE(worker.ResetArchiveBit());
  EXPECT_TRUE(worker.CheckTime());
  EXPECT_FALSE(worker.Overwrite());
  EXPECT_EQ(worker.WriteMode(), 0x88000000u);
}

TEST(CopyThreadDefaults, ValuesAfterCreation)
{
  TCopyThread worker(QStringLiteral("a"), QStringLiteral("b"), 16);
  EXPECT_FALSE(worker.Done());
  // 0x1000 is the Copy action with no class and no message.
  EXPECT_EQ(worker.ErrorType(), 0x1000);
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(worker.Ratio(), -1);
  EXPECT_EQ(worker.VerifyDelay(), 5u);
  EXPECT_TRUE(worker.CheckTime());
  EXPECT_TRUE(worker.CopyTimeStamp());
  EXPECT_TRUE(worker.CopyAttr());
  EXPECT_FALSE(worker.Overwrite());
  EXPECT_FALSE(worker.Paused());
  EXPECT_TRUE(worker.ShellCopy().IsEmpty());
  // The temporary folder name ends in a slash from creation on.
  EXPECT_TRUE(worker.TempDir().endsWith(QLatin1Char('/')));

  QTemporaryDir dir;
  worker.SetTempDir(dir.path());
  EXPECT_EQ(worker.TempDir(), dir.path() + QLatin1Char('/'));
  const QString fallback = worker.TempDir();
  // A folder that doesn't exist isn't taken: TempDir changes to something else, still ending in a
  // slash.
  worker.SetTempDir(dir.path() + QStringLiteral("/missing"));
  EXPECT_NE(worker.TempDir(), fallback);
  EXPECT_TRUE(worker.TempDir().endsWith(QLatin1Char('/')));
}

// ---- Device source ---------------------------------------------------------------------------

TEST_F(CopyThreadTest, DeviceSourceIsReadToItsEnd)
{
  const QByteArray data = RandomBytes(10000);
  struct Case {
    const char *Name;
    int64_t FileSize;
    int Code;
  };
  // If the stream ends before FileSize bytes, the copy fails with 0x1104 (message 4, Could not
  // read from file) and the end-of-file system error.
  const Case cases[] = {
      {"whole stream", data.size(), 0},
      {"stream shorter than announced", data.size() + 100, 0x1104},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(Dest());
    TFileData source;
    source.Reset();
    source.FileName = QStringLiteral("photo.jpg");
    source.FullPath = QStringLiteral("device:/photo.jpg");
    source.FileSize = c.FileSize;
    source.StreamData.FileStream = std::make_shared<ChunkedStream>(data, 777);  // short reads
    source.StreamData.BufferSize = 4096;
    source.TimeStamps.Valid = true;
    // The time comes from the TFileData, not from a file, and must land on the destination as
    // 1300000000.
    source.TimeStamps.LastWriteTime = UnixTimeToFileTime(1300000000);
    source.TimeStamps.CreationTime = source.TimeStamps.LastAccessTime = source.TimeStamps.LastWriteTime;
    ProgressLog log;
    TCopyThread worker(source, Dest());
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(ReadFile(Dest()), data);
      EXPECT_EQ(MTime(Dest()), 1300000000);
      // Whole blocks despite the device's short reads.
      ASSERT_FALSE(log.Calls.empty());
      // The first block call reports a full 4096 bytes, though each read gives at most 777.
      EXPECT_EQ(log.Calls[1], TCall(acCopy, 4096, true));
    } else {
      EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_HANDLE_EOF));
    }
    // The source isn't in the folder, so a failed run leaves the folder empty.
    ExpectEntries(c.Code == 0 ? QStringList{QStringLiteral("dest.bin")} : QStringList{});
  }
}

// ---- Compare and inflate ---------------------------------------------------------------------

TEST_F(CopyThreadTest, CompareStreams)
{
  const QByteArray data = RandomBytes(5000);
  QByteArray changed = data;
  // Flips one bit at offset 4500, inside the third and last 2048-byte block.
  changed[4500] = char(changed[4500] ^ 1);
  struct Case {
    const char *Name;
    QByteArray Other;
    bool Cancel;
    int Code;
  };
  // 0x1115 is message 21, Size mismatch. 0x111E is message 30, Different content.
  const Case cases[] = {
      {"equal", data, false, 0},
      {"other size", data.left(4999), false, 0x1115},
      {"other content in the last block", changed, false, 0x111E},
      {"cancelled", data, true, 0x1080},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Chunks larger than the data, so each read returns everything it is asked for.
    ChunkedStream source(data, 100000), other(c.Other, 100000);
    source.SetPosition(123);  // compared from the start whatever the position
    TestWorker worker(QString(), QString(), 2048);
    if (c.Cancel)
      worker.CancelThread();
    worker.Body = [&](TestWorker &w) { return w.CompareStreams(source, other, true); };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0x1115) {
      EXPECT_EQ(source.Reads + other.Reads, 0);  // no data read
    }
  }
}

TEST_F(CopyThreadTest, InflateStreamAndGzipBody)
{
  const QByteArray data = RandomBytes(20000).repeated(3);  // compressible
  const QByteArray deflated = Deflate(data);
  // The 10-byte gzip header, the raw deflate body, and 8 filler bytes where the CRC and size
  // trailer would go. The case expects success, so the trailer isn't compared.
  QByteArray gzip = QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflated + QByteArray(8, '\x55');
  QByteArray damaged = deflated;
  // Overwrites the first byte so inflating fails, which must give 0x1104 with a system message.
  damaged[0] = char(0xFF);

  struct Case {
    const char *Name;
    QByteArray Input;
    bool Gzip;
    bool WithDest;
    int Code;
  };
  const Case cases[] = {
      {"raw deflate", deflated, false, true, 0},
      {"gzip body without trailer", gzip, true, true, 0},
      {"without destination", deflated, false, false, 0},
      {"damaged data", damaged, false, true, 0x1104},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream input(c.Input), output;
    TestWorker worker(QString(), QString(), 16384);
    worker.Body = [&](TestWorker &w) {
      if (c.Gzip) {
        // InflateGzData starts at the current position, so the header is skipped here.
        input.SetPosition(10);
        return w.InflateGzData(input, c.WithDest ? &output : nullptr, true);
      }
      return w.InflateStream(input, c.WithDest ? &output : nullptr, c.Input.size(), true);
    };
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0) {
      // The CRC and uncompressed size cover the inflated data even when there is no destination
      // stream.
      EXPECT_EQ(worker.Crc(), Crc(data));
      EXPECT_EQ(worker.Uncompressed(), data.size());
      EXPECT_EQ(output.Data(), c.WithDest ? data : QByteArray());
    } else {
      EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    }
  }
}

// ---- Encryption object lent to a worker ------------------------------------------------------

TEST_F(CopyThreadTest, EncryptionPausesAndReportsThroughTheWorker)
{
  Watchdog watchdog(60);
  TEncryption encryption(QByteArray("secret"), 1, 8192);
  // Ten blocks of 8192 bytes give ten full block calls and a closing empty one.
  const QByteArray data = RandomBytes(10 * 8192);
  TMemoryStream input(data), output;
  ProgressLog log;
  auto *worker = new TestWorker(QString(), QString(), 1024);
  worker->SetEncryption(&encryption);
  worker->SetOnProgress(log.Handler());
  log.Hook = [&](int Index) {
    if (Index == 2)
      worker->SetPaused(true);
  };
  worker->Body = [&](TestWorker &w) {
    const TOpResult r = w.EncryptBlocks(input, output, true);
    // Maps the encryption's result onto the worker's codes: a user break to message 128, and any
    // other failure to Error with Encryption failed.
    return r == orOk ? 0 : r == orUserBreak ? int(ceUserBreak) : (ecError | ceEncryptionFailed);
  };
  worker->Start();
  // Calls 0 to 2 arrive, and the hook pauses the worker at call 2.
  ASSERT_TRUE(ProcessUntil([&] { return log.Calls.size() >= 3u; }));
  ProcessFor(50);  // and no further call comes
  EXPECT_EQ(log.Calls.size(), 3u);  // the worker's loop waits at its pause gate
  worker->SetPaused(false);
  ASSERT_TRUE(WaitForWorker(*worker));
  EXPECT_EQ(worker->ErrorCode(), 0);
  EXPECT_TRUE(log.AllOnGuiThread);
  ASSERT_EQ(log.Calls.size(), 11u);  // ten full blocks and the closing empty one
  // There is no announcement: the first call already reports the first block's 8192 bytes.
  EXPECT_EQ(log.Calls[0], TCall(acEncrypt, 8192, true));
  delete worker;
  EXPECT_FALSE(static_cast<bool>(encryption.OnProgress()));  // handed back as it was lent
  // Without the worker the object still works on its own.
  TMemoryStream again(data), sink;
  EXPECT_TRUE(encryption.EncryptStream(again, sink, false));
}

// ---- Stream-range worker ---------------------------------------------------------------------

TEST(CopyStreamThread, CopiesARangeBetweenStreams)
{
  const QByteArray data = RandomBytes(10000);
  struct Case {
    const char *Name;
    int64_t Start, Length;
    bool FailingDest;
    int Code;
  };
  // The range starts at the source's current position, so the first case copies bytes 1000 to
  // 6000. A range past the end fails with 0x1004 (no class, Could not read from file), and a write
  // error fails with 0x1005.
  const Case cases[] = {
      {"range", 1000, 5000, false, 0},
      {"nothing", 0, 0, false, 0},
      {"beyond the end", 9000, 2000, false, 0x1004},
      {"write error", 0, 100, true, 0x1005},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream source(data), dest;
    FailingStream failing(FailingStream::ThrowWriteError, 5);
    source.SetPosition(c.Start);
    ProgressLog log;
    // Passed through a TStream reference so either stream type fits the single constructor.
    TCopyStreamThread worker(source, c.FailingDest ? static_cast<TStream &>(failing) : dest,
                             c.Length, true, 1024);
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(dest.Data(), data.mid(int(c.Start), int(c.Length)));
      ASSERT_FALSE(log.Calls.empty());
      EXPECT_EQ(log.Calls.back(), TCall(acCopy, c.Length, true));
    } else {
      EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    }
  }
}

TEST(CopyStreamThread, DestroyWhileACallWaits)
{
  Watchdog watchdog(30);
  const QByteArray data = RandomBytes(100000);
  TMemoryStream source(data), dest;
  ProgressLog log;
  auto *worker = new TCopyStreamThread(source, dest, data.size(), false, 1024);
  worker->SetOnProgress(log.Handler());
  worker->Start();
  QThread::msleep(50);  // no events processed: the first call waits
  delete worker;
  ProcessFor(20);
  EXPECT_TRUE(log.Calls.empty());
  // Deleting the worker stopped the copy before all 100000 bytes were written.
  EXPECT_LT(dest.Size(), data.size());
}

// ---- Destination stream ----------------------------------------------------------------------

TEST_F(CopyThreadTest, WriteFileStreamAppearsOnlyWhenCommitted)
{
  WriteFileBytes(Dest(), "old");
  ASSERT_EQ(::chmod(QFile::encodeName(Dest()).constData(), 0640), 0);
  {
    // The second argument allows the existing file to be replaced.
    TWriteFileStream stream(Dest(), true);
    EXPECT_EQ(stream.Write("hello world", 11), 11);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), 11);  // the current position, unmoved
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(6);
    EXPECT_EQ(stream.Write("WORLD", 5), 5);
    // Writing 5 bytes after SetPosition(6) brings the position back to the end, 11.
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), 11);
    EXPECT_EQ(ReadFile(Dest()), QByteArray("old"));  // not there yet
    // An unnamed file is seen nowhere; a named one beside the destination.
    EXPECT_EQ(Entries(FDir.path()).size(), stream.Unnamed() ? 1 : 2);
    // Commit puts the written bytes in place of the destination. A second Commit does nothing and
    // doesn't throw.
    stream.Commit();
    EXPECT_TRUE(stream.Committed());
    EXPECT_NO_THROW(stream.Commit());
  }
  EXPECT_EQ(ReadFile(Dest()), QByteArray("hello WORLD"));
  EXPECT_EQ(Mode(Dest()), 0640u);  // the replaced file's permissions
  ExpectEntries({QStringLiteral("dest.bin")});

  {
    TWriteFileStream stream(Dest(), true);
    stream.Write("partial", 7);
  }  // never committed
  // Without Commit, the destructor discards the partial file.
  EXPECT_EQ(ReadFile(Dest()), QByteArray("hello WORLD"));
  ExpectEntries({QStringLiteral("dest.bin")});
}

TEST_F(CopyThreadTest, WriteFileStreamWithoutOverwrite)
{
  WriteFileBytes(Dest(), "old");
  try {
    TWriteFileStream stream(Dest(), false);
    ADD_FAILURE() << "an existing file was accepted";
  } catch (const copythread::EWriteFileStreamError &e) {
    // 80 is the platform's file-exists number, worded as POSIX's "File exists".
    EXPECT_EQ(e.ErrorCode(), 80);
    EXPECT_EQ(e.Message(), SystemErrorText(80));
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("System error: ")));
    EXPECT_EQ(e.Message(), QStringLiteral("System error: File exists"));
  }
  // A file that appears while the stream is written is not replaced by the commit.
  const QString late = Path(QStringLiteral("late.bin"));
  // The name is free when the stream is created, so the constructor doesn't throw. A file of that
  // name then appears before Commit.
  TWriteFileStream stream(late, false);
  stream.Write("new", 3);
  WriteFileBytes(late, "appeared");
  try {
    stream.Commit();
    ADD_FAILURE() << "the commit replaced a file";
  } catch (const copythread::EWriteFileStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), 80);
  }
  EXPECT_EQ(ReadFile(late), QByteArray("appeared"));
}

TEST_F(CopyThreadTest, WriteFileStreamFollowsLinks)
{
  const QString target = Path(QStringLiteral("target.bin"));
  const QString link = Path(QStringLiteral("link.bin"));
  WriteFileBytes(target, "old");
  ASSERT_TRUE(QFile::link(target, link));
  TWriteFileStream stream(link, true);
  stream.Write("new", 3);
  stream.Commit();
  // TargetName is the link's target. The commit writes the target and leaves the link itself in
  // place.
  EXPECT_EQ(stream.TargetName(), target);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadFile(target), QByteArray("new"));
}

TEST(ZipStream, WriteFailureRaisesTheWorkersException)
{
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    QY_MISSING_PEER("/dev/full is not available");
  // The zip stream throws the same exception type as the worker's destination stream, carrying 112
  // for a full device.
  TZipStream stream(QStringLiteral("/dev/full"), fmOpenWrite);
  try {
    stream.Write("x", 1);
    ADD_FAILURE() << "the write succeeded";
  } catch (const copythread::EWriteFileStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), 112);
  }
}

}  // namespace
