// The one end action of an unattended run against a mock login manager: shutdown, restart and
// suspend without asking anybody, failures in today's words, and "lockdown" as each program
// takes it (Trovik locks the screen before the run, Zelvane shuts down).
#include "program/endaction.h"

#include "support/logindmock.h"
#include "support/recordedactions.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using EndActionTest = LogindMockTest;

using TRecordedActions = TRecordedSessionActions<TSessionActions>;

}  // namespace

TEST_F(EndActionTest, ShutdownRestartAndSuspendAskNobody)
{
  TSessionActions actions;
  EXPECT_EQ(actions.Shutdown(dmShutdown), 0u);
  EXPECT_EQ(actions.Shutdown(dmPowerOff), 0u);
  EXPECT_EQ(actions.Shutdown(dmHybrid), 0u);
  EXPECT_EQ(actions.Shutdown(dmRestart), 0u);
  EXPECT_EQ(actions.Suspend(false), 0u);
  EXPECT_EQ(actions.Suspend(true), 0u);
  EXPECT_EQ(CallsOf("PowerOff"), (QVariantList{false, false, false}));
  EXPECT_EQ(CallsOf("Reboot"), QVariantList{false});
  EXPECT_EQ(CallsOf("Suspend"), QVariantList{false});
  EXPECT_EQ(CallsOf("Hibernate"), QVariantList{false});
  EXPECT_EQ(CarryOutEndAction(actions, dmRestart, smNone), QString());
}

TEST_F(EndActionTest, ARefusedActionSaysSo)
{
  Bus->AddMethod(Service, ManagerPath, Manager, "PowerOff", "b", "",
                 "raise dbus.exceptions.DBusException('refused', "
                 "name='org.freedesktop.DBus.Error.AccessDenied')");
  TSessionActions actions;
  const QString failure = CarryOutEndAction(actions, dmShutdown, smNone);
  EXPECT_TRUE(failure.startsWith("Error on shutting down or logging off!\r\n"))
      << failure.toStdString();
  EXPECT_GT(failure.size(), QString("Error on shutting down or logging off!\r\n").size());
}

// The end mode wins over a suspend mode; nothing is done for neither; a failure names the kind.
TEST(EndAction, CarriesOutTheModeOrTheSuspend)
{
  const struct {
    TDownMode Mode;
    TSuspendMode Suspend;
    uint32_t Result;
    QStringList Done;
    const char *Failure;
  } cases[] = {
      {dmNone, smNone, 0, {}, ""},
      {dmRestart, smHibernate, 0, {"shutdown 4"}, ""},
      {dmNone, smStandby, 0, {"standby"}, ""},
      {dmLogOff, smNone, 5, {"shutdown 3"}, "Error on shutting down or logging off!\r\n"},
      {dmNone, smHibernate, 5, {"hibernate"}, "Error on suspending system!\r\n"},
  };
  for (const auto &c : cases) {
    TRecordedActions actions;
    actions.Result = c.Result;
    const QString failure = CarryOutEndAction(actions, c.Mode, c.Suspend);
    EXPECT_EQ(actions.Done, c.Done) << c.Failure;
    EXPECT_EQ(failure.left(qsizetype(qstrlen(c.Failure))), QLatin1String(c.Failure))
        << failure.toStdString();
    EXPECT_EQ(failure.isEmpty(), c.Result == 0) << failure.toStdString();
  }
}

// "lockdown" locks the screen before the run where the program's rule says so, and is a plain
// shutdown where it does not; the other values read the same for both.
TEST(EndAction, LockDownAsEachProgramTakesIt)
{
  const struct {
    const char *Value;
    TLockDown Rule;
    bool Known;
    TDownMode Mode;
    bool Lock;
  } cases[] = {
      {"lockdown", ldLockBeforeRun, true, dmShutdown, true},
      {"lockdown", ldPlainShutdown, true, dmShutdown, false},
      {"l", ldPlainShutdown, true, dmShutdown, false},
      {"shutdown", ldLockBeforeRun, true, dmShutdown, false},
      {"logoff", ldPlainShutdown, true, dmLogOff, false},
      {"sideways", ldLockBeforeRun, false, dmRestart, false},
  };
  for (const auto &c : cases) {
    TEndValue end{dmRestart, false};
    EXPECT_EQ(ReadEndOptionValue(QLatin1String(c.Value), c.Rule, end), c.Known) << c.Value;
    EXPECT_EQ(end.Mode, c.Mode) << c.Value;
    EXPECT_EQ(end.LockScreen, c.Lock) << c.Value;
  }
  TRecordedActions actions;
  EXPECT_EQ(LockScreenBeforeRun(actions, false), QString());
  EXPECT_TRUE(actions.Done.isEmpty());
  EXPECT_EQ(LockScreenBeforeRun(actions, true), QString());
  actions.LockResult = 5;
  EXPECT_TRUE(LockScreenBeforeRun(actions, true).startsWith("Locking the screen failed: "));
  EXPECT_EQ(actions.Done, (QStringList{"lock", "lock"}));
}

// The screen lock reaches the session of the login manager.
TEST_F(EndActionTest, TheLockReachesTheSession)
{
  ScopedEnv session("XDG_SESSION_ID", "p2");
  const QString path = AddSession("p2");
  TSessionActions actions;
  EXPECT_EQ(LockScreenBeforeRun(actions, true), QString());
  EXPECT_TRUE(SessionCalls(path).contains("Lock")) << SessionCalls(path).join(',').toStdString();
  EXPECT_TRUE(ManagerCalls().isEmpty()) << ManagerCalls().join(',').toStdString();
}
