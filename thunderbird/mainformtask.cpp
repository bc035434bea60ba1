// The scheduled task of the main window, apart from the rest of the window: the wizard's
// headers and the dialog prompts' cannot share one translation unit.
#include "thunderbird/mainform.h"

#include "platform/folders.h"
#include "scheduling/gui/taskscheddlg.h"
#include "scheduling/scheduler.h"
#include "thunderbird/profiletask.h"

namespace zelvane {

void TMainForm::MakeScheduledTask()
{
  TZelvaneModel &m = *FModel;
  if (m.BuTaskName.isEmpty())
    return;
  if (!FWizard) {
    // The scheduler is connected at the first use; the wizard keeps it.
    FSchedulerStatus = InitWinTaskScheduler(FScheduler);
    FWizard = new TTaskScheduleDialog(this);
    FWizard->ProgramFile = platform::ExecutablePath();
    if (FScheduler)
      FWizard->InitTaskScheduler(FScheduler.get());
  }
  m.PrepareRuns(false);
  TProfileTask task(*FWizard, m.Runs, Prompts());
  task.SchedulerStatus = FSchedulerStatus;
  task.Click(m.Runs.StatusOptions().join(u' '));
}

}  // namespace zelvane
