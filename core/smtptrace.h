// What an SMTP session's protocol trace tells the mailer: the lines for the session log (a
// password never among them, an AUTH exchange shown by its mechanism only), the mechanisms the
// server offered, whether the server has answered at all, and the recipients it refused.
// Fed line by line from the transfer's trace; the lines come from the server and may be anything.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TSmtpTrace {
 public:
  // Called with each line for the log, with its "S: ", "C: " or "*  " prefix.
  std::function<void(const QString &Line)> OnLogLine;
  // Called when a recipient was refused: the address (or the reply line when none was asked).
  std::function<void(const QString &Recipient)> OnRefusedRecipient;
  // Replaced by "****" wherever it would reach the log.
  QString Password;

  // Bytes of the trace: a block of server replies, of client commands, or informational text;
  // each may hold several lines.
  void Replies(const QByteArray &Bytes);
  void Commands(const QByteArray &Bytes);
  void Info(const QByteArray &Bytes);

  // The server has sent its first line.
  bool Connected() const { return FConnected; }
  // The server offered mechanisms, but none the mailer can use, and CRAM-SHA1 among them.
  bool OnlyCramSha1() const;
  // The server's last refusal: its last final reply line with a code of 400 or more, as the
  // log shows it ("554 5.7.1 Relaying denied"); empty when it refused nothing.
  const QString &LastRefusal() const { return FLastRefusal; }

 private:
  void ReplyLine(const QByteArray &Line);
  void CommandLine(const QByteArray &Line);
  void Log(const QString &Prefix, const QByteArray &Bytes);

  bool FConnected = false;
  bool FInAuth = false;
  QList<QByteArray> FMechanisms;
  QString FPendingRecipient;
  bool FAwaitingRecipientReply = false;
  QString FLastRefusal;
};

// Text with control characters removed (a reply line as the log and the error list show it).
QString PrintableText(const QByteArray &Bytes);
