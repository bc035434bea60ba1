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
