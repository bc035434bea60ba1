// Pholix's main window: the connected devices, the open device's data, its folder tree with a
// tick for each folder to back up, the files of a folder, the backup options, the buttons of
// tasks and runs, and the progress log. The logic lives in the objects it owns: the device
// browser (device list, tree and file list), the progress log, the backup run and the task and
// settings files.
#pragma once

#include "devicebackup/backuprun.h"
#include "devicebackup/devicebrowser.h"
#include "devicebackup/pholixsettings.h"
#include "devicebackup/taskfile.h"

#include "core/qysettings.h"
#include "engine/filters/textfilter.h"
#include "program/gui/settingsclaim.h"

#include <QDate>
#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QSpinBox;
class QTreeView;
class TDialogPrompts;
class TRadioGroup;

namespace pholix {

struct TStartOptions {
  QString IniName;        // Pholix.ini
  QString DataFolder;     // settings, logs (with "/")
  QString TaskFolder;     // task files (with "/")
  QString QyPath;         // Quillory's program file, empty when not found
  QString ProgramFile;    // this program, for the desktop shortcut
  QString DesktopFolder;  // where the desktop shortcut goes
  TPholixCommandLine CommandLine;
  // The device backends (all of this system's by default).
  std::vector<std::shared_ptr<DeviceBackend>> Backends = AllDeviceBackends();
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(const TStartOptions &Start, QWidget *Parent = nullptr);
  ~TMainForm() override;

  // ---- Devices ----
  // Empties the log, writes Header (when not empty) and lists the devices; the device box, the
  // tree and the file list are emptied. The number of devices.
  int LoadDeviceList(const QString &Header = QString());
  // Opens the device at Index and shows its data and folders; with SelectAll every storage is
  // ticked.
  void SelectDevice(int Index, bool SelectAll = true);
  TDeviceBrowser &Browser() { return FBrowser; }
  QStringList DeviceListItems() const;
  // A key pressed in the device list.
  void PressDeviceListKey(Qt::Key Key);
  // A device is about to open where the arrow keys left the highlight.
  bool DeviceOpenPending() const;
  // The device list takes the focus for Reason (Tab, the window active again).
  void FocusDeviceList(Qt::FocusReason Reason);
  // The texts of the controls that carry a mnemonic, with their "&".
  QStringList MnemonicTexts() const;
  QString DeviceCaption() const;
  QString DeviceInfoText() const;  // the labels of the device box, one per line
  // The files of the folder ObjectIndex in the file list (a click on its node).
  void ShowFolderFiles(int ObjectIndex);
  // Moves the divider between the folder tree and the file list so that the list is Width
  // pixels wide (as a drag of the divider does), and the width the list gives the names then.
  void SetFileListWidth(int Width);
  int FileNameColumnWidth() const;

  // ---- Log ----
  QStringList LogLines() const { return FLog.Lines(); }
  QString LastDirText() const;

  // ---- Tasks ----
  // Loads the task file FileName into the window (device, folders, options); false when it
  // cannot be read (the user was told once, and the window keeps what it had) or its device is
  // not connected and the user gives up.
  bool LoadTask(const QString &FileName);
  // Saves the window's task as FileName; false when it could not be written (the user was told).
  bool SaveTask(const QString &FileName);
  const QString &TaskName() const { return FTaskName; }
  TEditStatus EditStatus() const { return FEditStatus; }
  bool SaveEnabled() const;
  bool ShortcutEnabled() const;
  // 0 go on, 1 go on (nothing to save, no task), 2 cancel (CheckSaveTask).
  int CheckSaveTask();
  // The desktop shortcut of the task, after asking; false when none was made.
  bool CreateShortcut();

  // ---- Backup ----
  // "Start backup": empties the log and backs up the ticked folders. False (nothing done) while
  // a run is under way.
  bool StartBackup();
  bool Running() const { return FBusy || FRun.Running(); }
  // The start-up work of the command line: the device list, the task loaded, and with "force"
  // run (with "close" its log saved and the window closed).
  void RunStartTask();
  // The task of the command line run at once, unattended (nothing waits for an answer; with
  // "close" its log is saved): its exit code (TPholixExitCode).
  int RunForcedTask();
  // A second start's command line, as a start with it would take it: its task loaded or (with
  // "force") run, after the window's own start-up work. Refused while a backup runs, when the
  // task file cannot be read, and for a forced run while the window's task has unsaved changes
  // (nobody is there to answer whether to keep them).
  THandOverReply HandOver(const TPholixCommandLine &CommandLine);
  // The exit code of the unattended run (TPholixExitCode); 0 when none ran.
  int ExitCode() const { return FExitCode; }
  // Called as each folder's files are copied, with its device path (after the window showed it).
  std::function<void(const QString &Path)> OnFolder;

  // ---- Options ----
  // The options as the controls hold them (StoreTimeSlot included), and showing options.
  TBackupOptions Options();
  void ShowOptions(const TBackupOptions &Options);
  void SetCompress(bool Compress, bool AsZip);
  bool ZipCompressShown() const;
  void SetOverwrite(int Mode);
  void SetArchiveBit(bool Value);
  void SetDestination(const QString &Text);
  QString Destination() const;
  QStringList DestinationHistory() const;
  void SetTimeSlotMode(int Mode);
  int TimeSlotMode() const;
  void SetFromDate(const QDate &Date);
  void SetToDate(const QDate &Date);
  void SetDayTime(const QTime &Time);
  void SetDays(int Days);
  QDate FromDateValue() const;
  QDate ToDateValue() const;
  // The from-picker shows a time of day ("Today from").
  bool FromIsTimePicker() const;
  // Which time-slot controls show: "from", "to", "days".
  QStringList TimeSlotControlsShown() const;
  QString FilterText() const;
  // The list of never compressed types as the dialog returns it (an empty entry shows as
  // "<ohne>" and is never kept as a type).
  void SetNoCompList(const QStringList &Types);
  QStringList NoCompListShown() const;
  // Inserts Placeholder where the caret was when the destination lost the focus (at the end
  // when it was never placed); RememberCaret places it as leaving the box does.
  void RememberCaret(int Position);
  void InsertPlaceholder(const QString &Placeholder);
  // "Reset to default configuration", after asking.
  void ResetOptions();

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  // Closes the window (and ends the program) when a termination signal came during a run.
  void CloseAfterStopRequest();
  // The unattended run of the task that CommandLine names (RunForcedTask).
  int RunTask(const TPholixCommandLine &CommandLine);
  void CreateControls();
  void ConnectControls();
  void AddLogLine(const QString &Text, int Indent);
  // The device list box filled from the browser's list.
  void ShowDeviceList();
  // Opens the device the list's highlight is on, unless it is open already.
  void OpenHighlightedDevice();
  void ShowDeviceInfo();
  void FitFileColumns();
  void ClearDeviceInfo();
  void UpdateCaption();
  void SetEditStatus(TEditStatus Status);
  void Changed() { SetEditStatus(esChanged); }
  void ShowTimeSlot();
  void StoreTimeSlot();
  void ArrangeTimeSlotControls();
  void ShowFilterText();
  void UpdateCompressionControls();
  void ShowNoCompList();
  void UpdateRunControls();
  // The device of a task: its index, asking to connect it while it is missing (with Ask); -1
  // when the user gives up, or without Ask when it is missing.
  int OpenTaskDevice(const TDeviceTask &Task, bool Ask = true);
  // Reads the task file FileName into Task (the options it lacks are the window's); false when
  // it cannot be read, after telling the user.
  bool ReadTask(const QString &FileName, TDeviceTask &Task);
  // Shows Task, read from FileName: its device, folders and options; false when its device is
  // not connected and the user gives up (without Ask: when it is not connected).
  bool ShowTask(const QString &FileName, const TDeviceTask &Task, bool Ask = true);
  // Opens the task file FileName as the user asked for it: read, then the log emptied and the
  // task shown.
  void OpenTaskFile(const QString &FileName);
  TDeviceTask CurrentTask();
  bool SaveTaskAs();
  // Where the task dialogs start.
  QString TaskDialogStart() const;
  void OpenTaskClick();
  // Saves the settings as the window closes (SaveSettingsOnClose): false when they could not be
  // written and the user chose to keep the window open.
  bool SaveSettings();
  void LoadSettings();
  void EditFilter();
  void EditNoCompList();
  void PickPlaceholder();
  void PickDestination();
  void CopyLog();

  TStartOptions FStart;
  std::unique_ptr<TDialogPrompts> FPrompts;
  TDeviceBrowser FBrowser;
  // The folders of the loaded task that its device lacks (named when a run starts).
  QStringList FMissingDirs;
  // Opens the highlighted device once the arrow keys rest on it.
  QTimer *FDeviceOpenTimer = nullptr;
  static constexpr int DeviceOpenPauseMs = 600;
  TBackupLog FLog;
  TDeviceBackupRun FRun;
  TTextFilter FFilter{true, true};
  TTimePeriod FPeriod;
  QStringList FNoComp;
  QString FTaskName;
  QString FDeviceSerial;
  TEditStatus FEditStatus = esNew;
  int FCaretPos = -1;
  int FExitCode = 0;
  bool FShown = false;
  bool FDeviceListLoaded = false;  // by the user or the start-up work
  bool FStartTaskDone = false;     // the start-up work of the command line began
  bool FBusy = false;     // a run is under way
  bool FFilling = false;  // controls are being filled: no change is marked

  QListWidget *lbDevices;
  QPushButton *bbRefresh;
  QGroupBox *gbDevice;
  QLabel *laManu, *laDesc, *laType, *laPower, *laFirmware;
  QLabel *imgWarning;
  QTreeView *tvObjects;
  QTreeView *lvFiles;
  QSplitter *FBrowseSplitter;
  QComboBox *edDestDir;
  QPushButton *bbPhDir, *bbDestDir;
  QGroupBox *paFileProc;
  QCheckBox *cbComp, *cbZipComp;
  QLabel *lbComp;
  QListWidget *NoCompList;
  QPushButton *bbNoComp;
  QGroupBox *gbTimeSlot;
  QComboBox *cbTimeSlot;
  QDateTimeEdit *FromDate;
  QDateEdit *ToDate;
  QLabel *lbFrom, *lbTo, *lbDays;
  QSpinBox *reDays;
  QGroupBox *gbFilter;
  QLineEdit *edFilterMask;
  QLabel *lbRegular;
  QPushButton *FilterBtn;
  TRadioGroup *rgOverwrite;
  QCheckBox *cbArchive;
  QPushButton *bbReset, *bbOpen, *bbSave, *bbSaveAs, *bbShortcut, *bbStart, *bbHelp, *bbInfo,
      *bbQuit;
  QLineEdit *edLastDir;
  QPlainTextEdit *meProgress;
  QPushButton *bbCopy;
};

}  // namespace pholix
