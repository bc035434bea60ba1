#include "thunderbird/profilerestore.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filestatus.h"
#include "thunderbird/profiles.h"

#include <cerrno>
#include <cstring>

namespace zelvane {

namespace {

QString SystemText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Moves every entry of From that Into lacks into Into; where both hold a folder (no link) of one
// name, its entries go the same way. What Into holds already stays. At the top level Thunderbird's
// marks of an open profile stay where they are. The entries that could not be moved, as paths.
QStringList MoveMissing(const QString &From, const QString &Into, bool Top)
{
  QStringList left;
  errno = 0;
  const QList<platform::DiskEntry> entries = platform::FolderEntries(From);
  if (entries.isEmpty() && errno != 0)
    return {From};
  for (const platform::DiskEntry &entry : entries) {
    if (Top &&
        (entry.Name == QStringLiteral(".parentlock") || entry.Name == QStringLiteral("lock")))
      continue;
    const QString from = From + u'/' + entry.Name, into = Into + u'/' + entry.Name;
    if (!platform::ExistsAsIs(into)) {
      if (!platform::Rename(from, into))
        left << from;
    } else if (!entry.IsLink && entry.Kind == platform::DiskKind::Folder &&
               !platform::IsLink(into) && platform::IsFolder(into)) {
      left << MoveMissing(from, into, false);
    }
  }
  return left;
}

}  // namespace

TRestoreBeside::TRestoreBeside(const QString &Profile)
{
  // Without its trailing "/": the kernel looks through a link named "link/".
  const QString profile = StripPathDelimiter(Profile);
  FLockFile = profile + QStringLiteral("/.parentlock");
  // A profile folder that is a link: the folder it leads to is replaced, the link stays.
  FProfile = platform::IsLink(profile) ? platform::CanonicalPath(profile) : profile;
  // The name the private folder is made beside (the profile's own name when its link leads
  // nowhere, for the message).
  const QString place = FProfile.isEmpty() ? profile : FProfile;
  const QString leaf = place.mid(place.lastIndexOf(u'/') + 1);
  // Hidden, private and on the profile's own file system, so that a rename puts it in place.
  const QString folder =
      FProfile.isEmpty() ? QString()
                         : platform::MakeUniqueFolder(AddPathDelimiter(GetParentDirectory(place)) +
                                                      u'.' + leaf + QStringLiteral(".restore-"));
  platform::FileStatus status;
  if (folder.isEmpty() || !platform::StatusOf(folder, status, false)) {
    FError = TryFormat(_("Could not create directory:\r\n\"%s\""),
                       {GetParentDirectory(place) + QStringLiteral("/.") + leaf +
                        QStringLiteral(".restore-...")}) +
             QStringLiteral("\r\n") + SystemText(errno);
    if (!folder.isEmpty())
      platform::RemoveFolder(folder);
    return;
  }
  FFolder = folder;
  FDevice = status.Device;
  FInode = status.Inode;
}

TRestoreBeside::~TRestoreBeside()
{
  FLock.reset();
  if (!FFolder.isEmpty() && platform::ExistsAsIs(FFolder))
    ShellDeleteItem(nullptr, FFolder, false, true);
}

bool TRestoreBeside::Exchange()
{
  if (platform::ExchangeNames(FProfile, FFolder))
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return false;
  // A file system that cannot swap two names: the profile goes aside into an empty folder of
  // its own and the restore takes its name, the profile going back when that fails.
  const QString aside = platform::MakeUniqueFolder(
      AddPathDelimiter(GetParentDirectory(FFolder)) + u'.' +
      FProfile.mid(FProfile.lastIndexOf(u'/') + 1) + QStringLiteral(".former-"));
  if (aside.isEmpty())
    return false;
  if (!platform::Rename(FProfile, aside)) {
    const int error = errno;
    platform::RemoveFolder(aside);
    errno = error;
    return false;
  }
  if (!platform::Rename(FFolder, FProfile)) {
    const int error = errno;
    if (!platform::Rename(aside, FProfile))
      FProfileAside = aside;  // the user is told where the profile is
    errno = error;
    return false;
  }
  FFolder = aside;
  return true;
}

bool TRestoreBeside::PutInPlace(const platform::RecordLock &ProfileLock, bool Keep, QString &Note)
{
  FError.clear();
  Note.clear();
  // Thunderbird would have opened a profile whose lock went: the restore does not go there.
  if (!ProfileLock.Guards(FLockFile)) {
    FError =
        _("The lock of the profile was removed while the backup was restored: Thunderbird "
          "may have opened the profile meanwhile.");
    return false;
  }
  platform::FileStatus restored, profile;
  if (!platform::StatusOf(FFolder, restored, false) || restored.Device != FDevice ||
      restored.Inode != FInode) {
    FError = TryFormat(_("The folder \"%s\" that the backup was restored into was removed or "
                         "replaced while the backup was restored."),
                       {FFolder});
    return false;
  }
  if (const QString used = ProfileInUse(FFolder); !used.isEmpty()) {
    FError = TryFormat(_("Another program opened the folder \"%s\" that the backup was restored "
                         "into (%s)."),
                       {FFolder, used});
    return false;
  }
  // The restored folder is locked before it takes the profile's name, so that Thunderbird finds
  // the profile in use from the first moment on.
  FLock = std::make_unique<platform::RecordLock>(FFolder + QStringLiteral("/.parentlock"));
  if (!FLock->Taken()) {
    FError = TryFormat(_("The restored folder \"%s\" cannot be locked."), {FFolder});
    return false;
  }
  if (platform::StatusOf(FProfile, profile, false))
    platform::SetPermissions(FFolder, profile.Mode & 07777);
  if (!Exchange()) {
    const int error = errno;
    FError = TryFormat(_("The restored folder \"%s\" could not take the place of \"%s\"."),
                       {FFolder, FProfile}) +
             QStringLiteral("\r\n") + SystemText(error);
    if (!FProfileAside.isEmpty())
      FError += QStringLiteral("\r\n") +
                TryFormat(_("The profile could not be put back; it is in \"%s\"."), {FProfileAside});
    return false;
  }
  // FFolder holds the former profile now.
  if (Keep) {
    const QStringList left = MoveMissing(FFolder, FProfile, true);
    if (!left.isEmpty()) {
      Note = TryFormat(_("Some files of the profile that the backup does not hold could not be "
                         "kept; they are in \"%s\":\r\n%s"),
                       {FFolder, left.join(QStringLiteral("\r\n"))});
      FFolder.clear();  // kept for the user
      return true;
    }
  }
  if (ShellDeleteItem(nullptr, FFolder, false, true) != 0)
    Note = TryFormat(_("The former mail data could not be removed completely from \"%s\"."),
                     {FFolder});
  FFolder.clear();
  return true;
}

}  // namespace zelvane
