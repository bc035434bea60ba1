// The writer of encrypted single files (TCopyThread::EncryptFile) and its verification.
#include "engine/workers/copythread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/singlefile.h"

namespace {

constexpr uint8_t EncFlagsBase = 0x43;  // 10-byte header (bit 0) and the fixed bits 1 and 6
constexpr int EncHeaderSize = 10;

}  // namespace

int TCopyThread::EncryptStreamData(TStream &Dest)
{
  if (!FCrypting->WriteHeader(Dest))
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
      FCrypting->EncryptBlock(FBuffer.get(), uint32_t(got));
      if (Dest.Write(FBuffer.get(), got) < got)
        result = ecError | ceLowDiskSpace;
    } catch (const std::exception &e) {
      result = WriteFailed(e);
      if (result != (ecError | ceLowDiskSpace))
        result = ecError | ceEncryptionFailed;
    }
    if (result == 0 && FUserBreak.load())
      result = ceUserBreak;
  } while (result == 0 && got == int64_t(FBufSize));
  if (result == 0 && !FCrypting->WriteTrailer(Dest))
    result = ecError | ceEncryptionFailed;
  return result;
}

int TCopyThread::CheckWritePassword()
{
  if (!FCrypting || FCrypting->UnusablePasswordPositions().isEmpty())
    return 0;
  FSysErrMsg = UnusablePasswordPositionsMessage(FCrypting->UnusablePasswordPositions());
  return ecError | ceUnusablePassword;
}

int TCopyThread::EncryptFile()
{
  if (!FCrypting)
    return ecError | ceEncryptionFailed;
  int result = CheckWritePassword();
  if (result != 0)
    return result;
  result = OpenFiles();
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  DoProgress(acEncrypt, -SrcSize, false);
  char header[EncHeaderSize] = {'X', 'Q', 'E', char(EncFlagsBase | (FCrypting->KeyMode() << 3))};
  const uint32_t mtime = SourceUnixTime();
  const uint32_t attributes = SourceFileData.FileAttr & 0xFFFFu;
  for (int i = 0; i < 4; ++i)
    header[4 + i] = char(uint8_t(mtime >> (8 * i)));
  header[8] = char(uint8_t(attributes));
  header[9] = char(uint8_t(attributes >> 8));
  try {
    if (sDest->Write(header, EncHeaderSize) < EncHeaderSize)
      result = ecError | ceEncryptionFailed;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    result = ecError | ceEncryptionFailed;
  }
  if (result == 0)
    result = EncryptStreamData(*sDest);
  if (result == 0)
    result = CheckSourceSize();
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
      length = sVerify->Size() - sVerify->Position();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      result = ecError | ceVerificationFailed;
    }
    if (result == 0)
      result = CheckEncryptedData(*sVerify, length);
  }
  CloseVerify();
  return result;
}
