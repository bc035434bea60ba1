#include "core/mimemessage.h"

#include "core/format.h"
#include "core/translation.h"
#include "core/uniquename.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimeZone>

#include <cstring>

namespace {

constexpr int LineLimit = 78;       // preferred length of a header line
constexpr int HardLineLimit = 998;  // longest line SMTP carries
constexpr int EncodedChunk = 45;    // bytes per encoded word: 60 base64 characters, 72 in all
constexpr int Base64LineChars = 76;
constexpr int ParamChunk = 60;         // characters per RFC 2231 parameter section
constexpr int MaxAddressLength = 254;  // the longest address SMTP carries (RFC 5321)
constexpr int MaxQuotedName = 900;     // a longer display name is sent as encoded words
constexpr int MaxTypeLength = 200;     // a longer content type given with an attachment is refused

const QByteArray CrLf("\r\n");

bool IsPrintableAscii(const QString &Text)
{
  for (const QChar c : Text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E)
      return false;
  return true;
}

// The characters of an atom (RFC 5322 atext).
bool IsAtext(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         QByteArray("!#$%&'*+-/=?^_`{|}~").contains(c);
}

// The characters of a MIME token (RFC 2045).
bool IsTokenChar(char c)
{
  return c > 0x20 && c < 0x7F && !QByteArray("()<>@,;:\\\"/[]?=").contains(c);
}

bool IsToken(const QByteArray &Text)
{
  if (Text.isEmpty())
    return false;
  for (const char c : Text)
    if (!IsTokenChar(c))
      return false;
  return true;
}

// RFC 2047 "B" words of Text, each at most EncodedChunk bytes of UTF-8 (never splitting a
// character), separated by spaces.
QByteArray EncodedWords(const QString &Text)
{
  const QByteArray utf8 = Text.toUtf8();
  QByteArray out;
  qsizetype start = 0;
  while (start < utf8.size()) {
    qsizetype end = qMin(start + EncodedChunk, utf8.size());
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (end < utf8.size() && end > start + 1 && (uchar(utf8[end]) & 0xC0) == 0x80)
      --end;
    if (!out.isEmpty())
      out += ' ';
    out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
    start = end;
  }
  return out;
}

// Folds a header line at spaces after the field name so that lines stay within LineLimit where
// a space allows it; the space begins the continuation line. Ends with CR LF.
QByteArray FoldHeader(const QByteArray &Line, qsizetype NameLength)
{
  QByteArray out;
  qsizetype lineStart = 0;
  while (Line.size() - lineStart > LineLimit) {
    qsizetype breakAt = -1;
    for (qsizetype i = lineStart + LineLimit; i > lineStart; --i)
      if (Line[i] == ' ' && i > NameLength + 1 && i > lineStart) {
        breakAt = i;
        break;
      }
    if (breakAt < 0) {
      // No space within the limit: the next one after it.
      breakAt = Line.indexOf(' ', lineStart + LineLimit);
      while (breakAt >= 0 && breakAt <= NameLength + 1)
        breakAt = Line.indexOf(' ', breakAt + 1);
      if (breakAt < 0)
        break;
    }
    // A continuation line must hold more than white space.
    qsizetype next = breakAt;
    while (next < Line.size() && (Line[next] == ' ' || Line[next] == '\t'))
      ++next;
    if (next >= Line.size())
      break;
    out += Line.mid(lineStart, breakAt - lineStart) + CrLf;
    lineStart = breakAt;
  }
  out += Line.mid(lineStart) + CrLf;
  return out;
}

bool HasLongLine(const QByteArray &Folded, int Limit)
{
  for (const QByteArray &line : Folded.split('\n'))
    if (line.size() - (line.endsWith('\r') ? 1 : 0) > Limit)
      return true;
  return false;
}

// A display name as a phrase: atoms as they are, other ASCII as a quoted string, anything else
// as encoded words.
QByteArray Phrase(const QString &Name)
{
  // A long ASCII name stays a quoted string (a long line, but one every reader takes): encoded
  // words would split it into pieces that some readers join with spaces.
  if (!IsPrintableAscii(Name) || Name.contains(QLatin1String("=?")) || Name.size() > MaxQuotedName)
    return EncodedWords(Name);
  const QByteArray latin = Name.toLatin1();
  bool atoms = !latin.trimmed().isEmpty() && latin.trimmed() == latin;
  for (const char c : latin)
    if (c != ' ' && !IsAtext(c))
      atoms = false;
  if (atoms && !latin.contains("  "))
    return latin;
  QByteArray quoted = "\"";
  for (const char c : latin) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

QByteArray AddressText(const TMailAddress &Address)
{
  const QByteArray address = CleanHeaderValue(Address.Address).trimmed().toUtf8();
  const QString name = CleanHeaderValue(Address.Name).trimmed();
  if (name.isEmpty())
    return address;
  return Phrase(name) + " <" + address + '>';
}

// Splits text into lines at CR LF, CR or LF.
QStringList SplitLines(const QStringList &Lines)
{
  QStringList out;
  for (const QString &entry : Lines) {
    QString text = entry;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out += text.split(QLatin1Char('\n'));
  }
  return out;
}

bool FitsLatin1(const QString &Text)
{
  for (const QChar c : Text)
    if (c.unicode() > 0xFF)
      return false;
  return true;
}

QByteArray QuotedPrintableLine(const QByteArray &Line)
{
  static const char Hex[] = "0123456789ABCDEF";
  QByteArray out;
  int column = 0;
  for (qsizetype i = 0; i < Line.size(); ++i) {
    const uchar c = uchar(Line[i]);
    const bool last = i + 1 == Line.size();
    QByteArray piece;
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
      piece = QByteArray(1, char(c));
    else
      piece = QByteArray("=") + Hex[c >> 4] + Hex[c & 15];
    if (column + piece.size() > 75) {  // soft line break, the "=" makes 76
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += int(piece.size());
  }
  return out;
}

// A text entity: its content headers and body.
QByteArray TextEntity(const QStringList &Lines, const QByteArray &SubType, bool Utf8)
{
  const QStringList lines = SplitLines(Lines);
  QList<QByteArray> encoded;
  bool plain8bit = true;
  for (const QString &line : lines) {
    encoded.append(Utf8 ? line.toUtf8() : line.toLatin1());
    if (encoded.last().size() > HardLineLimit || encoded.last().contains('\0'))
      plain8bit = false;
  }
  QByteArray out = "Content-Type: text/" + SubType +
                   "; charset=" + (Utf8 ? QByteArray("utf-8") : QByteArray("iso-8859-1")) + CrLf;
  out += "Content-Transfer-Encoding: " + QByteArray(plain8bit ? "8bit" : "quoted-printable") + CrLf;
  out += CrLf;
  for (const QByteArray &line : encoded)
    out += (plain8bit ? line : QuotedPrintableLine(line)) + CrLf;
  return out;
}

// A boundary that none of the parts contains.
QByteArray NewBoundary(const QList<QByteArray> &Parts)
{
  for (;;) {
    const QByteArray boundary = "=_part_" + RandomNamePart(24);
    bool used = false;
    for (const QByteArray &part : Parts)
      used = used || part.contains(boundary);
    if (!used)
      return boundary;
  }
}

// The start of a multipart entity: its content header and the preamble.
QByteArray MultipartStart(const QByteArray &SubType, const QByteArray &Boundary)
{
  return "Content-Type: multipart/" + SubType + "; boundary=\"" + Boundary + '"' + CrLf + CrLf +
         "This is a multi-part message in MIME format." + CrLf;
}

// What comes before each part of a multipart entity, and what ends the entity.
QByteArray PartSeparator(const QByteArray &Boundary) { return CrLf + "--" + Boundary + CrLf; }
QByteArray MultipartEnd(const QByteArray &Boundary) { return CrLf + "--" + Boundary + "--" + CrLf; }

// A multipart entity of the given parts (each complete with its headers).
QByteArray Multipart(const QByteArray &SubType, const QList<QByteArray> &Parts)
{
  const QByteArray boundary = NewBoundary(Parts);
  qsizetype size = 200;
  for (const QByteArray &part : Parts)
    size += part.size() + boundary.size() + 6;
  QByteArray out;
  out.reserve(size);
  out += MultipartStart(SubType, boundary);
  for (const QByteArray &part : Parts)
    out += PartSeparator(boundary) + part;
  out += MultipartEnd(boundary);
  return out;
}

// A parameter of a content header: name="value" for short plain ASCII, else RFC 2231
// sections name*0*=utf-8''..., each on a line of its own.
QByteArray Parameter(const QByteArray &Name, const QString &Value)
{
  if (IsPrintableAscii(Value) && Value.size() <= ParamChunk && !Value.contains(QLatin1Char('"')) &&
      !Value.contains(QLatin1Char('\\')))
    return "; " + Name + "=\"" + Value.toLatin1() + '"';
  const QByteArray encoded =
      Value.toUtf8().toPercentEncoding(QByteArray("!#$&+-.^_`|~"), QByteArray(), '%');
  QByteArray out;
  qsizetype start = 0;
  for (int section = 0; start < encoded.size(); ++section) {
    qsizetype end = qMin(start + ParamChunk, encoded.size());
    // Never split a %XX triple.
    if (end < encoded.size()) {
      if (encoded[end - 1] == '%')
        end -= 1;
      else if (end >= 2 && encoded[end - 2] == '%')
        end -= 2;
    }
    out += ";" + CrLf + ' ' + Name + '*' + QByteArray::number(section) +
           "*=" + (section == 0 ? QByteArray("utf-8''") : QByteArray()) +
           encoded.mid(start, end - start);
    start = end;
  }
  return out;
}

// Bytes of an attachment's file per base64 line, and per block read while streaming (whole
// lines, so that the lines of the blocks are those of the whole file).
constexpr int Base64LineBytes = Base64LineChars / 4 * 3;
constexpr qsizetype StreamBlockBytes = Base64LineBytes * 1024;

// The size of Size bytes in base64 lines with their CR LF.
int64_t Base64LinesSize(int64_t Size)
{
  const int64_t chars = (Size + 2) / 3 * 4;
  return chars + (chars + Base64LineChars - 1) / Base64LineChars * 2;
}

// Appends Data in base64, in lines of Base64LineChars characters each ending with CR LF (the
// last one shorter). Data begins a line.
void AppendBase64Lines(QByteArray &Out, const char *Data, qsizetype Size)
{
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const qsizetype start = Out.size();
  Out.resize(start + qsizetype(Base64LinesSize(Size)));
  char *out = Out.data() + start;
  const auto *in = reinterpret_cast<const uchar *>(Data);
  int column = 0;
  for (qsizetype i = 0; i < Size; i += 3) {
    const qsizetype left = Size - i;
    const uint32_t group = (uint32_t(in[i]) << 16) | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(in[i + 2]) : 0);
    *out++ = Alphabet[group >> 18];
    *out++ = Alphabet[(group >> 12) & 63];
    *out++ = left > 1 ? Alphabet[(group >> 6) & 63] : '=';
    *out++ = left > 2 ? Alphabet[group & 63] : '=';
    column += 4;
    if (column == Base64LineChars || left <= 3) {
      *out++ = '\r';
      *out++ = '\n';
      column = 0;
    }
  }
}

// The error text of an attachment that cannot be read, and why.
QString AttachmentError(const QString &Path, const QString &Why)
{
  return TryFormat(U_("Cannot read the attachment \"%s\": %s"), {Path, Why});
}

// The content headers of an attachment and the blank line after them.
QByteArray AttachmentHeaders(const QString &Type, const QString &Path)
{
  const QString name = QFileInfo(Path).fileName();
  QByteArray out = "Content-Type: " + Type.toLatin1() + Parameter("name", name) + CrLf;
  out += "Content-Transfer-Encoding: base64" + CrLf;
  out += "Content-Disposition: attachment" + Parameter("filename", name) + CrLf;
  out += CrLf;
  return out;
}

QByteArray DateText(const QDateTime &When)
{
  const QDateTime local = When.isValid() ? When : QDateTime::currentDateTime();
  const int offset = local.offsetFromUtc() / 60;
  const int absOffset = qAbs(offset);
  return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
         (offset < 0 ? " -" : " +") + QByteArray::number(absOffset / 60).rightJustified(2, '0') +
         QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

bool IsFieldName(const QString &Name)
{
  if (Name.isEmpty())
    return false;
  for (const QChar c : Name)
    if (c.unicode() < 33 || c.unicode() > 126 || c == QLatin1Char(':'))
      return false;
  return true;
}

// Header fields the message writes itself; extra headers of these names are left out.
bool IsOwnField(const QString &Name)
{
  static const QStringList Own = {QStringLiteral("Date"),
                                  QStringLiteral("From"),
                                  QStringLiteral("To"),
                                  QStringLiteral("Cc"),
                                  QStringLiteral("Bcc"),
                                  QStringLiteral("Subject"),
                                  QStringLiteral("Message-ID"),
                                  QStringLiteral("MIME-Version"),
                                  QStringLiteral("Content-Type"),
                                  QStringLiteral("Content-Transfer-Encoding"),
                                  QStringLiteral("Content-Disposition"),
                                  QStringLiteral("X-Priority"),
                                  QStringLiteral("Importance")};
  return Own.contains(Name, Qt::CaseInsensitive);
}

bool IsAddressField(const QString &Name)
{
  return Name.compare(QLatin1String("Sender"), Qt::CaseInsensitive) == 0 ||
         Name.compare(QLatin1String("Reply-To"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- Addresses ------------------------------------------------------------------------------

QString TMailAddress::Text() const
{
  return Name.isEmpty() ? Address : Name + QStringLiteral(" <") + Address + QLatin1Char('>');
}

TMailAddress ParseMailAddress(const QString &Text)
{
  const QString text = Text.trimmed();
  const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
  if (open < 0 || !text.endsWith(QLatin1Char('>')))
    return {QString(), text};
  TMailAddress address;
  address.Address = text.mid(open + 1, text.size() - open - 2).trimmed();
  QString name = text.left(open).trimmed();
  if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
    QString unquoted;
    for (qsizetype i = 1; i + 1 < name.size(); ++i) {
      if (name[i] == QLatin1Char('\\') && i + 2 < name.size())
        ++i;
      unquoted += name[i];
    }
    name = unquoted;
  }
  address.Name = name;
  return address;
}

void TMailAddressList::SetEMailAddresses(const QString &Text)
{
  FItems.clear();
  QString current;
  bool quoted = false, angle = false;
  const auto flush = [&] {
    if (!current.trimmed().isEmpty())
      FItems.append(ParseMailAddress(current));
    current.clear();
  };
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (quoted && c == QLatin1Char('\\') && i + 1 < Text.size()) {
      current += c;
      current += Text[++i];
      continue;
    }
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    else if (!quoted && c == QLatin1Char('<'))
      angle = true;
    else if (!quoted && c == QLatin1Char('>'))
      angle = false;
    else if (!quoted && !angle && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
}

QString TMailAddressList::EMailAddresses() const
{
  QStringList texts;
  for (const TMailAddress &address : FItems)
    texts << address.Text();
  return texts.join(QStringLiteral(", "));
}

bool IsUsableMailAddress(const QString &Address)
{
  if (Address.isEmpty() || Address.size() > MaxAddressLength)
    return false;
  for (const QChar c : Address)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || QStringLiteral("<>,\"\\").contains(c))
      return false;
  return true;
}

// ---- Header fields --------------------------------------------------------------------------

QString CleanHeaderValue(const QString &Value)
{
  QString out;
  out.reserve(Value.size());
  for (const QChar c : Value)
    if (c == QLatin1Char('\t') || (c.unicode() >= 0x20 && c.unicode() != 0x7F))
      out += c;
  return out;
}

QByteArray UnstructuredHeader(const QByteArray &Name, const QString &Value)
{
  const QString value = CleanHeaderValue(Value);
  if (IsPrintableAscii(value) && !value.contains(QLatin1String("=?"))) {
    const QByteArray folded = FoldHeader(Name + ": " + value.toLatin1(), Name.size());
    if (!HasLongLine(folded, LineLimit))
      return folded;
  }
  return FoldHeader(Name + ": " + EncodedWords(value), Name.size());
}

QByteArray AddressHeader(const QByteArray &Name, const QList<TMailAddress> &Addresses)
{
  QByteArray line = Name + ":";
  bool first = true;
  for (const TMailAddress &address : Addresses) {
    if (!IsUsableMailAddress(address.Address.trimmed()))
      continue;
    line += (first ? " " : ", ") + AddressText(address);
    first = false;
  }
  return first ? QByteArray() : FoldHeader(line, Name.size());
}

QString AttachmentContentType(const QString &Entry, QString *Path)
{
  const qsizetype bar = Entry.indexOf(QLatin1Char('|'));
  const QString path = bar < 0 ? Entry : Entry.left(bar);
  if (Path)
    *Path = path;
  const QString given = bar < 0 ? QString() : CleanHeaderValue(Entry.mid(bar + 1)).trimmed();
  if (!given.isEmpty()) {
    const QString type =
        given.contains(QLatin1Char('/')) ? given : QStringLiteral("application/") + given;
    // type/subtype must be tokens; parameters after ";" stay as given.
    const QString main = type.section(QLatin1Char(';'), 0, 0).trimmed();
    const QByteArray top = main.section(QLatin1Char('/'), 0, 0).toLatin1();
    const QByteArray sub = main.section(QLatin1Char('/'), 1).toLatin1();
    if (type.size() <= MaxTypeLength && IsPrintableAscii(type) && IsToken(top) && IsToken(sub))
      return type;
    return QStringLiteral("application/octet-stream");
  }
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  if (!mime.isValid() || mime.isDefault())
    return QStringLiteral("application/octet-stream");
  return mime.name();
}

// ---- The message ----------------------------------------------------------------------------

// A piece of the message: bytes built at once, or an attachment's file encoded while it is read.
struct TMimeMessageStream::TPiece {
  QByteArray Text;
  std::unique_ptr<QFile> File;  // null for bytes
  QString Path;
  int64_t FileSize = 0;
};

TMimeMessageStream::TMimeMessageStream() = default;
TMimeMessageStream::~TMimeMessageStream() = default;

bool TMimeMessageStream::Open(const TMimeMessageData &Data)
{
  FPieces.clear();
  FCurrent = 0;
  FPieceOffset = 0;
  FBlock.clear();
  FBlockOffset = 0;
  FSize = FPosition = 0;
  FError.clear();

  // The text entity (or the alternative of plain text and HTML).
  QByteArray body;
  const bool utf8Plain = Data.ContentType == ctUtf8 || !FitsLatin1(Data.Body.join(QString()));
  const bool utf8Html = !FitsLatin1(Data.HTMLBody.join(QString()));
  if (Data.ContentType == ctHtml) {
    const QByteArray html = TextEntity(Data.HTMLBody, "html", utf8Html);
    if (!Data.Body.isEmpty())
      body = Multipart("alternative", {TextEntity(Data.Body, "plain", utf8Plain), html});
    else
      body = html;
  } else {
    body = TextEntity(Data.Body, "plain", utf8Plain);
  }

  // The attachments: each its headers, then its file. A file of a known size is read while the
  // message is read; one without (a pipe, a device, a file of the process file system) is taken
  // whole now.
  struct TAttachment {
    QByteArray Head;
    TPiece Content;
  };
  std::vector<TAttachment> attachments;
  for (const QString &entry : Data.Attachments) {
    QString path;
    const QString type = AttachmentContentType(entry, &path);
    auto file = std::make_unique<QFile>(path);
    TAttachment attachment{AttachmentHeaders(type, path), {}};
    attachment.Content.Path = path;
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
      return Fail(AttachmentError(path, file->errorString()));
    if (file->isSequential() || file->size() == 0) {
      const QByteArray bytes = file->readAll();
      if (file->error() != QFileDevice::NoError)
        return Fail(AttachmentError(path, file->errorString()));
      AppendBase64Lines(attachment.Content.Text, bytes.constData(), bytes.size());
    } else {
      attachment.Content.FileSize = file->size();
      attachment.Content.File = std::move(file);
    }
    attachments.push_back(std::move(attachment));
  }

  QByteArray head;
  head += "Date: " + DateText(Data.Date) + CrLf;
  head += AddressHeader("From", {Data.From});
  if (!Data.To.isEmpty())
    head += AddressHeader("To", Data.To);
  if (!Data.Cc.isEmpty())
    head += AddressHeader("Cc", Data.Cc);
  head += UnstructuredHeader("Subject", Data.Subject);
  const QString from = CleanHeaderValue(Data.From.Address);
  const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
  QString domain = at >= 0 ? from.mid(at + 1) : QString();
  if (!IsUsableMailAddress(domain))
    domain = QStringLiteral("localhost");
  head += "Message-ID: <" + RandomNamePart(20) + '.' +
          QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '@' + domain.toLatin1() + '>' +
          CrLf;
  static const char *const PriorityText[] = {"1 (Highest)", "2 (High)", "3 (Normal)", "4 (Low)",
                                             "5 (Lowest)"};
  if (Data.Priority != mpNormal) {
    head += "X-Priority: " + QByteArray(PriorityText[Data.Priority]) + CrLf;
    head += "Importance: " + QByteArray(Data.Priority < mpNormal ? "high" : "low") + CrLf;
  }
  for (const auto &[name, value] : Data.ExtraHeaders) {
    if (!IsFieldName(name) || IsOwnField(name))
      continue;
    if (IsAddressField(name)) {
      TMailAddressList list;
      list.SetEMailAddresses(CleanHeaderValue(value));
      head += AddressHeader(name.toLatin1(), list.Items());
    } else {
      head += UnstructuredHeader(name.toLatin1(), value);
    }
  }
  head += "MIME-Version: 1.0" + CrLf;

  TPiece first;
  first.Text = head;
  if (attachments.empty()) {
    first.Text += body;
    FPieces.push_back(std::move(first));
  } else {
    // The boundary is checked against everything built here; the base64 read later cannot
    // hold it, as its alphabet has no "_".
    QList<QByteArray> parts{body};
    for (const TAttachment &attachment : attachments)
      parts << attachment.Head << attachment.Content.Text;
    const QByteArray boundary = NewBoundary(parts);
    first.Text += MultipartStart("mixed", boundary) + PartSeparator(boundary) + body;
    FPieces.push_back(std::move(first));
    for (TAttachment &attachment : attachments) {
      TPiece separator;
      separator.Text = PartSeparator(boundary) + attachment.Head;
      FPieces.push_back(std::move(separator));
      FPieces.push_back(std::move(attachment.Content));
    }
    TPiece end;
    end.Text = MultipartEnd(boundary);
    FPieces.push_back(std::move(end));
  }
  for (const TPiece &piece : FPieces)
    FSize += piece.File ? Base64LinesSize(piece.FileSize) : piece.Text.size();
  return true;
}

bool TMimeMessageStream::Fail(const QString &Error)
{
  FError = Error;
  FPieces.clear();  // closes the files
  return false;
}

bool TMimeMessageStream::EncodeNextBlock(TPiece &Piece)
{
  const qsizetype want = qsizetype(qMin<int64_t>(StreamBlockBytes, Piece.FileSize - FPieceOffset));
  FRaw.resize(want);
  for (qsizetype got = 0; got < want;) {
    const qint64 n = Piece.File->read(FRaw.data() + got, want - got);
    if (n < 0)
      return Fail(AttachmentError(Piece.Path, Piece.File->errorString()));
    if (n == 0)
      return Fail(AttachmentError(Piece.Path, U_("it became shorter while the message was sent")));
    got += qsizetype(n);
  }
  FPieceOffset += want;
  FBlock.resize(0);
  AppendBase64Lines(FBlock, FRaw.constData(), want);
  FBlockOffset = 0;
  return true;
}

int64_t TMimeMessageStream::Read(char *Buffer, int64_t MaxSize)
{
  if (!FError.isEmpty())
    return -1;
  int64_t copied = 0;
  while (copied < MaxSize && FCurrent < FPieces.size()) {
    TPiece &piece = FPieces[FCurrent];
    const char *from = nullptr;
    int64_t available = 0;
    if (!piece.File) {
      from = piece.Text.constData() + FPieceOffset;
      available = piece.Text.size() - FPieceOffset;
    } else {
      if (FBlockOffset == FBlock.size() && FPieceOffset < piece.FileSize && !EncodeNextBlock(piece))
        return -1;
      from = FBlock.constData() + FBlockOffset;
      available = FBlock.size() - FBlockOffset;
    }
    if (available == 0) {
      piece = TPiece();  // frees the bytes or closes the file
      ++FCurrent;
      FPieceOffset = 0;
      FBlock.resize(0);
      FBlockOffset = 0;
      continue;
    }
    const int64_t n = qMin(available, MaxSize - copied);
    memcpy(Buffer + copied, from, size_t(n));
    copied += n;
    if (piece.File)
      FBlockOffset += qsizetype(n);
    else
      FPieceOffset += n;
  }
  FPosition += copied;
  return copied;
}

std::optional<QByteArray> BuildMimeMessage(const TMimeMessageData &Data, QString *Error)
{
  TMimeMessageStream stream;
  QByteArray message;
  if (stream.Open(Data)) {
    message.resize(qsizetype(stream.Size()));
    if (stream.Read(message.data(), stream.Size()) == stream.Size())
      return message;
  }
  if (Error)
    *Error = stream.ErrorText();
  return std::nullopt;
}
