#include "engine/streams/compress.h"
#include "engine/streams/paralleldeflate.h"
#include "support/testutil.h"
#include "support/tools.h"

#include "core/filestream.h"
#include "core/stream.h"
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// ---- Helpers ---------------------------------------------------------------------------------

bool PythonAvailable()
{
  static const bool available = RunPython(QStringLiteral("import zlib")).Ok();
  return available;
}

#define REQUIRE_PYTHON()                                              \
  do {                                                                \
    if (!PythonAvailable())                                           \
      QY_MISSING_PEER("/usr/bin/python3 with zlib is not usable");     \
  } while (false)

// Raw deflate of stdin by python's zlib at level 6.
constexpr const char *PyRawDeflate =
    "import sys, zlib\n"
    "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
    "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n";
constexpr const char *PyRawInflate =
    "import sys, zlib\n"
    "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15))\n";
constexpr const char *PyZlibInflate =
    "import sys, zlib\n"
    "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n";

// Random bytes (kept as stored blocks by deflate) followed by repetitive text (compressed well):
// several 64 KiB blocks of compressed data either way.
QByteArray TestData(int RandomBytes, int TextLines)
{
  QByteArray data;
  std::mt19937 random(4711);
  data.reserve(RandomBytes + TextLines * 40);
  for (int i = 0; i < RandomBytes; ++i)
    data.append(char(random() & 0xFF));
  for (int i = 0; i < TextLines; ++i)
    data.append(QByteArray("line ") + QByteArray::number(i * 7919 % 100003) + " of the test text\n");
  return data;
}

const QByteArray &SampleData()
{
  static const QByteArray data = TestData(200000, 12000);
  return data;
}

// A memory stream that records the reads and writes made on it.
class TRecordingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void *Buffer, int64_t Count) override
  {
    const int64_t n = TMemoryStream::Read(Buffer, Count);
    ReadCounts.push_back(Count);
    FurthestRead = std::max(FurthestRead, Position());
    return n;
  }
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    Writes.push_back({Position(), Count});
    return TMemoryStream::Write(Buffer, Count);
  }
  struct TWrite {
    int64_t Position;
    int64_t Count;
  };
  std::vector<int64_t> ReadCounts;
  std::vector<TWrite> Writes;
  int64_t FurthestRead = 0;
};

QByteArray ReadAll(TStream &Stream, int64_t Piece = 10007)
{
  QByteArray result;
  QByteArray piece(int(Piece), Qt::Uninitialized);
  int64_t n;
  while ((n = Stream.Read(piece.data(), Piece)) > 0)
    result.append(piece.constData(), int(n));
  return result;
}

// The raw deflate stream of SampleData made by python, and the source layout used by the
// inflate tests: a prefix, the deflate data, a trailer.
struct TDeflateSource {
  static const QByteArray &Deflate()
  {
    static const QByteArray deflate = PythonFilter(PyRawDeflate, SampleData());
    return deflate;
  }
  static QByteArray Prefix() { return QByteArrayLiteral("PRE"); }
  static QByteArray Trailer() { return QByteArrayLiteral("TRAILER-12345678"); }
  static QByteArray Whole() { return Prefix() + Deflate() + Trailer(); }
};

// ---- Inflate ---------------------------------------------------------------------------------

// Python's deflate data followed by more bytes, in memory and in a file: everything is inflated,
// the source is left at the trailer, and reading on gives nothing.
TEST(ZDecompressionStream, InflatesPythonDeflateAndStopsAtTheTrailer)
{
  REQUIRE_PYTHON();
  const QByteArray whole = TDeflateSource::Whole();
  const int64_t start = TDeflateSource::Prefix().size();
  const int64_t deflateSize = TDeflateSource::Deflate().size();
  ASSERT_GT(deflateSize, 3 * TCustomZStream::BufferSize);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("body.bin"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(whole);
  }

  // 0: the source's whole size; the exact body length; more than the body.
  for (const int64_t limit : {int64_t(0), deflateSize, deflateSize + 10}) {
    TMemoryStream memory(whole);
    TExtFileStream file(path, fmOpenRead);
    for (TStream *source : {static_cast<TStream *>(&memory), static_cast<TStream *>(&file)}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << (source == &file ? " file" : " memory"));
      source->SetPosition(start);
      TZDecompressionStream inflater(*source, limit, -15);
      EXPECT_EQ(ReadAll(inflater), SampleData());
      char byte;
      EXPECT_EQ(inflater.Read(&byte, 1), 0);
      EXPECT_EQ(source->Position(), start + deflateSize);
      QByteArray rest(int(TDeflateSource::Trailer().size()), Qt::Uninitialized);
      EXPECT_EQ(source->ReadFully(rest.data(), rest.size()), rest.size());
      EXPECT_EQ(rest, TDeflateSource::Trailer());
    }
  }
}

// Compressed input is read in 64 KiB pieces, with a progress call after each.
TEST(ZDecompressionStream, ReadsCompressedInputInBlocksWithProgress)
{
  REQUIRE_PYTHON();
  TRecordingStream source(TDeflateSource::Whole());
  source.SetPosition(TDeflateSource::Prefix().size());
  TZDecompressionStream inflater(source, 0, -15);
  int progress = 0;
  inflater.SetOnProgress([&](TCustomZStream &Sender) {
    EXPECT_EQ(&Sender, &inflater);
    ++progress;
  });
  EXPECT_EQ(ReadAll(inflater, 1 << 20), SampleData());
  const int64_t deflateSize = TDeflateSource::Deflate().size();
  const auto blocks = int((deflateSize + TCustomZStream::BufferSize - 1) / TCustomZStream::BufferSize);
  EXPECT_EQ(progress, blocks);
  ASSERT_EQ(int(source.ReadCounts.size()), blocks);
  for (size_t i = 0; i + 1 < source.ReadCounts.size(); ++i)
    EXPECT_EQ(source.ReadCounts[i], TCustomZStream::BufferSize) << "read " << i;
  EXPECT_LE(source.ReadCounts.back(), TCustomZStream::BufferSize);
}

// Highly compressible data: zlib still holds output when all input is taken; every byte of it
// must come out, whatever the size of the reads.
TEST(ZDecompressionStream, DrainsPendingOutputAfterTheLastInput)
{
  const QByteArray plain((3 << 20) + 1, '\0');
  TMemoryStream packed;
  {
    TZCompressionStream deflater(packed, zcDefault, -15);
    deflater.WriteBuffer(plain.constData(), plain.size());
    deflater.Finish();
  }
  for (const int piece : {512 * 1024, 1 << 20, 4096}) {
    SCOPED_TRACE(piece);
    packed.SetPosition(0);
    TZDecompressionStream inflater(packed, packed.Size(), -15);
    EXPECT_EQ(ReadAll(inflater, piece), plain);
  }
}

// A length limit is never passed, even though the deflate data goes on; the output is a
// prefix of the data and ends quietly.
TEST(ZDecompressionStream, NeverReadsPastTheLengthLimit)
{
  REQUIRE_PYTHON();
  const int64_t start = TDeflateSource::Prefix().size();
  const int64_t deflateSize = TDeflateSource::Deflate().size();
  for (const int64_t limit : {int64_t(1000), int64_t(TCustomZStream::BufferSize),
                              int64_t(TCustomZStream::BufferSize + 4465), deflateSize - 1}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    TRecordingStream source(TDeflateSource::Whole());
    source.SetPosition(start);
    TZDecompressionStream inflater(source, limit, -15);
    const QByteArray out = ReadAll(inflater);
    EXPECT_LE(source.FurthestRead, start + limit);
    EXPECT_LT(out.size(), SampleData().size());
    EXPECT_GT(out.size(), 0);
    EXPECT_TRUE(SampleData().startsWith(out));
    EXPECT_EQ(inflater.SLength(), 0);
  }
}

// Damaged data raises "data error", also after a good part has been inflated.
TEST(ZDecompressionStream, DamagedDataRaises)
{
  REQUIRE_PYTHON();
  // Valid blocks of text, flushed, then a block of the reserved type.
  const QByteArray goodThenBad =
      PythonFilter("import sys, zlib\n"
             "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
             "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush(zlib.Z_FULL_FLUSH)"
             " + b'\\x07\\x00\\x00\\x00')\n",
             SampleData());
  const QByteArray cases[] = {
      QByteArray::fromHex("07000000"),                                 // reserved block type
      QByteArray::fromHex("0105000000") + QByteArray("hello world"),   // stored length != ~NLEN
      goodThenBad,
  };
  for (const QByteArray &data : cases) {
    SCOPED_TRACE(data.left(8).toHex().toStdString());
    TMemoryStream source(data);
    TZDecompressionStream inflater(source, 0, -15);
    QByteArray piece(4096, Qt::Uninitialized);
    int64_t produced = 0;
    try {
      while (const int64_t n = inflater.Read(piece.data(), piece.size()))
        produced += n;
      ADD_FAILURE() << "no exception after " << produced << " bytes";
    } catch (const EZDecompressionError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("data error"));
    }
  }
}

// Raw streams made one after another on one thread, as a worker unpacks many small files: each
// starts clean, whatever the one before it met (damaged data, a stream left half read, a stream
// that ended), and on other threads too.
TEST(ZDecompressionStream, StreamsInARowStartCleanWhateverTheOneBeforeMet)
{
  REQUIRE_PYTHON();
  const QByteArray small = QByteArray("a small file of the backup\n").repeated(40);
  const QByteArray smallDeflate = PythonFilter(PyRawDeflate, small);
  const QByteArray damaged = QByteArray::fromHex("07000000");
  enum TBefore { bNone, bDamaged, bHalfRead, bEnded };
  const TBefore befores[] = {bNone, bDamaged, bHalfRead, bEnded, bDamaged, bHalfRead};
  const auto inflateOnce = [&](TBefore Before) {
    if (Before == bDamaged) {
      TMemoryStream source(damaged);
      TZDecompressionStream inflater(source, 0, -15);
      QByteArray piece(4096, Qt::Uninitialized);
      EXPECT_THROW(inflater.Read(piece.data(), piece.size()), EZDecompressionError);
    } else if (Before == bHalfRead) {
      TMemoryStream source(TDeflateSource::Deflate());
      TZDecompressionStream inflater(source, 0, -15);
      QByteArray piece(70000, Qt::Uninitialized);
      EXPECT_EQ(inflater.Read(piece.data(), piece.size()), piece.size());
    } else if (Before == bEnded) {
      TMemoryStream source(TDeflateSource::Deflate());
      TZDecompressionStream inflater(source, 0, -15);
      EXPECT_EQ(ReadAll(inflater), SampleData());
    }
    // The file after it: its data whole, the source left right after its deflate data.
    TMemoryStream source(smallDeflate + TDeflateSource::Trailer());
    TZDecompressionStream inflater(source, 0, -15);
    EXPECT_EQ(ReadAll(inflater, 1000), small);
    EXPECT_EQ(source.Position(), smallDeflate.size());
  };
  for (const TBefore before : befores) {
    SCOPED_TRACE(int(before));
    inflateOnce(before);
  }
  // Another thread meanwhile: its streams are its own.
  std::unique_ptr<QThread> other(QThread::create([&] {
    for (const TBefore before : befores)
      inflateOnce(before);
  }));
  other->start();
  inflateOnce(bHalfRead);
  other->wait();
}

// The zlib format with window bits 15; a zlib stream that needs a preset dictionary raises
// instead of waiting forever for one.
TEST(ZDecompressionStream, ZlibFormatAndPresetDictionary)
{
  REQUIRE_PYTHON();
  TMemoryStream zlibData(PythonFilter("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))\n",
                                SampleData()));
  TZDecompressionStream inflater(zlibData);
  EXPECT_EQ(ReadAll(inflater), SampleData());

  TMemoryStream withDictionary(
      PythonFilter("import sys, zlib\n"
             "c = zlib.compressobj(zdict=b'line of the test text')\n"
             "sys.stdout.buffer.write(c.compress(b'line 1 of the test text') + c.flush())\n"));
  TZDecompressionStream needsDictionary(withDictionary);
  char buffer[100];
  try {
    needsDictionary.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no exception";
  } catch (const EZDecompressionError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("need dictionary"));
  }
}

TEST(ZDecompressionStream, SeekSkipsRewindsAndRejectsTheRest)
{
  REQUIRE_PYTHON();
  const QByteArray &data = SampleData();
  TMemoryStream source(TDeflateSource::Whole());
  const int64_t start = TDeflateSource::Prefix().size();
  const int64_t deflateSize = TDeflateSource::Deflate().size();
  source.SetPosition(start);
  TZDecompressionStream inflater(source, deflateSize, -15);

  auto readSome = [&](int Count) {
    QByteArray out(Count, Qt::Uninitialized);
    out.resize(int(inflater.Read(out.data(), Count)));
    return out;
  };
  auto expectInvalid = [&](int64_t Offset, TSeekOrigin Origin) {
    try {
      inflater.Seek(Offset, Origin);
      ADD_FAILURE() << "no exception for offset " << Offset << " origin " << int(Origin);
    } catch (const EZDecompressionError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid ZStream operation!"));
    }
  };

  // The inflated size; then a rewind reads again from the start, with the limit restored.
  EXPECT_EQ(inflater.Seek(0, TSeekOrigin::soEnd), data.size());
  EXPECT_EQ(source.Position(), start + deflateSize);
  EXPECT_EQ(inflater.Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(readSome(1000), data.left(1000));
  EXPECT_EQ(inflater.Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(ReadAll(inflater), data);
  EXPECT_EQ(inflater.Seek(0, TSeekOrigin::soBeginning), 0);

  // Forward from the beginning and from the current position; to the current position and
  // backwards nothing moves.
  EXPECT_EQ(inflater.Seek(150000, TSeekOrigin::soBeginning), 150000);
  EXPECT_EQ(readSome(100), data.mid(150000, 100));
  EXPECT_EQ(inflater.Seek(150100, TSeekOrigin::soBeginning), 150100);
  EXPECT_EQ(inflater.Seek(10, TSeekOrigin::soBeginning), 150100);
  EXPECT_EQ(inflater.Seek(99900, TSeekOrigin::soCurrent), 250000);
  EXPECT_EQ(inflater.Position(), 250000);
  EXPECT_EQ(readSome(50), data.mid(250000, 50));
  EXPECT_EQ(inflater.Seek(int64_t(data.size()) * 2, TSeekOrigin::soBeginning), data.size());

  expectInvalid(-1, TSeekOrigin::soCurrent);
  expectInvalid(1, TSeekOrigin::soEnd);
  expectInvalid(-1, TSeekOrigin::soEnd);
  try {
    inflater.Write("x", 1);
    ADD_FAILURE() << "Write did not raise";
  } catch (const EZDecompressionError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid ZStream operation!"));
  }
  EXPECT_THROW(inflater.SetSize(0), EZDecompressionError);
}

// Another user of the source may move it between two reads.
TEST(ZDecompressionStream, ResumesWhereItLeftTheSource)
{
  REQUIRE_PYTHON();
  TMemoryStream source(TDeflateSource::Whole());
  source.SetPosition(TDeflateSource::Prefix().size());
  TZDecompressionStream inflater(source, 0, -15);
  QByteArray out(70000, Qt::Uninitialized);
  ASSERT_EQ(inflater.Read(out.data(), out.size()), out.size());
  source.SetPosition(0);
  out += ReadAll(inflater);
  EXPECT_EQ(out, SampleData());

  // The byte-array form reads into the array from the offset.
  TMemoryStream again(TDeflateSource::Deflate());
  TZDecompressionStream inflater2(again, 0, -15);
  QByteArray bytes(20, '#');
  EXPECT_EQ(inflater2.Read(bytes, 5, 10), 10);
  EXPECT_EQ(bytes, QByteArray("#####") + SampleData().left(10) + QByteArray("#####"));
  EXPECT_THROW(inflater2.Read(bytes, 15, 10), EZDecompressionError);
}

// A source that gives at most Piece bytes per read, as a pipe may.
class TShortReadStream : public TMemoryStream {
 public:
  TShortReadStream(const QByteArray &Data, int64_t APiece) : TMemoryStream(Data), Piece(APiece) {}
  int64_t Read(void *Buffer, int64_t Count) override
  {
    return TMemoryStream::Read(Buffer, std::min(Count, Piece));
  }
  const int64_t Piece;
};

// Two deflate streams back to back, as the members of a gzip file: each inflater stops at the
// end of its own, wherever the pieces of input the source gives end (the inflater reads ahead
// and must give back what it took past the end).
TEST(ZDecompressionStream, StopsAtTheEndWhateverPiecesTheSourceGives)
{
  REQUIRE_PYTHON();
  const QByteArray second =
      PythonFilter(PyRawDeflate, QByteArray("the second member\n").repeated(300));
  const QByteArray whole = TDeflateSource::Deflate() + second + TDeflateSource::Trailer();
  for (const int64_t piece : {1, 2, 3, 5, 8, 13, 4093, 65536}) {
    SCOPED_TRACE(testing::Message() << "piece " << piece);
    TShortReadStream source(whole, piece);
    {
      TZDecompressionStream inflater(source, 0, -15);
      EXPECT_EQ(ReadAll(inflater), SampleData());
      EXPECT_EQ(source.Position(), TDeflateSource::Deflate().size());
    }
    {
      TZDecompressionStream inflater(source, 0, -15);
      EXPECT_EQ(ReadAll(inflater), QByteArray("the second member\n").repeated(300));
      EXPECT_EQ(source.Position(), whole.size() - TDeflateSource::Trailer().size());
    }
  }
}

// Raw deflate of one zero byte and then matches of 258 bytes at distance 1 (fixed Huffman
// codes), inflating to more than 4 GiB from 27 MB: the counts of inflated bytes are 64-bit.
TEST(ZDecompressionStream, CountsPastFourGibibytes)
{
  REQUIRE_PYTHON();
  const QByteArray deflate = PythonFilter(
      "import sys\n"
      "class W:\n"
      "  def __init__(s): s.acc, s.n, s.out = 0, 0, bytearray()\n"
      "  def bits(s, v, n):\n"
      "    s.acc |= v << s.n; s.n += n\n"
      "    while s.n >= 8: s.out.append(s.acc & 255); s.acc >>= 8; s.n -= 8\n"
      "  def code(s, c, n): s.bits(int(format(c, '0%db' % n)[::-1], 2), n)\n"
      "  def matches(s, k):\n"
      "    for _ in range(k): s.code(0xC5, 8); s.code(0, 5)\n"
      "w = W(); w.bits(1, 1); w.bits(1, 2); w.code(0x30, 8); w.matches(8)\n"
      "head = bytes(w.out); w.matches(8); unit = bytes(w.out[len(head):])\n"
      "mark = len(w.out); w.code(0, 7); w.bits(0, (8 - w.n) % 8)\n"
      "tail = bytes(w.out[mark:])\n"
      "sys.stdout.buffer.write(head + unit * int(sys.stdin.read()) + tail)\n",
      QByteArray("2100000"));
  const int64_t expected = 1 + int64_t(258) * 8 * (2100000 + 1);
  ASSERT_GT(expected, int64_t(1) << 32);
  TMemoryStream source(deflate);
  TZDecompressionStream inflater(source, 0, -15);
  QByteArray start(1000, Qt::Uninitialized);
  ASSERT_EQ(inflater.Read(start.data(), start.size()), start.size());
  EXPECT_EQ(start, QByteArray(1000, '\0'));
  EXPECT_EQ(inflater.Seek(0, TSeekOrigin::soEnd), expected);
  EXPECT_EQ(inflater.Position(), expected);
  EXPECT_EQ(source.Position(), deflate.size());
}

// ---- Deflate ---------------------------------------------------------------------------------

class ZCompressionLevels : public testing::TestWithParam<TZCompressionLevel> {};

// Our raw deflate at every level is read by python's zlib and by our inflate; the level is
// really applied (level 0 stores).
TEST_P(ZCompressionLevels, OutputReadByPythonAndByInflate)
{
  REQUIRE_PYTHON();
  const QByteArray &data = SampleData();
  TMemoryStream dest;
  dest.Write("XYZ", 3);
  {
    TZCompressionStream deflater(dest, GetParam(), -15);
    EXPECT_EQ(deflater.CompressionRate(), 0.0f);
    // Uneven pieces through both forms.
    int64_t done = 0;
    bool pointerForm = true;
    while (done < data.size()) {
      const int64_t piece = std::min<int64_t>(7777, data.size() - done);
      if (pointerForm)
        EXPECT_EQ(deflater.Write(data.constData() + done, piece), piece);
      else
        EXPECT_EQ(deflater.Write(data, done, piece), piece);
      pointerForm = !pointerForm;
      done += piece;
    }
    EXPECT_EQ(deflater.Position(), data.size());
    deflater.Finish();
    const double out = double(dest.Size() - 3);
    EXPECT_NEAR(deflater.CompressionRate(), (1.0 - out / data.size()) * 100.0, 0.01);
  }
  const QByteArray deflate = dest.Data().mid(3);
  if (GetParam() == zcNone)
    EXPECT_GT(deflate.size(), data.size());
  else
    EXPECT_LT(deflate.size(), data.size() * 3 / 4);
  EXPECT_EQ(PythonFilter(PyRawInflate, deflate), data);

  TMemoryStream source(deflate);
  TZDecompressionStream inflater(source, 0, -15);
  EXPECT_EQ(ReadAll(inflater), data);
}

INSTANTIATE_TEST_SUITE_P(AllLevels, ZCompressionLevels, testing::Values(zcNone, zcFastest, zcDefault, zcMax),
                         [](const testing::TestParamInfo<TZCompressionLevel> &Info) -> std::string {
                           switch (Info.param) {
                             case zcNone: return "None";
                             case zcFastest: return "Fastest";
                             case zcDefault: return "Default";
                             case zcMax: return "Max";
                           }
                           return CaseName("Level", Info.index);
                         });

// Raw deflate of stdin as the stream makes it past its first MiB (argv: level, the size of the
// part deflated on the caller's thread, the block size): that part ends with a sync flush, then
// every block is deflated on its own, primed with the 32 KiB before it, and ends with a sync
// flush, the last one with the end of the stream.
constexpr const char *PyBlockDeflate =
    "import sys, zlib\n"
    "level, first, block = (int(a) for a in sys.argv[1:4])\n"
    "data = sys.stdin.buffer.read()\n"
    "c = zlib.compressobj(level, zlib.DEFLATED, -15)\n"
    "out = [c.compress(data[:first]), c.flush(zlib.Z_SYNC_FLUSH)]\n"
    "for pos in range(first, len(data), block):\n"
    "  end = min(pos + block, len(data))\n"
    "  c = zlib.compressobj(level, zlib.DEFLATED, -15, zdict=data[pos - 32768:pos])\n"
    "  last = zlib.Z_FINISH if end == len(data) else zlib.Z_SYNC_FLUSH\n"
    "  out += [c.compress(data[pos:end]), c.flush(last)]\n"
    "sys.stdout.buffer.write(b''.join(out))\n";

class ZParallelLevels : public testing::TestWithParam<std::pair<TZCompressionLevel, int>> {};

// Past its first MiB, raw deflate goes on in independent blocks primed with the 32 KiB before
// them (deflated in parallel): the output is exactly that one stream at the level asked for,
// however the data are written, and python's zlib and our inflate read it back.
TEST_P(ZParallelLevels, LongRawDeflateIsOneStreamOfPrimedBlocks)
{
  REQUIRE_PYTHON();
  if (QThread::idealThreadCount() < 2)
    GTEST_SKIP() << "one core: everything is deflated on the caller's thread";
  const auto [level, zlibLevel] = GetParam();
  // The part on the caller's thread, three full blocks and a part of one.
  constexpr int64_t First = 1 << 20, Block = TParallelDeflate::BlockSize;
  const QByteArray data = TestData(700000, 40000) + QByteArray(100000, 'z');
  ASSERT_GT(data.size(), First + 3 * Block);
  ToolRun withData;
  withData.Input = data;
  const ToolResult reference = RunPython(
      PyBlockDeflate, {QString::number(zlibLevel), QString::number(First), QString::number(Block)},
      withData);
  ASSERT_TRUE(reference.Ok()) << reference.Err.toStdString();
  const QByteArray &expected = reference.Out;
  for (const int64_t piece : {int64_t(7777), int64_t(data.size())}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    TMemoryStream dest;
    TZCompressionStream deflater(dest, level, -15);
    for (int64_t done = 0; done < data.size(); done += piece)
      deflater.Write(data.constData() + done, std::min<int64_t>(piece, data.size() - done));
    EXPECT_EQ(deflater.Position(), data.size());
    deflater.Finish();
    EXPECT_EQ(dest.Data(), expected);
    EXPECT_NEAR(deflater.CompressionRate(), (1.0 - double(dest.Size()) / data.size()) * 100.0,
                0.01);
    TMemoryStream source(dest.Data());
    TZDecompressionStream inflater(source, 0, -15);
    EXPECT_EQ(ReadAll(inflater), data);
  }
  EXPECT_EQ(PythonFilter(PyRawInflate, expected), data);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ZParallelLevels,
    testing::Values(std::make_pair(zcFastest, 1), std::make_pair(zcDefault, 6),
                    std::make_pair(zcMax, 9)),
    [](const testing::TestParamInfo<std::pair<TZCompressionLevel, int>> &Info) {
      return CaseName("Level", Info.param.second);
    });

// Destroying a stream that received nothing writes the empty deflate data.
TEST(ZCompressionStream, EmptyStreamWritesTheEmptyDeflateData)
{
  REQUIRE_PYTHON();
  TMemoryStream dest;
  { TZCompressionStream deflater(dest, zcDefault, -15); }
  EXPECT_EQ(dest.Data(), QByteArray::fromHex("0300"));
  EXPECT_EQ(PythonFilter(PyRawInflate, dest.Data()), QByteArray());
}

TEST(ZCompressionStream, MisuseRaises)
{
  TMemoryStream dest;
  TZCompressionStream deflater(dest);
  deflater.Write("abc", 3);
  auto expectInvalid = [](auto Operation) {
    try {
      Operation();
      ADD_FAILURE() << "no exception";
    } catch (const EZCompressionError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid ZStream operation!"));
    }
  };
  char buffer[4];
  expectInvalid([&] { deflater.Read(buffer, 4); });
  expectInvalid([&] { deflater.Seek(0, TSeekOrigin::soBeginning); });
  expectInvalid([&] { deflater.Seek(1, TSeekOrigin::soCurrent); });
  expectInvalid([&] { deflater.Seek(0, TSeekOrigin::soEnd); });
  expectInvalid([&] { deflater.SetSize(0); });
  expectInvalid([&] { deflater.Write(QByteArray("abc"), 2, 2); });
  EXPECT_EQ(deflater.Seek(0, TSeekOrigin::soCurrent), 3);
  deflater.Finish();
  deflater.Finish();
  expectInvalid([&] { deflater.Write("d", 1); });
}

// Each full 64 KiB block reaches the destination once and in order, even when someone else
// moves the destination between writes; the zlib format with window bits 15 by default.
TEST(ZCompressionStream, WritesWholeBlocksOnceAtItsOwnPosition)
{
  REQUIRE_PYTHON();
  const QByteArray data = TestData(300000, 0);
  TRecordingStream dest;
  int progress = 0;
  {
    TZCompressionStream deflater(zcDefault, dest);
    deflater.SetOnProgress([&](TCustomZStream &) { ++progress; });
    for (int done = 0; done < data.size(); done += 50000) {
      deflater.Write(data.constData() + done, std::min<int64_t>(50000, data.size() - done));
      dest.SetPosition(0);
    }
  }
  ASSERT_GE(dest.Writes.size(), 5u);
  int64_t position = 0;
  for (size_t i = 0; i < dest.Writes.size(); ++i) {
    EXPECT_EQ(dest.Writes[i].Position, position) << "write " << i;
    if (i + 1 < dest.Writes.size()) {
      EXPECT_EQ(dest.Writes[i].Count, TCustomZStream::BufferSize) << "write " << i;
    }
    position += dest.Writes[i].Count;
  }
  EXPECT_EQ(position, dest.Size());
  EXPECT_EQ(progress, int(dest.Writes.size()) - 1);
  EXPECT_EQ(PythonFilter(PyZlibInflate, dest.Data()), data);
}

// A file destination gets the blocks through its descriptor.
TEST(ZCompressionStream, WritesToAFile)
{
  REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("out.deflate"));
  {
    TExtFileStream file(path, fmCreate);
    TZCompressionStream deflater(file, zcMax, -15);
    deflater.Write(SampleData().constData(), SampleData().size());
    deflater.Finish();
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(PythonFilter(PyRawInflate, f.readAll()), SampleData());
}

// A full disk raises the Windows error 112 from the Write that fills the buffer, and from
// Finish when only the last block fails; the destructor after that stays quiet.
TEST(ZCompressionStream, FullDiskRaisesWriteError)
{
  const int handle = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (handle < 0)
    QY_MISSING_PEER("/dev/full is not available");
  THandleStream full(handle);
  const QByteArray random = TestData(100000, 0);
  auto expectDiskFull = [](auto Operation) {
    try {
      Operation();
      ADD_FAILURE() << "no exception";
    } catch (const zstream::EWriteFileStreamError &e) {
      EXPECT_EQ(e.ErrorCode(), 112);
      EXPECT_EQ(e.Message(), QStringLiteral("No space left on device"));
    }
  };
  {
    TZCompressionStream deflater(full, zcDefault, -15);
    EXPECT_NO_THROW(deflater.Write(random.constData(), 30000));
    expectDiskFull([&] { deflater.Write(random.constData() + 30000, 70000); });
  }
  {
    auto deflater = std::make_unique<TZCompressionStream>(full, zcDefault, -15);
    EXPECT_NO_THROW(deflater->Write(random.constData(), 1000));
    expectDiskFull([&] { deflater->Finish(); });
    EXPECT_NO_THROW(deflater.reset());
  }
}

// A memory stream that takes at most Capacity bytes.
class TSmallStream : public TMemoryStream {
 public:
  explicit TSmallStream(int64_t ACapacity) : Capacity(ACapacity) {}
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    return TMemoryStream::Write(Buffer, std::clamp<int64_t>(Capacity - Position(), 0, Count));
  }
  const int64_t Capacity;
};

// Past the first MiB a destination that fails under the blocks deflated in parallel raises its
// error from Write or Finish, and the destructor after that stays quiet.
TEST(ZCompressionStream, FailingDestinationRaisesFromTheParallelBlocks)
{
  // The first MiB deflates to little, the random rest to more than the destination takes.
  const QByteArray data = QByteArray(1 << 20, '\0') + TestData(2 << 20, 0);
  for (const int64_t piece : {int64_t(65536), int64_t(data.size())}) {
    SCOPED_TRACE(piece);
    TSmallStream dest(100000);
    auto deflater = std::make_unique<TZCompressionStream>(dest, zcDefault, -15);
    try {
      for (int64_t done = 0; done < data.size(); done += piece)
        deflater->Write(data.constData() + done, std::min<int64_t>(piece, data.size() - done));
      deflater->Finish();
      ADD_FAILURE() << "no exception";
    } catch (const EStreamError &e) {
      EXPECT_EQ(e.ErrorCode(), uint32_t(platform::ERROR_WRITE_FAULT));
    }
    EXPECT_EQ(dest.Size(), 100000);
    EXPECT_NO_THROW(deflater.reset());
  }
}

}  // namespace
