// Quillory task files of profile backups: names, the [Mail] record, the backup and restore
// tasks, read back by our reader and by python's configparser.
#include "core/taskfiles.h"

#include "core/inifile.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace taskfiles;

namespace {

// The file read by python's configparser (UTF-16 with its byte-order mark): section -> key ->
// value as JSON.
QJsonObject ReadWithPython(const QString &File)
{
  // No interpolation keeps "%" literal (e.g. "%taskname%.log"), and optionxform=str keeps key
  // case, so values compare exactly as written.
  const char *script = R"(
import configparser, json, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
with open(sys.argv[1], encoding='utf-16') as f:
    c.read_file(f)
print(json.dumps({s: dict(c[s]) for s in c.sections()}))
)";
  QByteArray out;
  // On a Python failure the result is empty; callers assert that it is not empty.
  if (!Python(script, {File}, &out))
    return {};
  return QJsonDocument::fromJson(out).object();
}

TEST(TaskFileName, NamesStayApartAndInsideTheTaskFolder)
{
  // A plain name maps to "tb-<name>.buj" in the given folder, with no added part.
  EXPECT_EQ(TaskFileName("/jobs", "default-release"), "/jobs/tb-default-release.buj");
  // A dot cuts the name as an extension would: the whole name's hash keeps the files apart.
  const QString mail = TaskFileName("/jobs/", "my.mail"), work = TaskFileName("/jobs", "my.work");
  EXPECT_TRUE(mail.startsWith("/jobs/tb-my-") && mail.endsWith(".buj")) << mail.toStdString();
  EXPECT_NE(mail, work);
  EXPECT_NE(mail, TaskFileName("/jobs", "my"));
  EXPECT_NE(TaskFileName("/jobs", "my."), TaskFileName("/jobs", "my"));
  // The restore task's name swaps the final "buj" for "rsj".
  EXPECT_EQ(RestoreTaskFileName(mail), mail.chopped(3) + "rsj");
  // The older name both shared, which is still read.
  EXPECT_EQ(PlainTaskFileName("/jobs", "my.mail"), "/jobs/tb-my.buj");
  // Names that differ only in characters a file name cannot hold get files of their own.
  const QString colon = TaskFileName("/jobs", "a:b"), question = TaskFileName("/jobs", "a?b");
  const QString underscore = TaskFileName("/jobs", "a_b");
  // A character a file name cannot hold becomes "_" plus an added part, which keeps it apart from
  // a real "a_b"; the same name always gives the same file.
  EXPECT_TRUE(colon.startsWith("/jobs/tb-a_b-")) << colon.toStdString();
  EXPECT_TRUE(colon.endsWith(".buj"));
  EXPECT_NE(colon, question);
  EXPECT_NE(colon, underscore);
  EXPECT_EQ(underscore, "/jobs/tb-a_b.buj");
  EXPECT_EQ(colon, TaskFileName("/jobs", "a:b"));
  // Delimiters in the name are replaced: the file lies in the task folder itself.
  const QString slash = TaskFileName("/jobs", "../../etc/x");
  EXPECT_TRUE(slash.startsWith("/jobs/tb-")) << slash.toStdString();
  // Only the slash of "/jobs" and the separator remain, because the name's own slashes are
  // replaced.
  EXPECT_EQ(slash.count(u'/'), 2) << slash.toStdString();
}

class TaskFilesTest : public testing::Test {
 protected:
  TempHome FHome;  // the program key's store
  QTemporaryDir FDir;
  QString File(const QString &Name) const { return FDir.path() + u'/' + Name; }
};

TEST_F(TaskFilesTest, MailRecordKeepsEveryAttachmentAndItsSecrets)
{
  TMailData mail;
  mail.SMTP = "smtp.example.org";
  mail.Password = "pässword";
  mail.Recipients = "a@x,#b@x";
  mail.CryptKey = "zipkey";
  mail.ZipMode = zmEncrypt;
  mail.LogMode = mmError;
  mail.SecureMode = 3;
  QStringList attachments;
  for (int i = 0; i < 12; ++i)
    attachments << QStringLiteral("/logs/f%1.log").arg(i);
  // The ",," separators leave empty pieces, which the reader drops, giving a single-comma list.
  mail.Attachments = attachments.join(",,");  // empty pieces are skipped
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File("m.ini"), true);
    ini.WriteString("Mail", "SendLog", "1");
    ini.WriteString("Mail", "Stale", "x");
    WriteMailData(ini, "Mail", mail);
    // The preset "Stale" and "SendLog" keys show that writing the record replaces the whole
    // section.
    ini.UpdateFile();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File("m.ini"));
  EXPECT_FALSE(ini.ValueExists("Mail", "Stale"));
  EXPECT_FALSE(ini.ValueExists("Mail", "SendLog"));
  // Each attachment gets its own numbered key; twelve were given, so 11 is the last.
  EXPECT_EQ(ini.ReadString("Mail", "Attachment11", ""), "/logs/f11.log");
  // The password is not stored as plain text, yet ReadMailData returns the original.
  EXPECT_NE(ini.ReadString("Mail", "Password", ""), "pässword");
  TMailData back;
  TSecretsState state = ReadMailData(ini, "Mail", back);
  EXPECT_FALSE(state.Unreadable);
  EXPECT_FALSE(state.KeyMissing);
  EXPECT_EQ(back.Attachments, attachments.join(","));
  EXPECT_EQ(back.Password, "pässword");
  EXPECT_EQ(back.CryptKey, "zipkey");
  EXPECT_EQ(back.ZipMode, zmEncrypt);
  EXPECT_EQ(back.LogMode, mmError);
  EXPECT_EQ(back.SecureMode, 3);
}

TEST_F(TaskFilesTest, MissingOrUnreadableKeyNeverTurnsEncryptionOff)
{
  // "Mail" has an empty key and "Other" one that cannot be decrypted; both ask for zip mode 2.
  WriteFileBytes(File("k.ini"),
                 "[Mail]\r\nAsZip=2\r\nEncrypt=\r\nSendLog=1\r\n"
                 "[Other]\r\nAsZip=2\r\nEncrypt=garbage-that-is-no-cipher\r\n");
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File("k.ini"));
  TMailData mail;
  TSecretsState state = ReadMailData(ini, "Mail", mail);
  EXPECT_EQ(mail.ZipMode, zmEncrypt);
  EXPECT_TRUE(state.KeyMissing);
  EXPECT_EQ(mail.LogMode, mmAlways);  // the obsolete key
  state = ReadMailData(ini, "Other", mail);
  EXPECT_EQ(mail.ZipMode, zmEncrypt);
  EXPECT_TRUE(state.Unreadable);
  // An unreadable key is reported as missing as well.
  EXPECT_TRUE(state.KeyMissing);
}

TEST_F(TaskFilesTest, BackupTaskIsWrittenOverQuillorysOwnKeysAndReadBack)
{
  const QString task = File("tb-abc.buj");
  // Sections and keys the writer does not own must survive the rewrite.
  WriteFileBytes(
      task,
      "[Global]\r\nBackupCount=4\r\nLogFile=5\r\n[Dir002]\r\nSource=/keep\r\n[Mail]\r\nOld=1\r\n");
  TBackupTaskData d;
  d.Version = "1.2.3.4";
  d.Destination = ":Stick:/tb";
  d.MailMode = mmError;
  d.Mail.SMTP = "smtp.example.org";
  d.Mail.Recipients = "a@x";
  d.CryptMode = 2;
  d.CryptPassword = "secret";
  d.MailDir = "/home/u/.thunderbird/abc.default/";
  d.ExcludedFiles = "parent.lock,global-messages-db.sqlite";
  d.ExcludedTypes = "msf";
  d.ExcludedDirs = "a,b";
  d.IncludeCalendar = true;
  WriteBackupTask(task, d);

  struct stat st;
  // The task holds a password, so its mode must be 0600.
  ASSERT_EQ(::stat(QFile::encodeName(task).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds a password

  REQUIRE_TOOL("/usr/bin/python3");
  const QJsonObject ini = ReadWithPython(task);
  ASSERT_FALSE(ini.isEmpty());
  const QJsonObject global = ini["Global"].toObject(), d0 = ini["Dir000"].toObject();
  EXPECT_EQ(ini["Unicode"].toObject()["Encoding"].toString(), "UTF-16LE");
  EXPECT_EQ(ini["Unicode"].toObject()["Program"].toString(), "Quillory");
  // BackupCount is kept while LogFile is overwritten from 5 to 1, and Dir002 survives next to the
  // written Dir000 and Dir001.
  EXPECT_EQ(global["BackupCount"].toString(), "4");  // Quillory's own key stays
  EXPECT_EQ(ini["Dir002"].toObject()["Source"].toString(), "/keep");
  EXPECT_FALSE(ini["Mail"].toObject().contains("Old"));
  EXPECT_EQ(global["Destination"].toString(), ":Stick:/tb");
  EXPECT_EQ(global["Note"].toString(), "#Thunderbird mail backup#");
  EXPECT_EQ(global["Encrypt"].toString(), "2");
  EXPECT_EQ(global["DirCount"].toString(), "2");
  EXPECT_EQ(global["LogFile"].toString(), "1");
  EXPECT_EQ(global["LogName"].toString(), "%taskname%.log");
  // The trailing slash of MailDir is dropped, and the calendar folder becomes a second directory
  // without its own Filter.
  EXPECT_EQ(d0["Source"].toString(), "/home/u/.thunderbird/abc.default");
  EXPECT_EQ(ini["Dir001"].toObject()["Source"].toString(),
            "/home/u/.thunderbird/abc.default/calendar-data");
  EXPECT_FALSE(ini["Dir001"].toObject().contains("Filter"));
  // Excluded files are joined with "|". DirFilter lists the fixed masks, then calendar-data (which
  // has its own entry), then ExcludedDirs, and is mirrored as eight Mask keys.
  EXPECT_EQ(d0["Filter"].toString(), "parent.lock|global-messages-db.sqlite");
  EXPECT_EQ(d0["DirFilter"].toString(),
            "*cache*,log*,crash*,calendar-data,backup,datareporting,a,b");
  const QJsonObject masks = ini["DirFilter"].toObject();
  EXPECT_EQ(masks["Count"].toString(), "8");
  EXPECT_EQ(masks["Mask000"].toString(), "*cache*");
  EXPECT_EQ(masks["Mask007"].toString(), "b");

  TBackupTaskSettings s;
  ASSERT_TRUE(ReadBackupTask(task, s));
  EXPECT_EQ(s.BackupCount, 4);
  // The note's "#" marks are read back as double quotes.
  EXPECT_EQ(s.Note, "\"Thunderbird mail backup\"");
  EXPECT_EQ(s.CryptMode, 2);
  EXPECT_EQ(s.CryptPassword, "secret");
  EXPECT_EQ(s.MailMode, mmError);
  EXPECT_FALSE(s.Secrets.KeyMissing);
  // A missing file reads as false.
  EXPECT_FALSE(ReadBackupTask(File("missing.buj"), s));
}

TEST_F(TaskFilesTest, BackupTaskWithoutMailServerOrPasswordReadsSafely)
{
  const QString task = File("t.buj");
  // SendMail=2 without an SMTP server reads as no mail, and Encrypt=1 with an empty password keeps
  // the mode but reports the key missing.
  WriteFileBytes(
      task, "[Global]\r\nSendMail=2\r\nEncrypt=1\r\nPassword=\r\n[Mail]\r\nRecipients=a@x\r\n");
  TBackupTaskSettings s;
  ASSERT_TRUE(ReadBackupTask(task, s));
  EXPECT_EQ(s.MailMode, mmNone);
  EXPECT_EQ(s.CryptMode, 1);
  EXPECT_TRUE(s.Secrets.KeyMissing);
}

// A folder whose path holds a line break cannot be one line of a task file (Quillory would read
// the part before the break as the folder): the task is not written and the error says why; the
// task that was there stays as it was.
TEST_F(TaskFilesTest, AFolderWithALineBreakIsNotWrittenIntoATask)
{
  const QString backup = File("tb-abc.buj"), restore = File("tb-abc.rsj");
  WriteFileBytes(backup, "[Global]\r\nDestination=/old\r\n");
  WriteFileBytes(restore, "[Restore]\r\nDestDir=/old\r\n");
  struct Case {
    const char *What;
    std::function<void()> Write;
  };
  const auto backupWith = [&](const QString &Destination, const QString &MailDir) {
    TBackupTaskData d;
    d.Destination = Destination;
    d.MailDir = MailDir;
    WriteBackupTask(backup, d);
  };
  const auto restoreWith = [&](const QString &Source, const QString &DestDir) {
    TRestoreTaskData d;
    d.Source = Source;
    d.DestDir = DestDir;
    WriteRestoreTask(restore, d);
  };
  const Case cases[] = {
      {"destination", [&] { backupWith("/backup\nx", "/home/u/p"); }},
      {"profile folder", [&] { backupWith("/backup", "/home/u\r/p"); }},
      {"restore source", [&] { restoreWith("/backup\nx", "/home/u/p"); }},
      {"restore target", [&] { restoreWith("/backup", "/home/u\n/p"); }},
  };
  // Each case must throw an EWriteError; "\r" counts as a line break just like "\n".
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Write();
      ADD_FAILURE() << "written";
    } catch (const EWriteError &error) {
      EXPECT_TRUE(error.Message().contains("line break")) << error.Message().toStdString();
    }
  }
  // Both files must be unchanged byte for byte after the failed writes.
  EXPECT_EQ(ReadWholeFile(backup), "[Global]\r\nDestination=/old\r\n");
  EXPECT_EQ(ReadWholeFile(restore), "[Restore]\r\nDestDir=/old\r\n");
}

TEST_F(TaskFilesTest, RestoreTaskReplacesGlobalAndKeepsTheRest)
{
  const QString task = File("tb-abc.rsj");
  // Global is removed. In Restore, the unowned key "Keep" stays, DirPrefix is dropped, and the
  // writer's keys are added with the default BakPrefix "~".
  WriteFileBytes(task, "[Global]\r\nOld=1\r\n[Restore]\r\nDirPrefix=x\r\nKeep=1\r\n");
  TRestoreTaskData d;
  d.Source = "/backup/abc";
  d.DestDir = "/home/u/restore";
  d.UnCompress = 3;
  d.ClearDest = true;
  WriteRestoreTask(task, d);
  REQUIRE_TOOL("/usr/bin/python3");
  const QJsonObject ini = ReadWithPython(task);
  ASSERT_FALSE(ini.isEmpty());
  EXPECT_FALSE(ini.contains("Global"));
  const QJsonObject r = ini["Restore"].toObject();
  EXPECT_EQ(r["Keep"].toString(), "1");
  EXPECT_FALSE(r.contains("DirPrefix"));
  EXPECT_EQ(r["Source"].toString(), "/backup/abc");
  EXPECT_EQ(r["UnCompress"].toString(), "3");
  EXPECT_EQ(r["ClearDest"].toString(), "1");
  EXPECT_EQ(r["BakPrefix"].toString(), "~");
}

}  // namespace
