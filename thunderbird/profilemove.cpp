#include "thunderbird/profilemove.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "platform/mounts.h"
#include "platform/winerror.h"
#include "thunderbird/profilerestore.h"
#include "thunderbird/profileruns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace zelvane {

namespace {

const QString RecordSection = QStringLiteral("Move");

// Path with its symbolic links resolved as far as it exists; the missing rest is kept.
QString RealPath(const QString &Path)
{
  return platform::MountLookupPath(AbsoluteCleanPath(Path));
}

// Dir is Path or lies above it.
bool Holds(const QString &Dir, const QString &Path) { return IsSubDirectory(Dir, Path); }

bool SameFileSystem(const QString &Source, const QString &TargetFolder)
{
  platform::FileStatus from, to;
  return platform::StatusOf(Source, from, false) && platform::StatusOf(TargetFolder, to) &&
         from.Device == to.Device;
}

// The hidden folders a whole copy to Target was being built in: real folders (no links) whose
// name is the copy's prefix followed by its twelve random letters and digits.
QStringList HiddenCopies(const QString &Target)
{
  const QString prefix = WholeCopyPrefix(Target);
  const QString folder = GetParentDirectory(prefix), leaf = LeafOf(prefix);
  static const QRegularExpression tail(QStringLiteral("^[a-z0-9]{12}$"));
  QStringList found;
  for (const platform::DiskEntry &entry : platform::FolderEntries(folder, platform::lfFolders)) {
    if (!entry.IsLink && entry.Name.startsWith(leaf) &&
        tail.match(entry.Name.mid(leaf.size())).hasMatch())
      found << AddPathDelimiter(folder) + entry.Name;
  }
  return found;
}

// Why Folder may not be removed as a leftover of a move, empty when it may: it is Thunderbird's
// folder or lies above it, or it is, holds or lies inside the folder of a listed profile.
QString LeftoverProblem(const TThunderbirdProfiles &Profiles, const QString &Folder)
{
  const QString folder = RealPath(Folder);
  if (Holds(folder, RealPath(Profiles.TbApp)))
    return TryFormat(_("\"%s\" is Thunderbird's own folder or holds it."), {Folder});
  const TProfileList &list = Profiles.ProfileList;
  for (int i = 0; i < list.Count(); ++i) {
    const QString profile = RealPath(list.Profile(i).FullPath);
    if (Holds(folder, profile) || Holds(profile, folder))
      return TryFormat(_("\"%s\" is, holds or lies in the folder of the profile \"%s\"."),
                       {Folder, list.MessageName(list.Key(i))});
  }
  return QString();
}

// True when the file Part holds the first bytes of the file Whole (all of them or fewer).
bool BeginningOf(const QString &Part, const QString &Whole)
{
  QFile part, whole;
  if (platform::FileSize(Part) > platform::FileSize(Whole) ||
      !platform::OpenFile(part, Part, QIODevice::ReadOnly) ||
      !platform::OpenFile(whole, Whole, QIODevice::ReadOnly))
    return false;
  constexpr qint64 Block = 1 << 16;
  while (!part.atEnd()) {
    const QByteArray bytes = part.read(Block);
    if (bytes.isEmpty() || whole.read(bytes.size()) != bytes)
      return false;
  }
  return true;
}

// How HeldByCopy takes a file that differs from its counterpart.
enum THeldFiles {
  hfWhole,  // never: the file is the same size with the same modification time
  hfCut,    // also when it holds the counterpart's first bytes (a copy cut short in it)
};

// True when every entry below Folder is in Copy too, of the same kind, files with the same size
// and modification time (as a whole copy leaves them): Folder holds nothing the copy lacks.
bool HeldByCopy(const QString &Folder, const QString &Copy, THeldFiles Files = hfWhole)
{
  for (const platform::DiskEntry &entry : platform::FolderEntries(Folder)) {
    const QString path = Folder + u'/' + entry.Name, copy = Copy + u'/' + entry.Name;
    const bool copyIsLink = platform::IsLink(copy);
    if (entry.IsLink) {
      if (!copyIsLink || platform::LinkTarget(copy) != platform::LinkTarget(path))
        return false;
    } else if (entry.Kind == platform::DiskKind::Folder) {
      // Links are compared as links above, never followed into.
      if (copyIsLink || !platform::IsFolder(copy) || !HeldByCopy(path, copy, Files))
        return false;
    } else if (copyIsLink || !platform::IsFile(copy)) {
      return false;
    } else if (platform::FileSize(copy) != entry.Size ||
               platform::WriteTime(copy).toSecsSinceEpoch() != entry.WriteTime.toSecsSinceEpoch()) {
      if (Files != hfCut || !BeginningOf(path, copy))
        return false;
    }
  }
  return true;
}

// Why the folder Source of the profile Key cannot be moved, as a message; empty when it can.
// Another listed profile whose folder is Source too (two entries of profiles.ini with one Path,
// or a link to it) or lies inside it would be left naming a folder that no longer exists.
// Symbolic links are resolved first.
QString SourceProblem(const TThunderbirdProfiles &Profiles, const QString &Key,
                      const QString &Source)
{
  const QString source = RealPath(Source);
  const TProfileList &list = Profiles.ProfileList;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Key(i) == Key)
      continue;
    const QString folder = RealPath(list.Profile(i).FullPath);
    if (!Holds(source, folder))
      continue;
    const QString name = list.MessageName(list.Key(i));
    const QString why =
        folder == source
            ? TryFormat(_("The folder \"%s\" is also the folder of the profile \"%s\"."),
                        {Source, name})
            : TryFormat(_("The folder \"%s\" holds the folder of the profile \"%s\"."),
                        {Source, name});
    return why + QStringLiteral("\r\n") +
           _("Moving it would leave that profile naming a folder that no longer exists: the "
             "mail data were not moved.");
  }
  return QString();
}

bool RemoveFolder(const QString &Folder)
{
  return !platform::Exists(Folder) || ShellDeleteItem(nullptr, Folder, false, true) == 0;
}

// What a move does with the profile folder Link that is a link to Data.
QString LinkedProfileText(const QString &Link, const QString &Data)
{
  return TryFormat(_("The profile folder \"%s\" is a link to \"%s\": the mail data there are "
                     "moved, and the link is removed."),
                   {Link, Data});
}

// Moves Folder to the trash; empty when done, else why not.
QString TrashFolder(const QString &Folder)
{
  if (!platform::ExistsAsIs(Folder))
    return QString();
  const HRESULT result = ShellDeleteItem(nullptr, Folder, true, true);
  return result == 0 ? QString() : SystemErrorMessage(uint32_t(result));
}

// As a file of the user's alone (where a later start believes it: RecordWriteRefusal).
void WriteRecord(const QString &Name, const QString &Key, const QString &Source,
                 const QString &Target)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Name, true, true);
  ini.WriteString(RecordSection, QStringLiteral("Profile"), TextToIniLine(Key));
  ini.WriteString(RecordSection, QStringLiteral("Source"), TextToIniLine(Source));
  ini.WriteString(RecordSection, QStringLiteral("Target"), TextToIniLine(Target));
  ini.UpdateFile();
}

}  // namespace

QString TargetProblem(const TThunderbirdProfiles &Profiles, const QString &Key,
                      const QString &Target, TTargetUse Use)
{
  // profiles.ini names a folder on one line.
  bool relative = false;
  const QString named = ProfilesIniPath(Profiles.TbApp, Target, relative);
  if (named.contains(u'\n') || named.contains(u'\r'))
    return TryFormat(_("\"%s\" cannot take the profile: Thunderbird cannot find a profile in a "
                       "folder whose path holds a line break."),
                     {ReadableName(Target)});
  const QString target = RealPath(Target);
  const QString thunderbird = RealPath(Profiles.TbApp);
  if (Holds(target, thunderbird))
    return TryFormat(_("\"%s\" is Thunderbird's own folder or holds it:\r\nthe profile cannot go "
                       "there."),
                     {Target});
  const TProfileList &list = Profiles.ProfileList;
  for (int i = 0; i < list.Count(); ++i) {
    const QString folder = RealPath(list.Profile(i).FullPath);
    const QString name = list.MessageName(list.Key(i));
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
  if (Use == tuMove && platform::Exists(Target) && !IsEmptyDirectory(Target))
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
  const QString source = StripPathDelimiter(Source), target = StripPathDelimiter(Target);
  const QString parent = GetParentDirectory(target);
  if (!platform::MakeFolders(parent)) {
    Error = TryFormat(_("Could not create directory:\r\n\"%s\""), {parent});
    return false;
  }
  const QString record = MoveRecordName(TbApp);
  if (const QString why = RecordWriteRefusal(record); !why.isEmpty()) {
    Error = TryFormat(_("The record of the move cannot be written in \"%s\": %s"),
                      {GetParentDirectory(record), why});
    return false;
  }
  try {
    WriteRecord(record, Key, source, target);
  } catch (const EWriteError &error) {
    Error = error.Message();
    return false;
  }
  const bool made = !platform::Exists(target);
  // Target is missing or empty: it is given back as it was.
  const auto undoTarget = [&] {
    if (!made)
      platform::MakeFolder(target);
  };
  const auto failed = [&](const QString &Text) {
    Error = TryFormat(_("Error moving mail data from \"%s\"\r\nto \"%s\""), {source, target}) +
            QStringLiteral("\r\n") + Text;
    platform::RemoveFile(record);
    return false;
  };

  if (SameFileSystem(source, parent)) {
    // One rename: the profile is at one place or the other, never in between.
    if (!made)
      platform::RemoveFolder(target);
    if (!platform::Rename(source, target)) {
      undoTarget();
      return failed(_("The folder could not be renamed."));
    }
    if (!Repoint()) {
      platform::Rename(target, source);
      undoTarget();
      Error.clear();
      platform::RemoveFile(record);
      return false;
    }
    platform::RemoveFile(record);
    return true;
  }

  // Across file systems: enough room first, then a whole copy.
  uint64_t needed = 0;
  if (!FolderDiskUsage(source, needed))
    return failed(TryFormat(_("The folder \"%s\" cannot be read completely."), {source}));
  const uint64_t margin = std::max<uint64_t>(needed / 20, 4u << 20);
  int64_t free = 0, total = 0;
  if (platform::FileSystemSpace(parent, free, total) && uint64_t(free) < needed + margin)
    return failed(TryFormat(_("Not enough free space in \"%s\": the profile needs %s, %s are "
                              "free."),
                            {parent, FormatByteSize(qint64(needed + margin), false, true),
                             FormatByteSize(free, false, true)}));
  const uint32_t copyError = CopyFolderWhole(source, target, Copied);
  if (copyError != 0)
    return failed(copyError == platform::ERROR_CANCELLED ? _("The move was cancelled.")
                                                         : SystemErrorMessage(copyError));
  if (!Repoint()) {
    RemoveFolder(target);
    undoTarget();
    Error.clear();
    platform::RemoveFile(record);
    return false;
  }
  // profiles.ini names the copy: the old folder goes.
  if (!RemoveFolder(source)) {
    Error = TryFormat(_("The mail data were moved to \"%s\", but the old folder \"%s\" could not "
                        "be removed completely."),
                      {target, source});
    platform::RemoveFile(record);
    return true;
  }
  platform::RemoveFile(record);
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
  const QString source = StripPathDelimiter(MailDir);
  // A profile folder that is a link to the mail kept elsewhere: the data it points to are moved
  // (renaming the link would leave them where they are), and the link goes once profiles.ini
  // names the new folder.
  const bool linked = platform::IsLink(source);
  const QString data = linked ? platform::CanonicalPath(source) : source;
  QString question = _("Move mail data of the selected profile to a different location?");
  if (linked) {
    if (data.isEmpty() || !platform::IsFolder(data)) {
      FPrompts.ShowError(TryFormat(_("The profile folder \"%s\" is a link to \"%s\", which is "
                                     "not a folder: there are no mail data to move."),
                                   {source, platform::LinkTarget(source)}));
      return false;
    }
    question += QStringLiteral("\r\n") + LinkedProfileText(source, data);
  }
  // A folder that another profile uses too is refused before anything is asked.
  if (const QString shared = SourceProblem(FProfiles, MailProfile, data); !shared.isEmpty()) {
    FPrompts.ShowError(shared);
    return false;
  }
  if (!FPrompts.Confirm(question))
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
  folder = StripPathDelimiter(folder);
  if (SamePathName(folder, source) || SamePathName(RealPath(folder), data)) {
    FPrompts.ShowError(_("The source directory is the same as the destination directory") +
                       QStringLiteral(":\r\n") + folder);
    return false;
  }
  // A folder inside the mail folder would be moved into itself.
  if (IsSubDirectory(source, folder) || IsSubDirectory(data, RealPath(folder))) {
    FPrompts.ShowError(_("The destination directory lies inside the source directory") +
                       QStringLiteral(":\r\n") + folder);
    return false;
  }
  const QString problem = TargetProblem(FProfiles, MailProfile, folder, tuMove);
  if (!problem.isEmpty()) {
    FPrompts.ShowError(problem);
    return false;
  }

  // The old folder is made again, empty and as private as it was, once the mail has left it.
  platform::FileStatus oldFolder;
  const bool oldFolderRead = platform::StatusOf(data, oldFolder);

  // What an interrupted restore of the profile left is finished before the profile moves.
  CheckInterruptedRestores(MailProfile);
  // No other run of Zelvane backs the profile up, restores or moves it meanwhile.
  const auto held = HoldProfile(puChange);
  if (!held)
    return false;
  if (!ProfileFolderKept(source)) {
    FPrompts.ShowError(TryFormat(_("The mail profile \"%s\" was moved meanwhile: "),
                                 {FProfiles.ProfileList.MessageName(MailProfile)}) +
                       _("cannot move mail data!"));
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
  if (!MoveProfileFolder(FProfiles.TbApp, MailProfile, data, folder, repoint, MoveCopied, error)) {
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
  QString done = TryFormat(_("Mail data successfully moved to:\r\n\"%s\""),
                           {FProfiles.ProfileList.GetPathName(MailProfile)});
  if (linked) {
    done += QStringLiteral("\r\n") +
            TryFormat(_("The profile folder \"%s\" was a link to \"%s\": the mail data were "
                        "moved from there."),
                      {source, data});
    // The link points to nothing now; it is removed only while it is still the link.
    if (platform::IsLink(source) && !platform::Exists(source))
      platform::RemoveFile(source);
  }
  // Made with the former mode, so it is never more open than it was; the mode is then set
  // whole, which the umask may have narrowed.
  const unsigned oldMode = oldFolderRead ? oldFolder.Mode & 07777 : 0777;
  if (!platform::ExistsAsIs(source) && platform::MakeFolder(source, oldMode) && oldFolderRead)
    platform::SetPermissions(source, oldMode);
  if (!error.isEmpty())
    FPrompts.ShowError(error);
  FPrompts.ShowInfo(done);
  return true;
}

bool TProfileRuns::SelectRestoreTarget(const QString &Title, const QStringList &Buttons,
                                       QString &Folder, bool &Clear)
{
  for (;;) {
    if (!FPrompts.SelectNewFolder(_("Select directory to which to restore files"),
                                  Settings.UserPath, Folder))
      return false;
    Folder = StripPathDelimiter(Folder);
    const QString problem = TargetProblem(FProfiles, MailProfile, Folder, tuRestore);
    if (!problem.isEmpty()) {
      FPrompts.ShowError(problem);
      continue;
    }
    if (!platform::MakeFolders(Folder)) {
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

QString TProfileRuns::SectionNaming(const QString &Key, const QString &Source, QString &Path) const
{
  // The profile's section is not listed while its folder is missing: it is found by its key
  // and the path it still names.
  const TUnicodeIniFile tb = TUnicodeIniFile::CreateForRead(FProfiles.TbProf, FProfiles.TbEnc);
  static const QRegularExpression profileSection(QStringLiteral("^Profile[0-9]+$"),
                                                 QRegularExpression::CaseInsensitiveOption);
  for (const QString &section : tb.ReadSections()) {
    if (!profileSection.match(section).hasMatch() ||
        tb.ReadString(section, QStringLiteral("Name"), QString()) != Key)
      continue;
    const QString path = PathFromProfilesIni(
        tb.ReadString(section, QStringLiteral("Path"), QString()), FProfiles.TbEnc);
    const QString full =
        tb.ReadBool(section, QStringLiteral("IsRelative"), true) ? FProfiles.TbApp + path : path;
    if (path.isEmpty() || QDir::cleanPath(full) != QDir::cleanPath(Source))
      continue;
    Path = path;
    return section;
  }
  return QString();
}

bool TProfileRuns::FinishInterruptedMove(const QString &Key, const QString &Section,
                                         const QString &OldPath, const QString &Target)
{
  QString written;
  bool relative = false;
  if (!WriteProfileFolder(Section, Key, OldPath, Target, std::nullopt, written, relative))
    return false;
  FProfiles.GetProfiles();
  if (Key == MailProfile) {
    MailDir = FProfiles.ProfileList.GetFullPath(Key);
    if (MailDirChanged)
      MailDirChanged();
  }
  return true;
}

void TProfileRuns::CheckInterruptedMove()
{
  const QString record = MoveRecordName(FProfiles.TbApp);
  // A record another account could have written is set aside: it names nothing to act on.
  QString setAside;
  const std::optional<TUnicodeIniFile> stored = ReadRecordIni(record, setAside);
  if (!setAside.isEmpty())
    FPrompts.ShowInfo(setAside);
  if (!stored)
    return;
  const TUnicodeIniFile &ini = *stored;
  const auto read = [&](const QString &Key) {
    return TextFromIniLine(ini.ReadString(RecordSection, Key, QString()));
  };
  const QString key = read(QStringLiteral("Profile"));
  const QString source = StripPathDelimiter(read(QStringLiteral("Source")));
  const QString target = StripPathDelimiter(read(QStringLiteral("Target")));
  // The record is never trusted further than profiles.ini and the folders confirm it: what it
  // names is offered for removal only where that move itself can have left it.
  const auto discard = [&](const QString &Why) {
    platform::RemoveFile(record);
    FPrompts.ShowInfo(TryFormat(_("A record of an interrupted move of mail data was found "
                                  "(\"%s\"), but it does not fit the profiles as they are now: "
                                  "%s\r\nThe record was discarded; nothing was removed."),
                                {record, Why}));
  };
  if (key.isEmpty() || !QDir::isAbsolutePath(source) || !QDir::isAbsolutePath(target) ||
      QDir::cleanPath(source) == QStringLiteral("/") ||
      QDir::cleanPath(target) == QStringLiteral("/")) {
    discard(_("it is incomplete or damaged."));
    return;
  }
  // A folder another account may write is never offered: not to point a profile at, not to
  // remove.
  for (const QString &folder : {source, target})
    if (platform::ExistsAsIs(folder) && platform::OthersMayWrite(folder, ::geteuid())) {
      discard(TryFormat(_("other accounts may write \"%s\"."), {folder}));
      return;
    }
  FProfiles.GetProfiles();
  const TProfileList &list = FProfiles.ProfileList;
  const QString named = list.GetFullPath(key);
  const QString display = list.MessageName(key);
  const QString head =
      TryFormat(_("A move of the mail profile \"%s\" from \"%s\" to \"%s\" was interrupted."),
                {display, source, target});

  QStringList notes;  // what stays, and why
  const auto keep = [&](const QString &Folder, const QString &Why) {
    notes << TryFormat(_("\"%s\" stays as it is: %s"), {Folder, Why});
  };
  const bool sourceThere = platform::ExistsAsIs(source);
  // A hidden folder beside the target with the name of the move's copy is the move's own only
  // when what it holds is part of the profile, where it came from or where it is now (a copy
  // cut short holds the beginning of its last file); its name alone proves nothing.
  const auto partOfProfile = [&](const QString &Copy) {
    for (const QString &folder : {source, named})
      if (!folder.isEmpty() && platform::IsFolder(folder) && HeldByCopy(Copy, folder, hfCut))
        return true;
    return false;
  };
  QStringList leftovers;
  for (const QString &copy : HiddenCopies(target)) {
    if (const QString problem = LeftoverProblem(FProfiles, copy); !problem.isEmpty())
      continue;
    if (partOfProfile(copy))
      leftovers << copy;
    else
      keep(copy, _("it holds files that are not part of the profile."));
  }

  if (!named.isEmpty() && RealPath(named) == RealPath(target)) {
    // profiles.ini names the target: the source is the profile's former folder, and what is
    // left of it is offered when the profile at the target holds all of it.
    if (sourceThere) {
      const QString problem = LeftoverProblem(FProfiles, source);
      if (!problem.isEmpty())
        keep(source, problem);
      else if (platform::IsLink(source) || !platform::IsFolder(source))
        keep(source, _("it is not a folder."));
      else if (!HeldByCopy(source, named))
        keep(source,
             TryFormat(_("it holds files that the profile in \"%s\" does not hold."), {target}));
      else
        leftovers << source;
    }
  } else if (!named.isEmpty() && RealPath(named) == RealPath(source)) {
    // profiles.ini still names the source, where the profile is: a folder at the target is not
    // the move's to remove (it may be a copy, or a folder the user has used since).
    if (platform::IsFolder(target) && !IsEmptyDirectory(target))
      keep(target,
           TryFormat(_("the profile is in \"%s\", where Thunderbird finds it; remove \"%s\" "
                       "yourself when you no longer need it."),
                     {source, target}));
  } else if (QString oldPath, section = SectionNaming(key, source, oldPath);
             !section.isEmpty() && !sourceThere && platform::IsFolder(target) &&
             !platform::IsLink(target) && platform::Exists(target + QStringLiteral("/prefs.js")) &&
             LeftoverProblem(FProfiles, target).isEmpty()) {
    // Renamed, but profiles.ini was not rewritten: the profile is whole at the target, and the
    // profile's own section still names the folder it came from.
    if (FPrompts.Confirm(head + QStringLiteral("\r\n") +
                         TryFormat(_("The profile is whole in \"%s\", but Thunderbird still "
                                     "looks for it in \"%s\".\r\nPoint the profile to \"%s\" "
                                     "now?"),
                                   {target, source, target})) &&
        FinishInterruptedMove(key, section, oldPath, target))
      platform::RemoveFile(record);
    return;
  } else {
    if (!leftovers.isEmpty())
      keep(source, _("profiles.ini names neither this folder nor the target for the profile."));
    else {
      discard(named.isEmpty()
                  ? TryFormat(_("profiles.ini does not list the profile \"%s\"."), {key})
                  : TryFormat(_("profiles.ini names \"%s\" for the profile \"%s\"."),
                              {named, display}));
      return;
    }
  }

  if (leftovers.isEmpty()) {
    if (notes.isEmpty())
      platform::RemoveFile(record);
    else
      discard(notes.join(QStringLiteral("\r\n")));
    return;
  }
  QString question = head + QStringLiteral("\r\n");
  if (!named.isEmpty())
    question +=
        TryFormat(_("The profile is whole in \"%s\", where Thunderbird finds it. "), {named});
  question +=
      TryFormat(_("Left over from the move:\r\n%s"), {leftovers.join(QStringLiteral("\r\n"))});
  if (!notes.isEmpty())
    question += QStringLiteral("\r\n") + notes.join(QStringLiteral("\r\n"));
  question += QStringLiteral("\r\n") + _("Move what is left over to the trash now?");
  if (!FPrompts.Confirm(question, cdNo)) {
    FPrompts.ShowInfo(
        _("The folders stay as they are; remove them yourself when you no longer "
          "need them. Zelvane asks again at its next start."));
    return;
  }
  QStringList kept;
  for (const QString &folder : leftovers) {
    const QString error = TrashFolder(folder);
    if (!error.isEmpty())
      kept << folder + QStringLiteral(": ") + error;
  }
  if (kept.isEmpty())
    platform::RemoveFile(record);
  else
    FPrompts.ShowError(
        TryFormat(_("Could not move to the trash:\r\n%s"), {kept.join(QStringLiteral("\r\n"))}));
}

}  // namespace zelvane
