// The mailer against a real SMTP server: python3-aiosmtpd started by each test on 127.0.0.1
// (support/smtp_peer.py), with certificates made by openssl. Every message the server
// receives is parsed by python3's email package and compared with what was sent.
#include "core/mailer.h"

#include "core/privatetemp.h"
#include "core/stoprequest.h"
#include "platform/registry.h"

#include "support/smtppeer.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__; clang reports it only through
// __has_feature, which the next branch checks.
#define QY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QY_ASAN 1
#endif
#endif
#ifndef QY_ASAN
// No sanitizer found: QY_ASAN is 0, and TMemoryPeak measures through /proc instead of the
// sanitizer's allocator.
#define QY_ASAN 0
#endif
#if QY_ASAN
// The sanitizer run-time's count of the bytes allocated and not yet freed (GCC ships no header
// for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <csignal>
#include <memory>
#include <optional>

using testing::ElementsAre;

namespace {

// What python3's email package reads from a message.
const char ParseScript[] = R"PY(
import base64, email, json, sys
from email import policy
raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=policy.default)
out = {"names": [k for k in msg.keys()], "headers": {}, "addresses": {}, "parts": [],
       "types": [p.get_content_type() for p in msg.walk()],
       "longest_line": max(len(l) for l in raw.split(b"\r\n")),
       "bare_lf": raw.replace(b"\r\n", b"").count(b"\n"),
       "defects": sum(len(p.defects) for p in msg.walk())}
for k, v in msg.items():
    out["headers"][k] = str(v)
    if hasattr(v, "addresses"):
        out["addresses"][k] = [[a.display_name, a.addr_spec] for a in v.addresses]
for p in msg.walk():
    if p.is_multipart():
        continue
    data = p.get_payload(decode=True) or b""
    info = {"type": p.get_content_type(), "charset": p.get_content_charset(),
            "cte": p.get("Content-Transfer-Encoding"), "disposition": p.get_content_disposition(),
            "filename": p.get_filename(), "bytes": base64.b64encode(data).decode()}
    if p.get_content_maintype() == "text":
        info["text"] = p.get_content().replace("\r\n", "\n")
    out["parts"].append(info)
print(json.dumps(out))
)PY";

// Pipes Raw through ParseScript and reads its one line of JSON. Output that is not a JSON object
// yields an empty object, so every later lookup gives empty values and the expectations fail
// instead of crashing.
QJsonObject ParseMessage(const QByteArray &Raw)
{
  return QJsonDocument::fromJson(PythonFilter(ParseScript, Raw)).object();
}

// Turns a JSON array of strings into a list; any non-array value, such as a missing key, gives an
// empty list.
QStringList Strings(const QJsonValue &Value)
{
  QStringList list;
  for (const QJsonValue &item : Value.toArray())
    list << item.toString();
  return list;
}

QString Pair(const QJsonValue &Value)
{
  const QJsonArray pair = Value.toArray();
  return pair.at(0).toString() + QLatin1Char('|') + pair.at(1).toString();
}

// Lists the pairs python found for Header. ParseScript records only headers whose parsed value has
// addresses, so any other header, or one absent from the message, gives an empty list.
QStringList Addresses(const QJsonObject &Parsed, const char *Header)
{
  QStringList list;
  for (const QJsonValue &item :
       Parsed.value(QStringLiteral("addresses")).toObject().value(QLatin1String(Header)).toArray())
    list << Pair(item);
  return list;
}

// ParseScript base64-encodes each part's decoded payload for JSON; decoding it here gives the
// part's bytes as the receiver sees them, ready to compare with the attached file.
QByteArray PartBytes(const QJsonObject &Part)
{
  return QByteArray::fromBase64(Part.value(QStringLiteral("bytes")).toString().toLatin1());
}

// One line per error, as "type number: message", for the failure messages of the assertions.
QString ErrorsText(const TSendErrors &Errors)
{
  QStringList lines;
  for (const TSendError &error : Errors)
    lines << QString::number(int(error.ErrType)) + QStringLiteral(": ") + error.ErrMsg;
  return lines.join(QLatin1Char('\n'));
}

// The error list holds exactly one entry, of Type (and with the text Message when given).
testing::AssertionResult OneError(const TmMailer &Mailer, TSendErrorType Type,
                                  const char *Message = nullptr)
{
  const TSendErrors &errors = Mailer.ErrorList();
  if (errors.size() == 1 && errors[0].ErrType == Type &&
      (!Message || errors[0].ErrMsg == QLatin1String(Message)))
    return testing::AssertionSuccess();
  // The failure lists every error the mailer holds, so a wrong count or type shows what came
  // instead.
  return testing::AssertionFailure() << "expected one error " << int(Type) << (Message ? ": " : "")
                                     << (Message ? Message : "") << ", got:\n"
                                     << ErrorsText(errors).toStdString();
}

// A mailer aimed at the peer with short time-outs, one recipient and a small text.
void Aim(TmMailer &Mailer, int Port)
{
  Mailer.SetHost(QStringLiteral("127.0.0.1"));
  Mailer.SetPort(Port);
  // Deadlines that only end a send that would hang: a TLS handshake with the python peer takes
  // seconds on a machine whose cores are all busy.
  Mailer.SetConnectTimeout(120000);
  Mailer.SetReadTimeout(120000);
  Mailer.From() = {QStringLiteral("Sender"), QStringLiteral("sender@example.org")};
  // Tests that want other recipients call SetEMailAddresses again or Clear the list; the UTF-8
  // test's To header then holds only its own two addresses.
  Mailer.Recipients().SetEMailAddresses(QStringLiteral("to@example.org"));
  Mailer.SetSubject(QStringLiteral("Test"));
  // One body line; it arrives as "Hello\n", so each line the mailer sends ends with a line break.
  Mailer.AddToBody(QStringLiteral("Hello"));
}

// Message N of the peer is the one Aim sets up, as python's email package reads it.
void ExpectAimedMessage(const TSmtpPeer &Peer, int N)
{
  // Messages the peer received are numbered from 1.
  const QJsonObject parsed = ParseMessage(Peer.Raw(N));
  EXPECT_EQ(parsed.value(QStringLiteral("headers"))
                .toObject()
                .value(QStringLiteral("Subject"))
                .toString(),
            QStringLiteral("Test"));
  EXPECT_THAT(Addresses(parsed, "From"), ElementsAre("Sender|sender@example.org"));
  EXPECT_THAT(Addresses(parsed, "To"), ElementsAre("|to@example.org"));
  const QJsonArray parts = parsed.value(QStringLiteral("parts")).toArray();
  // An ASSERT here leaves only this helper; the calling test goes on with its next statement.
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("Hello\n"));
}

// The CA and server certificates of the TLS tests, made once per test program by openssl.
struct TCerts {
  // ca.pem, server.pem/.key (127.0.0.1), other.pem/.key (other.example), client.pem/.key (the
  // key encrypted with the programs' default key password)
  QString Dir;
  // True only when every openssl run below succeeded.
  bool Ok = false;
};

// Makes the certificates on first use and hands the same result to every later call within one
// test program.
const TCerts &Certs()
{
  static TCerts certs;
  static QTemporaryDir dir;
  static bool made = false;
  if (made)
    return certs;
  // Set before any work, so a failed run is not tried again: later calls get the same Ok of false.
  made = true;
  // Left to the test program's own temporary root, which goes at its end: a test that forks
  // and exits its child through the exit handlers must not take the certificates with it.
  dir.setAutoRemove(false);
  certs.Dir = dir.path();
  const QString openssl = FindTool(QStringLiteral("openssl"));
  // Without openssl Ok stays false; REQUIRE_CERTS names the missing tool before it looks at Ok.
  if (openssl.isEmpty())
    return certs;
  // Arguments for a new P-256 key written unencrypted (-nodes), shared by every certificate
  // request below.
  const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
  // A self-signed CA valid for three days, marked as a CA that may sign certificates; its key
  // signs the server and client certificates.
  bool ok = RunTool(
      openssl,
      QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
          QStringList{
              QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
              QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("3"),
              QStringLiteral("-subj"), QStringLiteral("/CN=Mailer Test CA"),
              QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
              QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
      certs.Dir);
  for (const auto &[name, san] :
       {std::pair{"server", "IP:127.0.0.1"}, std::pair{"other", "DNS:other.example"}}) {
    const QString base = QLatin1String(name);
    // The extension file gives each certificate its subject alternative name and marks it as a
    // server certificate that is not a CA.
    WriteFileBytes(dir.filePath(base + QStringLiteral(".ext")),
                   QByteArray("subjectAltName=") + san +
                       "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Once ok is false the && skips the remaining openssl runs; the loop still writes each
    // extension file.
    ok = ok &&
         RunTool(openssl,
                 QStringList{QStringLiteral("req")} + ec +
                     QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                                 QStringLiteral("-out"), base + QStringLiteral(".csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + base},
                 certs.Dir) &&
         RunTool(
             openssl,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
              base + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
              QStringLiteral("-out"), base + QStringLiteral(".pem"), QStringLiteral("-days"),
              QStringLiteral("3"), QStringLiteral("-extfile"), base + QStringLiteral(".ext")},
             certs.Dir);
  }
  // A client certificate whose key is encrypted with the programs' default key password.
  WriteFileBytes(dir.filePath(QStringLiteral("client.ext")), "extendedKeyUsage=clientAuth\n");
  // The key is made unencrypted as client-plain.key, then openssl pkey re-encrypts it with AES-256
  // into client.key under the default of MailKeyPassword, which the settings test checks.
  ok = ok &&
       RunTool(openssl,
               QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("client-plain.key"),
                               QStringLiteral("-out"), QStringLiteral("client.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=mail client")},
               certs.Dir) &&
       RunTool(
           openssl,
           {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
            QStringLiteral("client.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
            QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
            QStringLiteral("-out"), QStringLiteral("client.pem"), QStringLiteral("-days"),
            QStringLiteral("3"), QStringLiteral("-extfile"), QStringLiteral("client.ext")},
           certs.Dir) &&
       RunTool(openssl,
               {QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("client-plain.key"),
                QStringLiteral("-aes256"), QStringLiteral("-passout"),
                QStringLiteral("pass:KestrowMalfind"), QStringLiteral("-out"),
                QStringLiteral("client.key")},
               certs.Dir);
  certs.Ok = ok;
  return certs;
}

// Ends the test when openssl is missing or failed to make the certificates; the do-while(false)
// lets the macro stand as one statement, also inside an unbraced if.
#define REQUIRE_CERTS()                                                   \
  do {                                                                    \
    if (!HaveTool(QStringLiteral("openssl")))                             \
      QY_MISSING_PEER("openssl is not installed");                        \
    ASSERT_TRUE(Certs().Ok) << "openssl could not make the certificates"; \
  } while (false)

QStringList ServerTls(const char *Mode, const char *Name = "server")
{
  const QString dir = Certs().Dir + QLatin1Char('/');
  return {QLatin1String(Mode), dir + QLatin1String(Name) + QStringLiteral(".pem"),
          dir + QLatin1String(Name) + QStringLiteral(".key")};
}

// TLS with the test CA as the extra root certificate, no client certificate.
TMailerTls TestCaTls()
{
  // Only the certificate folder and ca.pem are filled; the three empty fields leave out a client
  // certificate, as the client-certificate test shows by setting Cert, Key and Pwd on this same
  // value.
  return {Certs().Dir, QStringLiteral("ca.pem"), QString(), QString(), QString()};
}

// Peer arguments for its one account; Login sets the mailer to the same user and password, so the
// two go together.
QStringList Credentials()
{
  return {QStringLiteral("--user"), QStringLiteral("mailuser"), QStringLiteral("--password"),
          QStringLiteral("Secret pass 1")};
}

void Login(TmMailer &Mailer)
{
  Mailer.SetUserId(QStringLiteral("mailuser"));
  Mailer.SetPassword(QStringLiteral("Secret pass 1"));
}

// ---- Messages as python reads them ----------------------------------------------------------

TEST(MailerDelivery, Utf8MessageArrivesWithHeadersBodyAndEnvelopeIntact)
{
  // Stops the test when the python SMTP peer cannot run here.
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  // A port of 0 or less means the peer did not start.
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  mailer.SetContentType(ctUtf8);
  mailer.From() = {QStringLiteral("Jürgen Müller"), QStringLiteral("jm@example.org")};
  // A quoted display name with a comma must stay one address, and an unquoted non-ASCII name must
  // still be split from its address.
  mailer.Recipients().SetEMailAddresses(
      QStringLiteral("\"Doe, John\" <john@example.org>, Zoë Ŝmith <zoe@example.org>"));
  mailer.CCList().Add(QStringLiteral("cc@example.org"));
  // The Bcc address is only in the envelope: the header check below makes sure no Bcc field is
  // written.
  mailer.BCCList().Add(QStringLiteral("hidden@example.org"));
  // Latin-1, a dash, CJK and a long run of x make a subject that has to be encoded and folded;
  // longest_line below checks the 998-byte limit.
  const QString subject = QStringLiteral("Bericht über Sicherung – 成功 ") +
                          QString(60, QLatin1Char('x')) +
                          QStringLiteral(" and a tail of ordinary words to fold the line");
  // A line break plus a Bcc line in the subject: the expected Subject is the same text with the CR
  // LF gone, so no second header can appear.
  mailer.SetSubject(subject + QStringLiteral("\r\nBcc: injected@example.org"));
  mailer.ClearBody();
  // 1200 characters on one line exceed the 998-byte line limit, yet the decoded text below must
  // give back the line unbroken.
  const QString longLine = QString(1200, QLatin1Char('y'));
  // Lines starting with a dot, and a lone dot that would end the DATA phase, check that
  // dot-stuffing is done and undone; the trailing empty line must survive too.
  const QStringList body = {QStringLiteral("Grüße aus Köln"),
                            QStringLiteral(".a line that starts with a dot"), QStringLiteral("."),
                            longLine, QString()};
  for (const QString &line : body)
    mailer.AddToBody(line);
  // A second User-Agent, in other case and with a line break, replaces the first: the check
  // expects one User-Agent field holding "Mail testX-Evil: 1".
  mailer.AddExtraHeader(QStringLiteral("User-Agent"), QStringLiteral("first"));
  mailer.AddExtraHeader(QStringLiteral("user-agent"), QStringLiteral("Mail test\r\nX-Evil: 1"));
  mailer.AddExtraHeader(QStringLiteral("Reply-To"), QStringLiteral("Anna Öl <anna@example.org>"));

  QStringList events;
  // -1 tells apart a send whose OnBeginSend never ran.
  int64_t announced = -1;
  // Each callback records its name, so the order of the four events can be checked after the send.
  mailer.OnConnected = [&](TmMailer *) { events << QStringLiteral("connected"); };
  mailer.OnBeginSend = [&](TmMailer *, TWorkMode, int64_t Max) {
    events << QStringLiteral("begin");
    announced = Max;
  };
  mailer.OnEndSend = [&](TmMailer *, TWorkMode) { events << QStringLiteral("end"); };
  mailer.OnDisconnected = [&](TmMailer *) { events << QStringLiteral("disconnected"); };

  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  EXPECT_TRUE(mailer.ErrorList().isEmpty());
  EXPECT_THAT(events, ElementsAre("connected", "begin", "end", "disconnected"));
  // The size OnBeginSend announces is the byte count of the message BuildMessage makes.
  EXPECT_EQ(announced, mailer.BuildMessage()->size());

  ASSERT_EQ(peer.MessageCount(), 1);
  const QJsonObject envelope = peer.Envelope(1);
  EXPECT_EQ(envelope.value(QStringLiteral("mail_from")).toString(),
            QStringLiteral("jm@example.org"));
  // Envelope recipients come in the order To, Cc, Bcc.
  EXPECT_THAT(
      Strings(envelope.value(QStringLiteral("rcpt_tos"))),
      ElementsAre("john@example.org", "zoe@example.org", "cc@example.org", "hidden@example.org"));

  const QJsonObject parsed = ParseMessage(peer.Raw(1));
  const QJsonObject headers = parsed.value(QStringLiteral("headers")).toObject();
  // The CR LF of the subject is removed; the rest of its text, injected field included, stays in
  // the subject.
  EXPECT_EQ(headers.value(QStringLiteral("Subject")).toString(),
            subject + QStringLiteral("Bcc: injected@example.org"));
  EXPECT_EQ(headers.value(QStringLiteral("User-Agent")).toString(),
            QStringLiteral("Mail testX-Evil: 1"));
  const QStringList names = Strings(parsed.value(QStringLiteral("names")));
  // Header names are compared without case, as a receiver would compare them.
  EXPECT_FALSE(names.contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
  EXPECT_FALSE(names.contains(QStringLiteral("X-Evil"), Qt::CaseInsensitive));
  EXPECT_EQ(names.count(QStringLiteral("User-Agent")), 1);
  EXPECT_THAT(Addresses(parsed, "From"), ElementsAre("Jürgen Müller|jm@example.org"));
  EXPECT_THAT(Addresses(parsed, "To"),
              ElementsAre("Doe, John|john@example.org", "Zoë Ŝmith|zoe@example.org"));
  EXPECT_THAT(Addresses(parsed, "Cc"), ElementsAre("|cc@example.org"));
  EXPECT_THAT(Addresses(parsed, "Reply-To"), ElementsAre("Anna Öl|anna@example.org"));
  // python found no defect, no line over 998 bytes and no LF without its CR.
  EXPECT_EQ(parsed.value(QStringLiteral("defects")).toInt(), 0);
  EXPECT_LE(parsed.value(QStringLiteral("longest_line")).toInt(), 998);
  EXPECT_EQ(parsed.value(QStringLiteral("bare_lf")).toInt(), 0);

  const QJsonArray parts = parsed.value(QStringLiteral("parts")).toArray();
  ASSERT_EQ(parts.size(), 1);
  const QJsonObject text = parts.at(0).toObject();
  EXPECT_EQ(text.value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(text.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
  // The final empty body line adds a second line end; python's text has CR LF turned into LF.
  EXPECT_EQ(text.value(QStringLiteral("text")).toString(),
            body.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(MailerDelivery, HtmlWithAlternativeAndAttachmentsKeepTheirBytesAndTypes)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir files;
  QByteArray binary;
  // 5000 bytes of a pattern that is not text, so only the base64 encoding keeps it.
  for (int i = 0; i < 5000; ++i)
    binary.append(char(i * 7 + i / 256));
  const QString notes =
      WriteFileIn(files, QStringLiteral("notes.txt"), "line one\nline two\n.dot\n");
  const QString blob = WriteFileIn(files, QStringLiteral("blob.bin"), binary);
  // A long non-ASCII file name that must come back whole, over content holding NUL and CR LF.
  const QString named = WriteFileIn(
      files, QStringLiteral("Prüfbericht über die Sicherung vom Montag mit sehr langem Namen.dat"),
      QByteArray("\x00\x01\x02\r\n\x03", 6));
  // Content that is no PNG but is declared as one by the "|image/png" suffix.
  const QString typed = WriteFileIn(files, QStringLiteral("image.raw"), "PNGish");

  TmMailer mailer;
  Aim(mailer, peer.Port());
  mailer.SetContentType(ctHtml);
  // A plain body beside an HTML body makes a multipart/alternative, which sits with the
  // attachments inside a multipart/mixed.
  mailer.SetBody({QStringLiteral("Plain text"), QStringLiteral("Zeile zwei")});
  mailer.SetHTMLBody({QStringLiteral("<html><body><p>HTML text</p></body></html>")});
  // A "|type" suffix chooses the content type: a bare subtype gets "application/" and a full type
  // is kept; without a suffix the type follows the file name.
  mailer.Attachments().SetAttachedFiles(
      {notes, blob + QStringLiteral("|x-custom"), named, typed + QStringLiteral("|image/png")});
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();

  const QJsonObject parsed = ParseMessage(peer.Raw(1));
  // walk() lists each container before its leaves, in the order sent: the two bodies, then the
  // four attachments.
  EXPECT_THAT(
      Strings(parsed.value(QStringLiteral("types"))),
      ElementsAre("multipart/mixed", "multipart/alternative", "text/plain", "text/html",
                  "text/plain", "application/x-custom", "application/octet-stream", "image/png"));
  EXPECT_EQ(parsed.value(QStringLiteral("defects")).toInt(), 0);
  const QJsonArray parts = parsed.value(QStringLiteral("parts")).toArray();
  // Six leaves: the plain and HTML text, then the four attachments.
  ASSERT_EQ(parts.size(), 6);
  EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("Plain text\nZeile zwei\n"));
  // For ctHtml the charset is ISO-8859-1 while all text fits in it; a euro sign makes it UTF-8 in
  // the charset test below.
  EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("charset")).toString(),
            QStringLiteral("iso-8859-1"));
  EXPECT_EQ(parts.at(1).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("<html><body><p>HTML text</p></body></html>\n"));
  const struct {
    int Index;
    QString File;
    QString Name;
  } attachments[] = {{2, notes, QStringLiteral("notes.txt")},
                     {3, blob, QStringLiteral("blob.bin")},
                     {4, named, QFileInfo(named).fileName()},
                     {5, typed, QStringLiteral("image.raw")}};
  // Every attachment, text ones included, is base64 with its name as given and its file's exact
  // bytes.
  for (const auto &expected : attachments) {
    const QJsonObject part = parts.at(expected.Index).toObject();
    SCOPED_TRACE(expected.Name.toStdString());
    EXPECT_EQ(part.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
    EXPECT_EQ(part.value(QStringLiteral("cte")).toString(), QStringLiteral("base64"));
    EXPECT_EQ(part.value(QStringLiteral("filename")).toString(), expected.Name);
    QFile file(expected.File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PartBytes(part), file.readAll());
  }
}

TEST(MailerDelivery, HtmlWithoutPlainTextIsOneHtmlPart)
{
  // No server: SaveToFile writes the message to a file, which python parses just as it would a
  // received one.
  TmMailer mailer;
  mailer.From() = {QString(), QStringLiteral("a@example.org")};
  mailer.Recipients().Add(QStringLiteral("b@example.org"));
  mailer.SetContentType(ctHtml);
  mailer.SetHTMLBody({QStringLiteral("<p>Größe</p>")});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("saved.eml"));
  ASSERT_TRUE(mailer.SaveToFile(file));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject parsed = ParseMessage(saved.readAll());
  // Without plain text the message is a single text/html part, not a multipart.
  EXPECT_THAT(Strings(parsed.value(QStringLiteral("types"))), ElementsAre("text/html"));
  const QJsonObject part = parsed.value(QStringLiteral("parts")).toArray().at(0).toObject();
  EXPECT_EQ(part.value(QStringLiteral("text")).toString(), QStringLiteral("<p>Größe</p>\n"));
  // The ö fits in ISO-8859-1, so that charset is chosen.
  EXPECT_EQ(part.value(QStringLiteral("charset")).toString(), QStringLiteral("iso-8859-1"));

  // A missing attachment fails the save and the send (before any connection).
  mailer.Attachments().Add(dir.filePath(QStringLiteral("missing.bin")));
  // A failed save leaves no file, not even a partial one.
  EXPECT_FALSE(mailer.SaveToFile(file + QStringLiteral(".2")));
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".2")));
  mailer.SetHost(QStringLiteral("127.0.0.1"));
  // Send fails with a single seUnknown error whose text names the missing file.
  EXPECT_FALSE(mailer.Send());
  ASSERT_TRUE(OneError(mailer, seUnknown));
  EXPECT_TRUE(mailer.ErrorList()[0].ErrMsg.contains(QStringLiteral("missing.bin")));
}

TEST(MailerDelivery, TextKeepsEveryCharacterInTheCharsetItNeeds)
{
  // ctAscii falls back to UTF-8 when the euro sign does not fit ISO-8859-1; ctUtf8 always declares
  // UTF-8, even for ASCII; ctHtml follows the rule of ctAscii.
  const struct {
    TContentType Type;
    const char *Text;
    const char *Charset;
  } cases[] = {{ctAscii, "Grüße", "iso-8859-1"},
               {ctAscii, "Preis 5 € – ok", "utf-8"},
               {ctUtf8, "plain", "utf-8"},
               {ctHtml, "<p>€</p>", "utf-8"}};
  QTemporaryDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    TmMailer mailer;
    mailer.From() = {QString(), QStringLiteral("a@example.org")};
    mailer.SetContentType(c.Type);
    // HTML text goes through SetHTMLBody; without a plain body the only part is the HTML itself.
    if (c.Type == ctHtml)
      mailer.SetHTMLBody({QString::fromUtf8(c.Text)});
    else
      mailer.AddToBody(QString::fromUtf8(c.Text));
    // Each case writes the same file again, so only the current case's message is parsed.
    const QString file = dir.filePath(QStringLiteral("saved.eml"));
    ASSERT_TRUE(mailer.SaveToFile(file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject part =
        ParseMessage(saved.readAll()).value(QStringLiteral("parts")).toArray().at(0).toObject();
    EXPECT_EQ(part.value(QStringLiteral("charset")).toString(), QLatin1String(c.Charset));
    EXPECT_EQ(part.value(QStringLiteral("text")).toString(),
              QString::fromUtf8(c.Text) + QLatin1Char('\n'));
  }
}

// ---- Authentication -------------------------------------------------------------------------

struct TAuthCase {
  const char *Mechanism;
  // A case prints as its mechanism in gtest's output.
  friend std::ostream &operator<<(std::ostream &Out, const TAuthCase &Case)
  {
    return Out << Case.Mechanism;
  }
};

class MailerAuth : public testing::TestWithParam<TAuthCase> {};

TEST_P(MailerAuth, LogsInWithTheOfferedMechanismAndKeepsSecretsOutOfTheLog)
{
  REQUIRE_SMTP_PEER();
  // The peer offers only the mechanism of this case, so the mailer has to use it.
  TSmtpPeer peer(Credentials() +
                 QStringList{QStringLiteral("--mechanisms"), QLatin1String(GetParam().Mechanism)});
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir logDir;
  TmMailer mailer;
  Aim(mailer, peer.Port());
  Login(mailer);
  // The log goes to a fresh temporary folder, so its content and mode belong to this send alone.
  mailer.SetLogname(logDir.filePath(QStringLiteral("smtp.log")));
  mailer.SetWriteLogFile(true);
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  // The peer notes one AUTH event with the mechanism and whether TLS was on; tls=0 as this
  // connection is plain.
  EXPECT_THAT(
      peer.Events(QStringLiteral("AUTH")),
      ElementsAre(QStringLiteral("AUTH ") + GetParam().Mechanism + QStringLiteral(" tls=0")));
  // The login the peer accepted for the message is the one Login set.
  EXPECT_EQ(peer.Envelope(1).value(QStringLiteral("login")).toString(), QStringLiteral("mailuser"));
  ExpectAimedMessage(peer, 1);

  QFile log(mailer.Logname());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // Client commands appear in the log with a "C: " prefix.
  EXPECT_TRUE(text.contains("C: EHLO Test")) << text.constData();
  EXPECT_TRUE(text.contains("C: MAIL FROM:<sender@example.org>")) << text.constData();
  EXPECT_TRUE(text.contains("C: AUTH " + QByteArray(GetParam().Mechanism))) << text.constData();
  // Neither the password nor the base64 forms LOGIN and PLAIN send (PLAIN's 23 bytes are NUL,
  // user, NUL, password) may appear, nor any 334 reply, which carries the LOGIN prompts or the
  // CRAM-MD5 challenge.
  for (const QByteArray &secret :
       {QByteArray("Secret pass 1"), QByteArray("Secret pass 1").toBase64(),
        QByteArray("\0mailuser\0Secret pass 1", 23).toBase64(), QByteArray("mailuser").toBase64(),
        QByteArray(" 334 ")})
    EXPECT_FALSE(text.contains(secret)) << secret.constData() << " in\n" << text.constData();
  // The log file is created readable and writable by its owner only.
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(mailer.Logname()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One test instance for each mechanism the mailer speaks.
INSTANTIATE_TEST_SUITE_P(Mechanisms, MailerAuth,
                         testing::Values(TAuthCase{"LOGIN"}, TAuthCase{"PLAIN"},
                                         TAuthCase{"CRAM-MD5"}),
                         PrintedCaseName());

TEST(MailerAuthFailures, RefusedLoginGivesOneAuthenticationError)
{
  REQUIRE_SMTP_PEER();
  // Credentials alone, without --auth-optional: the peer wants a login, so a wrong password must
  // stop the send.
  TSmtpPeer peer(Credentials());
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  mailer.SetUserId(QStringLiteral("mailuser"));
  mailer.SetPassword(QStringLiteral("wrong"));
  EXPECT_FALSE(mailer.Send());
  // Exactly one error: the refusal is reported once, with the mailer's own text for a failed
  // login.
  EXPECT_TRUE(OneError(mailer, seSmtp, MailErrAuthFailed));
  EXPECT_EQ(peer.MessageCount(), 0);
}

TEST(MailerAuthFailures, OnlyCramSha1OfferedIsReportedAsNotSupported)
{
  REQUIRE_SMTP_PEER();
  // A peer offering only CRAM-SHA1: the mailer gives up before sending any AUTH command.
  TSmtpPeer peer(Credentials() +
                 QStringList{QStringLiteral("--mechanisms"), QStringLiteral("CRAM-SHA1")});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  Login(mailer);
  EXPECT_FALSE(mailer.Send());
  EXPECT_TRUE(OneError(mailer, seSmtp, MailErrCramSha1));
  EXPECT_TRUE(peer.Events(QStringLiteral("AUTH")).isEmpty());
}

TEST(MailerAuthFailures, UserWithoutPasswordDoesNotAuthenticate)
{
  REQUIRE_SMTP_PEER();
  // --auth-optional lets the peer take mail without a login.
  TSmtpPeer peer(Credentials() + QStringList{QStringLiteral("--auth-optional")});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  mailer.SetUserId(QStringLiteral("mailuser"));
  // A user name without a password is not enough to try a login, so no AUTH is sent.
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  EXPECT_TRUE(peer.Events(QStringLiteral("AUTH")).isEmpty());
  EXPECT_EQ(peer.MessageCount(), 1);
}

// ---- Recipients -----------------------------------------------------------------------------

TEST(MailerRecipients, RefusedRecipientsAreListedAndTheOthersStillServed)
{
  REQUIRE_SMTP_PEER();
  // The peer refuses these two addresses at RCPT TO.
  TSmtpPeer peer({QStringLiteral("--refuse"), QStringLiteral("bad1@example.org"),
                  QStringLiteral("--refuse"), QStringLiteral("bad2@example.org")});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  // Semicolon and comma both separate addresses.
  mailer.Recipients().SetEMailAddresses(
      QStringLiteral("bad1@example.org; good@example.org, Bad Two <bad2@example.org>"));
  mailer.SetContinueOnFailedRecipient(true);
  // False although one copy was delivered: any refused recipient makes the send count as failed.
  EXPECT_FALSE(mailer.Send());
  // One seFailedRecipient error per refusal, holding the bare address, in the order sent.
  ASSERT_EQ(mailer.ErrorList().size(), 2) << ErrorsText(mailer.ErrorList()).toStdString();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(mailer.ErrorList()[i].ErrType, seFailedRecipient);
  EXPECT_EQ(mailer.ErrorList()[0].ErrMsg, QStringLiteral("bad1@example.org"));
  EXPECT_EQ(mailer.ErrorList()[1].ErrMsg, QStringLiteral("bad2@example.org"));
  ASSERT_EQ(peer.MessageCount(), 1);
  EXPECT_THAT(Strings(peer.Envelope(1).value(QStringLiteral("rcpt_tos"))),
              ElementsAre("good@example.org"));

  // Without going on, the first refusal ends the send and nothing is delivered.
  mailer.SetContinueOnFailedRecipient(false);
  EXPECT_FALSE(mailer.Send());
  // ErrorList holds only this send's errors: two, not four.
  ASSERT_EQ(mailer.ErrorList().size(), 2) << ErrorsText(mailer.ErrorList()).toStdString();
  EXPECT_EQ(mailer.ErrorList()[0].ErrType, seFailedRecipient);
  EXPECT_EQ(mailer.ErrorList()[0].ErrMsg, QStringLiteral("bad1@example.org"));
  EXPECT_EQ(mailer.ErrorList()[1].ErrType, seSmtp);
  // The server's reply line, not the mail library's summary.
  EXPECT_EQ(mailer.ErrorList()[1].ErrMsg, QStringLiteral("550 5.1.1 Mailbox unavailable"));
  // Still one: the count is the message of the first send.
  EXPECT_EQ(peer.MessageCount(), 1);
}

TEST(MailerRecipients, AddressThatWouldInjectACommandIsRefusedBeforeConnecting)
{
  TmMailer mailer;
  // The line break in the address would start a second command; the mailer rejects the address as
  // a failed recipient.
  Aim(mailer, 1);  // nothing listens there: a connection attempt would add an error
  mailer.Recipients().Clear();
  mailer.Recipients().Add(QStringLiteral("a@example.org>\r\nRCPT TO:<b@example.org"));
  EXPECT_FALSE(mailer.Send());
  EXPECT_TRUE(OneError(mailer, seFailedRecipient));
}

// ---- TLS ------------------------------------------------------------------------------------

struct TTlsCase {
  const char *Name;
  TSecTransfer Mode;
  const char *ServerMode;  // --starttls or --implicit
  friend std::ostream &operator<<(std::ostream &Out, const TTlsCase &Case)
  {
    return Out << Case.Name;
  }
};

class MailerTls : public testing::TestWithParam<TTlsCase> {};

TEST_P(MailerTls, DeliversOverTlsWithCredentialsInsideIt)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_CERTS();
  TSmtpPeer peer(ServerTls(GetParam().ServerMode) + Credentials());
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer(nullptr, TestCaTls());
  // The TLS files given to the constructor are present, so TLS can be used.
  ASSERT_TRUE(mailer.TLSAvailable());
  Aim(mailer, peer.Port());
  Login(mailer);
  mailer.SetSecureTransfer(GetParam().Mode);
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  // The peer saw the message arrive inside TLS.
  EXPECT_TRUE(peer.Envelope(1).value(QStringLiteral("tls")).toBool());
  ExpectAimedMessage(peer, 1);
  const QStringList auth = peer.Events(QStringLiteral("AUTH"));
  ASSERT_EQ(auth.size(), 1);
  // Login happened only after TLS was up.
  EXPECT_TRUE(auth[0].endsWith(QStringLiteral("tls=1"))) << auth[0].toStdString();
}

// stExplicit and stRequired meet a STARTTLS peer, stImplicit a peer that starts TLS as soon as the
// connection opens.
INSTANTIATE_TEST_SUITE_P(Modes, MailerTls,
                         testing::Values(TTlsCase{"StartTlsWhenOffered", stExplicit, "--starttls"},
                                         TTlsCase{"StartTlsRequired", stRequired, "--starttls"},
                                         TTlsCase{"ImplicitTls", stImplicit, "--implicit"}),
                         PrintedCaseName());

TEST(MailerTlsChecks, UntrustedOrMisnamedServerCertificateEndsTheSendBeforeLogin)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_CERTS();
  // The server certificate with no extra CA, and the other.example certificate with the test CA:
  // each must fail verification.
  const struct {
    const char *Name;
    const char *Cert;
    bool WithCa;
  } cases[] = {{"unknown CA", "server", false}, {"host name mismatch", "other", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TSmtpPeer peer(ServerTls("--implicit", c.Cert) + Credentials());
    ASSERT_GT(peer.Port(), 0);
    // Without the test CA only the system's trust store is asked.
    TmMailer mailer(nullptr, c.WithCa ? TestCaTls() : TMailerTls{Certs().Dir, {}, {}, {}, {}});
    ASSERT_TRUE(mailer.TLSAvailable());
    Aim(mailer, peer.Port());
    Login(mailer);
    mailer.SetSecureTransfer(stImplicit);
    // The send fails with one seSmtp error before any AUTH or mail reaches the peer.
    EXPECT_FALSE(mailer.Send());
    EXPECT_TRUE(OneError(mailer, seSmtp));
    EXPECT_TRUE(peer.Events(QStringLiteral("AUTH")).isEmpty());
    EXPECT_EQ(peer.MessageCount(), 0);
  }
}

TEST(MailerTlsChecks, ServerWithoutStartTlsGetsNoCredentialsInTheClear)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_CERTS();
  // A peer with no TLS at all that takes mail with or without a login.
  TSmtpPeer peer(Credentials() + QStringList{QStringLiteral("--auth-optional")});
  ASSERT_GT(peer.Port(), 0);
  // Required TLS always fails; TLS when offered fails only when there are credentials to send; no
  // encryption delivers and logs in over the plain connection.
  const struct {
    const char *Name;
    TSecTransfer Mode;
    bool Credentials;
    bool Delivered;
  } cases[] = {{"required", stRequired, true, false},
               {"required without login", stRequired, false, false},
               {"when offered, with login", stExplicit, true, false},
               {"when offered, without login", stExplicit, false, true},
               {"no encryption chosen", stNone, true, true}};
  // The peer is shared by every case, so its message count is the running total of deliveries.
  int delivered = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TmMailer mailer(nullptr, TestCaTls());
    Aim(mailer, peer.Port());
    if (c.Credentials)
      Login(mailer);
    mailer.SetSecureTransfer(c.Mode);
    EXPECT_EQ(mailer.Send(), c.Delivered) << ErrorsText(mailer.ErrorList()).toStdString();
    delivered += c.Delivered;
    if (!c.Delivered) {
      // Each refused case gives one seNoSecure error.
      EXPECT_TRUE(OneError(mailer, seNoSecure));
    }
    EXPECT_EQ(peer.MessageCount(), delivered);
  }
  // Only the run that chose no encryption logged in.
  EXPECT_THAT(peer.Events(QStringLiteral("AUTH")),
              ElementsAre(QStringLiteral("AUTH CRAM-MD5 tls=0")));
  // Two MAIL commands, one per delivered case: the refused cases stop before MAIL FROM.
  EXPECT_EQ(peer.Events(QStringLiteral("MAIL")).size(), 2);
}

TEST(MailerTlsChecks, ClientCertificateKeyOpensWithTheKeyPassword)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_CERTS();
  TempHome home;  // the key password setting at its default
  // The peer wants a client certificate signed by the test CA; ca.pem also verifies the server for
  // the mailer.
  TSmtpPeer peer(ServerTls("--implicit") + QStringList{QStringLiteral("--client-ca"),
                                                       Certs().Dir + QStringLiteral("/ca.pem")});
  ASSERT_GT(peer.Port(), 0);
  // The configured password opens client.key, a wrong one does not, a wrong one plus OnSSLPassword
  // giving the right one does, and without a client certificate the peer refuses.
  const struct {
    const char *Name;
    bool WithCertificate;
    QString Pwd;
    QString Answer;  // what OnSSLPassword fills in (none when empty)
    bool Delivered;
  } cases[] = {{"the key password setting", true, MailKeyPassword(), {}, true},
               {"a wrong key password", true, QStringLiteral("wrong"), {}, false},
               {"the password handler's answer", true, QStringLiteral("wrong"),
                QStringLiteral("KestrowMalfind"), true},
               {"no client certificate", false, {}, {}, false}};
  int delivered = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TMailerTls tls = TestCaTls();
    // client.pem and client.key are found in the certificate folder set by TestCaTls.
    if (c.WithCertificate) {
      tls.Cert = QStringLiteral("client.pem");
      tls.Key = QStringLiteral("client.key");
    }
    tls.Pwd = c.Pwd;
    TmMailer mailer(nullptr, tls);
    // The handler is installed only when the case has an answer; it is called during this
    // iteration's Send, while c still lives.
    if (!c.Answer.isEmpty())
      mailer.OnSSLPassword = [&](QString &Password) { Password = c.Answer; };
    Aim(mailer, peer.Port());
    mailer.SetSecureTransfer(stImplicit);
    EXPECT_EQ(mailer.Send(), c.Delivered) << ErrorsText(mailer.ErrorList()).toStdString();
    delivered += c.Delivered;
    if (!c.Delivered) {
      // Every failure is one seSmtp error.
      EXPECT_TRUE(OneError(mailer, seSmtp));
    }
    EXPECT_EQ(peer.MessageCount(), delivered);
  }
}

TEST(MailerTlsChecks, SecureModeWithoutTlsFilesFailsAtOnce)
{
  TmMailer mailer;  // the short form: no TLS
  EXPECT_FALSE(mailer.TLSAvailable());
  Aim(mailer, 1);  // nothing listens there: a connection attempt would give another error
  // Each secure mode fails at once with MailErrNoSsl, as no TLS files were given.
  for (const TSecTransfer mode : {stExplicit, stRequired, stImplicit}) {
    mailer.SetSecureTransfer(mode);
    EXPECT_FALSE(mailer.Send());
    EXPECT_TRUE(OneError(mailer, seNoSecure, MailErrNoSsl));
  }
  // A named TLS file that does not exist makes TLS unavailable too.
  QTemporaryDir dir;
  // A CA file that is named but absent from the folder.
  TmMailer missing(nullptr, {dir.path(), QStringLiteral("absent.pem"), {}, {}, {}});
  EXPECT_FALSE(missing.TLSAvailable());
}

// ---- Time-outs and re-entry -----------------------------------------------------------------

TEST(MailerTimeouts, SilentServerEndsTheSendWithAnError)
{
  REQUIRE_SMTP_PEER();
  // The peer goes silent at its greeting, or at the data phase.
  for (const char *stall : {"greeting", "data"}) {
    SCOPED_TRACE(stall);
    TSmtpPeer peer({QStringLiteral("--stall"), QLatin1String(stall)});
    ASSERT_GT(peer.Port(), 0);
    TmMailer mailer;
    Aim(mailer, peer.Port());
    // One-second deadlines so the silent peer fails the send quickly.
    mailer.SetConnectTimeout(1000);
    mailer.SetReadTimeout(1000);
    EXPECT_FALSE(mailer.Send());
    EXPECT_TRUE(OneError(mailer, seSmtp));
    // One CONNECT: the mailer does not try again after a time-out.
    EXPECT_EQ(peer.Events(QStringLiteral("CONNECT")).size(), 1);
  }
}

// A stop request (a termination signal the program noted) ends a send that waits for a server
// at once, and the error says the run was cancelled.
TEST(MailerTimeouts, AStopRequestEndsTheSendAtOnce)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--stall"), QStringLiteral("data")});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  // Far longer than any test runs: only the stop request can end this send.
  mailer.SetReadTimeout(3600 * 1000);
  // The stop is noted once connected, while the peer is stalling at the data phase.
  mailer.OnConnected = [](TmMailer *) { NoteStopSignal(SIGTERM); };
  const bool sent = mailer.Send();
  // Cleared at once: a noted stop also affects later sends in this program, as the SendAfterStop
  // test shows.
  ClearStopSignal();
  EXPECT_FALSE(sent);
  // The error names the signal that was noted.
  EXPECT_TRUE(OneError(mailer, seUnknown, "run cancelled (SIGTERM)"));
  EXPECT_EQ(peer.MessageCount(), 0);
}

// A stop request while a server that took the connection keeps back its greeting ends the send
// at once too: the connection is dropped, nothing waits for the server's reply to QUIT.
TEST(MailerTimeouts, AStopRequestBeforeTheGreetingEndsTheSendAtOnce)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({QStringLiteral("--stall"), QStringLiteral("greeting")});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  // Far longer than any test runs: only the stop request can end this send.
  mailer.SetReadTimeout(3600 * 1000);
  // A long connect time-out too, since the peer accepts the connection but never greets.
  mailer.SetConnectTimeout(3600 * 1000);
  QTimer stop;
  // The timer fires only while Send processes events; it notes the stop once the peer has logged
  // the connection, so the stop lands during the wait for the greeting.
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (!peer.Events(QStringLiteral("CONNECT")).isEmpty())
      NoteStopSignal(SIGTERM);
  });
  // Polls every 20 ms.
  stop.start(20);
  const bool sent = mailer.Send();
  ClearStopSignal();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(OneError(mailer, seUnknown, "run cancelled (SIGTERM)"));
}

// The mail of a run that a stop request ended goes out all the same (SendAfterStop), and a
// further stop request ends it; the time limit ends a send that a server holds up.
TEST(MailerTimeouts, AMailAfterAStopIsSentAndAFurtherStopOrTheLimitEndsIt)
{
  REQUIRE_SMTP_PEER();
  // The stop is noted before any send, as if the run had already been stopped.
  NoteStopSignal(SIGTERM);
  {
    TSmtpPeer peer({});
    ASSERT_GT(peer.Port(), 0);
    TmMailer mailer;
    Aim(mailer, peer.Port());
    // SendAfterStop lets the send go ahead despite the noted stop.
    mailer.SetSendAfterStop(true);
    EXPECT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
    EXPECT_EQ(peer.MessageCount(), 1);
  }
  // A peer that takes connections but never greets, used by the next two sends.
  TSmtpPeer stalling({QStringLiteral("--stall"), QStringLiteral("greeting")});
  ASSERT_GT(stalling.Port(), 0);
  {
    TmMailer mailer;
    Aim(mailer, stalling.Port());
    mailer.SetReadTimeout(3600 * 1000);
    mailer.SetSendAfterStop(true);
    QTimer second;
    // Once the peer has the connection, a second stop (SIGINT) is noted, ending the send that
    // SendAfterStop let start; stop() keeps it from being noted again.
    QObject::connect(&second, &QTimer::timeout, [&] {
      if (!stalling.Events(QStringLiteral("CONNECT")).isEmpty()) {
        second.stop();
        NoteStopSignal(SIGINT);
      }
    });
    second.start(20);
    EXPECT_FALSE(mailer.Send());
    // The first signal names the stop.
    EXPECT_TRUE(OneError(mailer, seUnknown, "run cancelled (SIGTERM)"));
  }
  {
    TmMailer mailer;
    Aim(mailer, stalling.Port());
    mailer.SetReadTimeout(3600 * 1000);
    mailer.SetSendAfterStop(true);
    // With SendAfterStop and the stalled greeting, only the time limit can end this send, and it
    // ends with a seSmtp error rather than a cancel.
    mailer.SetTimeLimit(300);
    EXPECT_FALSE(mailer.Send());
    EXPECT_TRUE(OneError(mailer, seSmtp));
  }
  // Clears the noted stop for the tests that follow.
  ClearStopSignal();
}

TEST(MailerReentry, SendCalledDuringASendIsRefusedAndTheFirstGoesOn)
{
  REQUIRE_SMTP_PEER();
  TSmtpPeer peer({});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  // Empty until the inner Send runs, so has_value tells whether events were processed at all.
  std::optional<bool> inner;
  bool sawSending = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Called during the outer send: Sending() reports true and the nested Send is refused with
    // false.
    sawSending = mailer.Sending();
    inner = mailer.Send();
  });
  // The first event processing of the send runs the timer.
  mailer.OnConnected = [&](TmMailer *) { timer.start(0); };
  // The outer send goes on and delivers one message despite the refused call.
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  ASSERT_TRUE(inner.has_value()) << "no events were processed during the send";
  EXPECT_TRUE(sawSending);
  EXPECT_FALSE(*inner);
  // Sending() is false again once Send has returned.
  EXPECT_FALSE(mailer.Sending());
  EXPECT_EQ(peer.MessageCount(), 1);
  ExpectAimedMessage(peer, 1);
}

// ---- The command-line sender ---------------------------------------------------------------

TEST(MailCli, SendsOverStartTlsWithThePasswordFromStandardInput)
{
  REQUIRE_SMTP_PEER();
  REQUIRE_CERTS();
  TSmtpPeer peer(ServerTls("--starttls") + Credentials());
  ASSERT_GT(peer.Port(), 0);
  QTemporaryDir dir;
  const QString attachment =
      WriteFileIn(dir, QStringLiteral("data.bin"), QByteArray("\x00\xFF data", 7));
  // The command-line sender gets everything from arguments except the password, read from standard
  // input with its line end; --security required means STARTTLS must succeed.
  const QStringList args = {QStringLiteral("--host"),
                            QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"),
                            QString::number(peer.Port()),
                            QStringLiteral("--from"),
                            QStringLiteral("Cli <cli@example.org>"),
                            QStringLiteral("--to"),
                            QStringLiteral("a@example.org, b@example.org"),
                            QStringLiteral("--subject"),
                            QStringLiteral("Prüfung"),
                            QStringLiteral("--body"),
                            QStringLiteral("Zeile"),
                            QStringLiteral("--attach"),
                            attachment,
                            QStringLiteral("--user"),
                            QStringLiteral("mailuser"),
                            QStringLiteral("--password-stdin"),
                            QStringLiteral("--security"),
                            QStringLiteral("required"),
                            QStringLiteral("--ca"),
                            Certs().Dir + QStringLiteral("/ca.pem"),
                            QStringLiteral("--timeout"),
                            QStringLiteral("10000")};
  // MAIL_CLI_PATH names the built command-line sender, defined for this test program.
  const ToolResult run =
      RunProgram(QStringLiteral(MAIL_CLI_PATH), args, QByteArray("Secret pass 1\n"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  ASSERT_EQ(peer.MessageCount(), 1);
  EXPECT_TRUE(peer.Envelope(1).value(QStringLiteral("tls")).toBool());
  const QJsonObject parsed = ParseMessage(peer.Raw(1));
  EXPECT_EQ(parsed.value(QStringLiteral("headers"))
                .toObject()
                .value(QStringLiteral("Subject"))
                .toString(),
            QStringLiteral("Prüfung"));
  // Part 0 is the body text; part 1 is the attachment, whose NUL and 0xFF bytes must arrive
  // unchanged.
  EXPECT_EQ(PartBytes(parsed.value(QStringLiteral("parts")).toArray().at(1).toObject()),
            QByteArray("\x00\xFF data", 7));

  // A refused login: exit code 1 and the error on standard error.
  const ToolResult refused = RunProgram(QStringLiteral(MAIL_CLI_PATH), args, QByteArray("wrong\n"));
  // The error text is printed with an "smtp: " prefix.
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Err.contains(QByteArray("smtp: ") + MailErrAuthFailed))
      << refused.Err.constData();
}

// ---- The pieces of the message --------------------------------------------------------------

TEST(MimePieces, HeaderFieldsDecodeToTheirTextAndStayWithinTheLineLimit)
{
  // Plain, empty, Latin-1, long CJK, text that looks like an encoded word, a 120-character word
  // with no place to fold, many short words, and emoji near a chunk edge, where a surrogate pair
  // must not be split.
  const QString cases[] = {
      QStringLiteral("plain"),
      QString(),
      QStringLiteral("Grüße"),
      QStringLiteral("日本語のテキストとても長い件名 ") + QString(40, QChar(0x4E00)),
      QStringLiteral("looks like =?UTF-8?B?eA==?= an encoded word"),
      QString(120, QLatin1Char('w')),
      QStringLiteral("many short words ").repeated(12).trimmed(),
      QStringLiteral("emoji 😀 at the edge of a chunk ") + QString(44, QLatin1Char('e')) +
          QStringLiteral("😀😀"),
  };
  for (const QString &value : cases) {
    SCOPED_TRACE(value.toStdString());
    const QByteArray field = UnstructuredHeader("Subject", value);
    // The field ends with CR LF.
    EXPECT_TRUE(field.endsWith("\r\n"));
    // Split at LF, each line keeps its CR and must stay within 82 bytes.
    for (const QByteArray &line : field.split('\n'))
      EXPECT_LE(line.size(), 82) << line.constData();
    // python decodes the field; the blank line appended after it ends the header block.
    const QByteArray decoded = PythonFilter(
        "import sys, email\nfrom email import policy\n"
        "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)\n"
        "sys.stdout.buffer.write(str(m['Subject']).encode())\n",
        field + "\r\n");
    // The decoded subject equals the input, so every encoded word and fold is undone exactly.
    EXPECT_EQ(QString::fromUtf8(decoded), value);
  }
}

TEST(MimePieces, AddressFieldsDecodeAndLeaveOutUnusableAddresses)
{
  const QString longName(200, QLatin1Char('a'));
  // Five addresses: a 200-character name, one without @, a non-ASCII name with a comma, one with a
  // CR LF and Bcc line, and one whose local part alone has 300 characters; only the first and
  // third may be written.
  const QByteArray field =
      AddressHeader("To", {{longName, QStringLiteral("x@y.org")},
                           {QString(), QStringLiteral("bad address")},
                           {QStringLiteral("Ünïcode, Name"), QStringLiteral("u@y.org")},
                           {QString(), QStringLiteral("a@b.c\r\nBcc: evil@y.org")},
                           {QString(), QString(300, QLatin1Char('l')) + QStringLiteral("@y.org")}});
  // A line may reach 230 bytes, as the long name cannot be folded inside its quoted string.
  for (const QByteArray &line : field.split('\n'))
    EXPECT_LE(line.size(), 230) << line.constData();  // the long name in one quoted string
  const QByteArray decoded = PythonFilter(
      "import sys, email\nfrom email import policy\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)\n"
      "print(m.keys())\n"
      "for a in m['To'].addresses: print(a.display_name + '|' + a.addr_spec)\n",
      field + "\r\n");
  // python sees only the To field and the two usable addresses, with their names intact.
  EXPECT_EQ(QString::fromUtf8(decoded), QStringLiteral("['To']\n") + longName +
                                            QStringLiteral("|x@y.org\nÜnïcode, Name|u@y.org\n"));
  // A list with no usable address gives no field at all.
  EXPECT_TRUE(AddressHeader("Cc", {{QString(), QStringLiteral("no at all")}}).isEmpty());
}

TEST(MimePieces, AttachmentTypes)
{
  // The type comes from the extension or from a "|" suffix (a bare subtype gets "application/"),
  // and falls back to application/octet-stream when the suffix is empty or holds a line break.
  const struct {
    const char *Entry;
    const char *Type;
  } cases[] = {
      {"/x/report.txt", "text/plain"},
      {"/x/data.bin|x-custom", "application/x-custom"},
      {"/x/data.bin|image/png", "image/png"},
      {"/x/data|", "application/octet-stream"},
      {"/x/archive.zip", "application/zip"},
      {"/x/a.bin|bad type\r\nX-Evil: 1", "application/octet-stream"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Entry);
    QString path;
    EXPECT_EQ(AttachmentContentType(QString::fromUtf8(c.Entry), &path), QLatin1String(c.Type));
    // Path receives the text before the first "|".
    EXPECT_EQ(path, QString::fromUtf8(c.Entry).section(QLatin1Char('|'), 0, 0));
  }
}

TEST(MimePieces, AddressListsParse)
{
  TMailAddressList list;
  // Commas and semicolons separate entries, outer spaces go, the empty entry between two commas is
  // skipped, a comma inside quotes stays in the name and backslash-escaped quotes are unescaped.
  list.SetEMailAddresses(
      QStringLiteral(" a@x.org , \"Doe, Jane\" <jane@x.org>; Bob <bob@x.org>,,<c@x.org>, \"Q "
                     "\\\"T\\\"\" <q@x.org>"));
  // Five entries: the empty one is not counted.
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Items()[0], (TMailAddress{QString(), QStringLiteral("a@x.org")}));
  EXPECT_EQ(list.Items()[1],
            (TMailAddress{QStringLiteral("Doe, Jane"), QStringLiteral("jane@x.org")}));
  EXPECT_EQ(list.Items()[2], (TMailAddress{QStringLiteral("Bob"), QStringLiteral("bob@x.org")}));
  EXPECT_EQ(list.Items()[3], (TMailAddress{QString(), QStringLiteral("c@x.org")}));
  EXPECT_EQ(list.Items()[4], (TMailAddress{QStringLiteral("Q \"T\""), QStringLiteral("q@x.org")}));
}

TEST(MailerSettings, KeyPasswordIsASettingWithTheBuiltInDefault)
{
  // A fresh home so the setting starts at its default.
  TempHome home;
  EXPECT_EQ(MailKeyPassword(), QStringLiteral("KestrowMalfind"));
  // A value written to the user's settings replaces the built-in password; 0 is the success result
  // of RegWriteString.
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::CurrentUser,
                                     QStringLiteral("Software\\QuilloryCompanions"),
                                     QStringLiteral("MailKeyPassword"), QStringLiteral("changed")),
            0u);
  EXPECT_EQ(MailKeyPassword(), QStringLiteral("changed"));
}

TEST(MailerSettings, ProtocolLogNeverGoesThroughALinkOrIntoAPipe)
{
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
  const QString link = dir.filePath(QStringLiteral("link.log"));
  const QString pipe = dir.filePath(QStringLiteral("pipe.log"));
  // A symbolic link to a file that does not exist yet, and a FIFO, which blocks a writer that
  // opens it until a reader appears.
  ASSERT_TRUE(QFile::link(target, link));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  for (const QString &log : {link, pipe}) {
    TmMailer mailer;
    Aim(mailer, 1);  // nothing listens there
    mailer.SetLogname(log);
    mailer.SetWriteLogFile(true);
    // Each send fails with one error, and nothing is written through the link.
    EXPECT_FALSE(mailer.Send());  // returns: no wait for a reader of the pipe
    EXPECT_EQ(mailer.ErrorList().size(), 1);
  }
  // The link's target was never created.
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(MailerSettings, ProtocolLogLivesInThePrivateTemporaryFolder)
{
  TmMailer mailer;
  // Log writing is off by default, and the log path is SmtpLog.txt inside PrivateTempDir.
  EXPECT_EQ(mailer.Logname(), PrivateTempDir() + QStringLiteral("SmtpLog.txt"));
  EXPECT_FALSE(mailer.WriteLogFile());
  // A log left by an earlier run would make the content check below meaningless.
  QFile::remove(mailer.Logname());

  // A failed send writes its error there too, readable by the user alone.
  Aim(mailer, 1);  // nothing listens there
  mailer.SetWriteLogFile(true);
  EXPECT_FALSE(mailer.Send());
  QFile log(mailer.Logname());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The log line is "Error " followed by the message that ErrorList holds.
  EXPECT_TRUE(log.readAll().contains("Error " + mailer.ErrorList().value(0).ErrMsg.toUtf8()));
  // No group or other bits: read and write belong to the user alone.
  EXPECT_EQ(log.permissions() &
                (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
  log.remove();
}

// ---- Attachments read while the message is sent ----------------------------------------------

// Each attachment of a message as python's email package finds it: its raw base64 text (line
// ends as sent) and whether that is exactly what python's encoder makes of the file.
const char AttachmentCheckScript[] = R"PY(
import base64, email, sys
from email import policy
raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=policy.compat32)
files = sys.argv[2:]
parts = [p for p in msg.walk() if p.get("Content-Disposition", "").startswith("attachment")]
assert len(parts) == len(files), (len(parts), len(files))
for part, name in zip(parts, files):
    expected = base64.encodebytes(open(name, "rb").read()).replace(b"\n", b"\r\n")
    payload = part.get_payload().encode("ascii")
    print("same" if payload == expected else "differs %d %d" % (len(payload), len(expected)))
)PY";

TEST(MimeStream, AttachmentsAroundLineAndBlockEdgesAreEncodedAsPythonEncodesThem)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Sizes around a base64 group (3), a line (57 bytes) and a block read at a time (57 KiB).
  const qsizetype sizes[] = {0, 1, 2, 3, 56, 57, 58, 58367, 58368, 58369, 2 * 58368 + 5};
  QStringList files;
  for (const qsizetype size : sizes) {
    // Random bytes, different on each run.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
      bytes[i] = char(QRandomGenerator::global()->bounded(256));
    files << WriteFileIn(dir, QStringLiteral("a%1.bin").arg(size), bytes);
  }
  TMimeMessageData data;
  data.From = {QString(), QStringLiteral("a@example.org")};
  data.To = {{QString(), QStringLiteral("b@example.org")}};
  data.Body = {QStringLiteral("see the files")};
  data.Attachments = files;

  // Read in pieces of several sizes, the whole comes out with the size announced.
  for (const int chunk : {1, 7, 1000, 65536, 1 << 22}) {
    SCOPED_TRACE(chunk);
    TMimeMessageStream stream;
    ASSERT_TRUE(stream.Open(data)) << stream.ErrorText().toStdString();
    QByteArray message;
    QByteArray buffer(chunk, Qt::Uninitialized);
    int64_t n = 0;
    // Read returns the count it filled, 0 at the end and a negative value on error, which the
    // ASSERT below reports.
    while ((n = stream.Read(buffer.data(), chunk)) > 0)
      message.append(buffer.constData(), qsizetype(n));
    ASSERT_EQ(n, 0) << stream.ErrorText().toStdString();
    EXPECT_EQ(message.size(), stream.Size());
    // After the whole read, the position equals the announced size.
    EXPECT_EQ(stream.Position(), stream.Size());
    // python's check runs once, for the 1000-byte pass; the other passes compare only sizes.
    if (chunk != 1000)
      continue;
    const QString saved = WriteFileIn(dir, QStringLiteral("message.eml"), message);
    QByteArray out;
    ASSERT_TRUE(Python(AttachmentCheckScript, QStringList{saved} + files, &out));
    // One "same" line per file, in the order attached.
    EXPECT_EQ(QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList(files.size(), QStringLiteral("same")));
  }
  // BuildMimeMessage gives the same bytes in one piece (but for the random boundary and id).
  const std::optional<QByteArray> whole = BuildMimeMessage(data);
  ASSERT_TRUE(whole);
  TMimeMessageStream stream;
  ASSERT_TRUE(stream.Open(data));
  // Only sizes are compared, as the boundary and id differ between the two builds.
  EXPECT_EQ(whole->size(), stream.Size());
}

// A sparse file of Size bytes with random blocks at a few places (the start, around the
// blocks the mailer reads, the middle, the end); its SHA-256.
QByteArray MakeLargeAttachment(const QString &Path, qint64 Size)
{
  QFile file(Path);
  // resize extends the file without writing data, so all but the random blocks read as zero bytes.
  if (!file.open(QIODevice::WriteOnly) || !file.resize(Size))
    return QByteArray();
  // Offsets just before the first 58368-byte block edge, before the third, in the middle and near
  // the end: 4096 bytes at 58268 cross the first edge, at 173104 the third.
  for (const qint64 at :
       {qint64(0), qint64(58368 - 100), qint64(3 * 58368 - 2000), Size / 2, Size - 5000}) {
    QByteArray block(4096, Qt::Uninitialized);
    for (char &c : block)
      c = char(QRandomGenerator::global()->bounded(256));
    // qMin clips a block that would run past Size; with the sizes used here Size - 5000 leaves
    // room for all 4096 bytes.
    if (!file.seek(at) || file.write(block.left(qMin<qint64>(4096, Size - at))) < 0)
      return QByteArray();
  }
  file.close();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The hash is taken over the file as written, read back in full.
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    return QByteArray();
  // Hex text, to compare with the script's hexdigest; an empty result means a step failed.
  return hash.result().toHex();
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
[[maybe_unused]] qint64 StatusKiB(const char *Field)  // not used under AddressSanitizer
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  // A line such as "VmRSS:    2048 kB" gives 2048: the text after the colon, trimmed, up to the
  // first space.
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(QByteArray(Field) + ':'))
      return line.mid(qsizetype(qstrlen(Field)) + 1).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// How much more memory the process holds at its peak than at Start, in KiB: the peak of the
// resident set, reset by Start through /proc/self/clear_refs. Under AddressSanitizer the
// resident set holds the freed blocks of its quarantine as well (libcurl frees a scratch buffer
// after each block it uploads), so there the bytes allocated and not yet freed are taken from the
// sanitizer's allocator at each Sample instead.
class TMemoryPeak {
 public:
  // False when the peak cannot be reset here.
  bool Start()
  {
#if QY_ASAN
    FStart = FPeak = __sanitizer_get_current_allocated_bytes() / 1024;
    return true;
#else
    // Writing 5 to clear_refs resets the kernel's peak resident set (VmHWM) to the current one.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
      return false;
    clearRefs.close();
    FStart = StatusKiB("VmRSS");
    // 0 or -1 means VmRSS could not be read.
    return FStart > 0;
#endif
  }
  void Sample()
  {
#if QY_ASAN
    // Called from OnSending, so the peak is taken during the upload.
    FPeak = qMax(FPeak, qint64(__sanitizer_get_current_allocated_bytes() / 1024));
#endif
  }
  qint64 GrowthKiB()
  {
    // This last Sample covers what is held after the send.
    Sample();
#if QY_ASAN
    return FPeak - FStart;
#else
    // The kernel kept the peak itself; Sample does nothing in this build.
    return StatusKiB("VmHWM") - FStart;
#endif
  }

 private:
  qint64 FStart = 0, FPeak = 0;
};

// The size and SHA-256 of the attachment of a received message file, read as a stream of lines
// (the message may be far larger than what the test wants python to hold).
const char StreamedAttachmentScript[] = R"PY(
import base64, hashlib, sys
h = hashlib.sha256()
size = 0
state = "headers"
longest = 0
with open(sys.argv[1], "rb") as f:
    for line in f:
        assert line.endswith(b"\r\n"), line[:80]
        line = line[:-2]
        if state == "headers" and line.lower().startswith(b"content-disposition: attachment"):
            state = "attachment-headers"
        elif state == "attachment-headers" and line == b"":
            state = "body"
        elif state == "body":
            if line.startswith(b"--"):
                state = "after"
                continue
            longest = max(longest, len(line))
            data = base64.b64decode(line, validate=True)
            size += len(data)
            h.update(data)
print(state, size, h.hexdigest(), longest)
)PY";

TEST(MailerAttachments, ALargeAttachmentArrivesWholeWhileMemoryStaysFarBelowItsSize)
{
  REQUIRE_SMTP_PEER();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 96 MiB and 1001 bytes: 1001 = 17 × 57 + 32, so the last base64 line is short.
  const qint64 size = (qint64(96) << 20) + 1001;  // ends within a line
  const QString path = dir.filePath(QStringLiteral("large.bin"));
  const QByteArray sha = MakeLargeAttachment(path, size);
  ASSERT_FALSE(sha.isEmpty());

  // A 1 GiB size limit so the peer takes a message of this size.
  TSmtpPeer peer({QStringLiteral("--size-limit"), QString::number(qint64(1) << 30)});
  ASSERT_GT(peer.Port(), 0);
  TmMailer mailer;
  Aim(mailer, peer.Port());
  // Five minutes for the peer to answer after a large upload.
  mailer.SetReadTimeout(300000);
  mailer.Attachments().Add(path);

  TMemoryPeak peak;
  // OnSending runs during the upload, so each call samples the sanitizer's count.
  mailer.OnSending = [&](TmMailer *, TWorkMode, int64_t) { peak.Sample(); };
  // Started after the attachment is made, so its writes do not count.
  if (!peak.Start())
    QY_MISSING_PEER("the peak of the resident set cannot be reset here (/proc/self/clear_refs)");
  ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
  const qint64 growth = peak.GrowthKiB();
  // Growth under 16 MiB for an attachment over 96 MiB shows the file is streamed, not held whole.
  EXPECT_LT(growth, 16 * 1024) << "KiB more at the peak, for an attachment of " << size / 1024
                               << " KiB";

  ASSERT_EQ(peer.MessageCount(), 1);
  QByteArray out;
  ASSERT_TRUE(
      Python(StreamedAttachmentScript, {QDir(peer.Out()).filePath(QStringLiteral("1.eml"))}, &out));
  // The script ended past the closing boundary, the decoded bytes match in size and hash, and
  // every base64 line has 76 characters.
  EXPECT_EQ(out.trimmed(), "after " + QByteArray::number(size) + ' ' + sha + " 76");
}

TEST(MailerAttachments, AnAttachmentThatFailsWhileSentEndsTheSendAndNothingIsDelivered)
{
  REQUIRE_SMTP_PEER();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TSmtpPeer peer({QStringLiteral("--size-limit"), QString::number(qint64(1) << 30)});
  ASSERT_GT(peer.Port(), 0);
  const qint64 size = qint64(64) << 20;
  // Cutting the file to 1000 bytes mid-upload fails the send with an error naming the file and
  // saying it became shorter.
  const struct {
    const char *Label;
    std::function<bool(const QString &)> During;  // done once the upload has begun
    bool Delivered;
    const char *ErrorPart;
  } cases[] = {
      {"cut short", [](const QString &Path) { return QFile::resize(Path, 1000); }, false,
       "became shorter"},
      // the open file is read on: the message arrives whole
      {"removed", [](const QString &Path) { return QFile::remove(Path); }, true, ""},
  };
  // The peer is shared, so deliveries accumulate across cases.
  int delivered = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Label);
    // The same path in each case, made anew and removed at the end.
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    const QByteArray sha = MakeLargeAttachment(path, size);
    ASSERT_FALSE(sha.isEmpty());
    TmMailer mailer;
    Aim(mailer, peer.Port());
    mailer.SetReadTimeout(300000);
    mailer.Attachments().Add(path);
    bool done = false, changed = false;
    // done makes the change happen on the first OnSending call only, once the upload has begun.
    mailer.OnSending = [&](TmMailer *, TWorkMode, int64_t) {
      if (!done)
        changed = c.During(path);
      done = true;
    };
    EXPECT_EQ(mailer.Send(), c.Delivered) << ErrorsText(mailer.ErrorList()).toStdString();
    // The change really took place, so the result does not come from an untouched file.
    EXPECT_TRUE(changed);
    delivered += c.Delivered;
    EXPECT_EQ(peer.MessageCount(), delivered);
    if (c.Delivered) {
      QByteArray out;
      ASSERT_TRUE(Python(
          StreamedAttachmentScript,
          {QDir(peer.Out()).filePath(QString::number(delivered) + QStringLiteral(".eml"))}, &out));
      EXPECT_EQ(out.trimmed(), "after " + QByteArray::number(size) + ' ' + sha + " 76");
    } else {
      ASSERT_TRUE(OneError(mailer, seUnknown));
      EXPECT_TRUE(mailer.ErrorList()[0].ErrMsg.contains(path));
      EXPECT_TRUE(mailer.ErrorList()[0].ErrMsg.contains(QLatin1String(c.ErrorPart)))
          << mailer.ErrorList()[0].ErrMsg.toStdString();
    }
    // Removed for the next case; the removal case has already deleted it.
    QFile::remove(path);
  }
}

TEST(MailerAttachments, AnAttachmentThatCannotBeOpenedFailsSaveAndSendBeforeAnyConnection)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A path that does not exist and one that is a folder: neither can be read as an attachment.
  const struct {
    const char *Label;
    QString Path;
  } cases[] = {
      {"missing", dir.filePath(QStringLiteral("missing.bin"))},
      {"a folder", dir.path()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Label);
    TmMailer mailer;
    Aim(mailer, 1);  // nothing listens there: a connection attempt would add an error
    mailer.Attachments().Add(c.Path);
    const QString saved = dir.filePath(QStringLiteral("saved.eml"));
    QString error;
    // SaveToFile fills error with a text that names the path.
    EXPECT_FALSE(mailer.SaveToFile(saved, &error));
    EXPECT_TRUE(error.contains(c.Path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_FALSE(mailer.Send());
    ASSERT_TRUE(OneError(mailer, seUnknown));
    // Send reports the very text SaveToFile gave.
    EXPECT_EQ(mailer.ErrorList()[0].ErrMsg, error);
  }
}

}  // namespace
