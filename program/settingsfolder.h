// Where a program keeps its settings file, by one of the programs' two rules, and the take-over
// of a settings file from the places older versions kept it.
#pragma once

#include <QString>

enum TSettingsFolderRule {
  // Quillory's configuration folder (its registry value "IniPath", Quillory's application-data
  // folder by default), or the program's own folder when it runs from a USB drive or
  // Quillory's application-data folder is not known; Quillory's application-data folder when
  // the chosen folder cannot be made (Mendral).
  sfQuilloryIniPath,
  // The configuration folder of the start-up (StartupLanguage): an absolute one as it is (made
  // when missing), a relative one below the application-data folder; Quillory's
  // application-data folder when that cannot be made (Kavrin).
  sfConfigFolder,
};

// The folder of the settings file (with a trailing "/") by the rule sfQuilloryIniPath. AppPath
// is Quillory's application-data folder (empty when not known). Without Make nothing is made:
// the folder as it is chosen when it can be made.
QString QuilloryIniPathSettingsFolder(const QString &AppPath, const QString &ProgramFolder,
                                      bool OnUsbDrive, bool Make = true);
// The folder by the rule sfConfigFolder; empty when neither folder is known.
QString ConfigFolderSettingsFolder(const QString &ConfigFolder, const QString &AppPath,
                                   bool Make = true);

// The settings file IniName, when it does not exist yet, taken over from Quillory's
// application-data folder, else from the older version's folder beside it.
void TakeOverSettingsFile(const QString &IniName, const QString &AppPath);
