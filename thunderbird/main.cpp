// Zelvane: backs up and restores Thunderbird mail profiles through Quillory.
#include "program/gui/programstart.h"
#include "thunderbird/zelvanestart.h"

int main(int argc, char **argv)
{
  return RunProgram(argc, argv, ZelvaneProgram(), MakeZelvaneWindow);
}
