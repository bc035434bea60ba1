/*
 * Tests the extended-attribute helpers in platform against real files in a temporary folder:
 * listing names by path and by descriptor, reading the size of one value, copying one attribute by
 * path, and copying every user attribute between descriptors. SetUp first checks that the folder's
 * file system keeps user attributes. Each test then builds its files with MakeFile and sets values
 * with Set, which calls setxattr directly, so the helpers are checked against the system's own
 * calls. Get reads values back the same way. A failure is checked as a -1 result together with
 * errno, which the tests set to 0 first.
 */
#include "platform/xattr.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A file system without user attributes: the process file system takes none.
const QByteArray NoAttributesFile("/proc/self/status");

class XattrTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    WriteFileBytes(FDir.path() + "/probe", "x");
    // The probe file carries a one-byte user attribute; if even that cannot be set, no test here
    // can show anything, so the run reports the missing capability instead of failing.
    if (::setxattr(Path("probe").constData(), "user.probe", "1", 1, 0) != 0)
      QY_MISSING_PEER("the temporary folder's file system keeps no user attributes");
  }

  // The name is joined in the file-name encoding, because the helpers and the raw xattr calls take
  // byte paths rather than QString.
  QByteArray Path(const char *Name) const { return QFile::encodeName(FDir.path()) + '/' + Name; }

  QByteArray MakeFile(const char *Name)
  {
    // The contents are irrelevant; the file only has to exist so that attributes can be set on it.
    WriteFileBytes(QFile::decodeName(Path(Name)), "data");
    return Path(Name);
  }

  static void Set(const QByteArray &File, const char *Name, const QByteArray &Value)
  {
    // ASSERT inside a void helper only ends the helper, not the calling test; the message carries
    // the attribute name and strerror so a refused set can be told apart from a later mismatch.
    ASSERT_EQ(::setxattr(File.constData(), Name, Value.constData(), size_t(Value.size()), 0), 0)
        << Name << ": " << strerror(errno);
  }

  // The value of the attribute, or a null array when the file has none.
  static QByteArray Get(const QByteArray &File, const char *Name)
  {
    // 64 KiB holds every value set in these tests (the largest is 3000 bytes); getxattr fails on a
    // larger value, and that case also reads as absent here.
    char buffer[65536];
    const ssize_t n = ::getxattr(File.constData(), Name, buffer, sizeof buffer);
    // A zero-length value gives an empty but non-null array, which the copy tests tell apart from
    // a missing attribute (null).
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
  }

  static QList<QByteArray> Sorted(QList<QByteArray> Names)
  {
    // The helpers promise no order for names, so both sides are sorted before comparing; the
    // expected lists are already written in sorted order.
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  // Each test gets a fresh folder, which QTemporaryDir removes when the fixture is destroyed.
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(XattrTest, ListsNamesByPathAndDescriptor)
{
  const QByteArray file = MakeFile("file");
  Set(file, "user.b", "2");
  // An empty value must still be listed: having the attribute is what counts, not having a value.
  Set(file, "user.a", QByteArray());
  Set(file, "user.long", QByteArray(3000, 'v'));
  const QList<QByteArray> expected{"user.a", "user.b", "user.long"};

  QList<QByteArray> byPath;
  ASSERT_EQ(platform::ListAttributes(file, byPath), 0);
  // Other name spaces (security.* under some systems) may be there as well.
  byPath.removeIf([](const QByteArray &n) { return !n.startsWith("user."); });
  EXPECT_EQ(Sorted(byPath), expected);

  // The same names must come back through a descriptor; O_RDONLY is enough for listing.
  const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  QList<QByteArray> byFd;
  EXPECT_EQ(platform::ListAttributes(fd, byFd), 0);
  ::close(fd);
  byFd.removeIf([](const QByteArray &n) { return !n.startsWith("user."); });
  EXPECT_EQ(Sorted(byFd), expected);

  // A link stands for its target.
  ASSERT_EQ(::symlink("file", Path("link").constData()), 0);
  QList<QByteArray> byLink;
  ASSERT_EQ(platform::ListAttributes(Path("link"), byLink), 0);
  byLink.removeIf([](const QByteArray &n) { return !n.startsWith("user."); });
  EXPECT_EQ(Sorted(byLink), expected);
}

TEST_F(XattrTest, ListingFailures)
{
  QList<QByteArray> names;
  // errno is cleared so that a value left over from an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(platform::ListAttributes(Path("missing"), names), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(::symlink("missing", Path("dangling").constData()), 0);
  EXPECT_EQ(platform::ListAttributes(Path("dangling"), names), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::ListAttributes(-1, names), -1);
  EXPECT_EQ(errno, EBADF);
  // None of the three failures may leave names in the list; the same list is reused for the next
  // call.
  EXPECT_TRUE(names.isEmpty());
  // A file system that keeps no user attributes has none to list.
  EXPECT_EQ(platform::ListAttributes(NoAttributesFile, names), 0);
  EXPECT_FALSE(std::any_of(names.begin(), names.end(), [](const QByteArray &n) { return n.startsWith("user."); }));
}

TEST_F(XattrTest, AttributeSizes)
{
  const QByteArray file = MakeFile("file");
  Set(file, "user.five", "12345");
  Set(file, "user.empty", QByteArray());
  ASSERT_EQ(::symlink("file", Path("link").constData()), 0);
  struct Case {
    QByteArray File;
    const char *Name;
    // The value is -1 only in failure rows, and only then is Error compared with errno.
    int64_t Size;  // -1: fails with Error
    int Error;
  } const cases[] = {
      {file, "user.five", 5, 0},
      {file, "user.empty", 0, 0},
      {Path("link"), "user.five", 5, 0},
      {file, "user.none", -1, ENODATA},
      {Path("missing"), "user.five", -1, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.File.toStdString() + " " + c.Name);
    errno = 0;
    EXPECT_EQ(platform::AttributeSize(c.File, c.Name), c.Size);
    if (c.Size < 0) {
      EXPECT_EQ(errno, c.Error);
    }
  }
}

TEST_F(XattrTest, CopiesOneAttribute)
{
  const QByteArray source = MakeFile("source");
  const QByteArray dest = MakeFile("dest");
  // The value holds NUL bytes and 0xff, so it comes through intact only when it is copied by
  // length, never as a C string.
  const QByteArray binary("a\0b\xff\0", 5);
  Set(source, "user.bin", binary);
  Set(source, "user.empty", QByteArray());
  // The old value is longer than the new one, so leftover trailing bytes would show if the copy
  // overwrote it in place.
  Set(dest, "user.bin", "old value that is longer");

  ASSERT_EQ(platform::CopyAttribute(source, dest, "user.bin"), 0);
  EXPECT_EQ(Get(dest, "user.bin"), binary);  // replaced, not merged
  ASSERT_EQ(platform::CopyAttribute(source, dest, "user.empty"), 0);
  EXPECT_EQ(Get(dest, "user.empty"), QByteArray(""));
  EXPECT_FALSE(Get(dest, "user.empty").isNull());

  // An attribute the source does not have is nothing to copy.
  EXPECT_EQ(platform::CopyAttribute(source, dest, "user.none"), 0);
  EXPECT_TRUE(Get(dest, "user.none").isNull());

  // Links on either side stand for their targets.
  ASSERT_EQ(::symlink("dest", Path("dest-link").constData()), 0);
  Set(source, "user.via", "link");
  ASSERT_EQ(platform::CopyAttribute(source, Path("dest-link"), "user.via"), 0);
  EXPECT_EQ(Get(dest, "user.via"), QByteArray("link"));

  errno = 0;
  EXPECT_EQ(platform::CopyAttribute(Path("missing"), dest, "user.bin"), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(platform::CopyAttribute(source, Path("missing"), "user.bin"), -1);
  EXPECT_EQ(errno, ENOENT);
  // A target whose file system keeps no user attributes.
  errno = 0;
  EXPECT_EQ(platform::CopyAttribute(source, NoAttributesFile, "user.bin"), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

TEST_F(XattrTest, CopiesEveryUserAttributeBetweenDescriptors)
{
  const QByteArray source = MakeFile("source");
  const QByteArray dest = MakeFile("dest");
  // A 2000-byte value checks that values larger than a short fixed buffer are copied whole.
  const QByteArray big(2000, 'z');
  Set(source, "user.one", "1");
  Set(source, "user.big", big);
  Set(source, "user.empty", QByteArray());
  // Only the user name space is copied: trusted.* needs privilege to set at all.
  const bool trusted = ::setxattr(source.constData(), "trusted.qy", "t", 1, 0) == 0;
  Set(dest, "user.one", "old");
  // user.kept exists only on the target, so the copy may add and replace attributes but must not
  // remove them.
  Set(dest, "user.kept", "k");

  const int from = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
  const int to = ::open(dest.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  platform::CopyUserAttributes(from, to);
  EXPECT_EQ(Get(dest, "user.one"), QByteArray("1"));
  EXPECT_EQ(Get(dest, "user.big"), big);
  EXPECT_FALSE(Get(dest, "user.empty").isNull());
  EXPECT_EQ(Get(dest, "user.kept"), QByteArray("k"));
  // The trusted.* check runs only when setting it succeeded, which needs privilege.
  if (trusted) {
    EXPECT_TRUE(Get(dest, "trusted.qy").isNull());
  }

  // A target without user attributes takes none, and that is no failure.
  const int proc = ::open(NoAttributesFile.constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  platform::CopyUserAttributes(from, proc);
  QList<QByteArray> names;
  EXPECT_EQ(platform::ListAttributes(proc, names), 0);
  EXPECT_FALSE(names.contains("user.one"));
  // Bad descriptors leave everything as it is.
  platform::CopyUserAttributes(-1, to);
  platform::CopyUserAttributes(from, -1);
  EXPECT_EQ(Get(dest, "user.one"), QByteArray("1"));
  ::close(proc);
  ::close(from);
  ::close(to);
}
