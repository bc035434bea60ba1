#include "devicebackup/backuprun.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/quillory.h"
#include "core/quilloryrun.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/stoprequest.h"
#include "core/strings.h"
#include "core/translation.h"
#include "devicebackup/copynames.h"
#include "devicebackup/devicebrowser.h"
#include "devicebackup/leftovers.h"
#include "devicebackup/oldercopies.h"
#include "devicebackup/storedname.h"
#include "devices/portabledevice.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/streams/workfilerecord.h"
#include "engine/streams/writefilestream.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/workerhost.h"
#include "engine/workers/workerwait.h"
#include "platform/diskfiles.h"
#include "platform/filestatus.h"
#include "platform/savefile.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"
#include "program/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

void ToStandardError(const QString &Text)
{
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
  std::fflush(stderr);
}

QString DateTimeText(const QDateTime &Time)
{
  return Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// ---- Pieces of the run ----

QString ExpandDestPlaceholders(const QString &ADest, const QString &ADeviceName)
{
  // The text is cut at each "%device%" first, so that a device name is never read as holding
  // placeholders itself.
  const QString device = DevicePlaceholders[0];
  QStringList parts;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = ADest.indexOf(device, from, Qt::CaseInsensitive);
    parts << ADest.mid(from, at < 0 ? -1 : at - from);
    if (at < 0)
      break;
    from = at + device.size();
  }
  for (QString &part : parts) {
    for (size_t i = 1; i < DevicePlaceholders.size(); ++i) {
      const QString word = DevicePlaceholders[i];
      if (part.contains(word, Qt::CaseInsensitive))
        part.replace(word, ExpandDatePlaceholders(word, 0), Qt::CaseInsensitive);
    }
  }
  return parts.join(ADeviceName);
}

QDateTime DeviceFileTime(double LastWriteTime)
{
  return DateTimeToLocalQDateTime(LastWriteTime).toUTC();
}

bool InTimeSlot(const TTimePeriod &Period, const QDateTime &T, const QDate &Today)
{
  // The slot's dates are days of the local calendar, as the window shows the files' times.
  const QDateTime local = T.toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  switch (Period.Mode) {
    case tmAll:
      return true;
    case tmNewer:
      return Period.Dat1.isValid() && date >= Period.Dat1;
    case tmOlder:
      return Period.Dat2.isValid() && date < Period.Dat2;
    case tmSpan:
      return Period.Dat1.isValid() && Period.Dat2.isValid() && date >= Period.Dat1 &&
             date <= Period.Dat2;
    case tmToday:
      return date > Today || (date == Today && time >= Period.DayTime);
    case tmLastDays:
      return date >= Today.addDays(-Period.Days);
    case tmPrevDays:
      return date < Today.addDays(-Period.Days);
    default:
      return false;
  }
}

void TBackupLog::SetOnLine(TLineEvent Line, TLineEvent Replace)
{
  FOnLine = std::move(Line);
  FOnReplace = std::move(Replace);
}

void TBackupLog::AddLogLine(const QString &AText, int AIndent)
{
  FLines << Spaces(AIndent) + AText;
  if (FOnLine)
    FOnLine(FLines.last());
}

void TBackupLog::ReplaceLastLine(const QString &AText, int AIndent)
{
  if (FLines.isEmpty()) {
    AddLogLine(AText, AIndent);
    return;
  }
  FLines.last() = Spaces(AIndent) + AText;
  if (FOnReplace)
    FOnReplace(FLines.last());
}

void TBackupLog::Clear() { FLines.clear(); }

bool TBackupLog::Save(const QString &FileName, QString &Error) const
{
  QByteArray data("\xEF\xBB\xBF");
  for (const QString &line : FLines)
    data += line.toUtf8() + '\n';
  if (platform::SaveFileAtomically(FileName, data) == 0)
    return true;
  Error = TryFormat(_("Error writing to \"%s\""), {FileName}) + QStringLiteral(": ") +
          QString::fromLocal8Bit(strerror(errno));
  return false;
}

// ---- The run ----

namespace {

// Files of one folder copied by one worker batch at most, and their bytes: the window waits once
// per batch, and a batch holds little memory (each worker keeps one open source and one block).
constexpr int BatchFiles = 128;
constexpr int64_t BatchBytes = 8 * 1048576;
// The smallest block a worker reads with.
constexpr uint32_t SmallestBlock = 4096;

// The time a file's last write is compared with, as UTC: from the device's UTC time when it
// gives one, else from its local date-time.
QDateTime UtcDateTime(const timespec &Time)
{
  return QDateTime::fromSecsSinceEpoch(Time.tv_sec, Qt::UTC).addMSecs(Time.tv_nsec / 1000000);
}

QDateTime FileTimeOf(const TDeviceObjectProps &Props)
{
  if (Props.ModifiedTime)
    return UtcDateTime(FileTimeToTimespec(*Props.ModifiedTime));
  return Props.Modified ? DeviceFileTime(*Props.Modified) : QDateTime();
}

// Whether the copy Path (Suffix: what a compressed copy's name gets) holds the name of the device
// file Given inside: the name a copy gets inside now (InsideName), or its stored name, which
// copies of earlier releases hold.
bool HoldsNameOf(const QString &Path, const QString &Suffix, const QString &Given,
                 const TStoredName &Stored)
{
  const QString inside = InsideName(Given, Stored);
  return HoldsName(Path, Suffix, inside) ||
         (Stored.Name != inside && HoldsName(Path, Suffix, Stored.Name));
}

// What the proof of older copies reads of the files of Content.
TFolderClaims::TReadFile ReadFileOf(TPortableDeviceContent &Content)
{
  return [&Content](int Index, QDateTime &Time, int64_t &Size) {
    TPortableDeviceObject *object = Content.GetObject(Index);
    TDeviceObjectProps props;
    if (!object || object->Properties(props) < 0)
      return false;
    Time = FileTimeOf(props);
    Size = int64_t(props.Size);
    return true;
  };
}

}  // namespace

// The files of one folder waiting for their batch, with the log lines of those decided before.
struct TDeviceBackupRun::TBatch {
  struct TItem {
    QString Name;     // as the log shows it
    QStringList Notes;  // lines logged before the file's own (an older copy taken over)
    QString Line;     // the line of a file decided without a copy ("- Skipped: ...")
    QString Failure;  // a file that failed before its copy: why
    QString Action;   // "Copied" or "Updated"
    QByteArray Leaf;
    int File = -1;        // the file's index in the folder's Files
    std::optional<timespec> Time;  // the time the copy is to carry
    bool Queued = false;  // the batch's next worker copies it
  };
  std::unique_ptr<TWorkerBatch> Workers = std::make_unique<TWorkerBatch>();
  QList<TItem> Items;
  QSet<QByteArray> Leaves;
  // The leaves' names case-folded: a destination may take two of them for one file.
  QSet<QString> FoldedLeaves;
  int64_t Bytes = 0;
  bool Full() const { return Workers->Count() >= BatchFiles || Bytes >= BatchBytes; }
};

struct TUsedFolder {
  int Object = -1;
  platform::FileStatus Status;
};

struct TDeviceBackupRun::TFolderRun {
  TPortableDeviceContent *Content = nullptr;
  const TBackupOptions *Options = nullptr;
  TTextFilter Filter{true, true};
  QString DestRoot;  // the chosen destination, placeholders expanded
  QString RelBase;   // the selected folder's path below DestRoot
  QDate Today;
  int FileCount = 0;
  TBackupResult *Result = nullptr;
  // The folder whose files are copied, open (nullptr when it could not be made: Failure says
  // why), and its files waiting for their batch.
  std::shared_ptr<const TTargetPlace> Place;
  QString PlaceFailure;
  // The folder cannot be written (said once): its files are counted as failed, without a line
  // each.
  bool Stopped = false;
  QString PlacePath;
  TBatch Batch;
  // How the destination takes names.
  TStoredNameRules Rules;
  // The files of the open folder, also those the filter leaves out (their copies keep their
  // names), and the files that may have a copy under a name of the folder.
  TFolderClaims Claims;
  // The files of the open folder that a destination blind to letter case takes for one.
  QSet<QString> Twins;
  // The copies written in the open folder by this run, with the file each holds, and the names
  // the folder lists (read again once it changed).
  QHash<QByteArray, int> Written;
  QSet<QByteArray> Listed;
  bool ListedValid = false;
  // The copies of the open folder that were told to stay where they are (ToldKey).
  QSet<QString> Told;
  // The destination folders this run opened (by path), with the device folder each is for.
  QHash<QString, TUsedFolder> *UsedFolders = nullptr;
};

namespace {

// The key of the name Name of a destination folder in the copies told to stay: as the destination
// tells names apart.
QString ToldKey(const TStoredNameRules &Rules, const QString &Name)
{
  return Rules.CaseBlind ? Name.toCaseFolded() : Name;
}

// Whether the two statuses describe one file: the same identity, or - where a file system
// gives one file another identity under each name it takes for it (FUSE does) - the same kind,
// size and time.
bool OneFile(const platform::FileStatus &A, const platform::FileStatus &B)
{
  return (A.Device == B.Device && A.Inode == B.Inode) ||
         ((A.Mode & S_IFMT) == (B.Mode & S_IFMT) && A.Size == B.Size &&
          A.WriteTime.tv_sec == B.WriteTime.tv_sec && A.WriteTime.tv_nsec == B.WriteTime.tv_nsec);
}

// The names the folder Path lists.
QSet<QByteArray> ListedNames(const QString &Path)
{
  QSet<QByteArray> names;
  for (const QString &name : platform::FolderNames(Path))
    names.insert(NativeFileName(name));
  return names;
}

// The device is gone: the run stops with one line that says so.
[[noreturn]] void RaiseDeviceGone(TPortableDeviceContent &Content)
{
  QString name;
  if (TPortableDevice *device = Content.Device())
    name = device->DeviceName();
  throw EOleSysError(
      TryFormat(_("The portable device \"%s\" is no longer connected: the backup stops here"),
                {ReadableName(name)}),
      HResultFromWin32(platform::ERROR_NOT_READY));
}

}  // namespace

bool TDeviceBackupRun::DeviceGone(TFolderRun &Folder)
{
  TPortableDevice *device = Folder.Content->Device();
  return device && !device->Session().Connected();
}

void TDeviceBackupRun::CheckDevice(TFolderRun &Folder)
{
  if (!DeviceGone(Folder))
    return;
  RunBatch(Folder);
  RaiseDeviceGone(*Folder.Content);
}

void TDeviceBackupRun::TakeOverOlderFolder(TFolderRun &Folder, const QString &ParentRel,
                                           TPortableDeviceObject &Object, const TStoredName &Stored,
                                           const QSet<QString> &Twins)
{
  const QString older = OlderFolderName(*Folder.Content, Object, Stored, Folder.Rules, Twins);
  if (older.isEmpty())
    return;
  TTargetPlace place;
  QString message;
  if (OpenTargetFolder(Folder.DestRoot, ParentRel, place, message) != 0)
    return;
  platform::FileStatus status;
  const QByteArray from = NativeFileName(older);
  const QByteArray to = NativeFileName(Stored.Target);
  if (place.ReadStatusIn(to, status) == 0 || place.ReadStatusIn(from, status) != 0 ||
      !S_ISDIR(status.Mode))
    return;
  if (platform::RenameNoReplace(place.FolderFd(), from.constData(), place.FolderFd(),
                                to.constData()) == 0)
    FLog.AddLogLine(TryFormat(_("Older backup of the folder renamed: %s -> %s"),
                              {ReadableName(older), ReadableName(Stored.Target)}),
                    2);
}

int TDeviceBackupRun::CopyOfAnother(TFolderRun &Folder, const QByteArray &Leaf,
                                    const platform::FileStatus &Status, int File)
{
  if (Folder.Written.isEmpty())
    return -1;
  if (const auto written = Folder.Written.constFind(Leaf); written != Folder.Written.constEnd())
    return *written != File ? *written : -1;
  // A name the folder lists itself is a file of its own.
  if (ListsName(Folder, Leaf))
    return -1;
  const QString folded = platform::NameFromNative(Leaf).toCaseFolded();
  for (auto written = Folder.Written.constBegin(); written != Folder.Written.constEnd();
       ++written) {
    platform::FileStatus status;
    if (*written != File &&
        (platform::NameFromNative(written.key()).toCaseFolded() == folded ||
         (Folder.Place->ReadStatusIn(written.key(), status) == 0 && OneFile(status, Status))))
      return *written;
  }
  return -1;
}

bool TDeviceBackupRun::ListsName(TFolderRun &Folder, const QByteArray &Leaf)
{
  if (!Folder.ListedValid) {
    Folder.Listed = ListedNames(Folder.PlacePath);
    Folder.ListedValid = true;
  }
  return Folder.Listed.contains(Leaf);
}

void TDeviceBackupRun::SettleNames(TFolderRun &Folder, const QStringList &Names)
{
  for (const QString &name : Names) {
    if (Folder.Batch.Leaves.contains(NativeFileName(name)) ||
        Folder.Batch.FoldedLeaves.contains(name.toCaseFolded())) {
      RunBatch(Folder);
      return;
    }
  }
}

bool TDeviceBackupRun::RenameCopy(TFolderRun &Folder, const QString &From, const QString &Given,
                                  const TStoredName &Stored, const QString &Suffix)
{
  const QString &To = Stored.Target;
  SettleNames(Folder, {From, To});
  // A compressed copy holds its name inside: renamed, it would give its old name on restore.
  if (!HoldsNameOf(CombinePath(Folder.PlacePath, From), Suffix, Given, Stored))
    return false;
  Folder.ListedValid = false;
  const QByteArray from = NativeFileName(From), to = NativeFileName(To);
  platform::FileStatus before, after;
  const bool known = Folder.Place->ReadStatusIn(from, before) == 0;
  if (platform::RenameNoReplace(Folder.Place->FolderFd(), from.constData(),
                                Folder.Place->FolderFd(), to.constData()) != 0)
    return false;
  // A file system that renames without replacing by a link and a removal (fusefat) gives the
  // copy the time of the rename: it gets its own time back, else it would pass for newer than
  // the file.
  if (known && Folder.Place->ReadStatusIn(to, after) == 0 &&
      (after.WriteTime.tv_sec != before.WriteTime.tv_sec ||
       after.WriteTime.tv_nsec != before.WriteTime.tv_nsec))
    SetWriteTimeAt(Folder.Place->FolderFd(), to, before.WriteTime);
  return true;
}

QString TDeviceBackupRun::TakeOverOlderFile(TFolderRun &Folder, int File, const TStoredName &Stored,
                                            QStringList &Notes)
{
  // An older version stored the file under its safe name, numbered where another file of the
  // folder had that name. Such a copy is this file's when it proves to be (OwnerOf): it is
  // renamed, never copied once more.
  if (File < 0)
    return QString();
  const TFolderClaims::TFile &file = Folder.Claims.Files()[File];
  for (const QString &older : Folder.Claims.OlderNames(File, Stored)) {
    SettleNames(Folder, {older});
    platform::FileStatus status;
    // Never a copy this run wrote for another file, where the destination takes the name for it.
    if (Folder.Place->ReadStatusIn(NativeFileName(older), status) != 0 || !S_ISREG(status.Mode) ||
        CopyOfAnother(Folder, NativeFileName(older), status, File) >= 0)
      continue;
    const int owner = Folder.Claims.OwnerOf(older, status, ReadFileOf(*Folder.Content),
                                            ListsName(Folder, NativeFileName(older)));
    if (owner < 0 && !Folder.Claims.IsStoredName(older) &&
        !Folder.Told.contains(ToldKey(Folder.Rules, older))) {
      // No file is proven to be that copy, and none is stored under its name: it stays. It is
      // named as the folder lists it (a destination blind to letter case finds it under any case).
      Folder.Told.insert(ToldKey(Folder.Rules, older));
      QString listed = older;
      if (!ListsName(Folder, NativeFileName(older))) {
        for (const QByteArray &name : std::as_const(Folder.Listed))
          if (ToldKey(Folder.Rules, platform::NameFromNative(name)) == ToldKey(Folder.Rules, older))
            listed = platform::NameFromNative(name);
      }
      Notes << TryFormat(_("Older backup %s is not proven to be this file's copy: it is kept"),
                         {ReadableName(listed)});
    }
    if (owner != File)
      continue;
    if (RenameCopy(Folder, older, file.Given, Stored, file.Suffix))
      return older;
  }
  return QString();
}

QString TDeviceBackupRun::StoredFolderPath(TFolderRun &Folder, TPortableDeviceObject &Object)
{
  // The storage and the folders down to Object, each under its stored name.
  QList<TPortableDeviceObject *> chain;
  for (TPortableDeviceObject *object = &Object; object && object->ObjectType() != otDevice;
       object = Folder.Content->GetObject(object->ParentIndex())) {
    chain.prepend(object);
    if (object->ObjectType() == otRoot || chain.size() > Folder.Content->ObjectCount())
      break;
  }
  QString rel;
  for (TPortableDeviceObject *object : std::as_const(chain)) {
    TPortableDeviceObject *parent = Folder.Content->GetObject(object->ParentIndex());
    const QSet<QString> twins =
        parent ? CaseTwins(*parent, *Folder.Options, Folder.Rules) : QSet<QString>();
    const TStoredName stored = StoredFolderName(*object, Folder.Rules, twins);
    TakeOverOlderFolder(Folder, rel, *object, stored, twins);
    rel = rel.isEmpty() ? stored.Target : rel + u'/' + stored.Target;
  }
  return rel;
}

TDeviceBackupRun::TDeviceBackupRun(TPrompts &Prompts, TBackupLog &Log)
    : FPrompts(Prompts), FLog(Log)
{
}

TDeviceBackupRun::~TDeviceBackupRun() = default;

void TDeviceBackupRun::SetOnFolder(std::function<void(const QString &)> Handler)
{
  FOnFolder = std::move(Handler);
}

TBackupResult TDeviceBackupRun::Run(TPortableDevice &Device, const QList<int> &Folders,
                                    const TBackupOptions &Options)
{
  TBackupResult result;
  if (FRunning) {
    result.Refused = true;
    return result;
  }
  FRunning = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FRunning};

  if (Folders.isEmpty()) {
    FLog.AddLogLine(_("No directory selected"), 0);
    result.NoFolder = true;
    return result;
  }
  if (QFileInfo(Options.Destination.trimmed()).isRelative()) {
    // No folder to write into: nothing is written anywhere else (the working folder).
    const QString text =
        TryFormat(_("Invalid destination directory: \"%s\""), {Options.Destination});
    result.NoDestination = true;
    FLog.AddLogLine(QStringLiteral("*** ") + text, 0);
    if (FUnattended)
      ToStandardError(text);
    else
      FPrompts.ShowError(text);
    return result;
  }
  if (!FHost)
    FHost = std::make_unique<TWorkerHost>();
  // What this run makes and removes again itself is noted, so that the next run removes it
  // should this one be killed; what killed runs left is removed in the folders this one writes.
  std::unique_ptr<TWorkFileRecord> leftovers;
  if (!FRecordFolder.isEmpty()) {
    leftovers = std::make_unique<TWorkFileRecord>(FRecordFolder);
    QString error;
    if (!leftovers->Begin(error)) {
      FLog.AddLogLine(QStringLiteral("  *** ") + error, 0);
      leftovers.reset();
    }
  }
  const TWorkFileNoting noting(leftovers.get());
  FLeftovers = leftovers.get();
  const auto forget = qScopeGuard([this] { FLeftovers = nullptr; });
  try {
    const QString deviceName = Device.DeviceName();
    QHash<QString, TUsedFolder> usedFolders;
    for (const int index : Folders) {
      TFolderRun folder;
      folder.UsedFolders = &usedFolders;
      folder.Content = Device.Content();
      folder.Options = &Options;
      folder.Result = &result;
      ApplyFilterOptions(Options, folder.Filter);
      TPortableDeviceObject *object = folder.Content->GetObject(index);
      if (!object)
        continue;
      folder.DestRoot = ExpandDestPlaceholders(Options.Destination, deviceName);
      std::function<void(const QString &)> probed;
      if (FLeftovers) {
        // Below the fixed part of the destination: a dated one is another folder every day.
        for (const QString &line : FLeftovers->RemoveLeftBehind(
                 pholix::FixedDestinationFolder(Options.Destination, deviceName)))
          FLog.AddLogLine(line, line.startsWith(u' ') ? 0 : 2);
        probed = [this](const QString &Path) { FLeftovers->Note(Path); };
      }
      folder.Rules = DestinationNameRules(folder.DestRoot, CompressedSuffix(Options), probed);
      if (FLeftovers)
        FLeftovers->Settled();
      folder.RelBase = StoredFolderPath(folder, *object);
      FLog.AddLogLine(_("Destination directory") + QStringLiteral(": ") +
                          ReadableName(CombinePath(folder.DestRoot, folder.RelBase)),
                      2);
      CopyFolder(folder, index, QString());
      FLog.AddLogLine(FormatCountText(_("No files copied"), _("1 file copied"),
                                      _("%u files copied"), folder.FileCount, true),
                      2);
    }
    // Several folders: what they came to together.
    if (Folders.size() > 1) {
      QString total = _("Total") + QStringLiteral(": ") +
                      FormatCountText(_("No files copied"), _("1 file copied"),
                                      _("%u files copied"), result.Copied, true);
      if (result.Failed > 0)
        total += QStringLiteral(", ") + FormatCountText(QString(), _("1 file failed"),
                                                        _("%u files failed"), result.Failed, true);
      FLog.AddLogLine(total, 2);
    }
  } catch (const EOleSysError &e) {
    // The device failed (unplugged, locked): the run ends here and says why.
    result.DeviceError = e.Message();
    const QString text = QStringLiteral("  *** ") + e.Message();
    FLog.AddLogLine(text, 0);
    if (FUnattended)
      ToStandardError(e.Message());
    else
      FPrompts.ShowError(e.Message());
  }
  return result;
}

bool TDeviceBackupRun::FolderOfAnother(TFolderRun &Folder, const QString &ParentRel,
                                       const QString &Name, int Object)
{
  if (!Folder.UsedFolders || Folder.UsedFolders->isEmpty())
    return false;
  const QString parent = CombinePath(Folder.DestRoot, ParentRel);
  const QString path = CombinePath(parent, Name);
  if (const auto used = Folder.UsedFolders->constFind(path); used != Folder.UsedFolders->constEnd())
    return used->Object != Object;
  platform::FileStatus status;
  if (!platform::StatusOf(path, status, false) || !S_ISDIR(status.Mode))
    return false;
  // A folder the parent lists under this very name is a folder of its own.
  if (ListedNames(parent).contains(NativeFileName(Name)))
    return false;
  const qsizetype slash = path.lastIndexOf(u'/');
  for (auto used = Folder.UsedFolders->constBegin(); used != Folder.UsedFolders->constEnd();
       ++used) {
    const qsizetype usedSlash = used.key().lastIndexOf(u'/');
    if (used->Object != Object && used.key().left(usedSlash) == path.left(slash) &&
        ((used->Status.Device == status.Device && used->Status.Inode == status.Inode) ||
         used.key().mid(usedSlash + 1).toCaseFolded() == Name.toCaseFolded()))
      return true;
  }
  return false;
}

void TDeviceBackupRun::OpenFolderPlace(TFolderRun &Folder, const QString &RelDir, int Object)
{
  Folder.Place.reset();
  Folder.PlaceFailure.clear();
  Folder.Stopped = false;
  Folder.PlacePath = CombinePath(Folder.DestRoot, RelDir);
  // The folder named is the one that refused: the nearest that exists at or above the place.
  const auto refused = [&Folder](const QString &Message) {
    QString folder = QDir::cleanPath(Folder.PlacePath);
    while (!platform::Exists(folder) && folder != QStringLiteral("/"))
      folder = GetParentDirectory(folder);
    Folder.PlaceFailure = ReadableName(folder) + QStringLiteral(": ") + Message;
  };
  // The chosen destination is made as given; every folder below it one level at a time,
  // never through a link (OpenTargetPlace).
  if (!platform::MakeFolders(Folder.DestRoot)) {
    refused(SystemErrorText(platform::LastWinError()));
    return;
  }
  auto place = std::make_shared<TTargetPlace>();
  QString message;
  const uint32_t code = RelDir.isEmpty()
                            ? OpenTargetFolder(Folder.DestRoot, QString(), *place, message)
                            : OpenTargetPlace(Folder.DestRoot, RelDir, true, true, *place, message);
  if (code != 0) {
    refused(message);
    return;
  }
  TUsedFolder used;
  used.Object = Object;
  if (Folder.UsedFolders && platform::StatusOf(Folder.PlacePath, used.Status, false))
    Folder.UsedFolders->insert(Folder.PlacePath, used);
  Folder.Place = std::move(place);
}

void TDeviceBackupRun::CopyFolder(TFolderRun &Folder, int AIndex, const QString &ARelPath)
{
  const QString relDir = CombinePath(Folder.RelBase, ARelPath);
  TPortableDeviceObject *object = Folder.Content->GetObject(AIndex);
  if (!object)
    return;
  // A stop request (a termination signal) ends the run before the next folder or file.
  const int count = object->ChildCount();
  const QSet<QString> twins = CaseTwins(*object, *Folder.Options, Folder.Rules);
  for (int i = 0; i < count && StopSignal() == 0; ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (!child || child->ObjectType() != otFolder)
      continue;
    TStoredName stored = StoredFolderName(*child, Folder.Rules, twins);
    TakeOverOlderFolder(Folder, relDir, *child, stored, twins);
    if (!twins.contains(child->GivenName()) &&
        FolderOfAnother(Folder, relDir, stored.Target, child->Index())) {
      // The destination takes the name for a folder another device folder is stored in: this
      // one goes to its marked name.
      const TStoredName marked =
          StoredNameOf(child->GivenName(), true, QString(), Folder.Rules, true);
      FLog.AddLogLine(TryFormat(_("The folder %s would be stored in the folder %s of another "
                                  "device folder: it is stored as %s"),
                                {ReadableName(child->GivenName()), ReadableName(stored.Target),
                                 ReadableName(marked.Target)}),
                      2);
      stored = marked;
    }
    CopyFolder(Folder, child->Index(), CombinePath(ARelPath, stored.Target));
  }
  if (StopSignal() != 0)
    return;
  // Made (an empty folder too) and opened once for all its files.
  OpenFolderPlace(Folder, relDir, AIndex);
  Folder.Today = QDate::currentDate();
  const QString path = ReadablePath(object->GivenPath().join(u'/'), u'/');
  const QString stored = CombinePath(Folder.RelBase, ARelPath);
  FLog.AddLogLine(_("Subdirectory") + QStringLiteral(": ") + path +
                      (object->GivenPath().join(u'/') == stored
                           ? QString()
                           : QStringLiteral(" ") +
                                 TryFormat(_("(stored as %s)"), {ReadablePath(stored, u'/')})),
                  2);
  if (!Folder.Place)
    StopFolder(Folder, Folder.PlaceFailure);
  if (FOnFolder)
    FOnFolder(path);
  // Every file's target and the names older versions stored it under, also of those the
  // filter leaves out: their copies keep their names.
  Folder.Claims.Clear(Folder.Rules);
  Folder.Written.clear();
  Folder.Told.clear();
  Folder.ListedValid = false;
  Folder.Twins = twins;
  for (int i = 0; i < count; ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (!child || child->ObjectType() != otFile)
      continue;
    TFolderClaims::TFile file;
    file.Index = child->Index();
    file.Given = child->GivenName();
    file.Suffix = SuffixOf(*Folder.Options, file.Given);
    file.Stored =
        StoredNameOf(file.Given, false, file.Suffix, Folder.Rules, twins.contains(file.Given));
    Folder.Claims.Add(file);
  }
  // A file with a copy under its own name had it there before this run began.
  Folder.Claims.ClaimNames([&Folder](const QString &Target) {
    platform::FileStatus status;
    return Folder.Place && Folder.Place->ReadStatusIn(NativeFileName(Target), status) == 0 &&
           S_ISREG(status.Mode);
  });
  for (int i = 0; i < count && StopSignal() == 0; ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (child && child->ObjectType() == otFile)
      CopyFile(Folder, child->Index());
  }
  RunBatch(Folder);
  Folder.Place.reset();
}

void TDeviceBackupRun::CopyFile(TFolderRun &Folder, int AIndex)
{
  TPortableDeviceObject *object = Folder.Content->GetObject(AIndex);
  const TBackupOptions &options = *Folder.Options;
  // One reading of the file's properties serves every decision below.
  TDeviceObjectProps props;
  const HRESULT propsResult = object->Properties(props);
  // The file as the device names it: filtered, logged and stored by that name.
  const QString given = object->GivenName();
  const QString ext = GetExtensionPart(given);
  const QDateTime fileTime = propsResult >= 0 ? FileTimeOf(props) : QDateTime();
  const bool dated = fileTime.isValid();
  if (!Folder.Filter.MatchesFilter(given))
    return;
  if (options.TimeSlot.Mode != tmAll &&
      (!dated || !InTimeSlot(options.TimeSlot, fileTime, Folder.Today)))
    return;

  const bool zip = options.Compress && options.CompressAsZip;
  const bool compress = options.Compress && !IsNoCompType(options.NoCompTypes, ext);
  // The name in the backup (and in a gzip header or zip member) and the target's name.
  const QString suffix = SuffixOf(options, given);
  const int self = Folder.Claims.FileOf(AIndex);
  TBatch::TItem item;
  item.File = self;
  if (Folder.Stopped) {
    ++Folder.Result->Failed;
    return;
  }
  // The stored name; a second one where the destination takes it for a copy this run wrote for
  // another file of the folder.
  bool marked = Folder.Twins.contains(given);
  TStoredName stored;
  platform::FileStatus status;
  bool exists = false;
  bool own = false;
  if (!marked) {
    // A copy under the file's marked name (a name no other file is stored under) is the file's:
    // an earlier run stored it there and kept what stood at its name.
    const TStoredName markedName = StoredNameOf(given, false, suffix, Folder.Rules, true);
    if (markedName.Target != StoredNameOf(given, false, suffix, Folder.Rules).Target) {
      SettleNames(Folder, {markedName.Target});
      marked = Folder.Place->ReadStatusIn(NativeFileName(markedName.Target), status) == 0 &&
               S_ISREG(status.Mode);
    }
  }
  // A task that never overwrites keeps a copy that is not proven to be this file's: the file
  // goes to its marked name (a name of its own) and the copy stays.
  for (bool again = true; again;) {
    again = false;
    for (;;) {
      stored = StoredNameOf(given, false, suffix, Folder.Rules, marked);
      item.Name = ShownName(given, stored);
      if (!TTargetPlace::TargetNameFits(stored.Target)) {
        item.Failure = TryFormat(U_("Unsafe name \"%s\""), {item.Name});
        Folder.Batch.Items.append(item);
        return;
      }
      item.Leaf = NativeFileName(stored.Target);
      // Should two stored names meet, the later file is judged once the earlier one is written.
      SettleNames(Folder, {stored.Target});
      // What stands at the target's name is judged itself, never what a link there leads to.
      exists = Folder.Place->ReadStatusIn(item.Leaf, status) == 0 && !S_ISDIR(status.Mode);
      const int written = exists ? CopyOfAnother(Folder, item.Leaf, status, self) : -1;
      if (written < 0)
        break;
      const QString other = Folder.Claims.Files()[written].Given;
      if (marked) {
        item.Failure = TryFormat(_("The destination stores %s and %s in one file"),
                                 {ReadableName(other), ReadableName(given)});
        Folder.Batch.Items.append(item);
        return;
      }
      item.Notes << TryFormat(_("%s would be stored in the copy of %s: it is stored under a "
                                "marked name"),
                              {ReadableName(given), ReadableName(other)});
      marked = true;
    }
    if (self >= 0 && stored.Target != Folder.Claims.Files()[self].Stored.Target) {
      // The marked name is the file's from here on: a copy found under it is its own.
      Folder.Claims.SetStored(self, stored);
    }

    // A copy at the target's name counts as this file's only where it is (OwnerOf); another
    // file's copy goes to that file's name where it is free, else it is replaced (kept where
    // the task never overwrites).
    own = exists;
    if (exists && S_ISREG(status.Mode)) {
      const int owner = Folder.Claims.OwnerOf(stored.Target, status, ReadFileOf(*Folder.Content),
                                              ListsName(Folder, item.Leaf));
      if (owner != self) {
        own = false;
        const TFolderClaims::TFile *other = owner >= 0 ? &Folder.Claims.Files()[owner] : nullptr;
        if (other &&
            RenameCopy(Folder, stored.Target, other->Given, other->Stored, other->Suffix)) {
          item.Notes << TryFormat(_("Older backup renamed: %s -> %s"),
                                  {ReadableName(stored.Target), ReadableName(other->Stored.Target)});
          exists = Folder.Place->ReadStatusIn(item.Leaf, status) == 0 && !S_ISDIR(status.Mode);
        } else if (options.Overwrite == omNone && !marked) {
          item.Notes << TryFormat(_("Older backup %s is not proven to be this file's copy: it is "
                                    "kept, and the file is stored under a marked name"),
                                  {ReadableName(stored.Target)});
          Folder.Told.insert(ToldKey(Folder.Rules, stored.Target));
          marked = again = true;
        } else if (options.Overwrite == omNone) {
          item.Failure = TryFormat(_("Older backup %s is not proven to be this file's copy: it is "
                                     "kept, and the file is not copied"),
                                   {ReadableName(stored.Target)});
          Folder.Batch.Items.append(item);
          return;
        } else {
          item.Notes << TryFormat(_("Older backup %s is not proven to be this file's copy: it is "
                                    "replaced"),
                                  {ReadableName(stored.Target)});
        }
      } else if (!HoldsNameOf(CombinePath(Folder.PlacePath, stored.Target), suffix, given,
                              stored)) {
        own = false;
        if (options.Overwrite != omNone) {
          item.Notes << TryFormat(_("Older backup %s holds another name inside: it is replaced"),
                                  {ReadableName(stored.Target)});
        } else if (!marked) {
          item.Notes << TryFormat(_("Older backup %s holds another name inside: it is kept, and "
                                    "the file is stored under a marked name"),
                                  {ReadableName(stored.Target)});
          Folder.Told.insert(ToldKey(Folder.Rules, stored.Target));
          marked = again = true;
        } else {
          item.Failure = TryFormat(_("Older backup %s holds another name inside: it is kept, and "
                                     "the file is not copied"),
                                   {ReadableName(stored.Target)});
          Folder.Batch.Items.append(item);
          return;
        }
      }
    }
  }
  const QString &targetName = stored.Target;
  if (!exists) {
    const QString older = TakeOverOlderFile(Folder, self, stored, item.Notes);
    if (!older.isEmpty()) {
      item.Notes << TryFormat(_("Older backup renamed: %s -> %s"),
                              {ReadableName(older), ReadableName(targetName)});
      exists = own = Folder.Place->ReadStatusIn(item.Leaf, status) == 0 && !S_ISDIR(status.Mode);
    }
  }
  bool copy = true;
  if (own && options.Overwrite == omNone)
    copy = false;
  else if (own && options.Overwrite == omOlder) {
    // A destination that keeps coarser times (FAT, exFAT through FUSE) gives a copy up to its
    // time step less than the file's: that is the file's own copy, not an older one.
    copy = dated && UtcDateTime(status.WriteTime).addSecs(Folder.Rules.TimeStep) < fileTime;
  }
  if (!copy) {
    // The copy there is this file's for the rest of the run: no other file ends in it.
    Folder.Written.insert(item.Leaf, self);
    item.Line = QStringLiteral("- ") + _("Skipped") + QStringLiteral(": ") + item.Name;
    Folder.Batch.Items.append(item);
    return;
  }
  item.Action = own ? _("Updated") : _("Copied");

  TFileData data;
  HRESULT hr = propsResult;
  if (hr >= 0)
    hr = object->GetFileStream(data.StreamData);
  if (hr < 0) {
    CheckDevice(Folder);
    item.Failure = DeviceResultMessage(hr);
    Folder.Batch.Items.append(item);
    return;
  }
  data.FileName = InsideName(given, stored);
  data.FileSize = int64_t(props.Size);
  data.FileAttr = FILE_ATTRIBUTE_NORMAL;
  if (props.ModifiedTime) {
    data.TimeStamps.Valid = true;
    data.TimeStamps.LastWriteTime = data.TimeStamps.LastAccessTime = *props.ModifiedTime;
  } else if (props.Modified) {
    data.TimeStamps.SetTimeStamps(data.CreationDateTime(), *props.Modified);
  }
  if (data.TimeStamps.Valid)
    item.Time = FileTimeToTimespec(data.TimeStamps.LastWriteTime);
  // Small files are read with a block of their size: a batch keeps little memory.
  const int64_t block = std::max<int64_t>(
      SmallestBlock, (data.FileSize + SmallestBlock) & ~int64_t(SmallestBlock - 1));
  data.StreamData.BufferSize = uint32_t(std::min<int64_t>(data.StreamData.BufferSize, block));

  TCopyOptions copyOptions{coOverwrite, coTimeStamp};
  if (zip)
    copyOptions.Include(coZipCompress);
  if (compress)
    copyOptions.Include(coCompress);
  auto worker = std::make_unique<TWinCopyThread>(data, CombinePath(Folder.PlacePath, targetName),
                                                 nullptr, copyOptions);
  TCopyThread::TKnownFiles known;
  known.Folder = Folder.Place;
  known.Leaf = item.Leaf;
  known.TargetExists = exists;
  known.Target = status;
  worker->SetKnownFiles(std::move(known));
  item.Queued = true;
  Folder.Batch.Workers->Add(std::move(worker));
  Folder.Batch.Leaves.insert(item.Leaf);
  Folder.Batch.FoldedLeaves.insert(targetName.toCaseFolded());
  Folder.Batch.Bytes += data.FileSize;
  Folder.Batch.Items.append(item);
  if (Folder.Batch.Full())
    RunBatch(Folder);
}

void TDeviceBackupRun::StopFolder(TFolderRun &Folder, const QString &Failure)
{
  Folder.Stopped = true;
  FLog.AddLogLine(QStringLiteral("  *** ") + Failure + QStringLiteral(" - ") +
                      _("the files of this folder are not backed up"),
                  0);
}

void TDeviceBackupRun::RunBatch(TFolderRun &Folder)
{
  TBatch batch;
  std::swap(batch, Folder.Batch);
  if (batch.Workers->Count() > 0) {
    RunWorkerAndWait(*batch.Workers, *FHost);
    Folder.ListedValid = false;
    // Every copy of the batch took its name or was removed.
    if (FLeftovers)
      FLeftovers->Settled();
  }
  const TWorkerBatch &workers = *batch.Workers;
  int next = 0;
  // A device that went away fails every file from here on: the run ends with one line, once the
  // copies the batch did make are logged and counted.
  bool gone = false;
  for (const TBatch::TItem &item : std::as_const(batch.Items)) {
    for (const QString &note : item.Notes)
      FLog.AddLogLine(note, 6);
    if (!item.Line.isEmpty()) {
      FLog.AddLogLine(item.Line, 4);
      continue;
    }
    QString failure = item.Failure;
    bool folderRefused = false;
    if (item.Queued) {
      const TWinCopyThread &worker = static_cast<const TWinCopyThread &>(workers.Worker(next++));
      const int code = worker.Done() ? worker.ErrorCode() : int(ecError | ceUserBreak);
      if (code != 0 && (code & 0xF00) != ecWarning) {
        failure = worker.SysErrorMsg().isEmpty() ? worker.ErrorText() : worker.SysErrorMsg();
        // Each file is written as a new file in the folder: a folder that takes no new file
        // (no permission, a read-only file system) refuses all of them.
        folderRefused = !platform::HasAccess(Folder.PlacePath, W_OK | X_OK) &&
                        (errno == EACCES || errno == EROFS || errno == EPERM);
      }
    }
    if (!failure.isEmpty()) {
      if (item.Queued && !gone)
        gone = DeviceGone(Folder);
      if (gone)
        continue;
      // A failed copy leaves the target as it was: no time stamp, no attribute, no "Copied".
      ++Folder.Result->Failed;
      if (Folder.Stopped)
        continue;
      if (folderRefused) {
        StopFolder(Folder, ReadableName(Folder.PlacePath) + QStringLiteral(": ") + failure);
        continue;
      }
      FLog.AddLogLine(QStringLiteral("* ") + _("Failed") + QStringLiteral(": ") + item.Name, 4);
      FLog.AddLogLine(QStringLiteral("  *** ") + failure, 0);
      continue;
    }
    FLog.AddLogLine(QStringLiteral("+ ") + item.Action + QStringLiteral(": ") + item.Name, 4);
    ++Folder.FileCount;
    ++Folder.Result->Copied;
    if (item.Queued) {
      const TWinCopyThread &worker = static_cast<const TWinCopyThread &>(workers.Worker(next - 1));
      const int code = worker.ErrorCode();
      // A finishing step that did not take: the copy is made all the same, the log says so.
      if ((code & 0xF00) == ecWarning && (code & 0xFF) != ceSetTimestamp)
        FLog.AddLogLine(QStringLiteral("  *** ") + worker.ErrorText(), 0);
      // The time as the destination keeps it, once the copy is closed and has its name (some
      // file systems give a copy the present time as it is closed): set again where it is not
      // the file's.
      platform::FileStatus status;
      if (item.Time && Folder.Place &&
          (Folder.Place->ReadStatusIn(item.Leaf, status) != 0 ||
           std::abs(int64_t(status.WriteTime.tv_sec) - int64_t(item.Time->tv_sec)) > 2)) {
        if (const uint32_t error = SetWriteTimeAt(Folder.Place->FolderFd(), item.Leaf, *item.Time))
          FLog.AddLogLine(
              QStringLiteral("  *** ") +
                  TryFormat(_("%s: the copy's time could not be set: %s"),
                            {ReadableName(CombinePath(Folder.PlacePath,
                                                      platform::NameFromNative(item.Leaf))),
                             SystemErrorText(error)}),
              0);
      }
      Folder.Written.insert(item.Leaf, item.File);
    }
    if (Folder.Options->ArchBit && Folder.Place)
      Folder.Place->ClearReadOnlyIn(item.Leaf);
  }
  if (gone)
    RaiseDeviceGone(*Folder.Content);
}

// ---- Devices and tasks ----

TDeviceLogLine LogLineOf(TBackupLog &Log)
{
  return [&Log](const QString &Text, int Indent, bool ReplaceLast) {
    if (ReplaceLast)
      Log.ReplaceLastLine(Text, Indent);
    else
      Log.AddLogLine(Text, Indent);
  };
}

int FindTaskDevice(TPortableDeviceManager &Manager, const QString &DeviceName,
                   const QString &DeviceSerial, QString *Ambiguity)
{
  const int count = Manager.DeviceCount();
  QStringList serials;
  for (int i = 0; i < count; ++i) {
    QString serial;
    try {
      if (TPortableDevice *device = Manager.GetDevice(i))
        serial = device->SerialNumber();
    } catch (const EOleSysError &) {
      // A device that cannot be opened now is told apart by its name only.
    }
    serials << serial;
  }
  if (!DeviceSerial.isEmpty()) {
    for (int i = 0; i < count; ++i)
      if (serials[i] == DeviceSerial)
        return i;
  }
  QList<int> named;
  for (int i = 0; i < count; ++i) {
    if (QString::compare(Manager.DeviceList().Data(i).FriendlyName, DeviceName,
                         Qt::CaseInsensitive) != 0)
      continue;
    // A device of that name with another serial number is another device.
    if (!DeviceSerial.isEmpty() && !serials[i].isEmpty())
      continue;
    named << i;
  }
  if (named.isEmpty())
    return -1;
  if (named.size() > 1 && Ambiguity) {
    const QString serial = serials[named.first()];
    *Ambiguity = TryFormat(_("%u connected devices are named \"%s\": the first, %s, was taken"),
                           {int(named.size()), DeviceName,
                            serial.isEmpty() ? _("without serial number")
                                             : TryFormat(_("serial number %s"), {serial})});
  }
  return named.first();
}

int TaskFolderIndex(const TPortableDeviceContent &Content, const QString &Dir)
{
  const QStringList names = TaskDirNames(Dir);
  QList<TPortableDeviceObject *> level;
  for (int i = 0; TPortableDeviceObject *root = Content.GetRootObject(i); ++i)
    level << root;
  TPortableDeviceObject *found = nullptr;
  for (const QString &name : names) {
    // The device's own name; else, for a task of an older version, the name made safe as it
    // was kept, exactly and then ignoring case.
    found = nullptr;
    for (int pass = 0; pass < 3 && !found; ++pass) {
      for (TPortableDeviceObject *object : std::as_const(level)) {
        const bool fits = pass == 0 ? object->GivenName() == name
                          : pass == 1
                              ? object->DisplayName() == name
                              : object->DisplayName().compare(name, Qt::CaseInsensitive) == 0;
        if (fits) {
          found = object;
          break;
        }
      }
    }
    if (!found)
      return -1;
    level.clear();
    for (int i = 0; i < found->ChildCount(); ++i)
      if (TPortableDeviceObject *child = found->GetChild(i); child && child->ObjectType() != otFile)
        level << child;
  }
  return found ? found->Index() : -1;
}

QString TaskFolderText(TPortableDeviceObject &Folder) { return TaskDirText(Folder.GivenPath()); }

QList<int> TaskFolderIndexes(const TPortableDeviceContent &Content, const QStringList &Dirs)
{
  QList<int> result;
  for (const QString &dir : Dirs) {
    const int index = TaskFolderIndex(Content, dir);
    if (index >= 0 && !result.contains(index))
      result << index;
  }
  return result;
}

int LoadDeviceList(TPortableDeviceManager &Manager, TBackupLog &Log, const QString &Header,
                   bool Unattended)
{
  Log.Clear();
  if (!Header.isEmpty())
    Log.AddLogLine(Header, 0);
  Log.AddLogLine(_("Loading device list"), 2);
  try {
    Manager.Refresh();
  } catch (const EOleSysError &e) {
    Log.AddLogLine(QStringLiteral("*** ") + e.Message(), 0);
    if (Unattended)
      ToStandardError(e.Message());
  }
  Log.AddLogLine(FormatCountText(_("No portable device found"), _("1 portable device found"),
                                 _("%u portable devices found"), Manager.DeviceCount(), true),
                 4);
  return Manager.DeviceCount();
}

TPortableDevice *OpenTaskDevice(TPortableDeviceManager &Manager, const TDeviceTask &Task,
                                TBackupLog &Log, TPrompts *Prompts)
{
  for (;;) {
    QString ambiguity;
    const int index = FindTaskDevice(Manager, Task.DeviceName, Task.DeviceSerial, &ambiguity);
    if (!ambiguity.isEmpty())
      Log.AddLogLine(QStringLiteral("*** ") + ambiguity, 0);
    TPortableDevice *device = index >= 0 ? Manager.GetDevice(index) : nullptr;
    if (device) {
      ReadDeviceContent(*device, LogLineOf(Log));
      TPortableDeviceContent &content = *device->Content();
      if (content.ObjectCount() > 1)
        return device;
    }
    if (!Prompts ||
        !Prompts->Confirm(TryFormat(_("Portable device \"%s\" is not ready!"), {Task.DeviceName}) +
                          u'\n' + _("Please connect it to the computer and activate the device!") +
                          u'\n' + _("Continue?")))
      break;
    LoadDeviceList(Manager, Log, QString(), false);
  }
  // The manager may hold the last device opened while the serial numbers were read: it is not
  // the task's device.
  Manager.GetDevice(-1);
  return nullptr;
}

// ---- Unattended run ----

QString MissingFolderLine(const QString &Dir)
{
  return QStringLiteral("  *** ") + TryFormat(_("Directory not found on the device: %s"),
                                              {ReadablePath(TaskDirNames(Dir).join(u'/'), u'/')});
}

QString RunStartLine(const QDateTime &Start, const QString &TaskName)
{
  QString line = QStringLiteral("==> ") + _("Start: ") + DateTimeText(Start);
  if (!TaskName.isEmpty())
    line += QStringLiteral(" - ") + _("Backup task") + QStringLiteral(": ") +
            QFileInfo(TaskName).fileName();
  return line;
}

QString RunEndLine(const QDateTime &Start, const QDateTime &End)
{
  const qint64 secs = Start.secsTo(End);
  return QStringLiteral("==> ") + _("Backup finished") + QStringLiteral(": ") + DateTimeText(End) +
         QStringLiteral(" (") + IntToZeroStr(secs / 3600, 2) + u':' +
         IntToZeroStr(secs / 60 % 60, 2) + u':' + IntToZeroStr(secs % 60, 2) + u')';
}

QString UnattendedLogHeader()
{
  return PholixProgramName() + BitnessText() + QStringLiteral(" (") + PholixVersion() + u')';
}

bool HasReadErrorsBelow(TPortableDeviceContent &Content, const QList<int> &Folders)
{
  const QSet<int> chosen(Folders.begin(), Folders.end());
  const TErrorList &errors = Content.ErrorObjects();
  for (int i = 0; i < errors.Count(); ++i) {
    // The failing object or one of the folders above it is among the chosen ones.
    for (TPortableDeviceObject *object = Content.GetObjectByID(errors.ObjectId(i)); object;
         object = Content.GetObject(object->ParentIndex()))
      if (chosen.contains(object->Index()))
        return true;
  }
  return false;
}

int RunPholixTask(const TPholixTaskRun &Run, TPrompts &Prompts, TPortableDeviceManager &Manager,
                  TBackupLog &Log)
{
  const TPholixCommandLine &cmd = Run.CommandLine;
  auto fail = [&Log](const QString &Text, int Code) {
    Log.AddLogLine(QStringLiteral("*** ") + Text, 0);
    ToStandardError(Text);
    return Code;
  };
  auto finish = [&](int Code) {
    if (!cmd.Close || cmd.TaskName.isEmpty())
      return Code;
    QString error;
    if (!Log.Save(PholixLogFile(Run.DataFolder, cmd.TaskName), error)) {
      ToStandardError(error);
      return Code == peOk ? int(peLogError) : Code;
    }
    return Code;
  };

  LoadDeviceList(Manager, Log, cmd.Force && cmd.Close ? UnattendedLogHeader() : QString(), true);
  if (cmd.TaskName.isEmpty())
    return peOk;

  TDeviceTask task;
  task.Options = Run.Current;
  QString error;
  if (!LoadTaskFile(cmd.TaskName, task, error))
    return finish(fail(error, peTaskError));
  if (!cmd.Force)
    return peOk;

  // The task is loaded as the window loads it: its device opened and read, then the run.
  TPortableDevice *device = nullptr;
  try {
    device = OpenTaskDevice(Manager, task, Log, nullptr);
  } catch (const EOleSysError &e) {
    return finish(fail(e.Message(), peDeviceError));
  }
  // A termination signal while the device was listed.
  if (const int signal = StopSignal())
    return finish(fail(RunCancelledText(signal), peCancelled));
  if (!device)
    return finish(fail(TryFormat(_("Portable device \"%s\" is not ready!"), {task.DeviceName}),
                       peDeviceError));

  Log.AddLogLine(QString(25, u'='), 0);
  const QDateTime start = QDateTime::currentDateTime();
  Log.AddLogLine(RunStartLine(start, cmd.TaskName), 0);
  int code = peOk;
  try {
    TPortableDeviceContent &content = *device->Content();
    const QList<int> folders = TaskFolderIndexes(content, task.Dirs);
    bool missing = false;
    for (const QString &dir : std::as_const(task.Dirs)) {
      if (TaskFolderIndex(content, dir) < 0) {
        missing = true;
        Log.AddLogLine(MissingFolderLine(dir), 0);
      }
    }
    TDeviceBackupRun backup(Prompts, Log);
    backup.SetUnattended(true);
    backup.SetRecordFolder(pholix::PholixRecordFolder(Run.DataFolder));
    const TBackupResult result = backup.Run(*device, folders, task.Options);
    if (!result.DeviceError.isEmpty())
      code = peDeviceError;
    else if (result.NoDestination)
      code = peTaskError;
    else if (result.Failed > 0 || result.NoFolder || missing ||
             HasReadErrorsBelow(content, folders))
      code = peCopyErrors;
  } catch (const EOleSysError &e) {
    code = fail(e.Message(), peDeviceError);
  }
  // A termination signal ended the run: the log says so and is saved all the same.
  if (const int signal = StopSignal())
    code = fail(RunCancelledText(signal), peCancelled);
  Log.AddLogLine(RunEndLine(start, QDateTime::currentDateTime()), 0);
  return finish(code);
}
