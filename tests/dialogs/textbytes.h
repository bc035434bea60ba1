// Bytes of text files for the viewer's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Text as UTF-16LE bytes, with a byte-order mark unless Bom is false.
inline QByteArray Utf16LE(const QString &Text, bool Bom = true)
{
  QByteArray out = Bom ? QByteArray("\xFF\xFE") : QByteArray();
  for (const QChar c : Text) {
    out += char(c.unicode() & 0xFF);
    out += char(c.unicode() >> 8);
  }
  return out;
}

// The whole content of a file; empty when it cannot be read.
inline QByteArray FileBytes(const QString &Path)
{
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
