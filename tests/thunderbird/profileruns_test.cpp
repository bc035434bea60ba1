#include "thunderbird/profileruns.h"
#include "thunderbird/profilerestore.h"

#include "core/inifile.h"
#include "core/safename.h"
#include "platform/filelock.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "zelvane_testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>

using namespace zelvane;

namespace {

// A shell command that prints "held" when a POSIX lock is held on the file named after it (as
// Thunderbird asks), else "free".
const char LockProbe[] =
    "/usr/bin/python3 -c 'import fcntl, sys\n"
    "f = open(sys.argv[1], \"a\")\n"
    "try:\n"
    "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
    "    print(\"free\")\n"
    "except OSError:\n"
    "    print(\"held\")'";

// A Thunderbird folder with two profiles, a backup folder and the stand-in for Quillory.
class ProfileRunsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Tb = FRoot.path() + "/tb/";
    QDir().mkpath(Tb + "Profiles/a.default-release");
    QDir().mkpath(Tb + "Profiles/b.work");
    // As Thunderbird makes its folder: the user's alone, whatever the umask.
    QFile::setPermissions(Tb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteFileBytes(Tb + "Profiles/a.default-release/prefs.js", "// prefs\n");
    WriteFileBytes(Tb + "profiles.ini",
                   "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/b.work\n\n"
                   "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/a.default-release\n"
                   "Default=1\n\n[InstallABC]\nDefault=Profiles/a.default-release\nLocked=1\n\n"
                   "[General]\nStartWithLastProfile=1\nVersion=2\n");
    WriteFileBytes(Tb + "installs.ini", "[ABC]\nDefault=Profiles/a.default-release\nLocked=1\n");
    Backup = FRoot.path() + "/backup";
    Documents = FRoot.path() + "/docs/";
    QDir().mkpath(Documents);
    Record = FRoot.path() + "/argv.txt";
    Profiles = std::make_unique<TThunderbirdProfiles>(Tb);
    ASSERT_TRUE(Profiles->GetProfiles());
    Runs = std::make_unique<TProfileRuns>(*Profiles, Prompts);
    Runs->Settings.QyPath = SupportFile("quillory-standin.sh");
    Runs->Settings.RealDir = Backup;
    Runs->Settings.BuTaskName = FRoot.path() + "/tb-default-release.buj";
    Runs->Settings.ReTaskName = FRoot.path() + "/tb-default-release.rsj";
    Runs->Settings.UserPath = Documents;
    Runs->MailProfile = "default-release";
    Runs->MailDir = Profiles->ProfileList.GetFullPath("default-release");
    Runs->ThunderbirdRunning = [this] { return TbRunning; };
    Runs->SaveBackupTask = [this](bool, QString &) { return SaveOk; };
    Runs->SaveRestoreTask = [this](const QString &Source, const QString &Target, int Kind,
                                   bool Clear, const QString &FileName) {
      if (FileName.isEmpty())
        RestoreTask = {Source, Target, QString::number(Kind), Clear ? "clear" : "keep"};
      return SaveOk && zelvanetest::SaveTestRestoreTask(
                           FileName.isEmpty() ? Runs->Settings.ReTaskName : FileName, Source,
                           Target, Kind, Clear);
    };
  }

  // A backup of the selected profile in Quillory's layout below Backup, recorded in
  // bu-profiles.ini, with its prefs.js under Prefs (none when empty). Result: its folder.
  QString MakeBackup(const QString &Prefs)
  {
    EXPECT_TRUE(QDir().mkpath(Backup));
    Runs->WriteBuProfiles(Backup);
    const QString source = Runs->BackupSourceOf(Backup, Runs->MailDir);
    EXPECT_TRUE(QDir().mkpath(source));
    if (!Prefs.isEmpty())
      WriteFileBytes(source + "/" + Prefs, "x");
    return source;
  }

  // The profile holds Mails files of old mail, and Quillory restores by copying the backup of
  // prefs.js made here (CopyingQuillory; QY_SOURCE is to name it): the backup's folder.
  QString RestoreManyMailsByCopying(int Mails);
  // A restore into the profile (Continue, with Clear) in a child process, killed once it reached
  // Step (a step of RestoreStep, or "during": Quillory's copy, whose stand-in names its process
  // in the file Stopped and is killed too).
  void KillRestoreAt(const char *Step, bool Clear, const QString &Stopped);

  // The restore task as saved for later runs: Source restored into Target with the kind Kind
  // and the clear flag Clear, in the file too, whatever folder the run itself used.
  void ExpectSavedRestoreTask(const QString &Source, const QString &Target, const QString &Kind,
                              const char *Clear)
  {
    EXPECT_EQ(RestoreTask, QStringList({Source, Target, Kind, Clear}));
    const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(Runs->Settings.ReTaskName);
    EXPECT_EQ(task.ReadString("Restore", "DestDir", ""), Target);
    EXPECT_EQ(task.ReadString("Restore", "ClearDest", ""), QString(Clear) == "clear" ? "1" : "0");
  }

  // The task the run gave Quillory: a file of its own under the saved task's name, gone after
  // the run.
  void ExpectRunTask()
  {
    const QStringList args = RecordedArgs();
    ASSERT_FALSE(args.isEmpty());
    const QString saved = Runs->Settings.ReTaskName;
    EXPECT_NE(args[0], saved);
    EXPECT_TRUE(args[0].endsWith(saved.mid(saved.lastIndexOf('/')))) << args[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(args[0]));
  }

  QStringList RecordedArgs() const
  {
    QFile f(Record);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
      lines.removeFirst();  // the working folder
    return lines;
  }

  QTemporaryDir FRoot;
  QString Tb, Backup, Documents, Record;
  TRecordingPrompts Prompts;
  std::unique_ptr<TThunderbirdProfiles> Profiles;
  std::unique_ptr<TProfileRuns> Runs;
  bool TbRunning = false, SaveOk = true;
  QStringList RestoreTask;
  ScopedEnv RecordEnv{"QY_STANDIN_RECORD", QByteArray()};
};

}  // namespace

TEST_F(ProfileRunsTest, StatusOptionsForEveryChoice)
{
  struct Case {
    int Status;
    bool OnTop;
    QStringList Expected;
  };
  const Case cases[] = {
      {scWait, false, {"/prompt:wait", "/status:normal", "/hide", "/force"}},
      {scDelay, false, {"/prompt:delay", "/wait:5", "/status:normal", "/hide", "/force"}},
      {scQuiet, true, {"/prompt:quiet", "/status:ontop", "/hide", "/force"}},
      {scError, false, {"/prompt:error", "/wait:5", "/status:normal", "/hide", "/force"}},
      {scSilent, false, {"/prompt:silent", "/status:normal", "/hide", "/force"}},
      {99, false, {"/prompt:delay", "/wait:5", "/status:normal", "/hide", "/force"}},
  };
  for (const Case &c : cases) {
    Runs->Settings.Status = c.Status;
    Runs->Settings.StatusOnTop = c.OnTop;
    EXPECT_EQ(Runs->StatusOptions(), c.Expected) << c.Status;
  }
}

TEST_F(ProfileRunsTest, QuilloryResultsAndTheirMessages)
{
  struct Case {
    const char *Exit;  // the stand-in's exit code; nullptr: a program that is not there
    bool Restore;
    TQuilloryResultKind Kind;
    const char *MessageStart;
  } cases[] = {
      {"0", false, qrSuccess, nullptr},
      {"4", false, qrExitCode, "Error reported by Quillory: "},
      // Quillory's own exit 7 of a restore is its restore result, not a failed start.
      {"7", true, qrExitCode, "The restore did not complete. Quillory reports: "},
      {nullptr, false, qrNotStarted, "Error on starting Quillory: "},
      {nullptr, true, qrNotStarted, "Error on starting Quillory: "},
  };
  for (const Case &c : cases) {
    Prompts.ClearRecord();
    ScopedEnv code("QY_STANDIN_EXIT", c.Exit ? c.Exit : "0");
    const QString program = c.Exit ? Runs->Settings.QyPath : FRoot.path() + "/no-such-program";
    const TQuilloryResult result = Runs->RunQuillory({program}, c.Restore);
    EXPECT_EQ(result.Kind, c.Kind) << (c.Exit ? c.Exit : "missing");
    if (!c.MessageStart) {
      EXPECT_TRUE(Prompts.Texts(pkError).isEmpty());
      continue;
    }
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
    EXPECT_TRUE(Prompts.Texts(pkError)[0].startsWith(c.MessageStart))
        << Prompts.Texts(pkError)[0].toStdString();
  }
}

TEST_F(ProfileRunsTest, BackupMakesTheDatedFolderRunsQuilloryAndRecordsTheProfileAfterwards)
{
  Runs->Settings.RealDir = Backup + "/%date%";
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  {
    // A failing backup leaves no record.
    ScopedEnv code("QY_STANDIN_EXIT", "3");
    Runs->StartBackup(Runs->Settings.BuTaskName, false);
  }
  const QStringList dated = QDir(Backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(dated.size(), 1);
  const QString folder = Backup + "/" + dated[0];
  EXPECT_FALSE(QFile::exists(folder + "/bu-profiles.ini"));
  EXPECT_EQ(RecordedArgs(), QStringList({Runs->Settings.BuTaskName, "/startapp:zelvane",
                                         "/prompt:delay", "/wait:5", "/status:normal", "/hide",
                                         "/force"}));

  Runs->StartBackup(Runs->Settings.BuTaskName, false);
  // Two profiles backed up into the same folder keep a section each.
  Runs->MailProfile = "work";
  Runs->MailDir = Tb + "Profiles/b.work";
  Runs->StartBackup(Runs->Settings.BuTaskName, false);
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(folder + "/bu-profiles.ini", "default-release"),
            Tb + "Profiles/a.default-release");
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(folder + "/bu-profiles.ini", "work"),
            Tb + "Profiles/b.work");

  // A task that cannot be saved ends the run before Quillory.
  SaveOk = false;
  QFile::remove(Record);
  Prompts.ClearRecord();
  Runs->StartBackup(Runs->Settings.BuTaskName, false);
  EXPECT_FALSE(QFile::exists(Record));
  EXPECT_EQ(Prompts.Texts(pkError).size(), 1);
}

// Names that a section line cannot hold as they stand (ESC, BEL, blanks at the ends, bytes that
// are not UTF-8), also in the profile's folder: every profile backed up into one folder keeps
// its section, and a restore finds the record of each.
TEST_F(ProfileRunsTest, EveryProfileKeepsItsSectionWhateverItsName)
{
  ASSERT_TRUE(QDir().mkpath(Backup));
  const QStringList names = {"work",
                             "x\x1b[31mred",
                             "bell\a",
                             " padded ",
                             "/x%41",
                             "tab\tname",
                             QString::fromUtf8("m\xC3\xBCll"),
                             NameFromNative("bytes\xff")};
  for (const QString &name : names) {
    Runs->MailProfile = name;
    Runs->MailDir = Tb + "Profiles/x." + name;
    ASSERT_TRUE(Runs->WriteBuProfiles(Backup)) << Prompts.Texts(pkError).join('\n').toStdString();
  }
  const QString info = Backup + "/bu-profiles.ini";
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(info).Damaged());
  for (const QString &name : names)
    EXPECT_EQ(TProfileRuns::ReadBuProfilePath(info, name), Tb + "Profiles/x." + name)
        << ReadableName(name).toStdString();
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty());

  // A restore of the profile with ESC in its name and its folder finds its record.
  Runs->MailProfile = "x\x1b[31mred";
  Runs->MailDir = Tb + "Profiles/x.x\x1b[31mred";
  ASSERT_TRUE(QDir().mkpath(Runs->MailDir));
  const QString source = Runs->BackupSourceOf(Backup, Runs->MailDir);
  WriteFileBytes(source + "/prefs.js", "x");
  WriteFileBytes(Tb + "profiles.ini",
                 "[Profile0]\nName=x\x1b[31mred\nIsRelative=1\n"
                 "Path=Profiles/x.x\x1b[31mred\n");
  ASSERT_TRUE(Profiles->GetProfiles());
  Prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(Runs->Restore()) << Prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_EQ(Prompts.Count(pkConfirm), 0);  // neither "changed" nor "not found"
  EXPECT_EQ(RestoreTask, QStringList({source, Runs->MailDir, "0", "clear"}));
}

// Whoever may write into the backup folder cannot make a backup write elsewhere: a link planted
// at the record's name is replaced by the record, and the file it leads to is neither read nor
// written. A record that cannot be written fails the run, and leaves the old record as it was.
TEST_F(ProfileRunsTest, TheRecordIsNeverWrittenThroughALinkNorEmptiedByAFullDisk)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  ASSERT_TRUE(QDir().mkpath(Backup));
  const QString victim = FRoot.path() + "/victim.ini";
  const QByteArray victimBytes = "[work]\nPath=/somewhere/else\n";
  WriteFileBytes(victim, victimBytes);
  ASSERT_TRUE(QFile::link(victim, Backup + "/bu-profiles.ini"));
  EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, false));
  EXPECT_EQ(ReadWholeFile(victim), victimBytes);
  EXPECT_FALSE(QFileInfo(Backup + "/bu-profiles.ini").isSymLink());
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(Backup + "/bu-profiles.ini", "default-release"),
            Runs->MailDir);
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(Backup + "/bu-profiles.ini", "work"), "");

  SmallFileSystem fs(64 * 1024);
  QY_REQUIRE_SMALL_FILE_SYSTEM(fs);
  Runs->Settings.RealDir = fs.Path();
  EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, false));
  const QByteArray old = ReadWholeFile(fs.Path() + "/bu-profiles.ini");
  ASSERT_FALSE(old.isEmpty());
  fs.Fill();
  Prompts.ClearRecord();
  Runs->MailProfile = "work";
  Runs->MailDir = Tb + "Profiles/b.work";
  EXPECT_FALSE(Runs->StartBackup(Runs->Settings.BuTaskName, false));
  EXPECT_EQ(ReadWholeFile(fs.Path() + "/bu-profiles.ini"), old);
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].startsWith("Error writing to \"" + fs.Path() +
                                                   "/bu-profiles.ini\""))
      << Prompts.Texts(pkError)[0].toStdString();
}

TEST_F(ProfileRunsTest, BackupKinds)
{
  const QString folder = FRoot.path() + "/kinds";
  QDir().mkpath(folder);
  EXPECT_EQ(TProfileRuns::DetectBackupKind(folder), bkNone);
  WriteFileBytes(folder + "/prefs.js", "x");
  EXPECT_EQ(TProfileRuns::DetectBackupKind(folder), bkPlain);
  WriteFileBytes(folder + "/prefs.js.gze", "x");
  EXPECT_EQ(TProfileRuns::DetectBackupKind(folder), bkGzip);
  WriteFileBytes(folder + "/prefs.js.zip", "x");
  EXPECT_EQ(TProfileRuns::DetectBackupKind(folder), bkZip);  // zip and plain: zip
}

TEST_F(ProfileRunsTest, RestoreIntoTheProfileFromQuillorysLayout)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  const QString source = MakeBackup("prefs.js.gz");
  EXPECT_EQ(source, Backup + "/" + Runs->MailDir.mid(1));
  Prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(Runs->Restore());
  // The warning names the profile, and that it is the default.
  ASSERT_EQ(Prompts.Texts(pkChoose).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkChoose)[0].endsWith(
      "will overwrite all existing mails of profile \"default-release (Default user)\"!"))
      << Prompts.Texts(pkChoose)[0].toStdString();
  ExpectSavedRestoreTask(source, Runs->MailDir, "1", "clear");
  ExpectRunTask();
  EXPECT_EQ(RecordedArgs().mid(1), QStringList({"/hide", "/prompt:wait", "/restore"}));
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty());
}

TEST_F(ProfileRunsTest, RestoreQuestionsThatEndTheRun)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  // No backup information: asked whether to choose a folder; no.
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(Prompts.Texts(pkConfirm).last().startsWith("Could not find backup information"));
  // The record names another folder: the configuration question; no.
  ASSERT_TRUE(QDir().mkpath(Backup));
  WriteFileBytes(Backup + "/bu-profiles.ini", "[default-release]\nPath=/elsewhere\n");
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(Prompts.Texts(pkConfirm).last().startsWith("Thunderbird configuration was changed"));
  // A record without the profile's section asks the same.
  WriteFileBytes(Backup + "/bu-profiles.ini", "[other]\nPath=/x\n");
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(Prompts.Texts(pkConfirm).last().startsWith("Thunderbird configuration was changed"));
  EXPECT_FALSE(QFile::exists(Record));
  EXPECT_TRUE(RestoreTask.isEmpty());
}

TEST_F(ProfileRunsTest, AnUnknownKindIsNeverRestoredWithTheProfileCleared)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  const QString source = MakeBackup("");  // no prefs.js in any form
  Prompts.QueueChoice(1);  // Continue, with "clear" on
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(RestoreTask.isEmpty());
  EXPECT_FALSE(QFile::exists(Record));
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains("No Thunderbird data found"));
  // Said before anything is asked about clearing the profile.
  EXPECT_TRUE(Prompts.CallsOf(pkChoose).isEmpty());
}

// "Other directory": another profile's folder is refused and the picker asked again; a folder
// with contents is cleared only when the user ticks the box, which comes unticked.
TEST_F(ProfileRunsTest, RestoreToAnotherFolderRefusesOtherProfilesAndNeverPreTicksAWipe)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  const QString source = MakeBackup("prefs.js");
  const QString full = FRoot.path() + "/full";
  WriteFileBytes(full + "/keep.txt", "x");
  Prompts.QueueChoice(0);  // Other directory
  Prompts.QueueFolder(true, Tb + "Profiles/b.work");
  Prompts.QueueFolder(true, full);
  Prompts.QueueChoice(1);  // Continue, the box as it came
  ASSERT_TRUE(Runs->Restore());
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].contains("profile \"work\""))
      << Prompts.Texts(pkError)[0].toStdString();
  EXPECT_EQ(RestoreTask, QStringList({source, full, "0", "keep"}));
  EXPECT_TRUE(QFile::exists(full + "/keep.txt"));
}

// A restore ends with a message that says how it went, in the words of a restore.
TEST_F(ProfileRunsTest, RestoreSaysHowItWent)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  MakeBackup("prefs.js");
  struct Case {
    const char *Exit;
    TPromptKind Kind;
    const char *Said;
  };
  const Case cases[] = {
      {"0", pkInfo, "of profile \"default-release (Default user)\" were restored to"},
      {"4", pkError, "Errors during restore"},
      {"5", pkError, "The restore was aborted"},
  };
  for (const Case &c : cases) {
    ScopedEnv code("QY_STANDIN_EXIT", c.Exit);
    Prompts.ClearRecord();
    Prompts.QueueChoice(1);  // Continue
    ASSERT_TRUE(Runs->Restore());
    ASSERT_EQ(Prompts.Texts(c.Kind).size(), 1) << c.Exit;
    const QString said = Prompts.Texts(c.Kind)[0];
    EXPECT_TRUE(said.contains(c.Said)) << said.toStdString();
    EXPECT_FALSE(said.contains("backup", Qt::CaseInsensitive)) << said.toStdString();
  }
}

TEST_F(ProfileRunsTest, RestoreIntoAnotherFolderRepointsTheProfileOnlyWhenQuillorySucceeded)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  const QString source = MakeBackup("prefs.js");
  const QString other = FRoot.path() + "/restored";
  QDir().mkpath(other);
  const QByteArray iniBefore = ReadWholeFile(Tb + "profiles.ini");

  // Quillory fails: the profile stays where it was.
  {
    ScopedEnv code("QY_STANDIN_EXIT", "2");
    Prompts.QueueChoice(0);  // Other directory
    Prompts.QueueFolder(true, other);
    ASSERT_TRUE(Runs->Restore());
  }
  EXPECT_EQ(RestoreTask, QStringList({source, other, "0", "keep"}));
  EXPECT_EQ(Runs->MailDir, Tb + "Profiles/a.default-release");
  EXPECT_EQ(ReadWholeFile(Tb + "profiles.ini"), iniBefore);

  // Quillory succeeds: profiles.ini points the profile (its own section) to the new folder.
  Prompts.QueueChoice(0);
  Prompts.QueueFolder(true, other);
  ASSERT_TRUE(Runs->Restore());
  EXPECT_EQ(Runs->MailDir, other);
  EXPECT_TRUE(Runs->Changed);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Tb + "profiles.ini");
  EXPECT_EQ(ini.ReadString("Profile0", "Path", ""), other);
  EXPECT_EQ(ini.ReadString("Profile0", "IsRelative", ""), "0");
  EXPECT_EQ(ini.ReadString("Profile1", "Path", ""), "Profiles/b.work");
  zelvanetest::ExpectInstallDefault(Tb, other);
  EXPECT_FALSE(ReadWholeFile(Tb + "profiles.ini").contains("Unicode"));

  // Cancelling the picker after "Other directory" writes no task.
  RestoreTask.clear();
  Prompts.QueueChoice(0);
  Prompts.QueueFolder(false, QString());
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(RestoreTask.isEmpty());
}

TEST_F(ProfileRunsTest, RestoreWaitsForThunderbirdToClose)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  const QString source = MakeBackup("prefs.js");
  TbRunning = true;
  Prompts.QueueChoice(1); Prompts.QueueChoice(0);  // Continue, then "Continue" on the close box while it still runs
  EXPECT_FALSE(Runs->Restore());
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains("restore aborted!"));
  // The profile is named, by its name also when it is the default.
  EXPECT_TRUE(Prompts.Texts(pkChoose).last().contains("\"default-release (Default user)\""));
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains("\"default-release (Default user)\""));
  // The task stays saved as the user chose it, for a later run of Quillory; nothing of the run
  // is left beside the profile.
  ExpectSavedRestoreTask(source, Runs->MailDir, "0", "clear");
  EXPECT_FALSE(QFile::exists(Record));
  EXPECT_EQ(QDir(Tb + "Profiles").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"a.default-release", "b.work"}));
}

// From the Thunderbird check until Quillory has ended the profile's lock is held, as
// Thunderbird sees it (a POSIX lock on ".parentlock", asked by another process); a lock taken by
// someone else after the check ends the restore before Quillory starts.
TEST_F(ProfileRunsTest, RestoreHoldsTheProfileLockWhileQuilloryRuns)
{
  REQUIRE_TOOL("python3");
  MakeBackup("prefs.js");
  const QString lock = Runs->MailDir + "/.parentlock";
  const QString seen = FRoot.path() + "/seen.txt";
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, QByteArray("#!/bin/sh\n") + LockProbe + " \"$QY_LOCK\" >\"$QY_SEEN\"\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  ScopedEnv lockEnv("QY_LOCK", lock.toUtf8());
  ScopedEnv seenEnv("QY_SEEN", seen.toUtf8());
  Runs->Settings.QyPath = quillory;
  Prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(Runs->Restore()) << Prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_EQ(ReadWholeFile(seen), "held\n");
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty());
  EXPECT_TRUE(ProfileInUse(Runs->MailDir).isEmpty());  // given back afterwards

  // Thunderbird took the profile after the check: nothing is started.
  QFile::remove(seen);
  Prompts.ClearRecord();
  {
    const platform::RecordLock thunderbird(lock);
    ASSERT_TRUE(thunderbird.Taken());
    Prompts.QueueChoice(1);
    EXPECT_FALSE(Runs->Restore());
  }
  EXPECT_FALSE(QFile::exists(seen));
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].contains("restore aborted!"));
}

TEST_F(ProfileRunsTest, MoveRefusesTheSameFolderAndAFolderInsideTheSource)
{
  Prompts.QueueConfirm(true); Prompts.QueueConfirm(true);
  Prompts.QueueFolder(true, Runs->MailDir + "/"); Prompts.QueueFolder(true, Runs->MailDir + "/sub");
  EXPECT_FALSE(Runs->Move());
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains("same as the destination"));
  EXPECT_FALSE(Runs->Move());
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains("inside the source"));
  EXPECT_FALSE(QFileInfo::exists(Runs->MailDir + "/sub"));
  // The proposed folder made for the picker goes again when the picker is cancelled.
  ASSERT_TRUE(QDir(Documents + "Mail").removeRecursively());
  Prompts.QueueConfirm(true);
  EXPECT_FALSE(Runs->Move());
  EXPECT_FALSE(QFileInfo::exists(Documents + "Mail"));
}

TEST_F(ProfileRunsTest, MoveAcrossFileSystemsKeepsModesAndRepointsTheProfile)
{
  // /dev/shm is a tmpfs where it exists: another file system than the temporary folder's.
  QTemporaryDir shm("/dev/shm/qy-move-XXXXXX");
  if (!shm.isValid())
    GTEST_SKIP() << "no /dev/shm";
  const QString target = shm.path() + "/Mail";
  const QString script = Runs->MailDir + "/run.sh";
  WriteFileBytes(script, "#!/bin/sh\n");
  ASSERT_EQ(chmod(script.toLocal8Bit().constData(), 0750), 0);
  ASSERT_TRUE(QFile::link("prefs.js", Runs->MailDir + "/prefs-link"));
  const QString oldFolder = Runs->MailDir;

  Prompts.QueueConfirm(true);
  Prompts.QueueFolder(true, target);
  ASSERT_TRUE(Runs->Move());
  EXPECT_EQ(Runs->MailDir, target);
  EXPECT_TRUE(QFile::exists(target + "/prefs.js"));
  EXPECT_EQ(QFileInfo(target + "/run.sh").permissions() & 0x7777,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup);
  EXPECT_TRUE(QFileInfo(target + "/prefs-link").isSymLink());
  EXPECT_TRUE(QFileInfo(oldFolder).isDir());  // made again, empty
  EXPECT_TRUE(QDir(oldFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot));
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Tb + "profiles.ini");
  EXPECT_EQ(ini.ReadString("Profile0", "Path", ""), target);
  EXPECT_TRUE(Prompts.Texts(pkInfo).last().startsWith("Mail data successfully moved to:"));
}

TEST_F(ProfileRunsTest, ProfilesIniKeepsItsEncodingWhenRewritten)
{
  // A UTF-8 file (with a non-ASCII name) is written back as UTF-8, readable by configparser.
  QDir().mkpath(Tb + "Profiles/c");
  WriteFileBytes(Tb + "profiles.ini",
                 "[Profile0]\nName=J\xC3\xBCrgen\nIsRelative=1\nPath=Profiles/c\n");
  TThunderbirdProfiles profiles(Tb);
  ASSERT_TRUE(profiles.GetProfiles());
  ASSERT_EQ(profiles.TbEnc, ieUtf8);
  TProfileRuns runs(profiles, Prompts);
  runs.MailProfile = QString::fromUtf8("J\xC3\xBCrgen");
  runs.MailDir = Tb + "Profiles/c/";
  QDir().mkpath(Tb + "Profiles/d");
  runs.MailDir = Tb + "Profiles/d";
  ASSERT_TRUE(runs.UpdateProfilesIni());
  const QByteArray bytes = ReadWholeFile(Tb + "profiles.ini");
  EXPECT_TRUE(bytes.contains("Name=J\xC3\xBCrgen\n"));
  EXPECT_TRUE(bytes.contains("Path=Profiles/d\n"));
  if (QFile::exists("/usr/bin/python3")) {
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c", "import configparser,sys; c=configparser.ConfigParser(); "
                    "c.read(sys.argv[1], encoding='utf-8'); print(c['Profile0']['Path'])",
              Tb + "profiles.ini"});
    ASSERT_TRUE(py.waitForFinished());
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "Profiles/d");
  }
}

namespace {

// The entries below Folder, hidden ones too, as "name" or "name=content" for files.
QStringList TreeWithContents(const QString &Folder, const QString &Below = QString())
{
  QStringList found;
  const QDir dir(Folder + Below);
  for (const QFileInfo &entry : dir.entryInfoList(
           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString name = Below + "/" + entry.fileName();
    if (entry.isDir() && !entry.isSymLink())
      found << name << TreeWithContents(Folder, name);
    else
      found << name + "=" + QString::fromUtf8(ReadWholeFile(entry.filePath()));
  }
  return found;
}

// Makes Folder anew as Tree, as TreeWithContents gives it.
void MakeTree(const QString &Folder, const QStringList &Tree)
{
  ASSERT_TRUE(QDir(Folder).removeRecursively());
  for (const QString &entry : Tree) {
    const qsizetype equals = entry.indexOf('=');
    if (equals < 0)
      QDir().mkpath(Folder + entry);
    else
      WriteFileBytes(Folder + entry.left(equals), entry.mid(equals + 1).toUtf8());
  }
}

}  // namespace

// A restore into the profile's own folder never empties that folder while Quillory works: its
// lock holds from the check for Thunderbird until the restore is in place, whole, with or
// without the profile's other files. A restore that failed, that another program opened or
// whose profile lost its lock meanwhile is reported as failed, and the profile is as it was.
// The stand-in acts as Quillory: it empties its target when the task says so, hidden files and
// all, and copies the backup in.
TEST_F(ProfileRunsTest, ARestoreIntoTheProfileIsPutInPlaceWholeOrNotAtAll)
{
  REQUIRE_TOOL("python3");
  const QString profile = Runs->MailDir;
  WriteFileBytes(profile + "/.parentlock", "");
  WriteFileBytes(profile + "/old-only.txt", "old");
  WriteFileBytes(profile + "/Mail/Local Folders/Inbox", "old inbox");
  ASSERT_EQ(::chmod(QFile::encodeName(profile).constData(), 0700), 0);
  const QString source = MakeBackup("prefs.js");
  WriteFileBytes(source + "/Mail/Local Folders/Inbox", "restored inbox");
  const QStringList before = TreeWithContents(profile);
  const QString seen = FRoot.path() + "/seen.txt";
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, QByteArray("#!/bin/sh\n") + zelvanetest::TaskReader +
                               "task \"$1\" >\"$QY_TASK\"\n"
                               "{ read target; read clear; } <\"$QY_TASK\"\n"
                               "if [ \"$clear\" = clear ]; then find \"$target\" -mindepth 1 "
                               "-delete; fi\n" +
                               LockProbe +
                               " \"$QY_PROFILE/.parentlock\" >\"$QY_SEEN\"\n"
                               "case \"$QY_MEANWHILE\" in\n"
                               "  open) ln -s \"$(uname -n):+$PPID\" \"$target/lock\" ;;\n"
                               "  unlock) rm -f \"$QY_PROFILE/.parentlock\" ;;\n"
                               "esac\n"
                               "cp -R \"$QY_SOURCE/.\" \"$target/\"\n"
                               "exit \"${QY_EXIT:-0}\"\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  ScopedEnv taskEnv("QY_TASK", (FRoot.path() + "/task.txt").toUtf8());
  ScopedEnv profileEnv("QY_PROFILE", profile.toUtf8());
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  ScopedEnv seenEnv("QY_SEEN", seen.toUtf8());
  Runs->Settings.QyPath = quillory;

  const QStringList restored = {"/Mail", "/Mail/Local Folders",
                                "/Mail/Local Folders/Inbox=restored inbox", "/prefs.js=x"};
  QStringList kept = restored;
  kept.insert(3, "/old-only.txt=old");
  struct Case {
    const char *What;
    bool Clear;
    const char *Meanwhile, *Exit;
    bool Restored;
    QStringList After;  // without ".parentlock"
  } cases[] = {
      {"cleared first", true, "", "0", true, restored},
      {"the profile's other files kept", false, "", "0", true, kept},
      {"Quillory failed", true, "", "4", false, {}},
      {"another program opened the restore", true, "open", "0", false, {}},
      {"the profile's lock was removed", true, "unlock", "0", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    ScopedEnv meanwhile("QY_MEANWHILE", c.Meanwhile);
    ScopedEnv code("QY_EXIT", c.Exit);
    QFile::remove(seen);
    Prompts.ClearRecord();
    Prompts.QueueChoice(1, c.Clear);  // Continue
    ASSERT_TRUE(Runs->Restore());
    // Thunderbird found the profile in use all the time Quillory worked.
    EXPECT_EQ(ReadWholeFile(seen), "held\n");
    // The saved task restores into the profile as the user chose, whatever the run used.
    ExpectSavedRestoreTask(source, profile, "0", c.Clear ? "clear" : "keep");
    QStringList after = TreeWithContents(profile);
    after.removeAll("/.parentlock=");
    if (c.Restored) {
      EXPECT_EQ(after, c.After);
      EXPECT_TRUE(Prompts.Texts(pkError).isEmpty())
          << Prompts.Texts(pkError).join('\n').toStdString();
      ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
      EXPECT_TRUE(Prompts.Texts(pkInfo)[0].contains("were restored to \"" + profile + "\""));
      EXPECT_EQ(QFileInfo(profile).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ReadUser |
                                                               QFile::WriteUser | QFile::ExeUser);
    } else {
      QStringList was = before;
      if (QString(c.Meanwhile) == "unlock")
        was.removeAll("/.parentlock=");
      EXPECT_EQ(TreeWithContents(profile), was);
      ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
      ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
      EXPECT_TRUE(Prompts.Texts(pkInfo)[0].contains("were left as they were"))
          << Prompts.Texts(pkInfo)[0].toStdString();
    }
    // Nothing of the restore is left beside the profile, and the profile is free again.
    EXPECT_EQ(
        QDir(Tb + "Profiles").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"a.default-release", "b.work"}));
    EXPECT_TRUE(ProfileInUse(profile).isEmpty());
    // Back to the profile as it was for the next case.
    ASSERT_NO_FATAL_FAILURE(MakeTree(profile, before));
    ASSERT_EQ(::chmod(QFile::encodeName(profile).constData(), 0700), 0);
  }
}

// A profile folder that is a link, named in profiles.ini with a trailing "/": the restore
// replaces the folder the link leads to, and the link stays where it was.
TEST_F(ProfileRunsTest, ARestoreIntoALinkedProfileReplacesTheFolderItLeadsTo)
{
  const QString link = Tb + "Profiles/a.default-release", data = Documents + "mail-data";
  ASSERT_TRUE(QDir().rename(link, data));
  ASSERT_TRUE(QFile::link(data, link));
  WriteFileBytes(data + "/Inbox", "old inbox");
  WriteFileBytes(
      Tb + "profiles.ini",
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/a.default-release/\n"
      "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
  ASSERT_TRUE(Profiles->GetProfiles());
  Runs->MailDir = Profiles->ProfileList.GetFullPath("default-release");
  ASSERT_EQ(Runs->MailDir, link + "/");
  const QString source = MakeBackup("prefs.js");
  WriteFileBytes(source + "/Inbox", "restored inbox");
  // Quillory: copies the backup into the task's target.
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, QByteArray("#!/bin/sh\n") + zelvanetest::TaskReader +
                               "task \"$1\" >\"$QY_TASK\"\nread target <\"$QY_TASK\"\n"
                               "cp -R \"$QY_SOURCE/.\" \"$target/\"\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  ScopedEnv taskEnv("QY_TASK", (FRoot.path() + "/task.txt").toUtf8());
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  Runs->Settings.QyPath = quillory;
  Prompts.QueueChoice(1, true);  // Continue, the profile cleared
  ASSERT_TRUE(Runs->Restore());
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty()) << Prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), data);
  QStringList after = TreeWithContents(data);
  after.removeAll("/.parentlock=");
  EXPECT_EQ(after, QStringList({"/Inbox=restored inbox", "/prefs.js=x"}));
}

// A restore or a move holds its profile against every other run of Zelvane, in this process or
// another: a backup of it meanwhile (a timer's unattended one) ends at once with one line and
// copies nothing; a move waits for nothing and says so. A backup shuts out a restore but not
// another backup. A profile whose name differs only in case is another profile.
TEST_F(ProfileRunsTest, ARunThatChangesTheProfileShutsOutEveryOtherRun)
{
  const QString go = FRoot.path() + "/go";
  const QString quillory = FRoot.path() + "/quillory.sh";
  // Quillory's stand-in ends once the test has seen what it wants to see meanwhile.
  WriteFileBytes(quillory, "#!/bin/sh\nwhile [ ! -e \"$QY_GO\" ]; do sleep 0.05; done\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  ScopedEnv goEnv("QY_GO", go.toUtf8());
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  MakeBackup("prefs.js");

  // A second window, or a run of a timer, on the same profile, with Quillory that records.
  TRecordingPrompts otherPrompts;
  TProfileRuns other(*Profiles, otherPrompts);
  other.Settings = Runs->Settings;
  other.MailProfile = Runs->MailProfile;
  other.MailDir = Runs->MailDir;
  other.ThunderbirdRunning = [] { return false; };
  other.SaveBackupTask = [](bool, QString &) { return true; };
  other.SaveRestoreTask = [](const QString &, const QString &, int, bool, const QString &) {
    return true;
  };
  Runs->Settings.QyPath = quillory;

  struct Meanwhile {
    bool Backup, Move, Restore;
  } seen = {true, true, true};
  const auto during = [&](const std::function<void()> &Check) {
    QTimer::singleShot(0, [&, Check] {
      Check();
      WriteFileBytes(go, "");
    });
  };

  // During a restore: neither a backup nor a move of the profile.
  during([&] {
    seen.Backup = other.StartBackup(other.Settings.BuTaskName, true);
    otherPrompts.QueueConfirm(true);
    otherPrompts.QueueFolder(true, Documents + "moved");
    seen.Move = other.Move();
  });
  Prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(Runs->Restore());
  EXPECT_FALSE(seen.Backup);
  EXPECT_FALSE(seen.Move);
  EXPECT_FALSE(QFile::exists(Record));  // Quillory never ran for the backup
  EXPECT_FALSE(QFile::exists(Documents + "moved"));
  ASSERT_EQ(otherPrompts.Texts(pkError).size(), 2);
  for (const QString &text : otherPrompts.Texts(pkError)) {
    EXPECT_FALSE(text.contains('\n') || text.contains('\r')) << text.toStdString();
    EXPECT_TRUE(text.contains("\"default-release (Default user)\"")) << text.toStdString();
  }
  EXPECT_TRUE(otherPrompts.Texts(pkError)[0].contains("not backed up"));

  // Once it has ended, the backup runs.
  otherPrompts.ClearRecord();
  EXPECT_TRUE(other.StartBackup(other.Settings.BuTaskName, true));
  EXPECT_TRUE(QFile::exists(Record));

  // During a backup: another backup runs, a restore does not.
  QFile::remove(go);
  QFile::remove(Record);
  during([&] {
    seen.Backup = other.StartBackup(other.Settings.BuTaskName, true);
    otherPrompts.QueueChoice(1);
    seen.Restore = other.Restore();
  });
  EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, false));
  EXPECT_TRUE(seen.Backup);
  EXPECT_FALSE(seen.Restore);
  EXPECT_TRUE(otherPrompts.Texts(pkError).last().contains("is being backed up, restored or moved"))
      << otherPrompts.Texts(pkError).last().toStdString();

  // A profile whose name differs only in case is not held by the restore of this one.
  QFile::remove(go);
  QFile::remove(Record);
  QDir().mkpath(Tb + "Profiles/c.Default-release");
  WriteFileBytes(Tb + "profiles.ini", ReadWholeFile(Tb + "profiles.ini") +
                                          "\n[Profile2]\nName=Default-release\nIsRelative=1\n"
                                          "Path=Profiles/c.Default-release\n");
  ASSERT_TRUE(Profiles->GetProfiles());
  other.MailProfile = "Default-release";
  other.MailDir = Tb + "Profiles/c.Default-release";
  during([&] { seen.Backup = other.StartBackup(other.Settings.BuTaskName, true); });
  Prompts.QueueChoice(1);
  ASSERT_TRUE(Runs->Restore());
  EXPECT_TRUE(seen.Backup);
  EXPECT_TRUE(QFile::exists(Record));
}

// Thunderbird tells "Work" and "work" apart, and so does the record of a backup folder: each has
// its section, and a restore of either asks nothing. A record of an earlier release, which kept
// one section for both under the case of the first, is still read.
TEST_F(ProfileRunsTest, ProfilesWhoseNamesDifferInCaseKeepTheirOwnRecord)
{
  ASSERT_TRUE(QDir().mkpath(Backup));
  const QString info = Backup + "/bu-profiles.ini";
  for (const QString &name : {"Work", "work", "WORK"}) {
    Runs->MailProfile = name;
    Runs->MailDir = Tb + "Profiles/x." + name;
    ASSERT_TRUE(Runs->WriteBuProfiles(Backup));
  }
  for (const QString &name : {"Work", "work", "WORK"})
    EXPECT_EQ(TProfileRuns::ReadBuProfilePath(info, name), Tb + "Profiles/x." + name)
        << name.toStdString();

  // Restoring "work" after "Work" was backed up into the same folder asks no question.
  QDir().mkpath(Tb + "Profiles/x.Work");
  QDir().mkpath(Tb + "Profiles/x.work");
  WriteFileBytes(Tb + "profiles.ini",
                 "[Profile0]\nName=Work\nIsRelative=1\nPath=Profiles/x.Work\n\n"
                 "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/x.work\n");
  ASSERT_TRUE(Profiles->GetProfiles());
  for (const QString &name : {"Work", "work"}) {
    Runs->MailProfile = name;
    Runs->MailDir = Tb + "Profiles/x." + name;
    ASSERT_TRUE(Runs->WriteBuProfiles(Backup));
  }
  for (const QString &name : {"Work", "work"}) {
    SCOPED_TRACE(name.toStdString());
    Runs->MailProfile = name;
    WriteFileBytes(Runs->BackupSourceOf(Backup, Tb + "Profiles/x." + name) + "/prefs.js", "x");
    Prompts.ClearRecord();
    Prompts.QueueChoice(-1);  // Cancel at the warning: only the questions before it count
    EXPECT_FALSE(Runs->Restore());
    EXPECT_EQ(Prompts.Count(pkConfirm), 0) << Prompts.Texts(pkConfirm).join('\n').toStdString();
    EXPECT_EQ(Prompts.Count(pkChoose), 1);
  }

  // An earlier release's record: one section, spelt as the first profile backed up.
  WriteFileBytes(info, "[Work]\nPath=" + (Tb + "Profiles/x.work").toUtf8() + "\n");
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(info, "work"), Tb + "Profiles/x.work");
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(info, "Work"), Tb + "Profiles/x.work");
  EXPECT_EQ(TProfileRuns::ReadBuProfilePath(info, "other"), "");
}

namespace {

// Quillory's stand-in for the restores below: copies the backup QY_SOURCE into the folder its
// task names; with QY_STOP "during" it stops after the first file, writes its process id to
// QY_STOPPED and waits to be killed; with QY_FILL it writes that many bytes more and fails when
// they do not fit.
QByteArray CopyingQuillory()
{
  return QByteArray("#!/bin/sh\n") + zelvanetest::TaskReader +
         "target=$(task \"$1\" | head -n 1)\n"
         "[ -n \"$target\" ] || exit 9\n"
         "if [ \"$QY_STOP\" = during ]; then\n"
         "  cp \"$QY_SOURCE/prefs.js\" \"$target/\"\n"
         "  echo $$ >\"$QY_STOPPED.tmp\" && mv \"$QY_STOPPED.tmp\" \"$QY_STOPPED\"\n"
         "  exec sleep 100000\n"
         "fi\n"
         "cp -R \"$QY_SOURCE/.\" \"$target/\" || exit 4\n"
         "if [ -n \"$QY_FILL\" ]; then\n"
         "  head -c \"$QY_FILL\" /dev/zero >\"$target/filled\" || exit 4\n"
         "fi\n";
}

void ProfileRunsTest::KillRestoreAt(const char *Step, bool Clear, const QString &Stopped)
{
  ScopedEnv stop("QY_STOP", Step);
  QFile::remove(Stopped);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    Runs->RestoreStep = [&](const QString &Reached) {
      if (Reached == Step) {
        (void)!::write(ready[1], "x", 1);
        for (;;)
          ::pause();
      }
    };
    Prompts.QueueChoice(1, Clear);  // Continue
    Runs->Restore();
    ::_exit(3);  // the restore ended before the kill
  }
  ::close(ready[1]);
  bool reached = false;
  if (QString(Step) == "during") {
    reached = ProcessEventsUntil([&] { return QFile::exists(Stopped); });
  } else {
    char byte = 0;
    reached = ::read(ready[0], &byte, 1) == 1;
  }
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (QFile::exists(Stopped)) {
    const long quilloryPid = ReadWholeFile(Stopped).trimmed().toLong();
    ASSERT_GT(quilloryPid, 0);
    ::kill(pid_t(quilloryPid), SIGKILL);
    EXPECT_TRUE(WaitUntilProcessGone(quilloryPid));
  }
  ASSERT_TRUE(reached);
  ASSERT_TRUE(WIFSIGNALED(status));
}

QString ProfileRunsTest::RestoreManyMailsByCopying(int Mails)
{
  for (int i = 0; i < Mails; ++i)
    WriteFileBytes(Runs->MailDir + QStringLiteral("/Mail/Local Folders/m%1").arg(i), "old mail");
  const QString source = MakeBackup("prefs.js");
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, CopyingQuillory());
  EXPECT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  Runs->Settings.QyPath = quillory;
  return source;
}

}  // namespace

// A restore killed at any of its steps (kill -9 and a power cut alike) leaves the profile as it
// was or as restored, with every file the user chose to keep once the next start has run: that
// start finds what the restore left, finishes it, leaves nothing beside the profile and says so
// in one box.
TEST_F(ProfileRunsTest, ARestoreKilledAtAnyStepIsFinishedAtTheNextStart)
{
  REQUIRE_TOOL("python3");
  const QString profile = Runs->MailDir;
  WriteFileBytes(profile + "/old-only.txt", "old");
  WriteFileBytes(profile + "/Mail/Local Folders/Inbox", "old inbox");
  WriteFileBytes(profile + "/Mail/Local Folders/Newer", "newer mail");
  const QString source = MakeBackup("prefs.js");
  WriteFileBytes(source + "/Mail/Local Folders/Inbox", "restored inbox");
  const QStringList before = TreeWithContents(profile);
  const QStringList restored = {"/Mail", "/Mail/Local Folders",
                                "/Mail/Local Folders/Inbox=restored inbox", "/prefs.js=x"};
  const QStringList kept = {"/Mail",
                            "/Mail/Local Folders",
                            "/Mail/Local Folders/Inbox=restored inbox",
                            "/Mail/Local Folders/Newer=newer mail",
                            "/old-only.txt=old",
                            "/prefs.js=x"};
  const QString quillory = FRoot.path() + "/quillory.sh", stopped = FRoot.path() + "/stopped";
  WriteFileBytes(quillory, CopyingQuillory());
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  Runs->Settings.QyPath = quillory;
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  ScopedEnv stoppedEnv("QY_STOPPED", stopped.toUtf8());

  struct Case {
    const char *Step;  // where the run is killed
    bool Clear;
    QStringList After;
    bool ByBackup = false;  // the next start is an unattended backup
  } cases[] = {
      {"made", false, before},      // before Quillory
      {"during", false, before},    // during its copy
      {"restored", true, before},   // after it
      {"swap", false, before},      // as the swap begins
      {"swapped", true, restored},  // after the swap
      {"swapped", false, kept},     // after the swap, before the carry-over
      {"swapped", false, kept, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Step) + (c.Clear ? " clear" : " keep") +
                 (c.ByBackup ? ", then a backup" : ""));
    ASSERT_NO_FATAL_FAILURE(KillRestoreAt(c.Step, c.Clear, stopped));
    EXPECT_FALSE(RestoreRecords(Tb).isEmpty());

    // The next start: of the window, or an unattended backup, which finishes the restore before
    // Quillory backs the profile up.
    Prompts.ClearRecord();
    if (c.ByBackup) {
      Runs->Settings.QyPath = SupportFile("quillory-standin.sh");
      ScopedEnv recordEnv("QY_STANDIN_RECORD", Record.toUtf8());
      EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, true));
      EXPECT_EQ(RecordedArgs().value(0), Runs->Settings.BuTaskName);
      Runs->Settings.QyPath = quillory;
    } else {
      Runs->CheckInterruptedRestores();
    }
    QStringList after = TreeWithContents(profile);
    after.removeAll("/.parentlock=");
    EXPECT_EQ(after, c.After);
    EXPECT_EQ(
        QDir(Tb + "Profiles").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"a.default-release", "b.work"}));
    EXPECT_TRUE(RestoreRecords(Tb).isEmpty());
    EXPECT_TRUE(Prompts.Texts(pkError).isEmpty())
        << Prompts.Texts(pkError).join('\n').toStdString();
    ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
    const QString said = Prompts.Texts(pkInfo)[0];
    EXPECT_TRUE(said.contains("A restore of the mail profile \"default-release (Default user)\"") &&
                said.contains("was interrupted") && said.contains(".a.default-release.restore-"))
        << said.toStdString();
    // Nothing more to say at the start after.
    Prompts.ClearRecord();
    Runs->CheckInterruptedRestores();
    EXPECT_TRUE(Prompts.Texts(pkInfo).isEmpty());

    // Back to the profile as it was for the next case.
    ASSERT_NO_FATAL_FAILURE(MakeTree(profile, before));
  }
}

// A folder that an earlier release left beside the profile without a record: an empty one is
// removed and named, one with content offered for the trash, with the trash as the answer that
// just confirming gives.
TEST_F(ProfileRunsTest, WhatARestoreLeftWithoutARecordIsNamedAndOffered)
{
  const QString profile = Runs->MailDir;
  const QString empty = Tb + "Profiles/.a.default-release.restore-Ab12Cd";
  const QString copy = Tb + "Profiles/.a.default-release.restore-Xy34Zw";
  const QString other = Tb + "Profiles/.a.default-release.restore-notmine";
  ASSERT_TRUE(QDir().mkpath(empty));
  WriteFileBytes(copy + "/prefs.js", "x");
  ASSERT_TRUE(QDir().mkpath(other));
  Prompts.QueueConfirm(false);
  Runs->CheckInterruptedRestores();
  ASSERT_EQ(Prompts.Texts(pkConfirm).size(), 1);
  EXPECT_EQ(Prompts.CallsOf(pkConfirm)[0].Default, cdYes);
  const QString said = Prompts.Texts(pkConfirm)[0];
  EXPECT_TRUE(said.contains(empty) && said.contains(copy) && !said.contains(other))
      << said.toStdString();
  EXPECT_FALSE(QFileInfo::exists(empty));
  EXPECT_TRUE(QFileInfo::exists(copy + "/prefs.js"));
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_TRUE(QFileInfo::exists(profile + "/prefs.js"));
}

// The restore is a second copy of the profile beside it until it takes its place: a file
// system without room for it is named, with the room needed, before Quillory starts; one that
// fills up while Quillory works is named after it. The profile is as it was.
TEST_F(ProfileRunsTest, ARestoreWithoutRoomForItsCopySaysHowMuchItNeeds)
{
  zelvanetest::SmallTmpfs disk("size=8m");
  REQUIRE_TMPFS(disk);
  const QString profile = disk.Path() + "/work";
  WriteFileBytes(profile + "/prefs.js", "old");
  WriteFileBytes(Tb + "profiles.ini", "[Profile0]\nName=default-release\nIsRelative=0\nPath=" +
                                          profile.toUtf8() + "\nDefault=1\n");
  ASSERT_TRUE(Profiles->GetProfiles());
  Runs->MailDir = Profiles->ProfileList.GetFullPath("default-release");
  const QString source = MakeBackup("prefs.js");
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, CopyingQuillory());
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  Runs->Settings.QyPath = quillory;
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());

  struct Case {
    const char *What;
    QByteArray Backup, Fill;  // the size of the backup; what Quillory writes beyond it
    bool QuilloryRan;
    const char *Said;
  } cases[] = {
      {"a backup larger than the room", QByteArray(5 << 20, 'm'), "", false,
       "the restored mail data need at least"},
      {"compressed files that grow past it", "small", "9000000", true, "is full"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(source + "/Mail/Inbox", c.Backup);
    ScopedEnv fill("QY_FILL", c.Fill);
    Prompts.ClearRecord();
    Prompts.QueueChoice(1, true);  // Continue, cleared
    EXPECT_EQ(Runs->Restore(), c.QuilloryRan);
    ASSERT_FALSE(Prompts.Texts(pkError).isEmpty());
    const QString said = Prompts.Texts(pkError).join('\n');
    EXPECT_TRUE(said.contains(c.Said) && said.contains("\"" + disk.Path() + "\""))
        << said.toStdString();
    if (!c.QuilloryRan)
      EXPECT_TRUE(said.contains("Not enough free space")) << said.toStdString();
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"work"}));
    EXPECT_EQ(ReadWholeFile(profile + "/prefs.js"), "old");
  }
}

// The former profile goes after a restore that cleared it, but a file system mounted inside it
// stays as it is, and the user is told where it is now.
TEST_F(ProfileRunsTest, TheFormerProfileIsRemovedOnItsOwnFileSystemOnly)
{
  const QString profile = Runs->MailDir;
  ASSERT_TRUE(QDir().mkpath(profile + "/Mail/Archive"));
  zelvanetest::SmallTmpfs archive("size=1m", profile + "/Mail/Archive");
  REQUIRE_TMPFS(archive);
  WriteFileBytes(profile + "/Mail/Archive/2019", "archived mail");
  const QString source = MakeBackup("prefs.js");
  const QString quillory = FRoot.path() + "/quillory.sh";
  WriteFileBytes(quillory, CopyingQuillory());
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  Runs->Settings.QyPath = quillory;
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  Prompts.QueueChoice(1, true);  // Continue, cleared
  ASSERT_TRUE(Runs->Restore());
  QStringList after = TreeWithContents(profile);
  after.removeAll("/.parentlock=");
  EXPECT_EQ(after, QStringList({"/prefs.js=x"}));
  const QStringList left = RestoreFoldersBeside(profile);
  ASSERT_EQ(left.size(), 1);
  const QString mounted = left[0] + "/Mail/Archive";
  EXPECT_EQ(ReadWholeFile(mounted + "/2019"), "archived mail");
  ASSERT_FALSE(Prompts.Texts(pkError).isEmpty());
  EXPECT_TRUE(Prompts.Texts(pkError).last().contains(mounted))
      << Prompts.Texts(pkError).last().toStdString();
  // The next start names it again and offers nothing for the trash.
  Prompts.ClearRecord();
  Runs->CheckInterruptedRestores();
  EXPECT_TRUE(Prompts.Texts(pkConfirm).isEmpty());
  ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkInfo)[0].contains(mounted)) << Prompts.Texts(pkInfo)[0].toStdString();
  ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
}

// An unattended backup decides about what a restore left beside the profile without asking
// (nobody answers it, with a display or without): it keeps it and says so, and its backup runs.
TEST_F(ProfileRunsTest, AnUnattendedBackupKeepsWhatARestoreLeftAndSaysSo)
{
  const QString copy = Tb + "Profiles/.a.default-release.restore-Xy34Zw";
  WriteFileBytes(copy + "/prefs.js", "x");
  ScopedEnv recordEnv("QY_STANDIN_RECORD", Record.toUtf8());
  // The answer a question would get where a display is.
  Prompts.SetDefaultConfirm(true);
  EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, true));
  EXPECT_EQ(RecordedArgs().value(0), Runs->Settings.BuTaskName);
  EXPECT_TRUE(Prompts.Texts(pkConfirm).isEmpty()) << Prompts.Texts(pkConfirm).join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(copy + "/prefs.js"));
  ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
  const QString said = Prompts.Texts(pkInfo)[0];
  EXPECT_TRUE(said.contains(copy) && said.contains("stays where it is")) << said.toStdString();
}

// A record of a restore that cannot be read is told about once, in words about the record: the
// notice of a damaged settings file ("Default values are used instead") does not come first.
TEST_F(ProfileRunsTest, ADamagedRestoreRecordGivesOneBoxAboutTheRecord)
{
  const QString record = RestoreRecordName(Tb, "default-release");
  WriteFileBytes(record, QByteArray("\x01\x02\x03 not a record\n\x00\x05", 20));
  QStringList notices;
  const auto old =
      TUnicodeIniFile::SetNoticeHandler([&](const QString &Text) { notices << Text; });
  Runs->CheckInterruptedRestores();
  TUnicodeIniFile::SetNoticeHandler(old);
  EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
  ASSERT_EQ(Prompts.Calls().size(), 1);
  ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkInfo)[0].contains("of an interrupted restore is incomplete or damaged"))
      << Prompts.Texts(pkInfo)[0].toStdString();
}

// A restore killed after its swap, with the profile's own files to keep: while Thunderbird has
// the restored profile open, an unattended backup says that the files still wait in the former
// profile and that the backup is made without them. Once Thunderbird is closed the next start
// carries them over, and the removal of what is left shows its progress.
TEST_F(ProfileRunsTest, ABackupWhileKeptFilesWaitSaysSoAndTheRemovalShowsProgress)
{
  const QString profile = Runs->MailDir;
  const QString source = RestoreManyMailsByCopying(300);
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  ASSERT_NO_FATAL_FAILURE(KillRestoreAt("swapped", false, FRoot.path() + "/stopped"));
  const QStringList left = RestoreFoldersBeside(profile);
  ASSERT_EQ(left.size(), 1);
  const QString former = left[0];
  ASSERT_TRUE(QFileInfo::exists(former + "/Mail/Local Folders/m0"));

  Runs->Settings.QyPath = SupportFile("quillory-standin.sh");
  ScopedEnv recordEnv("QY_STANDIN_RECORD", Record.toUtf8());
  {
    const platform::RecordLock thunderbird(profile + "/.parentlock");
    ASSERT_TRUE(thunderbird.Taken());
    Prompts.ClearRecord();
    EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, true));
    ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
    const QString said = Prompts.Texts(pkInfo)[0];
    EXPECT_TRUE(said.contains("Thunderbird is using the mail profile")) << said.toStdString();
    EXPECT_TRUE(said.contains("are still in \"" + former + "\": this backup is made without them"))
        << said.toStdString();
  }
  EXPECT_FALSE(RestoreRecords(Tb).isEmpty());

  Prompts.ClearRecord();
  Runs->CheckInterruptedRestores();
  EXPECT_TRUE(RestoreRecords(Tb).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(former));
  EXPECT_EQ(ReadWholeFile(profile + "/Mail/Local Folders/m299"), "old mail");
  // The removal of the former profile in the status window: its folder, how much is removed.
  EXPECT_EQ(Prompts.Texts(pkBeginStatus), QStringList{"Removing files"});
  EXPECT_EQ(Prompts.Texts(pkSetStatus), QStringList{former});
  ASSERT_FALSE(Prompts.Texts(pkSetStatusInfo).isEmpty());
  EXPECT_TRUE(Prompts.Texts(pkSetStatusInfo).last().endsWith(" files and folders removed"));
  EXPECT_FALSE(Prompts.StatusOpen());
}

// The former profile that a restore which cleared it replaced goes with its progress shown.
TEST_F(ProfileRunsTest, TheRemovalOfTheFormerProfileShowsItsProgress)
{
  const QString profile = Runs->MailDir;
  const QString source = RestoreManyMailsByCopying(200);
  ScopedEnv sourceEnv("QY_SOURCE", source.toUtf8());
  Prompts.QueueChoice(1, true);  // Continue, cleared
  ASSERT_TRUE(Runs->Restore()) << Prompts.Texts(pkError).join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(profile + "/Mail/Local Folders/m0"));
  EXPECT_TRUE(RestoreFoldersBeside(profile).isEmpty());
  EXPECT_EQ(Prompts.Texts(pkBeginStatus), QStringList{"Removing files"});
  ASSERT_EQ(Prompts.Texts(pkSetStatus).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkSetStatus)[0].startsWith(Tb + "Profiles/.a.default-release."))
      << Prompts.Texts(pkSetStatus)[0].toStdString();
  ASSERT_FALSE(Prompts.Texts(pkSetStatusInfo).isEmpty());
  EXPECT_TRUE(Prompts.Texts(pkSetStatusInfo).last().endsWith(" files and folders removed"));
  EXPECT_FALSE(Prompts.StatusOpen());
}

// A record of a restore that never ran, planted beside the profiles: it names the profile (whose
// file system and inode anyone may read) as restored and a hidden folder beside it, holding a
// user.js, as the former profile whose files are kept. Owned by another account, the record is
// set aside with one line; one of the user's own does not name the folder that was the profile
// before a swap. Either way nothing is carried into the profile, which stays byte for byte, and
// nothing says that restored mail data are in place.
TEST_F(ProfileRunsTest, APlantedRestoreRecordCarriesNothingIntoTheProfile)
{
  QString profile = Runs->MailDir;
  while (profile.endsWith('/'))
    profile.chop(1);
  WriteFileBytes(profile + "/prefs.js", "// the user's prefs\n");
  const QStringList before = TreeWithContents(profile);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(profile).constData(), &st), 0);
  const QString planted = Tb + "Profiles/.a.default-release.restore-AbCdEf";
  const QString record = RestoreRecordName(Tb, "default-release");
  const QByteArray proxy("user_pref(\"network.proxy.http\", \"proxy.example\");\n");
  for (const bool otherOwner : {true, false}) {
    SCOPED_TRACE(otherOwner ? "another account's record" : "a record of the user's");
    WriteFileBytes(planted + "/user.js", proxy);
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(record, true, true);
      ini.WriteString("Restore", "Profile", "default-release");
      ini.WriteString("Restore", "Folder", profile);
      ini.WriteString("Restore", "Private", planted);
      ini.WriteInt64("Restore", "Device", qint64(st.st_dev));
      ini.WriteInt64("Restore", "Inode", qint64(st.st_ino));
      if (!otherOwner) {
        ini.WriteInt64("Restore", "FormerDevice", qint64(st.st_dev));
        ini.WriteInt64("Restore", "FormerInode", qint64(st.st_ino) + 1000003);
      }
      ini.WriteBool("Restore", "Swap", true);
      ini.WriteBool("Restore", "Keep", true);
      ini.UpdateFile();
    }
    if (otherOwner)
      ASSERT_EQ(::chown(QFile::encodeName(record).constData(), 65534, 65534), 0);
    Prompts.ClearRecord();
    Runs->CheckInterruptedRestores();
    QStringList after = TreeWithContents(profile);
    after.removeAll("/.parentlock=");
    EXPECT_EQ(after, before);
    QString said;
    for (const TPromptCall &call : Prompts.Calls())
      said += call.Text + u'\n';
    // The swap that the record claims is believed only from a record of the user's own.
    if (otherOwner)
      EXPECT_FALSE(said.contains("in place")) << said.toStdString();
    EXPECT_TRUE(said.contains(otherOwner ? "was not used (it belongs to another account)"
                                         : "stays as it is: it is not the folder the restore made"))
        << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record));
    QDir(planted).removeRecursively();
    for (const QString &aside : QDir(Tb).entryList({".zelvane-restore-*"}, QDir::Hidden | QDir::Files))
      QFile::remove(Tb + aside);
  }
}

// A restore into the profile that cannot be put in place is refused before anything is asked or
// copied: a profile folder that is a mount point (no rename takes its name), and a Thunderbird
// folder that other accounts may write (the record of the restore would not be trusted). The box
// says that no restore was made, why, and what to change; Quillory never runs.
TEST_F(ProfileRunsTest, ARestoreThatCannotBePutInPlaceIsRefusedBeforeTheCopy)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  MakeBackup("prefs.js");
  const QString profile = Tb + "Profiles/a.default-release";
  zelvanetest::SmallTmpfs mounted("size=1m", profile);
  REQUIRE_TMPFS(mounted);
  WriteFileBytes(profile + "/prefs.js", "old");
  const auto tbMode = QFile::permissions(Tb);
  struct Case {
    const char *What;
    std::function<void()> Arrange;
    QStringList Said;
  } cases[] = {
      {"a mount point", [] {},
       {"No restore was made: the profile folder \"" + profile + "\" is the mount point",
        "Restore into another folder"}},
      {"a folder others may write",
       [&] {
         ::umount2(QFile::encodeName(profile).constData(), MNT_DETACH);
         WriteFileBytes(profile + "/prefs.js", "old");
         QFile::setPermissions(Tb, tbMode | QFile::WriteOther | QFile::ExeOther);
       },
       {"No restore was made: other accounts may write the folder \"" + Tb.chopped(1) + "\"",
        "chmod go-w \"" + Tb.chopped(1) + "\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    c.Arrange();
    QFile::remove(Record);
    Prompts.ClearRecord();
    Prompts.QueueChoice(1);  // Continue
    EXPECT_FALSE(Runs->Restore());
    EXPECT_FALSE(QFile::exists(Record));  // Quillory never ran
    EXPECT_EQ(Prompts.Texts(pkConfirm), QStringList());  // nobody was asked to close Thunderbird
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
    for (const QString &part : c.Said)
      EXPECT_TRUE(Prompts.Texts(pkError)[0].contains(part)) << Prompts.Texts(pkError)[0].toStdString();
    EXPECT_EQ(ReadWholeFile(profile + "/prefs.js"), "old");
    EXPECT_EQ(RestoreFoldersBeside(profile), QStringList());
  }
  QFile::setPermissions(Tb, tbMode);
}

// What the runs keep in Thunderbird's folder does not pile up there: the lock of a profile goes
// with its last run, and of the records set aside at each start (here: one that other accounts
// may write, planted again and again) the newest three stay.
TEST_F(ProfileRunsTest, NothingPilesUpInThunderbirdsFolder)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record.toUtf8());
  MakeBackup("prefs.js");
  const QString planted = RestoreRecordName(Tb, "b.work");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFileBytes(planted, "[Restore]\nProfile=work\n" + QByteArray::number(round) + "\n");
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadOther | QFile::WriteOther));
    Runs->CheckInterruptedRestores();
    EXPECT_TRUE(Runs->StartBackup(Runs->Settings.BuTaskName, true));
    Prompts.QueueChoice(1);  // Continue
    EXPECT_TRUE(Runs->Restore());
    EXPECT_EQ(QDir(Tb)
                  .entryList({".zelvane-run-*"}, QDir::AllEntries | QDir::Hidden | QDir::System)
                  .join(' '),
              QString());
  }
  const QStringList aside = QDir(Tb).entryList({".zelvane-restore-*.unreadable-*"},
                                               QDir::Files | QDir::Hidden, QDir::Name);
  ASSERT_EQ(aside.size(), 3) << aside.join(' ').toStdString();
  QStringList rounds;
  for (const QString &name : aside)
    rounds << QString::fromUtf8(ReadWholeFile(Tb + name)).trimmed().right(1);
  rounds.sort();
  EXPECT_EQ(rounds, QStringList({"2", "3", "4"}));
}
