#include "platform/process.h"

#include "platform/filenames.h"
#include "platform/winerror.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

// A descriptor of the process, or -1 where the kernel has none (before 5.3). The system call is
// made directly: the C library's declaration of its wrapper is not usable from C++ on every
// distribution (it lacks C linkage in some of their headers).
int OpenPidFd(pid_t Pid)
{
#ifdef SYS_pidfd_open
  // The kernel sets close-on-exec on the new descriptor.
  return int(::syscall(SYS_pidfd_open, Pid, 0u));
#else
  (void)Pid;
  errno = ENOSYS;
  return -1;
#endif
}

void CloseFd(int &fd)
{
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Waits in the background for a child whose owner went away, keeps draining the descriptor it
// must hold open while the child runs, and closes both descriptors once the child is reaped.
void ReapInBackground(pid_t pid, int pidFd, int keptFd)
{
  for (;;) {
    if (pidFd < 0) {
      siginfo_t info{};
      while (::waitid(P_PID, pid, &info, WEXITED) < 0 && errno == EINTR) {
      }
      break;
    }
    pollfd fds[2] = {{pidFd, POLLIN, 0}, {keptFd, POLLIN, 0}};
    const int n = ::poll(fds, keptFd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) {
      pidFd = -1;  // wait without it (the caller closes its copy)
      continue;
    }
    if (keptFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      const ssize_t got = ::read(keptFd, buf, sizeof buf);
      if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR)))
        keptFd = -1;  // hung up: nothing more to drain; the caller closes it after the reaping
    }
    if (fds[0].revents) {
      siginfo_t info{};
      int rc;
      while ((rc = ::waitid(P_PID, pid, &info, WEXITED | WNOHANG)) < 0 && errno == EINTR) {
      }
      if (rc < 0 || info.si_pid != 0)
        break;
    }
  }
}

int ExitStatusOf(const siginfo_t &info)
{
  if (info.si_code == CLD_EXITED)
    return info.si_status;
  return 128 + info.si_status;  // killed or dumped by a signal
}

}  // namespace

// ---- ChildProcess ------------------------------------------------------------------------------

ChildProcess::ChildProcess(pid_t pid, int pidFd, bool LeadsGroup)
    : FPid(pid), FPidFd(pidFd), FLeadsGroup(LeadsGroup)
{
}

ChildProcess::~ChildProcess()
{
  if (!FReaped && FWaitError == 0 && !TryReap(false) && FWaitError == 0) {
    const pid_t pid = FPid;
    const int pidFd = FPidFd;
    const int keptFd = FKeptFd;
    const bool drain = !FKeptHungUp;
    try {
      std::thread([pid, pidFd, keptFd, drain] {
        ReapInBackground(pid, pidFd, drain ? keptFd : -1);
        if (pidFd >= 0)
          ::close(pidFd);
        if (keptFd >= 0)
          ::close(keptFd);
      }).detach();
      return;  // the thread owns the descriptors now
    } catch (...) {
      // No thread to be had: the child stays unreaped (and loses a terminal it was kept).
    }
  }
  CloseFd(FPidFd);
  CloseFd(FKeptFd);
}

bool ChildProcess::TryReap(bool Block)
{
  if (FReaped)
    return true;
  if (FWaitError != 0)
    return false;
  siginfo_t info{};
  int rc;
  while ((rc = ::waitid(P_PID, FPid, &info, WEXITED | (Block ? 0 : WNOHANG))) < 0 && errno == EINTR) {
  }
  if (rc < 0) {
    FWaitError = errno;
    ReleaseKept();
    return false;
  }
  if (info.si_pid == 0)
    return false;  // still running
  FReaped = true;
  FExitCode = ExitStatusOf(info);
  ReleaseKept();
  return true;
}

bool ChildProcess::Wait(int TimeoutMs)
{
  if (TryReap(false))
    return true;
  if (FWaitError != 0 || TimeoutMs == 0)
    return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  for (;;) {
    int waitMs = -1;
    if (TimeoutMs > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return TryReap(false);
      waitMs = static_cast<int>(left);
    }
    if (FPidFd < 0 && (FKeptFd < 0 || FKeptHungUp) && waitMs < 0)
      return TryReap(true);
    pollfd fds[2] = {{FPidFd, POLLIN, 0}, {FKeptHungUp ? -1 : FKeptFd, POLLIN, 0}};
    // Without a pidfd the child is looked at every 10 ms.
    const int pollMs = FPidFd < 0 ? (waitMs < 0 ? 10 : std::min(waitMs, 10)) : waitMs;
    const int n = ::poll(fds, 2, pollMs);
    if (n < 0 && errno != EINTR)
      return TryReap(false);
    if (fds[1].revents)
      DrainKept();
    if (TryReap(false))
      return true;
    if (FWaitError != 0)
      return false;
  }
}

bool ChildProcess::Signal(int Sig)
{
  if (FReaped || FWaitError != 0)
    return false;
  // Until it is reaped the child keeps its pid, so the pid cannot name another process.
  return ::kill(FPid, Sig) == 0;
}

bool ChildProcess::SignalGroup(int Sig)
{
  if (!FLeadsGroup) {
    errno = ESRCH;
    return false;
  }
  return ::kill(-FPid, Sig) == 0;
}

void ChildProcess::EndGroup(int Sig, int GraceMs)
{
  const QDeadlineTimer grace(GraceMs);
  if (!SignalGroup(Sig))
    Signal(Sig);
  if (!Wait(GraceMs)) {
    // The child still runs, so the group's id is still its own.
    if (!SignalGroup(SIGKILL))
      Signal(SIGKILL);
    Wait(-1);
    return;
  }
  // The child has ended; the rest of its group has what is left of the grace time.
  while (SignalGroup(0)) {
    if (grace.hasExpired()) {
      SignalGroup(SIGKILL);
      return;
    }
    ::usleep(50000);
  }
}

void ChildProcess::KeepOpenWhileRunning(int Fd)
{
  ReleaseKept();
  FKeptFd = Fd;
  if (FReaped || FWaitError != 0)
    ReleaseKept();
}

void ChildProcess::DrainKept()
{
  if (FKeptFd < 0 || FKeptHungUp)
    return;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(FKeptFd, buf, sizeof buf);
    if (got > 0 || (got < 0 && errno == EINTR))
      continue;
    // No process holds the other side open any more. The descriptor stays open all the same:
    // closing a terminal's master side would hang up the child's session.
    if (got == 0 || errno != EAGAIN)
      FKeptHungUp = true;
    return;
  }
}

void ChildProcess::ReleaseKept()
{
  CloseFd(FKeptFd);
  FKeptHungUp = false;
}

// ---- Starting ---------------------------------------------------------------------------------

namespace {

class SpawnSetup {
 public:
  SpawnSetup()
  {
    FOk = ::posix_spawn_file_actions_init(&FActions) == 0;
    FOk = ::posix_spawnattr_init(&FAttr) == 0 && FOk;
  }
  ~SpawnSetup()
  {
    ::posix_spawn_file_actions_destroy(&FActions);
    ::posix_spawnattr_destroy(&FAttr);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  bool Ok() const { return FOk; }
  posix_spawn_file_actions_t FActions;
  posix_spawnattr_t FAttr;

 private:
  bool FOk;
};

}  // namespace

QByteArrayList SetAsideVariable(const char *Name)
{
  QByteArrayList given;
  for (char **e = environ; *e; ++e)
    given << QByteArray(*e);
  if (::getenv(Name)) {
    ::unsetenv(Name);
    ::tzset();
  }
  return given;
}

std::unique_ptr<ChildProcess> SpawnProcess(const QString &Program, const QStringList &Argv,
                                           const SpawnOptions &Options, uint32_t &Error)
{
  if (Program.isEmpty()) {
    Error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // An argument vector cannot carry a NUL character.
  for (const QString &a : Argv)
    if (a.contains(QChar(0))) {
      Error = ERROR_INVALID_PARAMETER;
      return nullptr;
    }
  SpawnSetup setup;
  if (!setup.Ok()) {
    Error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  const QByteArray program = platform::NativeFileName(Program);
  const QByteArray workDir = platform::NativeFileName(Options.WorkDir);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigemptyset(&all);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP)
      sigaddset(&all, sig);  // fails harmlessly for the C library's internal signals
  int rc = ::posix_spawnattr_setsigmask(&setup.FAttr, &none);
  rc = rc ? rc : ::posix_spawnattr_setsigdefault(&setup.FAttr, &all);

  posix_spawn_file_actions_t *fa = &setup.FActions;
  // The inherited descriptor is put in place first, before the standard handles are opened
  // over what may be its number (a runner started with them closed).
  if (Options.InheritedFd >= 0)
    rc = rc ? rc : ::posix_spawn_file_actions_adddup2(fa, Options.InheritedFd, InheritedFdNumber);
  if (!Options.Terminal.isEmpty()) {
    // A session leader without a controlling terminal acquires the first terminal it opens.
    flags |= POSIX_SPAWN_SETSID;
    rc = rc ? rc : ::posix_spawn_file_actions_addopen(fa, 0, Options.Terminal.constData(), O_RDWR, 0);
    rc = rc ? rc : ::posix_spawn_file_actions_adddup2(fa, 0, 1);
    rc = rc ? rc : ::posix_spawn_file_actions_adddup2(fa, 0, 2);
  } else {
    rc = rc ? rc : ::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
    rc = rc ? rc : ::posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
    rc = rc ? rc : ::posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
    if (Options.NewProcessGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      rc = rc ? rc : ::posix_spawnattr_setpgroup(&setup.FAttr, 0);
    }
  }
  if (!workDir.isEmpty())
    rc = rc ? rc : ::posix_spawn_file_actions_addchdir_np(fa, workDir.constData());
  if (Options.InheritedFd >= 0) {
    // Closing a number that is not open is no error here.
    for (int fd = 3; fd < InheritedFdNumber; ++fd)
      rc = rc ? rc : ::posix_spawn_file_actions_addclose(fa, fd);
    rc = rc ? rc : ::posix_spawn_file_actions_addclosefrom_np(fa, InheritedFdNumber + 1);
  } else {
    rc = rc ? rc : ::posix_spawn_file_actions_addclosefrom_np(fa, 3);
  }
  rc = rc ? rc : ::posix_spawnattr_setflags(&setup.FAttr, flags);
  if (rc != 0) {
    Error = ErrnoToWinError(rc);
    return nullptr;
  }

  std::vector<QByteArray> args;
  args.reserve(Argv.size());
  // Arguments that carry file names keep their bytes (platform/filenames.h).
  for (const QString &a : Argv)
    args.push_back(platform::NativeFileName(a));
  std::vector<char *> argv;
  for (QByteArray &a : args)
    argv.push_back(a.data());
  if (argv.empty())
    argv.push_back(const_cast<char *>(program.constData()));
  argv.push_back(nullptr);

  std::vector<char *> env;
  if (Options.Environment) {
    for (const QByteArray &e : *Options.Environment)
      env.push_back(const_cast<char *>(e.constData()));
    env.push_back(nullptr);
  }
  pid_t pid = 0;
  rc = ::posix_spawn(&pid, program.constData(), fa, &setup.FAttr, argv.data(),
                     Options.Environment ? env.data() : environ);
  if (rc != 0) {
    if ((rc == ENOENT || rc == ENOTDIR) && !workDir.isEmpty() && !QFileInfo(Options.WorkDir).isDir())
      Error = ERROR_DIRECTORY;
    else
      Error = ErrnoToWinError(rc);
    return nullptr;
  }
  // The child stays a zombie until it is reaped here, so its pid cannot be reused meanwhile.
  const int pidFd = OpenPidFd(pid);
  Error = ERROR_SUCCESS;
  return std::make_unique<ChildProcess>(pid, pidFd,
                                        Options.NewProcessGroup || !Options.Terminal.isEmpty());
}

QString ResolveProgram(const QString &Name, uint32_t &Error)
{
  if (Name.contains(QLatin1Char('/')))
    return QFileInfo(Name).absoluteFilePath();
  const QString found = Name.isEmpty() ? QString() : QStandardPaths::findExecutable(Name);
  if (found.isEmpty())
    Error = ERROR_FILE_NOT_FOUND;
  return found;
}

// ---- Command lines ------------------------------------------------------------------------------

QStringList SplitCommandLine(const QString &CommandLine)
{
  QStringList result;
  const qsizetype n = CommandLine.size();
  auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype i = 0;
  while (i < n && isBlank(CommandLine[i]))
    ++i;
  if (i >= n)
    return result;

  // The program: quotes group, nothing escapes.
  QString arg;
  bool quoted = false;
  for (; i < n; ++i) {
    const QChar c = CommandLine[i];
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    else if (!quoted && isBlank(c))
      break;
    else
      arg += c;
  }
  result << arg;

  for (;;) {
    while (i < n && isBlank(CommandLine[i]))
      ++i;
    if (i >= n)
      break;
    arg.clear();
    quoted = false;
    while (i < n) {
      const QChar c = CommandLine[i];
      if (c == QLatin1Char('\\')) {
        qsizetype slashes = 0;
        while (i < n && CommandLine[i] == QLatin1Char('\\')) {
          ++slashes;
          ++i;
        }
        if (i < n && CommandLine[i] == QLatin1Char('"')) {
          arg += QString(slashes / 2, QLatin1Char('\\'));
          if (slashes % 2 == 1) {
            arg += QLatin1Char('"');
            ++i;
          }
          // with an even count the quote is handled as a quote below
        } else {
          arg += QString(slashes, QLatin1Char('\\'));
        }
        continue;
      }
      if (c == QLatin1Char('"')) {
        if (quoted && i + 1 < n && CommandLine[i + 1] == QLatin1Char('"')) {
          arg += QLatin1Char('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      if (!quoted && isBlank(c))
        break;
      arg += c;
      ++i;
    }
    result << arg;
  }
  return result;
}

QString QuoteCommandLineArg(const QString &Arg, QStringView Also)
{
  const auto special = [Also](QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"') ||
           Also.contains(c);
  };
  if (!Arg.isEmpty() && std::none_of(Arg.begin(), Arg.end(), special))
    return Arg;
  QString quoted(QLatin1Char('"'));
  qsizetype slashes = 0;
  for (const QChar c : Arg) {
    if (c == QLatin1Char('\\')) {
      ++slashes;
      quoted += c;
      continue;
    }
    if (c == QLatin1Char('"'))
      quoted += QString(slashes + 1, QLatin1Char('\\'));
    slashes = 0;
    quoted += c;
  }
  // the closing quote must not be escaped by the backslashes before it
  return quoted + QString(slashes, QLatin1Char('\\')) + QLatin1Char('"');
}

QString JoinCommandLine(const QStringList &Args)
{
  QStringList quoted;
  quoted.reserve(Args.size());
  for (const QString &arg : Args)
    quoted << QuoteCommandLineArg(arg);
  return quoted.join(QLatin1Char(' '));
}

// ---- Process list -------------------------------------------------------------------------------

namespace {

// The contents of a file of /proc: up to a little more than Limit bytes.
QByteArray ReadSmallFile(const QByteArray &path, qsizetype Limit = 1 << 20)
{
  QByteArray data;
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return data;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    data.append(buf, got);
    if (data.size() > Limit)
      break;
  }
  ::close(fd);
  return data;
}

QString FileNamePart(const QString &path)
{
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

namespace {

// Waits up to Ms for process Pid to be gone (or a zombie of another parent); true when it is.
bool WaitGone(pid_t Pid, int Ms)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    if (::kill(Pid, 0) != 0 && errno == ESRCH)
      return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (stat.open(QIODevice::ReadOnly)) {
      const QByteArray text = stat.readAll();
      const qsizetype close = text.lastIndexOf(')');
      if (close > 0 && text.mid(close + 2, 1) == "Z")
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

uint32_t EndProcess(pid_t Pid, int GraceMs)
{
  if (Pid <= 0)
    return ERROR_INVALID_PARAMETER;
  if (::kill(Pid, 0) != 0)
    return errno == ESRCH ? uint32_t(ERROR_INVALID_PARAMETER) : LastWinError();
  if (WaitGone(Pid, std::max(0, GraceMs)))
    return 0;
  if (::kill(Pid, SIGTERM) != 0)
    return errno == ESRCH ? 0 : LastWinError();
  if (WaitGone(Pid, 1000))
    return 0;
  if (::kill(Pid, SIGKILL) != 0)
    return errno == ESRCH ? 0 : LastWinError();
  return WaitGone(Pid, 1000) ? 0 : uint32_t(ERROR_TIMEOUT);
}

QList<int64_t> AncestorProcesses(pid_t Pid)
{
  QList<int64_t> result;
  const std::vector<ProcessInfo> processes = ListProcesses();
  pid_t current = Pid;
  for (int guard = 0; guard < 4096; ++guard) {
    const auto it = std::find_if(processes.begin(), processes.end(),
                                 [current](const ProcessInfo &P) { return P.Pid == current; });
    if (it == processes.end() || it->ParentPid <= 1)
      break;
    current = it->ParentPid;
    result << int64_t(current);
  }
  return result;
}

bool ProcFsAvailable()
{
  return ::access("/proc/self/stat", R_OK) == 0;
}

QString ProcessImagePath(pid_t Pid)
{
  if (Pid <= 0)
    return QString();
  const QByteArray link = "/proc/" + QByteArray::number(Pid) + "/exe";
  QByteArray target(256, '\0');
  for (;;) {
    const ssize_t len = ::readlink(link.constData(), target.data(), target.size());
    if (len < 0)
      return QString();
    if (len < target.size()) {
      target.truncate(len);
      break;
    }
    if (target.size() >= (1 << 16))
      return QString();
    target.resize(target.size() * 2);
  }
  // An image replaced on disk while it runs is shown with this suffix.
  static const QByteArray deleted(" (deleted)");
  if (target.endsWith(deleted))
    target.chop(deleted.size());
  return platform::NameFromNative(target);
}

uint64_t ProcessStartTicks(pid_t Pid)
{
  if (Pid <= 0)
    return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses; the start is the
  // 22nd field, the 20th after the name.
  const QByteArray stat = ReadSmallFile("/proc/" + QByteArray::number(Pid) + "/stat");
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0)
    return 0;
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
    return 0;
  bool ok = false;
  const uint64_t ticks = fields[19].toULongLong(&ok);
  return ok ? ticks : 0;
}

bool WaitForProcessEnd(pid_t Pid, uint64_t StartTicks, int TimeoutMs, int StopFd)
{
  const QDeadlineTimer deadline =
      TimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(TimeoutMs);
  // The descriptor becomes readable when the process ends; its start is looked at after the
  // descriptor is open, so it cannot stand for a later process of the same number.
  int fd = OpenPidFd(Pid);
  const auto ended = [&] { return StartTicks == 0 || ProcessStartTicks(Pid) != StartTicks; };
  bool gone = ended();
  while (!gone && !deadline.hasExpired()) {
    const qint64 left = deadline.remainingTime();
    int ms = left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30));
    // Without a process descriptor the process is looked at in short steps.
    if (fd < 0)
      ms = ms < 0 ? 100 : std::min(ms, 100);
    pollfd fds[2] = {{fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    if (::poll(fds, 2, ms) < 0 && errno != EINTR)
      break;
    gone = ended();
    if (fds[1].revents)
      break;
  }
  CloseFd(fd);
  return gone;
}

bool EndProcessGroup(pid_t Group, int Sig, int GraceMs)
{
  if (Group <= 0 || ::kill(-Group, Sig) != 0)
    return false;
  // While the group has a member, its id is no other process's.
  const QDeadlineTimer grace(std::max(0, GraceMs));
  while (::kill(-Group, 0) == 0) {
    if (grace.hasExpired()) {
      ::kill(-Group, SIGKILL);
      break;
    }
    ::usleep(50000);
  }
  return true;
}

QList<QByteArray> ProcessArguments(pid_t Pid)
{
  if (Pid <= 0)
    return {};
  // Arguments and environment together may take a quarter of the stack limit: read all.
  const QByteArray cmdline = ReadSmallFile("/proc/" + QByteArray::number(Pid) + "/cmdline",
                                           std::numeric_limits<qsizetype>::max());
  QList<QByteArray> args = cmdline.split('\0');
  if (!args.isEmpty() && args.constLast().isEmpty())
    args.removeLast();  // the terminating NUL
  return args;
}

std::vector<ProcessInfo> ListProcesses()
{
  std::vector<ProcessInfo> result;
  DIR *dir = ::opendir("/proc");
  if (!dir)
    return result;
  while (dirent *entry = ::readdir(dir)) {
    char *end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || !end || *end != '\0')
      continue;
    const QByteArray base = "/proc/" + QByteArray(entry->d_name);
    struct stat st {};
    if (::stat(base.constData(), &st) != 0)
      continue;  // ended meanwhile
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QByteArray stat = ReadSmallFile(base + "/stat");
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
      continue;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
      continue;
    ProcessInfo info;
    info.Pid = static_cast<pid_t>(pid);
    info.ParentPid = static_cast<pid_t>(rest[1].toLong());
    info.Uid = st.st_uid;
    const QString comm = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    info.Name = FileNamePart(ProcessImagePath(info.Pid));
    if (info.Name.isEmpty()) {
      // The kernel keeps only the first 15 bytes of the name; the first argument usually has
      // all of it.
      const QByteArray cmdline = ReadSmallFile(base + "/cmdline");
      const QString arg0 =
          FileNamePart(platform::NameFromNative(cmdline.left(cmdline.indexOf('\0'))));
      info.Name = !comm.isEmpty() && arg0.startsWith(comm) ? arg0 : comm;
    }
    result.push_back(std::move(info));
  }
  ::closedir(dir);
  return result;
}

std::vector<pid_t> ProcessesHoldingFile(const QString &File)
{
  std::vector<pid_t> holders;
  struct stat target {};
  if (::stat(platform::NativeFileName(File).constData(), &target) != 0)
    return holders;
  const uid_t self = ::getuid();
  for (const ProcessInfo &p : ListProcesses()) {
    if (p.Uid != self || p.Pid == ::getpid())
      continue;
    const QByteArray fds = "/proc/" + QByteArray::number(p.Pid) + "/fd";
    DIR *dir = ::opendir(fds.constData());
    if (!dir)
      continue;
    while (dirent *entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      struct stat st {};
      // The descriptor's link leads to the open file itself, also one renamed or removed.
      if (::stat((fds + '/' + entry->d_name).constData(), &st) == 0 &&
          st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        holders.push_back(p.Pid);
        break;
      }
    }
    ::closedir(dir);
  }
  return holders;
}

}  // namespace platform

namespace platform {

bool BecomeChildSubreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

void SignalDescendants(int Sig)
{
  const std::vector<ProcessInfo> processes = ListProcesses();
  std::vector<pid_t> found{::getpid()};
  for (size_t next = 0; next < found.size(); ++next)
    for (const ProcessInfo &p : processes)
      if (p.ParentPid == found[next] && p.Pid != found[next])
        found.push_back(p.Pid);
  for (size_t i = 1; i < found.size(); ++i)
    ::kill(found[i], Sig);
}

void ReapEndedChildren(pid_t Keep)
{
  const pid_t self = ::getpid();
  for (const ProcessInfo &p : ListProcesses()) {
    if (p.ParentPid != self || p.Pid == Keep)
      continue;
    int status = 0;
    ::waitpid(p.Pid, &status, WNOHANG);
  }
}

void EndChildProcesses(int Sig, int GraceMs)
{
  const pid_t self = ::getpid();
  const QDeadlineTimer grace(GraceMs);
  // Beyond the grace time the kill signal has a few seconds more to take effect.
  const QDeadlineTimer last(GraceMs + 5000);
  std::vector<pid_t> signalled;
  bool killing = false;
  for (;;) {
    std::vector<pid_t> alive;
    for (const ProcessInfo &p : ListProcesses()) {
      if (p.ParentPid != self)
        continue;
      int status = 0;
      if (::waitpid(p.Pid, &status, WNOHANG) == p.Pid)
        continue;  // it had ended: reaped now
      alive.push_back(p.Pid);
    }
    if (alive.empty() || last.hasExpired())
      return;
    if (!killing && grace.hasExpired())
      killing = true;
    for (const pid_t pid : alive) {
      const bool sent = std::find(signalled.begin(), signalled.end(), pid) != signalled.end();
      if (sent && !killing)
        continue;
      const int sig = killing ? SIGKILL : Sig;
      // A child that leads a group (a session of its own) takes its group with it.
      if (::getpgid(pid) == pid)
        ::kill(-pid, sig);
      ::kill(pid, sig);
      if (!sent)
        signalled.push_back(pid);
    }
    ::usleep(50000);
  }
}

}  // namespace platform
