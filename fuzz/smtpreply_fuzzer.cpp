// The protocol trace of an SMTP session, as a server (any server) can shape it. Input: lines,
// each led by its direction: 'S' a server reply, 'C' a command of ours, anything else
// informational text. The password never reaches the log, and no command between an AUTH and
// the final reply that ends its exchange is logged.
#include "fuzz/fuzz_support.h"

#include "core/smtptrace.h"

#include <cstdio>
#include <cstdlib>

namespace {

const QString Password = QStringLiteral("Pa55-word");

void Fail(const char *What, const QString &Text)
{
  std::fprintf(stderr, "%s:\n%s\n", What, Text.toUtf8().constData());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QByteArray input(reinterpret_cast<const char *>(Data), qsizetype(Size));
  TSmtpTrace trace;
  trace.Password = Password;
  QStringList log;
  trace.OnLogLine = [&](const QString &Line) { log << Line; };
  trace.OnRefusedRecipient = [](const QString &) {};
  // A simple model of the exchange: our AUTH command opens it, a final reply other than a
  // challenge closes it.
  bool inAuth = false;
  for (const QByteArray &raw : input.split('\n')) {
    if (raw.isEmpty())
      continue;
    const QByteArray line = raw.mid(1);
    const qsizetype before = log.size();
    if (raw[0] == 'S') {
      trace.Replies(line);
      const QByteArray reply = line.trimmed();
      const bool final = reply.size() == 3 || (reply.size() > 3 && reply[3] == ' ');
      if (inAuth && final && reply.left(3).toInt() != 334)
        inAuth = false;
    } else if (raw[0] == 'C') {
      trace.Commands(line);
      const QByteArray command = line.trimmed();
      if (command.toUpper().startsWith("AUTH ")) {
        inAuth = true;
      } else if (inAuth && !command.isEmpty() && log.size() != before) {
        Fail("a command of the AUTH exchange was logged", log.last());
      }
    } else {
      trace.Info(line);
    }
    for (qsizetype i = before; i < log.size(); ++i)
      if (log[i].contains(Password))
        Fail("the password reached the log", log[i]);
  }
  (void)trace.OnlyCramSha1();
  return 0;
}
