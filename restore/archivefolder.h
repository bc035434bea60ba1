// A zip archive seen as a folder on the directory page: its folders (the folder members and the
// folders that the members' names imply) and the files directly in each, read from the central
// directory alone. No member data is read and no password is asked: members whose names are
// encrypted are listed under the names the reader gives them without the password.
//
// Folders are told apart without regard to case (as the zip page joins them); a folder keeps the
// spelling it was first met with. Of several versions of one file the newest is listed; members
// whose names could lead out of a folder, or that the reader refuses as duplicates, are left out.
// Folders are kept in one flat table, so archives nested thousands of levels deep are read and
// freed without recursion.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One file of an archive folder.
struct TArchiveEntry {
  QString Name;      // the name part
  QString Member;    // the member's full name in the archive ("docs/old/b.doc")
  QDateTime Time;    // the member's DOS time as a local time
  int64_t Size = 0;  // uncompressed
  bool Encrypted = false;
};

class TArchiveFolder {
 public:
  // The folder of the archive itself.
  static constexpr int RootFolder = 0;

  // Reads the central directory of Archive. False with Error (what went wrong, with the
  // archive's path) when it cannot be read; the folder is then empty.
  bool Read(const QString &Archive, QString &Error);
  const QString &Archive() const { return FArchive; }

  // The folder at Inner ("" or "/" the archive itself, "docs/old"; "/" or "\" between the
  // parts); -1 when the archive holds no such folder.
  int FindFolder(const QString &Inner) const;
  int FolderCount() const { return int(FFolders.size()); }
  // Folder must lie in 0 .. FolderCount() - 1.
  const QString &FolderName(int Folder) const { return FFolders[size_t(Folder)].Name; }
  // The folder's path inside the archive without a trailing delimiter ("" for the root).
  QString FolderPath(int Folder) const;
  int ParentFolder(int Folder) const { return FFolders[size_t(Folder)].Parent; }
  // The folders directly in Folder and its files, in name order without regard to case.
  const QList<int> &SubFolders(int Folder) const { return FFolders[size_t(Folder)].Folders; }
  QList<TArchiveEntry> Files(int Folder) const;

 private:
  struct TFolder {
    QString Name;
    int Parent = -1;
    QList<int> Folders;
    QList<int> Files;            // indexes into FEntries
    QHash<QString, int> ByName;  // case-folded name -> folder
  };
  // The folder below Parent named Name, made when it is missing.
  int ChildFolder(int Parent, const QString &Name);
  void Clear();

  QString FArchive;
  std::vector<TFolder> FFolders;
  std::vector<TArchiveEntry> FEntries;
};

// The archives read so far for the views, each read again when its file changed (size or time
// of last change).
class TArchiveFolderCache {
 public:
  // The archive's folders; nullptr with Error when it cannot be read.
  std::shared_ptr<const TArchiveFolder> Get(const QString &Archive, QString &Error);
  void Clear() { FArchives.clear(); }

 private:
  struct TCached {
    std::shared_ptr<const TArchiveFolder> Folder;
    int64_t Size = -1;
    QDateTime Changed;
  };
  QHash<QString, TCached> FArchives;
};
