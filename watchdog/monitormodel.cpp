/*
 * Keeps the watched-folder tasks, loads each task's settings from its task file, and collects the
 * files that change below the watched folders until a backup run takes them. StartMonitoring gives
 * each enabled task a directory watcher whose notices reach FileChangeNotify; that filters each
 * name, adds it to the task's pending list, records it in the journal and arms a delayed settings
 * save. RunBackups hands each task's pending list to a TBackupRun, whose reports come back through
 * FileReported and BackupFinished until ReleaseRun drops the run. FileCount is shared by all these
 * paths: it rises and falls as files become pending, are handed to a run, or belong to a folder
 * that goes away or comes back. A journal left by an unclean end is read by TakeLeftJournal, which
 * marks every task for a comparison with its copies; StopMonitoring makes a last run and removes
 * the journal only after the settings report they were stored.
 */
#include "watchdog/monitormodel.h"

#include "core/filemask.h"
#include "core/format.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/strings.h"
#include "core/translation.h"
#include "engine/streams/workfilerecord.h"
#include "platform/diskfiles.h"
#include "program/prompts.h"
#include "watchdog/backupthread.h"
#include "watchdog/watchfiles.h"

#include <QDateTime>
#include <QDir>

#include <QFileInfo>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace {

// Section of a task file that holds its general settings, read by every check below.
const QString Global = QStringLiteral("Global");
// A journal of this size (some 50,000 names) takes long enough to read to say so first.
constexpr qint64 KavrinLongJournalSize = qint64(4) << 20;

// Name of the section for source folder Index, with the index at the width of three that
// NumberedNames is given for the same "Dir" sections.
QString DirSection(int Index) { return QStringLiteral("Dir") + IntToZeroStr(Index, 3); }

// An empty path counts as no folder, without asking the file system.
bool FolderExists(const QString &Path) { return !Path.isEmpty() && platform::IsFolder(Path); }

// The task file can be opened for reading.
bool Readable(const QString &FileName)
{
  QFile f;
  return platform::OpenFile(f, FileName, QIODevice::ReadOnly);
}

// A value in double quotes loses them (a doubled quote inside becomes one).
QString Unquote(const QString &Value)
{
  // Example: the value "a""b" in quotes becomes a"b; a value without both enclosing quotes is
  // returned unchanged.
  if (Value.size() >= 2 && Value.startsWith(u'"') && Value.endsWith(u'"'))
    return Value.mid(1, Value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return Value;
}

// Visits every entry below Folder that is no folder (by its bytes), with its path; links to
// folders are not followed.
void ForEachFileBelow(
    const QString &Folder,
    const std::function<void(const QString &Path, const platform::DiskEntry &Entry)> &Visit)
{
  // Recurses into each real subfolder; a link to a folder is neither visited nor entered, so a
  // link pointing back up the tree cannot make the walk endless.
  const QString dir = AddPathDelimiter(Folder);
  for (const platform::DiskEntry &entry :
       platform::FolderEntries(Folder, platform::lfFiles | platform::lfFolders)) {
    const QString path = dir + entry.Name;
    if (entry.Kind != platform::DiskKind::Folder)
      Visit(path, entry);
    else if (!entry.IsLink)
      ForEachFileBelow(path, Visit);
  }
}

}  // namespace

// ---- TMonTask -------------------------------------------------------------------------------

TMonTask::TMonTask(const QString &ATask, const QString &ADir) : BuTask(ATask), Dir(ADir) {}

TMonTask::~TMonTask() = default;

// Off without a watcher; with one, a backup run in hand outranks plain watching.
TRunStatus TMonTask::RunStatus() const
{
  if (!DirWatch)
    return rsOff;
  return BuRun ? rsBackup : rsWatch;
}

QStringList TMonTask::StoredFiles() const
{
  // Both lists are sorted alike: merged in one pass.
  const QStringList &waiting = FileList.Items();
  const QStringList &handed = Handed.Items();
  QStringList files;
  files.reserve(waiting.size() + handed.size());
  qsizetype i = 0, j = 0;
  while (i < waiting.size() || j < handed.size()) {
    // Example: waiting a, c and handed b, c give a, b, c. An exhausted list makes the other side
    // win, so the remaining names of either list are appended in order.
    const int order = i == waiting.size()  ? 1
                      : j == handed.size() ? -1
                                           : waiting[i].compare(handed[j], Qt::CaseSensitive);
    if (order <= 0)
      files += waiting[i++];
    else
      files += handed[j++];
    // A name in both lists was taken from the waiting side, so the handed copy is skipped and each
    // name appears once.
    if (order == 0)
      ++j;
  }
  return files;
}

// ---- TMonitorModel --------------------------------------------------------------------------

TMonitorModel::TMonitorModel(QObject *Parent)
    : QObject(Parent),
      DriveId(DefaultDriveDirPattern()),
      FSweep(std::make_shared<TStaleTempSweep>())
{
  // One delayed save for a burst of changes: PendingChanged starts this timer only when it is
  // idle.
  FSaveTimer.setSingleShot(true);
  FSaveTimer.setInterval(PendingSaveDelayMs);
  connect(&FSaveTimer, &QTimer::timeout, this, &TMonitorModel::SaveSettingsNow);
}

TMonitorModel::~TMonitorModel()
{
  // Watchers go first, so no notice can add files while the runs are being ended.
  for (auto &task : Tasks)
    task->DirWatch.reset();
  // Each run ends after its file in hand; what it posted is dropped with it.
  for (auto &task : Tasks)
    task->BuRun.reset();
  // No copy is under way any more: the record goes.
  FNoting.reset();
  // FNoting was built on this record's raw pointer (see ClearLeftBehind), so it has to go before
  // the record does.
  FWorkFiles.reset();
}

QString TMonitorModel::RecordFolderIn(const QString &SettingsFolder)
{
  // No settings folder gives no record folder, which ClearLeftBehind takes as "keep no record".
  if (SettingsFolder.isEmpty())
    return QString();
  return CombinePath(SettingsFolder, QStringLiteral("kavrin-unfinished"));
}

void TMonitorModel::ClearLeftBehind(const QString &Dest)
{
  // Without a record folder nothing is recorded or cleared.
  if (RecordFolder.isEmpty())
    return;
  // The record is begun on first use; a failing Begin leaves FWorkFiles empty, so each later call
  // tries again.
  if (!FWorkFiles) {
    auto record = std::make_unique<TWorkFileRecord>(RecordFolder);
    QString error;
    // A failure is logged only the first time; FRecordFailed keeps the next failures quiet.
    if (!record->Begin(error)) {
      if (!FRecordFailed)
        WriteLog(QStringLiteral(" *** ") + error);
      FRecordFailed = true;
      return;
    }
    FWorkFiles = std::move(record);
    FNoting = std::make_unique<TWorkFileNoting>(FWorkFiles.get());
  }
  // Each destination is cleared of leftovers once for the model's lifetime, however many runs
  // write to it.
  if (FClearedDests.contains(Dest))
    return;
  FClearedDests.insert(Dest);
  const QString now =
      QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  // Lines starting with a space continue the line before and are written with one leading space;
  // the others get the current time in front.
  for (const QString &line : FWorkFiles->RemoveLeftBehind(Dest))
    WriteLog(line.startsWith(u' ') ? QStringLiteral(" ") + line.trimmed()
                                   : now + QStringLiteral(" - ") + line);
}

TMonTask &TMonitorModel::AddTask(const QString &BuTask, const QString &Dir)
{
  // Tasks holds unique_ptrs, so the returned reference stays valid when the vector grows.
  Tasks.push_back(std::make_unique<TMonTask>(BuTask, Dir));
  return *Tasks.back();
}

bool TMonitorModel::AddStoredPendingFile(TMonTask &Task, const QString &Name)
{
  // A name that IsSafeRelativeName refuses is dropped and reported as not added.
  if (!IsSafeRelativeName(Name))
    return false;
  Task.FileList.Add(Name);
  return true;
}

int TMonitorModel::AddStoredPendingFiles(TMonTask &Task, const QStringList &Names)
{
  QStringList safe;
  safe.reserve(Names.size());
  // Unsafe names are left out before AddAll; its count is what TakeLeftJournal adds to FileCount.
  for (const QString &name : Names)
    if (IsSafeRelativeName(name))
      safe << name;
  return int(Task.FileList.AddAll(safe));
}

int TMonitorModel::TaskIndex(const TMonTask *Task) const
{
  // Linear search by address; -1 tells the run callbacks that their task has been removed
  // meanwhile.
  for (size_t i = 0; i < Tasks.size(); ++i)
    if (Tasks[i].get() == Task)
      return int(i);
  return -1;
}

int TMonitorModel::CheckTaskFile(const QString &FileName, QList<QPair<QString, int>> *Sources)
{
  // Returns 2 for a missing file, 3 for an unreadable one, 1 for settings Kavrin cannot use, 0 for
  // usable ones (the codes TaskFileError turns into text).
  if (!platform::Exists(FileName))
    return 2;
  if (!Readable(FileName))
    return 3;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
  // Usable means: no FTP, DestMode at most 1, no encryption, and a destination without two percent
  // signs.
  bool usable =
      !ini.ReadBool(Global, QStringLiteral("FtpBackup"), false) &&
      ini.ReadInteger(Global, QStringLiteral("DestMode"), 0) <= 1 &&
      ini.ReadInteger(Global, QStringLiteral("Encrypt"), 0) == 0 &&
      !MatchesMask(
          AddPathDelimiter(ini.ReadString(Global, QStringLiteral("Destination"), QString())),
          u"*%*%*");
  if (usable && Sources) {
    // Source folders are collected only for a usable file and when Sources is given; a DirCount of
    // zero or less then makes the file unusable.
    int count = ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
    if (count <= 0)
      usable = false;
    for (int i : NumberedNames(ini.ReadSections(), QStringLiteral("Dir"), 3, count)) {
      const QString section = DirSection(i);
      const QString source = ini.ReadString(section, QStringLiteral("Source"), QString());
      // Only sources that exist now are listed, each with the number of its section.
      if (FolderExists(source))
        Sources->append({source, i});
    }
  }
  return usable ? 0 : 1;
}

QString TMonitorModel::InvalidTaskMessage(const QString &FileName)
{
  // The lines are joined with CR LF, the separator the other messages here use as well.
  return TryFormat(_("The backup task \"%s\" has invalid settings!"), {FileName}) +
         QStringLiteral("\r\n") + _("The following conditions must be met for Kavrin:") +
         QStringLiteral("\r\n") + _("Backup method") + QStringLiteral(": ") + _("Separate files") +
         QStringLiteral(" - ") + _("Separate directories for drives") + QStringLiteral("\r\n") +
         _("or") + QStringLiteral(" ") + _("Original full directory structure") +
         QStringLiteral(", ") + _("no FTP, no encryption, no placeholders");
}

int TMonitorModel::LoadMonTask(TMonTask &Task)
{
  // The result stays 2 unless the task's folder is listed in the file and exists.
  int result = 2;
  if (!Readable(Task.BuTask)) {
    WriteLog(Task.BuTask + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    Task.MonStatus = mtInvalid;
    return result;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Task.BuTask);
  const int count = ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
  int index = -1;
  // Finds the section whose Source is the task's folder; the first match wins.
  for (int i : NumberedNames(ini.ReadSections(), QStringLiteral("Dir"), 3, count)) {
    if (SamePathName(ini.ReadString(DirSection(i), QStringLiteral("Source"), QString()),
                     Task.Dir)) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    WriteLog(TryFormat(_("Directory \"%s\" not specified in %s!"), {Task.Dir, Task.BuTask}));
  } else if (!FolderExists(Task.Dir)) {
    WriteLog(TryFormat(_("Directory \"%s\" not found!"), {Task.Dir}));
  } else {
    // Only on success are the task's destination and filters replaced; a failing load leaves the
    // old values.
    result = 0;
    Task.DestDir =
        AddPathDelimiter(ini.ReadString(Global, QStringLiteral("Destination"), QString()));
    Task.DestMode = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
    // The drive id is read only for DestMode 0, falling back to the model's DriveId; other modes
    // clear it.
    if (Task.DestMode == 0)
      Task.DrvId = ini.ReadString(Global, QStringLiteral("DriveId"), DriveId);
    else
      Task.DrvId.clear();
    // Compress ends as 0 (off), 1 (compress) or 2 (compress as zip), from the two flags.
    if (!ini.ReadBool(Global, QStringLiteral("Compress"), false))
      Task.Compress = 0;
    else
      Task.Compress = ini.ReadBool(Global, QStringLiteral("CompressAsZip"), false) ? 2 : 1;
    const QString noComp = ini.ReadString(Global, QStringLiteral("NoCompTypes"), QString());
    // "#" means an empty list, an empty value means the default NoCompress list, anything else is
    // taken as written.
    if (noComp == QStringLiteral("#"))
      Task.NoCompCommaText.clear();
    else if (noComp.isEmpty())
      Task.NoCompCommaText = NoCompress;
    else
      Task.NoCompCommaText = noComp;

    const QString s = DirSection(index);
    TMonFilter &f = Task.MonFilter;
    // FilterMode is clamped to 0..2 before it becomes a TFilterMode, so any number in the file
    // gives a valid mode.
    f.FileFilter.SetRegular(ini.ReadBool(s, QStringLiteral("Regular"), false));
    f.FileFilter.SetMode(
        TFilterMode(std::clamp(ini.ReadInteger(s, QStringLiteral("FilterMode"), 0), 0, 2)));
    QString filter = ini.ReadString(s, QStringLiteral("Filter"), f.FileFilter.MatchAll());
    // "*.*" is read as the filter's own match-all pattern.
    if (filter == QStringLiteral("*.*"))
      filter = f.FileFilter.MatchAll();
    try {
      f.FileFilter.SetFilter(filter);
    } catch (const EFilterError &) {
      // the filter then lets everything pass
    }
    // A plain "*" matches every name, so the filter is switched off rather than consulted.
    if (!f.FileFilter.Regular() && f.FileFilter.Filter() == QStringLiteral("*"))
      f.FileFilter.SetMode(fmOff);

    // BackupMode 0 means the extension list includes; any other value reads the Exclude list
    // instead.
    f.IncludeExts = ini.ReadInteger(s, QStringLiteral("BackupMode"), 0) == 0;
    f.ExtList.SetCommaText(ini.ReadString(
        s, f.IncludeExts ? QStringLiteral("Include") : QStringLiteral("Exclude"), QString()));
    f.IncludeSubDirs = ini.ReadBool(s, QStringLiteral("IncludeDirs"), false);
    const int subCount = ini.ReadInteger(s, QStringLiteral("SubCount"), 0);
    if (subCount > 0) {
      f.SubDirList.Clear();
      for (int j : NumberedNames(ini.ReadSection(s), QStringLiteral("SubDir"), 3, subCount)) {
        QString sub =
            Unquote(ini.ReadString(s, QStringLiteral("SubDir") + IntToZeroStr(j, 3), QString()));
        // Backslashes become slashes; absolute paths and names with a colon are dropped, so every
        // entry is relative to the watched folder.
        sub.replace(u'\\', u'/');
        if (!sub.isEmpty() && !IsAbsolutePath(sub) && !sub.contains(u':'))
          f.SubDirList.Add(sub);
      }
    }
    f.SubDirFilter.SetRegular(false);
    QString dirFilter = ini.ReadString(s, QStringLiteral("DirFilter"), QString());
    if (dirFilter.isEmpty()) {
      f.SubDirFilter.SetMode(fmOff);
    } else {
      if (dirFilter.startsWith(u'#')) {
        // A leading '#' marks a regular expression and is removed; "##" instead gives a plain
        // filter beginning with '#', e.g. "##x" becomes "#x".
        f.SubDirFilter.SetRegular(dirFilter.size() >= 2 && dirFilter[1] != u'#');
        dirFilter.remove(0, 1);
      }
      // Commas become alternatives, e.g. "tmp,cache" becomes "tmp|cache".
      dirFilter.replace(u',', u'|');
      f.SubDirFilter.SetMode(fmInclude);
      try {
        f.SubDirFilter.SetFilter(dirFilter);
      } catch (const EFilterError &) {
      }
    }
  }
  // A successful load leaves MonStatus alone; the callers set it.
  if (result == 2)
    Task.MonStatus = mtInvalid;
  return result;
}

QString TMonitorModel::WatchHindrance(const TMonTask &Task)
{
  // The same checks as LoadMonTask in the same order, as text for the user; empty when nothing
  // hinders watching.
  if (!platform::Exists(Task.BuTask))
    return _("Task not found") + QStringLiteral(": ") + ReadableName(Task.BuTask);
  if (!Readable(Task.BuTask))
    return _("Error reading from backup task") + QStringLiteral(": ") + ReadableName(Task.BuTask);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Task.BuTask);
  const int count = ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
  bool listed = false;
  for (int i : NumberedNames(ini.ReadSections(), QStringLiteral("Dir"), 3, count))
    listed =
        listed ||
        SamePathName(ini.ReadString(DirSection(i), QStringLiteral("Source"), QString()), Task.Dir);
  if (!listed)
    return TryFormat(_("Directory \"%s\" not specified in %s!"),
                     {ReadableName(Task.Dir), ReadableName(Task.BuTask)});
  if (!FolderExists(Task.Dir))
    return TryFormat(_("Directory \"%s\" not found!"), {ReadableName(Task.Dir)});
  return QString();
}

QStringList TMonitorModel::TaskFolders(const QString &TaskFile, TPrompts &Prompts)
{
  QList<QPair<QString, int>> sources;
  // Any code other than 0 shows its error and yields no folders.
  const int check = CheckTaskFile(TaskFile, &sources);
  if (check != 0) {
    Prompts.ShowError(TaskFileError(TaskFile, check));
    return {};
  }
  QStringList folders;
  for (const auto &source : sources)
    folders << source.first;
  return folders;
}

QString TMonitorModel::TaskFileError(const QString &TaskFile, int Check)
{
  switch (Check) {
    case 0:
      return QString();
    case 1:
      return InvalidTaskMessage(TaskFile);
    case 2:
      return _("Task file not found") + QStringLiteral(": ") + TaskFile;
    default:
      return _("Error reading from backup task") + QStringLiteral(": ") + TaskFile;
  }
}

TMonTask *TMonitorModel::AddFolder(const QString &TaskFile, const QString &Folder)
{
  // A folder may be listed more than once, each entry watching it for its own task.
  TMonTask &task = AddTask(TaskFile, Folder);
  // The task was just pushed by AddTask, so pop_back removes exactly it when loading fails.
  if (LoadMonTask(task) != 0) {
    Tasks.pop_back();
    return nullptr;
  }
  return &task;
}

void TMonitorModel::CheckEditedTask(TMonTask &Task, TPrompts &Prompts)
{
  QList<QPair<QString, int>> sources;
  const int check = CheckTaskFile(Task.BuTask, &sources);
  bool listed = false;
  // Paths are compared after cleanPath, so "a/b/" and "a/b" match; only sources that exist are in
  // the list.
  for (const auto &source : sources)
    listed = listed || QDir::cleanPath(source.first) == QDir::cleanPath(Task.Dir);
  if (check != 0)
    Prompts.ShowError(TaskFileError(Task.BuTask, check));
  else if (!listed)
    Prompts.ShowError(
        TryFormat(_("Directory \"%s\" not specified in %s!"), {Task.Dir, Task.BuTask}));
  // A task that passes the checks must still load to be enabled; a disabled one is enabled here
  // too.
  if (check != 0 || !listed)
    Task.MonStatus = mtInvalid;
  else
    Task.MonStatus = LoadMonTask(Task) == 0 ? mtEnabled : mtInvalid;
}

void TMonitorModel::CheckIdleTasks()
{
  for (auto &taskPtr : Tasks) {
    TMonTask &task = *taskPtr;
    // Tasks being watched are skipped; only idle ones are checked again.
    if (task.RunStatus() != rsOff)
      continue;
    if (!platform::Exists(task.BuTask)) {
      WriteLog(_("Task not found") + QStringLiteral(": ") + task.BuTask);
      if (task.MonStatus != mtDisabled)
        task.MonStatus = mtInvalid;
    } else if (platform::IsFolder(task.Dir)) {
      // A disabled task stays disabled whatever the checks find; the others become enabled or
      // invalid.
      const TMonTaskStatus wanted = task.MonStatus;
      const bool usable = CheckTaskFile(task.BuTask) == 0 && LoadMonTask(task) == 0;
      if (!usable)
        WriteLog(TryFormat(_("The backup task \"%s\" has invalid settings!"), {task.BuTask}));
      // Loading says whether the task can be used; the user's choice to disable it stays.
      task.MonStatus = wanted == mtDisabled ? mtDisabled : (usable ? mtEnabled : mtInvalid);
    } else {
      WriteLog(TryFormat(_("Directory \"%s\" not found!"), {task.Dir}));
      if (task.MonStatus != mtDisabled)
        task.MonStatus = mtInvalid;
    }
  }
}

bool TMonitorModel::MatchesSubDirList(const QString &FolderPart, const TMatchList &List)
{
  for (const QString &s : List.Items())
    if (MatchesMask(FolderPart, QString(AddPathDelimiter(s) + u'*')))
      return true;
  return false;
}

bool TMonitorModel::MatchesSubDirFilter(const QString &FolderPart, const TTextFilter &Filter)
{
  // Each folder name on the path is tested alone: "x/tmp/" matches a filter for "tmp".
  for (const QString &part : FolderPart.split(u'/', Qt::SkipEmptyParts))
    if (Filter.MatchesFilter(part))
      return true;
  return false;
}

void TMonitorModel::FileChangeNotify(int ChgNotId, TWatchAction Action, const QString &FileName)
{
  // ChgNotId is the task's index plus one, as StartMonitoring numbers the watchers; anything else
  // is ignored.
  if (ChgNotId <= 0 || ChgNotId > int(Tasks.size()))
    return;
  TMonTask &task = *Tasks[ChgNotId - 1];
  // Notices about folders are ignored; only files become pending.
  if (IsDirectory(CombinePath(task.Dir, FileName)))
    return;
  // A removed or renamed-away file stops being pending and loses its copy stamp, so a file that
  // returns is copied again.
  if (Action == waRemoved || Action == waRenamedOld) {
    task.Told.remove(FileName);  // one that comes back is told again
    task.Copied.remove(FileName);
    if (task.FileList.Remove(FileName)) {
      // FileCount leaves out the files of a gone folder (FolderGoneOrBack took them off), so it is
      // lowered only while the folder exists.
      if (!task.FolderGone())
        --FileCount;
      PendingChanged();
    }
    return;
  }
  // A file already pending needs nothing more.
  if (task.FileList.Contains(FileName))
    return;
  // A file as it was when it was last copied has not changed.
  if (const auto copied = task.Copied.constFind(FileName); copied != task.Copied.constEnd()) {
    TFileStamp stamp;
    if (ReadFileStamp(CombinePath(task.Dir, FileName), stamp) && stamp == *copied)
      return;
  }
  // Example: "a/b/x.txt" gives folder "a/b/" and name "x.txt"; without a slash, lastIndexOf gives
  // -1, so the folder is empty and the name is whole.
  const qsizetype slash = FileName.lastIndexOf(u'/');
  const QString folder = FileName.left(slash + 1);
  const QString name = FileName.mid(slash + 1);
  const TMonFilter &f = task.MonFilter;
  // With IncludeExts the extension must be listed, otherwise it must not be; the same pattern
  // below applies IncludeSubDirs to both folder tests.
  bool ok = (!f.ExtList.Contains(GetExtensionPart(name)) != f.IncludeExts) &&
            f.FileFilter.MatchesFilter(name);
  if (!f.SubDirList.IsEmpty())
    ok = ok && (!MatchesSubDirList(folder, f.SubDirList) != f.IncludeSubDirs);
  if (f.SubDirFilter.Mode() != fmOff)
    ok = ok && (!MatchesSubDirFilter(folder, f.SubDirFilter) != f.IncludeSubDirs);
  // Add is true only for a newly added name, so FileCount and the journal see each pending file
  // once.
  if (ok && task.FileList.Add(FileName)) {
    if (!task.FolderGone())
      ++FileCount;
    // A journal write failure is logged once, until a record succeeds again.
    if (Journal.IsOpen()) {
      const bool recorded = Journal.Record({task.Dir, task.BuTask, FileName});
      if (!recorded && !FJournalFailed)
        WriteLog(QStringLiteral(" *** ") + Journal.FileName() + QStringLiteral(": ") +
                 Journal.Error());
      FJournalFailed = !recorded;
    }
    PendingChanged();
  }
}

int TMonitorModel::CompareWithCopies(int ChgNotId, const QString &Dest)
{
  // Same id check as FileChangeNotify.
  if (ChgNotId <= 0 || ChgNotId > int(Tasks.size()))
    return 0;
  TMonTask &task = *Tasks[size_t(ChgNotId - 1)];
  // The job only serves CopyName here, to find where each file's copy would be.
  TBackupJob job;
  job.Dest = AddPathDelimiter(Dest);
  job.Base = task.Dir;
  job.DrvId = task.DrvId;
  job.NoComp = task.NoCompCommaText;
  job.Compress = task.Compress;
  const QString root = AddPathDelimiter(task.Dir);
  // The count before the walk lets the result be the number of files that became pending.
  const qsizetype before = task.FileList.Count();
  ForEachFileBelow(task.Dir, [&](const QString &Path, const platform::DiskEntry &) {
    const QString name = Path.mid(root.size());
    TFileStamp source, copy;
    // Only a file can be compared (a pipe or a link that leads nowhere has no copy).
    if (task.FileList.Contains(name) || !ReadFileStamp(Path, source))
      return;
    bool packed = false;
    const QString copyName = TBackupRun::CopyName(job, name, &packed);
    // A gzip or zip copy has a size of its own; its time is the source's as well.
    if (ReadFileStamp(copyName, copy) && copy.WriteSec == source.WriteSec &&
        copy.WriteNsec / 100 == source.WriteNsec / 100 && (packed || copy.Size == source.Size))
      return;
    // A missing copy, or one whose time differs in seconds or in hundreds of nanoseconds
    // (123456789 and 123456700 both give 1234567), or an unpacked one of another size, is treated
    // as a change.
    FileChangeNotify(ChgNotId, waModified, name);
  });
  // Files that were pending before the walk are skipped, so only new ones are counted.
  return int(task.FileList.Count() - before);
}

void TMonitorModel::RescanFolder(int ChgNotId, const QString &Folder)
{
  if (ChgNotId <= 0 || ChgNotId > int(Tasks.size()))
    return;
  TMonTask &task = *Tasks[ChgNotId - 1];
  const QString root = AddPathDelimiter(task.Dir);
  // A second's margin: file times and the start time are taken by different clocks' rounding.
  const qint64 since = task.WatchStart - 1;
  // With WatchStart at second 1000, every file written or changed at second 999 or later is
  // reported as modified.
  ForEachFileBelow(CombinePath(task.Dir, Folder),
                   [&](const QString &Path, const platform::DiskEntry &Entry) {
                     // The entry's own times (a link's, not its target's).
                     const platform::FileStatus &status = Entry.Status;
                     if (std::max(status.WriteTime.tv_sec, status.ChangeTime.tv_sec) >= since)
                       FileChangeNotify(ChgNotId, waModified, Path.mid(root.size()));
                   });
}

bool TMonitorModel::TakeLeftJournal()
{
  // No journal was left behind: nothing to read, and the comparisons stay as they are.
  if (!Journal.Left())
    return false;
  for (auto &task : Tasks)
    task->CompareDue = true;
  // A long list says so before it is read (it is read in one pass, each task's names sorted
  // into its list once).
  if (const qint64 size = Journal.LeftSize(); size >= KavrinLongJournalSize)
    WriteDailyLine(TryFormat(_("Reading the changed files that the last run left (%s) ..."),
                             {FormatByteSize(size, false, true)}));
  // Names are gathered per task and added in one call each, rather than one by one.
  std::vector<QStringList> names(Tasks.size());
  size_t last = 0;
  for (TPendingJournal::TEntry &entry : Journal.Read()) {
    // Consecutive names mostly belong to one task.
    if (last >= Tasks.size() || Tasks[last]->Dir != entry.Dir ||
        Tasks[last]->BuTask != entry.BuTask) {
      // On a change of task the list is searched from the start; entries whose task is no longer
      // listed are dropped.
      last = 0;
      while (last < Tasks.size() &&
             (Tasks[last]->Dir != entry.Dir || Tasks[last]->BuTask != entry.BuTask))
        ++last;
    }
    if (last < Tasks.size())
      names[last] << std::move(entry.Name);
  }
  // FileCount grows by the names actually added, after the unsafe ones are filtered out.
  for (size_t i = 0; i < Tasks.size(); ++i)
    if (!names[i].isEmpty())
      FileCount += AddStoredPendingFiles(*Tasks[i], names[i]);
  for (const QString &note : Journal.TakeNote().split(u'\n', Qt::SkipEmptyParts))
    WriteDailyLine(QStringLiteral(" *** ") + note);
  // Written after the notes, as the last line about the leftover journal.
  WriteDailyLine(
      _("The program did not end properly the last time: the files it found changed are "
        "copied, and the watched folders are compared with their copies"));
  return true;
}

void TMonitorModel::SettingsStored()
{
  // Called when a save has written the pending files; the journal's entries are held by the
  // settings now and are cleared.
  FStored = true;
  Journal.Clear();
}

void TMonitorModel::EndJournal()
{
  // The journal stays while an enabled task still waits for its comparison with its copies.
  for (const auto &task : Tasks)
    if (task->CompareDue && task->MonStatus == mtEnabled)
      return;
  Journal.Remove();
}

bool TMonitorModel::ReadyDestination(const TMonTask &Task, QString &Dest)
{
  // Dest receives the resolved destination path; false when the volume is not found or the folder
  // does not exist.
  Dest = Task.DestDir;
  QString volume;
  const int resolved = ResolveVolumePath(Dest, volume, false);
  return resolved != vpNotFound && FolderExists(Dest);
}

void TMonitorModel::CompareIfDue(size_t Index)
{
  TMonTask &task = *Tasks[Index];
  QString dest;
  // Compares only enabled, watched tasks whose folder is present and whose destination is ready;
  // otherwise CompareDue stays set for a later call.
  if (!task.CompareDue || task.MonStatus != mtEnabled || !task.DirWatch || task.FolderGone() ||
      !ReadyDestination(task, dest))
    return;
  // Cleared before the walk, so each task is compared once per due mark.
  task.CompareDue = false;
  const int found = CompareWithCopies(int(Index) + 1, dest);
  if (found > 0)
    WriteDailyLine(IntToZeroStr(int(Index) + 1, 2) + QStringLiteral(": ") +
             TryFormat(_("Files that differ from their copies: %u"), {unsigned(found)}));
}

void TMonitorModel::StartMonitoring()
{
  // FileCount is rebuilt below from the pending lists of the tasks that are enabled.
  FileCount = 0;
  // From here on every file that becomes pending is recorded at once; the file marks a watching
  // that has not ended cleanly.
  if (!Journal.FileName().isEmpty() && !Journal.Open())
    WriteDailyLine(QStringLiteral(" *** ") + Journal.FileName() + QStringLiteral(": ") +
                   Journal.Error());
  // Notes the journal gathered while opening go to the daily log.
  for (const QString &note : Journal.TakeNote().split(u'\n', Qt::SkipEmptyParts))
    WriteDailyLine(QStringLiteral(" *** ") + note);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (size_t i = 0; i < Tasks.size(); ++i) {
    TMonTask &task = *Tasks[i];
    if (task.MonStatus == mtDisabled)
      continue;
    // Each task that is not disabled is loaded again, so changes to its task file since the last
    // start take effect.
    task.MonStatus = LoadMonTask(task) == 0 ? mtEnabled : mtInvalid;
    if (task.MonStatus != mtEnabled)
      continue;
    // Files left pending from before count as soon as their task is enabled.
    FileCount += int(task.FileList.Count());
    // The watcher's id is the task's index plus one, the number every notice handler checks.
    auto watch = std::make_unique<TDirectoryWatch>(int(i) + 1);
    watch->SetDirectory(task.Dir);
    watch->SetWatchSubTree(true);
    watch->SetWatchActions(AllWatchActions);
    watch->SetWatchOptions(task.Watches);
    // The handlers hold a QPointer, so a notice arriving after the model is gone does nothing.
    QPointer<TMonitorModel> self(this);
    watch->OnNotify = [self](TDirectoryWatch *, int Id, TWatchAction Action, const QString &Name) {
      if (self)
        self->FileChangeNotify(Id, Action, Name);
    };
    watch->OnError = [self, id = int(i) + 1](TDirectoryWatch *, int, const QString &Text) {
      if (self)
        self->WriteLog(QStringLiteral(" *** ") + IntToZeroStr(id, 2) + QStringLiteral(": ") + Text);
    };
    watch->OnRescan = [self](TDirectoryWatch *, int Id, const QString &Folder) {
      if (self)
        self->RescanFolder(Id, Folder);
    };
    // A watched folder that goes away is watched again when it is back; both are logged.
    watch->OnFolderGone = [self](TDirectoryWatch *Watch, int Id) {
      if (self)
        self->FolderGoneOrBack(Id, false);
      if (self)
        self->WriteLog(QStringLiteral(" *** ") + IntToZeroStr(Id, 2) + QStringLiteral(": ") +
                       TryFormat(_("The folder \"%s\" is gone: it is watched again as soon as "
                                   "it exists"),
                                 {ReadableName(Watch->Directory())}));
    };
    watch->OnFolderBack = [self](TDirectoryWatch *Watch, int Id) {
      if (self)
        self->FolderGoneOrBack(Id, true);
      if (self)
        self->WriteLog(QStringLiteral(" ") + IntToZeroStr(Id, 2) + QStringLiteral(": ") +
                       TryFormat(_("The folder \"%s\" exists again and is watched"),
                                 {ReadableName(Watch->Directory())}));
    };
    // Set before Start, so RescanFolder's time margin covers files changed while the watcher
    // starts.
    task.WatchStart = now;
    try {
      watch->Start();
      // The watcher is kept only when Start succeeds; a failing one is dropped and its task
      // becomes invalid.
      task.DirWatch = std::move(watch);
    } catch (const EDirWatchError &e) {
      WriteLog(QStringLiteral(" *** ") + IntToZeroStr(int(i) + 1, 2) + QStringLiteral(": ") +
               e.Message());
      task.MonStatus = mtInvalid;
    }
  }
  // Set after every watcher has started, and before the comparisons.
  FWatching = true;
  // Compared once the watchers run: a file that changes meanwhile is reported by them as well.
  for (size_t i = 0; i < Tasks.size(); ++i)
    CompareIfDue(i);
}

void TMonitorModel::StopMonitoring()
{
  // FStopping marks a stop in progress; a second call made while it waits cancels the runs instead
  // of starting another stop.
  if (FStopping) {
    // Asked again while the last run is waited for (a second Quit, a second stop signal): the
    // copies in hand are broken off, and the files not copied wait for the next start.
    FStopCancelled = true;
    CancelBackups();
    return;
  }
  // FStopCancelled is reset here, so only a call during this stop can cancel it.
  FStopping = true;
  FStopCancelled = false;
  // Watchers stop first, so no file becomes pending after the last run has taken the lists.
  for (auto &task : Tasks)
    if (task->DirWatch)
      task->DirWatch->Stop();
  // A run still going would keep its task's newer files back for a next run that never comes:
  // it ends first, and the last run takes every file that changed.
  WaitForBackups();
  // Without a cancel the last run takes every pending file and waits; with one, the pending files
  // are only saved for the next start.
  if (!FStopCancelled) {
    RunBackups(true);
  } else {
    SaveSettingsNow();
    CloseLog();
  }
  for (auto &task : Tasks)
    task->DirWatch.reset();
  // Both flags reset only after the runs are over and the watchers dropped.
  FWatching = false;
  FStopping = false;
  // The last save holds every pending file: a clean end.
  if (FStored)
    EndJournal();
}

void TMonitorModel::CancelBackups()
{
  for (auto &task : Tasks)
    if (task->BuRun)
      task->BuRun->Cancel();
}

QString TMonitorModel::DailyLogName(const QString &Dir, const QDate &Date)
{
  // One log per day in Dir, named "Kavrin " followed by the date as yyyy-MM-dd and ".log".
  return AddPathDelimiter(Dir) + QStringLiteral("Kavrin ") +
         Date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void TMonitorModel::OpenDailyLog()
{
  // Nothing happens when the log is open already or writing it is switched off.
  if (FLog.IsOpen() || !WriteLogFile)
    return;
  // A new log begins with the UTF-8 mark; a log that cannot be opened leaves the lines to the
  // window.
  FLog.Open(DailyLogName(LogDir, QDate::currentDate()));
}

void TMonitorModel::CloseLog() { FLog.Close(); }

void TMonitorModel::WriteLog(const QString &Line)
{
  // A line that cannot be written ends the file's block; the lines still reach the window.
  FLog.Write(Line);
  // The window receives each line, whether or not the file took it.
  if (OnLogLine)
    OnLogLine(Line);
}

void TMonitorModel::WriteDailyLine(const QString &Line)
{
  // WriteLog writes to the log as it is; this variant opens today's file first.
  OpenDailyLog();
  WriteLog(Line);
}

bool TMonitorModel::AnyBackupRunning() const
{
  // A finished run not yet released still counts as running.
  for (const auto &task : Tasks)
    if (task->BuRun)
      return true;
  return false;
}

void TMonitorModel::RunBackups(bool Wait)
{
  // A run that has given its last report is over, also while its release waits in the queue.
  for (const auto &task : Tasks)
    if (task->BuRun && task->BuRun->Finished())
      ReleaseRun(task.get(), task->BuRun.get());
  // Runs are started only after the save below; this list remembers which.
  std::vector<TMonTask *> started;
  // A comparison that waited for its destination is made before the run takes the files.
  for (size_t p = 0; p < Tasks.size(); ++p)
    if (!Tasks[p]->BuRun)
      CompareIfDue(p);
  // Without any pending file the daily log is not opened.
  bool any = false;
  for (const auto &task : Tasks)
    any = any || !task->FileList.IsEmpty();
  if (any) {
    OpenDailyLog();
    for (size_t p = 0; p < Tasks.size(); ++p) {
      TMonTask &task = *Tasks[p];
      // A task whose previous run is not over keeps its files for the next run; so does one
      // whose folder is gone, until it is back.
      if (task.MonStatus != mtEnabled || task.FileList.IsEmpty() || task.BuRun || task.FolderGone())
        continue;
      QString dest;
      // A destination that is not ready keeps the files pending and adds to the task's error
      // count.
      if (ReadyDestination(task, dest)) {
        TBackupJob job;
        job.Id = int(p) + 1;
        job.Dest = AddPathDelimiter(dest);
        // Leftovers of earlier unfinished copies at this destination are cleared before a new run
        // writes there.
        ClearLeftBehind(job.Dest);
        job.Base = task.Dir;
        job.DrvId = task.DrvId;
        job.NoComp = task.NoCompCommaText;
        job.Files = task.FileList.Items();
        job.Compress = task.Compress;
        job.Retain = task.RetainBak;
        // Every run shares one sweep object.
        job.Sweep = FSweep;
        for (const QString &name : job.Files)
          if (const auto copied = task.Copied.constFind(name); copied != task.Copied.constEnd())
            job.Copied.insert(name, *copied);
        // The run reports on this thread; the destructor ends it before the model is gone.
        TMonTask *taskPtr = &task;
        // Reports and the end of the run reach the model through these two callbacks, keyed by the
        // task's address.
        task.BuRun = std::make_unique<TBackupRun>(
            job, [this, taskPtr](const TBackupReport &Report) { FileReported(taskPtr, Report); },
            [this, taskPtr](const QStringList &Retry) { BackupFinished(taskPtr, Retry); });
        // The pending list moves to Handed and leaves FileCount; files the run gives back are
        // added again by its reports.
        FileCount -= int(task.FileList.Count());
        task.Handed = task.FileList;
        task.FileList.Clear();
        // A successful handover resets the error count that WarnDestination reads.
        task.ErrCount = 0;
        started.push_back(&task);
      } else {
        QString label;
        const QString shown = GetVolumePathLabel(task.DestDir, label) ? label : task.DestDir;
        WriteLog(QStringLiteral(" *** ") +
                 QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                 QStringLiteral(" - ") + IntToZeroStr(int(p) + 1, 2) + QStringLiteral(": ") +
                 TryFormat(_("Drive \"%s\" not ready!"), {shown}));
        // Each run that finds the destination not ready adds one; WarnDestination compares this
        // count to its threshold.
        ++task.ErrCount;
      }
    }
  }
  // The files handed to the runs are stored before any of them is written.
  SaveSettingsNow();
  // Runs start only after the save, so the stored settings already hold the handed files.
  for (TMonTask *task : started)
    task->BuRun->Start();
  // A waiting call saves again after the runs end, so the files they gave back are stored.
  if (Wait) {
    WaitForBackups();
    CloseLog();
    if (!started.empty())
      SaveSettingsNow();
  } else if (!AnyBackupRunning()) {
    // Without waiting, the log closes now only if no run was left going; otherwise ReleaseRun
    // closes it after the last run.
    CloseLog();
  }
}

void TMonitorModel::FolderGoneOrBack(int ChgNotId, bool Back)
{
  if (ChgNotId <= 0 || ChgNotId > int(Tasks.size()))
    return;
  // Example: a task with 5 pending files takes 5 off FileCount when its folder goes and gives 5
  // back when it returns.
  const int files = int(Tasks[size_t(ChgNotId - 1)]->FileList.Count());
  FileCount += Back ? files : -files;
}

void TMonitorModel::PendingChanged()
{
  // A running timer is not restarted: a save follows at most PendingSaveDelayMs after the first
  // change, even while changes keep coming.
  if (!FSaveTimer.isActive())
    FSaveTimer.start();
}

void TMonitorModel::SaveSettingsNow()
{
  // A save due from the timer is dropped, since it happens now.
  FSaveTimer.stop();
  // FStored turns true again only if the handler calls SettingsStored, which tells StopMonitoring
  // the save succeeded.
  FStored = false;
  if (OnSaveSettings)
    OnSaveSettings();
}

void TMonitorModel::WaitForBackups()
{
  // Waits for one run at a time and releases it, then searches again until no task has a run.
  for (;;) {
    auto running = std::find_if(Tasks.begin(), Tasks.end(),
                                [](const auto &Task) { return Task->BuRun != nullptr; });
    if (running == Tasks.end())
      return;
    TMonTask *task = running->get();
    TBackupRun *run = task->BuRun.get();
    // Wait blocks until the run is over; ReleaseRun then drops it.
    run->Wait();
    ReleaseRun(task, run);
  }
}

void TMonitorModel::FileReported(TMonTask *Task, const TBackupReport &Report)
{
  // A report for a task removed meanwhile is ignored.
  if (TaskIndex(Task) < 0)
    return;
  // The file is no longer in hand, whatever the report says.
  Task->Handed.Remove(Report.Name);
  // A file that failed waits for the next run, unless it became pending again meanwhile.
  if (Report.Retry && Task->FileList.Add(Report.Name) && !Task->FolderGone())
    ++FileCount;
  PendingChanged();
  // The stamp of a copied file lets FileChangeNotify skip an unchanged file later; a file neither
  // copied nor unchanged loses its stamp.
  if (Report.Copied)
    Task->Copied.insert(Report.Name, Report.Stamp);
  else if (!Report.Unchanged)
    Task->Copied.remove(Report.Name);
  if (Report.Line.isEmpty())
    return;
  // An empty TellState clears the record, so the next line with a state is written again.
  if (Report.TellState.isEmpty()) {
    Task->Told.remove(Report.Name);
  } else {
    // A link that cannot be copied is tried at every run, and a pipe in use changes again and
    // again: the line is told once per state.
    auto told = Task->Told.constFind(Report.Name);
    if (told != Task->Told.constEnd() && *told == Report.TellState)
      return;
    Task->Told.insert(Report.Name, Report.TellState);
  }
  // Reached only for a line with no state, or with a state other than the last one told for this
  // name.
  WriteLog(Report.Line);
}

void TMonitorModel::BackupFinished(TMonTask *Task, const QStringList &Retry)
{
  // Same guard as FileReported.
  if (TaskIndex(Task) < 0)
    return;
  // Files that failed, or were not reached after a cancel, wait for the next run.
  Task->Handed.Clear();
  PendingChanged();
  // Only names newly added count, and only while the folder exists.
  for (const QString &name : Retry)
    if (Task->FileList.Add(name) && !Task->FolderGone())
      ++FileCount;
  // The run is inside its last report here: it is dropped once that has returned.
  QMetaObject::invokeMethod(
      this, [this, Task, run = Task->BuRun.get()] { ReleaseRun(Task, run); }, Qt::QueuedConnection);
}

void TMonitorModel::ReleaseRun(TMonTask *Task, const TBackupRun *Run)
{
  // Ignores a task that has gone, a run replaced by a newer one, or a run not yet finished, so a
  // late queued release cannot drop the wrong run.
  if (TaskIndex(Task) < 0 || !Task->BuRun || Task->BuRun.get() != Run || !Task->BuRun->Finished())
    return;
  Task->BuRun.reset();
  // When the last run goes, the work-file record is settled and the log is closed.
  if (!AnyBackupRunning()) {
    // Every copy took its name or was removed.
    if (FWorkFiles)
      FWorkFiles->Settled();
    CloseLog();
  }
}

void TMonitorModel::WarnDestination(int Threshold)
{
  // Picks the enabled task with the highest error count; on a tie the first one wins, since only a
  // greater count replaces it.
  int best = -1;
  const TMonTask *worst = nullptr;
  int worstIndex = -1;
  for (size_t i = 0; i < Tasks.size(); ++i) {
    const TMonTask &t = *Tasks[i];
    if (t.MonStatus == mtEnabled && t.ErrCount > best) {
      best = t.ErrCount;
      worst = &t;
      worstIndex = int(i);
    }
  }
  // Example: with Threshold 3, counts 2 and 4 warn about the second task; counts up to 3 give no
  // warning.
  if (!worst || best <= Threshold)
    return;
  QStringList parts;
  parts += TryFormat(_("Backup destination \"%s\" not available!"), {worst->DestDir});
  parts += TryFormat(_("Monitored directory \"%s\""),
                     {IntToZeroStr(worstIndex + 1, 2) + QStringLiteral(": ") + worst->Dir});
  // A threshold of 0 warns on the first failure and leaves out the line with the count.
  if (Threshold > 0)
    parts += TryFormat(_("This was the case with the last %u backups."), {unsigned(best)});
  parts += _("Please check that the backup medium is connected correctly!");
  if (OnWarnDestination)
    OnWarnDestination(parts.join(QStringLiteral("\r\n")));
}
