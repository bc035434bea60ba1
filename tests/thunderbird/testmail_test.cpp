// The test mail of a backup task's mail settings against a real SMTP server (aiosmtpd through
// support/smtp_peer.py), plain and over STARTTLS with a certificate made by openssl.
#include "thunderbird/testmail.h"

#include "support/smtppeer.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace taskfiles;
using namespace zelvane;

namespace {

// A server certificate for 127.0.0.1 that is its own root, made by openssl once per program.
QString ServerCertDir()
{
  // The function-local statics make the temporary folder and the openssl run happen only on the
  // first call, and the folder lives until the program ends. Later calls reuse the same folder and
  // result.
  static QTemporaryDir dir;
  // The key and certificate are written under dir.path() by their relative names, because the
  // StartTls test looks for them there. If openssl fails once, made stays false and every call
  // returns an empty string.
  static const bool made =
      RunTool(FindTool(QStringLiteral("openssl")),
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
               QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
               QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
               QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("3"),
               QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
               QStringLiteral("subjectAltName=IP:127.0.0.1")},
              dir.path());
  return made ? dir.path() : QString();
}

// InitMailData fills in the defaults first, so only the fields below differ from a fresh task.
// Each test then changes what it needs on top.
TMailData Settings(int Port)
{
  TMailData data;
  InitMailData(data);
  data.SMTP = QStringLiteral("127.0.0.1");
  data.Port = Port;
  data.Sender = QStringLiteral("Mail Backup");
  data.ReplyTo = QStringLiteral("backup@example.org");
  // A '#' prefix marks an error-only recipient and '*' marks one switched off, and the empty entry
  // is dropped. Traced through: on, errors and later are active, and off gets nothing.
  data.Recipients =
      QStringLiteral("on@example.org,#errors@example.org,*off@example.org,,later@example.org");
  // Attachments of the task never go with the test mail.
  data.Attachments = QStringLiteral("/no/such/file");
  return data;
}

// Now is fixed so that the subject line the mail carries can be matched exactly. LogFile sits in
// Dir, so two calls with the same Dir give the same path, which GoesOnlyToTheRecipientsSwitchedOn
// relies on to read the log back.
TTestMailSetup MailSetup(const QTemporaryDir &Dir)
{
  TTestMailSetup setup;
  setup.ProgramName = QStringLiteral("Zelvane");
  setup.ProgramVersion = QStringLiteral("4.6.0.1");
  setup.UserAgent = QStringLiteral("Zelvane - 64-bit (4.6)");
  setup.LogFile = Dir.filePath(QStringLiteral("QySmtp.log"));
  setup.Now = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7));
  return setup;
}

// Reads the "rcpt_tos" array of the peer's message N, counting from 1, and returns it as strings.
// A missing key yields an empty list, because the missing value converts to an empty array.
QStringList Envelope(const TSmtpPeer &Peer, int N)
{
  QStringList list;
  for (const QJsonValue &value : Peer.Envelope(N).value(QStringLiteral("rcpt_tos")).toArray())
    list << value.toString();
  return list;
}

}  // namespace

TEST(Recipients, ListsReadAndWriteBackWithTheirModes)
{
  // The empty entry between "#b@x" and "*c@x" gives no item, so three recipients come back. Their
  // modes are taken from the prefix, which is stripped from the address.
  const QList<TRecipient> items = ParseRecipients(QStringLiteral("a@x,#b@x,,*c@x"));
  EXPECT_EQ(items, (QList<TRecipient>{{QStringLiteral("a@x"), mmAlways},
                                      {QStringLiteral("b@x"), mmError},
                                      {QStringLiteral("c@x"), mmNone}}));
  // Writing back puts each prefix in front of its address again, so the round trip loses only the
  // empty entry.
  EXPECT_EQ(JoinRecipients(items), QStringLiteral("a@x,#b@x,*c@x"));
  // Only '*' entries are left out: d and a drop, and b keeps no '#' in the active list.
  EXPECT_EQ(ActiveRecipients(QStringLiteral("*a@x,#b@x,c@x,*d@x")),
            (QStringList{QStringLiteral("b@x"), QStringLiteral("c@x")}));
}

// Recipients that are switched off get nothing; the sender without "@" is the display name of
// the reply-to address; the password stays out of the protocol log.
TEST(TestMail, GoesOnlyToTheRecipientsSwitchedOn)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--user"), QStringLiteral("mailer"), QStringLiteral("--password"),
                  QStringLiteral("Secret word 7"), QStringLiteral("--auth-optional")});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  TmMailer mailer;
  TMailData data = Settings(peer.Port());
  data.Username = QStringLiteral("mailer");
  data.Password = QStringLiteral("Secret word 7");
  const TTestMailOutcome outcome = SendTestMail(mailer, data, MailSetup(dir));
  ASSERT_EQ(outcome.Kind, TTestMailOutcome::tmSent) << outcome.Text.toStdString();
  EXPECT_EQ(outcome.Text, QStringLiteral("Mail notifications were sent to:\r\non@example.org, "
                                         "errors@example.org, later@example.org"));
  ASSERT_EQ(peer.MessageCount(), 1);
  EXPECT_EQ(Envelope(peer, 1),
            (QStringList{QStringLiteral("on@example.org"), QStringLiteral("errors@example.org"),
                         QStringLiteral("later@example.org")}));
  // The envelope sender is the reply-to address, because Sender "Mail Backup" has no "@".
  EXPECT_EQ(peer.Envelope(1).value(QStringLiteral("mail_from")).toString(),
            QStringLiteral("backup@example.org"));
  EXPECT_EQ(peer.Envelope(1).value(QStringLiteral("login")).toString(), QStringLiteral("mailer"));
  const QByteArray raw = peer.Raw(1);
  EXPECT_TRUE(raw.contains("Subject: Quillory: Mail delivery test on 2026-12-13 09:05:07"));
  EXPECT_TRUE(raw.contains("This is a test mail from Zelvane (4.6.0.1)"));
  EXPECT_TRUE(raw.contains("Reply-To: backup@example.org"));
  EXPECT_TRUE(raw.contains("Sender: backup@example.org"));
  EXPECT_TRUE(raw.contains("User-Agent: Zelvane - 64-bit (4.6)"));
  EXPECT_FALSE(raw.contains("Content-Disposition: attachment"));
  // The log file is read again through a second MailSetup call, which yields the same path.
  const QByteArray log = ReadWholeFile(MailSetup(dir).LogFile);
  EXPECT_FALSE(log.isEmpty());
  EXPECT_FALSE(log.contains("Secret word 7"));
  EXPECT_FALSE(mailer.WriteLogFile());
}

TEST(TestMail, WithEveryRecipientSwitchedOffNothingIsSent)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  TmMailer mailer;
  TMailData data = Settings(peer.Port());
  data.Recipients = QStringLiteral("*a@example.org,*b@example.org");
  // With every entry starting with '*', the outcome is decided before any connection: the peer
  // records no CONNECT and receives no message.
  EXPECT_EQ(SendTestMail(mailer, data, MailSetup(dir)).Kind, TTestMailOutcome::tmNoRecipient);
  EXPECT_TRUE(peer.Events(QStringLiteral("CONNECT")).isEmpty());
  EXPECT_EQ(peer.MessageCount(), 0);
}

TEST(TestMail, RefusedRecipientIsNamedInTheFailure)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--refuse"), QStringLiteral("on@example.org")});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  TmMailer mailer;
  const TMailData data = Settings(peer.Port());
  const TTestMailOutcome outcome = SendTestMail(mailer, data, MailSetup(dir));
  EXPECT_EQ(outcome.Kind, TTestMailOutcome::tmFailed);
  EXPECT_TRUE(outcome.Text.startsWith(
      QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(peer.Port())));
  // After the server line, each refused address follows on its own CRLF-separated line starting
  // with " - ".
  EXPECT_TRUE(outcome.Text.contains(QStringLiteral("\r\n - Could not deliver mail to ")))
      << outcome.Text.toStdString();
  EXPECT_TRUE(outcome.Text.contains(QStringLiteral("on@example.org")));
}

// The secure modes reach the server over TLS, its certificate checked against the given root.
TEST(TestMail, StartTlsWithTheServerCertificate)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_TOOL("openssl");
  const QString certs = ServerCertDir();
  ASSERT_FALSE(certs.isEmpty());
  // Both secure modes run against a fresh peer and a fresh folder each, so message 1 always
  // belongs to the mode under trace. SCOPED_TRACE prints the mode number when a check fails.
  for (const TSecTransfer mode : {stExplicit, stRequired}) {
    SCOPED_TRACE(int(mode));
    TSmtpPeer peer({QStringLiteral("--starttls"), certs + QStringLiteral("/server.pem"),
                    certs + QStringLiteral("/server.key"), QStringLiteral("--user"),
                    QStringLiteral("mailer"), QStringLiteral("--password"),
                    QStringLiteral("Secret word 7")});
    ASSERT_GT(peer.Port(), 0);
    QTemporaryDir dir;
    // The mailer is given the openssl folder and server.pem in it as its certificates; the
    // remaining TLS fields are left empty.
    TmMailer mailer(nullptr, TMailerTls{certs, QStringLiteral("server.pem"), {}, {}, {}});
    TMailData data = Settings(peer.Port());
    data.Username = QStringLiteral("mailer");
    data.Password = QStringLiteral("Secret word 7");
    data.SecureMode = mode;
    const TTestMailOutcome outcome = SendTestMail(mailer, data, MailSetup(dir));
    ASSERT_EQ(outcome.Kind, TTestMailOutcome::tmSent) << outcome.Text.toStdString();
    EXPECT_TRUE(peer.Envelope(1).value(QStringLiteral("tls")).toBool());
    // Over TLS, the same three active recipients arrive as in the plain run.
    EXPECT_EQ(Envelope(peer, 1).size(), 3);
  }
}
