// The scheduled-task wizard over a task store in a temporary home and the cron backend with a
// recording crontab: new tasks of every kind with their stored XML, editing, renaming, deleting
// and running, the schedule page's triggers written and read back, and the account page.
#include "scheduling/gui/taskscheddlg.h"

#include "core/format.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/winutils.h"
#include "dialogs/checkboxes.h"
#include "dialogs/mnemonics.h"
#include "formlook.h"
#include "modaldriver.h"
#include "platform/process.h"
#include "schedguitest.h"
#include "scheduling/gui/selschedtaskdlg.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <utility>

namespace {

const QString Program = QStringLiteral("/opt/q/bin/trovik");

class WizardTest : public SchedGuiTest {
 protected:
  TTaskScheduleDialog FWizard;
  QString FTasks;  // the task folder of the main program's kinds
  QStringList FAsked;
  QStringList FLoginctl;
  // A message no test expects fails the test instead of waiting for an answer.
  TScopedMessageHook FUnexpected{[](const TMessageRequest &Request) -> std::optional<TModalResult> {
    ADD_FAILURE() << "unexpected message: " << Request.Text.toStdString();
    return mrCancel;
  }};

  void SetUp() override
  {
    SchedGuiTest::SetUp();
    FWizard.InitTaskScheduler(&FScheduler);
    FWizard.ProgramFile = Program;
    FWizard.AskTaskName = [this](QString &Name) {
      FAsked << Name;
      EXPECT_LT(FAsked.size(), 5) << "asked again and again";
      return FAsked.size() < 5;
    };
    FWizard.RunCommand = [this](const QString &Tool, const QStringList &Args, const QByteArray &,
                                QByteArray *Out, QByteArray *) {
      FLoginctl << Tool + u' ' + Args.join(u' ');
      if (Out)
        *Out = "no\n";
      return 0;
    };
    FTasks = FHome.Path() + QStringLiteral("/tasks");
    QDir().mkpath(FTasks);
    for (const char *name : {"a.buj", "b,c.buj", "r.rsj", "my task.buj"})
      QFile(FTasks + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly);
  }

  // Runs the wizard through its pages as the buttons do and registers.
  TModalResult Through(int AIndex, TQyAction Kind, const QString &Task, const QString &Options,
                       const std::function<void()> &OnSchedulePage = {})
  {
    const TModalResult prepared = FWizard.Prepare(AIndex, 0, Kind, FTasks, Task, Options, false);
    if (prepared != mrNone)
      return prepared;
    if (FWizard.OnSettingsPage())
      FWizard.NextClicked();
    EXPECT_FALSE(FWizard.OnSettingsPage());
    if (OnSchedulePage)
      OnSchedulePage();
    FWizard.NextClicked();
    EXPECT_EQ(FWizard.StepIndex(), 5);
    FWizard.NextClicked();
    EXPECT_EQ(FWizard.result(), QDialog::Accepted);
    return FWizard.Finish(mrOk);
  }

  std::unique_ptr<TWinTask> Stored(const QString &Name)
  {
    QString xml;
    EXPECT_EQ(Store().ReadTask(TTaskStore::JoinPath(QStringLiteral("\\"), Name), xml), 0u);
    auto task = std::make_unique<TWinTask>();
    if (!xml.isEmpty())
      task->SetXmlText(xml);
    return task;
  }

  // The arguments the runner hands the program of a stored task.
  QStringList Argv(const QString &Name)
  {
    return platform::SplitCommandLine(QStringLiteral("prog ") +
                                      Stored(Name)->Actions(0)->GetArguments())
        .mid(1);
  }

  TWinTaskTrigger *Trigger(TWinTask &Task)
  {
    EXPECT_EQ(Task.TriggerCount(), 1);
    return Task.Triggers(0);
  }

  void Choose(int Item) { FWizard.FCycleGroup->button(Item)->click(); }
};

}  // namespace

TEST_F(WizardTest, NewTasksOfEveryKind)
{
  // The description names the program that made the task.
  const QString previousName = std::exchange(ProgramVersionInfo.InternalName, "Zelvane");
  const auto restoreName = qScopeGuard([&] { ProgramVersionInfo.InternalName = previousName; });
  const struct {
    TQyAction Kind;
    QString Task, Options, Name, UserData, Arguments;
    bool Asked;
  } cases[] = {
      {paBackup, FTasks + "/a.buj,\"" + FTasks + "/b,c.buj\"", "/prompt:error", "Backup-a",
       "Backup",
       FTasks + "/a.buj \"" + FTasks +
           "/b,c.buj\"  /force /startapp:scheduler /hide /prompt:error /wait:3",
       true},
      {paRestore, FTasks + "/r.rsj", "", "Restore-r", "Restore",
       FTasks + "/r.rsj  /restore /hide /prompt:delay /wait:3", true},
      {paSchedule, "Week plan", "", "Schedule-Week plan", "Schedule-Week plan",
       "\"Week plan\"  /hide /prompt:delay /wait:3", false},
      {paStarter, "Daily", "Daily /end:shutdown", "Starter-Daily", "Starter-Daily",
       "Daily /end:shutdown", false},
      {paZelvane, "my mail", "/force", "Zelvane-my mail", "Zelvane-my mail", "\"my mail\" /force",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    FAsked.clear();
    ASSERT_EQ(Through(-1, c.Kind, c.Task, c.Options), mrOk);
    EXPECT_EQ(FAsked, c.Asked ? QStringList{c.Name} : QStringList());
    EXPECT_EQ(FWizard.TaskNr(), Folder()->IndexOfTask(c.Name));
    EXPECT_EQ(FWizard.TrgNr(), 0);
    auto task = Stored(c.Name);
    EXPECT_EQ(task->UserData(), c.UserData);
    EXPECT_EQ(task->Description(), QStringLiteral("This task was created by Zelvane"));
    EXPECT_EQ(task->UserId(), GetAccountName());
    EXPECT_EQ(task->LogonType(), ltToken);
    ASSERT_EQ(task->ActionCount(), 1);
    EXPECT_EQ(task->Actions(0)->GetPath(), Program);
    EXPECT_EQ(task->Actions(0)->GetArguments(), c.Arguments);
    EXPECT_EQ(Trigger(*task)->TriggerType(), ttDaily);
    EXPECT_TRUE(task->Settings()->DisallowOnBatteries());
  }
  // Names and profile names are single arguments to the started program.
  EXPECT_EQ(
      SplitArgumentText(Stored(QStringLiteral("Zelvane-my mail"))->Actions(0)->GetArguments()),
      (QStringList{QStringLiteral("my mail"), QStringLiteral("/force")}));
  EXPECT_EQ(
      SplitArgumentText(Stored(QStringLiteral("Schedule-Week plan"))->Actions(0)->GetArguments())
          .first(),
      QStringLiteral("Week plan"));
  EXPECT_TRUE(FHome.Crontab().contains(QStringLiteral("# BEGIN QuilloryCompanions tasks")));
}

TEST_F(WizardTest, NamesReachTheProgramAsOneArgumentEach)
{
  // Names with quotes, blanks and backslashes that would end their argument early or glue the
  // next one to them. None can name a task, so the user is asked for a task name.
  int asked = 0;
  FWizard.AskTaskName = [&asked](QString &Name) {
    Name = QStringLiteral("Task %1").arg(++asked);
    return true;
  };
  const QString hostile = QStringLiteral(R"(z\" /end:restart \"w.qyj)");
  const QString trailing = QStringLiteral(R"(my set\)");
  // a task file needs an extension: this one ends with the backslash
  const QString trailingFile = QStringLiteral(R"(my set.buj\)");
  for (const QString &name : {hostile, trailingFile, QStringLiteral("q\"uote.buj")}) {
    const QString file = FTasks + u'/' + name;  // the hostile name holds a folder
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  }
  const QString list = FTasks + QStringLiteral("/q\"uote.buj,") +
                       QuoteIfNeeded(FTasks + u'/' + hostile, " ,\"") + u',' +
                       QuoteIfNeeded(FTasks + u'/' + trailingFile, " ,\"");
  const struct {
    TQyAction Kind;
    QString Task, Options;
    QStringList Argv;
  } cases[] = {
      {paBackup,
       list,
       "/prompt:error",
       {FTasks + "/q\"uote.buj", FTasks + u'/' + hostile, FTasks + u'/' + trailingFile, "/force",
        "/startapp:scheduler", "/hide", "/prompt:error", "/wait:3"}},
      {paSchedule, hostile, "", {hostile, "/hide", "/prompt:delay", "/wait:3"}},
      // the starter's and the mail program's options come as their argument text
      {paStarter,
       trailing,
       JoinArgumentText({trailing, "a \"b\""}) + " /force",
       {trailing, "a \"b\"", "/force"}},
      {paZelvane, trailing, "/force", {trailing, "/force"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Task.toStdString());
    ASSERT_EQ(Through(-1, c.Kind, c.Task, c.Options), mrOk);
    const QString name = FWizard.TaskName();
    EXPECT_EQ(Argv(name), c.Argv);
    // Opened again and registered unchanged, the task keeps them.
    ASSERT_EQ(Through(FWizard.TaskNr() + 1, c.Kind, QString(), QString()), mrOk);
    EXPECT_EQ(Argv(name), c.Argv);
  }
}

TEST_F(WizardTest, EditingKeepsQuotedPartsOfArguments)
{
  const int index = AddTask(QStringLiteral("Backup-a"), Program,
                            FTasks + QStringLiteral(R"(/a.buj /force /ini:"/x y/q.ini" )") +
                                QStringLiteral(R"("/logdir:my logs" /x:"a\"b")"));
  ASSERT_GE(index, 0);
  ASSERT_EQ(FWizard.Prepare(index + 1, 0, paBackup, FTasks, QString(), QString(), false), mrNone);
  EXPECT_EQ(FWizard.edIniFile->text(), QStringLiteral("/x y/q.ini"));
  EXPECT_EQ(FWizard.edTasks->text(), QStringLiteral("a.buj"));
  FWizard.NextClicked();
  FWizard.NextClicked();
  FWizard.NextClicked();
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(
      Argv(QStringLiteral("Backup-a")),
      (QStringList{FTasks + "/a.buj", "/force", "/startapp:scheduler", "/hide", "/prompt:delay",
                   "/wait:3", "/ini:/x y/q.ini", "/logdir:my logs", "/x:a\"b"}));
}

TEST_F(WizardTest, RegistersThroughTheCronBackendAndRuns)
{
  const QString marker = FHome.Path() + QStringLiteral("/ran here");
  FWizard.ProgramFile = QStringLiteral("/usr/bin/touch");
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("Touch"), QuoteIfNeeded(marker, " ")), mrOk);
  // The task's line in our block of the crontab starts the runner on the task at 06:xx daily.
  const QStringList lines = FHome.Crontab().split(u'\n').filter(QStringLiteral("Starter-Touch"));
  ASSERT_EQ(lines.size(), 1) << FHome.Crontab().toStdString();
  EXPECT_TRUE(lines.first().contains(QStringLiteral(QY_TASKRUN_PATH)))
      << lines.first().toStdString();
  EXPECT_TRUE(lines.first().contains(QStringLiteral(" * * * "))) << lines.first().toStdString();
  EXPECT_EQ(FHome.Calls(QStringLiteral("crontab")).last(), QStringLiteral("-"));
  // Run now through the runner.
  const int position = FWizard.GetUserTask(paStarter, QStringLiteral("touch"));
  ASSERT_EQ(position, FWizard.TaskNr() + 1);
  EXPECT_TRUE(FWizard.GetStatus(position).startsWith(QStringLiteral("Status: Ready\r\n")));
  EXPECT_EQ(FWizard.GetStatus(0), QString());
  // A crontab restored without the task's line: the status says the task is not scheduled.
  const QString table = FHome.Crontab();
  FHome.SetCrontab(QString());
  EXPECT_TRUE(FWizard.GetStatus(position).startsWith(QStringLiteral("Status: Not scheduled\r\n")))
      << FWizard.GetStatus(position).toStdString();
  FHome.SetCrontab(table);
  FWizard.RunTask(position);
  EXPECT_TRUE(WaitUntil([&] { return QFile::exists(marker); }));
  // Delete it: the store and the crontab forget it.
  FWizard.DeleteTask(position);
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("Starter-Touch")), -1);
  EXPECT_FALSE(FHome.Crontab().contains(QStringLiteral("Starter-Touch")));
}

TEST_F(WizardTest, ActiveTasksAreThoseRunningTheProgram)
{
  AddTask(QStringLiteral("b"), Program);
  AddTask(QStringLiteral("other"), QStringLiteral("/usr/bin/trovik-not"));
  AddTask(QStringLiteral("a"), QStringLiteral("/elsewhere/trovik"), QStringLiteral("x"));
  QList<TTaskScheduleDialog::TActiveTask> list{{QStringLiteral("stale"), 7}};
  EXPECT_EQ(FWizard.GetActiveTasks(QStringLiteral("trovik"), list), 0);
  QList<TTaskScheduleDialog::TActiveTask> expected;
  for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")})
    expected << TTaskScheduleDialog::TActiveTask{name, Folder()->IndexOfTask(name)};
  // in folder order
  std::sort(expected.begin(), expected.end(),
            [](const auto &A, const auto &B) { return A.Index < B.Index; });
  EXPECT_EQ(list, expected);
  EXPECT_EQ(FWizard.GetActiveTasks(Program, list), 0);
  EXPECT_EQ(list.size(), 2);
  FWizard.GetActiveTasks(QStringLiteral("mendral"), list);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(WizardTest, DeleteTriggerRegistersTheTaskWithoutIt)
{
  auto task = FScheduler.NewTask();
  for (int hour : {6, 18})
    task->NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, hour, 30, 0));
  TWinTaskAction *action = task->NewAction(taExec);
  action->SetPath(Program);
  ASSERT_GE(Folder()->RegisterTask(QStringLiteral("Two"), task.get(), QString(), QString()), 0);
  const auto line = [this](int Hour) {
    return FHome.Crontab()
        .split(u'\n')
        .filter(QStringLiteral("30 %1 * * *").arg(Hour))
        .filter(QStringLiteral("Two"));
  };
  ASSERT_EQ(line(6).size(), 1) << FHome.Crontab().toStdString();
  ASSERT_EQ(line(18).size(), 1);

  EXPECT_EQ(FWizard.DeleteTrigger(1, 0), mrOk);
  const auto stored = Stored(QStringLiteral("Two"));
  ASSERT_EQ(stored->TriggerCount(), 1);
  EXPECT_EQ(stored->Triggers(0)->StartTime(), EncodeDateTime(2026, 1, 1, 18, 30, 0));
  EXPECT_TRUE(line(6).isEmpty()) << FHome.Crontab().toStdString();
  EXPECT_EQ(line(18).size(), 1);

  // A trigger the task does not have: an error, the task stays as it is.
  TMessageLog messages;
  for (int index : {-1, 1}) {
    EXPECT_EQ(FWizard.DeleteTrigger(1, index), mrCancel);
    EXPECT_EQ(messages.Texts().last(), TryFormat(QStringLiteral("Error deleting schedule %u"), {index + 1}));
  }
  EXPECT_EQ(FWizard.DeleteTrigger(2, 0), mrCancel);  // no second task
  EXPECT_EQ(Stored(QStringLiteral("Two"))->TriggerCount(), 1);
  EXPECT_EQ(line(18).size(), 1);
}

TEST_F(WizardTest, F1OnEveryPageOpensTheHelp)
{
  THelpPages help;
  ASSERT_EQ(FWizard.Prepare(-1, 0, paBackup, FTasks, QStringLiteral("a.buj"), QString(), false),
            mrNone);
  FWizard.show();
  QStringList pages;
  for (int step = 0; step < 3 && FWizard.isVisible(); ++step) {
    QWidget *focus = FWizard.focusWidget() ? FWizard.focusWidget() : &FWizard;
    pages << focus->objectName();
    QTest::keyClick(focus, Qt::Key_F1);
    if (step < 2)
      FWizard.NextClicked();
  }
  EXPECT_EQ(help.Opened.size(), pages.size()) << pages.join(u' ').toStdString();
  EXPECT_EQ(help.Opened.count(QStringLiteral("qy-sched.html")), help.Opened.size());
  EXPECT_GE(help.Opened.size(), 2);
  FWizard.reject();
}

// With the letters the programs give every dialog, each letter a page shows reaches the control it
// marks.
TEST_F(WizardTest, EveryLetterOfEveryPageReachesItsControl)
{
  TDialogLetters letters;
  ASSERT_EQ(FWizard.Prepare(-1, 0, paBackup, FTasks, QStringLiteral("a.buj"), QString(), false),
            mrNone);
  FWizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&FWizard));
  for (int step = 0; step < 3 && FWizard.isVisible(); ++step) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(dialogtest::CheckLettersByKeys(FWizard).isEmpty());
    if (step < 2)
      FWizard.NextClicked();
  }
  FWizard.reject();
}

TEST_F(WizardTest, NewTaskWhoseNameExistsEditsIt)
{
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("G"), QStringLiteral("G /end:logoff")), mrOk);
  TMessageLog messages;  // "already exists - edit?" Yes
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("G"), QStringLiteral("G /end:restart")), mrOk);
  EXPECT_EQ(messages.Texts(),
            QStringList{QStringLiteral("Task \"Starter-G\" already exists - edit?")});
  EXPECT_EQ(Folder()->TaskCount(), 1);
  EXPECT_EQ(Stored(QStringLiteral("Starter-G"))->Actions(0)->GetArguments(),
            QStringLiteral("G /end:restart"));
  messages.Answer = mrNo;
  EXPECT_EQ(FWizard.Prepare(-1, 0, paStarter, FTasks, QStringLiteral("G"), QString(), false),
            mrCancel);
}

TEST_F(WizardTest, EditsAGivenTaskAndKeepsItsArguments)
{
  ASSERT_EQ(Through(-1, paZelvane, QStringLiteral("work"), QStringLiteral("/force")), mrOk);
  const int position = FWizard.TaskNr() + 1;
  ASSERT_EQ(FWizard.Prepare(position, 0, paZelvane, QString(), QStringLiteral("work"),
                            QStringLiteral("/other"), false),
            mrNone);
  EXPECT_EQ(FWizard.TaskNr(), position - 1);
  EXPECT_EQ(FWizard.edJobName->text(), QStringLiteral("Zelvane-work"));
  EXPECT_FALSE(FWizard.OnSettingsPage());
  Choose(ciWeekly);
  FWizard.leDesc->setText(QStringLiteral("weekly now"));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  auto task = Stored(QStringLiteral("Zelvane-work"));
  EXPECT_EQ(task->Actions(0)->GetArguments(), QStringLiteral("work /force"));
  EXPECT_EQ(task->Description(), QStringLiteral("weekly now"));
  EXPECT_EQ(Trigger(*task)->TriggerType(), ttWeekly);
  // Cancel changes nothing.
  ASSERT_EQ(
      FWizard.Prepare(position, 0, paZelvane, QString(), QStringLiteral("work"), QString(), false),
      mrNone);
  Choose(ciDaily);
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);
  EXPECT_EQ(Trigger(*Stored(QStringLiteral("Zelvane-work")))->TriggerType(), ttWeekly);
}

// Saving an edit without changes writes the task as it was: its subject in the user data, its
// arguments, its trigger and its settings.
TEST_F(WizardTest, AnEditWithoutChangesKeepsTheTask)
{
  ASSERT_EQ(
      Through(-1, paStarter, QStringLiteral("T"), QStringLiteral("T \"My group\" /end:logoff")),
      mrOk);
  ASSERT_EQ(Through(-1, paZelvane, QStringLiteral("work"), QStringLiteral("/force")), mrOk);
  // The definitions as read back (the attributes of the root in one order).
  const auto xmlOf = [&](const QString &Name) { return Stored(Name)->XmlText(); };
  const QString starter = xmlOf(QStringLiteral("Starter-T"));
  const QString zelvane = xmlOf(QStringLiteral("Zelvane-work"));
  ASSERT_TRUE(starter.contains(QStringLiteral("<Data>Starter-T</Data>"))) << starter.toStdString();

  // Trovik edits through the chooser and passes no subject.
  FWizard.EditStarterTask = [](const QString &, QString &, QString &) { return true; };
  TModalDriver driver({On<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog &Chooser) {
    Chooser.lvTasks->setCurrentItem(Chooser.lvTasks->topLevelItem(0));
    Chooser.btbEdit->click();
  })});
  ASSERT_EQ(FWizard.Prepare(0, 0, paStarter, FTasks, QString(), QStringLiteral("T,U"), false),
            mrNone);
  ASSERT_EQ(FWizard.edJobName->text(), QStringLiteral("Starter-T"));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(xmlOf(QStringLiteral("Starter-T")), starter);

  // A task edited by its position, with and without its subject.
  for (const QString &subject : {QString(), QStringLiteral("work")}) {
    const int position = Folder()->IndexOfTask(QStringLiteral("Zelvane-work")) + 1;
    ASSERT_EQ(FWizard.Prepare(position, 0, paZelvane, QString(), subject, QString(), false),
              mrNone);
    ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
    EXPECT_EQ(xmlOf(QStringLiteral("Zelvane-work")), zelvane) << subject.toStdString();
  }
}

TEST_F(WizardTest, RenamingInTheChooserPathRemovesTheOldTask)
{
  FWizard.ProgramFile = Program;
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("Old"), QStringLiteral("Old")), mrOk);
  FWizard.EditStarterTask = [](const QString &, QString &Name, QString &Arguments) {
    Name = QStringLiteral("Starter-New");
    Arguments = QStringLiteral("New /end:logoff");
    return true;
  };
  TModalDriver driver({On<TSelectSchedTaskDialog>(
      [](TSelectSchedTaskDialog &Chooser) { Chooser.btbEdit->click(); })});
  ASSERT_EQ(FWizard.Prepare(0, 0, paStarter, QString(), QString(), QString(), false), mrNone);
  EXPECT_EQ(FWizard.edJobName->text(), QStringLiteral("Starter-New"));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(Folder()->TaskCount(), 1);
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("Starter-Old")), -1);
  EXPECT_EQ(Stored(QStringLiteral("Starter-New"))->Actions(0)->GetArguments(),
            QStringLiteral("New /end:logoff"));
  EXPECT_EQ(FHome.Crontab().count(QStringLiteral("qy-taskrun")), 1);
}

TEST_F(WizardTest, ModeZeroWithoutTasks)
{
  TMessageLog messages;
  messages.Answer = mrNo;
  EXPECT_EQ(FWizard.Prepare(0, 0, paStarter, QString(), QString(), QString(), false),
            ChooserNoTask);
  EXPECT_EQ(FWizard.Prepare(0, 0, paZelvane, QString(), QStringLiteral("p"), QString(), false),
            mrCancel);
  EXPECT_EQ(
      messages.Texts(),
      (QStringList{QStringLiteral("No scheduled tasks using Trovik found!"),
                   QStringLiteral("No scheduled tasks using Zelvane found!\r\nCreate new task?")}));
}

TEST_F(WizardTest, EveryNamePassesTheNameCheck)
{
  for (const char *name : {"a/b", "a\\b", "..", "x..y", "tab\there", "", " lead", "a:b"})
    EXPECT_FALSE(IsValidTaskName(QString::fromUtf8(name))) << name;
  for (const char *name : {"Backup-a", "Zelvane-my mail", "Starter-G1,G2", "a.b"})
    EXPECT_TRUE(IsValidTaskName(QString::fromUtf8(name))) << name;

  // A name that is not asked for (the starter's) is asked for when it cannot be one.
  TMessageLog messages;
  FWizard.AskTaskName = [this](QString &Name) {
    FAsked << Name;
    Name = FAsked.size() == 1 ? QStringLiteral("still/bad") : QStringLiteral("Starter-fixed");
    return true;
  };
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("../x"), QStringLiteral("x")), mrOk);
  EXPECT_EQ(FAsked.size(), 2);
  EXPECT_EQ(messages.Texts().size(), 1);
  EXPECT_TRUE(messages.Texts().first().contains(QStringLiteral("still/bad")))
      << messages.Texts().first().toStdString();
  EXPECT_EQ(messages.Messages.first().Caption, QStringLiteral("Task Scheduler"));
  EXPECT_GE(Folder()->IndexOfTask(QStringLiteral("Starter-fixed")), 0);
  // Cancelling the question ends the call.
  FWizard.AskTaskName = [](QString &) { return false; };
  EXPECT_EQ(FWizard.Prepare(-1, 0, paStarter, QString(), QStringLiteral("a/b"), QString(), false),
            mrCancel);
}

// A path the task cannot store exactly (a byte that is not UTF-8, a control character) is refused
// where it comes in, naming it; no task is stored with it changed. A name refused for its
// control characters says so.
TEST_F(WizardTest, PathsATaskCannotStoreAreRefusedWhereTheyComeIn)
{
  const QString latin1 = FTasks + u'/' + NameFromNative("caf\xe9 dir");
  const struct {
    const char *Why;
    QString Path, Task, Shown;
  } cases[] = {
      {"settings folder", latin1, QStringLiteral("a.buj"), "caf\\xe9 dir"},
      {"task file", FTasks, NameFromNative("r\xe9sum\xe9.buj"), "r\\xe9sum\\xe9.buj"},
      {"control character", FTasks, QStringLiteral("a\x01.buj"), "a\\x01.buj"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Why);
    TMessageLog messages;
    EXPECT_EQ(FWizard.Prepare(-1, 0, paBackup, c.Path, c.Task, QString(), false), mrCancel);
    ASSERT_EQ(messages.Texts().size(), 1);
    EXPECT_TRUE(messages.Texts().first().contains(c.Shown))
        << messages.Texts().first().toStdString();
    EXPECT_EQ(Folder()->TaskCount(), 0);
  }

  // A working folder typed on the settings page is refused by its Next button.
  TMessageLog messages;
  ASSERT_EQ(FWizard.Prepare(-1, 0, paBackup, FTasks, QStringLiteral("a.buj"), QString(), false),
            mrNone);
  ASSERT_TRUE(FWizard.OnSettingsPage());
  FWizard.edWorkDir->setText(latin1);
  FWizard.NextClicked();
  EXPECT_TRUE(FWizard.OnSettingsPage());
  ASSERT_EQ(messages.Texts().size(), 1);
  EXPECT_TRUE(messages.Texts().first().contains("caf\\xe9 dir"))
      << messages.Texts().first().toStdString();
  EXPECT_EQ(FWizard.Finish(mrOk), mrCancel);
  EXPECT_EQ(messages.Texts().size(), 2);
  EXPECT_EQ(Folder()->TaskCount(), 0);

  EXPECT_EQ(InvalidTaskNameText(QStringLiteral("new\nline")),
            QStringLiteral("\"new\\x0aline\" contains control characters!"));
  EXPECT_TRUE(InvalidTaskNameText(QStringLiteral("a:b")).contains(InvalidTaskNameChars()));
}

TEST_F(WizardTest, ImportedTaskPointsAtOurProgram)
{
  const QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
      "<RegistrationInfo><Description>imported</Description></RegistrationInfo>"
      "<Triggers><CalendarTrigger><StartBoundary>2026-01-05T07:15:00</StartBoundary>"
      "<Enabled>true</Enabled><ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay>"
      "</CalendarTrigger></Triggers>"
      "<Actions Context=\"Author\"><Exec><Command>\"C:\\Program Files\\Quillory\\Trovik.exe\""
      "</Command><Arguments>Weekly /force</Arguments></Exec></Actions></Task>");
  const QString file = FHome.Path() + QStringLiteral("/exported.xml");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(xml.toUtf8());
  out.close();
  ASSERT_EQ(
      FWizard.Prepare(-2, 0, paStarter, QString(), file, QStringLiteral("Weekly /force"), false),
      mrNone);
  // The imported trigger is edited: every 3 days from 07:15.
  EXPECT_TRUE(FWizard.rbSkipDays->isChecked());
  EXPECT_EQ(FWizard.reDays->value(), 3);
  EXPECT_EQ(FWizard.TimePickers.first()->time(), QTime(7, 15));
  EXPECT_EQ(FWizard.TaskName(), QStringLiteral("Starter-exported"));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  auto task = Stored(FWizard.TaskName());
  EXPECT_EQ(task->UserData(), QStringLiteral("Starter-exported"));
  EXPECT_EQ(task->Actions(0)->GetPath(), Program);
  EXPECT_EQ(task->Actions(0)->GetArguments(), QStringLiteral("Weekly /force"));
  EXPECT_EQ(task->Description(), QStringLiteral("imported"));
  EXPECT_EQ(OwnProgramPath(QStringLiteral("C:\\Tools\\ZELVANE.EXE"), QStringLiteral("/usr/bin")),
            QStringLiteral("/usr/bin/zelvane"));
  EXPECT_EQ(OwnProgramPath(QStringLiteral("/elsewhere/other"), QStringLiteral("/usr/bin")),
            QStringLiteral("/usr/bin/other"));
}

TEST_F(WizardTest, FailedRegistrationIsNoAccountError)
{
  FHome.Break(QStringLiteral("crontab"));
  TMessageLog messages;
  EXPECT_EQ(Through(-1, paStarter, QStringLiteral("X"), QStringLiteral("X")), mrCancel);
  ASSERT_EQ(messages.Texts().size(), 1);
  EXPECT_TRUE(messages.Texts().first().startsWith(
      QStringLiteral("Could not create or modify scheduled task!")));
  EXPECT_EQ(Folder()->IndexOfTask(QStringLiteral("Starter-X")), -1);
  // Only a refused logon is the account's: an invalid parameter is not.
  const struct {
    uint32_t Code;
    bool Account;
  } cases[] = {{0x8007052E, true},  {0x80070534, true},  {0x80070057, false},
               {0x80070032, false}, {0x80041314, false}, {0x80004005, false}};
  for (const auto &c : cases)
    EXPECT_EQ(IsAccountError(c.Code), c.Account) << std::hex << c.Code;
}

TEST_F(WizardTest, WakeUpQueryDoesNotCarryOver)
{
  const QString custom = QStringLiteral("<QueryList><Query Id=\"0\"/></QueryList>");
  ASSERT_EQ(
      Through(-1, paStarter, QStringLiteral("E"), QStringLiteral("E"), [&] { Choose(ciWakeUp); }),
      mrOk);
  {
    auto task = FScheduler.TaskFolder()->Tasks(FWizard.TaskNr())->Definition();
    Trigger(*task)->SetSubscription(custom);
    ASSERT_GE(Folder()->RegisterTask(QStringLiteral("Starter-E"), task, QString(), QString()), 0);
  }
  ASSERT_EQ(FWizard.Prepare(Folder()->IndexOfTask(QStringLiteral("Starter-E")) + 1, 0, paStarter,
                            QString(), QStringLiteral("E"), QString(), false),
            mrNone);
  EXPECT_EQ(FWizard.WakeUpQuery(), custom);
  EXPECT_EQ(FWizard.FCycleGroup->checkedId(), int(ciWakeUp));
  // Another query is kept as it is and shown as not run here.
  EXPECT_TRUE(
      FWizard.tsEvent->findChild<QLabel *>(QStringLiteral("laEventNote"))->isVisibleTo(&FWizard));
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);
  ASSERT_EQ(
      Through(-1, paStarter, QStringLiteral("F"), QStringLiteral("F"), [&] { Choose(ciWakeUp); }),
      mrOk);
  EXPECT_EQ(Trigger(*Stored(QStringLiteral("Starter-F")))->Subscription(), DefaultWakeUpQuery());
}

TEST_F(WizardTest, LastDayAndLastWeekOfTheMonthSurvive)
{
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("M"), QStringLiteral("M"),
                    [&] {
                      Choose(ciMonthly);
                      FWizard.rbDayOfMonth->click();
                      FWizard.ccMonthDays->SetSelected((1u << 14) | (1u << 31));
                    }),
            mrOk);
  auto task = Stored(QStringLiteral("Starter-M"));
  EXPECT_EQ(Trigger(*task)->TriggerType(), ttMonthly);
  EXPECT_EQ(Trigger(*task)->DaysOfMonth(), (1u << 14) | (1u << 31));
  const int position = Folder()->IndexOfTask(QStringLiteral("Starter-M")) + 1;
  ASSERT_EQ(FWizard.Prepare(position, 0, paStarter, QString(), QString(), QString(), false),
            mrNone);
  EXPECT_EQ(FWizard.ccMonthDays->Selected(), (1u << 14) | (1u << 31));
  // The last Friday: "Last" in the week list and Friday (Monday-first 16).
  FWizard.rbSpecialday->click();
  FWizard.ccMonthStart->SetSelected(16);
  FWizard.ccWeekdays->SetSelected(16);
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  task = Stored(QStringLiteral("Starter-M"));
  ASSERT_EQ(Trigger(*task)->TriggerType(), ttMonthlyDow);
  EXPECT_EQ(Trigger(*task)->WeeksOfMonth(), 16);
  EXPECT_EQ(Trigger(*task)->DaysOfWeek(), 32);
  ASSERT_EQ(FWizard.Prepare(position, 0, paStarter, QString(), QString(), QString(), false),
            mrNone);
  EXPECT_TRUE(FWizard.rbSpecialday->isChecked());
  EXPECT_EQ(FWizard.ccMonthStart->Selected(), 16u);
  EXPECT_EQ(FWizard.ccWeekdays->Selected(), 16u);
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);
}

TEST_F(WizardTest, WritesTheScheduleKinds)
{
  const QDate day(2027, 4, 6);
  const struct {
    const char *Name;
    int Item;
    QTime Time;
    std::function<void(TTaskScheduleDialog &)> Set;
    std::function<void(TWinTaskTrigger &)> Check;
  } cases[] = {
      {"daily", ciDaily, QTime(10, 30, 20),
       [](TTaskScheduleDialog &W) {
         W.rbSkipDays->click();
         W.reDays->setValue(3);
       },
       [&](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttDaily);
         EXPECT_EQ(T.DaysInterval(), 3);
         EXPECT_EQ(DateTimeToQDateTime(T.StartTime()), QDateTime(day, QTime(10, 30)));
       }},
      {"weekly", ciWeekly, QTime(10, 30, 40),
       [](TTaskScheduleDialog &W) {
         W.WeekdayBoxes[0]->setChecked(false);  // none checked (as while hidden): Monday
         W.reWeeks->setValue(2);
       },
       [&](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttWeekly);
         EXPECT_EQ(T.WeeksInterval(), 2);
         EXPECT_EQ(T.DaysOfWeek(), 2);
         EXPECT_EQ(DateTimeToQDateTime(T.StartTime()), QDateTime(day, QTime(10, 31)));
       }},
      {"sunday", ciMonthly, QTime(8, 0),
       [](TTaskScheduleDialog &W) {
         W.rbSpecialday->click();
         W.ccMonthStart->SetSelected(0);
         W.ccWeekdays->SetSelected(64);
       },
       [](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttMonthlyDow);
         EXPECT_EQ(T.DaysOfWeek(), 1);
         EXPECT_EQ(T.WeeksOfMonth(), 1);
       }},
      {"once", ciOneTime, QTime(9, 0),
       [](TTaskScheduleDialog &W) {
         W.cbRandom->setChecked(true);
         W.SetSecondsControls(120, W.reRandom, W.cbRndUnit);
         W.AdvSet.UseEndDate = true;
         W.AdvSet.EndDate = 1000;  // not later than the start
       },
       [&](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttTime);
         EXPECT_EQ(T.RandomDelay(), 120u);
         // One minute after the start; read back, the expiry is the end of that day.
         const QDateTime end = DateTimeToQDateTime(T.EndTime());
         EXPECT_GE(end, QDateTime(day, QTime(9, 1)));
         EXPECT_LE(end, QDateTime(day, QTime(23, 59, 59)));
       }},
      {"logon", ciLogon, QTime(9, 0),
       [](TTaskScheduleDialog &W) {
         W.cbDelay->setChecked(true);
         W.SetSecondsControls(90, W.reDelay, W.cbDelUnit);
       },
       [](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttLogon);
         EXPECT_EQ(T.LogonUserId(), GetCurrentUserName());
         EXPECT_EQ(T.Delay(), 90u);
       }},
      {"wake", ciWakeUp, QTime(9, 0),
       [](TTaskScheduleDialog &W) { W.cbActivate->setChecked(false); },
       [](TWinTaskTrigger &T) {
         EXPECT_EQ(T.TriggerType(), ttEvent);
         EXPECT_LT(T.StartTime(), 1.0);
         EXPECT_EQ(T.Subscription(), DefaultWakeUpQuery());
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = QStringLiteral("Starter-") + QLatin1String(c.Name);
    ASSERT_EQ(Through(-1, paStarter, QLatin1String(c.Name), QStringLiteral("x"),
                      [&] {
                        Choose(c.Item);
                        FWizard.DatePickers[4]->setDate(day);
                        FWizard.TimePickers[1]->setTime(c.Time);
                        c.Set(FWizard);
                      }),
              mrOk);
    auto task = Stored(name);
    c.Check(*Trigger(*task));
    // Read back and written again unchanged, the trigger stays the same.
    const QString before = task->XmlText();
    ASSERT_EQ(FWizard.Prepare(Folder()->IndexOfTask(name) + 1, 0, paStarter, QString(), QString(),
                              QString(), false),
              mrNone);
    EXPECT_EQ(FWizard.FCycleGroup->checkedId(), c.Item);
    ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
    c.Check(*Trigger(*Stored(name)));
  }
}

TEST_F(WizardTest, RegistersTheTimeShown)
{
  // The wizard opened at the time of day Now; the user steps the hour up by a key or not.
  const QDate day(2027, 4, 6);
  const struct {
    QTime Now;
    bool HourUp;
    QString Shown;
  } cases[] = {
      {QTime(5, 43, 40), false, "05:43"},
      {QTime(5, 43, 40), true, "06:43"},
      {QTime(5, 43, 29), true, "06:43"},
      {QTime(23, 59, 59), false, "23:59"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Now.toString().toStdString());
    const QString name = QStringLiteral("T%1").arg(++n);
    QString shown;
    ASSERT_EQ(Through(-1, paStarter, name, name,
                      [&] {
                        FWizard.SetDefaults(QDateTime(day, c.Now));
                        QTimeEdit *picker = FWizard.TimePickers.first();
                        if (c.HourUp)
                          QTest::keyClick(picker, Qt::Key_Up);
                        shown = picker->text();
                      }),
              mrOk);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(DateTimeToQDateTime(Trigger(*Stored("Starter-" + name))->StartTime()),
              QDateTime(day, QTime::fromString(c.Shown, QStringLiteral("HH:mm"))));
  }
  // A start with seconds read from a task shows as the whole minute it is written as.
  auto task = FScheduler.NewTask();
  task->NewTrigger(ttDaily)->SetStartTime(EncodeDateTime(2026, 1, 1, 10, 30, 40));
  task->NewAction(taExec)->SetPath(Program);
  const int position =
      Folder()->RegisterTask(QStringLiteral("Seconds"), task.get(), QString(), QString()) + 1;
  ASSERT_GT(position, 0);
  ASSERT_EQ(FWizard.Prepare(position, 0, paStarter, QString(), QString(), QString(), false),
            mrNone);
  EXPECT_EQ(FWizard.TimePickers.last()->text(), QStringLiteral("10:31"));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(DateTimeToQDateTime(Trigger(*Stored(QStringLiteral("Seconds")))->StartTime()),
            QDateTime(QDate(2026, 1, 1), QTime(10, 31)));
}

TEST_F(WizardTest, LoadsAnExistingTrigger)
{
  auto task = FScheduler.NewTask();
  task->SetUserId(GetAccountName());
  TWinTaskTrigger *trigger = task->NewTrigger(ttDaily);
  trigger->SetStartTime(EncodeDateTime(2026, 2, 1, 6, 30, 0));
  trigger->SetDaysInterval(3);
  trigger->SetEndTime(EncodeDateTime(2020, 1, 1, 0, 0, 0));
  task->SetDate(EncodeDateTime(2026, 1, 10, 12, 0, 0));
  task->NewAction(taExec)->SetPath(Program);
  ASSERT_GE(Folder()->RegisterTask(QStringLiteral("old"), task.get(), QString(), QString()), 0);
  ASSERT_EQ(FWizard.Prepare(1, 0, paStarter, QString(), QString(), QString(), false), mrNone);
  EXPECT_EQ(FWizard.laTrigger->text(), QStringLiteral("1st Schedule"));
  EXPECT_TRUE(FWizard.rbSkipDays->isChecked());
  EXPECT_EQ(FWizard.reDays->value(), 3);
  EXPECT_TRUE(FWizard.reDays->isEnabled());
  for (QTimeEdit *time : FWizard.TimePickers)
    EXPECT_EQ(time->time(), QTime(6, 30));
  // An end in the past: no expiry, the date a year after the task's date.
  EXPECT_FALSE(FWizard.AdvSet.UseEndDate);
  EXPECT_DOUBLE_EQ(FWizard.AdvSet.EndDate, EncodeDateTime(2027, 1, 11, 11, 59, 59));
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(Trigger(*Stored(QStringLiteral("old")))->EndTime(), 0);
}

TEST_F(WizardTest, RefusesTriggersItCannotShow)
{
  for (TWinTaskTriggerType kind : {ttBoot, ttLogon}) {
    auto task = FScheduler.NewTask();
    task->NewTrigger(kind)->SetLogonUserId(QString());
    task->NewAction(taExec)->SetPath(Program);
    ASSERT_GE(Folder()->RegisterTask(QStringLiteral("k"), task.get(), QString(), QString()), 0);
    TMessageLog messages;
    EXPECT_EQ(FWizard.Prepare(1, 0, paStarter, QString(), QString(), QString(), false), mrCancel);
    ASSERT_EQ(messages.Texts().size(), 1);
    EXPECT_TRUE(messages.Texts().first().startsWith(QStringLiteral("The trigger mode")));
  }
}

TEST(WizardSeconds, ShowsSecondsInTheirUnit)
{
  TTaskScheduleDialog wizard;
  const struct {
    int Seconds, Unit, Value;
  } cases[] = {{90, 2, 90}, {120, 1, 2}, {7200, 0, 2}, {50000, 0, 13}, {1800, 1, 30}};
  for (const auto &c : cases) {
    wizard.SetSecondsControls(c.Seconds, wizard.reDelay, wizard.cbDelUnit);
    EXPECT_EQ(wizard.cbDelUnit->currentIndex(), c.Unit) << c.Seconds;
    EXPECT_EQ(wizard.reDelay->value(), c.Value) << c.Seconds;
  }
  EXPECT_EQ(WeekdaysToMondayFirst(1), 64);
  EXPECT_EQ(WeekdaysToSundayFirst(64), 1);
  EXPECT_EQ(WeekdaysToSundayFirst(16), 32);
  EXPECT_EQ(WeekdaysToMondayFirst(WeekdaysToSundayFirst(0x7F)), 0x7F);
}

TEST_F(WizardTest, AccountPage)
{
  ASSERT_EQ(FWizard.Prepare(-1, 0, paStarter, QString(), QStringLiteral("A"), QString(), false),
            mrNone);
  // The account's name as the system knows it, without the computer name.
  EXPECT_EQ(FWizard.edUser->text(), GetCurrentUserName());
  EXPECT_FALSE(FWizard.edUser->text().contains(u'\\'));
  EXPECT_FALSE(FWizard.edUser->isEnabled());
  EXPECT_EQ(FWizard.laScheduler->text(), FScheduler.StatusLine());
  // Under cron the tasks run whether the user is logged on or not.
  EXPECT_TRUE(FWizard.cbLinger->isChecked());
  EXPECT_FALSE(FWizard.cbLinger->isEnabled());
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);

  // Under systemd "run whether logged on or not" asks logind to keep the user manager.
  TWinTaskScheduler systemd(Store(), bkSystemd, FHome.Setup());
  ASSERT_EQ(systemd.Init(), 0u);
  FWizard.InitTaskScheduler(&systemd);
  ASSERT_EQ(FWizard.Prepare(-1, 0, paStarter, QString(), QStringLiteral("L"), QString(), false),
            mrNone);
  EXPECT_FALSE(FWizard.cbLinger->isChecked());
  EXPECT_TRUE(FWizard.cbLinger->isEnabled());
  FWizard.cbLinger->setChecked(true);
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  EXPECT_EQ(FLoginctl.last(), QStringLiteral("loginctl enable-linger ") + GetCurrentUserName());
  // Refused: a clear note, and the task is registered all the same.
  FWizard.RunCommand = [](const QString &, const QStringList &, const QByteArray &, QByteArray *Out,
                          QByteArray *Errors) {
    if (Out)
      *Out = "no\n";
    if (Errors)
      *Errors = "Access denied";
    return Out ? 0 : 1;
  };
  ASSERT_EQ(FWizard.Prepare(-1, 0, paStarter, QString(), QStringLiteral("M"), QString(), false),
            mrNone);
  FWizard.cbLinger->setChecked(true);
  TMessageLog messages;
  ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
  ASSERT_EQ(messages.Texts().size(), 1);
  EXPECT_TRUE(messages.Texts().first().contains(QStringLiteral("Access denied")));
}

TEST_F(WizardTest, SystemdReadsTheUnitsOfWizardTasks)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  TWinTaskScheduler systemd(Store(), bkSystemd, FHome.Setup());
  ASSERT_EQ(systemd.Init(), 0u);
  FWizard.InitTaskScheduler(&systemd);
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("Monthly"), QStringLiteral("Monthly"),
                    [&] {
                      Choose(ciMonthly);
                      FWizard.ccMonthDays->SetSelected((1u << 0) | (1u << 31));
                    }),
            mrOk);
  ASSERT_EQ(Through(-1, paStarter, QStringLiteral("LastFri"), QStringLiteral("x"),
                    [&] {
                      Choose(ciMonthly);
                      FWizard.rbSpecialday->click();
                      FWizard.ccMonthStart->SetSelected(16);
                      FWizard.ccWeekdays->SetSelected(16);
                    }),
            mrOk);
  QStringList files, calendars;
  for (const QString &f : QDir(FHome.UnitDir()).entryList(QDir::Files)) {
    files << FHome.UnitDir() + u'/' + f;
    for (const QString &line : ReadText(files.last()).split(u'\n'))
      if (line.startsWith(QStringLiteral("OnCalendar=")))
        calendars << line.mid(11);
  }
  ASSERT_EQ(files.size(), 4);
  ASSERT_GE(calendars.size(), 2);
  const ToolResult verify =
      RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                 QStringList{QStringLiteral("verify"), QStringLiteral("--user")} + files);
  EXPECT_TRUE(verify.Ok()) << verify.Out.toStdString() << verify.Err.toStdString();
  for (const QString &calendar : calendars) {
    const ToolResult r = RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                                    {QStringLiteral("calendar"), calendar});
    EXPECT_TRUE(r.Ok()) << calendar.toStdString() << r.Err.toStdString();
  }
}

TEST_F(WizardTest, PagesAndNavigation)
{
  ASSERT_EQ(
      FWizard.Prepare(-1, 0, paBackup, FTasks, FTasks + QStringLiteral("/a.buj"), QString(), false),
      mrNone);
  EXPECT_TRUE(FWizard.OnSettingsPage());
  EXPECT_FALSE(FWizard.btnBack->isEnabled());
  EXPECT_EQ(FWizard.windowTitle(), QStringLiteral("Scheduled Task Wizard (Backup)"));
  EXPECT_EQ(FWizard.edOptions->text(),
            QStringLiteral("/force /startapp:scheduler /hide /prompt:delay /wait:3"));
  // An empty or missing task file, or a parameter the task would not store as entered,
  // keeps the user on the settings page.
  {
    TMessageLog messages;
    FWizard.edTasks->setText(QString());
    FWizard.NextClicked();
    FWizard.edTasks->setText(QStringLiteral("gone"));
    FWizard.NextClicked();
    FWizard.edTasks->setText(QStringLiteral("a"));
    FWizard.edUserOptions->setText(QStringLiteral("/x b.buj"));
    FWizard.NextClicked();
    EXPECT_EQ(
        messages.Texts(),
        (QStringList{QStringLiteral("No tasks specified!"),
                     QStringLiteral("File not found:\r\n") + FTasks + QStringLiteral("/gone.buj"),
                     QStringLiteral("This parameter is no option and would be read as a "
                                    "task file:\r\nb.buj")}));
    EXPECT_TRUE(FWizard.OnSettingsPage());
  }
  FWizard.edUserOptions->setText(QStringLiteral("/x"));
  FWizard.NextClicked();
  EXPECT_FALSE(FWizard.OnSettingsPage());
  EXPECT_TRUE(FWizard.btnBack->isEnabled());
  FWizard.NextClicked();
  EXPECT_EQ(FWizard.StepIndex(), 5);
  EXPECT_EQ(FWizard.btnNext->text(), QStringLiteral("Do&ne"));
  FWizard.BackClicked();
  EXPECT_EQ(FWizard.StepIndex(), 0);
  EXPECT_EQ(FWizard.btnNext->text(), QStringLiteral("&Next"));
  FWizard.BackClicked();
  EXPECT_TRUE(FWizard.OnSettingsPage());
  EXPECT_FALSE(FWizard.btnBack->isEnabled());
  // The error handling follows the subsequent action.
  EXPECT_FALSE(FWizard.bbErrorAction->isEnabled());
  FWizard.FEndGroup->button(enShutdown)->click();
  EXPECT_TRUE(FWizard.bbErrorAction->isEnabled());
  EXPECT_EQ(FWizard.bbErrorAction->toolTip(), QStringLiteral("Disable Shutdown on errors"));
  EXPECT_TRUE(FWizard.edOptions->text().endsWith(QStringLiteral("/end:shutdown")));
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);
}

TEST_F(WizardTest, DrivenByTheKeyboard)
{
  // Alt and the letter of a control's text, as the text shows it; the control acts a moment
  // later, as a click on it would.
  const auto alt = [this](const QString &Text, const std::function<bool()> &Done) {
    const QChar letter = MnemonicOf(Text);
    if (letter.isNull())
      return false;
    QTest::keyClick(FWizard.focusWidget(), Qt::Key(Qt::Key_A + (letter.unicode() - u'a')),
                    Qt::AltModifier);
    return ProcessEventsUntil(Done, 60000);
  };
  const auto key = [this](Qt::Key Key) { QTest::keyClick(FWizard.focusWidget(), Key); };
  for (const char *name : {"a.buj", "r.rsj"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(FWizard.Prepare(-1, 0, name[0] == 'a' ? paBackup : paRestore, FTasks,
                              FTasks + u'/' + QLatin1String(name), QString(), false),
              mrNone);
    FWizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FWizard));
    // Every opening starts on the first control of the settings page.
    EXPECT_EQ(FWizard.focusWidget(), FWizard.edTasks);
    ASSERT_TRUE(alt(FWizard.btnNext->text(), [&] { return !FWizard.OnSettingsPage(); }));
    // The schedule page starts on the chosen kind; arrows choose another.
    EXPECT_EQ(FWizard.focusWidget(), FWizard.FCycleGroup->button(ciDaily));
    key(Qt::Key_Down);
    EXPECT_EQ(FWizard.FCycleGroup->checkedId(), ciWeekly);
    EXPECT_EQ(FWizard.StepIndex(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(FWizard.FCycleGroup->checkedId(), ciMonthly);
    EXPECT_EQ(FWizard.focusWidget(), FWizard.FCycleGroup->button(ciMonthly));
    // A letter chooses a kind directly, and one of the step page's controls.
    ASSERT_TRUE(alt(FWizard.FCycleGroup->button(ciOneTime)->text(),
                    [&] { return FWizard.FCycleGroup->checkedId() == ciOneTime; }));
    EXPECT_EQ(FWizard.StepIndex(), 3);
    ASSERT_TRUE(alt(FWizard.cbRandom->text(), [&] { return FWizard.cbRandom->isChecked(); }));
    ASSERT_TRUE(alt(FWizard.btnNext->text(), [&] { return FWizard.StepIndex() == 5; }));
    // The account page starts on the description.
    EXPECT_EQ(FWizard.focusWidget(), FWizard.leDesc);
    QTest::keyClick(FWizard.focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(FWizard.focusWidget(), QStringLiteral("typed"));
    ASSERT_TRUE(alt(FWizard.btnNext->text(), [&] { return !FWizard.isVisible(); }));
    ASSERT_EQ(FWizard.result(), QDialog::Accepted);
    ASSERT_EQ(FWizard.Finish(mrOk), mrOk);
    auto stored = Stored(FWizard.TaskName());
    EXPECT_EQ(stored->Description(), QStringLiteral("typed"));
    EXPECT_EQ(Trigger(*stored)->TriggerType(), ttTime);
    EXPECT_NE(Trigger(*stored)->RandomDelay(), 0u);
  }
}

TEST_F(WizardTest, ControlsShownTogetherHaveLettersOfTheirOwn)
{
  ASSERT_EQ(FWizard.Prepare(-1, 0, paBackup, FTasks, FTasks + "/a.buj", QString(), false), mrNone);
  FWizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWizard));
  const auto check = [this](const char *Where) {
    SCOPED_TRACE(Where);
    QMap<QChar, QString> letters;
    for (QWidget *w : FWizard.findChildren<QWidget *>()) {
      if (!w->isVisible())
        continue;
      QString text;
      if (auto *button = qobject_cast<QAbstractButton *>(w))
        text = button->text();
      else if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
        text = label->text();
      const QChar letter = MnemonicOf(text);
      if (letter.isNull())
        continue;
      EXPECT_FALSE(letters.contains(letter))
          << text.toStdString() << " and " << letters.value(letter).toStdString();
      letters.insert(letter, text);
    }
    EXPECT_GE(letters.size(), 8);
  };
  check("settings");
  FWizard.NextClicked();
  for (int kind = ciDaily; kind <= ciWakeUp; ++kind) {
    Choose(kind);
    check(FWizard.FCycleGroup->button(kind)->text().toUtf8().constData());
  }
  FWizard.NextClicked();
  check("account");
  FWizard.reject();
}

TEST_F(WizardTest, Look)
{
  ASSERT_EQ(
      FWizard.Prepare(-1, 0, paBackup, FTasks, FTasks + QStringLiteral("/a.buj"), QString(), false),
      mrNone);
  FWizard.resize(FWizard.sizeHint());
  FWizard.show();
  dialogtest::InBothStyles([this](const QString &Suffix) {
    if (!FWizard.OnSettingsPage()) {
      FWizard.BackClicked();
      FWizard.BackClicked();
    }
    dialogtest::CheckFormLook(FWizard, QStringLiteral("wizard-settings") + Suffix);
    FWizard.NextClicked();
    const char *const names[] = {"daily", "weekly", "monthly", "onetime", "logon", "wakeup"};
    for (int item = ciDaily; item <= ciWakeUp; ++item) {
      Choose(item);
      dialogtest::CheckFormLook(FWizard,
                                QStringLiteral("wizard-") + QLatin1String(names[item]) + Suffix);
    }
    FWizard.NextClicked();
    dialogtest::CheckFormLook(FWizard, QStringLiteral("wizard-account") + Suffix);
  });
  FWizard.hide();
  EXPECT_EQ(FWizard.Finish(mrCancel), mrCancel);
}
