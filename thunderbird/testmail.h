// The test mail of a backup task's mail settings: the mailer gets the task's server, account,
// security and sender, and sends a short message to the recipients that are switched on, so the
// user sees at once whether Quillory's notifications would arrive.
#pragma once

#include "core/mailer.h"
#include "core/taskfiles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zelvane {

// One item of a recipient list: its address and when it receives mail.
struct TRecipient {
  QString Address;
  taskfiles::TMailMode Mode = taskfiles::mmAlways;  // mmError: "#", mmNone: "*" (switched off)
  bool operator==(const TRecipient &) const = default;
};

// The items of a recipient list ("," separated; empty items left out; "#" before an address:
// errors only, "*": switched off), and the list written back in the same form.
QList<TRecipient> ParseRecipients(const QString &Recipients);
QString JoinRecipients(const QList<TRecipient> &Recipients);
// The addresses of the items that are not switched off, in list order.
QStringList ActiveRecipients(const QString &Recipients);

// What the test mail says about the program that sends it.
struct TTestMailSetup {
  QString ProgramName;  // the body names it with its version
  QString ProgramVersion;
  QString UserAgent;  // the "User-Agent" header
  QString LogFile;    // the mailer's protocol log
  QDateTime Now;      // in the subject
};

struct TTestMailOutcome {
  enum TKind { tmSent, tmFailed, tmNoRecipient } Kind = tmFailed;
  // tmSent: the addresses reached; tmFailed: the server and every error of the mailer.
  QString Text;
};

// Sends the test mail with Data through Mailer (its body, recipients, attachments and extra
// headers are replaced). Only the active recipients receive it; without any nothing is sent.
TTestMailOutcome SendTestMail(TmMailer &Mailer, const taskfiles::TMailData &Data,
                              const TTestMailSetup &Setup);

}  // namespace zelvane
