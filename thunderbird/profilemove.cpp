#include "thunderbird/profilemove.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/winerror.h"
#include "thunderbird/profileruns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace zelvane {

namespace {

const QString RecordSection = QStringLiteral("Move");

QString WithoutDelimiter(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

// Path with its symbolic links resolved as far as it exists; the missing rest is kept.
QString RealPath(const QString &Path)
{
  const QString clean =
      QDir::cleanPath(QDir::isAbsolutePath(Path) ? Path : QDir::current().absoluteFilePath(Path));
  QString existing = clean, rest;
  while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
    rest = QStringLiteral("/") + QFileInfo(existing).fileName() + rest;
    existing = GetParentDirectory(existing);
  }
  const QString real = QFileInfo(existing).canonicalFilePath();
  return QDir::cleanPath((real.isEmpty() ? existing : real) + rest);
}

// Dir is Path or lies above it.
bool Holds(const QString &Dir, const QString &Path) { return IsSubDirectory(Dir, Path); }

bool SameFileSystem(const QString &Source, const QString &TargetFolder)
{
  platform::FileStatus from, to;
  return platform::ReadFileStatus(platform::NativeFileName(Source), false, from) == 0 &&
         platform::ReadFileStatus(platform::NativeFileName(TargetFolder), true, to) == 0 &&
         from.Device == to.Device;
}

// The hidden folders a whole copy to Target was being built in.
QStringList HiddenCopies(const QString &Target)
{
  const QString prefix = WholeCopyPrefix(Target);
  const QFileInfo info(prefix);
  QStringList found;
  const QDir folder(info.path());
  for (const QString &name :
       folder.entryList({info.fileName() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    found << folder.filePath(name);
  return found;
}

bool RemoveFolder(const QString &Folder)
{
  return !QFileInfo::exists(Folder) || ShellDeleteItem(nullptr, Folder, false, true) == 0;
}

void WriteRecord(const QString &Name, const QString &Key, const QString &Source,
                 const QString &Target)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Name, true);
  ini.WriteString(RecordSection, QStringLiteral("Profile"), Key);
  ini.WriteString(RecordSection, QStringLiteral("Source"), Source);
  ini.WriteString(RecordSection, QStringLiteral("Target"), Target);
  ini.UpdateFile();
}

}  // namespace

QString TargetProblem(const TThunderbirdProfiles &Profiles, const QString &Key,
                      const QString &Target, TTargetUse Use)
{
  const QString target = RealPath(Target);
  const QString thunderbird = RealPath(Profiles.TbApp);
  if (Holds(target, thunderbird))
    return TryFormat(_("\"%s\" is Thunderbird's own folder or holds it:\r\nthe profile cannot go "
                       "there."),
                     {Target});
  const TProfileList &list = Profiles.ProfileList;
  for (int i = 0; i < list.Count(); ++i) {
    const QString folder = RealPath(list.Profile(i).FullPath);
    const QString name = list.GetProfileName(list.Key(i));
    if (list.Key(i) == Key) {
      if (Holds(target, folder) && target != folder)
        return TryFormat(_("\"%s\" holds the folder of the profile itself."), {Target});
      continue;
    }
    if (Holds(folder, target))
      return TryFormat(_("\"%s\" is or lies inside the folder of the profile \"%s\"."),
                       {Target, name});
    if (Holds(target, folder))
      return TryFormat(_("\"%s\" holds the folder of the profile \"%s\"."), {Target, name});
  }
  if (Use == tuMove && QFileInfo::exists(Target) && !IsEmptyDirectory(Target))
    return TryFormat(_("\"%s\" is not empty: a profile can only be moved to a new or empty "
                       "folder."),
                     {Target});
  return QString();
}

QString MoveRecordName(const QString &TbApp)
{
  return AddPathDelimiter(TbApp) + QStringLiteral(".zelvane-move.ini");
}

bool MoveProfileFolder(const QString &TbApp, const QString &Key, const QString &Source,
                       const QString &Target, const std::function<bool()> &Repoint,
                       const std::function<bool(const QString &File)> &Copied, QString &Error)
{
  const QString source = WithoutDelimiter(Source), target = WithoutDelimiter(Target);
  const QString parent = GetParentDirectory(target);
  if (!QDir().mkpath(parent)) {
    Error = TryFormat(_("Could not create directory:\r\n\"%s\""), {parent});
    return false;
  }
  const QString record = MoveRecordName(TbApp);
  try {
    WriteRecord(record, Key, source, target);
  } catch (const EWriteError &error) {
    Error = error.Message();
    return false;
  }
  const bool made = !QFileInfo::exists(target);
  // Target is missing or empty: it is given back as it was.
  const auto undoTarget = [&] {
    if (!made)
      QDir().mkdir(target);
  };
  const auto failed = [&](const QString &Text) {
    Error = TryFormat(_("Error moving mail data from \"%s\"\r\nto \"%s\""), {source, target}) +
            QStringLiteral("\r\n") + Text;
    QFile::remove(record);
    return false;
  };

  if (SameFileSystem(source, parent)) {
    // One rename: the profile is at one place or the other, never in between.
    if (!made)
      QDir().rmdir(target);
    if (!QDir().rename(source, target)) {
      undoTarget();
      return failed(_("The folder could not be renamed."));
    }
    if (!Repoint()) {
      QDir().rename(target, source);
      undoTarget();
      Error.clear();
      QFile::remove(record);
      return false;
    }
    QFile::remove(record);
    return true;
  }

  // Across file systems: enough room first, then a whole copy.
  uint64_t needed = 0;
  if (!FolderDiskUsage(source, needed))
    return failed(TryFormat(_("The folder \"%s\" cannot be read completely."), {source}));
  const uint64_t margin = std::max<uint64_t>(needed / 20, 4u << 20);
  const QStorageInfo volume(parent);
  if (volume.isValid() && uint64_t(volume.bytesAvailable()) < needed + margin)
    return failed(TryFormat(_("Not enough free space in \"%s\": the profile needs %s, %s are "
                              "free."),
                            {parent, FormatByteSize(qint64(needed + margin), false, true),
                             FormatByteSize(volume.bytesAvailable(), false, true)}));
  const uint32_t copyError = CopyFolderWhole(source, target, Copied);
  if (copyError != 0)
    return failed(copyError == platform::ERROR_CANCELLED ? _("The move was cancelled.")
                                                         : SystemErrorMessage(copyError));
  if (!Repoint()) {
    RemoveFolder(target);
    undoTarget();
    Error.clear();
    QFile::remove(record);
    return false;
  }
  // profiles.ini names the copy: the old folder goes.
  if (!RemoveFolder(source)) {
    Error = TryFormat(_("The mail data were moved to \"%s\", but the old folder \"%s\" could not "
                        "be removed completely."),
                      {target, source});
    QFile::remove(record);
    return true;
  }
  QFile::remove(record);
  return true;
}

// ---- The runs -------------------------------------------------------------------------------

QString RestoreErrorText(int Code)
{
  switch (Code) {
    case 4:
      return _("Errors during restore");
    case 5:
      return _("The restore was aborted by the user or due to an error");
    default:
      return BackupErrorText(Code);
  }
}

bool TProfileRuns::Move()
{
  if (!FPrompts.Confirm(_("Move mail data of the selected profile to a different location?")))
    return false;
  if (!WaitForThunderbird(_("Please close the running Thunderbird application\r\nand then click "
                            "\"Continue\" ") +
                              _("to move mail data!"),
                          _("Thunderbird is still running - ") + _("cannot move mail data!")))
    return false;

  QString proposal = Settings.UserPath + QStringLiteral("Mail");
  if (SamePathName(proposal, MailDir))
    proposal = Settings.UserPath;
  QString folder = proposal;
  if (!FPrompts.SelectNewFolder(_("Select new mail folder"),
                                FProfiles.TbApp + QStringLiteral("Profiles"), folder))
    return false;
  folder = WithoutDelimiter(folder);
  const QString source = WithoutDelimiter(MailDir);
  if (SamePathName(folder, source)) {
    FPrompts.ShowError(_("The source directory is the same as the destination directory") +
                       QStringLiteral(":\r\n") + folder);
    return false;
  }
  // A folder inside the mail folder would be moved into itself.
  if (IsSubDirectory(source, folder)) {
    FPrompts.ShowError(_("The destination directory lies inside the source directory") +
                       QStringLiteral(":\r\n") + folder);
    return false;
  }
  const QString problem = TargetProblem(FProfiles, MailProfile, folder, tuMove);
  if (!problem.isEmpty()) {
    FPrompts.ShowError(problem);
    return false;
  }

  // Thunderbird finds the profile in use while it moves, and opens neither of its folders.
  const platform::RecordLock hold(source + QStringLiteral("/.parentlock"));
  if (!hold.Taken()) {
    FPrompts.ShowError(_("Thunderbird is still running - ") + _("cannot move mail data!"));
    return false;
  }
  QString error;
  const auto repoint = [&] {
    MailDir = folder;
    if (UpdateProfilesIni())
      return true;
    // profiles.ini may have been written while installs.ini was not: it decides.
    FProfiles.GetProfiles();
    return SamePathName(FProfiles.ProfileList.GetFullPath(MailProfile), folder);
  };
  if (!MoveProfileFolder(FProfiles.TbApp, MailProfile, source, folder, repoint, MoveCopied,
                         error)) {
    MailDir = source;
    FProfiles.GetProfiles();
    if (MailDirChanged)
      MailDirChanged();
    if (!error.isEmpty())
      FPrompts.ShowError(error);
    return false;
  }
  MailDir = folder;
  Changed = true;
  if (!error.isEmpty())
    FPrompts.ShowError(error);
  FPrompts.ShowInfo(TryFormat(_("Mail data successfully moved to:\r\n\"%s\""),
                              {FProfiles.ProfileList.GetPathName(MailProfile)}));
  return true;
}

bool TProfileRuns::SelectRestoreTarget(const QString &Title, const QStringList &Buttons,
                                       QString &Folder, bool &Clear)
{
  for (;;) {
    if (!FPrompts.SelectNewFolder(_("Select directory to which to restore files"),
                                  Settings.UserPath, Folder))
      return false;
    Folder = WithoutDelimiter(Folder);
    const QString problem = TargetProblem(FProfiles, MailProfile, Folder, tuRestore);
    if (!problem.isEmpty()) {
      FPrompts.ShowError(problem);
      continue;
    }
    if (!QDir().mkpath(Folder)) {
      FPrompts.ShowError(TryFormat(_("Could not create directory:\r\n\"%s\""), {Folder}));
      continue;
    }
    Clear = false;
    if (IsEmptyDirectory(Folder))
      return true;  // nothing there to clear
    // A folder Zelvane did not make is cleared only when the user asks for it.
    const int again = FPrompts.Choose(
        Title, TryFormat(_("The selected directory \"%s\" is not empty!"), {Folder}), Buttons, 0,
        _("Clear directory completely prior to restoring?"), Clear);
    if (again < 0)
      return false;
    if (again == 1)
      return true;
  }
}

void TProfileRuns::CheckInterruptedMove()
{
  const QString record = MoveRecordName(FProfiles.TbApp);
  if (!QFileInfo::exists(record))
    return;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(record);
  const QString key = ini.ReadString(RecordSection, QStringLiteral("Profile"), QString());
  const QString source = ini.ReadString(RecordSection, QStringLiteral("Source"), QString());
  const QString target = ini.ReadString(RecordSection, QStringLiteral("Target"), QString());
  if (source.isEmpty() || target.isEmpty()) {
    QFile::remove(record);
    return;
  }
  FProfiles.GetProfiles();
  const QString named = FProfiles.ProfileList.GetFullPath(key);
  const QString display = FProfiles.ProfileList.GetProfileName(key);
  const QString head =
      TryFormat(_("A move of the mail profile \"%s\" from \"%s\" to \"%s\" was interrupted."),
                {display, source, target});
  QStringList leftovers = HiddenCopies(target);

  if (SamePathName(named, target)) {
    // profiles.ini names the new folder: what is left of the old one is not needed.
    if (QFileInfo::exists(source))
      leftovers << source;
  } else if (QFileInfo(source).isDir()) {
    // profiles.ini still names the old folder, which is whole: a copy at the target is ours.
    if (QFileInfo(target).isDir() && !IsEmptyDirectory(target) &&
        TargetProblem(FProfiles, key, target, tuRestore).isEmpty())
      leftovers << target;
  } else if (QFileInfo(target).isDir() && !IsEmptyDirectory(target)) {
    // Renamed, but profiles.ini was not rewritten: the profile is whole at the target.
    if (FPrompts.Confirm(head + QStringLiteral("\r\n") +
                         TryFormat(_("The profile is whole in \"%s\", but Thunderbird still "
                                     "looks for it in \"%s\".\r\nPoint the profile to \"%s\" "
                                     "now?"),
                                   {target, source, target}))) {
      // The profile's entry is not listed while its folder is missing: it is written directly.
      const QString section = FProfiles.ProfileSection(key);
      TUnicodeIniFile tb = TUnicodeIniFile::CreateForRewrite(FProfiles.TbProf, FProfiles.TbEnc);
      for (const QString &name : tb.ReadSections())
        if (tb.ReadString(name, QStringLiteral("Name"), QString()) == key ||
            name.compare(section, Qt::CaseInsensitive) == 0) {
          tb.WriteInteger(name, QStringLiteral("IsRelative"), 0);
          tb.WriteString(name, QStringLiteral("Path"), target);
        }
      try {
        tb.UpdateFile();
        QFile::remove(record);
        FProfiles.GetProfiles();
      } catch (const EWriteError &error) {
        FPrompts.ShowError(error.Message());
      }
    }
    return;
  }

  if (leftovers.isEmpty()) {
    QFile::remove(record);
    return;
  }
  const QString where = SamePathName(named, target) ? target : source;
  if (!FPrompts.Confirm(head + QStringLiteral("\r\n") +
                        TryFormat(_("The profile is whole in \"%s\", where Thunderbird finds it. "
                                    "Left over from the move:\r\n%s\r\nRemove what is left "
                                    "over now?"),
                                  {where, leftovers.join(QStringLiteral("\r\n"))}))) {
    FPrompts.ShowInfo(
        _("The folders stay as they are; remove them yourself when you no longer "
          "need them. Zelvane asks again at its next start."));
    return;
  }
  QStringList kept;
  for (const QString &folder : leftovers)
    if (!RemoveFolder(folder))
      kept << folder;
  if (kept.isEmpty())
    QFile::remove(record);
  else
    FPrompts.ShowError(
        TryFormat(_("Could not remove:\r\n%s"), {kept.join(QStringLiteral("\r\n"))}));
}

}  // namespace zelvane
