// The real program under an X server as a user starts it, and as cmake --install puts it.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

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
  EXPECT_TRUE(QFileInfo::exists(home.ConfigHome() + "/Quillory6/Kavrin.ini"))
      << run.ProgramErr.toStdString();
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
