#include "platform/mounts.h"

#include "platform/diskfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex RootsMutex;
DriveSystemRoots Roots;

QString ParentPath(const QString &Path)
{
  const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

// The sysfs root, canonical and without a trailing "/" ("/sys" on a real system, empty text
// for "/"); false when it does not exist.
bool CanonicalSysRoot(QString &Root)
{
  Root = CanonicalPath(CurrentDriveSystemRoots().SysRoot);
  if (Root == QLatin1String("/"))
    Root.clear();
  else if (Root.isEmpty())
    return false;
  return true;
}

// The sysfs folder of a mount's block device (canonical, below SysRoot), or empty text.
QString DeviceFolder(const MountEntry &Mount, const QString &SysRoot)
{
  QString folder;
  if (Mount.Major != 0)
    folder = CanonicalPath(
        QStringLiteral("%1/dev/block/%2:%3").arg(SysRoot).arg(Mount.Major).arg(Mount.Minor));
  if (folder.isEmpty() && Mount.Source.startsWith(QLatin1String("/dev/"))) {
    // /dev/mapper/name and /dev/disk/by-*/... are links to the kernel's node.
    QString node = CanonicalPath(Mount.Source);
    if (node.isEmpty())
      node = Mount.Source;
    const QString name = QFileInfo(node).fileName();
    if (!name.isEmpty())
      folder = CanonicalPath(SysRoot + QStringLiteral("/class/block/") + name);
  }
  return folder.startsWith(SysRoot + QLatin1Char('/')) ? folder : QString();
}

// The bus of the device at Folder, from the subsystems of the folder and its parents up to the
// sysfs root. USB wins over everything it carries (USB disks are SCSI disks too).
uint32_t BusOfDeviceFolder(const QString &Folder, const QString &SysRoot)
{
  bool usb = false, nvme = false, mmc = false, ata = false, scsi = false;
  const QString prefix = SysRoot + QLatin1Char('/');
  for (QString dir = Folder; dir.startsWith(prefix); dir = ParentPath(dir)) {
    const QString subsystem =
        QFileInfo(QFile::symLinkTarget(dir + QStringLiteral("/subsystem"))).fileName();
    usb = usb || subsystem == QLatin1String("usb");
    nvme = nvme || subsystem == QLatin1String("nvme");
    mmc = mmc || subsystem == QLatin1String("mmc");
    scsi = scsi || subsystem == QLatin1String("scsi");
    // The port folders of the ATA driver ("ata1", "ata2", ...) carry no subsystem link.
    const QString name = QFileInfo(dir).fileName();
    if (name.size() > 3 && name.startsWith(QLatin1String("ata"))) {
      bool digits = false;
      name.mid(3).toUInt(&digits);
      ata = ata || digits;
    }
  }
  if (usb)
    return BusTypeUsb;
  if (nvme)
    return BusTypeNvme;
  if (mmc)
    return BusTypeSd;
  if (ata)
    return BusTypeSata;
  if (scsi)
    return BusTypeScsi;
  return BusTypeUnknown;
}

bool ReadFlagFile(const QString &FileName)
{
  QFile file(FileName);
  return file.open(QIODevice::ReadOnly) && file.read(16).trimmed() == "1";
}

// Mapped devices stack on other block devices; a chain deeper than this is not followed.
constexpr int MaxSlaveDepth = 8;

void DescribeDeviceFolder(const QString &Folder, const QString &SysRoot, int Depth,
                          BlockDeviceInfo &Info)
{
  Info.Name = QFileInfo(Folder).fileName();
  const bool partition = QFileInfo::exists(Folder + QStringLiteral("/partition"));
  const QString disk = partition ? ParentPath(Folder) : Folder;
  Info.Disk = QFileInfo(disk).fileName();
  Info.Removable = ReadFlagFile(disk + QStringLiteral("/removable"));
  Info.BusType = BusOfDeviceFolder(Folder, SysRoot);
  if (Depth >= MaxSlaveDepth)
    return;
  const QDir slaves(Folder + QStringLiteral("/slaves"));
  const QStringList names =
      slaves.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &name : names) {
    const QString slaveFolder = CanonicalPath(slaves.filePath(name));
    if (slaveFolder.isEmpty() || !slaveFolder.startsWith(SysRoot + QLatin1Char('/')))
      continue;
    BlockDeviceInfo slave;
    DescribeDeviceFolder(slaveFolder, SysRoot, Depth + 1, slave);
    Info.Removable = Info.Removable || slave.Removable;
    if (slave.BusType == BusTypeUsb || Info.BusType == BusTypeUnknown)
      Info.BusType = slave.BusType;
  }
}

int HexValue(QChar c)
{
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
    return c.unicode() - '0';
  if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
    return c.unicode() - 'a' + 10;
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
    return c.unicode() - 'A' + 10;
  return -1;
}

}  // namespace

void SetDriveSystemRoots(const DriveSystemRoots &NewRoots)
{
  QMutexLocker lock(&RootsMutex);
  Roots = NewRoots;
}

DriveSystemRoots CurrentDriveSystemRoots()
{
  QMutexLocker lock(&RootsMutex);
  return Roots;
}

QString DecodeMountField(QByteArrayView Field)
{
  QByteArray bytes;
  bytes.reserve(Field.size());
  for (qsizetype i = 0; i < Field.size(); ++i) {
    const char c = Field[i];
    if (c == '\\' && i + 3 < Field.size()) {
      const char a = Field[i + 1], b = Field[i + 2], d = Field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
        bytes.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
        i += 3;
        continue;
      }
    }
    bytes.append(c);
  }
  return QString::fromUtf8(bytes);
}

QList<MountEntry> ParseMountInfo(const QByteArray &Text)
{
  QList<MountEntry> mounts;
  for (const QByteArray &line : Text.split('\n')) {
    // id parent major:minor root mount-point options [optional fields...] - type source options
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
    if (separator < 0 || separator + 2 >= fields.size())
      continue;
    MountEntry entry;
    bool okId = false, okParent = false, okMajor = false, okMinor = false;
    entry.MountId = fields[0].toInt(&okId);
    entry.ParentId = fields[1].toInt(&okParent);
    const QList<QByteArray> device = fields[2].split(':');
    if (device.size() == 2) {
      entry.Major = device[0].toUInt(&okMajor);
      entry.Minor = device[1].toUInt(&okMinor);
    }
    if (!okId || !okParent || !okMajor || !okMinor)
      continue;
    entry.Root = DecodeMountField(fields[3]);
    entry.MountPoint = DecodeMountField(fields[4]);
    entry.FsType = DecodeMountField(fields[separator + 1]);
    entry.Source = DecodeMountField(fields[separator + 2]);
    if (!entry.MountPoint.startsWith(QLatin1Char('/')))
      continue;
    mounts.append(entry);
  }
  return mounts;
}

QList<MountEntry> ReadMountTable()
{
  QFile file(CurrentDriveSystemRoots().MountInfo);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // The table is produced while it is read: readAll reads up to the end, whatever its size.
  return ParseMountInfo(file.readAll());
}

QString MountLookupPath(const QString &Path)
{
  if (Path.isEmpty() || !QDir::isAbsolutePath(Path))
    return {};
  QString existing = QDir::cleanPath(Path);
  QString tail;
  // Asked by the name's bytes: a link whose name is not UTF-8 is resolved too.
  while (existing != QLatin1String("/") && !Exists(existing)) {
    const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
    tail.prepend(existing.mid(slash));
    existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
  }
  QString resolved = CanonicalPath(existing);
  if (resolved.isEmpty())
    resolved = existing;
  return QDir::cleanPath(resolved + tail);
}

int FindMountIndex(const QList<MountEntry> &Mounts, const QString &Path)
{
  if (!Path.startsWith(QLatin1Char('/')))
    return -1;
  // The deepest mount point that holds Path.
  QList<int> candidates;
  for (int i = 0; i < Mounts.size(); ++i) {
    const QString &point = Mounts[i].MountPoint;
    const bool holds = point == QLatin1String("/") || Path == point ||
                       (Path.startsWith(point) && Path.at(point.size()) == QLatin1Char('/'));
    if (!holds)
      continue;
    if (!candidates.isEmpty() && point.size() < Mounts[candidates[0]].MountPoint.size())
      continue;
    if (!candidates.isEmpty() && point.size() > Mounts[candidates[0]].MountPoint.size())
      candidates.clear();
    candidates.append(i);
  }
  // Of several mounts there, the top one: no other mount on that point is stacked on it. When
  // the relation does not decide, the later line is the later mount.
  int best = -1;
  for (int i : candidates) {
    bool covered = false;
    for (int j : candidates)
      covered = covered || (j != i && Mounts[j].ParentId == Mounts[i].MountId);
    if (!covered)
      best = i;
  }
  return best < 0 && !candidates.isEmpty() ? candidates.last() : best;
}

QString MountRootText(const QString &MountPoint)
{
  return MountPoint.endsWith(QLatin1Char('/')) ? MountPoint : MountPoint + QLatin1Char('/');
}

bool GetMountBlockDevice(const MountEntry &Mount, BlockDeviceInfo &Info)
{
  Info = BlockDeviceInfo();
  QString sysRoot;
  if (!CanonicalSysRoot(sysRoot))
    return false;
  const QString folder = DeviceFolder(Mount, sysRoot);
  if (folder.isEmpty())
    return false;
  DescribeDeviceFolder(folder, sysRoot, 0, Info);
  return true;
}

QString DecodeUdevName(const QString &Name)
{
  QByteArray bytes;
  bytes.reserve(Name.size());
  qsizetype i = 0;
  while (i < Name.size()) {
    if (Name.at(i) == QLatin1Char('\\') && i + 3 < Name.size() &&
        Name.at(i + 1) == QLatin1Char('x')) {
      const int high = HexValue(Name.at(i + 2)), low = HexValue(Name.at(i + 3));
      if (high >= 0 && low >= 0) {
        bytes.append(char((high << 4) | low));
        i += 4;
        continue;
      }
    }
    // Copy one character (a surrogate pair as a whole) as UTF-8.
    const qsizetype length = Name.at(i).isHighSurrogate() && i + 1 < Name.size() ? 2 : 1;
    bytes.append(Name.mid(i, length).toUtf8());
    i += length;
  }
  return QString::fromUtf8(bytes);
}

QHash<QString, QString> ReadLabelLinks()
{
  QHash<QString, QString> labels;
  const QDir dir(CurrentDriveSystemRoots().ByLabelDir);
  // Links whose device is gone are listed only with QDir::System.
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &entry : entries) {
    if (!entry.isSymLink())
      continue;
    const QString device = QFileInfo(entry.symLinkTarget()).fileName();
    if (!device.isEmpty() && !labels.contains(device))
      labels.insert(device, DecodeUdevName(entry.fileName()));
  }
  return labels;
}

QString MountDeviceName(const MountEntry &Mount)
{
  QString sysRoot;
  const QString folder = CanonicalSysRoot(sysRoot) ? DeviceFolder(Mount, sysRoot) : QString();
  if (!folder.isEmpty())
    return QFileInfo(folder).fileName();
  if (!Mount.Source.startsWith(QLatin1String("/dev/")))
    return {};
  const QString node = CanonicalPath(Mount.Source);
  return QFileInfo(node.isEmpty() ? Mount.Source : node).fileName();
}

}  // namespace platform
