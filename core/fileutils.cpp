/*
 * Supplies Windows-style file information on a POSIX system. It converts between file times (100
 * ns ticks since 1601), timespec, the day-based date-time and QDateTime, and maps an entry's
 * status to Windows attributes, times and size. StatEntry and FillData underlie the status queries
 * and turn a failed status into the Windows error code that callers return. The remaining routines
 * set the read-only state and modification time, resolve links and descriptor names, find the
 * nearest existing folder, and check and clean file names.
 */
#include "core/fileutils.h"

#include "core/paths.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/winerror.h"

#include <QDateTime>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// File times count 100-nanosecond ticks from 1601-01-01; the date-time counts days from
// 1899-12-30, with the time of day as the fraction.
constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int64_t TicksPerMs = 10'000;
constexpr int64_t MsPerDay = 86'400'000;
constexpr int64_t TicksPerDay = MsPerDay * TicksPerMs;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t UnixEpochSeconds = 11'644'473'600;
// Days from 1601-01-01 to 1899-12-30, day 0 of the date-time.
constexpr int64_t DateTimeEpochDays = 109'205;
// Days at most from day 0 that convert to a QDateTime.
constexpr double MaxQDateTimeDays = 3'000'000.0;
// Day 0 of the date-time.
const QDate DateTimeDayZero(1899, 12, 30);
// First file time that gives no date-time: 10000-01-01 (date-time day 2958466).
constexpr uint64_t EndOfDateTimeTicks = uint64_t(2'958'466 + DateTimeEpochDays) * TicksPerDay;


// The last component of Path (trailing delimiters ignored).
QString EntryName(const QString &Path)
{
  // Stripping the delimiters first makes "/a/.git/" give ".git" rather than an empty name.
  QString path = WithoutTrailingDelimiters(Path);
  return path.mid(path.lastIndexOf(PathDelim) + 1);
}

bool IsHiddenName(const QString &Name)
{
  return Name.startsWith(u'.') && Name != u'.' && Name != QLatin1String("..");
}

uint32_t StatEntry(const QString &Path, bool Follow, platform::FileStatus &St)
{
  if (!platform::StatusOf(Path, St, Follow))
    return platform::LastWinError();
  return platform::ERROR_SUCCESS;
}

// The Windows attributes of the entry Path with the status St.
uint32_t AttributesOf(const QString &Path, const platform::FileStatus &St)
{
  uint32_t attr;
  // A symbolic link is a reparse point marked as a folder or a file by what it leads to. A regular
  // file is read-only when its owner lacks write permission, whatever group and others may do.
  if (S_ISDIR(St.Mode))
    attr = FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISLNK(St.Mode))
    attr = FILE_ATTRIBUTE_REPARSE_POINT |
           (platform::IsFolder(Path) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  else
    attr = FILE_ATTRIBUTE_ARCHIVE | ((St.Mode & S_IWUSR) ? 0u : uint32_t(FILE_ATTRIBUTE_READONLY));
  if (IsHiddenName(EntryName(Path)))
    attr |= FILE_ATTRIBUTE_HIDDEN;
  return attr;
}

void FillData(const QString &Path, const platform::FileStatus &St, TFileAttributeData &Data)
{
  Data.FileAttributes = AttributesOf(Path, St);
  Data.CreationTime = St.HasCreationTime ? TimespecToFileTime(St.CreationTime) : ZeroFileTime();
  Data.LastAccessTime = TimespecToFileTime(St.AccessTime);
  Data.LastWriteTime = TimespecToFileTime(St.WriteTime);
  Data.FileSize = (S_ISDIR(St.Mode) || S_ISLNK(St.Mode)) ? 0 : St.Size;
}

bool IsInvalidNameChar(QChar C)
{
  // These are the characters Windows forbids in names; every control character below 32 is refused
  // as well.
  static const QString Invalid = QStringLiteral("\"*/:<>?\\|");
  return C.unicode() < 32 || Invalid.contains(C);
}

}  // namespace

// ---- File times -----------------------------------------------------------------------------

FILETIME TimespecToFileTime(const timespec &Time)
{
  // This is the largest whole second whose tick count still fits in 64 bits, kept one lower so
  // that adding the nanosecond ticks cannot overflow.
  constexpr int64_t MaxSeconds = int64_t(std::numeric_limits<uint64_t>::max() / TicksPerSecond) - 1;
  // Times before 1601 give the zero time. Example: tv_sec 0 (1970-01-01) gives 11,644,473,600 x
  // 10,000,000 = 116,444,736,000,000,000 ticks.
  if (Time.tv_sec < -UnixEpochSeconds)
    return ZeroFileTime();
  const int64_t seconds = int64_t(Time.tv_sec) + UnixEpochSeconds;
  // Times beyond the range saturate at the largest whole second instead of wrapping.
  if (seconds > MaxSeconds)
    return FILETIME{uint64_t(MaxSeconds) * TicksPerSecond};
  return FILETIME{uint64_t(seconds) * TicksPerSecond + uint64_t(Time.tv_nsec) / 100};
}

timespec FileTimeToTimespec(FILETIME Time)
{
  timespec result;
  result.tv_sec = time_t(int64_t(Time.Ticks / TicksPerSecond) - UnixEpochSeconds);
  result.tv_nsec = long(Time.Ticks % TicksPerSecond) * 100;
  return result;
}

FILETIME CurrentFileTime()
{
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return TimespecToFileTime(now);
}

FILETIME ZeroFileTime()
{
  return FILETIME{};
}

bool FileTimeToDateTimeDef(FILETIME Time, TDateTime &DateTime)
{
  // Ticks from 10000-01-01 on have no date-time; the result is then the present time with false,
  // which SetFileWriteTime uses to spot unusable times.
  if (Time.Ticks >= EndOfDateTimeTicks) {
    FileTimeToDateTimeDef(CurrentFileTime(), DateTime);
    return false;
  }
  // Example: the Unix epoch's ticks give 11,644,473,600,000 ms. Less 109,205 days of 86,400,000
  // ms, that is 2,209,161,600,000 ms, or day 25,569 with fraction 0.
  const int64_t ms = int64_t(Time.Ticks / TicksPerMs) - DateTimeEpochDays * MsPerDay;
  int64_t day = ms / MsPerDay;
  int64_t msOfDay = ms % MsPerDay;
  // Division truncates toward zero, so a time before day 0 moves to the previous day with a
  // positive time of day. Example: -21,600,000 ms gives day -1 and 64,800,000 ms, fraction 0.75,
  // so the result is -1.75.
  if (msOfDay < 0) {
    --day;
    msOfDay += MsPerDay;
  }
  const double fraction = double(msOfDay) / double(MsPerDay);
  // Days before day 0 keep a fraction that counts forward from their midnight.
  DateTime = day >= 0 ? double(day) + fraction : double(day) - fraction;
  return true;
}

FILETIME DateTimeToFileTime(TDateTime DateTime)
{
  if (!std::isfinite(DateTime))
    return ZeroFileTime();
  const double dayPart = std::trunc(DateTime);
  if (dayPart < -double(DateTimeEpochDays) || dayPart > 3'000'000.0)
    return ZeroFileTime();
  const int64_t day = int64_t(dayPart);
  // The fraction counts forward from the day's midnight whatever the sign, as in
  // FileTimeToDateTimeDef: -1.75 gives day -1 plus 64,800,000 ms, the same ticks that produced it.
  const int64_t msOfDay = std::llround(std::fabs(DateTime - dayPart) * double(MsPerDay));
  const int64_t ms = (day + DateTimeEpochDays) * MsPerDay + msOfDay;
  if (ms < 0 || uint64_t(ms) * TicksPerMs >= EndOfDateTimeTicks)
    return ZeroFileTime();
  return FILETIME{uint64_t(ms) * TicksPerMs};
}

// ---- Date-times and QDateTime ---------------------------------------------------------------

QDateTime DateTimeToLocalQDateTime(TDateTime DateTime)
{
  if (!std::isfinite(DateTime))
    return QDateTime();
  double dayPart = std::trunc(DateTime);
  if (std::fabs(dayPart) > MaxQDateTimeDays)
    return QDateTime();
  // Days before day 0 keep a fraction that counts forward from their midnight.
  int64_t msOfDay = std::llround(std::fabs(DateTime - dayPart) * double(MsPerDay));
  // llround can reach a full day: a fraction of 0.9999999999 rounds to 86,400,000 ms, which QTime
  // cannot hold.
  if (msOfDay >= MsPerDay) {
    // Rounded up to the next midnight: the following calendar day.
    msOfDay -= MsPerDay;
    dayPart += 1.0;
  }
  const QDate date = DateTimeDayZero.addDays(int64_t(dayPart));
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
  QDateTime result(date, time, Qt::LocalTime);
  if (!result.isValid()) {
    // The hour skipped when clocks go forward: the same reading with the offset before it.
    const int before = QDateTime(date, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
    // Example: 02:30 on a day whose midnight offset is +01:00 is read as 01:30 UTC, which is 03:30
    // local once the clocks have jumped to +02:00.
    result = QDateTime(date, time, Qt::OffsetFromUTC, before).toLocalTime();
  }
  return result;
}

TDateTime LocalQDateTimeToDateTime(const QDateTime &DateTime)
{
  // An invalid QDateTime gives 0, which is day 0 at midnight.
  if (!DateTime.isValid())
    return 0;
  const QDateTime local = DateTime.toLocalTime();
  const double day = double(DateTimeDayZero.daysTo(local.date()));
  const double fraction = double(local.time().msecsSinceStartOfDay()) / double(MsPerDay);
  return day >= 0 ? day + fraction : day - fraction;
}

int DateToDayNumber(const QDate &Date) { return int(DateTimeDayZero.daysTo(Date)); }

QDate DayNumberToDate(int Day) { return DateTimeDayZero.addDays(Day); }

// ---- Attributes and times of files ----------------------------------------------------------

uint32_t FileGetAttr(const QString &FileName, uint32_t &Attr, bool FollowLink)
{
  platform::FileStatus st;
  uint32_t err = StatEntry(FileName, FollowLink, st);
  if (err == platform::ERROR_SUCCESS)
    Attr = AttributesOf(FileName, st);
  return err;
}

// FileSetAttr of the file Handle, or of Path when Handle < 0.
static uint32_t SetAttrOf(int Handle, const QString &Path, uint32_t Attr)
{
  platform::FileStatus st;
  // With a descriptor, the status comes from the open file, so a renamed or replaced path does not
  // redirect the change.
  if (Handle >= 0 ? platform::ReadOpenFileStatus(Handle, st) != 0 : !platform::StatusOf(Path, st))
    return platform::LastWinError();
  const mode_t type = st.Mode & S_IFMT, mode = st.Mode & 07777;
  if (S_ISDIR(type))
    return platform::ERROR_SUCCESS;
  // Setting read-only clears every write bit, while clearing it adds only the owner's: 0664
  // becomes 0444, and 0444 becomes 0644. Folders were left unchanged above.
  const mode_t wanted = (Attr & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (wanted != mode &&
      !(Handle >= 0 ? ::fchmod(Handle, wanted) == 0 : platform::SetPermissions(Path, wanted)))
    return platform::LastWinError();
  return platform::ERROR_SUCCESS;
}

uint32_t FileSetAttr(const QString &FileName, uint32_t Attr)
{
  return SetAttrOf(-1, FileName, Attr);
}

uint32_t FileSetAttr(int Handle, uint32_t Attr)
{
  if (Handle < 0)
    return platform::ERROR_INVALID_HANDLE;
  return SetAttrOf(Handle, QString(), Attr);
}

uint32_t GetFileAttributeData(const QString &FileName, TFileAttributeData &Data, bool FollowLink)
{
  // Data is reset first, so every failure leaves it in its default state.
  Data = TFileAttributeData();
  platform::FileStatus st;
  // The entry itself is examined without following, so a link's own data is used when FollowLink
  // is false or the link's target cannot be resolved.
  uint32_t err = StatEntry(FileName, false, st);
  if (err != platform::ERROR_SUCCESS)
    return err;
  QString target;
  if (S_ISLNK(st.Mode) && FollowLink && GetReparseTarget(FileName, target)) {
    platform::FileStatus targetSt;
    err = StatEntry(target, false, targetSt);
    if (err != platform::ERROR_SUCCESS)
      return err;
    FillData(target, targetSt, Data);
  } else {
    FillData(FileName, st, Data);
  }
  return platform::ERROR_SUCCESS;
}

void FileAttributeDataOf(const QString &FileName, const platform::FileStatus &Status,
                         TFileAttributeData &Data)
{
  Data = TFileAttributeData();
  FillData(FileName, Status, Data);
}

FILETIME GetFileWriteTime(const QString &FileName)
{
  platform::FileStatus st;
  if (StatEntry(FileName, true, st) != platform::ERROR_SUCCESS)
    return ZeroFileTime();
  return TimespecToFileTime(st.WriteTime);
}

uint32_t SetFileWriteTime(const QString &FileName, FILETIME Time, bool CheckFuture)
{
  if (CheckFuture) {
    const FILETIME now = CurrentFileTime();
    TDateTime unused;
    // Times with no date-time, or more than one day ahead of now, are replaced by now.
    if (!FileTimeToDateTimeDef(Time, unused) || Time.Ticks > now.Ticks + uint64_t(TicksPerDay))
      Time = now;
  }
  const timespec keep{0, UTIME_OMIT};
  if (!platform::SetFileTimes(FileName, keep, FileTimeToTimespec(Time)))
    return platform::LastWinError();
  return platform::ERROR_SUCCESS;
}

// ---- Links and descriptors ------------------------------------------------------------------

bool GetReparseTarget(const QString &FileName, QString &Target)
{
  platform::FileStatus st;
  if (StatEntry(FileName, false, st) != platform::ERROR_SUCCESS || !S_ISLNK(st.Mode))
    return false;
  const QString resolved = platform::CanonicalPath(FileName);
  if (resolved.isEmpty())
    return false;
  Target = resolved;
  return true;
}

bool GetFileHandlePath(int Handle, QString &Path)
{
  const QString name = GetObjectName(Handle);
  // Only a name that starts with the delimiter can be checked as a path.
  if (!name.startsWith(PathDelim))
    return false;
  platform::FileStatus opened, named;
  // The name is accepted only while it still leads to the same device and inode as the descriptor,
  // so a file renamed or deleted since it was opened gives false.
  if (platform::ReadOpenFileStatus(Handle, opened) != 0 || !platform::StatusOf(name, named) ||
      opened.Device != named.Device || opened.Inode != named.Inode)
    return false;
  Path = DevicePathToDrivePath(name);
  return true;
}

QString DevicePathToDrivePath(const QString &DevicePath)
{
  return DevicePath;
}

QString GetObjectName(int Handle)
{
  if (Handle < 0)
    return QString();
  const QByteArray name = platform::DescriptorTargetName(Handle);
  return name.isEmpty() ? QString() : platform::NameFromNative(name);
}

bool FindFileData(const QString &Path, TFindData &Data)
{
  Data = TFindData();
  platform::FileStatus st;
  if (StatEntry(Path, false, st) != platform::ERROR_SUCCESS)
    return false;
  FillData(Path, st, Data);
  Data.FileName = EntryName(Path);
  // Data is filled for folders too, but only other entries return true; a link that leads to a
  // folder counts as a folder.
  return !(Data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- Folders --------------------------------------------------------------------------------

QString GetExistingPath(const QString &Path, const QString &Default)
{
  if (Path.isEmpty() || !IsAbsolutePath(Path))
    return Default;
  if (platform::IsFolder(Path))
    return Path;
  // Example: for "/a/b/c/" where only "/a" exists, the walk tries "/a/b" and then returns "/a".
  QString path = WithoutTrailingDelimiters(Path);
  while (true) {
    const qsizetype slash = path.lastIndexOf(PathDelim);
    if (slash < 0)
      return Default;
    const QString parent = slash == 0 ? QString(PathDelim) : path.left(slash);
    // The root has no parent, so when the root is not a folder either, Default is returned.
    if (parent == path)
      return Default;
    if (platform::IsFolder(parent))
      return parent;
    path = parent;
  }
}

bool IsEmptyDirectory(const QString &Dir)
{
  // A folder that cannot be read counts as empty; an entry counts whether or not its status
  // can be read.
  return platform::FolderNames(Dir.isEmpty() ? QStringLiteral(".") : Dir).isEmpty();
}

// ---- Names ----------------------------------------------------------------------------------

bool CheckFileName(const QString &Name)
{
  for (QChar c : Name)
    if (IsInvalidNameChar(c))
      return false;
  return true;
}

QString ReplaceInvalidFileChars(const QString &Name, QChar Ch)
{
  QString result = Name;
  for (QChar &c : result)
    if (IsInvalidNameChar(c))
      c = Ch;
  return result;
}

bool IsNotDotEntry(const QString &Name)
{
  return Name != u'.' && Name != QLatin1String("..");
}

bool IsNotDotEntry(const QString &Name, const QString &Chars)
{
  // Chars lists further first characters to reject; with Chars ".", every hidden name is rejected.
  return IsNotDotEntry(Name) && !(!Name.isEmpty() && Chars.contains(Name.at(0)));
}
