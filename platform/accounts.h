// The account database (passwd) as the C library's name service shows it: the local files and
// whatever else the system's name service configuration adds.
#pragma once

#include <QString>

#include <sys/types.h>
#include <optional>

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

// The login name of the account Uid, else its number.
QString AccountNameOf(uid_t Uid);

// For a process of root: the owner of HOME or of the base folders the environment names below it
// (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME), when that is not root: a start through sudo
// that keeps the user's HOME, which would make root's files in that account's folders. Nothing
// for a process that is not root's, or whose environment names only root's folders.
std::optional<uid_t> HomeOfOtherAccount();
// For a process of root: the account whose files a start on the place Place (an absolute path,
// also one that does not exist yet) would write, when it is not root: the owner of where Place
// leads as root's start finds it (SettlePath), or of the nearest folder above it that exists,
// else HomeOfOtherAccount. Nothing for a process that is not root's. Such a start refuses, or
// hands its work to the account, and makes nothing there.
std::optional<uid_t> OtherAccountOfPlace(const QString &Place);

}  // namespace platform
