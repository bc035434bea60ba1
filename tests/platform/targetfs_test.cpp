/*
 * Exercises three helpers on a fresh temporary folder: RenameNoReplace, OpenNamelessFile and
 * ProbeFolderNameRules. The fixture opens that folder as a path-only descriptor, so renames and
 * links are made relative to it while results are checked by plain paths. Each refusal is checked
 * by its return of -1 together with the errno it leaves.
 */
#include "platform/targetfs.h"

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

class TargetFsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    // O_PATH yields a descriptor that only serves as the base of *at calls such as symlinkat and
    // the rename; it cannot be read.
    FFd = ::open(QFile::encodeName(FDir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(FFd, 0);
  }
  void TearDown() override
  {
    // SetUp may stop at its first assertion and leave FFd at -1, so only a descriptor that was
    // opened is closed.
    if (FFd >= 0)
      ::close(FFd);
  }

  QString Path(const QString &Name) const { return FDir.path() + '/' + Name; }
  QByteArray Read(const QString &Name) const
  {
    QFile f(Path(Name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The target comes back as an absolute path, which is why the dangling link is checked against
  // Path("nowhere") and not the bare text.
  QString LinkTarget(const QString &Name) const { return QFile::symLinkTarget(Path(Name)); }

  QTemporaryDir FDir;
  int FFd = -1;
};

}  // namespace

TEST_F(TargetFsTest, RenameNeverReplaces)
{
  WriteFileBytes(Path("file"), "taken");
  ASSERT_TRUE(QDir().mkdir(Path("folder")));
  ASSERT_EQ(::symlinkat("nowhere", FFd, "dangling"), 0);
  struct Case {
    const char *Target;
    int Error;  // 0: the rename succeeds
  } const cases[] = {
      {"file", EEXIST},
      {"folder", EEXIST},
      {"dangling", EEXIST},  // a link counts as taken even when it leads nowhere
      {"free", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Target);
    // Each round writes a new source, since the successful round moves it away; the refused rounds
    // find it still in place.
    WriteFileBytes(Path("work"), "new");
    // Cleared so a value left from an earlier call cannot satisfy the errno check.
    errno = 0;
    const int rc = platform::RenameNoReplace(FFd, "work", FFd, c.Target);
    if (c.Error) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, c.Error);
      EXPECT_EQ(Read("work"), QByteArray("new"));
    } else {
      EXPECT_EQ(rc, 0) << strerror(errno);
      EXPECT_FALSE(QFileInfo::exists(Path("work")));
      EXPECT_EQ(Read(c.Target), QByteArray("new"));
    }
  }
  EXPECT_EQ(Read("file"), QByteArray("taken"));
  EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
  EXPECT_EQ(LinkTarget("dangling"), Path("nowhere"));
  EXPECT_FALSE(QFileInfo::exists(Path("nowhere")));

  // Between two folders, and a source that is missing.
  ASSERT_TRUE(QDir().mkdir(Path("other")));
  const int other = ::open(QFile::encodeName(Path("other")).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // "free" exists only because the last, successful round of the loop above moved the source
  // there, so this step depends on that round.
  EXPECT_EQ(platform::RenameNoReplace(FFd, "free", other, "moved"), 0) << strerror(errno);
  EXPECT_EQ(Read("other/moved"), QByteArray("new"));
  errno = 0;
  // The step before already moved "free" away, so the source is missing now.
  EXPECT_EQ(platform::RenameNoReplace(FFd, "free", other, "again"), -1);
  EXPECT_EQ(errno, ENOENT);
  ::close(other);
}

TEST_F(TargetFsTest, NamelessFilesLeaveNoNameBehind)
{
  // With and without the trailing delimiter.
  for (const QByteArray &folder : {QFile::encodeName(FDir.path()), QFile::encodeName(FDir.path()) + '/'}) {
    const int fd = platform::OpenNamelessFile(folder, "scratch-");
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    struct stat st{};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    // A link count of zero, with the folder listing empty above, shows the open file has no name
    // at all.
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Open for reading and writing.
    ASSERT_EQ(::write(fd, "scratch", 7), 7);
    char back[8] = {};
    // pread at offset 0 reads back what was written whatever the write position, showing the
    // descriptor is open for reading too.
    ASSERT_EQ(::pread(fd, back, 7, 0), 7);
    EXPECT_STREQ(back, "scratch");
    ::close(fd);
  }

  errno = 0;
  EXPECT_EQ(platform::OpenNamelessFile(QFile::encodeName(Path("missing")), "scratch-"), -1);
  EXPECT_EQ(errno, ENOENT);
  WriteFileBytes(Path("file"), "x");
  errno = 0;
  EXPECT_EQ(platform::OpenNamelessFile(QFile::encodeName(Path("file")), "scratch-"), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

// A Linux folder takes every name and tells case apart; the probe leaves nothing behind, and
// names the folder it works in just before it is made.
TEST_F(TargetFsTest, AFolderShowsTheNamesItTakes)
{
  // Fields are preset to the opposite of what a Linux folder shows, so the checks below prove the
  // probe overwrote them.
  platform::FolderNameRules rules;
  rules.CaseBlind = true;
  rules.RefusesNonUtf8 = true;
  QByteArrayList made;
  bool empty = false;
  ASSERT_EQ(platform::ProbeFolderNameRules(QFile::encodeName(FDir.path()), rules,
                                           [&](const QByteArray &Made) {
                                             made << Made;
                                             // Records whether the reported working name does not
                                             // exist yet at the moment it is reported.
                                             empty = !QFileInfo::exists(QFile::decodeName(Made));
                                           }),
            0);
  ASSERT_EQ(made.size(), 1);
  EXPECT_TRUE(made[0].startsWith(QFile::encodeName(FDir.path()) + "/.qy-names-")) << made[0].data();
  EXPECT_TRUE(empty);
  EXPECT_FALSE(rules.CaseBlind);
  EXPECT_EQ(rules.RefusedBytes, QByteArray());
  EXPECT_FALSE(rules.RefusesTrailingDot);
  EXPECT_FALSE(rules.RefusesTrailingBlank);
  EXPECT_FALSE(rules.RefusesNonUtf8);
  EXPECT_TRUE(QDir(FDir.path())
                  .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  // A folder where nothing can be made says so.
  EXPECT_EQ(platform::ProbeFolderNameRules(QFile::encodeName(Path("missing")), rules), -1);
  EXPECT_EQ(errno, ENOENT);
}
