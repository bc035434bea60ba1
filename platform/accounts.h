// The account database (passwd) as the C library's name service shows it: the local files and
// whatever else the system's name service configuration adds.
#pragma once

#include <QString>

#include <sys/types.h>

namespace platform {

struct Account {
  // The login name.
  QString Name;
  // The full name: the first comma-separated field of the comment (GECOS) field, trimmed;
  // empty when the account gives none.
  QString FullName;
};

// Looks up the account with the user id Uid. False when there is no such account or the
// database cannot be read.
bool LookUpAccount(uid_t Uid, Account &Result);

}  // namespace platform
