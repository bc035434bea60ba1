// Kavrin's main window: the watched folders with their tasks, the details of the selected task,
// the backup interval and background mode, the countdown to the next backup, the log, and the
// icon in the notification area while the program runs in the background. The logic lives in
// the objects it owns: the monitoring model (tasks, watchers, backup runs, daily log) and the
// backup timer (watching and countdown); the settings are read and written by kavrinsettings.
#pragma once

#include "watchdog/backuptimer.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"

#include "core/qysettings.h"
#include "program/gui/settingsclaim.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TClkProgress;
class TDialogPrompts;

namespace kavrin {

struct TStartOptions {
  QString IniName;      // Kavrin.ini
  QString QuilloryIni;  // Quillory's own settings (read only)
  QString QyPath;       // Quillory's program file, empty when not found
  QString JobDir;       // default folder for task files
  QString ConfigDir;    // where the settings (and by default the logs) are
  QString ProgramFile;  // this program, for the logon launcher
  TKavrinOptions Options;
  int TickMs = 1000;  // the countdown's second
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(const TStartOptions &Start, QWidget *Parent = nullptr);
  ~TMainForm() override;

  TMonitorModel Model;
  TBackupTimer Timer;
  TKavrinConfig Config;

  // The icon in the notification area (owned by the caller; none: no notification area). The
  // icon must outlive the window or be replaced (nullptr) before it goes.
  void SetTrayIcon(TTrayIcon *Tray);
  // The icon's menu: start an immediate backup, start or stop watching, show the window, quit.
  QMenu *TrayMenu() const { return pmTaskbar; }
  // The window closed for good (not to the background): the program ends.
  std::function<void()> OnClosedForGood;
  // A forced start could watch nothing (CheckForce): the program ends with ExitCode.
  std::function<void(int ExitCode)> OnForcedStartFailed;

  // The checks of every showing: tasks loaded, missing ones marked, the list refreshed.
  void FormShow();
  // Decides at start whether the window shows or watching begins in the background; a forced
  // start that can watch nothing ends the program (OnForcedStartFailed) without showing it.
  void CheckForce();
  // A second start's command line, as a start with it would take it: "hide" keeps the program
  // in the notification area, "force" starts watching (the window then stays where it is when
  // the program runs in the background). Refused when there is nothing to watch, and when this
  // program runs where no display is (NoDisplay) and the start asks for the window or the icon,
  // which cannot be shown then: the refusal says what runs and how to end it.
  THandOverReply HandOver(const TKavrinOptions &Options);
  bool StartMonitoring();
  void StopMonitoring();
  // A folder is set to be watched (what watching needs).
  bool AnyFolderToWatch() const;
  // Saves the settings as the window closes (SaveSettingsOnClose): false when they could not be
  // written and the user chose to keep the window open.
  bool SaveSettings();
  // Adds a folder of a task file (the file dialog's result): its only source folder, or the
  // one the user picks of several. False when nothing was added.
  bool AddFolder(const QString &TaskFile);
  // Adds Folder, a source folder of TaskFile (what picking it gives); false when nothing was
  // added.
  bool AddTaskFolder(const QString &TaskFile, const QString &Folder);
  void RemoveSelected();
  // Ends the program from outside (a session's SIGTERM): stops watching and closes for good.
  void QuitProgram();
  int IntervalSeconds() const;
  // How many pixels of the widest line of the folder list it cannot show (0: every path shows
  // whole).
  int DirListCutWidth() const;
  // The version box ("Version info").
  void ShowVersionInfo();
  // The line of the folder list at Row as it reads.
  QString DirListLine(int Row) const;
  // The rows "Show files" lists: each waiting file of the enabled tasks behind the number of its
  // folder, its name escaped as the log writes it ("No files" when none waits).
  QStringList WaitingFileLines() const;
  // The count of waiting files as the window shows it.
  QString WaitingCountText() const;
  // Edits the selected task in Quillory and checks it again when Quillory has ended.
  void EditTask();
  // Asks for one of the daily logs ("Kavrin*.log" in the folder the logs are written to) and
  // shows it in the shared text viewer, with Quillory's sections and the error lines to step
  // through.
  void ShowLogFile();
  QString LogText() const;
  bool GoStandby = false;
  // Quillory's settings ask to follow the system's light or dark mode.
  bool FollowSystemColours() const { return FFollowSystemColours; }

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

 private:
  void BuildWindow();
  void ReadQuillorySettings(const QString &FileName);
  void AddLogLine(const QString &Line);
  void RefreshDirList();
  void ShowTaskDetails();
  void ClearTaskDetails();
  void ShowIntervalView(const TIntervalView &View);
  void UpdateIntervalControls();
  void UpdateQuitButton();
  void UpdateWatchingControls();
  void TimerTicked(bool ClockReset);
  void StartupClicked(bool Checked);
  void TrayActivated();
  // The information window of a click on the icon while the window is hidden.
  void ShowTrayInfo();
  QString MonitoredDirsText() const;
  void ListPendingFiles(QStringList &Files) const;
  QString TrayTip() const;
  // Why watching cannot begin, in one line: the request to tick a folder and what keeps each
  // folder that is not disabled from being watched (a missing folder or task file).
  QString NothingToWatchText() const;
  TMonTask *SelectedTask() const;
  // Takes the window's state and the controls' values into Config and writes the settings:
  // empty, or the error text when they could not be written.
  QString WriteSettings();
  // The same raising EWriteError.
  void StoreSettings();
  // The saves the model asks for while it watches (also in the background, every few seconds
  // while changes come): a failure goes to the log, once until a save succeeds again.
  void SaveSettingsUnasked();

  TStartOptions FStart;
  // The questions and messages of the window and of the logic's operations it calls.
  std::unique_ptr<TDialogPrompts> FPrompts;
  TTrayIcon *FTray = nullptr;
  QString FProgVersName;
  // The viewer's page layout, from Quillory's settings read at start.
  TPrinterSettings FPrinterSettings;
  bool FShownOnce = false;
  bool FEditing = false;
  bool FFollowSystemColours = false;
  bool FSaveFailed = false;

  QListWidget *lbDirs = nullptr;
  QLineEdit *edTask = nullptr, *edBuDest = nullptr;
  QLabel *laBuMethod = nullptr, *laCompress = nullptr;
  QPushButton *bbFilter = nullptr;
  QPushButton *bbEdit = nullptr, *btnAdd = nullptr, *btnRemove = nullptr;
  QSpinBox *udBakCount = nullptr, *reInterval = nullptr;
  QCheckBox *cbPeriodic = nullptr, *cbSysTray = nullptr, *cbWriteLog = nullptr;
  QComboBox *cbIntUnit = nullptr;
  TClkProgress *cpWait = nullptr;
  QLabel *laCount = nullptr, *laFiles = nullptr, *laNoSched = nullptr;
  QPushButton *bbStart = nullptr, *bbStop = nullptr, *bbQuit = nullptr;
  QToolButton *bbMenu = nullptr, *sbViewFiles = nullptr;
  QMenu *pmSettings = nullptr;
  QAction *pmiStartup = nullptr;
  QMenu *pmTaskbar = nullptr;
  QAction *pmiStartImm = nullptr, *pmiStartStop = nullptr;
  QPlainTextEdit *meLog = nullptr;
  QPushButton *bbCopy = nullptr, *bbClear = nullptr, *bbShowLog = nullptr;
};

}  // namespace kavrin
