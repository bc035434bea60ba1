// The real program under an X server as a user starts it, and as cmake --install puts it.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

TEST(PholixUnderXvfb, StartsListsAFolderDeviceAndSavesOnTermination)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  TempHome home;
  const QString devices = home.Path() + "/devices";
  ASSERT_TRUE(QDir().mkpath(devices + "/Camera/Card/DCIM"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QY_DEVICE_DIRS", devices);
  const XvfbProgramRun run = RunUnderXvfb(QY_PHOLIX_PROGRAM, {}, home.Path() + "/run", env);
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
  ASSERT_FALSE(run.Picture.isNull());
  EXPECT_GE(run.Picture.width(), 400);
  EXPECT_NE(run.Picture.pixel(5, 5),
            run.Picture.pixel(run.Picture.width() / 2, run.Picture.height() / 2));
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(run.Picture.save(QStringLiteral(QY_ARTEFACT_DIR "/pholix-xvfb.png")));
  QFile tree(home.Path() + "/run/tree");
  ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(tree.readAll()).contains("Backup files from a portable device"));
  // The termination closed the window as the user does: the settings were written.
  EXPECT_TRUE(QFileInfo::exists(home.ConfigHome() + "/Quillory6/Pholix.ini"))
      << run.ProgramErr.toStdString();
}

TEST(PholixInstall, ProgramEntryAndIcon)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  CheckInstall(
      QY_BINARY_DIR,
      {"bin/pholix", "share/applications/pholix.desktop",
       "share/icons/hicolor/scalable/apps/pholix.svg", "share/locale/de/LC_MESSAGES/pholix.mo"},
      "share/applications/pholix.desktop");
}
