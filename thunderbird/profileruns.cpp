#include "thunderbird/profileruns.h"

#include "core/endoptions.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/quilloryrun.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "engine/workers/targetstream.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/winerror.h"
#include "thunderbird/profilemove.h"
#include "thunderbird/profilerestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstring>

namespace zelvane {

namespace {

bool MakeFolder(const QString &Folder) { return platform::MakeFolders(Folder); }

static_assert(int(scWait) == qpWait && int(scDelay) == qpDelay && int(scQuiet) == qpQuiet &&
              int(scError) == qpError && int(scSilent) == qpSilent);

}  // namespace

TProfileRuns::TProfileRuns(TThunderbirdProfiles &Profiles, TPrompts &Prompts)
    : FProfiles(Profiles), FPrompts(Prompts)
{
}

// ---- Pieces ---------------------------------------------------------------------------------

QString TProfileRuns::BackupFolder(bool Forced) const
{
  QString folder = Settings.RealDir;
  if (Forced && !Settings.BuDir.isEmpty())
    folder = ExpandVolumePath(Settings.BuDir, false);
  return ExpandDatePlaceholders(folder, Settings.BackupCount);
}

QString TProfileRuns::BackupSourceOf(const QString &Backup, const QString &Folder) const
{
  return BackupPathOf(Backup, Settings.DriveId, Folder);
}

QStringList TProfileRuns::StatusOptions() const
{
  // The status choices are in the order of Quillory's values; anything else is "delay".
  const TQyPrompt prompt = Settings.Status >= scWait && Settings.Status <= scSilent
                               ? TQyPrompt(Settings.Status)
                               : qpDelay;
  QStringList args{CmdOptionArg(QStringLiteral("prompt"), PromptValueName(prompt))};
  if (prompt == qpDelay || prompt == qpError)
    args << CmdOptionIntArg(QStringLiteral("wait"), Settings.WaitSeconds);
  args << CmdOptionArg(QStringLiteral("status"), Settings.StatusOnTop ? QStringLiteral("ontop")
                                                                      : QStringLiteral("normal"))
       << CmdSwitchArg(QStringLiteral("hide")) << CmdSwitchArg(QStringLiteral("force"));
  return args;
}

TQuilloryResult TProfileRuns::RunQuillory(const QStringList &Argv, bool Restore)
{
  TQuilloryResult result = ::RunQuillory(Argv);
  if (result.Succeeded())
    return result;
  // Quillory's own exit code of a restore reads as a restore's result.
  if (Restore && result.Kind == qrExitCode)
    result.Message = TryFormat(_("The restore did not complete. Quillory reports: %s"),
                               {RestoreErrorText(result.Code)});
  FPrompts.ShowError(result.Message);
  return result;
}

QString TProfileRuns::BuProfilesName(const QString &Folder)
{
  return AddPathDelimiter(Folder) + QStringLiteral("bu-profiles.ini");
}

bool TProfileRuns::WriteBuProfiles(const QString &Folder)
{
  // The backup folder may be open to others: the record is read and written as every target
  // below it is, so a link planted at its name is neither read nor written through (the new
  // record replaces it).
  const QString name = BuProfilesName(Folder);
  const QString leaf = QFileInfo(name).fileName();
  QByteArray old;
  QString message;
  const uint32_t read = ReadFileBelow(Folder, leaf, old, message);
  if (read != 0 && read != platform::ERROR_FILE_NOT_FOUND) {
    FPrompts.ShowError(TryFormat(U_("Error writing to \"%s\""), {name}) + QStringLiteral(": ") +
                       message);
    return false;
  }
  // Thunderbird tells "Work" and "work" apart: each has its own section.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateInMemory(name, old, snExactCase);
  ini.WriteString(BuProfilesSection(MailProfile), QStringLiteral("Path"), TextToIniLine(MailDir));
  try {
    TBelowOptions options;
    options.Overwrite = true;
    WriteFileBelow(Folder, leaf, ini.Content(), options);
    return true;
  } catch (const copythread::EWriteFileStreamError &error) {
    FPrompts.ShowError(TryFormat(U_("Error writing to \"%s\""), {name}) + QStringLiteral(": ") +
                       error.Message());
    return false;
  }
}

QString TProfileRuns::BuProfilesSection(const QString &Profile)
{
  // A name that a section line cannot hold as it stands (control characters, blanks at its
  // ends, bytes that are not UTF-8) would leave the whole file unreadable; so would such a
  // folder as the value.
  return TextToIniLine(Profile);
}

QString TProfileRuns::ReadBuProfilePath(const QString &FileName, const QString &Profile)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName, snExactCase);
  const QString path = QStringLiteral("Path"), wanted = BuProfilesSection(Profile);
  QString section = wanted;
  // Earlier releases wrote one section for the names that differ only in case, spelt as the
  // first of them that was backed up: found when there is none of the exact name.
  if (!ini.ValueExists(section, path))
    for (const QString &name : ini.ReadSections())
      if (name.compare(wanted, Qt::CaseInsensitive) == 0 && ini.ValueExists(name, path)) {
        section = name;
        break;
      }
  return TextFromIniLine(ini.ReadString(section, path, QString()));
}

int TProfileRuns::DetectBackupKind(const QString &Folder)
{
  const QString prefs = AddPathDelimiter(Folder) + QStringLiteral("prefs.js");
  if (platform::Exists(prefs + QStringLiteral(".zip")))
    return bkZip;
  if (platform::Exists(prefs + QStringLiteral(".gz")) ||
      platform::Exists(prefs + QStringLiteral(".gze")))
    return bkGzip;
  if (platform::Exists(prefs))
    return bkPlain;
  return bkNone;
}

bool TProfileRuns::SelectRestoreSource(QString &Folder)
{
  for (;;) {
    if (!FPrompts.SelectFolder(_("Select directory from which to restore files"), QString(),
                               Folder))
      return false;
    if (DetectBackupKind(Folder) >= 0)
      return true;
    FPrompts.ShowError(TryFormat(_("No Thunderbird data found in \"%s\"!"), {Folder}));
  }
}

bool TProfileRuns::CheckProfile()
{
  if (!FProfiles.GetProfiles()) {
    FPrompts.ShowError(_("No Thunderbird profiles found!"));
    return false;
  }
  if (FProfiles.ProfileList.NotInList(MailProfile)) {
    FPrompts.ShowError(TryFormat(_("Profile \"%s\" not found!"), {ReadableName(MailProfile)}));
    return false;
  }
  MailDir = FProfiles.ProfileList.GetFullPath(MailProfile);
  if (MailDirChanged)
    MailDirChanged();
  return true;
}

bool TProfileRuns::WaitForThunderbird(const QString &Text, const QString &Aborted)
{
  // The profile's own lock decides, not a Thunderbird that runs on another profile.
  const auto inUse = [this] {
    if (ThunderbirdRunning)
      return ThunderbirdRunning() ? _("Thunderbird is running") : QString();
    return ProfileInUse(MailDir);
  };
  QString reason = inUse();
  if (reason.isEmpty())
    return true;
  const QString profile = TryFormat(_("Thunderbird is using the mail profile \"%s\" (%s)."),
                                    {FProfiles.ProfileList.MessageName(MailProfile), reason}) +
                          QStringLiteral("\r\n");
  bool option = false;
  if (FPrompts.Choose(Caption, profile + Text, {_("Continue")}, -1, QString(), option) < 0)
    return false;
  reason = inUse();
  if (!reason.isEmpty()) {
    FPrompts.ShowError(Aborted + QStringLiteral("\r\n") +
                       TryFormat(_("Thunderbird is using the mail profile \"%s\" (%s)."),
                                 {FProfiles.ProfileList.MessageName(MailProfile), reason}));
    return false;
  }
  return true;
}

bool TProfileRuns::UpdateProfilesIni()
{
  TProfileList &list = FProfiles.ProfileList;
  bool written = true;
  const int index = list.IndexOf(MailProfile);
  if (index >= 0) {
    const TMailProfile profile = list.Profile(index);
    QString path;
    bool relative = false;
    written = WriteProfileFolder(FProfiles.ProfileSection(MailProfile), MailProfile, profile.Path,
                                 MailDir, profile.Default, path, relative);
    if (written)
      list.SetFolder(MailProfile, path, StripPathDelimiter(MailDir), relative);
  }
  if (MailDirChanged)
    MailDirChanged();
  return written;
}

bool TProfileRuns::WriteProfileFolder(const QString &Section, const QString &Key,
                                      const QString &OldPath, const QString &Folder,
                                      std::optional<bool> Default, QString &Path, bool &Relative)
{
  Path = ProfilesIniPath(FProfiles.TbApp, Folder, Relative);
  // One line of profiles.ini cannot hold a line break: the folder would be lost to Thunderbird.
  if (Path.contains(u'\n') || Path.contains(u'\r')) {
    FPrompts.ShowError(TryFormat(_("Thunderbird cannot find a profile in \"%s\": its path holds "
                                   "a line break."),
                                 {ReadableName(Path)}));
    return false;
  }
  const TIniEncoding encoding = FProfiles.TbEnc, installsEncoding = InstallsEncoding(encoding);
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRewrite(FProfiles.TbProf, encoding);
    if (!Section.isEmpty()) {
      ini.WriteString(Section, QStringLiteral("Name"), Key);
      ini.WriteInteger(Section, QStringLiteral("IsRelative"), Relative ? 1 : 0);
      ini.WriteString(Section, QStringLiteral("Path"), PathToProfilesIni(Path, encoding));
      if (Default && (*Default || ini.ValueExists(Section, QStringLiteral("Default"))))
        ini.WriteInteger(Section, QStringLiteral("Default"), *Default);
    }
    // The installations that name the profile as their default follow it, so Thunderbird
    // keeps starting with it.
    for (const QString &name : ini.ReadSections())
      if (name.startsWith(QLatin1String("Install"), Qt::CaseInsensitive) &&
          SamePathName(PathFromProfilesIni(
                           ini.ReadString(name, QStringLiteral("Default"), QString()), encoding),
                       OldPath))
        ini.WriteString(name, QStringLiteral("Default"), PathToProfilesIni(Path, encoding));
    ini.UpdateFile();
    const QString installsName = FProfiles.TbApp + QStringLiteral("installs.ini");
    if (platform::Exists(installsName)) {
      TUnicodeIniFile installs = TUnicodeIniFile::CreateForRewrite(installsName, installsEncoding);
      bool changed = false;
      for (const QString &name : installs.ReadSections())
        if (SamePathName(
                PathFromProfilesIni(installs.ReadString(name, QStringLiteral("Default"), QString()),
                                    installsEncoding),
                OldPath)) {
          installs.WriteString(name, QStringLiteral("Default"),
                               PathToProfilesIni(Path, installsEncoding));
          changed = true;
        }
      if (changed)
        installs.UpdateFile();
    }
  } catch (const EWriteError &error) {
    FPrompts.ShowError(error.Message());
    return false;
  }
  return true;
}

std::unique_ptr<platform::TransientLock> TProfileRuns::TakeRunLock(const QString &Key,
                                                                   TProfileUse Use) const
{
  // Beside Thunderbird's registry, where every run on it finds it whatever its environment;
  // named by the key's bytes, so "Work" and "work" are two profiles. Backups of one profile may
  // run side by side; a restore or a move runs alone.
  const QString name = FProfiles.TbApp + QStringLiteral(".zelvane-run-") + NameDigest(Key, 24) +
                       QStringLiteral(".lock");
  auto lock = std::make_unique<platform::TransientLock>(
      name, Use == puBackup ? platform::FileLock::Mode::Shared : platform::FileLock::Mode::Exclusive);
  if (lock->Taken())
    return lock;
  const int error = lock->Error();
  lock.reset();
  errno = error;
  return nullptr;
}

std::unique_ptr<platform::TransientLock> TProfileRuns::HoldProfile(TProfileUse Use)
{
  auto lock = TakeRunLock(MailProfile, Use);
  if (lock)
    return lock;
  if (errno != 0) {
    FPrompts.ShowError(
        TryFormat(_("The lock file \"%s\" of the mail profile \"%s\" cannot be "
                    "opened: %s"),
                  {ReadableName(FProfiles.TbApp + QStringLiteral(".zelvane-run-") +
                                NameDigest(MailProfile, 24) + QStringLiteral(".lock")),
                   FProfiles.ProfileList.MessageName(MailProfile),
                   QString::fromLocal8Bit(std::strerror(errno))}));
    return nullptr;
  }
  const QString profile = FProfiles.ProfileList.MessageName(MailProfile);
  FPrompts.ShowError(
      Use == puBackup
          ? TryFormat(_("The mail profile \"%s\" is being restored or moved by another run of "
                        "Zelvane: it was not backed up."),
                      {profile})
          : TryFormat(_("The mail profile \"%s\" is being backed up, restored or moved by another "
                        "run of Zelvane: try again once it has ended."),
                      {profile}));
  return nullptr;
}

bool TProfileRuns::ProfileFolderKept(const QString &Folder)
{
  // Another run may have moved the profile between reading its folder and taking its lock.
  FProfiles.GetProfiles();
  if (FProfiles.ProfileList.NotInList(MailProfile) ||
      QDir::cleanPath(FProfiles.ProfileList.GetFullPath(MailProfile)) == QDir::cleanPath(Folder))
    return true;
  MailDir = FProfiles.ProfileList.GetFullPath(MailProfile);
  if (MailDirChanged)
    MailDirChanged();
  return false;
}

// ---- Backup ---------------------------------------------------------------------------------

bool TProfileRuns::PrepareBackup(const QString &TaskName, bool Forced)
{
  const QString folder = BackupFolder(Forced);
  if (folder.isEmpty()) {
    FPrompts.ShowError(_("Destination") + QStringLiteral(": ") + _("No directory specified!"));
    return false;
  }
  // Names as the log writes them: their bytes that are not UTF-8 and line breaks escaped.
  if (!MakeFolder(folder)) {
    FPrompts.ShowError(
        TryFormat(_("Could not create directory:\r\n\"%s\""), {ReadableName(folder)}));
    return false;
  }
  QString error;
  if (!SaveBackupTask || !SaveBackupTask(Forced, error)) {
    FPrompts.ShowError(TryFormat(_("Error saving task \"%s\"!"), {ReadableName(TaskName)}) +
                       (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error));
    return false;
  }
  return true;
}

bool TProfileRuns::StartBackup(const QString &TaskName, bool Forced)
{
  // No backup copies a profile that another run is changing; once the lock is held, the
  // profile's folder is the one profiles.ini names now.
  // A profile that an interrupted restore left without the files the user kept is made whole
  // before it is backed up.
  CheckInterruptedRestores(MailProfile, true, Forced);
  const auto held = HoldProfile(puBackup);
  if (!held)
    return false;
  ProfileFolderKept(MailDir);
  if (!PrepareBackup(TaskName, Forced))
    return false;
  const QString folder = BackupFolder(Forced);
  QStringList argv = {Settings.QyPath, TaskName,
                      CmdOptionArg(QStringLiteral("startapp"), QStringLiteral("zelvane"))};
  argv << StatusOptions();
  // The record of where the mail came from is written only for a backup that was made.
  if (!RunQuillory(argv).Succeeded())
    return false;
  // A backup whose record could not be written cannot be restored to its place: it counts as
  // failed (an unattended run ends non-zero and carries out no end action).
  return WriteBuProfiles(folder);
}

// ---- Restore --------------------------------------------------------------------------------

bool TProfileRuns::Restore()
{
  if (!CheckProfile())
    return false;
  const QString backup = BackupFolder(false);
  const QString info = BuProfilesName(backup);
  QString target = MailDir;
  const QString display = FProfiles.ProfileList.MessageName(MailProfile);

  QString source, tried;
  if (platform::Exists(info)) {
    const QString stored = ReadBuProfilePath(info, MailProfile);
    if (!SamePathName(stored, target) &&
        !FPrompts.Confirm(TryFormat(_("Thunderbird configuration was changed since last "
                                      "backup!\r\nRestore data of profile \"%s\" anyway?"),
                                    {display})))
      return false;
    source = BackupSourceOf(backup, target);
    if (!platform::IsFolder(source)) {
      if (!FPrompts.Confirm(TryFormat(
              _("Could not find backup directory \"%s\"!\r\nRestore from another directory?"),
              {source})))
        return false;
      tried = source;
      source.clear();
    }
  } else {
    if (!FPrompts.Confirm(_("Could not find backup information for selected profile!\r\nSelect "
                            "backup directory manually?")))
      return false;
    tried = info;
  }
  if (source.isEmpty()) {
    source = GetExistingPath(tried, RemovePlaceholderDirs(backup));
    if (!SelectRestoreSource(source))
      return false;
  }
  const int kind = DetectBackupKind(source);
  // Nothing is asked about clearing a folder when there is nothing to restore.
  if (kind < 0) {
    FPrompts.ShowError(TryFormat(_("No Thunderbird data found in \"%s\"!"), {source}));
    return false;
  }

  if (!MakeFolder(target)) {
    FPrompts.ShowError(TryFormat(_("Could not create directory:\r\n\"%s\""), {target}));
    return false;
  }
  const QString title = _("Restore mail data from: ") + backup;
  const QStringList buttons = {_("Other directory"), _("Continue")};
  bool clear = true;
  bool otherFolder = false;
  const int choice = FPrompts.Choose(
      title,
      TryFormat(_("Restoring mail data to \"%s\" will overwrite all existing mails of profile "
                  "\"%s\"!"),
                {target, display}),
      buttons, 1, _("Clear mail profile completely prior to restoring"), clear);
  if (choice < 0)
    return false;
  if (choice == 0) {
    otherFolder = true;
    QString folder = target;
    if (!SelectRestoreTarget(title, buttons, folder, clear))
      return false;
    target = folder;
  }
  // No other run of Zelvane backs the profile up, restores or moves it meanwhile; the lock comes
  // before the restore's task and folder are made, since every run of a profile writes one task.
  // What an interrupted restore of the profile left is finished first.
  CheckInterruptedRestores(MailProfile);
  const QString profileFolder = MailDir;
  const auto held = HoldProfile(puChange);
  if (!held)
    return false;
  if (!ProfileFolderKept(profileFolder)) {
    FPrompts.ShowError(TryFormat(_("The mail profile \"%s\" was moved meanwhile: restore "
                                   "aborted!"),
                                 {display}));
    return false;
  }
  const QString record = RestoreRecordName(FProfiles.TbApp, MailProfile);
  if (!otherFolder && platform::ExistsAsIs(record)) {
    FPrompts.ShowError(TryFormat(_("An interrupted restore of the mail profile \"%s\" is not "
                                   "finished (\"%s\"): restore aborted!"),
                                 {display, record}));
    return false;
  }
  // What stands in the way of a restore beside the profile is said before the user is asked to
  // close Thunderbird, and long before anything is copied.
  if (!otherFolder)
    if (const QString refusal = RestoreBesideRefusal(target, record); !refusal.isEmpty()) {
      FPrompts.ShowError(refusal);
      return false;
    }
  // The task as the user chose it: kept for later runs, whatever folder this run restores into.
  if (!SaveRestoreTask || !SaveRestoreTask(source, target, kind, clear, QString()))
    return false;
  if (!WaitForThunderbird(_("Please close the running Thunderbird application\r\nand then click "
                            "\"Continue\" ") +
                              _("to start the restore!"),
                          _("Thunderbird is still running - ") + _("restore aborted!")))
    return false;
  // Thunderbird finds the profile in use until Quillory has ended and profiles.ini names the
  // restored folder: it never opens mail that is being restored.
  const platform::RecordLock hold(StripPathDelimiter(MailDir) +
                                  QStringLiteral("/.parentlock"));
  if (!hold.Taken()) {
    FPrompts.ShowError(_("Thunderbird is still running - ") + _("restore aborted!"));
    return false;
  }
  // Into the profile's own folder the backup is restored beside it, and put in place whole
  // (profilerestore.h), through a task of this run that names the private folder; another
  // folder is no profile until profiles.ini names it afterwards.
  std::optional<TRestoreBeside> beside;
  QString runTask = Settings.ReTaskName, runTaskFolder;
  const auto removeRunTask = qScopeGuard([&] {
    if (!runTaskFolder.isEmpty()) {
      platform::TreeRemoval counts;
      platform::RemoveFolderTree(runTaskFolder, true, counts, true);
    }
  });
  const auto leftAsTheyWere = [&] {
    FPrompts.ShowInfo(TryFormat(_("The mail data of profile \"%s\" were left as they were."),
                                {FProfiles.ProfileList.MessageName(MailProfile)}));
  };
  if (!otherFolder) {
    // The restore is a second copy of the profile until it takes its place.
    if (const QString room = RestoreRoomProblem(source, target); !room.isEmpty()) {
      FPrompts.ShowError(room);
      return false;
    }
    beside.emplace(target, record, MailProfile);
    if (!beside->Made()) {
      FPrompts.ShowError(beside->Error());
      return false;
    }
    beside->Step = RestoreStep;
    beside->Prompts = &FPrompts;
    runTask = WriteRunTask(source, beside->Folder(), kind, runTaskFolder);
    if (runTask.isEmpty())
      return false;
    if (RestoreStep)
      RestoreStep(QStringLiteral("made"));
  }
  bool restored = RunQuillory({Settings.QyPath, runTask, CmdSwitchArg(QStringLiteral("hide")),
                               CmdOptionArg(QStringLiteral("prompt"), QStringLiteral("wait")),
                               CmdSwitchArg(QStringLiteral("restore"))},
                              true)
                      .Succeeded();
  // A restore that ran out of room says so, beside Quillory's own words.
  int64_t free = 0, total = 0;
  if (!restored && beside &&
      platform::FileSystemSpace(GetParentDirectory(beside->Folder()), free, total) &&
      free < (int64_t(1) << 20))
    FPrompts.ShowError(TryFormat(_("The file system of \"%s\" is full: the restored mail data "
                                   "need more room than was free there."),
                                 {GetParentDirectory(beside->Folder())}));
  if (restored && RestoreStep && beside)
    RestoreStep(QStringLiteral("restored"));
  QString note;
  if (restored && beside && !beside->PutInPlace(hold, !clear, note)) {
    restored = false;
    FPrompts.ShowError(_("The restored mail data were not put in place:") + QStringLiteral("\r\n") +
                       beside->Error());
  }
  if (beside && !restored)
    leftAsTheyWere();
  // The profile follows the restore only when the mail is there.
  if (otherFolder && restored) {
    MailDir = target;
    Changed = true;
    UpdateProfilesIni();
  }
  if (restored)
    FPrompts.ShowInfo(TryFormat(_("The mail data of profile \"%s\" were restored to \"%s\"."),
                                {FProfiles.ProfileList.MessageName(MailProfile), target}));
  if (!note.isEmpty())
    FPrompts.ShowError(note);
  return true;
}

QString TProfileRuns::WriteRunTask(const QString &Source, const QString &Into, int Kind,
                                   QString &Folder)
{
  const QString saved = Settings.ReTaskName;
  const auto failed = [&](const QString &Why) {
    FPrompts.ShowError(TryFormat(_("Error saving task \"%s\"!"), {saved}) + QStringLiteral("\r\n") +
                       Why);
    return QString();
  };
  const auto systemText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
  QFile in;
  if (!platform::OpenFile(in, saved, QIODevice::ReadOnly))
    return failed(systemText());
  const QByteArray bytes = in.readAll();
  in.close();
  const QString temp = PrivateTempDir();
  Folder =
      temp.isEmpty() ? QString() : platform::MakeUniqueFolder(temp + QStringLiteral("restore-"));
  if (Folder.isEmpty())
    return failed(systemText());
  // Under the saved task's name, so that Quillory names its log as it would for that task; the
  // keys the user refined in the saved task hold for the run too.
  const QString name = Folder + u'/' + saved.mid(saved.lastIndexOf(u'/') + 1);
  QFile out;
  if (!platform::OpenFile(out, name, QIODevice::WriteOnly | QIODevice::NewOnly))
    return failed(systemText());
  if (out.write(bytes) != bytes.size() || !out.flush())
    return failed(out.errorString());
  out.close();
  // The folder is new: nothing in it to clear, and what the profile keeps is carried over once
  // the restore is in place.
  return SaveRestoreTask(Source, Into, Kind, false, name) ? name : QString();
}

void TProfileRuns::CheckInterruptedRestores(const QString &Key, bool Backup, bool Unattended)
{
  FProfiles.GetProfiles();
  const TProfileList &list = FProfiles.ProfileList;
  QStringList lines, leftovers, named;
  for (const QString &name : RestoreRecords(FProfiles.TbApp)) {
    TRestoreRecord record;
    // A record that cannot be read is told about below, as a record: the settings files'
    // notice ("Default values are used instead") would say the wrong thing first.
    const TUnicodeIniFile::TNoticeHandler notices =
        TUnicodeIniFile::SetNoticeHandler([](const QString &) {});
    QString setAside;
    const bool read = ReadRestoreRecord(name, record, &setAside);
    TUnicodeIniFile::SetNoticeHandler(notices);
    if (!setAside.isEmpty()) {
      lines << setAside;  // not to be trusted: it names nothing to touch
      continue;
    }
    if (read && !Key.isEmpty() && record.Key != Key)
      continue;
    if (!read) {
      // A record that is not of a restore into a profile's folder names nothing to touch.
      if (Key.isEmpty()) {
        platform::RemoveFile(name);
        lines << TryFormat(_("The record \"%s\" of an interrupted restore is incomplete or "
                             "damaged; it was discarded, and nothing was removed."),
                           {name});
      }
      continue;
    }
    named << record.Private << record.Aside;
    // A run that holds the profile is restoring it now: its record is no leftover.
    const auto held = TakeRunLock(record.Key, puChange);
    if (!held)
      continue;
    const QString display = list.MessageName(record.Key);
    lines << TryFormat(_("A restore of the mail profile \"%s\" into \"%s\" was interrupted."),
                       {display, record.Folder});
    // The record is believed only for a profile that still has that folder.
    const QString listed =
        list.NotInList(record.Key) ? QString() : StripPathDelimiter(list.GetFullPath(record.Key));
    const QString real = platform::IsLink(listed) ? platform::CanonicalPath(listed) : listed;
    if (real != record.Folder) {
      platform::RemoveFile(name);
      lines << TryFormat(_("profiles.ini no longer names \"%s\" for the profile: the record was "
                           "discarded, and \"%s\" stays as it is."),
                         {record.Folder, record.Private});
      continue;
    }
    // Nothing is carried into or out of a profile that Thunderbird has open.
    const platform::RecordLock profileLock(record.Folder + QStringLiteral("/.parentlock"));
    if (platform::IsFolder(record.Folder) && !profileLock.Taken()) {
      lines << TryFormat(_("Thunderbird is using the mail profile \"%s\": close it, and Zelvane "
                           "finishes the restore at its next start."),
                         {display});
      const QString former = record.Aside.isEmpty() ? record.Private : record.Aside;
      if (Backup && record.Swap && record.Keep && platform::IsFolder(former))
        lines << TryFormat(_("The files of the former profile that the restore keeps are still "
                             "in \"%s\": this backup is made without them."),
                           {former});
      continue;
    }
    bool retry = false;
    FinishInterruptedRestore(record, lines, retry, &FPrompts);
    if (!retry)
      platform::RemoveFile(name);
  }
  // Folders a restore made beside a profile that no record names: a release without records
  // left them. An empty one goes; one with content is offered for the trash.
  for (int i = 0; i < list.Count(); ++i) {
    if (!Key.isEmpty() && list.Key(i) != Key)
      continue;
    const QString listed = StripPathDelimiter(list.Profile(i).FullPath);
    const QString folder = platform::IsLink(listed) ? platform::CanonicalPath(listed) : listed;
    if (folder.isEmpty())
      continue;
    const QStringList found = RestoreFoldersBeside(folder);
    if (found.isEmpty())
      continue;
    const auto held = TakeRunLock(list.Key(i), puChange);
    if (!held)
      continue;
    for (const QString &leftover : found) {
      if (named.contains(leftover))
        continue;
      if (IsEmptyDirectory(leftover) && platform::RemoveFolder(leftover))
        lines << TryFormat(_("The empty folder \"%s\" of an interrupted restore was removed."),
                           {leftover});
      else if (const QStringList mounted = MountsInside(leftover); !mounted.isEmpty())
        lines << TryFormat(_("\"%s\" stays as it is: another file system is mounted inside it "
                             "(%s)."),
                           {leftover, mounted.join(QStringLiteral(", "))});
      else
        leftovers << leftover;
    }
  }
  if (leftovers.isEmpty()) {
    if (!lines.isEmpty())
      FPrompts.ShowInfo(lines.join(QStringLiteral("\r\n")));
    return;
  }
  lines << TryFormat(_("Left over from an interrupted restore, beside the profile it was made "
                       "for (the profile itself is where Thunderbird finds it):\r\n%s"),
                     {leftovers.join(QStringLiteral("\r\n"))});
  // Nobody answers an unattended run, with a display or without: it keeps what is left over
  // and leaves the question to the window.
  if (Unattended) {
    lines << _("What is left over stays where it is: an unattended run moves nothing to the "
               "trash. Start Zelvane with its window to be asked about it.");
    FPrompts.ShowInfo(lines.join(QStringLiteral("\r\n")));
    return;
  }
  lines << _("Move what is left over to the trash now?");
  if (!FPrompts.Confirm(lines.join(QStringLiteral("\r\n")), cdYes))
    return;
  QStringList kept;
  for (const QString &folder : leftovers)
    if (ShellDeleteItem(nullptr, folder, true, true) != 0)
      kept << folder;
  if (!kept.isEmpty())
    FPrompts.ShowError(
        TryFormat(_("Could not move to the trash:\r\n%s"), {kept.join(QStringLiteral("\r\n"))}));
}

}  // namespace zelvane
