// The single-file writers on a file of several MiB, whose deflate data past the first MiB are
// made on all cores: the outside tools read what the gzip, encrypted gzip and zip writers write,
// byte for byte, and the level asked for is applied.
#include "writer_testutil.h"

#ifndef ENGINE_CLI_PATH
#error "ENGINE_CLI_PATH must name the engine-cli executable"
#endif

using namespace writertest;

namespace {

class LargeWritersTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(Tmp.isValid());
    // Text, random bytes and zeros in pieces that cross the parallel blocks' borders.
    for (int i = 0; i < 6; ++i)
      Data +=
          TextBytes(500000 + i * 7) + RandomBytes(200000, quint32(i + 1)) + QByteArray(50000, '\0');
    ASSERT_GT(Data.size(), 4 << 20);
    Source = Path(QStringLiteral("data.bin"));
    QFile f(Source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Data), Data.size());
  }

  QString Path(const QString &Name) const { return Tmp.filePath(Name); }

  // Runs the engine's command-line driver; the test fails unless it succeeds.
  void Cli(const QStringList &Args) const
  {
    const ToolResult r =
        RunProgram(QStringLiteral(ENGINE_CLI_PATH), Args, QByteArray(), Tmp.path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  }

  // The data the restore of the engine gives for Packed.
  QByteArray Restored(const QString &Packed, const QStringList &Options = {}) const
  {
    const QString dir = Path(QStringLiteral("restored"));
    QDir(dir).removeRecursively();
    Cli(QStringList{QStringLiteral("restore"), Packed, dir} + Options);
    return ReadFile(QDir(dir).filePath(QStringLiteral("data.bin")));
  }

  QTemporaryDir Tmp;
  QByteArray Data;
  QString Source;
};

TEST_F(LargeWritersTest, GzipAtEachLevelReadByTheGzipTool)
{
  REQUIRE_TOOL("/usr/bin/gzip");
  qint64 previousSize = 0;
  for (const char *level : {"1", "6", "9"}) {
    SCOPED_TRACE(level);
    const QString packed = Path(QStringLiteral("level%1.gz").arg(QLatin1String(level)));
    Cli({QStringLiteral("gzip"), Source, packed, QStringLiteral("--level"), QLatin1String(level)});
    const ToolResult test =
        RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-t"), packed});
    EXPECT_EQ(test.ExitCode, 0) << test.Err.toStdString();
    const ToolResult unpacked =
        RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-dc"), packed});
    EXPECT_TRUE(unpacked.Out == Data);
    EXPECT_TRUE(Restored(packed) == Data);
    // A higher level packs tighter.
    const qint64 size = QFileInfo(packed).size();
    if (previousSize > 0) {
      EXPECT_LT(size, previousSize);
    }
    previousSize = size;
  }
}

TEST_F(LargeWritersTest, EncryptedGzipReadByThePeerAndRestored)
{
  const QString packed = Path(QStringLiteral("data.gze"));
  Cli({QStringLiteral("gzip"), Source, packed, QStringLiteral("--password"),
       QStringLiteral("large")});
  EXPECT_TRUE(Restored(packed, {QStringLiteral("--password"), QStringLiteral("large")}) == Data);
  if (!HaveAesPeer())
    QY_MISSING_PEER("the AES peer (python3-cryptography) is not usable");
  const QString out = Path(QStringLiteral("peer.out"));
  EXPECT_TRUE(AesPeerUnpack("gze", "large", packed, out).startsWith(QStringLiteral("ok ")));
  EXPECT_TRUE(ReadFile(out) == Data);
}

TEST_F(LargeWritersTest, ZipReadBy7ZipAndPython)
{
  REQUIRE_TOOL("/usr/bin/7zz");
  const QString packed = Path(QStringLiteral("data.zip"));
  Cli({QStringLiteral("zip"), Source, packed});
  const ToolResult test = RunProgram(QStringLiteral("/usr/bin/7zz"), {QStringLiteral("t"), packed});
  EXPECT_EQ(test.ExitCode, 0) << test.Out.toStdString();
  QByteArray listed;
  EXPECT_TRUE(
      Python("import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "assert z.testzip() is None\n"
             "sys.stdout.buffer.write(z.read('data.bin'))\n",
             {packed}, &listed));
  EXPECT_TRUE(listed == Data);
  const ToolResult module =
      RunProgram(PythonPath(),
                 {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), packed});
  EXPECT_EQ(module.ExitCode, 0) << module.Err.toStdString();
  EXPECT_TRUE(Restored(packed) == Data);
}

}  // namespace
