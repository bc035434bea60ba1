// The machine's state from mock UPower and NetworkManager services (python3-dbusmock) on a
// private bus; nothing here asks the real services.
#include "platform/machinestate.h"

#include "support/privatebus.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The UPower and NetworkManager well-known names and object paths. Each mock uses the service name
// as its interface name too.
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kNetwork = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");
// The connection gets its own name so that TearDown can drop exactly this connection from Qt's
// registry.
const QString kConnectionName = QStringLiteral("qy-machinestate-test");

class MachineStateTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // When the private bus cannot start, the test is skipped. A failure while starting it is
    // reported as a test failure.
    FBus = std::make_unique<TPrivateBus>();
    if (!FBus->Start())
      QY_MISSING_PEER(FBus->SkipReason);
    ASSERT_TRUE(FBus->FailReason.empty()) << FBus->FailReason;
    FConnection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(FBus->Address(), kConnectionName));
    ASSERT_TRUE(FConnection->isConnected());
  }
  void TearDown() override
  {
    // The connection object is released first, then the named connection is dropped, and only then
    // is the bus stopped.
    FConnection.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
    FBus.reset();
  }

  // A mock object at Path of Service with the property Name of the service's interface.
  void StartService(const QString &Service, const QString &Path, const QString &Name,
                    const QVariant &Value)
  {
    // The mock's interface is named after the service, and the property is added on that
    // interface.
    ASSERT_TRUE(FBus->StartMock({Service, Path, Service}, Service)) << FBus->FailReason;
    FBus->AddProperty(Service, Path, Service, Name, Value);
  }

  std::unique_ptr<TPrivateBus> FBus;
  std::unique_ptr<QDBusConnection> FConnection;
};

// Without the services (or without an answer) nothing holds work back.
TEST_F(MachineStateTest, MissingServicesLetWorkGoOn)
{
  // With no service answering, AC power and network both read as available. A connection that is
  // not connected at all also reads as on AC power.
  EXPECT_TRUE(platform::OnAcPower(*FConnection));
  EXPECT_TRUE(platform::NetworkAvailable(*FConnection));
  EXPECT_TRUE(platform::OnAcPower(QDBusConnection(QStringLiteral("qy-no-such-connection"))));
  // Unlike power and network, the user manager counts as absent when nothing answers.
  EXPECT_FALSE(platform::UserManagerRuns(*FConnection));
}

// The user manager counts only when it gives its version.
TEST_F(MachineStateTest, UserManagerFromItsVersion)
{
  const QString service = QStringLiteral("org.freedesktop.systemd1");
  const QString path = QStringLiteral("/org/freedesktop/systemd1");
  // The service exists but only with another interface, so there is no Version property and the
  // manager does not count yet.
  ASSERT_TRUE(
      FBus->StartMock({service, path, QStringLiteral("org.freedesktop.systemd1.Other")}, service))
      << FBus->FailReason;
  EXPECT_FALSE(platform::UserManagerRuns(*FConnection));
  FBus->AddProperty(service, path, QStringLiteral("org.freedesktop.systemd1.Manager"),
                    QStringLiteral("Version"), QStringLiteral("257"));
  EXPECT_TRUE(platform::UserManagerRuns(*FConnection));
}

TEST_F(MachineStateTest, PowerSourceFromUPower)
{
  StartService(kUPower, kUPowerPath, QStringLiteral("OnBattery"), true);
  EXPECT_FALSE(platform::OnAcPower(*FConnection));
  FBus->SetProperty(kUPower, kUPowerPath, kUPower, QStringLiteral("OnBattery"), false);
  EXPECT_TRUE(platform::OnAcPower(*FConnection));
}

TEST_F(MachineStateTest, NetworkFromNetworkManagerState)
{
  StartService(kNetwork, kNetworkPath, QStringLiteral("State"), QVariant(uint(0)));
  struct TCase {
    uint State;
    bool Available;
  };
  // asleep, disconnected, disconnecting, connecting; local, site and global connectivity
  const TCase cases[] = {{10, false}, {20, false}, {30, false}, {40, false},
                         {50, true},  {60, true},  {70, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.State);
    FBus->SetProperty(kNetwork, kNetworkPath, kNetwork, QStringLiteral("State"), QVariant(c.State));
    EXPECT_EQ(platform::NetworkAvailable(*FConnection), c.Available);
  }
}

}  // namespace
