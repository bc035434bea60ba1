#include "restore/restorerunnerparts.h"

#include "platform/diskfiles.h"

using namespace restorerunner;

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

bool TRestoreRunner::OpenZip(const QString &Archive, const TArchivePassword &Password,
                             const platform::FileStatus *Listed)
{
  FZip.reset();
  *FLog << _("Restore files from zip archive") + QStringLiteral(": ") + Archive;
  if (Listed) {
    // An archive that was listed and cannot be opened as the file it was (gone, replaced, a link
    // or a pipe now) is one error of the run, which goes on with the next archive.
    try {
      FZip = std::make_unique<TZipRead>(Archive, Password, int(kBufferSize), Listed);
    } catch (const EZipError &error) {
      NoteFileFailed(error.ZipError(), Archive, error.SysErrorMsg());
      return false;
    }
  }
  try {
    if (!FZip)
      FZip = std::make_unique<TZipRead>(Archive, Password, int(kBufferSize));
    FZip->SetOnProgress([this](TFileAction Action, int64_t Count, bool) {
      FView.ShowProgress(int(Action), Count);
    });
    FZip->SetOnWarning(
        [this](const QString &Text) { *FLog << QStringLiteral("   => ") + _("Warning: ") + Text; });
    FZip->ReadDirectory();
  } catch (const EZipError &error) {
    // The reason: the system's, else what the code says was wrong with the archive.
    RunFailed(ErrorWithSystemText(error, error.SysErrorMsg().isEmpty()
                                             ? GetCopyErrorText(error.ZipError())
                                             : error.SysErrorMsg()));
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
    SysMessage = TryFormat(_("Unsafe member name \"%s\""), {ReadableName(EntryName)});
    return ecError | ceInvalidZip | eaZip;
  }
  if (entry.Duplicate) {
    SysMessage =
        TryFormat(_("Member name \"%s\" occurs more than once"), {ReadableName(EntryName)});
    return ecError | ceFileExists | eaZip;
  }
  if (!NoCheck &&
      !CheckOverwrite(CombinePath(DestDir, RelName), DosTimeToUnixTime(entry.TimeStamp)))
    return rrNotOverwritten;
  if (!platform::MakeFolders(DestDir)) {
    SysMessage = LastSystemErrorText();
    return ecError | ceCreateDirectory;
  }
  NoteMissingDirs(CombinePath(DestDir, RelName));
  const bool encrypted = (entry.GpFlag & 1) != 0;
  bool invalid = false;
  for (;;) {
    if (encrypted && FCryptPwd.IsEmpty()) {
      const TPasswordAnswer answer = AskPassword(ReadableName(EntryName), invalid, Skip);
      // Stopped while the box was up: nothing more is read.
      if (!FRestoring)
        return ecError | ceUserBreak | eaZip;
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

// ---- The zip page ---------------------------------------------------------------------------

bool TRestoreRunner::RunZipList(const QString &TargetText, const TFileTransferList &List,
                                bool EmptyDirs, TArchivePassword &CryptPwd)
{
  if (!BeginRun(TargetText))
    return false;
  FMadeDirs.clear();
  FCryptPwd = CryptPwd;
  FRestoring = true;
  bool refused = false;  // the archive of the items that follow could not be opened
  for (int i = 0; i < List.Count(); ++i) {
    WaitWhilePaused();
    if (!FRestoring)
      break;
    const TFileTransferInfo info = List.ItemInfo(i);
    const QString relName = MemberRelName(info.FDest);
    if (info.FType == ftZipName) {
      const TArchivePassword known = FCryptPwd;
      refused = !OpenZip(info.FSource, FCryptPwd, List.ArchiveStatus(info.FSource));
      if (refused && !FRunning) {
        CryptPwd = known;  // the run has ended with the archive's error
        return true;
      }
      continue;
    }
    // The items of an archive that could not be opened are left out: its error names it.
    if (!info.IsSelected || refused)
      continue;
    if (IsDirItem(info.FType, EmptyDirs)) {
      TTargetPlace place;
      QString message;
      // The folder of the archive's root files is the target folder itself.
      if (!platform::MakeFolders(FTarget) ||
          (!relName.isEmpty() &&
           OpenTargetPlace(FTarget, relName, true, true, place, message) != 0)) {
        const QString text = GetCopyErrorText(ecError | ceCreateDirectory);
        *FLog << QStringLiteral("  *** ") + GetCopyErrorText(ecError | ceCreateDirectory,
                                                             ReadableName(info.FDest), message);
        ++FErrors;
        ++FFolderErrors;
        FErrorList << _("Error restoring directory: ") + ReadableName(info.FDest)
                   << QStringLiteral("   ") + (message.isEmpty() ? text : message);
      }
      continue;
    }
    if (!IsFileItem(info.FType))
      continue;
    FView.ShowFile(info.FSource);
    *FLog << QStringLiteral("  ->  ") + FRestoreText + ReadableName(info.FSource) + FToText +
                 ReadableName(TargetFolderOf(relName));
    int result = ecError | ceFileNotFound;
    QString sysMessage;
    // A file item belongs to the archive entry before it; without one it cannot be read. The
    // overwrite rule judges a target only after the member was found to have one of its own.
    if (FZip && info.DirIndex >= 0 && info.DirIndex < FZip->Directory().Count()) {
      try {
        result = ExtractZipEntry(info.DirIndex, info.FSource, FTarget, relName, false, true,
                                 FCryptPwd.KeyMode(), sysMessage);
      } catch (const std::exception &error) {
        CryptPwd = FCryptPwd;
        RunFailed(QString::fromUtf8(error.what()));
        return true;
      }
    }
    if (result == rrCancelled) {
      NoteLeftOut(ReadableName(info.FSource), true);
      for (int j = i + 1; j < List.Count(); ++j)
        if (List.ItemInfo(j).IsSelected && IsFileItem(List.ItemInfo(j).FType))
          NoteLeftOut(ReadableName(List.ItemInfo(j).FSource), true);
      break;
    }
    if (!FRestoring)
      break;
    CountItem(result, info.FName, sysMessage, 0);
  }
  CryptPwd = FCryptPwd;
  ShowRunResult(CopiedText(FRestored, 0));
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
    FPrompts.ShowError(TryFormat(_("Unsafe member name \"%s\""), {ReadableName(info.FSource)}));
    return false;
  }
  const QString path = CombinePath(TempDir, name);
  // An earlier copy goes first: a failed extraction must not leave it to be opened.
  platform::RemoveFile(path);
  if (platform::Exists(path) || platform::IsLink(path)) {
    FPrompts.ShowError(TryFormat(_("File \"%s\" could not be replaced."), {path}));
    return false;
  }
  const QString refused =
      TryFormat(_("\"%s\" is a program or script and is not opened."), {ReadableName(name)});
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
    TZipRead zip(archive, CryptPwd, int(kBufferSize), List.ArchiveStatus(archive));
    zip.ReadDirectory();
    zip.ExtractBelow(info.DirIndex, TempDir, name, false);
  } catch (const EZipError &error) {
    // A time or attribute that could not be set leaves a complete file that can be shown.
    const bool complete = (error.ZipError() & ecWarning) != 0 && platform::Exists(path);
    if (!complete) {
      platform::RemoveFile(path);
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
    platform::RemoveFile(path);
    FPrompts.ShowError(QString::fromUtf8(error.what()));
    return false;
  }
  // By its mode and content: an executable bit from the archive, "#!", a program's signature.
  if (IsExecutableContent(path)) {
    platform::RemoveFile(path);
    FPrompts.ShowError(refused);
    return false;
  }
  platform::SetPermissions(path, 0600);
  FileName = path;
  return true;
}
