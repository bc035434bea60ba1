/*
 * Fills the shared shortcut dialog either for a desktop shortcut or for a scheduled task, runs it
 * modally and hands back the name and option text the user chose. Separately, it writes a desktop
 * shortcut into a folder, asking before it replaces one of the same name. LoadShortcutDialog must
 * run before exec, and Collect is called only after OK.
 */
#include "starter/shortcutdlg.h"

#include "core/delimitedtext.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"
#include "dialogs/startoptions.h"
#include "platform/diskfiles.h"

#include <QFileInfo>

namespace trovik {

QString PresetShortcutOptions(const QString &IniPath)
{
  return TStartOptions{.WriteLog = true, .IniPath = IniPath}.BuildOptions();
}

void LoadShortcutDialog(TShortcutDialog &Dialog, TShortcutKind Kind, const QStringList &Groups,
                        const QString &IniPath)
{
  const bool desktop = Kind == skDesktop;
  // Both kinds get the group list as one comma text and an empty name. Only the desktop kind gets
  // the lock-screen flag, and only the task kind gets a button caption.
  Dialog.Load(desktop ? _("Create Desktop shortcut") : _("Create Scheduled Task"),
              desktop ? _("Name of shortcut:") : _("Name of task:"), desktop, ToCommaText(Groups),
              QString(), PresetShortcutOptions(IniPath), desktop ? QString() : _("Next"));
}

bool ExecuteShortcutDialog(TShortcutDialog &Dialog, TShortcutKind Kind, const QStringList &Groups,
                           const QString &IniPath, QString &Name, QString &Options)
{
  LoadShortcutDialog(Dialog, Kind, Groups, IniPath);
  PlaceForm(&Dialog, DefaultPos);
  if (Dialog.exec() != QDialog::Accepted)
    return false;
  Dialog.Collect(Name, Options);
  return true;
}

bool CreateDesktopShortcut(const QString &Folder, const TGroupShortcut &Shortcut)
{
  // The question is asked only when the file already exists; No returns false with nothing
  // written.
  if (platform::Exists(GroupShortcutFile(Folder, Shortcut.Name)) &&
      !ConfirmDialog(
          TryFormat(_("Replace existing desktop shortcut \"%s\"?"), {ReadableName(Shortcut.Name)})))
    return false;
  const HRESULT result = WriteGroupShortcut(Folder, Shortcut);
  // A non-negative HRESULT is success. A negative one is passed as its unsigned bit pattern to
  // SystemErrorMessage for the text shown.
  if (result >= 0)
    return true;
  ErrorDialog(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") +
              SystemErrorMessage(uint32_t(result)));
  return false;
}

}  // namespace trovik
