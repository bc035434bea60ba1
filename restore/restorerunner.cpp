#include "restore/restorerunner.h"

#include "core/backupnames.h"
#include "core/crypt.h"
#include "core/filemask.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/keymode.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/formats/encfile.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/workers/copythread.h"
#include "engine/workers/readthreads.h"
#include "engine/workers/workerhost.h"
#include "engine/workers/workerwait.h"
#include "engine/workers/zipextract.h"
#include "engine/workers/zipread.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "platform/savefile.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"
#include "restore/filelist.h"
#include "restore/openfile.h"
#include "restore/zippath.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kBufferSize = 0x80000;
// The small files of a folder (up to kBufferSize, read in one block, no password) run as one
// batch of up to kBatchFiles workers and kBatchBytes source bytes; their workers take blocks of
// kSmallBufferSize, so that a batch holds little memory.
constexpr int kBatchFiles = 128;
constexpr int64_t kBatchBytes = 8 * 1048576;
constexpr uint32_t kSmallBufferSize = 0x10000;
// While files follow each other quickly, the window is told of them at most this often.
constexpr qint64 kShowIntervalMs = 40;

// A file's time of last change in whole seconds, as the overwrite rule compares times.
int64_t WriteSeconds(const platform::FileStatus &Status)
{
  return FileTimeToUnixTime(TimespecToFileTime(Status.WriteTime));
}

int MessageNumber(int Code) { return Code & 0xFF; }

// A zip member name as a path below a folder: "/"-separated, without a folder's trailing "/".
QString MemberRelName(const QString &Name)
{
  QString name = Name;
  name.replace(u'\\', u'/');
  while (name.endsWith(u'/'))
    name.chop(1);
  return name;
}

// An error line of the detail list with the system message of the failure, when there is one.
QString WithMessage(const QString &Text, const QString &Message)
{
  return Message.isEmpty() ? Text : Text + QStringLiteral(": ") + Message;
}

// The text of an error with its system message, as the error dialog shows it.
QString ErrorWithSystemText(const Exception &Error, const QString &SysMessage)
{
  return SysMessage.isEmpty() ? Error.Message()
                              : Error.Message() + QStringLiteral("\r\n") + SysMessage;
}

}  // namespace

namespace {

// The view of a runner made without one: shows nothing.
TRestoreView NoView;

}  // namespace

// The log of a run: its lines go to a file without a name as they come (a line in memory only
// where no such file can be made), and are read back for Log() and for the log file at the end.
class TRestoreRunner::TRunLog {
 public:
  // An empty log in Folder (the lines of the last run go).
  void Begin(const QString &Folder)
  {
    FFile.close();
    FMemory.clear();
    const int fd = platform::OpenNamelessFile(QFile::encodeName(Folder), "restore-log-");
    if (fd >= 0 && !FFile.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
      ::close(fd);
  }
  TRunLog &operator<<(const QString &Line)
  {
    QByteArray bytes = Line.toUtf8();
    bytes += "\r\n";
    if (!FFile.isOpen() || FFile.write(bytes) != bytes.size())
      FMemory += bytes;
    return *this;
  }
  QStringList Lines()
  {
    QStringList lines = QString::fromUtf8(Data()).split(QStringLiteral("\r\n"));
    lines.removeLast();  // after the last line end
    return lines;
  }
  // Writes the log to Name, replacing it only when complete; false when it could not be
  // written there (true also when Name could not be opened, as nothing was replaced).
  bool SaveAs(const QString &Name)
  {
    platform::SaveFileOptions options;
    options.FollowLink = true;
    platform::SaveFile file(Name, options);
    if (file.Open() != 0)
      return true;
    if (FFile.isOpen() && FFile.flush()) {
      const qint64 end = FFile.pos();
      FFile.seek(0);
      QByteArray block;
      while (FFile.pos() < end &&
             !(block = FFile.read(std::min<qint64>(end - FFile.pos(), 0x10000))).isEmpty())
        file.Write(block);
      FFile.seek(end);
    }
    file.Write(FMemory);
    return file.Commit() == 0;
  }

 private:
  QByteArray Data()
  {
    QByteArray data;
    if (FFile.isOpen() && FFile.flush()) {
      const qint64 end = FFile.pos();
      FFile.seek(0);
      data = FFile.read(end);
      FFile.seek(end);
    }
    return data + FMemory;
  }

  QFile FFile;
  QByteArray FMemory;
};

TRestoreRunner::TRestoreRunner(TPrompts &Prompts, TRestoreView *View)
    : FPrompts(Prompts), FView(View ? *View : NoView), FLog(std::make_unique<TRunLog>())
{
}

QStringList TRestoreRunner::Log() const { return FLog->Lines(); }

TRestoreRunner::~TRestoreRunner() = default;

void TRestoreRunner::Stop()
{
  if (!FRunning)
    return;
  FStopped = FStopped || FRestoring;  // a second Stop keeps what the first one found
  FRestoring = false;
  FPaused = false;
  if (FPauseGate)
    FPauseGate->SetPaused(false);
  if (FCopyThread && !FCopyThread->Done())
    FCopyThread->CancelThread();
  if (FBatch && !FBatch->Done())
    FBatch->Cancel();
  if (FZip)
    FZip->Cancel();
}

void TRestoreRunner::SetPaused(bool Value)
{
  if (!FRestoring)
    Value = false;
  FPaused = Value;
  if (FCopyThread)
    FCopyThread->SetPaused(Value);
  if (FBatch)
    FBatch->SetPaused(Value);
  if (FPauseGate)
    FPauseGate->SetPaused(Value);
}

namespace {

// The pause between two files: a worker that only waits at its pause gate, so that the run waits
// as it waits for every worker (RunWorkerAndWait: the window stays live) and goes on when the
// gate opens, by Resume or by Stop.
class TPauseGate : public TWorkerThread {
 public:
  TPauseGate() : TWorkerThread(1, QThread::NormalPriority) {}
  ~TPauseGate() override { StopAndWait(); }

 protected:
  int Execute() override
  {
    WaitIfPaused();
    return 0;
  }
  void FinishThread(int AError) override
  {
    FError = AError;
    MarkDone();
  }
};

}  // namespace

void TRestoreRunner::WaitWhilePaused()
{
  if (!FPaused || !FRestoring)
    return;
  TPauseGate gate;
  gate.SetPaused(true);
  FPauseGate = &gate;
  RunOnHost(gate);
  FPauseGate = nullptr;
}

void TRestoreRunner::RunOnHost(TWorkerThread &Worker)
{
  if (FHostInUse) {
    // Called from inside the wait for another worker, which holds the host: a thread of its own.
    RunWorkerAndWait(Worker);
    return;
  }
  if (!FWorkerHost)
    FWorkerHost = std::make_unique<TWorkerHost>();
  FHostInUse = true;
  RunWorkerAndWait(Worker, *FWorkerHost);
  FHostInUse = false;
}

QString TRestoreRunner::RestoreCountText(int Count, int Total)
{
  if (Total > 0)
    return TryFormat(_("%u of %u files restored"), {Count, Total});
  return FormatCountText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                         Count, true);
}

QString TRestoreRunner::SummaryText(int Restored, int Attempted, int Errors)
{
  return TryFormat(_("%u of %u files restored"), {Restored, Attempted}) + QStringLiteral(" (") +
         FormatCountText(_("No errors"), _("1 error"), _("%u errors"), Errors, true) +
         QStringLiteral(")");
}

bool TRestoreRunner::BeginRun(const QString &TargetText)
{
  if (FRunning)
    return false;
  FRunning = true;
  FRestoring = false;
  FPaused = false;
  FLog->Begin(platform::TempFolder());
  FRestoreText = _("Restore: ");
  FToText = _(" to ");
  FErrorList.clear();
  FRestored = FAttempted = FErrors = 0;
  FItemMessage.clear();
  *FLog << ProgramTitle(4);
  *FLog << QStringLiteral("  ==> ") + _("Start: ") +
               QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  FTarget = AddPathDelimiter(TargetText);
  FNotOverwritten = 0;
  FStopped = false;
  FShown.invalidate();
  FFileToShow.clear();
  FCountTotal = -1;
  FCountShown = false;
  // nothing of an earlier run stays in the count label or the bar
  FView.ShowCount(QString());
  FView.ShowProgress(0, 0);
  FView.RunStateChanged(true);
  return true;
}

void TRestoreRunner::NoteNotOverwritten()
{
  *FLog << QStringLiteral("   => ") + _("An existing file was not overwritten");
  ++FNotOverwritten;
}

void TRestoreRunner::ShowCompleted()
{
  if (FRestoring && !FStopped)
    FView.ShowProgress(-1, 100);
}

QStringList TRestoreRunner::OutcomeLines() const
{
  QStringList lines;
  if (FStopped)
    lines << _("The restore was stopped by the user.");
  if (FNotOverwritten > 0)
    lines << FormatCountText(QString(), _("1 existing file was not overwritten (overwrite rule)"),
                             _("%u existing files were not overwritten (overwrite rule)"),
                             FNotOverwritten, true);
  return lines;
}

void TRestoreRunner::EndRun()
{
  FZip.reset();
  FRestoring = false;
  FPaused = false;
  FCryptPwd.Clear();
  ShowPendingCount();
  if (!LogName.isEmpty() && !FLog->SaveAs(LogName))
    FPrompts.ShowError(_("Could not write the log file: ") + LogName);
  // a completed run leaves the bar full, a stopped one where it stopped
  ShowCompleted();
  FView.ShowFile(QString());
  FRunning = false;
  FView.RunStateChanged(false);
}

void TRestoreRunner::SplitTarget(const QString &DestName, QString &DestDir, QString &RelName) const
{
  if (!FTarget.isEmpty() && DestName.startsWith(FTarget) && DestName.size() > FTarget.size()) {
    DestDir = FTarget;
    RelName = DestName.mid(FTarget.size());
    return;
  }
  const qsizetype slash = DestName.lastIndexOf(u'/');
  DestDir = DestName.left(slash + 1);
  RelName = DestName.mid(slash + 1);
}

bool TRestoreRunner::CheckOverwrite(const QString &DestName, int64_t SourceTime) const
{
  QString dir, relName;
  SplitTarget(DestName, dir, relName);
  return CheckOverwriteBelow(dir, relName, SourceTime);
}

bool TRestoreRunner::CheckOverwriteBelow(const QString &DestDir, const QString &RelName,
                                         int64_t SourceTime) const
{
  // What stands at the name is judged itself, reached as the restore reaches it: a symbolic link
  // there (which the restore replaces) by its own time, never by what it leads to. A path through
  // a link below DestDir holds nothing to judge: the restore refuses that file.
  TTargetPlace place;
  QString message;
  if (OpenTargetPlace(DestDir, RelName, false, false, place, message) != 0)
    return true;
  return CheckOverwriteAt(place, SourceTime);
}

bool TRestoreRunner::CheckOverwriteAt(TTargetPlace &Place, int64_t SourceTime) const
{
  platform::FileStatus status;
  const bool exists = Place.ReadEntryStatus(status) == 0;
  const bool result = OverwriteAllowed(exists, status, SourceTime);
  if (result && exists && !S_ISDIR(status.Mode) && Options.OverwriteProtected)
    Place.ClearEntryReadOnly();
  return result;
}

bool TRestoreRunner::OverwriteAllowed(bool Found, const platform::FileStatus &Target,
                                      int64_t SourceTime) const
{
  if (!Found || S_ISDIR(Target.Mode))
    return true;
  switch (Options.Overwrite) {
    case omAlways:
      return true;
    case omNever:
      return false;
    case omOlder: {
      // 64-bit seconds: no wrap-around in 2038 or for far-apart times.
      const int64_t diff = SourceTime - WriteSeconds(Target);
      bool result = diff > Options.DeltaTime;
      if (result && Options.DstIgnore)
        result = std::abs(diff - 3600) > Options.DeltaTime;
      return result;
    }
  }
  return true;
}

TEncryption *TRestoreRunner::CreateDecryption()
{
  FDecryption.reset();
  FDecryption = std::make_unique<TEncryption>(
      TArchivePassword(FCryptPwd.Password(), GetKeyMode(FCryptPwd.Password())), kBufferSize);
  return FDecryption.get();
}

TPasswordAnswer TRestoreRunner::AskPassword(const QString &SourceName, bool Invalid, bool Skip)
{
  const QString prompt = Invalid
                             ? _("The password entered for\r\n%s\r\nis invalid! Please try again!")
                             : _("To restore encrypted file:\r\n%s\r\nrequires a password!");
  TArchivePassword password;
  const TPasswordAnswer answer =
      FPrompts.AskPassword(TryFormat(prompt, {ShortenPathName(SourceName, 50)}), Skip, password);
  if (answer == paOk)
    FCryptPwd.SetPassword(password.Password());
  return answer;
}

namespace {

// The options every copy worker of a run gets.
void ApplyRunOptions(TCopyThread &Worker, const TRestoreOptions &Options)
{
  Worker.SetCopyCreationTime(Options.CreationTime);
  Worker.SetOverwrite(true);
  Worker.SetResetArchiveBit(Options.ResetArchive);
}

}  // namespace

int TRestoreRunner::RunCopyThread(std::unique_ptr<TCopyThread> Worker, bool WithProgress)
{
  ApplyRunOptions(*Worker, Options);
  if (WithProgress)
    Worker->SetOnProgress([this](TFileAction Action, int64_t Count, bool) {
      FView.ShowProgress(int(Action), Count);
    });
  FCopyThread = Worker.get();
  if (FPaused)
    Worker->SetPaused(true);
  RunOnHost(*Worker);
  FCopyThread = nullptr;
  FItemMessage = Worker->SysErrorMsg();
  return Worker->ErrorCode();
}

struct TRestoreRunner::TSourceKind {
  enum { skPlain, skGzip, skZip } Kind = skPlain;
  bool Encrypted = false;
};

int TRestoreRunner::RestoreFile(const QString &SourceName, const QString &DestDir,
                                QString &DestName, bool NoCheck)
{
  const QFileInfo source(SourceName);
  DestName.clear();
  if (!source.exists() || source.isDir())
    return ecError | ceFileNotFound;

  TSourceKind kind;
  QString targetName;
  TGzFileInfo info;
  try {
    if (Options.GzUnpack && (IsGzFile(SourceName) || IsGzeFile(SourceName)) &&
        GetGzFileInfo(SourceName, info)) {
      // GetGzFileInfo accepts only stored names that stay below a folder.
      kind.Kind = TSourceKind::skGzip;
      targetName = info.Filename.isEmpty() ? RestoredFileName(source.fileName(), true, false)
                                           : info.Filename;
      kind.Encrypted = info.Encrypted;
    } else if (Options.ZipUnpack && IsZipFile(SourceName) &&
               GetZipFileInfo(SourceName, info) == 0) {
      kind.Kind = TSourceKind::skZip;
      targetName = info.Filename;
      kind.Encrypted = info.Encrypted;
    }
  } catch (const std::exception &) {
    kind = TSourceKind();  // unreadable: the copy worker reports it
  }
  if (kind.Kind == TSourceKind::skPlain) {
    kind.Encrypted = IsEncFile(SourceName);
    targetName = kind.Encrypted ? source.fileName().chopped(4) : source.fileName();
  }
  DestName = AddPathDelimiter(DestDir) + targetName;
  return RestoreTo(SourceName, kind, AddPathDelimiter(DestDir), DestName, NoCheck, false);
}

int TRestoreRunner::PrepareRestore(const QString &SourceName, const QString &DestDir,
                                   const QString &DestName, bool NoCheck,
                                   platform::FileStatus &Source)
{
  FItemMessage.clear();
  // One look at the source (links followed) for both its presence and its time.
  if (platform::ReadFileStatus(QFile::encodeName(SourceName), true, Source) != 0)
    return ecError | ceFileNotFound;
  return PrepareTarget(DestDir, DestName, NoCheck, Source);
}

int TRestoreRunner::PrepareTarget(const QString &DestDir, const QString &DestName, bool NoCheck,
                                  const platform::FileStatus &Source)
{
  // The target's place as the worker finds it: a symbolic link among the folders below DestDir
  // refuses the file before a password is asked for. The overwrite rule judges what stands there.
  TTargetPlace place;
  if (OpenTargetPlace(DestDir, DestName.mid(DestDir.size()), false, false, place, FItemMessage) !=
      0)
    return ecError | ceCreateFile;
  const int64_t sourceTime = WriteSeconds(Source);
  if (!NoCheck && !CheckOverwriteAt(place, sourceTime))
    return rrNotOverwritten;
  return 0;
}

int TRestoreRunner::PrepareFolderItem(const std::shared_ptr<const TTargetPlace> &Folder,
                                      const TFolderSource &Source, const QString &RestoreName,
                                      const QString &DestName, TCopyThread::TKnownFiles &Known)
{
  FItemMessage.clear();
  if (!Source.Found)
    return ecError | ceFileNotFound;
  // A name the folder cannot take as it is meets the per-file checks (and their message).
  if (!Folder || !TTargetPlace::TargetNameFits(RestoreName))
    return PrepareTarget(FTarget, DestName, false, Source.Status);
  const QByteArray leaf = QFile::encodeName(RestoreName);
  platform::FileStatus target;
  const bool exists = Folder->ReadStatusIn(leaf, target) == 0;
  const int64_t sourceTime = WriteSeconds(Source.Status);
  if (!OverwriteAllowed(exists, target, sourceTime))
    return rrNotOverwritten;
  if (exists && !S_ISDIR(target.Mode) && Options.OverwriteProtected)
    Folder->ClearReadOnlyIn(leaf);
  // The worker takes both looks as they are for a regular file; a link it follows itself.
  if (!Source.Link && S_ISREG(Source.Status.Mode))
    Known = {Folder, leaf, Source.Status, exists, target};
  return 0;
}

std::unique_ptr<TCopyThread> TRestoreRunner::MakeRestoreWorker(
    const QString &SourceName, const TSourceKind &Kind, const QString &DestDir,
    const QString &DestName, TEncryption *Encryption, uint32_t BufferSize,
    const TCopyThread::TKnownFiles *Known)
{
  std::unique_ptr<TCopyThread> worker;
  switch (Kind.Kind) {
    case TSourceKind::skGzip:
      worker = std::make_unique<TGUnZipThread>(SourceName, DestName, Encryption, BufferSize);
      break;
    case TSourceKind::skZip:
      worker = std::make_unique<TUnZipThread>(SourceName, DestName, Encryption, BufferSize);
      break;
    case TSourceKind::skPlain:
      worker = std::make_unique<TDecryptThread>(SourceName, DestName, Encryption, BufferSize);
      break;
  }
  // The target is made below DestDir: no link there is followed, one at its name is replaced.
  worker->SetDestinationFolder(DestDir);
  if (Known && Known->Folder)
    worker->SetKnownFiles(*Known);
  ApplyRunOptions(*worker, Options);
  return worker;
}

int TRestoreRunner::RestoreTo(const QString &SourceName, const TSourceKind &Kind,
                              const QString &DestDir, QString &DestName, bool NoCheck, bool Skip)
{
  platform::FileStatus source;
  if (const int prepared = PrepareRestore(SourceName, DestDir, DestName, NoCheck, source))
    return prepared;
  return RunRestore(SourceName, Kind, DestDir, DestName, NoCheck, Skip, source);
}

int TRestoreRunner::RunRestore(const QString &SourceName, const TSourceKind &Kind,
                               const QString &DestDir, QString &DestName, bool NoCheck, bool Skip,
                               const platform::FileStatus &Source)
{
  const int64_t sourceTime = WriteSeconds(Source);

  bool encrypted = Kind.Encrypted;
  bool invalid = false;
  for (;;) {
    TEncryption *encryption = nullptr;
    if (encrypted) {
      if (FCryptPwd.IsEmpty()) {
        const TPasswordAnswer answer = AskPassword(SourceName, invalid, Skip);
        if (answer == paCancel)
          return rrCancelled;
        if (answer == paSkip)
          return rrSkipped;
        if (FCryptPwd.IsEmpty()) {
          // Restored as it is: an ".enc" file is copied unchanged under its own name, which the
          // overwrite rule must allow too; the unpacking workers fail without a password.
          encrypted = false;
          if (Kind.Kind == TSourceKind::skPlain) {
            DestName += QStringLiteral(".enc");
            if (!NoCheck && !CheckOverwriteBelow(DestDir, DestName.mid(DestDir.size()), sourceTime))
              return rrNotOverwritten;
          }
        } else {
          encryption = CreateDecryption();
        }
      } else {
        encryption = FDecryption ? FDecryption.get() : CreateDecryption();
      }
    }
    std::unique_ptr<TCopyThread> worker =
        MakeRestoreWorker(SourceName, Kind, DestDir, DestName, encryption, kBufferSize);
    // A source read in one block shows no progress of its own: its start and end would only
    // stop the worker twice for the window, which costs more than copying a small file.
    const bool withProgress = Source.Size > int64_t(kBufferSize);
    const int result = RunCopyThread(std::move(worker), withProgress);
    // Only a wrong password is asked again; damaged data and a missing password are errors.
    if (encrypted && MessageNumber(result) == ceDecryptionFailed && FRestoring) {
      FCryptPwd.SetPassword(QByteArray());
      invalid = true;
      continue;
    }
    return result;
  }
}

bool TRestoreRunner::ItemDone(int Result, const QString &Name, bool ShowAtOnce,
                              const QString &Message)
{
  if (Result == rrCancelled || !FRestoring)
    return false;
  if (Result == rrNotOverwritten) {
    NoteNotOverwritten();
  } else if (Result == 0) {
    ++FRestored;
    FView.ShowCount(RestoreCountText(FRestored, FAttempted));
  } else if (Result > 0) {
    const QString text = GetCopyErrorText(Result);
    *FLog << QStringLiteral("  *** ") + text;
    ++FErrors;
    FErrorList << _("Error restoring file: ") + Name
               << QStringLiteral("   ") + WithMessage(text, Message);
    if (ShowAtOnce)
      FPrompts.ShowError(GetCopyErrorText(Result, Name, Message));
  }
  return true;
}

bool TRestoreRunner::RunSelectedFiles(const QString &TargetText, const QString &Folder,
                                      const QStringList &Files)
{
  if (!BeginRun(TargetText))
    return false;
  if (!DirectoryExists(FTarget)) {
    if (!FPrompts.Confirm(_("Destination directory not found - create?"))) {
      EndRun();
      return true;
    }
    if (!ForceDirectories(FTarget)) {
      TargetNotMade();
      EndRun();
      return true;
    }
  }
  QString archive = Folder, innerPath;
  const bool inZip = SplitZipPath(archive, innerPath);
  if (!SourceFound(Folder, inZip, archive)) {
    EndRun();
    return true;
  }
  if (Files.isEmpty()) {
    FPrompts.ShowError(_("No files selected!"));
    EndRun();
    return true;
  }
  FRestoring = true;
  const int selected = int(Files.size());
  if (inZip) {
    RestoreSelectedMembers(archive, innerPath, Files);
    if (!FRunning)
      return true;  // the archive could not be read: the run has ended
  } else {
    for (const QString &path : Files) {
      WaitWhilePaused();
      if (!FRestoring)
        break;
      ++FAttempted;
      FView.ShowFile(path);
      *FLog << FRestoreText + path + FToText + FTarget;
      QString destName;
      const int result = RestoreFile(path, FTarget, destName, false);
      if (!ItemDone(result, path, selected < 2, FItemMessage))
        break;
    }
  }
  // One failed item was shown at once; the detail dialog is for several.
  ShowRunResult(TryFormat(_("%u of %u files restored"), {FRestored, FAttempted}), QString(),
                FErrors == 0 || selected >= 2);
  *FLog << SummaryText(FRestored, FAttempted, FErrors);
  EndRun();
  return true;
}

uint32_t TRestoreRunner::MakeFolder(const QString &Dir, QString &Message)
{
  Message.clear();
  QString relDir = Dir.startsWith(FTarget) ? Dir.mid(FTarget.size()) : QString();
  while (relDir.endsWith(u'/'))
    relDir.chop(1);
  if (!relDir.isEmpty()) {
    // Below the chosen folder: made one level at a time, never through a symbolic link.
    NoteMissingDirs(FTarget + relDir + QStringLiteral("/-"));
    TTargetPlace place;
    return OpenTargetPlace(FTarget, relDir, true, true, place, Message);
  }
  return MakeChosenFolder(Dir) ? 0 : uint32_t(platform::ERROR_PATH_NOT_FOUND);
}

bool TRestoreRunner::MakeChosenFolder(const QString &Dir)
{
  if (DirectoryExists(Dir))
    return true;
  // Remember every missing level, so that only folders of this run are removed later.
  QStringList missing;
  for (QString dir = QDir::cleanPath(Dir); !dir.isEmpty() && !QFileInfo::exists(dir);
       dir = QFileInfo(dir).path()) {
    missing << dir;
    if (dir == QFileInfo(dir).path())
      break;
  }
  if (!ForceDirectories(Dir))
    return false;
  for (const QString &dir : std::as_const(missing))
    FMadeDirs.insert(dir);
  return true;
}

bool TRestoreRunner::DeleteEmptyDirs(const QString &Dir)
{
  const QFileInfo info(Dir);
  if (!info.isDir() || info.isSymLink())
    return !info.exists();
  FView.ShowFile(_("Delete empty directories"));
  int count = 0;
  const QFileInfoList entries = QDir(Dir).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &entry : entries) {
    if (!FRestoring)
      return false;
    if (entry.isDir() && !entry.isSymLink()) {
      if (!DeleteEmptyDirs(entry.filePath()))
        ++count;
    } else {
      ++count;
    }
  }
  const QString clean = QDir::cleanPath(Dir);
  // Only folders this run made go; the chosen target and folders that were there stay.
  if (count > 0 || !FRestoring || !FMadeDirs.contains(clean) || clean == QDir::cleanPath(FTarget))
    return false;
  DeleteDir(clean, true);
  return !QFileInfo::exists(clean);
}

struct TRestoreRunner::TFolderBatch {
  struct TItem {
    QString Shown, Source;
    int Result = 0;  // of an item decided before the copy
    QString Message;
    bool Queued = false;  // the next worker of the batch restores it
  };
  std::unique_ptr<TWorkerBatch> Workers = std::make_unique<TWorkerBatch>();
  QList<TItem> Items;
  QSet<QString> Targets;
  int64_t Bytes = 0;

  void Add(std::unique_ptr<TCopyThread> Worker, const QString &Shown, const QString &Source,
           const QString &Target, int64_t Size)
  {
    Workers->Add(std::move(Worker));
    Items.append({Shown, Source, 0, QString(), true});
    Targets.insert(Target);
    Bytes += Size;
  }
  void Add(int Result, const QString &Message, const QString &Shown, const QString &Source)
  {
    Items.append({Shown, Source, Result, Message, false});
  }
  bool Empty() const { return Items.isEmpty(); }
  bool Full() const { return Workers->Count() >= kBatchFiles || Bytes >= kBatchBytes; }
};

void TRestoreRunner::RunFolderBatch(TFolderBatch &Batch)
{
  if (Batch.Empty())
    return;
  TFolderBatch batch;
  std::swap(batch, Batch);
  if (batch.Workers->Count() > 0) {
    FBatch = batch.Workers.get();
    if (FPaused)
      FBatch->SetPaused(true);
    RunOnHost(*FBatch);
    FBatch = nullptr;
  }
  const TWorkerBatch &workers = *batch.Workers;
  int worker = 0;
  for (const TFolderBatch::TItem &item : std::as_const(batch.Items)) {
    int result = item.Result;
    QString message = item.Message;
    if (item.Queued) {
      if (worker >= workers.Finished()) {
        // Stop came: the file it found running has its line, those after it none.
        if (worker < workers.Count() && workers.Worker(worker).Done())
          *FLog << FRestoreText + item.Shown + FToText + FTarget;
        return;
      }
      const TWorkerThread &done = workers.Worker(worker++);
      result = done.ErrorCode();
      message = done.SysErrorMsg();
    }
    *FLog << FRestoreText + item.Shown + FToText + FTarget;
    FolderItemDone(result, item.Source, message);
  }
}

void TRestoreRunner::FolderItemDone(int Result, const QString &SrcPath, const QString &Message)
{
  if (Result == rrNotOverwritten) {
    NoteNotOverwritten();
  } else if (Result == 0) {
    ++FRestored;
    ShowCountSoon(0);
  } else if (Result > 0) {
    const QString text = GetCopyErrorText(Result);
    *FLog << QStringLiteral("  *** ") + text;
    ++FErrors;
    FErrorList << _("Error restoring file: ") + SrcPath
               << QStringLiteral("   ") + WithMessage(text, Message);
  }
}

void TRestoreRunner::ShowFileSoon(const QString &Name)
{
  FFileToShow = Name;
  if (FShown.isValid() && FShown.elapsed() < kShowIntervalMs)
    return;
  FView.ShowFile(FFileToShow);
  FFileToShow.clear();
  ShowPendingCount();
  FShown.start();
}

void TRestoreRunner::ShowCountSoon(int Total)
{
  FCountTotal = Total;
  // The first count of a run is shown at once.
  if (FCountShown && FShown.isValid() && FShown.elapsed() < kShowIntervalMs)
    return;
  ShowPendingCount();
  if (!FFileToShow.isEmpty()) {
    FView.ShowFile(FFileToShow);
    FFileToShow.clear();
  }
  FShown.start();
}

void TRestoreRunner::ShowPendingCount()
{
  if (FCountTotal < 0)
    return;
  FView.ShowCount(RestoreCountText(FRestored, FCountTotal));
  FCountTotal = -1;
  FCountShown = true;
}

void TRestoreRunner::RestoreFolder(const QString &Root, const QString &RelDir,
                                   const TDirectoryOptions &DirOptions, const TTextFilter &Filter)
{
  const QString srcDir = AddPathDelimiter(AddPathDelimiter(Root) + RelDir);
  if (QFileInfo(QDir::cleanPath(srcDir)).isSymLink())
    return;
  const QString destDir = AddPathDelimiter(FTarget + RelDir);
  QString message;
  const uint32_t made = MakeFolder(destDir, message);
  // A symbolic link on the way refuses each file below it with its own error (RestoreTo).
  if (made != 0 && made != platform::ERROR_CANT_RESOLVE_FILENAME) {
    ++FErrors;
    const QString text = GetCopyErrorText(ecError | ceCreateDirectory);
    *FLog << QStringLiteral("  *** ") + text;
    FErrorList << _("Error restoring directory: ") + destDir
               << QStringLiteral("   ") + WithMessage(text, message);
    return;
  }

  // The folder the targets are made in, held open while its files are restored (a link on
  // the way leaves it closed: each file then meets the per-file checks and their errors).
  std::shared_ptr<TTargetPlace> folder = std::make_shared<TTargetPlace>();
  QString relDir = RelDir;
  while (relDir.endsWith(u'/'))
    relDir.chop(1);
  if (made != 0 || OpenTargetFolder(FTarget, relDir, *folder, message) != 0)
    folder.reset();

  struct TCandidate {
    QString Source, RestoreName;
    int64_t Time;
    TSourceKind Kind;
    TFolderSource Status;
  };
  QList<TCandidate> candidates;
  const QString mask = BackupCopyMask(DirOptions.BakSuffix);
  const int64_t reference = VersionTimeLimit(DirOptions.BakDate);
  // Names in a stated order (byte order of the names), so that runs are reproducible.
  const QFileInfoList files =
      QDir(srcDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &file : files) {
    WaitWhilePaused();
    if (!FRestoring)
      return;
    const QString name = file.fileName();
    TSourceKind kind;
    QString restoreName = name;
    if (Options.GzUnpack && (IsGzFile(name) || IsGzeFile(name))) {
      kind.Kind = TSourceKind::skGzip;
      kind.Encrypted = IsGzeFile(name);
      restoreName = QFileInfo(name).completeBaseName();
    } else if (Options.ZipUnpack && IsZipFile(name)) {
      // Only a single-member archive of the writers is unpacked; any other keeps its name.
      TGzFileInfo info;
      try {
        if (GetZipFileInfo(file.filePath(), info) == 0) {
          kind.Kind = TSourceKind::skZip;
          kind.Encrypted = info.Encrypted;
          restoreName = QFileInfo(name).completeBaseName();
        }
      } catch (const std::exception &) {
      }
    } else if (IsEncFile(name)) {
      kind.Encrypted = true;
      restoreName = QFileInfo(name).completeBaseName();
    }
    if (!Filter.MatchesFilter(restoreName))
      continue;
    ++FAttempted;
    const bool isCopy = MatchesMask(restoreName, mask);
    // The one look at the source: its time here, its presence, size and identity later.
    TFolderSource status;
    const QByteArray native = QFile::encodeName(file.filePath());
    status.Found = platform::ReadFileStatus(native, false, status.Status) == 0;
    if (status.Found && S_ISLNK(status.Status.Mode)) {
      status.Link = true;
      status.Found = platform::ReadFileStatus(native, true, status.Status) == 0;
    }
    const int64_t time = FileTimeToUnixTime(
        status.Found ? TimespecToFileTime(status.Status.WriteTime) : ZeroFileTime());
    if (DirOptions.BakMode == bmExclude && isCopy)
      continue;
    if (DirOptions.BakMode == bmUse) {
      if (time >= reference)
        continue;
      if (isCopy)
        restoreName = RemoveBackupSuffix(restoreName, DirOptions.BakSuffix);
      // Names follow the file system: "a.txt" and "A.txt" are two files.
      auto found = std::find_if(candidates.begin(), candidates.end(),
                                [&](const TCandidate &C) { return C.RestoreName == restoreName; });
      if (found != candidates.end()) {
        if (time > found->Time)
          *found = {name, restoreName, time, kind, status};
        continue;
      }
    }
    candidates.append({name, restoreName, time, kind, status});
  }

  // Small files without a password run as batches; any other file runs on its own once the
  // files before it have run, as does a file whose target a file of the batch takes.
  TFolderBatch batch;
  for (const TCandidate &candidate : std::as_const(candidates)) {
    WaitWhilePaused();
    if (!FRestoring)
      return;
    const QString srcPath = srcDir + candidate.Source;
    QString destPath = destDir + candidate.RestoreName;
    const QString shown = srcPath.startsWith(FTarget) ? srcPath.mid(FTarget.size()) : srcPath;
    if (batch.Targets.contains(destPath))
      RunFolderBatch(batch);
    if (!FRestoring)
      return;
    const platform::FileStatus &source = candidate.Status.Status;
    TCopyThread::TKnownFiles known;
    const int prepared =
        PrepareFolderItem(folder, candidate.Status, candidate.RestoreName, destPath, known);
    if (prepared == 0 && !candidate.Kind.Encrypted && source.Size <= int64_t(kBufferSize)) {
      ShowFileSoon(destPath);
      std::unique_ptr<TCopyThread> worker = MakeRestoreWorker(
          srcPath, candidate.Kind, FTarget, destPath, nullptr, kSmallBufferSize, &known);
      batch.Add(std::move(worker), shown, srcPath, destPath, source.Size);
      if (batch.Full())
        RunFolderBatch(batch);
      continue;
    }
    if (prepared != 0 && !batch.Empty()) {
      batch.Add(prepared, FItemMessage, shown, srcPath);
      continue;
    }
    RunFolderBatch(batch);
    if (!FRestoring)
      return;
    *FLog << FRestoreText + shown + FToText + FTarget;
    FFileToShow.clear();
    FView.ShowFile(destPath);
    const int result =
        prepared != 0 ? prepared
                      : RunRestore(srcPath, candidate.Kind, FTarget, destPath, false, true, source);
    if (result == rrCancelled)
      return;  // this folder ends; the parent's walk goes on
    if (!FRestoring)
      return;
    FolderItemDone(result, srcPath, FItemMessage);
  }
  RunFolderBatch(batch);
  // Held for this folder's own files only: a deep tree holds no descriptor per level.
  folder.reset();
  if (!FRestoring)
    return;

  if (!DirOptions.Subdirs)
    return;
  const QFileInfoList dirs = QDir(srcDir).entryInfoList(
      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &dir : dirs) {
    if (!FRestoring)
      return;
    // The target inside the source is not restored into itself.
    if (dir.isSymLink() || dir.canonicalFilePath() == QFileInfo(FTarget).canonicalFilePath())
      continue;
    const QString sub = AddPathDelimiter(RelDir) + dir.fileName();
    RestoreFolder(Root, sub, DirOptions, Filter);
    // The folder reached as its files were: one that is a link, or lies beyond one, gets nothing.
    TTargetPlace place;
    if (OpenTargetPlace(FTarget, sub, false, true, place, message) != 0)
      continue;
    const QString destSub = place.FolderPath();
    // Times in UTC as for files, 64-bit; then the read-only bit.
    int error = 0;
    if (SetFileWriteTime(destSub, GetFileWriteTime(dir.filePath()), false) != 0)
      error = ecError | ceSetTimestamp;
    else {
      const int attr = FileAttributes(dir.filePath());
      if (attr != -1 && (attr & faReadOnly) &&
          FileSetAttr(destSub, uint32_t(FileAttributes(destSub)) | faReadOnly) != 0)
        error = ecError | ceSetAttributes;
    }
    if (error != 0) {
      const QString text = GetCopyErrorText(error);
      *FLog << QStringLiteral("  *** ") + text;
      ++FErrors;
      FErrorList << _("Error restoring directory: ") + sub << QStringLiteral("   ") + text;
    }
  }
}

void TRestoreRunner::TargetNotMade()
{
  // The system's reason first: nothing below may change errno before it is read.
  const QString reason = LastSystemErrorText();
  QString folder = FTarget;
  while (folder.size() > 1 && folder.endsWith(u'/'))
    folder.chop(1);
  const QString text = TryFormat(_("Could not create the folder \"%s\""), {folder});
  *FLog << QStringLiteral("  *** ") + text + QStringLiteral(": ") + reason;
  FPrompts.ShowError(text + QStringLiteral("\r\n") + reason);
}

bool TRestoreRunner::ConfirmTreeTarget()
{
  if (!DirectoryExists(FTarget)) {
    if (!FPrompts.Confirm(_("Destination directory not found - create?")))
      return false;
    if (!MakeChosenFolder(FTarget)) {
      TargetNotMade();
      return false;
    }
    return true;
  }
  return QDir(FTarget).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot) ||
         FPrompts.Confirm(_("Destination directory not empty - start restore anyway?"));
}

bool TRestoreRunner::RunDirectory(const QString &TargetText, const QString &Folder,
                                  const TDirectoryOptions &DirOptions, const TTextFilter &Filter)
{
  if (!BeginRun(TargetText))
    return false;
  FMadeDirs.clear();
  QString archive = Folder, innerPath;
  const bool inZip = SplitZipPathAtArchive(archive, innerPath);
  if (!SourceFound(Folder, inZip, archive)) {
    EndRun();
    return true;
  }
  if (!ConfirmTreeTarget()) {
    EndRun();
    return true;
  }
  FRestoring = true;
  if (inZip) {
    RestoreZipFolder(archive, innerPath, Filter);
    if (!FRunning)
      return true;  // the archive could not be read: the run has ended
  } else {
    RestoreFolder(Folder, QString(), DirOptions, Filter);
  }
  if (!DirOptions.EmptyDirs)
    DeleteEmptyDirs(FTarget);
  ShowRunResult(TryFormat(_("%u of %u files restored"), {FRestored, FAttempted}));
  *FLog << SummaryText(FRestored, FAttempted, FErrors);
  EndRun();
  return true;
}

QString TRestoreRunner::MissingSourceText(const QString &Folder, bool InZip,
                                          const QString &Archive)
{
  if (InZip ? FileExists(Archive) : DirectoryExists(Folder))
    return QString();
  return InZip ? TryFormat(_("File\r\n\"%s\"\r\nnot found!"), {Archive})
               : TryFormat(_("Directory \"%s\" not found!"), {Folder});
}

bool TRestoreRunner::SourceFound(const QString &Folder, bool InZip, const QString &Archive)
{
  const QString missing = MissingSourceText(Folder, InZip, Archive);
  if (!missing.isEmpty())
    FPrompts.ShowError(missing);
  return missing.isEmpty();
}

void TRestoreRunner::ShowRunResult(const QString &InfoText, const QString &DetailsText, bool Dialog)
{
  ShowPendingCount();
  ShowCompleted();
  const QStringList outcome = OutcomeLines();
  for (const QString &line : outcome)
    *FLog << QStringLiteral("  ==> ") + line;
  if (!Dialog)
    return;
  if (FErrors == 0)
    FPrompts.ShowInfo(QStringList(QStringList{InfoText} + outcome).join(QStringLiteral("\r\n")));
  else
    FPrompts.ShowDetails(
        DetailsText.isEmpty() ? TryFormat(_("%u files copied"), {FRestored}) +
                                    QStringLiteral(" - ") + TryFormat(_("%u errors"), {FErrors})
                              : DetailsText,
        outcome.isEmpty() ? FErrorList : FErrorList + QStringList{QString()} + outcome);
}

// ---- Zip archives ---------------------------------------------------------------------------

void TRestoreRunner::RunFailed(const QString &Text)
{
  *FLog << QStringLiteral("  *** ") +
               QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  FZip.reset();
  FRestoring = false;  // not completed: the bar stays where it was
  FPrompts.ShowError(Text);
  EndRun();
}

bool TRestoreRunner::OpenZip(const QString &Archive, const TArchivePassword &Password)
{
  FZip.reset();
  *FLog << _("Restore files from zip archive") + QStringLiteral(": ") + Archive;
  try {
    FZip = std::make_unique<TZipRead>(Archive, Password, int(kBufferSize));
    FZip->SetOnProgress([this](TFileAction Action, int64_t Count, bool) {
      FView.ShowProgress(int(Action), Count);
    });
    FZip->SetOnWarning(
        [this](const QString &Text) { *FLog << QStringLiteral("   => ") + _("Warning: ") + Text; });
    FZip->ReadDirectory();
  } catch (const EZipError &error) {
    RunFailed(ErrorWithSystemText(error, error.SysErrorMsg()));
    return false;
  } catch (const std::exception &error) {
    RunFailed(TryFormat(_("Error reading from \"%s\""), {Archive}) + QStringLiteral("\r\n") +
              QString::fromUtf8(error.what()));
    return false;
  }
  return true;
}

int TRestoreRunner::ExtractZipEntry(int Index, const QString &EntryName, const QString &DestDir,
                                    const QString &RelName, bool NoCheck, bool Skip, int KeyMode,
                                    QString &SysMessage)
{
  SysMessage.clear();
  if (!FZip || Index < 0 || Index >= FZip->Directory().Count())
    return ecError | ceFileNotFound;
  const TPkHeader entry = FZip->Directory().Header(Index);
  // Names from the archive never lead out of the chosen folder.
  if (entry.UnsafeName || !IsSafeRelativeName(RelName)) {
    SysMessage = TryFormat(_("Unsafe member name \"%s\""), {EntryName});
    return ecError | ceInvalidZip | eaZip;
  }
  if (entry.Duplicate) {
    SysMessage = TryFormat(_("Member name \"%s\" occurs more than once"), {EntryName});
    return ecError | ceFileExists | eaZip;
  }
  if (!NoCheck &&
      !CheckOverwrite(CombinePath(DestDir, RelName), DosTimeToUnixTime(entry.TimeStamp)))
    return rrNotOverwritten;
  if (!ForceDirectories(DestDir)) {
    SysMessage = LastSystemErrorText();
    return ecError | ceCreateDirectory;
  }
  NoteMissingDirs(CombinePath(DestDir, RelName));
  const bool encrypted = (entry.GpFlag & 1) != 0;
  bool invalid = false;
  for (;;) {
    if (encrypted && FCryptPwd.IsEmpty()) {
      const TPasswordAnswer answer = AskPassword(EntryName, invalid, Skip);
      if (answer == paCancel)
        return rrCancelled;
      if (answer == paSkip)
        return rrSkipped;
      if (FCryptPwd.IsEmpty()) {
        // Nothing to decrypt with: one error, and no new prompt for the same member.
        FZip->InitEncryption(TArchivePassword());
        return ecError | ceDecryptionFailed | eaZip;
      }
      FZip->InitEncryption(
          TArchivePassword(FCryptPwd.Password(), KeyMode < 0 ? entry.EncMode : KeyMode));
    }
    int result = 0;
    try {
      FZip->ExtractToFile(entry, RelName, Options.ResetArchive, DestDir);
    } catch (const EZipError &error) {
      result = error.ZipError();
      SysMessage = error.SysErrorMsg();
    }
    // Only a wrong password is asked again; damaged data are an error.
    if (encrypted && MessageNumber(result) == ceDecryptionFailed && FRestoring) {
      FCryptPwd.SetPassword(QByteArray());
      invalid = true;
      continue;
    }
    return result;
  }
}

void TRestoreRunner::NoteMissingDirs(const QString &Path)
{
  const QString root = QDir::cleanPath(FTarget);
  for (QString dir = QFileInfo(QDir::cleanPath(Path)).path();
       dir.size() > root.size() && dir.startsWith(root) && !QFileInfo::exists(dir);
       dir = QFileInfo(dir).path())
    FMadeDirs.insert(dir);
}

void TRestoreRunner::RestoreSelectedMembers(const QString &ZipName, const QString &InnerPath,
                                            const QStringList &Files)
{
  if (!OpenZip(ZipName, TArchivePassword()))
    return;
  const int selected = int(Files.size());
  const QString inner = AddPathDelimiter(MemberRelName(InnerPath));
  for (const QString &file : Files) {
    WaitWhilePaused();
    if (!FRestoring)
      break;
    const QString name = inner + QFileInfo(file).fileName();
    ++FAttempted;
    FView.ShowFile(name);
    *FLog << QStringLiteral("  ->  ") + FRestoreText + name + FToText + FTarget;
    const int index = FZip->Directory().NewestIndexOf(name);
    QString sysMessage;
    int result = ceFileNotFound;
    if (index >= 0) {
      try {
        result =
            ExtractZipEntry(index, name, FTarget, MemberRelName(FZip->Directory().Strings(index)),
                            false, false, -1, sysMessage);
      } catch (const std::exception &error) {
        RunFailed(QString::fromUtf8(error.what()));
        return;
      }
    }
    if (!ItemDone(result, name, selected < 2))
      break;
  }
  FZip.reset();
}

void TRestoreRunner::RestoreZipFolder(const QString &ZipName, const QString &SubPath,
                                      const TTextFilter &Filter)
{
  if (!OpenZip(ZipName, TArchivePassword(FCryptPwd.Password())))
    return;
  const QString sub = AddPathDelimiter(MemberRelName(SubPath));
  const auto inside = [&](const QString &Name) {
    return sub.isEmpty() || Name.startsWith(sub, Qt::CaseInsensitive) ||
           AddPathDelimiter(Name).compare(sub, Qt::CaseInsensitive) == 0;
  };
  const TZipFileList &directory = FZip->Directory();
  const QString errorPrefix = ZipName + QStringLiteral(":");
  try {
    // Files first, so that the folders' times are set after their content was written.
    for (int i = 0; i < directory.Count(); ++i) {
      WaitWhilePaused();
      if (!FRestoring)
        break;
      const TZipMember &entry = directory.Member(i);
      const QString name = directory.Strings(i);
      if (entry.IsDir || !inside(name) || !Filter.MatchesFilter(name.section(u'/', -1)))
        continue;
      // of several versions of one file the newest is restored; the older ones are named
      if (entry.Superseded) {
        *FLog << QStringLiteral("   => ") + OlderVersionText(directory, i);
        continue;
      }
      ++FAttempted;
      FView.ShowFile(name);
      *FLog << QStringLiteral("  ->  ") + FRestoreText + name + FToText + FTarget;
      const QString relName = MemberRelName(name);
      const QString destPath = CombinePath(FTarget, relName);
      if (!CheckOverwrite(destPath, DosTimeToUnixTime(entry.TimeStamp))) {
        NoteNotOverwritten();
        continue;
      }
      FView.ShowFile(destPath);
      QString sysMessage;
      const int result = ExtractZipEntry(i, name, FTarget, relName, true, true, -1, sysMessage);
      if (result == rrCancelled || !FRestoring)
        break;  // the folders pass still runs after a cancelled password dialog
      if (result == 0) {
        ++FRestored;
        FView.ShowCount(RestoreCountText(FRestored, 0));
      } else if (result > 0) {
        const QString text = GetCopyErrorText(result);
        *FLog << QStringLiteral("  *** ") + text;
        ++FErrors;
        FErrorList << _("Error restoring file: ") + errorPrefix + name
                   << QStringLiteral("   ") + WithMessage(text, sysMessage);
      }
    }
  } catch (const std::exception &error) {
    RunFailed(QString::fromUtf8(error.what()));
    return;
  }
  if (!FRestoring) {
    FZip.reset();
    return;
  }
  // Every folder is made before any folder gets its time, since making a folder changes the
  // time of its parent.
  QList<int> folders;
  QList<int> errors;
  for (int i = 0; i < directory.Count(); ++i) {
    const TZipMember &entry = directory.Member(i);
    const QString name = directory.Strings(i);
    if (!entry.IsDir || !inside(name))
      continue;
    const QString relName = MemberRelName(name);
    TTargetPlace place;
    QString message;
    NoteMissingDirs(CombinePath(FTarget, relName) + QStringLiteral("/-"));
    const bool made = !entry.UnsafeName && !relName.isEmpty() &&
                      OpenTargetPlace(FTarget, relName, true, true, place, message) == 0;
    folders << i;
    errors << (made ? 0 : ecError | ceCreateDirectory);
  }
  for (qsizetype k = 0; k < folders.size(); ++k) {
    const TZipMember &entry = directory.Member(folders[k]);
    const QString name = directory.Strings(folders[k]);
    int error = errors[k];
    // The folder reached again as it was made: a link put in its place meanwhile gets nothing.
    TTargetPlace place;
    QString message;
    if (error == 0 &&
        OpenTargetPlace(FTarget, MemberRelName(name), false, true, place, message) != 0)
      error = ecError | ceCreateDirectory;
    const QString dirPath = place.FolderPath();
    if (error == 0 && FileSetDosDate(dirPath, int32_t(entry.TimeStamp)) != 0)
      error = ecError | ceSetTimestamp;
    else if (error == 0 && FileSetAttr(dirPath, entry.Attr) != 0)
      error = ecError | ceSetAttributes;
    if (error != 0) {
      ++FErrors;
      FErrorList << _("Error restoring directory: ") + errorPrefix + name
                 << QStringLiteral("   ") + GetCopyErrorText(error);
    }
  }
  FZip.reset();
}

namespace {

// Asks the scan's status for Cancel; no status, no Cancel.
bool ScanStopped(TStatusScope *Status) { return Status && Status->Cancelled(); }

void ScanScheduleFolder(const QString &RunDir, const QString &RelDir, int64_t Limit,
                        const TTextFilter &Filter, QList<TScheduleVersion> &Versions,
                        QHash<QString, qsizetype> &Index, TStatusScope *Status)
{
  const QString dir = AddPathDelimiter(AddPathDelimiter(RunDir) + RelDir);
  if (QFileInfo(QDir::cleanPath(dir)).isSymLink())
    return;
  if (Status)
    Status->SetInfo(_("Found: ") + TryFormat(_("%u files"), {int(Versions.size())}));
  const QFileInfoList files =
      QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &file : files) {
    // Between entries the window handles its messages: Cancel ends the scan here.
    if (ScanStopped(Status))
      return;
    const int64_t time = FileTimeToUnixTime(GetFileWriteTime(file.filePath()));
    if (!Filter.MatchesFilter(file.fileName()) || time >= Limit)
      continue;
    // Paths follow the file system: "a.txt" and "A.txt" are two files.
    const QString key = AddPathDelimiter(RelDir) + file.fileName();
    const auto found = Index.constFind(key);
    if (found == Index.constEnd()) {
      Index.insert(key, Versions.size());
      Versions.append({key, file.filePath(), time, file.size()});
    } else if (time > Versions[*found].Time) {
      Versions[*found] = {key, file.filePath(), time, file.size()};
    }
  }
  const QFileInfoList dirs = QDir(dir).entryInfoList(
      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &sub : dirs) {
    if (ScanStopped(Status))
      return;
    if (!sub.isSymLink())
      ScanScheduleFolder(RunDir, AddPathDelimiter(RelDir) + sub.fileName(), Limit, Filter, Versions,
                         Index, Status);
  }
}

QFileInfoList MatchingFolders(const QString &Dir, const QString &Mask)
{
  QFileInfoList result;
  const QString mask = Mask.isEmpty() ? QStringLiteral("*.*") : Mask;
  const QFileInfoList dirs = QDir(Dir).entryInfoList(
      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &dir : dirs)
    if (!dir.isSymLink() && MatchesMask(dir.fileName(), mask))
      result << dir;
  return result;
}

}  // namespace

QList<TScheduleVersion> TRestoreRunner::ScanSchedule(const QString &Source,
                                                     const TScheduleOptions &Options,
                                                     const TTextFilter &Filter,
                                                     TStatusScope *Status)
{
  QList<TScheduleVersion> versions;
  QHash<QString, qsizetype> index;
  const int64_t limit = VersionTimeLimit(Options.Date);
  for (const QFileInfo &run : MatchingFolders(Source, Options.DirMask)) {
    if (ScanStopped(Status))
      break;
    if (Status)
      Status->SetStatus(
          TryFormat(_("Scan for files in \"%s\""), {AddPathDelimiter(Source) + run.fileName()}));
    if (Options.DriveId.isEmpty()) {
      ScanScheduleFolder(run.filePath(), QString(), limit, Filter, versions, index, Status);
      continue;
    }
    for (const QFileInfo &drive : MatchingFolders(run.filePath(), Options.DriveId)) {
      if (ScanStopped(Status))
        break;
      ScanScheduleFolder(drive.filePath(), QString(), limit, Filter, versions, index, Status);
    }
  }
  return versions;
}

int64_t TRestoreRunner::VersionTimeLimit(const QDate &Date)
{
  return Date.isValid() ? QDateTime(Date.addDays(1), QTime(0, 0)).toSecsSinceEpoch()
                        : std::numeric_limits<int64_t>::max();
}

int TRestoreRunner::ScheduleProgress(int Index, int Count)
{
  if (Count <= 0)
    return 0;
  return std::max(0, int(std::lround(double(Index) * 100.0 / Count)) - 1);
}

int64_t TRestoreRunner::EncDataSize(const QString &FileName)
{
  const int64_t size = QFileInfo(FileName).size();
  try {
    TExtFileStream stream(FileName, fmOpenRead);
    uint8_t keyMode = 0;
    TEncFileHeader header;
    if (!ReadEncHeader(stream, keyMode, header))
      return size;
    const int mode = keyMode >= 1 && keyMode <= 3 ? keyMode : 1;
    // Salt of 4 * mode + 4 bytes, the verifier (2) and the authentication code (10).
    return std::max<int64_t>(0, size - stream.Position() - (4 * mode + 4) - 2 - 10);
  } catch (const std::exception &) {
    return size;
  }
}

bool TRestoreRunner::RunSchedule(const QString &TargetText, const QString &Source,
                                 const TScheduleOptions &SchedOptions, const TTextFilter &Filter)
{
  if (!BeginRun(TargetText))
    return false;
  FMadeDirs.clear();
  if (!SourceFound(Source, false, QString())) {
    EndRun();
    return true;
  }
  FView.ShowFile(_("Searching for files"));
  QList<TScheduleVersion> versions;
  bool cancelled;
  {
    TStatusScope scan(&FPrompts, _("Scanning directories"));
    versions = ScanSchedule(Source, SchedOptions, Filter, &scan);
    cancelled = scan.Cancelled();
  }
  if (cancelled) {
    EndRun();  // quietly: nothing is restored
    return true;
  }
  if (versions.isEmpty()) {
    FPrompts.ShowError(_("No matching files for Restore found!"));
    EndRun();
    return true;
  }
  if (!ConfirmTreeTarget()) {
    EndRun();
    return true;
  }
  const int count = int(versions.size());
  const QString found = FormatCountText(_("No files"), _("1 file"), _("%u files"), count, true);
  if (!FPrompts.Confirm(_("Restore files") + QStringLiteral("\r\n") +
                        TryFormat(_("%s found - start restore?"), {found}))) {
    EndRun();
    return true;
  }
  FRestoring = true;
  int64_t total = 0, done = 0;
  for (int i = 0; i < count && FRestoring; ++i) {
    WaitWhilePaused();
    if (!FRestoring)
      break;
    const TScheduleVersion &version = versions[i];
    FItemMessage.clear();
    ++FAttempted;
    FView.ShowFile(version.RelPath);
    *FLog << FRestoreText + version.RelPath + FToText + FTarget;
    TSourceKind kind;
    QString restoreName = version.RelPath;
    int64_t size = version.Size;
    QString headerError;
    TGzFileInfo info;
    const auto withoutExt = [&] { return restoreName.left(restoreName.lastIndexOf(u'.')); };
    try {
      if (Options.GzUnpack && (IsGzFile(version.Source) || IsGzeFile(version.Source))) {
        if (GetGzFileInfo(version.Source, info)) {
          kind.Kind = TSourceKind::skGzip;
          kind.Encrypted = info.Encrypted;
          size = info.USize;
          restoreName = withoutExt();
        } else {
          headerError = _("Error reading gz-header: ") + version.Source;
        }
      } else if (Options.ZipUnpack && IsZipFile(version.Source)) {
        const int zipInfo = GetZipFileInfo(version.Source, info);
        if (zipInfo == 0) {
          kind.Kind = TSourceKind::skZip;
          kind.Encrypted = info.Encrypted;
          size = info.USize;
          restoreName = withoutExt();
        } else if (info.Count <= 0) {
          headerError = _("Error reading zip-header: ") + version.Source;
        }
      }
    } catch (const std::exception &) {
      headerError = _("Error reading gz-header: ") + version.Source;
    }
    if (kind.Kind == TSourceKind::skPlain && IsEncFile(version.Source)) {
      kind.Encrypted = true;
      restoreName = withoutExt();
      size = EncDataSize(version.Source);
    }
    total += size;
    int result = ecError | ceIllegalHeader;
    if (headerError.isEmpty()) {
      QString destPath = FTarget + restoreName;
      FView.ShowProgress(-1, ScheduleProgress(i, count));
      QString message;
      const uint32_t made = MakeFolder(QFileInfo(destPath).path(), message);
      // A symbolic link on the way refuses the file with its own error (RestoreTo).
      if (made != 0 && made != platform::ERROR_CANT_RESOLVE_FILENAME) {
        result = ecError | ceCreateDirectory;
        FItemMessage = message;
      } else {
        result = RestoreTo(version.Source, kind, FTarget, destPath, false, true);
      }
    }
    if (result == rrCancelled || !FRestoring)
      break;
    if (result == rrNotOverwritten) {
      NoteNotOverwritten();
    } else if (result == 0) {
      ++FRestored;
      done += size;
      FView.ShowCount(RestoreCountText(FRestored, count));
    } else if (result > 0) {
      const QString text = GetCopyErrorText(result);
      *FLog << QStringLiteral("  *** ") + text;
      ++FErrors;
      if (!headerError.isEmpty())
        FErrorList << headerError;
      FErrorList << _("Error restoring file: ") + version.Source
                 << QStringLiteral("   ") + WithMessage(text, FItemMessage);
    }
  }
  ShowRunResult(
      TryFormat(_("%u of %u files restored (%s of %s)"),
                {FRestored, count, FormatSizeText(done, true), FormatSizeText(total, true)}),
      TryFormat(_("%u of %u files restored"), {FRestored, count}) + QStringLiteral(" - ") +
          TryFormat(_("%u errors"), {FErrors}));
  EndRun();
  return true;
}

// ---- The zip page ---------------------------------------------------------------------------

bool TRestoreRunner::RunZipList(const QString &TargetText, const TFileTransferList &List,
                                bool EmptyDirs, TArchivePassword &CryptPwd)
{
  if (!BeginRun(TargetText))
    return false;
  FMadeDirs.clear();
  FCryptPwd = CryptPwd;
  FRestoring = true;
  for (int i = 0; i < List.Count(); ++i) {
    WaitWhilePaused();
    if (!FRestoring)
      break;
    const TFileTransferInfo info = List.ItemInfo(i);
    const QString relName = MemberRelName(info.FDest);
    if (info.FType == ftZipName) {
      const TArchivePassword known = FCryptPwd;
      if (!OpenZip(info.FSource, FCryptPwd)) {
        CryptPwd = known;  // the run has ended with the archive's error
        return true;
      }
      continue;
    }
    if (!info.IsSelected)
      continue;
    if (IsDirItem(info.FType, EmptyDirs)) {
      TTargetPlace place;
      QString message;
      // The folder of the archive's root files is the target folder itself.
      if (!ForceDirectories(FTarget) ||
          (!relName.isEmpty() &&
           OpenTargetPlace(FTarget, relName, true, true, place, message) != 0)) {
        const QString text = GetCopyErrorText(ecError | ceCreateDirectory);
        *FLog << QStringLiteral("  *** ") + text;
        ++FErrors;
        FErrorList << _("Error restoring directory: ") + info.FDest
                   << QStringLiteral("   ") + (message.isEmpty() ? text : message);
      }
      continue;
    }
    if (!IsFileItem(info.FType))
      continue;
    FView.ShowFile(info.FSource);
    *FLog << QStringLiteral("  ->  ") + FRestoreText + info.FSource + FToText + FTarget;
    int result = ecError | ceFileNotFound;
    QString sysMessage;
    // A file item belongs to the archive entry before it; without one it cannot be read.
    if (FZip && info.DirIndex >= 0 && info.DirIndex < FZip->Directory().Count()) {
      const TZipMember &entry = FZip->Directory().Member(info.DirIndex);
      if (!CheckOverwrite(CombinePath(FTarget, relName), DosTimeToUnixTime(entry.TimeStamp))) {
        NoteNotOverwritten();
        continue;
      }
      try {
        result = ExtractZipEntry(info.DirIndex, info.FSource, FTarget, relName, true, true,
                                 FCryptPwd.KeyMode(), sysMessage);
      } catch (const std::exception &error) {
        CryptPwd = FCryptPwd;
        RunFailed(QString::fromUtf8(error.what()));
        return true;
      }
    }
    if (result == rrCancelled || !FRestoring)
      break;
    if (result == 0) {
      ++FRestored;
      FView.ShowCount(RestoreCountText(FRestored, 0));
    } else if (result > 0) {
      const QString text = GetCopyErrorText(result);
      *FLog << QStringLiteral("  *** ") + text;
      ++FErrors;
      FErrorList << _("Error restoring file: ") + info.FName
                 << QStringLiteral("   ") + (sysMessage.isEmpty() ? text : sysMessage);
    }
  }
  CryptPwd = FCryptPwd;
  ShowRunResult(FormatCountText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                                FRestored, true));
  FZip.reset();
  EndRun();
  return true;
}

bool TRestoreRunner::ExtractForViewing(const TFileTransferList &List, int Index,
                                       const QString &TempDir, TArchivePassword &CryptPwd,
                                       QString &FileName)
{
  FileName.clear();
  // The reader of a running restore is not shared.
  if (FRunning || !IsFileItem(List.GetFileType(Index)))
    return false;
  int archiveIndex = Index - 1;
  while (archiveIndex >= 0 && List.GetFileType(archiveIndex) != ftZipName)
    --archiveIndex;
  if (archiveIndex < 0)
    return false;
  const TFileTransferInfo &info = List.GetFileTransferInfo(Index);
  const QString archive = List.GetFileTransferInfo(archiveIndex).FSource;
  const QString name = MemberRelName(info.FSource).section(u'/', -1);
  if (!IsSafeRelativeName(name)) {
    FPrompts.ShowError(TryFormat(_("Unsafe member name \"%s\""), {info.FSource}));
    return false;
  }
  const QString path = CombinePath(TempDir, name);
  // An earlier copy goes first: a failed extraction must not leave it to be opened.
  QFile::remove(path);
  if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
    FPrompts.ShowError(TryFormat(_("File \"%s\" could not be replaced."), {path}));
    return false;
  }
  const QString refused = TryFormat(_("\"%s\" is a program or script and is not opened."), {name});
  if (IsExecutableContent(path)) {  // by its name: a desktop entry, a script, a program
    FPrompts.ShowError(refused);
    return false;
  }
  // A member refused by its name is refused before any password is asked for.
  if (info.Encrypted && CryptPwd.IsEmpty()) {
    TArchivePassword password;
    if (FPrompts.AskPassword(TryFormat(_("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                       {ShortenPathName(info.FSource, 50)}),
                             false, password) != paOk)
      return false;
    CryptPwd.SetPassword(password.Password());
  } else if (!info.Encrypted) {
    CryptPwd.SetPassword(QByteArray());
  }
  try {
    TZipRead zip(archive, CryptPwd, int(kBufferSize));
    zip.ReadDirectory();
    zip.ExtractBelow(info.DirIndex, TempDir, name, false);
  } catch (const EZipError &error) {
    // A time or attribute that could not be set leaves a complete file that can be shown.
    const bool complete = (error.ZipError() & ecWarning) != 0 && QFileInfo::exists(path);
    if (!complete) {
      QFile::remove(path);
      if (MessageNumber(error.ZipError()) == ceDecryptionFailed) {
        FPrompts.ShowError(
            TryFormat(_("The password entered for file:\r\n%s\r\nis invalid!"), {info.FSource}));
        CryptPwd.SetPassword(QByteArray());
      } else {
        FPrompts.ShowError(ErrorWithSystemText(error, error.SysErrorMsg()));
      }
      return false;
    }
  } catch (const std::exception &error) {
    QFile::remove(path);
    FPrompts.ShowError(QString::fromUtf8(error.what()));
    return false;
  }
  // By its mode and content: an executable bit from the archive, "#!", a program's signature.
  if (IsExecutableContent(path)) {
    QFile::remove(path);
    FPrompts.ShowError(refused);
    return false;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  FileName = path;
  return true;
}
