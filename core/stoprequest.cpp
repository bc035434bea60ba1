#include "core/stoprequest.h"

#include <csignal>

namespace {

volatile sig_atomic_t StopSignalNumber = 0;

}  // namespace

void NoteStopSignal(int Signal) noexcept
{
  if (StopSignalNumber == 0)
    StopSignalNumber = Signal;
}

int StopSignal() noexcept { return StopSignalNumber; }

void ClearStopSignal() noexcept { StopSignalNumber = 0; }
