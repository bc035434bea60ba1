#include "platform/runrecord.h"
#include "platform/folders.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::RecordTrust;

namespace {

QByteArray RunRecordTestName(const QString &Path) { return QFile::encodeName(Path); }

}  // namespace

// What may stand at a record's name and in what folder, and what reading and writing it do: only
// a plain file of one name, of this account, that no other account may write, in a folder of
// this account that no other may write, is read or written. Whatever else is there is neither
// read nor written nor emptied (a hard link's other file stays byte for byte), and nothing
// waits (a named pipe without a writer).
TEST(RunRecord, OnlyAPlainPrivateFileInAPrivateFolderIsReadOrWritten)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/records";
  const QString record = folder + "/run.rec";
  const QString canary = dir.path() + "/thesis.odt";
  const QByteArray canaryBytes("the thesis\n\x00\x01", 13);
  // A group another account has (nobody's), and whether the account's own is its alone.
  const passwd *nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t sharedGroup = nobody->pw_gid;
  const bool ownGroupIsPrivate = !platform::GroupOfOthers(::getegid(), ::geteuid());
  struct Case {
    const char *Name;
    std::function<void()> Make;
    RecordTrust Want;
  };
  const auto file = [&](mode_t Mode) {
    WriteFileBytes(record, "names\n");
    ASSERT_EQ(::chmod(RunRecordTestName(record).constData(), Mode), 0);
  };
  const Case cases[] = {
      {"a plain file", [&] { file(0600); }, RecordTrust::Trusted},
      {"nothing", [] {}, RecordTrust::Missing},
      {"a hard link",
       [&] {
         ASSERT_EQ(::link(RunRecordTestName(canary).constData(), RunRecordTestName(record).constData()), 0);
       },
       RecordTrust::SeveralNames},
      {"a link", [&] { ASSERT_TRUE(QFile::link(canary, record)); }, RecordTrust::NotPlainFile},
      {"a named pipe",
       [&] { ASSERT_EQ(::mkfifo(RunRecordTestName(record).constData(), 0600), 0); },
       RecordTrust::NotPlainFile},
      {"a folder", [&] { ASSERT_EQ(::mkdir(RunRecordTestName(record).constData(), 0700), 0); },
       RecordTrust::NotPlainFile},
      {"another account's file",
       [&] {
         file(0600);
         ASSERT_EQ(::chown(RunRecordTestName(record).constData(), ::geteuid() + 1, 0), 0);
       },
       RecordTrust::OtherOwner},
      {"a file a shared group may write",
       [&] {
         file(0620);
         ASSERT_EQ(::chown(RunRecordTestName(record).constData(), -1, sharedGroup), 0);
       },
       RecordTrust::WritableByOthers},
      {"a file in a folder a shared group may write",
       [&] {
         file(0600);
         ASSERT_EQ(::chmod(RunRecordTestName(folder).constData(), 0770), 0);
         ASSERT_EQ(::chown(RunRecordTestName(folder).constData(), -1, sharedGroup), 0);
       },
       RecordTrust::FolderNotPrivate},
      // A umask of 002 under one group per account: the group is the account's alone.
      {"a file and folder the account's own group may write",
       [&] {
         file(0660);
         ASSERT_EQ(::chmod(RunRecordTestName(folder).constData(), 0770), 0);
       },
       ownGroupIsPrivate ? RecordTrust::Trusted : RecordTrust::FolderNotPrivate},
      {"a file of the account's own group that an access list lets another account write",
       [&] {
         file(0660);
         ASSERT_FALSE(ToolOutput(QStringLiteral("setfacl"),
                                 {QStringLiteral("-m"),
                                  QStringLiteral("u:%1:rw").arg(::geteuid() + 1), record})
                          .isNull());
       },
       RecordTrust::WritableByOthers},
      {"a file in another account's folder",
       [&] {
         file(0600);
         ASSERT_EQ(::chown(RunRecordTestName(folder).constData(), ::geteuid() + 1, 0), 0);
       },
       RecordTrust::FolderNotPrivate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(folder).removeRecursively();
    ASSERT_EQ(::mkdir(RunRecordTestName(folder).constData(), 0700), 0);
    WriteFileBytes(canary, canaryBytes);
    ASSERT_NO_FATAL_FAILURE(c.Make());
    QByteArray data;
    EXPECT_EQ(platform::ReadRunRecord(record, 1 << 20, data), c.Want);
    EXPECT_EQ(data, c.Want == RecordTrust::Trusted ? QByteArray("names\n") : QByteArray());
    RecordTrust trust = RecordTrust::Unusable;
    const int fd = platform::OpenRunRecord(record, O_WRONLY | O_APPEND | O_TRUNC, trust);
    EXPECT_EQ(trust, c.Want);
    EXPECT_EQ(fd >= 0, c.Want == RecordTrust::Trusted);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, "new\n", 4), 4);
      ::close(fd);
      EXPECT_EQ(ReadWholeFile(record), QByteArray("new\n"));
    }
    EXPECT_EQ(ReadWholeFile(canary), canaryBytes);
    ::chown(RunRecordTestName(folder).constData(), ::geteuid(), ::getegid());
  }
  QDir(folder).removeRecursively();
}

// A record is read up to the size the reader takes, never beyond; a new one is made with mode
// 0600 whatever the umask.
TEST(RunRecord, ReadsAreBoundedAndNewRecordsArePrivate)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString record = dir.path() + "/run.rec";
  const mode_t old = ::umask(002);
  RecordTrust trust = RecordTrust::Unusable;
  const int fd = platform::OpenRunRecord(record, O_WRONLY | O_CREAT | O_EXCL, trust);
  ::umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "0123456789", 10), 10);
  ::close(fd);
  struct stat st;
  ASSERT_EQ(::stat(RunRecordTestName(record).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QByteArray data;
  EXPECT_EQ(platform::ReadRunRecord(record, 10, data), RecordTrust::Trusted);
  EXPECT_EQ(data, QByteArray("0123456789"));
  EXPECT_EQ(platform::ReadRunRecord(record, 9, data), RecordTrust::TooLarge);
  EXPECT_TRUE(data.isEmpty());
}
