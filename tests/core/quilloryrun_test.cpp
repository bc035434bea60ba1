/*
 * Checks how RunQuillory starts an argument list as a child process and sorts its end into a
 * TQuilloryResult kind, code and message prefix. It also checks how a stop noted through the
 * process-wide stop signal cancels a run together with everything the child started. The
 * end-option tests cover the parsers and namers of end, suspend and prompt values, and how an
 * "end" or "suspend" command-line option maps onto a form's list of run ends and back.
 * NoteStopSignal and ClearStopSignal act on state shared by all runs, so the stop test clears it
 * before each run and again at its end.
 */
#include "core/quilloryrun.h"

#include "core/endoptions.h"
#include "core/stoprequest.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>

TEST(QuilloryRun, ResultsOfAStandIn)
{
  QTemporaryDir dir;
  // The script has a valid first line, but the case below expects the start itself to fail, so the
  // file must not be executable after WriteFileBytes.
  const QString notExecutable = dir.filePath("quillory");
  WriteFileBytes(notExecutable, "#!/bin/sh\nexit 0\n");
  // An empty MessageStart skips the prefix check; the loop still requires the message to be empty
  // exactly for qrSuccess.
  struct Case {
    QStringList Argv;
    TQuilloryResultKind Kind;
    int Code;
    const char *MessageStart;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, qrSuccess, 0, ""},
      {{"/bin/sh", "-c", "exit 4"}, qrExitCode, 4, "Error reported by Quillory: "},
      // Quillory's own codes 7 and 8 are no failed start or wait.
      {{"/bin/sh", "-c", "exit 7"}, qrExitCode, 7, "Error reported by Quillory: "},
      {{"/bin/sh", "-c", "exit 8"}, qrExitCode, 8, "Error reported by Quillory: "},
      // Only the high bits set: no success.
      {{"/bin/sh", "-c", "exit 256"}, qrSuccess, 0, ""},
      {{"/no/such/quillory"}, qrNotStarted, 0, "Error on starting Quillory: "},
      {{notExecutable}, qrNotStarted, 0, "Error on starting Quillory: "},
      {{"/bin/sh", "-c", "kill -KILL $$"},
       qrExitCode,
       128 + SIGKILL,
       "Error reported by Quillory: "},
  };
  // The "exit 256" row ends with status 0 because /bin/sh keeps only the low eight bits of an exit
  // value. In the kill row the shell kills itself, and the expected code is 128 plus the signal
  // number, so 137 for SIGKILL.
  for (const Case &c : cases) {
    const TQuilloryResult result = RunQuillory(c.Argv);
    const std::string what = c.Argv.join(' ').toStdString();
    EXPECT_EQ(result.Kind, c.Kind) << what;
    EXPECT_EQ(result.Code, c.Code) << what;
    EXPECT_EQ(result.Succeeded(), c.Kind == qrSuccess) << what;
    if (*c.MessageStart)
      EXPECT_TRUE(result.Message.startsWith(QLatin1String(c.MessageStart)))
          << what << ": " << result.Message.toStdString();
    EXPECT_EQ(result.Message.isEmpty(), c.Kind == qrSuccess) << what;
  }
  // The raw status goes straight to DecodeQuilloryResult to reach qrNoExitCode, which none of the
  // child runs above produce; the code passes through unchanged and gets its own message prefix.
  const TQuilloryResult noCode = DecodeQuilloryResult(5 /* access denied */);
  EXPECT_EQ(noCode.Kind, qrNoExitCode);
  EXPECT_EQ(noCode.Code, 5);
  EXPECT_TRUE(noCode.Message.startsWith("Error on executing Quillory: "))
      << noCode.Message.toStdString();
}

// A stop request while Quillory runs passes the signal to its process group: a child Quillory
// left running ends with it, also one that ignores the signal (killed after the grace time).
TEST(QuilloryRun, AStopRequestEndsTheWholeGroup)
{
  QTemporaryDir dir;
  const QString childFile = dir.filePath("child");
  // Each script writes the PID of its background sleep into the file named by $0, which is the
  // argument after the script for sh -c, then waits. The second script ignores SIGTERM in both the
  // shell and the subshell, so only the kill after the grace time can end it.
  for (const char *script : {"sleep 600 & echo $! > \"$0\"; wait",
                             "trap '' TERM; (trap '' TERM; sleep 600) & echo $! > \"$0\"; wait"}) {
    QFile::remove(childFile);
    // A stop left noted by an earlier case would cancel this run at once, before the child PID is
    // written.
    ClearStopSignal();
    QTimer stop;
    // The stop is noted only once the PID file has content, so the test knows which process must
    // vanish. A QTimer fires only while the thread's event loop runs, so this test relies on
    // RunQuillory processing events while it waits.
    QObject::connect(&stop, &QTimer::timeout, [&] {
      if (QFileInfo(childFile).size() > 0)
        NoteStopSignal(SIGTERM);
    });
    stop.start(20);
    const TQuilloryResult result = RunQuillory({"/bin/sh", "-c", script, childFile});
    EXPECT_EQ(result.Kind, qrCancelled) << script;
    EXPECT_EQ(result.Code, SIGTERM) << script;
    EXPECT_EQ(result.Message, "run cancelled (SIGTERM)");
    // The file holds the PID and a newline; trimmed drops the newline so that toInt succeeds.
    const pid_t child = pid_t(QString::fromUtf8(ReadWholeFile(childFile)).trimmed().toInt());
    ASSERT_GT(child, 0) << script;
    // The sleep is a grandchild of the run, so its end shows that the signal reached the whole
    // process group. The timeout is long enough to cover the grace time of the second script, and
    // the SIGKILL afterwards ensures a failed wait leaves no sleep behind.
    EXPECT_TRUE(WaitUntilProcessGone(child, 20000)) << script;
    ::kill(child, SIGKILL);
  }
  ClearStopSignal();
}

TEST(EndOptions, ValuesAbbreviatedInTheTablesOrder)
{
  struct EndCase {
    const char *Text;
    bool Known;
    TDownMode Mode;
    bool Lock;
  } ends[] = {
      {"l", true, dmShutdown, true},       {"lo", true, dmShutdown, true},
      {"logo", true, dmLogOff, false},     {"S", true, dmShutdown, false},
      {"re", true, dmRestart, false},      {"power", true, dmPowerOff, false},
      {"hyb", true, dmHybrid, false},      {"", false, dmNone, false},
      {"shutdownx", false, dmNone, false},
  };
  // Values may be abbreviated and are matched without regard to case. "l" and "lo" give shutdown
  // with LockScreen, while logoff needs "logo", so where names share a prefix the one earlier in
  // the table wins. An empty text, or one longer than any name, is unknown and leaves dmNone
  // without lock.
  for (const EndCase &c : ends) {
    TEndValue value;
    EXPECT_EQ(ParseEndValue(c.Text, value), c.Known) << c.Text;
    EXPECT_EQ(value.Mode, c.Mode) << c.Text;
    EXPECT_EQ(value.LockScreen, c.Lock) << c.Text;
    // For a known value the written name must start with the parsed text, so the full name comes
    // back.
    if (c.Known)
      EXPECT_TRUE(EndValueName(value).startsWith(QString(c.Text), Qt::CaseInsensitive)) << c.Text;
  }
  TSuspendMode suspend = smNone;
  EXPECT_TRUE(ParseSuspendValue("H", suspend));
  EXPECT_EQ(suspend, smHibernate);
  EXPECT_FALSE(ParseSuspendValue("x", suspend));
  EXPECT_EQ(SuspendValueName(smStandby), "standby");
  for (const char *name : {"wait", "delay", "quiet", "error", "silent"}) {
    TQyPrompt prompt = qpSilent;
    // Only the upper-cased first letter is parsed. The five names start with different letters, so
    // each letter picks exactly one prompt.
    ASSERT_TRUE(ParsePromptValue(QString(name).left(1).toUpper(), prompt)) << name;
    EXPECT_EQ(PromptValueName(prompt), name);
  }
  // A failed parse leaves the prompt as it was.
  TQyPrompt prompt = qpQuiet;
  EXPECT_FALSE(ParsePromptValue("", prompt));
  EXPECT_EQ(prompt, qpQuiet);
}

// An "end" or "suspend" option of a form's command line reads onto the form's own list of what
// follows the run, and each entry writes back the one option; what a list lacks falls to the
// nearest entry it has.
TEST(EndOptions, OptionsReadOntoAFormsListAndBack)
{
  const TRunEnd none{}, standby{{}, smStandby}, logoff{{dmLogOff, false}, smNone},
      shutdown{{dmShutdown, false}, smNone}, lockdown{{dmShutdown, true}, smNone},
      hybrid{{dmHybrid, false}, smNone};
  // The short list stands for a form that has no lockdown or hybrid entry.
  const TRunEnd shortList[] = {none, standby, logoff, shutdown};
  const TRunEnd fullList[] = {none, standby, logoff, shutdown, lockdown, hybrid};
  const struct {
    const char *Option;
    bool IsEnd;
    int ShortItem, FullItem;
  } cases[] = {
      {"end:shut", true, 3, 3},        {"E:LOCKD", true, 3, 4},
      {"end:hybrid", true, 3, 5},      {"end:poweroff", true, 3, 3},
      {"end:restart", true, -1, -1},   {"susp:st", true, 1, 1},
      {"end:sideways", true, -1, -1},  {"suspend:", true, -1, -1},
      {"end", false, -1, -1},          {":shutdown", false, -1, -1},
      {"erractions:3", false, -1, -1}, {"endx:shutdown", false, -1, -1},
  };
  // IsEnd is true for "end:sideways" and "suspend:" although their values are unknown. Those two
  // and the options that are not end options all map to -1. In the short list, lockdown, hybrid
  // and poweroff fall back to shutdown at index 3, and restart has no entry in either list. "E:"
  // shows that the option name is abbreviated and matched without regard to case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Option);
    TRunEnd end;
    EXPECT_EQ(ReadRunEndOption(QString::fromLatin1(c.Option), end), c.IsEnd);
    EXPECT_EQ(RunEndItem(end, shortList), c.ShortItem);
    EXPECT_EQ(RunEndItem(end, fullList), c.FullItem);
  }
  const struct {
    TRunEnd End;
    const char *Option;
  } written[] = {{none, ""},
                 {standby, " /suspend:standby"},
                 {logoff, " /end:logoff"},
                 {lockdown, " /end:lockdown"},
                 {hybrid, " /end:hybrid"},
                 {{{dmLogOff, true}, smNone}, " /end:logoff"}};
  // A written option starts with a space so it can be appended to a command line; none writes
  // nothing, and logoff drops the lock flag.
  for (const auto &w : written)
    EXPECT_EQ(RunEndOption(w.End), QLatin1String(w.Option)) << w.Option;
}
