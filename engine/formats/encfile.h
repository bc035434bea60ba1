// Encrypted single files (".enc"), read and written over streams:
//
//   0  "XQE" FLAGS                     FLAGS = 0x43 | key mode << 3 (0x4B, 0x53, 0x5B) as
//                                      written; read: bit 0 the full 10-byte header, bits 3-4
//                                      the key mode, (FLAGS & 0xE6) == 0x42
//   4  MTIME(4) ATTR(2)                Unix seconds (0: none), Windows attributes
//   10 AES stream of the source        salt, verifier, data, authentication code (core/crypt.h)
//
// Integers are little-endian. A file without the tag is one AES stream from its first byte.
#pragma once

#include "core/stream.h"

#include <cstdint>

class TEncryption;

// The header of an encrypted single file as read.
struct TEncFileHeader {
  uint8_t Id[4] = {};
  uint32_t UnixTime = 0;  // seconds since 1970-01-01, UTC; 0 = none
  uint16_t Attr = 0xFFFF; // Windows attributes; 0xFFFF = none
};

// Reads the header of an encrypted single file at the start of Stream. With the tag and
// bit 0 of the flags: the 10 bytes, stream at 10. With the tag only: 4 bytes, stream at 4, no
// time and attributes. Without the tag: KeyMode 0, Header zero with Attr 0xFFFF, stream at 0
// (the whole file is one AES stream). KeyMode: bits 3-4 of the flags. False only when reading
// failed.
bool ReadEncHeader(TStream &Stream, uint8_t &KeyMode, TEncFileHeader &Header);

// Writes an encrypted single file with the encryption object (the caller's): the header, then
// the AES stream in blocks that the caller reads and hands over one by one, then the code.
// The destination's and the cipher's exceptions pass; false means the destination took fewer
// bytes than offered, or (BeginStream, EndStream) the encryption object failed.
class TEncFileWriter {
 public:
  TEncFileWriter(TStream &ADest, TEncryption &AEncryption) : FDest(ADest), FEncryption(AEncryption) {}

  // The 10-byte header with the encryption object's key mode.
  bool WriteHeader(uint32_t MTime, uint16_t Attr);
  // The AES stream's salt and password verifier.
  bool BeginStream();
  // Encrypts Count bytes of Buffer in place and writes them.
  bool WriteBlock(uint8_t *Buffer, int64_t Count);
  // The authentication code.
  bool EndStream();

  static constexpr int HeaderSize = 10;

 private:
  TStream &FDest;
  TEncryption &FEncryption;
};
