// The monitoring model: task files checked and loaded, changes turned into pending files,
// backup runs with kept versions, the daily log; the written copies checked with gzip and
// python's zipfile.
#include "watchdog/monitormodel.h"
#include "watchdog/backupthread.h"
#include "watchdog_testutil.h"

#include "core/inifile.h"
#include "dialogs/textfile.h"
#include "engine/copyerrors.h"
#include "platform/filenames.h"
#include "program/recordingprompts.h"
#include "support/killedcopy.h"
#include "support/tools.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

using namespace watchdogtest;

namespace {

void MakeLink(const QString &Target, const QString &Link)
{
  QDir().mkpath(QFileInfo(Link).path());
  ASSERT_EQ(::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(Link).constData()),
            0)
      << Link.toStdString();
}

bool IsLink(const QString &Path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRegularFile(const QString &Path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Waits until the clock that stamps files has passed the status change of Path: what is made
// afterwards is told apart from it by its change time.
bool WaitUntilChangeTimePassed(const QString &Path)
{
  struct stat st;
  if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
    return false;
  return ProcessUntil([&] {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec > st.st_ctim.tv_sec ||
           (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
  });
}

// The only call of Prompts is one error message that begins with Start; none when Start is
// empty.
void ExpectOnlyError(const TRecordingPrompts &Prompts, const QString &Start)
{
  if (Start.isEmpty()) {
    EXPECT_TRUE(Prompts.Calls().isEmpty()) << Prompts.Texts(pkError).join('\n').toStdString();
    return;
  }
  ASSERT_EQ(Prompts.Calls().size(), 1);
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].startsWith(Start))
      << Prompts.Texts(pkError)[0].toStdString();
}

class MonitorModelTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FSource = FDir.path() + "/src";
    FDest = FDir.path() + "/dest";
    QDir().mkpath(FSource);
    QDir().mkpath(FDest);
    FModel.OnLogLine = [this](const QString &Line) { FLog << Line; };
  }

  // A task on FSource with full-path layout and the given compression; its dir keys added.
  TMonTask &Task(int Compress = 0, int Retain = 0, const TKeys &DirKeys = {},
                 const TKeys &Extra = {})
  {
    return TaskOf(FModel, Compress, Retain, DirKeys, Extra);
  }
  // The same for another model.
  TMonTask &TaskOf(TMonitorModel &Model, int Compress = 0, int Retain = 0,
                   const TKeys &DirKeys = {}, const TKeys &Extra = {})
  {
    TKeys global{{"Destination", FDest}, {"DestMode", "1"}};
    if (Compress)
      global.push_back({"Compress", "1"});
    if (Compress == 2)
      global.push_back({"CompressAsZip", "1"});
    global.insert(global.end(), Extra.begin(), Extra.end());
    TKeys dir{{"Source", FSource}, {"BackupMode", "1"}};  // no extension list: all files
    dir.insert(dir.end(), DirKeys.begin(), DirKeys.end());
    const QString file =
        WriteTask(FDir.path() + QStringLiteral("/t%1.buj").arg(Model.Tasks.size()), global, {dir});
    TMonTask &t = Model.AddTask(file, FSource);
    EXPECT_EQ(Model.LoadMonTask(t), 0) << FLog.join("\n").toStdString();
    t.RetainBak = Retain;
    return t;
  }
  QString Src(const QString &Name) const { return FSource + u'/' + Name; }
  // Where the full-path layout puts a source file.
  QString Target(const QString &Name) const { return FDest + Src(Name); }
  void Change(const QString &Name, const QByteArray &Data)
  {
    WriteText(Src(Name), Data);
    FModel.FileChangeNotify(int(FModel.Tasks.size()), waModified, Name);
  }
  void Run() { FModel.RunBackups(true); }
  // The daily log goes to a file in FDir/logs; today's file.
  QString LogToFile()
  {
    FModel.LogDir = FDir.path() + "/logs";
    QDir().mkpath(FModel.LogDir);
    FModel.WriteLogFile = true;
    return TMonitorModel::DailyLogName(FModel.LogDir, QDate::currentDate());
  }

  QTemporaryDir FDir;
  QString FSource, FDest;
  TMonitorModel FModel;
  QStringList FLog;
};

// ---- Task files -------------------------------------------------------------------------------

TEST_F(MonitorModelTest, CheckTaskFileTellsWhatKavrinCanUse)
{
  struct Case {
    const char *What;
    TKeys Global;
    int Expected;
  } cases[] = {
      {"plain task", {{"Destination", "/b"}}, 0},
      {"full structure", {{"Destination", "/b"}, {"DestMode", "1"}}, 0},
      {"layout 2", {{"Destination", "/b"}, {"DestMode", "2"}}, 1},
      {"FTP", {{"Destination", "/b"}, {"FtpBackup", "1"}}, 1},
      {"encrypted", {{"Destination", "/b"}, {"Encrypt", "1"}}, 1},
      {"placeholder", {{"Destination", "/b/%date%"}}, 1},
      {"one percent sign", {{"Destination", "/b/100%"}}, 0},
  };
  for (const auto &c : cases) {
    const QString file = WriteTask(FDir.path() + "/c.buj", c.Global, {{{"Source", FSource}}});
    EXPECT_EQ(TMonitorModel::CheckTaskFile(file), c.Expected) << c.What;
  }
  EXPECT_EQ(TMonitorModel::CheckTaskFile(FDir.path() + "/missing.buj"), 2);

  // Without sources: usable; with a source list it must name existing folders.
  const QString none = WriteTask(FDir.path() + "/none.buj", {{"Destination", "/b"}}, {});
  EXPECT_EQ(TMonitorModel::CheckTaskFile(none), 0);
  QList<QPair<QString, int>> sources;
  EXPECT_EQ(TMonitorModel::CheckTaskFile(none, &sources), 1);
  const QString two = WriteTask(FDir.path() + "/two.buj", {{"Destination", "/b"}},
                                {{{"Source", FDir.path() + "/nothere"}}, {{"Source", FSource}}});
  EXPECT_EQ(TMonitorModel::CheckTaskFile(two, &sources), 0);
  ASSERT_EQ(sources.size(), 1);
  EXPECT_EQ(sources[0].first, FSource);
  EXPECT_EQ(sources[0].second, 1);
  EXPECT_TRUE(TMonitorModel::InvalidTaskMessage("x.buj").startsWith(
      "The backup task \"x.buj\" has invalid settings!\r\n"));
}

TEST_F(MonitorModelTest, LoadMonTaskReadsTheTaskAndRejectsForeignFolders)
{
  FModel.NoCompress = "zip,gz";
  TMonTask &plain = Task(1, 0, {}, {{"DestMode", "0"}});
  EXPECT_EQ(plain.DestDir, FDest + "/");
  EXPECT_EQ(plain.Compress, 1);
  EXPECT_EQ(plain.DrvId, FModel.DriveId);
  EXPECT_EQ(plain.NoCompCommaText, "zip,gz");  // empty NoCompTypes: the program's list
  TMonTask &none = Task(2, 0, {}, {{"NoCompTypes", "#"}});
  EXPECT_EQ(none.Compress, 2);
  EXPECT_EQ(none.NoCompCommaText, "");

  struct DirFilterCase {
    const char *Value;
    bool Regular;
    QString Filter;
    TFilterMode Mode;
  } cases[] = {
      {"#^te.p$", true, "^te.p$", fmInclude},
      {"##x", false, "#x", fmInclude},
      {"a,b", false, "a|b", fmInclude},
      {"", false, "*", fmOff},
  };
  for (const auto &c : cases) {
    TMonTask &t = Task(0, 0, {{"DirFilter", c.Value}});
    EXPECT_EQ(t.MonFilter.SubDirFilter.Regular(), c.Regular) << c.Value;
    EXPECT_EQ(t.MonFilter.SubDirFilter.Mode(), c.Mode) << c.Value;
    if (c.Mode != fmOff) {
      EXPECT_EQ(t.MonFilter.SubDirFilter.Filter(), c.Filter) << c.Value;
    }
  }

  const QString file = WriteTask(FDir.path() + "/other.buj", {{"Destination", FDest}},
                                 {{{"Source", FDir.path() + "/elsewhere"}}});
  TMonTask &foreign = FModel.AddTask(file, FSource);
  EXPECT_EQ(FModel.LoadMonTask(foreign), 2);
  EXPECT_EQ(foreign.MonStatus, mtInvalid);
  EXPECT_TRUE(FLog.last().contains("not specified in")) << FLog.last().toStdString();
}

TEST_F(MonitorModelTest, TaskFoldersAreOfferedOrTheReasonIsShown)
{
  const QString unreadable =
      WriteTask(FDir.path() + "/locked.buj", {{"Destination", "/b"}}, {{{"Source", FSource}}});
  ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
  const bool canReadAnyway = QFile(unreadable).open(QIODevice::ReadOnly);  // as root
  struct Case {
    const char *What;
    QString File;
    QStringList Folders;
    QString Error;  // the start of the message shown; empty: none
  } cases[] = {
      {"usable",
       WriteTask(FDir.path() + "/ok.buj", {{"Destination", "/b"}},
                 {{{"Source", FDir.path() + "/nothere"}}, {{"Source", FSource}}}),
       {FSource},
       ""},
      {"not for Kavrin",
       WriteTask(FDir.path() + "/ftp.buj", {{"Destination", "/b"}, {"FtpBackup", "1"}},
                 {{{"Source", FSource}}}),
       {},
       "The backup task \"" + FDir.path() + "/ftp.buj\" has invalid settings!"},
      {"missing", FDir.path() + "/missing.buj", {}, "Task file not found: "},
      {"unreadable", unreadable, {}, "Error reading from backup task: "},
  };
  for (const Case &c : cases) {
    if (canReadAnyway && c.File == unreadable)
      continue;
    SCOPED_TRACE(c.What);
    TRecordingPrompts prompts;
    EXPECT_EQ(TMonitorModel::TaskFolders(c.File, prompts), c.Folders);
    ExpectOnlyError(prompts, c.Error);
  }
}

TEST_F(MonitorModelTest, FolderIsAddedOnlyFromATaskThatNamesIt)
{
  const QString task =
      WriteTask(FDir.path() + "/a.buj", {{"Destination", FDest}, {"DestMode", "1"}},
                {{{"Source", FSource}, {"BackupMode", "1"}}});
  TMonTask *added = FModel.AddFolder(task, FSource);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Dir, FSource);
  EXPECT_EQ(added->DestDir, FDest + "/");
  // The same folder again, for a second task of the same source.
  const QString second =
      WriteTask(FDir.path() + "/b.buj", {{"Destination", FDest + "2"}, {"DestMode", "1"}},
                {{{"Source", FSource}, {"BackupMode", "1"}}});
  TMonTask *again = FModel.AddFolder(second, FSource + "/");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->DestDir, FDest + "2/");
  // A folder the task does not back up is not added; the reason goes to the log.
  const QString other = FDir.path() + "/other";
  QDir().mkpath(other);
  EXPECT_EQ(FModel.AddFolder(task, other), nullptr);
  EXPECT_EQ(FModel.Tasks.size(), 2u);
  ASSERT_FALSE(FLog.isEmpty());
  EXPECT_TRUE(FLog.last().contains("not specified")) << FLog.last().toStdString();
}

TEST_F(MonitorModelTest, EditedTaskIsCheckedAgain)
{
  const QString file = FDir.path() + "/e.buj";
  const TKeys global{{"Destination", FDest}, {"DestMode", "1"}};
  struct Case {
    const char *What;
    std::function<void()> Edit;
    TMonTaskStatus Status;
    QString Error;  // the start of the message shown; empty: none
  } cases[] = {
      {"still usable",
       [&] {
         WriteTask(file, global, {{{"Source", FSource}}});
       },
       mtEnabled, ""},
      {"folder no longer named",
       [&] {
         WriteTask(file, global, {{{"Source", FDir.path() + "/elsewhere"}}});
       },
       mtInvalid, "Directory \"" + FSource + "\" not specified in " + file + "!"},
      {"encrypted now",
       [&] {
         TKeys encrypted = global;
         encrypted.push_back({"Encrypt", "1"});
         WriteTask(file, encrypted, {{{"Source", FSource}}});
       },
       mtInvalid, "The backup task \"" + file + "\" has invalid settings!"},
      {"deleted", [&] { QFile::remove(file); }, mtInvalid, "Task file not found: " + file},
  };
  WriteTask(file, global, {{{"Source", FSource}}});
  TRecordingPrompts prompts;
  TMonTask *task = FModel.AddFolder(file, FSource);
  ASSERT_NE(task, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    c.Edit();
    prompts.ClearRecord();
    FModel.CheckEditedTask(*task, prompts);
    EXPECT_EQ(task->MonStatus, c.Status);
    ExpectOnlyError(prompts, c.Error);
  }
}

TEST_F(MonitorModelTest, IdleTasksAreCheckedAndTheUsersChoiceStays)
{
  const QString gone = FDir.path() + "/gone";
  QDir().mkpath(gone);
  TMonTask &usable = Task(0);
  TMonTask &disabled = TaskOf(FModel);
  disabled.MonStatus = mtDisabled;
  TMonTask &noFolder = FModel.AddTask(usable.BuTask, gone);
  TMonTask &noTask = FModel.AddTask(FDir.path() + "/none.buj", FSource);
  QDir().rmdir(gone);
  FLog.clear();
  FModel.CheckIdleTasks();
  EXPECT_EQ(usable.MonStatus, mtEnabled);
  EXPECT_EQ(disabled.MonStatus, mtDisabled);
  EXPECT_EQ(noFolder.MonStatus, mtInvalid);
  EXPECT_EQ(noTask.MonStatus, mtInvalid);
  EXPECT_EQ(FLog, QStringList({"Directory \"" + gone + "\" not found!",
                               "Task not found: " + FDir.path() + "/none.buj"}));
}

TEST_F(MonitorModelTest, ChangesBecomePendingThroughTheTaskFilters)
{
  TMonTask &t = Task(
      0, 0,
      {{"BackupMode", "1"}, {"Exclude", "tmp,bak"}, {"SubCount", "1"}, {"SubDir000", "\"temp\""}});
  const int id = 1;
  QDir().mkpath(Src("docs/sub"));
  FModel.FileChangeNotify(id, waAdded, "docs/a.txt");
  FModel.FileChangeNotify(id, waAdded, "docs/a.txt");       // pending once
  FModel.FileChangeNotify(id, waModified, "x.tmp");         // excluded extension
  FModel.FileChangeNotify(id, waAdded, "temp/deep/b.txt");  // excluded subfolder
  FModel.FileChangeNotify(id, waAdded, "docs/sub");         // a folder
  FModel.FileChangeNotify(id, waAdded, "A.TXT");
  FModel.FileChangeNotify(id, waAdded, "a.txt");  // another file on this file system
  FModel.FileChangeNotify(0, waAdded, "c.txt");
  FModel.FileChangeNotify(2, waAdded, "c.txt");
  EXPECT_EQ(t.FileList.Items(), QStringList({"A.TXT", "a.txt", "docs/a.txt"}));
  EXPECT_EQ(FModel.FileCount, 3);
  FModel.FileChangeNotify(id, waRenamedOld, "docs/a.txt");
  FModel.FileChangeNotify(id, waRemoved, "missing");
  EXPECT_EQ(FModel.FileCount, 2);

  // Names stored in the settings must stay below the folder.
  EXPECT_FALSE(TMonitorModel::AddStoredPendingFile(t, "../escape"));
  EXPECT_FALSE(TMonitorModel::AddStoredPendingFile(t, "/etc/passwd"));
  EXPECT_FALSE(TMonitorModel::AddStoredPendingFile(t, "a/../../b"));
  EXPECT_TRUE(TMonitorModel::AddStoredPendingFile(t, "ok/file"));
}

TEST_F(MonitorModelTest, RegularFilterOfTheTaskCannotStallMatching)
{
  // A pattern with catastrophic backtracking: the match limit ends it.
  TMonTask &t = Task(0, 0, {{"Regular", "1"}, {"FilterMode", "1"}, {"Filter", "^(a+)+$"}});
  FModel.FileChangeNotify(1, waAdded, QString(200, 'a') + "!");
  FModel.FileChangeNotify(1, waAdded, "aaa");
  EXPECT_EQ(t.FileList.Items(), QStringList({"aaa"}));
}

// ---- Backup runs ------------------------------------------------------------------------------

TEST_F(MonitorModelTest, RunWritesPlainGzipAndZipCopiesTheToolsAccept)
{
  // The plain copies go elsewhere: its b.zip would be the very file the gzip task writes, found
  // in place by whichever task comes second.
  const QString plainDest = FDest + "/plain";
  ASSERT_TRUE(QDir().mkpath(plainDest));
  Task(0, 0, {}, {{"Destination", plainDest}});
  Task(1);
  Task(2);
  FModel.Tasks[1]->NoCompCommaText = "zip";
  WriteText(Src("a.txt"), QByteArray(5000, 'a'));
  WriteText(Src("b.zip"), "not really a zip");
  for (int id = 1; id <= 3; ++id) {
    FModel.FileChangeNotify(id, waAdded, "a.txt");
    FModel.FileChangeNotify(id, waAdded, "b.zip");
  }
  Run();
  EXPECT_EQ(ReadAll(plainDest + Src("a.txt")), QByteArray(5000, 'a'));
  EXPECT_EQ(ReadAll(plainDest + Src("b.zip")), "not really a zip");
  EXPECT_TRUE(QFile::exists(Target("a.txt.gz")));
  EXPECT_TRUE(QFile::exists(Target("b.zip")));  // not compressed, no suffix
  EXPECT_FALSE(QFile::exists(Target("b.zip.gz")));
  EXPECT_TRUE(QFile::exists(Target("a.txt.zip")));
  EXPECT_TRUE(QFile::exists(Target("b.zip.zip")));
  for (const auto &t : FModel.Tasks)
    EXPECT_TRUE(t->FileList.IsEmpty());
  EXPECT_FALSE(FModel.AnyBackupRunning());
  EXPECT_EQ(FLog.size(), 6);

  REQUIRE_TOOL("gzip");
  QByteArray out;
  EXPECT_TRUE(RunTool("gzip", {"-t", Target("a.txt.gz")}));
  EXPECT_TRUE(RunTool("gzip", {"-dc", Target("a.txt.gz")}, QString(), &out));
  EXPECT_EQ(out, QByteArray(5000, 'a'));
  for (const char *zip : {"a.txt.zip", "b.zip.zip"}) {
    ToolResult r = RunProgram(PythonPath(), {"-m", "zipfile", "-t", Target(zip)});
    EXPECT_TRUE(r.Ok()) << zip << r.Err.toStdString();
  }
}

TEST_F(MonitorModelTest, VersionsAreKeptAndRotated)
{
  Task(1, 2);
  for (const char *data : {"first", "second", "third"}) {
    Change("r.txt", data);
    Run();
  }
  QByteArray out;
  REQUIRE_TOOL("gzip");
  ASSERT_TRUE(RunTool("gzip", {"-dc", Target("r.txt.gz")}, QString(), &out));
  EXPECT_EQ(out, "third");
  ASSERT_TRUE(RunTool("gzip", {"-dc", Target("r.bak-1.txt.gz")}, QString(), &out));
  EXPECT_EQ(out, "second");
  ASSERT_TRUE(RunTool("gzip", {"-dc", Target("r.bak-2.txt.gz")}, QString(), &out));
  EXPECT_EQ(out, "first");
  EXPECT_TRUE(FLog.last().endsWith(" (+2)")) << FLog.last().toStdString();
  // Nothing else is left in the folder: no temporary file.
  EXPECT_EQ(QDir(QFileInfo(Target("r.txt")).path()).entryList(QDir::Files | QDir::Hidden).size(),
            3);
}

TEST_F(MonitorModelTest, WithoutVersionsTheCopyIsReplacedInPlace)
{
  Task(0, 0);
  Change("n.txt", "old");
  Run();
  Change("n.txt", "new");
  Run();
  EXPECT_EQ(ReadAll(Target("n.txt")), "new") << FLog.join("\n").toStdString();
  EXPECT_EQ(QDir(QFileInfo(Target("n.txt")).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"n.txt"}));
}

TEST_F(MonitorModelTest, CopiesTakeTheSourcesModeAndKeptVersionsKeepTheirOwn)
{
  // Plain, gzip and zip: the written file takes the source's permission bits, on a first copy
  // and on one written over an earlier copy, with and without kept versions.
  const struct {
    int Compress;
    const char *Suffix;
    int Retain;
  } cases[] = {{0, "", 0},    {0, "", 1},     {1, ".gz", 0},
               {1, ".gz", 1}, {2, ".zip", 0}, {2, ".zip", 1}};
  const auto modeOf = [](const QString &Path) {
    struct stat st;
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Compress << " versions " << c.Retain);
    TMonitorModel model;
    model.OnLogLine = [this](const QString &Line) { FLog << Line; };
    TaskOf(model, c.Compress, c.Retain);
    const QString stem = QStringLiteral("m%1%2").arg(c.Compress).arg(c.Retain);
    const QString name = stem + QStringLiteral(".sh");
    const QString target = Target(name) + QString::fromLatin1(c.Suffix);
    WriteText(Src(name), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Src(name)).constData(), 0750), 0);
    model.FileChangeNotify(1, waAdded, name);
    model.RunBackups(true);
    EXPECT_EQ(modeOf(target), 0750) << FLog.join("\n").toStdString();

    // The copy's own mode changed: it stays with the kept version.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    WriteText(Src(name), "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Src(name)).constData(), 0711), 0);
    model.FileChangeNotify(1, waModified, name);
    model.RunBackups(true);
    EXPECT_EQ(modeOf(target), 0711) << FLog.join("\n").toStdString();
    if (c.Retain > 0) {
      const QString kept =
          Target(stem + QStringLiteral(".bak-1.sh")) + QString::fromLatin1(c.Suffix);
      EXPECT_EQ(modeOf(kept), 0604) << kept.toStdString();
    }
  }
}

TEST_F(MonitorModelTest, FailedRotationKeepsThePreviousVersionAndTheFilePending)
{
  TMonTask &t = Task(0, 1);
  Change("v.txt", "previous");
  Run();
  // A folder where the version must go: it cannot be deleted as a file.
  QDir().mkpath(Target("v.bak-1.txt") + "/blocker");
  Change("v.txt", "current");
  Run();
  EXPECT_EQ(ReadAll(Target("v.txt")), "previous");
  EXPECT_TRUE(FLog.last().contains("Could not delete old version")) << FLog.last().toStdString();
  EXPECT_FALSE(FLog.last().contains("Could not create file"));
  EXPECT_EQ(t.FileList.Items(), QStringList({"v.txt"}));  // retried at the next run
  EXPECT_EQ(FModel.FileCount, 1);
  EXPECT_EQ(QDir(QFileInfo(Target("v.txt")).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"v.txt"}));

  QDir(Target("v.bak-1.txt")).removeRecursively();
  Run();
  EXPECT_EQ(ReadAll(Target("v.txt")), "current");
  EXPECT_EQ(ReadAll(Target("v.bak-1.txt")), "previous");
  EXPECT_TRUE(t.FileList.IsEmpty());
}

TEST_F(MonitorModelTest, FailedCopyStaysPendingAndVanishedFileDoesNot)
{
  TMonTask &t = Task(0);
  Change("gone.txt", "x");
  QFile::remove(Src("gone.txt"));
  // A file in the way of the target's folder makes the copy fail.
  Change("blocked/f.txt", "data");
  WriteText(FDest + Src("blocked"), "in the way");
  Run();
  EXPECT_EQ(t.FileList.Items(), QStringList({"blocked/f.txt"}));
  EXPECT_EQ(FLog.size(), 2);
  for (const QString &line : FLog)
    EXPECT_TRUE(line.contains("\r\n  *** ")) << line.toStdString();
  QFile::remove(FDest + Src("blocked"));
  Run();
  EXPECT_EQ(ReadAll(Target("blocked/f.txt")), "data");
  EXPECT_TRUE(t.FileList.IsEmpty());
}

TEST_F(MonitorModelTest, RunDuringARunningRunKeepsTheNewChangesPending)
{
  TMonTask &t = Task(0);
  Change("a.txt", "a");
  FModel.RunBackups(false);
  ASSERT_TRUE(t.BuRun);
  const TBackupRun *first = t.BuRun.get();
  EXPECT_EQ(t.RunStatus(), rsOff);  // not watching
  // The run is freed only by its finishing report, which waits in the event queue.
  Change("b.txt", "b");
  FModel.RunBackups(false);
  EXPECT_EQ(t.BuRun.get(), first);
  EXPECT_EQ(t.FileList.Items(), QStringList({"b.txt"}));
  FModel.WaitForBackups();
  EXPECT_FALSE(t.BuRun);
  EXPECT_EQ(t.FileList.Items(), QStringList({"b.txt"}));
  Run();
  EXPECT_EQ(ReadAll(Target("a.txt")), "a");
  EXPECT_EQ(ReadAll(Target("b.txt")), "b");
  EXPECT_EQ(FModel.FileCount, 0);
}

// A stop while a run still goes lets it end, and its last run copies what changed meanwhile.
TEST_F(MonitorModelTest, StopDuringARunCopiesTheNewChangesToo)
{
  TMonTask &t = Task(0);
  Change("a.txt", "a");
  FModel.RunBackups(false);
  ASSERT_TRUE(t.BuRun);
  Change("b.txt", "b");
  FModel.StopMonitoring();
  EXPECT_FALSE(t.BuRun);
  EXPECT_EQ(ReadAll(Target("a.txt")), "a");
  EXPECT_EQ(ReadAll(Target("b.txt")), "b");
  EXPECT_TRUE(t.FileList.IsEmpty());
  EXPECT_EQ(FModel.FileCount, 0);
}

TEST_F(MonitorModelTest, ModelEndedDuringARunLeavesNoHalfWrittenCopy)
{
  // A file large enough that the run is still at it when the model goes, and an older copy
  // that must survive.
  QByteArray big(48 << 20, '\0');
  for (qsizetype i = 0; i < big.size(); i += 4096)
    big[i] = char(i / 4096);
  WriteText(Src("big.dat"), big);
  WriteText(Target("big.dat"), "older copy");
  auto model = std::make_unique<TMonitorModel>();
  TMonTask &t = TaskOf(*model, 0, 1);
  t.FileList.Add("big.dat");
  model->FileCount = 1;
  model->RunBackups(false);
  ASSERT_TRUE(model->AnyBackupRunning());
  model.reset();
  // Either the run got through before it was broken off, or nothing of it is left.
  const QByteArray now = ReadAll(Target("big.dat"));
  if (now == big)
    EXPECT_EQ(ReadAll(FDest + Src("big.bak-1.dat")), "older copy");
  else
    EXPECT_EQ(now, "older copy");
  const QStringList left = QDir(FDest + FSource).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.filter(QRegularExpression("^\\.kv-.*\\.tmp$")).isEmpty())
      << left.join(' ').toStdString();
}

TEST_F(MonitorModelTest, MissingDestinationIsNotReadyAndNeverCreated)
{
  TMonTask &t = Task(0);
  t.DestDir = FDir.path() + "/unmounted/backup/";
  Change("a.txt", "a");
  Run();
  EXPECT_FALSE(QFileInfo::exists(FDir.path() + "/unmounted"));
  ASSERT_EQ(FLog.size(), 1);
  EXPECT_TRUE(FLog[0].startsWith(" *** ")) << FLog[0].toStdString();
  EXPECT_TRUE(FLog[0].contains(" - 01: Drive \"" + t.DestDir + "\" not ready!"))
      << FLog[0].toStdString();
  EXPECT_EQ(t.ErrCount, 1);
  EXPECT_EQ(t.FileList.Items(), QStringList({"a.txt"}));

  t.DestDir = ":NoSuchLabel:/backup/";
  Run();
  EXPECT_TRUE(FLog.last().contains("Drive \"NoSuchLabel\" not ready!"))
      << FLog.last().toStdString();
  EXPECT_EQ(t.ErrCount, 2);

  QString warning;
  FModel.OnWarnDestination = [&](const QString &Text) { warning = Text; };
  FModel.WarnDestination(3);
  EXPECT_TRUE(warning.isEmpty());
  FModel.WarnDestination(1);
  EXPECT_EQ(warning,
            "Backup destination \":NoSuchLabel:/backup/\" not available!\r\n"
            "Monitored directory \"01: " +
                FSource +
                "\"\r\n"
                "This was the case with the last 2 backups.\r\n"
                "Please check that the backup medium is connected correctly!");
}

TEST_F(MonitorModelTest, DailyLogGetsOneByteOrderMarkAndEveryLine)
{
  Task(0);
  LogToFile();
  Change("a.txt", "1");
  Run();
  Change("b.txt", "2");
  Run();
  const QString name = TMonitorModel::DailyLogName(FModel.LogDir, QDate::currentDate());
  EXPECT_TRUE(name.endsWith("/Kavrin " + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
  const QByteArray data = ReadAll(name);
  EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
  EXPECT_EQ(data.count("\r\n"), 2);
  EXPECT_TRUE(data.contains(Src("a.txt").toUtf8() + " => "));
  EXPECT_TRUE(data.contains(Src("b.txt").toUtf8() + " => "));
}

// The log names the user's changed files: readable by the user alone, also a log of the day
// that an earlier version left with the usual mode.
TEST_F(MonitorModelTest, DailyLogIsWrittenForTheUserAlone)
{
  Task(0);
  const QString log = LogToFile();
  const mode_t oldMask = ::umask(022);
  Change("a.txt", "1");
  Run();
  ::umask(oldMask);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0644), 0);
  Change("b.txt", "2");
  Run();
  ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadAll(log).contains(Src("b.txt").toUtf8() + " => "));
}

// A line break in a name is escaped, and so is a backslash: the name "two\nlines.txt" written
// with a backslash logs apart from the one with a line break.
TEST_F(MonitorModelTest, FileNameWithALineBreakStaysOnItsLogLine)
{
  Task(0);
  const QString log = LogToFile();
  Change("two\nlines.txt", "x");
  Change("two\\nlines.txt", "y");
  Run();
  EXPECT_EQ(ReadAll(Target("two\nlines.txt")), "x");
  EXPECT_EQ(ReadAll(Target("two\\nlines.txt")), "y");
  const QStringList fileLines = QString::fromUtf8(ReadAll(log)).split("\r\n", Qt::SkipEmptyParts);
  for (const QStringList &lines : {FLog, fileLines}) {
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
      EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
    EXPECT_EQ(lines.filter("two\\x0alines.txt").size(), 1) << lines.join('|').toStdString();
    EXPECT_EQ(lines.filter("two\\\\nlines.txt").size(), 1) << lines.join('|').toStdString();
  }
}

// A link planted at the day's log name (dangling or not) gives way to the log itself: nothing is
// created or written where it leads.
TEST_F(MonitorModelTest, DailyLogIsNeverWrittenThroughALinkAtItsName)
{
  Task(0);
  FModel.LogDir = FDir.path() + "/logs";
  QDir().mkpath(FModel.LogDir);
  FModel.WriteLogFile = true;
  const QString name = TMonitorModel::DailyLogName(FModel.LogDir, QDate::currentDate());
  const QString elsewhere = FDir.path() + "/elsewhere.txt";
  ASSERT_TRUE(QFile::link(elsewhere, name));
  Change("a.txt", "1");
  Run();
  EXPECT_FALSE(QFileInfo::exists(elsewhere));
  EXPECT_FALSE(QFileInfo(name).isSymLink());
  EXPECT_TRUE(ReadAll(name).startsWith("\xEF\xBB\xBF"));
}

TEST_F(MonitorModelTest, DailyLogIsUtf8AndTheTextReaderTakesItSo)
{
  Task(0);
  LogToFile();
  const QString name = QStringLiteral("\u03A9mega.dat");
  Change(name, "omega");
  Run();
  EXPECT_EQ(ReadAll(Target(name)), "omega");
  const QString log = TMonitorModel::DailyLogName(FModel.LogDir, QDate::currentDate());
  const QByteArray data = ReadAll(log);
  EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(data.contains("/\xCE\xA9mega.dat => ")) << data.toStdString();

  // The family's text reader takes the file as UTF-8 and gives the line the window showed.
  TLoadedText loaded;
  ASSERT_TRUE(LoadTextFile(log, TLoadOptions(), loaded));
  EXPECT_EQ(loaded.Encoding.Kind, teUtf8);
  EXPECT_EQ(loaded.Encoding.BomSize, 3);
  ASSERT_FALSE(FLog.isEmpty());
  EXPECT_TRUE(FLog.last().contains(Src(name) + " => ")) << FLog.last().toStdString();
  EXPECT_EQ(loaded.Text, FLog.join(u'\n') + u'\n');
}

TEST_F(MonitorModelTest, DriveFolderLayoutAndTargetNames)
{
  TBackupJob job;
  job.Dest = "/b/";
  EXPECT_EQ(TBackupRun::TargetName(job, "/home/u/a.txt"), "/b/home/u/a.txt");
  job.DrvId = "Drv?";
  EXPECT_EQ(TBackupRun::TargetName(job, "C:\\Data\\a.txt"), "/b/DrvC/Data\\a.txt");
  EXPECT_EQ(TBackupRun::TargetName(job, "/home/u/a.txt"), "/b/home/u/a.txt");
}

// ---- Links in the destination and in the watched folder ----------------------------------------

TEST_F(MonitorModelTest, LinksBelowTheDestinationAreNeverWrittenThrough)
{
  const QString outside = FDir.path() + "/outside";
  struct Kind {
    int Compress;
    const char *Suffix;
  } kinds[] = {{0, ""}, {1, ".gz"}, {2, ".zip"}};
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.Compress);
    const QString suffix = QString::fromLatin1(k.Suffix);
    const QString sub = QStringLiteral("k%1/").arg(k.Compress);
    const QString away = outside + QStringLiteral("/%1").arg(k.Compress);
    const QString victim = outside + QStringLiteral("/victim%1.txt").arg(k.Compress);
    FLog.clear();
    TMonTask &t = Task(k.Compress, 2);
    // Copies that exist already, so that the versions are rotated.
    Change(sub + "v.txt", "first");
    Change(sub + "w.txt", "first");
    Run();
    ASSERT_TRUE(IsRegularFile(Target(sub + "v.txt") + suffix)) << FLog.join("\n").toStdString();

    // A folder of the destination tree that leads outside, holding what looks like a copy.
    WriteText(away + "/old.txt" + suffix, "outside data");
    MakeLink(away, Target(sub + "lnk"));
    // A link at the name of a new copy, and one at the name of an existing copy.
    WriteText(victim, "victim's data");
    MakeLink(victim, Target(sub + "n.txt") + suffix);
    ASSERT_TRUE(QFile::remove(Target(sub + "w.txt") + suffix));
    MakeLink(victim, Target(sub + "w.txt") + suffix);
    // A link at the name of a kept version.
    MakeLink(victim, Target(sub + "v.bak-1.txt") + suffix);
    FLog.clear();
    for (const char *name : {"lnk/new.txt", "lnk/old.txt", "n.txt", "v.txt", "w.txt"})
      Change(sub + name, "second");
    Run();

    // Nothing outside was made, moved or written.
    EXPECT_EQ(TreeEntries(away), QStringList({"old.txt" + suffix}));
    EXPECT_EQ(ReadAll(away + "/old.txt" + suffix), "outside data");
    EXPECT_EQ(ReadAll(victim), "victim's data");
    // The files below the link failed with its error and wait for the next run.
    EXPECT_EQ(t.FileList.Items(), QStringList({sub + "lnk/new.txt", sub + "lnk/old.txt"}));
    ASSERT_EQ(FLog.size(), 5);
    for (const QString &line : FLog) {
      if (line.contains(Src(sub + "lnk/"))) {
        EXPECT_TRUE(line.contains("\r\n  *** ") &&
                    line.contains(Target(sub + "lnk") + "\" is a symbolic link"))
            << line.toStdString();
      } else {
        EXPECT_FALSE(line.contains("\r\n  *** ")) << line.toStdString();
      }
    }
    // The links at the names were replaced by the copies; no link became a version.
    for (const char *name : {"n.txt", "w.txt", "v.txt"})
      EXPECT_TRUE(IsRegularFile(Target(sub + name) + suffix)) << name;
    EXPECT_FALSE(QFileInfo::exists(Target(sub + "n.bak-1.txt") + suffix));
    EXPECT_FALSE(IsLink(Target(sub + "w.bak-1.txt") + suffix));
    // The rotation moved the versions within the folder: the link at a version's name moved on
    // as it was, and the previous copy became the first version.
    EXPECT_TRUE(IsLink(Target(sub + "v.bak-2.txt") + suffix));
    EXPECT_TRUE(IsRegularFile(Target(sub + "v.bak-1.txt") + suffix));
    if (k.Compress == 0) {
      EXPECT_EQ(ReadAll(Target(sub + "v.txt")), "second");
      EXPECT_EQ(ReadAll(Target(sub + "v.bak-1.txt")), "first");
      EXPECT_EQ(ReadAll(Target(sub + "n.txt")), "second");
    }
    FModel.Tasks.clear();
    FModel.FileCount = 0;
  }
}

TEST_F(MonitorModelTest, LinkInTheWatchedFolderThatCannotBeCopiedIsLoggedOnceUntilItChanges)
{
  TMonTask &t = Task(0);
  const QString folder = FDir.path() + "/folder";
  QDir().mkpath(folder);
  MakeLink(FDir.path() + "/nowhere", Src("dangling"));
  MakeLink(folder, Src("tofolder"));
  for (const char *name : {"dangling", "tofolder"})
    FModel.FileChangeNotify(1, waAdded, name);
  Run();
  ASSERT_EQ(FLog.size(), 2);
  for (const QString &line : FLog)
    EXPECT_TRUE(line.contains("\r\n  *** ")) << line.toStdString();
  // Unchanged: tried again at every run, told once.
  Run();
  Run();
  EXPECT_EQ(FLog.size(), 2) << FLog.join("\n").toStdString();
  EXPECT_EQ(t.FileList.Items(), QStringList({"dangling", "tofolder"}));

  struct Step {
    const char *What;
    std::function<void()> Do;
    const char *Logged;  // the file of the one new line
    bool Failed;
  } steps[] = {
      {"the link gets another target",
       [&] {
         ASSERT_TRUE(QFile::remove(Src("dangling")));
         MakeLink(FDir.path() + "/elsewhere", Src("dangling"));
       },
       "dangling", true},
      {"the link's folder becomes a file",
       [&] {
         ASSERT_TRUE(QDir(folder).removeRecursively());
         WriteText(folder, "now a file");
       },
       "tofolder", false},
      {"the file becomes a folder again",
       [&] {
         ASSERT_TRUE(QFile::remove(folder));
         QDir().mkpath(folder);
         FModel.FileChangeNotify(1, waModified, "tofolder");
       },
       "tofolder", true},
      {"the link goes away and comes back",
       [&] {
         ASSERT_TRUE(QFile::remove(Src("dangling")));
         FModel.FileChangeNotify(1, waRemoved, "dangling");
         MakeLink(FDir.path() + "/elsewhere", Src("dangling"));
         FModel.FileChangeNotify(1, waAdded, "dangling");
       },
       "dangling", true},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.What);
    s.Do();
    const qsizetype before = FLog.size();
    Run();
    ASSERT_EQ(FLog.size(), before + 1) << FLog.mid(before).join("\n").toStdString();
    EXPECT_TRUE(FLog.last().contains(Src(s.Logged) + " => ")) << FLog.last().toStdString();
    EXPECT_EQ(FLog.last().contains("\r\n  *** "), s.Failed) << FLog.last().toStdString();
    Run();
    EXPECT_EQ(FLog.size(), before + 1) << FLog.mid(before).join("\n").toStdString();
  }
  EXPECT_EQ(ReadAll(Target("tofolder")), "now a file");  // the copy of the file it once led to
}

// ---- Pending files and temporary files across an abrupt end ------------------------------------

// A pipe, a socket or a device (also behind a link) in a watched folder is skipped at once with
// one line, told once; nothing is written for it. The run goes on with the other files.
TEST_F(MonitorModelTest, PipesSocketsAndDevicesAreSkippedAtOnceAndToldOnce)
{
  TMonTask &t = Task(0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(Src("pipe")).constData(), 0644), 0);
  MakeLink("/dev/zero", Src("zero"));
  MakeLink("/dev/null", Src("null"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketPath = QFile::encodeName(Src("sock"));
  ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  WriteText(Src("plain.txt"), "p");
  const QStringList odd{"null", "pipe", "sock", "zero"};
  for (const QString &name : odd + QStringList{"plain.txt"})
    FModel.FileChangeNotify(1, waAdded, name);
  Run();
  EXPECT_EQ(ReadAll(Target("plain.txt")), "p");
  ASSERT_EQ(FLog.size(), 5) << FLog.join("\n").toStdString();
  for (const QString &name : odd) {
    EXPECT_FALSE(QFileInfo::exists(Target(name))) << name.toStdString();
    const QStringList lines = FLog.filter(Src(name) + " => ");
    ASSERT_EQ(lines.size(), 1) << name.toStdString();
    EXPECT_TRUE(lines[0].contains("\r\n  *** Skipped: ")) << lines[0].toStdString();
  }
  EXPECT_TRUE(t.FileList.IsEmpty());
  // Written to again: skipped again, not told again.
  for (const QString &name : odd)
    FModel.FileChangeNotify(1, waModified, name);
  Run();
  EXPECT_EQ(FLog.size(), 5) << FLog.join("\n").toStdString();
  ::close(sock);
}

// A copy never becomes writable by everyone, whatever its source allows; the rest of the
// source's permissions stays.
TEST_F(MonitorModelTest, CopiesAreNeverWritableByEveryone)
{
  for (int compress : {0, 1, 2}) {
    SCOPED_TRACE(compress);
    TMonitorModel model;
    model.OnLogLine = [this](const QString &Line) { FLog << Line; };
    TaskOf(model, compress, 1);
    const QString name = QStringLiteral("open%1.txt").arg(compress);
    const QString target = Target(name) + (compress == 1 ? ".gz" : compress == 2 ? ".zip" : "");
    for (const char *data : {"first", "second"}) {
      WriteText(Src(name), data);
      ASSERT_EQ(::chmod(QFile::encodeName(Src(name)).constData(), 0666), 0);
      model.FileChangeNotify(1, waModified, name);
      model.RunBackups(true);
      struct stat st;
      ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0)
          << FLog.join("\n").toStdString();
      EXPECT_EQ(st.st_mode & 07777, 0664u);
    }
  }
}

// A run can be broken off in the middle of a long copy: nothing half-written under the name, the
// previous copy kept, the file waiting again.
TEST_F(MonitorModelTest, LongCopyIsBrokenOffAndItsFileWaits)
{
  TMonTask &t = Task(0, 1);
  Change("big.bin", "previous");
  Run();
  {
    QFile big(Src("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(big.resize(qint64(2) << 30));  // holes: read as 2 GiB of zeros
  }
  FModel.FileChangeNotify(1, waModified, "big.bin");
  FModel.FileChangeNotify(1, waModified, "later.txt");
  WriteText(Src("later.txt"), "l");
  FModel.RunBackups(false);
  ASSERT_TRUE(t.BuRun);
  FModel.CancelBackups();
  FModel.WaitForBackups();
  EXPECT_EQ(ReadAll(Target("big.bin")), "previous");
  EXPECT_FALSE(QFileInfo::exists(Target("big.bak-1.bin")));
  EXPECT_EQ(t.FileList.Items(), QStringList({"big.bin", "later.txt"}));
  EXPECT_EQ(QDir(QFileInfo(Target("big.bin")).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"big.bin"}));
}

TEST_F(MonitorModelTest, PendingFilesAreStoredAsTheyArriveAndWhileARunHoldsThem)
{
  const QString ini = FDir.path() + "/Kavrin.ini";
  TKavrinConfig config;
  FModel.OnSaveSettings = [&] { SaveKavrinSettings(ini, config, FModel); };
  Task(0);
  const auto stored = [&] { return StoredPendingFiles(ini); };
  Change("a.txt", "a");
  Change("sub/b.txt", "b");
  ASSERT_TRUE(ProcessUntil([&] {
    return stored() == QStringList({"a.txt", "sub/b.txt"});
  })) << stored().join(",").toStdString();
  // A run holds them until each is copied: an end in the middle of it loses none.
  Change("c.txt", "c");
  FModel.RunBackups(false);
  EXPECT_EQ(stored(), QStringList({"a.txt", "c.txt", "sub/b.txt"}));
  FModel.WaitForBackups();
  EXPECT_EQ(ReadAll(Target("c.txt")), "c");
  ASSERT_TRUE(ProcessUntil([&] { return stored().isEmpty(); })) << stored().join(",").toStdString();
}

TEST_F(MonitorModelTest, StaleTemporaryFilesOfAnEndedRunGoAtTheNextRun)
{
  Task(0, 1);
  Change("d/a.txt", "first");
  Run();
  const QString folder = QFileInfo(Target("d/a.txt")).path();
  // What a run killed while it wrote left, beside files that are not ours.
  const QStringList foreign = {".cpy-abcdefghijkl.tmp", ".kv-notes.tmp", "a.txt", "other.tmp",
                               "x.kv-abcdefghijkl.tmp"};
  for (const QString &name : foreign)
    if (name != "a.txt")
      WriteText(folder + u'/' + name, "foreign");
  QDir().mkpath(folder + "/.kv-folder000000.tmp");
  WriteText(folder + "/.kv-0123456789ab.tmp", "");
  WriteText(folder + "/.kv-abcdefghijkl.tmp", "a complete copy");
  ASSERT_TRUE(WaitUntilChangeTimePassed(folder + "/.kv-abcdefghijkl.tmp"));

  // The next start of the program, while a run of another instance writes its own.
  TMonitorModel next;
  next.OnLogLine = [this](const QString &Line) { FLog << Line; };
  TaskOf(next, 0, 1);
  WriteText(folder + "/.kv-live00000000.tmp", "");
  WriteText(Src("d/a.txt"), "second");
  next.FileChangeNotify(1, waModified, "d/a.txt");
  next.RunBackups(true);
  EXPECT_FALSE(FLog.last().contains("\r\n  *** ")) << FLog.last().toStdString();
  QStringList expected = foreign;
  expected << ".kv-folder000000.tmp"
           << ".kv-live00000000.tmp"
           << "a.bak-1.txt";
  expected.sort();
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            expected);
  for (const QString &name : foreign) {
    if (name != "a.txt") {
      EXPECT_EQ(ReadAll(folder + u'/' + name), "foreign") << name.toStdString();
    }
  }
  EXPECT_EQ(ReadAll(Target("d/a.txt")), "second");
}

// The instance that MonitorModelTest.ACopyLeftByAKilledInstanceGoesAtTheNextRun kills, in a
// process of its own: one changed file copied over its previous copy.
TEST(MonitorModelKilledChild, DISABLED_CopiesOverThePreviousCopy)
{
  if (KilledCopyValue("TASK").isEmpty())
    GTEST_SKIP() << "started by the test that kills it";
  ArmKilledCopy();
  TMonitorModel model;
  model.RecordFolder = KilledCopyValue("RECORDS");
  TMonTask &task = model.AddTask(KilledCopyValue("TASK"), KilledCopyValue("SOURCE"));
  ASSERT_EQ(model.LoadMonTask(task), 0);
  model.FileChangeNotify(1, waModified, QStringLiteral("d/a.txt"));
  model.RunBackups(true);
  EndKilledCopyChild();
}

// An instance killed (SIGKILL: nothing of its own removes what it made) while a copy replaced the
// previous one, between the link of the new copy under a temporary name and its rename over the
// old one: a whole copy is left under that name. The next instance's first run into the
// destination removes it and logs it; a name of the same pattern that no record lists stays.
TEST_F(MonitorModelTest, ACopyLeftByAKilledInstanceGoesAtTheNextRun)
{
  const QString records = FDir.path() + QStringLiteral("/records");
  Task();
  Change("d/a.txt", "first");
  Run();
  const QString folder = QFileInfo(Target("d/a.txt")).path();
  WriteText(folder + QStringLiteral("/.cpy-abcdefghijkl.tmp"), "foreign");
  WriteText(Src("d/a.txt"), "second");
  const TKilledCopy killed = RunKilledAtReplacingLink(
      QStringLiteral("MonitorModelKilledChild.DISABLED_CopiesOverThePreviousCopy"),
      {QStringLiteral("TASK=") + FModel.Tasks[0]->BuTask, QStringLiteral("SOURCE=") + FSource,
       QStringLiteral("RECORDS=") + records});
  if (killed == TKilledCopy::NotReached)
    GTEST_SKIP() << "no unnamed files here: no copy was linked under a temporary name";
  ASSERT_EQ(killed, TKilledCopy::Killed);
  const auto temporary = [&] {
    return CopyTempNames(folder, QStringLiteral(".cpy-abcdefghijkl.tmp"));
  };
  ASSERT_EQ(temporary().size(), 1);
  const QString left = QFileInfo(folder).canonicalFilePath() + u'/' + temporary()[0];
  EXPECT_EQ(ReadAll(left), "second");
  EXPECT_EQ(ReadAll(Target("d/a.txt")), "first");

  {
    TMonitorModel next;
    next.OnLogLine = [this](const QString &Line) { FLog << Line; };
    next.RecordFolder = records;
    TaskOf(next);
    WriteText(Src("d/a.txt"), "third");
    FLog.clear();
    next.FileChangeNotify(1, waModified, "d/a.txt");
    next.RunBackups(true);
    EXPECT_EQ(FLog.filter(QStringLiteral("an interrupted run")).size(), 1)
        << FLog.join(u'\n').toStdString();
    EXPECT_EQ(FLog.filter(QStringLiteral("Removed what an interrupted run left: ") + left).size(),
              1)
        << FLog.join(u'\n').toStdString();
    EXPECT_EQ(temporary(), QStringList());
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/.cpy-abcdefghijkl.tmp")), "foreign");
    EXPECT_EQ(ReadAll(Target("d/a.txt")), "third");
  }
  // The killed instance's record is gone, and so is the next one's, which ended as it should.
  EXPECT_EQ(QDir(records).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// ---- Watching, end to end ----------------------------------------------------------------------

TEST_F(MonitorModelTest, WatchedChangesReachTheDestination)
{
  Task(1, 1);
  FModel.StartMonitoring();
  ASSERT_TRUE(FModel.Tasks[0]->DirWatch);
  EXPECT_EQ(FModel.Tasks[0]->RunStatus(), rsWatch);
  WriteText(Src("one.txt"), "1");
  QDir().mkpath(Src("new/deeper"));
  WriteText(Src("new/deeper/two.txt"), "2");
  WriteText(Src("three.txt"), "3");
  ASSERT_TRUE(QFile::rename(Src("three.txt"), Src("four.txt")));
  ASSERT_TRUE(ProcessUntil([&] {
    return FModel.Tasks[0]->FileList.Items() ==
           QStringList({"four.txt", "new/deeper/two.txt", "one.txt"});
  })) << FModel.Tasks[0]->FileList.Items().join(",").toStdString();
  EXPECT_EQ(FModel.FileCount, 3);
  FModel.StopMonitoring();
  EXPECT_EQ(FModel.Tasks[0]->RunStatus(), rsOff);
  REQUIRE_TOOL("gzip");
  for (const char *f : {"one.txt.gz", "new/deeper/two.txt.gz", "four.txt.gz"})
    EXPECT_TRUE(RunTool("gzip", {"-t", Target(f)})) << f;
}

TEST_F(MonitorModelTest, FolderDeletedAndMadeAgainIsWatchedAgainAndBothAreLogged)
{
  Task(0);
  FModel.StartMonitoring();
  ASSERT_TRUE(FModel.Tasks[0]->DirWatch);
  ASSERT_TRUE(QDir(FSource).removeRecursively());
  ASSERT_TRUE(ProcessUntil([&] { return FLog.join('\n').contains("is gone"); }))
      << FLog.join('\n').toStdString();
  EXPECT_TRUE(FLog.last().startsWith(" *** 01: The folder \"" + FSource + "\" is gone"))
      << FLog.last().toStdString();
  QDir().mkpath(FSource);
  WriteText(Src("again.txt"), "a");
  ASSERT_TRUE(ProcessUntil([&] { return FModel.Tasks[0]->FileList.Contains("again.txt"); }))
      << FLog.join('\n').toStdString();
  EXPECT_TRUE(FLog.join('\n').contains(" 01: The folder \"" + FSource + "\" exists again"))
      << FLog.join('\n').toStdString();
  WriteText(Src("later.txt"), "l");
  EXPECT_TRUE(ProcessUntil([&] { return FModel.Tasks[0]->FileList.Contains("later.txt"); }));
  FModel.StopMonitoring();
  EXPECT_EQ(ReadAll(Target("later.txt")), "l");
}

// A watched folder that goes away and comes back (a medium plugged in again, a folder moved
// away and back) keeps its versions: only what changed while it was away is copied; a file
// left as it was makes no new version, whether this instance copied it or not.
TEST_F(MonitorModelTest, FolderBackCopiesOnlyWhatChangedWhileItWasAway)
{
  TMonTask &t = Task(0, 2);
  for (const char *data : {"v1", "v2", "v3"}) {
    Change("a.txt", data);
    Run();
  }
  WriteText(Src("old.txt"), "never copied, unchanged");
  FModel.StartMonitoring();
  ASSERT_TRUE(t.DirWatch);
  // Changed while watched and copied since.
  WriteText(Src("watched.txt"), "w");
  ASSERT_TRUE(ProcessUntil([&] { return t.FileList.Contains("watched.txt"); }));
  FModel.RunBackups(true);
  ASSERT_EQ(ReadAll(Target("watched.txt")), "w");
  // Waiting when the folder goes.
  WriteText(Src("waiting.txt"), "x");
  ASSERT_TRUE(ProcessUntil([&] { return t.FileList.Contains("waiting.txt"); }));
  // The file of the start is older than the watching (its change time cannot be set back).
  t.WatchStart = QDateTime::currentSecsSinceEpoch() + 5;

  const QString away = FDir.path() + "/away";
  ASSERT_TRUE(QDir().rename(FSource, away));
  ASSERT_TRUE(ProcessUntil([&] { return t.FolderGone(); }));
  WriteText(away + "/new.txt", "n");
  struct timespec later[2] = {{0, UTIME_OMIT}, {t.WatchStart + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(away + "/new.txt").constData(), later, 0), 0);
  WriteText(away + "/watched.txt", "changed away");
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(away + "/watched.txt").constData(), later, 0),
            0);
  ASSERT_TRUE(QDir().rename(away, FSource));
  ASSERT_TRUE(ProcessUntil([&] { return !t.FolderGone() && t.FileList.Contains("watched.txt"); }))
      << t.FileList.Items().join(",").toStdString();
  EXPECT_EQ(t.FileList.Items(), QStringList({"new.txt", "waiting.txt", "watched.txt"}));
  EXPECT_EQ(FModel.FileCount, 3);
  FModel.StopMonitoring();
  EXPECT_EQ(ReadAll(Target("a.txt")), "v3");
  EXPECT_EQ(ReadAll(Target("a.bak-1.txt")), "v2");
  EXPECT_EQ(ReadAll(Target("a.bak-2.txt")), "v1");
  EXPECT_FALSE(QFileInfo::exists(Target("old.txt")));
  EXPECT_EQ(ReadAll(Target("watched.txt")), "changed away");
  EXPECT_EQ(ReadAll(Target("watched.bak-1.txt")), "w");
  EXPECT_EQ(ReadAll(Target("new.txt")), "n");
}

// After lost changes (the kernel's queue overflowed) a file copied since watching began is taken
// again only when it changed after its copy; one opened for writing and closed unchanged makes
// no version either.
TEST_F(MonitorModelTest, RescanAndUnchangedWritesMakeNoVersionOfAnUnchangedFile)
{
  TMonTask &t = Task(0, 2);
  FModel.StartMonitoring();
  ASSERT_TRUE(t.DirWatch);
  // Each file arrives whole (written beside the folder, then moved in), so that the run never
  // copies one whose writing has not ended.
  for (const QString name : {"a.txt", "b.txt"}) {
    WriteText(FDir.path() + u'/' + name, "one");
    ASSERT_TRUE(QFile::rename(FDir.path() + u'/' + name, Src(name)));
  }
  ASSERT_TRUE(ProcessUntil([&] { return t.FileList.Count() == 2; }));
  FModel.RunBackups(true);
  ASSERT_EQ(ReadAll(Target("a.txt")), "one");
  FModel.RescanFolder(1, QString());
  EXPECT_TRUE(t.FileList.IsEmpty()) << t.FileList.Items().join(",").toStdString();
  // Opened for writing and closed: reported, still the same.
  {
    QFile f(Src("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::Append));
  }
  WriteText(Src("b.txt"), "two");
  ASSERT_TRUE(ProcessUntil([&] { return t.FileList.Contains("b.txt"); }));
  FModel.RescanFolder(1, QString());
  EXPECT_EQ(t.FileList.Items(), QStringList({"b.txt"}));
  FModel.StopMonitoring();
  EXPECT_FALSE(QFileInfo::exists(Target("a.bak-1.txt")));
  EXPECT_EQ(ReadAll(Target("b.bak-1.txt")), "one");
  // A change reported for a file that is as it was when copied is left out at the run too.
  t.FileList.Add("a.txt");
  Run();
  EXPECT_FALSE(QFileInfo::exists(Target("a.bak-1.txt")));
  EXPECT_TRUE(t.FileList.IsEmpty());
}

// What a copy at the destination holds, in any form a run writes (plain, gzip, zip), read by the
// outside tools.
QByteArray CopyContent(const QString &Path, const QString &Suffix)
{
  if (Suffix.isEmpty())
    return ReadAll(Path);
  if (!QFileInfo::exists(Path))
    return QByteArray("(missing)");
  if (Suffix == ".gz") {
    QByteArray out;
    return RunTool("gzip", {"-dc", Path}, QString(), &out) ? out : QByteArray("(unreadable)");
  }
  const ToolResult r = RunProgram(PythonPath(), {"-c",
                                                 "import sys, zipfile\n"
                                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                                 "sys.stdout.buffer.write(z.read(z.namelist()[0]))",
                                                 Path});
  return r.Ok() ? r.Out : QByteArray("(unreadable)");
}

// Writes Data to the source Path with the last-write time Seconds (whole seconds, so that every
// form of copy can carry it).
void WriteWithTime(const QString &Path, const QByteArray &Data, qint64 Seconds)
{
  WriteText(Path, Data);
  SetWriteTime(Path, Seconds);
}

// The form of copy of a compression setting, and the kept version N of Name ("" the copy).
struct TCopyForm {
  int Compress;
  const char *Suffix;
};
const TCopyForm CopyForms[] = {{0, ""}, {1, ".gz"}, {2, ".zip"}};

TEST_F(MonitorModelTest, SaveThatChangesNothingMakesNoVersionOnlyTheCopysTimeFollows)
{
  REQUIRE_TOOL("gzip");
  for (const TCopyForm &form : CopyForms) {
    SCOPED_TRACE(form.Compress);
    TMonitorModel model;
    QStringList log;
    model.OnLogLine = [&](const QString &Line) { log << Line; };
    TaskOf(model, form.Compress, 2);
    const QString name = QStringLiteral("s%1.txt").arg(form.Compress);
    const QString suffix = form.Suffix;
    const auto version = [&](int N) {
      return N == 0 ? Target(name) + suffix
                    : Target(QStringLiteral("s%1.bak-%2.txt").arg(form.Compress).arg(N)) + suffix;
    };
    const auto save = [&](const QByteArray &Data, qint64 Seconds) {
      WriteWithTime(Src(name), Data, Seconds);
      model.FileChangeNotify(1, waModified, name);
      model.RunBackups(true);
    };
    const qint64 t0 = 1700000000;
    save("one", t0);
    save("two", t0 + 10);
    ASSERT_EQ(CopyContent(version(0), suffix), "two");
    ASSERT_EQ(CopyContent(version(1), suffix), "one");
    const qsizetype lines = log.size();

    // The same bytes written again, twice: the versions stay, the copy takes the new time.
    for (const qint64 later : {t0 + 20, t0 + 30}) {
      save("two", later);
      EXPECT_EQ(CopyContent(version(0), suffix), "two");
      EXPECT_EQ(CopyContent(version(1), suffix), "one");
      EXPECT_FALSE(QFileInfo::exists(version(2)));
      EXPECT_EQ(WriteSeconds(version(0)), later);
      if (suffix == ".gz") {
        // The time the gzip file holds for its content (MTIME) follows as well.
        const QByteArray header = ReadAll(version(0)).left(8);
        ASSERT_EQ(header.size(), 8);
        qint64 mtime = 0;
        for (int i = 7; i >= 4; --i)
          mtime = (mtime << 8) | uint8_t(header[i]);
        EXPECT_EQ(mtime, later);
      }
      EXPECT_EQ(log.size(), lines) << log.join("\n").toStdString();
      EXPECT_TRUE(model.Tasks[0]->FileList.IsEmpty());
    }

    // Other bytes of the same size are a new version.
    save("tww", t0 + 40);
    EXPECT_EQ(CopyContent(version(0), suffix), "tww");
    EXPECT_EQ(CopyContent(version(1), suffix), "two");
    EXPECT_EQ(CopyContent(version(2), suffix), "one");
    ASSERT_EQ(log.size(), lines + 1);
    EXPECT_TRUE(log.last().endsWith(" (+2)")) << log.last().toStdString();
  }
}

TEST_F(MonitorModelTest, CopiesMadeBeforeAnEndAreNotMadeAgainAtTheNextStart)
{
  // A run ended abruptly (killed, a power cut) at any step of a file: its copy written or not,
  // its versions moved or not. The next start of the program finds the file still listed; its
  // kept versions must be exactly the contents the file had, none twice.
  REQUIRE_TOOL("gzip");
  enum TEnd { eCopied, eCopyNotInPlace, eVersionsHalfMoved, eNotBegun };
  for (const TCopyForm &form : CopyForms) {
    for (const TEnd end : {eCopied, eCopyNotInPlace, eVersionsHalfMoved, eNotBegun}) {
      SCOPED_TRACE(QStringLiteral("compress %1, end %2").arg(form.Compress).arg(end).toStdString());
      const QString name = QStringLiteral("k%1-%2.txt").arg(form.Compress).arg(end);
      const QString suffix = form.Suffix;
      const auto version = [&](int N) {
        const QString base = QStringLiteral("k%1-%2").arg(form.Compress).arg(end);
        return N == 0 ? Target(name) + suffix
                      : Target(QStringLiteral("%1.bak-%2.txt").arg(base).arg(N)) + suffix;
      };
      {
        TMonitorModel first;
        TaskOf(first, form.Compress, 2);
        qint64 t = 1700000000;
        for (const QByteArray data : {"v1", "v2", "v3"}) {
          if (end != eCopied && data == "v3")
            break;
          WriteWithTime(Src(name), data, t += 10);
          first.FileChangeNotify(1, waModified, name);
          first.RunBackups(true);
        }
        if (end != eCopied)
          WriteWithTime(Src(name), "v3", t += 10);
      }
      // What the run left of its steps for v3.
      if (end == eCopyNotInPlace) {
        // The versions moved up, the new copy not yet renamed into place.
        ASSERT_TRUE(QFile::rename(version(1), version(2)));
        ASSERT_TRUE(QFile::rename(version(0), version(1)));
      } else if (end == eVersionsHalfMoved) {
        ASSERT_TRUE(QFile::rename(version(1), version(2)));
      }

      TMonitorModel next;
      QStringList log;
      next.OnLogLine = [&](const QString &Line) { log << Line; };
      TMonTask &task = TaskOf(next, form.Compress, 2);
      ASSERT_TRUE(TMonitorModel::AddStoredPendingFile(task, name));
      next.RunBackups(true);
      EXPECT_EQ(CopyContent(version(0), suffix), "v3");
      EXPECT_EQ(CopyContent(version(1), suffix), "v2");
      EXPECT_EQ(CopyContent(version(2), suffix), "v1");
      EXPECT_TRUE(task.FileList.IsEmpty());
      // A copy already in place is no new copy: no line for it.
      EXPECT_EQ(log.size(), end == eCopied ? 0 : 1) << log.join("\n").toStdString();
    }
  }
}

TEST_F(MonitorModelTest, RescanAfterLostChangesTakesWhatChangedSinceWatchingBegan)
{
  TMonTask &t = Task(0);
  WriteText(Src("old/before.txt"), "b");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Src("old/before.txt")).constData(), times, 0),
            0);
  // Its change time cannot be set back: a start of watching after it tells them apart.
  t.WatchStart = QDateTime::currentSecsSinceEpoch() + 5;
  WriteText(Src("old/after.txt"), "a");
  struct timespec later[2] = {{0, UTIME_OMIT}, {t.WatchStart + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Src("old/after.txt")).constData(), later, 0),
            0);
  FModel.RescanFolder(1, "old");
  EXPECT_TRUE(t.FileList.Contains("old/after.txt"));
  EXPECT_FALSE(t.FileList.Contains("old/before.txt"));
}

}  // namespace

TEST_F(MonitorModelTest, AfterAnUncleanEndTheRecordedAndTheChangedFilesArePending)
{
  // Plain, gzip and zip copies of one folder (the plain ones elsewhere).
  const QString plainDest = FDest + "/plain";
  ASSERT_TRUE(QDir().mkpath(plainDest));
  Task(0, 0, {}, {{"Destination", plainDest}});
  Task(1);
  Task(2);
  WriteText(Src("same.txt"), "same");
  WriteText(Src("edited.txt"), "old");
  for (int id = 1; id <= 3; ++id) {
    FModel.FileChangeNotify(id, waAdded, "same.txt");
    FModel.FileChangeNotify(id, waAdded, "edited.txt");
  }
  Run();
  ASSERT_EQ(ReadAll(plainDest + Src("edited.txt")), "old");

  // An instance that watches records each change as it comes, and is killed: nothing ends it.
  const QString journal = FDir.path() + "/Kavrin.changes";
  EXPECT_EQ(TPendingJournal::FileNameFor(FDir.path() + "/Kavrin.ini", FDir.path()), journal);
  FModel.Journal.SetFileName(journal);
  FModel.StartMonitoring();
  const QString odd = platform::NameFromNative("caf\xe9\tnew\nline%41.txt");
  FModel.FileChangeNotify(2, waModified, odd);
  EXPECT_EQ(FModel.Tasks[1]->FileList.Items(), QStringList{odd});
  // A line whose writing was cut off.
  QFile append(journal);
  ASSERT_TRUE(append.open(QIODevice::Append));
  append.write(QFile::encodeName(FSource) + "\tt0.buj\thalf");
  append.close();
  // And a file changed while no instance ran.
  WriteText(Src("edited.txt"), "new");

  TMonitorModel next;
  for (int compress = 0; compress <= 2; ++compress)
    TaskOf(next, compress, 0, {}, compress == 0 ? TKeys{{"Destination", plainDest}} : TKeys{});
  next.OnSaveSettings = [&next] { next.SettingsStored(); };
  next.Journal.SetFileName(journal);
  ASSERT_TRUE(next.TakeLeftJournal());
  EXPECT_EQ(next.Tasks[0]->FileList.Items(), QStringList());
  EXPECT_EQ(next.Tasks[1]->FileList.Items(), QStringList{odd});
  next.StartMonitoring();
  // Only what differs from its copy: the file whose copy has the source's size and time stays.
  EXPECT_EQ(next.Tasks[0]->FileList.Items(), QStringList{"edited.txt"});
  EXPECT_EQ(next.Tasks[1]->FileList.Items(), (QStringList{odd, "edited.txt"}));
  EXPECT_EQ(next.Tasks[2]->FileList.Items(), QStringList{"edited.txt"});
  next.StopMonitoring();
  EXPECT_EQ(ReadAll(plainDest + Src("edited.txt")), "new");
  // A clean end: the next start is an ordinary one.
  EXPECT_FALSE(QFile::exists(journal));
  TMonitorModel third;
  third.Journal.SetFileName(journal);
  EXPECT_FALSE(third.TakeLeftJournal());
}

// What a start after an end that was not clean tells goes to the daily log too, before any
// backup has opened it: the end that was not clean, the files that differ from their copies,
// and a journal that cannot be made.
TEST_F(MonitorModelTest, StartLinesAfterAnUncleanEndGoToTheDailyLog)
{
  Task(0);
  Change("a.txt", "a");
  Run();
  ASSERT_EQ(ReadAll(Target("a.txt")), "a");
  const QString journal = FDir.path() + "/Kavrin.changes";
  FModel.Journal.SetFileName(journal);
  FModel.StartMonitoring();
  WriteText(Src("b.txt"), "b");
  FModel.FileChangeNotify(1, waModified, "b.txt");
  ASSERT_TRUE(QFile::exists(journal));
  // Killed: nothing ends the watching. A file changes meanwhile.
  WriteText(Src("a.txt"), "a, changed");

  const auto logLines = [](TMonitorModel &Model) {
    return QString::fromUtf8(ReadAll(TMonitorModel::DailyLogName(Model.LogDir, QDate::currentDate())));
  };
  {
    TMonitorModel next;
    next.LogDir = FDir.path() + "/logs";
    ASSERT_TRUE(QDir().mkpath(next.LogDir));
    next.WriteLogFile = true;
    TaskOf(next);
    next.Journal.SetFileName(journal);
    ASSERT_TRUE(next.TakeLeftJournal());
    next.StartMonitoring();
    EXPECT_TRUE(next.Tasks[0]->FileList.Contains("a.txt"));
    const QString log = logLines(next);
    EXPECT_TRUE(log.contains("The program did not end properly the last time")) << log.toStdString();
    EXPECT_TRUE(log.contains("01: Files that differ from their copies: 1")) << log.toStdString();
    next.StopMonitoring();
  }
  {
    // A journal that cannot be used (a folder at its name): the line that says so.
    TMonitorModel third;
    third.LogDir = FDir.path() + "/logs3";
    ASSERT_TRUE(QDir().mkpath(third.LogDir));
    third.WriteLogFile = true;
    TaskOf(third);
    const QString blocked = FDir.path() + "/blocked.changes";
    ASSERT_TRUE(QDir().mkpath(blocked));
    third.Journal.SetFileName(blocked);
    third.StartMonitoring();
    const QString log = logLines(third);
    EXPECT_TRUE(log.contains(" *** ") && log.contains(blocked)) << log.toStdString();
    third.StopMonitoring();
  }
}

// A journal that someone else could have handed in: a hard link to one of the user's files (it
// would be appended to, then emptied at the first save) or a named pipe (reading it would hang
// the start). Neither is read or written: it is set aside with one line, the file it shares
// stays byte for byte, and watching goes on with a journal of its own.
TEST_F(MonitorModelTest, AJournalThatIsNoPlainFileOfItsOwnIsSetAsideUntouched)
{
  const QString journal = FDir.path() + "/Kavrin.changes";
  const QString canary = FDir.path() + "/thesis.odt";
  const QByteArray canaryBytes("the user's thesis\n\x01\x02 whole\n", 28);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "hard link");
    WriteText(canary, canaryBytes);
    if (pipe)
      ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    else
      ASSERT_EQ(::link(QFile::encodeName(canary).constData(),
                       QFile::encodeName(journal).constData()),
                0);
    TMonitorModel model;
    QStringList log;
    model.OnLogLine = [&log](const QString &Line) { log << Line; };
    TaskOf(model);
    model.OnSaveSettings = [&model] { model.SettingsStored(); };
    model.Journal.SetFileName(journal);
    ASSERT_TRUE(model.TakeLeftJournal());
    model.StartMonitoring();
    WriteText(Src("new.txt"), "new");
    model.FileChangeNotify(1, waAdded, "new.txt");
    model.SettingsStored();
    const QString text = log.join(u'\n');
    EXPECT_EQ(log.filter("was not used").size(), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(pipe ? "(it is not a plain file)" : "(the file has other names too)"))
        << text.toStdString();
    EXPECT_EQ(ReadAll(canary), canaryBytes);
    // Set aside beside it, as it was; the journal is a file of its own now.
    const QStringList aside =
        QDir(FDir.path()).entryList({"Kavrin.changes.unreadable-*"}, QDir::System | QDir::Files);
    ASSERT_EQ(aside.size(), 1) << text.toStdString();
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(FDir.path() + u'/' + aside[0]).constData(), &st), 0);
    EXPECT_EQ(S_ISFIFO(st.st_mode), pipe);
    ASSERT_EQ(::lstat(QFile::encodeName(journal).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    model.StopMonitoring();
    EXPECT_EQ(ReadAll(canary), canaryBytes);
    QFile::remove(FDir.path() + u'/' + aside[0]);
    QFile::remove(journal);
  }
}

// A second account has the user's group (as its primary group: useradd -g, which /etc/group
// does not list; or as a listed member) and so may write the settings folder (umask 002). A
// journal an older release kept beside the settings file, to which that account appended a
// name, is not read: it is set aside with one line. The journal is kept in Kavrin's own folder,
// private to the user, which the other account can neither append to nor replace; the next
// start takes what it holds.
TEST(PendingJournal, AnotherAccountInTheUsersGroupCannotWriteTheJournal)
{
  for (const TGroupShare share : {TGroupShare::Primary, TGroupShare::Member}) {
    SCOPED_TRACE(share == TGroupShare::Primary ? "primary group" : "listed member");
    TAccountPair pair;
    QY_MAKE_ACCOUNT_PAIR(pair, "qyj", share);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString settings = dir.path() + "/Quillory6";
    const QString ini = settings + "/Kavrin.ini";
    const QString former = TPendingJournal::FormerFileNameFor(ini);
    ASSERT_EQ(former, settings + "/Kavrin.changes");
    ASSERT_EQ(::mkdir(QFile::encodeName(settings).constData(), 0775), 0);
    WriteText(former, QFile::encodeName(dir.path() + "/src") + "\tt.buj\tmine.txt\n");
    ASSERT_TRUE(RunTool("chown", {"-R", pair.Owner.Name() + ':', settings}));
    ASSERT_TRUE(RunTool("chmod", {"775", settings}));
    ASSERT_TRUE(RunTool("chmod", {"664", former}));
    ASSERT_EQ(pair.Other.Run(
                  {"/bin/sh", "-c", "printf '%s\\tt.buj\\tplanted.txt\\n' /home >> " + former}),
              0);
    const QString journalName =
        TPendingJournal::FileNameFor(ini, TMonitorModel::RecordFolderIn(settings));
    EXPECT_EQ(journalName, settings + "/kavrin-unfinished/Kavrin.changes");
    const TPendingJournal::TEntry entry{dir.path() + "/src", "t.buj", "new.txt"};
    {
      TAsAccount as(pair.Owner.Uid());
      ASSERT_TRUE(as.Switched());
      const mode_t umask = ::umask(002);
      TPendingJournal journal;
      journal.SetFileName(journalName, former);
      EXPECT_TRUE(journal.Left());
      EXPECT_TRUE(journal.Read().empty());
      const QString note = journal.TakeNote();
      EXPECT_TRUE(note.contains("was not used (other accounts may write the folder it is in)"))
          << note.toStdString();
      EXPECT_FALSE(QFileInfo::exists(former));
      ASSERT_TRUE(journal.Open()) << journal.Error().toStdString();
      EXPECT_TRUE(journal.Record(entry));
      ::umask(umask);
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(journalName).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(QFile::encodeName(settings + "/kavrin-unfinished").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The other account can neither add to it nor put another file in its place.
    EXPECT_NE(pair.Other.Run({"/bin/sh", "-c", "echo x >> " + journalName}), 0);
    EXPECT_NE(pair.Other.Run({"mv", journalName, settings + "/taken"}), 0);
    {
      TAsAccount as(pair.Owner.Uid());
      ASSERT_TRUE(as.Switched());
      TPendingJournal next;
      next.SetFileName(journalName, former);
      EXPECT_EQ(next.Read(), std::vector<TPendingJournal::TEntry>{entry});
      const QString nextNote = next.TakeNote();  // nothing was set aside this time
      EXPECT_TRUE(nextNote.isEmpty()) << nextNote.toStdString();
    }
  }
}

// A journal as long as a large unpacked archive leaves (here 60,000 names, some 5 MiB) is taken
// whole at the next start, each name pending once, and the start says first that it reads it.
TEST_F(MonitorModelTest, ALongJournalIsTakenWholeAndTheStartSaysSo)
{
  TMonTask &t = Task(0);
  const QString journal = FDir.path() + "/Kavrin.changes";
  {
    TPendingJournal writer;
    writer.SetFileName(journal);
    ASSERT_TRUE(writer.Open());
    for (int i = 0; i < 60000; ++i)
      ASSERT_TRUE(writer.Record(
          {FSource, t.BuTask, QStringLiteral("unpacked/part-%1/file-%2.txt").arg(i % 97).arg(i)}));
    // Names noted twice (a file changed again) are pending once.
    ASSERT_TRUE(writer.Record({FSource, t.BuTask, "unpacked/part-0/file-0.txt"}));
  }
  TMonitorModel next;
  QStringList log;
  next.OnLogLine = [&log](const QString &Line) { log << Line; };
  TMonTask &task = TaskOf(next);
  next.Journal.SetFileName(journal);
  ASSERT_TRUE(next.TakeLeftJournal());
  EXPECT_EQ(task.FileList.Count(), 60000);
  EXPECT_TRUE(task.FileList.Contains("unpacked/part-53/file-59999.txt"));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log[0].startsWith("Reading the changed files that the last run left (")) << log[0].toStdString();
}
