// Trovik's command line and its unattended run: started with "/force" and group names, it runs
// the named groups without its window, keeps a run log (appended to its log file with
// "logmode"), mails the log when errors occurred, and ends with an end action (log off, shut
// down, restart, standby, hibernate).
#pragma once

#include "core/qysettings.h"
#include "program/endaction.h"
#include "program/prompts.h"
#include "program/runlog.h"
#include "starter/grouprun.h"
#include "starter/groups.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TmMailer;

namespace trovik {

// What the command line asks for.
struct TStarterOptions {
  bool Force = false;      // "force": the unattended run
  bool TermProgs = false;  // "term": end the running programs first
  bool WriteLog = false;   // "logmode"
  bool ActPrompt = false;  // "prompt": ask for the end action
  bool LockScreen = false; // "lockscreen" (and "end:lockdown")
  bool Dark = false;       // "dark"
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  QString IniPath;         // "ini"
  // The group names in their order, each as given (a comma or a quote is part of the name).
  QStringList Groups;
  // The options Trovik does not know, as given.
  QStringList Unknown;
};

TStarterOptions ParseStarterCommandLine(const QStringList &Params);

// The session and power actions at the end of a run, and the ending of other programs before
// it; tests put their own in place.
class TEndActions : public TSessionActions {
 public:
  // Ends the application windows of other programs: true, or false with Error set.
  struct TWindowProcess {
    QString Caption;
    int64_t Pid = 0;
    uint32_t Window = 0;
  };
  virtual QList<TWindowProcess> OtherApplications();
  // Asks the window to close, waits up to GraceMs for its process to end, then ends the process
  // (a term signal, then a kill). 0 or a Windows error code.
  virtual uint32_t EndApplication(const TWindowProcess &Application, int GraceMs);
};

// Why Application could not be ended (Error from TEndActions::EndApplication), in a user's
// words: a window that names no process, a process that is gone, another user's, one that
// outlived the kill signal.
QString TerminateFailureReason(const TEndActions::TWindowProcess &Application, uint32_t Error);

class TUnattendedRun {
 public:
  TUnattendedRun(TStarterSettings &Settings, TGroupRunner &Runner, TPrompts &Prompts,
                 TEndActions &Actions);

  TStarterOptions Options;
  QString LogName;       // Trovik's run log (UTF-8, CR LF; TRunLog)
  QString ProgramLine;   // the first log line: program name, bitness and version
  QString MailerFolder;  // where the mailer's TLS files are (empty: no TLS)
  QString QySmtpLog;     // the protocol log of the mail (written when the mail settings say so)
  QString UserAgent;     // the program's title and version
  // Waits before the second attempt to open the log (2000 ms; tests shorten it).
  int LogRetryMs = 2000;
  // How long a program is given to close its window before its process is ended.
  int CloseGraceMs = 5000;
  // The longest the error mail of a stopped run may take (a scheduler ends the run soon after
  // its stop signal).
  int StoppedMailMs = 5000;
  // Whether a question can be asked (a display is there). Without one the end-action question
  // of "prompt" is not asked: the backups run without an end action, the log says why and the
  // run counts as failed.
  bool CanAsk = true;

  // The unattended run when "force" was given; true then (the program ends afterwards). With
  // "logmode" the run's lines are appended to the log file as one block when the run ends
  // (never waiting for another run's block); a log file that cannot be opened is reported on
  // standard error and in the error mail, one that cannot be written at the end on standard
  // error, and the run counts as failed. Cancelling the end-action question ends the run as
  // failed too. A termination signal (core/stoprequest.h) ends the Quillory run and skips the
  // further groups and the end action; the log and the error mail say "run cancelled", the mail
  // is still sent (within StoppedMailMs; a further signal ends it), and the run counts as
  // failed.
  bool CheckForce();
  // Ends the other programs' application windows: each is asked to close, and its process is
  // ended when it has not after the grace time. The desktop, docks and panels (no application
  // windows) and the processes this program runs in (itself and those that started it) are
  // spared. What was ended and what failed is reported.
  void TerminatePrograms(bool Interactive);
  // Fills Mailer with the error mail of this run (subject, sender, headers, body).
  void PrepareErrorMail(TmMailer &Mailer) const;

 private:
  void OpenLogFile();
  void WriteLogLine(const QString &Line);
  void CloseLogFile();
  // Reports a failure of the log file once: a line of the run (and of its mail), an error
  // message (standard error), and the run counts as failed.
  void ReportLogFailure();
  bool SendErrorMail(QString &Error);
  // A failure of the run: a line of its log (and mail), an error message (standard error in an
  // unattended run), and the run counts as failed.
  void Report(const QString &Line);
  // The block's "==> End" line.
  void LogEndLine();
  // Ends the run: the block's end lines, the error mail, the end action, the block written.
  void FinishRun();
  // Carries out the end action; a failure is logged inside the run's block and counted.
  void EndAction();

  TStarterSettings &FSettings;
  TGroupRunner &FRunner;
  TPrompts &FPrompts;
  TEndActions &FActions;
  TRunLog FLog;
  bool FLogFailureReported = false;
};

}  // namespace trovik
