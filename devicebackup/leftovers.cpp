#include "devicebackup/leftovers.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace pholix {

namespace {

const QString RecordPrefix = QStringLiteral("run-");
const QString RecordSuffix = QStringLiteral(".rec");

// Whether Folder is Other, lies below it or above it.
bool OnOnePath(const QString &Folder, const QString &Other)
{
  return IsSubDirectory(Folder, Other) || IsSubDirectory(Other, Folder);
}

QString LastPart(const QString &Path) { return Path.mid(Path.lastIndexOf(u'/') + 1); }

// The names a record lists, one hexadecimal line each (a name is bytes).
QStringList ReadRecord(const QString &Record)
{
  QFile file;
  QStringList names;
  if (!platform::OpenFile(file, Record, QIODevice::ReadOnly))
    return names;
  for (const QByteArray &line : file.readAll().split('\n'))
    if (!line.trimmed().isEmpty())
      names << platform::NameFromNative(QByteArray::fromHex(line.trimmed()));
  return names;
}

}  // namespace

QString PholixRecordFolder(const QString &DataFolder)
{
  if (DataFolder.isEmpty())
    return QString();
  return CombinePath(DataFolder, QStringLiteral("px-unfinished"));
}

bool TLeftovers::IsTempFileName(const QString &Path)
{
  static const QRegularExpression Pattern(QStringLiteral("^\\.cpy-[A-Za-z0-9]{12}\\.tmp$"));
  return Pattern.match(LastPart(Path)).hasMatch();
}

bool TLeftovers::IsProbeFolderName(const QString &Path)
{
  static const QRegularExpression Pattern(QStringLiteral("^\\.qy-names-[A-Za-z0-9]{6}$"));
  return Pattern.match(LastPart(Path)).hasMatch();
}

TLeftovers::TLeftovers(const QString &RecordFolder) : FFolder(QDir::cleanPath(RecordFolder)) {}

TLeftovers::~TLeftovers() { End(); }

bool TLeftovers::Begin(QString &Error)
{
  End();
  if (!platform::MakeFolders(FFolder)) {
    Error = TryFormat(_("What an interrupted run leaves cannot be noted in %s: %s"),
                      {ReadableName(FFolder), LastSystemErrorText()});
    return false;
  }
  // A record is a new file, made and then locked; a run that clears records at the same time
  // may take it for a killed run's before its lock is taken: then another one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString record =
        FFolder + u'/' + RecordPrefix + QString::fromLatin1(RandomNamePart(12)) + RecordSuffix;
    const int fd = platform::OpenDescriptor(
        record, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  Error = TryFormat(_("What an interrupted run leaves cannot be noted in %s: %s"),
                    {ReadableName(FFolder), LastSystemErrorText()});
  return false;
}

void TLeftovers::Note(const QString &Path)
{
  const QByteArray line = platform::NativeFileName(QDir::cleanPath(Path)).toHex() + '\n';
  std::lock_guard guard(FMutex);
  if (FFd < 0)
    return;
  // One write: a kill leaves the line whole or not there.
  [[maybe_unused]] const ssize_t written = ::write(FFd, line.constData(), size_t(line.size()));
}

void TLeftovers::Settled()
{
  std::lock_guard guard(FMutex);
  if (FFd < 0)
    return;
  [[maybe_unused]] const int cut = ::ftruncate(FFd, 0);
}

void TLeftovers::End()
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

QStringList TLeftovers::RemoveLeftBehind(const QString &Folder)
{
  QStringList lines;
  const QString folder = QDir::cleanPath(Folder);
  const QStringList records = platform::FolderNames(FFolder, platform::lfFiles);
  for (const QString &name : records) {
    const QString record = FFolder + u'/' + name;
    if (!name.startsWith(RecordPrefix) || !name.endsWith(RecordSuffix) || record == FRecord)
      continue;
    Clear(record, folder, lines);
  }
  return lines;
}

void TLeftovers::Clear(const QString &Record, const QString &Folder, QStringList &Lines)
{
  // A record whose lock is held is a live run's; one taken now is a killed run's.
  platform::RecordLock lock(Record);
  if (!lock.Taken() || !lock.Guards(Record))
    return;
  QStringList kept;
  const auto failed = [&Lines](const QString &Path) {
    Lines << QStringLiteral("  *** ") +
                 TryFormat(_("%s, left by an interrupted run, cannot be removed: %s"),
                           {ReadableName(Path), LastSystemErrorText()});
  };
  for (const QString &path : ReadRecord(Record)) {
    const QString parent = GetParentDirectory(path);
    if (!OnOnePath(parent, Folder)) {
      // Not in a folder this run writes: kept for one that does.
      kept << path;
      continue;
    }
    platform::FileStatus status;
    if (!platform::StatusOf(path, status, false)) {
      // Gone (taken its name, removed) or on a card that is not there now.
      if (errno != ENOENT)
        kept << path;
      else if (!platform::Exists(parent))
        kept << path;
      continue;
    }
    bool removed = false;
    if (IsTempFileName(path) && S_ISREG(status.Mode)) {
      removed = platform::RemoveFile(path);
    } else if (IsProbeFolderName(path) && S_ISDIR(status.Mode)) {
      // Only what the probe makes: plain files.
      const QList<platform::DiskEntry> entries = platform::FolderEntries(path);
      bool plain = true;
      for (const platform::DiskEntry &entry : entries)
        plain = plain && !entry.IsLink && entry.Kind == platform::DiskKind::File;
      if (!plain)
        continue;  // not what a probe leaves: left alone
      removed = true;
      for (const platform::DiskEntry &entry : entries)
        removed = platform::RemoveFile(path + u'/' + entry.Name) && removed;
      removed = removed && platform::RemoveFolder(path);
    } else {
      continue;  // something else stands at the name now: left alone
    }
    if (removed) {
      Lines << TryFormat(_("Removed what an interrupted run left: %s"), {ReadableName(path)});
    } else {
      failed(path);
      kept << path;
    }
  }
  if (kept.isEmpty()) {
    platform::RemoveFile(Record);
    return;
  }
  QByteArray data;
  for (const QString &path : std::as_const(kept))
    data += platform::NativeFileName(path).toHex() + '\n';
  platform::SaveFileAtomically(Record, data);
}

}  // namespace pholix
