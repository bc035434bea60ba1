/*
 * These tests cover the drive and volume queries against a made-up Linux machine built in a
 * temporary folder: a mountinfo file, a sysfs tree of device links and a by-label folder of links.
 * SetUp points the queries at these three roots through platform::SetDriveSystemRoots, and
 * TearDown puts back the roots that were there before. Most tests are tables of paths or labels
 * with the drive kind, path kind, storage descriptor, label, drive root or split path they must
 * give. One test swaps in a smaller mount table, one points at a table that does not exist, and
 * the last reads the real system.
 */
#include "core/drives.h"
#include "platform/mounts.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::DriveSystemRoots;

namespace {

void MakeLink(const QString &target, const QString &link)
{
  // QFile::link does not make the folders a link goes into, so they are made first; ASSERT_TRUE
  // inside this helper returns only from the helper, so setup continues after a failed link.
  QDir().mkpath(QFileInfo(link).absolutePath());
  ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Mount-table form of a path: blanks, tabs, line feeds and backslashes as octal escapes.
QString Escaped(QString path)
{
  // The backslash is replaced first; afterwards it would also rewrite the backslashes of the other
  // escapes. "My Data" becomes "My\040Data".
  return path.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011")
      .replace("\n", "\\012");
}

}  // namespace

// A machine in a temporary folder: a mount table, sysfs with SATA, USB, NVMe, optical and SD
// devices and a mapped device, and label links. The mount points are real folders below
// <temp>/mnt; "/" is the SATA partition, so every other path is on a fixed disk.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FTemp.isValid());
    // Canonical, so mount points written into the table match the resolved paths the queries are
    // given, even when the temporary folder lies behind a link.
    FBase = QFileInfo(FTemp.path()).canonicalFilePath();
    FSys = FBase + "/sys";
    // The roots apply to the whole process, so the previous ones are kept for TearDown.
    FOldRoots = platform::CurrentDriveSystemRoots();
    platform::SetDriveSystemRoots({FBase + "/mountinfo", FSys, FBase + "/by-label"});

    // The four SCSI devices differ in their ancestors: the stick and the USB disk sit under a usb
    // folder, the other two under ata folders, and the tests expect USB and SATA buses
    // accordingly.
    const QString pci = "devices/pci0000:00";
    const QString ata1 = pci + "/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    const QString ata2 = pci + "/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
    const QString stick = pci + "/0000:00:14.0/usb1/1-3/1-3:1.0/host6/target6:0:0/6:0:0:0";
    const QString usbDisk = pci + "/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0";
    const QString nvme = pci + "/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
    const QString sd = pci + "/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa";
    for (const QString &scsi : {ata1, ata2, stick, usbDisk})
      Subsystem(scsi, "scsi");
    Subsystem(pci + "/0000:00:14.0/usb1/1-3", "usb");
    Subsystem(pci + "/0000:00:14.0/usb2/2-1", "usb");
    Subsystem(nvme, "nvme");
    Subsystem(sd, "mmc");

    // The number is the major:minor pair that dev/block links go by; the last argument is the
    // content of the removable file, set for sr0 and sdb.
    Disk(ata1 + "/block/sda", "8:0", "0");
    Partition(ata1 + "/block/sda/sda1", "8:1");
    Disk(ata2 + "/block/sr0", "11:0", "1");
    Disk(stick + "/block/sdb", "8:16", "1");
    Partition(stick + "/block/sdb/sdb1", "8:17");
    Disk(usbDisk + "/block/sdc", "8:32", "0");  // a USB hard disk: fixed media
    Partition(usbDisk + "/block/sdc/sdc1", "8:33");
    Partition(usbDisk + "/block/sdc/sdc2", "8:34");
    Disk(nvme + "/nvme0n1", "259:0", "0");
    Partition(nvme + "/nvme0n1/nvme0n1p1", "259:1");
    Partition(nvme + "/nvme0n1/nvme0n1p2", "259:2");
    Disk(sd + "/block/mmcblk0", "179:0", "0");
    Partition(sd + "/block/mmcblk0/mmcblk0p1", "179:1");
    Disk("devices/virtual/block/dm-0", "254:0", "0");  // encrypted volume on sdc2
    // From dm-0/slaves, four "../" reach FSys/devices, and mid(8) drops the leading "devices/" of
    // usbDisk, so the link resolves to sdc2 below the USB disk.
    MakeLink("../../../../" + usbDisk.mid(8) + "/block/sdc/sdc2",
             FSys + "/devices/virtual/block/dm-0/slaves/sdc2");
    // loop0 has no bus ancestor; the iso mount sits on it.
    Disk("devices/virtual/block/loop0", "7:0", "0");

    // Names use "\x20" for a blank, as udev's label links do; the tests expect them back as "My
    // Data" and "Spaced".
    Label("SYSTEM", "sda1");
    Label("BACKUP", "sdb1");
    Label("My\\x20Data", "dm-0");
    Label("\\x20Spaced\\x20", "sdc1");
    Label("DVD_2024", "sr0");
    Label("Home", "nvme0n1p2");
    Label("Old", "mmcblk0p1");
    Label("Gone", "sdq1");  // no such device any more

    // Arguments are mount point, device number, root within the file system, type, source and
    // optionally id and parent; "/" is given id 1, the default parent of every other line.
    AddMount("/", "8:1", "/", "ext4", "/dev/sda1", 1);
    AddMount("/proc", "0:21", "/", "proc", "proc");
    // A folder of the stick's file system, mounted before the stick itself: not its root.
    AddMount(Point("bind"), "8:17", "/photos", "vfat", "/dev/sdb1");
    AddMount(Point("stick"), "8:17", "/", "vfat", "/dev/sdb1");
    AddMount(Point("usbdisk"), "8:33", "/", "ext4", "/dev/sdc1");
    AddMount(Point("My Data"), "254:0", "/", "ext4", "/dev/mapper/luks-1");
    AddMount(Point("cd"), "11:0", "/", "udf", "/dev/sr0");
    AddMount(Point("iso"), "7:0", "/", "iso9660", "/dev/loop0");
    AddMount(Point("nvme"), "259:1", "/", "ext4", "/dev/nvme0n1p1");
    AddMount(Point("home"), "0:45", "/", "btrfs", "/dev/nvme0n1p2");  // anonymous number
    // Id 90 lets the tmpfs line below name the card's mount as its parent.
    AddMount(Point("sd"), "179:1", "/", "vfat", "/dev/mmcblk0p1", 90);
    AddMount(Point("sd"), "0:60", "/", "tmpfs", "tmpfs", 0, 90);  // stacked on the card
    AddMount(Point("nfs"), "0:52", "/", "nfs4", "server:/export");
    AddMount(Point("ssh"), "0:53", "/", "fuse.sshfs", "u@host:/srv");
    AddMount(Point("ram"), "0:54", "/", "tmpfs", "tmpfs");
    AddMount(Point("overlay"), "0:55", "/", "overlay", "overlay");
    AddMount(Point("portal"), "0:56", "/", "fuse.portal", "portal");
    WriteFileBytes(FBase + "/mountinfo", FMountInfo.toUtf8());
    // A link to the stick's mount point, for paths that must be resolved before they match a
    // mount.
    MakeLink(Point("stick"), FBase + "/link-to-stick");
  }

  void TearDown() override { platform::SetDriveSystemRoots(FOldRoots); }

  QString Point(const QString &name) const { return FBase + "/mnt/" + name; }

  void Subsystem(const QString &device, const QString &bus)
  {
    QDir().mkpath(FSys + "/bus/" + bus);
    // Each device gets a subsystem link into bus/<name>, as in sysfs.
    MakeLink(FSys + "/bus/" + bus, FSys + "/" + device + "/subsystem");
  }
  void Disk(const QString &folder, const QString &number, const char *removable)
  {
    Device(folder, number);
    WriteFileBytes(FSys + "/" + folder + "/removable", QByteArray(removable) + "\n");
  }
  void Partition(const QString &folder, const QString &number)
  {
    Device(folder, number);
    WriteFileBytes(FSys + "/" + folder + "/partition", "1\n");
  }
  void Device(const QString &folder, const QString &number)
  {
    QDir().mkpath(FSys + "/" + folder);
    // Every block device is reachable by number under dev/block and by name under class/block;
    // from either folder, "../../" + folder leads back to FSys/folder.
    MakeLink("../../" + folder, FSys + "/dev/block/" + number);
    MakeLink("../../" + folder, FSys + "/class/block/" + QFileInfo(folder).fileName());
  }
  void Label(const QString &name, const QString &device)
  {
    // The relative target resolves above FBase and does not exist there; the link records the
    // device by its last component, as udev's links do.
    MakeLink("../../" + device, FBase + "/by-label/" + name);
  }
  // One mount-table line; the mount point folder is created.
  void AddMount(const QString &point, const QString &number, const QString &root,
                const QString &type, const QString &source, int id = 0, int parent = 1)
  {
    QDir().mkpath(point);
    // Fields in mountinfo order: id, parent id, device number, root, mount point, options, one
    // optional field, the "-" separator, type, source and super options. Ids left at 0 are
    // numbered 101, 102 and so on in call order.
    FMountInfo += QStringLiteral("%1 %2 %3 %4 %5 rw,relatime shared:1 - %6 %7 rw\n")
                      .arg(id ? id : ++FNextId)
                      .arg(parent)
                      .arg(number, Escaped(root), Escaped(point), type, Escaped(source));
  }

  QTemporaryDir FTemp;
  QString FBase, FSys, FMountInfo;
  int FNextId = 100;
  DriveSystemRoots FOldRoots;
};

TEST_F(Drives, DriveAndPathKinds)
{
  const struct {
    QString path;
    int drive, kind;
  } cases[] = {
      {Point("stick") + "/dir/file", DRIVE_REMOVABLE, pkRemovable},
      {Point("stick"), DRIVE_REMOVABLE, pkRemovable},
      {FBase + "/link-to-stick/new/folder", DRIVE_REMOVABLE, pkRemovable},
      {Point("usbdisk") + "/x", DRIVE_REMOVABLE, pkRemovable},  // fixed media, but on USB
      {Point("My Data") + "/x", DRIVE_REMOVABLE, pkRemovable},  // through the mapped device
      {Point("cd") + "/x", DRIVE_CDROM, pkRemovable},
      {Point("iso") + "/x", DRIVE_CDROM, pkRemovable},
      {Point("nvme") + "/x", DRIVE_FIXED, pkLocal},
      {Point("home") + "/x", DRIVE_FIXED, pkLocal},
      {Point("sd") + "/x", DRIVE_RAMDISK, pkLocal},  // the tmpfs on top of the card
      {Point("nfs") + "/x", DRIVE_REMOTE, pkNetwork},
      {Point("ssh") + "/x", DRIVE_REMOTE, pkNetwork},
      {Point("ram"), DRIVE_RAMDISK, pkLocal},
      {Point("overlay") + "/x", DRIVE_FIXED, pkLocal},
      {Point("portal") + "/x", DRIVE_UNKNOWN, pkNotAvailable},
      {"/proc/self", DRIVE_UNKNOWN, pkNotAvailable},
      {Point("stickier") + "/x", DRIVE_FIXED, pkLocal},  // not below "stick"
      {FBase + "/nothing/here", DRIVE_FIXED, pkLocal},
      {"relative/path", DRIVE_NO_ROOT_DIR, pkNoDrive},
      {"", DRIVE_NO_ROOT_DIR, pkNoDrive},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(GetDriveKind(c.path), c.drive) << c.path.toStdString();
    EXPECT_EQ(GetPathKind(c.path), c.kind) << c.path.toStdString();
    // A drive volume is expected exactly for the local and removable path kinds.
    EXPECT_EQ(HasDriveVolume(c.path), c.kind == pkLocal || c.kind == pkRemovable)
        << c.path.toStdString();
  }
}

TEST_F(Drives, StorageDescriptorAndUsb)
{
  const struct {
    QString path;
    bool found;
    uint32_t bus;
    bool removable;
    const char *device;
  } cases[] = {
      {FBase + "/x", true, platform::BusTypeSata, false, "sda1"},
      {Point("stick") + "/x", true, platform::BusTypeUsb, true, "sdb1"},
      {Point("usbdisk"), true, platform::BusTypeUsb, false, "sdc1"},
      {Point("My Data"), true, platform::BusTypeUsb, false, "dm-0"},
      {Point("cd"), true, platform::BusTypeSata, true, "sr0"},
      {Point("nvme"), true, platform::BusTypeNvme, false, "nvme0n1p1"},
      {Point("home"), true, platform::BusTypeNvme, false, "nvme0n1p2"},
      {Point("nfs"), false, 0, false, ""},
      {Point("ram"), false, 0, false, ""},
      {"relative", false, 0, false, ""},
  };
  for (const auto &c : cases) {
    TStorageDescriptor d;
    // Stale values show that a lookup resets the fields: the rows that find nothing expect bus 0,
    // not removable and an empty name.
    d.BusType = 99;
    d.DeviceName = "stale";
    EXPECT_EQ(GetStorageDescriptor(c.path, d), c.found) << c.path.toStdString();
    EXPECT_EQ(d.BusType, c.bus) << c.path.toStdString();
    EXPECT_EQ(d.RemovableMedia, c.removable) << c.path.toStdString();
    EXPECT_EQ(d.DeviceName, c.device) << c.path.toStdString();
    // IsUsbDrive must agree with the bus in the descriptor.
    EXPECT_EQ(IsUsbDrive(c.path), c.bus == platform::BusTypeUsb) << c.path.toStdString();
  }
}

TEST_F(Drives, StorageDescriptorOfAnSdCard)
{
  // The card is hidden by the tmpfs in the fixture; a table with the card alone shows it.
  WriteFileBytes(FBase + "/mountinfo",
                 QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 179:1 / %1 rw - vfat /dev/mmcblk0p1 rw\n")
                     .arg(Escaped(Point("sd")))
                     .toUtf8());
  // In this table the card's mount is the last one on its point, so the descriptor reaches the SD
  // device.
  TStorageDescriptor d;
  ASSERT_TRUE(GetStorageDescriptor(Point("sd") + "/DCIM", d));
  EXPECT_EQ(d.BusType, platform::BusTypeSd);
  // The drive kind is fixed even though the bus is SD, unlike the stick with its removable flag.
  EXPECT_EQ(GetDriveKind(Point("sd")), DRIVE_FIXED);
}

TEST_F(Drives, VolumeLabels)
{
  const struct {
    QString path;
    bool ok;
    const char *label;
  } cases[] = {
      {Point("stick") + "/a/b", true, "BACKUP"},
      {FBase + "/link-to-stick", true, "BACKUP"},
      {Point("bind") + "/x", true, "BACKUP"},  // a folder of the labelled file system
      {Point("My Data"), true, "My Data"},
      {Point("usbdisk"), true, "Spaced"},  // surrounding blanks removed
      {Point("home"), true, "Home"},        // found by the source of an anonymous number
      {Point("cd"), true, "DVD_2024"},
      {FBase, true, "SYSTEM"},
      {Point("nvme"), true, ""},  // no label
      {Point("nfs"), true, ""},
      {Point("ram"), true, ""},
      {"relative", false, "not available"},
      {"", false, "not available"},
  };
  for (const auto &c : cases) {
    // Failing calls are expected to set "not available", and successful ones to overwrite the
    // stale text, with an empty string when there is no label.
    QString label = "stale";
    EXPECT_EQ(GetVolumeLabel(c.path, label), c.ok) << c.path.toStdString();
    EXPECT_EQ(label, c.label) << c.path.toStdString();
  }
}

TEST_F(Drives, FindDriveByLabel)
{
  const struct {
    const char *label;
    QString root;
  } cases[] = {
      {"BACKUP", Point("stick") + "/"},  // the mount of the root, not the earlier folder mount
      {"backup", Point("stick") + "/"},
      {"my data", Point("My Data") + "/"},
      {"Spaced", Point("usbdisk") + "/"},
      {"home", Point("home") + "/"},
      {"SYSTEM", "/"},
      {"Old", ""},   // its mount is hidden by another one
      {"Gone", ""},  // a label without a mounted file system
      {"unknown", ""},
      {"", ""},
  };
  // Labels match without regard to case, and each root found ends in a slash; "/" for the system
  // partition.
  for (const auto &c : cases)
    EXPECT_EQ(FindDriveByLabel(c.label), c.root) << c.label;
}

TEST_F(Drives, SplitDrivePath)
{
  QString root, rest;
  // The link is resolved to the stick's root, and the trailing slash is dropped from the rest.
  ASSERT_TRUE(SplitDrivePath(FBase + "/link-to-stick/a/b/", root, rest));
  EXPECT_EQ(root, Point("stick") + "/");
  EXPECT_EQ(rest, "a/b");
  ASSERT_TRUE(SplitDrivePath(Point("My Data"), root, rest));
  EXPECT_EQ(root, Point("My Data") + "/");
  EXPECT_EQ(rest, "");
  ASSERT_TRUE(SplitDrivePath(FBase + "/x", root, rest));
  EXPECT_EQ(root, "/");
  // Below the root "/", the rest is the whole path without its leading slash.
  EXPECT_EQ(rest, FBase.mid(1) + "/x");
  EXPECT_FALSE(SplitDrivePath("relative/x", root, rest));
}

TEST_F(Drives, UnreadableMountTable)
{
  // Only the mount table is missing; every query is expected to report nothing, with "not
  // available" as the label.
  platform::SetDriveSystemRoots({FBase + "/no-such-table", FSys, FBase + "/by-label"});
  QString label, root, rest;
  TStorageDescriptor d;
  EXPECT_EQ(GetDriveKind(Point("stick")), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetPathKind(Point("stick")), pkNotAvailable);
  EXPECT_FALSE(GetVolumeLabel(Point("stick"), label));
  EXPECT_EQ(label, "not available");
  EXPECT_EQ(FindDriveByLabel("BACKUP"), "");
  EXPECT_FALSE(GetStorageDescriptor(Point("stick"), d));
  EXPECT_FALSE(IsUsbDrive(Point("stick")));
  EXPECT_FALSE(SplitDrivePath(Point("stick"), root, rest));
}

TEST(DrivesOfThisSystem, RootIsMounted)
{
  // The real mount table holds "/": the root has a drive, whatever kind it is.
  EXPECT_NE(GetDriveKind("/"), DRIVE_NO_ROOT_DIR);
  QString label;
  EXPECT_TRUE(GetVolumeLabel("/", label));
}
