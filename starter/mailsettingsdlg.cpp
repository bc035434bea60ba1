/*
 * Builds the mail settings dialog and moves a TMailData between its controls and the caller. Load
 * fills the controls, Shown reads them back into a fresh TMailData, and Collect also pushes the
 * chosen server, account, sender and reply-to onto their histories. Execute chains these around
 * the modal loop, and done keeps the dialog open on OK until CanClose passes. The password never
 * sits in an editable control: FMailPwd holds it, and ShowPasswordText mirrors it as dots or plain
 * text. The histories are read once by LoadFromIni and written by SaveHistories, which the
 * destructor also calls.
 */
#include "starter/mailsettingsdlg.h"

#include "core/delimitedtext.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/history.h"
#include "core/mailer.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/historylist.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mailtestdlg.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "starter/mailsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

namespace trovik {

namespace {

constexpr int ServerLines = 15;  // the drop-down count of the server and account lists
// ChooseSecureMode puts ImplicitPort into the port box for stImplicit and PlainPort for every
// other mode; PlainPort is also the box's value until Load sets the stored port.
constexpr int ImplicitPort = 465;
constexpr int PlainPort = 25;
// Repeated once per password character while the password is hidden.
constexpr QChar PasswordDot(0x25CF);

// The combo is editable but NoInsert keeps typed text out of its items, so only Collect adds
// history entries, and text typed before a Cancel leaves the list unchanged.
QComboBox *HistoryBox(QWidget *Parent, const char *Name)
{
  auto *box = ObjectNamed(new QComboBox(Parent), Name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(ServerLines);
  box->setMinimumContentsLength(24);
  return box;
}

// addItems on an empty box makes the first item current and shows it, so the edit text is set
// last; that way Mail's value is shown, not the first history entry.
void SetComboText(QComboBox *Box, const QStringList &Items, const QString &Text)
{
  Box->clear();
  Box->addItems(Items);
  Box->setEditText(Text);
}

}  // namespace

// Creates every control and connects each to the member that does the work. It lays the form out
// in two columns, the fields on the left and the recipients on the right, with the mail boxes and
// the test, OK and Cancel buttons below.
TMailDialog::TMailDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("MailDialog"));
  setWindowTitle(_("Mail settings"));

  cbServer = HistoryBox(this, "cbServer");
  edPort = ObjectNamed(new QSpinBox(this), "edPort");
  edPort->setRange(1, 65535);  // every TCP port
  edPort->setValue(PlainPort);
  GroupBox1 = ObjectNamed(new QGroupBox(_("Use secure data connection"), this), "GroupBox1");
  cbSecure = ObjectNamed(new QComboBox(GroupBox1), "cbSecure");
  cbSecure->addItems(
      {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")});
  // activated fires only on a user's choice, not on setCurrentIndex, so Load never rewrites the
  // port through this connection.
  connect(cbSecure, &QComboBox::activated, this, [this](int Index) { ChooseSecureMode(Index); });
  auto *secureLayout = new QVBoxLayout(GroupBox1);
  secureLayout->addWidget(cbSecure);

  cbUser = HistoryBox(this, "cbUser");
  edSmtpPwd = ObjectNamed(new QLineEdit(this), "edSmtpPwd");
  // The field only displays the password: it changes through bbPassword, and without focus no
  // typing can reach it.
  edSmtpPwd->setReadOnly(true);
  edSmtpPwd->setFocusPolicy(Qt::NoFocus);
  edSmtpPwd->setToolTip(_("Click button to enter password"));
  bbPassword = MakeGlyphButton(this, "bbPassword", _("Password..."), QStyle::SP_DialogApplyButton);
  bbPassword->setToolTip(_("Click button to enter password"));
  connect(bbPassword, &QPushButton::clicked, this, [this] { EnterPassword(); });
  cbShowPwd = ObjectNamed(new QCheckBox(_("Show password"), this), "cbShowPwd");
  // Toggling only redraws the field from FMailPwd; the stored password stays the same.
  connect(cbShowPwd, &QCheckBox::toggled, this, [this] { ShowPasswordText(); });
  cbSender = HistoryBox(this, "cbSender");
  cbReply = HistoryBox(this, "cbReply");
  edSubject = ObjectNamed(new QLineEdit(this), "edSubject");

  lbRecipients = ObjectNamed(new QListWidget(this), "lbRecipients");
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipient(); });
  btnAdd = MakeGlyphButton(this, "btnAdd", _("Add recipient"), QStyle::SP_FileDialogNewFolder);
  btnEdit =
      MakeGlyphButton(this, "btnEdit", _("Edit recipient"), QStyle::SP_FileDialogDetailedView);
  btnRemove = MakeGlyphButton(this, "btnRemove", _("Remove recipient"), QStyle::SP_TrashIcon);
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddRecipient(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { EditRecipient(); });
  connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveRecipient(); });

  cbMail = ObjectNamed(new QCheckBox(this), "cbMail");
  cbMailLog = ObjectNamed(new QCheckBox(_("Write communication log to file"), this), "cbMailLog");
  btnTest = MakeGlyphButton(this, "btnTest", _("Send test mail"), QStyle::SP_ArrowRight);
  connect(btnTest, &QPushButton::clicked, this, [this] { SendTestMail(); });
  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);

  auto *serverRow = new QHBoxLayout;
  serverRow->addWidget(cbServer, 1);
  auto *portLabel = new QLabel(_("Port:"), this);
  portLabel->setBuddy(edPort);
  serverRow->addWidget(portLabel);
  serverRow->addWidget(edPort);
  auto *passwordRow = new QHBoxLayout;
  passwordRow->addWidget(edSmtpPwd, 1);
  passwordRow->addWidget(bbPassword);

  // The labels of rows with more than one control lead to the first of them.
  auto *serverLabel = new QLabel(_("SMTP server:"), this);
  serverLabel->setBuddy(cbServer);
  auto *passwordLabel = new QLabel(_("Password:"), this);
  passwordLabel->setBuddy(bbPassword);
  auto *fields = new QFormLayout;
  fields->addRow(serverLabel, serverRow);
  fields->addRow(GroupBox1);
  fields->addRow(_("User name:"), cbUser);
  fields->addRow(passwordLabel, passwordRow);
  fields->addRow(QString(), cbShowPwd);
  fields->addRow(_("Sender:"), cbSender);
  fields->addRow(_("Reply-To:"), cbReply);
  fields->addRow(_("Subject:"), edSubject);

  auto *recipientButtons = new QHBoxLayout;
  recipientButtons->addWidget(btnAdd);
  recipientButtons->addWidget(btnEdit);
  recipientButtons->addWidget(btnRemove);
  auto *recipients = new QVBoxLayout;
  auto *recipientLabel = new QLabel(_("Recipients:"), this);
  recipientLabel->setBuddy(lbRecipients);
  recipients->addWidget(recipientLabel);
  recipients->addWidget(lbRecipients, 1);
  recipients->addLayout(recipientButtons);

  auto *columns = new QHBoxLayout;
  columns->addLayout(fields, 1);
  columns->addSpacing(ScaleForForm(8, this));
  columns->addLayout(recipients, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnTest);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto *layout = new QVBoxLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addLayout(columns, 1);
  layout->addWidget(cbMail);
  layout->addWidget(cbMailLog);
  layout->addLayout(buttons);

  InstallHintKey(this);
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          [] { ShowHelp(QStringLiteral("qy-options.html#mail")); });
  // The button glyphs are sized for 96 pixels per inch and are scaled to the form's actual
  // density.
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

TMailDialog::~TMailDialog()
{
  // SaveHistories can raise EWriteError, and an exception must not leave a destructor, so any
  // failure is swallowed here.
  try {
    SaveHistories();
  } catch (...) {
    // the histories are a convenience; the program ends anyway
  }
}

void TMailDialog::LoadFromIni(const QString &IniName)
{
  // Only the first non-empty name counts: a later call, even with another file, neither reloads
  // nor changes where SaveHistories writes.
  if (!FIniName.isEmpty() || IniName.isEmpty())
    return;
  FIniName = IniName;
  LoadComboHistory(FIniName, QLatin1String(SmtpServerHistory), cbServer);
  LoadComboHistory(FIniName, QLatin1String(MailUserHistory), cbUser);
  LoadHistory(FIniName, QLatin1String(MailToHistory), QLatin1String(MailToHistoryPrefix), FHistory,
              false);
}

void TMailDialog::SaveHistories()
{
  // Without LoadFromIni there is no file, so the histories live only as long as the dialog.
  if (FIniName.isEmpty())
    return;
  SaveComboHistory(FIniName, QLatin1String(SmtpServerHistory), true, cbServer);
  SaveComboHistory(FIniName, QLatin1String(MailUserHistory), true, cbUser);
  SaveHistory(FIniName, QLatin1String(MailToHistory), QLatin1String(MailToHistoryPrefix), true,
              FHistory, false);
}

void TMailDialog::SetTestMail(const QString &MailerFolder, const QString &LogName,
                              const QString &UserAgent)
{
  FMailerFolder = MailerFolder;
  FLogName = LogName;
  FUserAgent = UserAgent;
}

// Replaces the state of every control from Mail. FHistory should already be loaded by LoadFromIni,
// because the sender and reply-to boxes are filled from it here.
void TMailDialog::Load(const QString &Prompt, bool ShowPwd, const TMailData &Mail)
{
  cbShowPwd->setVisible(ShowPwd);
  // Each run starts with the password hidden, even when it was shown the last time.
  cbShowPwd->setChecked(false);
  cbMail->setText(Prompt);
  cbMail->setVisible(!Prompt.isEmpty());
  cbServer->setEditText(Mail.SMTP);
  cbUser->setEditText(Mail.Username);
  // FMailPwd is set before ShowPasswordText, which draws the field from it.
  FMailPwd = Mail.Password;
  ShowPasswordText();
  SetComboText(cbSender, FHistory, Mail.Sender);
  SetComboText(cbReply, FHistory, Mail.ReplyTo);
  lbRecipients->clear();
  // An entry of nothing but blanks is dropped; any other entry keeps the text FromCommaText gives
  // it, untrimmed.
  for (const QString &recipient : FromCommaText(Mail.Recipients))
    if (!recipient.trimmed().isEmpty())
      lbRecipients->addItem(recipient);
  // Modes outside 0..3 are clamped, so 7 becomes 3 and -1 becomes 0. FSecureMode is set too, so
  // that choosing the loaded mode again later leaves the port alone.
  FSecureMode = qBound(0, Mail.SecureMode, 3);
  cbSecure->setCurrentIndex(FSecureMode);
  // The port is set after the mode, so the stored port is kept. The spin box clamps it to
  // 1..65535, so a stored 0 shows as 1.
  edPort->setValue(Mail.Port);
  edSubject->setText(Mail.Subject);
  cbMailLog->setChecked(Mail.WriteLog);
  cbMail->setChecked(Mail.Enabled);
  // The box's text is this use's: letters are given after it.
  AssignDialogMnemonics(this);
}

// Reads without side effects. Every text is trimmed except the subject, and the password comes
// from FMailPwd, not from the display field.
TMailData TMailDialog::Shown() const
{
  TMailData mail;
  mail.SMTP = cbServer->currentText().trimmed();
  mail.Port = edPort->value();
  mail.Username = cbUser->currentText().trimmed();
  mail.Password = FMailPwd;
  mail.Sender = cbSender->currentText().trimmed();
  mail.ReplyTo = cbReply->currentText().trimmed();
  QStringList recipients;
  for (int i = 0; i < lbRecipients->count(); ++i)
    recipients << lbRecipients->item(i)->text();
  mail.Recipients = ToCommaText(recipients);
  mail.SecureMode = FSecureMode;
  mail.Subject = edSubject->text();
  mail.WriteLog = cbMailLog->isChecked();
  mail.Enabled = cbMail->isChecked();
  return mail;
}

// The server and the account go to their own boxes; the sender and the reply-to address both go
// into FHistory, which feeds both address boxes and the recipient prompts.
void TMailDialog::Collect(TMailData &Mail)
{
  Mail = Shown();
  AddToComboHistory(cbServer, Mail.SMTP);
  AddToComboHistory(cbUser, Mail.Username);
  AddToHistoryDefault(FHistory, Mail.Sender);
  AddToHistoryDefault(FHistory, Mail.ReplyTo);
}

// Cancel returns before Collect, so Mail and every history stay as they were.
bool TMailDialog::Execute(const QString &Prompt, bool ShowPwd, TMailData &Mail)
{
  Load(Prompt, ShowPwd, Mail);
  PlaceForm(this, DefaultPos);
  if (exec() != QDialog::Accepted)
    return false;
  Collect(Mail);
  return true;
}

// Mode numbers outside 0..3 are ignored. Choosing the current mode again keeps a port the user may
// have typed; going from 0 to 3 sets 465, and going from 3 to 1 sets 25.
void TMailDialog::ChooseSecureMode(int Mode)
{
  if (Mode < 0 || Mode > 3)
    return;
  // Setting the index here makes a direct call look the same as a choice made in the list.
  cbSecure->setCurrentIndex(Mode);
  if (Mode == FSecureMode)
    return;
  edPort->setValue(Mode == stImplicit ? ImplicitPort : PlainPort);
  FSecureMode = Mode;
}

void TMailDialog::AddRecipient()
{
  QString text;
  // Cancel in the prompt adds nothing.
  if (!InputTextHistory(GetCursorPosition(), D_("New mail recipient"), D_("Address:"), false,
                        QString(), &FHistory, false, text))
    return;
  text = text.trimmed();
  if (text.isEmpty())
    return;
  // Only exact, case-sensitive duplicates are skipped, silently: "A@x" and "a@x" are both kept.
  for (int i = 0; i < lbRecipients->count(); ++i)
    if (lbRecipients->item(i)->text() == text)
      return;
  lbRecipients->addItem(text);
  // The new row is selected, so Edit and Remove act on it next.
  lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

void TMailDialog::EditRecipient()
{
  const int row = lbRecipients->currentRow();
  // Nothing is selected: there is nothing to edit.
  if (row < 0 || row >= lbRecipients->count())
    return;
  QString text = lbRecipients->item(row)->text();
  if (!InputTextHistory(GetCursorPosition(), D_("Edit mail recipient"), D_("Address:"), false,
                        QString(), &FHistory, false, text))
    return;
  text = text.trimmed();
  // A text emptied in the prompt keeps the old entry, since only RemoveRecipient removes one;
  // duplicates are not checked on edit.
  if (!text.isEmpty())
    lbRecipients->item(row)->setText(text);
}

void TMailDialog::RemoveRecipient()
{
  const int row = lbRecipients->currentRow();
  if (row < 0 || row >= lbRecipients->count())
    return;
  if (!ConfirmDialog(TryFormat(D_("Remove recipient:\r\n%s\r\nfrom list?"),
                               {lbRecipients->item(row)->text()})))
    return;
  // takeItem hands the item to the caller, so it is deleted here.
  delete lbRecipients->takeItem(row);
  if (lbRecipients->count() > 0)
    lbRecipients->setCurrentRow(qMin(row, lbRecipients->count() - 1));
}

void TMailDialog::SelectRecipient(int Row) { lbRecipients->setCurrentRow(Row); }

void TMailDialog::EnterPassword()
{
  // the text as typed: an account password is not limited to a code page
  QString password = FMailPwd;
  TNewPwdDialog dialog(this);
  // The dialog edits a copy, so FMailPwd changes only when the dialog is confirmed.
  if (dialog.Execute(TopLeftPos(bbPassword), windowTitle(), password, false, false, 8)) {
    FMailPwd = password;
    ShowPasswordText();
  }
}

void TMailDialog::ShowPassword(bool Show) { cbShowPwd->setChecked(Show); }

void TMailDialog::ShowPasswordText()
{
  // Hidden, the field shows one dot per character, so "abc" shows three dots: the length shows but
  // not the text.
  edSmtpPwd->setText(cbShowPwd->isChecked() ? FMailPwd : QString(FMailPwd.size(), PasswordDot));
}

// Uses the settings on screen, not the last collected ones, so a test needs no OK first.
bool TMailDialog::SendTestMail()
{
  const TMailData mail = Shown();
  // The server is checked first: when both are missing, only the server error is shown.
  if (mail.SMTP.isEmpty() || mail.Recipients.isEmpty()) {
    ErrorDialog(mail.SMTP.isEmpty() ? D_("Please specify an SMTP server!")
                                    : D_("Please specify at least one recipient!"));
    return false;
  }
  // Each test gets a fresh mailer, so nothing from an earlier test carries over; its TLS files
  // come from the folder SetTestMail was given.
  TmMailer mailer(nullptr, StarterMailerTls(FMailerFolder));
  mailer.SetContentType(ctUtf8);
  // The dialog stays disabled while the send runs, so no second test and no OK can start in the
  // meantime.
  setEnabled(false);
  const bool sent = trovik::SendTestMail(mail, FLogName, FUserAgent, mailer);
  setEnabled(true);
  QStringList errors;
  // Each error the mailer recorded becomes one line of the failure message.
  for (const TSendError &error : mailer.ErrorList())
    errors << error.ErrMsg;
  // The log path is passed only when logging was on, so otherwise the status window offers no log.
  const QString log = mail.WriteLog ? mailer.Logname() : QString();
  if (sent)
    ShowMailTestDialog(_("The test mail was sent."), log, mtInformation);
  else
    ShowMailTestDialog(
        _("The test mail could not be sent:") + QLatin1Char('\n') + errors.join(QLatin1Char('\n')),
        log, mtError);
  return sent;
}

QString TMailDialog::PasswordText() const { return edSmtpPwd->text(); }
QStringList TMailDialog::AddressHistory() const { return FHistory; }
QStringList TMailDialog::SenderItems() const { return ComboItems(cbSender); }
QStringList TMailDialog::ReplyToItems() const { return ComboItems(cbReply); }
QStringList TMailDialog::ServerItems() const { return ComboItems(cbServer); }
QStringList TMailDialog::UserItems() const { return ComboItems(cbUser); }
void TMailDialog::SetServer(const QString &Text) { cbServer->setEditText(Text); }
void TMailDialog::SetPort(int Port) { edPort->setValue(Port); }
bool TMailDialog::SendBoxShown() const { return !cbMail->isHidden(); }
bool TMailDialog::ShowPasswordBoxShown() const { return !cbShowPwd->isHidden(); }

// Checks the controls, not Mail; a server of blanks only counts as missing.
bool TMailDialog::CanClose()
{
  if (cbServer->currentText().trimmed().isEmpty()) {
    ErrorDialog(D_("Please specify an SMTP server!"));
    cbServer->setFocus();
    return false;
  }
  if (lbRecipients->count() == 0) {
    ErrorDialog(D_("Please specify at least one recipient!"));
    // With no recipient the add prompt opens at once; the dialog stays open whatever that prompt
    // returns.
    AddRecipient();
    return false;
  }
  return true;
}

void TMailDialog::done(int Result)
{
  // Only OK is checked, so Cancel and closing the window always end the dialog.
  if (Result == QDialog::Accepted && !CanClose())
    return;
  QDialog::done(Result);
}

}  // namespace trovik
