/*
 * Tests for turning an argument list into a desktop entry Exec line and back, for the string
 * escapes of the file format, and for writing, reading and parsing whole desktop entry files. Exec
 * quoting and string escaping are two layers: an argument is first quoted into the command line,
 * then the whole line is escaped as a file value, and reading undoes them in reverse order.
 * Written files are also checked with desktop-file-validate and launched with gio when those tools
 * exist. For the launch, a small shell script records the arguments it receives and its working
 * folder, and the test compares that record with what was written.
 */
#include "platform/desktopentry.h"
#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

using namespace platform;

namespace {

// Arguments that exercise every quoting rule of the command line.
const QStringList kTrickyArgs = {
    QStringLiteral("plain"),
    QStringLiteral("two words"),
    QString(),
    QStringLiteral("100%"),
    QStringLiteral("%f"),
    QStringLiteral("back\\slash"),
    QStringLiteral("$HOME"),
    QStringLiteral("`id`"),
    QStringLiteral("say \"hi\""),
    QStringLiteral("it's"),
    QStringLiteral("~"),
    QStringLiteral("a;b|c&d>e<f*g?h#i(j)"),
    QStringLiteral("line\nbreak\tand tab"),
    QStringLiteral("/ini:/home/u/my settings.ini"),
    QStringLiteral("Grüße"),
    QStringLiteral("=x="),
};

// Gives an empty string when the file cannot be opened, so a missing file and an empty one compare
// the same.
QString ReadAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// desktop-file-validate has nothing to say about the file.
void ExpectValid(const QString &file)
{
  QString output;
  EXPECT_EQ(RunWithOutput(QStringLiteral("desktop-file-validate"), {file}, &output), 0) << output.toStdString();
  // The exit status alone is not enough: any message the validator prints, even with status 0,
  // fails the check.
  EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

// A program that records its arguments (one per record, ended by a NUL) and its working folder.
QString WriteArgumentRecorder(const QString &folder, const QString &outFile)
{
  // The blank in the script's own name tests the quoting of the program path as well.
  const QString script = folder + QStringLiteral("/record args.sh");
  // Each argument is ended by a NUL, so arguments holding newlines or tabs survive. The output
  // goes to a .tmp file first and is renamed at the end, so the record never appears half written.
  WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                             QFile::encodeName(outFile) + ".tmp\"\npwd >> \"" +
                             QFile::encodeName(outFile) + ".tmp\"\nmv \"" + QFile::encodeName(outFile) +
                             ".tmp\" \"" + QFile::encodeName(outFile) + "\"\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script;
}

// What the recorder wrote: the arguments and the working folder (last line).
bool WaitForRecord(const QString &outFile, QStringList &args, QString &workDir)
{
  // Polls every 20 ms for up to 20 s. Because of the rename, the file is complete once it exists.
  QDeadlineTimer deadline(20000);
  while (!QFile::exists(outFile) && !deadline.hasExpired())
    QThread::msleep(20);
  QFile f(outFile);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  QByteArray data = f.readAll();
  // The last NUL separates the arguments from the pwd line. For example, "a\0b\0/w\n" gives last
  // 3, workDir "/w", and a split of "a\0b\0" into "a", "b", "". With no arguments, last is -1, the
  // whole text is the folder, and the list is [""].
  qsizetype last = data.lastIndexOf('\0');
  workDir = QString::fromUtf8(data.mid(last + 1)).trimmed();
  args.clear();
  for (const QByteArray &a : data.left(last + 1).split('\0'))
    args << QString::fromUtf8(a);
  // In both cases this drops the empty piece that follows the final NUL.
  args.removeLast();  // after the final NUL
  return true;
}

}  // namespace

TEST(DesktopExec, QuotingRoundTripsEveryArgument)
{
  // The blank in the program path must also come back as a single argument.
  QStringList argv = {QStringLiteral("/opt/my prog/bin/run")};
  argv << kTrickyArgs;
  const QString exec = DesktopExecFromArgv(argv);
  QStringList back;
  ASSERT_TRUE(DesktopArgvFromExec(exec, back)) << exec.toStdString();
  EXPECT_EQ(back, argv);
  // and through the string escapes of the file
  ASSERT_TRUE(DesktopArgvFromExec(UnescapeDesktopString(EscapeDesktopString(exec)), back));
  EXPECT_EQ(back, argv);
}

TEST(DesktopExec, FormsOfTheRules)
{
  struct Case {
    QStringList argv;
    QString exec;      // command line before string escaping
    QString fileForm;  // as it stands in the file
  };
  // A backslash is doubled once by the Exec quoting and again by the string escape. A "$" gets one
  // backslash in quoting, which the file escape then doubles.
  const Case cases[] = {
      {{"/usr/bin/prog", "a b", "50%"}, R"(/usr/bin/prog "a b" 50%%)", R"(/usr/bin/prog "a b" 50%%)"},
      {{"p", "x\\y"}, R"(p "x\\y")", R"(p "x\\\\y")"},  // a literal backslash is four in the file
      {{"p", "$v"}, R"(p "\$v")", R"(p "\\$v")"},
      {{"p", ""}, R"(p "")", R"(p "")"},
      {{"p", "a\"b"}, R"(p "a\"b")", R"(p "a\\"b")"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DesktopExecFromArgv(c.argv), c.exec);
    EXPECT_EQ(EscapeDesktopString(DesktopExecFromArgv(c.argv)), c.fileForm);
  }
}

TEST(DesktopExec, ReadsWhatOtherWritersWrite)
{
  struct Case {
    QString exec;
    QStringList argv;
  };
  const Case cases[] = {
      {"app %U", {"app"}},                                 // field codes expand to nothing
      {"app --file=%f x", {"app", "--file=", "x"}},        // ... also inside an argument
      {"app 100%% %%f", {"app", "100%", "%f"}},
      {"app 'single quoted $x' b\\ c", {"app", "single quoted $x", "b c"}},
      {"app  \t two   spaces", {"app", "two", "spaces"}},
      {"app \"a\"'b'c", {"app", "abc"}},
      {"app \"\\x\"", {"app", "\\x"}},                    // other backslashes stay in quotes
  };
  for (const Case &c : cases) {
    QStringList argv;
    EXPECT_TRUE(DesktopArgvFromExec(c.exec, argv)) << c.exec.toStdString();
    EXPECT_EQ(argv, c.argv) << c.exec.toStdString();
  }
  QStringList argv{"stale"};
  // An unclosed quote fails, and the output list is emptied rather than left holding "stale".
  EXPECT_FALSE(DesktopArgvFromExec(QStringLiteral("app \"open"), argv));
  EXPECT_TRUE(argv.isEmpty());
  EXPECT_FALSE(DesktopArgvFromExec(QStringLiteral("app 'open"), argv));
}

TEST(DesktopString, EscapesAndBlanksAtTheEnds)
{
  // Only blanks at the two ends become \s; the inner blank stays as it is. The backslash is
  // doubled, and newline and tab get their letter escapes.
  EXPECT_EQ(EscapeDesktopString(QStringLiteral("  two\nlines\tand \\ ")),
            QStringLiteral("\\s\\stwo\\nlines\\tand \\\\\\s"));
  EXPECT_EQ(UnescapeDesktopString(QStringLiteral("\\s\\stwo\\nlines\\tand \\\\\\s")),
            QStringLiteral("  two\nlines\tand \\ "));
  // An escape the format does not know, and a lone backslash at the end, are both kept unchanged.
  EXPECT_EQ(UnescapeDesktopString(QStringLiteral("a\\$b\\")), QStringLiteral("a\\$b\\"));
}

class DesktopEntryFile : public ::testing::Test {
 protected:
  // Each test gets its own fresh temporary folder.
  QTemporaryDir dir;
  QString File(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
};

TEST_F(DesktopEntryFile, WrittenEntryIsValidReadsBackAndLaunchesWithTheSameArguments)
{
  const QString workDir = File(QStringLiteral("work dir"));
  ASSERT_TRUE(QDir().mkpath(workDir));
  const QString record = File(QStringLiteral("record.out"));
  DesktopEntry entry;
  entry.Name = QStringLiteral("Backup wörk");
  // The leading blank, quotes, newline and trailing backslash-blank all pass through the string
  // escapes on the way out and back.
  entry.Comment = QStringLiteral(" Backup of \"work\"\nsecond line\\ ");
  entry.Icon = QStringLiteral("kavrin");
  entry.Path = workDir;
  entry.Exec << WriteArgumentRecorder(dir.path(), record) << kTrickyArgs;
  // Extra keys include a value with a semicolon and a localised key, and both must read back
  // unchanged.
  entry.Extra = {{QStringLiteral("X-Qy-Task"), QStringLiteral("a;b")},
                 {QStringLiteral("Comment[de]"), QStringLiteral("Sicherung")}};
  const QString file = File(QStringLiteral("Backup wörk.desktop"));
  ASSERT_EQ(WriteDesktopEntry(file, entry), ERROR_SUCCESS);

  struct stat st;
  ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The folder holds exactly two files, the recorder script and the entry.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

  DesktopEntry back;
  ASSERT_EQ(ReadDesktopEntry(file, back), ERROR_SUCCESS);
  EXPECT_EQ(back.Type, entry.Type);
  EXPECT_EQ(back.Name, entry.Name);
  EXPECT_EQ(back.Comment, entry.Comment);
  EXPECT_EQ(back.Icon, entry.Icon);
  EXPECT_EQ(back.Path, entry.Path);
  EXPECT_EQ(back.Exec, entry.Exec);
  EXPECT_FALSE(back.Terminal);
  EXPECT_EQ(back.Extra, entry.Extra);

  if (!HaveTool(QStringLiteral("desktop-file-validate")))
    QY_MISSING_PEER("desktop-file-validate is not installed");
  ExpectValid(file);

  // a real launcher reads the same arguments and working folder
  if (!HaveTool(QStringLiteral("gio")))
    QY_MISSING_PEER("gio is not installed");
  QString output;
  // The recorded list starts after the program, because "$@" leaves out $0. That is why it is
  // compared with kTrickyArgs alone.
  ASSERT_EQ(RunWithOutput(QStringLiteral("gio"), {QStringLiteral("launch"), file}, &output), 0) << output.toStdString();
  QStringList args;
  QString launchedIn;
  ASSERT_TRUE(WaitForRecord(record, args, launchedIn));
  EXPECT_EQ(args, kTrickyArgs);
  EXPECT_EQ(launchedIn, workDir);
}

TEST_F(DesktopEntryFile, LinkEntryIsValid)
{
  DesktopEntry entry;
  entry.Type = QStringLiteral("Link");
  entry.Name = QStringLiteral("Help");
  // A blank in the URL must survive the write and read.
  entry.Url = QStringLiteral("https://example.invalid/help page.html");
  const QString file = File(QStringLiteral("help.desktop"));
  ASSERT_EQ(WriteDesktopEntry(file, entry), ERROR_SUCCESS);
  DesktopEntry back;
  ASSERT_EQ(ReadDesktopEntry(file, back), ERROR_SUCCESS);
  EXPECT_EQ(back.Type, QStringLiteral("Link"));
  EXPECT_EQ(back.Url, entry.Url);
  EXPECT_TRUE(back.Exec.isEmpty());
  if (!HaveTool(QStringLiteral("desktop-file-validate")))
    QY_MISSING_PEER("desktop-file-validate is not installed");
  ExpectValid(file);
}

TEST_F(DesktopEntryFile, RefusesEntriesItCannotWriteAndKeepsTheOldFile)
{
  const QString file = File(QStringLiteral("x.desktop"));
  WriteFileBytes(file, "old");
  DesktopEntry good;
  good.Name = QStringLiteral("x");
  good.Exec = {QStringLiteral("/bin/true")};

  DesktopEntry noName = good;
  noName.Name.clear();
  DesktopEntry noProgram = good;
  noProgram.Exec.clear();
  DesktopEntry badKey = good;
  badKey.Extra = {{QStringLiteral("Bad Key"), QStringLiteral("v")}};
  DesktopEntry control = good;
  control.Comment = QStringLiteral("bell\a");
  DesktopEntry linkWithoutUrl = good;
  linkWithoutUrl.Type = QStringLiteral("Link");
  // Each entry is refused before anything is written, so the old contents stay.
  for (const DesktopEntry &e : {noName, noProgram, badKey, control, linkWithoutUrl})
    EXPECT_EQ(WriteDesktopEntry(file, e), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ReadAll(file), QStringLiteral("old"));

  // A folder that does not exist is reported as file not found.
  EXPECT_EQ(WriteDesktopEntry(File(QStringLiteral("missing/x.desktop")), good), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(WriteDesktopEntry(file, good), ERROR_SUCCESS);
  EXPECT_TRUE(ReadAll(file).contains(QStringLiteral("Exec=/bin/true\n")));
}

TEST_F(DesktopEntryFile, ReadingRefusesWhatIsNoSmallRegularFile)
{
  DesktopEntry entry;
  // A named pipe with no writer would block a plain open for ever.
  const QString fifo = File(QStringLiteral("pipe.desktop"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // A named pipe and a device both fail to open instead of blocking or reading without end. A
  // folder is reported as access denied.
  EXPECT_EQ(ReadDesktopEntry(fifo, entry), ERROR_OPEN_FAILED);
  EXPECT_EQ(ReadDesktopEntry(QStringLiteral("/dev/zero"), entry), ERROR_OPEN_FAILED);
  EXPECT_EQ(ReadDesktopEntry(QDir::tempPath(), entry), ERROR_ACCESS_DENIED);

  const QByteArray head = "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n";
  const QString big = File(QStringLiteral("big.desktop"));
  // A 1 << 20 byte (1048576) Comment makes the file too big to accept. The same head without it
  // reads fine.
  WriteFileBytes(big, head + "Comment=" + QByteArray(1 << 20, 'c') + "\n");
  EXPECT_EQ(ReadDesktopEntry(big, entry), ERROR_INVALID_DATA);
  WriteFileBytes(big, head);
  EXPECT_EQ(ReadDesktopEntry(big, entry), ERROR_SUCCESS);
  EXPECT_EQ(entry.Name, QStringLiteral("x"));
}

TEST_F(DesktopEntryFile, ReadingTakesOnlyTheDesktopEntryGroup)
{
  DesktopEntry entry;
  // A missing file is told apart from a file with bad contents.
  EXPECT_EQ(ReadDesktopEntry(File(QStringLiteral("none.desktop")), entry), ERROR_FILE_NOT_FOUND);

  struct Case {
    QByteArray text;
    uint32_t result;
    QString name;
    QStringList exec;
  };
  // In the third case the comment line and the CR line ends are skipped, and the first Name wins.
  // Blanks around "=" are dropped, but the value keeps its trailing blank ("first "). Keys from
  // the later [Desktop Action New] group are ignored.
  const Case cases[] = {
      {"Name=x\nExec=y\n", ERROR_INVALID_DATA, {}, {}},  // no group
      {"[Other]\nName=x\n", ERROR_INVALID_DATA, {}, {}},
      {"# comment\n[Desktop Entry]\r\nName = first \r\nName=second\nExec=a \"b c\"\n"
       "[Desktop Action New]\nName=action\nExec=other\n",
       ERROR_SUCCESS, "first ", {"a", "b c"}},
      {"[Desktop Entry]\nName=x\nExec=a \"unclosed\n", ERROR_INVALID_DATA, "x", {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ParseDesktopEntry(c.text, entry), c.result) << c.text.constData();
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(entry.Name, c.name);
      EXPECT_EQ(entry.Exec, c.exec);
    }
  }
}
