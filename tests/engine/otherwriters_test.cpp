// Files of other writers through the engine's command-line driver (bench/engine_cli.cpp): gzip
// files of several members, padding and odd stored names; zip archives of Info-ZIP, 7-Zip,
// libarchive and Python with members in methods and encryptions that are not read, unsafe,
// repeated and colliding names, an "overlapped components" bomb, a local header that names
// another file, and sources that are no regular files. The fixtures come from the outside tools
// and from otherwriters_fixtures.py (Python's zipfile and gzip, and struct packing for what no
// tool writes).
#include "engine_testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#if !defined(ENGINE_CLI_PATH) || !defined(OTHERWRITERS_FIXTURES)
#error "ENGINE_CLI_PATH and OTHERWRITERS_FIXTURES must name the engine-cli executable and the fixture script"
#endif

using namespace enginetest;

namespace {

const QByteArray MemberA = QByteArray("first member\n").repeated(200);
const QByteArray MemberB = QByteArray("second member\n").repeated(300);

class OtherWritersTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(Tmp.isValid());
    RunToolIn(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OTHERWRITERS_FIXTURES)}, Tmp.path());
  }

  QString Path(const QString &Name) const { return Tmp.filePath(Name); }

  ToolResult Cli(const QStringList &Args) const
  {
    return RunProgram(QStringLiteral(ENGINE_CLI_PATH), Args, QByteArray(), Tmp.path());
  }

  // The files below Folder, relative to it, sorted.
  static QStringList FilesBelow(const QString &Folder)
  {
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << QDir(Folder).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  QTemporaryDir Tmp;
};

// ---- gzip -------------------------------------------------------------------------------------

TEST_F(OtherWritersTest, GzipMembersPaddingAndStoredNames)
{
  REQUIRE_TOOL("gzip");
  // GNU gzip's members one after the other, as "cat a.gz b.gz" makes them
  QByteArray a, b;
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-c"), Path(QStringLiteral("a.txt"))}, QString(), &a));
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-c"), Path(QStringLiteral("b.txt"))}, QString(), &b));
  auto write = [&](const char *Name, const QByteArray &Bytes) {
    QFile f(Path(QLatin1String(Name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return Path(QLatin1String(Name));
  };
  write("cat.gz", a + b);
  write("padded.gz", a + b + QByteArray(1000, '\0'));
  write("junk.gz", a + b + "junk");
  write("zeros-junk.gz", a + QByteArray(64, '\0') + "x");
  // gzip itself reads the members as one file
  QByteArray both;
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), Path(QStringLiteral("cat.gz"))}, QString(), &both));
  ASSERT_EQ(both, MemberA + MemberB);
  // and restores a stored name with folders under its last component
  QDir().mkpath(Path(QStringLiteral("gzip-n")));
  QFile::copy(Path(QStringLiteral("folders.gz")), Path(QStringLiteral("gzip-n/folders.gz")));
  RunToolIn(QStringLiteral("gzip"), {QStringLiteral("-dN"), QStringLiteral("folders.gz")}, Path(QStringLiteral("gzip-n")));
  ASSERT_EQ(FilesBelow(Path(QStringLiteral("gzip-n"))), QStringList{QStringLiteral("inner.txt")});

  struct TCase {
    const char *File;
    int ExitCode;
    QString Restored;  // the file's name in the folder
    QByteArray Content;
    const char *Error;  // part of the error text
  } cases[] = {
      {"cat.gz", 0, QStringLiteral("a.txt"), MemberA + MemberB, ""},
      {"py-two.gz", 0, QStringLiteral("py-two"), MemberA + MemberB, ""},
      {"padded.gz", 0, QStringLiteral("a.txt"), MemberA + MemberB, ""},
      {"folders.gz", 0, QStringLiteral("inner.txt"), MemberA, ""},
      {"control.gz", 0, QStringLiteral("bell\uFFFDname.txt"), MemberA, ""},
      {"junk.gz", 1, QString(), QByteArray(), "Corrupt file: "},
      {"zeros-junk.gz", 1, QString(), QByteArray(), "(Data after the end of the gzip data)"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const QString out = Path(QStringLiteral("out"));
    QDir(out).removeRecursively();
    const ToolResult r = Cli({QStringLiteral("restore"), Path(QLatin1String(c.File)), out});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.Err).contains(QLatin1String(c.Error))) << r.Err.toStdString();
    if (c.ExitCode == 0) {
      EXPECT_EQ(FilesBelow(out), QStringList{c.Restored});
      EXPECT_TRUE(ReadFile(QDir(out).filePath(c.Restored)) == c.Content);
      EXPECT_FALSE(r.Out.contains('\a'));  // the printed name holds no control character
    } else {
      EXPECT_EQ(FilesBelow(out), QStringList());
    }
  }
}

// ---- zip --------------------------------------------------------------------------------------

struct TZipCase {
  const char *Label;
  const char *Archive;
  QStringList Listed;       // the listing's names, in directory order
  QStringList Extracted;    // the files an extraction leaves
  QStringList Errors;       // each a part of one error line of the extraction
};

// Lists and extracts Archive: the listing must succeed, every member that can be read is
// extracted, each other one gives its own error line, and the run then ends with exit code 1.
void CheckZipCase(const TZipCase &C, const QString &Dir,
                  const std::function<ToolResult(const QStringList &)> &Cli)
{
  SCOPED_TRACE(C.Label);
  const QString archive = QDir(Dir).filePath(QLatin1String(C.Archive));
  const ToolResult list = Cli({QStringLiteral("list"), archive});
  ASSERT_EQ(list.ExitCode, 0) << list.Err.toStdString();
  QStringList names;
  for (const QByteArray &line : list.Out.split('\n'))
    if (!line.isEmpty())
      names << QString::fromUtf8(line.left(line.indexOf('\t')));
  EXPECT_EQ(names, C.Listed);
  const QString out = QDir(Dir).filePath(QStringLiteral("out"));
  QDir(out).removeRecursively();
  const ToolResult r = Cli({QStringLiteral("extract"), archive, out, QStringLiteral("--password"), QStringLiteral("pw")});
  EXPECT_EQ(r.ExitCode, C.Errors.isEmpty() ? 0 : 1) << r.Err.toStdString();
  QStringList files;
  QDirIterator it(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(out).relativeFilePath(it.next());
  files.sort();
  EXPECT_EQ(files, C.Extracted);
  const QStringList lines = QString::fromUtf8(r.Err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), C.Errors.size()) << r.Err.toStdString();
  for (int i = 0; i < std::min(lines.size(), C.Errors.size()); ++i)
    EXPECT_TRUE(lines[i].contains(C.Errors[i])) << lines[i].toStdString();
}

TEST_F(OtherWritersTest, ZipMembersThatAreNotReadAreListedAndRefusedOneByOne)
{
  REQUIRE_TOOL("zip");
  REQUIRE_TOOL("7zz");
  // Info-ZIP's traditional encryption, 7-Zip's Deflate64 and bzip2
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"),
                                    QStringLiteral("trad.zip"), QStringLiteral("a.txt"), QStringLiteral("b.txt")},
            Tmp.path());
  RunToolIn(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"),
                                    QStringLiteral("-mm=Deflate64"), QStringLiteral("d64.zip"), QStringLiteral("b.txt")},
            Tmp.path());
  RunToolIn(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"),
                                    QStringLiteral("-mm=BZip2"), QStringLiteral("bz2.zip"), QStringLiteral("a.txt")},
            Tmp.path());
  const TZipCase cases[] = {
      {"struct-packed methods and strong encryption", "odd-raw.zip",
       {"ok.txt", "deflate64.bin", "zstd.bin", "strong.bin"},
       {"ok.txt"},
       {"(deflate64.bin: Compression method Deflate64 (9) is not supported)",
        "(zstd.bin: Compression method Zstandard (93) is not supported)",
        "(strong.bin: PKWARE strong encryption is not supported)"}},
      {"python zipfile bzip2 and LZMA", "odd-python.zip",
       {"bzip2.txt", "lzma.txt", "plain.txt"},
       {"plain.txt"},
       {"bzip2.txt: Compression method bzip2 (12) is not supported",
        "lzma.txt: Compression method LZMA (14) is not supported"}},
      {"Info-ZIP traditional encryption", "trad.zip", {"a.txt", "b.txt"}, {},
       {"a.txt: Traditional zip encryption is not supported",
        "b.txt: Traditional zip encryption is not supported"}},
      {"7-Zip Deflate64", "d64.zip", {"b.txt"}, {}, {"Deflate64 (9)"}},
      {"7-Zip bzip2", "bz2.zip", {"a.txt"}, {}, {"bzip2 (12)"}},
  };
  for (const TZipCase &c : cases)
    CheckZipCase(c, Tmp.path(), [this](const QStringList &A) { return Cli(A); });
}

TEST_F(OtherWritersTest, UnsafeRepeatedAndCollidingNamesAreRefusedOneByOne)
{
  const TZipCase cases[] = {
      // a control character is the file's as it is, and listed readably
      {"python zipfile: leaving names and a control character", "names.zip",
       {"good.txt", "../evil.txt", "/abs.txt", "ctl\\x01name.txt", "last.txt"},
       {"ctl\u0001name.txt", "good.txt", "last.txt"},
       {"Unsafe member name \"../evil.txt\"", "Unsafe member name \"/abs.txt\""}},
      {"an empty name", "empty-name.zip", {"first.txt", "", "second.txt"},
       {"first.txt", "second.txt"}, {"Unsafe member name \"\""}},
      {"python zipfile: one name twice", "duplicate.zip", {"same.txt", "same.txt", "other.txt"},
       {"other.txt", "same.txt"}, {}},
      {"a local header that names another file", "mismatch.zip", {"a.txt", "b.txt"},
       {"a.txt", "b.txt"}, {}},
      // bytes that are not UTF-8 under the flag keep their values: two files (Qt's folder
      // listing passes them over; the kernel's names are checked below)
      {"invalid UTF-8 under the UTF-8 flag", "collide.zip", {"x\\xff.txt", "x\\xfe.txt"}, {},
       {}},
  };
  for (const TZipCase &c : cases)
    CheckZipCase(c, Tmp.path(), [this](const QStringList &A) { return Cli(A); });
  EXPECT_EQ(NativeNamesIn(Path(QStringLiteral("out"))), QList<QByteArray>({"x\xFE.txt", "x\xFF.txt"}));
  RunProgram(QStringLiteral("rm"), {QStringLiteral("-rf"), Path(QStringLiteral("out"))});
  // the reasons: of two versions of one file the later is extracted (the newer, and the later
  // when their times are equal) and the earlier named; a local header's name is compared byte
  // for byte
  EXPECT_TRUE(Cli({QStringLiteral("extract"), Path(QStringLiteral("duplicate.zip")), Path(QStringLiteral("o2"))})
                  .Out.contains("Older version of \"same.txt\" ("));
  const ToolResult mismatch =
      Cli({QStringLiteral("extract"), Path(QStringLiteral("mismatch.zip")), Path(QStringLiteral("o3"))});
  EXPECT_TRUE(mismatch.Out.contains("Warning: File name in directory \"b.txt\" and header \"c.txt\" differ"));
  // read by the directory's name, as 7-Zip reads it
  EXPECT_EQ(ReadFile(Path(QStringLiteral("o3/b.txt"))), ReadFile(Path(QStringLiteral("b.txt"))));
  if (HaveTool(QStringLiteral("7zz"))) {
    RunToolIn(QStringLiteral("7zz"),
              {QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-y"),
               QStringLiteral("-oby7z"), QStringLiteral("mismatch.zip")},
              Tmp.path());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("by7z/b.txt"))),
              ReadFile(Path(QStringLiteral("o3/b.txt"))));
  }
  const QString out = Path(QStringLiteral("out"));
  QDir(out).removeRecursively();
  Cli({QStringLiteral("extract"), Path(QStringLiteral("duplicate.zip")), out});
  EXPECT_EQ(ReadFile(QDir(out).filePath(QStringLiteral("same.txt"))), "the second\n");
  // Python's zipfile refuses the same local header
  ASSERT_FALSE(RunProgram(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import zipfile; zipfile.ZipFile('mismatch.zip').read('b.txt')")},
                          QByteArray(), Tmp.path()).ExitCode == 0);
}

TEST_F(OtherWritersTest, OverlappingMembersAreRefusedWhenTheDirectoryIsRead)
{
  // three entries pointing into one local header's 1 MiB of deflated zeros
  const QString bomb = Path(QStringLiteral("overlap.zip"));
  EXPECT_LT(QFileInfo(bomb).size(), 4096);
  for (const char *command : {"list", "extract"}) {
    SCOPED_TRACE(command);
    QStringList args{QLatin1String(command), bomb};
    if (QLatin1String(command) == QLatin1String("extract"))
      args << Path(QStringLiteral("out"));
    const ToolResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Invalid zip format")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("Members \"k0\" and \"k1\" overlap (possible zip bomb)")) << r.Err.toStdString();
    EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), QStringList());
  }
  // Info-ZIP's unzip refuses it too
  if (HaveTool(QStringLiteral("unzip"))) {
    EXPECT_NE(RunProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), bomb}).ExitCode, 0);
  }
}

TEST_F(OtherWritersTest, LibarchivePaddingAndAesMembers)
{
  REQUIRE_TOOL("bsdtar");
  // written to a pipe, bsdtar pads the archive with zeros to a whole block
  ASSERT_EQ(RunProgram(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("bsdtar --format zip -cf - a.txt b.txt | cat > padded.zip")},
                       QByteArray(), Tmp.path()).ExitCode, 0);
  ASSERT_EQ(QFileInfo(Path(QStringLiteral("padded.zip"))).size() % 10240, 0);
  // AES-256: the small member as AE-2, the larger one as AE-1
  RunToolIn(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
                                       QStringLiteral("zip:encryption=aes256"), QStringLiteral("--passphrase"),
                                       QStringLiteral("pw"), QStringLiteral("-cf"), QStringLiteral("aes.zip"),
                                       QStringLiteral("a.txt"), QStringLiteral("b.txt")},
            Tmp.path());
  for (const char *archive : {"padded.zip", "aes.zip"}) {
    SCOPED_TRACE(archive);
    const QString out = Path(QStringLiteral("out"));
    QDir(out).removeRecursively();
    const ToolResult r = Cli({QStringLiteral("extract"), Path(QLatin1String(archive)), out, QStringLiteral("--password"), QStringLiteral("pw")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadFile(QDir(out).filePath(QStringLiteral("a.txt"))) == MemberA);
    EXPECT_TRUE(ReadFile(QDir(out).filePath(QStringLiteral("b.txt"))) == MemberB);
  }
  // bytes other than zeros behind the end record are no padding
  QFile f(Path(QStringLiteral("padded.zip")));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("x");
  f.close();
  EXPECT_EQ(Cli({QStringLiteral("list"), Path(QStringLiteral("padded.zip"))}).ExitCode, 1);
}

TEST_F(OtherWritersTest, ExtractionNeverReplacesTheArchiveAndFifosAreRefused)
{
  REQUIRE_TOOL("zip");
  // an archive holding a member of its own name, extracted into its own folder
  QDir().mkpath(Path(QStringLiteral("self")));
  QFile::copy(Path(QStringLiteral("a.txt")), Path(QStringLiteral("self/self.zip")));
  QFile::copy(Path(QStringLiteral("b.txt")), Path(QStringLiteral("self/b.txt")));
  RunToolIn(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("../archive.zip"), QStringLiteral("self.zip"),
                                    QStringLiteral("b.txt")},
            Path(QStringLiteral("self")));
  QDir(Path(QStringLiteral("self"))).removeRecursively();
  QDir().mkpath(Path(QStringLiteral("self")));
  const QString archive = Path(QStringLiteral("self/self.zip"));
  QFile::rename(Path(QStringLiteral("archive.zip")), archive);
  const QByteArray before = ReadFile(archive);
  const ToolResult r = Cli({QStringLiteral("extract"), archive, Path(QStringLiteral("self"))});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains("The target is the archive being read")) << r.Err.toStdString();
  EXPECT_TRUE(ReadFile(archive) == before);
  EXPECT_TRUE(ReadFile(Path(QStringLiteral("self/b.txt"))) == MemberB);

  // a FIFO (with no writer, whose open would wait for ever) as the source of each command
  for (const char *name : {"fifo.gz", "fifo.zip", "fifo.gze", "fifo.enc"}) {
    SCOPED_TRACE(name);
    const QString fifo = Path(QLatin1String(name));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &command : {QStringLiteral("restore"), QStringLiteral("list"), QStringLiteral("extract")}) {
      QStringList args{command, fifo};
      if (command != QLatin1String("list"))
        args << Path(QStringLiteral("fifo-out"));
      const ToolResult res = Cli(args);
      EXPECT_EQ(res.ExitCode, 1) << command.toStdString();
      EXPECT_TRUE(res.Err.contains("Not a regular file")) << res.Err.toStdString();
    }
  }
}

}  // namespace
