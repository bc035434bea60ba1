#include "program/gui/settingsclaim.h"

#include "platform/filelock.h"
#include "platform/filenames.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace {

// The folder of the locks: below the cache folder of the account's home as the account database
// gives it, whatever the environment says.
QString AccountLockFolder()
{
  const passwd *account = ::getpwuid(::geteuid());
  return account ? QFile::decodeName(account->pw_dir) + "/.cache/qy-settings" : QString();
}

}  // namespace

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
  const QString lock = TSettingsClaim::LockFile(ini);
  const QString socket = QString::fromUtf8(ReadWholeFile(lock)).chopped(1);
  ASSERT_TRUE(socket.startsWith(TSettingsClaim::SocketFolder() + "/")) << socket.toStdString();
  WriteFileBytes(socket, "left by a crash");
  EXPECT_TRUE(TSettingsClaim::Take(ini, {}));

  // Names by their bytes: a folder whose name is not UTF-8 and its look-alike hold two files,
  // each with its own lock.
  const QByteArray bytes = QFile::encodeName(home.Path()) + "/caf\xe9";
  const QString lookAlike = home.Path() + "/caf\uFFFD";
  ASSERT_EQ(::mkdir(bytes.constData(), 0700), 0);
  ASSERT_TRUE(QDir().mkpath(lookAlike));
  for (const QByteArray &existing : {QByteArray(), QByteArray("[Config]\r\n")}) {
    if (!existing.isEmpty()) {
      WriteFileBytes(platform::NameFromNative(bytes + "/Trovik.ini"), existing);
      WriteFileBytes(lookAlike + "/Trovik.ini", existing);
    }
    const QString named = platform::NameFromNative(bytes + "/Trovik.ini");
    auto byBytes = TSettingsClaim::Take(named, {});
    ASSERT_TRUE(byBytes);
    EXPECT_TRUE(TSettingsClaim::Take(lookAlike + "/Trovik.ini", {}));
    EXPECT_NE(TSettingsClaim::LockFile(named), TSettingsClaim::LockFile(lookAlike + "/Trovik.ini"));
    EXPECT_FALSE(QFile::exists(platform::NameFromNative(bytes + "/.Trovik.ini.lock")));
  }
}

namespace {

// A real folder (not a link) of this user with mode 0700.
bool IsPrivateFolder(const QString &Folder)
{
  struct stat st;
  return ::lstat(platform::NativeFileName(Folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// Hands a command line to the holder of Ini from another thread, as a second start does, while
// this thread's event loop serves the holder; its answer (nothing when it did not answer).
std::optional<QString> AskFromSecondStart(const QString &Ini, const QStringList &Params,
                                          const QString &Folder = QDir::rootPath(),
                                          int *ExitCode = nullptr);

}  // namespace

// The lock lies in the account's own folder, so every start on the settings file finds it
// whatever its environment; the window's socket lies in the runtime folder when the window's
// session has one, else in the user's cache folder, and the lock file names it: a start with a
// runtime folder reaches a window without one and the other way round.
TEST(SettingsClaim, EveryStartFindsTheClaimWhateverItsEnvironment)
{
  TempHome home;
  const QString folder = home.Path() + "/cfg";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString ini = folder + "/Kavrin.ini";
  const QString runtime = home.Path() + "/run", other = home.Path() + "/run2";
  const QString named = platform::NameFromNative(QFile::encodeName(home.Path()) + "/run\xe9");
  for (const QString &r : {runtime, other, named})
    ASSERT_EQ(::mkdir(platform::NativeFileName(r).constData(), 0700), 0);
  const QString cache = home.Path() + "/.cache/qy-settings";
  struct Case {
    const char *What;
    QByteArray Window, Second;  // XDG_RUNTIME_DIR of each; null: not set
    QString SocketFolder;
  } cases[] = {
      {"window with a runtime folder, second start without", QFile::encodeName(runtime),
       QByteArray(), runtime + "/qy-settings"},
      {"window without a runtime folder, second start with", QByteArray(),
       QFile::encodeName(runtime), cache},
      {"another runtime folder", QFile::encodeName(runtime), QFile::encodeName(other),
       runtime + "/qy-settings"},
      {"a runtime folder whose name is not UTF-8", platform::NativeFileName(named), QByteArray(),
       named + "/qy-settings"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    QStringList received;
    std::unique_ptr<TSettingsClaim> claim;
    {
      ScopedEnv env("XDG_RUNTIME_DIR", c.Window);
      claim = TSettingsClaim::Take(ini, [&received](const QStringList &Params, const QString &,
                                                    std::function<int()> &) {
        received << Params;
        return QString();
      });
    }
    ASSERT_TRUE(claim);
    const QString lock = TSettingsClaim::LockFile(ini);
    EXPECT_EQ(QFileInfo(lock).path(), AccountLockFolder());
    EXPECT_TRUE(platform::FileLockHeld(lock));
    const QByteArray socket = ReadWholeFile(lock);
    EXPECT_TRUE(socket.startsWith(platform::NativeFileName(c.SocketFolder) + '/'))
        << socket.toStdString();
    EXPECT_TRUE(IsPrivateFolder(c.SocketFolder));
    ScopedEnv env("XDG_RUNTIME_DIR", c.Second);
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
    EXPECT_EQ(AskFromSecondStart(ini, {"-force"}), "");
    EXPECT_EQ(received, QStringList{"-force"});
  }
}

// The claim's places stay the user's alone: a lock file that is a link (also a hard link to
// another file of the user), that others may write, or a folder at its name is never used (the
// start goes on as without the rule, and no file is written through such a name); a socket the
// lock file names outside a private folder of the user is never connected to.
TEST(SettingsClaim, TheClaimsPlacesAreTheUsersAlone)
{
  TempHome home;
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  const QString folder = home.Path() + "/cfg";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString ini = folder + "/Pholix.ini";
  const QString lock = TSettingsClaim::LockFile(ini);
  ASSERT_EQ(QFileInfo(lock).path(), AccountLockFolder());
  ASSERT_TRUE(QFile::remove(lock));
  // Beside the lock: a hard link may not cross file systems.
  const QString target = lock + ".target";
  WriteFileBytes(target, "kept");
  const QStringList sharedBefore = QDir(QDir::tempPath()).entryList({"qy-settings*"});

  const std::function<void()> spoilers[] = {
      [&] { ASSERT_TRUE(QFile::link(target, lock)); },
      // A hard link: a plain file of the user that nobody else may write, under another name.
      [&] {
        ASSERT_EQ(
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData()), 0);
      },
      [&] {
        WriteFileBytes(lock, "");
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0666), 0);
      },
      [&] { ASSERT_TRUE(QDir().mkpath(lock)); },
  };
  for (const auto &spoil : spoilers) {
    spoil();
    EXPECT_TRUE(TSettingsClaim::LockFile(ini).isEmpty());
    auto first = TSettingsClaim::Take(ini, {});
    EXPECT_TRUE(first);
    EXPECT_TRUE(TSettingsClaim::Take(ini, {}));
    EXPECT_EQ(TSettingsClaim::HandToHolder(ini, {}, home.Path(), 100), std::nullopt);
    first.reset();
    ASSERT_TRUE(QFile::remove(lock) || QDir(lock).removeRecursively());
  }
  EXPECT_EQ(ReadWholeFile(target), "kept");
  EXPECT_TRUE(QFile::remove(target));
  EXPECT_FALSE(QFileInfo::exists(folder + "/.Pholix.ini.lock"));
  EXPECT_EQ(QDir(QDir::tempPath()).entryList({"qy-settings*"}), sharedBefore);

  // A lock file that names a socket in a folder others may enter: nobody connects to it.
  const QString open = home.Path() + "/open";
  ASSERT_TRUE(QDir().mkpath(open));
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
  QLocalServer stranger;
  ASSERT_TRUE(stranger.listen(open + "/sock"));
  platform::FileLock holder(lock);
  ASSERT_TRUE(holder.Take(platform::FileLock::Mode::Exclusive, false));
  ASSERT_TRUE(holder.Replace(QFile::encodeName(open + "/sock") + '\n'));
  EXPECT_EQ(TSettingsClaim::HandToHolder(ini, {"secret"}, home.Path(), 100), std::nullopt);
  QCoreApplication::processEvents();
  EXPECT_FALSE(stranger.hasPendingConnections());
  QFile::remove(lock);
}

// Where other accounts may write the settings file's folder (a sticky temporary folder, a shared
// folder everybody may write) the lock is never beside the settings file: another account
// could otherwise put its own file at the lock's name, so that the first start takes the
// private lock, and remove it again, so that the second start takes the lock beside the file;
// or remove or replace the lock. Every start of the user finds the same lock whatever another
// account does there.
TEST(SettingsClaim, AFolderOthersMayWriteNeverHoldsTheLock)
{
  TempHome home;
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  const QString cache = AccountLockFolder();
  for (const mode_t mode : {mode_t(01777), mode_t(0777)}) {
    SCOPED_TRACE(mode);
    const QString folder = home.Path() + QString("/shared%1").arg(mode, 0, 8);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    const QString ini = folder + "/Mendral.ini";
    const QString beside = folder + "/.Mendral.ini.lock";
    const QString lock = TSettingsClaim::LockFile(ini);
    EXPECT_EQ(QFileInfo(lock).path(), cache);
    EXPECT_FALSE(QFileInfo::exists(beside));
    // Another account's file at the lock's name (as root: the file is given to another account;
    // else one that everybody may write stands in for it).
    WriteFileBytes(beside, "");
    if (::geteuid() == 0)
      ASSERT_EQ(::chown(QFile::encodeName(beside).constData(), 65534, 65534), 0);
    else
      ASSERT_EQ(::chmod(QFile::encodeName(beside).constData(), 0666), 0);
    auto first = TSettingsClaim::Take(ini, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(TSettingsClaim::LockFile(ini), lock);
    // It takes its file away again: the second start still finds the first one's lock.
    ASSERT_TRUE(QFile::remove(beside));
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
    EXPECT_EQ(TSettingsClaim::LockFile(ini), lock);
    EXPECT_FALSE(QFileInfo::exists(beside));
    // A settings file given through a link of the user's own finds the same lock.
    const QString link = home.Path() + QString("/to-shared%1").arg(mode, 0, 8);
    ASSERT_TRUE(QFile::link(folder, link));
    EXPECT_FALSE(TSettingsClaim::Take(link + "/Mendral.ini", {}));
  }
}

// Every start of one settings file meets the same lock, and the second one hands its command
// line to the first: a start from a session (its cache folder set) and one from a scheduler
// (none set, another HOME), also with the settings in a folder others may write; and a start
// after a folder on the settings file's way was made while the first one ran.
TEST(SettingsClaim, EveryStartOfOneSettingsFileMeetsTheSameLock)
{
  TempHome home;
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  const QString sticky = home.Path() + "/sticky";
  ASSERT_EQ(::mkdir(QFile::encodeName(sticky).constData(), 0700), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
  const QByteArray session = QFile::encodeName(home.Path() + "/session-cache");
  const QString newDir = home.Path() + "/newdir";
  const QByteArray unset;
  struct Case {
    const char *What;
    QString Ini;
    QByteArray FirstCache, SecondCache, SecondHome;
    bool MakeFolder;
  } cases[] = {
      {"session, then scheduler", sticky + "/Kavrin.ini", session, unset, "/nonexistent", false},
      {"scheduler, then session", sticky + "/Trovik.ini", unset, session, unset, false},
      {"settings folder made between", newDir + "/T.ini", unset, unset,
       QFile::encodeName(home.Path()), true},
      {"settings folder made between, session, then scheduler", newDir + "/U/T.ini", session, unset,
       unset, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    QStringList received;
    std::unique_ptr<TSettingsClaim> first;
    {
      ScopedEnv cache("XDG_CACHE_HOME", c.FirstCache);
      first = TSettingsClaim::Take(
          c.Ini, [&received](const QStringList &Params, const QString &, std::function<int()> &) {
            received << Params;
            return QString();
          });
    }
    ASSERT_TRUE(first);
    const QString lock = TSettingsClaim::LockFile(c.Ini);
    if (c.MakeFolder) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(c.Ini).path()));
    }
    {
      ScopedEnv cache("XDG_CACHE_HOME", c.SecondCache);
      ScopedEnv otherHome("HOME", c.SecondHome);
      EXPECT_FALSE(TSettingsClaim::Take(c.Ini, {}));
      EXPECT_EQ(TSettingsClaim::LockFile(c.Ini), lock);
      EXPECT_EQ(AskFromSecondStart(c.Ini, {"-force"}), "");
    }
    EXPECT_EQ(received, QStringList{"-force"});
    first.reset();
    QFile::remove(lock);
  }
}

namespace {

// Hands a command line to the holder of Ini from another thread, as a second start does, while
// this thread's event loop serves the holder; its answer (nothing when it did not answer).
std::optional<QString> AskFromSecondStart(const QString &Ini, const QStringList &Params,
                                          const QString &Folder, int *ExitCode)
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
      // Bytes that are not UTF-8, in a parameter and in the folder.
      {{platform::NameFromNative("-path:/srv/caf\xe9"), platform::NameFromNative("\xff.zip")},
       platform::NameFromNative("/home/m\xfcller")},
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
