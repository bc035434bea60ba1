// The command line of the restore program: file names and the options "dir", "sched", "zip",
// "path" (with a value) and "dark", each abbreviated to any leading part of its name. Options
// are described once in an option table (program/options.h), which tells them from file names
// by the project's one rule; the language options "lang", "ini" and "portable" belong to the
// start-up and are ignored here.
#pragma once

#include <QString>
#include <QStringList>

struct TRestoreStart {
  int RMode = 1;         // restore mode (TRestoreMode) to start in
  bool ZipMode = false;  // start on the zip page
  bool UseDarkMode = false;
  bool SingleZip = false;  // "Single zip archive" is to be checked
  QString ZipArchive;      // text for the archive combo (when not empty)
  QString Source;          // folder to show (when not empty)
  QStringList FileList;    // names to select in the file list
  QString MissingPath;     // the "path" given when it is no folder (the window says so)
};

// Applies Params to Start, which holds the values from the settings. Without parameters nothing
// changes; a file name or one of "dir", "sched", "zip" and "path" first sets the mode to "selected
// files", other options ("dark", the start-up's) keep it. A relative "path" folder is made
// absolute against CurrentDir, relative names against the "path" folder when one was given,
// else against CurrentDir. Later file names keep their name part only, taken in the first one's
// folder.
void ApplyRestoreCommandLine(const QStringList &Params, const QString &CurrentDir,
                             TRestoreStart &Start);
