/*
 * Checks IsScreenReaderActive against a private D-Bus daemon on which a python3-dbusmock object
 * stands in for the accessibility bus service. The daemon and mock start once for the suite. Each
 * test then skips or fails on the recorded reason, points the screen-reader code at the private
 * bus address with a 2000 ms timeout, and resets the mock so that properties and methods from one
 * test do not carry over. TearDownTestSuite sets the address back to empty and the timeout to 500
 * before the bus goes away.
 */
#include "core/gui/screenreader.h"
#include "support/testutil.h"

#include "support/privatebus.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

namespace {

const QString kA11y = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");

class ScreenReaderTest : public ::testing::Test {
 protected:
  // Runs once per suite. A failed Start leaves its reason in SkipReason or FailReason, which SetUp
  // reports for every test.
  static void SetUpTestSuite()
  {
    Bus = std::make_unique<TPrivateBus>();
    if (Bus->Start())
      Bus->StartMock({kA11y, kA11yPath, QStringLiteral("org.a11y.Bus")}, kA11y);
  }

  static void TearDownTestSuite()
  {
    SetScreenReaderBusAddress(QString());
    SetScreenReaderTimeout(500);
    Bus.reset();
  }

  void SetUp() override
  {
    if (!Bus->SkipReason.empty())
      QY_MISSING_PEER(Bus->SkipReason);
    ASSERT_TRUE(Bus->FailReason.empty()) << Bus->FailReason;
    SetScreenReaderBusAddress(Bus->Address());
    SetScreenReaderTimeout(2000);
    Bus->Reset(kA11y, kA11yPath);
  }

  // Gives the status interface the property ScreenReaderEnabled with Value.
  static void SetStatus(const QVariant &Value)
  {
    Bus->Reset(kA11y, kA11yPath);
    Bus->AddProperty(kA11y, kA11yPath, kStatus, QStringLiteral("ScreenReaderEnabled"), Value);
  }

  static inline std::unique_ptr<TPrivateBus> Bus;
};

}  // namespace

TEST_F(ScreenReaderTest, FollowsTheStatusProperty)
{
  SetStatus(true);
  EXPECT_TRUE(IsScreenReaderActive());
  SetStatus(false);
  EXPECT_FALSE(IsScreenReaderActive());
  // Only a Boolean counts.
  SetStatus(1);
  EXPECT_FALSE(IsScreenReaderActive());
  SetStatus(QStringLiteral("true"));
  EXPECT_FALSE(IsScreenReaderActive());
}

TEST_F(ScreenReaderTest, NoPropertyServiceOrBusIsNoScreenReader)
{
  // The service without the property (Reset in SetUp removed it).
  EXPECT_FALSE(IsScreenReaderActive());

  // A bus with no service on it and an address no daemon listens on both read as inactive.
  TPrivateBus empty;
  ASSERT_TRUE(empty.Start()) << empty.FailReason;
  SetScreenReaderBusAddress(empty.Address());
  EXPECT_FALSE(IsScreenReaderActive());
  SetScreenReaderBusAddress(QStringLiteral("unix:path=/nonexistent/qy-test-bus"));
  EXPECT_FALSE(IsScreenReaderActive());
}

TEST_F(ScreenReaderTest, SlowServiceCountsAsNone)
{
  // Get is replaced by a method that sleeps 1.5 s. With a 300 ms timeout, the answer must be false
  // within 1200 ms, well before the mock would reply.
  Bus->AddMethod(kA11y, kA11yPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 QStringLiteral("ss"), QStringLiteral("v"), QStringLiteral("import time\ntime.sleep(1.5)\nret = True"));
  SetScreenReaderTimeout(300);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(IsScreenReaderActive());
  EXPECT_LT(timer.elapsed(), 1200);
  // Wait until the mock is free again.
  Bus->ClearCalls(kA11y, kA11yPath);
}
