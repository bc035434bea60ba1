/*
 * Expands the "%" words of the header's lists into text. Each public expander walks one or more
 * lists in their fixed order and hands every position to a matching switch, so each switch's case
 * numbers must follow its list. The date, log-name and task expansions read one moment from a
 * replaceable clock kept behind a mutex, so every word of one call sees the same date and time.
 * ExpandTaskPlaceholders puts volume and environment values in before the date expansion, and
 * GetTaskLogName combines these routines to name a task's log file.
 */
#include "core/placeholders.h"

#include "core/drives.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/winutils.h"
#include "platform/diskfiles.h"

#include <QFileInfo>
#include <QLocale>
#include <QMutex>

#include <utility>

namespace {

// The favorites folder has no counterpart here; the shell gives empty text for it.
constexpr int CSIDL_FAVORITES = 6;

// The lock guards only reading and replacing the stored clock function, not calling it.
QMutex &ClockLock()
{
  static QMutex lock;
  return lock;
}

TPlaceholderClock &Clock()
{
  static TPlaceholderClock clock;
  return clock;
}

QDateTime CurrentMoment()
{
  TPlaceholderClock clock;
  {
    QMutexLocker guard(&ClockLock());
    // The clock is copied under the lock and called after the lock is released, so a slow clock
    // does not hold up SetPlaceholderClock.
    clock = Clock();
  }
  return clock ? clock() : QDateTime::currentDateTime();
}

// Replaces every occurrence of Placeholder in Text by the value Value() gives; the value is
// computed only when the placeholder occurs.
template <typename TValue>
void Substitute(QString &Text, QLatin1String Placeholder, TValue Value)
{
  // The contains test spares the shell, drive and environment lookups for words that are absent;
  // when a word is present, its value is computed once and used for every occurrence.
  if (Text.contains(Placeholder, Qt::CaseInsensitive))
    Text.replace(Placeholder, Value(), Qt::CaseInsensitive);
}

QString UserNameValue()
{
  return GetCurrentUserName();
}

QString ComputerNameValue()
{
  return GetLocalComputerName();
}

QString DateText(const QDate &Date)
{
  return IntToZeroStr(Date.year(), 4) + u'-' + IntToZeroStr(Date.month(), 2) + u'-' +
         IntToZeroStr(Date.day(), 2);
}

QString TimeText(const QTime &Time)
{
  // No separators: 09:05:07 gives "090507".
  return IntToZeroStr(Time.hour(), 2) + IntToZeroStr(Time.minute(), 2) +
         IntToZeroStr(Time.second(), 2);
}

// The ISO 8601 week-based year and week: 2024-12-30 is in week 1 of 2025, 2021-01-03 in week
// 53 of 2020.
QString YearAndWeekText(const QDate &Date)
{
  int year = 0;
  // weekNumber stores the week-based year in year, which around the new year differs from the
  // calendar year.
  const int week = Date.weekNumber(&year);
  return IntToZeroStr(year, 4) + u'-' + IntToZeroStr(week, 2);
}

// Weeks of the month begin on Monday; the first one holds day 1 (so 1 .. 6).
int WeekOfMonth(const QDate &Date)
{
  const int offset = QDate(Date.year(), Date.month(), 1).dayOfWeek() - 1;
  // offset counts the days of the first week before day 1. In a month that begins on a Wednesday
  // (dayOfWeek 3) offset is 2: day 5, a Sunday, gives (4 + 2) / 7 + 1 = 1, and day 6, the Monday,
  // gives 2. Day 31 with offset 6 reaches 6.
  return (Date.day() - 1 + offset) / 7 + 1;
}

QString DatePlaceholderValue(int Index, const QDateTime &Now)
{
  const QDate date = Now.date();
  const QLocale locale;
  // The case numbers are positions in DatePlaceholders; adding or moving a word there means
  // changing this switch too.
  switch (Index) {
    case 0:
      return DateText(date);
    case 1:
      return YearAndWeekText(date);
    case 2:
      return locale.standaloneDayName(date.dayOfWeek(), QLocale::ShortFormat).remove(u'.');
    case 3:
      return locale.standaloneDayName(date.dayOfWeek(), QLocale::LongFormat).remove(u'.');
    case 4:
      return QString::number(date.dayOfWeek());
    case 5:
      return IntToZeroStr(date.dayOfYear(), 3);
    case 6:
      // Unlike case 1, this is the bare ISO week without its year.
      return IntToZeroStr(date.weekNumber(), 2);
    case 7:
      return IntToZeroStr(date.day(), 2);
    case 8:
      return QString::number(WeekOfMonth(date));
    case 9:
      return IntToZeroStr(date.month(), 2);
    case 10:
      return locale.standaloneMonthName(date.month(), QLocale::LongFormat).remove(u'.');
    case 11:
      return IntToZeroStr(date.year(), 4);
    case 12:
      return UserNameValue();
    case 13:
      return ComputerNameValue();
    default:
      return QString();
  }
}

QString TimePlaceholderValue(int Index, const QDateTime &Now)
{
  const QTime time = Now.time();
  // These are positions in TimePlaceholders. The counter forms, "%volume%" and "%mode%" fall to
  // the default, so whatever is left of them is removed.
  switch (Index) {
    case 0:
      return TimeText(time);
    case 1:
      return IntToZeroStr(time.hour(), 2);
    case 2:
      return IntToZeroStr(time.minute(), 2);
    case 7:
      return UserNameValue();
    case 8:
      return ComputerNameValue();
    default:  // the picker's counter forms, "%volume%" and "%mode%"
      return QString();
  }
}

// Evaluates the first counter of one kind (Prefix "%d#", "%w#", "%m#" or "%v#") for the value X
// and replaces that placeholder everywhere.
void ExpandCounter(QString &Text, QLatin1String Prefix, qint64 X)
{
  // Only the first placeholder of this kind is evaluated. For "v%v#3%" with X 5, n is 3, one digit
  // is used, and the value is (5 - 1) % 3 + 1 = 2, giving "v2". With n 12 and X 12 (the month),
  // the value is "12".
  const qsizetype start = Text.indexOf(Prefix, 0, Qt::CaseInsensitive);
  if (start < 0)
    return;
  const qsizetype close = Text.indexOf(u'%', start + Prefix.size());
  // Without a closing "%" the text is left unchanged.
  if (close < 0)
    return;
  const QString number = Text.mid(start + Prefix.size(), close - start - Prefix.size());
  const QString placeholder = Text.mid(start, close - start + 1);
  QString value;
  qint64 n = 0;
  if (!number.isEmpty() && TryStrToInt64(number, n) && n >= 1) {
    const int digits = n < 10 ? 1 : (n < 100 ? 2 : 3);
    value = IntToZeroStr((X - 1) % n + 1, digits);
  }
  // The whole placeholder as found is replaced, so copies with the same number are filled too,
  // while one with another number stays.
  Text.replace(placeholder, value, Qt::CaseInsensitive);
}

QString PathPlaceholderValue(int Index)
{
  // These are positions in PathPlaceholders. The user and computer names appear there twice, so
  // two pairs of cases share their values.
  switch (Index) {
    case 0:
      return StripPathDelimiter(GetShellFolder(CSIDL_PERSONAL));
    case 1:
      return StripPathDelimiter(GetShellFolder(CSIDL_APPDATA));
    case 2:
      return StripPathDelimiter(GetShellFolder(CSIDL_PROFILE));
    case 3:
      return StripPathDelimiter(GetShellFolder(CSIDL_DESKTOP));
    case 4:
      return StripPathDelimiter(GetShellFolder(CSIDL_FAVORITES));
    case 5:
      return StripPathDelimiter(GetProgramFilesDir(0));
    case 6:
      return StripPathDelimiter(PrgPath);
    case 7:
    case 9:
      return UserNameValue();
    case 8:
    case 10:
      return ComputerNameValue();
    default:
      return QString();
  }
}

QString EnvPlaceholderValue(int Index)
{
  // These are positions in EnvPlaceholders; the two all-users words share one value.
  switch (Index) {
    case 0:
      return StripPathDelimiter(GetShellFolder(CSIDL_APPDATA));
    case 1:
      return StripPathDelimiter(GetShellFolder(CSIDL_LOCAL_APPDATA));
    case 2:
    case 8:
      return StripPathDelimiter(GetAllUsersFolder());
    case 3:
      return StripPathDelimiter(GetPublicFolder());
    case 4:
      return StripPathDelimiter(GetProgramFilesDir(4));
    case 5:
      return StripPathDelimiter(GetProgramFilesDir(5));
    case 6:
      return StripPathDelimiter(GetProgramFilesDir(2));
    case 7:
      return StripPathDelimiter(GetProgramFilesDir(3));
    case 9:
      return StripPathDelimiter(GetShellFolder(CSIDL_PROFILE));
    default:
      return QString();
  }
}

// The drive of Dest: its mount point without trailing "/" (so the root file system gives empty
// text, and "%drive%/logs" stays an absolute path); empty for a path without drive.
QString DriveValue(const QString &Dest)
{
  QString root;
  QString rest;
  if (!SplitDrivePath(Dest, root, rest))
    return QString();
  // Trailing delimiters are dropped so that "%drive%/logs" gets no doubled delimiter.
  return WithoutTrailingDelimiters(root);
}

QString VolumeValue(const QString &Dest)
{
  QString path = Dest;
  QString volume;
  // A resolvable volume path gives its volume; otherwise the label of the drive holding Dest is
  // tried.
  if (ResolveVolumePath(path, volume, false) == vpResolved)
    return volume;
  QString label;
  if (HasDriveVolume(Dest) && GetVolumeLabel(Dest, label))
    return label;
  return QString();
}

QString LogNamePlaceholderValue(int Index, const QDateTime &Now, const QString &Dest)
{
  const QDate date = Now.date();
  switch (Index) {
    case 0:
      return DateText(date);
    case 1:
      return TimeText(Now.time());
    case 2:
      return YearAndWeekText(date);
    case 3:
      return IntToZeroStr(date.year(), 4) + u'-' + IntToZeroStr(date.month(), 2);
    case 4:
      return IntToZeroStr(date.year(), 4);
    case 5:
      return UserNameValue();
    case 6:
      return ComputerNameValue();
    case 7:
      return Dest;
    case 8:
      return DriveValue(Dest);
    case 9:
      return VolumeValue(Dest);
    default:
      return QString();
  }
}

}  // namespace

TPlaceholderClock SetPlaceholderClock(TPlaceholderClock NewClock)
{
  QMutexLocker guard(&ClockLock());
  // std::exchange stores NewClock and returns the previous function in one step under the lock.
  return std::exchange(Clock(), std::move(NewClock));
}

QString ExpandDatePlaceholders(const QString &Text, int Count)
{
  QString text = Text;
  const QDateTime now = CurrentMoment();
  // All stages use the same moment now, so a call shortly before midnight cannot mix two dates.
  for (int i = 0; i < int(DatePlaceholders.size()); ++i)
    Substitute(text, DatePlaceholders[i], [&] { return DatePlaceholderValue(i, now); });
  // Counters are evaluated only for a positive Count and before the time list, which removes the
  // picker's literal forms such as "%d#?%". With Count 0 or less, a counter with a real number,
  // like "%d#7%", stays in the text.
  if (Count > 0) {
    const QDate date = now.date();
    ExpandCounter(text, QLatin1String("%d#"), date.dayOfYear());
    ExpandCounter(text, QLatin1String("%w#"), date.weekNumber());
    ExpandCounter(text, QLatin1String("%m#"), date.month());
    ExpandCounter(text, QLatin1String("%v#"), Count);
  }
  for (int i = 0; i < int(TimePlaceholders.size()); ++i)
    Substitute(text, TimePlaceholders[i], [&] { return TimePlaceholderValue(i, now); });
  return text;
}

QString ExpandPathPlaceholders(const QString &Text)
{
  QString text = Text;
  for (int i = 0; i < int(PathPlaceholders.size()); ++i)
    Substitute(text, PathPlaceholders[i], [&] { return PathPlaceholderValue(i); });
  for (int i = 0; i < int(EnvPlaceholders.size()); ++i)
    Substitute(text, EnvPlaceholders[i], [&] { return EnvPlaceholderValue(i); });
  return text;
}

QString RemovePlaceholderDirs(const QString &Path)
{
  // Without any "%" the path is returned whole. Otherwise the loop is certain to stop at the first
  // component holding one, so the result is empty or ends with "/".
  if (!Path.contains(u'%'))
    return Path;
  QString result;
  const QStringList parts = Path.split(PathDelim);
  for (const QString &part : parts) {
    if (part.contains(u'%'))
      break;
    result += part + PathDelim;
  }
  return result;
}

QString ExpandTaskPlaceholders(const QString &Path, const QString &Volume, int Count)
{
  QString text = Path;
  text.replace(QLatin1String("%volume%"), Volume, Qt::CaseInsensitive);
  const QLatin1String evar("%evar");
  qsizetype from = 0;
  for (;;) {
    // from moves past a word whose variable is empty, so that word is not found again, and past an
    // inserted value, so the value is not searched. "%evar(HOME)%" with HOME set to "/home/u"
    // becomes "/home/u".
    const qsizetype start = text.indexOf(evar, from, Qt::CaseInsensitive);
    if (start < 0)
      break;
    // close is the next "%" after the five characters of "%evar", so GetEvarValue receives the
    // word from "%" to "%", both included.
    const qsizetype close = text.indexOf(u'%', start + evar.size());
    if (close < 0)
      break;
    const QString value = GetEvarValue(text.mid(start, close - start + 1));
    if (value.isEmpty()) {
      from = close + 1;
    } else {
      text.replace(start, close - start + 1, value);
      from = start + value.size();
    }
  }
  return ExpandDatePlaceholders(text, Count);
}

QString GetEvarValue(const QString &Text)
{
  const qsizetype open = Text.indexOf(u'(');
  if (open < 0)
    return QString();
  const qsizetype close = Text.indexOf(u')', open + 1);
  if (close < 0)
    return QString();
  const QString name = Text.mid(open + 1, close - open - 1);
  if (name.isEmpty())
    return QString();
  // The name is converted to local 8-bit for the lookup. An unset variable gives empty text, which
  // ExpandTaskPlaceholders treats as not found.
  return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString ExpandLogNamePlaceholders(const QString &Text, const QString &Dest)
{
  QString text = Text;
  const QDateTime now = CurrentMoment();
  // Dest is only used when "%dest%", "%drive%" or "%volume%" occur, so the drive and volume
  // lookups happen only then.
  for (int i = 0; i < int(LogNamePlaceholders.size()); ++i)
    Substitute(text, LogNamePlaceholders[i], [&] { return LogNamePlaceholderValue(i, now, Dest); });
  return text;
}

QString GetTaskLogName(const QString &TaskFile)
{
  // Checking for the file first avoids opening a missing task.
  if (TaskFile.isEmpty() || !platform::IsFile(TaskFile))
    return QString();
  const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(TaskFile);
  const QString global = QLatin1String(TaskGlobalSection);
  QString logName = task.ReadString(global, QStringLiteral("LogName"), QString());
  if (logName.isEmpty())
    return QString();
  // The task's name goes in before the other words are expanded: "/tasks/a.b.ini" gives "a.b",
  // because only the last extension is removed.
  logName.replace(QLatin1String("%taskname%"),
                  RemoveFileExtension(QFileInfo(TaskFile).fileName()), Qt::CaseInsensitive);
  QString dest = task.ReadString(global, QStringLiteral("Destination"), QString());
  // The destination is resolved and expanded only when the name begins with "%dest%" and the
  // volume path is usable; otherwise it is passed on as stored. A missing BackupCount counts as 1.
  if (logName.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive) && IsVolumePathUsable(dest)) {
    const int count = task.ReadInteger(global, QStringLiteral("BackupCount"), 1);
    const QString volume =
        task.ReadString(QLatin1String(TaskFirstDirSection), QStringLiteral("Volume"), QString());
    dest = ExpandVolumePath(dest, false);
    dest = ExpandTaskPlaceholders(dest, volume, count);
  }
  logName = ExpandLogNamePlaceholders(logName, dest);
  // CombinePath places a relative result in the log folder.
  if (IsAbsolutePath(logName))
    return logName;
  return CombinePath(GetLogFolder(), logName);
}
