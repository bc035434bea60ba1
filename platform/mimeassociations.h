// File associations the freedesktop way: a program's desktop entry in
// $XDG_DATA_HOME/applications, a shared-mime-info package of the types it brings in
// $XDG_DATA_HOME/mime/packages (the database refreshed by update-mime-database), and the program
// put first for its types in the default and added associations of $XDG_CONFIG_HOME/mimeapps.list.
// Removing them touches only the program's own entries: another program's association of a
// type stays as it is. Every file is written through a temporary file renamed over it.
#pragma once

#include "platform/desktopentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// A MIME type of a program's own package.
struct MimeTypeDefinition {
  QString Type;       // such as "application/x-name"
  QString Comment;    // what the desktop shows for the type
  QStringList Globs;  // file name patterns such as "*.ext"
  QByteArray Magic;   // bytes the file begins with; empty for none
};

// What a program associates, and with which entry.
struct MimeAssociation {
  QString DesktopId;  // the entry's file name, "name.desktop"
  // The program's entry; the file handed over by the desktop follows Exec as the field code %f
  // (an argument vector never holds a field code). Its MimeType key is set to Types.
  DesktopEntry Entry;
  QString PackageName;  // the package file's name without ".xml"; empty with no own types
  QList<MimeTypeDefinition> OwnTypes;
  QStringList Types;  // the types the program is put first for (its own and others)
  // the types the program is offered for: its entry names them, and "Added Associations" lists it
  // after the programs there, never as their default
  QStringList OfferedTypes;
};

// Where the association files go, and how the mime database is refreshed.
struct MimeAssociationPlaces {
  QString DataHome;    // $XDG_DATA_HOME
  QString ConfigHome;  // $XDG_CONFIG_HOME
  // Runs a tool with its argument vector (the program first) and waits for it; true when it
  // ended with 0.
  std::function<bool(const QStringList &argv)> RunTool;
};

// The files of an association.
QString DesktopEntryFile(const MimeAssociationPlaces &places, const QString &desktopId);
QString MimePackageFile(const MimeAssociationPlaces &places, const QString &packageName);
QString MimeAppsListFile(const MimeAssociationPlaces &places);

// Writes the desktop entry and the mime package, refreshes the mime database and puts the
// program first for its types. Empty text on success, else what failed.
QString RegisterMimeAssociation(const MimeAssociation &association,
                                const MimeAssociationPlaces &places);
// Takes the program out of every list of mimeapps.list, removes its desktop entry and mime
// package and refreshes the mime database. Empty text on success, else what failed (the steps
// after a failed one are still taken).
QString UnregisterMimeAssociation(const MimeAssociation &association,
                                  const MimeAssociationPlaces &places);

// The shared-mime-info package of the types.
QByteArray FormatMimePackage(const QList<MimeTypeDefinition> &types);

// The text of a mimeapps.list with desktopId put first (with) or taken out (not with) of the
// values of types in the groups "Default Applications" and "Added Associations", and added after
// the others (with; where it stands already it stays) or taken out (not with) of the values of
// offered in "Added Associations". Every other line stays as it stands; a value left empty loses
// its key.
QString EditMimeAppsList(const QString &text, const QStringList &types, const QString &desktopId,
                         bool with, const QStringList &offered = QStringList());

// Starts the program of argv (found on PATH, never through a shell) and waits for it; true when
// it ended with 0.
bool RunToolAndWait(const QStringList &argv);

}  // namespace platform
