// The logic of Zelvane's window without widgets: the settings file, the start's choice of the
// profile and task folder, the task saved and read back, and the fixed password.
#include "thunderbird/zelvanemodel.h"

#include "core/inifile.h"
#include "program/recordingprompts.h"
#include "zelvane_testutil.h"

#include <gtest/gtest.h>

using namespace zelvane;
using namespace zelvanetest;

namespace {

// Combines the gtest base with TZelvaneFixture, so each test gets a fresh temporary root holding
// the two-profile Thunderbird folder, and a Start that points the model at it.
class ZelvaneModelTest : public ::testing::Test, public TZelvaneFixture {
 protected:
  // Shared by the models of a test: answers queued here are consumed by the model's questions, and
  // its Calls keep each prompt shown, kind and text.
  TRecordingPrompts Prompts;
};

}  // namespace

TEST_F(ZelvaneModelTest, SettingsWithoutConfigGiveTheDefaults)
{
  // A settings file with only a foreign section: loading falls back to every default, and the
  // [Other] entry must survive the save below.
  WriteFileBytes(Start.IniName, "[Other]\nX=1\n");
  TZelvaneConfig config;
  LoadZelvaneSettings(Start.IniName, config);
  EXPECT_EQ(config.WaitTime, 5);
  EXPECT_EQ(config.StatusWindow, 1);  // "Close automatically"
  EXPECT_EQ(config.ExcludedFiles, "lock,.parentlock,global-messages-db.sqlite");
  EXPECT_EQ(config.ExcludedTypes, "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
  EXPECT_TRUE(config.BackupCalendar);

  config.BackupDirectory = "/b";
  config.MailProfile = "my mail";
  config.WaitTime = 7;
  // Round trip: the three changed values must come back from the file unchanged.
  SaveZelvaneSettings(Start.IniName, config);
  TZelvaneConfig back;
  LoadZelvaneSettings(Start.IniName, back);
  EXPECT_EQ(back.BackupDirectory, "/b");
  EXPECT_EQ(back.MailProfile, "my mail");
  EXPECT_EQ(back.WaitTime, 7);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Start.IniName);
  // Saving stamps the Unicode section with the program's name, yet leaves the foreign X=1 where it
  // was.
  EXPECT_EQ(ini.ReadString("Unicode", "Program", ""), "Zelvane");
  EXPECT_EQ(ini.ReadString("Other", "X", ""), "1");
}

TEST_F(ZelvaneModelTest, StartTakesTheProfileOfTheCommandLineTheLastOrTheDefault)
{
  TZelvaneConfig config;
  config.MailProfile = "my mail";
  // Stores "my mail" as the last profile, so the run without parameters takes it, while /force
  // ignores it for the Default=1 profile of profiles.ini.
  SaveZelvaneSettings(Start.IniName, config);
  const struct {
    QStringList Params;
    QString Expected;
  } cases[] = {
      {{}, "my mail"},                  // the last one
      {{"/force"}, "default-release"},  // unattended: the default one
      {{"/force", "other"}, "other"},   // as given, even when unknown
  };
  for (const auto &c : cases) {
    // A fresh copy of Start per case, so one case's options never reach the next.
    TZelvaneStart start = Start;
    start.Options = ParseZelvaneCommandLine(c.Params);
    TZelvaneModel model(start, Prompts);
    model.Init();
    EXPECT_EQ(model.MailProfile(), c.Expected) << c.Params.join(' ').toStdString();
    // With no JobDir option and no Quillory.ini, the task folder is the documents folder plus
    // "Quillory/".
    EXPECT_EQ(model.JobDir, Documents + "Quillory/");
    // Even the unknown "other" counts as found here.
    EXPECT_TRUE(model.ProfFound);
  }
}

TEST_F(ZelvaneModelTest, TaskFolderFromQuilloryWhenTheOptionNamesNone)
{
  const QString own = FRoot.path() + "/jobs";
  QDir().mkpath(own);
  {
    // Quillory's own settings name a task folder; the model takes it, with a slash added, while no
    // option names one.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Start.QuilloryIni, true);
    ini.WriteString("Config", "JobDir", own);
    ini.UpdateFile();
  }
  TZelvaneModel model(Start, Prompts);
  model.Init();
  EXPECT_EQ(model.JobDir, own + "/");
  // A folder given as option wins over Quillory.ini.
  Start.Options.JobDir = FRoot.path() + "/given";
  QDir().mkpath(Start.Options.JobDir);
  TZelvaneModel given(Start, Prompts);
  given.Init();
  EXPECT_EQ(given.JobDir, FRoot.path() + "/given/");
}

TEST_F(ZelvaneModelTest, PrerequisitesStopAtTheFirstFailure)
{
  const struct {
    const char *Description;
    std::function<void(TZelvaneStart &)> Change;
    QString Error;
  } cases[] = {
      {"no profiles", [](TZelvaneStart &S) { S.TbFolder = "/nonexistent/tb/"; },
       "No Thunderbird profiles found!"},
      {"no Quillory", [](TZelvaneStart &S) { S.QyPath.clear(); },
       "\"Quillory\" not found on this system!"},
      {"task folder blocked",
       [this](TZelvaneStart &S) {
         // A plain file where a folder must be makes the task folder impossible to create, both
         // through the option and through UserPath.
         WriteFileBytes(FRoot.path() + "/file", "x");
         S.Options.JobDir = FRoot.path() + "/file/jobs";
         S.UserPath = FRoot.path() + "/file/";
       },
       "Error accessing directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Description);
    TZelvaneStart start = Start;
    c.Change(start);
    TRecordingPrompts prompts;
    TZelvaneModel model(start, prompts);
    model.Init();
    EXPECT_FALSE(model.CheckPrerequisites());
    // Exactly one error prompt shows the checks stop at their first failure; each case breaks only
    // the check it names.
    ASSERT_EQ(prompts.Calls().size(), 1);
    EXPECT_EQ(prompts.Calls()[0].Kind, pkError);
    EXPECT_TRUE(prompts.Calls()[0].Text.contains(c.Error)) << prompts.Calls()[0].Text.toStdString();
  }
}

TEST_F(ZelvaneModelTest, TaskIsSavedAndReadBackWithEveryOption)
{
  TZelvaneModel model(Start, Prompts);
  model.Init();
  ASSERT_TRUE(model.CheckPrerequisites());
  model.SetDestDir(Backup);
  model.UseProfile("my mail");
  EXPECT_EQ(model.BuTaskName, TaskOf("my mail"));
  model.Task.NoCompression = true;
  model.Task.LogIndex = 1;
  model.SetSync(true);
  model.Task.UseRecycler = true;
  // The password answer must be queued before SetFixedPassword asks for it.
  Prompts.QueueAccountPassword(true, "secret-pw");
  model.SetEncrypt(true);
  EXPECT_TRUE(model.SetFixedPassword(true));
  EXPECT_TRUE(model.Changed());
  // A successful save clears the changed flag, so a second SaveTaskIfChanged would write nothing.
  ASSERT_TRUE(model.SaveTaskIfChanged());
  EXPECT_FALSE(model.Changed());

  // A second model reads the file back through UseProfile, so each option set above must
  // round-trip through it.
  TZelvaneModel other(Start, Prompts);
  other.Init();
  other.UseProfile("my mail");
  EXPECT_TRUE(other.Task.NoCompression);
  EXPECT_EQ(other.Task.LogIndex, 1);
  EXPECT_TRUE(other.Task.Sync);
  EXPECT_TRUE(other.Task.UseRecycler);
  EXPECT_TRUE(other.Task.Encrypt);
  EXPECT_TRUE(other.Task.FixPassword);
  EXPECT_EQ(other.Task.CryptPassword, "secret-pw");
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(TaskOf("my mail"));
  EXPECT_EQ(ini.ReadString("Global", "Destination", ""), Backup);
  // The profile's folder comes from profiles.ini: b.mail for "my mail".
  EXPECT_EQ(ini.ReadString("Dir000", "Source", ""), Tb + "Profiles/b.mail");
}

// Cancelling the password question never switches the encryption off behind the user's back.
TEST_F(ZelvaneModelTest, CancelledPasswordKeepsEncryptionAndTellsTheUser)
{
  TZelvaneModel model(Start, Prompts);
  model.Init();
  ASSERT_TRUE(model.CheckPrerequisites());
  model.UseProfile("default-release");
  model.SetEncrypt(true);
  Prompts.QueueAccountPassword(false);
  // Cancelling returns false and leaves FixPassword off, but Encrypt stays on and one info prompt
  // says so.
  EXPECT_FALSE(model.SetFixedPassword(true));
  EXPECT_TRUE(model.Task.Encrypt);
  EXPECT_FALSE(model.Task.FixPassword);
  ASSERT_EQ(Prompts.CallsOf(pkInfo).size(), 1);
  EXPECT_TRUE(Prompts.CallsOf(pkInfo)[0].Text.contains("still encrypted"));
  ASSERT_TRUE(model.SaveTaskIfChanged());
  // The saved task still has encryption on.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(model.BuTaskName).ReadInteger("Global", "Encrypt", 0),
            1);

  // A password set before stays when entering a new one is cancelled.
  Prompts.QueueAccountPassword(true, "first-pw1");
  ASSERT_TRUE(model.SetFixedPassword(true));
  Prompts.QueueAccountPassword(false);
  EXPECT_FALSE(model.EnterFixedPassword());
  EXPECT_EQ(model.Task.CryptPassword, "first-pw1");
}

// Older versions gave "my.mail" and "my.work" one task file ("tb-my.buj"): it is read for the
// profile whose folder it backs up, never for the other, and each then saves a task of its own.
TEST_F(ZelvaneModelTest, TheSharedOlderTaskFileIsReadOnlyForItsOwnProfile)
{
  // Two profiles whose names share "my." before the dot, the case in which older versions named
  // one task file for both.
  WriteFileBytes(Tb + "profiles.ini",
                 "[Profile0]\nName=my.mail\nIsRelative=1\nPath=Profiles/b.mail\n\n"
                 "[Profile1]\nName=my.work\nIsRelative=1\nPath=Profiles/a.default-release\n");
  const QString jobs = Documents + "Quillory/";
  const QString older = jobs + "tb-my.buj";
  taskfiles::TBackupTaskData data;
  data.Note = "older";
  data.MailDir = Tb + "Profiles/b.mail";
  QDir().mkpath(jobs);
  // The older task backs up b.mail, the folder of "my.mail".
  taskfiles::WriteBackupTask(older, data);
  // Kept to prove below that no case rewrites the older file.
  const QByteArray olderBytes = ReadWholeFile(older);

  const struct {
    const char *Profile;
    bool ReadsOlder;
  } cases[] = {{"my.mail", true}, {"my.work", false}};
  for (const auto &c : cases) {
    TZelvaneModel model(Start, Prompts);
    model.Init();
    model.UseProfile(c.Profile);
    // The older note is read only where the task's MailDir matches the profile's folder: true for
    // my.mail, false for my.work.
    EXPECT_EQ(model.Task.TaskNote == "older", c.ReadsOlder) << c.Profile;
    // Each profile gets a task name of its own, never the shared one, and saving writes that new
    // file.
    EXPECT_NE(model.BuTaskName, older);
    ASSERT_TRUE(model.SaveBackupTask(false));
    EXPECT_TRUE(QFile::exists(model.BuTaskName));
  }
  EXPECT_NE(TaskOf("my.mail"), TaskOf("my.work"));
  // The older file stays byte for byte as it was.
  EXPECT_EQ(ReadWholeFile(older), olderBytes);
}
