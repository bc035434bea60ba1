// How Trovik starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Trovik's names, its version data, Quillory's configuration folder as the settings folder and
// the settings file Trovik.ini; a run with "force" needs no display.
TProgramDescription TrovikProgram();
// The main window and what the start-up does with it: with "force" the named groups run
// unattended without the window (nothing waits for an answer; messages go to standard error and
// the run log) and the program ends with 1 after an error, else 0; a "force" without a group
// or with an option Trovik does not know says so on standard error and ends with 2. Otherwise
// the window shows.
TProgramWindow MakeTrovikWindow(const TProgramStart &Start);
