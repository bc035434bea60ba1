// Starting programs and waiting for them, under the caller's account or another one, and
// looking for running programs.
//
// A process handle is a shared pointer to the started child; "closing" a handle is resetting
// it. A child whose last handle goes away is still reaped when it ends, so no zombie stays
// behind. All routines are meant for the GUI thread.
#pragma once

#include "core/exceptions.h"
#include "platform/logon.h"
#include "platform/process.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// Raised by StartProcess when a program cannot be started. The message is the system's text of
// the error; ErrorCode is its Windows error number.
class EProcessError : public Exception {
 public:
  EProcessError(const QString &message, uint32_t errorCode) : Exception(message), FErrorCode(errorCode) {}
  uint32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  uint32_t FErrorCode;
};

using TProcessHandle = std::shared_ptr<platform::ChildProcess>;

// WaitForProcess sets this bit in a non-zero exit code, so that the child's own codes are told
// apart from Windows error numbers.
constexpr uint32_t PROCESS_EXIT_CODE_BIT = 0x20000000;
// The exit code of a process that has not ended yet.
constexpr uint32_t STILL_ACTIVE = 259;

// Starts the program of a Windows-style command line (split by platform::SplitCommandLine; the
// first argument is the program, a path or a name looked up in PATH) in WorkDir (empty: the
// caller's working folder). The program gets the caller's environment, /dev/null as its
// standard handles and no other descriptors. Raises EProcessError when the start fails.
TProcessHandle StartProcess(const QString &CommandLine, const QString &WorkDir);
// The same with the argument vector itself (Argv[0] names the program).
TProcessHandle StartProcess(const QStringList &Argv, const QString &WorkDir);
// Options of a start.
struct TStartProcessOptions {
  // The program leads a process group of its own, which its children join, so that they are
  // ended together (platform::ChildProcess::EndGroup).
  bool NewProcessGroup = false;
};
TProcessHandle StartProcess(const QStringList &Argv, const QString &WorkDir,
                            TStartProcessOptions Options);

// Waits for the process of Process:
// - Timeout > 0 (milliseconds): one blocking wait; when the process is still running after it,
//   the result is 258 (WAIT_TIMEOUT) and Process stays open, unless ReadExitCodeOnTimeout.
// - Timeout 0: waits until the process ends while the calling thread's events are processed,
//   so handlers (of the GUI, of timers) run during the wait and may call this again.
// Then the exit code is read and Process is closed (reset; a handler that set Process to
// another handle meanwhile keeps that one). The result is 0 for exit code 0, the exit code
// with PROCESS_EXIT_CODE_BIT set for any other code (STILL_ACTIVE for a process that still
// runs; 128 + the signal number for a process ended by a signal), or a Windows error number
// when the exit code cannot be read (ERROR_INVALID_HANDLE for an empty handle).
uint32_t WaitForProcess(TProcessHandle &Process, uint32_t Timeout, bool ReadExitCodeOnTimeout = false);

// Waits as WaitForProcess(Process, 0) does, the events processed, but also ends as soon as Stop
// holds. True when the process has ended (or Process is empty); false when Stop ended the wait,
// with the process still running. Process is never closed here (WaitForProcess reads the end).
bool WaitForProcessUnless(const TProcessHandle &Process, const std::function<bool()> &Stop);

// The full path of the program that process ProcessId runs; empty when the process does not
// exist, its image cannot be read (another user's process) or QueryFullProcessImageNameW is
// not bound.
QString GetProcessImageName(uint32_t ProcessId);

// True when a process runs whose program file name (FullPath false; compared without regard to
// case) or full program path (FullPath true; compared exactly, as the file system does) is
// ExeName.
bool IsProcessRunning(const QString &ExeName, bool FullPath);

// Entry points that the system may lack, bound once when the program starts and null when
// missing; callers test them before use. QueryFullProcessImageNameW needs the process file
// system, CreateProcessWithLogonW needs su.
using TQueryFullProcessImageNameW = QString (*)(uint32_t ProcessId);
using TCreateProcessWithLogonW = std::unique_ptr<platform::ChildProcess> (*)(
    const platform::LogonRequest &Request, uint32_t &Error);
extern const TQueryFullProcessImageNameW QueryFullProcessImageNameW;
extern const TCreateProcessWithLogonW CreateProcessWithLogonW;

// Starts a program as another account through CreateProcessWithLogonW. The account is User
// when Domain is empty, "." or this computer's name, else User + "@" + Domain (the form of
// directory accounts). The program is ApplicationName, or Argv[0] when that is empty; the
// arguments are Argv without its first element. CurrentDirectory empty gives the account's
// home folder. Returns non-zero with Process set on success; 0 with Error (a Windows error
// number, see platform::StartProcessAsUser) on failure, ERROR_CALL_NOT_IMPLEMENTED when the
// entry point is not bound. Never raises.
int32_t CallCreateProcessWithLogonW(const QString &User, const QString &Domain,
                                    const QString &Password, const QString &ApplicationName,
                                    const QStringList &Argv, const QString &CurrentDirectory,
                                    TProcessHandle &Process, uint32_t &Error);
