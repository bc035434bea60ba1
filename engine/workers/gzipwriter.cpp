// The gzip writer of TGZipThread and the parts shared by the writing workers.
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/gzname.h"
#include "engine/formats/singlefile.h"

#include <cstring>

namespace {

constexpr uint8_t FlagExtra = 0x04;
constexpr uint8_t FlagName = 0x08;
constexpr uint8_t FlagEncrypted = 0x20;
constexpr int SizeFieldOffset = 16;

void PutLE(char *Out, uint64_t Value, int Width)
{
  for (int i = 0; i < Width; ++i)
    Out[i] = char(uint8_t(Value >> (8 * i)));
}

// The last 8 bytes of File hold Crc and Size modulo 2^32, as a gzip reader checks them.
bool TrailerMatches(TStream &File, uint32_t Crc, int64_t Size)
{
  char expected[8], found[8];
  PutLE(expected, Crc, 4);
  PutLE(expected + 4, uint64_t(Size) & 0xFFFFFFFFu, 4);
  try {
    File.Seek(-8, TSeekOrigin::soEnd);
    return File.ReadFully(found, 8) == 8 && std::memcmp(found, expected, 8) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- TGZipThread ------------------------------------------------------------------------------

TGZipThread::TGZipThread(const QString &ASourceName, const QString &ADestName,
                         TEncryption *AEncryption, uint32_t ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority),
      FName(SourceName.mid(SourceName.lastIndexOf(QLatin1Char('/')) + 1))
{
  FCompress = true;
  FErrFlag = eaGzip;
  SetEncryption(AEncryption);
}

TGZipThread::TGZipThread(const TFileData &ASource, const QString &ADestName,
                         TEncryption *AEncryption, QThread::Priority APriority)
    : TCopyThread(ASource, ADestName, APriority), FName(ASource.FileName)
{
  FCompress = true;
  FErrFlag = eaGzip;
  SetEncryption(AEncryption);
}

TGZipThread::~TGZipThread()
{
  StopAndWait();
}

int TGZipThread::Execute()
{
  return GZipFile();
}

int TGZipThread::VerifyWritten(const QString &FileName)
{
  return VerifyGzFile(FileName);
}

int TGZipThread::WriteGzHeader(TStream &Dest, const QString &Name, uint32_t MTime, int KeyMode)
{
  const bool encrypted = KeyMode >= 0;
  const TGzName name = EncodeGzName(Name);
  uint8_t flags = FlagExtra;
  if (!name.Bytes.isEmpty())
    flags |= FlagName;
  if (encrypted)
    flags |= FlagEncrypted;

  char fixed[12] = {'\x1F', '\x8B', 8, char(flags)};
  PutLE(fixed + 4, MTime, 4);
  fixed[8] = 0;
  fixed[9] = char(name.OsByte);
  PutLE(fixed + 10, encrypted ? 26 : 20, 2);
  char sizes[20] = {1, 0, 16, 0};  // both sizes 0 until the body is written
  char keyMode[6] = {'X', 'Q', 2, 0};
  PutLE(keyMode + 4, uint64_t(encrypted ? KeyMode : 0), 2);
  QByteArray nameField = name.Bytes;
  nameField.append('\0');

  struct TPart {
    const char *Data;
    int64_t Count;
    bool Present;
  };
  // The fixed bytes and XLEN go in one write: a short write of either is a full disk.
  const TPart parts[] = {{fixed, 12, true},
                         {sizes, 20, true},
                         {keyMode, 6, encrypted},
                         {nameField.constData(), nameField.size(), !name.Bytes.isEmpty()}};
  try {
    for (const TPart &part : parts)
      if (part.Present && Dest.Write(part.Data, part.Count) < part.Count)
        return ecError | ceLowDiskSpace;
  } catch (const std::exception &e) {
    return WriteFailed(e);
  }
  return 0;
}

int TGZipThread::WriteGzTrailer(TStream &Dest, uint32_t ACrc)
{
  char trailer[8];
  PutLE(trailer, ACrc, 4);
  PutLE(trailer + 4, uint64_t(UTotal) & 0xFFFFFFFFu, 4);
  char sizes[16];
  PutLE(sizes, uint64_t(CTotal), 8);
  PutLE(sizes + 8, uint64_t(UTotal), 8);
  try {
    if (Dest.Write(trailer, 4) < 4 || Dest.Write(trailer + 4, 4) < 4)
      return ecError | ceLowDiskSpace;
    const int64_t end = Dest.Position();
    Dest.SetPosition(SizeFieldOffset);
    Dest.WriteBuffer(sizes, 16);
    Dest.SetPosition(end);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return ecError | ceWriteFile;
  }
  return 0;
}

int TGZipThread::CompressAndEncrypt(TStream &Dest)
{
  std::unique_ptr<TStream> buffer = CreateScratchStream(SrcSize);
  if (!buffer)
    return ecError | ceCreateFile;
  DoProgress(acCompress, -SrcSize, false);
  int result = DeflateStream(*buffer, false);
  if (result == 0)
    result = CheckSourceSize();
  if (result == 0) {
    try {
      DoProgress(acEncrypt, -buffer->Size(), false);
      buffer->SetPosition(0);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      result = ecError | ceEncryptionFailed;
    }
  }
  if (result == 0) {
    const TOpResult r = FCrypting->EncryptStreamEx(*buffer, Dest, true,
                                                   [this] { return FUserBreak.load(); });
    if (r == orUserBreak)
      result = ceUserBreak;
    else if (r != orOk)
      result = ecError | ceEncryptionFailed;
  }
  try {
    buffer.reset();
  } catch (...) {
  }
  return result;
}

int TGZipThread::GZipFile()
{
  int result = CheckWritePassword();
  if (result != 0)
    return result;
  result = OpenFiles();
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  TStream &dest = *sDest;
  const bool encrypted = FCrypting != nullptr;
  result = WriteGzHeader(dest, FName, SourceUnixTime(), encrypted ? FCrypting->KeyMode() : -1);
  int64_t bodyStart = 0;
  if (result == 0) {
    try {
      bodyStart = dest.Position();
    } catch (const std::exception &e) {
      result = WriteFailed(e);
    }
  }
  if (result == 0) {
    if (encrypted) {
      result = CompressAndEncrypt(dest);
    } else {
      DoProgress(acCompress, -SrcSize, false);
      result = DeflateStream(dest, true);
      if (result == 0)
        result = CheckSourceSize();
    }
  }
  if (result == 0) {
    try {
      CTotal = dest.Position() - bodyStart;
      result = WriteGzTrailer(dest, encrypted ? 0 : FCrc);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      result = ecError | ceWriteFile;
    }
  }
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  return FinishFileCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int TGZipThread::VerifyGzFile(const QString &FileName)
{
  int result = OpenForVerify(FileName);
  if (result != 0)
    return result;
  const uint32_t writtenCrc = FCrc;
  const int64_t writtenSize = UTotal;
  QString name;
  uint32_t mtime = 0;
  int keyMode = -1;
  int64_t csize = 0, usize = 0;
  result = ReadGzHeader(*sVerify, name, mtime, keyMode, csize, usize);
  if (result == 0) {
    FCrc = 0;
    UTotal = 0;
    if (keyMode < 0) {
      DoProgress(acVerify, -usize, false);
      result = InflateGzData(*sVerify, nullptr, true);
      if (result != 0 && result != ceUserBreak)
        result = ecError | ceVerificationFailed;  // the data cannot be read back
      if (result == 0 && (FCrc != writtenCrc || UTotal != writtenSize || usize != writtenSize ||
                          !TrailerMatches(*sVerify, writtenCrc, writtenSize)))
        result = ecError | ceVerificationFailed;
    } else {
      DoProgress(acVerify, -csize, false);
      result = CheckEncryptedData(*sVerify, csize);
    }
  }
  FCrc = writtenCrc;
  UTotal = writtenSize;
  CloseVerify();
  return result;
}
