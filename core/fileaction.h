// Callback types through which every long file operation reports progress and asks whether
// to stop.
#pragma once

#include <cstdint>
#include <functional>

// The kind of operation that reports (ordinal from 0).
enum TFileAction {
  acNone, acCopy, acCompress, acUnCompress, acEncrypt, acDecrypt, acVerify, acZipVerify,
  acAddVerify, acFtpWrite, acFtpRead, acScan, acZipCopy, acSegmentCopy, acPrepare
};

// A negative ACount announces the total size of the phase that begins (as its negative); a
// positive ACount is the number of bytes done so far in that phase.
using TFileProgressEvent = std::function<void(TFileAction AAction, int64_t ACount, bool ASpeedLimit)>;

// Asked by running operations; true = stop.
using TStatusEvent = std::function<bool()>;
