// The desktop-icon form: the name, description and options of a desktop shortcut that starts an
// unattended run of one or more tasks: the status window, the splash screen, parallel processing,
// the action after the backup with its error handling, and optionally an automatic backup and
// the run-as choice. Options the form does not show are kept and passed on behind its own.
//
// Zelvane's profile backup uses the form reduced to what its command line carries out: no
// automatic backups, no run-as choice, and the action after the backup without per-error
// handling and without a choice left to the user later.
//
// Execute is split into Load, the modal loop and Collect, so tests drive the form without a modal
// loop. GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TRadioGroup;

namespace zelvane {

// The actions after the backup, in the order of the form's buttons.
enum TIconAction {
  iaNone,
  iaStandby,
  iaHibernate,
  iaLogoff,
  iaRestart,
  iaShutdown,
  iaLockDown,
  iaHybridDown
};

// The form's shape.
enum TDesktopIconKind {
  dkGeneral,       // every control
  dkProfileBackup  // Zelvane's reduced form
};

class TDesktopIconDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TDesktopIconDialog(TDesktopIconKind Kind = dkGeneral, QWidget *Parent = nullptr);

  // Shows the values: Tasks is the task list (names separated by blanks, double quotes group),
  // AutoTasks the automatic backups (comma list, may be empty), RunAs the run-as state (-1: the
  // choice is hidden, 0 unchecked, 1 checked).
  void Load(const QString &Caption, const QString &Tasks, const QString &AutoTasks,
            const QString &Name, const QString &Description, const QString &Options, int RunAs);
  // The values of the form as OK stores them.
  void Collect(QString &Name, QString &Description, QString &Options, int &RunAs,
               int &AutoTask) const;
  bool Execute(const QString &Caption, const QString &Tasks, const QString &AutoTasks,
               QString &Name, QString &Description, QString &Options, int &RunAs, int &AutoTask);

  // Reads the options into the controls; the ones the form does not show are kept.
  void ParseOptions(const QString &Options);
  // The options of the controls, then the kept ones.
  QString BuildOptions() const;

  // The number of tasks of the task list.
  int TaskCount() const { return FTaskCount; }
  int StatusItem() const;
  TIconAction Action() const;
  void SetAction(TIconAction Action);

  // The clicks and choices as the controls run them.
  void ActionClicked();
  void ParallelClicked();
  void AutoTaskChosen(int Item);
  void ErrorActionClick();

  QLineEdit *edShortcut;
  QLineEdit *edDescription;
  QLineEdit *edTasks;
  QComboBox *cbAutoTask;
  TRadioGroup *rgStatus;
  QCheckBox *cbSplash;
  QCheckBox *cbRunAs;
  QCheckBox *cbParallel;
  QPushButton *bbErrorAction;
  QGroupBox *gbAction;
  QList<QRadioButton *> ActionButtons;  // in the order of TIconAction
  QCheckBox *cbAction;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

 protected:
  void done(int Result) override;

 private:
  void ParseOption(const QString &Token);

  TDesktopIconKind FKind;
  int FAutoTaskNr = -1;
  QString FOpt;
  QString FTask;
  QString FAct;
  QString FDesc;
  int FActErr = 0;
  int FTaskCount = 0;
  bool FHasAutoTasks = false;
};

// The reduced form for a profile backup: Tasks is the profile's display name. True on OK with
// the name, description and options.
bool ExecuteShortcutDialog(const QString &Caption, const QString &Tasks, QString &Name,
                           QString &Description, QString &Options);

}  // namespace zelvane
