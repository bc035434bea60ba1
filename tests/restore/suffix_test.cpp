#include "restore/suffix.h"

#include <gtest/gtest.h>

TEST(BackupSuffix, Base)
{
  EXPECT_EQ(GetSuffixBase("bak-#"), "bak-");
  EXPECT_EQ(GetSuffixBase("%date%"), "");
  EXPECT_EQ(GetSuffixBase("old"), "old");
  EXPECT_EQ(GetSuffixBase("v#-%time%"), "v#-");
}

TEST(BackupSuffix, Removal)
{
  struct {
    const char *Name, *Template, *Expected;
  } cases[] = {
      {"report.bak-3.doc", "bak-#", "report.doc"},
      {"report.doc.BAK-12", "bak-#", "report.doc"},
      {"report.doc", "bak-#", "report.doc"},
      // A template that begins with a placeholder has no base: nothing is cut, least of all the
      // name's own extension.
      {"report.doc", "%date%", "report.doc"},
      {"report.doc.2026-05-03", "%date%", "report.doc.2026-05-03"},
      // The suffix at the end of the name is removed, not an earlier look-alike.
      {"my.bak-notes.txt.bak-2", "bak-#", "my.bak-notes.txt"},
      {"a.bak-1.b.c", "bak-#", "a.bak-1.b.c"},
      {".bak-1", "bak-#", ".bak-1"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RemoveBackupSuffix(c.Name, c.Template), c.Expected) << c.Name << " " << c.Template;
}

TEST(BackupSuffix, CopyMask)
{
  EXPECT_EQ(BackupCopyMask("bak-#"), "*.bak-*");
  EXPECT_EQ(BackupCopyMask("v#-#"), "*.v*");
  EXPECT_EQ(BackupCopyMask("old"), "old");  // no counter: the template is the mask
  EXPECT_EQ(BackupCopyMask("#"), "*.*");
}
