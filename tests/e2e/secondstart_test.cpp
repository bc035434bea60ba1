// A second start on the settings file of an open window, from another environment than the
// window's: a start from a desktop session has a runtime folder, one from a scheduler, su or ssh
// often none. Either way the second start finds the window and hands its command line over (or
// is refused), and never runs beside it on the same file.
#include "e2e.h"

#include "starter/groups.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(EndToEnd, ASecondStartFindsTheWindowWithOrWithoutARuntimeFolder)
{
  for (const bool windowHasRuntime : {true, false}) {
    SCOPED_TRACE(windowHasRuntime ? "window with a runtime folder, second start without"
                                  : "window without a runtime folder, second start with");
    E2eSession session;
    QY_START_E2E_DESKTOP(session);
    ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
    const QString settingsFolder = session.ConfigHome() + "/Quillory6";
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    const QString ini = settingsFolder + "/Trovik.ini";
    {
      trovik::TStarterSettings settings;
      settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Daily"));
      settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Weekly"));
      settings.LastTask = "Daily";
      trovik::SaveStarterSettings(ini, settings, "Trovik", "0.1.0");
    }
    const QString runtime = session.Environment().value("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    if (!windowHasRuntime)
      session.Environment().remove("XDG_RUNTIME_DIR");

    ASSERT_TRUE(session.Start("trovik")) << session.Error().toStdString();
    const QString title = "^Start Quillory under different user account";
    const quint32 window = session.WaitForMainWindow(title);
    ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();

    if (windowHasRuntime)
      session.Environment().remove("XDG_RUNTIME_DIR");
    else
      session.Environment().insert("XDG_RUNTIME_DIR", runtime);
    const ToolResult named = session.RunAgain("trovik", {"Weekly"});
    EXPECT_EQ(named.ExitCode, 0) << named.Err.toStdString();
    const ToolResult unknown = session.RunAgain("trovik", {"Monthly"});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(unknown.Err, "trovik: Unknown group: Monthly\n");
    EXPECT_EQ(session.WaitForWindow(title), window);

    EXPECT_EQ(session.CloseAndWait(window), 0)
        << session.Error().toStdString() << session.ProgramOutput().toStdString();
    trovik::TStarterSettings saved;
    trovik::ReadStarterSettings(ini, saved, false);
    EXPECT_EQ(saved.LastTask, "Weekly");
    // The window's socket lay in the runtime folder only when it had one.
    EXPECT_EQ(QDir(runtime + "/qy-settings").exists(), windowHasRuntime);
  }
}
