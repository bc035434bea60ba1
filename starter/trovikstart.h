// How Trovik starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Trovik's names, its version data, Quillory's configuration folder as the settings folder and
// the settings file Trovik.ini.
TProgramDescription TrovikProgram();
// The main window and what the start-up does with it: with "force" the named groups run
// unattended without the window (nothing waits for an answer; messages go to standard error and
// the run log) and the program ends; otherwise the window shows.
TProgramWindow MakeTrovikWindow(const TProgramStart &Start);
// Before the application is made: a run with "force" outside a graphical session (no display,
// as a scheduled task may run) uses Qt's offscreen platform, since it shows no window.
void PrepareTrovikPlatform(int Argc, char **Argv);
