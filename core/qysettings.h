// The settings of the main backup program Quillory that the programs need, the folder and file
// they come from, the user name and the date and time formats of the user's locale.
//
// The module state is set up when the program starts (all settings empty, 0 or false, the formats
// at their initial values); the main window then fills it with InitQySettings and
// InitLocaleFormats.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

class QLocale;

// The action at the end of a run.
enum TDownMode { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };
enum TSuspendMode { smNone, smStandby, smHibernate };
// Where the configuration folder came from.
enum TIniLoc { ilNormal, ilRegistry, ilCommand };
enum TWindowAction { waDefPos, waChangeSize, waToolTips };
// The edit state of a task in a window: new (never saved), changed since it was loaded or
// saved, saved.
enum TEditStatus { esNew, esChanged, esSaved };

// A set of window actions: bit (1 << action) for each member.
struct TWindowActions {
  uint32_t Bits = 0;
  bool Contains(TWindowAction Action) const { return (Bits >> Action) & 1u; }
  void Include(TWindowAction Action) { Bits |= 1u << Action; }
  void Exclude(TWindowAction Action) { Bits &= ~(1u << Action); }
  bool operator==(const TWindowActions &) const = default;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of font styles: bit (1 << style) for each member; stored in INI files as this number.
struct TFontStyles {
  uint32_t Bits = 0;
  bool Contains(TFontStyle Style) const { return (Bits >> Style) & 1u; }
  void Include(TFontStyle Style) { Bits |= 1u << Style; }
  void Exclude(TFontStyle Style) { Bits &= ~(1u << Style); }
  bool operator==(const TFontStyles &) const = default;
};

enum TPrinterOrientation { poPortrait, poLandscape };

// Page margins in 0.1 mm.
struct TPrinterMargins {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TPrinterMargins &) const = default;
};

// Printer, margins, font and orientation of the text viewer (filled by the viewer's
// LoadPrinterSettings from the section "Printer" of Quillory's INI file).
struct TPrinterSettings {
  QString PrtName;
  TPrinterMargins Margins;
  int Feed = 0;
  QString FontName;
  int FontSize = 0;
  TFontStyles FontStyle;
  TPrinterOrientation Orientation = poPortrait;
  bool operator==(const TPrinterSettings &) const = default;
};

struct TQyCopySettings {
  QString NoCompress;  // extensions that are not compressed
  int CompMode = 0;
  int BufferSize = 0;
  int FTPBufferSize = 0;
  bool operator==(const TQyCopySettings &) const = default;
};

// Names of backup copies.
struct TQySecCopySettings {
  QString BakPrefix;
  QString SyncPrefix;
  QString BakSuffix;
  QString SyncSuffix;
  bool operator==(const TQySecCopySettings &) const = default;
};

struct TQyViewSettings {
  TWindowActions WindowActions;
  bool SizeProgress = false;
  bool InstantShowTask = false;
  bool StatusOnTop = false;
  bool PlaySound = false;
  bool ShowNotifications = false;
  bool ShowToolTips = false;
  bool DarkMode = false;
  int AutoWaitTime = 0;
  int ComBgCol = 0;
  int ComFgCol = 0;
  QString CustomCols;
  bool operator==(const TQyViewSettings &) const = default;
};

struct TProxyParams {
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;
  int Port = 0;
  bool operator==(const TProxyParams &) const = default;
};

struct TQyStartSettings {
  bool NoSplashScreen = false;
  bool FailNotification = false;
  bool ScanOnStart = false;
  bool UpdateChg = false;
  bool CheckUpdates = false;
  TProxyParams ProxySettings;
  int StartupDelay = 0;
  bool operator==(const TQyStartSettings &) const = default;
};

struct TQyShutdownSettings {
  TDownMode DownMode = dmNone;
  bool LockComputer = false;
  int ShutdownDelay = 0;
  bool operator==(const TQyShutdownSettings &) const = default;
};

struct TDateSelection {
  int Mode = 0;
  int Count = 0;
  int Auto = 0;
  QDateTime Date;
  bool operator==(const TDateSelection &) const = default;
};

struct TQyLogSettings {
  int LogMode = 0;
  int LogSize = 0;
  bool DecimalSizes = false;  // byte sizes in units of 1000
  QString MailLogPrefix;
  TDateSelection LogDelSettings;
  bool operator==(const TQyLogSettings &) const = default;
};

struct TQyOtherSettings {
  QString DefaultTask;
  QString DefDriveId;
  int MinPwdLength = 0;
  int MaxWaitTime = 0;
  bool ContextMenu = false;
  bool UseWizard = false;
  bool VssLog = false;
  bool SMTPLog = false;
  bool operator==(const TQyOtherSettings &) const = default;
};

struct TQyDirectories {
  QString TaskDir;
  QString LogDir;
  QString TempDir;
  TIniLoc IniLoc = ilNormal;
  bool UseTaskDir = false;
  bool UseLogDir = false;
  bool UseTempDir = false;
  bool operator==(const TQyDirectories &) const = default;
};

// Quillory's settings as far as the programs use them; a value-initialised record is the
// "nothing filled" state.
struct TQySettings {
  TQyCopySettings CopySettings;
  TQySecCopySettings SecCopySettings;
  TQyViewSettings ViewSettings;
  TQyStartSettings StartSettings;
  TQyShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TQyLogSettings LogSettings;
  TQyOtherSettings OtherSettings;
  TQyDirectories Directories;
  bool operator==(const TQySettings &) const = default;
};

// ---- Module state ---------------------------------------------------------------------------

// The settings record of the running program.
extern TQySettings QySettings;
// Quillory's configuration folder as the program uses it, with a trailing "/" (empty until set).
extern QString IniPath;
// Full path of Quillory's own INI file in IniPath (QuilloryIniFile of core/quillory.h).
extern QString QyIniFile;
// Log-on name of the user running the program.
extern QString UserName;
// The program runs as a 64-bit process.
extern bool Is64BitProgram;
// A screen reader was active when the program started: false until the start-up of the dialogs
// (InitDialogs) asks the desktop's accessibility service once; the forms read it to give static
// texts tab stops and to leave the start focus to the screen reader. Not changed by
// ResetQySettings.
extern bool IsScreenReader;
// Display formats for dates and times in the class library's date-time format syntax
// (yyyy, mm, dd, hh, nn, ss, am/pm); initially "yyyy-mm-dd", "hh:nn:ss" and "hh:nn".
extern QString DefDateFormat;
extern QString LongTimeFormat;
extern QString ShortTimeFormat;
// Display formats of the date and time pickers, in QDateTimeEdit's syntax; initially
// "yyyy-MM-dd" and "HH:mm".
extern QString LocaleDateFormat;
extern QString LocaleTimeFormat;

// The name of Quillory's INI file in the configuration folder.
inline constexpr char QuilloryIniName[] = "Quillory.ini";
// Extensions that are never compressed (comma-separated, without dots): formats that are
// compressed already. Profile backups write them as their list; Quillory's setting NoCompress
// adds to them.
inline constexpr char NeverCompressedTypes[] =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,"
    "ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";
// Quillory's copy buffer size when its INI file sets none.
inline constexpr int DefaultQyBufferSize = 4194304;
// The history sections of Quillory's mail settings, which its mail dialogs and the programs'
// share in a settings file: the mail servers, the account names, and the recipients (entries
// "Address0", "Address1", ...).
inline constexpr char SmtpServerHistory[] = "SmtpServer";
inline constexpr char MailUserHistory[] = "MailUser";
inline constexpr char MailToHistory[] = "MailTo";
inline constexpr char MailToHistoryPrefix[] = "Address";

// Puts the whole module state back to its state at program start: QySettings empty, IniPath,
// QyIniFile and UserName empty, the five formats at their initial values.
void ResetQySettings();

// Fills the module state from Quillory's files, as the main windows do at start-up; may be
// called again (it starts from an empty QySettings). IniPath := ConfigFolder with a trailing "/";
// QyIniFile := QuilloryIniFile(IniPath); UserName := the log-on name. From Quillory's INI file
// (opened for reading) [Config] ProtDir goes into Directories.LogDir and [Config] BufferSize
// (default 4194304) into CopySettings.BufferSize; QuilloryDarkMode goes into
// ViewSettings.DarkMode. An empty
// ConfigFolder leaves IniPath and QyIniFile empty and reads no INI file. The printer settings
// are left to the text viewer's LoadPrinterSettings.
void InitQySettings(const QString &ConfigFolder);

// The log-on name of the user running the program (the password database's entry of the real
// user id, else $USER); empty when neither is known.
QString GetLogonUserName();

// Sets the date and time formats from the user's locale (QLocale()).
// 24-hour clock (the locale's short time format has no AM/PM marker): LocaleTimeFormat "HH:mm",
// ShortTimeFormat "hh:nn", LongTimeFormat "hh:nn:ss"; 12-hour clock: "hh:mm AP", "hh:nn am/pm",
// "hh:nn:ss am/pm". Date order of the locale's short date format: month first gives
// LocaleDateFormat "MM/dd/yyyy", day first "dd.MM.yyyy", anything else "yyyy-MM-dd".
// DefDateFormat := LocaleDateFormat.
void InitLocaleFormats();
// The same for a given locale.
void InitLocaleFormats(const QLocale &Locale);

// ---- What the programs beside Quillory take over ---------------------------------------------

// Values of section [Config] of Quillory's INI file.
struct TQyConfigValues {
  QString DriveId;        // DriveId: the name pattern of drive folders; empty when not set
  QString NoCompress;     // extensions that are never compressed: see ReadQyConfigValues
  QString LogDir;         // ProtDir: the log folder; empty when not set
};

// Quillory's colour mode, [Config] DarkMode (default false): from the configuration file CfgFile
// ("Quillory.cfg"), where Quillory keeps it; Quillory's INI file QuilloryIni (may be empty) is
// read for it only when the configuration file does not set it.
bool QuilloryDarkMode(const QString &QuilloryIni);

// The values above from Quillory's INI file FileName (opened for reading). NoCompress is the
// user's list NoCompress merged with NeverCompressedTypes: sorted without regard to case, each
// extension once (the user's spelling first), joined by ","; so the built-in list holds also
// when the file sets none, or when FileName is empty or names no file (then the other values
// stay empty).
TQyConfigValues ReadQyConfigValues(const QString &FileName);

// ---- Sizes in the log -----------------------------------------------------------------------

// FormatByteSize of Size in decimal units when the main program's log setting DecimalSizes is
// set, else binary units, with the locale's decimal separator.
QString FormatSizeText(int64_t Size, bool DropZeroDecimals);
