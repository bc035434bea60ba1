// Raw deflate of one long stream on several threads, giving one valid deflate stream: the data
// are cut into blocks of BlockSize, each block is deflated on its own by a pool thread, primed
// with the 32 KiB before it as dictionary (matches reach back as far as in a serial stream), and
// ended with a sync flush (byte-aligned, not final) except the last, which ends the stream. The
// blocks' output is concatenated in their order.
//
// Memory is bounded: at most two blocks per thread are in flight; Write waits for the oldest
// when that many are. The owner (one thread at a time) gets the output through the sink, on its
// own thread and in order; a sink that raises stops the work and the exception passes.
//
//   TParallelDeflate deflater(6, 8, [&](const uint8_t *Data, int64_t Count) { ... });
//   deflater.SetHistory(Last32KiB, Count);   // when data came before, e.g. deflated serially
//   deflater.Write(Data, Count);             // repeatedly
//   deflater.Finish();                       // the last block, all output handed over
//
// zlib failures raise EZCompressionError with zlib's text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TParallelDeflate {
 public:
  using TSink = std::function<void(const uint8_t *Data, int64_t Count)>;

  static constexpr int64_t BlockSize = 256 * 1024;
  static constexpr int64_t HistorySize = 32 * 1024;

  // Level: zlib's level (0-9, or -1 for its default); Threads >= 1: the pool's size.
  TParallelDeflate(int Level, int Threads, TSink Sink);
  // Stops the pool; output not handed over yet is dropped.
  ~TParallelDeflate();
  TParallelDeflate(const TParallelDeflate &) = delete;
  TParallelDeflate &operator=(const TParallelDeflate &) = delete;

  // The data before the first byte written here (its last HistorySize bytes count). Only
  // before the first Write.
  void SetHistory(const uint8_t *Data, int64_t Count);
  // Takes Count bytes; full blocks go to the pool, finished ones in order to the sink.
  void Write(const uint8_t *Data, int64_t Count);
  // Deflates the rest as the final block and hands all output to the sink. Write may not
  // follow; a second call does nothing.
  void Finish();

  // Bytes taken and bytes handed to the sink.
  int64_t TotalIn() const { return FTotalIn; }
  int64_t TotalOut() const { return FTotalOut; }

 private:
  struct TJob;
  struct TPool;

  // Hands the current block to the pool (Last: it ends the stream).
  void Submit(bool Last);
  // Hands the finished blocks at the head of the order to the sink, waiting for the head while
  // more than Keep blocks are in flight.
  void Collect(size_t Keep);

  TSink FSink;
  std::unique_ptr<TPool> FPool;
  std::unique_ptr<TJob> FCurrent;  // the block being filled
  std::unique_ptr<uint8_t[]> FHistory;
  int64_t FHistoryLength = 0;
  int64_t FTotalIn = 0;
  int64_t FTotalOut = 0;
  bool FFinished = false;
};
