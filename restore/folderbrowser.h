// The directory page's folder tree and file list, with zip archives shown as folders.
//
// TDirectoryTreeModel: the file system's folders from "/" down, listed level by level as the tree
// opens them; with ZipInTree also the zip archives, whose folders (read from the central
// directory alone, TArchiveFolder) are their children. TFolderListModel: the files of one folder
// inside an archive or on disk (there without the zip archives while the tree shows them).
// Names on disk are read as their bytes (NameFromNative) and shown escaped (ReadableName).
// TFolderBrowser puts the two under the page's two views: the tree shows a path, the list the files
// of the tree's current item, and the selection of the list is read as full paths
// ("/b/docs.zip/letters/a.txt" for a member).
#pragma once

#include "restore/archivefolder.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class QTimer;
class QTreeView;

class TDirectoryTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum { FilePathRole = Qt::UserRole + 1 };

  explicit TDirectoryTreeModel(QObject *Parent = nullptr);
  ~TDirectoryTreeModel() override;

  // Whether zip archives are shown, as folders with their inner folders; a change rebuilds the
  // tree.
  void SetZipInTree(bool Value);
  bool ZipInTree() const { return FZipInTree; }
  // The item of Path: a folder, or with ZipInTree an archive or a folder inside one (a zip path,
  // its inner folders without regard to case); the nearest item above it when there is none.
  // The levels on the way are listed.
  QModelIndex IndexOf(const QString &Path);
  // The item's path: a folder's, an archive's, or archive path + "/" + the inner folder.
  QString FilePath(const QModelIndex &Index) const;
  // The archive of an item that is an archive or lies in one, and the item's folder in it
  // (reading the archive when it was not read yet); nullptr for a folder on disk and for an
  // archive that cannot be read (ArchiveError tells why).
  std::shared_ptr<const TArchiveFolder> ArchiveOf(const QModelIndex &Index, int &Folder);
  QString ArchiveError(const QModelIndex &Index) const;
  // Lists the item's children again; an invalid index rebuilds the whole tree.
  void Refresh(const QModelIndex &Index);
  // Watches the folder or archive Path (one the list shows), as the items the tree lists are
  // watched: a change to it ends in DiskChangesEnd too.
  void Watch(const QString &Path);

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &Index) const override;
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex &Parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex &Parent) const override;
  void fetchMore(const QModelIndex &Parent) override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;

 signals:
  // The tree follows the disk: the folders it lists and the archives it read are watched, and
  // a burst of changes is applied at once, between these two signals. A folder's children are
  // listed again item by item (an item that stays keeps its place, its children and its
  // index); an archive that changed is read again and its folders built anew.
  void DiskChangesBegin();
  void DiskChangesEnd();

 private:
  struct TNode;
  struct TItem;
  // The children Node has on disk or in its archive now, in the tree's order.
  std::vector<TItem> ListItems(TNode *Node);
  // Lists a folder's children again item by item (nothing for a node not listed yet).
  void Sync(TNode *Node);
  // The listed node of Path; nullptr when the tree lists none.
  TNode *FindNode(const QString &Path) const;
  // Stops watching Node and what lies below it.
  void Unwatch(const TNode *Node);
  void ApplyDiskChanges();
  TNode *NodeOf(const QModelIndex &Index) const;
  QModelIndex IndexOfNode(TNode *Node) const;
  // Lists Node's children when they are not listed yet.
  void Load(TNode *Node);
  // Reads the archive of an archive node when it was not read yet.
  void ReadArchive(TNode *Node);
  void MakeRoot();

  std::unique_ptr<TNode> FRoot;  // invisible; its one child is "/"
  bool FZipInTree = false;
  TArchiveFolderCache FCache;
  QIcon FFolderIcon, FArchiveIcon;
  QFileSystemWatcher *FWatcher;
  QTimer *FSettle;         // gathers a burst of changes
  QSet<QString> FChanged;  // the paths changed since the last burst was applied
};

// The files of one folder of an archive or on disk: name, size, type and date.
class TFolderListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TFolderListModel(QObject *Parent = nullptr);

  // Shows the files of folder Folder of Archive (none for a null Archive).
  void SetFolder(std::shared_ptr<const TArchiveFolder> Archive, int Folder);
  // Shows the files of the folder Folder on disk (links to files among them; no folders), the
  // zip archives left out with HideArchives.
  void SetDiskFolder(const QString &Folder, bool HideArchives);
  const std::shared_ptr<const TArchiveFolder> &Archive() const { return FArchive; }
  // The archive path + "/" + the member's name in the archive, or the folder on disk + "/" +
  // the file's name; empty for an invalid index.
  QString FilePath(const QModelIndex &Index) const;
  // The row of the file Name (the name part, or a full path whose name part counts); -1 when
  // there is none.
  int RowOf(const QString &Name) const;

  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

 private:
  void SortEntries();
  std::shared_ptr<const TArchiveFolder> FArchive;
  QString FDiskFolder;  // the folder on disk listed (empty: an archive's folder or nothing)
  QList<TArchiveEntry> FEntries;
  QStringList FTypes;  // per entry, the file type's description
  int FSortColumn = 0;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  QIcon FFileIcon;
};

class TFolderBrowser : public QObject {
  Q_OBJECT

 public:
  // Sets the models of the two views; Parent owns the models.
  TFolderBrowser(QTreeView *Tree, QTreeView *List, QObject *Parent);

  // Shows Path in the tree (zip archives as folders with ZipInTree, and then left out of the
  // list) and the files of the item shown in the list. Reset (or a path that is neither an
  // existing folder nor a zip path) rebuilds the tree; otherwise the item shown is listed again.
  // A folder or an archive that does not exist is replaced by the nearest folder above it that
  // does, or by Fallback. The path of the item shown (a folder inside an archive as archive
  // path + "/" + its path there). Found (when given) tells whether Path was there to be shown:
  // a folder, or a folder inside an archive (without ZipInTree: the archive's folder is shown).
  QString ShowPath(const QString &Path, bool ZipInTree, bool Reset, const QString &Fallback,
                   bool *Found = nullptr);
  // Lists the files of the tree's current item in the list; its path (empty without one).
  QString ShowCurrent();
  QString CurrentPath() const;
  // The list shows the files of a folder inside an archive.
  bool InArchive() const { return FInArchive; }
  // The full path of a list item (a member: archive path + "/" + its name in the archive).
  QString FilePath(const QModelIndex &ListIndex) const;
  // The selected files of the list in list order, as full paths.
  QStringList SelectedFiles() const;
  // The list item of the file Path (a full path, or a name in the folder shown); invalid when
  // the list holds none (a folder on disk may still be loading).
  QModelIndex ListIndexOf(const QString &Path) const;

  TDirectoryTreeModel *TreeModel() const { return FTreeModel; }
  TFolderListModel *ListModel() const { return FListModel; }

  // Told when an archive the tree opens cannot be read (the reason, with its path).
  std::function<void(const QString &Error)> OnArchiveError;

 signals:
  // The user moved the tree's current item (a click, the arrow keys, Home, End, a typed name):
  // the list shows its files now; Path is its path.
  void CurrentShown(const QString &Path);

 private:
  void CurrentChanged(const QModelIndex &Current);
  // After the tree followed changes on disk: the current folder and the list.
  void FollowDisk();
  // Before and after the tree follows changes on disk: the current item when it is in sight,
  // else the item at the top of the tree, keeps its place on screen while folders above it come
  // and go.
  void TakeAnchor();
  void KeepAnchor();
  void ListIndex(const QModelIndex &TreeIndex);
  QTreeView *FTree, *FList;
  TDirectoryTreeModel *FTreeModel;
  TFolderListModel *FListModel;
  bool FInArchive = false;
  bool FHideArchives = false;  // the tree shows the zip archives: the list leaves them out
  // The browser itself moves the tree's current item: the move is not the user's.
  bool FSetting = false;
  // While the tree follows changes on disk: the current folder and the files selected in an
  // archive's list before them.
  bool FFollowing = false;
  QString FBeforeChanges;
  QStringList FSelectedBeforeChanges;
  QPersistentModelIndex FAnchor;
  int FAnchorTop = 0;
};
