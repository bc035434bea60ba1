// How Pholix starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Pholix's names, its version data, the settings folder rule of Quillory's configuration
// folder and the settings file Pholix.ini.
TProgramDescription PholixProgram();
// The main window for Start and what the start-up does with it: the command line's task is
// loaded (and with "force" run, unattended) once the window shows; "dark" gives dark colours.
TProgramWindow MakePholixWindow(const TProgramStart &Start);
