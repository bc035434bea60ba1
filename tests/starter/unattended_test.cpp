#include "starter/unattended.h"

#include "core/mailer.h"
#include "core/stoprequest.h"
#include "program/recordingprompts.h"
#include "support/recordedactions.h"
#include "support/smtppeer.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

using namespace trovik;

TEST(StarterCommandLine, OptionsAndGroupNames)
{
  struct Case {
    QStringList Params;
    bool Force, WriteLog, Lock;
    TDownMode Down;
    TSuspendMode Suspend;
    QStringList Groups;
  };
  const Case cases[] = {
      {{"--force", "Daily"}, true, false, false, dmNone, smNone, {"Daily"}},
      // A comma or a quote is part of the name.
      {{"-FORCE", "/logmode:1", "a,b", "c \"d\""}, true, true, false, dmNone, smNone,
       {"a,b", "c \"d\""}},
      {{"/f", "/logmode"}, true, true, false, dmNone, smNone, {}},
      {{"/logmode:0"}, false, false, false, dmNone, smNone, {}},
      {{"/logmode:x"}, false, true, false, dmNone, smNone, {}},
      // "l" is lockdown, tested before log-off.
      {{"/end:l"}, false, false, true, dmShutdown, smNone, {}},
      {{"/end:logoff"}, false, false, false, dmLogOff, smNone, {}},
      {{"/end:re", "/suspend:h"}, false, false, false, dmRestart, smHibernate, {}},
      {{"/end:bogus", "/suspend:s"}, false, false, false, dmNone, smStandby, {}},
      {{"/lockscreen", "-lang:de", "/home/user/group"}, false, false, true, dmNone, smNone,
       {"/home/user/group"}},
  };
  for (const Case &c : cases) {
    const TStarterOptions o = ParseStarterCommandLine(c.Params);
    const std::string name = c.Params.join(' ').toStdString();
    EXPECT_EQ(o.Force, c.Force) << name;
    EXPECT_EQ(o.WriteLog, c.WriteLog) << name;
    EXPECT_EQ(o.LockScreen, c.Lock) << name;
    EXPECT_EQ(o.LogOffMode, c.Down) << name;
    EXPECT_EQ(o.SuspendMode, c.Suspend) << name;
    EXPECT_EQ(o.Groups, c.Groups) << name;
  }
  const TStarterOptions ini = ParseStarterCommandLine({"/ini:/etc/trovik/", "First", "Second"});
  EXPECT_EQ(ini.IniPath, "/etc/trovik/");
  EXPECT_EQ(ini.Groups, QStringList({"First", "Second"}));
}

namespace {

// End actions that only record what they were asked.
class TRecordedActions : public TRecordedSessionActions<TEndActions> {
 public:
  QList<TWindowProcess> Windows;
  QList<TWindowProcess> OtherApplications() override { return Windows; }
  uint32_t EndApplication(const TWindowProcess &Application, int GraceMs) override
  {
    Done << "end " + QString::number(Application.Pid) + " after " + QString::number(GraceMs);
    return Application.Pid == 666 ? 5 : 0;
  }
};

class UnattendedTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Runner.QyPath = SupportFile("quillory-standin.sh");
    Run.LogName = FDir.path() + "/Trovik.log";
    Run.ProgramLine = "Trovik - 64-bit (0.1.0.0)";
    Run.LogRetryMs = 1;
    auto group = std::make_unique<TTaskProperties>("Daily");
    group->AddTask(WriteFileIn(FDir, "daily.buj", "x"), true);
    Settings.AddGroup(std::move(group));
  }
  QString LogText() const
  {
    QFile f(Run.LogName);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir FDir;
  TStarterSettings Settings;
  TRecordingPrompts Prompts;
  TGroupRunner Runner{Prompts};
  TRecordedActions Actions;
  TUnattendedRun Run{Settings, Runner, Prompts, Actions};
};

}  // namespace

TEST_F(UnattendedTest, RunsTheGroupsWritesTheLogAndEndsWithTheAction)
{
  Run.Options = ParseStarterCommandLine({"/force", "/logmode:1", "Daily", "Nightly", "/end:sh"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(Runner.ErrCount, 1);
  const QString log = LogText();
  const QStringList lines = log.split("\r\n");
  ASSERT_GE(lines.size(), 7);
  EXPECT_EQ(lines[0], "Trovik - 64-bit (0.1.0.0)");
  EXPECT_TRUE(lines[1].startsWith("  ==> Start: "));
  EXPECT_EQ(lines[2], "  ->  Backup group: Daily - User name: ");
  EXPECT_TRUE(lines[3].startsWith("      Backup task: "));
  EXPECT_EQ(lines[4], "  *** Unknown group: Nightly");
  EXPECT_TRUE(lines[5].startsWith("  ==> End: "));
  EXPECT_EQ(lines[6], "  ==> The system will be shut down!");
  EXPECT_TRUE(log.endsWith("\r\n\r\n"));
  EXPECT_EQ(Actions.Done, QStringList({"shutdown " + QString::number(dmShutdown)}));

  // A second run appends.
  Run.Options.LogOffMode = dmNone;
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(LogText().count("Trovik - 64-bit"), 2);
}

TEST_F(UnattendedTest, TheEndActionQuestionAndItsCancel)
{
  // Cancelled: no run, no action; the log says so.
  Run.Options = ParseStarterCommandLine({"/force", "/prompt", "/logmode", "Daily", "/end:shutdown"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(LogText().contains("  *** The end-action question was cancelled: no backup ran.\r\n"))
      << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("Backup group"));
  EXPECT_TRUE(Actions.Done.isEmpty());
  // Nothing was backed up: the run failed (a non-zero exit code).
  EXPECT_EQ(Runner.ErrCount, 1);
  EXPECT_TRUE(Prompts.CallsOf(pkChoose)[0].Text.endsWith("\r\nDaily"));
  EXPECT_TRUE(Prompts.CallsOf(pkChoose)[0].Text.startsWith("Start configured backups"));
  EXPECT_EQ(Prompts.CallsOf(pkChoose)[0].Title, "Trovik");

  // "Only backup" shuts nothing down, whatever the command line said; the option box ends the
  // other programs (not this one, nor the processes it runs in).
  Actions.Windows = {{"Own", int64_t(getpid())},
                     {"Parent", int64_t(getppid())},
                     {"Editor", 4242},
                     {"Stubborn", 666}};
  Run.CloseGraceMs = 7;
  Prompts.QueueChoice(0, true);
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(Actions.Done, QStringList({"end 4242 after 7", "end 666 after 7"}));
  EXPECT_EQ(Runner.ErrCount, 1);
  EXPECT_TRUE(LogText().contains("      Program ended: Editor\r\n"));
  EXPECT_TRUE(LogText().contains("  *** Terminating of \"Stubborn\" failed:\r\n      "));

  // "Backup + Hibernate".
  Actions.Done.clear();
  Run.Options = ParseStarterCommandLine({"/force", "/prompt", "/logmode", "Daily"});
  Prompts.QueueChoice(2);
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(Actions.Done, QStringList({"hibernate"}));
  // A failing action is logged (and told through the prompts' unattended channel).
  Actions.Result = 5;
  Actions.Done.clear();
  Prompts.QueueChoice(5);
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(Prompts.Texts(pkError).last().startsWith("  *** Error on shutting down or logging off!\r\n"));
  EXPECT_TRUE(LogText().contains("  *** Error on shutting down or logging off!\r\n  *** "));
  // ... and the run ends as failed.
  EXPECT_EQ(Runner.ErrCount, 1);
}

// Without a display the end-action question is not asked: the backups run, no end action
// follows, the log says why and the run counts as failed.
TEST_F(UnattendedTest, WithoutADisplayTheQuestionIsNotAsked)
{
  Run.CanAsk = false;
  Run.Options =
      ParseStarterCommandLine({"/force", "/prompt", "/logmode", "Daily", "/end:shutdown"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(Prompts.Count(pkChoose), 0);
  EXPECT_TRUE(Actions.Done.isEmpty());
  EXPECT_EQ(Runner.ErrCount, 1);
  const QString log = LogText();
  EXPECT_TRUE(
      log.contains("  *** No display: the end-action question was not asked; no end "
                   "action follows.\r\n"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("  ->  Backup group: Daily"));
  EXPECT_FALSE(log.contains("The system will be shut down!"));
}

// Each line reaches the log file when it is added: Quillory finds the lines of its own group
// there while it runs.
TEST_F(UnattendedTest, TheLogIsWrittenAsTheRunGoes)
{
  const QString snapshot = FDir.path() + "/snapshot";
  Runner.QyPath = WriteFileIn(
      FDir, "quillory.sh", ("#!/bin/sh\ncp '" + Run.LogName + "' '" + snapshot + "'\n").toUtf8());
  QFile::setPermissions(Runner.QyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
  ASSERT_TRUE(Run.CheckForce());
  const QString seen = QString::fromUtf8(ReadWholeFile(snapshot));
  EXPECT_TRUE(seen.contains("  ->  Backup group: Daily - User name: \r\n      Backup task: "))
      << seen.toStdString();
  EXPECT_FALSE(seen.contains("  ==> End: "));
  EXPECT_TRUE(LogText().contains("  ==> End: "));
}

// A termination signal while Quillory runs ends it, starts no further group and no end action,
// and the log says the run was cancelled.
TEST_F(UnattendedTest, ASignalCancelsTheRun)
{
  const QString pidFile = FDir.path() + "/quillory.pid";
  Runner.QyPath = WriteFileIn(
      FDir, "quillory.sh", ("#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n").toUtf8());
  QFile::setPermissions(Runner.QyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto second = std::make_unique<TTaskProperties>("Second");
  second->AddTask(WriteFileIn(FDir, "second.buj", "x"), true);
  Settings.AddGroup(std::move(second));
  QTimer stop;
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (QFileInfo(pidFile).size() > 0)
      NoteStopSignal(SIGTERM);
  });
  stop.start(20);
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily", "Second", "/end:shutdown"});
  ASSERT_TRUE(Run.CheckForce());
  ClearStopSignal();
  const QString log = LogText();
  EXPECT_TRUE(log.contains("  *** run cancelled (SIGTERM)\r\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("Backup group: Second"));
  EXPECT_FALSE(log.contains("shut down"));
  EXPECT_TRUE(Actions.Done.isEmpty());
  EXPECT_GT(Runner.ErrCount, 0);
  const pid_t quillory = pid_t(QString::fromUtf8(ReadWholeFile(pidFile)).trimmed().toInt());
  ASSERT_GT(quillory, 0);
  EXPECT_NE(::kill(quillory, 0), 0);
}

TEST_F(UnattendedTest, WithoutForceOrQuilloryNothingRuns)
{
  Run.Options = ParseStarterCommandLine({"Daily"});
  EXPECT_FALSE(Run.CheckForce());
  EXPECT_TRUE(Prompts.Calls().isEmpty());
  Runner.QyPath.clear();
  EXPECT_FALSE(Run.CheckForce());
  EXPECT_EQ(Prompts.Texts(pkError), QStringList({"\"Quillory\" not found on this system!"}));
  // Unattended: no box; the log says it, nothing runs and no end action follows.
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily", "/end:shutdown"});
  EXPECT_TRUE(Run.CheckForce());
  EXPECT_EQ(Prompts.Count(pkError), 1);
  EXPECT_TRUE(LogText().contains("  *** \"Quillory\" not found on this system!\r\n"));
  EXPECT_FALSE(LogText().contains("Backup group"));
  EXPECT_TRUE(Actions.Done.isEmpty());
}

// A log file that cannot be written is never lost in silence: its name and the reason go to
// standard error (the prompts' unattended channel) and into the run's lines, which the error
// mail carries; the run counts as failed, and goes on to its end action.
TEST_F(UnattendedTest, AnUnwritableLogIsReportedAndTheRunGoesOn)
{
  Run.LogName = FDir.path() + "/no/such/folder/Trovik.log";
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily", "/end:logoff"});
  ASSERT_TRUE(Run.CheckForce());
  const QString said =
      "The log file " + Run.LogName + " cannot be written: No such file or directory";
  EXPECT_EQ(Prompts.Texts(pkError), QStringList({said}));
  EXPECT_TRUE(Runner.LogList.contains("  *** " + said)) << Runner.LogList.join('\n').toStdString();
  EXPECT_EQ(Runner.ErrCount, 1);
  TmMailer mailer;
  Run.PrepareErrorMail(mailer);
  EXPECT_TRUE(mailer.Body().contains("  *** " + said));
  EXPECT_EQ(Actions.Done, QStringList({"shutdown " + QString::number(dmLogOff)}));
}

TEST_F(UnattendedTest, TheErrorMailCarriesTheLogAndTheSender)
{
  Settings.Mail.SMTP = "mail.example.org";
  Settings.Mail.Recipients = "ops@example.org, lead@example.org";
  Settings.Mail.Sender = "Backup robot";
  Settings.Mail.ReplyTo = "robot@example.org";
  Run.UserAgent = "Trovik (0.1.0)";
  Runner.LogList = {"Trovik - 64-bit (0.1.0.0)", "  *** Unknown group: Nightly"};
  Runner.ErrCount = 12345;
  TmMailer mailer;
  mailer.SetContentType(ctUtf8);
  Run.PrepareErrorMail(mailer);
  EXPECT_EQ(mailer.Subject(), "Trovik error report");
  EXPECT_EQ(mailer.From().Name, "Backup robot");
  EXPECT_EQ(mailer.From().Address, "robot@example.org");
  EXPECT_EQ(mailer.Recipients().Count(), 2);
  ASSERT_GE(mailer.Body().size(), 3);
  EXPECT_EQ(mailer.Body()[0], "Trovik error report" + QLocale().toString(12345) + " errors:");
  EXPECT_EQ(mailer.Body()[1], "");
  EXPECT_EQ(mailer.Body()[3], "  *** Unknown group: Nightly");
  const std::optional<QByteArray> message = mailer.BuildMessage();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->contains("User-Agent: Trovik (0.1.0)"));
  EXPECT_TRUE(message->contains("Reply-To: robot@example.org"));
}

TEST_F(UnattendedTest, TheErrorMailReachesAnSmtpServerAndAFailureIsLogged)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  ASSERT_GT(peer.Port(), 0);
  Settings.Mail.SMTP = "127.0.0.1";
  Settings.Mail.Port = peer.Port();
  Settings.Mail.Recipients = "ops@example.org";
  Settings.Mail.Sender = "robot@example.org";
  Settings.Mail.Enabled = true;
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily", "Nightly"});
  ASSERT_TRUE(Run.CheckForce());
  ASSERT_EQ(peer.MessageCount(), 1);
  const QByteArray raw = peer.Raw(1);
  EXPECT_TRUE(raw.contains("Subject: Trovik error report"));
  EXPECT_TRUE(raw.contains("Trovik error report1 error:"));
  EXPECT_TRUE(raw.contains("  *** Unknown group: Nightly"));
  EXPECT_FALSE(LogText().contains("could not be sent"));

  // No server there: the failure is in the log.
  Settings.Mail.Port = 1;
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(LogText().contains("  *** The error mail could not be sent: "));
}
