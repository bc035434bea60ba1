/*
 * Writes folder-device content into a temporary directory that lives as long as the fixture
 * object. File, Folder and Text build their paths with Path and use Qt file calls. NativeFile
 * works on raw bytes with system calls, so its file names need not be valid UTF-8.
 */
#include "devicefixture.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TDeviceFolders::TDeviceFolders() { EXPECT_TRUE(FDir.isValid()); }

void TDeviceFolders::File(const QString &Rel, const QByteArray &Data) const
{
  WriteFileBytes(Path(Rel), Data);
}

void TDeviceFolders::Folder(const QString &Rel) const { ASSERT_TRUE(QDir().mkpath(Path(Rel))); }

// Each slash after the first byte marks a parent folder to create. mkdir errors, such as a folder
// that already exists, are ignored; only the final open and write are checked.
void TDeviceFolders::NativeFile(const QByteArray &Rel, const QByteArray &Data) const
{
  const QByteArray path = QFile::encodeName(Root()) + '/' + Rel;
  for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
    ::mkdir(path.left(slash).constData(), 0755);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path.toStdString();
  ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
  ::close(fd);
}

void TDeviceFolders::Text(const QString &Rel, const QString &Text) const
{
  File(Rel, Text.toUtf8());
}

void TDeviceFolders::SetTime(const QString &Rel, int64_t Time) const
{
  // Access and modification times are both set to Time seconds with zero nanoseconds.
  // AT_SYMLINK_NOFOLLOW makes the call change a link itself rather than its target.
  const timespec times[2] = {{Time, 0}, {Time, 0}};
  ASSERT_EQ(
      ::utimensat(AT_FDCWD, QFile::encodeName(Path(Rel)).constData(), times, AT_SYMLINK_NOFOLLOW),
      0);
}
