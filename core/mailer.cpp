#include "core/mailer.h"

#include "core/format.h"
#include "core/privatetemp.h"
#include "core/quilloryrun.h"
#include "core/smtptrace.h"
#include "core/stoprequest.h"
#include "core/tempfile.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/registry.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr char BuiltInKeyPassword[] = "KestrowMalfind";
constexpr char LogFileName[] = "SmtpLog.txt";
// The system's folder of trusted certificates (hashed names), kept in use beside an extra root
// certificate file.
constexpr char SystemCaFolder[] = "/etc/ssl/certs";
// How long one round of the send loop waits for the connection before it looks at the events.
constexpr int PollMs = 50;

// The SASL mechanisms the mailer uses (libcurl picks the strongest the server offers).
constexpr char LoginOptions[] = "AUTH=LOGIN;AUTH=PLAIN;AUTH=CRAM-MD5";

void InitCurlOnce()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool CurlHasTls()
{
  InitCurlOnce();
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_SSL);
}

// libcurl takes UTF-8 for host names, user names and passwords.
QByteArray ToCurl(const QString &Text) { return Text.toUtf8(); }

}  // namespace

QString MailKeyPassword()
{
  QString value;
  if (platform::RegReadString(platform::RegRoot::CurrentUser,
                              QStringLiteral("Software\\QuilloryCompanions"),
                              QStringLiteral("MailKeyPassword"), value) &&
      !value.isEmpty())
    return value;
  return QString::fromLatin1(BuiltInKeyPassword);
}

// ---- One SMTP session ---------------------------------------------------------------------------

// The state of one send: the message being uploaded, what the protocol trace has shown so far
// (the mechanisms offered, the recipient being asked for, an AUTH exchange in progress), and
// the events waiting to be passed to the mailer's handlers.
class TSmtpRun {
 public:
  TSmtpRun(TmMailer &Mailer, TMimeMessageStream &Message) : FMailer(Mailer), FMessage(Message)
  {
    Trace.Password = Mailer.FPassword;
    Trace.OnLogLine = [this](const QString &Line) { FMailer.WriteLogLine(Line); };
    Trace.OnRefusedRecipient = [this](const QString &Recipient) {
      FMailer.AddError(seFailedRecipient, Recipient);
    };
  }

  static size_t Read(char *Buffer, size_t Size, size_t Count, void *Self)
  {
    auto *run = static_cast<TSmtpRun *>(Self);
    if (!run->FUploadStarted) {
      run->FUploadStarted = true;
      run->FBeginPending = true;
    }
    // An attachment that fails ends the session before the end of the data: the server never
    // takes a message with a part cut short.
    const int64_t n = run->FMessage.Read(Buffer, int64_t(Size * Count));
    if (n < 0)
      return CURL_READFUNC_ABORT;
    if (run->FMessage.Position() == run->FMessage.Size() && !run->FUploadEnded) {
      run->FUploadEnded = true;
      run->FEndPending = true;
    }
    return size_t(n);
  }

  static int Debug(CURL *, curl_infotype Type, char *Data, size_t Size, void *Self)
  {
    auto *run = static_cast<TSmtpRun *>(Self);
    // Not copied: the message itself passes here too, block by block.
    const QByteArray bytes = QByteArray::fromRawData(Data, qsizetype(Size));
    switch (Type) {
      case CURLINFO_TEXT:
        run->Trace.Info(bytes);
        break;
      case CURLINFO_HEADER_IN:
        run->Trace.Replies(bytes);
        if (run->Trace.Connected() && !run->FConnected) {
          run->FConnected = true;
          run->FConnectedPending = true;
        }
        break;
      case CURLINFO_HEADER_OUT:
        run->Trace.Commands(bytes);
        break;
      default:  // the message itself and TLS records
        break;
    }
    return 0;
  }

  // The connection's socket is made here, so that a stop can shut it down: libcurl then waits
  // for no reply of the server (to QUIT) on a connection that is dropped.
  static curl_socket_t OpenSocket(void *Self, curlsocktype, curl_sockaddr *Address)
  {
    auto *run = static_cast<TSmtpRun *>(Self);
    const curl_socket_t fd =
        ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    if (fd != CURL_SOCKET_BAD)
      run->FSockets.insert(fd);
    return fd;
  }
  static int CloseSocket(void *Self, curl_socket_t Socket)
  {
    static_cast<TSmtpRun *>(Self)->FSockets.remove(Socket);
    return ::close(Socket);
  }
  // Shuts the open connections down: every further read or write fails at once.
  void DropConnections() const
  {
    for (const curl_socket_t fd : FSockets)
      ::shutdown(fd, SHUT_RDWR);
  }

  int64_t Offset() const { return FMessage.Position(); }

  TSmtpTrace Trace;
  bool FConnectedPending = false, FConnected = false;
  bool FBeginPending = false, FEndPending = false;
  int64_t FReported = 0;

 private:
  TmMailer &FMailer;
  TMimeMessageStream &FMessage;
  bool FUploadStarted = false, FUploadEnded = false;
  QSet<curl_socket_t> FSockets;
};

// ---- TmMailer -----------------------------------------------------------------------------------

TmMailer::TmMailer(QObject *Owner) : TmMailer(Owner, TMailerTls{}) {}

TmMailer::TmMailer(QObject *Owner, const TMailerTls &Tls) : QObject(Owner)
{
  InitCurlOnce();
  if (Tls.Path.isEmpty() || !CurlHasTls())
    return;
  QString path = Tls.Path;
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  bool filesPresent = true;
  const auto file = [&](const QString &Name) {
    if (Name.isEmpty())
      return QString();
    const QString full = path + Name;
    if (!platform::IsFile(full))
      filesPresent = false;
    return full;
  };
  FRootFile = file(Tls.Root);
  FCertFile = file(Tls.Cert);
  FKeyFile = file(Tls.Key);
  FCertPwd = Tls.Pwd;
  FTLSAvail = filesPresent;
}

TmMailer::~TmMailer()
{
  if (FLogHandle >= 0)
    ::close(FLogHandle);
}

QString TmMailer::Logname() const
{
  // Asked afresh: the private folder is made again under a new name when it has vanished.
  return FLogName.isEmpty() ? GetTempDir() + QLatin1String(LogFileName) : FLogName;
}

QString TmMailer::About() const
{
  InitCurlOnce();
  return QStringLiteral("SMTP mailer on libcurl %1")
      .arg(QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version));
}

void TmMailer::AddExtraHeader(const QString &fId, const QString &fContents)
{
  for (auto &header : FExtraHeaders)
    if (header.first.compare(fId, Qt::CaseInsensitive) == 0) {
      header.second = fContents;
      return;
    }
  FExtraHeaders.append({fId, fContents});
}

void TmMailer::AddError(TSendErrorType Type, const QString &Message)
{
  FErrorList.append({Type, Message});
}

void TmMailer::WriteLogLine(const QString &Line)
{
  if (FLogHandle < 0)
    return;
  const QByteArray bytes =
      (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + Line)
          .toUtf8() +
      '\n';
  int64_t written = 0;
  WriteAll(FLogHandle, bytes.constData(), bytes.size(), written);  // a log line that fails is lost
}

TMimeMessageData TmMailer::MessageData() const
{
  TMimeMessageData data;
  data.From = FFrom;
  data.To = FRecipients.Items();
  data.Cc = FCC.Items();
  data.Subject = FSubject;
  data.Body = FBody;
  data.HTMLBody = FHTMLBody;
  data.ContentType = FContentType;
  data.Attachments = FAttachments.AttachedFiles();
  data.ExtraHeaders = FExtraHeaders;
  data.Priority = FPriority;
  return data;
}

std::optional<QByteArray> TmMailer::BuildMessage(QString *Error) const
{
  return BuildMimeMessage(MessageData(), Error);
}

bool TmMailer::SaveToFile(const QString &AFilename, QString *Error)
{
  QString error;
  try {
    TMimeMessageStream message;
    if (message.Open(MessageData())) {
      // Block by block: the attachments never stand whole in memory.
      platform::SaveFileOptions options;
      options.FollowLink = true;
      platform::SaveFile file(AFilename, options);
      if (file.Open() != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
      } else {
        QByteArray block(64 * 1024, Qt::Uninitialized);
        int64_t n = 0;
        while ((n = message.Read(block.data(), block.size())) > 0)
          if (file.Write(block.constData(), size_t(n)) != 0)
            break;
        if (n < 0)
          error = message.ErrorText();
        else if (n > 0 || file.Commit() != 0)
          error = QString::fromLocal8Bit(strerror(errno));
        else
          return true;
      }
    } else {
      error = message.ErrorText();
    }
  } catch (...) {
    error = U_(MailErrUnknown);
  }
  if (Error)
    *Error = error;
  return false;
}

namespace {

// Sets the mailer's busy flag for the time of a send.
struct TSendingFlag {
  explicit TSendingFlag(bool &Flag) : FFlag(Flag) { FFlag = true; }
  ~TSendingFlag() { FFlag = false; }
  bool &FFlag;
};

struct TCurlHandles {
  CURL *Easy = curl_easy_init();
  CURLM *Multi = curl_multi_init();
  CURLU *Url = curl_url();
  curl_slist *Recipients = nullptr;
  ~TCurlHandles()
  {
    if (Multi && Easy)
      curl_multi_remove_handle(Multi, Easy);
    if (Easy) {
      // The run that traced the session may be gone by now.
      curl_easy_setopt(Easy, CURLOPT_VERBOSE, 0L);
      curl_easy_setopt(Easy, CURLOPT_DEBUGFUNCTION, nullptr);
      curl_easy_cleanup(Easy);
    }
    if (Multi)
      curl_multi_cleanup(Multi);
    curl_url_cleanup(Url);
    curl_slist_free_all(Recipients);
  }
};

}  // namespace

bool TmMailer::Send()
{
  if (FSending)
    return false;  // a send is running: it owns the error list
  TSendingFlag busy(FSending);
  FErrorList.clear();
  if (FWriteLog)
    OpenLog();
  try {
    Transfer();
  } catch (...) {
    AddError(seUnknown, U_(MailErrUnknown));
  }
  for (const TSendError &error : FErrorList)
    WriteLogLine(QStringLiteral("Error ") + error.ErrMsg);
  if (FLogHandle >= 0)
    ::close(FLogHandle);
  FLogHandle = -1;
  return FErrorList.isEmpty();
}

void TmMailer::OpenLog()
{
  // Never through a link, never blocking on a device or pipe of that name.
  const int fd = platform::OpenDescriptor(
      Logname(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0)
    return;
  platform::FileStatus st;
  if (platform::ReadOpenFileStatus(fd, st) != 0 || !S_ISREG(st.Mode)) {
    ::close(fd);
    return;
  }
  ::fchmod(fd, 0600);  // a log left by an older run with a wider mode
  FLogHandle = fd;
}

void TmMailer::Transfer()
{
  if (FUseTLS != stNone && !FTLSAvail) {
    AddError(seNoSecure, U_(MailErrNoSsl));
    return;
  }

  TMimeMessageStream message;
  if (!message.Open(MessageData())) {
    AddError(seUnknown, message.ErrorText());
    return;
  }
  if (FHost.trimmed().isEmpty()) {
    AddError(seSmtp, U_("No SMTP server is set."));
    return;
  }
  if (FPort < 1 || FPort > 65535) {
    AddError(seSmtp, TryFormat(U_("Invalid SMTP port %d."), {FPort}));
    return;
  }
  const QString from = FFrom.Address.trimmed();
  if (!IsUsableMailAddress(from)) {
    AddError(seSmtp, TryFormat(U_("Invalid sender address \"%s\"."), {CleanHeaderValue(from)}));
    return;
  }

  TCurlHandles curl;
  if (!curl.Easy || !curl.Multi || !curl.Url) {
    AddError(seUnknown, U_(MailErrUnknown));
    return;
  }

  // The envelope: every recipient, copy and blind copy. An address that cannot go into a
  // command counts as refused.
  int recipients = 0;
  for (const TMailAddressList *list : {&FRecipients, &FCC, &FBCC})
    for (const TMailAddress &address : list->Items()) {
      const QString text = address.Address.trimmed();
      if (!IsUsableMailAddress(text)) {
        AddError(seFailedRecipient, CleanHeaderValue(text));
        if (!FContinueOnFailedRecipient)
          return;
        continue;
      }
      curl.Recipients =
          curl_slist_append(curl.Recipients, ('<' + text.toLatin1() + '>').constData());
      ++recipients;
    }
  if (recipients == 0) {
    AddError(seSmtp, U_("No recipients have been specified."));
    return;
  }

  QString host = FHost.trimmed();
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  QString helo = CleanHeaderValue(FHeloName).trimmed();
  helo.remove(QLatin1Char(' '));
  if (helo.isEmpty())
    helo = QStringLiteral("Test");
  if (curl_url_set(curl.Url, CURLUPART_SCHEME, FUseTLS == stImplicit ? "smtps" : "smtp", 0) ||
      curl_url_set(curl.Url, CURLUPART_HOST, ToCurl(host).constData(), 0) ||
      curl_url_set(curl.Url, CURLUPART_PORT, QByteArray::number(FPort).constData(), 0) ||
      curl_url_set(curl.Url, CURLUPART_PATH, ToCurl(QLatin1Char('/') + helo).constData(),
                   CURLU_URLENCODE)) {
    AddError(seSmtp, TryFormat(U_("Invalid SMTP server \"%s\"."), {CleanHeaderValue(FHost)}));
    return;
  }

  TSmtpRun run(*this, message);
  char errorText[CURL_ERROR_SIZE] = {};
  CURL *easy = curl.Easy;
  const QByteArray mailFrom = '<' + from.toLatin1() + '>';
  const bool authenticate = !FUserId.isEmpty() && !FPassword.isEmpty();
  const QByteArray user = ToCurl(FUserId), password = ToCurl(FPassword);
  QString keyPassword = FCertPwd;
  if (OnSSLPassword)
    OnSSLPassword(keyPassword);
  const QByteArray keyPasswordBytes = ToCurl(keyPassword);

  curl_easy_setopt(easy, CURLOPT_CURLU, curl.Url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &TSmtpRun::Debug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &run);
  curl_easy_setopt(easy, CURLOPT_MAIL_FROM, mailFrom.constData());
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, curl.Recipients);
#if LIBCURL_VERSION_NUM >= 0x080200
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT_ALLOWFAILS, FContinueOnFailedRecipient ? 1L : 0L);
#else
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT_ALLLOWFAILS, FContinueOnFailedRecipient ? 1L : 0L);
#endif
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &TSmtpRun::Read);
  curl_easy_setopt(easy, CURLOPT_READDATA, &run);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.Size()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, FConnectTimeout)));
  const long readSeconds = qMax(1L, long((qMax(0, FReadTimeout) + 999) / 1000));
  curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, readSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, readSeconds);
  if (FTimeLimit > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(FTimeLimit));
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TSmtpRun::OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &run);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &TSmtpRun::CloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &run);
  if (authenticate) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, LoginOptions);
  }
  // "STARTTLS when offered" sends credentials only over TLS: with them it insists on TLS.
  long useSsl = CURLUSESSL_NONE;
  if (FUseTLS == stRequired || FUseTLS == stImplicit || (FUseTLS == stExplicit && authenticate))
    useSsl = CURLUSESSL_ALL;
  else if (FUseTLS == stExplicit)
    useSsl = CURLUSESSL_TRY;
  curl_easy_setopt(easy, CURLOPT_USE_SSL, useSsl);
  const QByteArray rootFile = platform::NativeFileName(FRootFile),
                   certFile = platform::NativeFileName(FCertFile),
                   keyFile = platform::NativeFileName(FKeyFile);
  if (FUseTLS != stNone) {
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!rootFile.isEmpty()) {
      // The root file takes the place of the default bundle; the system's folder stays.
      curl_easy_setopt(easy, CURLOPT_CAINFO, rootFile.constData());
      if (platform::IsFolder(QLatin1String(SystemCaFolder)))
        curl_easy_setopt(easy, CURLOPT_CAPATH, SystemCaFolder);
    }
    if (!certFile.isEmpty())
      curl_easy_setopt(easy, CURLOPT_SSLCERT, certFile.constData());
    if (!keyFile.isEmpty()) {
      curl_easy_setopt(easy, CURLOPT_SSLKEY, keyFile.constData());
      curl_easy_setopt(easy, CURLOPT_KEYPASSWD, keyPasswordBytes.constData());
    }
  }

  curl_multi_add_handle(curl.Multi, easy);
  const QCoreApplication *app = QCoreApplication::instance();
  const bool live = app && QThread::currentThread() == app->thread();
  int running = 1;
  CURLcode result = CURLE_OK;
  int stopSignal = 0;
  // A stop request that let this send begin (SendAfterStop) does not end it; a further one does.
  const int stopsBefore = FSendAfterStop ? StopSignalCount() : 0;
  while (running) {
    // A stop request (a termination signal) ends the session at once, also while a server keeps
    // us waiting for its reply.
    if (StopSignalCount() > stopsBefore && (stopSignal = StopSignal()) != 0) {
      result = CURLE_ABORTED_BY_CALLBACK;
      run.DropConnections();
      break;
    }
    if (curl_multi_perform(curl.Multi, &running) != CURLM_OK) {
      result = CURLE_SEND_ERROR;
      break;
    }
    if (run.FConnectedPending) {
      run.FConnectedPending = false;
      if (OnConnected)
        OnConnected(this);
    }
    if (run.FBeginPending) {
      run.FBeginPending = false;
      if (OnBeginSend)
        OnBeginSend(this, wmWrite, message.Size());
    }
    if (OnSending) {
      if (run.Offset() != run.FReported) {
        run.FReported = run.Offset();
        OnSending(this, wmWrite, run.Offset());
      }
    } else if (live) {
      QCoreApplication::processEvents();
    }
    if (run.FEndPending) {
      run.FEndPending = false;
      if (OnEndSend)
        OnEndSend(this, wmWrite);
    }
    if (running)
      curl_multi_poll(curl.Multi, nullptr, 0, PollMs, nullptr);
  }
  int left = 0;
  while (CURLMsg *done = curl_multi_info_read(curl.Multi, &left))
    if (done->msg == CURLMSG_DONE)
      result = done->data.result;

  if (stopSignal != 0) {
    AddError(seUnknown, RunCancelledText(stopSignal));
  } else if (result != CURLE_OK && !message.ErrorText().isEmpty()) {
    AddError(seUnknown, message.ErrorText());
  } else if (result != CURLE_OK) {
    const QString text = errorText[0] ? PrintableText(QByteArray(errorText))
                                      : QString::fromLatin1(curl_easy_strerror(result));
    switch (result) {
      case CURLE_LOGIN_DENIED:
        AddError(seSmtp, run.Trace.OnlyCramSha1() ? U_(MailErrCramSha1) : U_(MailErrAuthFailed));
        break;
      case CURLE_USE_SSL_FAILED:
        AddError(seNoSecure, U_(MailErrTlsNotOffered));
        break;
      default:
        // The server's own words when it refused something, not the library's summary.
        AddError(seSmtp, run.Trace.LastRefusal().isEmpty() ? text : run.Trace.LastRefusal());
        break;
    }
  }
  const bool connected = run.FConnected;
  // A server that kept us waiting past the time-out or the limit would keep us waiting for its
  // reply to QUIT as long again: its connection is dropped, as after a stop.
  if (result == CURLE_OPERATION_TIMEDOUT)
    run.DropConnections();
  // Closes the connection (QUIT) while the log is open, and every connection with it while the
  // run that made their sockets is there.
  curl_multi_remove_handle(curl.Multi, easy);
  curl_easy_cleanup(easy);
  curl.Easy = nullptr;
  curl_multi_cleanup(curl.Multi);
  curl.Multi = nullptr;
  if (connected && OnDisconnected)
    OnDisconnected(this);
}
