// Zelvane's mail settings form offscreen: what it loads and stores, its checks, the attachment
// list, the test mail against a real SMTP server, and its look light and dark.
#include "thunderbird/mailsettingsdlg.h"

#include "core/history.h"
#include "core/startup.h"
#include "dialogs/historylist.h"
#include "dialogs/progress.h"
#include "dialogs/radiogroup.h"
#include "formlook.h"
#include "modaldriver.h"
#include "support/smtppeer.h"
#include "support/testutil.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace taskfiles;
using namespace zelvane;

namespace {

// Returns settings with every field set, so a Load then Collect round trip shows each value comes
// back. Fields not assigned here, such as Attachments and CryptKey, keep what InitMailData gives
// them.
TMailData Filled()
{
  TMailData data;
  InitMailData(data);
  data.SMTP = QStringLiteral("smtp.example.org");
  data.Username = QStringLiteral("user");
  data.Password = QStringLiteral("pw");
  data.Sender = QStringLiteral("Backup");
  data.ReplyTo = QStringLiteral("me@example.org");
  // The three recipients carry the three list states: a bare address loads checked, '#' loads
  // partially checked and '*' loads unchecked.
  data.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  data.Subject = QStringLiteral("Backup %taskname%");
  data.Port = 587;
  data.SecureMode = stRequired;
  data.LogMode = mmError;
  data.ZipMode = zmYes;
  return data;
}

// Each test gets a fresh dialog. SetUp replaces its text prompt, so no modal input box opens and
// the answers come from FAnswers.
class MailDialogTest : public testing::Test {
 protected:
  TMailDialog FDialog;
  QStringList FAsked;    // the titles of the texts asked
  QStringList FAnswers;  // answers of the texts asked, in order; none left: cancelled
  void SetUp() override
  {
    // Each prompt's title is recorded before the answer is taken. Once FAnswers is empty the hook
    // returns false, which the dialog treats as a cancelled prompt; FAsked still counts it.
    FDialog.AskText = [this](const QString &Title, const QString &, QString &Text) {
      FAsked << Title;
      if (FAnswers.isEmpty())
        return false;
      Text = FAnswers.takeFirst();
      return true;
    };
  }
  // Collect fills both an out-parameter record and the mail mode. The helper hands back the record
  // and leaves the mode in the caller's variable.
  TMailData Collected(TMailMode &Mode)
  {
    TMailData data;
    FDialog.Collect(data, Mode);
    return data;
  }
};

}  // namespace

TEST_F(MailDialogTest, LoadsAndStoresEveryValue)
{
  const TMailData data = Filled();
  FDialog.Load(nullptr, QStringLiteral("Backup mail data: work"), data, mmError);
  EXPECT_TRUE(FDialog.rbError->isChecked());
  // The two-letter password "pw" shows as two U+25CF dots, not as its text. Collect below still
  // gives "pw" back.
  EXPECT_EQ(FDialog.edtSmtpPwd->text(), QString(2, QChar(0x25CF)));
  ASSERT_EQ(FDialog.lbRecipients->count(), 3);
  EXPECT_EQ(FDialog.lbRecipients->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(FDialog.lbRecipients->item(1)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(FDialog.lbRecipients->item(2)->checkState(), Qt::Unchecked);
  // The '#' marker is not part of the shown address.
  EXPECT_EQ(FDialog.lbRecipients->item(1)->text(), QStringLiteral("b@example.org"));
  TMailMode mode = mmNone;
  const TMailData back = Collected(mode);
  EXPECT_EQ(mode, mmError);
  // The first std::pair fixes the element type, so all seven string fields are checked in one
  // loop.
  for (const auto &[got, want] : {std::pair{back.SMTP, data.SMTP},
                                  {back.Username, data.Username},
                                  {back.Password, data.Password},
                                  {back.Sender, data.Sender},
                                  {back.ReplyTo, data.ReplyTo},
                                  {back.Recipients, data.Recipients},
                                  {back.Subject, data.Subject}})
    EXPECT_EQ(got, want);
  EXPECT_EQ(back.Port, 587);
  EXPECT_EQ(back.SecureMode, int(stRequired));
  EXPECT_EQ(back.LogMode, mmError);
  EXPECT_EQ(back.ZipMode, zmYes);
  // With zip mode zmYes and no encryption, the collected record carries no key.
  EXPECT_TRUE(back.CryptKey.isEmpty());
}

// Choosing a secure mode sets that mode's usual port only when the mode changes. stRequired to
// stImplicit gives 465. Choosing stImplicit again keeps the typed 2465. stNone gives 25.
TEST_F(MailDialogTest, SecureModeSetsThePortOnlyWhenItChanges)
{
  FDialog.Load(nullptr, QString(), Filled(), mmAlways);
  FDialog.SecureChosen(stImplicit);
  EXPECT_EQ(FDialog.edPort->value(), 465);
  FDialog.edPort->setValue(2465);
  FDialog.SecureChosen(stImplicit);
  EXPECT_EQ(FDialog.edPort->value(), 2465);
  FDialog.SecureChosen(stNone);
  EXPECT_EQ(FDialog.edPort->value(), 25);
}

// "Never" greys out the zip choice but does not reset it, so zmYes is still collected.
TEST_F(MailDialogTest, LogNeverDisablesTheZipChoiceAndKeepsIt)
{
  FDialog.Load(nullptr, QString(), Filled(), mmAlways);
  EXPECT_TRUE(FDialog.rgZip->isEnabled());
  FDialog.rbLogNever->click();
  EXPECT_FALSE(FDialog.rgZip->isEnabled());
  TMailMode mode;
  const TMailData back = Collected(mode);
  EXPECT_EQ(back.LogMode, mmNone);
  EXPECT_EQ(back.ZipMode, zmYes);
}

// Cancelling the key of an encrypted zip never leaves "Encrypted" without a key: the choice goes
// back and the user is told; with a key from before, "Encrypted" keeps that key.
TEST_F(MailDialogTest, EncryptedZipWithoutKeyIsNotTaken)
{
  int asked = 0;
  // The comma operator counts the prompt, then returns false, so every key request is cancelled.
  FDialog.AskCryptKey = [&asked](QString &) { return ++asked, false; };
  FDialog.Load(nullptr, QString(), Filled(), mmAlways);
  {
    TMessageLog messages;
    // The click asks for a key exactly once, and the cancel produces exactly one message.
    FDialog.rgZip->Button(zmEncrypt)->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(messages.Texts().size(), 1);
  }
  // The radio group falls back to the earlier choice, and Collect agrees.
  EXPECT_EQ(FDialog.rgZip->ItemIndex(), zmYes);
  TMailMode mode;
  EXPECT_EQ(Collected(mode).ZipMode, zmYes);

  // Second case: the loaded record already holds a key. Encrypt is taken with that key even though
  // the hook still cancels.
  TMailData keyed = Filled();
  keyed.ZipMode = zmNo;
  keyed.CryptKey = QStringLiteral("old key");
  FDialog.Load(nullptr, QString(), keyed, mmAlways);
  FDialog.rgZip->Button(zmEncrypt)->click();
  const TMailData back = Collected(mode);
  EXPECT_EQ(back.ZipMode, zmEncrypt);
  EXPECT_EQ(back.CryptKey, QStringLiteral("old key"));
  // A hook that supplies a key replaces the stored one when Encrypt is chosen again after No.
  FDialog.AskCryptKey = [](QString &Key) { return Key = QStringLiteral("new key"), true; };
  FDialog.rgZip->Button(zmNo)->click();
  FDialog.rgZip->Button(zmEncrypt)->click();
  EXPECT_EQ(Collected(mode).CryptKey, QStringLiteral("new key"));
}

// Each case breaks exactly one field of Filled(), so the single expected message shows which check
// caught it. A user name of two spaces counts as missing, and "me" is refused as a reply address.
TEST_F(MailDialogTest, ChecksInOrder)
{
  struct Case {
    const char *What;
    std::function<void(TMailData &)> Change;
    QString Message;
  } cases[] = {
      {"no server", [](TMailData &D) { D.SMTP.clear(); },
       QStringLiteral("Please specify an SMTP server!")},
      {"no user", [](TMailData &D) { D.Username = QStringLiteral("  "); },
       QStringLiteral("Please specify a user name!")},
      {"no recipient", [](TMailData &D) { D.Recipients.clear(); },
       QStringLiteral("Please specify at least one recipient!")},
      {"no address", [](TMailData &D) { D.ReplyTo = QStringLiteral("me"); },
       QStringLiteral("Please specify a valid reply address!")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    TMailData data = Filled();
    c.Change(data);
    FDialog.Load(nullptr, QString(), data, mmAlways);
    // Cleared per case, so the count below covers only this CheckInput call.
    FAsked.clear();
    TMessageLog messages;
    EXPECT_FALSE(FDialog.CheckInput());
    EXPECT_EQ(messages.Texts(), QStringList{c.Message});
    // Without a recipient the form goes on as if "Add recipient" had been clicked.
    EXPECT_EQ(FAsked.size(), data.Recipients.isEmpty() ? 1 : 0);
  }
  // The unchanged settings pass every check.
  FDialog.Load(nullptr, QString(), Filled(), mmAlways);
  EXPECT_TRUE(FDialog.CheckInput());
}

// OK closes the form only when the checks pass.
TEST_F(MailDialogTest, OkStaysOpenWhileTheChecksFail)
{
  // With the server empty, OK shows the check's message. result() stays 0 (neither accepted nor
  // rejected) until a server is typed.
  TMailData data = Filled();
  data.SMTP.clear();
  FDialog.Load(nullptr, QString(), data, mmAlways);
  {
    TMessageLog messages;
    FDialog.OKBtn->click();
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Please specify an SMTP server!")});
  }
  EXPECT_EQ(FDialog.result(), 0);
  FDialog.edServer->setEditText(QStringLiteral("smtp.example.org"));
  FDialog.OKBtn->click();
  EXPECT_EQ(FDialog.result(), int(QDialog::Accepted));
}

TEST_F(MailDialogTest, RecipientsAreAddedOnceEditedAndRemoved)
{
  FDialog.Load(nullptr, QString(), Filled(), mmAlways);
  FAnswers = {QStringLiteral(" new@example.org "), QStringLiteral("A@example.org"),
              QStringLiteral("x,y@example.org")};
  FDialog.AddRecipientClick();
  FDialog.AddRecipientClick();  // already listed (letter case aside)
  ASSERT_EQ(FDialog.lbRecipients->count(), 4);
  EXPECT_EQ(FDialog.lbRecipients->currentRow(), 3);
  EXPECT_EQ(FDialog.lbRecipients->item(3)->checkState(), Qt::Checked);
  FDialog.EditRecipientClick();
  EXPECT_EQ(FDialog.lbRecipients->item(3)->text(), QStringLiteral("xy@example.org"));
  TMessageLog messages;
  FDialog.lbRecipients->setCurrentRow(0);
  FDialog.RemoveRecipientClick();
  EXPECT_EQ(messages.Texts(),
            QStringList{QStringLiteral("Remove recipient:\r\na@example.org\r\nfrom list?")});
  TMailMode mode;
  EXPECT_EQ(Collected(mode).Recipients,
            QStringLiteral("#b@example.org,*c@example.org,xy@example.org"));
}

// A task with more than ten attachments keeps them all; "Add" refuses one more at ten, while
// the files picked at once are all taken.
TEST_F(MailDialogTest, MoreThanTenAttachmentsAreKept)
{
  // Twelve paths, two above the limit that Add enforces.
  QStringList files;
  for (int i = 0; i < 12; ++i)
    files << QStringLiteral("/data/f%1.txt").arg(i);
  TMailData data = Filled();
  data.Attachments = files.join(u',');
  FDialog.Load(nullptr, QString(), data, mmAlways);
  EXPECT_EQ(FDialog.Attachments(), files);
  TMailMode mode;
  EXPECT_EQ(Collected(mode).Attachments, files.join(u','));

  int picked = 0;
  // With twelve listed, both Add and Edit refuse with the limit message before the picker runs, so
  // picked stays 0.
  FDialog.PickFiles = [&picked](const QString &) {
    ++picked;
    return QStringList{QStringLiteral("/p/1"), QStringLiteral("/p/2"), QStringLiteral("/p/3")};
  };
  {
    TMessageLog messages;
    FDialog.AddAttachmentsClick();
    FDialog.EditAttachmentClick();
    EXPECT_EQ(messages.Texts(),
              QStringList(2, QStringLiteral("The maximum number of attachments is 10!")));
  }
  EXPECT_EQ(picked, 0);
  // With nine listed, Add is allowed and all three picked files are taken, giving twelve.
  data.Attachments = files.mid(0, 9).join(u',');
  FDialog.Load(nullptr, QString(), data, mmAlways);
  FDialog.AddAttachmentsClick();
  EXPECT_EQ(FDialog.Attachments().size(), 12);
  EXPECT_EQ(Collected(mode).Attachments.split(u',').size(), 12);
}

// Init reads the "MailTo"/"Address" history into the sender combo. After Collect and the dialog's
// end of scope, the history holds the sender and reply texts ahead of the older entry.
TEST_F(MailDialogTest, AddressListComesFromAndGoesToQuillorysIni)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("Quillory.ini"));
  SaveHistory(ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true,
              {QStringLiteral("old@example.org")}, false);
  {
    TMailDialog dialog;
    dialog.Init(ini);
    dialog.Load(nullptr, QString(), Filled(), mmAlways);
    EXPECT_EQ(dialog.edSender->count(), 1);
    EXPECT_EQ(dialog.edSender->itemText(0), QStringLiteral("old@example.org"));
    TMailData data;
    TMailMode mode;
    dialog.Collect(data, mode);
  }
  QStringList saved;
  LoadHistory(ini, QStringLiteral("MailTo"), QStringLiteral("Address"), saved, false);
  EXPECT_EQ(saved, (QStringList{QStringLiteral("Backup"), QStringLiteral("me@example.org"),
                                QStringLiteral("old@example.org")}));
}

// The test mail names the program with its file version in four parts, as the settings hold it.
TEST_F(MailDialogTest, TestMailNamesTheProgramsVersionInFourParts)
{
  const QString previous = ProgramVersionInfo.Version;
  ProgramVersionInfo.Version = QStringLiteral("5.10");
  const TTestMailSetup setup = FDialog.TestSetup();
  ProgramVersionInfo.Version = previous;
  EXPECT_EQ(setup.ProgramVersion, QStringLiteral("5.10.0.0"));
}

// The test button mails the recipients that are switched on and shows the outcome with the log.
TEST_F(MailDialogTest, TestMailReachesTheActiveRecipients)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--auth-optional")});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  TMailData data = Filled();
  data.SMTP = QStringLiteral("127.0.0.1");
  data.Port = peer.Port();
  data.SecureMode = stNone;
  data.Username = QStringLiteral("user");
  TmMailer mailer;
  FDialog.Load(&mailer, QString(), data, mmAlways);
  // Replaced so the log goes into the temporary folder and its path can be checked below.
  FDialog.TestSetup = [&dir] {
    TTestMailSetup setup;
    setup.ProgramName = QStringLiteral("Zelvane");
    setup.LogFile = dir.filePath(QStringLiteral("QySmtp.log"));
    setup.Now = QDateTime::currentDateTime();
    return setup;
  };
  bool statusShown = false;
  // Runs mid-send. It records whether the status window was up and the dialog disabled at that
  // moment; afterwards both must be undone.
  mailer.OnConnected = [&](TmMailer *) {
    statusShown =
        FDialog.StatusWindow() && FDialog.StatusWindow()->isVisible() && !FDialog.isEnabled();
  };
  QList<TTestMailOutcome> shown;
  QString shownLog;
  // Captures the outcome and log path instead of showing them.
  FDialog.ShowTestOutcome = [&](const TTestMailOutcome &Outcome, const QString &LogFile) {
    shown << Outcome;
    shownLog = LogFile;
  };
  FDialog.TestClick();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].Kind, TTestMailOutcome::tmSent) << shown[0].Text.toStdString();
  EXPECT_EQ(shownLog, dir.filePath(QStringLiteral("QySmtp.log")));
  EXPECT_TRUE(statusShown);
  EXPECT_TRUE(FDialog.isEnabled());
  EXPECT_FALSE(FDialog.StatusWindow()->isVisible());
  // Only a@ and b@ receive the mail. The partially checked '#b' is still mailed, while the
  // unchecked '*c' is left out.
  ASSERT_EQ(peer.MessageCount(), 1);
  QStringList envelope;
  for (const QJsonValue &value : peer.Envelope(1).value(QStringLiteral("rcpt_tos")).toArray())
    envelope << value.toString();
  EXPECT_EQ(envelope,
            (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}));
}

// The subject title passes to the picker without its ": work" suffix, as "Backup mail data".
TEST_F(MailDialogTest, PlaceholderReplacesTheSelectedSubjectText)
{
  TMailData data = Filled();
  data.Subject = QStringLiteral("Backup XX done");
  FDialog.Load(nullptr, QStringLiteral("Backup mail data: work"), data, mmAlways);
  QStringList actions;
  QString answer = QStringLiteral("%taskname%");
  FDialog.PickPlaceholder = [&](const QString &Action) {
    actions << Action;
    return answer;
  };
  // Characters 7 and 8 of "Backup XX done" are "XX". The first pick replaces them; the second
  // returns an empty text and changes nothing.
  FDialog.edSubject->lineEdit()->setSelection(7, 2);
  FDialog.PlaceholderClick();
  answer.clear();
  FDialog.PlaceholderClick();
  EXPECT_EQ(actions, QStringList(2, QStringLiteral("Backup mail data")));
  TMailMode mode;
  EXPECT_EQ(Collected(mode).Subject, QStringLiteral("Backup %taskname% done"));
}

// The address list serves both the sender and the reply-to; each history combo has its own.
TEST_F(MailDialogTest, EditedListsKeepTheTextsTyped)
{
  // Sender and reply share one address history, while the server combo keeps its own list.
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("Quillory.ini"));
  SaveHistory(ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true,
              {QStringLiteral("x@example.org"), QStringLiteral("y@example.org")}, false);
  TMailDialog dialog;
  dialog.Init(ini);
  dialog.Load(nullptr, QString(), Filled(), mmAlways);
  dialog.edServer->AssignList({QStringLiteral("a.example.org"), QStringLiteral("b.example.org")});
  dialog.edServer->setEditText(QStringLiteral("typed.example.org"));
  QStringList titles;
  dialog.EditList = [&titles](const QString &Title, QStringList &List) {
    titles << Title;
    List.removeFirst();
    return true;
  };
  EXPECT_TRUE(dialog.EditListOf(dialog.edReply));
  EXPECT_TRUE(dialog.EditListOf(dialog.edServer));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Reply address"), QStringLiteral("Server name")}));
  EXPECT_EQ(dialog.AddressHistory(), QStringList{QStringLiteral("y@example.org")});
  for (QComboBox *combo : {dialog.edSender, dialog.edReply}) {
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("y@example.org"));
  }
  EXPECT_EQ(dialog.edSender->currentText(), QStringLiteral("Backup"));
  EXPECT_EQ(dialog.edReply->currentText(), QStringLiteral("me@example.org"));
  EXPECT_EQ(dialog.edServer->HistoryList()->Texts(), QStringList{QStringLiteral("b.example.org")});
  EXPECT_EQ(dialog.edServer->currentText(), QStringLiteral("typed.example.org"));
  // This hook clears the list but returns false, so the edit is discarded and the history keeps
  // its one entry.
  dialog.EditList = [](const QString &, QStringList &List) { return List.clear(), false; };
  EXPECT_FALSE(dialog.EditListOf(dialog.edSender));
  EXPECT_EQ(dialog.AddressHistory().size(), 1);
}

TEST_F(MailDialogTest, Look)
{
  TMailData data = Filled();
  data.Attachments = QStringLiteral("/home/user/notes.txt,/home/user/list.csv");
  FDialog.Load(nullptr, QStringLiteral("Backup mail data"), data, mmAlways);
  // Sized to its hint before showing, so each style's snapshot does not depend on a default window
  // size.
  FDialog.resize(FDialog.sizeHint());
  FDialog.show();
  dialogtest::InBothStyles([this](const QString &Suffix) {
    dialogtest::CheckFormLook(FDialog, QStringLiteral("mail-settings") + Suffix);
  });
}
