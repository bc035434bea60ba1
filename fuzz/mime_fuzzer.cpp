// Mail messages built from hostile texts: whatever the subject, names, addresses, header values,
// body and attachment types hold, the header section keeps its shape (no injected field, no bare
// CR or LF, no line longer than SMTP carries).
#include "fuzz/fuzz_support.h"

#include "core/mimemessage.h"

#include <QSet>

#include <cstdlib>

namespace {

bool IsFieldNameChar(char c) { return c > 32 && c < 127 && c != ':'; }

// Aborts (a finding) when the message breaks the shape every message must keep.
void CheckMessage(const QByteArray &Message)
{
  static const QSet<QByteArray> Fields = {"Date",
                                          "From",
                                          "To",
                                          "Cc",
                                          "Subject",
                                          "Message-ID",
                                          "Reply-To",
                                          "X-Fuzz",
                                          "MIME-Version",
                                          "Content-Type",
                                          "Content-Transfer-Encoding"};
  // Line ends are CR LF and nothing else; no line is longer than 998 bytes.
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < Message.size(); ++i) {
    const char c = Message[i];
    if (c == '\r' && (i + 1 >= Message.size() || Message[i + 1] != '\n'))
      std::abort();
    if (c == '\n') {
      if (i == 0 || Message[i - 1] != '\r')
        std::abort();
      if (i - 1 - lineStart > 998)
        std::abort();
      lineStart = i + 1;
    }
  }
  const qsizetype headerEnd = Message.indexOf("\r\n\r\n");
  if (headerEnd < 0)
    std::abort();
  for (const QByteArray &line : Message.left(headerEnd).split('\n')) {
    const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
    if (text.isEmpty())
      std::abort();
    if (text[0] == ' ' || text[0] == '\t')
      continue;  // a folded continuation
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0)
      std::abort();
    for (qsizetype i = 0; i < colon; ++i)
      if (!IsFieldNameChar(text[i]))
        std::abort();
    if (!Fields.contains(text.left(colon)))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

// The input holds the texts one a line: subject, sender name, recipient list, a header value, a
// reply address list, body lines after that.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(Data), qsizetype(Size))
                                .split(QLatin1Char('\n'));
  const auto part = [&](int Index) { return parts.value(Index); };
  TMimeMessageData data;
  data.Subject = part(0);
  data.From = {part(1), QStringLiteral("fuzz@example.org")};
  TMailAddressList to;
  to.SetEMailAddresses(part(2));
  data.To = to.Items();
  data.ExtraHeaders = {{QStringLiteral("X-Fuzz"), part(3)}, {QStringLiteral("Reply-To"), part(4)}};
  data.Body = parts.mid(5);
  data.HTMLBody = parts.mid(5);
  data.ContentType = Size % 3 == 0 ? ctAscii : Size % 3 == 1 ? ctHtml : ctUtf8;
  if (const std::optional<QByteArray> message = BuildMimeMessage(data))
    CheckMessage(*message);
  else
    std::abort();  // no attachment, so nothing can fail
  return 0;
}
