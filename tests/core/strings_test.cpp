/*
 * Table-driven checks of the string helpers. They cover case-insensitive 1-based search, character
 * edits, integer parsing in decimal, hex, octal and binary with 64-bit two's-complement wrap,
 * token readers that consume from the front of their argument, quoting, command-line option
 * recognition, and integer formatting with grouping. Most tests loop over a struct array and
 * stream the input into the failure message, so a failing row names itself. The parser tests seed
 * the output with 12345 to show that a rejected text leaves it untouched.
 */
#include "core/strings.h"

#include "core/exceptions.h"
#include "core/translation.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <limits>

namespace {

constexpr qint64 Int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

// The literals are UTF-8 bytes, so converting them with fromUtf8 keeps characters such as "ä" and
// "ß" intact.
QString U(const char *Utf8) { return QString::fromUtf8(Utf8); }

}  // namespace

// ---- Search ---------------------------------------------------------------------------------

TEST(StringsSearch, TextPosIgnoresCase)
{
  // Positions are 1-based and 0 means not found, so "B" in "abc" is at 2.
  EXPECT_EQ(TextPos(U("B"), U("abc")), 2);
  EXPECT_EQ(TextPos(U("ABC"), U("xabc")), 2);
  EXPECT_EQ(TextPos(U("ä"), U("HÄUSER")), 2);
  EXPECT_EQ(TextPos(U("x"), U("abc")), 0);
  // An empty needle gives 0, not 1.
  EXPECT_EQ(TextPos(U(""), U("abc")), 0);
  EXPECT_EQ(TextPos(U("abcd"), U("abc")), 0);
}

TEST(StringsSearch, TextPosExSearchesFromOffset)
{
  // The offset is 1-based and a match at the offset itself counts: offset 1 finds the first "a",
  // offset 4 the last.
  EXPECT_EQ(TextPosEx(U("a"), U("abca"), 1), 1);
  EXPECT_EQ(TextPosEx(U("A"), U("abca"), 2), 4);
  EXPECT_EQ(TextPosEx(U("a"), U("abca"), 4), 4);
  EXPECT_EQ(TextPosEx(U("b"), U("abca"), 3), 0);
  // Offset 0 and an offset past the end (5 for four characters) both give 0 without searching.
  EXPECT_EQ(TextPosEx(U("a"), U("abca"), 0), 0);
  EXPECT_EQ(TextPosEx(U("a"), U("abca"), 5), 0);
}

// Upper-casing turns the sharp s into two letters; positions must still count in the source.
TEST(StringsSearch, PositionsStayInSourceWhenUpperCaseGrows)
{
  // Upper-cased, "straße x" is "STRASSE X" with the "X" at 9, but the result must be its source
  // position 8.
  EXPECT_EQ(TextPos(U("X"), U("straße x")), 8);
  // The "SS" comes from the single "ß" at source position 5, and the match is reported there.
  EXPECT_EQ(TextPos(U("SSE"), U("straße")), 5);
  EXPECT_EQ(TextPosEx(U("e"), U("straße e"), 7), 8);
  EXPECT_EQ(TextPosEx(U("e"), U("straße e"), 6), 6);
}

// ---- Simple edits ---------------------------------------------------------------------------

TEST(StringsEdits, RemoveAndReplace)
{
  EXPECT_EQ(RemoveChars(U("a-b_c-"), U("-_")), U("abc"));
  EXPECT_EQ(RemoveChars(U(""), U("x")), U(""));
  EXPECT_EQ(RemoveChars(U("abc"), U("")), U("abc"));
  // Only the space character is removed; the tab stays.
  EXPECT_EQ(RemoveSpaces(U(" a b\tc ")), U("ab\tc"));
  EXPECT_EQ(ReplaceChar(U("a\\b\\c"), QLatin1Char('\\'), QLatin1Char('/')), U("a/b/c"));
  EXPECT_EQ(RemoveLeadingChars(U("00120"), QLatin1Char('0')), U("120"));
  // Stripping every leading zero of "000" leaves an empty string, not "0".
  EXPECT_EQ(RemoveLeadingChars(U("000"), QLatin1Char('0')), U(""));
  // Every trailing repeat is stripped, while a leading backslash (next line) is left alone.
  EXPECT_EQ(RemoveTrailingChars(U("a\\\\"), QLatin1Char('\\')), U("a"));
  EXPECT_EQ(RemoveTrailingChars(U("\\a"), QLatin1Char('\\')), U("\\a"));
  EXPECT_EQ(AddLeadingChars(U("7"), QLatin1Char('0'), 3), U("007"));
  // The count is a minimum width, so a longer string is not cut.
  EXPECT_EQ(AddLeadingChars(U("1234"), QLatin1Char('0'), 3), U("1234"));
  EXPECT_EQ(AddLeadingChars(U(""), QLatin1Char('x'), 2), U("xx"));
  EXPECT_TRUE(IsEmptyStr(U("")));
  EXPECT_FALSE(IsEmptyStr(U(" ")));
}

TEST(StringsEdits, ConvertCaseModes)
{
  // Mode 1 lowers and mode 2 raises case; any other mode, here 0 and 3, returns the text
  // unchanged.
  EXPECT_EQ(ConvertCase(U("AbÄ"), 1), U("abä"));
  EXPECT_EQ(ConvertCase(U("AbÄ"), 2), U("ABÄ"));
  EXPECT_EQ(ConvertCase(U("AbÄ"), 0), U("AbÄ"));
  EXPECT_EQ(ConvertCase(U("AbÄ"), 3), U("AbÄ"));
}

TEST(StringsEdits, CharStringTakesAnyCount)
{
  EXPECT_EQ(CharString(QLatin1Char('x'), 3), U("xxx"));
  const QString Long = CharString(QLatin1Char('-'), 300);
  EXPECT_EQ(Long.size(), 300);
  EXPECT_EQ(Long.count(QLatin1Char('-')), 300);
  EXPECT_EQ(CharString(QLatin1Char('x'), 0), U(""));
  // A negative count gives an empty string, the same as zero.
  EXPECT_EQ(CharString(QLatin1Char('x'), -5), U(""));
}

TEST(StringsEdits, RemoveDots)
{
  // Every "." is removed wherever it stands, and no other character is touched.
  struct Case {
    const char *S, *Result;
  } cases[] = {{"1.2.3", "123"}, {"...", ""}, {"", ""}, {"no dots", "no dots"},
               {".bak-1.", "bak-1"}, {"a,b;c", "a,b;c"}};
  for (const Case &c : cases)
    EXPECT_EQ(RemoveDots(U(c.S)), U(c.Result)) << c.S;
}

TEST(StringsEdits, SpacesIndentByN)
{
  const struct {
    int N;
    const char *Result;
  } cases[] = {{2, "  "}, {1, " "}, {0, ""}, {-3, ""}, {-2147483647 - 1, ""}};
  for (const auto &c : cases)
    EXPECT_EQ(Spaces(c.N), QString::fromLatin1(c.Result)) << c.N;
  EXPECT_EQ(Spaces(200), QString(200, QLatin1Char(' ')));
}

// ---- Integer conversion ---------------------------------------------------------------------

TEST(StringsParsers, StrToInt64Accepts)
{
  const struct {
    const char *Text;
    qint64 Value;
  } Cases[] = {
      {"0", 0},
      {"  42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", Int64Max},
      {"-9223372036854775808", Int64Min},
      {"$ff", 255},
      {"$FF", 255},
      {"-$10", -16},
      {" +$1", 1},
      {"$7FFFFFFFFFFFFFFF", Int64Max},
      {"$8000000000000000", Int64Min},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"-$8000000000000000", Int64Min},
  };
  for (const auto &C : Cases) {
    qint64 Value = 12345;
    EXPECT_TRUE(TryStrToInt64(U(C.Text), Value)) << C.Text;
    EXPECT_EQ(Value, C.Value) << C.Text;
  }
}

TEST(StringsParsers, StrToInt64Rejects)
{
  // The rejected texts are a lone sign or "$", decimal overflow by one either way, a 17th hex
  // digit, a "0x" prefix, hex digits without "$", trailing or inner blanks, a tab as leading
  // space, a sign after "$", doubled signs, fractions and exponents.
  const char *Cases[] = {
      "", " ", "-", "+", "$", "-$",
      "9223372036854775808", "-9223372036854775809", "99999999999999999999",
      "$10000000000000000",  // 17 hex digits
      "0xff", "x10", "ff", "12 ", "1 2", "12a", "$-1", "--1", "+-1", "\t5", "1.5", "1e3",
  };
  for (const char *C : Cases) {
    qint64 Value = 12345;
    EXPECT_FALSE(TryStrToInt64(U(C), Value)) << '"' << C << '"';
    EXPECT_EQ(Value, 12345) << C;
  }
  qint64 Value = 12345;
  // Full-width digits count as digits in Unicode but are rejected here.
  EXPECT_FALSE(TryStrToInt64(U("１２"), Value));  // only ASCII digits
}

// ---- Token readers --------------------------------------------------------------------------

TEST(StringsTokens, ReadNextStrWalksList)
{
  QString S = U("a,b,c");
  // Returns the text before the first delimiter and removes it, together with the delimiter, from
  // S.
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U("a"));
  EXPECT_EQ(S, U("b,c"));
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U("b"));
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U("c"));
  EXPECT_TRUE(S.isEmpty());
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U(""));

  S = U(" a ,,b");
  // The token is not trimmed, and the empty piece between two commas comes back as "".
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U(" a "));  // no trimming
  EXPECT_EQ(ReadNextStr(S, QLatin1Char(',')), U(""));
  EXPECT_EQ(S, U("b"));

  S = U("x;y");
  // GetFirstStr returns the same first token but leaves its argument alone; without a delimiter it
  // returns the whole text.
  EXPECT_EQ(GetFirstStr(S, QLatin1Char(';')), U("x"));
  EXPECT_EQ(GetFirstStr(U("xy"), QLatin1Char(';')), U("xy"));
  EXPECT_EQ(S, U("x;y"));
}

TEST(StringsTokens, ReadNextIntSetReadsNumbersAndDelimiters)
{
  QString S = U("  12;-3,$ff,  7");
  bool Error = false;
  // Any character of the set ends a token, blanks before a number are skipped, and "$" hex is
  // accepted; the default -1 is never returned because every token is valid.
  EXPECT_EQ(ReadNextIntSet(S, U(",;"), -1, Error), 12);
  // Blanks after a delimiter stay in S until the next read skips them.
  EXPECT_EQ(S, U("-3,$ff,  7"));
  EXPECT_EQ(ReadNextIntSet(S, U(",;"), -1, Error), -3);
  EXPECT_EQ(ReadNextIntSet(S, U(",;"), -1, Error), 255);
  EXPECT_EQ(ReadNextIntSet(S, U(",;"), -1, Error), 7);
  EXPECT_TRUE(S.isEmpty());
  EXPECT_FALSE(Error);
}

TEST(StringsTokens, ReadNextIntErrorFlagIsStickyAndEmptyLeavesIt)
{
  bool Error = false;
  QString S = U("x5 8");
  // "x5" is no number: the default comes back, the flag is set, and the token is still consumed up
  // to the blank.
  EXPECT_EQ(ReadNextIntChecked(S, QLatin1Char(' '), 99, Error), 99);
  EXPECT_TRUE(Error);
  EXPECT_EQ(S, U("8"));
  // A good number afterwards does not clear the flag.
  EXPECT_EQ(ReadNextIntChecked(S, QLatin1Char(' '), 99, Error), 8);
  EXPECT_TRUE(Error);

  // Empty (or blank-only) text gives the default and leaves the flag as it was.
  for (const bool Initial : {false, true}) {
    for (const char *Text : {"", "   "}) {
      bool Flag = Initial;
      QString Empty = U(Text);
      // Blank-only text returns the default whether the flag was false or true, and never writes
      // the flag.
      EXPECT_EQ(ReadNextIntChecked(Empty, QLatin1Char(','), 5, Flag), 5);
      EXPECT_EQ(Flag, Initial);
    }
  }

  // An empty token and a token with a trailing blank are errors.
  Error = false;
  S = U(",4");
  // An empty first token is an error that returns the default.
  EXPECT_EQ(ReadNextIntChecked(S, QLatin1Char(','), 0, Error), 0);
  EXPECT_TRUE(Error);
  Error = false;
  S = U("4 ,5");
  // Leading blanks are skipped, but a blank after the digits makes "4 " an error; S still moves
  // past the delimiter.
  EXPECT_EQ(ReadNextIntChecked(S, QLatin1Char(','), 0, Error), 0);
  EXPECT_TRUE(Error);
  EXPECT_EQ(S, U("5"));
}

TEST(StringsTokens, ReadNextIntWithBlank)
{
  QString S = U("3 -4 junk");
  EXPECT_EQ(ReadNextInt(S, QLatin1Char(' '), 0), 3);
  EXPECT_EQ(ReadNextInt(S, QLatin1Char(' '), 0), -4);
  // ReadNextInt has no error flag: "junk" just gives the default 77 and is consumed.
  EXPECT_EQ(ReadNextInt(S, QLatin1Char(' '), 77), 77);
  EXPECT_TRUE(S.isEmpty());
}

TEST(StringsTokens, ReadNextQuotedStrTable)
{
  const struct {
    const char *Input;
    char Delim;
    QStringList Tokens;
  } Cases[] = {
      {"\"a b\", c", ',', {"a b", "c"}},
      {"\"a b\" c d", ' ', {"a b", "c", "d"}},
      {"\"a,b\" , c", ',', {"a,b", "c"}},
      {"\"a\"\"b\",x", ',', {"a\"b", "x"}},
      {"\"\",x", ',', {"", "x"}},
      {"\"\" ,x", ',', {"", "x"}},
      {"\"a\" \"b\",c", ',', {"\"a\" \"b\"", "c"}},  // not properly enclosed: kept
      {"\"abc", ',', {"\"abc"}},                      // no closing quote: kept
      {"\"a\"\"\"", ',', {"a\""}},
      {"plain, \"q\"", ',', {"plain", "q"}},
      {"a,,b", ',', {"a", "", "b"}},
      {"   ", ',', {""}},
  };
  // The table rows show the quoting rule. A quoted token may be followed only by blanks and then
  // the delimiter or the end, and a doubled quote inside it becomes one quote. Anything else, such
  // as two quoted parts or a missing closing quote, comes back as raw text.
  for (const auto &C : Cases) {
    QString S = U(C.Input);
    QStringList Got;
    do {
      Got << ReadNextQuotedStr(S, QLatin1Char(C.Delim), QLatin1Char('"'));
    } while (!S.isEmpty() && Got.size() < 10);
    EXPECT_EQ(Got, C.Tokens) << C.Input;
  }
}

TEST(StringsTokens, SplitQuotedToLinesCountsTokens)
{
  const struct {
    const char *Input;
    char Delim;
    const char *Text;
    int Count;
  } Cases[] = {
      {"\"a b\" c d", ' ', "a b\r\nc\r\nd", 3},
      {"one", ' ', "one", 1},
      {"", ' ', "", 0},
      {",a", ',', "\r\na", 1},  // the empty first token does not count
      {"a,", ',', "a", 1},
      {"a,,b", ',', "a\r\n\r\nb", 3},
  };
  for (const auto &C : Cases) {
    int Count = -1;
    const QString Input = U(C.Input);
    EXPECT_EQ(SplitQuotedToLines(Input, QLatin1Char(C.Delim), QLatin1Char('"'), Count), U(C.Text))
        << C.Input;
    EXPECT_EQ(Count, C.Count) << C.Input;
    // The input is passed as const and must come back unchanged.
    EXPECT_EQ(Input, U(C.Input));
  }
}

TEST(StringsTokens, ExtractQuotedSubStrWalksPlaceholders)
{
  // With 1-based indexes, the first "%" is at 2 and closes at 7, so Pos moves to 8; the next pair
  // spans 9 to 11, and Pos moves to 12.
  const QString S = U("x%name%y%z%w%");
  int Pos = 1;
  EXPECT_EQ(ExtractQuotedSubStr(S, QLatin1Char('%'), Pos), U("%name%"));
  EXPECT_EQ(Pos, 8);
  EXPECT_EQ(ExtractQuotedSubStr(S, QLatin1Char('%'), Pos), U("%z%"));
  EXPECT_EQ(Pos, 12);
  // Only an opening "%" is left: nothing, and Pos stays.
  EXPECT_EQ(ExtractQuotedSubStr(S, QLatin1Char('%'), Pos), U(""));
  EXPECT_EQ(Pos, 12);

  // A start beyond the text gives an empty result and leaves Pos untouched.
  Pos = 5;
  EXPECT_EQ(ExtractQuotedSubStr(U("abc"), QLatin1Char('%'), Pos), U(""));
  EXPECT_EQ(Pos, 5);
  Pos = 0;
  EXPECT_EQ(ExtractQuotedSubStr(U("%%"), QLatin1Char('%'), Pos), U("%%"));
  // Pos 0 is treated as the start, and the result ends at 2, so Pos becomes 3.
  EXPECT_EQ(Pos, 3);
}

// ---- Quoting --------------------------------------------------------------------------------

TEST(StringsQuoting, QuoteIfNeededTable)
{
  // Text is quoted when it holds any of the characters, and always when the set is empty. Inner
  // quotes are doubled only when the text gets quoted, and empty text is never quoted.
  const struct {
    const char *S, *Chars, *Expected;
  } Cases[] = {
      {"a b", " ", "\"a b\""},
      {"ab", " ", "ab"},
      {"ab", "", "\"ab\""},
      {"", "", ""},
      {"", " ", ""},
      {"say \"hi\" now", " ", "\"say \"\"hi\"\" now\""},
      {"a\"b", "", "\"a\"\"b\""},
      {"a\"b", " ", "a\"b"},
      {"a,b", " ,", "\"a,b\""},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(QuoteIfNeeded(U(C.S), U(C.Chars)), U(C.Expected)) << C.S;
}

// ---- Command-line options -------------------------------------------------------------------

TEST(StringsOptions, OptionMatchesAbbreviations)
{
  // The parameter must be a case-insensitive prefix of the option name, and the empty parameter
  // matches; "orce" shows that a match in the middle does not count.
  const struct {
    const char *Param;
    bool Match;
  } Cases[] = {
      {"f", true},     {"fo", true},     {"for", true},  {"force", true}, {"FORCE", true},
      {"Fo", true},    {"forced", false}, {"x", false},  {"fx", false},   {"", true},
      {"orce", false},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(OptionMatches(U(C.Param), U("force")), C.Match) << C.Param;
}

// Option names are ASCII; a Turkish locale must not turn "INI" into a dotless "ını".
TEST(StringsOptions, OptionMatchesIndependentOfLocale)
{
  // Under a Turkish locale, locale-aware case mapping of "I" differs from ASCII, so the comparison
  // must not use it.
  ScopedDefaultLocale Turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
  EXPECT_TRUE(OptionMatches(U("INI"), U("ini")));
  QString Param = U("INI:/x.ini");
  EXPECT_TRUE(ReadOptionValue(Param, U("ini")));
  EXPECT_EQ(Param, U("/x.ini"));
}

TEST(StringsOptions, ReadOptionValueTable)
{
  // The part before the first ":" is matched as an abbreviation of the name and then removed with
  // the colon. Later colons and slashes stay in the value, and text without a colon is not an
  // option value.
  const struct {
    const char *Param, *Name;
    bool Result;
    const char *After;
  } Cases[] = {
      {"ini:C:\\x.ini", "ini", true, "C:\\x.ini"},
      {"I:/home/x/my.ini", "ini", true, "/home/x/my.ini"},
      {"lang:de", "language", true, "de"},
      {"lang:", "lang", true, ""},
      {"ini", "ini", false, "ini"},
      {"lang:de", "ini", false, "lang:de"},
      {"inix:a", "ini", false, "inix:a"},
  };
  for (const auto &C : Cases) {
    QString Param = U(C.Param);
    EXPECT_EQ(ReadOptionValue(Param, U(C.Name)), C.Result) << C.Param;
    EXPECT_EQ(Param, U(C.After)) << C.Param;
  }
}

TEST(StringsOptions, IsOptionArgFollowsCommandLineRule)
{
  // These are preconditions on the host: IsOptionArg consults the file system for arguments that
  // start with "/".
  ASSERT_TRUE(QFileInfo::exists(U("/tmp")));
  ASSERT_FALSE(QFileInfo::exists(U("/force")));
  // Per the rows, "-" always marks an option. A "/" marks one unless the path exists, the argument
  // is "/" alone, or another "/" comes before any ":".
  const struct {
    const char *Arg;
    bool Option;
  } Cases[] = {
      {"-force", true},
      {"-", true},
      {"--lang:de", true},
      {"-ini:/home/x/my.ini", true},
      {"/force", true},
      {"/ini:/home/x/my.ini", true},
      {"/ini:C:/x", true},
      {"/tmp", false},             // an existing path
      {"/", false},
      {"/home/user/file", false},  // a further "/" before any ":"
      {"/a/b:c", false},
      {"file.txt", false},
      {"relative/-x", false},
      {"", false},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(IsOptionArg(U(C.Arg)), C.Option) << C.Arg;
}

TEST(StringsOptions, StripOptionPrefix)
{
  EXPECT_EQ(StripOptionPrefix(U("/force")), U("force"));
  EXPECT_EQ(StripOptionPrefix(U("-f")), U("f"));
  EXPECT_EQ(StripOptionPrefix(U("--force")), U("force"));
  // Only the prefix is removed; slashes inside the value stay.
  EXPECT_EQ(StripOptionPrefix(U("/ini:/a/b")), U("ini:/a/b"));
  EXPECT_EQ(StripOptionPrefix(U("file")), U("file"));
  EXPECT_EQ(StripOptionPrefix(U("/")), U(""));
}

// ---- Integer texts --------------------------------------------------------------------------

TEST(StringsIntTexts, DecimalPadding)
{
  // Digits are padded with zeros to the width and the sign stands outside it, so -42 at width 5 is
  // six characters.
  EXPECT_EQ(IntToZeroStr(42, 5), U("00042"));
  EXPECT_EQ(IntToZeroStr(-42, 5), U("-00042"));
  EXPECT_EQ(IntToZeroStr(123456, 3), U("123456"));
  EXPECT_EQ(IntToZeroStr(0, 0), U("0"));
  // The minimum is formatted without overflowing when negated.
  EXPECT_EQ(IntToZeroStr(Int64Min, 0), U("-9223372036854775808"));
  EXPECT_EQ(IntToZeroStr(Int64Max, 20), U("09223372036854775807"));
  EXPECT_EQ(FormatIntWidth(42, 0), U("42"));
  // Here spaces pad and the sign counts toward the width: "  -42" is five characters.
  EXPECT_EQ(FormatIntWidth(42, 5), U("   42"));
  EXPECT_EQ(FormatIntWidth(-42, 5), U("  -42"));
  EXPECT_EQ(FormatIntWidth(123456, 3), U("123456"));
}

TEST(StringsIntTexts, InsertGroupSeparatorsTable)
{
  // Groups are counted from the right, so "1234567" with 3 becomes "1 234 567"; a group size of 0
  // or less leaves the text as is.
  const struct {
    const char *S;
    int Group;
    char Sep;
    const char *Expected;
  } Cases[] = {
      {"1234567", 3, ' ', "1 234 567"},
      {"123456", 3, ' ', "123 456"},
      {"123", 3, ' ', "123"},
      {"1234", 1, '.', "1.2.3.4"},
      {"abcdef", 2, '_', "ab_cd_ef"},
      {"1234", 0, ' ', "1234"},
      {"1234", -1, ' ', "1234"},
      {"", 3, ' ', ""},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(InsertGroupSeparators(U(C.S), C.Group, QLatin1Char(C.Sep)), U(C.Expected)) << C.S;
}

TEST(StringsIntTexts, DecimalGroupsOnlyDigits)
{
  // A negative value keeps its sign in front, outside the digit groups, as in "-123 456".
  EXPECT_EQ(IntToDecGrouped(1234567, 0, 3, false), U("1 234 567"));
  EXPECT_EQ(IntToDecGrouped(-123456, 0, 3, false), U("-123 456"));
  // Width 7 pads the four digits with three spaces, and only the digits are grouped: "   1 234".
  EXPECT_EQ(IntToDecGrouped(1234, 7, 3, false), U("   1 234"));
  EXPECT_EQ(IntToDecGrouped(42, 5, 3, true), U("00 042"));
  // Zero fill pads the digits to 6 ("000042"), which are then grouped, and the sign is added
  // outside.
  EXPECT_EQ(IntToDecGrouped(-42, 6, 3, true), U("-000 042"));
  EXPECT_EQ(IntToDecGrouped(1234, 0, 0, false), U("1234"));
  EXPECT_EQ(IntToDecGrouped(Int64Min, 0, 3, false), U("-9 223 372 036 854 775 808"));
}

TEST(StringsIntTexts, HexOctBinUseLow32Bits)
{
  // Only the low 32 bits are used: -1 gives eight F digits and 0x1234567890 loses its top byte.
  // The digit count is a minimum filled with zeros.
  EXPECT_EQ(IntToHexGrouped(0xABCD, 8, 4), U("0000 ABCD"));
  EXPECT_EQ(IntToHexGrouped(255, 1, 0), U("FF"));
  EXPECT_EQ(IntToHexGrouped(0, 0, 0), U("0"));
  EXPECT_EQ(IntToHexGrouped(-1, 0, 0), U("FFFFFFFF"));
  EXPECT_EQ(IntToHexGrouped(Q_INT64_C(0x1234567890), 0, 0), U("34567890"));
  EXPECT_EQ(IntToHexGrouped(0x12, 2, 0), U("12"));

  EXPECT_EQ(IntToOctGrouped(8, 3, 0), U("010"));
  EXPECT_EQ(IntToOctGrouped(4095, 0, 3), U("7 777"));
  // Thirty-two set bits need 11 octal digits, beginning with 3.
  EXPECT_EQ(IntToOctGrouped(-1, 0, 0), U("37777777777"));
  EXPECT_EQ(IntToOctGrouped(0, 1, 0), U("0"));

  EXPECT_EQ(IntToBinGrouped(5, 8, 4), U("0000 0101"));
  EXPECT_EQ(IntToBinGrouped(0, 1, 0), U("0"));
  EXPECT_EQ(IntToBinGrouped(-1, 0, 8), U("11111111 11111111 11111111 11111111"));
  EXPECT_EQ(IntToBinGrouped(Q_INT64_C(0x100000001), 0, 0), U("1"));
}

// ---- Parsers --------------------------------------------------------------------------------

namespace {

struct ParseCase {
  QString Text;
  bool Ok;
  qint64 Value;
};

// Runs each row through the parser and expects the output to be replaced only when the parser
// accepts the text.
void CheckParser(bool (*Parser)(const QString &, qint64 &), const std::initializer_list<ParseCase> &Cases)
{
  for (const ParseCase &C : Cases) {
    qint64 Value = 12345;
    EXPECT_EQ(Parser(C.Text, Value), C.Ok) << '"' << qPrintable(C.Text) << '"';
    EXPECT_EQ(Value, C.Ok ? C.Value : 12345) << '"' << qPrintable(C.Text) << '"';
  }
}

}  // namespace

TEST(StringsParsers, HexTable)
{
  // Unlike TryStrToInt64, the "$" is optional and plain digits are read as hex, so "-10" is -16.
  // Blanks may appear between the sign, prefix and digits, "+" is rejected, and 16 digits wrap as
  // two's complement.
  CheckParser(TryHexToInt64, {
      {U("ff"), true, 255},
      {U("$ff"), true, 255},
      {U("-$10"), true, -16},
      {U("-10"), true, -16},
      {U("12 34"), true, 0x1234},
      {U(" - $ f f "), true, -255},
      {U("7FFFFFFFFFFFFFFF"), true, Int64Max},
      {U("FFFFFFFFFFFFFFFF"), true, -1},
      {U("8000 0000 0000 0000"), true, Int64Min},
      {U("0000000000000001"), true, 1},
      {U("1 0000 0000 0000 0000"), false, 0},  // 17 digits
      {U("0xff"), false, 0},
      {U(""), false, 0},
      {U("  "), false, 0},
      {U("$"), false, 0},
      {U("-"), false, 0},
      {U("g"), false, 0},
      {U("+ff"), false, 0},
      {U("$-1"), false, 0},
  });
}

TEST(StringsParsers, OctalTable)
{
  // The "%" prefix is optional. Up to 64 significant bits are taken, and a leading 1 plus 21
  // digits is 1 + 63 = 64 bits, so "1777…" is -1; leading zeros do not count. "2000…" needs 65
  // bits and is rejected.
  CheckParser(TryOctToInt64, {
      {U("17"), true, 15},
      {U("%17"), true, 15},
      {U("-%17"), true, -15},
      {U("-17"), true, -15},
      {U("1 7"), true, 15},
      {U("0"), true, 0},
      {U("777777777777777777777"), true, Int64Max},  // 63 bits
      {U("1000000000000000000000"), true, Int64Min},
      {U("1777777777777777777777"), true, -1},       // all 64 bits
      {U("0001777777777777777777777"), true, -1},
      {U("2000000000000000000000"), false, 0},       // 65 bits
      {U("7777777777777777777777"), false, 0},
      {U("8"), false, 0},
      {U("%"), false, 0},
      {U(""), false, 0},
      {U("-"), false, 0},
      {U("%-1"), false, 0},
      {U("$17"), false, 0},
  });
}

TEST(StringsParsers, BinaryTable)
{
  // Top is a 1 followed by 63 zeros, bit 63 alone, which wraps to Int64Min; Over puts the 1 at bit
  // 64.
  const QString Ones64(64, QLatin1Char('1'));
  const QString Top = QLatin1Char('1') + QString(63, QLatin1Char('0'));
  const QString Over = QLatin1Char('1') + QString(64, QLatin1Char('0'));
  CheckParser(TryBinToInt64, {
      {U("101"), true, 5},
      {U("!101"), true, 5},
      {U("-!11"), true, -3},
      {U("1010 0101"), true, 0xA5},
      {QLatin1Char('0') + Ones64.mid(1), true, Int64Max},
      {Top, true, Int64Min},
      {Ones64, true, -1},
      {QString(70, QLatin1Char('0')) + QLatin1Char('1'), true, 1},
      {Over, false, 0},
      {Ones64 + QLatin1Char('1'), false, 0},
      {U("2"), false, 0},
      {U("!"), false, 0},
      {U(""), false, 0},
      {U("%101"), false, 0},
  });
}

TEST(StringsParsers, RaisingFormsNameTheText)
{
  // Translates the pattern first and substitutes the input once, so a "%s" inside the input stays
  // literal in the expected message.
  const auto Expected = [](const char *Pattern, const QString &S) {
    return TranslateIn(UnitsDomain, Pattern).replace(QLatin1String("%s"), S);
  };
  EXPECT_EQ(HexToInt64(U("-$1F")), -31);
  EXPECT_EQ(OctToInt64(U("%777")), 511);
  EXPECT_EQ(BinToInt64(U("!1 1")), 3);
  try {
    HexToInt64(U("0xff"));
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError &E) {
    EXPECT_EQ(E.Message(), Expected("%s is not a valid hex value", U("0xff")));
    EXPECT_TRUE(E.Message().contains(U("0xff")));
  }
  try {
    OctToInt64(U("%9"));
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError &E) {
    EXPECT_EQ(E.Message(), Expected("%s is not a valid octal value", U("%9")));
  }
  try {
    BinToInt64(U("1%s2"));  // a "%s" in the text is not filled again
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError &E) {
    EXPECT_EQ(E.Message(), Expected("%s is not a valid binary value", U("1%s2")));
  }
}

TEST(StringsParsers, BitValueClampsN)
{
  // Returns 1 shifted left by n, with n clamped to 0..63: 70 acts as 63 (Int64Min) and -1 as 0
  // (1).
  EXPECT_EQ(BitValue(0), 1);
  EXPECT_EQ(BitValue(10), 1024);
  EXPECT_EQ(BitValue(62), Q_INT64_C(0x4000000000000000));
  EXPECT_EQ(BitValue(63), Int64Min);
  EXPECT_EQ(BitValue(70), Int64Min);
  EXPECT_EQ(BitValue(-1), 1);
}

TEST(StringsRestore, ContainsAnyCharAndDeleteStr)
{
  // The match ignores case: "x" is found in ".TXT".
  EXPECT_TRUE(ContainsAnyChar(QStringLiteral("Report.TXT"), {u'x'}));
  EXPECT_TRUE(ContainsAnyChar(QStringLiteral("a*b"), {u'?', u'*'}));
  EXPECT_FALSE(ContainsAnyChar(QStringLiteral("abc"), {u'Z', u'q'}));
  EXPECT_FALSE(ContainsAnyChar(QStringLiteral("abc"), {}));

  // The index is 1-based: deleting 2 characters at 2 removes "el". A count running past the end is
  // cut short, while index 0, an index past the end or a count of 0 changes nothing.
  EXPECT_EQ(DeleteStr("Hello", 2, 2), "Hlo");
  EXPECT_EQ(DeleteStr("Hello", 4, 10), "Hel");
  EXPECT_EQ(DeleteStr("Hello", 0, 1), "Hello");
  EXPECT_EQ(DeleteStr("Hello", 6, 1), "Hello");
  EXPECT_EQ(DeleteStr("Hello", 1, 0), "Hello");

}
