/*
 * Tests the helpers that carry file properties: document summaries, byte copies, user extended
 * attributes treated as named streams, ACLs and modes, recursive folder deletion and an extension
 * lookup. Each runs on real files in a per-test temporary folder. Expected values come from POSIX
 * calls and from the getfattr, getfacl and setfacl tools run through ToolOutput, never from the
 * code under test. Fixtures for streams and ACLs first check that the tools exist and that the
 * file system keeps the feature, and report a missing peer rather than failing. Tests that need
 * another owner run the code under TUnprivileged scopes.
 */
#include "engine/files/fileprops.h"

#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

QByteArray Native(const QString &Path)
{
  return QFile::encodeName(Path);
}

// A failed open is recorded as a test failure, and readAll then gives an empty array.
QByteArray ReadAll(const QString &Path)
{
  QFile f(Path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
  return f.readAll();
}

// Uses lstat, so a link reports its own type; the S_ISLNK checks rely on this.
mode_t ModeOf(const QString &Path)
{
  struct stat st {};
  EXPECT_EQ(::lstat(Native(Path).constData(), &st), 0) << Path.toStdString();
  return st.st_mode;
}

void MakeLink(const QString &Target, const QString &Link)
{
  ASSERT_EQ(::symlink(Native(Target).constData(), Native(Link).constData()), 0);
}

void SetMode(const QString &Path, mode_t Mode)
{
  ASSERT_EQ(::chmod(Native(Path).constData(), Mode), 0) << Path.toStdString();
}

// Stops at the first tool HaveTool does not find and names it in Missing for the skip message.
bool HasTools(const QStringList &Tools, QString &Missing)
{
  for (const QString &tool : Tools)
    if (!HaveTool(tool)) {
      Missing = tool;
      return false;
    }
  return true;
}

// The "user." extended attributes of Path as getfattr reports them (name -> hex value).
QMap<QString, QString> UserAttributes(const QString &Path)
{
  // -m keeps only names starting with user., and -e hex prints values in hex, so binary and empty
  // values compare as text. --absolute-names keeps the path as given.
  const QByteArray out = ToolOutput(QStringLiteral("getfattr"),
      {QStringLiteral("--absolute-names"), QStringLiteral("-d"), QStringLiteral("-m"),
       QStringLiteral("^user\\."), QStringLiteral("-e"), QStringLiteral("hex"), Path});
  // A null result from ToolOutput is taken as the tool failing.
  EXPECT_FALSE(out.isNull()) << "getfattr failed for " << Path.toStdString();
  QMap<QString, QString> result;
  for (const QByteArray &line : out.split('\n')) {
    // Only lines of the form user.name=value are kept; other lines, such as the file header, are
    // skipped.
    const qsizetype eq = line.indexOf('=');
    if (line.startsWith("user.") && eq > 0)
      result.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return result;
}

// The ACL of Path as getfacl writes it (numeric ids, no header); with Default, the default ACL.
QString AclText(const QString &Path, bool Default = false)
{
  // Numeric ids and no header make two files' ACL texts comparable even though their paths and
  // owners' names differ.
  QStringList arguments{QStringLiteral("--omit-header"), QStringLiteral("--absolute-names"), QStringLiteral("--numeric")};
  if (Default)
    arguments << QStringLiteral("--default");
  arguments << Path;
  const QByteArray out = ToolOutput(QStringLiteral("getfacl"), arguments);
  EXPECT_FALSE(out.isNull()) << "getfacl failed for " << Path.toStdString();
  // trimmed drops the trailing newlines before comparison.
  return QString::fromUtf8(out).trimmed();
}

bool SetAcl(const QString &Path, const QString &Spec, bool Default = false)
{
  QStringList arguments;
  if (Default)
    arguments << QStringLiteral("-d");
  arguments << QStringLiteral("-m") << Spec << Path;
  // A non-null ToolOutput counts as success. -d changes a folder's default ACL instead of its
  // access ACL.
  return !ToolOutput(QStringLiteral("setfacl"), arguments).isNull();
}

class FileProps : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FRoot = FDir.path();
  }
  QString Path(const char *Name) const { return FRoot + u'/' + QString::fromUtf8(Name); }

  QTemporaryDir FDir;
  QString FRoot;
};

// ---- Document summaries ---------------------------------------------------------------------

TEST_F(FileProps, SummariesHaveNothingToCarry)
{
  WriteFileBytes(Path("doc"), "content");
  // The summary is filled beforehand, so the test can see ReadFileSummary empty it.
  TFileSummary summary{TFilePropertySet{QUuid::createUuid(), {TFileProperty{2, QStringLiteral("Title")}}}};
  EXPECT_EQ(ReadFileSummary(Path("doc"), summary), 0);
  EXPECT_TRUE(summary.isEmpty());
  // Only the missing file fails, and its code is compared as an unsigned 32-bit value.
  EXPECT_EQ(uint32_t(ReadFileSummary(Path("missing"), summary)), 0x80070002u);

  // An empty summary is not written anywhere, whatever the file name.
  EXPECT_EQ(WriteFileSummary(Path("missing"), TFileSummary()), 0);
  EXPECT_FALSE(QFile::exists(Path("missing")));
  // Property sets have no place here: that is said, not pretended.
  const TFileSummary some{TFilePropertySet{QUuid::createUuid(), {TFileProperty{2, QStringLiteral("Title")}}}};
  // A non-empty summary fails with ERROR_NOT_SUPPORTED wrapped by HResultFromWin32, and the file's
  // content stays as it was.
  EXPECT_EQ(WriteFileSummary(Path("doc"), some), HResultFromWin32(platform::ERROR_NOT_SUPPORTED));
  EXPECT_EQ(ReadAll(Path("doc")), QByteArray("content"));
}

// ---- File copy ------------------------------------------------------------------------------

TEST_F(FileProps, CopyFileDataCopiesBytes)
{
  QByteArray content;
  // 100000 bytes whose pattern repeats every 251 bytes, so a misplaced or repeated block would
  // change the content.
  for (int i = 0; i < 100000; ++i)
    content.append(char(i * 7 % 251));
  WriteFileBytes(Path("src"), content);
  // Each buffer size, 0 included, must give identical bytes. 7 forces many short chunks.
  for (int bufSize : {7, 4096, 0}) {
    SCOPED_TRACE(bufSize);
    const QString dest = Path("dest") + QString::number(bufSize);
    ASSERT_EQ(CopyFileData(Path("src"), dest, bufSize), 0u);
    EXPECT_EQ(ReadAll(dest), content);
  }
  WriteFileBytes(Path("empty"), QByteArray());
  // An empty source still creates the destination.
  ASSERT_EQ(CopyFileData(Path("empty"), Path("empty-copy"), 16), 0u);
  EXPECT_TRUE(QFile::exists(Path("empty-copy")));
  EXPECT_EQ(ReadAll(Path("empty-copy")), QByteArray());

  // The same name: nothing to do.
  EXPECT_EQ(CopyFileData(Path("src"), Path("src"), 16), 0u);
  EXPECT_EQ(ReadAll(Path("src")), content);
}

TEST_F(FileProps, CopyFileDataReplacesSafely)
{
  WriteFileBytes(Path("src"), "new content");
  WriteFileBytes(Path("dest"), "old");
  // The destination's mode 0600 must stay after the copy.
  SetMode(Path("dest"), 0600);
  ASSERT_EQ(CopyFileData(Path("src"), Path("dest"), 4), 0u);
  EXPECT_EQ(ReadAll(Path("dest")), QByteArray("new content"));
  EXPECT_EQ(ModeOf(Path("dest")) & 07777, 0600u);

  // Through a link: the target is replaced, the link stays.
  WriteFileBytes(Path("target"), "old");
  // A relative link target, resolved against the link's folder.
  MakeLink(QStringLiteral("target"), Path("link"));
  ASSERT_EQ(CopyFileData(Path("src"), Path("link"), 4), 0u);
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link"))));
  EXPECT_EQ(ReadAll(Path("target")), QByteArray("new content"));

  // A copy of a file onto another name of itself leaves its content whole.
  ASSERT_EQ(::link(Native(Path("src")).constData(), Native(Path("hard")).constData()), 0);
  ASSERT_EQ(CopyFileData(Path("src"), Path("hard"), 4), 0u);
  EXPECT_EQ(ReadAll(Path("src")), QByteArray("new content"));

  // Failures leave the destination and no temporary file behind.
  ASSERT_TRUE(QDir().mkpath(Path("folder")));
  // The listing before the failing calls must equal the one after, so no temporary file may
  // remain.
  const QStringList before = QDir(FRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
  EXPECT_EQ(CopyFileData(Path("missing"), Path("dest"), 4), platform::ERROR_FILE_NOT_FOUND);
  // A folder as source or destination gives ERROR_ACCESS_DENIED. A missing parent folder only
  // needs some nonzero code.
  EXPECT_EQ(CopyFileData(Path("folder"), Path("dest"), 4), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFileData(Path("src"), Path("folder"), 4), platform::ERROR_ACCESS_DENIED);
  EXPECT_NE(CopyFileData(Path("src"), Path("nowhere/dest"), 4), 0u);
  EXPECT_EQ(ReadAll(Path("dest")), QByteArray("new content"));
  EXPECT_EQ(QDir(FRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
}

// ---- Named data streams ---------------------------------------------------------------------

class FilePropsStreams : public FileProps {
 protected:
  // Skips when getfattr or setfattr is missing. If the temporary folder keeps no user attributes,
  // FRoot moves to a new folder beside the test binary, and the test skips when that fails as
  // well. FBuildDir owns that folder for the fixture's lifetime.
  void SetUp() override
  {
    FileProps::SetUp();
    QString missing;
    if (!HasTools({QStringLiteral("getfattr"), QStringLiteral("setfattr")}, missing))
      QY_MISSING_PEER(missing.toStdString() << " is not installed (package attr)");
    if (!SupportsUserAttributes(FRoot)) {
      // The temporary folder's file system may keep no user attributes (tmpfs): try the build tree.
      FBuildDir = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + QStringLiteral("/fprops-XXXXXX"));
      if (!FBuildDir->isValid() || !SupportsUserAttributes(FBuildDir->path()))
        QY_MISSING_PEER("no file system here keeps user extended attributes");
      FRoot = FBuildDir->path();
    }
  }

  // Writes one attribute to a scratch file, removes the file, and lets the setxattr result decide.
  static bool SupportsUserAttributes(const QString &Dir)
  {
    const QString probe = Dir + QStringLiteral("/probe");
    WriteFileBytes(probe, "x");
    const bool ok = ::setxattr(Native(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
  }

  void SetAttribute(const QString &Path, const char *Name, const QByteArray &Value)
  {
    // Passing Value.size() writes embedded NUL bytes and empty values exactly.
    ASSERT_EQ(::setxattr(Native(Path).constData(), Name, Value.constData(), size_t(Value.size()), 0), 0) << Name;
  }

  std::unique_ptr<QTemporaryDir> FBuildDir;
};

TEST_F(FilePropsStreams, EveryNamedStreamIsCopied)
{
  WriteFileBytes(Path("src"), "data");
  WriteFileBytes(Path("dest"), "data");
  SetAttribute(Path("src"), "user.alpha", "1");
  // The value holds a NUL byte inside, and the names with $ and : show that such characters pass
  // through.
  SetAttribute(Path("src"), "user.cost$dollar", QByteArray("binary\0value", 12));
  SetAttribute(Path("src"), "user.a:b", "colon");
  SetAttribute(Path("src"), "user.big", QByteArray(3000, 'z'));
  SetAttribute(Path("src"), "user.empty", QByteArray());
  // An attribute only the destination has must survive the copy.
  SetAttribute(Path("dest"), "user.keep", "mine");

  ASSERT_EQ(CopyAltStreams(Path("src"), Path("dest")), 0u);
  // The five source attributes are expected on dest, plus user.keep with the hex form of the value
  // set on dest above.
  QMap<QString, QString> expected = UserAttributes(Path("src"));
  ASSERT_EQ(expected.size(), 5);
  expected.insert(QStringLiteral("user.keep"), QStringLiteral("0x6d696e65"));
  EXPECT_EQ(UserAttributes(Path("dest")), expected);
  EXPECT_EQ(ReadAll(Path("dest")), QByteArray("data"));
}

// The finishing step of a copy gives the streams to the new file through its descriptor.
TEST_F(FilePropsStreams, TheOpenFileTakesTheStreamsAsItsPathDoes)
{
  WriteFileBytes(Path("src"), "data");
  WriteFileBytes(Path("dest"), "data");
  SetAttribute(Path("src"), "user.alpha", "1");
  SetAttribute(Path("src"), "user.big", QByteArray(3000, 'z'));
  // O_CLOEXEC keeps the descriptor out of processes the test starts.
  const int fd = ::open(Native(Path("dest")).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CopyAltStreams(Path("src"), fd), 0u);
  // A missing source fails even with a good descriptor.
  EXPECT_EQ(CopyAltStreams(Path("missing"), fd), platform::ERROR_FILE_NOT_FOUND);
  ::close(fd);
  EXPECT_EQ(UserAttributes(Path("dest")), UserAttributes(Path("src")));
  // A descriptor of -1 is rejected with ERROR_INVALID_HANDLE.
  EXPECT_EQ(CopyAltStreams(Path("src"), -1), platform::ERROR_INVALID_HANDLE);
}

TEST_F(FilePropsStreams, FilesAndFoldersWithAndWithoutStreams)
{
  // Nothing to copy: success, nothing changes.
  WriteFileBytes(Path("plain"), "x");
  WriteFileBytes(Path("dest"), "x");
  EXPECT_EQ(CopyAltStreams(Path("plain"), Path("dest")), 0u);
  EXPECT_TRUE(UserAttributes(Path("dest")).isEmpty());

  // Folders have no unnamed stream; their named ones are copied all the same.
  ASSERT_TRUE(QDir().mkpath(Path("dir")));
  ASSERT_TRUE(QDir().mkpath(Path("dir-copy")));
  // The first copy runs before any attribute exists and must succeed. The second carries the
  // single attribute set in between.
  EXPECT_EQ(CopyAltStreams(Path("dir"), Path("dir-copy")), 0u);
  SetAttribute(Path("dir"), "user.first", "f");
  ASSERT_EQ(CopyAltStreams(Path("dir"), Path("dir-copy")), 0u);
  EXPECT_EQ(UserAttributes(Path("dir-copy")), UserAttributes(Path("dir")));
  EXPECT_EQ(UserAttributes(Path("dir-copy")).size(), 1);

  EXPECT_EQ(CopyAltStreams(Path("missing"), Path("dest")), platform::ERROR_FILE_NOT_FOUND);
  // A missing source and a missing destination both give ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CopyAltStreams(Path("dir"), Path("missing")), platform::ERROR_FILE_NOT_FOUND);
}

// ---- Permissions ----------------------------------------------------------------------------

class FilePropsAcl : public FileProps {
 protected:
  // Skips when getfacl or setfacl is missing, or when a scratch file in the temporary folder
  // rejects a named-user entry.
  void SetUp() override
  {
    FileProps::SetUp();
    QString missing;
    if (!HasTools({QStringLiteral("getfacl"), QStringLiteral("setfacl")}, missing))
      QY_MISSING_PEER(missing.toStdString() << " is not installed (package acl)");
    WriteFileBytes(Path("probe"), "x");
    const bool ok = SetAcl(Path("probe"), QStringLiteral("u:65534:r"));
    QFile::remove(Path("probe"));
    if (!ok)
      QY_MISSING_PEER("the temporary folder's file system keeps no ACLs");
  }
};

TEST_F(FilePropsAcl, AccessAclAndModeAreCopied)
{
  WriteFileBytes(Path("src"), "x");
  WriteFileBytes(Path("dest"), "y");
  SetMode(Path("src"), 0640);
  // Named user and group entries give the source an extended ACL.
  ASSERT_TRUE(SetAcl(Path("src"), QStringLiteral("u:65534:r,g:65534:rw")));
  SetMode(Path("dest"), 0600);

  ASSERT_EQ(CopyFileAcl(Path("src"), Path("dest")), 0u);
  // The getfacl texts are compared whole, so owner, group, mask and named entries must all match.
  EXPECT_EQ(AclText(Path("dest")), AclText(Path("src")));
  EXPECT_TRUE(AclText(Path("dest")).contains(QStringLiteral("user:65534:r--")));
  // Only permissions change, not the content.
  EXPECT_EQ(ReadAll(Path("dest")), QByteArray("y"));

  // A source without further entries removes those of the destination.
  WriteFileBytes(Path("plain"), "x");
  SetMode(Path("plain"), 0751);
  // The plain source has no named entries: the copy removes those on dest and gives it mode 0751.
  ASSERT_EQ(CopyFileAcl(Path("plain"), Path("dest")), 0u);
  EXPECT_EQ(AclText(Path("dest")), AclText(Path("plain")));
  EXPECT_EQ(ModeOf(Path("dest")) & 07777, 0751u);

  EXPECT_EQ(CopyFileAcl(Path("missing"), Path("dest")), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyFileAcl(Path("src"), Path("missing")), platform::ERROR_FILE_NOT_FOUND);
}

// The finishing step of a copy gives the permissions to the new file through its descriptor.
TEST_F(FilePropsAcl, TheOpenFileTakesTheAclAndModeAsItsPathDoes)
{
  WriteFileBytes(Path("src"), "x");
  WriteFileBytes(Path("plain"), "x");
  WriteFileBytes(Path("dest"), "y");
  SetMode(Path("src"), 0640);
  SetMode(Path("plain"), 0751);
  ASSERT_TRUE(SetAcl(Path("src"), QStringLiteral("u:65534:r,g:65534:rw")));
  const int fd = ::open(Native(Path("dest")).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The same results must show at the path when the copy goes through the descriptor.
  EXPECT_EQ(CopyFileAcl(Path("src"), fd), 0u);
  EXPECT_EQ(AclText(Path("dest")), AclText(Path("src")));
  EXPECT_EQ(CopyFileAcl(Path("plain"), fd), 0u);
  EXPECT_EQ(AclText(Path("dest")), AclText(Path("plain")));
  EXPECT_EQ(ModeOf(Path("dest")) & 07777, 0751u);
  ::close(fd);
  EXPECT_EQ(CopyFileAcl(Path("src"), -1), platform::ERROR_INVALID_HANDLE);
}

TEST_F(FilePropsAcl, FoldersCarryTheirDefaultAcl)
{
  ASSERT_TRUE(QDir().mkpath(Path("src")));
  ASSERT_TRUE(QDir().mkpath(Path("dest")));
  // true sets the default ACL of the folder.
  ASSERT_TRUE(SetAcl(Path("src"), QStringLiteral("u:65534:rx"), true));
  ASSERT_EQ(CopyFileAcl(Path("src"), Path("dest")), 0u);
  EXPECT_EQ(AclText(Path("dest"), true), AclText(Path("src"), true));
  EXPECT_TRUE(AclText(Path("dest"), true).contains(QStringLiteral("user:65534:r-x")));

  ASSERT_TRUE(QDir().mkpath(Path("bare")));
  // A folder without a default ACL clears the destination's default ACL.
  ASSERT_EQ(CopyFileAcl(Path("bare"), Path("dest")), 0u);
  EXPECT_TRUE(AclText(Path("dest"), true).isEmpty());
}

TEST_F(FilePropsAcl, OnlyTheOwnerMayChangePermissions)
{
  // Skips unless run as root, which the chown calls below need.
  if (::geteuid() != 0)
    QY_MISSING_PEER("needs root to make a file of another owner");
  WriteFileBytes(Path("src"), "x");
  WriteFileBytes(Path("dest"), "y");
  SetMode(Path("dest"), 0644);
  ASSERT_TRUE(GiveToNobody(Path("src")));
  // With the folder given to Nobody as well, the only obstacle left is that dest belongs to root.
  ASSERT_EQ(::chown(Native(FRoot).constData(), Nobody, Nobody), 0);
  uint32_t result = 0;
  {
    // The block limits TUnprivileged to the single call, and result is checked after it ends.
    TUnprivileged nobody;
    ASSERT_FALSE(nobody.Failed());
    result = CopyFileAcl(Path("src"), Path("dest"));
  }
  EXPECT_EQ(result, platform::ERROR_ACCESS_DENIED);
  // The refused call left the mode unchanged.
  EXPECT_EQ(ModeOf(Path("dest")) & 07777, 0644u);
}

// ---- Deleting folder trees ------------------------------------------------------------------

class FilePropsDelete : public FileProps {
 protected:
  // Builds tree with a hidden file, a read-only file, nested and empty folders, and four links:
  // absolute and relative links to outside, a link to a file there and a dangling one. Every test
  // checks that outside survives.
  void SetUp() override
  {
    FileProps::SetUp();
    // A folder outside the tree that links lead to.
    WriteFileBytes(Path("outside/file.txt"), "keep me");
    WriteFileBytes(Path("outside/inner/deep.txt"), "keep me too");

    WriteFileBytes(Path("tree/a.txt"), "a");
    WriteFileBytes(Path("tree/.hidden"), "h");
    WriteFileBytes(Path("tree/ro.txt"), "r");
    SetMode(Path("tree/ro.txt"), 0444);
    WriteFileBytes(Path("tree/sub1/b.txt"), "b");
    WriteFileBytes(Path("tree/sub1/sub2/c.txt"), "c");
    ASSERT_TRUE(QDir().mkpath(Path("tree/sub1/empty")));
    MakeLink(Path("outside"), Path("tree/link-out"));
    // From tree/sub1, two levels up reach the root and then outside.
    MakeLink(QStringLiteral("../../outside"), Path("tree/sub1/relative-link"));
    MakeLink(Path("outside/file.txt"), Path("tree/sub1/file-link"));
    MakeLink(Path("gone"), Path("tree/dangling"));
  }

  void ExpectOutsideIntact()
  {
    EXPECT_EQ(ReadAll(Path("outside/file.txt")), QByteArray("keep me"));
    EXPECT_EQ(ReadAll(Path("outside/inner/deep.txt")), QByteArray("keep me too"));
  }
};

TEST_F(FilePropsDelete, EmptiesOrRemovesTheTreeButNothingOutside)
{
  int dirs = 0, files = 0, errors = 0;
  // With no sub path and false, the contents go while tree itself stays, as the next lines check.
  DeleteDirTreeEx(Path("tree"), QString(), false, dirs, files, errors);
  EXPECT_EQ(dirs, 3);    // sub1, sub2, empty
  EXPECT_EQ(files, 9);   // a, .hidden, ro, b, c and the four links
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(QDir(Path("tree")).exists());
  EXPECT_TRUE(QDir(Path("tree")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  ExpectOutsideIntact();

  // With true, DeleteDirTree removes tree itself.
  EXPECT_TRUE(DeleteDirTree(Path("tree"), true));
  EXPECT_FALSE(QFileInfo::exists(Path("tree")));
  ExpectOutsideIntact();

  // Nothing there: nothing to do, no failure.
  EXPECT_TRUE(DeleteDirTree(Path("tree"), true));
}

TEST_F(FilePropsDelete, SubFolderIsRemovedWhole)
{
  int dirs = 0, files = 0, errors = 0;
  // The sub path limits deletion to tree/sub1, which goes away whole with its contents.
  DeleteDirTreeEx(Path("tree"), QStringLiteral("sub1"), false, dirs, files, errors);
  EXPECT_EQ(dirs, 3);   // sub2, empty, sub1
  EXPECT_EQ(files, 4);  // b, c, relative-link, file-link
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(QFileInfo::exists(Path("tree/sub1")));
  EXPECT_TRUE(QFileInfo::exists(Path("tree/a.txt")));
  ExpectOutsideIntact();
}

TEST_F(FilePropsDelete, LinkAsBaseIsLeftAlone)
{
  MakeLink(Path("outside"), Path("base-link"));
  // A link as the base, with or without trailing slashes, reports success, and nothing behind it
  // is touched.
  EXPECT_TRUE(DeleteDirTree(Path("base-link"), true));
  EXPECT_TRUE(DeleteDirTree(Path("base-link"), false));
  EXPECT_TRUE(DeleteDirTree(Path("base-link") + QStringLiteral("//"), true));
  int dirs = 0, files = 0, errors = 0;
  // A link named as the sub path is left alone too, and every count stays 0.
  DeleteDirTreeEx(Path("tree"), QStringLiteral("link-out"), true, dirs, files, errors);
  EXPECT_EQ(dirs + files + errors, 0);
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("base-link"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("tree/link-out"))));
  ExpectOutsideIntact();
}

TEST_F(FilePropsDelete, UndeletableFileKeepsItsFolders)
{
  // Mode 0555 on locked keeps the unprivileged user from removing x.txt inside it.
  WriteFileBytes(Path("tree/keep/locked/x.txt"), "x");
  SetMode(Path("tree/keep/locked"), 0555);
  // The root goes to the unprivileged user so that everything else in tree can be deleted.
  ASSERT_TRUE(GiveToNobody(FRoot));
  int dirs = 0, files = 0, errors = 0;
  {
    TUnprivileged nobody;
    ASSERT_FALSE(nobody.Failed());
    DeleteDirTreeEx(Path("tree"), QString(), true, dirs, files, errors);
  }
  // Write access comes back before the checks so the fixture can later remove its temporary
  // folder.
  SetMode(Path("tree/keep/locked"), 0755);
  EXPECT_EQ(errors, 3);  // x.txt, then keep and tree, which are not empty
  EXPECT_EQ(files, 9);
  EXPECT_EQ(dirs, 3);
  EXPECT_EQ(ReadAll(Path("tree/keep/locked/x.txt")), QByteArray("x"));
  EXPECT_FALSE(QFileInfo::exists(Path("tree/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(Path("tree/sub1")));
  ExpectOutsideIntact();

  SetMode(Path("tree/keep/locked"), 0555);
  {
    TUnprivileged nobody;
    // DeleteDirTree reports the same blocked file with false.
    EXPECT_FALSE(DeleteDirTree(Path("tree"), true));
  }
  EXPECT_TRUE(QFileInfo::exists(Path("tree/keep/locked/x.txt")));
  SetMode(Path("tree/keep/locked"), 0755);
}

// ---- Extension test -------------------------------------------------------------------------

TEST_F(FileProps, FileMaskExists)
{
  WriteFileBytes(Path("backup/Data.GZ"), "x");
  WriteFileBytes(Path("backup/notes.gze.txt"), "x");
  // The extension matches with or without a dot and regardless of case. gze matches nothing, since
  // notes.gze.txt ends in .txt.
  EXPECT_TRUE(FileMaskExists(Path("backup"), QStringLiteral("gz")));
  EXPECT_TRUE(FileMaskExists(Path("backup"), QStringLiteral(".gz")));
  EXPECT_FALSE(FileMaskExists(Path("backup"), QStringLiteral("gze")));
  EXPECT_FALSE(FileMaskExists(Path("missing"), QStringLiteral("gz")));
}

}  // namespace
