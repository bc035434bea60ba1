/*
 * Shows a folder tree and a file list for browsing disk folders and, optionally, zip archives as
 * if they were folders. TDirectoryTreeModel builds a tree of TNode objects lazily: a node lists
 * its children when it is first fetched, and it watches the disk folders and archive files it has
 * read. Disk changes are gathered for a short settle time, then applied in one batch by Sync or
 * Refresh, between the DiskChangesBegin and DiskChangesEnd signals. TFolderListModel holds a flat,
 * sorted list of TArchiveEntry rows taken from either an archive folder or a disk folder.
 * TFolderBrowser ties the two views together: the tree's current index decides what the list
 * shows, and across disk changes it keeps the current folder, the tree's scroll position and the
 * list selection, using FSetting and FFollowing to mute its own current-change handler.
 */
#include "restore/folderbrowser.h"

#include "core/paths.h"
#include "core/safename.h"
#include "engine/files/filedata.h"
#include "engine/formats/filekinds.h"
#include "platform/diskfiles.h"
#include "restore/zippath.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

// ---- Tree -------------------------------------------------------------------------------------

struct TDirectoryTreeModel::TNode {
  // nkFolder is a folder on disk, nkArchive is a zip file shown as a folder, and nkInner is a
  // folder inside an archive; only the first two have real disk paths.
  enum TKind { nkFolder, nkArchive, nkInner };
  TKind Kind = nkFolder;
  QString Name;
  QString Path;
  TNode *Parent = nullptr;
  // Index of this node in its parent's Children; createIndex uses it, so it must be renumbered
  // after every insertion or removal among the siblings.
  int Row = 0;
  // Set once the children were listed; for disk folders it also means Load put the path on the
  // watcher, which Unwatch relies on.
  bool Loaded = false;
  std::vector<std::unique_ptr<TNode>> Children;
  // Archive and inner folder nodes: the archive's folders and this node's folder in them.
  std::shared_ptr<const TArchiveFolder> Archive;
  int Folder = -1;
  // For archive nodes, set once the cache was asked, which is also when the file got watched;
  // inner nodes get it at creation so ReadArchive never looks them up by path.
  bool ArchiveRead = false;
  QString Error;

  // Freed level by level: a branch thousands of levels deep needs no deep call stack.
  ~TNode()
  {
    // Children are moved out first, so each popped node is destroyed with an empty Children list
    // and no destructor recurses more than one level.
    std::vector<std::unique_ptr<TNode>> rest = std::move(Children);
    while (!rest.empty()) {
      std::unique_ptr<TNode> node = std::move(rest.back());
      rest.pop_back();
      for (std::unique_ptr<TNode> &child : node->Children)
        rest.push_back(std::move(child));
      node->Children.clear();
    }
  }
  // Appends as the last row, so Row is the old size; the returned pointer stays owned by Children.
  TNode *AddChild(TKind AKind, const QString &AName, const QString &APath)
  {
    auto child = std::make_unique<TNode>();
    child->Kind = AKind;
    child->Name = AName;
    child->Path = APath;
    child->Parent = this;
    child->Row = int(Children.size());
    Children.push_back(std::move(child));
    return Children.back().get();
  }
};

namespace {

// How long the tree waits after a change on disk for more before it follows them all.
constexpr int kSettleTime = 250;

}  // namespace

// Both watcher signals feed one batch: a path is added to FChanged, and the single-shot timer
// starts only if idle, so changes at 0, 100 and 200 ms are applied together once, at 250 ms.
TDirectoryTreeModel::TDirectoryTreeModel(QObject *Parent) : QAbstractItemModel(Parent)
{
  const QFileIconProvider icons;
  FFolderIcon = icons.icon(QAbstractFileIconProvider::Folder);
  FWatcher = new QFileSystemWatcher(this);
  FSettle = new QTimer(this);
  FSettle->setSingleShot(true);
  FSettle->setInterval(kSettleTime);
  auto changed = [this](const QString &Path) {
    FChanged.insert(Path);
    if (!FSettle->isActive())
      FSettle->start();
  };
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
  connect(FWatcher, &QFileSystemWatcher::fileChanged, this, changed);
  connect(FSettle, &QTimer::timeout, this, &TDirectoryTreeModel::ApplyDiskChanges);
  // MakeRoot clears the watcher, so it has to run after FWatcher exists.
  MakeRoot();
}

// Both lists are checked so a path watched as file or folder is not added twice.
void TDirectoryTreeModel::Watch(const QString &Path)
{
  if (!FWatcher->files().contains(Path) && !FWatcher->directories().contains(Path))
    FWatcher->addPath(Path);
}

// Walks the subtree without recursion and removes every path Watch added for it: disk folders that
// were loaded and archives that were read.
void TDirectoryTreeModel::Unwatch(const TNode *Node)
{
  QStringList paths;
  std::vector<const TNode *> rest{Node};
  while (!rest.empty()) {
    const TNode *node = rest.back();
    rest.pop_back();
    // Inner nodes are skipped because their paths lie inside an archive and were never watched.
    if (node->Kind != TNode::nkInner && (node->Loaded || node->ArchiveRead))
      paths << node->Path;
    // Only disk folders are descended; an archive's inner nodes add nothing to remove.
    if (node->Kind == TNode::nkFolder)
      for (const std::unique_ptr<TNode> &child : node->Children)
        rest.push_back(child.get());
  }
  if (!paths.isEmpty())
    FWatcher->removePaths(paths);
}

// Matches cleaned path parts exactly, starting at the "/" node and looking only at nodes already
// in the tree; any missing part gives null, and "/" itself gives the "/" node.
TDirectoryTreeModel::TNode *TDirectoryTreeModel::FindNode(const QString &Path) const
{
  TNode *node = FRoot->Children.front().get();
  for (const QString &part : QDir::cleanPath(Path).split(u'/', Qt::SkipEmptyParts)) {
    auto found = std::find_if(node->Children.begin(), node->Children.end(),
                              [&](const std::unique_ptr<TNode> &Child) {
                                return Child->Kind != TNode::nkInner && Child->Name == part;
                              });
    if (found == node->Children.end())
      return nullptr;
    node = found->get();
  }
  return node;
}

void TDirectoryTreeModel::ApplyDiskChanges()
{
  // The batch is taken and emptied at once, so changes reported while it is applied start a new
  // batch.
  const QSet<QString> changed = std::exchange(FChanged, {});
  emit DiskChangesBegin();
  for (const QString &path : changed) {
    TNode *node = FindNode(path);
    if (!node)
      continue;
    if (node->Kind == TNode::nkFolder) {
      // An archive node is looked at only if it was read and is still a file; its removal shows up
      // through its parent folder's listing.
      Sync(node);
    } else if (node->ArchiveRead && platform::IsFile(path)) {
      // Read again when its size or time changed (the cache tells); a file replaced by another
      // is watched anew.
      QString error;
      // Asking the cache again also sets the error text fresh, which is compared with the node's
      // below.
      const std::shared_ptr<const TArchiveFolder> archive = FCache.Get(path, error);
      Watch(path);
      // Refreshed only when the cache hands back a different archive object or a different error
      // than the node holds, so an unchanged archive keeps its expanded rows.
      if (archive != node->Archive || error != node->Error)
        Refresh(IndexOfNode(node));
    }
  }
  emit DiskChangesEnd();
}

TDirectoryTreeModel::~TDirectoryTreeModel() = default;

// All watches and pending changes are dropped with the old nodes; the new invisible root holds one
// "/" node, the only top-level row, and is marked loaded so it is never listed.
void TDirectoryTreeModel::MakeRoot()
{
  for (const QStringList &paths : {FWatcher->directories(), FWatcher->files()})
    if (!paths.isEmpty())
      FWatcher->removePaths(paths);
  FChanged.clear();
  FRoot = std::make_unique<TNode>();
  FRoot->Loaded = true;
  FRoot->AddChild(TNode::nkFolder, QStringLiteral("/"), QStringLiteral("/"));
}

// Switching whether zips appear as tree nodes rebuilds the tree from scratch; setting the same
// value does nothing.
void TDirectoryTreeModel::SetZipInTree(bool Value)
{
  if (Value == FZipInTree)
    return;
  beginResetModel();
  FZipInTree = Value;
  MakeRoot();
  endResetModel();
}

// An invalid index stands for the invisible root; every valid index carries its TNode as the
// internal pointer.
TDirectoryTreeModel::TNode *TDirectoryTreeModel::NodeOf(const QModelIndex &Index) const
{
  return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : FRoot.get();
}

// The root and null both map to the invalid index, which is how a top-level row's parent is
// expressed.
QModelIndex TDirectoryTreeModel::IndexOfNode(TNode *Node) const
{
  if (!Node || Node == FRoot.get())
    return QModelIndex();
  return createIndex(Node->Row, 0, Node);
}

// Reads at most once until Refresh clears ArchiveRead; on failure Archive stays null, Error holds
// the text and Folder is -1.
void TDirectoryTreeModel::ReadArchive(TNode *Node)
{
  if (Node->ArchiveRead)
    return;
  Node->ArchiveRead = true;
  Watch(Node->Path);
  Node->Archive = FCache.Get(Node->Path, Node->Error);
  Node->Folder = Node->Archive ? TArchiveFolder::RootFolder : -1;
}

// One listed child before it becomes a node; Folder is the archive's folder number for inner items
// and -1 otherwise.
struct TDirectoryTreeModel::TItem {
  TNode::TKind Kind;
  QString Name;
  int Folder;
};

// Disk folders give their subfolders, plus zip files when zips are in the tree, sorted
// case-insensitively; stable_sort keeps names differing only in case in listing order. Archive and
// inner nodes give the archive's subfolders in the archive's order.
std::vector<TDirectoryTreeModel::TItem> TDirectoryTreeModel::ListItems(TNode *Node)
{
  std::vector<TItem> items;
  if (Node->Kind == TNode::nkFolder) {
    // Names as their bytes: a folder whose name is not UTF-8 is listed and opened as it is.
    // A link to a folder is shown as the folder.
    for (const platform::DiskEntry &entry :
         platform::FolderEntries(Node->Path, platform::lfFiles | platform::lfFolders)) {
      // Plain files and other entries are not tree rows.
      if (entry.Kind == platform::DiskKind::Folder)
        items.push_back({TNode::nkFolder, entry.Name, -1});
      else if (FZipInTree && IsZipFile(entry.Name))
        items.push_back({TNode::nkArchive, entry.Name, -1});
    }
    std::stable_sort(items.begin(), items.end(), [](const TItem &A, const TItem &B) {
      return A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
    });
  } else {
    if (Node->Kind == TNode::nkArchive)
      ReadArchive(Node);
    if (Node->Archive)
      for (const int folder : Node->Archive->SubFolders(Node->Folder))
        items.push_back({TNode::nkInner, Node->Archive->FolderName(folder), folder});
  }
  return items;
}

// Marked loaded before listing, so an empty or unreadable folder is not listed again on every
// fetchMore; rows are inserted as one block.
void TDirectoryTreeModel::Load(TNode *Node)
{
  if (Node->Loaded)
    return;
  Node->Loaded = true;
  if (Node->Kind == TNode::nkFolder)
    Watch(Node->Path);
  const std::vector<TItem> items = ListItems(Node);
  if (items.empty())
    return;
  beginInsertRows(IndexOfNode(Node), 0, int(items.size()) - 1);
  for (const TItem &item : items) {
    TNode *child = Node->AddChild(item.Kind, item.Name, CombinePath(Node->Path, item.Name));
    // Inner children share the parent's archive object and are marked read, so ArchiveOf and
    // ListItems use it directly.
    if (item.Kind == TNode::nkInner) {
      child->Archive = Node->Archive;
      child->Folder = item.Folder;
      child->ArchiveRead = true;
    }
  }
  endInsertRows();
}

// Only loaded disk folders are synced; an unlisted folder gets a fresh listing on its first fetch
// anyway.
void TDirectoryTreeModel::Sync(TNode *Node)
{
  if (!Node->Loaded || Node->Kind != TNode::nkFolder)
    return;
  const std::vector<TItem> items = ListItems(Node);
  const QModelIndex parent = IndexOfNode(Node);
  auto same = [](const TNode &Child, const TItem &Item) {
    return Child.Kind == Item.Kind && Child.Name == Item.Name;
  };
  auto renumber = [Node] {
    for (size_t row = 0; row < Node->Children.size(); ++row)
      Node->Children[row]->Row = int(row);
  };
  // The children that are gone, from the last; then the new ones at their places. The names
  // listed are looked up in a set, so a folder of many entries is synced in linear time.
  auto key = [](int Kind, const QString &Name) { return QString::number(Kind) + u'/' + Name; };
  QSet<QString> listed;
  listed.reserve(qsizetype(items.size()));
  for (const TItem &item : items)
    listed.insert(key(int(item.Kind), item.Name));
  // Removal runs from the last row so rows not yet visited keep their numbers.
  for (int row = int(Node->Children.size()) - 1; row >= 0; --row) {
    const TNode &child = *Node->Children[size_t(row)];
    if (listed.contains(key(int(child.Kind), child.Name)))
      continue;
    beginRemoveRows(parent, row, row);
    // The subtree's watches are removed while its nodes still exist.
    Unwatch(&child);
    Node->Children.erase(Node->Children.begin() + row);
    renumber();
    endRemoveRows();
  }
  // Children left after removal are in listing order, as are the items, so one pass merges them:
  // children [a, c] and items [a, b, c] keep a at row 0, insert b at row 1 and keep c at row 2.
  int row = 0;
  for (const TItem &item : items) {
    if (row < int(Node->Children.size()) && same(*Node->Children[size_t(row)], item)) {
      ++row;
      continue;
    }
    beginInsertRows(parent, row, row);
    // Built here rather than with AddChild because it must go at a given row, not at the end; it
    // starts unloaded.
    auto child = std::make_unique<TNode>();
    child->Kind = item.Kind;
    child->Name = item.Name;
    child->Path = CombinePath(Node->Path, item.Name);
    child->Parent = Node;
    Node->Children.insert(Node->Children.begin() + row, std::move(child));
    renumber();
    endInsertRows();
    ++row;
  }
}

// Walks an absolute path down the tree, listing folders on the way, and returns the deepest node
// reached, so a missing path gives its nearest listed parent; a relative path gives the "/" node.
QModelIndex TDirectoryTreeModel::IndexOf(const QString &Path)
{
  QString path = QDir::cleanPath(Path), inner;
  if (!path.startsWith(u'/'))
    return IndexOfNode(FRoot->Children.front().get());
  // A folder whose name ends with ".zip" is a folder like any other.
  QString archive = path;
  // The path is split at the archive only when it names an existing file; the disk part then ends
  // at the archive, and inner holds the rest.
  const bool inZip =
      FZipInTree && SplitZipPathAtArchive(archive, inner) && platform::IsFile(archive);
  if (inZip)
    path = archive;
  TNode *node = FRoot->Children.front().get();
  auto find = [&](const QString &Part, Qt::CaseSensitivity Case) {
    for (const std::unique_ptr<TNode> &child : node->Children)
      if (child->Name.compare(Part, Case) == 0) {
        node = child.get();
        return true;
      }
    return false;
  };
  auto descend = [&](const QString &Part, Qt::CaseSensitivity Case) {
    // Records whether the node was listed before; a node Load has just listed is up to date, so a
    // miss in it is final.
    const bool listed = node->Loaded;
    Load(node);
    if (find(Part, Case))
      return true;
    // A folder made since its parent was listed: the parent is listed again.
    if (!listed || node->Kind != TNode::nkFolder)
      return false;
    Sync(node);
    return find(Part, Case);
  };
  // Disk parts are matched case-sensitively; parts inside the archive, below, ignore case.
  const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  for (const QString &part : parts)
    if (!descend(part, Qt::CaseSensitive))
      return IndexOfNode(node);
  // Inner parts are walked only when the disk walk reached the archive node itself.
  if (inZip && node->Kind == TNode::nkArchive)
    for (const QString &part : inner.split(u'/', Qt::SkipEmptyParts))
      if (!descend(part, Qt::CaseInsensitive))
        break;
  return IndexOfNode(node);
}

QString TDirectoryTreeModel::FilePath(const QModelIndex &Index) const
{
  return Index.isValid() ? NodeOf(Index)->Path : QString();
}

// Non-const because the first call on an archive node reads the archive; disk folders and invalid
// indexes give null with Folder -1.
std::shared_ptr<const TArchiveFolder> TDirectoryTreeModel::ArchiveOf(const QModelIndex &Index,
                                                                     int &Folder)
{
  Folder = -1;
  TNode *node = Index.isValid() ? NodeOf(Index) : nullptr;
  if (!node || node->Kind == TNode::nkFolder)
    return nullptr;
  ReadArchive(node);
  Folder = node->Folder;
  return node->Archive;
}

QString TDirectoryTreeModel::ArchiveError(const QModelIndex &Index) const
{
  return Index.isValid() ? NodeOf(Index)->Error : QString();
}

// An invalid index rebuilds the whole tree and empties the archive cache; otherwise the node's
// children and their watches are dropped and the node is listed again, while its own watch stays.
void TDirectoryTreeModel::Refresh(const QModelIndex &Index)
{
  if (!Index.isValid()) {
    beginResetModel();
    FCache.Clear();
    MakeRoot();
    endResetModel();
    return;
  }
  TNode *node = NodeOf(Index);
  if (!node->Children.empty()) {
    beginRemoveRows(Index, 0, int(node->Children.size()) - 1);
    for (const std::unique_ptr<TNode> &child : node->Children)
      Unwatch(child.get());
    node->Children.clear();
    endRemoveRows();
  }
  node->Loaded = false;
  if (node->Kind == TNode::nkArchive) {
    node->ArchiveRead = false;  // read again when the file changed
    node->Archive.reset();
    node->Error.clear();
  }
  Load(node);
}

// Only column 0 exists; a row out of range gives the invalid index.
QModelIndex TDirectoryTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
  const TNode *node = NodeOf(Parent);
  if (Column != 0 || Row < 0 || Row >= int(node->Children.size()))
    return QModelIndex();
  return createIndex(Row, 0, node->Children[size_t(Row)].get());
}

QModelIndex TDirectoryTreeModel::parent(const QModelIndex &Index) const
{
  if (!Index.isValid())
    return QModelIndex();
  return IndexOfNode(NodeOf(Index)->Parent);
}

int TDirectoryTreeModel::rowCount(const QModelIndex &Parent) const
{
  if (Parent.column() > 0)
    return 0;
  return int(NodeOf(Parent)->Children.size());
}

int TDirectoryTreeModel::columnCount(const QModelIndex &) const { return 1; }

// An unlisted disk folder or archive claims children so the view shows an expander without reading
// the disk; an inner node always has its archive and asks it.
bool TDirectoryTreeModel::hasChildren(const QModelIndex &Parent) const
{
  const TNode *node = NodeOf(Parent);
  if (node->Loaded)
    return !node->Children.empty();
  // A folder on disk or an archive not listed yet may have children; a folder in an archive
  // that was read is known.
  return node->Kind != TNode::nkInner || !node->Archive->SubFolders(node->Folder).isEmpty();
}

// Unlisted nodes are listed by fetchMore when the view expands them.
bool TDirectoryTreeModel::canFetchMore(const QModelIndex &Parent) const
{
  return !NodeOf(Parent)->Loaded;
}

void TDirectoryTreeModel::fetchMore(const QModelIndex &Parent) { Load(NodeOf(Parent)); }

// Text is the readable form of the node name; the tooltip carries the archive's read error, if
// any.
QVariant TDirectoryTreeModel::data(const QModelIndex &Index, int Role) const
{
  if (!Index.isValid())
    return QVariant();
  const TNode *node = NodeOf(Index);
  switch (Role) {
    case Qt::DisplayRole:
      return ReadableName(node->Name);
    case Qt::DecorationRole:
      if (node->Kind != TNode::nkArchive)
        return FFolderIcon;
      // The icon of the first archive asked for is kept and used for every archive row; the
      // const_cast lets this const method fill the cache.
      if (FArchiveIcon.isNull())
        const_cast<TDirectoryTreeModel *>(this)->FArchiveIcon =
            QFileIconProvider().icon(QFileInfo(node->Path));
      return FArchiveIcon;
    case Qt::ToolTipRole:
      return node->Error.isEmpty() ? QVariant() : QVariant(node->Error);
    case FilePathRole:
      return node->Path;
    default:
      return QVariant();
  }
}

Qt::ItemFlags TDirectoryTreeModel::flags(const QModelIndex &Index) const
{
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- Archive folder list ----------------------------------------------------------------------

namespace {

// List columns; lcCount is the column count.
enum { lcName, lcSize, lcType, lcDate, lcCount };

}  // namespace

TFolderListModel::TFolderListModel(QObject *Parent) : QAbstractTableModel(Parent)
{
  FFileIcon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
}

// A null archive or negative folder, as for an archive that failed to read, gives an empty list;
// FDiskFolder is cleared so FilePath joins rows to the archive path.
void TFolderListModel::SetFolder(std::shared_ptr<const TArchiveFolder> Archive, int Folder)
{
  beginResetModel();
  FArchive = std::move(Archive);
  FDiskFolder.clear();
  FEntries = FArchive && Folder >= 0 ? FArchive->Files(Folder) : QList<TArchiveEntry>();
  SortEntries();
  endResetModel();
}

// The disk is read before the reset, so the view keeps the old rows until the new ones are ready.
void TFolderListModel::SetDiskFolder(const QString &Folder, bool HideArchives)
{
  // A link counts as what it leads to: one to a folder is no file of the list, one that leads
  // nowhere is listed as itself.
  const QList<platform::DiskEntry> entries =
      platform::FolderEntries(Folder, platform::lfFiles | platform::lfOthers);
  QList<TArchiveEntry> files;
  files.reserve(entries.size());
  for (const platform::DiskEntry &entry : entries) {
    if (HideArchives && IsZipFile(entry.Name))
      continue;
    TArchiveEntry file;
    file.Name = entry.Name;
    // Member is the bare name, so FilePath and the selection kept across sorting work as they do
    // for archive rows.
    file.Member = entry.Name;
    file.Size = entry.Size;
    // In whole seconds (the second it began), as the list shows and compares times.
    const qint64 ms = entry.WriteTime.toMSecsSinceEpoch();
    // Integer division rounds toward zero, so negative times are moved down one: -1500 ms gives -1
    // - 1 = -2 s, while 1500 ms gives 1 s.
    file.Time = QDateTime::fromSecsSinceEpoch(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    files.append(file);
  }
  beginResetModel();
  FArchive.reset();
  FDiskFolder = Folder;
  FEntries = std::move(files);
  SortEntries();
  endResetModel();
}

// Archive rows are joined to the archive path with '/'; disk rows are joined to the folder, and
// with no folder set the path is empty.
QString TFolderListModel::FilePath(const QModelIndex &Index) const
{
  if (!Index.isValid() || Index.row() >= FEntries.size())
    return QString();
  if (FArchive)
    return FArchive->Archive() + u'/' + FEntries[Index.row()].Member;
  return FDiskFolder.isEmpty() ? QString()
                               : AddPathDelimiter(FDiskFolder) + FEntries[Index.row()].Member;
}

// Only the last part of the path is compared, exactly; the first matching row is returned, or -1.
int TFolderListModel::RowOf(const QString &Name) const
{
  const QString name = Name.mid(Name.lastIndexOf(u'/') + 1);
  for (int row = 0; row < FEntries.size(); ++row)
    if (FEntries[row].Name == name)
      return row;
  return -1;
}

int TFolderListModel::rowCount(const QModelIndex &Parent) const
{
  return Parent.isValid() ? 0 : int(FEntries.size());
}

int TFolderListModel::columnCount(const QModelIndex &Parent) const
{
  return Parent.isValid() ? 0 : lcCount;
}

// The type column reads FTypes, which SortEntries fills in row order.
QVariant TFolderListModel::data(const QModelIndex &Index, int Role) const
{
  if (!Index.isValid() || Index.row() >= FEntries.size())
    return QVariant();
  const TArchiveEntry &entry = FEntries[Index.row()];
  if (Role == Qt::DecorationRole && Index.column() == lcName)
    return FFileIcon;
  if (Role == Qt::TextAlignmentRole && Index.column() == lcSize)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (Role != Qt::DisplayRole)
    return QVariant();
  switch (Index.column()) {
    case lcName:
      return ReadableName(entry.Name);
    case lcSize:
      return QLocale().formattedDataSize(entry.Size);
    case lcType:
      return FTypes.value(Index.row());
    case lcDate:
      return QLocale().toString(entry.Time, QLocale::ShortFormat);
    default:
      return QVariant();
  }
}

QVariant TFolderListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  // The headers of the list of a folder on disk, in its words.
  switch (Section) {
    case lcName:
      return QFileSystemModel::tr("Name");
    case lcSize:
      return QFileSystemModel::tr("Size");
    case lcType:
      return QFileSystemModel::tr("Type", "All other platforms");
    case lcDate:
      return QFileSystemModel::tr("Date Modified");
    default:
      return QVariant();
  }
}

// Sorts FEntries by the chosen column with name as the tiebreak, then rebuilds FTypes in the new
// row order. The types are cached in a hash because the comparator asks for them many times.
void TFolderListModel::SortEntries()
{
  // The type of a file is told by its name's extension: one look-up per extension.
  const QMimeDatabase mimes;
  QHash<QString, QString> types;
  auto typeOf = [&](const QString &Name) {
    const QString suffix = QFileInfo(Name).suffix().toLower();
    auto found = types.constFind(suffix);
    if (found == types.cend())
      found = types.insert(suffix,
                           mimes.mimeTypeForFile(Name, QMimeDatabase::MatchExtension).comment());
    return *found;
  };
  const int column = FSortColumn;
  const bool descending = FSortOrder == Qt::DescendingOrder;
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [&](const TArchiveEntry &A, const TArchiveEntry &B) {
                     // Descending order swaps the arguments instead of reversing afterwards, so
                     // the name tiebreak is reversed as well: two 10-byte files a and b sorted by
                     // size descending come out b, a.
                     const TArchiveEntry &a = descending ? B : A, &b = descending ? A : B;
                     if (column == lcSize && a.Size != b.Size)
                       return a.Size < b.Size;
                     if (column == lcDate && a.Time != b.Time)
                       return a.Time < b.Time;
                     if (column == lcType) {
                       const int type = typeOf(a.Name).compare(typeOf(b.Name), Qt::CaseInsensitive);
                       if (type != 0)
                         return type < 0;
                     }
                     return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
                   });
  FTypes.clear();
  for (const TArchiveEntry &entry : std::as_const(FEntries))
    FTypes << typeOf(entry.Name);
}

// Persistent indexes, such as the view's selection and current row, are remapped by Member: each
// one's member is noted before sorting and looked up after, and a member that cannot be found
// gives an invalid index.
void TFolderListModel::sort(int Column, Qt::SortOrder Order)
{
  FSortColumn = Column;
  FSortOrder = Order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selection follows its files.
  const QModelIndexList before = persistentIndexList();
  QStringList members;
  for (const QModelIndex &index : before)
    members << FEntries.value(index.row()).Member;
  SortEntries();
  QHash<QString, int> rows;
  for (int row = 0; row < FEntries.size(); ++row)
    rows.insert(FEntries[row].Member, row);
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i) {
    const int row = rows.value(members[i], -1);
    after << (row < 0 ? QModelIndex() : index(row, before[i].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- The two views ----------------------------------------------------------------------------

TFolderBrowser::TFolderBrowser(QTreeView *Tree, QTreeView *List, QObject *Parent)
    : QObject(Parent), FTree(Tree), FList(List)
{
  // The models are parented to Parent, not to this browser.
  FTreeModel = new TDirectoryTreeModel(Parent);
  FListModel = new TFolderListModel(Parent);
  FTree->setModel(FTreeModel);
  FList->setModel(FListModel);
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &Current) { CurrentChanged(Current); });
  // Changes on disk: the current folder stays when it is still there, else its nearest
  // existing parent becomes current; the list shows the current folder's files as they are
  // now, with the files selected before.
  connect(FTreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &Parent, int First, int Last) {
            for (QModelIndex index = FTree->currentIndex(); index.isValid(); index = index.parent())
              if (index.parent() == Parent && index.row() >= First && index.row() <= Last) {
                const QScopedValueRollback setting(FSetting, true);
                FTree->setCurrentIndex(Parent);
                return;
              }
          });
  // The folder, selection and scroll anchor are saved before any row changes; FFollowing mutes
  // CurrentChanged while Sync moves rows.
  connect(FTreeModel, &TDirectoryTreeModel::DiskChangesBegin, this, [this] {
    FBeforeChanges = CurrentPath();
    FSelectedBeforeChanges = SelectedFiles();
    FFollowing = true;
    TakeAnchor();
  });
  connect(FTreeModel, &TDirectoryTreeModel::DiskChangesEnd, this, [this] {
    const QString before = FBeforeChanges;
    FollowDisk();
    // A current folder that is gone moved the view to its parent.
    if (CurrentPath() == before)
      KeepAnchor();
    // Cleared so the persistent index does not keep tracking rows until the next batch.
    FAnchor = QPersistentModelIndex();
  });
}

// Takes the current row if it is visible, otherwise the row at the viewport's top-left, and stores
// its top y so KeepAnchor can scroll it back after rows above it change.
void TFolderBrowser::TakeAnchor()
{
  QModelIndex anchor = FTree->currentIndex();
  if (!anchor.isValid() || !FTree->viewport()->rect().intersects(FTree->visualRect(anchor)))
    anchor = FTree->indexAt(QPoint(0, 0));
  FAnchor = anchor;
  FAnchorTop = FTree->visualRect(anchor).top();
}

// A positive shift means rows were added above the anchor. In item-scroll mode with 20-pixel rows,
// a shift of 60 scrolls 3 items. An anchor that has lost its row has no height and is left alone.
void TFolderBrowser::KeepAnchor()
{
  if (!FAnchor.isValid())
    return;
  const QRect rect = FTree->visualRect(FAnchor);
  const int shift = rect.top() - FAnchorTop;
  if (shift == 0 || rect.height() <= 0)
    return;
  // Scrolled by pixels or by items (the folders' rows are of one height).
  QScrollBar *bar = FTree->verticalScrollBar();
  bar->setValue(bar->value() + (FTree->verticalScrollMode() == QAbstractItemView::ScrollPerPixel
                                    ? shift
                                    : shift / rect.height()));
}

// Ends following; with no folder recorded before the batch, nothing is restored.
void TFolderBrowser::FollowDisk()
{
  FFollowing = false;
  if (FBeforeChanges.isEmpty())
    return;
  QModelIndex index = FTree->currentIndex();
  // The current differs from the recorded folder when the removal handler moved it up, so IndexOf
  // looks for the recorded path again.
  if (FTreeModel->FilePath(index) != FBeforeChanges) {
    // An archive read anew may still hold the folder; a folder on disk that is gone gives its
    // nearest parent.
    index = FTreeModel->IndexOf(FBeforeChanges);
    const QScopedValueRollback setting(FSetting, true);
    FTree->setCurrentIndex(index);
  }
  const QString path = FTreeModel->FilePath(index);
  int folder = -1;
  // A folder on disk is listed again (its files may have changed), an archive when it was
  // read anew.
  if (path == FBeforeChanges && FInArchive &&
      FTreeModel->ArchiveOf(index, folder) == FListModel->Archive())
    return;
  ListIndex(index);
  // The selection is restored by file name into the new rows; files that are gone are skipped.
  for (const QString &file : std::as_const(FSelectedBeforeChanges))
    if (const QModelIndex item = ListIndexOf(file); item.isValid())
      FList->selectionModel()->select(item,
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // CurrentShown is sent only when the folder shown changed.
  if (path != FBeforeChanges)
    emit CurrentShown(path);
}

// Skipped while this code moves the current itself or follows disk changes, since those paths list
// the folder themselves.
void TFolderBrowser::CurrentChanged(const QModelIndex &Current)
{
  if (FSetting || FFollowing || !Current.isValid())
    return;
  ListIndex(Current);
  emit CurrentShown(FTreeModel->FilePath(Current));
}

// Sets the zip mode, rebuilds the tree when asked or when the path is missing, then makes the
// nearest reachable folder current and lists it; returns the path shown. Found tells whether Path
// itself was reached: for a zip path shown in the tree, the shown path must equal the cleaned
// Path, ignoring case.
QString TFolderBrowser::ShowPath(const QString &Path, bool ZipInTree, bool Reset,
                                 const QString &Fallback, bool *Found)
{
  const QScopedValueRollback setting(FSetting, true);
  FTreeModel->SetZipInTree(ZipInTree);
  FHideArchives = ZipInTree;
  QString archive = Path, inner;
  const bool zipPath = SplitZipPathAtArchive(archive, inner) && platform::IsFile(archive);
  const bool exists = zipPath || platform::IsFolder(Path);
  // A rebuild also empties the archive cache, so archives are read again.
  if (Reset || !exists) {
    FTree->clearSelection();
    FTreeModel->Refresh(QModelIndex());
  }
  // A path that is not there is shown by the nearest folder above it that is.
  QString path = Path;
  if (!exists) {
    // Climbs until an existing folder is found; QFileInfo("/").path() is "/", which ends the loop
    // with an empty path. For a missing "/a/b/c" with only "/a" present, it tries "/a/b", then
    // stops at "/a".
    while (!path.isEmpty() && !platform::IsFolder(path)) {
      const QString up = QFileInfo(path).path();
      path = up == path ? QString() : up;
    }
    // No existing folder found, or a relative path, falls back to Fallback.
    if (path.isEmpty() || !path.startsWith(u'/'))
      path = Fallback;
  }
  const QModelIndex index = FTreeModel->IndexOf(path);
  // An existing path without a rebuild has its node listed again so its contents are current.
  if (!Reset && exists)
    FTreeModel->Refresh(index);
  FTree->setCurrentIndex(index);
  FTree->scrollTo(index);
  ListIndex(index);
  const QString shown = FTreeModel->FilePath(index);
  if (Found)
    *Found = zipPath ? !ZipInTree || shown.compare(QDir::cleanPath(Path), Qt::CaseInsensitive) == 0
                     : exists;
  return shown;
}

// Lists the current tree folder again; empty when there is no current index.
QString TFolderBrowser::ShowCurrent()
{
  const QModelIndex index = FTree->currentIndex();
  if (!index.isValid())
    return QString();
  ListIndex(index);
  return FTreeModel->FilePath(index);
}

// An archive or inner node that was read, or failed to read, fills the list from the archive,
// empty on failure, and reports the error through OnArchiveError when set. Otherwise the disk
// folder is watched, so adding or removing a file in it triggers a disk-change batch, and its
// files are listed.
void TFolderBrowser::ListIndex(const QModelIndex &TreeIndex)
{
  int folder = -1;
  std::shared_ptr<const TArchiveFolder> archive = FTreeModel->ArchiveOf(TreeIndex, folder);
  FInArchive = TreeIndex.isValid() && !FTreeModel->FilePath(TreeIndex).isEmpty() &&
               (archive || !FTreeModel->ArchiveError(TreeIndex).isEmpty());
  if (FInArchive) {
    FListModel->SetFolder(archive, folder);
    if (!archive && OnArchiveError)
      OnArchiveError(FTreeModel->ArchiveError(TreeIndex));
    return;
  }
  const QString path = FTreeModel->FilePath(TreeIndex);
  FTreeModel->Watch(path);
  FListModel->SetDiskFolder(path, FHideArchives);
}

QString TFolderBrowser::CurrentPath() const { return FTreeModel->FilePath(FTree->currentIndex()); }

QString TFolderBrowser::FilePath(const QModelIndex &ListIndex) const
{
  if (!ListIndex.isValid())
    return QString();
  return FListModel->FilePath(ListIndex);
}

// Full paths of the selected rows in list order, one per row, as selectedRows gives column-0
// indexes.
QStringList TFolderBrowser::SelectedFiles() const
{
  QModelIndexList rows = FList->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex &A, const QModelIndex &B) { return A.row() < B.row(); });
  QStringList files;
  for (const QModelIndex &index : std::as_const(rows))
    files << FilePath(index);
  return files;
}

// Finds the row by the path's last part and returns its column-0 index, or invalid.
QModelIndex TFolderBrowser::ListIndexOf(const QString &Path) const
{
  const int row = FListModel->RowOf(Path);
  return row < 0 ? QModelIndex() : FListModel->index(row, 0);
}
