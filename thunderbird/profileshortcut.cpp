/*
 * Builds and writes the desktop shortcut for a profile's unattended backup. ProposedShortcut fills
 * in the default name, description and options. MakeProfileShortcut checks the profile key, turns
 * the trimmed name into a desktop file path, asks before replacing, prepares the backup, and only
 * then writes the entry whose arguments come from ProfileArguments.
 */
#include "thunderbird/profileshortcut.h"

#include "core/format.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"

#include <QFileInfo>

namespace zelvane {

TProfileShortcut ProposedShortcut(const QString &BackupTask, const QString &DisplayName,
                                  const QStringList &StatusOptions)
{
  TProfileShortcut shortcut;
  // completeBaseName drops the folder and the last extension: "/x/work.task" gives "Backup work".
  shortcut.Name = QStringLiteral("Backup ") + QFileInfo(BackupTask).completeBaseName();
  shortcut.Description = _("Thunderbird mail backup") + QStringLiteral(": ") + DisplayName;
  shortcut.Options = JoinArgumentText(StatusOptions);
  return shortcut;
}

bool CanPassProfileKey(const QString &Key)
{
  if (Key.isEmpty() || Key.startsWith(u'-') || Key.startsWith(u'/') || Key.endsWith(u'\\') ||
      Key.contains(u'"'))
    return false;
  // Any control character, such as a line break, rejects the key.
  for (const QChar c : Key)
    if (c.category() == QChar::Other_Control)
      return false;
  return true;
}

QString ProfileArguments(const QString &Key, const QString &Options)
{
  const QString key = JoinArgumentText({Key});
  // Options are trimmed, and empty ones give the key alone with no trailing blank.
  return Options.trimmed().isEmpty() ? key : key + u' ' + Options.trimmed();
}

QString ProfileShortcutFile(const QString &Name)
{
  // These names would name the desktop folder itself or a file outside it.
  if (Name.isEmpty() || Name == QStringLiteral(".") || Name == QStringLiteral("..") ||
      Name.contains(u'/'))
    return QString();
  for (const QChar c : Name)
    if (c.category() == QChar::Other_Control)
      return QString();
  return platform::DesktopFolder() + u'/' + Name + QStringLiteral(".desktop");
}

TShortcutResult MakeProfileShortcut(TProfileRuns &Runs, TPrompts &Prompts, const QString &Program,
                                    const QString &WorkDir, const TProfileShortcut &Shortcut)
{
  if (!CanPassProfileKey(Runs.MailProfile)) {
    Prompts.ShowError(TryFormat(_("The profile name \"%s\" cannot be passed on a command line!"),
                                {Runs.MailProfile}));
    return srFailed;
  }
  // The name is trimmed before it is checked, while messages show it as entered.
  const QString file = ProfileShortcutFile(Shortcut.Name.trimmed());
  if (file.isEmpty()) {
    Prompts.ShowError(TryFormat(_("\"%s\" is not a valid name for a shortcut!"), {Shortcut.Name}));
    return srFailed;
  }
  // Declining the replacement returns srCancelled with no error shown.
  if (platform::Exists(file) &&
      !Prompts.Confirm(TryFormat(_("Replace existing desktop shortcut \"%s\"?"), {Shortcut.Name})))
    return srCancelled;
  // The backup is prepared before the entry is written, so no shortcut is made for a task that
  // could not be saved.
  if (!Runs.PrepareBackup(Runs.Settings.BuTaskName, false))
    return srFailed;
  const HRESULT result =
      CreateShellLink(file, Program, ProfileArguments(Runs.MailProfile, Shortcut.Options), WorkDir,
                      Shortcut.Description, false);
  // A negative HRESULT means failure; its low 16 bits are passed on as the system error code.
  if (result < 0) {
    Prompts.ShowError(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") +
                      SystemErrorMessage(uint32_t(result) & 0xFFFF));
    return srFailed;
  }
  // The desktop is refreshed only after a successful write.
  RefreshDesktop();
  return srMade;
}

}  // namespace zelvane
