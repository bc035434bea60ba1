#include "program/settingsfolder.h"

#include "platform/registry.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

TEST(SettingsFolder, QuilloryIniPathRule)
{
  TempHome home;
  const QString app = home.ConfigHome() + "/Quillory6/";
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/media/stick/mendral", true),
            "/media/stick/mendral/");
  EXPECT_EQ(QuilloryIniPathSettingsFolder(QString(), "/opt/mendral/", false), "/opt/mendral/");
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/opt/mendral/", false), app);
  EXPECT_TRUE(QFileInfo(app).isDir());

  // Quillory's own configuration folder, made when missing.
  const QString own = home.Path() + "/qycfg";
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\Quillory6",
                                     "IniPath", own),
            0u);
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/opt/mendral/", false), own + "/");
  EXPECT_TRUE(QFileInfo(own).isDir());
  // A folder that cannot be made: the application-data folder.
  WriteFileBytes(home.Path() + "/file", "x");
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\Quillory6",
                                     "IniPath", home.Path() + "/file/sub"),
            0u);
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/opt/mendral/", false), app);
}

TEST(SettingsFolder, ConfigFolderRule)
{
  TempHome home;
  const QString app = home.ConfigHome() + "/Quillory6/";
  // Relative: below the application-data folder, made when missing.
  EXPECT_EQ(ConfigFolderSettingsFolder("Quillory6/", app), app);
  EXPECT_EQ(ConfigFolderSettingsFolder("Other/", app), home.ConfigHome() + "/Other/");
  EXPECT_TRUE(QFileInfo(home.ConfigHome() + "/Other").isDir());
  // Absolute: as it is, made when missing.
  EXPECT_EQ(ConfigFolderSettingsFolder(home.Path() + "/abs", app), home.Path() + "/abs/");
  EXPECT_TRUE(QFileInfo(home.Path() + "/abs").isDir());
  // Cannot be made: the application-data folder.
  WriteFileBytes(home.Path() + "/file", "x");
  EXPECT_EQ(ConfigFolderSettingsFolder(home.Path() + "/file/sub", app), app);
}

TEST(SettingsFolder, TakesOverAnOlderFile)
{
  TempHome home;
  const QString app = home.ConfigHome() + "/Quillory6/";
  const QString old = home.ConfigHome() + "/Quillory5/";
  const QString target = home.Path() + "/settings/Prog.ini";
  QDir().mkpath(home.Path() + "/settings");

  // From the older version's folder beside the application-data folder.
  WriteFileBytes(old + "Prog.ini", "older");
  TakeOverSettingsFile(target, app);
  EXPECT_EQ(ReadWholeFile(target), "older");
  // An existing file stays.
  WriteFileBytes(app + "Prog.ini", "newer");
  TakeOverSettingsFile(target, app);
  EXPECT_EQ(ReadWholeFile(target), "older");
  // The application-data folder's copy comes first.
  QFile::remove(target);
  TakeOverSettingsFile(target, app);
  EXPECT_EQ(ReadWholeFile(target), "newer");
  // Nothing to take over: nothing made.
  const QString other = home.Path() + "/settings/None.ini";
  TakeOverSettingsFile(other, app);
  EXPECT_FALSE(QFileInfo::exists(other));
}
