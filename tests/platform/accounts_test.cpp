/*
 * Checks platform::LookUpAccount against the passwd entries getent prints. For the real user, the
 * effective user and root, the account name and full name must match. For an id with no entry, the
 * lookup must return false and leave the account as it was. Both tests are skipped where getent is
 * not installed.
 */
#include "platform/accounts.h"

#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>


#include <unistd.h>

namespace {

// The passwd line of Uid as getent prints it; null when there is none.
QByteArray PasswdLine(uid_t Uid)
{
  return ToolOutput(QStringLiteral("getent"), {QStringLiteral("passwd"), QString::number(Uid)}).trimmed();
}

}  // namespace

TEST(Accounts, OwnAccountAgreesWithTheNameService)
{
  if (!HaveTool(QStringLiteral("getent")))
    QY_MISSING_PEER("getent is not installed (package libc-bin)");
  // Root's id is checked beside the process's own, so a second account is covered even when the
  // real and effective ids are the same.
  for (const uid_t uid : {::getuid(), ::geteuid(), uid_t(0)}) {
    const QByteArray line = PasswdLine(uid);
    ASSERT_FALSE(line.isEmpty()) << "no passwd entry for " << uid;
    const QList<QByteArray> fields = line.split(':');
    // The comment field read below is the fifth field, so at least five are needed.
    ASSERT_GE(fields.size(), 5);
    platform::Account account;
    ASSERT_TRUE(platform::LookUpAccount(uid, account)) << uid;
    EXPECT_EQ(account.Name, QString::fromLocal8Bit(fields[0]));
    // The full name is the comment field up to its first comma.
    EXPECT_EQ(account.FullName, QString::fromLocal8Bit(fields[4].split(',').first()).trimmed());
  }
}

TEST(Accounts, UnknownIdFindsNothing)
{
  if (!HaveTool(QStringLiteral("getent")))
    QY_MISSING_PEER("getent is not installed (package libc-bin)");
  uid_t unused = 0;
  // The first candidate with no passwd line is used; 0 marks that none was free, since it is never
  // a candidate.
  for (const uid_t candidate : {uid_t(2147480001), uid_t(2147480002), uid_t(3999999999u)}) {
    if (PasswdLine(candidate).isNull()) {
      unused = candidate;
      break;
    }
  }
  ASSERT_NE(unused, uid_t(0)) << "every candidate id has an account";
  platform::Account account;
  // The marker name shows that a failed lookup writes nothing into the account.
  account.Name = QStringLiteral("untouched");
  EXPECT_FALSE(platform::LookUpAccount(unused, account));
  EXPECT_EQ(account.Name, QStringLiteral("untouched"));
}
