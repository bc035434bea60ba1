// The end actions of an unattended run against a mock login manager (python3-dbusmock's logind
// template) on a private bus; nothing reaches the real login manager.
#include "starter/unattended.h"

#include "platform/power.h"
#include "support/privatebus.h"
#include "support/testutil.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace trovik;

namespace {

// Each test runs end actions against one private bus per suite, which carries the logind mock and
// is made both the system bus and the logind address before any test runs. SetUp skips or fails a
// test from the bus's SkipReason and FailReason, then clears the calls the mock recorded. CallsOf
// then reads back only the manager method calls made by the current test, each with its first
// argument. A test checks which manager method each action reached and what it passed.
const QString Service = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");

class EndActionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    Bus = std::make_unique<TPrivateBus>();
    // Without a started bus the mock is never started; SetUp then decides from SkipReason and
    // FailReason before any test touches it.
    if (!Bus->Start())
      return;
    Bus->UseAsSystemBus();
    platform::SetLogindBusAddress(Bus->Address());
    Bus->StartMock({"--template", "logind"}, Service);
  }
  static void TearDownTestSuite()
  {
    platform::SetLogindBusAddress(QString());
    Bus.reset();
  }
  void SetUp() override
  {
    if (!Bus->SkipReason.empty())
      QY_MISSING_PEER(Bus->SkipReason);
    ASSERT_TRUE(Bus->FailReason.empty()) << Bus->FailReason;
    // The address is set again for each test because TearDownTestSuite clears it and the fixture's
    // ScopedEnv member changes QY_LOGIND_BUS_ADDRESS for each test.
    platform::SetLogindBusAddress(Bus->Address());
    // The mock lives for the whole suite, so without this clear CallsOf would also count the calls
    // of earlier tests.
    Bus->ClearCalls(Service, ManagerPath);
  }
  // The manager's calls of Method with their first argument.
  static QVariantList CallsOf(const QString &Method)
  {
    QVariantList result;
    for (const TPrivateBus::TMockCall &c : Bus->Calls(Service, ManagerPath))
      if (c.Method == Method)
        result << c.Args.value(0);
    return result;
  }

  static inline std::unique_ptr<TPrivateBus> Bus;
  ScopedEnv noBusOverride{"QY_LOGIND_BUS_ADDRESS", QByteArray()};
};

}  // namespace

TEST_F(EndActionsTest, ShutdownRestartAndSuspendAskNobody)
{
  TEndActions actions;
  EXPECT_EQ(actions.Shutdown(dmShutdown), 0u);
  EXPECT_EQ(actions.Shutdown(dmPowerOff), 0u);
  EXPECT_EQ(actions.Shutdown(dmRestart), 0u);
  EXPECT_EQ(actions.Suspend(false), 0u);
  EXPECT_EQ(actions.Suspend(true), 0u);
  // dmShutdown and dmPowerOff both reach PowerOff, and Suspend(true) reaches Hibernate. The first
  // argument of each logind call is its interactive flag, and it is false in every call.
  EXPECT_EQ(CallsOf("PowerOff"), (QVariantList{false, false}));
  EXPECT_EQ(CallsOf("Reboot"), QVariantList{false});
  EXPECT_EQ(CallsOf("Suspend"), QVariantList{false});
  EXPECT_EQ(CallsOf("Hibernate"), QVariantList{false});
}
