/*
 * Tests platform::CopyAcl on files in a temporary folder, checking the results with getfacl and
 * setfacl. Links are followed on both the source and the destination side. A default ACL passes
 * only from folder to folder. Missing or unresolvable entries fail with errno set and leave the
 * existing file unchanged. SetUp first sets an ACL on a probe file, so every test is skipped where
 * the tools are missing or the folder's file system keeps no ACLs.
 */
#include "platform/acl.h"

#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class AclTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    for (const char *tool : {"getfacl", "setfacl"})
      if (!HaveTool(QLatin1String(tool)))
        QY_MISSING_PEER(tool << " is not installed (package acl)");
    WriteFileBytes(FDir.path() + "/probe", "x");
    // A refusal here is taken as missing ACL support, so the test is skipped rather than failed.
    if (!SetAcl("probe", "u:65534:r"))
      QY_MISSING_PEER("the temporary folder's file system keeps no ACLs");
  }

  QByteArray Path(const char *Name) const { return QFile::encodeName(FDir.path()) + '/' + Name; }
  QString QPath(const char *Name) const { return FDir.path() + '/' + QLatin1String(Name); }

  // Adds or changes entries with setfacl -m, or the default ACL's entries with -d; success is
  // taken as ToolOutput giving non-null output.
  bool SetAcl(const char *Name, const char *Spec, bool Default = false)
  {
    QStringList args;
    if (Default)
      args << QStringLiteral("-d");
    args << QStringLiteral("-m") << QLatin1String(Spec) << QPath(Name);
    return !ToolOutput(QStringLiteral("setfacl"), args).isNull();
  }

  // The access ACL as getfacl writes it (numeric ids, no header); with Default, the default
  // ACL.
  std::string AclText(const char *Name, bool Default = false)
  {
    QStringList args{QStringLiteral("--omit-header"), QStringLiteral("--numeric"),
                     Default ? QStringLiteral("--default") : QStringLiteral("--access"), QPath(Name)};
    const QByteArray out = ToolOutput(QStringLiteral("getfacl"), args);
    EXPECT_FALSE(out.isNull()) << "getfacl failed for " << Name;
    return out.trimmed().toStdString();
  }

  // Masks with 07777 to keep the permission bits and setuid, setgid and sticky, so the file type
  // bits never enter a comparison.
  mode_t ModeOf(const char *Name)
  {
    struct stat st{};
    EXPECT_EQ(::stat(Path(Name).constData(), &st), 0) << Name;
    return st.st_mode & 07777;
  }

  QTemporaryDir FDir;
};

}  // namespace

TEST_F(AclTest, LinksStandForTheirTargets)
{
  WriteFileBytes(QPath("source"), "s");
  WriteFileBytes(QPath("dest"), "d");
  ASSERT_EQ(::chmod(Path("source").constData(), 0640), 0);
  // Named user and group entries give the source an ACL the mode bits alone can't express, so
  // equal getfacl text below shows the ACL itself was copied.
  ASSERT_TRUE(SetAcl("source", "u:65534:rw,g:65534:r"));
  ASSERT_EQ(::symlink("source", Path("source-link").constData()), 0);
  ASSERT_EQ(::symlink("dest", Path("dest-link").constData()), 0);

  // Both arguments are links, so equal ACLs on the targets show that CopyAcl follows links on each
  // side.
  ASSERT_EQ(platform::CopyAcl(Path("source-link"), Path("dest-link")), 0) << strerror(errno);
  EXPECT_EQ(AclText("dest"), AclText("source"));
  EXPECT_NE(AclText("dest").find("user:65534:rw-"), std::string::npos);
  // The link itself is still a link to the same file.
  struct stat st{};
  ASSERT_EQ(::lstat(Path("dest-link").constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(AclTest, DefaultAclOnlyBetweenFolders)
{
  ASSERT_TRUE(QDir().mkdir(QPath("folder")));
  ASSERT_TRUE(QDir().mkdir(QPath("target")));
  ASSERT_TRUE(SetAcl("folder", "u:65534:rx", true));
  ASSERT_TRUE(SetAcl("target", "u:65533:r", true));
  WriteFileBytes(QPath("file"), "f");
  // The file's 0750 must then show up as the target folder's mode, since the copied access ACL
  // carries the owner, group and other bits.
  ASSERT_EQ(::chmod(Path("file").constData(), 0750), 0);

  // A file gives a folder its access ACL; the folder's default ACL stays.
  ASSERT_EQ(platform::CopyAcl(Path("file"), Path("target")), 0) << strerror(errno);
  EXPECT_EQ(ModeOf("target"), mode_t(0750));
  EXPECT_NE(AclText("target", true).find("user:65533:r--"), std::string::npos);

  // A folder gives a file its access ACL only.
  WriteFileBytes(QPath("plain"), "p");
  ASSERT_EQ(platform::CopyAcl(Path("folder"), Path("plain")), 0) << strerror(errno);
  EXPECT_EQ(AclText("plain"), AclText("folder"));

  // Folder to folder: the default ACL replaces the target's.
  ASSERT_EQ(platform::CopyAcl(Path("folder"), Path("target")), 0) << strerror(errno);
  EXPECT_EQ(AclText("target", true), AclText("folder", true));
  // No trace of the target's own default entry remains, so the folder's default ACL replaces it
  // rather than being merged in.
  EXPECT_EQ(AclText("target", true).find("65533"), std::string::npos);
}

TEST_F(AclTest, MissingEntriesAreReported)
{
  WriteFileBytes(QPath("file"), "f");
  ASSERT_EQ(::symlink("gone", Path("dangling").constData()), 0);
  // Each case pairs a source and destination that cannot be resolved with the errno CopyAcl must
  // leave.
  struct Case {
    const char *Source;
    const char *Dest;
    int Error;
  } const cases[] = {
      {"missing", "file", ENOENT},
      {"file", "missing", ENOENT},
      {"dangling", "file", ENOENT},
      {"file", "dangling", ENOENT},
      {"file/below", "file", ENOTDIR},
  };
  const std::string before = AclText("file");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " -> " + c.Dest);
    // errno is cleared first so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(platform::CopyAcl(Path(c.Source), Path(c.Dest)), -1);
    EXPECT_EQ(errno, c.Error);
  }
  // None of the failed copies may have touched the existing file's ACL, even where it was the
  // source or destination.
  EXPECT_EQ(AclText("file"), before);
  struct stat st{};
  EXPECT_NE(::stat(Path("gone").constData(), &st), 0);  // the dangling link made nothing
}
