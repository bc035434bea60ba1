// Kavrin's settings file read back by python (UTF-16), the command line, the interval and
// countdown rules, and the logon launcher checked by desktop-file-validate.
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"
#include "watchdog_testutil.h"

#include "core/safename.h"
#include "core/shellutils.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include <cstdio>

#include <gtest/gtest.h>

using namespace watchdogtest;

namespace {

class KavrinSettingsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString TaskFile(int N)
  {
    return WriteTask(FDir.filePath(QStringLiteral("t%1.buj").arg(N)),
                     {{"Destination", FDir.filePath("dest")}}, {{{"Source", Folder(N)}}});
  }
  QString Folder(int N) const { return FDir.filePath(QStringLiteral("watched %1").arg(N)); }
  QString Ini() const { return FDir.filePath("Kavrin.ini"); }

  QTemporaryDir FDir;
};

}  // namespace

TEST_F(KavrinSettingsTest, EveryFolderIsWrittenAndReadBackAsPythonSeesIt)
{
  TMonitorModel model;
  const int folders = 30;  // more than the old limit of 25 sections
  for (int i = 0; i < folders; ++i) {
    TMonTask &t = model.AddTask(TaskFile(i), Folder(i));
    t.RetainBak = i % 4;
  }
  model.Tasks[3]->MonStatus = mtDisabled;
  // A folder on a medium that is not there right now: invalid for this run, still enabled.
  model.Tasks[4]->MonStatus = mtInvalid;
  model.Tasks[29]->FileList.Add("sub/änderung.txt");
  model.Tasks[29]->FileList.Add("a.txt");
  TKavrinConfig config;
  config.Interval = -1;
  config.SysTray = true;
  config.JobDir = FDir.path();
  SaveKavrinSettings(Ini(), config, model);

  QByteArray out;
  ASSERT_TRUE(Python(R"(
import configparser, sys
data = open(sys.argv[1], 'rb').read()
assert data[:2] == b'\xff\xfe', data[:2]
ini = configparser.ConfigParser(interpolation=None)
ini.read_string(data.decode('utf-16'))
m = lambda n: ini['Monitor%02d' % n]
values = [ini['Config']['Count'], ini['Config']['Interval'], ini['Config']['SysTray'],
          m(29)['Directory'].endswith('watched 29'), m(3)['Enabled'], m(4)['Enabled'],
          m(0)['Enabled'], m(29)['Count'], m(29)['File000'], m(29)['File001'], m(27)['RetainBak']]
sys.stdout.buffer.write(' '.join(str(v) for v in values).encode('utf-8'))
)",
                     {Ini()}, &out));
  EXPECT_EQ(QString::fromUtf8(out).trimmed(),
            QStringLiteral("30 -1 1 True 0 1 1 2 a.txt sub/änderung.txt 3"));

  TMonitorModel again;
  TKavrinConfig read;
  LoadKavrinSettings(Ini(), read, again);
  ASSERT_EQ(again.Tasks.size(), size_t(folders));
  EXPECT_EQ(read.Interval, -1);
  EXPECT_TRUE(read.SysTray);
  EXPECT_EQ(again.Tasks[3]->MonStatus, mtDisabled);
  EXPECT_EQ(again.Tasks[4]->MonStatus, mtEnabled);
  EXPECT_EQ(again.Tasks[27]->RetainBak, 3);
  EXPECT_EQ(again.Tasks[29]->FileList.Items(), QStringList({"a.txt", "sub/änderung.txt"}));
  EXPECT_EQ(again.FileCount, 2);
}

// The settings name the user's folders and changed files: readable by the user alone, whether
// the file is new or was there with the usual mode of a new file.
TEST_F(KavrinSettingsTest, SettingsAreWrittenForTheUserAlone)
{
  TMonitorModel model;
  model.AddTask(TaskFile(0), Folder(0)).FileList.Add("secret plans.txt");
  TKavrinConfig config;
  const mode_t oldMask = ::umask(022);
  struct stat st;
  SaveKavrinSettings(Ini(), config, model);
  ASSERT_EQ(::stat(QFile::encodeName(Ini()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::chmod(QFile::encodeName(Ini()).constData(), 0644), 0);
  SaveKavrinSettings(Ini(), config, model);
  ::umask(oldMask);
  ASSERT_EQ(::stat(QFile::encodeName(Ini()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(StoredPendingFiles(Ini()), QStringList{"secret plans.txt"});
}

TEST_F(KavrinSettingsTest, MissingTaskFilesAreDroppedAndAFolderOfTwoTasksIsKeptOnReading)
{
  TMonitorModel model;
  model.AddTask(TaskFile(0), Folder(0));
  model.AddTask(FDir.filePath("gone.buj"), Folder(1));
  model.AddTask(TaskFile(2), Folder(0) + "/");  // the first folder once more, for another task
  model.AddTask(TaskFile(3), Folder(3));
  model.Tasks[3]->FileList.Add("../outside.txt");  // never a pending file
  SaveKavrinSettings(Ini(), TKavrinConfig(), model);

  TMonitorModel again;
  TKavrinConfig config;
  LoadKavrinSettings(Ini(), config, again);
  ASSERT_EQ(again.Tasks.size(), 3u);
  EXPECT_EQ(again.Tasks[0]->Dir, Folder(0));
  EXPECT_EQ(again.Tasks[1]->Dir, Folder(0) + "/");
  EXPECT_EQ(again.Tasks[1]->BuTask, TaskFile(2));
  EXPECT_EQ(again.Tasks[2]->Dir, Folder(3));
  EXPECT_TRUE(again.Tasks[2]->FileList.IsEmpty());
  // Written back, the dropped entries are gone and no section of them is left over.
  SaveKavrinSettings(Ini(), config, again);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Ini());
  EXPECT_EQ(ini.ReadInteger("Config", "Count", 0), 3);
  EXPECT_TRUE(ini.SectionExists("Monitor02"));
  EXPECT_FALSE(ini.SectionExists("Monitor03"));
}

// Task files and watched folders whose names are not UTF-8 or hold a line break are kept by
// their bytes: read back, and written again, none is dropped.
TEST_F(KavrinSettingsTest, TaskFilesWhoseNamesAreNotUtf8AreKept)
{
  const QByteArray names[] = {"caf\xe9", "\xff", "line\nbreak"};
  TMonitorModel model;
  QStringList tasks, folders;
  for (const QByteArray &name : names) {
    const QString plain = TaskFile(int(tasks.size()));
    const QByteArray task = QFile::encodeName(FDir.path()) + '/' + name + ".buj";
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), task.constData()), 0);
    tasks << NameFromNative(task);
    folders << NameFromNative(QFile::encodeName(FDir.path()) + "/w " + name);
    model.AddTask(tasks.back(), folders.back());
  }
  SaveKavrinSettings(Ini(), TKavrinConfig(), model);
  for (int round = 0; round < 2; ++round) {
    TMonitorModel again;
    TKavrinConfig config;
    LoadKavrinSettings(Ini(), config, again);
    ASSERT_EQ(again.Tasks.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
      EXPECT_EQ(NativeFileName(again.Tasks[i]->BuTask), NativeFileName(tasks[int(i)]));
      EXPECT_EQ(NativeFileName(again.Tasks[i]->Dir), NativeFileName(folders[int(i)]));
    }
    SaveKavrinSettings(Ini(), config, again);
  }
}

// Pending names that cannot stand on an INI line as they are (a line break or other control
// character, a blank at an end, bytes that are not UTF-8) are saved so that they read back exactly;
// every other name is written as it stands, and a value written that way reads as it always did.
TEST_F(KavrinSettingsTest, PendingNamesOfAnyShapeReadBackExactly)
{
  // Control characters anywhere would make the reader take the whole file for damaged; bytes
  // that are not UTF-8 are kept as bytes.
  const QStringList awkward = {"two\nlines.txt",
                               "cr\rhere",
                               " lead.txt",
                               "trail.txt ",
                               "sub/tab\t",
                               "100%/a b.txt",
                               "\u00e4nd\nerung",
                               "ctl\x01name.txt",
                               "esc\x1b[0m.txt",
                               "sub\x1f/x",
                               NameFromNative("caf\xe9.txt"),
                               NameFromNative("caf\xe9\n\xff.txt")};
  const QStringList plain = {"a.txt", "sub/\u00e4nderung.txt", "50% off.txt"};
  TMonitorModel model;
  model.AddTask(TaskFile(0), Folder(0));
  for (const QString &name : awkward + plain)
    model.Tasks[0]->FileList.Add(name);
  SaveKavrinSettings(Ini(), TKavrinConfig(), model);

  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Ini());
  const QStringList keys = ini.ReadSection("Monitor00").filter("File");
  ASSERT_EQ(keys.size(), awkward.size() + plain.size());
  QStringList stored;
  for (const QString &key : keys)
    stored << ini.ReadString("Monitor00", key, "");
  for (const QString &name : plain)
    EXPECT_TRUE(stored.contains(name)) << name.toStdString();

  TMonitorModel again;
  TKavrinConfig config;
  LoadKavrinSettings(Ini(), config, again);
  ASSERT_EQ(again.Tasks.size(), 1u);
  QStringList expected = awkward + plain;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(again.Tasks[0]->FileList.Items(), expected);

  // Values of other writers: a name with "%" or a leading "/" reads as it stands.
  struct Case {
    const char *Value;
    QStringList Pending;
  } cases[] = {{"a%0Ab", {"a%0Ab"}}, {"/abs%20name", {}}, {"/a.txt", {}}, {"/x%0Ay", {"x\ny"}}};
  for (const Case &c : cases) {
    WriteFileBytes(Ini(), QStringLiteral("[Config]\nCount=1\n[Monitor00]\nBackupTask=%1\n"
                                         "Directory=%2\nCount=1\nFile000=%3\n")
                              .arg(TaskFile(0), Folder(0), QLatin1String(c.Value))
                              .toUtf8());
    TMonitorModel read;
    LoadKavrinSettings(Ini(), config, read);
    ASSERT_EQ(read.Tasks.size(), 1u) << c.Value;
    EXPECT_EQ(read.Tasks[0]->FileList.Items(), c.Pending) << c.Value;
  }
}

// A folder with a long list of pending files stored in no particular order (an older version, or
// the file edited): the list is read in one go, sorted, each file once, unsafe names left out.
TEST_F(KavrinSettingsTest, ALongListOfStoredPendingFilesIsReadInOneGo)
{
  constexpr int Count = 200000;
  QDir().mkpath(Folder(0));
  QStringList names;
  QString text = QStringLiteral(
                     "[Config]\r\nCount=1\r\n[Monitor00]\r\nBackupTask=%1\r\n"
                     "Directory=%2\r\nCount=%3\r\n")
                     .arg(TaskFile(0), Folder(0))
                     .arg(Count + 3);
  for (int i = 0; i < Count; ++i) {
    const int k = int(qint64(i) * 7919 % Count);  // every number once, shuffled
    QString name = QStringLiteral("dir%1/file%2.txt").arg(k % 7).arg(k);
    if (k % 3 == 0)
      name = name.toUpper();
    names << name;
    text += QStringLiteral("File%1=%2\r\n").arg(i, 3, 10, QLatin1Char('0')).arg(name);
  }
  // Once more, in other case, and names that never become pending files.
  text += QStringLiteral("File%1=%2\r\nFile%3=%4\r\nFile%5=../outside.txt\r\n")
              .arg(Count)
              .arg(names[5])
              .arg(Count + 1)
              .arg(names[6].toUpper() == names[6] ? names[6].toLower() : names[6].toUpper())
              .arg(Count + 2);
  names << (names[6].toUpper() == names[6] ? names[6].toLower() : names[6].toUpper());
  WriteFileBytes(Ini(), text.toUtf8());

  TMonitorModel model;
  TKavrinConfig config;
  LoadKavrinSettings(Ini(), config, model);
  ASSERT_EQ(model.Tasks.size(), 1u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(model.Tasks[0]->FileList.Items(), names);
  EXPECT_EQ(model.FileCount, Count + 1);
  EXPECT_TRUE(model.Tasks[0]->FileList.Contains(names[5]));
}

TEST(KavrinCommandLine, OptionsAreAbbreviatedInAnyCaseWithAnyPrefix)
{
  struct Case {
    QStringList Params;
    bool Hide, Dark, Force;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{"/f"}, false, false, true},
      {{"-Dark"}, false, true, false},
      {{"/h"}, true, false, false},
      {{"/hide", "/force"}, true, false, true},
      {{"force", "hide"}, false, false, false},   // no option prefix: ignored
      {{"/dx", "/forces"}, false, false, false},  // no leading part of a name
      {{"--force"}, false, false, true},          // every option prefix of the project
      {{"-FORCE", "--Hide"}, true, false, true},
      {{"--da"}, false, true, false},
      {{"/hide/force"}, false, false, false},  // a path, not an option
      {{"/home/x", "--"}, false, false, false},
  };
  for (const Case &c : cases) {
    const TKavrinOptions o = ParseKavrinCommandLine(c.Params);
    EXPECT_EQ(o.Hide, c.Hide) << c.Params.join(' ').toStdString();
    EXPECT_EQ(o.Dark, c.Dark) << c.Params.join(' ').toStdString();
    EXPECT_EQ(o.Force, c.Force) << c.Params.join(' ').toStdString();
  }
}

TEST(KavrinInterval, SecondsAreShownInTheirUnitAndReadBack)
{
  struct Case {
    int Seconds;
    bool Periodic;
    TIntervalUnit Unit;
    int Value, Min, Max, Step, Back;
  };
  const Case cases[] = {
      {7300, true, iuHours, 2, 1, 12, 1, 7200},    {3000, true, iuMinutes, 50, 1, 360, 1, 3000},
      {250, true, iuSeconds, 250, 5, 295, 5, 250}, {90, true, iuSeconds, 90, 5, 295, 5, 90},
      {120, true, iuMinutes, 2, 1, 360, 1, 120},   {0, false, iuMinutes, 10, 1, 360, 1, -1},
      {-1, false, iuMinutes, 10, 1, 360, 1, -1},   {3600, true, iuHours, 1, 1, 12, 1, 3600},
  };
  for (const Case &c : cases) {
    const TIntervalView v = IntervalViewOf(c.Seconds);
    const TIntervalView expected{c.Periodic, c.Unit, c.Value, c.Min, c.Max, c.Step};
    EXPECT_EQ(v, expected) << c.Seconds;
    EXPECT_EQ(IntervalSeconds(v), c.Back) << c.Seconds;
  }
  EXPECT_EQ(IntervalSeconds(IntervalViewForUnit(iuSeconds)), 30);
  EXPECT_EQ(IntervalSeconds(IntervalViewForUnit(iuHours)), 3600);
}

TEST(KavrinCountdown, TextsOfTheTimeLeft)
{
  const std::pair<int, const char *> cases[] = {
      {3700, "1 h1 m"}, {3599, "59 m"}, {600, "10 m"}, {599, "9 m 59 s"},
      {60, "1 m 0 s"},  {59, "59 s"},   {0, "0 s"},
  };
  for (const auto &[seconds, text] : cases)
    EXPECT_EQ(CountdownText(seconds, true), QString::fromUtf8(text)) << seconds;
  EXPECT_EQ(CountdownText(-1, false), "on demand");
  EXPECT_EQ(PendingCountText(0), "No files");
  EXPECT_EQ(PendingCountText(1), "1 file");
  EXPECT_EQ(PendingCountText(7), "7 files");
}

TEST(KavrinLogonStart, LauncherIsValidAndRemovedWhenTurnedOff)
{
  TempHome home;
  const QString program = "/opt/kavrin dir/kavrin";
  ASSERT_EQ(SetLogonStart(true, program, "Kavrin - Version 1.0"), 0);
  const QString link = LogonLinkFile();
  EXPECT_EQ(link, home.ConfigHome() + "/autostart/Kavrin.desktop");
  QString target, args, dir, description;
  ASSERT_TRUE(GetShellLinkData(link, target, args, dir, description));
  EXPECT_EQ(target, program);
  EXPECT_EQ(args, "/hide /force");
  if (!HaveTool("desktop-file-validate"))
    QY_MISSING_PEER("desktop-file-validate");
  QString output;
  EXPECT_EQ(RunWithOutput(FindTool("desktop-file-validate"), {link}, &output), 0)
      << output.toStdString();
  ASSERT_EQ(SetLogonStart(false, program, QString()), 0);
  EXPECT_FALSE(QFileInfo::exists(link));
  EXPECT_EQ(SetLogonStart(false, program, QString()), 0);  // already off
}

TEST_F(KavrinSettingsTest, CountsInTheFilesCostOnlyWhatTheFilesHold)
{
  // Counts as large as an integer holds: reading follows the sections and keys present.
  const QString taskFile = TaskFile(0);
  QDir().mkpath(Folder(0));
  TMonitorModel model;
  model.AddTask(taskFile, Folder(0));
  model.Tasks[0]->FileList.Add("a.txt");
  SaveKavrinSettings(Ini(), TKavrinConfig(), model);
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Ini(), false);
    ini.WriteInteger("Config", "Count", std::numeric_limits<int>::max());
    ini.WriteInteger("Monitor00", "Count", std::numeric_limits<int>::max());
    ini.WriteString("Monitor00", "File7", "skipped.txt");  // not how index 7 is written
    ini.UpdateFile();
    TUnicodeIniFile task = TUnicodeIniFile::CreateForWrite(taskFile, false);
    task.WriteInteger("Global", "DirCount", std::numeric_limits<int>::max());
    task.WriteInteger("Dir000", "SubCount", std::numeric_limits<int>::max());
    task.WriteString("Dir000", "SubDir000", "docs");
    task.UpdateFile();
  }
  TMonitorModel again;
  TKavrinConfig config;
  LoadKavrinSettings(Ini(), config, again);
  ASSERT_EQ(again.Tasks.size(), 1u);
  EXPECT_EQ(again.Tasks[0]->FileList.Items(), QStringList({"a.txt"}));
  EXPECT_EQ(again.LoadMonTask(*again.Tasks[0]), 0);
  EXPECT_EQ(again.Tasks[0]->MonFilter.SubDirList.Items(), QStringList({"docs"}));
  QList<QPair<QString, int>> sources;
  EXPECT_EQ(TMonitorModel::CheckTaskFile(taskFile, &sources), 0);
  ASSERT_EQ(sources.size(), 1);
  EXPECT_EQ(sources[0].second, 0);
}
