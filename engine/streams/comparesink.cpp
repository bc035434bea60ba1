/*
 * Compares written data with a reference stream piece by piece. Each write reads the reference
 * bytes it covers into an owned buffer, at most one buffer at a time, and compares them with
 * memcmp. It records differences, reference failures and the byte count compared. Reading, seeking
 * and resizing always raise.
 */
#include "engine/streams/comparesink.h"

#include "core/exceptions.h"
#include "engine/copyerrors.h"
#include "platform/winerror.h"

#include <algorithm>
#include <cstring>

// At least one byte, so a zero ABufSize still lets each pass of Write advance.
TCompareSink::TCompareSink(TStream &ARef, uint32_t ABufSize, bool AStopAtDifference)
    : FRef(ARef),
      FBuffer(new uint8_t[std::max<uint32_t>(ABufSize, 1)]),
      FBufSize(std::max<uint32_t>(ABufSize, 1)),
      FStopAtDifference(AStopAtDifference)
{
}

int64_t TCompareSink::Read(void *, int64_t)
{
  throw EStreamError(QStringLiteral("Stream read error"), 0);
}

int64_t TCompareSink::Write(const void *Buffer, int64_t Count)
{
  const auto *data = static_cast<const uint8_t *>(Buffer);
  for (int64_t done = 0; done < Count;) {
    const int64_t want = std::min<int64_t>(Count - done, FBufSize);
    int64_t got = 0;
    try {
      got = FRef.ReadFully(FBuffer.get(), want);
    } catch (const std::exception &e) {
      FRefFailed = true;
      FRefMessage = ExceptionText(e);
      throw;
    }
    // A reference shorter than the written data is recorded, then raises with the end-of-file
    // code.
    if (got < want) {
      FRefFailed = true;
      FRefMessage = SystemErrorText(platform::ERROR_HANDLE_EOF);
      throw EStreamError(FRefMessage, platform::ERROR_HANDLE_EOF);
    }
    if (std::memcmp(FBuffer.get(), data + done, size_t(got)) != 0) {
      FDiffers = true;
      if (FStopAtDifference)
        throw EStreamError(QStringLiteral("Different content"), 0);
    }
    done += got;
    FCompared += got;
  }
  return Count;
}

int64_t TCompareSink::Seek(int64_t, TSeekOrigin)
{
  throw EStreamError(QStringLiteral("Stream seek error"), 0);
}

void TCompareSink::SetSize(int64_t) { throw EStreamError(QStringLiteral("Stream seek error"), 0); }
