/*
 * Carries out the session actions that end or precede a run through TSessionActions. Its virtual
 * methods call the platform's power routines and give 0 or a Windows error code, and the routines
 * below turn a nonzero code into a translated line of text.
 */
#include "program/endaction.h"

#include "core/endoptions.h"
#include "core/format.h"
#include "core/translation.h"
#include "platform/power.h"

uint32_t TSessionActions::LockScreen() { return platform::LockSession(); }

uint32_t TSessionActions::Shutdown(TDownMode Mode)
{
  switch (Mode) {
    case dmLogOff:
      return platform::Logoff(false);
    case dmRestart:
      return platform::Reboot(false);
    default:
      return platform::PowerOff(false);
  }
}

uint32_t TSessionActions::Suspend(bool Hibernate)
{
  return Hibernate ? platform::Hibernate(false) : platform::Suspend(false);
}

QString CarryOutEndAction(TSessionActions &Actions, TDownMode LogOffMode, TSuspendMode SuspendMode)
{
  // A log-off mode wins: the suspend mode is read only when the log-off mode is dmNone.
  if (LogOffMode != dmNone) {
    if (const uint32_t error = Actions.Shutdown(LogOffMode))
      return TryFormat(_("Error on shutting down or logging off!\r\n%s"),
                       {SystemErrorMessage(error)});
  } else if (SuspendMode != smNone) {
    if (const uint32_t error = Actions.Suspend(SuspendMode == smHibernate))
      return TryFormat(_("Error on suspending system!\r\n%s"), {SystemErrorMessage(error)});
  }
  return QString();
}

bool ReadEndOptionValue(const QString &Value, TLockDown LockDown, TEndValue &End)
{
  // The value is parsed into a copy, so End stays unchanged when the value is unknown.
  TEndValue end;
  if (!ParseEndValue(Value, end))
    return false;
  // LockScreen stays true only when the value asks for it and LockDown is ldLockBeforeRun.
  end.LockScreen = end.LockScreen && LockDown == ldLockBeforeRun;
  End = end;
  return true;
}

QString LockScreenBeforeRun(TSessionActions &Actions, bool LockScreen)
{
  if (!LockScreen)
    return QString();
  const uint32_t error = Actions.LockScreen();
  return error ? _("Locking the screen failed: ") + SystemErrorMessage(error) : QString();
}
