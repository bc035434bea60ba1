// The kavrin program ended by SIGKILL while it watches: the changes it had found are in its
// settings for the next start, and the copies of a run it was in are not made twice. And the
// program as a scheduler starts it, without a display, met by a second start.
#include "support/tools.h"
#include "watchdog/monitormodel.h"
#include "watchdog/pendingjournal.h"
#include "watchdog_testutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace watchdogtest;

namespace {

// The environment of a start by a scheduler: no display of any kind.
QProcessEnvironment SchedulerEnvironment()
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QY_ANNOUNCE_STARTUP", "1");
  return env;
}

// Starts Kavrin with Args in Env and waits until watching has begun (its start-up line).
bool StartWatching(QProcess &Kavrin, const QProcessEnvironment &Env, const QStringList &Args,
                   QByteArray &Err)
{
  Kavrin.setProcessEnvironment(Env);
  Kavrin.start(QY_KAVRIN_PROGRAM, Args);
  if (!Kavrin.waitForStarted(10000))
    return false;
  return ProcessUntil([&] {
           Err += Kavrin.readAllStandardError();
           return Err.contains("kavrin: window") || Kavrin.state() == QProcess::NotRunning;
         }) &&
         Kavrin.state() == QProcess::Running;
}

// Kavrin's settings in Home: Folder watched for the plain copies into Dest with Retain kept
// versions, a run every Interval seconds, Pending listed as changed; with WriteLog the log goes
// to the daily log files too.
QString SaveSettings(const TempHome &Home, const QString &Folder, const QString &Dest, int Retain,
                     int Interval, const QStringList &Pending = {}, bool WriteLog = false)
{
  const QString task = WriteTask(Home.Path() + "/t.buj", {{"Destination", Dest}, {"DestMode", "1"}},
                                 {{{"Source", Folder}, {"BackupMode", "1"}}});
  TMonitorModel model;
  TMonTask &t = model.AddTask(task, Folder);
  t.RetainBak = Retain;
  TMonitorModel::AddStoredPendingFiles(t, Pending);
  TKavrinConfig config;
  config.Interval = Interval;
  config.WriteLog = WriteLog;
  const QString ini = Home.ConfigHome() + "/Quillory6/Kavrin.ini";
  QDir().mkpath(QFileInfo(ini).path());
  // A folder of the user's alone, whatever the umask: the journal of changed files is kept
  // only in such a one.
  QFile::setPermissions(QFileInfo(ini).path(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  SaveKavrinSettings(ini, config, model);
  return ini;
}

// The content number Round of the file Index: bytes that differ from those of every other
// round and file.
QByteArray Content(int Index, int Round)
{
  QByteArray data(64 * 1024, '\0');
  quint32 x = quint32(Index * 7919 + Round * 104729 + 1);
  for (char &c : data) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return data;
}

// A private home with a folder to watch and a destination.
struct TWatchedHome {
  TWatchedHome()
  {
    QDir().mkpath(Watched);
    QDir().mkpath(Dest);
  }
  TempHome Home;
  QString Watched = Home.Path() + "/watched";
  QString Dest = Home.Path() + "/backup";
};

}  // namespace

TEST(KavrinKilled, PendingFilesAreInTheSettings)
{
  TWatchedHome at;
  const TempHome &home = at.Home;
  const QString &watched = at.Watched, &dest = at.Dest;
  const QString ini = SaveSettings(home, watched, dest, 0, 3600);  // no run during the test

  QProcess kavrin;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QY_ANNOUNCE_STARTUP", "1");
  // The start-up line comes once watching has begun.
  QByteArray err;
  ASSERT_TRUE(StartWatching(kavrin, env, {"-force"}, err)) << err.toStdString();

  WriteText(watched + "/one.txt", "1");
  WriteText(watched + "/deeper/two.txt", "2");
  const QStringList expected{"deeper/two.txt", "one.txt"};
  EXPECT_TRUE(ProcessUntil([&] { return StoredPendingFiles(ini) == expected; }))
      << StoredPendingFiles(ini).join(",").toStdString();
  ASSERT_EQ(::kill(pid_t(kavrin.processId()), SIGKILL), 0);
  ASSERT_TRUE(kavrin.waitForFinished(60000));
  EXPECT_EQ(StoredPendingFiles(ini), expected);
  EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

TEST(KavrinKilled, KeptVersionsAreThePastContentsAfterKillsDuringARun)
{
  // A scheduler's Kavrin killed at several moments of a run of a few hundred files, then started
  // again: every file's kept versions are exactly the contents it had, none twice.
  TempHome home;
  const QString watched = home.Path() + "/watched";
  const QString dest = home.Path() + "/backup";
  const int files = 300;
  QStringList names;
  const auto source = [&](int I) {
    return watched + QStringLiteral("/f%1.bin").arg(I, 3, 10, QChar('0'));
  };
  const auto version = [&](int I, int N) {
    const QString name = QStringLiteral("f%1").arg(I, 3, 10, QChar('0'));
    return dest + watched + u'/' + name + (N == 0 ? QString() : QStringLiteral(".bak-%1").arg(N)) +
           QStringLiteral(".bin");
  };
  // Each file has had the contents 0 and 1, both copied.
  for (int i = 0; i < files; ++i) {
    names << QFileInfo(source(i)).fileName();
    WriteText(source(i), Content(i, 1));
    WriteText(version(i, 0), Content(i, 1));
    WriteText(version(i, 1), Content(i, 0));
  }
  const QProcessEnvironment env = SchedulerEnvironment();
  const qint64 t0 = 1700000000;
  for (const int killAfter : {1, 100, 250}) {
    const int round = killAfter == 1 ? 2 : killAfter == 100 ? 3 : 4;
    SCOPED_TRACE(round);
    // Every file saved anew while Kavrin did not run: listed as changed in its settings.
    for (int i = 0; i < files; ++i) {
      WriteText(source(i), Content(i, round));
      SetWriteTime(source(i), t0 + round);
    }
    const QString ini = SaveSettings(home, watched, dest, 2, 1, names);
    const auto copiesDone = [&] {
      int done = 0;
      for (int i = 0; i < files; ++i)
        done += WriteSeconds(version(i, 0)) == t0 + round ? 1 : 0;
      return done;
    };

    QProcess first;
    QByteArray err;
    ASSERT_TRUE(StartWatching(first, env, {"-force", "-hide"}, err)) << err.toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return copiesDone() >= killAfter; })) << err.toStdString();
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGKILL), 0);
    ASSERT_TRUE(first.waitForFinished(60000));
    const int copiedBeforeKill = copiesDone();

    QProcess next;
    err.clear();
    ASSERT_TRUE(StartWatching(next, env, {"-force", "-hide"}, err)) << err.toStdString();
    const auto allDone = [&] { return copiesDone() == files && StoredPendingFiles(ini).isEmpty(); };
    EXPECT_TRUE(ProcessUntil(allDone)) << copiesDone() << " " << err.toStdString();
    ASSERT_EQ(::kill(pid_t(next.processId()), SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(60000));
    err += next.readAllStandardError();

    int wrong = 0;
    for (int i = 0; i < files; ++i) {
      const bool ok = ReadAll(version(i, 0)) == Content(i, round) &&
                      ReadAll(version(i, 1)) == Content(i, round - 1) &&
                      ReadAll(version(i, 2)) == Content(i, round - 2);
      if (!ok && ++wrong <= 3)
        ADD_FAILURE() << "file " << i << " after a kill with " << copiedBeforeKill
                      << " copies done";
    }
    EXPECT_EQ(wrong, 0) << err.toStdString();
    // Nothing else is left beside the copies and their versions (no temporary file).
    EXPECT_EQ(QDir(dest + watched)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              3 * files);
  }
}

namespace {

// Files of a watched folder that were copied before (each copy has its source's bytes and time)
// and are then saved anew as an editor saves them: written beside and renamed into place, so
// that no run sees half a file.
struct TCopiedFiles {
  TCopiedFiles(const TWatchedHome &At, int Count) : Home(At), Files(Count)
  {
    QDir().mkpath(Stage);
    for (int i = 0; i < Files; ++i) {
      WriteText(Source(i), Content(i, 0));
      WriteText(Copy(i, 0), Content(i, 0));
      SetWriteTime(Source(i), 1700000000);
      SetWriteTime(Copy(i, 0), 1700000000);
    }
  }
  QString Name(int I) const { return QStringLiteral("f%1.bin").arg(I, 3, 10, QChar('0')); }
  QString Source(int I) const { return Home.Watched + u'/' + Name(I); }
  // The copy (N 0) or its kept version N.
  QString Copy(int I, int N) const
  {
    const QString name = QStringLiteral("f%1").arg(I, 3, 10, QChar('0'));
    return Home.Dest + Home.Watched + u'/' + name +
           (N == 0 ? QString() : QStringLiteral(".bak-%1").arg(N)) + QStringLiteral(".bin");
  }
  void SaveAnew(int I) const
  {
    const QString staged = Stage + u'/' + Name(I);
    WriteText(staged, Content(I, 1));
    ASSERT_EQ(
        ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(Source(I)).constData()),
        0);
  }
  int CopiesDone() const
  {
    int done = 0;
    for (int i = 0; i < Files; ++i)
      done += ReadAll(Copy(i, 0)) == Content(i, 1) ? 1 : 0;
    return done;
  }
  // Every file was copied once: the copy holds the new bytes, the one version the old ones.
  void ExpectEachCopiedOnce(const std::string &Trace) const
  {
    int wrong = 0;
    for (int i = 0; i < Files; ++i) {
      const bool ok = ReadAll(Copy(i, 0)) == Content(i, 1) &&
                      ReadAll(Copy(i, 1)) == Content(i, 0) && !QFile::exists(Copy(i, 2));
      if (!ok && ++wrong <= 3)
        ADD_FAILURE() << "file " << i;
    }
    EXPECT_EQ(wrong, 0) << Trace;
    EXPECT_EQ(QDir(Home.Dest + Home.Watched)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              2 * Files);
  }
  const TWatchedHome &Home;
  const int Files;
  const QString Stage = Home.Home.Path() + "/stage";
};

// A scheduler's Kavrin (kept versions: 2) watching Count files that were copied before, with a
// run every Interval seconds.
struct TWatchingKavrin {
  TWatchingKavrin(int Count, int Interval)
      : Files(At, Count), Ini(SaveSettings(At.Home, At.Watched, At.Dest, 2, Interval))
  {
  }
  bool Start() { return StartWatching(First, SchedulerEnvironment(), {"-force", "-hide"}, Err); }
  void Kill() { ASSERT_EQ(::kill(pid_t(First.processId()), SIGKILL), 0); }
  // Once the first Kavrin (killed) has ended, starts the next one, waits until every file is
  // copied and nothing is left pending in the settings, ends it, and checks that each file was
  // copied once.
  void RestartUntilCopied()
  {
    ASSERT_TRUE(First.waitForFinished(60000));
    const int beforeRestart = Files.CopiesDone();
    QProcess next;
    Err.clear();
    ASSERT_TRUE(StartWatching(next, SchedulerEnvironment(), {"-force", "-hide"}, Err))
        << Err.toStdString();
    EXPECT_TRUE(ProcessUntil([&] {
      return Files.CopiesDone() == Files.Files && StoredPendingFiles(Ini).isEmpty();
    })) << Files.CopiesDone()
        << " of " << Files.Files << " copied, " << beforeRestart << " before the restart";
    ASSERT_EQ(::kill(pid_t(next.processId()), SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(60000));
    Err += next.readAllStandardError();
    Files.ExpectEachCopiedOnce(Err.toStdString());
  }
  TWatchedHome At;
  const TCopiedFiles Files;
  const QString Ini;
  QProcess First;
  QByteArray Err;
};

}  // namespace

TEST(KavrinKilled, FilesChangedJustBeforeAKillAreCopiedAfterTheRestart)
{
  // A scheduler's Kavrin (a run every five seconds) killed a moment after sixty files were saved
  // anew: what it saw change, and what changed while it died, is copied after the restart, each
  // file once.
  for (const int killAfterMs : {0, 300, 1000}) {
    SCOPED_TRACE(killAfterMs);
    TWatchingKavrin kavrin(60, 5);
    ASSERT_TRUE(kavrin.Start()) << kavrin.Err.toStdString();
    for (int i = 0; i < kavrin.Files.Files; ++i)
      kavrin.Files.SaveAnew(i);
    // The moment of the kill is what the case is about; nothing is waited for.
    QElapsedTimer saved;
    saved.start();
    ProcessEventsUntil([&] { return saved.elapsed() >= killAfterMs; }, killAfterMs + 1000);
    kavrin.Kill();
    kavrin.RestartUntilCopied();
  }
}

TEST(KavrinKilled, FilesChangedBeforeAKillAreCopiedWhateverTheSettingsFoldersGroup)
{
  // The settings folder is one a group of other accounts may write (nobody's group): the
  // journal of changed files is kept all the same, in Kavrin's private folder, so the files
  // changed just before the kill are copied after the restart.
  TWatchingKavrin kavrin(20, 5);
  const passwd *nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const QByteArray folder = QFile::encodeName(QFileInfo(kavrin.Ini).path());
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(folder.constData(), uid_t(-1), nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(folder.constData(), 0775), 0);
  ASSERT_TRUE(kavrin.Start()) << kavrin.Err.toStdString();
  for (int i = 0; i < kavrin.Files.Files; ++i)
    kavrin.Files.SaveAnew(i);
  kavrin.Kill();
  kavrin.RestartUntilCopied();
  // The journal's folder is the account's alone.
  struct stat st;
  ASSERT_EQ(::stat((folder + "/kavrin-unfinished").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(KavrinKilled, FilesChangedDuringABusyRunAreCopiedAfterTheRestart)
{
  // Every core busy while three hundred files are saved anew, a run every second: Kavrin is
  // killed while a run copies the first ones and more files keep changing, and the rest change
  // while it is dead. After the restart each file is copied once.
  TWatchingKavrin kavrin(300, 1);
  ASSERT_TRUE(kavrin.Start()) << kavrin.Err.toStdString();
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&busy] {
      volatile unsigned long spin = 0;
      while (busy.load(std::memory_order_relaxed))
        spin = spin + 1;
    });
  const auto saveAnew = [&](int From, int To) {
    for (int i = From; i < To; ++i)
      kavrin.Files.SaveAnew(i);
  };
  saveAnew(0, 90);
  const bool copying = ProcessUntil([&] { return kavrin.Files.CopiesDone() > 0; });
  saveAnew(90, 150);
  kavrin.Kill();
  saveAnew(150, kavrin.Files.Files);
  busy = false;
  for (std::thread &t : load)
    t.join();
  ASSERT_TRUE(copying) << kavrin.Err.toStdString();
  kavrin.RestartUntilCopied();
}

TEST(KavrinWithoutDisplay, ASecondStartThatWantsTheWindowIsToldWhatRunsAndHowToEndIt)
{
  TWatchedHome at;
  const TempHome &home = at.Home;
  const QString &watched = at.Watched, &dest = at.Dest;
  SaveSettings(home, watched, dest, 0, 3600);

  const QProcessEnvironment scheduler = SchedulerEnvironment();
  QProcess first;
  QByteArray err;
  ASSERT_TRUE(StartWatching(first, scheduler, {"-force", "-hide"}, err)) << err.toStdString();
  const QString pid = QString::number(first.processId());

  // From the desktop: the window, or the window in the background with its icon.
  ToolRun desktop;
  desktop.Environment = QProcessEnvironment::systemEnvironment();
  desktop.Environment->insert("QT_QPA_PLATFORM", "offscreen");
  for (const QStringList &args : {QStringList{}, QStringList{"-hide"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ToolResult second = RunProgram(QY_KAVRIN_PROGRAM, args, desktop);
    EXPECT_EQ(second.ExitCode, 1);
    const QString told = QString::fromLocal8Bit(second.Err);
    EXPECT_TRUE(told.startsWith("kavrin: Kavrin is already watching without a window (process " +
                                pid + ","))
        << told.toStdString();
    EXPECT_TRUE(told.contains("kill " + pid)) << told.toStdString();
    EXPECT_EQ(told.count('\n'), 1) << told.toStdString();
  }
  // Another scheduled start asks for the watching that runs: done.
  ToolRun byScheduler;
  byScheduler.Environment = scheduler;
  const ToolResult scheduled = RunProgram(QY_KAVRIN_PROGRAM, {"-force", "-hide"}, byScheduler);
  EXPECT_EQ(scheduled.ExitCode, 0) << scheduled.Err.toStdString();

  EXPECT_EQ(first.state(), QProcess::Running);
  ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
  ASSERT_TRUE(first.waitForFinished(60000));
}

// A second start while Kavrin watches (here while its journal notes a changed file) hands its
// command line over before it reads anything of the settings: no line says that the program did
// not end properly, and the watching Kavrin copies what it found changed.
TEST(KavrinWithoutDisplay, ASecondStartLeavesTheJournalOfTheWatchingKavrinAlone)
{
  TWatchedHome at;
  const TempHome &home = at.Home;
  const QString ini = SaveSettings(home, at.Watched, at.Dest, 0, 3600, {}, true);
  const QString journal = TPendingJournal::FileNameFor(
      ini, TMonitorModel::RecordFolderIn(QFileInfo(ini).absolutePath()));
  const QProcessEnvironment scheduler = SchedulerEnvironment();
  QProcess first;
  QByteArray err;
  ASSERT_TRUE(StartWatching(first, scheduler, {"-force", "-hide"}, err)) << err.toStdString();
  WriteText(at.Watched + "/changed.txt", "new");
  ASSERT_TRUE(ProcessUntil([&] { return ReadWholeFile(journal).contains("changed.txt"); }));

  ToolRun byScheduler;
  byScheduler.Environment = scheduler;
  for (const QStringList &args : {QStringList{"-force", "-hide"}, QStringList{"-force"}}) {
    const ToolResult second = RunProgram(QY_KAVRIN_PROGRAM, args, byScheduler);
    EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  }
  QString log;
  const QDir logs(QFileInfo(ini).path());
  for (const QString &name : logs.entryList({"Kavrin *.log"}, QDir::Files))
    log += QString::fromUtf8(ReadWholeFile(logs.filePath(name)));
  EXPECT_FALSE(log.contains("did not end properly")) << log.toStdString();

  ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
  ASSERT_TRUE(first.waitForFinished(60000));
  // The watching Kavrin copied what it had found changed before it ended.
  EXPECT_EQ(ReadWholeFile(at.Dest + at.Watched + "/changed.txt"), "new");
}
