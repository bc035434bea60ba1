#include "engine/streams/crc32.h"

#include <zlib.h>

uint32_t UpdateCrc32(uint32_t Crc, const void *Buffer, int64_t Len)
{
  if (Len <= 0)
    return Crc;
  return uint32_t(::crc32_z(uLong(Crc), static_cast<const Bytef *>(Buffer), z_size_t(Len)));
}

uint32_t CombineCrc32(uint32_t Crc1, uint32_t Crc2, int64_t Len2)
{
  return uint32_t(::crc32_combine(uLong(Crc1), uLong(Crc2), z_off_t(Len2)));
}
