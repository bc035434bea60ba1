// Trovik: starts Quillory's task files in groups under other accounts.
#include "program/gui/programstart.h"
#include "starter/trovikstart.h"

int main(int argc, char **argv)
{
  return RunProgram(argc, argv, TrovikProgram(), MakeTrovikWindow);
}
