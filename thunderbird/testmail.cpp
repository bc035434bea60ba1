/*
 * Parses recipient lists with their mode markers and sends a test mail through the mailer, turning
 * its result into text for the user. SendTestMail keeps only the active recipients and loads them
 * into the mailer. It switches the log file on just for the send and calls the lower-level
 * SendTestMail overload. It then reports either the addresses reached or each mailer error.
 */
#include "thunderbird/testmail.h"

#include "core/format.h"
#include "core/translation.h"

using namespace taskfiles;

namespace zelvane {

QList<TRecipient> ParseRecipients(const QString &Recipients)
{
  QList<TRecipient> items;
  // For example, "a@x,#b@y,,*c@z" gives three items: a@x always, b@y on errors only, and c@z
  // switched off. Addresses are not trimmed here.
  for (const QString &piece : Recipients.split(u',', Qt::SkipEmptyParts)) {
    TRecipient item;
    item.Address = piece;
    if (piece.startsWith(u'#')) {
      item.Mode = mmError;
      item.Address = piece.mid(1);
    } else if (piece.startsWith(u'*')) {
      item.Mode = mmNone;
      item.Address = piece.mid(1);
    }
    items << item;
  }
  return items;
}

QString JoinRecipients(const QList<TRecipient> &Recipients)
{
  QStringList pieces;
  for (const TRecipient &item : Recipients) {
    // The markers are written back, so parsing then joining returns the list without its empty
    // items: "a,,#b" becomes "a,#b".
    if (item.Mode == mmError)
      pieces << u'#' + item.Address;
    else if (item.Mode == mmNone)
      pieces << u'*' + item.Address;
    else
      pieces << item.Address;
  }
  return pieces.join(u',');
}

QStringList ActiveRecipients(const QString &Recipients)
{
  QStringList active;
  for (const TRecipient &item : ParseRecipients(Recipients))
    if (item.Mode != mmNone && !item.Address.trimmed().isEmpty())
      active << item.Address.trimmed();
  return active;
}

TTestMailOutcome SendTestMail(TmMailer &Mailer, const TMailData &Data, const TTestMailSetup &Setup)
{
  TTestMailOutcome outcome;
  const QStringList recipients = ActiveRecipients(Data.Recipients);
  if (recipients.isEmpty()) {
    outcome.Kind = TTestMailOutcome::tmNoRecipient;
    outcome.Text = _("None of the recipients is switched on!");
    return outcome;
  }
  // Clearing first keeps recipients of an earlier send from receiving this mail.
  Mailer.Recipients().Clear();
  for (const QString &address : recipients)
    Mailer.Recipients().Add(address);
  Mailer.SetLogname(Setup.LogFile);
  Mailer.SetWriteLogFile(true);
  const bool sent = SendTestMail(
      Mailer, Data, QStringLiteral("Quillory"), Setup.UserAgent,
      QStringLiteral("Quillory: ") + _("Mail delivery test on ") +
          Setup.Now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
      _("This is a test mail from ") + Setup.ProgramName + QStringLiteral(" (") +
          Setup.ProgramVersion + u')');
  // Logging is switched off again right after the send, whatever its result.
  Mailer.SetWriteLogFile(false);

  if (sent) {
    outcome.Kind = TTestMailOutcome::tmSent;
    outcome.Text =
        TryFormat(_("Mail notifications were sent to: %s"), {Mailer.Recipients().EMailAddresses()});
    // Every ": " becomes a colon and a line break, which moves the address list onto its own line.
    outcome.Text.replace(QStringLiteral(": "), QStringLiteral(":\r\n"));
    return outcome;
  }
  // Kind keeps its default, tmFailed, on this path.
  outcome.Text = TryFormat(_("Error during mail delivery (SMTP: %s:%u)"), {Data.SMTP, Data.Port});
  for (const TSendError &error : Mailer.ErrorList()) {
    outcome.Text += QStringLiteral("\r\n - ");
    // A failed recipient's entry names its address; every other error shows the mailer's own
    // message.
    outcome.Text += error.ErrType == seFailedRecipient
                        ? TryFormat(_("Could not deliver mail to %s!"), {error.ErrMsg})
                        : error.ErrMsg;
  }
  return outcome;
}

}  // namespace zelvane
