// The end action of an unattended run: logging off, restarting or shutting down the computer,
// or suspending it, through the login manager without asking anybody. One routine for every
// program; the session actions are an object that tests replace.
#pragma once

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
