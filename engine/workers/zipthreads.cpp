/*
 * Extracts or compares one zip member on a worker thread. Every public constructor delegates to
 * the deferred-start constructor, which sets the source, the destination or reference, and the
 * member info, and then starts the thread unless asked to stay suspended. Execute runs RunEntry,
 * which prepares the target (OpenTarget for a named file, a given stream, or first the local
 * header in the reading form) and then calls the virtual ProcessData. The read worker extracts
 * straight into the target; the compare worker extracts into a sink that checks each byte against
 * the reference. ExtractData checks the method, encryption, password and bounds, then inflates,
 * copies or decrypts through a sink capped at the uncompressed size.
 */
#include "engine/workers/zipthreads.h"

#include "core/crypt.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/streams/comparesink.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <algorithm>
#include <cstring>

using namespace zipformat;

// ---- TZipReadThread ---------------------------------------------------------------------------

TZipReadThread::TZipReadThread(TDeferStart, TStream &ZStream, const QString &AFileName,
                               std::shared_ptr<TStream> ADest, TEncryption *AEncryption,
                               const TZipFileInfo *AZipInfo, bool ASpeedLimit, uint32_t ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), AFileName, AEncryption, ABufSize, APriority),
      RdLocalHeader(AZipInfo == nullptr), FSpeedLimit(ASpeedLimit)
{
  // Every result code of these workers carries the zip action bits.
  FErrFlag = eaZip;
  sSource = Borrowed(ZStream);
  sDest = std::move(ADest);
  // Without info this is the reading form, and ReadLocalHeader fills FZipInfo later from the
  // source.
  if (AZipInfo)
    FZipInfo = *AZipInfo;
  SetOnProgress(std::move(AOnProgress));
}

// The file form passes no destination stream: OpenTarget creates it when the thread runs.
TZipReadThread::TZipReadThread(TStream &ZStream, const QString &AFileName,
                               TEncryption *AEncryption, const TZipFileInfo &AZipInfo,
                               bool ASuspend, bool ASpeedLimit, uint32_t ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(TDeferStart(), ZStream, AFileName, nullptr, AEncryption, &AZipInfo,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress))
{
  // Start comes only here, after the delegated constructor has finished, so Execute sees a
  // complete object.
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
  // The thread must stop before the members it uses are destroyed.
  StopAndWait();
}

int TZipReadThread::Execute()
{
  return RunEntry();
}

int TZipReadThread::ReadLocalHeader()
{
  // The header is read at sSource's current position, which leaves the source at the member's
  // data.
  if (!ReadZipLocalHeader(*sSource, FZipInfo))
    return ecError | ceReadFile;
  // The sizes stand behind the data: where the data end cannot be told from this header.
  if ((FZipInfo.Flag & FlagDataDescriptor) && FZipInfo.CSize == 0)
    return ecError | ceUnsupportedFormat;
  return 0;
}

int TZipReadThread::OpenTarget(std::shared_ptr<TWriteFileStream> &File)
{
  try {
    // The stream goes into both File and sDest. ProcessData writes through sDest, and RunEntry
    // keeps File to close and commit it.
    File = NewDestStream(true);
    sDest = File;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceCreateFile;
  }
  return 0;
}

int TZipReadThread::ProcessData(const TZipFileInfo &Info, TStream &Target)
{
  return ExtractData(Info, Target);
}

int TZipReadThread::RunEntry()
{
  // Only one preparation step runs. The file form opens its file, a missing stream is an error,
  // and only the reading form reads the header.
  int result = 0;
  std::shared_ptr<TWriteFileStream> file;
  if (!DestName.isEmpty())
    result = OpenTarget(file);
  else if (!sDest)
    result = ecError | ceUndefinedStream;
  else if (RdLocalHeader)
    result = ReadLocalHeader();
  // ProcessData runs only when preparation succeeded, so a failed open never reaches the data.
  if (result == 0)
    result = ProcessData(FZipInfo, *sDest);
  if (file) {
    // The file takes its name only when it is complete; otherwise it goes.
    if (result == 0) {
      try {
        file->Close();
      } catch (const std::exception &e) {
        // WriteFailed turns a failure to flush or close into the worker's write error code.
        result = WriteFailed(e);
      }
    }
    // Commit comes only after a successful close, so a file that was not fully written keeps no
    // final name.
    if (result == 0) {
      try {
        file->Commit();
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionText(e);
        result = ecError | ceRenameTempFile;
      }
    }
    // The worker drops its hold on the file stream in every outcome.
    sDest.reset();
  }
  return result;
}

int TZipReadThread::ExtractData(const TZipFileInfo &Info, TStream &Dest)
{
  const bool encrypted = (Info.Flag & FlagEncrypted) != 0;
  // What can be read at all: the method, the encryption, the password.
  const QString unsupported =
      ZipMemberUnsupportedText(Info.Flag, Info.Method, Info.HasAesField, Info.AesMethod);
  if (!unsupported.isEmpty()) {
    FSysErrMsg = unsupported;
    return ecError | ceUnsupportedFormat;
  }
  // Only the three AES strengths 1 to 3 are accepted; a header with 4, for example, is reported as
  // unsupported.
  if (encrypted && (Info.KeyMode < 1 || Info.KeyMode > 3)) {
    FSysErrMsg = TryFormat(U_("AES key strength %d is not supported"), {Info.KeyMode});
    return ecError | ceUnsupportedFormat;
  }
  // Encrypted data cannot be read without an encryption object.
  if (encrypted && !FCrypting)
    return ecError | ceDecryptionFailed;

  // The member's data must lie within the source.
  if (Info.CSize < 0 || Info.USize < 0)
    return ecError | ceReadFile;
  try {
    // The data must fit in the rest of the source. With size 1000 and position 900, a CSize of 150
    // exceeds the remaining 100 and ends with an end-of-file error.
    if (Info.CSize > sSource->Size() - sSource->Position()) {
      FSysError = platform::ERROR_HANDLE_EOF;
      return ecError | ceReadFile;
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }

  // AE-1 stores the CRC of the data too: they are summed as they pass, stored or inflated
  const bool checkAesCrc = encrypted && Info.AesVersion == 1;
  // The sink accepts at most USize bytes and reports anything beyond that as overflow. It sums a
  // CRC only for AE-1.
  TBoundedSink out(Dest, Info.USize, checkAesCrc);
  int result;
  if (!encrypted) {
    // Stored data are as long as the member.
    if (Info.Method == MethodStored && Info.CSize != Info.USize)
      return ecError | ceReadFile;
    DoProgress(acUnCompress, -Info.USize, false);
    // Deflated data are inflated from CSize input bytes. Otherwise USize bytes are copied, which
    // the check above makes equal to CSize.
    result = Info.Method == MethodDeflated ? InflateStream(*sSource, &out, Info.CSize, true)
                                           : CopyStreamBlocks(*sSource, &out, Info.USize, true);
    // The CRC and the number of bytes written are checked against the header.
    if (result == 0)
      result = CheckMemberData(FCrc, Info.Crc, out.Written(), Info.USize);
  } else {
    // The key strength must be set before any decryption.
    FCrypting->SetKeyMode(Info.KeyMode);
    if (Info.AesMethod == MethodStored)
      DoProgress(acDecrypt, -Info.CSize, false);
    // When the AES field names the method stored, the data are only decrypted; otherwise they are
    // decrypted straight into the inflater.
    result = Info.AesMethod == MethodStored
                 ? DecryptData(*sSource, &out, Info.CSize)
                 : DecryptAndInflate(*sSource, out, Info.CSize, Info.USize);
    if (result == 0)
      result = CheckMemberData(out.Crc(), checkAesCrc ? Info.Crc : 0, out.Written(), Info.USize);
  }
  // More data than the member holds: damaged (the short write stopped it).
  // (a wrong authentication code says more: damaged)
  if (out.Overflow() && result != ceUserBreak && CopyErrorMessage(result) != ceCorruptFile) {
    FSysErrMsg = U_("Size mismatch: the data are longer than the header says");
    result = ecError | ceReadFile;
  }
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
  // The reference is dropped even on error. Exceptions from releasing it are swallowed so the
  // result stands.
  const int result = RunEntry();
  try {
    sDest.reset();
  } catch (...) {
  }
  return result;
}

int TZipCompareThread::OpenTarget(std::shared_ptr<TWriteFileStream> &)
{
  // Anything there but a folder is compared with (a device or pipe counts as a file).
  if (!platform::IsNonFolder(DestNameXL))
    return ecError | ceFileNotFound;
  try {
    // The reference opens read-only and without share restrictions, and File stays empty, so
    // RunEntry has nothing to commit.
    sDest = std::make_shared<TExtFileStream>(DestNameXL, fmOpenRead | fmShareDenyNone);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceOpenFile;
  }
  return 0;
}

int TZipCompareThread::ProcessData(const TZipFileInfo &Info, TStream &Target)
{
  return CompareData(Info, Target);
}

int TZipCompareThread::CompareData(const TZipFileInfo &Info, TStream &Ref)
{
  try {
    // A size difference ends the comparison before any extraction. A 10-byte reference against a
    // USize of 12 gives ceSizeMismatch.
    if (Ref.Size() != Info.USize)
      return ecError | ceSizeMismatch;
    // The comparison starts at the reference's first byte, whatever its position was before.
    Ref.SetPosition(0);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  DoProgress(acVerify, -Info.USize, false);
  // The sink compares each piece against the reference as it arrives, reading the reference in
  // FBufSize blocks.
  TCompareSink sink(Ref, FBufSize);
  int result = ExtractData(Info, sink);
  // A failure to read the reference overrides whatever ExtractData returned.
  if (sink.RefFailed()) {
    FSysErrMsg = sink.RefMessage();
    return ecError | ceReadFile;
  }
  // A damaged member is reported as such, also when its data differ on the way.
  if (result == 0 && sink.Differs())
    result = ecError | ceDifferentContent;
  return result;
}
