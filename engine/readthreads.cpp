/*
 * Worker threads that restore files from a source: TDecryptThread decrypts a file with an
 * encryption header, or copies it when it has no encryption object; TGUnZipThread unpacks gzip
 * files and TUnZipThread the single member of a zip file. Their base TFileReadThread opens the
 * source, creates the destination and runs decryption, mapping its failure to an error code, with
 * TWatchedStream wrapping the streams to keep the stream's own error text. Each Execute runs its
 * steps in order, going on only while the result is 0; on success the finish call applies times
 * and attributes, on failure ReleaseStreams drops the streams.
 */
#include "engine/readthreads.h"

#include "core/crypt.h"
#include "core/filestream.h"
#include "core/privatetemp.h"
#include "engine/compress.h"
#include "engine/copyerrors.h"
#include "engine/filedata.h"
#include "platform/winerror.h"

#include <QtEndian>

#include <memory>

namespace {

QString ExceptionText(const std::exception &E)
{
  // An Exception carries its own message; anything else gives what() read in the local 8-bit
  // encoding.
  if (const auto *e = dynamic_cast<const Exception *>(&E))
    return e->Message();
  return QString::fromLocal8Bit(E.what());
}

// Passes every call on to a stream and keeps the message and the Windows error of the first
// exception that comes out of it (the encryption object swallows them).
class TWatchedStream : public TStream {
 public:
  // Every exception is rethrown after it is recorded, so the wrapped stream behaves for its caller
  // as before.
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
    // SetSize returns nothing, so the call yields 0 to fit Watch.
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
    // The handlers are tried in order; any std::exception not caught above is recorded with error
    // code 0.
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
    // Only the first failure is kept, so exceptions from later calls cannot hide its cause.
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

}  // namespace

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
  // Stops the thread before the members of this object are destroyed; each derived destructor does
  // the same for its own.
  StopAndWait();
}

int TFileReadThread::OpenSourceFile()
{
  // Source file data are read first; their timestamps and attributes go to the destination in the
  // finish step.
  if (!GetFileData(SourceNameXL, SourceFileData))
    return ecError | ceFileNotFound;
  if (DestName.isEmpty())
    return ecError | ceCreateFile;
  try {
    // The size is taken before the stream is stored, so a failure of either call leaves sSource
    // untouched.
    auto source = std::make_shared<TExtFileStream>(SourceNameXL, fmOpenRead | fmShareDenyNone);
    SrcSize = source->Size();
    sSource = std::move(source);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceOpenFile;
  }
  return 0;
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

int TFileReadThread::DecryptData(TStream &Source, TStream *Dest, int64_t SLength)
{
  TWatchedStream source(Source);
  std::unique_ptr<TWatchedStream> dest(Dest ? new TWatchedStream(*Dest) : nullptr);
  // The callback lets the decryption stop when FUserBreak is set, giving orUserBreak.
  const TOpResult result = FCrypting->DecryptStreamEx(source, dest.get(), SLength, true,
                                                      [this] { return FUserBreak.load(); });
  if (result == orOk)
    return 0;
  if (result == orUserBreak)
    return ceUserBreak;
  switch (FCrypting->LastFailure()) {
    case TCryptFailure::Password:
      return ecError | ceDecryptionFailed;
    case TCryptFailure::Authentication:
      return ecError | ceCorruptFile;
    case TCryptFailure::Read:
      // A read failure without an exception means the source gave too few bytes, hence the
      // end-of-file code.
      if (source.Failed())
        FSysErrMsg = source.Message();
      else
        FSysError = platform::ERROR_HANDLE_EOF;  // the file ends before its AES stream does
      return ecError | ceReadFile;
    case TCryptFailure::Write:
      // A disk-full error code from the destination becomes ceLowDiskSpace; any other recorded
      // error becomes ceWriteFile.
      if (dest && dest->Failed()) {
        FSysErrMsg = dest->Message();
        return ecError | (dest->ErrorCode() == platform::ERROR_DISK_FULL ? ceLowDiskSpace
                                                                         : ceWriteFile);
      }
      return ecError | ceLowDiskSpace;  // the destination took fewer bytes
    // These, like any unmatched failure, end as ceEncryptionFailed below.
    case TCryptFailure::None:
    case TCryptFailure::Other:
      break;
  }
  return ecError | ceEncryptionFailed;
}

int TFileReadThread::DecryptAndInflate(TStream &Source, TStream &Dest, int64_t SLength,
                                       int64_t MemorySize)
{
  std::unique_ptr<TStream> buffer;
  // MemorySize only picks the buffer: up to MaxMemoryDecryptSize in memory, above it a private
  // temporary file, so a large stream does not fill memory.
  if (MemorySize <= MaxMemoryDecryptSize) {
    buffer = std::make_unique<TMemoryStream>();
  } else {
    try {
      buffer = std::make_unique<TPrivateTempStream>(QStringLiteral("decrypt"));
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      return ecError | ceCreateFile;
    }
  }
  // The whole stream is decrypted into the buffer first; inflation then reads the buffer from
  // position 0, with the buffer's size as the compressed length.
  int result = DecryptData(Source, buffer.get(), SLength);
  if (result == 0) {
    int64_t size = 0;
    try {
      size = buffer->Size();
      buffer->SetPosition(0);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceReadFile;
    }
    if (result == 0) {
      // Progress starts anew for inflation, counting the decrypted size.
      DoProgress(acUnCompress, -size, false);
      result = InflateStream(*buffer, &Dest, size, false);
    }
  }
  return result;  // the buffer, and with it a temporary file, goes here
}

// ---- TDecryptThread ---------------------------------------------------------------------------

TDecryptThread::TDecryptThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, uint32_t ABufSize,
                               QThread::Priority APriority)
    : TFileReadThread(ASourceName, ADestName, AEncryption, ABufSize, APriority)
{
  // Without an encryption object, Execute copies the file rather than decrypting it, and errors
  // are reported as a copy's.
  FErrFlag = AEncryption ? eaDecrypt : eaCopy;
}

TDecryptThread::~TDecryptThread()
{
  StopAndWait();
}

int TDecryptThread::Execute()
{
  return FCrypting ? DecryptFile() : CopyFileStream();
}

int TDecryptThread::PrepareDecryption(TStream &Stream, TEncFileHeader &Header)
{
  uint8_t keyMode = 0;
  if (!ReadEncHeader(Stream, keyMode, Header))
    return ceReadFile;
  // A key mode of 0 from the header leaves the encryption's key mode as it was.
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
      // The encrypted data start where the header ends: their length is SrcSize minus that
      // position, e.g. 1000 - 64 = 936.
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
    // Times and attributes stored in the header win over the source's; time 0 and attribute 0xFFFF
    // mean none is stored.
    if (header.UnixTime != 0)
      times.LastWriteTime = UnixTimeToFileTime(header.UnixTime);
    const uint16_t attr =
        header.Attr != 0xFFFF ? header.Attr : uint16_t(SourceFileData.FileAttr & 0xFFFFu);
    result = FinishCopy(false, FCopyAltStreams, FCopyAcl, times, attr);
  } else {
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
  QString name;
  uint32_t time = 0;
  // A negative encMode after ReadGzHeader means the body is plain deflate; otherwise it is the key
  // mode passed to the encryption.
  int encMode = -1;
  int64_t cSize = 0, uSize = 0;
  if (result == 0)
    result = ReadGzHeader(*sSource, name, time, encMode, cSize, uSize);
  if (result == 0)
    result = CreateDestination();
  // An encrypted file with no encryption object fails here, after the destination exists; the
  // failure path releases the streams.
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
    result = InflateGzData(*sSource, sDest.get(), true);
    if (result == 0) {
      try {
        // CTotal becomes the number of compressed bytes the inflation consumed.
        CTotal = sSource->Position() - bodyStart;
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionText(e);
        result = ecError | ceReadFile;
      }
    }
    if (result == 0)
      result = CheckGzTrailer(*sSource, uSize);
  } else if (result == 0) {
    DoProgress(acDecrypt, -SrcSize, false);
    // The key mode is set before decryption; MemorySize is the whole file's size, so a file above
    // MaxMemoryDecryptSize is buffered in a temporary file.
    FCrypting->SetKeyMode(encMode);
    // The AES stream is the body without the 8 trailer bytes.
    result = DecryptAndInflate(*sSource, *sDest, SrcSize - bodyStart - 8, SrcSize);
  }
  if (result == 0) {
    TFileTimestamps times = SourceFileData.TimeStamps;
    if (time != 0)
      times.LastWriteTime = UnixTimeToFileTime(time);
    // The second argument, FCopyAltStreams in DecryptFile, is false here: alternate streams are
    // not carried over.
    result = FinishCopy(false, false, FCopyAcl, times, uint16_t(SourceFileData.FileAttr & 0xFFFFu));
  } else {
    ReleaseStreams();
  }
  return result;
}

int TGUnZipThread::CheckGzTrailer(TStream &Source, int64_t USize)
{
  uint8_t trailer[8];
  bool atEnd = false;
  try {
    Source.ReadBuffer(trailer, sizeof trailer);
    // atEnd is taken right after the 8 trailer bytes; any byte behind them makes the file count as
    // corrupt.
    atEnd = Source.Position() == Source.Size();
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceReadFile;
  }
  const uint32_t crc = qFromLittleEndian<quint32>(trailer);
  const uint32_t isize = qFromLittleEndian<quint32>(trailer + 4);
  // Data behind the trailer (a further member) would be lost: the file is not restored whole.
  // ISIZE holds the size modulo 2^32: a file of 4 GiB or more without our 64-bit size field
  // (written by other tools) has only ISIZE as its expected size.
  const bool sizeFits = USize == UTotal || (USize == int64_t(isize) && UTotal > int64_t(0xFFFFFFFF));
  // CRC, expected size, written size and ISIZE must agree, sizes first modulo 2^32, then whole
  // through sizeFits: a 5 GiB file whose header gave only ISIZE has USize = isize = 1 GiB (5 GiB
  // modulo 2^32) and UTotal = 5 GiB, so it passes; a 1000-byte file needs USize = UTotal = 1000.
  if (crc == FCrc && uint32_t(USize) == isize && uint32_t(UTotal) == isize && sizeFits && atEnd)
    return 0;
  return ecError | ceCorruptFile;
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
  if (result == 0)
    result = FinishFileCopy(false, false, FCopyAcl);
  else
    ReleaseStreams();
  return result;
}

int TUnZipThread::UnzipMemberEx(TStream &Source, TStream &Dest, uint32_t &UnixTime)
{
  // Same values as the constants of zipformat.h.
  constexpr uint16_t FlagEncrypted = 0x0001;
  constexpr uint16_t FlagDataDescriptor = 0x0008;
  constexpr uint16_t MethodDeflated = 8;
  constexpr uint16_t MethodAes = 99;

  TZipFileInfo info;
  // The local header is read with an unknown host, so a name that is valid UTF-8 decodes as UTF-8.
  if (!ReadZipLocalHeader(Source, info))
    return ceIllegalHeader;
  UnixTime = uint32_t(DosTimeToUnixTime(info.TimeStamp));
  // The sizes stand behind the data: the data's end cannot be told from this header.
  if ((info.Flag & FlagDataDescriptor) && info.CSize == 0)
    return ecError | ceUnsupportedFormat;

  // The data may not yield more than the member's size: a hostile member would fill the disk.
  TBoundedSink out(Dest, info.USize);
  int result;
  if (!(info.Flag & FlagEncrypted)) {
    DoProgress(acUnCompress, -info.USize, false);
    // A stored member is copied for USize bytes, a deflated one inflated from CSize bytes; either
    // way the bounded sink caps what reaches Dest.
    result = info.Method == MethodDeflated ? InflateStream(Source, &out, info.CSize, true)
                                           : CopyStreamBlocks(Source, &out, info.USize, true);
    // FCrc, after the copy or inflation, is compared with the header's CRC; a mismatch counts as a
    // read error.
    if (result == 0 && FCrc != info.Crc)
      result = ecError | ceReadFile;
  } else {
    if (!FCrypting)
      return ecError | ceDecryptionFailed;
    // Only AES is read; another encryption would fail every password.
    if (info.Method != MethodAes || info.KeyMode < 1 || info.KeyMode > 3)
      return ecError | ceUnsupportedFormat;
    FCrypting->SetKeyMode(info.KeyMode);
    // For a deflated AES member, CSize also serves as MemorySize, choosing memory or a temporary
    // file for the decrypted data.
    DoProgress(acDecrypt, -info.CSize, false);
    // stored inside the encryption: written as it is decrypted
    result = info.AesMethod == 0 ? DecryptData(Source, &out, info.CSize)
                                 : DecryptAndInflate(Source, out, info.CSize, info.CSize);
  }
  // Exactly USize bytes must arrive; fewer means the data were short.
  if (result == 0 && out.Written() != info.USize)
    result = ecError | ceReadFile;
  // More data than the member holds: damaged (the short write stopped it).
  if (out.Overflow() && result != ceUserBreak)
    result = ecError | ceReadFile;
  return result;
}

int TUnZipThread::UnzipMember(TStream &Source, TStream &Dest)
{
  // The member's time is read and dropped here.
  uint32_t unixTime = 0;
  return UnzipMemberEx(Source, Dest, unixTime);
}
