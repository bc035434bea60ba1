/*
 * Builds a folder tree of a zip archive from its central directory and caches that tree per
 * archive path. Read walks each member name and creates every folder on its path through
 * ChildFolder in the flat FFolders table. It attaches files by index into FEntries and sorts each
 * folder's lists once all members are in. FindFolder and FolderPath walk that table by case-folded
 * name or by parent link. TArchiveFolderCache reads an archive again when its size or write time
 * differs from the cached one.
 */
#include "restore/archivefolder.h"

#include "core/exceptions.h"
#include "core/fileutils.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/workers/zipread.h"
#include "platform/diskfiles.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Compares without regard to case first and breaks ties by exact comparison, so names that differ
// only in case still get a fixed order: "A" and "a" fold equal, then "A" sorts first by code unit.
bool NameLess(const QString &A, const QString &B)
{
  const int folded = A.compare(B, Qt::CaseInsensitive);
  return folded != 0 ? folded < 0 : A < B;
}

// The parts of a member name or an inner path: "/" or "\" between them, empty parts dropped.
QStringList NameParts(const QString &Name)
{
  // Backslashes become slashes first, so "a\b//c" yields a, b and c.
  QString name = Name;
  name.replace(u'\\', u'/');
  return name.split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

void TArchiveFolder::Clear()
{
  FFolders.clear();
  FEntries.clear();
  // Index 0 is always RootFolder, so the table is never empty after Clear.
  FFolders.emplace_back();  // the archive itself
}

int TArchiveFolder::ChildFolder(int Parent, const QString &Name)
{
  // The lookup is by case-folded name, so "Docs" and "docs" under one parent reach the same
  // folder, and the spelling met first stays as Name.
  const QString key = Name.toCaseFolded();
  const auto found = FFolders[size_t(Parent)].ByName.constFind(key);
  if (found != FFolders[size_t(Parent)].ByName.cend())
    return *found;
  // The new folder's index is the table size before the push, so existing indexes never change.
  const int folder = int(FFolders.size());
  TFolder made;
  made.Name = Name;
  made.Parent = Parent;
  FFolders.push_back(std::move(made));
  // FFolders[Parent] is indexed again after push_back rather than held by reference, as the push
  // may move the vector's storage.
  FFolders[size_t(Parent)].ByName.insert(key, folder);
  FFolders[size_t(Parent)].Folders << folder;
  return folder;
}

bool TArchiveFolder::Read(const QString &Archive, QString &Error)
{
  FArchive = Archive;
  // Clear leaves only the root, so a failed read below also leaves an empty tree.
  Clear();
  Error.clear();
  try {
    // The directory alone: the reader touches no member data while it reads it.
    TZipRead zip(Archive);
    zip.ReadDirectory();
    const TZipFileList &dir = zip.Directory();
    for (int i = 0; i < dir.Count(); ++i) {
      const TZipMember &header = dir.Member(i);
      // Older versions of a file, names that fold onto an earlier one and names that could
      // lead out of a folder are not offered.
      if (header.Superseded || header.Duplicate || header.UnsafeName)
        continue;
      const QStringList parts = NameParts(dir.Strings(i));
      if (parts.isEmpty())
        continue;
      // A folder member makes every part a folder. For a file, the last part is its name:
      // "docs/old/b.doc" makes docs and old and files b.doc in old.
      const qsizetype folderParts = header.IsDir ? parts.size() : parts.size() - 1;
      int folder = RootFolder;
      for (qsizetype part = 0; part < folderParts; ++part)
        folder = ChildFolder(folder, parts[part]);
      if (header.IsDir)
        continue;
      TArchiveEntry entry;
      entry.Name = parts.last();
      entry.Member = parts.join(u'/');
      entry.Time = DateTimeToLocalQDateTime(FileDateToDateTimeSafe(int32_t(header.TimeStamp)));
      entry.Size = header.USize;
      // Bit 0 of the zip general-purpose flag marks an encrypted member.
      entry.Encrypted = (header.GpFlag & 1) != 0;
      FFolders[size_t(folder)].Files << int(FEntries.size());
      FEntries.push_back(std::move(entry));
    }
  } catch (const EZipError &error) {
    // The partly built tree is dropped so that a failure leaves only the root.
    Clear();
    Error = GetCopyErrorText(error.ZipError() & 0xFFF, Archive, error.SysErrorMsg());
    return false;
  } catch (const Exception &error) {
    Clear();
    Error = error.Message();
    return false;
  }
  // Sorting waits until every member is in, since folders and files are appended in directory
  // order. The comparators look names up in the tables by index.
  for (TFolder &folder : FFolders) {
    std::sort(folder.Folders.begin(), folder.Folders.end(), [this](int A, int B) {
      return NameLess(FFolders[size_t(A)].Name, FFolders[size_t(B)].Name);
    });
    std::sort(folder.Files.begin(), folder.Files.end(), [this](int A, int B) {
      return NameLess(FEntries[size_t(A)].Name, FEntries[size_t(B)].Name);
    });
  }
  return true;
}

int TArchiveFolder::FindFolder(const QString &Inner) const
{
  int folder = RootFolder;
  for (const QString &part : NameParts(Inner)) {
    const auto found = FFolders[size_t(folder)].ByName.constFind(part.toCaseFolded());
    if (found == FFolders[size_t(folder)].ByName.cend())
      return -1;
    folder = *found;
  }
  return folder;
}

QString TArchiveFolder::FolderPath(int Folder) const
{
  QStringList parts;
  // Follows Parent links up to the root, prepending each name. The root's name is never included,
  // so RootFolder gives "".
  for (int folder = Folder; folder > RootFolder; folder = FFolders[size_t(folder)].Parent)
    parts.prepend(FFolders[size_t(folder)].Name);
  return parts.join(u'/');
}

QList<TArchiveEntry> TArchiveFolder::Files(int Folder) const
{
  QList<TArchiveEntry> files;
  // Copies the entries out in the order Read sorted them.
  for (const int entry : FFolders[size_t(Folder)].Files)
    files << FEntries[size_t(entry)];
  return files;
}

std::shared_ptr<const TArchiveFolder> TArchiveFolderCache::Get(const QString &Archive,
                                                               QString &Error)
{
  Error.clear();
  // Size and time are taken before any read and stored with its result, so a change while the
  // archive is being read shows up on the next call.
  const int64_t size = platform::FileSize(Archive);
  const QDateTime changed = platform::WriteTime(Archive);
  const auto cached = FArchives.constFind(Archive);
  if (cached != FArchives.cend() && cached->Size == size && cached->Changed == changed)
    return cached->Folder;
  auto folder = std::make_shared<TArchiveFolder>();
  if (!folder->Read(Archive, Error)) {
    // A failed read drops any older cached tree for this path, so the next call reads again.
    FArchives.remove(Archive);
    return nullptr;
  }
  FArchives.insert(Archive, TCached{folder, size, changed});
  return folder;
}
