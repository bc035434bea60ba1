// mail-cli: sends a test message through the programs' mailer from a shell, for checking a
// server by hand and for the mailer's end-to-end test. A development tool, not part of any
// program.
//
//   mail-cli --host HOST [--port N] --from ADDRESS --to LIST [--cc LIST] [--bcc LIST]
//            [--subject TEXT] [--body TEXT | --body-file FILE] [--html-file FILE]
//            [--content ascii|utf8|html] [--attach PATH[|TYPE]]...
//            [--user NAME --password-stdin] [--security none|starttls|required|implicit]
//            [--ca FILE] [--cert FILE --key FILE] [--timeout MS] [--continue]
//            [--log FILE] [--save FILE]
//
// The password is read from the first line of standard input, never from the command line.
// --save writes the message to FILE instead of sending it. Exit code 0 when the message went
// out (or was saved); 1 with each entry of the error list on standard error ("type: text");
// 2 for a wrong command line.
#include "core/mailer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

int Usage(const QString &Message)
{
  std::fprintf(stderr, "mail-cli: %s (see --help)\n", Message.toLocal8Bit().constData());
  return ExitUsage;
}

bool ReadLines(const QString &File, QStringList &Lines)
{
  QFile file(File);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QString text = QString::fromUtf8(file.readAll());
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Lines = text.split(QLatin1Char('\n'));
  return true;
}

const char *const TypeNames[] = {"unknown", "smtp", "failed-recipient", "no-secure"};

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Sends a test message through the mailer."));
  parser.addHelpOption();
  const auto value = [&](const char *Name, const char *Help) {
    QCommandLineOption option(QLatin1String(Name), QLatin1String(Help), QStringLiteral("value"));
    parser.addOption(option);
    return option;
  };
  const auto flag = [&](const char *Name, const char *Help) {
    QCommandLineOption option{QString::fromLatin1(Name), QString::fromLatin1(Help)};
    parser.addOption(option);
    return option;
  };
  const auto host = value("host", "SMTP server");
  const auto port = value("port", "SMTP port (default 25)");
  const auto from = value("from", "sender address (\"Name <address>\")");
  const auto to = value("to", "recipients, comma-separated");
  const auto cc = value("cc", "copy recipients, comma-separated");
  const auto bcc = value("bcc", "blind-copy recipients, comma-separated");
  const auto subject = value("subject", "subject");
  const auto body = value("body", "the plain text");
  const auto bodyFile = value("body-file", "a UTF-8 file with the plain text");
  const auto htmlFile = value("html-file", "a UTF-8 file with the HTML text");
  const auto content = value("content", "ascii, utf8 or html (default utf8)");
  const auto attach = value("attach", "an attachment: PATH or PATH|TYPE (repeatable)");
  const auto user = value("user", "account name");
  const auto passwordStdin = flag("password-stdin", "read the password from standard input");
  const auto security = value("security", "none, starttls, required or implicit (default none)");
  const auto ca = value("ca", "an extra root certificate file (PEM)");
  const auto cert = value("cert", "client certificate file (PEM)");
  const auto key = value("key", "client key file (PEM)");
  const auto timeout = value("timeout", "connect and read time-out in milliseconds");
  const auto goOn = flag("continue", "go on when a recipient is refused");
  const auto log = value("log", "append the protocol log to this file");
  const auto save = value("save", "save the message to this file instead of sending it");
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    return Usage(
        QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

  static const QStringList Modes = {QStringLiteral("none"), QStringLiteral("starttls"),
                                    QStringLiteral("required"), QStringLiteral("implicit")};
  const qsizetype mode = Modes.indexOf(parser.isSet(security) ? parser.value(security) : Modes[0]);
  if (mode < 0)
    return Usage(QStringLiteral("unknown --security %1").arg(parser.value(security)));
  static const QStringList Contents = {QStringLiteral("ascii"), QStringLiteral("html"),
                                       QStringLiteral("utf8")};
  const qsizetype contentType =
      Contents.indexOf(parser.isSet(content) ? parser.value(content) : Contents[2]);
  if (contentType < 0)
    return Usage(QStringLiteral("unknown --content %1").arg(parser.value(content)));

  // TLS files: each may lie in its own folder; the mailer takes one folder and names in it.
  TMailerTls tls;
  if (mode != stNone) {
    tls.Path = QStringLiteral("/");
    const auto place = [](const QCommandLineParser &Parser, const QCommandLineOption &Option) {
      return Parser.isSet(Option) ? QFileInfo(Parser.value(Option)).absoluteFilePath().mid(1)
                                  : QString();
    };
    tls.Root = place(parser, ca);
    tls.Cert = place(parser, cert);
    tls.Key = place(parser, key);
    tls.Pwd = MailKeyPassword();
  }
  TmMailer mailer(nullptr, tls);
  mailer.SetHost(parser.value(host));
  if (parser.isSet(port)) {
    bool ok = false;
    mailer.SetPort(parser.value(port).toInt(&ok));
    if (!ok)
      return Usage(QStringLiteral("--port needs a number"));
  }
  mailer.From() = ParseMailAddress(parser.value(from));
  mailer.Recipients().SetEMailAddresses(parser.value(to));
  mailer.CCList().SetEMailAddresses(parser.value(cc));
  mailer.BCCList().SetEMailAddresses(parser.value(bcc));
  mailer.SetSubject(parser.value(subject));
  mailer.SetContentType(TContentType(contentType));
  QStringList lines;
  if (parser.isSet(bodyFile)) {
    if (!ReadLines(parser.value(bodyFile), lines))
      return Usage(QStringLiteral("cannot read %1").arg(parser.value(bodyFile)));
  } else if (parser.isSet(body)) {
    lines = parser.value(body).split(QLatin1Char('\n'));
  }
  mailer.SetBody(lines);
  if (parser.isSet(htmlFile)) {
    QStringList html;
    if (!ReadLines(parser.value(htmlFile), html))
      return Usage(QStringLiteral("cannot read %1").arg(parser.value(htmlFile)));
    mailer.SetHTMLBody(html);
  }
  mailer.Attachments().SetAttachedFiles(parser.values(attach));
  mailer.SetSecureTransfer(TSecTransfer(mode));
  mailer.SetContinueOnFailedRecipient(parser.isSet(goOn));
  if (parser.isSet(timeout)) {
    bool ok = false;
    const int ms = parser.value(timeout).toInt(&ok);
    if (!ok || ms <= 0)
      return Usage(QStringLiteral("--timeout needs a positive number"));
    mailer.SetConnectTimeout(ms);
    mailer.SetReadTimeout(ms);
  }
  if (parser.isSet(user)) {
    mailer.SetUserId(parser.value(user));
    if (parser.isSet(passwordStdin)) {
      std::string line;
      std::getline(std::cin, line);
      mailer.SetPassword(QString::fromUtf8(line.c_str()));
    }
  }
  if (parser.isSet(log)) {
    mailer.SetLogname(parser.value(log));
    mailer.SetWriteLogFile(true);
  }

  if (parser.isSet(save)) {
    QString error;
    if (mailer.SaveToFile(parser.value(save), &error))
      return ExitOk;
    std::fprintf(stderr, "cannot save the message: %s\n",
                 (error.isEmpty() ? parser.value(save) : error).toLocal8Bit().constData());
    return ExitFailed;
  }
  if (mailer.Send())
    return ExitOk;
  for (const TSendError &error : mailer.ErrorList())
    std::fprintf(stderr, "%s: %s\n", TypeNames[error.ErrType],
                 error.ErrMsg.toLocal8Bit().constData());
  return ExitFailed;
}
