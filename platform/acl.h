// POSIX access control lists: the permissions of a file beyond its mode bits.
//
// Everything here works on native names (links followed) and reports failures through errno.
#pragma once

#include <QByteArray>

namespace platform {

// Gives Dest the permissions of Source: Source's access ACL (its permission bits as an ACL
// when Source's file system keeps no ACLs); where Dest's file system keeps none, the
// permission bits that carry that ACL (Dest's set-id and sticky bits are kept). When both are
// folders, also the default ACL that new entries in them inherit, removed from Dest when
// Source has none. 0, or -1 with errno (ENOTSUP: the ACL holds entries that permission bits
// cannot carry and Dest's file system keeps no ACLs).
int CopyAcl(const QByteArray &Source, const QByteArray &Dest);
// The access ACL part of CopyAcl for the open file DestFd (a file being written).
int CopyAclToFile(const QByteArray &Source, int DestFd);

}  // namespace platform
