// Desktop shortcuts that start groups unattended: a desktop entry named after the shortcut that
// runs Trovik with the group names and the start options of the shortcut form. Every group name
// is one argument of the entry's Exec= line, quoted there as the desktop rules need, so a name
// with blanks, quotes or "%" reaches Trovik's command line as it is.
#pragma once

#include "core/shellutils.h"

#include <QString>

namespace trovik {

struct TGroupShortcut {
  QString Name;     // the shown name and the file name (without ".desktop")
  QString Options;  // the argument text: the groups, then the options (starting with "/force")
  QString Program;  // Trovik's executable
  QString Icon;     // the icon's theme name or image path
  QString Comment;  // the tooltip
};

// True when Name can be a shortcut's file name in a folder: not empty, not "." or "..", no "/"
// and no control character.
bool IsShortcutName(const QString &Name);

// The file of the shortcut Name in Folder.
QString GroupShortcutFile(const QString &Folder, const QString &Name);

// Writes the shortcut into Folder (made when missing; an existing file of that name is replaced
// as a whole). Result 0 or a negative HRESULT; HResultFromWin32(ERROR_INVALID_NAME) for a name
// that IsShortcutName refuses, HResultFromWin32(ERROR_INVALID_PARAMETER) without a program.
HRESULT WriteGroupShortcut(const QString &Folder, const TGroupShortcut &Shortcut);

}  // namespace trovik
