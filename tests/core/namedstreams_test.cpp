/*
 * Checks stream enumeration on a real file: its contents appear as the unnamed "::$DATA" stream
 * and a user extended attribute as a named one, each with its size, followed by the end-of-list,
 * missing-file and invalid-handle codes.
 */
#include "core/namedstreams.h"

#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>

TEST(NamedStreams, FileStreamsAreEnumerated)
{
  QTemporaryDir Dir;
  const QString file = WriteFileIn(Dir, "streams.txt", "0123456789");
  const QByteArray path = QFile::encodeName(file);
  // The named stream comes from this attribute; where it cannot be set, the test goes through
  // QY_MISSING_PEER instead.
  if (setxattr(path.constData(), "user.note", "abc", 3, 0) != 0)
    QY_MISSING_PEER("no user extended attributes here");

  TWin32FindStream data;
  ASSERT_EQ(FindFirstFileStream(file, data), 0u);
  ASSERT_TRUE(data.FindHandle);
  EXPECT_EQ(data.Name, QStringLiteral("::$DATA"));
  EXPECT_EQ(data.Size, 10);
  ASSERT_EQ(FindNextFileStream(data), 0u);
  EXPECT_EQ(data.Name, QStringLiteral(":note:$DATA"));
  EXPECT_EQ(data.Size, 3);
  EXPECT_EQ(FindNextFileStream(data), uint32_t(platform::ERROR_HANDLE_EOF));
  FindStreamClose(data.FindHandle);

  // The stale size and name prove that a failed FindFirstFileStream resets the record.
  TWin32FindStream none;
  none.Size = 5;
  none.Name = QStringLiteral("old");
  EXPECT_EQ(FindFirstFileStream(Dir.filePath("missing"), none),
            uint32_t(platform::ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(none.FindHandle);
  EXPECT_EQ(none.Size, 0);
  EXPECT_TRUE(none.Name.isEmpty());
  EXPECT_EQ(FindNextFileStream(none), uint32_t(platform::ERROR_INVALID_HANDLE));
}
