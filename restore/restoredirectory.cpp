#include "restore/restorerunnerparts.h"

#include "platform/diskfiles.h"

using namespace restorerunner;

bool TRestoreRunner::DeleteEmptyDirs(const QString &Dir)
{
  const QString clean = QDir::cleanPath(Dir);
  platform::FileStatus status;
  if (!platform::StatusOf(clean, status, false))
    return true;
  if (!S_ISDIR(status.Mode))
    return false;
  FView.ShowFile(_("Delete empty directories"));
  int count = 0;
  for (const TListedEntry &entry : ListEntries(clean)) {
    if (!FRestoring)
      return false;
    if (entry.Found && S_ISDIR(entry.Status.Mode)) {
      if (!DeleteEmptyDirs(AddPathDelimiter(clean) + entry.Name))
        ++count;
    } else {
      ++count;
    }
  }
  // Only folders this run made go; the chosen target and folders that were there stay.
  if (count > 0 || !FRestoring || !FMadeDirs.contains(clean) || clean == QDir::cleanPath(FTarget))
    return false;
  DeleteDir(clean, true);
  return !EntryExists(clean);
}

struct TRestoreRunner::TFolderBatch {
  struct TItem {
    QString Shown, Source;
    QString DestDir;  // the folder the file goes to, as its log line names it
    int Result = 0;  // of an item decided before the copy
    QString Message;
    bool Queued = false;  // the next worker of the batch restores it
  };
  std::unique_ptr<TWorkerBatch> Workers = std::make_unique<TWorkerBatch>();
  QList<TItem> Items;
  QSet<QString> Targets;
  int64_t Bytes = 0;

  void Add(std::unique_ptr<TCopyThread> Worker, const QString &Shown, const QString &Source,
           const QString &DestDir, const QString &Target, int64_t Size)
  {
    Workers->Add(std::move(Worker));
    Items.append({Shown, Source, DestDir, 0, QString(), true});
    Targets.insert(Target);
    Bytes += Size;
  }
  void Add(int Result, const QString &Message, const QString &Shown, const QString &Source,
           const QString &DestDir)
  {
    Items.append({Shown, Source, DestDir, Result, Message, false});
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
          *FLog << FRestoreText + item.Shown + FToText + ReadableName(item.DestDir);
        return;
      }
      const TWorkerThread &done = workers.Worker(worker++);
      result = done.ErrorCode();
      message = done.SysErrorMsg();
    }
    *FLog << FRestoreText + item.Shown + FToText + ReadableName(item.DestDir);
    CountItem(result, item.Source, message, 0, true);
  }
}

void TRestoreRunner::NoteFolderNotMade(const QString &Folder, const QString &Message, int Files)
{
  const int code = ecError | ceCreateDirectory;
  const QString below =
      Files > 0 ? QStringLiteral(" - ") +
                      FormatCountText(QString(), _("1 file below it was not restored"),
                                      _("%u files below it were not restored"), Files, true)
                : QString();
  const QString folder = ReadableName(StripPathDelimiter(Folder));
  *FLog << QStringLiteral("  *** ") + GetCopyErrorText(code, folder, Message) + below;
  ++FErrors;
  ++FFolderErrors;
  FFailedFiles += Files;
  FErrorList << _("Error restoring directory: ") + folder
             << QStringLiteral("   ") + WithMessage(GetCopyErrorText(code), Message) + below;
}

bool TRestoreRunner::ListSourceFolder(const QString &SrcDir, QList<TListedEntry> &Entries)
{
  int error = 0;
  Entries = ListEntries(SrcDir, &error);
  if (error == 0)
    return true;
  NoteFolderUnreadable(SrcDir, ErrnoMessage(error));
  return false;
}

void TRestoreRunner::NoteFolderUnreadable(const QString &Folder, const QString &Reason)
{
  const QString folder = ReadableName(StripPathDelimiter(Folder));
  *FLog << QStringLiteral("  *** ") +
               TryFormat(_("Could not read the folder \"%s\""), {folder}) +
               QStringLiteral(": ") + Reason;
  ++FErrors;
  ++FFolderErrors;
  FErrorList << _("Error restoring directory: ") + folder
             << QStringLiteral("   ") + _("Could not read the folder") + QStringLiteral(": ") +
                    Reason;
}

struct TRestoreRunner::TFolderCandidate {
  QString Source, RestoreName;
  int64_t Time;
  TSourceKind Kind;
  TFolderSource Status;
};

bool TRestoreRunner::CollectFolderFiles(const QString &SrcDir, const QList<TListedEntry> &Entries,
                                        const TDirectoryOptions &DirOptions,
                                        const TTextFilter &Filter,
                                        QList<TFolderCandidate> &Candidates, int &Counted,
                                        QStringList *Links, int *Excluded, int *Versions)
{
  const auto count = [](int *Counter) {
    if (Counter)
      ++*Counter;
  };
  const QString mask = BackupCopyMask(DirOptions.BakSuffix);
  const int64_t reference = VersionTimeLimit(DirOptions.BakDate);
  // Names in a stated order (byte order of the names), so that runs are reproducible; each
  // entry as it stands: a symbolic link is never read through.
  for (const TListedEntry &file : Entries) {
    WaitWhilePaused();
    if (!FRestoring)
      return false;
    if (file.Found && S_ISDIR(file.Status.Mode))
      continue;  // a folder: SubfoldersToRestore
    const QString &name = file.Name;
    if (file.Found && S_ISLNK(file.Status.Mode)) {
      // A link to a folder is left out with the folders, one to a file (or nowhere) here.
      if (!platform::IsFolder(SrcDir + name) && Filter.MatchesFilter(name) && Links)
        Links->append(name);
      continue;
    }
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
        if (GetZipFileInfo(SrcDir + name, info) == 0) {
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
    ++Counted;
    const bool isCopy = MatchesMask(restoreName, mask);
    // The one look at the source: its time here, its presence, size and identity later.
    TFolderSource status;
    status.Found = file.Found;
    status.Error = file.Error;
    status.Status = file.Status;
    const int64_t time = FileTimeToUnixTime(
        status.Found ? TimespecToFileTime(status.Status.WriteTime) : ZeroFileTime());
    if (DirOptions.BakMode == bmExclude && isCopy) {
      count(Excluded);
      continue;
    }
    if (DirOptions.BakMode == bmUse) {
      if (time >= reference) {
        count(Versions);
        continue;
      }
      if (isCopy)
        restoreName = RemoveBackupSuffix(restoreName, DirOptions.BakSuffix);
      // Names follow the file system: "a.txt" and "A.txt" are two files.
      auto found =
          std::find_if(Candidates.begin(), Candidates.end(),
                       [&](const TFolderCandidate &C) { return C.RestoreName == restoreName; });
      if (found != Candidates.end()) {
        if (time > found->Time)
          *found = {name, restoreName, time, kind, status};
        count(Versions);
        continue;
      }
    }
    Candidates.append({name, restoreName, time, kind, status});
  }
  return true;
}

QStringList TRestoreRunner::SubfoldersToRestore(const QList<TListedEntry> &Entries) const
{
  QStringList result;
  platform::FileStatus target;
  const bool targetFound = platform::StatusOf(FTarget, target);
  for (const TListedEntry &dir : Entries)
    // The target inside the source is not restored into itself.
    if (dir.Found && S_ISDIR(dir.Status.Mode) &&
        !(targetFound && dir.Status.Device == target.Device && dir.Status.Inode == target.Inode))
      result << dir.Name;
  return result;
}

QString TRestoreRunner::ShownSource(const QString &SrcPath) const
{
  return ReadableName(SrcPath.startsWith(FTarget) ? SrcPath.mid(FTarget.size()) : SrcPath);
}

void TRestoreRunner::CountFolderFiles(const QString &SrcDir, const TDirectoryOptions &DirOptions,
                                      const TTextFilter &Filter, int &Restorable)
{
  QList<TListedEntry> entries;
  if (IsLinkEntry(SrcDir) || !ListSourceFolder(SrcDir, entries))
    return;
  QList<TFolderCandidate> candidates;
  if (!CollectFolderFiles(SrcDir, entries, DirOptions, Filter, candidates, FAttempted, nullptr,
                          &FExcludedCopies, &FOtherVersions))
    return;
  Restorable += int(candidates.size());
  if (DirOptions.Subdirs)
    for (const QString &dir : SubfoldersToRestore(entries))
      CountFolderFiles(AddPathDelimiter(SrcDir + dir), DirOptions, Filter, Restorable);
}

void TRestoreRunner::NoteFolderLeftOut(const QString &SrcDir, const TDirectoryOptions &DirOptions,
                                       const TTextFilter &Filter)
{
  QList<TListedEntry> entries;
  if (IsLinkEntry(SrcDir) || !ListSourceFolder(SrcDir, entries))
    return;
  QList<TFolderCandidate> candidates;
  int counted = 0;
  if (!CollectFolderFiles(SrcDir, entries, DirOptions, Filter, candidates, counted))
    return;
  for (const TFolderCandidate &candidate : std::as_const(candidates))
    NoteLeftOut(ShownSource(SrcDir + candidate.Source), false);
  if (DirOptions.Subdirs)
    for (const QString &dir : SubfoldersToRestore(entries))
      NoteFolderLeftOut(AddPathDelimiter(SrcDir + dir), DirOptions, Filter);
}

void TRestoreRunner::RestoreFolder(const QString &Root, const QString &RelDir,
                                   const TDirectoryOptions &DirOptions, const TTextFilter &Filter)
{
  const QString srcDir = AddPathDelimiter(AddPathDelimiter(Root) + RelDir);
  if (IsLinkEntry(srcDir)) {
    // A subfolder listed as a folder that became a link: left out as every link is, and said.
    if (!RelDir.isEmpty())
      NoteLinkLeftOut(ShownSource(StripPathDelimiter(srcDir)), false);
    return;
  }
  // One listing of the folder for its files and its subfolders; a folder that cannot be read
  // is an error of its own, and no folder is made for it.
  QList<TListedEntry> entries;
  if (!ListSourceFolder(srcDir, entries))
    return;
  const QString destDir = AddPathDelimiter(FTarget + RelDir);
  QString message;
  const uint32_t made = MakeFolder(destDir, message);
  // A symbolic link on the way refuses each file below it with its own error (RestoreTo).
  if (made != 0 && made != platform::ERROR_CANT_RESOLVE_FILENAME) {
    // Nothing below the folder can be restored: its files, and those of its subfolders, are
    // counted and named by the folder's line.
    int files = 0;
    CountFolderFiles(srcDir, DirOptions, Filter, files);
    NoteFolderNotMade(destDir, message.isEmpty() ? SystemErrorMessage(made) : message, files);
    return;
  }

  // The folder the targets are made in, held open while its files are restored (a link on
  // the way leaves it closed: each file then meets the per-file checks and their errors).
  std::shared_ptr<TTargetPlace> folder = std::make_shared<TTargetPlace>();
  const QString relDir = WithoutTrailingDelimiters(RelDir);
  if (made != 0 || OpenTargetFolder(FTarget, relDir, *folder, message) != 0)
    folder.reset();

  QList<TFolderCandidate> candidates;
  QStringList links;
  if (!CollectFolderFiles(srcDir, entries, DirOptions, Filter, candidates, FAttempted, &links,
                          &FExcludedCopies, &FOtherVersions))
    return;
  for (const QString &link : std::as_const(links))
    NoteLinkLeftOut(ShownSource(srcDir + link), true);

  // Small files without a password run as batches; any other file runs on its own once the
  // files before it have run, as does a file whose target a file of the batch takes.
  TFolderBatch batch;
  for (qsizetype index = 0; index < candidates.size(); ++index) {
    const TFolderCandidate &candidate = candidates[index];
    WaitWhilePaused();
    if (!FRestoring)
      return;
    const QString srcPath = srcDir + candidate.Source;
    QString destPath = destDir + candidate.RestoreName;
    const QString shown = ShownSource(srcPath);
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
          srcPath, candidate.Kind, FTarget, destPath, nullptr, kSmallBufferSize, source, &known);
      batch.Add(std::move(worker), shown, srcPath, destDir, destPath, source.Size);
      if (batch.Full())
        RunFolderBatch(batch);
      continue;
    }
    if (prepared != 0 && !batch.Empty()) {
      batch.Add(prepared, FItemMessage, shown, srcPath, destDir);
      continue;
    }
    RunFolderBatch(batch);
    if (!FRestoring)
      return;
    // The folder the file goes to, not only the chosen one.
    *FLog << FRestoreText + shown + FToText + ReadableName(destDir);
    FFileToShow.clear();
    FView.ShowFile(destPath);
    const int result =
        prepared != 0 ? prepared
                      : RunRestore(srcPath, candidate.Kind, FTarget, destPath, false, true, source);
    if (result == rrCancelled) {
      // This folder ends, its other files and its subfolders left out; the parent's walk goes
      // on.
      for (const TFolderCandidate &left : candidates.mid(index))
        NoteLeftOut(ShownSource(srcDir + left.Source), true);
      if (DirOptions.Subdirs)
        for (const QString &dir : SubfoldersToRestore(entries))
          NoteFolderLeftOut(AddPathDelimiter(srcDir + dir), DirOptions, Filter);
      return;
    }
    if (!FRestoring)
      return;
    CountItem(result, srcPath, FItemMessage, 0, true);
  }
  RunFolderBatch(batch);
  // Held for this folder's own files only: a deep tree holds no descriptor per level.
  folder.reset();
  if (!FRestoring)
    return;

  if (!DirOptions.Subdirs)
    return;
  for (const QString &dir : SubfoldersToRestore(entries)) {
    if (!FRestoring)
      return;
    const QString sub = AddPathDelimiter(RelDir) + dir;
    const QString dirPath = srcDir + dir;
    RestoreFolder(Root, sub, DirOptions, Filter);
    // The folder reached as its files were: one that is a link, or lies beyond one, gets nothing.
    TTargetPlace place;
    if (OpenTargetPlace(FTarget, sub, false, true, place, message) != 0)
      continue;
    const QString destSub = place.FolderPath();
    // Times in UTC as for files, 64-bit; then the read-only bit.
    int error = 0;
    QString reason;
    if (SetFileWriteTime(destSub, GetFileWriteTime(dirPath), false) != 0) {
      error = ecError | ceSetTimestamp;
      reason = LastSystemErrorText();
    } else {
      const int attr = FileAttributes(dirPath);
      if (attr != -1 && (attr & faReadOnly) &&
          FileSetAttr(destSub, uint32_t(FileAttributes(destSub)) | faReadOnly) != 0) {
        error = ecError | ceSetAttributes;
        reason = LastSystemErrorText();
      }
    }
    if (error != 0) {
      const QString text = GetCopyErrorText(error);
      *FLog << QStringLiteral("  *** ") +
                   GetCopyErrorText(error, ReadableName(FTarget + sub), reason);
      ++FErrors;
      ++FFolderErrors;
      FErrorList << _("Error restoring directory: ") + ReadableName(sub)
                 << QStringLiteral("   ") + text;
    }
  }
}

bool TRestoreRunner::ConfirmTreeTarget()
{
  if (!platform::IsFolder(FTarget)) {
    if (!FPrompts.Confirm(_("Destination directory not found - create?")))
      return false;
    if (!MakeChosenFolder(FTarget)) {
      TargetNotMade();
      return false;
    }
    return true;
  }
  return ListEntries(FTarget).isEmpty() ||
         FPrompts.Confirm(_("Destination directory not empty - start restore anyway?"));
}

bool TRestoreRunner::RunDirectory(const QString &TargetText, const QString &Folder,
                                  const TDirectoryOptions &DirOptions, const TTextFilter &Filter)
{
  if (!BeginRun(TargetText))
    return false;
  FMadeDirs.clear();
  if (TargetIsSource(Folder)) {
    EndRun();
    return true;
  }
  QString archive = Folder, innerPath;
  const bool inZip = SplitZipPathAtArchive(archive, innerPath);
  if (!SourceFound(Folder, inZip, archive)) {
    EndRun();
    return true;
  }
  // An archive that cannot be read ends the run before anything is made.
  if (inZip && !OpenZip(archive, TArchivePassword(FCryptPwd.Password())))
    return true;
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
  ShowRunResult(OfTotalText(FRestored, FAttempted));
  *FLog << SummaryText(FRestored, FAttempted, FErrors);
  EndRun();
  return true;
}

void TRestoreRunner::RestoreZipFolder(const QString &ZipName, const QString &SubPath,
                                      const TTextFilter &Filter)
{
  if (!FZip && !OpenZip(ZipName, TArchivePassword(FCryptPwd.Password())))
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
      const QString relName = MemberRelName(name);
      *FLog << QStringLiteral("  ->  ") + FRestoreText + ReadableName(name) + FToText +
                   ReadableName(TargetFolderOf(relName));
      FView.ShowFile(CombinePath(FTarget, relName));
      // The overwrite rule judges a target only after the member was found to have one of its
      // own (a name that reads like another member's is an error, never an existing file).
      QString sysMessage;
      const int result = ExtractZipEntry(i, name, FTarget, relName, false, true, -1, sysMessage);
      if (result == rrNotOverwritten) {
        NoteNotOverwritten();
        continue;
      }
      if (result == rrCancelled) {
        // The files pass ends here; the folders pass still runs.
        NoteLeftOut(ReadableName(name), true);
        for (int j = i + 1; j < directory.Count(); ++j) {
          const TZipMember &left = directory.Member(j);
          const QString leftName = directory.Strings(j);
          if (!left.IsDir && !left.Superseded && inside(leftName) &&
              Filter.MatchesFilter(leftName.section(u'/', -1)))
            NoteLeftOut(ReadableName(leftName), false);
        }
        break;
      }
      if (!FRestoring)
        break;
      CountItem(result, errorPrefix + name, sysMessage, 0);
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
      ++FFolderErrors;
      *FLog << QStringLiteral("  *** ") +
                   GetCopyErrorText(error, ReadableName(CombinePath(FTarget, MemberRelName(name))),
                                    message);
      FErrorList << _("Error restoring directory: ") + ReadableName(errorPrefix + name)
                 << QStringLiteral("   ") + GetCopyErrorText(error);
    }
  }
  FZip.reset();
}
