/*
 * Checks how CompareByteSizeText orders size texts under an English and a German default locale:
 * units with "i" count in 1024s and the others in 1000s, and unreadable texts count as 0.
 */
#include "core/format.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QLocale>

TEST(CompareByteSizeText, UnitsDecimalSeparatorAndUnreadableTexts)
{
  struct Case {
    const char *A;
    const char *B;
    // The sign of the comparison of A with B: -1, 0 or 1.
    int Result;
  };
  {
    ScopedDefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const Case cases[] = {
        {"1.5 KB", "1536 B", -1},  // K without i: 1,500
        {"1.5 KiB", "1536 B", 0},
        {"2 MB", "1.9 MiB", 1},    // 2,000,000 against 1,992,294
        {"7 TiB", "7 TB", 1},
        {"", "0", 0},              // empty and unreadable texts count as 0
        {"abc", "1", -1},
        {"1,5 KB", "0", 0},        // the comma is no decimal separator here
        {"12", "12 B", 0},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.A) + " / " + c.B);
      EXPECT_EQ(CompareByteSizeText(QString::fromUtf8(c.A), QString::fromUtf8(c.B)), c.Result);
      // Swapping the texts must negate the result, e.g. 1.5 KiB = 1.5 × 1024 = 1536 B gives 0 both
      // ways.
      EXPECT_EQ(CompareByteSizeText(QString::fromUtf8(c.B), QString::fromUtf8(c.A)), -c.Result);
    }
  }
  {
    ScopedDefaultLocale locale(QLocale(QLocale::German, QLocale::Germany));
    // Here the comma is the separator, so "1,5 KiB" is 1536, while the dotted form is unreadable.
    EXPECT_EQ(CompareByteSizeText(QStringLiteral("1,5 KiB"), QStringLiteral("1536")), 0);
    EXPECT_EQ(CompareByteSizeText(QStringLiteral("1.5 KiB"), QStringLiteral("1")), -1);  // unreadable: 0
  }
}
