// Thunderbird itself as the peer: the profiles it makes are read, one is moved through Zelvane,
// and Thunderbird then opens it in its new folder (its lock appears there), which Zelvane sees.
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "thunderbird/profileruns.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

using namespace zelvane;

namespace {

// Thunderbird headless in a home of its own, in a process group of its own.
QProcessEnvironment ThunderbirdEnv(const QString &Home)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Home);
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  return env;
}

class TThunderbirdRun {
 public:
  TThunderbirdRun(const QString &Home, const QStringList &Args)
  {
    FProcess.setProcessEnvironment(ThunderbirdEnv(Home));
    FProcess.setChildProcessModifier([] { ::setsid(); });
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(FindTool("thunderbird"), Args);
  }
  ~TThunderbirdRun()
  {
    if (FProcess.state() == QProcess::NotRunning)
      return;
    const qint64 group = FProcess.processId();
    ::kill(-pid_t(group), SIGTERM);
    if (!FProcess.waitForFinished(20000)) {
      ::kill(-pid_t(group), SIGKILL);
      FProcess.waitForFinished();
    }
  }
  bool Started() { return FProcess.waitForStarted(); }

 private:
  QProcess FProcess;
};

}  // namespace

TEST(RealThunderbird, AProfileMovedByZelvaneIsOpenedInItsNewFolder)
{
  if (!HaveTool("thunderbird"))
    QY_MISSING_PEER("Thunderbird is not installed (Debian's package thunderbird)");
  QTemporaryDir home;
  const QString created = home.path() + "/created/work";
  ToolRun how;
  how.Environment = ThunderbirdEnv(home.path());
  how.MergeOutput = true;
  for (const QString &profile : {"work " + created, QStringLiteral("home")}) {
    const ToolResult made =
        RunProgram(FindTool("thunderbird"), {"--headless", "-CreateProfile", profile}, how);
    ASSERT_TRUE(made.Ok()) << made.Out.toStdString();
  }

  // Thunderbird's own registry, as Zelvane reads it.
  TThunderbirdProfiles profiles(home.path() + "/.thunderbird/");
  ASSERT_TRUE(profiles.GetProfiles());
  ASSERT_TRUE(profiles.ProfileList.IsInList("work"));
  ASSERT_TRUE(profiles.ProfileList.IsInList("home"));
  EXPECT_EQ(profiles.ProfileList.GetFullPath("work"), created);

  // The move, across file systems where a second one is at hand.
  QTemporaryDir shm("/dev/shm/qy-tb-XXXXXX");
  const QString target = (shm.isValid() ? shm.path() : home.path()) + "/moved/work";
  TRecordingPrompts prompts;
  TProfileRuns runs(profiles, prompts);
  runs.Settings.UserPath = home.path() + "/";
  runs.MailProfile = "work";
  runs.MailDir = created;
  prompts.QueueConfirm(true);
  prompts.QueueFolder(true, target);
  ASSERT_TRUE(runs.Move()) << prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(created));

  // Thunderbird opens the profile where Zelvane put it.
  TThunderbirdRun thunderbird(home.path(), {"--headless", "-P", "work"});
  ASSERT_TRUE(thunderbird.Started());
  ASSERT_TRUE(ProcessEventsUntil([&] { return QFileInfo(target + "/lock").isSymLink(); }, 60000))
      << "no lock in " << target.toStdString();
  EXPECT_FALSE(QFileInfo(created + "/lock").isSymLink());
  ASSERT_TRUE(ProcessEventsUntil([&] { return ThunderbirdIsRunning(target); }));

  // While it has the profile open, Zelvane moves nothing and names the profile.
  prompts.ClearRecord();
  prompts.QueueConfirm(true);
  EXPECT_FALSE(runs.Move());  // the close box is cancelled
  ASSERT_EQ(prompts.Texts(pkChoose).size(), 1);
  const QString said = prompts.Texts(pkChoose)[0];
  EXPECT_TRUE(said.contains("\"" + profiles.ProfileList.MessageName("work") + "\""))
      << said.toStdString();
  EXPECT_TRUE(QFileInfo(target + "/prefs.js").exists() ||
              QFileInfo(target + "/times.json").exists());
}
