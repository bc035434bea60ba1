// The code pages of the programs' file formats, converted through iconv: the system's ANSI code
// page Windows-1252 (names in gzip headers, passwords, legacy INI text) and the OEM code page 437
// (zip member names stored without the UTF-8 flag).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Text to Windows-1252 bytes; a character the code page lacks becomes "?".
QByteArray StringToAnsi(const QString &Text);
// Windows-1252 bytes to text; the five unassigned bytes map to the control characters of the
// same number.
QString AnsiToString(const QByteArray &Bytes);
// True when every character of Text exists in Windows-1252.
bool IsAnsiText(const QString &Text);
// The characters of Text that Windows-1252 lacks, each once, in the order they first occur; a
// character beyond the 16-bit range (a surrogate pair) counts as one. Empty when there is none.
QString NonAnsiChars(const QString &Text);
// The positions of those characters in Text, counted in characters from 1 (a surrogate pair is
// one character), every occurrence, ascending.
QList<int> NonAnsiPositions(const QString &Text);

// Code page 437 bytes to text, as zip member names written on Windows are meant: bytes from
// 0x80 on are the characters of code page 437 (box drawing and Greek letters included), bytes
// below 0x80 are ASCII, except 0x14 and 0x15, which Windows stores for the pilcrow and the
// section sign.
QString OemToString(const QByteArray &Bytes);
// True when every character of Text has a code page 437 form as zip names of the writers store
// them: ASCII, and the characters from U+0080 to U+00FF that code page 437 holds at a byte from
// 0x80 on, except the no-break space, the ordinal indicators, the middle dot and the small a
// with acute (which the writers never stored in code page 437). Pilcrow and section sign (0x14 and 0x15 when read)
// count as missing.
bool IsOemText(const QString &Text);
// Text to code page 437 bytes by the same rule; a character without a form becomes "?".
QByteArray StringToOem(const QString &Text);
