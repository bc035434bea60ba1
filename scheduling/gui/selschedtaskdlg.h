// The task chooser: the scheduled tasks of the scheduler's current folder that run a given
// program, with the properties and triggers of the selected one. The user runs or stops a task,
// enables or disables it, deletes it, and picks the task (and trigger) to edit. The list follows
// status changes made elsewhere while it is open.
//
// Modal results: mrOk a task was chosen; mrCancel closed; ChooserChanged a task was deleted
// during the call or none is selected at the end; ChooserNoTask the folder holds no task of the
// program (nothing is shown). The dialog is split into Load, exec and Finish so that tests
// drive it without a modal loop. GUI thread only.
#pragma once

#include "dialogs/msgdialog.h"
#include "scheduling/scheduler.h"

#include <QDialog>
#include <QList>
#include <QTimer>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

inline constexpr TModalResult ChooserChanged = 6;
inline constexpr TModalResult ChooserNoTask = 7;

// The last result of a task as the user reads it: the exit code of its program and what it
// means ("0 - success", "3 - error"), or what the service recorded instead (not run yet,
// running, stopped, could not start).
QString LastResultText(int LastResult);
// True when the last result tells of a failed run.
bool LastResultIsError(int LastResult);

class TSelectSchedTaskDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectSchedTaskDialog(QWidget *Parent = nullptr);

  // Captions the form, lists the tasks of the scheduler's folder that run AFilter (a refresh of
  // the folder) and selects the first row; ChooserNoTask when there is none, else mrNone.
  TModalResult Load(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                    const QString &AFilter);
  // The result of the call for the modal result Result: ATaskIndex the selected task's folder
  // index (-1 for none); with mrOk ATrgIndex -1 for a task without triggers, else the selected
  // trigger line (0 when none). A deletion during the call, or no selection, gives
  // ChooserChanged.
  TModalResult Finish(TModalResult Result, int &ATaskIndex, int &ATrgIndex);
  // Load, the modal loop and Finish.
  TModalResult Execute(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                       const QString &AFilter, int &ATaskIndex, int &ATrgIndex);

  // Refills the rows (with Refresh the folder is read again first); the number of rows.
  int FillTaskList(bool Refresh);
  void ShowTaskDetails(QTreeWidgetItem *Item);
  void UpdateStatusSwitch(TWinTaskStatus Status);
  void UpdateRunButton(TWinTaskStatus Status);
  // Compares every task's status with the one last listed and refills the rows when one differs
  // (the timer's tick).
  void CheckStatus();
  // Sorts by a column as a click on its header does.
  void SortByColumn(int Column);

  int SelectedTaskIndex() const { return FSelectedTaskIndex; }
  bool Changed() const { return FChanged; }
  int SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FDescending; }
  QColor SwitchColor() const { return FSwitchColor; }
  // The statuses last listed, one per task of the folder.
  const QList<TWinTaskStatus> &LastStatus() const { return FLastStatus; }

  QTreeWidget *lvTasks;
  QGroupBox *gbDetails;
  QLineEdit *edApplication;
  QLineEdit *edParameters;
  QLineEdit *edWorkDir;
  QLineEdit *edComment;
  QLineEdit *edCreator;
  QLineEdit *edStatus;
  QLineEdit *edUserAccount;
  QCheckBox *tsStatus;
  QListWidget *lbTriggers;
  QPushButton *btbEdit;
  QPushButton *btnDelete;
  QPushButton *btbRun;
  QPushButton *btbCancel;
  QTimer tmUpdate;

 protected:
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  TWinTaskScheduler *FWinTask = nullptr;
  QString FFilter;
  int FSelectedTaskIndex = -1;
  bool FChanged = false;
  QList<TWinTaskStatus> FLastStatus;
  qsizetype FLastDamaged = 0;  // the damaged definitions listed at the last fill
  int FSortColumn = 0;
  bool FDescending = false;
  QColor FSwitchColor;

  TWinTaskFolder *Folder() const;
  TWinRegisteredTask *SelectedTask() const;
  void SwitchClicked(bool On);
  void RunClicked();
  void DeleteClicked();
  void EditClicked();
  void ShowDetailText(QLineEdit *Edit, const QString &Text);
  void SortRows();
};

// Runs a TSelectSchedTaskDialog made for this call.
TModalResult ExecuteSelectSchedTaskDialog(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                                          const QString &AFilter, int &ATaskIndex, int &ATrgIndex);
