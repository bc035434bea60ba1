// Moving a profile and choosing where a profile may go: a move is whole or nothing on a full
// disk and under a kill, and folders that belong to Thunderbird or to another profile are
// refused for a move and for a restore.
#include "thunderbird/profilemove.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "platform/filenames.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "thunderbird/profileruns.h"
#include "zelvane_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

using namespace zelvane;
using platform::NameFromNative;
using platform::NativeFileName;
using zelvanetest::SmallTmpfs;

namespace {

// Files and folders by the bytes of their names (the test's own view of the disk).
void WriteNative(const QByteArray &Path, const QByteArray &Data)
{
  for (qsizetype slash = Path.indexOf('/', 1); slash >= 0; slash = Path.indexOf('/', slash + 1))
    ::mkdir(Path.left(slash).constData(), 0755);
  const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << Path.toStdString();
  ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
  ::close(fd);
}

QByteArray ReadNative(const QByteArray &Path)
{
  QFile file;
  const int fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return QByteArray();
  return file.readAll();
}

// Every entry below Folder by the bytes of its path relative to Folder, sorted.
QList<QByteArray> NativeTree(const QByteArray &Folder, const QByteArray &Below = {})
{
  QList<QByteArray> found;
  if (DIR *dir = ::opendir((Folder + Below).constData())) {
    while (const dirent *entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name == "." || name == "..")
        continue;
      found << Below + "/" + name;
      if (entry->d_type == DT_DIR)
        found << NativeTree(Folder, Below + "/" + name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  return found;
}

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

  // The former folder of the profile after a move: made again, empty, with the mode Mode.
  void ExpectEmptyFormerFolder(const QString &Folder, mode_t Mode)
  {
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(Folder).constData(), &st), 0) << Folder.toStdString();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, Mode);
    EXPECT_EQ(TreeEntries(Folder), QStringList());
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

  // Writes the record of a move of "work" from Source to Target.
  void WriteRecord(const QString &Source, const QString &Target)
  {
    WriteFileBytes(MoveRecordName(Tb), "[Move]\nProfile=work\nSource=" + Source.toUtf8() +
                                           "\nTarget=" + Target.toUtf8() + "\n");
  }

  // The next start, its question (if any) answered with Yes: the questions it asked.
  QList<TPromptCall> NextStartAgreeing()
  {
    TRecordingPrompts next;
    auto runs = MakeRuns(next);
    next.QueueConfirm(true);
    runs->CheckInterruptedMove();
    return next.CallsOf(pkConfirm);
  }

  // The entries of the trash's files folder.
  QStringList Trashed() const
  {
    return QDir(HomeFolder.Path() + "/.local/share/Trash/files")
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  TempHome HomeFolder;  // the trash goes there
  QTemporaryDir FRoot;
  QString Tb, Work, Home, Documents;
  QStringList WorkTree;
  QByteArray IniBefore;
  TRecordingPrompts Prompts;
  std::unique_ptr<TThunderbirdProfiles> Profiles;
  std::unique_ptr<TProfileRuns> Runs;
};

}  // namespace

TEST_F(ProfileMoveTest, OnOneFileSystemTheFolderIsRenamedAndTheOldOneIsMadeAgainEmpty)
{
  ASSERT_EQ(::chmod(QFile::encodeName(Work).constData(), 0710), 0);
  const QString target = Documents + "Mail/work";
  ASSERT_TRUE(MoveTo(target));
  EXPECT_EQ(TreeEntries(target), WorkTree);
  ExpectEmptyFormerFolder(Work, 0710);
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

TEST_F(ProfileMoveTest, AcrossFileSystemsTheProfileArrivesWholeAndTheOldFolderIsEmptied)
{
  SmallTmpfs disk("size=64m");
  REQUIRE_TMPFS(disk);
  ASSERT_EQ(::chmod(QFile::encodeName(Work).constData(), 0700), 0);
  const QString target = disk.Path() + "/Mail";
  ASSERT_TRUE(QDir().mkdir(target));  // an empty folder may take it
  ASSERT_TRUE(MoveTo(target));
  EXPECT_EQ(TreeEntries(target), WorkTree);
  ExpectEmptyFormerFolder(Work, 0700);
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
  EXPECT_EQ(next.CallsOf(pkConfirm)[0].Default, cdNo);
  const QString said = next.Texts(pkConfirm)[0];
  // The default profile is named by its name, not only as "Default user".
  EXPECT_TRUE(said.contains("\"work (Default user)\"") && said.contains(Work) &&
              said.contains(left[0]))
      << said.toStdString();
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            left);  // "no": nothing is removed, and the question comes again
  next.QueueConfirm(true);
  runs->CheckInterruptedMove();
  // The copy went to the trash of its own disk.
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({".Trash-0"}));
  EXPECT_EQ(QDir(disk.Path() + "/.Trash-0/files")
                .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            left);
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
  EXPECT_EQ(TreeEntries(Work), WorkTree);
  // Then nothing is left to say.
  next.ClearRecord();
  runs->CheckInterruptedMove();
  EXPECT_TRUE(next.Calls().isEmpty());
}

// A rename whose profiles.ini was never rewritten (killed in between): the profile is found
// whole at the target and the user may point Thunderbird to it. Only that profile's section
// changes (not a second section that carries the same name), and the installation's default in
// profiles.ini and installs.ini follows it.
TEST_F(ProfileMoveTest, ARenameWithoutTheNewPathIsPointedToTheTargetAtTheNextStart)
{
  const QString other = Tb + "Profiles/o.work";
  WriteFileBytes(other + "/prefs.js", "// other\n");
  WriteFileBytes(Tb + "profiles.ini", IniBefore +
                                          "[Profile2]\nName=work\nIsRelative=1\n"
                                          "Path=Profiles/o.work\n");
  const QString target = Documents + "work";
  ASSERT_TRUE(QDir().rename(Work, target));
  WriteRecord(Work, target);
  TRecordingPrompts next;
  auto runs = MakeRuns(next);
  next.QueueConfirm(true);
  runs->CheckInterruptedMove();
  ASSERT_EQ(next.Texts(pkConfirm).size(), 1);
  EXPECT_EQ(NamedFolder(), target);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Tb + "profiles.ini");
  EXPECT_EQ(ini.ReadString("Profile0", "Path", ""), target);
  EXPECT_EQ(ini.ReadString("Profile2", "Path", ""), "Profiles/o.work");
  EXPECT_EQ(ini.ReadString("Profile2", "IsRelative", ""), "1");
  zelvanetest::ExpectInstallDefault(Tb, target);
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
}

// The record of a move is the user's alone: written with no rights for anyone else whatever
// the umask, and one another account could have written (its file) or that names a folder of
// another account is acted on by nobody: the next start proposes no folder of another account
// for the profile (the record is set aside, or discarded, with a line), and nothing changes.
TEST_F(ProfileMoveTest, AMoveRecordOfAnotherAccountOrNamingItsFolderProposesNothing)
{
  TTestAccount other;
  QY_MAKE_TEST_ACCOUNT(other, "qymv");
  {
    const mode_t umask = ::umask(0);
    mode_t recorded = 0;
    QString error;
    EXPECT_FALSE(MoveProfileFolder(
        Tb, "work", Work, Documents + "moved",
        [&] {
          struct stat st;
          if (::stat(QFile::encodeName(MoveRecordName(Tb)).constData(), &st) == 0)
            recorded = st.st_mode & 07777;
          return false;
        },
        {}, error));
    ::umask(umask);
    EXPECT_EQ(recorded, 0600u);
    ExpectUntouched();
  }
  // The other account's folder with the profile in it, as a rename without profiles.ini would
  // leave it.
  ASSERT_EQ(::chmod(QFile::encodeName(FRoot.path()).constData(), 0755), 0);
  const QString target = Documents + "work";
  ASSERT_TRUE(QDir().rename(Work, target));
  ASSERT_TRUE(RunTool("chown", {"-R", other.Name(), target}));
  for (const bool othersRecord : {true, false}) {
    SCOPED_TRACE(othersRecord ? "the other account's record" : "a record naming its folder");
    WriteRecord(Work, target);
    if (othersRecord)
      ASSERT_TRUE(RunTool("chown", {other.Name(), MoveRecordName(Tb)}));
    TRecordingPrompts next;
    auto runs = MakeRuns(next);
    next.QueueConfirm(true);
    runs->CheckInterruptedMove();
    EXPECT_TRUE(next.CallsOf(pkConfirm).isEmpty());
    ASSERT_EQ(next.Texts(pkInfo).size(), 1);
    EXPECT_TRUE(next.Texts(pkInfo)[0].contains(othersRecord ? "(it belongs to another account)"
                                                            : "other accounts may write"))
        << next.Texts(pkInfo)[0].toStdString();
    EXPECT_EQ(ReadWholeFile(Tb + "profiles.ini"), IniBefore);
    EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
    EXPECT_EQ(TreeEntries(target), WorkTree);
  }
}

// Records that do not fit the profiles as they are now - damaged, naming an unrelated folder,
// Thunderbird's folder, another profile, or a target the user has used since - are discarded
// with a message, and nothing is removed or offered for removal.
TEST_F(ProfileMoveTest, ARecordThatDoesNotFitIsDiscardedWithNothingRemoved)
{
  const QString photos = Documents + "photos";
  WriteFileBytes(photos + "/IMG_0001.jpg", "jpeg");
  const QString reused = Documents + "Mail";
  WriteFileBytes(reused + "/notes.txt", "mine");
  // A former folder with a file the profile does not hold.
  const QString former = Documents + "old.work";
  ASSERT_TRUE(RunTool("cp", {"-a", Work, former}));
  WriteFileBytes(former + "/Mail/Local Folders/Drafts", "only here");
  struct Case {
    const char *What;
    QByteArray Record;
  };
  const auto record = [](const QString &Source, const QString &Target) {
    return "[Move]\nProfile=work\nSource=" + Source.toUtf8() + "\nTarget=" + Target.toUtf8() + "\n";
  };
  const Case cases[] = {
      {"damaged", "[Move]\nProfile=work\nSource=\nTarget=" + Work.toUtf8() + "\n"},
      {"relative source", record("photos", Work)},
      {"unrelated folder", record(photos, Work)},
      {"Thunderbird's folder", record(Tb, Work)},
      {"above Thunderbird's folder", record(FRoot.path(), Work)},
      {"another profile", record(Home, Work)},
      {"a folder inside the profile", record(Work + "/Mail", Work)},
      {"former folder with more", record(former, Work)},
      {"reused target", record(Work, reused)},
      {"profile gone",
       "[Move]\nProfile=nobody\nSource=" + photos.toUtf8() + "\nTarget=" + Work.toUtf8() + "\n"},
  };
  const QStringList everything = TreeEntries(FRoot.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(MoveRecordName(Tb), c.Record);
    TRecordingPrompts next;
    auto runs = MakeRuns(next);
    runs->CheckInterruptedMove();
    EXPECT_EQ(next.Count(pkConfirm), 0);
    ASSERT_EQ(next.Texts(pkInfo).size(), 1);
    EXPECT_TRUE(next.Texts(pkInfo)[0].contains("discarded; nothing was removed"))
        << next.Texts(pkInfo)[0].toStdString();
    EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
    EXPECT_EQ(TreeEntries(FRoot.path()), everything);
    EXPECT_EQ(Trashed(), QStringList());
  }
}

// A hidden folder beside the target with the name of the move's copy is offered only when what
// it holds is part of the profile (a copy cut short in a file included); one that holds
// anything else stays and the user is told why.
TEST_F(ProfileMoveTest, AHiddenCopyIsOfferedOnlyWhenItHoldsPartOfTheProfile)
{
  const QString target = Documents + "Mail";
  const QString cut = Documents + ".Mail.qy-aaaaaaaaaaa1";
  const QString photos = Documents + ".Mail.qy-bbbbbbbbbbb2";
  const QString changed = Documents + ".Mail.qy-ccccccccccc3";
  ASSERT_TRUE(RunTool("cp", {"-a", Work, cut}));
  ASSERT_TRUE(QFile::resize(cut + "/key4.db", 100));
  ASSERT_TRUE(QFile::remove(cut + "/prefs.js"));
  WriteFileBytes(photos + "/IMG_0001.jpg", "jpeg");
  ASSERT_TRUE(RunTool("cp", {"-a", Work, changed}));
  WriteFileBytes(changed + "/key4.db", QByteArray(100, 'y'));
  WriteRecord(Work, target);

  const QList<TPromptCall> asked = NextStartAgreeing();
  ASSERT_EQ(asked.size(), 1);
  const QString said = asked[0].Text;
  EXPECT_TRUE(said.contains(cut + "\r\n")) << said.toStdString();
  for (const QString &kept : {photos, changed})
    EXPECT_TRUE(said.contains("\"" + kept +
                              "\" stays as it is: it holds files that are not part "
                              "of the profile."))
        << said.toStdString();
  EXPECT_FALSE(QFileInfo::exists(cut));
  EXPECT_EQ(Trashed(), QStringList({QFileInfo(cut).fileName()}));
  EXPECT_TRUE(QFileInfo::exists(photos + "/IMG_0001.jpg"));
  EXPECT_EQ(ReadWholeFile(changed + "/key4.db"), QByteArray(100, 'y'));
  EXPECT_EQ(TreeEntries(Work), WorkTree);
}

// The former folder of a finished move whose removal was interrupted: the profile at the target
// holds all of it, so it is offered (No the default) and goes to the trash.
TEST_F(ProfileMoveTest, TheRestOfTheFormerFolderIsOfferedAndGoesToTheTrash)
{
  const QString target = Documents + "Mail/work";
  QDir().mkpath(Documents + "Mail");
  ASSERT_TRUE(RunTool("cp", {"-a", Work, target}));
  Runs->MailDir = target;
  ASSERT_TRUE(Runs->UpdateProfilesIni());
  ASSERT_TRUE(QFile::remove(Work + "/prefs.js"));  // the removal had begun
  WriteRecord(Work, target);

  const QList<TPromptCall> asked = NextStartAgreeing();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].Default, cdNo);
  EXPECT_TRUE(asked[0].Text.contains(Work + "\r\n")) << asked[0].Text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Work));
  EXPECT_EQ(Trashed(), QStringList({"w.work"}));
  EXPECT_EQ(TreeEntries(target), WorkTree);
  EXPECT_FALSE(QFile::exists(MoveRecordName(Tb)));
}

// A profile folder that is a link to the mail on another disk: the data the link points to are
// moved (on one file system, and across file systems both ways), the link goes, and the user is
// told so; profiles.ini names the new folder.
TEST_F(ProfileMoveTest, ALinkedProfileFolderMovesTheDataItPointsTo)
{
  SmallTmpfs disk("size=64m");
  struct Case {
    const char *What;
    bool DataOnDisk, TargetOnDisk;
  };
  const Case cases[] = {
      {"one file system", false, false},
      {"data on the other disk, target beside it", true, true},
      {"data on the other disk, target on this one", true, false},
      {"target on the other disk", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    if ((c.DataOnDisk || c.TargetOnDisk) && !disk.Mounted())
      continue;
    const QString data = (c.DataOnDisk ? disk.Path() : FRoot.path()) + "/kept/w.work";
    const QString target = (c.TargetOnDisk ? disk.Path() : Documents) + "/moved/work";
    QDir().mkpath(GetParentDirectory(data));
    ASSERT_TRUE(RunTool("cp", {"-a", Work, data}));
    ASSERT_TRUE(RunTool("rm", {"-rf", Work}));
    ASSERT_TRUE(QFile::link(data, Work));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0750), 0);
    const mode_t dataMode = 0750;
    Runs = MakeRuns(Prompts);
    Prompts.ClearRecord();

    ASSERT_TRUE(MoveTo(target)) << Prompts.Texts(pkError).join("\n").toStdString();
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(TreeEntries(target), WorkTree);
    EXPECT_FALSE(QFileInfo::exists(data));
    // The link went; the profile's former folder is there again, empty, as the data's was.
    ExpectEmptyFormerFolder(Work, dataMode);
    EXPECT_EQ(NamedFolder(), target);
    EXPECT_TRUE(Prompts.Texts(pkConfirm)[0].contains(data));
    EXPECT_TRUE(Prompts.Texts(pkInfo).last().contains("was a link to \"" + data + "\""))
        << Prompts.Texts(pkInfo).last().toStdString();

    // Back to the start for the next case.
    ASSERT_TRUE(QDir().rmdir(Work));
    ASSERT_TRUE(RunTool("cp", {"-a", target, Work}));
    ASSERT_TRUE(RunTool("rm", {"-rf", GetParentDirectory(target), GetParentDirectory(data)}));
    WriteFileBytes(Tb + "profiles.ini", IniBefore);
    WriteFileBytes(Tb + "installs.ini", "[ABC]\nDefault=Profiles/w.work\nLocked=1\n");
  }
  // A link to nothing moves nothing and says why.
  ASSERT_TRUE(RunTool("mv", {Work, Documents + "w.work"}));
  ASSERT_TRUE(QFile::link(FRoot.path() + "/gone", Work));
  Prompts.ClearRecord();
  Runs->MailDir = Work;
  EXPECT_FALSE(MoveTo(Documents + "moved"));
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].contains(Work) &&
              Prompts.Texts(pkError)[0].contains(FRoot.path() + "/gone"));
  EXPECT_FALSE(QFileInfo::exists(Documents + "moved"));
}

// A folder that another profile uses too - two entries of profiles.ini with one Path, a link to
// it, a profile inside it - is not moved: the other profile would name a folder that is gone.
// The user learns which profile shares it before anything is asked.
TEST_F(ProfileMoveTest, AFolderThatAnotherProfileUsesIsNotMoved)
{
  struct Case {
    const char *What;
    QByteArray Entry;  // the other profile's section
    const char *Said;
  };
  const QByteArray link = (Documents + "twin").toUtf8();
  ASSERT_TRUE(QFile::link(Work, Documents + "twin"));
  WriteFileBytes(Work + "/inner/prefs.js", "// inner\n");
  const Case cases[] = {
      {"one Path", "Name=twin\nIsRelative=1\nPath=Profiles/w.work\n",
       "is also the folder of the profile \"twin\""},
      {"a link", "Name=twin\nIsRelative=0\nPath=" + link + "\n",
       "is also the folder of the profile \"twin\""},
      {"a profile inside", "Name=twin\nIsRelative=1\nPath=Profiles/w.work/inner\n",
       "holds the folder of the profile \"twin\""},
  };
  const QStringList tree = TreeEntries(Work);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QByteArray ini = IniBefore + "\n[Profile2]\n" + c.Entry;
    WriteFileBytes(Tb + "profiles.ini", ini);
    Runs = MakeRuns(Prompts);
    Prompts.ClearRecord();
    EXPECT_FALSE(MoveTo(Documents + "moved"));
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
    const QString said = Prompts.Texts(pkError)[0];
    EXPECT_TRUE(said.contains(c.Said) && said.contains(Work) && said.contains("not moved"))
        << said.toStdString();
    EXPECT_EQ(Prompts.Count(pkConfirm), 0);
    EXPECT_EQ(TreeEntries(Work), tree);
    EXPECT_FALSE(QFileInfo::exists(Documents + "moved"));
    EXPECT_EQ(ReadWholeFile(Tb + "profiles.ini"), ini);
  }
  // A profile whose folder merely lies beside it does not stop the move.
  WriteFileBytes(Tb + "profiles.ini", IniBefore);
  Runs = MakeRuns(Prompts);
  Prompts.ClearRecord();
  EXPECT_TRUE(MoveTo(Documents + "moved")) << Prompts.Texts(pkError).join("\n").toStdString();
  EXPECT_EQ(NamedFolder(), Documents + "moved");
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

// A Thunderbird folder below a home whose name holds Latin-1, \xff and a line break, a profile
// whose files have such names and a second profile that profiles.ini names by the bytes of a
// folder that is not UTF-8: both are found, a move takes the profile whole to a target of such
// a name, and profiles.ini names the target by its bytes. A target whose path holds a line
// break, which profiles.ini cannot name, is refused before anything moves.
TEST(ProfileMoveNames, AProfileIsFoundAndMovedUnderTheBytesOfItsNames)
{
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path());
  const QByteArray home = root + "/m\xfcller \xff\nhome";
  const QByteArray tb = home + "/.thunderbird/";
  const QByteArray work = tb + "Profiles/w.work";
  const QByteArray old = root + "/alt \xe9\xff/o.old";
  const QList<QByteArray> files = {"/prefs.js", "/caf\xe9.msf", "/\xff\nInbox",
                                   "/Mail/Local Folders/Fr\xc3\xbch \xe9"};
  for (const QByteArray &file : files)
    WriteNative(work + file, "mail of " + file);
  WriteNative(work + "/.parentlock", "");  // as Thunderbird leaves it
  WriteNative(old + "/prefs.js", "// old");
  const QByteArray ini =
      "[Profile0]\nName=work\nIsRelative=1\nPath=Profiles/w.work\nDefault=1\n\n"
      "[Profile1]\nName=old\nIsRelative=0\nPath=";
  WriteNative(tb + "profiles.ini",
              ini + old + "\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
  const QList<QByteArray> tree = NativeTree(work);

  TThunderbirdProfiles profiles(NameFromNative(tb));
  ASSERT_TRUE(profiles.GetProfiles());
  EXPECT_EQ(NativeFileName(profiles.ProfileList.GetFullPath("old")), old);
  EXPECT_EQ(NativeFileName(profiles.ProfileList.GetFullPath("work")), work);
  TRecordingPrompts prompts;
  TProfileRuns runs(profiles, prompts);
  runs.Settings.UserPath = NameFromNative(home + "/");
  runs.MailProfile = "work";
  runs.MailDir = profiles.ProfileList.GetFullPath("work");
  runs.ThunderbirdRunning = [] { return false; };

  // A target with a line break in its path: refused, nothing moved.
  prompts.QueueConfirm(true);
  prompts.QueueFolder(true, NameFromNative(root + "/Mail\nneu"));
  EXPECT_FALSE(runs.Move());
  ASSERT_EQ(prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(prompts.Texts(pkError)[0].contains("line break"))
      << prompts.Texts(pkError)[0].toStdString();
  EXPECT_EQ(NativeTree(work), tree);
  EXPECT_EQ(::access((root + "/Mail\nneu").constData(), F_OK), -1);

  const QByteArray target = root + "/Sicherung \xe9\xff/work";
  prompts.QueueConfirm(true);
  prompts.QueueFolder(true, NameFromNative(target + "/"));
  ASSERT_TRUE(runs.Move()) << prompts.Texts(pkError).join("\n").toStdString();
  EXPECT_EQ(NativeTree(target), tree);
  for (const QByteArray &file : files)
    EXPECT_EQ(ReadNative(target + file), "mail of " + file) << file.toStdString();
  struct stat former = {};
  EXPECT_TRUE(::lstat(work.constData(), &former) == 0 && S_ISDIR(former.st_mode));
  EXPECT_EQ(NativeTree(work), QList<QByteArray>());  // made again, empty
  // profiles.ini names the target by its bytes, absolute, and the second profile as it was.
  const QByteArray written = ReadNative(tb + "profiles.ini");
  EXPECT_TRUE(written.contains("IsRelative=0\nPath=" + target + "\n")) << written.toStdString();
  EXPECT_TRUE(written.contains("Path=" + old + "\n")) << written.toStdString();
  TThunderbirdProfiles again(NameFromNative(tb));
  ASSERT_TRUE(again.GetProfiles());
  EXPECT_EQ(NativeFileName(again.ProfileList.GetFullPath("work")), target);
  EXPECT_EQ(NativeFileName(again.ProfileList.GetFullPath("old")), old);
  // Nothing went to a look-alike of a name.
  for (const QByteArray &entry : NativeTree(root))
    EXPECT_FALSE(entry.contains("\xef\xbf\xbd")) << entry.toStdString();
}
