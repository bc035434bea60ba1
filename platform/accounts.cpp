/*
 * Reads the passwd database through getpwuid_r for login and full names, and, for a process of
 * root, finds which other account owns the place a start would write. LookUpAccount fills an
 * Account and AccountNameOf falls back to the uid as a number when it fails. OtherAccountOfPlace
 * settles the path, walks up to the nearest part that exists and asks its owner. When that part
 * belongs to root, or none is found, it asks HomeOfOtherAccount, which checks HOME and the XDG
 * base folders in turn.
 */
#include "platform/accounts.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/folders.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool LookUpAccount(uid_t Uid, Account &Result)
{
  // sysconf may give -1 when no limit is known, and 16384 bytes are used then.
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(Uid, &entry, buffer.data(), buffer.size(), &found);
    // Each ERANGE doubles the buffer up to 1 MiB (16384 reaches it after six doublings). A further
    // ERANGE at that size falls through to the check below and gives false.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found)
      return false;
    break;
  }
  Result.Name = QString::fromLocal8Bit(found->pw_name ? found->pw_name : "");
  // Only the part before the first comma is kept: a GECOS of " Backup Admin ,Room 4,," gives
  // "Backup Admin".
  Result.FullName = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "")
                        .section(QLatin1Char(','), 0, 0)
                        .trimmed();
  return true;
}

QString AccountNameOf(uid_t Uid)
{
  Account account;
  return LookUpAccount(Uid, account) ? account.Name : QString::number(Uid);
}

std::optional<uid_t> HomeOfOtherAccount()
{
  if (::geteuid() != 0)
    return std::nullopt;
  // HOME and the base folders below it, as Qt, the font cache and the programs' stores use them.
  for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const QByteArray value = qgetenv(variable);
    FileStatus status;
    // Only absolute values count, and the first one owned by an account other than root answers,
    // in the order listed.
    if (value.startsWith('/') && StatusOf(NameFromNative(value), status) && status.Owner != 0)
      return status.Owner;
  }
  return std::nullopt;
}

std::optional<uid_t> OtherAccountOfPlace(const QString &Place)
{
  if (::geteuid() != 0)
    return std::nullopt;
  // Not cleaned: SettlePath decides itself where a ".." may be taken back.
  const QString settled = SettlePath(Place, 0).Path;
  FileStatus status;
  // Cuts the last component each round (/a/b/c, then /a/b, then /a). The first path that exists
  // decides, and when root owns it the walk stops and the home check answers.
  for (QString path = settled; path.startsWith(u'/'); path = path.left(path.lastIndexOf(u'/'))) {
    if (StatusOf(path.isEmpty() ? QStringLiteral("/") : path, status)) {
      if (status.Owner != 0)
        return status.Owner;
      break;
    }
    if (path.isEmpty())
      break;
  }
  return HomeOfOtherAccount();
}

}  // namespace platform
