// What the tests of the scheduling dialogs share: a temporary home with a task store, the cron
// backend over a recording crontab, and a scheduler on them.
#pragma once

#include "core/quillory.h"
#include "core/startup.h"
#include "platform/opener.h"
#include "schedtestutil.h"
#include "scheduling/scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// Help pages in a temporary program folder, and the browser replaced by a record of what it was
// asked to open (the page names only).
class THelpPages : public platform::Opener {
 public:
  THelpPages()
  {
    PrgPath = FDir.path() + QStringLiteral("/bin/");
    QDir().mkpath(GetHelpFileName());
    QFile(GetHelpFileName() + QStringLiteral("/qy-sched.html")).open(QIODevice::WriteOnly);
    FPrevious = platform::SetOpener(this);
  }
  ~THelpPages() override
  {
    platform::SetOpener(FPrevious);
    PrgPath = FPrgPath;
  }
  bool Open(const QString &Target) override
  {
    Opened << Target.mid(Target.lastIndexOf(u'/') + 1);
    return true;
  }
  QStringList Opened;

 private:
  QTemporaryDir FDir;
  QString FPrgPath = PrgPath;
  platform::Opener *FPrevious = nullptr;
};
