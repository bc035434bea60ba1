/*
 * Checks platform::ReadFileStatus, ReadOpenFileStatus and DescriptorTargetName against what the
 * kernel reports for files, folders, links and pipes made here with plain system calls. Each test
 * gets a fresh temporary folder from the fixture and builds names in it as bytes. Success is a
 * return of 0 with the FileStatus fields filled. Failure is a return of -1 with errno set.
 */
#include "platform/filestatus.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileStatusTest : public ::testing::Test {
 protected:
  // If the temporary folder could not be made, the test stops here, before its body runs.
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  // Joins the folder's encoded name and Name as bytes, so "file" becomes "<folder>/file"; an empty
  // Name gives "<folder>/", which opens the folder itself.
  QByteArray Path(const char *Name) const { return QFile::encodeName(FDir.path()) + '/' + Name; }

  QTemporaryDir FDir;
};

// timespec has no equality of its own, so this compares seconds and nanoseconds field by field.
bool operator==(const timespec &A, const timespec &B)
{
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

// Seconds decide first and nanoseconds only on a tie, so {5, 900} is not after {6, 0}, and equal
// stamps pass.
bool NotAfter(const timespec &A, const timespec &B)
{
  return A.tv_sec < B.tv_sec || (A.tv_sec == B.tv_sec && A.tv_nsec <= B.tv_nsec);
}

}  // namespace

TEST_F(FileStatusTest, DescribesFilesFoldersAndLinks)
{
  WriteFileBytes(QFile::decodeName(Path("file")), "12345");
  ASSERT_EQ(::chmod(Path("file").constData(), 0640), 0);
  // Access time first, then write time, the order utimensat takes; the nonzero nanoseconds show
  // that sub-second parts survive the read.
  const timespec times[2] = {{1000000000, 123456700}, {1200000000, 987654300}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("file").constData(), times, 0), 0);
  ASSERT_TRUE(QDir().mkdir(FDir.path() + "/folder"));
  ASSERT_EQ(::symlink("file", Path("link").constData()), 0);
  ASSERT_EQ(::symlink("gone", Path("dangling").constData()), 0);

  struct Case {
    const char *Name;
    bool Follow;
    mode_t Type;  // 0: fails with Error
    int Error;
  };
  // The "file/below" row fails with ENOTDIR because a plain file stands where the path needs a
  // folder.
  const Case cases[] = {
      {"file", false, S_IFREG, 0},
      {"file", true, S_IFREG, 0},
      {"folder", true, S_IFDIR, 0},
      {"link", true, S_IFREG, 0},
      {"link", false, S_IFLNK, 0},        // the link itself, not followed
      {"dangling", false, S_IFLNK, 0},
      {"dangling", true, 0, ENOENT},
      {"missing", false, 0, ENOENT},
      {"file/below", false, 0, ENOTDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Follow ? " followed" : ""));
    platform::FileStatus st;
    // errno is cleared so a failing row checks the value this call set, not one left over.
    errno = 0;
    const int rc = platform::ReadFileStatus(Path(c.Name), c.Follow, st);
    if (c.Type == 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, c.Error);
      continue;
    }
    ASSERT_EQ(rc, 0) << strerror(errno);
    EXPECT_EQ(st.Mode & S_IFMT, c.Type);
    // Only rows that reach "file" check its mode, size and times, and "link" followed does reach
    // it.
    if (c.Type == S_IFREG) {
      EXPECT_EQ(st.Mode & 07777, mode_t(0640));
      EXPECT_EQ(st.Size, 5u);
      EXPECT_TRUE(st.AccessTime == times[0]);
      EXPECT_TRUE(st.WriteTime == times[1]);
    }
  }
  platform::FileStatus st;
  errno = 0;
  // An empty name fails with ENOENT, just as stat does.
  EXPECT_EQ(platform::ReadFileStatus(QByteArray(), false, st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileStatusTest, CreationTimeWhereTheFileSystemKeepsOne)
{
  timespec before, after;
  // The stamps taken before and after the write bound the moment the file was made.
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &before), 0);
  WriteFileBytes(QFile::decodeName(Path("new")), "x");
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &after), 0);
  // Setting the other times leaves the creation time as it is.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("new").constData(), times, 0), 0);
  platform::FileStatus st;
  ASSERT_EQ(platform::ReadFileStatus(Path("new"), true, st), 0);
  if (st.HasCreationTime) {
    // The file system's clock may lag the real-time clock by up to a tick.
    EXPECT_TRUE(NotAfter(timespec{before.tv_sec - 1, before.tv_nsec}, st.CreationTime));
    // The upper bound is the stamp taken after the write, with no slack; a lower bound of before
    // {100, 5} accepts {99, 5}.
    EXPECT_TRUE(NotAfter(st.CreationTime, after));
  } else {
    EXPECT_TRUE(st.CreationTime == timespec{});
  }
}

TEST_F(FileStatusTest, GroupAndChangeTimeAreThoseTheKernelKeeps)
{
  WriteFileBytes(QFile::decodeName(Path("file")), "x");
  // The times are pinned in the past before chmod, so the change time chmod sets to now must
  // differ from the write time.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("file").constData(), times, 0), 0);
  // A change of mode changes the status, not the data: the change time moves, the write time
  // stays.
  ASSERT_EQ(::chmod(Path("file").constData(), 0600), 0);
  struct stat expected;
  ASSERT_EQ(::stat(Path("file").constData(), &expected), 0);
  platform::FileStatus st;
  ASSERT_EQ(platform::ReadFileStatus(Path("file"), true, st), 0);
  EXPECT_EQ(st.Group, expected.st_gid);
  EXPECT_EQ(st.Group, ::getegid());
  EXPECT_TRUE(st.ChangeTime == expected.st_ctim);
  EXPECT_FALSE(st.ChangeTime == st.WriteTime);
}

TEST_F(FileStatusTest, DescriptorTargetNames)
{
  WriteFileBytes(QFile::decodeName(Path("opened")), "x");
  // The temporary folder's name is canonicalised because the kernel reports the descriptor's fully
  // resolved name.
  const QByteArray canonical = QFile::encodeName(QDir(FDir.path()).canonicalPath()) + "/opened";
  const int fd = ::open(Path("opened").constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::DescriptorTargetName(fd), canonical);
  // Removed while open: the kernel marks the name.
  ASSERT_EQ(::unlink(Path("opened").constData()), 0);
  EXPECT_EQ(platform::DescriptorTargetName(fd), canonical + " (deleted)");
  ::close(fd);

  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // A pipe has no path, only a kernel name that begins "pipe:[", so only that prefix is checked.
  EXPECT_TRUE(platform::DescriptorTargetName(pipeFds[0]).startsWith("pipe:["));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  // Closed and invalid descriptors have no name.
  int closed = 1000;
  // Starting at 1000, the scan moves upward until fcntl fails, which yields a number that is
  // surely not an open descriptor.
  while (::fcntl(closed, F_GETFD) != -1)
    ++closed;
  errno = 0;
  EXPECT_TRUE(platform::DescriptorTargetName(closed).isEmpty());
  // For a closed descriptor the test checks only that errno was set, not which value.
  EXPECT_NE(errno, 0);
  errno = 0;
  EXPECT_TRUE(platform::DescriptorTargetName(-1).isEmpty());
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileStatusTest, AnOpenDescriptorIsDescribedAsItsNameIs)
{
  WriteFileBytes(QFile::decodeName(Path("file")), "12345");
  const timespec times[2] = {{1000000000, 123456700}, {1200000000, 987654300}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("file").constData(), times, 0), 0);
  ASSERT_EQ(::symlink("file", Path("link").constData()), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);

  // What each descriptor is opened on, and the name that describes the same.
  const struct {
    const char *Name;
    int Flags;
    bool Follow;
  } cases[] = {
      {"file", O_RDONLY, true},
      {"file", O_PATH, true},
      {"link", O_PATH | O_NOFOLLOW, false},  // the link itself
      {"", O_RDONLY | O_DIRECTORY, true},    // the folder
  };
  // Each descriptor is closed before rc is asserted, so a failed check does not leak it. The name
  // is then read with the matching Follow, so both sides describe one object. The O_PATH rows show
  // that a descriptor opened only by path is described too.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const int fd = ::open(Path(c.Name).constData(), c.Flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::FileStatus opened, named;
    const int rc = platform::ReadOpenFileStatus(fd, opened);
    ::close(fd);
    ASSERT_EQ(rc, 0) << strerror(errno);
    ASSERT_EQ(platform::ReadFileStatus(Path(c.Name), c.Follow, named), 0);
    EXPECT_EQ(opened.Mode, named.Mode);
    EXPECT_EQ(opened.Size, named.Size);
    EXPECT_EQ(opened.Device, named.Device);
    EXPECT_EQ(opened.Inode, named.Inode);
    EXPECT_EQ(opened.Owner, named.Owner);
    EXPECT_TRUE(opened.WriteTime == named.WriteTime);
    EXPECT_TRUE(opened.AccessTime == named.AccessTime);
  }
  platform::FileStatus st;
  ASSERT_EQ(platform::ReadOpenFileStatus(pipeFds[0], st), 0);
  EXPECT_TRUE(S_ISFIFO(st.Mode));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  // A descriptor that is not open, and a negative number, describe nothing (not the current
  // folder).
  int closed = 1000;
  while (::fcntl(closed, F_GETFD) != -1)
    ++closed;
  // AT_FDCWD is in the list to show that this special value is refused with EBADF rather than read
  // as the current folder.
  for (const int fd : {closed, -1, int(AT_FDCWD)}) {
    errno = 0;
    EXPECT_EQ(platform::ReadOpenFileStatus(fd, st), -1) << fd;
    EXPECT_EQ(errno, EBADF) << fd;
  }
}
