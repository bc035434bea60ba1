/*
 * Tests placeholder expansion for dates, counters, folders, task destinations and log file names.
 * The date tests pin the clock and locale with FixedMoment, and compare against the system date
 * command where it can run. The folder tests redirect the home folder, environment variables and
 * PrgPath. The TaskLogs fixture fakes a mount table, sysfs devices and volume labels so that
 * destinations on labelled volumes resolve. It writes UTF-16LE task files before asking
 * GetTaskLogName for each log path.
 */
#include "core/placeholders.h"

#include "core/inifile.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/winutils.h"
#include "platform/mounts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <utility>

namespace {

// A fixed clock and the English locale for the lifetime of the object.
class FixedMoment {
 public:
  // SetPlaceholderClock returns the clock it replaces, and the destructor puts that clock back, so
  // the fixed time ends with the object.
  explicit FixedMoment(const QDateTime &Moment)
      : FPrevious(SetPlaceholderClock([Moment] { return Moment; }))
  {
  }
  ~FixedMoment() { SetPlaceholderClock(std::move(FPrevious)); }

 private:
  TPlaceholderClock FPrevious;
  ScopedDefaultLocale FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};
};

QDateTime At(const char *Text)
{
  return QDateTime::fromString(QString::fromLatin1(Text), Qt::ISODate);
}

// The output of date(1) for a local time in the C locale; empty when it cannot be run.
QString DateCommand(const QDateTime &Moment, const QString &Format)
{
  // LC_ALL=C gives English day and month names, matching FixedMoment's locale. The moment is
  // passed as local time text and the format after a plus sign.
  ToolRun how;
  how.Environment = QProcessEnvironment::systemEnvironment();
  how.Environment->insert("LC_ALL", "C");
  const ToolResult date = RunProgram("date", {"-d", Moment.toString("yyyy-MM-dd HH:mm:ss"), "+" + Format}, how);
  if (!date.Ok())
    return QString();
  return QString::fromUtf8(date.Out).trimmed();
}

}  // namespace

// ---- Dates, times and counters --------------------------------------------------------------

// Every date and time placeholder at moments around the turns of years and ISO weeks, checked
// against date(1).
TEST(DatePlaceholders, MatchTheDateCommandAcrossYearAndWeekBoundaries)
{
  const char *moments[] = {
      "2010-12-04T15:07:09",  // Saturday
      "2024-12-30T00:00:00",  // Monday of week 1 of 2025
      "2024-12-29T23:59:59",  // Sunday of week 52 of 2024
      "2020-12-31T12:00:00",  // week 53 of 2020
      "2021-01-03T08:30:00",  // still week 53 of 2020
      "2021-01-04T08:30:00",  // week 1 of 2021
      "2026-01-01T06:00:00",  // a Thursday: week 1 of 2026
      "2027-01-01T06:00:00",  // a Friday: week 53 of 2026
      "2008-12-29T17:45:00",  // week 1 of 2009
      "2024-02-29T09:09:09",  // leap day
  };
  // Each placeholder lines up with the date field at the same position in format, joined by bars
  // so that one comparison covers all of them. For example, %yaw% pairs with %G-%V, the ISO
  // week-based year and week.
  const QString text = "%date%|%yaw%|%dow%|%ldow%|%dnw%|%day%|%week%|%dom%|%month%|%lmonth%|"
                       "%year%|%time%|%hour%|%minute%";
  const QString format = "%Y-%m-%d|%G-%V|%a|%A|%u|%j|%V|%d|%m|%B|%Y|%H%M%S|%H|%M";
  for (const char *m : moments) {
    const QString expected = DateCommand(At(m), format);
    if (expected.isEmpty())
      QY_MISSING_PEER("date(1) cannot be run");
    FixedMoment moment(At(m));
    EXPECT_EQ(ExpandDatePlaceholders(text, 0), expected) << m;
    // Log names accept only some date placeholders, plus %yam% for the year and month.
    EXPECT_EQ(ExpandLogNamePlaceholders("%yaw%|%yam%|%date%|%time%|%year%", ""),
              DateCommand(At(m), "%G-%V|%Y-%m|%Y-%m-%d|%H%M%S|%Y"))
        << m;
  }
}

TEST(DatePlaceholders, WeekOfTheMonth)
{
  // Weeks of the month start on Monday, and the first, possibly partial, week is 1. March 2025
  // begins on a Saturday, so Monday the 3rd opens week 2 and the 31st falls in week 6.
  const std::pair<const char *, const char *> cases[] = {
      {"2010-12-04T12:00:00", "1"},  // December 2010 begins on a Wednesday
      {"2025-03-02T12:00:00", "1"},  // March 2025 begins on a Saturday
      {"2025-03-03T12:00:00", "2"},
      {"2025-03-31T12:00:00", "6"},
      {"2024-04-01T12:00:00", "1"},  // a month beginning on a Monday
      {"2024-04-07T12:00:00", "1"},
      {"2024-04-08T12:00:00", "2"},
  };
  for (const auto &[m, week] : cases) {
    FixedMoment moment(At(m));
    EXPECT_EQ(ExpandDatePlaceholders("%wom%", 0), week) << m;
  }
}

TEST(DatePlaceholders, AnyCaseEveryOccurrenceAndNamesWithoutDots)
{
  FixedMoment moment(At("2010-12-06T10:11:12"));  // a Monday
  EXPECT_EQ(ExpandDatePlaceholders("%DATE%/%date%/%Date%", 0), "2010-12-06/2010-12-06/2010-12-06");
  EXPECT_EQ(ExpandDatePlaceholders("%user%-%computer%-%username%-%computername%", 0),
            GetCurrentUserName() + "-" + GetLocalComputerName() + "-" + GetCurrentUserName() + "-" +
                GetLocalComputerName());
  // %volume% and %mode% are removed here, while an unknown name stays as written.
  EXPECT_EQ(ExpandDatePlaceholders("a%volume%b%MODE%c%unknown%", 0), "abc%unknown%");

  // The French short day name carries a dot, which %dow% drops. The assertion stops the test if
  // the locale data has no such dot.
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  const QString shortDay = QLocale().standaloneDayName(1, QLocale::ShortFormat);
  ASSERT_TRUE(shortDay.contains('.')) << "the locale data has no abbreviation with a dot";
  EXPECT_EQ(ExpandDatePlaceholders("%dow% %ldow% %lmonth%", 0),
            QString(shortDay).remove('.') + " lundi décembre");
}

TEST(DatePlaceholders, Counters)
{
  FixedMoment moment(At("2010-02-09T12:00:00"));  // day 40, ISO week 6, month 2
  // A counter is its value modulo the number after #, with 0 shown as the number itself, and
  // padded to that number's width. Day 40 gives 5 for %d#7%, 40 for %d#40%, 01 for %d#39% and 040
  // for %d#365%. %v reads the count argument instead, so count 4 with %v#3% gives 1.
  const struct {
    const char *text;
    int count;
    const char *expected;
  } cases[] = {
      {"%d#7%", 1, "5"},
      {"%d#14%", 1, "12"},
      {"%D#7%-%d#7%", 1, "5-5"},
      {"%d#7%-%d#14%", 1, "5-%d#14%"},  // only the first counter of a kind
      {"%d#40%", 1, "40"},
      {"%d#39%", 1, "01"},
      {"%d#365%", 1, "040"},
      {"%w#4%", 1, "2"},
      {"%m#12%", 1, "02"},
      {"%v#3%", 4, "1"},
      {"%v#3%", 3, "3"},
      {"%v#10%", 10, "10"},
      {"%v#100%", 5, "005"},
      {"x%v#3%", 0, "x%v#3%"},  // counters switched off
      {"x%v#3%", -2, "x%v#3%"},
      {"a%d#%b", 1, "ab"},      // no number
      {"a%d#0%b", 1, "ab"},     // a rotation by 0 has no value
      {"a%d#-7%b", 1, "ab"},
      {"a%d#x%b", 1, "ab"},
      {"a%d#?%b%w#?%%m#?%%v#?%", 0, "ab"},  // the picker's forms
      {"a%d#?%b", 1, "ab"},
      {"a%d#7", 1, "a%d#7"},    // not closed
      {"%d#7%%w#2%%m#5%%v#2%", 7, "5221"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ExpandDatePlaceholders(c.text, c.count), QString::fromUtf8(c.expected))
        << c.text << " count " << c.count;
}

// ---- Folders --------------------------------------------------------------------------------

TEST(PathPlaceholders, FoldersWithoutTrailingDelimiter)
{
  TempHome home;
  QTemporaryDir dir;
  const QString prg = dir.path() + "/bin/";
  // PrgPath is given a trailing delimiter to show that %progpath% drops it, and it is restored at
  // the end of the test.
  const QString oldPrg = std::exchange(PrgPath, prg);
  ScopedEnv x86("ProgramFiles(x86)", "/opt32/");
  // With this variable cleared, %commonprogramfiles(x86)% expands to nothing. PUBLIC is cleared
  // too, but %public% then takes the XDG public folder.
  ScopedEnv common("CommonProgramFiles(x86)", QByteArray());
  ScopedEnv allUsers("ALLUSERSPROFILE", "/srv/all");
  ScopedEnv pub("PUBLIC", QByteArray());
  // This user-dirs file supplies the folders that %perspath%, %desktop% and %public% expand to,
  // under $HOME.
  WriteFileBytes(home.ConfigHome() + "/user-dirs.dirs",
                 "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                 "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n");

  const QString h = home.Path();
  // %favorites% has no folder here and becomes empty. %date% and unknown names are left for other
  // expanders.
  const struct {
    QString text, expected;
  } cases[] = {
      {"%perspath%/a", h + "/Docs/a"},
      {"%APPPATH%|%appdata%", home.ConfigHome() + "|" + home.ConfigHome()},
      {"%profile%|%userprofile%", h + "|" + h},
      {"%desktop%", h + "/Desk"},
      {"[%favorites%]", "[]"},
      {"%progfiles%|%programfiles%", "/opt|/opt"},
      {"%programfiles(x86)%|%commonprogramfiles(x86)%", "/opt32|"},
      {"%progpath%", dir.path() + "/bin"},
      {"%localappdata%", h + "/.local/share"},
      {"%allusersprofile%|%programdata%", "/srv/all|/srv/all"},
      {"%public%", h + "/Pub"},
      {"%user%|%username%|%computer%|%computername%",
       GetCurrentUserName() + "|" + GetCurrentUserName() + "|" + GetLocalComputerName() + "|" +
           GetLocalComputerName()},
      {"%date%%unknown%", "%date%%unknown%"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ExpandPathPlaceholders(c.text), c.expected) << c.text.toStdString();
  PrgPath = oldPrg;
}

TEST(PathPlaceholders, FixedPartBeforeTheFirstPlaceholder)
{
  // The path is kept up to the last delimiter before the first percent sign; a path without one
  // comes back whole.
  const std::pair<const char *, const char *> cases[] = {
      {"/backup/%date%/x", "/backup/"},
      {"%appdata%/x", ""},
      {"/data", "/data"},
      {"/data/", "/data/"},
      {"/a/b%c/d", "/a/"},
      {":Backup:/sets/%year%", ":Backup:/sets/"},
  };
  for (const auto &[path, fixed] : cases)
    EXPECT_EQ(RemovePlaceholderDirs(path), QString::fromUtf8(fixed)) << path;
}

// ---- Task destinations ----------------------------------------------------------------------

TEST(TaskPlaceholders, VolumeEnvironmentAndDates)
{
  FixedMoment moment(At("2010-02-09T12:00:00"));
  ScopedEnv temp("QY_TEST_TEMP", "/var/tmp/x");
  ScopedEnv unset("QY_TEST_UNSET", QByteArray());
  // This value contains its own placeholder, which shows that an inserted value is not expanded
  // again.
  ScopedEnv self("QY_TEST_SELF", "<%evar(QY_TEST_SELF)%>");
  // %volume% takes the given volume text, even an empty one. %evar(NAME)% takes an environment
  // variable but stays as written when the variable is unset or the name is empty. Counters read
  // the count argument.
  const struct {
    const char *text, *volume;
    int count;
    const char *expected;
  } cases[] = {
      {"/bu/%VOLUME%/%volume%", "DATA", 1, "/bu/DATA/DATA"},
      {"/bu/%volume%", "", 1, "/bu/"},
      {"%evar(QY_TEST_TEMP)%/x", "", 1, "/var/tmp/x/x"},
      {"%EVAR(QY_TEST_TEMP)%/%evar(QY_TEST_TEMP)%", "", 1, "/var/tmp/x//var/tmp/x"},
      {"%evar(QY_TEST_UNSET)%/x", "", 1, "%evar(QY_TEST_UNSET)%/x"},
      {"%evar(QY_TEST_UNSET)%/%evar(QY_TEST_TEMP)%", "", 1, "%evar(QY_TEST_UNSET)%//var/tmp/x"},
      {"%evar(QY_TEST_SELF)%", "", 1, "<%evar(QY_TEST_SELF)%>"},  // expanded once, no loop
      {"%evar()%", "", 1, "%evar()%"},
      {"/bu/%year%/%v#3%/%d#7%", "", 4, "/bu/2010/1/5"},
      {"/bu/%v#3%", "", 0, "/bu/%v#3%"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ExpandTaskPlaceholders(c.text, c.volume, c.count), QString::fromUtf8(c.expected))
        << c.text;
}

TEST(TaskPlaceholders, EnvironmentValueBetweenParentheses)
{
  ScopedEnv temp("QY_TEST_TEMP", "/var/tmp/x");
  // The name is read between the parentheses; if either parenthesis or the name is missing, the
  // result is empty.
  EXPECT_EQ(GetEvarValue("%evar(QY_TEST_TEMP)%"), "/var/tmp/x");
  EXPECT_EQ(GetEvarValue("(QY_TEST_TEMP)"), "/var/tmp/x");
  EXPECT_EQ(GetEvarValue("%evar(QY_TEST_TEMP%"), "");
  EXPECT_EQ(GetEvarValue("%evarQY_TEST_TEMP)%"), "");
  EXPECT_EQ(GetEvarValue("%evar()%"), "");
}

// ---- Log names of backup tasks --------------------------------------------------------------

// A fake mount table with a stick labelled "Backup" and a disk labelled "Data", a log folder
// and task files written as the main backup program writes them (UTF-16LE INI files).
class TaskLogs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FTemp.isValid());
    // Resolving links in the temporary path keeps the mount points in the table equal to the paths
    // built from FBase.
    FBase = QFileInfo(FTemp.path()).canonicalFilePath();
    // The roots are saved for TearDown, then pointed at a fake mountinfo file, sysfs tree and
    // by-label folder under FBase.
    FOldRoots = platform::CurrentDriveSystemRoots();
    const QString sys = FBase + "/sys";
    platform::SetDriveSystemRoots({FBase + "/mountinfo", sys, FBase + "/by-label"});
    // sysfs: a fixed disk for the root file system, a removable stick and a fixed data disk.
    Device(sys, "qya", "250:0", "0");
    Device(sys, "qyb", "250:1", "1");
    Device(sys, "qyc", "250:2", "0");
    Label("Backup", "qyb");
    Label("Data", "qyc");
    QString table;
    const struct {
      QString point, number, device;
    } mounts[] = {{"/", "250:0", "qya"}, {Point("stick"), "250:1", "qyb"}, {Point("data"), "250:2", "qyc"}};
    int id = 30;
    for (const auto &m : mounts) {
      QDir().mkpath(m.point);
      table += QStringLiteral("%1 1 %2 / %3 rw - ext4 /dev/%4 rw\n").arg(++id).arg(m.number, m.point, m.device);
    }
    WriteFileBytes(FBase + "/mountinfo", table.toUtf8());

    // Settings are reset so that the log folder is the only changed value, and they are reset
    // again in TearDown.
    ResetQySettings();
    QySettings.Directories.LogDir = FBase + "/logs";
  }

  void TearDown() override
  {
    ResetQySettings();
    platform::SetDriveSystemRoots(FOldRoots);
  }

  QString Point(const QString &name) const { return FBase + "/mnt/" + name; }

  // Builds a block device as sysfs lays it out: a folder holding its removable flag, linked from
  // dev/block by device number and from class/block by name.
  static void Device(const QString &sys, const QString &name, const QString &number,
                     const char *removable)
  {
    const QString folder = "devices/virtual/block/" + name;
    QDir().mkpath(sys + "/" + folder);
    WriteFileBytes(sys + "/" + folder + "/removable", QByteArray(removable) + "\n");
    QDir().mkpath(sys + "/dev/block");
    QDir().mkpath(sys + "/class/block");
    ASSERT_TRUE(QFile::link("../../" + folder, sys + "/dev/block/" + number));
    ASSERT_TRUE(QFile::link("../../" + folder, sys + "/class/block/" + name));
  }
  // Links a label to a device name with a relative target, as /dev/disk/by-label does.
  void Label(const QString &name, const QString &device)
  {
    QDir().mkpath(FBase + "/by-label");
    ASSERT_TRUE(QFile::link("../../" + device, FBase + "/by-label/" + name));
  }

  // Writes a task file with the given [Global] and [Dir000] values (a null text: no key).
  QString WriteTask(const QString &name, const QString &logName, const QString &destination,
                    const QString &count = QString(), const QString &volume = QString())
  {
    const QString file = FBase + "/tasks/" + name;
    QDir().mkpath(FBase + "/tasks");
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
      ini.WriteString("Global", "Destination", destination);
      if (!logName.isNull())
        ini.WriteString("Global", "LogName", logName);
      if (!count.isNull())
        ini.WriteString("Global", "BackupCount", count);
      if (!volume.isNull())
        ini.WriteString("Dir000", "Volume", volume);
      // The inner scope ends the writer before the file is reopened to check that it begins with
      // the UTF-16LE byte order mark.
      ini.UpdateFile();
    }
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(2) == QByteArray("\xFF\xFE", 2)) << "not a UTF-16LE file";
    return file;
  }

  QTemporaryDir FTemp;
  QString FBase;
  platform::DriveSystemRoots FOldRoots;
};

TEST_F(TaskLogs, LogNamePlaceholdersOfADestination)
{
  FixedMoment moment(At("2019-07-14T08:09:10"));
  // %drive% is the mount point the destination lies on, empty for the root file system, and
  // %volume% is that mount's label. A label path gives no drive. Its label is echoed as written,
  // in whatever case, only when a volume with that label exists.
  const struct {
    QString dest, expected;
  } cases[] = {
      {Point("stick") + "/bu", Point("stick") + "/bu|" + Point("stick") + "|Backup"},
      {":Backup:/bu", ":Backup:/bu||Backup"},  // the label of a volume path
      {":backup:/bu", ":backup:/bu||backup"},
      {Point("data") + "/bu", Point("data") + "/bu|" + Point("data") + "|Data"},
      {FBase + "/bu", FBase + "/bu||"},        // on the root file system, which has no label
      {":Gone:/bu", ":Gone:/bu||"},
      {"", "||"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ExpandLogNamePlaceholders("%dest%|%DRIVE%|%volume%", c.dest), c.expected)
        << c.dest.toStdString();
  EXPECT_EQ(ExpandLogNamePlaceholders("%yam%-%year% %username%@%computername%", ""),
            "2019-07-2019 " + GetCurrentUserName() + "@" + GetLocalComputerName());
  // %taskname% and %week% are not log-name placeholders and stay as written.
  EXPECT_EQ(ExpandLogNamePlaceholders("%taskname%%week%", ""), "%taskname%%week%");
}

TEST_F(TaskLogs, LogFileOfATask)
{
  FixedMoment moment(At("2010-12-04T15:07:09"));
  const QString logs = FBase + "/logs/";
  const QString stick = Point("stick");
  // LogName is read from the task file, %taskname% becomes the file name without its last
  // extension, and a relative result goes into the log folder. %dest% is the destination with its
  // label resolved and task placeholders expanded, using BackupCount and the Volume of Dir000.
  const struct {
    QString name, logName, destination, count, volume, expected;
  } cases[] = {
      {"daily.buj", "%taskname%.log", "/x", {}, {}, logs + "daily.log"},
      {"Tägliche Sicherung.buj", "sub/%TASKNAME%-%date%.log", "/x", {}, {}, logs + "sub/Tägliche Sicherung-2010-12-04.log"},
      {"my.daily.buj", "/var/log/%taskname%.log", "/x", {}, {}, "/var/log/my.daily.log"},
      // The destination resolved and expanded with the backup count and the source's volume.
      {"d.buj", "%dest%/%taskname%.log", ":Backup:/bu/%year%/%v#3%", "4", {}, stick + "/bu/2010/1/d.log"},
      {"d.buj", "%DEST%/x.log", ":Backup:/bu/%v#3%", {}, {}, stick + "/bu/1/x.log"},  // count 1
      {"d.buj", "%dest%/x.log", stick + "/bu/%volume%-%evar(QY_TEST_HOST)%", "2", "SRC", stick + "/bu/SRC-box/x.log"},
      {"d.buj", "%dest%/%volume%.log", ":Backup:/bu", {}, {}, stick + "/bu/Backup.log"},
      // The medium is missing: the log-name placeholders are filled from the text as written.
      {"d.buj", "%dest%/x-%year%.log", ":Gone:/bu/%year%", {}, {}, ":Gone:/bu/%year%/x-2010.log"},
      // Not beginning with the destination: the destination is used as written.
      {"d.buj", "log-%volume%.log", ":Backup:/bu/%year%", {}, {}, logs + "log-Backup.log"},
      {"d.buj", "", "/x", {}, {}, ""},
      {"d.buj", QString(), "/x", {}, {}, ""},
  };
  ScopedEnv host("QY_TEST_HOST", "box");
  for (const auto &c : cases) {
    const QString task = WriteTask(c.name, c.logName, c.destination, c.count, c.volume);
    EXPECT_EQ(GetTaskLogName(task), c.expected) << c.logName.toStdString();
  }
  // A missing file, an empty name and a folder all give an empty log name.
  EXPECT_EQ(GetTaskLogName(FBase + "/tasks/missing.buj"), "");
  EXPECT_EQ(GetTaskLogName(""), "");
  EXPECT_EQ(GetTaskLogName(FBase + "/tasks"), "");
}
