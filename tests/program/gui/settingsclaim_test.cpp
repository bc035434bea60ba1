#include "program/gui/settingsclaim.h"

#include "dialogs/msgdialog.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <utility>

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

namespace {

// Asks the holder of Ini from another thread, as a second start does, while this thread's event
// loop serves the holder; whether it answered.
bool AskFromSecondStart(const QString &Ini, const QStringList &Params, const QString &Folder)
{
  bool answered = false;
  QThread *second =
      QThread::create([&] { answered = TSettingsClaim::AskHolderToRaise(Ini, Params, Folder); });
  QEventLoop loop;
  QObject::connect(second, &QThread::finished, &loop, &QEventLoop::quit);
  second->start();
  loop.exec();
  second->wait();
  delete second;
  return answered;
}

}  // namespace

// A second start hands its parameters and its folder to the holder exactly, whatever the names
// hold; without a holder nobody answers.
TEST(SettingsClaim, TheHolderReceivesTheSecondStartsCommandLine)
{
  TempHome home;
  const QString ini = home.Path() + "/Kavrin.ini";
  EXPECT_FALSE(TSettingsClaim::AskHolderToRaise(ini, {}, home.Path()));
  using TCommandLine = std::pair<QStringList, QString>;
  QList<TCommandLine> received;
  auto claim = TSettingsClaim::Take(ini, [&received](const QStringList &Params,
                                                     const QString &Folder) {
    received.append({Params, Folder});
  });
  ASSERT_TRUE(claim);

  const QList<TCommandLine> starts{
      {{}, "/"},
      {{"backup 1.gz", "-path=/srv/with blanks", "", "Übersicht ñ 日本.zip", "two\nlines.gze"},
       "/home/Jürgen/Mein Ordner"},
      {{"-dir"}, "/tmp/line\nbreak"},
  };
  for (const TCommandLine &start : starts) {
    EXPECT_TRUE(AskFromSecondStart(ini, start.first, start.second));
    ProcessEventsUntil([&] { return received.size() == starts.indexOf(start) + 1; });
  }
  EXPECT_EQ(received, starts);
}

// A holder that takes the lock and never answers (here: it is served by the thread that starts
// again): the second start tells the user the program is already open with the file and ends.
TEST(SettingsClaim, AHolderThatDoesNotAnswerIsReported)
{
  TempHome home;
  const QString ini = home.Path() + "/Zelvane.ini";
  auto holder = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(holder);
  QStringList messages;
  TScopedMessageHook hook([&messages](const TMessageRequest &Request) {
    messages << Request.Text;
    return std::optional<TModalResult>(mrOk);
  });
  QWidget window;
  std::unique_ptr<TSettingsClaim> claim;
  EXPECT_EQ(ClaimSettingsFile("Zelvane", ini, {"-force"}, &window, {}, claim, 200),
            csOpenElsewhere);
  EXPECT_FALSE(claim);
  EXPECT_EQ(messages, QStringList{"Zelvane is already open with the settings file " + ini + "."});
}
