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
  taskfiles::ApplyMailServer(Mail, QStringLiteral("Trovik"), UserAgent, Mailer);
  Mailer.SetLogname(LogName);
  Mailer.SetWriteLogFile(Mail.WriteLog);
}

bool SendTestMail(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                  TmMailer &Mailer)
{
  ApplyMailSettings(Mail, LogName, UserAgent, Mailer);
  return taskfiles::SendTestMail(
      Mailer, Mail, QStringLiteral("Trovik"), UserAgent,
      Mail.Subject.isEmpty() ? _("Trovik test mail") : Mail.Subject,
      _("This is a test mail from Trovik: the error reports of unattended runs "
        "will reach you with these settings."));
}

}  // namespace trovik
