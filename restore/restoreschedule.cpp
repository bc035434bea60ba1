#include "restore/restorerunnerparts.h"

#include "core/safename.h"
#include "platform/diskfiles.h"

using namespace restorerunner;

namespace {

// Asks the scan's status for Cancel; no status, no Cancel.
bool ScanStopped(TStatusScope *Status) { return Status && Status->Cancelled(); }

// The entries of Dir that Filter asks for; a folder that cannot be read goes to Unreadable.
QList<platform::DiskEntry> ReadScanFolder(const QString &Dir, unsigned Filter,
                                          QList<TUnreadableFolder> *Unreadable)
{
  int error = 0;
  QList<platform::DiskEntry> entries = platform::FolderEntries(Dir, Filter, error);
  if (error != 0 && Unreadable)
    Unreadable->append({StripPathDelimiter(Dir), ErrnoMessage(error)});
  return entries;
}

void ScanScheduleFolder(const QString &RunDir, const QString &RelDir, int64_t Limit,
                        const TTextFilter &Filter, QList<TScheduleVersion> &Versions,
                        QHash<QString, qsizetype> &Index, TStatusScope *Status,
                        QList<TUnreadableFolder> *Unreadable, QStringList *Links)
{
  const QString dir = AddPathDelimiter(AddPathDelimiter(RunDir) + RelDir);
  if (platform::IsLink(QDir::cleanPath(dir)))
    return;
  if (Status)
    Status->SetInfo(_("Found: ") + TryFormat(_("%u files"), {int(Versions.size())}));
  // One listing for the files, the links and the subfolders.
  const QList<platform::DiskEntry> entries = ReadScanFolder(dir, platform::lfAll, Unreadable);
  for (const platform::DiskEntry &file : entries) {
    // A symbolic link is never read through: one to a file (or a broken one) is named, one to
    // a folder is left out with the folders.
    if (file.IsLink) {
      if (file.Kind != platform::DiskKind::Folder && Links && Filter.MatchesFilter(file.Name))
        Links->append(dir + file.Name);
      continue;
    }
    if (file.Kind != platform::DiskKind::File)
      continue;
    // Between entries the window handles its messages: Cancel ends the scan here.
    if (ScanStopped(Status))
      return;
    const QString path = dir + file.Name;
    // The time as the listing read it, of the file itself.
    const int64_t time = WriteSeconds(file.Status);
    if (!Filter.MatchesFilter(file.Name) || time >= Limit)
      continue;
    // Paths follow the file system: "a.txt" and "A.txt" are two files.
    const QString key = AddPathDelimiter(RelDir) + file.Name;
    const auto found = Index.constFind(key);
    if (found == Index.constEnd()) {
      Index.insert(key, Versions.size());
      Versions.append({key, path, time, file.Size, file.Status});
    } else if (time > Versions[*found].Time) {
      Versions[*found] = {key, path, time, file.Size, file.Status};
    }
  }
  for (const platform::DiskEntry &sub : entries) {
    if (ScanStopped(Status))
      return;
    if (sub.Kind == platform::DiskKind::Folder && !sub.IsLink)
      ScanScheduleFolder(RunDir, AddPathDelimiter(RelDir) + sub.Name, Limit, Filter, Versions,
                         Index, Status, Unreadable, Links);
  }
}

// The names of the folders in Dir (no links) that match Mask.
QStringList MatchingFolders(const QString &Dir, const QString &Mask,
                            QList<TUnreadableFolder> *Unreadable)
{
  QStringList result;
  const QString mask = Mask.isEmpty() ? QStringLiteral("*.*") : Mask;
  for (const platform::DiskEntry &dir : ReadScanFolder(Dir, platform::lfFolders, Unreadable))
    if (!dir.IsLink && MatchesMask(dir.Name, mask))
      result << dir.Name;
  return result;
}

}  // namespace

QList<TScheduleVersion> TRestoreRunner::ScanSchedule(
    const QString &Source, const TScheduleOptions &Options, const TTextFilter &Filter,
    TStatusScope *Status, QList<TUnreadableFolder> *Unreadable, QStringList *Links)
{
  QList<TScheduleVersion> versions;
  QHash<QString, qsizetype> index;
  const int64_t limit = VersionTimeLimit(Options.Date);
  for (const QString &run : MatchingFolders(Source, Options.DirMask, Unreadable)) {
    if (ScanStopped(Status))
      break;
    const QString runPath = AddPathDelimiter(Source) + run;
    if (Status)
      Status->SetStatus(TryFormat(_("Scan for files in \"%s\""), {runPath}));
    if (Options.DriveId.isEmpty()) {
      ScanScheduleFolder(runPath, QString(), limit, Filter, versions, index, Status, Unreadable,
                         Links);
      continue;
    }
    for (const QString &drive : MatchingFolders(runPath, Options.DriveId, Unreadable)) {
      if (ScanStopped(Status))
        break;
      ScanScheduleFolder(AddPathDelimiter(runPath) + drive, QString(), limit, Filter, versions,
                         index, Status, Unreadable, Links);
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
  const int64_t size = std::max<int64_t>(platform::FileSize(FileName), 0);
  try {
    // A backup file as it stands: never read through a link, never waited on.
    const std::unique_ptr<TExtFileStream> stream = OpenListedSource(FileName);
    uint8_t keyMode = 0;
    TEncFileHeader header;
    if (!ReadEncHeader(*stream, keyMode, header))
      return size;
    const int mode = keyMode >= 1 && keyMode <= 3 ? keyMode : 1;
    // Salt of 4 * mode + 4 bytes, the verifier (2) and the authentication code (10).
    return std::max<int64_t>(0, size - stream->Position() - (4 * mode + 4) - 2 - 10);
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
  if (TargetIsSource(Source)) {
    EndRun();
    return true;
  }
  if (!SourceFound(Source, false, QString())) {
    EndRun();
    return true;
  }
  FView.ShowFile(_("Searching for files"));
  QList<TScheduleVersion> versions;
  QList<TUnreadableFolder> unreadable;
  QStringList links;
  bool cancelled;
  {
    TStatusScope scan(&FPrompts, _("Scanning directories"));
    versions = ScanSchedule(Source, SchedOptions, Filter, &scan, &unreadable, &links);
    cancelled = scan.Cancelled();
  }
  if (cancelled) {
    EndRun();  // quietly: nothing is restored
    return true;
  }
  // The folders the search could not read are errors of the run, named with their reason.
  for (const TUnreadableFolder &folder : std::as_const(unreadable))
    NoteFolderUnreadable(folder.Folder, folder.Reason);
  // The links the search met are left out, each with its line, as the whole directory way does.
  for (const QString &link : std::as_const(links))
    NoteLinkLeftOut(ReadableName(link), false);
  if (versions.isEmpty()) {
    FPrompts.ShowError(unreadable.isEmpty()
                           ? _("No matching files for Restore found!")
                           : QStringList(QStringList{_("No matching files for Restore found!")} +
                                         FErrorList)
                                 .join(QStringLiteral("\r\n")));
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
    *FLog << FRestoreText + ReadableName(version.RelPath) + FToText +
                 ReadableName(TargetFolderOf(version.RelPath));
    TSourceKind kind;
    QString restoreName = version.RelPath;
    int64_t size = version.Size;
    QString headerError;
    TGzFileInfo info;
    const auto withoutExt = [&] { return restoreName.left(restoreName.lastIndexOf(u'.')); };
    // The file the search listed, as it stands now: anything else (a link, a pipe, another
    // file) is the item's error before any header of it is read.
    platform::FileStatus now;
    int result = 0;
    if (!platform::StatusOf(version.Source, now, false)) {
      result = ecError | ceFileNotFound;
    } else if (!S_ISREG(now.Mode) || now.Device != version.Listed.Device ||
               now.Inode != version.Listed.Inode) {
      FItemMessage = ListedSourceText(S_ISREG(now.Mode), now.Mode);
      result = ecError | ceOpenFile;
    }
    if (result == 0) {
      try {
        if (Options.GzUnpack && (IsGzFile(version.Source) || IsGzeFile(version.Source))) {
          if (GetGzFileInfo(version.Source, info) || info.UnsafeName) {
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
    }
    total += size;
    if (result == 0 && !headerError.isEmpty())
      result = ecError | ceIllegalHeader;
    if (result == 0) {
      QString destPath = FTarget + restoreName;
      FView.ShowProgress(-1, ScheduleProgress(i, count));
      QString message;
      const uint32_t made = MakeFolder(QFileInfo(destPath).path(), message);
      // A symbolic link on the way refuses the file with its own error (RestoreTo).
      if (made != 0 && made != platform::ERROR_CANT_RESOLVE_FILENAME) {
        result = ecError | ceCreateDirectory;
        FItemMessage = message;
      } else {
        result = RestoreTo(version.Source, kind, FTarget, destPath, false, true, &version.Listed);
      }
    }
    if (result == rrCancelled) {
      for (int j = i; j < count; ++j)
        NoteLeftOut(ReadableName(versions[j].RelPath), j == i);
      break;
    }
    if (!FRestoring)
      break;
    if (result == 0)
      done += size;
    else if (result > 0 && !headerError.isEmpty())
      FErrorList << headerError;
    CountItem(result, version.Source, FItemMessage, count);
  }
  ShowRunResult(
      TryFormat(_("%u of %u files restored (%s of %s)"),
                {FRestored, count, FormatSizeText(done, true), FormatSizeText(total, true)}),
      OfTotalText(FRestored, count) + QStringLiteral(" - ") +
          FormatCountText(QString(), _("1 error"), _("%u errors"), FErrors, true));
  EndRun();
  return true;
}
