// Copy workers: the threads that run every long file operation of the engine while the GUI
// thread waits for them, and the worker that copies a byte range between two open streams. The
// destination file stream they write through is in engine/streams/writefilestream.h.
//
// Protocol (every caller follows it):
//
//   auto *Worker = new TCopyThread(Source, Dest, 0x80000);   // created unstarted
//   Worker->SetOverwrite(true);                              // options, then OnProgress
//   Worker->SetOnProgress(Handler);
//   Worker->Start();
//   while (!Worker->Done())                                  // the GUI stays live meanwhile:
//     <process events, sleep 10 ms>                          // progress arrives in these calls
//   int Code = Worker->ErrorCode();                          // 0 = success (copyerrors.h)
//   QString Msg = Worker->SysErrorMsg();
//   delete Worker;
//
// Threads. Two threads touch a worker: its owner (creates it, sets options before Start,
// writes Paused, calls CancelThread, polls Done, reads the results after Done, deletes it) and
// the worker thread (runs Execute). Progress handlers run on the application's GUI thread: the
// worker posts each call there and blocks until the handler has run, so the owner's wait must
// process events. Without an application object the handler runs on the worker thread.
//
//   Done       atomic; always becomes true once the worker was started, also when an exception
//              escapes an operation (it is turned into a result code; nothing leaves the thread)
//   Paused     a manual-reset event the worker waits on before every block and before it
//              finishes: a paused worker never becomes Done
//   Cancel     CancelThread sets a flag the worker checks after every block (result
//              ceUserBreak) and opens the pause event, so a paused worker ends too
//   Deletion   the destructor cancels, opens the pause event, drops a progress call that has not
//              started yet (the handler then never runs) and waits for the thread. It never
//              deadlocks with a progress call in flight, also when a handler deletes the
//              worker. A descendant whose Execute uses members of its own calls StopAndWait()
//              first in its destructor. Owners wait through Done (or delete the worker), never
//              through QThread::wait on the GUI thread, which a progress call would block.

#pragma once

#include "core/crypt.h"
#include "core/event.h"
#include "core/exceptions.h"
#include "core/fileaction.h"
#include "core/filestream.h"
#include "core/stream.h"
#include "engine/streams/compress.h"
#include "engine/streams/writefilestream.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "platform/filestatus.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class TEncryption;
class TTargetPlace;
class TWorkerHost;

// ---- Option sets ------------------------------------------------------------------------------

// A set of the values of an enumeration whose ordinals are 0 to 31: bit n holds ordinal n.
template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> Values)
  {
    for (E v : Values)
      FBits |= Bit(v);
  }
  static constexpr TEnumSet FromBits(uint32_t Bits)
  {
    TEnumSet s;
    s.FBits = Bits;
    return s;
  }
  constexpr uint32_t Bits() const { return FBits; }
  constexpr bool Contains(E Value) const { return (FBits & Bit(Value)) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr TEnumSet &Include(E Value)
  {
    FBits |= Bit(Value);
    return *this;
  }
  constexpr TEnumSet &Exclude(E Value)
  {
    FBits &= ~Bit(Value);
    return *this;
  }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr uint32_t Bit(E Value) { return uint32_t(1) << static_cast<unsigned>(Value); }
  uint32_t FBits = 0;
};

// Options of the workers that take an option set, in this order (the set passed as an integer
// holds option n in bit n: 392 = coOverwrite + coAttributes + coTimeStamp).
enum TCopyOption {
  coCompress,       // compress
  coZipCompress,    // compress as a zip archive (a switch of the writing workers)
  coVerify,         // verify the written data
  coOverwrite,      // Overwrite
  coStorage,        // CopyStorage
  coAltStreams,     // CopyAltStreams
  coPermissions,    // CopyPermissions
  coAttributes,     // CopyAttr
  coTimeStamp,      // CopyTimeStamp
  coCreationTime,   // CopyCreationTime
  coCheckTime,      // CheckTime
  coNoCache,        // NoWriteCache
  coResetArchive    // ResetArchiveBit
};
using TCopyOptions = TEnumSet<TCopyOption>;

// scmCopy: copy through the shell's file operation instead of by blocks; scmQuiet: without
// the shell's progress display.
enum TShellCopyMode { scmCopy, scmQuiet };
using TShellCopyModes = TEnumSet<TShellCopyMode>;

// The default block size of the programs' workers.
inline constexpr uint32_t DefaultWorkerBufferSize = 0x80000;

// The kernel's copy between two open files (copy_file_range: the data do not pass through the
// process, and a file system that can share extents shares them): up to Count bytes from the
// file position of From to that of To, both advanced. The bytes copied, 0 at the end of From, or
// -1 with errno. Tests put another call in its place (nullptr: the system's) to force the
// read/write path.
using TKernelCopyCall = int64_t (*)(int From, int To, int64_t Count);
void SetKernelCopyCall(TKernelCopyCall Call);

// The sizes of the kernel's copy calls of one file. Each call is followed by the pause gate, a
// progress call and the cancel check, as a block of the block copy is; a call may copy more than
// a block, since the kernel's copy costs no buffer. The goal is about KernelCopySteps calls per
// file: a call of the block size first, each call twice the last while calls are not slow, up to
// Size / KernelCopySteps (never below the block size, never above KernelCopyMaxCall). A call that
// took longer than KernelCopySlowCallNs (a destination that takes its data slowly) halves the next
// one, down to the block size, so that pause and cancel stay within reach on a slow disk.
inline constexpr int KernelCopySteps = 64;
inline constexpr int64_t KernelCopyMaxCall = 64 * 1048576;
inline constexpr int64_t KernelCopySlowCallNs = 250000000;  // 0.25 s
class TKernelCopyPace {
 public:
  // A file of Size bytes copied by a worker of BlockSize (at least 1).
  TKernelCopyPace(int64_t Size, uint32_t BlockSize);
  // The bytes to ask of the next call.
  int64_t Next() const { return FNext; }
  // The largest call this file's copy asks for.
  int64_t Largest() const { return FLargest; }
  // After a call that took ElapsedNs nanoseconds.
  void CallTook(int64_t ElapsedNs);

 private:
  int64_t FBlock;
  int64_t FLargest;
  int64_t FNext;
};

// Sources up to this size are compressed into memory before they are encrypted; larger ones go
// through a scratch file in the worker's TempDir.
inline constexpr int64_t MaxMemoryCompressSize = 52428800;

// ---- Worker base ------------------------------------------------------------------------------

// What every worker has: the thread with its start priority, the pause gate, the cancel flag,
// the progress call to the GUI thread, the result and Done.
class TWorkerThread : public QThread {
 public:
  ~TWorkerThread() override;
  TWorkerThread(const TWorkerThread &) = delete;
  TWorkerThread &operator=(const TWorkerThread &) = delete;

  // Starts the work with the priority given at creation. A worker runs once: later calls do
  // nothing.
  void Start();
  // Starts the work on the long-lived thread of Host instead of a thread of its own (Host must
  // outlive the work); otherwise as Start: Done, pause, cancel, progress calls and deletion
  // behave alike. The end of the work is announced through ArmEndWake, not QThread::finished.
  void StartOn(TWorkerHost &Host);
  // True once the worker was started by StartOn.
  bool Hosted() const { return FHost != nullptr; }
  // For the waits of hosted workers: Wake is posted to Receiver's thread (queued) once the
  // work has ended, or at once when it has ended already. Disarmed when the returned object is
  // dropped; Receiver must live until then.
  std::shared_ptr<void> ArmEndWake(QObject &Receiver, std::function<void()> Wake);

  // True once the work has ended and its results are stored.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // The result (0 = success): a copy error code with the worker's action bits. Read after Done.
  int ErrorCode() const { return FError; }
  // The system message of a failure. Read after Done.
  const QString &SysErrorMsg() const { return FSysErrMsg; }

  bool Paused() const { return FPaused.load(); }
  // True closes the pause gate, false opens it. Ignored after Done, when the value does not
  // change, and (for true) after a cancel.
  void SetPaused(bool Value);

  TFileProgressEvent OnProgress() const;
  // The handler of progress calls (on the GUI thread); empty for none. Set it before Start.
  virtual void SetOnProgress(TFileProgressEvent Handler);

 protected:
  TWorkerThread(uint32_t ABufSize, QThread::Priority APriority);

  // The work: returns its result (0 or a code of copyerrors.h without action bits).
  virtual int Execute() = 0;
  // The last step of the work: stores the results and sets Done (MarkDone).
  virtual void FinishThread(int AError) = 0;
  // Turns an exception that escaped Execute into the result: the message is kept, the code is
  // ecError | ceLowDiskSpace for a write error of a full disk, else ecError | ceWriteFile. Runs
  // inside the catch handler.
  virtual int EscapedException() noexcept;

  // Waits while the worker is paused.
  void WaitIfPaused() { FEvent.WaitFor(TEvent::Infinite); }
  // Calls the progress handler on the GUI thread and waits until it has run (or the worker is
  // being destroyed). Nothing happens without a handler.
  void SyncProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit);
  // Sets the cancel flag and opens the pause gate.
  void RequestBreak();
  void MarkDone() { FDone.store(true, std::memory_order_release); }
  // Cancels, opens the pause gate, drops progress calls not yet started and waits until the
  // thread has ended. The destructor calls it; descendants with members of their own call it
  // first in their destructor.
  void StopAndWait();

  TEvent FEvent{true};  // pause gate: open = running
  std::atomic<bool> FUserBreak{false};
  int FError = 0;
  QString FSysErrMsg;
  uint32_t FBufSize;
  std::unique_ptr<uint8_t[]> FBuffer;

 private:
  friend class TWorkerHost;
  friend class TWorkerBatch;
  void run() final;
  // The work, its last step and Done, on whichever thread runs it.
  void RunWork();
  // On Host's thread: RunWork, then the end announced (the worker may be gone after it).
  void RunHosted();

  struct TProgressSync;
  std::shared_ptr<TProgressSync> FSync;
  QThread::Priority FPriority;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FDone{false};
  bool FStarted = false;
  TWorkerHost *FHost = nullptr;
};

// ---- Copy worker ------------------------------------------------------------------------------

// The base of the copy workers, itself the worker that copies one file (by blocks, or through
// the shell's file operation with scmCopy). Its descendants override Execute only and use the
// operations below; each returns a copy error code (0 = success). Execute returns the result of
// the work and the base passes it to FinishThread, which adds the worker's action bits
// (ErrorType, eaCopy by default).
//
// Streams: sSource (the open source file) and sDest (the destination) belong to the worker
// unless made with Borrowed; iSource is a device source, shared with its owner. A work that
// writes a TWriteFileStream ends with FinishCopy / FinishFileCopy on success, which commits it,
// and with ReleaseStreams on failure, which drops it; a work that keeps a destination without
// FinishCopy commits it itself (TWriteFileStream::Commit).
class TCopyThread : public TWorkerThread {
 public:
  // A file source. ABufSize is the block size (at least 1; 0 gives 1).
  TCopyThread(const QString &ASourceName, const QString &ADestName,
              uint32_t ABufSize = DefaultWorkerBufferSize,
              QThread::Priority APriority = QThread::NormalPriority);
  // A device source: the stream of ASource.StreamData (shared with its owner) read in blocks of
  // its BufferSize (DefaultWorkerBufferSize when 0); the names are ASource.FullPath.
  TCopyThread(const TFileData &ASource, const QString &ADestName,
              QThread::Priority APriority = QThread::NormalPriority);
  // Cancels and waits for the thread; a borrowed encryption object stays its owner's.
  ~TCopyThread() override;

  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool Value) { FCheckTime = Value; }
  bool CopyAttr() const { return FCopyAttr; }
  void SetCopyAttr(bool Value) { FCopyAttr = Value; }
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool Value) { FCopyCrTm = Value; }
  bool CopyPermissions() const { return FCopyAcl; }
  void SetCopyPermissions(bool Value) { FCopyAcl = Value; }
  bool CopyStorage() const { return FCopyStorage; }
  void SetCopyStorage(bool Value) { FCopyStorage = Value; }
  bool CopyAltStreams() const { return FCopyAltStreams; }
  void SetCopyAltStreams(bool Value) { FCopyAltStreams = Value; }
  bool CopyTimeStamp() const { return FCopyTimeStamp; }
  void SetCopyTimeStamp(bool Value) { FCopyTimeStamp = Value; }
  // Seconds over which a verification pass may retry opening the destination (default 5).
  uint32_t VerifyDelay() const { return FMaxWait; }
  void SetVerifyDelay(uint32_t Value) { FMaxWait = Value; }
  int ErrorType() const { return FErrFlag; }
  // The text of the result for messages and logs (read after Done; empty for success): the copy
  // error text with the file that failed, the destination for a failure of the target
  // (IsTargetFailure: a full disk, ...) and the source otherwise, and the system message.
  QString ErrorText() const;
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes Value) { FShellCopy = Value; }
  bool Overwrite() const { return FOverwrite; }
  void SetOverwrite(bool Value) { FOverwrite = Value; }
  // Compressed size per mille of the uncompressed size; -1 unless the worker compresses.
  int Ratio() const { return FRatio; }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool Value) { FResetArchive = Value; }
  // Folder for temporary files, with a trailing "/". SetTempDir takes an existing folder
  // (links followed); anything else gives the system's temporary folder, looked up when a
  // temporary file is first needed (most works need none).
  const QString &TempDir() const;
  void SetTempDir(const QString &Value);
  // True: the destination is written through to the disk.
  void SetNoWriteCache(bool Value);
  // Every switch from its option (coZipCompress has no switch here; coNoCache goes through
  // SetNoWriteCache): an option that is absent turns its switch off.
  void ApplyCopyOptions(TCopyOptions Options);

  TEncryption *Encryption() const { return FCrypting; }

  // The destination folder the user chose, when the destination's name below it comes from a backup
  // (a restore): the destination is then created through OpenTargetPlace (engine/targetplace.h), so
  // no symbolic link below Folder is followed and one at the destination's own name is replaced.
  // DestName must lie below Folder (else ecError | ceCreateFile). Empty (the default): the
  // destination is a full name of the user's choice. Set it before Start.
  void SetDestinationFolder(const QString &Folder);
  const QString &DestinationFolder() const { return FDestFolder; }

  // What the caller of a restore into a folder it holds open has read already (many small files
  // restored into one folder): the worker then reads none of it again. Folder is that folder
  // (OpenTargetFolder), shared by the workers of its files; Leaf the target's name in it
  // (TTargetPlace::TargetNameFits), DestName being the folder's path, "/" and Leaf. Source is the
  // source's status: a regular file, read without following a link (it is none). TargetExists
  // and Target: what stood at Leaf (not followed) when the caller looked. The target is then
  // made in Folder as SetDestinationFolder makes it (its own name replaced, never written
  // through), and the check that the target is not the source compares these statuses.
  struct TKnownFiles {
    std::shared_ptr<const TTargetPlace> Folder;
    QByteArray Leaf;
    platform::FileStatus Source;
    bool TargetExists = false;
    platform::FileStatus Target;
  };
  // Set before Start, after SetDestinationFolder (if any).
  void SetKnownFiles(TKnownFiles Known);
  // Only a regular file (a link followed) is copied: the source is opened without waiting for
  // the writer of a pipe, and a pipe, a socket or a device at its name is refused, with
  // ecError | ceOpenFile. Set before Start.
  void SetRegularSourceOnly(bool Value) { FRegularSourceOnly = Value; }
  // The source is copied as it is when opened: its size and time stamps are read from the open
  // file (not from an earlier look by name or SetKnownFiles), and a regular file whose size,
  // last-write or status-change time differ once its data are copied (it changed meanwhile)
  // fails with ecError | ceReadFile "Source changed during the copy" and is not committed. Set
  // before Start.
  void SetSourceAsOpened(bool Value) { FSourceAsOpened = Value; }
  // The source is a file the caller listed (a backup file being restored): it is opened with
  // OpenListedSource (engine/formats/filekinds.h), never through a symbolic link at its name and
  // never waiting for the writer of a pipe, and only a regular file that is the one listed is
  // read: Listed's device and inode, or those of SetKnownFiles's Source when it was called (an
  // inode of 0: any regular file). Anything else fails with ecError | ceOpenFile and the reason
  // ("is no longer a regular file ...", "changed since it was listed ..."). Set before Start.
  void SetListedSource(const platform::FileStatus &Listed)
  {
    FListedSource = true;
    FListed = Listed;
  }
  bool ListedSource() const { return FListedSource; }
  // Permission bits (such as S_IWOTH) the new file never gets, whatever its source has; they are
  // taken off before it takes its name. Set before Start.
  void SetWithheldPermissions(uint32_t Bits) { FWithheldPermissions = Bits; }

  // Ends the running operation after the block in hand with ceUserBreak; a paused worker ends too.
  virtual void CancelThread();
  // Drops the source and the destination; a destination not committed is removed. Never
  // raises.
  void ReleaseStreams() noexcept;

 protected:
  // A stream that stays its owner's, for sSource or sDest.
  static std::shared_ptr<TStream> Borrowed(TStream &Stream);

  // The plain copy (CopyFileStream, or ShellCopyFile with scmCopy).
  int Execute() override;
  // Waits while paused; computes Ratio when compressing; turns a kept system error into
  // SysErrorMsg; ErrorCode := ErrorType | AError for AError != 0; sets Done.
  void FinishThread(int AError) override;
  int EscapedException() noexcept override;
  // Stores the arguments and calls the handler on the GUI thread. A negative ACount announces
  // the total of a phase (its negative; -1 when unknown), a positive one the running count.
  virtual void DoProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit);

  // The encryption object the worker borrows (not owned; nullptr for none).
  void SetEncryption(TEncryption *AEncryption);
  // The worker's block loop over one AES stream of the encryption object (TEncryptionPass):
  // before each block it waits at the pause gate, after each block it reports the data bytes
  // so far (acEncrypt / acDecrypt, with SpeedLimit) and ends with orUserBreak at a cancel.
  // EncryptBlocks: from Source's position to its end into Dest. DecryptBlocks: SLength bytes
  // (header, data, code) from Source's position, into Dest or (nullptr) only checked. orError:
  // the encryption object's LastFailure tells why.
  TOpResult EncryptBlocks(TStream &Source, TStream &Dest, bool SpeedLimit);
  TOpResult DecryptBlocks(TStream &Source, TStream *Dest, int64_t SLength, bool SpeedLimit);
  // The loop of both.
  TOpResult RunCryptPass(TEncryptionPass &Pass, TFileAction Action, bool SpeedLimit);
  // False for 0; otherwise keeps Code for the system message (a plain Windows code as
  // MakeErrorCode(7, Code)) and returns true.
  bool SetSysError(int Code);
  // The source being copied: the device stream or the open source file (nullptr before
  // OpenFiles).
  TStream *SourceStream() const;

  // Source data, source stream (file or device), destination TWriteFileStream.
  // ecError | ceFileNotFound missing source, ecError | ceCreateFile empty destination name or
  // destination not created, ecError | ceOpenFile source not opened. A destination to be replaced
  // is not touched before the new data are complete.
  int OpenFiles();
  // The source file opened for reading as sSource, SrcSize its size: 0, or ceOpenFile with the
  // open error's message.
  int OpenSourceStream();
  // SourceFileData of the source file: from what the caller read (SetKnownFiles), else read;
  // false when the source is missing.
  bool ReadSourceData();
  // The destination stream of DestName (below DestinationFolder when one is set); raises
  // copythread::EWriteFileStreamError.
  std::shared_ptr<TWriteFileStream> NewDestStream(bool Overwrite);
  // Reads up to Count bytes of the source into the buffer (0, or ecError | ceReadFile with the
  // failure kept).
  int ReadSource(int64_t Count, int64_t &NRead);
  // Copies Count bytes from Source to Dest (nullptr: only read, CRC and progress acPrepare) in
  // blocks of the buffer size; a Count of 0 passes once through an empty block. Short reads
  // continue; a read that gives nothing while bytes remain is ecError | ceReadFile. Write errors:
  // ecError | ceLowDiskSpace for a full disk or a short write, else ecError | ceWriteFile. Cancel:
  // ceUserBreak. CTotal := UTotal at the end. WithCrc false leaves FCrc as it is.
  int CopyStreamBlocks(TStream &Source, TStream *Dest, int64_t Count, bool SpeedLimit,
                       bool WithCrc = true);
  // The open source file into the TWriteFileStream destination: by the kernel's copy (see
  // SetKernelCopyCall) in calls paced by TKernelCopyPace, each with the pause gate before it and
  // progress and cancel after it as CopyStreamBlocks has them for a block, where both are files
  // the kernel copies between and no CRC is asked for (WithCrc false); otherwise, and for the
  // rest after a failure of the kernel's copy (whose error the block copy then meets and
  // reports), by CopyStreamBlocks.
  int CopySourceFile(bool WithCrc);
  // Compares both streams from the start: ecError | ceSizeMismatch for different sizes (nothing
  // read), ecError | ceDifferentContent for different contents, ecError | ceReadFile /
  // ecError2 | ceReadFile when Source / Dest cannot be read, ceUserBreak on cancel.
  int CompareStreams(TStream &Source, TStream &Dest, bool SpeedLimit);
  // Inflates raw deflate data of at most ALength compressed bytes from Source's position into Dest
  // (nullptr: only CRC, count and progress). Damaged data or a read failure ecError | ceReadFile,
  // write errors ecError | ceLowDiskSpace / ecError | ceWriteFile, cancel ceUserBreak.
  int InflateStream(TStream &Source, TStream *Dest, int64_t ALength, bool SpeedLimit);
  // InflateStream up to 8 bytes before Source's end (a gzip body without its trailer).
  int InflateGzData(TStream &Source, TStream *Dest, bool SpeedLimit);
  // The finishing step of a successful copy: flush when verifying (ecError | ceWriteFile), release
  // the source, close the destination (ecError | ceWriteFile), VerifyWritten when verifying,
  // FinishTarget on the new file's descriptor (not for a device or pipe written in place), then
  // commit it (rename ecError | ceRenameTempFile). A failure before the commit is the result; else
  // a warning of FinishTarget, or 0.
  int FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                 const TFileTimestamps &TimeStamps, uint16_t Attr);
  // The properties of the open file Handle: for file sources alternate streams
  // (ecWarning | ceAltStreams), document summary (ecWarning | ceDocumentSummary), permissions
  // (ecWarning | ceCopyPermissions), then time stamps (ecWarning | ceSetTimestamp) and attributes
  // (ecWarning | ceSetAttributes). The first failure ends the step.
  int FinishTarget(int Handle, bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                   const TFileTimestamps &TimeStamps, uint16_t Attr);
  // FinishCopy with the source's own time stamps and attributes.
  int FinishFileCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl);
  // Document summary of the source to the destination: 0 or ecWarning | ceDocumentSummary.
  int CopyFileSummary();
  // OpenFiles, progress announcement, CopySourceFile (with a CRC only when verifying, which
  // checks the written data against it), FinishFileCopy.
  int CopyFileStream();
  // Copy through the shell's file operation, then (verifying) one read of the source for FCrc.
  int ShellCopyFile();

  // ---- Writing side: compression, encryption, verification ----

  // Deflates the source (raw deflate at CompressionLevel) into Dest, reading blocks until one comes
  // back short: UTotal counts the bytes read, FCrc continues over them, progress acCompress. Write
  // failures ecError | ceLowDiskSpace for a full disk, else ecError | ceWriteFile; cancel
  // ceUserBreak; ecError | ceLowDiskSpace when a source with data produced no output. Checking
  // UTotal against the expected size is the caller's.
  int DeflateStream(TStream &Dest, bool SpeedLimit);
  // 0 when the encryption object (if any) may write new encrypted data;
  // ecError | ceUnusablePassword when its password text holds characters that Windows-1252 lacks
  // (TEncryption::UnusablePasswordPositions), with their positions as the system message. The
  // writers ask it before they open anything.
  int CheckWritePassword();
  // The encrypted single file: OpenFiles, the 10-byte header (tag "XQE", key mode, last-write time,
  // attributes), the AES stream of the source, FinishFileCopy. ecError | ceEncryptionFailed when
  // the header or the encryption fails, ecError | ceReadFile when the source did not give its size
  // at opening, ecError | ceUnusablePassword for a password the encryption cannot hold
  // (CheckWritePassword). Needs an encryption object.
  int EncryptFile();
  // The AES stream of the source into Dest: header, blocks read until one comes back short,
  // authentication code. UTotal counts the bytes read. ecError | ceEncryptionFailed,
  // ecError | ceLowDiskSpace for a full disk, ceUserBreak.
  int EncryptStreamData(TStream &Dest);

  // Checks the written data while verifying: FinishCopy calls it after the destination was
  // closed and before it gets its name, with the file that holds the data, so a file that
  // fails the check never takes the destination's place. 0 or a copy error code. The base
  // checks nothing; the writing workers check what they wrote.
  virtual int VerifyWritten(const QString &FileName);
  // Opens FileName for reading into sVerify: up to 26 attempts VerifyDelay * 1000 / 25 ms
  // apart. 0, or ecError | ceOpenForVerify with the last failure's message and " (<total wait>ms)".
  int OpenForVerify(const QString &FileName);
  // Closes sVerify; never raises.
  void CloseVerify() noexcept;
  // Reads FileName to its end and compares its CRC-32 with FCrc: 0 or
  // ecError | ceVerificationFailed; ecError | ceOpenForVerify, ceUserBreak.
  int VerifyByCrc(const QString &FileName);
  // Reads the encrypted single file FileName and checks its password verifier and authentication
  // code with the encryption object: 0, ceReadFile (header unreadable),
  // ecError | ceVerificationFailed, ceUserBreak.
  int VerifyEncryptedFile(const QString &FileName);
  // Reads the header of an encrypted single file from Source and gives the encryption object
  // its key mode (a file without header keeps the object's): 0 or ceReadFile.
  int ReadKeyMode(TStream &Source);
  // Checks an AES stream of Length bytes from Source's position without writing anything: 0,
  // ceUserBreak, or ecError | ceVerificationFailed with the system message "Decryption failed" when
  // the password verifier does not match and "Corrupt file" when the verifier matches but the data
  // do not (or end early).
  int CheckEncryptedData(TStream &Source, int64_t Length);
  // Reads Count bytes of Source (Count < 0: to its end) for a verification: Crc and Total continue,
  // progress acVerify with Total. 0, ecError | ceVerificationFailed (read failure, or fewer than
  // Count bytes), ceUserBreak.
  int ReadForVerify(TStream &Source, int64_t Count, uint32_t &Crc, int64_t &Total);
  // 0 when UTotal is SrcSize; else ecError | ceReadFile (the source shrank or grew while it was
  // read) with "Source changed during the copy: ..." as system message.
  int CheckSourceSize();
  // With SetSourceAsOpened: 0 when the open source file still has the size and times it had
  // when opened; else ecError | ceReadFile with "Source changed during the copy" as system
  // message. 0 for anything but a regular file, and without the switch.
  int CheckSourceUnchanged();
  // Result of a read that failed (0 and ceUserBreak pass unchanged), or CheckSourceUnchanged's
  // error when the source changed meanwhile: a file that grew or shrank while it was read fails
  // for that reason, not for what its changed data looked like.
  int SourceChangedOr(int Result);
  // The result of a write that raised E: ecError | ceLowDiskSpace for a full disk (Windows error
  // 112), else ecError | ceWriteFile; E's message becomes the system message.
  int WriteFailed(const std::exception &E);
  // The source's last-write time in Unix seconds for a 32-bit header field; 0 ("no time")
  // when the time lies outside 1970 to 2106.
  uint32_t SourceUnixTime() const;
  // A stream for data on its way to the destination: memory for a size up to
  // MaxMemoryCompressSize, else a scratch file without a name in TempDir. nullptr with
  // FSysErrMsg set when the file cannot be made.
  std::unique_ptr<TStream> CreateScratchStream(int64_t Size);

  bool FCheckTime = true;
  TShellCopyModes FShellCopy;
  bool FCompress = false;
  uint32_t FSysError = 0;
  bool FIStreamSource = false;
  bool FEnableSpLimit = false;
  int FErrFlag = eaCopy;
  QString SourceName, DestName;
  QString SourceNameXL, DestNameXL;
  mutable QString fTmpDir;  // empty: the system's, looked up by TempDir()
  QString FDestFolder;  // with a trailing "/"; empty: DestName is a full name
  std::unique_ptr<TKnownFiles> FKnown;  // SetKnownFiles; nullptr: nothing known
  bool FRegularSourceOnly = false;
  bool FSourceAsOpened = false;
  bool FListedSource = false;    // SetListedSource
  platform::FileStatus FListed;  // its identity
  int FOpenedSource = -1;  // the descriptor of the regular source file CheckSourceUnchanged looks at
  platform::FileStatus FOpenedStatus;  // its status when it was opened
  uint32_t FWithheldPermissions = 0;
  TFileData SourceFileData;
  std::shared_ptr<TStream> iSource;  // device source
  std::shared_ptr<TStream> sSource;  // open source file
  std::shared_ptr<TStream> sDest;    // open destination
  std::shared_ptr<TStream> sVerify;  // the written file read back by a verification
  int64_t SrcSize = 0;
  uint32_t FMaxWait = 5;
  uint32_t FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  bool FCopyTimeStamp = true;
  bool FCopyAttr = true;
  bool FResetArchive = false;
  bool FCopyCrTm = false;
  bool FCopyStorage = false;
  bool FCopyAltStreams = false;
  bool FCopyAcl = false;
  bool FOverwrite = false;
  bool FVerify = false;
  TZCompressionLevel FCompLevel = zcDefault;
  uint32_t FCrc = 0;
  int64_t UTotal = 0, CTotal = 0;
  int FRatio = -1;
  TEncryption *FCrypting = nullptr;
  TFileAction FAction = acNone;
  int64_t FCount = 0;

 private:
  void InitDefaults();
  // Reads until Count bytes are there or Source ends. 0, or FailCode with the failure kept
  // (an exception's message, or the Windows error of a file stream).
  int ReadBlock(TStream &Source, uint8_t *Buffer, int64_t Count, int64_t &NRead, int FailCode);
  // Writes Count bytes to Dest: 0, ecError | ceLowDiskSpace (full disk or short write) or
  // ecError | ceWriteFile.
  int WriteBlock(TStream &Dest, const uint8_t *Buffer, int64_t Count, int64_t &NWritten);
};

// ---- Stream-range worker ----------------------------------------------------------------------

// Copies ALength bytes from the position of one open stream to another (both stay the creator's).
// Results are bare message numbers with the Copy action: ceReadFile read failure or early end,
// ceWriteFile write failure, ceLowDiskSpace short write. It has no cancel operation; deleting it
// stops it.
class TCopyStreamThread : public TWorkerThread {
 public:
  TCopyStreamThread(TStream &ASource, TStream &ADest, int64_t ALength, bool ASpeedLimit,
                    uint32_t ABufSize = DefaultWorkerBufferSize,
                    QThread::Priority APriority = QThread::NormalPriority);
  ~TCopyStreamThread() override;

  // Bytes copied so far (read after Done).
  int64_t Total() const { return FTotal; }

 protected:
  int Execute() override;
  void FinishThread(int AError) override;

 private:
  TStream &sSource;
  TStream &sDest;
  int64_t FLength;
  int64_t FTotal = 0;
  bool FSpeedLimit;
};
