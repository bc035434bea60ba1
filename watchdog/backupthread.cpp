#include "watchdog/backupthread.h"

#include "core/backupnames.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "engine/files/targetplace.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/formats/zip/zipmember.h"
#include "engine/streams/comparesink.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/workerhost.h"
#include "engine/workers/workerwait.h"
#include "platform/diskfiles.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"
#include "watchdog/watchfiles.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QByteArray TempPrefix = QByteArrayLiteral(".kv-");
const QByteArray TempSuffix = QByteArrayLiteral(".tmp");

// The status of Name in the folder FolderFd, the name itself (a link is not followed).
bool EntryAt(int FolderFd, const QByteArray &Name, struct stat &St)
{
  return ::fstatat(FolderFd, Name.constData(), &St, AT_SYMLINK_NOFOLLOW) == 0;
}

bool EntryAt(int FolderFd, const QByteArray &Name)
{
  struct stat st;
  return EntryAt(FolderFd, Name, st);
}

// Reserves a unique temporary name in the folder FolderFd: the file is made with an exclusive
// create, so the name was nobody's. Empty when no name could be made.
QByteArray ReserveTempName(int FolderFd)
{
  QByteArray name;
  const int fd = CreateUniquelyNamed(
      TempPrefix, TempSuffix,
      [FolderFd](const QByteArray &Leaf) {
        return ::openat(FolderFd, Leaf.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      },
      name);
  if (fd < 0)
    return QByteArray();
  ::close(fd);
  return name;
}

// Removes Name from the folder FolderFd when it is there (a link itself, never its target):
// 0 or the Windows error.
int DeleteExistingAt(int FolderFd, const QByteArray &Name)
{
  if (!EntryAt(FolderFd, Name) || ::unlinkat(FolderFd, Name.constData(), 0) == 0)
    return 0;
  return int(platform::LastWinError());
}

// Renames From to To within the folder FolderFd, never replacing: 0 or the Windows error
// (ERROR_ALREADY_EXISTS when To exists).
int RenameAt(int FolderFd, const QByteArray &From, const QByteArray &To)
{
  if (platform::RenameNoReplace(FolderFd, From.constData(), FolderFd, To.constData()) == 0)
    return 0;
  return errno == EEXIST ? int(platform::ERROR_ALREADY_EXISTS) : int(platform::LastWinError());
}

// Renames From to To within the folder FolderFd, replacing To: 0 or the Windows error.
int ReplaceAt(int FolderFd, const QByteArray &From, const QByteArray &To)
{
  if (::renameat(FolderFd, From.constData(), FolderFd, To.constData()) == 0)
    return 0;
  return int(platform::LastWinError());
}

QString VersionName(const QString &Dest, int N, const QString &Suffix)
{
  return BackupVersionName(Dest, N) + Suffix;
}

QString StepError(const char *Fmt, const QString &Name, int WinCode)
{
  return TryFormat(_(Fmt), {Name, SystemErrorMessage(uint32_t(WinCode))});
}

// For a source that is a symbolic link leading nowhere or to a folder: the link's inode, what it
// leads to and its text. Empty for everything else (a link to a file fails as a file does).
QString FailedLinkState(const QString &Source)
{
  platform::FileStatus link, target;
  if (!platform::StatusOf(Source, link, false) || !S_ISLNK(link.Mode))
    return QString();
  QString kind;
  if (!platform::StatusOf(Source, target))
    kind = QStringLiteral("nowhere:") + QString::number(errno);
  else if (S_ISDIR(target.Mode))
    kind = QStringLiteral("folder");
  else
    return QString();
  return QString::number(link.Inode) + u' ' + kind + u' ' + platform::LinkTarget(Source);
}

// Why what has Mode is skipped (empty when it goes to the copy: a file, or a folder behind a
// link, which the copy refuses as it is).
QString SkippedText(mode_t Mode)
{
  const QString reason = NotAFileText(Mode);
  return reason.isEmpty() ? reason : TryFormat(_("Skipped: %s"), {reason});
}

TFileStamp StampOf(const platform::FileStatus &Status)
{
  return TFileStamp{qint64(Status.Size), qint64(Status.WriteTime.tv_sec),
                    qint64(Status.WriteTime.tv_nsec)};
}

}  // namespace

bool ReadFileStamp(const QString &Path, TFileStamp &Stamp)
{
  platform::FileStatus status;
  if (!platform::StatusOf(Path, status) || !S_ISREG(status.Mode))
    return false;
  Stamp = StampOf(status);
  return true;
}

// ---- TStaleTempSweep ----------------------------------------------------------------------------

TStaleTempSweep::TStaleTempSweep()
{
  // The clock that stamps files: what is made or replaced after this has a later change time.
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  FStartSec = now.tv_sec;
  FStartNsec = now.tv_nsec;
}

bool TStaleTempSweep::IsOurTempName(const char *Name)
{
  const size_t length = std::strlen(Name);
  const size_t random = 12;
  if (length != size_t(TempPrefix.size()) + random + size_t(TempSuffix.size()) ||
      std::strncmp(Name, TempPrefix.constData(), size_t(TempPrefix.size())) != 0 ||
      std::strcmp(Name + length - TempSuffix.size(), TempSuffix.constData()) != 0)
    return false;
  for (size_t i = size_t(TempPrefix.size()); i < size_t(TempPrefix.size()) + random; ++i)
    if (!((Name[i] >= 'a' && Name[i] <= 'z') || (Name[i] >= '0' && Name[i] <= '9')))
      return false;
  return true;
}

void TStaleTempSweep::Sweep(int FolderFd)
{
  platform::FileStatus folder;
  if (platform::ReadOpenFileStatus(FolderFd, folder) != 0)
    return;
  {
    const std::lock_guard<std::mutex> lock(FLock);
    if (!FSwept.insert({uint64_t(folder.Device), uint64_t(folder.Inode)}).second)
      return;
  }
  std::vector<platform::FolderEntry> entries;
  // The names only: the few that are ours are looked at, through the folder held open.
  if (platform::ListOpenFolder(FolderFd, entries, false) != 0)
    return;
  for (const platform::FolderEntry &entry : entries) {
    platform::FileStatus status;
    if (!IsOurTempName(entry.Name.constData()) ||
        platform::ReadFileStatusAt(FolderFd, entry.Name, false, status) != 0 ||
        !S_ISREG(status.Mode))
      continue;
    const timespec &changed = status.ChangeTime;
    const bool before =
        changed.tv_sec < FStartSec || (changed.tv_sec == FStartSec && changed.tv_nsec < FStartNsec);
    if (before)
      ::unlinkat(FolderFd, entry.Name.constData(), 0);  // one that cannot go stays, as it was
  }
}

// ---- Result lines ------------------------------------------------------------------------------

QString BackupResultLine(int Id, const QString &Source, const QString &Dest, int Versions,
                         const QString &ErrorText)
{
  // A line break in a file name does not break the entry's lines.
  QString line = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                 QStringLiteral(" - ") + IntToZeroStr(Id, 2) + QStringLiteral(": ") +
                 ReadableName(Source) + QStringLiteral(" => ") + ReadableName(Dest);
  if (Versions > 0)
    line += QStringLiteral(" (+%1)").arg(Versions);
  if (!ErrorText.isEmpty())
    line += QStringLiteral("\r\n  *** ") + ReadableName(ErrorText);
  return line;
}

QString TBackupRun::TargetName(const TBackupJob &Job, const QString &Source)
{
  return BackupPathOf(Job.Dest, Job.DrvId, Source);
}

// ---- TBackupFileWorker --------------------------------------------------------------------------

namespace {

// The worker's options for Source and the suffix its copy gets (".gz", ".zip" or empty).
TCopyOptions BackupOptions(const TBackupJob &Job, const QString &Source, QString &Suffix)
{
  const QString ext = GetExtensionPart(Source);
  bool compressible = true;
  for (const QString &e : Job.NoComp.split(u',', Qt::SkipEmptyParts))
    if (e.trimmed().compare(ext, Qt::CaseInsensitive) == 0)
      compressible = false;
  // The copy carries the source's permissions (its mode, with its access ACL), set on the new
  // file before it takes its name; a zip archive, which holds only this file, takes them too.
  // A kept version is renamed and keeps its own.
  TCopyOptions options{coOverwrite, coAttributes, coTimeStamp, coPermissions};
  Suffix.clear();
  if (Job.Compress == 1) {
    if (compressible) {
      options.Include(coCompress);
      Suffix = QStringLiteral(".gz");
    }
  } else if (Job.Compress == 2) {
    if (compressible)
      options.Include(coCompress);
    options.Include(coZipCompress);
    Suffix = QStringLiteral(".zip");
  }
  return options;
}

}  // namespace

TBackupFileWorker::TPlan TBackupFileWorker::Plan(const TBackupJob &Job, const QString &Name)
{
  TPlan plan;
  plan.Source = CombinePath(Job.Base, Name);
  plan.Options = BackupOptions(Job, plan.Source, plan.Suffix);
  plan.Final = TBackupRun::TargetName(Job, plan.Source) + plan.Suffix;
  return plan;
}

QString TBackupRun::CopyName(const TBackupJob &Job, const QString &Name, bool *Packed)
{
  const TBackupFileWorker::TPlan plan = TBackupFileWorker::Plan(Job, Name);
  if (Packed)
    *Packed = !plan.Suffix.isEmpty();
  return plan.Final;
}

TBackupFileWorker::TBackupFileWorker(const TBackupJob &Job, const QString &Name)
    : TBackupFileWorker(Job, Name, Plan(Job, Name))
{
}

TBackupFileWorker::TBackupFileWorker(const TBackupJob &Job, const QString &Name, const TPlan &Plan)
    : TWinCopyThread(Plan.Source, Plan.Final, nullptr, Plan.Options, DefaultWorkerBufferSize),
      FJob(Job),
      FSuffix(Plan.Suffix)
{
  FReport.Name = Name;
  SetDestinationFolder(Job.Dest);
  // A pipe, a socket or a device put at the name after the look at it is not opened for long
  // (no wait for a writer) and not copied; and a copy is never writable by everyone, whatever
  // its source allows (the rest of the source's permissions is kept).
  SetRegularSourceOnly(true);
  SetWithheldPermissions(S_IWOTH);
}

TBackupFileWorker::~TBackupFileWorker() { StopAndWait(); }

int TBackupFileWorker::Execute()
{
  int versions = 0;
  const QString error = BackupFile(versions, FReport.Retry);
  const QString source = CombinePath(FJob.Base, FReport.Name);
  if (!error.isEmpty() && FReport.TellState.isEmpty())
    FReport.TellState = FailedLinkState(source);
  if (!FReport.Unchanged)
    FReport.Line = BackupResultLine(FJob.Id, source, FJob.Dest, versions, error);
  return FCopyCode;
}

QString TBackupFileWorker::BackupFile(int &Versions, bool &Retry)
{
  Versions = 0;
  Retry = false;
  const QString &Name = FReport.Name;
  if (!IsSafeRelativeName(Name))
    return TryFormat(_("Invalid file name: \"%s\""), {Name});
  const QString source = CombinePath(FJob.Base, Name);
  const QString dest = TBackupRun::TargetName(FJob, source);
  const QString &suffix = FSuffix;

  // What stands at the source's name, a link followed: a pipe, a socket or a device is skipped at
  // once (the copy opens none of them either, see SetRegularSourceOnly), a file unchanged since
  // its last copy is left as it is. What cannot be looked at goes to the copy, which says why.
  platform::FileStatus sourceSt;
  const bool known = platform::StatusOf(source, sourceSt);
  if (known && !SkippedText(sourceSt.Mode).isEmpty()) {
    FReport.TellState = QStringLiteral("%1 %2 %3")
                            .arg(sourceSt.Mode & S_IFMT)
                            .arg(quint64(sourceSt.Device))
                            .arg(quint64(sourceSt.Inode));
    return SkippedText(sourceSt.Mode);
  }
  const TFileStamp stamp = known ? StampOf(sourceSt) : TFileStamp();
  if (known) {
    const auto copied = FJob.Copied.constFind(Name);
    if (copied != FJob.Copied.constEnd() && *copied == stamp) {
      FReport.Unchanged = true;
      return QString();
    }
  }

  // The target's folder, opened below the destination without following a link (missing
  // folders are made on the way).
  const QString final = dest + suffix;
  TTargetPlace place;
  QString message;
  if (OpenTargetPlace(FJob.Dest, final.mid(FJob.Dest.size()), true, false, place, message) != 0) {
    Retry = platform::ExistsAsIs(source);
    return message;
  }
  const int folderFd = place.FolderFd();
  if (FJob.Sweep)
    FJob.Sweep->Sweep(folderFd);
  const QByteArray finalLeaf = place.Leaf();
  const QString folderText = final.left(final.size() - platform::NameFromNative(finalLeaf).size());
  const auto leafOf = [&](const QString &Path) {
    return platform::NativeFileName(Path.mid(folderText.size()));
  };

  // A previous copy is a file at the name; anything else there (a link, a pipe) is no copy of
  // ours and is replaced by the new one.
  struct stat st;
  const bool existed = EntryAt(folderFd, finalLeaf, st) && S_ISREG(st.st_mode);
  // A copy that holds what the source holds (a save that wrote the same bytes again, or a copy
  // made before the program was ended and whose file was still listed) is no new version: it
  // stays, and only its time follows the source's. The content decides, as the copy has it on
  // the disk; a source that changed while it was compared is copied.
  bool sameContent = false;
  if (existed && known && SameContentAsCopy(folderFd, finalLeaf, stamp.Size)) {
    TFileStamp after;
    sameContent = ReadFileStamp(source, after) && after == stamp;
  }
  if (sameContent) {
    const bool sameTime = TimespecToFileTime(st.st_mtim) == TimespecToFileTime(sourceSt.WriteTime);
    if (sameTime || suffix.isEmpty()) {
      const struct timespec times[2] = {sourceSt.AccessTime, sourceSt.WriteTime};
      if (!sameTime &&
          ::utimensat(folderFd, finalLeaf.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return StepError("Could not set the time of \"%s\": %s", final,
                         int(platform::LastWinError()));
      FReport.Unchanged = true;
      FReport.Copied = true;
      FReport.Stamp = stamp;
      return QString();
    }
    // A gzip or zip file holds the source's time inside as well: it is written anew and replaces
    // the copy, again without a version.
  }
  QByteArray tempLeaf;
  if (existed) {
    tempLeaf = ReserveTempName(folderFd);
    if (tempLeaf.isEmpty()) {
      Retry = platform::ExistsAsIs(source);
      return GetCopyErrorText(ecError | ceCreateFile);
    }
  }
  const QString target = existed ? folderText + platform::NameFromNative(tempLeaf) : final;

  // The writing step of this worker, into the reserved name when a copy is replaced.
  DestName = target;
  DestNameXL = DestName;
  FCopyCode = TWinCopyThread::Execute();
  const int code = FCopyCode != 0 ? (ErrorType() | FCopyCode) : 0;
  // A warning tells that the data were written and a finishing step (time stamp, attributes)
  // failed: the copy takes its place and the warning is shown.
  const bool written = code == 0 || (code & CopyErrorClassMask) == ecWarning;
  const QString warning = code != 0 && written ? GetCopyErrorText(code) : QString();
  // The content reached the destination (under its name, or under the reserved name that the
  // steps below move into place).
  const auto copied = [&] {
    FReport.Copied = true;
    FReport.Stamp = stamp;
    return warning;
  };
  if (!written) {
    if (existed)
      DeleteExistingAt(folderFd, tempLeaf);
    Retry = platform::ExistsAsIs(source);
    return GetCopyErrorText(code);
  }
  if (!existed)
    return copied();

  auto fail = [&](const QString &Text) {
    DeleteExistingAt(folderFd, tempLeaf);
    Retry = platform::ExistsAsIs(source);
    return Text;
  };
  // A source that changed while the same content was written again is a new version after all.
  if (sameContent) {
    TFileStamp after;
    sameContent = ReadFileStamp(source, after) && after == stamp;
  }
  if (FJob.Retain <= 0 || sameContent) {
    // No versions kept, or the same content: the new copy replaces the old one in one step.
    if (int e = ReplaceAt(folderFd, tempLeaf, finalLeaf))
      return fail(StepError("Could not rename temporary file to \"%s\": %s", final, e));
    FReport.Unchanged = sameContent;
    return copied();
  }
  for (int k = FJob.Retain; k >= 2; --k) {
    const QString older = VersionName(dest, k, suffix);
    const QString newer = VersionName(dest, k - 1, suffix);
    if (!EntryAt(folderFd, leafOf(newer)))
      continue;
    if (int e = DeleteExistingAt(folderFd, leafOf(older)))
      return fail(StepError("Could not delete old version \"%s\": %s", older, e));
    if (int e = RenameAt(folderFd, leafOf(newer), leafOf(older)))
      return fail(StepError("Could not move previous version to \"%s\": %s", older, e));
    ++Versions;
  }
  const QString bak1 = VersionName(dest, 1, suffix);
  if (int e = DeleteExistingAt(folderFd, leafOf(bak1)))
    return fail(StepError("Could not delete old version \"%s\": %s", bak1, e));
  if (int e = RenameAt(folderFd, finalLeaf, leafOf(bak1)))
    return fail(StepError("Could not move previous version to \"%s\": %s", bak1, e));
  ++Versions;
  if (int e = RenameAt(folderFd, tempLeaf, finalLeaf)) {
    // The previous version goes back to its name.
    RenameAt(folderFd, leafOf(bak1), finalLeaf);
    --Versions;
    return fail(StepError("Could not rename temporary file to \"%s\": %s", final, e));
  }
  return copied();
}

bool TBackupFileWorker::SameContentAsCopy(int FolderFd, const QByteArray &Leaf, qint64 SourceSize)
{
  // Neither a pipe put at a name meanwhile nor a link at the copy's name is opened for long.
  const int copyFd =
      ::openat(FolderFd, Leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (copyFd < 0)
    return false;
  THandleStream copy(copyFd);
  const int sourceFd = platform::OpenDescriptor(SourceName, O_RDONLY | O_NONBLOCK);
  if (sourceFd < 0)
    return false;
  THandleStream source(sourceFd);
  platform::FileStatus copySt, sourceSt;
  if (platform::ReadOpenFileStatus(copyFd, copySt) != 0 || !S_ISREG(copySt.Mode) ||
      platform::ReadOpenFileStatus(sourceFd, sourceSt) != 0 || !S_ISREG(sourceSt.Mode) ||
      qint64(sourceSt.Size) != SourceSize)
    return false;

  // The comparison uses the worker's block loops; what they leave behind is the writing step's.
  const uint32_t crc = FCrc;
  const int64_t uTotal = UTotal, cTotal = CTotal;
  const uint32_t sysError = FSysError;
  const QString sysErrMsg = FSysErrMsg;
  FCrc = 0;
  UTotal = 0;
  bool same = false;
  try {
    if (FSuffix.isEmpty()) {
      same = qint64(copySt.Size) == SourceSize && CompareStreams(source, copy, false) == 0;
    } else if (FSuffix == QLatin1String(".zip")) {
      // The single member at the start of the zip file, plain (never encrypted here).
      TZipFileInfo info;
      if (ReadZipLocalHeader(copy, info) && (info.Flag & 1) == 0 && info.USize == SourceSize &&
          (info.Method == 8 || (info.Method == 0 && info.CSize == info.USize))) {
        TCompareSink sink(source, FBufSize, true);
        const int result = info.Method == 8 ? InflateStream(copy, &sink, info.CSize, false)
                                            : CopyStreamBlocks(copy, &sink, info.USize, false);
        same = result == 0 && !sink.Differs() && sink.Compared() == SourceSize &&
               UTotal == SourceSize && FCrc == info.Crc;
      }
    } else {
      QString name;
      uint32_t mtime = 0;
      int keyMode = -1;
      int64_t cSize = 0, uSize = 0;
      if (ReadGzHeader(copy, name, mtime, keyMode, cSize, uSize) == 0 && keyMode < 0 &&
          uSize == SourceSize) {
        TCompareSink sink(source, FBufSize, true);
        if (InflateGzData(copy, &sink, false) == 0 && !sink.Differs() &&
            sink.Compared() == SourceSize && UTotal == SourceSize) {
          copy.Seek(-8, TSeekOrigin::soEnd);
          TGzTrailer trailer;
          same = ReadGzTrailer(copy, trailer) && trailer.Crc == FCrc &&
                 trailer.ISize == (uint64_t(SourceSize) & 0xFFFFFFFFu);
        }
      }
    }
  } catch (...) {
    same = false;
  }
  FCrc = crc;
  UTotal = uTotal;
  CTotal = cTotal;
  FSysError = sysError;
  FSysErrMsg = sysErrMsg;
  return same;
}

// ---- TBackupRun ---------------------------------------------------------------------------------

TBackupRun::TBackupRun(TBackupJob Job, std::function<void(const TBackupReport &)> OnFile,
                       std::function<void(const QStringList &)> Done)
    : FJob(std::move(Job)), FOnFile(std::move(OnFile)), FDone(std::move(Done))
{
}

TBackupRun::~TBackupRun()
{
  FWake.reset();
  if (FWorker)
    FWorker->CancelThread();
  FWorker.reset();  // waits for the work in hand
  FHost.reset();
}

void TBackupRun::Start()
{
  if (FGeneration == 0 && !FFinished)
    StartNext();
}

void TBackupRun::Cancel()
{
  if (FFinished)
    return;
  FCancelled = true;
  if (FWorker)
    FWorker->CancelThread();
}

void TBackupRun::StartNext()
{
  ++FGeneration;
  if (FCancelled) {
    // The files not begun wait for the next run.
    for (; FNext < FJob.Files.size(); ++FNext)
      FRetry += FJob.Files[FNext];
  }
  if (FNext >= FJob.Files.size()) {
    FFinished = true;
    if (FDone)
      FDone(FRetry);
    return;
  }
  if (!FHost)
    FHost = std::make_unique<TWorkerHost>();
  FWorker = std::make_shared<TBackupFileWorker>(FJob, FJob.Files[FNext]);
  FWorker->StartOn(*FHost);
  FWake = FWorker->ArmEndWake(*this, [this, generation = FGeneration] { FileEnded(generation); });
}

void TBackupRun::FileEnded(uint64_t Generation)
{
  if (Generation != FGeneration || FFinished || !FWorker || !FWorker->Done())
    return;
  FWake.reset();
  const TBackupReport report = FWorker->Report();
  FWorker.reset();
  ++FNext;
  if (report.Retry)
    FRetry += report.Name;
  if (FOnFile)
    FOnFile(report);
  StartNext();
}

void TBackupRun::Wait()
{
  while (!FFinished && FWorker) {
    // Held here: a report handled while the wait processes events may drop the run's own.
    const std::shared_ptr<TBackupFileWorker> worker = FWorker;
    const uint64_t generation = FGeneration;
    WaitForWorker(*worker);
    FileEnded(generation);
  }
}
