/*
 * Reads zip archives into one flat transfer list, builds a folder tree over that list, and keeps
 * file selections, tree check states and a per-folder file index in step. Opening reads either one
 * archive, with a folder entry before each run of members that share a folder, or a whole folder
 * tree, reading every matching archive folder by folder. The page's list is then replaced and the
 * tree rebuilt. Each tree node holds ranges of list entries that follow its folder entries; node
 * states are 0 none, 1 all and 2 partly selected, and are computed bottom up. The selected node's
 * file entries form the file index the table shows, with an unsorted copy kept for re-sorting, and
 * callbacks report resets, selection changes and state changes to the views.
 */
#include "restore/zippage.h"

#include "core/exceptions.h"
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

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Folders at most for which the tree shows counts.
constexpr int MaxCountedFolders = 5000;
// Members read between two looks at the window (Cancel, repainting).
constexpr int PollInterval = 512;
// Folder levels at most below the tree's root. The tree, its counts, its selection and its views
// are walked level by level; a limit far above any real backup keeps those walks bounded.
constexpr int MaxTreeDepth = 1024;

// Files of this name are skipped, in any letter case, when folders are scanned for archives.
const QString TimeStampMarker = QStringLiteral("$TimeStamp.qyu");

// Day 0 of the class library's date-time: the time stamp of entries that have none.
QDateTime DayZero() { return DateTimeToLocalQDateTime(0); }

// Members' DOS date-times (date high, time low, local) as date-times; 1980-01-01 00:00 for a
// value that names no date or time. The local offset is looked up once per hour of the date
// (a local date-time costs a time-zone lookup of the system each time it is made).
class TDosTimes {
 public:
  // The fields are unpacked by the DOS layout, with seconds stored halved: a seconds field of 29
  // gives 58 s. An impossible value, such as month 0 or hour 25, falls back to the fixed default.
  QDateTime Convert(uint32_t Dos)
  {
    const int day = int(Dos >> 16) & 0x1F, month = int(Dos >> 21) & 0x0F;
    const int year = 1980 + int(Dos >> 25);
    const int sec = int(Dos & 0x1F) * 2, min = int(Dos >> 5) & 0x3F, hour = int(Dos >> 11) & 0x1F;
    const QDate date(year, month, day);
    const QTime time(hour, min, sec);
    if (!date.isValid() || !time.isValid())
      return QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    // The key is the whole value above the minute field, that is the date plus the hour. All
    // members within one local hour therefore share a single offset lookup, taken at the start of
    // that hour.
    const uint32_t hourKey = Dos >> 11;
    auto it = FOffsets.constFind(hourKey);
    if (it == FOffsets.cend())
      it = FOffsets.insert(hourKey, QDateTime(date, QTime(hour, 0)).offsetFromUtc());
    // The stored fixed offset keeps the result at the local wall time read from the archive.
    return QDateTime(date, time, Qt::OffsetFromUTC, *it);
  }

 private:
  QHash<uint32_t, int> FOffsets;
};

// The member name with "/" as the only delimiter.
QString MemberName(const QString &Name)
{
  QString name = Name;
  name.replace(u'\\', u'/');
  return name;
}

// The folder part of a "/" name, with its trailing "/"; empty for a name without one.
QString FolderPart(const QString &Name)
{
  const qsizetype p = Name.lastIndexOf(u'/');
  // "a/b/c.txt" gives "a/b/". The trailing delimiter lets folder texts be compared and used as
  // prefixes as they are.
  return p < 0 ? QString() : Name.left(p + 1);
}

// The class library's CompareText: ordinal after mapping the ASCII letters a-z to upper case.
int CompareTextAscii(const QString &A, const QString &B)
{
  // Only a-z are folded, so other letters still compare by code unit. When one string is a prefix
  // of the other, the shorter sorts first: "AB" comes before "abc".
  const qsizetype n = std::min(A.size(), B.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    if (a >= u'a' && a <= u'z')
      a = char16_t(a - 32);
    if (b >= u'a' && b <= u'z')
      b = char16_t(b - 32);
    if (a != b)
      return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool IsFolderEntry(TFileType Type) { return IsDirItem(Type, true); }

// The folder levels of a tree path below RootDir (as the tree makes nodes of them).
QStringList TreePathParts(const QString &RootDir, const QString &Path)
{
  // Without a root the path is split as given. "." parts are dropped, so "./a/b/" gives the two
  // levels a and b.
  const QString rel = RootDir.isEmpty() ? Path : GetRelativePath(RootDir, Path);
  QStringList parts = MemberName(rel).split(u'/', Qt::SkipEmptyParts);
  parts.removeAll(QStringLiteral("."));
  return parts;
}

// True when a folder entry of List lies more than MaxTreeDepth levels below the list's root.
bool TreeTooDeep(const TFileTransferList &List)
{
  QString rootDir;
  bool haveRoot = false;
  for (int i = 0; i < List.Count(); ++i) {
    const TFileType type = List.GetFileType(i);
    const QString source = List.GetSource(i);
    // Only the first ftRoot entry sets the base, as in BuildZipTree. Folder entries listed before
    // any root are measured from an empty root.
    if (type == ftRoot && !haveRoot) {
      rootDir = source;
      haveRoot = true;
    } else if ((IsFolderEntry(type) || source.endsWith(u'/')) &&
               TreePathParts(rootDir, source).size() > MaxTreeDepth) {
      return true;
    }
  }
  return false;
}

QString FoundText(int Count)
{
  return _("Found: ") + FormatCountText(_("No files"), _("1 file"), _("%u files"), Count, true);
}

}  // namespace

// ---- Tree node ----------------------------------------------------------------------------------

TZipTreeNode *TZipTreeNode::FindChild(const QString &ChildName) const
{
  // Children are found case-folded, so "Docs" and "docs" land in one node, which keeps the
  // spelling it was first added with.
  return FChildIndex.value(ChildName.toCaseFolded(), nullptr);
}

TZipTreeNode *TZipTreeNode::AddChild(const QString &ChildName)
{
  auto child = std::make_unique<TZipTreeNode>();
  child->Name = ChildName;
  child->Text = ReadableName(ChildName);
  child->Parent = this;
  TZipTreeNode *result = child.get();
  Children.push_back(std::move(child));
  FChildIndex.insert(ChildName.toCaseFolded(), result);
  return result;
}

// ---- Page ---------------------------------------------------------------------------------------

struct TZipPage::TReadState {
  // The shared targets of the per-directory recursion, so that every folder level adds to the same
  // list, count and password.
  QString Root, Mask;
  TFileTransferList *List = nullptr;
  int *Count = nullptr;
  TArchivePassword *Pwd = nullptr;
};

TZipPage::TZipPage(TPrompts &Prompts)
    : FPrompts(Prompts), FList(std::make_unique<TFileTransferList>())
{
}

bool TZipPage::AskPassword(const QString &Prompt, QByteArray &Pwd)
{
  TArchivePassword password;
  // Any answer other than OK returns false and leaves Pwd untouched.
  if (FPrompts.AskPassword(Prompt, false, password) != paOk)
    return false;
  Pwd = password.Password();
  return true;
}

TZipPage::~TZipPage() = default;

void TZipPage::NotifyReset(bool Done)
{
  if (OnFileIndexReset)
    OnFileIndexReset(Done);
}

// ---- Opening ------------------------------------------------------------------------------------

namespace {

// The first file of Dir whose name matches Mask (any attributes, folders excluded); empty when
// there is none.
QString FirstMatchingFile(const QString &Dir, const QString &Mask)
{
  // A mask that is itself an existing file name is returned without listing the folder. Otherwise
  // the first match in listing order wins.
  if (platform::IsFile(AddPathDelimiter(Dir) + Mask))
    return Mask;
  const TFileMask mask(Mask);
  const QStringList names = platform::FolderNames(Dir, platform::lfFiles);
  for (const QString &name : names)
    if (mask.Matches(name))
      return name;
  return QString();
}

}  // namespace

// Returns 3 when no file matches, 2 when the user cancels the password prompt, and 1 otherwise,
// including when the archive cannot be examined. The key mode is reset first, so a missing archive
// leaves 0, and a negative mode from the reader is stored as 0. The prompt appears only when names
// are encrypted and Pwd holds no password yet.
int TZipPage::CheckZipPassword(const QString &Dir, const QString &Name, TArchivePassword &Pwd)
{
  Pwd.SetKeyMode(0);
  int kmode = 0;
  const QString found = FirstMatchingFile(Dir, Name);
  if (found.isEmpty())
    return 3;
  bool encNames = false;
  try {
    encNames = GetZipEncryptionInfo(CombinePath(Dir, found), kmode);
  } catch (const Exception &) {
    // Unreadable here means unreadable for the reader too: it reports the error.
    return 1;
  }
  Pwd.SetKeyMode(std::max(kmode, 0));
  if (!encNames || !Pwd.IsEmpty())
    return 1;
  const QString prompt =
      TryFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password "
                  "to read the directory!"),
                {Name});
  QByteArray typed;
  if (!AskPassword(prompt, typed))
    return 2;
  Pwd.SetPassword(typed);
  return 1;
}

bool TZipPage::OpenZipArchive(const QString &FileName, bool PerDir)
{
  // A symbolic link the user names as the archive leads to the archive read (and restored from
  // later): that file is opened by its own name, as every backup file is, never through a link.
  QString chosen = FileName;
  if (!PerDir && platform::IsLink(FileName)) {
    const QString target = platform::CanonicalPath(FileName);
    // A link that cannot be resolved is used by the name given.
    if (!target.isEmpty())
      chosen = target;
  }
  const QFileInfo info(chosen);
  const QString dir = info.absolutePath(), name = info.fileName();
  TArchivePassword pwd;
  const int check = CheckZipPassword(dir, name, pwd);
  if (check == 3) {
    FPrompts.ShowError(TryFormat(_("No matching zip archive found in\r\n%s"), {dir}));
    return false;
  }
  if (check == 2)
    return false;

  auto list = std::make_unique<TFileTransferList>();
  int count = 0;
  bool ok = true;
  // The status window is closed before any message is shown.
  std::optional<TStatusScope> status(std::in_place, &FPrompts, _("Scanning zip archive"));
  QString opened = FileName;
  if (PerDir) {
    ReadZipArchivesPerDirectory(dir, name, QString(), *list, count, pwd);
    // Reading folder by folder can add several versions of one file, all selected. This step
    // leaves only the newest of each name checked within each folder group.
    SelectNewestVersions(*list);
  } else {
    // A mask ("*.zip") opens one archive: the page names that one.
    const QString first = FirstMatchingFile(dir, name);
    ok = ReadZipArchive(dir, first, *list, count, pwd);
    // The opened name becomes the matched file only when no link was resolved; for a resolved link
    // the user's name is kept.
    if (!first.isEmpty() && chosen == FileName)
      opened = AddPathDelimiter(dir) + first;
  }
  const bool stopped = Stopped();
  // Depth is checked only after a complete, successful read. A failed read has already shown its
  // message in ReadZipArchive, so only a cancel or too deep a tree is reported here.
  const bool tooDeep = !stopped && ok && TreeTooDeep(*list);
  if (stopped || !ok || tooDeep) {
    status.reset();
    if (stopped)
      FPrompts.ShowError(_("Canceled by user"));
    else if (tooDeep)
      FPrompts.ShowError(TryFormat(_("The zip archive\r\n%s\r\nholds folders nested deeper than %u "
                                     "levels and cannot be shown."),
                                   {FileName, MaxTreeDepth}));
    return false;
  }
  // The reset begins before the list is replaced, so the model does not read new entries through
  // the old index.
  NotifyReset(false);
  FList = std::move(list);
  FCryptPwd = std::move(pwd);
  FOpenedName = opened;
  // With this set, a folder without selected files counts as partly selected in ComputeState, and
  // empty archive folders become tree nodes.
  FEmptyDirs = true;
  BuildZipTree();
  status.reset();
  return true;
}

void TZipPage::ReadDirectoryWithPassword(TZipRead &Zip, const QString &Name, TArchivePassword &Pwd,
                                         int &Error)
{
  // Retries as long as the reader reports a failed decryption and the user enters a new password.
  // Any other result, success (0) included, ends the loop. A canceled prompt leaves Error at the
  // decryption failure for the caller to report.
  for (;;) {
    Error = 0;
    try {
      Zip.ReadDirectory();
    } catch (const EZipError &e) {
      Error = e.ZipError();
    } catch (const Exception &) {
      Error = ecError | ceReadFile | eaZip;
    }
    if (CopyErrorMessage(Error) != ceDecryptionFailed)
      return;
    // The rejected password is cleared first, so a canceled prompt leaves Pwd empty.
    Pwd.SetPassword(QByteArray());
    const QString prompt =
        TryFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"), {Name});
    QByteArray typed;
    if (!AskPassword(prompt, typed))
      return;
    Pwd.SetPassword(typed);
    // The reader needs the new key and an empty member list before it reads the directory again.
    Zip.InitEncryption(Pwd);
    Zip.ClearFileList();
  }
}

std::unique_ptr<TZipRead> TZipPage::OpenZipDirectory(const QString &Path, const QString &Name,
                                                     TArchivePassword &Pwd, int &Error,
                                                     QString &Reason)
{
  Error = 0;
  std::unique_ptr<TZipRead> zip;
  try {
    zip = std::make_unique<TZipRead>(Path, Pwd, FBufferSize);
  } catch (const EZipError &e) {
    Error = e.ZipError();
    Reason = e.Message();
  } catch (const Exception &e) {
    Error = ecError | ceReadFile | eaZip;
    Reason = e.Message();
  }
  // When construction fails there is no reader. The constructor's error code and message are
  // returned as Error and Reason.
  if (!zip)
    return nullptr;
  // Progress of the directory read goes into the info line of the status window.
  zip->SetOnReadDirStatus([this](int, const QString &Info) { FPrompts.SetStatusInfo(Info); });
  ReadDirectoryWithPassword(*zip, Name, Pwd, Error);
  if (Error == 0)
    return zip;
  // The masked low bits of the code select the message text.
  Reason = GetCopyErrorText(Error & 0xFFF);
  return nullptr;
}

bool TZipPage::ReadZipArchive(const QString &Dir, const QString &Name, TFileTransferList &List,
                              int &Count, TArchivePassword &Pwd)
{
  // A canceled scan counts as success here, because OpenZipArchive checks Stopped afterwards.
  if (Stopped())
    return true;
  FPrompts.SetStatus(_("File") + QStringLiteral(": ") + Name);
  const QString path = CombinePath(Dir, Name);
  // Each archive read adds a root entry naming its folder and an archive entry for the file itself
  // before its members. BuildZipTree takes the first ftRoot as the tree's base folder.
  List.AddItem(Name, ftRoot, Dir, QString(), DayZero(), 0);
  List.AddItem(QStringLiteral("./"), ftZipName, path, QString(),
               DateTimeToLocalQDateTime(FileGetDateTimeSafe(path)),
               std::max(0, FileAttributes(path)));

  int error = 0;
  QString reason;
  const std::unique_ptr<TZipRead> zip = OpenZipDirectory(path, Name, Pwd, error, reason);
  if (!zip) {
    FPrompts.ShowError(GetCopyErrorText(error & 0xFFF) + QStringLiteral(": \r\n") + path);
    return false;
  }
  // The restore reads the file read here, or names it.
  List.SetArchiveStatus(path, zip->Opened());

  const TZipFileList &dir = zip->Directory();
  // One entry and one text per member, and a folder entry now and then.
  qsizetype chars = 0;
  for (int i = 0; i < dir.Count(); ++i)
    chars += dir.Strings(i).size();
  // A sixteenth is added to the member count and to the text length for the folder entries
  // inserted between runs: 1600 members reserve 1700 entries.
  List.Reserve(dir.Count() + dir.Count() / 16, chars + chars / 16);
  TDosTimes times;
  QString lastFolder;
  bool first = true;
  for (int i = 0; i < dir.Count(); ++i) {
    const TZipMember &h = dir.Member(i);
    // Folder members are skipped; folders come from the folder parts of the member names instead.
    if (h.IsDir)
      continue;
    const QString name = dir.Strings(i);  // the reader gives "/" names
    const QString folder = FolderPart(name);
    // A new folder entry starts whenever a member's folder differs from the previous one, ignoring
    // case. Members of one folder that are not adjacent in the archive get several folder entries,
    // which BuildZipTree merges into one node with several ranges.
    if (first || folder.compare(lastFolder, Qt::CaseInsensitive) != 0) {
      List.AddAndSelectItem(QStringLiteral("./") + folder, ftDir, folder, folder, DayZero(), 0);
      lastFolder = folder;
      first = false;
    }
    // of several versions of one file the newest is checked
    List.AddItem(name.mid(folder.size()), ftZipFile, name, name, times.Convert(h.TimeStamp), h.Attr,
                 i, h.USize, h.CSize, h.CompMethod != 0, true, (h.GpFlag & 1) != 0, !h.Superseded);
    // Count counts files only. At every multiple of PollInterval (512, 1024, ...) the window is
    // checked for Cancel, and a stop keeps the members read so far.
    ++Count;
    if (Count % PollInterval == 0 && Stopped())
      break;
  }
  FPrompts.SetStatusInfo(FoundText(Count));
  return true;
}

void TZipPage::ReadZipArchivesPerDirectory(const QString &Root, const QString &Name,
                                           const QString &Rel, TFileTransferList &List, int &Count,
                                           TArchivePassword &Pwd)
{
  TReadState s;
  s.Root = Root;
  // The mask is the given name with its extension changed to zip, and the same mask is used in
  // every folder below Root.
  s.Mask = ChangeFileExtension(Name, QStringLiteral("zip"));
  s.List = &List;
  s.Count = &Count;
  s.Pwd = &Pwd;
  ReadPerDirectory(s, Rel);
}

void TZipPage::ReadPerDirectory(TReadState &S, const QString &Rel)
{
  if (Stopped())
    return;
  TFileTransferList &list = *S.List;
  // folder always ends in a delimiter, so an archive path is formed by appending the file name.
  const QString folder = AddPathDelimiter(AddPathDelimiter(S.Root) + Rel);
  // A linked folder is not followed (its link, not its target, is looked at).
  if (!Rel.isEmpty() && IsReparsePoint(AddPathDelimiter(S.Root) + Rel))
    return;

  // Everything this folder adds, for leaving it out when one of its archives is unreadable.
  const int startEntries = list.Count(), startCount = *S.Count;
  // The top call adds the root entry. A subfolder adds a sub-root entry only while no file has
  // been found yet, so no sub-root follows the first file.
  if (Rel.isEmpty())
    list.AddItem(ShortenPathName(AddPathDelimiter(S.Root), 50), ftRoot, S.Root, QString(),
                 DayZero(), 0);
  else if (*S.Count == 0)
    list.AddItem(ShortenPathName(folder, 50), ftSubRoot, folder, Rel, DayZero(), 0);
  // When an archive fails, the top folder keeps its root entry, while a subfolder's sub-root is
  // dropped along with the folder.
  const int keepEntries = Rel.isEmpty() ? startEntries + 1 : startEntries;
  const int folderEntry = list.AddAndSelectItem(
      Rel.isEmpty() ? QStringLiteral("./") : QStringLiteral("./") + AddPathDelimiter(Rel), ftDir,
      folder, Rel, DateTimeToLocalQDateTime(DirGetDateTime(folder)),
      std::max(0, FileAttributes(folder)));
  FPrompts.SetStatus(_("Directory") + QStringLiteral(": ") + ShortenPathName(folder, 75));

  const TFileMask mask(S.Mask);
  // One listing for the archives and the subfolders; a folder that cannot be read is named.
  int error = 0;
  const QList<platform::DiskEntry> entries =
      platform::FolderEntries(folder, platform::lfFiles | platform::lfFolders, error);
  // An unreadable folder is reported and then handled as empty; its folder entry stays.
  if (error != 0 && OnFolderUnreadable)
    OnFolderUnreadable(StripPathDelimiter(folder), ErrnoMessage(error));
  std::vector<int> archiveEntries;
  const int folderStartCount = *S.Count;
  for (const platform::DiskEntry &file : entries) {
    if (file.Kind != platform::DiskKind::File)
      continue;
    const QString &fileName = file.Name;
    if (Stopped())
      break;
    if (!mask.Matches(fileName) || fileName.compare(TimeStampMarker, Qt::CaseInsensitive) == 0)
      continue;
    const QString path = folder + fileName;
    // An archive is read only where it stands: a symbolic link is never followed, but named.
    if (file.IsLink) {
      if (OnArchiveSkipped)
        OnArchiveSkipped(path, _("Symbolic link left out (not followed)"));
      continue;
    }
    const int archiveEntry = list.AddItem(path, ftZipName, path, Rel,
                                          DateTimeToLocalQDateTime(FileGetDateTimeSafe(path)),
                                          std::max(0, FileAttributes(path)));
    archiveEntries.push_back(archiveEntry);
    int error = 0;
    QString reason;
    const std::unique_ptr<TZipRead> zip = OpenZipDirectory(path, fileName, *S.Pwd, error, reason);
    // On failure the list is cut back to this folder's start, including archives already read
    // here. Subfolders are visited only after the archive loop, so the return also skips them.
    if (!zip) {
      // The archive, its folder and everything below it are left out.
      while (list.Count() > keepEntries)
        list.RemoveEntry(list.Count() - 1);
      *S.Count = startCount;
      if (OnArchiveSkipped)
        OnArchiveSkipped(path, reason);
      return;
    }
    list.SetArchiveStatus(path, zip->Opened());
    const TZipFileList &dir = zip->Directory();
    TDosTimes times;
    for (int i = 0; i < dir.Count(); ++i) {
      const TZipMember &h = dir.Member(i);
      const QString name = dir.Strings(i);  // the reader gives "/" names
      // Only the folder's own files; an empty stored file is a file too (compressed size 0).
      if (h.IsDir || name.contains(u'/'))
        continue;
      // The target is the member's name under Rel, so "a.txt" in folder "x/y" restores to
      // "x/y/a.txt". Every member is added selected.
      list.AddItem(name, ftZipFile, name, Rel.isEmpty() ? name : AddPathDelimiter(Rel) + name,
                   times.Convert(h.TimeStamp), h.Attr, i, h.USize, h.CSize, h.CompMethod != 0, true,
                   (h.GpFlag & 1) != 0, true);
      ++*S.Count;
      // A stop ends this archive's members; the outer loop sees Stopped at its next file.
      if (*S.Count % PollInterval == 0 && Stopped())
        break;
    }
  }
  // When the archives here added no file, they and their folder become ftEmpty. A subfolder whose
  // folder entry is still the list's last entry matched no archive at all and is marked empty too.
  if (*S.Count == folderStartCount && !archiveEntries.empty()) {
    // Archives without files: they and their folder are empty.
    for (int e : archiveEntries)
      list.SetFileType(e, ftEmpty);
    list.SetFileType(folderEntry, ftEmpty);
  } else if (!Rel.isEmpty() && folderEntry == list.Count() - 1) {
    list.SetFileType(folderEntry, ftEmpty);
  }
  FPrompts.SetStatusInfo(FoundText(*S.Count));

  // Subfolders are walked after this folder's archives, in listing order, so a parent's entries
  // precede its children's.
  for (const platform::DiskEntry &sub : entries) {
    if (sub.Kind != platform::DiskKind::Folder)
      continue;
    if (Stopped())
      return;
    ReadPerDirectory(S, Rel.isEmpty() ? sub.Name : AddPathDelimiter(Rel) + sub.Name);
  }
}

// Versions found in different archives of one folder fall into the same group and compete. Within
// a group every file is first cleared; then, for each case-folded name, the entry with the latest
// time stamp is selected, and on equal stamps the first one listed wins. For example, a.txt at
// 10:00 and A.TXT at 11:00 leave only the second checked.
void TZipPage::SelectNewestVersions(TFileTransferList &List)
{
  int i = 0;
  const int n = List.Count();
  while (i < n) {
    // One group: from an ftDir entry (or the list's start) to the next ftDir entry.
    int end = i + 1;
    while (end < n && List.GetFileType(end) != ftDir)
      ++end;
    QHash<QString, int> newest;  // case-folded name -> entry
    std::vector<int> order;
    for (int k = i; k < end; ++k) {
      if (!IsFileItem(List.GetFileType(k)))
        continue;
      List.SetSelected(k, false);
      const QString key = List.Strings(k).toCaseFolded();
      auto it = newest.find(key);
      if (it == newest.end()) {
        newest.insert(key, k);
        order.push_back(k);
      } else if (List.GetTimeStamp(k) > List.GetTimeStamp(*it)) {
        *it = k;
      }
    }
    for (auto it = newest.cbegin(); it != newest.cend(); ++it)
      List.SetSelected(it.value(), true);
    i = end;
  }
}

// ---- Tree ---------------------------------------------------------------------------------------

QString TZipPage::StripNodeCounts(const QString &Text)
{
  // A trailing " (" digits "+" ..., or " (" digits ")" once the counts are complete.
  static const QRegularExpression suffix(QStringLiteral(" \\(\\d+(\\+\\d*)?\\)?$"));
  // "Docs (3+12)" and "Docs (3)" both give "Docs".
  const QRegularExpressionMatch m = suffix.match(Text);
  return m.hasMatch() ? Text.left(m.capturedStart()) : Text;
}

TZipTreeNode *TZipPage::AddTreePath(const QString &Path)
{
  TZipTreeNode *node = FRoot.get();
  // OpenZipArchive refuses deeper trees; a list filled from outside has the levels below the
  // limit joined to the deepest node, so that no walk over the tree goes deeper.
  const QStringList parts = TreePathParts(FRootDir, Path).mid(0, MaxTreeDepth);
  for (const QString &part : parts) {
    TZipTreeNode *child = node->FindChild(part);
    node = child ? child : node->AddChild(part);
  }
  return node;
}

// Works in post-order: children are counted first, so sub holds every file below the node, and
// Total receives the node's own files plus those. A node with 3 files and 12 below reads "name
// (3+12)"; a node without children reads "name (3)".
void TZipPage::AppendFolderCounts(TZipTreeNode *Node, int &Total)
{
  int sub = 0;
  for (auto &child : Node->Children)
    AppendFolderCounts(child.get(), sub);
  Node->SubFileCount = sub;
  if (FShowCounts)
    Node->Text = Node->HasChildren()
                     ? QStringLiteral("%1 (%2+%3)")
                           .arg(ReadableName(Node->Name))
                           .arg(Node->FileCount)
                           .arg(sub)
                     : QStringLiteral("%1 (%2)").arg(ReadableName(Node->Name)).arg(Node->FileCount);
  else
    Node->Text = ReadableName(Node->Name);
  Total += Node->FileCount + sub;
}

void TZipPage::BuildZipTree()
{
  // Everything derived from the old list is dropped before the rebuild. FSelected is cleared
  // because resetting FRoot frees the node it points to.
  NotifyReset(false);
  FRoot.reset();
  FSelected = nullptr;
  FRootDir.clear();
  FFileIndex.clear();
  FUFileIndex.clear();
  const TFileTransferList &list = *FList;
  const int n = list.Count();

  int folders = 0;
  for (int i = 0; i < n; ++i)
    if (IsFolderEntry(list.GetFileType(i)))
      ++folders;
  // Above MaxCountedFolders folder entries no counts are shown, and ToggleTreeNode then refuses
  // nodes that have children.
  FShowCounts = folders <= MaxCountedFolders;

  for (int i = 0; i < n; ++i) {
    const TFileType type = list.GetFileType(i);
    // Only the first ftRoot becomes the tree root; its source is the base for every relative
    // folder path.
    if (type == ftRoot && !FRoot) {
      FRootDir = list.GetSource(i);
      FRoot = std::make_unique<TZipTreeNode>();
      FRoot->Name = FRoot->Text = list.Strings(i);
      continue;
    }
    // Folder entries make nodes; an archive entry made empty stands for no folder.
    if (type != ftDir && type != ftEmpty)
      continue;
    const QString source = list.GetSource(i);
    // An ftEmpty entry becomes a node only for a folder path (ending in "/") and only when
    // FEmptyDirs is set. An emptied archive entry names a file and is skipped.
    if (type == ftEmpty && !(FEmptyDirs && source.endsWith(u'/')))
      continue;
    if (!FRoot)
      FRoot = std::make_unique<TZipTreeNode>();
    TZipTreeNode *node = AddTreePath(source);
    // Data is one past the node's first folder entry, so 0 means the node has no entry. A folder
    // split into several runs adds one entry and one range per run.
    if (node->Entries.empty())
      node->Data = i + 1;
    node->Entries.push_back(i);
    int end = i + 1, files = 0;
    // The range runs up to the next folder entry, and only the file items within it are counted.
    while (end < n && !IsFolderEntry(list.GetFileType(end))) {
      if (IsFileItem(list.GetFileType(end)))
        ++files;
      ++end;
    }
    node->Ranges.emplace_back(i + 1, end);
    node->FileCount += files;
  }
  if (FRoot) {
    int total = 0;
    AppendFolderCounts(FRoot.get(), total);
    // The states follow the selections (all selected after a plain opening; older versions of
    // per-folder archives are not).
    std::function<void(TZipTreeNode *)> states = [&](TZipTreeNode *Node) {
      for (auto &child : Node->Children)
        states(child.get());
      Node->State = ComputeState(Node);
    };
    states(FRoot.get());
  }
  // The totals are recounted from scratch, because opening replaces the list as a whole.
  RecountSelection();
  if (OnTreeReset)
    OnTreeReset();
  // The root becomes the selected node after OnTreeReset, and FillIndex then lists the root's own
  // files.
  FSelected = FRoot.get();
  FillIndex();
  NotifyReset(true);
}

// ---- Selection ----------------------------------------------------------------------------------

int TZipPage::FolderEnd(int FolderIndex) const
{
  const TFileTransferList &list = *FList;
  // Gives the index of the next folder entry after FolderIndex, or Count at the end of the list.
  int end = FolderIndex + 1;
  while (end < list.Count() && !IsFolderEntry(list.GetFileType(end)))
    ++end;
  return end;
}

void TZipPage::CountRange(int First, int End, int &All, int &Selected) const
{
  for (int i = First; i < End; ++i) {
    if (!IsFileItem(FList->GetFileType(i)))
      continue;
    ++All;
    Selected += FList->GetSelected(i) ? 1 : 0;
  }
}

int TZipPage::RangeState(int First, int End) const
{
  int all = 0, sel = 0;
  CountRange(First, End, all, sel);
  // 1 when every file is selected, 2 for some, 0 for none. A range without files has 0 of 0
  // selected and gives 1.
  return sel == all ? 1 : (sel > 0 ? 2 : 0);
}

int TZipPage::GetFolderFileState(int FolderIndex) const
{
  // An index outside the list reads as fully selected.
  if (!FList->IsValidIndex(FolderIndex))
    return 1;
  return RangeState(FolderIndex + 1, FolderEnd(FolderIndex));
}

int TZipPage::GetNodeFileState(const TZipTreeNode *Node) const
{
  int all = 0, sel = 0;
  for (const auto &[first, end] : Node->Ranges)
    CountRange(first, end, all, sel);
  return sel == all ? 1 : (sel > 0 ? 2 : 0);
}

// Mixed child states give 2 at once. Otherwise 1 needs every child full and every own file
// selected, and 0 needs every child empty, no own file selected and FEmptyDirs unset. A node with
// no children and no files gives 1. One with unselected files gives 2 when FEmptyDirs is set, as
// it is after any opening here.
int TZipPage::ComputeState(const TZipTreeNode *Node) const
{
  bool allNone = true, allFull = true;
  for (const auto &child : Node->Children) {
    allNone = allNone && child->State == 0;
    allFull = allFull && child->State == 1;
  }
  if (!allFull && !allNone)
    return 2;
  const int fileState = GetNodeFileState(Node);
  if (allFull && fileState == 1)
    return 1;
  return (!allNone || fileState != 0 || FEmptyDirs) ? 2 : 0;
}

void TZipPage::SetFileSelected(int Index, bool Value)
{
  // Non-file entries and unchanged states are ignored, so FSelCount and FSelSize change only on a
  // real flip.
  if (!IsFileItem(FList->GetFileType(Index)) || FList->GetSelected(Index) == Value)
    return;
  FList->SetSelected(Index, Value);
  const int64_t size = FList->GetUSize(Index);
  FSelCount += Value ? 1 : -1;
  FSelSize += Value ? size : -size;
}

void TZipPage::RecountSelection()
{
  FSelCount = 0;
  FSelSize = 0;
  for (int i = 0; i < FList->Count(); ++i) {
    if (IsFileItem(FList->GetFileType(i)) && FList->GetSelected(i)) {
      ++FSelCount;
      FSelSize += FList->GetUSize(i);
    }
  }
}

void TZipPage::SelectRange(int First, int End, bool Value)
{
  for (int i = First; i < End; ++i)
    SetFileSelected(i, Value);
}

void TZipPage::SelectFolderFiles(int FolderIndex, bool Value)
{
  if (FList->IsValidIndex(FolderIndex))
    SelectRange(FolderIndex + 1, FolderEnd(FolderIndex), Value);
}

void TZipPage::SetNodeState(TZipTreeNode *Node, int State)
{
  // Any non-zero state marks the node's folder entries selected; its file entries are not touched
  // here.
  Node->State = State;
  for (int e : Node->Entries)
    FList->SetSelected(e, State != 0);
}

void TZipPage::SelectNodeFiles(TZipTreeNode *Node, bool Value)
{
  for (const auto &[first, end] : Node->Ranges)
    SelectRange(first, end, Value);
}

void TZipPage::SelectSubtree(TZipTreeNode *Node, bool Value)
{
  if (!Node)
    return;
  // Each child's files are set first, then its subtree, then its own state, so every node below
  // Node ends at 1 or 0.
  for (auto &child : Node->Children) {
    SelectNodeFiles(child.get(), Value);
    SelectSubtree(child.get(), Value);
    SetNodeState(child.get(), Value ? 1 : 0);
  }
}

void TZipPage::ToggleZipFileSelection(int Item)
{
  // An item out of range changes nothing, but the selected node's state is still recomputed and
  // the callbacks still fire.
  if (Item >= 0 && Item < FFileIndex.size()) {
    const int entry = FFileIndex[Item];
    SetFileSelected(entry, !FList->GetSelected(entry));
  }
  int sel = 0;
  for (int e : FFileIndex)
    sel += FList->GetSelected(e) ? 1 : 0;
  const int count = int(FFileIndex.size());
  // All of the index selected gives 1 and some gives 2. None gives 0, or 2 when FEmptyDirs is set.
  // An empty index has 0 of 0 selected and gives 1.
  int state = sel == count ? 1 : (sel > 0 ? 2 : (FEmptyDirs ? 2 : 0));
  if (FSelected) {
    // A node with subfolders is not set to 0 from its own files alone, because folders below it
    // may still hold selections.
    if (state == 0 && FSelected->HasChildren())
      state = 2;
    SetNodeState(FSelected, state);
    UpdateParentState(FSelected->Parent);
  }
  if (OnSelectionChanged)
    OnSelectionChanged();
  if (OnTreeStatesChanged)
    OnTreeStatesChanged();
}

void TZipPage::SelectAllZipEntries(bool Value)
{
  for (int i = 0; i < FList->Count(); ++i) {
    const TFileType type = FList->GetFileType(i);
    // Files go through SetFileSelected to keep the totals right; folder entries are set directly.
    if (IsFileItem(type))
      SetFileSelected(i, Value);
    else if (IsFolderEntry(type))
      FList->SetSelected(i, Value);
  }
  // Every node gets the same state without ComputeState, because every entry now has the same
  // selection.
  std::function<void(TZipTreeNode *)> mark = [&](TZipTreeNode *Node) {
    Node->State = Value ? 1 : 0;
    for (auto &child : Node->Children)
      mark(child.get());
  };
  if (FRoot)
    mark(FRoot.get());
  if (OnTreeStatesChanged)
    OnTreeStatesChanged();
  // Resetting the table makes it reread every check state; FillIndex also drops any sort order.
  FillZipFileList();
}

QString TZipPage::TooManySubdirsText()
{
  return _(
      "Since there are too many subdirectories\r\nonly selection of the lowest branch is "
      "possible!");
}

bool TZipPage::ToggleTreeNode(TZipTreeNode *Node)
{
  if (!Node)
    return false;
  // A fully selected node is cleared; a partly selected or unselected node becomes fully selected.
  const bool value = Node->State != 1;
  // With counts hidden, only nodes without children can be toggled; otherwise the user is told and
  // nothing changes.
  if (!FShowCounts && Node->HasChildren()) {
    FPrompts.ShowInfo(TooManySubdirsText());
    return false;
  }
  // The node's files, its descendants and its own state are set before the ancestors are
  // recomputed, because UpdateParentState reads the children's states.
  SelectNodeFiles(Node, value);
  SelectSubtree(Node, value);
  SetNodeState(Node, value ? 1 : 0);
  UpdateParentState(Node->Parent);
  if (OnSelectionChanged)
    OnSelectionChanged();
  if (OnTreeStatesChanged)
    OnTreeStatesChanged();
  return true;
}

void TZipPage::UpdateParentState(TZipTreeNode *Node)
{
  // Walks up to the root, recomputing each ancestor from its children, whose states are already
  // current.
  for (; Node; Node = Node->Parent)
    SetNodeState(Node, ComputeState(Node));
}

// ---- File index ---------------------------------------------------------------------------------

void TZipPage::SetSelectedNode(TZipTreeNode *Node)
{
  FSelected = Node;
  FillZipFileList();
}

void TZipPage::FillIndex()
{
  FFileIndex.clear();
  if (FSelected)
    for (const auto &[first, end] : FSelected->Ranges)
      for (int i = first; i < end; ++i)
        if (IsFileItem(FList->GetFileType(i)))
          FFileIndex.append(i);
  // The unsorted copy lets every sort start from list order, so the stable sort keeps ties in list
  // order.
  FUFileIndex = FFileIndex;
  FReverse = false;
  FColumn = 0;
}

void TZipPage::FillZipFileList()
{
  NotifyReset(false);
  FillIndex();
  NotifyReset(true);
}

int TZipPage::ColumnClick(int Column)
{
  if (FFileIndex.isEmpty())
    return -1;
  // A second click on the same column reverses the order; a third click, or a click on another
  // column, sorts ascending again. The result is -1 for an empty index, 1 for reversed and 0 for
  // ascending.
  FReverse = Column == FColumn && !FReverse;
  SortFileIndex(Column);
  return FReverse ? 1 : 0;
}

void TZipPage::SortFileIndex(int Column)
{
  NotifyReset(false);
  FColumn = Column;
  FFileIndex = FUFileIndex;
  const TFileTransferList &list = *FList;
  const bool reverse = FReverse;
  // reverse flips the comparison rather than negating the result, so equal keys stay in list order
  // both ways, as stable_sort requires.
  auto compare = [&](int A, int B) {
    const bool va = list.IsValidIndex(A), vb = list.IsValidIndex(B);
    if (!va || !vb)
      return va && !vb;  // indexes outside the list never come first
    int c;
    // Column 0 compares names and column 1 time stamps; any other column compares uncompressed
    // sizes.
    if (Column == 0) {
      c = CompareTextAscii(list.Strings(A), list.Strings(B));
    } else if (Column == 1) {
      const QDateTime a = list.GetTimeStamp(A), b = list.GetTimeStamp(B);
      c = a < b ? -1 : (b < a ? 1 : 0);
    } else {
      const int64_t a = list.GetUSize(A), b = list.GetUSize(B);
      c = a < b ? -1 : (a > b ? 1 : 0);
    }
    return reverse ? c > 0 : c < 0;
  };
  std::stable_sort(FFileIndex.begin(), FFileIndex.end(), compare);
  NotifyReset(true);
}

// ---- Texts --------------------------------------------------------------------------------------

QString TZipPage::ZipCountsText() const
{
  if (FSelCount == 0)
    return _("No files selected!");
  const QString text = FSelCount == 1
                           ? _("1 file selected")
                           : TryFormat(QStringLiteral("%u ") + _("files selected"), {FSelCount});
  // The total uncompressed size of the selection follows in parentheses.
  return text + QStringLiteral(" (") + FormatSizeText(FSelSize, true) + u')';
}
