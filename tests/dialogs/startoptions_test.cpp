/*
 * Checks TStartOptions without any widgets. Parse reads a command line into the end action, the
 * terminate, lock and log flags, the error-action mask, the settings path and the group names.
 * BuildOptions writes the options in a fixed order after "/force". CommandLine puts the passable
 * group names in front of that, and CanPassGroupName decides which names are passable. The
 * round-trip tests parse what CommandLine built and compare it with the options they started from.
 */
#include "dialogs/startoptions.h"

#include "core/shellutils.h"

#include <gtest/gtest.h>

namespace {

// Parses into a freshly constructed object, so every case starts from the default options.
TStartOptions Parsed(const QString &CmdLine)
{
  TStartOptions options;
  options.Parse(CmdLine);
  return options;
}

}  // namespace

TEST(StartOptions, ParseReadsEachOptionAndAbbreviation)
{
  // Option names may be cut to any prefix and are matched in a fixed order, where the first match
  // wins. "/e:24" is therefore read as "end", and with no known end value it sets nothing. Values
  // match without regard to case. An unknown value such as "/suspend:sleep" leaves the action as
  // it was. An error mask that is not a number, or too large for an int, stays 0.
  struct Case {
    const char *line;
    TEndAction action;
    bool term, lock, log;
    int errors;
    const char *ini;
  } cases[] = {
      {"/prompt", eaPrompt, false, false, false, 0, ""},
      {"-p", eaPrompt, false, false, false, 0, ""},
      {"/suspend:standby", eaStandby, false, false, false, 0, ""},
      {"/s:HIBERNATE", eaHibernate, false, false, false, 0, ""},
      {"/suspend:sleep", eaNone, false, false, false, 0, ""},
      {"/end:poweroff /term", eaShutdown, true, false, false, 0, ""},
      {"/e:shutdown", eaShutdown, false, false, false, 0, ""},
      {"/end:logoff", eaLogoff, false, false, false, 0, ""},
      {"/end:restart", eaRestart, false, false, false, 0, ""},
      {"/end:LOCKDOWN", eaShutdown, false, true, false, 0, ""},
      {"/end:lockdown /end:sleep", eaShutdown, false, true, false, 0, ""},
      // "e" stands for "end", the first name in the order: no error mask
      {"/e:24", eaNone, false, false, false, 0, ""},
      {"/err:24", eaNone, false, false, false, 24, ""},
      {"/erractions:x", eaNone, false, false, false, 0, ""},
      {"/erractions:99999999999", eaNone, false, false, false, 0, ""},
      {"/lockscreen /l", eaNone, false, true, false, 0, ""},
      {"/logmode:0", eaNone, false, false, false, 0, ""},
      {"/logmode:2", eaNone, false, false, true, 0, ""},
      {"/logmode:yes", eaNone, false, false, true, 0, ""},
      {"/logmode", eaNone, false, false, false, 0, ""},  // a value is needed
      {"/ini:/home/a/x.ini", eaNone, false, false, false, 0, "/home/a/x.ini"},
      {"\"/ini:/home/a b/x.ini\"", eaNone, false, false, false, 0, "/home/a b/x.ini"},
      // unknown options, the forced run and a lone sign are skipped
      {"/force /x:1 / - /:prompt", eaNone, false, false, false, 0, ""},
      // the first match wins, later options overwrite earlier ones
      {"/prompt /end:logoff", eaLogoff, false, false, false, 0, ""},
  };
  // SCOPED_TRACE names the failing line, because every case runs in this one test.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const TStartOptions options = Parsed(QString::fromUtf8(c.line));
    EXPECT_EQ(options.Action, c.action);
    EXPECT_EQ(options.Terminate, c.term);
    EXPECT_EQ(options.LockScreen, c.lock);
    EXPECT_EQ(options.WriteLog, c.log);
    EXPECT_EQ(options.ErrorActions, c.errors);
    EXPECT_EQ(options.IniPath, QString::fromUtf8(c.ini));
    // None of these lines holds a group name. Tokens that start with "/" or "-", including a lone
    // sign, are never taken as groups.
    EXPECT_TRUE(options.Groups.isEmpty()) << options.Groups.join('|').toStdString();
  }
}

TEST(StartOptions, GroupNamesAreTheOtherTokens)
{
  // Runs of blanks separate the tokens, quotes group blanks into one token, and a doubled quote
  // inside quotes gives one quote. An option between the names does not end the list of groups.
  const TStartOptions options =
      Parsed(QStringLiteral("  Daily \"My group\"  \"Say \"\"hi\"\"\" /prompt Weekly  "));
  EXPECT_EQ(options.Groups, QStringList({"Daily", "My group", "Say \"hi\"", "Weekly"}));
  EXPECT_EQ(options.Action, eaPrompt);
}

TEST(StartOptions, BuildWritesTheOptionsInTheirOrder)
{
  // Designated initializers set only the fields a case needs; the rest keep the defaults of a
  // parsed empty line.
  struct Case {
    TStartOptions options;
    const char *expected;
  } cases[] = {
      {{}, "/force"},
      {{.Action = eaPrompt}, "/force /prompt"},
      {{.Action = eaStandby, .Terminate = true}, "/force /suspend:standby /term"},
      {{.Action = eaHibernate, .Terminate = true}, "/force /suspend:hibernate /term"},
      {{.Action = eaHibernate}, "/force /suspend:hibernate"},
      {{.Action = eaShutdown, .Terminate = true}, "/force /end:shutdown /term"},
      {{.Action = eaLogoff}, "/force /end:logoff"},
      {{.Action = eaRestart, .Terminate = true}, "/force /end:restart /term"},
      {{.Action = eaRestart,
        .Terminate = true,
        .LockScreen = true,
        .WriteLog = true,
        .ErrorActions = 24,
        .IniPath = "/home/ann/my settings.ini"},
       "/force \"/ini:/home/ann/my settings.ini\" /logmode:1 /lockscreen /end:restart /term "
       "/erractions:24"},
      {{.ErrorActions = 0}, "/force"},
      {{.ErrorActions = -3}, "/force"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.options.BuildOptions(), QString::fromUtf8(c.expected));
  }
}

TEST(StartOptions, BuiltLinesReadBackTheSame)
{
  // A group name that holds quotes and text shaped like an option has to come back as a single
  // group, and so does a name made of one quote. The settings path with quotes has to come back
  // unchanged too.
  const TStartOptions cases[] = {
      {.Groups = {"Daily", "My group"}, .Action = eaPrompt},
      {.Groups = {"Say \"hi\""}, .Action = eaShutdown, .Terminate = true, .ErrorActions = 24},
      {.Groups = {"a\" /erractions:31 \"b"}, .WriteLog = true, .IniPath = "/tmp/a \"b\".ini"},
      {.Groups = {"\""}, .Action = eaHibernate, .LockScreen = true},
  };
  for (const TStartOptions &options : cases) {
    const QString line = options.CommandLine();
    SCOPED_TRACE(line.toStdString());
    // Parse of the built line has to give back the very same options, including the groups in
    // their order.
    EXPECT_EQ(Parsed(line), options);
    // The desktop entry and the task action split the same text into the same arguments.
    const QStringList args = SplitArgumentText(line);
    // The ASSERT stops the case before mid() could compare fewer arguments than there are groups.
    ASSERT_GE(args.size(), options.Groups.size());
    EXPECT_EQ(args.mid(0, options.Groups.size()), options.Groups);
  }
}

TEST(StartOptions, LockdownSurvivesParseAndBuild)
{
  // "/end:lockdown" is read as shutdown together with the lock. Each case checks the line built
  // after one parse, and again after parsing that built line a second time, so the result must be
  // stable.
  struct Case {
    const char *line, *built;
  } cases[] = {
      {"Daily /end:lockdown", "Daily /force /end:lockdown"},
      {"Daily /lockscreen /end:lockdown /term", "Daily /force /end:lockdown /term"},
      // another action keeps the lock alone
      {"Daily /end:lockdown /end:restart", "Daily /force /lockscreen /end:restart"},
      {"Daily /end:lockdown /prompt", "Daily /force /lockscreen /prompt"},
      // a plain shutdown with a lock stays as it was written
      {"Daily /lockscreen /end:shutdown", "Daily /force /lockscreen /end:shutdown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const TStartOptions options = Parsed(QString::fromUtf8(c.line));
    EXPECT_EQ(options.CommandLine(), QString::fromUtf8(c.built));
    EXPECT_EQ(Parsed(options.CommandLine()).CommandLine(), QString::fromUtf8(c.built));
  }
}

TEST(StartOptions, NamesThatWouldReadAsOptionsAreNotPassed)
{
  // Names are refused if they start with "-" or "/", are empty, have a blank at either end, or
  // hold a control character.
  for (const char *name : {"-term", "/prompt", "", " padded", "padded ", "two\nlines", "tab\t"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(TStartOptions::CanPassGroupName(QString::fromUtf8(name)));
  }
  // A slash or dash inside the name, a quote and letters outside ASCII are all fine.
  for (const char *name : {"Daily", "My group", "a/b", "x-y", "quote\"d", "Wöchentlich"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(TStartOptions::CanPassGroupName(QString::fromUtf8(name)));
  }
  const TStartOptions options{.Groups = {"-term", "Daily", "/end:logoff"}};
  // CommandLine silently drops the refused names and keeps the rest in order. Only "Daily" is
  // left, so the line parses back to that single group.
  EXPECT_EQ(options.CommandLine(), QStringLiteral("Daily /force"));
  EXPECT_EQ(Parsed(options.CommandLine()), TStartOptions{.Groups = {"Daily"}});
}
