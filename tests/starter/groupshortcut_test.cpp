/*
 * Tests that a group shortcut is written as a desktop entry that passes desktop-file-validate, and
 * that its Exec line reads back through ParseStarterCommandLine as the same groups and /force.
 * Names that cannot be file names are refused with ERROR_INVALID_NAME, and nothing is written for
 * them.
 */
#include "starter/groupshortcut.h"

#include "platform/desktopentry.h"
#include "platform/winerror.h"
#include "starter/unattended.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovik;

TEST(GroupShortcut, ExecReadsBackAsTheGroupsAndOptions)
{
  REQUIRE_TOOL("desktop-file-validate");
  // The cases use doubled quotes, spaces, backslashes, $, backticks, % and ;, and each must come
  // back as literal text in the group names.
  struct Case {
    const char *options;  // the argument text of the shortcut form
    QStringList groups;
  } cases[] = {
      {"Daily /force /logmode:1", {"Daily"}},
      {"\"My group\" Weekly /force /end:lockdown", {"My group", "Weekly"}},
      {"\"Say \"\"hi\"\"\" \"a\\b $HOME `id`\" /force", {"Say \"hi\"", "a\\b $HOME `id`"}},
      {"100% \"50 %f\" Wöchentlich;rm /force /erractions:24", {"100%", "50 %f", "Wöchentlich;rm"}},
  };
  const QTemporaryDir desktop;
  // The program path has a space in it, so Exec must keep it whole as its first field.
  const QString program = QStringLiteral("/opt/quillory companions/trovik");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    const TGroupShortcut shortcut{QStringLiteral("Backup now"), QString::fromUtf8(c.options),
                                  program, QStringLiteral("trovik"),
                                  QStringLiteral("Runs backup groups")};
    ASSERT_EQ(WriteGroupShortcut(desktop.path(), shortcut), 0);
    const QString file = GroupShortcutFile(desktop.path(), shortcut.Name);
    EXPECT_EQ(file, desktop.path() + QStringLiteral("/Backup now.desktop"));

    QString output;
    EXPECT_EQ(RunWithOutput(QStringLiteral("desktop-file-validate"), {file}, &output), 0)
        << output.toStdString();
    // Exit code 0 alone is not enough here: the validator must also print nothing at all.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();

    platform::DesktopEntry entry;
    ASSERT_EQ(platform::ReadDesktopEntry(file, entry), 0u);
    EXPECT_EQ(entry.Name, shortcut.Name);
    ASSERT_FALSE(entry.Exec.isEmpty());
    EXPECT_EQ(entry.Exec.first(), program);
    // what Trovik is started with is what its command line reads the groups from
    const TStarterOptions options = ParseStarterCommandLine(entry.Exec.mid(1));
    EXPECT_TRUE(options.Force);
    EXPECT_EQ(options.Groups, c.groups);
    // The groups come right after the program, in their given order.
    EXPECT_EQ(entry.Exec.mid(1, c.groups.size()), c.groups);
  }
}

TEST(GroupShortcut, NamesThatAreNoFileNameAreRefused)
{
  const QTemporaryDir desktop;
  // These are empty names, dot entries, path separators and a control character.
  for (const char *name : {"", ".", "..", "../Escape", "a/b", "tab\there"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsShortcutName(QString::fromUtf8(name)));
    const TGroupShortcut shortcut{QString::fromUtf8(name), QStringLiteral("Daily /force"),
                                  QStringLiteral("/usr/bin/trovik")};
    EXPECT_EQ(WriteGroupShortcut(desktop.path(), shortcut),
              HResultFromWin32(platform::ERROR_INVALID_NAME));
  }
  // No refused name may leave any file, neither in the folder nor above it through "..".
  EXPECT_TRUE(QDir(desktop.path()).isEmpty());
  EXPECT_FALSE(QFile::exists(desktop.path() + QStringLiteral("/../Escape.desktop")));
  // A colon and spaces are still allowed in a name.
  EXPECT_TRUE(IsShortcutName(QStringLiteral("Daily backup: all")));
}
