/*
 * Reads and writes the backup options and the device task file as INI text. LoadTaskFile checks
 * that the file exists and its bytes are intact, reads them into an in-memory INI, takes the
 * device name, serial, destination and folder list, then passes the shared [Config], [FileFilter]
 * and [TimeSlot] keys to ReadBackupOptions. SaveTaskFile writes the same keys through
 * WriteBackupOptions and commits the file with UpdateFile. Dates, times, no-compression types and
 * folder texts go through writer and reader pairs (TaskDateText and ReadTaskDate, NoCompText and
 * NormalizeNoCompTypes, TaskDirText and TaskDirNames), and each reader accepts the form its writer
 * produces.
 */
#include "devicebackup/taskfile.h"

#include "core/format.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/versioninfo.h"
#include "platform/diskfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

// The section names shared by task and settings files; DateForm and TimeForm are the fixed forms
// that dates and times are written in and that reading tries first.
const QString Config = QStringLiteral("Config");
const QString FileFilter = QStringLiteral("FileFilter");
const QString TimeSlot = QStringLiteral("TimeSlot");
const QString Directories = QStringLiteral("Directories");
const QString DateForm = QStringLiteral("yyyy-MM-dd");
const QString TimeForm = QStringLiteral("HH:mm:ss");

// The NoCompTypes value as written: the normalized list joined by commas, or "#" for an empty
// list, because ReadBackupOptions keeps the current list for an empty or missing value and clears
// it only for "#". For example, {".MP3", "jpg", "mp3"} gives "jpg,MP3".
QString NoCompText(const QStringList &Types)
{
  const QStringList types = NormalizeNoCompTypes(Types);
  return types.isEmpty() ? QStringLiteral("#") : types.join(u',');
}

// The date or time of Key into Value. A text that does not parse is an error only when the
// time mode needs the value (Needed); otherwise Value stays as it was.
template <class V, class R>
bool ReadTimeValue(const TUnicodeIniFile &Ini, const QString &Key, bool Needed, V &Value, R Read,
                   QString &Error)
{
  const QString text = Ini.ReadString(TimeSlot, Key, QString()).trimmed();
  // A missing or blank key leaves Value unchanged. An unparsable text is accepted when the mode
  // does not use the value, so Value then also keeps its earlier content.
  if (text.isEmpty() || Read(text, Value) || !Needed)
    return true;
  Error = TryFormat(_("Invalid date or time in the time slot: %s=%s"), {Key, text});
  return false;
}

// A type is a plain extension: no separators, wildcards or markers such as "<none>".
bool IsPlainType(const QString &Type)
{
  // Blank and tab are reserved too, so a type with an inner space is refused rather than split.
  static const QString Reserved = QStringLiteral("<>/\\*?,;|\" \t");
  for (const QChar c : Type)
    if (Reserved.contains(c) || c.category() == QChar::Other_Control)
      return false;
  // An empty type holds no reserved character but is still refused here.
  return !Type.isEmpty();
}

}  // namespace

TTimePeriod DefaultTimePeriod(const QDate &Today)
{
  TTimePeriod period;
  period.Dat2 = Today;
  // addMonths moves to the last valid day of the month, so a 29 February maps to 28 February of
  // the year before.
  period.Dat1 = Today.addMonths(-12);
  return period;
}

QStringList DefaultNoCompTypes()
{
  // The built-in comma-separated text goes through the same normalizing as user input, so it
  // follows the same rules.
  return NormalizeNoCompTypes(QString::fromLatin1(NeverCompressedTypes).split(u','));
}

QStringList NormalizeNoCompTypes(const QStringList &Types)
{
  QStringList result;
  QSet<QString> seen;  // the types taken, case-folded
  for (QString type : Types) {
    type = type.trimmed();
    // Every leading dot is removed, so "..jpg" and ".jpg" both become "jpg".
    while (type.startsWith(u'.'))
      type.remove(0, 1);
    const QString folded = type.toCaseFolded();
    // Duplicates are detected on the case-folded form, and the first spelling met is the one kept.
    if (!IsPlainType(type) || seen.contains(folded))
      continue;
    seen.insert(folded);
    result << type;
  }
  std::sort(result.begin(), result.end(), [](const QString &A, const QString &B) {
    return QString::compare(A, B, Qt::CaseInsensitive) < 0;
  });
  return result;
}

bool IsNoCompType(const QStringList &Types, const QString &Ext)
{
  // A file without an extension never matches, whatever Types holds.
  return !Ext.isEmpty() && Types.contains(Ext, Qt::CaseInsensitive);
}

TBackupOptions DefaultBackupOptions(const QDate &Today)
{
  TBackupOptions options;
  options.NoCompTypes = DefaultNoCompTypes();
  options.TimeSlot = DefaultTimePeriod(Today);
  return options;
}

bool ApplyFilterOptions(const TBackupOptions &Options, TTextFilter &Filter)
{
  // Regular and Mode are set before the text, so when SetFilter throws, they are already applied
  // and only the expression is left as the filter's own rules leave it.
  Filter.SetRegular(Options.Regular);
  Filter.SetMode(Options.FilterMode);
  try {
    Filter.SetFilter(Options.Filter);
  } catch (const EFilterError &) {
    return false;
  }
  return true;
}

QString TaskDateText(const QDate &Date)
{
  // An invalid date is written as an empty text, which ReadTimeValue treats as missing, so the
  // value in use is kept.
  return Date.isValid() ? Date.toString(DateForm) : QString();
}

QString TaskTimeText(const QTime &Time)
{
  return Time.isValid() ? Time.toString(TimeForm) : QString();
}

bool ReadTaskDate(const QString &Text, QDate &Date)
{
  const QString text = Text.trimmed();
  // The fixed form, then the forms older files were written in: the locale's short date (with
  // a four-digit year first) and the program's picker format.
  QString shortForm = QLocale().dateFormat(QLocale::ShortFormat);
  // A locale form such as "dd.MM.yy" is tried first as "dd.MM.yyyy" and then as itself.
  if (!shortForm.contains(QStringLiteral("yyyy")))
    shortForm.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  QDate date = QDate::fromString(text, DateForm);
  for (const QString &form :
       {shortForm, QLocale().dateFormat(QLocale::ShortFormat), LocaleDateFormat}) {
    // Once any form has given a valid date, the remaining forms are skipped; an empty form is
    // never tried.
    if (date.isValid() || form.isEmpty())
      continue;
    date = QDate::fromString(text, form);
    // Two-digit years are read as 1950 to 2049.
    if (date.isValid() && !form.contains(QStringLiteral("yyyy")) && date.year() < 1950)
      date = date.addYears(100);
  }
  // Date is changed only when some form parses.
  if (!date.isValid())
    return false;
  Date = date;
  return true;
}

bool ReadTaskTime(const QString &Text, QTime &Time)
{
  const QString text = Text.trimmed();
  // Tried in order: "HH:mm:ss", the single-digit hour form (for example "6:05:00"), then the
  // locale's long and short time forms.
  QTime time = QTime::fromString(text, TimeForm);
  if (!time.isValid())
    time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
  if (!time.isValid())
    time = QLocale().toTime(text, QLocale::LongFormat);
  if (!time.isValid())
    time = QLocale().toTime(text, QLocale::ShortFormat);
  if (!time.isValid())
    return false;
  Time = time;
  return true;
}

// IntToZeroStr pads to at least two digits: 3 gives "Dir03" and 123 gives "Dir123".
QString TaskDirKey(int Index) { return QStringLiteral("Dir") + IntToZeroStr(Index, 2); }

namespace {

QString EscapedDirName(const QString &Name)
{
  // The name is turned into native bytes and percent-encoded, which also encodes "\" itself, so an
  // escaped name never holds the separator.
  return QString::fromLatin1(NativeFileName(Name).toPercentEncoding());
}

}  // namespace

QString TaskDirText(const QStringList &Names)
{
  // The plain form is used only when no name contains "\"; for example, {"Card", "DCIM"} gives
  // "Card\DCIM".
  bool plain = true;
  for (const QString &name : Names)
    plain = plain && !name.contains(u'\\');
  if (plain)
    return Names.join(u'\\');
  QStringList escaped;
  for (const QString &name : Names)
    escaped << EscapedDirName(name);
  // The leading "\" marks the escaped form: {"a\b", "c"} gives "\a%5Cb\c".
  return u'\\' + escaped.join(u'\\');
}

QStringList TaskDirNames(const QString &Text)
{
  if (Text.isEmpty())
    return {};
  // A text that starts with "\" is decoded part by part and then re-encoded; only an exact match
  // counts as the escaped form.
  if (Text.startsWith(u'\\')) {
    QStringList names;
    for (const QString &part : Text.mid(1).split(u'\\')) {
      const QString name = NameFromNative(QByteArray::fromPercentEncoding(part.toLatin1()));
      names << name;
    }
    // Only the form TaskDirText writes is read as it: anything else is a plain text.
    if (TaskDirText(names) == Text)
      return names;
  }
  // The plain reading is also the fallback: "\x" re-encodes to "x", not "\x", so it is split into
  // {"", "x"}.
  return Text.split(u'\\');
}

bool ReadBackupOptions(const TUnicodeIniFile &Ini, TBackupOptions &Options, QString &Error)
{
  Error.clear();
  // Overwrite, ArchBit and Compress do not keep their values from Options: a missing or
  // out-of-range value falls back to the built-in default.
  const int overwrite = Ini.ReadInteger(Config, QStringLiteral("Overwrite"), omOlder);
  Options.Overwrite =
      overwrite >= omOlder && overwrite <= omNone ? TOverwriteMode(overwrite) : omOlder;
  Options.ArchBit = Ini.ReadBool(Config, QStringLiteral("ArchBit"), false);
  Options.Compress = Ini.ReadBool(Config, QStringLiteral("Compress"), false);
  // CompressAsZip reads as true only together with Compress, matching what WriteBackupOptions
  // writes.
  Options.CompressAsZip =
      Options.Compress && Ini.ReadBool(Config, QStringLiteral("CompressAsZip"), false);
  const QString noComp = Ini.ReadString(Config, QStringLiteral("NoCompTypes"), QString()).trimmed();
  // "#" means an empty list; an empty or missing value keeps the list that Options came in with.
  if (noComp == u'#')
    Options.NoCompTypes.clear();
  else if (!noComp.isEmpty())
    Options.NoCompTypes = NormalizeNoCompTypes(noComp.split(u','));

  // The filter: its text as the filter itself leaves it, "*.*" and "*" meaning every file.
  Options.Regular = Ini.ReadBool(FileFilter, QStringLiteral("Regular"), false);
  const int mode = Ini.ReadInteger(FileFilter, QStringLiteral("FilterMode"), fmOff);
  // An out-of-range mode number turns the filter off.
  Options.FilterMode = mode >= fmOff && mode <= fmExclude ? TFilterMode(mode) : fmOff;
  TTextFilter filter(true, true);
  filter.SetRegular(Options.Regular);
  QString text = Ini.ReadString(FileFilter, QStringLiteral("Filter"), filter.MatchAll());
  // "*.*" is stored as the filter's own match-all text, so both spellings compare equal in
  // Options.
  if (text == QStringLiteral("*.*"))
    text = filter.MatchAll();
  Options.Filter = text;
  try {
    filter.SetFilter(text);
  } catch (const EFilterError &) {
    // An expression that does not parse is replaced by match-all, while FilterMode keeps the value
    // read above.
    Options.Filter = filter.MatchAll();
  }
  // A plain "*" matches every file, so the mode is switched off, whatever the file said.
  if (!Options.Regular && Options.Filter == u'*')
    Options.FilterMode = fmOff;

  TTimePeriod &slot = Options.TimeSlot;
  slot.Days = Ini.ReadInteger(TimeSlot, QStringLiteral("Days"), slot.Days);
  const int timeMode = Ini.ReadInteger(TimeSlot, QStringLiteral("TimeMode"), slot.Mode);
  // Any number outside tmAll..LastTimeMode, including tmUpdate and the modes after it, becomes
  // tmAll.
  slot.Mode = timeMode >= tmAll && timeMode <= LastTimeMode ? TTimeMode(timeMode) : tmAll;
  const TTimeMode m = slot.Mode;
  // The three values are read in this order, and && stops at the first failure, so later values
  // keep their earlier content and Error names only the first bad key. DayTime is needed only for
  // tmToday, DateFrom for tmNewer and tmSpan, and DateTo for tmOlder and tmSpan.
  return ReadTimeValue(Ini, QStringLiteral("DayTime"), m == tmToday, slot.DayTime, ReadTaskTime,
                       Error) &&
         ReadTimeValue(Ini, QStringLiteral("DateFrom"), m == tmNewer || m == tmSpan, slot.Dat1,
                       ReadTaskDate, Error) &&
         ReadTimeValue(Ini, QStringLiteral("DateTo"), m == tmOlder || m == tmSpan, slot.Dat2,
                       ReadTaskDate, Error);
}

void WriteBackupOptions(TUnicodeIniFile &Ini, const TBackupOptions &Options)
{
  Ini.WriteInteger(Config, QStringLiteral("Overwrite"), Options.Overwrite);
  Ini.WriteBool(Config, QStringLiteral("ArchBit"), Options.ArchBit);
  Ini.WriteBool(Config, QStringLiteral("Compress"), Options.Compress);
  // Written as false unless Compress is set, so the file never holds a zip flag without
  // compression.
  Ini.WriteBool(Config, QStringLiteral("CompressAsZip"), Options.Compress && Options.CompressAsZip);
  Ini.WriteString(Config, QStringLiteral("NoCompTypes"), NoCompText(Options.NoCompTypes));
  Ini.WriteBool(FileFilter, QStringLiteral("Regular"), Options.Regular);
  Ini.WriteInteger(FileFilter, QStringLiteral("FilterMode"), Options.FilterMode);
  Ini.WriteString(FileFilter, QStringLiteral("Filter"), Options.Filter);
  const TTimePeriod &slot = Options.TimeSlot;
  Ini.WriteInteger(TimeSlot, QStringLiteral("TimeMode"), slot.Mode);
  Ini.WriteInteger(TimeSlot, QStringLiteral("Days"), slot.Days);
  // Invalid times and dates are written as empty texts, which reading treats as missing.
  Ini.WriteString(TimeSlot, QStringLiteral("DayTime"), TaskTimeText(slot.DayTime));
  Ini.WriteString(TimeSlot, QStringLiteral("DateFrom"), TaskDateText(slot.Dat1));
  Ini.WriteString(TimeSlot, QStringLiteral("DateTo"), TaskDateText(slot.Dat2));
}

bool LoadTaskFile(const QString &FileName, TDeviceTask &Task, QString &Error)
{
  Error.clear();
  // A missing file is reported by name before any opening is tried.
  if (!platform::IsFile(FileName)) {
    Error = TryFormat(_("Backup task not found: %s"), {FileName});
    return false;
  }
  // The bytes are checked here, so that a file that is no task is refused with this one
  // message (the INI reader would report it once more, as a file it reads with defaults).
  QFile file;
  QByteArray data;
  // When opening fails, data stays empty and the isOpen check below rejects the file.
  if (platform::OpenFile(file, FileName, QIODevice::ReadOnly))
    data = file.readAll();
  if (!file.isOpen() || file.error() != QFileDevice::NoError || IniTextDamaged(data)) {
    // Never a backup of what a damaged file happens to leave.
    Error = TryFormat(_("Backup task %s: %s"), {FileName, _("the file could not be read")});
    return false;
  }
  // The INI is built from the bytes already checked, so the file is not read a second time.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateInMemory(FileName, data);
  // TextFromIniLine undoes the escaping that SaveTaskFile applies with TextToIniLine.
  Task.DeviceName =
      TextFromIniLine(ini.ReadString(Config, QStringLiteral("DeviceName"), QString()));
  if (Task.DeviceName.isEmpty()) {
    // Every task names its device: a file without one is damaged or no task of this program.
    Error = TryFormat(_("Backup task %s is damaged: it names no portable device"), {FileName});
    return false;
  }
  // The serial is read unescaped, as SaveTaskFile writes it.
  Task.DeviceSerial = ini.ReadString(Config, QStringLiteral("DeviceSerial"), QString());
  Task.Options.Destination =
      TextFromIniLine(ini.ReadString(Config, QStringLiteral("Destination"), QString()));
  Task.Dirs.clear();
  // The folder indices come from NumberedNames over the section's keys and DirCount; entries that
  // come out empty are skipped instead of failing the load.
  const int count = ini.ReadInteger(Config, QStringLiteral("DirCount"), 0);
  for (int i : NumberedNames(ini.ReadSection(Directories), QStringLiteral("Dir"), 2, count)) {
    const QString dir = TextFromIniLine(ini.ReadString(Directories, TaskDirKey(i), QString()));
    if (!dir.isEmpty())
      Task.Dirs << dir;
  }
  // Reading starts from the options in Task, and the error is prefixed with the file name.
  if (!ReadBackupOptions(ini, Task.Options, Error)) {
    Error = TryFormat(_("Backup task %s: %s"), {FileName, Error});
    return false;
  }
  return true;
}

void SaveTaskFile(const QString &FileName, const TDeviceTask &Task)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
  ini.WriteProgramInfo(QStringLiteral("Program"), PholixProgramName());
  ini.WriteProgramInfo(QStringLiteral("Version"), PholixVersion());
  ini.WriteString(Config, QStringLiteral("DeviceName"), TextToIniLine(Task.DeviceName));
  if (!Task.DeviceSerial.isEmpty())
    ini.WriteString(Config, QStringLiteral("DeviceSerial"), Task.DeviceSerial);
  // Destination is written as typed, with its placeholders, escaped to a single INI line.
  ini.WriteString(Config, QStringLiteral("Destination"), TextToIniLine(Task.Options.Destination));
  WriteBackupOptions(ini, Task.Options);
  // The folders get consecutive keys from Dir00 in list order, and DirCount is written as their
  // number.
  for (int i = 0; i < Task.Dirs.size(); ++i)
    ini.WriteString(Directories, TaskDirKey(i), TextToIniLine(Task.Dirs[i]));
  ini.WriteInteger(Config, QStringLiteral("DirCount"), int(Task.Dirs.size()));
  // Nothing reaches the disk before this call, which writes the file as a whole.
  ini.UpdateFile();
}

QString PholixProgramName() { return QStringLiteral("Pholix"); }

QString PholixVersion() { return ProgramVersion(4); }
