// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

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

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and the registry store
// point into a fresh temporary folder for the lifetime of the object.
class TempHome {
 public:
  TempHome();
  QString Path() const { return FDir.path(); }
  QString ConfigHome() const { return FDir.path() + QStringLiteral("/.config"); }

 private:
  QTemporaryDir FDir;
  std::unique_ptr<ScopedEnv> FHome, FConfig, FData, FRegistry;
};

// Writes bytes to a file, creating its folder; fails the test on error.
void WriteFileBytes(const QString &path, const QByteArray &data);

// Runs an outside tool (found in PATH) and returns its standard output, or a null array when it
// could not be started, failed, or did not end within a minute.
QByteArray ToolOutput(const QString &program, const QStringList &args);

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
