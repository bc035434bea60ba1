// Program start-up: identity of the running program, the configuration folder of the main
// backup program, the choice of the user-interface language and the message catalogues.
#pragma once

#include "core/versioninfo.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Folder of the running program file, with a trailing "/".
extern QString PrgPath;
// File name of the running program without folder and extension.
extern QString PrgName;
// Full path of the configuration file ("Quillory.cfg" by default); set by InitTranslation.
extern QString CfgFile;
// Version data of the running program; filled by InitProgramInfo.
extern TFileVersionInfo ProgramVersionInfo;
// ISO 639-1 code of the language in use; set by GetLanguageCode.
extern QString LanguageCode;

// The command-line parameters after the program name. Read from the process at start;
// programs and tests may set them.
QStringList CommandLineParams();
void SetCommandLineParams(const QStringList &Params);

// Known folders, without trailing "/"; empty when the system does not report them.
QString GetAppDataFolder();
QString GetDocumentsFolder();
QString GetProgramsFolder();

// The shared data of the tree the program runs from, PrgPath + "../share/" made plain: the
// installed prefix's share/ (wherever the prefix was moved), or the build folder's share/.
QString SharedDataPath();

// The application-data folder with "/" and SubDir appended ("Quillory6/"). When there is no
// application-data folder the result is PrgPath. With Create the folder is made with its
// parents; when that fails the result is empty text and Error (if given) holds the Windows
// error code, so that settings are never silently written somewhere else.
QString GetAppDataPath(const QString &SubDir, bool Create, uint32_t *Error = nullptr);

// "Version" followed by Version cut to its first Parts dot-separated components.
QString FormatVersionText(const QString &Version, int Parts);
// The running program's version number, the one text every window, log, mail and settings file
// takes it from: ProgramVersionInfo.Version, else the version of the program's version data, in
// its first Parts dot-separated parts, missing parts as "0" (all "0" when no version is known).
QString ProgramVersion(int Parts);
// FormatVersionText of ProgramVersion(Parts): "Version 4.6.2".
QString GetProgramVersionText(int Parts);

struct TProgramInfo {
  QString Title;        // the program title
  QString VersionText;  // " (Version 4.7.6)"
  QString DateText;     // the program file's date in the locale's short date format
};
TProgramInfo InitProgramInfo(const QString &Title, const QString &Version,
                             const QString &LegalLine, int Parts);
// Title and version text in one, with the date text as a second result.
QString GetProgramInfoText(const QString &Title, const QString &Version, const QString &LegalLine,
                           int Parts, QString &DateText);

// The registry value "IniPath" under HKEY_CURRENT_USER\Software\Quillory6, or Default when the
// key or value is missing or empty.
QString GetQuilloryIniPath(const QString &Default);

// The text domains every program registers: the class library's and the shared units'.
QStringList StandardTextDomains();

// Sets CfgFile from IniPath (relative paths lie below the application-data folder) and CfgName
// (empty: the program name with ".cfg"), registers Domains and switches to the language of
// GetLanguageCode.
void InitTranslation(const QString &IniPath, const QString &CfgName, const QStringList &Domains);

// The start-up chain up to the main window: looks up the configuration folder and initialises
// the translation with the standard domains (plus Extra before "Units"). Returns the folder.
QString StartupLanguage(const QStringList &ExtraDomains = {});

// The language given by "lang" on the command line or by [Language] LangID of the configuration
// file, or empty. The options "ini" and "portable" may change CfgFile.
QString ReadLanguageOption();
// The ISO 639-1 code of the user's interface language ("en" when it has none in the table).
QString GetSystemLanguageCode();
// Maps a Windows language identifier to an ISO 639-1 code ("en" for unknown languages).
QString LanguageIdToIsoCode(uint32_t LangId);
// ReadLanguageOption, else GetSystemLanguageCode; stored in LanguageCode.
QString GetLanguageCode();

// Replaces every %NAME% by the value of the environment variable NAME.
QString ExpandEnvVariables(const QString &Text);
// True when Path is absolute (begins with "/") or is a volume path (begins with ":").
bool HasRootOrDrive(const QString &Path);
