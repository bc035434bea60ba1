// The single-member zip archives of TGZipThread: the records come from the zip format's writer
// (formats/zip/zipsinglewriter.h), the member data from the worker's block loops.
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/formats/zip/zipformat.h"
#include "engine/formats/zip/zipmember.h"
#include "engine/formats/zip/zipsinglewriter.h"
#include "engine/streams/crc32.h"

// Writes the member data after the local header, leaving FCrc, UTotal and CTotal for the writer's
// Finish. The route depends on FCrypting, the source size and Compress. CTotal counts everything
// written after start, so sDest must already stand where the data begin.
int TGZipThread::WriteZipData(bool Compress)
{
  TStream &dest = *sDest;
  TStream &source = *SourceStream();
  int64_t start = 0;
  try {
    start = dest.Position();
  } catch (const std::exception &e) {
    return WriteFailed(e);
  }
  const int64_t size = SrcSize;
  int result = 0;
  if (FCrypting && size > 0 && Compress) {
    result = CompressAndEncrypt(dest);
  } else if (FCrypting) {
    // UTotal is set here because this route writes the data without deflating them, so the
    // member's size is the source size.
    UTotal = size;
    DoProgress(acEncrypt, -size, false);
    const TOpResult r = EncryptBlocks(source, dest, true);
    result = r == orOk ? 0 : r == orUserBreak ? ceUserBreak : (ecError | ceEncryptionFailed);
    if (result == 0) {
      // The AES stream holds exactly the size found at opening, or the source changed.
      try {
        // The bytes written, less the encryption header and trailer, are the plain data. Say start
        // is 100, header and trailer take 26 bytes and the position is 1126: data is 1000 and must
        // equal size.
        const int64_t data = dest.Position() - start - FCrypting->GetHeaderSize() -
                             FCrypting->GetTrailerSize();
        if (data != size) {
          UTotal = data;
          result = CheckSourceSize();
        }
      } catch (const std::exception &e) {
        result = WriteFailed(e);
      }
    }
  } else if (size > 0 && Compress) {
    DoProgress(acCompress, -size, false);
    result = DeflateStream(dest, true);
    if (result == 0)
      result = CheckSourceSize();
  } else {
    DoProgress(acCopy, -size, false);
    result = CopyStreamBlocks(source, &dest, size, true);
    if (result == 0)
      result = CheckSourceSize();
    if (result == 0) {
      // A source that grew would otherwise be stored cut at its size at opening.
      int64_t more = 0;
      // Asks for one byte past the copied size. A 1000-byte source that has grown to 1005 gives
      // more = 1, and the member is refused rather than finished.
      result = ReadSource(1, more);
      if (result == 0 && more > 0)
        result = ecError | ceReadFile;
    }
  }
  if (result == 0) {
    try {
      // CTotal includes any encryption header and trailer, since all bytes after start are the
      // member's stored data.
      CTotal = dest.Position() - start;
    } catch (const std::exception &e) {
      result = WriteFailed(e);
    }
  }
  return result;
}

// Writes one whole member: a local header from the source's name, time, attributes and size, then
// the data, then Finish with the CRC and sizes left by WriteZipData. Encryption always takes a
// compressing route, which matches the Deflated flag for non-empty sources.
int TGZipThread::ZipFile(bool Compress)
{
  // Callers check the password before OpenFiles; this keeps a refused one from being written.
  if (const int refused = CheckWritePassword())
    return refused;
  TZipSingleMember member;
  member.Name = FName;
  member.DosTime = uint32_t(FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime));
  member.Attributes = SourceFileData.FileAttr;
  member.SourceSize = SrcSize;
  // An empty source is marked as stored even when compression is asked, because WriteZipData
  // deflates only when size > 0.
  member.Deflated = SrcSize > 0 && (Compress || FCrypting != nullptr);
  member.Encrypted = FCrypting != nullptr;
  member.KeyMode = FCrypting ? FCrypting->KeyMode() : 0;
  TZipSingleWriter writer(*sDest);
  try {
    writer.WriteLocalHeader(member);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    // Writer failures return ceWriteFile, with the exception text in FSysErrMsg.
    return ceWriteFile;
  }

  const int result = WriteZipData(Compress || FCrypting != nullptr);
  if (result != 0)
    return result;

  try {
    writer.Finish(FCrc, UTotal, CTotal);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return ceWriteFile;
  }
  return 0;
}

// Reads the written member back and checks it against both its header and the values kept from
// writing. FCrc and UTotal are saved first and restored at the end, since reading them back
// overwrites them.
int TGZipThread::VerifyZipFile(const QString &FileName)
{
  int result = OpenForVerify(FileName);
  if (result != 0)
    return result;
  const uint32_t writtenCrc = FCrc;
  const int64_t writtenSize = UTotal;
  TZipFileInfo info;
  if (!ReadZipLocalHeader(*sVerify, info)) {
    result = ceIllegalHeader;
  } else if (FCrypting) {
    DoProgress(acVerify, -info.CSize, false);
    // The key mode comes from the header read back, so the check uses what was stored.
    FCrypting->SetKeyMode(info.KeyMode);
    result = CheckEncryptedData(*sVerify, info.CSize);
  } else {
    FCrc = 0;
    UTotal = 0;
    DoProgress(acVerify, -info.USize, false);
    if (info.Method == zipformat::MethodDeflated) {
      // With no destination, the inflated bytes only feed the CRC and size counted into FCrc and
      // UTotal, which were reset to 0 above.
      result = InflateStream(*sVerify, nullptr, info.CSize, true);
      if (result != 0 && result != ceUserBreak)
        result = ecError | ceVerificationFailed;  // the data cannot be read back
    } else {
      result = ReadForVerify(*sVerify, info.CSize, FCrc, UTotal);
    }
    // The header must agree with the data read back, and with what was written, so wrong header
    // values fail just as damaged data does.
    if (result == 0 &&
        (FCrc != info.Crc || FCrc != writtenCrc || UTotal != info.USize || UTotal != writtenSize))
      result = ecError | ceVerificationFailed;
  }
  FCrc = writtenCrc;
  UTotal = writtenSize;
  CloseVerify();
  return result;
}
