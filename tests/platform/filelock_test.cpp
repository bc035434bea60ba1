#include "platform/filelock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using platform::FileLock;

// Each FileLock is its own open file description, so two of them in one process contend as two
// processes would.
TEST(FileLock, SharedHoldersExcludeAnExclusiveOneUntilTheyAreGone)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("run.lock"));
  EXPECT_FALSE(platform::FileLockHeld(file));  // missing

  auto first = std::make_unique<FileLock>(file);
  ASSERT_TRUE(first->IsOpen());
  EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);  // no rights for group and others
  EXPECT_FALSE(platform::FileLockHeld(file));
  ASSERT_TRUE(first->Take(FileLock::Mode::Shared, false));
  FileLock second(file);
  EXPECT_TRUE(second.Take(FileLock::Mode::Shared, false));
  EXPECT_TRUE(platform::FileLockHeld(file));
  {
    FileLock writer(file);
    EXPECT_FALSE(writer.Take(FileLock::Mode::Exclusive, false));
  }
  first.reset();
  EXPECT_TRUE(platform::FileLockHeld(file));                   // the second still holds it
  EXPECT_TRUE(second.Take(FileLock::Mode::Exclusive, false));  // a holder converts its own lock
}

TEST(FileLock, AFileThatCannotBeOpenedTakesNoLock)
{
  FileLock lock(QStringLiteral("/proc/no-such-folder/run.lock"));
  EXPECT_FALSE(lock.IsOpen());
  EXPECT_FALSE(lock.Take(FileLock::Mode::Exclusive, false));
}

// A link planted at the lock's name is not followed: nothing is made where it points, and an
// existing file there is not taken as the lock.
TEST(FileLock, ALinkAtTheNameIsNotFollowed)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath("elsewhere");
  const QString lockName = dir.filePath("run.lock");
  ASSERT_TRUE(QFile::link(target, lockName));
  {
    FileLock lock(lockName);
    EXPECT_FALSE(lock.IsOpen());
    EXPECT_FALSE(lock.Take(FileLock::Mode::Exclusive, false));
  }
  EXPECT_FALSE(QFileInfo::exists(target));
  ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
  EXPECT_FALSE(FileLock(lockName).IsOpen());
}

// A lock file is trusted only as a plain file of the user that nobody else may write and that
// has no other name: writing through a hard link at the lock's name would empty another file.
TEST(FileLock, AFileWithAnotherNameIsNotPrivate)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString lockName = dir.filePath("run.lock");
  {
    FileLock lock(lockName);
    ASSERT_TRUE(lock.IsOpen());
    EXPECT_TRUE(lock.IsPrivate());
  }
  ASSERT_TRUE(QFile::remove(lockName));
  const QString other = dir.filePath("notes.txt");
  ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly));
  ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0600), 0);
  ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(lockName).constData()),
            0);
  FileLock linked(lockName);
  ASSERT_TRUE(linked.IsOpen());
  EXPECT_FALSE(linked.IsPrivate());
}
