/*
 * Checks TTextFilter through table rows and single tests. Each row builds a filter, sets
 * regular-expression use, mode and text in that order, then compares MatchesFilter with an
 * expected result. The tables cover how modes invert or bypass matching, how '+', '!' and empty
 * items combine, how file filters widen extensions, and how expressions search. The single tests
 * cover the text Filter returns after SetFilter, the match-all fallback after a bad pattern, and
 * what Reset, Assign and a changed separator keep or drop.
 */
#include "engine/filters/textfilter.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

namespace {

// Turns a UTF-8 literal into a QString, so table rows can hold plain C strings.
QString U(const char *Utf8) { return QString::fromUtf8(Utf8); }

// ---- Matching -------------------------------------------------------------------------------

struct FilterCase {
  // Text given to SetFilter: read as a regular expression when Regular is true, otherwise as a
  // separator-delimited mask list.
  const char *Text;
  bool Regular;
  // First constructor argument; in a file filter, items without an extension are widened to take
  // any extension.
  bool FileFilter;
  TFilterMode Mode;
  const char *Input;
  // Result MatchesFilter must return for Input.
  bool Expected;
};

// Prints a row in gtest failure messages, with Mode shown as its integer value.
std::ostream &operator<<(std::ostream &Out, const FilterCase &Case)
{
  return Out << (Case.Regular ? "regex \"" : "masks \"") << Case.Text << "\""
             << (Case.FileFilter ? " file filter" : "") << " mode " << int(Case.Mode) << " input \""
             << Case.Input << "\"";
}

class TextFilterTable : public testing::TestWithParam<FilterCase> {};

// Every program creates its filters ignoring case.
TEST_P(TextFilterTable, MatchesAsExpected)
{
  const FilterCase &c = GetParam();
  TTextFilter filter(c.FileFilter, true);
  // SetRegular must come before SetFilter, because Regular decides whether the text goes to the
  // expression or to the mask list; set afterwards, the row's text would sit in the unused slot.
  filter.SetRegular(c.Regular);
  filter.SetMode(c.Mode);
  filter.SetFilter(U(c.Text));
  EXPECT_EQ(filter.MatchesFilter(U(c.Input)), c.Expected);
}

// With fmOff every input passes whatever the filter holds, and fmExclude gives the inverse of
// fmInclude for the same masks. 'a.TXT' passing '*.txt' shows that mask matching ignores case.
INSTANTIATE_TEST_SUITE_P(Modes, TextFilterTable, testing::Values(
    FilterCase{"*.doc", false, false, fmOff, "a.pdf", true},
    FilterCase{"^x$", true, false, fmOff, "abc", true},
    FilterCase{"*.doc|*.txt", false, false, fmInclude, "a.TXT", true},
    FilterCase{"*.doc|*.txt", false, false, fmInclude, "a.pdf", false},
    FilterCase{"*.doc|*.txt", false, false, fmExclude, "a.TXT", false},
    FilterCase{"*.doc|*.txt", false, false, fmExclude, "a.pdf", true}), PrintedCaseName());

// A '+' item must match for a name to pass, and a matching '!' item rejects it, so 'temp1.txt'
// fails despite '*.txt'. A list of only '!' items passes everything it does not exclude. '*' also
// spans '/', and a list with no real item, such as '', '|' or a lone '+', passes all input.
INSTANTIATE_TEST_SUITE_P(MaskLists, TextFilterTable, testing::Values(
    FilterCase{"+*.txt|!temp*", false, true, fmInclude, "notes.txt", true},
    FilterCase{"+*.txt|!temp*", false, true, fmInclude, "temp1.txt", false},
    FilterCase{"+*.txt|!temp*", false, true, fmInclude, "notes.doc", false},
    FilterCase{"!*.tmp", false, false, fmInclude, "a.tmp", false},
    FilterCase{"!*.tmp", false, false, fmInclude, "a.doc", true},
    FilterCase{"+*.txt|", false, false, fmInclude, "a.txt", true},
    FilterCase{"+*.txt|", false, false, fmInclude, "a.doc", false},
    FilterCase{"docs*", false, false, fmInclude, "docs/sub/a.txt", true},
    FilterCase{"", false, false, fmInclude, "anything", true},
    FilterCase{"|", false, false, fmInclude, "anything", true},
    FilterCase{"+", false, false, fmInclude, "anything", true}), PrintedCaseName());

// Empty items are ignored: a list that begins with the separator does not pass everything, and
// in a file filter an empty item does not become a mask for names that begin with a dot.
INSTANTIATE_TEST_SUITE_P(EmptyItems, TextFilterTable, testing::Values(
    FilterCase{"|*.txt", false, false, fmInclude, "a.pdf", false},
    FilterCase{"|*.txt", false, false, fmInclude, "a.txt", true},
    FilterCase{"|*.txt", false, false, fmExclude, "a.pdf", true},
    FilterCase{"|*.txt", false, true, fmInclude, "a.pdf", false},
    FilterCase{"|*.txt", false, true, fmInclude, ".profile", false},
    FilterCase{"*.doc||*.txt", false, true, fmInclude, ".profile", false},
    FilterCase{"*.doc||*.txt", false, true, fmInclude, "a.doc", true}), PrintedCaseName());

// File filters: an item without extension takes any extension or none, an item ending with "."
// takes names without extension only. Filters that are not file filters keep masks literal.
INSTANTIATE_TEST_SUITE_P(FileNames, TextFilterTable, testing::Values(
    FilterCase{"readme", false, true, fmInclude, "readme", true},
    FilterCase{"readme", false, true, fmInclude, "README.md", true},
    FilterCase{"readme", false, true, fmInclude, "readme2.txt", false},
    FilterCase{"readme", false, false, fmInclude, "readme.md", false},
    FilterCase{"*", false, true, fmInclude, "Makefile", true},
    FilterCase{"*.", false, true, fmInclude, "Makefile", true},
    FilterCase{"*.", false, true, fmInclude, "make.bat", false},
    FilterCase{"*.", false, false, fmInclude, "Makefile", false},
    FilterCase{"!*.|*.txt", false, true, fmInclude, "Makefile", false},
    FilterCase{"!*.", false, true, fmInclude, "make.bat", true},
    FilterCase{"name.", false, true, fmInclude, "NAME", true},
    FilterCase{"*.txt", false, true, fmInclude, "a.txt.gz", false}), PrintedCaseName());

// Expressions search anywhere in the input unless anchored and ignore case here. They are not
// widened in file filters, so 'readme' still matches 'readme', and an empty expression matches
// everything.
INSTANTIATE_TEST_SUITE_P(RegularExpressions, TextFilterTable, testing::Values(
    FilterCase{"\\.TXT$", true, false, fmInclude, "a.txt", true},
    FilterCase{"\\.TXT$", true, false, fmInclude, "a.txt.gz", false},
    FilterCase{"\\.TXT$", true, false, fmExclude, "a.txt.gz", true},
    FilterCase{"ab", true, false, fmInclude, "xxABYY", true},
    FilterCase{"^ab", true, false, fmInclude, "xxab", false},
    FilterCase{"sub/", true, true, fmInclude, "dir/sub/x", true},
    FilterCase{"readme", true, true, fmInclude, "readme", true},
    FilterCase{"", true, false, fmInclude, "x", true},
    FilterCase{"\\d{4}-\\d\\d", true, false, fmInclude, "log-2024-05.txt", true}), PrintedCaseName());

// ---- Setting the filter text ----------------------------------------------------------------

TEST(TextFilter, FileFilterGivesItemsWithoutExtensionAnyExtension)
{
  // Filter returns the text after widening: 'temp*' becomes 'temp*.*' and a bare '*' becomes
  // '*.*'. Items ending in '.' or already holding an extension stay as they are, and empty items
  // are kept as written.
  TTextFilter file(true, true);
  file.SetFilter(QStringLiteral("+*.txt|!temp*"));
  EXPECT_EQ(file.Filter(), QStringLiteral("+*.txt|!temp*.*"));
  file.SetFilter(QStringLiteral("readme|*.|name.|*"));
  EXPECT_EQ(file.Filter(), QStringLiteral("readme.*|*.|name.|*.*"));
  file.SetFilter(QStringLiteral("|*.txt"));
  EXPECT_EQ(file.Filter(), QStringLiteral("|*.txt"));
  // An empty text is stored as the match-all mask '*', which is not widened.
  file.SetFilter(QString());
  EXPECT_EQ(file.Filter(), QStringLiteral("*"));

  TTextFilter plain(false, true);
  plain.SetFilter(QStringLiteral("readme|temp*"));
  // Outside file filters the text is stored unchanged.
  EXPECT_EQ(plain.Filter(), QStringLiteral("readme|temp*"));
}

TEST(TextFilter, InvalidRegularExpressionLeavesMatchAll)
{
  TTextFilter filter(false, true);
  filter.SetRegular(true);
  filter.SetMode(fmInclude);
  filter.SetFilter(QStringLiteral("\\.doc$"));
  // The bad expression throws. The filter is left holding MatchAll's '.' rather than the earlier
  // '\\.doc$', and the mode is untouched, so every name now passes.
  try {
    filter.SetFilter(QStringLiteral("("));
    FAIL() << "no EFilterError";
  } catch (const EFilterError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Illegal regular expression!"));
  }
  EXPECT_EQ(filter.Filter(), QStringLiteral("."));
  EXPECT_EQ(filter.Mode(), fmInclude);
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("a.pdf")));
}

TEST(TextFilter, InvalidMaskLeavesMatchAll)
{
  for (bool fileFilter : {false, true}) {
    SCOPED_TRACE(fileFilter);
    TTextFilter filter(fileFilter, true);
    filter.SetMode(fmExclude);
    filter.SetFilter(QStringLiteral("*.doc"));
    try {
      // '[abc' is an unclosed set, so the whole list is rejected, not just that item. The filter
      // drops to '*' in both kinds, and under fmExclude every name then fails, even one without an
      // extension.
      filter.SetFilter(QStringLiteral("*.txt|[abc"));
      FAIL() << "no EFilterError";
    } catch (const EFilterError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Illegal mask!"));
    }
    EXPECT_EQ(filter.Filter(), QStringLiteral("*"));
    EXPECT_EQ(filter.Mode(), fmExclude);
    EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("a.doc")));
    EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("Makefile")));
  }
}

// The regular expression and the mask list are kept apart; Regular chooses which one is read,
// set and used.
TEST(TextFilter, RegularChoosesBetweenExpressionAndMaskList)
{
  TTextFilter filter(false, true);
  // MatchAll depends on Regular: '*' for masks, '.' for expressions.
  EXPECT_EQ(filter.MatchAll(), QStringLiteral("*"));
  filter.SetMode(fmInclude);
  filter.SetRegular(true);
  EXPECT_EQ(filter.MatchAll(), QStringLiteral("."));
  filter.SetFilter(QStringLiteral("^a"));
  filter.SetRegular(false);
  // This sets the mask list while '^a' stays stored as the expression. Switching Regular back and
  // forth changes which one Filter returns and MatchesFilter uses.
  filter.SetFilter(QStringLiteral("*.doc"));

  EXPECT_EQ(filter.Filter(), QStringLiteral("*.doc"));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("x.doc")));
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("a.txt")));
  filter.SetRegular(true);
  EXPECT_EQ(filter.Filter(), QStringLiteral("^a"));
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("x.doc")));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("a.txt")));
}

TEST(TextFilter, CaseOptionAppliesToRegularExpressionsOnly)
{
  // The second argument false turns off ignore case, yet '*.TXT' still matches 'a.txt', while the
  // expression matches only the exact case.
  TTextFilter filter(false, false);
  filter.SetMode(fmInclude);
  filter.SetFilter(QStringLiteral("*.TXT"));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("a.txt")));
  filter.SetRegular(true);
  filter.SetFilter(QStringLiteral("\\.TXT$"));
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("a.txt")));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("a.TXT")));
}

TEST(TextFilter, ResetKeepsExpressionAndSeparator)
{
  TTextFilter filter(false, true);
  filter.SetSeparator(u';');
  filter.SetRegular(true);
  filter.SetFilter(QStringLiteral("^a"));
  filter.SetMode(fmExclude);

  // Reset returns to masks, fmOff and the match-all list. The stored expression reappears once
  // Regular is set again.
  filter.Reset();
  EXPECT_FALSE(filter.Regular());
  EXPECT_EQ(filter.Mode(), fmOff);
  EXPECT_EQ(filter.Filter(), QStringLiteral("*"));
  EXPECT_EQ(filter.Separator(), QChar(u';'));
  filter.SetRegular(true);
  EXPECT_EQ(filter.Filter(), QStringLiteral("^a"));
}

TEST(TextFilter, AssignCopiesSettingsButNotExpressionOrKind)
{
  TTextFilter source(false, true);
  source.SetSeparator(u';');
  source.SetFilter(QStringLiteral("readme;*.txt"));
  source.SetRegular(true);
  source.SetFilter(QStringLiteral("^src"));
  source.SetMode(fmInclude);

  TTextFilter target(true, false);
  target.SetRegular(true);
  target.SetFilter(QStringLiteral("^dst"));
  // Assign takes Regular, Mode, Separator and the mask list from source. Target keeps its own
  // expression and its constructor flags for file filter and case.
  target.Assign(source);

  EXPECT_TRUE(target.Regular());
  EXPECT_EQ(target.Mode(), fmInclude);
  EXPECT_EQ(target.Separator(), QChar(u';'));
  EXPECT_EQ(target.Filter(), QStringLiteral("^dst"));
  EXPECT_TRUE(target.IsFileFilter());
  EXPECT_FALSE(target.IgnoreCase());
  target.SetRegular(false);
  // The copied list is not widened even though target is a file filter, so 'readme' matches only
  // itself and 'readme.md' fails. 'a.TXT' still passes with ignore case off, because masks ignore
  // case.
  EXPECT_EQ(target.Filter(), QStringLiteral("readme;*.txt"));
  EXPECT_TRUE(target.MatchesFilter(QStringLiteral("readme")));
  EXPECT_TRUE(target.MatchesFilter(QStringLiteral("a.TXT")));
  EXPECT_FALSE(target.MatchesFilter(QStringLiteral("readme.md")));
}

// A list set with one separator may hold items that are malformed once it is cut at another:
// such an item matches nothing, and negating it does not turn that into a match.
TEST(TextFilter, MalformedItemMatchesNothingEvenWhenNegated)
{
  TTextFilter filter(false, true);
  filter.SetMode(fmInclude);
  filter.SetSeparator(u';');
  // With ';' as separator this is one negated item whose set is [x|y], so 'abc' passes and 'yz' is
  // excluded.
  filter.SetFilter(QStringLiteral("![x|y]z"));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("abc")));
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("yz")));

  // Changing the separator re-cuts the stored text into '![x' and 'y]z' without calling SetFilter
  // again. The first item is malformed and matches nothing, so only 'y]z' passes.
  filter.SetSeparator(u'|');
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("abc")));
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("y]z")));
}

}  // namespace
