/*
 * Presents the open device's content to item views and the log. TFolderTreeModel builds TNode
 * trees whose ObjectIndex points into the content given to SetContent: the device node and its
 * storages are read at once, and deeper folders are read by fetchMore through AddFolderNodes.
 * Ticks are held as object indexes in FTicked, apart from the nodes. TFileListModel copies one
 * folder's files into preformatted rows and sorts them by FSortTag. TDeviceBrowser owns the
 * manager and both models, and calls ResetViews before anything that may open another device, so
 * neither model keeps indexes into closed content.
 */
#include "devicebackup/devicebrowser.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/safename.h"
#include "core/translation.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

// ---- TFolderTreeModel -------------------------------------------------------------------------

struct TFolderTreeModel::TNode {
  // Null only for FRoot; IndexOfNode relies on that to stop.
  TNode *Parent = nullptr;
  // -1 for the invisible root, which stands for no object.
  int ObjectIndex = -1;
  QString Name;
  // Children are read when the node is first opened; until then the node shows an expand mark.
  bool Fetched = false;
  std::vector<std::unique_ptr<TNode>> Children;
};

TFolderTreeModel::TFolderTreeModel(QObject *Parent)
    : QAbstractItemModel(Parent), FRoot(std::make_unique<TNode>())
{
  // The root is never read by fetchMore; its one child is added by SetContent.
  FRoot->Fetched = true;
}

TFolderTreeModel::~TFolderTreeModel() = default;

void TFolderTreeModel::SetContent(TPortableDeviceContent *Content)
{
  // The reset encloses replacing FRoot, so views drop their internal pointers to the old nodes
  // before those are freed.
  beginResetModel();
  FContent = Content;
  FRoot = std::make_unique<TNode>();
  FRoot->Fetched = true;
  // Ticks are object indexes of the old content and would mean other objects in the new one.
  FTicked.clear();
  // A null content or one without a device object leaves the tree empty.
  if (TPortableDeviceObject *device = FContent ? FContent->DeviceObject() : nullptr) {
    auto top = std::make_unique<TNode>();
    top->Parent = FRoot.get();
    top->ObjectIndex = device->Index();
    top->Name = ReadableName(device->DisplayName());
    // The storages show at once, in the device's order.
    AddFolderNodes(top.get());
    FRoot->Children.push_back(std::move(top));
  }
  endResetModel();
}

// Only otRoot and otFolder objects count, so files, unknown objects and the device object are
// never nodes below the top.
bool TFolderTreeModel::IsFolderObject(int ObjectIndex) const
{
  TPortableDeviceObject *object = FContent ? FContent->GetObject(ObjectIndex) : nullptr;
  if (!object)
    return false;
  const TObjectType type = object->ObjectType();
  return type == otRoot || type == otFolder;
}

void TFolderTreeModel::AddFolderNodes(TNode *Node)
{
  // Marked as read even when the object is missing, so such a node ends as a leaf instead of being
  // read again.
  Node->Fetched = true;
  TPortableDeviceObject *object = FContent ? FContent->GetObject(Node->ObjectIndex) : nullptr;
  if (!object)
    return;
  for (int i = 0; i < object->ChildCount(); ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (!child || !IsFolderObject(child->Index()))
      continue;
    auto node = std::make_unique<TNode>();
    node->Parent = Node;
    node->ObjectIndex = child->Index();
    node->Name = ReadableName(child->GivenName());
    // Falls back to the last '/'-separated part of the object ID, e.g. "a/b/c" gives "c".
    if (node->Name.isEmpty())
      node->Name = child->ObjectID().section(u'/', -1);
    Node->Children.push_back(std::move(node));
  }
}

TFolderTreeModel::TNode *TFolderTreeModel::NodeOf(const QModelIndex &Index) const
{
  // An invalid index stands for the invisible root; a valid one carries its node from createIndex.
  return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : FRoot.get();
}

QModelIndex TFolderTreeModel::IndexOfNode(TNode *Node) const
{
  // The root and the top node's parent give an invalid index, as Qt expects for top-level items.
  if (!Node || Node == FRoot.get() || !Node->Parent)
    return {};
  const auto &siblings = Node->Parent->Children;
  // The row is found by a linear search of the siblings.
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row].get() == Node)
      return createIndex(int(row), 0, Node);
  return {};
}

int TFolderTreeModel::ObjectIndexOf(const QModelIndex &Index) const
{
  return Index.isValid() ? NodeOf(Index)->ObjectIndex : -1;
}

QModelIndex TFolderTreeModel::IndexOfObject(int ObjectIndex)
{
  if (!IsFolderObject(ObjectIndex) || FRoot->Children.empty())
    return {};
  // The chain of objects from the device down to ObjectIndex.
  QList<int> chain;
  // Walks up by ParentIndex until no object is found, prepending each one, so the chain runs from
  // the top down: device 0, storage 4 and folder 9 give [0, 4, 9].
  for (TPortableDeviceObject *object = FContent->GetObject(ObjectIndex); object;
       object = FContent->GetObject(object->ParentIndex()))
    chain.prepend(object->Index());
  TNode *node = FRoot->Children.front().get();
  // The chain must begin at the object of the top node, the device.
  if (chain.isEmpty() || chain.front() != node->ObjectIndex)
    return {};
  for (int i = 1; i < chain.size(); ++i) {
    // Reads levels not opened yet through fetchMore, so attached views get the row insertions.
    if (!node->Fetched)
      fetchMore(IndexOfNode(node));
    auto next = std::find_if(node->Children.begin(), node->Children.end(),
                             [&](const auto &child) { return child->ObjectIndex == chain[i]; });
    // The object is not among the folders read below this node.
    if (next == node->Children.end())
      return {};
    node = next->get();
  }
  return IndexOfNode(node);
}

bool TFolderTreeModel::SetTicked(int ObjectIndex, bool Ticked)
{
  if (!IsFolderObject(ObjectIndex) || FContent->GetObject(ObjectIndex)->ObjectType() == otDevice)
    return false;
  // Nothing changes and no signal is sent when the state already matches; this still counts as
  // success.
  if (Ticked == FTicked.contains(ObjectIndex))
    return true;
  // Appending keeps FTicked in the order the ticks were set.
  if (Ticked)
    FTicked.append(ObjectIndex);
  else
    FTicked.removeAll(ObjectIndex);
  // This may read tree levels down to the node; the view is told only when the node is found.
  const QModelIndex index = IndexOfObject(ObjectIndex);
  if (index.isValid())
    emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

void TFolderTreeModel::TickAllStorages()
{
  if (FRoot->Children.empty())
    return;
  // A copy: ticking does not change the nodes, but keeps the loop independent of it.
  std::vector<int> storages;
  for (const auto &child : FRoot->Children.front()->Children)
    storages.push_back(child->ObjectIndex);
  for (int index : storages)
    SetTicked(index, true);
}

void TFolderTreeModel::ClearTicks()
{
  // Iterates over a copy because SetTicked removes entries from FTicked.
  const QList<int> ticked = FTicked;
  for (int index : ticked)
    SetTicked(index, false);
}

QModelIndex TFolderTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
  TNode *parent = NodeOf(Parent);
  // Only column 0 exists; rows outside the parent's children give an invalid index.
  if (Column != 0 || Row < 0 || Row >= int(parent->Children.size()))
    return {};
  return createIndex(Row, 0, parent->Children[Row].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &Child) const
{
  if (!Child.isValid())
    return {};
  return IndexOfNode(NodeOf(Child)->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex &Parent) const
{
  // Only column 0 has children.
  if (Parent.column() > 0)
    return 0;
  return int(NodeOf(Parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex &) const { return 1; }

bool TFolderTreeModel::hasChildren(const QModelIndex &Parent) const
{
  const TNode *node = NodeOf(Parent);
  // An unread node claims children so the view shows an expand mark until fetchMore finds out.
  return !node->Fetched || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex &Parent) const
{
  return !NodeOf(Parent)->Fetched;
}

void TFolderTreeModel::fetchMore(const QModelIndex &Parent)
{
  TNode *node = NodeOf(Parent);
  if (node->Fetched)
    return;
  // Children are read into a detached probe so they can be sorted before the insertion is
  // announced with its final row count.
  TNode probe;
  probe.ObjectIndex = node->ObjectIndex;
  AddFolderNodes(&probe);
  // Opened folders list their subfolders by name.
  std::stable_sort(probe.Children.begin(), probe.Children.end(), [&](const auto &A, const auto &B) {
    // Compared case-insensitively by locale; the stable sort keeps the device's order for equal
    // names.
    return QString::localeAwareCompare(A->Name.toLower(), B->Name.toLower()) < 0;
  });
  node->Fetched = true;
  if (probe.Children.empty()) {
    // No expand mark any more.
    emit dataChanged(Parent, Parent);
    return;
  }
  // The node held no children before, since unread nodes are created empty, so the new rows are 0
  // to n-1.
  beginInsertRows(Parent, 0, int(probe.Children.size()) - 1);
  for (auto &child : probe.Children) {
    // AddFolderNodes made the probe the parent; without re-parenting, parent() would follow a
    // pointer to the destroyed probe.
    child->Parent = node;
    node->Children.push_back(std::move(child));
  }
  endInsertRows();
}

QVariant TFolderTreeModel::data(const QModelIndex &Index, int Role) const
{
  if (!Index.isValid())
    return {};
  const TNode *node = NodeOf(Index);
  switch (Role) {
    case Qt::DisplayRole:
      return node->Name;
    case Qt::CheckStateRole:
      // The top device node has no tick.
      if (node->Parent == FRoot.get())
        return {};
      return FTicked.contains(node->ObjectIndex) ? Qt::Checked : Qt::Unchecked;
    case ObjectIndexRole:
      return node->ObjectIndex;
    default:
      return {};
  }
}

bool TFolderTreeModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
  // The top node cannot be ticked.
  if (!Index.isValid() || Role != Qt::CheckStateRole || NodeOf(Index)->Parent == FRoot.get())
    return false;
  // Any check state other than Qt::Checked, such as partially checked, unticks.
  const bool ticked = Value.toInt() == Qt::Checked;
  if (!SetTicked(NodeOf(Index)->ObjectIndex, ticked))
    return false;
  // The callback runs only here, after SetTicked accepted the change; programmatic ticks do not
  // trigger it.
  if (OnTicksChanged)
    OnTicksChanged();
  return true;
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex &Index) const
{
  if (!Index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (NodeOf(Index)->Parent != FRoot.get())
    flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TFolderTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Section == 0 && Orientation == Qt::Horizontal && Role == Qt::DisplayRole)
    return _("Directories");
  return {};
}

// ---- TFileListModel ---------------------------------------------------------------------------

int ContentTypeImage(TContentType ContentType)
{
  switch (ContentType) {
    case ctDocument:
      return 3;
    case ctGenericMessage:
      return 4;
    case ctMemo:
      return 5;
    case ctTypeCertificate:
      return 6;
    case ctContact:
      return 7;
    case ctImage:
      return 8;
    case ctAudio:
      return 9;
    case ctVideo:
      return 10;
    case ctTelevision:
      return 11;
    case ctPlayList:
      return 12;
    case ctEmail:
      return 13;
    case ctProgram:
      return 14;
    case ctGenericFile:
      return 15;
    case ctCalendar:
      return 16;
    case ctMediaCast:
      return 17;
    default:
      return -1;
  }
}

TFileListModel::TFileListModel(QObject *Parent) : QAbstractTableModel(Parent) {}

void TFileListModel::ShowFolder(TPortableDeviceContent *Content, int FolderIndex)
{
  beginResetModel();
  FRows.clear();
  TPortableDeviceObject *folder = Content ? Content->GetObject(FolderIndex) : nullptr;
  // FFolderIndex is -1 when the object is missing, even for a valid index number.
  FFolderIndex = folder ? FolderIndex : -1;
  // A default QLocale follows the application's default locale, which is used for the short date
  // text.
  const QLocale locale;
  for (int i = 0; folder && i < folder->ChildCount(); ++i) {
    TPortableDeviceObject *child = folder->GetChild(i);
    // Subfolders and other objects are left out; only files are listed.
    if (!child || child->ObjectType() != otFile)
      continue;
    TRow row;
    row.Name = ReadableName(child->GivenName());
    row.Date = child->LastWriteTime();
    // Without a write time, the date text is empty, but the row still sorts by whatever Date
    // holds.
    row.DateText = child->HasLastWriteTime()
                       ? locale.toString(DateTimeToLocalQDateTime(row.Date), QLocale::ShortFormat)
                       : QString();
    row.Size = child->Size();
    row.SizeText = FormatByteSize(row.Size, false, false);
    row.Image = ContentTypeImage(child->ContentType());
    row.ObjectIndex = child->Index();
    FRows.push_back(std::move(row));
  }
  // Sorting inside the reset means views only ever see the final order.
  SortRows();
  endResetModel();
}

void TFileListModel::ColumnClick(int Column)
{
  // Clicks outside the three columns are ignored.
  if (Column < fcName || Column > fcSize)
    return;
  // The low four bits of FSortTag hold the column and 16 marks descending. With tag 0, a click on
  // size gives 18 (size, descending); a second click gives 2 (size, ascending).
  if (Column == SortColumn())
    FSortTag ^= 16;
  else
    FSortTag = Column == fcName ? Column : Column | 16;
  beginResetModel();
  SortRows();
  endResetModel();
  // The header's sort image depends on FSortTag, so the headers are refreshed too.
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TFileListModel::SortRows()
{
  const int column = SortColumn();
  const bool descending = SortDescending();
  std::stable_sort(FRows.begin(), FRows.end(), [&](const TRow &A, const TRow &B) {
    int order = 0;
    if (column == fcDate)
      order = A.Date < B.Date ? -1 : B.Date < A.Date ? 1 : 0;
    else if (column == fcSize)
      order = A.Size < B.Size ? -1 : B.Size < A.Size ? 1 : 0;
    else
      order = QString::localeAwareCompare(A.Name.toLower(), B.Name.toLower());
    // Three-way order, reversed when descending; equal rows keep their previous order through the
    // stable sort.
    return descending ? order > 0 : order < 0;
  });
}

int TFileListModel::rowCount(const QModelIndex &Parent) const
{
  // A flat table: no row has children.
  return Parent.isValid() ? 0 : int(FRows.size());
}

int TFileListModel::columnCount(const QModelIndex &Parent) const
{
  return Parent.isValid() ? 0 : 3;
}

QVariant TFileListModel::data(const QModelIndex &Index, int Role) const
{
  // Rows past the end give nothing.
  if (!Index.isValid() || Index.row() >= int(FRows.size()))
    return {};
  const TRow &row = FRows[Index.row()];
  switch (Role) {
    case Qt::DisplayRole:
      return Index.column() == fcName   ? row.Name
             : Index.column() == fcDate ? row.DateText
                                        : row.SizeText;
    case Qt::TextAlignmentRole:
      return Index.column() == fcSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                      : QVariant();
    case ObjectIndexRole:
      return row.ObjectIndex;
    case ImageIndexRole:
      // Only the name column carries an image.
      return Index.column() == fcName ? row.Image : -1;
    default:
      return {};
  }
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal)
    return {};
  if (Role == Qt::DisplayRole) {
    switch (Section) {
      case fcName:
        return _("Filename");
      case fcDate:
        return _("Date");
      case fcSize:
        return _("Size");
      default:
        return {};
    }
  }
  // The sort mark of the sorted column: image 0 ascending, 1 descending.
  if (Role == ImageIndexRole)
    return Section == SortColumn() ? (SortDescending() ? 1 : 0) : -1;
  return {};
}

// ---- Reading a device -------------------------------------------------------------------------

void ReadDeviceContent(TPortableDevice &Device, const TDeviceLogLine &Log)
{
  Log(_("Selected: ") + Device.DeviceName(), 2, false);
  Log(_("Reading the directory structure"), 2, false);
  // Writes the count four blanks in at indent 0; with Replace it rewrites the last log line.
  const auto countLine = [&Log](int Count, bool Replace) {
    Log(QStringLiteral("    ") + TryFormat(_("%u objects found"), {Count}), 0, Replace);
  };
  // Starts the count line with 0, so later updates rewrite it and not the "Reading" line.
  countLine(0, false);
  TPortableDeviceContent &content = *Device.Content();
  content.Refresh([&](int Found, const QString &) {
    // Updates on every tenth object. The final count below covers the rest: with 127 objects, the
    // line shows 0, 10 up to 120, then 127.
    if (Found % 10 == 0)
      countLine(Found, true);
  });
  countLine(content.ObjectCount(), true);
  Log(FormatCountText(_("No directories found"), _("1 directory found"), _("%u directories found"),
                      content.FolderCount(), false),
      4, false);
  const QStringList errors = DeviceReadErrors(content);
  // The header line and the error lines appear only when some object failed.
  if (!errors.isEmpty()) {
    Log(QStringLiteral("* ") + _("Errors occurred when reading the directory structure") + u':', 0,
        false);
    for (const QString &line : errors)
      Log(line, 4, false);
  }
}

QStringList DeviceReadErrors(TPortableDeviceContent &Content)
{
  QStringList lines;
  const TErrorList &errors = Content.ErrorObjects();
  for (int i = 0; i < errors.Count(); ++i) {
    // The object may be missing from the content; its name is then left empty.
    TPortableDeviceObject *object = Content.GetObjectByID(errors.ObjectId(i));
    const HRESULT code = errors.GetErrorCode(i);
    // Objects too deep to read get their own text naming MaxObjectLevel; other codes go through
    // DeviceResultMessage.
    const QString reason =
        code == TooDeepResult
            ? TryFormat(_("What it holds lies deeper than %u levels: its files and folders are "
                          "not read and not backed up"),
                        {MaxObjectLevel})
            : DeviceResultMessage(code);
    lines.append(TryFormat(_("Object \"%s\" (%s): %s"),
                           {ReadableName(errors.ObjectId(i)),
                            object ? ReadableName(object->DisplayName()) : QString(), reason}));
  }
  return lines;
}

// ---- TDeviceBrowser ---------------------------------------------------------------------------

TDeviceBrowser::TDeviceBrowser(std::vector<std::shared_ptr<DeviceBackend>> Backends)
    : FManager(std::move(Backends))
{
}

TDeviceBrowser::~TDeviceBrowser()
{
  // The views go before the content they point into.
  ResetViews();
}

void TDeviceBrowser::Log(const QString &Text, int Indent, bool ReplaceLast) const
{
  // Without a log set, logging does nothing.
  if (FLog)
    FLog(Text, Indent, ReplaceLast);
}

void TDeviceBrowser::ResetViews()
{
  FFiles.Clear();
  FTree.Clear();
  // With FDeviceIndex at -1, Device() returns nullptr until the next successful SelectDevice.
  FDeviceIndex = -1;
}

int TDeviceBrowser::LoadDeviceList()
{
  Log(_("Loading device list"), 2);
  // Listing opens devices through the manager, which closes the open one: nothing may point
  // into its content from here on.
  TakeDeviceList();
  try {
    // On a failure the names found so far are still taken before the exception is passed on.
    FManager.Refresh();
  } catch (...) {
    // The devices of the backends that answered are listed all the same.
    TakeDeviceList();
    throw;
  }
  TakeDeviceList();
  const int count = FNames.size();
  Log(FormatCountText(_("No portable device found"), _("1 portable device found"),
                      _("%u portable devices found"), count, true),
      4);
  return count;
}

void TDeviceBrowser::TakeDeviceList()
{
  ResetViews();
  FNames.clear();
  for (int i = 0; i < FManager.DeviceCount(); ++i)
    FNames.append(FManager.DeviceList().Data(i).FriendlyName);
}

QStringList TDeviceBrowser::DeviceListTexts()
{
  QStringList texts;
  for (int i = 0; i < FNames.size(); ++i) {
    QString text = ReadableName(FNames[i]);
    // Compared ignoring case, so "Phone" and "phone" both get a mark.
    const bool shared = std::count_if(FNames.cbegin(), FNames.cend(), [&](const QString &Name) {
                          return Name.compare(FNames[i], Qt::CaseInsensitive) == 0;
                        }) > 1;
    if (shared) {
      // Opening this device may close the selected one, so the views are emptied before they could
      // point into its content.
      ResetViews();
      QString mark;
      try {
        if (TPortableDevice *device = FManager.GetDevice(i)) {
          mark = device->SerialNumber();
          if (mark.isEmpty())
            mark = device->Model();
        }
      } catch (const EOleSysError &) {
        // A device that cannot be opened now is told apart by its id.
      }
      if (mark.isEmpty())
        mark = FManager.DeviceList().DeviceId(i).section(u':', 1);
      text += QStringLiteral(" (") + ReadableName(mark) + u')';
    }
    texts.append(text);
  }
  return texts;
}

bool TDeviceBrowser::SelectDevice(int Index, bool TickStorages)
{
  // The views are emptied even when Index is out of range, so a failed selection leaves no device
  // selected.
  ResetViews();
  if (Index < 0 || Index >= FNames.size())
    return false;
  TPortableDevice *device = FManager.GetDevice(Index);
  if (!device)
    return false;
  FDeviceIndex = Index;
  // Goes through Log, so reading works without a log set.
  ReadDeviceContent(*device, [this](const QString &Text, int Indent, bool ReplaceLast) {
    Log(Text, Indent, ReplaceLast);
  });
  TPortableDeviceContent *content = device->Content();
  FTree.SetContent(content);
  if (TickStorages)
    FTree.TickAllStorages();
  return true;
}

int TDeviceBrowser::FindDevice(const QString &Serial, const QString &Name)
{
  ResetViews();
  // Reading serials opens each device in turn; only when none matches is the name compared, by
  // locale and in lower case.
  if (!Serial.isEmpty()) {
    for (int i = 0; i < FNames.size(); ++i) {
      TPortableDevice *device = FManager.GetDevice(i);
      if (device && device->SerialNumber() == Serial)
        return i;
    }
  }
  for (int i = 0; i < FNames.size(); ++i)
    if (QString::localeAwareCompare(FNames[i].toLower(), Name.toLower()) == 0)
      return i;
  return -1;
}

void TDeviceBrowser::CloseDevice()
{
  ResetViews();
  FManager.GetDevice(-1);
}

TPortableDevice *TDeviceBrowser::Device() const
{
  // Returns nullptr whenever ResetViews has run since the last selection, whatever the manager
  // still holds.
  return FDeviceIndex >= 0 ? FManager.SelectedDevice() : nullptr;
}

TDeviceInfoTexts TDeviceBrowser::DeviceInfo() const
{
  TDeviceInfoTexts texts;
  TPortableDevice *device = Device();
  if (!device)
    return texts;
  texts.Caption = ReadableName(device->DeviceName());
  texts.Manufacturer = device->Manufacturer();
  texts.Description = device->Description();
  texts.Type = device->DeviceTypeAsString();
  const TDeviceProps props = device->Session().DeviceProperties();
  // Power shows only when the device reports a source, as the source name with the level in
  // brackets, e.g. " (85%)".
  if (props.HasPowerSource)
    texts.Power = PowerSourceName(props.PowerSource) + QStringLiteral(" (") +
                  QString::number(props.PowerLevel) + QStringLiteral("%)");
  texts.Firmware = device->Firmware();
  return texts;
}

QStringList TDeviceBrowser::ReadErrors() const
{
  TPortableDevice *device = Device();
  // Without an open device, the errors come from the content the tree shows, if any.
  TPortableDeviceContent *content = device ? device->Content() : FTree.Content();
  return content ? DeviceReadErrors(*content) : QStringList();
}

void TDeviceBrowser::ShowFolderFiles(int ObjectIndex)
{
  // With no open device the file list is emptied.
  FFiles.ShowFolder(Device() ? Device()->Content() : nullptr, ObjectIndex);
}
