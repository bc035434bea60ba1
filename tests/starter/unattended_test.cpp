#include "starter/unattended.h"

#include "core/format.h"
#include "core/mailer.h"
#include "core/processes.h"
#include "core/stoprequest.h"
#include "platform/logon.h"
#include "platform/winerror.h"
#include "program/recordingprompts.h"
#include "support/recordedactions.h"
#include "support/smtppeer.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <functional>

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
      {{"-FORCE", "/logmode:1", "a,b", "c \"d\""},
       true,
       true,
       false,
       dmNone,
       smNone,
       {"a,b", "c \"d\""}},
      {{"/f", "/logmode"}, true, true, false, dmNone, smNone, {}},
      {{"/logmode:0"}, false, false, false, dmNone, smNone, {}},
      {{"/logmode:x"}, false, true, false, dmNone, smNone, {}},
      // "l" is lockdown, tested before log-off.
      {{"/end:l"}, false, false, true, dmShutdown, smNone, {}},
      {{"/end:logoff"}, false, false, false, dmLogOff, smNone, {}},
      {{"/end:re", "/suspend:h"}, false, false, false, dmRestart, smHibernate, {}},
      {{"/end:bogus", "/suspend:s"}, false, false, false, dmNone, smStandby, {}},
      // Trovik knows no hybrid shutdown: the mode stays as it was.
      {{"/end:hybrid"}, false, false, false, dmNone, smNone, {}},
      {{"/end:restart", "/end:h"}, false, false, false, dmRestart, smNone, {}},
      {{"/end:p"}, false, false, false, dmPowerOff, smNone, {}},
      {{"/lockscreen", "-lang:de", "/home/user/group"},
       false,
       false,
       true,
       dmNone,
       smNone,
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
  // The error mail on, to the server on Port of this machine.
  void MailTo(int Port)
  {
    Settings.Mail.SMTP = "127.0.0.1";
    Settings.Mail.Port = Port;
    Settings.Mail.Recipients = "ops@example.org";
    Settings.Mail.Sender = "robot@example.org";
    Settings.Mail.Enabled = true;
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
  // Cancelled: no run, no action; the log says so, in a whole block.
  Run.Options = ParseStarterCommandLine({"/force", "/prompt", "/logmode", "Daily", "/end:shutdown"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(
      LogText().contains("  *** The end-action question was cancelled: no backup ran.\r\n"
                         "  ==> End: "))
      << LogText().toStdString();
  EXPECT_TRUE(LogText().endsWith("\r\n\r\n"));
  EXPECT_FALSE(LogText().contains("Backup group"));
  EXPECT_TRUE(Actions.Done.isEmpty());
  // Nothing was backed up: the run failed (a non-zero exit code).
  EXPECT_EQ(Runner.ErrCount, 1);
  EXPECT_TRUE(Prompts.CallsOf(pkChoose)[0].Text.endsWith("\r\nDaily"));
  EXPECT_TRUE(Prompts.CallsOf(pkChoose)[0].Text.startsWith("Start configured backups"));
  EXPECT_EQ(Prompts.CallsOf(pkChoose)[0].Title, "Trovik");
  // The focus on "Only backup", never on Cancel.
  EXPECT_EQ(Prompts.CallsOf(pkChoose)[0].Focus, 0);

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
  EXPECT_TRUE(
      LogText().contains("  *** Terminating of \"Stubborn\" failed:\r\n"
                         "      Its process 666 belongs to another user.\r\n"));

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
  // Inside the run's block: after its end line, before the empty line that closes it.
  const QString log = LogText();
  const qsizetype failure =
      log.lastIndexOf("  *** Error on shutting down or logging off!\r\n  *** ");
  ASSERT_GE(failure, 0) << log.toStdString();
  EXPECT_GT(failure, log.lastIndexOf("  ==> End: "));
  EXPECT_EQ(log.indexOf("\r\n\r\n", failure), log.size() - 4) << log.toStdString();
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

// Two runs on one log at once: each appends its block whole when it ends, never waiting for the
// other (a run that has finished ends while the other's Quillory still runs), and one block is
// never put inside the other.
TEST_F(UnattendedTest, TwoRunsAtOnceEachWriteTheirBlockWholeWithoutWaiting)
{
  // The first run's Quillory runs until the test lets it end.
  const QString go = FDir.path() + "/go", started = FDir.path() + "/started";
  Runner.QyPath = WriteFileIn(
      FDir, "quillory.sh",
      ("#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n")
          .toUtf8());
  QFile::setPermissions(Runner.QyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The second run, with a Quillory that ends at once, starts while the first one's runs.
  TStarterSettings otherSettings;
  auto other = std::make_unique<TTaskProperties>("Other");
  other->AddTask(WriteFileIn(FDir, "other.buj", "x"), true);
  otherSettings.AddGroup(std::move(other));
  TRecordingPrompts otherPrompts;
  TGroupRunner otherRunner{otherPrompts};
  otherRunner.QyPath = SupportFile("quillory-standin.sh");
  TRecordedActions otherActions;
  TUnattendedRun second{otherSettings, otherRunner, otherPrompts, otherActions};
  second.LogName = Run.LogName;
  second.ProgramLine = "Trovik - 64-bit (0.1.0.0)";
  second.Options = ParseStarterCommandLine({"/force", "/logmode", "Other"});
  QString seenAfterSecond;
  bool secondDone = false;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    if (secondDone || !QFile::exists(started))
      return;
    secondDone = true;
    during.stop();
    EXPECT_TRUE(second.CheckForce());
    // Its block is there as soon as it ended, while the first run still goes on.
    seenAfterSecond = LogText();
    WriteFileBytes(go, "");
  });
  during.start(20);
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
  ASSERT_TRUE(Run.CheckForce());
  ASSERT_TRUE(secondDone);
  EXPECT_TRUE(seenAfterSecond.contains("  ->  Backup group: Other"))
      << seenAfterSecond.toStdString();
  EXPECT_FALSE(seenAfterSecond.contains("Backup group: Daily")) << seenAfterSecond.toStdString();
  // Two whole blocks, one after the other.
  const QStringList blocks = LogText().split("\r\n\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(blocks.size(), 2) << LogText().toStdString();
  for (const QString &block : blocks) {
    EXPECT_TRUE(block.startsWith("Trovik - 64-bit (0.1.0.0)\r\n  ==> Start: "))
        << block.toStdString();
    EXPECT_EQ(block.count("Trovik - 64-bit"), 1) << block.toStdString();
    EXPECT_EQ(block.count("Backup group"), 1) << block.toStdString();
    EXPECT_TRUE(block.section("\r\n", -1).startsWith("  ==> End: ")) << block.toStdString();
  }
  EXPECT_TRUE(blocks[0].contains("Backup group: Other"));
  EXPECT_TRUE(blocks[1].contains("Backup group: Daily"));
}

// A block begins on a line of its own, also after a line that a full disk cut short.
TEST_F(UnattendedTest, ABlockBeginsOnALineOfItsOwn)
{
  WriteFileBytes(Run.LogName, "Trovik - 64-bit (0.1.0.0)\r\n  ->  Backup group: Nightly doc");
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(
      LogText().startsWith("Trovik - 64-bit (0.1.0.0)\r\n  ->  Backup group: Nightly doc\r\n"
                           "Trovik - 64-bit (0.1.0.0)\r\n  ==> Start: "))
      << LogText().toStdString();
  // A whole last line gets no empty line after it.
  const qsizetype size = LogText().size();
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(LogText().mid(size).startsWith("Trovik - 64-bit")) << LogText().toStdString();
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
  // Unattended: the log says it and so does standard error (the prompts' unattended channel,
  // which waits for nobody), nothing runs and no end action follows.
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily", "/end:shutdown"});
  EXPECT_TRUE(Run.CheckForce());
  EXPECT_EQ(Prompts.Texts(pkError), QStringList({"\"Quillory\" not found on this system!",
                                                 "\"Quillory\" not found on this system!"}));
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

// The reasons a program was not ended: the window and why.
TEST(StarterTerminate, TheReasonAProgramWasNotEnded)
{
  const struct {
    int64_t Pid;
    uint32_t Error;
    const char *Reason;
  } cases[] = {
      {0, 87, "The window does not name the process it belongs to, so no process could be ended."},
      {4711, 87, "Its process 4711 does not exist."},
      {4711, 5, "Its process 4711 belongs to another user."},
      {4711, 1460, "Its process 4711 did not end, not even after the kill signal."},
      {4711, 8, "Its process 4711 could not be ended: Cannot allocate memory"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TerminateFailureReason({"Editor", c.Pid, 7}, c.Error), c.Reason) << c.Reason;
}

// A settings file that could not be read is named in the log and the mail, not only on standard
// error: the groups it held are missing for that reason.
TEST_F(UnattendedTest, ASettingsFileThatCannotBeReadIsNamedInTheLog)
{
  QByteArray damaged("\xff\xfe[\x00C\x00", 6);
  damaged.append(QByteArray::fromHex("00d8") + QByteArray("x\x00", 2));  // a broken pair
  const struct {
    const char *What;
    std::function<void(const QString &)> Make;
    QString Problem;
  } cases[] = {
      {"damaged", [&](const QString &F) { WriteFileBytes(F, damaged); },
       "could not be read: the file is damaged or is not one of this program's files."},
      {"a folder", [](const QString &F) { QDir().mkpath(F); }, "could not be read: Is a directory"},
      {"a FIFO", [](const QString &F) { ::mkfifo(QFile::encodeName(F).constData(), 0600); },
       "could not be read: Not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    const QString ini = FDir.path() + "/" + c.What + "/Trovik.ini";
    QDir().mkpath(QFileInfo(ini).path());
    c.Make(ini);
    ReadStarterSettings(ini, Settings, false);
    EXPECT_TRUE(Settings.Groups.empty());
    Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
    ASSERT_TRUE(Run.CheckForce());
    const QString line = "  *** \"" + ini + "\" " + c.Problem;
    EXPECT_TRUE(Runner.LogList.value(2).startsWith(line))
        << Runner.LogList.join('\n').toStdString();
    EXPECT_EQ(Runner.LogList.value(3), "  *** Unknown group: Daily");
    EXPECT_EQ(Runner.ErrCount, 2);
    EXPECT_TRUE(LogText().contains(line));
    TmMailer mailer;
    Run.PrepareErrorMail(mailer);
    EXPECT_TRUE(mailer.Body().join('\n').contains(line));
  }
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
  MailTo(peer.Port());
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

  // A server that refuses: its own reply line.
  TSmtpPeer refusing({"--refuse", "ops@example.org"});
  ASSERT_GT(refusing.Port(), 0);
  Settings.Mail.Port = refusing.Port();
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_TRUE(LogText().contains("  *** The error mail could not be sent: ") &&
              LogText().contains("550 5.1.1 Mailbox unavailable\r\n"))
      << LogText().toStdString();
}

// The mail holds every line of the run's block, its end lines too; a mail that fails is a line of
// the block after them, an error of the run (its exit code) and a message on standard error (the
// prompts' unattended channel), and the end action still follows.
TEST_F(UnattendedTest, TheMailHoldsTheWholeBlockAndItsFailureIsReported)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  ASSERT_GT(peer.Port(), 0);
  MailTo(peer.Port());
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "/end:shutdown", "Nightly"});
  ASSERT_TRUE(Run.CheckForce());
  ASSERT_EQ(peer.MessageCount(), 1);
  const QByteArray raw = peer.Raw(1);
  const QStringList block = LogText().split("\r\n\r\n", Qt::SkipEmptyParts).value(0).split("\r\n");
  ASSERT_GE(block.size(), 5) << LogText().toStdString();
  EXPECT_TRUE(block[block.size() - 2].startsWith("  ==> End: "));
  EXPECT_EQ(block.last(), "  ==> The system will be shut down!");
  for (const QString &line : block)
    EXPECT_TRUE(raw.contains("\r\n" + line.toUtf8() + "\r\n")) << line.toStdString();
  EXPECT_EQ(Runner.ErrCount, 1);
  // The one error of the run reached standard error too.
  const QStringList firstErrors = Prompts.Texts(pkError);
  ASSERT_EQ(firstErrors.size(), 1);
  EXPECT_TRUE(block.contains("  *** " + firstErrors[0])) << firstErrors[0].toStdString();

  TSmtpPeer refusing({"--refuse", "ops@example.org"});
  ASSERT_GT(refusing.Port(), 0);
  Settings.Mail.Port = refusing.Port();
  Actions.Done.clear();
  ASSERT_TRUE(Run.CheckForce());
  const QStringList second = LogText().split("\r\n\r\n", Qt::SkipEmptyParts).last().split("\r\n");
  ASSERT_GE(second.size(), 3) << LogText().toStdString();
  EXPECT_TRUE(second[second.size() - 3].startsWith("  ==> End: ")) << LogText().toStdString();
  EXPECT_EQ(second[second.size() - 2], "  ==> The system will be shut down!");
  EXPECT_TRUE(second.last().startsWith("  *** The error mail could not be sent: ") &&
              second.last().contains("550 5.1.1 Mailbox unavailable"))
      << LogText().toStdString();
  EXPECT_EQ(Runner.ErrCount, 2);
  // The second run meets what the first met, and then its mail fails.
  ASSERT_EQ(Prompts.Texts(pkError).size(), 3);
  EXPECT_EQ(Prompts.Texts(pkError)[1], firstErrors[0]);
  EXPECT_EQ("  *** " + Prompts.Texts(pkError).last(), second.last());
  EXPECT_EQ(Actions.Done, QStringList({"shutdown " + QString::number(dmShutdown)}));
}

// An account whose stored password was refused is not tried again in the run, and each start
// that is not made is an error of its own: in the log (after its task file), in the count the
// mail and the exit code give. Quillory never runs.
TEST_F(UnattendedTest, EveryStartNotMadeAfterARefusedPasswordIsAnError)
{
  const QString record = FDir.path() + "/quillory.args";
  ScopedEnv standin("QY_STANDIN_RECORD", record.toUtf8());
  ScopedEnv suUser("FAKE_SU_USER", "trov6a");
  ScopedEnv suPassword("FAKE_SU_PASSWORD", "the right one");
  ScopedEnv suMode("FAKE_SU_MODE", QByteArray());
  Runner.StartAs = [](const QString &User, const QString &, const QString &Password,
                      const QStringList &Argv) {
    platform::LogonRequest request;
    request.User = User;
    request.Password = Password;
    request.Program = Argv.first();
    request.Arguments = Argv.mid(1);
    request.SuProgram = SupportFile("fake-su.sh");
    uint32_t error = 0;
    TProcessHandle process(platform::StartProcessAsUser(request, error));
    if (!process)
      throw EProcessError(SystemErrorMessage(error), error);
    return process;
  };
  Settings.Groups.clear();
  const struct {
    const char *Name;
    bool Parallel;
  } groups[] = {{"Docs", false}, {"Mail", true}, {"Photos", false}};
  for (const auto &g : groups) {
    auto group = std::make_unique<TTaskProperties>(g.Name);
    group->User = "trov6a";
    group->Pwd = "a wrong password";
    group->ParProc = g.Parallel;
    for (const char *task : {"one", "two"})
      group->AddTask(WriteFileIn(FDir, QString(g.Name) + "-" + task + ".buj", "x"), true);
    Settings.AddGroup(std::move(group));
  }
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Docs", "Mail", "Photos"});
  ASSERT_TRUE(Run.CheckForce());
  // Docs: one start, refused; Mail: two starts (one per task file), Photos: one, none made.
  EXPECT_EQ(Runner.ErrCount, 4) << LogText().toStdString();
  EXPECT_FALSE(QFile::exists(record));
  const QStringList lines = LogText().split("\r\n");
  const QString refused =
      "  *** Error on starting Quillory: The user name or password is incorrect.";
  const QString skipped =
      "  *** Error on starting Quillory: The password of user \"trov6a\" was refused earlier in "
      "this run.";
  EXPECT_EQ(lines.count(refused), 1) << LogText().toStdString();
  EXPECT_EQ(lines.count(skipped), 3) << LogText().toStdString();
  const qsizetype mail = lines.indexOf("  ->  Backup group: Mail - User name: trov6a");
  ASSERT_GE(mail, 0) << LogText().toStdString();
  EXPECT_TRUE(lines.value(mail + 1).endsWith("Mail-one.buj"));
  EXPECT_EQ(lines.value(mail + 2), skipped);
  EXPECT_TRUE(lines.value(mail + 3).endsWith("Mail-two.buj"));
  EXPECT_EQ(lines.value(mail + 4), skipped);
  TmMailer mailer;
  Run.PrepareErrorMail(mailer);
  EXPECT_EQ(mailer.Body().value(0), "Trovik error report4 errors:");
}

// Names of groups, given on the command line or kept in the settings, reach the log, the mail
// and the boxes in the escaped form of the task files: a line break forges no line, an escape
// sequence reaches no terminal.
TEST_F(UnattendedTest, GroupNamesAreEscapedInTheLogAndTheQuestion)
{
  const QString forged = "Nightly\r\n  ==> End: soon\r\nTrovik - 64-bit (9.9.9.9)";
  auto group = std::make_unique<TTaskProperties>("Docs\x1b[2J\nfake");
  group->User = "me\nyou";
  group->AddTask(WriteFileIn(FDir, "docs.buj", "x"), true);
  Settings.AddGroup(std::move(group));
  Run.CanAsk = true;
  Prompts.QueueChoice(0);
  Run.Options =
      ParseStarterCommandLine({"/force", "/logmode", "/prompt", "Docs\x1b[2J\nfake", forged});
  ASSERT_TRUE(Run.CheckForce());
  const QString log = LogText();
  EXPECT_FALSE(log.contains('\x1b'));
  const QStringList lines = log.split("\r\n");
  EXPECT_FALSE(lines.contains("  ==> End: soon")) << log.toStdString();
  EXPECT_FALSE(lines.contains("Trovik - 64-bit (9.9.9.9)")) << log.toStdString();
  EXPECT_TRUE(log.contains("  ->  Backup group: Docs\\x1b[2J\\x0afake - User name: me\\x0ayou\r\n"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("  *** Unknown group: Nightly\\x0d\\x0a  ==> End: soon\\x0d\\x0aTrovik"))
      << log.toStdString();
  ASSERT_EQ(Prompts.CallsOf(pkChoose).size(), 1);
  const QString question = Prompts.CallsOf(pkChoose)[0].Text;
  EXPECT_TRUE(
      question.endsWith("\r\nDocs\\x1b[2J\\x0afake, Nightly\\x0d\\x0a  ==> End: soon"
                        "\\x0d\\x0aTrovik - 64-bit (9.9.9.9)"))
      << question.toStdString();
}

// A run stopped by a signal sends its error mail all the same; a further signal ends a mail
// that a server holds up, and so does the time limit of a stopped run's mail. Every line of the
// run, the mail's failure too (after the end line the mail holds), stays inside its block.
TEST_F(UnattendedTest, AStoppedRunMailsAndEveryLineStaysInsideTheBlock)
{
  REQUIRE_SMTP_PEER();
  const QString pidFile = FDir.path() + "/quillory.pid";
  Runner.QyPath = WriteFileIn(
      FDir, "quillory.sh", ("#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n").toUtf8());
  QFile::setPermissions(Runner.QyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Settings.Mail.SMTP = "127.0.0.1";
  Settings.Mail.Recipients = "ops@example.org";
  Settings.Mail.Sender = "robot@example.org";
  Settings.Mail.Enabled = true;
  // Stops the run once Quillory runs, and (Second) the mail once the server has the connection.
  const auto stopWhenQuilloryRuns = [&](QTimer &Timer, const TSmtpPeer *Second) {
    QObject::connect(&Timer, &QTimer::timeout, [&Timer, &pidFile, Second] {
      if (StopSignal() == 0 && QFileInfo(pidFile).size() > 0)
        NoteStopSignal(SIGTERM);
      else if (StopSignal() != 0 && Second && !Second->Events("CONNECT").isEmpty()) {
        NoteStopSignal(SIGTERM);
        Timer.stop();
      }
    });
    Timer.start(20);
  };
  const auto lastBlock = [&] {
    const QStringList blocks = LogText().split("\r\n\r\n", Qt::SkipEmptyParts);
    return blocks.isEmpty() ? QStringList() : blocks.last().split("\r\n");
  };
  {
    TSmtpPeer peer({});
    ASSERT_GT(peer.Port(), 0);
    Settings.Mail.Port = peer.Port();
    QTimer stop;
    stopWhenQuilloryRuns(stop, nullptr);
    Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
    ASSERT_TRUE(Run.CheckForce());
    ClearStopSignal();
    QFile::remove(pidFile);
    ASSERT_EQ(peer.MessageCount(), 1);
    EXPECT_TRUE(peer.Raw(1).contains("  *** run cancelled (SIGTERM)"));
    const QStringList block = lastBlock();
    EXPECT_TRUE(block.last().startsWith("  ==> End: ")) << LogText().toStdString();
    EXPECT_TRUE(block.contains("  *** run cancelled (SIGTERM)"));
  }
  const struct {
    const char *What;
    bool SecondSignal;
  } cases[] = {{"a second signal", true}, {"the time limit", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TSmtpPeer stalling({"--stall", "greeting"});
    ASSERT_GT(stalling.Port(), 0);
    Settings.Mail.Port = stalling.Port();
    Run.StoppedMailMs = c.SecondSignal ? 3600 * 1000 : 300;
    QTimer stop;
    stopWhenQuilloryRuns(stop, c.SecondSignal ? &stalling : nullptr);
    ASSERT_TRUE(Run.CheckForce());
    ClearStopSignal();
    QFile::remove(pidFile);
    const QStringList block = lastBlock();
    ASSERT_GE(block.size(), 3) << LogText().toStdString();
    EXPECT_TRUE(block[block.size() - 2].startsWith("  ==> End: ")) << LogText().toStdString();
    EXPECT_TRUE(block.last().startsWith("  *** The error mail could not be sent: "))
        << LogText().toStdString();
  }
}

// A log that takes no block at the end of the run (a full disk) is named on standard error (the
// prompts' unattended channel), the run counts as failed, and the log keeps what it held.
TEST_F(UnattendedTest, ALogThatIsFullAtTheEndIsReported)
{
  SmallFileSystem fs(64 * 1024);
  QY_REQUIRE_SMALL_FILE_SYSTEM(fs);
  Run.LogName = fs.Path() + "/Trovik.log";
  // A whole page, so that the block needs a page of its own.
  const QByteArray before = QByteArray(4094, 'x') + "\r\n";
  WriteFileBytes(Run.LogName, before);
  fs.Fill();
  Run.Options = ParseStarterCommandLine({"/force", "/logmode", "Daily"});
  ASSERT_TRUE(Run.CheckForce());
  EXPECT_EQ(Runner.ErrCount, 1) << Runner.LogList.join('\n').toStdString();
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(
      Prompts.Texts(pkError)[0].startsWith("The log file " + Run.LogName + " cannot be written: "))
      << Prompts.Texts(pkError)[0].toStdString();
  EXPECT_EQ(LogText().toUtf8(), before);
}
