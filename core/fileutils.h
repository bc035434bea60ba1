// File routines: attributes and time stamps in the Windows forms the programs work with, what a
// link or an open descriptor points to, the nearest existing folder, valid file names.
//
// Attributes on this system:
//   read-only   files: no write bit for the owner (setting it removes every write bit, clearing
//               it gives the owner write access); folders are never read-only, as a
//               folder's contents stay writable under that flag
//   hidden      the name begins with "." (follows from the name; setting it does nothing)
//   archive     reported for every entry that is not a folder, as for a plain file
//   directory   folders; reparse point: symbolic links (when they are not followed)
//   system      never reported; setting it (or archive) does nothing
// Times are FILETIMEs in UTC. The creation time is the birth time where the file system records
// one (zero otherwise); it cannot be set.
//
// The routines report failure by their result (a Windows error code, false, a zero time or
// empty text) and never raise.
#pragma once

#include <QChar>
#include <QString>
#include <compare>
#include <cstdint>
#include <ctime>

namespace platform {
struct FileStatus;
}

class QDate;
class QDateTime;

// The class library's date-time: days since 1899-12-30 00:00 with the time of day as the
// fraction (for days before that, the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00). It carries no time zone.
using TDateTime = double;

// A Windows file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
struct FILETIME {
  uint64_t Ticks = 0;
  friend auto operator<=>(const FILETIME &, const FILETIME &) = default;
};

// Attribute bits of the Windows forms.
enum : uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
};

// Attribute data of a file or folder (the Windows attribute-data record).
struct TFileAttributeData {
  uint32_t FileAttributes = 0;
  FILETIME CreationTime;
  FILETIME LastAccessTime;
  FILETIME LastWriteTime;
  uint64_t FileSize = 0;  // 0 for folders and links
};

// A directory entry: its attribute data and its name (without folder).
struct TFindData : TFileAttributeData {
  QString FileName;
};

// ---- File times -----------------------------------------------------------------------------

// A time of the system clock as a file time; times before 1601 give the zero file time.
FILETIME TimespecToFileTime(const timespec &Time);
timespec FileTimeToTimespec(FILETIME Time);
// The present time (UTC).
FILETIME CurrentFileTime();
// The file time 0.
FILETIME ZeroFileTime();
// The file time as a date-time, field by field (no time-zone step; milliseconds, smaller
// units dropped). A time that gives no date-time (year 10000 and later) sets DateTime to the
// present time (UTC, as file times are) and returns false.
bool FileTimeToDateTimeDef(FILETIME Time, TDateTime &DateTime);
// The reverse, field by field (rounded to milliseconds); a date-time before 1601 or after 9999
// gives the zero file time.
FILETIME DateTimeToFileTime(TDateTime DateTime);

// ---- Date-times and QDateTime ---------------------------------------------------------------

// The date-time as a local QDateTime by calendar: the day it counts from 1899-12-30 and the time
// of day of its fraction (rounded to milliseconds) as the wall-clock time of that day in the
// local time zone, with the offset in force on that day (a July date-time is a summer time). A
// wall-clock time that the day skips (clocks put forward) is read with the offset before the
// change, as the time after it. A value that is not finite or lies more than 3,000,000 days from
// day 0 gives an invalid QDateTime.
QDateTime DateTimeToLocalQDateTime(TDateTime DateTime);
// The reverse: the local wall-clock date and time of DateTime (milliseconds kept) as a
// date-time; an invalid DateTime gives 0.
TDateTime LocalQDateTimeToDateTime(const QDateTime &DateTime);
// The whole day number of Date (days since 1899-12-30; an invalid Date gives 0), and back.
int DateToDayNumber(const QDate &Date);
QDate DayNumberToDate(int Day);

// ---- Attributes and times of files ----------------------------------------------------------

// Attributes of FileName (of the link itself when FollowLink is false); 0 or a Windows error.
uint32_t FileGetAttr(const QString &FileName, uint32_t &Attr, bool FollowLink = true);
// Sets the read-only state of FileName (following links); the other bits do nothing.
// 0 or a Windows error.
uint32_t FileSetAttr(const QString &FileName, uint32_t Attr);
// The same for the open file Handle.
uint32_t FileSetAttr(int Handle, uint32_t Attr);

// Attributes, times and size of FileName, read without following a link; with FollowLink a
// symbolic link whose target can be resolved gives the target's data instead. 0 or a Windows
// error (Data is cleared then).
uint32_t GetFileAttributeData(const QString &FileName, TFileAttributeData &Data, bool FollowLink);
// The same from a status read already (platform::ReadFileStatus) of the entry FileName.
void FileAttributeDataOf(const QString &FileName, const platform::FileStatus &Status,
                         TFileAttributeData &Data);
// The last-write time of FileName (following links); the zero time when it cannot be read.
FILETIME GetFileWriteTime(const QString &FileName);
// Sets the last-write time of FileName (following links; the access time stays). With
// CheckFuture a time that gives no date-time, or lies more than one day after the present,
// is replaced by the present time. 0 or a Windows error.
uint32_t SetFileWriteTime(const QString &FileName, FILETIME Time, bool CheckFuture);

// ---- Links and descriptors ------------------------------------------------------------------

// For a symbolic link: the full path of what it finally leads to (every link on the way
// resolved). False for anything else and for a link whose target does not exist.
bool GetReparseTarget(const QString &FileName, QString &Target);
// The path of the file open on Handle; false when the descriptor has no path that still names
// that file (a pipe, a socket, a deleted or moved file).
bool GetFileHandlePath(int Handle, QString &Path);
// Paths of open files are already usable paths here: DevicePath comes back unchanged.
QString DevicePathToDrivePath(const QString &DevicePath);
// The system's name of the object open on Handle (a path, or a form such as "pipe:[1234]");
// empty when unavailable.
QString GetObjectName(int Handle);
// The directory entry of Path (a link is reported as itself); true only when it exists and is
// not a folder. Path is taken literally ("*" and "?" are name characters).
bool FindFileData(const QString &Path, TFindData &Data);

// ---- Folders --------------------------------------------------------------------------------

// Path when it is an existing folder; otherwise the nearest existing folder above it (the root
// is one). Default when Path is empty or not absolute, or when no folder remains (as for a
// volume path).
QString GetExistingPath(const QString &Path, const QString &Default);
// True when Dir holds no entry besides "." and ".." (hidden entries count); a folder that
// cannot be read counts as empty. An empty Dir means the current folder.
bool IsEmptyDirectory(const QString &Dir);

// ---- Names ----------------------------------------------------------------------------------

// True when Name contains none of the characters 0 to 31 and none of " * / : < > ? \ |
// (names that every file system of the programs' media accepts); an empty Name is valid.
bool CheckFileName(const QString &Name);
// Name with every character of that set replaced by Ch.
QString ReplaceInvalidFileChars(const QString &Name, QChar Ch);
// Name is neither "." nor "..".
bool IsNotDotEntry(const QString &Name);
// Name is neither "." nor ".." and does not begin with any character of Chars.
bool IsNotDotEntry(const QString &Name, const QString &Chars);
