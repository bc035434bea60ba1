// Extended attributes of files: listing them, the size of a value, and copying values from one
// file to another. Functions that take a path follow symbolic links (attributes of the user
// name space cannot be set on a link itself); those that take a descriptor act on the open
// file.
//
// Everything here reports failures through errno.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace platform {

// The names of the extended attributes of the file Path (or the open file Fd) that the caller
// may see, in the order of the file system. 0, or -1 with errno; a file system that keeps no
// extended attributes gives 0 and no names.
int ListAttributes(const QByteArray &Path, QList<QByteArray> &Names);
int ListAttributes(int Fd, QList<QByteArray> &Names);

// The size in bytes of the value of the attribute Name of the file Path; -1 with errno
// (ENODATA: the file has no such attribute).
int64_t AttributeSize(const QByteArray &Path, const QByteArray &Name);

// Gives Dest the attribute Name with the value it has on Source (a value Dest has is
// replaced). An attribute that Source no longer has is nothing to copy: 0. 0, or -1 with errno
// (ENOTSUP: Dest's file system keeps no such attributes).
int CopyAttribute(const QByteArray &Source, const QByteArray &Dest, const QByteArray &Name);
// The same for the open file DestFd (a file being written).
int CopyAttributeToFile(const QByteArray &Source, int DestFd, const QByteArray &Name);

// Copies every attribute of the user name space ("user.*") of the open file From to the open
// file To. Best effort: an attribute that cannot be read, or that To's file system cannot take,
// is left out.
void CopyUserAttributes(int From, int To);

}  // namespace platform
