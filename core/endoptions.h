// The values of Quillory's options that the programs share: "end" and "suspend" (the end action
// after a run) and "prompt" (how Quillory's status window behaves). One table each; every
// program and dialog reads and writes the values through it. A value may be abbreviated to any
// leading part, in any case; the names are tried in the table's order and the first one that the
// value abbreviates wins ("l" is "lockdown", tried before "logoff"). An empty value matches none.
#pragma once

#include "core/qysettings.h"

#include <QString>

#include <span>

// What "end" asks for: the mode and, for "lockdown", the screen locked during the run.
struct TEndValue {
  TDownMode Mode = dmNone;
  bool LockScreen = false;
  bool operator==(const TEndValue &) const = default;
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

// What follows a run as an option of Quillory's command line asks for it: an end value ("end")
// or a suspend mode ("suspend"); neither for none.
struct TRunEnd {
  TEndValue End;
  TSuspendMode Suspend = smNone;
  bool operator==(const TRunEnd &) const = default;
};

// Reads Option, an option of Quillory's command line without its sign ("end:shut",
// "susp:hibernate"): true when it names "end" or "suspend" (any leading part of the name, in any
// case) followed by ":" and a value; Result is then what the value asks for, or unchanged when
// the table does not know the value. False, Result unchanged, for every other option.
bool ReadRunEndOption(const QString &Option, TRunEnd &Result);
// The option that asks for End: " /end:NAME" or " /suspend:NAME"; empty when End asks for
// nothing.
QString RunEndOption(const TRunEnd &End);
// The index of the entry of Items (a form's choices of what follows the run, in the form's
// order) that stands for End: the entry equal to it; else, for an end value, the entry of its
// mode (a lockdown where no entry locks the screen is that shutdown); else, for a power-off or a
// hybrid shutdown, the plain shutdown. -1 when no entry stands for it, and for an End that asks
// for nothing.
int RunEndItem(const TRunEnd &End, std::span<const TRunEnd> Items);
