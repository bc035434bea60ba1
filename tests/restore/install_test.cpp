// "cmake --install" puts the program with its desktop entry, icon and message catalogues under a
// prefix.
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

TEST(MendralInstall, ProgramEntryIconAndCatalogues)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  QTemporaryDir prefix;
  QString output;
  ASSERT_EQ(RunWithOutput(FindTool("cmake"), {"--install", QY_BINARY_DIR, "--prefix", prefix.path()},
                          &output),
            0)
      << output.toStdString();
  for (const char *file : {"bin/mendral", "share/applications/mendral.desktop",
                           "share/icons/hicolor/scalable/apps/mendral.svg",
                           "share/locale/de/LC_MESSAGES/mendral.mo",
                           "share/locale/de/LC_MESSAGES/Units.mo"})
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(file))) << file;
  EXPECT_TRUE(QFileInfo(prefix.filePath("bin/mendral")).isExecutable());
  EXPECT_EQ(RunWithOutput(FindTool("desktop-file-validate"),
                          {prefix.filePath("share/applications/mendral.desktop")}, &output),
            0)
      << output.toStdString();
}
