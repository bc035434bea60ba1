// Trovik's use of the shortcut form (dialogs/shortcutdlg.h): a desktop shortcut or a new
// scheduled task that runs groups unattended. Both start with the settings file Trovik was given
// and "Write log file" checked; the desktop shortcut offers the lock-screen box, the scheduled
// task does not (an option it already had is kept) and names its OK button "Next". GUI thread
// only.
#pragma once

#include "dialogs/shortcutdlg.h"
#include "starter/groupshortcut.h"

#include <QString>
#include <QStringList>

namespace trovik {

enum TShortcutKind { skDesktop, skScheduledTask };

// The option text both kinds start with: "ini" with IniPath when it is set, then "logmode" 1.
QString PresetShortcutOptions(const QString &IniPath);

// Fills Dialog for Kind with the groups offered, an empty name and PresetShortcutOptions.
void LoadShortcutDialog(TShortcutDialog &Dialog, TShortcutKind Kind, const QStringList &Groups,
                        const QString &IniPath);
// LoadShortcutDialog, the modal loop and, on OK, the name and the option text (the selected
// groups first); true for OK.
bool ExecuteShortcutDialog(TShortcutDialog &Dialog, TShortcutKind Kind, const QStringList &Groups,
                           const QString &IniPath, QString &Name, QString &Options);

// Writes the desktop shortcut into Folder: an existing one of that name is replaced only after
// Yes to the question; a failure is shown. True when it was written.
bool CreateDesktopShortcut(const QString &Folder, const TGroupShortcut &Shortcut);

}  // namespace trovik
