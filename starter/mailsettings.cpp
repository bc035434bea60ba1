#include "starter/mailsettings.h"

#include "core/mailer.h"
#include "core/translation.h"

namespace trovik {

TMailerTls StarterMailerTls(const QString &MailerFolder)
{
  return {MailerFolder, QStringLiteral("quilloryroot.pem"), QStringLiteral("quillory.crt"),
          QStringLiteral("quillory.key"), MailKeyPassword()};
}

void ApplyMailSettings(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                       TmMailer &Mailer)
{
  Mailer.Recipients().SetEMailAddresses(Mail.Recipients);
  Mailer.SetHost(Mail.SMTP);
  Mailer.SetPort(Mail.Port);
  Mailer.SetUserId(Mail.Username);
  Mailer.SetPassword(Mail.Password);
  Mailer.SetSecureTransfer(TSecTransfer(qBound(0, Mail.SecureMode, 3)));
  Mailer.SetHeloName(QStringLiteral("Quillory"));
  Mailer.SetLogname(LogName);
  Mailer.SetWriteLogFile(Mail.WriteLog);
  QString senderAddress;
  if (!Mail.Sender.contains(u'@')) {
    Mailer.From().Name = Mail.Sender;
    senderAddress = Mail.ReplyTo;
  } else {
    Mailer.From().Name = QStringLiteral("Trovik");
    senderAddress = Mail.Sender;
  }
  Mailer.From().Address = senderAddress;
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader(QStringLiteral("User-Agent"), UserAgent);
  Mailer.AddExtraHeader(QStringLiteral("Sender"), senderAddress);
  Mailer.AddExtraHeader(QStringLiteral("Reply-To"), Mail.ReplyTo);
}

void PrepareTestMail(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                     TmMailer &Mailer)
{
  ApplyMailSettings(Mail, LogName, UserAgent, Mailer);
  Mailer.SetSubject(Mail.Subject.isEmpty() ? _("Trovik test mail") : Mail.Subject);
  Mailer.ClearBody();
  Mailer.AddToBody(
      _("This is a test mail from Trovik: the error reports of unattended runs "
        "will reach you with these settings."));
}

}  // namespace trovik
