// This machine on the network: its host name and the addresses that name resolves to.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The machine's host name; empty when it cannot be read.
QString HostName();
// The IPv4 and IPv6 addresses (numeric text) of the host name as the resolver gives them
// (/etc/hosts first on a usual system), with the loopback addresses; never blocks longer than
// the resolver's own time-out.
QStringList LocalHostAddresses();

}  // namespace platform
