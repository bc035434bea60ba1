#include "program/gui/settingsclaim.h"

#include "platform/filelock.h"
#include "platform/filenames.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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

  const QString lock = TSettingsClaim::LockFile(ini);
  const QString socket = QString::fromUtf8(ReadWholeFile(lock)).chopped(1);
  ASSERT_TRUE(socket.startsWith(TSettingsClaim::SocketFolder() + "/")) << socket.toStdString();
  first.reset();
  EXPECT_FALSE(QFileInfo::exists(lock));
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
// claim is taken at the next place, and no file is written through such a name); a socket the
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
    auto first = TSettingsClaim::Take(ini, {});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Guards());
    EXPECT_NE(TSettingsClaim::LockFile(ini), lock);
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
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
// Runs Work in another thread while this thread's event loop serves the claims it holds, as a
// second start (another process) does.
void RunAsSecondStart(const std::function<void()> &Work)
{
  QThread *second = QThread::create(Work);
  QEventLoop loop;
  QObject::connect(second, &QThread::finished, &loop, &QEventLoop::quit);
  second->start();
  loop.exec();
  second->wait();
  delete second;
}

std::optional<QString> AskFromSecondStart(const QString &Ini, const QStringList &Params,
                                          const QString &Folder, int *ExitCode)
{
  std::optional<QString> answer;
  RunAsSecondStart([&] {
    answer =
        TSettingsClaim::HandToHolder(Ini, Params, Folder, TSettingsClaim::DefaultWaitMs, ExitCode);
  });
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
// again, as a window busy with a long piece of work): the second start says once that it waits,
// and ends with the line that says the program is already open with the file.
TEST(SettingsClaim, AHolderThatDoesNotAnswerIsReported)
{
  TempHome home;
  const QString ini = home.Path() + "/Zelvane.ini";
  auto holder = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(holder);
  QWidget window;
  std::unique_ptr<TSettingsClaim> claim;
  QString message;
  QStringList said;
  EXPECT_EQ(ClaimSettingsFile("Zelvane", ini, {"-force"}, &window, {}, claim, message,
                              TSettingsClaim::WaitNoticeMs * 2, nullptr,
                              [&said](const QString &Line) { said << Line; }),
            csOpenElsewhere);
  EXPECT_FALSE(claim);
  EXPECT_EQ(said, QStringList{"Waiting for the open window of Zelvane with the settings file " +
                              ini + " to answer."});
  EXPECT_EQ(message, "Zelvane is already open with the settings file " + ini + ".");

  // A holder that listens on no socket can take no command line: the second start says so at once.
  const QString lock = TSettingsClaim::LockFile(ini);
  holder.reset();
  platform::FileLock silent(lock);
  ASSERT_TRUE(silent.Take(platform::FileLock::Mode::Exclusive, false));
  ASSERT_TRUE(silent.Replace("\n"));
  said.clear();
  EXPECT_EQ(ClaimSettingsFile("Zelvane", ini, {"-force"}, &window, {}, claim, message,
                              TSettingsClaim::WaitNoticeMs * 2, nullptr,
                              [&said](const QString &Line) { said << Line; }),
            csOpenElsewhere);
  EXPECT_EQ(said, QStringList());
  EXPECT_EQ(message, "Zelvane is already open with the settings file " + ini + ".");
}

namespace {

// The user id of the test account Name.
uid_t SettingsClaimTestUid(const QString &Name)
{
  const passwd *account = ::getpwnam(QFile::encodeName(Name).constData());
  return account ? account->pw_uid : uid_t(-1);
}

// While it lives, the process (all of its threads) acts as the account Uid (its effective ids),
// as a start of that account would; back to root at the end.
class SettingsClaimAsAccount {
 public:
  explicit SettingsClaimAsAccount(uid_t Uid)
  {
    const passwd *account = ::getpwuid(Uid);
    FSwitched = account && ::setegid(account->pw_gid) == 0 && ::seteuid(Uid) == 0;
  }
  ~SettingsClaimAsAccount()
  {
    [[maybe_unused]] const int a = ::seteuid(0);
    [[maybe_unused]] const int b = ::setegid(0);
  }
  bool Switched() const { return FSwitched; }

 private:
  bool FSwitched = false;
};

// The home folder of the test account Name, as the account database gives it, set by usermod -d
// for a case and given back at the end.
class SettingsClaimMovedHome {
 public:
  explicit SettingsClaimMovedHome(const QString &Name) : FName(Name)
  {
    const passwd *account = ::getpwnam(QFile::encodeName(Name).constData());
    FOld = account ? QFile::decodeName(account->pw_dir) : QString();
  }
  ~SettingsClaimMovedHome()
  {
    if (!FOld.isEmpty())
      Move(FOld);
  }
  bool Move(const QString &Home) const { return MoveAccountHome(FName, Home); }

 private:
  QString FName, FOld;
};

// The account's folder of the temporary area, removed before and after a test (a test account's
// id comes back for the next one).
class SettingsClaimTempFolder {
 public:
  explicit SettingsClaimTempFolder(uid_t Uid) : FPath(QString("/tmp/qy-settings-%1").arg(Uid))
  {
    QDir(FPath).removeRecursively();
  }
  ~SettingsClaimTempFolder() { QDir(FPath).removeRecursively(); }
  const QString &Path() const { return FPath; }

 private:
  QString FPath;
};

// Makes Folder (mode Mode) and gives it to Uid.
void MakeSettingsClaimFolder(const QString &Folder, uid_t Uid, mode_t Mode)
{
  const QByteArray name = QFile::encodeName(Folder);
  ASSERT_EQ(::mkdir(name.constData(), 0700), 0) << Folder.toStdString();
  ASSERT_EQ(::chown(name.constData(), Uid, Uid == 0 ? 0 : ::getpwuid(Uid)->pw_gid), 0);
  ASSERT_EQ(::chmod(name.constData(), Mode), 0);
}

// A folder the test accounts may pass through, removed at the end with what the accounts made.
class SettingsClaimFixture {
 public:
  SettingsClaimFixture() { ::chmod(QFile::encodeName(FDir.path()).constData(), 0755); }
  QString Path() const { return FDir.path(); }

 private:
  QTemporaryDir FDir;
};

// A test account whose home the account database names as a case sets it (usermod -d, given
// back at the end), its folder of the temporary area, and a folder the accounts may pass through.
class SettingsClaimOfAnAccount : public testing::Test {
 protected:
  void SetUp() override
  {
    QY_MAKE_TEST_ACCOUNT(FUser, "qyclaim");
    if (!HaveTool("usermod"))
      QY_MISSING_PEER("usermod is missing");
    Uid = SettingsClaimTestUid(FUser.Name());
    FTemp = std::make_unique<SettingsClaimTempFolder>(Uid);
    Temp = FTemp->Path();
    FMoved = std::make_unique<SettingsClaimMovedHome>(FUser.Name());
    Base = FFixture.Path();
  }
  // Sets the account's home in the account database.
  bool MoveHome(const QString &Home) const { return FMoved->Move(Home); }
  const QString &UserName() const { return FUser.Name(); }

  uid_t Uid = uid_t(-1);
  QString Temp, Base;

 private:
  TTestAccount FUser;
  SettingsClaimFixture FFixture;
  std::unique_ptr<SettingsClaimTempFolder> FTemp;
  std::unique_ptr<SettingsClaimMovedHome> FMoved;
};

}  // namespace

// Where the cache folder of the account's home cannot hold the claim (it belongs to root, it is
// a link to another account's folder, the home is read-only or missing), every start of the
// account still meets one claim, whatever its environment: beside the settings file where its
// folder is the account's alone, else in the account's folder of the system's temporary area.
// Nothing is made in a home that is missing, and the lock file goes with its claim.
TEST_F(SettingsClaimOfAnAccount, EveryStartOfTheAccountMeetsOneClaimWhereTheCacheCannotServe)
{
  TTestAccount other;
  QY_MAKE_TEST_ACCOUNT(other, "qyclaimo");
  const uid_t uid = Uid;
  const uid_t otherUid = SettingsClaimTestUid(other.Name());
  const QString &temp = Temp, &base = Base;
  MakeSettingsClaimFolder(base + "/other", otherUid, 0777);
  MakeSettingsClaimFolder(base + "/own", uid, 0755);
  MakeSettingsClaimFolder(base + "/shared", 0, 01777);
  struct Case {
    const char *What;
    std::function<void(const QString &Home)> Make;
  } cases[] = {
      {"the cache folder belongs to root",
       [uid](const QString &Home) {
         MakeSettingsClaimFolder(Home, uid, 0755);
         MakeSettingsClaimFolder(Home + "/.cache", 0, 0755);
       }},
      {"the cache folder is a link to another account's folder",
       [uid, &base](const QString &Home) {
         MakeSettingsClaimFolder(Home, uid, 0755);
         ASSERT_TRUE(QFile::link(base + "/other", Home + "/.cache"));
       }},
      {"the home is read-only", [uid](const QString &Home) { MakeSettingsClaimFolder(Home, uid, 0555); }},
      {"the home does not exist", [](const QString &) {}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QString home = base + QString("/home%1").arg(++n);
    c.Make(home);
    ASSERT_TRUE(MoveHome(home));
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(beside ? "settings in a folder of the account" : "settings in a shared folder");
      const QString ini = (beside ? base + "/own" : base + "/shared") + QString("/T%1.ini").arg(n);
      const QString expected =
          beside ? base + QString("/own/.T%1.ini.lock").arg(n) : temp + "/";
      SettingsClaimAsAccount as(uid);
      ASSERT_TRUE(as.Switched());
      ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
      QStringList received;
      auto first = TSettingsClaim::Take(
          ini, [&received](const QStringList &Params, const QString &, std::function<int()> &) {
            received << Params;
            return QString();
          });
      ASSERT_TRUE(first);
      EXPECT_TRUE(first->Guards());
      const QString lock = TSettingsClaim::LockFile(ini);
      EXPECT_TRUE(lock.startsWith(expected)) << lock.toStdString();
      EXPECT_TRUE(platform::FileLockHeld(lock));
      // A start from another environment: another HOME, cache and runtime folder.
      {
        ScopedEnv otherHome("HOME", QFile::encodeName(base + "/own"));
        ScopedEnv otherCache("XDG_CACHE_HOME", QFile::encodeName(base + "/own/cache"));
        ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(base + "/own"));
        EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
        // The window listens where the account's folders allow, and takes the command line.
        EXPECT_EQ(AskFromSecondStart(ini, {"-bg"}), "");
      }
      EXPECT_EQ(received, QStringList{"-bg"});
      EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
      first.reset();
      EXPECT_FALSE(QFileInfo::exists(lock));
    }
    if (QString(c.What) == "the home does not exist")
      EXPECT_FALSE(QFileInfo::exists(home));
  }
}

// A claim is met also after the places changed while its window ran: the settings folder was made
// (so that the place beside the file serves now) and the home was made (so that its cache folder
// serves now).
TEST_F(SettingsClaimOfAnAccount, AClaimIsMetAfterItsPlacesChanged)
{
  const uid_t uid = Uid;
  const QString &temp = Temp, &base = Base;
  MakeSettingsClaimFolder(base + "/own", uid, 0755);
  const QString home = base + "/home";
  ASSERT_TRUE(MoveHome(home));
  const QString ini = base + "/own/cfg/Kavrin.ini";
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  // What a start of the account finds: the claim taken (or null) and the lock file.
  const auto asAccount = [uid](const std::function<void()> &Work) {
    SettingsClaimAsAccount as(uid);
    ASSERT_TRUE(as.Switched());
    Work();
  };
  std::unique_ptr<TSettingsClaim> first;
  QString lock;
  asAccount([&] {
    first = TSettingsClaim::Take(ini, {});
    lock = TSettingsClaim::LockFile(ini);
  });
  ASSERT_TRUE(first);
  EXPECT_TRUE(lock.startsWith(temp + "/")) << lock.toStdString();
  MakeSettingsClaimFolder(base + "/own/cfg", uid, 0700);
  asAccount([&] { EXPECT_FALSE(TSettingsClaim::Take(ini, {})); });
  MakeSettingsClaimFolder(home, uid, 0700);
  asAccount([&] {
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
    EXPECT_EQ(TSettingsClaim::LockFile(ini), lock);
  });
  first.reset();
  // The next window takes the first place that serves now: the home's cache folder.
  asAccount([&] {
    auto next = TSettingsClaim::Take(ini, {});
    ASSERT_TRUE(next);
    EXPECT_TRUE(TSettingsClaim::LockFile(ini).startsWith(home + "/.cache/qy-settings/"));
  });
}

// A start that finds no place at all for the claim (the home missing, the settings in a folder
// others may write, the account's folder of the temporary area taken by another account, no
// runtime folder) says so before it runs.
TEST_F(SettingsClaimOfAnAccount, AStartWithoutAPlaceForTheClaimSaysSo)
{
  const uid_t uid = Uid;
  const QString &temp = Temp, &base = Base;
  MakeSettingsClaimFolder(base + "/shared", 0, 01777);
  ASSERT_TRUE(MoveHome(base + "/missing"));
  MakeSettingsClaimFolder(temp, 0, 0700);  // another account was first
  const QString ini = base + "/shared/Trovik.ini";
  QWidget window;
  std::unique_ptr<TSettingsClaim> claim;
  QString message;
  TClaimResult result;
  {
    SettingsClaimAsAccount as(uid);
    ASSERT_TRUE(as.Switched());
    result = ClaimSettingsFile("Trovik", ini, {}, &window, {}, claim, message);
  }
  EXPECT_EQ(result, csClaimed);
  ASSERT_TRUE(claim);
  EXPECT_FALSE(claim->Guards());
  EXPECT_EQ(message, "No place for the lock of the settings file " + ini +
                         " was found; Trovik runs without keeping a second window off it.");
  claim.reset();
}

// The lock is kept beside the settings file where no other account may write its folder, by
// the one rule for who else may write: a folder the umask 002 made (group write for the
// account's own group) serves while the group is the account's alone, and not once another
// account has that group (as its primary group, or as a listed member) or an access list lets
// another account write; the claim is then kept in the account's folder of the temporary area.
TEST(SettingsClaim, TheLockIsBesideTheSettingsOnlyWhereNoOtherAccountMayWriteTheFolder)
{
  REQUIRE_TOOL("setfacl");
  const ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  struct Case {
    const char *What;
    TGroupShare Share;
    bool Acl;  // an access list lets the other account write
  } cases[] = {
      {"the group is the account's alone", TGroupShare::None, false},
      {"another account's primary group", TGroupShare::Primary, false},
      {"another account is a member", TGroupShare::Member, false},
      {"an access list lets another account write", TGroupShare::None, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    TAccountPair pair;
    QY_MAKE_ACCOUNT_PAIR(pair, "qyb", c.Share);
    const uid_t uid = pair.Owner.Uid();
    const SettingsClaimTempFolder temp(uid);
    const SettingsClaimFixture fixture;
    const QString folder = fixture.Path() + "/cfg";
    MakeSettingsClaimFolder(folder, uid, 0775);
    if (c.Acl)
      ASSERT_FALSE(
          ToolOutput("setfacl", {"-m", "u:" + pair.Other.Name() + ":rwx", folder}).isNull());
    const QString ini = folder + "/Kavrin.ini";
    const bool shared = c.Share != TGroupShare::None || c.Acl;
    TAsAccount as(uid);
    ASSERT_TRUE(as.Switched());
    auto claim = TSettingsClaim::Take(ini, {});
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->Guards());
    const QString lock = TSettingsClaim::LockFile(ini);
    if (shared)
      EXPECT_TRUE(lock.startsWith(temp.Path() + "/")) << lock.toStdString();
    else
      EXPECT_EQ(lock, folder + "/.Kavrin.ini.lock");
    EXPECT_FALSE(TSettingsClaim::Take(ini, {}));
  }
}

// Root on another account's settings file (sudo that keeps the user's HOME, or a settings file
// named on the command line) hands its command line to that account's window; without one it
// refuses with a line and leaves nothing in the account's folders. A start as root with the
// account's HOME refuses as well.
TEST_F(SettingsClaimOfAnAccount, RootHandsOverToTheAccountsWindowOrRefuses)
{
  const uid_t uid = Uid;
  const QString &base = Base;
  const QString home = base + "/home";
  MakeSettingsClaimFolder(home, uid, 0755);
  MakeSettingsClaimFolder(home + "/run", uid, 0700);
  MakeSettingsClaimFolder(home + "/cfg", uid, 0755);
  ASSERT_TRUE(MoveHome(home));
  const QString ini = home + "/cfg/Kavrin.ini";
  const auto listing = [&home] {
    QStringList entries;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      entries << it.filePath() + (it.fileInfo().ownerId() == 0 ? " (root)" : "");
    }
    entries.sort();
    return entries;
  };

  QStringList received;
  std::unique_ptr<TSettingsClaim> window;
  {
    SettingsClaimAsAccount as(uid);
    ASSERT_TRUE(as.Switched());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(home + "/run"));
    window = TSettingsClaim::Take(
        ini, [&received](const QStringList &Params, const QString &, std::function<int()> &) {
          received << Params;
          return QString();
        });
  }
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->Guards());
  EXPECT_EQ(TSettingsClaim::OtherAccount(ini), uid);
  ScopedEnv userHome("HOME", QFile::encodeName(home));
  QWidget form;
  TClaimResult result = csClaimed;
  std::unique_ptr<TSettingsClaim> claim;
  QString message;
  RunAsSecondStart([&] {
    result = ClaimSettingsFile("Kavrin", ini, {"-bg"}, &form, {}, claim, message);
  });
  EXPECT_EQ(result, csRaised) << message.toStdString();
  EXPECT_FALSE(claim);
  EXPECT_EQ(received, QStringList{"-bg"});
  EXPECT_FALSE(listing().join('\n').contains("(root)")) << listing().join('\n').toStdString();

  window.reset();
  const QStringList before = listing();
  const QString refusal = "Kavrin does not run as root on the files of the account " +
                          UserName() + " (the settings file " + ini + "); start it as " +
                          UserName() + ".";
  EXPECT_EQ(ClaimSettingsFile("Kavrin", ini, {}, &form, {}, claim, message), csRefused);
  EXPECT_EQ(message, refusal);
  EXPECT_FALSE(claim);
  // A settings file of root's own, with the account's HOME: refused as well.
  const QString rootIni = base + "/Kavrin.ini";
  EXPECT_EQ(TSettingsClaim::OtherAccount(rootIni), uid);
  EXPECT_EQ(ClaimSettingsFile("Kavrin", rootIni, {}, &form, {}, claim, message), csRefused);
  EXPECT_FALSE(claim);
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(listing().join('\n').contains("(root)")) << listing().join('\n').toStdString();
}

// The lock file goes with its claim; a start that opened it just before takes a lock that guards
// nothing, sees so, and takes the claim on a new file at the name.
TEST(SettingsClaim, ALockFileGoesWithItsClaim)
{
  TempHome home;
  const QString ini = home.Path() + "/Pholix.ini";
  auto first = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(first);
  const QString lock = TSettingsClaim::LockFile(ini);
  platform::FileLock late(lock);
  ASSERT_TRUE(late.IsOpen());
  first.reset();
  EXPECT_FALSE(QFileInfo::exists(lock));
  ASSERT_TRUE(late.Take(platform::FileLock::Mode::Exclusive, false));
  EXPECT_FALSE(late.IsAt(lock));
  auto next = TSettingsClaim::Take(ini, {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(platform::FileLockHeld(lock));
  next.reset();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

// The claim is taken before the window is made: a second start that comes meanwhile waits, says
// so, and is answered once the window listens. While the window runs what it asked (a forced
// run), the second start says that it waits for the end, and ends with the run's exit code. A
// refusal tells whether the window that gave it runs where nobody sees it, so that the second
// start tells the user itself.
TEST(SettingsClaim, ASecondStartIsToldWhatTheOpenWindowDoes)
{
  TempHome home;
  QWidget window;
  const THandOver handOver = [](const QStringList &Params, const QString &) {
    THandOverReply reply;
    if (Params.value(0) == "busy")
      reply.Refusal = "A backup is running.";
    else
      reply.WaitedWork = [] { return 3; };
    return reply;
  };
  struct Case {
    const char *What;
    bool Unseen;  // the open window runs where nobody sees it
    QStringList Params;
    TClaimResult Result;
    int ExitCode;
    QStringList Said;  // the lines after the one that says the start waits for the window
  } cases[] = {
      {"a forced run", false, {"task", "-force"}, csRaised, 3,
       {"The open window of Pholix runs what was asked; this start waits until it has finished "
        "and ends with its exit code."}},
      {"a refusal", false, {"busy"}, csRefused, 0, {}},
      {"a refusal nobody sees", true, {"busy"}, csRefused, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QString ini = home.Path() + "/" + c.What + "/Pholix.ini";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).path()));
    std::unique_ptr<TSettingsClaim> claim = TSettingsClaim::TakeUnanswered(ini);
    ASSERT_TRUE(claim && claim->Guards());
    QMutex lock;
    QStringList said;
    std::unique_ptr<TSettingsClaim> secondClaim;
    QString message;
    int exitCode = -1;
    bool unseen = !c.Unseen;
    std::optional<TClaimResult> result;
    QThread *second = QThread::create([&] {
      result = ClaimSettingsFile("Pholix", ini, c.Params, nullptr, {}, secondClaim, message,
                                 TSettingsClaim::DefaultWaitMs * 3, &exitCode,
                                 [&](const QString &Line) {
                                   const QMutexLocker locked(&lock);
                                   said << Line;
                                 },
                                 &unseen);
    });
    second->start();
    // The window is made only now, and listens.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      const QMutexLocker locked(&lock);
      return !said.isEmpty();
    }));
    claim->Listen(HandOverAnswer("Pholix", &window, handOver), c.Unseen);
    EXPECT_TRUE(ProcessEventsUntil([&] { return second->isFinished(); }, 60000));
    second->wait();
    delete second;
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.Result);
    EXPECT_FALSE(secondClaim);
    if (c.Result == csRaised)
      EXPECT_EQ(exitCode, c.ExitCode);
    else
      EXPECT_EQ(message, "A backup is running.");
    EXPECT_EQ(unseen, c.Unseen);
    EXPECT_EQ(said, QStringList{"Waiting for the open window of Pholix with the settings file " +
                                ini + " to answer."} +
                        c.Said);
  }
}
