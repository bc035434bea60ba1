// How Mendral starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Mendral's names, the settings folder rule of Quillory's configuration folder, the settings
// file Mendral.ini, and Quillory's view settings (its colour mode, its copy buffer size).
TProgramDescription MendralProgram();
// The main window over the settings file and the restore log Mendral.log beside it, wired to the
// shared log viewer and folder dialog, shown and filled once the start-up has shown it; the
// option "dark" gives the dark style, else Quillory's colour mode is followed; the shared tools
// are freed at the end.
TProgramWindow MakeMendralWindow(const TProgramStart &Start);
