#include "engine/streams/compress.h"

#include "core/format.h"
#include "core/tempfile.h"
#include "core/translation.h"
#include "engine/streams/paralleldeflate.h"
#include "engine/streams/zlibresult.h"
#include "platform/winerror.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <QThread>

#include <algorithm>
#include <vector>

QString ZlibResultText(int Result)
{
  switch (Result) {
    case Z_NEED_DICT: return QStringLiteral("need dictionary");
    case Z_STREAM_END: return QStringLiteral("stream end");
    case Z_OK: return QString();
    case Z_ERRNO: return QStringLiteral("file error");
    case Z_STREAM_ERROR: return QStringLiteral("stream error");
    case Z_DATA_ERROR: return QStringLiteral("data error");
    case Z_MEM_ERROR: return QStringLiteral("insufficient memory");
    case Z_BUF_ERROR: return QStringLiteral("buffer error");
    case Z_VERSION_ERROR: return QStringLiteral("incompatible version");
    default: return QString();
  }
}

namespace {

// zlib takes 32-bit counts; larger requests are handed over in pieces of this size.
constexpr int64_t MaxZlibChunk = int64_t(1) << 30;
// Inflated bytes are skipped in pieces of this size.
constexpr int SkipPieceSize = 8192;
// Raw deflate data longer than this are deflated on all cores; shorter ones on the caller's
// thread alone, where starting threads would cost more than they save.
constexpr int64_t ParallelThreshold = int64_t(1) << 20;
// An upper bound on the deflate threads however many cores a machine reports.
constexpr int MaxDeflateThreads = 64;

QString InvalidOperationText()
{
  return U_("Invalid ZStream operation!");
}

// The inflater behind a decompression stream: raw deflate goes through ISA-L's inflate, which
// is several times faster than zlib's; the zlib format and smaller windows stay with zlib.
class TInflater {
 public:
  virtual ~TInflater() = default;
  virtual void SetInput(uint8_t *Data, uint32_t Count) = 0;
  // Input taken but not inflated yet.
  virtual uint32_t AvailIn() const = 0;
  // At the end of the deflate data: the number of bytes taken that lie behind it, which the
  // inflater then forgets.
  virtual uint32_t TakeUnused()
  {
    const uint32_t unused = AvailIn();
    SetInput(nullptr, 0);
    return unused;
  }
  // Inflates into Out, at most Room bytes; Produced is what came out. True at the end of the
  // deflate data. Damaged data raise EZDecompressionError with zlib's text.
  virtual bool Inflate(uint8_t *Out, uint32_t Room, uint32_t &Produced) = 0;
  // Starts again before the first byte of deflate data, without input.
  virtual void Reset() = 0;
};

class TZlibInflater final : public TInflater {
 public:
  explicit TZlibInflater(int WindowBits)
  {
    const int result = inflateInit2(&FStream, WindowBits);
    if (result < 0 && result != Z_BUF_ERROR)
      throw EZDecompressionError(ZlibResultText(result));
  }
  ~TZlibInflater() override { inflateEnd(&FStream); }

  void SetInput(uint8_t *Data, uint32_t Count) override
  {
    FStream.next_in = Data;
    FStream.avail_in = Count;
  }
  uint32_t AvailIn() const override { return FStream.avail_in; }
  bool Inflate(uint8_t *Out, uint32_t Room, uint32_t &Produced) override
  {
    FStream.next_out = Out;
    FStream.avail_out = Room;
    const int result = inflate(&FStream, Z_NO_FLUSH);
    Produced = Room - FStream.avail_out;
    // A stream that asks for a preset dictionary would make no progress on any later call.
    if (result == Z_NEED_DICT || (result < 0 && result != Z_BUF_ERROR))
      throw EZDecompressionError(ZlibResultText(result));
    return result == Z_STREAM_END;
  }
  void Reset() override
  {
    const int result = inflateReset(&FStream);
    if (result < 0)
      throw EZDecompressionError(ZlibResultText(result));
    FStream.avail_in = 0;
  }

 private:
  z_stream FStream{};
};

class TIsalInflater final : public TInflater {
 public:
  TIsalInflater() : FState(std::make_unique<inflate_state>()) { Reset(); }

  void SetInput(uint8_t *Data, uint32_t Count) override
  {
    FState->next_in = Data;
    FState->avail_in = Count;
  }
  uint32_t AvailIn() const override { return FState->avail_in; }
  // ISA-L reads ahead into a bit buffer; the whole bytes left there follow the deflate data
  // (the bits of a part byte are the last block's padding).
  uint32_t TakeUnused() override
  {
    const uint32_t unused = FState->avail_in + uint32_t(std::max(FState->read_in_length, 0) / 8);
    FState->avail_in = 0;
    FState->read_in = 0;
    FState->read_in_length = 0;
    return unused;
  }
  bool Inflate(uint8_t *Out, uint32_t Room, uint32_t &Produced) override
  {
    Produced = 0;
    // Damaged data stay damaged, as with zlib: every later call raises too.
    if (FFailed)
      throw EZDecompressionError(ZlibResultText(Z_DATA_ERROR));
    FState->next_out = Out;
    FState->avail_out = Room;
    const int result = isal_inflate(FState.get());
    Produced = Room - FState->avail_out;
    if (result < 0 || result == ISAL_NEED_DICT) {
      FFailed = true;
      throw EZDecompressionError(ZlibResultText(Z_DATA_ERROR));
    }
    return FState->block_state == ISAL_BLOCK_FINISH;
  }
  void Reset() override
  {
    isal_inflate_init(FState.get());
    FState->crc_flag = ISAL_DEFLATE;  // raw deflate; the callers sum the data themselves
    FState->hist_bits = 0;            // the whole 32 KiB window
    FFailed = false;
  }

 private:
  std::unique_ptr<inflate_state> FState;
  bool FFailed = false;
};

int ZlibLevel(TZCompressionLevel Level)
{
  switch (Level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcMax: return Z_BEST_COMPRESSION;
    case zcDefault:
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// The threads a long raw deflate stream is deflated on: the cores this process may run on.
int DeflateThreads() { return std::clamp(QThread::idealThreadCount(), 1, MaxDeflateThreads); }

}  // namespace

// ---- zstream::EWriteFileStreamError ------------------------------------------------------

zstream::EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : EStreamError(SystemErrorMessage(static_cast<uint32_t>(ECode)), static_cast<uint32_t>(ECode))
{
}

// ---- TCustomZStream -------------------------------------------------------------------------

struct TCustomZStream::TZState {
  z_stream Stream{};                           // the deflater on the caller's thread
  std::unique_ptr<TInflater> Inflater;         // decompression
  int64_t TotalOut = 0;                        // decompression: inflated bytes so far
  std::unique_ptr<TParallelDeflate> Parallel;  // compression past ParallelThreshold
  std::vector<uint8_t> History;                // the last 32 KiB deflated on the caller's thread
};

TCustomZStream::TCustomZStream(TStream &Stream, std::unique_ptr<uint8_t[]> Buffer)
    : FStream(Stream),
      FStreamStartPos(Stream.Position()),
      FStreamPos(FStreamStartPos),
      FZ(std::make_unique<TZState>()),
      FBuffer(Buffer ? std::move(Buffer) : std::unique_ptr<uint8_t[]>(new uint8_t[BufferSize]))
{
}

TCustomZStream::~TCustomZStream() = default;

int64_t TCustomZStream::Read(QByteArray &Bytes, int64_t Offset, int64_t Count)
{
  if (Offset < 0 || Count < 0 || Offset > Bytes.size() || Count > Bytes.size() - Offset)
    RaiseInvalidOperation();
  return Read(Bytes.data() + Offset, Count);
}

int64_t TCustomZStream::Write(const QByteArray &Bytes, int64_t Offset, int64_t Count)
{
  if (Offset < 0 || Count < 0 || Offset > Bytes.size() || Count > Bytes.size() - Offset)
    RaiseInvalidOperation();
  return Write(Bytes.constData() + Offset, Count);
}

void TCustomZStream::SetSize(int64_t)
{
  RaiseInvalidOperation();
}

void TCustomZStream::DoStreamProgress()
{
  if (FOnProgress)
    FOnProgress(*this);
}

void TCustomZStream::RestoreStreamPosition()
{
  if (FStream.Position() != FStreamPos)
    FStream.SetPosition(FStreamPos);
}

// ---- TZDecompressionStream ------------------------------------------------------------------

namespace {

// What the raw decompression streams of a thread leave for the next one: an inflater and an
// input block (at most one of each per thread).
struct TSpareInflate {
  std::unique_ptr<TInflater> Inflater;
  std::unique_ptr<uint8_t[]> Buffer;
};
thread_local TSpareInflate SpareInflate;

}  // namespace

TZDecompressionStream::TZDecompressionStream(TStream &Source, int64_t ALength, int WindowBits)
    : TCustomZStream(Source, WindowBits == -MAX_WBITS ? std::move(SpareInflate.Buffer) : nullptr),
      FSLength(0),
      FLength(ALength),
      FRaw(WindowBits == -MAX_WBITS)
{
  FSLength = ALength > 0 ? ALength : Source.Size();
  if (FRaw && SpareInflate.Inflater) {
    FZ->Inflater = std::move(SpareInflate.Inflater);
    FZ->Inflater->Reset();
  } else if (FRaw) {
    FZ->Inflater = std::make_unique<TIsalInflater>();
  } else {
    FZ->Inflater = std::make_unique<TZlibInflater>(WindowBits);
  }
}

TZDecompressionStream::~TZDecompressionStream()
{
  if (!FRaw)
    return;
  if (FZ->Inflater && !SpareInflate.Inflater)
    SpareInflate.Inflater = std::move(FZ->Inflater);
  if (FBuffer && !SpareInflate.Buffer)
    SpareInflate.Buffer = std::move(FBuffer);
}

void TZDecompressionStream::RaiseInvalidOperation() const
{
  throw EZDecompressionError(InvalidOperationText());
}

int64_t TZDecompressionStream::Read(void *Buffer, int64_t Count)
{
  if (Count <= 0)
    return 0;
  RestoreStreamPosition();
  TInflater &inflater = *FZ->Inflater;
  auto *out = static_cast<uint8_t *>(Buffer);
  int64_t left = Count;
  bool inputAtEnd = false;
  while (left > 0 && !FEnded) {
    if (inflater.AvailIn() == 0 && !inputAtEnd) {
      const int64_t want = std::min<int64_t>(BufferSize, FSLength);
      const int64_t got = want > 0 ? FStream.Read(FBuffer.get(), want) : 0;
      if (got > 0) {
        FSLength -= got;
        FStreamPos += got;
        inflater.SetInput(FBuffer.get(), uint32_t(got));
        DoStreamProgress();
      } else {
        // The inflater may still hold output of input it has already taken: drain it first.
        inputAtEnd = true;
      }
    }
    uint32_t produced = 0;
    FEnded = inflater.Inflate(out, uint32_t(std::min(left, MaxZlibChunk)), produced);
    out += produced;
    left -= produced;
    FZ->TotalOut += produced;
    if (inputAtEnd && produced == 0 && !FEnded)
      break;
  }
  if (FEnded) {
    // The bytes after the deflate data belong to whoever reads the source next.
    if (const uint32_t unused = inflater.TakeUnused()) {
      FStreamPos -= unused;
      FSLength += unused;
      FStream.SetPosition(FStreamPos);
    }
  }
  return Count - left;
}

int64_t TZDecompressionStream::Write(const void *, int64_t)
{
  throw EZDecompressionError(InvalidOperationText());
}

void TZDecompressionStream::Skip(int64_t Count)
{
  uint8_t piece[SkipPieceSize];
  while (Count > 0) {
    const int64_t want = std::min<int64_t>(Count, SkipPieceSize);
    const int64_t got = Read(piece, want);
    Count -= got;
    if (got < want)
      break;
  }
}

int64_t TZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  const int64_t produced = FZ->TotalOut;
  if (Offset == 0 && Origin == TSeekOrigin::soBeginning) {
    FZ->Inflater->Reset();
    FZ->TotalOut = 0;
    FEnded = false;
    FStream.SetPosition(FStreamStartPos);
    FStreamPos = FStreamStartPos;
    FSLength = FLength > 0 ? FLength : FStream.Size();
  } else if (Origin == TSeekOrigin::soCurrent && Offset >= 0) {
    Skip(Offset);
  } else if (Origin == TSeekOrigin::soBeginning) {
    if (Offset > produced)
      Skip(Offset - produced);
  } else if (Origin == TSeekOrigin::soEnd && Offset == 0) {
    uint8_t piece[SkipPieceSize];
    while (Read(piece, SkipPieceSize) == SkipPieceSize) {
    }
  } else {
    RaiseInvalidOperation();
  }
  return FZ->TotalOut;
}

// ---- TZCompressionStream --------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream &Dest, TZCompressionLevel CompressionLevel,
                                         int WindowBits)
    : TCustomZStream(Dest),
      FHandleStream(dynamic_cast<THandleStream *>(&Dest)),
      FLevel(ZlibLevel(CompressionLevel))
{
  FZ->Stream.next_out = FBuffer.get();
  FZ->Stream.avail_out = BufferSize;
  const int result =
      deflateInit2(&FZ->Stream, FLevel, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY);
  if (result < 0)
    throw EZCompressionError(ZlibResultText(result));
  // Raw deflate that compresses can go on in independent blocks; stored data gain nothing.
  if (WindowBits == -MAX_WBITS && FLevel != Z_NO_COMPRESSION)
    FThreads = DeflateThreads();
}

TZCompressionStream::TZCompressionStream(TZCompressionLevel CompressionLevel, TStream &Dest)
    : TZCompressionStream(Dest, CompressionLevel, 15)
{
}

TZCompressionStream::~TZCompressionStream()
{
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // Nothing leaves a destructor; callers that need to know call Finish.
    }
  }
  FZ->Parallel.reset();
  deflateEnd(&FZ->Stream);
}

void TZCompressionStream::RaiseInvalidOperation() const
{
  throw EZCompressionError(InvalidOperationText());
}

int64_t TZCompressionStream::Read(void *, int64_t)
{
  throw EZCompressionError(InvalidOperationText());
}

int64_t TZCompressionStream::Write(const void *Buffer, int64_t Count)
{
  if (FFinished)
    RaiseInvalidOperation();
  if (Count <= 0)
    return 0;
  RestoreStreamPosition();
  const auto *in = static_cast<const uint8_t *>(Buffer);
  int64_t left = Count;
  if (!FZ->Parallel && FThreads > 1) {
    // The first ParallelThreshold bytes on this thread; more start the threads.
    const int64_t serial = std::min(left, ParallelThreshold - int64_t(FZ->Stream.total_in));
    if (serial > 0) {
      DeflateHere(in, serial);
      KeepHistory(in, serial);
      in += serial;
      left -= serial;
    }
    if (left > 0)
      StartParallel();
  }
  if (FZ->Parallel)
    FZ->Parallel->Write(in, left);
  else
    DeflateHere(in, left);
  return Count;
}

void TZCompressionStream::DeflateHere(const uint8_t *Data, int64_t Count)
{
  while (Count > 0) {
    const auto piece = static_cast<uInt>(std::min(Count, MaxZlibChunk));
    FZ->Stream.next_in = const_cast<Bytef *>(Data);
    FZ->Stream.avail_in = piece;
    while (FZ->Stream.avail_in > 0) {
      const int result = deflate(&FZ->Stream, Z_NO_FLUSH);
      if (result < 0 && result != Z_BUF_ERROR)
        throw EZCompressionError(ZlibResultText(result));
      if (FZ->Stream.avail_out == 0) {
        FlushOutput();
        DoStreamProgress();
      }
    }
    Data += piece;
    Count -= piece;
  }
  FZ->Stream.next_in = nullptr;
}

void TZCompressionStream::KeepHistory(const uint8_t *Data, int64_t Count)
{
  std::vector<uint8_t> &history = FZ->History;
  const auto size = int64_t(TParallelDeflate::HistorySize);
  if (Count >= size) {
    history.assign(Data + Count - size, Data + Count);
    return;
  }
  const int64_t drop = std::max<int64_t>(0, int64_t(history.size()) + Count - size);
  history.erase(history.begin(), history.begin() + drop);
  history.insert(history.end(), Data, Data + Count);
}

void TZCompressionStream::StartParallel()
{
  // What this thread deflated ends byte-aligned and not final; the blocks follow it.
  for (;;) {
    const int result = deflate(&FZ->Stream, Z_SYNC_FLUSH);
    if (result < 0 && !(result == Z_BUF_ERROR && FZ->Stream.avail_out == 0))
      throw EZCompressionError(ZlibResultText(result));
    if (FZ->Stream.avail_out > 0)
      break;
    FlushOutput();
  }
  if (FZ->Stream.avail_out < BufferSize)
    FlushOutput();
  FZ->Parallel = std::make_unique<TParallelDeflate>(FLevel, FThreads,
                                                    [this](const uint8_t *Data, int64_t Count) {
                                                      RestoreStreamPosition();
                                                      WriteOutput(Data, Count);
                                                      FStreamPos = FStream.Position();
                                                      DoStreamProgress();
                                                    });
  FZ->Parallel->SetHistory(FZ->History.data(), int64_t(FZ->History.size()));
  FZ->History = std::vector<uint8_t>();
}

int64_t TZCompressionStream::TotalIn() const
{
  return int64_t(FZ->Stream.total_in) + (FZ->Parallel ? FZ->Parallel->TotalIn() : 0);
}

int64_t TZCompressionStream::TotalOut() const
{
  return int64_t(FZ->Stream.total_out) + (FZ->Parallel ? FZ->Parallel->TotalOut() : 0);
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  if (Offset != 0 || Origin != TSeekOrigin::soCurrent)
    RaiseInvalidOperation();
  return TotalIn();
}

void TZCompressionStream::Finish()
{
  if (FFinished)
    return;
  // Marked first: after a failure here the stream is not finished a second time.
  FFinished = true;
  RestoreStreamPosition();
  if (FZ->Parallel) {
    FZ->Parallel->Finish();
    return;
  }
  FZ->Stream.next_in = nullptr;
  FZ->Stream.avail_in = 0;
  while (true) {
    const int result = deflate(&FZ->Stream, Z_FINISH);
    if (result == Z_STREAM_END)
      break;
    if (result < 0 && !(result == Z_BUF_ERROR && FZ->Stream.avail_out == 0))
      throw EZCompressionError(ZlibResultText(result));
    if (FZ->Stream.avail_out == 0)
      FlushOutput();
  }
  if (FZ->Stream.avail_out < BufferSize)
    FlushOutput();
}

float TZCompressionStream::CompressionRate() const
{
  const int64_t in = TotalIn();
  if (in == 0)
    return 0.0f;
  return (1.0f - float(TotalOut()) / float(in)) * 100.0f;
}

void TZCompressionStream::FlushOutput()
{
  WriteOutput(FBuffer.get(), BufferSize - FZ->Stream.avail_out);
  FZ->Stream.next_out = FBuffer.get();
  FZ->Stream.avail_out = BufferSize;
  FStreamPos = FStream.Position();
}

void TZCompressionStream::WriteOutput(const uint8_t *Data, int64_t Count)
{
  if (!FHandleStream) {
    FStream.WriteBuffer(Data, Count);
    return;
  }
  int64_t written = 0;
  if (const uint32_t err = WriteAll(FHandleStream->Handle(), reinterpret_cast<const char *>(Data),
                                    Count, written))
    throw zstream::EWriteFileStreamError(int(err));
  if (written < Count)
    throw zstream::EWriteFileStreamError(int(platform::ERROR_WRITE_FAULT));
}
