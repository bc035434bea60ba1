/*
 * Starts child programs through the platform layer, wraps each in a shared TProcessHandle, and
 * waits for them either with one blocking timeout or while the caller's events keep running.
 * WaitProcessingEvents is the shared event-processing wait. Off the application's thread it blocks
 * or polls. On that thread it hands WaitLive a fresh notifier on a duplicate of the child's wait
 * descriptor for each round. WaitForProcess turns the child's end into one result code and resets
 * the caller's handle only when it still holds the same child. The two entry-point pointers are
 * bound during static initialization and are tested by their callers before use.
 */
#include "core/processes.h"

#include "core/format.h"
#include "core/livewait.h"
#include "platform/winerror.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

QString ProcessErrorText(uint32_t code) { return SystemErrorMessage(code); }

QString QueryImageName(uint32_t ProcessId)
{
  if (ProcessId == 0 || ProcessId > static_cast<uint32_t>(INT_MAX))
    return QString();
  return platform::ProcessImagePath(static_cast<pid_t>(ProcessId));
}

// Waits for the end of Child (or until Stop, when given, holds) while the events of the calling
// thread are processed, woken by a notifier on the child's pidfd, with a 100 ms step as a second
// wake-up (kernels without pidfd, the draining of a terminal the child holds, Stop).
void WaitProcessingEvents(platform::ChildProcess &Child, const std::function<bool()> &Stop = {})
{
  // A wait error counts as an end, because a child that cannot be waited for never reports an exit
  // and the loops below would never finish.
  const auto ended = [&] { return Child.Wait(0) || Child.WaitError() != 0; };
  const QCoreApplication *app = QCoreApplication::instance();
  // With no application object, or on another thread, no event loop has to be kept alive here, so
  // the thread itself waits.
  if (!app || QThread::currentThread() != app->thread()) {
    if (!Stop) {
      Child.Wait(-1);
      return;
    }
    // Stop is tested between waits of 100 ms, so it takes effect within about that step.
    while (!Stop() && !ended())
      Child.Wait(100);
    return;
  }
  WaitLive([&] { return ended() || (Stop && Stop()); },
           [&](QEventLoop &Loop) -> std::shared_ptr<void> {
             Child.DrainKept();
             // Each round watches its own copy of the descriptor, so nested waits for the same
             // child do not share one notifier.
             const int fd = Child.WaitFd() >= 0 ? ::fcntl(Child.WaitFd(), F_DUPFD_CLOEXEC, 0) : -1;
             // Without a pidfd, or when the duplicate fails, no notifier is made and only the 100
             // ms step notices the end.
             if (fd < 0)
               return nullptr;
             // The deleter deletes the notifier before closing the duplicate, so the notifier
             // never watches a closed descriptor.
             auto notifier = std::shared_ptr<QSocketNotifier>(
                 new QSocketNotifier(fd, QSocketNotifier::Read), [fd](QSocketNotifier *N) {
                   delete N;
                   ::close(fd);
                 });
             QObject::connect(notifier.get(), &QSocketNotifier::activated, &Loop,
                              &QEventLoop::quit);
             return notifier;
           },
           100);
}

}  // namespace

const TQueryFullProcessImageNameW QueryFullProcessImageNameW =
    platform::ProcFsAvailable() ? &QueryImageName : nullptr;
// When no su program was found this stays null and CallCreateProcessWithLogonW returns
// ERROR_CALL_NOT_IMPLEMENTED.
const TCreateProcessWithLogonW CreateProcessWithLogonW =
    platform::FindSuProgram().isEmpty() ? nullptr : &platform::StartProcessAsUser;

TProcessHandle StartProcess(const QString &CommandLine, const QString &WorkDir)
{
  return StartProcess(platform::SplitCommandLine(CommandLine), WorkDir);
}

TProcessHandle StartProcess(const QStringList &Argv, const QString &WorkDir)
{
  return StartProcess(Argv, WorkDir, TStartProcessOptions());
}

TProcessHandle StartProcess(const QStringList &Argv, const QString &WorkDir,
                            TStartProcessOptions Options)
{
  // Starting from ERROR_FILE_NOT_FOUND gives an empty Argv that error, since ResolveProgram is
  // then never called.
  uint32_t error = platform::ERROR_FILE_NOT_FOUND;
  QString program;
  if (!Argv.isEmpty())
    program = platform::ResolveProgram(Argv.first(), error);
  if (program.isEmpty())
    throw EProcessError(ProcessErrorText(error), error);
  platform::SpawnOptions options;
  options.WorkDir = WorkDir;
  options.NewProcessGroup = Options.NewProcessGroup;
  std::unique_ptr<platform::ChildProcess> child =
      platform::SpawnProcess(program, Argv, options, error);
  if (!child)
    throw EProcessError(ProcessErrorText(error), error);
  return TProcessHandle(std::move(child));
}

uint32_t WaitForProcess(TProcessHandle &Process, uint32_t Timeout, bool ReadExitCodeOnTimeout)
{
  // Handlers that run during the wait may reset or replace Process; this copy keeps the child.
  const TProcessHandle child = Process;
  if (!child)
    return platform::ERROR_INVALID_HANDLE;
  uint32_t waitResult = 0;
  if (Timeout > 0) {
    // Larger timeouts are clamped, so 0xFFFFFFFF waits INT_MAX ms.
    const int ms = Timeout > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(Timeout);
    // A failed wait that set WaitError is not a timeout; the error branch below reports it
    // instead.
    if (!child->Wait(ms) && child->WaitError() == 0)
      waitResult = platform::ERROR_WAIT_TIMEOUT;
  } else {
    WaitProcessingEvents(*child);
  }
  if (waitResult == platform::ERROR_WAIT_TIMEOUT && !ReadExitCodeOnTimeout)
    return waitResult;

  uint32_t result;
  if (child->WaitError() != 0) {
    // The child cannot be waited for (someone else reaped it): its exit code is lost.
    result = child->WaitError() == ECHILD ? platform::ERROR_INVALID_HANDLE
                                          : platform::ErrnoToWinError(child->WaitError());
  } else {
    // Exit code 3 gives 0x20000003, and a running child read after a timeout gives 259 |
    // 0x20000000. Exit code 0 gives 0.
    const uint32_t code = child->HasEnded() ? static_cast<uint32_t>(child->ExitCode()) : STILL_ACTIVE;
    result = code != 0 ? (code | PROCESS_EXIT_CODE_BIT) : waitResult;
  }
  // A handler that replaced Process during the wait keeps its new handle.
  if (Process == child)
    Process.reset();
  return result;
}

bool WaitForProcessUnless(const TProcessHandle &Process, const std::function<bool()> &Stop)
{
  // Handlers that run during the wait may reset Process; this copy keeps the child.
  const TProcessHandle child = Process;
  if (!child)
    return true;
  WaitProcessingEvents(*child, Stop);
  // This is tested again after the wait, so a Stop that fired while the child also ended still
  // reports the end.
  return child->Wait(0) || child->WaitError() != 0;
}

QString GetProcessImageName(uint32_t ProcessId)
{
  return QueryFullProcessImageNameW ? QueryFullProcessImageNameW(ProcessId) : QString();
}

bool IsProcessRunning(const QString &ExeName, bool FullPath)
{
  if (ExeName.isEmpty())
    return false;
  for (const platform::ProcessInfo &p : platform::ListProcesses()) {
    // Images that cannot be read, such as those of another user's processes, give an empty path
    // and are skipped.
    const QString candidate = FullPath ? GetProcessImageName(static_cast<uint32_t>(p.Pid)) : p.Name;
    if (candidate.isEmpty())
      continue;
    if (FullPath ? candidate == ExeName : candidate.compare(ExeName, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

int32_t CallCreateProcessWithLogonW(const QString &User, const QString &Domain,
                                    const QString &Password, const QString &ApplicationName,
                                    const QStringList &Argv, const QString &CurrentDirectory,
                                    TProcessHandle &Process, uint32_t &Error)
{
  Process.reset();
  if (!CreateProcessWithLogonW) {
    Error = platform::ERROR_CALL_NOT_IMPLEMENTED;
    return 0;
  }
  try {
    platform::LogonRequest request;
    const QString host = QSysInfo::machineHostName();
    // For host "pc1.lan", both "pc1.lan" and "PC1" count as local.
    const bool local = Domain.isEmpty() || Domain == QLatin1String(".") ||
                       Domain.compare(host, Qt::CaseInsensitive) == 0 ||
                       Domain.compare(host.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) == 0;
    // An empty User stays empty, with no "@Domain" appended.
    request.User = local || User.isEmpty() ? User : User + QLatin1Char('@') + Domain;
    request.Password = Password;
    // The arguments are Argv without its first element even when ApplicationName is given.
    request.Program = ApplicationName.isEmpty() && !Argv.isEmpty() ? Argv.first() : ApplicationName;
    request.Arguments = Argv.mid(1);
    request.WorkDir = CurrentDirectory;
    std::unique_ptr<platform::ChildProcess> child = CreateProcessWithLogonW(request, Error);
    if (!child)
      return 0;
    Process = TProcessHandle(std::move(child));
    return 1;
  } catch (const std::bad_alloc &) {
    Error = platform::ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    Error = platform::ERROR_GEN_FAILURE;
  }
  return 0;
}
