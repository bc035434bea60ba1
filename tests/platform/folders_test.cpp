#include "platform/folders.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

using namespace platform;

TEST(Folders, XdgFoldersFollowTheEnvironment)
{
  TempHome home;
  EXPECT_EQ(AppDataFolder(), home.ConfigHome());
  EXPECT_EQ(AutostartFolder(), home.ConfigHome() + "/autostart");
  EXPECT_TRUE(QFileInfo(ExecutablePath()).isExecutable());
}

TEST(Folders, UserInterfaceLocale)
{
  const struct {
    const char *language, *lcAll, *lang;
    const char *expected;
  } cases[] = {
      {"", "", "de_DE.UTF-8", "de_DE"},
      {"fr:en", "", "de_DE.UTF-8", "fr"},
      {"fr", "C", "de_DE.UTF-8", ""},  // LANGUAGE does not count under the C locale
      {"", "", "C.UTF-8", ""},
      {"", "sr_RS.UTF-8@latin", "", "sr_RS"},
      {"", "", "", ""},
  };
  for (const auto &c : cases) {
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", "");
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(UserInterfaceLocale(), c.expected) << c.language << "|" << c.lcAll << "|" << c.lang;
  }
}

// The home folder and the XDG folders are read from the environment as bytes: a name that is
// not UTF-8 is that folder, never a look-alike with U+FFFD in it.
TEST(Folders, FoldersWhoseNamesAreNotUtf8KeepTheirBytes)
{
  QTemporaryDir dir;
  const QByteArray base = QFile::encodeName(dir.path());
  const QByteArray home = base + "/m\xfcller";
  const QByteArray config = base + "/conf\xff\nig";
  ScopedEnv homeVar("HOME", home);
  ScopedEnv configVar("XDG_CONFIG_HOME", QByteArray());
  ScopedEnv dataVar("XDG_DATA_HOME", QByteArray());
  ScopedEnv cacheVar("XDG_CACHE_HOME", QByteArray());
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", QByteArray());
  ScopedEnv tempVar("TMPDIR", base + "/t\xe9mp");
  EXPECT_EQ(TempFolder(), "/tmp");  // a TMPDIR that is no folder is passed over
  ASSERT_EQ(::mkdir((base + "/t\xe9mp").constData(), 0700), 0);
  EXPECT_EQ(NativeFileName(HomeFolder()), home);
  EXPECT_EQ(NativeFileName(AppDataFolder()), home + "/.config");
  EXPECT_EQ(NativeFileName(DataFolder()), home + "/.local/share");
  EXPECT_EQ(NativeFileName(CacheFolder()), home + "/.cache");
  EXPECT_EQ(NativeFileName(DesktopFolder()), home + "/Desktop");
  EXPECT_EQ(NativeFileName(TempFolder()), base + "/t\xe9mp");
  EXPECT_EQ(NativeFileName(AutostartFolder()), home + "/.config/autostart");

  // The variables, each named so; relative ones are passed over as the rules say.
  ScopedEnv configSet("XDG_CONFIG_HOME", config);
  ScopedEnv dataSet("XDG_DATA_HOME", base + "/d\xe9");
  ScopedEnv cacheSet("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(NativeFileName(AppDataFolder()), config);
  EXPECT_EQ(NativeFileName(DataFolder()), base + "/d\xe9");
  EXPECT_EQ(NativeFileName(CacheFolder()), home + "/.cache");

  // The user's folders of user-dirs.dirs, read by their bytes.
  ASSERT_EQ(::mkdir(config.constData(), 0700), 0);
  const QByteArray dirs =
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch \xe4\"\nXDG_MUSIC_DIR=\"/m\xfcsik\"\n";
  FILE *file = std::fopen((config + "/user-dirs.dirs").constData(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(dirs.constData(), 1, size_t(dirs.size()), file);
  std::fclose(file);
  EXPECT_EQ(NativeFileName(DesktopFolder()), home + "/Schreibtisch \xe4");
  EXPECT_EQ(NativeFileName(UserDirectoryFolder("XDG_MUSIC_DIR", "Music")), "/m\xfcsik");
  EXPECT_EQ(NativeFileName(DocumentsFolder()), home + "/Documents");

  // The runtime folder, when it is a private folder of this user.
  const QByteArray runtime = base + "/r\xfcn";
  ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
  ScopedEnv runtimeSet("XDG_RUNTIME_DIR", runtime);
  EXPECT_EQ(NativeFileName(RuntimeFolder()), runtime);
  // A private folder below a base whose name is not UTF-8 is made there.
  const QString below = PrivateFolderBelow(NameFromNative(base + "/c\xe4"
                                                                 "che"),
                                           NameFromNative("qy\xff"));
  EXPECT_EQ(NativeFileName(below), base +
                                       "/c\xe4"
                                       "che/qy\xff");
}

// Qt reads the runtime folder as text when a window system starts and makes the folder that
// text names: under the scope it reaches the folder itself, and no look-alike is made.
TEST(Folders, RuntimeFolderReachesQtAsText)
{
  QTemporaryDir dir;
  const QByteArray base = QFile::encodeName(dir.path());
  const QByteArray runtime = base + "/r\xfcn";
  ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime);
  {
    const FolderVariableAsText scope("XDG_RUNTIME_DIR");
    const QString seen = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat seenStat = {}, runtimeStat = {};
    ASSERT_EQ(::stat(QFile::encodeName(seen).constData(), &seenStat), 0) << seen.toStdString();
    ASSERT_EQ(::stat(runtime.constData(), &runtimeStat), 0);
    EXPECT_EQ(seenStat.st_ino, runtimeStat.st_ino);
    EXPECT_EQ(seenStat.st_dev, runtimeStat.st_dev);
  }
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), runtime);
  EXPECT_EQ(FolderNames(NameFromNative(base)), QStringList{NameFromNative("r\xfcn")});

  // A value that names no folder is gone meanwhile; one that is UTF-8 stays as it is.
  {
    ScopedEnv missing("XDG_RUNTIME_DIR", base + "/g\xe9ne");
    {
      const FolderVariableAsText scope("XDG_RUNTIME_DIR");
      EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    }
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), base + "/g\xe9ne");
  }
  ScopedEnv plain("XDG_RUNTIME_DIR", base + "/pl\xc3\xa4in");
  const FolderVariableAsText scope("XDG_RUNTIME_DIR");
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), base + "/pl\xc3\xa4in");
}

// Where a path leads as far as no other account can change it: links are followed and the walk
// counts as settled only through folders no other account can write, a sticky folder's own
// entries excepted; the file's own folder must be writable by no one else at all.
TEST(Folders, SettlePathFollowsOnlyWhatNoOtherAccountCanChange)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path();
  const auto folder = [&](const QString &Name, mode_t Mode) {
    const QByteArray path = QFile::encodeName(d + '/' + Name);
    ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << path.constData();
    ASSERT_EQ(::chmod(path.constData(), Mode), 0);
  };
  folder("own", 0700);
  folder("sticky", 01777);
  folder("sticky/mine", 0700);
  folder("open", 0777);
  folder("open/mine", 0700);
  WriteFileBytes(d + "/own/a.ini", "[A]\n");
  ASSERT_TRUE(QFile::link(d + "/own", d + "/link"));
  ASSERT_TRUE(QFile::link("../own", d + "/open/name-link"));
  ASSERT_TRUE(QFile::link(d + "/open", d + "/own/to-open"));
  const bool root = ::geteuid() == 0;
  if (root) {
    // Folders of another account, and one a group of others may write.
    folder("other", 0755);
    folder("group", 0775);
    ASSERT_EQ(::chown(QFile::encodeName(d + "/other").constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(d + "/group").constData(), 0, 65534), 0);
  }
  const struct {
    const char *Given, *Path;
    bool Settled;
  } cases[] = {
      {"/own/a.ini", "/own/a.ini", true},
      {"/link/a.ini", "/own/a.ini", true},
      {"/own/../own/./a.ini", "/own/a.ini", true},
      {"/own/missing.ini", "/own/missing.ini", true},
      {"/own/no-folder/a.ini", "/own/no-folder/a.ini", false},
      // A sticky folder others may write: its own entries stay, but no file beside others.
      {"/sticky/a.ini", "/sticky/a.ini", false},
      {"/sticky/mine/a.ini", "/sticky/mine/a.ini", true},
      // A folder others may write without the sticky bit: any name there may be replaced.
      {"/open/mine/a.ini", "/open/mine/a.ini", false},
      {"/open/name-link/a.ini", "/open/name-link/a.ini", false},
      {"/own/to-open/a.ini", "/open/a.ini", false},
      {"/other/a.ini", "/other/a.ini", false},
      {"/group/a.ini", "/group/a.ini", false},
  };
  for (const auto &c : cases) {
    if (!root &&
        (QByteArray(c.Given).startsWith("/other") || QByteArray(c.Given).startsWith("/group")))
      continue;
    SCOPED_TRACE(c.Given);
    const SettledPath settled = SettlePath(d + c.Given);
    EXPECT_EQ(settled.Path, d + c.Path);
    EXPECT_EQ(settled.Settled, c.Settled);
  }
  EXPECT_FALSE(SettlePath("relative/a.ini").Settled);
}
