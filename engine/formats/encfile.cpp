/*
 * Reads and writes the header of encrypted single files. ReadEncHeader accepts a tagged header, or
 * else rewinds to 0 so the whole stream is read as AES data. TEncFileWriter is called as
 * WriteHeader, BeginStream, WriteBlock for each block, then EndStream; all but the first hand
 * their work to the caller's TEncryption on the same destination.
 */
#include "engine/formats/encfile.h"

#include "core/crypt.h"
#include "engine/formats/littleendian.h"

#include <cstring>

namespace {

constexpr uint8_t EncTag[3] = {'X', 'Q', 'E'};
constexpr uint8_t EncFlagsBase = 0x43;  // 10-byte header (bit 0) and the fixed bits 1 and 6
constexpr uint8_t EncFlagsFullHeader = 0x01;
constexpr uint8_t EncFlagsFixedMask = 0xE6;
constexpr uint8_t EncFlagsFixed = 0x42;

}  // namespace

bool ReadEncHeader(TStream &Stream, uint8_t &KeyMode, TEncFileHeader &Header)
{
  Header = TEncFileHeader();
  KeyMode = 0;
  try {
    std::memset(Header.Id, 0, sizeof Header.Id);
    Stream.ReadFully(Header.Id, 4);
    // KeyMode is taken before the tag is checked and is set back to 0 when the check fails.
    KeyMode = (Header.Id[3] >> 3) & 0x03;
    if (std::memcmp(Header.Id, EncTag, sizeof EncTag) != 0 ||
        (Header.Id[3] & EncFlagsFixedMask) != EncFlagsFixed) {
      KeyMode = 0;
      std::memset(Header.Id, 0, sizeof Header.Id);
      Stream.SetPosition(0);
    } else if (Header.Id[3] & EncFlagsFullHeader) {
      // A header cut short keeps "no time" and "no attributes" where its bytes are missing.
      uint8_t rest[6];
      le::Put(rest, Header.UnixTime, 4);
      le::Put(rest + 4, Header.Attr, 2);
      Stream.SetPosition(4);
      Stream.ReadFully(rest, sizeof rest);
      Header.UnixTime = le::Get32(rest);
      Header.Attr = le::Get16(rest + 4);
    }
  } catch (...) {
    // Any exception from the stream turns into false; KeyMode and Header keep whatever was set
    // before the throw.
    return false;
  }
  return true;
}

bool TEncFileWriter::WriteHeader(uint32_t MTime, uint16_t Attr)
{
  le::TWriter header;
  header.U8(EncTag[0]).U8(EncTag[1]).U8(EncTag[2]);
  // Key mode 1 gives 0x43 | 0x08 = 0x4B. Three tag bytes, one flag byte, four time bytes and two
  // attribute bytes make the 10 bytes of HeaderSize.
  header.U8(EncFlagsBase | (FEncryption.KeyMode() << 3)).U32(MTime).U16(Attr);
  return FDest.Write(header.Data().constData(), HeaderSize) == HeaderSize;
}

bool TEncFileWriter::BeginStream()
{
  return FEncryption.WriteHeader(FDest);
}

bool TEncFileWriter::WriteBlock(uint8_t *Buffer, int64_t Count)
{
  FEncryption.EncryptBlock(Buffer, uint32_t(Count));
  // The cipher takes the count as 32 bits, while the write compares the full 64-bit Count.
  return FDest.Write(Buffer, Count) >= Count;
}

bool TEncFileWriter::EndStream()
{
  return FEncryption.WriteTrailer(FDest);
}
