/*
 * Checks ShortenTextToWidth and FitRectIntoWorkArea with width functions defined in the test, so
 * results do not depend on fonts or screens. Fixed cases are checked exactly, and a seeded random
 * run checks general rules on text of varied widths.
 */
#include "core/fitting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(Fitting, ShortenTextToWidth)
{
  // every character 10 pixels wide
  const TTextWidthFunc fixed = [](const QString &Text) { return int(Text.size()) * 10; };
  // Text of three characters is returned whole even when it is wider than the limit.
  EXPECT_EQ(ShortenTextToWidth("abc", fixed, 5), "abc");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 200), "abcdefghij");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 100), "abcdefghij");
  // "abcdef..." is 90 pixels wide; one more character would make 100, over 99.
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 99), "abcdef...");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 75), "abcd...");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 60), "abc...");
  // The shortest form keeps three characters and the ellipsis, even when that is still too wide.
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 20), "abc...");

  // characters of different widths: the result fits unless the shortest form does not, and one
  // more character would not fit
  const TTextWidthFunc varied = [](const QString &Text) {
    int w = 0;
    for (QChar c : Text)
      w += c == u'i' ? 3 : c == u'W' ? 14 : c == u'.' ? 2 : 8;
    return w;
  };
  // A fixed seed makes the 300 rounds repeatable.
  std::mt19937 random(3);
  const QString alphabet = QStringLiteral("iWabc.");
  for (int round = 0; round < 300; ++round) {
    QString text;
    const int length = 4 + int(random() % 30);
    for (int i = 0; i < length; ++i)
      text += alphabet[int(random() % alphabet.size())];
    const int max = int(random() % 300);
    const QString result = ShortenTextToWidth(text, varied, max);
    SCOPED_TRACE(text.toStdString() + " " + std::to_string(max));
    // Three outcomes: the text fits whole, it falls back to the shortest form, or it keeps the
    // longest prefix that fits with the ellipsis.
    if (result == text) {
      EXPECT_LE(varied(text), max);
    } else if (result == text.left(3) + "...") {
      // The shortest form is used only when it is too wide itself, or when a fourth character
      // would not fit.
      EXPECT_TRUE(varied(result) >= max || varied(text.left(4) + "...") > max);
    } else {
      ASSERT_TRUE(result.endsWith(QStringLiteral("...")));
      const QString kept = result.chopped(3);
      EXPECT_TRUE(text.startsWith(kept));
      EXPECT_LE(varied(result), max);
      // One more kept character would overflow, so the prefix is the longest one that fits.
      EXPECT_GT(varied(text.left(kept.size() + 1) + "..."), max);
    }
  }
}

TEST(Fitting, FitRectIntoWorkArea)
{
  const QRect area(0, 0, 1920, 1040);
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(100, 100, 800, 600)), QPoint(100, 100));
  // Kept 50 pixels inside at 96 dpi: x = 1920 - 800 - 50 = 1070 and y = 1040 - 600 - 50 = 390.
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(1500, 600, 800, 600)), QPoint(1070, 390));
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(0, 0, 800, 600)), QPoint(50, 50));  // on the edge
  // Wider than the area, the rectangle is placed at the left margin.
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(-300, 10, 2000, 600)), QPoint(50, 10));
  // At 192 dpi the margin doubles to 100: x = 1920 - 800 - 100 = 1020, and y moves from 0 to 100.
  EXPECT_EQ(FitRectIntoWorkArea(area, 192, QRect(1500, 0, 800, 600)), QPoint(1020, 100));
  // a second monitor to the right
  EXPECT_EQ(FitRectIntoWorkArea(QRect(1920, 0, 1280, 1024), 96, QRect(1800, 500, 400, 300)),
            QPoint(1970, 500));
}
