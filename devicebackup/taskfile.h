// The options of a backup of device folders - as the window edits them, a task file (".pxj")
// and the settings file keep them and a backup run applies them - and the task file itself.
//
// A task file is a UTF-16 INI file saved as a whole (TUnicodeIniFile: atomically):
//   [Unicode]     Encoding, Program, Version
//   [Global]      empty
//   [Config]      DeviceName, DeviceSerial, Destination (placeholders unexpanded), Overwrite,
//                 ArchBit, Compress, CompressAsZip, NoCompTypes ("#" for an empty list),
//                 DirCount
//   [FileFilter]  Regular, FilterMode, Filter
//   [TimeSlot]    TimeMode, Days, DayTime (hh:mm:ss), DateFrom, DateTo (yyyy-mm-dd)
//   [Directories] Dir00, Dir01, ... the folders (TaskDirText), at least two digits
// Dates and times are written in that fixed form; the locale's short date and long time form
// of older files is still read.
#pragma once

#include "engine/filters/textfilter.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

class TUnicodeIniFile;

// The time slot a file's time must lie in. tmUpdate and the values after it are not offered
// and let no file pass.
enum TTimeMode {
  tmAll,       // every file
  tmNewer,     // from Dat1 on
  tmOlder,     // before Dat2
  tmSpan,      // from Dat1 to the end of Dat2
  tmToday,     // today from DayTime on
  tmLastDays,  // not older than Days days
  tmPrevDays,  // older than Days days
  tmUpdate,
  tmOff,
  tmError,
  tmPrompt
};
// The highest mode a task or the window may choose.
inline constexpr TTimeMode LastTimeMode = tmPrevDays;

// Which time of a file the slot tests (only the last write is used).
enum TTimeRef { trModify, trCreate, trAccess };

struct TTimePeriod {
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int Days = 7;
  QTime DayTime{6, 0};
  QDate Dat1, Dat2;
  bool operator==(const TTimePeriod &) const = default;
};

// The built-in time slot for Today: every file, Dat1 twelve months before Today, Dat2 Today,
// DayTime 06:00, 7 days.
TTimePeriod DefaultTimePeriod(const QDate &Today);

// What happens to a target that exists already.
enum TOverwriteMode {
  omOlder,  // replaced when its last write is older than the file's
  omAll,    // always replaced
  omNone    // never replaced
};

// The built-in list of types that are never compressed.
QStringList DefaultNoCompTypes();
// A list of types as the program keeps it: without leading dots and surrounding blanks, each
// type once (ignoring case), sorted ignoring case; empty entries and anything that is no plain
// extension (a marker such as "<none>", wildcards, separators) are left out.
QStringList NormalizeNoCompTypes(const QStringList &Types);
// True when Ext (without dot) is in Types, ignoring case.
bool IsNoCompType(const QStringList &Types, const QString &Ext);

struct TBackupOptions {
  QString Destination;  // as typed, with placeholders
  TOverwriteMode Overwrite = omOlder;
  bool ArchBit = false;
  bool Compress = false;
  bool CompressAsZip = false;  // counts only with Compress
  QStringList NoCompTypes;     // AktNoComp (NormalizeNoCompTypes)
  bool Regular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  TTimePeriod TimeSlot;
  bool operator==(const TBackupOptions &) const = default;
};

// The built-in options (window start and reset): the default time slot and no-compression list.
TBackupOptions DefaultBackupOptions(const QDate &Today);

// Sets Filter up as Options say; false (Filter then as its own rules leave it) when the
// expression is not valid.
bool ApplyFilterOptions(const TBackupOptions &Options, TTextFilter &Filter);

// What a task file holds.
struct TDeviceTask {
  QString DeviceName;    // the device's friendly name
  QString DeviceSerial;  // its serial number; empty when it has none
  TBackupOptions Options;
  QStringList Dirs;  // device paths of the folders to back up, in selection order
};

// The options shared by task and settings files, read from and written to Ini ([Config],
// [FileFilter], [TimeSlot]). Reading starts from Options (what is missing stays as it is);
// false with Error set when a date or time that the time mode uses does not parse (the values
// read before it are kept); one the mode does not use is left as it was.
bool ReadBackupOptions(const TUnicodeIniFile &Ini, TBackupOptions &Options, QString &Error);
void WriteBackupOptions(TUnicodeIniFile &Ini, const TBackupOptions &Options);

// The text of a date and of a time as the files hold them, and their reading: the fixed form,
// else the locale's short date or long time form; false when neither parses.
QString TaskDateText(const QDate &Date);
QString TaskTimeText(const QTime &Time);
bool ReadTaskDate(const QString &Text, QDate &Date);
bool ReadTaskTime(const QString &Text, QTime &Time);

// The key of the Index-th folder: "Dir" + Index with at least two digits.
QString TaskDirKey(int Index);

// A folder of a task as the file names it (before the INI escaping of TextToIniLine): the
// device's own names of the storage and the folders down to it (NameFromNative form), separated
// by "\". Where a name holds a "\" itself, the text is "\" followed by the names with each byte
// of their file names other than a letter, digit, "-", ".", "_" or "~" written "%XX", separated
// by "\". (Older versions kept the names made safe: TaskFolderIndex finds those too.)
QString TaskDirText(const QStringList &Names);
// The names of a folder's text; empty for an empty text.
QStringList TaskDirNames(const QString &Text);

// Reads the task file FileName into Task, which comes in with the options in use (NoCompTypes,
// time mode, days and dates that the file lacks keep them). False with Error for a missing or
// unreadable file and for a date or time that does not parse.
bool LoadTaskFile(const QString &FileName, TDeviceTask &Task, QString &Error);
// Writes Task as the task file FileName, replacing it as a whole; raises EWriteError when it
// cannot be written (an existing file then stays as it was).
void SaveTaskFile(const QString &FileName, const TDeviceTask &Task);

// The program's name and version as the files' [Unicode] section holds them.
QString PholixProgramName();
QString PholixVersion();
