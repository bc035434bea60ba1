/*
 * Builds the preview lines for a restore, with file lines grouped under folder lines whose file
 * counts are filled in only when the next folder begins or a walk ends. BeginFolder, AddFileLine
 * and EndFolder share FFolderLine and FFolderFiles, so every walk ends with EndFolder or its last
 * folder line keeps a count of zero. PreviewFolder walks folders on disk by the backup-copy rules,
 * PreviewZipFolder lists an archive's members, and AddScheduleVersions groups versions that were
 * already found. Summary then reads Count, Total and Unreadable. Cancel is polled through the
 * status scope and stays set once seen.
 */
#include "restore/previewscan.h"

#include "core/backupnames.h"
#include "core/filemask.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/workers/zipread.h"
#include "platform/diskfiles.h"
#include "restore/openfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// Buffer size handed to the zip reader in PreviewZipFolder.
constexpr int kZipBufferSize = 0x80000;

// The locale's long time pattern without its time-zone letters (and their quoted neighbours
// untouched): a file time is shown as the wall-clock time it is.
QString LongTimePattern(const QLocale &Locale)
{
  const QString pattern = Locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  // A quote toggles quoted and is itself kept; only a 't' outside quotes is dropped, so "h:mm:ss
  // t" becomes "h:mm:ss " while a quoted 't' survives.
  for (const QChar c : pattern) {
    if (c == QLatin1Char('\''))
      quoted = !quoted;
    if (quoted || c != QLatin1Char('t'))
      result += c;
  }
  // simplified() removes the blank that stood before the dropped zone letter.
  return result.simplified();
}

}  // namespace

QString FormatPreviewTime(const QDateTime &Time)
{
  // Uses the default locale on each call, so a change of locale shows in the next line formatted.
  const QLocale locale;
  return locale.toString(Time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(Time.time(), LongTimePattern(locale));
}

TPreviewScan::TPreviewScan(const TTextFilter &Filter, TStatusScope *Status)
    : FFilter(Filter), FStatus(Status)
{
}

bool TPreviewScan::Stopped()
{
  // A null status never cancels, and after a cancel the status is not asked again.
  if (!FCancelled && FStatus)
    FCancelled = FStatus->Cancelled();
  return FCancelled;
}

void TPreviewScan::AddFileLine(const QString &Name, const QDateTime &Time, int64_t Size)
{
  // The leading blank marks a file line, and its FileCount stays 0.
  List.append({QLatin1Char(' ') + Name + QLatin1Char('|') + FormatPreviewTime(Time) +
                   QLatin1Char('|') + FormatSizeText(Size, true),
               0});
  ++Count;
  // This also counts when no folder line is open; BeginFolder resets the count, so such files
  // reach no folder line.
  ++FFolderFiles;
  Total += Size;
}

void TPreviewScan::BeginFolder(const QString &Folder)
{
  EndFolder();
  // This is the index the folder line gets from the append below.
  FFolderLine = List.size();
  FFolderFiles = 0;
  List.append({QStringLiteral("*./") + Folder, 0});
}

void TPreviewScan::EndFolder()
{
  // -1 means no open line, so a second EndFolder call does nothing.
  if (FFolderLine >= 0)
    List[FFolderLine].FileCount = FFolderFiles;
  FFolderLine = -1;
}

void TPreviewScan::PreviewFolder(const QString &BaseDir, const QString &SubPath)
{
  const QString dir = AddPathDelimiter(BaseDir) + SubPath;
  // A reparse point gets no folder line at all.
  if (IsReparsePoint(QDir::cleanPath(dir)))
    return;
  if (FStatus) {
    FStatus->SetStatus(dir);
    FStatus->SetInfo(_("Found: ") + TryFormat(_("%u files"), {int(List.size())}));
  }
  BeginFolder(SubPath);

  const TBakMode bakMode = DirOptions.BakMode;
  const QString mask = BackupCopyMask(DirOptions.BakSuffix);
  // Files count up to the end of the chosen day (local time).
  const int64_t reference = TRestoreRunner::VersionTimeLimit(DirOptions.BakDate);
  struct TCandidate {
    QString Name;
    QDateTime Time;
    int64_t Size;
  };
  QList<TCandidate> candidates;
  // Names in a stated order, as the restore reads them; one listing for files and subfolders.
  int error = 0;
  const QList<platform::DiskEntry> entries =
      platform::FolderEntries(dir, platform::lfFiles | platform::lfFolders, error);
  // The folder line is already in the list, so EndFolder leaves it with zero files.
  if (error != 0) {
    Unreadable.append({StripPathDelimiter(dir), ErrnoMessage(error)});
    EndFolder();
    return;
  }
  for (const platform::DiskEntry &file : entries) {
    // A symbolic link is never restored, so it is no line here either.
    if (file.Kind != platform::DiskKind::File || file.IsLink)
      continue;
    // The filter sees the name the file is restored under, as in the restore itself.
    QString name = RestoredFileName(file.Name, GzUnpack, ZipUnpack);
    if (FFilter.MatchesFilter(name)) {
      const QDateTime time = file.WriteTime;
      // With bmUse a file at or after the reference is dropped, and a backup copy joins its
      // original name. For example, the original at time 10 and its copy at 12 give one line under
      // the original name with time 12.
      if (bakMode == bmUse) {
        if (time.toSecsSinceEpoch() < reference) {
          if (MatchesMask(name, mask))
            name = RemoveBackupSuffix(name, DirOptions.BakSuffix);
          // Names follow the file system: "a.txt" and "A.txt" are two files.
          auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const TCandidate &C) { return C.Name == name; });
          if (found == candidates.end())
            candidates.append({name, time, file.Size});
          else if (time > found->Time)
            *found = {name, time, file.Size};
        }
      } else if (bakMode != bmExclude || !MatchesMask(name, mask)) {
        candidates.append({name, time, file.Size});
      }
    }
    Stopped();  // asked after every entry, so that Cancel takes effect
  }
  // Newest first; a stable sort keeps listing order among equal times.
  if (bakMode == bmUse)
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate &A, const TCandidate &B) { return A.Time > B.Time; });
  for (const TCandidate &candidate : std::as_const(candidates))
    AddFileLine(candidate.Name, candidate.Time, candidate.Size);
  EndFolder();

  if (!DirOptions.Subdirs)
    return;
  // Subfolders come from the same listing as the files, and Stopped is checked before each
  // recursion.
  for (const platform::DiskEntry &sub : entries) {
    if (sub.Kind != platform::DiskKind::Folder || sub.IsLink)
      continue;
    if (Stopped())
      return;
    PreviewFolder(BaseDir, AddPathDelimiter(SubPath) + sub.Name);
  }
}

void TPreviewScan::PreviewZipFolder(const QString &ZipName, const QString &SubPath)
{
  TZipRead zip(ZipName, TArchivePassword(), kZipBufferSize);
  zip.ReadDirectory();
  const TZipFileList &members = zip.Directory();
  const QString inside = AddPathDelimiter(SubPath);
  for (int i = 0; i < members.Count(); ++i) {
    const TZipMember &member = members.Member(i);
    const QString name = members.Strings(i);
    // Every folder member opens a folder line, whether or not it lies inside SubPath.
    if (member.IsDir) {
      BeginFolder(ReadableName(name));
      continue;
    }
    // With no slash, lastIndexOf gives -1 and the whole name is kept.
    const QString namePart = name.mid(name.lastIndexOf(u'/') + 1);
    // The filter sees the bare member name, with no restore-name mapping.
    if (!FFilter.MatchesFilter(namePart) ||
        (!inside.isEmpty() && !name.startsWith(inside, Qt::CaseInsensitive)))
      continue;
    AddFileLine(ReadableName(namePart),
                DateTimeToLocalQDateTime(FileDateToDateTimeSafe(int32_t(member.TimeStamp))),
                member.USize);
  }
  EndFolder();
}

void TPreviewScan::AddScheduleVersions(const QList<TScheduleVersion> &Versions,
                                       const QList<TUnreadableFolder> &UnreadableFolders)
{
  Unreadable += UnreadableFolders;
  QString folder;
  for (qsizetype i = 0; i < Versions.size(); ++i) {
    const TScheduleVersion &version = Versions[i];
    const qsizetype slash = version.RelPath.lastIndexOf(u'/');
    const QString part = slash < 0 ? QString() : version.RelPath.left(slash);
    // Paths follow the file system: folders that differ in case are two folders.
    if (i == 0 || part != folder) {
      BeginFolder(part);
      folder = part;
    }
    // slash + 1 is 0 when there is no slash, so the whole path is the name.
    AddFileLine(version.RelPath.mid(slash + 1), QDateTime::fromSecsSinceEpoch(version.Time),
                version.Size);
  }
  EndFolder();
}

QString TPreviewScan::Summary() const
{
  // Picks the text for zero, one or many file lines.
  QString text =
      FormatCountTextArg(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), Count,
                         FormatSizeText(Total, true), true);
  // Shows the date limit that the bmUse walk applied.
  if (DirOptions.BakMode == bmUse)
    text += QStringLiteral(" (") + QChar(0x2264) + QLatin1Char(' ') +
            QLocale().toString(DirOptions.BakDate, QLocale::ShortFormat) + QLatin1Char(')');
  if (!Unreadable.isEmpty())
    text += QStringLiteral(" - ") + FormatCountText(QString(), _("1 folder could not be read"),
                                                    _("%u folders could not be read"),
                                                    int(Unreadable.size()), true);
  return text;
}
