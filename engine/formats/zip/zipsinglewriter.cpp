/*
 * Writes a one-member zip archive in two calls around data the caller writes. WriteLocalHeader
 * settles method, flags, version, name bytes, attributes and AES block, keeps them in members and
 * writes a header with CRC and sizes at zero; Finish seeks back to patch those, then appends the
 * central record and the end records from the same members. WriteLocalHeader must therefore run
 * first, and the data must be in place before Finish.
 */
#include "engine/formats/zip/zipsinglewriter.h"

#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipformat.h"
#include "engine/formats/zip/zipnames.h"

using namespace zipformat;

namespace {

// Length of the data of the local header's zip64 field: both sizes.
constexpr int LocalZip64DataSize = 16;

void Write(TStream &Dest, const le::TWriter &Record)
{
  Dest.WriteBuffer(Record.Data().constData(), Record.Data().size());
}

// A size for a 32-bit field of a zip64 member's central record: values from 0xFFFFFFFF on
// live in the zip64 extra field, and 0xFFFFFFFF in the fixed field says so.
bool InZip64Extra(int64_t Size)
{
  // A size of exactly 0xFFFFFFFF also goes to the extra field, so the marker in the fixed field is
  // never a real size.
  return uint64_t(Size) >= Marker32;
}

}  // namespace

void TZipSingleWriter::WriteLocalHeader(const TZipSingleMember &Member)
{
  FStart = FDest.Position();
  const bool encrypted = Member.Encrypted;
  // Decided from the source size before the data exist, since the header's extra-field length
  // cannot change once written.
  FZip64 = Member.SourceSize > ZipStreamLimit;
  FAe2 = encrypted && Member.SourceSize < 20;
  FMethod = encrypted ? MethodAes : Member.Deflated ? MethodDeflated : MethodStored;
  FVersion = encrypted ? VersionAes : FZip64 ? VersionZip64 : VersionDeflate;
  bool utf8 = false;
  FName = ZipNameBytes(Member.Name, utf8);
  FFlags = FlagSingleFile;
  if (utf8)
    FFlags |= FlagUtf8;
  if (encrypted)
    FFlags |= FlagEncrypted;
  else if (Member.Deflated)
    FFlags |= FlagMaxCompression;
  FDosTime = Member.DosTime;
  FAttributes = Member.Attributes & 0xFFFFu;
  FMadeBy = FVersion;
  if (IsByteName(Member.Name)) {
    // Tools read the high word of a Unix record's attributes as the file's mode: a regular file,
    // read-only as the Windows bit says.
    constexpr uint32_t ReadOnly = 0x01;
    // Octal modes: a read-only file gets 0100444 (high word 0x8124), any other 0100644 (0x81A4).
    const uint32_t mode = (FAttributes & ReadOnly) ? 0100444 : 0100644;
    FMadeBy = uint16_t((ZipHostUnix << 8) | FVersion);
    FAttributes |= mode << 16;
  }

  le::TWriter aes;
  if (encrypted)
    aes.U16(ExtraAes).U16(AesFieldDataSize).U16(FAe2 ? 2 : 1).U16(AesVendorId)
        .U8(uint64_t(Member.KeyMode)).U16(Member.Deflated ? MethodDeflated : MethodStored);
  FAesExtra = aes.Data();

  le::TWriter local;
  local.U32(LocalHeaderSig).U16(FVersion).U16(FFlags).U16(FMethod).U32(FDosTime).U32(0);
  local.U32(FZip64 ? Marker32 : 0).U32(FZip64 ? Marker32 : 0);
  // Extra length: 4 bytes of id and length plus 16 of sizes with zip64, plus 11 of AES; a zip64
  // AES member gives 31.
  local.U16(uint64_t(FName.size()))
      .U16(uint64_t((FZip64 ? 4 + LocalZip64DataSize : 0) + FAesExtra.size()))
      .Bytes(FName);
  if (FZip64)
    local.U16(ExtraZip64).U16(LocalZip64DataSize).U64(0).U64(0);
  local.Bytes(FAesExtra);
  Write(FDest, local);
}

void TZipSingleWriter::Finish(uint32_t Crc, int64_t USize, int64_t CSize)
{
  const uint32_t crc = FAe2 ? 0 : Crc;
  FDest.SetPosition(FStart + LocalCrcOffset);
  Write(FDest, le::TWriter().U32(crc));
  if (FZip64) {
    // The zip64 data follow the fixed header, the name and that block's 4-byte id and length; they
    // hold USize before CSize, while the fixed fields hold CSize first.
    FDest.SetPosition(FStart + LocalHeaderSize + FName.size() + 4);
    Write(FDest, le::TWriter().U64(uint64_t(USize)).U64(uint64_t(CSize)));
  } else {
    FDest.SetPosition(FStart + LocalSizesOffset);
    Write(FDest, le::TWriter().U32(uint64_t(CSize)).U32(uint64_t(USize)));
  }

  const int64_t directory = FDest.Seek(0, TSeekOrigin::soEnd);
  const bool bigU = FZip64 && InZip64Extra(USize);
  // Only sizes that reach 0xFFFFFFFF go into the central zip64 block; when neither does, the block
  // keeps its 4-byte head with length 0.
  const bool bigC = FZip64 && InZip64Extra(CSize);
  le::TWriter zip64Extra;
  if (FZip64) {
    zip64Extra.U16(ExtraZip64).U16(8 * (int(bigU) + int(bigC)));
    if (bigU)
      zip64Extra.U64(uint64_t(USize));
    if (bigC)
      zip64Extra.U64(uint64_t(CSize));
  }
  le::TWriter central;
  central.U32(DirEntrySig).U16(FMadeBy).U16(FVersion).U16(FFlags).U16(FMethod);
  central.U32(FDosTime).U32(crc).U32(bigC ? Marker32 : uint64_t(CSize));
  central.U32(bigU ? Marker32 : uint64_t(USize));
  central.U16(uint64_t(FName.size()))
      .U16(uint64_t(zip64Extra.Data().size() + FAesExtra.size()));
  central.U16(0).U16(0).U16(0).U32(FAttributes).U32(uint64_t(FStart));
  central.Bytes(FName).Bytes(zip64Extra.Data()).Bytes(FAesExtra);
  Write(FDest, central);

  const int64_t length = central.Data().size();
  const int64_t end = directory + length;
  le::TWriter records;
  // The end of the central record decides: up to 0xFFFFFFFF the plain end record holds its offset;
  // beyond it come the zip64 end record, its locator and an end record whose offset is the marker.
  if (end <= int64_t(Marker32)) {
    records.U32(EndRecordSig).U16(0).U16(0).U16(1).U16(1).U32(uint64_t(length));
    records.U32(uint64_t(directory)).U16(0);
  } else {
    records.U32(Zip64EndRecordSig).U64(Zip64EndRecordSize - 12).U16(VersionZip64)
        .U16(VersionZip64).U32(0).U32(0).U64(1).U64(1);
    records.U64(uint64_t(length)).U64(uint64_t(directory));
    records.U32(Zip64LocatorSig).U32(0).U64(uint64_t(end)).U32(1);
    records.U32(EndRecordSig).U16(0).U16(0).U16(1).U16(1);
    records.U32(InZip64Extra(length) ? Marker32 : uint64_t(length)).U32(Marker32).U16(0);
  }
  Write(FDest, records);
}
