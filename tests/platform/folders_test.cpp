#include "platform/folders.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFileInfo>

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
