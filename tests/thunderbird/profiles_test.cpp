#include "thunderbird/profiles.h"

#include "core/inifile.h"
#include "platform/filenames.h"
#include "platform/host.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace zelvane;

namespace {

// A Thunderbird folder: profiles.ini (and installs.ini) as given, and the profile folders.
class ThunderbirdFolderTest : public ::testing::Test {
 protected:
  QString Folder() const { return FDir.path() + u'/'; }
  void WriteProfilesIni(const QByteArray &Text) { WriteFileIn(FDir, "profiles.ini", Text); }
  void WriteInstallsIni(const QByteArray &Text) { WriteFileIn(FDir, "installs.ini", Text); }
  QString MakeProfileFolder(const QString &Relative)
  {
    const QString path = Folder() + Relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }

  QTemporaryDir FDir;
};

}  // namespace

TEST_F(ThunderbirdFolderTest, ReadsEveryProfileSectionWhateverItsNumberAndLeavesOutMissingFolders)
{
  QByteArray ini = "[General]\r\nStartWithLastProfile=1\r\n\r\n";
  // Twelve profiles with gaps in the numbering; one without a folder, one without a name, a
  // second section of a name already listed.
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14}) {
    const QByteArray name = "p" + QByteArray::number(n);
    ini += "[Profile" + QByteArray::number(n) + "]\r\nName=" + name +
           "\r\nIsRelative=1\r\nPath=Profiles/" + name + "\r\n\r\n";
    MakeProfileFolder("Profiles/" + name);
  }
  ini += "[Profile20]\r\nName=gone\r\nIsRelative=1\r\nPath=Profiles/gone\r\n\r\n";
  ini += "[Profile21]\r\nIsRelative=1\r\nPath=Profiles/unnamed\r\n\r\n";
  ini += "[Profile22]\r\nName=p3\r\nIsRelative=1\r\nPath=Profiles/other\r\n\r\n";
  MakeProfileFolder("Profiles/unnamed");
  MakeProfileFolder("Profiles/other");
  WriteProfilesIni(ini);

  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  ASSERT_EQ(tb.ProfileList.Count(), 13);
  EXPECT_TRUE(tb.ProfileList.IsInList("p14"));
  EXPECT_TRUE(tb.ProfileList.IsInList("default-release"));  // the section without a name
  EXPECT_FALSE(tb.ProfileList.IsInList("gone"));
  EXPECT_EQ(tb.ProfileList.GetFullPath("p3"), Folder() + "Profiles/p3");  // the first p3
  EXPECT_EQ(tb.ProfileList.GetPathName("p11"), "<Thunderbird>/Profiles/p11");
  EXPECT_EQ(tb.ProfileSection("p14"), "Profile14");
  EXPECT_EQ(tb.ProfileSection("default-release"), "Profile21");
  EXPECT_EQ(tb.ProfileSection("nothere"), "");
  // Keys compare exactly.
  EXPECT_FALSE(tb.ProfileList.IsInList("P1"));
  EXPECT_EQ(tb.TbEnc, ieAnsi);
}

// Thunderbird takes a control character in a profile's name as part of the name: so does the
// reading, and a rewrite of the file (a move's) keeps it; Thunderbird's own file is never set
// aside, even when its bytes cannot be INI text.
TEST_F(ThunderbirdFolderTest, ControlCharactersInNamesAreReadAsThunderbirdReadsThem)
{
  WriteProfilesIni(
      "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=work\x01mail\n"
      "IsRelative=1\nPath=Profiles/w\nDefault=1\n");
  MakeProfileFolder("Profiles/w");
  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_TRUE(tb.ProfileList.IsInList(QStringLiteral("work\x01mail")));
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRewrite(tb.TbProf, tb.TbEnc);
    EXPECT_FALSE(ini.Damaged());
    ini.WriteString(QStringLiteral("Profile0"), QStringLiteral("Path"),
                    QStringLiteral("Profiles/x"));
    ini.UpdateFile();
  }
  EXPECT_TRUE(ReadWholeFile(tb.TbProf).contains("Name=work\x01mail\n"));
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"profiles.ini"});

  // Binary data: read as no profiles, never written over or set aside.
  static const char data[] = "[Profile0]\nName=a\0b\n";
  const QByteArray binary(data, sizeof data - 1);
  WriteProfilesIni(binary);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRewrite(tb.TbProf, tb.TbEnc);
  EXPECT_TRUE(ini.Damaged());
  ini.WriteString(QStringLiteral("Profile0"), QStringLiteral("Path"), QStringLiteral("p"));
  EXPECT_THROW(ini.UpdateFile(), EWriteError);
  EXPECT_EQ(ReadWholeFile(tb.TbProf), binary);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"profiles.ini"});
}

TEST_F(ThunderbirdFolderTest, AbsolutePathsAndAMissingRegistry)
{
  TThunderbirdProfiles empty(Folder());
  EXPECT_FALSE(empty.GetProfiles());

  QTemporaryDir elsewhere;
  WriteProfilesIni("[Profile0]\nName=abs\nIsRelative=0\nPath=" + elsewhere.path().toUtf8() + "\n");
  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_EQ(tb.ProfileList.GetFullPath("abs"), elsewhere.path());
  EXPECT_EQ(tb.ProfileList.GetPathName("abs"), elsewhere.path());
}

TEST_F(ThunderbirdFolderTest, Utf8NamesInAFileWithoutMarkAreReadAgainAsUtf8)
{
  MakeProfileFolder("Profiles/x.default-release");
  MakeProfileFolder("Profiles/m\xC3\xBCller");
  WriteProfilesIni("[Profile0]\nName=J\xC3\xBCrgen\nIsRelative=1\nPath=Profiles/m\xC3\xBCller\n\n"
                   "[Profile1]\nName=other\nIsRelative=1\nPath=Profiles/x.default-release\n");
  TThunderbirdProfiles tb(Folder());
  EXPECT_FALSE(tb.ReadProfilesIni());  // the first read, as Windows-1252, sees UTF-8 bytes
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_EQ(tb.TbEnc, ieUtf8);
  EXPECT_TRUE(tb.ProfileList.IsInList(QString::fromUtf8("J\xC3\xBCrgen")));
  EXPECT_EQ(tb.ProfileList.GetFullPath(QString::fromUtf8("J\xC3\xBCrgen")),
            Folder() + QString::fromUtf8("Profiles/m\xC3\xBCller"));
  // No "default-release" or "default" key: the first path ending in ".default-release".
  EXPECT_EQ(tb.ProfileList.DefProfile, "other");

  // Windows-1252 text without UTF-8 bytes stays Windows-1252.
  MakeProfileFolder("Profiles/cafe");
  WriteProfilesIni("[Profile0]\nName=caf\xE9\nIsRelative=1\nPath=Profiles/cafe\n");
  TThunderbirdProfiles latin(Folder());
  ASSERT_TRUE(latin.GetProfiles());
  EXPECT_EQ(latin.TbEnc, ieAnsi);
  EXPECT_TRUE(latin.ProfileList.IsInList(QString::fromUtf8("caf\xC3\xA9")));
}

// A UTF-8 file without a mark whose default has a non-ASCII name: the second reading keeps
// that profile the default (nothing of the first, single-byte reading stays), and installs.ini
// is matched in the same reading.
TEST_F(ThunderbirdFolderTest, ANonAsciiDefaultStaysTheDefaultWhenReadAgainAsUtf8)
{
  MakeProfileFolder("Profiles/a");
  MakeProfileFolder("Profiles/b");
  MakeProfileFolder("Profiles/\xC3\xBC");
  const QString umlaut = QString::fromUtf8("\xC3\x84rger");
  WriteProfilesIni("[Profile0]\nName=plain\nIsRelative=1\nPath=Profiles/a\n\n"
                   "[Profile1]\nName=\xC3\x84rger\nIsRelative=1\nPath=Profiles/b\nDefault=1\n");
  {
    TThunderbirdProfiles tb(Folder());
    ASSERT_TRUE(tb.GetProfiles());
    EXPECT_EQ(tb.ProfileList.DefProfile, umlaut);
    EXPECT_TRUE(tb.ProfileList.Profile(tb.ProfileList.IndexOf(umlaut)).Default);
    EXPECT_EQ(tb.ProfileList.GetProfileName(umlaut), "Default user");
  }
  // installs.ini names the non-ASCII path: that profile is the default over another mark.
  WriteProfilesIni(
      "[Profile0]\nName=plain\nIsRelative=1\nPath=Profiles/a\nDefault=1\n\n"
      "[Profile1]\nName=\xC3\x84rger\nIsRelative=1\nPath=Profiles/\xC3\xBC\n\n"
      "[InstallX]\nDefault=Profiles/\xC3\xBC\n");
  WriteInstallsIni("[X]\nDefault=Profiles/\xC3\xBC\n");
  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_EQ(tb.ProfileList.DefProfile, umlaut);
}

// The registry is read in time that grows with its size: 100,000 profiles (all in one folder,
// which Thunderbird allows) are read whole.
// The Path value that names a folder in profiles.ini: relative below Thunderbird's folder while
// Thunderbird can read it so (as UTF-8), else absolute by the folder's bytes; either way the
// value read back in the file's encoding is the folder's bytes.
TEST(ProfilesIniPath, NamesAFolderByItsBytes)
{
  using platform::NameFromNative;
  const QString tb = NameFromNative("/home/m\xfcller/.thunderbird/");
  struct Case {
    QByteArray Folder, Path;
    bool Relative;
  };
  const Case cases[] = {
      {"/home/m\xfcller/.thunderbird/Profiles/a.work/", "Profiles/a.work", true},
      {"/home/m\xfcller/.thunderbird/Profiles/caf\xc3\xa9", "Profiles/caf\xc3\xa9", true},
      {"/home/m\xfcller/.thunderbird/Profiles/caf\xe9",
       "/home/m\xfcller/.thunderbird/Profiles/caf\xe9", false},
      {"/srv/mail \xff", "/srv/mail \xff", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    bool relative = false;
    const QString path = ProfilesIniPath(tb, NameFromNative(c.Folder), relative);
    EXPECT_EQ(platform::NativeFileName(path), c.Path);
    EXPECT_EQ(relative, c.Relative);
    for (const TIniEncoding encoding : {ieAnsi, ieUtf8})
      EXPECT_EQ(PathFromProfilesIni(PathToProfilesIni(path, encoding), encoding), path);
  }
  // A single-byte file holds each byte as its character.
  EXPECT_EQ(PathToProfilesIni(NameFromNative("/a\xe9"), ieAnsi), QString::fromUtf8("/a\xc3\xa9"));
}

TEST_F(ThunderbirdFolderTest, AHundredThousandProfilesAreReadWhole)
{
  const QString shared = MakeProfileFolder("Profiles/shared");
  QByteArray ini;
  const int count = 100000;
  for (int n = 0; n < count; ++n)
    ini += "[Profile" + QByteArray::number(n) + "]\nName=p" + QByteArray::number(n) +
           "\nIsRelative=0\nPath=" + shared.toUtf8() + "\n\n";
  WriteProfilesIni(ini);
  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_EQ(tb.ProfileList.Count(), count);
  EXPECT_EQ(tb.ProfileList.IndexOf("p99999"), count - 1);
  EXPECT_EQ(tb.ProfileSection("p54321"), "Profile54321");
}

TEST_F(ThunderbirdFolderTest, InstallsIniNamesTheDefaultOverTheDefaultMark)
{
  MakeProfileFolder("Profiles/a");
  MakeProfileFolder("Profiles/b");
  WriteProfilesIni("[Profile0]\nName=first\nIsRelative=1\nPath=Profiles/a\nDefault=1\n\n"
                   "[Profile1]\nName=second\nIsRelative=1\nPath=Profiles/b\n\n"
                   "[Install1A2B3C]\nDefault=Profiles/b\nLocked=1\n");
  WriteInstallsIni("[1A2B3C]\nDefault=Profiles/b/\nLocked=1\n");
  TThunderbirdProfiles tb(Folder());
  ASSERT_TRUE(tb.GetProfiles());
  EXPECT_EQ(tb.ProfileList.DefProfile, "second");
  EXPECT_TRUE(tb.ProfileList.Profile(tb.ProfileList.IndexOf("second")).Default);
  EXPECT_FALSE(tb.ProfileList.Profile(tb.ProfileList.IndexOf("first")).Default);

  // Without installs.ini the mark decides.
  QFile::remove(Folder() + "installs.ini");
  TThunderbirdProfiles marked(Folder());
  ASSERT_TRUE(marked.GetProfiles());
  EXPECT_EQ(marked.ProfileList.DefProfile, "first");
}

TEST(ProfileList, DefaultProfileRulesAndDisplayNames)
{
  struct Case {
    QStringList Keys, Paths;
    QString Expected;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"only"}, {"x"}, "only"},
      {{"a", "default-release", "default"}, {"x", "y", "z"}, "default-release"},
      {{"a", "default"}, {"x", "y"}, "default"},
      {{"a", "b"}, {"p/a.default", "p/b.DEFAULT-RELEASE"}, "b"},
      {{"a", "b"}, {"x", "y"}, "a"},
  };
  for (const Case &c : cases) {
    TProfileList list;
    for (int i = 0; i < c.Keys.size(); ++i)
      list.AddProfile(c.Keys[i], c.Paths[i], "/f/" + c.Keys[i], true, false);
    EXPECT_EQ(list.DefaultProfile(), c.Expected) << c.Keys.join(',').toStdString();
    EXPECT_EQ(list.DefProfile, c.Expected);
  }

  // Two profiles, no marks: "default" is chosen; its name stays "default" at this first
  // marking and becomes "Default user" when it is marked again.
  TProfileList list;
  list.AddProfile("default", "x", "/f/x", true, false);
  list.AddProfile("work", "y", "/f/y", true, false);
  EXPECT_EQ(list.DefaultProfile(), "default");
  EXPECT_EQ(list.Profile(0).ProfileName, "default");
  EXPECT_EQ(list.DisplayName("default"), "Default user");
  EXPECT_EQ(list.DisplayName("work"), "work");
  list.SetDefault("default");
  EXPECT_EQ(list.Profile(0).ProfileName, "Default user");
  EXPECT_EQ(list.GetProfileName("default"), "Default user");
  // The list of profiles and the messages name the profile, and say which is the default.
  EXPECT_EQ(list.ListName(0), "default (Default user)");
  EXPECT_EQ(list.ListName(1), "work");
  EXPECT_EQ(list.MessageName("default"), "default (Default user)");
  EXPECT_EQ(list.MessageName("work"), "work");
  EXPECT_EQ(list.GetProfileName("absent"), "absent");
  EXPECT_EQ(list.GetPathName("absent"), "");
  // Another default: every other name goes back to its key.
  list.SetDefault("work");
  EXPECT_EQ(list.Profile(0).ProfileName, "default");
  EXPECT_FALSE(list.Profile(0).Default);
  EXPECT_TRUE(list.Profile(1).Default);
  // A key not in the list still becomes DefProfile.
  list.SetDefault("nobody");
  EXPECT_EQ(list.DefProfile, "nobody");
  // Clear keeps DefProfile.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.DefProfile, "nobody");
}

TEST(ProfileList, Utf8SequencesInSingleByteText)
{
  struct Case {
    QString Text;
    bool Expected;
  };
  const Case cases[] = {
      {"plain", false},
      {QString::fromUtf8("caf\xC3\xA9"), false},   // é read as é
      {QString::fromLatin1("J\xC3\xBCrgen"), true},  // "Ã¼": UTF-8 read byte by byte
      {QString::fromLatin1("\xC3"), false},          // a lead byte at the end
      {QString::fromLatin1("\xC3" "A"), false},      // not followed by a continuation byte
  };
  for (const Case &c : cases)
    EXPECT_EQ(HasUtf8Sequence(c.Text), c.Expected) << c.Text.toStdString();
}

TEST(ThunderbirdFolder, FirstExistingOfTheUsualPlacesOrTheOverride)
{
  TempHome home;
  {
    ScopedEnv none("QY_THUNDERBIRD_DIR", QByteArray());
    EXPECT_EQ(ThunderbirdFolder(), home.Path() + "/.thunderbird/");  // none exists
    QDir().mkpath(home.Path() + "/snap/thunderbird/common/.thunderbird");
    EXPECT_EQ(ThunderbirdFolder(), home.Path() + "/snap/thunderbird/common/.thunderbird/");
    QDir().mkpath(home.Path() + "/.var/app/org.mozilla.Thunderbird/.thunderbird");
    EXPECT_EQ(ThunderbirdFolder(), home.Path() + "/.var/app/org.mozilla.Thunderbird/.thunderbird/");
    QDir().mkpath(home.Path() + "/.thunderbird");
    EXPECT_EQ(ThunderbirdFolder(), home.Path() + "/.thunderbird/");
  }
  ScopedEnv fixed("QY_THUNDERBIRD_DIR", "/srv/tb");
  EXPECT_EQ(ThunderbirdFolder(), "/srv/tb/");
}

// The profile's own marks decide whether Thunderbird has it open: its lock link and the lock
// on ".parentlock", never a Thunderbird that runs on some other profile.
TEST(ProfileInUse, TheProfilesLockLinkAndParentLockDecide)
{
  // A process called "thunderbird" that has another profile open (or none).
  QTemporaryDir bin;
  const QString program = bin.path() + "/thunderbird";
  ASSERT_TRUE(QFile::copy("/bin/sleep", program));
  QProcess elsewhere;
  elsewhere.start(program, {"30"});
  ASSERT_TRUE(elsewhere.waitForStarted());
  QProcess gone;
  gone.start("/bin/true");
  ASSERT_TRUE(gone.waitForFinished());
  const QString live = QString::number(getpid()), dead = QString::number(gone.processId());

  struct Case {
    QString Link;  // the lock link's target; empty: none
    bool InUse;
  };
  const Case cases[] = {
      {"", false},
      {"127.0.0.1:+" + dead, false},               // stale: the process is gone
      {"127.0.0.1:+" + live, true},                // any live process of this machine
      {"127.0.0.1:" + live, true},                 // the form without "+"
      {platform::HostName() + ":+" + live, true},  // the host name instead of an address
      {"203.0.113.9:+1234", true},                 // another machine: cannot be checked
      {"nonsense", false},
      {"127.0.0.1:+99999999999999999999", false},
  };
  for (const Case &c : cases) {
    QTemporaryDir profile;
    if (!c.Link.isEmpty()) {
      ASSERT_TRUE(QFile::link(c.Link, profile.path() + "/lock"));
    }
    EXPECT_EQ(!ProfileInUse(profile.path()).isEmpty(), c.InUse) << c.Link.toStdString();
    EXPECT_EQ(ThunderbirdIsRunning(profile.path()), c.InUse) << c.Link.toStdString();
  }
  elsewhere.kill();
  elsewhere.waitForFinished();

  // A POSIX lock on ".parentlock", held by another process, without any link.
  QTemporaryDir profile;
  const QByteArray parentLock = QFile::encodeName(profile.path() + "/.parentlock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(parentLock.constData(), O_RDWR | O_CREAT, 0644);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
      ::_exit(2);
    (void)!::write(ready[1], "x", 1);
    for (;;)
      ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const QString reason = ProfileInUse(profile.path());
  EXPECT_TRUE(reason.contains(QString::number(holder))) << reason.toStdString();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(ProfileInUse(profile.path()).isEmpty());  // the lock went with its holder
}
