#include "platform/diskfiles.h"

#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <functional>

using namespace platform;

namespace {

class DiskFilesTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    umask_ = ::umask(022);
    ::umask(umask_);
  }
  QByteArray Bytes(const QByteArray &Name) const
  {
    return QFile::encodeName(FDir.path()) + '/' + Name;
  }
  QString Name(const QByteArray &Name) const { return NameFromNative(Bytes(Name)); }
  void MakeFile(const QByteArray &Name, const QByteArray &Data) const
  {
    const int fd = ::open(Bytes(Name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
  }

  QTemporaryDir FDir;
  mode_t umask_ = 022;
};

// Names whose bytes are not UTF-8, with line breaks and tabs, next to their look-alikes: each
// is asked about by its own bytes.
const QByteArray OddNames[] = {"caf\xe9", "\xff", "line\nbreak", "tab\there", "m\xfcller dir"};

// The exit code of Body run in a child process as an account without privileges (root may
// search any folder): 77 when there is no such account to become, -1 when the child failed.
int ExitCodeUnprivileged(const std::function<int()> &Body)
{
  const pid_t child = ::fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(77);
    ::_exit(Body());
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(DiskFilesTest, AsksAboutEachNameByItsBytes)
{
  // The look-alike that a lossy decoding makes of the first name is there too, with other data.
  MakeFile("caf\xef\xbf\xbd", "look-alike");
  for (const QByteArray &odd : OddNames) {
    SCOPED_TRACE(odd.toStdString());
    const QString file = Name(odd + ".txt"), folder = Name(odd);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(KindOf(file), DiskKind::Missing);
    EXPECT_EQ(FileSize(file), -1);
    MakeFile(odd + ".txt", "12345");
    ASSERT_EQ(::mkdir(Bytes(odd).constData(), 0755), 0);
    ASSERT_EQ(::symlink(odd.constData() + QByteArray(".txt"), Bytes(odd + ".lnk").constData()), 0);

    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(IsFile(file));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_EQ(FileSize(file), 5);
    EXPECT_TRUE(WriteTime(file).isValid());
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_EQ(KindOf(Name(odd + ".lnk")), DiskKind::File);
    EXPECT_EQ(KindOf(Name(odd + ".lnk"), false), DiskKind::Link);
    EXPECT_TRUE(IsNonFolder(file));
    EXPECT_FALSE(IsNonFolder(folder));
    EXPECT_FALSE(IsNonFolder(Name(odd + ".none")));
    EXPECT_TRUE(IsNonFolder(Name(odd + ".lnk"), false));
    EXPECT_TRUE(IsLink(Name(odd + ".lnk")));
    EXPECT_EQ(LinkTarget(Name(odd + ".lnk")), NameFromNative(odd + ".txt"));
    EXPECT_EQ(LinkTarget(file), QString());  // no link
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(CanonicalPath(Name(odd + ".lnk")), NameFromNative(Bytes(odd + ".txt")));

    QFile opened;
    ASSERT_TRUE(OpenFile(opened, file, QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "12345");
    opened.close();
    QFile written;
    ASSERT_TRUE(OpenFile(written, Name(odd + ".new"), QIODevice::WriteOnly));
    EXPECT_EQ(written.write("new"), 3);
    written.close();
    EXPECT_EQ(FileSize(Name(odd + ".new")), 3);

    ASSERT_TRUE(Rename(Name(odd + ".new"), folder + "/moved"));
    EXPECT_TRUE(IsFile(folder + "/moved"));
    EXPECT_FALSE(Exists(Name(odd + ".new")));
    ASSERT_TRUE(RemoveFile(folder + "/moved"));
    ASSERT_TRUE(RemoveFile(Name(odd + ".lnk")));
    ASSERT_TRUE(RemoveFolder(folder));
    ASSERT_TRUE(RemoveFile(file));
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(IsFolder(folder));
  }
  // The look-alike was never touched.
  EXPECT_EQ(FileSize(Name("caf\xef\xbf\xbd")), 10);
  // A link's text longer than a first guess at its length comes whole.
  const QByteArray far = "/" + QByteArray(200, '\xe9') + "/" + QByteArray(600, 'x');
  ASSERT_EQ(::symlink(far.constData(), Bytes("far").constData()), 0);
  EXPECT_EQ(NativeFileName(LinkTarget(Name("far"))), far);
}

TEST_F(DiskFilesTest, ListsAndMakesFoldersByTheirBytes)
{
  const QString top = Name("m\xfcller/a\nb/\xff");
  ASSERT_TRUE(MakeFolders(top));
  EXPECT_TRUE(MakeFolders(top));  // there already
  struct stat st;
  ASSERT_EQ(::stat(Bytes("m\xfcller/a\nb/\xff").constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(MakeFolder(top));
  MakeFile("m\xfcller/caf\xe9.txt", "x");
  MakeFile("m\xfcller/plain.txt", "x");
  ASSERT_EQ(::mkfifo(Bytes("m\xfcller/pipe").constData(), 0600), 0);
  ASSERT_EQ(::symlink("gone", Bytes("m\xfcller/dangling").constData()), 0);
  ASSERT_EQ(::symlink("a\nb", Bytes("m\xfcller/to-folder").constData()), 0);

  const QString folder = Name("m\xfcller");
  EXPECT_EQ(FolderNames(folder, lfFiles),
            QStringList({NameFromNative("caf\xe9.txt"), QStringLiteral("plain.txt")}));
  EXPECT_EQ(FolderNames(folder, lfFolders),
            QStringList({QStringLiteral("a\nb"), QStringLiteral("to-folder")}));
  EXPECT_EQ(FolderNames(folder, lfOthers),
            QStringList({QStringLiteral("dangling"), QStringLiteral("pipe")}));
  EXPECT_EQ(FolderNames(folder).size(), 6);

  // A file in the way is no folder; a missing folder lists nothing and says why.
  EXPECT_FALSE(MakeFolder(Name("m\xfcller/plain.txt")));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(MakeFolders(Name("m\xfcller/plain.txt/below")));
  EXPECT_TRUE(FolderNames(Name("gone\xe9")).isEmpty());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(RemoveFolder(folder));  // not empty
  EXPECT_FALSE(Exists(QString()));
  EXPECT_FALSE(Rename(QString(), folder));
}

TEST_F(DiskFilesTest, StatusTimesAccessAndOpenFolderListsGoByTheNamesBytes)
{
  for (const QByteArray &odd : OddNames) {
    SCOPED_TRACE(odd.toStdString());
    const QString folder = Name(odd), file = Name(odd + "/f");
    ASSERT_TRUE(MakeFolder(folder, 0700));
    FileStatus status;
    ASSERT_TRUE(StatusOf(folder, status));
    EXPECT_TRUE(S_ISDIR(status.Mode));
    EXPECT_EQ(status.Mode & 0777, 0700 & ~umask_);
    EXPECT_EQ(status.Owner, ::geteuid());
    EXPECT_EQ(status.Group, ::getegid());

    const int fd = OpenDescriptor(file, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_LT(OpenDescriptor(file, O_WRONLY | O_CREAT | O_EXCL), 0);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(StatusOf(file, status));
    EXPECT_EQ(status.Size, 3u);
    EXPECT_TRUE(HasAccess(file, W_OK));

    const timespec when{1'000'000'000, 5};
    ASSERT_TRUE(SetFileTimes(file, when, when));
    ASSERT_TRUE(StatusOf(file, status));
    EXPECT_EQ(status.WriteTime.tv_sec, when.tv_sec);
    EXPECT_EQ(status.AccessTime.tv_sec, when.tv_sec);

    // A link described itself, or what it leads to; its own time is set apart from its target's.
    ASSERT_TRUE(MakeLink("f", Name(odd + "/l")));
    EXPECT_FALSE(MakeLink("f", Name(odd + "/l")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(LinkTarget(Name(odd + "/l")), "f");
    ASSERT_TRUE(StatusOf(Name(odd + "/l"), status, false));
    EXPECT_TRUE(S_ISLNK(status.Mode));
    ASSERT_TRUE(StatusOf(Name(odd + "/l"), status));
    EXPECT_TRUE(S_ISREG(status.Mode));
    const timespec later{1'100'000'000, 0};
    ASSERT_TRUE(SetFileTimes(Name(odd + "/l"), later, later, false));
    ASSERT_TRUE(StatusOf(file, status));
    EXPECT_EQ(status.WriteTime.tv_sec, when.tv_sec);

    ASSERT_TRUE(MakePipe(Name(odd + "/p"), 0600));
    EXPECT_EQ(KindOf(Name(odd + "/p")), DiskKind::Other);
    EXPECT_TRUE(IsNonFolder(Name(odd + "/p")));
    ASSERT_TRUE(RemoveFile(Name(odd + "/p")));
    // The entries carry their own status: the link itself, its kind by what it leads to.
    const QList<DiskEntry> entries = FolderEntries(folder);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].Name, "l");
    EXPECT_TRUE(S_ISLNK(entries[1].Status.Mode));
    EXPECT_EQ(entries[1].Kind, DiskKind::File);
    EXPECT_EQ(entries[0].Status.Inode, status.Inode);

    // A folder held open is listed where it is after its name moved, and its descriptor stays
    // open and usable.
    const int held = ::open(Bytes(odd).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(Rename(folder, Name(odd + ".moved")));
    std::vector<FolderEntry> listed;
    ASSERT_EQ(ListOpenFolder(held, listed), 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Name, "f");
    EXPECT_TRUE(listed[0].HasStatus);
    // The names alone, in the same order, with no status looked at.
    EXPECT_EQ(ListOpenFolder(held, listed, false), 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Name, "f");
    EXPECT_EQ(listed[1].Name, "l");
    EXPECT_FALSE(listed[0].HasStatus || listed[1].HasStatus);
    // Each with its type as the listing gives it, where the file system tells it.
    EXPECT_TRUE(listed[0].Type == DT_REG || listed[0].Type == DT_UNKNOWN);
    EXPECT_TRUE(listed[1].Type == DT_LNK || listed[1].Type == DT_UNKNOWN);
    ::close(held);

    EXPECT_FALSE(StatusOf(folder, status));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(HasAccess(folder, F_OK));
    EXPECT_FALSE(SetFileTimes(folder, when, when));
  }
  FileStatus status;
  EXPECT_FALSE(StatusOf(QString(), status));
  EXPECT_EQ(OpenDescriptor(QString(), O_RDONLY), -1);
  std::vector<FolderEntry> listed;
  EXPECT_EQ(ListOpenFolder(-1, listed), -1);
}

TEST_F(DiskFilesTest, ListNamedFolderListsAFolderByItsName)
{
  const QByteArray folder = "caf\xe9 \xff";
  ASSERT_EQ(::mkdir(Bytes(folder).constData(), 0755), 0);
  MakeFile(folder + "/f\xfc", "data");
  ASSERT_EQ(::mkdir(Bytes(folder + "/d").constData(), 0755), 0);
  ASSERT_EQ(::symlink("d", Bytes(folder + "/l").constData()), 0);

  for (const bool withStatus : {false, true}) {
    SCOPED_TRACE(withStatus);
    std::vector<FolderEntry> listed(1);
    ASSERT_EQ(ListNamedFolder(Name(folder), listed, withStatus), 0);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].Name, "d");
    EXPECT_EQ(listed[1].Name, "f\xfc");
    EXPECT_EQ(listed[2].Name, "l");
    for (const FolderEntry &entry : listed) {
      EXPECT_EQ(entry.HasStatus, withStatus);
      // The type the listing gives, where the file system tells it, is the entry's own.
      const mode_t own = entry.Name == "d" ? S_IFDIR : entry.Name == "l" ? S_IFLNK : S_IFREG;
      if (entry.Type != DT_UNKNOWN) {
        EXPECT_EQ(DTTOIF(entry.Type), own) << entry.Name.constData();
      }
      if (withStatus) {
        EXPECT_EQ(entry.Status.Mode & S_IFMT, own) << entry.Name.constData();
      }
    }
    EXPECT_EQ(listed[1].Status.Size, withStatus ? 4u : 0u);
  }

  // What cannot be listed leaves nothing behind, with the reason.
  const struct {
    QString Folder;
    int Error;
  } refused[] = {
      {Name("missing"), ENOENT}, {Name(folder + "/f\xfc"), ENOTDIR}, {QString(), ENOENT}};
  for (const auto &one : refused) {
    std::vector<FolderEntry> listed(1);
    errno = 0;
    EXPECT_EQ(ListNamedFolder(one.Folder, listed), -1);
    EXPECT_EQ(errno, one.Error) << one.Folder.toStdString();
    EXPECT_TRUE(listed.empty());
  }
}

TEST_F(DiskFilesTest, StatusCarriesTheChangeTimeThatNoTimeSettingTakesBack)
{
  // A write time set into the past leaves the change time at the moment of the setting, as the
  // system reports it for the name, for a link itself and for the entries of a listing.
  MakeFile("f", "abc");
  ASSERT_TRUE(MakeLink("f", Name("l")));
  const timespec past{1'000'000'000, 0};
  ASSERT_TRUE(SetFileTimes(Name("f"), past, past));
  struct stat file, link;
  ASSERT_EQ(::stat(Bytes("f").constData(), &file), 0);
  ASSERT_EQ(::lstat(Bytes("l").constData(), &link), 0);
  ASSERT_GT(file.st_ctim.tv_sec, past.tv_sec);
  const auto same = [](const timespec &A, const timespec &B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
  };

  FileStatus status;
  ASSERT_TRUE(StatusOf(Name("f"), status));
  EXPECT_TRUE(same(status.ChangeTime, file.st_ctim));
  EXPECT_EQ(status.WriteTime.tv_sec, past.tv_sec);
  ASSERT_TRUE(StatusOf(Name("l"), status));
  EXPECT_TRUE(same(status.ChangeTime, file.st_ctim));
  ASSERT_TRUE(StatusOf(Name("l"), status, false));
  EXPECT_TRUE(same(status.ChangeTime, link.st_ctim));

  const QList<DiskEntry> entries = FolderEntries(FDir.path());
  ASSERT_EQ(entries.size(), 2);
  EXPECT_TRUE(same(entries[0].Status.ChangeTime, file.st_ctim));
  EXPECT_TRUE(same(entries[1].Status.ChangeTime, link.st_ctim));
}

TEST_F(DiskFilesTest, ANewFolderIsMadeOnlyWhereNothingIs)
{
  for (const QByteArray &odd : OddNames) {
    SCOPED_TRACE(odd.toStdString());
    const QString folder = Name(odd);
    ASSERT_TRUE(MakeNewFolder(folder, 0750));
    FileStatus status;
    ASSERT_TRUE(StatusOf(folder, status, false));
    EXPECT_TRUE(S_ISDIR(status.Mode));
    EXPECT_EQ(status.Mode & 0777, 0750 & ~umask_);
    // A folder, a file or a link already there: nothing is made and the name is left alone.
    ASSERT_TRUE(MakeLink(QStringLiteral("gone"), Name(odd + "-link")));
    MakeFile(odd + "-file", "x");
    for (const QByteArray &there : {odd, odd + "-file", odd + "-link"}) {
      errno = 0;
      EXPECT_FALSE(MakeNewFolder(Name(there), 0700));
      EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(KindOf(Name(odd + "-link"), false), DiskKind::Link);
    EXPECT_EQ(KindOf(Name(odd + "-file")), DiskKind::File);
  }
  errno = 0;
  EXPECT_FALSE(MakeNewFolder(Name("missing/below"), 0700));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(MakeNewFolder(QString(), 0700));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DiskFilesTest, AFolderHeldOpenIsListedWhenItMayBeReadButNotSearched)
{
  ASSERT_TRUE(MakeFolder(Name("held")));
  MakeFile("held/f", "x");
  const int held = ::open(Bytes("held").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A descriptor that names the folder without opening it for reading.
  const int named = ::open(Bytes("held").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(named, 0);
  ASSERT_TRUE(SetPermissions(Name("held"), 0400));
  const int code = ExitCodeUnprivileged([&] {
    if (::openat(held, ".", O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES)
      return 78;
    // Twice: the descriptor is read from its start each time and stays usable. The entry's
    // status cannot be read without searching the folder.
    int result = 0;
    std::vector<FolderEntry> entries;
    for (int round = 0; round < 2; ++round)
      if (ListOpenFolder(held, entries) != 0 || entries.size() != 1 || entries[0].Name != "f" ||
          entries[0].HasStatus)
        result |= 1 << round;
    // Through a descriptor that cannot be read either, the reason is the folder's refusal.
    if (ListOpenFolder(named, entries) != -1 || errno != EACCES)
      result |= 4;
    return result;
  });
  ::close(held);
  ::close(named);
  ASSERT_TRUE(SetPermissions(Name("held"), 0700));
  ASSERT_NE(code, 78) << "a folder that may not be searched could be opened";
  if (code == 77)
    GTEST_SKIP() << "no account without privileges to list as";
  EXPECT_EQ(code, 0);
}

TEST_F(DiskFilesTest, FolderNamesReadsTheNamesOfAFolderThatMayBeReadButNotSearched)
{
  // The names alone need no look at the entries: an account that may read the folder but not
  // search it (and so cannot read the status of anything in it) gets them all.
  ASSERT_TRUE(MakeFolder(Name("names")));
  MakeFile("names/f", "x");
  ASSERT_TRUE(MakeFolder(Name("names/d")));
  ASSERT_TRUE(SetPermissions(Name("names"), 0444));
  ASSERT_TRUE(SetPermissions(FDir.path(), 0711));
  const int code = ExitCodeUnprivileged([&] {
    FileStatus status;
    if (StatusOf(Name("names/f"), status) || errno != EACCES)
      return 78;  // the folder may be searched after all (or cannot be reached)
    int result = FolderNames(Name("names")) == QStringList({"d", "f"}) ? 0 : 1;
    // Where the listing tells what each entry is, the kinds are sorted without a look either.
    std::vector<FolderEntry> listed;
    if (ListNamedFolder(Name("names"), listed, false) != 0 || listed.size() != 2)
      result |= 2;
    else if (listed[0].Type != DT_UNKNOWN && listed[1].Type != DT_UNKNOWN &&
             (FolderNames(Name("names"), lfFiles) != QStringList({"f"}) ||
              FolderNames(Name("names"), lfFolders) != QStringList({"d"})))
      result |= 4;
    return result;
  });
  ASSERT_TRUE(SetPermissions(Name("names"), 0700));
  if (code == 77 || code == 78)
    GTEST_SKIP() << "no account without privileges that reaches the folder";
  EXPECT_EQ(code, 0);
}

TEST_F(DiskFilesTest, MakeFoldersGivesTheReasonOfTheFirstFolderThatCannotBeMade)
{
  // Below a link that leads nowhere, or a file, nothing can be made: the reason is that the link
  // or file is no folder, not that a folder further down is missing.
  MakeFile("file", "x");
  ASSERT_EQ(::symlink("gone", Bytes("dangling").constData()), 0);
  ASSERT_EQ(::symlink("loop", Bytes("loop").constData()), 0);
  for (const QByteArray &path : {QByteArray("dangling/a/b"), QByteArray("loop/a"),
                                 QByteArray("file/a/b/"), QByteArray("dangling")}) {
    SCOPED_TRACE(path.toStdString());
    errno = 0;
    EXPECT_FALSE(MakeFolders(Name(path)));
    EXPECT_EQ(errno, ENOTDIR);
  }
  EXPECT_FALSE(ExistsAsIs(Name("gone")));
  EXPECT_FALSE(MakeFolders(QString()));
  EXPECT_EQ(errno, ENOENT);
}

namespace {

// A tree with an entry of every kind, links that lead out of it, and the things they lead to.
struct TTreeFixture {
  explicit TTreeFixture(const std::function<QByteArray(const QByteArray &)> &Bytes)
  {
    for (const char *folder : {"outside", "tree", "tree/a", "tree/a/b", "tree/\xff", "tree/empty"})
      EXPECT_EQ(::mkdir(Bytes(folder).constData(), 0755), 0) << folder;
    for (const char *file :
         {"outside/kept", "tree/f1", "tree/a/f2", "tree/a/b/f3", "tree/\xff/caf\xe9"})
      Write(Bytes(file));
    EXPECT_EQ(::mkfifo(Bytes("tree/a/pipe").constData(), 0600), 0);
    EXPECT_EQ(::symlink(Bytes("outside").constData(), Bytes("tree/to-outside").constData()), 0);
    EXPECT_EQ(::symlink(Bytes("outside/kept").constData(), Bytes("tree/a/to-file").constData()), 0);
    EXPECT_EQ(::symlink("nowhere", Bytes("tree/a/b/dangling").constData()), 0);
  }
  static void Write(const QByteArray &Path)
  {
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << Path.toStdString();
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  // The folders and the other entries of the tree below its top.
  static constexpr int Folders = 4, Files = 8;
};

}  // namespace

TEST_F(DiskFilesTest, RemovesATreeWithoutEverFollowingALink)
{
  const auto bytes = [this](const QByteArray &N) { return Bytes(N); };
  for (const bool removeTop : {true, false}) {
    SCOPED_TRACE(removeTop);
    TTreeFixture tree(bytes);
    TreeRemoval counts;
    counts.Errors = 1;  // counts are added to
    RemoveFolderTree(Name("tree/"), removeTop, counts);
    EXPECT_EQ(counts.Folders, TTreeFixture::Folders + (removeTop ? 1 : 0));
    EXPECT_EQ(counts.Files, TTreeFixture::Files);
    EXPECT_EQ(counts.Errors, 1);
    EXPECT_EQ(ExistsAsIs(Name("tree")), !removeTop);
    if (!removeTop) {
      EXPECT_TRUE(FolderNames(Name("tree")).isEmpty());
      ASSERT_TRUE(RemoveFolder(Name("tree")));
    }
    // What the links led to is still there.
    EXPECT_EQ(FolderNames(Name("outside")), QStringList({QStringLiteral("kept")}));
    ASSERT_TRUE(RemoveFile(Name("outside/kept")));
    ASSERT_TRUE(RemoveFolder(Name("outside")));
  }

  // A link at the tree's own name (with a trailing "/" or not) is left alone, as is a file or a
  // name that is not there.
  TTreeFixture tree(bytes);
  ASSERT_EQ(::symlink(Bytes("outside").constData(), Bytes("link").constData()), 0);
  for (const QByteArray &name : {QByteArray("link"), QByteArray("link/"), QByteArray("link//"),
                                 QByteArray("outside/kept"), QByteArray("gone"), QByteArray()}) {
    SCOPED_TRACE(name.toStdString());
    TreeRemoval counts;
    RemoveFolderTree(name.isEmpty() ? QString() : Name(name), true, counts);
    EXPECT_EQ(counts.Folders + counts.Files + counts.Errors, 0);
  }
  EXPECT_TRUE(IsLink(Name("link")));
  EXPECT_TRUE(IsFile(Name("outside/kept")));

  // A folder held open is emptied where it is, whatever became of its name; the descriptor
  // stays open.
  const int held = ::open(Bytes("tree").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(Rename(Name("tree"), Name("moved")));
  TreeRemoval counts;
  EXPECT_TRUE(RemoveFolderContents(held, counts));
  EXPECT_EQ(counts.Folders, TTreeFixture::Folders);
  EXPECT_EQ(counts.Files, TTreeFixture::Files);
  EXPECT_EQ(counts.Errors, 0);
  EXPECT_TRUE(FolderNames(Name("moved")).isEmpty());
  struct stat st;
  EXPECT_EQ(::fstat(held, &st), 0);
  ::close(held);
  EXPECT_TRUE(IsFile(Name("outside/kept")));
  EXPECT_FALSE(RemoveFolderContents(-1, counts));
  EXPECT_EQ(counts.Errors, 1);
}

TEST_F(DiskFilesTest, RemovingATreeOnOneFileSystemLeavesWhatIsMountedInIt)
{
  // A file system mounted inside the tree, in a mount namespace of a child process of its own
  // (a user namespace makes that possible without privileges; where neither is allowed, the
  // test cannot be made).
  ASSERT_EQ(::mkdir(Bytes("tree").constData(), 0755), 0);
  ASSERT_EQ(::mkdir(Bytes("tree/mnt").constData(), 0755), 0);
  MakeFile("tree/file", "x");
  const QString tree = Name("tree");
  const QByteArray mountPoint = Bytes("tree/mnt"), inMount = Bytes("tree/mnt/kept");
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto writeFile = [](const char *Path, const QByteArray &Text) {
      const int fd = ::open(Path, O_WRONLY);
      const bool ok = fd >= 0 && ::write(fd, Text.constData(), size_t(Text.size())) == Text.size();
      if (fd >= 0)
        ::close(fd);
      return ok;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      ::_exit(77);
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", mountPoint.constData(), "tmpfs", 0, nullptr) != 0)
      ::_exit(77);
    TTreeFixture::Write(inMount);
    // On one file system: the mounted one is not entered, and the folder it is mounted on stays
    // (so does the top, which is not empty: one failure).
    TreeRemoval counts;
    RemoveFolderTree(tree, true, counts, true);
    int result = 0;
    if (::access(inMount.constData(), F_OK) != 0)
      result |= 1;
    if (counts.Files != 1 || counts.Folders != 0 || counts.Errors != 1)
      result |= 2;
    // Without, it is emptied too (the folder mounted on cannot be removed).
    counts = TreeRemoval();
    RemoveFolderTree(tree, true, counts);
    if (::access(inMount.constData(), F_OK) == 0)
      result |= 4;
    if (counts.Files != 1 || counts.Folders != 0 || counts.Errors != 2)
      result |= 8;
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The mount went with the child; the top is left with the folder mounted on, now empty.
  EXPECT_EQ(FolderNames(tree), QStringList({QStringLiteral("mnt")}));
}

// Product code asks the disk about a name through platform/diskfiles.h, never through Qt's file
// classes, which turn a byte that is not UTF-8 into U+FFFD and so ask about another name. The
// check reads every source file outside platform/ (and outside the tests, benchmarks and fuzz
// targets) for the Qt calls that look at, open or change a file by its name. It reads the code as
// the compiler does (no comment, no literal's text) in statements, not lines, so that a call
// broken over lines counts as well.
//
// Left out: QFileSystemWatcher, which reads, makes and answers nothing about a name (one it cannot
// find only goes unwatched), QMimeDatabase's match by a file name's extension, and what takes a
// name only to show or compare it (QDir::cleanPath, QDir::filePath, QFileInfo::fileName).
namespace {

struct TQtFileCall {
  int Line;           // where the statement begins, from 1
  QString Statement;  // its text, blanks folded
};

// The code of a C++ source as the compiler reads it. Comments are left out (a "//" comment goes on
// past a line that ends in a backslash), and so is the text of every string and character literal,
// raw strings to their own delimiter: each literal stays as an empty one ("" or ''), with its
// prefix. Preprocessor lines are left out too, but for the body of a #define, which is code where
// the macro is used and ends as a statement. A quote in a number ("1'000") separates digits. Every
// line break stays, so that lines keep their numbers.
QString CodeOf(const QString &Source)
{
  const qsizetype n = Source.size();
  const auto at = [&](qsizetype i) { return i < n ? Source[i] : QChar(); };
  const auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
  enum { Code, Directive, Define } mode = Code;
  QString code;
  const auto out = [&](QChar c) {
    if (mode != Directive || c == u'\n')
      code += c;
  };
  // Past a literal or comment from From to To (the end excluded): its line breaks.
  const auto breaks = [&](qsizetype From, qsizetype To) {
    for (qsizetype i = From; i < To; ++i)
      if (Source[i] == u'\n')
        out(u'\n');
  };
  // The end of a quoted literal whose opening quote is at Open (one left open ends with its line).
  const auto quotedEnd = [&](qsizetype Open) {
    qsizetype i = Open + 1;
    while (i < n && Source[i] != Source[Open] && Source[i] != u'\n')
      i += Source[i] == u'\\' ? 2 : 1;
    return i < n && Source[i] == Source[Open] ? i + 1 : std::min(i, n);
  };
  bool lineStart = true;  // nothing but blanks since the line began
  qsizetype word = 0;     // where the name or number before the current character begins
  for (qsizetype i = 0; i < n;) {
    const QChar c = Source[i];
    if (isWord(c) && (i == 0 || !isWord(Source[i - 1])))
      word = i;
    const QString before = i > 0 && isWord(Source[i - 1]) ? Source.mid(word, i - word) : QString();
    if (c == u'\\' && at(i + 1) == u'\n') {  // a line spliced to the next
      out(u'\n');
      i += 2;
    } else if (c == u'\n') {
      if (mode == Define)
        code += u';';
      mode = Code;
      out(c);
      lineStart = true;
      ++i;
    } else if (c == u'/' && at(i + 1) == u'/') {
      qsizetype end = i;
      while (end < n && !(Source[end] == u'\n' && Source[end - 1] != u'\\'))
        ++end;
      out(u' ');
      breaks(i, end);
      i = end;
    } else if (c == u'/' && at(i + 1) == u'*') {
      const qsizetype close = Source.indexOf(QLatin1String("*/"), i + 2);
      const qsizetype end = close < 0 ? n : close + 2;
      out(u' ');
      breaks(i, end);
      i = end;
    } else if (c == u'#' && lineStart) {
      static const QRegularExpression define(R"(#[ \t]*define[ \t]+\w+(\([^)]*\))?)");
      const QRegularExpressionMatch head =
          define.match(Source, i, QRegularExpression::NormalMatch,
                       QRegularExpression::AnchorAtOffsetMatchOption);
      mode = head.hasMatch() ? Define : Directive;
      out(u' ');
      i = head.hasMatch() ? head.capturedEnd() : i + 1;
    } else if (c == u'"' && QStringList({"R", "LR", "uR", "UR", "u8R"}).contains(before)) {
      const qsizetype open = Source.indexOf(u'(', i);
      const QString close = u')' + Source.mid(i + 1, open - i - 1) + u'"';
      const qsizetype found = open < 0 ? -1 : Source.indexOf(close, open);
      const qsizetype end = found < 0 ? n : found + close.size();
      out(c), out(c);
      breaks(i, end);
      i = end;
    } else if (c == u'"' || (c == u'\'' && (before.isEmpty() || !before[0].isDigit()))) {
      const qsizetype end = quotedEnd(i);
      out(c), out(c);
      breaks(i, end);
      i = end;
    } else {
      out(c);
      ++i;
    }
    if (!c.isSpace())
      lineStart = false;
  }
  return code;
}

// The statements of a C++ source (as CodeOf reads it) with their first lines; blanks are folded,
// and none stays around "." or inside parentheses.
QList<TQtFileCall> Statements(const QString &Source)
{
  const QString text = CodeOf(Source);
  QList<TQtFileCall> result;
  int line = 1, startLine = 1;
  QString current;
  auto flush = [&] {
    static const QRegularExpression blanks(R"(\s+)"), aroundDot(R"(\s*\.\s*)"),
        afterOpen(R"(\(\s+)"), beforeClose(R"(\s+\))");
    QString statement = current.simplified();
    statement.replace(aroundDot, ".").replace(afterOpen, "(").replace(beforeClose, ")");
    if (!statement.isEmpty())
      result.append({startLine, statement});
    current.clear();
  };
  for (const QChar c : text) {
    if (current.trimmed().isEmpty())
      startLine = line;
    // A brace after a name opens a list ("QFile file{name}"), not a block.
    const QString before = current.trimmed();
    const bool list = c == u'{' && !before.isEmpty() && (before.back().isLetterOrNumber() ||
                                                         before.back() == u'_');
    if (c == u';' || c == u'}' || (c == u'{' && !list))
      flush();
    else
      current += c;
    if (c == u'\n')
      ++line;
  }
  flush();
  return result;
}

// The statements of Source that look at, open or change a file through Qt's file classes.
QList<TQtFileCall> QtFileCallsIn(const QString &Source)
{
  static const QString queries =
      "(exists|isFile|isDir|isSymLink|isSymbolicLink|size|lastModified|"
      "birthTime|metadataChangeTime|permissions|isReadable|isWritable|"
      "isExecutable|canonicalFilePath|canonicalPath|isHidden|lastRead|owner|"
      "ownerId|isRoot|symLinkTarget|readSymLink|group|groupId|fileTime)";
  // A folder's queries read it: isEmpty and count list it, cd and cdUp look whether it is there.
  static const QString folderCalls =
      "(exists|mkpath|mkdir|rmdir|rmpath|removeRecursively|entryList|"
      "entryInfoList|remove|rename|isReadable|"
      "canonicalPath|isEmpty|count|cd|cdUp)";
  static const QString fileCalls =
      "(exists|remove|rename|copy|open|size|resize|setPermissions|permissions|link|moveToTrash|"
      "symLinkTarget)";
  static const QList<QRegularExpression> calls = {
      QRegularExpression(R"(QFileInfo::exists)"),
      QRegularExpression(R"(QFile::)" + fileCalls + R"(\b)"),
      QRegularExpression(R"(QFileInfo\([^;]*?\)\.)" + queries + R"(\()"),
      QRegularExpression(R"(QDir\([^;]*?\)\.)" + folderCalls + R"(\()"),
      QRegularExpression(R"(QFile\([^;]*?\)\.)" + fileCalls + R"(\()"),
      QRegularExpression(R"(QDirIterator|QStorageInfo|QStandardPaths::writableLocation|)"
                         R"(QDir::homePath|QDir::setCurrent)"),
      // A temporary file or folder is made by a name from Qt's decoding of the temporary folder
      // (platform::MakeUniqueFolder makes one by bytes); a name given to any Qt file object (a
      // QFile, a QSaveFile, an image reader) is opened through Qt's encoding.
      QRegularExpression(R"((?<!class )\bQTemporary(File|Dir)\b|\bsetFileName ?\()"),
      // A file's type found by its content reads the file by its name.
      QRegularExpression(R"(\bmimeTypeForFile ?\((?![^;]*MatchExtension))"),
      // A QFile, QSaveFile or QLockFile made with a name (platform::OpenFile opens by bytes),
      // as a variable or with new.
      QRegularExpression(R"(\b(QFile|QSaveFile|QLockFile) \w+ ?[({][^)}])"),
      QRegularExpression(R"(\bnew (QFile|QSaveFile|QLockFile) ?\([^)])"),
  };
  // Variables of QFileInfo and QDir (declared by type or with auto), whose queries count as
  // well: a file's queries for the one, a folder's for the other.
  static const QRegularExpression declaredInfo(
      R"(\bQFileInfo (\w+) ?[(=]|\bauto &?(\w+) ?= ?QFileInfo\(|)"
      R"(\bQFileInfo (\w+)$|for \(const (?:QFileInfo|auto) &(\w+) ?:)");
  static const QRegularExpression declaredDir(
      R"(\bQDir (\w+) ?[(=]|\bauto &?(\w+) ?= ?QDir\(|\bQDir (\w+)$)");
  const QList<TQtFileCall> statements = Statements(Source);
  QList<QRegularExpression> checks = calls;
  for (const auto &[declared, asked] :
       {std::pair(&declaredInfo, &queries), std::pair(&declaredDir, &folderCalls)})
    for (const TQtFileCall &statement : statements)
      for (const QRegularExpressionMatch &m : declared->globalMatch(statement.Statement))
        for (int group = 1; group <= m.lastCapturedIndex(); ++group)
          if (!m.captured(group).isEmpty())
            checks << QRegularExpression(R"(\b)" + m.captured(group) + R"(\.)" + *asked + R"(\()");
  QList<TQtFileCall> found;
  for (const TQtFileCall &statement : statements)
    if (std::any_of(checks.begin(), checks.end(), [&](const QRegularExpression &R) {
          return R.match(statement.Statement).hasMatch();
        }))
      found << statement;
  return found;
}

// The statements of Source that ask the disk about a name past platform/diskfiles.h: a system
// call by name, the engine's older questions, and the listing and status calls by name that the
// layer is made of. Calls through a descriptor the code holds (openat, fstatat, unlinkat with a
// folder descriptor) ask about that folder and stay; one of them given AT_FDCWD asks by name.
QList<TQtFileCall> DiskCallsIn(const QString &Source)
{
  static const QList<QRegularExpression> calls = {
      // Calls that take a name and only a name.
      QRegularExpression(R"((?<![\w.>])(?:::)?(stat|lstat|stat64|lstat64|statx|mkdir|rmdir|unlink|)"
                         R"(opendir|readlink|realpath|chmod|chown|lchown|access|euidaccess|)"
                         R"(truncate|statvfs|statfs|getcwd|get_current_dir_name|chdir|mkdtemp|)"
                         R"(mkstemp|mkostemp|mkfifo|mknod|symlink|utime|utimes|lutimes|fopen|)"
                         R"(creat|setxattr|getxattr|removexattr|listxattr|nftw|ftw|scandir)\s*\()"),
      // Names other code uses too: counted in the system's own form (::open, ::rename).
      QRegularExpression(R"((?<![\w])::(open|open64|rename|remove|link)\s*\()"),
      // A descriptor call given the current folder asks by name.
      QRegularExpression(R"(::\w+at2?\s*\(\s*AT_FDCWD\b)"),
      QRegularExpression(R"(\bstd::filesystem\b|\bstd::remove\s*\(\s*[^,()]*\))"),
      // The engine's older questions, and the layer's own calls by name.
      QRegularExpression(R"((?<![\w:.>])(FileExists|DirectoryExists|ForceDirectories)\s*\()"),
      QRegularExpression(R"(\b(ReadFileStatus|ListFolder)\s*\((?!\s*\)))"),
      // The current folder by Qt (which loses bytes that are not UTF-8), or a name made
      // absolute by hand: core/paths makes names absolute, from platform::CurrentFolder.
      QRegularExpression(R"(\bQDir::current(Path)?\s*\(|\.makeAbsolute\s*\(|)"
                         R"(\bCurrentFolder\s*\(\s*\)\s*\+)"),
  };
  QList<TQtFileCall> found;
  for (const TQtFileCall &statement : Statements(Source))
    if (std::any_of(calls.begin(), calls.end(), [&](const QRegularExpression &R) {
          return R.match(statement.Statement).hasMatch();
        }))
      found << statement;
  return found;
}

// The product's sources past platform/ (and past the tests, benchmarks and fuzz targets): each
// with its path from the tree's root and its text.
QList<QPair<QString, QString>> ProductSources()
{
  const QString root = QDir::cleanPath(qEnvironmentVariable("QY_TEST_SOURCE_DIR") + "/..");
  const QStringList skipped = {"build", "tests", "bench", "fuzz", "platform", "docs", "scripts"};
  QList<QPair<QString, QString>> sources;
  QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = path.mid(root.size() + 1);
    const QString top = rel.section(u'/', 0, 0);
    // Build folders (build/, build-asan/, ...) hold copies of the headers, not sources.
    if (rel.startsWith(u'.') || skipped.contains(top) || top.startsWith(QLatin1String("build")) ||
        !rel.contains(u'/'))
      continue;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      sources.append({rel, QString::fromUtf8(file.readAll())});
    else
      sources.append({rel, QString()});
  }
  return sources;
}

}  // namespace

TEST(DiskFilesSources, TheCheckFindsEveryFormOfAQtFileCall)
{
  // Each form a call takes, and what asks no file anything.
  const struct {
    const char *Source;
    bool Found;
  } cases[] = {
      {"if (QFileInfo::exists(name)) return;", true},
      {"QFile::remove(name);", true},
      {"return QFile(name).exists();", true},
      {"const bool gone = !QFile(Folder + name)\n      .exists();", true},
      {"auto info = QFileInfo(name);\nif (info.isFile()) return;", true},
      {"const auto &info = QFileInfo(name);\nreturn info.size();", true},
      {"QFileInfo info(name);\nreturn info.lastModified();", true},
      {"QFileInfo info;\ninfo.setFile(name);\nreturn info.exists();", true},
      {"for (const QFileInfo &entry : list) total += entry.size();", true},
      {"if (QFileInfo(name)\n        .isDir())\n  return;", true},
      {"if (QFileInfo(Folder,\n              name).exists()) return;", true},
      {"QDir(folder).mkpath(QStringLiteral(\".\"));", true},
      {"auto *file = new QFile(name);", true},
      {"QFile file(name);", true},
      {"QSaveFile out(name);", true},
      {"QLockFile lock{name + \".lock\"};", true},
      {"QDirIterator it(folder);", true},
      {"const QString home = QDir::homePath();", true},
      // The other Qt classes and calls that look at, make or open a file or folder by its name.
      {"if (QDir(folder).isEmpty()) return;", true},
      {"const int n = QDir(folder).count();", true},
      {"const QStringList names = QDir(folder).entryList();", true},
      {"QDir dir(folder);\nif (!dir.cd(sub)) return;", true},
      {"QDir dir(folder);\nreturn dir.exists(name);", true},
      {"QDir::setCurrent(folder);", true},
      {"QTemporaryFile temp(folder + \"/XXXXXX\");", true},
      {"QTemporaryFile temp;\ntemp.open();", true},
      {"auto *temp = new QTemporaryFile(this);", true},
      {"QTemporaryDir work;", true},
      {"QFile file;\nfile.setFileName(name);\nfile.open(QIODevice::ReadOnly);", true},
      {"auto *file = new QFile;\nfile->setFileName(name);", true},
      {"const QString target = QFile::symLinkTarget(name);", true},
      {"return QFileInfo(name).symLinkTarget();", true},
      {"const QMimeType type = types.mimeTypeForFile(name);", true},
      // Text in literals and comments is not code, whatever it holds: a "/*" in a string opens
      // no comment, a ";" or a brace ends no statement, a quote in a character or a comment
      // opens no string; and a raw string ends only at its own delimiter.
      {"const QStringList globs = {QStringLiteral(\"/*\")};\nQFile::remove(name);\n/* end */",
       true},
      {"if (QFileInfo(n + QStringLiteral(\";1\")).exists()) return;", true},
      {"if (QFile(n + QChar(';')).exists()) return;", true},
      {"if (QFile(n + \"}\").exists()) return;", true},
      {"const QString s = \"a //b\"; QFile::remove(name);", true},
      {"const QString s = \"say \\\"/*\\\"\";\nQFile::remove(name);\n/* */", true},
      {"const auto g = u\"/*\";\nQFile::remove(name);\nconst auto e = L\"*/\";", true},
      {"const auto glob = R\"(/*)\";\nQFile::remove(name);\n/* */", true},
      {"const auto re = u8R\"x(a)\" /* )x\";\nQFile::remove(name);\n/* */", true},
      {"const auto q = R\"(\")\";\nQFile::remove(name);\nconst auto e = \"\";", true},
      {"if (c == '\"') QFile::remove(name); // \"", true},
      {"if (c == '\\'') QFile::remove(name); // '", true},
      {"const int n = 1'000;\nQFile::remove(name);\nconst char c = 'x';", true},
      {"// don't\nQFile::remove(name);\n// won't", true},
      // A macro's body is code where the macro is used.
      {"#define GONE(n) QFile::remove(n)\nint x = 1;", true},
      {"#define GONE(n) \\\n  QFile::remove(n)\nint x = 1;", true},
      // A comment, a folder's text and a file opened by its bytes ask nothing.
      {"// QFileInfo::exists(name) is not asked", false},
      {"/* QFile(name).exists()\n   is not asked either */ int x = 1;", false},
      {"const QString dir = QFileInfo(name).absolutePath();", false},
      {"QFile file;\nplatform::OpenFile(file, name, QIODevice::ReadOnly);", false},
      {"const QString url = \"file://\" + name;", false},
      {"return QDir(folder).filePath(name);", false},
      {"Dialog.SetFileName(name);", false},
      {"class QTemporaryFile;", false},
      {"for (const auto &item : items)\n  if (!item.isEmpty()) return;", false},
      {"return types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();", false},
      // A call written in a literal or a comment asks nothing.
      {"const QString s = \"QFile::remove(name)\";", false},
      {"const auto s = R\"x(a)\" QFile::remove(b) \")x\";", false},
      {"const auto s = LR\"(\nQFile::remove(b);\n)\";", false},
      {"// a comment that goes on \\\nQFile::remove(name);", false},
      {"#include <QFile> // QFile(name).exists()\n#if 0 /* QFile::remove(name)\n */\n#endif",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(!QtFileCallsIn(QString::fromUtf8(c.Source)).isEmpty(), c.Found);
  }
  // A call broken over lines is reported at the line where its statement begins.
  const QList<TQtFileCall> broken = QtFileCallsIn("int a;\n\nbool b = QFile(name)\n  .exists();");
  ASSERT_EQ(broken.size(), 1);
  EXPECT_EQ(broken[0].Line, 3);
  EXPECT_EQ(broken[0].Statement, "bool b = QFile(name).exists()");
  // Lines in a raw string and a comment count; a literal's text is left out of the statement.
  const QList<TQtFileCall> after =
      QtFileCallsIn("auto s = R\"(a\nb)\"; /* c\n */\nQFile::remove(n + \"x;y\");");
  ASSERT_EQ(after.size(), 1);
  EXPECT_EQ(after[0].Line, 4);
  EXPECT_EQ(after[0].Statement, "QFile::remove(n + \"\")");
}

TEST(DiskFilesSources, TheCheckFindsEveryCallThatAsksTheDiskByName)
{
  const struct {
    const char *Source;
    bool Found;
  } cases[] = {
      {"if (::stat(path.constData(), &st) != 0) return;", true},
      {"return lstat(NativeFileName(name).constData(), &st) == 0;", true},
      {"::mkdir(bytes.constData(),\n        0700);", true},
      {"const int fd = ::open(name, O_RDONLY);", true},
      {"if (::rename(from, to) != 0) return false;", true},
      {"::unlink(platform::NativeFileName(file).constData());", true},
      {"DIR *dir = ::opendir(path);", true},
      {"char *resolved = ::realpath(name, nullptr);", true},
      {"::utimensat(AT_FDCWD, name, times, 0);", true},
      {"const int fd = ::openat(AT_FDCWD, name, O_RDONLY);", true},
      {"if (::access(path, W_OK) == 0) return;", true},
      {"char *made = ::mkdtemp(pattern.data());", true},
      {"::nftw(Path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);", true},
      {"namespace fs = std::filesystem;", true},
      {"std::filesystem::remove(name);", true},
      {"if (!ForceDirectories(DestDir)) return;", true},
      {"if (DirectoryExists(Dir)) return;", true},
      {"return FileExists(Archive);", true},
      {"platform::ReadFileStatus(path, false, status);", true},
      {"if (platform::ListFolder(NativeFileName(Dir), entries) != 0) return;", true},
      {"const QString here = QDir::currentPath();", true},
      {"QDir dir = QDir::current();", true},
      {"info.makeAbsolute();", true},
      {"const QString abs = platform::CurrentFolder() + u'/' + name;", true},
      {"QDir::cleanPath(platform::CurrentFolder()\n    + '/' + Folder)", true},
      {"return MakeAbsolutePath(platform::CurrentFolder(), Name);", false},
      // What asks through a held folder, the layer itself, and look-alikes ask nothing by name.
      {"const int fd = ::openat(FolderFd, Leaf.constData(), O_RDONLY);", false},
      {"::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW);", false},
      {"::unlinkat(Parent, Name.constData(), 0);", false},
      {"if (!platform::MakeFolders(DestDir)) return;", false},
      {"return ForceDirectoriesXL(Dir);", false},
      {"platform::ReadFileStatusAt(fd, name, false, status);", false},
      {"file.open(QIODevice::ReadOnly);", false},
      {"Model.rename(Old, New);", false},
      {"void ListFolder();", false},
      {"// ::stat(name) is not asked", false},
      {"struct stat st;", false},
      {"const auto it = std::remove(list.begin(), list.end(), x);", false},
      // The same reading of literals and comments.
      {"const char *glob = \"/*\";\n::unlink(name);\n/* */", true},
      {"Log(\"::stat(name) failed\");", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(!DiskCallsIn(QString::fromUtf8(c.Source)).isEmpty(), c.Found);
  }
}

TEST(DiskFilesSources, ProductCodeAsksTheDiskByTheNamesBytes)
{
  const QString root = QDir::cleanPath(qEnvironmentVariable("QY_TEST_SOURCE_DIR") + "/..");
  ASSERT_TRUE(QFileInfo::exists(root + "/platform/diskfiles.h")) << root.toStdString();
  // Calls that stay, each for its reason: the mount table's own mount points (no name the
  // program holds).
  const QSet<QString> allowed = {
      "dialogs/dirpicker.cpp: for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())",
  };
  QStringList found;
  for (const auto &[rel, text] : ProductSources()) {
    EXPECT_FALSE(text.isEmpty()) << rel.toStdString();
    for (const TQtFileCall &call : QtFileCallsIn(text))
      if (!allowed.contains(rel + ": " + call.Statement))
        found << QString("%1:%2: %3").arg(rel).arg(call.Line).arg(call.Statement);
  }
  EXPECT_TRUE(found.isEmpty()) << "Qt file checks of a name outside platform/ (use "
                                  "platform/diskfiles.h):\n"
                               << found.join('\n').toStdString();
}

TEST(DiskFilesSources, ProductCodeAsksTheDiskOneWay)
{
  // Calls that stay, each for its reason (none today).
  const QSet<QString> allowed = {};
  QStringList found;
  for (const auto &[rel, text] : ProductSources())
    for (const TQtFileCall &call : DiskCallsIn(text))
      if (!allowed.contains(rel + ": " + call.Statement))
        found << QString("%1:%2: %3").arg(rel).arg(call.Line).arg(call.Statement);
  EXPECT_TRUE(found.isEmpty()) << "Calls that ask the disk by a name past platform/diskfiles.h:\n"
                               << found.join('\n').toStdString();
}

// A listed file is opened only as the regular file that was listed: a link at its name is not
// followed, a named pipe is not waited on, a folder or another file is named as what it is; the
// file itself opens, with reads that block again.
TEST_F(DiskFilesTest, OpenListedFileOpensOnlyTheRegularFileListed)
{
  MakeFile("listed\xe9", "listed data");
  MakeFile("other", "other data");
  FileStatus listed;
  ASSERT_EQ(ReadFileStatus(Bytes("listed\xe9"), false, listed), 0);
  FileStatus opened;
  ListedOpen outcome = ListedOpen::Failed;
  const int fd = OpenListedFile(Name("listed\xe9"), &listed, opened, outcome);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(outcome, ListedOpen::Opened);
  EXPECT_EQ(opened.Inode, listed.Inode);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  char data[32] = {};
  EXPECT_EQ(::read(fd, data, sizeof data), 11);
  ::close(fd);

  ASSERT_EQ(::symlink(Bytes("listed\xe9").constData(), Bytes("link").constData()), 0);
  ASSERT_EQ(::mkfifo(Bytes("pipe").constData(), 0600), 0);
  ASSERT_EQ(::mkdir(Bytes("folder").constData(), 0700), 0);
  const struct {
    const char *Name;
    bool WithListing;
    ListedOpen Outcome;
    mode_t Kind;
  } cases[] = {
      {"link", true, ListedOpen::NotRegular, S_IFLNK},
      {"pipe", false, ListedOpen::NotRegular, S_IFIFO},
      {"folder", false, ListedOpen::NotRegular, S_IFDIR},
      {"other", true, ListedOpen::Changed, S_IFREG},
      {"missing", false, ListedOpen::Failed, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    opened = FileStatus();
    EXPECT_EQ(OpenListedFile(Name(c.Name), c.WithListing ? &listed : nullptr, opened, outcome), -1);
    EXPECT_EQ(outcome, c.Outcome);
    if (c.Kind != 0)
      EXPECT_EQ(opened.Mode & S_IFMT, c.Kind);
    else
      EXPECT_EQ(errno, ENOENT);
  }
}
