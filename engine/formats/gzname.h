// Names in gzip headers: the one rule by which the gzip writer encodes the stored file name and
// the gzip reader decodes it.
//
// A name whose characters are all below U+0100 and all exist in the system's ANSI code page
// (Windows-1252, core/codepage.h) is stored in that code page with the OS byte 0; any other
// name is stored in UTF-8 with the OS byte 11, except a file name holding bytes that are not
// UTF-8 (NameFromNative), whose bytes are stored as they are with the OS byte 3 (Unix). A
// reader takes the name as UTF-8 whenever the OS byte is not 0 and the bytes are UTF-8, else in
// the ANSI code page, but for OS 3, whose other bytes stay bytes. So every name comes back as
// it was written, and a file from a writer that always sets OS 0 is read in the ANSI code page.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// OS byte of a name in the ANSI code page, of a name in UTF-8, and of a name as the bytes of a
// Unix file name (some of them not UTF-8).
inline constexpr uint8_t GzOsAnsi = 0;
inline constexpr uint8_t GzOsUtf8 = 11;
inline constexpr uint8_t GzOsUnix = 3;

// The bytes of a stored name (without the terminating 0 byte) and the OS byte that tells how
// they are encoded.
struct TGzName {
  QByteArray Bytes;
  uint8_t OsByte = GzOsAnsi;
};

// True when Name is stored in the ANSI code page: every character is below U+0100 and has a
// byte of its own in Windows-1252 (the C1 controls U+0080..U+009F have none, except the five
// that stand for the code page's unassigned bytes).
bool IsAnsiName(const QString &Name);

// The stored form of Name. An empty name gives empty bytes (the header then has no name).
TGzName EncodeGzName(const QString &Name);

// The name of stored bytes: UTF-8 when OsByte is not 0 and the bytes are UTF-8; for OS 3 other
// bytes as the bytes of a file name (NameFromNative); else Windows-1252.
QString DecodeGzName(const QByteArray &Bytes, uint8_t OsByte);

// The file name that a stored name gives a restored file, as gzip -N takes it: the last
// component (after the last "/" or "\"), control characters replaced (ReplaceControlChars of
// core/safename.h). Empty when the stored name would lead out of a folder (IsSafeRelativeName:
// absolute, "..", empty components) or nothing usable is left (a last component "."): the
// restore then takes the gzip file's own name.
QString GzTargetName(const QString &Stored);
