#include "engine/streams/workfilerecord.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/runrecord.h"
#include "core/safename.h"
#include "core/translation.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "engine/streams/writefilestream.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/runrecord.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

const QString WorkFileRecordPrefix = QStringLiteral("run-");
const QString WorkFileRecordSuffix = QStringLiteral(".rec");

// The longest record read: far more names than a run has under way at one time.
constexpr qint64 WorkFileMaxRecordSize = qint64(64) << 20;

QString WorkFileLastPart(const QString &Path) { return Path.mid(Path.lastIndexOf(u'/') + 1); }

// The names a record lists, one hexadecimal line each (a name is bytes); a line a kill cut off
// is passed over.
QStringList WorkFileRecordNames(const QByteArray &Data)
{
  QStringList names;
  for (const QByteArray &line : Data.left(Data.lastIndexOf('\n') + 1).split('\n'))
    if (!line.trimmed().isEmpty())
      names << platform::NameFromNative(QByteArray::fromHex(line.trimmed()));
  return names;
}

// An absolute path as a run notes it: no empty, "." or ".." part.
bool IsPlainRecordedPath(const QString &Path)
{
  if (!Path.startsWith(u'/') || Path.size() < 2 || Path.endsWith(u'/'))
    return false;
  for (const QString &part : Path.mid(1).split(u'/'))
    if (part.isEmpty() || part == u"." || part == u"..")
      return false;
  return true;
}

// Where a name of a record lies: the folder it is in, opened (links among the folders below
// Base not followed), and its last part. Missing: a folder on the way is not there (a card
// not inserted); the name is kept. Elsewhere: not in a folder this run writes.
enum class TLeftoverPlace { Found, Missing, Elsewhere, Refused };

TLeftoverPlace OpenLeftoverFolder(const QString &Path, const QString &Base,
                                  platform::HeldDescriptor &Folder, QByteArray &Leaf)
{
  if (!IsPlainRecordedPath(Path) || (!IsPlainRecordedPath(Base) && Base != u"/"))
    return TLeftoverPlace::Elsewhere;
  const QString parent = GetParentDirectory(Path);
  const QString leaf = WorkFileLastPart(Path);
  Leaf = platform::NativeFileName(leaf);
  const QString base = Base == u"/" ? QString() : Base;
  if (Path.startsWith(base + u'/')) {
    // Below the folder the runs write: each folder opened in the one above it, never a link.
    const int fd = platform::OpenDescriptor(Base, O_PATH | O_DIRECTORY);
    if (fd < 0)
      return errno == ENOENT ? TLeftoverPlace::Missing : TLeftoverPlace::Refused;
    Folder.Fd = fd;
    const QStringList parts = Path.mid(base.size() + 1).split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      const int next = ::openat(Folder.Fd, platform::NativeFileName(parts[i]).constData(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0)
        return errno == ENOENT ? TLeftoverPlace::Missing : TLeftoverPlace::Refused;
      ::close(Folder.Fd);
      Folder.Fd = next;
    }
    return TLeftoverPlace::Found;
  }
  // A probe folder in a folder above it, where the rules of a destination not yet made were
  // learnt.
  if (TWorkFileRecord::IsProbeFolderName(leaf) &&
      (parent == u"/" || base.startsWith(parent + u'/'))) {
    const int fd = platform::OpenDescriptor(parent, O_PATH | O_DIRECTORY);
    if (fd < 0)
      return errno == ENOENT ? TLeftoverPlace::Missing : TLeftoverPlace::Refused;
    Folder.Fd = fd;
    return TLeftoverPlace::Found;
  }
  return TLeftoverPlace::Elsewhere;
}

// Removes the probe folder Leaf of the open folder Folder: only when it is a folder (no link)
// that holds nothing but plain files. Gone: nothing is there now; Other: something else is.
enum class TLeftoverRemoval { Removed, Failed, Gone, Other };

TLeftoverRemoval RemoveLeftover(int Folder, const QByteArray &Leaf, bool Probe)
{
  platform::FileStatus status;
  if (platform::ReadFileStatusAt(Folder, Leaf, false, status) != 0)
    return errno == ENOENT ? TLeftoverRemoval::Gone : TLeftoverRemoval::Failed;
  if (!Probe)
    return !S_ISREG(status.Mode)                          ? TLeftoverRemoval::Other
           : ::unlinkat(Folder, Leaf.constData(), 0) == 0 ? TLeftoverRemoval::Removed
                                                          : TLeftoverRemoval::Failed;
  if (!S_ISDIR(status.Mode))
    return TLeftoverRemoval::Other;
  platform::HeldDescriptor probe(
      ::openat(Folder, Leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (probe.Fd < 0)
    return errno == ELOOP || errno == ENOTDIR ? TLeftoverRemoval::Other : TLeftoverRemoval::Failed;
  std::vector<platform::FolderEntry> entries;
  if (platform::ListOpenFolder(probe.Fd, entries, true) != 0)
    return TLeftoverRemoval::Failed;
  for (const platform::FolderEntry &entry : entries)
    if (!entry.HasStatus || !S_ISREG(entry.Status.Mode))
      return TLeftoverRemoval::Other;  // not what a probe leaves: left alone
  bool removed = true;
  for (const platform::FolderEntry &entry : entries)
    removed = ::unlinkat(probe.Fd, entry.Name.constData(), 0) == 0 && removed;
  return removed && ::unlinkat(Folder, Leaf.constData(), AT_REMOVEDIR) == 0
             ? TLeftoverRemoval::Removed
             : TLeftoverRemoval::Failed;
}

}  // namespace

bool TWorkFileRecord::IsTempFileName(const QString &Path)
{
  static const QRegularExpression Pattern(QStringLiteral("^\\.cpy-[A-Za-z0-9]{12}\\.tmp$"));
  return Pattern.match(WorkFileLastPart(Path)).hasMatch();
}

bool TWorkFileRecord::IsProbeFolderName(const QString &Path)
{
  static const QRegularExpression Pattern(QStringLiteral("^\\.qy-names-[A-Za-z0-9]{6}$"));
  return Pattern.match(WorkFileLastPart(Path)).hasMatch();
}

TWorkFileRecord::TWorkFileRecord(const QString &RecordFolder)
    : FFolder(QDir::cleanPath(RecordFolder))
{
}

TWorkFileRecord::~TWorkFileRecord() { End(); }

bool TWorkFileRecord::Begin(QString &Error)
{
  End();
  const auto failed = [&](const QString &Why) {
    Error = TryFormat(_("What an interrupted run leaves cannot be noted in %s: %s"),
                      {ReadableName(FFolder), Why});
    return false;
  };
  // The folder is the account's alone (made so, or made so again where an older release made
  // it with the umask's group rights): what another account put there is no record of ours.
  if (const platform::RecordTrust folder = platform::MakeRecordFolder(FFolder);
      folder != platform::RecordTrust::Trusted) {
    const QString why = folder == platform::RecordTrust::Unusable ? LastSystemErrorText()
                                                                  : RecordTrustText(folder);
    // Something other than a folder at its name is said as what it is.
    platform::FileStatus status;
    if (platform::StatusOf(FFolder, status, false) && !S_ISDIR(status.Mode))
      return failed(S_ISLNK(status.Mode) ? _("a symbolic link stands at its name, not a folder")
                                         : _("a file stands at its name, not a folder"));
    return failed(why);
  }
  // A record is a new file, made and then locked; a run that clears records at the same time
  // may take it for a killed run's before its lock is taken: then another one.
  platform::RecordTrust trust = platform::RecordTrust::Unusable;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString record = FFolder + u'/' + WorkFileRecordPrefix +
                           QString::fromLatin1(RandomNamePart(12)) + WorkFileRecordSuffix;
    const int fd = platform::OpenRunRecord(record, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, trust);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      break;
    auto lock = std::make_unique<platform::RecordLock>(record);
    platform::FileStatus opened, named;
    if (!lock->Taken() || platform::ReadOpenFileStatus(fd, opened) != 0 ||
        !platform::StatusOf(record, named, false) || opened.Device != named.Device ||
        opened.Inode != named.Inode || !lock->Guards(record)) {
      ::close(fd);
      continue;
    }
    std::lock_guard guard(FMutex);
    FRecord = record;
    FLock = std::move(lock);
    FFd = fd;
    return true;
  }
  return failed(trust == platform::RecordTrust::Unusable ? LastSystemErrorText()
                                                         : RecordTrustText(trust));
}

void TWorkFileRecord::Note(const QString &Path)
{
  // The name as the kernel finds it: the real folder it is in (the destination's links and
  // ".." resolved), so that a later run finds it below the real folder it writes.
  const QString clean = QDir::cleanPath(Path);
  const QString real = platform::CanonicalPath(GetParentDirectory(clean));
  const QString path = real.isEmpty() ? clean : CombinePath(real, WorkFileLastPart(clean));
  const QByteArray line = platform::NativeFileName(path).toHex() + '\n';
  std::lock_guard guard(FMutex);
  if (FFd < 0)
    return;
  // One write: a kill leaves the line whole or not there.
  [[maybe_unused]] const ssize_t written = ::write(FFd, line.constData(), size_t(line.size()));
}

void TWorkFileRecord::Settled()
{
  std::lock_guard guard(FMutex);
  if (FFd < 0)
    return;
  [[maybe_unused]] const int cut = ::ftruncate(FFd, 0);
}

void TWorkFileRecord::End()
{
  std::lock_guard guard(FMutex);
  if (FFd < 0)
    return;
  ::close(FFd);
  FFd = -1;
  // Removed while it is locked: no other run takes it for a killed run's meanwhile.
  platform::RemoveFile(FRecord);
  FLock.reset();
  FRecord.clear();
}

QString TWorkFileRecord::RealFolder(const QString &Folder)
{
  // The folders not made yet are below the real folder of the nearest one that is there.
  QString folder = QDir::cleanPath(Folder), rest;
  for (;;) {
    if (const QString real = platform::CanonicalPath(folder); !real.isEmpty())
      return rest.isEmpty() ? real : CombinePath(real, rest);
    const QString parent = GetParentDirectory(folder);
    if (parent.isEmpty() || parent == folder)
      return QDir::cleanPath(Folder);
    rest = rest.isEmpty() ? WorkFileLastPart(folder) : WorkFileLastPart(folder) + u'/' + rest;
    folder = parent;
  }
}

QStringList TWorkFileRecord::RemoveLeftBehind(const QString &Base)
{
  QStringList lines;
  const QString base = RealFolder(Base);
  platform::HeldDescriptor folder(
      platform::OpenDescriptor(FFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW));
  if (folder.Fd < 0)
    return lines;
  if (const platform::RecordTrust trust = platform::CheckRecordFolder(folder.Fd);
      trust != platform::RecordTrust::Trusted) {
    lines << QStringLiteral("  *** ") +
                 TryFormat(_("The records of interrupted runs in %s are not used: %s"),
                           {ReadableName(FFolder), RecordTrustText(trust)});
    return lines;
  }
  const QStringList records = platform::FolderNames(FFolder, platform::lfAll);
  for (const QString &name : records) {
    const QString record = FFolder + u'/' + name;
    if (!name.startsWith(WorkFileRecordPrefix) || !name.endsWith(WorkFileRecordSuffix) ||
        record == FRecord)
      continue;
    Clear(record, base, lines);
  }
  return lines;
}

void TWorkFileRecord::Clear(const QString &Record, const QString &Base, QStringList &Lines)
{
  platform::RecordTrust trust;
  platform::HeldDescriptor record(platform::OpenRunRecord(Record, O_RDWR, trust));
  if (record.Fd < 0) {
    if (trust != platform::RecordTrust::Missing && trust != platform::RecordTrust::Unusable)
      Lines << QStringLiteral("  *** ") + SetRecordAside(Record, trust);
    return;
  }
  // A record whose lock is held is a live run's; one taken now is a killed run's.
  if (!platform::TryLockRecord(record.Fd))
    return;
  QByteArray data;
  trust = platform::ReadOpenRecord(record.Fd, WorkFileMaxRecordSize, data);
  if (trust != platform::RecordTrust::Trusted) {
    Lines << QStringLiteral("  *** ") + SetRecordAside(Record, trust);
    return;
  }
  QStringList kept;
  for (const QString &path : WorkFileRecordNames(data)) {
    platform::HeldDescriptor folder;
    QByteArray leaf;
    const bool probe = IsProbeFolderName(path);
    if (!probe && !IsTempFileName(path))
      continue;  // no name a run makes: nothing to do with it
    const TLeftoverPlace place = OpenLeftoverFolder(path, Base, folder, leaf);
    if (place != TLeftoverPlace::Found) {
      // Not in a folder this run writes, or on a card that is not there now: kept for a run
      // that finds it. A link among the folders: something else stands there now.
      if (place != TLeftoverPlace::Refused)
        kept << path;
      continue;
    }
    switch (RemoveLeftover(folder.Fd, leaf, probe)) {
      case TLeftoverRemoval::Removed:
        Lines << TryFormat(_("Removed what an interrupted run left: %s"), {ReadableName(path)});
        break;
      case TLeftoverRemoval::Failed:
        Lines << QStringLiteral("  *** ") +
                     TryFormat(_("%s, left by an interrupted run, cannot be removed: %s"),
                               {ReadableName(path), LastSystemErrorText()});
        kept << path;
        break;
      case TLeftoverRemoval::Gone:   // took its name, or was removed
      case TLeftoverRemoval::Other:  // something else stands at the name now: left alone
        break;
    }
  }
  if (kept.isEmpty()) {
    platform::RemoveFile(Record);
    return;
  }
  QByteArray rest;
  for (const QString &path : std::as_const(kept))
    rest += platform::NativeFileName(path).toHex() + '\n';
  if (::ftruncate(record.Fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(record.Fd, rest.constData(), size_t(rest.size()), 0);
  }
}

TWorkFileNoting::TWorkFileNoting(TWorkFileRecord *Record)
{
  if (Record)
    copythread::SetWorkFileHook([Record](const QString &Path) { Record->Note(Path); });
}

TWorkFileNoting::~TWorkFileNoting() { copythread::SetWorkFileHook({}); }
