// The watchdog's file and string routines.
#include "watchdog/watchfiles.h"
#include "watchdog_testutil.h"

#include "platform/winerror.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace watchdogtest;

TEST(WatchFiles, DeleteAndRenameReportWindowsErrors)
{
  QTemporaryDir dir;
  const QString a = dir.path() + "/a", b = dir.path() + "/b";
  EXPECT_EQ(DeleteExistingFileXL(dir.path() + "/missing", true), 0);
  EXPECT_EQ(DeleteFileXL(dir.path() + "/missing", true), int(platform::ERROR_FILE_NOT_FOUND));
  WriteText(a, "a");
  WriteText(b, "b");
  EXPECT_EQ(RenameFileXL(a, b), int(platform::ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadAll(a), "a");
  EXPECT_EQ(ReadAll(b), "b");
  EXPECT_EQ(ReplaceFileXL(a, b), 0);
  EXPECT_EQ(ReadAll(b), "a");
  ASSERT_TRUE(QFile::setPermissions(b, QFile::ReadOwner));
  EXPECT_EQ(DeleteExistingFileXL(b, true), 0);
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(dir.path() + "/missing"));
  QFile::link(dir.path(), dir.path() + "/link");
  EXPECT_FALSE(IsDirectory(dir.path() + "/link"));
}

TEST(WatchFiles, Utf8BomFileIsCreatedOrEmptied)
{
  QTemporaryDir dir;
  const QString f = dir.path() + "/log.log";
  WriteText(f, "old content");
  EXPECT_EQ(CreateUtf8BomFile(f), 0);
  EXPECT_EQ(ReadAll(f), "\xEF\xBB\xBF");
  EXPECT_NE(CreateUtf8BomFile(dir.path() + "/no/such/folder/x.log"), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + "/no"));
}

TEST(WatchFiles, SortCommaTextMergesWithoutRegardToCase)
{
  EXPECT_EQ(SortCommaText("zip,7z,ZIP,gz"), "7z,gz,zip");
  EXPECT_EQ(SortCommaText("b a,\"c d\",A"), "a,b,\"c d\"");
  EXPECT_EQ(SortCommaText(""), "");
}
