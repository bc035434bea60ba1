// Ending a program as the session ends it: SIGTERM, SIGINT and SIGHUP run an action on the GUI
// thread (the program closes its window there, so its settings are saved as after a user's
// close). The signal handler itself only writes a byte to a pipe.
#pragma once

#include <functional>

class QObject;

// Installs the handlers once per process; Action runs in Context's thread while Context lives.
void OnTerminationSignals(QObject *Context, std::function<void()> Action);
