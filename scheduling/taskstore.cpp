/*
 * Maps each task path to files under the root and keeps the store's files and state consistent. A
 * task path is split at "\" into names, each name is checked and escaped, and the names are joined
 * below FRoot. A task's ".xml", ".state" and ".run" files sit side by side. Listings unescape file
 * names and keep only those that escape back to the same file name. Changes take TLock, an flock
 * on ".lock" in the root, and save files atomically with mode 0600. Whether a task runs is judged
 * from its run lock together with the action process recorded in the state file.
 */
#include "scheduling/taskstore.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/savefile.h"
#include "scheduling/taskerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include <cerrno>

namespace {

// A 240-byte escaped name plus ".state" (6 bytes) takes 246 bytes, under the usual 255-byte limit
// of a file name.
constexpr int MaxFileNameBytes = 240;  // below NAME_MAX with room for ".state"

// These are the characters that would change meaning as a file name. "/" separates directories,
// "%" must be escaped so that unescaping is unambiguous, and "\" separates task paths. Control
// characters (C0, DEL, C1) are escaped too. A leading "." is escaped so that no name hides as a
// dot file or becomes "." or "..": ".cfg" becomes "%2Ecfg".
bool MustEscape(QChar C, bool First)
{
  const char16_t u = C.unicode();
  return u == u'%' || u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F ||
         (u >= 0x80 && u <= 0x9F) || (First && u == u'.');
}

// The files of Dir (anything but a folder: a named pipe at a task's name is listed, to be named
// as such) whose names end with ".xml" and do not begin with ".", as the kernel
// names them (NameFromNative: a byte that is not UTF-8 stays that byte), sorted.
QStringList XmlFilesIn(const QString &Dir)
{
  QStringList names;
  for (const platform::DiskEntry &entry :
       platform::FolderEntries(Dir, platform::lfFiles | platform::lfOthers)) {
    // No escaped name begins with ".", so the store's own ".lock" and other hidden entries are
    // never listed as tasks.
    if (entry.Name.startsWith(u'.') || !entry.Name.endsWith(QStringLiteral(".xml")))
      continue;
    // A link counts as what it leads to; one that leads nowhere names no task.
    if (entry.IsLink && entry.Kind == platform::DiskKind::Other &&
        !platform::Exists(AddPathDelimiter(Dir) + entry.Name))
      continue;
    names << entry.Name;
  }
  names.sort();
  return names;
}

// ENOTDIR counts as not found, since a component of the path is not a folder. Any errno not listed
// here gives HRESULT_FAIL.
uint32_t ErrnoResult(int Error)
{
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return HRESULT_NOT_FOUND;
    case EEXIST:
      return HRESULT_ALREADY_EXISTS;
    case ENOTEMPTY:
      return HRESULT_DIR_NOT_EMPTY;
    case EACCES:
    case EPERM:
    case EROFS:
      return HRESULT_ACCESS_DENIED;
    default:
      return HRESULT_FAIL;
  }
}

// Makes the store's folder, private to the user, when it is missing.
bool MakeRoot(const QString &Root)
{
  // An existing root is accepted with its permissions untouched. Only a root made here is set to
  // 0700.
  if (platform::IsFolder(Root))
    return true;
  if (!platform::MakeFolders(Root))
    return false;
  return platform::SetPermissions(Root, 0700);
}

// The options of the store's files: they name the task, its program and its results, so they
// are the user's alone (0600), whatever the umask.
platform::SaveFileOptions PrivateFile()
{
  platform::SaveFileOptions options;
  options.NewMode = 0600;
  options.ForceMode = true;
  return options;
}

}  // namespace

// Cleaning the path, for example "/a/b/" to "/a/b", lets FolderDir's result be compared with FRoot
// and lets TaskPathOfFile test the FRoot + "/" prefix.
TTaskStore::TTaskStore(const QString &Root) : FRoot(QDir::cleanPath(Root)) {}

QString TTaskStore::DefaultRoot()
{
  // An empty QY_TASK_STORE counts as unset. NameFromNative keeps bytes that are not UTF-8 as they
  // are.
  const QByteArray forced = qgetenv("QY_TASK_STORE");
  if (!forced.isEmpty())
    return platform::NameFromNative(forced);
  return platform::DataFolder() + QStringLiteral("/QuilloryCompanions/tasks");
}

QString TTaskStore::EscapeName(const QString &Name)
{
  QString out;
  // Each escape is "%" and two uppercase hex digits, so byte 0x2F gives "%2F". SortTaskFiles
  // relies on the uppercase form when it checks that a name escapes back to its file name.
  const auto hex = [&out](uint8_t Byte) {
    out += QStringLiteral("%%1").arg(Byte, 2, 16, QLatin1Char('0')).toUpper();
  };
  for (qsizetype i = 0; i < Name.size(); ++i) {
    // A character standing for a raw byte of a non-UTF-8 name is written as that byte's escape. A
    // character MustEscape names is written as the escapes of its UTF-8 bytes, so "a/b" gives
    // "a%2Fb". Every other character is copied unchanged.
    if (const int byte = platform::EscapedByteAt(Name, i); byte >= 0) {
      hex(uint8_t(byte));
    } else if (MustEscape(Name[i], i == 0)) {
      for (const char byte : QString(Name[i]).toUtf8())
        hex(uint8_t(byte));
    } else {
      out += Name[i];
    }
  }
  return out;
}

// Works on the native bytes: "%" followed by two hex digits becomes that byte, and anything else
// is copied. NameFromNative then turns bytes that are not UTF-8 back into raw-byte characters. For
// example, "a%2Fb" gives "a/b".
QString TTaskStore::UnescapeName(const QString &FileName)
{
  QByteArray bytes;
  const QByteArray native = NativeFileName(FileName);
  for (qsizetype i = 0; i < native.size(); ++i) {
    bool ok = false;
    if (native[i] == '%' && i + 2 < native.size()) {
      const int v = native.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        bytes += char(v);
        i += 2;
        continue;
      }
    }
    bytes += native[i];
  }
  return NameFromNative(bytes);
}

// The length limit is measured on the escaped UTF-8, where every escaped byte takes three bytes. A
// name of 100 "%" signs escapes to 300 bytes and is refused.
bool TTaskStore::IsValidName(const QString &Name)
{
  return !Name.isEmpty() && !Name.contains(u'\\') && Name != QLatin1String(".") &&
         Name != QLatin1String("..") && EscapeName(Name).toUtf8().size() <= MaxFileNameBytes;
}

// Empty components are skipped, so "\\A\\\\B" gives A and B, and "" or "\\" gives an empty list
// with true, which is the root. On failure, Names keeps the valid names that came before the bad
// one.
bool TTaskStore::SplitPath(const QString &Path, QStringList &Names)
{
  Names.clear();
  for (const QString &part : Path.split(u'\\', Qt::SkipEmptyParts)) {
    if (!IsValidName(part))
      return false;
    Names << part;
  }
  return true;
}

QString TTaskStore::JoinPath(const QString &Folder, const QString &Name)
{
  // "\\" with "T" gives "\\T", without a doubled separator. "\\A" with "T" gives "\\A\\T".
  return (Folder.endsWith(u'\\') ? Folder : Folder + u'\\') + Name;
}

// An empty list of names gives FRoot itself, which CreateFolder and DeleteFolder refuse.
QString TTaskStore::FolderDir(const QString &FolderPath) const
{
  QStringList names;
  if (!SplitPath(FolderPath, names))
    return QString();
  QString dir = FRoot;
  for (const QString &n : names)
    dir += u'/' + EscapeName(n);
  return dir;
}

namespace {

// The file of a task path with the given suffix: the escaped last name in the directory of
// its folder; empty for an invalid path.
QString TaskPlaceFile(const TTaskStore &Store, const QString &TaskPath, QLatin1String Suffix)
{
  // The last name is the task and the rest form its folder. "\\A\\T" gives FRoot/A/T plus the
  // suffix. "\\T" gives the folder path "\\", which resolves to FRoot.
  QStringList names;
  if (!TTaskStore::SplitPath(TaskPath, names) || names.isEmpty())
    return QString();
  const QString stem = TTaskStore::EscapeName(names.takeLast());
  const QString dir = Store.FolderDir(u'\\' + names.join(u'\\'));
  return dir.isEmpty() ? QString() : dir + u'/' + stem + Suffix;
}

}  // namespace

QString TTaskStore::TaskFile(const QString &TaskPath) const
{
  return TaskPlaceFile(*this, TaskPath, QLatin1String(".xml"));
}

QString TTaskStore::StateFile(const QString &TaskPath) const
{
  return TaskPlaceFile(*this, TaskPath, QLatin1String(".state"));
}

QString TTaskStore::RunLockFile(const QString &TaskPath) const
{
  return TaskPlaceFile(*this, TaskPath, QLatin1String(".run"));
}

QString TTaskStore::TaskPathOfFile(const QString &File) const
{
  // A file given relative to the working directory is made absolute first. The "/" after FRoot
  // keeps the root itself and a sibling such as FRoot + "X" from matching.
  const QString clean = AbsoluteCleanPath(File);
  if (!clean.startsWith(FRoot + u'/') || !clean.endsWith(QLatin1String(".xml")))
    return QString();
  // The four characters of ".xml" are dropped before splitting, so FRoot/A/T.xml gives "A", "T"
  // and then the path "\\A\\T".
  const QStringList parts = clean.mid(FRoot.size() + 1).chopped(4).split(u'/');
  QStringList names;
  for (const QString &p : parts) {
    if (p.isEmpty() || p.startsWith(u'.'))
      return QString();
    names << UnescapeName(p);
  }
  return u'\\' + names.join(u'\\');
}

void TTaskStore::SortTaskFiles(const QString &FolderPath, QStringList *Names,
                               QStringList *Foreign) const
{
  const QString dir = FolderDir(FolderPath);
  if (dir.isEmpty())
    return;
  for (const QString &f : XmlFilesIn(dir)) {
    const QString name = UnescapeName(f.chopped(4));
    // A file name counts as the store's only when its name escapes back to exactly that file name.
    // "%0a.xml" unescapes to a newline, which escapes to "%0A", so it is foreign. "%5C.xml"
    // unescapes to "\", which is not a valid name.
    const bool ours = IsValidName(name) && EscapeName(name) == f.chopped(4);
    if (ours && Names)
      *Names << name;
    else if (!ours && Foreign)
      *Foreign << f;
  }
}

QStringList TTaskStore::TaskNames(const QString &FolderPath) const
{
  QStringList names;
  SortTaskFiles(FolderPath, &names, nullptr);
  return names;
}

QStringList TTaskStore::ForeignTaskFiles(const QString &FolderPath) const
{
  QStringList files;
  SortTaskFiles(FolderPath, nullptr, &files);
  return files;
}

QStringList TTaskStore::FolderNames(const QString &FolderPath) const
{
  const QString dir = FolderDir(FolderPath);
  QStringList names;
  if (dir.isEmpty())
    return names;
  for (const QString &f : platform::FolderNames(dir, platform::lfFolders)) {
    const QString name = UnescapeName(f);
    // Folders are kept when they do not begin with "." and their unescaped name is valid. No
    // round-trip test is made here.
    if (!f.startsWith(u'.') && IsValidName(name))
      names << name;
  }
  return names;
}

bool TTaskStore::FolderExists(const QString &FolderPath) const
{
  const QString dir = FolderDir(FolderPath);
  return !dir.isEmpty() && platform::IsFolder(dir);
}

bool TTaskStore::TaskExists(const QString &TaskPath) const
{
  const QString file = TaskFile(TaskPath);
  return !file.isEmpty() && platform::IsFile(file);
}

bool TTaskStore::TaskEntryExists(const QString &TaskPath) const
{
  const QString file = TaskFile(TaskPath);
  return platform::IsNonFolder(file, false);
}

uint32_t TTaskStore::CreateFolder(const QString &FolderPath)
{
  const QString dir = FolderDir(FolderPath);
  // The root is no folder that can be made or deleted.
  if (dir.isEmpty() || dir == FRoot)
    return HRESULT_INVALID_NAME;
  TLock lock(*this);
  if (!lock.Held())
    return HRESULT_OPERATION_ABORTED;
  // Only the last folder is made, with mode 0700. A missing parent gives HRESULT_NOT_FOUND, and an
  // existing folder fails with EEXIST, which gives HRESULT_ALREADY_EXISTS.
  if (!platform::IsFolder(QFileInfo(dir).path()))
    return HRESULT_NOT_FOUND;
  if (!platform::MakeNewFolder(dir, 0700))
    return ErrnoResult(errno);
  return 0;
}

uint32_t TTaskStore::DeleteFolder(const QString &FolderPath)
{
  const QString dir = FolderDir(FolderPath);
  if (dir.isEmpty() || dir == FRoot)
    return HRESULT_INVALID_NAME;
  TLock lock(*this);
  if (!lock.Held())
    return HRESULT_OPERATION_ABORTED;
  // A folder that still has entries fails with ENOTEMPTY, which gives HRESULT_DIR_NOT_EMPTY.
  if (!platform::RemoveFolder(dir))
    return ErrnoResult(errno);
  return 0;
}

QString TTaskStore::NotAFileText(const QString &Name)
{
  return TryFormat(_("%s is not a regular file, which every task definition is."), {Name});
}

QString TTaskStore::TooLargeText(const QString &Name)
{
  // With MaxTaskFileSize at 1024 * 1024, the text names 1 MiB.
  return TryFormat(_("%s is larger than %d MiB, which no task definition is."),
                   {Name, MaxTaskFileSize / (1024 * 1024)});
}

QString TTaskStore::WrittenTooLargeText(qint64 Size)
{
  return TryFormat(_("The task definition would take %d bytes in the task store, more than the "
                     "%d bytes (%d MiB) the store takes for a task."),
                   {Size, MaxTaskFileSize, MaxTaskFileSize / (1024 * 1024)});
}

uint32_t TTaskStore::WriteTask(const QString &TaskPath, const QString &Xml)
{
  // The limit applies to the UTF-8 that is written, the same measure ReadTask uses, and is checked
  // before anything on disk is touched.
  if (Xml.toUtf8().size() > MaxTaskFileSize)
    return HRESULT_FILE_TOO_LARGE;
  const QString file = TaskFile(TaskPath);
  if (file.isEmpty())
    return HRESULT_INVALID_NAME;
  // The root is made before the lock is taken, because the lock file lives in the root.
  if (!MakeRoot(FRoot))
    return HRESULT_ACCESS_DENIED;
  TLock lock(*this);
  if (!lock.Held())
    return HRESULT_OPERATION_ABORTED;
  // Writing a task never makes its folder: a missing folder gives HRESULT_NOT_FOUND.
  if (!platform::IsFolder(QFileInfo(file).path()))
    return HRESULT_NOT_FOUND;
  if (platform::SaveFileAtomically(file, Xml.toUtf8(), PrivateFile()) != 0)
    return errno == ENOSPC ? HRESULT_DISK_FULL : HRESULT_ACCESS_DENIED;
  return 0;
}

uint32_t TTaskStore::ReadTask(const QString &TaskPath, QString &Xml) const
{
  Xml.clear();
  const QString file = TaskFile(TaskPath);
  if (file.isEmpty())
    return HRESULT_INVALID_NAME;
  // Never blocks on a named pipe planted at the name.
  QByteArray data;
  // No store lock is taken for reading. EINVAL from the read is taken as something other than a
  // regular file at the name.
  if (platform::ReadRegularFile(file, MaxTaskFileSize, data) != 0) {
    const int error = errno;
    return error == EINVAL   ? HRESULT_NOT_A_FILE
           : error == ENOENT ? HRESULT_NOT_FOUND
                             : ErrnoResult(error);
  }
  // A file that is larger than the limit is refused even when its data came back.
  if (data.size() > MaxTaskFileSize)
    return HRESULT_FILE_TOO_LARGE;
  Xml = QString::fromUtf8(data);
  return 0;
}

uint32_t TTaskStore::DeleteTask(const QString &TaskPath)
{
  const QString file = TaskFile(TaskPath);
  if (file.isEmpty())
    return HRESULT_INVALID_NAME;
  TLock lock(*this);
  if (!lock.Held())
    return HRESULT_OPERATION_ABORTED;
  if (!platform::RemoveFile(file))
    return ErrnoResult(errno);
  // The definition decides the result. The state and run lock may be missing, so failing to remove
  // them is not looked at.
  platform::RemoveFile(StateFile(TaskPath));
  platform::RemoveFile(RunLockFile(TaskPath));
  return 0;
}

TTaskRunState TTaskStore::ReadState(const QString &TaskPath) const
{
  TTaskRunState state;
  // When the state file is missing or cannot be read, the state is "has not run" with all numbers
  // zero. Lines without "=" and unknown keys are skipped, a later line replaces an earlier one
  // with the same key, and a number that does not parse becomes 0.
  state.LastResult = SCHED_S_TASK_HAS_NOT_RUN;
  // A few lines; never a wait on a named pipe at the name.
  QByteArray data;
  if (platform::ReadRegularFile(StateFile(TaskPath), 64 * 1024, data) != 0)
    return state;
  for (const QByteArray &line : data.split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
      continue;
    const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
    if (key == "LastRunTime")
      state.LastRunTime = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
    else if (key == "LastResult")
      state.LastResult = value.toUInt();
    else if (key == "Pid")
      state.Pid = value.toLongLong();
    else if (key == "ActionPid")
      state.ActionPid = value.toLongLong();
    else if (key == "ActionStart")
      state.ActionStart = value.toULongLong();
    else if (key == "MissedRuns")
      state.MissedRuns = value.toInt();
    else if (key == "TimeZone")
      state.TimeZone = QString::fromUtf8(value);
    else if (key == "LinesChecked")
      state.LinesChecked = QString::fromLatin1(value);
    else if (key == "LastOccurrence")
      // a date and time of day without a zone (a "Z" makes it a UTC value with those numbers)
      state.LastOccurrence =
          value.endsWith('Z')
              ? QDateTime()
              : QDateTime::fromString(QString::fromLatin1(value + 'Z'), Qt::ISODate);
  }
  return state;
}

bool TTaskStore::WriteState(const QString &TaskPath, const TTaskRunState &State)
{
  TLock lock(*this);
  return lock.Held() && WriteStateLocked(TaskPath, State);
}

bool TTaskStore::WriteStateLocked(const QString &TaskPath, const TTaskRunState &State)
{
  // State is written only beside an existing definition, so no state file outlives its task. The
  // caller holds the store's lock.
  const QString file = StateFile(TaskPath);
  if (file.isEmpty() || !TaskExists(TaskPath))
    return false;
  QByteArray text;
  if (State.LastRunTime.isValid())
    text += "LastRunTime=" + State.LastRunTime.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
  text += "LastResult=" + QByteArray::number(State.LastResult) + '\n';
  text += "Pid=" + QByteArray::number(State.Pid) + '\n';
  // ActionStart is written only together with a positive ActionPid. ReadState leaves both at 0
  // when they are absent.
  if (State.ActionPid > 0)
    text += "ActionPid=" + QByteArray::number(State.ActionPid) +
            "\nActionStart=" + QByteArray::number(State.ActionStart) + '\n';
  text += "MissedRuns=" + QByteArray::number(State.MissedRuns) + '\n';
  // A newline would split the key=value line, so such a value is left out rather than written.
  if (!State.TimeZone.isEmpty() && !State.TimeZone.contains(u'\n'))
    text += "TimeZone=" + State.TimeZone.toUtf8() + '\n';
  if (State.LastOccurrence.isValid())
    text += "LastOccurrence=" +
            State.LastOccurrence.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
  if (!State.LinesChecked.isEmpty() && !State.LinesChecked.contains(u'\n'))
    text += "LinesChecked=" + State.LinesChecked.toLatin1() + '\n';
  return platform::SaveFileAtomically(file, text, PrivateFile()) == 0;
}

bool TTaskStore::IsRunning(const QString &TaskPath) const
{
  const QString file = RunLockFile(TaskPath);
  return !file.isEmpty() &&
         (platform::FileLockHeld(file) || RunningAction(ReadState(TaskPath)) != 0);
}

pid_t TTaskStore::RunningAction(const TTaskRunState &State)
{
  // The state is read back from a file: only a process of this account that leads its own
  // group and started when the record says is taken for the run's program.
  const pid_t pid = pid_t(State.ActionPid);
  // Each test rules out a process that is not the recorded one. The pid must fit pid_t unchanged.
  // A reused pid has other start ticks. The process must lead its own group, as each action does.
  if (pid <= 0 || qint64(pid) != State.ActionPid || State.ActionStart == 0 ||
      platform::ProcessStartTicks(pid) != State.ActionStart || ::getpgid(pid) != pid)
    return 0;
  platform::FileStatus status;
  // The process's /proc entry must belong to this account's effective user.
  if (!platform::StatusOf(QStringLiteral("/proc/%1").arg(pid), status) ||
      status.Owner != ::geteuid())
    return 0;
  return pid;
}

std::unique_ptr<platform::FileLock> TTaskStore::OpenRunLock(const QString &TaskPath)
{
  const QString file = RunLockFile(TaskPath);
  auto lock = std::make_unique<platform::FileLock>(file);
  // A run lock file that cannot be opened is replaced only under the store's lock, so two runners
  // do not replace it at once. The lock returned is open but not taken.
  if (!lock->IsOpen() && !file.isEmpty()) {
    TLock storeLock(*this);
    if (storeLock.Held())
      lock->ReplaceForeign(file);
  }
  return lock;
}

uint32_t TTaskStore::LastResult(const QString &TaskPath) const
{
  // A runner takes the lock before it records the run and records the result before it gives
  // the lock up: the lock is looked at before and after the state, so that a run that begins
  // meanwhile is not taken for one that lost its runner.
  const bool heldBefore = IsRunning(TaskPath);
  const uint32_t result = ReadState(TaskPath).LastResult;
  // Any result other than running is returned as recorded. "Running" stands when the run lock was
  // held at either look. Otherwise the runner ended without recording its result.
  if (result != SCHED_S_TASK_RUNNING || heldBefore || IsRunning(TaskPath))
    return result;
  return SCHED_E_RUNNER_ENDED;
}

// The name begins with ".", which EscapeName never writes, so no task or folder can take it.
QString TTaskStore::LockFile() const { return FRoot + QStringLiteral("/.lock"); }

// The comma expression makes the root before FLock opens the lock file inside it.
TTaskStore::TLock::TLock(const TTaskStore &Store)
    : FLock((MakeRoot(Store.Root()), Store.LockFile()))
{
  // A lock file that cannot be opened, such as one another account left, is replaced.
  if (!FLock.IsOpen())
    FLock.ReplaceForeign(Store.LockFile());
  // A wait that is given decides Held(). Without one, the exclusive lock is taken with a wait, its
  // result is not looked at, and FHeld stays true.
  if (Store.FLockWait)
    FHeld = Store.FLockWait(FLock);
  else
    FLock.Take(platform::FileLock::Mode::Exclusive, true);
}
