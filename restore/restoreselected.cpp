/*
 * Restores the files a user picked in one folder, either from a plain folder on disk or from a
 * folder inside a zip archive. RunSelectedFiles checks the target and source, then restores each
 * path with RestoreFile or hands the names to RestoreSelectedMembers, which extracts each one from
 * the open archive. In both ways a cancel notes the current and every later item as left out.
 */
#include "restore/restorerunnerparts.h"

#include "platform/diskfiles.h"

using namespace restorerunner;

bool TRestoreRunner::RunSelectedFiles(const QString &TargetText, const QString &Folder,
                                      const QStringList &Files)
{
  if (!BeginRun(TargetText))
    return false;
  if (TargetIsSource(Folder)) {
    EndRun();
    return true;
  }
  QString archive = Folder, innerPath;
  const bool inZip = SplitZipPath(archive, innerPath);
  // An archive that cannot be read ends the run before anything is made (anything there but a
  // folder is tried as one).
  if (inZip && platform::IsNonFolder(archive) && !Files.isEmpty() &&
      !OpenZip(archive, TArchivePassword()))
    return true;
  // The target is made only after the user agrees; a refusal or a failed creation ends the run
  // with nothing restored.
  if (!platform::IsFolder(FTarget)) {
    if (!FPrompts.Confirm(_("Destination directory not found - create?"))) {
      EndRun();
      return true;
    }
    if (!platform::MakeFolders(FTarget)) {
      TargetNotMade();
      EndRun();
      return true;
    }
  }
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
    for (qsizetype i = 0; i < Files.size(); ++i) {
      WaitWhilePaused();
      if (!FRestoring)
        break;
      const QString &path = Files[i];
      ++FAttempted;
      FView.ShowFile(path);
      // A symbolic link is never read through: its content is not the backup's.
      if (IsLinkEntry(path)) {
        NoteLinkLeftOut(ReadableName(path), false);
        continue;
      }
      *FLog << FRestoreText + ReadableName(path) + FToText + ReadableName(FTarget);
      QString destName;
      const int result = RestoreFile(path, FTarget, destName, false);
      // The current item and every later one are logged as left out; only the current one gets
      // true.
      if (result == rrCancelled) {
        for (qsizetype j = i; j < Files.size(); ++j)
          NoteLeftOut(ReadableName(Files[j]), j == i);
        break;
      }
      // With one file, ItemDone reports its failure itself; a false return ends the loop.
      if (!ItemDone(result, path, selected < 2, FItemMessage))
        break;
    }
  }
  // One failed item was shown at once; the detail dialog is for several.
  ShowRunResult(OfTotalText(FRestored, FAttempted), QString(), FErrors == 0 || selected >= 2);
  *FLog << SummaryText(FRestored, FAttempted, FErrors);
  EndRun();
  return true;
}

void TRestoreRunner::RestoreSelectedMembers(const QString &ZipName, const QString &InnerPath,
                                            const QStringList &Files)
{
  // The reader opened while RunSelectedFiles checked the archive is reused; a failed open here has
  // already ended the run through RunFailed.
  if (!FZip && !OpenZip(ZipName, TArchivePassword()))
    return;
  const int selected = int(Files.size());
  const QString inner = AddPathDelimiter(MemberRelName(InnerPath));
  for (qsizetype i = 0; i < Files.size(); ++i) {
    WaitWhilePaused();
    if (!FRestoring)
      break;
    // Only the last part of each selected path is used, placed below the inner folder.
    const QString name = inner + QFileInfo(Files[i]).fileName();
    ++FAttempted;
    FView.ShowFile(name);
    *FLog << QStringLiteral("  ->  ") + FRestoreText + ReadableName(name) + FToText +
                 ReadableName(TargetFolderOf(MemberRelName(name)));
    const int index = FZip->Directory().NewestIndexOf(name);
    QString sysMessage;
    int result = ceFileNotFound;
    // A negative index means no entry of that name, so the not-found result stays and nothing is
    // extracted.
    if (index >= 0) {
      try {
        result =
            ExtractZipEntry(index, name, FTarget, MemberRelName(FZip->Directory().Strings(index)),
                            false, false, -1, sysMessage);
      } catch (const std::exception &error) {
        // An exception ends the whole run; RunFailed logs it, shows it and releases the reader.
        RunFailed(QString::fromUtf8(error.what()));
        return;
      }
    }
    if (result == rrCancelled) {
      for (qsizetype j = i; j < Files.size(); ++j)
        NoteLeftOut(ReadableName(inner + QFileInfo(Files[j]).fileName()), j == i);
      break;
    }
    if (!ItemDone(result, name, selected < 2))
      break;
  }
  FZip.reset();
}
