// The check that every name taken from outside data (archive members, gzip headers, devices,
// INI files) passes before it becomes part of a path below a destination folder.
#pragma once

#include <QString>

// True when Name can be joined below a destination folder without leaving it: Name is not
// empty and not absolute (no leading "/" or "\", no volume path ":label:...", no drive "X:" as
// its first component), and none of its components, separated by "/" or "\", is empty, is ".."
// or holds a NUL character. A trailing delimiter makes an empty last component; callers that
// accept folder entries remove it first.
bool IsSafeRelativeName(const QString &Name);

// Name with every control character (U+0000..U+001F, U+007F..U+009F) replaced by U+FFFD, the
// mark that invalid UTF-8 gets too: a name taken from outside data is shown and used as a file
// name only in this form, so it can neither steer a terminal nor hide characters.
QString ReplaceControlChars(const QString &Name);

// Name, taken from outside data as the name of one entry (a device, a device object, an
// original file name), made into one safe file name: "/", "\", ":" and every control character
// become "_", and a name made of dots only ("." or "..") has each dot replaced by "_", so the
// result can never name another folder. Empty stays empty: the caller picks its own fallback.
QString SafeFileName(const QString &Name);

// A file name as the kernel gives it (bytes) as text that keeps every byte: valid UTF-8 is
// decoded, and each byte that is no part of valid UTF-8 becomes the lone code unit
// U+DC00 + byte (U+DC80..U+DCFF), so that NativeFileName gives the same bytes back.
QString NameFromNative(const QByteArray &Native);
// The bytes of Name as a file name: UTF-8, with each lone U+DC80..U+DCFF turned back into its
// byte (NameFromNative). For text without those code units the same as QFile::encodeName.
QByteArray NativeFileName(const QString &Name);
// Name as a log or a list shows it, so that it reads as it is: the bytes that are not UTF-8
// (NameFromNative) as "\xNN", control characters as "\xNN" and the characters that change the
// direction or order of text (bidirectional controls) as "\uNNNN"; everything else as it is.
QString ReadableName(const QString &Name);
// True when Value, written as the value of an INI line, reads back exactly: it holds no line
// break, and neither end is a blank or a control character (the reader trims them).
bool FitsOnIniLine(const QString &Value);

// A relative name (such as a file waiting to be copied, below its folder) as an INI value, and
// back. A name that fits on the line is written as it stands; any other is written as "/"
// followed by its UTF-8 bytes, each byte other than a letter, digit, "-", ".", "_", "~" or "/"
// as "%XX". A relative name never begins with "/", so the mark cannot be mistaken for a name
// written as it stands, and every value written without it reads as before; a value with the
// mark that does not decode to a name needing it is taken as it stands.
QString RelativeNameToIni(const QString &Name);
QString RelativeNameFromIni(const QString &Value);
