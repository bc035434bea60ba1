// How Zelvane starts on the program layer's start-up sequence: the description of the program
// and the factory of its window (main.cpp hands both to RunProgram).
#pragma once

#include "program/gui/programstart.h"

// Zelvane's names, its version data, the settings folder rule of Quillory's configuration folder
// and the settings file Zelvane.ini.
TProgramDescription ZelvaneProgram();
// The main window for Start and what the start-up does with it: the window shows itself and
// asks for what is missing; with "force" it is never shown, the backup runs unattended (its
// messages go to the log Zelvane.log beside the settings and to standard error) and the program
// ends afterwards, with exit code 1 when the run failed.
TProgramWindow MakeZelvaneWindow(const TProgramStart &Start);
