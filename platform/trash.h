// The freedesktop trash (the desktop's recycle bin): a trash folder holds files/ with the trashed
// items and info/ with one "<name>.trashinfo" per item that records its original path
// (percent-encoded) and the local deletion time.
//
// Items on the file system of the home trash ($XDG_DATA_HOME/Trash) go there, with their absolute
// path recorded; items on another file system go to the trash of that file system's top folder
// (its mount point), with the path recorded relative to it. Nothing is ever copied between file
// systems: when no trash on the item's own file system can be used, the item stays where it is
// and the call fails.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// The home trash: <XDG data home>/Trash (default ~/.local/share/Trash); empty when unknown.
QString HomeTrashFolder();

// The calling user's trash on the file system mounted at topDir: topDir/.Trash/<uid> when
// topDir/.Trash is a folder (not a symbolic link) with the sticky bit set, otherwise
// topDir/.Trash-<uid>, which must be a folder of ours and no symbolic link. With create, missing
// trash folders and their files/ and info/ are made (mode 0700). Empty text and a Windows error
// code in error when neither can be used.
QString TopDirTrashFolder(const QString &topDir, bool create, uint32_t &error);

// Moves a file, folder or symbolic link (the link itself) into the trash. The item keeps its name
// in files/ unless that is taken, then it gets ".2", ".3", ... appended. Result: a Windows error
// code (ERROR_FILE_NOT_FOUND for a missing item, ERROR_INVALID_PARAMETER for an empty path or the
// root folder, ERROR_NOT_SUPPORTED when there is no usable trash on the item's file system).
// trashedPath, when given, receives the item's new path below files/.
uint32_t MoveToTrash(const QString &path, QString *trashedPath = nullptr);

}  // namespace platform
