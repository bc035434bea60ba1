// The signals that ask a process to stop (SIGTERM, SIGINT, SIGHUP), received on a descriptor
// (signalfd), so that a wait on other descriptors with poll sees them as well.
#pragma once

#include <signal.h>

namespace platform {

class StopSignals {
 public:
  // Blocks the three signals in the calling thread (they stay pending instead of ending the
  // process) and opens the descriptor that reports them.
  StopSignals();
  // Closes the descriptor and gives the thread its signal mask of before.
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // Readable while a stop signal is pending; -1 when the descriptor could not be opened
  // (Pending still tells).
  int Fd() const { return FFd; }
  // True when one of the three signals has arrived and waits.
  bool Pending() const;
  // The number of a stop signal that has arrived and waits (the first of SIGTERM, SIGINT,
  // SIGHUP), 0 when none has.
  int PendingSignal() const;

 private:
  sigset_t FSet;
  sigset_t FOld;
  int FFd = -1;
};

}  // namespace platform
