/*
 * Tests a registry kept in one JSON file per root below a store folder, with case-insensitive key
 * paths and value names. The fixture points QY_REGISTRY_DIR at a folder that does not exist yet,
 * so the tests can show that only writes create it. Damaged or unreadable store files are reported
 * through the warning handler. A write sets a damaged file aside under a name of its own. A file
 * it cannot read at all is left in place and the write is refused.
 */
#include "platform/registry.h"
#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

using namespace platform;

namespace {

// Each test gets a fresh temporary folder, and the store is aimed at its "reg" subfolder, which no
// one creates beforehand.
class RegistryStore : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // This member is built from dir.path(), so it has to be declared after dir; members are built in
  // declaration order and destroyed in reverse.
  ScopedEnv store{"QY_REGISTRY_DIR", QFile::encodeName(dir.path() + "/reg")};
};

// Records the store's warnings for the lifetime of the object.
class WarningRecorder {
 public:
  WarningRecorder()
  {
    // The lambda holds this, so the recorder has to stay at one address until it is destroyed; the
    // handler it replaces is kept for the destructor.
    FOld = SetRegistryWarningHandler([this](const QString &Text) { FTexts << Text; });
  }
  // Putting the previous handler back lets nested recorders unwind in reverse order.
  ~WarningRecorder() { SetRegistryWarningHandler(FOld); }
  QStringList FTexts;

 private:
  RegistryWarningHandler FOld;
};

QByteArray ReadBytes(const QString &Path)
{
  QFile f(Path);
  // On a failed open this returns a marker rather than empty bytes, so a missing file cannot pass
  // as the "empty" case below.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString &Path)
{
  struct stat st {};
  // The mask keeps the permission and special bits and drops the file type; a failed stat gives 0.
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs Work on a thread of its own whose permission checks apply to root as well: capabilities
// belong to each thread, and that thread lowers its effective set before Work. The process
// keeps its own.
void RunWithoutOverridingPermissions(const std::function<void()> &Work)
{
  // Work is captured by reference, which is fine because the thread is joined before this function
  // returns.
  std::thread worker([&] {
    // Version 3 with pid 0 addresses the calling thread, that is the worker, not the whole
    // process.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
      // Only the effective set is lowered, so the override and read-search bypasses no longer
      // apply to root; if capget fails, Work runs with the thread's capabilities unchanged.
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
      ::syscall(SYS_capset, &header, data);
    }
    Work();
  });
  worker.join();
}

}  // namespace

TEST_F(RegistryStore, ValuesRoundTripAndKeysAreCaseInsensitive)
{
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "Software\\Quillory6", "IniPath", "/x/y"), ERROR_SUCCESS);
  // A value beyond 32 bits shows integers are stored in full 64 bits.
  EXPECT_EQ(RegWriteInteger(RegRoot::CurrentUser, "Software\\Quillory6", "Big", -9000000000LL), ERROR_SUCCESS);
  // The embedded zero bytes check that binary values are not cut at a NUL.
  EXPECT_EQ(RegWriteBinary(RegRoot::CurrentUser, "Software\\Quillory6", "Blob", QByteArray("\0\1\2", 3)), ERROR_SUCCESS);

  QString s;
  // The path differs in case, uses slashes for backslashes and ends with a separator, yet it finds
  // the same key.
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
  // The same key under LocalMachine is empty, since each root has a file of its own.
  EXPECT_FALSE(RegReadString(RegRoot::LocalMachine, "Software\\Quillory6", "IniPath", s));

  // overwriting keeps the stored spelling of the name and the other values
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "SOFTWARE\\quillory6", "INIPATH", "/z"), ERROR_SUCCESS);
  // Names are listed alphabetically in their first spelling; the overwrite by "INIPATH" changed no
  // name.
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
  // Failed reads and existence checks leave even the store folder uncreated.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/reg"));
}

TEST_F(RegistryStore, KeysSubKeysAndDeletion)
{
  // Creating B also creates Software and A as intermediate keys.
  ASSERT_EQ(RegCreateKey(RegRoot::LocalMachine, "Software\\A\\B"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(RegRoot::LocalMachine, "Software\\A\\C", "v", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyExists(RegRoot::LocalMachine, "Software"));
  // The order of subkey names is not fixed, hence the sort.
  QStringList subs = RegSubKeyNames(RegRoot::LocalMachine, "software\\a");
  subs.sort();
  EXPECT_EQ(subs, (QStringList{"B", "C"}));

  EXPECT_EQ(RegDeleteValue(RegRoot::LocalMachine, "Software\\A\\C", "missing"), ERROR_FILE_NOT_FOUND);
  // "V" deletes the value written as "v", as names match case-insensitively.
  EXPECT_EQ(RegDeleteValue(RegRoot::LocalMachine, "Software\\A\\C", "V"), ERROR_SUCCESS);
  // Deleting A removes its subkeys B and C along with it, but leaves its parent.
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
  // No group or other bit may be set, because store values may be secrets.
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());

  // Broken JSON reads as an empty store, and a following write starts a new valid one.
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
  // With the override emptied, the folder comes from XDG_CONFIG_HOME.
  ScopedEnv noOverride("QY_REGISTRY_DIR", QByteArray());
  ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
  EXPECT_EQ(RegistryStoreFolder(), dir.path() + "/QuilloryCompanions/registry");
}

TEST_F(RegistryStore, AStoreFileThatCannotBeReadIsNotReplaced)
{
  // something unreadable where the store file belongs (a folder: refused even for root)
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/reg/HKEY_CURRENT_USER.json"));
  // A directory in place of the store file makes the write fail with access denied, and the
  // directory is not removed.
  EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "K", "v", "x"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(QFileInfo(dir.path() + "/reg/HKEY_CURRENT_USER.json").isDir());
}

TEST_F(RegistryStore, ADamagedFileIsKeptAsideByteForByteAndTheWriteGoesOn)
{
  const QString storeFile = dir.path() + "/reg/HKEY_CURRENT_USER.json";
  const struct {
    const char *Label;
    QByteArray Bytes;
  } cases[] = {
      {"cut short",
       "{\n    \"Software\\\\QuilloryCompanions\": {\n        \"PasswordCipherKey\": {"},
      {"not an object", "[\"a\", 1]"},
      {"empty", ""},
      {"binary", QByteArray("\0\xff\xfe{}", 5)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case starts from no store at all, then writes a valid one to damage.
    ASSERT_TRUE(QDir(dir.path() + "/reg").removeRecursively());
    ASSERT_EQ(RegWriteString(RegRoot::CurrentUser, "Software\\QuilloryCompanions",
                             "PasswordCipherKey", "k"),
              ERROR_SUCCESS);
    WriteFileBytes(storeFile, c.Bytes);
    // Mode 0640 differs from the store's own 0600, which shows later that the kept copy keeps the
    // damaged file's mode.
    ASSERT_EQ(::chmod(QFile::encodeName(storeFile).constData(), 0640), 0);
    // Set up after the valid write, so only warnings about the damaged file are counted.
    WarningRecorder warnings;

    // Reading leaves the file as it is and reports it once.
    QString s;
    EXPECT_FALSE(RegReadString(RegRoot::CurrentUser, "Software\\QuilloryCompanions",
                               "PasswordCipherKey", s));
    // The whole file counts as empty, so even the top key Software is absent.
    EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "Software"));
    EXPECT_EQ(RegValueNames(RegRoot::CurrentUser, "Software\\QuilloryCompanions"), QStringList());
    EXPECT_EQ(RegSubKeyNames(RegRoot::CurrentUser, "Software"), QStringList());
    EXPECT_EQ(ReadBytes(storeFile), c.Bytes);
    // Reading sets nothing aside.
    EXPECT_EQ(QDir(dir.path() + "/reg").entryList({"*.json*"}, QDir::Files),
              QStringList{"HKEY_CURRENT_USER.json"});
    // Four reads of the damaged file give a single warning.
    ASSERT_EQ(warnings.FTexts.size(), 1);
    EXPECT_TRUE(warnings.FTexts[0].contains(storeFile));

    // A write keeps the damaged file under a name of its own, then begins a new store.
    EXPECT_EQ(RegWriteString(RegRoot::CurrentUser, "K", "v", "new"), ERROR_SUCCESS);
    const QStringList aside =
        QDir(dir.path() + "/reg").entryList({"HKEY_CURRENT_USER.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = dir.path() + "/reg/" + aside[0];
    EXPECT_EQ(ReadBytes(asidePath), c.Bytes);
    EXPECT_EQ(ModeOf(asidePath), 0640u);
    ASSERT_EQ(warnings.FTexts.size(), 2);
    EXPECT_TRUE(warnings.FTexts[1].contains(asidePath)) << warnings.FTexts[1].toStdString();
    EXPECT_TRUE(RegReadString(RegRoot::CurrentUser, "K", "v", s));
    EXPECT_EQ(s, "new");
    // The fresh store is private again at 0600, not the damaged file's 0640.
    EXPECT_EQ(ModeOf(storeFile), 0600u);

    // Damaged again within the same second: both kept files stay, under names of their own.
    WriteFileBytes(storeFile, "{ again");
    // A delete also sets the damaged file aside before finding the value missing; the second kept
    // file needs a name distinct from the first even within one second.
    EXPECT_EQ(RegDeleteValue(RegRoot::CurrentUser, "K", "v"), ERROR_FILE_NOT_FOUND);
    const QStringList both =
        QDir(dir.path() + "/reg").entryList({"HKEY_CURRENT_USER.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(ReadBytes(asidePath), c.Bytes);
    QByteArray contents[2] = {ReadBytes(dir.path() + "/reg/" + both[0]),
                              ReadBytes(dir.path() + "/reg/" + both[1])};
    // Directory order is not fixed, so either kept file may hold the newer bytes.
    EXPECT_TRUE(contents[0] == "{ again" || contents[1] == "{ again");
  }
}

TEST_F(RegistryStore, AStoreFileWithoutReadPermissionIsNeitherReplacedNorMoved)
{
  ASSERT_EQ(RegWriteString(RegRoot::CurrentUser, "Software\\QuilloryCompanions", "MailKeyPassword",
                           "secret"),
            ERROR_SUCCESS);
  const QString storeFile = dir.path() + "/reg/HKEY_CURRENT_USER.json";
  const QByteArray before = ReadBytes(storeFile);
  // With mode 0 the file cannot be opened, but it is still a regular file in place.
  ASSERT_EQ(::chmod(QFile::encodeName(storeFile).constData(), 0), 0);
  WarningRecorder warnings;

  uint32_t written = ERROR_SUCCESS, created = ERROR_SUCCESS;
  bool read = true;
  // Without this, root's override would read the file despite mode 0 and the refusals would not
  // happen.
  RunWithoutOverridingPermissions([&] {
    QString s;
    read =
        RegReadString(RegRoot::CurrentUser, "Software\\QuilloryCompanions", "MailKeyPassword", s);
    written = RegWriteString(RegRoot::CurrentUser, "Software\\QuilloryCompanions",
                             "MailKeyPassword", "other");
    created = RegCreateKey(RegRoot::CurrentUser, "Software\\New");
  });
  EXPECT_FALSE(read);
  EXPECT_EQ(written, ERROR_ACCESS_DENIED);
  EXPECT_EQ(created, ERROR_ACCESS_DENIED);
  // Refused writes neither change the mode nor replace or move the file.
  EXPECT_EQ(ModeOf(storeFile), 0u);
  ASSERT_EQ(::chmod(QFile::encodeName(storeFile).constData(), 0600), 0);
  EXPECT_EQ(ReadBytes(storeFile), before);
  EXPECT_EQ(QDir(dir.path() + "/reg").entryList({"*.json*"}, QDir::Files),
            QStringList{"HKEY_CURRENT_USER.json"});
  // each refusal is reported; the read once
  ASSERT_EQ(warnings.FTexts.size(), 3) << warnings.FTexts.join("\n").toStdString();
  for (const QString &text : warnings.FTexts)
    EXPECT_TRUE(text.contains(storeFile)) << text.toStdString();
  QString s;
  // With permission back, the original secret reads as before.
  EXPECT_TRUE(
      RegReadString(RegRoot::CurrentUser, "Software\\QuilloryCompanions", "MailKeyPassword", s));
  EXPECT_EQ(s, "secret");
}
