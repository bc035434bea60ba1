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

// Results of a run besides 0 and Quillory's own exit codes 1..255.
inline constexpr int qrRunning = -1;    // still running (TQuilloryRun::Check only)
inline constexpr int qrCancelled = -2;  // ended by a stop request
inline constexpr int qrNotStarted = 7;  // the start failed
inline constexpr int qrNoExitCode = 8;  // the exit code could not be read

// The table of results: the result of a wait (WaitForProcess) and its message.
//   0                             0, no message
//   an exit code (the process bit) its low eight bits, "Error reported by Quillory: " + the
//                                 code's text (BackupErrorText)
//   a Windows error number        qrNoExitCode, "Error on executing Quillory: " + its text
int DecodeQuilloryResult(uint32_t WaitResult, QString &Message);
// The message of a start that failed for Reason: "Error on starting Quillory: " + Reason.
QString QuilloryStartError(const QString &Reason);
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

  // Starts Argv in a process group of its own, or through Starter when given. False with
  // Message (QuilloryStartError) when the start failed.
  bool Start(const QStringList &Argv, QString &Message, const TQuilloryStarter &Starter = {});
  bool Running() const { return FProcess != nullptr; }
  // Waits up to TimeoutMs: qrRunning while Quillory runs, else its result (the table above).
  int Check(int TimeoutMs, QString &Message);
  // Waits for the end while the thread's events are processed: the result (the table above),
  // or qrCancelled with RunCancelledText after a stop request ended Quillory's group.
  int Wait(QString &Message);
  // Passes Signal to Quillory's process group and ends it (grace time, then kill).
  void End(int Signal);

 private:
  TProcessHandle FProcess;
};

// Start and Wait in one call: 0, Quillory's code, qrNotStarted, qrNoExitCode or qrCancelled,
// with the message of every result but 0.
int RunQuillory(const QStringList &Argv, QString &Message, const TQuilloryStarter &Starter = {});
