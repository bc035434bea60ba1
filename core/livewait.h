// The one wait of the GUI thread for something that ends elsewhere (a worker thread, a child
// process): the thread's events are processed meanwhile, so the window stays live and handlers
// may run, and the wait ends as soon as a wake-up of the awaited thing arrives.
#pragma once

#include <functional>
#include <memory>

class QEventLoop;

// Connects the awaited thing's wake-up (a signal, a notifier) to Loop's quit for one round of
// the wait; what it returns is dropped when the round ends (a notifier, a duplicated descriptor).
using TWakeArm = std::function<std::shared_ptr<void>(QEventLoop &Loop)>;

// Returns once Finished() is true. Each round runs a local event loop that the wake-up Arm
// connects (when given) or a TickMs timer quits; Tick (when given) runs after each round while
// not finished. While the application is quitting, event loops return at once: the pending
// events are processed and the wait goes on in steps of TickMs. Needs an application object
// and the thread it lives on; elsewhere the rounds are plain sleeps of TickMs.
void WaitLive(const std::function<bool()> &Finished, const TWakeArm &Arm, int TickMs,
              const std::function<void()> &Tick = {});

// How many WaitLive waits of the calling thread are under way below the code that asks (their
// event loops run it): a handler that runs inside such a wait holds up the work waiting there
// for as long as it does not return, so what asks nothing (a message with only OK) is shown
// without waiting then.
int LiveWaitDepth();
