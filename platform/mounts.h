// Mounted file systems and the block devices beneath them: the mount table of the process
// (/proc/self/mountinfo), file-system labels (/dev/disk/by-label) and the device tree of sysfs.
//
// The three locations can be pointed elsewhere (SetDriveSystemRoots), so that tests read a fake
// mount table and a fake sysfs tree built in a temporary folder. Nothing here keeps other state.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

namespace platform {

// Where the mount table, the sysfs tree and the label links are read from.
struct DriveSystemRoots {
  QString MountInfo = QStringLiteral("/proc/self/mountinfo");
  QString SysRoot = QStringLiteral("/sys");
  QString ByLabelDir = QStringLiteral("/dev/disk/by-label");
};

// Replaces the locations for every later call (thread-safe).
void SetDriveSystemRoots(const DriveSystemRoots &Roots);
// The locations in use.
DriveSystemRoots CurrentDriveSystemRoots();

// ---- Mount table ----------------------------------------------------------------------------

// One line of the mount table.
struct MountEntry {
  int MountId = 0;
  int ParentId = 0;
  unsigned Major = 0;  // device number of the file system (0 for most virtual and network ones)
  unsigned Minor = 0;
  QString Root;        // the folder of the file system that is mounted ("/" for its root)
  QString MountPoint;  // where it is mounted, relative to the process's root
  QString FsType;      // "ext4", "vfat", "nfs4", "fuse.sshfs", ...
  QString Source;      // "/dev/sdb1", "server:/export", "tmpfs", ...
};

// A mount-table field with its octal escapes ("\040" blank, "\011" tab, "\012" line feed,
// "\134" backslash) decoded, read as UTF-8. A backslash not followed by three octal digits
// stays as it is.
QString DecodeMountField(QByteArrayView Field);

// The entries of a mount table in its order. Malformed lines are skipped.
QList<MountEntry> ParseMountInfo(const QByteArray &Text);

// ParseMountInfo of the configured mount table; empty when it cannot be read.
QList<MountEntry> ReadMountTable();

// Path in the form the mount table uses: absolute, cleaned, with the symbolic links of its
// longest existing leading part resolved (the rest, which does not exist yet, is kept as given).
// Empty for an empty or relative path.
QString MountLookupPath(const QString &Path);

// Index of the mount that holds the absolute, cleaned path Path: the one with the longest mount
// point that equals Path or is a leading folder of it. Of several mounts on one mount point the
// one on top counts (the one no other mount there is stacked on). -1 when none holds it.
int FindMountIndex(const QList<MountEntry> &Mounts, const QString &Path);

// The mount point as a drive root: with a trailing "/" ("/" stays "/").
QString MountRootText(const QString &MountPoint);

// ---- Block devices --------------------------------------------------------------------------

// Windows storage bus numbers (STORAGE_BUS_TYPE) for the buses sysfs shows.
enum : uint32_t {
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeUsb = 7,
  BusTypeSata = 11,
  BusTypeSd = 12,
  BusTypeNvme = 17,
};

// What sysfs tells about the block device that holds a file system.
struct BlockDeviceInfo {
  QString Name;            // kernel name of the device: "sdb1", "dm-0", "sr0"
  QString Disk;            // kernel name of its whole disk: "sdb" ("dm-0" and "sr0" are disks)
  bool Removable = false;  // the disk, or a disk under a mapped device, has removable media
  uint32_t BusType = BusTypeUnknown;  // USB when the device or a disk under it hangs on USB
};

// The block device of a mount: found by its device number (<sys>/dev/block/<major>:<minor>),
// else by the kernel name of its source when that is a /dev path (file systems such as btrfs
// report an anonymous device number). The bus is read from the "subsystem" links of the device
// folder and its parents; a mapped device (dm-*) takes removable media and the USB bus from the
// disks under it (its "slaves"). False when the mount has no block device in sysfs.
bool GetMountBlockDevice(const MountEntry &Mount, BlockDeviceInfo &Info);

// ---- Labels ---------------------------------------------------------------------------------

// A label link name with its "\xNN" escapes decoded, read as UTF-8 ("My\x20Disk" gives
// "My Disk"). Other text stays as it is.
QString DecodeUdevName(const QString &Name);

// The labels of the configured label folder, keyed by the kernel name of the device each link
// points to ("sdb1" -> "BACKUP"). Empty when the folder cannot be read.
QHash<QString, QString> ReadLabelLinks();

// The kernel name under which the device of a mount appears in ReadLabelLinks; empty when the
// mount has no block device.
QString MountDeviceName(const MountEntry &Mount);

}  // namespace platform
