#include "program/gui/settingsclaim.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

// One claim per settings file, however the file is named; a claim given up (or the socket of a
// window that crashed) does not stand in the way of the next one.
TEST(SettingsClaim, OneHolderPerSettingsFile)
{
  TempHome home;
  const QString folder = home.Path() + "/cfg";
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  ASSERT_TRUE(QFile::link(folder, home.Path() + "/link"));
  const QString ini = folder + "/Trovik.ini";

  auto first = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(first);
  for (const QString &same : {ini, folder + "/sub/../Trovik.ini", home.Path() + "/link/Trovik.ini"})
    EXPECT_FALSE(TSettingsClaim::Take(same, {})) << same.toStdString();
  // Once the file exists, its own canonical name counts as well.
  WriteFileBytes(ini, "[Config]\r\n");
  EXPECT_FALSE(TSettingsClaim::Take(home.Path() + "/link/Trovik.ini", {}));
  EXPECT_TRUE(TSettingsClaim::Take(folder + "/Other.ini", {}));

  first.reset();
  WriteFileBytes(TSettingsClaim::InstanceName(ini) + ".sock", "left by a crash");
  EXPECT_TRUE(TSettingsClaim::Take(ini, {}));
}

// A second start asks the holder, whose window comes forward and which answers; without a
// holder nobody answers.
TEST(SettingsClaim, TheHolderIsAskedToComeForward)
{
  TempHome home;
  const QString ini = home.Path() + "/Kavrin.ini";
  EXPECT_FALSE(TSettingsClaim::AskHolderToRaise(ini));
  int raised = 0;
  auto claim = TSettingsClaim::Take(ini, [&raised] { ++raised; });
  ASSERT_TRUE(claim);

  bool answered = false;
  QThread *second = QThread::create([&] { answered = TSettingsClaim::AskHolderToRaise(ini); });
  QEventLoop loop;
  QObject::connect(second, &QThread::finished, &loop, &QEventLoop::quit);
  second->start();
  loop.exec();
  second->wait();
  delete second;
  EXPECT_TRUE(answered);
  EXPECT_EQ(raised, 1);
}
