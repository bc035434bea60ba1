// The system's ANSI code page of the programs' file formats: Windows-1252, converted through
// iconv. Used for names in gzip headers, passwords and legacy INI text.
#pragma once

#include <QByteArray>
#include <QString>

// Text to Windows-1252 bytes; a character the code page lacks becomes "?".
QByteArray StringToAnsi(const QString &Text);
// Windows-1252 bytes to text; the five unassigned bytes map to the control characters of the
// same number.
QString AnsiToString(const QByteArray &Bytes);
// True when every character of Text exists in Windows-1252.
bool IsAnsiText(const QString &Text);
