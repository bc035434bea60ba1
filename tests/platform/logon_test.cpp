/*
 * Tests for starting a program as another account through su, covering shell quoting, the start
 * protocol against a fake su, the checks made on a request before anything starts, and the real su
 * between two accounts created for the test. The test binary also serves as its own helper: when
 * QY_LOGON_HELPER is set, a namespace-scope initializer runs RunLogonHelper and exits, so no test
 * runs. RealSu starts that helper through runuser as the caller account and drives it line by line
 * over standard input and output. The program being started is standin-report.sh, and ReadReport
 * parses what it writes so the tests can compare the account, folder and arguments with the
 * request. Child counts and process listings check that refused or timed-out starts leave no
 * process behind.
 */
#include "platform/logon.h"

#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using platform::LogonRequest;

namespace {

// ---- The calling side of the su tests --------------------------------------------------------
// The su tests start a copy of this program as an ordinary user (su asks root no password).
// With QY_LOGON_HELPER set it does the start described by QY_LOGON_REQUEST (hex-coded UTF-8
// fields separated by commas: user, working folder, program, arguments) with the password
// read from the first line of standard input, and reports on standard output:
//   "started <pid>"  then waits for a line on standard input, then "exit <code>" or "timeout"
//   "error <code>"   when the start failed
//   "children <n>"   the number of processes it still has as children at the end.

int CountOwnChildren()
{
  // Counts the entries in the process list whose parent is this process, so a count of zero after
  // a start means su and the program were both waited for.
  const auto list = platform::ListProcesses();
  return static_cast<int>(std::count_if(list.begin(), list.end(),
                                        [](const platform::ProcessInfo &p) { return p.ParentPid == ::getpid(); }));
}

// Returns 2 without printing anything when the password line cannot be read or when there are
// fewer than three fields (user, folder, program); every field from index 3 onward becomes an
// argument.
int RunLogonHelper()
{
  // This buffer only receives the line the test sends to let the program finish; its content is
  // never looked at.
  char line[4096];
  QByteArray password;
  const QStringList fields = HelperRequestFields("QY_LOGON_REQUEST");
  if (!ReadHelperLine(password) || fields.size() < 3)
    return 2;
  auto field = [&](qsizetype i) { return fields[i]; };
  LogonRequest request;
  request.User = field(0);
  request.WorkDir = field(1);
  request.Program = field(2);
  for (qsizetype i = 3; i < fields.size(); ++i)
    request.Arguments << field(i);
  // The password arrives as raw bytes and is decoded as UTF-8, which matches how StartHelper
  // encodes it.
  request.Password = QString::fromUtf8(password);
  uint32_t error = 0;
  auto child = platform::StartProcessAsUser(request, error);
  if (!child) {
    // The error code from StartProcessAsUser is printed unchanged, so the test side can compare it
    // directly.
    std::printf("error %u\n", error);
  } else {
    std::printf("started %d\n", static_cast<int>(child->Pid()));
    // Standard output is a pipe here, so it is not flushed line by line. Without this flush the
    // test would not see "started" while the helper sits blocked in fgets, and both sides would
    // wait until their time-outs.
    std::fflush(stdout);
    // Blocks until the test writes a line or closes standard input, which keeps the program
    // running while the test inspects processes; end of input counts the same as a line.
    if (!std::fgets(line, sizeof line, stdin))
      line[0] = 0;
    // The program gets 30 s. After a time-out it is killed and waited for again, so that it is
    // reaped before the children are counted.
    if (child->Wait(30000)) {
      std::printf("exit %d\n", child->ExitCode());
    } else {
      std::printf("timeout\n");
      child->Signal(SIGKILL);
      child->Wait(5000);
    }
  }
  // This is printed on both the error and the started path, after the child has been waited for,
  // so any count above zero means something outlived the start.
  std::printf("children %d\n", CountOwnChildren());
  std::fflush(stdout);
  return 0;
}

// Runs during static initialization, before the test framework gets control, so a helper copy
// never runs tests; _exit skips static destructors and atexit handlers. In a normal run the value
// is false and nothing reads it.
[[maybe_unused]] const bool kHelperMode = [] {
  if (qEnvironmentVariableIsSet("QY_LOGON_HELPER"))
    ::_exit(RunLogonHelper());
  return false;
}();

// ---- Shared helpers ----------------------------------------------------------------------------

// Copies a support file into Dir as a program anyone may run.
QString InstallProgram(const QString &source, const QString &dir, const QString &name)
{
  // The old file is removed first because QFile::copy does not overwrite an existing file.
  const QString target = QDir(dir).filePath(name);
  QFile::remove(target);
  EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
  // Mode 0755 lets the fake su and the other accounts in RealSu run the copy.
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
  return target;
}

// When present is false the report file could not be opened and every other field is empty.
struct Report {
  std::string user, dir;
  std::vector<std::string> args;
  bool present = false;
};

// What standin-report.sh wrote.
Report ReadReport(const QString &path)
{
  // The format is the user on line one, the working folder on line two, then NUL-terminated
  // arguments. For example "u\n/d\na\0\0b\0" gives user "u", dir "/d" and args "a", "", "b", since
  // the empty argument between the two NULs is kept.
  Report r;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return r;
  r.present = true;
  QByteArray data = f.readAll();
  const qsizetype nl1 = data.indexOf('\n');
  const qsizetype nl2 = data.indexOf('\n', nl1 + 1);
  r.user = data.left(nl1).toStdString();
  r.dir = data.mid(nl1 + 1, nl2 - nl1 - 1).toStdString();
  data = data.mid(nl2 + 1);
  while (!data.isEmpty()) {
    const qsizetype nul = data.indexOf('\0');
    r.args.push_back(data.left(nul).toStdString());
    // An argument with no NUL after it is the last one read.
    data = nul < 0 ? QByteArray() : data.mid(nul + 1);
  }
  return r;
}

// Converts to std::string so the lists compare directly with Report::args in EXPECT_EQ.
std::vector<std::string> Std(const QStringList &list)
{
  std::vector<std::string> result;
  for (const QString &s : list)
    result.push_back(s.toStdString());
  return result;
}

// Returns an empty string when the effective uid has no passwd entry.
std::string CurrentUserName()
{
  const passwd *pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

// Arguments that a shell would change if they were not quoted for it.
const QStringList kAwkwardArguments = {
    QStringLiteral("two words"), QStringLiteral("it's"),       QStringLiteral("\"double\""),
    QStringLiteral("$HOME"),     QStringLiteral("`id`"),       QStringLiteral("$(id)"),
    QStringLiteral("*"),         QString(),                    QStringLiteral("back\\slash"),
    QStringLiteral("line\nbreak"), QStringLiteral("-n"),       QStringLiteral("--"),
    QStringLiteral("'"),         QStringLiteral("a;b|c&d>e"),  QStringLiteral("\u00fcml\u20ac"),
    QStringLiteral("  "),
};

}  // namespace

// ---- Quoting -------------------------------------------------------------------------------------

TEST(QuoteForShell, EveryTextReachesTheShellUnchanged)
{
  // An empty text must become a pair of quotes, or the argument would disappear. A single quote is
  // handled by closing the quoted run, escaping the quote and reopening the run.
  EXPECT_EQ(platform::QuoteForShell(QString()).toStdString(), "''");
  EXPECT_EQ(platform::QuoteForShell(QStringLiteral("it's")).toStdString(), R"('it'\''s')");

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath(QStringLiteral("out"));
  // Each text goes through a real /bin/sh. printf '%s' writes it with no added newline and no
  // backslash processing, so the file must hold exactly its UTF-8 bytes. The output path is quoted
  // the same way.
  for (const QString &text : kAwkwardArguments) {
    const QString script = QStringLiteral("printf '%s' ") + platform::QuoteForShell(text) +
                           QStringLiteral(" > ") + platform::QuoteForShell(out);
    uint32_t error = 0;
    // The argument vector includes argv[0] ("sh") ahead of -c and the script.
    auto child = platform::SpawnProcess(QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-c"), script}, {}, error);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(5000));
    EXPECT_EQ(child->ExitCode(), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), text.toUtf8().toStdString());
  }
}

// ---- The start protocol, against a stand-in for su -------------------------------------------

class FakeSu : public testing::Test {
 protected:
  // Every test gets a fresh folder holding fake-su.sh under the name su. This makes the absence of
  // FOut before a start meaningful.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FSu = InstallProgram(SupportFile("fake-su.sh"), FDir.path(), QStringLiteral("su"));
    FReporter = InstallProgram(SupportFile("standin-report.sh"), FDir.path(), QStringLiteral("report.sh"));
    FOut = FDir.filePath(QStringLiteral("report.out"));
    FLog = FDir.filePath(QStringLiteral("su.log"));
  }

  // The user matches FAKE_SU_USER. The reporter writes its report to FOut and exits with the code
  // given as its second argument. The 20 s start time-out is long enough that only the silent mode
  // should end by time-out.
  LogonRequest Request(const QString &password, const QString &code = QStringLiteral("0")) const
  {
    LogonRequest r;
    r.User = QStringLiteral("qyfake");
    r.Password = password;
    r.Program = FReporter;
    r.Arguments = {FOut, code};
    r.SuProgram = FSu;
    r.StartTimeoutMs = 20000;
    return r;
  }

  // Starts the request; on success waits for the program and returns its exit code.
  int StartAndWait(const LogonRequest &r, uint32_t &error)
  {
    // Returns -1 for a failed start, and error then holds the reason.
    auto child = platform::StartProcessAsUser(r, error);
    if (!child)
      return -1;
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(child->Wait(10000));
    return child->ExitCode();
  }

  QTemporaryDir FDir;
  QString FSu, FReporter, FOut, FLog;
  ScopedEnv FUser{"FAKE_SU_USER", "qyfake"};
  ScopedEnv FPassword{"FAKE_SU_PASSWORD", "right password"};
  ScopedEnv FMode{"FAKE_SU_MODE", QByteArray()};
  ScopedEnv FLogEnv{"FAKE_SU_LOG", QByteArray()};
};

TEST_F(FakeSu, StartsTheProgramWithEveryArgumentIntact)
{
  // Exit code 1 is also what su gives when it refuses: the start marker tells them apart.
  LogonRequest r = Request(QStringLiteral("right password"), QStringLiteral("1"));
  r.Arguments << kAwkwardArguments;
  r.WorkDir = FDir.path();
  // Error starts at 99, so the later check for 0 shows that a successful start clears it.
  uint32_t error = 99;
  EXPECT_EQ(StartAndWait(r, error), 1);
  EXPECT_EQ(error, 0u);
  const Report report = ReadReport(FOut);
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.user, CurrentUserName());
  // The expected folder is given in canonical form, since the report holds the folder as the
  // program saw it.
  EXPECT_EQ(report.dir, QFileInfo(FDir.path()).canonicalFilePath().toStdString());
  // Every awkward argument must arrive unchanged, including the empty one and the one with a line
  // break.
  EXPECT_EQ(report.args, Std(kAwkwardArguments));
}

TEST_F(FakeSu, PasswordsArriveWholeAndNowhereElse)
{
  const QString passwords[] = {
      QStringLiteral("plain"),
      QStringLiteral("  blanks around  "),
      QStringLiteral("quotes ' \" ` $HOME \\ ;"),
      // characters a terminal would otherwise take as signals, editing or flow control
      QStringLiteral("c\x03t\x04l\x7f\x15\x17\x1a\x11\x13\x16\x12\x0f|tab\tcr\r"),
      QStringLiteral("\u00fcml\u20ac\U0001F600"),
  };
  ScopedEnv log("FAKE_SU_LOG", FLog.toLocal8Bit());
  for (const QString &pw : passwords) {
    ScopedEnv right("FAKE_SU_PASSWORD", pw.toUtf8());
    uint32_t error = 99;
    EXPECT_EQ(StartAndWait(Request(pw, QStringLiteral("7")), error), 7) << pw.toStdString();
    EXPECT_EQ(error, 0u);
    QFile f(FLog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray logged = f.readAll();
    EXPECT_TRUE(logged.contains("--command=")) << "the stand-in logged its arguments";
    // The password must not appear among su's arguments; it may reach su only through su's input.
    EXPECT_FALSE(logged.contains(pw.toUtf8())) << pw.toStdString();
  }
}

TEST_F(FakeSu, RefusalsAreLogonFailuresThatLeaveNothingBehind)
{
  struct Case {
    const char *name;
    QString user, password;
    QByteArray mode;
  };
  const Case cases[] = {
      {"wrong password", QStringLiteral("qyfake"), QStringLiteral("wrong"), QByteArray()},
      {"unknown account", QStringLiteral("qynobody"), QStringLiteral("right password"), QByteArray()},
      {"second hidden question", QStringLiteral("qyfake"), QStringLiteral("right password"), QByteArray("expired")},
  };
  for (const Case &c : cases) {
    ScopedEnv mode("FAKE_SU_MODE", c.mode);
    LogonRequest r = Request(c.password);
    r.User = c.user;
    QElapsedTimer t;
    t.start();
    uint32_t error = 0;
    EXPECT_FALSE(platform::StartProcessAsUser(r, error)) << c.name;
    EXPECT_EQ(error, platform::ERROR_LOGON_FAILURE) << c.name;
    // These cases stay well under the 20 s start time-out, so the refusal must be recognized from
    // su itself rather than by waiting.
    EXPECT_LT(t.elapsed(), 10000) << c.name << ": refused at once, not by the time-out";
    // No report file means the program never ran.
    EXPECT_FALSE(QFile::exists(FOut)) << c.name;
    EXPECT_EQ(CountOwnChildren(), 0) << c.name;
  }
}

TEST_F(FakeSu, ASilentSuTimesOutAndIsEnded)
{
  ScopedEnv mode("FAKE_SU_MODE", "silent");
  LogonRequest r = Request(QStringLiteral("right password"));
  // With a 400 ms limit the elapsed time must be at least 400 ms, which shows the full wait
  // happened, and under 5 s, which shows the silent su was ended promptly rather than waited out.
  r.StartTimeoutMs = 400;
  QElapsedTimer t;
  t.start();
  uint32_t error = 0;
  EXPECT_FALSE(platform::StartProcessAsUser(r, error));
  EXPECT_EQ(error, platform::ERROR_TIMEOUT);
  EXPECT_GE(t.elapsed(), 400);
  EXPECT_LT(t.elapsed(), 5000);
  // Zero children means the silent su was ended and reaped, not just left behind.
  EXPECT_EQ(CountOwnChildren(), 0);
}

TEST_F(FakeSu, ProgramProblemsAreStartErrors)
{
  // An empty file with default permissions, which is therefore not executable.
  const QString plain = FDir.filePath(QStringLiteral("plain.txt"));
  QFile(plain).open(QIODevice::WriteOnly);
  struct Case {
    QString program, workDir;
    uint32_t error;
  };
  // A missing folder gives ERROR_DIRECTORY. A missing path, or a bare name not found in PATH,
  // gives ERROR_FILE_NOT_FOUND. A plain file or a folder given as the program gives
  // ERROR_ACCESS_DENIED.
  const Case cases[] = {
      {FReporter, FDir.filePath(QStringLiteral("missing")), platform::ERROR_DIRECTORY},
      {FDir.filePath(QStringLiteral("missing.sh")), QString(), platform::ERROR_FILE_NOT_FOUND},
      {QStringLiteral("qy-no-such-program-here"), QString(), platform::ERROR_FILE_NOT_FOUND},
      {plain, QString(), platform::ERROR_ACCESS_DENIED},
      {FDir.path(), QString(), platform::ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    LogonRequest r = Request(QStringLiteral("right password"));
    r.Program = c.program;
    r.WorkDir = c.workDir;
    uint32_t error = 0;
    EXPECT_FALSE(platform::StartProcessAsUser(r, error)) << c.program.toStdString();
    EXPECT_EQ(error, c.error) << c.program.toStdString();
    EXPECT_EQ(CountOwnChildren(), 0);
  }
  // A bare name is looked up in the account's PATH.
  LogonRequest r = Request(QStringLiteral("right password"));
  // sh is found through PATH and runs "exit 4", so the exit code shows that the program really
  // ran.
  r.Program = QStringLiteral("sh");
  r.Arguments = {QStringLiteral("-c"), QStringLiteral("exit 4")};
  uint32_t error = 99;
  EXPECT_EQ(StartAndWait(r, error), 4);
}

TEST(Logon, RejectsWhatCannotBePassedBeforeStartingAnything)
{
  LogonRequest base;
  base.User = QStringLiteral("someone");
  base.Password = QStringLiteral("pw");
  base.Program = QStringLiteral("/bin/true");
  // The su path cannot exist. Because the INVALID_PARAMETER cases still get that error instead of
  // file not found, their checks must happen before su is looked for.
  base.SuProgram = QStringLiteral("/nonexistent/su");
  struct Case {
    const char *name;
    LogonRequest request;
    uint32_t error;
  };
  // Five copies of base; each case then changes a single field.
  std::vector<Case> cases(5, Case{"", base, 0});
  cases[0] = {"empty user (su would take root)", base, platform::ERROR_INVALID_PARAMETER};
  cases[0].request.User.clear();
  cases[1] = {"line break in the password", base, platform::ERROR_INVALID_PARAMETER};
  cases[1].request.Password = QStringLiteral("a\nb");
  cases[2] = {"NUL in an argument", base, platform::ERROR_INVALID_PARAMETER};
  cases[2].request.Arguments = {QStringLiteral("a") + QChar(0)};
  cases[3] = {"no program", base, platform::ERROR_FILE_NOT_FOUND};
  cases[3].request.Program.clear();
  cases[4] = {"su missing", base, platform::ERROR_FILE_NOT_FOUND};
  for (const Case &c : cases) {
    uint32_t error = 0;
    EXPECT_FALSE(platform::StartProcessAsUser(c.request, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// ---- The real su, between two accounts made for the test (needs root) ---------------------------

namespace {

// The next line the process writes, waiting at most TimeoutMs; empty at the end or time-out.
QByteArray NextLine(QProcess &p, int timeoutMs)
{
  // Loops until a whole line is buffered. The remaining time is recomputed on each pass, so
  // several partial reads together wait no longer than timeoutMs.
  QElapsedTimer t;
  t.start();
  while (!p.canReadLine()) {
    const qint64 left = timeoutMs - t.elapsed();
    // This gives up when the time is used or the process has stopped running, and still returns a
    // whole line if one arrived at the last moment. Lines are trimmed, so the newline is dropped.
    if (left <= 0 || (!p.waitForReadyRead(static_cast<int>(left)) && p.state() != QProcess::Running))
      return p.canReadLine() ? p.readLine().trimmed() : QByteArray();
  }
  return p.readLine().trimmed();
}

}  // namespace

// A sanitized test program started as another account gets suppression files it can open,
// wherever the tree lies.
TEST(OtherAccountEnvironment, SanitizerSuppressionsAreCopiedWhereEveryAccountCanReadThem)
{
  // The private folder is made 0700 so that another account cannot open the original files. Each
  // suppressions file must be copied into the shared folder under the variable's name, and the
  // option must be rewritten to point at the copy in double quotes.
  QTemporaryDir privateDir, shared;
  ASSERT_TRUE(privateDir.isValid() && shared.isValid());
  ASSERT_TRUE(QFile::setPermissions(
      privateDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  const QString asan = privateDir.filePath(QStringLiteral("asan.supp"));
  // The space in the name checks quoting. LSAN_OPTIONS also uses single quotes and commas on
  // input, and the expected output has colons and double quotes.
  const QString lsan = privateDir.filePath(QStringLiteral("l s.supp"));
  WriteFileBytes(asan, "interceptor_via_lib:libexample.so\n");
  WriteFileBytes(lsan, "leak:libother.so\n");

  QProcessEnvironment base;
  base.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:suppressions=") +
                                                  asan + QStringLiteral(":abort_on_error=1"));
  base.insert(QStringLiteral("LSAN_OPTIONS"),
              QStringLiteral("suppressions='") + lsan + QStringLiteral("',print_suppressions=0"));
  base.insert(QStringLiteral("UBSAN_OPTIONS"),
              QStringLiteral("print_stacktrace=1:halt_on_error=1"));
  // OTHER is not a sanitizer variable, so its suppressions= text must stay untouched.
  // UBSAN_OPTIONS has no suppressions and must stay untouched as well.
  base.insert(QStringLiteral("OTHER"), QStringLiteral("suppressions=") + asan);
  const QProcessEnvironment env = EnvironmentForOtherAccount(base, shared.path());

  const QString asanCopy = shared.filePath(QStringLiteral("ASAN_OPTIONS.supp"));
  const QString lsanCopy = shared.filePath(QStringLiteral("LSAN_OPTIONS.supp"));
  EXPECT_EQ(env.value(QStringLiteral("ASAN_OPTIONS")),
            QStringLiteral("detect_leaks=1:suppressions=\"") + asanCopy +
                QStringLiteral("\":abort_on_error=1"));
  EXPECT_EQ(
      env.value(QStringLiteral("LSAN_OPTIONS")),
      QStringLiteral("suppressions=\"") + lsanCopy + QStringLiteral("\":print_suppressions=0"));
  EXPECT_EQ(env.value(QStringLiteral("UBSAN_OPTIONS")),
            base.value(QStringLiteral("UBSAN_OPTIONS")));
  EXPECT_EQ(env.value(QStringLiteral("OTHER")), base.value(QStringLiteral("OTHER")));
  for (const auto &[original, copy] : {std::pair{asan, asanCopy}, std::pair{lsan, lsanCopy}}) {
    QFile a(original), b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << copy.toStdString();
    EXPECT_EQ(b.readAll(), a.readAll());
    // The copy must be readable by others, which is what makes it usable by the other account.
    EXPECT_TRUE(b.permissions() & QFileDevice::ReadOther);
  }
  // without sanitizer options nothing changes
  QProcessEnvironment plain;
  plain.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
  // An environment without sanitizer options must come back equal to the input.
  EXPECT_EQ(EnvironmentForOtherAccount(plain, shared.path()), plain);
}

class RealSu : public testing::Test {
 protected:
  void SetUp() override
  {
    QY_REQUIRE_ACCOUNTS();
    if (const QString missing = MissingAccountTools(); !missing.isEmpty())
      QY_MISSING_PEER(missing.toStdString());

    // Names of their own, so that test runs in parallel do not meet.
    const QString suffix = QString::number(QRandomGenerator::system()->generate() | 0x10000000u, 16);
    FCaller = QStringLiteral("qyc") + suffix;
    FTarget = QStringLiteral("qyt") + suffix;
    FCallerPassword = QStringLiteral("Caller-") + suffix;
    // The target password contains a space, both kinds of quote, $, a backslash and a non-ASCII
    // letter, so any quoting error would change it and make the logon fail.
    FTargetPassword = QStringLiteral("Target ") + suffix + QStringLiteral(" 'q\"$\\ \u00e4");
    ASSERT_TRUE(AddUser(FCaller, FCallerPassword));
    ASSERT_TRUE(AddUser(FTarget, FTargetPassword));

    ASSERT_TRUE(FDir.isValid());
    // Mode 0755 on the folder lets the caller and target accounts reach the helper and the
    // reporter.
    QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
    // This test program itself is copied in as the helper, so that it runs from a folder the
    // caller account can enter.
    FHelper = InstallProgram(QCoreApplication::applicationFilePath(), FDir.path(), QStringLiteral("helper"));
    FReporter = InstallProgram(SupportFile("standin-report.sh"), FDir.path(), QStringLiteral("report.sh"));
    FOutDir = FDir.filePath(QStringLiteral("out"));
    // The chmod that follows makes the output folder world-writable with the sticky bit, so that
    // the target account can write reports there.
    ASSERT_TRUE(QDir().mkpath(FOutDir));
    ::chmod(QFile::encodeName(FOutDir).constData(), 01777);
  }

  void TearDown() override
  {
    // Only accounts that AddUser actually created are removed; -r removes their home folders too.
    for (const QString &user : FCreated)
      RunProgram(FindTool("userdel"), {QStringLiteral("-f"), QStringLiteral("-r"), user});
  }

  // Each step is tried up to ten times, 500 ms apart. A user whose password cannot be set still
  // stays in FCreated, so TearDown removes it.
  bool AddUser(const QString &name, const QString &password)
  {
    // useradd may find the user database locked by a parallel run for a moment.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (RunProgram(FindTool("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), name}).Ok()) {
        FCreated << name;
        break;
      }
      QThread::msleep(500);
    }
    if (!FCreated.contains(name))
      return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
      // chpasswd reads "name:password" lines from standard input.
      if (RunProgram(FindTool("chpasswd"), {}, (name + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8()).Ok())
        return true;
      QThread::msleep(500);
    }
    return false;
  }

  // Starts the helper as the calling account with a start request for the target account.
  bool StartHelper(QProcess &helper, const QString &user, const QString &password, const QString &workDir,
                   const QStringList &args)
  {
    // Fields are hex-coded so that commas or other bytes inside a value cannot split the request.
    // The reporter is always the program, and args follow it.
    QByteArray request = user.toUtf8().toHex() + ',' + workDir.toUtf8().toHex() + ',' + FReporter.toUtf8().toHex();
    for (const QString &a : args)
      request += ',' + a.toUtf8().toHex();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QY_LOGON_HELPER"), QStringLiteral("1"));
    env.insert(QStringLiteral("QY_LOGON_REQUEST"), QString::fromLatin1(request));
    // The environment is passed through EnvironmentForOtherAccount so that sanitizer suppression
    // files stay readable by the caller account.
    helper.setProcessEnvironment(EnvironmentForOtherAccount(env, FDir.path()));
    helper.setWorkingDirectory(FDir.path());
    helper.start(FindTool("runuser"), {QStringLiteral("-u"), FCaller, QStringLiteral("--"), FHelper});
    if (!helper.waitForStarted(10000))
      return false;
    // The password is the helper's first input line. The "go" line is sent later by the test
    // itself.
    helper.write(password.toUtf8() + '\n');
    return true;
  }

  static void Finish(QProcess &helper)
  {
    // Closing the write channel gives the helper end of input, so a helper still waiting in fgets
    // moves on. A helper that has not finished after 30 s is killed.
    helper.closeWriteChannel();
    if (!helper.waitForFinished(30000)) {
      helper.kill();
      helper.waitForFinished(5000);
    }
  }

  // The processes that have Needle in their argument vector or environment.
  static std::vector<std::string> ProcessesHolding(const QByteArray &needle)
  {
    // Processes whose cmdline or environ file cannot be opened are skipped without notice. Each
    // match is reported as the process name plus the part that held the needle.
    std::vector<std::string> found;
    for (const platform::ProcessInfo &p : platform::ListProcesses()) {
      for (const char *part : {"cmdline", "environ"}) {
        QFile f(QStringLiteral("/proc/%1/%2").arg(p.Pid).arg(QLatin1String(part)));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
          found.push_back(p.Name.toStdString() + " " + part);
      }
    }
    return found;
  }

  uid_t TargetUid() const
  {
    const passwd *pw = ::getpwnam(FTarget.toUtf8().constData());
    return pw ? pw->pw_uid : 0;
  }

  QTemporaryDir FDir;
  QString FCaller, FTarget, FCallerPassword, FTargetPassword;
  QStringList FCreated;
  QString FHelper, FReporter, FOutDir;
};

// With no working folder the program must start in the target's canonical home folder and exit
// with 5; with FOutDir it must start there and exit with 0.
TEST_F(RealSu, StartsTheProgramAsTheOtherAccount)
{
  const passwd *pw = ::getpwnam(FTarget.toUtf8().constData());
  ASSERT_TRUE(pw);
  const QString home = QFileInfo(QFile::decodeName(pw->pw_dir)).canonicalFilePath();
  struct Case {
    QString workDir, expectedDir;
    QString code;
  };
  const Case cases[] = {
      {QString(), home, QStringLiteral("5")},
      {FOutDir, QFileInfo(FOutDir).canonicalFilePath(), QStringLiteral("0")},
  };
  for (const Case &c : cases) {
    const QString out = QDir(FOutDir).filePath(QStringLiteral("report-%1").arg(c.code));
    const QStringList args = QStringList{out, c.code} + kAwkwardArguments;
    QProcess helper;
    ASSERT_TRUE(StartHelper(helper, FTarget, FTargetPassword, c.workDir, args));
    const QByteArray started = NextLine(helper, 40000);
    ASSERT_TRUE(started.startsWith("started ")) << started.toStdString() << helper.readAllStandardError().toStdString();
    // While the program runs, the password shows in no process's arguments or environment.
    EXPECT_EQ(ProcessesHolding(FTargetPassword.toUtf8()), std::vector<std::string>());
    // This releases the helper from its wait so it can wait for the program.
    helper.write("go\n");
    EXPECT_EQ(NextLine(helper, 40000).toStdString(), c.code == QLatin1String("0") ? "exit 0" : "exit 5");
    // The helper must have reaped everything it started.
    EXPECT_EQ(NextLine(helper, 10000).toStdString(), "children 0");
    Finish(helper);

    const Report report = ReadReport(out);
    ASSERT_TRUE(report.present);
    EXPECT_EQ(report.user, FTarget.toStdString());
    EXPECT_EQ(report.dir, c.expectedDir.toStdString());
    EXPECT_EQ(report.args, Std(kAwkwardArguments));
  }
}

TEST_F(RealSu, RefusedStartsFailCleanly)
{
  struct Case {
    QString user, password;
  };
  // The cases are a wrong password, the caller's own password, and an account that does not exist
  // ("qyx" replaces the "qyt" prefix).
  const Case cases[] = {
      {FTarget, QStringLiteral("not the password")},
      {FTarget, FCallerPassword},
      {QStringLiteral("qyx") + FTarget.mid(3), FTargetPassword},  // no such account
  };
  for (const Case &c : cases) {
    const QString out = QDir(FOutDir).filePath(QStringLiteral("refused"));
    QProcess helper;
    ASSERT_TRUE(StartHelper(helper, c.user, c.password, QString(), {out, QStringLiteral("0")}));
    // All three cases must print the same error code, so a wrong password and an unknown account
    // cannot be told apart.
    EXPECT_EQ(NextLine(helper, 40000).toStdString(), "error 1326") << c.user.toStdString() << helper.readAllStandardError().toStdString();
    EXPECT_EQ(NextLine(helper, 10000).toStdString(), "children 0");
    Finish(helper);
    // A missing report means the program never started.
    EXPECT_FALSE(QFile::exists(out));
    const auto list = platform::ListProcesses();
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const platform::ProcessInfo &p) { return p.Uid == TargetUid(); }))
        << "a process of the target account is left";
  }
}
