// The real program under an X server as a user starts it, and as cmake --install puts it.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include "core/inifile.h"
#include "watchdog_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Kavrin's settings in Home: Folder watched for a task that copies into Home's "dest" every ten
// minutes.
void SaveWatchedFolder(const TempHome &Home, const QString &Folder)
{
  QDir().mkpath(Home.Path() + "/dest");
  const QString task = watchdogtest::WriteTask(
      Home.Path() + "/task.buj", {{"Destination", Home.Path() + "/dest"}, {"DestMode", "1"}},
      {{{"Source", Folder}, {"BackupMode", "1"}}});
  TMonitorModel model;
  model.AddTask(task, Folder);
  TKavrinConfig config;
  config.Interval = 600;
  QDir().mkpath(Home.ConfigHome() + "/Quillory6");
  SaveKavrinSettings(Home.ConfigHome() + "/Quillory6/Kavrin.ini", config, model);
}

}  // namespace

TEST(KavrinUnderXvfb, StartsShowsItsWindowAndSavesOnTermination)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  TempHome home;
  const XvfbProgramRun run = RunUnderXvfb(QY_KAVRIN_PROGRAM, {}, home.Path() + "/run",
                                          QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
  ASSERT_FALSE(run.Picture.isNull());
  EXPECT_GE(run.Picture.width(), 400);
  EXPECT_NE(run.Picture.pixel(5, 5),
            run.Picture.pixel(run.Picture.width() / 2, run.Picture.height() / 2));
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(run.Picture.save(QStringLiteral(QY_ARTEFACT_DIR "/kavrin-xvfb.png")));
  const QString iniName = home.ConfigHome() + "/Quillory6/Kavrin.ini";
  ASSERT_TRUE(QFileInfo::exists(iniName)) << run.ProgramErr.toStdString();
  // The title as the window manager gets it, with nothing appended, and the settings file with
  // the same version text.
  QFile tree(home.Path() + "/run/tree");
  ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
  const QString windows = QString::fromUtf8(tree.readAll());
  const QRegularExpressionMatch title =
      QRegularExpression(R"re("File change monitoring with direct backup \(Kavrin - \d+-bit )re"
                         R"re(Version (\d+\.\d+\.\d+)\)")re")
          .match(windows);
  ASSERT_TRUE(title.hasMatch()) << windows.toStdString();
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(iniName).ReadString("Unicode", "Version", ""),
            title.captured(1));
}

// A forced start into the background on a desktop with a window manager but no notification
// area: the window cannot hide (nothing would bring it back), so it starts minimised, also on
// the first start, when no size or place of the window has been saved yet.
TEST(KavrinUnderXvfb, ForcedHiddenStartWithoutNotificationAreaIsMinimised)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  for (const char *tool : {"openbox", "xprop"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  TempHome home;
  const QString src = home.Path() + "/watched";
  QDir().mkpath(src);
  SaveWatchedFolder(home, src);
  const QString out = home.Path() + "/run";
  QDir().mkpath(out);
  const XvfbProgramRun run =
      RunUnderWindowManager(QY_KAVRIN_PROGRAM, "File change monitoring", {"-force", "-hide"}, out,
                            QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
  QFile state(out + "/state");
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  const QByteArray states = state.readAll();
  EXPECT_TRUE(states.contains("window state: Iconic")) << states.toStdString();
  EXPECT_TRUE(states.contains("_NET_WM_STATE_HIDDEN")) << states.toStdString();
}

// A forced start on a desktop whose watched folder is not there (a medium not mounted) can watch
// nothing: it says why in one line and ends with a code that is not 0, instead of staying
// without watching.
TEST(KavrinUnderXvfb, ForcedStartThatCanWatchNothingEndsWithOneLine)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  TempHome home;
  SaveWatchedFolder(home, home.Path() + "/medium/watched");
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.StartServer(QStringLiteral("1024x768x24"))) << desktop.Error().toStdString();
  ToolRun how;
  how.Environment = desktop.Environment(QProcessEnvironment::systemEnvironment());
  const ToolResult run = RunProgram(QY_KAVRIN_PROGRAM, {"-force", "-hide"}, how);
  EXPECT_EQ(run.ExitCode, 2) << run.Out.toStdString() << run.Err.toStdString();
  const QStringList lines = QString::fromUtf8(run.Err).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.filter("Please specify at least one directory to be monitored!").size(), 1)
      << run.Err.toStdString();
}

TEST(KavrinInstall, ProgramEntryAndIcon)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  CheckInstall(
      QY_BINARY_DIR,
      {"bin/kavrin", "share/applications/kavrin.desktop",
       "share/icons/hicolor/scalable/apps/kavrin.svg", "share/locale/de/LC_MESSAGES/kavrin.mo"},
      "share/applications/kavrin.desktop");
}
