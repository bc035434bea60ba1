// Trovik's mail settings dialog: the server, port, security, account, sender, reply-to address,
// recipients and subject of the error mail of unattended runs, whether it is sent and whether
// the SMTP protocol is logged, and a test mail with these settings. The server, account and
// address fields offer the history lists kept in Quillory's settings file, written back by
// SaveHistories (and when the dialog is destroyed). Split into Load, the modal loop and Collect,
// so that tests drive it without a modal loop. GUI thread only.
#pragma once

#include "starter/groups.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace trovik {

class TMailDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMailDialog(QWidget *Parent = nullptr);
  // Writes the history lists back (SaveHistories); a failure to write is not reported here.
  ~TMailDialog() override;

  // Once: remembers IniName (Quillory's settings file) and loads the server and account
  // histories (sections "SmtpServer", "MailUser") and the address history (section "MailTo",
  // keys "Address0", ...). Nothing happens when a file was already given or IniName is empty.
  void LoadFromIni(const QString &IniName);
  // Writes the three histories into the file LoadFromIni was given (each section rewritten);
  // nothing without a file. Raises EWriteError.
  void SaveHistories();

  // Where the test mail finds the mailer's TLS files (empty: no TLS), the file of its protocol
  // log, and the program's title and version for its header.
  void SetTestMail(const QString &MailerFolder, const QString &LogName, const QString &UserAgent);

  // The controls from Mail. The "send" box shows Prompt and is shown only when Prompt is not
  // empty; the show-password box only with ShowPwd.
  void Load(const QString &Prompt, bool ShowPwd, const TMailData &Mail);
  // The settings the controls show.
  TMailData Shown() const;
  // Shown into Mail; the server and the account go on top of their lists, the sender and the
  // reply-to address on top of the address history.
  void Collect(TMailData &Mail);
  // Load, the modal loop and, on OK, Collect; true for OK. Cancel leaves Mail as it was.
  bool Execute(const QString &Prompt, bool ShowPwd, TMailData &Mail);

  // ---- What the user does (the tests' handles) ----
  // The choice of the security list: a mode other than the last one sets the port, 465 for
  // "Always (implicit)" and 25 for the others.
  void ChooseSecureMode(int Mode);
  // Asks for a new recipient (offering the address history): a text not yet listed is appended
  // and selected.
  void AddRecipient();
  // Asks for the selected recipient's new text and replaces it.
  void EditRecipient();
  // Asks whether to remove the selected recipient; on Yes it goes and the entry now at its
  // place (or the last one) is selected.
  void RemoveRecipient();
  void SelectRecipient(int Row);
  // The new-password dialog (no confirmation, at least 8 characters) edits the password.
  void EnterPassword();
  void ShowPassword(bool Show);
  // Sends a test mail with the settings shown and reports the outcome in the mail status window
  // (with the protocol log when it is written). The settings need a server and a recipient,
  // else the error says which is missing and nothing is sent. True when it was sent.
  bool SendTestMail();

  QString PasswordText() const;  // what the password field shows
  QStringList AddressHistory() const;
  QStringList SenderItems() const;  // the entries the sender field offers
  QStringList ReplyToItems() const;
  QStringList ServerItems() const;
  QStringList UserItems() const;
  void SetServer(const QString &Text);
  void SetPort(int Port);
  bool SendBoxShown() const;
  bool ShowPasswordBoxShown() const;

 protected:
  void done(int Result) override;

 private:
  // The close query of OK: a server and at least one recipient.
  bool CanClose();
  void ShowPasswordText();

  QCheckBox *cbMail;
  QComboBox *cbServer;
  QSpinBox *edPort;
  QGroupBox *GroupBox1;
  QComboBox *cbSecure;
  QComboBox *cbUser;
  QLineEdit *edSmtpPwd;
  QPushButton *bbPassword;
  QCheckBox *cbShowPwd;
  QComboBox *cbSender;
  QComboBox *cbReply;
  QListWidget *lbRecipients;
  QPushButton *btnAdd;
  QPushButton *btnEdit;
  QPushButton *btnRemove;
  QLineEdit *edSubject;
  QCheckBox *cbMailLog;
  QPushButton *btnTest;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  QString FIniName;
  QString FMailPwd;      // the password while the dialog is open
  QStringList FHistory;  // the address history
  int FSecureMode = 0;   // the mode last chosen
  QString FMailerFolder, FLogName, FUserAgent;
};

}  // namespace trovik
