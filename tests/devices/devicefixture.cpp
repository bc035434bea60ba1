#include "devicefixture.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

TDeviceFolders::TDeviceFolders() { EXPECT_TRUE(FDir.isValid()); }

void TDeviceFolders::File(const QString &Rel, const QByteArray &Data) const
{
  WriteFileBytes(Path(Rel), Data);
}

void TDeviceFolders::Folder(const QString &Rel) const { ASSERT_TRUE(QDir().mkpath(Path(Rel))); }

void TDeviceFolders::Text(const QString &Rel, const QString &Text) const
{
  File(Rel, Text.toUtf8());
}

void TDeviceFolders::SetTime(const QString &Rel, int64_t Time) const
{
  const timespec times[2] = {{Time, 0}, {Time, 0}};
  ASSERT_EQ(
      ::utimensat(AT_FDCWD, QFile::encodeName(Path(Rel)).constData(), times, AT_SYMLINK_NOFOLLOW),
      0);
}
