#include "devicebackup/backuprun.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/strings.h"
#include "core/translation.h"
#include "devices/portabledevice.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/workerhost.h"
#include "engine/workers/workerwait.h"
#include "platform/filestatus.h"
#include "platform/savefile.h"
#include "program/prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The device path ("\"-separated) as a relative path of the file system.
QString DevicePathToRel(const QString &Path)
{
  QString rel = Path;
  rel.replace(u'\\', u'/');
  while (rel.startsWith(u'/'))
    rel.remove(0, 1);
  return rel;
}

void ToStandardError(const QString &Text)
{
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
  std::fflush(stderr);
}

QString DateTimeText(const QDateTime &Time)
{
  return Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// ---- Pieces of the run ----

QString ExpandDestPlaceholders(const QString &ADest, const QString &ADeviceName)
{
  // The text is cut at each "%device%" first, so that a device name is never read as holding
  // placeholders itself.
  const QString device = DevicePlaceholders[0];
  QStringList parts;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = ADest.indexOf(device, from, Qt::CaseInsensitive);
    parts << ADest.mid(from, at < 0 ? -1 : at - from);
    if (at < 0)
      break;
    from = at + device.size();
  }
  for (QString &part : parts) {
    for (size_t i = 1; i < DevicePlaceholders.size(); ++i) {
      const QString word = DevicePlaceholders[i];
      if (part.contains(word, Qt::CaseInsensitive))
        part.replace(word, ExpandDatePlaceholders(word, 0), Qt::CaseInsensitive);
    }
  }
  return parts.join(ADeviceName);
}

QDateTime DeviceFileTime(double LastWriteTime)
{
  return DateTimeToLocalQDateTime(LastWriteTime).toUTC();
}

bool InTimeSlot(const TTimePeriod &Period, const QDateTime &T, const QDate &Today)
{
  const QDate date = T.date();
  const QTime time = T.time();
  switch (Period.Mode) {
    case tmAll:
      return true;
    case tmNewer:
      return Period.Dat1.isValid() && date >= Period.Dat1;
    case tmOlder:
      return Period.Dat2.isValid() && date < Period.Dat2;
    case tmSpan:
      return Period.Dat1.isValid() && Period.Dat2.isValid() && date >= Period.Dat1 &&
             date <= Period.Dat2;
    case tmToday:
      return date > Today || (date == Today && time >= Period.DayTime);
    case tmLastDays:
      return date >= Today.addDays(-Period.Days);
    case tmPrevDays:
      return date < Today.addDays(-Period.Days);
    default:
      return false;
  }
}

void TBackupLog::SetOnLine(TLineEvent Line, TLineEvent Replace)
{
  FOnLine = std::move(Line);
  FOnReplace = std::move(Replace);
}

void TBackupLog::AddLogLine(const QString &AText, int AIndent)
{
  FLines << Spaces(AIndent) + AText;
  if (FOnLine)
    FOnLine(FLines.last());
}

void TBackupLog::ReplaceLastLine(const QString &AText, int AIndent)
{
  if (FLines.isEmpty()) {
    AddLogLine(AText, AIndent);
    return;
  }
  FLines.last() = Spaces(AIndent) + AText;
  if (FOnReplace)
    FOnReplace(FLines.last());
}

void TBackupLog::Clear() { FLines.clear(); }

bool TBackupLog::Save(const QString &FileName, QString &Error) const
{
  QByteArray data("\xEF\xBB\xBF");
  for (const QString &line : FLines)
    data += line.toUtf8() + '\n';
  if (platform::SaveFileAtomically(FileName, data) == 0)
    return true;
  Error = TryFormat(_("Error writing to \"%s\""), {FileName}) + QStringLiteral(": ") +
          QString::fromLocal8Bit(strerror(errno));
  return false;
}

// ---- The run ----

struct TDeviceBackupRun::TFolderRun {
  TPortableDeviceContent *Content = nullptr;
  const TBackupOptions *Options = nullptr;
  TTextFilter Filter{true, true};
  QString DestRoot;  // the chosen destination, placeholders expanded
  QString RelBase;   // the selected folder's path below DestRoot
  QDate Today;
  int FileCount = 0;
  TBackupResult *Result = nullptr;
};

TDeviceBackupRun::TDeviceBackupRun(TPrompts &Prompts, TBackupLog &Log)
    : FPrompts(Prompts), FLog(Log)
{
}

TDeviceBackupRun::~TDeviceBackupRun() = default;

void TDeviceBackupRun::SetOnFolder(std::function<void(const QString &)> Handler)
{
  FOnFolder = std::move(Handler);
}

TBackupResult TDeviceBackupRun::Run(TPortableDevice &Device, const QList<int> &Folders,
                                    const TBackupOptions &Options)
{
  TBackupResult result;
  if (FRunning) {
    result.Refused = true;
    return result;
  }
  FRunning = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FRunning};

  if (Folders.isEmpty()) {
    FLog.AddLogLine(_("No directory selected"), 0);
    result.NoFolder = true;
    return result;
  }
  if (QFileInfo(Options.Destination.trimmed()).isRelative()) {
    // No folder to write into: nothing is written anywhere else (the working folder).
    const QString text =
        TryFormat(_("Invalid destination directory: \"%s\""), {Options.Destination});
    result.NoDestination = true;
    FLog.AddLogLine(QStringLiteral("*** ") + text, 0);
    if (FUnattended)
      ToStandardError(text);
    else
      FPrompts.ShowError(text);
    return result;
  }
  if (!FHost)
    FHost = std::make_unique<TWorkerHost>();
  try {
    const QString deviceName = Device.DeviceName();
    for (const int index : Folders) {
      TFolderRun folder;
      folder.Content = Device.Content();
      folder.Options = &Options;
      folder.Result = &result;
      ApplyFilterOptions(Options, folder.Filter);
      TPortableDeviceObject *object = folder.Content->GetObject(index);
      if (!object)
        continue;
      folder.DestRoot = ExpandDestPlaceholders(Options.Destination, deviceName);
      folder.RelBase = DevicePathToRel(object->Path());
      FLog.AddLogLine(_("Destination directory") + QStringLiteral(": ") +
                          CombinePath(folder.DestRoot, folder.RelBase),
                      2);
      CopyFolder(folder, index, QString());
      FLog.AddLogLine(FormatCountText(_("No files copied"), _("1 file copied"),
                                      _("%u files copied"), folder.FileCount, true),
                      2);
    }
  } catch (const EOleSysError &e) {
    // The device failed (unplugged, locked): the run ends here and says why.
    result.DeviceError = e.Message();
    const QString text = QStringLiteral("  *** ") + e.Message();
    FLog.AddLogLine(text, 0);
    if (FUnattended)
      ToStandardError(e.Message());
    else
      FPrompts.ShowError(e.Message());
  }
  return result;
}

void TDeviceBackupRun::CopyFolder(TFolderRun &Folder, int AIndex, const QString &ARelPath)
{
  const QString relDir = CombinePath(Folder.RelBase, ARelPath);
  // The chosen destination is made as given; every folder below it one level at a time,
  // never through a link (OpenTargetPlace).
  QDir().mkpath(Folder.DestRoot);
  if (!relDir.isEmpty()) {
    TTargetPlace place;
    QString message;
    OpenTargetPlace(Folder.DestRoot, relDir, true, true, place, message);
  }
  Folder.Today = QDate::currentDate();
  TPortableDeviceObject *object = Folder.Content->GetObject(AIndex);
  if (!object)
    return;
  const int count = object->ChildCount();
  for (int i = 0; i < count; ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (child && child->ObjectType() == otFolder)
      CopyFolder(Folder, child->Index(), CombinePath(ARelPath, child->DisplayName()));
  }
  const QString path = object->Path();
  FLog.AddLogLine(_("Subdirectory") + QStringLiteral(": ") + path, 2);
  if (FOnFolder)
    FOnFolder(path);
  for (int i = 0; i < count; ++i) {
    TPortableDeviceObject *child = object->GetChild(i);
    if (child && child->ObjectType() == otFile)
      CopyFile(Folder, child->Index(), relDir);
  }
}

void TDeviceBackupRun::CopyFile(TFolderRun &Folder, int AIndex, const QString &RelDir)
{
  TPortableDeviceObject *object = Folder.Content->GetObject(AIndex);
  const TBackupOptions &options = *Folder.Options;
  const QString name = object->DisplayName();
  const QString ext = GetExtensionPart(name);
  const bool dated = object->HasLastWriteTime();
  const QDateTime fileTime = dated ? DeviceFileTime(object->LastWriteTime()) : QDateTime();
  if (!Folder.Filter.MatchesFilter(name))
    return;
  if (options.TimeSlot.Mode != tmAll &&
      (!dated || !InTimeSlot(options.TimeSlot, fileTime, Folder.Today)))
    return;

  const bool zip = options.Compress && options.CompressAsZip;
  const bool compress = options.Compress && !IsNoCompType(options.NoCompTypes, ext);
  QString targetName = name;
  if (zip)
    targetName += QStringLiteral(".zip");
  else if (compress)
    targetName += QStringLiteral(".gz");
  const QString relName = CombinePath(RelDir, targetName);
  const QString target = CombinePath(Folder.DestRoot, relName);

  // What stands at the target's name is judged itself, never what a link there leads to.
  TTargetPlace place;
  QString message;
  platform::FileStatus status;
  const bool exists =
      OpenTargetPlace(Folder.DestRoot, relName, false, false, place, message) == 0 &&
      place.ReadEntryStatus(status) == 0 && !S_ISDIR(status.Mode);
  bool copy = true;
  if (exists && options.Overwrite == omNone)
    copy = false;
  else if (exists && options.Overwrite == omOlder) {
    const QDateTime targetTime = QDateTime::fromSecsSinceEpoch(status.WriteTime.tv_sec, Qt::UTC)
                                     .addMSecs(status.WriteTime.tv_nsec / 1000000);
    copy = dated && targetTime < fileTime;
  }
  if (!copy) {
    FLog.AddLogLine(QStringLiteral("- ") + _("Skipped") + QStringLiteral(": ") + name, 4);
    return;
  }
  const QString action = exists ? _("Updated") : _("Copied");

  TFileData data;
  const HRESULT hr = object->GetFileData(data, true);
  QString failure;
  int code = 0;
  if (hr < 0) {
    failure = SystemErrorMessage(uint32_t(hr));
  } else {
    TCopyOptions copyOptions{coOverwrite, coTimeStamp};
    if (zip)
      copyOptions.Include(coZipCompress);
    if (compress)
      copyOptions.Include(coCompress);
    TWinCopyThread worker(data, target, nullptr, copyOptions);
    worker.SetDestinationFolder(Folder.DestRoot);
    RunWorkerAndWait(worker, *FHost);
    code = worker.ErrorCode();
    if (code != 0 && (code & 0xF00) != ecWarning)
      failure = worker.SysErrorMsg().isEmpty() ? worker.ErrorText() : worker.SysErrorMsg();
  }
  if (!failure.isEmpty() || (hr < 0)) {
    // A failed copy leaves the target as it was: no time stamp, no attribute, no "Copied".
    ++Folder.Result->Failed;
    FLog.AddLogLine(QStringLiteral("* ") + _("Failed") + QStringLiteral(": ") + name, 4);
    FLog.AddLogLine(QStringLiteral("  *** ") + failure, 0);
    return;
  }
  FLog.AddLogLine(QStringLiteral("+ ") + action + QStringLiteral(": ") + name, 4);
  ++Folder.FileCount;
  ++Folder.Result->Copied;
  if (options.ArchBit) {
    TTargetPlace written;
    if (OpenTargetPlace(Folder.DestRoot, relName, false, false, written, message) == 0)
      written.ClearEntryReadOnly();
  }
}

// ---- Devices and tasks ----

int FindTaskDevice(TPortableDeviceManager &Manager, const QString &DeviceName,
                   const QString &DeviceSerial)
{
  const int count = Manager.DeviceCount();
  QStringList serials;
  for (int i = 0; i < count; ++i) {
    QString serial;
    try {
      if (TPortableDevice *device = Manager.GetDevice(i))
        serial = device->SerialNumber();
    } catch (const EOleSysError &) {
      // A device that cannot be opened now is told apart by its name only.
    }
    serials << serial;
  }
  if (!DeviceSerial.isEmpty()) {
    for (int i = 0; i < count; ++i)
      if (serials[i] == DeviceSerial)
        return i;
  }
  for (int i = 0; i < count; ++i) {
    if (QString::compare(Manager.DeviceList().Data(i).FriendlyName, DeviceName,
                         Qt::CaseInsensitive) != 0)
      continue;
    // A device of that name with another serial number is another device.
    if (!DeviceSerial.isEmpty() && !serials[i].isEmpty())
      continue;
    return i;
  }
  return -1;
}

QList<int> TaskFolderIndexes(const TPortableDeviceContent &Content, const QStringList &Dirs)
{
  QList<int> result;
  for (const QString &dir : Dirs) {
    const int index = Content.GetObjectIndexByPath(dir);
    if (index >= 0 && !result.contains(index))
      result << index;
  }
  return result;
}

int LoadDeviceList(TPortableDeviceManager &Manager, TBackupLog &Log, const QString &Header,
                   bool Unattended)
{
  Log.Clear();
  if (!Header.isEmpty())
    Log.AddLogLine(Header, 0);
  Log.AddLogLine(_("Loading device list"), 2);
  try {
    Manager.Refresh();
  } catch (const EOleSysError &e) {
    Log.AddLogLine(QStringLiteral("*** ") + e.Message(), 0);
    if (Unattended)
      ToStandardError(e.Message());
  }
  Log.AddLogLine(FormatCountText(_("No portable device found"), _("1 portable device found"),
                                 _("%u portable devices found"), Manager.DeviceCount(), true),
                 4);
  return Manager.DeviceCount();
}

TPortableDevice *OpenTaskDevice(TPortableDeviceManager &Manager, const TDeviceTask &Task,
                                TBackupLog &Log, TPrompts *Prompts)
{
  for (;;) {
    const int index = FindTaskDevice(Manager, Task.DeviceName, Task.DeviceSerial);
    TPortableDevice *device = index >= 0 ? Manager.GetDevice(index) : nullptr;
    if (device) {
      Log.AddLogLine(_("Selected: ") + device->DeviceName(), 2);
      Log.AddLogLine(_("Reading the directory structure"), 2);
      TPortableDeviceContent &content = *device->Content();
      content.Refresh();
      Log.AddLogLine(TryFormat(_("%u directories found"), {content.FolderCount()}), 4);
      const TErrorList &errors = content.ErrorObjects();
      for (int i = 0; i < errors.Count(); ++i)
        Log.AddLogLine(
            TryFormat(_("Object \"%s\": %s"),
                      {errors.ObjectId(i), SystemErrorMessage(uint32_t(errors.GetErrorCode(i)))}),
            4);
      if (content.ObjectCount() > 1)
        return device;
    }
    if (!Prompts ||
        !Prompts->Confirm(TryFormat(_("Portable device \"%s\" is not ready!"), {Task.DeviceName}) +
                          u'\n' + _("Please connect it to the computer and activate the device!") +
                          u'\n' + _("Continue?")))
      break;
    LoadDeviceList(Manager, Log, QString(), false);
  }
  // The manager may hold the last device opened while the serial numbers were read: it is not
  // the task's device.
  Manager.GetDevice(-1);
  return nullptr;
}

// ---- Unattended run ----

int RunPholixTask(const TPholixTaskRun &Run, TPrompts &Prompts, TPortableDeviceManager &Manager,
                  TBackupLog &Log)
{
  const TPholixCommandLine &cmd = Run.CommandLine;
  auto fail = [&Log](const QString &Text, int Code) {
    Log.AddLogLine(QStringLiteral("*** ") + Text, 0);
    ToStandardError(Text);
    return Code;
  };
  auto finish = [&](int Code) {
    if (!cmd.Close || cmd.TaskName.isEmpty())
      return Code;
    QString error;
    if (!Log.Save(PholixLogFile(Run.DataFolder, cmd.TaskName), error)) {
      ToStandardError(error);
      return Code == peOk ? int(peLogError) : Code;
    }
    return Code;
  };

  LoadDeviceList(Manager, Log,
                 cmd.Force && cmd.Close
                     ? PholixProgramName() + QStringLiteral(" (") + PholixVersion() + u')'
                     : QString(),
                 true);
  if (cmd.TaskName.isEmpty())
    return peOk;

  TDeviceTask task;
  task.Options = Run.Current;
  QString error;
  if (!LoadTaskFile(cmd.TaskName, task, error))
    return finish(fail(error, peTaskError));
  if (!cmd.Force)
    return peOk;

  Log.AddLogLine(QString(25, u'='), 0);
  const QDateTime start = QDateTime::currentDateTime();
  Log.AddLogLine(QStringLiteral("==> ") + _("Start: ") + DateTimeText(start) +
                     QStringLiteral(" - ") + _("Backup task") + QStringLiteral(": ") +
                     QFileInfo(cmd.TaskName).fileName(),
                 0);
  int code = peOk;
  try {
    TPortableDevice *device = OpenTaskDevice(Manager, task, Log, nullptr);
    if (!device) {
      code = fail(TryFormat(_("Portable device \"%s\" is not ready!"), {task.DeviceName}),
                  peDeviceError);
    } else {
      TPortableDeviceContent &content = *device->Content();
      TDeviceBackupRun backup(Prompts, Log);
      backup.SetUnattended(true);
      const TBackupResult result =
          backup.Run(*device, TaskFolderIndexes(content, task.Dirs), task.Options);
      if (!result.DeviceError.isEmpty())
        code = peDeviceError;
      else if (result.NoDestination)
        code = peTaskError;
      else if (result.Failed > 0 || result.NoFolder || content.ErrorObjects().Count() > 0)
        code = peCopyErrors;
    }
  } catch (const EOleSysError &e) {
    code = fail(e.Message(), peDeviceError);
  }
  const QDateTime end = QDateTime::currentDateTime();
  const qint64 secs = start.secsTo(end);
  Log.AddLogLine(QStringLiteral("==> ") + _("Backup finished") + QStringLiteral(": ") +
                     DateTimeText(end) + QStringLiteral(" (") + IntToZeroStr(secs / 3600, 2) +
                     u':' + IntToZeroStr(secs / 60 % 60, 2) + u':' + IntToZeroStr(secs % 60, 2) +
                     u')',
                 0);
  return finish(code);
}
