// The store of registered tasks: one XML file per task below a folder of the user's data
// ($XDG_DATA_HOME/QuilloryCompanions/tasks, or $QY_TASK_STORE), task folders as directories, the
// run state of a task in a file beside it. Task and folder names become file names through one
// escaping routine, so no name can reach outside the store or hide as a dot file; the name
// inside the XML stays as given. Writes are atomic and made under the store's lock file, since
// the runner and the windows write at the same time.
#pragma once

#include "platform/filelock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// A task's run state (kept beside the definition, never inside it).
struct TTaskRunState {
  QDateTime LastRunTime;    // UTC; invalid when it never ran
  uint32_t LastResult = 0;  // the last run's exit code, or a result code of the service
  qint64 Pid = 0;           // the runner of the newest running instance, 0 when none
  // The program that runner runs now (it leads a process group of its own) and when it started
  // (platform::ProcessStartTicks); 0 when none. Should the runner be killed, this program alone
  // still stands for the run, not what it started.
  qint64 ActionPid = 0;
  uint64_t ActionStart = 0;
  int MissedRuns = 0;
  // The zone the task was registered in (TWinTask::TimeZoneId), which its times are on the
  // wall clock of; empty for the local zone. The timer lines carry it too (--zone), and the
  // runner writes it here again from them.
  QString TimeZone;
  // The latest run of the schedule that a timer's start has been taken for, as the date and
  // time of day the task's clock shows for it (kept in a Qt::UTC value, which stands for no zone
  // here): a start that stands for it or an earlier one runs nothing, also after the zone's
  // rules moved the instant of that run. Invalid when none was.
  QDateTime LastOccurrence;
  // The check of the task's systemd lines against systemd's own calendar: the date it was made,
  // the form it chose ("zone": on the task's clock, "utc") and a fingerprint of the lines and
  // of the zone's changes of the clock in the years they serve. Empty when none was made.
  QString LinesChecked;
};

// Result codes the runner records besides exit codes.
enum : uint32_t {
  SCHED_S_TASK_HAS_NOT_RUN = 0x00041303,
  SCHED_S_TASK_RUNNING = 0x00041301,
  SCHED_S_TASK_TERMINATED = 0x00041306,
  SCHED_E_TIME_LIMIT = 0x800710E0,  // the run reached its time limit and was stopped
  SCHED_E_START_FAILED = 0x80070002,
  // The runner ended (killed) before it recorded the result of its run: the process ended
  // unexpectedly.
  SCHED_E_RUNNER_ENDED = 0x8007042B,
};

class TTaskStore {
 public:
  // The largest task definition the store takes or reads: a real one is a few kilobytes, so a
  // larger file is no task and is refused before it costs time and memory.
  static constexpr qint64 MaxTaskFileSize = 1024 * 1024;
  // What is wrong with the file Name when it is larger than that.
  static QString TooLargeText(const QString &Name);
  // The refusal of a definition that would take Size bytes, more than that, as the store writes
  // it (the text of the definition as UTF-8, which may differ in size from the file it was read
  // from).
  static QString WrittenTooLargeText(qint64 Size);
  // The refusal of something else than a regular file at a task's name (a named pipe).
  static QString NotAFileText(const QString &Name);

  explicit TTaskStore(const QString &Root = DefaultRoot());
  static QString DefaultRoot();
  const QString &Root() const { return FRoot; }

  // A task or folder name as a file name and back: "%", "/", "\", control characters and a
  // leading "." are written as "%XX" (UTF-8 bytes in hexadecimal), and so is each byte of a
  // name that is not UTF-8 (NameFromNative: U+DC80..U+DCFF).
  static QString EscapeName(const QString &Name);
  static QString UnescapeName(const QString &FileName);
  // A name a task or folder can have: not empty, no "\" (the separator of task paths), not "."
  // or "..", and short enough as a file name.
  static bool IsValidName(const QString &Name);
  // "\A\B" into its names; false for an empty or invalid component.
  static bool SplitPath(const QString &Path, QStringList &Names);
  static QString JoinPath(const QString &Folder, const QString &Name);

  // The directory of a folder path and the files of a task path; empty for an invalid path.
  QString FolderDir(const QString &FolderPath) const;
  QString TaskFile(const QString &TaskPath) const;
  QString StateFile(const QString &TaskPath) const;
  QString RunLockFile(const QString &TaskPath) const;
  // The task path of a task file below the root; empty when it is none.
  QString TaskPathOfFile(const QString &File) const;

  // Names of the tasks and subfolders of a folder, sorted; empty when it does not exist.
  QStringList TaskNames(const QString &FolderPath) const;
  // The task files of a folder that were put there by hand under a name the store does not
  // write (a newline or a byte that is not UTF-8 as it stands, "%0a" for "%0A"): no task path
  // leads to them. Their file names (NameFromNative), sorted.
  QStringList ForeignTaskFiles(const QString &FolderPath) const;
  QStringList FolderNames(const QString &FolderPath) const;
  bool FolderExists(const QString &FolderPath) const;
  bool TaskExists(const QString &TaskPath) const;
  // True when something that is not a folder is at the task's file name: a definition, also one
  // that cannot be read (a named pipe, a link, a file that does not parse), which can be deleted.
  bool TaskEntryExists(const QString &TaskPath) const;

  // Result 0 or an HRESULT (HRESULT_NOT_FOUND, HRESULT_INVALID_NAME, HRESULT_ALREADY_EXISTS,
  // HRESULT_DIR_NOT_EMPTY, HRESULT_ACCESS_DENIED; HRESULT_FILE_TOO_LARGE for a definition
  // beyond MaxTaskFileSize, HRESULT_NOT_A_FILE for something else than a regular file).
  uint32_t CreateFolder(const QString &FolderPath);
  // Only an empty folder is deleted.
  uint32_t DeleteFolder(const QString &FolderPath);
  uint32_t WriteTask(const QString &TaskPath, const QString &Xml);
  uint32_t ReadTask(const QString &TaskPath, QString &Xml) const;
  // Removes the definition, its run state and its run lock.
  uint32_t DeleteTask(const QString &TaskPath);

  TTaskRunState ReadState(const QString &TaskPath) const;
  bool WriteState(const QString &TaskPath, const TTaskRunState &State);
  // Reads, changes and writes the state under the store's lock.
  template <class F>
  bool UpdateState(const QString &TaskPath, F Change)
  {
    TLock lock(*this);
    if (!lock.Held())
      return false;
    TTaskRunState state = ReadState(TaskPath);
    Change(state);
    return WriteStateLocked(TaskPath, state);
  }
  // True while a run of the task goes on: its runner holds the run lock, or, when the runner
  // was killed, the program it ran still runs (RunningAction).
  bool IsRunning(const QString &TaskPath) const;
  // The program of the run that State records (ActionPid) while that very process still runs,
  // else 0.
  static pid_t RunningAction(const TTaskRunState &State);
  // The run lock file of the task, opened (no lock taken). What stands at its name and cannot be
  // opened (a file another account left, a link) holds no run: it is replaced, under the store's
  // lock. Not open when the file cannot be made.
  std::unique_ptr<platform::FileLock> OpenRunLock(const QString &TaskPath);
  // The last run's result as the lists give it: the recorded one, except that a run recorded as
  // running that no longer holds the run lock lost its runner before the result was recorded
  // (SCHED_E_RUNNER_ENDED).
  uint32_t LastResult(const QString &TaskPath) const;

  // How a change waits for the store's lock while another process holds it: without a wait
  // given here, until the lock is free. A wait given may say that it waits, and may give up
  // (false): the change is then not made (UpdateState and WriteState return false, the others
  // HRESULT_OPERATION_ABORTED).
  using TLockWait = std::function<bool(platform::FileLock &Lock)>;
  void SetLockWait(TLockWait Wait) { FLockWait = std::move(Wait); }
  // The store's lock file.
  QString LockFile() const;

  // The store's lock (an flock on ".lock" in the root), held for the object's life. A lock file
  // that cannot be opened (another account's) is replaced; where none can be made, changes are
  // made without the lock.
  class TLock {
   public:
    explicit TLock(const TTaskStore &Store);
    // False when the wait for the lock gave up (SetLockWait): nothing may be changed.
    bool Held() const { return FHeld; }

   private:
    platform::FileLock FLock;
    bool FHeld = true;
  };

 private:
  // The task files of a folder: the names of those the store wrote, and the file names of the
  // others (either list may be left out).
  void SortTaskFiles(const QString &FolderPath, QStringList *Names, QStringList *Foreign) const;
  QString FRoot;
  TLockWait FLockWait;
  bool WriteStateLocked(const QString &TaskPath, const TTaskRunState &State);
};
