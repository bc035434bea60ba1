// Child processes and the process list: starting programs from an argument vector (never
// through a shell), waiting for them through a pidfd, reading their exit status, and the
// processes of the system as /proc shows them. Windows-style command-line texts are split into
// argument vectors by SplitCommandLine.
//
// A started child is owned by a ChildProcess. Destroying it never leaves a zombie behind: a
// child that has not ended yet is handed to a reaper thread that waits for it in the background.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

// A started child process. Not thread-safe: one thread uses it at a time.
class ChildProcess {
 public:
  // LeadsGroup: the child leads a process group of its own (SpawnOptions.NewProcessGroup or a
  // Terminal).
  ChildProcess(pid_t pid, int pidFd, bool LeadsGroup = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const { return FPid; }
  // A descriptor that becomes readable when the child ends (a pidfd), or -1 when the kernel
  // offers none; the object keeps it open for its whole life.
  int WaitFd() const { return FPidFd; }

  // Waits up to TimeoutMs milliseconds (negative: without limit) for the end of the child and
  // reaps it. True when the child has ended (now or before); false on time-out or failure.
  bool Wait(int TimeoutMs);
  // Wait(0): the state without blocking.
  bool HasEnded() { return Wait(0); }
  // The exit status once the child has ended: its exit code, or 128 + the signal number when a
  // signal ended it (the shells' convention).
  int ExitCode() const { return FExitCode; }
  // The errno of a failed wait (the child cannot be waited for any more), else 0.
  int WaitError() const { return FWaitError; }

  // Sends a signal while the child has not been reaped; false when it has been or on failure.
  bool Signal(int Sig);
  // Sends a signal to every process of the child's process group, the child's own descendants
  // that stayed in it included; signal 0 only asks whether the group has a member left. The
  // group outlives the child while other members run and keeps its id (the child's pid) as
  // long as it has members. False when none is left, or the child leads no group.
  bool SignalGroup(int Sig);
  // Ends the child with everything it started in its group: Sig to the group (to the child
  // alone when it leads none), up to GraceMs for the child and then for the rest of the group
  // to end, then the kill signal to what is left. The child is reaped.
  void EndGroup(int Sig, int GraceMs);

  // Takes a non-blocking descriptor that must stay open as long as the child runs (a
  // terminal's master side) and closes it once the child has been reaped.
  void KeepOpenWhileRunning(int Fd);
  // Reads and discards what is waiting on that descriptor, so that the child never blocks on a
  // full terminal buffer. The descriptor is closed only after the reaping, never earlier.
  void DrainKept();

 private:
  pid_t FPid;
  int FPidFd;
  bool FLeadsGroup;
  int FKeptFd = -1;
  bool FKeptHungUp = false;
  bool FReaped = false;
  int FExitCode = 0;
  int FWaitError = 0;

  bool TryReap(bool Block);
  void ReleaseKept();
};

struct SpawnOptions {
  // Working folder of the child; empty keeps the caller's.
  QString WorkDir;
  // When set, the child starts a new session with this terminal (a pseudo-terminal's slave
  // path) as its controlling terminal and standard handles. Otherwise its standard handles are
  // /dev/null.
  QByteArray Terminal;
  // The child leads a new process group, which its descendants join, so that they can be
  // ended together (ChildProcess::SignalGroup). A child with a Terminal leads one anyway.
  bool NewProcessGroup = false;
  // A descriptor of the caller that the child receives as descriptor InheritedFdNumber (and
  // passes on to what it starts), e.g. a lock that is then held as long as any of them lives;
  // -1: none. Every other descriptor beyond the standard handles is closed in the child.
  int InheritedFd = -1;
  // The child's environment ("NAME=value" entries); none: the caller's.
  std::optional<QByteArrayList> Environment;
};
// The number an inherited descriptor has in the child: above the ones shell scripts redirect
// by number (3 to 9).
constexpr int InheritedFdNumber = 10;

// Takes the variable Name out of the process's environment (the C library then reads the local
// zone again, where it was TZ) and returns the environment as it was ("NAME=value" entries), for
// the programs the process starts (SpawnOptions::Environment). Changes the environment: to be
// called before the process starts threads.
QByteArrayList SetAsideVariable(const char *Name);

// Starts Program (a path, as returned by ResolveProgram) with the argument vector Argv
// (Argv[0] included) and the caller's environment. Only the standard handles are passed on;
// signal mask and dispositions are reset to the defaults. Returns null and sets Error (a
// Windows error number) on failure: ERROR_DIRECTORY for a working folder that is no folder,
// ERROR_INVALID_PARAMETER for an argument holding a NUL character, else the error of the start.
std::unique_ptr<ChildProcess> SpawnProcess(const QString &Program, const QStringList &Argv,
                                           const SpawnOptions &Options, uint32_t &Error);

// The absolute path of the program to run for Name: a name with a "/" is taken relative to the
// caller's working folder, a name without one is looked up in PATH. Empty text and Error set
// to ERROR_FILE_NOT_FOUND when no such program exists.
QString ResolveProgram(const QString &Name, uint32_t &Error);

// Splits a Windows-style command line into its arguments by the rules of the Windows C
// run-time library: blanks and tabs separate arguments outside double quotes; a double quote
// opens or closes a quoted part, and a doubled quote inside one stands for a quote; 2n
// backslashes before a quote give n backslashes, 2n+1 give n and a literal quote; other
// backslashes are literal. The first argument (the program) ends at the first blank outside
// quotes and knows no backslash escapes.
QStringList SplitCommandLine(const QString &CommandLine);

// Arg written as one argument after the program of such a command line, so that
// SplitCommandLine gives it back unchanged: as it is when it is not empty and holds no blank,
// tab, double quote or character of Also; else enclosed in quotes, each quote written as \"
// and the backslashes before a quote or before the closing quote doubled.
QString QuoteCommandLineArg(const QString &Arg, QStringView Also = {});
// The arguments, each quoted by QuoteCommandLineArg, separated by blanks.
QString JoinCommandLine(const QStringList &Args);

// One entry of the process list.
struct ProcessInfo {
  pid_t Pid = 0;
  pid_t ParentPid = 0;
  uid_t Uid = 0;
  // The file name of the program the process runs, without folder: from its image path when
  // readable, else from its first argument when that agrees with the kernel's (shortened)
  // process name, else that name.
  QString Name;
};

// Ends process Pid (any process of the same user, not only a child): it is given GraceMs to end
// by itself (after its window was asked to close), then a term signal and a second, then a
// kill. 0 once it is gone, or a Windows error code (ERROR_INVALID_PARAMETER for no such process,
// ERROR_ACCESS_DENIED for a process of another user, ERROR_TIMEOUT when even the kill did not
// end it in time).
uint32_t EndProcess(pid_t Pid, int GraceMs);
// The processes that Pid runs below: its parent, the parent's parent and so on up to (not
// including) process 1. Empty when /proc cannot be read.
QList<int64_t> AncestorProcesses(pid_t Pid);

// Makes this process the sub-reaper of its descendants (PR_SET_CHILD_SUBREAPER): a process whose
// parent ends, also one that left its parent's session or group (setsid), becomes a child of
// this one instead of init's, so that EndChildProcesses finds it. False on failure.
bool BecomeChildSubreaper();
// Ends every child this process still has, the ones it inherited as sub-reaper included: Sig to
// each (and to the process group it leads), up to GraceMs for them to end, then the kill signal;
// each is reaped. A child's children that it passes on meanwhile are ended the same way. For a
// process whose own children have all been waited for (the runner after its action).
void EndChildProcesses(int Sig, int GraceMs);
// Sends Sig to every descendant of this process (its children, their children, and so on, also
// those in sessions of their own), without waiting.
void SignalDescendants(int Sig);
// Reaps the children of this process that have ended, but Keep (whose end its owner waits
// for): a sub-reaper collects what it inherited as it ends, rather than keeping zombies.
void ReapEndedChildren(pid_t Keep);

// True when the process file system is mounted.
bool ProcFsAvailable();
// The processes of the system, in the order of /proc; empty when /proc is not readable.
std::vector<ProcessInfo> ListProcesses();
// The processes of this user, but this one, that have File open (a descriptor of theirs leads
// to the same file); empty when /proc cannot be read.
std::vector<pid_t> ProcessesHoldingFile(const QString &File);
// The full path of the program that process Pid runs; empty when the process does not exist
// or its image path cannot be read (a process of another user, a kernel thread).
QString ProcessImagePath(pid_t Pid);
// When process Pid started, in clock ticks after the boot (/proc/PID/stat): with its id it names
// one process, never a later one that got the same number. 0 when there is no such process or it
// has ended (a zombie that its parent has not reaped yet).
uint64_t ProcessStartTicks(pid_t Pid);
// Waits until the process Pid that started at StartTicks (ProcessStartTicks; it need not be a
// child of this one) has ended, at most TimeoutMs (negative: without limit), and no longer once
// StopFd (when not -1) is readable: true when it has ended.
bool WaitForProcessEnd(pid_t Pid, uint64_t StartTicks, int TimeoutMs, int StopFd = -1);
// Ends the process group Group: Sig to it, up to GraceMs for its last member to end, then the
// kill signal to what is left. False when the group had no member.
bool EndProcessGroup(pid_t Group, int Sig, int GraceMs);
// The argument vector (argv[0] included) that process Pid was started with, as the kernel keeps
// it; empty when the process does not exist or its arguments cannot be read (a kernel thread,
// an ended process).
QList<QByteArray> ProcessArguments(pid_t Pid);

}  // namespace platform
