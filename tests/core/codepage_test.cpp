#include "core/codepage.h"

#include <gtest/gtest.h>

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

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
  QByteArray all;
  for (int i = 0; i < 256; ++i)
    all.append(char(i));
  EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}
