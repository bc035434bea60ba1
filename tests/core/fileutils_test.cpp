/*
 * Checks the file-time and date-time conversions, attribute queries, link and handle resolution,
 * find data, path helpers and file-name checks of core/fileutils. Expected values come from the
 * local Ticks helper and from stat and lstat, not from the code under test. The fixture builds a
 * fresh temporary folder for each test. It holds a plain file, a read-only file, a hidden file, a
 * nested folder, and four symbolic links: to the file, to the folder, to nothing, and a chain
 * through the folder. The plain file gets a known write time, so a result that followed a link can
 * be told apart.
 */
#include "core/fileutils.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t UnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 as a file time
// 100-nanosecond ticks in one day: 86400 seconds times 10,000,000.
constexpr uint64_t TicksPerDay = 864000000000ULL;

// The file time of a system time, computed here independently of the code under test.
uint64_t Ticks(const timespec &t)
{
  // Seconds scale by 10^7 and nanoseconds by 1/100, truncating; {1, 123456789} gives 10000000 +
  // 1234567 ticks past the epoch. The sum is formed in signed arithmetic, so seconds before 1970
  // subtract correctly before the epoch offset is added.
  return uint64_t(int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + int64_t(UnixEpochTicks));
}

// Returns stat, or lstat when follow is false, and records a non-fatal failure naming the path; on
// failure the zero-initialised struct is returned, so later comparisons fail instead of passing by
// chance.
struct stat StatOf(const QString &path, bool follow = true)
{
  struct stat st {};
  const QByteArray p = QFile::encodeName(path);
  // The failure message prints the native path.
  EXPECT_EQ(follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st), 0) << p.constData();
  return st;
}

uint64_t NowTicks()
{
  // The present time at whole-second precision, so callers compare against it with a tolerance of
  // several seconds.
  return uint64_t(std::time(nullptr)) * 10000000 + UnixEpochTicks;
}

// A folder with one entry of each kind the attribute routines tell apart.
class FileUtilsTest : public testing::Test {
 protected:
  void SetUp() override
  {
    // An ASSERT in SetUp stops the test before its body runs, so no test works on a half-built
    // folder.
    ASSERT_TRUE(FDir.isValid());
    // Canonical form so that paths which the code resolves through links compare equal to P(...),
    // even when the temporary folder itself is reached through a link.
    Root = QFileInfo(FDir.path()).canonicalFilePath();
    WriteFileBytes(P("file"), "12345");
    WriteFileBytes(P("ro"), "abc");
    WriteFileBytes(P(".hidden"), "x");
    ASSERT_TRUE(QDir().mkpath(P("dir/sub")));
    // Modes are set explicitly so the umask cannot decide whether an entry counts as read-only.
    ASSERT_EQ(::chmod(N("file"), 0644), 0);
    ASSERT_EQ(::chmod(N("ro"), 0444), 0);
    // Link targets are relative and resolve against the folder holding the link.
    ASSERT_EQ(::symlink("file", N("link-file")), 0);
    ASSERT_EQ(::symlink("dir", N("link-dir")), 0);
    ASSERT_EQ(::symlink("missing", N("dangling")), 0);
    // Resolving chain takes two link steps and a "..": chain goes into dir, back up, then through
    // link-file to file.
    ASSERT_EQ(::symlink("dir/../link-file", N("chain")), 0);
    // A distinct, known write time on the file, so that following a link shows.
    timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    // Flag 0 follows links; sets access time 1000000000 s and write time 1234567890.123456789 s on
    // file.
    ASSERT_EQ(::utimensat(AT_FDCWD, N("file"), times, 0), 0);
  }

  QString P(const QString &name) const { return Root + "/" + name; }
  // Returns a pointer into FNative that stays valid only until the next call; where two native
  // paths are needed at once, one is encoded separately, as the rename in HandlePaths does.
  const char *N(const QString &name)
  {
    FNative = QFile::encodeName(P(name));
    return FNative.constData();
  }

  QTemporaryDir FDir;
  QString Root;
  QByteArray FNative;
};

}  // namespace

TEST(FileTimes, Conversions)
{
  // 2024-02-29 13:45:30.250 UTC
  const FILETIME known{133536879302500000ULL};
  // Day 45351 counted from 1899-12-30 is 2024-02-29, and the fraction is 13:45:30.25 over 86400
  // seconds.
  const TDateTime knownDate = 45351 + (13 * 3600 + 45 * 60 + 30.25) / 86400.0;

  EXPECT_EQ(TimespecToFileTime({0, 0}).Ticks, UnixEpochTicks);
  EXPECT_EQ(TimespecToFileTime({1709214330, 250000000}), known);
  // 123456789 ns truncates to 1234567 ticks, so the last 89 ns are lost.
  EXPECT_EQ(TimespecToFileTime({1, 123456789}).Ticks, UnixEpochTicks + 11234567);
  // -11644473600 s is exactly UnixEpochTicks / 10^7 before the epoch, so tick 0. One second
  // earlier clamps to zero rather than wrapping to a huge unsigned value.
  EXPECT_EQ(TimespecToFileTime({-11644473600, 0}).Ticks, 0u);
  EXPECT_EQ(TimespecToFileTime({-11644473601, 0}).Ticks, 0u);  // before 1601: zero
  // The tick remainder times 100 gives the nanoseconds: 1234567 ticks back to 123456700 ns.
  const timespec back = FileTimeToTimespec(FILETIME{UnixEpochTicks + 11234567});
  EXPECT_EQ(back.tv_sec, 1);
  EXPECT_EQ(back.tv_nsec, 123456700);
  EXPECT_EQ(ZeroFileTime().Ticks, 0u);

  struct Case {
    TDateTime Date;
    uint64_t Ticks;
  };
  // Each case is checked in both directions. Day 25569 is the Unix epoch, and day 0 lies 109205
  // whole days of ticks after tick 0.
  const std::vector<Case> cases = {
      {25569.0, UnixEpochTicks},
      {knownDate, known.Ticks},
      {0.0, 109205 * TicksPerDay},
      {-1.25, 109204 * TicksPerDay + 6 * 36000000000ULL},  // 1899-12-29 06:00
      {-109205.0, 0},                                        // 1601-01-01
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DateTimeToFileTime(c.Date).Ticks, c.Ticks) << c.Date;
    // A sentinel far outside the range, so an output left unwritten would show.
    TDateTime d = -1e9;
    EXPECT_TRUE(FileTimeToDateTimeDef(FILETIME{c.Ticks}, d));
    EXPECT_NEAR(d, c.Date, 1e-9) << c.Date;
  }
  // Smaller units than milliseconds are dropped.
  TDateTime d;
  // 9999 ticks is under one millisecond (10000 ticks), so the result is exactly the epoch day.
  ASSERT_TRUE(FileTimeToDateTimeDef(FILETIME{UnixEpochTicks + 9999}, d));
  EXPECT_EQ(d, 25569.0);
  // Dates outside 1601 .. 9999 give the zero file time.
  EXPECT_EQ(DateTimeToFileTime(-109206.0).Ticks, 0u);
  // Day 2958466 is one past the last accepted day; 2958465.5 still lies inside.
  EXPECT_EQ(DateTimeToFileTime(2958466.0).Ticks, 0u);
  EXPECT_NE(DateTimeToFileTime(2958465.5).Ticks, 0u);
  // NaN fails every range test and gives zero ticks.
  EXPECT_EQ(DateTimeToFileTime(std::nan("")).Ticks, 0u);

  // A file time in the year 10000 gives no date-time: the present UTC time instead.
  ScopedTimeZone tz("XYZ-14");
  // The zone is fourteen hours from UTC, so a result in local time would miss the five-second
  // tolerance by far.
  d = 0;
  // This tick count is the first instant past the accepted range; the call returns false and fills
  // d with the present UTC time as days since 1899-12-30.
  EXPECT_FALSE(FileTimeToDateTimeDef(FILETIME{(2958466 + 109205) * TicksPerDay}, d));
  EXPECT_NEAR(d, 25569.0 + double(std::time(nullptr)) / 86400.0, 5.0 / 86400.0);
}

TEST(FileTimes, DateTimeAsLocalQDateTime)
{
  // Whole days from 1899-12-30 and the time of day as the fraction, read as the wall clock of
  // that date: the offset is the one in force on the date itself.
  ScopedTimeZone berlin("Europe/Berlin");
  // One hour as a fraction of a day.
  const double hour = 1.0 / 24;
  const struct {
    TDateTime Value;
    QDate Date;
    QTime Time;
    int Offset;  // seconds east of UTC
  } cases[] = {
      {45474 + 12 * hour, QDate(2024, 7, 1), QTime(12, 0), 7200},   // summer time
      {45306 + 12 * hour, QDate(2024, 1, 15), QTime(12, 0), 3600},  // standard time
      {45474 + (12 * 3600 + 0.25) / 86400, QDate(2024, 7, 1), QTime(12, 0, 0, 250), 7200},
      {45474 + (86400 - 0.0001) / 86400, QDate(2024, 7, 2), QTime(0, 0), 7200},  // next midnight
      {0, QDate(1899, 12, 30), QTime(0, 0), 3600},
      // Before day 0 the fraction counts forward from the day's midnight.
      {-1.25, QDate(1899, 12, 29), QTime(6, 0), 3600},
      {-0.5, QDate(1899, 12, 30), QTime(12, 0), 3600},
      {-36522 - 18 * hour, QDate(1800, 1, 1), QTime(18, 0), 3208},  // local mean time
      // 02:30 is skipped on 2024-03-31: read with the winter offset, it is 03:30 summer time.
      {45382 + 2.5 * hour, QDate(2024, 3, 31), QTime(3, 30), 7200},
  };
  // Each value is checked for validity, local date, local time and offset on that date.
  for (const auto &c : cases) {
    const QDateTime t = DateTimeToLocalQDateTime(c.Value);
    ASSERT_TRUE(t.isValid()) << c.Value;
    EXPECT_EQ(t.date(), c.Date) << c.Value;
    EXPECT_EQ(t.time(), c.Time) << c.Value;
    EXPECT_EQ(t.offsetFromUtc(), c.Offset) << c.Value;
  }
  // NaN, infinity and day numbers beyond ±3,000,000 all give an invalid QDateTime.
  for (const double bad : {std::nan(""), HUGE_VAL, 3'000'001.0, -3'000'001.0})
    EXPECT_FALSE(DateTimeToLocalQDateTime(bad).isValid()) << bad;
}

TEST(FileTimes, LocalQDateTimeAsDateTime)
{
  ScopedTimeZone berlin("Europe/Berlin");
  // Round trips of values on whole milliseconds, from both sides of day 0 and both seasons.
  for (const double v :
       {45474 + (12 * 3600 + 34 * 60 + 56.789) / 86400, 45306.75, 0.0, 1.5, -1.25, -700000.125})
    EXPECT_NEAR(LocalQDateTimeToDateTime(DateTimeToLocalQDateTime(v)), v, 1e-10) << v;
  // Another zone's instant becomes the local wall clock of that instant.
  const QDateTime utc(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
  // 10:00 UTC on 2024-07-01 is 12:00 Berlin summer time, so day 45474 plus one half.
  EXPECT_DOUBLE_EQ(LocalQDateTimeToDateTime(utc), 45474.5);
  const QDateTime winterUtc(QDate(2024, 1, 15), QTime(10, 0), Qt::UTC);
  // In winter the same UTC hour is 11:00 local.
  EXPECT_NEAR(LocalQDateTimeToDateTime(winterUtc), 45306 + 11.0 / 24, 1e-10);
  // An invalid QDateTime gives 0.0, the same value as day 0.
  EXPECT_EQ(LocalQDateTimeToDateTime(QDateTime()), 0.0);

  // Whole day numbers.
  EXPECT_EQ(DateToDayNumber(QDate(2024, 7, 1)), 45474);
  // The day before day 0 is -1. An invalid QDate gives 0, which cannot be told apart from
  // 1899-12-30.
  EXPECT_EQ(DateToDayNumber(QDate(1899, 12, 29)), -1);
  EXPECT_EQ(DateToDayNumber(QDate()), 0);
  EXPECT_EQ(DayNumberToDate(45474), QDate(2024, 7, 1));
  EXPECT_EQ(DayNumberToDate(-1), QDate(1899, 12, 29));
}

TEST_F(FileUtilsTest, AttributeData)
{
  // Taken before the loop; the last check confirms that SetUp's write time really landed on file.
  const struct stat file = StatOf(P("file"));
  struct Case {
    QString Name;
    bool Follow;
    uint32_t Attr;
    uint64_t Size;
    QString TimesOf;  // the entry whose own times are expected
  };
  // Followed links report their target's attributes, size and times. Links read as themselves
  // carry REPARSE_POINT and size 0. A trailing slash on a folder changes nothing.
  const std::vector<Case> cases = {
      {"file", true, FILE_ATTRIBUTE_ARCHIVE, 5, "file"},
      {"ro", true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 3, "ro"},
      {".hidden", true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 1, ".hidden"},
      {"dir", true, FILE_ATTRIBUTE_DIRECTORY, 0, "dir"},
      {"dir/", true, FILE_ATTRIBUTE_DIRECTORY, 0, "dir"},
      {"link-file", true, FILE_ATTRIBUTE_ARCHIVE, 5, "file"},
      {"chain", true, FILE_ATTRIBUTE_ARCHIVE, 5, "file"},
      {"link-file", false, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0, "link-file"},
      {"link-dir", false, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, "link-dir"},
      {"link-dir", true, FILE_ATTRIBUTE_DIRECTORY, 0, "dir"},
      // a link whose target is missing is reported as itself
      {"dangling", true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0, "dangling"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name.toStdString() + (c.Follow ? " followed" : " as itself"));
    TFileAttributeData data;
    // 0 means success; any other value is an error code.
    ASSERT_EQ(GetFileAttributeData(P(c.Name), data, c.Follow), 0u);
    EXPECT_EQ(data.FileAttributes, c.Attr);
    EXPECT_EQ(data.FileSize, c.Size);
    // lstat, because the expected times belong to the TimesOf entry itself, which may be a link.
    const struct stat st = StatOf(P(c.TimesOf), false);
    EXPECT_EQ(data.LastWriteTime.Ticks, Ticks(st.st_mtim));
    // Resolving a link reads it, which moves its access time on.
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(data.LastAccessTime.Ticks, Ticks(st.st_atim));
    }
    // A creation time of zero means none was available; any other value must not be later than the
    // entry's change time.
    if (data.CreationTime.Ticks != 0) {
      EXPECT_LE(data.CreationTime.Ticks, Ticks(st.st_ctim));
    }
  }
  EXPECT_EQ(Ticks(file.st_mtim), Ticks({1234567890, 123456789}));

  TFileAttributeData data;
  // A preset size shows that a failing call clears the output.
  data.FileSize = 77;
  // 2 when the last component is missing; 3 when a leading component (here a file) is not a
  // folder.
  EXPECT_EQ(GetFileAttributeData(P("missing"), data, true), 2u);
  EXPECT_EQ(data.FileSize, 0u);
  EXPECT_EQ(GetFileAttributeData(P("file/x"), data, true), 3u);
}

TEST_F(FileUtilsTest, AttributeDataOfLockedFile)
{
  // Another holder's exclusive lock does not hide the file's data.
  const int fd = ::open(N("file"), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock is held on an open descriptor for the whole call, and file is a regular file, so
  // Follow false reads it directly.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  TFileAttributeData data;
  EXPECT_EQ(GetFileAttributeData(P("file"), data, false), 0u);
  EXPECT_EQ(data.FileSize, 5u);
  EXPECT_EQ(data.LastWriteTime.Ticks, Ticks({1234567890, 123456789}));
  ::close(fd);
}

TEST_F(FileUtilsTest, WriteTimes)
{
  // The link is followed, so the target's write time is returned.
  EXPECT_EQ(GetFileWriteTime(P("link-file")).Ticks, Ticks({1234567890, 123456789}));
  // A missing entry gives the zero file time rather than an error.
  EXPECT_EQ(GetFileWriteTime(P("missing")).Ticks, 0u);

  // The present time that replaces a bad time is UTC, whatever the local zone.
  ScopedTimeZone tz("XYZ-14");
  // The nanoseconds sit on a whole tick, so the write and read-back round trip is exact.
  const uint64_t past = Ticks({946684800, 123456700});  // 2000-01-01, 100 ns precision
  const uint64_t now = NowTicks();
  struct Case {
    uint64_t Time;
    bool Check;
    bool BecomesNow;
  };
  // With the check on, a time more than a day ahead, or one that has no date-time, becomes the
  // present time; with it off, any time is written as given.
  const std::vector<Case> cases = {
      {past, true, false},
      {now + TicksPerDay / 2, true, false},    // less than a day ahead is kept
      {now + 2 * TicksPerDay, false, false},   // no check: kept
      {now + 2 * TicksPerDay, true, true},
      {(2958466 + 109205) * TicksPerDay, true, true},  // gives no date-time
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Time);
    // Each round resets the access time to a known value and leaves the write time alone
    // (UTIME_OMIT), so the round can show that only the write time changes.
    const timespec atime[2] = {{500000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, N("file"), atime, 0), 0);
    // Written through the link: the target receives the new time.
    ASSERT_EQ(SetFileWriteTime(P("link-file"), FILETIME{c.Time}, c.Check), 0u);
    const struct stat st = StatOf(P("file"));
    // The tolerance of 5e7 ticks is five seconds around the present time.
    if (c.BecomesNow)
      EXPECT_NEAR(double(Ticks(st.st_mtim)), double(NowTicks()), 5e7);
    else
      EXPECT_EQ(Ticks(st.st_mtim), c.Time);
    EXPECT_EQ(st.st_atim.tv_sec, 500000000);  // the access time stays
    // The link is still a link, so the call did not replace it with a regular file.
    EXPECT_TRUE(S_ISLNK(StatOf(P("link-file"), false).st_mode));
  }
  // The same 2 and 3 error codes as GetFileAttributeData.
  EXPECT_EQ(SetFileWriteTime(P("missing"), FILETIME{past}, false), 2u);
  EXPECT_EQ(SetFileWriteTime(P("file/x"), FILETIME{past}, false), 3u);
}

TEST_F(FileUtilsTest, ReadOnlyIsTheWriteBit)
{
  // Group write access is set first, so the later clearing of read-only shows which write bits
  // come back.
  ASSERT_EQ(::chmod(N("file"), 0664), 0);
  ASSERT_EQ(FileSetAttr(P("file"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), 0u);
  // Read-only removes the owner, group and other write bits.
  EXPECT_EQ(StatOf(P("file")).st_mode & 07777, 0444u);  // no one may write
  uint32_t attr = 0;
  ASSERT_EQ(FileGetAttr(P("file"), attr), 0u);
  EXPECT_EQ(attr, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

  ASSERT_EQ(FileSetAttr(P("file"), FILE_ATTRIBUTE_ARCHIVE), 0u);
  // Starting from 0664, setting then clearing read-only ends at 0644: only the owner's write bit
  // returns.
  EXPECT_EQ(StatOf(P("file")).st_mode & 07777, 0644u);  // the owner only gets write access

  // Hidden, system and archive change nothing; folders are left alone.
  ASSERT_EQ(FileSetAttr(P("file"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(StatOf(P("file")).st_mode & 07777, 0644u);
  const mode_t dirMode = StatOf(P("dir")).st_mode;
  // On a folder the read-only flag changes no mode bits.
  ASSERT_EQ(FileSetAttr(P("dir"), FILE_ATTRIBUTE_READONLY), 0u);
  EXPECT_EQ(StatOf(P("dir")).st_mode, dirMode);
  // Follow false on a link to a folder reports both DIRECTORY and REPARSE_POINT.
  ASSERT_EQ(FileGetAttr(P("link-dir"), attr, false), 0u);
  EXPECT_EQ(attr, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  EXPECT_EQ(FileSetAttr(P("missing"), 0), 2u);
  EXPECT_EQ(FileGetAttr(P("missing"), attr), 2u);
}

TEST_F(FileUtilsTest, LinkTargets)
{
  QString target;
  ASSERT_TRUE(GetReparseTarget(P("link-file"), target));
  // The target comes back as an absolute path in the canonical root.
  EXPECT_EQ(target, P("file"));
  ASSERT_TRUE(GetReparseTarget(P("chain"), target));  // every link on the way resolved
  EXPECT_EQ(target, P("file"));
  ASSERT_TRUE(GetReparseTarget(P("link-dir"), target));
  EXPECT_EQ(target, P("dir"));
  // The sentinel shows that every failing call leaves target as it was: a plain file, a dangling
  // link and a missing entry.
  target = "unchanged";
  EXPECT_FALSE(GetReparseTarget(P("file"), target));
  EXPECT_FALSE(GetReparseTarget(P("dangling"), target));
  EXPECT_FALSE(GetReparseTarget(P("missing"), target));
  EXPECT_EQ(target, "unchanged");
}

TEST_F(FileUtilsTest, HandlePaths)
{
  // open follows the link, so the descriptor refers to file itself.
  const int fd = ::open(N("link-file"), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  QString path;
  ASSERT_TRUE(GetFileHandlePath(fd, path));
  EXPECT_EQ(path, P("file"));
  // Renamed while open: the reported path follows the file's current name.
  ASSERT_EQ(::rename(N("file"), QFile::encodeName(P("dir/moved")).constData()), 0);
  ASSERT_TRUE(GetFileHandlePath(fd, path));
  EXPECT_EQ(path, P("dir/moved"));
  // Once the only name is gone, the lookup fails and leaves path unchanged.
  ASSERT_EQ(::unlink(N("dir/moved")), 0);
  path = "unchanged";
  EXPECT_FALSE(GetFileHandlePath(fd, path));  // no name reaches the file any more
  EXPECT_EQ(path, "unchanged");
  ::close(fd);

  int pipeFds[2];
  // A pipe has no file path but still gets a name starting with "pipe:".
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  EXPECT_FALSE(GetFileHandlePath(pipeFds[0], path));
  EXPECT_TRUE(GetObjectName(pipeFds[0]).startsWith("pipe:"));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  // An invalid descriptor fails and has an empty object name.
  EXPECT_FALSE(GetFileHandlePath(-1, path));
  EXPECT_EQ(GetObjectName(-1), QString());
}

TEST_F(FileUtilsTest, FindFileData)
{
  // A name containing '*' shows that the path is looked up literally.
  WriteFileBytes(P("a*b"), "zz");
  struct Case {
    QString Name;
    bool Found;
    uint32_t Attr;
  };
  // Folders are reported as not found but still fill in their attributes. Links are not followed,
  // so they carry REPARSE_POINT.
  const std::vector<Case> cases = {
      {"file", true, FILE_ATTRIBUTE_ARCHIVE},
      {"a*b", true, FILE_ATTRIBUTE_ARCHIVE},
      {"a*", false, 0},  // taken literally, not as a mask
      {"link-file", true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dir", false, FILE_ATTRIBUTE_DIRECTORY},
      {"link-dir", false, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"missing", false, 0},
  };
  for (const Case &c : cases) {
    TFindData data;
    EXPECT_EQ(FindFileData(P(c.Name), data), c.Found) << c.Name.toStdString();
    EXPECT_EQ(data.FileAttributes, c.Attr) << c.Name.toStdString();
    // FileName holds only the last component, not the full path.
    if (c.Found) {
      EXPECT_EQ(data.FileName, c.Name);
    }
  }
  TFindData data;
  ASSERT_TRUE(FindFileData(P("file"), data));
  EXPECT_EQ(data.FileSize, 5u);
  // The tick count matches SetUp's write time, at full 100 ns precision.
  EXPECT_EQ(data.LastWriteTime.Ticks, Ticks({1234567890, 123456789}));
}

TEST_F(FileUtilsTest, GetExistingPath)
{
  const QString def = "default";
  struct Case {
    QString Path, Expected;
  };
  // The path is walked up to the nearest existing folder, and the result keeps a trailing slash
  // when the given folder exists. A link to a folder counts as a folder. An empty path, a relative
  // path, or one with no existing folder left gives the default.
  const std::vector<Case> cases = {
      {P("dir"), P("dir")},
      {P("dir/sub/"), P("dir/sub/")},
      {P("dir/a/b/c"), P("dir")},
      {P("dir/a/b/c/"), P("dir")},
      {P("file/x"), Root},         // a file is not a folder
      {P("link-dir/x"), P("link-dir")},
      {"/no-such-folder-qy/x", "/"},
      {"", def},
      {"dir/a", def},              // relative
      {":NoSuchLabel:/x/y", def},  // no folder remains
  };
  for (const Case &c : cases)
    EXPECT_EQ(GetExistingPath(c.Path, def), c.Expected) << c.Path.toStdString();
}

TEST_F(FileUtilsTest, IsEmptyDirectory)
{
  EXPECT_TRUE(IsEmptyDirectory(P("dir/sub")));
  EXPECT_TRUE(IsEmptyDirectory(P("dir/sub/")));
  EXPECT_FALSE(IsEmptyDirectory(P("dir")));
  // A name starting with '.' is a hidden entry.
  WriteFileBytes(P("dir/sub/.h"), "");
  EXPECT_FALSE(IsEmptyDirectory(P("dir/sub")));  // hidden entries count
  EXPECT_TRUE(IsEmptyDirectory(P("missing")));   // cannot be searched
}

TEST(FileNames, ValidNames)
{
  struct Case {
    QString Name;
    bool Valid;
    QString Replaced;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"report 2024.txt", true, "report 2024.txt"},
      {QString::fromUtf8("\xc3\xa4\xe2\x82\xac\x7f\xc2\xa0"), true,
       QString::fromUtf8("\xc3\xa4\xe2\x82\xac\x7f\xc2\xa0")},
      {"a*b?c", false, "a_b_c"},
      {"x/y\\z", false, "x_y_z"},
      {"a:b|c", false, "a_b_c"},
      {"<\">", false, "___"},
      {QString("tab\there") + QChar(0) + QChar(31), false, "tab_here__"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CheckFileName(c.Name), c.Valid) << c.Name.toStdString();
    EXPECT_EQ(ReplaceInvalidFileChars(c.Name, u'_'), c.Replaced) << c.Name.toStdString();
  }

  // Without a second argument, only "." and ".." are dot entries.
  for (const QString n : {".", ".."})
    EXPECT_FALSE(IsNotDotEntry(n)) << n.toStdString();
  for (const QString n : {"", "...", ".a", "a"})
    EXPECT_TRUE(IsNotDotEntry(n)) << n.toStdString();
  // With a second argument, a name starting with any of its characters is rejected; a trailing '.'
  // or an empty name is not.
  EXPECT_FALSE(IsNotDotEntry(".git", "._"));
  EXPECT_FALSE(IsNotDotEntry("_tmp", "._"));
  EXPECT_TRUE(IsNotDotEntry("a.", "._"));
  EXPECT_TRUE(IsNotDotEntry("", "._"));
}
