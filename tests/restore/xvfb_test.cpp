// The real program under an X server, as a user starts it.
#include "support/testutil.h"
#include "support/tools.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>

TEST(MendralUnderXvfb, StartsShowsItsWindowAndClosesCleanly)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  TempHome home;
  const QString out = home.Path() + "/run";
  QDir().mkpath(out);
  // A private temporary folder that an ended run left behind (a process id that is not in use).
  const QString temp = home.Path() + "/tmp";
  pid_t deadPid = 4000000;
  while (kill(deadPid, 0) == 0 || errno != ESRCH)
    --deadPid;
  const QString stale = temp + QString("/mendral-private-%1-AbCdEf").arg(deadPid);
  ASSERT_TRUE(QDir().mkpath(stale));
  WriteFileBytes(stale + "/left.txt", "decrypted data");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", temp);
  const XvfbProgramRun run = RunUnderXvfb(QY_MENDRAL_PROGRAM, {}, out, env);
  const QByteArray &programErr = run.ProgramErr;
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << programErr.toStdString();
  const QImage &picture = run.Picture;
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 600);
  // Something is drawn: not one colour all over.
  EXPECT_NE(picture.pixel(5, 5), picture.pixel(picture.width() / 2, picture.height() - 20));
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(picture.save(QStringLiteral(QY_ARTEFACT_DIR "/mendral-xvfb.png")));

  // The stale folder went at the start, the run's own one at its end.
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_EQ(QDir(temp).entryList({"mendral-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
  // Closed as the session closes it: the settings were written.
  EXPECT_TRUE(QFileInfo::exists(home.ConfigHome() + "/Quillory6/Mendral.ini"))
      << programErr.toStdString();
}
