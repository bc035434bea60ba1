// Mendral: restores files from Quillory's backups.
#include "program/gui/programstart.h"
#include "restore/mendralstart.h"

int main(int argc, char **argv)
{
  return RunProgram(argc, argv, MendralProgram(), MakeMendralWindow);
}
