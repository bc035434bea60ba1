/*
 * Tests the settings module's global state. ResetQySettings must bring QySettings, IniPath,
 * UserName and the format strings back to their start values. ReadQyConfigValues and
 * QuilloryDarkMode read Quillory's INI and configuration files, InitQySettings fills everything
 * from a folder, and InitLocaleFormats takes the date and time formats from a locale. These
 * globals outlive a test, so the fixture saves CfgFile before each test and restores it and resets
 * the module afterwards. Tests without the fixture restore the single field they change.
 */
#include "core/qysettings.h"

#include "core/inifile.h"
#include "core/startup.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Puts the module state and the configuration file name back after each test.
class QySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { FOldCfg = CfgFile; }
  void TearDown() override
  {
    CfgFile = FOldCfg;
    // The reset is needed after every test because InitQySettings and InitLocaleFormats leave
    // values that later tests would otherwise inherit.
    ResetQySettings();
  }
  QTemporaryDir Dir;

 private:
  QString FOldCfg;
};

// Groups the five format globals so that one EXPECT_EQ compares them all; gtest finds PrintTo by
// argument-dependent lookup and prints a failing value as the five strings joined by " | ".
struct Formats {
  QString date, shortTime, longTime, pickerDate, pickerTime;
  bool operator==(const Formats &) const = default;
};

Formats CurrentFormats()
{
  // The expectations show two notations: the first three use nn for minutes and am/pm, while the
  // picker formats use Qt's letters (MM for month, mm for minutes, AP).
  return {DefDateFormat, ShortTimeFormat, LongTimeFormat, LocaleDateFormat, LocaleTimeFormat};
}

void PrintTo(const Formats &F, std::ostream *os)
{
  *os << (QStringList{F.date, F.shortTime, F.longTime, F.pickerDate, F.pickerTime}.join(" | "))
             .toStdString();
}

}  // namespace

TEST_F(QySettingsTest, ResetGivesTheStartState)
{
  // Changes one of each kind of state the reset must undo: a nested string, a flag set, a date,
  // the path and user name globals, and the formats.
  QySettings.Directories.LogDir = "/var/log/qy";
  QySettings.ViewSettings.WindowActions.Include(waToolTips);
  QySettings.LogSettings.LogDelSettings.Date = QDateTime::currentDateTime();
  IniPath = "/x/";
  UserName = "someone";
  InitLocaleFormats(QLocale("en_US"));
  ResetQySettings();
  EXPECT_TRUE(QySettings == TQySettings());
  EXPECT_FALSE(QySettings.ViewSettings.WindowActions.Contains(waToolTips));
  EXPECT_TRUE(IniPath.isEmpty());
  EXPECT_TRUE(UserName.isEmpty());
  EXPECT_EQ(CurrentFormats(), (Formats{"yyyy-mm-dd", "hh:nn", "hh:nn:ss", "yyyy-MM-dd", "HH:mm"}));
  // The reset does not touch Is64BitProgram; it follows the build's pointer size.
  EXPECT_EQ(Is64BitProgram, sizeof(void *) == 8);
}

TEST_F(QySettingsTest, ConfigValuesForThePrograms)
{
  const QString file = Dir.path() + "/Quillory.ini";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteString("Config", "NoCompress", " xyz , ZIP,,abc");
    ini.WriteString("Config", "DriveId", "Drive-%d");
    ini.WriteString("Config", "ProtDir", "/var/logs");
    // UpdateFile writes the file before the read below, and the block ends the INI object before
    // the file is read.
    ini.UpdateFile();
  }
  const QString builtIn = QString::fromLatin1(NeverCompressedTypes);
  const TQyConfigValues values = ReadQyConfigValues(file);
  EXPECT_EQ(values.DriveId, "Drive-%d");
  EXPECT_EQ(values.LogDir, "/var/logs");
  // The user's types join the built-in ones; "ZIP" and the built-in "zip" are one type.
  QString expected = builtIn;
  // The expected list is built by editing the built-in one, so this relies on "7z,ace" and
  // "xpi,zip,zipx" being neighbours in NeverCompressedTypes; otherwise replace changes nothing and
  // the comparison fails. User entries are trimmed, empties are dropped, entries are sorted
  // without regard to case, and "ZIP" takes the place of "zip".
  expected.replace("7z,ace", "7z,abc,ace").replace("xpi,zip,zipx", "xpi,xyz,ZIP,zipx");
  EXPECT_EQ(values.NoCompress, expected);

  // Without the file, or without the key, the built-in list alone.
  for (const QString &name : {QString(), Dir.path() + "/none.ini"}) {
    const TQyConfigValues none = ReadQyConfigValues(name);
    EXPECT_EQ(none.NoCompress, builtIn) << name.toStdString();
    EXPECT_EQ(none.DriveId, "");
    EXPECT_EQ(none.LogDir, "");
  }
}

// Quillory's colour mode comes from its configuration file; its INI file is read for it only
// where the configuration file does not set it.
TEST_F(QySettingsTest, DarkModeFromTheConfigurationFileFirst)
{
  const QString cfg = Dir.path() + "/Quillory.cfg", ini = Dir.path() + "/Quillory.ini";
  const struct {
    const char *Cfg, *Ini;
    bool Dark;
  } cases[] = {
      {"[Config]\nDarkMode=1\n", nullptr, true},
      {"[Config]\nDarkMode=0\n", "[Config]\nDarkMode=1\n", false},
      {"[Language]\nLangID=7\n", "[Config]\nDarkMode=1\n", true},
      {nullptr, "[Config]\nDarkMode=1\n", true},
      {nullptr, nullptr, false},
  };
  // The rows cover these cases: the configuration key at 0 beats the INI's 1, a configuration file
  // without the key defers to the INI, and no files at all mean light mode.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Cfg ? c.Cfg : "-") + " / " + (c.Ini ? c.Ini : "-"));
    QFile::remove(cfg);
    QFile::remove(ini);
    if (c.Cfg)
      WriteFileBytes(cfg, c.Cfg);
    if (c.Ini)
      WriteFileBytes(ini, c.Ini);
    // CfgFile is a global, set for every row; InitQySettings must reach the same answer as
    // QuilloryDarkMode.
    CfgFile = cfg;
    EXPECT_EQ(QuilloryDarkMode(ini), c.Dark);
    InitQySettings(Dir.path());
    EXPECT_EQ(QySettings.ViewSettings.DarkMode, c.Dark);
  }
}

TEST_F(QySettingsTest, FillsFromQuillorysFiles)
{
  const QString folder = Dir.path();  // without the trailing "/"
  {
    // This block has no UpdateFile call, so the values must reach the file when ini goes out of
    // scope.
    auto ini = TUnicodeIniFile::CreateForWrite(folder + "/Quillory.ini", true);
    ini.WriteString("Config", "ProtDir", "/srv/logs/quillory/");
    // The value is written as hexadecimal text and must read back as 0x100000, that is 1048576.
    ini.WriteString("Config", "BufferSize", "0x100000");
  }
  CfgFile = folder + "/Quillory.cfg";
  WriteFileBytes(CfgFile, "[Config]\nDarkMode=1\n");
  QySettings.OtherSettings.MinPwdLength = 12;  // left over from before: cleared

  InitQySettings(folder);
  // The trailing slash that the folder argument lacked is added to IniPath.
  EXPECT_EQ(IniPath, folder + "/");
  EXPECT_EQ(QyIniFile, folder + "/Quillory.ini");
  EXPECT_EQ(QySettings.Directories.LogDir, "/srv/logs/quillory/");
  EXPECT_EQ(QySettings.CopySettings.BufferSize, 0x100000);
  EXPECT_TRUE(QySettings.ViewSettings.DarkMode);
  EXPECT_EQ(QySettings.OtherSettings.MinPwdLength, 0);
  EXPECT_EQ(UserName, GetLogonUserName());

  // again, on a folder without Quillory's files
  QTemporaryDir empty;
  CfgFile = empty.filePath("Quillory.cfg");
  // A folder that already ends in "/" keeps a single slash.
  InitQySettings(empty.path() + "/");
  EXPECT_EQ(IniPath, empty.path() + "/");
  EXPECT_TRUE(QySettings.Directories.LogDir.isEmpty());
  // Without an INI file, BufferSize takes DefaultQyBufferSize.
  EXPECT_EQ(QySettings.CopySettings.BufferSize, DefaultQyBufferSize);
  EXPECT_FALSE(QySettings.ViewSettings.DarkMode);

  // With no folder at all nothing is read, and BufferSize stays at the reset value 0 instead of
  // the default.
  InitQySettings(QString());
  EXPECT_TRUE(IniPath.isEmpty());
  EXPECT_TRUE(QyIniFile.isEmpty());
  EXPECT_EQ(QySettings.CopySettings.BufferSize, 0);
}

TEST(LogonUserName, MatchesTheSystemsIdCommand)
{
  const ToolResult id = RunProgram("/usr/bin/id", {"-un"});
  ASSERT_TRUE(id.Started);
  ASSERT_EQ(id.ExitCode, 0);
  // trimmed drops the newline that id prints after the name.
  EXPECT_EQ(GetLogonUserName(), QString::fromLocal8Bit(id.Out).trimmed());
}

TEST_F(QySettingsTest, LocaleFormats)
{
  const Formats h24ymd{"yyyy-MM-dd", "hh:nn", "hh:nn:ss", "yyyy-MM-dd", "HH:mm"};
  const Formats h24dmy{"dd.MM.yyyy", "hh:nn", "hh:nn:ss", "dd.MM.yyyy", "HH:mm"};
  const Formats h12mdy{"MM/dd/yyyy", "hh:nn am/pm", "hh:nn:ss am/pm", "MM/dd/yyyy", "hh:mm AP"};
  const Formats h12ymd{"yyyy-MM-dd", "hh:nn am/pm", "hh:nn:ss am/pm", "yyyy-MM-dd", "hh:mm AP"};
  struct Case {
    const char *locale;
    Formats expected;
  } cases[] = {
      {"en_US", h12mdy},
      {"de_DE", h24dmy},
      {"en_GB", h24dmy},
      {"sv_SE", h24ymd},
      {"ja_JP", h24ymd},
      {"ko_KR", h12ymd},  // "AP h:mm", "yy. M. d."
      {"fr_CA", h24ymd},  // "HH 'h' mm": the quoted letter is no marker
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    // Reset before each locale so nothing from the previous row remains.
    ResetQySettings();
    InitLocaleFormats(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(CurrentFormats(), c.expected);
  }

  // without an argument the default locale is used
  {
    // ScopedDefaultLocale puts the default locale back at the end of the block, while the formats
    // read inside it stay in the globals and are checked after.
    ScopedDefaultLocale locale(QLocale("en_US"));
    InitLocaleFormats();
  }
  EXPECT_EQ(CurrentFormats(), h12mdy);
}

TEST(QySettingsSizes, FormatSizeTextFollowsTheDecimalSetting)
{
  // This test has no fixture, so it saves the flag and restores it at the end.
  const bool saved = QySettings.LogSettings.DecimalSizes;
  QySettings.LogSettings.DecimalSizes = false;
  // 1536 bytes is 1.5 KiB in binary units and 1500 bytes is 1.5 kB in decimal ones; only the unit
  // suffix is checked.
  EXPECT_TRUE(FormatSizeText(1536, true).endsWith(QStringLiteral("KiB")));
  QySettings.LogSettings.DecimalSizes = true;
  EXPECT_TRUE(FormatSizeText(1500, true).endsWith(QStringLiteral("kB")));
  QySettings.LogSettings.DecimalSizes = saved;
}
