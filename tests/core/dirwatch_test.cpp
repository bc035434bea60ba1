// The directory watcher on real folders, beside inotifywait as the outside peer.
#include "core/dirwatch.h"

#include "support/testutil.h"
#include "support/tools.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Processes events until Condition holds, with a generous deadline.
bool ProcessUntil(const std::function<bool()> &Condition)
{
  // Callers wrap the result in ASSERT_TRUE or EXPECT_TRUE, so a condition that never comes true
  // fails the test at the deadline instead of hanging it.
  return ProcessEventsUntil(Condition, 60000);
}

void WriteText(const QString &Path, const QByteArray &Data) { WriteFileBytes(Path, Data); }

// One notification as it arrived; FReports keeps them in arrival order, and Name is relative to
// the watched folder, as in "new/deeper/f2".
struct Report {
  TWatchAction Action;
  QString Name;
};

// Each test gets a fresh temporary folder and a watcher with id 7 pointed at it. The three
// callbacks only record notifications, error codes and rescan folders, and tests poll those
// vectors through ProcessUntil.
class DirWatchTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FWatch.SetDirectory(FDir.path());
    // The sender and id are checked inside the callback, so a report carrying another watcher or
    // id fails at the moment it is delivered.
    FWatch.OnNotify = [this](TDirectoryWatch *Sender, int Id, TWatchAction Action,
                             const QString &Name) {
      EXPECT_EQ(Sender, &FWatch);
      EXPECT_EQ(Id, 7);
      FReports.push_back({Action, Name});
    };
    FWatch.OnError = [this](TDirectoryWatch *, int Code, const QString &) {
      FErrors.push_back(Code);
    };
    // Folder is relative to the watched folder; the tests expect an empty name when the whole tree
    // is to be rescanned.
    FWatch.OnRescan = [this](TDirectoryWatch *, int, const QString &Folder) {
      FRescans.push_back(Folder);
    };
  }

  // Rel is appended after a '/' without normalising, so relative paths with subfolders such as
  // "renamed/inner/x" can be passed directly.
  QString Path(const QString &Rel) const { return FDir.path() + u'/' + Rel; }

  // Order and duplicates do not matter here, only that the action and name arrived together at
  // least once.
  bool Seen(TWatchAction Action, const QString &Name) const
  {
    for (const auto &r : FReports)
      if (r.Action == Action && r.Name == Name)
        return true;
    return false;
  }
  bool WaitFor(TWatchAction Action, const QString &Name)
  {
    return ProcessUntil([&] { return Seen(Action, Name); });
  }
  // Actions are ignored and duplicates collapse, e.g. an add and a modify of "a.txt" give one
  // name, which lets reports be compared as a set with another tool's output.
  QSet<QString> Names() const
  {
    QSet<QString> names;
    for (const auto &r : FReports)
      names.insert(r.Name);
    return names;
  }

  QTemporaryDir FDir;
  TDirectoryWatch FWatch{7};
  std::vector<Report> FReports;
  std::vector<int> FErrors;
  std::vector<QString> FRescans;
};

TEST_F(DirWatchTest, ReportsCreationChangeRenameAndRemoval)
{
  FWatch.Start();
  WriteText(Path("a.txt"), "one");
  ASSERT_TRUE(WaitFor(waAdded, "a.txt"));
  {
    QFile f(Path("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("two");
  }
  ASSERT_TRUE(WaitFor(waModified, "a.txt"));
  ASSERT_TRUE(QFile::rename(Path("a.txt"), Path("b.txt")));
  ASSERT_TRUE(WaitFor(waRenamedNew, "b.txt"));
  // The old name comes right before the new one.
  size_t i = 0;
  // WaitFor has just found this report, so the loop stops inside the vector.
  while (!(FReports[i].Action == waRenamedNew && FReports[i].Name == "b.txt"))
    ++i;
  // i above 0 keeps FReports[i - 1] in range; the old name must be the report directly before the
  // new one.
  ASSERT_GT(i, 0u);
  EXPECT_EQ(FReports[i - 1].Action, waRenamedOld);
  EXPECT_EQ(FReports[i - 1].Name, "a.txt");
  ASSERT_TRUE(QFile::remove(Path("b.txt")));
  ASSERT_TRUE(WaitFor(waRemoved, "b.txt"));
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(DirWatchTest, NewFoldersAreWatchedAndTheirFirstFilesReported)
{
  FWatch.Start();
  // Files made at once after their folders, before the watcher can have watched them.
  QDir().mkpath(Path("new/deeper/deepest"));
  WriteText(Path("new/f1"), "1");
  WriteText(Path("new/deeper/f2"), "2");
  WriteText(Path("new/deeper/deepest/f3"), "3");
  // Only the names are required, with any action, because these files can be written before their
  // new folders are watched.
  ASSERT_TRUE(ProcessUntil([&] {
    QSet<QString> n = Names();
    return n.contains("new/f1") && n.contains("new/deeper/f2") &&
           n.contains("new/deeper/deepest/f3");
  }));
  // Later changes in them are reported with their path below the watched folder.
  WriteText(Path("new/deeper/deepest/f4"), "4");
  EXPECT_TRUE(WaitFor(waAdded, "new/deeper/deepest/f4"));
  // One watch for each folder: the root, new, deeper and deepest.
  EXPECT_EQ(FWatch.WatchCount(), 4u);
}

TEST_F(DirWatchTest, RenamedAndMovedOutFoldersKeepTheirNamesRight)
{
  // The folders exist before Start, so the first watches already cover sub and sub/inner.
  QDir().mkpath(Path("sub/inner"));
  QTemporaryDir outside;
  FWatch.Start();
  ASSERT_TRUE(QDir().rename(Path("sub"), Path("renamed")));
  ASSERT_TRUE(WaitFor(waRenamedNew, "renamed"));
  WriteText(Path("renamed/inner/x"), "x");
  EXPECT_TRUE(WaitFor(waAdded, "renamed/inner/x"));

  // The target lies outside the watched tree, so the test expects a removal of "renamed" and no
  // rename pair.
  ASSERT_TRUE(QDir().rename(Path("renamed"), outside.path() + "/gone"));
  ASSERT_TRUE(WaitFor(waRemoved, "renamed"));
  // Changes in the moved-out folder are not the watcher's any more.
  WriteText(outside.path() + "/gone/inner/y", "y");
  // The marker, written after y, gives a point to wait for; the loop below expects no report of y
  // up to then.
  WriteText(Path("marker"), "m");
  ASSERT_TRUE(WaitFor(waAdded, "marker"));
  for (const auto &r : FReports)
    EXPECT_FALSE(r.Name.endsWith("/y")) << r.Name.toStdString();
  // Only the root is still watched; both folders moved out have lost their watches.
  EXPECT_EQ(FWatch.WatchCount(), 1u);
}

TEST_F(DirWatchTest, WatchedFolderThatGoesAwayIsWatchedAgainWhenItIsBack)
{
  QTemporaryDir outside;
  const struct {
    const char *How;
    std::function<bool(const QString &)> Away;
  } cases[] = {
      {"deleted", [](const QString &Dir) { return QDir(Dir).removeRecursively(); }},
      {"moved away",
       [&outside](const QString &Dir) { return QDir().rename(Dir, outside.path() + "/moved"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.How);
    const QString dir = Path(c.How);
    QDir().mkpath(dir + "/sub");
    // The watcher is stopped before being pointed at this case's folder, so the new directory
    // takes effect at the next Start.
    FWatch.Stop();
    FWatch.SetDirectory(dir);
    int gone = 0, back = 0;
    FWatch.OnFolderGone = [&](TDirectoryWatch *, int Id) {
      EXPECT_EQ(Id, 7);
      ++gone;
    };
    FWatch.OnFolderBack = [&](TDirectoryWatch *, int) { ++back; };
    FWatch.Start();
    // Cleared after Start, so only reports caused by the removal and re-creation are examined.
    FReports.clear();
    FRescans.clear();
    ASSERT_TRUE(c.Away(dir));
    ASSERT_TRUE(ProcessUntil([&] { return gone == 1; }));
    EXPECT_TRUE(FWatch.FolderGone());
    EXPECT_EQ(FWatch.WatchCount(), 0u);
    // Made again, with a file in it before the watcher can have seen it.
    QDir().mkpath(dir + "/sub");
    WriteText(dir + "/sub/early", "e");
    ASSERT_TRUE(ProcessUntil([&] { return back == 1; }));
    EXPECT_FALSE(FWatch.FolderGone());
    // What the folder holds is left to the rescan of the whole tree, which tells what changed.
    EXPECT_FALSE(Seen(waAdded, "sub/early"));
    // Exactly one rescan, with an empty folder name for the whole tree, instead of single reports
    // for what the new folder holds.
    EXPECT_EQ(FRescans, std::vector<QString>{QString()});
    WriteText(dir + "/sub/late", "l");
    EXPECT_TRUE(WaitFor(waAdded, "sub/late"));
    EXPECT_EQ(gone, 1);
    // Two watches again: the re-created folder and its sub.
    EXPECT_EQ(FWatch.WatchCount(), 2u);
  }
  // Nothing of the moved-away folder was reported as the watched one's.
  WriteText(outside.path() + "/moved/sub/outside", "o");
  WriteText(Path("moved away/marker"), "m");
  ASSERT_TRUE(WaitFor(waAdded, "marker"));
  EXPECT_FALSE(Seen(waAdded, "sub/outside"));
}

TEST_F(DirWatchTest, ActionsLeftOutAreNotReported)
{
  // Every action except modification is requested, one bit for each action.
  FWatch.SetWatchActions(AllWatchActions & ~WatchActionBit(waModified));
  FWatch.Start();
  WriteText(Path("a"), "1");
  // Rewriting "a" is a modification that must not be reported; the later add of "b" is the point
  // to wait for.
  WriteText(Path("a"), "22");
  WriteText(Path("b"), "1");
  ASSERT_TRUE(WaitFor(waAdded, "b"));
  for (const auto &r : FReports)
    EXPECT_NE(r.Action, waModified) << r.Name.toStdString();
}

TEST_F(DirWatchTest, StartStopAndSettingsFollowTheirRules)
{
  int changes = 0;
  FWatch.OnChange = [&](TDirectoryWatch *) { ++changes; };
  FWatch.Stop();  // stopped: nothing
  EXPECT_EQ(changes, 0);
  FWatch.Start();
  EXPECT_TRUE(FWatch.Running());
  // A second Start while running changes nothing, so the count stays at the one change from the
  // first Start.
  FWatch.Start();  // running: nothing
  EXPECT_EQ(changes, 1);
  // The same folder with blanks around it changes nothing.
  FWatch.SetDirectory(QStringLiteral("  ") + FDir.path() + QStringLiteral(" "));
  EXPECT_EQ(changes, 1);
  // Another setting restarts the running watcher.
  FWatch.SetWatchSubTree(false);
  EXPECT_TRUE(FWatch.Running());
  EXPECT_EQ(changes, 4);  // Stop, Start, and the change itself
  FWatch.Stop();
  EXPECT_FALSE(FWatch.Running());
  EXPECT_EQ(FWatch.WatchCount(), 0u);

  // Start with no folder set throws, and so does Start on a missing folder, whose message names
  // the path.
  TDirectoryWatch empty(1);
  EXPECT_THROW(empty.Start(), EDirWatchError);
  TDirectoryWatch missing(1);
  missing.SetDirectory(FDir.path() + "/missing");
  try {
    missing.Start();
    FAIL() << "a missing folder cannot be watched";
  } catch (const EDirWatchError &e) {
    EXPECT_TRUE(e.Message().contains(FDir.path() + "/missing")) << e.what();
  }
  EXPECT_FALSE(missing.Running());
}

TEST_F(DirWatchTest, FolderBeyondTheWatchLimitIsReportedForRescan)
{
  // With the root, a and b there are three folders but only two watches allowed, so exactly one of
  // a and b is refused, reported once for rescan together with one error.
  QDir().mkpath(Path("a"));
  QDir().mkpath(Path("b"));
  FWatch.SetMaxWatches(2);
  FWatch.Start();
  ASSERT_TRUE(ProcessUntil([&] { return !FRescans.empty(); }));
  ASSERT_EQ(FRescans.size(), 1u);
  EXPECT_TRUE(FRescans[0] == "a" || FRescans[0] == "b");
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0], WatchErrorNoResources);
  // other is the subfolder that did get a watch.
  const QString refused = FRescans[0], other = refused == "a" ? "b" : "a";
  // A new folder beyond the limit is reported too.
  QDir().mkpath(Path("c"));
  ASSERT_TRUE(ProcessUntil([&] { return FRescans.size() == 2 && FRescans[1] == "c"; }));
  // A freed watch goes to a refused folder, which is then looked at again and watched.
  ASSERT_TRUE(QDir(Path(other)).removeRecursively());
  ASSERT_TRUE(ProcessUntil([&] { return FRescans.size() == 3; }));
  const QString rewatched = FRescans[2];
  EXPECT_TRUE(rewatched == refused || rewatched == "c") << rewatched.toStdString();
  // The folder that got the freed watch now reports new files as they come.
  WriteText(Path(rewatched + "/later.txt"), "l");
  EXPECT_TRUE(WaitFor(waAdded, rewatched + "/later.txt"));
}

TEST_F(DirWatchTest, BurstIsReportedWithoutLoss)
{
  FWatch.Start();
  QSet<QString> made;
  // 20 folders of 100 files each, 2000 files written one right after another while the watcher
  // runs.
  for (int d = 0; d < 20; ++d) {
    QDir().mkpath(Path(QStringLiteral("d%1").arg(d)));
    for (int f = 0; f < 100; ++f) {
      const QString name = QStringLiteral("d%1/f%2.txt").arg(d).arg(f);
      WriteText(Path(name), name.toUtf8());
      made.insert(name);
    }
  }
  // Every file is reported, or its folder is handed over for a rescan.
  ASSERT_TRUE(ProcessUntil([&] {
    QSet<QString> names = Names();
    // A rescan of the whole tree, shown by an empty name, counts as covering every file.
    for (const QString &rescan : FRescans)
      if (rescan.isEmpty())
        return true;
    for (const QString &m : made)
      if (!names.contains(m))
        return false;
    return true;
  }));
}

// inotifywait -rm beside our watcher on the same changes: both see the same files change.
TEST_F(DirWatchTest, SeesTheChangesInotifywaitSees)
{
  REQUIRE_TOOL("inotifywait");
  QDir().mkpath(Path("docs"));
  WriteText(Path("docs/old.txt"), "old");
  WriteText(Path("gone.txt"), "gone");
  QProcess peer;
  // -r watches recursively, -m keeps reporting instead of exiting after the first event, and the
  // format prints one full path per line.
  peer.start(FindTool("inotifywait"),
             {"-rm", "-e", "create,modify,close_write,moved_from,moved_to,delete", "--format",
              "%w%f", FDir.path()});
  ASSERT_TRUE(peer.waitForStarted());
  QByteArray err;
  // The peer announces on standard error when its watches are set; waiting for that keeps it from
  // missing the first changes.
  ASSERT_TRUE(ProcessUntil([&] {
    peer.waitForReadyRead(10);
    err += peer.readAllStandardError();
    return err.contains("Watches established");
  }));
  FWatch.Start();

  WriteText(Path("new.txt"), "n");
  WriteText(Path("docs/old.txt"), "changed");
  ASSERT_TRUE(QFile::rename(Path("docs/old.txt"), Path("docs/renamed.txt")));
  ASSERT_TRUE(QFile::remove(Path("gone.txt")));
  QDir().mkpath(Path("later"));
  // docs/end is the last change; once both sides have seen it, both have seen the earlier ones
  // too.
  WriteText(Path("docs/end"), "");

  QByteArray out;
  ASSERT_TRUE(ProcessUntil([&] {
    peer.waitForReadyRead(10);
    out += peer.readAllStandardOutput();
    return out.contains("/docs/end\n") && Seen(waAdded, "docs/end");
  }));
  // With -m the peer never exits on its own, so it is killed before its output is compared.
  peer.kill();
  peer.waitForFinished();

  QSet<QString> theirs;
  const QString prefix = FDir.path() + u'/';
  for (const QByteArray &line : out.split('\n'))
    if (!line.isEmpty())
      theirs.insert(QString::fromUtf8(line).mid(prefix.size()));
  // Both sides are compared as sets of relative names, whatever the actions.
  EXPECT_EQ(Names(), theirs);
}

}  // namespace
