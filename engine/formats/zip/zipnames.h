// Member names of zip archives, as they are read and as the writers store them.
//
// Reading: bit 11 (0x0800) means UTF-8; so does an Info-ZIP Unicode path field (0x7075) whose
// CRC matches the stored name; a name that is valid UTF-8 is read as UTF-8 when its directory
// entry was written on a system other than MS-DOS, OS/2 or Windows ("version made by"), and in a
// local header (which does not tell), as tools on such systems store the bytes of the system's
// UTF-8 names without the flag; a name of such a system ("version made by" known) that is not
// UTF-8 is the bytes of its file name, kept as they are (NameFromNative of
// platform/filenames.h); everything else is code page 437 (core/codepage.h). UTF-8 bytes are
// read as file names are: a leading byte-order mark stays a character, and bytes that are no
// part of valid UTF-8 (a writer that set bit 11 all the same) keep their values. Both "/" and
// "\" separate folders. A name keeps every character it has, line breaks and tabs too: lists
// and logs show it by ReadableName (core/safename.h).
//
// Writing: a name whose characters all have a form in code page 437 as the writers store it
// (IsOemText of core/codepage.h) is stored in it; a name that holds bytes that are not UTF-8 (a
// file name as NameFromNative gives it) is stored as its file name's bytes without bit 11, with
// Unix as the system of "version made by", as zip tools on Unix store such names; any other name
// in UTF-8 with bit 11.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// "Version made by" of a record that does not tell (a local header).
inline constexpr int ZipHostUnknown = -1;
// The systems of "version made by" (its high byte) the writers name: MS-DOS for names in code
// page 437 or UTF-8, Unix for names stored as their bytes.
inline constexpr int ZipHostMsDos = 0;
inline constexpr int ZipHostUnix = 3;

// The text of stored name bytes with "/" between folders; Host is the high byte of "version
// made by" (ZipHostUnknown for local headers); UnicodeName is the name of a matching Unicode
// path field, null when there is none.
QString DecodeZipName(const QByteArray &Bytes, uint16_t Flag, int Host,
                      const QByteArray &UnicodeName);

// The name as listed: without a leading drive ("C:") or network share ("//server/share"), every
// other character kept but NUL (U+FFFD in its place: no file name holds it, and the name check
// refuses such a name).
QString ListedZipName(const QString &Decoded);

// True when a decoded name can become a path below a destination folder (a folder entry is
// checked without its trailing "/").
bool IsSafeZipMemberName(const QString &Name);

// True when a zip member name is stored in code page 437: every character is below U+0100 and
// those from U+0080 on have a code page 437 form the writers use. Other names are stored in
// UTF-8 (general-purpose bit 11), or as bytes (IsByteName).
bool IsOemName(const QString &Name);
// True when a zip member name holds bytes that are not UTF-8 (NameFromNative): it is stored as
// those bytes, without bit 11, and its record says it was made on Unix (ZipHostUnix).
bool IsByteName(const QString &Name);
// The bytes of a zip member name and whether they are UTF-8.
QByteArray ZipNameBytes(const QString &Name, bool &Utf8);
