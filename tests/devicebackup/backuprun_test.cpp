#include "devicebackup/backuprun.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "devicebackup/devicebrowser.h"
#include "devicebackup/leftovers.h"
#include "devicebackup/storedname.h"
#include "devicefixture.h"
#include "devices/folderdevice.h"
#include "devices/portabledevice.h"
#include "engine/streams/workfilerecord.h"
#include "engine/streams/writefilestream.h"
#include "platform/filenames.h"
#include "platform/mounts.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <optional>

namespace {

// 2026-03-14 12:00:00 UTC and one day in seconds.
constexpr int64_t Noon = 1773489600;
constexpr int64_t Day = 86400;

void SetFileTime(const QString &Path, int64_t Time)
{
  const timespec times[2] = {{Time, 0}, {Time, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
}

QStringList Indented(const QStringList &Lines, const QString &Part)
{
  QStringList found;
  for (const QString &line : Lines)
    if (line.contains(Part))
      found << line;
  return found;
}

// A folder device "Cam" (Camera, serial S1) with the storage "Card", and the run around it.
class PholixRun : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Dev.Text(QStringLiteral("Cam/device.ini"),
             QStringLiteral("[Device]\nFriendlyName=Camera\nSerialNumber=S1\n"));
    Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
    Dest = Out.path() + QStringLiteral("/dest");
    Options = DefaultBackupOptions(QDate::currentDate());
    Options.Destination = Dest;
  }

  void AddFile(const QString &Rel, const QByteArray &Data, int64_t Time = Noon)
  {
    Dev.File(QStringLiteral("Cam/") + Rel, Data);
    Dev.SetTime(QStringLiteral("Cam/") + Rel, Time);
  }

  TPortableDevice &Open()
  {
    Manager = std::make_unique<TPortableDeviceManager>(std::vector<std::shared_ptr<DeviceBackend>>{
        std::make_shared<FolderDeviceBackend>(QStringList{Dev.Root()})});
    TPortableDevice *device = Manager->GetDevice(0);
    EXPECT_NE(device, nullptr);
    device->Content()->Refresh();
    return *device;
  }

  TBackupResult Run(const QStringList &Folders = {QStringLiteral("Card\\DCIM")})
  {
    TPortableDevice &device = Open();
    Log.Clear();
    TDeviceBackupRun run(Prompts, Log);
    run.SetRecordFolder(Records);
    return run.Run(device, TaskFolderIndexes(*device.Content(), Folders), Options);
  }

  QString Target(const QString &Rel) const { return Dest + QStringLiteral("/Card/DCIM/") + Rel; }

  TDeviceFolders Dev;
  QTemporaryDir Out;
  QString Dest;
  TBackupOptions Options;
  QString Records;  // where runs note what they make (none when empty)
  std::unique_ptr<TPortableDeviceManager> Manager;
  TRecordingPrompts Prompts;
  TBackupLog Log;
};

}  // namespace

// ---- Pieces ---------------------------------------------------------------------------------

TEST(PholixPlaceholders, DeviceAndDateWords)
{
  const ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    QDate Date;
    const char *Dest, *Want;
  };
  const Case cases[] = {
      {{2026, 3, 14}, "/b/%device%/%date%", "/b/Cam 1/2026-03-14"},
      {{2026, 3, 14}, "%DEVICE%-%Year%%month%%dom%-%dnw%", "Cam 1-20260314-6"},
      // The ISO week-numbering year: 1 January 2021 lies in week 53 of 2020 ...
      {{2021, 1, 2}, "%yaw%", "2020-53"},
      // ... and late December days of week 1 belong to the next year.
      {{2024, 12, 30}, "%yaw%", "2025-01"},
      {{2026, 12, 28}, "%yaw% %week% %day%", "2026-53 53 362"},
      // Only the device words are expanded.
      {{2026, 3, 14}, "%time%/%user%/%device%", "%time%/%user%/Cam 1"},
  };
  for (const Case &c : cases) {
    const TPlaceholderClock old =
        SetPlaceholderClock([&c] { return QDateTime(c.Date, QTime(10, 0)); });
    EXPECT_EQ(ExpandDestPlaceholders(QString::fromUtf8(c.Dest), QStringLiteral("Cam 1")),
              QString::fromUtf8(c.Want))
        << c.Dest;
    SetPlaceholderClock(old);
  }
  // A device name is never read as holding placeholders itself.
  EXPECT_EQ(ExpandDestPlaceholders(QStringLiteral("%device%"), QStringLiteral("%date%")),
            QStringLiteral("%date%"));
}

TEST(PholixTimeSlot, Modes)
{
  const ScopedTimeZone zone("UTC");
  const QDate today(2026, 3, 14);
  TTimePeriod period = DefaultTimePeriod(today);
  period.Dat1 = QDate(2026, 3, 1);
  period.Dat2 = QDate(2026, 3, 10);
  period.Days = 3;
  const auto at = [](int D, int H, int M) {
    return QDateTime(QDate(2026, 3, D), QTime(H, M), Qt::UTC);
  };
  struct Case {
    TTimeMode Mode;
    QDateTime T;
    bool Pass;
  };
  const Case cases[] = {
      {tmAll, at(1, 0, 0), true},
      {tmNewer, at(1, 0, 0), true},
      {tmNewer, at(1, 0, 0).addSecs(-1), false},
      {tmOlder, at(9, 23, 59), true},
      {tmOlder, at(10, 0, 0), false},
      {tmSpan, at(10, 23, 59), true},
      {tmSpan, at(11, 0, 0), false},
      {tmToday, at(14, 6, 0), true},
      {tmToday, at(14, 5, 59), false},
      {tmToday, at(13, 23, 0), false},
      {tmLastDays, at(11, 0, 0), true},
      {tmLastDays, at(10, 23, 59), false},
      {tmPrevDays, at(10, 23, 59), true},
      {tmPrevDays, at(11, 0, 0), false},
      {tmUpdate, at(14, 0, 0), false},
      {tmPrompt, at(14, 0, 0), false},
  };
  for (const Case &c : cases) {
    period.Mode = c.Mode;
    EXPECT_EQ(InTimeSlot(period, c.T, today), c.Pass)
        << int(c.Mode) << " " << c.T.toString(Qt::ISODate).toStdString();
  }
  // An unset date lets nothing pass instead of everything.
  period.Mode = tmNewer;
  period.Dat1 = QDate();
  EXPECT_FALSE(InTimeSlot(period, at(14, 0, 0), today));
}

// The slot's dates are local days: a file's time (UTC inside, as DeviceFileTime gives it) is
// tested by its local date and time, around midnight and across the change to and from summer
// time, west and east of UTC.
TEST(PholixTimeSlot, LocalDaysInTwoZones)
{
  struct Case {
    const char *Zone;
    TTimeMode Mode;
    QDate Dat1, Dat2, Today;  // Today also serves tmToday, tmLastDays and tmPrevDays
    QDateTime Local;          // the file's local time
    bool Pass;
  };
  const auto d = [](int Y, int M, int D) { return QDate(Y, M, D); };
  const auto t = [](int Y, int M, int D, int H, int Mi, int S) {
    return QDateTime(QDate(Y, M, D), QTime(H, Mi, S));
  };
  const QDate none;
  const char *ny = "America/New_York", *berlin = "Europe/Berlin";
  const Case cases[] = {
      // A week's span: its first and last day in, the days around it out.
      {ny, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2025, 1, 5, 23, 59, 59), true},
      {ny, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2024, 12, 29, 23, 59, 59), false},
      {ny, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2024, 12, 30, 0, 0, 0), true},
      {ny, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2025, 1, 6, 0, 0, 0), false},
      {berlin, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2024, 12, 30, 0, 0, 0), true},
      {berlin, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2025, 1, 5, 23, 59, 59), true},
      {berlin, tmSpan, d(2024, 12, 30), d(2025, 1, 5), none, t(2025, 1, 6, 0, 30, 0), false},
      {berlin, tmNewer, d(2025, 3, 1), none, none, t(2025, 3, 1, 0, 0, 0), true},
      {berlin, tmNewer, d(2025, 3, 1), none, none, t(2025, 2, 28, 23, 59, 59), false},
      {ny, tmOlder, none, d(2025, 3, 1), none, t(2025, 2, 28, 23, 59, 59), true},
      {ny, tmOlder, none, d(2025, 3, 1), none, t(2025, 3, 1, 0, 0, 0), false},
      // Berlin's change to summer time (30 March 2025, 02:00 -> 03:00).
      {berlin, tmToday, none, none, d(2025, 3, 30), t(2025, 3, 30, 6, 0, 0), true},
      {berlin, tmToday, none, none, d(2025, 3, 30), t(2025, 3, 30, 5, 59, 59), false},
      {berlin, tmToday, none, none, d(2025, 3, 30), t(2025, 3, 29, 23, 59, 59), false},
      {berlin, tmSpan, d(2025, 3, 30), d(2025, 3, 30), none, t(2025, 3, 30, 0, 0, 0), true},
      {berlin, tmSpan, d(2025, 3, 30), d(2025, 3, 30), none, t(2025, 3, 30, 23, 59, 59), true},
      {berlin, tmLastDays, none, none, d(2025, 3, 31), t(2025, 3, 24, 0, 0, 0), true},
      {berlin, tmLastDays, none, none, d(2025, 3, 31), t(2025, 3, 23, 23, 59, 59), false},
      // New York's change to summer time (9 March 2025) and back (2 November 2025).
      {ny, tmPrevDays, none, none, d(2025, 3, 10), t(2025, 3, 2, 23, 59, 59), true},
      {ny, tmPrevDays, none, none, d(2025, 3, 10), t(2025, 3, 3, 0, 0, 0), false},
      {ny, tmOlder, none, d(2025, 11, 2), none, t(2025, 11, 1, 23, 59, 59), true},
      {ny, tmOlder, none, d(2025, 11, 2), none, t(2025, 11, 2, 0, 0, 0), false},
      {ny, tmToday, none, none, d(2025, 11, 2), t(2025, 11, 2, 7, 0, 0), true},
      {ny, tmToday, none, none, d(2025, 11, 2), t(2025, 11, 2, 5, 59, 59), false},
      {ny, tmSpan, d(2025, 11, 2), d(2025, 11, 2), none, t(2025, 11, 2, 23, 59, 59), true},
      {ny, tmSpan, d(2025, 11, 2), d(2025, 11, 2), none, t(2025, 11, 3, 0, 0, 0), false},
  };
  for (const Case &c : cases) {
    const ScopedTimeZone zone(c.Zone);
    TTimePeriod period = DefaultTimePeriod(c.Today.isValid() ? c.Today : QDate(2025, 1, 1));
    period.Mode = c.Mode;
    period.Dat1 = c.Dat1;
    period.Dat2 = c.Dat2;
    period.Days = 7;
    // The file's time as the run has it: the instant, in UTC.
    const QDateTime utc = QDateTime(c.Local.date(), c.Local.time()).toUTC();
    EXPECT_EQ(InTimeSlot(period, utc, c.Today), c.Pass)
        << c.Zone << " mode " << int(c.Mode) << " " << c.Local.toString(Qt::ISODate).toStdString();
  }
}

// ---- Runs -----------------------------------------------------------------------------------

// A run in New York with the slot of the first week of January: the photos of its first and
// last day are copied (by their local times, as the window lists them), those of the days
// around it are not.
TEST_F(PholixRun, TheTimeSlotTakesTheFilesOfItsLocalDays)
{
  const ScopedTimeZone zone("America/New_York");
  const auto local = [](int Y, int M, int D, int H, int Mi, int S) {
    return QDateTime(QDate(Y, M, D), QTime(H, Mi, S)).toSecsSinceEpoch();
  };
  AddFile("Card/DCIM/IMG_20241229_235959.jpg", "before", local(2024, 12, 29, 23, 59, 59));
  AddFile("Card/DCIM/IMG_20241230_000000.jpg", "first", local(2024, 12, 30, 0, 0, 0));
  AddFile("Card/DCIM/IMG_20250105_235959.jpg", "last", local(2025, 1, 5, 23, 59, 59));
  AddFile("Card/DCIM/IMG_20250106_000000.jpg", "after", local(2025, 1, 6, 0, 0, 0));
  Options.TimeSlot.Mode = tmSpan;
  Options.TimeSlot.Dat1 = QDate(2024, 12, 30);
  Options.TimeSlot.Dat2 = QDate(2025, 1, 5);
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 2);
  EXPECT_EQ(TreeEntries(Dest + "/Card/DCIM"),
            QStringList({"IMG_20241230_000000.jpg", "IMG_20250105_235959.jpg"}));
}

TEST_F(PholixRun, CompressionAndNoCompressionList)
{
  const QByteArray text = QByteArray("line of text\n").repeated(2000);
  AddFile(QStringLiteral("Card/DCIM/a.txt"), text);
  AddFile(QStringLiteral("Card/DCIM/b.JPG"), "jpeg data");
  struct Case {
    bool Compress, Zip;
    const char *TextName, *JpgName;
  };
  const Case cases[] = {
      {false, false, "a.txt", "b.JPG"},
      {true, false, "a.txt.gz", "b.JPG"},
      {true, true, "a.txt.zip", "b.JPG.zip"},
      // "as zip" counts only with compression.
      {false, true, "a.txt", "b.JPG"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.TextName);
    QDir(Dest).removeRecursively();
    Options.Compress = c.Compress;
    Options.CompressAsZip = c.Zip;
    const TBackupResult result = Run();
    EXPECT_EQ(result.Copied, 2);
    EXPECT_EQ(QDir(Target(QString())).entryList(QDir::Files),
              (QStringList{QString::fromUtf8(c.TextName), QString::fromUtf8(c.JpgName)}));
    const QString textTarget = Target(QString::fromUtf8(c.TextName));
    // The copy carries the device's time.
    EXPECT_EQ(QFileInfo(textTarget).lastModified().toSecsSinceEpoch(), Noon);
    if (c.Compress && c.Zip) {
      REQUIRE_TOOL("python3");
      QByteArray out;
      ASSERT_TRUE(Python(R"(
import sys, zipfile
for f in sys.argv[1:]:
    z = zipfile.ZipFile(f)
    assert z.testzip() is None
    i = z.infolist()[0]
    print(i.filename, i.compress_type, len(z.read(i)))
)",
                         {textTarget, Target(QString::fromUtf8(c.JpgName))}, &out));
      for (const QString &f : {textTarget, Target(QString::fromUtf8(c.JpgName))})
        EXPECT_TRUE(RunTool(PythonPath(), {QStringLiteral("-m"), QStringLiteral("zipfile"),
                                           QStringLiteral("-t"), f}));
      // The never-compressed type is stored as it is inside its zip file.
      EXPECT_EQ(out, QByteArray("a.txt 8 26000\nb.JPG 0 9\n"));
    } else if (c.Compress) {
      REQUIRE_TOOL("gzip");
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), textTarget}));
      QByteArray out;
      ASSERT_TRUE(
          RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), textTarget}, QString(), &out));
      EXPECT_EQ(out, text);
    } else {
      EXPECT_EQ(ReadWholeFile(textTarget), text);
    }
    EXPECT_EQ(ReadWholeFile(Target(QStringLiteral("b.JPG"))).size() > 0, !c.Zip || !c.Compress);
  }
}

TEST_F(PholixRun, OverwriteModes)
{
  AddFile(QStringLiteral("Card/DCIM/a.txt"), "new data");
  struct Case {
    TOverwriteMode Mode;
    int64_t TargetTime;  // 0: no target
    bool Copied;
    const char *Line;
  };
  const Case cases[] = {
      {omOlder, 0, true, "    + Copied: a.txt"},
      {omOlder, Noon - 1, true, "    + Updated: a.txt"},
      {omOlder, Noon, false, "    - Skipped: a.txt"},
      {omOlder, Noon + Day, false, "    - Skipped: a.txt"},
      {omAll, Noon + Day, true, "    + Updated: a.txt"},
      {omNone, 0, true, "    + Copied: a.txt"},
      {omNone, Noon - Day, false, "    - Skipped: a.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Line);
    QDir(Dest).removeRecursively();
    if (c.TargetTime) {
      WriteFileBytes(Target(QStringLiteral("a.txt")), "old");
      SetFileTime(Target(QStringLiteral("a.txt")), c.TargetTime);
    }
    Options.Overwrite = c.Mode;
    const TBackupResult result = Run();
    EXPECT_EQ(result.Copied, c.Copied ? 1 : 0);
    EXPECT_EQ(ReadWholeFile(Target(QStringLiteral("a.txt"))),
              QByteArray(c.Copied ? "new data" : "old"));
    EXPECT_TRUE(Log.Lines().contains(QString::fromUtf8(c.Line)))
        << Log.Lines().join('\n').toStdString();
  }
}

TEST_F(PholixRun, FilterAndTimeSlotChooseTheFiles)
{
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  AddFile(QStringLiteral("Card/DCIM/recent.jpg"), "1", now - Day);
  AddFile(QStringLiteral("Card/DCIM/old.jpg"), "2", now - 30 * Day);
  AddFile(QStringLiteral("Card/DCIM/recent.txt"), "3", now - Day);
  Options.FilterMode = fmInclude;
  Options.Filter = QStringLiteral("*.jpg");
  Options.TimeSlot.Mode = tmLastDays;
  Options.TimeSlot.Days = 7;
  EXPECT_EQ(Run().Copied, 1);
  EXPECT_EQ(QDir(Target(QString())).entryList(QDir::Files), QStringList{"recent.jpg"});
  // Files left out by the filter or the slot get no line at all.
  EXPECT_TRUE(Indented(Log.Lines(), QStringLiteral("old.jpg")).isEmpty());
  EXPECT_TRUE(Indented(Log.Lines(), QStringLiteral("recent.txt")).isEmpty());
}

TEST_F(PholixRun, LogOfFoldersAndCounts)
{
  AddFile(QStringLiteral("Card/DCIM/100/a.jpg"), "a");
  AddFile(QStringLiteral("Card/DCIM/b.jpg"), "b");
  Dev.Folder(QStringLiteral("Cam/Card/Empty"));
  const ScopedTimeZone zone("UTC");
  const TPlaceholderClock old =
      SetPlaceholderClock([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 0)); });
  Options.Destination = Dest + QStringLiteral("/%device%/%date%");
  Run({QStringLiteral("Card\\DCIM"), QStringLiteral("Card\\Empty")});
  SetPlaceholderClock(old);
  const QString root = Dest + QStringLiteral("/Camera/2026-03-14/Card/");
  EXPECT_EQ(Log.Lines(), (QStringList{
                             "  Destination directory: " + root + "DCIM",
                             "  Subdirectory: Card/DCIM/100",
                             "    + Copied: a.jpg",
                             "  Subdirectory: Card/DCIM",
                             "    + Copied: b.jpg",
                             "  2 files copied",
                             "  Destination directory: " + root + "Empty",
                             "  Subdirectory: Card/Empty",
                             "  No files copied",
                             "  Total: 2 files copied",
                         }));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("DCIM/100/a.jpg")));
  Run({});
  EXPECT_EQ(Log.Lines(), QStringList{"No directory selected"});
}

// Names that are not UTF-8 (a card mounted with another character set, files of an older
// device) are backed up under their own bytes; the log shows them readably, as it shows a name
// with a right-to-left override.
TEST_F(PholixRun, NamesKeepTheirBytesAndAreLoggedReadably)
{
  Dev.NativeFile("Cam/Card/DCIM/caf\xe9.jpg", "latin");
  Dev.NativeFile("Cam/Card/DCIM/\xff\xfe dir/x.txt", "x");
  Dev.NativeFile(
      "Cam/Card/DCIM/\xe2\x80\xae"
      "gnp.exe",
      "rtl");
  // Two names that differ only in their invalid byte stay two files.
  Dev.NativeFile("Cam/Card/DCIM/n\xfe", "fe");
  Dev.NativeFile("Cam/Card/DCIM/n\xff", "ff");
  // A zero-width space hides as a direction mark does.
  Dev.NativeFile("Cam/Card/DCIM/zero\xe2\x80\x8bwidth", "zw");
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 6) << Log.Lines().join('\n').toStdString();
  EXPECT_EQ(result.Failed, 0);
  const QByteArray target = QFile::encodeName(Target(QString()));
  for (const auto &[rel, data] :
       std::initializer_list<std::pair<QByteArray, QByteArray>>{{"caf\xe9.jpg", "latin"},
                                                                {"\xff\xfe dir/x.txt", "x"},
                                                                {"n\xfe", "fe"},
                                                                {"n\xff", "ff"},
                                                                {"\xe2\x80\xae"
                                                                 "gnp.exe",
                                                                 "rtl"}}) {
    struct stat st;
    EXPECT_EQ(::stat((target + rel).constData(), &st), 0) << rel.toStdString();
    EXPECT_EQ(qint64(st.st_size), data.size()) << rel.toStdString();
  }
  const QStringList lines = Log.Lines();
  for (const char *line : {"    + Copied: caf\\xe9.jpg", "  Subdirectory: Card/DCIM/\\xff\\xfe dir",
                           "    + Copied: \\u202egnp.exe", "    + Copied: n\\xfe",
                           "    + Copied: n\\xff", "    + Copied: zero\\u200bwidth"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n"
                                                         << lines.join('\n').toStdString();
  // The log file holds only valid UTF-8.
  for (const QString &line : lines)
    EXPECT_FALSE(line.contains(QChar(QChar::ReplacementCharacter)));
  // A task file keeps such a folder.
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.Dirs = {QStringLiteral("Card\\DCIM\\") + NameFromNative("\xff\xfe dir")};
  const QString taskFile = Out.path() + QStringLiteral("/names.pxj");
  SaveTaskFile(taskFile, task);
  TDeviceTask loaded;
  QString error;
  ASSERT_TRUE(LoadTaskFile(taskFile, loaded, error)) << error.toStdString();
  EXPECT_EQ(TaskFolderIndexes(*Manager->SelectedDevice()->Content(), loaded.Dirs).size(), 1);
}

// The stored names of device files and folders depend on their own names, the destination and
// the compression only.
TEST(PholixStoredNames, OwnNamesKeptChangedOnesMarked)
{
  TStoredNameRules linux;
  TStoredNameRules card;
  card.Restricted = true;
  TStoredNameRules gzip;
  gzip.Compressed = QStringLiteral(".gz");
  const QString mark = QStringLiteral("~[0-9a-f]{8}");
  struct Case {
    QString Given;
    bool Folder;
    QString Suffix;
    const TStoredNameRules *Rules;
    QString Want;  // a pattern
    bool Changed;
  };
  const Case cases[] = {
      // Linux folders take what Windows refuses.
      {"a:b.txt", false, "", &linux, "a:b\\.txt", false},
      {"q?*<>|\".txt", false, "", &linux, "q\\?\\*<>\\|\"\\.txt", false},
      {"n\nl.txt", false, "", &linux, "n\nl\\.txt", false},
      {"d:e", true, "", &linux, "d:e", false},
      // "/" and "\" are refused everywhere, so are names of dots only and drive-like names.
      {"a\\b.txt", false, "", &linux, "a_b" + mark + "\\.txt", true},
      {"..", true, "", &linux, "__" + mark, true},
      {"c:", true, "", &linux, "c_" + mark, true},
      // A memory card refuses Windows' characters, controls and a trailing dot.
      {"a:b.txt", false, "", &card, "a_b" + mark + "\\.txt", true},
      {"d:e", true, "", &card, "d_e" + mark, true},
      {"end.", false, "", &card, "end_" + mark, true},
      {"a_b.txt", false, "", &card, "a_b\\.txt", false},
      // A name that reads like a marked one is marked itself.
      {"a_b~0123abcd.txt", false, "", &linux, "a_b~0123abcd" + mark + "\\.txt", true},
      // Beside gzip copies, a plain copy or a folder whose name ends in ".gz" is marked.
      {"x.txt", false, ".gz", &gzip, "x\\.txt\\.gz", false},
      {"x.txt.gz", false, "", &gzip, "x\\.txt" + mark + "\\.gz", true},
      {"d.GZ", true, "", &gzip, "d\\.GZ" + mark, true},
  };
  for (const Case &c : cases) {
    const TStoredName stored = StoredNameOf(c.Given, c.Folder, c.Suffix, *c.Rules);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.Want))
                    .match(stored.Name + c.Suffix)
                    .hasMatch())
        << c.Given.toStdString() << " -> " << stored.Target.toStdString();
    EXPECT_EQ(stored.Target, stored.Name + c.Suffix);
    EXPECT_EQ(stored.Changed, c.Changed) << c.Given.toStdString();
    // The same name gives the same stored name every time.
    EXPECT_EQ(StoredNameOf(c.Given, c.Folder, c.Suffix, *c.Rules).Target, stored.Target);
  }
  // On a card blind to letter case, twins that differ only in case are each marked by their own
  // name.
  EXPECT_NE(StoredNameOf("A_B.txt", false, "", card, true).Target.toCaseFolded(),
            StoredNameOf("a_b.txt", false, "", card, true).Target.toCaseFolded());
  EXPECT_EQ(StoredNameOf("A_B.txt", false, "", card, false).Target, "A_B.txt");
  // Two names made safe alike stay apart.
  EXPECT_NE(StoredNameOf("a:b.txt", false, "", card).Target,
            StoredNameOf("a|b.txt", false, "", card).Target);

  // Long names: the stem is cut (whole characters), the extension and the suffix kept, within
  // 255 bytes; names that differ only at their end stay apart.
  const QString euro = QString(84, QChar(0x20AC));  // 252 bytes
  for (const QString &given : {QString(251, u'L') + ".txt", QString(250, u'L') + "M.txt",
                               euro + ".txt", QString(300, u'x')}) {
    for (const QString suffix : {"", ".gz", ".zip"}) {
      const TStoredName stored = StoredNameOf(given, false, suffix, linux);
      EXPECT_LE(NativeFileName(stored.Target).size(), 255) << given.toStdString();
      EXPECT_FALSE(stored.Target.contains(QChar(QChar::ReplacementCharacter)));
      EXPECT_EQ(QString::fromUtf8(NativeFileName(stored.Target)), stored.Target);
      if (given.endsWith(".txt")) {
        EXPECT_TRUE(stored.Name.endsWith(".txt")) << stored.Name.toStdString();
      }
      EXPECT_EQ(stored.Shortened, NativeFileName(given + suffix).size() > 255);
    }
  }
  EXPECT_NE(StoredNameOf(QString(251, u'L') + ".txt", false, ".gz", linux).Target,
            StoredNameOf(QString(250, u'L') + "M.txt", false, ".gz", linux).Target);
  EXPECT_EQ(OlderStoredName("a:b.txt", 1), "a_b.txt");
  EXPECT_EQ(OlderStoredName("a:b.txt", 2), "a_b (2).txt");
}

namespace {

// A fake mount table that gives the folder Folder the type Type, for as long as it lives.
class ScopedMountType {
 public:
  ScopedMountType(const QString &Folder, const QString &Type, const QString &Table)
      : FOld(platform::CurrentDriveSystemRoots())
  {
    QFile file(Table);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1 0 0:1 / / rw - ext4 /dev/root rw\n2 1 8:1 / " + QFile::encodeName(Folder) +
               " rw - " + Type.toUtf8() + " /dev/sdz1 rw\n");
    platform::DriveSystemRoots roots = FOld;
    roots.MountInfo = Table;
    platform::SetDriveSystemRoots(roots);
  }
  ~ScopedMountType() { platform::SetDriveSystemRoots(FOld); }

 private:
  platform::DriveSystemRoots FOld;
};

// The data of a backup file as stored: plain (Packed 0), unpacked from gzip (1) or from its one
// zip member (2).
QByteArray StoredData(const QString &Path, int Packed = 0)
{
  if (Packed == 1)
    return ToolOutput(QStringLiteral("gzip"), {QStringLiteral("-dc"), Path});
  if (Packed == 2)
    return ToolOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), Path});
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Name without what the log adds after it: "a:b.txt (stored as a_b~12345678.txt)" gives
// "a:b.txt" and the stored name "a_b~12345678.txt".
QString SplitShown(const QString &Text, QString &Stored)
{
  static const QRegularExpression Tail(
      QStringLiteral("^(.*) \\((?:name too long, )?stored as (.*)\\)$"));
  const QRegularExpressionMatch match = Tail.match(Text);
  if (!match.hasMatch()) {
    Stored.clear();
    return Text;
  }
  Stored = match.captured(2);
  return match.captured(1);
}

// The backup file each file line of a run's log names ("+ Copied", "+ Updated", "- Skipped"), by
// the device path below Card/DCIM: in the folder its "Subdirectory" line names, under the stored
// name the line gives, else under the device's name with what Suffix adds to it. A device file
// named twice fails the test.
QMap<QString, QString> FilesNamedInLog(const QStringList &Lines, const QString &Dest,
                                       const std::function<QString(const QString &)> &Suffix)
{
  QMap<QString, QString> named;
  QString folder, deviceFolder;
  for (const QString &line : Lines) {
    const QString text = line.trimmed();
    QString stored;
    if (text.startsWith("Subdirectory: ")) {
      const QString path = SplitShown(text.mid(14), stored);
      folder = stored.isEmpty() ? path : stored;
      deviceFolder = path.mid(QStringLiteral("Card/DCIM/").size());
      if (!deviceFolder.isEmpty())
        deviceFolder += u'/';
      continue;
    }
    static const QRegularExpression File(QStringLiteral("^[-+] (Copied|Updated|Skipped): (.*)$"));
    const QRegularExpressionMatch match = File.match(text);
    if (!match.hasMatch())
      continue;
    const QString given = SplitShown(match.captured(2), stored);
    EXPECT_FALSE(named.contains(deviceFolder + given)) << given.toStdString();
    const QString file = stored.isEmpty() ? given + Suffix(given) : stored;
    named[deviceFolder + given] = Dest + u'/' + folder + u'/' + file;
  }
  return named;
}

}  // namespace

// Two and three runs into one destination while files and folders appear, disappear and change
// on the device: after each run, every device file's content is in exactly the file the log
// names, and no two device files name one file.
TEST_F(PholixRun, EveryFileKeepsItsOwnStoredNameFromRunToRun)
{
  REQUIRE_TOOL("gzip");
  REQUIRE_TOOL("unzip");
  const QString longA = QString(251, u'L') + ".txt";
  const QString longB = QString(250, u'L') + "M.txt";
  struct Step {
    QList<QPair<QString, QByteArray>> Put;  // relative to Card/DCIM, with the day of its time
    QStringList Remove;
  };
  const QList<Step> steps = {
      {{{"a_b.txt", "under 1"},
        {"x.txt", "x 1"},
        {"x.txt.gz", "xgz 1"},
        {"d_e/f.txt", "de_ 1"},
        {longA, "long A 1"}},
       {}},
      {{{"a:b.txt", "colon 1"},
        {"A_B.txt", "upper 1"},
        {"d:e/f.txt", "de: 1"},
        {longB, "long B 1"}},
       {}},
      {{{"a:b.txt", "colon 2"}, {"x.txt", "x 2"}, {"d:e/f.txt", "de: 2"}, {longA, "long A 2"}},
       {"a_b.txt", "d_e/f.txt", "x.txt.gz"}},
  };
  struct Variant {
    const char *Name;
    bool Compress, Zip, Card;
    TOverwriteMode Overwrite;
  };
  const Variant variants[] = {{"plain", false, false, false, omOlder},
                              {"gzip", true, false, false, omOlder},
                              {"zip, no existing files", true, true, false, omNone},
                              {"memory card", false, false, true, omOlder},
                              {"memory card, gzip", true, false, true, omAll}};
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.Name);
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
    Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
    QDir().mkpath(Dest);
    std::optional<ScopedMountType> card;
    if (v.Card)
      card.emplace(Dest, QStringLiteral("vfat"), Out.path() + QStringLiteral("/mountinfo"));
    Options.Compress = v.Compress;
    Options.CompressAsZip = v.Zip;
    Options.Overwrite = v.Overwrite;
    const auto Compressed = [&](const QString &Given) {
      return v.Compress && !v.Zip && !IsNoCompType(Options.NoCompTypes, GetExtensionPart(Given));
    };
    QMap<QString, QByteArray> device;  // what the device holds, by path below Card/DCIM
    QMap<QString, QString> storedIn;   // where each file was stored (by the log)
    int64_t time = Noon - 1000 * Day;
    for (int n = 0; n < steps.size(); ++n) {
      SCOPED_TRACE(n + 1);
      // Each step's files are newer than all before, so every mode copies a changed file...
      time += Day;
      for (const QString &rel : steps[n].Remove) {
        ASSERT_TRUE(QFile::remove(Dev.Path("Cam/Card/DCIM/" + rel)));
        device.remove(rel);
      }
      for (const auto &[rel, data] : steps[n].Put) {
        // ... but for a:b.txt, older than the stored a_b.txt at first.
        AddFile("Card/DCIM/" + rel, data, rel == "a:b.txt" && n == 1 ? time - 900 * Day : time);
        device[rel] = data;
      }
      const TBackupResult result = Run();
      const QString log = Log.Lines().join(u'\n');
      EXPECT_EQ(result.Failed, 0) << log.toStdString();
      // The file each log line names.
      const QMap<QString, QString> named =
          FilesNamedInLog(Log.Lines(), Dest, [&](const QString &Given) {
            return QString(v.Zip ? ".zip" : Compressed(Given) ? ".gz" : "");
          });
      QSet<QString> files;
      for (auto it = device.cbegin(); it != device.cend(); ++it) {
        ASSERT_TRUE(named.contains(it.key())) << it.key().toStdString() << "\n"
                                              << log.toStdString();
        const QString file = named[it.key()];
        EXPECT_FALSE(files.contains(file)) << file.toStdString();
        files.insert(file);
        // With "no existing files" a changed file keeps its first copy, in the same file.
        const bool kept = v.Overwrite == omNone && storedIn.contains(it.key());
        if (kept)
          EXPECT_EQ(storedIn[it.key()], file) << it.key().toStdString();
        else
          EXPECT_EQ(StoredData(file, v.Zip                  ? 2
                                     : Compressed(it.key()) ? 1
                                                            : 0),
                    it.value())
              << it.key().toStdString() << " in " << file.toStdString() << "\n"
              << log.toStdString();
        EXPECT_LE(QFileInfo(file).fileName().toUtf8().size(), 255);
        storedIn[it.key()] = file;
      }
      // A memory card takes no ":": the names are marked there, and only there; it is blind to
      // letter case, so "A_B.txt" and "a_b.txt" are marked once both are there, and "A_B.txt"
      // keeps its copy under the marked name when "a_b.txt" is gone (whose copy stays its own).
      if (n > 0) {
        EXPECT_EQ(log.contains("a:b.txt (stored as a_b~"), v.Card) << log.toStdString();
        EXPECT_EQ(log.contains("A_B.txt (stored as A_B~"), v.Card) << log.toStdString();
      }
      // Folders whose names meet never share a stored folder.
      if (device.contains("d_e/f.txt") && device.contains("d:e/f.txt")) {
        EXPECT_NE(named["d_e/f.txt"], named["d:e/f.txt"]);
      }
    }
  }
}

// A backup made by an older version (names made safe, numbered where they met) is taken over
// where a copy is the file's own: renamed to the stored name, never copied once more; a copy
// that is another file's stays as it is.
TEST_F(PholixRun, OlderBackupsAreTakenOverNotDuplicated)
{
  AddFile("Card/DCIM/a:b.txt", "colon", Noon);
  AddFile("Card/DCIM/d:e/f.txt", "in d:e", Noon);
  AddFile("Card/DCIM/n:m.txt", "new", Noon);
  QDir().mkpath(Target("d_e"));
  for (const auto &[rel, data, time] :
       {std::tuple<QString, QByteArray, int64_t>{"a_b (2).txt", "colon", Noon},
        {"d_e/f.txt", "in d:e", Noon},
        {"n_m.txt", "old", Noon - Day}}) {
    QFile file(Target(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    SetFileTime(Target(rel), time);
  }
  const TBackupResult result = Run();
  EXPECT_EQ(result.Failed, 0);
  const QString log = Log.Lines().join(u'\n');
  EXPECT_TRUE(log.contains("Older backup renamed: a_b (2).txt -> a:b.txt")) << log.toStdString();
  EXPECT_TRUE(log.contains("Older backup of the folder renamed: d_e -> d:e")) << log.toStdString();
  EXPECT_TRUE(log.contains("- Skipped: a:b.txt")) << log.toStdString();
  EXPECT_TRUE(log.contains("- Skipped: f.txt")) << log.toStdString();
  EXPECT_TRUE(log.contains("+ Copied: n:m.txt")) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Target("a_b (2).txt")));
  EXPECT_FALSE(QFileInfo::exists(Target("d_e")));
  EXPECT_EQ(StoredData(Target("a:b.txt")), "colon");
  EXPECT_EQ(StoredData(Target("d:e/f.txt")), "in d:e");
  EXPECT_EQ(StoredData(Target("n:m.txt")), "new");
  // Not the file's own copy: left as it was.
  EXPECT_EQ(StoredData(Target("n_m.txt")), "old");
}

// What goes wrong during a run is told by name: a file that vanished after the device was
// read, and a destination folder that cannot be made (with the folder and the reason).
TEST_F(PholixRun, FailuresNameTheFileAndTheReason)
{
  AddFile(QStringLiteral("Card/DCIM/Big_f05.bin"), "gone soon");
  AddFile(QStringLiteral("Card/DCIM/stays.jpg"), "s");
  TPortableDevice &device = Open();
  ReadDeviceContent(device, LogLineOf(Log));
  ASSERT_TRUE(QFile::remove(Dev.Path(QStringLiteral("Cam/Card/DCIM/Big_f05.bin"))));
  Log.Clear();
  TDeviceBackupRun run(Prompts, Log);
  const QList<int> folders = TaskFolderIndexes(*device.Content(), {QStringLiteral("Card\\DCIM")});
  TBackupResult result = run.Run(device, folders, Options);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_EQ(result.Copied, 1);
  EXPECT_TRUE(Log.Lines().contains("    * Failed: Big_f05.bin"))
      << Log.Lines().join('\n').toStdString();

  // A file stands where the destination's folder "Card" would be made.
  ASSERT_TRUE(QDir(Dest).removeRecursively());
  WriteFileBytes(Dest + QStringLiteral("/Card"), "in the way");
  Log.Clear();
  result = run.Run(device, folders, Options);
  EXPECT_EQ(result.Copied, 0);
  EXPECT_EQ(result.Failed, 2);
  // One line for the folder, naming what stands in the way.
  const QStringList failures = Indented(Log.Lines(), QStringLiteral("*** "));
  ASSERT_EQ(failures.size(), 1) << Log.Lines().join('\n').toStdString();
  EXPECT_TRUE(failures[0].startsWith("  *** " + Dest + "/Card: ")) << failures[0].toStdString();
  EXPECT_FALSE(failures[0].contains(QStringLiteral("path was not found")));
}

// A destination that may not be written (here a read-only file system, which refuses root
// too): one line names the folder that refused, and the folder's files are not tried one by one.
TEST_F(PholixRun, ADestinationWithoutPermissionIsOneLineForTheFolder)
{
  for (int i = 0; i < 5; ++i)
    AddFile(QStringLiteral("Card/DCIM/IMG_%1.jpg").arg(i), "photo");
  if (::getuid() != 0)
    QY_MISSING_PEER("a read-only file system cannot be mounted here (root is needed)");
  QTemporaryDir mount;
  const QByteArray at = QFile::encodeName(mount.path());
  ASSERT_EQ(::mount("tmpfs", at.constData(), "tmpfs", 0, "size=1m"), 0);
  struct Unmount {
    QByteArray At;
    ~Unmount() { ::umount2(At.constData(), MNT_DETACH); }
  } unmount{at};
  Options.Destination = mount.path() + QStringLiteral("/dest");
  QDir().mkpath(Options.Destination + QStringLiteral("/Kept/DCIM"));
  ASSERT_EQ(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  struct Case {
    const char *Folder;  // on the device
    QString Refused;     // the folder the line names
  };
  const Case cases[] = {
      // The folder would be made in the destination, which exists.
      {"Card\\DCIM", Options.Destination},
      // The folder is there, its files cannot be written.
      {"Kept\\DCIM", Options.Destination + QStringLiteral("/Kept/DCIM")},
  };
  AddFile(QStringLiteral("Kept/DCIM/a.jpg"), "a");
  AddFile(QStringLiteral("Kept/DCIM/b.jpg"), "b");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Folder);
    const TBackupResult result = Run({QString::fromUtf8(c.Folder)});
    EXPECT_EQ(result.Copied, 0);
    EXPECT_GT(result.Failed, 0);
    const QStringList failures = Indented(Log.Lines(), QStringLiteral("*"));
    ASSERT_EQ(failures.size(), 1) << Log.Lines().join('\n').toStdString();
    EXPECT_TRUE(failures[0].startsWith("  *** " + c.Refused + ": ")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("not backed up")) << failures[0].toStdString();
  }
}

// A destination that is empty or relative is refused: nothing lands in the working folder.
TEST_F(PholixRun, UnusableDestinationIsRefused)
{
  AddFile(QStringLiteral("Card/DCIM/a.jpg"), "a");
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(Out.path());
  for (const char *dest : {"", "  ", "rel/dir", "%date%"}) {
    Options.Destination = QString::fromUtf8(dest);
    EXPECT_TRUE(Run().NoDestination) << dest;
  }
  QDir::setCurrent(cwd);
  EXPECT_EQ(TreeEntries(Out.path()), QStringList());
  EXPECT_EQ(Prompts.Count(pkError), 4);
}

// The benchmark's driver fails on a destination it cannot use instead of reporting nothing
// failed.
TEST_F(PholixRun, TheBenchDriverFailsOnAnInvalidDestination)
{
  AddFile(QStringLiteral("Card/DCIM/a.jpg"), "a");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QY_DEVICE_DIRS"), Dev.Root());
  for (const char *dest : {"rel/dir", ""}) {
    QProcess bench;
    bench.setProcessEnvironment(env);
    bench.setWorkingDirectory(Out.path());
    bench.start(QStringLiteral(QY_DEVICEBACKUP_BENCH),
                {QStringLiteral("Camera"), QString::fromUtf8(dest), QStringLiteral("plain")});
    ASSERT_TRUE(bench.waitForFinished(60000));
    EXPECT_EQ(bench.exitCode(), 2) << dest << bench.readAllStandardError().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Out.path() + QStringLiteral("/rel")));
}

// A copy that fails is logged as a failure, is not counted, and leaves an existing target as
// it was: never with the device's time (which would make it look current for ever).
TEST_F(PholixRun, FailedCopyLeavesTheTargetAlone)
{
  AddFile(QStringLiteral("Card/DCIM/a.txt"), QByteArray(100000, 'x'));
  AddFile(QStringLiteral("Card/DCIM/b.txt"), "fine");
  Dev.Text(QStringLiteral("Cam/.qy-faults.ini"),
           QStringLiteral("[Read]\nCard/DCIM/a.txt=0x8007001F@5000\n"));
  WriteFileBytes(Target(QStringLiteral("a.txt")), "old");
  SetFileTime(Target(QStringLiteral("a.txt")), Noon - Day);
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 1);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_EQ(ReadWholeFile(Target(QStringLiteral("a.txt"))), QByteArray("old"));
  EXPECT_EQ(QFileInfo(Target(QStringLiteral("a.txt"))).lastModified().toSecsSinceEpoch(),
            Noon - Day);
  const QString log = Log.Lines().join(u'\n');
  EXPECT_FALSE(log.contains(QStringLiteral("Updated: a.txt"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Copied: a.txt"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("    * Failed: a.txt\n  *** "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("  1 file copied"))) << log.toStdString();
  // The next run tries again.
  QFile::remove(Dev.Path(QStringLiteral("Cam/.qy-faults.ini")));
  EXPECT_EQ(Run().Copied, 1);
  EXPECT_EQ(ReadWholeFile(Target(QStringLiteral("a.txt"))).size(), 100000);
}

// A named pipe among a folder device's files is refused in the words Kavrin skips one with, and
// the other files are copied.
TEST_F(PholixRun, ANamedPipeIsNoFileToCopy)
{
  AddFile(QStringLiteral("Card/DCIM/b.txt"), "fine");
  const QByteArray pipe = QFile::encodeName(Dev.Path(QStringLiteral("Cam/Card/DCIM/pipe.jpg")));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 1);
  EXPECT_EQ(result.Failed, 1);
  const QString log = Log.Lines().join(u'\n');
  EXPECT_TRUE(
      log.contains(QStringLiteral("    * Failed: pipe.jpg\n  *** a named pipe is no file to copy")))
      << log.toStdString();
}

TEST_F(PholixRun, SecondStartDuringARunIsRefused)
{
  AddFile(QStringLiteral("Card/DCIM/a.txt"), "a");
  TPortableDevice &device = Open();
  TDeviceBackupRun run(Prompts, Log);
  const QList<int> folders = TaskFolderIndexes(*device.Content(), {QStringLiteral("Card\\DCIM")});
  TBackupResult inner;
  bool tried = false;
  run.SetOnFolder([&](const QString &) {
    if (tried)
      return;
    tried = true;
    EXPECT_TRUE(run.Running());
    inner = run.Run(device, folders, Options);
  });
  const TBackupResult outer = run.Run(device, folders, Options);
  EXPECT_TRUE(tried);
  EXPECT_TRUE(inner.Refused);
  EXPECT_EQ(inner.Copied, 0);
  EXPECT_EQ(outer.Copied, 1);
  EXPECT_FALSE(run.Running());
  EXPECT_EQ(Indented(Log.Lines(), QStringLiteral("Destination directory")).size(), 1);
}

// A link planted in the destination tree is never written through: the folder below it is
// refused, a link at a file's name is replaced by the new file.
TEST_F(PholixRun, PlantedLinksAreNeverWrittenThrough)
{
  AddFile(QStringLiteral("Card/DCIM/a.txt"), "device data");
  const QString victim = Out.path() + QStringLiteral("/victim");
  WriteFileBytes(victim + QStringLiteral("/a.txt"), "victim data");
  ASSERT_TRUE(QDir().mkpath(Dest + QStringLiteral("/Card")));
  ASSERT_TRUE(QFile::link(victim, Dest + QStringLiteral("/Card/DCIM")));
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 0);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_EQ(ReadWholeFile(victim + QStringLiteral("/a.txt")), QByteArray("victim data"));

  QFile::remove(Dest + QStringLiteral("/Card/DCIM"));
  ASSERT_TRUE(QDir().mkpath(Target(QString())));
  ASSERT_TRUE(QFile::link(victim + QStringLiteral("/a.txt"), Target(QStringLiteral("a.txt"))));
  Options.Overwrite = omAll;
  EXPECT_EQ(Run().Copied, 1);
  EXPECT_EQ(ReadWholeFile(victim + QStringLiteral("/a.txt")), QByteArray("victim data"));
  EXPECT_FALSE(QFileInfo(Target(QStringLiteral("a.txt"))).isSymLink());
  EXPECT_EQ(ReadWholeFile(Target(QStringLiteral("a.txt"))), QByteArray("device data"));
}

// ---- Devices and tasks ----------------------------------------------------------------------

TEST(PholixDevices, MatchedBySerialThenByName)
{
  TDeviceFolders dev;
  const char *devices[][3] = {{"A", "Phone", "111"}, {"B", "Phone", "222"}, {"C", "Stick", ""}};
  for (const auto &d : devices) {
    dev.Text(QStringLiteral("%1/device.ini").arg(QLatin1String(d[0])),
             QStringLiteral("[Device]\nFriendlyName=%1\nSerialNumber=%2\n")
                 .arg(QLatin1String(d[1]), QLatin1String(d[2])));
    dev.Folder(QStringLiteral("%1/Store").arg(QLatin1String(d[0])));
  }
  TPortableDeviceManager manager(std::vector<std::shared_ptr<DeviceBackend>>{
      std::make_shared<FolderDeviceBackend>(QStringList{dev.Root()})});
  struct Case {
    const char *Name, *Serial;
    int Index;
  };
  const Case cases[] = {
      {"Phone", "222", 1},  {"Phone", "111", 0}, {"phone", "", 0},
      {"Phone", "333", -1},  // another phone of that name is not this task's device
      {"Other", "222", 1},   // renamed, same device
      {"Stick", "999", 2},   // a device without serial number goes by its name
      {"None", "", -1},
  };
  for (const Case &c : cases) {
    QString ambiguity;
    EXPECT_EQ(FindTaskDevice(manager, QLatin1String(c.Name), QLatin1String(c.Serial), &ambiguity),
              c.Index)
        << c.Name << " " << c.Serial;
    // Only a task without serial number can meet both phones.
    EXPECT_EQ(ambiguity.isEmpty(), QByteArray(c.Name) != "phone") << c.Name << " " << c.Serial;
  }
  QString ambiguity;
  FindTaskDevice(manager, "Phone", "", &ambiguity);
  EXPECT_EQ(ambiguity,
            "2 connected devices are named \"Phone\": the first, serial number 111, "
            "was taken");
}

// A task's device that is not connected: the window's user is asked to connect it, each
// attempt lists the devices anew, and a declined question gives no device.
TEST_F(PholixRun, TaskDeviceNotReadyAsksAgain)
{
  Open();
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Gone");
  Prompts.QueueConfirm(true);
  Prompts.QueueConfirm(false);
  EXPECT_EQ(OpenTaskDevice(*Manager, task, Log, &Prompts), nullptr);
  const QStringList asked = Prompts.Texts(pkConfirm);
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Portable device \"Gone\" is not ready!\n")));
  EXPECT_EQ(Manager->SelectedDevice(), nullptr);
  EXPECT_EQ(Indented(Log.Lines(), QStringLiteral("Loading device list")).size(), 1);

  task.DeviceName = QStringLiteral("camera");
  TPortableDevice *device = OpenTaskDevice(*Manager, task, Log, &Prompts);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->DeviceName(), QStringLiteral("Camera"));
  EXPECT_EQ(Prompts.Texts(pkConfirm).size(), 2);
  EXPECT_TRUE(Log.Lines().contains(QStringLiteral("    1 directory found")))
      << Log.Lines().join('\n').toStdString();
}

// The unattended run's log, line by line: the header with the program's bitness and version,
// the device list, the device read as the window reads it (objects, folders, the objects that
// could not be listed), then the run between its start and end lines. A folder outside the
// task that cannot be listed does not make the run fail.
// Twin folders whose safe names are one ("new\nline" and "new_line", "t\tab" and "t_ab"): a
// task names the device's folder itself, so a task backs up its own folder only, also one written
// by hand with a tab or one with a backslash in its name; a task of an older version (names made
// safe) is still found.
TEST_F(PholixRun, TaskFoldersNameTheDeviceFolderItself)
{
  const QStringList twins = {"new\nline", "new_line", "t\tab", "t_ab", "back\\slash"};
  for (const QString &name : twins)
    AddFile("Card/" + name + "/a.txt", name.toUtf8());
  TPortableDevice &device = Open();
  TPortableDeviceContent &content = *device.Content();
  const QString taskFile = Out.path() + QStringLiteral("/twin.pxj");
  for (const QString &name : twins) {
    SCOPED_TRACE(ReadableName(name).toStdString());
    const int index = TaskFolderIndex(content, TaskDirText({"Card", name}));
    ASSERT_GE(index, 0);
    EXPECT_EQ(content.GetObject(index)->GivenName(), name);
    TDeviceTask task;
    task.DeviceName = QStringLiteral("Camera");
    task.Dirs = {TaskFolderText(*content.GetObject(index))};
    SaveTaskFile(taskFile, task);
    TDeviceTask loaded;
    QString error;
    ASSERT_TRUE(LoadTaskFile(taskFile, loaded, error)) << error.toStdString();
    EXPECT_EQ(TaskFolderIndexes(content, loaded.Dirs), QList<int>{index});
    EXPECT_EQ(TaskDirNames(loaded.Dirs.value(0)), (QStringList{"Card", name}));
  }
  // Written by an older version: the names made safe.
  const int tab = TaskFolderIndex(content, TaskDirText({"Card", "t\tab"}));
  EXPECT_EQ(TaskFolderIndex(content, QStringLiteral("Card\\new_line")),
            TaskFolderIndex(content, TaskDirText({"Card", "new_line"})));
  EXPECT_EQ(TaskFolderIndex(content, QStringLiteral("card\\back_slash")),
            TaskFolderIndex(content, TaskDirText({"Card", "back\\slash"})));
  EXPECT_NE(tab, TaskFolderIndex(content, QStringLiteral("Card\\t_ab")));
  EXPECT_EQ(TaskFolderIndex(content, QStringLiteral("Card\\nowhere")), -1);

  // Run unattended, the task of the folder with the line break backs up that folder only.
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.Options = Options;
  task.Dirs = {TaskFolderText(
      *content.GetObject(TaskFolderIndex(content, TaskDirText({"Card", "new\nline"}))))};
  SaveTaskFile(taskFile, task);
  TPholixTaskRun run;
  run.CommandLine.TaskName = taskFile;
  run.CommandLine.Force = true;
  run.Current = Options;
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peOk)
      << Log.Lines().join('\n').toStdString();
  EXPECT_EQ(ReadWholeFile(Dest + "/Card/new\nline/a.txt"), "new\nline");
  EXPECT_FALSE(QFileInfo::exists(Dest + "/Card/new_line"));
}

// A device that goes away during a run (unplugged, or a card unmounted, leaving its empty mount
// point) ends the run at the first failure, with one line that says so.
TEST_F(PholixRun, AVanishedDeviceEndsTheRun)
{
  for (int i = 0; i < 40; ++i) {
    AddFile(QStringLiteral("Card/DCIM/sub/f%1.jpg").arg(i), "sub");
    AddFile(QStringLiteral("Card/DCIM/g%1.jpg").arg(i), "top");
  }
  for (const bool unmounted : {false, true}) {
    SCOPED_TRACE(unmounted ? "unmounted" : "unplugged");
    TPortableDevice &device = Open();
    Log.Clear();
    TDeviceBackupRun run(Prompts, Log);
    run.SetUnattended(true);
    const QString gone = Dev.Path("Cam.gone");
    run.SetOnFolder([&](const QString &) {
      if (QFileInfo::exists(gone))
        return;
      ASSERT_TRUE(QDir().rename(Dev.Path("Cam"), gone));
      if (unmounted) {
        ASSERT_TRUE(QDir().mkpath(Dev.Path("Cam")));
      }
    });
    const TBackupResult result =
        run.Run(device, TaskFolderIndexes(*device.Content(), {"Card\\DCIM"}), Options);
    const QString log = Log.Lines().join(u'\n');
    EXPECT_FALSE(result.DeviceError.isEmpty()) << log.toStdString();
    EXPECT_EQ(Indented(Log.Lines(), "no longer connected").size(), 1) << log.toStdString();
    EXPECT_EQ(Indented(Log.Lines(), "Failed").size(), 0) << log.toStdString();
    EXPECT_LE(Log.Lines().size(), 6) << log.toStdString();
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dev.Path("Cam")}));
    ASSERT_TRUE(QDir().rename(gone, Dev.Path("Cam")));
  }
}

TEST_F(PholixRun, UnattendedRunWritesItsLog)
{
  AddFile(QStringLiteral("Card/DCIM/a.jpg"), "a");
  AddFile(QStringLiteral("Card/DCIM/deep/er/b.jpg"), "b");
  Dev.Folder(QStringLiteral("Cam/Card/Other"));
  Dev.Text(QStringLiteral("Cam/.qy-faults.ini"), QStringLiteral("[Enum]\nCard/Other=0x80070005\n"));
  const QString data = Out.path() + QStringLiteral("/data");
  ASSERT_TRUE(QDir().mkpath(data));
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.DeviceSerial = QStringLiteral("S1");
  task.Options = Options;
  // A folder deeper than the storage's direct children is backed up too.
  task.Dirs = {QStringLiteral("Card\\DCIM\\deep")};
  const QString taskFile = Out.path() + QStringLiteral("/cam.pxj");
  SaveTaskFile(taskFile, task);
  Open();

  TPholixTaskRun run;
  run.CommandLine.TaskName = taskFile;
  run.CommandLine.Force = true;
  run.CommandLine.Close = true;
  run.DataFolder = data;
  run.Current = DefaultBackupOptions(QDate::currentDate());
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peOk);
  EXPECT_TRUE(Prompts.Calls().isEmpty());
  EXPECT_EQ(ReadWholeFile(Dest + QStringLiteral("/Card/DCIM/deep/er/b.jpg")), QByteArray("b"));
  const QByteArray file = ReadWholeFile(data + QStringLiteral("/px-cam.log"));
  ASSERT_TRUE(file.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(file.mid(3)).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, Log.Lines());
  const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  const QStringList wanted = {
      QStringLiteral("Pholix - 64-bit (") + PholixVersion() + u')',
      "  Loading device list",
      "    1 portable device found",
      "  Selected: Camera",
      "  Reading the directory structure",
      "    8 objects found",
      "    4 directories found",
      "* Errors occurred when reading the directory structure:",
      "    Object \"oCard/Other\" (Other): " + SystemErrorMessage(0x80070005),
      "=========================",
      "^==> Start: " + stamp + " - Backup task: cam\\.pxj$",
      "  Destination directory: " + Dest + "/Card/DCIM/deep",
      "  Subdirectory: Card/DCIM/deep/er",
      "    + Copied: b.jpg",
      "  Subdirectory: Card/DCIM/deep",
      "  1 file copied",
      "^==> Backup finished: " + stamp + " \\(00:00:0\\d\\)$"};
  ASSERT_EQ(lines.size(), wanted.size()) << file.toStdString();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (wanted[i].startsWith(u'^'))
      EXPECT_TRUE(QRegularExpression(wanted[i]).match(lines[i]).hasMatch())
          << lines[i].toStdString();
    else
      EXPECT_EQ(lines[i], wanted[i]);
  }

  // A task folder that the device lacks is named, and the run says it was not complete; so
  // does a listing error inside the task's folders.
  task.Dirs = {QStringLiteral("Card\\DCIM\\deep"), QStringLiteral("Card\\Gone")};
  SaveTaskFile(taskFile, task);
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peCopyErrors);
  EXPECT_TRUE(Log.Lines().contains("  *** Directory not found on the device: Card/Gone"))
      << Log.Lines().join('\n').toStdString();
  task.Dirs = {QStringLiteral("Card")};
  SaveTaskFile(taskFile, task);
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peCopyErrors);
  task.Dirs = {QStringLiteral("Card\\DCIM\\deep")};
  SaveTaskFile(taskFile, task);
  QFile::remove(Dev.Path(QStringLiteral("Cam/.qy-faults.ini")));

  // A device that is not connected: told in the log and on standard error, never in a box,
  // and the exit code says so.
  task.DeviceName = QStringLiteral("Gone");
  task.DeviceSerial = QStringLiteral("S9");
  SaveTaskFile(taskFile, task);
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peDeviceError);
  EXPECT_TRUE(Prompts.Calls().isEmpty());
  EXPECT_TRUE(
      ReadWholeFile(data + QStringLiteral("/px-cam.log")).contains("\"Gone\" is not ready"));

  // A failed copy gives its own exit code.
  task.DeviceName = QStringLiteral("Camera");
  task.DeviceSerial.clear();
  SaveTaskFile(taskFile, task);
  Dev.Text(QStringLiteral("Cam/.qy-faults.ini"),
           QStringLiteral("[Read]\nCard/DCIM/deep/er/b.jpg=0x8007001F@0\n"));
  run.Current.Overwrite = omAll;
  task.Options.Overwrite = omAll;
  SaveTaskFile(taskFile, task);
  EXPECT_EQ(RunPholixTask(run, Prompts, *Manager, Log), peCopyErrors);
  EXPECT_TRUE(Prompts.Calls().isEmpty());

  // Without "close" no log file is written.
  QFile::remove(data + QStringLiteral("/px-cam.log"));
  run.CommandLine.Close = false;
  RunPholixTask(run, Prompts, *Manager, Log);
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/px-cam.log")));
}

// A termination signal ends the unattended run before the next file: the log says so and is
// saved, and the exit code tells the run was cancelled.
TEST_F(PholixRun, ATerminationSignalCancelsTheRun)
{
  AddFile(QStringLiteral("Card/DCIM/deep/er/b.jpg"), "b");
  AddFile(QStringLiteral("Card/DCIM/deep/c.jpg"), "c");
  const QString data = Out.path() + QStringLiteral("/data");
  ASSERT_TRUE(QDir().mkpath(data));
  TDeviceTask task;
  task.DeviceName = QStringLiteral("Camera");
  task.Options = Options;
  task.Dirs = {QStringLiteral("Card\\DCIM\\deep")};
  const QString taskFile = Out.path() + QStringLiteral("/cam.pxj");
  SaveTaskFile(taskFile, task);
  Open();
  // The signal comes while the first folder is under way.
  Log.SetOnLine([](const QString &Line) {
    if (Line.contains(QStringLiteral("Subdirectory: ")))
      NoteStopSignal(SIGTERM);
  });
  TPholixTaskRun run;
  run.CommandLine.TaskName = taskFile;
  run.CommandLine.Force = true;
  run.CommandLine.Close = true;
  run.DataFolder = data;
  run.Current = Options;
  const int code = RunPholixTask(run, Prompts, *Manager, Log);
  ClearStopSignal();
  EXPECT_EQ(code, peCancelled);
  EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("/Card/DCIM/deep/er/b.jpg")));
  EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("/Card/DCIM/deep/c.jpg")));
  const QString log = QString::fromUtf8(ReadWholeFile(data + QStringLiteral("/px-cam.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("*** run cancelled (SIGTERM)"))) << log.toStdString();
}

// ---- Another account plants links in the destination -----------------------------------------

TEST_F(PholixRun, OtherAccountsLinksAreNeverFollowed)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qyp"));
  const passwd *pw = ::getpwnam(account.Name().toLocal8Bit().constData());
  ASSERT_NE(pw, nullptr);

  AddFile(QStringLiteral("Card/DCIM/a.txt"), "device data");
  ASSERT_EQ(::chmod(QFile::encodeName(Out.path()).constData(), 0755), 0);
  const QString victim = Out.path() + QStringLiteral("/victim");
  WriteFileBytes(victim + QStringLiteral("/DCIM/a.txt"), "root's own data");
  ASSERT_TRUE(QDir().mkpath(Dest));
  ASSERT_EQ(::chown(QFile::encodeName(Dest).constData(), pw->pw_uid, pw->pw_gid), 0);
  ASSERT_EQ(account.Run({QStringLiteral("/bin/ln"), QStringLiteral("-s"), victim,
                         Dest + QStringLiteral("/Card")}),
            0);
  Options.Overwrite = omAll;
  const TBackupResult result = Run();
  EXPECT_EQ(result.Copied, 0);
  EXPECT_EQ(result.Failed, 1);
  EXPECT_EQ(ReadWholeFile(victim + QStringLiteral("/DCIM/a.txt")), QByteArray("root's own data"));
  EXPECT_EQ(TreeEntries(victim), QStringList({"DCIM", "DCIM/a.txt"}));
}

namespace {

// A small file system image made in a private temporary folder and mounted there through FUSE
// for as long as the object lives: "exfat" (mkfs.exfat, a loop device, mount.exfat-fuse: the
// mount table says "fuseblk") or "fat" (mkfs.vfat, fusefat: "fuse.fusefat"). The mount and the
// loop device go with the object, also when the test fails. Why() says what was missing where
// it could not be mounted.
class FuseImage {
 public:
  explicit FuseImage(const QString &Kind, int Megabytes = 16)
  {
    if (::geteuid() != 0) {
      FWhy = QStringLiteral("a FUSE image cannot be mounted here (root is needed)");
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      FWhy = QStringLiteral("a FUSE image cannot be mounted here (/dev/fuse is missing)");
      return;
    }
    const bool exfat = Kind == QStringLiteral("exfat");
    const QStringList tools = exfat ? QStringList{"mkfs.exfat", "losetup", "mount.exfat-fuse"}
                                    : QStringList{"mkfs.vfat", "fusefat"};
    for (const QString &tool : tools) {
      if (!HaveTool(tool)) {
        FWhy = tool + QStringLiteral(" is not installed");
        return;
      }
    }
    const QString image = FDir.path() + QStringLiteral("/image");
    FPoint = FDir.path() + QStringLiteral("/mnt");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(int64_t(Megabytes) * 1048576) ||
        !QDir().mkpath(FPoint)) {
      FWhy = QStringLiteral("the image cannot be made");
      return;
    }
    file.close();
    ToolResult made = RunProgram(exfat ? "mkfs.exfat" : "mkfs.vfat", {image});
    if (!made.Ok()) {
      FWhy = QStringLiteral("the image cannot be formatted: ") + QString::fromLocal8Bit(made.Err);
      return;
    }
    ToolResult mounted;
    if (exfat) {
      // Tests running beside this one may take the free loop device first: then another.
      ToolResult loop;
      for (int attempt = 0; attempt < 5 && !loop.Ok(); ++attempt)
        loop = RunProgram("losetup", {"-f", "--show", image});
      if (!loop.Ok()) {
        FWhy = QStringLiteral("no loop device: ") + QString::fromLocal8Bit(loop.Err);
        return;
      }
      FLoop = QString::fromLocal8Bit(loop.Out).trimmed();
      mounted = RunProgram("mount.exfat-fuse", {FLoop, FPoint});
    } else {
      mounted = RunProgram("fusefat", {"-o", "rw+", image, FPoint});
    }
    // The driver runs on in the background once the file system is mounted.
    FMounted = mounted.Ok() && MountType() != QString();
    if (!FMounted)
      FWhy = QStringLiteral("the FUSE image cannot be mounted: ") +
             QString::fromLocal8Bit(mounted.Err);
  }
  ~FuseImage()
  {
    const QByteArray point = QFile::encodeName(FPoint);
    if (!MountType().isEmpty() && ::umount2(point.constData(), 0) != 0)
      ::umount2(point.constData(), MNT_DETACH);
    if (!FLoop.isEmpty())
      RunProgram("losetup", {"-d", FLoop});
  }
  FuseImage(const FuseImage &) = delete;
  FuseImage &operator=(const FuseImage &) = delete;

  bool Mounted() const { return FMounted; }
  const QString &Why() const { return FWhy; }
  const QString &Point() const { return FPoint; }
  // The type the mount table gives the mount, empty while it is not mounted.
  QString MountType() const
  {
    const QList<platform::MountEntry> mounts = platform::ParseMountInfo(
        ToolOutput(QStringLiteral("cat"), {QStringLiteral("/proc/self/mountinfo")}));
    for (const platform::MountEntry &mount : mounts)
      if (mount.MountPoint == FPoint)
        return mount.FsType;
    return QString();
  }

 private:
  QTemporaryDir FDir;
  QString FPoint;
  QString FLoop;
  QString FWhy;
  bool FMounted = false;
};

// The name a compressed copy holds inside: its gzip header's name (Packed 1) or its zip member's
// (2).
QString NameInside(const QString &Path, int Packed)
{
  static const char *Script = R"(
import sys, zipfile
path, packed = sys.argv[1], sys.argv[2]
if packed == "2":
    print(zipfile.ZipFile(path).namelist()[0], end="")
else:
    d = open(path, "rb").read()
    i = 10
    if d[3] & 4:
        i += 2 + (d[i] | d[i + 1] << 8)
    if d[3] & 8:
        sys.stdout.write(d[i:d.index(b"\0", i)].decode("utf-8"))
)";
  QByteArray out;
  Python(Script, {Path, QString::number(Packed)}, &out);
  return QString::fromUtf8(out);
}

// A copy as an older version left it: plain (Packed 0), gzip with Inside as its header's name
// (1) or a zip file with the one member Inside (2), with the time Time.
void WriteOlderCopy(const QString &Path, const QByteArray &Data, int Packed, const QString &Inside,
                    int64_t Time)
{
  static const char *Script = R"(
import gzip, sys, zipfile
path, packed, inside, data = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()
if packed == "1":
    with open(path, "wb") as f:
        with gzip.GzipFile(filename=inside, mode="wb", fileobj=f, mtime=0) as g:
            g.write(data)
else:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(inside, data)
)";
  if (Packed == 0)
    WriteFileBytes(Path, Data);
  else
    ASSERT_TRUE(Python(Script, {Path, QString::number(Packed), Inside, QString::fromUtf8(Data)}));
  SetFileTime(Path, Time);
}

}  // namespace

// A destination laid out as the previous release wrote it: names made safe, numbered where they
// met in the device's order ("a:b.txt" as "a_b.txt", "a_b.txt" as "a_b (2).txt"). A copy under
// a name a file is stored under now is that file's only where it proves to be; a copy that is
// another file's goes to that file's name; where two files' copies cannot be told apart (same
// size and time) they are copied afresh - where the task never overwrites, under their marked
// names, the copies kept. Each file ends with its own content under the name the log gives (a
// compressed one holding that name inside), in every mode, and a second run leaves it.
TEST_F(PholixRun, OlderLayoutsAreProvedBeforeTheyAreTaken)
{
  REQUIRE_TOOL("gzip");
  REQUIRE_TOOL("unzip");
  struct File {
    QString Given;
    QByteArray Data;
    int64_t Time;
  };
  struct Layout {
    const char *Name;
    QList<File> Files;  // in the device's order, which numbered the older names
    bool Distinct;      // the files differ in size or time
  };
  const QList<Layout> layouts = {
      {"two names", {{"a:b.txt", "colon", Noon - Day}, {"a_b.txt", "under score", Noon}}, true},
      {"same size and time", {{"a:b.txt", "AAAAA", Noon}, {"a_b.txt", "BBBBB", Noon}}, false},
      {"three names",
       {{"a:b.txt", "colon", Noon - 2 * Day},
        {"a_b.txt", "under score", Noon - Day},
        {"a|b.txt", "bar", Noon}},
       true},
  };
  struct Variant {
    const char *Name;
    bool Compress, Zip;
    TOverwriteMode Overwrite;
  };
  const Variant variants[] = {{"plain", false, false, omOlder},
                              {"plain, never overwrite", false, false, omNone},
                              {"gzip", true, false, omOlder},
                              {"gzip, never overwrite", true, false, omNone},
                              {"zip, never overwrite", true, true, omNone}};
  for (const Layout &layout : layouts) {
    for (const Variant &v : variants) {
      for (const bool insideOwnName : {false, true}) {
        if (!v.Compress && insideOwnName)
          continue;
        SCOPED_TRACE(std::string(layout.Name) + ", " + v.Name +
                     (insideOwnName ? ", device names inside" : ""));
        ASSERT_TRUE(
            RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
        Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
        QDir().mkpath(Target(QString()));
        Options.Compress = v.Compress;
        Options.CompressAsZip = v.Zip;
        Options.Overwrite = v.Overwrite;
        const int packed = v.Zip ? 2 : v.Compress ? 1 : 0;
        const QString suffix = v.Zip ? ".zip" : v.Compress ? ".gz" : "";
        for (int i = 0; i < layout.Files.size(); ++i) {
          const File &f = layout.Files[i];
          AddFile("Card/DCIM/" + f.Given, f.Data, f.Time);
          const QString older = OlderStoredName(f.Given, i + 1);
          WriteOlderCopy(Target(older + suffix), f.Data, packed, insideOwnName ? f.Given : older,
                         f.Time);
        }
        for (int run = 1; run <= 2; ++run) {
          SCOPED_TRACE(run);
          const TBackupResult result = Run();
          const QString log = Log.Lines().join(u'\n');
          EXPECT_EQ(result.Failed, 0) << log.toStdString();
          for (const File &f : layout.Files) {
            QString stored = f.Given + suffix;
            if (v.Overwrite == omNone) {
              // Never overwriting, a copy at the file's name that is not proven to be its own
              // stays: the file is stored under its marked name, as the log says.
              const QRegularExpressionMatch marked =
                  QRegularExpression(QRegularExpression::escape(f.Given) +
                                     QStringLiteral(" \\(stored as ([^)]+)\\)"))
                      .match(log);
              if (marked.hasMatch())
                stored = marked.captured(1);
            }
            const QString target = Target(stored);
            EXPECT_EQ(StoredData(target, packed), f.Data) << f.Given.toStdString() << "\n"
                                                          << log.toStdString();
            // The device's name inside, also under a marked name: a restore gives it back.
            if (packed != 0) {
              EXPECT_EQ(NameInside(target, packed), f.Given) << log.toStdString();
            }
            // Where the copies differ, a file's own copy is proven: the second run leaves it.
            if (run == 2 && layout.Distinct) {
              EXPECT_TRUE(log.contains("- Skipped: " + f.Given)) << log.toStdString();
            }
          }
          // A task that never overwrites keeps every copy it cannot prove.
          if (v.Overwrite == omNone) {
            EXPECT_FALSE(log.contains("it is replaced")) << log.toStdString();
          }
          // A copy is renamed only to the name of the file it is proven to be; two files whose
          // copies cannot be told apart are copied afresh.
          if (run == 1 && !layout.Distinct) {
            EXPECT_FALSE(log.contains("Older backup renamed")) << log.toStdString();
          }
          if (run == 1 && layout.Distinct && (packed == 0 || insideOwnName)) {
            EXPECT_TRUE(
                log.contains("Older backup renamed: a_b.txt" + suffix + " -> a:b.txt" + suffix))
                << log.toStdString();
          }
        }
      }
    }
  }
}

// A run killed (SIGKILL: nothing of its own removes what it made) while it wrote copies and
// learnt the rules of a destination whose type says nothing left a temporary file and a probe
// folder there. The next run removes both, as the run's record proves them its own, and says
// so; a name of the same pattern no record lists stays, and so does a killed run's file in a
// folder the run does not write (its record keeps it for a run that does).
TEST_F(PholixRun, WhatAKilledRunLeftIsRemovedByTheNextRun)
{
  AddFile("Card/DCIM/a.txt", "a");
  Records = Out.path() + QStringLiteral("/records");
  const QString card = Out.path() + QStringLiteral("/card");
  ScopedMountType table(card, QStringLiteral("fuseblk"), Out.path() + "/mountinfo");
  Options.Destination = Dest = card + QStringLiteral("/backup");
  const QString elsewhere = Out.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(Target(QString())));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  WriteFileBytes(Target(".cpy-abcdefghijkl.tmp"), "not a run's own");
  ASSERT_TRUE(QDir().mkpath(card + "/.qy-names-AbCdEf"));
  const ScopedEnv named("QY_NAMED_TEMP_FILES", "1");
  const pid_t child = ::fork();
  if (child == 0) {
    TWorkFileRecord leftovers(Records);
    QString error;
    if (!leftovers.Begin(error))
      ::_exit(2);
    copythread::SetWorkFileHook([&leftovers](const QString &Path) { leftovers.Note(Path); });
    for (const QString &folder : {Target(QString()), elsewhere}) {
      auto *stream = new TWriteFileStream(folder + "/a.txt", true);
      stream->Write("half", 4);
    }
    // Killed right after the probe folder was made (its name is noted just before).
    DestinationNameRules(Dest, QString(), [&leftovers](const QString &Path) {
      leftovers.Note(Path);
      QDir().mkdir(Path);
      ::raise(SIGKILL);
    });
    ::_exit(3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const auto hidden = [](const QString &Folder, const QString &Pattern) {
    return QDir(Folder).entryList({Pattern}, QDir::AllEntries | QDir::Hidden | QDir::System);
  };
  ASSERT_EQ(hidden(Dest, ".qy-names-*").size(), 1);
  ASSERT_EQ(hidden(Target(QString()), ".cpy-*").size(), 2);
  ASSERT_EQ(hidden(elsewhere, ".cpy-*").size(), 1);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const TBackupResult result = Run();
    const QString log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Copied, run == 1 ? 1 : 0) << log.toStdString();
    EXPECT_EQ(result.Failed, 0) << log.toStdString();
    EXPECT_EQ(Indented(Log.Lines(), "Removed what an interrupted run left: ").size(),
              run == 1 ? 2 : 0)
        << log.toStdString();
    if (run == 1) {
      EXPECT_TRUE(log.contains("left: " + Dest + "/.qy-names-")) << log.toStdString();
      EXPECT_TRUE(log.contains("left: " + Target(".cpy-"))) << log.toStdString();
    }
    EXPECT_TRUE(hidden(Dest, ".qy-*").isEmpty());
    EXPECT_EQ(hidden(Target(QString()), ".cpy-*"), QStringList{".cpy-abcdefghijkl.tmp"});
    EXPECT_EQ(hidden(card, ".qy-*"), QStringList{".qy-names-AbCdEf"});
    EXPECT_EQ(hidden(elsewhere, ".cpy-*").size(), 1);
    EXPECT_EQ(StoredData(Target("a.txt")), "a");
    // The killed run's record, kept for the file elsewhere; the runs' own are gone.
    EXPECT_EQ(QDir(Records).entryList(QDir::Files).size(), 1);
  }
}

// A record names files of the temporary files' pattern that lie outside the folders the run
// writes: through ".." in the name, and through a link among the folders below the destination
// (a folder swapped for a link after the record was written). The user's files there stay byte
// for byte; what the record names inside the destination goes.
TEST_F(PholixRun, RecordedNamesOutsideTheDestinationStay)
{
  AddFile("Card/DCIM/a.txt", "a");
  Records = Out.path() + QStringLiteral("/records");
  const QString out = QFileInfo(Out.path()).canonicalFilePath();
  Options.Destination = Dest = out + QStringLiteral("/dest");
  const QString documents = out + QStringLiteral("/Documents");
  const QByteArray thesis("the thesis, whole\n\x00\x01", 20), notes("notes");
  WriteFileBytes(documents + QStringLiteral("/.cpy-abcdefghijkl.tmp"), thesis);
  WriteFileBytes(documents + QStringLiteral("/.cpy-bcdefghijklm.tmp"), notes);
  WriteFileBytes(Dest + QStringLiteral("/.cpy-cdefghijklmn.tmp"), "left by the killed run");
  ASSERT_TRUE(QFile::link(documents, Dest + QStringLiteral("/old")));
  PlantWorkFileRecord(Records, {Dest + QStringLiteral("/../Documents/.cpy-abcdefghijkl.tmp"),
                                Dest + QStringLiteral("/old/.cpy-bcdefghijklm.tmp"),
                                Dest + QStringLiteral("/.cpy-cdefghijklmn.tmp")});
  const TBackupResult result = Run();
  const QString log = Log.Lines().join(u'\n');
  EXPECT_EQ(result.Copied, 1) << log.toStdString();
  EXPECT_EQ(ReadWholeFile(documents + QStringLiteral("/.cpy-abcdefghijkl.tmp")), thesis);
  EXPECT_EQ(ReadWholeFile(documents + QStringLiteral("/.cpy-bcdefghijklm.tmp")), notes);
  EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("/.cpy-cdefghijklmn.tmp")));
  EXPECT_EQ(Indented(Log.Lines(), "Removed what an interrupted run left: ").size(), 1)
      << log.toStdString();
}

// A destination with a date placeholder is another folder each day: what a run killed on an
// earlier day left in that day's folder is removed by a later run all the same, through the
// record.
TEST_F(PholixRun, WhatAKilledRunLeftUnderAnEarlierDaysFolderIsRemoved)
{
  AddFile("Card/DCIM/a.txt", "a");
  Records = Out.path() + QStringLiteral("/records");
  const QString base = QFileInfo(Out.path()).canonicalFilePath() + QStringLiteral("/backup");
  Options.Destination = base + QStringLiteral("/%date%");
  const QString earlier = base + QStringLiteral("/2020-01-02/Card/DCIM");
  WriteFileBytes(earlier + QStringLiteral("/b.txt"), "an earlier copy");
  WriteFileBytes(earlier + QStringLiteral("/.cpy-abcdefghijkl.tmp"), "half a copy");
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/.qy-names-AbCdEf")));
  PlantWorkFileRecord(Records, {earlier + QStringLiteral("/.cpy-abcdefghijkl.tmp"),
                                base + QStringLiteral("/.qy-names-AbCdEf")});
  const TBackupResult result = Run();
  const QString log = Log.Lines().join(u'\n');
  EXPECT_EQ(result.Copied, 1) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(earlier + QStringLiteral("/.cpy-abcdefghijkl.tmp")))
      << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/.qy-names-AbCdEf")));
  EXPECT_EQ(ReadWholeFile(earlier + QStringLiteral("/b.txt")), QByteArray("an earlier copy"));
  EXPECT_EQ(Indented(Log.Lines(), "Removed what an interrupted run left: ").size(), 2);
  EXPECT_TRUE(QDir(Records).entryList(QDir::Files).isEmpty());
}

// Another account in the user's group may write the record folder (an older release made it
// with the umask's group rights): it plants a record naming a folder of the destination and
// swaps that folder for a link to the user's documents. The record is set aside with one line
// and acts on nothing; the folder is the user's alone again.
TEST_F(PholixRun, AnotherAccountsRecordIsSetAside)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qyr"));
  const passwd *pw = ::getpwnam(account.Name().toLocal8Bit().constData());
  ASSERT_NE(pw, nullptr);
  AddFile("Card/DCIM/a.txt", "a");
  ASSERT_EQ(::chmod(QFile::encodeName(Out.path()).constData(), 0755), 0);
  const QString out = QFileInfo(Out.path()).canonicalFilePath();
  Records = out + QStringLiteral("/records");
  ASSERT_TRUE(QDir().mkpath(Records));
  ASSERT_EQ(::chown(QFile::encodeName(Records).constData(), 0, pw->pw_gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(Records).constData(), 0770), 0);
  const QString documents = out + QStringLiteral("/Documents");
  const QByteArray thesis("thesis.odt, whole");
  WriteFileBytes(documents + QStringLiteral("/.cpy-abcdefghijkl.tmp"), thesis);
  Options.Destination = Dest = out + QStringLiteral("/dest");
  ASSERT_TRUE(QFile::link(documents, Dest + QStringLiteral("/old")) ||
              (QDir().mkpath(Dest) && QFile::link(documents, Dest + QStringLiteral("/old"))));
  const QString record = Records + QStringLiteral("/run-AbCdEfGhIjKl.rec");
  const QByteArray line =
      platform::NativeFileName(Dest + QStringLiteral("/old/.cpy-abcdefghijkl.tmp")).toHex();
  ASSERT_EQ(account.Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("umask 077; echo %1 > %2").arg(QString::fromLatin1(line), record)}),
            0);
  const TBackupResult result = Run();
  const QString log = Log.Lines().join(u'\n');
  EXPECT_EQ(result.Copied, 1) << log.toStdString();
  EXPECT_EQ(ReadWholeFile(documents + QStringLiteral("/.cpy-abcdefghijkl.tmp")), thesis);
  EXPECT_EQ(Indented(Log.Lines(), "was not used (it belongs to another account)").size(), 1)
      << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(record));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(Records).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// Where the folder of the records is taken by a file or a link, the run says so in one line and
// copies all the same.
TEST_F(PholixRun, ARecordFolderTakenByAFileIsSaid)
{
  AddFile("Card/DCIM/a.txt", "a");
  const struct {
    const char *Kind, *Line;
  } cases[] = {{"file", "a file stands at its name, not a folder"},
               {"link", "a symbolic link stands at its name, not a folder"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Kind);
    Records = Out.path() + QStringLiteral("/records-") + c.Kind;
    if (c.Kind == std::string("file"))
      WriteFileBytes(Records, "not a folder");
    else
      ASSERT_TRUE(QFile::link(Out.path(), Records));
    const TBackupResult result = Run();
    const QString log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Failed, 0) << log.toStdString();
    EXPECT_EQ(StoredData(Target("a.txt")), "a");
    EXPECT_EQ(Indented(Log.Lines(), "cannot be noted in " + Records + ": " + c.Line).size(), 1)
        << log.toStdString();
  }
}

// Two files of a folder whose names no older version numbered into each other ("x.pdf" and
// "x (2).pdf", as phones name them; "p:q.txt" and "p_q.txt" once both have copies under their
// own names) on a destination this version wrote: each copy is its file's own, and the overwrite
// mode alone decides. Where the files changed (and the second's copy is newer than the device
// file) and where they are equal in size and time, over two runs.
TEST_F(PholixRun, OwnNamesNoOlderVersionNumberedAreTheFilesOwn)
{
  const QList<QPair<QString, QString>> pairs = {{"invoice.pdf", "invoice (2).pdf"},
                                                {"p:q.txt", "p_q.txt"}};
  for (const auto &[first, second] : pairs) {
    for (const bool equal : {false, true}) {
      for (const TOverwriteMode mode : {omOlder, omAll, omNone}) {
        SCOPED_TRACE(first.toStdString() + (equal ? ", equal" : ", changed") + ", mode " +
                     std::to_string(int(mode)));
        ASSERT_TRUE(
            RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
        Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
        Options.Overwrite = mode;
        AddFile("Card/DCIM/" + first, equal ? "AAAAA" : "first", Noon);
        AddFile("Card/DCIM/" + second, equal ? "BBBBB" : "second file", Noon);
        TBackupResult result = Run();
        ASSERT_EQ(result.Copied, 2) << Log.Lines().join(u'\n').toStdString();
        QByteArray want1 = equal ? "AAAAA" : "first", want2 = equal ? "BBBBB" : "second file";
        QString line1 = "- Skipped: " + first, line2 = "- Skipped: " + second;
        if (!equal) {
          // Both change on the device; the second's copy is newer than its device file.
          AddFile("Card/DCIM/" + first, "first, changed", Noon + Day);
          AddFile("Card/DCIM/" + second, "second, changed", Noon + Day);
          SetFileTime(Target(second), Noon + 2 * Day);
          if (mode != omNone) {
            want1 = "first, changed";
            line1 = "+ Updated: " + first;
          }
          if (mode == omAll) {
            want2 = "second, changed";
            line2 = "+ Updated: " + second;
          }
        } else if (mode == omAll) {
          line1 = "+ Updated: " + first;
          line2 = "+ Updated: " + second;
        }
        result = Run();
        const QStringList lines = Log.Lines();
        const QString log = lines.join(u'\n');
        EXPECT_EQ(result.Failed, 0) << log.toStdString();
        EXPECT_TRUE(lines.contains("    " + line1)) << log.toStdString();
        EXPECT_TRUE(lines.contains("    " + line2)) << log.toStdString();
        EXPECT_FALSE(log.contains("Older backup")) << log.toStdString();
        EXPECT_EQ(StoredData(Target(first)), want1);
        EXPECT_EQ(StoredData(Target(second)), want2);
        QStringList names = QDir(Target(QString()))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        QStringList wantNames{first, second};
        wantNames.sort();
        EXPECT_EQ(names, wantNames);
      }
    }
  }
}

namespace {

// The device files of the tests of destinations that refuse names or are blind to letter case:
// case twins among files and folders, and a name with a character Windows refuses.
const QList<QPair<QString, QByteArray>> TwinFiles = {{"Photo.JPG", "upper photo"},
                                                     {"photo.jpg", "lower photo"},
                                                     {"Dir/g.txt", "g in Dir"},
                                                     {"dir/g.txt", "g in dir"},
                                                     {"a:b.txt", "colon"}};

}  // namespace

// Memory cards mounted through FUSE: exFAT through exfat-fuse (the mount table says "fuseblk")
// and FAT through fusefat ("fuse.fusefat"). The type does not say how names are taken: the run
// learns it from the card, so case twins are each stored under a marked name, a refused
// character is replaced, and every device file ends in a file of its own with its own content
// and the device's time.
TEST_F(PholixRun, FuseCardsShowTheirRulesThemselves)
{
  for (const QString kind : {"exfat", "fat"}) {
    SCOPED_TRACE(kind.toStdString());
    FuseImage card(kind);
    if (!card.Mounted())
      QY_MISSING_PEER(card.Why().toStdString());
    EXPECT_EQ(card.MountType(), kind == "exfat" ? "fuseblk" : "fuse.fusefat");
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dev.Path("Cam/Card")}));
    Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
    for (const auto &[rel, data] : TwinFiles)
      AddFile("Card/DCIM/" + rel, data, Noon);
    Options.Destination = Dest = card.Point() + QStringLiteral("/backup");
    const TBackupResult result = Run();
    const QString log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Failed, 0) << log.toStdString();
    EXPECT_EQ(result.Copied, TwinFiles.size()) << log.toStdString();
    EXPECT_FALSE(log.contains("Skipped")) << log.toStdString();
    // Every device file in a file of its own (found through the names the log gives).
    QMap<QString, QByteArray> device;
    for (const auto &[rel, data] : TwinFiles)
      device.insert(rel, data);
    const QMap<QString, QString> named =
        FilesNamedInLog(Log.Lines(), Dest, [](const QString &) { return QString(); });
    QSet<QString> files;
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
      const QString &file = it.value();
      EXPECT_FALSE(files.contains(file.toCaseFolded())) << file.toStdString();
      files.insert(file.toCaseFolded());
      const QByteArray want = device.value(it.key(), "<not on the device>");
      EXPECT_EQ(StoredData(file), want) << file.toStdString() << "\n" << log.toStdString();
      // The device's time, as the card keeps it (even seconds).
      EXPECT_LE(std::abs(QFileInfo(file).lastModified().toSecsSinceEpoch() - Noon), 2)
          << file.toStdString();
    }
    EXPECT_EQ(files.size(), TwinFiles.size()) << log.toStdString();
    EXPECT_TRUE(log.contains("Photo.JPG (stored as Photo~")) << log.toStdString();
    EXPECT_TRUE(log.contains("a:b.txt (stored as a_b~")) << log.toStdString();
    EXPECT_TRUE(log.contains("(stored as Card/DCIM/Dir~")) << log.toStdString();

    // A file whose time the card cannot keep (a fraction of a second, an odd second): copied
    // once, then taken for its own copy by every later run.
    AddFile(QStringLiteral("Card/DCIM/odd.jpg"), "odd");
    const timespec odd[2] = {{Noon + 1, 300000000}, {Noon + 1, 300000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Dev.Path("Cam/Card/DCIM/odd.jpg")).constData(),
                          odd, 0),
              0);
    EXPECT_EQ(Run().Copied, 1) << Log.Lines().join(u'\n').toStdString();
    for (int again = 0; again < 2; ++again) {
      const TBackupResult next = Run();
      EXPECT_EQ(next.Copied, 0) << Log.Lines().join(u'\n').toStdString();
      EXPECT_EQ(next.Failed, 0);
    }
  }
}

// Whatever the rules say, no two device files of one run end in one file of the backup: on an
// exFAT card that the mount table calls "ext4" (so the run takes it for a Linux file system
// that tells case apart), the second of two twins is stored under its marked name, and the log
// says so; the same for folders.
TEST_F(PholixRun, NoTwoFilesOfARunEndInOneFile)
{
  FuseImage card(QStringLiteral("exfat"));
  if (!card.Mounted())
    QY_MISSING_PEER(card.Why().toStdString());
  // (The card refuses ":", which a Linux file system would take: that file stays out.)
  int files = 0;
  for (const auto &[rel, data] : TwinFiles) {
    if (!rel.contains(u':')) {
      AddFile("Card/DCIM/" + rel, data, Noon);
      ++files;
    }
  }
  ScopedMountType table(card.Point(), QStringLiteral("ext4"), Out.path() + "/mountinfo");
  Options.Destination = Dest = card.Point() + QStringLiteral("/backup");
  const TBackupResult result = Run();
  const QString log = Log.Lines().join(u'\n');
  EXPECT_EQ(result.Failed, 0) << log.toStdString();
  EXPECT_EQ(result.Copied, files) << log.toStdString();
  EXPECT_FALSE(log.contains("Skipped")) << log.toStdString();
  EXPECT_TRUE(log.contains("photo.jpg would be stored in the copy of Photo.JPG"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("The folder dir would be stored in the folder dir of another"))
      << log.toStdString();
  // Each twin's content in a file of its own: the one stored first under its name, the other
  // under its marked name.
  const QStringList names = QDir(Target(QString())).entryList(QDir::Files);
  ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
  QSet<QByteArray> contents;
  for (const QString &name : names)
    contents.insert(StoredData(Target(name)));
  EXPECT_EQ(contents, (QSet<QByteArray>{"upper photo", "lower photo"}));
  const QStringList folders = QDir(Target(QString())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 2) << folders.join(u' ').toStdString();
  QSet<QByteArray> inFolders;
  for (const QString &folder : folders)
    inFolders.insert(StoredData(Target(folder + "/g.txt")));
  EXPECT_EQ(inFolders, (QSet<QByteArray>{"g in Dir", "g in dir"}));

  // The next run finds each copy where it left it: a changed twin updates its own copy, never
  // the other's.
  AddFile("Card/DCIM/photo.jpg", "lower photo 2", Noon + Day);
  const TBackupResult again = Run();
  const QString secondLog = Log.Lines().join(u'\n');
  EXPECT_EQ(again.Copied, 1) << secondLog.toStdString();
  EXPECT_EQ(again.Failed, 0) << secondLog.toStdString();
  EXPECT_EQ(QDir(Target(QString())).entryList(QDir::Files), names);
  QSet<QByteArray> after;
  for (const QString &name : names)
    after.insert(StoredData(Target(name)));
  EXPECT_EQ(after, (QSet<QByteArray>{"upper photo", "lower photo 2"})) << secondLog.toStdString();
  for (const QString &folder : folders)
    inFolders.remove(StoredData(Target(folder + "/g.txt")));
  EXPECT_TRUE(inFolders.isEmpty()) << secondLog.toStdString();
}

// A mount table that says "fuseblk" (or a FUSE type, or one it does not know) gives no rules:
// they are learnt from the folder itself, here a Linux folder that takes every name and tells
// case apart. A table that names a card's type is believed, also where the destination is
// reached through a link whose name is not UTF-8.
TEST_F(PholixRun, AGuessedTypeIsCheckedOnTheDestination)
{
  AddFile("Card/DCIM/a:b.txt", "colon");
  AddFile("Card/DCIM/Photo.JPG", "upper");
  AddFile("Card/DCIM/photo.jpg", "lower");
  const QString card = Out.path() + QStringLiteral("/card");
  ASSERT_TRUE(QDir().mkpath(card));
  for (const QString type : {"fuseblk", "fuse.someother", "weirdfs"}) {
    SCOPED_TRACE(type.toStdString());
    ScopedMountType table(card, type, Out.path() + "/mountinfo");
    Options.Destination = Dest = card + QStringLiteral("/") + type;
    const TBackupResult result = Run();
    const QString log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Copied, 3) << log.toStdString();
    EXPECT_FALSE(log.contains("stored as")) << log.toStdString();
    EXPECT_EQ(StoredData(Target("a:b.txt")), "colon");
    EXPECT_EQ(StoredData(Target("photo.jpg")), "lower");
    // The folder the rules were learnt in is gone again.
    EXPECT_TRUE(QDir(card).entryList({".qy-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
  }
  // A link named by bytes that are not UTF-8 leads to the card.
  ScopedMountType table(card, QStringLiteral("vfat"), Out.path() + "/mountinfo");
  const QByteArray link = QFile::encodeName(Out.path()) + "/l\xFF";
  ASSERT_EQ(::symlink(QFile::encodeName(card).constData(), link.constData()), 0);
  Options.Destination = platform::NameFromNative(link) + QStringLiteral("/linked");
  Dest = card + QStringLiteral("/linked");
  const TBackupResult result = Run();
  const QString log = Log.Lines().join(u'\n');
  EXPECT_EQ(result.Copied, 3) << log.toStdString();
  EXPECT_TRUE(log.contains("a:b.txt (stored as a_b~")) << log.toStdString();
  EXPECT_TRUE(log.contains("Photo.JPG (stored as Photo~")) << log.toStdString();
  ::unlink(link.constData());
}

// A copy whose time the file system did not keep (FAT keeps no time before 1980) is made all
// the same and logged with the reason.
TEST_F(PholixRun, ACopyWhoseTimeDidNotTakeIsLogged)
{
  FuseImage card(QStringLiteral("fat"));
  if (!card.Mounted())
    QY_MISSING_PEER(card.Why().toStdString());
  const int64_t early = 100000000;  // 1973
  AddFile("Card/DCIM/old.txt", "old", early);
  AddFile("Card/DCIM/new.txt", "new", Noon);
  Options.Destination = Dest = card.Point() + QStringLiteral("/backup");
  const TBackupResult result = Run();
  const QStringList lines = Log.Lines();
  const QString log = lines.join(u'\n');
  EXPECT_EQ(result.Copied, 2) << log.toStdString();
  EXPECT_EQ(result.Failed, 0) << log.toStdString();
  const qsizetype at = lines.indexOf("    + Copied: old.txt");
  ASSERT_GE(at, 0) << log.toStdString();
  ASSERT_LT(at + 1, lines.size());
  EXPECT_TRUE(lines[at + 1].startsWith("  *** ")) << log.toStdString();
  EXPECT_TRUE(lines[at + 1].contains("did not keep the time")) << log.toStdString();
  EXPECT_EQ(Indented(lines, "***").size(), 1) << log.toStdString();
  EXPECT_EQ(StoredData(Target("old.txt")), "old");
  EXPECT_LE(std::abs(QFileInfo(Target("new.txt")).lastModified().toSecsSinceEpoch() - Noon), 2);
}

// The program itself, run as a scheduled task runs it (a task file with "force" and "close", no
// display, a bare environment), killed with SIGKILL while it writes a copy to a card through FUSE
// (exFAT by exfat-fuse, FAT by fusefat), which has no unnamed files: the partial copy is left
// under its temporary name. A copy that took its name before the kill carries its file's time
// (fusefat gives a file the time of its rename), so a later change of that file is copied by a
// task that replaces older copies. The next run removes the partial copy and says so in its log;
// after two runs the card holds the device's files and nothing else.
TEST_F(PholixRun, AKilledScheduledRunLeavesNothingOnACard)
{
  for (const QString kind : {"exfat", "fat"}) {
    SCOPED_TRACE(kind.toStdString());
    FuseImage card(kind, 160);
    if (!card.Mounted())
      QY_MISSING_PEER(card.Why().toStdString());
    TempHome home;
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dev.Path("Cam/Card")}));
    Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
    const QByteArray big(96 * 1048576, 'x');
    AddFile(QStringLiteral("Card/DCIM/a.txt"), "a");
    AddFile(QStringLiteral("Card/DCIM/big.bin"), big);
    AddFile(QStringLiteral("Card/DCIM/small.txt"), "small");
    TDeviceTask task;
    task.DeviceName = QStringLiteral("Camera");
    task.DeviceSerial = QStringLiteral("S1");
    task.Options = Options;
    task.Options.Overwrite = omOlder;
    task.Options.Destination = Dest = card.Point() + QStringLiteral("/backup");
    task.Dirs = {QStringLiteral("Card\\DCIM")};
    const QString taskFile = home.Path() + QStringLiteral("/cam.pxj");
    SaveTaskFile(taskFile, task);
    QProcessEnvironment env;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "QY_REGISTRY_DIR"})
      env.insert(name, qEnvironmentVariable(name));
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("QY_DEVICE_DIRS", Dev.Root());
    const auto start = [&](QProcess &Process) {
      Process.setProcessEnvironment(env);
      Process.setProgram(QStringLiteral(QY_PHOLIX_PROGRAM));
      Process.setArguments({taskFile, QStringLiteral("/force"), QStringLiteral("/close")});
      Process.start();
      return Process.waitForStarted();
    };
    const auto leftovers = [&] {
      return QDir(Target(QString()))
          .entryList({QStringLiteral(".cpy-*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    // Killed once the copy of the big file is under way (a.txt has its name by then).
    const auto bigUnderWay = [&] {
      for (const QString &name : leftovers())
        if (QFileInfo(Target(name)).size() > 1048576)
          return true;
      return false;
    };
    QProcess killed;
    ASSERT_TRUE(start(killed));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return bigUnderWay() || killed.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(killed.state(), QProcess::Running)
        << "the run ended before its copy could be caught: " << killed.readAll().toStdString();
    ASSERT_EQ(::kill(pid_t(killed.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.waitForFinished(60000));
    ASSERT_EQ(leftovers().size(), 1);
    EXPECT_LE(std::abs(QFileInfo(Target("a.txt")).lastModified().toSecsSinceEpoch() - Noon), 2);
    // The file changes, long before the kill.
    AddFile(QStringLiteral("Card/DCIM/a.txt"), "a, changed", Noon + Day);

    const QString logFile = home.ConfigHome() + QStringLiteral("/Quillory6/px-cam.log");
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      QProcess process;
      ASSERT_TRUE(start(process));
      ASSERT_TRUE(process.waitForFinished(300000));
      const QString log = QString::fromUtf8(ReadWholeFile(logFile));
      EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString() << log.toStdString();
      EXPECT_EQ(log.contains("Removed what an interrupted run left: " + Target(".cpy-")), run == 1)
          << log.toStdString();
      EXPECT_EQ(log.contains("+ Updated: a.txt"), run == 1) << log.toStdString();
      EXPECT_EQ(TreeEntries(card.Point()),
                QStringList({"backup", "backup/Card", "backup/Card/DCIM", "backup/Card/DCIM/a.txt",
                             "backup/Card/DCIM/big.bin", "backup/Card/DCIM/small.txt"}))
          << log.toStdString();
    }
    EXPECT_EQ(ReadWholeFile(Target("a.txt")), "a, changed");
    EXPECT_EQ(ReadWholeFile(Target("big.bin")), big);
    EXPECT_EQ(ReadWholeFile(Target("small.txt")), "small");
  }
}

namespace {

// A destination of the kind Kind: "local" (a folder in Local), else a card of that kind through
// FUSE, which Card holds (its Why says what failed where it is not mounted).
QString KindOfDestination(const QString &Kind, const QString &Local, std::optional<FuseImage> &Card)
{
  if (Kind == QStringLiteral("local"))
    return Local + QStringLiteral("/dest");
  Card.emplace(Kind);
  return Card->Point() + QStringLiteral("/backup");
}

// The files of a backup folder (hidden ones too) with what each holds.
QMap<QString, QByteArray> NeverOverwriteFolderFiles(const QString &Folder)
{
  QMap<QString, QByteArray> files;
  for (const QString &name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
    files.insert(name, StoredData(Folder + u'/' + name));
  return files;
}

}  // namespace

// A task that never overwrites keeps a copy it cannot prove to be another file's, over three
// runs: the file changed and a file whose name an older version stored under the same name
// ("a:b.txt" beside "a_b.txt") came: the first copy stays as it is, the changed file goes to a
// name of its own and both are logged; later changes are not written over either. On a memory
// card (FAT and exFAT through FUSE) a case twin that comes while the file changed leaves one
// copy for each file, also where the task updates older copies.
TEST_F(PholixRun, NeverOverwriteKeepsACopyNotProvenAndEachFileHasOneCopy)
{
  for (const QString kind : {"local", "fat", "exfat"}) {
    SCOPED_TRACE(kind.toStdString());
    std::optional<FuseImage> card;
    Options.Destination = Dest = KindOfDestination(kind, Out.path(), card);
    if (card && !card->Mounted())
      QY_MISSING_PEER(card->Why().toStdString());
    // The colon pair, never overwriting.
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
    Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
    Options.Overwrite = omNone;
    AddFile(QStringLiteral("Card/DCIM/a_b.txt"), "first", Noon);
    ASSERT_EQ(Run().Copied, 1) << Log.Lines().join(u'\n').toStdString();
    AddFile(QStringLiteral("Card/DCIM/a_b.txt"), "second", Noon + Day);
    AddFile(QStringLiteral("Card/DCIM/a:b.txt"), "colon", Noon + 2 * Day);
    TBackupResult result = Run();
    QString log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Copied, 2) << log.toStdString();
    EXPECT_EQ(result.Failed, 0) << log.toStdString();
    EXPECT_FALSE(log.contains("replaced")) << log.toStdString();
    EXPECT_TRUE(log.contains("Older backup a_b.txt is not proven to be this file's copy: it is "
                             "kept, and the file is stored under a marked name"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Copied: a_b.txt (stored as a_b~")) << log.toStdString();
    const QMap<QString, QByteArray> second = NeverOverwriteFolderFiles(Target(QString()));
    EXPECT_EQ(second.value(QStringLiteral("a_b.txt")), "first");
    EXPECT_EQ(QSet<QByteArray>(second.cbegin(), second.cend()),
              (QSet<QByteArray>{"first", "second", "colon"}))
        << log.toStdString();
    EXPECT_EQ(second.size(), 3) << log.toStdString();
    AddFile(QStringLiteral("Card/DCIM/a_b.txt"), "third", Noon + 3 * Day);
    result = Run();
    log = Log.Lines().join(u'\n');
    EXPECT_EQ(result.Copied, 0) << log.toStdString();
    EXPECT_EQ(result.Failed, 0) << log.toStdString();
    EXPECT_EQ(NeverOverwriteFolderFiles(Target(QString())), second) << log.toStdString();

    if (kind == QStringLiteral("local"))
      continue;
    // A case twin comes while the file changed: each file one copy, over three runs.
    for (const TOverwriteMode mode : {omNone, omOlder}) {
      SCOPED_TRACE(int(mode));
      ASSERT_TRUE(
          RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
      Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
      Options.Overwrite = mode;
      AddFile(QStringLiteral("Card/DCIM/Photo.JPG"), "upper", Noon);
      ASSERT_EQ(Run().Copied, 1) << Log.Lines().join(u'\n').toStdString();
      AddFile(QStringLiteral("Card/DCIM/Photo.JPG"), "upper 2", Noon + Day);
      AddFile(QStringLiteral("Card/DCIM/photo.jpg"), "lower", Noon + Day);
      result = Run();
      log = Log.Lines().join(u'\n');
      EXPECT_EQ(result.Failed, 0) << log.toStdString();
      EXPECT_TRUE(log.contains("Older backup renamed: Photo.JPG -> Photo~")) << log.toStdString();
      QMap<QString, QByteArray> files = NeverOverwriteFolderFiles(Target(QString()));
      EXPECT_EQ(QSet<QByteArray>(files.cbegin(), files.cend()),
                (QSet<QByteArray>{mode == omNone ? "upper" : "upper 2", "lower"}))
          << log.toStdString();
      EXPECT_EQ(files.size(), 2) << log.toStdString();
      AddFile(QStringLiteral("Card/DCIM/Photo.JPG"), "upper 3", Noon + 2 * Day);
      result = Run();
      log = Log.Lines().join(u'\n');
      EXPECT_EQ(result.Failed, 0) << log.toStdString();
      EXPECT_EQ(result.Copied, mode == omNone ? 0 : 1) << log.toStdString();
      files = NeverOverwriteFolderFiles(Target(QString()));
      EXPECT_EQ(QSet<QByteArray>(files.cbegin(), files.cend()),
                (QSet<QByteArray>{mode == omNone ? "upper" : "upper 3", "lower"}))
          << log.toStdString();
      EXPECT_EQ(files.size(), 2) << log.toStdString();
    }
  }
}

// A task that never overwrites, where a device file named like another file's marked name comes
// while that file changed, or comes with a case twin and a file whose name an older version
// stored under the same name ("a:b.txt" beside "a_b.txt"): nothing fails, every marked name and
// every copy kept where it is is told in the log, each device file ends in a file of its own and
// the next run has nothing to do.
TEST_F(PholixRun, NeverOverwriteTellsEveryMarkedNameAndEveryKeptCopy)
{
  const auto marked = [](const QString &Given) {
    return StoredNameOf(Given, false, QString(), TStoredNameRules{}, true).Target;
  };
  const QString ab = marked("a_b.txt"), photo = marked("photo.jpg");
  struct Step {
    QList<QPair<QString, QByteArray>> Files;  // added or changed, a day later each step
    QStringList Lines;                        // lines the run's log holds once each
  };
  struct Scenario {
    const char *Name;
    bool CardOnly;  // case twins: only a card takes them for one file
    QList<Step> Steps;
    QSet<QByteArray> Kept;  // what the backup folder holds in the end
    QString OldName;        // the name the first copy stays under, and what it holds
    QByteArray OldData;
  };
  const QString keptMarked = "Older backup a_b.txt is not proven to be this file's copy: it is "
                             "kept, and the file is stored under a marked name";
  const QString kept = "Older backup a_b.txt is not proven to be this file's copy: it is kept";
  const QList<Scenario> scenarios = {
      {"a marked name comes while its file changed",
       false,
       {{{{"a_b.txt", "first"}}, {}},
        {{{"a_b.txt", "second"}, {"a:b.txt", "colon"}}, {keptMarked, kept}},
        {{{"a_b.txt", "third"}, {ab, "look-alike"}},
         {"- Skipped: a_b.txt (stored as " + ab + ")", "+ Copied: " + ab + " (stored as "}}},
       {"first", "second", "colon", "look-alike"},
       "a_b.txt",
       "first"},
      {"a case twin's marked name comes while its file changed",
       true,
       {{{{"photo.jpg", "lower"}}, {}},
        {{{"Photo.JPG", "upper"}}, {"Older backup renamed: photo.jpg -> " + photo}},
        {{{"photo.jpg", "lower 2"}, {photo, "look-alike"}},
         {"- Skipped: photo.jpg (stored as " + photo + ")"}}},
       {"lower", "upper", "look-alike"},
       photo,
       "lower"},
      {"a case twin, a look-alike and an older version's name come while the file changed",
       true,
       {{{{"a_b.txt", "first"}}, {}},
        {{{"a_b.txt", "second"}, {"a:b.txt", "colon"}, {"A_B.TXT", "twin"}, {ab, "look-alike"}},
         {kept, "+ Copied: a_b.txt (stored as " + ab + ")"}}},
       {"first", "second", "colon", "twin", "look-alike"},
       "a_b.txt",
       "first"},
  };
  Options.Overwrite = omNone;
  for (const QString kind : {"local", "fat", "exfat"}) {
    SCOPED_TRACE(kind.toStdString());
    std::optional<FuseImage> card;
    Options.Destination = Dest = KindOfDestination(kind, Out.path(), card);
    if (card && !card->Mounted())
      QY_MISSING_PEER(card->Why().toStdString());
    for (const Scenario &scenario : scenarios) {
      if (scenario.CardOnly && !card)
        continue;
      SCOPED_TRACE(scenario.Name);
      ASSERT_TRUE(
          RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest, Dev.Path("Cam/Card")}));
      Dev.Folder(QStringLiteral("Cam/Card/DCIM"));
      QMap<QString, QByteArray> device;
      for (int step = 0; step <= scenario.Steps.size(); ++step) {
        SCOPED_TRACE(step);
        // The last run adds nothing: it finds every copy its own.
        if (step < scenario.Steps.size()) {
          for (const auto &[name, data] : scenario.Steps[step].Files) {
            AddFile("Card/DCIM/" + name, data, Noon + step * Day);
            device[name] = data;
          }
        }
        const TBackupResult result = Run();
        const QStringList lines = Log.Lines();
        const QString log = lines.join(u'\n');
        EXPECT_EQ(result.Failed, 0) << log.toStdString();
        EXPECT_FALSE(log.contains("replaced")) << log.toStdString();
        if (step == scenario.Steps.size()) {
          EXPECT_EQ(result.Copied, 0) << log.toStdString();
          EXPECT_FALSE(log.contains("Older backup")) << log.toStdString();
          continue;
        }
        for (const QString &line : scenario.Steps[step].Lines)
          EXPECT_EQ(Indented(lines, line).size(), 1) << line.toStdString() << "\n" << log.toStdString();
        // A copied file's data are in the file its line names.
        const QMap<QString, QString> named =
            FilesNamedInLog(lines, Dest, [](const QString &) { return QString(); });
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
          if (log.contains("+ Copied: " + it.key()))
            EXPECT_EQ(StoredData(it.value()), device.value(it.key())) << it.key().toStdString();
        }
      }
      const QMap<QString, QByteArray> files = NeverOverwriteFolderFiles(Target(QString()));
      EXPECT_EQ(QSet<QByteArray>(files.cbegin(), files.cend()), scenario.Kept);
      EXPECT_EQ(files.size(), scenario.Kept.size());
      EXPECT_EQ(files.value(scenario.OldName), scenario.OldData);
    }
  }
}
