/*
 * Runs the copy workers and reports their progress. TWorkerThread runs a worker's Execute on its
 * own QThread (Start) or on a host's thread (StartOn), turns an exception that escapes into an
 * error code, and then calls FinishThread. Progress goes to the handler through SyncProgress: it
 * calls the handler directly on the GUI thread, and otherwise posts it there and waits. The shared
 * TProgressSync lets StopAndWait abandon or await a call in flight and wait for hosted work.
 * TCopyThread copies one file: OpenFiles opens the source and a TWriteFileStream, CopySourceFile
 * moves the data, and FinishCopy finishes the new file through its descriptor and then commits it.
 * TCopyStreamThread copies a fixed length between two streams the caller owns.
 */
#include "engine/workers/copythread.h"
#include "engine/workers/targetstream.h"
#include "engine/workers/workerhost.h"

#include "core/crypt.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/tempfile.h"
#include "core/translation.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "engine/files/fileprops.h"
#include "engine/files/targetplace.h"
#include "engine/formats/filekinds.h"
#include "engine/streams/crc32.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using platform::LastWinError;

namespace {

QByteArray Native(const QString &Path) { return NativeFileName(Path); }

// A kept system error as the system message shows it: a Windows code kept as
// MakeErrorCode(7, code) is shown as that Windows code.
uint32_t DisplayedSysError(uint32_t Code)
{
  // Only the upper 16 bits are tested. For example, 0x00070070 is shown as 0x70 (112), while
  // 0x80070070 or a plain 112 passes unchanged.
  return (Code & 0xFFFF0000u) == 0x00070000u ? (Code & 0xFFFFu) : Code;
}

// Round(Num / Den) with halves to even; Den > 0.
int RoundedRatio(int64_t Num, int64_t Den)
{
  // Works in 128 bits, so r * 2 cannot overflow for any int64 input. Examples with Den 1000: 2500
  // gives q 2 and r 500, which is a half with even q, so the result stays 2. 3500 gives q 3, which
  // is odd, so it becomes 4. 2501 rounds up to 3.
  const __int128 n = __int128(Num);
  __int128 q = n / Den;
  const __int128 r = n % Den;
  if (r * 2 > Den || (r * 2 == Den && (q & 1) != 0))
    ++q;
  return int(q);
}

// Null offsets make copy_file_range use both descriptors' own file offsets and advance them. A
// call cut short by a signal is repeated. The result is the bytes copied, 0 at the end of the
// source, or -1 with errno set.
int64_t SystemKernelCopy(int From, int To, int64_t Count)
{
  ssize_t n;
  do
    n = ::copy_file_range(From, nullptr, To, nullptr, size_t(Count), 0);
  while (n < 0 && errno == EINTR);
  return n;
}

// The call CopySourceFile uses for kernel copies. While it is null, SystemKernelCopy is used;
// SetKernelCopyCall replaces it, and nullptr restores the default.
std::atomic<TKernelCopyCall> KernelCopyCall{nullptr};

constexpr int kShellQuietFlags = 0x102694;
constexpr int kShellFlags = 0x2080;
// In ShellCopyFile, a source smaller than this (1 MiB) is copied with kShellQuietFlags even
// without scmQuiet.
constexpr int64_t kShellQuietSize = 1048576;

}  // namespace

void SetKernelCopyCall(TKernelCopyCall Call) { KernelCopyCall.store(Call); }

// The largest step is Size / KernelCopySteps, capped at KernelCopyMaxCall and rounded down to
// whole blocks, but never less than one block. Pacing starts at one block. For example, with a
// 65536-byte block and a raw step of 1,000,000, FLargest is 983,040 (15 blocks). A BlockSize of 0
// counts as 1.
TKernelCopyPace::TKernelCopyPace(int64_t Size, uint32_t BlockSize)
    : FBlock(std::max<int64_t>(BlockSize, 1))
{
  // Whole blocks, so that the calls keep the alignment of the first one.
  const int64_t step = std::min(Size / KernelCopySteps, KernelCopyMaxCall) / FBlock * FBlock;
  FLargest = std::max(FBlock, step);
  FNext = FBlock;
}

// A step slower than KernelCopySlowCallNs halves the next size, rounded down to whole blocks but
// never below one block. A faster step doubles it, up to FLargest. For example, with a 4096-byte
// block, a slow step of 12288 gives 6144, which rounds to 4096; a fast step of 4096 gives 8192.
void TKernelCopyPace::CallTook(int64_t ElapsedNs)
{
  if (ElapsedNs > KernelCopySlowCallNs)
    FNext = std::max(FBlock, FNext / 2 / FBlock * FBlock);
  else
    FNext = std::min(FLargest, FNext * 2);
}

// ---- TWorkerThread ----------------------------------------------------------------------------

// The progress call in flight between the worker and the GUI thread. It outlives the worker:
// a call posted to the GUI thread holds it, so a call that runs after the worker is gone finds
// itself abandoned instead of touching freed memory.
struct TWorkerThread::TProgressSync {
  struct TCall {
    // Queued until the GUI thread starts the posted call, then Running and Finished. Abandoned
    // makes a queued call skip the handler and lets the worker stop waiting for it.
    enum TState { Queued, Running, Finished } State = Queued;
    bool Abandoned = false;
  };
  // Guards every field here and the state of each TCall; Cond is signalled when a call finishes,
  // when it is abandoned, and when hosted work ends.
  std::mutex Mutex;
  std::condition_variable Cond;
  TFileProgressEvent Handler;
  bool Closed = false;  // the worker is being destroyed: no further calls
  // The call the worker waits for, so that StopAndWait can find it and abandon it or wait for it.
  std::shared_ptr<TCall> Current;
  // A hosted worker: its work is queued or running on the host's thread; once it has ended,
  // the armed wake (if any) is posted to its receiver.
  bool HostBusy = false;
  QObject *WakeReceiver = nullptr;
  std::function<void()> Wake;
  // Each ArmEndWake increments this counter, and a token disarms only when the counter still holds
  // its own value, so an old token cannot clear a newer wake.
  uint64_t WakeArming = 0;  // tells a disarm of an older arming from the current one
};

// The buffer size is at least 1, so the block loops always take a non-empty buffer.
TWorkerThread::TWorkerThread(uint32_t ABufSize, QThread::Priority APriority)
    : FBufSize(std::max<uint32_t>(ABufSize, 1)), FBuffer(new uint8_t[FBufSize]),
      FSync(std::make_shared<TProgressSync>()), FPriority(APriority)
{
}

TWorkerThread::~TWorkerThread()
{
  // TCopyThread and TCopyStreamThread also call StopAndWait in their own destructors, while their
  // members still exist; this call then meets a worker that has already stopped.
  StopAndWait();
}

void TWorkerThread::Start()
{
  // FStarted is shared with StartOn, so a worker starts at most once, in one of the two ways.
  if (FStarted)
    return;
  FStarted = true;
  start(FPriority);
}

void TWorkerThread::StartOn(TWorkerHost &Host)
{
  if (FStarted)
    return;
  FStarted = true;
  FHost = &Host;
  {
    std::lock_guard<std::mutex> lock(FSync->Mutex);
    // HostBusy is set before the work is posted. From then on, ArmEndWake and StopAndWait treat
    // the work as pending, even before the host has picked it up.
    FSync->HostBusy = true;
  }
  Host.Post(this);
}

// For a hosted worker whose work has already ended, the wake is posted at once and the result is
// null. Otherwise the wake is stored, and only RunHosted posts it. The returned token disarms the
// wake when its last copy goes.
std::shared_ptr<void> TWorkerThread::ArmEndWake(QObject &Receiver, std::function<void()> Wake)
{
  std::unique_lock<std::mutex> lock(FSync->Mutex);
  if (FHost && !FSync->HostBusy) {
    lock.unlock();
    QMetaObject::invokeMethod(&Receiver, std::move(Wake), Qt::QueuedConnection);
    return nullptr;
  }
  FSync->WakeReceiver = &Receiver;
  FSync->Wake = std::move(Wake);
  const uint64_t arming = ++FSync->WakeArming;
  // A shared_ptr with a null pointer still runs its deleter. The deleter holds its own reference
  // to the sync, so it stays valid after the worker is deleted.
  return std::shared_ptr<void>(nullptr, [sync = FSync, arming](void *) {
    std::lock_guard<std::mutex> lock(sync->Mutex);
    if (sync->WakeArming == arming) {
      sync->WakeReceiver = nullptr;
      sync->Wake = nullptr;
    }
  });
}

void TWorkerThread::SetPaused(bool Value)
{
  // Once a break is requested, a pause is refused, so a cancelled worker cannot be held back by a
  // later pause.
  if (Done() || Value == FPaused.load())
    return;
  if (Value && FUserBreak.load())
    return;
  FPaused.store(Value);
  if (Value)
    FEvent.ResetEvent();
  else
    FEvent.SetEvent();
}

TFileProgressEvent TWorkerThread::OnProgress() const
{
  std::lock_guard<std::mutex> lock(FSync->Mutex);
  return FSync->Handler;
}

void TWorkerThread::SetOnProgress(TFileProgressEvent Handler)
{
  std::lock_guard<std::mutex> lock(FSync->Mutex);
  FSync->Handler = std::move(Handler);
}

void TWorkerThread::RequestBreak()
{
  // Clearing the pause and setting the event wakes a paused worker, so that it sees the break.
  FUserBreak.store(true);
  FPaused.store(false);
  FEvent.SetEvent();
}

void TWorkerThread::SyncProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit)
{
  QCoreApplication *app = QCoreApplication::instance();
  // On the GUI thread, or without an application, the handler runs inline. Posting there and
  // waiting would block the very event loop that has to run the call.
  const bool direct = !app || QThread::currentThread() == app->thread();
  using TCall = TProgressSync::TCall;
  std::shared_ptr<TCall> call;
  TFileProgressEvent handler;
  {
    std::lock_guard<std::mutex> lock(FSync->Mutex);
    // Closed is set by StopAndWait, so no call starts once the worker is being destroyed. Without
    // a handler there is nothing to call.
    if (FSync->Closed || !FSync->Handler)
      return;
    handler = FSync->Handler;
    if (!direct) {
      // The call is created and made Current under the lock before it is posted, so StopAndWait
      // can always find it.
      call = std::make_shared<TCall>();
      FSync->Current = call;
    }
  }
  if (direct) {
    // A handler's exception is swallowed, so it never ends the worker's copy.
    try {
      handler(AAction, ACount, ASpeedLimit);
    } catch (...) {
    }
    return;
  }

  // The lambda holds the sync and the call by shared_ptr and the handler by value, so it can still
  // run safely after the worker has been deleted.
  const bool posted = QMetaObject::invokeMethod(
      app,
      [sync = FSync, call, handler = std::move(handler), AAction, ACount, ASpeedLimit] {
        {
          std::lock_guard<std::mutex> lock(sync->Mutex);
          // A call abandoned while it was still queued returns without running the handler.
          if (call->Abandoned)
            return;
          call->State = TCall::Running;
        }
        try {
          handler(AAction, ACount, ASpeedLimit);
        } catch (...) {
          // Nothing crosses the event loop.
        }
        {
          std::lock_guard<std::mutex> lock(sync->Mutex);
          call->State = TCall::Finished;
        }
        sync->Cond.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock<std::mutex> lock(FSync->Mutex);
  // When posting fails, there is no wait. Otherwise the worker waits until the call finishes or
  // StopAndWait abandons it.
  if (posted)
    FSync->Cond.wait(lock, [&] { return call->State == TCall::Finished || call->Abandoned; });
  FSync->Current.reset();
}

void TWorkerThread::StopAndWait()
{
  RequestBreak();
  {
    std::unique_lock<std::mutex> lock(FSync->Mutex);
    FSync->Closed = true;
    if (std::shared_ptr<TProgressSync::TCall> call = FSync->Current) {
      QCoreApplication *app = QCoreApplication::instance();
      const bool onGuiThread = !app || QThread::currentThread() == app->thread();
      // If the call is still queued, it is abandoned. If this thread is the GUI thread, the
      // handler is further up this same stack, and waiting for it would never end, so it is
      // abandoned too.
      if (call->State == TProgressSync::TCall::Queued || onGuiThread) {
        // Not started, or running further up this very thread's stack (a handler that
        // deletes its worker): the worker stops waiting for it.
        call->Abandoned = true;
      } else {
        // Running on the GUI thread while another thread deletes the worker: it ends soon.
        FSync->Cond.wait(lock, [&] { return call->State == TProgressSync::TCall::Finished; });
      }
    }
  }
  // Wakes a worker blocked in SyncProgress, so that it sees its call abandoned.
  FSync->Cond.notify_all();
  if (FHost) {
    // Inside its own work (nothing to wait for there), or waiting for the host to finish it.
    if (QThread::currentThread() != FHost->Thread()) {
      std::unique_lock<std::mutex> lock(FSync->Mutex);
      FSync->Cond.wait(lock, [&] { return !FSync->HostBusy; });
    }
    return;
  }
  // A thread-started worker is waited for, unless it is deleting itself from its own run.
  if (isRunning() && QThread::currentThread() != this)
    wait();
}

int TWorkerThread::EscapedException() noexcept
{
  // Rethrows the active exception to classify it, so this must be called from inside a catch
  // block. Without an active exception, throw; ends the program through std::terminate.
  // ERROR_DISK_FULL from either write stream gives ceLowDiskSpace. Every other exception gives
  // ceWriteFile, with its text kept in FSysErrMsg.
  try {
    throw;
  } catch (const copythread::EWriteFileStreamError &e) {
    FSysErrMsg = e.Message();
    return ecError | (e.ErrorCode() == int(platform::ERROR_DISK_FULL) ? ceLowDiskSpace : ceWriteFile);
  } catch (const zstream::EWriteFileStreamError &e) {
    FSysErrMsg = e.Message();
    return ecError | (e.ErrorCode() == int(platform::ERROR_DISK_FULL) ? ceLowDiskSpace : ceWriteFile);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
  } catch (...) {
    FSysErrMsg = SystemErrorText(platform::ERROR_GEN_FAILURE);
  }
  return ecError | ceWriteFile;
}

void TWorkerThread::run() { RunWork(); }

void TWorkerThread::RunHosted()
{
  // Held here: the worker may be deleted as soon as HostBusy is cleared.
  const std::shared_ptr<TProgressSync> sync = FSync;
  RunWork();
  std::lock_guard<std::mutex> lock(sync->Mutex);
  // HostBusy is cleared, and the armed wake is posted and cleared under the same lock, so an
  // ArmEndWake racing with this either finds the work ended or has its wake posted here, exactly
  // once.
  sync->HostBusy = false;
  if (sync->WakeReceiver && sync->Wake)
    QMetaObject::invokeMethod(sync->WakeReceiver, std::move(sync->Wake), Qt::QueuedConnection);
  sync->WakeReceiver = nullptr;
  sync->Wake = nullptr;
  // Wakes a StopAndWait waiting on another thread for the hosted work to end.
  sync->Cond.notify_all();
}

void TWorkerThread::RunWork()
{
  int code = 0;
  try {
    code = Execute();
  } catch (...) {
    // A worker may keep state in an escaping exception; EscapedException turns it into an ecError
    // code and a message.
    code = EscapedException();
  }
  ReleaseThreadCryptState();
  try {
    FinishThread(code);
  } catch (...) {
  }
  // If FinishThread threw before MarkDone, the code is recorded here, unless an error is already
  // kept, and the worker is still marked done.
  if (!Done()) {
    if (FError == 0)
      FError = code;
    MarkDone();
  }
}

// ---- TCopyThread ------------------------------------------------------------------------------

TCopyThread::TCopyThread(const QString &ASourceName, const QString &ADestName, uint32_t ABufSize,
                         QThread::Priority APriority)
    : TWorkerThread(ABufSize, APriority), SourceName(ASourceName), DestName(ADestName)
{
  // The XL names start as copies of the given names.
  SourceNameXL = SourceName;
  DestNameXL = DestName;
  // A copy by name starts with empty file data, which OpenFiles fills in. The stream-source
  // constructor takes the caller's data instead.
  SourceFileData.Reset();
  InitDefaults();
}

// The buffer size comes from the stream data, or DefaultWorkerBufferSize when that is 0. The
// source is then the caller's stream (iSource), never opened by name.
TCopyThread::TCopyThread(const TFileData &ASource, const QString &ADestName,
                         QThread::Priority APriority)
    : TWorkerThread(ASource.StreamData.BufferSize > 0 ? ASource.StreamData.BufferSize
                                                       : DefaultWorkerBufferSize,
                    APriority),
      FIStreamSource(true), SourceName(ASource.FullPath), DestName(ADestName),
      SourceFileData(ASource), iSource(ASource.StreamData.FileStream)
{
  SourceNameXL = SourceName;
  DestNameXL = DestName;
  InitDefaults();
}

void TCopyThread::InitDefaults() {}

TCopyThread::~TCopyThread()
{
  StopAndWait();
  ReleaseStreams();
}

void TCopyThread::SetTempDir(const QString &Value)
{
  // An empty name or one that is not a folder clears the setting, so TempDir falls back to the
  // system temporary folder.
  if (!Value.isEmpty() && platform::IsFolder(Value))
    fTmpDir = AddPathDelimiter(Value);
  else
    fTmpDir.clear();
}

const QString &TCopyThread::TempDir() const
{
  // Filled lazily on the first call (fTmpDir can change in this const method), always with a
  // trailing delimiter.
  if (fTmpDir.isEmpty())
    fTmpDir = AddPathDelimiter(platform::TempFolder());
  return fTmpDir;
}

void TCopyThread::SetNoWriteCache(bool Value)
{
  // coNoCache adds write-through to the sequential flag; without it, only the sequential flag is
  // passed.
  FWriteMode = Value ? (FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN) : FILE_FLAG_SEQUENTIAL_SCAN;
}

void TCopyThread::ApplyCopyOptions(TCopyOptions Options)
{
  FCompress = Options.Contains(coCompress);
  FVerify = Options.Contains(coVerify);
  FOverwrite = Options.Contains(coOverwrite);
  FCopyStorage = Options.Contains(coStorage);
  FCopyAltStreams = Options.Contains(coAltStreams);
  FCopyAcl = Options.Contains(coPermissions);
  FCopyAttr = Options.Contains(coAttributes);
  FCopyTimeStamp = Options.Contains(coTimeStamp);
  FCopyCrTm = Options.Contains(coCreationTime);
  FCheckTime = Options.Contains(coCheckTime);
  SetNoWriteCache(Options.Contains(coNoCache));
  FResetArchive = Options.Contains(coResetArchive);
}

void TCopyThread::SetEncryption(TEncryption *AEncryption)
{
  FCrypting = AEncryption;
}

void TCopyThread::CancelThread()
{
  RequestBreak();
}

void TCopyThread::ReleaseStreams() noexcept
{
  // The descriptor belongs to the source stream, so it is forgotten first; CheckSourceUnchanged
  // then does nothing.
  FOpenedSource = -1;
  try {
    // Each stream is moved out before it is destroyed, so the member is already empty if its
    // destructor throws, and each reset has its own try, so one failure does not keep the others.
    // Destroying an uncommitted TWriteFileStream removes its new file.
    std::shared_ptr<TStream> source = std::move(sSource);
    source.reset();
  } catch (...) {
  }
  try {
    std::shared_ptr<TStream> device = std::move(iSource);
    device.reset();
  } catch (...) {
  }
  try {
    std::shared_ptr<TStream> dest = std::move(sDest);
    dest.reset();
  } catch (...) {
  }
  CloseVerify();
}

std::shared_ptr<TStream> TCopyThread::Borrowed(TStream &Stream)
{
  // The no-op deleter leaves ownership with the caller, so the stream must outlive every copy of
  // the pointer.
  return std::shared_ptr<TStream>(&Stream, [](TStream *) {});
}

int TCopyThread::Execute()
{
  return FShellCopy.Contains(scmCopy) ? ShellCopyFile() : CopyFileStream();
}

void TCopyThread::FinishThread(int AError)
{
  WaitIfPaused();
  // FRatio is in thousandths. For example, CTotal 250 and UTotal 1000 give 250, and 1/3 gives 333.
  // It is only set when data were read with compression on.
  if (FCompress && UTotal > 0)
    FRatio = RoundedRatio(CTotal * 1000, UTotal);
  // The kept system code becomes its text only here, at the end, through DisplayedSysError.
  if (FSysError != 0)
    FSysErrMsg = SystemErrorText(DisplayedSysError(FSysError));
  if (AError != 0)
    FError = FErrFlag | AError;
  MarkDone();
}

int TCopyThread::EscapedException() noexcept
{
  // Releasing the streams first means an uncommitted destination's new file is removed before the
  // error is classified.
  ReleaseStreams();
  return TWorkerThread::EscapedException();
}

void TCopyThread::DoProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit)
{
  FAction = AAction;
  FCount = ACount;
  FEnableSpLimit = ASpeedLimit;
  SyncProgress(AAction, ACount, ASpeedLimit);
}

bool TCopyThread::SetSysError(int Code)
{
  if (Code == 0)
    return false;
  // A code with any bit in 0x07FF0000 is kept as it is. A plain Windows code such as 5 is kept as
  // MakeErrorCode(7, 5). The result is true exactly when Code is not 0, so callers can test it
  // directly.
  if (uint32_t(Code) & 0x07FF0000u)
    FSysError = uint32_t(Code);
  else
    FSysError = uint32_t(MakeErrorCode(7, Code));
  return true;
}

TStream *TCopyThread::SourceStream() const
{
  return FIStreamSource ? iSource.get() : sSource.get();
}

int TCopyThread::ReadBlock(TStream &Source, uint8_t *Buffer, int64_t Count, int64_t &NRead,
                           int FailCode)
{
  NRead = 0;
  try {
    // A TExtFileStream returns a system error code from its Read instead of throwing. Other
    // streams' Read may throw, and that is caught below.
    auto *file = dynamic_cast<TExtFileStream *>(&Source);
    while (NRead < Count) {
      int64_t n = 0;
      if (file) {
        if (uint32_t err = file->Read(Buffer + NRead, Count - NRead, n)) {
          FSysError = err;
          return FailCode;
        }
      } else {
        n = Source.Read(Buffer + NRead, Count - NRead);
      }
      // A read of 0, or an error shown as a negative count, ends the loop, leaving NRead below
      // Count. The result is still 0, and callers decide what a short read means.
      if (n <= 0)
        break;
      NRead += n;
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return FailCode;
  }
  return 0;
}

int TCopyThread::WriteBlock(TStream &Dest, const uint8_t *Buffer, int64_t Count, int64_t &NWritten)
{
  NWritten = 0;
  try {
    NWritten = Dest.Write(Buffer, Count);
  } catch (const std::exception &e) {
    return WriteFailed(e);
  }
  // A write that accepted fewer bytes than given is taken as a full disk.
  return NWritten < Count ? (ecError | ceLowDiskSpace) : 0;
}

int TCopyThread::ReadSource(int64_t Count, int64_t &NRead)
{
  NRead = 0;
  TStream *source = SourceStream();
  if (!source)
    return ecError | ceReadFile;
  // The request is clamped to 0…FBufSize, so the buffer never overflows.
  return ReadBlock(*source, FBuffer.get(), std::clamp<int64_t>(Count, 0, FBufSize), NRead,
                   ecError | ceReadFile);
}

int TCopyThread::OpenFiles()
{
  if (FIStreamSource) {
    if (!iSource)
      return ecError | ceOpenFile;
    // With a stream source, the size comes from the caller's data, and the stream is used as it
    // stands.
    SrcSize = SourceFileData.FileSize;
  } else if (!ReadSourceData()) {
    return ecError | ceFileNotFound;
  }
  if (DestName.isEmpty())
    return ecError | ceCreateFile;
  // The source is opened before the destination is created, so a source that cannot be opened
  // leaves no new file behind.
  if (!FIStreamSource) {
    if (int r = OpenSourceStream())
      return r;
  }
  try {
    sDest = NewDestStream(FOverwrite);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceCreateFile;
  }
  return 0;
}

int TCopyThread::OpenSourceStream()
{
  try {
    // A source that must be a regular file is opened without waiting, so that a pipe put at
    // its name is refused at once rather than waited on.
    // A listed source: the file listed, opened as it stands, or its reason.
    platform::FileStatus opened;
    std::shared_ptr<TExtFileStream> source =
        FListedSource
            ? OpenListedSource(SourceNameXL, FKnown ? &FKnown->Source : &FListed, opened)
            : std::make_shared<TExtFileStream>(
                  SourceNameXL, fmOpenRead | fmShareDenyNone | (FRegularSourceOnly ? fmNoWait : 0));
    // A regular file's size from the open file itself: what the caller or a look by name saw
    // before may be older, and a copy of that size would cut a file that grew. Anything else is
    // measured by seeking.
    const bool regular =
        platform::ReadOpenFileStatus(source->Handle(), opened) == 0 && S_ISREG(opened.Mode);
    if (FRegularSourceOnly && !regular) {
      FSysErrMsg = U_("Not a file: a pipe, a socket or a device is not copied");
      return ecError | ceOpenFile;
    }
    SrcSize = regular ? int64_t(opened.Size) : source->Size();
    // The times of what is copied: the caller's status (of a regular file, no link) may be
    // older.
    if (regular && (FKnown || FSourceAsOpened))
      GetFileData(SourceNameXL, opened, SourceFileData);
    // The descriptor and its status at open are what CheckSourceUnchanged compares against later.
    FOpenedSource = regular && FSourceAsOpened ? source->Handle() : -1;
    FOpenedStatus = opened;
    sSource = std::move(source);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceOpenFile;
  }
  return 0;
}

void TCopyThread::SetDestinationFolder(const QString &Folder)
{
  // Empty means no folder below which names are placed; otherwise the folder always ends with a
  // delimiter.
  FDestFolder = Folder.isEmpty() ? QString() : AddPathDelimiter(Folder);
}

void TCopyThread::SetKnownFiles(TKnownFiles Known)
{
  FKnown = std::make_unique<TKnownFiles>(std::move(Known));
}

bool TCopyThread::ReadSourceData()
{
  if (!FKnown && FListedSource) {
    // What stands at the name as it stands: a link put there is not read through but reported
    // when the source is opened.
    platform::FileStatus status;
    if (!platform::StatusOf(SourceNameXL, status, false))
      return false;
    GetFileData(SourceNameXL, status, SourceFileData);
    return true;
  }
  if (!FKnown)
    return GetFileData(SourceNameXL, SourceFileData);
  GetFileData(SourceNameXL, FKnown->Source, SourceFileData);
  return true;
}

std::shared_ptr<TWriteFileStream> TCopyThread::NewDestStream(bool Overwrite)
{
  if (FKnown) {
    // The folder the caller holds open: the stream takes a descriptor of its own.
    const int folder = ::fcntl(FKnown->Folder->FolderFd(), F_DUPFD_CLOEXEC, 0);
    if (folder < 0)
      throw copythread::EWriteFileStreamError(int(LastWinError()));
    return std::make_shared<TWriteFileStream>(
        folder, FKnown->Leaf, DestName, TWriteFileStream::TPlacedOptions{Overwrite, FWriteMode});
  }
  if (FDestFolder.isEmpty())
    return std::make_shared<TWriteFileStream>(DestNameXL, Overwrite, FWriteMode, 0);
  // DestName must lie strictly below FDestFolder. With the folder "/a/b/", "/a/b/c/d" is placed as
  // "c/d", while "/a/bc" or "/a/b/" itself gives ERROR_INVALID_NAME.
  if (!DestName.startsWith(FDestFolder) || DestName.size() == FDestFolder.size())
    throw copythread::EWriteFileStreamError(int(platform::ERROR_INVALID_NAME));
  TBelowOptions options;
  options.Overwrite = Overwrite;
  options.WriteMode = FWriteMode;
  return NewWriteStreamBelow(FDestFolder, DestName.mid(FDestFolder.size()), options);
}

int TCopyThread::CopySourceFile(bool WithCrc)
{
  auto *source = dynamic_cast<THandleStream *>(sSource.get());
  auto *dest = dynamic_cast<TWriteFileStream *>(sDest.get());
  int64_t left = SrcSize;
  // The kernel copy is used only when no CRC is needed (the data never reach the buffer), the
  // source has a handle, the destination is a new file rather than one written in place, and there
  // is data to copy.
  if (!WithCrc && !FIStreamSource && source && dest && !dest->InPlace() && left > 0) {
    TKernelCopyCall call = KernelCopyCall.load();
    if (!call)
      call = SystemKernelCopy;
    TKernelCopyPace pace(left, FBufSize);
    bool failed = false;
    do {
      WaitIfPaused();
      // One step of the pace: the pause gate, progress and cancel follow each.
      int64_t block = std::min<int64_t>(left, pace.Next());
      const auto start = std::chrono::steady_clock::now();
      while (block > 0) {
        // One call may copy less than asked, so the step repeats until its block is done. A result
        // of 0 or less stops the kernel copy.
        const int64_t n = call(source->Handle(), dest->FileHandle(), block);
        if (n <= 0) {
          // EXDEV, ENOSYS, EOPNOTSUPP, EINVAL: no kernel copy between these files; an error or
          // an early end of the source: the block copy meets it and reports it.
          failed = true;
          break;
        }
        block -= n;
        left -= n;
        UTotal += n;
      }
      if (failed)
        break;
      pace.CallTook(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
      DoProgress(acCopy, UTotal, true);
      if (FUserBreak.load())
        return ceUserBreak;
    } while (left > 0);
    // Everything was copied by the kernel, and no compression took place, so CTotal equals UTotal.
    // If the kernel copy stopped early, the block copy below takes the remaining left bytes.
    if (left == 0) {
      CTotal = UTotal;
      return 0;
    }
  }
  return CopyStreamBlocks(*SourceStream(), sDest.get(), left, true, WithCrc);
}

int TCopyThread::CopyStreamBlocks(TStream &Source, TStream *Dest, int64_t Count, bool SpeedLimit,
                                  bool WithCrc)
{
  // A null Dest only reads the data (progress acPrepare), for example to compute FCrc. Count ends
  // the loop when it reaches 0.
  uint8_t *buffer = FBuffer.get();
  int result = 0;
  do {
    WaitIfPaused();
    const int64_t n = std::clamp<int64_t>(Count, 0, FBufSize);
    int64_t got = 0;
    result = ReadBlock(Source, buffer, n, got, ecError | ceReadFile);
    // A read that returns nothing while bytes are still expected means the source ended early. It
    // is reported as a changed source when the open file changed; otherwise as ERROR_HANDLE_EOF. A
    // short but non-empty read passes, and the next step meets the end.
    if (result == 0 && got == 0 && n > 0) {
      // The source ended before the bytes it was expected to hold: a file that shrank while it
      // was read says so.
      result = CheckSourceUnchanged();
      if (result == 0) {
        FSysError = platform::ERROR_HANDLE_EOF;
        result = ecError | ceReadFile;
      }
    }
    if (result == 0) {
      UTotal += got;
      DoProgress(Dest ? acCopy : acPrepare, UTotal, SpeedLimit);
      if (WithCrc)
        FCrc = UpdateCrc32(FCrc, buffer, got);
      if (Dest) {
        int64_t written;
        result = WriteBlock(*Dest, buffer, got, written);
      }
    }
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
    // Count is reduced by the bytes actually read, so a short read just leads to another step.
    Count -= got;
  } while (Count > 0 && result == 0);
  CTotal = UTotal;
  return result;
}

// Errors on the source side carry ecError and those on the destination side ecError2, so the
// message names the right file. Sizes are compared before any byte is read, and a difference ends
// the check at once.
int TCopyThread::CompareStreams(TStream &Source, TStream &Dest, bool SpeedLimit)
{
  std::unique_ptr<uint8_t[]> second(new uint8_t[FBufSize]);
  int64_t size = 0;
  try {
    size = Source.Size();
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  // The negated size is passed before the loop, as each phase here starts.
  DoProgress(acVerify, -size, false);
  try {
    if (Dest.Size() != size)
      return ecError | ceSizeMismatch;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError2 | ceReadFile;
  }
  try {
    Source.SetPosition(0);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  try {
    Dest.SetPosition(0);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError2 | ceReadFile;
  }

  int result = 0;
  int64_t left = size, count = 0;
  while (left > 0 && result == 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(FBufSize, left);
    int64_t got = 0;
    result = ReadBlock(Source, FBuffer.get(), n, got, ecError | ceReadFile);
    if (result == 0 && got < n) {
      FSysError = platform::ERROR_HANDLE_EOF;
      result = ecError | ceReadFile;
    }
    if (result == 0) {
      count += got;
      DoProgress(acVerify, count, SpeedLimit);
      result = ReadBlock(Dest, second.get(), n, got, ecError2 | ceReadFile);
      if (result == 0 && got < n) {
        FSysError = platform::ERROR_HANDLE_EOF;
        result = ecError2 | ceReadFile;
      }
    }
    // A break requested during a step replaces any result of that step, including a read error.
    if (FUserBreak.load())
      result = ceUserBreak;
    left -= n;
    // Bytes are compared only after both reads returned the full n bytes.
    if (result == 0 && std::memcmp(FBuffer.get(), second.get(), size_t(n)) != 0)
      result = ecError | ceDifferentContent;
  }
  return result;
}

int TCopyThread::InflateStream(TStream &Source, TStream *Dest, int64_t ALength, bool SpeedLimit)
{
  std::unique_ptr<TZDecompressionStream> inflater;
  try {
    // No compressed bytes: nothing to inflate (the stream would take 0 as "no limit").
    if (ALength > 0)
      inflater = std::make_unique<TZDecompressionStream>(Source, ALength, -15);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  uint8_t *buffer = FBuffer.get();
  int result = 0;
  int64_t count = 0, got = 0;
  do {
    WaitIfPaused();
    got = 0;
    try {
      if (inflater)
        got = inflater->Read(buffer, FBufSize);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
    }
    if (result == 0) {
      FCrc = UpdateCrc32(FCrc, buffer, got);
      count += got;
      DoProgress(acUnCompress, count, SpeedLimit);
      int64_t written = got;
      // Without a destination, written stays equal to got, so UTotal still counts the inflated
      // bytes.
      if (Dest)
        result = WriteBlock(*Dest, buffer, got, written);
      UTotal += written;
      if (result == 0 && FUserBreak.load())
        result = ceUserBreak;
    }
  } while (result == 0 && got == int64_t(FBufSize));
  return result;
}

int TCopyThread::InflateGzData(TStream &Source, TStream *Dest, bool SpeedLimit)
{
  int64_t length = 0;
  try {
    // What is left of the stream minus the 8-byte gzip trailer (CRC-32 and size). For example,
    // size 1000 at position 10 leaves 982 compressed bytes.
    length = Source.Size() - Source.Position() - 8;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  return InflateStream(Source, Dest, length, SpeedLimit);
}

int TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                            const TFileTimestamps &TimeStamps, uint16_t Attr)
{
  // The source, still open, has not changed while it was read.
  int result = CheckSourceUnchanged();
  auto *dest = dynamic_cast<TWriteFileStream *>(sDest.get());
  // With verification, the data are flushed to the disk before they are read back.
  if (result == 0 && FVerify && dest) {
    try {
      dest->Flush();
    } catch (const copythread::EWriteFileStreamError &e) {
      FSysError = uint32_t(e.ErrorCode());
      result = ecError | ceWriteFile;
    }
  }
  // Both files are closed; the destination gets its name only when everything reached it.
  try {
    // The source is closed before the destination is named, so no source descriptor stays open
    // past the copy.
    sSource.reset();
    iSource.reset();
  } catch (...) {
  }
  FOpenedSource = -1;
  int finished = 0;  // the finishing steps: a warning once the file has its name
  if (result == 0 && dest) {
    try {
      // Close reports a deferred write error before the data are verified or named.
      dest->Close();
    } catch (const copythread::EWriteFileStreamError &e) {
      FSysError = uint32_t(e.ErrorCode());
      result = ecError | ceWriteFile;
    }
    // The written data are checked before they take the destination's place.
    if (result == 0 && FVerify)
      result = VerifyWritten(dest->WorkName());
    // The finishing steps go through the new file's descriptor before it takes its name
    // (renaming and linking keep them), so nothing put at the name meanwhile receives them. A
    // device or pipe written in place is no copy of the source and keeps its own.
    if (result == 0 && !dest->InPlace()) {
      // A finishing failure is only a warning: it is kept in finished, and the file is still
      // committed.
      finished = FinishTarget(dest->FileHandle(), ACopyStorage, ACopyAltStreams, ACopyAcl,
                              TimeStamps, Attr);
      platform::FileStatus st;
      // Withheld bits are removed through the descriptor; 07777 keeps the permission bits along
      // with setuid, setgid and sticky. For example, mode 0104755 with 04000 withheld becomes
      // 0755. A mode that holds none of the withheld bits is left as it is.
      if (FWithheldPermissions != 0 && platform::ReadOpenFileStatus(dest->FileHandle(), st) == 0 &&
          (st.Mode & FWithheldPermissions) != 0 &&
          ::fchmod(dest->FileHandle(), st.Mode & 07777 & ~mode_t(FWithheldPermissions)) != 0) {
        // A file that would keep what it must not have is no copy to give its name.
        FSysError = LastWinError();
        result = ecError | ceCopyPermissions;
      }
    }
    if (result == 0) {
      try {
        dest->Commit();
      } catch (const copythread::EWriteFileStreamError &e) {
        FSysError = uint32_t(e.ErrorCode());
        result = ecError | ceRenameTempFile;
      }
    }
  }
  ReleaseStreams();
  // An error takes precedence over a finishing warning; the streams are released either way, and
  // an uncommitted new file is removed with them.
  return result != 0 ? result : finished;
}

int TCopyThread::FinishTarget(int Handle, bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                              const TFileTimestamps &TimeStamps, uint16_t Attr)
{
  // Alternate streams, the summary and ACLs are read from the source by name, so a stream source
  // skips them.
  if (!FIStreamSource) {
    // The first failing step returns its warning, and the steps after it are skipped.
    if (ACopyAltStreams && SetSysError(int(::CopyAltStreams(SourceNameXL, Handle))))
      return ecWarning | ceAltStreams;
    if (ACopyStorage && CopyFileSummary() != 0)
      return ecWarning | ceDocumentSummary;
    if (ACopyAcl && SetSysError(int(CopyFileAcl(SourceNameXL, Handle))))
      return ecWarning | ceCopyPermissions;
  }
  if (FCopyTimeStamp &&
      SetSysError(int(SetFileTimestamps(Handle, TimeStamps, FCheckTime, FCopyCrTm))))
    return ecWarning | ceSetTimestamp;
  if (FCopyAttr) {
    uint32_t attr = Attr;
    // With coResetArchive, the archive bit is cleared from the attributes given to the copy.
    if (FResetArchive)
      attr &= ~uint32_t(FILE_ATTRIBUTE_ARCHIVE);
    if (SetSysError(int(FileSetAttr(Handle, attr))))
      return ecWarning | ceSetAttributes;
  }
  return 0;
}

QString TCopyThread::ErrorText() const
{
  const int code = ErrorCode();
  if (code == 0)
    return QString();
  // The message names DestName for a failure on the target side and SourceName otherwise.
  return GetCopyErrorText(code, IsTargetFailure(code) ? DestName : SourceName, SysErrorMsg());
}

int TCopyThread::FinishFileCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl)
{
  return FinishCopy(ACopyStorage, ACopyAltStreams, ACopyAcl, SourceFileData.TimeStamps,
                    uint16_t(SourceFileData.FileAttr & 0xFFFFu));
}

int TCopyThread::CopyFileSummary()
{
  TFileSummary summary;
  // An HRESULT from either the read or the write is kept as FSysError; the write is skipped when
  // the read fails.
  HRESULT hr = ReadFileSummary(SourceName, summary);
  if (hr == 0)
    hr = WriteFileSummary(DestName, summary);
  if (hr == 0)
    return 0;
  FSysError = uint32_t(hr);
  return ecWarning | ceDocumentSummary;
}

int TCopyThread::CopyFileStream()
{
  int result = OpenFiles();
  if (result == 0) {
    // The negated size is passed before the copy; CopySourceFile computes a CRC only when
    // verification is on.
    DoProgress(acCopy, -SrcSize, false);
    result = CopySourceFile(FVerify);
  }
  if (result == 0)
    result = FinishFileCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
  else
    ReleaseStreams();
  return result;
}

int TCopyThread::ShellCopyFile()
{
  if (!GetFileData(SourceName, SourceFileData))
    return ecError | ceFileNotFound;
  if (DestName.isEmpty())
    return ecError | ceCreateFile;
  // Quiet when asked for, or for any source under kShellQuietSize.
  const bool quiet = FShellCopy.Contains(scmQuiet) || SourceFileData.FileSize < kShellQuietSize;
  DoProgress(acCopy, -1, false);
  // The shell does the whole copy, and any non-zero result becomes a write error with its code
  // kept.
  if (SetSysError(ShellFileOperation(nullptr, SourceNameXL, DestNameXL, FO_COPY,
                                     quiet ? kShellQuietFlags : kShellFlags)))
    return ecError | ceWriteFile;

  int result = 0;
  if (FVerify) {
    // One more read of the source leaves its CRC-32 for the caller's verification.
    UTotal = 0;
    std::unique_ptr<TExtFileStream> source;
    int64_t size = 0;
    try {
      source = std::make_unique<TExtFileStream>(SourceNameXL, fmOpenRead | fmShareDenyNone);
      size = source->Size();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      return ecError | ceVerificationFailed;
    }
    DoProgress(acVerify, -size, false);
    FCrc = 0;
    int64_t got = 0;
    do {
      WaitIfPaused();
      // Reads buffer-sized steps until a short read; only the CRC is computed here, and nothing is
      // compared.
      result = ReadBlock(*source, FBuffer.get(), FBufSize, got, ecError | ceVerificationFailed);
      if (result != 0)
        break;
      UTotal += got;
      DoProgress(acVerify, UTotal, true);
      FCrc = UpdateCrc32(FCrc, FBuffer.get(), got);
      if (FUserBreak.load())
        result = ceUserBreak;
    } while (result == 0 && got == int64_t(FBufSize));
  }
  // The shell copy's time stamps are replaced by name, and only when the creation time is also
  // copied.
  if (result == 0 && FCopyTimeStamp && FCopyCrTm &&
      SetSysError(int(SetFileTimestamps(DestNameXL, SourceFileData.TimeStamps, FCheckTime, true,
                                        false))))
    result = ecWarning | ceSetTimestamp;
  return result;
}

// ---- Writing side: compression, verification ------------------------------------------------

int TCopyThread::WriteFailed(const std::exception &E)
{
  FSysErrMsg = ExceptionText(E);
  // An exception that carries no code stays at -1 and is reported as a write error, not as a full
  // disk.
  int64_t code = -1;
  if (const auto *e = dynamic_cast<const copythread::EWriteFileStreamError *>(&E))
    code = e->ErrorCode();
  else if (const auto *z = dynamic_cast<const zstream::EWriteFileStreamError *>(&E))
    code = z->ErrorCode();
  else if (const auto *s = dynamic_cast<const EStreamError *>(&E))
    code = s->ErrorCode();
  return ecError | (code == int64_t(platform::ERROR_DISK_FULL) ? ceLowDiskSpace : ceWriteFile);
}

uint32_t TCopyThread::SourceUnixTime() const
{
  // For example, a time in 2107 or before 1970 gives 0.
  const int64_t seconds = FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime);
  // A 32-bit field holds 1970 to 2106; outside that the field says "no time" rather than a
  // wrong one.
  return seconds >= 0 && seconds <= int64_t(UINT32_MAX) ? uint32_t(seconds) : 0;
}

int TCopyThread::DeflateStream(TStream &Dest, bool SpeedLimit)
{
  int64_t start = 0;
  std::unique_ptr<TZCompressionStream> deflater;
  try {
    start = Dest.Position();
    // Raw deflate at FCompLevel (window bits -15). The start position is kept so the check below
    // can tell whether anything reached Dest.
    deflater = std::make_unique<TZCompressionStream>(Dest, FCompLevel, -15);
  } catch (const std::exception &e) {
    return WriteFailed(e);
  }
  int result = 0;
  int64_t got = 0;
  do {
    WaitIfPaused();
    result = ReadSource(FBufSize, got);
    if (result != 0)
      break;
    UTotal += got;
    DoProgress(acCompress, UTotal, SpeedLimit);
    FCrc = UpdateCrc32(FCrc, FBuffer.get(), got);
    int64_t written;
    result = WriteBlock(*deflater, FBuffer.get(), got, written);
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
  } while (result == 0 && got == int64_t(FBufSize));
  if (result == 0) {
    // The rest of the deflate data: a failure here leaves the target incomplete.
    try {
      deflater->Finish();
    } catch (const std::exception &e) {
      result = WriteFailed(e);
    }
  }
  // The deflater is destroyed before the position check, so everything it holds has reached Dest
  // first.
  deflater.reset();
  if (result == 0 && UTotal > 0) {
    try {
      // If data were read but Dest did not advance, nothing was written, which is taken as a full
      // disk.
      if (Dest.Position() <= start)
        result = ecError | ceLowDiskSpace;
    } catch (const std::exception &e) {
      result = WriteFailed(e);
    }
  }
  return result;
}

int TCopyThread::CheckSourceUnchanged()
{
  // Without a kept descriptor, for a stream source or once the streams are released, there is
  // nothing to compare, and the source counts as unchanged.
  if (FOpenedSource < 0)
    return 0;
  platform::FileStatus now;
  if (platform::ReadOpenFileStatus(FOpenedSource, now) != 0) {
    SetSysError(int(LastWinError()));
    return ecError | ceReadFile;
  }
  const auto same = [](const timespec &A, const timespec &B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
  };
  // Size, modification time and change time must all match their values at open, to the
  // nanosecond. For example, 1000 bytes at open and 1200 now gives the message with both sizes,
  // and FSysError is cleared so that the message stands alone.
  if (now.Size == FOpenedStatus.Size && same(now.WriteTime, FOpenedStatus.WriteTime) &&
      same(now.ChangeTime, FOpenedStatus.ChangeTime))
    return 0;
  FSysError = 0;
  FSysErrMsg = now.Size == FOpenedStatus.Size
                   ? U_("Source changed during the copy")
                   : TryFormat(U_("Source changed during the copy: %d bytes read instead of %d"),
                               {int64_t(FOpenedStatus.Size), int64_t(now.Size)});
  return ecError | ceReadFile;
}

int TCopyThread::SourceChangedOr(int Result)
{
  // A success or a cancel passes unchanged; any other failure is replaced by the report of a
  // changed source when the file changed.
  if (Result == 0 || CopyErrorMessage(Result) == ceUserBreak)
    return Result;
  const int changed = CheckSourceUnchanged();
  return changed != 0 ? changed : Result;
}

int TCopyThread::CheckSourceSize()
{
  // For example, 1000 bytes expected and 900 read gives a read error with the message naming both
  // counts.
  if (UTotal == SrcSize)
    return 0;
  // the reason stands in the message: the file changed while it was copied
  FSysError = 0;
  FSysErrMsg = TryFormat(U_("Source changed during the copy: %d bytes read instead of %d"),
                         {UTotal, SrcSize});
  return ecError | ceReadFile;
}

std::unique_ptr<TStream> TCopyThread::CreateScratchStream(int64_t Size)
{
  // Data up to MaxMemoryCompressSize stay in memory. A larger file gets a nameless file in
  // TempDir, or null with the system's text in FSysErrMsg when one cannot be made.
  if (Size <= MaxMemoryCompressSize)
    return std::make_unique<TMemoryStream>();
  // The data are plain text before their encryption: the file never has a name others could
  // open, and it disappears with its descriptor.
  const int fd = platform::OpenNamelessFile(Native(TempDir()), "encrypt-");
  if (fd < 0) {
    FSysErrMsg = LastSystemErrorText();
    return nullptr;
  }
  return std::make_unique<THandleStream>(fd);
}

int TCopyThread::VerifyWritten(const QString & /*FileName*/)
{
  // Accepts the written data as they are; the file name is not used.
  return 0;
}

int TCopyThread::OpenForVerify(const QString &FileName)
{
  CloseVerify();
  // The delay between attempts is FMaxWait × 1000 / 25. There are 26 attempts, with a sleep after
  // each failure, including the last. For example, FMaxWait 5 gives 200 ms per sleep, and the
  // message reports 25 × 200 = 5000ms.
  const uint64_t delay = uint64_t(FMaxWait) * 1000 / 25;
  QString message;
  for (int attempt = 0; attempt < 26; ++attempt) {
    try {
      sVerify = std::make_shared<TExtFileStream>(FileName, fmOpenRead | fmShareDenyNone);
      return 0;
    } catch (const std::exception &e) {
      message = ExceptionText(e);
    }
    QThread::msleep(delay);
  }
  FSysErrMsg = message + QStringLiteral(" (") + QString::number(delay * 25) + QStringLiteral("ms)");
  return ecError | ceOpenForVerify;
}

void TCopyThread::CloseVerify() noexcept
{
  try {
    std::shared_ptr<TStream> verify = std::move(sVerify);
    verify.reset();
  } catch (...) {
  }
}

int TCopyThread::ReadForVerify(TStream &Source, int64_t Count, uint32_t &Crc, int64_t &Total)
{
  int result = 0;
  int64_t got = 0;
  bool more = true;
  do {
    WaitIfPaused();
    // A negative Count reads until a short read; otherwise exactly Count bytes are read, and a
    // short read means the file is too short.
    const int64_t n = Count < 0 ? int64_t(FBufSize) : std::min<int64_t>(Count, FBufSize);
    result = ReadBlock(Source, FBuffer.get(), n, got, ecError | ceVerificationFailed);
    if (result != 0)
      break;
    Total += got;
    DoProgress(acVerify, Total, true);
    Crc = UpdateCrc32(Crc, FBuffer.get(), got);
    if (Count >= 0) {
      Count -= got;
      if (got < n) {
        FSysError = platform::ERROR_HANDLE_EOF;  // the file is shorter than its header says
        result = ecError | ceVerificationFailed;
      }
      more = Count > 0;
    } else {
      more = got == n;
    }
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
  } while (result == 0 && more);
  return result;
}

int TCopyThread::VerifyByCrc(const QString &FileName)
{
  int result = OpenForVerify(FileName);
  if (result != 0)
    return result;
  DoProgress(acVerify, -UTotal, false);
  // The CRC of the written file starts from 0, and the whole file is compared with FCrc, which was
  // taken while the data were copied.
  uint32_t crc = 0;
  int64_t total = 0;
  result = ReadForVerify(*sVerify, -1, crc, total);
  if (result == 0 && crc != FCrc)
    result = ecError | ceVerificationFailed;
  CloseVerify();
  return result;
}

int TCopyThread::CheckEncryptedData(TStream &Source, int64_t Length)
{
  // A null destination only decrypts and checks the data; nothing is written.
  const TOpResult r = DecryptBlocks(Source, nullptr, Length, true);
  if (r == orOk)
    return 0;
  if (r == orUserBreak)
    return ceUserBreak;
  // A password verifier that does not match is told apart from data that fail their
  // authentication code after a matching verifier, or end early: those are damaged.
  switch (FCrypting->LastFailure()) {
    case TCryptFailure::Password: FSysErrMsg = GetCopyErrorText(ceDecryptionFailed); break;
    case TCryptFailure::Authentication:
    case TCryptFailure::Read: FSysErrMsg = GetCopyErrorText(ceCorruptFile); break;
    default: break;
  }
  return ecError | ceVerificationFailed;
}

// ---- TCopyStreamThread ------------------------------------------------------------------------

TCopyStreamThread::TCopyStreamThread(TStream &ASource, TStream &ADest, int64_t ALength,
                                     bool ASpeedLimit, uint32_t ABufSize,
                                     QThread::Priority APriority)
    : TWorkerThread(ABufSize, APriority), sSource(ASource), sDest(ADest), FLength(ALength),
      FSpeedLimit(ASpeedLimit)
{
}

TCopyStreamThread::~TCopyStreamThread()
{
  StopAndWait();
}

int TCopyStreamThread::Execute()
{
  uint8_t *buffer = FBuffer.get();
  int result = 0;
  do {
    // FLength 0 still makes one pass, which reads and writes nothing and then ends. The error
    // codes here carry no ecError flag; FinishThread adds eaCopy.
    const int64_t n = std::clamp<int64_t>(FLength, 0, FBufSize);
    WaitIfPaused();
    int64_t got = 0;
    try {
      got = sSource.ReadFully(buffer, n);
      // ReadFully returning fewer than n bytes means the source ended before FLength; this is
      // reported as ERROR_HANDLE_EOF.
      if (got < n) {
        FSysErrMsg = SystemErrorText(platform::ERROR_HANDLE_EOF);
        result = ceReadFile;
      }
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ceReadFile;
    }
    if (result == 0) {
      FTotal += got;
      SyncProgress(acCopy, FTotal, FSpeedLimit);
      try {
        // A short write is taken as a full disk.
        if (sDest.Write(buffer, got) < got)
          result = ceLowDiskSpace;
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionText(e);
        result = ceWriteFile;
      }
    }
    // Only deleting the worker sets the flag: it has no cancel operation of its own.
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
    FLength -= got;
  } while (FLength > 0 && result == 0);
  return result;
}

void TCopyStreamThread::FinishThread(int AError)
{
  WaitIfPaused();
  // Only a failure is recorded, with eaCopy added; the worker is marked done either way.
  if (AError != 0)
    FError = AError | eaCopy;
  MarkDone();
}
