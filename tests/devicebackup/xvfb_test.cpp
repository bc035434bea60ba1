// The real program under an X server as a user starts it, and as cmake --install puts it.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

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

// A bare X server (no window manager, no other client) resets when its last client leaves, and
// turns away a client that connects in that moment: the program's display check must leave it
// no such moment before the program's own connection is up. Many starts at once, each on a
// fresh server of its own, as CI jobs and test servers start programs: every one shows its
// window.
TEST(PholixUnderXvfb, EveryStartOnAFreshBareServerShowsItsWindow)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  constexpr int lanes = 8, startsPerLane = 5;
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  std::vector<XvfbProgramRun> runs(lanes * startsPerLane);
  std::vector<std::unique_ptr<QThread>> threads;
  for (int lane = 0; lane < lanes; ++lane) {
    threads.emplace_back(QThread::create([&, lane] {
      for (int n = 0; n < startsPerLane; ++n) {
        const int start = lane * startsPerLane + n;
        // A home of its own: no start hands its command line to another's window.
        const QString home = root.filePath(QString::number(start));
        QDir().mkpath(home + "/.config");
        QDir().mkpath(home + "/devices");
        QProcessEnvironment env = base;
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_STATE_HOME", home + "/.local/state");
        env.remove("QY_REGISTRY_DIR");
        env.insert("QY_DEVICE_DIRS", home + "/devices");
        runs[size_t(start)] = RunUnderXvfb(QY_PHOLIX_PROGRAM, {}, home + "/run", env);
      }
    }));
    threads.back()->start();
  }
  for (const auto &thread : threads)
    thread->wait();
  for (size_t start = 0; start < runs.size(); ++start) {
    SCOPED_TRACE(start);
    const XvfbProgramRun &run = runs[start];
    EXPECT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
    EXPECT_FALSE(run.Picture.isNull());
  }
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
