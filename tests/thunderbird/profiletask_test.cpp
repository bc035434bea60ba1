// The scheduled task of a profile backup through the wizard over a task store in a temporary
// home: the command line it runs, the choice for an existing task, an unavailable scheduler, a
// refused logon, and systemd reading the units.
#include "thunderbird/profiletask.h"

#include "modaldriver.h"
#include "program/recordingprompts.h"
#include "schedguitest.h"
#include "scheduling/taskrunner.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

using namespace zelvane;

namespace {

const QString Program = QStringLiteral("/opt/q/bin/zelvane");
const QString Options = QStringLiteral("/prompt:delay /wait:5 /status:normal /hide /force");

class ProfileTaskTest : public SchedGuiTest {
 protected:
  TTaskScheduleDialog FWizard;
  QTemporaryDir FRoot;
  TThunderbirdProfiles FProfiles{FRoot.path()};
  TRecordingPrompts FPrompts;
  std::unique_ptr<TProfileRuns> FRuns;
  std::unique_ptr<TProfileTask> FTask;
  int FSaved = 0;
  QList<int> FWizardRuns;  // the index of each run of the wizard

  void SetUp() override
  {
    SchedGuiTest::SetUp();
    FWizard.ProgramFile = Program;
    FWizard.AskTaskName = [](QString &) { return true; };
    FWizard.RunCommand = [](const QString &, const QStringList &, const QByteArray &,
                            QByteArray *Out, QByteArray *) {
      if (Out)
        *Out = "no\n";
      return 0;
    };
    FRuns = std::make_unique<TProfileRuns>(FProfiles, FPrompts);
    FRuns->Settings.RealDir = FRoot.path() + QStringLiteral("/backup");
    FRuns->Settings.BuTaskName = FRoot.path() + QStringLiteral("/tb-my mail.buj");
    FRuns->MailProfile = QStringLiteral("my mail");
    FRuns->SaveBackupTask = [this](bool, QString &) { return ++FSaved, true; };
    FTask = std::make_unique<TProfileTask>(FWizard, *FRuns, FPrompts);
    // Through the wizard's pages as its buttons go, registering at the end.
    FTask->RunWizard = [this](int Index, const QString &TaskOptions) {
      FWizardRuns << Index;
      const TModalResult prepared =
          FWizard.Prepare(Index, 0, paZelvane, QString(), FRuns->MailProfile, TaskOptions, false);
      if (prepared != mrNone)
        return prepared;
      FWizard.NextClicked();
      FWizard.NextClicked();
      return FWizard.Finish(mrOk);
    };
  }

  TWinRegisteredTask *Registered()
  {
    Folder()->Refresh();
    const int index = Folder()->IndexOfTask(QStringLiteral("Zelvane-my mail"));
    return index < 0 ? nullptr : Folder()->Tasks(index);
  }
};

}  // namespace

// A profile "my mail" runs "my mail": the task's command line gives the key as one argument.
TEST_F(ProfileTaskTest, NewTaskRunsTheProfileAsOneArgument)
{
  FWizard.InitTaskScheduler(&FScheduler);
  FTask->Click(Options);
  EXPECT_EQ(FPrompts.Count(pkError), 0) << FPrompts.Texts(pkError).join(u'\n').toStdString();
  EXPECT_EQ(FSaved, 1);
  EXPECT_TRUE(QFileInfo(FRoot.path() + QStringLiteral("/backup")).isDir());
  EXPECT_EQ(FWizardRuns, QList<int>{-1});
  TWinRegisteredTask *task = Registered();
  ASSERT_NE(task, nullptr);
  TWinTask *definition = task->Definition();
  EXPECT_EQ(definition->UserData(), QStringLiteral("Zelvane-my mail"));
  const TWinTaskAction *action = definition->Actions(definition->IndexOfNextExecAction(0));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(ActionArgv(action->GetPath(), action->GetArguments()),
            (QStringList{Program, QStringLiteral("my mail"), QStringLiteral("/prompt:delay"),
                         QStringLiteral("/wait:5"), QStringLiteral("/status:normal"),
                         QStringLiteral("/hide"), QStringLiteral("/force")}));
}

TEST_F(ProfileTaskTest, ExistingTaskIsRunEditedRemovedOrLeft)
{
  FWizard.InitTaskScheduler(&FScheduler);
  FTask->Click(Options);
  ASSERT_NE(Registered(), nullptr);
  FWizardRuns.clear();

  FPrompts.QueueChoice(-1);
  FTask->Click(Options);
  ASSERT_EQ(FPrompts.Count(pkChoose), 1);
  const TPromptCall choice = FPrompts.CallsOf(pkChoose).first();
  EXPECT_EQ(choice.Title, QStringLiteral("Scheduled task for mail profile: my mail"));
  EXPECT_EQ(choice.Buttons,
            (QStringList{QStringLiteral("Run"), QStringLiteral("Edit"), QStringLiteral("Remove")}));
  EXPECT_TRUE(choice.Text.contains(QStringLiteral("Next run time"))) << choice.Text.toStdString();
  EXPECT_TRUE(FWizardRuns.isEmpty());
  EXPECT_NE(Registered(), nullptr);

  FPrompts.QueueChoice(1);
  FTask->Click(Options);
  EXPECT_EQ(FWizardRuns, QList<int>{Folder()->IndexOfTask(QStringLiteral("Zelvane-my mail")) + 1});

  FPrompts.QueueChoice(2);
  FTask->Click(Options);
  EXPECT_EQ(Registered(), nullptr);
}

TEST_F(ProfileTaskTest, UnavailableSchedulerSavesNothing)
{
  FTask->SchedulerStatus = 0x80041315;
  FTask->Click(Options);
  EXPECT_EQ(FPrompts.Count(pkError), 1);
  EXPECT_EQ(FSaved, 0);
  EXPECT_FALSE(QFileInfo::exists(FRoot.path() + QStringLiteral("/backup")));
  EXPECT_TRUE(FWizardRuns.isEmpty());
}

TEST_F(ProfileTaskTest, RefusedLogonOpensTheWizardAgain)
{
  FWizard.InitTaskScheduler(&FScheduler);
  int runs = 0;
  QStringList options;
  FTask->RunWizard = [&](int Index, const QString &TaskOptions) {
    EXPECT_EQ(Index, -1);
    options << TaskOptions;
    return ++runs == 1 ? WizardAccountError : mrCancel;
  };
  FTask->Click(Options);
  EXPECT_EQ(options, QStringList(2, Options));
}

TEST_F(ProfileTaskTest, SystemdReadsTheUnitsOfAProfileTask)
{
  if (FindTool(QStringLiteral("systemd-analyze")).isEmpty())
    QY_MISSING_PEER("systemd-analyze is not installed");
  TWinTaskScheduler systemd(Store(), bkSystemd, FHome.Setup());
  ASSERT_EQ(systemd.Init(), 0u);
  FWizard.InitTaskScheduler(&systemd);
  FTask->Click(Options);
  QStringList files;
  for (const QString &f : QDir(FHome.UnitDir()).entryList(QDir::Files))
    files << FHome.UnitDir() + u'/' + f;
  ASSERT_FALSE(files.isEmpty());
  const ToolResult verify =
      RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                 QStringList{QStringLiteral("verify"), QStringLiteral("--user")} + files);
  EXPECT_TRUE(verify.Ok()) << verify.Out.toStdString() << verify.Err.toStdString();
}

// Thunderbird's profiles "Work" and "work" are two profiles, and each has a scheduled task of its
// own: the Schedule button of one never shows, edits or removes the other's task. A task of an
// earlier release, marked with the profile's name as it is, is still found.
TEST_F(ProfileTaskTest, ProfilesWhoseNamesDifferInCaseHaveTasksOfTheirOwn)
{
  FWizard.InitTaskScheduler(&FScheduler);
  const auto subjects = [this] {
    Folder()->Refresh();
    QStringList found;
    for (int i = 0; i < Folder()->TaskCount(); ++i)
      found << Folder()->Tasks(i)->Definition()->UserData();
    found.sort();
    return found;
  };
  FRuns->MailProfile = QStringLiteral("Work");
  FTask->Click(Options);
  FRuns->MailProfile = QStringLiteral("work");
  FTask->Click(Options);
  EXPECT_EQ(FPrompts.Count(pkChoose), 0);  // "work" has no task yet: nothing to run or remove
  EXPECT_EQ(FWizardRuns, (QList<int>{-1, -1}));
  EXPECT_EQ(subjects(),
            (QStringList{QStringLiteral("Zelvane-Work"), QStringLiteral("Zelvane-work")}));

  // Removing the task of "work" leaves the task of "Work".
  FPrompts.QueueChoice(2);
  FTask->Click(Options);
  ASSERT_EQ(FPrompts.Count(pkChoose), 1);
  EXPECT_EQ(FPrompts.CallsOf(pkChoose)[0].Title,
            QStringLiteral("Scheduled task for mail profile: work"));
  EXPECT_EQ(subjects(), QStringList{QStringLiteral("Zelvane-Work")});
  FRuns->MailProfile = QStringLiteral("Work");
  FPrompts.QueueChoice(-1);
  FTask->Click(Options);
  ASSERT_EQ(FPrompts.Count(pkChoose), 2);
  EXPECT_EQ(FPrompts.CallsOf(pkChoose)[1].Title,
            QStringLiteral("Scheduled task for mail profile: Work"));
}
