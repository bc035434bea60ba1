#include "scheduling/taskxml.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

QString TXmlElement::Attribute(const QString &Name) const
{
  for (const auto &a : FAttributes)
    if (a.first == Name)
      return a.second;
  return QString();
}

bool TXmlElement::HasAttribute(const QString &Name) const
{
  return std::any_of(FAttributes.begin(), FAttributes.end(),
                     [&](const auto &a) { return a.first == Name; });
}

void TXmlElement::SetAttribute(const QString &Name, const QString &Value)
{
  for (auto &a : FAttributes)
    if (a.first == Name) {
      a.second = Value;
      return;
    }
  FAttributes.append({Name, Value});
}

TXmlElement *TXmlElement::Child(QStringView Name) const
{
  for (const auto &c : FChildren)
    if (c->Name() == Name)
      return c.get();
  return nullptr;
}

QList<TXmlElement *> TXmlElement::ChildrenNamed(QStringView Name) const
{
  QList<TXmlElement *> found;
  for (const auto &c : FChildren)
    if (c->Name() == Name)
      found.append(c.get());
  return found;
}

TXmlElement *TXmlElement::AppendChild(const QString &Name)
{
  FChildren.push_back(std::make_unique<TXmlElement>(Name));
  return FChildren.back().get();
}

bool TXmlElement::RemoveChild(const TXmlElement *Child)
{
  const auto it = std::find_if(FChildren.begin(), FChildren.end(),
                               [&](const auto &c) { return c.get() == Child; });
  if (it == FChildren.end())
    return false;
  FChildren.erase(it);
  return true;
}

void TXmlElement::RemoveChildren(QStringView Name)
{
  std::erase_if(FChildren, [&](const auto &c) { return c->Name() == Name; });
}

TXmlElement *TXmlElement::Find(QStringView Path) const
{
  const TXmlElement *e = this;
  for (const QStringView part : Path.split(u'/')) {
    e = e->Child(part);
    if (!e)
      return nullptr;
  }
  return const_cast<TXmlElement *>(e);
}

TXmlElement *TXmlElement::Ensure(QStringView Path)
{
  TXmlElement *e = this;
  for (const QStringView part : Path.split(u'/')) {
    TXmlElement *next = e->Child(part);
    e = next ? next : e->AppendChild(part.toString());
  }
  return e;
}

QString TXmlElement::TextAt(QStringView Path) const
{
  const TXmlElement *e = Find(Path);
  return e ? e->Text() : QString();
}

void TXmlElement::SetTextAt(QStringView Path, const QString &Text) { Ensure(Path)->SetText(Text); }

void TXmlElement::RemoveAt(QStringView Path)
{
  const qsizetype slash = Path.lastIndexOf(u'/');
  TXmlElement *parent = slash < 0 ? this : Find(Path.left(slash));
  if (parent)
    parent->RemoveChildren(slash < 0 ? Path : Path.mid(slash + 1));
}

namespace {

// Task documents nest a few levels; a deeper one is refused, so that no tree is too deep for
// the recursive writing and freeing of elements.
constexpr std::size_t MaxDepth = 256;

// Task elements carry a handful of attributes; an element with more is refused before the
// reader sees it, as the reader compares the attributes of one element pair by pair.
constexpr int MaxAttributes = 64;

// Looks at the markup before it is parsed: refuses a document type declaration (whose parsing
// takes time far beyond its size) and an element with more than MaxAttributes attributes
// (namespace declarations included). The attributes of a tag are the "=" signs outside quoted
// values; comments, processing instructions and CDATA sections are passed over. Only ASCII
// characters matter, so Data is text in UTF-16 units or bytes of an encoding that keeps ASCII
// as it is. An empty text when the document may be parsed, else the reason with its line.
template <typename TUnit>
QString RefusedMarkup(const TUnit *Data, qsizetype Size)
{
  const auto at = [&](qsizetype I) {
    return char32_t(static_cast<std::make_unsigned_t<TUnit>>(Data[I]));
  };
  const auto startsWith = [&](qsizetype I, std::string_view Text) {
    if (Size - I < qsizetype(Text.size()))
      return false;
    for (std::size_t k = 0; k < Text.size(); ++k)
      if (at(I + qsizetype(k)) != char32_t(Text[k]))
        return false;
    return true;
  };
  // The position after the next End at or after I; Size when there is none.
  const auto after = [&](qsizetype I, std::string_view End) {
    for (; I < Size; ++I)
      if (startsWith(I, End))
        return I + qsizetype(End.size());
    return Size;
  };
  const auto refuse = [&](qsizetype I, const QString &Reason) {
    qsizetype line = 1;
    for (qsizetype k = 0; k < I; ++k)
      line += at(k) == U'\n';
    return QStringLiteral("line %1: %2").arg(line).arg(Reason);
  };
  for (qsizetype i = 0; i < Size;) {
    if (at(i) != U'<') {
      ++i;
    } else if (startsWith(i, "<!--")) {
      i = after(i + 4, "-->");
    } else if (startsWith(i, "<![CDATA[")) {
      i = after(i + 9, "]]>");
    } else if (startsWith(i, "<?")) {
      i = after(i + 2, "?>");
    } else if (startsWith(i, "<!")) {
      return refuse(i, QStringLiteral("a document type declaration is not allowed"));
    } else {
      const qsizetype tag = i;
      int attributes = 0;
      char32_t quote = 0;
      for (++i; i < Size; ++i) {
        const char32_t c = at(i);
        if (quote) {
          quote = c == quote ? 0 : quote;
        } else if (c == U'"' || c == U'\'') {
          quote = c;
        } else if (c == U'=' && ++attributes > MaxAttributes) {
          return refuse(
              tag, QStringLiteral("an element has more than %1 attributes").arg(MaxAttributes));
        } else if (c == U'>') {
          break;
        }
      }
    }
  }
  return QString();
}

std::unique_ptr<TXmlElement> Parse(QXmlStreamReader &Reader, QString *ErrorText)
{
  std::unique_ptr<TXmlElement> root;
  std::vector<TXmlElement *> open;
  while (!Reader.atEnd()) {
    switch (Reader.readNext()) {
      case QXmlStreamReader::DTD:
        Reader.raiseError(QStringLiteral("a document type declaration is not allowed"));
        break;
      case QXmlStreamReader::EntityReference:
        Reader.raiseError(QStringLiteral("entity references are not allowed"));
        break;
      case QXmlStreamReader::StartElement: {
        if (open.size() >= MaxDepth) {
          Reader.raiseError(QStringLiteral("elements are nested too deeply"));
          break;
        }
        TXmlElement *e;
        if (open.empty()) {
          root = std::make_unique<TXmlElement>(Reader.qualifiedName().toString());
          e = root.get();
        } else {
          e = open.back()->AppendChild(Reader.qualifiedName().toString());
        }
        // The reader gives the namespace declarations apart from the other attributes: they
        // follow them, as in the documents the store writes (and the ones other schedulers
        // export), so that a task read and written again keeps its bytes.
        for (const QXmlStreamAttribute &a : Reader.attributes())
          e->SetAttribute(a.qualifiedName().toString(), a.value().toString());
        for (const QXmlStreamNamespaceDeclaration &ns : Reader.namespaceDeclarations())
          e->SetAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                : QStringLiteral("xmlns:") + ns.prefix().toString(),
                          ns.namespaceUri().toString());
        open.push_back(e);
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        if (!open.empty() && (!Reader.isWhitespace() || open.back()->Children().empty()))
          open.back()->AppendText(Reader.text());
        break;
      default:
        break;
    }
  }
  if (Reader.hasError() || !root) {
    if (ErrorText)
      *ErrorText =
          Reader.hasError()
              ? QStringLiteral("line %1: %2").arg(Reader.lineNumber()).arg(Reader.errorString())
              : QStringLiteral("the document is empty");
    return nullptr;
  }
  return root;
}

std::unique_ptr<TXmlElement> Refuse(const QString &Reason, QString *ErrorText)
{
  if (ErrorText)
    *ErrorText = Reason;
  return nullptr;
}

// A UTF-16 unit that XML carries on its own (a surrogate only as part of a pair).
bool IsXmlChar(char16_t C)
{
  return (C >= 0x20 || C == 0x9 || C == 0xA || C == 0xD) && !QChar::isSurrogate(C) && C != 0xFFFE &&
         C != 0xFFFF;
}

// The text with every character that XML cannot carry (see XmlCarries) replaced by U+FFFD, so
// that what is written can always be read again.
QString XmlSafe(const QString &Text)
{
  QString out = Text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
      ++i;
    else if (!IsXmlChar(out[i].unicode()))
      out[i] = QChar(QChar::ReplacementCharacter);
  }
  return out;
}

// Element text as written: a reader turns a carriage return into a line feed, so each is
// written as a character reference and comes back as it was.
void WriteText(QXmlStreamWriter &W, const QString &Text)
{
  const QStringList pieces = XmlSafe(Text).split(u'\r');
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (i > 0)
      W.writeEntityReference(QStringLiteral("#13"));
    if (!pieces[i].isEmpty())
      W.writeCharacters(pieces[i]);
  }
}

void Write(QXmlStreamWriter &W, const TXmlElement &E)
{
  W.writeStartElement(E.Name());
  for (const auto &a : E.Attributes())
    W.writeAttribute(a.first, XmlSafe(a.second));
  if (E.Children().empty()) {
    if (!E.Text().isEmpty())
      WriteText(W, E.Text());
  } else {
    for (const auto &c : E.Children())
      Write(W, *c);
  }
  W.writeEndElement();
}

}  // namespace

bool XmlCarries(const QString &Text) { return XmlSafe(Text) == Text; }

std::unique_ptr<TXmlElement> ParseXml(const QByteArray &Data, QString *ErrorText)
{
  // Markup in UTF-16 or UTF-32 is looked at as text; any other encoding the reader knows keeps
  // ASCII as it is.
  const std::optional<QStringConverter::Encoding> encoding =
      QStringConverter::encodingForData(Data, u'<');
  QString refused;
  if (encoding && *encoding != QStringConverter::Utf8) {
    const QString text = QStringDecoder(*encoding).decode(Data);
    refused = RefusedMarkup(text.utf16(), text.size());
  } else {
    refused = RefusedMarkup(Data.constData(), Data.size());
  }
  if (!refused.isEmpty())
    return Refuse(refused, ErrorText);
  QXmlStreamReader reader(Data);
  return Parse(reader, ErrorText);
}

std::unique_ptr<TXmlElement> ParseXml(const QString &Text, QString *ErrorText)
{
  const QString refused = RefusedMarkup(Text.utf16(), Text.size());
  if (!refused.isEmpty())
    return Refuse(refused, ErrorText);
  QXmlStreamReader reader(Text);
  return Parse(reader, ErrorText);
}

QString WriteXml(const TXmlElement &Root)
{
  QString text;
  QXmlStreamWriter writer(&text);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  writer.writeStartDocument();
  Write(writer, Root);
  writer.writeEndDocument();
  // A document held as text declares no encoding; its file is written as UTF-8.
  text.replace(QStringLiteral("<?xml version=\"1.0\"?>"),
               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  return text;
}
