#include "thunderbird/unattendedrun.h"

#include "core/format.h"
#include "core/translation.h"
#include "platform/power.h"

namespace zelvane {

bool CarryOutEndAction(TDownMode LogOffMode, bool LockScreen, TSuspendMode SuspendMode,
                       TPrompts &Prompts)
{
  if (LogOffMode != dmNone) {
    if (LockScreen)
      if (const uint32_t error = platform::LockSession())
        Prompts.ShowError(QStringLiteral("  *** ") + _("Locking the screen failed: ") +
                          SystemErrorMessage(error));
    uint32_t error = 0;
    switch (LogOffMode) {
      case dmLogOff:
        error = platform::Logoff(false);
        break;
      case dmRestart:
        error = platform::Reboot(false);
        break;
      default:
        error = platform::PowerOff(false);
        break;
    }
    if (error)
      Prompts.ShowError(QStringLiteral("  *** ") +
                        TryFormat(_("Error on shutting down or logging off!\r\n%s"),
                                  {SystemErrorMessage(error)}));
    return error == 0;
  }
  if (SuspendMode != smNone) {
    const uint32_t error =
        SuspendMode == smHibernate ? platform::Hibernate(false) : platform::Suspend(false);
    if (error)
      Prompts.ShowError(QStringLiteral("  *** ") + TryFormat(_("Error on suspending system!\r\n%s"),
                                                             {SystemErrorMessage(error)}));
    return error == 0;
  }
  return true;
}

bool CheckForce(TZelvaneModel &Model, TPrompts &Prompts)
{
  const TZelvaneOptions &o = Model.Options;
  if (!o.Force)
    return false;
  bool backedUp = false;
  if (Model.CheckPrerequisites()) {
    const QString key = Model.MailProfile();
    if (Model.Profiles.ProfileList.NotInList(key)) {
      Prompts.ShowError(TryFormat(_("Profile \"%s\" not found!"),
                                  {Model.Profiles.ProfileList.GetProfileName(key)}));
      Model.RunFailed = true;
      return true;
    }
    Model.UseProfile(key);
    Model.PrepareRuns(true);
    backedUp = Model.Runs.StartBackup(Model.BuTaskName, true);
  }
  // A machine that goes down after a failed run would hide the failure from its user.
  if (!backedUp) {
    Model.RunFailed = true;
    if (o.LogOffMode != dmNone || o.SuspendMode != smNone)
      Prompts.ShowError(_("The backup failed: the end action is not carried out."));
    return true;
  }
  if (!CarryOutEndAction(o.LogOffMode, o.LockScreen, o.SuspendMode, Prompts))
    Model.RunFailed = true;
  return true;
}

}  // namespace zelvane
