// Kavrin: watches folders and backs up changed files with the settings of Quillory's tasks.
#include "program/gui/programstart.h"
#include "watchdog/kavrinstart.h"

int main(int argc, char **argv)
{
  return RunProgram(argc, argv, KavrinProgram(), MakeKavrinWindow);
}
