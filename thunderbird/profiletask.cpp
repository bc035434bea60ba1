/*
 * Handles the scheduled-task button for a profile. Click checks the task name, destination,
 * scheduler and profile key, and prepares the backup. It then offers run, edit or removal of the
 * profile's existing task, or opens the wizard for a new one through RunWizard.
 */
#include "thunderbird/profiletask.h"

#include "core/format.h"
#include "core/translation.h"
#include "thunderbird/profileshortcut.h"

namespace zelvane {

TProfileTask::TProfileTask(TTaskScheduleDialog &Wizard, TProfileRuns &Runs, TPrompts &Prompts)
    : FWizard(Wizard), FRuns(Runs), FPrompts(Prompts)
{
  // The lambda captures this, so a copy of the object would still call through the original's
  // members.
  RunWizard = [this](int Index, const QString &Options) {
    return FWizard.Execute(Index, paZelvane, QString(), FRuns.MailProfile, Options, false);
  };
}

void TProfileTask::Click(const QString &Options)
{
  // Without a backup task name, the click does nothing and shows no message.
  if (FRuns.Settings.BuTaskName.isEmpty())
    return;
  if (FRuns.Settings.RealDir.isEmpty()) {
    FPrompts.ShowError(_("Destination") + QStringLiteral(": ") + _("No directory specified!"));
    return;
  }
  if (!FWizard.IsAvailable()) {
    FPrompts.ShowError(TTaskScheduleDialog::TaskSchedErrorText(SchedulerStatus));
    return;
  }
  if (!CanPassProfileKey(FRuns.MailProfile)) {
    FPrompts.ShowError(TryFormat(_("The profile name \"%s\" cannot be passed on a command line!"),
                                 {FRuns.MailProfile}));
    return;
  }
  if (!FRuns.PrepareBackup(FRuns.Settings.BuTaskName, false))
    return;
  int index = FWizard.GetUserTask(paZelvane, FRuns.MailProfile);
  // A positive index is the profile's existing task; anything else opens the wizard on a new task
  // (-1).
  if (index > 0) {
    bool option = false;
    const int chosen = FPrompts.Choose(_("Scheduled task for mail profile: ") + FRuns.MailProfile,
                                       FWizard.GetStatus(index), {_("Run"), _("Edit"), _("Remove")},
                                       -1, QString(), option);
    // Edit leaves the switch and opens the wizard on the existing index; a closed dialog or any
    // other answer ends the click.
    switch (chosen) {
      case 0:
        FWizard.RunTask(index);
        return;
      case 1:
        break;
      case 2:
        FWizard.DeleteTask(index);
        return;
      default:
        return;
    }
  } else {
    index = -1;
  }
  // The wizard reopens with the same index and options for as long as it reports a refused account
  // logon.
  while (RunWizard(index, Options) == WizardAccountError) {
  }
}

}  // namespace zelvane
