// Thunderbird itself as the peer: the profiles it makes are read, one is moved through Zelvane,
// and Thunderbird then opens it in its new folder (its lock appears there), which Zelvane sees;
// a folder two profiles share is not moved; a profile being restored is in use for Thunderbird,
// also while the restore clears the folder it restores into.
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "thunderbird/profileruns.h"
#include "zelvane_testutil.h"

#include <QDir>
#include <QFile>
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

// Shell lines that start Thunderbird on the profile "work" of the home $QY_TB_HOME and write what
// it did to $QY_SEEN: "opened" once it writes compatibility.ini into $QY_TB_PROFILE, "refused"
// when it ends without, "hung" after two minutes; Thunderbird is ended then.
const char WatchThunderbird[] =
    "HOME=\"$QY_TB_HOME\" setsid \"$QY_TB\" --headless -P work >\"$QY_SEEN.out\" 2>&1 &\n"
    "tb=$!\n"
    "n=0\n"
    "result=refused\n"
    "while kill -0 \"$tb\" 2>/dev/null; do\n"
    "  if [ -e \"$QY_TB_PROFILE/compatibility.ini\" ]; then\n"
    "    result=opened; kill -KILL -\"$tb\"; break\n"
    "  fi\n"
    "  n=$((n + 1))\n"
    "  if [ \"$n\" -ge 1200 ]; then\n"
    "    result=hung; kill -KILL -\"$tb\"; break\n"
    "  fi\n"
    "  sleep 0.1\n"
    "done\n"
    "wait \"$tb\"\n"
    "echo $result >\"$QY_SEEN\"\n";

// Makes the profiles "NAME FOLDER" (or "NAME") with Thunderbird in Home.
void CreateProfiles(const QString &Home, const QStringList &Profiles)
{
  ToolRun how;
  how.Environment = ThunderbirdEnv(Home);
  how.MergeOutput = true;
  for (const QString &profile : Profiles) {
    const ToolResult made =
        RunProgram(FindTool("thunderbird"), {"--headless", "-CreateProfile", profile}, how);
    ASSERT_TRUE(made.Ok()) << made.Out.toStdString();
  }
}

// Moves the profile "work" of Profiles from Folder to Target, answering every question with yes.
bool MoveWork(TThunderbirdProfiles &Profiles, TRecordingPrompts &Prompts, const QString &Home,
              const QString &Folder, const QString &Target)
{
  TProfileRuns runs(Profiles, Prompts);
  runs.Settings.UserPath = Home + "/";
  runs.MailProfile = "work";
  runs.MailDir = Folder;
  Prompts.QueueConfirm(true);
  Prompts.QueueFolder(true, Target);
  return runs.Move();
}

}  // namespace

// Two profiles that Thunderbird made in one folder: moving one of them is refused, and
// Thunderbird still opens the other one there.
TEST(RealThunderbird, AFolderOfTwoProfilesIsNotMovedAndStillOpens)
{
  if (!HaveTool("thunderbird"))
    QY_MISSING_PEER("Thunderbird is not installed (Debian's package thunderbird)");
  QTemporaryDir home;
  const QString shared = home.path() + "/created/shared";
  ASSERT_NO_FATAL_FAILURE(CreateProfiles(home.path(), {"work " + shared, "twin " + shared}));
  TThunderbirdProfiles profiles(home.path() + "/.thunderbird/");
  ASSERT_TRUE(profiles.GetProfiles());
  ASSERT_EQ(profiles.ProfileList.GetFullPath("twin"), shared);

  TRecordingPrompts prompts;
  EXPECT_FALSE(MoveWork(profiles, prompts, home.path(), shared, home.path() + "/moved/work"));
  ASSERT_EQ(prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(prompts.Texts(pkError)[0].contains("profile \"twin\""))
      << prompts.Texts(pkError)[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.path() + "/moved/work"));

  TThunderbirdRun thunderbird(home.path(), {"--headless", "-P", "twin"});
  ASSERT_TRUE(thunderbird.Started());
  EXPECT_TRUE(ProcessEventsUntil([&] { return QFileInfo(shared + "/lock").isSymLink(); }, 60000))
      << "Thunderbird did not open " << shared.toStdString();
}

// While Quillory restores into a profile, Thunderbird started on that profile finds it in use and
// does not open it (Quillory's stand-in starts it and sees what it does).
TEST(RealThunderbird, AProfileIsInUseForThunderbirdWhileItIsRestored)
{
  if (!HaveTool("thunderbird"))
    QY_MISSING_PEER("Thunderbird is not installed (Debian's package thunderbird)");
  QTemporaryDir home;
  const QString folder = home.path() + "/created/work";
  ASSERT_NO_FATAL_FAILURE(CreateProfiles(home.path(), {"work " + folder}));
  TThunderbirdProfiles profiles(home.path() + "/.thunderbird/");
  ASSERT_TRUE(profiles.GetProfiles());

  // Thunderbird opened the profile once it writes compatibility.ini there; it refused when it
  // ends without. The stand-in ends Thunderbird after two minutes at most.
  const QString seen = home.path() + "/seen.txt";
  const QString quillory = home.path() + "/quillory.sh";
  WriteFileBytes(quillory, QByteArray("#!/bin/sh\n") + WatchThunderbird);
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  ScopedEnv tb("QY_TB", FindTool("thunderbird").toUtf8());
  ScopedEnv tbHome("QY_TB_HOME", home.path().toUtf8());
  ScopedEnv tbProfile("QY_TB_PROFILE", folder.toUtf8());
  ScopedEnv seenEnv("QY_SEEN", seen.toUtf8());
  ScopedEnv noDisplay("DISPLAY", QByteArray());
  ScopedEnv noWayland("WAYLAND_DISPLAY", QByteArray());

  TRecordingPrompts prompts;
  TProfileRuns runs(profiles, prompts);
  const QString backup = home.path() + "/backup";
  runs.Settings.QyPath = quillory;
  runs.Settings.RealDir = backup;
  runs.Settings.ReTaskName = home.path() + "/tb-work.rsj";
  runs.Settings.UserPath = home.path() + "/";
  runs.MailProfile = "work";
  runs.MailDir = folder;
  runs.SaveRestoreTask = [&](const QString &Source, const QString &Target, int Kind, bool Clear,
                             const QString &FileName) {
    return zelvanetest::SaveTestRestoreTask(
        FileName.isEmpty() ? runs.Settings.ReTaskName : FileName, Source, Target, Kind, Clear);
  };
  ASSERT_TRUE(QDir().mkpath(backup));
  ASSERT_TRUE(runs.WriteBuProfiles(backup));
  WriteFileBytes(runs.BackupSourceOf(backup, folder) + "/prefs.js", "// prefs\n");
  prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(runs.Restore()) << prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_EQ(ReadWholeFile(seen), "refused\n") << ReadWholeFile(seen + ".out").toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + "/compatibility.ini"));
  EXPECT_TRUE(ProfileInUse(folder).isEmpty());  // given back once Quillory has ended
}

// With "Clear mail profile completely prior to restoring" on, Quillory empties the folder it
// restores into, hidden files and all (Thunderbird's lock file too), before it copies the backup
// in. Thunderbird started on the profile right then does not open it; afterwards the profile
// opens whole, with the backup's mail and settings. The stand-in empties, starts Thunderbird,
// sees what it does and copies.
TEST(RealThunderbird, AProfileIsNeverOpenedHalfRestoredWhenTheRestoreClearsFirst)
{
  if (!HaveTool("thunderbird"))
    QY_MISSING_PEER("Thunderbird is not installed (Debian's package thunderbird)");
  QTemporaryDir home;
  const QString folder = home.path() + "/created/work";
  ASSERT_NO_FATAL_FAILURE(CreateProfiles(home.path(), {"work " + folder}));
  TThunderbirdProfiles profiles(home.path() + "/.thunderbird/");
  ASSERT_TRUE(profiles.GetProfiles());

  TRecordingPrompts prompts;
  TProfileRuns runs(profiles, prompts);
  const QString backup = home.path() + "/backup";
  runs.Settings.RealDir = backup;
  runs.Settings.ReTaskName = home.path() + "/tb-work.rsj";
  runs.Settings.UserPath = home.path() + "/";
  runs.MailProfile = "work";
  runs.MailDir = folder;
  const QString task = home.path() + "/task.txt";
  runs.SaveRestoreTask = [&](const QString &Source, const QString &Target, int Kind, bool Clear,
                             const QString &FileName) {
    return zelvanetest::SaveTestRestoreTask(
        FileName.isEmpty() ? runs.Settings.ReTaskName : FileName, Source, Target, Kind, Clear);
  };
  // The backup: the profile as Thunderbird made it, with mail and a setting of its own.
  ASSERT_TRUE(QDir().mkpath(backup));
  ASSERT_TRUE(runs.WriteBuProfiles(backup));
  const QString source = runs.BackupSourceOf(backup, folder);
  ASSERT_TRUE(QDir().mkpath(source));
  ASSERT_TRUE(RunTool("cp", {"-R", folder + "/.", source}));
  QFile::remove(source + "/.parentlock");
  QFile::remove(source + "/lock");
  const QByteArray inbox = "From - Mon Jan  1 00:00:00 2024\nSubject: kept\n\nrestored mail\n";
  WriteFileBytes(source + "/Mail/Local Folders/Inbox", inbox);
  const QByteArray pref = "user_pref(\"mail.zelvane.restored\", true);\n";
  WriteFileBytes(source + "/prefs.js", ReadWholeFile(source + "/prefs.js") + pref);

  const QString seen = home.path() + "/seen.txt";
  const QString quillory = home.path() + "/quillory.sh";
  WriteFileBytes(quillory, QByteArray("#!/bin/sh\n") + zelvanetest::TaskReader +
                               "task \"$1\" >\"$QY_TASK\"\n"
                               "{ read target; read clear; } <\"$QY_TASK\"\n"
                               "if [ \"$clear\" = clear ]; then find \"$target\" -mindepth 1 "
                               "-delete; fi\n" +
                               WatchThunderbird + "cp -R \"$QY_SOURCE/.\" \"$target/\"\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  runs.Settings.QyPath = quillory;
  ScopedEnv tb("QY_TB", FindTool("thunderbird").toUtf8());
  ScopedEnv tbHome("QY_TB_HOME", home.path().toUtf8());
  ScopedEnv tbProfile("QY_TB_PROFILE", folder.toUtf8());
  ScopedEnv seenEnv("QY_SEEN", seen.toUtf8());
  ScopedEnv taskEnv("QY_TASK", task.toUtf8());
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  ScopedEnv noDisplay("DISPLAY", QByteArray());
  ScopedEnv noWayland("WAYLAND_DISPLAY", QByteArray());

  prompts.QueueChoice(1, true);  // Continue, the profile cleared first
  ASSERT_TRUE(runs.Restore()) << prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_EQ(ReadWholeFile(seen), "refused\n") << ReadWholeFile(seen + ".out").toStdString();
  EXPECT_TRUE(prompts.Texts(pkError).isEmpty()) << prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + "/compatibility.ini"));
  EXPECT_EQ(ReadWholeFile(folder + "/Mail/Local Folders/Inbox"), inbox);
  EXPECT_TRUE(ReadWholeFile(folder + "/prefs.js").contains(pref));
  EXPECT_TRUE(ProfileInUse(folder).isEmpty());

  // Thunderbird opens the restored profile, in its folder, with the backup's data.
  TThunderbirdRun thunderbird(home.path(), {"--headless", "-P", "work"});
  ASSERT_TRUE(thunderbird.Started());
  ASSERT_TRUE(ProcessEventsUntil([&] { return QFileInfo(folder + "/lock").isSymLink(); }, 60000))
      << "Thunderbird did not open " << folder.toStdString();
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return QFileInfo::exists(folder + "/compatibility.ini"); }, 60000));
  EXPECT_EQ(ReadWholeFile(folder + "/Mail/Local Folders/Inbox"), inbox);
  EXPECT_TRUE(ReadWholeFile(folder + "/prefs.js").contains(pref));
}

TEST(RealThunderbird, AProfileMovedByZelvaneIsOpenedInItsNewFolder)
{
  if (!HaveTool("thunderbird"))
    QY_MISSING_PEER("Thunderbird is not installed (Debian's package thunderbird)");
  QTemporaryDir home;
  const QString created = home.path() + "/created/work";
  ASSERT_NO_FATAL_FAILURE(CreateProfiles(home.path(), {"work " + created, "home"}));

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
  // The former folder is there again, empty, and Thunderbird does not go there.
  EXPECT_TRUE(
      QDir(created).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  EXPECT_TRUE(QFileInfo(created).isDir());

  // Thunderbird opens the profile where Zelvane put it.
  TThunderbirdRun thunderbird(home.path(), {"--headless", "-P", "work"});
  ASSERT_TRUE(thunderbird.Started());
  ASSERT_TRUE(ProcessEventsUntil([&] { return QFileInfo(target + "/lock").isSymLink(); }, 60000))
      << "no lock in " << target.toStdString();
  EXPECT_FALSE(QFileInfo(created + "/lock").isSymLink());
  EXPECT_TRUE(
      QDir(created).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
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
