// What a zip archive is made of, in one place: the record signatures and sizes, the
// general-purpose flag bits, the compression methods and the extra-field ids the engine reads
// and writes. Structures are those of the PKWARE application note and the WinZip AES extension;
// all integers are little-endian (formats/littleendian.h).
#pragma once

#include <cstdint>

namespace zipformat {

// ---- Record signatures ----------------------------------------------------------------------
inline constexpr uint32_t LocalHeaderSig = 0x04034b50;
inline constexpr uint32_t DirEntrySig = 0x02014b50;
inline constexpr uint32_t EndRecordSig = 0x06054b50;
inline constexpr uint32_t Zip64EndRecordSig = 0x06064b50;
inline constexpr uint32_t Zip64LocatorSig = 0x07064b50;
// The mark in front of the first segment of a segmented archive ("PK\7\8"), and "PK00", the
// mark of a split archive of one segment.
inline constexpr uint32_t SpanningSig = 0x08074b50;
inline constexpr uint32_t SingleSegmentSig = 0x30304b50;

// ---- Fixed record sizes (without name, extra field and comment) -------------------------------
inline constexpr int LocalHeaderSize = 30;
inline constexpr int DirEntrySize = 46;
inline constexpr int EndRecordSize = 22;
inline constexpr int Zip64LocatorSize = 20;
inline constexpr int Zip64EndRecordSize = 56;
inline constexpr int MaxCommentLength = 0xFFFF;

// Offsets within the local header.
inline constexpr int LocalCrcOffset = 14;
inline constexpr int LocalSizesOffset = 18;

// ---- General-purpose flag bits ----------------------------------------------------------------
inline constexpr uint16_t FlagEncrypted = 0x0001;
inline constexpr uint16_t FlagMaxCompression = 0x0002;
inline constexpr uint16_t FlagDataDescriptor = 0x0008;  // CRC and sizes follow the data
inline constexpr uint16_t FlagStrongEncryption = 0x0040;
inline constexpr uint16_t FlagSingleFile = 0x0080;      // a single-member file of the writers
inline constexpr uint16_t FlagEncName = 0x0100;         // the name stands in extra field 0x9909
inline constexpr uint16_t FlagUtf8 = 0x0800;

// ---- Compression methods ----------------------------------------------------------------------
inline constexpr uint16_t MethodStored = 0;
inline constexpr uint16_t MethodDeflated = 8;
inline constexpr uint16_t MethodAes = 99;  // WinZip AES; the actual method is in field 0x9901

// ---- Extra-field ids ----------------------------------------------------------------------------
inline constexpr uint16_t ExtraZip64 = 0x0001;
inline constexpr uint16_t ExtraUnicodePath = 0x7075;  // Info-ZIP Unicode path
inline constexpr uint16_t ExtraAes = 0x9901;          // WinZip AES
inline constexpr uint16_t ExtraEncName = 0x9909;      // encrypted member name

// Length of the data of a WinZip AES field: vendor version (2), "AE" (2), strength (1), actual
// method (2).
inline constexpr uint16_t AesFieldDataSize = 7;
inline constexpr uint16_t AesVendorId = 0x4541;  // the letters "AE"

// ---- Field values that send the reader to the zip64 records ----------------------------------
inline constexpr uint32_t Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t Marker16 = 0xFFFF;

// ---- Version needed to extract ----------------------------------------------------------------
inline constexpr uint16_t VersionDeflate = 20;
inline constexpr uint16_t VersionZip64 = 45;
inline constexpr uint16_t VersionAes = 51;

}  // namespace zipformat

// The WinZip AES extra field as the writers store it (11 bytes).
#pragma pack(push, 1)
struct TPKExtraEncField {
  uint16_t Tag = zipformat::ExtraAes;
  uint16_t ESize = zipformat::AesFieldDataSize;
  uint16_t Version = 2;                   // 1 = AE-1, 2 = AE-2
  uint16_t Vendor = zipformat::AesVendorId;
  uint8_t Mode = 1;                       // key mode 1..3
  uint16_t Method = zipformat::MethodDeflated;  // actual compression method
};
#pragma pack(pop)
static_assert(sizeof(TPKExtraEncField) == 11);
