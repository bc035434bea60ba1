// The power and session actions against a mock login manager (python3-dbusmock's logind
// template) on a private bus. Nothing here reaches the real login manager: the actions are pointed
// at the private bus before anything connects, and the process's system bus address is the
// private bus as well.
#include "platform/power.h"
#include "platform/winerror.h"
#include "support/privatebus.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace platform;

// The (session id, session path) structure of a user's Display property.
struct SessionRefArg {
  QString id;
  QDBusObjectPath path;
};
// The metatype declaration lets QVariant::fromValue wrap a SessionRefArg, as done for the Display
// property. qDBusRegisterMetaType in SetUpTestSuite then marshals it through the two stream
// operators.
Q_DECLARE_METATYPE(SessionRefArg)

QDBusArgument &operator<<(QDBusArgument &arg, const SessionRefArg &ref)
{
  arg.beginStructure();
  // The id-then-path order is the member order of the structure on the bus, so both operators must
  // keep it.
  arg << ref.id << ref.path;
  arg.endStructure();
  return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SessionRefArg &ref)
{
  // Reading mirrors writing: a structure of a string followed by an object path.
  arg.beginStructure();
  arg >> ref.id >> ref.path;
  arg.endStructure();
  return arg;
}

namespace {

// These are the bus name, object path and interfaces under which the logind template serves its
// manager and sessions.
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionIface = QStringLiteral("org.freedesktop.login1.Session");

QString SessionPath(const QString &id)
{
  // Session objects of the mock live under this prefix; for example, SessionPath("c5") gives
  // /org/freedesktop/login1/session/c5, where the tests look for Lock calls.
  return QStringLiteral("/org/freedesktop/login1/session/") + id;
}

// Python code of a mock method that fails with the given D-Bus error.
QString Raise(const QString &errorName)
{
  // The mock runs this text as the method's Python body, so a caller of the mocked method gets an
  // error reply named errorName with the message "refused".
  return QStringLiteral("raise dbus.exceptions.DBusException('refused', name='%1')").arg(errorName);
}

using Call = TPrivateBus::TMockCall;

// One private bus and one mock serve the whole suite. Each test's SetUp resets the mock's objects
// and clears its call records, so earlier tests leave nothing behind.
class LogindTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    // Registration must come before any SessionRefArg is marshalled, such as the Display property
    // one test sets.
    qDBusRegisterMetaType<SessionRefArg>();
    Bus = std::make_unique<TPrivateBus>();
    // If the bus does not start, setup stops here. SetUp then reports the recorded reason for each
    // test instead of using a half-made bus.
    if (!Bus->Start())
      return;
    // From here on this process's system bus is the private bus, and the actions use it too.
    Bus->UseAsSystemBus();
    // The address is set before the mock starts and before any action connects, so no action can
    // reach the real system bus.
    SetLogindBusAddress(Bus->Address());
    MockLog = Bus->FilePath(QStringLiteral("mock.log"));
    Bus->StartMock({QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("--session"),
                    QStringLiteral("-l"), MockLog},
                   kService);
  }

  static void TearDownTestSuite()
  {
    // Clearing the address before the bus is destroyed leaves no action pointed at a bus that no
    // longer exists.
    SetLogindBusAddress(QString());
    Bus.reset();
  }

  void SetUp() override
  {
    // A skip reason recorded while starting the bus goes to QY_MISSING_PEER; a failure reason
    // fails the test at the assertion below.
    if (!Bus->SkipReason.empty())
      QY_MISSING_PEER(Bus->SkipReason);
    ASSERT_TRUE(Bus->FailReason.empty()) << Bus->FailReason;
    // The address is set again for each test because the bus-selection test clears and changes it.
    SetLogindBusAddress(Bus->Address());
    // Reset restores the template's objects; the replacement GetUser then formats the uid as a
    // number into the user path.
    Bus->Reset(kService, kManagerPath);
    // The template's GetUser fails on its uid argument (it adds a number to a text).
    SetManagerMethod(QStringLiteral("GetUser"), QStringLiteral("u"), QStringLiteral("o"),
                     QStringLiteral("ret = '/org/freedesktop/login1/user/%d' % args[0]"));
    // Clearing after the setup calls makes each test's call lists start empty.
    ClearCalls();
  }

  void TearDown() override
  {
    // The mock's own log of calls and failures explains a failed expectation.
    QFile log(MockLog);
    // HasFailure covers only the current test, so the log is printed only when one of its
    // expectations failed.
    if (HasFailure() && log.open(QIODevice::ReadOnly))
      std::cerr << "mock log:\n" << log.readAll().toStdString() << '\n';
  }

  // A blocking call to the mock that must succeed.
  static QDBusMessage MockCall(const QString &path, const QString &iface, const QString &method,
                               const QVariantList &args)
  {
    return Bus->Call(kService, path, iface, method, args);
  }

  static void ClearCalls() { Bus->ClearCalls(kService, kManagerPath); }

  // Gives the manager a method with the given Python body (replacing the template's).
  static void SetManagerMethod(const QString &name, const QString &in, const QString &out, const QString &code)
  {
    Bus->AddMethod(kService, kManagerPath, kManagerIface, name, in, out, code);
  }

  // Adds session `id` of our user on seat0 and gives its object path.
  static QString AddSession(const QString &id)
  {
    // The arguments are the id, seat0, our real uid, the user name and true. The first reply
    // argument is the new session's object path, returned as a string.
    QDBusMessage reply = MockCall(kManagerPath, kMockInterface, QStringLiteral("AddSession"),
                                  {id, QStringLiteral("seat0"), QVariant::fromValue(uint(getuid())),
                                   QStringLiteral("tester"), true});
    return reply.arguments().value(0).toString();
  }

  // Every call the mock object at `path` received since the last reset.
  static QList<Call> Calls(const QString &path) { return Bus->Calls(kService, path); }

  // The calls of one method.
  static QList<QVariantList> CallsOf(const QString &path, const QString &method)
  {
    QList<QVariantList> result;
    // Calls are kept in the order the mock received them.
    for (const Call &c : Calls(path))
      if (c.Method == method)
        result << c.Args;
    return result;
  }

  // The inhibitor locks the mock holds: what, who, why, mode.
  static QList<QStringList> Inhibitors()
  {
    QList<QStringList> result;
    // An error reply gives an empty list, which WaitForInhibitors treats as zero locks held.
    QDBusMessage reply = MockCall(kManagerPath, kManagerIface, QStringLiteral("ListInhibitors"), {});
    if (reply.type() != QDBusMessage::ReplyMessage)
      return result;
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
      QString what, who, why, mode;
      uint uid = 0, pid = 0;
      arg.beginStructure();
      // All six fields are read to move past each structure, though uid and pid are dropped.
      arg >> what >> who >> why >> mode >> uid >> pid;
      arg.endStructure();
      result << QStringList{what, who, why, mode};
    }
    arg.endArray();
    return result;
  }

  // Waits until the mock holds exactly `expected` inhibitor locks.
  static QList<QStringList> WaitForInhibitors(qsizetype expected)
  {
    // The list is polled every 20 ms for up to 5 s. The last list is returned even if the count
    // never matched, so the caller's comparison shows what was actually held.
    QDeadlineTimer deadline(5000);
    QList<QStringList> now = Inhibitors();
    while (now.size() != expected && !deadline.hasExpired()) {
      QThread::msleep(20);
      now = Inhibitors();
    }
    return now;
  }

  static inline std::unique_ptr<TPrivateBus> Bus;
  static inline QString MockLog;

  // No test sees the session or bus of the environment that runs the tests.
  ScopedEnv noSessionId{"XDG_SESSION_ID", QByteArray()};
  // These members are built before each test body and restored afterwards, so both variables are
  // empty unless a test sets them.
  ScopedEnv noBusOverride{"QY_LOGIND_BUS_ADDRESS", QByteArray()};
};

}  // namespace

TEST_F(LogindTest, PowerActionsCallTheManagerWithTheInteractiveFlag)
{
  struct Case {
    const char *what;
    std::function<uint32_t()> action;
    const char *method;
    bool interactive;
  };
  // The cases show how flags map to the interactive flag. EWX_FORCE or EWX_FORCEIFHUNG sends
  // false; without them, true. EWX_REBOOT together with EWX_SHUTDOWN chooses Reboot.
  // InitiateSystemShutdown's force argument sends false. SetSuspendState(true, true, true) is
  // Hibernate with false.
  const Case cases[] = {
      {"PowerOff(true)", [] { return PowerOff(true); }, "PowerOff", true},
      {"Reboot(false)", [] { return Reboot(false); }, "Reboot", false},
      {"Suspend(true)", [] { return Suspend(true); }, "Suspend", true},
      {"Hibernate(false)", [] { return Hibernate(false); }, "Hibernate", false},
      {"ExitWindows(POWEROFF|FORCE)", [] { return ExitWindows(EWX_POWEROFF | EWX_FORCE, SHTDN_REASON_FLAG_PLANNED); },
       "PowerOff", false},
      {"ExitWindows(SHUTDOWN)", [] { return ExitWindows(EWX_SHUTDOWN, 0); }, "PowerOff", true},
      {"ExitWindows(SHUTDOWN|HYBRID)", [] { return ExitWindows(EWX_SHUTDOWN | EWX_HYBRID_SHUTDOWN, 0); },
       "PowerOff", true},
      {"ExitWindows(REBOOT|FORCEIFHUNG)", [] { return ExitWindows(EWX_REBOOT | EWX_FORCEIFHUNG, 0); },
       "Reboot", false},
      {"ExitWindows(REBOOT|SHUTDOWN)", [] { return ExitWindows(EWX_REBOOT | EWX_SHUTDOWN, 0); }, "Reboot", true},
      {"InitiateSystemShutdown(force)", [] { return InitiateSystemShutdown(true, false, SHTDN_REASON_FLAG_PLANNED); },
       "PowerOff", false},
      {"InitiateSystemShutdown(force, restart)",
       [] { return InitiateSystemShutdown(true, true, SHTDN_REASON_FLAG_PLANNED); }, "Reboot", false},
      {"InitiateSystemShutdown(restart)", [] { return InitiateSystemShutdown(false, true, 0); }, "Reboot", true},
      {"SetSuspendState(standby)", [] { return SetSuspendState(false, false, false); }, "Suspend", true},
      {"SetSuspendState(hibernate, force)", [] { return SetSuspendState(true, true, true); }, "Hibernate", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Calls are cleared for each case so the one call found belongs to this action.
    ClearCalls();
    EXPECT_EQ(c.action(), ERROR_SUCCESS);
    const QList<Call> calls = Calls(kManagerPath);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Method, QLatin1String(c.method));
    // The manager method receives the interactive boolean as its only argument.
    EXPECT_EQ(calls[0].Args, QVariantList{c.interactive});
  }
}

TEST_F(LogindTest, LogoffAndLockUseTheSessionNamedByTheEnvironment)
{
  AddSession(QStringLiteral("c5"));
  // Two sessions of the same user exist, so Lock and TerminateSession must reach only the one the
  // environment names.
  AddSession(QStringLiteral("c6"));  // another session of the same user stays untouched
  ScopedEnv session("XDG_SESSION_ID", "c5");

  EXPECT_EQ(ExitWindows(EWX_LOGOFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED), ERROR_SUCCESS);
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("TerminateSession")), QList<QVariantList>{{QStringLiteral("c5")}});
  // The session is looked up by GetSession with the environment's id, and GetSessionByPID is never
  // asked, so the environment comes first.
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("GetSession")), QList<QVariantList>{{QStringLiteral("c5")}});
  EXPECT_TRUE(CallsOf(kManagerPath, QStringLiteral("GetSessionByPID")).isEmpty());

  EXPECT_EQ(LockWorkStation(), ERROR_SUCCESS);
  // Locking goes to the one session object's Lock, not to the manager's LockSessions.
  EXPECT_EQ(CallsOf(SessionPath(QStringLiteral("c5")), QStringLiteral("Lock")).size(), 1);
  EXPECT_TRUE(CallsOf(SessionPath(QStringLiteral("c6")), QStringLiteral("Lock")).isEmpty());
  EXPECT_TRUE(CallsOf(kManagerPath, QStringLiteral("LockSessions")).isEmpty());
}

TEST_F(LogindTest, WithoutSessionIdTheSessionOfOurProcessIsUsed)
{
  AddSession(QStringLiteral("c7"));
  // XDG_SESSION_ID is empty here through the fixture member, so the session is found by process.
  // The replaced method returns c7's path.
  SetManagerMethod(QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                   QStringLiteral("ret = '/org/freedesktop/login1/session/c7'"));

  EXPECT_EQ(Logoff(false), ERROR_SUCCESS);
  // The argument is this process's id as an unsigned 32-bit integer; TerminateSession then
  // receives c7.
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("GetSessionByPID")),
            QList<QVariantList>{{QVariant::fromValue(uint(getpid()))}});
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("TerminateSession")), QList<QVariantList>{{QStringLiteral("c7")}});

  EXPECT_EQ(LockSession(), ERROR_SUCCESS);
  EXPECT_EQ(CallsOf(SessionPath(QStringLiteral("c7")), QStringLiteral("Lock")).size(), 1);
}

TEST_F(LogindTest, UnknownSessionIdAndProcessFallBackToTheDisplaySession)
{
  ScopedEnv session("XDG_SESSION_ID", "gone");
  // Both the environment's id and the process lookup fail with the "no session" errors. This
  // leaves the user's Display property as the last source.
  SetManagerMethod(QStringLiteral("GetSession"), QStringLiteral("s"), QStringLiteral("o"),
                   Raise(QStringLiteral("org.freedesktop.login1.NoSuchSession")));
  SetManagerMethod(QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                   Raise(QStringLiteral("org.freedesktop.login1.NoSessionForPID")));
  const QString path = AddSession(QStringLiteral("c9"));
  const QString userPath = QStringLiteral("/org/freedesktop/login1/user/%1").arg(getuid());
  // The Display property of our user's object names c9; the user path is the one the replaced
  // GetUser builds from our uid.
  Bus->SetProperty(kService, userPath, QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Display"),
                   QVariant::fromValue(SessionRefArg{QStringLiteral("c9"), QDBusObjectPath(path)}));

  EXPECT_EQ(LockSession(), ERROR_SUCCESS);
  EXPECT_EQ(CallsOf(SessionPath(QStringLiteral("c9")), QStringLiteral("Lock")).size(), 1);
  EXPECT_EQ(Logoff(true), ERROR_SUCCESS);
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("TerminateSession")), QList<QVariantList>{{QStringLiteral("c9")}});
  // The fallback reached the user through GetUser with our uid.
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("GetUser")).value(0), QVariantList{QVariant::fromValue(uint(getuid()))});
}

TEST_F(LogindTest, WithoutAnySessionNothingIsTerminatedOrLocked)
{
  SetManagerMethod(QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                   Raise(QStringLiteral("org.freedesktop.login1.NoSessionForPID")));
  // The user exists but has no display session: Display is ("", "/").
  MockCall(kManagerPath, kMockInterface, QStringLiteral("AddUser"),
           {QVariant::fromValue(uint(getuid())), QStringLiteral("tester"), true});

  // All lookups fail, and Display ("", "/") counts as no session. Both actions therefore report
  // ERROR_NOT_SUPPORTED and never terminate anything.
  EXPECT_EQ(Logoff(false), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(LockSession(), ERROR_NOT_SUPPORTED);
  for (const Call &c : Calls(kManagerPath))
    EXPECT_NE(c.Method, QStringLiteral("TerminateSession"));

  // A failure other than "no session" is reported as it is, without trying further.
  SetManagerMethod(QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                   Raise(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
  ClearCalls();
  // AccessDenied from GetSessionByPID stops the chain at once: it is reported as
  // ERROR_ACCESS_DENIED, and GetUser is never called.
  EXPECT_EQ(Logoff(false), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CallsOf(kManagerPath, QStringLiteral("GetUser")).isEmpty());
}

TEST_F(LogindTest, LogindErrorsBecomeWindowsErrors)
{
  const struct {
    const char *error;
    uint32_t code;
  } cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.NotSupported", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.SleepVerbNotSupported", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.OperationInProgress", ERROR_BUSY},
      {"org.freedesktop.DBus.Error.InvalidArgs", ERROR_INVALID_PARAMETER},
      {"com.example.Unexpected", ERROR_GEN_FAILURE},
  };
  // Each error name replaces Hibernate's body, and SetSuspendState(true, ...) calls Hibernate.
  // Both authorization errors map to ERROR_ACCESS_DENIED, and an unknown name maps to
  // ERROR_GEN_FAILURE.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    SetManagerMethod(QStringLiteral("Hibernate"), QStringLiteral("b"), QString(), Raise(QLatin1String(c.error)));
    EXPECT_EQ(SetSuspendState(true, false, false), c.code);
  }
  // Seven Hibernate calls show that every mapping came from a real error reply, not from a failure
  // before the call.
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("Hibernate")).size(), qsizetype(std::size(cases)));
}

TEST_F(LogindTest, TheBusIsChosenBySetterThenEnvironmentThenSystemBus)
{
  // This socket path lies in the private bus's folder, where nothing listens, so connecting to it
  // fails.
  const QByteArray dead = QFile::encodeName("unix:path=" + Bus->FilePath(QStringLiteral("no-bus")));

  SetLogindBusAddress(QString());
  {
    ScopedEnv env("QY_LOGIND_BUS_ADDRESS", dead);
    // A bus that cannot be reached is reported as ERROR_NOT_SUPPORTED.
    EXPECT_EQ(PowerOff(false), ERROR_NOT_SUPPORTED);
  }
  EXPECT_TRUE(Calls(kManagerPath).isEmpty());
  {
    ScopedEnv env("QY_LOGIND_BUS_ADDRESS", Bus->Address().toUtf8());
    EXPECT_EQ(PowerOff(false), ERROR_SUCCESS);
    EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("PowerOff")).size(), 1);

    // With the environment pointing at the live bus, the dead address set by the setter still
    // makes Reboot fail, so the setter takes precedence.
    SetLogindBusAddress(QString::fromUtf8(dead));  // the setter wins over the environment
    EXPECT_EQ(Reboot(false), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(CallsOf(kManagerPath, QStringLiteral("Reboot")).isEmpty());
  }

  // Neither: the system bus, which in this test process is the private bus.
  SetLogindBusAddress(QString());
  // With neither set, the system bus is used, which UseAsSystemBus made the private bus.
  EXPECT_EQ(Suspend(false), ERROR_SUCCESS);
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("Suspend")).size(), 1);
}

TEST_F(LogindTest, CapabilityQueriesReadTheManagersAnswer)
{
  // The four answers cover the four known kinds: yes, challenge, no and na map to Yes, Challenge,
  // No and NotAvailable.
  SetManagerMethod(QStringLiteral("CanPowerOff"), QString(), QStringLiteral("s"), QStringLiteral("ret = 'yes'"));
  SetManagerMethod(QStringLiteral("CanReboot"), QString(), QStringLiteral("s"), QStringLiteral("ret = 'challenge'"));
  SetManagerMethod(QStringLiteral("CanSuspend"), QString(), QStringLiteral("s"), QStringLiteral("ret = 'no'"));
  SetManagerMethod(QStringLiteral("CanHibernate"), QString(), QStringLiteral("s"), QStringLiteral("ret = 'na'"));

  PowerCapability answer = PowerCapability::No;
  EXPECT_EQ(CanPowerOff(answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, PowerCapability::Yes);
  EXPECT_EQ(CanReboot(answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, PowerCapability::Challenge);
  EXPECT_EQ(CanSuspend(answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, PowerCapability::No);
  EXPECT_EQ(CanHibernate(answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, PowerCapability::NotAvailable);

  // An answer of no known kind and a failed query leave the answer alone.
  SetManagerMethod(QStringLiteral("CanPowerOff"), QString(), QStringLiteral("s"), QStringLiteral("ret = 'maybe'"));
  SetManagerMethod(QStringLiteral("CanReboot"), QString(), QStringLiteral("s"),
                   Raise(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
  answer = PowerCapability::Yes;
  // An unknown answer gives ERROR_INVALID_DATA, and a refused query gives its mapped error. In
  // both cases answer keeps its earlier value.
  EXPECT_EQ(CanPowerOff(answer), ERROR_INVALID_DATA);
  EXPECT_EQ(CanReboot(answer), ERROR_ACCESS_DENIED);
  EXPECT_EQ(answer, PowerCapability::Yes);
}

TEST_F(LogindTest, ShutdownBlockReasonHoldsADelayLockUntilReleased)
{
  InhibitorLock lock;
  ASSERT_EQ(CreateShutdownBlockReason(QStringLiteral("Zelvane"), QStringLiteral("Backup running"), lock),
            ERROR_SUCCESS);
  ASSERT_TRUE(lock.IsHeld());
  // The lock is asked for with "shutdown" as what, the program name as who, the reason as why, and
  // "delay" as mode.
  EXPECT_EQ(CallsOf(kManagerPath, QStringLiteral("Inhibit")),
            (QList<QVariantList>{{QStringLiteral("shutdown"), QStringLiteral("Zelvane"),
                                  QStringLiteral("Backup running"), QStringLiteral("delay")}}));
  EXPECT_EQ(WaitForInhibitors(1), (QList<QStringList>{{"shutdown", "Zelvane", "Backup running", "delay"}}));
  // Programs we start must not inherit the lock.
  EXPECT_TRUE(::fcntl(lock.Descriptor(), F_GETFD) & FD_CLOEXEC);

  // A new reason replaces the old one; moving the lock keeps it held.
  ASSERT_EQ(CreateShutdownBlockReason(QStringLiteral("Zelvane"), QStringLiteral("Restore running"), lock),
            ERROR_SUCCESS);
  // After the move only the target holds the descriptor, so releasing it later is done once.
  InhibitorLock moved = std::move(lock);
  EXPECT_FALSE(lock.IsHeld());
  // Exactly one lock remains with the new reason, so creating the second one released the first.
  EXPECT_EQ(WaitForInhibitors(1), (QList<QStringList>{{"shutdown", "Zelvane", "Restore running", "delay"}}));

  DestroyShutdownBlockReason(moved);
  EXPECT_FALSE(moved.IsHeld());
  // Destroying releases the lock; the mock's list empties once it notices.
  EXPECT_TRUE(WaitForInhibitors(0).isEmpty());

  // A refused lock leaves nothing held, not even the lock held before.
  ASSERT_EQ(CreateShutdownBlockReason(QStringLiteral("Zelvane"), QStringLiteral("Backup running"), lock),
            ERROR_SUCCESS);
  // A second Create with the refused Inhibit must also drop the lock taken just above, as the two
  // following checks show.
  SetManagerMethod(QStringLiteral("Inhibit"), QStringLiteral("ssss"), QStringLiteral("h"),
                   Raise(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
  EXPECT_EQ(CreateShutdownBlockReason(QStringLiteral("Zelvane"), QStringLiteral("x"), lock), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(WaitForInhibitors(0).isEmpty());
}
