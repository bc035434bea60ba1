/*
 * Tests for backup task files, program settings, the command line and desktop shortcuts.
 * SampleTask builds a task with many options set, and tests save it with SaveTaskFile, load it
 * with LoadTaskFile and compare fields or read raw keys back through TUnicodeIniFile. WriteTask
 * writes hand-made INI entries, so loading can be tested on files the saver would never produce.
 * Two tests change process-wide state (the current folder, the INI notice handler) and put it back
 * before they end, so later tests see the usual state.
 */
#include "devicebackup/taskfile.h"
#include "devicebackup/pholixsettings.h"

#include "core/inifile.h"
#include "platform/desktopentry.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets many options to non-trivial values and gives two folders, the second nested below the
// first, so a round trip that lost a field or a deep folder shows up in the comparisons.
TDeviceTask SampleTask()
{
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.DeviceSerial = QStringLiteral("SN-1");
  task.Options = DefaultBackupOptions(QDate(2026, 3, 14));
  task.Options.Destination = QStringLiteral("/backup/%device%/%date%");
  task.Options.Overwrite = omAll;
  task.Options.Compress = true;
  task.Options.CompressAsZip = true;
  task.Options.FilterMode = fmInclude;
  task.Options.Filter = QStringLiteral("*.jpg");
  task.Options.TimeSlot.Mode = tmSpan;
  task.Dirs = {QStringLiteral("Card\\DCIM"), QStringLiteral("Card\\DCIM\\100\\deep")};
  return task;
}

// Writes a task file of the device "Camera" and the given lines (UTF-16 through the INI class).
QString WriteTask(const QTemporaryDir &Dir, const QList<std::array<QString, 3>> &Entries)
{
  // Every call writes the same t.pxj in Dir, so each call replaces the file of the one before; the
  // loops below load each file before writing the next.
  const QString file = Dir.filePath(QStringLiteral("t.pxj"));
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
  ini.WriteString(QStringLiteral("Config"), QStringLiteral("DeviceName"), QStringLiteral("Camera"));
  // Each entry is section, key, value, written after the DeviceName line in the order given.
  for (const auto &e : Entries)
    ini.WriteString(e[0], e[1], e[2]);
  ini.UpdateFile();
  return file;
}

}  // namespace

TEST(PholixTaskFile, SaveAndLoadKeepEverything)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("phone.pxj"));
  const TDeviceTask task = SampleTask();
  SaveTaskFile(file, task);
  TDeviceTask loaded;
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, loaded, error)) << error.toStdString();
  EXPECT_EQ(loaded.DeviceName, task.DeviceName);
  EXPECT_EQ(loaded.DeviceSerial, task.DeviceSerial);
  // Folders below the storages' direct children are kept too.
  EXPECT_EQ(loaded.Dirs, task.Dirs);
  // One comparison of the whole options struct covers every option at once, including the time
  // slot and the filter.
  EXPECT_EQ(loaded.Options, task.Options);
  // Names that a line cannot hold (a device's folder with a control character, a destination
  // with a line break) come back whole, and the file stays readable.
  TDeviceTask odd = task;
  odd.DeviceName = QStringLiteral("Cam\x1b[2J");
  // The literal is split because "\x01b" would be read as one hex escape, \x1b, not as \x01
  // followed by b.
  odd.Dirs << QStringLiteral("Card\\a\x01") + QStringLiteral("b");
  // A line break in the destination would end an INI value early unless the saver encodes it.
  odd.Options.Destination = QStringLiteral("/tmp/x\ny");
  SaveTaskFile(file, odd);
  ASSERT_TRUE(LoadTaskFile(file, loaded, error)) << error.toStdString();
  EXPECT_EQ(loaded.DeviceName, odd.DeviceName);
  EXPECT_EQ(loaded.Dirs, odd.Dirs);
  EXPECT_EQ(loaded.Options, odd.Options);
}

// Python's configparser reads the UTF-16 task file with the keys and values as laid out.
TEST(PholixTaskFile, PythonConfigParserReadsTheFile)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("phone.pxj"));
  TDeviceTask task = SampleTask();
  // An empty list makes the saver write its "#" marker, which the expected output below shows.
  task.Options.NoCompTypes.clear();
  task.Options.TimeSlot.Dat1 = QDate(2025, 3, 14);
  SaveTaskFile(file, task);
  QByteArray out;
  // interpolation=None keeps the "%" signs of the destination from being read as substitutions,
  // and optionxform=str stops configparser from lowercasing the keys.
  ASSERT_TRUE(Python(R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
with open(sys.argv[1], encoding='utf-16') as f:
    c.read_file(f)
print(c['Unicode']['Program'], c['Config']['DeviceName'], c['Config']['Destination'],
      c['Config']['Overwrite'], c['Config']['CompressAsZip'], c['Config']['NoCompTypes'],
      c['Config']['DirCount'], c['Directories']['Dir00'], c['Directories']['Dir01'],
      c['TimeSlot']['TimeMode'], c['TimeSlot']['DateFrom'], c['TimeSlot']['DayTime'],
      c['FileFilter']['Filter'])
)",
                     {file}, &out));
  // print joins the values in the order they are read above, with one space between each.
  EXPECT_EQ(out.trimmed().toStdString(),
            "Pholix Camera /backup/%device%/%date% 1 1 # 2 Card\\DCIM Card\\DCIM\\100\\deep 3 "
            "2025-03-14 06:00:00 *.jpg");
}

TEST(PholixTaskFile, NoCompressionListRules)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("t.pxj"));
  TDeviceTask task = SampleTask();
  // An empty list is stored as "#" and loads back empty.
  task.Options.NoCompTypes.clear();
  SaveTaskFile(file, task);
  TDeviceTask loaded;
  // The list is filled before loading so the test proves the load empties it, not just leaves it
  // alone.
  loaded.Options.NoCompTypes = {QStringLiteral("jpg")};
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, loaded, error));
  EXPECT_TRUE(loaded.Options.NoCompTypes.isEmpty());
  // A task without the key keeps the list in use.
  const QString without = WriteTask(dir, {{{"Config", "DeviceName", "x"}}});
  // With the key absent, loading must leave this value as it was.
  loaded.Options.NoCompTypes = {QStringLiteral("raw")};
  ASSERT_TRUE(LoadTaskFile(without, loaded, error));
  EXPECT_EQ(loaded.Options.NoCompTypes, QStringList{QStringLiteral("raw")});
  // The empty entry (shown as a marker) is never stored as a type.
  task.Options.NoCompTypes = {QStringLiteral("jpg"), QString(), QStringLiteral("<none>"),
                              QStringLiteral(" .PNG"), QStringLiteral("JPG")};
  SaveTaskFile(file, task);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Config", "NoCompTypes", ""),
            QStringLiteral("jpg,PNG"));
}

TEST(PholixTaskFile, AsZipOnlyWithCompression)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("t.pxj"));
  TDeviceTask task = SampleTask();
  task.Options.Compress = false;
  task.Options.CompressAsZip = true;
  SaveTaskFile(file, task);
  // Zip output only means something with compression on, so the flag is written as 0 even though
  // it is set.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Config", "CompressAsZip", ""),
            QStringLiteral("0"));
}

TEST(PholixTaskFile, FolderKeysGrowPastTwoDigits)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("t.pxj"));
  TDeviceTask task = SampleTask();
  task.Dirs.clear();
  // 101 folders make the last index 100, which checks that keys padded to two digits (Dir07) widen
  // to Dir100 and are not cut short.
  for (int i = 0; i < 101; ++i)
    task.Dirs << QStringLiteral("Card\\F%1").arg(i);
  SaveTaskFile(file, task);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadString("Directories", "Dir07", ""), QStringLiteral("Card\\F7"));
  EXPECT_EQ(ini.ReadString("Directories", "Dir100", ""), QStringLiteral("Card\\F100"));
  TDeviceTask loaded;
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, loaded, error));
  EXPECT_EQ(loaded.Dirs, task.Dirs);
}

// The folders read are the keys the file holds below DirCount, whatever count it states.
TEST(PholixTaskFile, FolderCountBeyondTheKeysReadsOnlyTheKeys)
{
  QTemporaryDir dir;
  // The stated count is far too large to loop through. Of the keys, Dir5 is not read while Dir05
  // is, so only the padded spelling counts, and the folders come back in index order: 0, 5, then
  // 2147483646.
  const QString file = WriteTask(dir, {{{"Config", "DirCount", "2147483647"}},
                                       {{"Directories", "Dir2147483646", "Card\\Last"}},
                                       {{"Directories", "Dir05", "Card\\Five"}},
                                       {{"Directories", "Dir5", "Card\\Spelt"}},
                                       {{"Directories", "Dir00", "Card\\First"}}});
  TDeviceTask loaded;
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, loaded, error)) << error.toStdString();
  EXPECT_EQ(loaded.Dirs, QStringList({"Card\\First", "Card\\Five", "Card\\Last"}));
}

// A list of a few hundred thousand types is read in one pass: each type once, sorted.
TEST(PholixTaskFile, LongNoCompressionListIsReadWhole)
{
  QStringList types;
  // Each index gives two spellings that differ only in case and a leading dot, 600000 entries in
  // all, which must fold to 300000 types.
  for (int i = 299999; i >= 0; --i)
    types << QStringLiteral("t%1").arg(i) << QStringLiteral(".T%1").arg(i);
  const QStringList normal = NormalizeNoCompTypes(types);
  ASSERT_EQ(normal.size(), 300000);
  EXPECT_EQ(normal.first(), "t0");
  // Sorting is by text, not by number, so "t99999" comes after "t299999" because '9' is greater
  // than '2' at the second character.
  EXPECT_EQ(normal.last(), "t99999");
  EXPECT_TRUE(std::is_sorted(normal.begin(), normal.end(), [](const QString &A, const QString &B) {
    return QString::compare(A, B, Qt::CaseInsensitive) < 0;
  }));
}

// Dates are written in one fixed form whatever the locale; the locale form of older files is
// still read, and a date the time slot needs that does not parse fails the load.
TEST(PholixTaskFile, TimeSlotDates)
{
  QTemporaryDir dir;
  // A German default locale would give dates like 31.12.2025, so this shows TaskDateText uses its
  // fixed form and ignores the locale.
  const ScopedDefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(TaskDateText(QDate(2025, 12, 31)), QStringLiteral("2025-12-31"));

  struct Case {
    const char *Mode, *From, *To;
    bool Ok;
    QDate Dat1;
  };
  // Mode 3 reads both dates and mode 1 only DateFrom. A two-digit year 25 reads as 2025, and 31.02
  // is no date, so that load fails. Mode 0 uses no date, so "someday" is ignored and Dat1 keeps
  // its preset.
  const Case cases[] = {
      {"3", "2025-03-14", "2025-04-01", true, QDate(2025, 3, 14)},
      {"3", "14.03.2025", "01.04.2025", true, QDate(2025, 3, 14)},
      {"1", "14.03.25", "", true, QDate(2025, 3, 14)},
      {"1", "someday", "", false, {}},
      {"3", "2025-03-14", "31.02.2025", false, {}},
      // A date the mode does not use is no reason to refuse the task.
      {"0", "someday", "", true, QDate(2020, 1, 1)},
  };
  for (const Case &c : cases) {
    const QString file = WriteTask(dir, {{{"TimeSlot", "TimeMode", c.Mode},
                                          {"TimeSlot", "DateFrom", c.From},
                                          {"TimeSlot", "DateTo", c.To}}});
    TDeviceTask task;
    // Preset so a case that loads no date can be told from one that parses a date.
    task.Options.TimeSlot.Dat1 = QDate(2020, 1, 1);
    QString error;
    // A refused load must also leave an error text, checked below.
    EXPECT_EQ(LoadTaskFile(file, task, error), c.Ok) << c.From << " " << c.To;
    if (c.Ok)
      EXPECT_EQ(task.Options.TimeSlot.Dat1, c.Dat1) << c.From;
    else
      EXPECT_FALSE(error.isEmpty());
  }
}

TEST(PholixTaskFile, FilterReadingRules)
{
  QTemporaryDir dir;
  struct Case {
    const char *Regular, *Mode, *Filter;
    TFilterMode WantMode;
    const char *WantFilter;
  };
  // A plain filter of "*.*" or "*" matches everything and becomes fmOff with "*"; the regular
  // expression "(" is invalid and is replaced by ".", while its mode is kept.
  const Case cases[] = {
      {"0", "1", "*.*", fmOff, "*"},
      {"0", "2", "*", fmOff, "*"},
      {"0", "1", "*.jpg|*.png", fmInclude, "*.jpg|*.png"},
      {"1", "2", "^IMG", fmExclude, "^IMG"},
      {"1", "1", "(", fmInclude, "."},
  };
  for (const Case &c : cases) {
    const QString file = WriteTask(dir, {{{"FileFilter", "Regular", c.Regular},
                                          {"FileFilter", "FilterMode", c.Mode},
                                          {"FileFilter", "Filter", c.Filter}}});
    TDeviceTask task;
    QString error;
    ASSERT_TRUE(LoadTaskFile(file, task, error));
    EXPECT_EQ(task.Options.FilterMode, c.WantMode) << c.Filter;
    EXPECT_EQ(task.Options.Filter, QString::fromUtf8(c.WantFilter)) << c.Filter;
  }
}

TEST(PholixTaskFile, MissingFileIsAnError)
{
  TDeviceTask task;
  QString error;
  EXPECT_FALSE(LoadTaskFile(QStringLiteral("/nonexistent/x.pxj"), task, error));
  EXPECT_FALSE(error.isEmpty());
}

// A damaged file (or one that is no task) is refused with its name, before anything looks for
// a device named "" or runs without folders.
TEST(PholixTaskFile, DamagedFileSaysSo)
{
  QTemporaryDir dir;
  const QString noDevice = WriteTask(dir, {{{"Config", "DeviceName", ""},
                                            {"Config", "DirCount", "1"},
                                            {"Directories", "Dir00", "Card"}}});
  const QString garbage = dir.filePath(QStringLiteral("garbage.pxj"));
  // The length is given because the bytes hold NULs, which would end a plain C string early.
  WriteFileBytes(garbage, QByteArray("\x00\x01PK\x03\x04 not a task \xff\xfe\x00", 22));
  const struct {
    QString File, Error;
  } cases[] = {
      {noDevice, QStringLiteral("Backup task %1 is damaged: it names no portable device")},
      {garbage, QStringLiteral("Backup task %1: the file could not be read")},
  };
  // The refusal is the one message: the file is not reported again as read with defaults.
  QStringList notices;
  // SetNoticeHandler hands back the previous handler, which is put back after the loop so other
  // tests keep the usual notices.
  const auto old = TUnicodeIniFile::SetNoticeHandler([&](const QString &Text) { notices << Text; });
  for (const auto &c : cases) {
    TDeviceTask task;
    QString error;
    EXPECT_FALSE(LoadTaskFile(c.File, task, error)) << c.File.toStdString();
    EXPECT_EQ(error, c.Error.arg(c.File));
  }
  TUnicodeIniFile::SetNoticeHandler(old);
  // A refused file must raise no notice of its own, only the returned error.
  EXPECT_EQ(notices, QStringList());
}

TEST(PholixSettings, SaveAndLoadKeepTheOptionsAndHistory)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("Pholix.ini"));
  TPholixSettings settings;
  settings.Top = 10;
  settings.Left = 20;
  settings.Options = SampleTask().Options;
  settings.Options.Destination.clear();
  settings.DestHistory = {QStringLiteral("/a/%device%"), QStringLiteral("/b")};
  SavePholixSettings(ini, settings);
  TPholixSettings loaded;
  // Defaults from another date make the equality below show the options came from the file.
  loaded.Options = DefaultBackupOptions(QDate(2000, 1, 1));
  QString error;
  LoadPholixSettings(ini, loaded, error);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(loaded.Top, 10);
  EXPECT_EQ(loaded.Left, 20);
  EXPECT_EQ(loaded.Options, settings.Options);
  EXPECT_EQ(loaded.DestHistory, settings.DestHistory);
  // The settings hold no device and no folders.
  const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
  // The settings file must hold no device or folder keys, which belong only to task files.
  EXPECT_FALSE(file.ValueExists("Config", "DeviceName"));
  EXPECT_FALSE(file.SectionExists("Directories"));
}

TEST(PholixCommandLine, OptionsAndTaskName)
{
  QTemporaryDir dir;
  // The tasks folder ends with a slash, so the expected names are plain concatenations.
  const QString tasks = dir.path() + u'/';
  struct Case {
    QStringList Params;
    QString Task;
    bool Force, Close, Dark;
  };
  // A bare name gets the tasks folder and ".pxj"; an extension in any case is kept; switches start
  // with "/" or "-", in any case, and may be shortened; an absolute path is kept as it is; of two
  // names the last wins; and no name leaves TaskName empty.
  const Case cases[] = {
      {{"phone"}, tasks + "phone.pxj", false, false, false},
      {{"/F", "sub/cam.PXJ"}, tasks + "sub/cam.PXJ", true, false, false},
      {{"-fo", "-CL", "/abs/t"}, "/abs/t.pxj", true, true, false},
      {{"/d", "a", "b"}, tasks + "b.pxj", false, false, true},
      {{"--force", "/c"}, "", true, true, false},
  };
  // A name with a folder is taken from the current folder when the task is there.
  QTemporaryDir work;
  // Empty files are enough, since only whether the task exists in the current folder matters.
  WriteFileBytes(work.filePath(QStringLiteral("here.pxj")), "");
  WriteFileBytes(work.filePath(QStringLiteral("jobs/cam.pxj")), "");
  const Case here[] = {
      {{"./here.pxj"}, work.path() + "/here.pxj", false, false, false},
      {{"jobs/cam"}, work.path() + "/jobs/cam.pxj", false, false, false},
      {{"jobs/none.pxj"}, tasks + "jobs/none.pxj", false, false, false},
      {{"here"}, tasks + "here.pxj", false, false, false},  // a bare name: the task folder
  };
  const QString cwd = QDir::currentPath();
  // These cases depend on the current folder; it is put back before the other cases run, and the
  // EXPECTs do not abort the test, so the restore always runs.
  QDir::setCurrent(work.path());
  for (const Case &c : here)
    EXPECT_EQ(ParsePholixCommandLine(c.Params, tasks).TaskName, c.Task)
        << c.Params.join(' ').toStdString();
  QDir::setCurrent(cwd);
  for (const Case &c : cases) {
    const TPholixCommandLine cmd = ParsePholixCommandLine(c.Params, tasks);
    EXPECT_EQ(cmd.TaskName, c.Task) << c.Params.join(' ').toStdString();
    EXPECT_EQ(cmd.Force, c.Force) << c.Params.join(' ').toStdString();
    EXPECT_EQ(cmd.Close, c.Close) << c.Params.join(' ').toStdString();
    EXPECT_EQ(cmd.Dark, c.Dark) << c.Params.join(' ').toStdString();
  }
}

TEST(PholixShortcut, DesktopFileStartsTheTask)
{
  QTemporaryDir dir;
  const QString task = dir.filePath(QStringLiteral("my tasks/phone.pxj"));
  const QString link = TaskShortcutFile(dir.path(), task);
  // The shortcut's name is "Qy-Pholix-" plus the task's base name, without ".pxj".
  EXPECT_EQ(QFileInfo(link).fileName(), QStringLiteral("Qy-Pholix-phone.desktop"));
  ASSERT_EQ(CreateTaskShortcut(link, QStringLiteral("/usr/bin/pholix"), task), 0);
  platform::DesktopEntry entry;
  ASSERT_EQ(platform::ReadDesktopEntry(link, entry), 0u);
  // The shortcut starts the program with the task path as one argument, even with its space, and
  // adds "/f", the force switch the command line test reads.
  EXPECT_EQ(entry.Exec,
            (QStringList{QStringLiteral("/usr/bin/pholix"), task, QStringLiteral("/f")}));
  // The working folder is the folder holding the task.
  EXPECT_EQ(entry.Path, dir.filePath(QStringLiteral("my tasks")));
  EXPECT_EQ(entry.Comment, QStringLiteral("Device backup: phone"));
  if (!HaveTool(QStringLiteral("desktop-file-validate")))
    QY_MISSING_PEER("desktop-file-validate");
  QString output;
  EXPECT_EQ(RunWithOutput(QStringLiteral("desktop-file-validate"), {link}, &output), 0)
      << output.toStdString();
}

// A task file that cannot be read is refused with its name, never run as an empty task.
TEST(PholixTaskFile, ADamagedFileIsRefused)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("phone.pxj"));
  // 19 bytes: a UTF-16LE byte order mark, "[Config]" as 16 bytes, then a lone carriage return
  // byte, so the text ends in half a character.
  const QByteArray junk("\xff\xfe[\0C\0o\0n\0f\0i\0g\0]\0\r", 19);
  WriteFileBytes(file, junk);
  TDeviceTask task;
  QString error;
  EXPECT_FALSE(LoadTaskFile(file, task, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Backup task ") + file)) << error.toStdString();
  // Refusing the file must leave it unchanged, not rewritten with defaults.
  EXPECT_EQ(ReadWholeFile(file), junk);
}
