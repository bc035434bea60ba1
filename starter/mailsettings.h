// Trovik's mail settings on the mailer: the server, account, security and protocol log of the
// error mail, its sender and reply-to address, and the test mail the settings dialog sends.
#pragma once

#include "starter/groups.h"

#include <QString>

class TmMailer;
struct TMailerTls;

namespace trovik {

// The TLS files of the mails in MailerFolder (empty: no TLS): the root certificate, the client
// certificate and its key, opened with the programs' key password.
TMailerTls StarterMailerTls(const QString &MailerFolder);

// Sets the server, port, account, password, security mode, recipients and the protocol log
// (LogName, written when Mail.WriteLog) of Mailer from Mail, and the sender: a Sender without
// "@" is the display name and ReplyTo the address; else the name is "Trovik" and Sender the
// address. The headers "Sender" and "Reply-To" and UserAgent ("User-Agent") are set too.
void ApplyMailSettings(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                       TmMailer &Mailer);

// Sends a short test message with the settings ApplyMailSettings gives: the subject is
// Mail.Subject, or "Trovik test mail" when that is empty. True only when every recipient got it.
bool SendTestMail(const TMailData &Mail, const QString &LogName, const QString &UserAgent,
                  TmMailer &Mailer);

}  // namespace trovik
