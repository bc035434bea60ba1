// Pholix: backs up the folders of a phone or camera into a folder on the computer.
#include "devicebackup/pholixstart.h"
#include "program/gui/programstart.h"

int main(int argc, char **argv)
{
  return RunProgram(argc, argv, PholixProgram(), MakePholixWindow);
}
