// The real program: a group edited in the window and run headless from its desktop shortcut's
// command line, the window under an X server as a user starts it, and the installed files.
#include "starter/mainform.h"

#include "core/inifile.h"
#include "core/shellutils.h"
#include "platform/desktopentry.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace trovik;

namespace {

// Quillory is the stand-in, found where the programs look for it.
void InstallStandin()
{
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, "Software\\Quillory6",
                                     "Program", SupportFile("quillory-standin.sh")),
            0u);
}

}  // namespace

TEST(TrovikProgram, GroupEditedInTheWindowRunsFromItsShortcutWithoutDisplay)
{
  TempHome home;
  InstallStandin();
  QTemporaryDir tasks;
  const QString a = WriteFileIn(tasks, "first task.buj", "[Global]\n");
  const QString b = WriteFileIn(tasks, "second;`id`.buj", "[Global]\n");
  const QString group = "Nightly \"full\", all";

  TWindowStart start;
  start.ConfigDir = home.ConfigHome() + "/Quillory6/";
  start.IniName = start.ConfigDir + "Trovik.ini";
  start.ProgramFile = QY_TROVIK_PROGRAM;
  QDir().mkpath(start.ConfigDir);
  QByteArray exec;
  {
    TMainForm form(start);
    form.DesktopFolder = home.Path() + "/Desktop/";
    form.FormShow();
    form.EditGroupNames = [&](TStringItems &Items, int &Index) {
      Items[0].Text = group;
      Index = 0;
      return true;
    };
    form.EditGroupsClicked();
    form.ChooseTaskFiles = [&](const QString &) { return QStringList({a, b}); };
    form.AddTaskClicked();
    form.EditShortcut = [&](TShortcutKind, QString &Name, QString &Options) {
      Name = "Backups";
      Options = JoinArgumentText({group}) + " /force " + PresetShortcutOptions(QString());
      return true;
    };
    form.DesktopClicked();
    ASSERT_TRUE(form.SaveSettings());
    platform::DesktopEntry entry;
    ASSERT_EQ(platform::ReadDesktopEntry(form.DesktopFolder + "Backups.desktop", entry), 0u);
    ASSERT_GE(entry.Exec.size(), 2);
    EXPECT_EQ(entry.Exec[0], QY_TROVIK_PROGRAM);
    EXPECT_EQ(entry.Exec[1], group);
    if (HaveTool("desktop-file-validate")) {
      const ToolResult valid =
          RunProgram(FindTool("desktop-file-validate"), {form.DesktopFolder + "Backups.desktop"});
      EXPECT_TRUE(valid.Ok()) << valid.Out.toStdString() << valid.Err.toStdString();
    }
    exec = platform::FormatDesktopEntry(entry);
  }

  // Run as the desktop runs the shortcut, outside any display.
  platform::DesktopEntry entry;
  ASSERT_EQ(platform::ParseDesktopEntry(exec, entry), 0u);
  const QString record = home.Path() + "/argv.txt";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(name);
  env.insert("QY_STANDIN_RECORD", record);
  ToolRun how;
  how.Environment = env;
  const ToolResult run = RunProgram(entry.Exec[0], entry.Exec.mid(1), how);
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  const QStringList argv = QString::fromUtf8(ReadWholeFile(record)).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(argv.size(), 3);
  EXPECT_EQ(argv.mid(argv.size() - 2), QStringList({a, b}));
  // The run log beside the settings, and the settings file left as it was.
  const QString log = QString::fromUtf8(ReadWholeFile(start.ConfigDir + "Trovik.log"));
  EXPECT_TRUE(log.contains("  ->  Backup group: " + group + " - User name: ")) << log.toStdString();
  EXPECT_TRUE(log.contains("      Backup task: " + b)) << log.toStdString();
  EXPECT_FALSE(log.contains("***")) << log.toStdString();

  // A group that is not there: logged and the run ends with an error, without any window.
  const ToolResult unknown = RunProgram(QY_TROVIK_PROGRAM, {"Nothing", "/force", "/logmode"}, how);
  EXPECT_EQ(unknown.ExitCode, 1) << unknown.Err.toStdString();
  EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(start.ConfigDir + "Trovik.log"))
                  .contains("  *** Unknown group: Nothing"));
  // An option it does not know is named in the escaped form: it forges no line and reaches the
  // terminal without its escape sequence.
  const ToolResult bogus =
      RunProgram(QY_TROVIK_PROGRAM, {"Nothing", "/force", "/bo\x1b[2Jgus\ntrovik: fake"}, how);
  EXPECT_EQ(bogus.ExitCode, 2) << bogus.Err.toStdString();
  EXPECT_TRUE(bogus.Err.contains("Unknown option: /bo\\x1b[2Jgus\\x0atrovik: fake"))
      << bogus.Err.toStdString();
  EXPECT_FALSE(bogus.Err.contains('\x1b'));
  // So is a settings folder that is not there.
  const ToolResult missing = RunProgram(
      QY_TROVIK_PROGRAM,
      {"Nothing", "/force", "/ini:" + home.Path() + "/no\x1b[2Jthere\ntrovik: fake/"}, how);
  EXPECT_TRUE(QString::fromUtf8(missing.Err)
                  .contains("The settings folder " + home.Path() +
                            "/no\\x1b[2Jthere\\x0atrovik: fake does not exist."))
      << missing.Err.toStdString();
  EXPECT_FALSE(missing.Err.contains('\x1b'));
}

TEST(TrovikUnderXvfb, StartsShowsItsWindowAndSavesOnTermination)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  TempHome home;
  InstallStandin();
  const XvfbProgramRun run = RunUnderXvfb(QY_TROVIK_PROGRAM, {}, home.Path() + "/run",
                                          QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
  ASSERT_FALSE(run.Picture.isNull());
  EXPECT_GE(run.Picture.width(), 400);
  EXPECT_NE(run.Picture.pixel(5, 5),
            run.Picture.pixel(run.Picture.width() / 2, run.Picture.height() / 2));
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(run.Picture.save(QStringLiteral(QY_ARTEFACT_DIR "/trovik-xvfb.png")));
  // Closed as the session closes it: the settings with the new group were written.
  const QString iniName = home.ConfigHome() + "/Quillory6/Trovik.ini";
  ASSERT_TRUE(QFileInfo::exists(iniName)) << run.ProgramErr.toStdString();
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(iniName).ReadString("Task00", "Description", ""),
            "New group");
}

TEST(TrovikInstall, ProgramEntryAndIcon)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  CheckInstall(
      QY_BINARY_DIR,
      {"bin/trovik", "share/applications/trovik.desktop",
       "share/icons/hicolor/scalable/apps/trovik.svg", "share/locale/de/LC_MESSAGES/trovik.mo"},
      "share/applications/trovik.desktop");
}
