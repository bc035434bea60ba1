#include "devicebackup/oldercopies.h"

#include "platform/filestatus.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 2026-03-14 12:00:00 UTC.
constexpr int64_t ClaimNoon = 1773489600;

// The device files Given (content index 100 + position), stored as Rules says, with the time
// and size the device gives each (Times, Sizes).
struct ClaimsFixture {
  TStoredNameRules Rules;
  TFolderClaims Claims;
  QList<int64_t> Times, Sizes;

  void Fill(const QStringList &Given, const TFolderClaims::THasCopy &HasOwnCopy = {})
  {
    Claims.Clear(Rules);
    for (int i = 0; i < Given.size(); ++i) {
      TFolderClaims::TFile file;
      file.Index = 100 + i;
      file.Given = Given[i];
      file.Stored = StoredNameOf(file.Given, false, QString(), Rules);
      Claims.Add(file);
    }
    Claims.ClaimNames(HasOwnCopy ? HasOwnCopy : [](const QString &) { return false; });
  }
  // The file whose copy a file of Time and Size under Name is (Listed: the destination lists
  // it under Name letter for letter).
  int Owner(const QString &Name, int64_t Time, int64_t Size, bool Listed = false) const
  {
    platform::FileStatus status;
    status.Mode = S_IFREG | 0644;
    status.WriteTime.tv_sec = Time;
    status.Size = uint64_t(Size);
    return Claims.OwnerOf(
        Name, status,
        [this](int Index, QDateTime &T, int64_t &S) {
          T = QDateTime::fromSecsSinceEpoch(Times[Index - 100], Qt::UTC);
          S = Sizes[Index - 100];
          return true;
        },
        Listed);
  }
};

}  // namespace

// A copy under a name is a file's where it is stored there now and no other file may have left
// one there; else only where its time and size prove it, and never where they fit two files.
TEST(PholixOlderCopies, ACopyIsTheFileItProvesToBe)
{
  ClaimsFixture f;
  f.Times = {ClaimNoon, ClaimNoon + 60};
  f.Sizes = {10, 20};
  // "x (2).pdf" beside "x.pdf" is that file's alone, whatever its time.
  f.Fill({"x.pdf", "x (2).pdf"});
  EXPECT_EQ(f.Owner("x.pdf", 0, 0), 0);
  EXPECT_EQ(f.Owner("x (2).pdf", 0, 0), 1);
  EXPECT_EQ(f.Owner("x (3).pdf", ClaimNoon, 10), 0);
  EXPECT_EQ(f.Owner("y.pdf", ClaimNoon, 10), -1);

  // Two files an older version stored under one safe name: "a_b.txt" and "a_b (2).txt" may be
  // either one's copy.
  f.Fill({"a\\b.txt", "a/b.txt"});
  ASSERT_NE(f.Claims.Files()[0].Stored.Target, "a_b.txt");
  struct Case {
    int64_t Time, Size;
    int Want;
  };
  for (const Case &c :
       {Case{ClaimNoon, 10, 0}, Case{ClaimNoon + 60, 20, 1}, Case{ClaimNoon, 20, -1}, Case{ClaimNoon + 30, 10, -1}}) {
    EXPECT_EQ(f.Owner("a_b.txt", c.Time, c.Size), c.Want) << c.Time << " " << c.Size;
    EXPECT_EQ(f.Owner("a_b (2).txt", c.Time, c.Size), c.Want) << c.Time << " " << c.Size;
  }
  // Time and size that fit both files prove neither.
  f.Sizes = {10, 10};
  f.Times = {ClaimNoon, ClaimNoon};
  EXPECT_EQ(f.Owner("a_b.txt", ClaimNoon, 10), -1);
  // A file with a copy under its own name claims no older name any more: the other one's is
  // proven.
  const QString first = f.Claims.Files()[0].Stored.Target;
  f.Fill({"a\\b.txt", "a/b.txt"}, [&first](const QString &Target) { return Target == first; });
  EXPECT_EQ(f.Owner("a_b.txt", ClaimNoon, 10), 1);
  // A marked name taken later is the file's own from then on.
  f.Fill({"c.txt"});
  const TStoredName marked = StoredNameOf("c.txt", false, QString(), f.Rules, true);
  ASSERT_NE(marked.Target, "c.txt");
  EXPECT_EQ(f.Owner(marked.Target, 0, 0), -1);
  f.Claims.SetStored(0, marked);
  EXPECT_EQ(f.Owner(marked.Target, 0, 0), 0);
}

// The older names a file is looked for under, in order, never its own (as the destination tells
// names apart).
TEST(PholixOlderCopies, OlderNamesLeaveOutTheStoredName)
{
  ClaimsFixture f;
  f.Rules.CaseBlind = true;
  f.Fill({"A.txt", "a\\b.txt"});
  QStringList want;
  for (int n = 2; n <= 9; ++n)
    want << QStringLiteral("A (%1).txt").arg(n);
  TStoredName lower = f.Claims.Files()[0].Stored;
  lower.Target = "a.txt";
  EXPECT_EQ(f.Claims.OlderNames(0, lower), want);
  const QStringList older = f.Claims.OlderNames(1, f.Claims.Files()[1].Stored);
  ASSERT_EQ(older.size(), 9);
  EXPECT_EQ(older.first(), "a_b.txt");
  EXPECT_EQ(older.last(), "a_b (9).txt");
}

// A compressed copy holds the name of its data inside; a plain copy always holds its own.
TEST(PholixOlderCopies, ACompressedCopyHoldsItsName)
{
  REQUIRE_TOOL("gzip");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString plain = WriteFileIn(dir, "x.txt", "data");
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-k"), plain}));
  EXPECT_TRUE(HoldsName(plain + ".gz", ".gz", "x.txt"));
  EXPECT_FALSE(HoldsName(plain + ".gz", ".gz", "y.txt"));
  EXPECT_FALSE(HoldsName(plain, ".gz", "x.txt"));
  EXPECT_FALSE(HoldsName(plain + ".gz", ".zip", "x.txt"));
  EXPECT_TRUE(HoldsName(plain, "", "y.txt"));
}

// On a destination blind to letter case, where no file's time fits the copy (the file changed),
// the name the destination keeps letter for letter tells case twins' copies apart; names that
// meet letter for letter ("a:b.txt" and "a_b.txt" as "a_b.txt") prove nothing.
TEST(PholixOlderCopies, ACaseBlindDestinationsNameTellsCaseTwinsApart)
{
  ClaimsFixture f;
  f.Rules.CaseBlind = true;
  f.Rules.Restricted = true;
  f.Times = {ClaimNoon + 86400, ClaimNoon + 86400};
  f.Sizes = {7, 5};
  f.Fill({"Photo.JPG", "photo.jpg"});
  EXPECT_EQ(f.Owner("Photo.JPG", ClaimNoon, 5, true), 0);
  EXPECT_EQ(f.Owner("photo.jpg", ClaimNoon, 5, true), 1);
  // Not listed under that name: the destination found it under another case.
  EXPECT_EQ(f.Owner("photo.jpg", ClaimNoon, 5, false), -1);
  // The time proves it first.
  EXPECT_EQ(f.Owner("Photo.JPG", ClaimNoon + 86400, 5, true), 1);

  f.Fill({"a:b.txt", "a_b.txt"});
  EXPECT_EQ(f.Owner("a_b.txt", ClaimNoon, 5, true), -1);
}
