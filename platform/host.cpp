/*
 * Reads this machine's host name with gethostname and resolves it through getaddrinfo into numeric
 * IPv4 and IPv6 text. LocalHostAddresses builds on HostName, and an empty name or a failed lookup
 * yields only the two loopback addresses.
 */
#include "platform/host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

QString HostName()
{
  char name[256] = {};
  // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still ends
  // in a terminator.
  if (gethostname(name, sizeof name - 1) != 0)
    return QString();
  return QString::fromLocal8Bit(name);
}

QStringList LocalHostAddresses()
{
  // The loopback addresses come first and remain even when resolution fails.
  QStringList result = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
  const QByteArray name = HostName().toLocal8Bit();
  if (name.isEmpty())
    return result;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  // With SOCK_STREAM the resolver gives each address once, not once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (getaddrinfo(name.constData(), nullptr, &hints, &list) != 0)
    return result;
  for (const addrinfo *a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *address = nullptr;
    if (a->ai_family == AF_INET)
      address = &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
    else if (a->ai_family == AF_INET6)
      address = &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr;
    if (address && inet_ntop(a->ai_family, address, text, sizeof text)) {
      const QString s = QString::fromLatin1(text);
      if (!result.contains(s))
        result << s;
    }
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace platform
