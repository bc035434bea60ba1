#include "devicebackup/backuprun.h"

#include "core/format.h"
#include "core/placeholders.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "devicebackup/devicebrowser.h"
#include "devicefixture.h"
#include "devices/folderdevice.h"
#include "devices/portabledevice.h"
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
#include <unistd.h>
#include <csignal>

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
    return run.Run(device, TaskFolderIndexes(*device.Content(), Folders), Options);
  }

  QString Target(const QString &Rel) const { return Dest + QStringLiteral("/Card/DCIM/") + Rel; }

  TDeviceFolders Dev;
  QTemporaryDir Out;
  QString Dest;
  TBackupOptions Options;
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

// Device files whose safe names meet ("a:b.txt" and "a_b.txt", a line break and "_"): every one
// reaches the backup, the later ones under a numbered name that no file of the folder has, said in
// the log; never one over another. Compressed, the gzip header keeps a name's own bytes, so gzip -N
// gives the original name back.
TEST_F(PholixRun, FilesWhoseSafeNamesMeetAreAllBackedUp)
{
  REQUIRE_TOOL("gzip");
  const struct {
    QByteArray Device, Data;
  } files[] = {{"a:b.txt", "colon"},    {"a_b.txt", "underscore"}, {"a_b (2).txt", "numbered"},
               {"n\nl.txt", "newline"}, {"n_l.txt", "plain"},      {"lat1-caf\xe9.txt", "latin-1"}};
  for (const auto &file : files)
    Dev.NativeFile("Cam/Card/DCIM/" + file.Device, file.Data);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Dest}));  // by bytes
    Options.Compress = compress;
    const TBackupResult result = Run();
    EXPECT_EQ(result.Copied, int(std::size(files))) << Log.Lines().join('\n').toStdString();
    EXPECT_EQ(result.Failed, 0);
    // Every file's content once in the backup, unpacked by gzip -N under its stored name.
    const QByteArray target = QFile::encodeName(Target(QString())) + '/';
    if (compress)
      ASSERT_TRUE(RunTool(QStringLiteral("sh"), {"-c", "gzip -dN -- *.gz"}, Target(QString())));
    QList<QByteArray> contents;
    DIR *dir = ::opendir(target.constData());
    ASSERT_NE(dir, nullptr);
    while (const dirent *entry = ::readdir(dir)) {
      QFile file;
      const int fd = ::open((target + entry->d_name).constData(), O_RDONLY);
      if (entry->d_name[0] != '.' && fd >= 0 &&
          file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        contents << file.readAll();
      else if (fd >= 0)
        ::close(fd);
    }
    ::closedir(dir);
    EXPECT_EQ(contents.size(), qsizetype(std::size(files)));
    for (const auto &file : files)
      EXPECT_EQ(contents.count(file.Data), 1) << file.Data.toStdString();
    // Names the device gives, where they are kept as they are.
    for (const QByteArray name : {"a_b.txt", "lat1-caf\xe9.txt", "n_l.txt"}) {
      struct stat st;
      EXPECT_EQ(::stat((target + name).constData(), &st), 0) << name.toStdString();
    }
    const QString log = Log.Lines().join(u'\n');
    EXPECT_TRUE(log.contains("+ Copied: a_b.txt (stored as a_b (3).txt")) << log.toStdString();
    EXPECT_TRUE(log.contains("+ Copied: a:b.txt")) << log.toStdString();
    EXPECT_TRUE(log.contains("+ Copied: n\\x0al.txt")) << log.toStdString();
    EXPECT_FALSE(log.contains("Updated")) << log.toStdString();
    EXPECT_FALSE(log.contains("Skipped")) << log.toStdString();
  }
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
  EXPECT_TRUE(Log.Lines().contains(QStringLiteral("    1 directories found")))
      << Log.Lines().join('\n').toStdString();
}

// The unattended run's log, line by line: the header with the program's bitness and version,
// the device list, the device read as the window reads it (objects, folders, the objects that
// could not be listed), then the run between its start and end lines. A folder outside the
// task that cannot be listed does not make the run fail.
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
