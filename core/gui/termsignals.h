// Ending a program as the session ends it: SIGTERM, SIGINT and SIGHUP run an action on the GUI
// thread (the program closes its window there, so its settings are saved as after a user's
// close). The signal handler itself only notes the signal and writes a byte to a pipe.
#pragma once

#include <functional>

class QObject;

// Installs the handlers once per process; Action runs in Context's thread while Context lives.
void OnTerminationSignals(QObject *Context, std::function<void()> Action);

// The application's event loop (QCoreApplication::exec), entered only when none of the signals
// has arrived yet. One that arrived while the program started, before there was a loop for its
// action to end (the action may even have run already, in the start-up's own event processing,
// and closed a window with no loop to quit), ends the program here: the action runs when it has
// not run for that signal yet, and the result is 0, as after the action inside the loop.
int ExecUnlessTerminated();
