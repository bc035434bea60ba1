/*
 * Tests TSettingsTable, which binds ini sections and keys to members of a settings struct, each
 * with a default. Load reads every bound key from a TUnicodeIniFile into the struct, Store writes
 * them into the file in the order they were bound, and Reset sets each member to its default
 * without reading a file. The table is built afresh for each use, and the default of the text
 * setting is passed in, so each test can tell where that default came from.
 */
#include "program/settingsfile.h"

#include "core/inifile.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The values are explicit because the table stores the number itself, as the hand-written file
// below shows with 2 for coBlue.
enum TColour { coRed = 0, coGreen = 1, coBlue = 2 };

struct TSample {
  int Top = -1;
  bool SysTray = false;
  QString JobDir;
  QStringList Recent;
  TColour Colour = coRed;
  bool Second = true;
};

const QString Config = QStringLiteral("Config");

// Store writes the keys in the order of these calls, which the byte comparison test relies on.
// Enum takes its default, then the lowest and highest allowed values. List writes its items under
// the Recent section as History0, History1 and so on.
TSettingsTable<TSample> Table(const QString &HomeDefault)
{
  TSettingsTable<TSample> table;
  table.Int(Config, QStringLiteral("Top"), &TSample::Top, -1)
      .Bool(Config, QStringLiteral("SysTray"), &TSample::SysTray, false)
      .Text(Config, QStringLiteral("JobDir"), &TSample::JobDir, HomeDefault)
      .Enum(Config, QStringLiteral("Colour"), &TSample::Colour, coGreen, coRed, coBlue)
      .Bool(QStringLiteral("Other"), QStringLiteral("Second"), &TSample::Second, true)
      .List(QStringLiteral("Recent"), QString(), &TSample::Recent);
  return table;
}

// Writes Sample into the file Name through the table.
void StoreFile(const QString &Name, const TSample &Sample)
{
  // Store only fills the ini object; UpdateFile writes it to the disk.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Name, false);
  Table(QString()).Store(ini, Sample);
  ini.UpdateFile();
}

}  // namespace

TEST(SettingsTable, DefaultsForAMissingFile)
{
  QTemporaryDir dir;
  TSample sample;
  sample.Top = 5;
  sample.Recent = {QStringLiteral("old")};
  // The file does not exist, so every member gets its default: Top goes from 5 to -1 and Recent
  // loses "old".
  Table(QStringLiteral("/home/u/"))
      .Load(TUnicodeIniFile::CreateForRead(dir.filePath(QStringLiteral("none.ini"))), sample);
  EXPECT_EQ(sample.Top, -1);
  EXPECT_FALSE(sample.SysTray);
  EXPECT_EQ(sample.JobDir, QStringLiteral("/home/u/"));
  EXPECT_EQ(sample.Colour, coGreen);
  EXPECT_TRUE(sample.Second);
  EXPECT_TRUE(sample.Recent.isEmpty());

  TSample reset;
  reset.Top = 9;
  reset.Colour = coBlue;
  // Reset reads nothing and takes JobDir from the table's default, here "/x/".
  Table(QStringLiteral("/x/")).Reset(reset);
  EXPECT_EQ(reset.Top, -1);
  EXPECT_EQ(reset.Colour, coGreen);
  EXPECT_EQ(reset.JobDir, QStringLiteral("/x/"));
}

TEST(SettingsTable, RoundTrip)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("Sample.ini"));
  TSample out;
  out.Top = 120;
  out.SysTray = true;
  // A non-ASCII letter checks that text survives the write and the read.
  out.JobDir = QStringLiteral("/data/jobs ä/");
  out.Recent = {QStringLiteral("/a"), QStringLiteral("/b")};
  out.Colour = coBlue;
  out.Second = false;
  StoreFile(name, out);
  TSample in;
  Table(QStringLiteral("/home/u/")).Load(TUnicodeIniFile::CreateForRead(name), in);
  EXPECT_EQ(in.Top, 120);
  EXPECT_TRUE(in.SysTray);
  EXPECT_EQ(in.JobDir, out.JobDir);
  EXPECT_EQ(in.Recent, out.Recent);
  EXPECT_EQ(in.Colour, coBlue);
  EXPECT_FALSE(in.Second);

  // A shorter list replaces the whole section.
  out.Recent = {QStringLiteral("/c")};
  StoreFile(name, out);
  // The table's JobDir default is empty here, but the value read from the file wins.
  Table(QString()).Load(TUnicodeIniFile::CreateForRead(name), in);
  EXPECT_EQ(in.Recent, QStringList{QStringLiteral("/c")});
}

// The table writes the bytes the same keys written by hand in the same order give.
TEST(SettingsTable, KeepsTheBytesOfHandWrittenSettings)
{
  QTemporaryDir dir;
  const QString byHand = dir.filePath(QStringLiteral("hand.ini"));
  const QString byTable = dir.filePath(QStringLiteral("table.ini"));
  TSample sample;
  sample.Top = 7;
  sample.SysTray = true;
  sample.JobDir = QStringLiteral("/jobs/");
  sample.Recent = {QStringLiteral("r0"), QStringLiteral("r1")};
  sample.Colour = coBlue;
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(byHand, false);
    ini.WriteInteger(Config, QStringLiteral("Top"), 7);
    ini.WriteBool(Config, QStringLiteral("SysTray"), true);
    ini.WriteString(Config, QStringLiteral("JobDir"), QStringLiteral("/jobs/"));
    // The enum goes out as its integer, coBlue being 2.
    ini.WriteInteger(Config, QStringLiteral("Colour"), 2);
    ini.WriteBool(QStringLiteral("Other"), QStringLiteral("Second"), true);
    // List items are numbered from 0 under their own section, matching what the table's List
    // writes.
    ini.WriteString(QStringLiteral("Recent"), QStringLiteral("History0"), QStringLiteral("r0"));
    ini.WriteString(QStringLiteral("Recent"), QStringLiteral("History1"), QStringLiteral("r1"));
    ini.UpdateFile();
  }
  StoreFile(byTable, sample);
  EXPECT_FALSE(ReadWholeFile(byHand).isEmpty());
  EXPECT_EQ(ReadWholeFile(byTable), ReadWholeFile(byHand));
}

TEST(SettingsTable, UnusableValuesGiveTheDefault)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("bad.ini"));
  // -1 lies below coRed, 3 just above coBlue and 1000 far above it; each must give the default
  // coGreen.
  const int colours[] = {-1, 3, 1000};
  for (int colour : colours) {
    SCOPED_TRACE(colour);
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, true);
      ini.WriteInteger(Config, QStringLiteral("Colour"), colour);
      // "high" is no integer, so Top falls back to its default of -1.
      ini.WriteString(Config, QStringLiteral("Top"), QStringLiteral("high"));
      ini.UpdateFile();
    }
    TSample sample;
    sample.Colour = coBlue;
    Table(QString()).Load(TUnicodeIniFile::CreateForRead(name), sample);
    EXPECT_EQ(sample.Colour, coGreen);
    EXPECT_EQ(sample.Top, -1);
  }
}
