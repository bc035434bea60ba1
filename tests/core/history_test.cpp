/*
 * Exercises the history helpers that keep most-recent-first string lists in numbered keys of an
 * INI section. They load and save through a TUnicodeIniFile object or a file path, move an entry
 * to the front with AddToHistory, and collect indices from numbered names with NumberedNames. The
 * object-based tests open a file in the fixture's folder that does not exist with CreateForRead,
 * so their writes stay in memory. The path-based tests write real files inside the fixture's
 * temporary folder and read them back.
 */
#include "core/history.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

namespace {

// Builds Stem0 up to Stem(Count-1), for example Numbered("p", 3) gives p0, p1, p2; a Count of zero
// or less gives an empty list.
QStringList Numbered(const QString &Stem, int Count)
{
  QStringList list;
  for (int i = 0; i < Count; ++i)
    list << Stem + QString::number(i);
  return list;
}

class HistoryTest : public ::testing::Test {
 protected:
  // Every name resolves inside the fixture's own temporary folder, so tests cannot see each
  // other's files.
  QString Path(const QString &Name) const { return Dir.filePath(Name); }
  QTemporaryDir Dir;
};

}  // namespace

// Loading reads History0 up to History(Count-1) and replaces the list, so "old" is gone: with
// Count 4 the keys read give /a, "", /c, /d, the empty value is skipped and History4 is never
// looked at.
TEST_F(HistoryTest, LoadSkipsEmptyValuesAndStopsAtCount)
{
  auto ini = TUnicodeIniFile::CreateForRead(Path("none.ini"));
  ini.WriteString("Dirs", "History0", "/a");
  ini.WriteString("Dirs", "History1", "");
  ini.WriteString("Dirs", "History2", "/c");
  ini.WriteString("Dirs", "History3", "/d");
  ini.WriteString("Dirs", "History4", "/e");
  QStringList list{"old"};
  // The section is asked for as "dirs" though it was written as "Dirs", so the lookup does not
  // depend on case.
  LoadHistoryFromIni(ini, "dirs", "", list, 4, false);
  EXPECT_EQ(list, (QStringList{"/a", "/c", "/d"}));
}

TEST_F(HistoryTest, LoadFromMissingSectionKeepsTheList)
{
  const QString file = Path("h.ini");
  WriteFileBytes(file, "[Other]\nHistory0=x\n[Empty]\n");
  QStringList list{"kept", "entries"};
  // The file exists but has no such section, so the list passed in is left as it was instead of
  // being emptied.
  LoadHistory(file, "Subjects", "", list, false);
  EXPECT_EQ(list, (QStringList{"kept", "entries"}));
  LoadHistory(file, "Empty", "", list, false);  // a section without keys counts as missing
  EXPECT_EQ(list, (QStringList{"kept", "entries"}));
  // A file that does not exist also leaves the list untouched.
  LoadHistory(Path("missing.ini"), "Other", "", list, false);
  EXPECT_EQ(list, (QStringList{"kept", "entries"}));
}

TEST_F(HistoryTest, QuotesAreStoredAsHashes)
{
  const QString file = Path("q.ini");
  const QStringList list{"\"C:/with blank\"", "plain"};
  // The last argument turns each double quote into '#' on saving, and the key stem "Address" gives
  // the names Address0, Address1.
  SaveHistory(file, "MailTo", "Address", true, list, true);
  const auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadString("MailTo", "Address0", ""), "#C:/with blank#");
  QStringList back;
  LoadHistory(file, "MailTo", "Address", back, true);
  EXPECT_EQ(back, list);
  // Loading without the conversion returns the stored hash signs as they are.
  LoadHistory(file, "MailTo", "Address", back, false);
  EXPECT_EQ(back.first(), "#C:/with blank#");
}

TEST_F(HistoryTest, SaveToIniWritesAtMostCountAndKeepsOtherKeysUnlessErased)
{
  auto ini = TUnicodeIniFile::CreateForRead(Path("none.ini"));
  ini.WriteString("Apps", "App12", "stale");
  ini.WriteString("Apps", "Width", "300");

  // With erasing off, App12 is overwritten in place and Width survives, so 50 history keys plus
  // Width make 51.
  SaveHistoryToIni(ini, "Apps", "App", false, Numbered("p", 60), false);  // fixed count 50
  QStringList keys = ini.ReadSection("Apps");
  EXPECT_EQ(keys.size(), 51);  // Width, App12 (overwritten) and App0..App49
  EXPECT_TRUE(ini.ValueExists("Apps", "App49"));
  EXPECT_FALSE(ini.ValueExists("Apps", "App50"));
  EXPECT_EQ(ini.ReadString("Apps", "App12", ""), "p12");

  ini.EraseSection("Apps");
  ini.WriteString("Apps", "App12", "stale");
  ini.WriteString("Apps", "Width", "300");
  // Only App0 to App9 are written, so the stale App12 from before stays because nothing erases it.
  SaveHistoryToIni(ini, "Apps", "App", false, Numbered("p", 10), false);
  EXPECT_EQ(ini.ReadString("Apps", "App12", ""), "stale");
  EXPECT_EQ(ini.ReadString("Apps", "Width", ""), "300");

  // With erasing on, the whole section goes first, so Width and the stale key vanish and the count
  // of 3 leaves three keys.
  SaveHistoryToIni(ini, "Apps", "App", true, Numbered("p", 10), 3, false);
  EXPECT_EQ(ini.ReadSection("Apps"), (QStringList{"App0", "App1", "App2"}));

  // An empty key stem falls back to the stem History.
  SaveHistoryToIni(ini, "Plain", "", true, {"x"}, 5, false);
  EXPECT_EQ(ini.ReadSection("Plain"), (QStringList{"History0"}));
}

TEST_F(HistoryTest, SaveToFileRoundTripAndWriteError)
{
  const QString file = Path("settings.ini");
  WriteFileBytes(file, "[Config]\nTop=5\n");
  // Other sections of the file stay, the file gains a [Unicode] section naming its encoding, and
  // the count of 1 keeps only the first entry.
  SaveHistoryToFile(file, "SmtpServer", "", false, {"mail.example.org", "smtp.example.com"}, 1,
                    false);
  const auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadString("Config", "Top", ""), "5");
  EXPECT_EQ(ini.ReadString("Unicode", "Encoding", ""), "UTF-16LE");
  QStringList list;
  LoadHistory(file, "SmtpServer", "", list, false);
  EXPECT_EQ(list, (QStringList{"mail.example.org"}));

  WriteFileBytes(Path("blocker"), "x");
  // A regular file used as a parent folder makes the save fail, and SaveHistory raises EWriteError
  // itself.
  EXPECT_THROW(SaveHistory(Path("blocker/h.ini"), "S", "", false, {"a"}, false), EWriteError);
}

TEST(AddToHistory, Cases)
{
  struct Case {
    const char *name;
    QStringList before;
    QString text;
    int maxCount;
    QStringList after;
  } cases[] = {
      {"empty text changes nothing", {"a", "b"}, "", 5, {"a", "b"}},
      {"third entry moves to the top", {"a", "b", "c", "d"}, "c", 4, {"c", "a", "b", "d"}},
      {"newest spelling wins", {"a", "Beta", "c"}, "BETA", 3, {"BETA", "a", "c"}},
      {"first entry takes the new spelling", {"abc", "x"}, "ABC", 2, {"ABC", "x"}},
      {"new entry in a full list drops the last", {"a", "b", "c"}, "n", 3, {"n", "a", "b"}},
      {"new entry in a short list", {"a"}, "n", 3, {"n", "a"}},
      {"an over-full list loses one entry", {"a", "b", "c", "d"}, "n", 2, {"n", "a", "b", "c"}},
      {"no room at all", {}, "n", 0, {"n"}},
  };
  // Each case runs on a copy of its list. Matching ignores case by default and takes the new
  // spelling. A new entry removes at most one entry from the end: with four entries and a maximum
  // of 2, "n" gives five entries minus one, so four remain. An empty text is ignored.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QStringList list = c.before;
    AddToHistory(list, c.text, c.maxCount);
    EXPECT_EQ(list, c.after);
  }

  QStringList sensitive{"a", "B"};
  // With case-sensitive matching "b" does not match "B", so it is added as a new entry.
  AddToHistory(sensitive, "b", 5, Qt::CaseSensitive);
  EXPECT_EQ(sensitive, (QStringList{"b", "a", "B"}));

  // A full default-length list keeps its size: the new entry goes to the front and the oldest one,
  // the last, drops out.
  QStringList full = Numbered("e", HistoryLength);
  AddToHistoryDefault(full, "new");
  EXPECT_EQ(full.size(), HistoryLength);
  EXPECT_EQ(full.first(), "new");
  EXPECT_EQ(full.last(), "e48");
}

// Only names that start with "Monitor" followed by digits give an index below Count. Each index is
// returned once and in ascending order, though both "monitor00" and "Monitor00" carry 00. With
// Digits 1, "Monitor03" is left out. With Digits 2, "Monitor100" counts, and "Monitor7" is left
// out. A digit run too long for an int is never returned, even with the largest Count.
TEST(NumberedNames, OnlyTheNamesPresentCount)
{
  const QStringList names = {"Config", "Monitor03", "monitor00", "Monitor7",  "Monitor100",
                             "Monitor00", "MonitorX1", "Monitor",   "Monitor99999999999"};
  struct {
    int Digits;
    int Count;
    QList<int> Indices;
  } cases[] = {
      {2, 4, {0, 3}},                             // below Count, each once, ascending
      {2, 101, {0, 3, 100}},                      // more digits than Digits for 100
      {2, std::numeric_limits<int>::max(), {0, 3, 100}},
      {2, 0, {}},
      {2, -5, {}},
      {1, 10, {7}},                               // "Monitor7" is index 7 only with one digit
      {3, 200, {100}},
  };
  // On failure the message carries Digits and Count, since the cases have no names of their own.
  for (const auto &c : cases)
    EXPECT_EQ(NumberedNames(names, "Monitor", c.Digits, c.Count), c.Indices)
        << c.Digits << " " << c.Count;
}
