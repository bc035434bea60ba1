// A request to stop the program's work: a termination signal (SIGTERM, SIGINT or SIGHUP) that
// the program layer's handler noted. Waits for child programs and the steps of a run look at it;
// what a run started gets the same signal, and the run ends as cancelled.
#pragma once

// Notes Signal as the stop request (the first one stays). Safe in a signal handler.
void NoteStopSignal(int Signal) noexcept;
// The signal that asked to stop; 0 while none came.
int StopSignal() noexcept;
// How many termination signals were noted so far (a second one ends what the first let run,
// such as the mail of a stopped run).
int StopSignalCount() noexcept;
// Forgets the request (tests that raise a signal on purpose).
void ClearStopSignal() noexcept;
