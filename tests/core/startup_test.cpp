/*
 * Tests the startup module: reading command-line options and the settings file, choosing the
 * language, expanding environment variables, finding configuration folders, setting up translation
 * and building version texts. Several tests change module globals (the command-line parameters,
 * CfgFile, ProgramVersionInfo). The StartupState fixture saves these before each test and restores
 * them afterwards, so a test cannot leak state into the next one. Table-driven tests loop over
 * case arrays and print the input when an expectation fails. Process state such as the
 * environment, home folder and current folder is changed only through scoped helpers or is
 * restored by hand.
 */
#include "core/paths.h"
#include "core/startup.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/registry.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Restores the module state that a test changes.
class StartupState : public ::testing::Test {
 protected:
  // Runs before each test body, so the copies hold the values left by the previous test's
  // TearDown.
  void SetUp() override
  {
    savedParams = CommandLineParams();
    savedCfg = CfgFile;
    savedInfo = ProgramVersionInfo;
  }
  // Clearing the version resource and switching back to English also undoes
  // SetProgramVersionResource and a non-English InitTranslation, which have no saved copy here.
  void TearDown() override
  {
    SetCommandLineParams(savedParams);
    CfgFile = savedCfg;
    ProgramVersionInfo = savedInfo;
    ClearProgramVersionResource();
    UseLanguage("en");
  }
  QStringList savedParams;
  QString savedCfg;
  TFileVersionInfo savedInfo;
};

// Builds UTF-16 little-endian bytes behind a "\xFF\xFE" byte-order mark, low byte first for each
// QChar, so 'A' (0x0041) becomes 0x41 0x00; characters beyond the BMP pass through as their two
// surrogate units.
QByteArray Utf16Ini(const QString &text)
{
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  return out;
}

}  // namespace

// PrgPath must end in a slash so that PrgPath + PrgName names the test executable directly.
TEST(StartupIdentity, ProgramFolderAndName)
{
  EXPECT_TRUE(PrgPath.endsWith('/'));
  EXPECT_EQ(PrgName, "core_tests");
  EXPECT_TRUE(QFileInfo::exists(PrgPath + PrgName));
}

using StartupOptions = StartupState;

TEST_F(StartupOptions, ReadLanguageOptionTable)
{
  TempHome home;
  // Fixes %APPDATA% to a known folder so the expanding case below has a predictable result.
  ScopedEnv appdata("APPDATA", QFile::encodeName(home.Path() + "/ad"));
  const QString cfg = "/base/Quillory6/Quillory.cfg";
  // Without "/portable", "/ini:" keeps the default name Quillory.cfg and takes only the folder.
  // With "/portable" in either order, the given name is used with a .cfg extension, and a relative
  // name goes below PrgPath instead of the current folder. A bare "my.ini" without "/portable"
  // leaves the file unchanged, and an unset variable stays as written.
  const struct {
    QStringList params;
    QString lang, cfgFile;
  } cases[] = {
      {{"/lang:german"}, "ge", cfg},
      {{"-LANG:de"}, "de", cfg},
      {{"--lang:de"}, "de", cfg},  // the long prefix reads as the other option prefixes
      {{"/l:fr"}, "fr", cfg},  // "l" abbreviates "lang", which is tested before "ini"
      {{"/lang:de", "/lang:it"}, "it", cfg},
      {{"file.txt", "/tmp", "lang:de"}, "", cfg},  // positional arguments are not options
      {{"/portable"}, "", PrgPath + "Quillory.cfg"},
      {{"/ini:/x/my.ini"}, "", "/x/Quillory.cfg"},
      {{"/ini:/x/my.ini", "/portable"}, "", "/x/my.cfg"},
      {{"/portable", "/ini:/x/my.ini"}, "", "/x/my.cfg"},
      {{"/ini:/x/dir/"}, "", "/x/dir/Quillory.cfg"},
      {{"/ini:%APPDATA%/x/"}, "", home.Path() + "/ad/x/Quillory.cfg"},
      {{"/ini:my.ini"}, "", cfg},
      {{"/ini:my.ini", "/portable"}, "", PrgPath + "my.cfg"},
      {{"/ini:sub/my.ini"}, "", QDir::currentPath() + "/sub/Quillory.cfg"},
      {{"/ini:sub/my.ini", "/portable"}, "", QDir::cleanPath(PrgPath + "sub") + "/my.cfg"},
      {{"/ini:/a/%UNSET_VAR_XYZ/b/"}, "", "/a/%UNSET_VAR_XYZ/b/Quillory.cfg"},
  };
  for (const auto &c : cases) {
    // Reset on each pass, because ReadLanguageOption rewrites CfgFile and the cases must not build
    // on each other.
    CfgFile = cfg;
    SetCommandLineParams(c.params);
    EXPECT_EQ(ReadLanguageOption(), c.lang) << c.params.join(' ').toStdString();
    EXPECT_EQ(CfgFile, c.cfgFile) << c.params.join(' ').toStdString();
  }
}

// A relative settings path and a relative path name are taken below the current folder by its
// bytes: a folder whose name is not UTF-8 or holds a line break, not a look-alike.
TEST_F(StartupOptions, RelativeNamesLieBelowTheCurrentFolderByItsBytes)
{
  QTemporaryDir dir;
  // The name holds the bytes 0xE9 and 0xFF, which are not valid UTF-8, and a line break, so any
  // trip through a text encoding would change it.
  const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9\nd\xff";
  ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  // The old folder is kept so it can be restored before QTemporaryDir removes the folder the
  // process is standing in.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.constData()), 0);
  const QByteArray here = platform::NativeFileName(platform::CurrentFolder());
  // "x/../y" collapses to "y" below the current folder.
  EXPECT_EQ(platform::NativeFileName(ExpandPathName("x/../y")), here + "/y");
  // The trailing slash is dropped, and "." below yields the folder itself.
  EXPECT_EQ(platform::NativeFileName(AbsoluteCleanPath("x/../y/")), here + "/y");
  EXPECT_EQ(platform::NativeFileName(AbsoluteCleanPath(".")), here);
  CfgFile = "/base/Quillory6/Quillory.cfg";
  SetCommandLineParams({"/ini:sub/my.ini"});
  ReadLanguageOption();
  EXPECT_EQ(platform::NativeFileName(CfgFile), here + "/sub/Quillory.cfg");
  ASSERT_EQ(::chdir(previous), 0);
  // Checked after restoring the folder, to show that the bytes came back from CurrentFolder
  // unchanged.
  EXPECT_TRUE(here.endsWith("/caf\xe9\nd\xff")) << here.toStdString();
}

TEST_F(StartupOptions, LanguageFromTheConfigurationFile)
{
  QTemporaryDir dir;
  SetCommandLineParams({});
  CfgFile = dir.path() + "/Quillory.cfg";
  // No command-line option and no file gives an empty result rather than an error.
  EXPECT_EQ(ReadLanguageOption(), "");  // missing file: no language

  // Section and key names in lowercase and a region suffix: "fr-CA" is cut to "fr", which shows
  // that names match case-insensitively and that UTF-16 files are read.
  WriteFileBytes(CfgFile, Utf16Ini("[Unicode]\r\nEncoding=UTF-16\r\n[language]\r\nlangid=fr-CA\r\n"));
  EXPECT_EQ(ReadLanguageOption(), "fr");

  // A plain 8-bit file with the same keys is read too.
  WriteFileBytes(CfgFile, "[Language]\nLangID=it\n");
  EXPECT_EQ(ReadLanguageOption(), "it");
  SetCommandLineParams({"/lang:de"});
  EXPECT_EQ(ReadLanguageOption(), "de");  // the command line comes first
}

TEST(StartupLanguage, LanguageIdToIsoCode)
{
  const struct {
    uint32_t id;
    const char *code;
  } cases[] = {{0x0407, "de"}, {0x0C0A, "es"}, {0x040D, "en"}, {0x0409, "en"}, {0x0492, "ku"},
               {0x002D, "en"}, {0x0411, "ja"}, {0x0000, "en"}, {0xFFFF, "en"}, {0x0414, "no"}};
  // Ids without a code of their own, including 0x0000 and 0xFFFF, fall back to "en".
  for (const auto &c : cases)
    EXPECT_EQ(LanguageIdToIsoCode(c.id), c.code) << std::hex << c.id;
}

TEST(StartupLanguage, SystemLanguageCode)
{
  const struct {
    const char *lang, *code;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"he_IL.UTF-8", "en"}, {"C", "en"},
               {"nb_NO.UTF-8", "no"}, {"pt_BR.UTF-8", "pt"}, {"", "en"}};
  // The variables are set inside the loop so each one is restored at the end of its pass.
  // LANGUAGE, LC_ALL and LC_MESSAGES are emptied so that LANG alone decides. "C", an empty value
  // and languages without a code give "en".
  for (const auto &c : cases) {
    ScopedEnv language("LANGUAGE", "");
    ScopedEnv lcAll("LC_ALL", "");
    ScopedEnv lcMessages("LC_MESSAGES", "");
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(GetSystemLanguageCode(), c.code) << c.lang;
  }
}

TEST(StartupEnvironment, ExpandEnvVariables)
{
  ScopedEnv a("QY_T_A", "alpha");
  ScopedEnv b("QY_T_B", "%QY_T_A%");
  // A null QByteArray leaves this name without a value, so it expands to nothing.
  ScopedEnv u("QY_T_UNSET", QByteArray());
  const struct {
    const char *in, *out;
  } cases[] = {
      {"%QY_T_A%/x", "alpha/x"},
      {"%qy_t_a%-%QY_T_A%", "alpha-alpha"},  // case-insensitive, every occurrence
      {"a%QY_T_UNSET%b", "ab"},
      {"%QY_T_B%", "%QY_T_A%"},  // the scan goes on behind an inserted value
      {"x%QY_T_A", "x%QY_T_A"},  // an unpaired "%" ends the expansion
      {"%QY_T_A%%QY_T_A", "alpha%QY_T_A"},
      {"no vars", "no vars"},
      {"", ""},
  };
  // "%QY_T_B%" shows that inserted text is not expanded again, which prevents loops between
  // variables.
  for (const auto &c : cases)
    EXPECT_EQ(ExpandEnvVariables(c.in), c.out) << c.in;
}

TEST(StartupFolders, ConfigurationFolderFromTheRegistryStore)
{
  TempHome home;
  // With no key, or an empty IniPath value, the folder passed in is returned. The lookup must not
  // create the key.
  EXPECT_EQ(GetQuilloryIniPath("Quillory6/"), "Quillory6/");
  EXPECT_FALSE(platform::RegKeyExists(platform::RegRoot::CurrentUser, "Software\\Quillory6"));

  platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", "");
  EXPECT_EQ(GetQuilloryIniPath("Quillory6/"), "Quillory6/");
  platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", "/srv/qy/");
  EXPECT_EQ(GetQuilloryIniPath("Quillory6/"), "/srv/qy/");
}

TEST(StartupFolders, AppDataPathCreatesOrReportsFailure)
{
  TempHome home;
  // Preset to a non-zero value to prove that success writes 0.
  uint32_t error = 99;
  QString path = GetAppDataPath("Quillory6/", true, &error);
  EXPECT_EQ(path, home.ConfigHome() + "/Quillory6/");
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(QFileInfo(path).isDir());

  // a file where the folder should be: the failure is reported, not hidden behind PrgPath
  WriteFileBytes(home.ConfigHome() + "/blocked", "x");
  EXPECT_EQ(GetAppDataPath("blocked/sub/", true, &error), QString());
  EXPECT_NE(error, 0u);
  // With creation off, the path is returned without touching the disk, even though it cannot
  // exist.
  EXPECT_EQ(GetAppDataPath("blocked/sub/", false), home.ConfigHome() + "/blocked/sub/");
}

using StartupTranslation = StartupState;

TEST_F(StartupTranslation, InitTranslationSetsTheConfigFileAndLanguage)
{
  TempHome home;
  SetCommandLineParams({"/lang:de"});
  // A relative folder is placed below the configuration home.
  InitTranslation("Quillory6/", "Quillory.cfg", StandardTextDomains());
  EXPECT_EQ(CfgFile, home.ConfigHome() + "/Quillory6/Quillory.cfg");
  EXPECT_EQ(LanguageCode, "de");
  EXPECT_TRUE(AddedTextDomains().contains("Units"));

  // the catalogue of the shared units is found through gettext, directly and as a
  // resource domain of the default domain
  EXPECT_EQ(U_("other accounts may write it"), "für andere Benutzerkonten beschreibbar");
  EXPECT_EQ(_("Format error: "), "Formatfehler: ");
  EXPECT_EQ(U_("A text without translation"), "A text without translation");

  SetCommandLineParams({"/lang:en"});
  // An absolute folder is used as given, with a slash added. An empty file name falls back to
  // PrgName + ".cfg".
  InitTranslation("/abs/folder", "", StandardTextDomains());
  EXPECT_EQ(CfgFile, "/abs/folder/" + PrgName + ".cfg");
  EXPECT_EQ(U_("Error code"), "Error code");
  // registering a domain twice keeps one entry
  EXPECT_EQ(AddedTextDomains().count("Units"), 1);
}

using StartupVersion = StartupState;

TEST_F(StartupVersion, VersionTexts)
{
  // The number is how many version parts to keep, and 0 keeps them all. Unlike
  // GetProgramVersionText, a shorter version such as "4.7" is not padded.
  EXPECT_EQ(FormatVersionText("4.7.6.1", 3), "Version 4.7.6");
  EXPECT_EQ(FormatVersionText("4.7", 3), "Version 4.7");
  EXPECT_EQ(FormatVersionText("4.7.6.1", 0), "Version 4.7.6.1");
}

TEST_F(StartupVersion, WithoutVersionDataTheCallersTextsAreKept)
{
  ClearProgramVersionResource();
  ProgramVersionInfo = {};
  TProgramInfo info = InitProgramInfo("Restore", " - Vers. 4.6", "(c) someone", 3);
  EXPECT_EQ(info.Title, "Restore");
  EXPECT_EQ(ProgramVersionInfo.Copyright, "(c) someone");
  EXPECT_EQ(ProgramVersionInfo.Version, " - Vers. 4.6");
  // The caller's text is wrapped as given, so its leading blank gives a double space.
  EXPECT_EQ(info.VersionText, " (Version  - Vers. 4.6)");
  // Without version data the date comes from the executable's modification time, in the locale's
  // short format.
  EXPECT_EQ(info.DateText,
            QLocale().toString(QFileInfo(PrgPath + PrgName).lastModified().date(), QLocale::ShortFormat));
}

TEST_F(StartupVersion, VersionDataOfTheProgram)
{
  SetProgramVersionResource({"Company", "Restores files", "6.3.2.1  ", "", "(c)", ""});
  ProgramVersionInfo = {};
  QString date;
  // The title gets the resource version cut to three parts.
  EXPECT_EQ(GetProgramInfoText("Mendral", "x", "legal", 3, date), "Mendral (Version 6.3.2)");
  EXPECT_EQ(ProgramVersionInfo.Company, "Company");
  EXPECT_EQ(ProgramVersionInfo.Comments, "Version 6.3.2");
  EXPECT_EQ(ProgramVersionInfo.Version, "6.3.2.1");  // trailing blanks removed

  // with no version in the record the file version is used; every text takes the version in
  // the parts it asks for, missing parts as "0", all "0" without any version
  ProgramVersionInfo.Version.clear();
  EXPECT_EQ(GetProgramVersionText(3), "Version 6.3.2");
  EXPECT_EQ(ProgramVersion(4), "6.3.2.1");
  ProgramVersionInfo.Version = "5.10";
  EXPECT_EQ(GetProgramVersionText(3), "Version 5.10.0");
  EXPECT_EQ(ProgramVersion(4), "5.10.0.0");
  ProgramVersionInfo.Version.clear();
  ClearProgramVersionResource();
  EXPECT_EQ(GetProgramVersionText(3), "Version 0.0.0");
  EXPECT_EQ(ProgramVersion(4), "0.0.0.0");
}

TEST(StartupPaths, HasRootOrDrive)
{
  // Both a leading slash and a ":Backup:" prefix count as a root; relative and empty names do not.
  EXPECT_TRUE(HasRootOrDrive("/x"));
  EXPECT_TRUE(HasRootOrDrive(":Backup:/x"));
  EXPECT_FALSE(HasRootOrDrive("x/y"));
  EXPECT_FALSE(HasRootOrDrive(""));
}
