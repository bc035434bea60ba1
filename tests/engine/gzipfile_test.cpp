// TGzWriter and the trailer reader: members written around a body, read back by our reader,
// by gzip and by python's gzip module.
#include "engine/formats/gzipfile.h"

#include "core/stream.h"
#include "engine/streams/crc32.h"
#include "engine_testutil.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace enginetest;

namespace {

struct TMember {
  QByteArray Bytes;
  int64_t Start = 0;
};

// A member of Data (deflated, or Body as it is for an encrypted one) at Prefix's end.
TMember WriteMember(const QByteArray &Prefix, const QString &Name, uint32_t MTime, int KeyMode,
                    const QByteArray &Data, const QByteArray &Body)
{
  TMemoryStream out;
  out.WriteBuffer(Prefix.constData(), Prefix.size());
  TGzWriter writer(out, Prefix.size());
  EXPECT_TRUE(writer.WriteHeader(Name, MTime, KeyMode));
  out.WriteBuffer(Body.constData(), Body.size());
  const uint32_t crc = KeyMode >= 0 ? 0 : UpdateCrc32(0, Data.constData(), Data.size());
  EXPECT_TRUE(writer.WriteTrailer(crc, Body.size(), Data.size()));
  EXPECT_EQ(out.Position(), out.Size());  // left behind the trailer
  return {out.Data(), Prefix.size()};
}

}  // namespace

TEST(GzWriter, MembersReadBackByOurReader)
{
  const QByteArray text = NumberedLines(20000, " of a member\n");
  struct Case {
    const char *What;
    QByteArray Prefix;
    QString Name;
    uint32_t MTime;
    int KeyMode;
    int Flags;
    int Os;
  };
  const Case cases[] = {
      {"plain, ASCII name", QByteArray(), QStringLiteral("data.txt"), 1500000000, -1, 0x0C, 0},
      {"plain, no name", QByteArray(), QString(), 0, -1, 0x04, 0},
      {"plain, UTF-8 name", QByteArray(), QStringLiteral(u"日本.txt"), 7, -1, 0x0C, 11},
      {"encrypted, key mode 3", QByteArray(), QStringLiteral(u"Grüße.txt"), 9, 3, 0x2C, 0},
      {"encrypted without name", QByteArray(), QString(), 9, 1, 0x24, 0},
      // A member that does not start the stream: the sizes go into its own header.
      {"after other bytes", QByteArray("\x1F\x8B other member"), QStringLiteral("n"), 1, -1, 0x0C, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QByteArray body = c.KeyMode >= 0 ? RandomBytes(333, 5) : Deflate(text);
    const TMember m = WriteMember(c.Prefix, c.Name, c.MTime, c.KeyMode, text, body);
    const QByteArray header = m.Bytes.mid(m.Start);
    EXPECT_EQ(m.Bytes.left(m.Start), c.Prefix);
    EXPECT_EQ(uint8_t(header[3]), c.Flags);
    EXPECT_EQ(uint8_t(header[9]), c.Os);
    TMemoryStream in(m.Bytes);
    in.SetPosition(m.Start);
    QString name;
    uint32_t time = 0;
    int encMode = 0;
    int64_t cSize = 0, uSize = 0;
    bool hasSize = false;
    ASSERT_EQ(ReadGzHeader(in, name, time, encMode, cSize, uSize, &hasSize), 0);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(time, c.MTime);
    EXPECT_EQ(encMode, c.KeyMode);
    EXPECT_EQ(cSize, body.size());
    EXPECT_EQ(uSize, text.size());
    EXPECT_TRUE(hasSize);
    EXPECT_EQ(m.Bytes.mid(in.Position(), body.size()), body);
    in.SetPosition(in.Position() + body.size());
    TGzTrailer trailer;
    ASSERT_TRUE(ReadGzTrailer(in, trailer));
    EXPECT_EQ(trailer.Crc, c.KeyMode >= 0 ? 0u : Crc(text));
    EXPECT_EQ(trailer.ISize, uint32_t(text.size()));
  }
}

TEST(GzWriter, ShortWritesAndTrailersCutShort)
{
  struct Case {
    int64_t Room;
    bool HeaderOk, TrailerOk;
  };
  // Header "n": 12 + 20 + 2 bytes; the trailer 8 more, then the 16 bytes of the sizes
  // written over the header's (this stream counts them as well).
  const Case cases[] = {{0, false, false},  {11, false, false}, {33, false, false},
                        {34, true, false},  {37, true, false},  {38, true, false},
                        {58, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Room);
    FullStream out(c.Room);
    TGzWriter writer(out);
    EXPECT_EQ(writer.WriteHeader(QStringLiteral("n"), 0, -1), c.HeaderOk);
    if (c.HeaderOk) {
      EXPECT_EQ(writer.WriteTrailer(0, 0, 0), c.TrailerOk);
    }
  }
  // The trailer reader wants all 8 bytes.
  for (int length : {0, 4, 7}) {
    TMemoryStream in(QByteArray(length, '\x01'));
    TGzTrailer trailer;
    EXPECT_FALSE(ReadGzTrailer(in, trailer)) << length;
  }
}

TEST(GzWriter, MembersReadByGzipAndPython)
{
  if (!HaveTool(QStringLiteral("gzip")))
    QY_MISSING_PEER("gzip is not installed");
  QTemporaryDir dir;
  const QByteArray text = NumberedLines(50000, " read by others\n");
  const QString path = dir.filePath(QStringLiteral("member.gz"));
  WriteFileBytes(path, WriteMember(QByteArray(), QStringLiteral("stored-name.txt"), 1500000000, -1,
                                   text, Deflate(text))
                           .Bytes);
  QByteArray out;
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), path}));
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}, QString(), &out));
  EXPECT_EQ(out, text);
  // The listing takes CRC and size from the trailer and the name from the header.
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-lvN"), path}, QString(), &out));
  const QString listing = QString::fromLatin1(out);
  EXPECT_TRUE(listing.contains(QString::number(Crc(text), 16).rightJustified(8, u'0'))) << out.constData();
  EXPECT_TRUE(listing.contains(QString::number(text.size()))) << out.constData();
  EXPECT_TRUE(listing.contains(QStringLiteral("stored-name.txt"))) << out.constData();
  // python's reader checks the extra field's length and the trailer.
  ASSERT_TRUE(Python("import gzip,sys\n"
                     "sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())\n",
                     {path}, &out));
  EXPECT_EQ(out, text);
}
