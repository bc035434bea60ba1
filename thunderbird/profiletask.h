// The scheduled task of a profile backup ("Create scheduled task"): made, edited, run or removed
// through the scheduled-task wizard, which marks it with the task kind paZelvane and the profile
// key. The task runs Zelvane with the profile key as one argument, then the status options.
// GUI thread only.
#pragma once

#include "dialogs/msgdialog.h"
#include "program/prompts.h"
#include "scheduling/gui/taskscheddlg.h"
#include "thunderbird/profileruns.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace zelvane {

class TProfileTask {
 public:
  TProfileTask(TTaskScheduleDialog &Wizard, TProfileRuns &Runs, TPrompts &Prompts);

  // The result of connecting to the scheduler at start-up (shown when it is not available).
  uint32_t SchedulerStatus = 0;
  // Runs the wizard on the task at Index (1-based; -1 a new task) for Runs' profile with the
  // options Options after the profile key. By default the wizard's Execute; tests put their own
  // walk through the pages here.
  std::function<TModalResult(int Index, const QString &Options)> RunWizard;

  // The button: checks and prepares the backup, then offers run, edit and removal of an existing
  // task or makes a new one. A refused logon of the account opens the wizard again.
  void Click(const QString &Options);

 private:
  TTaskScheduleDialog &FWizard;
  TProfileRuns &FRuns;
  TPrompts &FPrompts;
};

}  // namespace zelvane
