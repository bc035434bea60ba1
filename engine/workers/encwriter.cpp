// The writer of encrypted single files (TCopyThread::EncryptFile) and its verification.
#include "engine/workers/copythread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/encfile.h"

// Reads the source in blocks of FBufSize and hands each block to the writer. The loop stops at the
// first short read. For example, with FBufSize 65536 and a 100000-byte source, the first read
// gives 65536 and the second gives 34464, which ends the loop. A source of exactly 65536 bytes
// needs one more read that returns 0 bytes.
int TCopyThread::EncryptStreamData(TStream &Dest)
{
  TEncFileWriter writer(Dest, *FCrypting);
  if (!writer.BeginStream())
    return ecError | ceEncryptionFailed;
  int result = 0;
  int64_t got = 0;
  do {
    WaitIfPaused();
    result = ReadSource(FBufSize, got);
    if (result != 0)
      break;
    UTotal += got;
    DoProgress(acEncrypt, UTotal, true);
    try {
      // A false return from WriteBlock counts as a full disk.
      if (!writer.WriteBlock(FBuffer.get(), got))
        result = ecError | ceLowDiskSpace;
    } catch (const std::exception &e) {
      result = WriteFailed(e);
      // Any exception other than a full disk is reported as an encryption failure.
      if (result != (ecError | ceLowDiskSpace))
        result = ecError | ceEncryptionFailed;
    }
    // A cancel is seen only after the block is written and only if no error occurred, so an error
    // code wins over ceUserBreak.
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
  } while (result == 0 && got == int64_t(FBufSize));
  // EndStream is called only when every block succeeded.
  if (result == 0 && !writer.EndStream())
    result = ecError | ceEncryptionFailed;
  return result;
}

int TCopyThread::CheckWritePassword()
{
  // Without an encryption object, or with no unusable positions, the password check passes.
  if (!FCrypting || FCrypting->UnusablePasswordPositions().isEmpty())
    return 0;
  FSysErrMsg = UnusablePasswordPositionsMessage(FCrypting->UnusablePasswordPositions());
  return ecError | ceUnusablePassword;
}

int TCopyThread::EncryptFile()
{
  if (!FCrypting)
    return ecError | ceEncryptionFailed;
  // The password is checked before any file is opened, so an unusable password touches neither
  // file.
  int result = CheckWritePassword();
  if (result != 0)
    return result;
  result = OpenFiles();
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  DoProgress(acEncrypt, -SrcSize, false);
  try {
    TEncFileWriter writer(*sDest, *FCrypting);
    // Only the low 16 bits of the attributes are stored, so 0x12345 is written as 0x2345.
    if (!writer.WriteHeader(SourceUnixTime(), uint16_t(SourceFileData.FileAttr & 0xFFFFu)))
      result = ecError | ceEncryptionFailed;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    result = ecError | ceEncryptionFailed;
  }
  if (result == 0)
    result = EncryptStreamData(*sDest);
  if (result == 0)
    result = CheckSourceSize();
  // Every failure after opening releases the streams. Only success reaches FinishFileCopy.
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  return FinishFileCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int TCopyThread::ReadKeyMode(TStream &Source)
{
  uint8_t keyMode = 0;
  TEncFileHeader header;
  if (!ReadEncHeader(Source, keyMode, header))
    return ceReadFile;
  // A key mode of 0 leaves the encryption object's mode unchanged.
  if (keyMode != 0)
    FCrypting->SetKeyMode(keyMode);
  return 0;
}

int TCopyThread::VerifyEncryptedFile(const QString &FileName)
{
  int result = OpenForVerify(FileName);
  if (result != 0)
    return result;
  DoProgress(acVerify, -UTotal, false);
  result = ReadKeyMode(*sVerify);
  if (result == 0) {
    int64_t length = 0;
    try {
      // The header has already been consumed, so the length covers only the rest. For example, a
      // size of 1000 at position 40 gives 960.
      length = sVerify->Size() - sVerify->Position();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceVerificationFailed;
    }
    if (result == 0)
      result = CheckEncryptedData(*sVerify, length);
  }
  // Runs on every path once OpenForVerify has succeeded.
  CloseVerify();
  return result;
}
