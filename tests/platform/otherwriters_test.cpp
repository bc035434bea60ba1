#include "platform/filelock.h"
#include "platform/folders.h"
#include "platform/runrecord.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::RecordTrust;

namespace {

// Gives Path to the account Uid and its group, with the mode Mode.
void GiveTo(const QString &Path, uid_t Uid, gid_t Gid, mode_t Mode)
{
  const QByteArray name = QFile::encodeName(Path);
  ASSERT_EQ(::chown(name.constData(), Uid, Gid), 0) << name.constData();
  ASSERT_EQ(::chmod(name.constData(), Mode), 0) << name.constData();
}

}  // namespace

// Who else may write a folder and the files in it is decided one way for every reader of what a
// program wrote before and every place of a lock: a record and its folder, a lock file and the
// settled path of a settings file all give the answer the one rule gives.
// The folder and files are an account's own under the usual umask 002 and one group per
// account; the group counts as the account's alone only while no other account has it, neither
// as its primary group (useradd -g, which /etc/group does not list) nor as a listed member; an
// access list that lets another account write counts, unless its mask keeps the write out.
TEST(OtherWriters, OneRuleDecidesForEveryReaderAndLockPlace)
{
  REQUIRE_TOOL("setfacl");
  struct Acl {
    const char *What;
    QString Entries;  // setfacl -m (empty: none); {o} stands for the other account, {u} the owner
    bool Shared;
  };
  const Acl acls[] = {
      {"no access list", QString(), false},
      {"an entry lets the other account write", "u:{o}:rwX", true},
      {"the mask keeps the other account's write out", "u:{o}:rwX,m::rX", false},
      {"an entry for the account itself", "u:{u}:rwX", false},
      {"an entry lets the other account's group write", "g:{o}:rwX", true},
  };
  for (const TGroupShare share : {TGroupShare::None, TGroupShare::Primary, TGroupShare::Member}) {
    const char *shareName = share == TGroupShare::None      ? "the group is the account's alone"
                            : share == TGroupShare::Primary ? "another account's primary group"
                                                            : "another account is a member";
    SCOPED_TRACE(shareName);
    TAccountPair pair;
    QY_MAKE_ACCOUNT_PAIR(pair, "qyw", share);
    const uid_t uid = pair.Owner.Uid();
    const gid_t gid = pair.Owner.Gid();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.path() + "/settings";
    const QString record = folder + "/run.rec", lock = folder + "/.a.ini.lock";
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    WriteFileBytes(record, "names\n");
    WriteFileBytes(lock, "");
    // What the umask 002 makes.
    GiveTo(folder, uid, gid, 0775);
    GiveTo(record, uid, gid, 0664);
    GiveTo(lock, uid, gid, 0664);
    for (const Acl &acl : acls) {
      if (share != TGroupShare::None && !acl.Entries.isEmpty())
        continue;
      SCOPED_TRACE(acl.What);
      ASSERT_FALSE(ToolOutput("setfacl", {"-b", folder, record, lock}).isNull());
      if (!acl.Entries.isEmpty()) {
        QString entries = acl.Entries;
        entries.replace("{o}", pair.Other.Name()).replace("{u}", pair.Owner.Name());
        ASSERT_FALSE(ToolOutput("setfacl", {"-m", entries, folder, record, lock}).isNull());
      }
      const bool shared = share != TGroupShare::None || acl.Shared;
      TAsAccount as(uid);
      ASSERT_TRUE(as.Switched());
      EXPECT_EQ(platform::OthersMayWrite(folder, uid), shared);
      EXPECT_EQ(platform::OthersMayWrite(record, uid), shared);
      EXPECT_EQ(platform::SettlePath(folder + "/a.ini", uid).Settled, !shared);
      EXPECT_EQ(platform::FileLock(lock, false).IsPrivate(uid), !shared);
      QByteArray data;
      EXPECT_EQ(platform::ReadRunRecord(record, 1024, data),
                shared ? RecordTrust::FolderNotPrivate : RecordTrust::Trusted);
      int fd = -1;
      {
        RecordTrust trust;
        fd = platform::OpenRecordFolder(folder, trust);
        EXPECT_EQ(trust, shared ? RecordTrust::FolderNotPrivate : RecordTrust::Trusted);
      }
      if (fd >= 0) {
        const platform::HeldDescriptor file(
            ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(platform::CheckRecordFile(file.Fd), RecordTrust::Trusted);
        ::close(fd);
      }
    }
  }
}

// A folder of records made for the account is its alone whatever the umask and whatever an
// older release left: made with mode 0700, an older one of the account's with group rights
// loses them (another account that has the group may then write nothing there). A folder of
// another account at the name is refused.
TEST(OtherWriters, RecordFoldersAreMadePrivate)
{
  TAccountPair pair;
  QY_MAKE_ACCOUNT_PAIR(pair, "qyf", TGroupShare::Primary);
  const uid_t uid = pair.Owner.Uid();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString settings = dir.path() + "/settings";
  ASSERT_EQ(::mkdir(QFile::encodeName(settings).constData(), 0700), 0);
  GiveTo(settings, uid, pair.Owner.Gid(), 0775);
  const QString older = settings + "/older-unfinished";
  ASSERT_EQ(::mkdir(QFile::encodeName(older).constData(), 0700), 0);
  GiveTo(older, uid, pair.Owner.Gid(), 0775);
  const QString others = settings + "/others-unfinished";
  ASSERT_EQ(::mkdir(QFile::encodeName(others).constData(), 0700), 0);
  GiveTo(others, pair.Other.Uid(), pair.Owner.Gid(), 0700);
  const mode_t umask = ::umask(002);
  {
    TAsAccount as(uid);
    ASSERT_TRUE(as.Switched());
    EXPECT_EQ(platform::MakeRecordFolder(settings + "/new/unfinished"), RecordTrust::Trusted);
    EXPECT_EQ(platform::MakeRecordFolder(older), RecordTrust::Trusted);
    EXPECT_EQ(platform::MakeRecordFolder(others), RecordTrust::FolderNotPrivate);
  }
  ::umask(umask);
  struct stat st;
  for (const QString &made : {settings + "/new/unfinished", older}) {
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made.toStdString();
    EXPECT_EQ(st.st_uid, uid);
  }
  // The other account writes nothing there.
  EXPECT_NE(pair.Other.Run({"/bin/sh", "-c", "echo x > " + older + "/run-planted.rec"}), 0);
}
