// The single-member zip archive of the writing workers, written over a stream.
//
//   local header     general-purpose bit 7 (0x0080) marks the writers' single-member file; the
//                    CRC and sizes are 0 until Finish fills them in
//   member data      written by the caller at the stream's position (stored, deflated, or the
//                    WinZip AES stream of either)
//   central record   one, with the member's attributes
//   end records      the zip64 end record and locator in front of the end record when the
//                    archive ends beyond 4 GiB
//
// Method 0, 8, or 99 (WinZip AES, extra field 0x9901; AE-2 for sources below 20 bytes, which
// store CRC 0). Sources above ZipStreamLimit get zip64 extra fields. Names are stored in code
// page 437 or UTF-8 by a record "made by" MS-DOS, or as the bytes of a file name that is not UTF-8
// by a record "made by" Unix, whose external attributes then hold a Unix mode too (zipnames.h).
#pragma once

#include "core/stream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Sources above this size get zip64 records (16 MiB below 4 GiB, so that the compressed or
// encrypted data of a smaller source always fits the 32-bit fields).
inline constexpr int64_t ZipStreamLimit = 0xFF000000LL;

// What the headers say about the member before its data are written.
struct TZipSingleMember {
  QString Name;
  uint32_t DosTime = 0;     // DOS time (low word) and date (high word)
  uint32_t Attributes = 0;  // Windows attribute bits (the low word counts)
  int64_t SourceSize = 0;   // the size of the data to be stored
  bool Deflated = false;    // the data are deflated (the actual method with AES)
  bool Encrypted = false;   // WinZip AES
  int KeyMode = 0;          // its key mode 1..3
};

class TZipSingleWriter {
 public:
  // The archive starts at Dest's position.
  explicit TZipSingleWriter(TStream &Dest) : FDest(Dest) {}

  // Writes the local header and leaves the stream where the data begin. Raises the stream's
  // exceptions.
  void WriteLocalHeader(const TZipSingleMember &Member);
  // After the data: the CRC (0 for AE-2) and sizes into the local header, then the central
  // record and the end records at the end of the stream. Raises the stream's exceptions.
  void Finish(uint32_t Crc, int64_t USize, int64_t CSize);

  bool Zip64() const { return FZip64; }
  // AE-2: the CRC is not stored.
  bool Ae2() const { return FAe2; }

 private:
  TStream &FDest;
  int64_t FStart = 0;
  QByteArray FName;
  QByteArray FAesExtra;
  uint16_t FVersion = 0;
  uint16_t FMadeBy = 0;
  uint16_t FFlags = 0;
  uint16_t FMethod = 0;
  uint32_t FDosTime = 0;
  uint32_t FAttributes = 0;
  bool FZip64 = false;
  bool FAe2 = false;
};
