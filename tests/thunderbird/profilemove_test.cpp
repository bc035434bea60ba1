// Moving a profile and choosing where a profile may go: a move is whole or nothing on a full
// disk and under a kill, and folders that belong to Thunderbird or to another profile are
// refused for a move and for a restore.
#include "thunderbird/profilemove.h"

#include "core/inifile.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "thunderbird/profileruns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace zelvane;

namespace {

// A tmpfs of its own (mounted by root), gone with the object.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const QByteArray &Options)
  {
    if (::getuid() == 0 && ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0,
                                   Options.constData()) == 0)
      FMounted = true;
  }
  ~SmallTmpfs()
  {
    if (FMounted)
      ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  QString Path() const { return FDir.path(); }

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

#define REQUIRE_TMPFS(Fs)                                                       \
  do {                                                                          \
    if (!(Fs).Mounted())                                                        \
      QY_MISSING_PEER("a small tmpfs cannot be mounted here (root is needed)"); \
  } while (false)

// A Thunderbird folder with two profiles: "work" (the one moved) with accounts, mail and a
// calendar, and "home"; installs.ini names "work" as the installation's default.
class ProfileMoveTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Tb = FRoot.path() + "/tb/";
    Work = Tb + "Profiles/w.work";
    Home = Tb + "Profiles/h.home";
    for (const char *file :
         {".parentlock", "prefs.js", "logins.json", "key4.db", "Mail/Local Folders/Inbox",
          "ImapMail/imap.example.org/INBOX", "calendar-data/local.sqlite"})
      WriteFileBytes(Work + "/" + file, QByteArray(file) + QByteArray(3000, 'x'));
    WriteFileBytes(Home + "/prefs.js", "// home\n");
    WriteFileBytes(Tb + "profiles.ini",
                   "[Profile0]\nName=work\nIsRelative=1\nPath=Profiles/w.work\n\n"
                   "[Profile1]\nName=home\nIsRelative=1\nPath=Profiles/h.home\n\n"
                   "[InstallABC]\nDefault=Profiles/w.work\nLocked=1\n\n"
                   "[General]\nStartWithLastProfile=1\nVersion=2\n");
    WriteFileBytes(Tb + "installs.ini", "[ABC]\nDefault=Profiles/w.work\nLocked=1\n");
    Documents = FRoot.path() + "/docs/";
    QDir().mkpath(Documents);
    Runs = MakeRuns(Prompts);
    WorkTree = TreeEntries(Work);
    IniBefore = ReadWholeFile(Tb + "profiles.ini");
  }

  std::unique_ptr<TProfileRuns> MakeRuns(TPrompts &With)
  {
    Profiles = std::make_unique<TThunderbirdProfiles>(Tb);
    EXPECT_TRUE(Profiles->GetProfiles());
    auto runs = std::make_unique<TProfileRuns>(*Profiles, With);
    runs->Settings.UserPath = Documents;
    runs->MailProfile = "work";
    runs->MailDir = Work;
    runs->ThunderbirdRunning = [] { return false; };
    return runs;
  }

  // Answers the move's question and picker with Target.
  bool MoveTo(const QString &Target)
  {
    Prompts.QueueConfirm(true);
    Prompts.QueueFolder(true, Target + "/");
    return Runs->Move();
  }

  // The folder profiles.ini names for "work", as a new reading finds it.
  QString NamedFolder() const
  {
    TThunderbirdProfiles again(Tb);
    again.GetProfiles();
    return again.ProfileList.GetFullPath("work");
  }

  // The profile is whole where it was and profiles.ini is unchanged.
  void ExpectUntouched()
  {
    EXPECT_EQ(TreeEntries(Work), WorkTree);
    EXPECT_EQ(ReadWholeFile(Work + "/prefs.js").left(8), "prefs.js");
    EXPECT_EQ(ReadWholeFile(Tb + "profiles.ini"), IniBefore);
    EXPECT_EQ(Runs->MailDir, Work);
    EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
  }

  QTemporaryDir FRoot;
  QString Tb, Work, Home, Documents;
  QStringList WorkTree;
  QByteArray IniBefore;
  TRecordingPrompts Prompts;
  std::unique_ptr<TThunderbirdProfiles> Profiles;
  std::unique_ptr<TProfileRuns> Runs;
};

}  // namespace

TEST_F(ProfileMoveTest, OnOneFileSystemTheFolderIsRenamedAndTheOldOneIsGone)
{
  const QString target = Documents + "Mail/work";
  ASSERT_TRUE(MoveTo(target));
  EXPECT_EQ(TreeEntries(target), WorkTree);
  EXPECT_FALSE(QFileInfo::exists(Work));  // no empty folder left behind
  EXPECT_EQ(NamedFolder(), target);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Tb + "installs.ini").ReadString("ABC", "Default", ""),
            target);
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
  EXPECT_TRUE(Prompts.Texts(pkInfo).last().startsWith("Mail data successfully moved to:"));
}

// A target disk that is too small, or that runs out of room (here: of inodes) during the copy:
// nothing of the profile is on it afterwards, and the profile is whole where profiles.ini says.
TEST_F(ProfileMoveTest, AFullTargetDiskLeavesTheProfileWholeWhereItWas)
{
  struct Case {
    const char *Options;
    const char *Message;
  };
  const Case cases[] = {
      {"size=256k", "Not enough free space"},
      {"size=64m,nr_inodes=8", "No space left on device"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Options);
    SmallTmpfs disk(c.Options);
    REQUIRE_TMPFS(disk);
    Prompts.ClearRecord();
    EXPECT_FALSE(MoveTo(disk.Path() + "/Mail"));
    ExpectUntouched();
    EXPECT_EQ(TreeEntries(disk.Path()), QStringList());
    ASSERT_FALSE(Prompts.Texts(pkError).isEmpty());
    EXPECT_TRUE(Prompts.Texts(pkError).last().contains(c.Message, Qt::CaseInsensitive))
        << Prompts.Texts(pkError).last().toStdString();
  }
}

TEST_F(ProfileMoveTest, AcrossFileSystemsTheProfileArrivesWholeAndTheOldFolderGoes)
{
  SmallTmpfs disk("size=64m");
  REQUIRE_TMPFS(disk);
  const QString target = disk.Path() + "/Mail";
  ASSERT_TRUE(QDir().mkdir(target));  // an empty folder may take it
  ASSERT_TRUE(MoveTo(target));
  EXPECT_EQ(TreeEntries(target), WorkTree);
  EXPECT_FALSE(QFileInfo::exists(Work));
  EXPECT_EQ(NamedFolder(), target);
  EXPECT_EQ(
      TreeEntries(disk.Path()), QStringList({"Mail"}) + [&] {
        QStringList below;
        for (const QString &entry : WorkTree)
          below << "Mail/" + entry;
        return below;
      }());
}

// A move killed in the middle of its copy leaves the profile whole at the folder profiles.ini
// names; the next start finds the hidden copy, says so and removes it when the user agrees.
TEST_F(ProfileMoveTest, AKillDuringTheCopyIsFoundAndTidiedAtTheNextStart)
{
  SmallTmpfs disk("size=64m");
  REQUIRE_TMPFS(disk);
  const QString target = disk.Path() + "/Mail";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    TRecordingPrompts prompts;
    auto runs = MakeRuns(prompts);
    int copied = 0;
    runs->MoveCopied = [&](const QString &) {
      if (++copied == 3) {
        (void)!::write(ready[1], "x", 1);
        for (;;)
          ::pause();
      }
      return true;
    };
    prompts.QueueConfirm(true);
    prompts.QueueFolder(true, target);
    runs->Move();
    ::_exit(3);  // the move ended before the kill
  }
  ::close(ready[1]);
  char byte = 0;
  const bool reached = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  // While it moves, the profile is marked in use for Thunderbird.
  EXPECT_FALSE(ProfileInUse(Work).isEmpty());
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(reached);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The profile is whole where profiles.ini names it; a hidden partial copy lies beside Target.
  EXPECT_EQ(TreeEntries(Work), WorkTree);
  EXPECT_EQ(ReadWholeFile(Tb + "profiles.ini"), IniBefore);
  EXPECT_FALSE(QFileInfo::exists(target));
  const QStringList left =
      QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0].startsWith(".Mail.")) << left[0].toStdString();

  // The next start: the user learns what happened and agrees to the tidying.
  TRecordingPrompts next;
  auto runs = MakeRuns(next);
  next.QueueConfirm(false);
  runs->CheckInterruptedMove();
  ASSERT_EQ(next.Texts(pkConfirm).size(), 1);
  const QString said = next.Texts(pkConfirm)[0];
  EXPECT_TRUE(said.contains("\"" + Profiles->ProfileList.GetProfileName("work") + "\"") &&
              said.contains(Work) && said.contains(left[0]))
      << said.toStdString();
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            left);  // "no": nothing is removed, and the question comes again
  next.QueueConfirm(true);
  runs->CheckInterruptedMove();
  EXPECT_EQ(TreeEntries(disk.Path()), QStringList());
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
  EXPECT_EQ(TreeEntries(Work), WorkTree);
  // Then nothing is left to say.
  next.ClearRecord();
  runs->CheckInterruptedMove();
  EXPECT_TRUE(next.Calls().isEmpty());
}

// A rename whose profiles.ini was never rewritten (killed in between): the profile is found
// whole at the target and the user may point Thunderbird to it.
TEST_F(ProfileMoveTest, ARenameWithoutTheNewPathIsPointedToTheTargetAtTheNextStart)
{
  const QString target = Documents + "work";
  ASSERT_TRUE(QDir().rename(Work, target));
  WriteFileBytes(MoveRecordName(Tb), "[Move]\nProfile=work\nSource=" + Work.toUtf8() +
                                         "\nTarget=" + target.toUtf8() + "\n");
  TRecordingPrompts next;
  auto runs = MakeRuns(next);
  next.QueueConfirm(true);
  runs->CheckInterruptedMove();
  ASSERT_EQ(next.Texts(pkConfirm).size(), 1);
  EXPECT_EQ(NamedFolder(), target);
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
}

TEST_F(ProfileMoveTest, FoldersThatCannotTakeTheProfileAreRefusedWithTheReason)
{
  const QString full = Documents + "full";
  WriteFileBytes(full + "/old.txt", "x");
  struct Case {
    QString Target;
    TTargetUse Use;
    const char *Reason;  // empty: accepted
  };
  const Case cases[] = {
      {Documents + "new/Mail", tuMove, ""},
      {Documents + "empty", tuMove, ""},
      {full, tuMove, "not empty"},
      {full, tuRestore, ""},
      {Tb, tuMove, "Thunderbird's own folder"},
      {Tb, tuRestore, "Thunderbird's own folder"},
      {FRoot.path(), tuRestore, "Thunderbird's own folder"},
      {Tb + "Profiles/new", tuMove, ""},
      {Tb + "Profiles", tuRestore, "holds the folder of the profile"},
      {Home, tuMove, "profile \"home\""},
      {Home, tuRestore, "profile \"home\""},
      {Home + "/Mail", tuRestore, "profile \"home\""},
      {Work, tuRestore, ""},
  };
  QDir().mkpath(Documents + "empty");
  // A link to another profile's folder is that folder.
  ASSERT_TRUE(QFile::link(Home, Documents + "link"));
  for (const Case &c : cases) {
    const QString problem = TargetProblem(*Profiles, "work", c.Target, c.Use);
    if (QByteArray(c.Reason).isEmpty())
      EXPECT_TRUE(problem.isEmpty()) << c.Target.toStdString() << ": " << problem.toStdString();
    else
      EXPECT_TRUE(problem.contains(c.Reason) && problem.contains(c.Target))
          << c.Target.toStdString() << ": " << problem.toStdString();
  }
  EXPECT_TRUE(TargetProblem(*Profiles, "work", Documents + "link/x", tuRestore)
                  .contains("profile \"home\""));

  // A refused move moves nothing: into Thunderbird's folder, into another profile's.
  for (const QString &target : {Tb, Home}) {
    EXPECT_FALSE(MoveTo(target));
    ExpectUntouched();
    EXPECT_TRUE(Prompts.Texts(pkError).last().contains(QDir::cleanPath(target)));
  }
}
