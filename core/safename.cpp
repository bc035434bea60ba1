#include "core/safename.h"

#include "core/paths.h"

#include <QStringList>

namespace {

bool IsDelimiter(QChar C)
{
  return C == u'/' || C == u'\\';
}

// "X:" with a letter X: a drive of a path written on Windows.
bool IsDrive(QStringView Component)
{
  return Component.size() == 2 && Component[1] == u':' &&
         ((Component[0] >= u'a' && Component[0] <= u'z') ||
          (Component[0] >= u'A' && Component[0] <= u'Z'));
}

}  // namespace

bool IsSafeRelativeName(const QString &Name)
{
  if (Name.isEmpty() || IsAbsolutePath(Name) || IsDelimiter(Name[0]))
    return false;
  qsizetype start = 0;
  bool first = true;
  for (qsizetype i = 0; i <= Name.size(); ++i) {
    if (i < Name.size() && !IsDelimiter(Name[i]))
      continue;
    const QStringView component = QStringView(Name).mid(start, i - start);
    if (component.isEmpty() || component == u".." || component.contains(QChar(0)) ||
        (first && IsDrive(component)))
      return false;
    first = false;
    start = i + 1;
  }
  return true;
}

QString ReplaceControlChars(const QString &Name)
{
  QString result = Name;
  for (QChar &ch : result) {
    const char16_t c = ch.unicode();
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      ch = QChar(QChar::ReplacementCharacter);
  }
  return result;
}

QString SafeFileName(const QString &Name)
{
  QString result = Name;
  bool onlyDots = true;
  for (QChar &ch : result) {
    const char16_t c = ch.unicode();
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'/' || c == u'\\' || c == u':')
      ch = u'_';
    if (ch != u'.')
      onlyDots = false;
  }
  if (onlyDots)
    result.fill(u'_');
  return result;
}

namespace {

// Characters a log or a list shows as an escape: controls (Cc), format characters (Cf: the
// marks that change the direction or order of text, zero-width characters, soft hyphens), line
// and paragraph separators, and surrogates that stand alone.
bool NeedsEscape(char32_t C)
{
  switch (QChar::category(C)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString ReadableName(const QString &Name)
{
  QString result;
  result.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const char16_t c = Name[i].unicode();
    char32_t code = c;
    qsizetype units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(c, Name[i + 1].unicode());
      units = 2;
    }
    if (const int byte = platform::EscapedByteAt(Name, i); byte >= 0)
      result += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    else if (c == u'\\')
      result += QLatin1String("\\\\");
    else if (code < 0x80 && NeedsEscape(code))
      result += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    else if (code <= 0xFFFF && NeedsEscape(code))
      result += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    else if (NeedsEscape(code))
      result += QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'));
    else
      result += QStringView(Name).mid(i, units);
    i += units - 1;
  }
  return result;
}

QString ReadablePath(const QString &Path, QChar Separator)
{
  QStringList names = Path.split(Separator);
  for (QString &name : names)
    name = ReadableName(name);
  return names.join(Separator);
}

bool FitsOnIniLine(const QString &Value)
{
  // A control character other than a tab inside the text makes the INI reader take the whole
  // file for damaged; a line break splits the line; blanks at the ends are trimmed.
  for (const QChar c : Value)
    if (c.unicode() < 0x20 && c != u'\t')
      return false;
  return Value.isEmpty() || (Value.front().unicode() > 0x20 && Value.back().unicode() > 0x20);
}

namespace {

bool HoldsEscapedBytes(const QString &Name)
{
  for (qsizetype i = 0; i < Name.size(); ++i)
    if (platform::EscapedByteAt(Name, i) >= 0)
      return true;
  return false;
}

// Whether Name is written plainly: it reads back exactly and is whole Unicode text, so that
// the file holds it in any of its encodings.
bool PlainIniName(const QString &Name) { return FitsOnIniLine(Name) && !HoldsEscapedBytes(Name); }

}  // namespace

// Name's bytes behind the mark "/", each byte but the unreserved ones and "/" as "%XX".
QString MarkedIniForm(const QString &Name)
{
  return u'/' + QString::fromLatin1(platform::NativeFileName(Name).toPercentEncoding("/"));
}

QString RelativeNameToIni(const QString &Name)
{
  return PlainIniName(Name) ? Name : MarkedIniForm(Name);
}

QString RelativeNameFromIni(const QString &Value)
{
  if (!Value.startsWith(u'/'))
    return Value;
  // Only a name that needs the mark is ever written with it: any other value is taken as it
  // stands (an absolute name, which the callers refuse as before).
  const QString name =
      platform::NameFromNative(QByteArray::fromPercentEncoding(Value.mid(1).toLatin1()));
  return PlainIniName(name) ? Value : name;
}

QString TextToIniLine(const QString &Text)
{
  return PlainIniName(Text) && TextFromIniLine(Text) == Text ? Text : MarkedIniForm(Text);
}

QString TextFromIniLine(const QString &Value)
{
  if (!Value.startsWith(u'/'))
    return Value;
  // The decoded text is shorter than Value, so the check through TextToIniLine ends.
  const QString text =
      platform::NameFromNative(QByteArray::fromPercentEncoding(Value.mid(1).toLatin1()));
  return TextToIniLine(text) == Value ? text : Value;
}
