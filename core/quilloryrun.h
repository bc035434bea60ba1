// One run of Quillory as the programs start it: started with an argument vector in a process
// group of its own, waited for while the thread's events are processed, its end decoded with one
// table. A stop request (a termination signal of the program, core/stoprequest.h) ends the wait:
// the signal goes on to Quillory's process group (Quillory and its children), which gets a grace
// time before what is left is killed, and the run counts as cancelled.
#pragma once

#include "core/processes.h"

#include <QString>
#include <QStringList>

#include <functional>

// What became of a run.
enum TQuilloryResultKind {
  qrSuccess,     // Quillory ended with exit code 0
  qrExitCode,    // Quillory ended with its own non-zero exit code (Code: 1..255)
  qrNotStarted,  // Quillory could not be started (missing, not executable, no account)
  qrNoExitCode,  // the end could not be read (Code: the system error of the wait)
  qrCancelled,   // ended by a stop request (Code: the signal)
  qrRunning,     // still running (TQuilloryRun::Start and Check only)
};

// The result of a run: its kind, the code that goes with the kind and the message a user reads
// (empty for qrSuccess and qrRunning). Quillory's own exit codes and the run's failures are
// different kinds, so an exit code 7 of Quillory is never taken for a failed start.
struct TQuilloryResult {
  TQuilloryResultKind Kind = qrSuccess;
  int Code = 0;
  QString Message;

  bool Succeeded() const { return Kind == qrSuccess; }
  // Quillory ended with its own exit code Value.
  bool ExitedWith(int Value) const { return Kind == qrExitCode && Code == Value; }
};

// The table of results: the result of a wait (WaitForProcess) and its message.
//   0                             qrSuccess, no message
//   an exit code (the process bit) qrExitCode with its low eight bits, "Error reported by
//                                 Quillory: " + the code's text (BackupErrorText)
//   a Windows error number        qrNoExitCode, "Error on executing Quillory: " + its text
TQuilloryResult DecodeQuilloryResult(uint32_t WaitResult);
// The name of a stop signal ("SIGTERM", "SIGINT", "SIGHUP"), else its number.
QString StopSignalName(int Signal);
// The message of a cancelled run: "run cancelled" and the name of the signal.
QString RunCancelledText(int Signal);

// Starts Argv (Argv[0] the program) and returns its handle, or raises EProcessError; a program
// started under another account (Trovik's groups) comes from such a function.
using TQuilloryStarter = std::function<TProcessHandle(const QStringList &Argv)>;

class TQuilloryRun {
 public:
  // The grace time of Quillory's process group after the signal.
  static constexpr int EndGraceMs = 5000;

  TQuilloryRun() = default;
  ~TQuilloryRun();
  TQuilloryRun(const TQuilloryRun &) = delete;
  TQuilloryRun &operator=(const TQuilloryRun &) = delete;

  // Starts Argv in a process group of its own, or through Starter when given: qrRunning, or
  // qrNotStarted with "Error on starting Quillory: " and the reason.
  TQuilloryResult Start(const QStringList &Argv, const TQuilloryStarter &Starter = {});
  bool Running() const { return FProcess != nullptr; }
  // Waits up to TimeoutMs: qrRunning while Quillory runs, else its result (the table above).
  TQuilloryResult Check(int TimeoutMs);
  // Waits for the end while the thread's events are processed: the result (the table above),
  // or qrCancelled with RunCancelledText after a stop request ended Quillory's group.
  TQuilloryResult Wait();
  // Passes Signal to Quillory's process group and ends it (grace time, then kill).
  void End(int Signal);

 private:
  TProcessHandle FProcess;
};

// Start and Wait in one call.
TQuilloryResult RunQuillory(const QStringList &Argv, const TQuilloryStarter &Starter = {});
