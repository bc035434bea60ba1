// TBoundedSink: a stream that passes at most a given number of bytes on to another.
#pragma once

#include "core/stream.h"
#include "engine/streams/crc32.h"

#include <cstdint>

// Passes writes on to a stream up to Limit bytes in all; a write beyond that is cut at the limit
// (the writer sees a short write) and marks the overflow. Everything else goes to the stream.
// The zip workers write a member through it, so that a member never yields more than its
// uncompressed size. With SumCrc it keeps the CRC-32 of the bytes passed on (the data of an
// AE-1 member, which no inflater sums when they are stored).
class TBoundedSink : public TStream {
 public:
  TBoundedSink(TStream &AStream, int64_t ALimit, bool ASumCrc = false)
      : FStream(AStream), FLimit(ALimit), FSumCrc(ASumCrc)
  {
  }

  int64_t Read(void *Buffer, int64_t Count) override { return FStream.Read(Buffer, Count); }
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    if (Count > FLimit - FWritten) {
      FOverflow = true;
      Count = FLimit - FWritten;
    }
    if (Count <= 0)
      return 0;
    const int64_t n = FStream.Write(Buffer, Count);
    if (FSumCrc && n > 0)
      FCrc = UpdateCrc32(FCrc, Buffer, n);
    FWritten += n;
    return n;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FStream.Seek(Offset, Origin); }
  int64_t Size() override { return FStream.Size(); }
  void SetSize(int64_t NewSize) override { FStream.SetSize(NewSize); }

  int64_t Written() const { return FWritten; }
  bool Overflow() const { return FOverflow; }
  // CRC-32 of the bytes passed on (0 without SumCrc).
  uint32_t Crc() const { return FCrc; }

 private:
  TStream &FStream;
  int64_t FLimit;
  int64_t FWritten = 0;
  bool FOverflow = false;
  bool FSumCrc;
  uint32_t FCrc = 0;
};
