/*
 * Sets up the fixture declared in logindmock.h. Once per suite it starts a private bus, makes it
 * this process's system bus, points the power code's login manager address at it and starts the
 * logind mock. Before each test it turns a missing or broken bus into a skip or a failure, then
 * resets the mock and clears its call record. The query helpers read that record over the bus and
 * filter it by method name. AddSession goes through the mock interface.
 */
#include "support/logindmock.h"

#include "platform/power.h"

#include <unistd.h>

const QString LogindMockTest::Service = QStringLiteral("org.freedesktop.login1");
const QString LogindMockTest::ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindMockTest::Manager = QStringLiteral("org.freedesktop.login1.Manager");

void LogindMockTest::SetUpTestSuite()
{
  Bus = std::make_unique<TPrivateBus>();
  // When Start fails, Bus stays with SkipReason or FailReason set, and SetUp reports that for
  // every test. StartMock's result is not checked here, but its failure also lands in FailReason.
  if (!Bus->Start())
    return;
  // From here on this process's system bus is the private bus, and the actions use it too.
  Bus->UseAsSystemBus();
  platform::SetLogindBusAddress(Bus->Address());
  Bus->StartMock(
      {QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("--system")},
      Service);
}

void LogindMockTest::TearDownTestSuite()
{
  // SetUp sets the address again before each test.
  platform::SetLogindBusAddress(QString());
  Bus.reset();
}

void LogindMockTest::SetUp()
{
  if (!Bus->SkipReason.empty())
    QY_MISSING_PEER(Bus->SkipReason);
  ASSERT_TRUE(Bus->FailReason.empty()) << Bus->FailReason;
  platform::SetLogindBusAddress(Bus->Address());
  // Reset comes first and ClearCalls second, so each test starts from the template's objects with
  // an empty call record.
  Bus->Reset(Service, ManagerPath);
  Bus->ClearCalls(Service, ManagerPath);
}

QStringList LogindMockTest::ManagerCalls()
{
  QStringList result;
  // A method is kept unless its name starts with Get, Can or List. For example, "CanPowerOff" and
  // "ListSessions" are dropped and "PowerOff" is kept.
  for (const TPrivateBus::TMockCall &c : Bus->Calls(Service, ManagerPath))
    if (!c.Method.startsWith(QLatin1String("Get")) && !c.Method.startsWith(QLatin1String("Can")) &&
        !c.Method.startsWith(QLatin1String("List")))
      result << c.Method;
  return result;
}

QVariantList LogindMockTest::CallsOf(const QString &Method)
{
  QVariantList result;
  for (const TPrivateBus::TMockCall &c : Bus->Calls(Service, ManagerPath))
    if (c.Method == Method)
      result << c.Args.value(0);
  return result;
}

QString LogindMockTest::AddSession(const QString &Id)
{
  // The arguments are Id, seat0, this process's uid, the user name "tester" and true. The first
  // reply argument is the new session's object path, or an empty string if the reply had none.
  const QString path = Bus->Call(Service, ManagerPath, kMockInterface, QStringLiteral("AddSession"),
                                 {Id, QStringLiteral("seat0"), QVariant::fromValue(uint(getuid())),
                                  QStringLiteral("tester"), true})
                           .arguments()
                           .value(0)
                           .toString();
  // Both records are cleared, so later SessionCalls and ManagerCalls show only what the test does
  // after the session exists.
  Bus->ClearCalls(Service, path);
  Bus->ClearCalls(Service, ManagerPath);
  return path;
}

QStringList LogindMockTest::SessionCalls(const QString &Path)
{
  QStringList result;
  for (const TPrivateBus::TMockCall &c : Bus->Calls(Service, Path))
    result << c.Method;
  return result;
}
