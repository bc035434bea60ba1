// Zelvane's mail settings of a backup task ("E-Mail configuration"): server, account, security,
// sender, recipients with their mode, subject, when a mail is sent, the attached log and further
// attachments, and the test mail. The server, user-name and subject histories and the list of
// addresses are Quillory's own, kept in Quillory's INI file.
//
// Execute is split into Load, the modal loop and Collect, so tests drive the form without a modal
// loop; the dialogs it opens (password, address, file picker) are replaceable members. GUI thread
// only.
#pragma once

#include "core/mailer.h"
#include "core/taskfiles.h"
#include "thunderbird/testmail.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class THistoryCombo;
class TStatusWindow;
class TRadioGroup;

namespace zelvane {

class TMailDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMailDialog(QWidget *Parent = nullptr);
  // Saves the address list to the INI file given to Init.
  ~TMailDialog() override;

  // Only the first call with a name counts: loads the histories of Quillory's INI file IniName.
  void Init(const QString &IniName);
  // The form shows Data and Mode for the task TaskText; the test mail goes through Mailer.
  void Load(TmMailer *Mailer, const QString &TaskText, const taskfiles::TMailData &Data,
            taskfiles::TMailMode Mode);
  // The values of the form (what OK stores); the sender and reply-to go to the address list.
  void Collect(taskfiles::TMailData &Data, taskfiles::TMailMode &Mode);
  // Load, the modal loop (OK only while CheckInput passes), Collect on OK.
  bool Execute(TmMailer &Mailer, const QString &TaskText, taskfiles::TMailData &Data,
               taskfiles::TMailMode &Mode);

  // The checks of OK and of the test mail, each failure told and the control focused.
  bool CheckInput();

  // The buttons and choices, as a click runs them.
  void AskPasswordClick();
  void SecureChosen(int Item);
  void LogChosen();
  void ZipChosen(int Item);
  void AddRecipientClick();
  void RemoveRecipientClick();
  void EditRecipientClick();
  void AddAttachmentsClick();
  void RemoveAttachmentsClick();
  void EditAttachmentClick();
  void TestClick();
  // "Insert placeholder": the chosen placeholder replaces the subject's selected text.
  void PlaceholderClick();
  // "Edit list ..." of a combo's menu: the list behind Combo edited (for the sender and the
  // reply-to the address list both offer); the texts typed stay. True on OK.
  bool EditListOf(QComboBox *Combo);

  // The recipients as the list shows them, in list order.
  QList<TRecipient> Recipients() const;
  QStringList Attachments() const;
  QString MailPassword() const { return FMailPwd; }
  QString CryptKey() const { return FCryptPwd; }
  QStringList AddressHistory() const { return FAddresses; }

  // The dialogs the form opens, replaceable by tests: the SMTP password (true on OK), the key of
  // the encrypted zip attachment (true on OK), a text (true on OK), files to attach starting in
  // a folder (none when cancelled).
  std::function<bool(QString &Password)> AskMailPassword;
  std::function<bool(QString &Key)> AskCryptKey;
  std::function<bool(const QString &Title, const QString &Prompt, QString &Text)> AskText;
  std::function<QStringList(const QString &StartDir)> PickFiles;
  // A list edited under Title (entries removed or moved; true on OK).
  std::function<bool(const QString &Title, QStringList &List)> EditList;
  // A mail placeholder for the task's action (empty when cancelled).
  std::function<QString(const QString &Action)> PickPlaceholder;
  // What the test mail says about the program; filled for each test.
  std::function<TTestMailSetup()> TestSetup;
  // Shows the outcome of the test mail with the protocol log.
  std::function<void(const TTestMailOutcome &Outcome, const QString &LogFile)> ShowTestOutcome;

  // Attachments that "Add" and "Edit" take before refusing a further one.
  static constexpr int MaxAddedAttachments = 10;

  QLabel *lbTask;
  THistoryCombo *edServer;
  QSpinBox *edPort;
  THistoryCombo *edUsername;
  QLineEdit *edtSmtpPwd;
  QPushButton *bbPassword;
  QComboBox *cbSecure;
  QComboBox *edSender;
  QComboBox *edReply;
  QListWidget *lbRecipients;
  QPushButton *btnAddRec, *btnRemRec, *btnEditRec;
  THistoryCombo *edSubject;
  QPushButton *btnPhSubject;
  QGroupBox *gbSendMail;
  QRadioButton *rbNever, *rbError, *rbAlways;
  QGroupBox *gbLog;
  QRadioButton *rbLogAlways, *rbLogError, *rbLogNever;
  TRadioGroup *rgZip;
  QListWidget *lbAttach;
  QPushButton *btnAddAtt, *btnRemAtt, *btnEditAtt;
  QPushButton *btnTest;
  QPushButton *OKBtn, *CancelBtn;
  // The status window of the test mail ("Checking mail settings"), made at the first test.
  TStatusWindow *StatusWindow() const { return FStatus; }

 protected:
  void done(int Result) override;

 private:
  // The values the form shows, as OK stores them.
  taskfiles::TMailData Values(taskfiles::TMailMode &Mode) const;
  void AddRecipient(const QString &Address);
  void ShowPasswordDots();
  int AttachmentRoom(int Wanted);

  QString FIniName;
  QString FAction;
  QString FCryptPwd;
  QString FMailPwd;
  QStringList FAddresses;
  int FSecureMode = stNone;
  int FZipItem = 0;
  bool FLoading = false;
  TmMailer *FMailer = nullptr;
  TStatusWindow *FStatus = nullptr;
};

// The form on the application for one call: Init with Quillory's INI file, Execute; true on OK.
bool EditMailData(TmMailer &Mailer, const QString &TaskText, taskfiles::TMailData &Data,
                  taskfiles::TMailMode &Mode);

}  // namespace zelvane
