// Single compressed and encrypted files, reading side: the kinds by extension and the headers of
// gzip files (".gz", encrypted ".gze") and of encrypted single files (".enc"), read before a
// restore and by the workers of readthreads.h. Zip local headers and the information record
// shared with the zip reader (TGzFileInfo) come from zipread.h. The layouts are those of
// the writers (gzipthread.h); all multi-byte values are little-endian.
//
// gzip header as the readers take it (RFC 1952 plus two subfields of FEXTRA):
//   1F 8B CM FLG MTIME(4) XFL OS       FLG: 02 FHCRC, 04 FEXTRA, 08 FNAME, 10 FCOMMENT,
//                                      20 encrypted (the body is an AES stream)
//   [XLEN(2) subfields]                01 00 LEN(2) CSIZE(8) USIZE(8): body and data sizes;
//                                      "XQ" LEN(2) KEYMODE(2): the AES key mode
//   [name 0] [comment 0] [CRC16(2)]    the name in UTF-8 when OS is not 0, else Windows-1252
//   body, then CRC32(4) ISIZE(4)
//
// Nothing here raises, except that GetGzFileInfo passes on the failure to open the file.
#pragma once

#include "core/stream.h"
#include "engine/workers/zipread.h"  // TGzFileInfo, TZipFileInfo, ReadZipLocalHeader

#include <QByteArray>
#include <QString>
#include <cstdint>

// The header of an encrypted single file as read: "XQ", "E", flags (bit 0: the full 10-byte
// header; bits 3-4: key mode; (flags & 0xE6) == 0x42), then the last-write time and the
// attributes.
struct TEncFileHeader {
  uint8_t Id[4] = {};
  uint32_t UnixTime = 0;  // seconds since 1970-01-01, UTC; 0 = none
  uint16_t Attr = 0xFFFF; // Windows attributes; 0xFFFF = none
};

// The extension of FileName (after the last "." behind the last "/"), ignoring case, is
// "gz", "gze", "enc" or "zip". A name without extension is none of them.
bool IsGzFile(const QString &FileName);
bool IsGzeFile(const QString &FileName);
bool IsEncFile(const QString &FileName);
bool IsZipFile(const QString &FileName);

// Sources of restores must be regular files: a FIFO or a device would block the open or be read
// for ever. Raises EExtFileStreamError ("Not a regular file", ERROR_OPEN_FAILED) when FileName
// exists and is something else (links followed); a missing file is left to the open.
void CheckRegularSourceFile(const QString &FileName);

// CRC-32 (ISO 3309, as gzip and zip use it) continued from Crc over Len bytes; a new CRC
// starts from 0.
uint32_t UpdateCrc32(uint32_t Crc, const void *Buffer, int64_t Len);

// Reads a gzip header at Stream's position and leaves the stream at the first byte of the body.
// Filename: the stored name (empty without one); UnixTime: MTIME; EncMode: the key mode of the
// "XQ" subfield for an encrypted file (0 when it is missing), -1 for a plain file; CSize and
// USize from the size subfield, or when it is missing or 0 the compressed size from the
// stream's size and the uncompressed size from ISIZE. Result 0; 8 when the stream does not start
// with 1F 8B or the name runs on for more than 64 KiB; 4 when reading fails. A header cut short
// reads as zero bytes, as the stream gives it; what follows then fails its own checks.
// HasSizeField (when given): USize came from the size subfield, not from ISIZE.
int ReadGzHeader(TStream &Stream, QString &Filename, uint32_t &UnixTime, int &EncMode,
                 int64_t &CSize, int64_t &USize, bool *HasSizeField = nullptr);

// Info from the gzip header at Stream's position: Count 1, Attr 0xFFFF, Encrypted by EncMode.
// False, with only Count, Attr and UnixTime (the present time) set, when the header cannot be
// read or its stored name is not one that may become a file name below a folder
// (IsSafeRelativeName: no absolute path, no "..", no empty component).
bool GetGzStreamInfo(TStream &Stream, TGzFileInfo &Info);
// GetGzStreamInfo on the file FileName; on success Attr is the file's own attributes (links
// not followed). A file that cannot be opened, or is no regular file, raises
// EExtFileStreamError.
bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info);

// Reads the header of an encrypted single file at the start of Stream. With the tag and
// bit 0 of the flags: the 10 bytes, stream at 10. With the tag only: 4 bytes, stream at 4, no
// time and attributes. Without the tag: KeyMode 0, Header zero with Attr 0xFFFF, stream at 0
// (the whole file is one AES stream). KeyMode: bits 3-4 of the flags. False only when reading
// failed.
bool ReadEncHeader(TStream &Stream, uint8_t &KeyMode, TEncFileHeader &Header);
