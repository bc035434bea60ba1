// The real program under an X server as a user starts it, and as cmake --install puts it.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include "core/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
