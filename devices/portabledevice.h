// The device classes of the device backup program: TPortableDeviceManager lists the connected
// devices of every backend and opens one; TPortableDevice is the open device with its
// identification; TPortableDeviceContent reads the device's whole object tree once into a list
// in pre-order, whose positions (indexes) the program keeps; TPortableDeviceObject is one object
// (the device, a storage, a folder or a file) with its cached properties, its children, its path
// and the stream of its data.
//
// Failures the layer cannot go on without raise EOleSysError with the result code; failures met
// while the tree is read are collected per object in the error list and reading goes on.
//
// Names from a device (device names, object names, original file names) pass SafeFileName
// (core/safename.h) when they are read, so "/", "\", "..", ":" and control characters never
// reach a path built from them. Object ids compare exactly (case-sensitive).
#pragma once

#include "core/exceptions.h"
#include "devices/backend.h"
#include "devices/devicetables.h"
#include "engine/files/filedata.h"

#include <QHash>
#include <functional>

// A failed device operation; ErrorCode is the HRESULT.
class EOleSysError : public Exception {
 public:
  EOleSysError(const QString &Message, HRESULT ErrorCode)
      : Exception(Message), FErrorCode(ErrorCode)
  {
  }
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// Nothing for HR >= 0; raises RaiseOleError(HR, "Error calling: " + Where) otherwise.
void CheckResult(HRESULT HR, const QString &Where);
// Raises EOleSysError with Text + " : " + the reason Code stands for (SystemErrorOnlyText), or
// Text + " : <Unknown error code>" when it stands for none; the code itself stays in ErrorCode.
[[noreturn]] void RaiseOleError(HRESULT Code, const QString &Text);
// Copies Source to Dest through one buffer of BufferSize bytes until a read gives 0 bytes.
// 0, or the HRESULT of the first failing read or write.
HRESULT CopyStream(TStream &Source, TStream &Dest, uint32_t BufferSize);
// Empty (APath unchanged) when APath is empty, begins with "\" or holds ":"; otherwise the
// text before the first "\", removed from APath with that "\" (all of APath without one).
QString CutFirstPathPart(QString &APath);

enum TObjectType { otUnknown, otDevice, otRoot, otFolder, otFile };

// The deepest level of the object tree that is read (the device is level 0, its storages 1). An
// object at this level is listed without its children and appears in the error list with
// TooDeepResult.
inline constexpr int MaxObjectLevel = 1024;
inline constexpr HRESULT TooDeepResult = HRESULT(0x8000000B);  // E_BOUNDS

// Called for each object while the content is read, before its children: (Index, ObjectID).
using TFindObjects = std::function<void(int Index, const QString &ObjectID)>;

struct TDeviceData {
  QString FriendlyName;
};

// The connected devices: ids with their data, in the order of the backends.
class TDeviceList {
 public:
  int Count() const { return int(FIds.size()); }
  const QString &DeviceId(int Index) const { return FIds[Index]; }
  const TDeviceData &Data(int Index) const { return FData[Index]; }
  void Append(const QString &Id, const TDeviceData &Data);
  void Clear();

 private:
  QStringList FIds;
  QList<TDeviceData> FData;
};

// Objects whose listing failed: object id and result code, in the order met.
class TErrorList {
 public:
  void AddError(const QString &ObjectId, HRESULT ErrorCode);
  int Count() const { return int(FIds.size()); }
  const QString &ObjectId(int Index) const { return FIds[Index]; }
  HRESULT GetErrorCode(int AIndex) const { return FCodes[AIndex]; }
  void Clear();

 private:
  QStringList FIds;
  QList<HRESULT> FCodes;
};

class TPortableDevice;
class TPortableDeviceContent;

class TPortableDeviceObject {
 public:
  TPortableDeviceObject(TPortableDeviceContent *AContent, const QString &AObjectID,
                        int AParentIndex, int ALevel);

  const QString &ObjectID() const { return FObjectID; }
  // The properties as read (SafeFileName applied), cached once not empty.
  QString ParentID();
  QString ObjectName();
  QString OriginalName();
  QUuid ContentGuid();
  TContentType ContentType() { return ContentTypeIndex(ContentGuid()); }
  TObjectFormat ObjectFormat();
  TObjectType ObjectType();
  QString ObjectExtension() { return ObjectFormatExtension(ObjectFormat()); }
  // Files: OriginalName, else ObjectName, else the id + ".data"; other objects: ObjectName,
  // else OriginalName, else the id; always as one safe file name.
  QString DisplayName();
  // The display names from the storage down, separated by "\".
  QString Path();
  // The object's own name as the device gives it, before SafeFileName (files: OriginalName,
  // else ObjectName; other objects: ObjectName, else OriginalName); DisplayName when the device
  // gives none. Names two objects of one folder apart where their display names are one.
  QString GivenName();
  // The given names from the storage down to the object.
  QStringList GivenPath();
  // Local date-times, read at every access; 0 when the device gives no readable date (never
  // the present time: an undated object must not look new on every run).
  TDateTime LastWriteTime();
  TDateTime CreationTime();
  bool HasLastWriteTime();
  // The size, read at every access; 0 when it cannot be read.
  int64_t Size();
  // All properties in one reading (the names as the device gives them, before SafeFileName),
  // for callers that need several of them at one moment; the caches are filled as by the single
  // readers. The session's result.
  HRESULT Properties(TDeviceObjectProps &Props);

  int Index() const { return FIndex; }
  int Level() const { return FLevel; }
  int ParentIndex() const { return FParentIndex; }
  // The number of children, fixed at its first reading.
  int ChildCount();
  TPortableDeviceObject *GetChild(int Index);
  void AddChild(int AIndex) { FChildObjects.append(AIndex); }
  // The first child whose ObjectName (OriginalName) equals AName ignoring case; nullptr.
  TPortableDeviceObject *GetChildByName(const QString &AName);
  TPortableDeviceObject *GetChildByOriginalName(const QString &AName);
  // True when the device lets the property be written (false when that cannot be told).
  bool CanWriteProperty(TObjectProperty ObjectProperty);
  // AFilename + "." + ObjectExtension when there is one and AFilename has no extension.
  QString AddNameExtension(const QString &AFilename);

  // Fills AFileData (reset first): FileName the display name, size, time stamps (no date: left
  // invalid), attributes; with AGetStream for a file also the read stream and block size.
  HRESULT GetFileData(TFileData &AFileData, bool AGetStream);
  HRESULT GetFileStream(TFileStreamData &AStreamData);
  // Copies the data to the file AFilename, which gets its name only when the copy is complete.
  // Raises EOleSysError when the data cannot be opened; the result of the copy otherwise.
  HRESULT CopyToFile(const QString &AFilename);

 private:
  friend class TPortableDeviceContent;
  // The properties of the object from its session; false when they cannot be read.
  bool ReadProps(TDeviceObjectProps &Props);
  // The names that Name gives for the storage and each folder down to the object.
  QStringList NamesFromRoot(QString (TPortableDeviceObject::*Name)());

  QString FObjectID;
  QString FParentID, FObjectName, FOriginalName;
  // The names as given, kept apart only where SafeFileName changed them.
  QString FGivenObjectName, FGivenOriginalName;
  QUuid FContentType, FObjectFormat;
  TPortableDeviceContent *FContent;
  QList<int> FChildObjects;
  int FChildCount = -1;
  int FIndex = -1;
  int FParentIndex;
  int FLevel;
};

class TPortableDeviceContent {
 public:
  explicit TPortableDeviceContent(TPortableDevice *ADevice);
  ~TPortableDeviceContent();

  // Reads the object tree anew (all indexes and objects of the previous reading become
  // invalid). True when every object was listed completely; each object whose listing failed,
  // also part-way, stays in the list with the children read and appears once in ErrorObjects.
  bool Refresh(const TFindObjects &ACallBack = nullptr);

  int ObjectCount() const { return int(FObjectList.size()); }
  TPortableDeviceObject *GetObject(int Index) const;
  TPortableDeviceObject *GetObjectByID(const QString &AObjectID) const;
  TPortableDeviceObject *FindNextObject(TObjectType AObjectType, int &AIndex) const;
  TPortableDeviceObject *GetObjectByPath(const QString &APath) const;
  int GetObjectIndexByPath(const QString &APath) const;
  TPortableDeviceObject *GetRootObject(int Index) const;
  TPortableDeviceObject *DeviceObject() const;
  int RootCount() const;
  int FolderCount() const;
  const TErrorList &ErrorObjects() const { return FErrorObjects; }
  TPortableDevice *Device() const { return FDevice; }

 private:
  bool EnumObjects(const QString &AObjectID, TPortableDeviceObject *AParent);
  int CountOf(TObjectType Type) const;

  TPortableDevice *FDevice;
  std::vector<std::unique_ptr<TPortableDeviceObject>> FObjectList;
  QHash<QString, int> FIndexOfId;
  TFindObjects FFindCallback;
  TErrorList FErrorObjects;
};

class TPortableDeviceManager;

class TPortableDevice {
 public:
  // Opens the device ADeviceID of the manager's backends; raises EOleSysError when it cannot.
  TPortableDevice(TPortableDeviceManager *AManager, const QString &ADeviceID);
  ~TPortableDevice();

  TPortableDeviceContent *Content() const { return FContent.get(); }
  const QString &DeviceID() const { return FDeviceID; }
  // The friendly name as one safe file name; "<Unknown device>" when it cannot be read.
  QString DeviceName();
  QString Manufacturer();
  QString Description();
  QString Firmware();
  QString Model();
  QString Protocol();
  QString SerialNumber();
  uint32_t PowerSource();
  uint32_t PowerLevel();
  uint32_t DeviceType();
  QString PowerSourceAsString() { return PowerSourceName(PowerSource()); }
  QString DeviceTypeAsString() { return DeviceTypeName(DeviceType()); }
  TPortableDeviceObject *DeviceObject() const { return FDeviceObject.get(); }
  DeviceSession &Session() const { return *FSession; }

 private:
  TPortableDeviceManager *FDeviceManager;
  std::unique_ptr<DeviceSession> FSession;
  std::unique_ptr<TPortableDeviceContent> FContent;
  std::unique_ptr<TPortableDeviceObject> FDeviceObject;
  QString FDeviceID;
};

class TPortableDeviceManager {
 public:
  // Lists the devices of Backends (all of this system's by default).
  explicit TPortableDeviceManager(
      std::vector<std::shared_ptr<DeviceBackend>> Backends = AllDeviceBackends());
  ~TPortableDeviceManager();

  // Lists the devices of every backend anew. A backend that fails does not hide the devices
  // of the others: they are listed, then EOleSysError is raised for the failure.
  void Refresh();
  int DeviceCount() const { return FDeviceList.Count(); }
  const TDeviceList &DeviceList() const { return FDeviceList; }
  // Closes the current device and opens the one at Index (by friendly name ignoring case, by
  // exact id); nullptr when nothing matches. The device opened is the selected device.
  TPortableDevice *GetDevice(int Index);
  TPortableDevice *GetDeviceByName(const QString &DeviceName);
  TPortableDevice *GetDeviceByID(const QString &DeviceID);
  TPortableDevice *SelectedDevice() const { return FCurrentDevice.get(); }

  // The backend of a device id ("mtp:...", "dir:..."); nullptr for none.
  DeviceBackend *BackendOf(const QString &DeviceID) const;

 private:
  TPortableDevice *OpenAt(int Index);

  std::vector<std::shared_ptr<DeviceBackend>> FBackends;
  TDeviceList FDeviceList;
  std::unique_ptr<TPortableDevice> FCurrentDevice;
};
