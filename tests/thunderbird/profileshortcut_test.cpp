// The desktop shortcut of a profile backup: written in a temporary home, checked by
// desktop-file-validate and read back into the argument vector it starts.
#include "thunderbird/profileshortcut.h"

#include "platform/desktopentry.h"
#include "platform/folders.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zelvane;

namespace {

const QString Program = QStringLiteral("/opt/q/bin/zelvane");

// Each test gets its own temporary home, so the desktop folder and the shortcut written there are
// fresh every time.
class ProfileShortcutTest : public testing::Test {
 protected:
  TempHome FHome;
  QTemporaryDir FRoot;
  // FRoot is declared above FProfiles, so it is built first and FRoot.path() already names a
  // folder here.
  TThunderbirdProfiles FProfiles{FRoot.path()};
  TRecordingPrompts FPrompts;
  // FRuns is made in SetUp from FProfiles and FPrompts, which the fixture has already built by
  // then.
  std::unique_ptr<TProfileRuns> FRuns;
  // Counts calls of SaveBackupTask: one per shortcut made, none when the shortcut is refused or
  // cancelled.
  int FSaved = 0;

  void SetUp() override
  {
    FRuns = std::make_unique<TProfileRuns>(FProfiles, FPrompts);
    // The first test checks that the folder BackupFolder(false) names exists after a shortcut is
    // made, not this literal "%year%" path.
    FRuns->Settings.RealDir = FRoot.path() + QStringLiteral("/backup/%year%");
    FRuns->Settings.BuTaskName = FRoot.path() + QStringLiteral("/tb-my mail.buj");
    FRuns->MailProfile = QStringLiteral("my mail");
    // Making a shortcut must save the task without forcing, so a forced save fails the test.
    FRuns->SaveBackupTask = [this](bool Forced, QString &) {
      EXPECT_FALSE(Forced);
      ++FSaved;
      return true;
    };
  }

  // The options are one string here, and the first test expects each of them as its own argument
  // in Exec.
  TProfileShortcut Shortcut(const QString &Name = QStringLiteral("Backup tb-my mail"))
  {
    return {Name, QStringLiteral("Thunderbird mail backup: my mail"),
            QStringLiteral("/prompt:delay /wait:5 /status:normal /hide /force")};
  }

  QString File(const QString &Name = QStringLiteral("Backup tb-my mail")) const
  {
    // For example, "Backup tb-my mail" gives "<desktop>/Backup tb-my mail.desktop".
    return platform::DesktopFolder() + u'/' + Name + QStringLiteral(".desktop");
  }
};

}  // namespace

TEST(ProfileShortcutProposal, NamesTheTaskAndTheProfile)
{
  // The name comes from the task file's base name, "tb-work" becomes "Backup tb-work", and the
  // options are joined with single blanks.
  const TProfileShortcut shortcut = ProposedShortcut(
      QStringLiteral("/home/u/Quillory/tb-work.buj"), QStringLiteral("Default user"),
      {QStringLiteral("/prompt:silent"), QStringLiteral("/status:normal"), QStringLiteral("/hide"),
       QStringLiteral("/force")});
  EXPECT_EQ(shortcut.Name, QStringLiteral("Backup tb-work"));
  EXPECT_EQ(shortcut.Description, QStringLiteral("Thunderbird mail backup: Default user"));
  EXPECT_EQ(shortcut.Options, QStringLiteral("/prompt:silent /status:normal /hide /force"));
}

TEST(ProfileShortcutProposal, KeysThatACommandLineCarries)
{
  // Blanks and non-ASCII letters pass. A key that is empty, starts with "-" or "/", holds a quote
  // or a line break, or ends in a backslash is refused.
  const struct {
    const char *Key;
    bool Passed;
  } cases[] = {{"default-release", true},
               {"my mail", true},
               {"Ärger 2", true},
               {"", false},
               {"-x", false},
               {"/x", false},
               {"a\"b", false},
               {"a b\\", false},
               {"a\nb", false}};
  for (const auto &c : cases)
    EXPECT_EQ(CanPassProfileKey(QString::fromUtf8(c.Key)), c.Passed) << c.Key;
  // A key with a blank is quoted, and the options are added as given: "my mail" with " /force"
  // gives "\"my mail\" /force".
  EXPECT_EQ(ProfileArguments(QStringLiteral("my mail"), QStringLiteral(" /force")),
            QStringLiteral("\"my mail\" /force"));
  EXPECT_EQ(ProfileArguments(QStringLiteral("work"), QString()), QStringLiteral("work"));
}

// A profile "my mail" runs "my mail": the key stays one argument in the desktop entry.
TEST_F(ProfileShortcutTest, ProfileWithABlankStaysOneArgument)
{
  ASSERT_EQ(MakeProfileShortcut(*FRuns, FPrompts, Program, FRoot.path(), Shortcut()), srMade);
  EXPECT_EQ(FPrompts.Count(pkError), 0) << FPrompts.Texts(pkError).join(u'\n').toStdString();
  EXPECT_EQ(FSaved, 1);
  EXPECT_TRUE(QFileInfo(FRuns->BackupFolder(false)).isDir());
  platform::DesktopEntry entry;
  // Zero means the entry was read, so Exec below is the parsed argument vector, not the raw line.
  ASSERT_EQ(platform::ReadDesktopEntry(File(), entry), 0u);
  EXPECT_EQ(entry.Exec,
            (QStringList{Program, QStringLiteral("my mail"), QStringLiteral("/prompt:delay"),
                         QStringLiteral("/wait:5"), QStringLiteral("/status:normal"),
                         QStringLiteral("/hide"), QStringLiteral("/force")}));
  EXPECT_EQ(entry.Name, QStringLiteral("Backup tb-my mail"));
  EXPECT_EQ(entry.Comment, QStringLiteral("Thunderbird mail backup: my mail"));
  EXPECT_EQ(entry.Path, FRoot.path());
  // Only this last check needs the external validator, so the checks of the entry's fields come
  // before it.
  REQUIRE_TOOL("desktop-file-validate");
  QString output;
  EXPECT_EQ(RunWithOutput(FindTool(QStringLiteral("desktop-file-validate")), {File()}, &output), 0)
      << output.toStdString();
}

TEST_F(ProfileShortcutTest, ExistingShortcutIsReplacedOnlyAfterYes)
{
  QDir().mkpath(platform::DesktopFolder());
  WriteFileBytes(File(), "old");
  // The first answer is no: the result is srCancelled, the old bytes stay and nothing is saved.
  // The second answer, yes, lets the same call replace the file.
  FPrompts.QueueConfirm(false);
  EXPECT_EQ(MakeProfileShortcut(*FRuns, FPrompts, Program, FRoot.path(), Shortcut()), srCancelled);
  EXPECT_EQ(
      FPrompts.Texts(pkConfirm),
      QStringList{QStringLiteral("Replace existing desktop shortcut \"Backup tb-my mail\"?")});
  EXPECT_EQ(ReadWholeFile(File()), QByteArray("old"));
  EXPECT_EQ(FSaved, 0);
  FPrompts.QueueConfirm(true);
  EXPECT_EQ(MakeProfileShortcut(*FRuns, FPrompts, Program, FRoot.path(), Shortcut()), srMade);
  EXPECT_TRUE(ReadWholeFile(File()).startsWith("[Desktop Entry]"));
}

// Nothing is written, saved or made for a name that is no file name on the desktop, a key that
// a command line cannot carry, or a missing backup folder.
TEST_F(ProfileShortcutTest, RefusedBeforeAnythingIsWritten)
{
  struct Case {
    const char *What;
    QString Name, Key, RealDir;
  } cases[] = {
      {"empty name", "", "my mail", "b"},
      {"name with a folder", "../outside", "my mail", "b"},
      {"dot dot", "..", "my mail", "b"},
      {"key like an option", "Backup", "-work", "b"},
      {"no backup folder", "Backup", "my mail", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    // Each case's record is cleared so that exactly one error is counted for it alone.
    FPrompts.ClearRecord();
    FRuns->MailProfile = c.Key;
    // An empty RealDir leaves the backup folder unset. The other cases name "b" under the root,
    // which must never be created.
    FRuns->Settings.RealDir = c.RealDir.isEmpty() ? QString() : FRoot.filePath(c.RealDir);
    EXPECT_EQ(MakeProfileShortcut(*FRuns, FPrompts, Program, FRoot.path(), Shortcut(c.Name)),
              srFailed);
    EXPECT_EQ(FPrompts.Count(pkError), 1);
  }
  EXPECT_EQ(FSaved, 0);
  EXPECT_FALSE(QFileInfo::exists(FRoot.filePath(QStringLiteral("b"))));
  EXPECT_TRUE(QDir(platform::DesktopFolder()).entryList(QDir::Files).isEmpty());
  // "../outside" must not produce a file in the desktop folder's parent.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(platform::DesktopFolder()).path() +
                                 QStringLiteral("/outside.desktop")));
}
