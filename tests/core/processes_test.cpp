/*
 * Tests the process layer: starting programs from a command line or an argument list, waiting for
 * them with or without a limit, exit codes marked with PROCESS_EXIT_CODE_BIT, error codes and
 * texts for failed starts, finding running programs by name or path, and starting as another
 * account. The fixture copies two support scripts into a folder whose name holds a blank, so every
 * path must survive quoting. The wait tests check that the event loop keeps running during a wait,
 * that handlers may wait again or replace the handle, and that a quitting application does not
 * make the wait spin. A wait that returns an exit code leaves the handle empty; a timed-out wait
 * keeps it unless the code is read anyway.
 */
#include "core/processes.h"
#include "support/testutil.h"
#include "support/tools.h"

#include "core/strings.h"
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

namespace {

// The stand-in scripts copied into a folder whose name holds a blank, and command lines that
// run them through /bin/sh.
class Processes : public testing::Test {
 protected:
  // ASSERT inside SetUp ends the test before its body runs when the folder or a copy fails.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.filePath(QStringLiteral("with blank"));
    ASSERT_TRUE(QDir().mkpath(FFolder));
    FExit = QDir(FFolder).filePath(QStringLiteral("standin exit.sh"));
    FReport = QDir(FFolder).filePath(QStringLiteral("standin-report.sh"));
    ASSERT_TRUE(QFile::copy(SupportFile("standin-exit.sh"), FExit));
    ASSERT_TRUE(QFile::copy(SupportFile("standin-report.sh"), FReport));
  }

  QString ExitLine(const QString &args) const
  {
    // Only the script path is quoted; args are appended as they stand, so "0 10" reaches the
    // script as two words. The tests expect the first word as exit code and the second as a delay
    // in seconds.
    return QStringLiteral("/bin/sh ") + QuoteIfNeeded(FExit, QStringLiteral(" ")) + QLatin1Char(' ') + args;
  }

  QTemporaryDir FDir;
  QString FFolder, FExit, FReport;
};

}  // namespace

TEST_F(Processes, ExitCodesCarryTheMarkerBit)
{
  struct Case {
    QString line;
    uint32_t result;
  };
  // A zero exit gets no marker bit, while every other code does. The 255 row spells the expected
  // value out as a literal. A process killed by a signal reports 128 plus the signal number, as a
  // shell does, so SIGKILL (9) gives 137 with the marker.
  const Case cases[] = {
      {ExitLine(QStringLiteral("0")), 0},
      {ExitLine(QStringLiteral("3")), 3 | PROCESS_EXIT_CODE_BIT},
      {ExitLine(QStringLiteral("255")), 0x200000FF},
      {QStringLiteral("sh -c \"kill -KILL $$\""), (128 + SIGKILL) | PROCESS_EXIT_CODE_BIT},
  };
  for (const Case &c : cases) {
    TProcessHandle h = StartProcess(c.line, QString());
    ASSERT_TRUE(h);
    // A finished wait both returns the code and closes the handle.
    EXPECT_EQ(WaitForProcess(h, 0), c.result) << c.line.toStdString();
    EXPECT_FALSE(h) << "the handle is closed";
  }
  TProcessHandle none;
  // An empty handle fails the same way whether or not there is a limit or a request to read the
  // code.
  EXPECT_EQ(WaitForProcess(none, 0), platform::ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForProcess(none, 100, true), platform::ERROR_INVALID_HANDLE);
}

TEST_F(Processes, TimeOutKeepsTheHandleUnlessTheCodeIsRead)
{
  TProcessHandle h = StartProcess(ExitLine(QStringLiteral("0 10")), QString());
  ASSERT_TRUE(h);
  // The pid is saved first, because the handle is gone by the time the process is killed.
  const pid_t pid = h->Pid();
  QElapsedTimer t;
  t.start();
  // The 990 ms bound leaves room for timer rounding against the 1000 ms limit.
  EXPECT_EQ(WaitForProcess(h, 1000), platform::ERROR_WAIT_TIMEOUT);
  EXPECT_GE(t.elapsed(), 990);
  ASSERT_TRUE(h) << "the caller may wait again";
  // With the third argument true, a timed-out wait gives STILL_ACTIVE with the marker and drops
  // the handle instead of keeping it.
  EXPECT_EQ(WaitForProcess(h, 1000, true), STILL_ACTIVE | PROCESS_EXIT_CODE_BIT);
  EXPECT_FALSE(h);
  // The process runs on without a handle; when it ends it is still reaped.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(WaitUntilProcessGone(pid));
}

TEST_F(Processes, WaitWithoutLimitKeepsEventsFlowing)
{
  TProcessHandle h = StartProcess(ExitLine(QStringLiteral("9 0.5")), QString());
  ASSERT_TRUE(h);
  int ticks = 0;
  bool endedAtFirstTick = true;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Ticks come every 20 ms, so a 0.5 s run allows about 25; requiring 5 and a first tick before
    // the end shows events ran during the wait and not only after it.
    if (ticks++ == 0)
      endedAtFirstTick = h && h->HasEnded();
  });
  timer.start(20);
  EXPECT_EQ(WaitForProcess(h, 0), 9 | PROCESS_EXIT_CODE_BIT);
  EXPECT_GE(ticks, 5) << "timers ran while the process ran";
  EXPECT_FALSE(endedAtFirstTick);
  EXPECT_FALSE(h);
}

TEST_F(Processes, HandlersDuringTheWaitMayWaitOrReplaceTheHandle)
{
  // A handler waits for the same process inside the outer wait.
  TProcessHandle h = StartProcess(ExitLine(QStringLiteral("4 0.3")), QString());
  ASSERT_TRUE(h);
  uint32_t inner = 0;
  // The inner wait runs from the outer wait's event handling and closes the handle first; both
  // waits must still report the same code.
  QTimer::singleShot(20, [&] { inner = WaitForProcess(h, 0); });
  EXPECT_EQ(WaitForProcess(h, 0), 4 | PROCESS_EXIT_CODE_BIT);
  EXPECT_EQ(inner, 4 | PROCESS_EXIT_CODE_BIT);
  EXPECT_FALSE(h);

  // A handler stores another process in the variable: the outer wait leaves that one open.
  h = StartProcess(ExitLine(QStringLiteral("5 0.3")), QString());
  TProcessHandle other = StartProcess(ExitLine(QStringLiteral("6")), QString());
  // The outer wait still returns process 5's code but must not close the handle that now holds
  // process 6.
  QTimer::singleShot(20, [&] { h = other; });
  EXPECT_EQ(WaitForProcess(h, 0), 5 | PROCESS_EXIT_CODE_BIT);
  ASSERT_TRUE(h);
  EXPECT_EQ(h, other);
  // Dropping other leaves h as the only holder, and waiting on it still yields 6's code.
  other.reset();
  EXPECT_EQ(WaitForProcess(h, 0), 6 | PROCESS_EXIT_CODE_BIT);
}

TEST_F(Processes, WaitGoesOnCalmlyWhileTheApplicationQuits)
{
  // Once the application is told to quit, event loops return at once; the wait must neither
  // end early nor spin.
  TProcessHandle h = StartProcess(ExitLine(QStringLiteral("8 0.6")), QString());
  ASSERT_TRUE(h);
  QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(WaitForProcess(h, 0), 8 | PROCESS_EXIT_CODE_BIT);
  ::getrusage(RUSAGE_SELF, &after);
  // User plus system time is summed from whole seconds and microseconds; for example 0.1 s user
  // plus 0.05 s system gives 0.15, under the 0.3 s bound for a 0.6 s wait.
  const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
  EXPECT_LT(cpu, 0.3) << "seconds of processor time while waiting 0.6 s";
  // Let the application's own loop take the quit request, so later tests get working loops.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  // exec picks up the queued quit and returns at once.
  QCoreApplication::exec();
}

TEST_F(Processes, FailedStartsRaiseTheSystemText)
{
  const QString plain = QDir(FFolder).filePath(QStringLiteral("plain file"));
  // The file is created empty by the temporary QFile and is not executable, which gives
  // ERROR_ACCESS_DENIED.
  QFile(plain).open(QIODevice::WriteOnly);
  struct Case {
    QString line, workDir;
    uint32_t error;
  };
  // A missing absolute path, a name that is not found, and a line of blanks all map to
  // ERROR_FILE_NOT_FOUND; a missing working folder maps to ERROR_DIRECTORY.
  const Case cases[] = {
      {QStringLiteral("/nonexistent/program arg"), QString(), platform::ERROR_FILE_NOT_FOUND},
      {QStringLiteral("qy-no-such-program-here"), QString(), platform::ERROR_FILE_NOT_FOUND},
      {QStringLiteral("   "), QString(), platform::ERROR_FILE_NOT_FOUND},
      {QuoteIfNeeded(plain, QStringLiteral(" ")), QString(), platform::ERROR_ACCESS_DENIED},
      {QStringLiteral("/bin/true"), FDir.filePath(QStringLiteral("missing")), platform::ERROR_DIRECTORY},
  };
  for (const Case &c : cases) {
    try {
      StartProcess(c.line, c.workDir);
      ADD_FAILURE() << "started: " << c.line.toStdString();
    } catch (const EProcessError &e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << c.line.toStdString();
      // The message must be exactly the platform text for the code, not a text of its own.
      EXPECT_EQ(e.Message().toStdString(), platform::WinErrorText(c.error).toStdString());
    }
  }
}

TEST_F(Processes, StartsInTheGivenOrTheCurrentFolder)
{
  const QString out = FDir.filePath(QStringLiteral("report"));
  for (const QString &dir : {FFolder, QString()}) {
    // In the list form "two words" stays one argument without any quoting.
    TProcessHandle h = StartProcess(QStringList{QStringLiteral("/bin/sh"), FReport, out, QStringLiteral("0"), QStringLiteral("two words")}, dir);
    EXPECT_EQ(WaitForProcess(h, 0), 0u);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    const QString expected = QFileInfo(dir.isEmpty() ? QDir::currentPath() : dir).canonicalFilePath();
    EXPECT_EQ(lines[1].toStdString(), expected.toStdString());
    // Length 10 is the nine characters plus one NUL byte.
    EXPECT_EQ(lines[2].toStdString(), std::string("two words", 10)) << "the argument and its NUL end";
  }
}

TEST(ProcessNames, FindsRunningProgramsByNameOrPath)
{
  ASSERT_TRUE(QueryFullProcessImageNameW) << "/proc is mounted here";
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  // The own process's image is compared canonically; pid 0 yields no name.
  EXPECT_EQ(GetProcessImageName(static_cast<uint32_t>(::getpid())).toStdString(), self.toStdString());
  EXPECT_TRUE(GetProcessImageName(0).isEmpty());

  const QString name = QFileInfo(self).fileName();
  EXPECT_TRUE(IsProcessRunning(name, false));
  EXPECT_TRUE(IsProcessRunning(name.toUpper(), false)) << "names compare without regard to case";
  EXPECT_TRUE(IsProcessRunning(self, true));
  EXPECT_FALSE(IsProcessRunning(self.toUpper(), true)) << "paths compare as the file system does";
  EXPECT_FALSE(IsProcessRunning(name, true)) << "a bare name is no full path";
  EXPECT_FALSE(IsProcessRunning(QStringLiteral("qy-no-such-program-here"), false));
  EXPECT_FALSE(IsProcessRunning(QString(), false));

  // An ended and reaped process has no image name any more.
  TProcessHandle h = StartProcess(QStringLiteral("/bin/true"), QString());
  // The pid is read before the wait, which closes the handle.
  const pid_t pid = h->Pid();
  EXPECT_EQ(WaitForProcess(h, 0), 0u);
  EXPECT_TRUE(GetProcessImageName(static_cast<uint32_t>(pid)).isEmpty());
}

TEST(CreateProcessWithLogon, ReportsFailuresAsZeroWithTheError)
{
  // A live handle goes in so that a failed call can be seen to clear it.
  TProcessHandle h = StartProcess(QStringLiteral("/bin/true"), QString());
  uint32_t error = 0;
  EXPECT_EQ(CallCreateProcessWithLogonW(QString(), QString(), QStringLiteral("pw"), QStringLiteral("/bin/true"), {},
                                        QString(), h, error),
            0);
  // With su present an empty user is an invalid parameter; without it the call reports not
  // implemented.
  EXPECT_EQ(error, CreateProcessWithLogonW ? platform::ERROR_INVALID_PARAMETER : platform::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_FALSE(h) << "a failed call leaves no handle";
}

// As root su asks no password, so the account and domain handling can be checked without one;
// the password side is tested with the platform layer's su tests.
TEST(CreateProcessWithLogon, StartsAsTheAccountOfTheDomainOrRefuses)
{
  QY_REQUIRE_ACCOUNTS();
  if (::geteuid() != 0)
    QY_MISSING_PEER("creating the test account needs root");
  if (!CreateProcessWithLogonW)
    QY_MISSING_PEER("su is missing");
  for (const char *tool : {"useradd", "userdel"})
    if (!HaveTool(QLatin1String(tool)))
      QY_MISSING_PEER(tool << " is missing");
  // OR-ing 0x10000000 makes the hex part always eight digits, for example 5 becomes "qyd10000005".
  const QString user = QStringLiteral("qyd") + QString::number(QRandomGenerator::system()->generate() | 0x10000000u, 16);
  bool created = false;
  // Up to ten tries, 500 ms apart, before the test gives up.
  for (int attempt = 0; attempt < 10 && !created; ++attempt) {
    created = RunProgram(FindTool("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), user},
                         QuietRun())
                  .Ok();
    if (!created)
      QThread::msleep(500);
  }
  ASSERT_TRUE(created);
  // The destructor deletes the account and its home even when a later ASSERT returns early.
  struct Cleanup {
    QString user;
    ~Cleanup() { RunProgram(FindTool("userdel"), {QStringLiteral("-f"), QStringLiteral("-r"), user}, QuietRun()); }
  } cleanup{user};

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Others may enter and write the folder so that the new account can run the script and create
  // out there.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther);
  const QString script = dir.filePath(QStringLiteral("report.sh"));
  ASSERT_TRUE(QFile::copy(SupportFile("standin-report.sh"), script));
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);

  const QString host = QSysInfo::machineHostName();
  // An empty domain, "." and the upper-cased host name must all resolve to the same local account.
  for (const QString &domain : {QString(), QStringLiteral("."), host.toUpper()}) {
    const QString out = dir.filePath(QStringLiteral("out"));
    QFile::remove(out);
    TProcessHandle h;
    uint32_t error = 0;
    // The program comes from the argument vector when no application name is given.
    ASSERT_EQ(CallCreateProcessWithLogonW(user, domain, QStringLiteral("unused"), QString(),
                                          {script, out, QStringLiteral("6")}, dir.path(), h, error),
              1)
        << domain.toStdString() << " error " << error;
    // The script's third argument, 6, comes back as the exit code with the marker; 20 s covers a
    // slow su start.
    EXPECT_EQ(WaitForProcess(h, 20000, true), 6 | PROCESS_EXIT_CODE_BIT);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The report's first line names the account that ran the script.
    EXPECT_EQ(f.readLine().trimmed().toStdString(), user.toStdString()) << domain.toStdString();
  }

  // The application name wins over the first argument.
  TProcessHandle h;
  uint32_t error = 0;
  const QString out = dir.filePath(QStringLiteral("out2"));
  ASSERT_EQ(CallCreateProcessWithLogonW(user, QString(), QString(), script,
                                        {QStringLiteral("ignored"), out, QStringLiteral("0")}, QString(), h, error),
            1);
  EXPECT_EQ(WaitForProcess(h, 20000, true), 0u);
  EXPECT_TRUE(QFile::exists(out));

  // Another domain names a directory account user@domain, which does not exist here.
  EXPECT_EQ(CallCreateProcessWithLogonW(user, QStringLiteral("QYNODOMAIN"), QString(), script,
                                        {script, out, QStringLiteral("0")}, QString(), h, error),
            0);
  EXPECT_EQ(error, platform::ERROR_LOGON_FAILURE);
  EXPECT_FALSE(h);
}
