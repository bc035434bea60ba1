// The file associations of the restore program, written by platform/mimeassociations.h: a
// desktop entry "mendral.desktop" in $XDG_DATA_HOME/applications, a shared-mime-info package for
// the ".gze" and ".enc" types in $XDG_DATA_HOME/mime, the program put first for those two types
// in the default and added associations of $XDG_CONFIG_HOME/mimeapps.list, and offered for gzip
// and zip files (added after the other programs there, never made their default). Removing them
// touches only our own entries: another program's association of ".gz" or ".zip" stays as it is.
#pragma once

#include "platform/mimeassociations.h"

#include <QString>
#include <QStringList>
#include <functional>

inline constexpr char RestoreDesktopId[] = "mendral.desktop";
inline constexpr char GzeMimeType[] = "application/x-quillory-gze";
inline constexpr char EncMimeType[] = "application/x-quillory-enc";
inline constexpr char GzMimeType[] = "application/gzip";
inline constexpr char ZipMimeType[] = "application/zip";

class TFileAssociations {
 public:
  // The folders default to $XDG_DATA_HOME and $XDG_CONFIG_HOME (with their standard fallbacks).
  TFileAssociations(const QString &ProgramPath, const QString &IconName);

  QString DataHome;
  QString ConfigHome;
  // Runs a tool with its argument vector (Argv[0] the program) and waits for it; true when it
  // ended with 0. Defaults to starting the program without a shell; tests may replace it.
  std::function<bool(const QStringList &Argv)> RunTool;

  // Writes the desktop entry and the mime package, refreshes the mime database, puts the program
  // first for its own types and offers it for the others. An empty text on success, else what
  // failed.
  QString Register();
  // Removes our desktop entry and mime package (and refreshes the mime database) and takes our
  // entry out of every list of mimeapps.list. An empty text on success, else what failed.
  QString Unregister();

  QString DesktopFile() const;
  QString MimePackageFile() const;
  QString MimeAppsFile() const;
  // The types the program becomes the default for (".gze", ".enc"), and those it is offered for
  // (gzip, zip).
  static QStringList MimeTypes();
  static QStringList OfferedMimeTypes();
  // What Register (Registered) or Unregister changed, for the user.
  static QString ChangeText(bool Registered);

 private:
  platform::MimeAssociationPlaces Places() const;

  QString FProgramPath;
  QString FIconName;
};
