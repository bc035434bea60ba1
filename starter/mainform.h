// Trovik's main window "Start Quillory under different user account": it edits the groups (name,
// account and password, Quillory's display options, parallel processing, log folder and the
// ordered list of task files), starts the current group, edits a task file in Quillory under the
// group's account, shows Quillory's log of a task and Trovik's run log, and makes desktop
// shortcuts and scheduled tasks that run Trovik unattended. The values live in the group editor
// (starter/groupeditor.h); the runs in the group runner and the unattended run.
//
// The dialogs the window opens are replaceable (the public functions below), so that tests drive
// the window without modal loops.
#pragma once

#include "dialogs/historylist.h"
#include "dialogs/msgdialog.h"
#include "program/gui/settingsclaim.h"
#include "starter/groupeditor.h"
#include "starter/grouprun.h"
#include "starter/groups.h"
#include "starter/shortcutdlg.h"
#include "starter/unattended.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;
class TDialogPrompts;
class TRadioGroup;
class TUnicodeIniFile;

namespace trovik {

class TAppDialog;
class TMailDialog;

struct TWindowStart {
  QString IniName;      // Trovik's settings file
  QString IniPath;      // the settings folder given with "ini" (passed on to Quillory), or empty
  QString ConfigDir;    // the configuration folder (with "/")
  QString QuilloryIni;  // Quillory's own settings file (history lists, printer)
  QString QyPath;       // Quillory's program file, empty when not found
  QString JobDir;       // Quillory's default folder of task files
  QString AppPath;      // Quillory's application-data folder
  QString ProgramFile;  // this program (the target of shortcuts and scheduled tasks)
  QString ProgPath;     // the folder of installed programs (where applications are chosen)
  TStarterOptions Options;
};

// The program's version with three parts ("0.0.0" when it has none).
QString TrovikVersion();

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(const TWindowStart &Start, QWidget *Parent = nullptr);
  ~TMainForm() override;

  TStarterSettings Settings;
  TGroupEditor Editor{Settings};

  // ---- Replaceable dialogs (the defaults open the common dialogs) ----
  // The name of a new group; false when cancelled.
  std::function<bool(QString &Name)> AskGroupName;
  // The group list editor over Items (each entry's object an int: the group's position), with
  // Index the current entry in and out; false when cancelled.
  std::function<bool(TStringItems &Items, int &Index)> EditGroupNames;
  // A yes/no question at a control.
  std::function<bool(const QString &Question)> Confirm;
  // The fixed password of an account (Title names it); false when cancelled.
  std::function<bool(const QString &Title, QString &Password)> AskFixedPassword;
  // Task files to add, starting in Dir; empty when cancelled.
  std::function<QStringList(const QString &Dir)> ChooseTaskFiles;
  // The log folder; Dir comes in as the start; false when cancelled.
  std::function<bool(QString &Dir)> ChooseLogDir;
  // A log file in Dir when the expected one is missing; empty when cancelled.
  std::function<QString(const QString &Dir)> ChooseLogFile;
  // Shows a log file; QuilloryLog tells Quillory's log of a task from Trovik's run log.
  std::function<void(const QString &Title, const QString &FileName, bool QuilloryLog)> ShowLog;
  // The shortcut dialog for a desktop shortcut or a new scheduled task, offering the groups:
  // the name and the option text (the selected groups first); false when cancelled.
  std::function<bool(TShortcutKind Kind, QString &Name, QString &Options)> EditShortcut;
  // The scheduled-task wizard: AIndex -1 new task, 0 choose one; its modal result. None: there
  // is no scheduler, and SchedulerError says why.
  std::function<TModalResult(int AIndex, const QString &Task, const QString &Options)> RunWizard;
  QString SchedulerError;
  // The wizard's results the window acts on: an account problem (it is called again), and no
  // scheduled task of this program yet (a new one is offered).
  static constexpr TModalResult WizardRetry = 4;
  static constexpr TModalResult WizardNoTask = 7;
  // The mail settings: false when cancelled.
  std::function<bool(TMailData &Mail)> EditMail;
  // The application to start under an account: User and Pwd come in as the group's, and on
  // true hold the account and password, App the command line.
  std::function<bool(QString &User, QString &Pwd, QString &App)> ChooseApplication;
  // Writes the sections of the window's other parts (the application dialog's) when the settings
  // are saved, into the same file after the groups.
  std::function<void(TUnicodeIniFile &Ini)> WriteMoreSettings;
  // The desktop folder of shortcuts (with "/").
  QString DesktopFolder;

  // ---- What the window's controls do ----
  // The steps of the first showing (once): a group is made when there is none, and the current
  // one shown.
  void FormShow();
  // The group box's choice: the shown group is stored, then group Index shown.
  void ChangeGroup(int Index);
  void NewGroupClicked();
  void EditGroupsClicked();
  void UserPwdClicked();
  void PwdFixedClicked();
  void PwdPromptClicked();
  void AddTaskClicked();
  void RemoveTaskClicked();
  void MoveTask(int Step);
  void EditTaskClicked();
  void ShowQyLogClicked();
  void ShowLogClicked();
  void StartClicked();
  void StartAppClicked();
  void DesktopClicked();
  void NewWinTaskClicked();
  void EditWinTaskClicked();
  void MailBoxClicked(bool Checked);
  void MailClicked();
  void InfoClicked();
  // Writes the settings file (after the shown group was stored); false after a failure, which
  // was shown.
  bool SaveSettings();
  // The same without the message: raises EWriteError.
  void WriteSettings();
  // The unattended run when "force" was given; true then.
  bool CheckForce();
  // A second start's command line, as a start with it would take it: the first group it names
  // is shown. Refused while a run goes on and for a group that does not exist.
  THandOverReply HandOver(const TStarterOptions &Options);
  int RunErrors() const { return FRunner.ErrCount; }

  // The controls as a user sets them (nothing is stored into the group), and read back.
  void SetControlValues(const TGroupFields &Fields);
  TGroupFields ControlValues() const;
  void ClickParallel(bool Checked);
  void ClickDelay(bool Checked);
  void SelectTaskLine(int Line);
  // The texts the group box and the task list show.
  QStringList GroupItems() const;
  QStringList TaskLines() const;
  int CurrentGroupItem() const;
  bool DelayBoxEnabled() const;
  bool DelayBoxChecked() const;
  bool WaitPanelVisible() const;
  bool QyLogButtonEnabled() const;
  QString VersionText() const;

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

 private:
  void BuildWindow();
  void ConnectControls();
  // The editor's fields into the controls and back.
  void ShowFields();
  void ReadFields();
  void RefreshGroupBox();
  void RefreshTaskList();
  void UpdateDelayControls();
  void UpdateStatusControls();
  // The values of the controls stored into the shown group.
  void StoreGroup();
  void Busy(bool Running);
  bool FBusy = false;  // a run goes on

  TWindowStart FStart;
  std::unique_ptr<TDialogPrompts> FPrompts;
  // The dialogs of the window, made when first needed and kept for the run.
  std::unique_ptr<TShortcutDialog> FShortcutDialog;
  std::unique_ptr<TMailDialog> FMailDialog;
  std::unique_ptr<TAppDialog> FAppDialog;
  TGroupRunner FRunner;
  TEndActions FEndActions;
  TUnattendedRun FUnattended;
  QString FCaption;
  bool FShownOnce = false;
  bool FFilling = false;

  QComboBox *cbTasks = nullptr;
  QPushButton *bbNewGroup = nullptr, *bbEditGroups = nullptr;
  QLineEdit *edAccount = nullptr;
  QPushButton *btnUserPwd = nullptr;
  QRadioButton *rbPwdPrompt = nullptr, *rbPwdFixed = nullptr;
  QLineEdit *edLogDir = nullptr;
  QPushButton *bbLogDir = nullptr, *bbShowQyLog = nullptr;
  TRadioGroup *rgStatus = nullptr;
  QWidget *paStat = nullptr;
  QSpinBox *reWait = nullptr;
  QCheckBox *cbSplash = nullptr, *cbSound = nullptr, *cbParallel = nullptr, *cbRunAs = nullptr;
  QCheckBox *cbDelay = nullptr;
  QSpinBox *reDelay = nullptr;
  QListWidget *lbTasks = nullptr;
  QPushButton *bbAddTask = nullptr, *bbRemTask = nullptr, *UpBtn = nullptr, *DownBtn = nullptr;
  QPushButton *bbEdit = nullptr;
  QCheckBox *cbMail = nullptr;
  QPushButton *MailBtn = nullptr;
  QPushButton *bbStart = nullptr, *bbStartApp = nullptr, *bbDesktop = nullptr;
  QPushButton *bbNewWinTask = nullptr, *bbEditWinTask = nullptr, *bbShowLog = nullptr;
  QPushButton *bbInfo = nullptr, *bbHelp = nullptr, *bbQuit = nullptr;
  QLabel *laVersion = nullptr;
  QWidget *paSettings = nullptr;
};

}  // namespace trovik
