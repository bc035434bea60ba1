// The extra field of a zip local header or central directory entry: one parser for both.
//
// The field is a run of blocks (id, data length, data). A block whose length runs past the end of
// the field ends the parse: it and whatever follows are not read. Blocks may come in any order;
// when an id occurs twice, the later block counts. Unknown ids are skipped.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// The fixed fields of the record that hold the zip64 marker (0xFFFFFFFF, 0xFFFF for the disk):
// a zip64 block supplies exactly these, in this order, as far as its data reach.
struct TZip64Markers {
  bool USize = false;
  bool CSize = false;
  bool Offset = false;  // central directory entries only
  bool Disk = false;    // central directory entries only
};

// What the blocks the engine knows say.
struct TZipExtraFields {
  // zip64 (0x0001): the values that replace marked fixed fields; empty when not supplied.
  std::optional<uint64_t> USize;
  std::optional<uint64_t> CSize;
  std::optional<uint64_t> Offset;
  std::optional<uint32_t> Disk;
  // WinZip AES (0x9901), read when its data hold at least the 7 bytes of the field.
  bool HasAes = false;
  uint16_t AesVersion = 0;   // vendor version: 1 (AE-1) or 2 (AE-2)
  uint8_t AesStrength = 0;   // key mode 1..3
  uint16_t AesMethod = 0;    // actual compression method
  // Encrypted name (0x9909): the block's data (an AES stream); null when there is none.
  QByteArray EncryptedName;
  // Info-ZIP Unicode path (0x7075, version 1): the UTF-8 name when the block's CRC-32 matches
  // the stored name; null when there is none or it does not match (also when an earlier block
  // matched).
  QByteArray UnicodePath;
};

// Parses Extra, the extra field of a record whose stored name bytes are StoredName.
TZipExtraFields ParseZipExtraFields(const QByteArray &Extra, const TZip64Markers &Markers,
                                    const QByteArray &StoredName);
