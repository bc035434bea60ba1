// The one mail component of the programs. TmMailer builds a MIME message from its properties
// (core/mimemessage.h) and sends it over SMTP through libcurl: plain, STARTTLS when offered,
// STARTTLS required or TLS from the start; SASL LOGIN, PLAIN or CRAM-MD5 when a user and a
// password are set. Every failure goes into the error list; Send never raises.
//
// TLS checks the server's certificate and host name against the system's trust store and the
// root certificate file of the mailer's TLS files (for private servers and tests); TLS 1.2 and
// 1.3 are accepted. A client certificate is sent only when its files are named.
//
// The protocol log (while WriteLogFile is on) is appended to the file Logname, made with mode
// 0600; by default "SmtpLog.txt" in the program's private temporary folder. It holds the
// commands and replies, never a password or the AUTH exchange.
//
// One thread (normally the GUI thread). Send waits on that thread: while no OnSending handler
// is set, the thread's pending events are processed meanwhile, so handlers may run during a
// send; a Send called while one runs returns false at once and changes nothing.
#pragma once

#include "core/mimemessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// How the connection is secured.
enum TSecTransfer {
  stNone,      // no TLS
  stExplicit,  // STARTTLS when the server offers it (credentials then go only over TLS)
  stRequired,  // STARTTLS required
  stImplicit,  // TLS from the start of the connection
};

enum TSendErrorType { seUnknown, seSmtp, seFailedRecipient, seNoSecure };

struct TSendError {
  TSendErrorType ErrType = seUnknown;
  QString ErrMsg;
};
// The failures of a send in the order they happened.
using TSendErrors = QList<TSendError>;

// Fills in the password of the client key file.
using TGetPassword = std::function<void(QString &APassword)>;

// The direction of a transfer in the progress events.
enum TWorkMode { wmRead, wmWrite };

class TmMailer;
using TMailerNotifyEvent = std::function<void(TmMailer *Sender)>;
using TMailerWorkBeginEvent = std::function<void(TmMailer *Sender, TWorkMode Mode, int64_t Max)>;
using TMailerWorkEvent = std::function<void(TmMailer *Sender, TWorkMode Mode, int64_t Count)>;
using TMailerWorkEndEvent = std::function<void(TmMailer *Sender, TWorkMode Mode)>;

// The fixed error texts of a send (message ids of the "Units" domain, translated when added).
inline constexpr const char MailErrNoSsl[] = "Error creating SSL session.";
inline constexpr const char MailErrTlsNotOffered[] = "SSL is not available on this server.";
inline constexpr const char MailErrAuthFailed[] = "Authentication Failed";
inline constexpr const char MailErrCramSha1[] =
    "The server offers only the authentication mechanism CRAM-SHA1, which is not supported.";
inline constexpr const char MailErrUnknown[] =
    "Unknown or other error: Can not determine owner, other error, or the error can not be "
    "revealed.";

// The files of TLS: the folder they are in and their names there. A root certificate adds to
// the system's trust store; a client certificate and key are optional.
struct TMailerTls {
  QString Path;  // folder of the files (empty: no TLS at all)
  QString Root;  // root certificate file (PEM), may be empty
  QString Cert;  // client certificate file (PEM), may be empty
  QString Key;   // client key file (PEM), may be empty
  QString Pwd;   // password of the key file (the programs pass MailKeyPassword())
};

// The password of the client key file the programs use: the registry value "MailKeyPassword"
// under Software\QuilloryCompanions when it is set, else the built-in default.
QString MailKeyPassword();

// The files a mail attachment list holds: each a path, optionally followed by "|" and a content
// type (a full type with "/" or a subtype of "application/").
class TAttachement {
 public:
  void Clear() { FAttachedFiles.clear(); }
  const QStringList &AttachedFiles() const { return FAttachedFiles; }
  void SetAttachedFiles(const QStringList &Files) { FAttachedFiles = Files; }
  void Add(const QString &Entry) { FAttachedFiles.append(Entry); }

 private:
  QStringList FAttachedFiles;
};

class TmMailer : public QObject {
  Q_OBJECT

 public:
  // Without TLS files: no TLS (a secure mode fails with MailErrNoSsl).
  explicit TmMailer(QObject *Owner = nullptr);
  // With TLS: available when libcurl has TLS, Tls.Path is set and each named file exists there.
  TmMailer(QObject *Owner, const TMailerTls &Tls);
  ~TmMailer() override;

  QString About() const;

  QString Host() const { return FHost; }
  void SetHost(const QString &Value) { FHost = Value; }
  int Port() const { return FPort; }
  void SetPort(int Value) { FPort = Value; }
  QString UserId() const { return FUserId; }
  void SetUserId(const QString &Value) { FUserId = Value; }
  QString Password() const { return FPassword; }
  void SetPassword(const QString &Value) { FPassword = Value; }
  QString HeloName() const { return FHeloName; }
  void SetHeloName(const QString &Value) { FHeloName = Value; }

  TMailAddress &From() { return FFrom; }
  TMailAddressList &Recipients() { return FRecipients; }
  TMailAddressList &CCList() { return FCC; }
  TMailAddressList &BCCList() { return FBCC; }

  const QStringList &Body() const { return FBody; }
  void SetBody(const QStringList &Lines) { FBody = Lines; }
  const QStringList &HTMLBody() const { return FHTMLBody; }
  void SetHTMLBody(const QStringList &Lines) { FHTMLBody = Lines; }
  void ClearBody() { FBody.clear(); }
  void AddToBody(const QString &AText) { FBody.append(AText); }

  QString Subject() const { return FSubject; }
  void SetSubject(const QString &Value) { FSubject = Value; }
  TContentType ContentType() const { return FContentType; }
  void SetContentType(TContentType Value) { FContentType = Value; }
  TMessagePriority Priority() const { return FPriority; }
  void SetPriority(TMessagePriority Value) { FPriority = Value; }

  void ClearExtraHeaders() { FExtraHeaders.clear(); }
  // Sets the header fId to fContents, replacing a header of that name (letter case aside).
  void AddExtraHeader(const QString &fId, const QString &fContents);

  TAttachement &Attachments() { return FAttachments; }

  void SetSecureTransfer(TSecTransfer Value) { FUseTLS = Value; }
  TSecTransfer SecureTransfer() const { return FUseTLS; }
  bool TLSAvailable() const { return FTLSAvail; }
  bool ContinueOnFailedRecipient() const { return FContinueOnFailedRecipient; }
  void SetContinueOnFailedRecipient(bool Value) { FContinueOnFailedRecipient = Value; }

  // Time-outs in milliseconds (30000 each by default). The read time-out counts in whole
  // seconds (at least one) while waiting for a reply.
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int Ms) { FConnectTimeout = Ms; }
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int Ms) { FReadTimeout = Ms; }
  // The longest a whole send may take in milliseconds; 0 (the default): no limit beyond the
  // time-outs.
  void SetTimeLimit(int Ms) { FTimeLimit = Ms; }
  // A stop request (core/stoprequest.h) ends a send at once, the connection dropped without
  // waiting for the server. With SendAfterStop a request that came before the send began lets
  // it run (the mail of a run that was stopped); only a further one ends it.
  void SetSendAfterStop(bool Value) { FSendAfterStop = Value; }

  // The protocol log's file; by default "SmtpLog.txt" in the private temporary folder (an empty
  // name brings the default back).
  QString Logname() const;
  void SetLogname(const QString &Value) { FLogName = Value; }
  bool WriteLogFile() const { return FWriteLog; }
  void SetWriteLogFile(bool Value) { FWriteLog = Value; }

  // The failures of the last send.
  const TSendErrors &ErrorList() const { return FErrorList; }
  // True while a send runs.
  bool Sending() const { return FSending; }

  // Builds the message and sends it; true when the error list is empty afterwards.
  bool Send();
  // Builds the message and saves it to AFilename (as it would be sent, the attachments read
  // block by block); false on any failure, which Error then describes. A failed save leaves no
  // file under AFilename and an existing one as it was.
  bool SaveToFile(const QString &AFilename, QString *Error = nullptr);
  // The message as it would be sent now, whole in memory; nothing when an attachment cannot be
  // read (Error says why).
  std::optional<QByteArray> BuildMessage(QString *Error = nullptr) const;

  TMailerNotifyEvent OnConnected, OnDisconnected;
  TMailerWorkBeginEvent OnBeginSend;
  TMailerWorkEvent OnSending;
  TMailerWorkEndEvent OnEndSend;
  TGetPassword OnSSLPassword;

 private:
  friend class TSmtpRun;
  void AddError(TSendErrorType Type, const QString &Message);
  // What the message is made of, from the properties.
  TMimeMessageData MessageData() const;
  // Opens the protocol log for a send (FLogHandle; stays -1 when it cannot be opened).
  void OpenLog();
  // The send itself: every failure goes to the error list.
  void Transfer();
  void WriteLogLine(const QString &Line);

  QString FHost;
  int FPort = 25;
  QString FUserId;
  TMailAddress FFrom;
  TMailAddressList FRecipients, FCC, FBCC;
  QStringList FBody, FHTMLBody;
  QString FSubject;
  QList<QPair<QString, QString>> FExtraHeaders;
  QString FCertPwd;
  QString FPassword;
  QString FHeloName = QStringLiteral("Test");
  bool FTLSAvail = false;
  QString FRootFile, FCertFile, FKeyFile;  // full names; empty when not named
  TContentType FContentType = ctAscii;
  TMessagePriority FPriority = mpNormal;
  TAttachement FAttachments;
  TSecTransfer FUseTLS = stNone;
  bool FContinueOnFailedRecipient = false;
  TSendErrors FErrorList;
  int FConnectTimeout = 30000;
  int FReadTimeout = 30000;
  int FTimeLimit = 0;
  bool FSendAfterStop = false;
  QString FLogName;  // empty: the default
  bool FWriteLog = false;
  int FLogHandle = -1;  // open while a send writes the log
  bool FSending = false;
};
