// The single-member zip writer of TGZipThread.
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/workers/zipread.h"

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t AesExtraId = 0x9901;
constexpr uint32_t Max32 = 0xFFFFFFFFu;

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagMaxCompression = 0x0002;
constexpr uint16_t FlagSingleMember = 0x0080;
constexpr uint16_t FlagUtf8 = 0x0800;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;

constexpr int CrcOffset = 14;
constexpr int SizesOffset = 18;
constexpr int LocalHeaderSize = 30;

// CP437 forms of the Windows-1252 bytes 0x80..0xFF; 0x20 marks a byte without one.
constexpr uint8_t AnsiToOemTable[128] = {
    // 0x80
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    // 0x90
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    // 0xA0
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x20, 0x15, 0x20, 0x20, 0x20, 0xAE, 0xAA, 0x20, 0x20, 0x20,
    // 0xB0
    0xF8, 0xF1, 0xFD, 0x20, 0x20, 0xE6, 0x14, 0x20, 0x20, 0x20, 0x20, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,
    // 0xC0
    0x20, 0x20, 0x20, 0x20, 0x8E, 0x8F, 0x92, 0x80, 0x20, 0x90, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    // 0xD0
    0x20, 0xA5, 0x20, 0x20, 0x20, 0x20, 0x99, 0x20, 0x20, 0x20, 0x20, 0x20, 0x9A, 0x20, 0x20, 0xE1,
    // 0xE0
    0x85, 0x20, 0x83, 0x20, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    // 0xF0
    0x20, 0xA4, 0x95, 0xA2, 0x93, 0x20, 0x94, 0xF6, 0x20, 0x97, 0xA3, 0x96, 0x81, 0x20, 0x20, 0x98,
};

// The CP437 byte of a character, or -1 when it has none. Windows-1252 and Latin-1 agree from
// 0xA0 on, and no character of 0x80..0x9F has a CP437 form in the table.
int OemByte(char16_t Ch)
{
  if (Ch < 0x80)
    return Ch;
  if (Ch > 0xFF)
    return -1;
  const uint8_t oem = AnsiToOemTable[Ch - 0x80];
  return oem > 0x20 ? oem : -1;
}

// Little-endian record under construction.
class TRecord {
 public:
  TRecord &U8(uint64_t Value) { return Put(Value, 1); }
  TRecord &U16(uint64_t Value) { return Put(Value, 2); }
  TRecord &U32(uint64_t Value) { return Put(Value, 4); }
  TRecord &U64(uint64_t Value) { return Put(Value, 8); }
  TRecord &Bytes(const QByteArray &Value)
  {
    FData.append(Value);
    return *this;
  }
  const QByteArray &Data() const { return FData; }

 private:
  TRecord &Put(uint64_t Value, int Width)
  {
    for (int i = 0; i < Width; ++i)
      FData.append(char(uint8_t(Value >> (8 * i))));
    return *this;
  }
  QByteArray FData;
};

void WriteRecord(TStream &Dest, const TRecord &Record)
{
  Dest.WriteBuffer(Record.Data().constData(), Record.Data().size());
}

// A size for a 32-bit field of a zip64 member's central record: values from 0xFFFFFFFF on
// live in the zip64 extra field, and 0xFFFFFFFF in the fixed field says so.
bool InZip64Extra(int64_t Size)
{
  return uint64_t(Size) >= Max32;
}

}  // namespace

bool IsOemName(const QString &Name)
{
  for (QChar ch : Name)
    if (OemByte(ch.unicode()) < 0)
      return false;
  return true;
}

QByteArray ZipNameBytes(const QString &Name, bool &Utf8)
{
  Utf8 = !IsOemName(Name);
  if (Utf8)
    return Name.toUtf8();
  QByteArray bytes;
  bytes.reserve(Name.size());
  for (QChar ch : Name)
    bytes.append(char(OemByte(ch.unicode())));
  return bytes;
}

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
    UTotal = size;
    DoProgress(acEncrypt, -size, false);
    const TOpResult r = EncryptBlocks(source, dest, true);
    result = r == orOk ? 0 : r == orUserBreak ? ceUserBreak : (ecError | ceEncryptionFailed);
    if (result == 0) {
      // The AES stream holds exactly the size found at opening, or the source changed.
      try {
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
      result = ReadSource(1, more);
      if (result == 0 && more > 0)
        result = ecError | ceReadFile;
    }
  }
  if (result == 0) {
    try {
      CTotal = dest.Position() - start;
    } catch (const std::exception &e) {
      result = WriteFailed(e);
    }
  }
  return result;
}

int TGZipThread::ZipFile(bool Compress)
{
  // Callers check the password before OpenFiles; this keeps a refused one from being written.
  if (const int refused = CheckWritePassword())
    return refused;
  TStream &dest = *sDest;
  const int64_t size = SrcSize;
  const bool encrypted = FCrypting != nullptr;
  const bool zip64 = size > ZipStreamLimit;
  const bool ae2 = encrypted && size < 20;
  const bool deflated = size > 0 && (Compress || encrypted);
  const uint16_t method = encrypted ? MethodAes : deflated ? MethodDeflated : MethodStored;
  const uint16_t version = encrypted ? 51 : zip64 ? 45 : 20;
  bool utf8 = false;
  const QByteArray name = ZipNameBytes(FName, utf8);
  uint16_t flags = FlagSingleMember;
  if (utf8)
    flags |= FlagUtf8;
  if (encrypted)
    flags |= FlagEncrypted;
  else if (deflated)
    flags |= FlagMaxCompression;
  const uint32_t dosTime = uint32_t(FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime));
  const uint32_t attributes = SourceFileData.FileAttr & 0xFFFFu;

  TRecord aesExtra;
  if (encrypted)
    aesExtra.U16(AesExtraId).U16(7).U16(ae2 ? 2 : 1).Bytes("AE").U8(uint64_t(FCrypting->KeyMode()))
        .U16(deflated ? MethodDeflated : MethodStored);

  TRecord local;
  local.U32(LocalHeaderSignature).U16(version).U16(flags).U16(method).U32(dosTime).U32(0);
  local.U32(zip64 ? Max32 : 0).U32(zip64 ? Max32 : 0);
  local.U16(uint64_t(name.size())).U16((zip64 ? 20 : 0) + (encrypted ? 11 : 0)).Bytes(name);
  if (zip64)
    local.U16(Zip64ExtraId).U16(16).U64(0).U64(0);
  local.Bytes(aesExtra.Data());
  try {
    WriteRecord(dest, local);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return ceWriteFile;
  }

  const int result = WriteZipData(Compress || encrypted);
  if (result != 0)
    return result;

  try {
    const uint32_t crc = ae2 ? 0 : FCrc;
    dest.SetPosition(CrcOffset);
    WriteRecord(dest, TRecord().U32(crc));
    if (zip64) {
      dest.SetPosition(LocalHeaderSize + name.size() + 4);
      WriteRecord(dest, TRecord().U64(uint64_t(UTotal)).U64(uint64_t(CTotal)));
    } else {
      dest.SetPosition(SizesOffset);
      WriteRecord(dest, TRecord().U32(uint64_t(CTotal)).U32(uint64_t(UTotal)));
    }

    const int64_t directory = dest.Seek(0, TSeekOrigin::soEnd);
    const bool bigU = zip64 && InZip64Extra(UTotal);
    const bool bigC = zip64 && InZip64Extra(CTotal);
    TRecord zip64Extra;
    if (zip64) {
      zip64Extra.U16(Zip64ExtraId).U16(8 * (int(bigU) + int(bigC)));
      if (bigU)
        zip64Extra.U64(uint64_t(UTotal));
      if (bigC)
        zip64Extra.U64(uint64_t(CTotal));
    }
    TRecord central;
    central.U32(CentralHeaderSignature).U16(version).U16(version).U16(flags).U16(method);
    central.U32(dosTime).U32(crc).U32(bigC ? Max32 : uint64_t(CTotal)).U32(bigU ? Max32 : uint64_t(UTotal));
    central.U16(uint64_t(name.size())).U16(uint64_t(zip64Extra.Data().size() + aesExtra.Data().size()));
    central.U16(0).U16(0).U16(0).U32(attributes).U32(0);
    central.Bytes(name).Bytes(zip64Extra.Data()).Bytes(aesExtra.Data());
    WriteRecord(dest, central);

    const int64_t length = central.Data().size();
    const int64_t end = directory + length;
    TRecord endRecords;
    if (end <= int64_t(Max32)) {
      endRecords.U32(EndSignature).U16(0).U16(0).U16(1).U16(1).U32(uint64_t(length)).U32(uint64_t(directory)).U16(0);
    } else {
      endRecords.U32(Zip64EndSignature).U64(44).U16(45).U16(45).U32(0).U32(0).U64(1).U64(1);
      endRecords.U64(uint64_t(length)).U64(uint64_t(directory));
      endRecords.U32(Zip64LocatorSignature).U32(0).U64(uint64_t(end)).U32(1);
      endRecords.U32(EndSignature).U16(0).U16(0).U16(1).U16(1);
      endRecords.U32(InZip64Extra(length) ? Max32 : uint64_t(length)).U32(Max32).U16(0);
    }
    WriteRecord(dest, endRecords);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return ceWriteFile;
  }
  return 0;
}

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
    FCrypting->SetKeyMode(info.KeyMode);
    result = CheckEncryptedData(*sVerify, info.CSize);
  } else {
    FCrc = 0;
    UTotal = 0;
    DoProgress(acVerify, -info.USize, false);
    if (info.Method == MethodDeflated) {
      result = InflateStream(*sVerify, nullptr, info.CSize, true);
      if (result != 0 && result != ceUserBreak)
        result = ecError | ceVerificationFailed;  // the data cannot be read back
    } else {
      result = ReadForVerify(*sVerify, info.CSize, FCrc, UTotal);
    }
    if (result == 0 &&
        (FCrc != info.Crc || FCrc != writtenCrc || UTotal != info.USize || UTotal != writtenSize))
      result = ecError | ceVerificationFailed;
  }
  FCrc = writtenCrc;
  UTotal = writtenSize;
  CloseVerify();
  return result;
}
