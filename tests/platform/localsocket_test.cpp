#include "platform/filenames.h"
#include "platform/localsocket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using platform::NameFromNative;

// A socket is made and reached by its path's bytes, only for this user; a path nobody listens
// at, or one beyond the address's limit, gives none.
TEST(LocalSocket, MadeAndReachedByThePathsBytes)
{
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + "/run\xe9\n";
  ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  const QByteArray path = folder + "/s\xff.sock";
  const int server = platform::ListenAtPath(NameFromNative(path));
  ASSERT_GE(server, 0) << std::strerror(errno);
  struct stat st = {};
  ASSERT_EQ(::lstat(path.constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second socket at the same place is refused while the first is there.
  EXPECT_LT(platform::ListenAtPath(NameFromNative(path)), 0);

  const int client = platform::ConnectToPath(NameFromNative(path), 1000);
  ASSERT_GE(client, 0);
  const int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(::write(client, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(accepted, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  for (const int fd : {accepted, client, server})
    ::close(fd);

  // Nobody listens at the socket left there, nor at a look-alike name.
  EXPECT_LT(platform::ConnectToPath(NameFromNative(path), 100), 0);
  EXPECT_LT(platform::ConnectToPath(dir.path() + "/run\uFFFD\n/s\uFFFD.sock", 100), 0);
  const QString tooLong = dir.path() + '/' + QString(200, u'x');
  errno = 0;
  EXPECT_LT(platform::ListenAtPath(tooLong), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_LT(platform::ConnectToPath(tooLong, 100), 0);
}
