/*
 * Tests the gzip worker and its name encoding: how a name becomes stored bytes and an OS byte, the
 * byte layout of plain and encrypted gzip files, the scratch stream used for large encrypted
 * output, failures and verification. GzipWorker opens up the worker's protected header, trailer
 * and scratch-stream steps, so some tests call them on a worker that is never started. ParseGz
 * reads a finished file by the fixed offsets of this writer's layout and fills a GzLayout that the
 * tests compare field by field. Where gzip, python or the AES peer tool are installed, the same
 * files are also read back by them.
 */
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "core/safename.h"
#include "core/stream.h"
#include "engine/copyerrors.h"
#include "engine/formats/gzipfile.h"
#include "engine/formats/gzname.h"
#include "platform/winerror.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace writertest;

namespace {

// The gzip worker with its protected steps opened up.
class GzipWorker : public TGZipThread {
 public:
  using TGZipThread::TGZipThread;
  // Stops the thread before the worker is destroyed, so a test that leaves early through a failed
  // ASSERT does not destroy a running thread.
  ~GzipWorker() override { StopAndWait(); }
  using TGZipThread::CreateScratchStream;
  using TGZipThread::WriteGzHeader;
  using TGZipThread::WriteGzTrailer;
  // Sets the uncompressed and compressed totals, which the tests then find in the header's size
  // field and the trailer, so a trailer for sizes of 4 GiB and more can be written without
  // compressing anything.
  void SetTotals(int64_t U, int64_t C)
  {
    UTotal = U;
    CTotal = C;
  }
  // The compressed total, which the tests expect to equal the length of the body between header
  // and trailer.
  int64_t Compressed() const { return CTotal; }
};

// The layout of a written gzip file.
struct GzLayout {
  uint8_t Flags = 0;
  uint32_t MTime = 0;
  uint8_t Os = 0;
  int XLen = 0;
  // Stays -1 when the extra field has no "XQ" subfield, which is the case for a plain file.
  int KeyMode = -1;  // from the "XQ" subfield
  // The two 8-byte little-endian sizes from the 16-byte subfield at offsets 16 and 24, which the
  // writer fills in after the body.
  uint64_t CSize = 0, USize = 0;
  QByteArray Name;
  QByteArray Body;
  // The last 8 bytes of the file: CRC-32, then the size modulo 2^32.
  uint32_t Crc = 0, ISize = 0;
  // True only when every check below passed; the tests ASSERT it before reading any other field.
  bool Parsed = false;
};

// Parses a gzip file of this writer's layout by its fixed offsets.
GzLayout ParseGz(const QByteArray &File)
{
  GzLayout g;
  // 40 bytes is the smallest file of this layout: 32 header bytes and 8 trailer bytes. Byte 2 must
  // be 8 (deflate) and byte 8 zero.
  if (File.size() < 40 || uint8_t(File[0]) != 0x1F || uint8_t(File[1]) != 0x8B || File[2] != 8 || File[8] != 0)
    return g;
  g.Flags = uint8_t(File[3]);
  g.MTime = uint32_t(Le(File, 4, 4));
  g.Os = uint8_t(File[9]);
  g.XLen = int(Le(File, 10, 2));
  // The first subfield's 2-byte ID and its length of 16 (little-endian), enough for the two 8-byte
  // sizes.
  if (File.mid(12, 4) != QByteArray("\x01\x00\x10\x00", 4))
    return g;
  g.CSize = Le(File, 16, 8);
  g.USize = Le(File, 24, 8);
  // 10 fixed bytes, 2 for XLEN and 20 for the size subfield put the next field at 32.
  qsizetype pos = 32;
  // 26 = 20 + 6: a second subfield "XQ" with length 2 whose two bytes at offset 36 hold the key
  // mode, moving the name to 38.
  if (g.XLen == 26) {
    if (File.mid(32, 4) != QByteArray("XQ\x02\x00", 4))
      return g;
    g.KeyMode = int(Le(File, 36, 2));
    pos = 38;
  } else if (g.XLen != 20) {
    return g;
  }
  // FNAME: the name runs up to the first zero byte, and the body starts after that byte.
  if (g.Flags & 0x08) {
    const qsizetype zero = File.indexOf('\0', pos);
    if (zero < 0)
      return g;
    g.Name = File.mid(pos, zero - pos);
    pos = zero + 1;
  }
  // Everything between name and trailer counts as body; other flags are not parsed here.
  g.Body = File.mid(pos, File.size() - pos - 8);
  g.Crc = uint32_t(Le(File, File.size() - 8, 4));
  g.ISize = uint32_t(Le(File, File.size() - 4, 4));
  g.Parsed = true;
  return g;
}

class GzipWriterTest : public WriterTest {};

}  // namespace

// ---- Names -------------------------------------------------------------------------------------

TEST(GzName, AnsiWhenEveryCharacterFitsElseUtf8)
{
  struct Case {
    const char16_t *Name;
    QByteArray Bytes;
    uint8_t Os;
  };
  // A lone low surrogate such as U+DCE9 carries the raw byte E9 of a name that was not valid text;
  // such names keep their bytes under GzOsUnix.
  const Case cases[] = {
      {u"", QByteArray(), GzOsAnsi},
      {u"report.txt", "report.txt", GzOsAnsi},
      {u"M\u00FCller \u00A7 \u00FF.txt", "M\xFCller \xA7 \xFF.txt",
       GzOsAnsi},  // Latin-1 letters: one byte each
      {u"\u20ACuro.txt",
       "\xE2\x82\xAC"
       "uro.txt",
       GzOsUtf8},  // at or above U+0100: UTF-8
      {u"\u65E5\u672C.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", GzOsUtf8},
      {u"\U0001F600.txt", "\xF0\x9F\x98\x80.txt", GzOsUtf8},
      {u"a\u0080b",
       "a\xC2\x80"
       "b",
       GzOsUtf8},  // a C1 control has no byte of its own in the code page
      {u"a\u0081b",
       "a\x81"
       "b",
       GzOsAnsi},  // one of the five unassigned bytes stands for itself
      {u"lat1-caf\xDCE9.txt", "lat1-caf\xE9.txt", GzOsUnix},  // a Latin-1 file name's own bytes
      {u"\u20AC\xDCFF", "\xE2\x82\xAC\xFF", GzOsUnix},
  };
  // Each name is checked both ways: encoded bytes and OS byte, IsAnsiName agreeing with the OS
  // byte, and decoding giving back the same QString.
  for (const Case &c : cases) {
    const QString name = QString::fromUtf16(c.Name);
    SCOPED_TRACE(name.toStdString());
    const TGzName stored = EncodeGzName(name);
    EXPECT_EQ(stored.Bytes, c.Bytes);
    EXPECT_EQ(stored.OsByte, c.Os);
    EXPECT_EQ(IsAnsiName(name), c.Os == GzOsAnsi);
    EXPECT_EQ(DecodeGzName(stored.Bytes, stored.OsByte), name);  // every name comes back
  }
  // Other writers: any OS byte but 0 means UTF-8 when the bytes are UTF-8.
  EXPECT_EQ(DecodeGzName("\xC3\xBC", 3), QStringLiteral(u"\u00FC"));
  // Under the ANSI OS byte, bytes go through a code page, not Latin-1: 0xFC is ü, but 0x80 is the
  // euro sign.
  EXPECT_EQ(DecodeGzName("\xFC", GzOsAnsi), QStringLiteral(u"\u00FC"));
  EXPECT_EQ(DecodeGzName("\x80", GzOsAnsi), QStringLiteral(u"\u20AC"));
  // python and other writers store Latin-1 names under their own OS byte
  EXPECT_EQ(DecodeGzName("Gr\xFC\xDF" "e", 255), QStringLiteral(u"Gr\u00FC\u00DFe"));
  // gzip stores the bytes of a Unix file name: those that are not UTF-8 stay bytes, so that
  // two names never become one.
  EXPECT_EQ(DecodeGzName("a\xFF", 3), NameFromNative("a\xFF"));
  // Distinct raw bytes must give distinct names, or two stored files would read back under one
  // name.
  EXPECT_NE(DecodeGzName("a\xFE", 3), DecodeGzName("a\xFF", 3));
}

// ---- Plain gzip files ----------------------------------------------------------------------

TEST_F(GzipWriterTest, PlainFilesByteForByteAndReadByGzipAndPython)
{
  struct Case {
    const char16_t *Name;
    QByteArray Data;
    uint32_t BufSize;
  };
  // The six cases cover an empty source, a single byte, text larger than one buffer,
  // incompressible data over several 4096-byte blocks, and one name for each OS byte.
  const Case cases[] = {
      {u"empty.txt", QByteArray(), 4096},
      {u"one.bin", QByteArray("x"), 4096},
      {u"text.txt", TextBytes(200000), 65536},
      {u"blocks.bin", RandomBytes(3 * 4096 + 17), 4096},  // incompressible, several blocks
      {u"M\u00FCller.txt", TextBytes(5000), 4096},         // Latin-1 name: OS 0
      {u"\u65E5\u672C\u8A9E.txt", TextBytes(5000), 4096},  // UTF-8 name: OS 11
  };
  for (const Case &c : cases) {
    const QString name = QString::fromUtf16(c.Name);
    SCOPED_TRACE(name.toStdString());
    const QString source = Path(name), dest = Path(name + QStringLiteral(".gz"));
    WriteFileBytes(source, c.Data);
    // A fixed source time, so the header's MTime and the destination's time can be compared with
    // it.
    SetMTime(source, 1600000000);
    ProgressLog log;
    GzipWorker worker(source, dest, nullptr, c.BufSize);
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const QByteArray file = ReadFile(dest);
    const GzLayout g = ParseGz(file);
    ASSERT_TRUE(g.Parsed);
    const TGzName stored = EncodeGzName(name);
    EXPECT_EQ(g.Flags, 0x0C);  // FEXTRA + FNAME
    EXPECT_EQ(g.MTime, 1600000000u);
    EXPECT_EQ(g.Os, stored.OsByte);
    EXPECT_EQ(g.XLen, 20);
    EXPECT_EQ(g.Name, stored.Bytes);
    // The header's sizes are those of this body, so a reader can find the trailer without
    // inflating.
    EXPECT_EQ(g.CSize, uint64_t(g.Body.size()));
    EXPECT_EQ(g.USize, uint64_t(c.Data.size()));
    EXPECT_EQ(g.Crc, Crc(c.Data));
    EXPECT_EQ(g.ISize, uint32_t(c.Data.size()));
    bool complete = false;
    // complete tells that the deflate stream reached its final block, not just that enough bytes
    // came out.
    EXPECT_EQ(RawInflate(g.Body, &complete), c.Data);
    EXPECT_TRUE(complete);
    if (c.Data.isEmpty()) {
      EXPECT_EQ(g.Body, QByteArray("\x03\x00", 2));  // the empty deflate stream
    }

    EXPECT_EQ(worker.Crc(), Crc(c.Data));
    EXPECT_EQ(worker.Compressed(), g.Body.size());
    // Ratio is the compressed size per mille of the source, rounded: 200000 source bytes in a
    // 20000-byte body would give 100. An empty source gives -1, with no division by zero.
    EXPECT_EQ(worker.Ratio(), c.Data.isEmpty() ? -1 : int(qRound64(g.Body.size() * 1000.0 / c.Data.size())));
    EXPECT_EQ(MTime(dest), 1600000000);  // the gzip file has the source's time
    // For compression, the first progress count logged is the negated source size and the last one
    // is the full size.
    EXPECT_EQ(log.Counts(acCompress).front(), -int64_t(c.Data.size()));
    EXPECT_EQ(log.Counts(acCompress).back(), int64_t(c.Data.size()));

    // The reading side of this system takes the same header.
    {
      TExtFileStream in(dest, fmOpenRead);
      QString readName;
      uint32_t readTime = 0;
      int keyMode = 0;
      int64_t csize = 0, usize = 0;
      // Called without the hasSize argument; 0 means the header was accepted.
      EXPECT_EQ(ReadGzHeader(in, readName, readTime, keyMode, csize, usize), 0);
      EXPECT_EQ(readName, name);
      EXPECT_EQ(readTime, 1600000000u);
      EXPECT_EQ(keyMode, -1);
      EXPECT_EQ(csize, g.Body.size());
      EXPECT_EQ(usize, c.Data.size());
    }

    // gzip and python are optional: without them only the byte checks above run.
    if (HaveTool(QStringLiteral("/usr/bin/gzip"))) {
      const ToolResult test = RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-t"), dest});
      EXPECT_EQ(test.ExitCode, 0) << test.Err.toStdString();
      const ToolResult out = RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-dc"), dest});
      EXPECT_EQ(out.ExitCode, 0);
      EXPECT_EQ(out.Out, c.Data);
    }
    if (HaveTool(PythonPath())) {
      const ToolResult py = RunPython(QStringLiteral("import gzip,sys\n"
                                                     "sys.stdout.buffer.write(gzip.decompress(open(sys.argv[1],'rb').read()))"),
                                      {dest});
      EXPECT_EQ(py.ExitCode, 0) << py.Err.toStdString();
      EXPECT_EQ(py.Out, c.Data);
    }
  }
}

// With no name, FNAME is left out and the file is exactly 32 header bytes, the body and 8 trailer
// bytes.
TEST_F(GzipWriterTest, DeviceSourceWithoutNameHasNoNameField)
{
  const QByteArray data = TextBytes(10000);
  GzipWorker worker(DeviceSource(QString(), data, data.size(), 1000), Path(QStringLiteral("out.gz")), nullptr);
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0);
  const QByteArray file = ReadFile(Path(QStringLiteral("out.gz")));
  const GzLayout g = ParseGz(file);
  ASSERT_TRUE(g.Parsed);
  EXPECT_EQ(g.Flags, 0x04);  // FEXTRA only
  // With no file behind it, the device source provides this time.
  EXPECT_EQ(g.MTime, 1300000000u);
  EXPECT_EQ(RawInflate(g.Body), data);
  EXPECT_EQ(file.size(), 32 + g.Body.size() + 8);
}

TEST_F(GzipWriterTest, TimesOutsideTheFieldAreNoTime)
{
  // Before 1970 a 32-bit Unix time has no value: the field says "no time" (0).
  const QString source = Path(QStringLiteral("old.txt"));
  WriteFileBytes(source, "old");
  // One year before 1970, a negative time that a 32-bit unsigned field cannot hold.
  SetMTime(source, -86400 * 365);
  GzipWorker worker(source, Path(QStringLiteral("old.txt.gz")), nullptr);
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(ParseGz(ReadFile(Path(QStringLiteral("old.txt.gz")))).MTime, 0u);
}

TEST(GzipWriterRecords, SizesOfFourGibibytesAndMore)
{
  // The trailer keeps the size modulo 2^32, the size field all of it.
  struct Case {
    int64_t USize, CSize;
  };
  const Case cases[] = {{0xFFFFFFFFLL, 0x1000}, {0x100000000LL, 0x2000}, {0x500000007LL, 0x123456789LL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.USize);
    // The worker is never started; the nonexistent paths show that only its two write steps run
    // here.
    GzipWorker worker(QStringLiteral("/nonexistent/src"), QStringLiteral("/nonexistent/dst"), nullptr);
    TMemoryStream out;
    ASSERT_EQ(worker.WriteGzHeader(out, QStringLiteral("big.img"), 7, -1), 0);
    // 32 bytes of fixed header and extra field, then "big.img" and its terminating zero: 8 bytes.
    ASSERT_EQ(out.Size(), 32 + 8);
    worker.SetTotals(c.USize, c.CSize);
    ASSERT_EQ(worker.WriteGzTrailer(out, 0xCAFEBABE), 0);
    const QByteArray file = out.Data();
    // 40 + 8 trailer bytes; no body was written.
    ASSERT_EQ(file.size(), 48);
    EXPECT_EQ(Le(file, 16, 8), uint64_t(c.CSize));
    EXPECT_EQ(Le(file, 24, 8), uint64_t(c.USize));
    EXPECT_EQ(Le(file, 40, 4), 0xCAFEBABEu);
    // For 0x100000000 the trailer keeps 0, for 0x500000007 it keeps 7, while offset 24 keeps the
    // whole value.
    EXPECT_EQ(Le(file, 44, 4), uint64_t(c.USize) & 0xFFFFFFFFu);
  }
}

TEST(GzipWriterRecords, HeaderFailuresOfTheDestination)
{
  // Either throws the write error with Code, or writes one byte fewer than asked and returns that
  // count.
  struct FailingStream : TMemoryStream {
    int Code;
    bool Short;
    int64_t Write(const void *B, int64_t C) override
    {
      if (Short)
        return TMemoryStream::Write(B, C - 1);
      throw copythread::EWriteFileStreamError(Code);
    }
  };
  struct Case {
    int Code;
    bool Short;
    int Result;
  };
  // A disk-full error gives 0x107 and access denied 0x105; a short write, which comes with no
  // error code, also gives 0x107.
  const Case cases[] = {{int(platform::ERROR_DISK_FULL), false, 0x107},
                        {int(platform::ERROR_ACCESS_DENIED), false, 0x105},
                        {0, true, 0x107}};
  for (const Case &c : cases) {
    GzipWorker worker(QStringLiteral("/nonexistent/src"), QStringLiteral("/nonexistent/dst"), nullptr);
    FailingStream out;
    out.Code = c.Code;
    out.Short = c.Short;
    // Key mode 1 makes the header include the "XQ" subfield as well.
    EXPECT_EQ(worker.WriteGzHeader(out, QStringLiteral("n"), 0, 1), c.Result);
  }
}

// ---- Encrypted gzip files --------------------------------------------------------------------

TEST_F(GzipWriterTest, EncryptedFilesLayoutAndIndependentDecryption)
{
  // A password with a byte above 0x7F.
  const QByteArray password("pass w\xF6rd");
  struct Case {
    int KeyMode;
    const char16_t *Name;
    QByteArray Data;
  };
  // One case per key mode, one of them with an empty source.
  const Case cases[] = {
      {1, u"a.txt", TextBytes(30000)},
      {2, u"\u00C4rger.txt", RandomBytes(9000)},
      {3, u"\u65E5.txt", QByteArray()},
  };
  for (const Case &c : cases) {
    const QString name = QString::fromUtf16(c.Name);
    SCOPED_TRACE(name.toStdString());
    const QString source = Path(name), dest = Path(name + QStringLiteral(".gze"));
    WriteFileBytes(source, c.Data);
    SetMTime(source, 1650000000);
    TEncryption enc(password, c.KeyMode, 4096);
    GzipWorker worker(source, dest, &enc, 4096);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();

    const QByteArray file = ReadFile(dest);
    const GzLayout g = ParseGz(file);
    ASSERT_TRUE(g.Parsed);
    EXPECT_EQ(g.Flags, 0x2C);  // FEXTRA + FNAME + encrypted
    EXPECT_EQ(g.XLen, 26);
    EXPECT_EQ(g.KeyMode, c.KeyMode);
    // The encrypted file stores a CRC of 0, while the size fields hold the real source size.
    EXPECT_EQ(g.Crc, 0u);
    EXPECT_EQ(g.ISize, uint32_t(c.Data.size()));
    EXPECT_EQ(g.USize, uint64_t(c.Data.size()));
    EXPECT_EQ(g.CSize, uint64_t(g.Body.size()));  // salt, verifier and code included
    EXPECT_EQ(worker.Compressed(), g.Body.size());
    EXPECT_EQ(worker.Crc(), Crc(c.Data));  // the source's CRC, though the file keeps 0
    EXPECT_EQ(MTime(dest), 1650000000);

    if (HaveTool(QStringLiteral("/usr/bin/gzip"))) {
      // An encrypted body is no deflate data: gzip must not take it.
      EXPECT_NE(RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-t"), dest}).ExitCode, 0);
    }
    if (HaveAesPeer()) {
      const QString out = Path(QStringLiteral("peer.out"));
      const QString answer = AesPeerUnpack("gze", password, dest, out);
      // The peer answers "ok", then the key mode, the time and the stored name bytes in hex, taken
      // from the header it read.
      EXPECT_EQ(answer, QStringLiteral("ok %1 1650000000 %2")
                            .arg(c.KeyMode)
                            .arg(QString::fromLatin1(EncodeGzName(name).Bytes.toHex())));
      EXPECT_EQ(ReadFile(out), c.Data);
      // A wrong password must make the peer report a failure instead of output.
      EXPECT_NE(AesPeerUnpack("gze", "wrong", dest, out).indexOf(QStringLiteral("fail")), -1);
      QFile::remove(out);
    }
  }
}

TEST_F(GzipWriterTest, EncryptedWithoutNameHasFlags24)
{
  TEncryption enc("pw", 3, 4096);
  GzipWorker worker(DeviceSource(QString(), "abc", 3), Path(QStringLiteral("x.gze")), &enc);
  worker.Start();
  ASSERT_TRUE(WaitForWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0);
  const GzLayout g = ParseGz(ReadFile(Path(QStringLiteral("x.gze"))));
  ASSERT_TRUE(g.Parsed);
  // 0x24 is the encrypted flag with FEXTRA, without FNAME.
  EXPECT_EQ(g.Flags, 0x24);
  EXPECT_EQ(g.KeyMode, 3);
}

TEST_F(GzipWriterTest, CompressedDataAboveFiftyMebibytesGoesThroughAScratchFile)
{
  // Scratch streams: memory up to the limit, beyond it an unnamed file in TempDir.
  {
    GzipWorker worker(QStringLiteral("/nonexistent/src"), QStringLiteral("/nonexistent/dst"), nullptr);
    worker.SetTempDir(FDir.path());
    // The limit itself still fits in memory; one byte more needs a file.
    std::unique_ptr<TStream> small = worker.CreateScratchStream(MaxMemoryCompressSize);
    EXPECT_NE(dynamic_cast<TMemoryStream *>(small.get()), nullptr);
    std::unique_ptr<TStream> large = worker.CreateScratchStream(MaxMemoryCompressSize + 1);
    ASSERT_NE(dynamic_cast<THandleStream *>(large.get()), nullptr);
    large->WriteBuffer("abc", 3);
    large->SetPosition(0);
    char back[3];
    large->ReadBuffer(back, 3);
    EXPECT_EQ(QByteArray(back, 3), QByteArray("abc"));
    EXPECT_TRUE(Entries().isEmpty());  // no name in the folder at any time
  }

  // End to end with sparse sources of both sizes; /proc takes no files, so only the larger
  // source fails there.
  struct Case {
    int64_t Size;
    bool UsableTempDir;
    int Code;
  };
  // A source at the limit never needs TempDir, so /proc is no obstacle; one byte more fails with
  // 0x2101 there and succeeds with a usable folder.
  const Case cases[] = {{MaxMemoryCompressSize, false, 0},
                        {MaxMemoryCompressSize + 1, false, 0x2101},
                        {MaxMemoryCompressSize + 1, true, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Size);
    const QString source = Path(QStringLiteral("zeros.bin")), dest = Path(QStringLiteral("zeros.bin.gze"));
    // Each case starts without a destination, so the exists check below tells about this case
    // alone.
    QFile::remove(dest);
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.resize(c.Size));  // sparse
    }
    TEncryption enc("pw", 1, DefaultWorkerBufferSize);
    GzipWorker worker(source, dest, &enc, DefaultWorkerBufferSize);
    worker.SetCompressionLevel(zcFastest);
    worker.SetTempDir(c.UsableTempDir ? FDir.path() : QStringLiteral("/proc"));
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code) << worker.SysErrorMsg().toStdString();
    // A destination is there only after success; a failure leaves none.
    EXPECT_EQ(QFileInfo::exists(dest), c.Code == 0);
    if (c.Code == 0 && c.UsableTempDir && HaveAesPeer()) {
      const QString out = Path(QStringLiteral("peer.out"));
      EXPECT_TRUE(AesPeerUnpack("gze", "pw", dest, out).startsWith(QStringLiteral("ok 1 ")));
      EXPECT_EQ(QFileInfo(out).size(), c.Size);
      // The sparse source reads as zeros, so every output byte must be zero.
      EXPECT_EQ(ReadFile(out).count('\0'), c.Size);
      QFile::remove(out);
    }
    if (c.Code != 0) {
      EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    }
  }
  // Apart from source and destination, nothing may be left in the folder: no scratch file, and no
  // partial output from the failed case.
  QStringList left = Entries();
  left.removeAll(QStringLiteral("zeros.bin"));
  left.removeAll(QStringLiteral("zeros.bin.gze"));
  EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// ---- Failures ------------------------------------------------------------------------------

TEST_F(GzipWriterTest, FailuresLeaveTheDestinationAsItWas)
{
  const QByteArray data = TextBytes(50000);
  const QString source = Path(QStringLiteral("src.txt"));
  WriteFileBytes(source, data);
  struct Case {
    const char *Name;
    std::function<std::unique_ptr<GzipWorker>(const QString &Dest)> Make;
    bool Overwrite;
    int Code;
  };
  // Declaring one byte more than the device delivers is a source that shrank, one byte fewer a
  // source that grew; both give 0x2104.
  const Case cases[] = {
      {"missing source", [&](const QString &D) { return std::make_unique<GzipWorker>(Path(QStringLiteral("nope")), D, nullptr); },
       true, 0x210E},
      {"destination exists without overwrite",
       [&](const QString &D) { return std::make_unique<GzipWorker>(source, D, nullptr); }, false, 0x2101},
      {"source shrank", [&](const QString &D) { return std::make_unique<GzipWorker>(DeviceSource(QStringLiteral("s"), data, data.size() + 1), D, nullptr); },
       true, 0x2104},
      {"source grew", [&](const QString &D) { return std::make_unique<GzipWorker>(DeviceSource(QStringLiteral("s"), data, data.size() - 1), D, nullptr); },
       true, 0x2104},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("src.txt.gz"));
    // A previous file at the destination, which every failure must leave unchanged.
    WriteFileBytes(dest, "previous backup");
    std::unique_ptr<GzipWorker> worker = c.Make(dest);
    worker->SetOverwrite(c.Overwrite);
    worker->Start();
    ASSERT_TRUE(WaitForWorker(*worker));
    EXPECT_EQ(worker->ErrorCode(), c.Code);
    EXPECT_EQ(ReadFile(dest), QByteArray("previous backup"));
    // Besides source and old destination, no partial or temporary file may remain.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("src.txt"), QStringLiteral("src.txt.gz")}));
  }
}

TEST_F(GzipWriterTest, FullDiskAndCancel)
{
  const QString source = Path(QStringLiteral("src.bin"));
  WriteFileBytes(source, RandomBytes(200000));
  struct stat st;
  // Only runs where /dev/full exists as a character device, which fails every write with disk
  // full.
  if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
    GzipWorker worker(source, QStringLiteral("/dev/full"), nullptr, 4096);
    worker.SetOverwrite(true);
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    // The disk-full write error reaches the caller as 0x2107, with the system's text for
    // ERROR_DISK_FULL.
    EXPECT_EQ(worker.ErrorCode(), 0x2107);
    EXPECT_EQ(worker.SysErrorMsg(), SystemErrorText(platform::ERROR_DISK_FULL));
  }
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    TEncryption enc("pw", 2, 4096);
    const QString dest = Path(QStringLiteral("src.bin.gz"));
    ProgressLog log;
    GzipWorker worker(source, dest, encrypted ? &enc : nullptr, 4096);
    // Cancelled in the second phase of an encrypted file (encryption), during compression
    // otherwise.
    log.Hook = [&](int) {
      // Cancels at the first progress call of the chosen phase with a count above zero, so the
      // worker is stopped mid-phase.
      if (std::get<0>(log.Calls.back()) == (encrypted ? acEncrypt : acCompress) && std::get<1>(log.Calls.back()) > 0)
        worker.CancelThread();
    };
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    // A cancelled worker reports 0x2080 and leaves no destination behind.
    EXPECT_EQ(worker.ErrorCode(), 0x2080);
    EXPECT_FALSE(QFileInfo::exists(dest));
  }
}

// ---- Verification --------------------------------------------------------------------------

TEST_F(GzipWriterTest, VerificationChecksWhatWasWrittenBeforeItTakesTheName)
{
  const QByteArray data = TextBytes(40000);
  const QString source = Path(QStringLiteral("v.txt"));
  WriteFileBytes(source, data);
  struct Case {
    const char *Name;
    bool Encrypted;
    bool Damage;
    qint64 At;
    int Code;
    QString Message;
  };
  // A positive At counts from the start of the file, a negative one from its end: -7 is inside the
  // trailer's 4-byte CRC, which starts 8 bytes from the end.
  const Case cases[] = {
      {"plain, intact", false, false, 0, 0, QString()},
      {"plain, body damaged", false, true, 60, 0x210C, QString()},
      {"plain, CRC damaged", false, true, -7, 0x210C, QString()},
      {"encrypted, intact", true, false, 0, 0, QString()},
      {"encrypted, data damaged", true, true, -20, 0x210C, GetCopyErrorText(ceCorruptFile)},
      // key mode 1: salt 8 bytes from offset 44 (32 + 6 + "v.txt" and 0), verifier at 52
      {"encrypted, verifier damaged", true, true, 52, 0x210C, GetCopyErrorText(ceDecryptionFailed)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = Path(QStringLiteral("v.txt.gz"));
    WriteFileBytes(dest, "previous backup");
    TEncryption enc("secret", 1, 4096);
    // The options ask for compression with verification, overwriting the destination and keeping
    // the time stamp; DamagingWorker alters the written file at DamageAt before verification reads
    // it.
    DamagingWorker worker(source, dest, c.Encrypted ? &enc : nullptr,
                          TCopyOptions{coCompress, coVerify, coOverwrite, coTimeStamp}, 4096);
    worker.Damage = c.Damage;
    worker.DamageAt = c.At;
    ProgressLog log;
    worker.SetOnProgress(log.Handler());
    worker.Start();
    ASSERT_TRUE(WaitForWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code) << worker.SysErrorMsg().toStdString();
    if (c.Code == 0) {
      EXPECT_NE(ReadFile(dest), QByteArray("previous backup"));
      // Intact files must show a verification phase in the progress log.
      EXPECT_FALSE(log.Counts(acVerify).empty());
      EXPECT_EQ(worker.Crc(), Crc(data));
      EXPECT_GT(worker.Ratio(), 0);
    } else {
      EXPECT_EQ(ReadFile(dest), QByteArray("previous backup"));  // the damaged file never took its place
      if (!c.Message.isEmpty()) {
        // The two encrypted damage cases give different messages: damaged data reads as a corrupt
        // file, a damaged verifier as failed decryption.
        EXPECT_EQ(worker.SysErrorMsg(), c.Message);
      }
    }
    // Whether verification passed or failed, no temporary file may be left next to the source and
    // destination.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("v.txt"), QStringLiteral("v.txt.gz")}));
  }
}
