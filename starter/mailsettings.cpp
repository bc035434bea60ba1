/*
 * Applies the settings held in a TMailData to a TmMailer and sends the settings dialog's test
 * mail. Both paths first set the recipients and the protocol log through one shared helper. They
 * then hand the server part to the taskfiles functions with the same fixed sender name, so a real
 * error mail and a test mail reach the same recipients and write the same log.
 */
#include "starter/mailsettings.h"

#include "core/mailer.h"
#include "core/translation.h"

namespace trovik {

TMailerTls StarterMailerTls(const QString &MailerFolder)
{
  return {MailerFolder, QStringLiteral("quilloryroot.pem"), QStringLiteral("quillory.crt"),
          QStringLiteral("quillory.key"), MailKeyPassword()};
}

namespace {

// What Trovik sets on the mailer beside the server: the recipients and the protocol log.
void ApplyRecipientsAndLog(const TMailData &Mail, const QString &LogName, TmMailer &Mailer)
{
  Mailer.Recipients().SetEMailAddresses(Mail.Recipients);
  Mailer.SetLogname(LogName);
  Mailer.SetWriteLogFile(Mail.WriteLog);
}

}  // namespace

void ApplyMailSettings(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                       TmMailer &Mailer)
{
  ApplyRecipientsAndLog(Mail, LogName, Mailer);
  taskfiles::ApplyMailServer(Mail, QStringLiteral("Trovik"), UserAgent, Mailer);
}

bool SendTestMail(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                  TmMailer &Mailer)
{
  // The test mail applies the server itself.
  ApplyRecipientsAndLog(Mail, LogName, Mailer);
  // An empty subject falls back to the translated default, so a test mail never goes out without a
  // subject.
  return taskfiles::SendTestMail(
      Mailer, Mail, QStringLiteral("Trovik"), UserAgent,
      Mail.Subject.isEmpty() ? _("Trovik test mail") : Mail.Subject,
      _("This is a test mail from Trovik: the error reports of unattended runs "
        "will reach you with these settings."));
}

}  // namespace trovik
