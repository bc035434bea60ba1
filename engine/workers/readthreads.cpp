#include "engine/workers/readthreads.h"

#include "core/crypt.h"
#include "core/exceptions.h"
#include "core/filestream.h"
#include "core/format.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/streams/compress.h"
#include "engine/streams/crc32.h"
#include "engine/workers/zipread.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <algorithm>
#include <memory>

// Passes every call on to a stream and keeps the message and the Windows error of the first
// exception that comes out of it (the encryption object swallows them).
class TWatchedStream : public TStream {
 public:
  explicit TWatchedStream(TStream &AStream) : FStream(AStream) {}

  int64_t Read(void *Buffer, int64_t Count) override
  {
    return Watch([&] { return FStream.Read(Buffer, Count); });
  }
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    return Watch([&] { return FStream.Write(Buffer, Count); });
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
  {
    return Watch([&] { return FStream.Seek(Offset, Origin); });
  }
  int64_t Size() override
  {
    return Watch([&] { return FStream.Size(); });
  }
  void SetSize(int64_t NewSize) override
  {
    Watch([&] {
      FStream.SetSize(NewSize);
      return int64_t(0);
    });
  }

  bool Failed() const { return FFailed; }
  const QString &Message() const { return FMessage; }
  int64_t ErrorCode() const { return FCode; }

 private:
  template <typename F>
  int64_t Watch(F Call)
  {
    try {
      return Call();
    } catch (const copythread::EWriteFileStreamError &e) {
      Record(e.Message(), e.ErrorCode());
      throw;
    } catch (const zstream::EWriteFileStreamError &e) {
      Record(e.Message(), e.ErrorCode());
      throw;
    } catch (const EStreamError &e) {
      Record(e.Message(), e.ErrorCode());
      throw;
    } catch (const std::exception &e) {
      Record(ExceptionText(e), 0);
      throw;
    }
  }
  void Record(const QString &Message, int64_t Code)
  {
    if (FFailed)
      return;
    FFailed = true;
    FMessage = Message;
    FCode = Code;
  }

  TStream &FStream;
  bool FFailed = false;
  QString FMessage;
  int64_t FCode = 0;
};


// A source file read front to back with a few steps back (a gzip file: header, body, trailer):
// its size as the worker learnt it when the file was opened and its position are kept here, so
// asking for either costs no system call. Reads and moves go to the file as they are.
class TTrackedSource : public TStream {
 public:
  TTrackedSource(std::shared_ptr<TStream> AStream, int64_t ASize)
      : FStream(std::move(AStream)), FSize(ASize), FPos(FStream->Position())
  {
  }

  int64_t Read(void *Buffer, int64_t Count) override
  {
    const int64_t n = FStream->Read(Buffer, Count);
    FPos += std::max<int64_t>(n, 0);
    return n;
  }
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    const int64_t n = FStream->Write(Buffer, Count);
    FPos += std::max<int64_t>(n, 0);
    FSize = std::max(FSize, FPos);
    return n;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
  {
    if (Origin == TSeekOrigin::soCurrent && Offset == 0)
      return FPos;
    if (Origin == TSeekOrigin::soBeginning && Offset == FPos)
      return FPos;
    FPos = FStream->Seek(Offset, Origin);
    return FPos;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override
  {
    FStream->SetSize(NewSize);
    FSize = NewSize;
  }

 private:
  std::shared_ptr<TStream> FStream;
  int64_t FSize;
  int64_t FPos;
};

// ---- TFileReadThread --------------------------------------------------------------------------

TFileReadThread::TFileReadThread(const QString &ASourceName, const QString &ADestName,
                                 TEncryption *AEncryption, uint32_t ABufSize,
                                 QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
  SetEncryption(AEncryption);
}

TFileReadThread::~TFileReadThread()
{
  StopAndWait();
}

int TFileReadThread::CheckSourceAndTarget()
{
  if (FKnown) {
    // Both were looked at by the caller: a regular source, and what stood at the target's name.
    if (FKnown->TargetExists && FKnown->Source.Device == FKnown->Target.Device &&
        FKnown->Source.Inode == FKnown->Target.Inode) {
      FSysErrMsg = U_("The target is the file being restored");
      return ecError | ceFileExists;
    }
    return 0;
  }
  platform::FileStatus source, target;
  bool sourceFound = false;
  if (ListedSource()) {
    // What stands at the name, not followed: anything but a regular file is reported by the
    // open, with its reason.
    sourceFound = platform::StatusOf(SourceNameXL, source, false) && S_ISREG(source.Mode);
  } else {
    try {
      sourceFound = CheckRegularSourceFile(SourceNameXL, source);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      return ecError | ceOpenFile;
    }
  }
  if (!sourceFound || DestNameXL.isEmpty())
    return 0;
  bool targetFound;
  if (DestinationFolder().isEmpty()) {
    targetFound = platform::StatusOf(DestNameXL, target);
  } else {
    // Below a destination folder the target is what stands at its name: a link there is
    // replaced, not followed, and a path through a link is refused when the target is made.
    TTargetPlace place;
    QString message;
    targetFound = DestName.startsWith(DestinationFolder()) &&
                  OpenTargetPlace(DestinationFolder(), DestName.mid(DestinationFolder().size()),
                                  false, false, place, message) == 0 &&
                  place.ReadStatusIn(place.Leaf(), target) == 0;
  }
  if (targetFound && source.Device == target.Device && source.Inode == target.Inode) {
    FSysErrMsg = U_("The target is the file being restored");
    return ecError | ceFileExists;
  }
  return 0;
}

int TFileReadThread::OpenSourceFile()
{
  if (!ReadSourceData())
    return ecError | ceFileNotFound;
  if (DestName.isEmpty())
    return ecError | ceCreateFile;
  if (int r = CheckSourceAndTarget())
    return r;
  return OpenSourceStream();
}

int TFileReadThread::CreateDestination()
{
  try {
    sDest = NewDestStream(FOverwrite);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceCreateFile;
  }
  return 0;
}

int TFileReadThread::CheckMemberData(uint32_t Crc, uint32_t ExpectedCrc, int64_t Size,
                                     int64_t ExpectedSize)
{
  if (Size != ExpectedSize) {
    FSysErrMsg = TryFormat(U_("Size mismatch: %d bytes instead of %d"), {Size, ExpectedSize});
    return ecError | ceReadFile;
  }
  if (Crc != ExpectedCrc) {
    FSysErrMsg = U_("CRC error");
    return ecError | ceReadFile;
  }
  return 0;
}

int TFileReadThread::CryptFailureResult(TCryptFailure Failure, const TWatchedStream &Source,
                                        const TWatchedStream *Dest)
{
  switch (Failure) {
    case TCryptFailure::Password:
      return ecError | ceDecryptionFailed;
    case TCryptFailure::Authentication:
      FSysErrMsg.clear();
      return ecError | ceCorruptFile;
    case TCryptFailure::Read:
      if (Source.Failed())
        FSysErrMsg = Source.Message();
      else
        FSysError = platform::ERROR_HANDLE_EOF;  // the file ends before its AES stream does
      return ecError | ceReadFile;
    case TCryptFailure::Write:
      if (Dest && Dest->Failed()) {
        FSysErrMsg = Dest->Message();
        return ecError | (Dest->ErrorCode() == platform::ERROR_DISK_FULL ? ceLowDiskSpace
                                                                         : ceWriteFile);
      }
      return ecError | ceLowDiskSpace;  // the destination took fewer bytes
    case TCryptFailure::None:
    case TCryptFailure::Other:
      break;
  }
  return ecError | ceEncryptionFailed;
}

int TFileReadThread::DecryptData(TStream &Source, TStream *Dest, int64_t SLength)
{
  TWatchedStream source(Source);
  std::unique_ptr<TWatchedStream> dest(Dest ? new TWatchedStream(*Dest) : nullptr);
  const TOpResult result = DecryptBlocks(source, dest.get(), SLength, true);
  if (result == orOk)
    return 0;
  if (result == orUserBreak)
    return ceUserBreak;
  return CryptFailureResult(FCrypting->LastFailure(), source, dest.get());
}

int TFileReadThread::DecryptAndInflate(TStream &Source, TStream &Dest, int64_t SLength,
                                       int64_t USize)
{
  TWatchedStream source(Source);
  TDecryptionStream plain(*FCrypting, source, SLength);
  if (!plain.Open())
    return CryptFailureResult(plain.Failure(), source, nullptr);
  DoProgress(acUnCompress, -USize, false);
  int result = InflateStream(plain, &Dest, plain.Size(), false);
  if (result == ceUserBreak)
    return result;
  // The destination failed: reading on would not change the outcome. A bounded sink that
  // stopped more data than the member holds did not fail: the data decide.
  const int message = CopyErrorMessage(result);
  const auto *bounded = dynamic_cast<const TBoundedSink *>(&Dest);
  if ((message == ceWriteFile || message == ceLowDiskSpace) && !(bounded && bounded->Overflow()))
    return result;
  if (plain.Failure() == TCryptFailure::Read)
    return CryptFailureResult(TCryptFailure::Read, source, nullptr);
  // The code covers all of the data: it decides also when the inflater failed on them, so
  // damaged data are told from a wrong deflate stream inside a sound AES stream.
  if (!plain.Finish())
    return CryptFailureResult(plain.Failure(), source, nullptr);
  return result;
}

// ---- TDecryptThread ---------------------------------------------------------------------------

TDecryptThread::TDecryptThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, uint32_t ABufSize,
                               QThread::Priority APriority)
    : TFileReadThread(ASourceName, ADestName, AEncryption, ABufSize, APriority)
{
  FErrFlag = AEncryption ? eaDecrypt : eaCopy;
}

TDecryptThread::~TDecryptThread()
{
  StopAndWait();
}

int TDecryptThread::Execute()
{
  if (int r = CheckSourceAndTarget())
    return r;
  return FCrypting ? DecryptFile() : CopyFileStream();
}

int TDecryptThread::PrepareDecryption(TStream &Stream, TEncFileHeader &Header)
{
  uint8_t keyMode = 0;
  if (!ReadEncHeader(Stream, keyMode, Header))
    return ceReadFile;
  if (keyMode != 0)
    FCrypting->SetKeyMode(keyMode);
  return 0;
}

int TDecryptThread::DecryptFile()
{
  int result = OpenFiles();
  TEncFileHeader header;
  if (result == 0) {
    DoProgress(acDecrypt, -SrcSize, true);
    result = PrepareDecryption(*sSource, header);
  }
  if (result == 0) {
    int64_t start = 0;
    try {
      start = sSource->Position();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
    }
    if (result == 0)
      result = DecryptData(*sSource, sDest.get(), SrcSize - start);
  }
  if (result == 0) {
    TFileTimestamps times = SourceFileData.TimeStamps;
    if (header.UnixTime != 0)
      times.LastWriteTime = UnixTimeToFileTime(header.UnixTime);
    const uint16_t attr =
        header.Attr != 0xFFFF ? header.Attr : uint16_t(SourceFileData.FileAttr & 0xFFFFu);
    result = FinishCopy(false, FCopyAltStreams, FCopyAcl, times, attr);
  } else {
    result = SourceChangedOr(result);
    ReleaseStreams();
  }
  return result;
}

// ---- TGUnZipThread ----------------------------------------------------------------------------

TGUnZipThread::TGUnZipThread(const QString &ASourceName, const QString &ADestName,
                             TEncryption *AEncryption, uint32_t ABufSize,
                             QThread::Priority APriority)
    : TFileReadThread(ASourceName, ADestName, AEncryption, ABufSize, APriority)
{
  FErrFlag = eaGunzip;
}

TGUnZipThread::~TGUnZipThread()
{
  StopAndWait();
}

int TGUnZipThread::Execute()
{
  return GUnzipFile();
}

int TGUnZipThread::GUnzipFile()
{
  int result = OpenSourceFile();
  if (result == 0) {
    try {
      sSource = std::make_shared<TTrackedSource>(std::move(sSource), SrcSize);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
    }
  }
  QString name;
  uint32_t time = 0;
  int encMode = -1;
  int64_t cSize = 0, uSize = 0;
  bool hasSize = false;
  if (result == 0)
    result = ReadGzHeader(*sSource, name, time, encMode, cSize, uSize, &hasSize);
  if (result == 0)
    result = CreateDestination();
  if (result == 0 && encMode >= 0 && !FCrypting)
    result = ecError | ceDecryptionFailed;
  int64_t bodyStart = 0;
  if (result == 0) {
    try {
      bodyStart = sSource->Position();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
    }
  }
  if (result == 0 && encMode < 0) {
    DoProgress(acUnCompress, -uSize, false);
    result = GunzipMembers(hasSize ? uSize : -1);
  } else if (result == 0) {
    FCrypting->SetKeyMode(encMode);
    // The AES stream is the body without the 8 trailer bytes.
    result = DecryptAndInflate(*sSource, *sDest, SrcSize - bodyStart - 8, uSize);
    // the size field stands outside the authenticated data
    if (result == 0 && hasSize && UTotal != uSize) {
      FSysErrMsg = TryFormat(U_("Size mismatch: %d bytes instead of %d"), {UTotal, uSize});
      result = ecError | ceCorruptFile;
    }
  }
  if (result == 0) {
    TFileTimestamps times = SourceFileData.TimeStamps;
    if (time != 0)
      times.LastWriteTime = UnixTimeToFileTime(time);
    result = FinishCopy(false, false, FCopyAcl, times, uint16_t(SourceFileData.FileAttr & 0xFFFFu));
  } else {
    result = SourceChangedOr(result);
    ReleaseStreams();
  }
  return result;
}

int TGUnZipThread::GunzipMembers(int64_t FirstSize)
{
  uint32_t crc = 0;
  int64_t expected = FirstSize;
  int result = 0;
  for (;;) {
    const int64_t memberStart = UTotal;
    int64_t bodyStart = 0;
    FCrc = 0;
    try {
      bodyStart = sSource->Position();
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
      break;
    }
    result = InflateGzData(*sSource, sDest.get(), true);
    if (result == 0) {
      try {
        CTotal += sSource->Position() - bodyStart;
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionText(e);
        result = ecError | ceReadFile;
      }
    }
    if (result == 0)
      result = CheckGzTrailer(*sSource, UTotal - memberStart, expected);
    crc = CombineCrc32(crc, FCrc, UTotal - memberStart);
    bool more = false;
    if (result == 0)
      result = NextGzMember(more);
    if (result != 0 || !more)
      break;
    expected = -1;  // a further member's size subfield is not checked
  }
  FCrc = crc;
  return result;
}

int TGUnZipThread::CheckGzTrailer(TStream &Source, int64_t MemberSize, int64_t ExpectedSize)
{
  TGzTrailer trailer;
  try {
    if (!ReadGzTrailer(Source, trailer)) {
      FSysError = platform::ERROR_HANDLE_EOF;
      return ecError | ceReadFile;
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  const uint32_t crc = trailer.Crc;
  const uint32_t isize = trailer.ISize;
  // ISIZE holds the size modulo 2^32: a file of 4 GiB or more without our 64-bit size field
  // (written by other tools) has only ISIZE as its expected size.
  if (uint32_t(MemberSize) != isize || (ExpectedSize >= 0 && ExpectedSize != MemberSize)) {
    FSysErrMsg = TryFormat(U_("Size mismatch: %d bytes instead of %d"),
                           {MemberSize, ExpectedSize >= 0 ? ExpectedSize : int64_t(isize)});
    return ecError | ceCorruptFile;
  }
  if (crc != FCrc) {
    FSysErrMsg = U_("CRC error");
    return ecError | ceCorruptFile;
  }
  return 0;
}

int TGUnZipThread::NextGzMember(bool &More)
{
  More = false;
  try {
    const int64_t start = sSource->Position();
    uint8_t head[2];
    const int64_t got = sSource->ReadFully(head, 2);
    if (got == 0)
      return 0;  // the end of the file
    if (got == 2 && head[0] == GzId1 && head[1] == GzId2) {
      sSource->SetPosition(start);
      QString name;
      uint32_t time = 0;
      int encMode = -1;
      int64_t cSize = 0, uSize = 0;
      const int r = ReadGzHeader(*sSource, name, time, encMode, cSize, uSize);
      if (r != 0)
        return ecError | r;
      if (encMode >= 0) {
        FSysErrMsg = U_("An encrypted member follows a plain one");
        return ecError | ceCorruptFile;
      }
      More = true;
      return 0;
    }
    // Zeros after the last member are padding (as gzip takes them); anything else is not
    // gzip data and would be lost.
    sSource->SetPosition(start);
    uint8_t *buffer = FBuffer.get();
    for (;;) {
      const int64_t n = sSource->Read(buffer, FBufSize);
      if (n <= 0)
        return 0;
      for (int64_t i = 0; i < n; ++i)
        if (buffer[i] != 0) {
          FSysErrMsg = U_("Data after the end of the gzip data");
          return ecError | ceCorruptFile;
        }
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
}

// ---- TUnZipThread -----------------------------------------------------------------------------

TUnZipThread::TUnZipThread(const QString &ASourceName, const QString &ADestName,
                           TEncryption *AEncryption, uint32_t ABufSize,
                           QThread::Priority APriority)
    : TFileReadThread(ASourceName, ADestName, AEncryption, ABufSize, APriority)
{
  FErrFlag = eaGunzip;
}

TUnZipThread::~TUnZipThread()
{
  StopAndWait();
}

int TUnZipThread::Execute()
{
  return UnzipFile();
}

int TUnZipThread::UnzipFile()
{
  int result = OpenSourceFile();
  if (result == 0)
    result = CreateDestination();
  if (result == 0)
    result = UnzipMember(*sSource, *sDest);
  if (result == 0) {
    result = FinishFileCopy(false, false, FCopyAcl);
  } else {
    result = SourceChangedOr(result);
    ReleaseStreams();
  }
  return result;
}

int TUnZipThread::UnzipMemberEx(TStream &Source, TStream &Dest, uint32_t &UnixTime)
{
  constexpr uint16_t FlagEncrypted = 0x0001;
  constexpr uint16_t FlagDataDescriptor = 0x0008;
  constexpr uint16_t MethodDeflated = 8;

  TZipFileInfo info;
  if (!ReadZipLocalHeader(Source, info))
    return ceIllegalHeader;
  UnixTime = uint32_t(DosTimeToUnixTime(info.TimeStamp));
  // The sizes stand behind the data: the data's end cannot be told from this header.
  if ((info.Flag & FlagDataDescriptor) && info.CSize == 0)
    return ecError | ceUnsupportedFormat;

  // The data may not yield more than the member's size: a hostile member would fill the disk.
  // AE-1 stores the CRC of the data too: they are summed as they pass.
  const bool checkAesCrc = (info.Flag & FlagEncrypted) && info.AesVersion == 1;
  TBoundedSink out(Dest, info.USize, checkAesCrc);
  int result;
  if (!(info.Flag & FlagEncrypted)) {
    const QString unsupported =
        ZipMemberUnsupportedText(info.Flag, info.Method, info.HasAesField, info.AesMethod);
    if (!unsupported.isEmpty()) {
      FSysErrMsg = unsupported;
      return ecError | ceUnsupportedFormat;
    }
    DoProgress(acUnCompress, -info.USize, false);
    result = info.Method == MethodDeflated ? InflateStream(Source, &out, info.CSize, true)
                                           : CopyStreamBlocks(Source, &out, info.USize, true);
    if (result == 0)
      result = CheckMemberData(FCrc, info.Crc, out.Written(), info.USize);
  } else {
    if (!FCrypting)
      return ecError | ceDecryptionFailed;
    // Only AES is read; another encryption would fail every password.
    const QString unsupported =
        ZipMemberUnsupportedText(info.Flag, info.Method, info.HasAesField, info.AesMethod);
    if (!unsupported.isEmpty() || info.KeyMode < 1 || info.KeyMode > 3) {
      FSysErrMsg = unsupported;
      return ecError | ceUnsupportedFormat;
    }
    FCrypting->SetKeyMode(info.KeyMode);
    // stored inside the encryption: written as it is decrypted
    if (info.AesMethod == 0)
      DoProgress(acDecrypt, -info.CSize, false);
    result = info.AesMethod == 0 ? DecryptData(Source, &out, info.CSize)
                                 : DecryptAndInflate(Source, out, info.CSize, info.USize);
  }
  if (result == 0 && (info.Flag & FlagEncrypted))
    result = CheckMemberData(out.Crc(), checkAesCrc ? info.Crc : 0, out.Written(), info.USize);
  // More data than the member holds: damaged (the short write stopped it).
  // (a wrong authentication code says more: damaged)
  if (out.Overflow() && result != ceUserBreak && CopyErrorMessage(result) != ceCorruptFile) {
    FSysErrMsg = U_("Size mismatch: the data are longer than the header says");
    result = ecError | ceReadFile;
  }
  return result;
}

int TUnZipThread::UnzipMember(TStream &Source, TStream &Dest)
{
  uint32_t unixTime = 0;
  return UnzipMemberEx(Source, Dest, unixTime);
}
