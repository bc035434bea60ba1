/*
 * Checks the text helpers of the scheduling code for dates, durations and quoting. Covered are
 * reading numbers out of a string, reading XML date-times as local times (converting zoned ones by
 * the offset of their own date) and writing them back, showing dates through the locale, turning
 * durations into seconds and back, removing quotes, and picking a singular or plural form. Tests
 * that depend on the clock's zone or the locale set it for their own scope, so the results do not
 * depend on the machine.
 */
#include "scheduling/datetexts.h"

#include "support/testutil.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Time fields left out default to zero, so a date alone encodes its midnight.
TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0)
{
  return EncodeDateTime(Y, Mo, D, H, Mi, S);
}

TEST(ReadNextNumber, TakesNumbersOutOfTheText)
{
  QString s = QStringLiteral("abc");
  // Text without digits yields 0 and is used up entirely.
  EXPECT_EQ(ReadNextNumber(s), 0u);
  EXPECT_EQ(s, QString());
  s = QStringLiteral("12-34");
  // Non-digits before a number are skipped and reading stops at the first non-digit after it. So
  // "12-34" gives 12 and leaves "-34", and the next call skips the '-' and gives 34, never -34.
  EXPECT_EQ(ReadNextNumber(s), 12u);
  EXPECT_EQ(s, QStringLiteral("-34"));
  EXPECT_EQ(ReadNextNumber(s), 34u);
  EXPECT_EQ(s, QString());
  // Numbers beyond 16 bits stay whole; beyond 32 bits they stop at the largest.
  s = QStringLiteral("x70000y");
  EXPECT_EQ(ReadNextNumber(s), 70000u);
  EXPECT_EQ(s, QStringLiteral("y"));
  s = QStringLiteral("99999999999");
  EXPECT_EQ(ReadNextNumber(s), 0xFFFFFFFFu);
}

TEST(XmlToDateTime, ReadsLocalTextsAndFlagsSuffixes)
{
  ScopedTimeZone zone("Europe/Berlin");
  // An Expected of 0 marks a rejected text: Feb 30, month 13, hour 24, empty text, or a time with
  // no date. Other separators and unpadded fields are accepted, and fractional seconds are dropped
  // but flagged as a suffix.
  struct Case {
    const char *Text;
    TDateTime Expected;
    bool HasSuffix;
  } cases[] = {
      {"2024-03-05T08:30:00", At(2024, 3, 5, 8, 30), false},
      {"2024/3/5 8.30.00", At(2024, 3, 5, 8, 30), false},
      {"2024-03-05", At(2024, 3, 5), false},
      {"2024-03-05T08:30:00.123", At(2024, 3, 5, 8, 30), true},
      {"2024-02-30T10:00:00", 0, false},
      {"2024-13-01T10:00:00", 0, false},
      {"2024-03-05T24:00:00", 0, false},
      {"", 0, false},
      {"T08:30:00", 0, false},
  };
  for (const Case &c : cases) {
    const TXmlDateTime r = XmlToDateTimeEx(QString::fromLatin1(c.Text));
    EXPECT_DOUBLE_EQ(r.DateTime, c.Expected) << c.Text;
    EXPECT_EQ(r.HasSuffix, c.HasSuffix) << c.Text;
  }
}

TEST(XmlToDateTime, ConvertsZonesWithTheOffsetOfThatDate)
{
  ScopedTimeZone zone("Europe/Berlin");
  // Winter (+01:00) and summer (+02:00) in Berlin, whatever the date of the test run.
  EXPECT_DOUBLE_EQ(XmlToDateTime(QStringLiteral("2024-01-15T08:30:00Z")), At(2024, 1, 15, 9, 30));
  EXPECT_DOUBLE_EQ(XmlToDateTime(QStringLiteral("2024-07-15T08:30:00Z")), At(2024, 7, 15, 10, 30));
  EXPECT_DOUBLE_EQ(XmlToDateTime(QStringLiteral("2024-07-15T08:30:00-05:00")),
                   At(2024, 7, 15, 15, 30));
  // 23:30:00.5+05:30 is 18:00:00.5 UTC, and Berlin's winter +01:00 makes it 19:00:00.5. The
  // expected 19:00 shows the half second is dropped.
  EXPECT_DOUBLE_EQ(XmlToDateTime(QStringLiteral("2024-01-15T23:30:00.5+05:30")),
                   At(2024, 1, 15, 19, 0));
  EXPECT_TRUE(XmlToDateTimeEx(QStringLiteral("2024-01-15T08:30:00Z")).HasSuffix);
}

TEST(DateTimeToXml, WritesFixedSeparatorsAndTheOffsetOfThatDate)
{
  EXPECT_EQ(DateTimeToXml(0.5, false), QString());
  EXPECT_EQ(DateTimeToXml(At(2024, 3, 5, 8, 30), false), QStringLiteral("2024-03-05T08:30:00"));
  {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(DateTimeToXml(At(2024, 1, 5, 8, 30), true),
              QStringLiteral("2024-01-05T08:30:00+01:00"));
    EXPECT_EQ(DateTimeToXml(At(2024, 7, 5, 8, 30), true),
              QStringLiteral("2024-07-05T08:30:00+02:00"));
    // Written with its zone and read back, a time keeps its wall clock.
    const TDateTime summer = At(2024, 7, 5, 23, 45, 10);
    EXPECT_DOUBLE_EQ(XmlToDateTime(DateTimeToXml(summer, true)), summer);
    // A time the clock skips keeps its numbers, never those an hour on.
    EXPECT_EQ(DateTimeToXml(At(2027, 3, 28, 2, 30), false), QStringLiteral("2027-03-28T02:30:00"));
    // With its zone, the skipped time gets the summer offset +02:00, the one in force after the
    // clock went forward.
    EXPECT_EQ(DateTimeToXml(At(2027, 3, 28, 2, 30), true),
              QStringLiteral("2027-03-28T02:30:00+02:00"));
  }
  {
    ScopedTimeZone zone("UTC");
    // A zero offset is written as Z, not as +00:00.
    EXPECT_EQ(DateTimeToXml(At(2024, 3, 5, 8, 30), true), QStringLiteral("2024-03-05T08:30:00Z"));
  }
  {
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(DateTimeToXml(At(2024, 1, 5, 8, 30), true),
              QStringLiteral("2024-01-05T08:30:00-05:00"));
  }
  {
    ScopedTimeZone zone("Asia/Kolkata");
    // Offsets behind UTC and half-hour offsets are both written as a sign followed by hh:mm.
    EXPECT_EQ(DateTimeToXml(At(2024, 1, 5, 8, 30), true),
              QStringLiteral("2024-01-05T08:30:00+05:30"));
  }
}

TEST(DateTimeToText, IsEmptyBefore2000AndLeavesOutMidnight)
{
  // The default locale is fixed here because the expected texts are built from a default QLocale.
  ScopedDefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(DateTimeToText(0), QString());
  EXPECT_EQ(DateTimeToText(At(1999, 12, 31, 23, 59, 59)), QString());
  const QLocale l;
  // A midnight time shows the date alone; any other time appends the long time form after a space.
  EXPECT_EQ(DateTimeToText(At(2024, 3, 5)), l.toString(QDate(2024, 3, 5), QLocale::ShortFormat));
  EXPECT_EQ(DateTimeToText(At(2024, 3, 5, 8, 30)),
            l.toString(QDate(2024, 3, 5), QLocale::ShortFormat) + u' ' +
                l.toString(QTime(8, 30), QLocale::LongFormat));
}

TEST(XmlDuration, ReadsAndWritesEveryUnitBelowAMonth)
{
  // Years, months and weeks read as 0, as do a text without the leading P, units out of order, and
  // a number with no unit. Hours above 23 stay whole, so PT72H is 259200. P50000D is 4,320,000,000
  // seconds, which is above the 32-bit limit, so it stops at 0xFFFFFFFF.
  struct Case {
    const char *Text;
    uint32_t Seconds;
  } reads[] = {
      {"PT1H30M", 5400},
      {"pt45s", 45},
      {"P3D", 259200},
      {"PT0S", 0},
      {"", 0},
      {"T1H", 0},
      {"P1DT6H", 108000},
      {"P1DT2H3M4S", 93784},
      {"P1Y", 0},
      {"P1M", 0},
      {"P2W", 0},
      {"PT72H", 259200},
      {"PT70000S", 70000},
      {"PT1H1D", 0},
      {"P1", 0},
      {"P50000D", 0xFFFFFFFFu},
  };
  for (const Case &c : reads)
    EXPECT_EQ(XmlDurationToSeconds(QString::fromLatin1(c.Text)), c.Seconds) << c.Text;

  // Zero writes an empty text, and the T part is left out when there are no hours, minutes or
  // seconds: 172800 is P2D.
  struct Write {
    uint32_t Seconds;
    const char *Text;
  } writes[] = {
      {0, ""},
      {59, "PT59S"},
      {3600, "PT1H"},
      {5400, "PT1H30M"},
      {86399, "PT23H59M59S"},
      {172800, "P2D"},
      {108000, "P1DT6H"},
      {90061, "P1DT1H1M1S"},
  };
  for (const Write &w : writes) {
    EXPECT_EQ(SecondsToXmlDuration(w.Seconds), QString::fromLatin1(w.Text)) << w.Seconds;
    EXPECT_EQ(XmlDurationToSeconds(SecondsToXmlDuration(w.Seconds)), w.Seconds);
  }
}

TEST(DequoteText, RemovesOneLevelOfQuotes)
{
  // A doubled quote inside the quotes becomes a single one. Text after the closing quote is
  // dropped, and an opening quote with no closing one leaves the text unchanged.
  struct Case {
    const char *In, *Out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\"quoted path\"", "quoted path"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"open only", "\"open only"},
      {"\"a\"b", "a"},
      {"\"\"", ""},
      {"\"\"\"\"", "\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DequoteText(QString::fromLatin1(c.In), u'"'), QString::fromLatin1(c.Out)) << c.In;
}

TEST(CountText, PicksTheFormByCount)
{
  EXPECT_EQ(CountText(QStringLiteral("every day"), QStringLiteral("every %u days"), 1),
            QStringLiteral("every day"));
  EXPECT_EQ(CountText(QStringLiteral("every day"), QStringLiteral("every %u days"), 3),
            QStringLiteral("every 3 days"));
  // A plural form whose placeholder does not fit the count gives a text starting with "Format
  // error: " instead of the form.
  EXPECT_TRUE(
      CountText(QStringLiteral("x"), QStringLiteral("bad %s"), 3).startsWith(u"Format error: "));
}

}  // namespace
