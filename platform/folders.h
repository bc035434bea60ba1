// Known folders of the user and of the running program, from the XDG base directories.
#pragma once

#include <QString>

namespace platform {

// Per-user application-data folder: $XDG_CONFIG_HOME (default ~/.config). Empty when unknown.
QString AppDataFolder();
// The user's documents and desktop folders (XDG user directories).
QString DocumentsFolder();
QString DesktopFolder();
// The folder for temporary files ($TMPDIR, default /tmp).
QString TempFolder();
// Where programs are installed for all users: /opt.
QString ProgramsFolder();
// Programs started at log-on: <XDG config home>/autostart.
QString AutostartFolder();

// Full path of the running program file (empty when it cannot be read).
QString ExecutablePath();

// The user's interface language as a locale name such as "de_DE" (from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG, as the desktop reads them); empty when none is set.
QString UserInterfaceLocale();

}  // namespace platform
