/*
 * Builds the mail settings form for one task and moves TMailData in and out of it. Load fills the
 * controls from the data and mode; Values reads them back; Collect also adds the values to the
 * histories; Execute runs Load, the modal loop and Collect. done makes OK wait on CheckInput. The
 * handlers never open a dialog themselves: they call function members (AskMailPassword,
 * AskCryptKey, AskText, PickFiles, EditList, PickPlaceholder, TestSetup, ShowTestOutcome), which
 * the constructor fills with the real prompts. Init loads the histories once, and the destructor
 * writes the address history back.
 */
#include "thunderbird/mailsettingsdlg.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/history.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/historyeditor.h"
#include "dialogs/historylist.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mailtestdlg.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/placeholderdlg.h"
#include "dialogs/progress.h"
#include "dialogs/radiogroup.h"
#include "thunderbird/zelvanesettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace taskfiles;

namespace zelvane {

namespace {

// Sets the object name and hands back the same widget, so creation and naming fit in one
// expression.
template <class T>
T *Named(T *Widget, const char *Name)
{
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

// The hint is both placeholder and tooltip; EditListOf uses the tooltip as the title of the list
// editor.
THistoryCombo *HistoryCombo(QWidget *Parent, const char *Name, const QString &Hint)
{
  auto *combo = Named(new THistoryCombo(Parent), Name);
  combo->lineEdit()->setPlaceholderText(Hint);
  combo->setToolTip(Hint);
  return combo;
}

// A partially checked box (the square) means errors only, unchecked means never, and any other
// mode shows as checked.
Qt::CheckState StateOf(TMailMode Mode)
{
  return Mode == mmError ? Qt::PartiallyChecked : Mode == mmNone ? Qt::Unchecked : Qt::Checked;
}

// The inverse of StateOf: Checked maps back to mmAlways, so a round trip gives mmError, mmNone and
// mmAlways unchanged.
TMailMode ModeOf(Qt::CheckState State)
{
  return State == Qt::PartiallyChecked ? mmError : State == Qt::Unchecked ? mmNone : mmAlways;
}

}  // namespace

TMailDialog::TMailDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("MailDialog"));
  setWindowTitle(_("E-Mail configuration"));

  lbTask = Named(new QLabel(this), "lbTask");
  lbTask->setTextFormat(Qt::PlainText);
  QFont bold = lbTask->font();
  bold.setBold(true);
  lbTask->setFont(bold);

  auto *server = new QGroupBox(_("Mail server"), this);
  edServer = HistoryCombo(server, "edServer", _("Server name"));
  edPort = Named(new QSpinBox(server), "edPort");
  edPort->setRange(0, 65535);
  edPort->setValue(25);
  edUsername = HistoryCombo(server, "edUsername", _("User name"));
  edtSmtpPwd = Named(new QLineEdit(server), "edtSmtpPwd");
  // The field only shows dots; the password itself stays in FMailPwd and changes only through
  // bbPassword.
  edtSmtpPwd->setReadOnly(true);
  edtSmtpPwd->setToolTip(_("Click button to enter password"));
  bbPassword = Named(new QPushButton(_("Password ..."), server), "bbPassword");
  bbPassword->setAutoDefault(false);
  cbSecure = Named(new QComboBox(server), "cbSecure");
  // The item indices are read as secure-mode values: Load bounds SecureMode to 0..stImplicit and
  // uses it as the index, and SecureChosen compares the index with stImplicit.
  cbSecure->addItems(
      {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")});
  auto *serverGrid = new QGridLayout(server);
  serverGrid->addWidget(new QLabel(_("SMTP server:"), server), 0, 0);
  serverGrid->addWidget(edServer, 0, 1);
  serverGrid->addWidget(new QLabel(_("Port:"), server), 0, 2);
  serverGrid->addWidget(edPort, 0, 3);
  serverGrid->addWidget(new QLabel(_("User name:"), server), 1, 0);
  serverGrid->addWidget(edUsername, 1, 1, 1, 3);
  serverGrid->addWidget(new QLabel(_("Password:"), server), 2, 0);
  serverGrid->addWidget(edtSmtpPwd, 2, 1);
  serverGrid->addWidget(bbPassword, 2, 2, 1, 2);
  serverGrid->addWidget(new QLabel(_("Use secure data connection:"), server), 3, 0);
  serverGrid->addWidget(cbSecure, 3, 1, 1, 3);
  serverGrid->setColumnStretch(1, 1);

  auto *addresses = new QGroupBox(_("Addresses"), this);
  edSender = Named(new QComboBox(addresses), "edSender");
  edSender->setEditable(true);
  edSender->setToolTip(_("Sender"));
  edReply = Named(new QComboBox(addresses), "edReply");
  edReply->setEditable(true);
  edReply->setToolTip(_("Reply address"));
  lbRecipients = Named(new QListWidget(addresses), "lbRecipients");
  btnAddRec = MakeGlyphButton(addresses, "btnAddRec", _("Add recipient"), QStyle::SP_FileIcon);
  btnRemRec = MakeGlyphButton(addresses, "btnRemRec", _("Remove recipient"), QStyle::SP_TrashIcon);
  btnEditRec = MakeGlyphButton(addresses, "btnEditRec", _("Edit recipient"),
                               QStyle::SP_FileDialogContentsView);
  auto *recNote = new QLabel(
      _("The recipients marked with a square will receive a mail only in case of errors"),
      addresses);
  recNote->setWordWrap(true);
  edSubject = HistoryCombo(addresses, "edSubject", _("Subject"));
  btnPhSubject = MakeGlyphButton(addresses, "btnPhSubject", _("Insert placeholder"),
                                 QStyle::SP_FileDialogDetailedView);
  auto *recButtons = new QVBoxLayout;
  recButtons->addWidget(btnAddRec);
  recButtons->addWidget(btnRemRec);
  recButtons->addWidget(btnEditRec);
  recButtons->addStretch(1);
  auto *addressGrid = new QGridLayout(addresses);
  addressGrid->addWidget(new QLabel(_("Sender:"), addresses), 0, 0);
  addressGrid->addWidget(edSender, 0, 1, 1, 2);
  addressGrid->addWidget(new QLabel(_("Reply to:"), addresses), 1, 0);
  addressGrid->addWidget(edReply, 1, 1, 1, 2);
  addressGrid->addWidget(new QLabel(_("Recipients:"), addresses), 2, 0, Qt::AlignTop);
  addressGrid->addWidget(lbRecipients, 2, 1);
  addressGrid->addLayout(recButtons, 2, 2);
  addressGrid->addWidget(recNote, 3, 1, 1, 2);
  addressGrid->addWidget(new QLabel(_("Subject:"), addresses), 4, 0);
  addressGrid->addWidget(edSubject, 4, 1);
  addressGrid->addWidget(btnPhSubject, 4, 2);
  addressGrid->setColumnStretch(1, 1);

  gbSendMail = Named(new QGroupBox(_("Send mail after action"), this), "gbSendMail");
  rbNever = Named(new QRadioButton(_("Never"), gbSendMail), "rbNever");
  rbError = Named(new QRadioButton(_("Only on errors"), gbSendMail), "rbError");
  rbAlways =
      Named(new QRadioButton(_("As specified in list of recipients"), gbSendMail), "rbAlways");
  auto *sendBox = new QVBoxLayout(gbSendMail);
  for (QRadioButton *button : {rbNever, rbError, rbAlways})
    sendBox->addWidget(button);

  gbLog = Named(new QGroupBox(_("Attach log file"), this), "gbLog");
  rbLogAlways = Named(new QRadioButton(_("Always"), gbLog), "rbLogAlways");
  rbLogError = Named(new QRadioButton(_("Only on errors"), gbLog), "rbLogError");
  rbLogNever = Named(new QRadioButton(_("Never"), gbLog), "rbLogNever");
  auto *logBox = new QVBoxLayout(gbLog);
  for (QRadioButton *button : {rbLogAlways, rbLogError, rbLogNever}) {
    logBox->addWidget(button);
    // Every log choice re-runs LogChosen, so the zip choice is disabled exactly while "Never" is
    // selected.
    connect(button, &QRadioButton::clicked, this, [this] { LogChosen(); });
  }

  rgZip = Named(new TRadioGroup(this), "rgZip");
  rgZip->setTitle(_("Pack as zip file"));
  // Item indices 0..2 are used directly as TZipMode values (see Values and ZipChosen).
  rgZip->SetItems({_("No"), _("Plain text"), _("Encrypted")});
  connect(rgZip, &TRadioGroup::ItemClicked, this, [this] { ZipChosen(rgZip->ItemIndex()); });

  auto *attach = new QGroupBox(_("Other attachments:"), this);
  lbAttach = Named(new QListWidget(attach), "lbAttach");
  lbAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnAddAtt = MakeGlyphButton(attach, "btnAddAtt", _("Add"), QStyle::SP_FileIcon);
  btnRemAtt = MakeGlyphButton(attach, "btnRemAtt", _("Remove"), QStyle::SP_TrashIcon);
  btnEditAtt = MakeGlyphButton(attach, "btnEditAtt", _("Edit"), QStyle::SP_FileDialogContentsView);
  auto *attButtons = new QVBoxLayout;
  attButtons->addWidget(btnAddAtt);
  attButtons->addWidget(btnRemAtt);
  attButtons->addWidget(btnEditAtt);
  attButtons->addStretch(1);
  auto *attachBox = new QHBoxLayout(attach);
  attachBox->addWidget(lbAttach, 1);
  attachBox->addLayout(attButtons);

  btnTest = MakeGlyphButton(this, "btnTest", _("Test"), QStyle::SP_MediaPlay);
  btnTest->setToolTip(_("Send mail to check settings"));
  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);

  auto *options = new QHBoxLayout;
  options->addWidget(gbSendMail);
  options->addWidget(gbLog);
  options->addWidget(rgZip);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnTest);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lbTask);
  layout->addWidget(server);
  layout->addWidget(addresses, 1);
  layout->addLayout(options);
  layout->addWidget(attach);
  layout->addLayout(buttons);

  connect(bbPassword, &QPushButton::clicked, this, [this] { AskPasswordClick(); });
  connect(cbSecure, QOverload<int>::of(&QComboBox::activated), this,
          [this](int Item) { SecureChosen(Item); });
  connect(btnAddRec, &QPushButton::clicked, this, [this] { AddRecipientClick(); });
  connect(btnRemRec, &QPushButton::clicked, this, [this] { RemoveRecipientClick(); });
  connect(btnEditRec, &QPushButton::clicked, this, [this] { EditRecipientClick(); });
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipientClick(); });
  connect(btnAddAtt, &QPushButton::clicked, this, [this] { AddAttachmentsClick(); });
  connect(btnRemAtt, &QPushButton::clicked, this, [this] { RemoveAttachmentsClick(); });
  connect(btnEditAtt, &QPushButton::clicked, this, [this] { EditAttachmentClick(); });
  connect(btnTest, &QPushButton::clicked, this, [this] { TestClick(); });
  connect(btnPhSubject, &QPushButton::clicked, this, [this] { PlaceholderClick(); });
  // The casts give the initializer list one element type.
  for (QComboBox *combo : {static_cast<QComboBox *>(edServer), static_cast<QComboBox *>(edUsername),
                           edSender, edReply, static_cast<QComboBox *>(edSubject)}) {
    // Each of the five combos gets its own menu on its edit line, whose only working entry opens
    // EditListOf for that combo.
    combo->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(combo->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this, combo](const QPoint &At) {
              QMenu menu(this);
              QAction *edit = menu.addAction(_("Edit list ..."));
              menu.addAction(_("Cancel"));
              // Choosing Cancel or closing the menu returns something other than edit, so nothing
              // happens.
              if (menu.exec(combo->lineEdit()->mapToGlobal(At)) == edit)
                EditListOf(combo);
            });
  }

  // Handlers call these members instead of the dialogs, so each one can be replaced.
  AskMailPassword = [this](QString &Password) {
    return ExecuteNewPwdDialog(windowTitle(), Password);
  };
  AskCryptKey = [this](QString &Key) {
    QByteArray key;
    // The key dialog opens at the top right corner of the zip choice. The key comes back as bytes
    // and is converted with AnsiToString.
    if (!ExecuteNewPwdDialog(rgZip->mapToGlobal(QPoint(rgZip->width(), 0)), _("File encryption"),
                             key, true, false, 0))
      return false;
    Key = AnsiToString(key);
    return true;
  };
  AskText = [](const QString &Title, const QString &Prompt, QString &Text) {
    return InputText(QCursor::pos(), Title, Prompt, false, Text);
  };
  PickFiles = [this](const QString &StartDir) {
    return QFileDialog::getOpenFileNames(this, _("Select files to be attached"), StartDir,
                                         _("All files") + QStringLiteral(" (*)"));
  };
  EditList = [this](const QString &Title, QStringList &List) {
    return EditHistoryList(mapToGlobal(rect().center()), Title, QString(), List);
  };
  PickPlaceholder = [this](const QString &Action) {
    return ExecutePlaceholderDialog(
        btnPhSubject->mapToGlobal(QPoint(btnPhSubject->width(), btnPhSubject->height())), ptMail,
        Action);
  };
  // Built anew on every test, so Now is the time of the click.
  TestSetup = [] {
    TTestMailSetup setup;
    setup.ProgramName = ProgramVersionInfo.InternalName;
    setup.ProgramVersion = ZelvaneVersion();
    setup.UserAgent = ProgramTitle(3);
    setup.LogFile = GetLogFolder() + QStringLiteral("QySmtp.log");
    setup.Now = QDateTime::currentDateTime();
    return setup;
  };
  ShowTestOutcome = [](const TTestMailOutcome &Outcome, const QString &LogFile) {
    // A missing recipient gets a plain error box; any other outcome opens the test dialog with the
    // log file, as information only when the mail was sent.
    if (Outcome.Kind == TTestMailOutcome::tmNoRecipient)
      ErrorDialog(Outcome.Text);
    else
      ShowMailTestDialog(Outcome.Text, LogFile,
                         Outcome.Kind == TTestMailOutcome::tmSent ? mtInformation : mtError);
  };

  InstallHintKey(this);
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          [] { ShowHelp(QStringLiteral("qy-options.html#mail")); });
  // Glyph sizes are scaled from 96 pixels per inch to the form's actual density.
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

TMailDialog::~TMailDialog()
{
  // Without Init there is no settings file and no history to write.
  if (FIniName.isEmpty())
    return;
  try {
    SaveHistory(FIniName, QLatin1String(MailToHistory), QLatin1String(MailToHistoryPrefix), true,
                FAddresses, false);
  } catch (const std::exception &Error) {
    // As the history combos do: the list is a convenience, its loss no reason for a box.
    qWarning("%s", Error.what());
  }
}

void TMailDialog::Init(const QString &IniName)
{
  // Only the first call with a non-empty name has any effect; later calls leave the loaded
  // histories alone.
  if (!FIniName.isEmpty() || IniName.isEmpty())
    return;
  FIniName = IniName;
  edServer->LoadFromIni(IniName, QLatin1String(SmtpServerHistory));
  edUsername->LoadFromIni(IniName, QLatin1String(MailUserHistory));
  edSubject->LoadFromIni(IniName, QStringLiteral("Subjects"));
  LoadHistory(IniName, QLatin1String(MailToHistory), QLatin1String(MailToHistoryPrefix), FAddresses,
              false);
}

void TMailDialog::Load(TmMailer *Mailer, const QString &TaskText, const TMailData &Data,
                       TMailMode Mode)
{
  // While this is set, ZipChosen asks for no key.
  FLoading = true;
  lbTask->setText(TaskText);
  FMailer = Mailer;
  // The text before the first colon, e.g. "Backup: Profile" gives "Backup"; text without a colon
  // is taken whole. PlaceholderClick passes it on.
  FAction = TaskText.section(u':', 0, 0);
  (Mode == mmAlways ? rbAlways : Mode == mmError ? rbError : rbNever)->setChecked(true);
  edServer->setEditText(Data.SMTP);
  edUsername->setEditText(Data.Username);
  FMailPwd = Data.Password;
  ShowPasswordDots();
  edSender->clear();
  // Both address combos offer the shared address history. The items are added before the edit text
  // is set, so the field shows the data's address.
  edSender->addItems(FAddresses);
  edSender->setEditText(Data.Sender);
  edReply->clear();
  edReply->addItems(FAddresses);
  edReply->setEditText(Data.ReplyTo);
  lbRecipients->clear();
  for (const TRecipient &item : ParseRecipients(Data.Recipients)) {
    auto *row = new QListWidgetItem(item.Address, lbRecipients);
    // Tristate lets the user move a recipient to the square (errors only) state.
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
    row->setCheckState(StateOf(item.Mode));
  }
  // The value is clamped to the combo's range and kept, so SecureChosen can tell a real change
  // from a repeated choice.
  FSecureMode = qBound(0, Data.SecureMode, int(stImplicit));
  cbSecure->setCurrentIndex(FSecureMode);
  // The port is set after the combo; setting the index programmatically does not emit activated,
  // so the stored port is not overwritten by SecureChosen.
  edPort->setValue(Data.Port);
  (Data.LogMode == mmAlways  ? rbLogAlways
   : Data.LogMode == mmError ? rbLogError
                             : rbLogNever)
      ->setChecked(true);
  // Kept so ZipChosen can spot a switch to encryption and undo it.
  FZipItem = qBound(0, int(Data.ZipMode), 2);
  rgZip->SetItemIndex(FZipItem);
  // No attached log means nothing to pack.
  rgZip->setEnabled(Data.LogMode != mmNone);
  FCryptPwd = Data.CryptKey;
  edSubject->setEditText(Data.Subject);
  lbAttach->clear();
  // The attachments are stored comma-separated; empty parts are dropped, so "a,,b" gives two rows.
  lbAttach->addItems(Data.Attachments.split(u',', Qt::SkipEmptyParts));
  FLoading = false;
}

TMailData TMailDialog::Values(TMailMode &Mode) const
{
  TMailData data;
  // Fields the form does not set keep what InitMailData gives them.
  InitMailData(data);
  Mode = rbError->isChecked() ? mmError : rbAlways->isChecked() ? mmAlways : mmNone;
  data.SMTP = edServer->currentText().trimmed();
  data.Port = edPort->value();
  data.Username = edUsername->currentText().trimmed();
  data.Password = FMailPwd;
  data.Sender = edSender->currentText().trimmed();
  data.ReplyTo = edReply->currentText().trimmed();
  data.Recipients = JoinRecipients(Recipients());
  data.SecureMode = FSecureMode;
  data.LogMode = rbLogError->isChecked() ? mmError : rbLogAlways->isChecked() ? mmAlways : mmNone;
  data.ZipMode = TZipMode(qBound(0, rgZip->ItemIndex(), 2));
  // The key is kept only for encrypted packing; every other zip mode stores an empty key.
  data.CryptKey = data.ZipMode == zmEncrypt ? FCryptPwd : QString();
  // Unlike the other texts, the subject is not trimmed, so its spaces around placeholders survive.
  data.Subject = edSubject->currentText();
  data.Attachments = Attachments().join(u',');
  return data;
}

void TMailDialog::Collect(TMailData &Data, TMailMode &Mode)
{
  Data = Values(Mode);
  AddToHistoryDefault(FAddresses, Data.ReplyTo);
  AddToHistoryDefault(FAddresses, Data.Sender);
  edServer->AddItem(Data.SMTP);
  edUsername->AddItem(Data.Username);
  // A blank subject stays out of the subject history.
  if (!Data.Subject.trimmed().isEmpty())
    edSubject->AddItem(Data.Subject);
}

bool TMailDialog::Execute(TmMailer &Mailer, const QString &TaskText, TMailData &Data,
                          TMailMode &Mode)
{
  Load(&Mailer, TaskText, Data, Mode);
  if (exec() != QDialog::Accepted)
    return false;
  Collect(Data, Mode);
  return true;
}

void TMailDialog::done(int Result)
{
  // Only OK is checked. A failed check returns without done, so the form stays open with the focus
  // on the faulty control.
  if (Result == QDialog::Accepted && !CheckInput())
    return;
  QDialog::done(Result);
}

bool TMailDialog::CheckInput()
{
  auto fail = [](QWidget *Control, const QString &Text) {
    ErrorDialog(Text);
    Control->setFocus();
    return false;
  };
  if (edServer->currentText().trimmed().isEmpty())
    return fail(edServer, _("Please specify an SMTP server!"));
  if (edUsername->currentText().trimmed().isEmpty())
    return fail(edUsername, _("Please specify a user name!"));
  if (lbRecipients->count() == 0) {
    // With no recipients, the error box is followed straight away by the prompt to add one.
    fail(lbRecipients, _("Please specify at least one recipient!"));
    AddRecipientClick();
    return false;
  }
  // It passes when either field contains an '@'; nothing else about the address is checked.
  if (!edSender->currentText().contains(u'@') && !edReply->currentText().contains(u'@'))
    return fail(edReply, _("Please specify a valid reply address!"));
  return true;
}

void TMailDialog::ShowPasswordDots()
{
  // One mark per character, so the length shows but not the text.
  edtSmtpPwd->setText(QString(FMailPwd.size(), QChar(0x25CF)));
}

void TMailDialog::AskPasswordClick()
{
  QString password;
  // A cancelled prompt keeps the old password.
  if (!AskMailPassword(password))
    return;
  FMailPwd = password;
  ShowPasswordDots();
}

void TMailDialog::SecureChosen(int Item)
{
  // Only a changed choice resets the port: implicit gives 465, any other choice 25, overwriting a
  // port the user typed.
  if (Item != FSecureMode)
    edPort->setValue(Item == stImplicit ? 465 : 25);
  FSecureMode = Item;
}

void TMailDialog::LogChosen() { rgZip->setEnabled(!rbLogNever->isChecked()); }

void TMailDialog::ZipChosen(int Item)
{
  // The key prompt appears only when the user switches to encryption. If the prompt is cancelled
  // while an earlier key exists, that key and the encrypted choice stay.
  if (!FLoading && Item == zmEncrypt && Item != FZipItem) {
    QString key;
    if (AskCryptKey(key))
      FCryptPwd = key;
    else if (FCryptPwd.isEmpty()) {
      // Without a key the log would go out unencrypted: the choice stays as it was.
      rgZip->SetItemIndex(FZipItem);
      ErrorDialog(_("Without a password the log file cannot be encrypted!"));
      return;
    }
  }
  FZipItem = Item;
}

void TMailDialog::AddRecipient(const QString &Address)
{
  for (int i = 0; i < lbRecipients->count(); ++i)
    if (lbRecipients->item(i)->text().compare(Address, Qt::CaseInsensitive) == 0)
      return;
  auto *row = new QListWidgetItem(Address, lbRecipients);
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  // A new recipient starts fully checked, meaning it receives every mail.
  row->setCheckState(Qt::Checked);
  lbRecipients->setCurrentItem(row);
}

void TMailDialog::AddRecipientClick()
{
  QString address;
  if (!AskText(_("New mail recipient"), _("Address:"), address))
    return;
  address = address.trimmed();
  // A comma would split the address in the stored list.
  address.remove(u',');
  if (!address.isEmpty())
    AddRecipient(address);
}

void TMailDialog::RemoveRecipientClick()
{
  const int row = lbRecipients->currentRow();
  if (row < 0)
    return;
  if (!ConfirmDialog(
          TryFormat(_("Remove recipient:\r\n%s\r\nfrom list?"), {lbRecipients->item(row)->text()})))
    return;
  delete lbRecipients->takeItem(row);
  // The selection moves to the row that took the removed one's place, or to the new last row.
  if (lbRecipients->count() > 0)
    lbRecipients->setCurrentRow(qMin(row, lbRecipients->count() - 1));
}

void TMailDialog::EditRecipientClick()
{
  QListWidgetItem *item = lbRecipients->currentItem();
  if (!item)
    return;
  QString address = item->text();
  if (!AskText(_("Edit mail recipient"), _("Address:"), address))
    return;
  address = address.trimmed();
  address.remove(u',');
  // An edit left blank keeps the old address.
  if (!address.isEmpty())
    item->setText(address);
}

// Returns Wanted when the list has room for that many more, otherwise shows the limit and returns
// 0.
int TMailDialog::AttachmentRoom(int Wanted)
{
  if (lbAttach->count() + Wanted > MaxAddedAttachments) {
    ErrorDialog(TryFormat(_("The maximum number of attachments is %u!"), {MaxAddedAttachments}));
    return 0;
  }
  return Wanted;
}

void TMailDialog::AddAttachmentsClick()
{
  if (AttachmentRoom(1) == 0)
    return;
  QListWidgetItem *current = lbAttach->currentItem();
  // The file picker opens in the folder of the current attachment; with none, it starts from an
  // empty directory.
  const QString start = current ? QFileInfo(current->text()).path() : QString();
  for (QString file : PickFiles(start)) {
    // Commas are removed because Values joins the list with commas.
    file.remove(u',');
    if (!file.isEmpty())
      lbAttach->addItem(file);
  }
}

void TMailDialog::RemoveAttachmentsClick()
{
  const QList<QListWidgetItem *> selected = lbAttach->selectedItems();
  if (selected.isEmpty() || !ConfirmDialog(_("Remove selected attachments?")))
    return;
  for (QListWidgetItem *item : selected)
    delete item;
}

void TMailDialog::EditAttachmentClick()
{
  // The first selected item is edited; with none selected, the prompt adds a new path, which is
  // why room is checked only in that case.
  QListWidgetItem *item = lbAttach->selectedItems().value(0);
  QString path = item ? item->text() : QString();
  if (!item && AttachmentRoom(1) == 0)
    return;
  if (!AskText(item ? _("Edit attachment") : _("Add attachment"), _("File path:"), path))
    return;
  path = path.trimmed();
  path.remove(u',');
  if (path.isEmpty())
    return;
  if (item)
    item->setText(path);
  else
    lbAttach->addItem(path);
}

QList<TRecipient> TMailDialog::Recipients() const
{
  QList<TRecipient> items;
  for (int i = 0; i < lbRecipients->count(); ++i)
    items << TRecipient{lbRecipients->item(i)->text(), ModeOf(lbRecipients->item(i)->checkState())};
  return items;
}

QStringList TMailDialog::Attachments() const
{
  QStringList files;
  for (int i = 0; i < lbAttach->count(); ++i)
    files << lbAttach->item(i)->text();
  return files;
}

void TMailDialog::TestClick()
{
  // The test needs the same valid input as OK and the mailer handed over by Load; Execute always
  // provides one.
  if (!CheckInput() || !FMailer)
    return;
  TMailMode mode = mmNone;
  const TMailData data = Values(mode);
  const TTestMailSetup setup = TestSetup();
  // The status window is created on the first test and reused afterwards.
  if (!FStatus)
    FStatus = new TStatusWindow(this);
  FStatus->ShowStatus(DefaultPos, _("Checking mail settings"), _("Sending mail"), false, 5);
  // The mailer keeps the windows live while it sends; the form takes no input meanwhile.
  setEnabled(false);
  const TTestMailOutcome outcome = SendTestMail(*FMailer, data, setup);
  setEnabled(true);
  FStatus->hide();
  ShowTestOutcome(outcome, setup.LogFile);
}

void TMailDialog::PlaceholderClick()
{
  const QString placeholder = PickPlaceholder(FAction);
  // An empty result means nothing was picked, and the subject stays as it is.
  if (placeholder.isEmpty())
    return;
  edSubject->lineEdit()->insert(placeholder);
  edSubject->setFocus();
}

bool TMailDialog::EditListOf(QComboBox *Combo)
{
  const QString title = Combo->toolTip();
  // Sender and reply share one list, FAddresses. Editing either refreshes both combos and keeps
  // the text each one shows.
  if (Combo == edSender || Combo == edReply) {
    QStringList list = FAddresses;
    if (!EditList(title, list))
      return false;
    FAddresses = list;
    for (QComboBox *combo : {edSender, edReply}) {
      const QString text = combo->currentText();
      combo->clear();
      combo->addItems(FAddresses);
      combo->setEditText(text);
    }
    return true;
  }
  // The remaining three combos are THistoryCombo, so their list is edited through the history
  // object.
  auto *history = qobject_cast<THistoryCombo *>(Combo);
  if (!history)
    return false;
  QStringList list = history->HistoryList()->Texts();
  if (!EditList(title, list))
    return false;
  const QString text = history->currentText();
  // AssignList can change the edit text, so the text is saved before and restored after.
  history->AssignList(list);
  history->setEditText(text);
  return true;
}

bool EditMailData(TmMailer &Mailer, const QString &TaskText, TMailData &Data, TMailMode &Mode)
{
  TMailDialog dialog(QApplication::activeWindow());
  // Init loads the histories from the program's settings file; the dialog's destructor saves the
  // address history when the call returns.
  dialog.Init(QyIniFile);
  return dialog.Execute(Mailer, TaskText, Data, Mode);
}

}  // namespace zelvane
