/*
 * Checks the time, attribute, search and folder helpers of the file-data layer against real files
 * in a per-test temporary folder. Small helpers build the expected values: FromUnix makes FILETIME
 * ticks, Utc and DateTimeOf compute UTC seconds and day-count date-times with Qt, and Dos packs
 * FAT date words. The stat and utimensat wrappers read and set times through POSIX directly, so
 * expectations never come from the code under test. Fixtures pin the process time zone to a fixed
 * central-European rule through ScopedTimeZone, so local-time results are the same on any machine.
 */
#include "engine/files/filedata.h"

#include "platform/diskfiles.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t EpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
// Central European time: UTC+1 in winter, UTC+2 from the last Sunday of March to the last
// Sunday of October; a POSIX rule, so no time-zone database is needed.
constexpr char CentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Shifts Unix seconds to the 1601 epoch and scales by 10,000,000 ticks per second, then adds the
// sub-second ticks. Example: FromUnix(0) is 11644473600 * 10^7 ticks. Ticks up to 9999999 stay
// within the same second.
FILETIME FromUnix(int64_t Seconds, int64_t Ticks = 0)
{
  return FILETIME{uint64_t(Seconds + EpochSeconds) * 10000000 + uint64_t(Ticks)};
}

// Unix seconds of a UTC date and time, computed with Qt.
int64_t Utc(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
  // Qt::UTC makes the result independent of the pinned local zone, so it serves as the reference
  // UTC value.
  return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second), Qt::UTC).toSecsSinceEpoch();
}

// Counts days since 1899-12-30 and adds the fraction of the day, the TDateTime layout the
// assertions use. Example: 1970-01-01 12:00 gives 25569 + 43200/86400 = 25569.5.
TDateTime DateTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
  return double(QDate(Year, Month, Day).toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
         (Hour * 3600 + Minute * 60 + Second) / 86400.0;
}

// The FAT layout of a date and time: date in the high word, time in the low word.
uint32_t Dos(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
  // Year offset from 1980 goes in bit 9 and up, month in bits 5-8 and day in bits 0-4.
  // Out-of-range fields are packed as given, which lets the limit tests build dates such as month
  // 13 or February 30.
  const uint32_t date = uint32_t((Year - 1980) << 9 | Month << 5 | Day);
  // Seconds are stored halved, so 58 and 59 both pack as 29.
  const uint32_t time = uint32_t(Hour << 11 | Minute << 5 | Second / 2);
  return date << 16 | time;
}

// stat follows links while lstat describes the link itself. A failing call is recorded as a test
// failure naming the path, and the zero-filled struct is still returned.
struct stat StatOf(const QString &Path, bool Follow = true)
{
  struct stat st {};
  const QByteArray p = QFile::encodeName(Path);
  EXPECT_EQ(Follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st), 0) << p.constData();
  return st;
}

FILETIME WriteTimeOf(const QString &Path, bool Follow = true)
{
  // Goes through TimespecToFileTime, so nanoseconds are compared as 100-ns ticks.
  return TimespecToFileTime(StatOf(Path, Follow).st_mtim);
}

FILETIME AccessTimeOf(const QString &Path)
{
  return TimespecToFileTime(StatOf(Path).st_atim);
}

void SetTimesOf(const QString &Path, int64_t Access, int64_t Write, bool Follow = true)
{
  // Whole seconds with zero nanoseconds. utimensat takes the access time first and the
  // modification time second.
  const timespec times[2] = {{time_t(Access), 0}, {time_t(Write), 0}};
  // AT_SYMLINK_NOFOLLOW changes the link's own times when Follow is false.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, Follow ? 0 : AT_SYMLINK_NOFOLLOW), 0);
}

void MakeLink(const QString &Target, const QString &Link)
{
  ASSERT_EQ(::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(Link).constData()), 0);
}

// ---- Time conversions -----------------------------------------------------------------------

class FileDataTimes : public testing::Test {
 protected:
  // Created with each test and held for its lifetime, so every local-time assertion sees CET/CEST.
  ScopedTimeZone FZone{CentralEurope};
};

TEST_F(FileDataTimes, UnixTimeFormulas)
{
  // Day 25569 is 1970-01-01, so half a day adds 43200 seconds.
  EXPECT_EQ(DateTimeToUnixTime(25569.5), 43200);
  EXPECT_EQ(DateTimeToUnixTime(25569.0), 0);
  EXPECT_EQ(DateTimeToUnixTime(DateTimeOf(2024, 7, 1, 10, 0, 0)), Utc(2024, 7, 1, 10, 0, 0));
  // The reverse direction: 86400 seconds is one day past 25569.
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(86400), 25570.0);
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(43200), 25569.5);
  // Unix times up to the end of the 32-bit range survive the way through file times.
  for (uint32_t unix : {0u, 1u, 1719828000u, 0xFFFFFFFFu}) {
    // 0xFFFFFFFF is the largest uint32_t. The expected value comes from the independent FromUnix
    // formula.
    EXPECT_EQ(UnixTimeToFileTime(unix), FromUnix(unix)) << unix;
    EXPECT_EQ(FileTimeToUnixTime(UnixTimeToFileTime(unix)), int64_t(unix)) << unix;
  }
  // A file time that gives no date-time stands for the present.
  EXPECT_NEAR(double(FileTimeToUnixTime(FILETIME{~uint64_t(0)})), double(std::time(nullptr)), 5.0);
}

TEST_F(FileDataTimes, DosDatesAreLocal)
{
  // Summer (UTC+2) and winter (UTC+1).
  const int64_t summer = Utc(2024, 7, 1, 10, 0, 0);
  // Summer 10:00 UTC is 12:00 local (UTC+2), and winter 10:00:58 UTC is 11:00:58 local (UTC+1).
  const int64_t winter = Utc(2024, 1, 15, 10, 0, 58);
  EXPECT_EQ(uint32_t(FileTimeToDosTime(FromUnix(summer))), Dos(2024, 7, 1, 12, 0, 0));
  // Nearly a full extra second (9999999 ticks) must not carry the time into the next minute:
  // 58.9999999 s still packs as 29.
  EXPECT_EQ(uint32_t(FileTimeToDosTime(FromUnix(winter, 9999999))), Dos(2024, 1, 15, 11, 0, 58));
  // The reverse conversion reads the DOS value as local time and gives back the UTC seconds.
  EXPECT_EQ(DosTimeToUnixTime(Dos(2024, 7, 1, 12, 0, 0)), summer);
  EXPECT_EQ(DosTimeToUnixTime(Dos(2024, 1, 15, 11, 0, 58)), winter);
  // Odd seconds are rounded down to the two-second step.
  EXPECT_EQ(uint32_t(FileTimeToDosTime(FromUnix(summer + 1))), Dos(2024, 7, 1, 12, 0, 0));
}

TEST_F(FileDataTimes, DosDateLimits)
{
  // Before 1980 (local) and after 2107 there is no DOS date.
  EXPECT_EQ(FileTimeToDosTime(FromUnix(Utc(1979, 12, 31, 22, 59, 59))), -1);
  // 23:00 UTC on 1979-12-31 is midnight on 1980-01-01 at UTC+1, the first DOS time. One second
  // earlier is still 1979 locally and gives -1.
  EXPECT_EQ(uint32_t(FileTimeToDosTime(FromUnix(Utc(1979, 12, 31, 23, 0, 0)))), Dos(1980, 1, 1, 0, 0, 0));
  // Seven year bits reach 1980 + 127 = 2107, so 2108 has no DOS form.
  EXPECT_EQ(FileTimeToDosTime(FromUnix(Utc(2108, 1, 1, 0, 0, 0))), -1);
  // Tick zero lies in 1601, long before 1980.
  EXPECT_EQ(FileTimeToDosTime(FILETIME{0}), -1);

  struct Case {
    uint32_t Value;
    TDateTime Expected;
  };
  // Every rejected value is expected to map to this date through FileDateToDateTimeSafe.
  const TDateTime dosEpoch = DateTimeOf(1980, 1, 1, 0, 0, 0);
  // Each invalid case puts exactly one field out of range. OR-ing 30 into the halved-seconds field
  // means 60 seconds. The 2107 end date shows the upper limit itself is accepted.
  const Case cases[] = {
      {0, dosEpoch},                                                     // month 0
      {Dos(2024, 2, 29, 13, 45, 58), DateTimeOf(2024, 2, 29, 13, 45, 58)},
      {Dos(2023, 2, 29, 0, 0, 0), dosEpoch},                             // no leap year
      {Dos(2024, 4, 31, 0, 0, 0), dosEpoch},
      {Dos(2024, 13, 1, 0, 0, 0), dosEpoch},
      {Dos(2024, 1, 1, 24, 0, 0), dosEpoch},
      {Dos(2024, 1, 1, 0, 60, 0), dosEpoch},
      {Dos(2024, 1, 1, 0, 0, 0) | 30, dosEpoch},                         // 60 seconds
      {Dos(2107, 12, 31, 23, 59, 58), DateTimeOf(2107, 12, 31, 23, 59, 58)},
  };
  for (const Case &c : cases) {
    // A tolerance of 1e-9 days, well under a millisecond, absorbs floating-point error in the day
    // fraction.
    EXPECT_NEAR(FileDateToDateTimeSafe(int32_t(c.Value)), c.Expected, 1e-9) << std::hex << c.Value;
    // An exact comparison works here because both sides come from the same DateTimeOf call.
    if (c.Expected == dosEpoch) {  // rejected values
      // For the same rejected values, DosTimeToUnixTime returns 0 instead of the 1980 date.
      EXPECT_EQ(DosTimeToUnixTime(c.Value), 0) << std::hex << c.Value;
    }
  }
}

TEST_F(FileDataTimes, LocalDateTimes)
{
  TDateTime local = 0;
  // On success FileTimeToLocalDateTime fills local: 10:00 UTC in July is 12:00 CEST.
  ASSERT_TRUE(FileTimeToLocalDateTime(FromUnix(Utc(2024, 7, 1, 10, 0, 0)), local));
  EXPECT_NEAR(local, DateTimeOf(2024, 7, 1, 12, 0, 0), 1e-9);
  // The opposite direction in winter: local 11:00 is 10:00 UTC.
  EXPECT_EQ(LocalDateTimeToFileTime(DateTimeOf(2024, 1, 15, 11, 0, 0)), FromUnix(Utc(2024, 1, 15, 10, 0, 0)));

  // Times that give no date-time fall back to the start of the DOS era.
  EXPECT_FALSE(FileTimeToLocalDateTime(FILETIME{~uint64_t(0)}, local));
  // The Def variant replaces a failed conversion with 1980-01-01 00:00. A FILETIME in year 10000
  // falls back the same way.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTimeDef(FILETIME{~uint64_t(0)}), DateTimeOf(1980, 1, 1, 0, 0, 0));
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTimeDef(FromUnix(Utc(10000, 1, 1, 0, 0, 0))), DateTimeOf(1980, 1, 1, 0, 0, 0));

  TFileTimestamps stamps;
  // SetTimeStamps takes local creation and write date-times and stores UTC FILETIMEs. They come
  // out one hour earlier in March and two hours earlier in July, and the access time copies the
  // write time.
  stamps.SetTimeStamps(DateTimeOf(2020, 3, 1, 8, 30, 0), DateTimeOf(2024, 7, 1, 12, 0, 0));
  EXPECT_TRUE(stamps.Valid);
  EXPECT_EQ(stamps.CreationTime, FromUnix(Utc(2020, 3, 1, 7, 30, 0)));
  EXPECT_EQ(stamps.LastWriteTime, FromUnix(Utc(2024, 7, 1, 10, 0, 0)));
  EXPECT_EQ(stamps.LastAccessTime, stamps.LastWriteTime);

  TFileData data;
  data.TimeStamps = stamps;
  // CreationDateTime converts back to local time, so the round trip returns 08:30.
  EXPECT_NEAR(data.CreationDateTime(), DateTimeOf(2020, 3, 1, 8, 30, 0), 1e-9);
}

TEST(FileDataRecords, ResetValues)
{
  TFileData data;
  data.FileName = QStringLiteral("a");
  data.FullPath = QStringLiteral("/x/a");
  data.FileSize = 9;
  data.FileAttr = 1;
  data.StreamData.FileStream = std::make_shared<TMemoryStream>();
  data.StreamData.BufferSize = 512;
  data.TimeStamps.SetTimeStamps(40000, 40000);
  // Reset clears each field set above. The attribute ends as 0x20 rather than 0, the same value a
  // failed GetFileData leaves below.
  data.Reset();
  EXPECT_TRUE(data.FileName.isEmpty());
  EXPECT_TRUE(data.FullPath.isEmpty());
  EXPECT_EQ(data.FileSize, 0);
  EXPECT_EQ(data.FileAttr, 0x20u);
  EXPECT_FALSE(data.StreamData.FileStream);
  EXPECT_EQ(data.StreamData.BufferSize, 0u);
  EXPECT_FALSE(data.TimeStamps.Valid);
  EXPECT_EQ(data.TimeStamps.LastWriteTime, FILETIME{0});
  EXPECT_EQ(data.TimeStamps.CreationTime, FILETIME{0});
}

TEST(FileDataStrings, SlashToBackslash)
{
  // Every slash is replaced, a lone root included, and a null string stays equal to QString().
  EXPECT_EQ(SlashToBackslash(QStringLiteral("a/b/c.txt")), QStringLiteral("a\\b\\c.txt"));
  EXPECT_EQ(SlashToBackslash(QStringLiteral("/")), QStringLiteral("\\"));
  EXPECT_EQ(SlashToBackslash(QString()), QString());
}

// ---- Files ----------------------------------------------------------------------------------

class FileDataFiles : public testing::Test {
 protected:
  // A fatal failure here stops the test before its body runs. The folder is removed with the
  // fixture.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FRoot = FDir.path();
  }
  // Joins with a forward slash and reads Name as UTF-8.
  QString Path(const char *Name) const { return FRoot + u'/' + QString::fromUtf8(Name); }

  QTemporaryDir FDir;
  QString FRoot;
  ScopedTimeZone FZone{CentralEurope};
};

TEST_F(FileDataFiles, GetFileDataDescribesTheEntry)
{
  const QString file = Path("data.bin");
  WriteFileBytes(file, QByteArray(1234, 'x'));
  // Access and write times differ, so the test can tell which field each one lands in.
  SetTimesOf(file, Utc(2021, 5, 6, 7, 8, 9), Utc(2022, 1, 2, 3, 4, 5));
  // Mode 0444 has no write bits, which GetFileData reports as read-only next to the archive
  // attribute.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);

  TFileData data;
  ASSERT_TRUE(GetFileData(file, data));
  EXPECT_EQ(data.FileName, QStringLiteral("data.bin"));
  EXPECT_EQ(data.FullPath, file);
  EXPECT_EQ(data.FileSize, 1234);
  EXPECT_EQ(data.FileAttr, uint32_t(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(data.TimeStamps.Valid);
  EXPECT_EQ(data.TimeStamps.LastWriteTime, FromUnix(Utc(2022, 1, 2, 3, 4, 5)));
  EXPECT_EQ(data.TimeStamps.LastAccessTime, FromUnix(Utc(2021, 5, 6, 7, 8, 9)));
  EXPECT_FALSE(data.StreamData.FileStream);

  // A link is described as itself.
  MakeLink(file, Path("link"));
  // The link is not followed: its size reads as 0 rather than the target's 1234, and it carries
  // the reparse-point attribute.
  ASSERT_TRUE(GetFileData(Path("link"), data));
  EXPECT_EQ(data.FileSize, 0);
  EXPECT_TRUE(data.FileAttr & FILE_ATTRIBUTE_REPARSE_POINT);

  // A failed lookup still takes the name from the path and leaves the record in its reset state.
  EXPECT_FALSE(GetFileData(Path("missing.txt"), data));
  EXPECT_EQ(data.FileName, QStringLiteral("missing.txt"));
  EXPECT_EQ(data.FileSize, 0);
  EXPECT_EQ(data.FileAttr, 0x20u);
  EXPECT_FALSE(data.TimeStamps.Valid);
}

TEST_F(FileDataFiles, SetFileTimestampsWritesUtcTimes)
{
  const QString file = Path("f.txt");
  WriteFileBytes(file, "x");
  // Both times start in 2000, so any change made by the call is visible.
  SetTimesOf(file, Utc(2000, 1, 1, 0, 0, 0), Utc(2000, 1, 1, 0, 0, 0));
  TFileTimestamps stamps;
  stamps.Valid = true;
  stamps.CreationTime = FromUnix(Utc(2010, 1, 1, 0, 0, 0));
  stamps.LastAccessTime = FromUnix(Utc(2011, 2, 3, 4, 5, 6), 1234567);
  stamps.LastWriteTime = FromUnix(Utc(2012, 3, 4, 5, 6, 7), 7654321);

  // Without the creation time only the last-write time is set.
  ASSERT_EQ(SetFileTimestamps(file, stamps, true, false, true), 0u);
  // The 7654321 sub-second ticks survive, so the write keeps more than whole-second precision.
  EXPECT_EQ(WriteTimeOf(file), stamps.LastWriteTime);
  // The access time still holds the value set before the call.
  EXPECT_EQ(AccessTimeOf(file), FromUnix(Utc(2000, 1, 1, 0, 0, 0)));

  // With it, the access time too; the creation time cannot be set and is skipped.
  ASSERT_EQ(SetFileTimestamps(file, stamps, true, true, true), 0u);
  EXPECT_EQ(AccessTimeOf(file), stamps.LastAccessTime);
  EXPECT_EQ(WriteTimeOf(file), stamps.LastWriteTime);

  // A missing path is reported with the platform error code, not errno.
  EXPECT_EQ(SetFileTimestamps(Path("missing"), stamps, true, true, true), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(FileDataFiles, SetFileTimestampsChecksTimes)
{
  const QString file = Path("f.txt");
  WriteFileBytes(file, "x");
  // One day in 100-ns ticks: 86400 * 10,000,000.
  const uint64_t day = 864000000000ULL;
  const FILETIME now = CurrentFileTime();

  TFileTimestamps future;
  future.Valid = true;
  // Two days ahead is past the limit; the half-day case below shows a smaller lead is kept.
  future.LastWriteTime = FILETIME{now.Ticks + 2 * day};
  future.LastAccessTime = future.LastWriteTime;

  // Kept without the check.
  ASSERT_EQ(SetFileTimestamps(file, future, false, true, true), 0u);
  EXPECT_EQ(WriteTimeOf(file), future.LastWriteTime);

  // With the check: the present UTC time (not the local wall-clock time).
  ASSERT_EQ(SetFileTimestamps(file, future, true, true, true), 0u);
  const FILETIME after = CurrentFileTime();
  // The stored time lies between the test start, less one second of slack, and the moment after
  // the call. This shows the present time was put in place of the future one.
  EXPECT_GE(WriteTimeOf(file).Ticks, now.Ticks - 10000000);
  EXPECT_LE(WriteTimeOf(file).Ticks, after.Ticks);
  EXPECT_GE(AccessTimeOf(file).Ticks, now.Ticks - 10000000);

  // Less than a day ahead is fine.
  TFileTimestamps soon = future;
  // Half a day ahead stays under the limit and is written unchanged.
  soon.LastWriteTime = FILETIME{now.Ticks + day / 2};
  ASSERT_EQ(SetFileTimestamps(file, soon, true, false, true), 0u);
  EXPECT_EQ(WriteTimeOf(file), soon.LastWriteTime);

  // Invalid stamps give the present time.
  SetTimesOf(file, 1000, 1000);
  TFileTimestamps invalid;
  invalid.LastWriteTime = FromUnix(5000);
  // Valid is false, so even with the check off the stored 5000-second time is not used.
  ASSERT_EQ(SetFileTimestamps(file, invalid, false, false, true), 0u);
  EXPECT_GE(WriteTimeOf(file).Ticks, now.Ticks - 10000000);
}

TEST_F(FileDataFiles, SetFileTimestampsOnLinks)
{
  const QString target = Path("target");
  const QString link = Path("link");
  WriteFileBytes(target, "x");
  MakeLink(target, link);
  // Target and link get different times, so the test can see which one changes.
  SetTimesOf(target, 1000, 1000);
  SetTimesOf(link, 2000, 2000, false);
  TFileTimestamps stamps;
  stamps.Valid = true;
  stamps.LastWriteTime = stamps.LastAccessTime = FromUnix(Utc(2015, 6, 7, 8, 9, 10));

  // With the last argument false the link's own time changes, and the target keeps 1000 seconds.
  ASSERT_EQ(SetFileTimestamps(link, stamps, true, false, false), 0u);
  EXPECT_EQ(WriteTimeOf(link, false), stamps.LastWriteTime);
  EXPECT_EQ(WriteTimeOf(target), FromUnix(1000));

  // With it true the time reaches the target through the link.
  ASSERT_EQ(SetFileTimestamps(link, stamps, true, false, true), 0u);
  EXPECT_EQ(WriteTimeOf(target), stamps.LastWriteTime);
}

TEST_F(FileDataFiles, DosDatesOfFiles)
{
  const QString file = Path("f.txt");
  WriteFileBytes(file, "x");
  // The DOS value is local, so 12:00 in July is written as 10:00 UTC.
  ASSERT_EQ(FileSetDosDate(file, int32_t(Dos(2024, 7, 1, 12, 0, 0))), 0u);
  EXPECT_EQ(WriteTimeOf(file), FromUnix(Utc(2024, 7, 1, 10, 0, 0)));
  // FileGetDateTimeSafe answers in local time and GetFileWriteDateTime in UTC, two hours apart in
  // summer.
  EXPECT_NEAR(FileGetDateTimeSafe(file), DateTimeOf(2024, 7, 1, 12, 0, 0), 1e-9);
  EXPECT_DOUBLE_EQ(GetFileWriteDateTime(file), DateTimeOf(2024, 7, 1, 10, 0, 0));

  // February 30 is rejected, and the next line shows the earlier time is left in place.
  EXPECT_EQ(FileSetDosDate(file, int32_t(Dos(2024, 2, 30, 0, 0, 0))),
            platform::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteTimeOf(file), FromUnix(Utc(2024, 7, 1, 10, 0, 0)));
  EXPECT_EQ(FileSetDosDate(Path("missing"), int32_t(Dos(2024, 7, 1, 12, 0, 0))),
            platform::ERROR_FILE_NOT_FOUND);
  // Both readers give 0.0 for a missing file rather than an error code.
  EXPECT_EQ(FileGetDateTimeSafe(Path("missing")), 0.0);
  EXPECT_EQ(GetFileWriteDateTime(Path("missing")), 0.0);
}

TEST_F(FileDataFiles, FolderTimes)
{
  const QString dir = Path("sub");
  ASSERT_TRUE(QDir().mkpath(dir));
  // SetDirectoryTime is given 10:11:12, and the folder shows exactly that in UTC. DirGetDateTime
  // reads it back two hours later as local time.
  ASSERT_EQ(SetDirectoryTime(dir, DateTimeOf(2019, 8, 9, 10, 11, 12)), 0u);
  EXPECT_EQ(WriteTimeOf(dir), FromUnix(Utc(2019, 8, 9, 10, 11, 12)));
  EXPECT_NEAR(DirGetDateTime(dir), DateTimeOf(2019, 8, 9, 12, 11, 12), 1e-9);

  WriteFileBytes(Path("file"), "x");
  TDateTime unused;
  // A plain file is not a folder: DirGetDate fails and DirGetDateTime returns 0.0, as it does for
  // a missing path.
  EXPECT_FALSE(DirGetDate(Path("file"), unused));
  EXPECT_EQ(DirGetDateTime(Path("file")), 0.0);
  EXPECT_EQ(DirGetDateTime(Path("missing")), 0.0);
}

TEST_F(FileDataFiles, SetTimestampsFromSearchRecCopiesTheEntry)
{
  // The entry's time reaches the copy unchanged (no time-zone shift) and its attributes are
  // added to those of the copy.
  const QString source = Path("src");
  const QString copy = Path("copy");
  WriteFileBytes(source, "x");
  WriteFileBytes(copy, "y");
  SetTimesOf(source, Utc(2018, 4, 5, 6, 7, 8), Utc(2018, 4, 5, 6, 7, 8));
  // The source becomes read-only, so the copy must end with both read-only and archive set.
  ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);

  TSearchRec rec;
  // FindFirst fills rec from the source entry, and rec is the only input of the copy step.
  ASSERT_EQ(FindFirst(source, faAnyFile, rec), 0u);
  EXPECT_EQ(SetTimestampsFromSearchRec(copy, rec), 0);
  EXPECT_EQ(WriteTimeOf(copy), FromUnix(Utc(2018, 4, 5, 6, 7, 8)));
  EXPECT_EQ(FileAttributes(copy), int(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));

  // A missing target fails in the time step: a positive code.
  EXPECT_EQ(SetTimestampsFromSearchRec(Path("missing"), rec), int(platform::ERROR_FILE_NOT_FOUND));
}

// ---- Directory search -----------------------------------------------------------------------

class FileDataSearch : public FileDataFiles {
 protected:
  // Collects every name FindFirst and FindNext return for Mask inside the root. Result, when
  // given, receives only FindFirst's code. FindClose runs whether anything was found or not.
  QSet<QString> Find(const char *Mask, uint32_t Attr, uint32_t *Result = nullptr)
  {
    QSet<QString> names;
    TSearchRec rec;
    uint32_t err = FindFirst(FRoot + u'/' + QString::fromUtf8(Mask), Attr, rec);
    if (Result)
      *Result = err;
    while (err == 0) {
      names.insert(rec.Name);
      err = FindNext(rec);
    }
    // For an empty search the expectation compares err with itself, so only a non-empty search
    // must end with ERROR_NO_MORE_FILES.
    EXPECT_EQ(err, names.isEmpty() ? err : platform::ERROR_NO_MORE_FILES);
    FindClose(rec);
    return names;
  }
};

TEST_F(FileDataSearch, AttributesSelectEntries)
{
  WriteFileBytes(Path("a.GZ"), "12345");
  WriteFileBytes(Path(".hidden.gz"), "x");
  WriteFileBytes(Path("b.txt"), "x");
  WriteFileBytes(Path("a[1].txt"), "x");
  ASSERT_TRUE(QDir().mkpath(Path("dir.gz")));
  MakeLink(Path("b.txt"), Path("link.gz"));

  using Names = QSet<QString>;
  // With faAnyFile the dot entries are listed too.
  EXPECT_EQ(Find("*", faAnyFile),
            (Names{".", "..", "a.GZ", ".hidden.gz", "b.txt", "a[1].txt", "dir.gz", "link.gz"}));
  // Without faHidden and faDirectory those entries are passed over.
  EXPECT_EQ(Find("*", faArchive | faReadOnly), (Names{"a.GZ", "b.txt", "a[1].txt", "link.gz"}));
  // Masks ignore case; "[" is an ordinary character.
  EXPECT_EQ(Find("*.gz", faAnyFile), (Names{"a.GZ", ".hidden.gz", "dir.gz", "link.gz"}));
  EXPECT_EQ(Find("a[1].*", faAnyFile), (Names{"a[1].txt"}));
  // ? matches exactly one character, and the case-insensitive match picks a.GZ.
  EXPECT_EQ(Find("?.gz", faAnyFile), (Names{"a.GZ"}));

  uint32_t result = 0;
  // With no match at all FindFirst gives ERROR_FILE_NOT_FOUND. An entry that matches the mask but
  // not the attributes gives ERROR_NO_MORE_FILES. A missing folder gives ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(Find("*.zip", faAnyFile, &result).isEmpty());
  EXPECT_EQ(result, platform::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Find("dir.gz", faArchive, &result).isEmpty());
  EXPECT_EQ(result, platform::ERROR_NO_MORE_FILES);
  EXPECT_TRUE(Find("missing/*", faAnyFile, &result).isEmpty());
  EXPECT_EQ(result, platform::ERROR_PATH_NOT_FOUND);
}

TEST_F(FileDataSearch, EntryData)
{
  WriteFileBytes(Path("a.gz"), "12345");
  SetTimesOf(Path("a.gz"), Utc(2024, 7, 1, 10, 0, 0), Utc(2024, 7, 1, 10, 0, 0));
  // A link to the root folder itself, so its target is a folder.
  MakeLink(FRoot, Path("up"));
  TSearchRec rec;
  ASSERT_EQ(FindFirst(Path("a.gz"), faAnyFile, rec), 0u);
  EXPECT_EQ(rec.Name, QStringLiteral("a.gz"));
  EXPECT_EQ(rec.Size, 5);
  EXPECT_EQ(rec.Attr, uint32_t(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(rec.FindData.LastWriteTime, FromUnix(Utc(2024, 7, 1, 10, 0, 0)));
  // TimeStamp is local time, two hours ahead of the UTC write time in July.
  EXPECT_NEAR(rec.TimeStamp, DateTimeOf(2024, 7, 1, 12, 0, 0), 1e-9);
  FindClose(rec);

  // A link to a folder is reported as itself: a reparse point with the folder attribute.
  ASSERT_EQ(FindFirst(Path("up"), faAnyFile, rec), 0u);
  EXPECT_EQ(rec.Attr, uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_TRUE(IsReparsePoint(Path("up")));
  EXPECT_FALSE(IsReparsePoint(FRoot));
  // -1, which FileAttributes returns for a missing path, is not taken as a reparse point.
  EXPECT_FALSE(IsReparsePointAttr(-1));
}

// ---- Folders and existence ------------------------------------------------------------------

TEST_F(FileDataFiles, AFileInTheWayOfAFolderIsToldAsSuch)
{
  // The reason a caller shows (a restore into a destination below a file) is that a part of the
  // path is no folder, not that "the file exists".
  const QString file = FRoot + QStringLiteral("/file.txt");
  WriteFileBytes(file, "abc");
  for (const QString &dir : {file, file + QStringLiteral("/below"),
                             file + QStringLiteral("/below/deeper/")}) {
    // errno is cleared before each call, so ENOTDIR must come from MakeFolders. A trailing slash
    // and deeper levels are covered too.
    errno = 0;
    EXPECT_FALSE(platform::MakeFolders(dir)) << dir.toStdString();
    EXPECT_EQ(errno, ENOTDIR) << dir.toStdString();
  }
  // The file in the way keeps its content.
  EXPECT_EQ(ReadWholeFile(file), "abc");
}

TEST_F(FileDataFiles, LongPathsNeedNoPrefix)
{
  // A folder deeper than 248 characters is created and used through the plain path.
  QString deep = FRoot;
  // Each level's name includes the current length, so the names differ and the path grows past 400
  // characters.
  while (deep.size() < 400)
    deep += QStringLiteral("/folder-with-a-long-name-%1").arg(deep.size());
  ASSERT_TRUE(platform::MakeFolders(deep + u'/'));
  EXPECT_TRUE(platform::IsFolder(deep));
  // A folder that already exists counts as success.
  EXPECT_TRUE(platform::MakeFolders(deep));  // exists already
  const QString file = deep + QStringLiteral("/file.txt");
  WriteFileBytes(file, "abc");
  EXPECT_TRUE(platform::IsNonFolder(file));
  EXPECT_EQ(GetFileSize64(file), 3);
  EXPECT_FALSE(platform::MakeFolders(file));  // a file is in the way
  EXPECT_FALSE(platform::MakeFolders(file + QStringLiteral("/below")));
  // An empty path fails.
  EXPECT_FALSE(platform::MakeFolders(QString()));

  // RemoveDir refuses a folder with content (ERROR_DIR_NOT_EMPTY). After DeleteDir the folder is
  // gone, and a second RemoveDir gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RemoveDir(deep), platform::ERROR_DIR_NOT_EMPTY);
  ASSERT_TRUE(QFile::remove(file));
  DeleteDir(deep, true);
  EXPECT_FALSE(platform::IsFolder(deep));
  EXPECT_EQ(RemoveDir(deep), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(FileDataFiles, ChangeAttributes)
{
  const QString file = Path("f.txt");
  WriteFileBytes(file, "x");
  // Starting mode 0664 gives write bits to owner and group.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);

  // The call with false leaves mode 0444, every write bit gone, and the call with true brings back
  // the owner's write bit.
  EXPECT_EQ(ChangeFileAttr(file, FILE_ATTRIBUTE_READONLY, false), 0u);
  EXPECT_EQ(StatOf(file).st_mode & 0777, 0444u);
  EXPECT_EQ(FileAttributes(file), int(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ChangeFileAttr(file, FILE_ATTRIBUTE_READONLY, true), 0u);
  // Only the owner bit is checked after restoring write access.
  EXPECT_EQ(StatOf(file).st_mode & 0200, 0200u);
  // Bits it has already, or that this system does not keep: nothing to write, success.
  EXPECT_EQ(ChangeFileAttr(file, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, false), 0u);

  EXPECT_EQ(ChangeFileAttr(Path("missing"), FILE_ATTRIBUTE_READONLY, true),
            platform::ERROR_FILE_NOT_FOUND);
  // FileAttributes answers -1 for a missing path.
  EXPECT_EQ(FileAttributes(Path("missing")), -1);
  EXPECT_EQ(FileSetAttr(Path("missing"), FILE_ATTRIBUTE_READONLY), platform::ERROR_FILE_NOT_FOUND);

  // A link not followed has no bits to set; its target stays as it is.
  MakeLink(file, Path("link"));
  // With false the link itself is handled, and it has no bits to set, so the target keeps its
  // owner write bit. With true the target loses every write bit.
  EXPECT_EQ(FileSetAttr(Path("link"), FILE_ATTRIBUTE_READONLY, false), 0u);
  EXPECT_EQ(StatOf(file).st_mode & 0200, 0200u);
  EXPECT_EQ(FileSetAttr(Path("link"), FILE_ATTRIBUTE_READONLY, true), 0u);
  EXPECT_EQ(StatOf(file).st_mode & 0222, 0u);
}

TEST_F(FileDataFiles, ExistenceOfLinks)
{
  ASSERT_TRUE(QDir().mkpath(Path("dir")));
  WriteFileBytes(Path("file"), "x");
  MakeLink(Path("dir"), Path("dirlink"));
  MakeLink(Path("file"), Path("filelink"));
  MakeLink(Path("gone"), Path("dangling"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);

  // What is there and no folder counts as a file: a pipe or device too.
  struct Case {
    // File is IsNonFolder with links followed, FileNoFollow the same without following, and Dir is
    // IsFolder.
    const char *Name;
    bool File, FileNoFollow, Dir;
  };
  // A link to a folder is a non-folder only when not followed. A dangling link exists only as
  // itself. The FIFO counts as a file.
  const Case cases[] = {
      {"dir", false, false, true},
      {"file", true, true, false},
      {"dirlink", false, true, true},
      {"filelink", true, true, false},
      {"dangling", false, true, false},
      {"pipe", true, true, false},
      {"gone", false, false, false},
  };
  for (const Case &c : cases) {
    const QString path = Path(c.Name);
    EXPECT_EQ(platform::IsNonFolder(path), c.File) << c.Name;
    EXPECT_EQ(platform::IsNonFolder(path, false), c.FileNoFollow) << c.Name;
    EXPECT_EQ(platform::IsFolder(path), c.Dir) << c.Name;
  }
}

}  // namespace
