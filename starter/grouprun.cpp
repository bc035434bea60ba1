#include "starter/grouprun.h"

#include "core/endoptions.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/livewait.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "platform/accounts.h"
#include "platform/winerror.h"


#include <unistd.h>
#include <memory>
#include <vector>

namespace trovik {

void SplitAccount(const QString &Account, QString &Domain, QString &User)
{
  const qsizetype slash = Account.indexOf(u'\\');
  Domain = slash < 0 ? QString() : Account.left(slash);
  User = slash < 0 ? Account : Account.mid(slash + 1);
}

bool IsOwnAccount(const QString &User)
{
  if (User.isEmpty())
    return true;
  platform::Account me;
  return platform::LookUpAccount(getuid(), me) && me.Name == User;
}

TProcessHandle StartProcessWithLogon(const QString &User, const QString &Domain,
                                     const QString &Password, const QStringList &Argv,
                                     const QString &CurrentDir)
{
  // The program leads a process group of its own (under another account the terminal's
  // session is one), so that it is ended with its children.
  if (IsOwnAccount(User) && (Domain.isEmpty() || Domain == QLatin1String(".")))
    return StartProcess(Argv, CurrentDir, {.NewProcessGroup = true});
  TProcessHandle process;
  uint32_t error = 0;
  if (!CallCreateProcessWithLogonW(User, Domain, Password, QString(), Argv, CurrentDir, process,
                                   error))
    // The system's text with the code in hexadecimal, once: "... (0x0000052E)".
    throw EProcessError(SystemErrorMessage(error), error);
  return process;
}

TGroupRunner::TGroupRunner(TPrompts &Prompts) : FPrompts(Prompts) {}

QStringList TGroupRunner::BuildCommandLine(const TTaskProperties &G) const
{
  // The group's status modes in their order.
  static const TQyPrompt prompts[] = {qpQuiet, qpDelay, qpWait, qpError, qpSilent};
  const QString prompt =
      PromptValueName(G.Status >= 0 && G.Status <= 4 ? prompts[G.Status] : qpDelay);
  QStringList argv = {QyPath, CmdOptionArg(QStringLiteral("startapp"), QStringLiteral("trovik")),
                      CmdOptionArg(QStringLiteral("prompt"), prompt)};
  if (!AIniPath.isEmpty())
    argv << CmdOptionArg(QStringLiteral("ini"), AIniPath);
  if (!G.AltLogDir.isEmpty())
    argv << CmdOptionArg(QStringLiteral("logdir"), G.AltLogDir);
  if (G.NoSplash)
    argv << CmdSwitchArg(QStringLiteral("hide"));
  if (!G.PlaySound)
    argv << CmdSwitchArg(QStringLiteral("nosound"));
  if (G.RunAs)
    argv << CmdSwitchArg(QStringLiteral("elevate"));
  if (G.Status == swDelay || G.Status == swError)
    argv << CmdOptionIntArg(QStringLiteral("wait"), G.Delay);
  argv << CmdSwitchArg(QStringLiteral("force")) << CmdSwitchArg(QStringLiteral("noaction"));
  return argv;
}

void TGroupRunner::Log(const QString &Line)
{
  LogList << Line;
  if (OnLogLine)
    OnLogLine(Line);
}

void TGroupRunner::Report(const QString &Message, bool Interactive)
{
  if (!Interactive) {
    Log(QStringLiteral("  *** ") + Message);
    ++ErrCount;
  }
  // In an unattended run this waits for nobody: it goes to standard error.
  FPrompts.ShowError(Message);
}

TQuilloryResult TGroupRunner::StartBackupProcess(const QString &Account, const QString &Pwd,
                                                 const QStringList &Argv, TQuilloryRun &Run)
{
  // An account that refused its password once in this run is not tried again: where failed
  // logins are limited, each try would bring a lock-out closer. Its refusal was reported.
  // Each start that is not made is an error of its own, in the log and in the count.
  if (FRefused.contains(Account))
    return {qrNotStarted, 0,
            TryFormat(_("Error on starting Quillory: %s"),
                      {TryFormat(_("The password of user \"%s\" was refused earlier in this run."),
                                 {ReadablePath(Account, u'\\')})})};
  QString domain, user;
  SplitAccount(Account, domain, user);
  return Run.Start(Argv, [&](const QStringList &Args) {
    try {
      if (StartAs)
        return StartAs(user, domain, Pwd, Args);
      return StartProcessWithLogon(user, domain, Pwd, Args, QString());
    } catch (const EProcessError &error) {
      if (error.ErrorCode() == platform::ERROR_LOGON_FAILURE)
        FRefused.insert(Account);
      throw;
    }
  });
}

TQuilloryResult TGroupRunner::RunBackupAndWait(const QString &Account, const QString &Pwd,
                                               const QStringList &Argv)
{
  TQuilloryRun run;
  TQuilloryResult started = StartBackupProcess(Account, Pwd, Argv, run);
  if (started.Kind != qrRunning)
    return started;
  return run.Wait();
}

bool TGroupRunner::RunGroup(const TTaskProperties &G, bool Interactive)
{
  // Task files that are gone are reported, never handed to Quillory.
  std::vector<bool> runs(G.Tasks.size(), false);
  bool any = false;
  for (size_t n = 0; n < G.Tasks.size(); ++n) {
    const TTaskFile &t = G.Tasks[n];
    if (!t.Checked)
      continue;
    uint32_t attributes = 0;
    if (FileGetAttr(t.FileName, attributes) != platform::ERROR_SUCCESS) {
      Report(TryFormat(_("Task file not found: %s"), {ReadablePath(t.FileName, u'/')}), Interactive);
      continue;
    }
    runs[n] = any = true;
  }
  if (!any) {
    Report(_("No backup tasks specified!"), Interactive);
    return true;
  }
  // A password typed now is tried afresh; a stored one that was refused earlier in an
  // unattended run is not.
  if (Interactive)
    FRefused.clear();
  QString password = G.Pwd;
  QString domain, user;
  SplitAccount(G.User, domain, user);
  if (!Interactive && !IsOwnAccount(user) && G.Pwd.isEmpty()) {
    // Nobody is there to answer: the group cannot run.
    Report(TryFormat(_("No password stored for user \"%s\" of group \"%s\""),
                     {ReadablePath(G.User, u'\\'), ReadableName(G.Desc)}),
           false);
    return true;
  }
  if (Interactive && (G.PwdPrompt || G.Pwd.isEmpty()) && !IsOwnAccount(user)) {
    password.clear();
    if (!FPrompts.AskAccountPassword(
            Caption,
            TryFormat(_("Enter the password for user \"%s\"\r\nto start the backups of "
                        "group \"%s\""),
                      {ReadablePath(G.User, u'\\'), ReadableName(G.Desc)}),
            password))
      return false;
  }
  // Quillory shows its errors itself when its window waits for the prompt; a cancelled run
  // is the caller's to tell.
  const auto shown = [&](const TQuilloryResult &Result) {
    return Result.Kind != qrSuccess && Result.Kind != qrRunning && Result.Kind != qrCancelled &&
           !(Interactive && Result.ExitedWith(qxBackupErrors) && G.Status >= swWait);
  };
  if (StopSignal() != 0)
    return true;
  const QStringList base = BuildCommandLine(G);
  const QString taskLabel = _("Backup task") + QStringLiteral(": ");

  if (!G.ParProc) {
    QStringList argv = base;
    for (size_t n = 0; n < G.Tasks.size(); ++n)
      if (runs[n]) {
        argv << G.Tasks[n].FileName;
        Log(QStringLiteral("      ") + taskLabel + ReadablePath(G.Tasks[n].FileName, u'/'));
      }
    const TQuilloryResult result = RunBackupAndWait(G.User, password, argv);
    if (shown(result) && !result.Message.isEmpty())
      Report(result.Message, Interactive);
    return true;
  }

  std::vector<std::unique_ptr<TQuilloryRun>> processes(G.Tasks.size());
  for (size_t n = 0; n < G.Tasks.size() && StopSignal() == 0; ++n) {
    const TTaskFile &t = G.Tasks[n];
    if (!runs[n])
      continue;
    Log(QStringLiteral("      ") + taskLabel + ReadablePath(t.FileName, u'/'));
    QStringList argv = base;
    if (G.StartDelay > 0 && n > 0)
      argv << CmdOptionIntArg(QStringLiteral("delay"), qint64(n) * G.StartDelay);
    argv << CmdOptionIntArg(QStringLiteral("xinst"), qint64(n) + 1) << t.FileName;
    processes[n] = std::make_unique<TQuilloryRun>();
    const TQuilloryResult started = StartBackupProcess(G.User, password, argv, *processes[n]);
    if (started.Kind != qrRunning) {
      processes[n].reset();
      if (!started.Message.isEmpty())
        Report(started.Message, Interactive);
    }
  }
  // The running processes are checked in passes while the window stays live; a stop request
  // ends them all.
  bool running = true;
  const auto pass = [&] {
    running = false;
    for (size_t n = 0; n < processes.size(); ++n) {
      if (!processes[n])
        continue;
      if (const int signal = StopSignal()) {
        processes[n]->End(signal);
        processes[n].reset();
        continue;
      }
      const TQuilloryResult result = processes[n]->Check(100);
      if (result.Kind == qrRunning) {
        running = true;
        continue;
      }
      processes[n].reset();
      if (shown(result))
        Report(result.Message + QStringLiteral(" - ") + taskLabel + ReadablePath(G.Tasks[n].FileName, u'/'),
               Interactive);
    }
  };
  pass();
  if (running)
    WaitLive([&] { return !running; }, {}, 1, pass);
  return true;
}

}  // namespace trovik
