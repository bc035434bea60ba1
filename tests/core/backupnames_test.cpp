#include "core/backupnames.h"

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

TEST(InsertNameSuffix, GoesBeforeTheExtensionOfTheLastComponent)
{
  struct {
    QString Name, Expected;
  } cases[] = {
      {"/Data/report.txt", "/Data/report.bak-2.txt"}, {"/Data/README", "/Data/README.bak-2"},
      {"/my.dir/file", "/my.dir/file.bak-2"},         {"/Data/name.", "/Data/name.bak-2"},
      {"/Data/a.tar.gz", "/Data/a.tar.bak-2.gz"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(InsertNameSuffix(c.Name, ".bak-2"), c.Expected) << c.Name.toStdString();
  EXPECT_EQ(InsertNameSuffix("/d/x.doc", ".bak-1", "txt"), "/d/x.bak-1.txt");
  EXPECT_EQ(InsertNameSuffix("/d/x.doc", ".bak-1", ".txt"), "/d/x.bak-1.txt");
  EXPECT_EQ(InsertNameSuffix("/d/x.doc", ".bak-1", ""), "/d/x.bak-1");
}

TEST(BackupVersionName, IsStrippedBackToTheFileName)
{
  // The versions Kavrin keeps are the copies Mendral restores under the original name.
  struct {
    QString Name, Version;
  } cases[] = {
      {"/Data/report.doc", "/Data/report.bak-3.doc"},
      {"/Data/README", "/Data/README.bak-3"},
      {"/Data/a.tar.gz", "/Data/a.tar.bak-3.gz"},
      {"/my.dir/file", "/my.dir/file.bak-3"},
      // A hidden name's leading dot begins no extension.
      {"/Data/.profile", "/Data/.profile.bak-3"},
      {".profile", ".profile.bak-3"},
      {"/Data/.config.json", "/Data/.config.bak-3.json"},
  };
  for (const auto &c : cases) {
    const QString version = BackupVersionName(c.Name, 3);
    EXPECT_EQ(version, c.Version) << c.Name.toStdString();
    EXPECT_EQ(RemoveBackupSuffix(version, DefaultBakSuffix), c.Name) << c.Name.toStdString();
  }
  EXPECT_EQ(BackupVersionName("x.txt", 12), "x.bak-12.txt");
}
