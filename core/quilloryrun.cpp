#include "core/quilloryrun.h"

#include "core/format.h"
#include "core/quillory.h"
#include "core/stoprequest.h"
#include "core/translation.h"

#include <csignal>

int DecodeQuilloryResult(uint32_t WaitResult, QString &Message)
{
  if (WaitResult == 0)
    return 0;
  if (WaitResult & PROCESS_EXIT_CODE_BIT) {
    // The low eight bits are Quillory's code; one that only its high bits tell from 0 is no
    // success.
    const int code = int(WaitResult & ~PROCESS_EXIT_CODE_BIT);
    Message = TryFormat(_("Error reported by Quillory: %s"), {BackupErrorText(code)});
    return code;
  }
  Message = TryFormat(_("Error on executing Quillory: %s"), {SystemErrorMessage(WaitResult)});
  return qrNoExitCode;
}

QString QuilloryStartError(const QString &Reason)
{
  return TryFormat(_("Error on starting Quillory: %s"), {Reason});
}

QString RunCancelledText(int Signal)
{
  const char *name = Signal == SIGTERM  ? "SIGTERM"
                     : Signal == SIGINT ? "SIGINT"
                     : Signal == SIGHUP ? "SIGHUP"
                                        : nullptr;
  return TryFormat(_("run cancelled (%s)"),
                   {name ? QString::fromLatin1(name) : QString::number(Signal)});
}

TQuilloryRun::~TQuilloryRun()
{
  // A run left behind (an exception on the way) does not keep Quillory running unseen.
  if (FProcess)
    End(SIGTERM);
}

bool TQuilloryRun::Start(const QStringList &Argv, QString &Message, const TQuilloryStarter &Starter)
{
  try {
    FProcess = Starter ? Starter(Argv) : StartProcess(Argv, QString(), {.NewProcessGroup = true});
    return true;
  } catch (const EProcessError &error) {
    FProcess.reset();
    Message = QuilloryStartError(error.Message());
    return false;
  }
}

int TQuilloryRun::Check(int TimeoutMs, QString &Message)
{
  if (!FProcess)
    return DecodeQuilloryResult(WaitForProcess(FProcess, 0), Message);
  const uint32_t result = WaitForProcess(FProcess, uint32_t(qMax(TimeoutMs, 1)));
  if (result == 258)  // still running: the handle stays
    return qrRunning;
  return DecodeQuilloryResult(result, Message);
}

int TQuilloryRun::Wait(QString &Message)
{
  if (!WaitForProcessUnless(FProcess, [] { return StopSignal() != 0; })) {
    const int signal = StopSignal();
    End(signal);
    Message = RunCancelledText(signal);
    return qrCancelled;
  }
  return DecodeQuilloryResult(WaitForProcess(FProcess, 0), Message);
}

void TQuilloryRun::End(int Signal)
{
  const TProcessHandle process = std::move(FProcess);
  FProcess.reset();
  if (process)
    process->EndGroup(Signal, EndGraceMs);
}

int RunQuillory(const QStringList &Argv, QString &Message, const TQuilloryStarter &Starter)
{
  TQuilloryRun run;
  if (!run.Start(Argv, Message, Starter))
    return qrNotStarted;
  return run.Wait(Message);
}
