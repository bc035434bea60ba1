/*
 * Encodes gzip member names in the ANSI code page when every character fits, else in UTF-8, and
 * decodes them by the OS byte.
 */
#include "engine/gzname.h"

#include "core/codepage.h"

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
  return TGzName{Name.toUtf8(), GzOsUtf8};
}

QString DecodeGzName(const QByteArray &Bytes, uint8_t OsByte)
{
  return OsByte != GzOsAnsi ? QString::fromUtf8(Bytes) : AnsiToString(Bytes);
}
