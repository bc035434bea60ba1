// gzip files (".gz", encrypted ".gze"): the header and trailer of a member, read and written
// over streams. All multi-byte values are little-endian.
//
// The header as the reader takes it (RFC 1952 plus two subfields of FEXTRA):
//   1F 8B CM FLG MTIME(4) XFL OS       FLG: 02 FHCRC, 04 FEXTRA, 08 FNAME, 10 FCOMMENT,
//                                      20 encrypted (the body is an AES stream)
//   [XLEN(2) subfields]                01 00 LEN(2) CSIZE(8) USIZE(8): body and data sizes;
//                                      "XQ" LEN(2) KEYMODE(2): the AES key mode
//   [name 0] [comment 0] [CRC16(2)]    the name in UTF-8 when OS is not 0, else Windows-1252
//   body, then CRC32(4) ISIZE(4)
//
// The member as TGzWriter writes it:
//   0  1F 8B 08 FLG MTIME(4) 00 OS     FLG: 04 always, +08 with a name, +20 encrypted;
//                                      OS: 0 name in Windows-1252, 11 in UTF-8 (gzname.h)
//   10 XLEN(2)                         20, or 26 encrypted
//   12 01 00 10 00 CSIZE(8) USIZE(8)   body length and source length, 64-bit
//   32 "XQ" 02 00 KEYMODE(2)           encrypted only: AES key mode 1..3
//   .. name, 0                         with FNAME only
//   .. body                            raw deflate data; encrypted: the AES stream of it
//   .. CRC32(4) ISIZE(4)               CRC32 0 when encrypted; ISIZE = size mod 2^32
//
// The readers raise nothing, except that GetGzFileInfo passes on the failure to open the file.
#pragma once

#include "core/stream.h"

#include <QString>
#include <cstdint>

// The first two bytes of every gzip member.
inline constexpr uint8_t GzId1 = 0x1F;
inline constexpr uint8_t GzId2 = 0x8B;

// Information about a single compressed file, shared with the zip reader.
struct TGzFileInfo {
  QString Filename;
  uint32_t UnixTime = 0;   // seconds since 1970, UTC
  uint16_t Attr = 0;       // file attributes
  int64_t Count = 0;       // number of members
  int64_t CSize = 0;
  int64_t USize = 0;
  bool Encrypted = false;
  int32_t EncMode = 0;     // key mode
  // A gzip header that was read, whose stored name may not become a file name (GetGzStreamInfo
  // then fails, with Encrypted and EncMode set): the file is still a gzip file.
  bool UnsafeName = false;
};

// Reads a gzip header at Stream's position and leaves the stream at the first byte of the body.
// Filename: the stored name (empty without one); UnixTime: MTIME; EncMode: the key mode of the "XQ"
// subfield for an encrypted file (0 when it is missing), -1 for a plain file; CSize and USize from
// the size subfield, or when it is missing or 0 the compressed size from the stream's size and the
// uncompressed size from ISIZE. Result 0; ceIllegalHeader when the stream does not start with 1F 8B
// or the name runs on for more than 64 KiB; ceReadFile when reading fails. A header cut short reads
// as zero bytes, as the stream gives it; what follows then fails its own checks. HasSizeField (when
// given): USize came from the size subfield, not from ISIZE.
int ReadGzHeader(TStream &Stream, QString &Filename, uint32_t &UnixTime, int &EncMode,
                 int64_t &CSize, int64_t &USize, bool *HasSizeField = nullptr);

// Info from the gzip header at Stream's position: Count 1, Attr 0xFFFF, Encrypted by EncMode.
// False, with only Count, Attr and UnixTime (the present time) set, when the header cannot be
// read or its stored name is not one that may become a file name below a folder
// (IsSafeRelativeName: no absolute path, no "..", no empty component); for such a name
// UnsafeName, Encrypted and EncMode are set too.
bool GetGzStreamInfo(TStream &Stream, TGzFileInfo &Info);
// GetGzStreamInfo on the file FileName; on success Attr is the file's own attributes (links
// not followed). A file that cannot be opened, or is no regular file, raises
// EExtFileStreamError.
bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info);

// The 8 bytes behind a member's body.
struct TGzTrailer {
  uint32_t Crc = 0;
  uint32_t ISize = 0;  // the data's size modulo 2^32
};
// Reads the trailer at Stream's position. False when the stream ends before its 8 bytes; a
// failing stream raises its exception.
bool ReadGzTrailer(TStream &Stream, TGzTrailer &Trailer);

// Writes the records of one member around the body that its caller writes. The destination's
// exceptions pass; a destination that takes fewer bytes than offered (a full disk) gives false.
class TGzWriter {
 public:
  // AStart: the destination's position of the member's first byte.
  explicit TGzWriter(TStream &ADest, int64_t AStart = 0) : FDest(ADest), FStart(AStart) {}

  // The header with both sizes 0, for an encrypted body with KeyMode 1..3, for a plain one
  // with -1. The name is stored as EncodeGzName gives it; an empty name is not stored.
  bool WriteHeader(const QString &Name, uint32_t MTime, int KeyMode);
  // CRC32 and ISIZE (USize modulo 2^32) at the destination's position, then CSize and USize
  // into the size field; the destination is left behind the trailer.
  bool WriteTrailer(uint32_t Crc, int64_t CSize, int64_t USize);

 private:
  TStream &FDest;
  int64_t FStart;
};
