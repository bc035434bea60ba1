#include "engine/streams/compress.h"

#include "core/format.h"
#include "core/tempfile.h"
#include "core/translation.h"
#include "platform/winerror.h"

#include <zlib.h>

#include <algorithm>

namespace {

// zlib takes 32-bit counts; larger requests are handed over in pieces of this size.
constexpr int64_t MaxZlibChunk = int64_t(1) << 30;
// Inflated bytes are skipped in pieces of this size.
constexpr int SkipPieceSize = 8192;

// zlib's text for one of its result codes.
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

QString InvalidOperationText()
{
  return U_("Invalid ZStream operation!");
}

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

}  // namespace

// ---- zstream::EWriteFileStreamError ------------------------------------------------------

zstream::EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : EStreamError(SystemErrorMessage(static_cast<uint32_t>(ECode)), static_cast<uint32_t>(ECode))
{
}

// ---- TCustomZStream -------------------------------------------------------------------------

struct TCustomZStream::TZState {
  z_stream Stream{};
};

TCustomZStream::TCustomZStream(TStream &Stream)
    : FStream(Stream), FStreamStartPos(Stream.Position()), FStreamPos(FStreamStartPos),
      FZ(std::make_unique<TZState>()), FBuffer(new uint8_t[BufferSize])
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

TZDecompressionStream::TZDecompressionStream(TStream &Source, int64_t ALength, int WindowBits)
    : TCustomZStream(Source), FSLength(0), FLength(ALength)
{
  FZ->Stream.next_in = FBuffer.get();
  FZ->Stream.avail_in = 0;
  FSLength = ALength > 0 ? ALength : Source.Size();
  const int result = inflateInit2(&FZ->Stream, WindowBits);
  if (result < 0 && result != Z_BUF_ERROR)
    throw EZDecompressionError(ZlibResultText(result));
}

TZDecompressionStream::~TZDecompressionStream()
{
  inflateEnd(&FZ->Stream);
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
  auto *out = static_cast<Bytef *>(Buffer);
  int64_t left = Count;
  bool inputAtEnd = false;
  while (left > 0 && FLastResult != Z_STREAM_END) {
    if (FZ->Stream.avail_in == 0 && !inputAtEnd) {
      const int64_t want = std::min<int64_t>(BufferSize, FSLength);
      const int64_t got = want > 0 ? FStream.Read(FBuffer.get(), want) : 0;
      if (got > 0) {
        FSLength -= got;
        FStreamPos += got;
        FZ->Stream.next_in = FBuffer.get();
        FZ->Stream.avail_in = static_cast<uInt>(got);
        DoStreamProgress();
      } else {
        // zlib may still hold output of input it has already taken: drain it before stopping
        inputAtEnd = true;
      }
    }
    const auto room = static_cast<uInt>(std::min(left, MaxZlibChunk));
    FZ->Stream.next_out = out;
    FZ->Stream.avail_out = room;
    FLastResult = inflate(&FZ->Stream, Z_NO_FLUSH);
    const int64_t produced = room - FZ->Stream.avail_out;
    out += produced;
    left -= produced;
    // A stream that asks for a preset dictionary would make no progress on any later call.
    if (FLastResult == Z_NEED_DICT || (FLastResult < 0 && FLastResult != Z_BUF_ERROR))
      throw EZDecompressionError(ZlibResultText(FLastResult));
    if (inputAtEnd && produced == 0 && FLastResult != Z_STREAM_END)
      break;
  }
  if (FLastResult == Z_STREAM_END && FZ->Stream.avail_in > 0) {
    // The bytes after the deflate data belong to whoever reads the source next.
    FStreamPos -= FZ->Stream.avail_in;
    FSLength += FZ->Stream.avail_in;
    FStream.SetPosition(FStreamPos);
    FZ->Stream.avail_in = 0;
  }
  return Count - left;
}

int64_t TZDecompressionStream::Write(const void *, int64_t)
{
  throw EZDecompressionError(InvalidOperationText());
}

void TZDecompressionStream::Skip(int64_t Count)
{
  Bytef piece[SkipPieceSize];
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
  const auto produced = static_cast<int64_t>(FZ->Stream.total_out);
  if (Offset == 0 && Origin == TSeekOrigin::soBeginning) {
    const int result = inflateReset(&FZ->Stream);
    if (result < 0)
      throw EZDecompressionError(ZlibResultText(result));
    FZ->Stream.next_in = FBuffer.get();
    FZ->Stream.avail_in = 0;
    FLastResult = Z_OK;
    FStream.SetPosition(FStreamStartPos);
    FStreamPos = FStreamStartPos;
    FSLength = FLength > 0 ? FLength : FStream.Size();
  } else if (Origin == TSeekOrigin::soCurrent && Offset >= 0) {
    Skip(Offset);
  } else if (Origin == TSeekOrigin::soBeginning) {
    if (Offset > produced)
      Skip(Offset - produced);
  } else if (Origin == TSeekOrigin::soEnd && Offset == 0) {
    Bytef piece[SkipPieceSize];
    while (Read(piece, SkipPieceSize) == SkipPieceSize) {
    }
  } else {
    RaiseInvalidOperation();
  }
  return static_cast<int64_t>(FZ->Stream.total_out);
}

// ---- TZCompressionStream --------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream &Dest, TZCompressionLevel CompressionLevel,
                                         int WindowBits)
    : TCustomZStream(Dest), FHandleStream(dynamic_cast<THandleStream *>(&Dest))
{
  FZ->Stream.next_out = FBuffer.get();
  FZ->Stream.avail_out = BufferSize;
  const int result = deflateInit2(&FZ->Stream, ZlibLevel(CompressionLevel), Z_DEFLATED, WindowBits,
                                  8, Z_DEFAULT_STRATEGY);
  if (result < 0)
    throw EZCompressionError(ZlibResultText(result));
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
  auto *in = static_cast<const Bytef *>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const auto piece = static_cast<uInt>(std::min(left, MaxZlibChunk));
    FZ->Stream.next_in = const_cast<Bytef *>(in);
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
    in += piece;
    left -= piece;
  }
  FZ->Stream.next_in = nullptr;
  return Count;
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  if (Offset != 0 || Origin != TSeekOrigin::soCurrent)
    RaiseInvalidOperation();
  return static_cast<int64_t>(FZ->Stream.total_in);
}

void TZCompressionStream::Finish()
{
  if (FFinished)
    return;
  // Marked first: after a failure here the stream is not finished a second time.
  FFinished = true;
  FZ->Stream.next_in = nullptr;
  FZ->Stream.avail_in = 0;
  RestoreStreamPosition();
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
  if (FZ->Stream.total_in == 0)
    return 0.0f;
  return (1.0f - float(FZ->Stream.total_out) / float(FZ->Stream.total_in)) * 100.0f;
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
