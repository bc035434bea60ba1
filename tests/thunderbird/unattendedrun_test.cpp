// Zelvane's unattended run against the stand-in for Quillory and a mock login manager
// (python3-dbusmock's logind template on a private bus): the backup through the task, the
// status options of the command line, and the end action only after a backup that worked.
#include "thunderbird/unattendedrun.h"

#include "core/inifile.h"
#include "program/recordingprompts.h"
#include "support/logindmock.h"
#include "zelvane_testutil.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>

using namespace zelvane;
using namespace zelvanetest;

namespace {

class UnattendedRunTest : public LogindMockTest, public TZelvaneFixture {
 protected:
  void SetUp() override
  {
    LogindMockTest::SetUp();
    // When the login mock is skipped or fails in its own SetUp, no settings are written and the
    // test body sees the skip or failure.
    if (IsSkipped() || HasFatalFailure())
      return;
    // The backup folder of the window's settings.
    TZelvaneConfig config;
    // Runs without /backupdir fall back to this folder. BacksUp... reads bu-profiles.ini from
    // here.
    config.BackupDirectory = Backup;
    SaveZelvaneSettings(Start.IniName, config);
  }
  // Runs the unattended backup with Params; the prompts' record.
  bool Run(const QStringList &Params, TRecordingPrompts &Prompts)
  {
    // A copy of Start, so the parsed options stay out of the fixture. A QyPath changed on Start
    // before the call is still taken over.
    TZelvaneStart start = Start;
    start.Options = ParseZelvaneCommandLine(Params);
    TZelvaneModel model(start, Prompts);
    model.Init();
    // The run counts as successful only when CheckForce returns true and the model did not set
    // RunFailed.
    EXPECT_TRUE(CheckForce(model, Prompts));
    return !model.RunFailed;
  }
  static QStringList Texts(const TRecordingPrompts &Prompts)
  {
    QStringList texts;
    for (const TPromptCall &c : Prompts.Calls()) {
      // Nothing in an unattended run may ask and wait.
      EXPECT_EQ(c.Kind, pkError) << c.Text.toStdString();
      texts << c.Text;
    }
    return texts;
  }
};

}  // namespace

TEST_F(UnattendedRunTest, BacksUpWithTheStatusChoiceAndRestartsWithoutWritingSettings)
{
  const QByteArray settings = ReadWholeFile(Start.IniName);
  TRecordingPrompts prompts;
  EXPECT_TRUE(Run({"my mail", "/force", "/prompt:quiet", "/end:restart"}, prompts));
  EXPECT_TRUE(Texts(prompts).isEmpty());
  // The expected list starts with Start.QyPath only to drop it with mid(1): RecordedArgs holds the
  // arguments without the program.
  EXPECT_EQ(RecordedArgs(), QStringList({Start.QyPath, TaskOf("my mail"), "/startapp:zelvane",
                                         "/prompt:quiet", "/status:normal", "/hide", "/force"})
                                .mid(1));
  EXPECT_EQ(ManagerCalls(), QStringList({"Reboot"}));
  // The settings file is compared byte for byte, so the run must not rewrite it at all.
  EXPECT_EQ(ReadWholeFile(Start.IniName), settings);
  EXPECT_EQ(
      TUnicodeIniFile::CreateForRead(Backup + "/bu-profiles.ini").ReadString("my mail", "Path", ""),
      Tb + "Profiles/b.mail");
}

TEST_F(UnattendedRunTest, CommandLineValuesGoIntoTheTask)
{
  TRecordingPrompts prompts;
  const QString other = FRoot.path() + "/other";
  EXPECT_TRUE(
      Run({"/force", "/backupdir:" + other, "/logmode:2", "/wait:9", "/exclude:a,b"}, prompts));
  // With no profile named, the task written is the one of "default-release".
  const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(TaskOf("default-release"));
  EXPECT_EQ(task.ReadString("Global", "Destination", ""), other);
  EXPECT_EQ(task.ReadInteger("Global", "LogFile", 0), 2);
  // Of "/exclude:a,b", the second mask is expected under the key Mask007.
  EXPECT_EQ(task.ReadString("DirFilter", "Mask007", ""), "b");
  EXPECT_TRUE(RecordedArgs().contains("/wait:9"));
  EXPECT_TRUE(QFileInfo::exists(other + "/bu-profiles.ini"));
  // Without an /end or /suspend option, the login manager is never called.
  EXPECT_TRUE(ManagerCalls().isEmpty());
}

// The end action follows only a backup that was made, and is carried out as offered.
TEST_F(UnattendedRunTest, EndActionOnlyAfterASuccessfulBackup)
{
  const struct {
    const char *Description;
    QStringList Params;
    QByteArray Exit;
    bool NoQuillory;
    bool Ok;
    QStringList Calls;
    QString Error;
  } cases[] = {
      {"shutdown", {"/force", "/end:shutdown"}, "0", false, true, {"PowerOff"}, ""},
      {"hybrid shutdown", {"/force", "/end:hybrid"}, "0", false, true, {"PowerOff"}, ""},
      {"log off", {"/force", "/end:logoff"}, "0", false, true, {"TerminateSession"}, ""},
      {"standby", {"/force", "/suspend:standby"}, "0", false, true, {"Suspend"}, ""},
      {"failed backup",
       {"/force", "/end:shutdown"},
       "3",
       false,
       false,
       {},
       "Error reported by Quillory"},
      {"no Quillory",
       {"/force", "/suspend:hibernate"},
       "0",
       true,
       false,
       {},
       "not found on this system"},
      {"unknown profile",
       {"nobody", "/force", "/end:poweroff"},
       "0",
       false,
       false,
       {},
       "Profile \"nobody\" not found!"},
  };
  // The session z1 is registered with the mock under the current uid, so end actions that act on
  // the session find it.
  ScopedEnv session("XDG_SESSION_ID", "z1");
  Bus->Call(Service, ManagerPath, kMockInterface, "AddSession",
            {"z1", "seat0", QVariant::fromValue(uint(getuid())), "tester", true});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Description);
    // Calls are cleared per case, so each expectation sees only its own run.
    Bus->ClearCalls(Service, ManagerPath);
    ScopedEnv exit("QY_STANDIN_EXIT", c.Exit);
    const QString qyPath = Start.QyPath;
    // Start.QyPath is cleared only for this run and restored right after, because Run copies
    // Start.
    if (c.NoQuillory)
      Start.QyPath.clear();
    TRecordingPrompts prompts;
    const bool ok = Run(c.Params, prompts);
    Start.QyPath = qyPath;
    const QString errors = Texts(prompts).join('\n');
    EXPECT_EQ(ok, c.Ok) << errors.toStdString();
    EXPECT_EQ(ManagerCalls(), c.Calls);
    // Cases with no expected error must produce no prompt text at all; the others must contain
    // their phrase.
    if (QString(c.Error).isEmpty())
      EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    else
      EXPECT_TRUE(errors.contains(c.Error)) << errors.toStdString();
  }
}

// "lockdown" is a plain shutdown here: the session is not locked.
TEST_F(UnattendedRunTest, LockDownIsAPlainShutdown)
{
  ScopedEnv session("XDG_SESSION_ID", "z2");
  // AddSession gives the session's object path, whose calls are then checked for Lock.
  const QString path = AddSession("z2");
  TRecordingPrompts prompts;
  EXPECT_TRUE(Run({"/force", "/end:lockdown"}, prompts));
  EXPECT_TRUE(Texts(prompts).isEmpty());
  EXPECT_FALSE(SessionCalls(path).contains("Lock")) << SessionCalls(path).join(',').toStdString();
  EXPECT_EQ(ManagerCalls(), QStringList({"PowerOff"}));
}
