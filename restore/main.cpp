// Mendral: restores files from Quillory's backups.
#include "program/gui/programstart.h"
#include "restore/mainform.h"

int main(int argc, char **argv)
{
  TProgramDescription mendral;
  mendral.Name = QStringLiteral("Mendral");
  mendral.DesktopName = QStringLiteral("mendral");
  // No display name: the window's title says all (Qt would append it to every title).
  mendral.SettingsFolderRule = sfQuilloryIniPath;
  mendral.SettingsFileName = QStringLiteral("Mendral.ini");
  mendral.LoadQuilloryViewSettings = true;
  return RunProgram(argc, argv, mendral, MakeMendralWindow);
}
