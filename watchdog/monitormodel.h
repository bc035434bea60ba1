// The monitoring model that Kavrin's main window owns: the list of monitoring tasks, their
// checks against the Quillory task files, the changes reported by the folder watchers turned
// into pending files, the backup runs (one per task, its files written by engine workers) and
// the daily log.
//
// Everything here runs on the thread that owns the model (the GUI thread); the watchers and
// the backup runs' workers post to it. The operations that ask or tell the user something take
// a TPrompts; what the model only reports goes to notifications (all optional; unset they do
// nothing):
//   OnLogLine          a line for the window's log
//   OnWarnDestination  the destination warning of a tick: a notice the window shows without
//                      waiting (the countdown and the runs go on), never a question
//   OnSaveSettings     the settings are to be saved: before a backup run starts (the files it
//                      holds stay stored until each is done), at the end of a waited run, and
//                      a few seconds after the pending files changed; the owner calls
//                      SettingsStored when they were written
//
// Every file that becomes pending while watching is also appended to the journal at once
// (TPendingJournal, when its file is set), which a save that succeeded empties and a clean end
// removes: an abrupt end of the program loses none, and the next start (TakeLeftJournal) takes
// them and compares the watched folders with their copies.
//
// The temporary names the copies take in the destinations (engine/streams/workfilerecord.h) are
// noted in a record of the instance in RecordFolder while runs write; the first run into a
// destination removes what a killed instance left there, with a line in the log for each.
#pragma once

#include "program/runlog.h"
#include "watchdog/montask.h"
#include "watchdog/pendingjournal.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TPrompts;
class TStaleTempSweep;
class TWorkFileNoting;
class TWorkFileRecord;
struct TBackupReport;

class TMonitorModel : public QObject {
  Q_OBJECT
 public:
  explicit TMonitorModel(QObject *Parent = nullptr);
  // Stops the watchers and breaks off the backup runs: no copy is left half-written under its
  // name, and the files of the runs stay in the settings saved when the runs began.
  ~TMonitorModel() override;

  // ---- Tasks ----
  std::vector<std::unique_ptr<TMonTask>> Tasks;
  TMonTask &AddTask(const QString &BuTask, const QString &Dir);
  // Adds a pending file read from the settings: false (nothing added) for a name that is not a
  // plain relative name below the watched folder.
  static bool AddStoredPendingFile(TMonTask &Task, const QString &Name);
  // Adds the pending files read from the settings in one go, leaving out what
  // AddStoredPendingFile refuses. The number of files that were not pending yet.
  static int AddStoredPendingFiles(TMonTask &Task, const QStringList &Names);

  // Defaults from Quillory's settings.
  QString DriveId;
  QString NoCompress;
  // Pending files of the enabled tasks while watching.
  int FileCount = 0;

  // 0 usable, 1 not usable by Kavrin, 2 not found, 3 not readable. Sources (when given) receive
  // the existing source folders of a usable task with their index in the task.
  static int CheckTaskFile(const QString &FileName, QList<QPair<QString, int>> *Sources = nullptr);
  static QString InvalidTaskMessage(const QString &FileName);
  // The message of a CheckTaskFile result other than 0 (empty for 0).
  static QString TaskFileError(const QString &FileName, int Check);
  // 0 loaded, 2 not usable (MonStatus then mtInvalid).
  int LoadMonTask(TMonTask &Task);
  // Why watching Task cannot begin now, as LoadMonTask would log it (its task file is missing or
  // unreadable, does not name the folder, or the folder is not there; names escaped, one line);
  // empty when it can. Nothing is changed or logged.
  static QString WatchHindrance(const TMonTask &Task);

  // ---- Folders of task files (questions and messages through Prompts) ----
  // The source folders of TaskFile that can be watched; when the task file cannot be used the
  // reason is shown and the list is empty.
  static QStringList TaskFolders(const QString &TaskFile, TPrompts &Prompts);
  // Adds the task of Folder from TaskFile: the new task, or nullptr when the task does not load
  // (logged). A folder listed already is added again: two entries may watch one folder for two
  // tasks.
  TMonTask *AddFolder(const QString &TaskFile, const QString &Folder);
  // Checks Task again after its task file was edited: a file that can no longer be used or no
  // longer names the folder makes it invalid, with the reason shown; else it is loaded anew.
  void CheckEditedTask(TMonTask &Task, TPrompts &Prompts);
  // Checks the tasks that are not watched against their task files and folders (when the
  // window shows): what is missing or unusable is logged and the task made invalid; the user's
  // choice to disable a task stays.
  void CheckIdleTasks();

  // The watchers' notification: ChgNotId is the task's position + 1.
  void FileChangeNotify(int ChgNotId, TWatchAction Action, const QString &FileName);
  static bool MatchesSubDirList(const QString &FolderPart, const TMatchList &List);
  static bool MatchesSubDirFilter(const QString &FolderPart, const TTextFilter &Filter);
  // Looks at Folder (relative to the task's folder; empty: all of it) again after the watcher
  // lost changes there: every file changed since watching began becomes pending.
  void RescanFolder(int ChgNotId, const QString &Folder);
  // Compares the watched folder of the task ChgNotId with the task's copies at Dest (its
  // destination, there): each file whose copy is missing or differs in size or time (as the
  // copy takes them from its source) becomes pending. The number of files that did.
  int CompareWithCopies(int ChgNotId, const QString &Dest);
  // The watched folder of the task ChgNotId is gone, or Back again: its pending files leave the
  // count of waiting files until it is back.
  void FolderGoneOrBack(int ChgNotId, bool Back);

  // ---- Journal of pending files ----
  TPendingJournal Journal;
  // At start, after the settings were read: when the journal's file was left by an end that was
  // not clean, its names become pending files of their tasks and every task is to be compared
  // with its copies (CompareDue); the log says so. False after a clean end.
  bool TakeLeftJournal();
  // The settings were written (after OnSaveSettings): what the journal holds is in them now.
  void SettingsStored();

  // ---- Watching ----
  // Loads every task that is not disabled and watches the folders of the usable ones.
  void StartMonitoring();
  // Stops the watchers, runs a last backup and waits for it. Called again while it waits, it
  // breaks the runs off (CancelBackups) and returns; the first call then ends soon.
  void StopMonitoring();
  bool Watching() const { return FWatching; }
  // True while StopMonitoring waits for the last run.
  bool Stopping() const { return FStopping; }
  // Breaks off every run: the copies in hand end after their block, never half-written under
  // their names, and the files not copied are pending again (and stay in the settings).
  void CancelBackups();

  // ---- Backup runs and log ----
  // One backup run; with Wait it returns when every run has finished.
  void RunBackups(bool Wait);
  bool AnyBackupRunning() const;
  // Waits until no backup run is left (the engine's worker wait: events are processed).
  void WaitForBackups();
  void WriteLog(const QString &Line);
  // WriteLog into the daily log also when no backup has opened it yet (kept as a file only with
  // WriteLogFile): what the start found after an end that was not clean, a journal that cannot
  // be made, why the watching ended.
  void WriteDailyLine(const QString &Line);
  void WarnDestination(int Threshold);
  // The daily log: folder, whether lines go to a file, and that file's name for a date.
  QString LogDir;
  bool WriteLogFile = false;
  static QString DailyLogName(const QString &Dir, const QDate &Date);
  // The folder of the records of the temporary names copies take (RecordFolderIn beside the
  // settings). Empty (the default): nothing is noted or removed.
  QString RecordFolder;
  static QString RecordFolderIn(const QString &SettingsFolder);

  std::function<void(const QString &Line)> OnLogLine;
  std::function<void(const QString &Text)> OnWarnDestination;
  std::function<void()> OnSaveSettings;
  // The longest time between a change of the pending files and the save that stores it.
  static constexpr int PendingSaveDelayMs = 2000;

 private:
  void OpenDailyLog();
  void CloseLog();
  // The pending files changed: they are saved after PendingSaveDelayMs (at most one save per
  // period however many changes come).
  void PendingChanged();
  void SaveSettingsNow();
  // The task's destination as a run writes to it (a volume path resolved) in Dest, when it is
  // there: a medium that is not mounted is not replaced by a folder below its mount point.
  static bool ReadyDestination(const TMonTask &Task, QString &Dest);
  // The comparison of the task at Index when it is due and its destination there.
  void CompareIfDue(size_t Index);
  // Watching ended and the settings hold everything: the journal goes unless a comparison is
  // still due (then it marks the next start too).
  void EndJournal();
  void FileReported(TMonTask *Task, const TBackupReport &Report);
  void BackupFinished(TMonTask *Task, const QStringList &Retry);
  // Drops the finished run Run of Task (nothing when Task holds another one).
  void ReleaseRun(TMonTask *Task, const TBackupRun *Run);
  int TaskIndex(const TMonTask *Task) const;
  // Before the first run of this instance into the destination Dest: what killed instances
  // left there is removed (and logged); the record of this instance is made with the first.
  void ClearLeftBehind(const QString &Dest);

  bool FWatching = false;
  bool FStopping = false;
  // A second stop came while the stop waited: the copies were broken off, no last run follows.
  bool FStopCancelled = false;
  // The last save asked for was written (SettingsStored).
  bool FStored = false;
  // A failure of the journal was logged (once until it works again).
  bool FJournalFailed = false;
  TRunLog FLog{TRunLogOptions{.ByteOrderMark = true, .PrivateFile = true}};
  QTimer FSaveTimer;
  std::shared_ptr<TStaleTempSweep> FSweep;
  // The record of this instance's temporary names (RecordFolder) and their noting in it; the
  // destinations cleared of what killed instances left; a record that could not be made was
  // logged.
  std::unique_ptr<TWorkFileRecord> FWorkFiles;
  std::unique_ptr<TWorkFileNoting> FNoting;
  QSet<QString> FClearedDests;
  bool FRecordFailed = false;
};
