// Trovik's mail settings dialog: load and collect, the port that follows the security mode, the
// recipient list, the close checks, the histories in Quillory's settings file, the test mail
// through a real SMTP server, and its look.
#include "starter/mailsettingsdlg.h"

#include "core/inifile.h"
#include "core/mailer.h"
#include "core/quillory.h"
#include "core/startup.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mailtestdlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "platform/opener.h"
#include "support/smtppeer.h"
#include "support/testutil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace trovik;
using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// Every field differs from its default. The password has a non-ASCII letter, and one recipient
// holds a comma inside quotes, so a round trip that split or recoded them would be caught.
TMailData SomeMail()
{
  TMailData mail;
  mail.SMTP = QStringLiteral("smtp.example.org");
  mail.Port = 587;
  mail.Username = QStringLiteral("ann");
  mail.Password = QStringLiteral("pässwort 1");
  mail.Sender = QStringLiteral("Backup server");
  mail.ReplyTo = QStringLiteral("ann@example.org");
  mail.Recipients = QStringLiteral("bob@example.org,\"Doe, John <john@example.org>\"");
  mail.Subject = QStringLiteral("Backups");
  mail.SecureMode = stRequired;
  mail.WriteLog = true;
  mail.Enabled = true;
  return mail;
}

// Compares field by field, one field at a time.
bool SameMail(const TMailData &A, const TMailData &B)
{
  return A.SMTP == B.SMTP && A.Port == B.Port && A.Username == B.Username &&
         A.Password == B.Password && A.Sender == B.Sender && A.ReplyTo == B.ReplyTo &&
         A.Recipients == B.Recipients && A.Subject == B.Subject && A.SecureMode == B.SecureMode &&
         A.WriteLog == B.WriteLog && A.Enabled == B.Enabled;
}

// Answers the address question with Text.
TModalDriver::TAction TypeAddress(const QString &Text)
{
  // TextFeld is a combo box, so the address is set as its edit text before OK.
  return On<TInputTextDialog>([Text](TInputTextDialog &Form) {
    Form.TextFeld->setEditText(Text);
    Form.OKBtn->click();
  });
}

}  // namespace

TEST(MailDialog, LoadAndCollectKeepEverySetting)
{
  TMailDialog dialog;
  const TMailData mail = SomeMail();
  dialog.Load(QStringLiteral("Send mail on errors"), false, mail);
  // A non-empty title with false shows the send box and hides the box that reveals the password.
  EXPECT_TRUE(dialog.SendBoxShown());
  EXPECT_FALSE(dialog.ShowPasswordBoxShown());
  // The password field shows one U+25CF bullet per character of the password, here 10.
  EXPECT_EQ(dialog.PasswordText(), QString(mail.Password.size(), QChar(0x25CF)));
  TMailData collected;
  dialog.Collect(collected);
  EXPECT_TRUE(SameMail(collected, mail));

  // With an empty title and true, the two boxes swap, and the defaults are shown unchanged.
  dialog.Load(QString(), true, DefaultMailValues());
  EXPECT_FALSE(dialog.SendBoxShown());
  EXPECT_TRUE(dialog.ShowPasswordBoxShown());
  EXPECT_TRUE(SameMail(dialog.Shown(), DefaultMailValues()));
}

// F1 opens the mail part of the options page, as in the other programs' mail settings.
TEST(MailDialog, F1OpensTheHelpOnMailSettings)
{
  // Only the last path section is kept, so the temporary folder in the target does not matter.
  struct TRecorder : platform::Opener {
    QStringList Opened;
    bool Open(const QString &Target) override
    {
      Opened << Target.section(u'/', -1);
      return true;
    }
  } recorder;
  QTemporaryDir dir;
  // std::exchange puts the temporary program folder in place and returns the old one for the
  // guard.
  const QString previousPath = std::exchange(PrgPath, dir.path() + "/bin/");
  platform::Opener *previous = platform::SetOpener(&recorder);
  // The guard restores the opener and the path even when an ASSERT below returns early.
  const auto restore = qScopeGuard([&] {
    platform::SetOpener(previous);
    PrgPath = previousPath;
  });
  // The help page is written in the help folder below the temporary program folder.
  QDir().mkpath(GetHelpFileName());
  QFile(GetHelpFileName() + "/qy-options.html").open(QIODevice::WriteOnly);
  TMailDialog dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // F1 goes to the focused control when there is one, as a key press would.
  QWidget *focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(focus, Qt::Key_F1);
  // The page is opened at its mail anchor.
  EXPECT_EQ(recorder.Opened, QStringList{"qy-options.html#mail"});
}

// Choosing another mode sets that mode's port: 465 for implicit, 25 for explicit and for required,
// even over a typed 2525. Choosing the mode already set keeps a typed port such as 587 or 1465.
TEST(MailDialog, SecureModeChoiceSetsThePort)
{
  struct Case {
    // from is the loaded mode, typedPort the port typed after loading, chosen the mode picked, and
    // port the expected result.
    int from, typedPort, chosen, port;
  } cases[] = {
      {stNone, 25, stImplicit, 465},
      {stImplicit, 2525, stExplicit, 25},  // a typed port gives way too
      {stExplicit, 587, stRequired, 25},
      {stExplicit, 587, stExplicit, 587},  // the same mode again leaves the port alone
      {stImplicit, 1465, stImplicit, 1465},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen);
    TMailDialog dialog;
    TMailData mail;
    mail.SecureMode = c.from;
    dialog.Load(QString(), false, mail);
    dialog.SetPort(c.typedPort);
    dialog.ChooseSecureMode(c.chosen);
    EXPECT_EQ(dialog.Shown().Port, c.port);
    EXPECT_EQ(dialog.Shown().SecureMode, c.chosen);
  }
}

TEST(MailDialog, RecipientsAreAddedOnceEditedAndRemoved)
{
  TMessageLog messages;
  TMailDialog dialog;
  TMailData mail;
  mail.Recipients = QStringLiteral("a@example.org,b@example.org,c@example.org");
  dialog.Load(QString(), false, mail);
  {
    // The two answers are used in order by the two AddRecipient calls below.
    TModalDriver driver({TypeAddress(QStringLiteral("b@example.org")),
                         TypeAddress(QStringLiteral("d@example.org"))});
    dialog.AddRecipient();  // already listed: nothing changes
    dialog.AddRecipient();
  }
  EXPECT_EQ(dialog.Shown().Recipients,
            QStringLiteral("a@example.org,b@example.org,c@example.org,d@example.org"));
  {
    TModalDriver driver({TypeAddress(QStringLiteral("Bob <b@example.org>"))});
    dialog.SelectRecipient(1);
    dialog.EditRecipient();
  }
  EXPECT_EQ(dialog.Shown().Recipients, QStringLiteral("a@example.org,\"Bob <b@example.org>\","
                                                      "c@example.org,d@example.org"));
  // Each removal asks first. The first question is answered No, so Bob stays and the first text
  // names him.
  messages.Answer = mrNo;
  dialog.RemoveRecipient();
  messages.Answer = mrYes;
  dialog.SelectRecipient(3);
  dialog.RemoveRecipient();  // the last one: the one before it is selected
  dialog.RemoveRecipient();
  EXPECT_EQ(dialog.Shown().Recipients, QStringLiteral("a@example.org,\"Bob <b@example.org>\""));
  // Each of the three removals asked one question, and each question names the address it would
  // remove.
  ASSERT_EQ(messages.Texts().size(), 3);
  EXPECT_TRUE(messages.Texts().at(0).contains(QStringLiteral("Bob <b@example.org>")));
  EXPECT_TRUE(messages.Texts().at(1).contains(QStringLiteral("d@example.org")));
  EXPECT_TRUE(messages.Texts().at(2).contains(QStringLiteral("c@example.org")));
}

TEST(MailDialog, OkWithoutServerOrRecipientStaysOpen)
{
  TMessageLog messages;
  TMailDialog dialog;
  TMailData mail;
  bool result = false;
  {
    TModalDriver driver({On<TMailDialog>([](TMailDialog &Form) {
                           // With no server, OK shows the server message and the dialog stays
                           // open.
                           Form.accept();
                           EXPECT_TRUE(Form.isVisible());
                           // a server without a recipient: the error, and at once the question
                           // for a new recipient
                           Form.SetServer(QStringLiteral("smtp.example.org"));
                           Form.accept();
                           EXPECT_TRUE(Form.isVisible());
                           Form.accept();
                         }),
                         TypeAddress(QStringLiteral("ops@example.org"))});
    // A successful Execute writes the shown settings back into mail.
    result = dialog.Execute(QString(), false, mail);
  }
  EXPECT_THAT(messages.Texts(),
              testing::ElementsAre(QStringLiteral("Please specify an SMTP server!"),
                                   QStringLiteral("Please specify at least one recipient!")));
  EXPECT_TRUE(result);
  EXPECT_EQ(mail.SMTP, QStringLiteral("smtp.example.org"));
  EXPECT_EQ(mail.Recipients, QStringLiteral("ops@example.org"));
}

TEST(MailDialog, CancelLeavesTheSettings)
{
  TMailDialog dialog;
  TMailData mail = SomeMail();
  TModalDriver driver({On<TMailDialog>([](TMailDialog &Form) {
    // The mode and the server are changed only so that Cancel has something to discard.
    Form.ChooseSecureMode(stImplicit);
    Form.SetServer(QStringLiteral("other.example.org"));
    Form.reject();
  })});
  EXPECT_FALSE(dialog.Execute(QString(), false, mail));
  EXPECT_TRUE(SameMail(mail, SomeMail()));
}

// The histories are read from the settings file given first and written back to it when the dialog
// is destroyed.
TEST(MailDialog, HistoriesOfferASenderInBothListsAndLiveInTheSettingsFile)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("Quillory.ini"));
  {
    // One server history entry and one address entry are seeded, under the keys the dialog reads.
    TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
    file.WriteString(QStringLiteral("SmtpServer"), QStringLiteral("History0"),
                     QStringLiteral("mail.example.org"));
    file.WriteString(QStringLiteral("MailTo"), QStringLiteral("Address0"),
                     QStringLiteral("old@example.org"));
    file.UpdateFile();
  }
  {
    TMailDialog dialog;
    dialog.LoadFromIni(ini);
    // A second file is ignored; it is not even created, as the last check shows.
    dialog.LoadFromIni(dir.filePath(QStringLiteral("other.ini")));  // only the first counts
    EXPECT_EQ(dialog.ServerItems(), QStringList{QStringLiteral("mail.example.org")});
    TMailData mail = SomeMail();
    mail.Sender = QStringLiteral("sender@example.org");
    dialog.Load(QString(), false, mail);
    // Collect adds the shown values to the histories. The second Load then offers them.
    dialog.Collect(mail);
    dialog.Load(QString(), false, mail);
    // Sender and Reply-To offer one list: the reply address, then the sender, then the address
    // read from the file.
    const QStringList offered{QStringLiteral("ann@example.org"),
                              QStringLiteral("sender@example.org"),
                              QStringLiteral("old@example.org")};
    EXPECT_EQ(dialog.SenderItems(), offered);
    EXPECT_EQ(dialog.ReplyToItems(), offered);
    // The new server comes before the one read from the file.
    EXPECT_EQ(dialog.ServerItems(), QStringList({"smtp.example.org", "mail.example.org"}));
    EXPECT_EQ(dialog.UserItems(), QStringList{QStringLiteral("ann")});
  }
  // written back when the dialog goes
  TMailDialog again;
  again.LoadFromIni(ini);
  again.Load(QString(), false, TMailData());
  EXPECT_EQ(again.SenderItems().value(1), QStringLiteral("sender@example.org"));
  EXPECT_EQ(again.ServerItems(), QStringList({"smtp.example.org", "mail.example.org"}));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.ini"))));
}

TEST(MailDialog, TestMailReachesTheServerAndTheLogKeepsNoSecret)
{
  REQUIRE_SMTP_PEER();
  // The peer asks for this login, so the test mail must authenticate.
  TSmtpPeer peer({QStringLiteral("--user"), QStringLiteral("mailuser"),
                  QStringLiteral("--password"), QStringLiteral("Secret pass 1")});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("SmtpLog.txt"));
  TMailDialog dialog;
  // The second argument is the file the SMTP dialogue is logged to.
  dialog.SetTestMail(QString(), log, QStringLiteral("Trovik 1.0"));
  TMailData mail;
  mail.SMTP = QStringLiteral("127.0.0.1");
  mail.Port = peer.Port();
  mail.Username = QStringLiteral("mailuser");
  mail.Password = QStringLiteral("Secret pass 1");
  mail.Sender = QStringLiteral("backup@example.org");
  mail.Recipients = QStringLiteral("ops@example.org");
  mail.WriteLog = true;
  dialog.Load(QString(), false, mail);
  QString shown, shownLog;
  {
    TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
      // The result text and log path are read before accept closes the result dialog.
      shown = Form.stInfo->text();
      shownLog = Form.LogFile();
      Form.accept();
    })});
    EXPECT_TRUE(dialog.SendTestMail()) << shown.toStdString();
  }
  EXPECT_EQ(shown, QStringLiteral("The test mail was sent."));
  EXPECT_EQ(shownLog, log);
  ASSERT_EQ(peer.MessageCount(), 1);
  // Messages are counted from 1.
  EXPECT_EQ(peer.Envelope(1).value(QStringLiteral("login")).toString(), QStringLiteral("mailuser"));
  EXPECT_TRUE(peer.Raw(1).contains("Subject: Trovik test mail")) << peer.Raw(1).constData();

  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Client lines are logged with a "C: " prefix.
  EXPECT_TRUE(text.contains("C: MAIL FROM:<backup@example.org>")) << text.constData();
  // The log holds no trace of the login: no plain password, no base64 of it, none of the 23-byte
  // PLAIN credential (NUL, user, NUL, password), none of the user name, and no 334 challenge line.
  for (const QByteArray &secret :
       {QByteArray("Secret pass 1"), QByteArray("Secret pass 1").toBase64(),
        QByteArray("\0mailuser\0Secret pass 1", 23).toBase64(), QByteArray("mailuser").toBase64(),
        QByteArray(" 334 ")})
    EXPECT_FALSE(text.contains(secret)) << secret.constData() << " in\n" << text.constData();
}

// A server that takes the mail for one recipient and refuses another: the test did not pass.
TEST(MailDialog, ATestMailThatARecipientMissedIsNoSuccess)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--refuse"), QStringLiteral("gone@example.org")});
  ASSERT_GT(peer.Port(), 0);
  TMailDialog dialog;
  dialog.SetTestMail(QString(), QString(), QStringLiteral("Trovik 1.0"));
  TMailData mail;
  mail.SMTP = QStringLiteral("127.0.0.1");
  mail.Port = peer.Port();
  mail.Sender = QStringLiteral("backup@example.org");
  mail.Recipients = QStringLiteral("ops@example.org,gone@example.org");
  dialog.Load(QString(), false, mail);
  QString shown;
  {
    TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
      shown = Form.stInfo->text();
      Form.accept();
    })});
    // One accepted recipient is not enough: the test fails, and the text names the refused
    // address.
    EXPECT_FALSE(dialog.SendTestMail());
  }
  EXPECT_TRUE(shown.startsWith(QStringLiteral("The test mail could not be sent:")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("gone@example.org"))) << shown.toStdString();
}

// A server alone is not enough: the recipient message is shown and no test dialog comes up.
TEST(MailDialog, TestMailNeedsAServerAndARecipient)
{
  TMessageLog messages;
  TMailDialog dialog;
  TMailData mail;
  mail.SMTP = QStringLiteral("127.0.0.1");
  dialog.Load(QString(), false, mail);
  EXPECT_FALSE(dialog.SendTestMail());
  EXPECT_EQ(messages.Texts(),
            QStringList{QStringLiteral("Please specify at least one recipient!")});
}

// The result of Execute is not checked; the action rejects the form after comparing its look.
TEST(MailDialogLook, InBothStyles)
{
  InBothStyles([](const QString &Suffix) {
    TMailDialog dialog;
    TModalDriver driver({On<TMailDialog>([&](TMailDialog &Form) {
      CheckFormLook(Form, QStringLiteral("mailsettings") + Suffix);
      Form.reject();
    })});
    TMailData mail = SomeMail();
    dialog.Execute(QStringLiteral("Send mail on errors"), false, mail);
  });
}
