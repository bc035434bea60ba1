// The one way for a file name from the disk into the program and back. The kernel's names are
// bytes; the program's are text. Names that are valid UTF-8 become their characters; each byte
// that is no part of valid UTF-8 becomes the lone code unit U+DC00 + byte (U+DC80..U+DCFF), so
// that the text gives the same bytes back and two different names never become one text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

// A file name as the kernel gives it (bytes) as text that keeps every byte.
QString NameFromNative(const QByteArray &Native);
// The bytes of Name as a file name: UTF-8, with each lone U+DC80..U+DCFF turned back into its
// byte (NameFromNative). For text without those code units the same as its UTF-8.
QByteArray NativeFileName(const QString &Name);
// The byte that Text[I] stands for when it is one of the lone U+DC80..U+DCFF of
// NameFromNative, -1 otherwise.
int EscapedByteAt(QStringView Text, qsizetype I);
// True when Text holds one of those escaped bytes: a name that is not UTF-8 text.
bool HoldsEscapedBytes(QStringView Text);

}  // namespace platform
