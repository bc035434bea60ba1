/*
 * Reads and sets file times and attributes, runs directory searches, and converts between file
 * times (100-nanosecond ticks from 1601), local time, DOS date-times, Unix seconds and date-time
 * day numbers. Every time setter funnels into SetTimes and SetTimesThrough, which write both times
 * and then read the write time back. FindFirst opens the folder and lists its names once into a
 * TDirSearch shared through TSearchRec::FindHandle. FindNext then steps that list through
 * NextMatch, and FindClose releases it, which closes the folder. Local-time conversions go through
 * FileTimeToLocalFileTime and LocalFileTimeToFileTime, which use the C library's time zone rules.
 */
#include "engine/files/filedata.h"

#include "core/filemask.h"
#include "core/paths.h"
#include "core/safename.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ten million ticks a second, so TicksPerDay is 864 000 000 000. SetTimestampsOf uses it as the
// one-day allowance for write times in the future.
constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int64_t SecondsPerDay = 86'400;
constexpr uint64_t TicksPerDay = uint64_t(SecondsPerDay) * TicksPerSecond;
// Seconds and days from 1601-01-01 to 1970-01-01.
constexpr int64_t UnixEpochSeconds = 11'644'473'600;
// 11 644 473 600 / 86 400 is exactly 134 774 days; the split into whole days is exact.
constexpr int64_t UnixEpochDays = UnixEpochSeconds / SecondsPerDay;
// Date-time day numbers of 1970-01-01 and 1980-01-01.
constexpr double UnixDateDelta = 25569.0;
// DateTime value used as the fallback for dates that cannot be converted.
constexpr TDateTime DosEpochDateTime = 29221.0;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day)
{
  // Counts years from March so the leap day is the last day of a year. Example 1970-01-01: Year
  // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135 080; 4 * 146 097 + 135 080 - 719 468 =
  // 0.
  Year -= Month <= 2;
  const int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned yearOfEra = unsigned(Year - era * 400);
  const unsigned dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + int64_t(dayOfEra) - 719468;
}

// The date of a day counted from 1970-01-01.
void CivilFromDays(int64_t Days, int64_t &Year, unsigned &Month, unsigned &Day)
{
  // The inverse of DaysFromCivil. Example: 0 days gives 1970-01-01, and 3 652 gives 1980-01-01.
  Days += 719468;
  const int64_t era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(Days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  Day = dayOfYear - (153 * mp + 2) / 5 + 1;
  Month = mp < 10 ? mp + 3 : mp - 9;
  Year = int64_t(yearOfEra) + era * 400 + (Month <= 2);
}

bool IsLeapYear(int64_t Year)
{
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

unsigned DaysInMonth(int64_t Year, unsigned Month)
{
  // Month must be 1 to 12, because it indexes the table directly.
  static const unsigned Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// The fields of a DOS date and time; false when they name no date or time.
struct TDosFields {
  int64_t Year;
  unsigned Month, Day, Hour, Minute, Second;
};

bool DecodeDosFields(uint16_t FatDate, uint16_t FatTime, TDosFields &F)
{
  // DOS date bits: year offset from 1980 (7 bits), month (4) and day (5). DOS time bits: hour (5),
  // minute (6) and seconds halved (5). The && chain checks Month before DaysInMonth uses it as an
  // index.
  F.Year = 1980 + (FatDate >> 9);
  F.Month = (FatDate >> 5) & 15;
  F.Day = FatDate & 31;
  F.Hour = FatTime >> 11;
  F.Minute = (FatTime >> 5) & 63;
  F.Second = (FatTime & 31) * 2;
  return F.Month >= 1 && F.Month <= 12 && F.Day >= 1 && F.Day <= DaysInMonth(F.Year, F.Month) &&
         F.Hour < 24 && F.Minute < 60 && F.Second < 60;
}

// Adds Seconds to Time; false when the result leaves the range of file times.
bool ShiftFileTime(FILETIME Time, int64_t Seconds, FILETIME &Result)
{
  // About 1.8e12 seconds. Rejecting larger shifts keeps the multiplication by TicksPerSecond
  // within 64 bits.
  const int64_t maxSeconds = int64_t(std::numeric_limits<uint64_t>::max() / TicksPerSecond);
  if (Seconds > maxSeconds || Seconds < -maxSeconds)
    return false;
  const uint64_t delta = uint64_t(Seconds < 0 ? -Seconds : Seconds) * TicksPerSecond;
  // Checks for wrap below zero or above the largest tick count before adding or subtracting.
  if (Seconds < 0) {
    if (Time.Ticks < delta)
      return false;
    Result.Ticks = Time.Ticks - delta;
  } else {
    if (Time.Ticks > std::numeric_limits<uint64_t>::max() - delta)
      return false;
    Result.Ticks = Time.Ticks + delta;
  }
  return true;
}

// Whole seconds of a file time counted from 1970 (rounded down).
int64_t UnixSeconds(FILETIME Time)
{
  // The tick division truncates, so times before 1970 give negative seconds.
  return int64_t(Time.Ticks / TicksPerSecond) - UnixEpochSeconds;
}

// The class library's Round: to the nearest integer, halves to even.
int64_t RoundHalfEven(double Value)
{
  // Not-a-number and infinities give 0. Values beyond about 9.2e18 clamp to the int64 limits.
  // Examples: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, which is odd) gives -2.
  if (!std::isfinite(Value))
    return 0;
  constexpr double limit = 9.2e18;
  if (Value >= limit)
    return std::numeric_limits<int64_t>::max();
  if (Value <= -limit)
    return std::numeric_limits<int64_t>::min();
  const double lower = std::floor(Value);
  const double fraction = Value - lower;
  int64_t result = int64_t(lower);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0))
    ++result;
  return result;
}

// The times a file system keeps may be coarser than a nanosecond: FAT keeps even seconds.
constexpr int64_t KeptTimeStep = 2;

// Sets the last-write time of a file, and the last-access time when Access is given: Status
// reads the file's times into a status (true, or false with errno), Set gives it both (the
// same). Both times always go to the file system: some (FUSE drivers among them) ignore a
// last-write time that comes with the access time left out, so the file's own access time is
// passed on where none is given. The last-write time is read back: one that the file system did
// not take (or keeps more than its time step away) is ERROR_INVALID_TIME.
template <typename TStatus, typename TSet>
uint32_t SetTimesThrough(const TStatus &Status, const TSet &Set, const timespec *Access,
                         const timespec &Write)
{
  // With no Access given, the file's current access time is read first, so writing both times
  // leaves it as it was.
  platform::FileStatus st;
  timespec times[2];
  if (Access) {
    times[0] = *Access;
  } else if (Status(st)) {
    times[0] = st.AccessTime;
  } else {
    return platform::LastWinError();
  }
  times[1] = Write;
  // A second Status after Set reads the time the file system actually kept.
  if (!Set(times) || !Status(st))
    return platform::LastWinError();
  // Compares in nanoseconds. Example: a FAT file asked for 10:00:01 keeps 10:00:00 or 10:00:02,
  // which is 1e9 ns off and within the 2e9 allowance.
  const int64_t kept = int64_t(st.WriteTime.tv_sec) * 1000000000 + st.WriteTime.tv_nsec;
  const int64_t wanted = int64_t(times[1].tv_sec) * 1000000000 + times[1].tv_nsec;
  if (std::abs(kept - wanted) > KeptTimeStep * 1000000000)
    return platform::ERROR_INVALID_TIME;
  return platform::ERROR_SUCCESS;
}

// SetTimesThrough for Name in the open folder DirFd.
uint32_t SetTimesAt(int DirFd, const QByteArray &Name, const timespec *Access,
                    const timespec &Write, bool FollowLink)
{
  // Without FollowLink, both the status read and utimensat act on a link itself.
  const int flags = FollowLink ? 0 : AT_SYMLINK_NOFOLLOW;
  return SetTimesThrough(
      [&](platform::FileStatus &St) {
        return platform::ReadFileStatusAt(DirFd, Name, FollowLink, St) == 0;
      },
      [&](const timespec(&Times)[2]) {
        return ::utimensat(DirFd, Name.constData(), Times, flags) == 0;
      },
      Access, Write);
}

uint32_t SetTimes(int Handle, const QString &Path, const FILETIME *Access, FILETIME Write,
                  bool FollowLink)
{
  // The zeroed timespec is never used, because accessTime is null whenever Access is null.
  const timespec access = Access ? FileTimeToTimespec(*Access) : timespec{};
  const timespec *accessTime = Access ? &access : nullptr;
  // With an open handle, futimens and the status of the open file are used and Path is ignored.
  if (Handle >= 0)
    return SetTimesThrough(
        [&](platform::FileStatus &St) { return platform::ReadOpenFileStatus(Handle, St) == 0; },
        [&](const timespec(&Times)[2]) { return ::futimens(Handle, Times) == 0; }, accessTime,
        FileTimeToTimespec(Write));
  return SetTimesThrough(
      [&](platform::FileStatus &St) { return platform::StatusOf(Path, St, FollowLink); },
      [&](const timespec(&Times)[2]) {
        return platform::SetFileTimes(Path, Times[0], Times[1], FollowLink);
      },
      accessTime, FileTimeToTimespec(Write));
}

uint32_t SetTimes(const QString &Path, const FILETIME *Access, FILETIME Write, bool FollowLink)
{
  return SetTimes(-1, Path, Access, Write, FollowLink);
}

// SetFileTimestamps of the file Handle, or of Path when Handle < 0.
uint32_t SetTimestampsOf(int Handle, const QString &Path, const TFileTimestamps &TimeStamps,
                         bool CheckTime, bool SetCreationTime, bool FollowLink)
{
  const FILETIME now = CurrentFileTime();
  FILETIME access = TimeStamps.LastAccessTime;
  FILETIME write = TimeStamps.LastWriteTime;
  // Timestamps that were never filled stamp the file with the present time.
  if (!TimeStamps.Valid) {
    access = now;
    write = now;
  } else if (CheckTime) {
    // With CheckTime, either time is replaced by now when it gives no date-time or lies more than
    // a day ahead of now.
    for (FILETIME *time : {&access, &write}) {
      TDateTime unused;
      if (!FileTimeToDateTimeDef(*time, unused) || time->Ticks > now.Ticks + TicksPerDay)
        *time = now;
    }
  }
  // The creation time has no setter here; only the other two times are written.
  return SetTimes(Handle, Path, SetCreationTime ? &access : nullptr, write, FollowLink);
}

// The UTC file time of a local DOS date-time; false for an invalid one.
bool DosToUtcFileTime(int32_t DosDateTime, FILETIME &Utc)
{
  FILETIME local;
  // The high 16 bits hold the DOS date and the low 16 bits the DOS time.
  return DosDateTimeToFileTime(uint16_t(uint32_t(DosDateTime) >> 16), uint16_t(DosDateTime),
                               local) &&
         LocalFileTimeToFileTime(local, Utc);
}

// The name part of Path: the text after its last "/".
QString NamePart(const QString &Path)
{
  // lastIndexOf gives -1 when there is no "/", so the whole path is returned. "dir/a.txt" gives
  // "a.txt".
  return Path.mid(Path.lastIndexOf(PathDelim) + 1);
}

// A search mask in the notation of TFileMask: "[" has no special meaning in search masks.
QString SearchMaskToFileMask(const QString &Mask)
{
  // Example: "a[1].txt" becomes "a[[]1].txt", so TFileMask matches the bracket literally.
  QString result = Mask;
  result.replace(QLatin1String("["), QLatin1String("[[]"));
  return result;
}

}  // namespace

// An open directory search.
struct TDirSearch {
  TDirSearch(int AFolder, const QString &APrefix, const QString &AMask)
      : Folder(AFolder), Prefix(APrefix), Mask(SearchMaskToFileMask(AMask))
  {
  }
  // The search owns Folder and closes it when destroyed; copying is deleted so that it is closed
  // only once.
  ~TDirSearch()
  {
    if (Folder >= 0)
      ::close(Folder);
  }
  TDirSearch(const TDirSearch &) = delete;
  TDirSearch &operator=(const TDirSearch &) = delete;

  int Folder;               // the folder searched, held open
  QList<QByteArray> Names;  // its entries, "." and ".." first
  qsizetype Next = 0;       // the next of Names to look at
  // Joined with an entry name, it gives the path that FileAttributeDataOf reports for the entry.
  QString Prefix;  // the folder part of the searched path, with its "/" (empty: current folder)
  TFileMask Mask;
  // Set as soon as any name passes the mask, even if its attributes later exclude it; FindFirst
  // reads it to pick its error.
  bool NameMatched = false;
};

namespace {

// Reads on until an entry matches the mask and is not excluded by F.ExcludeAttr; fills F.
bool NextMatch(TSearchRec &F)
{
  TDirSearch &search = *F.FindHandle;
  // Next advances before a name is checked, so a skipped name is never looked at again.
  while (search.Next < search.Names.size()) {
    const QByteArray &native = search.Names[search.Next++];
    const QString name = NameFromNative(native);
    if (!search.Mask.Matches(name))
      continue;
    search.NameMatched = true;
    platform::FileStatus status;
    // Reads the entry's status relative to the open folder without following links.
    if (platform::ReadFileStatusAt(search.Folder, native, false, status) != 0)
      continue;  // removed meanwhile
    TFileAttributeData data;
    FileAttributeDataOf(search.Prefix + name, status, data);
    if (data.FileAttributes & F.ExcludeAttr)
      continue;
    // Copies the attribute-data part of FindData, then sets the name fields that the search adds.
    static_cast<TFileAttributeData &>(F.FindData) = data;
    F.FindData.FileName = name;
    F.Name = name;
    F.Attr = data.FileAttributes;
    F.Size = int64_t(data.FileSize);
    if (!FileTimeToLocalDateTime(data.LastWriteTime, F.TimeStamp))
      F.TimeStamp = 0;
    return true;
  }
  return false;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

void TFileTimestamps::Reset()
{
  Valid = false;
  CreationTime = ZeroFileTime();
  LastAccessTime = ZeroFileTime();
  LastWriteTime = ZeroFileTime();
}

void TFileTimestamps::SetTimeStamps(TDateTime CTime, TDateTime MTime)
{
  // Marks the timestamps as filled, so SetTimestampsOf uses them rather than the present time.
  Valid = true;
  CreationTime = LocalDateTimeToFileTime(CTime);
  // Both the access and the write time come from MTime.
  LastAccessTime = LocalDateTimeToFileTime(MTime);
  LastWriteTime = LastAccessTime;
}

void TFileStreamData::Reset()
{
  FileStream.reset();
  BufferSize = 0;
}

void TFileData::Reset()
{
  FileName.clear();
  FullPath.clear();
  StreamData.Reset();
  FileSize = 0;
  // A reset record carries the archive attribute, not zero.
  FileAttr = FILE_ATTRIBUTE_ARCHIVE;
  TimeStamps.Reset();
}

TDateTime TFileData::CreationDateTime() const
{
  // Falls back to DosEpochDateTime when the creation time has no local date-time.
  return FileTimeToLocalDateTimeDef(TimeStamps.CreationTime);
}

// ---- Directory search -----------------------------------------------------------------------

uint32_t FindFirst(const QString &Path, uint32_t Attr, TSearchRec &F)
{
  // Starts from an empty record, so any earlier search held in F is released.
  F = TSearchRec();
  const qsizetype slash = Path.lastIndexOf(PathDelim);
  const QString prefix = Path.left(slash + 1);
  // A path without "/" searches the current folder; the rest of Path after the last "/" is the
  // mask.
  const int folder = platform::OpenDescriptor(prefix.isEmpty() ? QStringLiteral(".") : prefix,
                                              O_RDONLY | O_DIRECTORY);
  if (folder < 0) {
    const int err = errno;
    // A missing folder, or a prefix that is not a folder, reports ERROR_PATH_NOT_FOUND; other
    // failures map errno to its Windows number.
    return err == ENOENT || err == ENOTDIR ? platform::ERROR_PATH_NOT_FOUND : platform::ErrnoToWinError(err);
  }
  auto search = std::make_shared<TDirSearch>(folder, prefix, Path.mid(slash + 1));
  std::vector<platform::FolderEntry> entries;
  // The names only: a match is looked at when it is reached.
  if (platform::ListOpenFolder(folder, entries, false) != 0)
    return platform::ErrnoToWinError(errno);
  search->Names = {".", ".."};  // entries of every folder, as the callers expect
  for (const platform::FolderEntry &entry : entries)
    search->Names << entry.Name;
  F.FindHandle = std::move(search);
  // Hidden, system, volume and directory entries are left out unless Attr asks for them. Example:
  // Attr = faDirectory still excludes hidden, system and volume entries.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  if (NextMatch(F))
    return platform::ERROR_SUCCESS;
  // ERROR_NO_MORE_FILES when names matched but all were excluded, ERROR_FILE_NOT_FOUND when no
  // name matched; the search is closed either way.
  const bool nameMatched = F.FindHandle->NameMatched;
  FindClose(F);
  return nameMatched ? platform::ERROR_NO_MORE_FILES : platform::ERROR_FILE_NOT_FOUND;
}

uint32_t FindNext(TSearchRec &F)
{
  // Without a FindFirst that succeeded, or after FindClose, there is no search to continue.
  if (!F.FindHandle)
    return platform::ERROR_INVALID_HANDLE;
  return NextMatch(F) ? platform::ERROR_SUCCESS : platform::ERROR_NO_MORE_FILES;
}

void FindClose(TSearchRec &F)
{
  // Releasing the last owner destroys the TDirSearch and closes the folder.
  F.FindHandle.reset();
}

// ---- File data ------------------------------------------------------------------------------

bool GetFileData(const QString &Path, TFileData &Data)
{
  // The name fields are filled even when the file cannot be read; sizes, times and attributes then
  // keep their reset values.
  Data.Reset();
  Data.FileName = NamePart(Path);
  Data.FullPath = Path;
  TFileAttributeData found;
  // The status is read without following a link.
  if (Path.isEmpty() || GetFileAttributeData(Path, found, false) != platform::ERROR_SUCCESS)
    return false;
  AssignFileTimes(Data.TimeStamps, found);
  Data.FileSize = int64_t(found.FileSize);
  Data.FileAttr = found.FileAttributes;
  return true;
}

void GetFileData(const QString &Path, const platform::FileStatus &Status, TFileData &Data)
{
  Data.Reset();
  Data.FileName = NamePart(Path);
  Data.FullPath = Path;
  TFileAttributeData found;
  // Builds the data from a status already read, so it reports no failure.
  FileAttributeDataOf(Path, Status, found);
  AssignFileTimes(Data.TimeStamps, found);
  Data.FileSize = int64_t(found.FileSize);
  Data.FileAttr = found.FileAttributes;
}

void AssignFileTimes(TFileTimestamps &TimeStamps, const TFileAttributeData &FindData)
{
  TimeStamps.CreationTime = FindData.CreationTime;
  TimeStamps.LastAccessTime = FindData.LastAccessTime;
  TimeStamps.LastWriteTime = FindData.LastWriteTime;
  // Marks the times as taken from the file.
  TimeStamps.Valid = true;
}

// ---- Times and attributes -------------------------------------------------------------------

uint32_t SetFileTimestamps(const QString &FileName, const TFileTimestamps &TimeStamps,
                           bool CheckTime, bool SetCreationTime, bool FollowLink)
{
  return SetTimestampsOf(-1, FileName, TimeStamps, CheckTime, SetCreationTime, FollowLink);
}

uint32_t SetFileTimestamps(int Handle, const TFileTimestamps &TimeStamps, bool CheckTime,
                           bool SetCreationTime)
{
  // A negative handle is rejected instead of being passed as -1, which would make SetTimestampsOf
  // fall back to the empty path.
  if (Handle < 0)
    return platform::ERROR_INVALID_HANDLE;
  return SetTimestampsOf(Handle, QString(), TimeStamps, CheckTime, SetCreationTime, false);
}

uint32_t SetDirectoryTime(const QString &Path, TDateTime DateTime)
{
  // The date-time is converted without a local-time shift; links are followed, and the access time
  // is kept.
  return SetTimes(Path, nullptr, DateTimeToFileTime(DateTime), true);
}

int SetTimestampsFromSearchRec(const QString &Path, const TSearchRec &F)
{
  // A failure of the times returns a positive Windows error and a failure of the attributes a
  // negative one. The attributes of F are only added, never cleared.
  if (uint32_t err = SetTimes(Path, nullptr, F.FindData.LastWriteTime, true))
    return int(err);
  if (uint32_t err = ChangeFileAttr(Path, F.Attr, false, true))
    return -int(err);
  return 0;
}

TDateTime FileGetDateTimeSafe(const QString &FileName, bool FollowLink)
{
  TFileAttributeData data;
  TDateTime result;
  // Follows links as asked and returns 0 for an unreadable file or a time with no local date-time.
  if (GetFileAttributeData(FileName, data, FollowLink) != platform::ERROR_SUCCESS ||
      !FileTimeToLocalDateTime(data.LastWriteTime, result))
    return 0;
  return result;
}

bool DirGetDate(const QString &Dir, TDateTime &DateTime)
{
  TFileAttributeData data;
  // True only for a directory whose write time has a local date-time; links are followed.
  return GetFileAttributeData(Dir, data, true) == platform::ERROR_SUCCESS &&
         (data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         FileTimeToLocalDateTime(data.LastWriteTime, DateTime);
}

TDateTime DirGetDateTime(const QString &Dir)
{
  TDateTime result;
  return DirGetDate(Dir, result) ? result : 0;
}

uint32_t FileSetDosDate(const QString &FileName, int32_t DosDateTime, bool FollowLink)
{
  FILETIME local;
  // The decoded DOS time is local; FileSetDateEx converts it to UTC.
  if (!DosDateTimeToFileTime(uint16_t(uint32_t(DosDateTime) >> 16), uint16_t(DosDateTime), local))
    return platform::ERROR_INVALID_PARAMETER;
  return FileSetDateEx(FileName, local, FollowLink);
}

uint32_t FileSetDosDate(int Handle, int32_t DosDateTime)
{
  if (Handle < 0)
    return platform::ERROR_INVALID_HANDLE;
  FILETIME utc;
  if (!DosToUtcFileTime(DosDateTime, utc))
    return platform::ERROR_INVALID_PARAMETER;
  // The same conversion as the path version, applied to the open file.
  return SetTimes(Handle, QString(), nullptr, utc, false);
}

uint32_t FileSetDateEx(const QString &FileName, FILETIME LocalFileTime, bool FollowLink)
{
  FILETIME utc;
  // Fails when the local time has no instant in the time zone.
  if (!LocalFileTimeToFileTime(LocalFileTime, utc))
    return platform::ERROR_INVALID_PARAMETER;
  return SetTimes(FileName, nullptr, utc, FollowLink);
}

uint32_t ChangeFileAttr(const QString &FileName, uint32_t Attr, bool Clear, bool FollowLink)
{
  uint32_t old;
  // Any failure to read the attributes reports ERROR_FILE_NOT_FOUND.
  if (FileGetAttr(FileName, old, FollowLink) != platform::ERROR_SUCCESS)
    return platform::ERROR_FILE_NOT_FOUND;
  const uint32_t wanted = Clear ? (old & ~Attr) : (old | Attr);
  // Nothing is written when the bits are already as wanted.
  if (wanted == old)
    return platform::ERROR_SUCCESS;
  return FileSetAttr(FileName, wanted, FollowLink);
}

int64_t GetFileSize64(const QString &FileName)
{
  TFileAttributeData data;
  // An unreadable file counts as size 0, so 0 does not prove the file is empty.
  if (GetFileAttributeData(FileName, data, true) != platform::ERROR_SUCCESS)
    return 0;
  return AttributeDataSize(data);
}

int64_t AttributeDataSize(const TFileAttributeData &Data)
{
  return int64_t(Data.FileSize);
}

bool IsReparsePointAttr(int Attr)
{
  // -1 is the failure value of FileAttributes and is never read as attribute bits.
  return Attr != -1 && (uint32_t(Attr) & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsReparsePoint(const QString &Path)
{
  uint32_t attr;
  return FileGetAttr(Path, attr, false) == platform::ERROR_SUCCESS && IsReparsePointAttr(int(attr));
}

// ---- Time conversions -----------------------------------------------------------------------

bool FileTimeToLocalFileTime(FILETIME FileTime, FILETIME &LocalFileTime)
{
  // The zone offset is taken at the UTC instant itself, so summer time applies on the dates it
  // covers.
  const time_t seconds = time_t(UnixSeconds(FileTime));
  struct tm local;
  if (!::localtime_r(&seconds, &local))
    return false;
  return ShiftFileTime(FileTime, local.tm_gmtoff, LocalFileTime);
}

bool LocalFileTimeToFileTime(FILETIME LocalFileTime, FILETIME &FileTime)
{
  // The local wall-clock fields, then the instant that shows them in the time zone.
  const time_t wallClock = time_t(UnixSeconds(LocalFileTime));
  struct tm fields;
  if (!::gmtime_r(&wallClock, &fields))
    return false;
  fields.tm_isdst = -1;
  // mktime sets tm_wday only when it succeeds, whereas -1 is also a valid result time, so tm_wday
  // is the failure test.
  fields.tm_wday = -1;
  const time_t utc = ::mktime(&fields);
  if (fields.tm_wday == -1)
    return false;
  // The part below a second carries over unchanged; instants before 1601, or ones too large for
  // the ticks, fail.
  const uint64_t fraction = LocalFileTime.Ticks % TicksPerSecond;
  const int64_t sinceEpoch = int64_t(utc) + UnixEpochSeconds;
  if (sinceEpoch < 0 || sinceEpoch > int64_t((std::numeric_limits<uint64_t>::max() - fraction) / TicksPerSecond))
    return false;
  FileTime.Ticks = uint64_t(sinceEpoch) * TicksPerSecond + fraction;
  return true;
}

bool DosDateTimeToFileTime(uint16_t FatDate, uint16_t FatTime, FILETIME &FileTime)
{
  TDosFields f;
  if (!DecodeDosFields(FatDate, FatTime, f))
    return false;
  // Example 1980-01-01: 3 652 + 134 774 = 138 426 days from 1601, times 86 400 seconds and 1e7
  // ticks.
  const int64_t days = DaysFromCivil(f.Year, f.Month, f.Day) + UnixEpochDays;
  const int64_t seconds = days * SecondsPerDay + f.Hour * 3600 + f.Minute * 60 + f.Second;
  FileTime.Ticks = uint64_t(seconds) * TicksPerSecond;
  return true;
}

bool FileTimeToDosDateTime(FILETIME FileTime, uint16_t &FatDate, uint16_t &FatTime)
{
  // Takes the day and the time of day straight from the ticks, without a time-zone shift.
  const int64_t seconds = int64_t(FileTime.Ticks / TicksPerSecond);
  int64_t year;
  unsigned month, day;
  CivilFromDays(seconds / SecondsPerDay - UnixEpochDays, year, month, day);
  // The 7-bit year field holds 1980 to 2107.
  if (year < 1980 || year > 2107)
    return false;
  const int64_t ofDay = seconds % SecondsPerDay;
  FatDate = uint16_t(((year - 1980) << 9) | (month << 5) | day);
  // Odd seconds round down to even. Example: 13:45:31 gives (13 << 11) | (45 << 5) | 15.
  FatTime = uint16_t(((ofDay / 3600) << 11) | (((ofDay / 60) % 60) << 5) | ((ofDay % 60) / 2));
  return true;
}

bool FileTimeToLocalDateTime(FILETIME FileTime, TDateTime &DateTime)
{
  FILETIME local;
  return FileTimeToLocalFileTime(FileTime, local) && FileTimeToDateTimeDef(local, DateTime);
}

TDateTime FileTimeToLocalDateTimeDef(FILETIME Time)
{
  TDateTime result;
  // Falls back to DosEpochDateTime when there is no local date-time.
  return FileTimeToLocalDateTime(Time, result) ? result : DosEpochDateTime;
}

FILETIME LocalDateTimeToFileTime(TDateTime DateTime)
{
  FILETIME utc;
  // Returns the zero file time when the local time has no UTC instant.
  if (!LocalFileTimeToFileTime(DateTimeToFileTime(DateTime), utc))
    return ZeroFileTime();
  return utc;
}

TDateTime FileDateToDateTimeSafe(int32_t DosDate)
{
  TDosFields f;
  // An invalid DOS value gives DosEpochDateTime.
  if (!DecodeDosFields(uint16_t(uint32_t(DosDate) >> 16), uint16_t(DosDate), f))
    return DosEpochDateTime;
  const int64_t day = DaysFromCivil(f.Year, f.Month, f.Day) + int64_t(UnixDateDelta);
  // Computed without file times or time zones. Example: 1980-01-01 12:00:00 gives 3 652 + 25 569 +
  // 0.5 = 29 221.5.
  return double(day) + double(f.Hour * 3600 + f.Minute * 60 + f.Second) / double(SecondsPerDay);
}

int32_t FileTimeToDosTime(FILETIME Time)
{
  FILETIME local;
  uint16_t date, time;
  if (!FileTimeToLocalFileTime(Time, local) || !FileTimeToDosDateTime(local, date, time))
    return -1;
  return int32_t((uint32_t(date) << 16) | time);
}

TDateTime GetFileWriteDateTime(const QString &Name)
{
  TFileAttributeData data;
  TDateTime result;
  // Unlike FileGetDateTimeSafe, the write time is not shifted to local time, and links are
  // followed.
  if (GetFileAttributeData(Name, data, true) != platform::ERROR_SUCCESS ||
      !FileTimeToDateTimeDef(data.LastWriteTime, result))
    return 0;
  return result;
}

int64_t DateTimeToUnixTime(TDateTime DateTime)
{
  // Example: 25 569.5 gives 43 200 seconds; halfway values round to even.
  return RoundHalfEven((DateTime - UnixDateDelta) * double(SecondsPerDay));
}

TDateTime UnixTimeToDateTime(uint32_t UnixTime)
{
  return double(UnixTime) / double(SecondsPerDay) + UnixDateDelta;
}

int64_t DosTimeToUnixTime(uint32_t DosTime)
{
  FILETIME local, utc;
  // The DOS value is read as local time; an invalid value or a failed conversion gives 0.
  if (!DosDateTimeToFileTime(uint16_t(DosTime >> 16), uint16_t(DosTime), local) ||
      !LocalFileTimeToFileTime(local, utc))
    return 0;
  return FileTimeToUnixTime(utc);
}

int64_t FileTimeToUnixTime(FILETIME FileTime)
{
  TDateTime dateTime;
  FileTimeToDateTimeDef(FileTime, dateTime);  // the present time when it gives no date-time
  return DateTimeToUnixTime(dateTime);
}

FILETIME UnixTimeToFileTime(uint32_t UnixTime)
{
  // Example: Unix time 0 gives 116 444 736 000 000 000 ticks.
  return FILETIME{(uint64_t(UnixTime) + uint64_t(UnixEpochSeconds)) * TicksPerSecond};
}

QString SlashToBackslash(const QString &Text)
{
  QString result = Text;
  result.replace(PathDelim, QLatin1Char('\\'));
  return result;
}

// ---- Folders and attributes -----------------------------------------------------------------

uint32_t RemoveDir(const QString &Dir)
{
  // Reports the failure as the last Windows error number.
  if (!platform::RemoveFolder(Dir))
    return platform::LastWinError();
  return platform::ERROR_SUCCESS;
}

void DeleteDir(const QString &Dir, bool ClearReadOnly)
{
  // When clearing read-only fails the folder is left in place. The result of RemoveDir is not
  // reported.
  if (ClearReadOnly &&
      ChangeFileAttr(Dir, FILE_ATTRIBUTE_READONLY, true, false) != platform::ERROR_SUCCESS)
    return;
  RemoveDir(Dir);
}

int FileAttributes(const QString &FileName, bool FollowLink)
{
  uint32_t attr;
  // -1 stands for failure, which IsReparsePointAttr recognises.
  if (FileGetAttr(FileName, attr, FollowLink) != platform::ERROR_SUCCESS)
    return -1;
  return int(attr);
}

uint32_t FileSetAttr(const QString &FileName, uint32_t Attr, bool FollowLink)
{
  // Without FollowLink, the status of the link itself is read.
  if (!FollowLink) {
    platform::FileStatus st;
    if (!platform::StatusOf(FileName, st, false))
      return platform::LastWinError();
    if (S_ISLNK(st.Mode))
      return platform::ERROR_SUCCESS;  // a link has no permission bits of its own
  }
  return FileSetAttr(FileName, Attr);
}

uint32_t SetWriteTimeAt(int FolderFd, const QByteArray &Name, const timespec &Write)
{
  // Sets only the write time of Name in the open folder, keeps its access time and does not follow
  // a link.
  return SetTimesAt(FolderFd, Name, nullptr, Write, false);
}
