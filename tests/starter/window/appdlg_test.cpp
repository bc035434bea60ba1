// The application dialog: the program checks of its Start buttons, the password question of a
// changed account, the choosers and its settings in Trovik's settings file.
#include "starter/appdlg.h"

#include "core/inifile.h"
#include "dialogs/passworddlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "support/testutil.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace trovik;
using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// Types Password into the new-password question and presses OK; with Cancel it cancels.
TModalDriver::TAction AnswerPassword(const QString &Password, bool Cancel = false)
{
  // The action runs later, when the question appears, so Password and Cancel are captured by value
  // rather than by reference.
  return On<TNewPwdDialog>([Password, Cancel](TNewPwdDialog &Form) {
    Form.edtPwd->setText(Password);
    (Cancel ? Form.CancelBtn : Form.OKBtn)->click();
    // A refused password leaves the question open after OK, so Cancel closes it and the question
    // never stays up after this action.
    if (Form.isVisible())
      Form.CancelBtn->click();
  });
}

}  // namespace

// Each case fills both fields but starts only the program of its mode, so a valid program in the
// other field never lets the dialog close.
TEST(AppDialog, StartChecksTheChosenProgram)
{
  QTemporaryDir dir;
  // The blank in "my viewer" is what makes quoting matter in the application cases below.
  const QString program = WriteFileIn(dir, QStringLiteral("my viewer"), "#!/bin/sh\n");
  const QString missing = dir.filePath(QStringLiteral("gone"));
  // mode is the mode expected after the start. closes means the dialog is accepted and no message
  // is shown.
  struct Case {
    TAppMode mode;
    QString fileManager, application;
    bool closes;
  } cases[] = {
      {amFileMgr, program, QString(), true},
      {amFileMgr, missing, program, false},
      {amFileMgr, dir.path(), QString(), false},  // a folder is no program
      {amApp, QString(), QLatin1Char('"') + program + QStringLiteral("\" --view /srv"), true},
      {amApp, program, program + QStringLiteral(" --view"), false},  // unquoted blank: "my"
      {amApp, QString(), missing + QStringLiteral(" -x"), false},
      {amApp, QString(), QString(), false},
  };
  // In the fifth case the unquoted command is cut at its first blank, to ".../my". That file does
  // not exist, so the start is refused even though a file manager is set.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.application.toStdString() + " " + c.fileManager.toStdString());
    // The log is created per case, so each case starts with no texts.
    TMessageLog messages;
    TAppDialog dialog;
    dialog.SetFileManager(c.fileManager);
    dialog.SetApplication(c.application);
    if (c.mode == amApp)
      dialog.StartApplication();
    else
      dialog.StartFileManager();
    // The mode follows the button pressed even when the start is refused.
    EXPECT_EQ(dialog.Mode(), c.mode);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes);
    // A refused start shows a message whose first text names the missing kind of program. A start
    // that closes the dialog shows none.
    EXPECT_EQ(messages.Texts().isEmpty(), c.closes);
    if (!c.closes)
      EXPECT_EQ(messages.Texts().value(0), c.mode == amApp
                                               ? QStringLiteral("Please specify an application!")
                                               : QStringLiteral("Please specify a file manager!"));
  }
}

// The question comes only when the account differs from the one passed to Execute, or when no
// password is known for it.
TEST(AppDialog, PasswordIsAskedForAnotherAccountOrWhenNoneIsKnown)
{
  QTemporaryDir dir;
  const QString program = WriteFileIn(dir, QStringLiteral("files"), "#!/bin/sh\n");
  struct Case {
    // An empty presetPwd stands for no known password. account is the name typed into the dialog.
    const char *presetPwd, *account;
    bool asked;
  } cases[] = {
      {"fixed pass 1", "backup", false},
      {"fixed pass 1", "Backup", true},  // another account: names are case-sensitive
      {"fixed pass 1", "operator", true},
      {"", "backup", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.account);
    TAppDialog dialog;
    // user always starts as "backup", so only an account other than "backup" counts as changed.
    QString user = QStringLiteral("backup"), pwd = QString::fromUtf8(c.presetPwd), app;
    // The fill action types the account and a program, then starts the file manager, which is what
    // may raise the question.
    const auto fill = On<TAppDialog>([&](TAppDialog &Form) {
      Form.SetAccount(QString::fromUtf8(c.account));
      Form.SetFileManager(program);
      Form.StartFileManager();
    });
    // The driver gets either one action or two. optional lets it be built in either branch and
    // still live through Execute.
    std::optional<TModalDriver> driver;
    if (c.asked)
      driver.emplace(std::initializer_list<TModalDriver::TAction>{
          fill, AnswerPassword(QStringLiteral("new pass 2"))});
    else
      driver.emplace(std::initializer_list<TModalDriver::TAction>{fill});
    // Execute hands back the account, the password and the chosen program through its reference
    // arguments.
    ASSERT_TRUE(dialog.Execute(user, pwd, app));
    EXPECT_EQ(user, QString::fromUtf8(c.account));
    // When the question was asked, its answer replaces the preset password. Otherwise the preset
    // is kept.
    EXPECT_EQ(pwd, c.asked ? QStringLiteral("new pass 2") : QString::fromUtf8(c.presetPwd));
    EXPECT_EQ(app, program);
  }
}

// Cancelling the question after a refused password makes Execute fail, yet the dialog keeps what
// was typed.
TEST(AppDialog, ShortPasswordIsRefusedAndCancelKeepsTheTexts)
{
  QTemporaryDir dir;
  const QString program = WriteFileIn(dir, QStringLiteral("tool"), "#!/bin/sh\n");
  TMessageLog messages;
  TAppDialog dialog;
  QString user = QStringLiteral("backup"), pwd, app;
  bool shortRefused = false;
  {
    TModalDriver driver({On<TAppDialog>([&](TAppDialog &Form) {
                           Form.SetApplication(program + QStringLiteral(" --all"));
                           Form.StartApplication();
                         }),
                         On<TNewPwdDialog>([&](TNewPwdDialog &Form) {
                           Form.edtPwd->setText(QStringLiteral("short"));
                           Form.OKBtn->click();
                           // OK with "short" must leave the question open. That is the refusal
                           // being recorded here.
                           shortRefused = Form.isVisible();
                           Form.CancelBtn->click();
                         })});
    EXPECT_FALSE(dialog.Execute(user, pwd, app));
  }
  EXPECT_TRUE(shortRefused);
  // The refusal shows at least one message.
  EXPECT_FALSE(messages.Texts().isEmpty());
  // A failed Execute leaves all three outputs as they were passed in.
  EXPECT_EQ(user, QStringLiteral("backup"));
  EXPECT_TRUE(pwd.isEmpty());
  EXPECT_TRUE(app.isEmpty());
  // the next call shows what was entered
  EXPECT_EQ(dialog.Application(), program + QStringLiteral(" --all"));
  EXPECT_EQ(dialog.Mode(), amApp);
}

// The stub records the folder each chooser opens in. The first choice of each field starts in the
// program folder; a later one starts in the folder of the field's program.
TEST(AppDialog, ChoosersFillTheFieldsAndStartInTheProgramsFolder)
{
  TAppDialog dialog;
  QStringList folders;
  QString next;
  dialog.SetProgramFolder(QStringLiteral("/usr/bin"));
  // The stub returns whatever next holds at the time of the call, so an empty next plays a chooser
  // that was cancelled.
  dialog.SetProgramChooser([&](const QString &, const QString &Folder) {
    folders << Folder;
    return next;
  });
  next = QStringLiteral("/opt/file manager/fm");
  dialog.SelectFileManager();
  next = QStringLiteral("/opt/tools/viewer");
  dialog.SelectApplication();
  next = QStringLiteral("/opt/my tools/editor");
  dialog.SelectApplication();
  next.clear();
  dialog.SelectFileManager();  // nothing chosen: the field stays
  // The second application choice opens in /opt/tools, the folder of the viewer chosen before it.
  // The last file-manager choice opens in "/opt/file manager".
  EXPECT_EQ(folders, QStringList({"/usr/bin", "/usr/bin", "/opt/tools", "/opt/file manager"}));
  EXPECT_EQ(dialog.FileManager(), QStringLiteral("/opt/file manager/fm"));
  // A chosen path with a blank is put into the field quoted.
  EXPECT_EQ(dialog.Application(), QStringLiteral("\"/opt/my tools/editor\""));
  // The history puts the latest choice first and keeps the quotes.
  EXPECT_EQ(dialog.Applications(), QStringList({"\"/opt/my tools/editor\"", "/opt/tools/viewer"}));
  // ProgramOf takes the quotes off again.
  EXPECT_EQ(TAppDialog::ProgramOf(dialog.Application()), QStringLiteral("/opt/my tools/editor"));
}

// WriteSettings adds its keys to an existing section and leaves other keys in it alone.
// ReadSettings restores the fields, the history and the size.
TEST(AppDialog, SettingsGoThroughTheSettingsFileObject)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Trovik.ini"));
  {
    TAppDialog dialog;
    dialog.SetFileManager(QStringLiteral("/usr/bin/fm"));
    dialog.SetProgramChooser(
        [](const QString &, const QString &) { return QStringLiteral("/usr/bin/viewer"); });
    dialog.SelectApplication();
    dialog.SetApplication(QStringLiteral("/usr/bin/viewer --all"));
    dialog.resize(500, 260);
    dialog.move(40, 30);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString(QStringLiteral("Applications"), QStringLiteral("Note"),
                    QStringLiteral("kept"));  // the section is not erased
    dialog.WriteSettings(ini, QStringLiteral("Applications"));
    // Nothing reaches the disk before UpdateFile, and the read below opens the file anew.
    ini.UpdateFile();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Applications"), QStringLiteral("Note"), QString()),
            QStringLiteral("kept"));
  TAppDialog again;
  again.ReadSettings(ini, QStringLiteral("Applications"));
  EXPECT_EQ(again.FileManager(), QStringLiteral("/usr/bin/fm"));
  EXPECT_EQ(again.Application(), QStringLiteral("/usr/bin/viewer --all"));
  EXPECT_EQ(again.Applications(), QStringList{QStringLiteral("/usr/bin/viewer")});
  EXPECT_EQ(again.size(), QSize(500, 260));
}

// The form is compared in both styles with the suffix each style passes, then rejected so Execute
// returns false.
TEST(AppDialogLook, InBothStyles)
{
  InBothStyles([](const QString &Suffix) {
    TAppDialog dialog;
    dialog.SetFileManager(QStringLiteral("/usr/bin/fm"));
    dialog.SetApplication(QStringLiteral("\"/opt/my tools/editor\" --new"));
    QString user = QStringLiteral("backup"), pwd, app;
    TModalDriver driver({On<TAppDialog>([&](TAppDialog &Form) {
      CheckFormLook(Form, QStringLiteral("application") + Suffix);
      Form.reject();
    })});
    EXPECT_FALSE(dialog.Execute(user, pwd, app));
  });
}
