#include "starter/groups.h"

#include "core/inifile.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cstdio>

#include <gtest/gtest.h>

using namespace trovik;
using platform::NameFromNative;
using platform::NativeFileName;

TEST(StarterSettings, ReadsGroupsWithTheirDefaultsAndWritesThemBack)
{
  QTemporaryDir dir;
  const QString a = WriteFileIn(dir, "a.buj", "x"), b = WriteFileIn(dir, "b b.buj", "x");
  const QString ini = dir.path() + "/Trovik.ini";
  WriteFileBytes(ini, ("[Config]\nTaskCount=3\nLastTask=Daily\n"
                       "[Task00]\nDescription=Daily\nUsername=corp\\ann\nParallel=1\nStartDelay=10\n"
                       "Count=3\nTaskFile00=" + a + "\nTaskFile01=#" + b +
                       "\nTaskFile02=" + dir.path() + "/gone.buj\n"
                       "[Task02]\nStatusWindow=2\n"
                       "[Mail]\nSMTP=mail.example.org\nEnabled=1\n")
                          .toUtf8());
  TStarterSettings s;
  ReadStarterSettings(ini, s, false);
  ASSERT_EQ(s.Groups.size(), 3u);
  const TTaskProperties &daily = *s.Groups[0];
  EXPECT_EQ(daily.Desc, "Daily");
  EXPECT_EQ(daily.User, "corp\\ann");
  EXPECT_TRUE(daily.ParProc);
  EXPECT_EQ(daily.StartDelay, 10);
  ASSERT_EQ(daily.Tasks.size(), 3u);  // the missing file stays (a run reports it)
  EXPECT_TRUE(daily.IsChecked(0));
  EXPECT_FALSE(daily.IsChecked(1));
  EXPECT_EQ(daily.Tasks[1].FileName, b);
  // The missing second section: its name and the file's defaults.
  const TTaskProperties &second = *s.Groups[1];
  EXPECT_EQ(second.Desc, "Task01");
  EXPECT_TRUE(second.PwdPrompt);
  EXPECT_TRUE(second.PlaySound);  // a new group's value differs: false
  EXPECT_EQ(second.Status, swDelay);
  EXPECT_EQ(second.Delay, 5);
  EXPECT_EQ(s.Groups[2]->Desc, "Task02");
  EXPECT_EQ(s.Groups[2]->Status, swWait);
  EXPECT_EQ(s.Groups[2]->Index, 2);
  EXPECT_FALSE(s.Mail.Enabled);  // a server but no recipients
  EXPECT_EQ(s.Mail.Sender, "Trovik");
  EXPECT_EQ(s.LastTask, "Daily");
  EXPECT_EQ(s.LastDir, "");
  EXPECT_FALSE(TTaskProperties().PlaySound);

  // A group named on the command line keeps its place.
  TStarterSettings named;
  named.LastTask = "Weekly";
  ReadStarterSettings(ini, named, true);
  EXPECT_EQ(named.LastTask, "Weekly");

  // Written back: names, the unchecked mark, the enciphered passwords.
  s.Groups[0]->Pwd = "s3cret";
  s.Mail.Password = "mailpw";
  s.Mail.Recipients = "ops@example.org";
  s.Mail.Enabled = true;
  SaveStarterSettings(ini, s, "Trovik", "0.1.0.0");
  const TUnicodeIniFile written = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(written.ReadString("Task01", "Description", ""), "Task01");
  EXPECT_EQ(written.ReadString("Task00", "TaskFile01", ""), "#" + b);
  EXPECT_EQ(written.ReadString("Task00", "Count", ""), "3");
  EXPECT_EQ(written.ReadString("Task00", "TaskFile02", ""), dir.path() + "/gone.buj");
  EXPECT_EQ(written.ReadString("Unicode", "Program", ""), "Trovik");
  const QString stored = written.ReadString("Task00", "Password", "");
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains("s3cret"));
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains(QString("mailpw").toUtf8()));
  EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther), 0);

  TStarterSettings again;
  ReadStarterSettings(ini, again, false);
  EXPECT_EQ(again.Groups[0]->Pwd, "s3cret");
  EXPECT_EQ(again.Mail.Password, "mailpw");
  EXPECT_TRUE(again.Mail.Enabled);
  EXPECT_EQ(again.Groups[0]->TaskLines(),
            QStringList({a + "|1", b + "|0", dir.path() + "/gone.buj|1"}));
}

// A group name or task file that a line cannot hold (a control character, a line break) is
// written so that the file stays readable and comes back whole.
TEST(StarterSettings, NamesWithControlCharactersReadBackWhole)
{
  QTemporaryDir dir;
  const QString ini = dir.path() + "/Trovik.ini";
  TStarterSettings s;
  auto group = std::make_unique<TTaskProperties>(QStringLiteral("Daily\x01") + "x");
  group->AddTask(dir.path() + "/a\nb.buj", false);
  group->AddTask(dir.path() + "/plain.buj", true);
  s.AddGroup(std::move(group));
  s.LastTask = QStringLiteral("Daily\x01") + "x";
  SaveStarterSettings(ini, s, "Trovik", "0.1.0");
  TStarterSettings read;
  ReadStarterSettings(ini, read, false);
  ASSERT_EQ(read.Groups.size(), 1u);
  EXPECT_EQ(read.Groups[0]->Desc, QStringLiteral("Daily\x01") + "x");
  ASSERT_EQ(read.Groups[0]->Tasks.size(), 2u);
  EXPECT_EQ(read.Groups[0]->Tasks[0].FileName, dir.path() + "/a\nb.buj");
  EXPECT_FALSE(read.Groups[0]->IsChecked(0));
  EXPECT_EQ(read.Groups[0]->Tasks[1].FileName, dir.path() + "/plain.buj");
  EXPECT_EQ(read.LastTask, QStringLiteral("Daily\x01") + "x");
}

TEST(StarterSettings, IndexedNamesHaveAtLeastTwoDigits)
{
  EXPECT_EQ(IndexedName("Task", 0), "Task00");
  EXPECT_EQ(IndexedName("Task", 7), "Task07");
  EXPECT_EQ(IndexedName("TaskFile", 12), "TaskFile12");
  EXPECT_EQ(IndexedName("Task", 100), "Task100");
}

TEST(StarterSettings, TheSettingsFileAndTheFolderQuilloryIsToldOf)
{
  QTemporaryDir dir;
  const QString app = dir.path() + "/app/";
  struct Case {
    QString Option, File, IniPath, Config;
  };
  const QString cfg = dir.path() + "/cfg/";
  const Case cases[] = {
      {"", cfg + "Trovik.ini", "", cfg},
      {dir.path() + "/etc/", dir.path() + "/etc/Trovik.ini", dir.path() + "/etc/",
       dir.path() + "/etc/"},
      {dir.path() + "/etc/mine.ini", dir.path() + "/etc/mine.ini", dir.path() + "/etc/",
       dir.path() + "/etc/"},
      {dir.path() + "/noext", dir.path() + "/noext/Trovik.ini", dir.path() + "/noext/",
       dir.path() + "/noext/"},
      {"other", app + "other.ini", "", cfg},
      {"sub/other.set", app + "sub/other.set", "", cfg},
  };
  for (const Case &c : cases) {
    QString config = cfg, iniPath = "stale";
    EXPECT_EQ(StarterSettingsFile(c.Option, "Trovik", app, config, iniPath), c.File) << c.Option.toStdString();
    EXPECT_EQ(iniPath, c.IniPath) << c.Option.toStdString();
    EXPECT_EQ(config, c.Config) << c.Option.toStdString();
  }
  // A configuration folder that cannot be made: Quillory's application-data folder.
  WriteFileIn(dir, "file", "x");
  QString config = dir.path() + "/file/sub", iniPath;
  EXPECT_EQ(StarterSettingsFile("", "Trovik", app, config, iniPath), app + "Trovik.ini");
}

// A settings file in a folder whose name is not UTF-8 (as "-ini:" names it) is read and written
// there; a task file named "caf%E9.buj" as a user writes it is that file, and one whose name is
// not UTF-8 is kept by its bytes.
TEST(StarterSettings, SettingsAndTaskFilesKeepTheBytesOfTheirNames)
{
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9 dir";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QString written = WriteFileIn(dir, "caf%E9.buj", "x");
  const QByteArray odd = folder + "/t\xff\nx.buj";
  FILE *task = std::fopen(odd.constData(), "wb");
  ASSERT_NE(task, nullptr);
  std::fclose(task);
  const QString ini = NameFromNative(folder + "/Trovik.ini");
  QString config, iniPath;
  EXPECT_EQ(StarterSettingsFile(NameFromNative(folder + "/"), "Trovik", "/app/", config, iniPath),
            ini);
  EXPECT_EQ(NativeFileName(iniPath), folder + "/");
  // Written by hand, with the older form of the odd name.
  const QByteArray text =
      "[Config]\nTaskCount=1\n[Task00]\nDescription=Night\nCount=2\n"
      "TaskFile00=" +
      QFile::encodeName(written) + "\nTaskFile01=/" + folder.toPercentEncoding("/") +
      "/t%FF%0Ax.buj\n";
  FILE *file = std::fopen(NativeFileName(ini).constData(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.constData(), 1, size_t(text.size()), file);
  std::fclose(file);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TStarterSettings s;
    ReadStarterSettings(ini, s, false);
    ASSERT_EQ(s.Groups.size(), 1u);
    ASSERT_EQ(s.Groups[0]->Tasks.size(), 2u);
    EXPECT_EQ(s.Groups[0]->Desc, "Night");
    EXPECT_EQ(s.Groups[0]->Tasks[0].FileName, written);
    EXPECT_EQ(NativeFileName(s.Groups[0]->Tasks[1].FileName), odd);
    s.Groups[0]->Desc = "Night";
    SaveStarterSettings(ini, s, "Trovik", "1.0");
  }
  const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(saved.ReadString("Task00", "TaskFile00", ""), written);
  EXPECT_TRUE(saved.ReadString("Task00", "TaskFile01", "").startsWith("%//"));
}

TEST(StarterSettings, CountsBeyondWhatTheFileHoldsMakeNoEntries)
{
  QTemporaryDir dir;
  const QString ini = dir.path() + "/Trovik.ini";
  WriteFileBytes(ini, "[Config]\nTaskCount=2000000000\n[Task01]\nCount=2000000000\n"
                      "TaskFile03=/x.buj\n");
  TStarterSettings s;
  ReadStarterSettings(ini, s, false);
  ASSERT_EQ(s.Groups.size(), 2u);  // Task00 (missing, defaults) and Task01
  ASSERT_EQ(s.Groups[1]->Tasks.size(), 1u);
  EXPECT_EQ(s.Groups[1]->Tasks[0].FileName, "/x.buj");
}

// The groups and task files read are those the file holds, whatever count or number it states;
// a gap among the sections still shows the section's name (with the defaults).
TEST(StarterSettings, HugeCountsAndNumbersReadOnlyWhatIsThere)
{
  QTemporaryDir dir;
  const QString ini = dir.path() + "/Trovik.ini";
  struct Case {
    const char *Text;
    QStringList Groups;  // "name:task files"
  } cases[] = {
      {"[Config]\nTaskCount=2147483647\n[Task9999999]\nDescription=Far\n", {"Far:"}},
      {"[Config]\nTaskCount=2147483647\n[Task00]\nDescription=A\n[Task2147483646]\n"
       "Description=B\nCount=2147483647\nTaskFile2147483646=/b.buj\n",
       {"A:", "B:/b.buj"}},
      {"[Config]\nTaskCount=4\n[Task00]\nCount=99999999\nTaskFile99999999=/y.buj\n"
       "TaskFile00=/x.buj\n[Task03]\nDescription=D\n[Task02]\n",
       {"Task00:/x.buj", "Task01:", "Task02:", "D:"}},
      {"[Config]\nTaskCount=2\n[Task00]\n[Task01]\n[Task05]\n", {"Task00:", "Task01:"}},
  };
  for (const Case &c : cases) {
    WriteFileBytes(ini, c.Text);
    TStarterSettings s;
    ReadStarterSettings(ini, s, false);
    QStringList groups;
    for (const auto &g : s.Groups)
      groups << g->Desc + ":" + g->TaskLines().join(",").remove("|1");
    EXPECT_EQ(groups, c.Groups) << c.Text;
  }
  // Saving after such a file leaves no section of a group that is gone.
  WriteFileBytes(ini, "[Config]\nTaskCount=2147483647\n[Task00]\n[Task2147483646]\nUsername=x\n");
  TStarterSettings s;
  ReadStarterSettings(ini, s, false);
  s.Groups.resize(1);
  SaveStarterSettings(ini, s, "Trovik", "0.1.0.0");
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(ini).ReadSections().filter("Task"),
            QStringList{"Task00"});
}

// A settings file that cannot be read (junk, another program's file) gives no made-up groups,
// and saving keeps it beside the new file: nothing of it is lost. (A file cut short keeps its
// whole characters and is read.)
TEST(StarterSettings, AnUnreadableFileIsKeptWhenTheSettingsAreSaved)
{
  const struct {
    const char *What;
    QByteArray Data;
  } cases[] = {
      {"binary junk", QByteArray("\x7f"
                                 "ELF\x02\x01\x01\x00\x00\x00\x00\x00",
                                 12)},
      {"another program's file", "{\"TaskCount\": 1}\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    QTemporaryDir dir;
    const QString ini = dir.path() + "/Trovik.ini";
    WriteFileBytes(ini, c.Data);
    TStarterSettings s;
    ReadStarterSettings(ini, s, false);
    EXPECT_TRUE(s.Groups.empty());
    SaveStarterSettings(ini, s, "Trovik", "0.1.0.0");
    const QStringList kept = QDir(dir.path()).entryList({"Trovik.ini.unreadable-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadWholeFile(dir.path() + "/" + kept[0]), c.Data);
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(ini).ReadString("Config", "TaskCount", ""), "0");
  }
}
