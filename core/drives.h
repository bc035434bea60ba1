// Drives and volumes. A drive is a mounted file system; the drive of a path is the mount that
// holds it (the longest mount point that leads the path, symbolic links resolved), and the
// drive's root is its mount point with a trailing "/". A relative or empty path has no drive.
//
// The routines read the mount table, the label links and sysfs on every call (the locations come
// from platform/mounts.h) and report failure by their result; they never show anything.
#pragma once

#include <QString>
#include <cstdint>

// Windows drive types, as the drive kind reports them.
enum : int {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// Path kinds (GetPathKind).
enum : int {
  pkNotAvailable = 0,
  pkLocal = 1,
  pkNoDrive = 2,
  pkRemovable = 3,
  pkNetwork = 4,
};

// The part of the storage descriptor the programs read.
struct TStorageDescriptor {
  uint32_t BusType = 0;         // Windows storage bus number: 7 is USB
  bool RemovableMedia = false;  // the disk reports removable media
  QString DeviceName;           // kernel name of the device holding the file system ("sdb1")
};

// The drive type of the path's drive:
//   DRIVE_REMOTE   a network or host-shared file system (nfs, cifs, smb3, sshfs, 9p, ...)
//   DRIVE_RAMDISK  tmpfs, ramfs
//   DRIVE_CDROM    a file system on an optical drive (sr*) or an ISO 9660 image
//   DRIVE_REMOVABLE a disk with removable media, or any disk on the USB bus
//   DRIVE_FIXED    any other block device; overlay, zfs and bcachefs, which have none
//   DRIVE_UNKNOWN  everything else (proc, sysfs, unknown FUSE file systems, ...)
//   DRIVE_NO_ROOT_DIR  the path has no drive, or the mount table cannot be read
int GetDriveKind(const QString &Path);

// pkNoDrive for an empty or relative path; otherwise from GetDriveKind: unknown and no root give
// pkNotAvailable, removable and CD give pkRemovable, remote gives pkNetwork, fixed and RAM disk
// give pkLocal.
int GetPathKind(const QString &Path);

// The path kind is pkLocal or pkRemovable.
bool HasDriveVolume(const QString &Path);

// The label of the file system that holds Path, without surrounding blanks (empty text for a
// file system without label): true. When the path has no drive or the mount table cannot be
// read: false, and Label becomes the translated "not available".
bool GetVolumeLabel(const QString &Path, QString &Label);

// The root ("/media/user/BACKUP/") of the first mounted file system, in mount-table order, whose
// label equals Label without regard to case; only mounts of the whole file system count (not
// mounts of one of its folders) and only mounts that no other mount hides. Empty when none.
QString FindDriveByLabel(const QString &Label);

// Fills Descriptor for the block device that holds Path; false (and Descriptor cleared) when the
// path has no drive or its file system has no block device.
bool GetStorageDescriptor(const QString &Path, TStorageDescriptor &Descriptor);

// The drive of Path is a block device on the USB bus.
bool IsUsbDrive(const QString &Path);

// Splits Path into its drive root ("/media/user/BACKUP/", "/" for the root file system) and
// the rest below it (without a leading "/"; empty for the root itself). False for a path
// without drive or when the mount table cannot be read.
bool SplitDrivePath(const QString &Path, QString &Root, QString &Rest);
