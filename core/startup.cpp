/*
 * Holds the program-wide startup state: the program's folder and name from its executable, the
 * command-line parameters, the configuration file path CfgFile, the version information and the
 * language code. InitTranslation fixes CfgFile from the ini path before it calls GetLanguageCode.
 * ReadLanguageOption may then move CfgFile according to the ini and portable options and reads the
 * language from that file. The system locale is the fallback, with "en" as the last resort. The
 * parameter list is read from the process on first use and guarded by a mutex.
 */
#include "core/startup.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/winerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QProcessEnvironment>

#include <array>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace {

// "/opt/app/bin/editor" gives "/opt/app/bin/"; when the path is unknown the current folder "./"
// stands in.
QString ProgramFolder()
{
  QString exe = platform::ExecutablePath();
  if (exe.isEmpty())
    return QStringLiteral("./");
  return QFileInfo(exe).absolutePath() + QLatin1Char('/');
}

QString ProgramName()
{
  return QFileInfo(platform::ExecutablePath()).completeBaseName();
}

QStringList ProcessParams()
{
  const QList<QByteArray> args = platform::ProcessArguments(::getpid());
  QStringList params;
  for (qsizetype i = 1; i < args.size(); ++i)
    params << platform::NameFromNative(args[i]);  // a path keeps its bytes
  return params;
}

// Function-local statics are built on first call, so other static initializers may use them safely
// in any order.
QMutex &ParamsLock()
{
  static QMutex lock;
  return lock;
}

QStringList &Params()
{
  static QStringList params = ProcessParams();
  return params;
}

QString WithDelimiter(const QString &folder)
{
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Without any '/' the whole text is the name: "a/b/app.cfg" and "app.cfg" both give "app.cfg".
QString FileNamePart(const QString &path)
{
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Folder part including the trailing "/"; empty when the path has no folder.
QString FolderPart(const QString &path)
{
  return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A dot at position 0 is no extension: ".app" gives ".app.cfg", while "app.ini" gives "app.cfg".
QString ChangeExtension(const QString &name, const QString &ext)
{
  int dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot > 0 ? name.left(dot) : name) + ext;
}

// Primary language identifiers and their ISO 639-1 codes.
constexpr std::array<std::pair<uint16_t, const char *>, 82> LanguageTable{{
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"},
    {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"},
    {0x0E, "hu"}, {0x0F, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"},
    {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"}, {0x17, "rm"}, {0x18, "ro"}, {0x19, "ru"},
    {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"}, {0x1E, "th"}, {0x1F, "tr"},
    {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"},
    {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"}, {0x2F, "mk"},
    {0x30, "st"}, {0x33, "ve"}, {0x34, "xh"}, {0x35, "zu"}, {0x36, "af"}, {0x37, "ka"},
    {0x38, "fo"}, {0x39, "hi"}, {0x3A, "mt"}, {0x3B, "se"}, {0x3C, "ga"}, {0x3F, "kk"},
    {0x40, "ky"}, {0x41, "sw"}, {0x42, "tk"}, {0x43, "uz"}, {0x44, "tt"}, {0x46, "pa"},
    {0x48, "or"}, {0x49, "ta"}, {0x4F, "sa"}, {0x50, "mn"}, {0x51, "bo"}, {0x52, "cy"},
    {0x54, "lo"}, {0x56, "gl"}, {0x61, "ne"}, {0x62, "fy"}, {0x63, "ps"}, {0x6A, "yo"},
    {0x6E, "lb"}, {0x72, "om"}, {0x77, "so"}, {0x78, "ii"}, {0x80, "ug"}, {0x81, "mi"},
    {0x83, "co"}, {0x88, "wo"}, {0x91, "gd"}, {0x92, "ku"},
}};

}  // namespace

QString PrgPath = ProgramFolder();
QString PrgName = ProgramName();
QString CfgFile;
TFileVersionInfo ProgramVersionInfo;
QString LanguageCode;

QStringList CommandLineParams()
{
  QMutexLocker guard(&ParamsLock());
  return Params();
}

void SetCommandLineParams(const QStringList &NewParams)
{
  QMutexLocker guard(&ParamsLock());
  Params() = NewParams;
}

QString GetAppDataFolder()
{
  return platform::AppDataFolder();
}

QString GetDocumentsFolder()
{
  return platform::DocumentsFolder();
}

QString GetProgramsFolder()
{
  return platform::ProgramsFolder();
}

QString SharedDataPath() { return QDir::cleanPath(PrgPath + QStringLiteral("../share")) + u'/'; }

QString GetAppDataPath(const QString &SubDir, bool Create, uint32_t *Error)
{
  if (Error)
    *Error = platform::ERROR_SUCCESS;
  QString base = GetAppDataFolder();
  if (base.isEmpty())
    return PrgPath;
  QString path = WithDelimiter(base) + SubDir;
  if (Create) {
    if (!platform::IsFolder(path)) {
      // errno is cleared so LastWinError reports only what MakeFolders left. A success or
      // general-failure code there names no cause and becomes ERROR_CANNOT_MAKE.
      errno = 0;
      if (!platform::MakeFolders(path)) {
        if (Error) {
          uint32_t code = platform::LastWinError();
          *Error = (code == platform::ERROR_SUCCESS || code == platform::ERROR_GEN_FAILURE)
                       ? uint32_t(platform::ERROR_CANNOT_MAKE)
                       : code;
        }
        return QString();
      }
    }
  }
  return path;
}

QString FormatVersionText(const QString &Version, int Parts)
{
  QString v = Version;
  if (Parts > 0) {
    QStringList components = Version.split(QLatin1Char('.'));
    if (components.size() > Parts)
      v = components.mid(0, Parts).join(QLatin1Char('.'));
  }
  return U_("Version") + QLatin1Char(' ') + v;
}

QString GetProgramVersionText(int Parts) { return FormatVersionText(ProgramVersion(Parts), Parts); }

QString ProgramVersion(int Parts)
{
  QString version = ProgramVersionInfo.Version;
  TFileVersionInfo resource;
  if (version.isEmpty() && GetProgramVersionResource(resource))
    version = resource.Version;
  // Empty components are skipped, the rest cut to Parts and padded with "0": "6.1" with Parts 3
  // gives "6.1.0", and Parts 0 gives empty text.
  QStringList parts = version.split(u'.', Qt::SkipEmptyParts).mid(0, Parts);
  while (parts.size() < Parts)
    parts << QStringLiteral("0");
  return parts.join(u'.');
}

TProgramInfo InitProgramInfo(const QString &Title, const QString &Version,
                             const QString &LegalLine, int Parts)
{
  TFileVersionInfo resource;
  // The version resource wins over the arguments, which fill ProgramVersionInfo only when there is
  // none. Title still names the program when the resource has no internal name.
  if (GetProgramVersionResource(resource)) {
    ProgramVersionInfo = resource;
    if (ProgramVersionInfo.InternalName.isEmpty())
      ProgramVersionInfo.InternalName = Title;
  } else {
    ProgramVersionInfo = TFileVersionInfo();
    ProgramVersionInfo.InternalName = Title;
    ProgramVersionInfo.Version = Version;
    ProgramVersionInfo.Copyright = LegalLine;
  }
  ProgramVersionInfo.Comments = GetProgramVersionText(Parts);

  TProgramInfo info;
  info.Title = ProgramVersionInfo.InternalName;
  info.VersionText = QStringLiteral(" (") + ProgramVersionInfo.Comments + QLatin1Char(')');
  // The build date is the executable's modification time in the locale's short format; it stays
  // empty when that time cannot be read.
  const QDateTime built = platform::WriteTime(platform::ExecutablePath());
  if (built.isValid())
    info.DateText = QLocale().toString(built.date(), QLocale::ShortFormat);
  return info;
}

QString GetProgramInfoText(const QString &Title, const QString &Version, const QString &LegalLine,
                           int Parts, QString &DateText)
{
  TProgramInfo info = InitProgramInfo(Title, Version, LegalLine, Parts);
  DateText = info.DateText;
  return info.Title + info.VersionText;
}

QString GetQuilloryIniPath(const QString &Default)
{
  QString value;
  if (platform::RegReadString(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Quillory6"),
                              QStringLiteral("IniPath"), value) &&
      !value.isEmpty())
    return value;
  return Default;
}

QStringList StandardTextDomains()
{
  return {QString::fromLatin1(ClassLibDomain), QString::fromLatin1(UnitsDomain)};
}

void InitTranslation(const QString &IniPath, const QString &CfgName, const QStringList &Domains)
{
  QString name = CfgName.isEmpty() ? PrgName + QStringLiteral(".cfg") : CfgName;
  QString folder = IniPath;
  // A path without a root is taken below the app-data folder.
  if (!HasRootOrDrive(IniPath))
    folder = WithDelimiter(GetAppDataFolder()) + IniPath;
  CfgFile = WithDelimiter(folder) + name;
  for (const QString &domain : Domains)
    AddDomainForResourceString(domain);
  // CfgFile and the domains are set first, because GetLanguageCode reads the options and the
  // configuration file through CfgFile.
  UseLanguage(GetLanguageCode());
}

QString StartupLanguage(const QStringList &ExtraDomains)
{
  QString iniPath = GetQuilloryIniPath(QStringLiteral("Quillory6/"));
  QStringList domains{QString::fromLatin1(ClassLibDomain)};
  domains << ExtraDomains << QString::fromLatin1(UnitsDomain);
  InitTranslation(iniPath, QStringLiteral("Quillory.cfg"), domains);
  return iniPath;
}

QString ReadLanguageOption()
{
  QString result;
  QString iniPath;
  bool portable = false;
  // Options are read in order, so a later one wins. A language option keeps its first two
  // characters. Portable points the ini path at the program folder only when no ini option came
  // before it.
  for (const QString &arg : CommandLineParams()) {
    if (!IsOptionArg(arg))
      continue;
    QString param = StripOptionPrefix(arg);
    if (ReadOptionValue(param, QStringLiteral("lang"))) {
      result = param.left(2);
    } else if (ReadOptionValue(param, QStringLiteral("ini"))) {
      iniPath = ExpandEnvVariables(param);
    } else if (OptionMatches(param, QStringLiteral("portable"))) {
      portable = true;
      if (iniPath.isEmpty())
        iniPath = PrgPath;
    }
  }

  if (!iniPath.isEmpty()) {
    // A path ending in "/" names a folder and keeps the current file name, so portable alone puts
    // the configuration file beside the program.
    if (iniPath.endsWith(QLatin1Char('/'))) {
      CfgFile = iniPath + FileNamePart(CfgFile);
    } else {
      // Otherwise the path names a file, but only with portable is its name used, changed to
      // ".cfg"; without portable the current file name stays.
      QString fileName = portable ? ChangeExtension(FileNamePart(iniPath), QStringLiteral(".cfg"))
                                  : FileNamePart(CfgFile);
      const bool hasFolder = iniPath.contains(QLatin1Char('/'));
      QString folder;
      // "/etc/app/my.ini" gives "/etc/app/". "my.ini" gives the program folder when portable, else
      // CfgFile's folder. "conf/my.ini" resolves against the current folder, or the program folder
      // when portable.
      if (HasRootOrDrive(iniPath))
        folder = FolderPart(iniPath);
      else if (portable && !hasFolder)
        folder = PrgPath;
      else if (!portable && !hasFolder)
        folder = FolderPart(CfgFile);
      else if (!portable)
        folder = WithDelimiter(MakeAbsolutePath(platform::CurrentFolder(), FolderPart(iniPath)));
      else
        folder = WithDelimiter(QDir::cleanPath(PrgPath + FolderPart(iniPath)));
      CfgFile = WithDelimiter(folder) + fileName;
    }
  }

  // The file is read only when no language option was given; its LangID in section Language is cut
  // to two characters.
  if (result.isEmpty() && !CfgFile.isEmpty())
    result = TUnicodeIniFile::CreateForRead(CfgFile)
                 .ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), QString())
                 .left(2);
  return result;
}

QString LanguageIdToIsoCode(uint32_t LangId)
{
  // The low ten bits are the primary language: 0x0C07 gives 0x07. An identifier not in the table
  // gives "en".
  const uint16_t primary = LangId & 0x3FF;
  for (const auto &[id, code] : LanguageTable)
    if (id == primary)
      return QString::fromLatin1(code);
  return QStringLiteral("en");
}

QString GetSystemLanguageCode()
{
  // Only the first two letters of the lower-cased locale count: "pt_BR" gives "pt", returned only
  // when the table lists it, else "en".
  QString locale = platform::UserInterfaceLocale().toLower();
  QString code = locale.left(2);
  if (locale.startsWith(QLatin1String("nb")) || locale.startsWith(QLatin1String("nn")))
    code = QStringLiteral("no");  // both Norwegian written forms share one code
  for (const auto &entry : LanguageTable)
    if (code == QLatin1String(entry.second))
      return code;
  return QStringLiteral("en");
}

QString GetLanguageCode()
{
  QString code = ReadLanguageOption();
  if (code.isEmpty())
    code = GetSystemLanguageCode();
  LanguageCode = code;
  return code;
}

QString ExpandEnvVariables(const QString &Text)
{
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // An exact name is looked up first, then any name differing only in case; an unknown name
  // expands to empty text.
  auto lookup = [&env](const QString &name) -> QString {
    if (env.contains(name))
      return env.value(name);
    const QStringList keys = env.keys();
    for (const QString &key : keys)
      if (key.compare(name, Qt::CaseInsensitive) == 0)
        return env.value(key);
    return QString();
  };

  QString result = Text;
  qsizetype pos = 0;
  while (true) {
    qsizetype open = result.indexOf(QLatin1Char('%'), pos);
    if (open < 0)
      break;
    qsizetype close = result.indexOf(QLatin1Char('%'), open + 1);
    if (close < 0)
      break;
    const QString name = result.mid(open + 1, close - open - 1);
    const QString value = lookup(name);
    const QString placeholder = QLatin1Char('%') + name + QLatin1Char('%');
    // every occurrence from here on is replaced; the scan goes on behind the inserted value
    QString head = result.left(open);
    QString tail = result.mid(open);
    tail.replace(placeholder, value, Qt::CaseInsensitive);
    result = head + tail;
    // The scan resumes behind the inserted value, so a '%' inside a value is not expanded again.
    // "%HOME%/x" with HOME "/home/me" gives "/home/me/x", and "%%" becomes empty text.
    pos = open + value.size();
  }
  return result;
}

bool HasRootOrDrive(const QString &Path)
{
  return Path.startsWith(QLatin1Char('/')) || Path.startsWith(QLatin1Char(':'));
}
