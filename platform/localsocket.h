// Local stream sockets named by a path, by the path's bytes: the toolkit's local server and
// socket take the path as text and turn a byte that is not UTF-8 into another name, so that a
// socket in a folder so named can neither listen nor be reached through them. These give the
// toolkit a descriptor to take over instead (QLocalServer::listen(qintptr),
// QLocalSocket::setSocketDescriptor).
#pragma once

#include <QString>

namespace platform {

// A socket bound at Path (which must be free: remove a socket left there first) and listening,
// with the mode 0600 (only this user may connect), closed when the program starts another;
// -1 when that fails (errno tells why; ENAMETOOLONG for a path beyond the address's limit).
int ListenAtPath(const QString &Path);
// A socket connected to the one that listens at Path, non-blocking and closed when the program
// starts another; -1 when nothing listens there, or none takes the connection within WaitMs.
int ConnectToPath(const QString &Path, int WaitMs);

}  // namespace platform
