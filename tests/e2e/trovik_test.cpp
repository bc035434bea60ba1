// Trovik as a user meets it: a group of two task files run through Quillory from the window, and
// the same group run unattended with its run log.
#include "e2e.h"

#include "starter/groups.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The "Start backup" button, from the window's bottom left corner.
constexpr int kStartX = 87, kStartY = -79;

}  // namespace

TEST(EndToEnd, TrovikRunsAGroupOfTwoTaskFilesThroughQuillory)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // Quillory as its installation registers it: the stand-in, which records its arguments.
  ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
  // Set up in an earlier session: the group "Daily" with two task files, one with a blank in
  // its name, run under the user's own account without Quillory's status window.
  const QString first = session.Home() + "/Quillory/my documents.buj";
  const QString second = session.Home() + "/Quillory/pictures.buj";
  WriteFileBytes(first, "[Global]\r\n");
  WriteFileBytes(second, "[Global]\r\n");
  const QString settingsFolder = session.ConfigHome() + "/Quillory6";
  QDir().mkpath(settingsFolder);
  {
    trovik::TStarterSettings settings;
    auto group = std::make_unique<trovik::TTaskProperties>("Daily");
    group->Status = trovik::swNone;
    group->AddTask(first, true);
    group->AddTask(second, true);
    settings.Groups.push_back(std::move(group));
    settings.LastTask = "Daily";
    trovik::SaveStarterSettings(settingsFolder + "/Trovik.ini", settings, "Trovik", "0.1.0");
  }
  // Quillory's arguments for the group (Trovik passes "force" and "noaction" always).
  const QStringList quillory = {"/startapp:trovik", "/prompt:quiet", "/nosound", "/force",
                                "/noaction",        first,           second};

  ASSERT_TRUE(session.Start("trovik")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Start Quillory under different user account");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Click(window, kStartX, kStartY)) << session.Error().toStdString();
  // The run is over once the stand-in has recorded its arguments and Trovik has reaped it.
  ASSERT_TRUE(session.WaitFor([&] {
    return session.QuilloryArguments() == quillory && session.ChildProcesses().isEmpty();
  })) << session.QuilloryArguments().join('\n').toStdString()
      << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  // A run from the window keeps no run log.
  const QString logName = settingsFolder + "/Trovik.log";
  EXPECT_FALSE(QFileInfo::exists(logName));

  // The same group as a desktop shortcut or a scheduled task runs it: without the window, the
  // run log appended; a failure Quillory reports is logged and ends Trovik with 1.
  session.ClearQuilloryArguments();
  session.Environment().insert("QY_STANDIN_EXIT", "2");
  ASSERT_TRUE(session.Start("trovik", {"/force", "/logmode", "Daily"}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 1) << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.QuilloryArguments(), quillory);
  const QString log = QString::fromUtf8(ReadWholeFile(logName));
  for (const QString &line :
       {QString("  ->  Backup group: Daily - User name: \r\n"),
        "      Backup task: " + first + "\r\n", "      Backup task: " + second + "\r\n",
        QString("  *** Error reported by Quillory: ")})
    EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
  EXPECT_LT(log.indexOf("Backup task: " + first), log.indexOf("Backup task: " + second));
}

// A second start on the same settings file brings the open window forward and ends, so two
// windows never write over each other's groups; a group it names is shown in the window (one
// that does not exist is refused in one line, exit 1); an unattended run goes on beside the
// window.
TEST(EndToEnd, TrovikSecondStartBringsTheOpenWindowForward)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
  const QString task = session.Home() + "/Quillory/daily.buj";
  WriteFileBytes(task, "[Global]\r\n");
  const QString settingsFolder = session.ConfigHome() + "/Quillory6";
  QDir().mkpath(settingsFolder);
  const QString ini = settingsFolder + "/Trovik.ini";
  {
    trovik::TStarterSettings settings;
    auto group = std::make_unique<trovik::TTaskProperties>("Daily");
    group->Status = trovik::swNone;
    group->AddTask(task, true);
    settings.Groups.push_back(std::move(group));
    settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Weekly"));
    settings.LastTask = "Daily";
    trovik::SaveStarterSettings(ini, settings, "Trovik", "0.1.0");
  }
  const QByteArray before = ReadWholeFile(ini);

  ASSERT_TRUE(session.Start("trovik")) << session.Error().toStdString();
  const QString title = "^Start Quillory under different user account";
  const quint32 window = session.WaitForMainWindow(title);
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Minimize(window)) << session.Error().toStdString();
  ASSERT_TRUE(session.WaitUntilHidden(window));

  const ToolResult second = session.RunAgain("trovik", {});
  EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  EXPECT_EQ(session.WaitForWindow(title), window);
  EXPECT_EQ(ReadWholeFile(ini), before);

  const ToolResult beside = session.RunAgain("trovik", {"/force", "Daily"});
  EXPECT_EQ(beside.ExitCode, 0) << beside.Err.toStdString();
  EXPECT_EQ(session.QuilloryArguments().value(session.QuilloryArguments().size() - 1), task);
  EXPECT_TRUE(session.Running());

  const ToolResult named = session.RunAgain("trovik", {"Weekly"});
  EXPECT_EQ(named.ExitCode, 0) << named.Err.toStdString();
  const ToolResult unknown = session.RunAgain("trovik", {"Monthly"});
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_EQ(unknown.Err, "trovik: Unknown group: Monthly\n");
  EXPECT_EQ(session.CloseAndWait(window), 0) << session.ProgramOutput().toStdString();
  trovik::TStarterSettings saved;
  trovik::ReadStarterSettings(ini, saved, false);
  EXPECT_EQ(saved.LastTask, "Weekly");
}
