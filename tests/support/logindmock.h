// A test suite against a mock login manager: python3-dbusmock's logind template on a private bus
// (support/privatebus.h) that this process takes as its system bus and the power actions of
// platform/power.h take as the login manager's. Nothing reaches the real login manager. A suite
// derives its fixture from LogindMockTest; a fixture with a SetUp of its own calls
// LogindMockTest::SetUp first and returns when the test was skipped or failed.
#pragma once

#include "support/privatebus.h"
#include "support/testutil.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

class LogindMockTest : public ::testing::Test {
 public:
  static const QString Service;      // org.freedesktop.login1
  static const QString ManagerPath;  // /org/freedesktop/login1
  static const QString Manager;      // org.freedesktop.login1.Manager

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Skips (or fails, where peers are required) without the mock; the manager as its template
  // made it, without calls.
  void SetUp() override;

  // The power and session calls the manager received (no queries: "Get...", "Can...",
  // "List...").
  static QStringList ManagerCalls();
  // The manager's calls of Method with their first argument.
  static QVariantList CallsOf(const QString &Method);
  // Adds the session Id of this process's user on seat0 (XDG_SESSION_ID names it for the
  // process); its object path, whose calls SessionCalls gives.
  static QString AddSession(const QString &Id);
  static QStringList SessionCalls(const QString &Path);

  static inline std::unique_ptr<TPrivateBus> Bus;

 private:
  ScopedEnv FNoBusOverride{"QY_LOGIND_BUS_ADDRESS", QByteArray()};
};
