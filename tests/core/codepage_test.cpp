#include "core/codepage.h"

#include <gtest/gtest.h>

#include <QMap>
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

TEST(CodePage, Oem437NamesOfTheWriters)
{
  // The characters from U+0080 to U+00FF the writers store in code page 437, with their bytes;
  // every other one of that range has no form.
  const QMap<char16_t, uint8_t> forms = {
      {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xAB, 0xAE}, {0xAC, 0xAA},
      {0xB0, 0xF8}, {0xB1, 0xF1}, {0xB2, 0xFD}, {0xB5, 0xE6}, {0xBB, 0xAF}, {0xBC, 0xAC},
      {0xBD, 0xAB}, {0xBF, 0xA8}, {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80},
      {0xC9, 0x90}, {0xD1, 0xA5}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85},
      {0xE2, 0x83}, {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A},
      {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C},
      {0xEF, 0x8B}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94},
      {0xF7, 0xF6}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
  };
  for (char16_t c = 0x80; c <= 0xFF; ++c) {
    SCOPED_TRACE(int(c));
    const QString text(QChar{c});
    EXPECT_EQ(IsOemText(text), forms.contains(c));
    if (forms.contains(c)) {
      EXPECT_EQ(StringToOem(text), QByteArray(1, char(forms.value(c))));
      EXPECT_EQ(OemToString(StringToOem(text)), text);  // read back as written
    } else {
      EXPECT_EQ(StringToOem(text), QByteArray("?"));
    }
  }
  // ASCII as it is (the graphic control bytes are not used for pilcrow and section sign);
  // nothing beyond U+00FF
  EXPECT_EQ(StringToOem(QStringLiteral("a/B 1.txt")), QByteArray("a/B 1.txt"));
  EXPECT_TRUE(IsOemText(QString()));
  EXPECT_FALSE(IsOemText(QString::fromUtf8("\u00A7")));
  EXPECT_FALSE(IsOemText(QString::fromUtf8("\u2550")));
  EXPECT_EQ(StringToOem(QString::fromUtf8("x\u2550\u00B6")), QByteArray("x??"));
}
