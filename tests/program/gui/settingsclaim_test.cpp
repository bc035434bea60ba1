#include "program/gui/settingsclaim.h"

#include "platform/filelock.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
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

// A real folder (not a link) of this user with mode 0700.
bool IsPrivateFolder(const QString &Folder)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

}  // namespace

// The claim is kept where no other account can write: the runtime folder when it is the user's
// alone, else the user's cache folder, else the configuration folder; never the shared temporary
// folder. A claim folder that is a link or open to others is not used; where no private place
// can be had, the start goes on without a claim.
TEST(SettingsClaim, TheClaimLivesInAPrivateFolderOfTheUserOnly)
{
  TempHome home;
  ScopedEnv noCache("XDG_CACHE_HOME", QByteArray());
  const QString ini = home.Path() + "/Pholix.ini";
  const QString runtime = home.Path() + "/run";
  ASSERT_TRUE(QDir().mkpath(runtime));
  const QString cache = home.Path() + "/.cache/qy-settings";
  const QString config = home.ConfigHome() + "/qy-settings";
  const QStringList sharedBefore = QDir(QDir::tempPath()).entryList({"qy-settings*"});

  struct Case {
    const char *What;
    QByteArray Runtime;  // XDG_RUNTIME_DIR; null: not set
    mode_t RuntimeMode;
    QString Folder;  // where the claim is
  };
  const Case cases[] = {
      {"no runtime folder", QByteArray(), 0700, cache},
      {"a runtime folder open to others", QFile::encodeName(runtime), 0755, cache},
      {"a relative runtime folder", "run", 0700, cache},
      {"the user's runtime folder", QFile::encodeName(runtime), 0700, runtime + "/qy-settings"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    ScopedEnv env("XDG_RUNTIME_DIR", c.Runtime);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), c.RuntimeMode), 0);
    const QString name = TSettingsClaim::InstanceName(ini);
    EXPECT_EQ(QFileInfo(name).path(), c.Folder);
    EXPECT_TRUE(IsPrivateFolder(c.Folder));
    auto claim = TSettingsClaim::Take(ini, {});
    ASSERT_TRUE(claim);
    EXPECT_TRUE(platform::FileLockHeld(name + ".lock"));
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
  }
  EXPECT_EQ(QDir(QDir::tempPath()).entryList({"qy-settings*"}), sharedBefore);

  // A claim folder that another account could have made or opened is passed over.
  ScopedEnv env("XDG_RUNTIME_DIR", QByteArray());
  const QString open = home.Path() + "/open";
  ASSERT_TRUE(QDir().mkpath(open));
  ASSERT_TRUE(QDir(cache).removeRecursively());
  ASSERT_TRUE(QFile::link(open, cache));
  EXPECT_EQ(QFileInfo(TSettingsClaim::InstanceName(ini)).path(), config);
  ASSERT_TRUE(QFile::remove(cache));
  ASSERT_TRUE(QDir().mkpath(cache));
  ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
  EXPECT_EQ(QFileInfo(TSettingsClaim::InstanceName(ini)).path(), config);
  EXPECT_TRUE(QDir(open).isEmpty());
  EXPECT_TRUE(QDir(cache).isEmpty());

  // No private place at all: both starts go on, as without the rule, and nothing is made.
  const QString file = home.Path() + "/plain";
  WriteFileBytes(file, "");
  ScopedEnv noPlace1("XDG_CACHE_HOME", QFile::encodeName(file + "/cache"));
  ScopedEnv noPlace2("XDG_CONFIG_HOME", QFile::encodeName(file + "/config"));
  ASSERT_TRUE(QDir(config).removeRecursively());
  EXPECT_TRUE(TSettingsClaim::InstanceName(ini).isEmpty());
  auto first = TSettingsClaim::Take(ini, {});
  EXPECT_TRUE(first);
  EXPECT_TRUE(TSettingsClaim::Take(ini, {}));
  EXPECT_EQ(TSettingsClaim::HandToHolder(ini, {}, home.Path(), 100), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(config));
}

namespace {

// Hands a command line to the holder of Ini from another thread, as a second start does, while
// this thread's event loop serves the holder; its answer (nothing when it did not answer).
std::optional<QString> AskFromSecondStart(const QString &Ini, const QStringList &Params,
                                          const QString &Folder = QDir::rootPath(),
                                          int *ExitCode = nullptr)
{
  std::optional<QString> answer;
  QThread *second = QThread::create([&] {
    answer =
        TSettingsClaim::HandToHolder(Ini, Params, Folder, TSettingsClaim::DefaultWaitMs, ExitCode);
  });
  QEventLoop loop;
  QObject::connect(second, &QThread::finished, &loop, &QEventLoop::quit);
  second->start();
  loop.exec();
  second->wait();
  delete second;
  return answer;
}

}  // namespace

// A second start hands its parameters and its folder to the holder exactly, whatever the names
// hold, and gets the holder's answer: done, or why not on one line; without a holder nobody
// answers.
TEST(SettingsClaim, TheHolderReceivesTheSecondStartsCommandLineAndAnswers)
{
  TempHome home;
  const QString ini = home.Path() + "/Kavrin.ini";
  EXPECT_EQ(TSettingsClaim::HandToHolder(ini, {}, home.Path()), std::nullopt);
  using TCommandLine = std::pair<QStringList, QString>;
  QList<TCommandLine> received;
  auto claim = TSettingsClaim::Take(
      ini, [&received](const QStringList &Params, const QString &Folder, std::function<int()> &) {
        received.append({Params, Folder});
        return Params.value(0) == "-force" ? QString("Nothing to watch:\r\nno folder set.")
                                           : QString();
      });
  ASSERT_TRUE(claim);

  const QList<TCommandLine> starts{
      {{}, "/"},
      {{"backup 1.gz", "-path=/srv/with blanks", "", "Übersicht ñ 日本.zip", "two\nlines.gze"},
       "/home/Jürgen/Mein Ordner"},
      {{"-dir"}, "/tmp/line\nbreak"},
      {{"-force"}, "/"},
  };
  for (const TCommandLine &start : starts)
    EXPECT_EQ(AskFromSecondStart(ini, start.first, start.second),
              start.first.value(0) == "-force" ? "Nothing to watch:  no folder set." : "");
  EXPECT_EQ(received, starts);
}

// The open window's part: what a second start asks runs after the answer (the window comes
// forward unless it stays behind), or while the second start waits for it and its exit code (a
// forced run); what the window cannot do, and anything asked while one of its dialogs waits for
// an answer, is refused with the reason and not done later.
TEST(SettingsClaim, TheOpenWindowDoesWhatASecondStartAsksOrSaysWhyNot)
{
  TempHome home;
  const QString ini = home.Path() + "/Pholix.ini";
  QWidget window;
  QStringList done;
  const THandOver handOver = [&done](const QStringList &Params, const QString &) {
    THandOverReply reply;
    if (Params.value(0) == "busy")
      reply.Refusal = "A backup is running.";
    else if (Params.value(0) == "wait")
      reply.WaitedWork = [&done, Params] {
        done << Params.join(' ');
        return Params.value(1).toInt();
      };
    else if (!Params.isEmpty())
      reply.Work = [&done, Params] { done << Params.join(' '); };
    reply.StayBehind = Params.contains("-hide");
    return reply;
  };
  std::unique_ptr<TSettingsClaim> claim;
  QString message;
  ASSERT_EQ(ClaimSettingsFile("Pholix", ini, {}, &window, handOver, claim, message), csClaimed);

  EXPECT_EQ(AskFromSecondStart(ini, {"task", "-hide"}), "");
  EXPECT_TRUE(ProcessEventsUntil([&] { return !done.isEmpty(); }));
  EXPECT_TRUE(window.isHidden());
  EXPECT_EQ(AskFromSecondStart(ini, {"task"}), "");
  EXPECT_TRUE(ProcessEventsUntil([&] { return done.size() == 2; }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(AskFromSecondStart(ini, {"busy"}), "A backup is running.");
  for (const int code : {0, 3}) {
    int exitCode = -1;
    EXPECT_EQ(AskFromSecondStart(ini, {"wait", QString::number(code)}, QDir::rootPath(), &exitCode),
              "");
    EXPECT_EQ(exitCode, code);
  }

  QDialog dialog(&window);
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
  EXPECT_EQ(AskFromSecondStart(ini, {"other"}),
            "Pholix waits for an answer in a dialog; nothing was done.");
  EXPECT_EQ(AskFromSecondStart(ini, {}), "");  // nothing asked: the window only comes forward
  dialog.hide();
  QCoreApplication::processEvents();
  EXPECT_EQ(done, (QStringList{"task -hide", "task", "wait 0", "wait 3"}));
}

// A holder that takes the lock and never answers (here: it is served by the thread that starts
// again): the second start ends with the line that says the program is already open with the
// file.
TEST(SettingsClaim, AHolderThatDoesNotAnswerIsReported)
{
  TempHome home;
  const QString ini = home.Path() + "/Zelvane.ini";
  auto holder = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(holder);
  QWidget window;
  std::unique_ptr<TSettingsClaim> claim;
  QString message;
  EXPECT_EQ(ClaimSettingsFile("Zelvane", ini, {"-force"}, &window, {}, claim, message, 200),
            csOpenElsewhere);
  EXPECT_FALSE(claim);
  EXPECT_EQ(message, "Zelvane is already open with the settings file " + ini + ".");
}
