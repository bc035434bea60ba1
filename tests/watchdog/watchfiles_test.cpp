// The watchdog's folder test.
#include "watchdog/watchfiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Checks that IsDirectory is true for a real folder, and false both for a missing path and for a
// symbolic link to a folder.
TEST(WatchFiles, IsDirectoryDoesNotFollowALink)
{
  QTemporaryDir dir;
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(dir.path() + "/missing"));
  QFile::link(dir.path(), dir.path() + "/link");
  EXPECT_FALSE(IsDirectory(dir.path() + "/link"));
}
