// Zelvane's command line: the options in their table order with abbreviations, their values,
// the profile key, and the settings file named by "ini".
#include "thunderbird/commandline.h"

#include "support/testutil.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace zelvane;

namespace {

// One table row: a trace label, the arguments handed to the parser, and the expectations run on
// its result.
struct ParseCase {
  const char *Description;
  QStringList Params;
  std::function<void(const TZelvaneOptions &)> Check;
};

}  // namespace

TEST(ZelvaneCommandLine, OptionsAbbreviationsAndValues)
{
  // The rows show that options take "/" or "-", that a prefix picks the first matching table entry
  // ("/f" is force, "/e" is the excluded folders, "/log" is the log mode), and that the first
  // positional becomes the profile.
  const ParseCase cases[] = {
      {"defaults",
       {},
       [](const TZelvaneOptions &o) {
         EXPECT_FALSE(o.Force);
         EXPECT_FALSE(o.Dark);
         EXPECT_EQ(o.LogMode, -1);
         EXPECT_EQ(o.WaitDelay, 5);
         EXPECT_EQ(o.StatusPrompt, 1);
         EXPECT_EQ(o.LogOffMode, dmNone);
         EXPECT_EQ(o.SuspendMode, smNone);
         EXPECT_TRUE(o.MailProfile.isEmpty());
       }},
      {"the shortcut's line",
       {"work", "/force", "/prompt:quiet", "/end:restart"},
       [](const TZelvaneOptions &o) {
         EXPECT_TRUE(o.Force);
         EXPECT_EQ(o.MailProfile, "work");
         EXPECT_EQ(o.StatusPrompt, 2);
         EXPECT_EQ(o.LogOffMode, dmRestart);
       }},
      {"first name of the table wins",
       {"/f", "/log:2", "/e:x,y"},
       [](const TZelvaneOptions &o) {
         EXPECT_TRUE(o.Force);
         EXPECT_EQ(o.LogMode, 2);
         EXPECT_TRUE(o.LogDir.isEmpty());
         EXPECT_EQ(o.ExcludedDirs, "x,y");
         EXPECT_EQ(o.LogOffMode, dmNone);
       }},
      {"values that are no numbers or names",
       {"/logmode:x", "/wait:soon", "/prompt:other"},
       [](const TZelvaneOptions &o) {
         // A log mode that is not a number becomes 0 instead of the default -1, while a bad wait
         // or prompt keeps its default.
         EXPECT_EQ(o.LogMode, 0);
         EXPECT_EQ(o.WaitDelay, 5);
         EXPECT_EQ(o.StatusPrompt, 1);
       }},
      {"prompt values as abbreviations",
       {"-prompt:s", "-wait:12"},
       [](const TZelvaneOptions &o) {
         // "s" is taken as an abbreviation of a prompt name and gives 4.
         EXPECT_EQ(o.StatusPrompt, 4);
         EXPECT_EQ(o.WaitDelay, 12);
       }},
      {"lockdown is a shutdown",
       {"/end:lockdown"},
       [](const TZelvaneOptions &o) { EXPECT_EQ(o.LogOffMode, dmShutdown); }},
      {"hybrid shutdown",
       {"/end:hybrid"},
       [](const TZelvaneOptions &o) { EXPECT_EQ(o.LogOffMode, dmHybrid); }},
      {"an unknown end changes nothing",
       {"/end:shutdown", "/end:x"},
       [](const TZelvaneOptions &o) { EXPECT_EQ(o.LogOffMode, dmShutdown); }},
      {"suspend, folders and dark",
       {"/suspend:h", "/taskdir:/t", "/backupdir:/b", "/logdir:/l", "/dark", "/ini:my"},
       [](const TZelvaneOptions &o) {
         EXPECT_EQ(o.SuspendMode, smHibernate);
         EXPECT_EQ(o.JobDir, "/t");
         EXPECT_EQ(o.BuDir, "/b");
         // The log folder gets a trailing slash added.
         EXPECT_EQ(o.LogDir, "/l/");
         EXPECT_TRUE(o.Dark);
         EXPECT_EQ(o.IniOption, "my");
       }},
      {"a profile with a blank, later positionals ignored",
       {"my mail", "other", "-unknown"},
       [](const TZelvaneOptions &o) { EXPECT_EQ(o.MailProfile, "my mail"); }},
  };
  // Each row is parsed separately, so no option carries over from one case to the next.
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.Description);
    c.Check(ParseZelvaneCommandLine(c.Params));
  }
}

TEST(ZelvaneCommandLine, SettingsFileOfTheIniOption)
{
  const QString cwd = QDir::currentPath();
  // An empty option gives Zelvane.ini in the given folder; a path without an extension is taken as
  // a folder; a name without an extension gets ".ini"; a relative path with a folder part is
  // resolved against the current folder, not against the settings folder.
  const struct {
    QString Option, Expected;
  } cases[] = {
      {"", "/cfg/Zelvane.ini"},
      {"/d/cfg/", "/d/cfg/Zelvane.ini"},
      {"/d/cfg", "/d/cfg/Zelvane.ini"},
      {"/d/cfg/own.ini", "/d/cfg/own.ini"},
      {"my", "/cfg/my.ini"},
      {"my.set", "/cfg/my.set"},
      {"sub/my", cwd + "/sub/my.ini"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ZelvaneIniName(c.Option, "/cfg/"), c.Expected) << c.Option.toStdString();
}
