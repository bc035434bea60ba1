// Log off, shut down and restart with a question first, against a mock login manager
// (python3-dbusmock's logind template) on a private bus. The actions are pointed at the private
// bus before any of them runs; the real login manager is never reached.
#include "core/gui/windowutils.h"
#include "platform/power.h"

#include "support/logindmock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

class ShutdownTest : public LogindMockTest {
 protected:
  static void TearDownTestSuite()
  {
    SetShutdownConfirmation(nullptr);
    LogindMockTest::TearDownTestSuite();
  }

  void SetUp() override
  {
    LogindMockTest::SetUp();
    Questions.clear();
  }

  void TearDown() override { SetShutdownConfirmation(nullptr); }

  // The question box answers with Answer and records the questions.
  void Answer(int Answer)
  {
    SetShutdownConfirmation([this, Answer](const QString &Prompt) {
      Questions << Prompt;
      return Answer;
    });
  }

  // The power calls the mock received: method and interactive flag.
  static QStringList PowerCalls()
  {
    QStringList calls;
    for (const TPrivateBus::TMockCall &c : Bus->Calls(Service, ManagerPath))
      if (c.Method == QLatin1String("PowerOff") || c.Method == QLatin1String("Reboot"))
        calls << c.Method + QLatin1Char(c.Args.value(0).toBool() ? '+' : '-');
    return calls;
  }

  QStringList Questions;
};

}  // namespace

TEST_F(ShutdownTest, OnlyYesGoesOn)
{
  constexpr int Yes = 6, No = 7, Cancel = 2;
  struct Case {
    const char *what;
    std::optional<int> answer;  // none: no question box set
    bool expected;
    QStringList calls;
  } cases[] = {
      {"Yes", Yes, true, {QStringLiteral("Reboot-")}},
      {"No", No, false, {}},
      {"box closed or Escape", Cancel, false, {}},
      {"no question box", std::nullopt, false, {}},
  };
  for (const Case &c : cases) {
    Bus->ClearCalls(Service, ManagerPath);
    Questions.clear();
    if (c.answer)
      Answer(*c.answer);
    else
      SetShutdownConfirmation(nullptr);
    EXPECT_EQ(InitiateShutdown(QStringLiteral("Restart the computer?"), true, platform::SHTDN_REASON_FLAG_PLANNED),
              c.expected)
        << c.what;
    EXPECT_EQ(PowerCalls(), c.calls) << c.what;
    if (c.answer) {
      EXPECT_EQ(Questions, QStringList{QStringLiteral("Restart the computer?")}) << c.what;
    }
  }
}

TEST_F(ShutdownTest, WithoutAQuestionTheActionRunsAtOnce)
{
  Answer(7);
  EXPECT_TRUE(InitiateShutdown(QString(), false, platform::SHTDN_REASON_FLAG_PLANNED));
  EXPECT_TRUE(ExitWindowsPrompted(QString(), platform::EWX_REBOOT | platform::EWX_FORCE, 0));
  EXPECT_TRUE(Questions.isEmpty());
  // InitiateShutdown forces applications closed: no interactive authorisation.
  EXPECT_EQ(PowerCalls(), (QStringList{QStringLiteral("PowerOff-"), QStringLiteral("Reboot-")}));
}

TEST_F(ShutdownTest, ExitWindowsPromptedPassesTheFlags)
{
  Answer(6);
  EXPECT_TRUE(ExitWindowsPrompted(QStringLiteral("Shut down?"), platform::EWX_SHUTDOWN, 0));
  EXPECT_EQ(PowerCalls(), QStringList{QStringLiteral("PowerOff+")});
}

TEST_F(ShutdownTest, ARefusedRequestIsFalse)
{
  Bus->AddMethod(Service, ManagerPath, Manager, QStringLiteral("PowerOff"), QStringLiteral("b"),
                 QString(),
                 QStringLiteral("raise dbus.exceptions.DBusException('refused', "
                                "name='org.freedesktop.DBus.Error.AccessDenied')"));
  EXPECT_FALSE(InitiateShutdown(QString(), false, 0));
  EXPECT_FALSE(ExitWindowsPrompted(QString(), platform::EWX_POWEROFF, 0));
}
