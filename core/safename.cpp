#include "core/safename.h"

#include "core/paths.h"

#include <QCryptographicHash>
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

QString NameDigest(const QString &Name, int Length)
{
  return QString::fromLatin1(
      QCryptographicHash::hash(NativeFileName(Name), QCryptographicHash::Sha256)
          .toHex()
          .left(Length));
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

namespace {

// A control character other than a tab: a line break, or one that makes the INI reader take the
// whole file for damaged.
bool HoldsControl(const QString &Text)
{
  for (const QChar c : Text)
    if (c.unicode() < 0x20 && c != u'\t')
      return true;
  return false;
}

}  // namespace

bool FitsOnIniLine(const QString &Value)
{
  // Blanks at the ends are trimmed.
  if (HoldsControl(Value))
    return false;
  return Value.isEmpty() || (Value.front().unicode() > 0x20 && Value.back().unicode() > 0x20);
}

namespace {

// Whether Name is written plainly: it reads back exactly and is whole Unicode text, so that
// the file holds it in any of its encodings.
bool PlainIniName(const QString &Name) { return FitsOnIniLine(Name) && !platform::HoldsEscapedBytes(Name); }

}  // namespace

namespace {

// The mark of a settings text in its escaped form. It begins with "%", which begins no path a
// user writes (absolute paths begin with "/", volume paths with ":", placeholders "%word%"
// hold no "/"), so that no path as a user writes it reads as the escaped form.
const QLatin1String TextMark("%/");

// Text's bytes (NativeFileName) behind Mark, each byte but the unreserved ones and "/" as "%XX".
QString MarkedIniForm(QLatin1String Mark, const QString &Text)
{
  return Mark + QString::fromLatin1(platform::NativeFileName(Text).toPercentEncoding("/"));
}

// The text behind Mark at the start of Value, decoded.
QString DecodeMarked(const QString &Value, qsizetype Mark)
{
  return platform::NameFromNative(QByteArray::fromPercentEncoding(Value.mid(Mark).toLatin1()));
}

// Text in the one form that names its bytes: a byte written as a lone U+DC80..U+DCFF that is
// part of valid UTF-8 (so NameFromNative never gives it so, but a UTF-16 file may hold it)
// becomes its character. The bytes, and so the file Text names, stay the same.
QString CanonicalText(const QString &Text)
{
  return platform::HoldsEscapedBytes(Text) ? platform::NameFromNative(platform::NativeFileName(Text)) : Text;
}

// A value in the form that versions before the mark "%/" wrote: "/" and the bytes of the
// text. Every path a user writes begins with "/", so the form is read only where the value
// cannot be such a path: "//" and an absolute path that had to be escaped (a byte that is not
// UTF-8, a control character; the kernel reads "//x" as "/x", so a path so written that names
// no such byte is taken as it stands), or "/" and a text that holds a line break or another
// control character (which no one writes as "%0A" in a path by hand). A value with "%XX" of a
// byte that is not UTF-8 after one "/" (".../caf%E9.buj") is always the path as written.
bool ReadsAsOldForm(const QString &Value, QString &Text)
{
  if (!Value.startsWith(u'/'))
    return false;
  Text = DecodeMarked(Value, 1);
  if (MarkedIniForm(QLatin1String("/"), Text) != Value || PlainIniName(Text))
    return false;
  return Value.startsWith(QLatin1String("//")) || HoldsControl(Text);
}

}  // namespace

QString RelativeNameToIni(const QString &Name)
{
  const QString name = CanonicalText(Name);
  return PlainIniName(name) ? name : MarkedIniForm(QLatin1String("/"), name);
}

QString RelativeNameFromIni(const QString &Value)
{
  if (!Value.startsWith(u'/'))
    return CanonicalText(Value);
  // Only a name that needs the mark is ever written with it, and always in the one form the
  // writer gives it: any other value is taken as it stands (an absolute name, which the callers
  // refuse as before).
  const QString name = DecodeMarked(Value, 1);
  return PlainIniName(name) || MarkedIniForm(QLatin1String("/"), name) != Value
             ? CanonicalText(Value)
             : name;
}

QString TextToIniLine(const QString &Text)
{
  const QString text = CanonicalText(Text);
  return PlainIniName(text) && TextFromIniLine(text) == text ? text : MarkedIniForm(TextMark, text);
}

QString TextFromIniLine(const QString &Value)
{
  if (Value.startsWith(TextMark)) {
    // The decoded text is shorter than Value, so the check through TextToIniLine ends.
    const QString text = DecodeMarked(Value, TextMark.size());
    return TextToIniLine(text) == Value ? text : CanonicalText(Value);
  }
  QString text;
  return ReadsAsOldForm(Value, text) ? text : CanonicalText(Value);
}
