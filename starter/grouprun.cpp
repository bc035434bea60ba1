#include "starter/grouprun.h"

#include "core/format.h"
#include "core/livewait.h"
#include "core/quillory.h"
#include "core/translation.h"
#include "platform/accounts.h"

#include <QFileInfo>

#include <unistd.h>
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
  if (IsOwnAccount(User) && (Domain.isEmpty() || Domain == QLatin1String(".")))
    return StartProcess(Argv, CurrentDir);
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
  static const char *const prompts[] = {"quiet", "delay", "wait", "error", "silent"};
  const QString prompt =
      QString::fromLatin1(G.Status >= 0 && G.Status <= 4 ? prompts[G.Status] : "delay");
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

void TGroupRunner::Report(const QString &Message, bool Interactive)
{
  if (Interactive) {
    FPrompts.ShowError(Message);
  } else {
    LogList << QStringLiteral("  *** ") + Message;
    ++ErrCount;
  }
}

int TGroupRunner::ResultOf(uint32_t WaitResult, QString &ErrMsg) const
{
  if (WaitResult == 0)
    return 0;
  if (WaitResult & PROCESS_EXIT_CODE_BIT) {
    // The whole code: one that only its high bits tell from 0 is no success.
    const int code = int(WaitResult & ~PROCESS_EXIT_CODE_BIT);
    ErrMsg = TryFormat(_("Error reported by Quillory: %s"), {BackupErrorText(code)});
    return code;
  }
  ErrMsg = TryFormat(_("Error on executing Quillory: %s"), {SystemErrorMessage(WaitResult)});
  return rbNoExitCode;
}

bool TGroupRunner::StartBackupProcess(const QString &Account, const QString &Pwd,
                                      const QStringList &Argv, QString &ErrMsg,
                                      TProcessHandle &Process)
{
  QString domain, user;
  SplitAccount(Account, domain, user);
  try {
    Process = StartProcessWithLogon(user, domain, Pwd, Argv, QString());
    return true;
  } catch (const EProcessError &error) {
    Process.reset();
    ErrMsg = TryFormat(_("Error on starting Quillory: %s"), {error.Message()});
    return false;
  }
}

int TGroupRunner::CheckBackupProcess(TProcessHandle &Process, QString &ErrMsg)
{
  const uint32_t result = WaitForProcess(Process, 100);
  if (result == 258)  // still running: the handle stays
    return rbRunning;
  return ResultOf(result, ErrMsg);
}

int TGroupRunner::RunBackupAndWait(const QString &Account, const QString &Pwd,
                                   const QStringList &Argv, QString &ErrMsg)
{
  TProcessHandle process;
  if (!StartBackupProcess(Account, Pwd, Argv, ErrMsg, process))
    return rbNotStarted;
  return ResultOf(WaitForProcess(process, 0), ErrMsg);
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
    if (!QFileInfo::exists(t.FileName)) {
      Report(TryFormat(_("Task file not found: %s"), {t.FileName}), Interactive);
      continue;
    }
    runs[n] = any = true;
  }
  if (!any) {
    Report(_("No backup tasks specified!"), Interactive);
    return true;
  }
  QString password = G.Pwd;
  QString domain, user;
  SplitAccount(G.User, domain, user);
  if (!Interactive && !IsOwnAccount(user) && G.Pwd.isEmpty()) {
    // Nobody is there to answer: the group cannot run.
    Report(TryFormat(_("No password stored for user \"%s\" of group \"%s\""), {G.User, G.Desc}),
           false);
    return true;
  }
  if (Interactive && (G.PwdPrompt || G.Pwd.isEmpty()) && !IsOwnAccount(user)) {
    password.clear();
    if (!FPrompts.AskAccountPassword(
            Caption,
            TryFormat(_("Enter the password for user \"%s\"\r\nto start the backups of "
                        "group \"%s\""),
                      {G.User, G.Desc}),
            password))
      return false;
  }
  // Quillory shows its errors itself when its window waits for the prompt.
  const auto shown = [&](int Result) {
    return !(Interactive && Result == 4 && G.Status >= swWait);
  };
  const QStringList base = BuildCommandLine(G);
  const QString taskLabel = _("Backup task") + QStringLiteral(": ");

  if (!G.ParProc) {
    QStringList argv = base;
    for (size_t n = 0; n < G.Tasks.size(); ++n)
      if (runs[n]) {
        argv << G.Tasks[n].FileName;
        LogList << QStringLiteral("      ") + taskLabel + G.Tasks[n].FileName;
      }
    QString message;
    const int result = RunBackupAndWait(G.User, password, argv, message);
    if (result != 0 && shown(result))
      Report(message, Interactive);
    return true;
  }

  std::vector<TProcessHandle> processes(G.Tasks.size());
  for (size_t n = 0; n < G.Tasks.size(); ++n) {
    const TTaskFile &t = G.Tasks[n];
    if (!runs[n])
      continue;
    LogList << QStringLiteral("      ") + taskLabel + t.FileName;
    QStringList argv = base;
    if (G.StartDelay > 0 && n > 0)
      argv << CmdOptionIntArg(QStringLiteral("delay"), qint64(n) * G.StartDelay);
    argv << CmdOptionIntArg(QStringLiteral("xinst"), qint64(n) + 1) << t.FileName;
    QString message;
    if (!StartBackupProcess(G.User, password, argv, message, processes[n]))
      Report(message, Interactive);
  }
  // The running processes are checked in passes while the window stays live.
  bool running = true;
  const auto pass = [&] {
    running = false;
    for (size_t n = 0; n < processes.size(); ++n) {
      if (!processes[n])
        continue;
      QString message;
      const int result = CheckBackupProcess(processes[n], message);
      if (result == rbRunning) {
        running = true;
        continue;
      }
      processes[n].reset();
      if (result > 0 && shown(result))
        Report(message + QStringLiteral(" - ") + taskLabel + G.Tasks[n].FileName, Interactive);
    }
  };
  pass();
  if (running)
    WaitLive([&] { return !running; }, {}, 1, pass);
  return true;
}

}  // namespace trovik
