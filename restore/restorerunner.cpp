#include "restore/restorerunnerparts.h"

#include "engine/streams/workfilerecord.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"

using namespace restorerunner;

namespace {

// The view of a runner made without one: shows nothing.
TRestoreView NoView;

}  // namespace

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
  // No copy is under way: each took its name or was removed.
  if (FWorkFiles)
    FWorkFiles->Settled();
}

QString TRestoreRunner::RecordFolderIn(const QString &SettingsFolder)
{
  if (SettingsFolder.isEmpty())
    return QString();
  return CombinePath(SettingsFolder, QStringLiteral("mendral-unfinished"));
}

QString TRestoreRunner::OfTotalText(int Count, int Total)
{
  return Total == 1 ? TryFormat(_("%u of 1 file restored"), {Count})
                    : TryFormat(_("%u of %u files restored"), {Count, Total});
}

QString TRestoreRunner::CopiedText(int Restored, int Errors)
{
  QString text = FormatCountText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                                 Restored, true);
  if (Errors > 0)
    text += QStringLiteral(" - ") +
            FormatCountText(QString(), _("1 error"), _("%u errors"), Errors, true);
  return text;
}

QString TRestoreRunner::RestoreCountText(int Count, int Total)
{
  if (Total > 0)
    return OfTotalText(Count, Total);
  return FormatCountText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                         Count, true);
}

QString TRestoreRunner::SummaryText(int Restored, int Attempted, int Errors)
{
  return OfTotalText(Restored, Attempted) + QStringLiteral(" (") +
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
  FFailedFiles = FSkipped = FExcludedCopies = FOtherVersions = FFolderErrors = 0;
  FItemMessage.clear();
  *FLog << ProgramTitle(4);
  *FLog << QStringLiteral("  ==> ") + _("Start: ") +
               QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  FTarget = AddPathDelimiter(TargetText);
  // The temporary files of this run are noted, so that the next run removes them should this
  // one be killed; what killed runs left below the target goes now.
  if (!RecordFolder.isEmpty()) {
    auto record = std::make_unique<TWorkFileRecord>(RecordFolder);
    QString error;
    if (record->Begin(error)) {
      for (const QString &line : record->RemoveLeftBehind(FTarget))
        *FLog << (line.startsWith(u' ') ? line : QStringLiteral("  ==> ") + line);
      FWorkFiles = std::move(record);
      FNoting = std::make_unique<TWorkFileNoting>(FWorkFiles.get());
    } else {
      *FLog << QStringLiteral("  *** ") + error;
    }
  }
  FNotOverwritten = 0;
  FStopped = false;
  FPasswordCancelled = false;
  FLeftOut = 0;
  FLinksLeftOut = 0;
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

void TRestoreRunner::NoteLeftOut(const QString &Name, bool Counted)
{
  FPasswordCancelled = true;
  if (!Counted)
    ++FAttempted;
  *FLog << QStringLiteral("   => ") + _("Left out: ") + Name;
  ++FLeftOut;
}

void TRestoreRunner::NoteLinkLeftOut(const QString &Shown, bool File)
{
  if (File)
    ++FAttempted;
  *FLog << QStringLiteral("   => ") + _("Symbolic link left out (not followed): ") + Shown;
  ++FLinksLeftOut;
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
  if (FPasswordCancelled)
    lines << FormatCountText(QString(), _("The password entry was cancelled: 1 file was left out"),
                             _("The password entry was cancelled: %u files were left out"),
                             FLeftOut, true);
  if (FNotOverwritten > 0)
    lines << FormatCountText(QString(), _("1 existing file was not overwritten (overwrite rule)"),
                             _("%u existing files were not overwritten (overwrite rule)"),
                             FNotOverwritten, true);
  if (FLinksLeftOut > 0)
    lines << FormatCountText(QString(), _("1 symbolic link was left out (links are not followed)"),
                             _("%u symbolic links were left out (links are not followed)"),
                             FLinksLeftOut, true);
  // The rest of the files counted, so that every one of them is accounted for.
  if (FSkipped > 0)
    lines << FormatCountText(QString(), _("1 encrypted file was skipped"),
                             _("%u encrypted files were skipped"), FSkipped, true);
  if (FExcludedCopies > 0)
    lines << FormatCountText(QString(), _("1 backup copy was left out (Exclude)"),
                             _("%u backup copies were left out (Exclude)"), FExcludedCopies, true);
  if (FOtherVersions > 0)
    lines << FormatCountText(QString(),
                             _("1 other version of a file was left out (the newest up to the "
                               "date chosen was restored)"),
                             _("%u other versions of files were left out (the newest up to the "
                               "date chosen was restored)"),
                             FOtherVersions, true);
  if (FFailedFiles > 0)
    lines << FormatCountText(QString(), _("1 file could not be restored"),
                             _("%u files could not be restored"), FFailedFiles, true);
  // The errors that are no file's: every error of the run is accounted for.
  if (FFolderErrors > 0)
    lines << FormatCountText(QString(), _("1 folder could not be read or restored"),
                             _("%u folders could not be read or restored"), FFolderErrors, true);
  return lines;
}

void TRestoreRunner::EndRun()
{
  FZip.reset();
  // Nothing of the run is under way any more: its record goes.
  FNoting.reset();
  FWorkFiles.reset();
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

QString TRestoreRunner::TargetFolderOf(const QString &RelName) const
{
  const qsizetype slash = RelName.lastIndexOf(u'/');
  return slash < 0 ? FTarget : FTarget + RelName.left(slash + 1);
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

int TRestoreRunner::RestoreFile(const QString &SourceName, const QString &DestDir,
                                QString &DestName, bool NoCheck)
{
  const QString fileName = SourceName.section(u'/', -1);
  DestName.clear();
  FItemMessage.clear();
  // The source as it stands: a link, a folder or a pipe is never read, nor its header.
  platform::FileStatus status;
  if (!platform::StatusOf(SourceName, status, false))
    return ecError | ceFileNotFound;
  if (!S_ISREG(status.Mode)) {
    FItemMessage = ListedSourceText(false, status.Mode, false);
    return ecError | ceOpenFile;
  }

  TSourceKind kind;
  QString targetName;
  TGzFileInfo info;
  try {
    if (Options.GzUnpack && (IsGzFile(SourceName) || IsGzeFile(SourceName)) &&
        (GetGzFileInfo(SourceName, info) || info.UnsafeName)) {
      // GetGzFileInfo accepts only stored names that stay below a folder; a file with any
      // other stored name is unpacked under its own name, as the whole directory way does.
      kind.Kind = TSourceKind::skGzip;
      targetName =
          info.Filename.isEmpty() ? RestoredFileName(fileName, true, false) : info.Filename;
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
    targetName = kind.Encrypted ? fileName.chopped(4) : fileName;
  }
  DestName = AddPathDelimiter(DestDir) + targetName;
  return RestoreTo(SourceName, kind, AddPathDelimiter(DestDir), DestName, NoCheck, false, &status);
}

int TRestoreRunner::PrepareRestore(const QString &SourceName, const QString &DestDir,
                                   const QString &DestName, bool NoCheck,
                                   platform::FileStatus &Source, const platform::FileStatus *Listed)
{
  FItemMessage.clear();
  // One look at the source as it stands (a link is not followed) for its presence, its kind,
  // its identity and its time.
  if (!platform::StatusOf(SourceName, Source, false))
    return ecError | ceFileNotFound;
  const bool changed = S_ISREG(Source.Mode) && Listed && Listed->Inode != 0 &&
                       (Listed->Device != Source.Device || Listed->Inode != Source.Inode);
  if (!S_ISREG(Source.Mode) || changed) {
    FItemMessage = ListedSourceText(changed, Source.Mode);
    return ecError | ceOpenFile;
  }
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
  if (!Source.Found && Source.Error != 0 && Source.Error != ENOENT) {
    // It is there, but could not be looked at: the system's reason, not "not found".
    FItemMessage = ErrnoMessage(Source.Error);
    return ecError | ceOpenFile;
  }
  if (!Source.Found)
    return ecError | ceFileNotFound;
  // A name the folder cannot take as it is meets the per-file checks (and their message).
  if (!Folder || !TTargetPlace::TargetNameFits(RestoreName))
    return PrepareTarget(FTarget, DestName, false, Source.Status);
  const QByteArray leaf = platform::NativeFileName(RestoreName);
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
    const platform::FileStatus &Listed, const TCopyThread::TKnownFiles *Known)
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
  // A backup file is restored as it is when opened, or reported when it changes meanwhile.
  worker->SetSourceAsOpened(true);
  // Only the regular file that was listed is read: never through a link, never a pipe.
  worker->SetListedSource(Listed);
  if (Known && Known->Folder)
    worker->SetKnownFiles(*Known);
  ApplyRunOptions(*worker, Options);
  return worker;
}

int TRestoreRunner::RestoreTo(const QString &SourceName, const TSourceKind &Kind,
                              const QString &DestDir, QString &DestName, bool NoCheck, bool Skip,
                              const platform::FileStatus *Listed)
{
  platform::FileStatus source;
  if (const int prepared = PrepareRestore(SourceName, DestDir, DestName, NoCheck, source, Listed))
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
        // Stopped while the box was up (the window closed, SIGTERM): nothing more is read.
        if (!FRestoring)
          return ecError | ceUserBreak;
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
        MakeRestoreWorker(SourceName, Kind, DestDir, DestName, encryption, kBufferSize, Source);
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
  CountItem(Result, Name, Message, FAttempted);
  if (Result > 0 && ShowAtOnce)
    FPrompts.ShowError(GetCopyErrorText(Result, ReadableName(Name), Message));
  return true;
}

void TRestoreRunner::CountItem(int Result, const QString &Name, const QString &Message, int Total,
                               bool Soon)
{
  if (Result == rrNotOverwritten) {
    NoteNotOverwritten();
  } else if (Result == rrSkipped) {
    ++FSkipped;
  } else if (Result == 0) {
    ++FRestored;
    if (Soon)
      ShowCountSoon(Total);
    else
      FView.ShowCount(RestoreCountText(FRestored, Total));
  } else if (Result > 0) {
    NoteFileFailed(Result, Name, Message);
  }
}

void TRestoreRunner::NoteFileFailed(int Result, const QString &Name, const QString &Message)
{
  // The log's line names the file and the system's reason, as the error list does.
  const QString text = GetCopyErrorText(Result);
  const QString shown = ReadableName(Name);
  *FLog << QStringLiteral("  *** ") + GetCopyErrorText(Result, shown, Message);
  ++FErrors;
  ++FFailedFiles;
  FErrorList << _("Error restoring file: ") + shown
             << QStringLiteral("   ") + WithMessage(text, Message);
}

uint32_t TRestoreRunner::MakeFolder(const QString &Dir, QString &Message)
{
  Message.clear();
  const QString relDir =
      WithoutTrailingDelimiters(Dir.startsWith(FTarget) ? Dir.mid(FTarget.size()) : QString());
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
  if (platform::IsFolder(Dir))
    return true;
  // Remember every missing level, so that only folders of this run are removed later.
  QStringList missing;
  for (QString dir = QDir::cleanPath(Dir); !dir.isEmpty() && !EntryExists(dir);
       dir = QFileInfo(dir).path()) {
    missing << dir;
    if (dir == QFileInfo(dir).path())
      break;
  }
  if (!platform::MakeFolders(Dir))
    return false;
  for (const QString &dir : std::as_const(missing))
    FMadeDirs.insert(dir);
  return true;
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

void TRestoreRunner::TargetNotMade()
{
  // The system's reason first: nothing below may change errno before it is read.
  const QString reason = LastSystemErrorText();
  const QString text =
      TryFormat(_("Could not create the folder \"%s\""), {StripPathDelimiter(FTarget)});
  *FLog << QStringLiteral("  *** ") + text + QStringLiteral(": ") + reason;
  FPrompts.ShowError(text + QStringLiteral("\r\n") + reason);
}

QString TRestoreRunner::MissingSourceText(const QString &Folder, bool InZip,
                                          const QString &Archive)
{
  // An archive is anything there but a folder (a device or pipe counts as a file).
  if (InZip ? platform::IsNonFolder(Archive) : platform::IsFolder(Folder))
    return QString();
  return InZip ? TryFormat(_("File\r\n\"%s\"\r\nnot found!"), {Archive})
               : TryFormat(_("Directory \"%s\" not found!"), {Folder});
}

bool TRestoreRunner::TargetIsSource(const QString &Folder)
{
  const QString source = platform::CanonicalPath(Folder);
  if (source.isEmpty() || source != platform::CanonicalPath(FTarget))
    return false;
  const QString text =
      TryFormat(_("The destination is the folder restored from:\r\n%s\r\nPlease choose another "
                  "destination."),
                {source});
  *FLog << QStringLiteral("  *** ") +
               QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  FPrompts.ShowError(text);
  return true;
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
        DetailsText.isEmpty() ? CopiedText(FRestored, FErrors) : DetailsText,
        outcome.isEmpty() ? FErrorList : FErrorList + QStringList{QString()} + outcome);
}

void TRestoreRunner::NoteMissingDirs(const QString &Path)
{
  const QString root = QDir::cleanPath(FTarget);
  for (QString dir = QFileInfo(QDir::cleanPath(Path)).path();
       dir.size() > root.size() && dir.startsWith(root) && !EntryExists(dir);
       dir = QFileInfo(dir).path())
    FMadeDirs.insert(dir);
}
