#include "starter/groupshortcut.h"

#include "platform/winerror.h"

#include <QDir>

namespace trovik {

bool IsShortcutName(const QString &Name)
{
  if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String(".."))
    return false;
  for (const QChar c : Name)
    if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
      return false;
  return true;
}

QString GroupShortcutFile(const QString &Folder, const QString &Name)
{
  return QDir(Folder).filePath(Name + QStringLiteral(".desktop"));
}

HRESULT WriteGroupShortcut(const QString &Folder, const TGroupShortcut &Shortcut)
{
  if (!IsShortcutName(Shortcut.Name))
    return HResultFromWin32(platform::ERROR_INVALID_NAME);
  // the link routine names the entry after its file, which keeps the name and the file together
  return CreateShellLinkEx(GroupShortcutFile(Folder, Shortcut.Name), Shortcut.Program,
                           Shortcut.Icon, Shortcut.Options, QString(), Shortcut.Comment, 0, false);
}

}  // namespace trovik
