// "cmake --install" puts the program with its desktop entry, icon and message catalogues under a
// prefix.
#include "support/testutil.h"
#include "support/tools.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

TEST(MendralInstall, ProgramEntryIconAndCatalogues)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  CheckInstall(QY_BINARY_DIR,
               {"bin/mendral", "share/applications/mendral.desktop",
                "share/icons/hicolor/scalable/apps/mendral.svg",
                "share/locale/de/LC_MESSAGES/mendral.mo", "share/locale/de/LC_MESSAGES/Units.mo"},
               "share/applications/mendral.desktop");
}
