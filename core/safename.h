// The check that every name taken from outside data (archive members, gzip headers, devices,
// INI files) passes before it becomes part of a path below a destination folder.
#pragma once

#include "platform/filenames.h"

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

// File names from the disk into the program and back: platform/filenames.h.
using platform::NameFromNative;
using platform::NativeFileName;

// The first Length hexadecimal digits (lower case) of the SHA-256 of Name's file name bytes
// (NativeFileName): a short name of its own for Name that takes the same bytes in any text.
QString NameDigest(const QString &Name, int Length);

// Name (or any text taken from outside, such as a path or a system's message) as a log or a
// list shows it, so that it reads as it is and stays on one line: the one escaping rule of every
// log and list. The bytes that are not UTF-8 (NameFromNative) become "\xNN" (NN 80..ff), the
// controls below U+0080 "\xNN" (NN 00..7f), the other controls, the format characters (marks
// that change the direction of text, zero-width characters), line and paragraph separators and
// lone surrogates "\uNNNN" (or "\UNNNNNNNN" beyond 16 bits), and a backslash "\\", so that two
// different names never read the same; everything else stays as it is.
QString ReadableName(const QString &Name);
// A path of names joined by Separator (such as a task's or a device's "\\"-separated path) as a
// log or a list shows it: each name by ReadableName, the separators as they are.
QString ReadablePath(const QString &Path, QChar Separator);
// True when Value, written as the value of an INI line, reads back exactly and leaves the file
// whole: it holds no line break or other control character but a tab, and neither end is a
// blank (the reader trims them).
bool FitsOnIniLine(const QString &Value);

// A relative name (such as a file waiting to be copied, below its folder) as an INI value, and
// back. A name that fits on the line (FitsOnIniLine) and holds no byte that is not UTF-8
// (NameFromNative) is written as it stands; any other is written as "/" followed by the bytes
// of its file name (NativeFileName), each byte other than a letter, digit, "-", ".", "_", "~"
// or "/" as "%XX". A relative name never begins with "/", so the mark cannot be mistaken for a name
// written as it stands, and every value written without it reads as before; a value with the
// mark that does not decode to a name needing it is taken as it stands. Lone U+DC80..U+DCFF that
// spell valid UTF-8 are taken as the characters they spell (the same bytes).
QString RelativeNameToIni(const QString &Name);
QString RelativeNameFromIni(const QString &Value);

// Any text (a folder, a profile's name, a history entry) as the value of a settings file's INI
// line, and back, exactly. Text that fits on the line (FitsOnIniLine), holds no byte that is not
// UTF-8 and does not read as an escaped form is written as it stands (so every file written
// before reads as before); any other text is written as "%/" followed by the bytes of its file
// name with each byte other than a letter, digit, "-", ".", "_", "~" or "/" as "%XX". A value
// read with the "%/" is taken in that form only when it is exactly how that text is written. No
// path as a user writes it begins with "%/"; the form that older versions wrote ("/" and the
// bytes) is still read where it cannot be such a path (see the reader). Lone U+DC80..U+DCFF
// that spell valid UTF-8 (a UTF-16 file may hold them) are read and written as the characters
// they spell: the same bytes, the same file.
QString TextToIniLine(const QString &Text);
QString TextFromIniLine(const QString &Value);
