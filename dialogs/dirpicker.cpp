/*
 * The widget-free half of the folder picker: the settings section and folder history, the start
 * folder with its root, the mounted volumes, the free-space text and deleting a folder. The
 * functions share no state. LoadDirDialogSettings and SaveDirDialogSettings use the same keys
 * ("History0" onward, "Top", "Left", "Height", "DirWidth", "FileWidth", "Fileview"), so what one
 * writes the other reads back.
 */
#include "dialogs/dirpicker.h"

#include "core/format.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/translation.h"
#include "engine/files/fileprops.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "platform/trash.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace {

const QString HistoryPrefix = QStringLiteral("History");

// Path without a trailing "/" (the root stays "/").
QString Bare(const QString &Path)
{
  // cleanPath also collapses repeated separators and resolves "." and "..", so "/a//b/../c/"
  // becomes "/a/c".
  QString path = QDir::cleanPath(Path);
  return path;
}

bool IsBelow(const QString &Folder, const QString &Path)
{
  // An empty Folder is never a parent, so a personal root without a path claims no folder.
  return !Folder.isEmpty() && IsSubDirectory(Bare(Folder), Bare(Path));
}

}  // namespace

void AddDirToHistory(QStringList &History, const QString &Dir)
{
  // The list is capped at DirHistoryLength, and paths that differ only in case are kept as
  // separate entries.
  AddToHistory(History, Dir, DirHistoryLength, Qt::CaseSensitive);
}

void RemoveDirFromHistory(QStringList &History, const QString &Dir)
{
  History.removeAll(Dir);
}

bool LoadDirDialogSettings(const QString &IniName, const QString &Section,
                           TDirDialogSettings &Settings)
{
  // On false, Settings is left untouched, so the caller keeps its defaults.
  if (Section.isEmpty() || !platform::IsFile(IniName))
    return false;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  // Keys History0 to History(DirHistoryLength-1) are read, and empty ones are skipped, so gaps
  // close up.
  Settings.History.clear();
  for (int i = 0; i < DirHistoryLength; ++i) {
    const QString dir = ini.ReadString(Section, HistoryPrefix + QString::number(i), QString());
    if (!dir.isEmpty())
      Settings.History << dir;
  }
  // Top falls back to 0 and FileView to false. Left, Height and the widths fall back to the values
  // already in Settings.
  Settings.Top = ini.ReadInteger(Section, QStringLiteral("Top"), 0);
  Settings.Left = ini.ReadInteger(Section, QStringLiteral("Left"), Settings.Left);
  Settings.Height = ini.ReadInteger(Section, QStringLiteral("Height"), Settings.Height);
  Settings.DirWidth = ini.ReadInteger(Section, QStringLiteral("DirWidth"), Settings.DirWidth);
  Settings.FileWidth = ini.ReadInteger(Section, QStringLiteral("FileWidth"), Settings.FileWidth);
  Settings.FileView = ini.ReadBool(Section, QStringLiteral("Fileview"), false);
  return true;
}

void SaveDirDialogSettings(const QString &IniName, const QString &Section,
                           const TDirDialogSettings &Settings)
{
  if (IniName.isEmpty() || Section.isEmpty())
    return;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  // Erasing the section first drops History keys left over from a longer earlier list.
  ini.EraseSection(Section);
  SaveHistoryToIni(ini, Section, HistoryPrefix, false, Settings.History, DirHistoryLength, false);
  ini.WriteInteger(Section, QStringLiteral("Top"), Settings.Top);
  ini.WriteInteger(Section, QStringLiteral("Left"), Settings.Left);
  ini.WriteInteger(Section, QStringLiteral("Height"), Settings.Height);
  ini.WriteInteger(Section, QStringLiteral("DirWidth"), Settings.DirWidth);
  ini.WriteInteger(Section, QStringLiteral("FileWidth"), Settings.FileWidth);
  ini.WriteBool(Section, QStringLiteral("Fileview"), Settings.FileView);
  ini.UpdateFile();
}

QString DirRootFolder(TDirRoot Root)
{
  switch (Root) {
    case drHome:
      return platform::HomeFolder();
    case drDesktop:
      return platform::DesktopFolder();
    case drDocuments:
      return platform::DocumentsFolder();
    case drComputer:
      return QStringLiteral("/");
    // A volume has no fixed folder, so it gives an empty string and the caller supplies the folder
    // itself.
    case drVolume:
      break;
  }
  return QString();
}

TStartFolder ResolveStartFolder(const QString &Dir, const QString &DefaultDir)
{
  TStartFolder start;
  // An empty Dir takes DefaultDir. When both are empty, the desktop is used with the drDesktop
  // root if it exists. A missing folder such as "/tmp/gone" falls back to documents, then home.
  start.Dir = Dir.isEmpty() ? DefaultDir : Dir;
  if (start.Dir.isEmpty()) {
    start.Dir = DirRootFolder(drDesktop);
    start.Root = drDesktop;
    if (platform::IsFolder(start.Dir))
      return start;
    start.Dir.clear();
  }
  if (!platform::IsFolder(start.Dir)) {
    start.Dir = DirRootFolder(drDocuments);
    if (!platform::IsFolder(start.Dir))
      start.Dir = platform::HomeFolder();
  }
  start.Dir = Bare(start.Dir);
  // The narrowest of the personal roots that holds the folder.
  start.Root = drComputer;
  // Later matches overwrite earlier ones, so a deeper personal root wins. With home "/home/u" and
  // documents "/home/u/Documents", the folder "/home/u/Documents/x" gets drDocuments. A root that
  // resolves to "/" is skipped so it cannot mask drComputer.
  for (const TDirRoot root : {drHome, drDocuments, drDesktop})
    if (IsBelow(DirRootFolder(root), start.Dir) && DirRootFolder(root) != QStringLiteral("/"))
      start.Root = root;
  return start;
}

QStringList MountedVolumeFolders()
{
  QStringList folders;
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady())
      continue;
    // A volume under /proc, /sys, /dev, /run or /boot is hidden, except media under /run/media.
    // Apart from "/", only volumes whose device starts with "/dev/" are listed.
    const bool hidden = [&] {
      for (const char *system : {"/proc", "/sys", "/dev", "/run", "/boot"})
        if (IsSubDirectory(QLatin1String(system), root))
          return !IsSubDirectory(QStringLiteral("/run/media"), root);
      return false;
    }();
    if (root == QStringLiteral("/") || (!hidden && volume.device().startsWith("/dev/")))
      folders << root;
  }
  folders.removeDuplicates();
  std::sort(folders.begin(), folders.end());
  return folders;
}

bool IsSelectableFolder(const QString &Text) { return !Text.isEmpty() && platform::IsFolder(Text); }

QString FreeSpaceText(const QString &Dir)
{
  if (Dir.isEmpty())
    return QString();
  int64_t free = 0, total = 0;
  // A failed query or a zero total gives empty text.
  if (!platform::FileSystemSpace(Dir, free, total) || total <= 0)
    return QString();
  return FormatByteSize(free, false, true) + D_(" free of ") + FormatByteSize(total, false, true);
}

TFolderDeletion DeleteFolder(const QString &Dir, bool ToTrash)
{
  TFolderDeletion result;
  const QString dir = Bare(Dir);
  const QString failed = TryFormat(D_("Error deleting directory:\r\n%s!"), {dir});
  // Empty paths, the file-system root and anything that is not a folder are refused before any
  // deletion.
  if (dir.isEmpty() || dir == QStringLiteral("/") ||
      platform::KindOf(dir, false) != platform::DiskKind::Folder) {
    result.Message = failed;
    return result;
  }
  if (ToTrash) {
    // MoveToTrash reports success with 0.
    result.Ok = platform::MoveToTrash(dir) == 0;
    result.Message = result.Ok ? TryFormat(D_("%s moved to Recycle Bin!"), {dir}) : failed;
    return result;
  }
  int errors = 0;
  DeleteDirTreeEx(dir, QString(), true, result.Dirs, result.Files, errors);
  // Success needs no errors and the folder gone; the counts of deleted folders and files fill the
  // message.
  result.Ok = errors == 0 && !platform::Exists(dir);
  result.Message =
      result.Ok ? TryFormat(D_("%u directories with %u files deleted!"),
                            {qint64(result.Dirs), qint64(result.Files)})
                : failed;
  return result;
}
