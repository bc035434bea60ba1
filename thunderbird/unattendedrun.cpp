#include "thunderbird/unattendedrun.h"

#include "core/format.h"
#include "core/safename.h"
#include "core/translation.h"
#include "program/endaction.h"

namespace zelvane {

bool CarryOutEndAction(TDownMode LogOffMode, TSuspendMode SuspendMode, TPrompts &Prompts)
{
  TSessionActions actions;
  const QString failure = ::CarryOutEndAction(actions, LogOffMode, SuspendMode);
  if (!failure.isEmpty())
    Prompts.ShowError(QStringLiteral("  *** ") + failure);
  return failure.isEmpty();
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
      // The name as the command line gave it, escaped as the log writes every name.
      Prompts.ShowError(TryFormat(_("Profile \"%s\" not found!"), {ReadableName(key)}));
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
  if (!CarryOutEndAction(o.LogOffMode, o.SuspendMode, Prompts))
    Model.RunFailed = true;
  return true;
}

}  // namespace zelvane
