#include "platform/mounts.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace platform;

namespace {

// Points the drive routines at other locations for the lifetime of the object.
class ScopedDriveRoots {
 public:
  explicit ScopedDriveRoots(const DriveSystemRoots &roots) : FOld(CurrentDriveSystemRoots())
  {
    SetDriveSystemRoots(roots);
  }
  ~ScopedDriveRoots() { SetDriveSystemRoots(FOld); }

 private:
  DriveSystemRoots FOld;
};

void PlantLink(const QString &target, const QString &link)
{
  QDir().mkpath(QFileInfo(link).absolutePath());
  ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

MountEntry Mount(int id, int parent, const char *point)
{
  MountEntry m;
  m.MountId = id;
  m.ParentId = parent;
  m.MountPoint = QString::fromUtf8(point);
  return m;
}

}  // namespace

TEST(Mounts, DecodeMountField)
{
  const struct {
    const char *field, *expected;
  } cases[] = {
      {"/media/u/My\\040Stick", "/media/u/My Stick"},
      {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
      {"/mnt/\\303\\244", "/mnt/\xc3\xa4"},  // escaped UTF-8 bytes
      {"/mnt/\xc3\xa4", "/mnt/\xc3\xa4"},
      {"end\\04", "end\\04"},    // too short to be an escape
      {"x\\400y", "x\\400y"},    // above 255
      {"x\\08y", "x\\08y"},      // not octal
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeMountField(QByteArrayView(c.field)), QString::fromUtf8(c.expected)) << c.field;
}

TEST(Mounts, ParseMountInfo)
{
  const QByteArray text =
      "22 1 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "40 28 8:17 /sub /media/u/My\\040Stick rw shared:7 master:3 - vfat /dev/sdb1 rw,fmask=0022\n"
      "41 28 0:50 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/srv rw,user_id=1000\n"
      "42 28 0:51 / /mnt/empty rw - fuse  rw\n"  // empty source
      "bad line\n"
      "43 28 8:1 / /mnt/nosep rw ext4 /dev/sda1 rw\n"     // no separator
      "44 28 x:1 / /mnt/baddev rw - ext4 /dev/sda1 rw\n"  // bad device number
      "45 28 8:1 / /mnt/short rw -\n"                     // nothing after the separator
      "\n";
  const QList<MountEntry> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 5);

  EXPECT_EQ(mounts[0].MountPoint, "/proc");
  EXPECT_EQ(mounts[0].FsType, "proc");

  EXPECT_EQ(mounts[1].MountId, 28);
  EXPECT_EQ(mounts[1].ParentId, 1);
  EXPECT_EQ(mounts[1].Major, 254u);
  EXPECT_EQ(mounts[1].Minor, 0u);
  EXPECT_EQ(mounts[1].MountPoint, "/");
  EXPECT_EQ(mounts[1].Source, "/dev/vda");

  // Several optional fields before the separator.
  EXPECT_EQ(mounts[2].Root, "/sub");
  EXPECT_EQ(mounts[2].MountPoint, "/media/u/My Stick");
  EXPECT_EQ(mounts[2].FsType, "vfat");
  EXPECT_EQ(mounts[2].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[2].Major, 8u);
  EXPECT_EQ(mounts[2].Minor, 17u);

  EXPECT_EQ(mounts[3].FsType, "fuse.sshfs");
  EXPECT_EQ(mounts[3].Source, "u@host:/srv");

  EXPECT_EQ(mounts[4].MountPoint, "/mnt/empty");
  EXPECT_EQ(mounts[4].Source, "");
}

TEST(Mounts, FindMountIndex)
{
  // 0 "/", 1 "/media/u/X", 2 "/media" , 3 and 4 stacked on "/mnt/s" with the upper one listed
  // first, 5 "/srv/a/b".
  const QList<MountEntry> mounts = {
      Mount(1, 0, "/"),       Mount(2, 1, "/media/u/X"), Mount(3, 1, "/media"),
      Mount(11, 10, "/mnt/s"), Mount(10, 1, "/mnt/s"),    Mount(5, 1, "/srv/a/b"),
  };
  const struct {
    const char *path;
    int expected;
  } cases[] = {
      {"/", 0},
      {"/etc/fstab", 0},
      {"/media/u/X", 1},
      {"/media/u/X/a/b", 1},
      {"/media/u/Xy", 2},  // a mount point must match whole components
      {"/media", 2},
      {"/mnt/s/file", 3},  // the mount on top, not the later line
      {"/srv/a", 0},
      {"relative/path", -1},
      {"", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FindMountIndex(mounts, QString::fromUtf8(c.path)), c.expected) << c.path;

  // Without the stacking relation the later line wins; without "/" nothing outside the mounts.
  const QList<MountEntry> unrelated = {Mount(7, 1, "/data"), Mount(8, 1, "/data")};
  EXPECT_EQ(FindMountIndex(unrelated, "/data/x"), 1);
  EXPECT_EQ(FindMountIndex(unrelated, "/etc"), -1);
}

TEST(Mounts, MountLookupPathResolvesLinksOfTheExistingPart)
{
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString base = QFileInfo(temp.path()).canonicalFilePath();
  QDir().mkpath(base + "/real/sub");
  PlantLink(base + "/real", base + "/link");

  EXPECT_EQ(MountLookupPath(base + "/link/sub"), base + "/real/sub");
  EXPECT_EQ(MountLookupPath(base + "/link/new/deeper/"), base + "/real/new/deeper");
  EXPECT_EQ(MountLookupPath(base + "/link/sub/../x"), base + "/real/x");
  EXPECT_EQ(MountLookupPath("/"), "/");
  EXPECT_EQ(MountLookupPath("relative/x"), "");
  // A link whose name is not UTF-8 is resolved too (the name asked by its bytes).
  const QByteArray byteLink = QFile::encodeName(base) + "/l\xFF";
  ASSERT_EQ(::symlink(QFile::encodeName(base + "/real").constData(), byteLink.constData()), 0);
  EXPECT_EQ(MountLookupPath(NameFromNative(byteLink) + "/sub/new"), base + "/real/sub/new");
  EXPECT_EQ(MountLookupPath(""), "");
}

TEST(Mounts, DecodeUdevName)
{
  const struct {
    const char *name, *expected;
  } cases[] = {
      {"My\\x20Disk", "My Disk"},
      {"a\\x2fb", "a/b"},
      {"\\xc3\\xa4rger", "\xc3\xa4rger"},  // escaped UTF-8 bytes
      {"\xc3\xa4rger", "\xc3\xa4rger"},
      {"x\\xzz", "x\\xzz"},
      {"tail\\x4", "tail\\x4"},
      {"BACKUP", "BACKUP"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeUdevName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(Mounts, ReadLabelLinks)
{
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString labels = temp.path() + "/by-label";
  PlantLink("../../sdb1", labels + "/My\\x20Stick");
  PlantLink("../../dm-0", labels + "/Data");  // the device is gone: still listed
  WriteFileBytes(labels + "/not-a-link", "x");
  ScopedDriveRoots roots({temp.path() + "/mountinfo", temp.path() + "/sys", labels});

  const QHash<QString, QString> read = ReadLabelLinks();
  EXPECT_EQ(read.size(), 2);
  EXPECT_EQ(read.value("sdb1"), "My Stick");
  EXPECT_EQ(read.value("dm-0"), "Data");

  SetDriveSystemRoots({"", "", temp.path() + "/missing"});
  EXPECT_TRUE(ReadLabelLinks().isEmpty());
}

// A small sysfs tree: a SATA partition, a partition of a USB disk, a mapped device over it.
class MountsSysfs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FTemp.isValid());
    FSys = QFileInfo(FTemp.path()).canonicalFilePath() + "/sys";
    for (const char *bus : {"usb", "scsi"})
      QDir().mkpath(FSys + "/bus/" + bus);
    const QString sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    const QString usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    Subsystem(sata, "scsi");
    Subsystem(usb, "scsi");
    Subsystem("devices/pci0000:00/0000:00:14.0/usb2/2-1", "usb");
    Device(sata + "/block/sda", "8:0", "sda", "0");
    Device(sata + "/block/sda/sda1", "8:1", "sda1", nullptr);
    Device(usb + "/block/sdc", "8:32", "sdc", "0");
    Device(usb + "/block/sdc/sdc2", "8:34", "sdc2", nullptr);
    Device("devices/virtual/block/dm-0", "254:0", "dm-0", "0");
    PlantLink("../../../../" + usb.mid(8) + "/block/sdc/sdc2",
             FSys + "/devices/virtual/block/dm-0/slaves/sdc2");
  }

  void Subsystem(const QString &device, const QString &bus)
  {
    PlantLink(FSys + "/bus/" + bus, FSys + "/" + device + "/subsystem");
  }
  // A block device folder with its links by number and by name; a partition when Removable is
  // null.
  void Device(const QString &folder, const QString &number, const QString &name,
              const char *removable)
  {
    QDir().mkpath(FSys + "/" + folder);
    if (removable)
      WriteFileBytes(FSys + "/" + folder + "/removable", QByteArray(removable) + "\n");
    else
      WriteFileBytes(FSys + "/" + folder + "/partition", "1\n");
    PlantLink("../../" + folder, FSys + "/dev/block/" + number);
    PlantLink("../../" + folder, FSys + "/class/block/" + name);
  }

  QTemporaryDir FTemp;
  QString FSys;
};

TEST_F(MountsSysfs, BlockDeviceOfMount)
{
  ScopedDriveRoots roots({"", FSys, ""});
  MountEntry sata;
  sata.Major = 8;
  sata.Minor = 1;
  MountEntry mapped;  // found by number; USB and the name come through the slave
  mapped.Major = 254;
  MountEntry anonymous;  // btrfs-like: anonymous number, found by its source
  anonymous.Major = 0;
  anonymous.Minor = 44;
  anonymous.Source = "/dev/sdc2";
  MountEntry virtualFs;
  virtualFs.Major = 0;
  virtualFs.Minor = 21;
  virtualFs.Source = "proc";

  BlockDeviceInfo info;
  ASSERT_TRUE(GetMountBlockDevice(sata, info));
  EXPECT_EQ(info.Name, "sda1");
  EXPECT_EQ(info.Disk, "sda");
  EXPECT_FALSE(info.Removable);
  EXPECT_EQ(info.BusType, BusTypeSata);

  ASSERT_TRUE(GetMountBlockDevice(mapped, info));
  EXPECT_EQ(info.Name, "dm-0");
  EXPECT_EQ(info.Disk, "dm-0");
  EXPECT_EQ(info.BusType, BusTypeUsb);
  EXPECT_EQ(MountDeviceName(mapped), "dm-0");

  ASSERT_TRUE(GetMountBlockDevice(anonymous, info));
  EXPECT_EQ(info.Name, "sdc2");
  EXPECT_EQ(info.Disk, "sdc");
  EXPECT_EQ(info.BusType, BusTypeUsb);

  EXPECT_FALSE(GetMountBlockDevice(virtualFs, info));
  EXPECT_EQ(info.Name, "");
  EXPECT_EQ(MountDeviceName(virtualFs), "");

  // A device number sysfs does not know, with a /dev source sysfs does not know either: the
  // source's name still serves the label lookup.
  MountEntry unknown;
  unknown.Major = 8;
  unknown.Minor = 99;
  unknown.Source = "/dev/sdz9";
  EXPECT_FALSE(GetMountBlockDevice(unknown, info));
  EXPECT_EQ(MountDeviceName(unknown), "sdz9");
}
