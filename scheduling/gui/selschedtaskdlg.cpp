/*
 * Shows the tasks of the scheduler's folder that run a given program in a sortable list, with the
 * selected task's properties and triggers below, and lets the user run, stop, enable, disable,
 * delete or choose a task. FillTaskList rebuilds the rows from the folder and records every task's
 * status. ShowTaskDetails fills the lower half and sets FSelectedTaskIndex, which SelectedTask,
 * the buttons and Finish all read. While the dialog shows, a one-second timer calls CheckStatus,
 * which refills only when statuses or task counts changed. Load must come before exec and Finish
 * after it, as Execute does.
 */
#include "scheduling/gui/selschedtaskdlg.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "scheduling/gui/formcontrols.h"
#include "scheduling/taskstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <csignal>

namespace {

// Columns of lvTasks in display order; the tooltip loops run from colName to colNextRun and so
// cover all four.
enum { colName, colStatus, colLastRun, colNextRun };

// The name of a damaged definition's row (its name column): such a row has no task index.
constexpr int DamagedNameRole = Qt::UserRole + 1;

// A row of the list, sorted by the list's sort column: names and statuses as texts ignoring
// case, run times as the date-times they show (kept with the row; a time not shown counts as 0).
class TTaskRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Run-time columns compare the numbers stored under Qt::UserRole, so dates sort by time and not
  // by their text; a row whose value is missing reads 0 and sorts before every real time. Other
  // columns compare lower-cased texts in the locale's order.
  bool operator<(const QTreeWidgetItem &Other) const override
  {
    // A row not yet in a tree sorts by name.
    const int column = treeWidget() ? treeWidget()->sortColumn() : colName;
    if (column == colLastRun || column == colNextRun)
      return data(column, Qt::UserRole).toDouble() < Other.data(column, Qt::UserRole).toDouble();
    return QString::localeAwareCompare(text(column).toLower(), Other.text(column).toLower()) < 0;
  }
};

// A read-only detail that shows as much of its text as its width holds, again at every resize: a
// path loses leading folders (MinimizeName), other texts their middle or their end. A shortened
// text has the whole text as its tooltip.
class TDetailEdit : public QLineEdit {
 public:
  enum TShorten { shPath, shMiddle, shEnd };
  TDetailEdit(QWidget *Parent, const char *Name, TShorten How) : QLineEdit(Parent), FHow(How)
  {
    setObjectName(QLatin1String(Name));
    setReadOnly(true);
  }
  void SetFullText(const QString &Text)
  {
    FText = Text;
    Shorten();
  }

 protected:
  // The room changes with the width, so the text is cut again from the full text kept in FText.
  void resizeEvent(QResizeEvent *Event) override
  {
    QLineEdit::resizeEvent(Event);
    Shorten();
  }

 private:
  // Always starts from FText and not from the shown text, so widening the field brings back what a
  // narrower width cut. While the width leaves no room (8 scaled pixels or less, as before the
  // first layout), the full text is shown.
  void Shorten()
  {
    const int room = width() - ScaleForForm(8, this);
    QString shown = FText;
    if (room > 0 && FHow == shPath)
      shown = MinimizeName(FText, fontMetrics(), room);
    else if (room > 0)
      shown = fontMetrics().elidedText(FText, FHow == shMiddle ? Qt::ElideMiddle : Qt::ElideRight,
                                       room);
    setText(shown);
    // Shows the beginning of the text rather than wherever setText leaves the cursor.
    setCursorPosition(0);
    // No tooltip when nothing was cut.
    setToolTip(shown == FText ? QString() : FText);
  }

  TShorten FHow;
  QString FText;
};

// Returns a QLineEdit, but ShowDetailText casts it back to TDetailEdit, so every field passed to
// ShowDetailText must be made here.
QLineEdit *MakeDetail(QWidget *Parent, const char *Name,
                      TDetailEdit::TShorten How = TDetailEdit::shEnd)
{
  return new TDetailEdit(Parent, Name, How);
}

}  // namespace

// Success and the two informational scheduler codes (not yet run, running) are not errors; every
// other value is, including values LastResultText does not list. The cast to uint32_t lets the
// unsigned scheduler codes match the int the task reports.
bool LastResultIsError(int LastResult)
{
  switch (uint32_t(LastResult)) {
    case 0:
    case SCHED_S_TASK_HAS_NOT_RUN:
    case SCHED_S_TASK_RUNNING:
      return false;
    default:
      return true;
  }
}

// Known scheduler codes get their own text; other values are sorted by range below.
QString LastResultText(int LastResult)
{
  switch (uint32_t(LastResult)) {
    case 0:
      return _("0 - success");
    case SCHED_S_TASK_HAS_NOT_RUN:
      return _("The task has not run yet");
    case SCHED_S_TASK_RUNNING:
      return _("The task is running");
    case SCHED_S_TASK_TERMINATED:
      return _("The task was stopped");
    case SCHED_E_TIME_LIMIT:
      return _("The task ran longer than its time limit and was stopped");
    case SCHED_E_START_FAILED:
      return _("The program of the task could not be started");
    case SCHED_E_RUNNER_ENDED:
      return _("The task runner was ended before the result of the task was known");
  }
  // Exit codes of a program lie in 1 to 255, 128 + the number of a signal that ended it; anything
  // else is a result code of the service.
  if (LastResult > 128 && LastResult - 128 < NSIG)
    return ProgramEndText(LastResult);
  // Example: 3 gives "3 - error", while 130 was taken above when 130 - 128 is below NSIG. Negative
  // values, as scheduler codes read as int, and values from 256 up fall through to the system's
  // message text.
  if (LastResult > 0 && LastResult < 256)
    return TryFormat(_("%d - error"), {LastResult});
  return SystemErrorMessage(uint32_t(LastResult));
}

// Builds every widget and connection once; nothing is listed until Load.
TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags | Qt::WindowMaximizeButtonHint)
{
  setObjectName(QStringLiteral("SelectSchedTaskDialog"));
  AddHelpKey(this, QStringLiteral("qy-sched.html#tasks"));

  lvTasks = new QTreeWidget(this);
  lvTasks->setObjectName(QStringLiteral("lvTasks"));
  lvTasks->setHeaderLabels({_("Name"), _("Status"), _("Last run time"), _("Next run time")});
  lvTasks->setRootIsDecorated(false);
  lvTasks->setAllColumnsShowFocus(true);
  lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTasks->header()->setSectionsClickable(true);
  lvTasks->header()->setSortIndicatorShown(true);
  // Matches the initial FSortColumn 0 and FDescending false.
  lvTasks->header()->setSortIndicator(colName, Qt::AscendingOrder);
  lvTasks->header()->setStretchLastSection(false);
  // The name takes the room the other columns leave; a long one loses its middle, so that the
  // kind before it and the subject after it both show.
  lvTasks->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
  // The status and the run times are as wide as their texts, so that none is cut.
  for (int column : {colStatus, colLastRun, colNextRun})
    lvTasks->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  lvTasks->setTextElideMode(Qt::ElideMiddle);
  lvTasks->setMinimumHeight(ScaleForForm(120, this));

  gbDetails = new QGroupBox(this);
  gbDetails->setObjectName(QStringLiteral("gbDetails"));
  // Paths drop leading folders, parameters their middle and the other fields their end, as
  // TDetailEdit shortens them.
  edApplication = MakeDetail(gbDetails, "edApplication", TDetailEdit::shPath);
  edParameters = MakeDetail(gbDetails, "edParameters", TDetailEdit::shMiddle);
  edWorkDir = MakeDetail(gbDetails, "edWorkDir", TDetailEdit::shPath);
  edComment = MakeDetail(gbDetails, "edComment");
  edCreator = MakeDetail(gbDetails, "edCreator");
  edStatus = MakeDetail(gbDetails, "edStatus");
  edUserAccount = MakeDetail(gbDetails, "edUserAccount");
  // The switch that enables or disables the selected task; its text and colour follow the task's
  // status in UpdateStatusSwitch.
  tsStatus = new QCheckBox(_("Yes"), gbDetails);
  tsStatus->setObjectName(QStringLiteral("tsStatus"));
  lbTriggers = new QListWidget(gbDetails);
  lbTriggers->setObjectName(QStringLiteral("lbTriggers"));
  lbTriggers->setMaximumHeight(ScaleForForm(80, this));

  auto *details = new QFormLayout(gbDetails);
  details->addRow(_("Application:"), edApplication);
  details->addRow(_("Command line parameters:"), edParameters);
  details->addRow(_("Start in (optional):"), edWorkDir);
  details->addRow(_("Description:"), edComment);
  details->addRow(_("Creator:"), edCreator);
  details->addRow(_("Created:"), edStatus);
  details->addRow(_("User account:"), edUserAccount);
  details->addRow(_("Enabled:"), tsStatus);
  details->addRow(_("Time schedule:"), lbTriggers);

  btbEdit = MakeGlyphButton(this, "btbEdit", _("Edit task"), QStyle::SP_DialogOkButton);
  btbEdit->setDefault(true);
  btnDelete = MakeGlyphButton(this, "btnDelete", _("Delete task"), QStyle::SP_TrashIcon);
  // No text: its glyph and tooltip switch between run and stop in UpdateRunButton.
  btbRun = MakeGlyphButton(this, "btbRun", QString(), QStyle::SP_MediaPlay);
  btbCancel = MakeGlyphButton(this, "btbCancel", _("Close"), QStyle::SP_DialogCloseButton);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btbRun);
  buttons->addWidget(btnDelete);
  buttons->addStretch(1);
  buttons->addWidget(btbEdit);
  buttons->addWidget(btbCancel);

  auto *layout = new QVBoxLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(lvTasks, 1);
  layout->addWidget(gbDetails);
  layout->addLayout(buttons);
  resize(ScaleForForm(600, this), ScaleForForm(520, this));

  // Selecting a row fills the details. FillTaskList blocks lvTasks' signals while it rebuilds, so
  // callers that refill show the details themselves.
  connect(lvTasks, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *Item) { ShowTaskDetails(Item); });
  // A double click accepts directly, without EditClicked's question when nothing is selected.
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  // Header clicks go to SortByColumn while the tree's automatic sorting is left off, so the chosen
  // column and direction live in FSortColumn and FDescending.
  connect(lvTasks->header(), &QHeaderView::sectionClicked, this,
          &TSelectSchedTaskDialog::SortByColumn);
  connect(tsStatus, &QCheckBox::clicked, this, &TSelectSchedTaskDialog::SwitchClicked);
  connect(btbRun, &QPushButton::clicked, this, &TSelectSchedTaskDialog::RunClicked);
  connect(btnDelete, &QPushButton::clicked, this, &TSelectSchedTaskDialog::DeleteClicked);
  connect(btbEdit, &QPushButton::clicked, this, &TSelectSchedTaskDialog::EditClicked);
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Each tick polls the folder; the timer runs only between showEvent and hideEvent.
  connect(&tmUpdate, &QTimer::timeout, this, &TSelectSchedTaskDialog::CheckStatus);

  SetReadOnlyTabStops(this, IsScreenReader);
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

// Null until Load gives a scheduler.
TWinTaskFolder *TSelectSchedTaskDialog::Folder() const
{
  return FWinTask ? FWinTask->TaskFolder() : nullptr;
}

TWinRegisteredTask *TSelectSchedTaskDialog::SelectedTask() const
{
  // Index -1 (nothing or a damaged row selected) or no folder gives null.
  return FSelectedTaskIndex >= 0 && Folder() ? Folder()->Tasks(FSelectedTaskIndex) : nullptr;
}

TModalResult TSelectSchedTaskDialog::Load(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                                          const QString &AFilter)
{
  setWindowTitle(_("Select Scheduled Task") + QStringLiteral(" (") + ATitle + QLatin1Char(')'));
  FWinTask = ATaskSchedule;
  FFilter = AFilter;
  // Resets what a previous call left, so a reused dialog starts with no selection and no deletion
  // recorded.
  FSelectedTaskIndex = -1;
  FChanged = false;
  // Reads the folder again; no row, or no folder, ends the call before the dialog shows.
  if (FillTaskList(true) == 0)
    return ChooserNoTask;
  // FillTaskList blocked the signal that would show details, so the first row is selected and
  // shown here.
  lvTasks->setCurrentItem(lvTasks->topLevelItem(0));
  ShowTaskDetails(lvTasks->currentItem());
  lvTasks->setFocus();
  return mrNone;
}

int TSelectSchedTaskDialog::FillTaskList(bool Refresh)
{
  // The position of the current row, not its task: a refill without refresh puts the cursor back
  // at the same row number, clamped to the new count.
  int remembered = lvTasks->indexOfTopLevelItem(lvTasks->currentItem());
  // Without the blocker, clear and setCurrentItem would call ShowTaskDetails mid-rebuild, and a
  // null row would reset FSelectedTaskIndex to -1.
  const QSignalBlocker blocker(lvTasks);
  lvTasks->clear();
  // FLastStatus gets one entry per task of the folder, listed or filtered out, so CheckStatus
  // compares by folder index.
  FLastStatus.clear();
  TWinTaskFolder *folder = Folder();
  if (!folder)
    return 0;
  if (Refresh) {
    folder->Refresh();
    // After a refresh the folder may hold other tasks, so the first row is chosen: qBound(0, -1,
    // count - 1) is 0.
    remembered = -1;
  }
  for (int i = 0; i < folder->TaskCount(); ++i) {
    TWinRegisteredTask *task = folder->Tasks(i);
    FLastStatus << task->Status();
    // Only tasks with an action that runs FFilter are listed.
    if (task->IndexOfApp(FFilter) < 0)
      continue;
    auto *row = new TTaskRow(lvTasks);
    row->setText(colName, ReadableName(task->TaskName()));
    // The folder index, by which ShowTaskDetails and CheckStatus find the task again.
    row->setData(colName, Qt::UserRole, task->TaskIndex());
    row->setText(colStatus, task->StatusAsString());
    QString last = task->LastRunTimeAsString();
    if (last.isEmpty())
      last = _("Not yet run");
    row->setText(colLastRun, last);
    // Raw times for TTaskRow's sort.
    row->setData(colLastRun, Qt::UserRole, task->LastRunTime());
    row->setData(colNextRun, Qt::UserRole, task->NextRunTime());
    QString next = task->NextRunTimeAsString();
    TWinTask *definition = task->Definition();
    // With no next time from the service, a first trigger on an event or on logon is named
    // instead; for other trigger kinds the text stays empty.
    if (next.isEmpty() && definition->TriggerCount() > 0) {
      const TWinTaskTriggerType kind = definition->Triggers(0)->TriggerType();
      if (kind == ttEvent)
        next = _("on wake up");
      else if (kind == ttLogon)
        next = _("on logon");
    }
    row->setText(colNextRun, next);
    const int result = task->LastResult();
    const bool error = LastResultIsError(result);
    // A failed last run marks the name with the error glyph, any other result with the apply
    // glyph.
    row->setIcon(colName, style()->standardIcon(error ? QStyle::SP_MessageBoxCritical
                                                      : QStyle::SP_DialogApplyButton));
    row->setData(colStatus, Qt::UserRole, result);
    const QString hint = _("Last result: ") + LastResultText(result);
    for (int column = colName; column <= colNextRun; ++column)
      row->setToolTip(column, hint);
    // The name cell's tooltip also carries the full name, which the column may cut in the middle.
    row->setToolTip(colName, ReadableName(task->TaskName()) + u'\n' + hint);
    if (row->text(colStatus) == NotScheduledText())
      row->setToolTip(colStatus, _("The scheduler does not hold this task, so it does not run: "
                                   "register it again (switch it off and on, or edit and save "
                                   "it).") +
                                     u'\n' + hint);
  }
  // A definition that cannot be read may be one of this program's: it is listed as damaged,
  // with what is wrong with it, and can be deleted.
  FLastDamaged = folder->DamagedTasks().size();
  for (const TWinTaskFolder::TDamagedTask &damaged : folder->DamagedTasks()) {
    // The part after the last backslash; a path without one is taken whole, since lastIndexOf
    // gives -1 and mid(0) is the whole path.
    const QString name = damaged.Path.mid(damaged.Path.lastIndexOf(u'\\') + 1);
    auto *row = new TTaskRow(lvTasks);
    row->setText(colName, ReadableName(name));
    // -1 marks a row without a task; the name under DamagedNameRole is what DeleteClicked deletes.
    row->setData(colName, Qt::UserRole, -1);
    row->setData(colName, DamagedNameRole, name);
    row->setText(colStatus, _("Damaged"));
    row->setIcon(colName, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // The message, with its path made readable, becomes every cell's tooltip and, when the row is
    // selected, the trigger list's only line.
    const QString message = ReadablePath(damaged.Message, u'\\');
    for (int column = colName; column <= colNextRun; ++column)
      row->setToolTip(column, message);
  }
  // Rows are added unsorted, so they are sorted again by the current column.
  SortRows();
  const int count = lvTasks->topLevelItemCount();
  if (count > 0)
    lvTasks->setCurrentItem(lvTasks->topLevelItem(qBound(0, remembered, count - 1)));
  return count;
}

void TSelectSchedTaskDialog::SortRows()
{
  // sortItems uses TTaskRow::operator<, which reads the tree's sort column set by this call.
  lvTasks->sortItems(FSortColumn, FDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  lvTasks->header()->setSortIndicator(FSortColumn,
                                      FDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Clicking the sorted column flips its direction; a new column starts ascending for names and
// descending for the others. Example: Next run, then Next run again, gives descending and then
// ascending.
void TSelectSchedTaskDialog::SortByColumn(int Column)
{
  if (Column == FSortColumn)
    FDescending = !FDescending;
  else {
    FSortColumn = Column;
    FDescending = Column != colName;
  }
  // The current row stays current across the reorder.
  QTreeWidgetItem *current = lvTasks->currentItem();
  SortRows();
  if (current)
    lvTasks->setCurrentItem(current);
}

// Edit must be a TDetailEdit made by MakeDetail.
void TSelectSchedTaskDialog::ShowDetailText(QLineEdit *Edit, const QString &Text)
{
  static_cast<TDetailEdit *>(Edit)->SetFullText(Text);
}

// Leaves FSelectedTaskIndex at the shown task's folder index, or at -1 for no row, no folder or a
// damaged row.
void TSelectSchedTaskDialog::ShowTaskDetails(QTreeWidgetItem *Item)
{
  if (!Item || !Folder()) {
    FSelectedTaskIndex = -1;
    return;
  }
  // Damaged rows store -1 here.
  TWinRegisteredTask *task = Folder()->Tasks(Item->data(colName, Qt::UserRole).toInt());
  if (!task) {
    FSelectedTaskIndex = -1;
    const QString damaged = Item->data(colName, DamagedNameRole).toString();
    if (!damaged.isEmpty()) {
      // Nothing of a damaged definition can be shown but what is wrong with it.
      gbDetails->setTitle(_("Damaged task: ") + ReadableName(damaged));
      for (QLineEdit *edit : {edUserAccount, edComment, edStatus, edCreator, edApplication,
                              edParameters, edWorkDir})
        ShowDetailText(edit, QString());
      // A damaged definition cannot be switched or run; only Delete stays usable.
      tsStatus->setEnabled(false);
      tsStatus->setChecked(false);
      tsStatus->setText(QString());
      btbRun->setEnabled(false);
      lbTriggers->clear();
      // Its tooltip, the read error, is the only line shown.
      lbTriggers->addItem(Item->toolTip(colName));
    }
    return;
  }
  TWinTask *definition = task->Definition();
  gbDetails->setTitle(_("Properties of task: ") + ReadableName(task->TaskName()));
  // The account, without the computer name that the stored user id begins with ("host\\name").
  ShowDetailText(edUserAccount, definition->UserId().section(u'\\', -1));
  ShowDetailText(edComment, definition->Description());
  ShowDetailText(edStatus, definition->DateAsString());
  ShowDetailText(edCreator, definition->Author());
  // The program action of this task that runs the program, looked up again since the status
  // check reads the definitions anew; or none: never what the previous row showed.
  const TWinTaskAction *action = definition->Actions(definition->IndexOfApp(FFilter));
  ShowDetailText(edApplication, action ? action->GetPath() : QString());
  ShowDetailText(edParameters, action ? action->GetArguments() : QString());
  ShowDetailText(edWorkDir, action ? action->GetWorkingDirectory() : QString());
  // The switch and the run button follow the status as read now.
  UpdateStatusSwitch(task->Status());
  UpdateRunButton(task->Status());
  lbTriggers->clear();
  // Lines are numbered from 1, while Finish returns the zero-based row.
  for (int i = 0; i < definition->TriggerCount(); ++i)
    lbTriggers->addItem(QString::number(i + 1) + QStringLiteral(": ") +
                        definition->Triggers(i)->TriggerString());
  // Set last, once everything shown belongs to this task.
  FSelectedTaskIndex = task->TaskIndex();
}

void TSelectSchedTaskDialog::UpdateStatusSwitch(TWinTaskStatus Status)
{
  // Only a ready or disabled task can be switched; a running task shows as on but cannot be
  // switched here.
  tsStatus->setEnabled(Status == tsReady || Status == tsDisabled);
  tsStatus->setChecked(Status != tsDisabled);
  tsStatus->setText(tsStatus->isChecked() ? _("Yes") : _("No"));
  // Green when on, red when off; kept for SwitchColor.
  FSwitchColor = tsStatus->isChecked() ? QColor(0, 0x80, 0) : QColor(0xFF, 0, 0);
  QPalette palette = tsStatus->palette();
  palette.setColor(QPalette::WindowText, FSwitchColor);
  tsStatus->setPalette(palette);
}

void TSelectSchedTaskDialog::UpdateRunButton(TWinTaskStatus Status)
{
  // Any status but disabled enables the button; RunClicked then acts only on ready or running.
  btbRun->setEnabled(Status != tsDisabled);
  if (Status == tsRunning) {
    btbRun->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    btbRun->setToolTip(_("Stop task"));
  } else {
    btbRun->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btbRun->setToolTip(_("Run task"));
  }
}

// On is the switch's state after the click.
void TSelectSchedTaskDialog::SwitchClicked(bool On)
{
  TWinRegisteredTask *task = SelectedTask();
  if (!task)
    return;
  try {
    // A refusal by the service is reported; the refill and UpdateStatusSwitch below then reset the
    // switch to the status the task has.
    task->SetEnabled(On);
  } catch (const ETaskServiceError &error) {
    ErrorDialog(error.Message());
  }
  // Without refresh, so the row number stays and the list shows the new status.
  FillTaskList(false);
  if ((task = SelectedTask())) {
    UpdateStatusSwitch(task->Status());
    UpdateRunButton(task->Status());
  }
}

void TSelectSchedTaskDialog::RunClicked()
{
  TWinRegisteredTask *task = SelectedTask();
  if (!task)
    return;
  try {
    const TWinTaskStatus status = task->Status();
    // A ready task can be started and a running one stopped, each after a confirmation; other
    // statuses do nothing.
    if (status == tsReady && ConfirmDialog(_("Run selected task?")))
      task->Run();
    else if (status == tsRunning && ConfirmDialog(_("Stop selected task?")))
      task->Stop();
  } catch (const ETaskServiceError &error) {
    ErrorDialog(error.Message());
  }
  FillTaskList(false);
  if ((task = SelectedTask()))
    UpdateRunButton(task->Status());
  QApplication::processEvents();
}

void TSelectSchedTaskDialog::DeleteClicked()
{
  // Null for a damaged row, whose name then comes from the row itself.
  TWinRegisteredTask *task = SelectedTask();
  // A damaged definition is deleted by its name as well.
  const QTreeWidgetItem *current = lvTasks->currentItem();
  const QString name = task ? task->TaskName()
                       : current ? current->data(colName, DamagedNameRole).toString()
                                 : QString();
  // Nothing to delete, no folder or a no to the question ends here.
  if (name.isEmpty() || !Folder() ||
      !ConfirmDialog(TryFormat(_("Delete the selected task \"%s\"?"), {ReadableName(name)})))
    return;
  // A failed deletion shows the folder's error and leaves the list as it is.
  if (!Folder()->DeleteTask(name)) {
    ErrorDialog(Folder()->ErrorMessage());
    return;
  }
  // Recorded so Finish reports ChooserChanged whatever way the dialog closes.
  FChanged = true;
  if (FillTaskList(true) > 0) {
    lvTasks->setCurrentItem(lvTasks->topLevelItem(0));
    ShowTaskDetails(lvTasks->topLevelItem(0));
  } else {
    FSelectedTaskIndex = -1;
    // The program's last task is gone: the dialog closes with ChooserChanged, which Execute passes
    // on.
    done(ChooserChanged);
  }
}

void TSelectSchedTaskDialog::EditClicked()
{
  // With no task selected, a yes keeps the dialog open for the user to pick one; a no accepts, and
  // Finish then returns ChooserChanged.
  if (FSelectedTaskIndex < 0 && ConfirmDialog(_("No task selected - rectify?")))
    return;
  accept();
}

// Called every second while the dialog shows.
void TSelectSchedTaskDialog::CheckStatus()
{
  TWinTaskFolder *folder = Folder();
  if (!folder)
    return;
  // Other windows and the runner change the tasks in the store: read them again.
  TWinRegisteredTask *selected = SelectedTask();
  // The name survives the refresh; the folder index may not.
  const QString selectedName = selected ? selected->TaskName() : QString();
  folder->Refresh();
  // Re-finds the selected task by name, -1 when it is gone, before any early return, so
  // SelectedTask keeps the same task.
  FSelectedTaskIndex = selectedName.isEmpty() ? -1 : folder->IndexOfTask(selectedName);
  // A change in the number of tasks or of damaged definitions, or in any task's status against
  // FLastStatus, calls for a refill; otherwise the rows are left untouched, keeping the user's
  // scroll and selection.
  bool differs = folder->TaskCount() != FLastStatus.size() ||
                 qsizetype(folder->DamagedTasks().size()) != FLastDamaged;
  for (int i = 0; !differs && i < folder->TaskCount(); ++i)
    differs = folder->Tasks(i)->Status() != FLastStatus[i];
  if (!differs)
    return;
  // Without refresh: the folder was just read.
  FillTaskList(false);
  // The previously selected task's row is made current again wherever the sort put it; if the task
  // is gone, the refill's row number stands.
  for (int i = 0; FSelectedTaskIndex >= 0 && i < lvTasks->topLevelItemCount(); ++i)
    if (lvTasks->topLevelItem(i)->data(colName, Qt::UserRole).toInt() == FSelectedTaskIndex)
      lvTasks->setCurrentItem(lvTasks->topLevelItem(i));
  // Needed because the refill blocked the selection signal.
  ShowTaskDetails(lvTasks->currentItem());
}

TModalResult TSelectSchedTaskDialog::Finish(TModalResult Result, int &ATaskIndex, int &ATrgIndex)
{
  // Stops polling before the results are read.
  tmUpdate.stop();
  ATaskIndex = FSelectedTaskIndex;
  if (Result == mrOk) {
    TWinRegisteredTask *task = SelectedTask();
    // ATrgIndex is written only with mrOk: -1 when there is no task or it has no triggers, else
    // the trigger list's current row, with no row (-1) read as 0.
    if (!task || task->Definition()->TriggerCount() == 0)
      ATrgIndex = -1;
    else
      ATrgIndex = qMax(0, lbTriggers->currentRow());
  }
  // A deletion, or no task selected at the end, overrides Result, even mrCancel.
  if (FSelectedTaskIndex < 0 || FChanged)
    return ChooserChanged;
  return Result;
}

TModalResult TSelectSchedTaskDialog::Execute(const QString &ATitle,
                                             TWinTaskScheduler *ATaskSchedule,
                                             const QString &AFilter, int &ATaskIndex,
                                             int &ATrgIndex)
{
  const TModalResult loaded = Load(ATitle, ATaskSchedule, AFilter);
  if (loaded == ChooserNoTask)
    return loaded;
  // done(ChooserChanged) from DeleteClicked comes back here as ChooserChanged; Accepted becomes
  // mrOk, anything else mrCancel.
  const int result = exec();
  return Finish(result == QDialog::Accepted ? mrOk
                : result == ChooserChanged  ? ChooserChanged
                                            : mrCancel,
                ATaskIndex, ATrgIndex);
}

void TSelectSchedTaskDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
  // Polls once a second while visible.
  tmUpdate.start(1000);
}

void TSelectSchedTaskDialog::hideEvent(QHideEvent *Event)
{
  tmUpdate.stop();
  QDialog::hideEvent(Event);
}

void TSelectSchedTaskDialog::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  if (lvTasks->currentItem())
    ShowTaskDetails(lvTasks->currentItem());
}

TModalResult ExecuteSelectSchedTaskDialog(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                                          const QString &AFilter, int &ATaskIndex, int &ATrgIndex)
{
  // Made without a parent and destroyed when the call returns.
  TSelectSchedTaskDialog dialog;
  return dialog.Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
}
