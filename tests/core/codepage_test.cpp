#include "core/codepage.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(CodePage, Windows1252BothWays)
{
  const QString text = QString::fromUtf8("Grüße € „x“ — Œ");
  const QByteArray ansi = StringToAnsi(text);
  EXPECT_EQ(ansi, QByteArray("Gr\xFC\xDF" "e \x80 \x84x\x93 \x97 \x8C"));
  EXPECT_EQ(AnsiToString(ansi), text);
  EXPECT_TRUE(IsAnsiText(text));

  // characters outside the code page
  EXPECT_EQ(StringToAnsi(QString::fromUtf8("a\u4E2Db\U0001F600")), QByteArray("a?b??"));
  EXPECT_FALSE(IsAnsiText(QString::fromUtf8("\u4E2D")));
}

TEST(CodePage, CharactersTheCodePageLacks)
{
  const struct {
    const char *Text;
    const char *Chars;
    QList<int> Positions;
  } cases[] = {
      {"", "", {}},
      {"plain ASCII ?", "", {}},
      {"Grüße € „x“ — Œ é", "", {}},                        // all in Windows-1252
      {"\t\u0081", "", {}},  // a control, and an unassigned byte that maps to its C1 control
      {"Пароль", "Пароль", {1, 2, 3, 4, 5, 6}},
      {"aПaП", "П", {2, 4}},                                 // each character named once
      {"x\U0001F600y\U0001F600", "\U0001F600", {2, 4}},     // a surrogate pair is one character
      {"é€\u0100", "\u0100", {3}},                           // Ā is Latin Extended-A, not 1252
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const QString text = QString::fromUtf8(c.Text);
    EXPECT_EQ(NonAnsiChars(text), QString::fromUtf8(c.Chars));
    EXPECT_EQ(NonAnsiPositions(text), c.Positions);
    EXPECT_EQ(IsAnsiText(text), c.Positions.isEmpty());
  }
}

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
  QByteArray all;
  for (int i = 0; i < 256; ++i)
    all.append(char(i));
  EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(CodePage, Oem437Names)
{
  // letters, box drawing, Greek, the ordinal indicators and the two graphic control bytes
  EXPECT_EQ(OemToString(QByteArray("M\x81ller \x84\xE1 \xC9\xCD\xBB \xE0\xE3 \xA6\xA7 \x14\x15")),
            QString::fromUtf8("Müller äß ╔═╗ απ ªº ¶§"));
  EXPECT_EQ(OemToString(QByteArray("plain/ascii.txt")), QStringLiteral("plain/ascii.txt"));

  // every byte from 0x80 on is a character of its own, none is lost
  QByteArray high;
  for (int i = 0x80; i < 0x100; ++i)
    high.append(char(i));
  const QString text = OemToString(high);
  ASSERT_EQ(text.size(), 128);
  EXPECT_FALSE(text.contains(QChar(0xFFFD)));
  EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 128);
}
