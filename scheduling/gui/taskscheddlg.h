// The scheduled-task wizard: creates a task of one of the programs' kinds, imports one from a
// task XML file, or edits one made earlier, and registers it in the scheduler's current folder.
// Up to three pages: the settings page of the main backup program's kinds (its start options),
// the schedule page with one trigger, and the account page. Tasks run as the user who registers
// them; no other account and no password is taken or stored.
//
// Modal results: mrOk registered; mrCancel cancelled, refused or failed; WizardAccountError the
// registration failed for a reason of the account (the caller may call again);
// ChooserChanged the chooser was left after a deletion or without a selection; ChooserNoTask no
// task of the program in mode 0 (paStarter).
//
// Execute is split into Prepare (entry, finding or making the task, loading the controls), the
// modal loop and Finish (writing the task and registering it), so that tests drive the wizard
// without a modal loop. The form lives for the whole run of a program. GUI thread only.
#pragma once

#include "dialogs/msgdialog.h"
#include "scheduling/gui/advancedscheduledlg.h"
#include "scheduling/gui/programoptions.h"
#include "scheduling/gui/taskkinds.h"
#include "scheduling/scheduler.h"
#include "scheduling/taskbackend.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class TCheckComboBox;

inline constexpr TModalResult WizardAccountError = 4;

// True when a registration failed for a reason of the account: a refused logon (the low 16
// bits of the code in 1326 to 1332). Any other failure, an invalid parameter too, is not.
bool IsAccountError(uint32_t Code);

// Weekday masks: Sunday-first (bit 0 Sunday .. bit 6 Saturday) and Monday-first (bit 0 Monday
// .. bit 6 Sunday); other bits are dropped.
int WeekdaysToMondayFirst(int SundayFirst);
int WeekdaysToSundayFirst(int MondayFirst);

// The schedule kinds of the page, in the order of its radio group.
enum TCycleItem { ciDaily, ciWeekly, ciMonthly, ciOneTime, ciLogon, ciWakeUp };

class TTaskScheduleDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TTaskScheduleDialog(QWidget *Parent = nullptr);
  ~TTaskScheduleDialog() override;

  void InitTaskScheduler(TWinTaskScheduler *ATaskSchedule) { TaskSchedule = ATaskSchedule; }
  bool IsAvailable() const { return TaskSchedule != nullptr; }

  // AIndex -2 imports the task XML file ATask as a new task, -1 makes a new task, 0 lets the
  // user choose a task of the running program, n > 0 edits the task at position n (1-based).
  // ATask is the subject: the task files (comma-separated, quotes protect commas) of the main
  // program's kinds, the schedule's name, the starter's group names or the Thunderbird profile
  // name. AOptions are the options that follow it on a new task's command line; for paSchedule
  // and paZelvane the wizard writes the subject itself as the first argument, quoted when it
  // holds a blank. An existing task keeps its arguments.
  TModalResult Execute(int AIndex, int ATrgIndex, TQyAction AQyAction, const QString &APath,
                       const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                       bool Retry);
  TModalResult Execute(int AIndex, TQyAction AQyAction, const QString &APath, const QString &ATask,
                       const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
  TModalResult Execute(int AIndex, TQyAction AQyAction, const QString &APath, const QString &ATask,
                       const QString &AOptions, bool Retry);

  // The three steps of Execute. Prepare gives mrNone when the pages are ready to be shown,
  // else the result of the call. Finish takes the modal result of the pages.
  TModalResult Prepare(int AIndex, int ATrgIndex, TQyAction AQyAction, const QString &APath,
                       const QString &ATask, const QString &AOptions, bool Retry);
  TModalResult Finish(TModalResult Result);
  // The task's 0-based folder index (-1 for a new one) and the trigger's index after Prepare or
  // Finish.
  int TaskNr() const { return FTaskNr; }
  int TrgNr() const { return FTrgNr; }
  QString TaskName() const { return FTaskName; }
  // The definition being edited between Prepare and Finish.
  TWinTask *EditedTask() const { return FTask; }

  // 1-based position of the first task whose user data is KindUserData(AQyAction, UserId),
  // the subject compared as KindSubjectCase says; 0 when none.
  int GetUserTask(TQyAction AQyAction, const QString &UserId);
  // "Status", "Last run time" and "Next run time" lines of the task at the 1-based position;
  // empty for any other position.
  QString GetStatus(int AIndex);
  // Starts the task at the 1-based position now; errors are shown.
  void RunTask(int AIndex);
  // Deletes the task at the 1-based position; a refusal shows the folder's message.
  void DeleteTask(int AIndex);
  // One task of GetActiveTasks: its name and its 0-based folder index.
  struct TActiveTask {
    QString Name;
    int Index = -1;
    bool operator==(const TActiveTask &) const = default;
  };
  // Replaces AList by the tasks of the folder, in folder order, whose program action runs the
  // program file AFilter (IndexOfApp: a path compares its file name only). Returns 0.
  int GetActiveTasks(const QString &AFilter, QList<TActiveTask> &AList);
  // Deletes one trigger of the task at the 1-based position and registers it again.
  TModalResult DeleteTrigger(int AIndex, int ATrgIndex);
  // The message for a scheduler that could not be connected.
  static QString TaskSchedErrorText(uint32_t Code);

  // Page navigation as the buttons do it.
  void NextClicked();
  void BackClicked();
  void ShowSchedulePage();
  void SetDefaults(const QDateTime &Now);
  void SetSecondsControls(int Seconds, QSpinBox *Edit, QComboBox *Unit);
  int GetSecondsFromControls(bool Checked, const QSpinBox *Edit, const QComboBox *Unit) const;
  // The settings page's values as a record, and the record into the controls.
  TProgramOptions ProgramOptions() const;
  void SetProgramOptions(const TProgramOptions &Options);
  // Opens the advanced settings on AdvSet (the buttons of the step pages).
  void EditAdvancedSettings();
  // The user-defined wake-up query (the memo dialog) and the default one.
  void EditWakeUpQuery();
  void ResetWakeUpQuery();
  QString WakeUpQuery() const { return wut; }
  // The step page of the schedule kind (0 to 4) or the account page (5) that shows.
  int StepIndex() const;
  bool OnSettingsPage() const;

  // Set by InitTaskScheduler; never owned.
  TWinTaskScheduler *TaskSchedule = nullptr;
  bool ShowProgPage = false;
  TQyAction QyAction = paBackup;
  QString FPath;
  QString ActionText;
  TAdvancedSettings AdvSet;
  int ActErr = 0;
  // The running program's file; the program of every task written points into its folder.
  QString ProgramFile;
  // The questions and dialogs the wizard opens, replaceable by tests and special callers:
  // the name of a new task (true on OK), the arguments and name of a starter task chosen in
  // mode 0 (true on OK), the advanced settings (true on OK).
  std::function<bool(QString &Name)> AskTaskName;
  std::function<bool(const QString &Names, QString &Name, QString &Arguments)> EditStarterTask;
  std::function<bool(TAdvancedSettings &Settings)> EditAdvanced;
  // Runs "loginctl" for the account page.
  TCommandRunner RunCommand;

  // Common parts.
  QLineEdit *edJobName;
  QStackedWidget *pcMain;
  QWidget *tsProgram;
  QWidget *tsSchedule;
  QPushButton *btnBack;
  QPushButton *btnNext;
  QPushButton *btnCancel;
  // Settings page.
  QLabel *laTasks;
  QLineEdit *edTasks;
  QPushButton *btnTask;
  QLineEdit *edOptions;
  QLineEdit *edUserOptions;
  QLineEdit *edWorkDir;
  QPushButton *btWorkDir;
  QLineEdit *edIniFile;
  QComboBox *cbxPrompt;
  QLabel *laWait;
  QSpinBox *reWait;
  QLabel *laSeconds;
  QCheckBox *cbHide;
  QGroupBox *rgEnd;
  QButtonGroup *FEndGroup;
  QPushButton *bbErrorAction;
  QComboBox *cbLog;
  QCheckBox *cbParallel;
  QComboBox *cbxPriority;
  // Schedule page.
  QGroupBox *rgCycle;
  QButtonGroup *FCycleGroup;
  QLabel *laTrigger;
  QCheckBox *cbEnabled;
  QStackedWidget *pcSteps;
  QWidget *tsDaily, *tsWeekly, *tsMonthly, *tsOneTime, *tsEvent, *tsUser;
  QList<QDateEdit *> DatePickers;  // daily, weekly, monthly, one time, event
  QList<QTimeEdit *> TimePickers;
  QRadioButton *rbEveryDay;
  QRadioButton *rbSkipDays;
  QSpinBox *reDays;
  QLabel *laDays;
  QSpinBox *reWeeks;
  QList<QCheckBox *> WeekdayBoxes;  // Monday .. Sunday
  QRadioButton *rbDayOfMonth;
  TCheckComboBox *ccMonthDays;
  QRadioButton *rbSpecialday;
  TCheckComboBox *ccMonthStart;
  TCheckComboBox *ccWeekdays;
  QList<QCheckBox *> MonthBoxes;  // January .. December
  QCheckBox *cbRandom;
  QSpinBox *reRandom;
  QComboBox *cbRndUnit;
  QLabel *laEvent;
  QLabel *laUser;
  QCheckBox *cbActivate;
  QCheckBox *cbDelay;
  QSpinBox *reDelay;
  QComboBox *cbDelUnit;
  QPushButton *btUserEvent;
  QPushButton *btDefaultEvent;
  // Account page.
  QLineEdit *leDesc;
  QLineEdit *edUser;
  QLabel *laAccount;
  QCheckBox *cbLinger;
  QLabel *laLinger;
  QLabel *laScheduler;

 private:
  int FTaskNr = 0;
  int FTrgNr = 0;
  int FTrgIndex = -1;  // the trigger edited, -1 for a new one
  QString FTaskName;
  QString FOldName;  // the name the edited task was registered under, when it differs
  QString FArgs;
  QString FSubject;                 // ATask of the call
  TQyAction FWriteKind = paBackup;  // the kind the task is written as (options may change it)
  bool FIsNew = false;
  std::unique_ptr<TWinTask> FNewTask;
  TWinTask *FTask = nullptr;
  TWinTaskTriggerType FPrevKind = ttDaily;
  QString wut;
  bool FSyncing = false;
  bool FLingerWas = false;

  // Buddies of the labels, mnemonics, arrow keys in radio button sets and the tab order.
  void SetUpKeyboard();
  // The focus to the first control of the page that shows.
  void FocusFirstControl();
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

  TWinTaskFolder *Folder() const;
  // The task at a 1-based position of the folder; nullptr outside it.
  TWinRegisteredTask *TaskAt(int AIndex) const;
  void SetKindTexts();
  bool AskValidName(QString &Name);
  TModalResult LoadControls(bool Retry);
  bool LoadTrigger(int Index);
  void WriteTrigger();
  TModalResult Register();
  void UpdateWaitControls();
  void UpdateOptionsText();
  void UpdateRunEvery();
  void UpdateMonthlyMode();
  void UpdateLogonControls();
  void LoadLinger();
  void ApplyLinger();
  void SyncDates(QDateEdit *Source);
  void SyncTimes(QTimeEdit *Source);
  void WeekdayClicked(QCheckBox *Box);
  void MonthClicked(QCheckBox *Box);
  void UnitChanged(QSpinBox *Edit, QComboBox *Unit);
  void AddTaskFiles();
  void ChooseWorkDir();
  void ErrorActionClicked();
  QDateTime ChosenStart(int Step) const;
};
