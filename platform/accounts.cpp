#include "platform/accounts.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool LookUpAccount(uid_t Uid, Account &Result)
{
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(Uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found)
      return false;
    break;
  }
  Result.Name = QString::fromLocal8Bit(found->pw_name ? found->pw_name : "");
  Result.FullName = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "")
                        .section(QLatin1Char(','), 0, 0)
                        .trimmed();
  return true;
}

}  // namespace platform
