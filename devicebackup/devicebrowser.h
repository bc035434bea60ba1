// What the device backup window shows of the connected devices, without widgets: the device
// list, the data of the open device, its folder tree (read level by level as it is opened, with
// a tick for each folder to back up) and the files of one folder, sortable by name, date and
// size.
//
// The tree and the file list keep indexes into the content of the open device. Every reload of
// the device list and every change of the open device empties both first, so no index they
// hold ever points into the content of another device.
#pragma once

#include "devices/portabledevice.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

// The folder tree of the open device: one top node for the device, below it the storages and
// folders. A node's children are read from the content when it is first opened (fetchMore) and
// sorted by name; a node with no folders below it then has no expand mark. Storages and folders
// carry a tick; the ticked folders are kept in the order they were ticked.
class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // The object index of a node (Qt::UserRole); -1 for none.
  static constexpr int ObjectIndexRole = Qt::UserRole;

  explicit TFolderTreeModel(QObject *Parent = nullptr);
  ~TFolderTreeModel() override;

  // Shows Content (nullptr: nothing); all ticks are cleared.
  void SetContent(TPortableDeviceContent *Content);
  void Clear() { SetContent(nullptr); }
  TPortableDeviceContent *Content() const { return FContent; }

  // The object index of Index; -1 for the invisible root or an invalid index.
  int ObjectIndexOf(const QModelIndex &Index) const;
  // The model index of the node of object ObjectIndex; the nodes above it are read on the way
  // so that also a folder deep below its storage is found. Invalid when the object is no
  // storage or folder of the content.
  QModelIndex IndexOfObject(int ObjectIndex);

  // The ticked storages and folders (object indexes) in the order they were ticked.
  const QList<int> &TickedObjects() const { return FTicked; }
  // Ticks (or unticks) the storage or folder ObjectIndex; false when it is none of the content.
  bool SetTicked(int ObjectIndex, bool Ticked);
  // Ticks every storage (the children of the top node).
  void TickAllStorages();
  void ClearTicks();

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
  QModelIndex parent(const QModelIndex &Child) const override;
  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  bool hasChildren(const QModelIndex &Parent = {}) const override;
  bool canFetchMore(const QModelIndex &Parent) const override;
  void fetchMore(const QModelIndex &Parent) override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

  // A tick was set or cleared by the user (through setData).
  std::function<void()> OnTicksChanged;

 private:
  struct TNode;
  TNode *NodeOf(const QModelIndex &Index) const;
  QModelIndex IndexOfNode(TNode *Node) const;
  void AddFolderNodes(TNode *Node);
  bool IsFolderObject(int ObjectIndex) const;

  TPortableDeviceContent *FContent = nullptr;
  std::unique_ptr<TNode> FRoot;
  QList<int> FTicked;
};

// The files of one folder of the open device: name, date and size, with the image index of
// each file's content type. Sorted by one column: at first by name ascending; a click on the
// sorted column turns the direction, a click on another column sorts the names ascending and
// the dates and sizes descending (newest, largest first).
class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { fcName, fcDate, fcSize };
  // The object index of a row (Qt::UserRole) and its image index (-1: none).
  static constexpr int ObjectIndexRole = Qt::UserRole;
  static constexpr int ImageIndexRole = Qt::UserRole + 1;

  explicit TFileListModel(QObject *Parent = nullptr);

  // Lists the files below the folder FolderIndex of Content; nothing for nullptr or an index
  // that is no object of it.
  void ShowFolder(TPortableDeviceContent *Content, int FolderIndex);
  void Clear() { ShowFolder(nullptr, -1); }
  // The folder shown; -1 for none.
  int FolderIndex() const { return FFolderIndex; }

  void ColumnClick(int Column);
  int SortColumn() const { return FSortTag & 15; }
  bool SortDescending() const { return (FSortTag & 16) != 0; }

  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  struct TRow {
    QString Name;
    QString DateText;
    QString SizeText;
    TDateTime Date = 0;
    int64_t Size = 0;
    int Image = -1;
    int ObjectIndex = -1;
  };
  void SortRows();

  std::vector<TRow> FRows;
  int FFolderIndex = -1;
  int FSortTag = 0;
};

// The image of a content type in the file list: 3 to 17 for the types of files, -1 (none)
// for all others. Images 0 and 1 mark the sort direction.
int ContentTypeImage(TContentType ContentType);

// A line for the progress log: Text after Indent blanks, as a new last line or in place of the
// last line.
using TDeviceLogLine = std::function<void(const QString &Text, int Indent, bool ReplaceLast)>;

// Reads the whole content of Device as the window and the unattended run log it: "Selected: "
// with the device's name, "Reading the directory structure", the count of objects found
// (rewritten every 10 objects), the number of folders and, when objects could not be listed,
// "* Errors occurred when reading the directory structure:" with one line for each
// (DeviceReadErrors).
void ReadDeviceContent(TPortableDevice &Device, const TDeviceLogLine &Log);
// The objects of Content whose listing failed, one log line each: "Object "ID" (NAME): REASON".
QStringList DeviceReadErrors(TPortableDeviceContent &Content);

// The texts of the device box.
struct TDeviceInfoTexts {
  QString Caption;
  QString Manufacturer;
  QString Description;
  QString Type;
  QString Power;
  QString Firmware;
};

// The connected devices, the open one and its content, and the tree and file list over it.
class TDeviceBrowser {
 public:
  using TLogLine = TDeviceLogLine;

  explicit TDeviceBrowser(
      std::vector<std::shared_ptr<DeviceBackend>> Backends = AllDeviceBackends());
  ~TDeviceBrowser();

  void SetLog(TLogLine Log) { FLog = std::move(Log); }

  // Lists the devices anew and returns their number; the open device is closed and the tree
  // and file list are emptied first. Logs "Loading device list" and the count. The device
  // layer's EOleSysError passes through (the list then holds what was found).
  int LoadDeviceList();
  int DeviceCount() const { return FNames.size(); }
  const QStringList &DeviceNames() const { return FNames; }
  // The lines of the device list: each device's name, readable; devices of one name are told
  // apart by their serial number, else their model, else their id (" (...)" after the name).
  // Reading those opens the devices concerned, which closes the open one: the tree and file
  // list are emptied then.
  QStringList DeviceListTexts();

  // Opens the device at Index, reads its whole content (the log shows the count of objects
  // found, rewritten every 10 objects, the number of folders and the errors met) and shows it
  // in the tree. With TickStorages every storage is ticked. False when Index names no device.
  bool SelectDevice(int Index, bool TickStorages);
  // The index of the device with the serial number Serial (when not empty), else the first of
  // the name Name (ignoring case); -1 when none matches. Opening devices to read their serial
  // numbers closes the open device: the tree and file list are emptied.
  int FindDevice(const QString &Serial, const QString &Name);
  // Takes the manager's device list as it stands, after a run listed the devices itself; the
  // tree and file list are emptied.
  void TakeDeviceList();
  // Closes the open device and empties the tree and file list (a task load that was declined).
  void CloseDevice();

  // The open device; nullptr when none is.
  TPortableDevice *Device() const;
  int DeviceIndex() const { return FDeviceIndex; }
  TDeviceInfoTexts DeviceInfo() const;
  // The errors of the last reading of the content, as log lines; empty when there were none.
  QStringList ReadErrors() const;

  // Shows the files of the tree node's folder ObjectIndex in the file list.
  void ShowFolderFiles(int ObjectIndex);

  TPortableDeviceManager &Manager() { return FManager; }
  TFolderTreeModel &Tree() { return FTree; }
  TFileListModel &Files() { return FFiles; }

 private:
  void Log(const QString &Text, int Indent, bool ReplaceLast = false) const;
  void ResetViews();

  TPortableDeviceManager FManager;
  TFolderTreeModel FTree;
  TFileListModel FFiles;
  QStringList FNames;
  int FDeviceIndex = -1;
  TLogLine FLog;
};
