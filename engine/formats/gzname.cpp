#include "engine/formats/gzname.h"

#include <QStringDecoder>

#include <algorithm>

#include "core/codepage.h"
#include "core/safename.h"

bool IsAnsiName(const QString &Name)
{
  for (QChar ch : Name)
    if (ch.unicode() > 0xFF)
      return false;
  return IsAnsiText(Name);
}

TGzName EncodeGzName(const QString &Name)
{
  if (IsAnsiName(Name))
    return TGzName{StringToAnsi(Name), GzOsAnsi};
  // A file name with bytes that are not UTF-8 keeps them, as gzip keeps the names of its system.
  const QByteArray utf8 = Name.toUtf8(), bytes = NativeFileName(Name);
  return bytes != utf8 ? TGzName{bytes, GzOsUnix} : TGzName{utf8, GzOsUtf8};
}

QString DecodeGzName(const QByteArray &Bytes, uint8_t OsByte)
{
  if (OsByte == GzOsAnsi)
    return AnsiToString(Bytes);
  // Other writers mark their own system in the OS byte and store names in Latin-1 (the gzip
  // standard's code) or in UTF-8. A Unix writer stores the bytes of the file's name: those that
  // are not valid UTF-8 stay bytes (NameFromNative), so the file is restored under them; of
  // other systems they are read in the 8-bit code page.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8.decode(Bytes);
  if (!utf8.hasError())
    return text;
  return OsByte == GzOsUnix ? NameFromNative(Bytes) : AnsiToString(Bytes);
}

QString GzTargetName(const QString &Stored)
{
  // a name that tries to leave the folder is no name of this file at all
  if (!IsSafeRelativeName(Stored))
    return QString();
  const qsizetype slash = std::max(Stored.lastIndexOf(u'/'), Stored.lastIndexOf(u'\\'));
  const QString last = ReplaceControlChars(Stored.mid(slash + 1));
  if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
    return QString();
  return last;
}
