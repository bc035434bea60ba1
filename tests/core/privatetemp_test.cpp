#include "core/privatetemp.h"

#include "core/exceptions.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString &Path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What a child wrote into the pipe Fd until it closed its end; closes Fd.
QByteArray ReadToEnd(int Fd)
{
  QByteArray received;
  char buf[512];
  ssize_t n;
  while ((n = ::read(Fd, buf, sizeof buf)) > 0)
    received.append(buf, n);
  ::close(Fd);
  return received;
}

bool Exists(const QString &Path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// Makes the next PrivateTempDir below Base.
class PrivateTempBelow {
 public:
  explicit PrivateTempBelow(const QString &Base) : FEnv("TMPDIR", QFile::encodeName(Base))
  {
    RemovePrivateTempDir();
  }
  ~PrivateTempBelow() { RemovePrivateTempDir(); }

 private:
  ScopedEnv FEnv;
};

}  // namespace

TEST(PrivateTemp, OneFolderOfModeSevenHundredWithUniqueFiles)
{
  QTemporaryDir base;
  PrivateTempBelow below(base.path());
  const QString dir = PrivateTempDir();
  ASSERT_FALSE(dir.isEmpty());
  EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
  EXPECT_EQ(QFileInfo(dir.chopped(1)).dir().canonicalPath().toStdString(), QDir(base.path()).canonicalPath().toStdString()) << dir.toStdString();
  EXPECT_EQ(ModeOf(dir), mode_t(0700));
  EXPECT_EQ(PrivateTempDir(), dir);

  std::set<QString> names;
  for (int i = 0; i < 20; ++i) {
    QString path;
    const int fd = CreatePrivateTempFile(QStringLiteral("decrypt"), path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(path.startsWith(dir + QStringLiteral("decrypt-"))) << path.toStdString();
    EXPECT_EQ(ModeOf(path), mode_t(0600));
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    names.insert(path);
    ::close(fd);
  }
  EXPECT_EQ(names.size(), 20u);

  // A folder that vanished (a cleaner of old files) is made again.
  RemovePrivateTempDir();
  EXPECT_FALSE(Exists(dir));
  const QString again = PrivateTempDir();
  ASSERT_FALSE(again.isEmpty());
  EXPECT_NE(again, dir);
  EXPECT_EQ(ModeOf(again), mode_t(0700));
  ASSERT_TRUE(QDir().rmdir(again));
  const QString third = PrivateTempDir();
  EXPECT_TRUE(QFileInfo(third).isDir());
}

TEST(PrivateTemp, RuntimeFolderWhenTheTemporaryFolderFails)
{
  QTemporaryDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  PrivateTempBelow below(runtime.path() + QStringLiteral("/missing"));
  const QString dir = PrivateTempDir();
  ASSERT_FALSE(dir.isEmpty());
  EXPECT_EQ(QFileInfo(dir.chopped(1)).dir().canonicalPath().toStdString(), QDir(runtime.path()).canonicalPath().toStdString());
}

TEST(PrivateTemp, StreamRemovesItsFileAndRemovalFollowsNoLinks)
{
  QTemporaryDir base, outside;
  PrivateTempBelow below(base.path());
  WriteFileBytes(outside.filePath("keep"), "precious");
  QString name;
  {
    TPrivateTempStream stream(QStringLiteral("x"));
    name = stream.FileName();
    stream.WriteBuffer("abcdef", 6);
    stream.SetPosition(2);
    char b[4];
    stream.ReadBuffer(b, 4);
    EXPECT_EQ(QByteArray(b, 4), "cdef");
    EXPECT_TRUE(Exists(name));
  }
  EXPECT_FALSE(Exists(name));

  // Links inside the folder are removed, never what they lead to.
  const QString dir = PrivateTempDir();
  ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("folderlink")));
  ASSERT_TRUE(QFile::link(outside.filePath("keep"), dir + QStringLiteral("filelink")));
  ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("sub/deeper")));
  WriteFileBytes(dir + QStringLiteral("sub/deeper/f"), "x");
  RemovePrivateTempDir();
  EXPECT_FALSE(Exists(dir));
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep")});

  // Without a folder the stream cannot be made.
  ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
  PrivateTempBelow nowhere(base.path() + QStringLiteral("/missing"));
  EXPECT_THROW(TPrivateTempStream(), EStreamError);
}

TEST(PrivateTemp, RemovedAtExitAndOwnFolderPerProcess)
{
  QTemporaryDir base;
  PrivateTempBelow below(base.path());
  const QString parentDir = PrivateTempDir();
  ASSERT_FALSE(parentDir.isEmpty());

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // The child gets a folder of its own and leaves its parent's alone at its exit.
    QString path;
    const int fd = CreatePrivateTempFile(QStringLiteral("child"), path);
    const QByteArray line = QFile::encodeName(path) + '\n';
    if (fd < 0 || ::write(pipeFds[1], line.constData(), size_t(line.size())) != line.size())
      ::_exit(2);
    std::exit(0);  // runs the exit handlers
  }
  ::close(pipeFds[1]);
  const QByteArray received = ReadToEnd(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const QString childFile = QFile::decodeName(received.trimmed());
  ASSERT_FALSE(childFile.isEmpty());
  EXPECT_FALSE(childFile.startsWith(parentDir)) << childFile.toStdString();
  EXPECT_FALSE(Exists(QFileInfo(childFile).path()));  // removed at the child's exit
  EXPECT_TRUE(QFileInfo(parentDir).isDir());          // the parent's stays
}

TEST(PrivateTemp, GetTempDirIsThePrivateFolderElseTheSystemOne)
{
  {
    QTemporaryDir base;
    PrivateTempBelow below(base.path());
    const QString dir = GetTempDir();
    EXPECT_EQ(dir, PrivateTempDir());
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
    EXPECT_EQ(ModeOf(dir), mode_t(0700));
  }
  // Neither the temporary folder nor the runtime folder can take the private folder: the
  // system's temporary folder, still with its delimiter (/tmp, as $TMPDIR is missing).
  QTemporaryDir runtime;
  const QString missing = runtime.path() + QStringLiteral("/missing");
  ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(missing));
  PrivateTempBelow below(missing);
  ASSERT_TRUE(PrivateTempDir().isEmpty());
  EXPECT_EQ(GetTempDir(), QStringLiteral("/tmp/"));
}

// SIGINT, SIGTERM and SIGHUP remove a stream's file and the then empty folder before the process
// ends with the signal; a child made by fork removes nothing of its parent's.
TEST(PrivateTemp, TerminationSignalsRemoveFilesAndFolder)
{
  QTemporaryDir base;
  PrivateTempBelow below(base.path());
  const QString parentDir = PrivateTempDir();
  ASSERT_FALSE(parentDir.isEmpty());
  TPrivateTempStream parentStream(QStringLiteral("parent"));

  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      TPrivateTempStream stream(QStringLiteral("child"));
      const QByteArray line = QFile::encodeName(stream.FileName()) + '\n';
      if (::write(pipeFds[1], line.constData(), size_t(line.size())) != line.size())
        ::_exit(2);
      ::close(pipeFds[1]);
      ::raise(sig);
      ::_exit(3);  // not reached: the signal ends the process
    }
    ::close(pipeFds[1]);
    const QByteArray received = ReadToEnd(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    const QString childFile = QFile::decodeName(received.trimmed());
    ASSERT_FALSE(childFile.isEmpty());
    EXPECT_FALSE(Exists(childFile));
    EXPECT_FALSE(Exists(QFileInfo(childFile).path()));
    EXPECT_TRUE(Exists(parentStream.FileName()));
    EXPECT_TRUE(QFileInfo(parentDir).isDir());
  }
}
