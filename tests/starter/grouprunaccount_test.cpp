// Runs of a group under a second account with the real su and test accounts (where they may be
// made): Quillory's stand-in runs as the group's account with the task files as its arguments,
// once for the group or once per task file, and a wrong password is logged and starts nothing.
#include "starter/grouprun.h"

#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace trovik;

namespace {

// ---- The calling side -----------------------------------------------------------------------
// su asks root for no password, so the tests start a copy of this program as an ordinary
// account. With QY_GROUP_HELPER set it runs one group unattended as QY_GROUP_REQUEST describes
// (hex-coded UTF-8 fields separated by commas: Quillory's stand-in, the group's account, "1"
// for parallel runs, then the task files), with the password read from the first line of
// standard input, and writes "errors <n>" and then the run log's lines to standard output.
int RunGroupHelper()
{
  QByteArray password;
  const QStringList fields = HelperRequestFields("QY_GROUP_REQUEST");
  if (!ReadHelperLine(password) || fields.size() < 4)
    return 2;
  const auto field = [&](qsizetype i) { return fields[i]; };
  TRecordingPrompts prompts;
  TGroupRunner runner(prompts);
  runner.QyPath = field(0);
  TTaskProperties group;
  group.Desc = QStringLiteral("Daily");
  group.User = field(1);
  group.Pwd = QString::fromUtf8(password);
  group.ParProc = field(2) == QLatin1String("1");
  for (qsizetype i = 3; i < fields.size(); ++i)
    group.Tasks.push_back({field(i), true});
  runner.RunGroup(group, false);
  std::printf("errors %d\n", runner.ErrCount);
  for (const QString &l : runner.LogList)
    std::printf("%s\n", qUtf8Printable(l));
  std::fflush(stdout);
  return 0;
}

// The helper runs once the program has started as every test does (its libraries set up, the
// application object made), in place of the tests.
class THelperMode : public testing::Environment {
 public:
  void SetUp() override
  {
    if (qEnvironmentVariableIsSet("QY_GROUP_HELPER"))
      ::_exit(RunGroupHelper());
  }
};
[[maybe_unused]] testing::Environment *const kHelperMode =
    testing::AddGlobalTestEnvironment(new THelperMode);

class GroupRunAccountTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    QY_REQUIRE_ACCOUNTS();
    if (const QString missing = MissingAccountTools(); !missing.isEmpty())
      QY_MISSING_PEER(missing.toStdString());
    FCaller = std::make_unique<TestAccount>(QStringLiteral("qyc"), QStringLiteral("Caller pw"));
    FTarget = std::make_unique<TestAccount>(QStringLiteral("qyt"),
                                            QStringLiteral("Target 'q\"$\\ \u00e4 pw"));
    ASSERT_TRUE(FCaller->Ok());
    ASSERT_TRUE(FTarget->Ok());

    // A folder every account may enter, with the programs and an output folder all may write.
    ASSERT_TRUE(FDir.isValid());
    ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
    FHelper = FDir.filePath("helper");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), FHelper));
    ::chmod(QFile::encodeName(FHelper).constData(), 0755);
    FOut = FDir.filePath("out");
    QDir().mkpath(FOut);
    ::chmod(QFile::encodeName(FOut).constData(), 01777);
    // Quillory's stand-in writes the account it runs as and its arguments (each followed by a
    // NUL byte) to a file of its own.
    FQuillory = FDir.filePath("quillory");
    WriteFileBytes(FQuillory, "#!/bin/sh\nout=" + FOut.toUtf8() +
                                  "/run-$$\n{ id -un; for a in \"$@\"; do printf '%s\\0' \"$a\"; "
                                  "done; } >\"$out\"\nexit 0\n");
    ::chmod(QFile::encodeName(FQuillory).constData(), 0755);
    // Task file names that a shell would read as commands.
    for (const char *name : {"a $(touch pwned);`id`.buj", "b 'q' \"d\".buj"}) {
      FTasks << FDir.filePath(QString::fromUtf8(name));
      WriteFileBytes(FTasks.last(), "x");
    }
  }

  // Runs the group as the caller account: the helper's output.
  QByteArray RunAsCaller(const QString &Password, bool Parallel)
  {
    QByteArray request = FQuillory.toUtf8().toHex() + ',' + FTarget->Name.toUtf8().toHex() + ',' +
                         QByteArray(Parallel ? "1" : "0").toHex();
    for (const QString &t : FTasks)
      request += ',' + t.toUtf8().toHex();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QY_GROUP_HELPER", "1");
    env.insert("QY_GROUP_REQUEST", QString::fromLatin1(request));
    QProcess helper;
    helper.setProcessEnvironment(EnvironmentForOtherAccount(env, FDir.path()));
    helper.setWorkingDirectory(FDir.path());
    helper.start(FindTool("runuser"), {"-u", FCaller->Name, "--", FHelper});
    EXPECT_TRUE(helper.waitForStarted());
    helper.write(Password.toUtf8() + '\n');
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(120000));
    return helper.readAllStandardOutput() + helper.readAllStandardError();
  }

  // The runs of the stand-in: its account, then its arguments.
  std::vector<QStringList> Runs() const
  {
    std::vector<QStringList> runs;
    for (const QString &name : QDir(FOut).entryList({"run-*"}, QDir::Files, QDir::Name)) {
      QFile f(QDir(FOut).filePath(name));
      if (!f.open(QIODevice::ReadOnly))
        continue;
      const QByteArray data = f.readAll();
      const qsizetype nl = data.indexOf('\n');
      QStringList run{QString::fromUtf8(data.left(nl))};
      for (const QByteArray &a : data.mid(nl + 1).split('\0'))
        run << QString::fromUtf8(a);
      run.removeLast();  // after the last NUL
      runs.push_back(run);
    }
    return runs;
  }
  void ClearRuns() const
  {
    for (const QString &name : QDir(FOut).entryList({"run-*"}, QDir::Files))
      QFile::remove(QDir(FOut).filePath(name));
  }

  QTemporaryDir FDir;
  std::unique_ptr<TestAccount> FCaller, FTarget;
  QString FHelper, FOut, FQuillory;
  QStringList FTasks;
};

}  // namespace

TEST_F(GroupRunAccountTest, QuilloryRunsAsTheGroupsAccount)
{
  const struct {
    bool Parallel;
    std::vector<QStringList> TaskFiles;  // per run of the stand-in
  } cases[] = {
      {false, {FTasks}},
      {true, {{FTasks[0]}, {FTasks[1]}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Parallel);
    ClearRuns();
    const QByteArray out = RunAsCaller(FTarget->Password, c.Parallel);
    EXPECT_TRUE(out.contains("\nerrors 0\n")) << out.toStdString();
    std::vector<QStringList> runs = Runs();
    ASSERT_EQ(runs.size(), c.TaskFiles.size()) << out.toStdString();
    std::sort(runs.begin(), runs.end(), [](const QStringList &a, const QStringList &b) {
      return a.last() < b.last();
    });
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first(), FTarget->Name);
      // The options first, then the task files as arguments of their own.
      EXPECT_EQ(runs[i].mid(runs[i].size() - c.TaskFiles[i].size()), c.TaskFiles[i]);
      EXPECT_TRUE(runs[i].contains("/force")) << runs[i].join(' ').toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(FDir.filePath("pwned")));
}

TEST_F(GroupRunAccountTest, AWrongPasswordIsLoggedAndStartsNothing)
{
  // Parallel task files too: the account is tried once in the run, never once per task file;
  // each start not made is an error of its own.
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    const QByteArray out = RunAsCaller(QStringLiteral("not the password"), parallel);
    EXPECT_TRUE(out.contains(parallel ? "\nerrors 2\n" : "\nerrors 1\n")) << out.toStdString();
    // The refusal in the system's words, once.
    const QByteArray refusal =
        "  *** Error on starting Quillory: The user name or password is incorrect.\n";
    EXPECT_EQ(out.count(refusal), 1) << out.toStdString();
    EXPECT_EQ(out.count("was refused earlier in this run."), parallel ? 1 : 0) << out.toStdString();
    EXPECT_TRUE(Runs().empty());
  }
}
