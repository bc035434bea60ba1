/*
 * Table-driven test: each case splits text on ';' with '\'' quoting and expects the listed items,
 * then joins those items and expects the canonical text, which may differ from the input.
 */
#include "core/delimitedtext.h"

#include <gtest/gtest.h>

TEST(DelimitedText, SplitAndJoin)
{
  struct Case {
    const char *text;
    QStringList items;
    const char *joined;
  } cases[] = {
      {"a;b;c", {"a", "b", "c"}, "a;b;c"},
      {"'x y';'it''s'", {"x y", "it's"}, "'x y';'it''s'"},
      {"a b;c", {"a", "b", "c"}, "a;b;c"},  // blanks separate outside quotes
      {"a;;b;", {"a", "", "b", ""}, "a;;b;"},
      {"''", {""}, "''"},
      {"", {}, ""},
      {"'a;b'", {"a;b"}, "'a;b'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitDelimitedText(QString::fromLatin1(c.text), QLatin1Char(';'), QLatin1Char('\'')),
              c.items);
    // Joining starts from the items, so "a b;c" comes back as "a;b;c"; items holding blanks,
    // quotes or ';' come back quoted, and a lone empty item as ''.
    EXPECT_EQ(JoinDelimitedText(c.items, QLatin1Char(';'), QLatin1Char('\'')),
              QString::fromLatin1(c.joined));
  }
}
