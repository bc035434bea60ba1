/*
 * Checks the Format and TryFormat pattern formatter, format settings read from the default locale,
 * FormatByteSize, FormatCountText, FormatCountTextArg, system error messages and StrToByteSize.
 * Format throws EConvertError on a bad pattern or argument. TryFormat instead returns a translated
 * "Format error: " followed by the pattern. The fixture sets United States English as the default
 * locale for the lifetime of each test. Tests that switch language switch back to English before
 * asserting, so a failure cannot leave another language for later tests. Byte sizes are checked
 * against a table and against an independent whole-number computation.
 */
#include "core/format.h"

#include "core/exceptions.h"
#include "core/translation.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const QLocale EnglishUS(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

// Every test runs with United States English as the default locale.
class FormatTest : public testing::Test {
 protected:
  ScopedDefaultLocale FLocale{EnglishUS};
};

// One pattern, its arguments and the expected text.
struct TFormatCase {
  QString Fmt;
  TFormatArgs Args;
  QString Expected;
};

QString U8(const char *S)
{
  return QString::fromUtf8(S);
}

// Texts are compared as UTF-8 so that a failure prints them.
std::string Str(const QString &S)
{
  return S.toStdString();
}

TEST_F(FormatTest, GoodPatterns)
{
  const qint64 minInt64 = std::numeric_limits<qint64>::min();
  const quint64 maxUInt64 = std::numeric_limits<quint64>::max();
  // The width of an integer comes from its argument type: -1 as int prints as 32 bits under %u and
  // %x, and as qint64 as 64 bits. A precision on %d pads digits after the sign.
  const std::vector<TFormatCase> cases = {
      // integers
      {"%d", {42}, "42"},
      {"%d", {-42}, "-42"},
      {"%D|%5d|%-5d|", {1, 42, 42}, "1|   42|42   |"},
      {"%.5d", {-42}, "-00042"},
      {"%8.5d|%.1d", {-42, 123}, "  -00042|123"},
      {"%d", {minInt64}, "-9223372036854775808"},
      {"%d", {maxUInt64}, "18446744073709551615"},
      {"%u", {-1}, "4294967295"},
      {"%u", {qint64(-1)}, "18446744073709551615"},
      {"%.3u", {7}, "007"},
      {"%x|%X|%4x|", {255, 255, 10}, "FF|FF|   A|"},
      {"%.8x", {5u}, "00000005"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {qint64(-1)}, "FFFFFFFFFFFFFFFF"},
      {"%.8x", {uint32_t(0x80070005)}, "80070005"},
      // scientific
      {"%e", {1.5}, "1.50000000000000E+000"},
      {"%.3e", {-12345.678}, "-1.23E+004"},
      {"%.2e", {0.125}, "1.3E-001"},
      {"%.1e", {-9.96}, "-1E+001"},
      {"%e", {0.0}, "0.00000000000000E+000"},
      {"%E", {1e300}, "1.00000000000000E+300"},
      // fixed: halves away from zero on the exact value of the double
      {"%f", {3.14159}, "3.14"},
      {"%.2f", {1.125}, "1.13"},
      {"%.0f|%.0f|%.0f", {2.5, -2.5, 0.5}, "3|-3|1"},
      {"%.2f", {1.005}, "1.00"},  // the double lies just below 1.005
      {"%.1f", {99.95}, "100.0"},  // and this one just above 99.95
      {"%.2f|%.3f", {-0.001, 0.0}, "0.00|0.000"},
      {"%9.3f|%-9.1f|", {-3.14159, 2.25}, "   -3.142|2.3      |"},
      {"%f", {1e20}, "100000000000000000000.00"},
      {"%.18f|%.30f", {0.1, 0.1}, "0.100000000000000006|0.100000000000000006"},
      // general
      {"%g|%g|%g|%g", {0.5, 1234567.0, 0.0, 1.0 / 3}, "0.5|1234567|0|0.333333333333333"},
      {"%g|%g", {0.0001, 0.00001}, "0.0001|1E-005"},
      {"%g|%g", {1e20, -1.5e-7}, "1E020|-1.5E-007"},
      {"%.3g|%.3g|%.4g", {1234.5, 999.5, 999.5}, "1.23E003|1E003|999.5"},
      {"%g", {123456789012345678.0}, "1.23456789012346E017"},
      // number and money
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n|%.0n", {12345.0, 999.0}, "12,345|999"},
      {"%n|%.1n", {-1234.5, -999999.96}, "-1,234.50|-1,000,000.0"},
      {"%m|%m|%.0m", {1234.5, -1234.5, 5.0}, "$1,234.50|($1,234.50)|$5"},
      // pointers and texts
      {"%p", {reinterpret_cast<const void *>(0x1234)}, "0000000000001234"},
      {"%p", {nullptr}, "0000000000000000"},
      {"%s", {"abc"}, "abc"},
      {"%5s|%-5s|%.2s|%.0s|", {"abc", "abc", "abc", "abc"}, "  abc|abc  |ab||"},
      {"%s %s", {U8("Z\xc3\xbcrich"), QStringLiteral("x")}, U8("Z\xc3\xbcrich x")},
      {"%s%s%s", {QChar(0x263A), 'c', u"\u00e9"}, U8("\xe2\x98\xba" "c\xc3\xa9")},
      {"%%|100%%|%d%%", {5}, "%|100%|5%"},
      // argument positions
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%1:s %s", {"a", "b", "c"}, "b c"},
      {"%0:s-%0:s", {"a"}, "a-a"},
      {"%1:-4s|%s", {"a", "b", "c"}, "b   |c"},
      // "*" takes width, precision or index from the arguments
      {"%*d", {5, 42}, "   42"},
      {"%-*d|", {4, 7}, "7   |"},
      {"%.*f", {1, 2.25}, "2.3"},
      {"%*.*f", {8, 3, 3.14159}, "   3.142"},
      {"%*:s", {2, "a", "b"}, "b"},
      {"%*d|", {-3, 7}, "7|"},
      // surplus arguments are ignored
      {"%d", {1, 2, 3}, "1"},
      {"no specifiers", {1}, "no specifiers"},
      {"", {}, ""},
  };
  // For valid patterns TryFormat must give exactly what Format gives.
  for (const TFormatCase &c : cases) {
    SCOPED_TRACE(c.Fmt.toStdString());
    EXPECT_EQ(Str(Format(c.Fmt, c.Args)), Str(c.Expected));
    EXPECT_EQ(Str(TryFormat(c.Fmt, c.Args)), Str(c.Expected));
  }
}

TEST_F(FormatTest, BadPatternsRaiseAndTryFormatFallsBack)
{
  // Each case must throw from Format. TryFormat must return the fallback text with the pattern
  // copied verbatim, including any non-ASCII character.
  const std::vector<std::pair<QString, TFormatArgs>> cases = {
      // broken patterns
      {"%", {1}},
      {"abc %", {1}},
      {"%5", {1}},
      {"%-", {1}},
      {"%5.", {1}},
      {"%q", {1}},
      {QString(QChar(u'%')) + QChar(0x0164), {1}},  // a letter outside ASCII
      {"%:d", {1}},
      {"%99999999999d", {1}},
      // "*" that is not an integer
      {"%.*f", {"a", 1.0}},
      {"%*d", {1.5, 5}},
      // missing arguments
      {"%d", {}},
      {"%d %d", {1}},
      {"%2:d", {1, 2}},
      {"%*d", {5}},
      {"%*:d", {-1, 5}},
      // type mismatches (integers are not converted for the floating-point types)
      {"%d", {1.5}},
      {"%d", {"1"}},
      {"%d", {nullptr}},
      {"%u", {"s"}},
      {"%x", {2.0}},
      {"%f", {5}},
      {"%e", {"1"}},
      {"%g", {qint64(5)}},
      {"%n", {5}},
      {"%m", {5u}},
      {"%s", {5}},
      {"%s", {1.5}},
      {"%s", {static_cast<const void *>("x")}},
      {"%p", {5}},
      {"%p", {"s"}},
  };
  for (const auto &[fmt, args] : cases) {
    SCOPED_TRACE(fmt.toStdString());
    EXPECT_THROW(Format(fmt, args), EConvertError);
    EXPECT_EQ(Str(TryFormat(fmt, args)), Str("Format error: " + fmt));
  }
}

TEST_F(FormatTest, FallbackTextIsTranslated)
{
  UseLanguage("de");
  // The text is taken while German is active. English is restored before asserting, so a failure
  // cannot leave German for later tests.
  const QString text = TryFormat("%d files", {"x"});
  UseLanguage("en");
  EXPECT_EQ(Str(text), Str(U8("Formatfehler: %d files")));
}

TEST_F(FormatTest, ExplicitSettings)
{
  TFormatSettings s;
  s.DecimalSeparator = QLatin1Char(',');
  s.ThousandSeparator = QLatin1Char('.');
  s.CurrencyString = "EUR";
  // Layout 3 puts the amount, a space, then the symbol ("1.5 $"); negative layout 8 is "-1.5 $",
  // as the CurrencyLayouts table shows.
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  EXPECT_EQ(Str(Format("%n|%m|%m|%.3e|%g|%d", {1234567.891, 1234.5, -2.0, 1.5, 0.25, 1234}, s)),
            "1.234.567,89|1.234,50 EUR|-2,00 EUR|1,50E+000|0,25|1234");
  // The fallback stays in the interface language whatever the number settings are.
  EXPECT_EQ(Str(TryFormat("%s", {1}, s)), "Format error: %s");
  // A null thousand separator turns grouping off.
  s.ThousandSeparator = QChar();
  EXPECT_EQ(Str(Format("%n", {1234567.0}, s)), "1234567,00");
}

TEST_F(FormatTest, CurrencyLayouts)
{
  TFormatSettings s;
  s.CurrencyString = "$";
  // CurrencyFormat indexes these four positive layouts.
  const char *const positive[] = {"$1.5", "1.5$", "$ 1.5", "1.5 $"};
  for (uint8_t i = 0; i < 4; ++i) {
    s.CurrencyFormat = i;
    EXPECT_EQ(Str(Format("%.1m", {1.5}, s)), positive[i]) << int(i);
  }
  const char *const negative[] = {"($1.5)", "-$1.5", "$-1.5", "$1.5-", "(1.5$)", "-1.5$",
                                  "1.5-$",  "1.5$-", "-1.5 $", "-$ 1.5", "1.5 $-", "$ 1.5-",
                                  "$ -1.5", "1.5- $", "($ 1.5)", "(1.5 $)"};
  // After both loops CurrencyFormat is 3 and NegCurrFormat is 15, so the zero case below is laid
  // out with positive layout 3.
  for (uint8_t i = 0; i < 16; ++i) {
    s.NegCurrFormat = i;
    EXPECT_EQ(Str(Format("%.1m", {-1.5}, s)), negative[i]) << int(i);
  }
  // an amount that rounds to zero has no sign
  EXPECT_EQ(Str(Format("%.1m", {-0.01}, s)), "0.0 $");
}

TEST(FormatSettingsTest, ReadFromDefaultLocale)
{
  struct TLocaleCase {
    QLocale Locale;
    QChar Decimal, Thousand;
    QString Currency;
    int CurrencyFormat, NegCurrFormat, CurrencyDecimals;
  };
  // Per locale: separators, currency symbol, layout indices, and currency decimals, which are 0
  // for Japanese.
  const std::vector<TLocaleCase> cases = {
      {EnglishUS, '.', ',', "$", 0, 0, 2},
      {German, ',', '.', U8("\xe2\x82\xac"), 3, 8, 2},
      {QLocale(QLocale::Dutch, QLocale::Netherlands), ',', '.', U8("\xe2\x82\xac"), 2, 14, 2},
      {QLocale(QLocale::Swedish, QLocale::Sweden), ',', QChar(0x00A0), "kr", 3, 8, 2},
      {QLocale(QLocale::Japanese, QLocale::Japan), '.', ',', QString(QChar(0xFFE5)), 0, 0, 0},
  };
  for (const TLocaleCase &c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    // The locale is set for one iteration only, so each case reads its own locale.
    ScopedDefaultLocale locale(c.Locale);
    const TFormatSettings s = FormatSettings();
    EXPECT_EQ(s.DecimalSeparator.unicode(), c.Decimal.unicode());
    EXPECT_EQ(s.ThousandSeparator.unicode(), c.Thousand.unicode());
    EXPECT_EQ(Str(s.CurrencyString), Str(c.Currency));
    EXPECT_EQ(s.CurrencyFormat, c.CurrencyFormat);
    EXPECT_EQ(s.NegCurrFormat, c.NegCurrFormat);
    EXPECT_EQ(s.CurrencyDecimals, c.CurrencyDecimals);
  }
}

TEST(FormatSettingsTest, FormatFollowsChangesOfTheDefaultLocale)
{
  {
    // The German locale ends with this block, so the second check shows that Format reads the
    // current default locale on each call.
    ScopedDefaultLocale locale(German);
    EXPECT_EQ(Str(Format("%n|%m", {1234.5, -1234.5})), 
            Str(U8("1.234,50|-1.234,50 \xe2\x82\xac")));
  }
  ScopedDefaultLocale locale(EnglishUS);
  EXPECT_EQ(Str(Format("%n|%m", {1234.5, -1234.5})), "1,234.50|($1,234.50)");
}

// ---- FormatByteSize ------------------------------------------------------------------------

using FormatByteSizeTest = FormatTest;

// Binary unit sizes as 64-bit values, so 5000 * GiB does not overflow.
constexpr qint64 KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;

TEST_F(FormatByteSizeTest, Table)
{
  struct TCase {
    qint64 Value;
    bool Decimal, Drop;
    const char *Expected;
  };
  // Decimals are 2 below ten units, 1 below a hundred, 0 otherwise, and always 2 in GiB. MiB - 1
  // is 1023.999 KiB, which at 0 decimals rounds to "1024 KiB" rather than moving up to MiB.
  const TCase cases[] = {
      {0, false, false, "0 B"},
      {1023, false, false, "1023 B"},
      {999, true, true, "999 B"},
      {1000, true, false, "1.00 kB"},
      {1024, false, false, "1.00 KiB"},
      {1024, false, true, "1 KiB"},
      {1536, false, true, "1.50 KiB"},
      {1536 * MiB, false, false, "1.50 GiB"},
      {1536 * MiB, false, true, "1.50 GiB"},
      {12345678, true, false, "12.3 MB"},
      {2000000000, true, true, "2 GB"},
      {MiB - 1, false, false, "1024 KiB"},  // 1023.999 KiB stays in KiB
      {5000 * GiB, false, false, "5000.00 GiB"},
      {5000 * GiB, false, true, "5000 GiB"},
      {5000 * GiB + 10 * MiB, false, true, "5000 GiB"},
      {std::numeric_limits<qint64>::max(), false, false, "8589934592.00 GiB"},
      // halves round away from zero on the exact value
      {1152, false, false, "1.13 KiB"},      // 1.125
      {102912, false, false, "101 KiB"},     // 100.5
      {1005, true, false, "1.01 kB"},        // 1.005, no binary fraction
      {10050, true, false, "10.1 kB"},       // 10.05
      // the drop rule: strictly less than 0.01 or 0.1 away from a whole number
      {1034, false, true, "1 KiB"},
      {1035, false, true, "1.01 KiB"},
      {1009, true, true, "1 kB"},
      {1010, true, true, "1.01 kB"},
      {10099, true, true, "10 kB"},
      {10100, true, true, "10.1 kB"},
      {1995, true, true, "2 kB"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(Str(FormatByteSize(c.Value, c.Decimal, c.Drop)), Str(c.Expected));
  }
}

TEST_F(FormatByteSizeTest, DecimalSeparator)
{
  // An explicit separator is used as given, even one outside ASCII.
  EXPECT_EQ(Str(FormatByteSize(1536, false, false, QLatin1Char(','))), "1,50 KiB");
  EXPECT_EQ(Str(FormatByteSize(12345678, true, false, QChar(0x066B))),
            Str(QString("12") + QChar(0x066B) + "3 MB"));
  ScopedDefaultLocale locale(German);
  EXPECT_EQ(Str(FormatByteSize(1536, false, false)), "1,50 KiB");
  // An explicit separator overrides the German locale's comma.
  EXPECT_EQ(Str(FormatByteSize(1536, false, false, QLatin1Char('.'))), "1.50 KiB");
}

using u128 = unsigned __int128;

// Decimal digits of a 128-bit value; the do-while writes "0" for zero.
std::string U128Text(u128 V)
{
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(V % 10)));
    V /= 10;
  } while (V != 0);
  return s;
}

// The expected text worked out in whole numbers: X = Value / Divisor exactly.
std::string ExpectedByteSize(qint64 Value, bool Decimal, bool Drop)
{
  // 128 bits, so 2 * v * scale cannot overflow even for the largest qint64.
  const u128 v = static_cast<u128>(Value);
  const u128 base = Decimal ? 1000 : 1024;
  // Below one unit the value is printed as plain bytes.
  if (v < base)
    return std::to_string(Value) + " B";
  const char *const names[2][3] = {{"KiB", "MiB", "GiB"}, {"kB", "MB", "GB"}};
  int unit = 0;
  u128 divisor = base;
  // The largest unit that fits, up to GiB.
  if (v >= base * base) {
    unit = 1;
    divisor = base * base;
  }
  if (v >= base * base * base) {
    unit = 2;
    divisor = base * base * base;
  }
  // The number of decimals follows the size of X in units; GiB always gets 2.
  int decimals = unit == 2 || v < 10 * divisor ? 2 : v < 100 * divisor ? 1 : 0;
  if (Drop && decimals > 0) {
    // The nearest whole number of units, halves up. For v = 1034 and divisor 1024 this is 1, 10
    // bytes away, and 10 * 100 < 1024, so the decimals drop. For 1035, 11 * 100 >= 1024 keeps
    // "1.01".
    const u128 nearest = (2 * v + divisor) / (2 * divisor);
    const u128 nearestBytes = nearest * divisor;
    const u128 distance = v > nearestBytes ? v - nearestBytes : nearestBytes - v;
    if (distance * (decimals == 1 ? 10 : 100) < divisor)
      decimals = 0;
  }
  const u128 scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  // X scaled and rounded half up in whole numbers: v = 1152, divisor 1024, scale 100 gives (230400
  // + 1024) / 2048 = 113, so "1.13".
  const u128 rounded = (2 * v * scale + divisor) / (2 * divisor);
  std::string text = U128Text(rounded / scale);
  if (decimals > 0) {
    std::string fraction = U128Text(rounded % scale);
    // The fraction is padded with leading zeros: 5 at scale 100 becomes "05".
    text += "." + std::string(decimals - fraction.size(), '0') + fraction;
  }
  return text + " " + names[Decimal][unit];
}

TEST_F(FormatByteSizeTest, AgreesWithWholeNumberArithmetic)
{
  for (const bool decimal : {false, true}) {
    const qint64 base = decimal ? 1000 : 1024;
    for (qint64 divisor = base; divisor <= base * base * base; divisor *= base) {
      // Offsets sit on and beside the edges where rounding and the drop rule change: 1/200, 1/100,
      // 1/20 and 1/10 of a unit, plus eighths and halves.
      const qint64 offsets[] = {0,
                                1,
                                divisor / 200 - 1,
                                divisor / 200,
                                divisor / 200 + 1,
                                divisor / 100 - 1,
                                divisor / 100,
                                divisor / 100 + 1,
                                divisor / 20 - 1,
                                divisor / 20,
                                divisor / 20 + 1,
                                divisor / 10 - 1,
                                divisor / 10,
                                divisor / 10 + 1,
                                divisor / 8,
                                divisor / 4,
                                3 * divisor / 8,
                                divisor / 2 - 1,
                                divisor / 2,
                                divisor / 2 + 1};
      for (const qint64 whole : {1, 2, 9, 10, 11, 99, 100, 101, 999, 1023}) {
        for (const qint64 offset : offsets) {
          // Both sides of each whole number are tried; below one unit the value falls to plain
          // bytes.
          for (const qint64 value : {whole * divisor + offset, whole * divisor - offset}) {
            for (const bool drop : {false, true}) {
              SCOPED_TRACE(testing::Message() << value << (decimal ? " decimal" : " binary")
                                              << (drop ? " drop" : ""));
              EXPECT_EQ(FormatByteSize(value, decimal, drop).toStdString(),
                        ExpectedByteSize(value, decimal, drop));
            }
          }
        }
      }
    }
  }
}

// ---- FormatCountText -----------------------------------------------------------------------

using FormatCountTextTest = FormatTest;

TEST_F(FormatCountTextTest, Cases)
{
  const QString zero = "No errors", one = "1 error", many = "%u errors";
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 0, true)), "No errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 1, true)), "1 error");
  // An empty text for zero falls through to the pattern for many.
  EXPECT_EQ(Str(FormatCountText("", one, many, 0, true)), "0 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 2, true)), "2 errors");
  // With grouping on, counts from 10000 up are grouped, while 9999 stays plain.
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 12345, true)), "12,345 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 12345, false)), "12345 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 9999, true)), "9999 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 9999, false)), "9999 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 10000, true)), "10,000 errors");
  EXPECT_EQ(Str(FormatCountText(zero, one, many, 2147483647, true)), "2,147,483,647 errors");
  // the text for one thing is not a pattern
  EXPECT_EQ(Str(FormatCountText(zero, "%u error", many, 1, true)), "%u error");
}

TEST_F(FormatCountTextTest, BadPatternGivesTheFormatErrorText)
{
  EXPECT_EQ(Str(FormatCountText("none", "1", "%s errors", 5, true)), "Format error: %s errors");
  EXPECT_EQ(Str(FormatCountText("none", "1", "%u of %s", 5, true)), "Format error: %u of %s");
  // With grouping on and a count of 10000 or more, %u is replaced by %.0n before formatting, so
  // the fallback shows the changed pattern.
  EXPECT_EQ(Str(FormatCountText("none", "1", "%u of %s", 12345, true)), "Format error: %.0n of %s");
}

TEST_F(FormatCountTextTest, UsesTheLocaleSeparator)
{
  ScopedDefaultLocale locale(German);
  EXPECT_EQ(Str(FormatCountText("", "", "%u files", 12345, true)), "12.345 files");
}

// ---- SystemErrorMessage --------------------------------------------------------------------

// The reason in the C library's words, translated, and never a Windows number in hexadecimal.
TEST(FormatSystemErrorMessageTest, ReasonInTheSystemsWords)
{
  // Codes are mapped to the C library's errno texts; the 0x8007-prefixed code gives the same text
  // as ERROR_ACCESS_DENIED. A code with no errno counterpart keeps its English text in German too,
  // and an unknown code is printed in decimal.
  const struct {
    uint32_t Code;
    const char *English, *German;
  } cases[] = {
      {platform::ERROR_DISK_FULL, "No space left on device", "Kein Platz mehr auf dem Gerät"},
      {platform::ERROR_ALREADY_EXISTS, "File exists", "Datei existiert bereits"},
      {platform::ERROR_ACCESS_DENIED, "Permission denied", "Keine Berechtigung"},
      {0x80070005u, "Permission denied", "Keine Berechtigung"},
      {platform::ERROR_PATH_NOT_FOUND, "No such file or directory",
       "Datei oder Verzeichnis nicht gefunden"},
      {platform::ERROR_NOT_SUPPORTED, "Operation not supported",
       "Operation wird nicht unterstützt"},
      {platform::ERROR_INVALID_DATA, "The data is invalid.", "The data is invalid."},
      {0xDEADBEEFu, "Unknown error 3735928559", "Unknown error 3735928559"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.English);
    EXPECT_EQ(Str(SystemErrorMessage(c.Code)), c.English);
    // The language is switched only around the call and restored before asserting.
    UseLanguage("de");
    const QString german = SystemErrorMessage(c.Code);
    UseLanguage("en");
    EXPECT_EQ(Str(german), Str(U8(c.German)));
  }
}

// The texts of the catalogue are the C library's own words for each errno.
TEST(FormatSystemErrorMessageTest, CatalogueHoldsTheCLibrarysWords)
{
  // strerrordesc_np returns the untranslated text, or null for a number it does not know, which is
  // skipped.
  for (int err = 0; err < 134; ++err) {
    const char *system = strerrordesc_np(err);
    if (system) {
      EXPECT_EQ(Str(ErrnoMessage(err)), system) << err;
    }
  }
}

// Errors name the file or folder they happened to; the reason follows in the system's words.
TEST(FormatSystemErrorMessageTest, FileErrorsNameTheFile)
{
  // The path is quoted, then a colon and the reason.
  EXPECT_EQ(Str(FileErrnoMessage("/media/stick/report.odt", ENOSPC)),
            "\"/media/stick/report.odt\": No space left on device");
  UseLanguage("de");
  // In German only the reason is translated; the quoting and the path stay as they are.
  const QString german = FileErrnoMessage("/home/anna/a b.txt", EACCES);
  UseLanguage("en");
  EXPECT_EQ(Str(german), Str(U8("\"/home/anna/a b.txt\": Keine Berechtigung")));
}

}  // namespace

// ---- Size texts and count texts with an argument ----------------------------------------

TEST(SizeTexts, StrToByteSize)
{
  // Suffixes with 'i' are binary and those without are decimal; spaces are allowed anywhere, even
  // between letters. The separator argument decides which character is the decimal point, and
  // halves round to even. A failing parse sets the size to 0.
  struct TCase {
    const char *Text;
    QChar Separator;
    bool Ok;
    int64_t Size;
  } cases[] = {
      {"1.5 MiB", u'.', true, 1572864},
      {"2 kB", u'.', true, 2000},
      {"3 T", u'.', true, 3000000000000LL},
      {"12", u'.', true, 12},
      {"7 TiB", u'.', true, 7LL * 1024 * 1024 * 1024 * 1024},
      {"  4 G B ", u'.', true, 4000000000LL},
      {"1,5 K", u',', true, 1500},
      {"1.5K", u'.', true, 1500},
      {"1e3 B", u'.', true, 1000},
      {"", u'.', true, 0},
      {"2.5", u'.', true, 2},   // halves to even
      {"3.5", u'.', true, 4},
      {"-2 KiB", u'.', true, -2048},
      {"abc", u'.', false, 0},
      {"K", u'.', false, 0},
      {"1,5 X", u'.', false, 0},
      {"1.5 MiB", u',', false, 0},
      {"5.", u'.', false, 0},  // ends below "0"
      {".", u'.', false, 0},
      {"12 ", u'.', true, 12},
      {"1.2.3 K", u'.', false, 0},
      {"9999999 T", u'.', false, 0},  // beyond 64 bits
      {"1e400", u'.', false, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    // The sentinel shows that every call, passing or failing, overwrites size.
    int64_t size = 99;
    EXPECT_EQ(StrToByteSize(QString::fromUtf8(c.Text), size, c.Separator), c.Ok);
    EXPECT_EQ(size, c.Size);
  }
  // the locale's separator by default
  int64_t size = 0;
  // With no separator argument, the locale's decimal separator is expected.
  const QChar separator = FormatSettings().DecimalSeparator;
  EXPECT_TRUE(StrToByteSize(QStringLiteral("1") + separator + QStringLiteral("25 KiB"), size));
  EXPECT_EQ(size, 1280);
}

TEST(SizeTexts, FormatCountTextArg)
{
  const QString zero = QStringLiteral("No files"), one = QStringLiteral("1 file totaling %s"),
                many = QStringLiteral("%u files totaling %s"), arg = QStringLiteral("5 KB");
  EXPECT_EQ(FormatCountTextArg(zero, one, many, 0, arg, true), zero);
  EXPECT_EQ(FormatCountTextArg(zero, one, many, 1, arg, true), "1 file totaling 5 KB");
  EXPECT_EQ(FormatCountTextArg(zero, one, many, 3, arg, true), "3 files totaling 5 KB");
  // A null zero text falls through to the pattern for many.
  EXPECT_EQ(FormatCountTextArg(QString(), one, many, 0, arg, true), "0 files totaling 5 KB");
  EXPECT_EQ(FormatCountTextArg(zero, one, many, 12345, arg, false), "12345 files totaling 5 KB");
  // Grouping uses the locale's thousand separator; a null separator leaves the number ungrouped.
  const QChar thousands = FormatSettings().ThousandSeparator;
  const QString grouped =
      thousands.isNull() ? QStringLiteral("12345") : QStringLiteral("12") + thousands + "345";
  EXPECT_EQ(FormatCountTextArg(zero, one, many, 12345, arg, true),
            grouped + " files totaling 5 KB");
  // A second %d with no argument left makes the pattern fail, so the fallback text is returned.
  EXPECT_TRUE(FormatCountTextArg(zero, one, QStringLiteral("%d %d %s"), 2, arg, false)
                  .startsWith(QStringLiteral("Format error: ")));
}
