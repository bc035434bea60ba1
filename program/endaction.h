// The end action of an unattended run: logging off, restarting or shutting down the computer,
// or suspending it, through the login manager without asking anybody. One routine for every
// program; the session actions are an object that tests replace.
#pragma once

#include "core/endoptions.h"
#include "core/qysettings.h"

#include <QString>

#include <cstdint>

class TSessionActions {
 public:
  virtual ~TSessionActions() = default;
  // Each gives 0 or a Windows error code.
  virtual uint32_t LockScreen();
  // dmLogOff logs off, dmRestart restarts, every other mode powers off (a hybrid shutdown has
  // no counterpart on Linux and is a plain one).
  virtual uint32_t Shutdown(TDownMode Mode);
  virtual uint32_t Suspend(bool Hibernate);
};

// Carries out LogOffMode when it is not dmNone, else SuspendMode (nothing for smNone). Empty
// text when it was carried out or there was none; else the failure: "Error on shutting down or
// logging off!" or "Error on suspending system!", a line break and the reason.
QString CarryOutEndAction(TSessionActions &Actions, TDownMode LogOffMode, TSuspendMode SuspendMode);

// What "end:lockdown" asks of a program. Trovik: the screen is locked before the groups run and
// the computer shut down after them. Zelvane: a plain shutdown.
enum TLockDown { ldLockBeforeRun, ldPlainShutdown };
// Reads the value of an "end" option as a program whose lockdown is LockDown takes it: End := the
// value (a lockdown keeps LockScreen only with ldLockBeforeRun). False, End unchanged, for a value
// the table does not know.
bool ReadEndOptionValue(const QString &Value, TLockDown LockDown, TEndValue &End);
// Locks the screen before a run that asks for it (LockScreen). Empty text when it was locked or
// not asked for; else "Locking the screen failed: " and the reason (the run goes on).
QString LockScreenBeforeRun(TSessionActions &Actions, bool LockScreen);
