#include "engine/streams/crc32.h"

#include <isa-l/crc.h>
#include <zlib.h>

uint32_t UpdateCrc32(uint32_t Crc, const void *Buffer, int64_t Len)
{
  if (Len <= 0)
    return Crc;
  // ISA-L's CRC of gzip (carry-less multiplication where the processor has it) gives zlib's
  // value several times faster; the inflated data pass through here once more.
  return crc32_gzip_refl(Crc, static_cast<const unsigned char *>(Buffer), uint64_t(Len));
}

uint32_t CombineCrc32(uint32_t Crc1, uint32_t Crc2, int64_t Len2)
{
  return uint32_t(::crc32_combine(uLong(Crc1), uLong(Crc2), z_off_t(Len2)));
}
