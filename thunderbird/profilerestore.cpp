#include "thunderbird/profilerestore.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/runrecord.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filestatus.h"
#include "platform/filenames.h"
#include "platform/mounts.h"
#include "platform/runrecord.h"
#include "platform/targetfs.h"
#include "thunderbird/profiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zelvane {

namespace {

const QString RestoreSection = QStringLiteral("Restore");
const QString RecordPrefix = QStringLiteral(".zelvane-restore-");

QString SystemText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// The start of the names of the folders a restore into Folder makes beside it: Kind is
// "restore" (the folder restored into) or "former" (where the profile goes during a swap in two
// renames).
QString BesidePrefix(const QString &Folder, const QString &Kind)
{
  return AddPathDelimiter(GetParentDirectory(Folder)) + u'.' + LeafOf(Folder) + u'.' + Kind + u'-';
}

// Name is a folder that a restore into Folder makes beside it: the prefix and six random
// letters and digits.
bool IsBesideName(const QString &Name, const QString &Folder, const QString &Kind)
{
  static const QRegularExpression tail(QStringLiteral("^[A-Za-z0-9]{6}$"));
  const QString prefix = BesidePrefix(Folder, Kind);
  return Name.startsWith(prefix) && tail.match(Name.mid(prefix.size())).hasMatch();
}

// A real folder (no link) that is the one the restore made: its file system and inode.
bool IsFolderMade(const QString &Folder, dev_t Device, ino_t Inode)
{
  platform::FileStatus status;
  return !platform::IsLink(Folder) && platform::IsFolder(Folder) &&
         platform::StatusOf(Folder, status, false) && status.Device == Device &&
         status.Inode == Inode;
}

// The longest record read (a few hundred bytes are written).
constexpr qint64 ZelvaneMaxRecordSize = 64 * 1024;

// Opens the folder Folder that a restore made, known by its file system and inode: its parent
// as any path, the folder itself without following a link. Parent receives the parent's
// descriptor, Leaf the folder's name in it. -1 (errno ENOENT when nothing is there, ESTALE when
// another folder or no folder stands at the name) when it is not that folder.
int OpenFolderMade(const QString &Folder, dev_t Device, ino_t Inode, platform::HeldDescriptor &Parent,
                   QByteArray &Leaf)
{
  const QString folder = StripPathDelimiter(Folder);
  Leaf = platform::NativeFileName(LeafOf(folder));
  Parent.Fd = platform::OpenDescriptor(GetParentDirectory(folder), O_PATH | O_DIRECTORY);
  if (Parent.Fd < 0)
    return -1;
  const int fd =
      ::openat(Parent.Fd, Leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      errno = ESTALE;
    return -1;
  }
  platform::FileStatus status;
  if (Device == 0 || platform::ReadOpenFileStatus(fd, status) != 0 || status.Device != Device ||
      status.Inode != Inode) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

// Moves every entry of the open folder From that the open folder Into lacks into Into; where
// both hold a folder (no link) of one name, its entries go the same way. What Into holds
// already stays. At the top level Thunderbird's marks of an open profile stay where they are.
// FromText names From in what is returned: the entries that could not be moved, as paths. Run
// again after an interruption it moves what is left.
QStringList MoveMissing(int From, int Into, const QString &FromText, bool Top)
{
  QStringList left;
  std::vector<platform::FolderEntry> entries;
  if (platform::ListOpenFolder(From, entries, true) != 0)
    return {FromText};
  for (const platform::FolderEntry &entry : entries) {
    if (Top && (entry.Name == ".parentlock" || entry.Name == "lock"))
      continue;
    const QString from = FromText + u'/' + platform::NameFromNative(entry.Name);
    const char *name = entry.Name.constData();
    if (platform::RenameNoReplace(From, name, Into, name) == 0)
      continue;
    if (errno != EEXIST) {
      if (errno != ENOENT)
        left << from;
      continue;
    }
    platform::FileStatus into;
    if (!entry.HasStatus || !S_ISDIR(entry.Status.Mode) ||
        platform::ReadFileStatusAt(Into, entry.Name, false, into) != 0 || !S_ISDIR(into.Mode))
      continue;
    const platform::HeldDescriptor subFrom(::openat(From, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const platform::HeldDescriptor subInto(::openat(Into, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (subFrom.Fd < 0 || subInto.Fd < 0)
      left << from;
    else
      left << MoveMissing(subFrom.Fd, subInto.Fd, from, false);
  }
  return left;
}

// Moves what the folder the restore made at From (Device, Inode) holds and Into lacks into
// Into, as MoveMissing does.
QStringList MoveMissingFrom(const QString &From, dev_t Device, ino_t Inode, const QString &Into)
{
  platform::HeldDescriptor parent;
  QByteArray leaf;
  const platform::HeldDescriptor from(OpenFolderMade(From, Device, Inode, parent, leaf));
  const platform::HeldDescriptor into(
      platform::OpenDescriptor(Into, O_PATH | O_DIRECTORY | O_NOFOLLOW));
  if (from.Fd < 0 || into.Fd < 0)
    return {From};
  return MoveMissing(from.Fd, into.Fd, From, true);
}

// Removes the folder tree that the restore made at Folder (Device, Inode) on its own file
// system only, through the folder opened: what is mounted inside it stays, and Note names it.
// True when nothing is left at the name; Other: another folder or no folder stands there. With
// Prompts the status window shows the folder and how much of it is removed while it goes.
bool RemoveTreeMade(const QString &Folder, dev_t Device, ino_t Inode, QString &Note, bool &Other,
                    TPrompts *Prompts)
{
  Note.clear();
  Other = false;
  platform::HeldDescriptor parent;
  QByteArray leaf;
  const platform::HeldDescriptor folder(OpenFolderMade(Folder, Device, Inode, parent, leaf));
  if (folder.Fd < 0) {
    Other = errno == ESTALE;
    return errno == ENOENT;
  }
  // What is mounted inside is another file system: its files are no part of the profile's
  // folder, and they stay where they are.
  const QStringList mounted = MountsInside(Folder);
  platform::TreeRemoval counts;
  // A profile holds thousands of files: the window shows how far the removal is, a few times a
  // second. Half a folder helps nobody: the window offers no Cancel (asking for it only keeps
  // the window live).
  std::optional<TStatusScope> status;
  QElapsedTimer shown;
  const auto showRemoved = [&status](const platform::TreeRemoval &Done) {
    status->SetInfo(TryFormat(_("%d files and folders removed"), {Done.Files + Done.Folders}));
  };
  if (Prompts) {
    status.emplace(Prompts, _("Removing files"), false);
    status->SetStatus(Folder);
    (void)status->Cancelled();  // the window shows itself before the first file goes
    shown.start();
    counts.Removed = [&](const platform::TreeRemoval &Done) {
      if (shown.elapsed() < 100)
        return;
      showRemoved(Done);
      (void)status->Cancelled();
      shown.start();
    };
  }
  const bool emptied = platform::RemoveFolderContents(folder.Fd, counts, true);
  if (status)
    showRemoved(counts);
  if (!mounted.isEmpty())
    Note = TryFormat(_("Another file system is mounted inside \"%s\"; it was left as it is, with "
                       "the folders that hold it:\r\n%s"),
                     {Folder, mounted.join(QStringLiteral("\r\n"))});
  return emptied && ::unlinkat(parent.Fd, leaf.constData(), AT_REMOVEDIR) == 0;
}

}  // namespace

QString RestoreRecordName(const QString &TbApp, const QString &Key)
{
  return AddPathDelimiter(TbApp) + RecordPrefix + NameDigest(Key, 24) + QStringLiteral(".ini");
}

QStringList RestoreRecords(const QString &TbApp)
{
  QStringList found;
  for (const platform::DiskEntry &entry : platform::FolderEntries(TbApp))
    if (!entry.IsLink && entry.Kind == platform::DiskKind::File &&
        entry.Name.startsWith(RecordPrefix) && entry.Name.endsWith(QStringLiteral(".ini")))
      found << AddPathDelimiter(TbApp) + entry.Name;
  return found;
}

QString RecordWriteRefusal(const QString &Name)
{
  platform::RecordTrust trust;
  const int folder = platform::OpenRecordFolder(GetParentDirectory(Name), trust);
  if (folder >= 0) {
    ::close(folder);
    return QString();
  }
  return RecordTrustText(trust);
}

std::optional<TUnicodeIniFile> ReadRecordIni(const QString &Name, QString &SetAside)
{
  QByteArray data;
  const platform::RecordTrust trust = platform::ReadRunRecord(Name, ZelvaneMaxRecordSize, data);
  if (trust == platform::RecordTrust::Missing)
    return std::nullopt;
  if (trust != platform::RecordTrust::Trusted) {
    SetAside = SetRecordAside(Name, trust);
    return std::nullopt;
  }
  return TUnicodeIniFile::CreateInMemory(Name, data);
}

bool ReadRestoreRecord(const QString &Name, TRestoreRecord &Record, QString *SetAside)
{
  QString aside;
  const std::optional<TUnicodeIniFile> read = ReadRecordIni(Name, aside);
  if (SetAside)
    *SetAside = aside;
  if (!read)
    return false;
  const TUnicodeIniFile &ini = *read;
  const auto text = [&](const QString &Key) {
    return TextFromIniLine(ini.ReadString(RestoreSection, Key, QString()));
  };
  Record = TRestoreRecord();
  Record.Key = text(QStringLiteral("Profile"));
  Record.Folder = StripPathDelimiter(text(QStringLiteral("Folder")));
  Record.Private = text(QStringLiteral("Private"));
  Record.Aside = text(QStringLiteral("Aside"));
  Record.Device = dev_t(ini.ReadInt64(RestoreSection, QStringLiteral("Device"), 0));
  Record.Inode = ino_t(ini.ReadInt64(RestoreSection, QStringLiteral("Inode"), 0));
  Record.FormerDevice = dev_t(ini.ReadInt64(RestoreSection, QStringLiteral("FormerDevice"), 0));
  Record.FormerInode = ino_t(ini.ReadInt64(RestoreSection, QStringLiteral("FormerInode"), 0));
  Record.Swap = ini.ReadBool(RestoreSection, QStringLiteral("Swap"), false);
  Record.Keep = ini.ReadBool(RestoreSection, QStringLiteral("Keep"), false);
  // Nothing but the folders a restore into the profile's folder makes is ever touched.
  return !Record.Key.isEmpty() && QDir::isAbsolutePath(Record.Folder) &&
         QDir::cleanPath(Record.Folder) == Record.Folder && Record.Folder != QStringLiteral("/") &&
         IsBesideName(Record.Private, Record.Folder, QStringLiteral("restore")) &&
         (Record.Aside.isEmpty() ||
          IsBesideName(Record.Aside, Record.Folder, QStringLiteral("former")));
}

QStringList RestoreFoldersBeside(const QString &Folder)
{
  const QString folder = StripPathDelimiter(Folder);
  QStringList found;
  for (const platform::DiskEntry &entry :
       platform::FolderEntries(GetParentDirectory(folder), platform::lfFolders)) {
    const QString path = AddPathDelimiter(GetParentDirectory(folder)) + entry.Name;
    if (!entry.IsLink && IsBesideName(path, folder, QStringLiteral("restore")))
      found << path;
  }
  return found;
}

QStringList MountsInside(const QString &Folder)
{
  const QString real = platform::MountLookupPath(Folder);
  QStringList mounted;
  for (const platform::MountEntry &mount : platform::ReadMountTable())
    if (mount.MountPoint != real && IsSubDirectory(real, mount.MountPoint) &&
        !mounted.contains(mount.MountPoint))
      mounted << mount.MountPoint;
  return mounted;
}

QString RestoreBesideRefusal(const QString &Profile, const QString &Record)
{
  const QString profile = StripPathDelimiter(Profile);
  const QString folder = platform::IsLink(profile) ? platform::CanonicalPath(profile) : profile;
  const QString real = platform::MountLookupPath(folder);
  if (!real.isEmpty() && real != QStringLiteral("/")) {
    const QList<platform::MountEntry> mounts = platform::ReadMountTable();
    if (std::any_of(mounts.begin(), mounts.end(),
                    [&](const platform::MountEntry &Mount) { return Mount.MountPoint == real; }))
      return TryFormat(_("No restore was made: the profile folder \"%s\" is the mount point of a "
                         "file system. The restored mail data take the place of the profile "
                         "folder by a rename, which a mount point does not allow. Restore into "
                         "another folder (\"%s\"), or keep the profile in a folder inside that "
                         "file system."),
                       {folder, _("Other directory")});
  }
  const QString place = GetParentDirectory(Record);
  platform::RecordTrust trust;
  const int recordFolder = platform::OpenRecordFolder(place, trust);
  if (recordFolder >= 0) {
    ::close(recordFolder);
    return QString();
  }
  if (trust == platform::RecordTrust::FolderNotPrivate)
    return TryFormat(_("No restore was made: other accounts may write the folder \"%s\". "
                       "Zelvane keeps the record of a restore under way there, so that an "
                       "interrupted restore can be finished, and it trusts such a record only in "
                       "a folder no other account may write. Make the folder writable by your "
                       "account alone (for example: chmod go-w \"%s\"), then restore again."),
                     {place, place});
  return TryFormat(_("No restore was made: the record of the restore cannot be written in "
                     "\"%s\": %s"),
                   {place, RecordTrustText(trust)});
}

bool FinishInterruptedRestore(const TRestoreRecord &Record, QStringList &Lines, bool &Retry,
                              TPrompts *Prompts)
{
  Retry = false;
  const TRestoreRecord &r = Record;
  // Removes the folder Folder that the restore made (Device, Inode); false when something is
  // left.
  const auto removed = [&](const QString &Folder, dev_t Device, ino_t Inode, const QString &Done) {
    QString note;
    bool other = false;
    const bool gone = RemoveTreeMade(Folder, Device, Inode, note, other, Prompts);
    if (other)
      Lines << TryFormat(_("\"%s\" stays as it is: it is not the folder the restore made."),
                         {Folder});
    else if (gone)
      Lines << Done;
    else
      Lines << TryFormat(_("\"%s\" could not be removed completely; remove it yourself."),
                         {Folder});
    if (!note.isEmpty())
      Lines << note;
    return gone && !other;
  };
  // The restored folder took the profile's name: the swap was made.
  if (r.Swap && IsFolderMade(r.Folder, r.Device, r.Inode)) {
    const QString former = r.Aside.isEmpty() ? r.Private : r.Aside;
    Lines << TryFormat(_("The restored mail data are in place in \"%s\"."), {r.Folder});
    if (!platform::ExistsAsIs(former))
      return true;
    // Only the folder that was the profile before the swap: nothing else is carried into the
    // profile or removed.
    if (!IsFolderMade(former, r.FormerDevice, r.FormerInode)) {
      Lines << TryFormat(_("\"%s\" stays as it is: it is not the folder the restore made."),
                         {former});
      return false;
    }
    if (r.Keep) {
      const QStringList left = MoveMissingFrom(former, r.FormerDevice, r.FormerInode, r.Folder);
      if (!left.isEmpty()) {
        Lines << TryFormat(_("Some files of the profile that the backup does not hold could "
                             "not be kept; they are in \"%s\":\r\n%s"),
                           {former, left.join(QStringLiteral("\r\n"))});
        return false;
      }
      Lines << TryFormat(_("The files of the former profile that the backup does not hold were "
                           "carried over from \"%s\"."),
                         {former});
    }
    return removed(former, r.FormerDevice, r.FormerInode,
                   TryFormat(_("The former mail data in \"%s\" were removed."), {former}));
  }
  // No swap: the profile is where it was, or (a swap in two renames cut in the middle) aside.
  bool whole = true;
  if (!r.Aside.isEmpty() && !platform::ExistsAsIs(r.Folder) &&
      IsFolderMade(r.Aside, r.FormerDevice, r.FormerInode)) {
    if (!platform::Rename(r.Aside, r.Folder)) {
      Lines << TryFormat(_("The profile is in \"%s\" and could not be put back to \"%s\":"),
                         {r.Aside, r.Folder}) +
                   u' ' + SystemText(errno);
      Retry = true;
      return false;
    }
    Lines << TryFormat(_("The profile was put back from \"%s\"."), {r.Aside});
  }
  Lines << TryFormat(_("The mail data in \"%s\" are as they were before the restore."), {r.Folder});
  if (platform::ExistsAsIs(r.Private)) {
    whole = removed(
        r.Private, r.Device, r.Inode,
        r.Swap ? TryFormat(_("The restored copy in \"%s\" had not taken the place of "
                             "the profile; it was removed."),
                           {r.Private})
               : TryFormat(_("The unfinished restore in \"%s\" was removed."), {r.Private}));
  }
  return whole;
}

QString RestoreRoomProblem(const QString &Source, const QString &Folder)
{
  uint64_t needed = 0;
  if (!FolderDiskUsage(Source, needed))
    return TryFormat(_("The folder \"%s\" cannot be read completely."), {Source});
  const uint64_t margin = std::max<uint64_t>(needed / 20, 4u << 20);
  const QString place = GetParentDirectory(StripPathDelimiter(Folder));
  int64_t free = 0, total = 0;
  if (!platform::FileSystemSpace(place, free, total) || uint64_t(free) >= needed + margin)
    return QString();
  return TryFormat(_("Not enough free space in \"%s\": the restored mail data need at least %s "
                     "beside the profile, %s are free."),
                   {place, FormatByteSize(qint64(needed + margin), false, true),
                    FormatByteSize(free, false, true)});
}

TRestoreBeside::TRestoreBeside(const QString &Profile, const QString &Record, const QString &Key)
    : FRecordName(Record)
{
  FError = RestoreBesideRefusal(Profile, Record);
  if (!FError.isEmpty())
    return;
  // Without its trailing "/": the kernel looks through a link named "link/".
  const QString profile = StripPathDelimiter(Profile);
  FLockFile = profile + QStringLiteral("/.parentlock");
  // A profile folder that is a link: the folder it leads to is replaced, the link stays.
  FProfile = platform::IsLink(profile) ? platform::CanonicalPath(profile) : profile;
  // The name the private folder is made beside (the profile's own name when its link leads
  // nowhere, for the message).
  const QString place = FProfile.isEmpty() ? profile : FProfile;
  // Hidden, private and on the profile's own file system, so that a rename puts it in place.
  const QString folder =
      FProfile.isEmpty()
          ? QString()
          : platform::MakeUniqueFolder(BesidePrefix(place, QStringLiteral("restore")));
  platform::FileStatus status;
  if (folder.isEmpty() || !platform::StatusOf(folder, status, false)) {
    FError = TryFormat(_("Could not create directory:\r\n\"%s\""),
                       {BesidePrefix(place, QStringLiteral("restore")) + QStringLiteral("...")}) +
             QStringLiteral("\r\n") + SystemText(errno);
    if (!folder.isEmpty())
      platform::RemoveFolder(folder);
    return;
  }
  FRecord.Key = Key;
  FRecord.Folder = FProfile;
  FRecord.Private = folder;
  FRecord.Device = status.Device;
  FRecord.Inode = status.Inode;
  // Whatever happens to this run from here on, its next start finds the folder.
  if (!WriteRecord()) {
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
  QString note;
  bool other = false;
  if (!FFolder.isEmpty() && !RemoveTreeMade(FFolder, FDevice, FInode, note, other, Prompts))
    return;  // the record keeps it for the next start
  if (!FRecordName.isEmpty() && !FRecord.Private.isEmpty())
    platform::RemoveFile(FRecordName);
}

bool TRestoreBeside::WriteRecord()
{
  // Written only where it will be believed: in a folder that no other account may write, as
  // a file of the user's alone.
  if (const QString why = RecordWriteRefusal(FRecordName); !why.isEmpty()) {
    FError = TryFormat(_("The record of the restore cannot be written in \"%s\": %s"),
                       {GetParentDirectory(FRecordName), why});
    return false;
  }
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FRecordName, true, true);
    const auto text = [&](const QString &Key, const QString &Value) {
      ini.WriteString(RestoreSection, Key, TextToIniLine(Value));
    };
    text(QStringLiteral("Profile"), FRecord.Key);
    text(QStringLiteral("Folder"), FRecord.Folder);
    text(QStringLiteral("Private"), FRecord.Private);
    if (!FRecord.Aside.isEmpty())
      text(QStringLiteral("Aside"), FRecord.Aside);
    ini.WriteInt64(RestoreSection, QStringLiteral("Device"), qint64(FRecord.Device));
    ini.WriteInt64(RestoreSection, QStringLiteral("Inode"), qint64(FRecord.Inode));
    if (FRecord.FormerDevice != 0) {
      ini.WriteInt64(RestoreSection, QStringLiteral("FormerDevice"), qint64(FRecord.FormerDevice));
      ini.WriteInt64(RestoreSection, QStringLiteral("FormerInode"), qint64(FRecord.FormerInode));
    }
    ini.WriteBool(RestoreSection, QStringLiteral("Swap"), FRecord.Swap);
    ini.WriteBool(RestoreSection, QStringLiteral("Keep"), FRecord.Keep);
    ini.UpdateFile();
    return true;
  } catch (const EWriteError &error) {
    FError = error.Message();
    return false;
  }
}

bool TRestoreBeside::Exchange()
{
  if (platform::ExchangeNames(FProfile, FFolder))
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return false;
  // A file system that cannot swap two names: the profile goes aside into an empty folder of
  // its own and the restore takes its name, the profile going back when that fails. The record
  // names the folder aside first, so that an interruption in between puts the profile back.
  const QString aside =
      platform::MakeUniqueFolder(BesidePrefix(FProfile, QStringLiteral("former")));
  if (aside.isEmpty())
    return false;
  FRecord.Aside = aside;
  if (!WriteRecord()) {
    platform::RemoveFolder(aside);
    errno = EIO;
    return false;
  }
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
  if (!platform::StatusOf(FProfile, profile, false) || !S_ISDIR(profile.Mode)) {
    FError = TryFormat(_("The restored folder \"%s\" could not take the place of \"%s\"."),
                       {FFolder, FProfile}) +
             QStringLiteral("\r\n") + SystemText(errno);
    return false;
  }
  platform::SetPermissions(FFolder, profile.Mode & 07777);
  // From here on an interruption is finished at the next start: the files to keep are carried
  // over from the former profile there, known by its file system and inode.
  FRecord.Swap = true;
  FRecord.Keep = Keep;
  FRecord.FormerDevice = profile.Device;
  FRecord.FormerInode = profile.Inode;
  if (!WriteRecord()) {
    FError = TryFormat(_("The restored folder \"%s\" could not take the place of \"%s\"."),
                       {FFolder, FProfile}) +
             QStringLiteral("\r\n") + FError;
    return false;
  }
  if (Step)
    Step(QStringLiteral("swap"));
  if (!Exchange()) {
    const int error = errno;
    FError = TryFormat(_("The restored folder \"%s\" could not take the place of \"%s\"."),
                       {FFolder, FProfile}) +
             QStringLiteral("\r\n") + SystemText(error);
    if (!FProfileAside.isEmpty()) {
      FError += QStringLiteral("\r\n") +
                TryFormat(_("The profile could not be put back; it is in \"%s\"."), {FProfileAside});
      FFolder.clear();  // the record keeps both for the next start
      FRecordName.clear();
    }
    return false;
  }
  if (Step)
    Step(QStringLiteral("swapped"));
  // FFolder holds the former profile now.
  if (Keep) {
    const QStringList left =
        MoveMissingFrom(FFolder, FRecord.FormerDevice, FRecord.FormerInode, FProfile);
    if (!left.isEmpty()) {
      Note = TryFormat(_("Some files of the profile that the backup does not hold could not be "
                         "kept; they are in \"%s\":\r\n%s"),
                       {FFolder, left.join(QStringLiteral("\r\n"))});
      FFolder.clear();  // kept for the user
      return true;
    }
  }
  QString mounted;
  bool other = false;
  if (!RemoveTreeMade(FFolder, FRecord.FormerDevice, FRecord.FormerInode, mounted, other, Prompts))
    Note = TryFormat(_("The former mail data could not be removed completely from \"%s\"."),
                     {FFolder});
  if (!mounted.isEmpty())
    Note += (Note.isEmpty() ? QString() : QStringLiteral("\r\n")) + mounted;
  FFolder.clear();
  return true;
}

}  // namespace zelvane
