#include "starter/unattended.h"

#include "core/endoptions.h"
#include "core/format.h"
#include "core/mailer.h"
#include "core/quilloryrun.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "core/strings.h"
#include "core/translation.h"
#include "platform/appwindows.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "program/options.h"
#include "starter/mailsettings.h"

#include <QFile>

#include <unistd.h>

namespace trovik {

namespace {

QString Now() { return TRunLog::TimeStamp(); }

// Names as the log and the boxes show them (ReadableName).
QStringList ReadableNames(const QStringList &Names)
{
  QStringList result;
  for (const QString &name : Names)
    result << ReadableName(name);
  return result;
}

}  // namespace

TStarterOptions ParseStarterCommandLine(const QStringList &Params)
{
  TStarterOptions o;
  TOptionTable<TStarterOptions> table;
  table.Switch(QStringLiteral("force"), &TStarterOptions::Force)
      .Switch(QStringLiteral("term"), &TStarterOptions::TermProgs)
      .Switch(QStringLiteral("logmode"), &TStarterOptions::WriteLog)
      .Add(QStringLiteral("logmode"), {}, true,
           [](TStarterOptions &R, const QString &Value) {
             // A number up to a blank; anything else counts as 1.
             bool ok = false;
             const int n = Value.section(u' ', 0, 0).toInt(&ok);
             R.WriteLog = !ok || n != 0;
           })
      .Switch(QStringLiteral("prompt"), &TStarterOptions::ActPrompt)
      .Switch(QStringLiteral("lockscreen"), &TStarterOptions::LockScreen)
      .Switch(QStringLiteral("dark"), &TStarterOptions::Dark)
      .Add(QStringLiteral("end"), {}, true,
           [](TStarterOptions &R, const QString &Value) {
             // A lockdown locks the screen before the groups run. Trovik's values are
             // shutdown, lockdown, logoff, restart and poweroff: any other, "hybrid" too, leaves
             // the end mode as it was.
             TEndValue end;
             if (ReadEndOptionValue(Value, ldLockBeforeRun, end) && end.Mode != dmHybrid) {
               R.LogOffMode = end.Mode;
               R.LockScreen = R.LockScreen || end.LockScreen;
             }
           })
      .Add(
          QStringLiteral("suspend"), {}, true,
          [](TStarterOptions &R, const QString &Value) { ParseSuspendValue(Value, R.SuspendMode); })
      .Text(QStringLiteral("ini"), &TStarterOptions::IniPath)
      .StartupOptions();
  const TCommandLineRest rest = table.Parse(Params, o);
  o.Groups = rest.Positional;
  o.Unknown = rest.Unknown;
  return o;
}

// ---- End actions ----------------------------------------------------------------------------

QList<TEndActions::TWindowProcess> TEndActions::OtherApplications()
{
  std::vector<platform::AppWindow> windows;
  platform::GetTopLevelWindows(windows);
  QList<TWindowProcess> result;
  for (const platform::AppWindow &w : windows)
    result.append({w.Caption, w.Pid, w.Handle});
  return result;
}

uint32_t TEndActions::EndApplication(const TWindowProcess &Application, int GraceMs)
{
  if (Application.Pid <= 0)
    return platform::ERROR_INVALID_PARAMETER;
  const pid_t pid = pid_t(Application.Pid);
  platform::CloseAppWindow(Application.Window);
  return platform::EndProcess(pid, GraceMs);
}

QString TerminateFailureReason(const TEndActions::TWindowProcess &Application, uint32_t Error)
{
  if (Application.Pid <= 0)
    return _("The window does not name the process it belongs to, so no process could be ended.");
  const QString pid = QString::number(Application.Pid);
  switch (Error) {
    case platform::ERROR_INVALID_PARAMETER:
      return TryFormat(_("Its process %s does not exist."), {pid});
    case platform::ERROR_ACCESS_DENIED:
      return TryFormat(_("Its process %s belongs to another user."), {pid});
    case platform::ERROR_TIMEOUT:
      return TryFormat(_("Its process %s did not end, not even after the kill signal."), {pid});
    default:
      return TryFormat(_("Its process %s could not be ended: %s"),
                       {pid, SystemErrorMessage(Error)});
  }
}

// ---- The run --------------------------------------------------------------------------------

TUnattendedRun::TUnattendedRun(TStarterSettings &Settings, TGroupRunner &Runner,
                               TPrompts &Prompts, TEndActions &Actions)
    : FSettings(Settings), FRunner(Runner), FPrompts(Prompts), FActions(Actions)
{
}

void TUnattendedRun::TerminatePrograms(bool Interactive)
{
  // This program and the processes it runs in (the session, the terminal or scheduler that
  // started it) are spared.
  const QList<int64_t> spared = platform::AncestorProcesses(getpid());
  for (const TEndActions::TWindowProcess &w : FActions.OtherApplications()) {
    if (w.Pid == int64_t(getpid()) || spared.contains(w.Pid))
      continue;
    const uint32_t error = FActions.EndApplication(w, CloseGraceMs);
    if (error == 0) {
      if (!Interactive)
        FRunner.Log(QStringLiteral("      ") + TryFormat(_("Program ended: %s"), {w.Caption}));
      continue;
    }
    const QString first = TryFormat(_("Terminating of \"%s\" failed:"), {w.Caption});
    const QString second = TerminateFailureReason(w, error);
    if (!Interactive) {
      FRunner.Log(QStringLiteral("  *** ") + first);
      FRunner.Log(QStringLiteral("      ") + second);
      ++FRunner.ErrCount;
    }
    FPrompts.ShowError(first + QStringLiteral("\r\n") + second);
  }
}

bool TUnattendedRun::CheckForce()
{
  TStarterOptions &o = Options;
  const QString noQuillory =
      TryFormat(_("\"%s\" not found on this system!"), {QStringLiteral("Quillory")});
  if (!o.Force) {
    if (FRunner.QyPath.isEmpty())
      FPrompts.ShowError(noQuillory);
    return false;
  }
  FRunner.LogList.clear();
  FRunner.ErrCount = 0;
  FRunner.ForgetRefusals();
  FLogFailureReported = false;
  // The log file takes each line as the run goes: a killed run shows how far it got.
  if (o.WriteLog)
    OpenLogFile();
  FRunner.OnLogLine = [this](const QString &Line) { WriteLogLine(Line); };
  const auto begin = [&] {
    FRunner.Log(ProgramLine);
    FRunner.Log(QStringLiteral("  ==> ") + _("Start: ") + Now());
    ReportLogFailure();
    // A settings file that could not be read explains the groups that are missing.
    if (!FSettings.FileProblem.isEmpty())
      Report(FSettings.FileProblem);
  };
  if (o.ActPrompt && !CanAsk) {
    // Nobody can answer: the backups run without an end action, and the run counts as failed.
    begin();
    Report(_("No display: the end-action question was not asked; no end action follows."));
    o.LogOffMode = dmNone;
    o.SuspendMode = smNone;
  } else if (o.ActPrompt) {
    bool terminate = false;
    const int answer =
        FPrompts.Choose(QStringLiteral("Trovik"),
                        _("Start configured backups as different user:") + QStringLiteral("\r\n") +
                            ReadableNames(o.Groups).join(QStringLiteral(", ")),
                        {_("Only backup"), _("Backup + Standby"), _("Backup + Hibernate"),
                         _("Backup + Logoff"), _("Backup + Restart"), _("Backup + Shutdown")},
                        // The focus on the answer that does the least: no end action.
                        0, _("Terminate all running programs before starting backups"), terminate);
    if (answer < 0) {
      // Nothing runs; the log says why.
      begin();
      // Nothing was backed up: the run did not do its work.
      const int signal = StopSignal();
      Report(signal ? RunCancelledText(signal)
                    : _("The end-action question was cancelled: no backup ran."));
      o.LogOffMode = dmNone;
      o.SuspendMode = smNone;
      FinishRun();
      return true;
    }
    o.TermProgs = terminate;
    // The answer is the end action: "Only backup" is none, whatever the command line said.
    o.LogOffMode = dmNone;
    o.SuspendMode = smNone;
    switch (answer) {
      case 1: o.SuspendMode = smStandby; break;
      case 2: o.SuspendMode = smHibernate; break;
      case 3: o.LogOffMode = dmLogOff; break;
      case 4: o.LogOffMode = dmRestart; break;
      case 5: o.LogOffMode = dmShutdown; break;
      default: break;
    }
    begin();
  } else {
    begin();
  }
  if (FRunner.QyPath.isEmpty()) {
    // Nothing can run; the log and the mail say why, and no end action follows.
    Report(noQuillory);
    o.LogOffMode = dmNone;
    o.SuspendMode = smNone;
  } else {
    if (o.TermProgs)
      TerminatePrograms(false);
    if (const QString failure = LockScreenBeforeRun(FActions, o.LockScreen); !failure.isEmpty())
      Report(failure);
  }

  for (const QString &name : FRunner.QyPath.isEmpty() ? QStringList() : o.Groups) {
    if (StopSignal() != 0)
      break;
    int index = -1;
    TTaskProperties *group = FSettings.FindGroup(name, &index);
    if (!group) {
      Report(_("Unknown group: ") + ReadableName(name));
      continue;
    }
    FRunner.Log(QStringLiteral("  ->  ") + _("Backup group:") + u' ' + ReadableName(group->Desc) +
                QStringLiteral(" - ") + _("User name: ") + ReadablePath(group->User, u'\\'));
    if (!FRunner.RunGroup(*group, false)) {
      FRunner.Log(QStringLiteral("  *** ") + _("Canceled by user"));
      break;
    }
  }
  // A termination signal ended the run: no end action after it.
  if (const int signal = StopSignal()) {
    Report(RunCancelledText(signal));
    o.LogOffMode = dmNone;
    o.SuspendMode = smNone;
  }

  FinishRun();
  return true;
}

void TUnattendedRun::FinishRun()
{
  const TStarterOptions &o = Options;
  ReportLogFailure();
  LogEndLine();
  QString action;
  switch (o.LogOffMode) {
    case dmShutdown: action = _("The system will be shut down!"); break;
    case dmRestart: action = _("The system will be restarted!"); break;
    case dmLogOff: action = _("The user will be logged off!"); break;
    case dmNone:
      if (o.SuspendMode == smStandby)
        action = _("The system will enter the standby state!");
      else if (o.SuspendMode == smHibernate)
        action = _("The system will enter the hibernate state!");
      break;
    default: break;
  }
  if (!action.isEmpty())
    FRunner.Log(QStringLiteral("  ==> ") + action);
  // The mail holds the whole block, its end lines too; a run that was stopped mails as well
  // (for a short time only; a further signal ends the mail). A mail that fails is a line of the
  // block after them, an error of the run and a message on standard error.
  QString mailError;
  if (FSettings.Mail.Enabled && FRunner.ErrCount > 0 && !SendErrorMail(mailError)) {
    Report(_("The error mail could not be sent: ") + mailError);
  }
  // The block ends after the end action, so that its failure stays inside the block.
  EndAction();
  CloseLogFile();
  FRunner.OnLogLine = nullptr;
}

void TUnattendedRun::LogEndLine()
{
  FRunner.Log(QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + Now());
}

void TUnattendedRun::OpenLogFile()
{
  // Two attempts, LogRetryMs apart; a log that cannot be opened is reported with the run. The
  // block is appended whole at the end of the run: a run never waits for another one's block.
  FLog.SetOptions(TRunLogOptions{.OpenAttempts = 2, .RetryMs = LogRetryMs, .WholeBlock = true});
  FLog.Open(LogName);
}

void TUnattendedRun::WriteLogLine(const QString &Line)
{
  if (FLog.IsOpen())
    FLog.Write(Line);
}

void TUnattendedRun::CloseLogFile()
{
  if (!FLog.IsOpen())
    return;
  // A block ends with an empty line.
  FLog.Write(QString());
  FLog.Close();
  ReportLogFailure();
}

void TUnattendedRun::ReportLogFailure()
{
  if (FLogFailureReported || FLog.Error().isEmpty())
    return;
  FLogFailureReported = true;
  Report(FLog.Error());
}

void TUnattendedRun::PrepareErrorMail(TmMailer &Mailer) const
{
  const TMailData &m = FSettings.Mail;
  ApplyMailSettings(m, QySmtpLog, UserAgent, Mailer);
  Mailer.SetSubject(m.Subject.isEmpty() ? _("Trovik error report") : m.Subject);
  Mailer.ClearBody();
  Mailer.AddToBody(_("Trovik error report") +
                   FormatCountText(QString(), _("1 error"), _("%u errors"), FRunner.ErrCount,
                                   true) +
                   u':');
  Mailer.AddToBody(QString());
  for (const QString &line : FRunner.LogList)
    Mailer.AddToBody(line);
}

void TUnattendedRun::Report(const QString &Line)
{
  // Also for the one who started the run (an unattended message waits for nobody): a run
  // without a log file, or whose log cannot be written, is not silent.
  FRunner.Report(Line, false);
}

bool TUnattendedRun::SendErrorMail(QString &Error)
{
  TmMailer mailer(nullptr, StarterMailerTls(MailerFolder));
  mailer.SetContentType(ctUtf8);
  PrepareErrorMail(mailer);
  // The stop that ended the run lets its mail go, within a short time.
  mailer.SetSendAfterStop(true);
  if (StopSignal() != 0)
    mailer.SetTimeLimit(StoppedMailMs);
  const bool sent = mailer.Send();
  if (!sent) {
    QStringList errors;
    for (const auto &e : mailer.ErrorList())
      errors << e.ErrMsg;
    Error = errors.join(QStringLiteral("; "));
  }
  mailer.SetWriteLogFile(false);
  return sent;
}

void TUnattendedRun::EndAction()
{
  const QString failure = CarryOutEndAction(FActions, Options.LogOffMode, Options.SuspendMode);
  if (failure.isEmpty())
    return;
  // Nobody waits for a box at the end of an unattended run: the run log (still open) and the
  // prompts' unattended channel (standard error) get it, and the run ends as failed.
  ++FRunner.ErrCount;
  for (const QString &line : failure.split(QStringLiteral("\r\n")))
    FRunner.Log(QStringLiteral("  *** ") + line);
  FPrompts.ShowError(QStringLiteral("  *** ") + failure);
}

}  // namespace trovik
