/*
 * Tests for the restore settings: what an empty ini file loads as, a saved file read by Python and
 * loaded back at two pixels-per-inch values, how the zip list width is taken from the split text,
 * the round trip of the filter mode through a text filter, and the choice of the settings folder.
 * Each test builds its own temporary files or home, so they share no state.
 */
#include "restore/settings.h"

#include "core/inifile.h"
#include "engine/filters/textfilter.h"
#include "program/settingsfolder.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(RestoreSettings, DefaultsOfAnEmptyFile)
{
  QTemporaryDir dir;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(dir.filePath("Mendral.ini"));
  TRestoreSettings settings;
  // Load takes the default target folder, today's date and the screen's pixels per inch; with no
  // keys, Target and BakDate fall back to the first two.
  settings.Load(ini, "/home/ann/Documents", QDate(2026, 5, 5), 96);
  EXPECT_FALSE(settings.HasPosition);
  EXPECT_FALSE(settings.HasSize);
  EXPECT_EQ(settings.Target, "/home/ann/Documents");
  EXPECT_EQ(settings.Mode, rmDirectory);
  EXPECT_TRUE(settings.ReadProtected);
  EXPECT_TRUE(settings.SubDirs);
  EXPECT_EQ(settings.Timespan, 2);
  EXPECT_EQ(settings.BakSuffix, "bak-#");
  EXPECT_EQ(settings.BakDate, QDate(2026, 5, 5));
  EXPECT_EQ(settings.SubDirMask, "*.*");
}

// The file is written as the other settings files are (UTF-16LE with a byte-order mark) and an
// outside reader sees every key.
TEST(RestoreSettings, WrittenFileReadByPython)
{
  QTemporaryDir dir;
  const QString name = dir.filePath("Mendral.ini");
  TRestoreSettings settings;
  settings.HasPosition = true;
  settings.Top = 40;
  settings.Left = 50;
  settings.Width = 900;
  settings.Height = 650;
  settings.PixelsPerInch = 144;
  settings.Split = "650\u2030";
  settings.Source = "/srv/backup/Ännchen";
  settings.Mode = rmSchedule;
  settings.Unpack = ubGz | ubCreationTime;
  settings.BakDate = QDate(2026, 5, 5);
  settings.RestoreDate = QDate(1899, 12, 31);
  settings.Filter = "*.doc|*.txt";
  settings.FilterMode = fmInclude;
  settings.DestHistory = {"/tmp/one", "/tmp/two"};
  {
    // The writer lives in its own scope, so the file is complete on disk before Python opens it.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, false);
    settings.Save(ini, "Mendral", "0.1.0.0");
    ini.UpdateFile();
  }
  // Without a Python interpreter the test stops here, after the write.
  if (!HaveTool(PythonPath()))
    QY_MISSING_PEER("/usr/bin/python3");
  QByteArray out;
  // The script checks the UTF-16LE byte-order mark, turns interpolation off so that a percent sign
  // in a value is taken as it stands, and keeps each key's case instead of lowering it.
  ASSERT_TRUE(Python(R"(
import configparser, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.startswith(b'\xff\xfe'), raw[:4]
text = raw.decode('utf-16')
p = configparser.ConfigParser(interpolation=None)
p.optionxform = str
p.read_string(text)
c = p['Config']
print(c['Top'], c['Left'], c['Width'], c['Height'], c['PixelsPerInch'], c['Split'], c['Mode'],
      c['Unpack'], c['BakDate'], c['RestoreDate'], c['FilterMode'], c['Filter'], c['Source'],
      p['Destination']['History1'], p['Unicode']['Program'], sep=';')
)",
                     {name}, &out));
  // The expected line lists the values in the order the script prints them; History1 holds the
  // second entry of DestHistory.
  EXPECT_EQ(QString::fromUtf8(out).trimmed(),
            "40;50;900;650;144;650\u2030;2;5;46147;1;1;*.doc|*.txt;/srv/backup/Ännchen;/tmp/two;"
            "Mendral");

  // Read back at another pixels-per-inch: the designed size is kept, the position is not.
  TRestoreSettings back;
  // The file was saved at 144 pixels per inch, so at 96 only the position is taken and HasSize
  // stays false.
  back.Load(TUnicodeIniFile::CreateForRead(name), "/home", QDate(2026, 1, 1), 96);
  EXPECT_TRUE(back.HasPosition);
  EXPECT_EQ(back.Top, 40);
  EXPECT_FALSE(back.HasSize);
  back.Load(TUnicodeIniFile::CreateForRead(name), "/home", QDate(2026, 1, 1), 144);
  EXPECT_TRUE(back.HasSize);
  EXPECT_EQ(back.BakDate, QDate(2026, 5, 5));
  EXPECT_EQ(back.RestoreDate, QDate(1899, 12, 31));
  EXPECT_EQ(back.DestHistory, settings.DestHistory);
  EXPECT_EQ(back.Source, settings.Source);
}

TEST(RestoreSettings, ZipListWidth)
{
  // Split is either per mille of the panel or plain pixels; each row gives the width expected for
  // that panel and fallback.
  struct {
    const char *Split;
    int Panel, Fallback, Expected;
  } cases[] = {
      {"650\u2030", 1000, 0, 650},
      {"300\u2030", 1000, 0, 800},  // below half the panel
      {"", 900, 0, 720},            // 800 pixels are more than four fifths of 900
      {"", 1200, 0, 800},
      {"700", 1000, 0, 700},
      {"abc", 1000, 600, 600},  // unreadable: the width read before
      {"x\u2030", 1000, 100, 800},
      {"2147483647", 1000, 0, 800},  // far too wide: the default share, no overflow
      {"2147483647\u2030", 1000, 0, 800},
      {"-2147483648", 1000, 0, 800},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ZipListWidth(QString::fromUtf8(c.Split), c.Panel, c.Fallback), c.Expected)
        << c.Split << " " << c.Panel;
  // SplitText and ZipListWidth round-trip: 650 of a 1000-pixel panel comes back as 650.
  EXPECT_EQ(ZipListWidth(SplitText(650, 1000), 1000, 0), 650);
}

TEST(RestoreSettings, FilterFromSettings)
{
  // Mode is the stored integer: 1 and 2 give include and exclude, and bit 8 marks a regular
  // expression, as the check after TakeFromFilter shows.
  struct {
    int Mode;
    const char *Text;
    TFilterMode ExpectedMode;
    bool Regular;
    const char *ExpectedText;
  } cases[] = {
      {1, "*.*", fmOff, false, "*.*"},
      {1, "", fmOff, false, "*.*"},
      {2, "*.tmp", fmExclude, false, "*.tmp"},
      {1 | 8, "^a", fmInclude, true, "^a"},
      {1 | 8, "([", fmInclude, true, "."},  // invalid: everything passes, no message
  };
  for (const auto &c : cases) {
    TRestoreSettings settings;
    settings.FilterMode = c.Mode;
    settings.Filter = c.Text;
    TTextFilter filter(true, true);
    settings.ApplyToFilter(filter);
    EXPECT_EQ(filter.Mode(), c.ExpectedMode) << c.Text;
    EXPECT_EQ(filter.Regular(), c.Regular) << c.Text;
    EXPECT_EQ(filter.Filter(), c.ExpectedText) << c.Text;
    TRestoreSettings back;
    back.TakeFromFilter(filter);
    // Reading the filter back must give the stored integer again, with bit 8 set only for a
    // regular filter.
    EXPECT_EQ(back.FilterMode, int(c.ExpectedMode) | (c.Regular ? 8 : 0));
  }
}

// Mendral's settings folder is the program layer's rule sfQuilloryIniPath.
TEST(RestoreSettings, FolderFollowsPortableUse)
{
  TempHome home;
  const QString app = home.ConfigHome() + "/Quillory6/";
  // Portable use takes the given folder; with no application folder the given one is used too;
  // otherwise the application folder under the config home.
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/media/stick/mendral", true),
            "/media/stick/mendral/");
  EXPECT_EQ(QuilloryIniPathSettingsFolder(QString(), "/opt/mendral/", false), "/opt/mendral/");
  EXPECT_EQ(QuilloryIniPathSettingsFolder(app, "/opt/mendral/", false), app);
  // The chosen application folder is created as a side effect.
  EXPECT_TRUE(QFileInfo(app).isDir());
}
