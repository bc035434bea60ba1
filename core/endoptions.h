// The values of Quillory's options that the programs share: "end" and "suspend" (the end action
// after a run) and "prompt" (how Quillory's status window behaves). One table each; every
// program and dialog reads and writes the values through it. A value may be abbreviated to any
// leading part, in any case; the names are tried in the table's order and the first one that the
// value abbreviates wins ("l" is "lockdown", tried before "logoff"). An empty value matches none.
#pragma once

#include "core/qysettings.h"

#include <QString>

// What "end" asks for: the mode and, for "lockdown", the screen locked during the run.
struct TEndValue {
  TDownMode Mode = dmNone;
  bool LockScreen = false;
};

// "end": shutdown, lockdown (shutdown with the screen locked), logoff, restart, poweroff,
// hybrid. False, Value unchanged, for anything else.
bool ParseEndValue(const QString &Text, TEndValue &Value);
// "suspend": standby, hibernate. False, Mode unchanged, for anything else.
bool ParseSuspendValue(const QString &Text, TSuspendMode &Mode);
// The name of an end value as the table writes it ("lockdown" for dmShutdown with LockScreen);
// empty for dmNone and dmIdleOff.
QString EndValueName(const TEndValue &Value);
// "standby" or "hibernate"; empty for smNone.
QString SuspendValueName(TSuspendMode Mode);

// Quillory's status-window behaviour, the values of "prompt".
enum TQyPrompt { qpWait, qpDelay, qpQuiet, qpError, qpSilent };
// "prompt": wait, delay, quiet, error, silent. False, Prompt unchanged, for anything else.
bool ParsePromptValue(const QString &Text, TQyPrompt &Prompt);
// The value's name.
QString PromptValueName(TQyPrompt Prompt);
