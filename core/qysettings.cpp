/*
 * Holds and fills the state that the programs share about Quillory: the settings record, the
 * configuration folder, the INI path, the user name and the display formats. InitQySettings
 * empties the record, derives IniPath, QyIniFile and UserName, then reads a few [Config] values.
 * InitLocaleFormats picks the date and time formats from a locale's short patterns.
 * ResetQySettings repeats the initial values of the globals below, so both lists must change
 * together. ReadQyConfigValues and QuilloryDarkMode read files without touching the module state.
 */
#include "core/qysettings.h"

#include "core/inifile.h"
#include "core/matchlist.h"
#include "core/quillory.h"
#include "core/startup.h"
#include "platform/accounts.h"

#include <QFileInfo>
#include <QLocale>

#include <unistd.h>
#include "core/format.h"
#include "platform/diskfiles.h"

TQySettings QySettings;
QString IniPath;
QString QyIniFile;
QString UserName;
bool Is64BitProgram = sizeof(void *) == 8;
bool IsScreenReader = false;
QString DefDateFormat = QStringLiteral("yyyy-mm-dd");
QString LongTimeFormat = QStringLiteral("hh:nn:ss");
QString ShortTimeFormat = QStringLiteral("hh:nn");
QString LocaleDateFormat = QStringLiteral("yyyy-MM-dd");
QString LocaleTimeFormat = QStringLiteral("HH:mm");

namespace {

// A date or time pattern without its quoted literal parts ('h' in "HH 'h' mm").
QString WithoutLiterals(const QString &Pattern)
{
  QString result;
  bool quoted = false;
  for (const QChar c : Pattern) {
    // Each quote toggles quoting, so "HH 'h' mm" gives "HH  mm"; a doubled quote toggles twice and
    // drops out.
    if (c == QLatin1Char('\''))
      quoted = !quoted;
    else if (!quoted)
      result += c;
  }
  return result;
}

// The locale's time format flag: 1 for the 24-hour clock, 0 for AM/PM.
int LocaleTimeFlag(const QLocale &Locale)
{
  const QString pattern = WithoutLiterals(Locale.timeFormat(QLocale::ShortFormat));
  // Any 'a' or 'A' left outside literals counts as the AM/PM marker, so "h:mm a" gives 0 and
  // "HH:mm" gives 1.
  return pattern.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? 0 : 1;
}

// The locale's date order: 0 month-day-year, 1 day-month-year, 2 year-month-day (also when the
// order cannot be told).
int LocaleDateOrder(const QLocale &Locale)
{
  const QString pattern = WithoutLiterals(Locale.dateFormat(QLocale::ShortFormat));
  const qsizetype day = pattern.indexOf(QLatin1Char('d'));
  const qsizetype month = pattern.indexOf(QLatin1Char('M'));
  const qsizetype year = pattern.indexOf(QLatin1Char('y'));
  // Without both a day and a month, the order cannot be told, so year-month-day is used.
  if (day < 0 || month < 0)
    return 2;
  // The year counts as first only when it precedes both others. "M/d/yy" falls through with month
  // at 0 before day at 2 and gives 0; "dd.MM.yy" gives 1.
  if (year >= 0 && year < day && year < month)
    return 2;
  return month < day ? 0 : 1;
}

QString WithDelimiter(const QString &Folder)
{
  // An empty folder stays empty, so IniPath stays empty; "/etc/q" becomes "/etc/q/".
  if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')))
    return Folder;
  return Folder + QLatin1Char('/');
}

}  // namespace

void ResetQySettings()
{
  QySettings = TQySettings();
  IniPath.clear();
  QyIniFile.clear();
  UserName.clear();
  DefDateFormat = QStringLiteral("yyyy-mm-dd");
  LongTimeFormat = QStringLiteral("hh:nn:ss");
  ShortTimeFormat = QStringLiteral("hh:nn");
  LocaleDateFormat = QStringLiteral("yyyy-MM-dd");
  LocaleTimeFormat = QStringLiteral("HH:mm");
}

QString GetLogonUserName()
{
  platform::Account account;
  // The account entry of the real user id comes first; an unknown id or an empty name falls back
  // to $USER, which may be empty too.
  if (platform::LookUpAccount(getuid(), account) && !account.Name.isEmpty())
    return account.Name;
  return qEnvironmentVariable("USER");
}

void InitQySettings(const QString &ConfigFolder)
{
  // Starting from an empty record means a second call keeps nothing from the first.
  QySettings = TQySettings();
  IniPath = WithDelimiter(ConfigFolder);
  QyIniFile = QuilloryIniFile(IniPath);
  UserName = GetLogonUserName();

  // Without an INI file, LogDir stays empty and BufferSize stays 0, not DefaultQyBufferSize.
  if (!QyIniFile.isEmpty()) {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QyIniFile);
    const QString config = QStringLiteral("Config");
    QySettings.Directories.LogDir = ini.ReadString(config, QStringLiteral("ProtDir"), QString());
    QySettings.CopySettings.BufferSize =
        ini.ReadInteger(config, QStringLiteral("BufferSize"), DefaultQyBufferSize);
  }
  // Dark mode is looked up even without an INI file, since the configuration file is checked
  // first.
  QySettings.ViewSettings.DarkMode = QuilloryDarkMode(QyIniFile);
}

bool QuilloryDarkMode(const QString &QuilloryIni)
{
  const QString config = QStringLiteral("Config"), key = QStringLiteral("DarkMode");
  // The first existing file that holds the key decides, even when it says false, so the INI value
  // counts only when CfgFile lacks the key.
  for (const QString &file : {CfgFile, QuilloryIni}) {
    if (file.isEmpty() || !platform::Exists(file))
      continue;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    if (ini.ValueExists(config, key))
      return ini.ReadBool(config, key, false);
  }
  return false;
}

TQyConfigValues ReadQyConfigValues(const QString &FileName)
{
  TQyConfigValues values;
  QString noCompress;
  // A missing or unnamed file leaves DriveId and LogDir empty, yet NoCompress still gets the
  // built-in list below.
  if (!FileName.isEmpty() && platform::Exists(FileName)) {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    const QString config = QStringLiteral("Config");
    values.DriveId = ini.ReadString(config, QStringLiteral("DriveId"), QString());
    noCompress = ini.ReadString(config, QStringLiteral("NoCompress"), QString());
    values.LogDir = ini.ReadString(config, QStringLiteral("ProtDir"), QString());
  }
  TMatchList merged;
  // The user's entries go before the built-in ones, so their spelling is the one kept when both
  // name the same extension.
  merged.SetCommaText(noCompress + u',' + QString::fromLatin1(NeverCompressedTypes));
  values.NoCompress = merged.Items().join(u',');
  return values;
}

void InitLocaleFormats(const QLocale &Locale)
{
  // Non-zero means the 24-hour clock; the three time formats are set together for either clock.
  if (LocaleTimeFlag(Locale) != 0) {
    LocaleTimeFormat = QStringLiteral("HH:mm");
    ShortTimeFormat = QStringLiteral("hh:nn");
    LongTimeFormat = QStringLiteral("hh:nn:ss");
  } else {
    LocaleTimeFormat = QStringLiteral("hh:mm AP");
    ShortTimeFormat = QStringLiteral("hh:nn am/pm");
    LongTimeFormat = QStringLiteral("hh:nn:ss am/pm");
  }
  switch (LocaleDateOrder(Locale)) {
    case 0:
      LocaleDateFormat = QStringLiteral("MM/dd/yyyy");
      break;
    case 1:
      LocaleDateFormat = QStringLiteral("dd.MM.yyyy");
      break;
    default:
      LocaleDateFormat = QStringLiteral("yyyy-MM-dd");
      break;
  }
  DefDateFormat = LocaleDateFormat;
}

void InitLocaleFormats()
{
  InitLocaleFormats(QLocale());
}

// ---- Sizes in the log -----------------------------------------------------------------------

QString FormatSizeText(int64_t Size, bool DropZeroDecimals)
{
  // DecimalSizes is read at each call, so a changed log setting applies to the next size
  // formatted.
  return FormatByteSize(Size, QySettings.LogSettings.DecimalSizes, DropZeroDecimals, QChar(0));
}
