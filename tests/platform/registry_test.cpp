#include "platform/registry.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace platform;

namespace {

class RegistryStore : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ScopedEnv store{"QY_REGISTRY_DIR", QFile::encodeName(dir.path() + "/reg")};
};

}  // namespace

TEST_F(RegistryStore, ValuesRoundTripAndKeysAreCaseInsensitive)
{
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", "/x/y"), ERROR_SUCCESS);
  EXPECT_EQ(RegWriteInteger(RegRoot::CurrentUser, "Software\\Quillory6", "Big", -9000000000LL), ERROR_SUCCESS);
  EXPECT_EQ(RegWriteBinary(RegRoot::CurrentUser, "Software\\Quillory6", "Blob", QByteArray("\0\1\2", 3)), ERROR_SUCCESS);

  QString s;
  EXPECT_TRUE(RegReadString(RegRoot::CurrentUser, "software/QUILLORY6/", "iniPATH", s));
  EXPECT_EQ(s, "/x/y");
  int64_t i = 0;
  EXPECT_TRUE(RegReadInteger(RegRoot::CurrentUser, "Software\\Quillory6", "big", i));
  EXPECT_EQ(i, -9000000000LL);
  QByteArray b;
  EXPECT_TRUE(RegReadBinary(RegRoot::CurrentUser, "Software\\Quillory6", "Blob", b));
  EXPECT_EQ(b, QByteArray("\0\1\2", 3));

  // a value of another type does not read as a string; the roots are separate
  EXPECT_FALSE(RegReadString(RegRoot::CurrentUser, "Software\\Quillory6", "Big", s));
  EXPECT_FALSE(RegReadString(RegRoot::LocalMachine, "Software\\Quillory6", "IniPath", s));

  // overwriting keeps the stored spelling of the name and the other values
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "SOFTWARE\\quillory6", "INIPATH", "/z"), ERROR_SUCCESS);
  EXPECT_EQ(RegValueNames(RegRoot::CurrentUser, "Software\\Quillory6"),
            (QStringList{"Big", "Blob", "IniPath"}));
  EXPECT_TRUE(RegReadString(RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", s));
  EXPECT_EQ(s, "/z");
}

TEST_F(RegistryStore, ReadingNeverCreatesTheStore)
{
  QString s;
  EXPECT_FALSE(RegReadString(RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", s));
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "Software\\Quillory6"));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/reg"));
}

TEST_F(RegistryStore, KeysSubKeysAndDeletion)
{
  ASSERT_EQ(RegCreateKey(RegRoot::LocalMachine, "Software\\A\\B"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(RegRoot::LocalMachine, "Software\\A\\C", "v", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyExists(RegRoot::LocalMachine, "Software"));
  QStringList subs = RegSubKeyNames(RegRoot::LocalMachine, "software\\a");
  subs.sort();
  EXPECT_EQ(subs, (QStringList{"B", "C"}));

  EXPECT_EQ(RegDeleteValue(RegRoot::LocalMachine, "Software\\A\\C", "missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(RegRoot::LocalMachine, "Software\\A\\C", "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "Software\\A"), ERROR_SUCCESS);
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "Software\\A\\B"));
  EXPECT_TRUE(RegKeyExists(RegRoot::LocalMachine, "Software"));
  EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "Software\\A"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, StoreFileIsPrivateAndADamagedFileReadsAsEmpty)
{
  ASSERT_EQ(RegWriteString(RegRoot::CurrentUser, "K", "v", "secret"), ERROR_SUCCESS);
  QFileInfo file(dir.path() + "/reg/HKEY_CURRENT_USER.json");
  ASSERT_TRUE(file.exists());
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());

  WriteFileBytes(file.filePath(), "{ not json");
  QString s;
  EXPECT_FALSE(RegReadString(RegRoot::CurrentUser, "K", "v", s));
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "K", "v", "again"), ERROR_SUCCESS);
  EXPECT_TRUE(RegReadString(RegRoot::CurrentUser, "K", "v", s));
  EXPECT_EQ(s, "again");
}

TEST(RegistryStoreFolder, DefaultsBelowXdgConfigHome)
{
  QTemporaryDir dir;
  ScopedEnv noOverride("QY_REGISTRY_DIR", QByteArray());
  ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
  EXPECT_EQ(RegistryStoreFolder(), dir.path() + "/QuilloryCompanions/registry");
}

TEST_F(RegistryStore, AStoreFileThatCannotBeReadIsNotReplaced)
{
  // something unreadable where the store file belongs (a folder: refused even for root)
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/reg/HKEY_CURRENT_USER.json"));
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "K", "v", "x"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(QFileInfo(dir.path() + "/reg/HKEY_CURRENT_USER.json").isDir());
}
