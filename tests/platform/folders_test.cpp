#include "platform/folders.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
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
// Qt's own look at a runtime folder whose name is not UTF-8 finds that folder and makes no
// look-alike of it; the variable has its bytes back afterwards.
TEST(Folders, QtFindsARuntimeFolderWhoseNameIsNotUtf8)
{
  QTemporaryDir dir;
  const QByteArray base = QFile::encodeName(dir.path());
  const QByteArray runtime = base + "/run\xe9";
  ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime);
  {
    QtRuntimeFolderScope scope;
    const QString seen = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat found = {}, real = {};
    ASSERT_EQ(::stat(QFile::encodeName(seen).constData(), &found), 0) << seen.toStdString();
    ASSERT_EQ(::stat(runtime.constData(), &real), 0);
    EXPECT_EQ(found.st_ino, real.st_ino);
  }
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), runtime);
  EXPECT_EQ(NativeFileName(RuntimeFolder()), runtime);
  EXPECT_EQ(::access((base + "/run\xef\xbf\xbd").constData(), F_OK), -1);  // no look-alike
  // A name Qt reads as it is stays as it is.
  const QByteArray plain = base + "/run-caf\xc3\xa9";
  ScopedEnv plainVar("XDG_RUNTIME_DIR", plain);
  QtRuntimeFolderScope scope;
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), plain);
}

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
