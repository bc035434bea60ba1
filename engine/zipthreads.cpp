/*
 * Reads one zip member out of an archive stream on a worker thread. TZipReadThread writes it to a
 * new file or a given stream; TZipCompareThread unpacks it into a memory or temporary buffer and
 * compares that with an existing file or stream. Each public constructor delegates to the
 * deferred-start one, then starts the thread unless ASuspend is set. Execute runs ExtractEntry or
 * CompareEntry: these open the destination, read the local header when no member info was given,
 * and call ExtractData. Results are error codes, and 0 means success.
 */
#include "engine/zipthreads.h"

#include "core/crypt.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/privatetemp.h"
#include "engine/copyerrors.h"
#include "engine/filedata.h"
#include "platform/winerror.h"

#include <algorithm>

namespace {

// These are zip general-purpose flag bits and method numbers. Method 99 marks an AES member, whose
// inner method is held in AesMethod.
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;

}  // namespace

// ---- TZipReadThread ---------------------------------------------------------------------------

TZipReadThread::TZipReadThread(TDeferStart, TStream &ZStream, const QString &AFileName,
                               std::shared_ptr<TStream> ADest, TEncryption *AEncryption,
                               const TZipFileInfo *AZipInfo, bool ASpeedLimit, uint32_t ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), AFileName, AEncryption, ABufSize, APriority),
      RdLocalHeader(AZipInfo == nullptr), FSpeedLimit(ASpeedLimit)
{
  // The source is the caller's stream taken by reference, so it must outlive the thread. When
  // member info is given, RdLocalHeader is false and reading starts at the stream's current
  // position.
  FErrFlag = eaZip;
  sSource = Borrowed(ZStream);
  sDest = std::move(ADest);
  if (AZipInfo)
    FZipInfo = *AZipInfo;
  SetOnProgress(std::move(AOnProgress));
}

TZipReadThread::TZipReadThread(TStream &ZStream, const QString &AFileName,
                               TEncryption *AEncryption, const TZipFileInfo &AZipInfo,
                               bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, AFileName, nullptr, AEncryption, &AZipInfo,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  // The thread starts only here, after the delegated constructor has set every member, so it never
  // runs on a half-built object.
  if (!ASuspend)
    Start();
}

TZipReadThread::TZipReadThread(TStream &ZStream, std::shared_ptr<TStream> ADest,
                               TEncryption *AEncryption, const TZipFileInfo &AZipInfo,
                               bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, QString(), std::move(ADest), AEncryption, &AZipInfo,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  if (!ASuspend)
    Start();
}

TZipReadThread::TZipReadThread(TStream &ZStream, std::shared_ptr<TStream> ADest, bool ASuspend,
                               bool ASpeedLimit, uint32_t ABufSize, QThread::Priority APriority,
                               TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, QString(), std::move(ADest), nullptr, nullptr,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  if (!ASuspend)
    Start();
}

TZipReadThread::~TZipReadThread()
{
  // Waits for the thread before the streams and member info it reads are destroyed.
  StopAndWait();
}

int TZipReadThread::Execute()
{
  return ExtractEntry();
}

int TZipReadThread::ReadLocalHeader()
{
  if (!ReadZipLocalHeader(*sSource, FZipInfo))
    return ecError | ceReadFile;
  // The sizes stand behind the data: where the data end cannot be told from this header.
  if ((FZipInfo.Flag & FlagDataDescriptor) && FZipInfo.CSize == 0)
    return ecError | ceUnsupportedFormat;
  return 0;
}

// A destination name creates a new file stream that also becomes sDest. Otherwise the stream
// passed in is used, and ceUndefinedStream is returned when there is none.
int TZipReadThread::ExtractEntry()
{
  int result = 0;
  std::shared_ptr<TWriteFileStream> file;
  if (!DestName.isEmpty()) {
    try {
      file = NewDestStream(true);
      sDest = file;
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      result = ecError | ceCreateFile;
    }
  } else if (!sDest) {
    result = ecError | ceUndefinedStream;
  } else if (RdLocalHeader) {
    result = ReadLocalHeader();
  }
  if (result == 0)
    result = ExtractData(FZipInfo, *sDest);
  if (file) {
    // The file takes its name only when it is complete; otherwise it goes.
    if (result == 0) {
      try {
        // Close comes before Commit, so a write error at close also keeps the file from taking its
        // name. A failed Commit is reported as ceRenameTempFile.
        file->Close();
      } catch (const std::exception &e) {
        result = WriteFailed(e);
      }
    }
    if (result == 0) {
      try {
        file->Commit();
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionMessage(e);
        result = ecError | ceRenameTempFile;
      }
    }
    // Only the created file is released from sDest; a stream passed in by the caller stays.
    sDest.reset();
  }
  return result;
}

// Writes the member's unpacked data to Dest, reading Info.CSize bytes from sSource's current
// position. Every check that the header allows comes first, so an unreadable member fails before
// anything is written.
int TZipReadThread::ExtractData(const TZipFileInfo &Info, TStream &Dest)
{
  const bool encrypted = (Info.Flag & FlagEncrypted) != 0;
  // What can be read at all: the method, the encryption, the password.
  if (!encrypted && Info.Method != MethodStored && Info.Method != MethodDeflated)
    return ecError | ceUnsupportedFormat;
  // An encrypted member must use method 99, key mode 1 to 3, and a stored or deflated inner
  // method. Anything else is unsupported rather than a wrong password.
  if (encrypted && (Info.Method != MethodAes || Info.KeyMode < 1 || Info.KeyMode > 3 ||
                    (Info.AesMethod != MethodStored && Info.AesMethod != MethodDeflated)))
    return ecError | ceUnsupportedFormat;
  // An encrypted member with no encryption object can only fail as a decryption error.
  if (encrypted && !FCrypting)
    return ecError | ceDecryptionFailed;

  // The member's data must lie within the source.
  if (Info.CSize < 0 || Info.USize < 0)
    return ecError | ceReadFile;
  try {
    // Example: a CSize of 500 with the source at position 9800 of 10000 leaves only 200 bytes, so
    // the read is refused with ERROR_HANDLE_EOF instead of running past the archive's end.
    if (Info.CSize > sSource->Size() - sSource->Position()) {
      FSysError = platform::ERROR_HANDLE_EOF;
      return ecError | ceReadFile;
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return ecError | ceReadFile;
  }

  // The sink takes at most USize bytes; writing more marks it as overflowing, which is checked at
  // the end.
  TBoundedSink out(Dest, Info.USize);
  int result;
  if (!encrypted) {
    // Stored data are as long as the member.
    if (Info.Method == MethodStored && Info.CSize != Info.USize)
      return ecError | ceReadFile;
    DoProgress(acUnCompress, -Info.USize, false);
    result = Info.Method == MethodDeflated ? InflateStream(*sSource, &out, Info.CSize, true)
                                           : CopyStreamBlocks(*sSource, &out, Info.USize, true);
    // FCrc holds the CRC of the data produced and must match the header's. The written count
    // catches a member that came out short.
    if (result == 0 && (FCrc != Info.Crc || out.Written() != Info.USize))
      result = ecError | ceReadFile;
  } else {
    FCrypting->SetKeyMode(Info.KeyMode);
    DoProgress(acDecrypt, -Info.CSize, false);
    // AesMethod chooses between plain decryption and decryption followed by inflating.
    result = Info.AesMethod == MethodStored
                 ? DecryptData(*sSource, &out, Info.CSize)
                 : DecryptAndInflate(*sSource, out, Info.CSize, Info.CSize);
    if (result == 0 && out.Written() != Info.USize)
      result = ecError | ceReadFile;
  }
  // More data than the member holds: damaged (the short write stopped it).
  if (out.Overflow() && result != ceUserBreak)
    result = ecError | ceReadFile;
  return result;
}

// ---- TZipCompareThread ------------------------------------------------------------------------

TZipCompareThread::TZipCompareThread(TStream &ZStream, const QString &AFileName,
                                     TEncryption *AEncryption, const TZipFileInfo &AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                                     QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, AFileName, nullptr, AEncryption, &AZipInfo,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  if (!ASuspend)
    Start();
}

TZipCompareThread::TZipCompareThread(TStream &ZStream, std::shared_ptr<TStream> ARef,
                                     TEncryption *AEncryption, const TZipFileInfo &AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                                     QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, QString(), std::move(ARef), AEncryption, &AZipInfo,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  if (!ASuspend)
    Start();
}

TZipCompareThread::TZipCompareThread(TStream &ZStream, std::shared_ptr<TStream> ARef,
                                     bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                                     QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, QString(), std::move(ARef), nullptr, nullptr,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  if (!ASuspend)
    Start();
}

TZipCompareThread::~TZipCompareThread()
{
  StopAndWait();
}

int TZipCompareThread::Execute()
{
  return CompareEntry();
}

// Opens the reference file read-only without locking others out, or uses the given stream, then
// compares. A missing reference file gives ceFileNotFound before any archive data are read.
int TZipCompareThread::CompareEntry()
{
  int result = 0;
  if (!DestName.isEmpty()) {
    if (FileExistsXL(DestNameXL)) {
      try {
        sDest = std::make_shared<TExtFileStream>(DestNameXL, fmOpenRead | fmShareDenyNone);
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionMessage(e);
        result = ecError | ceOpenFile;
      }
    } else {
      result = ecError | ceFileNotFound;
    }
  } else if (!sDest) {
    result = ecError | ceUndefinedStream;
  } else if (RdLocalHeader) {
    result = ReadLocalHeader();
  }
  if (result == 0)
    result = CompareData(FZipInfo, *sDest);
  try {
    // The reference is released whatever the result. Any exception from that is dropped, so it
    // cannot replace the comparison's result.
    sDest.reset();
  } catch (...) {
  }
  return result;
}

// Sizes are compared first, so a mismatch is found without unpacking. Otherwise the member is
// unpacked in full into a buffer and compared with Ref. The buffer is in memory while both sizes
// are at most MaxMemoryDecryptSize, and a private temporary file otherwise.
int TZipCompareThread::CompareData(const TZipFileInfo &Info, TStream &Ref)
{
  try {
    if (Ref.Size() != Info.USize)
      return ecError | ceSizeMismatch;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return ecError | ceReadFile;
  }
  std::unique_ptr<TStream> buffer;
  if (std::max(Info.CSize, Info.USize) <= MaxMemoryDecryptSize) {
    buffer = std::make_unique<TMemoryStream>();
  } else {
    try {
      buffer = std::make_unique<TPrivateTempStream>(QStringLiteral("compare"));
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      return ecError | ceCreateFile;
    }
  }
  // Any error from ExtractData ends the compare before CompareStreams runs.
  int result = ExtractData(Info, *buffer);
  if (result == 0)
    result = CompareStreams(Ref, *buffer, true);
  return result;  // the buffer, and with it its file, goes here
}
