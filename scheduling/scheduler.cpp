/*
 * Maps the task scheduler's folders and registered tasks onto a TTaskService, which pairs a store
 * of XML definitions and run state with a backend that installs each task's timer lines.
 * TWinTaskScheduler holds the service and builds a new TWinTaskFolder for its current path on each
 * Refresh. The folder's Refresh loads every readable, non-hidden definition into a
 * TWinRegisteredTask that shares the same service, and each task reads its run state from the
 * store on demand. Registering writes the definition, records its time zone in the run state and
 * installs it in the backend, restoring the store when any step fails. Folder errors are kept on
 * the folder as a code and a message, while task operations throw ETaskServiceError.
 */
#include "scheduling/scheduler.h"

#include "core/format.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/accounts.h"
#include "platform/filenames.h"
#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>
#include <algorithm>
#include <csignal>

namespace {

// Empty when the account of the real user id cannot be looked up; IsCurrentUser then matches a
// named user only by its numeric id.
QString CurrentUserName()
{
  platform::Account account;
  return platform::LookUpAccount(::getuid(), account) ? account.Name : QString();
}

// An account name names the current user: empty, the login name, or the login name after a
// domain ("HOST\name").
bool IsCurrentUser(const QString &Name)
{
  if (Name.isEmpty())
    return true;
  // lastIndexOf gives -1 when there is no backslash, so mid(0) keeps the whole name: HOST\alice
  // becomes alice, and plain alice stays alice. A name equal to the numeric uid also counts.
  const QString user = Name.mid(Name.lastIndexOf(u'\\') + 1);
  return user == CurrentUserName() || user == QString::number(::getuid());
}

// Reads and parses the definition at Path. On failure it returns nullptr with Code and Message
// set; a file that is too large or is not a regular file gets the store's own text, and a parse
// error gets the exception's code.
std::unique_ptr<TWinTask> LoadDefinition(TTaskStore &Store, const QString &Path, uint32_t &Code,
                                         QString &Message)
{
  QString xml;
  Code = Store.ReadTask(Path, xml);
  if (Code == HRESULT_FILE_TOO_LARGE || Code == HRESULT_NOT_A_FILE) {
    Message = Code == HRESULT_FILE_TOO_LARGE ? TTaskStore::TooLargeText(Store.TaskFile(Path))
                                             : TTaskStore::NotAFileText(Store.TaskFile(Path));
    return nullptr;
  }
  if (Code != 0) {
    Message = TryFormat(_("The task %s cannot be read: %s"), {Path, SystemErrorMessage(Code)});
    return nullptr;
  }
  try {
    auto task = std::make_unique<TWinTask>();
    task->SetXmlText(xml);
    // The zone is kept in the run state rather than in the XML, so each load puts it back on the
    // parsed definition.
    task->SetTimeZoneId(Store.ReadState(Path).TimeZone);
    return task;
  } catch (const ETaskServiceError &e) {
    Code = e.HResult();
    Message = Path + QStringLiteral(": ") + e.Message();
    return nullptr;
  }
}

}  // namespace

QString TaskStatusText(TWinTaskStatus Status)
{
  switch (Status) {
    case tsUnknown:
      return _("Unknown");
    case tsDisabled:
      return _("Disabled");
    case tsQueued:
      return _("Queued");
    case tsReady:
      return _("Ready");
    case tsRunning:
      return _("Running");
  }
  // A status outside the listed values gives an empty text.
  return QString();
}

QString NotScheduledText() { return _("Not scheduled"); }

// ---- Registered tasks ------------------------------------------------------------------------

TWinRegisteredTask::TWinRegisteredTask(std::shared_ptr<TTaskService> Service, const QString &Path,
                                       const QString &Name, std::unique_ptr<TWinTask> Definition)
    : FService(std::move(Service)), FPath(Path), FTaskName(Name), FTask(std::move(Definition))
{
}

bool TWinRegisteredTask::Enabled() const { return FTask->Settings()->Enabled(); }

// The flag is changed in the loaded definition, which is then written to the store and reinstalled
// in the backend. The install runs only after a successful write, and the thrown message is the
// backend's when it gave one.
void TWinRegisteredTask::SetEnabled(bool Value)
{
  FTask->Settings()->SetEnabled(Value);
  uint32_t code = FService->Store().WriteTask(FPath, FTask->XmlText());
  QString error;
  if (code == 0)
    code = FService->Backend().Install(FPath, *FTask, error);
  if (code != 0)
    throw ETaskServiceError(code, error.isEmpty() ? SystemErrorMessage(code) : error);
}

int TWinRegisteredTask::LastResult() const
{
  return int(FService->Store().LastResult(FPath));
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
  const QDateTime last = LastRunAt();
  // Zero stands for no recorded last run.
  return last.isValid() ? QDateTimeToDateTime(last) : 0;
}

QDateTime TWinRegisteredTask::LastRunAt() const
{
  const QDateTime t = FService->Store().ReadState(FPath).LastRunTime;
  if (!t.isValid())
    return t;
  // The time is shown in the task's recorded zone when that zone is valid, else in local time.
  const QTimeZone zone = CalendarZone(FTask->TimeZoneId());
  return zone.isValid() ? t.toTimeZone(zone) : t.toLocalTime();
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
  const QDateTime next = NextRunAt();
  return next.isValid() ? QDateTimeToDateTime(next) : 0;
}

// Gives the earliest next run over the enabled triggers that convert to a calendar spec in the
// task's zone. It is invalid for a disabled task or when no trigger yields a run. Example:
// triggers next due at 08:00 and 06:30 give 06:30.
QDateTime TWinRegisteredTask::NextRunAt() const
{
  if (!Enabled())
    return QDateTime();
  const QDateTime now = QDateTime::currentDateTime();
  const QTimeZone zone = CalendarZone(FTask->TimeZoneId());
  QDateTime next;
  for (int i = 0; i < FTask->TriggerCount(); ++i) {
    const TWinTaskTrigger *t = FTask->Triggers(i);
    TCalendarSpec spec;
    if (!t->Enabled() || !t->CalendarSpec(spec, zone))
      continue;
    const QDateTime run = NextRunAfter(spec, now);
    if (run.isValid() && (!next.isValid() || run < next))
      next = run;
  }
  if (next.isValid())
    next = zone.isValid() ? next.toTimeZone(zone) : next.toLocalTime();
  return next;
}

int TWinRegisteredTask::NumberOfMissedRuns() const
{
  return FService->Store().ReadState(FPath).MissedRuns;
}

TWinTaskStatus TWinRegisteredTask::Status() const
{
  // Running is checked before the enabled flag, so a disabled task that is still running shows as
  // Running.
  if (FService->Store().IsRunning(FPath))
    return tsRunning;
  return Enabled() ? tsReady : tsDisabled;
}

bool TWinRegisteredTask::Scheduled() const
{
  // A disabled task needs no lines, so it always counts as scheduled.
  if (!Enabled())
    return true;
  // The zone the scheduler's lines name is the task's, also where the run state lost it or
  // names another: the lines are compared with what registering in that zone writes.
  const QString zone = FService->Backend().ZoneOfLines(FPath);
  if (!CalendarZone(zone).isValid() || zone == FTask->TimeZoneId())
    return FService->Backend().Holds(FPath, *FTask);
  // A copy in the zone of the lines is compared, so a task whose stored zone was lost or differs
  // is not called unscheduled only because its times were written in another zone. If the XML does
  // not parse again, the definition is compared as it is.
  TWinTask inZone;
  try {
    inZone.SetXmlText(FTask->XmlText());
  } catch (const ETaskServiceError &) {
    return FService->Backend().Holds(FPath, *FTask);
  }
  inZone.SetTimeZoneId(zone);
  return FService->Backend().Holds(FPath, inZone);
}

QString TWinRegisteredTask::StatusAsString() const
{
  const TWinTaskStatus status = Status();
  // Ready is replaced by the not-scheduled text when the backend's lines do not match the
  // definition.
  if (status == tsReady && !Scheduled())
    return NotScheduledText();
  return TaskStatusText(status);
}

QString TWinRegisteredTask::Xml() const
{
  QString xml;
  if (uint32_t code = FService->Store().ReadTask(FPath, xml))
    throw ETaskServiceError(code, SystemErrorMessage(code));
  return xml;
}

// Refuses a disabled task or one that may not be started on demand. It then starts the runner
// detached with the store root and the task file, and it does not wait for the run.
void TWinRegisteredTask::Run()
{
  if (!Enabled())
    throw ETaskServiceError(SCHED_E_TASK_DISABLED, _("The task is disabled."));
  if (!FTask->Settings()->AllowDemandStart())
    throw ETaskServiceError(HRESULT_ACCESS_DENIED, _("The task may not be started on demand."));
  const TBackendSetup &setup = FService->Setup();
  const QStringList args{QStringLiteral("--store"), FService->Store().Root(),
                         FService->Store().TaskFile(FPath)};
  if (!QProcess::startDetached(setup.Runner, args))
    throw ETaskServiceError(SCHED_E_START_FAILED,
                            TryFormat(_("The task runner %s cannot be started."), {setup.Runner}));
}

void TWinRegisteredTask::Stop()
{
  StopTaskRun(FService->Store(), FPath, QFileInfo(FService->Setup().Runner).fileName());
}

// Except names a process id that is never signalled.
void StopTaskRun(const TTaskStore &Store, const QString &TaskPath, const QString &RunnerName,
                 qint64 Except)
{
  if (!Store.IsRunning(TaskPath))
    return;
  const TTaskRunState state = Store.ReadState(TaskPath);
  const qint64 pid = state.Pid;
  // Only a runner of ours that has the task's run lock open is signalled, never a process that
  // took over the number of a runner that was killed.
  const std::vector<pid_t> holders = platform::ProcessesHoldingFile(Store.RunLockFile(TaskPath));
  // The recorded pid must hold the run lock, and its image file name must equal RunnerName, before
  // it gets SIGTERM.
  if (pid > 0 && pid != Except && std::find(holders.begin(), holders.end(), pid) != holders.end() &&
      QFileInfo(platform::ProcessImagePath(pid_t(pid))).fileName() == RunnerName) {
    ::kill(pid_t(pid), SIGTERM);
    return;
  }
  // No runner of the run is left: the program it ran, when it still runs, ends with its group.
  if (const pid_t action = TTaskStore::RunningAction(state); action > 0 && action != Except)
    ::kill(-action, SIGTERM);
}

// ---- Folders ---------------------------------------------------------------------------------

TWinTaskFolder::TWinTaskFolder(std::shared_ptr<TTaskService> Service, const QString &Path)
    : FService(std::move(Service)), FPath(Path)
{
}

void TWinTaskFolder::Fail(uint32_t Code, const QString &Message)
{
  FErrorCode = Code;
  // An empty message falls back to the system text for the code.
  FErrMsg = Message.isEmpty() ? SystemErrorMessage(Code) : Message;
}

QString TWinTaskFolder::FolderName() const
{
  QStringList names;
  TTaskStore::SplitPath(FPath, names);
  // Gives the last element of the folder path, or empty when the path splits into no names.
  return names.isEmpty() ? QString() : names.last();
}

uint32_t TWinTaskFolder::Refresh()
{
  TTaskStore &store = FService->Store();
  // The root path "\" is read even when the store reports no folder for it.
  if (!store.FolderExists(FPath) && FPath != QLatin1String("\\")) {
    Fail(HRESULT_NOT_FOUND, TryFormat(_("The task folder %s does not exist."), {FPath}));
    return FErrorCode;
  }
  // The lists are rebuilt from scratch, so task and subfolder pointers returned before a Refresh
  // no longer point to live objects after it.
  FTasks.clear();
  FFolders.clear();
  FDamaged.clear();
  FNumTasks = FNumFolders = 0;
  for (const QString &name : store.TaskNames(FPath)) {
    const QString path = ChildPath(name);
    uint32_t code;
    QString message;
    std::unique_ptr<TWinTask> task = LoadDefinition(store, path, code, message);
    // Fail keeps the message of the last damaged file; the entry in FDamaged is what reports it.
    if (!task) {
      // A damaged file is left out of the list; the folder reports it.
      Fail(code, message);
      FDamaged.push_back({path, message});
      continue;
    }
    if (task->Settings()->Hidden())
      continue;
    auto registered = std::make_unique<TWinRegisteredTask>(FService, path, name, std::move(task));
    // The index counts visible tasks only, so hidden and damaged files take no number.
    registered->SetTaskIndex(int(FTasks.size()));
    FTasks.push_back(std::move(registered));
  }
  // A task file put in by hand under a name the store does not write is no task it can run;
  // it is listed with what to do about it.
  for (const QString &file : store.ForeignTaskFiles(FPath)) {
    // chopped(4) drops the ".xml" suffix. The suggested name is that stem unescaped and escaped
    // again in the form the store writes.
    const QString message =
        TryFormat(_("The file name \"%s\" is not one the task store writes: renamed to \"%s\", "
                    "the task can be used."),
                  {file, TTaskStore::EscapeName(TTaskStore::UnescapeName(file.chopped(4))) +
                             QStringLiteral(".xml")});
    FDamaged.push_back({ChildPath(file.chopped(4)), message});
  }
  FNumTasks = int(FTasks.size());
  for (const QString &name : store.FolderNames(FPath))
    FFolders.push_back(std::make_unique<TWinTaskSubFolder>(name, ChildPath(name)));
  FNumFolders = int(FFolders.size());
  // Success clears the code even after damaged files were met.
  FErrorCode = 0;
  return 0;
}

TWinRegisteredTask *TWinTaskFolder::Tasks(int Index) const
{
  // Any index out of range, a negative one included, gives nullptr.
  return Index >= 0 && size_t(Index) < FTasks.size() ? FTasks[size_t(Index)].get() : nullptr;
}

TWinTaskSubFolder *TWinTaskFolder::Folders(int Index) const
{
  return Index >= 0 && size_t(Index) < FFolders.size() ? FFolders[size_t(Index)].get() : nullptr;
}

int TWinTaskFolder::IndexOfTask(const QString &TaskName) const
{
  // Names compare without regard to case; the first match wins, and -1 means none.
  for (size_t i = 0; i < FTasks.size(); ++i)
    if (FTasks[i]->TaskName().compare(TaskName, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

int TWinTaskFolder::IndexOfFolder(const QString &FolderName) const
{
  for (size_t i = 0; i < FFolders.size(); ++i)
    if (FFolders[i]->Name().compare(FolderName, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

bool TWinTaskFolder::DeleteTask(const QString &TaskName)
{
  FErrMsg.clear();
  FErrorCode = 0;
  TTaskStore &store = FService->Store();
  // Names compare without regard to case, as the lists do.
  QString name = TaskName;
  // When the name as given has no entry, a case-insensitive match in the listing supplies the
  // stored spelling. For example, "Backup" finds a file stored as "backup".
  for (const QString &n : store.TaskNames(FPath))
    if (n.compare(TaskName, Qt::CaseInsensitive) == 0 &&
        !store.TaskEntryExists(ChildPath(TaskName)))
      name = n;
  const QString path = ChildPath(name);
  // A definition that cannot be read (a named pipe, a file that does not parse) is deleted as
  // any other; only a name with nothing at it does not exist.
  if (!TTaskStore::IsValidName(name) || !store.TaskEntryExists(path)) {
    Fail(HRESULT_NOT_FOUND, TryFormat(_("The task %s does not exist."), {path}));
    return false;
  }
  QString error;
  // The backend lines are removed before the definition, so a refused removal leaves the task
  // registered as it was.
  if (uint32_t code = FService->Backend().Remove(path, error)) {
    Fail(code, error);
    return false;
  }
  if (uint32_t code = store.DeleteTask(path)) {
    Fail(code, TryFormat(_("The task %s cannot be deleted: %s"), {path, SystemErrorMessage(code)}));
    return false;
  }
  // Success also requires the folder to reload.
  return Refresh() == 0;
}

// Returns the task's index in the reloaded folder, or -1 with the error kept on the folder.
int TWinTaskFolder::RegisterTask(const QString &TaskName, TWinTask *ATask, const QString &Username,
                                 const QString &Password)
{
  FErrMsg.clear();
  FErrorCode = 0;
  QString user = Username, password = Password;
  const TLogonType logonType = ATask->LogonType();
  // A token logon drops both the given account and the password, and a service logon drops only
  // the password. A password that is left, another user's account or a group logon is then
  // refused.
  if (logonType == ltToken)
    user.clear(), password.clear();
  else if (logonType == ltService)
    password.clear();
  if (!password.isEmpty() || !IsCurrentUser(user) || !IsCurrentUser(ATask->UserId()) ||
      logonType == ltGroup) {
    Fail(HRESULT_NOT_SUPPORTED,
         _("Tasks run as the user who registers them: other accounts and stored passwords are "
           "not supported."));
    return -1;
  }
  if (!TTaskStore::IsValidName(TaskName)) {
    Fail(HRESULT_INVALID_NAME, TryFormat(_("%s is not a valid task name."), {TaskName}));
    return -1;
  }
  TTaskStore &store = FService->Store();
  // Registering under the name of an existing task replaces it, whatever the case of the name.
  QString name = TaskName;
  for (const QString &n : store.TaskNames(FPath))
    if (n.compare(TaskName, Qt::CaseInsensitive) == 0)
      name = n;
  const QString path = ChildPath(name);

  QString previous;
  // Whether the task existed, and its old XML, decide how a failure is undone below.
  const bool existed = store.ReadTask(path, previous) == 0;
  // The task's times are those of the clock the user sees: a new task takes the zone of this
  // session; one that replaces a task keeps that task's zone, whose times the windows showed.
  const QString previousZone = store.ReadState(path).TimeZone;
  ATask->SetTimeZoneId(existed && !previousZone.isEmpty() ? previousZone : SessionZoneId());
  // The URI records the store path that the task is registered at.
  ATask->Root()->SetTextAt(u"RegistrationInfo/URI", path);
  // A task definition is XML text, which cannot hold a byte of a name that is not UTF-8 (it
  // would become U+FFFD): such a task would start another file, or none, at every run, so it is
  // refused here, naming the text.
  for (int i = 0; i < ATask->ActionCount(); ++i) {
    const TWinTaskAction *action = ATask->Actions(i);
    if (!action || action->ActionType() != taExec)
      continue;
    for (const QString &text :
         {action->GetPath(), action->GetArguments(), action->GetWorkingDirectory()}) {
      if (!platform::HoldsEscapedBytes(text))
        continue;
      Fail(HRESULT_INVALID_NAME,
           TryFormat(_("The task cannot be registered: \"%s\" holds bytes that are not UTF-8, "
                       "which a scheduled task cannot keep. Rename the file or folder."),
                     {ReadableName(text)}));
      return -1;
    }
  }
  const QString xml = ATask->XmlText();
  uint32_t code = store.WriteTask(path, xml);
  QString error;
  // A definition that is too large gets a text naming the size of its XML in UTF-8 bytes.
  if (code == HRESULT_FILE_TOO_LARGE)
    error = TTaskStore::WrittenTooLargeText(xml.toUtf8().size());
  // A run state that cannot be updated is treated as access denied, before the backend is called.
  if (code == 0 &&
      !store.UpdateState(path, [&](TTaskRunState &s) { s.TimeZone = ATask->TimeZoneId(); }))
    code = HRESULT_ACCESS_DENIED;
  if (code == 0)
    code = FService->Backend().Install(path, *ATask, error);
  if (code != 0) {
    // A refused registration leaves the store as it was.
    QString ignored;
    // An existing task gets its old XML and zone back; a new one is removed from the backend and
    // from the store.
    if (existed) {
      store.WriteTask(path, previous);
      store.UpdateState(path, [&](TTaskRunState &s) { s.TimeZone = previousZone; });
    } else {
      FService->Backend().Remove(path, ignored);
      store.DeleteTask(path);
    }
    Fail(code, error);
    return -1;
  }
  // The index is looked up after the reload, under the stored spelling of the name.
  if (Refresh() != 0)
    return -1;
  return IndexOfTask(name);
}

int TWinTaskFolder::CreateFolder(const QString &AName)
{
  FErrMsg.clear();
  FErrorCode = 0;
  if (!TTaskStore::IsValidName(AName)) {
    Fail(HRESULT_INVALID_NAME, TryFormat(_("%s is not a valid folder name."), {AName}));
    return -1;
  }
  if (uint32_t code = FService->Store().CreateFolder(ChildPath(AName))) {
    Fail(code, QString());
    return -1;
  }
  // Gives the index of the new folder after the reload, or -1.
  return Refresh() == 0 ? IndexOfFolder(AName) : -1;
}

bool TWinTaskFolder::DeleteFolder(const QString &AName)
{
  FErrMsg.clear();
  FErrorCode = 0;
  if (!TTaskStore::IsValidName(AName)) {
    Fail(HRESULT_INVALID_NAME, TryFormat(_("%s is not a valid folder name."), {AName}));
    return false;
  }
  if (uint32_t code = FService->Store().DeleteFolder(ChildPath(AName))) {
    Fail(code, QString());
    return false;
  }
  return Refresh() == 0;
}

// ---- Scheduler -------------------------------------------------------------------------------

TWinTaskScheduler::TWinTaskScheduler()
{
  // A default store and its backend setup; ChooseBackend picks the kind of backend.
  const TTaskStore store;
  const TBackendSetup setup = DefaultBackendSetup(store.Root());
  FService = std::make_shared<TTaskService>(store, MakeBackend(ChooseBackend(), setup), setup);
}

TWinTaskScheduler::TWinTaskScheduler(const TTaskStore &Store, TBackendKind Kind,
                                     const TBackendSetup &Setup)
    : FService(std::make_shared<TTaskService>(Store, MakeBackend(Kind, Setup), Setup))
{
}

uint32_t TWinTaskScheduler::Init()
{
  // Without a usable backend the service counts as not running, and no folder is read.
  if (FService->Backend().Kind() == bkNone)
    return SCHED_E_SERVICE_NOT_RUNNING;
  return Refresh();
}

uint32_t TWinTaskScheduler::Refresh()
{
  // The old folder is dropped first. On failure FTaskFolder stays empty, so the earlier tasks are
  // gone in either case.
  FTaskFolder.reset();
  auto folder = std::make_unique<TWinTaskFolder>(FService, FFolder);
  const uint32_t code = folder->Refresh();
  if (code != 0)
    return code;
  FTaskFolder = std::move(folder);
  return 0;
}

void TWinTaskScheduler::SetPath(const QString &Value)
{
  FFolder = Value;
  // The result of the refresh is not returned; a missing folder leaves no folder loaded.
  Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask()
{
  auto task = std::make_unique<TWinTask>();
  // A new definition gets the configured compatibility level.
  task->Settings()->SetCompatibility(GetTaskCompatibility());
  return task;
}

bool TWinTaskScheduler::IsRunning()
{
  // Only the local "schedule" service is checked, through GetServiceState.
  return GetServiceState(QString(), QStringLiteral("schedule")) == ssRunning;
}

namespace {

// Walks Folder and its subfolders depth-first, skipping unreadable definitions, and returns how
// many tasks had their lines rewritten by the backend.
int RefreshFolderLines(TTaskService &Service, const QString &Folder)
{
  TTaskStore &store = Service.Store();
  int rewritten = 0;
  for (const QString &name : store.TaskNames(Folder)) {
    const QString path = TTaskStore::JoinPath(Folder, name);
    uint32_t code = 0;
    QString message;
    const std::unique_ptr<TWinTask> task = LoadDefinition(store, path, code, message);
    if (!task)
      continue;
    // The zone the lines carry is the task's, also where its run state lost it or names another.
    if (const QString zone = Service.Backend().ZoneOfLines(path);
        CalendarZone(zone).isValid() && zone != task->TimeZoneId()) {
      task->SetTimeZoneId(zone);
      store.UpdateState(path, [&](TTaskRunState &s) { s.TimeZone = zone; });
    }
    bool changed = false;
    // A failed refresh is not counted, and it does not stop the walk.
    if (Service.Backend().Refresh(path, *task, true, changed, message) == 0 && changed)
      ++rewritten;
  }
  for (const QString &sub : store.FolderNames(Folder))
    rewritten += RefreshFolderLines(Service, TTaskStore::JoinPath(Folder, sub));
  return rewritten;
}

}  // namespace

int TWinTaskScheduler::RefreshTimerLines()
{
  return RefreshFolderLines(*FService, QStringLiteral("\\"));
}

uint32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler)
{
  // Scheduler is replaced only when the service runs, and it keeps the new object even when Init
  // fails.
  if (!TWinTaskScheduler::IsRunning())
    return SCHED_E_SERVICE_NOT_RUNNING;
  Scheduler = std::make_unique<TWinTaskScheduler>();
  const uint32_t code = Scheduler->Init();
  // A program's start looks whether the lines of the tasks still match their schedules.
  if (code == 0)
    Scheduler->RefreshTimerLines();
  return code;
}

uint8_t GetServiceState(const QString &MachineName, const QString &ServiceName)
{
  // Only the local machine and the "schedule" service, in any case, are known; anything else is
  // unknown. The state depends only on whether a backend is available.
  if (!MachineName.isEmpty() ||
      ServiceName.compare(QLatin1String("schedule"), Qt::CaseInsensitive) != 0)
    return ssUnknown;
  return ChooseBackend() == bkNone ? ssStopped : ssRunning;
}
