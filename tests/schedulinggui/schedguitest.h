// What the tests of the scheduling dialogs share: a temporary home with a task store, the cron
// backend over a recording crontab, and a scheduler on them.
#pragma once

#include "schedtestutil.h"
#include "scheduling/scheduler.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

class SchedGuiTest : public testing::Test {
 protected:
  TSchedHome FHome;
  TWinTaskScheduler FScheduler{TTaskStore(FHome.StoreRoot()), bkCron, FHome.Setup()};

  void SetUp() override { ASSERT_EQ(FScheduler.Init(), 0u); }
  TWinTaskFolder *Folder() { return FScheduler.TaskFolder(); }
  TTaskStore Store() const { return TTaskStore(FHome.StoreRoot()); }

  // Registers a task that runs Program with Arguments on a daily trigger at 06:30; its index.
  int AddTask(const QString &Name, const QString &Program, const QString &Arguments = QString(),
              TWinTaskTriggerType Kind = ttDaily)
  {
    auto task = FScheduler.NewTask();
    TWinTaskTrigger *trigger = task->NewTrigger(Kind);
    if (Kind != ttEvent && Kind != ttLogon)
      trigger->SetStartTime(EncodeDateTime(2026, 1, 1, 6, 30, 0));
    TWinTaskAction *action = task->NewAction(taExec);
    action->SetPath(Program);
    action->SetArguments(Arguments);
    return Folder()->RegisterTask(Name, task.get(), QString(), QString());
  }
};
