// TWinCopyThread: the choice of the destination's form and of its verification.
#include "engine/workers/gzipthread.h"

#include "engine/copyerrors.h"

TWinCopyThread::TWinCopyThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, TCopyOptions AOptions,
                               uint32_t ABufSize, QThread::Priority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority)
{
  ApplyCopyOptions(AOptions);
  FZipCompress = AOptions.Contains(coZipCompress);
  // SetActionBits reads FZipCompress, so it must come after that assignment.
  SetActionBits();
}

TWinCopyThread::TWinCopyThread(const TFileData &ASource, const QString &ADestName,
                               TEncryption *AEncryption, TCopyOptions AOptions,
                               QThread::Priority APriority)
    : TGZipThread(ASource, ADestName, AEncryption, APriority)
{
  // Of the copy options only these apply; attributes are always copied.
  constexpr uint32_t kApplied = TCopyOptions{coCompress, coOverwrite, coTimeStamp, coCreationTime,
                                             coCheckTime, coNoCache}.Bits();
  // The mask drops every other option, coVerify among them. coZipCompress is read separately on
  // the next line.
  ApplyCopyOptions(TCopyOptions::FromBits(AOptions.Bits() & kApplied).Include(coAttributes));
  FZipCompress = AOptions.Contains(coZipCompress);
  SetActionBits();
}

TWinCopyThread::~TWinCopyThread()
{
  StopAndWait();
}

void TWinCopyThread::SetActionBits()
{
  // Zip takes precedence over gzip, and gzip over encryption. For example, coZipCompress together
  // with coCompress gives eaZip.
  FErrFlag = FZipCompress ? eaZip : FCompress ? eaGzip : FCrypting ? eaEncrypt : eaCopy;
}

int TWinCopyThread::Execute()
{
  // Verification turns off the write cache before any destination is written.
  if (FVerify)
    SetNoWriteCache(true);
  if (FShellCopy.Contains(scmCopy)) {
    // The shell writes the destination itself: it is checked where it lies.
    int result = ShellCopyFile();
    if (result == 0 && FVerify)
      result = VerifyByCrc(DestNameXL);
    return result;
  }
  // In zip mode, coCompress only chooses deflate inside the archive.
  if (FZipCompress) {
    FVerifyKind = vkZip;
    int result = CheckWritePassword();
    if (result != 0)
      return result;
    result = OpenFiles();
    if (result == 0)
      result = ZipFile(FCompress);
    if (result != 0) {
      ReleaseStreams();
      return result;
    }
    // Unlike EncryptFile, this passes false in place of FCopyStorage.
    return FinishFileCopy(false, FCopyAltStreams, FCopyAcl);
  }
  if (FCompress) {
    FVerifyKind = vkGzip;
    return GZipFile();
  }
  if (FCrypting) {
    FVerifyKind = vkEncrypted;
    return EncryptFile();
  }
  FVerifyKind = vkCrc;
  return CopyFileStream();
}

int TWinCopyThread::VerifyWritten(const QString &FileName)
{
  // vkCrc and any value not listed in the switch fall through to the CRC check.
  switch (FVerifyKind) {
    case vkZip: return VerifyZipFile(FileName);
    case vkGzip: return VerifyGzFile(FileName);
    case vkEncrypted: return VerifyEncryptedFile(FileName);
    case vkCrc: break;
  }
  return VerifyByCrc(FileName);
}
