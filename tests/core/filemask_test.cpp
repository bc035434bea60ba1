#include "core/filemask.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <ostream>

namespace {

struct MaskCase {
  const char *Mask;
  const char *Name;
  bool Expected;
};

std::ostream &operator<<(std::ostream &Out, const MaskCase &Case)
{
  return Out << "mask \"" << Case.Mask << "\" name \"" << Case.Name << "\"";
}

class FileMaskMatch : public testing::TestWithParam<MaskCase> {};

TEST_P(FileMaskMatch, MatchesAsExpected)
{
  const MaskCase &c = GetParam();
  const QString mask = QString::fromUtf8(c.Mask);
  const QString name = QString::fromUtf8(c.Name);
  EXPECT_TRUE(IsValidMask(mask));
  EXPECT_EQ(MatchesMask(name, mask), c.Expected);
  // A parsed mask gives the same answer on repeated use.
  const TFileMask parsed(mask);
  EXPECT_EQ(parsed.Matches(name), c.Expected);
  EXPECT_EQ(parsed.Matches(name), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Wildcards, FileMaskMatch, testing::Values(
    MaskCase{"", "", true},
    MaskCase{"", "a", false},
    MaskCase{"*", "", true},
    MaskCase{"a?c", "abc", true},
    MaskCase{"a?c", "ac", false},
    MaskCase{"a?c", "abbc", false},
    MaskCase{"a*", "ba", false},
    MaskCase{"*ab", "aab", true},
    MaskCase{"a*b*c", "abxbyc", true},
    MaskCase{"a*b*c", "abxbyd", false},
    MaskCase{"*a*b", "aaab", true},
    MaskCase{"a**b", "ab", true},
    MaskCase{"*.txt", "a.txt.gz", false},
    MaskCase{"*.bak-*", "report.doc.bak-3", true},
    MaskCase{"*%*%*", "/data/%DATE%/", true},
    MaskCase{"*%*%*", "/data/%DATE/", false},
    MaskCase{"BD*", "Old", false},
    MaskCase{"??", "ab", true},
    MaskCase{"??", "abc", false},
    MaskCase{"a\\b", "a\\b", true}), PrintedCaseName());

// "*" and "?" cross "/": masks are matched against relative paths as well as names.
INSTANTIATE_TEST_SUITE_P(Slashes, FileMaskMatch, testing::Values(
    MaskCase{"*", "dir/sub/file", true},
    MaskCase{"Docs/*", "Docs/sub/file.txt", true},
    MaskCase{"dir*file", "dir/sub/file", true},
    MaskCase{"a?b", "a/b", true}), PrintedCaseName());

INSTANTIATE_TEST_SUITE_P(Case, FileMaskMatch, testing::Values(
    MaskCase{"*.txt", "NOTES.TXT", true},
    MaskCase{"*.TXT", "notes.txt", true},
    MaskCase{"ä*", "ÄRGER", true}), PrintedCaseName());

INSTANTIATE_TEST_SUITE_P(Sets, FileMaskMatch, testing::Values(
    MaskCase{"[abc]*", "Beta", true},
    MaskCase{"[abc]*", "delta", false},
    MaskCase{"[a-c]x", "Bx", true},
    MaskCase{"[A-C]x", "bx", true},
    MaskCase{"[a-cx-z]", "y", true},
    MaskCase{"[!a-c]x", "dx", true},
    MaskCase{"[!a-c]x", "Bx", false},
    MaskCase{"[!a-c]x", "x", false},
    MaskCase{"[]]", "]", true},
    MaskCase{"[!]]", "]", false},
    MaskCase{"[!]]", "x", true},
    MaskCase{"[a-]", "-", true},
    MaskCase{"[-a]", "-", true},
    MaskCase{"[*?]", "?", true},
    MaskCase{"[*?]", "a", false},
    MaskCase{"a]", "a]", true}), PrintedCaseName());

// A character outside the basic plane is one character, for "?" and in sets.
INSTANTIATE_TEST_SUITE_P(Surrogates, FileMaskMatch, testing::Values(
    MaskCase{"?", "😀", true},
    MaskCase{"??", "😀", false},
    MaskCase{"[😀]x", "😀x", true},
    MaskCase{"[😀-😂]", "😁", true},
    MaskCase{"*😀", "a😀", true}), PrintedCaseName());

// Decision: a mask ending in ".*" also takes a name without extension when the mask in front of
// ".*" matches the whole name. So "*.*" matches every name, and the ".*" that file filters add to
// an item such as "readme" keeps matching the plain name "readme". A set asks for a real dot.
INSTANTIATE_TEST_SUITE_P(AnyExtension, FileMaskMatch, testing::Values(
    MaskCase{"*.*", "Makefile", true},
    MaskCase{"*.*", "a.b", true},
    MaskCase{"*.*", "", true},
    MaskCase{"*.*", "dir.d/Makefile", true},
    MaskCase{"readme.*", "readme", true},
    MaskCase{"readme.*", "README.md", true},
    MaskCase{"readme.*", "readmex", false},
    MaskCase{"readme.*", "readme2.txt", false},
    MaskCase{"r?.*", "r.", false},
    MaskCase{"*[.]*", "Makefile", false},
    MaskCase{"*[.]*", "make.bat", true},
    MaskCase{"*.", "Makefile", false},
    MaskCase{"*.", "name.", true}), PrintedCaseName());

TEST(FileMask, MalformedMasksAreRejectedAndMatchNothing)
{
  for (const char *mask : {"[abc", "[", "*.[t", "[]", "[!]", "[z-a]", "x[a-"}) {
    SCOPED_TRACE(mask);
    EXPECT_FALSE(IsValidMask(QString::fromUtf8(mask)));
    EXPECT_FALSE(MatchesMask(QString::fromUtf8(mask), QString::fromUtf8(mask)));
    EXPECT_FALSE(MatchesMask(QStringLiteral("abc"), QString::fromUtf8(mask)));
  }
}

TEST(FileMask, HasFileExtensionLooksBehindTheLastSlash)
{
  EXPECT_TRUE(HasFileExtension(u"a.txt"));
  EXPECT_TRUE(HasFileExtension(u"name."));
  EXPECT_TRUE(HasFileExtension(u".profile"));
  EXPECT_FALSE(HasFileExtension(u"Makefile"));
  EXPECT_FALSE(HasFileExtension(u"dir.d/Makefile"));
  EXPECT_FALSE(HasFileExtension(u""));
}

// Many stars against a long name that almost matches: matching must stay polynomial.
TEST(FileMask, PathologicalMasksFinishQuickly)
{
  const QString name(200000, u'a');
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(MatchesMask(name, u"*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchesMask(name + u'b', u"*a*a*a*a*a*b"));
  EXPECT_FALSE(MatchesMask(name, u"*aaaaaaaaab"));
  EXPECT_FALSE(MatchesMask(name, u"*a*a*a*a*a*b.*"));
  EXPECT_LT(timer.elapsed(), 2000);
}

}  // namespace
