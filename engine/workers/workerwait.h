// The one way the engine's callers wait for a worker: the GUI thread stays live (progress
// calls and the rest of the program's events are handled as they arrive) and the wait ends as
// soon as the worker does, woken by its end rather than by polling.
#pragma once

#include <functional>

class TWorkerThread;
class TWorkerHost;

// Starts Worker and returns once it is Done. With an application object a local event loop
// runs meanwhile, quit by the worker's end; Tick (when given) runs every TickMs milliseconds in
// it, for time-outs and the like (it may cancel the worker, which then ends as usual). Without
// an application object the calling thread sleeps in steps of TickMs (progress calls then run
// on the worker's thread). A paused worker is waited for until it is resumed or cancelled.
void RunWorkerAndWait(TWorkerThread &Worker, const std::function<void()> &Tick = {},
                      int TickMs = 10);

// The same with the work run on Host's long-lived thread (TWorkerThread::StartOn).
void RunWorkerAndWait(TWorkerThread &Worker, TWorkerHost &Host,
                      const std::function<void()> &Tick = {}, int TickMs = 10);

// The same for a worker that was started already.
void WaitForWorker(TWorkerThread &Worker, const std::function<void()> &Tick = {},
                   int TickMs = 10);
