/*
 * Lists devices from every backend, opens one device at a time and reads its object tree into a
 * flat list that is searched by index, id, path and type. The manager asks each backend for
 * devices and opens the chosen one through the backend whose prefix starts its id. A device owns
 * its session and its content. Content walks the tree into TPortableDeviceObject entries that
 * refer to each other by index, and each entry reads its properties through the session, caching
 * names and types. Content must be refreshed before any lookup by id, path or child, and objects
 * hold raw pointers back to their content and device.
 */
#include "devices/portabledevice.h"

#include "core/format.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "core/strings.h"
#include "engine/streams/writefilestream.h"
#include "platform/winerror.h"

#include <QSet>

#include <algorithm>

namespace {

// Shown both in the device list and by TPortableDevice::DeviceName when the backend gives no
// friendly name.
const QString UnknownDeviceName = QStringLiteral("<Unknown device>");

// Case-insensitive comparison used for every lookup by name or path below.
bool SameText(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The HRESULT of a failed stream operation.
HRESULT ResultOf(const EStreamError &Error)
{
  // An error that carries no code still becomes ERROR_GEN_FAILURE, so a failed stream operation
  // never yields 0, which callers read as success.
  return Error.ErrorCode() != 0 ? HResultFromWin32(Error.ErrorCode())
                                : HResultFromWin32(platform::ERROR_GEN_FAILURE);
}

}  // namespace

// ---- Unit routines ----------------------------------------------------------------------------

void CheckResult(HRESULT HR, const QString &Where)
{
  // Only negative codes raise; 0 and positive success codes pass through.
  if (HR < 0)
    RaiseOleError(HR, QStringLiteral("Error calling: ") + Where);
}

void RaiseOleError(HRESULT Code, const QString &Text)
{
  // An empty system text is replaced by a fixed placeholder, and the code itself stays in the
  // exception.
  const QString system = SystemErrorOnlyText(uint32_t(Code));
  throw EOleSysError(Text + QStringLiteral(" : ") +
                         (system.isEmpty() ? QStringLiteral("<Unknown error code>") : system),
                     Code);
}

HRESULT CopyStream(TStream &Source, TStream &Dest, uint32_t BufferSize)
{
  // A BufferSize of 0 would request zero bytes, end the loop at once and report success with
  // nothing copied, so at least one byte is read per step.
  QByteArray buffer(qsizetype(std::max<uint32_t>(BufferSize, 1)), Qt::Uninitialized);
  try {
    for (;;) {
      const int64_t n = Source.Read(buffer.data(), buffer.size());
      // A read of zero or fewer bytes ends the copy with 0; read and write failures arrive as
      // exceptions and are mapped below.
      if (n <= 0)
        return 0;
      Dest.WriteBuffer(buffer.constData(), n);
    }
  } catch (const EStreamError &e) {
    return ResultOf(e);
  } catch (const Exception &) {
    return HResultFromWin32(platform::ERROR_GEN_FAILURE);
  }
}

// Refuses empty paths, paths that start with a backslash and paths that hold a colon anywhere,
// returning an empty part. Because the check runs on each call, a colon later in the path also
// makes GetObjectByPath fail. Example: "Internal\DCIM" gives "Internal", with "DCIM" left in
// APath.
QString CutFirstPathPart(QString &APath)
{
  if (APath.isEmpty() || APath.startsWith(u'\\') || APath.contains(u':'))
    return QString();
  return ReadNextStr(APath, u'\\');
}

// ---- Lists ------------------------------------------------------------------------------------

void TDeviceList::Append(const QString &Id, const TDeviceData &Data)
{
  // FIds and FData stay parallel, so index i names the same device in both.
  FIds.append(Id);
  FData.append(Data);
}

void TDeviceList::Clear()
{
  FIds.clear();
  FData.clear();
}

void TErrorList::AddError(const QString &ObjectId, HRESULT ErrorCode)
{
  // An id may be added more than once; each failure keeps its own code at the same index.
  FIds.append(ObjectId);
  FCodes.append(ErrorCode);
}

void TErrorList::Clear()
{
  FIds.clear();
  FCodes.clear();
}

// ---- TPortableDeviceObject --------------------------------------------------------------------

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent *AContent,
                                             const QString &AObjectID, int AParentIndex, int ALevel)
    : FObjectID(AObjectID), FContent(AContent), FParentIndex(AParentIndex), FLevel(ALevel)
{
}

// Any non-negative HRESULT counts as a successful reading.
bool TPortableDeviceObject::ReadProps(TDeviceObjectProps &Props) { return Properties(Props) >= 0; }

HRESULT TPortableDeviceObject::Properties(TDeviceObjectProps &Props)
{
  // The session is asked on every call, so size and dates are read anew each time; only names,
  // parent id and types are cached below.
  const HRESULT hr = FContent->Device()->Session().Properties(FObjectID, Props);
  if (hr < 0)
    return hr;
  // Every reading fills the caches of what was not known yet: one reading serves them all.
  // The texts share their data where they are equal (the parent's id, a file's two names):
  // a device of many objects keeps each text once.
  if (FParentID.isEmpty()) {
    const TPortableDeviceObject *parent = FContent->GetObject(FParentIndex);
    FParentID =
        parent && parent->ObjectID() == Props.ParentId ? parent->ObjectID() : Props.ParentId;
  }
  // The caches are keyed on emptiness: an object whose safe name comes out empty is asked again on
  // every later access.
  if (FObjectName.isEmpty()) {
    FObjectName = SafeFileName(Props.Name);
    // FGivenObjectName is set only when SafeFileName changed the name; GivenName falls back to
    // FObjectName when it is empty.
    if (FObjectName != Props.Name)
      FGivenObjectName = Props.Name;
  }
  if (FOriginalName.isEmpty()) {
    // When both names are equal, the already safe object name is reused instead of cleaning the
    // same text twice.
    FOriginalName =
        Props.OriginalName == Props.Name ? FObjectName : SafeFileName(Props.OriginalName);
    if (FOriginalName != Props.OriginalName)
      FGivenOriginalName = Props.OriginalName;
  }
  // Null GUIDs become ctUnspecified and ofUnknown, so after one successful reading the type fields
  // are never null again and are not read again.
  if (FContentType.isNull())
    FContentType = Props.ContentType.isNull() ? ContentTypeGuid(ctUnspecified) : Props.ContentType;
  if (FObjectFormat.isNull())
    FObjectFormat = Props.Format.isNull() ? ObjectFormatGuid(ofUnknown) : Props.Format;
  return hr;
}

QString TPortableDeviceObject::ParentID()
{
  // props is only scratch space; the value returned is the cache that ReadProps fills.
  TDeviceObjectProps props;
  if (FParentID.isEmpty())
    ReadProps(props);
  return FParentID;
}

QString TPortableDeviceObject::ObjectName()
{
  TDeviceObjectProps props;
  if (FObjectName.isEmpty())
    ReadProps(props);
  return FObjectName;
}

QString TPortableDeviceObject::OriginalName()
{
  TDeviceObjectProps props;
  if (FOriginalName.isEmpty())
    ReadProps(props);
  return FOriginalName;
}

QUuid TPortableDeviceObject::ContentGuid()
{
  TDeviceObjectProps props;
  // A failed reading returns ctUnspecified without caching it, so a later call tries the device
  // again.
  if (FContentType.isNull() && !ReadProps(props))
    return ContentTypeGuid(ctUnspecified);
  return FContentType;
}

TObjectFormat TPortableDeviceObject::ObjectFormat()
{
  TDeviceObjectProps props;
  // Unlike ContentGuid, a failed reading caches ofUnknown, so later calls do not retry.
  if (FObjectFormat.isNull() && !ReadProps(props))
    FObjectFormat = ObjectFormatGuid(ofUnknown);
  return ObjectFormatIndex(FObjectFormat);
}

TObjectType TPortableDeviceObject::ObjectType()
{
  const QUuid guid = ContentGuid();
  // A functional object with no parent is the device itself; one with a parent is a storage,
  // listed here as a root.
  if (guid == ContentTypeGuid(ctFunctionalObject))
    return ParentID().isEmpty() ? otDevice : otRoot;
  if (guid == ContentTypeGuid(ctFolder))
    return otFolder;
  return IsFileContentType(ContentTypeIndex(guid)) ? otFile : otUnknown;
}

QString TPortableDeviceObject::DisplayName()
{
  QString name;
  // Files prefer their original name, then the object name, then "<id>.data"; other objects prefer
  // the object name, then the original name, then the bare id.
  if (ObjectType() == otFile) {
    name = OriginalName();
    if (name.isEmpty())
      name = ObjectName();
    if (name.isEmpty())
      name = SafeFileName(FObjectID + QStringLiteral(".data"));
  } else {
    name = ObjectName();
    if (name.isEmpty())
      name = OriginalName();
    if (name.isEmpty())
      name = SafeFileName(FObjectID);
  }
  return name;
}

// The member pointer lets one walk yield either display names or given names.
QStringList TPortableDeviceObject::NamesFromRoot(QString (TPortableDeviceObject::*Name)())
{
  // The names are gathered first and joined once: a path of any depth costs its length.
  QStringList names{(this->*Name)()};
  QString parentId = ParentID();
  // Each object is met at most once: a device that reports a cycle of parents ends the path.
  for (int steps = FContent->ObjectCount();
       steps > 0 && !parentId.isEmpty() && parentId != DeviceRootObjectId; --steps) {
    TPortableDeviceObject *parent = FContent->GetObjectByID(parentId);
    // A parent id that is not in the content list ends the path at the last known object.
    if (!parent)
      break;
    names.append((parent->*Name)());
    parentId = parent->ParentID();
  }
  std::reverse(names.begin(), names.end());
  return names;
}

QString TPortableDeviceObject::Path()
{
  return NamesFromRoot(&TPortableDeviceObject::DisplayName).join(u'\\');
}

QString TPortableDeviceObject::GivenName()
{
  // Both getters run first so that FGivenObjectName and FGivenOriginalName are filled before they
  // are read.
  const QString objectName = ObjectName();
  const QString originalName = OriginalName();
  const QString &givenObject = FGivenObjectName.isEmpty() ? objectName : FGivenObjectName;
  const QString &givenOriginal = FGivenOriginalName.isEmpty() ? originalName : FGivenOriginalName;
  // Given names are the device's texts before SafeFileName, so they may hold characters that are
  // not valid in file names; only the last fallback, DisplayName, is safe.
  QString name = ObjectType() == otFile ? givenOriginal : givenObject;
  if (name.isEmpty())
    name = ObjectType() == otFile ? givenObject : givenOriginal;
  return name.isEmpty() ? DisplayName() : name;
}

QStringList TPortableDeviceObject::GivenPath()
{
  return NamesFromRoot(&TPortableDeviceObject::GivenName);
}

namespace {

// A missing date becomes 0, the same value returned when the reading fails.
TDateTime DateOf(const std::optional<TDateTime> &Date) { return Date.value_or(0); }

}  // namespace

TDateTime TPortableDeviceObject::LastWriteTime()
{
  TDeviceObjectProps props;
  return ReadProps(props) ? DateOf(props.Modified) : 0;
}

TDateTime TPortableDeviceObject::CreationTime()
{
  TDeviceObjectProps props;
  return ReadProps(props) ? DateOf(props.Created) : 0;
}

bool TPortableDeviceObject::HasLastWriteTime()
{
  TDeviceObjectProps props;
  return ReadProps(props) && props.Modified.has_value();
}

int64_t TPortableDeviceObject::Size()
{
  TDeviceObjectProps props;
  return ReadProps(props) ? int64_t(props.Size) : 0;
}

int TPortableDeviceObject::ChildCount()
{
  // A negative FChildCount means the children have not been counted yet; the first call fixes the
  // count from FChildObjects.
  if (FChildCount < 0)
    FChildCount = int(FChildObjects.size());
  return FChildCount;
}

TPortableDeviceObject *TPortableDeviceObject::GetChild(int Index)
{
  // FChildObjects holds indexes into the content list, not pointers; an index out of range gives
  // nullptr.
  return Index >= 0 && Index < FChildObjects.size() ? FContent->GetObject(FChildObjects[Index])
                                                    : nullptr;
}

TPortableDeviceObject *TPortableDeviceObject::GetChildByName(const QString &AName)
{
  // Matches the safe object name, not the display name; among names that differ only in case, the
  // first child wins.
  for (int i = 0; i < FChildObjects.size(); ++i)
    if (TPortableDeviceObject *child = GetChild(i); child && SameText(child->ObjectName(), AName))
      return child;
  return nullptr;
}

TPortableDeviceObject *TPortableDeviceObject::GetChildByOriginalName(const QString &AName)
{
  for (int i = 0; i < FChildObjects.size(); ++i)
    if (TPortableDeviceObject *child = GetChild(i); child && SameText(child->OriginalName(), AName))
      return child;
  return nullptr;
}

bool TPortableDeviceObject::CanWriteProperty(TObjectProperty ObjectProperty)
{
  return FContent->Device()->Session().CanWriteProperty(FObjectID, ObjectProperty);
}

QString TPortableDeviceObject::AddNameExtension(const QString &AFilename)
{
  const QString ext = ObjectExtension();
  const qsizetype dot = AFilename.lastIndexOf(u'.');
  // Only a dot after the last forward slash counts as an extension. Example: with extension "jpg",
  // "photo" becomes "photo.jpg", "photo.raw" is kept, and "dir.x/photo" becomes "dir.x/photo.jpg"
  // because the dot at 3 comes before the slash at 5.
  const bool hasExtension = dot >= 0 && dot > AFilename.lastIndexOf(u'/');
  return !ext.isEmpty() && !hasExtension ? AFilename + u'.' + ext : AFilename;
}

HRESULT TPortableDeviceObject::GetFileData(TFileData &AFileData, bool AGetStream)
{
  AFileData.Reset();
  AFileData.FileName = DisplayName();
  AFileData.FileSize = Size();
  TDeviceObjectProps props;
  // The time stamps are set only when a modification date is known; the creation time passed is
  // whatever Reset left.
  if (ReadProps(props) && props.Modified)
    AFileData.TimeStamps.SetTimeStamps(AFileData.CreationDateTime(), *props.Modified);
  const bool file = ObjectType() == otFile;
  AFileData.FileAttr = file ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY;
  // The stream is opened only for files and only on request; otherwise the result is 0 even when
  // reading the properties failed.
  if (file && AGetStream)
    return GetFileStream(AFileData.StreamData);
  return 0;
}

HRESULT TPortableDeviceObject::GetFileStream(TFileStreamData &AStreamData)
{
  AStreamData.Reset();
  DeviceSession &session = FContent->Device()->Session();
  const HRESULT hr = session.OpenRead(FObjectID, AStreamData.FileStream);
  // BufferSize is taken from the session only when the stream opened; on failure AStreamData stays
  // reset.
  if (hr >= 0)
    AStreamData.BufferSize = session.TransferSize();
  return hr;
}

HRESULT TPortableDeviceObject::CopyToFile(const QString &AFilename)
{
  TFileStreamData data;
  // A failure to open the source raises, while failures while copying are returned as an HRESULT.
  CheckResult(GetFileStream(data),
              QStringLiteral("TPortableDeviceObject.CopyToFile: open ") + DisplayName());
  try {
    TWriteFileStream target(AFilename, true);
    const HRESULT hr = CopyStream(*data.FileStream, target, data.BufferSize);
    // Commit runs only after a complete copy; on any failure the target is destroyed without it.
    if (hr >= 0)
      target.Commit();
    return hr;
  } catch (const EStreamError &e) {
    // Covers errors from creating or committing the target file.
    return ResultOf(e);
  }
}

// ---- TPortableDeviceContent -------------------------------------------------------------------

TPortableDeviceContent::TPortableDeviceContent(TPortableDevice *ADevice) : FDevice(ADevice) {}

TPortableDeviceContent::~TPortableDeviceContent() = default;

bool TPortableDeviceContent::Refresh(const TFindObjects &ACallBack)
{
  // Clearing destroys every object of the previous walk, so any pointer kept from before Refresh
  // no longer points at a valid object.
  FObjectList.clear();
  FIndexOfId.clear();
  FErrorObjects.Clear();
  // The callback is kept only for the length of this walk and is reported each object's index and
  // id as it is added.
  FFindCallback = ACallBack;
  const bool result = EnumObjects(DeviceRootObjectId, nullptr);
  FFindCallback = nullptr;
  return result;
}

bool TPortableDeviceContent::EnumObjects(const QString &AObjectID, TPortableDeviceObject *AParent)
{
  // The tree is walked with a stack of its own, in pre-order (each object before its children,
  // each subtree whole before the next sibling): a device may report a tree of any depth.
  struct TLevel {
    TPortableDeviceObject *Object;
    QStringList Children;  // the ids to visit below Object
    qsizetype Next = 0;
  };
  std::vector<TLevel> stack;
  bool result = true;
  // Appends the object Id below Parent and reads its children onto the stack.
  const auto visit = [&](const QString &Id, TPortableDeviceObject *Parent) {
    // The root of the walk has parent index -1 and level 0; every child is one level below its
    // parent.
    auto object = std::make_unique<TPortableDeviceObject>(this, Id, Parent ? Parent->Index() : -1,
                                                          Parent ? Parent->Level() + 1 : 0);
    TPortableDeviceObject *self = object.get();
    const int index = int(FObjectList.size());
    FObjectList.push_back(std::move(object));
    // The id is indexed before its children are read, so a device that lists an object as its own
    // child fails the duplicate check.
    FIndexOfId.insert(Id, index);
    if (FFindCallback)
      FFindCallback(index, Id);
    self->FIndex = index;
    if (Parent)
      Parent->AddChild(index);

    QStringList children;
    HRESULT hr;
    // Objects at MaxObjectLevel are listed but not opened; each one is recorded as a failure, so
    // Refresh returns false.
    if (self->Level() >= MaxObjectLevel) {
      // Deeper levels are not read: no walk over the tree (paths, folder copies) goes deeper.
      hr = TooDeepResult;
    } else {
      hr = FDevice->Session().Children(Id, children);
      // An id met before (a device that reports an object twice, or a cycle) is not listed
      // again; the listing of this object is then not what the device holds: a failure.
      bool duplicate = false;
      QSet<QString> listed;
      for (const QString &id : std::as_const(children)) {
        // Counts an id already in the tree, or given twice in this listing. The ids are pushed all
        // the same, and the loop below skips known ids, so each id enters FObjectList once.
        duplicate = duplicate || FIndexOfId.contains(id) || listed.contains(id);
        listed.insert(id);
      }
      // Only success is turned into ERROR_INVALID_DATA; a failed listing keeps its own code.
      if (hr >= 0 && duplicate)
        hr = HResultFromWin32(platform::ERROR_INVALID_DATA);
    }
    if (hr < 0) {
      FErrorObjects.AddError(Id, hr);
      result = false;
    }
    // The children read before a failure are objects of the device all the same.
    stack.push_back({self, std::move(children)});
  };

  visit(AObjectID, AParent);
  while (!stack.empty()) {
    // A stop request (a termination signal) ends the listing: what was read is not all the
    // device holds.
    if (StopSignal() != 0)
      return false;
    TLevel &level = stack.back();
    if (level.Next >= level.Children.size()) {
      stack.pop_back();
      continue;
    }
    const QString id = level.Children[level.Next++];
    // Ids seen earlier are skipped here as well as counted in the duplicate check, so a cycle
    // cannot loop.
    if (!FIndexOfId.contains(id))
      visit(id, level.Object);
  }
  return result;
}

TPortableDeviceObject *TPortableDeviceContent::GetObject(int Index) const
{
  return Index >= 0 && Index < ObjectCount() ? FObjectList[size_t(Index)].get() : nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::GetObjectByID(const QString &AObjectID) const
{
  // An unknown id maps to -1 and so to nullptr.
  return GetObject(FIndexOfId.value(AObjectID, -1));
}

TPortableDeviceObject *TPortableDeviceContent::FindNextObject(TObjectType AObjectType,
                                                              int &AIndex) const
{
  // A negative AIndex starts at 0. On a match AIndex is left on the found object, so a caller
  // resumes at AIndex + 1; on no match it is set to ObjectCount. Each ObjectType call may read
  // properties from the device.
  for (AIndex = std::max(AIndex, 0); AIndex < ObjectCount(); ++AIndex)
    if (FObjectList[size_t(AIndex)]->ObjectType() == AObjectType)
      return FObjectList[size_t(AIndex)].get();
  AIndex = ObjectCount();
  return nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::GetObjectByPath(const QString &APath) const
{
  QString rest = APath;
  // The first part is matched against the display names of the storages, and later parts against
  // the safe object names of children. Example: "Internal\DCIM\a.jpg" finds storage Internal, then
  // DCIM, then a.jpg.
  const QString first = CutFirstPathPart(rest);
  if (first.isEmpty())
    return nullptr;
  TPortableDeviceObject *found = nullptr;
  for (int i = 0; TPortableDeviceObject *root = GetRootObject(i); ++i)
    if (SameText(root->DisplayName(), first)) {
      found = root;
      break;
    }
  while (found && !rest.isEmpty()) {
    const QString part = CutFirstPathPart(rest);
    // An empty part, such as one containing a colon, fails the whole lookup.
    if (part.isEmpty())
      return nullptr;
    found = found->GetChildByName(part);
  }
  return found;
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString &APath) const
{
  const TPortableDeviceObject *object = GetObjectByPath(APath);
  return object ? object->Index() : -1;
}

TPortableDeviceObject *TPortableDeviceContent::GetRootObject(int Index) const
{
  if (Index < 0)
    return nullptr;
  // Each call scans from the start of the list, skipping Index storages, so looping over all roots
  // costs one scan per root.
  for (int i = 0; TPortableDeviceObject *root = FindNextObject(otRoot, i); ++i)
    if (Index-- == 0)
      return root;
  return nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::DeviceObject() const
{
  // The first object of type otDevice in list order, or nullptr.
  int index = 0;
  return FindNextObject(otDevice, index);
}

int TPortableDeviceContent::CountOf(TObjectType Type) const
{
  int count = 0;
  // ObjectType is evaluated for every object, which may read the properties of each.
  for (const auto &object : FObjectList)
    count += object->ObjectType() == Type;
  return count;
}

int TPortableDeviceContent::RootCount() const { return CountOf(otRoot); }

int TPortableDeviceContent::FolderCount() const { return CountOf(otFolder); }

// ---- TPortableDevice --------------------------------------------------------------------------

TPortableDevice::TPortableDevice(TPortableDeviceManager *AManager, const QString &ADeviceID)
    : FDeviceManager(AManager), FDeviceID(ADeviceID)
{
  // The backend is chosen by the id's prefix. With none, ERROR_NOT_READY is raised by CheckResult,
  // so the constructor throws.
  DeviceBackend *backend = AManager->BackendOf(ADeviceID);
  const HRESULT hr =
      backend ? backend->Open(ADeviceID, FSession) : HResultFromWin32(platform::ERROR_NOT_READY);
  CheckResult(hr, QStringLiteral("TPortableDevice.Create: open ") + ADeviceID);
  FContent = std::make_unique<TPortableDeviceContent>(this);
  // This object is not added to the content list, so lookups by id or index never return it.
  FDeviceObject = std::make_unique<TPortableDeviceObject>(FContent.get(), DeviceRootObjectId, 0, 0);
}

TPortableDevice::~TPortableDevice() = default;

QString TPortableDevice::DeviceName()
{
  // DeviceProperties is called again on every access, here and in each accessor below.
  const TDeviceProps props = FSession->DeviceProperties();
  return props.HasFriendlyName ? SafeFileName(props.FriendlyName) : UnknownDeviceName;
}

QString TPortableDevice::Manufacturer() { return FSession->DeviceProperties().Manufacturer; }
QString TPortableDevice::Description() { return FSession->DeviceProperties().Description; }
QString TPortableDevice::Firmware() { return FSession->DeviceProperties().Firmware; }
QString TPortableDevice::Model() { return FSession->DeviceProperties().Model; }
QString TPortableDevice::Protocol() { return FSession->DeviceProperties().Protocol; }
QString TPortableDevice::SerialNumber() { return FSession->DeviceProperties().SerialNumber; }
uint32_t TPortableDevice::PowerSource() { return FSession->DeviceProperties().PowerSource; }
uint32_t TPortableDevice::PowerLevel() { return FSession->DeviceProperties().PowerLevel; }
uint32_t TPortableDevice::DeviceType() { return FSession->DeviceProperties().DeviceType; }

// ---- TPortableDeviceManager -------------------------------------------------------------------

TPortableDeviceManager::TPortableDeviceManager(std::vector<std::shared_ptr<DeviceBackend>> Backends)
    : FBackends(std::move(Backends))
{
  // Listing runs at construction, so a backend failure makes the constructor throw.
  Refresh();
}

TPortableDeviceManager::~TPortableDeviceManager() = default;

void TPortableDeviceManager::Refresh()
{
  FDeviceList.Clear();
  HRESULT failure = 0;
  QString failedBackend;
  for (const auto &backend : FBackends) {
    QList<TDeviceInfo> devices;
    const HRESULT hr = backend->ListDevices(devices);
    // Every backend is still asked after a failure, and the devices a failed backend returned are
    // still listed; only the first failure is raised, once the list is complete, naming that
    // backend's prefix.
    if (hr < 0 && failure == 0) {
      failure = hr;
      failedBackend = backend->Prefix();
    }
    for (const TDeviceInfo &info : devices)
      FDeviceList.Append(
          info.Id, {info.HasFriendlyName ? SafeFileName(info.FriendlyName) : UnknownDeviceName});
  }
  CheckResult(failure, QStringLiteral("TPortableDeviceManager.Refresh: ") + failedBackend);
}

DeviceBackend *TPortableDeviceManager::BackendOf(const QString &DeviceID) const
{
  // The colon is part of the match, so "mtp" selects "mtp:VID:PID:SERIAL" but not an id under a
  // longer prefix such as "mtpx:".
  for (const auto &backend : FBackends)
    if (DeviceID.startsWith(backend->Prefix() + u':'))
      return backend.get();
  return nullptr;
}

TPortableDevice *TPortableDeviceManager::OpenAt(int Index)
{
  // If the constructor throws, FCurrentDevice is not replaced; an index out of range also leaves
  // it as it was.
  if (Index >= 0 && Index < FDeviceList.Count())
    FCurrentDevice = std::make_unique<TPortableDevice>(this, FDeviceList.DeviceId(Index));
  return FCurrentDevice.get();
}

TPortableDevice *TPortableDeviceManager::GetDevice(int Index)
{
  // The previous device is closed before the next one opens, and an index out of range leaves no
  // device open.
  FCurrentDevice.reset();
  return OpenAt(Index);
}

TPortableDevice *TPortableDeviceManager::GetDeviceByName(const QString &DeviceName)
{
  FCurrentDevice.reset();
  for (int i = 0; i < FDeviceList.Count(); ++i)
    if (QString::localeAwareCompare(FDeviceList.Data(i).FriendlyName.toLower(),
                                    DeviceName.toLower()) == 0)
      return OpenAt(i);
  return nullptr;
}

TPortableDevice *TPortableDeviceManager::GetDeviceByID(const QString &DeviceID)
{
  FCurrentDevice.reset();
  // Ids are compared exactly, case included.
  for (int i = 0; i < FDeviceList.Count(); ++i)
    if (FDeviceList.DeviceId(i) == DeviceID)
      return OpenAt(i);
  return nullptr;
}
