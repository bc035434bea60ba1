/*
 * Keeps the first noted termination signal and a count of all of them in two volatile sig_atomic_t
 * globals, which a signal handler may write.
 */
#include "core/stoprequest.h"

#include <csignal>

namespace {

volatile sig_atomic_t StopSignalNumber = 0;
volatile sig_atomic_t StopSignals = 0;

}  // namespace

void NoteStopSignal(int Signal) noexcept
{
  if (StopSignalNumber == 0)
    StopSignalNumber = Signal;
  StopSignals = StopSignals + 1;
}

int StopSignal() noexcept { return StopSignalNumber; }

int StopSignalCount() noexcept { return StopSignals; }

void ClearStopSignal() noexcept
{
  StopSignalNumber = 0;
  StopSignals = 0;
}
