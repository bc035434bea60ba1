// End-to-end runs of the engine's command-line driver (bench/engine_cli.cpp): each writer and
// the restore of what it wrote, the names and times the restore gives, files of the outside
// gzip tool, hostile stored names, copy errors and wrong command lines.
#include "engine/copyerrors.h"
#include "writer_testutil.h"

#include <QDirIterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#ifndef ENGINE_CLI_PATH
#error "ENGINE_CLI_PATH must name the engine-cli executable"
#endif

using namespace writertest;

namespace {

// Modification time given to the source in SetUp; every restore must give this time back to the
// restored file.
constexpr time_t SourceTime = 1400000000;

// Each test gets a fresh temporary folder holding in/data.txt: 350,000 bytes (200,000 of text,
// 100,000 random, 50,000 of text), dated SourceTime.
class EngineCliTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(Tmp.isValid());
    // The driver's path is compiled in through ENGINE_CLI_PATH; without that executable none of
    // these tests can run.
    ASSERT_TRUE(HaveTool(QStringLiteral(ENGINE_CLI_PATH))) << ENGINE_CLI_PATH;
    // Text and random bytes: deflate has work to do and both block kinds occur.
    Data = TextBytes(200000) + RandomBytes(100000) + TextBytes(50000);
    Source = Write(QStringLiteral("in/data.txt"), Data);
    SetMTime(Source, SourceTime);
  }

  QString Path(const QString &Relative) const { return Tmp.filePath(Relative); }

  // Creates missing parent folders first; a failed open is only an EXPECT, so the path is still
  // returned. The bytes are written out when f is closed at the end of the scope.
  QString Write(const QString &Relative, const QByteArray &Bytes) const
  {
    const QString path = Path(Relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return path;
  }

  // Runs the driver in the temporary folder.
  ToolResult Cli(const QStringList &Args) const
  {
    // No standard input, and the working folder is the temporary folder, so relative arguments
    // such as "aes.zip" or "-out" resolve inside it.
    return RunProgram(QStringLiteral(ENGINE_CLI_PATH), Args, QByteArray(), Tmp.path());
  }

  // Every file below the temporary folder, relative to it.
  QStringList AllFiles() const
  {
    QStringList files;
    // Lists files only, hidden and system ones included, so an empty folder does not show; the
    // list is sorted, so comparisons do not depend on iteration order.
    QDirIterator it(Tmp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << QDir(Tmp.path()).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  // Removed with its contents when the fixture ends; SetUp asserts it is valid.
  QTemporaryDir Tmp;
  // The source's bytes, compared with every restored or extracted copy.
  QByteArray Data;
  QString Source;
};

// The copy error text the driver prints for a file: the one line on standard error.
QString ErrorLine(int Code, const QString &File)
{
  // The copy error text for a code and file, plus the newline, must make up all of standard error.
  return GetCopyErrorText(Code, File) + QLatin1Char('\n');
}

struct WriterCase {
  const char *Label;
  QStringList Command;   // subcommand and options; SRC and DST are inserted after the name
  const char *DestName;  // the written file's name
  // Extra restore arguments: here the password, wherever the writer set one.
  QStringList RestoreOptions;
};

TEST_F(EngineCliTest, EachWriterRoundTripsUnderTheNameAndTimeOfTheRestore)
{
  // Each writer writes under a name that is not data.txt, so only the restore's naming rule can
  // produce data.txt.
  const WriterCase cases[] = {
      {"gzip level 9", {"gzip", "--level", "9"}, "renamed.gz", {}},
      {"gzip level 0", {"gzip", "--level=0"}, "renamed.gz", {}},
      {"encrypted gzip", {"gzip", "--password", "gz secret", "--keymode", "1"}, "renamed.gze",
       {"--password", "gz secret"}},
      {"zip", {"zip"}, "renamed.zip", {}},
      {"encrypted zip", {"zip", "--password", "zip secret", "--keymode", "2"}, "renamed.zip",
       {"--password", "zip secret"}},
      {"encrypted file", {"encrypt", "--password", "enc secret"}, "data.txt.enc",
       {"--password", "enc secret"}},
  };
  for (const WriterCase &c : cases) {
    SCOPED_TRACE(c.Label);
    const QString packed = Path(QStringLiteral("packed/") + QLatin1String(c.DestName));
    const QString destDir = Path(QStringLiteral("restored"));
    // The restore folder is emptied each round so the entry check sees only this writer's output,
    // and the packed file is removed so no writer meets an existing destination.
    QDir(destDir).removeRecursively();
    QDir().mkpath(QFileInfo(packed).absolutePath());
    QFile::remove(packed);

    // Source and destination go right after the subcommand: {"gzip", "--level", "9"} becomes
    // {"gzip", SRC, DST, "--level", "9"}.
    QStringList write = c.Command;
    write.insert(1, Source);
    write.insert(2, packed);
    const ToolResult w = Cli(write);
    ASSERT_EQ(w.ExitCode, 0) << w.Err.toStdString();
    // A successful write prints nothing on standard error.
    EXPECT_TRUE(w.Err.isEmpty()) << w.Err.toStdString();

    // Restore takes the packed file and a destination folder, then the case's options.
    const ToolResult r = Cli(QStringList{QStringLiteral("restore"), packed, destDir} + c.RestoreOptions);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Gzip: the stored name, not the gzip file's; zip: the member's; encrypted: without ".enc".
    const QString restored = QDir(destDir).filePath(QStringLiteral("data.txt"));
    // The restore prints the restored file's path on standard output.
    EXPECT_EQ(QString::fromLocal8Bit(r.Out).trimmed(), restored);
    // Exactly one file, so the restore leaves no temporary file or second copy behind.
    EXPECT_EQ(QDir(destDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.txt")});
    EXPECT_TRUE(ReadFile(restored) == Data);
    EXPECT_EQ(MTime(restored), SourceTime);
  }
}

TEST_F(EngineCliTest, GzipFilesOfTheOutsideToolRestoreAndOursReadBack)
{
  if (!HaveTool(QStringLiteral("/usr/bin/gzip")))
    QY_MISSING_PEER("gzip missing");
  // Ours, read by the tool.
  const QString ours = Path(QStringLiteral("ours.gz"));
  ASSERT_EQ(Cli({QStringLiteral("gzip"), Source, ours}).ExitCode, 0);
  // gzip -dc decompresses to standard output, which must equal the source bytes.
  const ToolResult check = RunProgram(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-dc"), ours});
  ASSERT_EQ(check.ExitCode, 0) << check.Err.toStdString();
  EXPECT_TRUE(check.Out == Data);

  // The tool's, with its stored name (then the name wins over the file's) and without one
  // (then the file's name without ".gz").
  struct {
    QStringList Flags;
    const char *File;
    const char *Expected;
  } const cases[] = {{{QStringLiteral("-c")}, "other-name.gz", "data.txt"},
                     {{QStringLiteral("-c"), QStringLiteral("-n")}, "nameless.bin.gz", "nameless.bin"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    const ToolResult z = RunProgram(QStringLiteral("/usr/bin/gzip"), c.Flags + QStringList{Source});
    ASSERT_EQ(z.ExitCode, 0);
    // The tool's output is saved under a name other than data.txt, so the first case shows the
    // stored name winning.
    const QString gz = Write(QLatin1String(c.File), z.Out);
    const QString destDir = Path(QStringLiteral("from-tool-") + QLatin1String(c.File));
    // Each tool file restores into a folder of its own, named after the file.
    const ToolResult r = Cli({QStringLiteral("restore"), gz, destDir});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadFile(QDir(destDir).filePath(QLatin1String(c.Expected))) == Data);
  }
}

// A gzip file with Name stored in its header and Content as one stored deflate block.
QByteArray GzipWithStoredName(const QByteArray &Name, const QByteArray &Content)
{
  // Gzip header: bytes 1F 8B, method 8 (deflate) and flag 08, which says a zero-terminated file
  // name follows the 10 fixed bytes.
  QByteArray gz("\x1F\x8B\x08\x08", 4);
  gz += QByteArray(4, '\0');          // no time
  gz += QByteArray("\x00\x03", 2);    // XFL, OS
  gz += Name + '\0';
  // A stored block holds at most 65,535 bytes, so Content must stay below that size to fit the
  // 16-bit length.
  const uint16_t len = uint16_t(Content.size());
  // Byte 1 sets the final-block bit with block type 0 (stored); the length and its one's
  // complement follow, low byte first. For the 27-byte content below, LEN is 1B 00 and NLEN is E4
  // FF.
  gz += char(1);                      // final stored block
  gz += char(len & 0xFF);
  gz += char(len >> 8);
  gz += char(~len & 0xFF);
  gz += char((~len >> 8) & 0xFF);
  gz += Content;
  // The trailer is the CRC-32 of the content and then its size, each as 4 little-endian bytes.
  const uint32_t crc = Crc(Content);
  for (int i = 0; i < 4; ++i)
    gz += char((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i)
    gz += char((uint32_t(Content.size()) >> (8 * i)) & 0xFF);
  return gz;
}

TEST_F(EngineCliTest, StoredNamesThatLeaveTheFolderFallBackToTheFileName)
{
  const QByteArray content("restored inside the folder\n");
  // The absolute path of a file in the temporary folder itself, stored as a name.
  const QByteArray outside = QFile::encodeName(Path(QStringLiteral("escape.txt")));
  // Each name climbs out of the restore folder, is absolute or names no file; the restore must
  // ignore every one and use the gzip file's name without ".gz".
  const QByteArray names[] = {"../escape.txt", "../../escape.txt", "sub/../../escape.txt",
                              "..\\escape.txt", outside, ".", "a/./../../escape.txt"};
  for (const QByteArray &name : names) {
    SCOPED_TRACE(name.toStdString());
    // Cleared each round, so a file restored under one name cannot satisfy the next.
    QDir(Path(QStringLiteral("deep"))).removeRecursively();
    // The gzip file sits in deep/src and restores into deep/dest, so "../escape.txt" would land in
    // deep and "../../escape.txt" in the temporary folder.
    const QString gz = Write(QStringLiteral("deep/src/hostile.txt.gz"), GzipWithStoredName(name, content));
    const QString destDir = Path(QStringLiteral("deep/dest"));
    const ToolResult r = Cli({QStringLiteral("restore"), gz, destDir});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadFile(QDir(destDir).filePath(QStringLiteral("hostile.txt"))) == content);
    // Nothing else anywhere: the source, the gzip file and the restored file.
    EXPECT_EQ(AllFiles(), (QStringList{QStringLiteral("deep/dest/hostile.txt"),
                                       QStringLiteral("deep/src/hostile.txt.gz"),
                                       QStringLiteral("in/data.txt")}));
  }
}

// Names that are not UTF-8: the gzip file's own path opens as the shell gave it, and the stored
// names come back under their bytes, two names that differ in one such byte as two files.
TEST_F(EngineCliTest, NamesThatAreNotUtf8KeepTheirBytes)
{
  // Paths are built as raw bytes because 0xE9, 0xFE and 0xFF alone are not valid UTF-8, and they
  // must reach the file system unchanged.
  const QByteArray tmp = QFile::encodeName(Tmp.path()) + '/';
  ASSERT_EQ(::mkdir((tmp + "caf\xe9").constData(), 0755), 0);
  // File is the gzip file's path below the temporary folder; Stored is the name written into its
  // header.
  const struct {
    QByteArray File, Stored, Content;
  } files[] = {{"caf\xe9/one\xe9.gz", "a\xfe.txt", "fe\n"},
               {"caf\xe9/two.gz", "a\xff.txt", "ff\n"}};
  for (const auto &file : files) {
    QFile out;
    // Created with ::open on the byte path and then handed to QFile, so no name conversion touches
    // it.
    const int fd = ::open((tmp + file.File).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    out.write(GzipWithStoredName(file.Stored, file.Content));
    out.close();
    // The shell gives the program the path's bytes.
    const ToolResult r = RunProgram(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("\"$0\" restore caf*/%1*.gz out")
                                         .arg(QString::fromLatin1(file.File.mid(5, 3))),
                                     QStringLiteral(ENGINE_CLI_PATH)},
                                    QByteArray(), Tmp.path());
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile restored;
    // The restored file is opened by the stored name's bytes under out, so it must carry exactly
    // those bytes.
    const int in = ::open((tmp + "out/" + file.Stored).constData(), O_RDONLY);
    ASSERT_GE(in, 0) << file.Stored.toStdString();
    ASSERT_TRUE(restored.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(restored.readAll(), file.Content);
  }
}

TEST_F(EngineCliTest, EncryptedFileRestoredWithoutPasswordIsCopiedAsItIs)
{
  const QString enc = Path(QStringLiteral("data.txt.enc"));
  ASSERT_EQ(Cli({QStringLiteral("encrypt"), Source, enc, QStringLiteral("--password"), QStringLiteral("pw")}).ExitCode, 0);
  const QString destDir = Path(QStringLiteral("copied"));
  const ToolResult r = Cli({QStringLiteral("restore"), enc, destDir});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // Without a password the encrypted file is copied byte for byte and keeps its .enc name, and no
  // decrypted data.txt appears.
  EXPECT_TRUE(ReadFile(QDir(destDir).filePath(QStringLiteral("data.txt.enc"))) == ReadFile(enc));
  EXPECT_FALSE(QFileInfo::exists(QDir(destDir).filePath(QStringLiteral("data.txt"))));
}

TEST_F(EngineCliTest, FailuresExitNonZeroWithTheCopyErrorTextAndLeaveNoFile)
{
  const QString gze = Path(QStringLiteral("data.gze"));
  const QString zip = Path(QStringLiteral("data.zip"));
  const QString enc = Path(QStringLiteral("data.txt.enc"));
  const QString pw = QStringLiteral("--password");
  // Every archive is written with the password "right", which each restore case below then gets
  // wrong or leaves out.
  ASSERT_EQ(Cli({QStringLiteral("gzip"), Source, gze, pw, QStringLiteral("right")}).ExitCode, 0);
  ASSERT_EQ(Cli({QStringLiteral("zip"), Source, zip, pw, QStringLiteral("right")}).ExitCode, 0);
  ASSERT_EQ(Cli({QStringLiteral("encrypt"), Source, enc, pw, QStringLiteral("right")}).ExitCode, 0);
  const QString missing = Path(QStringLiteral("missing.txt"));

  struct {
    const char *Label;
    QStringList Args;
    QString File;
    int Code;
    int OrCode;  // a wrong password passes the 2-byte verifier once in 65,536 and then reads as damage
  } const cases[] = {
      {"gze, wrong password", {QStringLiteral("restore"), gze, Path(QStringLiteral("out")), pw, QStringLiteral("wrong")},
       gze, 0x310B, 0x3109},
      {"gze, no password", {QStringLiteral("restore"), gze, Path(QStringLiteral("out"))}, gze, 0x310B, 0x310B},
      {"zip, wrong password", {QStringLiteral("restore"), zip, Path(QStringLiteral("out")), pw, QStringLiteral("wrong")},
       zip, 0x310B, 0x3109},
      {"enc, wrong password", {QStringLiteral("restore"), enc, Path(QStringLiteral("out")), pw, QStringLiteral("wrong")},
       enc, 0x610B, 0x6109},
      {"gzip, missing source", {QStringLiteral("gzip"), missing, Path(QStringLiteral("out/x.gz"))}, missing, 0x210E, 0x210E},
      {"encrypt, missing source", {QStringLiteral("encrypt"), missing, Path(QStringLiteral("out/x.enc")), pw, QStringLiteral("p")},
       missing, 0x510E, 0x510E},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Label);
    QDir(Path(QStringLiteral("out"))).removeRecursively();
    // The out folder is recreated empty each round and must still be empty afterwards, even where
    // the failed destination lies inside it.
    QDir().mkpath(Path(QStringLiteral("out")));
    const ToolResult r = Cli(c.Args);
    // A failed copy exits with 1, unlike the 2 used for wrong command lines.
    EXPECT_EQ(r.ExitCode, 1);
    const QString err = QString::fromLocal8Bit(r.Err);
    // Standard error must be exactly one error line, under Code, or under OrCode when a wrong
    // password slips past the verifier.
    EXPECT_TRUE(err == ErrorLine(c.Code, c.File) || err == ErrorLine(c.OrCode, c.File)) << err.toStdString();
    EXPECT_TRUE(QDir(Path(QStringLiteral("out"))).isEmpty());
  }
}

TEST_F(EngineCliTest, WrongCommandLinesExitWithUsageAndWriteNothing)
{
  const QString dst = Path(QStringLiteral("never.gz"));
  // Each list must be refused before anything is written. The lists cover no arguments, an unknown
  // subcommand, a missing or an extra path, options missing values or with values the driver does
  // not accept, --keymode without --password, a second --password, and --level for zip. Also
  // refused are encrypt without a password, with an empty password or with key mode 4, --keymode
  // for restore, and an unknown option.
  const QStringList cases[] = {
      {},
      {QStringLiteral("bogus")},
      {QStringLiteral("gzip"), Source},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("extra")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--level")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--level"), QStringLiteral("5")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--level=x")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--keymode"), QStringLiteral("1")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--password"), QStringLiteral("a"),
       QStringLiteral("--password"), QStringLiteral("b")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("--progress=1")},
      {QStringLiteral("zip"), Source, dst, QStringLiteral("--level"), QStringLiteral("6")},
      {QStringLiteral("encrypt"), Source, dst},
      {QStringLiteral("encrypt"), Source, dst, QStringLiteral("--password"), QStringLiteral("p"),
       QStringLiteral("--keymode"), QStringLiteral("4")},
      {QStringLiteral("encrypt"), Source, dst, QStringLiteral("--password"), QString()},
      {QStringLiteral("restore"), dst, Path(QStringLiteral("d")), QStringLiteral("--keymode"), QStringLiteral("1")},
      {QStringLiteral("gzip"), Source, dst, QStringLiteral("-x")},
  };
  for (const QStringList &args : cases) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const ToolResult r = Cli(args);
    // Exit code 2 and a usage text, distinct from the 1 of a failed copy.
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.contains("usage")) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dst));
    // Neither the gzip destination nor the restore folder may be created.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("d"))));
  }
}

// A worker replaces its destination: with the source as destination (by name or through a hard
// link) it would replace the source with its own output.
TEST_F(EngineCliTest, WritingOrRestoringOntoTheSourceIsRefused)
{
  // A hard link gives the source a second name that a plain comparison of paths would not match.
  const QString link = Path(QStringLiteral("in/link.txt"));
  ASSERT_EQ(::link(QFile::encodeName(Source).constData(), QFile::encodeName(link).constData()), 0);
  // The cases are a destination equal to the source, its hard link, the source encrypted onto
  // itself, and a restore of the source into the folder it lies in.
  const QStringList cases[] = {
      {QStringLiteral("gzip"), Source, Source},
      {QStringLiteral("zip"), Source, link},
      {QStringLiteral("encrypt"), Source, Source, QStringLiteral("--password"), QStringLiteral("p")},
      {QStringLiteral("restore"), Source, Path(QStringLiteral("in"))},
  };
  for (const QStringList &args : cases) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const ToolResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.contains("usage")) << r.Err.toStdString();
    // The source must be unchanged and no further file may appear.
    EXPECT_EQ(ReadFile(Source), Data);
    EXPECT_EQ(AllFiles(), QStringList({QStringLiteral("in/data.txt"), QStringLiteral("in/link.txt")}));
  }
}

TEST_F(EngineCliTest, DoubleDashEndsTheOptions)
{
  // The name begins with '-', so without "--" it would be read as an option.
  Write(QStringLiteral("-lead.txt"), Data);
  const ToolResult w = Cli({QStringLiteral("gzip"), QStringLiteral("--"), QStringLiteral("-lead.txt"), QStringLiteral("-lead.gz")});
  ASSERT_EQ(w.ExitCode, 0) << w.Err.toStdString();
  // --progress still counts as an option before "--"; after it both names are paths. The restored
  // name -lead.txt can only come from the name stored in -lead.gz.
  const ToolResult r = Cli({QStringLiteral("restore"), QStringLiteral("--progress"), QStringLiteral("--"),
                            QStringLiteral("-lead.gz"), QStringLiteral("-out")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(ReadFile(Path(QStringLiteral("-out/-lead.txt"))) == Data);
}

}  // namespace

// A split AES archive of the outside tool: listed in directory order and extracted whole; a wrong
// password fails without leaving files.
TEST_F(EngineCliTest, ListsAndExtractsSegmentedAesArchives)
{
  // Both outside programs are needed; an empty path means one was not found.
  const QString sevenZip = FindTool(QStringLiteral("7zz"));
  const QString zip = FindTool(QStringLiteral("zip"));
  if (sevenZip.isEmpty() || zip.isEmpty())
    QY_MISSING_PEER("7zz or zip is not installed");
  Write(QStringLiteral("in/sub/small.txt"), "small\n");
  // 7zz runs inside in, so the AES-256 archive ../aes.zip holds data.txt and sub with
  // sub/small.txt.
  const ToolResult p = RunProgram(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                                             QStringLiteral("-pgeheim"), QStringLiteral("../aes.zip"),
                                             QStringLiteral("data.txt"), QStringLiteral("sub")},
                                  QByteArray(), Path(QStringLiteral("in")));
  ASSERT_TRUE(p.Started);
  ASSERT_EQ(p.ExitCode, 0) << p.Err.toStdString();

  ToolResult list = Cli({QStringLiteral("list"), QStringLiteral("aes.zip"), QStringLiteral("--password"), QStringLiteral("geheim")});
  ASSERT_EQ(list.ExitCode, 0) << list.Err.toStdString();
  // Three lines are expected: data.txt, sub/ and sub/small.txt, with tab-separated fields, the
  // second being the size.
  const QList<QByteArray> lines = list.Out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3);
  // The data.txt line carries its name and 350,000 and ends with "encrypted"; the folder line
  // shows 0 in its first two numeric fields.
  EXPECT_TRUE(lines[0].startsWith("data.txt\t" + QByteArray::number(Data.size()) + "\t")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("\tencrypted"));
  EXPECT_TRUE(lines[1].startsWith("sub/\t0\t0\t"));

  ToolResult wrong = Cli({QStringLiteral("extract"), QStringLiteral("aes.zip"), QStringLiteral("bad"),
                          QStringLiteral("--password"), QStringLiteral("falsch")});
  // A wrong password exits with 1 and leaves no data.txt.
  EXPECT_EQ(wrong.ExitCode, 1);
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("bad/data.txt"))));

  ToolResult ok = Cli({QStringLiteral("extract"), QStringLiteral("aes.zip"), QStringLiteral("out"),
                       QStringLiteral("--password"), QStringLiteral("geheim")});
  ASSERT_EQ(ok.ExitCode, 0) << ok.Err.toStdString();
  QFile restored(Path(QStringLiteral("out/data.txt")));
  ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
  EXPECT_EQ(restored.readAll(), Data);

  // the same files as a plain archive split into 64 KiB segments by the other tool
  const ToolResult split = RunProgram(zip, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-s"),
                                             QStringLiteral("64k"), QStringLiteral("../split.zip"),
                                             QStringLiteral("data.txt"), QStringLiteral("sub")},
                                      QByteArray(), Path(QStringLiteral("in")));
  ASSERT_TRUE(split.Started);
  ASSERT_EQ(split.ExitCode, 0);
  ASSERT_TRUE(QFileInfo::exists(Path(QStringLiteral("split.z01"))));
  // Only split.zip is named; the extract must find and read the .z01 segment by itself.
  ToolResult seg = Cli({QStringLiteral("extract"), QStringLiteral("split.zip"), QStringLiteral("seg")});
  ASSERT_EQ(seg.ExitCode, 0) << seg.Err.toStdString();
  QFile fromSegments(Path(QStringLiteral("seg/data.txt")));
  ASSERT_TRUE(fromSegments.open(QIODevice::ReadOnly));
  EXPECT_EQ(fromSegments.readAll(), Data);
}

// A segment that is a named pipe or a link (to a file of this account elsewhere) is not waited
// for and not read through: the member that starts in it fails with the segment's name and what
// stands there, the other members are extracted.
TEST_F(EngineCliTest, ASegmentThatIsAPipeOrALinkIsNamedAndNeverRead)
{
  const QString zip = FindTool(QStringLiteral("zip"));
  if (zip.isEmpty())
    QY_MISSING_PEER("zip is not installed");
  Write(QStringLiteral("in/sub/small.txt"), "small\n");
  // A file of this account outside any archive, the target of the symbolic link case.
  const QString elsewhere = Write(QStringLiteral("elsewhere.txt"), "not a segment\n");
  const struct {
    const char *Name;
    std::function<int(const QByteArray &)> Put;  // at the segment's name
    const char *Reason;
  } cases[] = {
      {"pipe", [](const QByteArray &At) { return ::mkfifo(At.constData(), 0644); },
       "it is a named pipe"},
      {"link",
       [&](const QByteArray &At) {
         return ::symlink(QFile::encodeName(elsewhere).constData(), At.constData());
       },
       "it is a symbolic link"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case splits its own archive, pipe.zip or link.zip, so one case's damage does not reach
    // the other's segments.
    const QString archive = QStringLiteral("%1.zip").arg(QLatin1String(c.Name));
    const ToolResult split = RunProgram(
        zip,
        {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("64k"),
         QStringLiteral("../") + archive, QStringLiteral("data.txt"), QStringLiteral("sub")},
        QByteArray(), Path(QStringLiteral("in")));
    ASSERT_EQ(split.ExitCode, 0);
    const QString segment = Path(QStringLiteral("%1.z01").arg(QLatin1String(c.Name)));
    // The real first segment is removed and replaced by the pipe or the link.
    ASSERT_TRUE(QFile::remove(segment));
    ASSERT_EQ(c.Put(QFile::encodeName(segment)), 0);
    const QString out = QStringLiteral("out-") + QLatin1String(c.Name);
    const ToolResult r = Cli({QStringLiteral("extract"), archive, out});
    EXPECT_NE(r.ExitCode, 0);
    // Standard error must name the segment's full path and say what stands there.
    EXPECT_TRUE(r.Err.contains(segment.toUtf8()) && r.Err.contains(c.Reason))
        << r.Err.toStdString();
    // data.txt is named first and its compressed bytes exceed 64 KiB, so it starts in .z01 and is
    // not written; sub/small.txt lies beyond .z01 and must still be extracted.
    EXPECT_FALSE(QFileInfo::exists(Path(out + QStringLiteral("/data.txt"))));
    QFile small(Path(out + QStringLiteral("/sub/small.txt")));
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_EQ(small.readAll(), QByteArray("small\n"));
  }
}
