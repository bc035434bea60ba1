// CRC-32 (ISO 3309), as gzip and zip store it.
#pragma once

#include <cstdint>

// The CRC continued from Crc over Len bytes; a new CRC starts from 0.
uint32_t UpdateCrc32(uint32_t Crc, const void *Buffer, int64_t Len);
// The CRC of two pieces one after the other from the CRCs of each and the length of the second.
uint32_t CombineCrc32(uint32_t Crc1, uint32_t Crc2, int64_t Len2);
