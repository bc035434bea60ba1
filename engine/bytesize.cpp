/*
 * Orders two size texts by the byte counts StrToByteSize reads from them.
 */
#include "engine/bytesize.h"

#include "engine/restoreutils.h"

#include <cstdint>

int CompareByteSizeText(const QString &A, const QString &B)
{
  int64_t a = 0, b = 0;
  StrToByteSize(A, a);  // false leaves 0
  StrToByteSize(B, b);
  return a < b ? -1 : a > b ? 1 : 0;
}
