// The gzip writer of TGZipThread and the parts shared by the writing workers.
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/gzipfile.h"

namespace {

// The last 8 bytes of File hold Crc and Size modulo 2^32, as a gzip reader checks them.
bool TrailerMatches(TStream &File, uint32_t Crc, int64_t Size)
{
  try {
    // The gzip trailer is the file's last 8 bytes, so the seek is from the end and not from the
    // reader's current position.
    File.Seek(-8, TSeekOrigin::soEnd);
    TGzTrailer trailer;
    return ReadGzTrailer(File, trailer) && trailer.Crc == Crc &&
           trailer.ISize == (uint64_t(Size) & 0xFFFFFFFFu);
  } catch (...) {
    // A failed seek or read counts as a mismatch, so VerifyGzFile reports a failed verification
    // instead of passing an exception on.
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
  // FName is the text after the last '/' of SourceName, or all of it when there is none:
  // lastIndexOf gives -1, so "dir/a.txt" yields "a.txt" and "a.txt" stays "a.txt".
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
  try {
    // A false return from the writer is reported as low disk space; a thrown exception goes
    // through WriteFailed instead.
    if (!TGzWriter(Dest).WriteHeader(Name, MTime, KeyMode))
      return ecError | ceLowDiskSpace;
  } catch (const std::exception &e) {
    return WriteFailed(e);
  }
  return 0;
}

int TGZipThread::WriteGzTrailer(TStream &Dest, uint32_t ACrc)
{
  try {
    // CTotal must already hold the body length: GZipFile sets it just before this call.
    if (!TGzWriter(Dest).WriteTrailer(ACrc, CTotal, UTotal))
      return ecError | ceLowDiskSpace;
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ecError | ceWriteFile;
  }
  return 0;
}

int TGZipThread::CompressAndEncrypt(TStream &Dest)
{
  // The deflated data are gathered in a scratch stream first; EncryptBlocks then turns them into
  // the bytes written to Dest.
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
      // Deflating leaves the scratch stream at its end, so it is rewound before EncryptBlocks
      // reads it from the start.
      buffer->SetPosition(0);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceEncryptionFailed;
    }
  }
  if (result == 0) {
    const TOpResult r = EncryptBlocks(*buffer, Dest, true);
    // A user break is returned without the ecError bit, as in the other methods.
    if (r == orUserBreak)
      result = ceUserBreak;
    else if (r != orOk)
      result = ecError | ceEncryptionFailed;
  }
  // Exceptions from releasing the scratch stream are swallowed so that the result computed above
  // is kept.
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
  // A key mode of -1 marks an unencrypted header; VerifyGzFile takes a negative key mode as plain
  // data.
  result = WriteGzHeader(dest, FName, SourceUnixTime(), encrypted ? FCrypting->KeyMode() : -1);
  int64_t bodyStart = 0;
  if (result == 0) {
    try {
      // The position after the header is kept so that CTotal counts only the body and leaves out
      // the header.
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
      // Encrypted files get 0 in place of a CRC; VerifyGzFile does not compare their trailer.
      result = WriteGzTrailer(dest, encrypted ? 0 : FCrc);
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionText(e);
      result = ecError | ceWriteFile;
    }
  }
  // On any failure the streams are released and FinishFileCopy is skipped.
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
  // InflateGzData recomputes FCrc and UTotal, so the values from writing are saved here and put
  // back at the end, whether or not verification succeeds.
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
      // With no destination, the data are inflated only to recompute the CRC and the size.
      result = InflateGzData(*sVerify, nullptr, true);
      if (result != 0 && result != ceUserBreak)
        result = ecError | ceVerificationFailed;  // the data cannot be read back
      // The size is checked three ways: as inflated, in the header's size field, and in the
      // trailer, where it is taken modulo 2^32, so 4294967297 bytes must show an ISIZE of 1.
      if (result == 0 && (FCrc != writtenCrc || UTotal != writtenSize || usize != writtenSize ||
                          !TrailerMatches(*sVerify, writtenCrc, writtenSize)))
        result = ecError | ceVerificationFailed;
    } else {
      DoProgress(acVerify, -csize, false);
      // For encrypted data only the csize bytes of the encrypted stream are checked; nothing is
      // inflated.
      result = CheckEncryptedData(*sVerify, csize);
    }
  }
  FCrc = writtenCrc;
  UTotal = writtenSize;
  CloseVerify();
  return result;
}
