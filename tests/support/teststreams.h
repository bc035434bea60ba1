// Streams that stand for failing devices in the tests.
#pragma once

#include "core/stream.h"

#include <algorithm>
#include <cstdint>

// A destination that takes Room bytes in all (overwritten ones count too) and then fewer than
// offered, without raising: a full device as a writer sees it.
class FullStream : public TMemoryStream {
 public:
  explicit FullStream(int64_t ARoom) : FRoom(ARoom) {}
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    const int64_t n = std::min(Count, FRoom);
    FRoom -= n;
    return TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t FRoom;
};
