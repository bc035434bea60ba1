// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Sets (or with a null value unsets) an environment variable and restores it when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const QByteArray &value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  QByteArray FName;
  std::optional<QByteArray> FOld;
};

// Sets the local time zone (TZ) for the lifetime of the object and restores the previous one;
// the C library's time routines see each change (tzset).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char *Zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone &) = delete;
  ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

 private:
  std::optional<ScopedEnv> FEnv;
};

// Makes a locale Qt's default for the lifetime of the object and restores the previous one.
class ScopedDefaultLocale {
 public:
  explicit ScopedDefaultLocale(const QLocale &Locale);
  ~ScopedDefaultLocale();
  ScopedDefaultLocale(const ScopedDefaultLocale &) = delete;
  ScopedDefaultLocale &operator=(const ScopedDefaultLocale &) = delete;

 private:
  QLocale FOld;
};

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME and the registry store point into a fresh temporary folder for the lifetime of
// the object.
class TempHome {
 public:
  TempHome();
  QString Path() const { return FDir.path(); }
  QString ConfigHome() const { return FDir.path() + QStringLiteral("/.config"); }

 private:
  QTemporaryDir FDir;
  std::unique_ptr<ScopedEnv> FHome, FConfig, FData, FCache, FState, FRegistry;
};

// Processes the events of the calling thread until Condition holds; false when it still does not
// after TimeoutMs (a deadline that ends a test that would hang; it measures nothing).
bool ProcessEventsUntil(const std::function<bool()> &Condition, int TimeoutMs = 30000);

// Waits up to TimeoutMs for the /proc entry of Pid to vanish (the process ended and was reaped);
// false when it is still there.
bool WaitUntilProcessGone(long Pid, int TimeoutMs = 5000);

// Writes bytes to a file, creating its folder; fails the test on error.
void WriteFileBytes(const QString &path, const QByteArray &data);

// The bytes of a file; empty when it cannot be read.
QByteArray ReadWholeFile(const QString &Path);

// WriteFileBytes of a file named Name in Dir; the file's path.
QString WriteFileIn(const QTemporaryDir &Dir, const QString &Name, const QByteArray &Data);

// The record of a killed run's temporary files (engine/streams/workfilerecord.h) as one is left
// in Folder (made, mode 0700): the names Paths, one hexadecimal line each, in a file of mode 0600
// that no run holds locked. Its path.
QString PlantWorkFileRecord(const QString &Folder, const QStringList &Paths);

// Every entry below Dir (hidden ones included, symbolic links not followed), relative to it,
// sorted.
QStringList TreeEntries(const QString &Dir);

// The names in the folder Dir as the kernel gives them (bytes, names that are not UTF-8 too),
// sorted; empty when it cannot be read.
QList<QByteArray> NativeNamesIn(const QString &Dir);

// A name for a parameterised case: Description with every run of characters other than ASCII
// letters and digits turned into one "_", then the case's index, which keeps equal
// descriptions apart.
std::string CaseName(const std::string &Description, std::size_t Index);

// The name generator of INSTANTIATE_TEST_SUITE_P that names each case after what it prints (its
// operator<<), through CaseName:
//   INSTANTIATE_TEST_SUITE_P(Wildcards, FileMaskMatch, testing::Values(...), PrintedCaseName());
struct PrintedCaseName {
  template <class ParamType>
  std::string operator()(const testing::TestParamInfo<ParamType> &Info) const
  {
    return CaseName(testing::PrintToString(Info.param), Info.index);
  }
};

// True when this run must have every outside peer the tests compare against: under CI
// (CI=true) or when QY_REQUIRE_PEERS=1 is set. A missing peer then fails the test.
bool PeersRequired();

// Ends the test because an outside peer (a tool, a service, a facility of the system) is not
// there: a skip on a developer's machine, a failure where PeersRequired() holds, so a gap in CI
// cannot hide behind a skip. What is streamed into the message.
#define QY_MISSING_PEER(What)                                          \
  do {                                                                 \
    if (::PeersRequired())                                             \
      GTEST_FAIL() << What << " (every outside peer is required here)"; \
    else                                                               \
      GTEST_SKIP() << What;                                            \
  } while (false)

// True when tests may create and delete system accounts (useradd as root): under CI (CI=true) or
// with QY_TEST_ACCOUNTS=1. A developer's machine keeps its accounts unless asked.
bool AccountsAllowed();

// Ends the test unless system accounts may be created (AccountsAllowed()).
#define QY_REQUIRE_ACCOUNTS()                                                              \
  do {                                                                                     \
    if (!::AccountsAllowed())                                                              \
      QY_MISSING_PEER("creating system accounts is not allowed here (QY_TEST_ACCOUNTS=1)"); \
  } while (false)

// A TCP socket listening on an ephemeral port of the loopback address, with room for Backlog
// waiting connections; Port receives the port. -1 when none could be had.
int LoopbackListener(int Backlog, int &Port);
// The X display that names the TCP port Port of the loopback address ("127.0.0.1:N" for the
// port 6000 + N); empty for a port below X's first one.
QByteArray LoopbackXDisplay(int Port);

// A server on an ephemeral port of the loopback address that takes connections (the system
// completes them) and never says a word: a mail server, an X server that is stopped or frozen.
class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer &) = delete;
  SilentTcpServer &operator=(const SilentTcpServer &) = delete;
  // 0 when no port could be had.
  int Port() const { return FPort; }
  // The X display that names this server ("127.0.0.1:N" for the port 6000 + N); empty when its
  // port is below X's first one.
  QByteArray XDisplay() const;
  // A client has connected and waits for the greeting.
  bool Connected() const;

 private:
  int FFd = -1;
  int FPort = 0;
};

// A file system of Bytes bytes (a tmpfs) mounted on a fresh folder for the lifetime of the
// object, for writes on a full disk. Mounting needs root (the tests run as root in CI); Valid()
// is false where it cannot be done.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(qint64 Bytes = 64 * 1024);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;
  bool Valid() const { return FMounted; }
  QString Path() const { return FDir.path(); }
  // Fills the space that is left with a file of its own, so that the next write fails.
  void Fill();

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

// Ends the test where no small file system can be mounted (not root).
#define QY_REQUIRE_SMALL_FILE_SYSTEM(Fs)                                    \
  do {                                                                      \
    if (!(Fs).Valid())                                                      \
      QY_MISSING_PEER("a small tmpfs cannot be mounted here (needs root)"); \
  } while (false)
