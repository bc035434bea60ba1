// TCompareSink: a stream that compares everything written to it with the next bytes of a
// reference stream, so that data are compared as they are extracted or inflated and no copy of
// them is kept anywhere.
#pragma once

#include "core/stream.h"

#include <QString>

#include <cstdint>
#include <memory>

// A difference is remembered; the writes go on (an extraction still checks its CRC and size), or
// with StopAtDifference the write that meets it raises, so that nothing more is read. A failing
// or short read of the reference raises (the write then fails) and is remembered. The sink
// cannot be read or positioned.
class TCompareSink : public TStream {
 public:
  TCompareSink(TStream &ARef, uint32_t ABufSize, bool AStopAtDifference = false);

  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

  bool Differs() const { return FDiffers; }
  bool RefFailed() const { return FRefFailed; }
  const QString &RefMessage() const { return FRefMessage; }
  // The bytes compared so far.
  int64_t Compared() const { return FCompared; }

 private:
  TStream &FRef;
  std::unique_ptr<uint8_t[]> FBuffer;
  uint32_t FBufSize;
  bool FStopAtDifference;
  bool FDiffers = false;
  bool FRefFailed = false;
  QString FRefMessage;
  int64_t FCompared = 0;
};
