// The connection to the task service, its folders and registered tasks. The service here is
// the task store (scheduling/taskstore.h) together with the backend that makes the scheduler
// of the session run the tasks (scheduling/taskbackend.h); the objects do not see which backend
// that is. Tasks run as the user who registered them: no password is ever taken or stored.
#pragma once

#include "scheduling/taskbackend.h"
#include "scheduling/taskerror.h"
#include "scheduling/taskstore.h"
#include "scheduling/wintask.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
QString TaskStatusText(TWinTaskStatus Status);
// The status text of an enabled task that the scheduler does not hold.
QString NotScheduledText();

// The store and the backend, shared by the scheduler and every object it hands out.
class TTaskService {
 public:
  TTaskService(const TTaskStore &Store, std::unique_ptr<TTaskBackend> Backend,
               const TBackendSetup &Setup)
      : FStore(Store), FBackend(std::move(Backend)), FSetup(Setup)
  {
  }
  TTaskStore &Store() { return FStore; }
  TTaskBackend &Backend() { return *FBackend; }
  const TBackendSetup &Setup() const { return FSetup; }

 private:
  TTaskStore FStore;
  std::unique_ptr<TTaskBackend> FBackend;
  TBackendSetup FSetup;
};

class TWinRegisteredTask {
 public:
  TWinRegisteredTask(std::shared_ptr<TTaskService> Service, const QString &Path,
                     const QString &Name, std::unique_ptr<TWinTask> Definition);

  QString TaskName() const { return FTaskName; }
  int TaskIndex() const { return FIndex; }
  void SetTaskIndex(int Value) { FIndex = Value; }
  TWinTask *Definition() const { return FTask.get(); }

  bool Enabled() const;
  // Stores the state and makes the backend follow; raises ETaskServiceError on failure.
  void SetEnabled(bool Value);
  int LastResult() const;
  TDateTime LastRunTime() const;
  // The last run in the zone the task was made in (the local zone where it names none), which
  // its text shows with the zone's abbreviation; not valid when it never ran.
  QDateTime LastRunAt() const;
  // The next run on the local clock (for comparisons), and in the zone the task was made in,
  // which its text shows with the zone's abbreviation.
  TDateTime NextRunTime() const;
  QDateTime NextRunAt() const;
  QString LastRunTimeAsString() const { return DateTimeToText(LastRunTime()); }
  QString NextRunTimeAsString() const { return DateTimeToText(NextRunAt()); }
  int NumberOfMissedRuns() const;
  QString Path() const { return DequoteText(FPath, u'"'); }
  TWinTaskStatus Status() const;
  // The status text; an enabled task that the scheduler of the session does not hold (its
  // entries are missing or differ from what registering writes: it would never run) is
  // "Not scheduled" while it is not running. Registering the task again mends it.
  QString StatusAsString() const;
  // False when the task is enabled and the scheduler does not hold its entries.
  bool Scheduled() const;
  QString Xml() const;

  void Refresh() { FTask->Refresh(); }
  // Starts the runner for the task now (not waiting for it); raises ETaskServiceError when the
  // task is disabled, may not be started on demand or the runner cannot start.
  void Run();
  // Ends the running instances of the task.
  void Stop();
  int IndexOfApp(const QString &AppFilter) { return FTask->IndexOfApp(AppFilter); }

 private:
  std::shared_ptr<TTaskService> FService;
  QString FPath;
  QString FTaskName;
  int FIndex = -1;
  std::unique_ptr<TWinTask> FTask;
};

class TWinTaskSubFolder {
 public:
  TWinTaskSubFolder(const QString &Name, const QString &Path) : FName(Name), FPath(Path) {}
  QString Name() const { return FName; }
  QString Path() const { return FPath; }

 private:
  QString FName, FPath;
};

class TWinTaskFolder {
 public:
  TWinTaskFolder(std::shared_ptr<TTaskService> Service, const QString &Path);

  // Reads the folder's tasks and subfolders again; 0 or an HRESULT (ErrorCode and
  // ErrorMessage tell it too). Hidden tasks are not listed.
  uint32_t Refresh();
  int NumberOfTasks() const { return FNumTasks; }
  int TaskCount() const { return FNumTasks; }
  int FolderCount() const { return FNumFolders; }
  TWinRegisteredTask *Tasks(int Index) const;
  TWinTaskSubFolder *Folders(int Index) const;
  int IndexOfTask(const QString &TaskName) const;
  int IndexOfFolder(const QString &FolderName) const;
  // The tasks of the folder whose definitions could not be read at the last Refresh, with what
  // is wrong with each; they are not among Tasks.
  struct TDamagedTask {
    QString Path;
    QString Message;
  };
  const std::vector<TDamagedTask> &DamagedTasks() const { return FDamaged; }

  bool DeleteTask(const QString &TaskName);
  // Registers (creates or replaces) the task; its position in Tasks, or -1 with ErrorCode and
  // ErrorMessage set. The task runs as the registering user: another account or a password is
  // refused with HRESULT_NOT_SUPPORTED and never stored.
  int RegisterTask(const QString &TaskName, TWinTask *ATask, const QString &Username,
                   const QString &Password);
  int CreateFolder(const QString &AName);
  bool DeleteFolder(const QString &AName);

  QString ErrorMessage() const { return FErrMsg; }
  uint32_t ErrorCode() const { return FErrorCode; }
  QString FolderName() const;
  QString FolderPath() const { return FPath; }

 private:
  std::shared_ptr<TTaskService> FService;
  QString FPath;
  int FNumTasks = 0;
  int FNumFolders = 0;
  std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
  std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
  std::vector<TDamagedTask> FDamaged;
  QString FErrMsg;
  uint32_t FErrorCode = 0;

  void Fail(uint32_t Code, const QString &Message);
  QString ChildPath(const QString &Name) const { return TTaskStore::JoinPath(FPath, Name); }
};

class TWinTaskScheduler {
 public:
  // The backend chosen for the session (ChooseBackend) over the default store.
  TWinTaskScheduler();
  // A given store and backend (tests, the development command).
  TWinTaskScheduler(const TTaskStore &Store, TBackendKind Kind, const TBackendSetup &Setup);

  uint32_t Init();
  uint32_t Refresh();
  // A new, unregistered definition with the newest compatibility.
  std::unique_ptr<TWinTask> NewTask();
  QString Path() const { return FFolder; }
  void SetPath(const QString &Value);
  TWinTaskFolder *TaskFolder() const { return FTaskFolder.get(); }
  uint32_t Result() const { return FResult; }
  // True when a backend runs the tasks of this session.
  static bool IsRunning();
  // Writes the scheduler's lines of every stored task again where they no longer match what its
  // definition needs now (the zone's rules changed since, or another version wrote them); done
  // at every start of a program that connects to the scheduler. The number of tasks rewritten.
  int RefreshTimerLines();
  // The one line that says which scheduler runs the tasks.
  QString StatusLine() const { return FService->Backend().StatusLine(); }
  TBackendKind BackendKind() const { return FService->Backend().Kind(); }

 private:
  std::shared_ptr<TTaskService> FService;
  QString FFolder = QStringLiteral("\\");
  std::unique_ptr<TWinTaskFolder> FTaskFolder;
  uint32_t FResult = 0;
};

// Asks the running instances of a task to end (the term signal): its newest runner when it
// lives (RunnerName: the runner program's file name), which ends its actions; else the program
// of a run whose runner was killed (TTaskStore::RunningAction), with its process group. The
// process Except is spared.
void StopTaskRun(const TTaskStore &Store, const QString &TaskPath, const QString &RunnerName,
                 qint64 Except = 0);

// Connects a scheduler: SCHED_E_SERVICE_NOT_RUNNING (the variable untouched) when no backend
// runs tasks in this session, else the scheduler's Init.
uint32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler);

// The states of a service as the service manager numbers them (those between are passing states).
enum TServiceState : uint8_t { ssUnknown = 0, ssStopped = 1, ssRunning = 4, ssPaused = 7 };

// The state of a service as the service manager numbers it (ssStopped .. ssRunning .. ssPaused),
// ssUnknown when it cannot be read. The only service known here is "schedule", the task
// service: 4 when a backend runs tasks, else 1.
uint8_t GetServiceState(const QString &MachineName, const QString &ServiceName);
