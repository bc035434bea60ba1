// Compression streams: TZDecompressionStream hands out the inflated bytes of deflate data read
// from another stream, TZCompressionStream deflates everything written to it into another
// stream. The engine uses raw deflate (window bits -15, no zlib header) for gzip bodies and zip
// members; window bits 15 give the zlib format.
//
// Raw deflate is inflated by ISA-L's inflate, everything else by zlib. Deflate is zlib's; raw
// deflate of more than 1 MiB goes on all cores: the first MiB on the caller's thread, the rest
// in independent blocks deflated in parallel, each primed with the 32 KiB before it, which
// together make one valid deflate stream (paralleldeflate.h). Shorter data, the zlib format and
// level zcNone stay on the caller's thread.
//
// Both streams read or write compressed data in 64 KiB blocks; memory does not grow with the
// amount of data. The underlying stream stays the caller's and must outlive the object. An
// object is used by one thread at a time.
//
// Inflating a gzip body that is followed by its trailer:
//
//   TZDecompressionStream inflater(Source, BodyLength, -15);   // never reads past the body
//   while ((n = inflater.Read(Buffer, BufSize)) > 0) ...        // EZDecompressionError on damage
//   // after the end of the deflate data Source stands at its first following byte
//
// Deflating into a file:
//
//   TZCompressionStream deflater(Dest, zcDefault, -15);
//   deflater.Write(Data, Count);                                // repeatedly
//   deflater.Finish();   // writes the rest; raises when that fails, so the target is incomplete
//
// Failures raise: zlib errors and misuse EZCompressionError / EZDecompressionError (zlib's text
// or "Invalid ZStream operation!"; damaged raw deflate gives zlib's "data error" too); a failing
// write of compressed data to a handle stream zstream::EWriteFileStreamError with the Windows
// error (112 for a full disk); other streams raise their own exceptions.
#pragma once

#include "core/exceptions.h"
#include "core/stream.h"

#include <cstdint>
#include <functional>
#include <memory>

// Compression levels: zlib levels 0, 1, its default (6) and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};

class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

namespace zstream {

// A failed write of compressed data to a file handle. The message is the system's text of the
// Windows error followed by " (0x%.8x)". Not the copy workers' exception of the same name, which
// their destination file stream raises.
class EWriteFileStreamError : public EStreamError {
 public:
  explicit EWriteFileStreamError(int ECode);
  // The Windows error: the stream exception's code.
  int ErrorCode() const noexcept { return int(EStreamError::ErrorCode()); }
};

}  // namespace zstream

class TCustomZStream;
// Called with the stream after each block of compressed data it read or wrote.
using TZStreamProgressEvent = std::function<void(TCustomZStream &Sender)>;

// Shared state of the two compression streams.
class TCustomZStream : public TStream {
 public:
  // Size of the block of compressed data that is read or written at a time.
  static constexpr int BufferSize = 65536;

  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream &) = delete;
  TCustomZStream &operator=(const TCustomZStream &) = delete;

  const TZStreamProgressEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TZStreamProgressEvent Event) { FOnProgress = std::move(Event); }

  using TStream::Read;
  using TStream::Write;
  // Count bytes at Offset of Bytes: the pointer forms of the derived stream on that range.
  // A range outside Bytes raises the stream's "Invalid ZStream operation!".
  int64_t Read(QByteArray &Bytes, int64_t Offset, int64_t Count);
  int64_t Write(const QByteArray &Bytes, int64_t Offset, int64_t Count);

  // A compression stream has no size to set: raises "Invalid ZStream operation!".
  void SetSize(int64_t NewSize) override;

 protected:
  // Takes the underlying stream's position as the start and as the position last left. Buffer:
  // a block of BufferSize bytes to use (nullptr: one is made).
  explicit TCustomZStream(TStream &Stream, std::unique_ptr<uint8_t[]> Buffer = nullptr);

  // Calls OnProgress with this stream when it is set.
  virtual void DoStreamProgress();
  // Raises the stream's exception with "Invalid ZStream operation!".
  [[noreturn]] virtual void RaiseInvalidOperation() const = 0;
  // Sets the underlying stream back to FStreamPos when someone else moved it.
  void RestoreStreamPosition();

  TStream &FStream;
  int64_t FStreamStartPos;
  int64_t FStreamPos;
  TZStreamProgressEvent FOnProgress;
  // zlib's stream state (compress.cpp), out of this header.
  struct TZState;
  std::unique_ptr<TZState> FZ;
  std::unique_ptr<uint8_t[]> FBuffer;
};

// Read-only stream of the inflated bytes of deflate data that starts at the source's position
// when the object is made.
class TZDecompressionStream : public TCustomZStream {
 public:
  // ALength > 0: at most that many compressed bytes are read from Source; otherwise the limit is
  // Source's whole size. WindowBits -15 reads raw deflate, 15 the zlib format.
  explicit TZDecompressionStream(TStream &Source, int64_t ALength = 0, int WindowBits = 15);
  ~TZDecompressionStream() override;

  using TCustomZStream::Read;
  using TCustomZStream::Write;
  // Up to Count inflated bytes; fewer mean the end of the deflate data or of the allowed input
  // (data cut short ends quietly; the callers check CRC and size). After the end of the deflate
  // data every Read returns 0 and the source stands at the first byte after it. Damaged data
  // raises EZDecompressionError with zlib's text ("data error"); a zlib stream that needs a
  // preset dictionary raises "need dictionary". A failing read of the source raises the
  // source's exception.
  int64_t Read(void *Buffer, int64_t Count) override;
  // Raises EZDecompressionError "Invalid ZStream operation!".
  int64_t Write(const void *Buffer, int64_t Count) override;
  // The result is the number of inflated bytes produced so far.
  //   (0, soBeginning)          rewinds: inflation starts again at the start position, with the
  //                             compressed-byte limit the object was made with
  //   (n >= 0, soCurrent)       skips n inflated bytes
  //   (n, soBeginning)          skips forward to n; a position already passed or reached stays
  //   (0, soEnd)                inflates to the end (the result is the inflated size)
  // Anything else raises EZDecompressionError "Invalid ZStream operation!".
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Compressed bytes the stream may still read from its source.
  int64_t SLength() const { return FSLength; }

 protected:
  [[noreturn]] void RaiseInvalidOperation() const override;

 private:
  void Skip(int64_t Count);

  int64_t FSLength;
  int64_t FLength;  // the limit the object was made with
  bool FEnded = false;  // the end of the deflate data was reached
  // Raw deflate: the inflater and the input block are taken from the last such stream the thread
  // ended, and left for the next one, so many small members in a row allocate them once.
  bool FRaw = false;
};

// Write-only stream that deflates everything written to it into a destination stream. Output
// goes to the destination in whole 64 KiB blocks while data arrives and the rest at Finish;
// past the first MiB of raw deflate, each parallel block's output in one piece as it is ready
// (in order), with a progress call after each.
// When the destination is a THandleStream (such as a file stream) the blocks are written to its
// descriptor directly; a failure raises zstream::EWriteFileStreamError with the Windows error.
class TZCompressionStream : public TCustomZStream {
 public:
  explicit TZCompressionStream(TStream &Dest, TZCompressionLevel CompressionLevel = zcDefault,
                               int WindowBits = 15);
  TZCompressionStream(TZCompressionLevel CompressionLevel, TStream &Dest);
  // Finishes the deflate data when Finish was not called, without raising: a failure there is
  // lost, so writers that report success call Finish themselves.
  ~TZCompressionStream() override;

  using TCustomZStream::Read;
  using TCustomZStream::Write;
  // Raises EZCompressionError "Invalid ZStream operation!".
  int64_t Read(void *Buffer, int64_t Count) override;
  // Compresses Count bytes and returns Count; failures raise (a failure of a parallel block's
  // deflate or output here or at Finish). Raises "Invalid ZStream operation!" after Finish.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Only (0, soCurrent) is allowed: the number of bytes written so far. Anything else raises
  // EZCompressionError "Invalid ZStream operation!".
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Ends the deflate data and writes all output still held to the destination. Raises when
  // zlib or the destination fails; a destination that failed here is incomplete. Later calls
  // do nothing.
  void Finish();

  // Percentage saved: (1 - bytes out / bytes in) * 100; 0 before any data.
  float CompressionRate() const;

 protected:
  [[noreturn]] void RaiseInvalidOperation() const override;

 private:
  // Deflates Count bytes on the caller's thread.
  void DeflateHere(const uint8_t *Data, int64_t Count);
  // Keeps the last 32 KiB deflated on the caller's thread, the first parallel block's dictionary.
  void KeepHistory(const uint8_t *Data, int64_t Count);
  // Ends the caller's thread's part with a sync flush and hands the rest to the threads.
  void StartParallel();
  // Bytes taken and bytes of compressed output so far.
  int64_t TotalIn() const;
  int64_t TotalOut() const;
  // Writes one block of compressed output to the destination.
  void WriteOutput(const uint8_t *Data, int64_t Count);
  // Writes the filled part of the buffer and empties it.
  void FlushOutput();

  THandleStream *FHandleStream;  // the destination when it is a handle stream
  int FLevel;                    // zlib's level
  int FThreads = 1;              // deflate threads for long raw deflate data; 1: none
  bool FFinished = false;
};
