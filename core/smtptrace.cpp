/*
 * Replies and Commands split a trace block into trimmed lines. CommandLine and ReplyLine update
 * the shared session state: the AUTH exchange, the offered mechanisms, the pending recipient and
 * the last refusal. They then pass each line to Log, which strips control characters, masks the
 * password and calls OnLogLine. Commands sent between AUTH and the server's final non-334 reply
 * are never logged.
 */
#include "core/smtptrace.h"

// Drops characters below 0x20 (tabs and CR included) and 0x7F; the rest of the UTF-8 text stays.
QString PrintableText(const QByteArray &Bytes)
{
  const QString text = QString::fromUtf8(Bytes);
  QString out;
  for (const QChar c : text)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
      out += c;
  return out;
}

void TSmtpTrace::Replies(const QByteArray &Bytes)
{
  for (const QByteArray &line : Bytes.split('\n'))
    if (!line.trimmed().isEmpty())
      ReplyLine(line.trimmed());
}

void TSmtpTrace::Commands(const QByteArray &Bytes)
{
  for (const QByteArray &line : Bytes.split('\n'))
    if (!line.trimmed().isEmpty())
      CommandLine(line.trimmed());
}

void TSmtpTrace::Info(const QByteArray &Bytes) { Log(QStringLiteral("*  "), Bytes); }

// ReplyLine stores mechanisms upper-cased, so these names match; when no mechanism was offered the
// result is false.
bool TSmtpTrace::OnlyCramSha1() const
{
  if (!FMechanisms.contains(QByteArray("CRAM-SHA1")))
    return false;
  for (const char *ours : {"LOGIN", "PLAIN", "CRAM-MD5"})
    if (FMechanisms.contains(QByteArray(ours)))
      return false;
  return true;
}

void TSmtpTrace::Log(const QString &Prefix, const QByteArray &Bytes)
{
  if (!OnLogLine)
    return;
  for (const QByteArray &line : Bytes.split('\n')) {
    QString text = PrintableText(line);
    if (text.trimmed().isEmpty())
      continue;
    // A password never reaches the log, whatever line might carry it.
    if (!Password.isEmpty())
      text.replace(Password, QStringLiteral("****"));
    OnLogLine(Prefix + text);
  }
}

void TSmtpTrace::CommandLine(const QByteArray &Line)
{
  const QByteArray upper = Line.toUpper();
  if (upper.startsWith("AUTH ")) {
    // Only the mechanism: the rest of the exchange is credentials.
    FInAuth = true;
    // Of "AUTH PLAIN <credentials>" only "PLAIN" is kept, in the case the client sent it.
    const QByteArray mechanism = Line.mid(5).split(' ').value(0);
    Log(QStringLiteral("C: "), "AUTH " + mechanism + " (exchange not logged)");
    return;
  }
  if (FInAuth)
    return;
  if (upper.startsWith("EHLO ") || upper.startsWith("HELO ")) {
    FMechanisms.clear();  // a new greeting (after STARTTLS) offers afresh
  } else if (upper.startsWith("RCPT TO:")) {
    QByteArray address = Line.mid(8).trimmed();
    if (address.startsWith('<')) {
      const int end = address.indexOf('>');
      address = end < 0 ? address.mid(1) : address.mid(1, end - 1);
    }
    FPendingRecipient = PrintableText(address);
    FAwaitingRecipientReply = true;
  }
  Log(QStringLiteral("C: "), Line);
}

void TSmtpTrace::ReplyLine(const QByteArray &Line)
{
  FConnected = true;
  // A final reply line: three digits and a space (or nothing); "250-" continues.
  const bool final = Line.size() == 3 || (Line.size() > 3 && Line[3] == ' ');
  const int code = Line.left(3).toInt();
  if (FInAuth) {
    if (code == 334)
      return;  // a challenge of the exchange
    // Any other final reply ends the exchange, and commands are logged again.
    if (final)
      FInAuth = false;
  }
  if (code == 250 && Line.size() > 4) {
    // "250-AUTH PLAIN LOGIN" yields PLAIN and LOGIN; the older "AUTH=" form is read alike, so a
    // mechanism may be listed twice.
    const QByteArray item = Line.mid(4).trimmed().toUpper();
    if (item.startsWith("AUTH ") || item.startsWith("AUTH="))
      for (const QByteArray &mechanism : item.mid(5).split(' '))
        if (!mechanism.isEmpty())
          FMechanisms.append(mechanism);
  }
  Log(QStringLiteral("S: "), Line);
  if (final && code >= 400) {
    FLastRefusal = PrintableText(Line);
    if (!Password.isEmpty())
      FLastRefusal.replace(Password, QStringLiteral("****"));
  }
  // Only the first final reply after a RCPT TO is paired with its address; the flag is cleared
  // whether or not it was a refusal.
  if (final && FAwaitingRecipientReply) {
    FAwaitingRecipientReply = false;
    if (code >= 400 && OnRefusedRecipient)
      OnRefusedRecipient(FPendingRecipient.isEmpty() ? PrintableText(Line) : FPendingRecipient);
  }
}
