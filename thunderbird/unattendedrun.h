// Zelvane's unattended run ("force"): one backup of a profile without the window, then the end
// action of the command line. Nothing in it waits for an answer: its messages go through the
// prompts, which in an unattended start write them to the run's log and standard error.
#pragma once

#include "core/qysettings.h"
#include "program/prompts.h"
#include "thunderbird/zelvanemodel.h"

#include <cstdint>

namespace zelvane {

// Carries out an end action through the login manager, without asking anybody (the program
// layer's CarryOutEndAction): LogOffMode, else SuspendMode. Failures are reported through
// Prompts. True when the action was carried out (or there was none).
bool CarryOutEndAction(TDownMode LogOffMode, TSuspendMode SuspendMode, TPrompts &Prompts);

// The unattended run when "force" was given; true then (the program ends afterwards). The
// prerequisites are checked, the profile of the command line (or the default one) is backed up
// through its task; the end action follows only a backup that succeeded.
bool CheckForce(TZelvaneModel &Model, TPrompts &Prompts);

}  // namespace zelvane
