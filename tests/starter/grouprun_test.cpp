#include "starter/grouprun.h"

#include "platform/filenames.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trovik;

namespace {

// A stand-in for Quillory that appends its arguments as one line to a file and ends with the
// code given in its environment (parallel runs share the file, each writes one line).
class GroupRunTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Script = FDir.path() + "/quillory";
    Record = FDir.path() + "/runs.txt";
    // One write per run, so parallel runs never mix their lines.
    WriteFileBytes(Script, "#!/bin/sh\nline=$(printf '%s;' \"$@\")\n"
                           "printf '%s\\n' \"$line\" >> \"$QY_RUNS\"\n"
                           "exit \"${QY_STANDIN_EXIT:-0}\"\n");
    chmod(Script.toLocal8Bit().constData(), 0755);
    Runner.QyPath = Script;
    Runner.Caption = "Trovik";
    Group.Desc = "Daily";
    // Task file names that a shell would read as commands reach Quillory as they are.
    A = WriteFileIn(FDir, "a $(touch pwned);`id`.buj", "x");
    B = WriteFileIn(FDir, "b b.buj", "x");
    C = WriteFileIn(FDir, "c 'q' \"d\".buj", "x");
    Group.Tasks = {{A, true}, {B, false}, {C, true}};
  }
  QStringList Runs() const
  {
    QFile f(Record);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
  }

  QTemporaryDir FDir;
  QString Script, Record, A, B, C;
  ScopedEnv RunsEnv{"QY_RUNS", QByteArray()};
  TRecordingPrompts Prompts;
  TGroupRunner Runner{Prompts};
  TTaskProperties Group;
};

}  // namespace

TEST_F(GroupRunTest, CommandLineOptionsOfAGroup)
{
  struct Case {
    int Status;
    bool NoSplash, PlaySound, RunAs;
    QString LogDir, Ini;
    QStringList Expected;
  };
  const Case cases[] = {
      {swDelay, false, true, false, "", "", {"/prompt:delay", "/wait:5", "/force", "/noaction"}},
      {swWait, true, false, true, "/logs/my logs", "/etc/q q",
       {"/prompt:wait", "/ini:/etc/q q", "/logdir:/logs/my logs", "/hide", "/nosound",
        "/elevate", "/force", "/noaction"}},
      {swNone, false, true, false, "", "", {"/prompt:quiet", "/force", "/noaction"}},
      {swError, false, true, false, "", "", {"/prompt:error", "/wait:5", "/force", "/noaction"}},
      {swSilent, false, true, false, "", "", {"/prompt:silent", "/force", "/noaction"}},
      {9, false, true, false, "", "", {"/prompt:delay", "/force", "/noaction"}},
  };
  for (const Case &c : cases) {
    Group.Status = c.Status;
    Group.NoSplash = c.NoSplash;
    Group.PlaySound = c.PlaySound;
    Group.RunAs = c.RunAs;
    Group.AltLogDir = c.LogDir;
    Runner.AIniPath = c.Ini;
    EXPECT_EQ(Runner.BuildCommandLine(Group),
              QStringList({Script, "/startapp:trovik"}) + c.Expected)
        << c.Status;
  }
}

TEST_F(GroupRunTest, AccountsSplitAtTheFirstBackslash)
{
  QString domain, user;
  SplitAccount("corp\\ann\\x", domain, user);
  EXPECT_EQ(domain, "corp");
  EXPECT_EQ(user, "ann\\x");
  SplitAccount("ann", domain, user);
  EXPECT_EQ(domain, "");
  EXPECT_EQ(user, "ann");
}

TEST_F(GroupRunTest, SequentialRunGivesQuilloryTheCheckedTaskFiles)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  Group.PlaySound = true;
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  EXPECT_EQ(Runs(), QStringList({"/startapp:trovik;/prompt:delay;/wait:5;/force;/noaction;" + A +
                                 ";" + C + ";"}));
  EXPECT_EQ(Runner.ErrCount, 0);
  EXPECT_EQ(Runner.LogList,
            QStringList({"      Backup task: " + A, "      Backup task: " + C}));
  EXPECT_FALSE(QFile::exists(FDir.path() + "/pwned"));
  EXPECT_TRUE(Prompts.Calls().isEmpty());  // the own account needs no password
}

TEST_F(GroupRunTest, ParallelRunStartsOneProcessPerCheckedFileWithItsDelay)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  Group.PlaySound = true;
  Group.ParProc = true;
  Group.StartDelay = 10;
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  // Positions count the unchecked entry: the third file gets delay 20 and instance 3.
  EXPECT_EQ(Runs(), QStringList({"/startapp:trovik;/prompt:delay;/wait:5;/force;/noaction;"
                                 "/delay:20;/xinst:3;" + C + ";",
                                 "/startapp:trovik;/prompt:delay;/wait:5;/force;/noaction;"
                                 "/xinst:1;" + A + ";"}));
}

TEST_F(GroupRunTest, ErrorsAreShownOrLoggedAndCounted)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  ScopedEnv code("QY_STANDIN_EXIT", "4");
  // Unattended: logged and counted, for each parallel process, and each an error message too
  // (standard error, where the prompts of an unattended run put it).
  Group.ParProc = true;
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  EXPECT_EQ(Runner.ErrCount, 2);
  EXPECT_TRUE(Runner.LogList.last().startsWith("  *** Error reported by Quillory: "));
  EXPECT_TRUE(Runner.LogList.last().contains(" - Backup task: " + FDir.path()));
  ASSERT_EQ(Prompts.Texts(pkError).size(), 2);
  for (const QString &text : Prompts.Texts(pkError))
    EXPECT_TRUE(Runner.LogList.contains("  *** " + text)) << text.toStdString();
  // Interactive with Quillory's own window waiting for the prompt: Quillory showed it.
  Group.ParProc = false;
  Group.Status = swWait;
  ASSERT_TRUE(Runner.RunGroup(Group, true));
  EXPECT_EQ(Prompts.Texts(pkError).size(), 2);
  Group.Status = swDelay;
  ASSERT_TRUE(Runner.RunGroup(Group, true));
  ASSERT_EQ(Prompts.Texts(pkError).size(), 3);
  EXPECT_TRUE(Prompts.Texts(pkError).last().startsWith("Error reported by Quillory: "));
  // A group without task files; a Quillory that cannot be started.
  TTaskProperties empty("Empty");
  ASSERT_TRUE(Runner.RunGroup(empty, true));
  EXPECT_EQ(Prompts.Texts(pkError).last(), "No backup tasks specified!");
  Runner.QyPath = FDir.path() + "/missing";
  ASSERT_TRUE(Runner.RunGroup(Group, true));
  EXPECT_TRUE(Prompts.Texts(pkError).last().startsWith("Error on starting Quillory: "));
}

TEST_F(GroupRunTest, NothingToRunStartsNoQuillory)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  // Every task switched off.
  Group.Tasks = {{A, false}, {B, false}};
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  // A task file that is gone is reported and not handed over.
  Group.Tasks = {{FDir.path() + "/gone.buj", true}};
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  EXPECT_TRUE(Runs().isEmpty());
  EXPECT_EQ(Runner.LogList, QStringList({"  *** No backup tasks specified!",
                                         "  *** Task file not found: " + FDir.path() + "/gone.buj",
                                         "  *** No backup tasks specified!"}));
}

TEST_F(GroupRunTest, AnotherAccountsPasswordIsAskedAndCancelStartsNothing)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  Group.User = "corp\\nobody-here";
  EXPECT_FALSE(Runner.RunGroup(Group, true));
  EXPECT_EQ(Prompts.Calls().size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkAccountPassword)[0].startsWith("Enter the password for user \"corp\\nobody-here\""));
  EXPECT_TRUE(Runs().isEmpty());
  // Unattended, a group of another account without a stored password is logged (and an error
  // message), not asked.
  ASSERT_TRUE(Runner.RunGroup(Group, false));
  EXPECT_EQ(Prompts.Texts(pkAccountPassword).size(), 1);
  EXPECT_EQ(Prompts.Texts(pkError),
            QStringList({"No password stored for user \"corp\\nobody-here\" of group \"Daily\""}));
  EXPECT_EQ(Runner.LogList.last(),
            "  *** No password stored for user \"corp\\nobody-here\" of group \"Daily\"");
  EXPECT_TRUE(Runs().isEmpty());
}

// A task file whose name is not UTF-8 (stored so by the settings) is found, reaches Quillory as
// its bytes, and is logged escaped.
TEST_F(GroupRunTest, ATaskFileNameThatIsNotUtf8ReachesQuilloryAsItsBytes)
{
  ScopedEnv runs("QY_RUNS", Record.toUtf8());
  const QByteArray native = QFile::encodeName(FDir.path()) + "/caf\xe9 a:b_c.buj";
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const QString name = platform::NameFromNative(native);
  Group.Tasks = {{name, true}};
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "one after another");
    QFile::remove(Record);
    Group.ParProc = parallel;
    Runner.LogList.clear();
    ASSERT_TRUE(Runner.RunGroup(Group, false));
    EXPECT_EQ(Runner.ErrCount, 0) << Runner.LogList.join('\n').toStdString();
    QFile record(Record);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().contains(";" + native + ";"));
    EXPECT_EQ(Runner.LogList, QStringList({"      Backup task: " + FDir.path() +
                                           "/caf\\xe9 a:b_c.buj"}));
  }
}
