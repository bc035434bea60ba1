// Zelvane's main window: the selected Thunderbird profile and its mail folder, the backup
// folder, the backup options on four pages (Settings, Options, Status window, Selections) and
// the buttons that back up, restore and move the profile. The logic is the model it owns
// (TZelvaneModel): the window shows its fields and calls its operations. Closing the window
// saves the task when it was changed and writes the settings, whichever way it is closed.
#pragma once

#include "program/gui/settingsclaim.h"
#include "thunderbird/zelvanemodel.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class TDialogPrompts;
class TRadioGroup;
class TTaskScheduleDialog;
class TWinTaskScheduler;
class TmMailer;

namespace zelvane {

// "Multiple profiles found": the profiles by their names, OK (or a double click) and Cancel.
class TSelectProfileDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectProfileDialog(QWidget *Parent = nullptr);
  // Shows List with Key's profile selected (the default one when Key is empty); true and the
  // chosen key in Key after OK.
  bool Execute(TProfileList &List, QString &Key);

  QListWidget *lbProfiles;
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(const TZelvaneStart &Start, QWidget *Parent = nullptr);
  ~TMainForm() override;

  TZelvaneModel &Model() { return *FModel; }
  // Edits the task's mail settings (true on OK); by default the mail settings form, tests put
  // their own here.
  std::function<bool(taskfiles::TMailData &Data, taskfiles::TMailMode &Mode)> EditMailSettings;
  TPrompts &Prompts();

  // The checks of the first showing: prerequisites, backup folder, profile; the window closes
  // when one of them fails. False then.
  bool FormShow();
  // The unattended run when "force" was given (the window is never shown); true then.
  bool CheckForce();
  // A second start's command line, as a start with it would take it: the profile it names is
  // selected. Refused while a run goes on, for a profile that does not exist and for options
  // the open window cannot take (another task, log or excluded folders).
  THandOverReply HandOver(const TZelvaneOptions &Options);
  // What goes on in the window, in one sentence; empty when nothing does.
  QString ActivityText() const;

  // What the buttons do.
  void StartBackup();
  void StartRestore();
  void MoveMailData();
  void SelectProfileClicked();
  // "Create Desktop shortcut to start backup" and "Create scheduled task".
  void MakeShortcut();
  void MakeScheduledTask();
  // "Send mail after backup" as the user clicks it, and its "Edit" button.
  void SetMailChecked(bool On);
  void EditMail();
  void ShowFiles();
  // "Quit program and save settings".
  void QuitClicked();

  // The controls' states as the user sets them (each runs the control's handler).
  void SetEncryptChecked(bool On);
  void SetFixPasswordChecked(bool On);
  void SetSyncChecked(bool On);
  void SetBackupDirText(const QString &Text);
  void SetStatusChoice(int Choice);
  bool EncryptChecked() const;
  bool FixPasswordChecked() const;
  bool PasswordButtonEnabled() const;
  QString ProfileText() const;
  QString MailDirText() const;
  QString BackupDirText() const;
  bool WaitSecondsVisible() const;
  bool MailChecked() const;
  // The page of the options (0 Settings, 1 Options, 2 Status window, 3 Selections).
  void ShowPage(int Index);

  // The controls from the model's fields (after a profile was chosen or its task read).
  void ShowTask();

 protected:
  void closeEvent(QCloseEvent *Event) override;
  // F11 anywhere in the window shows the text about the focused control.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void BuildWindow();
  void ShowProfile();
  void ShowSelections();
  void TakeStatusControls();
  void EditFilterList(const QString &Caption, QString &List);
  void SelectBackupDir();
  void UseVolumeName();
  void InsertPlaceholder();
  void ShowLog();
  void ShowInfo();
  void ShowControlHelp();
  QPoint MessagePos() const;

  std::unique_ptr<TDialogPrompts> FPrompts;
  std::unique_ptr<TZelvaneModel> FModel;
  std::unique_ptr<TmMailer> FMailer;
  std::unique_ptr<TWinTaskScheduler> FScheduler;
  uint32_t FSchedulerStatus = 0;
  TTaskScheduleDialog *FWizard = nullptr;
  bool FLoading = false;
  bool FClosing = false;
  // What goes on (a run, with the questions it asks): a second start is told which.
  enum TActivity { atNone, atBackup, atRestore, atMove };
  TActivity FActivity = atNone;

  QWidget *pnTop = nullptr;
  QLineEdit *leProfile = nullptr, *leMailDir = nullptr, *leBackupDir = nullptr;
  QPushButton *bbProfile = nullptr, *bbShowFiles = nullptr, *btDest = nullptr;
  QToolButton *btnVolume = nullptr, *btnPlaceholder = nullptr;
  QCheckBox *cbCalendar = nullptr;
  QTabWidget *pcOptions = nullptr;
  QGroupBox *gbEncrypt = nullptr;
  QCheckBox *cbFixPwd = nullptr;
  QPushButton *btnCryptPassword = nullptr;
  TRadioGroup *rgLog = nullptr;
  QCheckBox *cbSync = nullptr, *cbSyncRecycle = nullptr, *cbNoComp = nullptr, *cbMail = nullptr;
  QPushButton *MailBtn = nullptr;
  QComboBox *cbxStatus = nullptr;
  QWidget *paStat = nullptr;
  QSpinBox *reWait = nullptr;
  QCheckBox *cbStatusOnTop = nullptr;
  QListWidget *lbExcludedFiles = nullptr, *lbExcludedTypes = nullptr;
  QPushButton *bbEditFiles = nullptr, *bbEditTypes = nullptr;
  QGroupBox *gbBackup = nullptr, *gbRestore = nullptr;
  QPushButton *bbBackup = nullptr, *bbRestore = nullptr, *bbMove = nullptr;
  QPushButton *bbBackupShortcut = nullptr, *bbWinTask = nullptr;
  QLabel *laProg = nullptr;
  QPushButton *bbInfo = nullptr, *bbShowLog = nullptr, *bbHelp = nullptr, *bbQuit = nullptr;
};

}  // namespace zelvane
