// Zelvane's window on the offscreen platform: the task kept however the window is closed, the
// fixed password's Cancel, the status page, a backup from the window through the stand-in, a
// start without Quillory, and the window's look in the light and dark styles.
#include "thunderbird/mainform.h"

#include "core/inifile.h"
#include "core/quillory.h"
#include "dialogs/msgdialog.h"
#include "formlook.h"
#include "platform/registry.h"
#include "thunderbird/commandline.h"
#include "thunderbird/zelvanestart.h"
#include "zelvane_testutil.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace zelvane;
using namespace zelvanetest;

namespace {

class ZelvaneWindowTest : public ::testing::Test, public TZelvaneFixture {
 protected:
  void SetUp() override
  {
    FPrevHook = SetMessageHook([this](const TMessageRequest &Request) {
      Messages << Request.Text;
      return std::optional<TModalResult>(mrOk);
    });
    TZelvaneConfig config;
    config.BackupDirectory = Backup;
    config.MailProfile = "my mail";
    SaveZelvaneSettings(Start.IniName, config);
  }
  void TearDown() override { SetMessageHook(FPrevHook); }

  TempHome FHome;
  QStringList Messages;
  TMessageHook FPrevHook;
};

}  // namespace

// Edits of the task are saved whichever way the window is closed, not only by "Quit".
TEST_F(ZelvaneWindowTest, EditsAreSavedHoweverTheWindowCloses)
{
  {
    TMainForm form(Start);
    form.show();
    ASSERT_TRUE(form.FormShow()) << Messages.join('\n').toStdString();
    EXPECT_EQ(form.ProfileText(), "my mail");
    EXPECT_EQ(form.MailDirText(), "<Thunderbird>/Profiles/b.mail");
    form.SetSyncChecked(true);
    form.SetBackupDirText(Backup + "2");
    form.close();  // the window's close box, not "Quit"
  }
  const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(TaskOf("my mail"));
  EXPECT_EQ(task.ReadInteger("Global", "SyncMode", 0), 1);
  EXPECT_EQ(task.ReadString("Global", "Destination", ""), Backup + "2");
  TZelvaneConfig config;
  LoadZelvaneSettings(Start.IniName, config);
  EXPECT_EQ(config.BackupDirectory, Backup + "2");
  EXPECT_EQ(config.MailProfile, "my mail");
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

// A profile name with a control character (Thunderbird takes it) is shown escaped, on one line,
// and stored so that the settings file stays readable.
TEST_F(ZelvaneWindowTest, ProfileNameWithAControlCharacterIsShownEscaped)
{
  WriteFileBytes(Tb + "profiles.ini",
                 "[Profile0]\nName=default-release\nIsRelative=1\n"
                 "Path=Profiles/a.default-release\nDefault=1\n\n"
                 "[Profile1]\nName=my\x01mail\nIsRelative=1\nPath=Profiles/b.mail\n\n"
                 "[General]\nStartWithLastProfile=1\nVersion=2\n");
  TZelvaneConfig config;
  config.BackupDirectory = Backup;
  config.MailProfile = "my\x01mail";
  SaveZelvaneSettings(Start.IniName, config);
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow()) << Messages.join('\n').toStdString();
  EXPECT_EQ(form.ProfileText(), "my\\x01mail");
  form.close();
  // The settings it saved read back whole.
  TZelvaneConfig saved;
  LoadZelvaneSettings(Start.IniName, saved);
  EXPECT_EQ(saved.MailProfile, "my\x01mail");
  EXPECT_EQ(saved.BackupDirectory, Backup);
}

// A profile whose folder profiles.ini names by bytes that are not UTF-8 is found there, and its
// folder is shown readably (the bytes escaped).
TEST_F(ZelvaneWindowTest, AMailFolderWhoseNameIsNotUtf8IsFoundAndShownEscaped)
{
  const QByteArray folder = QFile::encodeName(FRoot.path()) + "/Mail \xe9\xff";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  WriteFileBytes(Tb + "profiles.ini", "[Profile0]\nName=my mail\nIsRelative=0\nDefault=1\nPath=" +
                                          folder + "\n\n[General]\nStartWithLastProfile=1\n");
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow()) << Messages.join('\n').toStdString();
  EXPECT_EQ(form.MailDirText(), QString(FRoot.path() + "/Mail \\xe9\\xff"));
}

// The profile field names the profile, the default one with the mark of the default behind
// it; a second start that names a profile the window does not know is told so, the name escaped.
TEST_F(ZelvaneWindowTest, TheProfileFieldNamesTheDefaultProfile)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow()) << Messages.join('\n').toStdString();
  EXPECT_EQ(form.ProfileText(), "my mail");
  const THandOverReply reply = form.HandOver(ParseZelvaneCommandLine({"default-release"}));
  ASSERT_TRUE(reply.Work) << reply.Refusal.toStdString();
  reply.Work();
  EXPECT_EQ(form.ProfileText(), "default-release (Default user)");
  EXPECT_EQ(form.HandOver(ParseZelvaneCommandLine({"no\x1b[2Jbody"})).Refusal,
            "Profile \"no\\x1b[2Jbody\" not found!");
  form.close();
}

TEST_F(ZelvaneWindowTest, CancelledPasswordLeavesEncryptionOnAndSaysSo)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow());
  form.Model().AskNewPassword = [](QString &) { return false; };
  form.SetEncryptChecked(true);
  form.SetFixPasswordChecked(true);
  EXPECT_TRUE(form.EncryptChecked());
  EXPECT_FALSE(form.FixPasswordChecked());
  EXPECT_FALSE(form.PasswordButtonEnabled());
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains("still encrypted")) << Messages[0].toStdString();

  form.Model().AskNewPassword = [](QString &Password) {
    Password = "good-password";
    return true;
  };
  form.SetFixPasswordChecked(true);
  EXPECT_TRUE(form.FixPasswordChecked());
  EXPECT_TRUE(form.PasswordButtonEnabled());
}

TEST_F(ZelvaneWindowTest, StatusChoiceShowsTheSecondsWhereTheyCount)
{
  TMainForm form(Start);
  form.show();
  const bool expected[] = {false, true, false, true, false};
  for (int choice = 0; choice < 5; ++choice) {
    form.SetStatusChoice(choice);
    EXPECT_EQ(form.WaitSecondsVisible(), expected[choice]) << choice;
  }
}

// Alt+letter reaches the controls of the window, each page of the options with letters of its
// own beside those seen on every page (the window has more controls than letters: the runs, the
// profile, the bottom line and the fields first).
TEST_F(ZelvaneWindowTest, ControlsHaveLettersOfTheirOwnOnEveryPage)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto *pages = form.findChild<QTabWidget *>();
  ASSERT_TRUE(pages);
  QStringList seen;
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    seen << dialogtest::CheckMnemonicsSeen(form);
  }
  for (const char *text : {"Start backup", "Start restore", "Select profile", "Quit", "Help", "Log",
                           "Info", "Mail profile", "Backup directory", "Use fixed password",
                           "Synchronize backup directory", "Excluded files"})
    EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << text;
  // Quit by its letter ends the window.
  QTest::keyClick(&form, Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

// The mail settings open only for a click on the Options page; a cancelled setup sends no mail.
TEST_F(ZelvaneWindowTest, SendMailOpensTheSettingsOnlyOnTheOptionsPage)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow());
  int edits = 0;
  bool accept = false;
  form.EditMailSettings = [&](taskfiles::TMailData &Data, taskfiles::TMailMode &) {
    ++edits;
    Data.SMTP = "smtp.example.org";
    Data.Recipients = "me@example.org";
    return accept;
  };
  form.ShowPage(0);
  form.SetMailChecked(true);
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(form.Model().Task.MailMode, taskfiles::mmNone);

  form.ShowPage(1);
  form.SetMailChecked(true);  // cancelled
  EXPECT_EQ(edits, 1);
  EXPECT_FALSE(form.MailChecked());
  EXPECT_EQ(form.Model().Task.MailMode, taskfiles::mmNone);
  accept = true;
  form.SetMailChecked(true);
  EXPECT_EQ(edits, 2);
  EXPECT_TRUE(form.MailChecked());
  EXPECT_EQ(form.Model().Task.MailMode, taskfiles::mmAlways);
  form.SetMailChecked(false);
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(form.Model().Task.MailMode, taskfiles::mmNone);
}

TEST_F(ZelvaneWindowTest, BackupRunsTheStandInWithTheWindowsStatusOptions)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow());
  form.SetStatusChoice(scWait);
  form.StartBackup();
  EXPECT_EQ(RecordedArgs(), QStringList({TaskOf("my mail"), "/startapp:zelvane", "/prompt:wait",
                                         "/status:normal", "/hide", "/force"}));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(ZelvaneWindowTest, WithoutQuilloryTheWindowSaysSoAndCloses)
{
  Start.QyPath.clear();
  TMainForm form(Start);
  form.show();
  EXPECT_FALSE(form.FormShow());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains("not found on this system")) << Messages[0].toStdString();
}

TEST_F(ZelvaneWindowTest, LooksRightInBothStyles)
{
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow());
  dialogtest::InBothStyles(
      [&](const QString &Suffix) { dialogtest::CheckFormLook(form, "zelvane-main" + Suffix); });
}

// Quillory's settings keep their name whatever its program file is called: the task folder they
// name is used.
TEST_F(ZelvaneWindowTest, QuillorysSettingsAreReadWhateverItsProgramIsCalled)
{
  const QString program = FRoot.path() + "/bin/quillory";
  ASSERT_TRUE(QDir().mkpath(FRoot.path() + "/bin"));
  ASSERT_TRUE(QFile::copy(SupportFile("quillory-standin.sh"), program));
  ASSERT_TRUE(
      QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, QuilloryRegistryKey,
                                     "Program", program),
            0u);
  const QString jobs = FRoot.path() + "/jobs";
  ASSERT_TRUE(QDir().mkpath(jobs));
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Settings + "Quillory.ini", true);
    ini.WriteString("Config", "JobDir", jobs);
    ini.UpdateFile();
  }
  ScopedEnv tb("QY_THUNDERBIRD_DIR", Tb.toUtf8());
  TProgramStart start;
  start.SettingsFolder = Settings;
  start.IniName = Start.IniName;
  start.UserPath = Documents;
  TProgramWindow window = MakeZelvaneWindow(start);
  auto *form = dynamic_cast<TMainForm *>(window.Form.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Model().Start.QyPath, program);
  EXPECT_EQ(form->Model().JobDir, jobs + "/");
}

// A second start is told what the open window is doing (a backup, a restore or a move, also
// while its question waits), and only about an option it gave itself that the window cannot
// take: a start without the window's task folder takes the window's.
TEST_F(ZelvaneWindowTest, ASecondStartHearsWhatTheWindowDoesAndWhichOfItsOptionsItCannotTake)
{
  Start.Options.JobDir = Start.SettingsFolder + "tasks";
  TMainForm form(Start);
  form.show();
  ASSERT_TRUE(form.FormShow());
  Messages.clear();
  const auto secondStart = [&form](const QStringList &Params) {
    return form.HandOver(ParseZelvaneCommandLine(Params)).Refusal;
  };
  EXPECT_EQ(secondStart({"my mail"}), "");
  EXPECT_EQ(secondStart({"my mail", "-taskdir=" + Start.Options.JobDir}), "");
  EXPECT_EQ(secondStart({"my mail", "-taskdir=/elsewhere"}),
            "The open window cannot take the option \"taskdir\": close it, then start again.");
  EXPECT_EQ(secondStart({"my mail", "-logdir=/logs"}),
            "The open window cannot take the option \"logdir\": close it, then start again.");

  QStringList refusals;
  SetMessageHook([&](const TMessageRequest &Request) {
    Messages << Request.Text;
    refusals << secondStart({"my mail"});
    return std::optional<TModalResult>(Request.EscapeResult);
  });
  form.MoveMailData();
  form.StartRestore();
  ASSERT_GE(refusals.size(), 2) << Messages.join('\n').toStdString();
  EXPECT_EQ(refusals.first(), "The mail data are being moved. Please wait until it has finished.");
  EXPECT_EQ(refusals.last(), "A restore is running. Please wait until it has finished.");
  EXPECT_EQ(secondStart({"my mail"}), "");
}
