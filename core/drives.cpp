/*
 * Classifies the drive of a path and reads its label, device and root from the mount table, the
 * label links and the block-device data that platform/mounts.h supplies. Each routine starts from
 * LocateMount, which turns the path into a lookup path, reads the table again and picks the mount
 * that holds the path. The drive kind is decided from the file system type first, and a block
 * device is looked up only after that. Nothing is cached, so each call sees the mounts as they are
 * at that moment.
 */
#include "core/drives.h"

#include "core/translation.h"
#include "platform/mounts.h"

#include <QHash>
#include <QList>

using platform::MountEntry;

namespace {

// Network file systems and folders shared by a virtual machine's host.
bool IsRemoteFileSystem(const QString &Type)
{
  // Types are compared exactly, so a fuse.* type not listed here is not counted as remote.
  static const QStringList types = {
      QStringLiteral("nfs"),        QStringLiteral("nfs4"),           QStringLiteral("cifs"),
      QStringLiteral("smb3"),       QStringLiteral("smbfs"),          QStringLiteral("ncpfs"),
      QStringLiteral("9p"),         QStringLiteral("afs"),            QStringLiteral("ceph"),
      QStringLiteral("glusterfs"),  QStringLiteral("lustre"),         QStringLiteral("davfs"),
      QStringLiteral("sshfs"),      QStringLiteral("fuse.sshfs"),     QStringLiteral("fuse.glusterfs"),
      QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"),     QStringLiteral("virtiofs"),
      QStringLiteral("vboxsf"),
  };
  return types.contains(Type);
}

bool IsRamFileSystem(const QString &Type)
{
  return Type == QLatin1String("tmpfs") || Type == QLatin1String("ramfs");
}

// Local disk file systems that span several devices or sit on other file systems, and so have
// no single block device.
bool IsLocalFileSystemWithoutDevice(const QString &Type)
{
  return Type == QLatin1String("overlay") || Type == QLatin1String("zfs") ||
         Type == QLatin1String("bcachefs");
}

bool IsOpticalDisk(const QString &Disk)
{
  // A disk name of "sr" followed by a digit, as in sr0; "sr" alone or "srx" does not count.
  return Disk.size() > 2 && Disk.startsWith(QLatin1String("sr")) && Disk.at(2).isDigit();
}

// The mount that holds Path; false for a path without drive or an unreadable mount table.
bool LocateMount(const QString &Path, QList<MountEntry> &Mounts, int &Index, QString &LookupPath)
{
  // An empty lookup path means the path has no drive, and the mount table is then not read.
  LookupPath = platform::MountLookupPath(Path);
  if (LookupPath.isEmpty())
    return false;
  Mounts = platform::ReadMountTable();
  // FindMountIndex gives -1 when no mount holds the path, and that becomes false.
  Index = platform::FindMountIndex(Mounts, LookupPath);
  return Index >= 0;
}

bool LocateMount(const QString &Path, MountEntry &Mount)
{
  QList<MountEntry> mounts;
  int index = -1;
  QString lookupPath;
  if (!LocateMount(Path, mounts, index, lookupPath))
    return false;
  Mount = mounts[index];
  return true;
}

}  // namespace

// The order of tests matters. Network and RAM types are decided by type alone, before the device
// lookup. A block device then gives CD, removable or fixed, and device-less local types count as
// fixed only when no block device is found. For example, tmpfs gives DRIVE_RAMDISK, and a
// partition on a USB bus disk gives DRIVE_REMOVABLE.
int GetDriveKind(const QString &Path)
{
  MountEntry mount;
  if (!LocateMount(Path, mount))
    return DRIVE_NO_ROOT_DIR;
  if (IsRemoteFileSystem(mount.FsType))
    return DRIVE_REMOTE;
  if (IsRamFileSystem(mount.FsType))
    return DRIVE_RAMDISK;
  platform::BlockDeviceInfo device;
  if (platform::GetMountBlockDevice(mount, device)) {
    // An iso9660 file system counts as a CD even on a device that is not optical.
    if (IsOpticalDisk(device.Disk) || mount.FsType == QLatin1String("iso9660"))
      return DRIVE_CDROM;
    if (device.Removable || device.BusType == platform::BusTypeUsb)
      return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
  }
  if (IsLocalFileSystemWithoutDevice(mount.FsType))
    return DRIVE_FIXED;
  return DRIVE_UNKNOWN;
}

int GetPathKind(const QString &Path)
{
  // Checked first so that a relative path gives pkNoDrive; GetDriveKind would return
  // DRIVE_NO_ROOT_DIR for it, which maps to pkNotAvailable.
  if (platform::MountLookupPath(Path).isEmpty())
    return pkNoDrive;
  switch (GetDriveKind(Path)) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      return pkRemovable;
    case DRIVE_REMOTE:
      return pkNetwork;
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
      return pkLocal;
    default:
      return pkNotAvailable;
  }
}

bool HasDriveVolume(const QString &Path)
{
  const int kind = GetPathKind(Path);
  return kind == pkLocal || kind == pkRemovable;
}

bool GetVolumeLabel(const QString &Path, QString &Label)
{
  MountEntry mount;
  if (!LocateMount(Path, mount)) {
    Label = U_("not available");
    return false;
  }
  const QString device = platform::MountDeviceName(mount);
  // Label links are keyed by device name. A mount without a device name gets an empty label, but
  // the result is still true.
  Label = device.isEmpty() ? QString() : platform::ReadLabelLinks().value(device).trimmed();
  return true;
}

QString FindDriveByLabel(const QString &Label)
{
  const QHash<QString, QString> labels = platform::ReadLabelLinks();
  // Without label links no label can match, so the mount table is not read.
  if (labels.isEmpty())
    return {};
  const QList<MountEntry> mounts = platform::ReadMountTable();
  for (int i = 0; i < mounts.size(); ++i) {
    const MountEntry &mount = mounts[i];
    // A root other than "/" marks a mount of a folder inside the file system, not of the whole
    // file system.
    if (mount.Root != QLatin1String("/"))
      continue;
    const auto it = labels.constFind(platform::MountDeviceName(mount));
    if (it == labels.constEnd() || it->trimmed().compare(Label, Qt::CaseInsensitive) != 0)
      continue;
    if (platform::FindMountIndex(mounts, mount.MountPoint) != i)
      continue;  // another mount hides this one
    return platform::MountRootText(mount.MountPoint);
  }
  return {};
}

bool GetStorageDescriptor(const QString &Path, TStorageDescriptor &Descriptor)
{
  // Descriptor is cleared first, so every false result leaves it at its defaults.
  Descriptor = TStorageDescriptor();
  MountEntry mount;
  platform::BlockDeviceInfo device;
  if (!LocateMount(Path, mount) || !platform::GetMountBlockDevice(mount, device))
    return false;
  Descriptor.BusType = device.BusType;
  Descriptor.RemovableMedia = device.Removable;
  Descriptor.DeviceName = device.Name;
  return true;
}

bool IsUsbDrive(const QString &Path)
{
  TStorageDescriptor descriptor;
  return GetStorageDescriptor(Path, descriptor) && descriptor.BusType == platform::BusTypeUsb;
}

bool SplitDrivePath(const QString &Path, QString &Root, QString &Rest)
{
  QList<MountEntry> mounts;
  int index = -1;
  QString lookupPath;
  if (!LocateMount(Path, mounts, index, lookupPath))
    return false;
  const QString &point = mounts[index].MountPoint;
  Root = platform::MountRootText(point);
  // Rest is taken from the resolved lookup path, not from Path. Mount point "/media/u/B" with
  // lookup path "/media/u/B/docs/a" gives "/docs/a", and the loop strips the slash to leave
  // "docs/a". For "/", "/etc" gives "etc".
  Rest = lookupPath.mid(point.size());
  while (Rest.startsWith(QLatin1Char('/')))
    Rest.remove(0, 1);
  return true;
}
