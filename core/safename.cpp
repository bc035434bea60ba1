#include "core/safename.h"

#include "core/paths.h"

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

constexpr char16_t EscapedByteBase = 0xDC00;

bool IsEscapedByte(QStringView Text, qsizetype I)
{
  const char16_t c = Text[I].unicode();
  return c >= 0xDC80 && c <= 0xDCFF && (I == 0 || !Text[I - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at Bytes[I] (no overlong forms, no surrogates,
// nothing above U+10FFFF), 0 when none starts there.
int Utf8SequenceAt(const QByteArray &Bytes, qsizetype I)
{
  const auto at = [&](qsizetype K) { return uint8_t(Bytes[K]); };
  const uint8_t b = at(I);
  if (b < 0x80)
    return 1;
  int length;
  uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF)
    length = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    low = b == 0xE0 ? 0xA0 : 0x80;
    high = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    low = b == 0xF0 ? 0x90 : 0x80;
    high = b == 0xF4 ? 0x8F : 0xBF;
  } else
    return 0;
  if (I + length > Bytes.size())
    return 0;
  for (int k = 1; k < length; ++k) {
    const uint8_t c = at(I + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
      return 0;
  }
  return length;
}

// Bidirectional controls: marks, embeddings, overrides and isolates.
bool IsBidiControl(char16_t C)
{
  return C == 0x061C || C == 0x200E || C == 0x200F || (C >= 0x202A && C <= 0x202E) ||
         (C >= 0x2066 && C <= 0x2069);
}

}  // namespace

QString NameFromNative(const QByteArray &Native)
{
  QString result;
  result.reserve(Native.size());
  qsizetype run = 0;  // start of the valid bytes not yet decoded
  for (qsizetype i = 0; i < Native.size();) {
    const int length = Utf8SequenceAt(Native, i);
    if (length > 0) {
      i += length;
      continue;
    }
    result += QString::fromUtf8(Native.constData() + run, i - run);
    result += QChar(char16_t(EscapedByteBase + uint8_t(Native[i])));
    run = ++i;
  }
  result += QString::fromUtf8(Native.constData() + run, Native.size() - run);
  return result;
}

QByteArray NativeFileName(const QString &Name)
{
  QByteArray result;
  qsizetype run = 0;
  for (qsizetype i = 0; i < Name.size(); ++i) {
    if (!IsEscapedByte(Name, i))
      continue;
    result += QStringView(Name).mid(run, i - run).toUtf8();
    result += char(Name[i].unicode() - EscapedByteBase);
    run = i + 1;
  }
  result += QStringView(Name).mid(run).toUtf8();
  return result;
}

QString ReadableName(const QString &Name)
{
  QString result;
  result.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const char16_t c = Name[i].unicode();
    if (IsEscapedByte(Name, i))
      result += QStringLiteral("\\x%1").arg(c - EscapedByteBase, 2, 16, QLatin1Char('0'));
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      result += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    else if (IsBidiControl(c))
      result += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    else
      result += Name[i];
  }
  return result;
}

bool FitsOnIniLine(const QString &Value)
{
  if (Value.contains(u'\r') || Value.contains(u'\n'))
    return false;
  return Value.isEmpty() || (Value.front().unicode() > 0x20 && Value.back().unicode() > 0x20);
}

QString RelativeNameToIni(const QString &Name)
{
  if (FitsOnIniLine(Name))
    return Name;
  return u'/' + QString::fromLatin1(Name.toUtf8().toPercentEncoding("/"));
}

QString RelativeNameFromIni(const QString &Value)
{
  if (!Value.startsWith(u'/'))
    return Value;
  // Only a name that needs the mark is ever written with it: any other value is taken as it
  // stands (an absolute name, which the callers refuse as before).
  const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(Value.mid(1).toLatin1()));
  return FitsOnIniLine(name) ? Value : name;
}
