/*
 * Tests TMatchList as a sorted, duplicate-free name list. One table feeds comma-separated text
 * through SetCommaText under each case rule and compares the items that result. A second test
 * walks one default list through adding, finding, removing and clearing.
 */
#include "core/matchlist.h"

#include <gtest/gtest.h>

TEST(MatchList, SortedOnceEachAsTheCaseRuleSays)
{
  struct {
    Qt::CaseSensitivity Cs;
    const char *CommaText;
    QStringList Items;
  } cases[] = {
      {Qt::CaseInsensitive, "zip, 7z ,ZIP,,gz", {"7z", "gz", "zip"}},
      {Qt::CaseSensitive, "b,B,a,b", {"B", "a", "b"}},
      {Qt::CaseInsensitive, " , ,", {}},
      {Qt::CaseInsensitive, "docs/,Docs/,src/", {"docs/", "src/"}},
  };
  for (const auto &c : cases) {
    TMatchList list(c.Cs);
    list.SetCommaText(QString::fromLatin1(c.CommaText));
    EXPECT_EQ(list.Items(), c.Items) << c.CommaText;
  }
}

TEST(MatchList, AddFindRemove)
{
  TMatchList list;
  EXPECT_TRUE(list.Add("Txt"));
  // The default list ignores case, so "TXT" duplicates "Txt" and is refused.
  EXPECT_FALSE(list.Add("TXT"));
  // Of equal names, the one there before stays, then the first given.
  EXPECT_EQ(list.AddAll({"doc", "txt", "DOC", "odt"}), 2);
  EXPECT_EQ(list.Items(), QStringList({"doc", "odt", "Txt"}));
  EXPECT_EQ(list.IndexOf("ODT"), 1);
  EXPECT_TRUE(list.Contains("DOC"));
  EXPECT_TRUE(list.Remove("txt"));
  EXPECT_FALSE(list.Remove("txt"));
  EXPECT_EQ(list.Count(), 2);
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
}
