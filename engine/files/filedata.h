// File data of the copy engine: the record that describes a copy source (TFileData) with its
// time stamps (TFileTimestamps), the routines that read and set times and attributes of files
// and folders, the directory search, the conversions between file times, date-times, DOS times
// and Unix times, and the folder and existence routines the engine's callers share. Native
// paths need no extended-length form: every routine takes the path as it is, however long.
//
// Times: FILETIMEs are UTC (core/fileutils.h). "Local" values (local file times, DOS date-times,
// the date-times of FileGetDateTimeSafe, DirGetDate, TSearchRec::TimeStamp,
// TFileTimestamps::SetTimeStamps) are wall-clock times of the process's time zone, converted with
// the offset in force at that instant (daylight saving time included). The creation time is the
// birth time where the file system records one; it cannot be set, so the routines that set it skip
// it and succeed.
//
// Attributes follow core/fileutils.h: read-only is the owner write bit of a file, hidden a
// leading dot, archive is reported for every entry that is not a folder, a symbolic link not
// followed is a reparse point. A link itself has no permission bits: setting the attributes of
// a link without following it changes nothing and succeeds.
//
// Nothing here raises; failures come back as Windows error codes (0 = success), false, -1 or a
// zero date-time. Every routine may be called from any thread.
#pragma once

#include "core/fileutils.h"
#include "core/stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <ctime>
#include <memory>

// ---- Records --------------------------------------------------------------------------------

// The three times of a file, UTC.
struct TFileTimestamps {
  bool Valid = false;
  FILETIME CreationTime;
  FILETIME LastAccessTime;
  FILETIME LastWriteTime;

  // Not valid, the three times 0.
  void Reset();
  // Valid; CreationTime from CTime, LastAccessTime and LastWriteTime from MTime, both local
  // date-times (LocalDateTimeToFileTime).
  void SetTimeStamps(TDateTime CTime, TDateTime MTime);
};

// A source read from a device stream instead of a file: the stream (shared with whoever
// opened it) and the block size to read it with. Files have no stream.
struct TFileStreamData {
  std::shared_ptr<TStream> FileStream;
  uint32_t BufferSize = 0;

  // No stream, size 0.
  void Reset();
};

namespace platform {
struct FileStatus;
}

// The description of one copy source.
struct TFileData {
  QString FileName;  // name without folder
  QString FullPath;
  TFileStreamData StreamData;
  int64_t FileSize = 0;
  uint32_t FileAttr = FILE_ATTRIBUTE_ARCHIVE;  // Windows attributes
  TFileTimestamps TimeStamps;

  // Both names empty, size 0, FileAttr archive (0x20), time stamps and stream reset.
  void Reset();
  // The creation time as a local date-time; 1980-01-01 00:00 when it cannot be converted
  // (FileTimeToLocalDateTimeDef).
  TDateTime CreationDateTime() const;
};

// ---- Directory search -----------------------------------------------------------------------

// Attribute masks of the directory search.
enum : uint32_t {
  faReadOnly = FILE_ATTRIBUTE_READONLY,
  faHidden = FILE_ATTRIBUTE_HIDDEN,
  faSysFile = FILE_ATTRIBUTE_SYSTEM,
  faVolumeID = 0x08,
  faDirectory = FILE_ATTRIBUTE_DIRECTORY,
  faArchive = FILE_ATTRIBUTE_ARCHIVE,
  faNormal = FILE_ATTRIBUTE_NORMAL,
  faSymLink = FILE_ATTRIBUTE_REPARSE_POINT,
  faAnyFile = 0x1FF,
};

struct TDirSearch;

// One entry found by FindFirst / FindNext. Entries are reported as they are (links not
// followed); "." and ".." are entries of every folder, as the callers expect.
struct TSearchRec {
  TDateTime TimeStamp = 0;  // last-write time, local date-time
  int64_t Size = 0;         // 0 for folders and links
  uint32_t Attr = 0;
  QString Name;             // without folder
  uint32_t ExcludeAttr = 0;
  TFindData FindData;       // the entry's data with its UTC times
  std::shared_ptr<TDirSearch> FindHandle;
};

// Starts a search for Path: a folder and a name mask ("*" and "?" are wildcards, matched
// without regard to case; every other character stands for itself). Entries that are hidden or
// folders are found only when Attr has faHidden or faDirectory. Result 0 with the first entry in
// F; ERROR_PATH_NOT_FOUND (3) when the folder cannot be opened (missing, not a folder;
// other failures give their own code), ERROR_FILE_NOT_FOUND (2) when no name matches,
// ERROR_NO_MORE_FILES (18) when names match but none has the attributes asked for.
// The folder stays open until FindClose (or until the last copy of F goes).
uint32_t FindFirst(const QString &Path, uint32_t Attr, TSearchRec &F);
// The next entry: 0, or ERROR_NO_MORE_FILES (18) after the last one.
uint32_t FindNext(TSearchRec &F);
void FindClose(TSearchRec &F);

// ---- File data ------------------------------------------------------------------------------

// Resets Data and sets FileName to the name part of Path and FullPath to Path; when Path names
// an entry (a link is taken as itself), fills the size, attributes and time stamps (Valid) and
// returns true; otherwise false.
bool GetFileData(const QString &Path, TFileData &Data);
// The same from the status of Path read already (platform::ReadFileStatus without following).
void GetFileData(const QString &Path, const platform::FileStatus &Status, TFileData &Data);
// The creation, last-access and last-write times of a directory entry; Valid.
void AssignFileTimes(TFileTimestamps &TimeStamps, const TFileAttributeData &FindData);

// ---- Times and attributes -------------------------------------------------------------------

// Sets the times of FileName (a file or folder). Invalid TimeStamps give the present time for
// all three; with CheckTime a time that gives no date-time, or lies more than one day after the
// present, becomes the present time. Sets the last-write time, and with SetCreationTime the
// last-access time too (the creation time cannot be set here and is skipped). FollowLink: the
// times of what a link leads to; otherwise those of the link itself. 0 or a Windows error.
uint32_t SetFileTimestamps(const QString &FileName, const TFileTimestamps &TimeStamps,
                           bool CheckTime, bool SetCreationTime, bool FollowLink);
// The same for the open file Handle.
uint32_t SetFileTimestamps(int Handle, const TFileTimestamps &TimeStamps, bool CheckTime,
                           bool SetCreationTime);
// Sets the last-write time of the entry Name of the open folder FolderFd (a link itself, never
// what it leads to) to Write, its access time kept, and reads it back. 0, ERROR_INVALID_TIME
// when the file system did not keep the time, or another Windows error.
uint32_t SetWriteTimeAt(int FolderFd, const QByteArray &Name, const timespec &Write);
// Sets the last-write time of the file or folder Path (links followed) to DateTime taken as UTC.
// 0 or a Windows error.
uint32_t SetDirectoryTime(const QString &Path, TDateTime DateTime);
// Gives Path the last-write time of the entry F (UTC, as found), then adds F's attributes to
// those of Path (ChangeFileAttr, links followed). 0; a failure to set the time as its positive
// Windows error; a failure of the attribute step as the negated Windows error.
int SetTimestampsFromSearchRec(const QString &Path, const TSearchRec &F);
// The last-write time of FileName as a local date-time; 0 when it cannot be read.
TDateTime FileGetDateTimeSafe(const QString &FileName, bool FollowLink = true);
// True when Dir (links followed) is a folder whose times can be read; DateTime gets its
// last-write time as a local date-time.
bool DirGetDate(const QString &Dir, TDateTime &DateTime);
// DirGetDate's date-time, or 0.
TDateTime DirGetDateTime(const QString &Dir);
// Sets the last-write time of FileName from a DOS date-time (date in the high 16 bits, time in
// the low 16 bits, local). An invalid DOS date-time gives ERROR_INVALID_PARAMETER (87).
uint32_t FileSetDosDate(const QString &FileName, int32_t DosDateTime, bool FollowLink = true);
// The same for the open file Handle.
uint32_t FileSetDosDate(int Handle, int32_t DosDateTime);
// Sets the last-write time of FileName from a local file time. 0 or a Windows error.
uint32_t FileSetDateEx(const QString &FileName, FILETIME LocalFileTime, bool FollowLink);
// Reads the attributes of FileName (ERROR_FILE_NOT_FOUND (2) when they cannot be read), clears
// (Clear) or adds the bits of Attr, and sets the result when it differs (0 when nothing
// changes). 0 or a Windows error.
uint32_t ChangeFileAttr(const QString &FileName, uint32_t Attr, bool Clear, bool FollowLink = true);
// The size of FileName (links followed); 0 when it cannot be read.
int64_t GetFileSize64(const QString &FileName);
// The size held by attribute data.
int64_t AttributeDataSize(const TFileAttributeData &Data);
// Attr is not -1 and has FILE_ATTRIBUTE_REPARSE_POINT.
bool IsReparsePointAttr(int Attr);
// Path is a symbolic link.
bool IsReparsePoint(const QString &Path);

// ---- Time conversions -----------------------------------------------------------------------

// UTC file time <-> local file time of the process's time zone. False when the time lies
// outside the range of file times or of the system's clock.
bool FileTimeToLocalFileTime(FILETIME FileTime, FILETIME &LocalFileTime);
bool LocalFileTimeToFileTime(FILETIME LocalFileTime, FILETIME &FileTime);
// A DOS date and time (FAT fields: years 1980 to 2107, two-second steps) <-> a file time (no
// time-zone step). False for fields that name no date or time, or a time outside those years.
bool DosDateTimeToFileTime(uint16_t FatDate, uint16_t FatTime, FILETIME &FileTime);
bool FileTimeToDosDateTime(FILETIME FileTime, uint16_t &FatDate, uint16_t &FatTime);

// UTC file time -> local file time -> date-time; false when either step fails.
bool FileTimeToLocalDateTime(FILETIME FileTime, TDateTime &DateTime);
// FileTimeToLocalDateTime, or 1980-01-01 00:00 when it fails.
TDateTime FileTimeToLocalDateTimeDef(FILETIME Time);
// A local date-time as a UTC file time (the zero time when it cannot be converted).
FILETIME LocalDateTimeToFileTime(TDateTime DateTime);
// A DOS date-time (date high, time low) as a date-time; 1980-01-01 00:00 for a value that
// names no date or time.
TDateTime FileDateToDateTimeSafe(int32_t DosDate);
// UTC file time -> local DOS date-time (date in the high 16 bits); -1 when a step fails, as
// for times before 1980.
int32_t FileTimeToDosTime(FILETIME Time);
// The last-write time of Name (links followed) as a UTC date-time; 0 when it cannot be read.
TDateTime GetFileWriteDateTime(const QString &Name);

// round((DateTime - 25569) * 86400), halves to even.
int64_t DateTimeToUnixTime(TDateTime DateTime);
// UnixTime / 86400 + 25569 (no time-zone step).
TDateTime UnixTimeToDateTime(uint32_t UnixTime);
// Local DOS date-time -> Unix seconds; 0 when a step fails.
int64_t DosTimeToUnixTime(uint32_t DosTime);
// Unix seconds of a file time (of the present time when the file time gives no date-time).
int64_t FileTimeToUnixTime(FILETIME FileTime);
// The file time of Unix seconds.
FILETIME UnixTimeToFileTime(uint32_t UnixTime);

// Text with every "/" replaced by "\".
QString SlashToBackslash(const QString &Text);

// ---- Folders and attributes -----------------------------------------------------------------

// Removes the empty folder Dir. 0 or a Windows error.
uint32_t RemoveDir(const QString &Dir);
// Removes the empty folder Dir; with ClearReadOnly only after its read-only bit has been
// cleared successfully (links not followed).
void DeleteDir(const QString &Dir, bool ClearReadOnly);
// The attributes of FileName (FileGetAttr of core/fileutils.h), -1 when they cannot be read.
int FileAttributes(const QString &FileName, bool FollowLink = true);
// Sets the attributes of FileName (FileSetAttr of core/fileutils.h); without FollowLink a
// symbolic link is left as it is (it has no permission bits of its own) and that succeeds.
// 0 or a Windows error.
uint32_t FileSetAttr(const QString &FileName, uint32_t Attr, bool FollowLink);
