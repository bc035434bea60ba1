#include "core/safename.h"

#include <gtest/gtest.h>

TEST(SafeName, RelativeNamesBelowTheFolderOnly)
{
  struct Case {
    QString name;
    bool safe;
  } cases[] = {
      {"report.txt", true},
      {"sub/dir/report.txt", true},
      {"sub\\dir\\report.txt", true},
      {"..report", true},            // a name that starts with dots is a name
      {"a..b/c..", true},
      {"./a", true},                 // "." stays in the folder
      {"C:x", true},                 // no drive: the colon belongs to the name
      {"ab:/x", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"\\\\server\\share\\x", false},
      {"C:/Backup/x.txt", false},
      {"c:\\x", false},
      {"C:", false},
      {":usb:/x", false},            // a volume path
      {"a//b", false},
      {"a/", false},
      {"a\\", false},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
      {QStringLiteral("x/") + QChar(0), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(IsSafeRelativeName(c.name), c.safe);
  }
}
