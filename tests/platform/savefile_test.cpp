#include "platform/savefile.h"

#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

unsigned SavedModeOf(const QString &Path)
{
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

// A link at the name is replaced unless the caller follows it (a name the user chose); the
// replaced file's mode stays, a forced mode wins.
TEST(SaveFile, LinksAndModes)
{
  QTemporaryDir dir;
  const QString target = dir.filePath("target.txt");
  const QString link = dir.filePath("settings.ini");
  WriteFileBytes(target, "target\n");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(target, link));

  ASSERT_EQ(platform::SaveFileAtomically(link, "new\n"), 0);
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadWholeFile(link), "new\n");
  EXPECT_EQ(ReadWholeFile(target), "target\n");

  QFile::remove(link);
  ASSERT_TRUE(QFile::link(target, link));
  platform::SaveFileOptions follow;
  follow.FollowLink = true;
  ASSERT_EQ(platform::SaveFileAtomically(link, "through\n", follow), 0);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadWholeFile(target), "through\n");
  EXPECT_EQ(SavedModeOf(target), 0640u);

  platform::SaveFileOptions secret;
  secret.NewMode = 0600;
  secret.ForceMode = true;
  ASSERT_EQ(platform::SaveFileAtomically(target, "secret\n", secret), 0);
  EXPECT_EQ(SavedModeOf(target), 0600u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{"settings.ini", "target.txt"}));

  // A folder at the name is never replaced.
  ASSERT_TRUE(QDir().mkdir(dir.filePath("folder")));
  EXPECT_EQ(platform::SaveFileAtomically(dir.filePath("folder"), "x"), -1);
  EXPECT_EQ(errno, EISDIR);
}

// Logs are appended to, never through a link at their name (it gives way to a new file), and
// never to a pipe or device of that name (refused at once, without blocking).
TEST(SaveFile, OpenForAppend)
{
  QTemporaryDir dir;
  const QString log = dir.filePath("Trovik.log");
  const QString victim = dir.filePath("victim");
  WriteFileBytes(victim, "mine\n");
  ASSERT_TRUE(QFile::link(victim, log));
  int fd = platform::OpenForAppend(log);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "one\n", 4), 4);
  ::close(fd);
  EXPECT_FALSE(QFileInfo(log).isSymLink());
  EXPECT_EQ(ReadWholeFile(victim), "mine\n");

  fd = platform::OpenForAppend(log);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "two\n", 4), 4);
  ::close(fd);
  EXPECT_EQ(ReadWholeFile(log), "one\ntwo\n");

  const QString fifo = dir.filePath("fifo.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(platform::OpenForAppend(fifo), -1);
}

// Of the names a file was set aside under, the newest stay (by the time in the name, then the
// number after it); a name of another pattern, a folder and another file's names stay too, and
// a link goes as a name, never followed.
TEST(SaveFile, OnlyTheNewestSetAsideNamesStay)
{
  QTemporaryDir dir;
  const QString record = dir.filePath("Kavrin.changes");
  const QString target = dir.filePath("target");
  WriteFileBytes(target, "kept");
  const QStringList made = {
      "Kavrin.changes.unreadable-20261201T100000Z",   "Kavrin.changes.unreadable-20261201T100000Z-2",
      "Kavrin.changes.unreadable-20261201T100000Z-10", "Kavrin.changes.unreadable-20261130T235959Z",
      "Kavrin.changes.unreadable-20261202T000000Z",   "Kavrin.changes.unreadable-notes",
      "Other.changes.unreadable-20261101T000000Z"};
  for (const QString &name : made)
    WriteFileBytes(dir.filePath(name), name.toUtf8());
  ASSERT_TRUE(QFile::link(target, dir.filePath("Kavrin.changes.unreadable-20261101T000000Z")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("Kavrin.changes.unreadable-20261001T000000Z")));
  platform::KeepNewestSetAside(record, 3);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name),
            QStringList({"Kavrin.changes.unreadable-20261001T000000Z",
                         "Kavrin.changes.unreadable-20261201T100000Z-10",
                         "Kavrin.changes.unreadable-20261201T100000Z-2",
                         "Kavrin.changes.unreadable-20261202T000000Z",
                         "Kavrin.changes.unreadable-notes", "Other.changes.unreadable-20261101T000000Z",
                         "target"}));
  EXPECT_EQ(ReadWholeFile(target), "kept");
}

// A file set aside again and again within one second, keeping the newest three each time: the
// three that stay are the last three set aside (a new name never takes the place of a removed
// older one of that second, which would sort as the oldest).
TEST(SaveFile, SetAsideWithinOneSecondKeepsTheLastThree)
{
  QTemporaryDir dir;
  const QString record = dir.filePath("Kavrin.changes");
  for (int round = 0; round < 6; ++round) {
    WriteFileBytes(record, QByteArray::number(round));
    ASSERT_FALSE(platform::SetFileAside(record).isEmpty());
    platform::KeepNewestSetAside(record, 3);
  }
  QStringList kept;
  for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
    kept << QString::fromUtf8(ReadWholeFile(dir.filePath(name)));
  kept.sort();
  // Rounds that cross a second boundary keep the same answer: the newest names are the last.
  EXPECT_EQ(kept, QStringList({"3", "4", "5"}));
}
