// A backup run of device folders: every file of the chosen folders (and their subfolders) is
// copied into the destination through the engine's writing worker - plain, as .gz or as a
// single-member zip file - as the options say (filter, time slot, never-compressed types,
// overwrite mode, archive bit). The run writes its progress log line by line; the unattended
// run of a task file (RunPholixTask) lists the devices, loads the task, runs it and saves the
// log "px-<task>.log" without ever waiting for the user.
#pragma once

#include "devicebackup/pholixsettings.h"
#include "devicebackup/storedname.h"
#include "devicebackup/taskfile.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TPortableDevice;
class TPortableDeviceContent;
class TPortableDeviceManager;
class TPortableDeviceObject;
class TPrompts;
class TWorkerHost;
class TWorkFileRecord;
namespace platform {
struct FileStatus;
}

// ---- Pieces of the run ----

// ADest with the device placeholders (DevicePlaceholders, core/placeholders.h) replaced, for
// the present moment of the placeholder clock: "%device%" by ADeviceName, the others by the
// date. No other placeholder is touched. "%yaw%" is the ISO week-numbering year and week.
QString ExpandDestPlaceholders(const QString &ADest, const QString &ADeviceName);

// The time a file's last write is compared with: the device's local LastWriteTime as UTC.
QDateTime DeviceFileTime(double LastWriteTime);
// Whether T (DeviceFileTime) lies in Period, Today being the local date the folder's copy
// began. The slot's dates and times are local ones: they are compared with T's local date and
// time.
bool InTimeSlot(const TTimePeriod &Period, const QDateTime &T, const QDate &Today);

// The progress log: lines with their indent, as the window shows them and the log file keeps
// them.
class TBackupLog {
 public:
  using TLineEvent = std::function<void(const QString &Line)>;
  // Line: each line as added (with its indent); Replace: the last line rewritten.
  void SetOnLine(TLineEvent Line, TLineEvent Replace = {});
  // Appends AIndent blanks and AText as a new line.
  void AddLogLine(const QString &AText, int AIndent);
  // Rewrites the last line (a running count); appends it when there is none.
  void ReplaceLastLine(const QString &AText, int AIndent);
  void Clear();
  const QStringList &Lines() const { return FLines; }
  // Writes the lines to FileName as UTF-8 with byte-order mark, replacing it as a whole.
  // False with Error when it cannot be written.
  bool Save(const QString &FileName, QString &Error) const;

 private:
  QStringList FLines;
  TLineEvent FOnLine, FOnReplace;
};

// What a run did.
struct TBackupResult {
  int Copied = 0;              // files copied without error, all folders
  int Failed = 0;              // files whose copy failed (or whose data could not be opened)
  bool Refused = false;        // a run was under way already: nothing was done
  bool NoFolder = false;       // no folder was chosen
  bool NoDestination = false;  // the destination is empty or not absolute: nothing was done
  QString DeviceError;         // the device failed and the run ended early: its message
};

// One backup run at a time. The owner keeps the object; Run may be called again after it
// returned.
class TDeviceBackupRun {
 public:
  // The log and the prompts belong to the caller and outlive the run.
  TDeviceBackupRun(TPrompts &Prompts, TBackupLog &Log);
  ~TDeviceBackupRun();
  TDeviceBackupRun(const TDeviceBackupRun &) = delete;
  TDeviceBackupRun &operator=(const TDeviceBackupRun &) = delete;

  // Unattended: a device failure goes to the log and standard error, never to a message box.
  void SetUnattended(bool Value) { FUnattended = Value; }
  // The folder where each run notes what it makes and removes again itself (temporary files,
  // the folders a destination's rules are learnt in), so that a later run removes what a killed
  // one left (PholixRecordFolder). Empty (the default): nothing is noted or removed.
  void SetRecordFolder(const QString &Folder) { FRecordFolder = Folder; }
  // Called with the device path of each folder as its files are copied (the window's field).
  void SetOnFolder(std::function<void(const QString &Path)> Handler);

  // Backs up the folders Folders (indexes of Device's content, in selection order). While a
  // run is under way (also from a handler called by it) another one is refused.
  TBackupResult Run(TPortableDevice &Device, const QList<int> &Folders,
                    const TBackupOptions &Options);
  // True while Run is under way: the window refuses a second start and closing meanwhile.
  bool Running() const { return FRunning; }

 private:
  struct TBatch;
  struct TFolderRun;
  void CopyFolder(TFolderRun &Folder, int AIndex, const QString &ARelPath);
  // Makes and opens the folder RelDir below the destination for the files of the device folder
  // Object (a content index).
  void OpenFolderPlace(TFolderRun &Folder, const QString &RelDir, int Object);
  // Whether the folder Name in ParentRel below the destination is one this run opened for
  // another device folder than Object (a content index).
  bool FolderOfAnother(TFolderRun &Folder, const QString &ParentRel, const QString &Name,
                       int Object);
  // The path below the destination of the folder Object (storage and folders by their stored
  // names), older copies of them taken over on the way.
  QString StoredFolderPath(TFolderRun &Folder, TPortableDeviceObject &Object);
  // Renames the copy an older version of the program made of the folder Object in ParentRel to
  // its stored name, where it is that folder's (Twins: the case twins beside it, CaseTwins).
  void TakeOverOlderFolder(TFolderRun &Folder, const QString &ParentRel,
                           TPortableDeviceObject &Object, const TStoredName &Stored,
                           const QSet<QString> &Twins);
  // The file of the open folder (an index of its Claims' Files) other than File whose copy this run
  // wrote where the destination takes the name Leaf (Status: what stands there) to be; -1 when
  // none.
  int CopyOfAnother(TFolderRun &Folder, const QByteArray &Leaf, const platform::FileStatus &Status,
                    int File);
  // Whether the open folder lists the name Leaf letter for letter (a destination blind to letter
  // case finds a file under any case of its name).
  bool ListsName(TFolderRun &Folder, const QByteArray &Leaf);
  // Renames the copy From of the open folder to To, the stored name Stored of the device file
  // Given, never replacing. A compressed copy is renamed only when it holds that file's name
  // inside (HoldsNameOf).
  bool RenameCopy(TFolderRun &Folder, const QString &From, const QString &Given,
                  const TStoredName &Stored, const QString &Suffix);
  // Runs the open batch first when it is to write one of Names.
  void SettleNames(TFolderRun &Folder, const QStringList &Names);
  // Renames the copy an older version of the program made of the file File of the open folder
  // (an index of its Claims' Files) to its stored name Stored, where it is that file's: the older
  // name taken over, or empty. A copy under such a name that stays where it is, as no file of the
  // folder is proven to be it and none is stored under its name now, is told in Notes (once in
  // the folder).
  QString TakeOverOlderFile(TFolderRun &Folder, int File, const TStoredName &Stored,
                            QStringList &Notes);
  // Whether the device of Folder is no longer connected.
  bool DeviceGone(TFolderRun &Folder);
  // Raises EOleSysError (one line: the device is gone) when it is, once the lines the open batch
  // has decided are logged.
  void CheckDevice(TFolderRun &Folder);
  // Decides about the file AIndex of the open folder and queues its copy.
  void CopyFile(TFolderRun &Folder, int AIndex);
  // Copies the queued files of the folder and logs each file decided since the last batch.
  void RunBatch(TFolderRun &Folder);
  // The folder cannot be written: one line says why (Failure names the folder), and its files
  // are no longer tried.
  void StopFolder(TFolderRun &Folder, const QString &Failure);

  TPrompts &FPrompts;
  TBackupLog &FLog;
  std::function<void(const QString &)> FOnFolder;
  std::unique_ptr<TWorkerHost> FHost;
  bool FUnattended = false;
  bool FRunning = false;
  QString FRecordFolder;
  TWorkFileRecord *FLeftovers = nullptr;  // while a run notes what it makes
};

// ---- Devices and tasks ----

// The log line writer of the device reading (ReadDeviceContent) that writes into Log.
std::function<void(const QString &Text, int Indent, bool ReplaceLast)> LogLineOf(TBackupLog &Log);

// The index in Manager's device list of the task's device: the device with DeviceSerial when
// one is given and connected, else the first device named DeviceName (ignoring case) whose
// serial is empty or unknown to the task; -1 when none. The devices are opened to read their
// serial numbers (the last one opened stays the manager's current device). When the name fits
// several devices, Ambiguity (when given) receives a line that says so and which one was taken.
int FindTaskDevice(TPortableDeviceManager &Manager, const QString &DeviceName,
                   const QString &DeviceSerial, QString *Ambiguity = nullptr);
// The content index of the task folder Dir (TaskDirText) in Content, -1 when it holds none.
int TaskFolderIndex(const TPortableDeviceContent &Content, const QString &Dir);
// The text a task keeps for the folder object Folder (TaskDirText of its given names).
QString TaskFolderText(TPortableDeviceObject &Folder);
// The content indexes of the task folders Dirs that Content holds, at any depth, in their
// order; each once.
QList<int> TaskFolderIndexes(const TPortableDeviceContent &Content, const QStringList &Dirs);

// Empties Log, writes Header (when not empty), lists the devices anew and logs their count;
// returns it. A backend that fails is logged ("*** " and its message, also on standard error
// when Unattended); the devices of the others are listed all the same.
int LoadDeviceList(TPortableDeviceManager &Manager, TBackupLog &Log, const QString &Header,
                   bool Unattended);

// Opens the device of Task (FindTaskDevice) and reads its whole content, logging it as the
// window does (ReadDeviceContent).
// The device is ready when more than its root was read. While it is not: with Prompts, the
// user is asked whether to connect it and try again (the device list is loaded anew for each
// attempt); without, nothing is asked. nullptr when the device is not there (the manager then
// holds no device of the task: a window clears its tree and file list).
TPortableDevice *OpenTaskDevice(TPortableDeviceManager &Manager, const TDeviceTask &Task,
                                TBackupLog &Log, TPrompts *Prompts);

// ---- Unattended run ----

// The log line of a task folder Dir (TaskDirText) that the device lacks.
QString MissingFolderLine(const QString &Dir);
// The line a run begins with: "==> Start: " and the time, " - Backup task: " and the task
// file's name when there is one.
QString RunStartLine(const QDateTime &Start, const QString &TaskName);
// The line a run ends with: "==> Backup finished: ", the time and how long the run took.
QString RunEndLine(const QDateTime &Start, const QDateTime &End);

// The first line of an unattended run's log (with "force" and "close"): the program's name, its
// bitness and its version, "Pholix - 64-bit (1.2.0.0)".
QString UnattendedLogHeader();
// True when an object whose listing failed lies in one of Folders (content indexes) or below.
bool HasReadErrorsBelow(TPortableDeviceContent &Content, const QList<int> &Folders);

// Exit codes of an unattended run.
enum TPholixExitCode {
  peOk = 0,           // the task ran and every file was copied
  peCopyErrors = 1,   // some files could not be copied
  peTaskError = 2,    // the task file could not be read, or names no usable destination
  peDeviceError = 3,  // the device is not connected or failed during the run
  peLogError = 4,     // the run went well but its log could not be saved
  peCancelled = 5     // a termination signal ended the run
};

struct TPholixTaskRun {
  TPholixCommandLine CommandLine;
  QString DataFolder;      // where the log file goes (with or without "/")
  TBackupOptions Current;  // the options in use, for what the task file lacks
};

// The unattended start of a task ("force" on the command line): lists the devices, loads the
// task, runs it and - with "close" - saves the log. Never asks anything and shows no message
// box: errors go to Log and standard error. The result is a TPholixExitCode. Without "force"
// the task is not run (peOk when it could be loaded). A stop request (core/stoprequest.h) ends
// the listing or the copying before the next folder or file: "run cancelled" is logged.
int RunPholixTask(const TPholixTaskRun &Run, TPrompts &Prompts, TPortableDeviceManager &Manager,
                  TBackupLog &Log);
