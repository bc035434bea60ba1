// The run of one group of task files: Quillory started under the group's account, once with all
// checked task files, or in parallel once per task file, and waited for while the window stays
// live. Errors are shown (interactive) or logged and counted (an unattended run).
#pragma once

#include "core/processes.h"
#include "program/prompts.h"
#include "starter/groups.h"

#include <QString>
#include <QStringList>

namespace trovik {

// Results of one Quillory run besides 0 and Quillory's own exit codes 1..255.
inline constexpr int rbRunning = -1;
inline constexpr int rbNotStarted = 7;
inline constexpr int rbNoExitCode = 8;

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

  // Quillory's arguments for Group, without the task files (Argv[0] is QyPath).
  QStringList BuildCommandLine(const TTaskProperties &Group) const;
  // Runs Group; false only when the password question was cancelled.
  bool RunGroup(const TTaskProperties &Group, bool Interactive);

  // Starts without waiting; false with ErrMsg on failure.
  bool StartBackupProcess(const QString &Account, const QString &Pwd, const QStringList &Argv,
                          QString &ErrMsg, TProcessHandle &Process);
  // Waits up to 100 ms for Process: rbRunning, 0, Quillory's code, rbNoExitCode (with ErrMsg).
  int CheckBackupProcess(TProcessHandle &Process, QString &ErrMsg);
  // Starts and waits: 0, Quillory's code, rbNotStarted or rbNoExitCode (with ErrMsg).
  int RunBackupAndWait(const QString &Account, const QString &Pwd, const QStringList &Argv,
                       QString &ErrMsg);

 private:
  void Report(const QString &Message, bool Interactive);
  int ResultOf(uint32_t WaitResult, QString &ErrMsg) const;

  TPrompts &FPrompts;
};

}  // namespace trovik
