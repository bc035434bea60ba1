// The run of one group of task files: Quillory started under the group's account, once with all
// checked task files, or in parallel once per task file, and waited for while the window stays
// live. Errors are shown (interactive) or logged and counted (an unattended run).
#pragma once

#include "core/processes.h"
#include "core/quilloryrun.h"
#include "program/prompts.h"
#include "starter/groups.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace trovik {

// Splits "domain\user" at its first backslash; without one the domain is empty.
void SplitAccount(const QString &Account, QString &Domain, QString &User);
// Whether User (without domain) is empty or the account this program runs under: a program is
// then started directly, without a password.
bool IsOwnAccount(const QString &User);

// Starts Argv (Argv[0] the program) under the account User of Domain with Password; CurrentDir
// empty gives the account's home folder. An empty User, or the account the program runs under,
// starts the program directly (no password needed). Raises EProcessError with the system's text
// and the code: "... (0x00000005)".
TProcessHandle StartProcessWithLogon(const QString &User, const QString &Domain,
                                     const QString &Password, const QStringList &Argv,
                                     const QString &CurrentDir);

class TGroupRunner {
 public:
  explicit TGroupRunner(TPrompts &Prompts);

  QString QyPath;    // Quillory's program; empty when not installed
  QString AIniPath;  // the settings folder given with "ini", passed on to Quillory
  QString Caption;   // the window's title (of the password question)
  // The current unattended run's log lines and error count.
  QStringList LogList;
  int ErrCount = 0;
  // Receives each line as it is added to LogList (the run log of the run).
  std::function<void(const QString &Line)> OnLogLine;
  // Starts Argv under an account in place of StartProcessWithLogon (tests put their own su in
  // place); raises EProcessError as that does.
  std::function<TProcessHandle(const QString &User, const QString &Domain, const QString &Password,
                               const QStringList &Argv)>
      StartAs;

  // Adds Line to LogList and hands it to OnLogLine.
  void Log(const QString &Line);

  // Quillory's arguments for Group, without the task files (Argv[0] is QyPath).
  QStringList BuildCommandLine(const TTaskProperties &Group) const;
  // Runs Group; false only when the password question was cancelled. A stop request
  // (core/stoprequest.h) ends the Quillory runs with the signal and starts no further one.
  bool RunGroup(const TTaskProperties &Group, bool Interactive);

  // Starts Argv under Account with Pwd (TQuilloryRun::Start): qrRunning or qrNotStarted. An
  // account that refused its password (ERROR_LOGON_FAILURE) is not tried again until
  // ForgetRefusals (or an interactive RunGroup, which asks anew): qrNotStarted then, with the
  // message that the account's password was refused earlier in this run.
  TQuilloryResult StartBackupProcess(const QString &Account, const QString &Pwd,
                                     const QStringList &Argv, TQuilloryRun &Run);
  // A new run: every account is tried again.
  void ForgetRefusals() { FRefused.clear(); }
  // Starts and waits (core/quilloryrun.h).
  TQuilloryResult RunBackupAndWait(const QString &Account, const QString &Pwd,
                                   const QStringList &Argv);
  // A failure: shown as an error message (standard error in an unattended run, which waits
  // for nobody); without Interactive also a "***" line of the run log that counts as an error.
  void Report(const QString &Message, bool Interactive);

 private:
  TPrompts &FPrompts;
  QSet<QString> FRefused;  // accounts that refused their password in this run
};

}  // namespace trovik
