#include "platform/process.h"

#include "platform/filenames.h"
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

using platform::ChildProcess;

namespace {

QString ReadText(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<std::string> Std(const QStringList &list)
{
  std::vector<std::string> result;
  for (const QString &s : list)
    result.push_back(s.toStdString());
  return result;
}

bool ProcEntryExists(pid_t pid)
{
  return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The state letter of a process in /proc (R, S, Z, ...), or 0 when it is gone.
char ProcState(pid_t pid)
{
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray stat = f.readAll();
  const qsizetype close = stat.lastIndexOf(')');
  return close >= 0 && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Waits up to five seconds for the /proc entry of pid to vanish (the process is reaped).
bool WaitUntilGone(pid_t pid)
{
  QElapsedTimer t;
  t.start();
  while (ProcEntryExists(pid) && t.elapsed() < 5000)
    QThread::msleep(10);
  return !ProcEntryExists(pid);
}

std::unique_ptr<ChildProcess> Spawn(const QStringList &argv, const QString &workDir = QString())
{
  uint32_t error = 0;
  platform::SpawnOptions options;
  options.WorkDir = workDir;
  const QString program = platform::ResolveProgram(argv.first(), error);
  auto child = platform::SpawnProcess(program, argv, options, error);
  EXPECT_TRUE(child) << "start of " << argv.join(' ').toStdString() << " failed with " << error;
  return child;
}

// The descriptors a child has open. posix_spawn returns after the exec, so they are the
// program's own; while the dynamic loader is still at work it holds a library open for a moment,
// so the look is repeated until the set is Expected or a few seconds have passed (an inherited
// descriptor never goes).
std::set<std::string> ChildDescriptors(pid_t Pid, const std::set<std::string> &Expected)
{
  const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(Pid));
  std::set<std::string> fds;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    fds.clear();
    for (const QString &fd : fdDir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
      fds.insert(fd.toStdString());
    if (fds == Expected || waited.elapsed() > 5000)
      return fds;
    QThread::msleep(5);
  }
}

}  // namespace

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules)
{
  struct Case {
    const char *line;
    QStringList args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a \t b  ", {"prog", "a", "b"}},
      {R"("/opt/my tools/prog" "a b" c)", {"/opt/my tools/prog", "a b", "c"}},
      // quotes group within an argument and may open and close anywhere
      {R"(p a"b c"d)", {"p", "ab cd"}},
      // a doubled quote inside quotes is one quote (the form QuoteIfNeeded writes)
      {R"(p "say ""hi""" x)", {"p", "say \"hi\"", "x"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      // backslashes: literal unless before a quote; 2n give n and a quote, 2n+1 give n and "
      {R"(p a\b a\\b)", {"p", R"(a\b)", R"(a\\b)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "dir\\" next)", {"p", R"(dir\)", "next"}},
      // the program knows no escapes: a backslash before its closing quote is kept
      {R"("c:\dir\"x y)", {R"(c:\dir\x)", "y"}},
      // a command line as the starter builds it
      {R"(/usr/bin/quillory /startapp:trovik /prompt:delay "/logdir:/home/u/my logs" /force "/home/u/a task.buj")",
       {"/usr/bin/quillory", "/startapp:trovik", "/prompt:delay", "/logdir:/home/u/my logs", "/force",
        "/home/u/a task.buj"}},
      {"p \u00e4\u00f6 \U0001F600", {"p", "\u00e4\u00f6", "\U0001F600"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Std(platform::SplitCommandLine(QString::fromUtf8(c.line))), Std(c.args)) << c.line;
}

TEST(QuoteCommandLineArg, IsTheInverseOfTheSplit)
{
  struct Case {
    const char *arg;
    const char *quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      // backslashes before a quote and before the closing quote are doubled
      {R"(my dir\)", R"("my dir\\")"},
      {R"(x\" y)", R"("x\\\" y")"},
      {R"(z\" /end:restart \"w.qyj)", R"("z\\\" /end:restart \\\"w.qyj")"},
      {R"(/ini:/x y/q.ini)", R"("/ini:/x y/q.ini")"},
      {"\u00e4 \U0001F600", "\"\u00e4 \U0001F600\""},
  };
  QStringList all;
  for (const Case &c : cases) {
    const QString arg = QString::fromUtf8(c.arg);
    EXPECT_EQ(platform::QuoteCommandLineArg(arg), QString::fromUtf8(c.quoted)) << c.arg;
    all << arg;
  }
  // Every argument comes back alone and unchanged, none glued to or split into its neighbours.
  all << QStringLiteral("/force") << QStringLiteral("\\") << QStringLiteral("\"");
  EXPECT_EQ(Std(platform::SplitCommandLine(QStringLiteral("prog ") + platform::JoinCommandLine(all))
                    .mid(1)),
            Std(all));
}

TEST(ResolveProgram, MakesPathsAbsoluteAndSearchesPath)
{
  uint32_t error = 0;
  const QString sh = platform::ResolveProgram(QStringLiteral("sh"), error);
  EXPECT_TRUE(QFileInfo(sh).isAbsolute()) << sh.toStdString();
  EXPECT_TRUE(QFileInfo(sh).isExecutable());
  EXPECT_EQ(platform::ResolveProgram(QStringLiteral("./tool"), error).toStdString(),
            QDir::current().absoluteFilePath(QStringLiteral("tool")).toStdString());
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(platform::ResolveProgram(QStringLiteral("qy-no-such-program-here"), error).isEmpty());
  EXPECT_EQ(error, platform::ERROR_FILE_NOT_FOUND);
}

TEST(ChildProcess, ReportsExitCodesAndSignals)
{
  struct Case {
    const char *script;
    int code;
  };
  for (const Case &c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255},
                        Case{"kill -KILL $$", 128 + SIGKILL}, Case{"kill -TERM $$", 128 + SIGTERM}}) {
    auto child = Spawn({QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(c.script)});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->Wait(-1)) << c.script;
    EXPECT_EQ(child->ExitCode(), c.code) << c.script;
    EXPECT_TRUE(child->HasEnded());
    EXPECT_FALSE(child->Signal(SIGTERM)) << "a reaped child takes no signals";
  }
}

TEST(ChildProcess, WaitTimesOutOnARunningChild)
{
  auto child = Spawn({QStringLiteral("sleep"), QStringLiteral("10")});
  ASSERT_TRUE(child);
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(child->Wait(300));
  EXPECT_GE(t.elapsed(), 290);
  EXPECT_FALSE(child->HasEnded());
  EXPECT_EQ(child->WaitError(), 0);
  ASSERT_TRUE(child->Signal(SIGTERM));
  EXPECT_TRUE(child->Wait(5000));
  EXPECT_EQ(child->ExitCode(), 128 + SIGTERM);
}

TEST(ChildProcess, GetsOnlyNullStandardHandles)
{
  // A descriptor without close-on-exec, as a library might leave one.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  auto child = Spawn({QStringLiteral("sleep"), QStringLiteral("10")});
  ::close(leak[0]);
  ::close(leak[1]);
  ASSERT_TRUE(child);
  const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(child->Pid()));
  const std::set<std::string> standard{"0", "1", "2"};
  const std::set<std::string> fds = ChildDescriptors(child->Pid(), standard);
  EXPECT_EQ(fds, standard);
  for (const std::string &fd : fds)
    EXPECT_EQ(QFile::symLinkTarget(fdDir.filePath(QString::fromStdString(fd))).toStdString(), "/dev/null")
        << "fd " << fd;
  child->Signal(SIGKILL);
  EXPECT_TRUE(child->Wait(5000));
}

// A descriptor handed on (a run lock) reaches the child as descriptor 10 and nothing else
// beyond the standard handles does, also descriptors of the caller at 3 to 9 or above 10.
TEST(ChildProcess, GetsTheDescriptorHandedOnAndNoOther)
{
  QTemporaryDir dir;
  const QString lockFile = dir.filePath(QStringLiteral("lock"));
  const int held = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  std::vector<int> leaks;
  for (int i = 0; i < 12; ++i)
    leaks.push_back(::open("/dev/null", O_RDONLY));  // without close-on-exec
  uint32_t error = 0;
  platform::SpawnOptions options;
  options.InheritedFd = held;
  auto child = platform::SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("sleep"), QStringLiteral("10")},
                                      options, error);
  for (int fd : leaks)
    ::close(fd);
  ::close(held);
  ASSERT_TRUE(child) << error;
  const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(child->Pid()));
  const std::set<std::string> expected{"0", "1", "2", "10"};
  EXPECT_EQ(ChildDescriptors(child->Pid(), expected), expected);
  EXPECT_EQ(QFileInfo(QFile::symLinkTarget(fdDir.filePath(QStringLiteral("10")))).canonicalFilePath(),
            QFileInfo(lockFile).canonicalFilePath());
  // Only this user's processes that hold the file are found, this one not among them.
  EXPECT_EQ(platform::ProcessesHoldingFile(lockFile), std::vector<pid_t>{child->Pid()});
  child->Signal(SIGKILL);
  EXPECT_TRUE(child->Wait(5000));
  EXPECT_TRUE(platform::ProcessesHoldingFile(lockFile).empty());
}

TEST(ChildProcess, StartsInTheWorkingFolderOrReportsWhyNot)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath(QStringLiteral("pwd.txt"));
  auto child = Spawn({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("pwd -P > \"$0\""), out}, dir.path());
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait(5000));
  EXPECT_EQ(ReadText(out).trimmed().toStdString(), QFileInfo(dir.path()).canonicalFilePath().toStdString());

  const QString plain = dir.filePath(QStringLiteral("plain.txt"));
  QFile(plain).open(QIODevice::WriteOnly);
  struct Case {
    QString program;
    QString workDir;
    uint32_t error;
  };
  const Case cases[] = {
      {QStringLiteral("/bin/sh"), dir.filePath(QStringLiteral("missing")), platform::ERROR_DIRECTORY},
      {QStringLiteral("/bin/sh"), plain, platform::ERROR_DIRECTORY},
      {dir.filePath(QStringLiteral("missing-program")), QString(), platform::ERROR_FILE_NOT_FOUND},
      {plain, QString(), platform::ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    uint32_t error = 0;
    platform::SpawnOptions options;
    options.WorkDir = c.workDir;
    EXPECT_FALSE(platform::SpawnProcess(c.program, {c.program}, options, error));
    EXPECT_EQ(error, c.error) << c.program.toStdString() << " in " << c.workDir.toStdString();
  }
  uint32_t error = 0;
  EXPECT_FALSE(platform::SpawnProcess(QStringLiteral("/bin/echo"), {QStringLiteral("echo"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}, {}, error));
  EXPECT_EQ(error, platform::ERROR_INVALID_PARAMETER);
}

TEST(ChildProcess, DroppedChildIsStillReaped)
{
  // Running when dropped: the background reaper collects it when it ends.
  pid_t running;
  {
    auto child = Spawn({QStringLiteral("sleep"), QStringLiteral("0.3")});
    ASSERT_TRUE(child);
    running = child->Pid();
  }
  EXPECT_TRUE(ProcEntryExists(running)) << "dropping a handle does not end the process";
  EXPECT_TRUE(WaitUntilGone(running)) << "state " << ProcState(running);

  // Ended (a zombie) when dropped: reaped at once.
  auto child = Spawn({QStringLiteral("true")});
  ASSERT_TRUE(child);
  const pid_t ended = child->Pid();
  QElapsedTimer t;
  t.start();
  while (ProcState(ended) != 'Z' && t.elapsed() < 5000)
    QThread::msleep(5);
  ASSERT_EQ(ProcState(ended), 'Z');
  child.reset();
  EXPECT_FALSE(ProcEntryExists(ended));
}

TEST(ProcessList, ShowsProcessesWithTheirProgramNames)
{
  ASSERT_TRUE(platform::ProcFsAvailable());
  const auto list = platform::ListProcesses();
  const auto self = std::find_if(list.begin(), list.end(),
                                 [](const platform::ProcessInfo &p) { return p.Pid == ::getpid(); });
  ASSERT_NE(self, list.end());
  EXPECT_EQ(self->ParentPid, ::getppid());
  EXPECT_EQ(self->Uid, ::geteuid());
  EXPECT_EQ(self->Name.toStdString(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
  EXPECT_EQ(platform::ProcessImagePath(::getpid()).toStdString(),
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toStdString());
}

TEST(ProcessList, NamesLongProgramsInFullAndReplacedImagesByTheirPath)
{
  // The kernel's own process name stops at 15 bytes; the list must show the whole file name,
  // also after the program file was removed while it runs.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString copy = dir.filePath(QStringLiteral("a-rather-long-sleeper-name"));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
  auto child = Spawn({copy, QStringLiteral("10")});
  ASSERT_TRUE(child);
  ASSERT_TRUE(QFile::remove(copy));

  const auto list = platform::ListProcesses();
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const platform::ProcessInfo &p) { return p.Pid == child->Pid(); });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->Name.toStdString(), "a-rather-long-sleeper-name");
  EXPECT_EQ(it->ParentPid, ::getpid());
  EXPECT_EQ(platform::ProcessImagePath(child->Pid()).toStdString(),
            QFileInfo(dir.path()).canonicalFilePath().toStdString() + "/a-rather-long-sleeper-name");

  child->Signal(SIGKILL);
  ASSERT_TRUE(child->Wait(5000));
  EXPECT_TRUE(platform::ProcessImagePath(child->Pid()).isEmpty()) << "a reaped process has no image";
  EXPECT_TRUE(platform::ProcessImagePath(0).isEmpty());
}

TEST(ProcessArguments, GivesTheArgumentVectorAsStarted)
{
  // Empty arguments, blanks, non-ASCII characters and a file name's bytes that are not UTF-8
  // come back as they were given. The shell runs sleep as a child (the ":" after it keeps it from
  // replacing itself).
  const QStringList argv{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("sleep 60; :"),
                         QStringLiteral("qy-args"), QString(), QStringLiteral("a b"),
                         QString::fromUtf8("\xc3\xbc"), platform::NameFromNative("caf\xe9.buj")};
  QList<QByteArray> expected{"sh", "-c", "sleep 60; :", "qy-args", "", "a b", "\xc3\xbc",
                             "caf\xe9.buj"};
  auto child = Spawn(argv);
  ASSERT_TRUE(child);
  // Until the new program runs, the kernel may still show the starting process's arguments.
  QElapsedTimer t;
  t.start();
  QList<QByteArray> args = platform::ProcessArguments(child->Pid());
  while (args != expected && t.elapsed() < 30000) {
    QThread::msleep(5);
    args = platform::ProcessArguments(child->Pid());
  }
  EXPECT_EQ(args, expected);
  ASSERT_TRUE(child->Signal(SIGKILL));
  ASSERT_TRUE(child->Wait(30000));
  const pid_t gone = child->Pid();
  child.reset();
  if (!ProcEntryExists(gone)) {  // the number may have been taken again meanwhile
    EXPECT_TRUE(platform::ProcessArguments(gone).isEmpty());
  }
  EXPECT_TRUE(platform::ProcessArguments(0).isEmpty());
  EXPECT_TRUE(platform::ProcessArguments(-1).isEmpty());
}

TEST(EndProcess, GraceThenTermThenKill)
{
  // A process that ends at the term signal after its grace time.
  QProcess plain;
  plain.start("/bin/sleep", {"30"});
  ASSERT_TRUE(plain.waitForStarted());
  EXPECT_EQ(platform::EndProcess(pid_t(plain.processId()), 20), 0u);
  // One that ignores the term signal is killed.
  QProcess stubborn;
  stubborn.start("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
  ASSERT_TRUE(stubborn.waitForReadyRead(10000));
  EXPECT_EQ(platform::EndProcess(pid_t(stubborn.processId()), 0), 0u);
  plain.waitForFinished();
  stubborn.waitForFinished();
  EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
  // No such process.
  EXPECT_EQ(platform::EndProcess(pid_t(plain.processId()), 0), uint32_t(platform::ERROR_INVALID_PARAMETER));
  EXPECT_EQ(platform::EndProcess(0, 0), uint32_t(platform::ERROR_INVALID_PARAMETER));
}

TEST(EndProcess, AncestorsOfThisProcess)
{
  const QList<int64_t> ancestors = platform::AncestorProcesses(getpid());
  ASSERT_FALSE(ancestors.isEmpty());
  EXPECT_EQ(ancestors.first(), int64_t(getppid()));
  EXPECT_FALSE(ancestors.contains(1));
}
