// The code-page list: iconv-backed pages, sorted, with the optional first entry.
#include "core/gui/codepages.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <iconv.h>

// The first-entry text heads the list with a leading space and code page 0. Every other entry
// reads "name - (page)" with the number equal to its CodePage, names rise strictly when compared
// without case, and each page's charset opens in iconv.
TEST(CodePagesTest, ListHoldsInstalledPagesSortedWithTheFirstEntryOnTop)
{
  TCodePageList list;
  ASSERT_TRUE(GetCodePageList(list, QStringLiteral("Automatic")));
  ASSERT_GT(list.size(), 2);
  EXPECT_EQ(list[0], (TCodePageEntry{QStringLiteral(" Automatic"), 0}));

  const QRegularExpression entry(QStringLiteral("^(.+) - \\((\\d+)\\)$"));
  bool has1252 = false, hasUtf8 = false;
  for (int i = 1; i < list.size(); ++i) {
    const QRegularExpressionMatch m = entry.match(list[i].Name);
    ASSERT_TRUE(m.hasMatch()) << list[i].Name.toStdString();
    EXPECT_EQ(m.captured(2).toUInt(), list[i].CodePage) << list[i].Name.toStdString();
    EXPECT_LT(list[i - 1].Name.compare(list[i].Name, Qt::CaseInsensitive), 0) << "sorted, no duplicates";
    // Every listed page converts.
    const QByteArray charset = CodePageCharset(list[i].CodePage);
    ASSERT_FALSE(charset.isEmpty()) << list[i].CodePage;
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    EXPECT_NE(cd, iconv_t(-1)) << charset.constData();
    if (cd != iconv_t(-1))
      iconv_close(cd);
    has1252 |= list[i] == TCodePageEntry{QStringLiteral("ANSI - Latin I - (1252)"), 1252};
    hasUtf8 |= list[i] == TCodePageEntry{QStringLiteral("UTF-8 - (65001)"), 65001};
  }
  EXPECT_TRUE(has1252);
  EXPECT_TRUE(hasUtf8);

  // Without a first-entry text no blank entry is added, so the list is one shorter and starts with
  // a real page.
  TCodePageList plain;
  ASSERT_TRUE(GetCodePageList(plain, QString()));
  EXPECT_EQ(plain.size(), list.size() - 1) << "no blank entry without a first entry";
  EXPECT_NE(plain[0].CodePage, 0u);
}

// Page 0 and unknown numbers have no charset and give an empty name.
TEST(CodePagesTest, CharsetOfAPage)
{
  EXPECT_EQ(CodePageCharset(1252), QByteArray("WINDOWS-1252"));
  EXPECT_EQ(CodePageCharset(850), QByteArray("CP850"));
  EXPECT_EQ(CodePageCharset(65001), QByteArray("UTF-8"));
  EXPECT_TRUE(CodePageCharset(0).isEmpty());
  EXPECT_TRUE(CodePageCharset(12345).isEmpty());
}
