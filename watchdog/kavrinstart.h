// How Kavrin starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Kavrin's names, its version data, the settings folder rule of the configuration folder and
// the settings file Kavrin.ini.
TProgramDescription KavrinProgram();
// The main window for Start, with its notification-area icon, and what the start-up does with
// it: the window shows itself unless a forced start watches in the background; a forced start
// is unattended (its messages go to the log); the termination signals quit monitoring.
TProgramWindow MakeKavrinWindow(const TProgramStart &Start);
