// The task chooser over a task store in a temporary home: which tasks it lists, their status
// and last result, sorting, the status switch, running, deleting and what it returns.
#include "scheduling/gui/selschedtaskdlg.h"

#include "formlook.h"
#include "modaldriver.h"
#include "schedguitest.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// A fixture holding the shared scheduler and one chooser dialog that each test loads itself.
class ChooserTest : public SchedGuiTest {
 protected:
  TSelectSchedTaskDialog FDialog;

  // Reads the given column of every top-level row in display order, so the expectations also check
  // the sort.
  QStringList Column(int Index) const
  {
    QStringList texts;
    for (int i = 0; i < FDialog.lvTasks->topLevelItemCount(); ++i)
      texts << FDialog.lvTasks->topLevelItem(i)->text(Index);
    return texts;
  }
  // Writes run state straight into the task store under "\\" plus the name, as a run would leave
  // it. A failed ASSERT here ends only this helper, not the test.
  void SetState(const QString &Name, const QDateTime &LastRun, uint32_t Result)
  {
    TTaskRunState state;
    state.LastRunTime = LastRun;
    state.LastResult = Result;
    ASSERT_TRUE(Store().WriteState(QStringLiteral("\\") + Name, state));
  }
};

}  // namespace

TEST_F(ChooserTest, ListsTheTasksOfTheProgram)
{
  AddTask(QStringLiteral("b-starter"), QStringLiteral("/opt/q/trovik"), QStringLiteral("Daily"));
  AddTask(QStringLiteral("other"), QStringLiteral("/usr/bin/zelvane"));
  AddTask(QStringLiteral("A-wake"), QStringLiteral("/opt/q/trovik"), QString(), ttEvent);
  // Only the two tasks whose program is trovik are listed, and the zelvane task is left out. Load
  // answers mrNone when there is something to choose.
  ASSERT_EQ(FDialog.Load(QStringLiteral("Start backups"), &FScheduler, QStringLiteral("trovik")),
            mrNone);
  EXPECT_EQ(FDialog.windowTitle(), QStringLiteral("Select Scheduled Task (Start backups)"));
  EXPECT_EQ(Column(0), (QStringList{QStringLiteral("A-wake"), QStringLiteral("b-starter")}));
  // LastStatus covers all three tasks of the folder, not only the two listed.
  EXPECT_EQ(FDialog.LastStatus().size(), 3);
  EXPECT_EQ(Column(2), (QStringList{QStringLiteral("Not yet run"), QStringLiteral("Not yet run")}));
  // The ttEvent trigger of A-wake is described in the trigger column as "on wake up".
  EXPECT_EQ(Column(3).first(), QStringLiteral("on wake up"));
  // The first row is selected and its details shown.
  EXPECT_EQ(FDialog.gbDetails->title(), QStringLiteral("Properties of task: A-wake"));
  EXPECT_EQ(FDialog.edApplication->text(), QStringLiteral("/opt/q/trovik"));
  EXPECT_EQ(FDialog.lbTriggers->count(), 1);
  EXPECT_TRUE(FDialog.lbTriggers->item(0)->text().startsWith(QStringLiteral("1: ")));
  // The start values of 99 show that Finish overwrote both outputs.
  int task = 99, trigger = 99;
  EXPECT_EQ(FDialog.Finish(mrOk, task, trigger), mrOk);
  // The index returned is the task's index in the folder, not its row in the list.
  EXPECT_EQ(task, Folder()->IndexOfTask(QStringLiteral("A-wake")));
  EXPECT_EQ(trigger, 0);

  // No task of the program: nothing to show.
  TSelectSchedTaskDialog none;
  // ChooserNoTask replaces mrNone when no task runs the named program.
  EXPECT_EQ(none.Load(QStringLiteral("x"), &FScheduler, QStringLiteral("pholix")), ChooserNoTask);
}

TEST_F(ChooserTest, NamesProgramAndParametersStayReadable)
{
  const QString program = QStringLiteral("/opt/quillory companions/programs/bin/trovik");
  const QString args = QStringLiteral(
      "\"/home/user/backup tasks/documents of the family.buj\" "
      "/force /startapp:scheduler /hide /prompt:delay /wait:3 "
      "/end:shutdown");
  // Two tasks with long names, both running the same long program with the same long arguments.
  for (const char *name : {"Starter-Documents", "Starter-Photos"})
    AddTask(QString::fromLatin1(name), program, args);
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  FDialog.show();
  // Column widths and shortened texts are only settled once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FDialog));
  // Both names show whole.
  const QFontMetrics metrics = FDialog.lvTasks->fontMetrics();
  for (int i = 0; i < 2; ++i) {
    const QTreeWidgetItem *row = FDialog.lvTasks->topLevelItem(i);
    const QRect cell = FDialog.lvTasks->visualItemRect(row);
    // The name column, minus the icon, must leave 20 pixels beyond the advance of the name's text.
    EXPECT_GE(FDialog.lvTasks->header()->sectionSize(0) - FDialog.lvTasks->iconSize().width(),
              metrics.horizontalAdvance(row->text(0)) + 20)
        << row->text(0).toStdString() << " in " << cell.width();
    EXPECT_TRUE(row->toolTip(0).startsWith(row->text(0) + u'\n'));
  }
  // Details too long for their fields keep their start and give the whole text as tooltip.
  FDialog.resize(FDialog.width() * 3 / 4, FDialog.height());
  QCoreApplication::processEvents();
  const struct {
    QLineEdit *Edit;
    QString Full, Start;
  } details[] = {
      {FDialog.edApplication, program, QStringLiteral("/")},
      {FDialog.edParameters, args, QStringLiteral("\"/home/user/")},
  };
  for (const auto &d : details) {
    SCOPED_TRACE(d.Full.toStdString());
    EXPECT_NE(d.Edit->text(), d.Full);
    EXPECT_TRUE(d.Edit->text().startsWith(d.Start))
        << d.Edit->text().toStdString() << " in " << d.Edit->width();
    EXPECT_EQ(d.Edit->toolTip(), d.Full);
  }
  // Start and end both stay visible, so the text is cut in its middle.
  EXPECT_TRUE(FDialog.edApplication->text().endsWith(QStringLiteral("/trovik")));
  EXPECT_TRUE(FDialog.edParameters->text().endsWith(QStringLiteral("/end:shutdown")))
      << FDialog.edParameters->text().toStdString();
  // Wide enough, they show whole.
  FDialog.resize(FDialog.width() * 3, FDialog.height());
  QCoreApplication::processEvents();
  // After widening, the full text shows and the tooltip is cleared.
  EXPECT_EQ(FDialog.edParameters->text(), args);
  EXPECT_EQ(FDialog.edParameters->toolTip(), QString());
}

// Each row shows its own task's details, also after another row was shown and after the status
// check read the tasks again: program, parameters and working folder are the selected task's.
TEST_F(ChooserTest, EveryRowShowsItsOwnProgramAndParameters)
{
  {
    // Built by hand because AddTask sets no working folder and this task needs one, with a logon
    // trigger.
    auto task = FScheduler.NewTask();
    task->NewTrigger(ttLogon);
    TWinTaskAction *action = task->NewAction(taExec);
    action->SetPath(QStringLiteral("/opt/q/trovik"));
    action->SetArguments(QStringLiteral("A /end:logoff"));
    action->SetWorkingDirectory(QStringLiteral("/srv/a"));
    ASSERT_GE(Folder()->RegisterTask(QStringLiteral("Starter-A"), task.get(), QString(), QString()),
              0);
  }
  AddTask(QStringLiteral("Starter-B"), QStringLiteral("/usr/local/bin/trovik"),
          QStringLiteral("\"B c\" /end:restart"));
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  FDialog.resize(FDialog.width() * 3, FDialog.height());
  // CheckStatus reads the tasks again, and every row must still lead to its own task afterwards.
  FDialog.CheckStatus();  // as the timer does every second
  // The third entry returns to row 0 after row 1, so any detail left over from the previous
  // selection would show.
  const struct {
    int Row;
    const char *Name, *Program, *Parameters, *WorkDir;
  } rows[] = {
      {0, "Starter-A", "/opt/q/trovik", "A /end:logoff", "/srv/a"},
      {1, "Starter-B", "/usr/local/bin/trovik", "\"B c\" /end:restart", ""},
      {0, "Starter-A", "/opt/q/trovik", "A /end:logoff", "/srv/a"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Name);
    QTreeWidgetItem *item = FDialog.lvTasks->topLevelItem(r.Row);
    ASSERT_EQ(item->text(0), QString::fromUtf8(r.Name));
    FDialog.lvTasks->setCurrentItem(item);
    EXPECT_EQ(FDialog.gbDetails->title(), QStringLiteral("Properties of task: ") + r.Name);
    // Uses the tooltip when the field is shortened and the text otherwise, since only then does
    // the tooltip hold the full text.
    EXPECT_EQ(FDialog.edApplication->toolTip().isEmpty() ? FDialog.edApplication->text()
                                                         : FDialog.edApplication->toolTip(),
              QString::fromUtf8(r.Program));
    EXPECT_EQ(FDialog.edParameters->toolTip().isEmpty() ? FDialog.edParameters->text()
                                                        : FDialog.edParameters->toolTip(),
              QString::fromUtf8(r.Parameters));
    // Starter-B has no working folder, so the field must be emptied and not keep /srv/a.
    EXPECT_EQ(FDialog.edWorkDir->text(), QString::fromUtf8(r.WorkDir));
  }
}

TEST_F(ChooserTest, FollowsStatusChangesOfEveryTask)
{
  AddTask(QStringLiteral("mine"), QStringLiteral("/opt/q/trovik"));
  AddTask(QStringLiteral("theirs"), QStringLiteral("/usr/bin/zelvane"));
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  ASSERT_EQ(FDialog.LastStatus(), (QList<TWinTaskStatus>{tsReady, tsReady}));
  // Another window disables the task that is not listed: the list is filled again.
  TWinTaskScheduler elsewhere(Store(), bkCron, FHome.Setup());
  ASSERT_EQ(elsewhere.Init(), 0u);
  // "theirs" runs zelvane and is not in the list, yet CheckStatus must still notice the change.
  elsewhere.TaskFolder()->Tasks(elsewhere.TaskFolder()->IndexOfTask("theirs"))->SetEnabled(false);
  FDialog.CheckStatus();
  // Statuses are in folder order, one per task, listed or not.
  EXPECT_EQ(FDialog.LastStatus(), (QList<TWinTaskStatus>{tsReady, tsDisabled}));
}

TEST_F(ChooserTest, StatusSwitchAndRunButton)
{
  AddTask(QStringLiteral("mine"), QStringLiteral("/opt/q/trovik"));
  // Disabled before Load, so the chooser starts from a disabled task.
  Folder()->Tasks(0)->SetEnabled(false);
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  // A disabled task: the switch can be used and is off (red), the run button is disabled.
  EXPECT_TRUE(FDialog.tsStatus->isEnabled());
  EXPECT_FALSE(FDialog.tsStatus->isChecked());
  // The switch color is exactly red (0xFF, 0, 0) when off and green (0, 0x80, 0) when on.
  EXPECT_EQ(FDialog.SwitchColor(), QColor(0xFF, 0, 0));
  EXPECT_FALSE(FDialog.btbRun->isEnabled());
  // Clicking the switch enables the task in the folder, and the row's status column follows.
  FDialog.tsStatus->click();
  EXPECT_EQ(Folder()->Tasks(0)->Status(), tsReady);
  EXPECT_EQ(Column(1), QStringList{QStringLiteral("Ready")});
  EXPECT_TRUE(FDialog.tsStatus->isChecked());
  EXPECT_EQ(FDialog.SwitchColor(), QColor(0, 0x80, 0));
  EXPECT_TRUE(FDialog.btbRun->isEnabled());
  EXPECT_EQ(FDialog.btbRun->toolTip(), QStringLiteral("Run task"));
  // A running or queued task cannot be switched.
  for (TWinTaskStatus status : {tsRunning, tsQueued}) {
    // UpdateStatusSwitch and UpdateRunButton are called directly with the status to show.
    FDialog.UpdateStatusSwitch(status);
    EXPECT_FALSE(FDialog.tsStatus->isEnabled());
  }
  FDialog.UpdateRunButton(tsRunning);
  EXPECT_EQ(FDialog.btbRun->toolTip(), QStringLiteral("Stop task"));
}

TEST_F(ChooserTest, RunsTheTaskThroughTheRunner)
{
  const QString marker = FHome.Path() + QStringLiteral("/ran");
  // The program touches a marker path in the home, so a run can be seen on disk.
  AddTask(QStringLiteral("touch it"), QStringLiteral("/usr/bin/touch"), marker);
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("touch")), mrNone);
  // Collects the texts of the messages shown while it exists.
  TMessageLog messages;
  FDialog.btbRun->click();
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Run selected task?")});
  // The test polls for the marker and then for the recorded last run time instead of checking at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return QFile::exists(marker); }));
  EXPECT_TRUE(WaitUntil([&] { return Folder()->Tasks(0)->LastRunTime() != 0; }));
}

TEST_F(ChooserTest, SortsByTheClickedColumn)
{
  for (const char *name : {"b", "C", "a"})
    AddTask(QString::fromLatin1(name), QStringLiteral("/opt/q/trovik"));
  // Last runs: b two days after base, a one day after, C at base.
  const QDateTime base(QDate(2026, 2, 1), QTime(10, 0));
  SetState(QStringLiteral("b"), base.addDays(2), 0);
  SetState(QStringLiteral("C"), base, 0);
  SetState(QStringLiteral("a"), base.addDays(1), 0);
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  // Name order ignores case (a, b, C), whereas plain code-point order would put C first.
  EXPECT_EQ(Column(0), (QStringList{"a", "b", "C"}));
  // The first click on a column sorts it descending, so the newest last run comes first.
  FDialog.SortByColumn(2);
  EXPECT_TRUE(FDialog.SortDescending());
  EXPECT_EQ(Column(0), (QStringList{"b", "a", "C"}));
  // Clicking the same column again flips the sort to ascending.
  FDialog.SortByColumn(2);
  EXPECT_FALSE(FDialog.SortDescending());
  EXPECT_EQ(Column(0), (QStringList{"C", "a", "b"}));
  // Switching to another column starts it ascending.
  FDialog.SortByColumn(0);
  EXPECT_FALSE(FDialog.SortDescending());
  EXPECT_EQ(Column(0), (QStringList{"a", "b", "C"}));
  // A refill keeps the order.
  FDialog.FillTaskList(true);
  EXPECT_EQ(Column(0), (QStringList{"a", "b", "C"}));
}

TEST(LastResultText, ExitCodesWithTheirMeaning)
{
  // Zero is success and other small codes read "N - error". A code of 128 + N reads as ended by
  // signal N. Of the four SCHED_ values, only the stopped task and the failed start count as
  // errors.
  const struct {
    uint32_t Result;
    const char *Text;
    bool Error;
  } cases[] = {
      {0, "0 - success", false},
      {2, "2 - error", true},
      {255, "255 - error", true},
      {128 + 9, "The program was ended by signal 9 (Killed).", true},
      {SCHED_S_TASK_HAS_NOT_RUN, "The task has not run yet", false},
      {SCHED_S_TASK_RUNNING, "The task is running", false},
      {SCHED_S_TASK_TERMINATED, "The task was stopped", true},
      {SCHED_E_START_FAILED, "The program of the task could not be started", true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LastResultText(int(c.Result)), QString::fromLatin1(c.Text)) << c.Result;
    EXPECT_EQ(LastResultIsError(int(c.Result)), c.Error) << c.Result;
  }
}

TEST_F(ChooserTest, ShowsTheLastResultAsExitCode)
{
  AddTask(QStringLiteral("failed"), QStringLiteral("/opt/q/trovik"));
  AddTask(QStringLiteral("fine"), QStringLiteral("/opt/q/trovik"));
  // Both tasks last ran now, so the rows differ only in their result.
  SetState(QStringLiteral("failed"), QDateTime::currentDateTimeUtc(), 2);
  SetState(QStringLiteral("fine"), QDateTime::currentDateTimeUtc(), 0);
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  // Row 0 is "failed" by name order, and the tooltip of column 1 holds its last result.
  EXPECT_EQ(FDialog.lvTasks->topLevelItem(0)->toolTip(1), QStringLiteral("Last result: 2 - error"));
  EXPECT_EQ(FDialog.lvTasks->topLevelItem(1)->toolTip(1),
            QStringLiteral("Last result: 0 - success"));
  // The name's tooltip names the task first.
  EXPECT_EQ(FDialog.lvTasks->topLevelItem(0)->toolTip(0),
            QStringLiteral("failed\nLast result: 2 - error"));
}

TEST_F(ChooserTest, DeletingTasks)
{
  AddTask(QStringLiteral("one"), QStringLiteral("/opt/q/trovik"));
  AddTask(QStringLiteral("two"), QStringLiteral("/opt/q/trovik"));
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  TMessageLog messages;
  // Deletes the selected first row after a confirmation that names it.
  FDialog.btnDelete->click();
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Delete the selected task \"one\"?")});
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("one")), -1);
  EXPECT_EQ(Column(0), QStringList{QStringLiteral("two")});
  EXPECT_EQ(FDialog.gbDetails->title(), QStringLiteral("Properties of task: two"));
  // Deleting one of several keeps the chooser open, and even "Edit task" then gives 6.
  int task = -5, trigger = -5;
  // Finish reports ChooserChanged instead of mrOk and still gives the remaining task's folder
  // index.
  EXPECT_EQ(FDialog.Finish(mrOk, task, trigger), ChooserChanged);
  EXPECT_EQ(task, Folder()->IndexOfTask(QStringLiteral("two")));
  // Deleting the last one closes it with 6.
  FDialog.btnDelete->click();
  // After the last task is deleted, the dialog has set its own result.
  EXPECT_EQ(FDialog.result(), ChooserChanged);
  EXPECT_EQ(FDialog.Finish(FDialog.result(), task, trigger), ChooserChanged);
  // No task is left, so the index is -1.
  EXPECT_EQ(task, -1);
  EXPECT_EQ(Folder()->TaskCount(), 0);
}

// Task names as the log writes them, in the list, the details' title and the boxes: a line break,
// a carriage return or a mark that turns the text right to left is escaped.
TEST_F(ChooserTest, TaskNamesAreShownEscaped)
{
  for (const char *name : {"a\nb", "cr\r.buj", "d\u202Egpj.exe"})
    ASSERT_GE(AddTask(QString::fromUtf8(name), QStringLiteral("/opt/q/trovik")), 0) << name;
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  EXPECT_EQ(Column(0), (QStringList{"a\\x0ab", "cr\\x0d.buj", "d\\u202egpj.exe"}));
  EXPECT_EQ(FDialog.gbDetails->title(), QStringLiteral("Properties of task: a\\x0ab"));
  TMessageLog messages;
  FDialog.btnDelete->click();
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Delete the selected task \"a\\x0ab\"?")});
  // Deletion hit the task with its real name, not one named by the escaped text.
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("a\nb")), -1);
}

TEST_F(ChooserTest, EditWithoutSelectionAsks)
{
  AddTask(QStringLiteral("one"), QStringLiteral("/opt/q/trovik"));
  // The driver runs this body once the chooser shows modally, while ExecuteSelectSchedTaskDialog
  // waits for it to close.
  TModalDriver driver({[](QWidget *Modal) {
    auto &dialog = dynamic_cast<TSelectSchedTaskDialog &>(*Modal);
    {
      TMessageLog messages;  // "rectify?" Yes keeps the dialog open
      // Clears the selection so Edit has nothing to edit.
      dialog.lvTasks->setCurrentItem(nullptr);
      dialog.btbEdit->click();
      EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("No task selected - rectify?")});
      EXPECT_TRUE(dialog.isVisible());
    }
    dialog.lvTasks->setCurrentItem(dialog.lvTasks->topLevelItem(0));
    // With row 0 selected, Edit closes the dialog with mrOk.
    dialog.btbEdit->click();
  }});
  int task = -5, trigger = -5;
  EXPECT_EQ(ExecuteSelectSchedTaskDialog(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik"),
                                         task, trigger),
            mrOk);
  // The only task has folder index 0, and its first trigger is chosen.
  EXPECT_EQ(task, 0);
  EXPECT_EQ(trigger, 0);
}

TEST_F(ChooserTest, F1OpensTheHelpOnTasks)
{
  THelpPages help;
  AddTask(QStringLiteral("Starter-A"), QStringLiteral("/opt/q/bin/trovik"));
  FDialog.show();
  // F1 on the task list opens the tasks section of the scheduling help page, even though no Load
  // was called.
  QTest::keyClick(FDialog.lvTasks, Qt::Key_F1);
  EXPECT_EQ(help.Opened, QStringList{QStringLiteral("qy-sched.html#tasks")});
  FDialog.hide();
}

TEST_F(ChooserTest, Look)
{
  AddTask(QStringLiteral("Starter-Daily"), QStringLiteral("/opt/q/trovik"),
          QStringLiteral("Daily"));
  AddTask(QStringLiteral("Starter-Weekly"), QStringLiteral("/opt/q/trovik"));
  // Each style builds its own dialog over the same two tasks.
  dialogtest::InBothStyles([this](const QString &Suffix) {
    TSelectSchedTaskDialog dialog;
    ASSERT_EQ(dialog.Load(QStringLiteral("Start backups"), &FScheduler, QStringLiteral("trovik")),
              mrNone);
    dialog.show();
    dialogtest::CheckFormLook(dialog, QStringLiteral("chooser") + Suffix);
  });
}

// A task whose entries the scheduler lost (a home restored without its crontab) says so in the
// status column, and switching it off and on registers it again.
TEST_F(ChooserTest, MarksATaskTheSchedulerDoesNotHold)
{
  AddTask(QStringLiteral("mine"), QStringLiteral("/opt/q/trovik"));
  // Removing the recording crontab leaves the task defined in the store but unknown to the cron
  // backend.
  QFile::remove(FHome.Path() + QStringLiteral("/crontab.txt"));
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  EXPECT_EQ(Column(1), QStringList{QStringLiteral("Not scheduled")});
  EXPECT_TRUE(FDialog.lvTasks->topLevelItem(0)->toolTip(1).contains("register it again"));
  // Off, then on: the second click registers the task again.
  FDialog.tsStatus->click();
  FDialog.tsStatus->click();
  EXPECT_EQ(Column(1), QStringList{QStringLiteral("Ready")});
  // The crontab now holds the unit id derived from the task path.
  EXPECT_TRUE(FHome.Crontab().contains(TaskUnitId(QStringLiteral("\\mine"))));
}

// A definition that cannot be read is listed as damaged, with what is wrong with it, never left
// out; it shows no details, cannot be run or edited, and can be deleted.
TEST_F(ChooserTest, ListsDamagedDefinitions)
{
  AddTask(QStringLiteral("mine"), QStringLiteral("/opt/q/trovik"));
  // Truncated XML written straight into the store as a definition named "broken".
  WriteFileBytes(Store().TaskFile(QStringLiteral("\\broken")), "<Task><Actions>\n");
  ASSERT_EQ(FDialog.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  EXPECT_EQ(Column(0), (QStringList{QStringLiteral("broken"), QStringLiteral("mine")}));
  EXPECT_EQ(Column(1), (QStringList{QStringLiteral("Damaged"), QStringLiteral("Ready")}));
  QTreeWidgetItem *broken = FDialog.lvTasks->topLevelItem(0);
  // The name's tooltip starts with the store path and a colon, followed by what is wrong.
  EXPECT_TRUE(broken->toolTip(0).startsWith(QStringLiteral("\\broken: ")))
      << broken->toolTip(0).toStdString();
  FDialog.lvTasks->setCurrentItem(broken);
  // A damaged row has no task index in the folder.
  EXPECT_EQ(FDialog.SelectedTaskIndex(), -1);
  EXPECT_EQ(FDialog.gbDetails->title(), QStringLiteral("Damaged task: broken"));
  EXPECT_TRUE(FDialog.edApplication->text().isEmpty());
  EXPECT_FALSE(FDialog.btbRun->isEnabled());
  EXPECT_FALSE(FDialog.tsStatus->isEnabled());
  EXPECT_FALSE(FDialog.tsStatus->isChecked());
  ASSERT_EQ(FDialog.lbTriggers->count(), 1);
  // The error text stands where the triggers would be listed.
  EXPECT_EQ(FDialog.lbTriggers->item(0)->text(), broken->toolTip(0));
  TMessageLog messages;
  FDialog.btnDelete->click();
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Delete the selected task \"broken\"?")});
  // Deleting removes the definition file itself from the store.
  EXPECT_FALSE(QFile::exists(Store().TaskFile(QStringLiteral("\\broken"))));
  EXPECT_EQ(Column(0), QStringList{QStringLiteral("mine")});
  // A definition damaged while the list is open shows at the next look at the statuses.
  WriteFileBytes(Store().TaskFile(QStringLiteral("\\later")), "<Task>");
  // "later" sorts before "mine", and CheckStatus adds it as damaged.
  FDialog.CheckStatus();
  EXPECT_EQ(Column(1), (QStringList{QStringLiteral("Damaged"), QStringLiteral("Ready")}));
  Folder()->DeleteTask(QStringLiteral("later"));
  // Only damaged definitions in the folder: the chooser shows them all the same.
  Folder()->DeleteTask(QStringLiteral("mine"));
  // Rewritten, "broken" is now the only definition in the folder.
  WriteFileBytes(Store().TaskFile(QStringLiteral("\\broken")), "not xml");
  TSelectSchedTaskDialog only;
  ASSERT_EQ(only.Load(QStringLiteral("t"), &FScheduler, QStringLiteral("trovik")), mrNone);
  // Load still answers mrNone, not ChooserNoTask, and lists the damaged definition even though it
  // names no program.
  EXPECT_EQ(only.lvTasks->topLevelItemCount(), 1);
}
