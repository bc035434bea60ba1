// Zelvane's settings file (Zelvane.ini, a UTF-16 INI file): the window's position, the backup
// folder, the last profile, the calendar option, the status display and the two exclusion lists
// of section [Config], and the program's name and version in [Unicode].
#pragma once

#include "thunderbird/profiles.h"

#include <QString>

namespace zelvane {

struct TZelvaneConfig {
  int Top = -1, Left = -1;  // window position; -1: where the window system puts it
  QString BackupDirectory;  // the backup folder as entered (volume path, placeholders)
  QString MailProfile;      // the key of the last selected profile
  bool BackupCalendar = true;
  int WaitTime = 5;      // seconds of the status display, 1 to 99
  int StatusWindow = 1;  // the "Status window" choice (TStatusChoice), "Close automatically"
  QString ExcludedFiles = QString::fromLatin1(DefaultExcludedFiles);
  QString ExcludedTypes = QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
};

// Reads the settings into Config; a missing file or key keeps Config's value.
void LoadZelvaneSettings(const QString &IniName, TZelvaneConfig &Config);
// Writes them (other sections of the file, such as the folder picker's history, stay). Raises
// EWriteError when the file cannot be written.
void SaveZelvaneSettings(const QString &IniName, const TZelvaneConfig &Config);

// The program's file version as its task files and settings hold it (ProgramVersion in four
// parts; "0.0.0.0" in a build without version data).
QString ZelvaneVersion();

}  // namespace zelvane
