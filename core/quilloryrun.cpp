/*
 * Runs Quillory and turns each way a run ends into one TQuilloryResult. Start fills FProcess from
 * the starter or in a new process group, Check polls with a timeout, and Wait blocks until the end
 * or a stop request. End moves the handle out before signalling the group, so the destructor and
 * any later End find nothing left to end. DecodeQuilloryResult tells apart success, Quillory's own
 * exit code (marked by PROCESS_EXIT_CODE_BIT) and a system error of the wait.
 */
#include "core/quilloryrun.h"

#include "core/format.h"
#include "core/quillory.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "platform/winerror.h"

#include <csignal>

TQuilloryResult DecodeQuilloryResult(uint32_t WaitResult)
{
  if (WaitResult == 0)
    return {};
  if (WaitResult & PROCESS_EXIT_CODE_BIT) {
    // The low eight bits are Quillory's code; one that only its high bits tell from 0 is no
    // success.
    const int code = int(WaitResult & ~PROCESS_EXIT_CODE_BIT);
    return {qrExitCode, code,
            TryFormat(_("Error reported by Quillory: %s"), {BackupErrorText(code)})};
  }
  // Without the exit-code bit, the value is a system error of the wait and is kept whole as Code.
  return {qrNoExitCode, int(WaitResult),
          TryFormat(_("Error on executing Quillory: %s"), {SystemErrorMessage(WaitResult)})};
}

QString StopSignalName(int Signal)
{
  const char *name = Signal == SIGTERM  ? "SIGTERM"
                     : Signal == SIGINT ? "SIGINT"
                     : Signal == SIGHUP ? "SIGHUP"
                                        : nullptr;
  return name ? QString::fromLatin1(name) : QString::number(Signal);
}

QString RunCancelledText(int Signal)
{
  return TryFormat(_("run cancelled (%s)"), {StopSignalName(Signal)});
}

TQuilloryRun::~TQuilloryRun()
{
  // A run left behind (an exception on the way) does not keep Quillory running unseen.
  if (FProcess)
    End(SIGTERM);
}

TQuilloryResult TQuilloryRun::Start(const QStringList &Argv, const TQuilloryStarter &Starter)
{
  try {
    FProcess = Starter ? Starter(Argv) : StartProcess(Argv, QString(), {.NewProcessGroup = true});
    return {qrRunning, 0, QString()};
  } catch (const EProcessError &error) {
    // Clearing the handle on failure keeps Running false and stops the destructor from ending
    // anything.
    FProcess.reset();
    return {qrNotStarted, 0, TryFormat(_("Error on starting Quillory: %s"), {error.Message()})};
  }
}

TQuilloryResult TQuilloryRun::Check(int TimeoutMs)
{
  if (!FProcess)
    return DecodeQuilloryResult(WaitForProcess(FProcess, 0));
  // A timeout of 0 or less is raised to 1 ms, so Check(0) still polls.
  const uint32_t result = WaitForProcess(FProcess, uint32_t(qMax(TimeoutMs, 1)));
  if (result == platform::ERROR_WAIT_TIMEOUT)  // still running: the handle stays
    return {qrRunning, 0, QString()};
  return DecodeQuilloryResult(result);
}

TQuilloryResult TQuilloryRun::Wait()
{
  // StopSignal is polled during the wait; once it turns non-zero, it is read again and that signal
  // goes to the group.
  if (!WaitForProcessUnless(FProcess, [] { return StopSignal() != 0; })) {
    const int signal = StopSignal();
    End(signal);
    return {qrCancelled, signal, RunCancelledText(signal)};
  }
  return DecodeQuilloryResult(WaitForProcess(FProcess, 0));
}

void TQuilloryRun::End(int Signal)
{
  const TProcessHandle process = std::move(FProcess);
  FProcess.reset();
  if (process)
    process->EndGroup(Signal, EndGraceMs);
}

TQuilloryResult RunQuillory(const QStringList &Argv, const TQuilloryStarter &Starter)
{
  TQuilloryRun run;
  TQuilloryResult started = run.Start(Argv, Starter);
  if (started.Kind != qrRunning)
    return started;
  return run.Wait();
}
