/*
 * Tests TGroupEditor, which copies one group of a TStarterSettings into its Fields when a group is
 * shown and writes Fields back with StoreGroup. Every change of the shown group, whether by
 * switching, adding or editing the list, must store the pending edits first. The fixture builds
 * three groups, gives the first two a user and shows group 0. Later tests cover the task-line and
 * delay rules of the window. They also cover the free helpers for account names and for a task's
 * log file name.
 */
#include "starter/groupeditor.h"

#include "core/quillory.h"
#include "support/testutil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace trovik;

namespace {

class GroupEditorTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Monthly gets no user, and LoadGroup(0) fills Fields from Daily, so every test starts with
    // Daily shown.
    for (const char *name : {"Daily", "Weekly", "Monthly"})
      Settings.AddGroup(std::make_unique<TTaskProperties>(QString::fromLatin1(name)));
    Settings.Groups[0]->User = "ann";
    Settings.Groups[1]->User = "bob";
    Editor.LoadGroup(0);
  }
  QStringList Files() const
  {
    QStringList names;
    for (const TTaskFile &t : Editor.Fields.Tasks)
      names << t.FileName;
    return names;
  }

  TStarterSettings Settings;
  TGroupEditor Editor{Settings};
};

}  // namespace

TEST_F(GroupEditorTest, LoadAndStoreCarryEveryValue)
{
  TTaskProperties &g = *Settings.Groups[1];
  g.AltLogDir = "/logs";
  g.Pwd = "pw";
  g.PwdPrompt = false;
  g.Status = swError;
  g.NoSplash = g.PlaySound = g.ParProc = g.RunAs = true;
  g.StartDelay = 15;
  g.Delay = 9;
  g.AddTask("/t/a.buj", true);
  g.AddTask("/t/b.buj", false);
  // ChangeGroup(1) shows Weekly, so TaskIndex becomes 1 and Settings.LastTask takes the group's
  // name.
  Editor.ChangeGroup(1);
  const TGroupFields &f = Editor.Fields;
  EXPECT_EQ(Editor.TaskIndex(), 1);
  EXPECT_EQ(Settings.LastTask, "Weekly");
  EXPECT_EQ(f.LogDir, "/logs");
  EXPECT_EQ(f.Account, "bob");
  EXPECT_EQ(f.Password, "pw");
  EXPECT_FALSE(f.PwdPrompt);
  EXPECT_EQ(f.Status, swError);
  EXPECT_TRUE(f.NoSplash && f.PlaySound && f.Parallel && f.RunAs);
  EXPECT_EQ(f.StartDelay, 15);
  EXPECT_EQ(f.Wait, 9);
  EXPECT_EQ(Files(), QStringList({"/t/a.buj", "/t/b.buj"}));
  EXPECT_FALSE(f.Tasks[1].Checked);
  EXPECT_EQ(f.Selected, 0);

  Editor.Fields.Account = "corp\\bob";
  Editor.Fields.Status = swSilent;
  Editor.Fields.Tasks[1].Checked = true;
  // With the account changed and the prompt chosen, StoreGroup drops the group's fixed password
  // and sets PwdPrompt true.
  Editor.SetPwdPrompt();
  Editor.StoreGroup();
  EXPECT_EQ(g.User, "corp\\bob");
  EXPECT_EQ(g.Status, swSilent);
  EXPECT_TRUE(g.IsChecked(1));
  EXPECT_TRUE(g.Pwd.isEmpty());
  EXPECT_TRUE(g.PwdPrompt);

  // A group without a fixed password can only ask for it.
  g.Pwd.clear();
  g.PwdPrompt = false;
  // Pwd is empty here, so the loaded field shows the prompt even though the group stores PwdPrompt
  // false.
  Editor.LoadGroup(1);
  EXPECT_TRUE(Editor.Fields.PwdPrompt);
  // Shown and stored again unchanged, it keeps the choice as stored.
  Editor.StoreGroup();
  EXPECT_FALSE(g.PwdPrompt);
}

TEST_F(GroupEditorTest, EditsInTheWindowAreStoredBeforeTheGroupChanges)
{
  // In each case Daily's Fields are edited and then the shown group is changed in a different way.
  // Daily, or its renamed entry, must carry the edited account and the single task afterwards.
  const struct {
    const char *What;
    std::function<void(TGroupEditor &)> Action;
  } cases[] = {
      {"another group shown", [](TGroupEditor &E) { E.ChangeGroup(2); }},
      {"a group added", [](TGroupEditor &E) { EXPECT_EQ(E.AddGroup("Yearly"), 3); }},
      {"an existing name asked for", [](TGroupEditor &E) { EXPECT_EQ(E.AddGroup("Monthly"), -1); }},
      {"the group list edited",
       [](TGroupEditor &E) {
         // Entries pair an existing index with its new name, so Daily (index 0) is renamed "Every
         // day" and must be looked up under that name below.
         E.EditGroupList({{2, "Monthly"}, {0, "Every day"}}, 0, "New group");
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    // Clearing the groups and calling SetUp again rebuilds the three groups and reloads Daily, so
    // every case starts from the same state.
    Settings.Groups.clear();
    SetUp();
    Editor.Fields.Account = "carol";
    Editor.Fields.Tasks = {{"/t/x.buj", true}};
    c.Action(Editor);
    TTaskProperties *daily = Settings.FindGroup("Daily");
    if (!daily)
      daily = Settings.FindGroup("Every day");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->User, "carol");
    ASSERT_EQ(daily->Tasks.size(), 1u);
  }
}

TEST_F(GroupEditorTest, EditedGroupListRenamesReordersAndRemoves)
{
  Editor.ChangeGroup(1);
  // "Weekly" removed, "Monthly" first and renamed, the current entry the renamed one.
  Editor.EditGroupList({{2, "Month end"}, {0, "Daily"}, {7, "ghost"}, {0, "twice"}}, 0,
                       "New group");
  EXPECT_EQ(Editor.GroupNames(), QStringList({"Month end", "Daily"}));
  // Daily moves to position 1, keeps its user and takes its new position as Index.
  EXPECT_EQ(Settings.Groups[1]->User, "ann");
  EXPECT_EQ(Settings.Groups[1]->Index, 1);
  EXPECT_EQ(Editor.TaskIndex(), 0);
  EXPECT_EQ(Settings.LastTask, "Month end");

  // Nothing left: one new group, shown.
  Editor.EditGroupList({}, -1, "New group");
  EXPECT_EQ(Editor.GroupNames(), QStringList({"New group"}));
  EXPECT_EQ(Editor.TaskIndex(), 0);
  EXPECT_FALSE(Settings.Groups[0]->PlaySound);
}

TEST_F(GroupEditorTest, DelayRules)
{
  const struct {
    bool Parallel;
    int Delay;
    bool Check;
    bool Enabled;
    int DelayAfter;
    bool CheckedAfter;
  } cases[] = {
      {true, 0, true, true, DefaultStartDelay, true},
      {true, 15, true, true, 15, true},
      // Unchecking keeps the delay: the box shows checked again with the group.
      {true, 15, false, true, 15, true},
      {true, 0, false, true, 0, false},
      {false, 10, true, false, 10, true},
  };
  for (const auto &c : cases) {
    Editor.Fields.Parallel = c.Parallel;
    Editor.Fields.StartDelay = c.Delay;
    Editor.SetDelayChecked(c.Check);
    EXPECT_EQ(Editor.DelayEnabled(), c.Enabled);
    EXPECT_EQ(Editor.Fields.StartDelay, c.DelayAfter);
    EXPECT_EQ(Editor.DelayChecked(), c.CheckedAfter);
  }
  // Of all statuses from swNone to swSilent, only swDelay and swError show the wait field.
  for (int status = swNone; status <= swSilent; ++status) {
    Editor.Fields.Status = status;
    EXPECT_EQ(Editor.WaitVisible(), status == swDelay || status == swError) << status;
  }
}

TEST_F(GroupEditorTest, TaskLinesMoveAndRemoveWithTheirSelection)
{
  // AddTasks appends, selects the last added line (index 2) and stores the folder of the last
  // file, with its slash, as LastDir.
  Editor.AddTasks({"/t/a.buj", "/u/b.buj", "/u/c.buj"});
  EXPECT_EQ(Settings.LastDir, "/u/");
  EXPECT_EQ(Editor.Fields.Selected, 2);
  Editor.MoveSelected(1);  // at the end: nothing
  EXPECT_EQ(Files(), QStringList({"/t/a.buj", "/u/b.buj", "/u/c.buj"}));
  // Moving up swaps the line with its neighbour, and the selection follows the line.
  Editor.MoveSelected(-1);
  EXPECT_EQ(Files(), QStringList({"/t/a.buj", "/u/c.buj", "/u/b.buj"}));
  EXPECT_EQ(Editor.Fields.Selected, 1);
  Editor.Fields.Selected = 0;
  Editor.MoveSelected(-1);  // at the top: nothing
  EXPECT_EQ(Editor.Fields.Selected, 0);
  Editor.SetChecked(0, false);
  EXPECT_FALSE(Editor.Fields.Tasks[0].Checked);

  Editor.Fields.Selected = 2;
  Editor.RemoveSelected();  // the last line: the new last one is selected
  EXPECT_EQ(Files(), QStringList({"/t/a.buj", "/u/c.buj"}));
  EXPECT_EQ(Editor.Fields.Selected, 1);
  Editor.Fields.Selected = 0;
  Editor.RemoveSelected();  // the selection stays at its place
  EXPECT_EQ(Editor.Fields.Selected, 0);
  Editor.RemoveSelected();  // the only line: no selection
  EXPECT_TRUE(Editor.Fields.Tasks.empty());
  EXPECT_EQ(Editor.Fields.Selected, -1);
}

// A task file is added whatever its name holds (a line break, a carriage return, a blank at
// the end, a leading "#"), and the settings file gives every name back exactly.
TEST_F(GroupEditorTest, TaskFileNamesAreAddedAndReadBackExactly)
{
  const QStringList names = {"/t/a.buj", "/t/two\nlines.buj", "/t/cr\r.buj", "/t/end.buj ",
                             "/t/#b.buj"};
  Editor.AddTasks(names);
  EXPECT_EQ(Files(), names);
  EXPECT_EQ(Editor.Fields.Selected, 4);

  QTemporaryDir dir;
  const QString ini = dir.path() + "/Trovik.ini";
  // AddTasks only changes Fields, so StoreGroup must copy them into group 0 before the settings
  // are saved.
  Editor.StoreGroup();
  SaveStarterSettings(ini, Settings, "Trovik", "0.1.0.0");
  TStarterSettings again;
  ReadStarterSettings(ini, again, false);
  ASSERT_EQ(again.Groups.size(), 3u);
  QStringList lines;
  // The added tasks are checked, so each stored line is the exact name followed by "|1".
  for (const QString &name : names)
    lines << name + "|1";
  EXPECT_EQ(again.Groups[0]->TaskLines(), lines);
}

TEST(StarterAccounts, NamesCompareExactly)
{
  const struct {
    const char *A, *B;
    bool Same;
  } cases[] = {
      {"backup", "backup", true},
      {"backup", "Backup", false},
      {"corp\\ann", "corp\\Ann", false},
      {"", "", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SameAccount(c.A, c.B), c.Same) << c.A << " " << c.B;
  // The account of a group's preset keeps its password only when the very same name is kept.
  const struct {
    const char *Preset, *PresetPwd, *Chosen;
    bool Asked;
  } asks[] = {
      {"backup", "pw", "backup", false},
      {"backup", "pw", "Backup", true},
      {"backup", "", "backup", true},
  };
  for (const auto &c : asks)
    EXPECT_EQ(AccountPasswordNeeded(c.Preset, c.PresetPwd, c.Chosen), c.Asked) << c.Chosen;
}

TEST(StarterLogName, LogFileOfATask)
{
  QTemporaryDir dir;
  const QString logs = dir.path() + "/logs";
  QDir().mkpath(logs);
  const struct {
    const char *Task;
    QString LogDir;
    QString Expected;
  } cases[] = {
      {"[Global]\nDestination=/b\n", "", GetLogFolder() + "Quillory.log"},
      {"[Global]\nLogName=%taskname%.log\n", logs, logs + "/Day plan.log"},
      {"[Global]\nLogName=%TaskName%-%TASKNAME%.log\n", dir.path() + "/none",
       GetLogFolder() + "Day plan-Day plan.log"},
      {"[Global]\nLogName=/var/q/%taskname%.log\n", logs, "/var/q/Day plan.log"},
      // The medium of the destination is not there: the name keeps its placeholder.
      {"[Global]\nLogName=%dest%/%taskname%.log\nDestination=:NoSuchLabel9:/b\n", logs,
       "%dest%/Day plan.log"},
      {"[Global]\nLogName=%dest%/%taskname%.log\nDestination=/b/c\n", logs, "/b/c/Day plan.log"},
  };
  for (const auto &c : cases) {
    const QString task = WriteFileIn(dir, "Day plan.buj", c.Task);
    EXPECT_EQ(BackupLogName(task, c.LogDir), c.Expected) << c.Task;
  }
  // A missing task file or an empty task name gives an empty log name.
  EXPECT_EQ(BackupLogName(dir.path() + "/missing.buj", logs), "");
  EXPECT_EQ(BackupLogName("", logs), "");
}
