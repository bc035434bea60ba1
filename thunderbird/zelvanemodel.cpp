/*
 * Keeps the state behind Zelvane's window, without widgets. Init reads the profiles, settles the
 * task folder, reads Quillory's log folder and dark mode, loads the settings file and proposes a
 * starting profile. UseProfile then fixes the profile's folder and task file names and reads its
 * task back into Task. The setters change Task and set Runs.Changed, which a successful
 * SaveBackupTask clears. Runs writes its tasks through callbacks into this model, so what it saves
 * is always the model's current values, and PrepareRuns must copy the run values into
 * Runs.Settings before a run starts.
 */
#include "thunderbird/zelvanemodel.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/translation.h"
#include "platform/diskfiles.h"

#include <QDir>
#include <QFileInfo>

namespace zelvane {

using namespace taskfiles;

TZelvaneModel::TZelvaneModel(const TZelvaneStart &AStart, TPrompts &Prompts)
    : Start(AStart), Profiles(AStart.TbFolder), Runs(Profiles, Prompts), FPrompts(Prompts)
{
  // These defaults stay in Task whenever LoadBackupTask finds no task file to read.
  Task.DriveId = DefaultDriveDirPattern();
  InitMailData(Task.MailData);
  // The callbacks capture this: Runs writes tasks from whatever Task, the task names and the
  // options hold at the moment it calls them.
  Runs.SaveBackupTask = [this](bool Forced, QString &Error) {
    return SaveBackupTask(Forced, &Error);
  };
  Runs.SaveRestoreTask = [this](const QString &Source, const QString &Target, int Kind, bool Clear,
                                const QString &FileName) {
    return SaveRestoreTask(Source, Target, Kind, Clear, FileName);
  };
}

void TZelvaneModel::Init()
{
  ProfFound = Profiles.GetProfiles();

  // The task folder: the option's, else the documents' "Quillory" folder, else Quillory's own.
  JobDir = Options.JobDir.isEmpty()
               ? QString()
               : AddPathDelimiter(ExpandPathName(ExpandPathPlaceholders(Options.JobDir)));
  // Quillory's settings file may be empty or missing; ReadQyConfigValues and QuilloryDarkMode are
  // called with it regardless.
  const TQyConfigValues quillory = ReadQyConfigValues(Start.QuilloryIni);
  QyLogDir = quillory.LogDir;
  QyDarkMode = QuilloryDarkMode(Start.QuilloryIni);
  // The option's folder counts only when it exists. The documents' fallback is not checked here;
  // CheckPrerequisites creates it later. Quillory's own JobDir replaces it only when that folder
  // exists.
  if (JobDir.isEmpty() || !platform::IsFolder(JobDir)) {
    JobDir = Start.UserPath.isEmpty() ? QString() : Start.UserPath + QStringLiteral("Quillory/");
    if (!Start.QuilloryIni.isEmpty() && platform::Exists(Start.QuilloryIni)) {
      const QString own =
          TUnicodeIniFile::CreateForRead(Start.QuilloryIni)
              .ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString());
      if (!own.isEmpty() && platform::IsFolder(own))
        JobDir = AddPathDelimiter(own);
    }
    JobDir = AddPathDelimiter(ExpandPathName(JobDir));
  }

  LoadZelvaneSettings(Start.IniName, Config);
  RealDir = ExpandVolumePath(Config.BackupDirectory, false);
  Runs.MailProfile = Options.MailProfile;
  // Order: the command line's profile; else, unattended, the default profile; else the last
  // selected one, but only while it is still in the list. Otherwise MailProfile stays empty.
  if (Runs.MailProfile.isEmpty()) {
    if (Options.Force)
      Runs.MailProfile = Profiles.ProfileList.DefaultProfile();
    else if (Profiles.ProfileList.IsInList(Config.MailProfile))
      Runs.MailProfile = Config.MailProfile;
  }
  Runs.Settings.QyPath = Start.QyPath;
  Runs.Settings.UserPath = Start.UserPath;
  Runs.Settings.BuDir = Options.BuDir;
  // Values set during the start are not user edits, so nothing is to be saved yet.
  Runs.Changed = false;
}

bool TZelvaneModel::CheckPrerequisites()
{
  // The checks run in this order and stop at the first failure, so only one error is ever shown.
  if (!ProfFound) {
    FPrompts.ShowError(_("No Thunderbird profiles found!"));
    return false;
  }
  if (Start.QyPath.isEmpty()) {
    FPrompts.ShowError(TryFormat(_("\"%s\" not found on this system!"),
                                 {QString::fromLatin1(QuilloryProgramName)}));
    return false;
  }
  // MakeFolders creates missing folders; an empty JobDir fails and the message shows an empty
  // name.
  if (JobDir.isEmpty() || !platform::MakeFolders(JobDir)) {
    FPrompts.ShowError(TryFormat(_("Error accessing directory: \"%s\""), {JobDir}));
    return false;
  }
  return true;
}

bool TZelvaneModel::SelectProfile(QString &Key)
{
  TProfileList &list = Profiles.ProfileList;
  if (list.IsEmpty())
    return false;
  // An empty Key proposes the default profile.
  QString candidate = Key.isEmpty() ? list.DefaultProfile() : Key;
  // With exactly one profile, that one is taken whatever Key proposed, and the chooser is not
  // asked.
  if (list.Count() == 1) {
    candidate = list.Key(0);
    FPrompts.ShowInfo(
        TryFormat(_("Single Thunderbird profile \"%s\" found!"), {list.MessageName(candidate)}));
  } else if (ChooseProfile && !ChooseProfile(candidate)) {
    return false;
  }
  // A stale default or an unknown answer fails here, and Key keeps its old value.
  if (list.NotInList(candidate))
    return false;
  Key = candidate;
  return true;
}

void TZelvaneModel::UseProfile(const QString &Key)
{
  Runs.MailProfile = Key;
  Runs.MailDir = Profiles.ProfileList.GetFullPath(Key);
  // The restore task's name is derived from the backup task's name, so the two always belong
  // together.
  BuTaskName = TaskFileName(JobDir, Key);
  ReTaskName = RestoreTaskFileName(BuTaskName);
  LoadBackupTask();
}

void TZelvaneModel::SetDestDir(const QString &Dir)
{
  Config.BackupDirectory = Dir;
  RealDir = ExpandVolumePath(Dir, false);
}

void TZelvaneModel::SetEncrypt(bool On)
{
  Task.Encrypt = On;
  // CryptMode is kept when encryption is turned off, so turning it on again restores the mode.
  // SaveBackupTask writes 0 while Encrypt is off.
  if (On && Task.CryptMode == 0)
    Task.CryptMode = 1;
  SetChanged();
}

bool TZelvaneModel::SetFixedPassword(bool On)
{
  if (On) {
    QString password;
    // An injected AskNewPassword is preferred; without it the prompts' account password question
    // is used.
    const bool entered = AskNewPassword ? AskNewPassword(password)
                                        : FPrompts.AskAccountPassword(_("File encryption"),
                                                                      _("Password:"), password);
    if (!entered) {
      // The encryption itself stays as chosen; the user learns what that means.
      if (Task.Encrypt)
        FPrompts.ShowInfo(
            _("No password was entered: \"Use fixed password\" stays off.\r\n"
              "The files are still encrypted; Quillory asks for the password "
              "when the backup runs."));
      // Nothing changes and Changed is not set, so the result is the fixed-password state as it
      // was.
      return Task.FixPassword;
    }
    Task.CryptPassword = password;
  } else {
    // Turning the choice off drops the stored password too.
    Task.CryptPassword.clear();
  }
  Task.FixPassword = On;
  SetChanged();
  return On;
}

bool TZelvaneModel::EnterFixedPassword()
{
  QString password;
  const bool entered =
      AskNewPassword ? AskNewPassword(password)
                     : FPrompts.AskAccountPassword(_("File encryption"), _("Password:"), password);
  if (!entered)
    return false;
  Task.CryptPassword = password;
  SetChanged();
  return true;
}

void TZelvaneModel::SetSync(bool On)
{
  Task.Sync = On;
  // The recycler is used only with sync; LoadBackupTask applies the same rule when it reads a
  // task.
  if (!On)
    Task.UseRecycler = false;
  SetChanged();
}

void TZelvaneModel::PrepareRuns(bool Forced)
{
  TRunSettings &s = Runs.Settings;
  s.QyPath = Start.QyPath;
  s.RealDir = RealDir;
  s.BuDir = Options.BuDir;
  s.BackupCount = Task.BackupCount;
  s.BuTaskName = BuTaskName;
  s.ReTaskName = ReTaskName;
  s.UserPath = Start.UserPath;
  s.DriveId = Task.DriveId;
  // A forced run takes its status display and wait time from the command line, a window run takes
  // them from the settings.
  s.Status = Forced ? Options.StatusPrompt : Config.StatusWindow;
  s.WaitSeconds = Forced ? Options.WaitDelay : Config.WaitTime;
  s.StatusOnTop = Task.StatusOnTop;
}

bool TZelvaneModel::SaveBackupTask(bool Forced, QString *Error)
{
  TBackupTaskData d;
  d.Version = ZelvaneVersion();
  // The folder is written as entered (volume path, placeholders), not RealDir.
  d.Destination = Forced && !Options.BuDir.isEmpty() ? Options.BuDir : Config.BackupDirectory;
  d.Note = Task.TaskNote;
  d.DriveId = Task.DriveId;
  d.MailMode = Task.MailMode;
  d.Mail = Task.MailData;
  d.NoCompression = Task.NoCompression;
  // CryptMode 0 is what tells the task there is no encryption.
  d.CryptMode = Task.Encrypt ? Task.CryptMode : 0;
  d.FixPassword = Task.FixPassword;
  d.CryptPassword = Task.CryptPassword;
  // LogIndex 0 (short) is written as 1 and 1 (long) as 2. A forced run's LogMode of 0 or more
  // overrides this.
  d.LogFile = Forced && Options.LogMode >= 0 ? Options.LogMode : Task.LogIndex + 1;
  d.LogDir = Options.LogDir;
  d.SyncMode = Task.Sync ? 1 : 0;
  d.UseRecycler = Task.UseRecycler;
  d.MailDir = Runs.MailDir;
  d.IncludeCalendar = Config.BackupCalendar;
  d.ExcludedFiles = Config.ExcludedFiles;
  d.ExcludedTypes = Config.ExcludedTypes;
  d.ExcludedDirs = Options.ExcludedDirs;
  try {
    WriteBackupTask(BuTaskName, d);
  } catch (const EWriteError &error) {
    if (Error)
      *Error = error.Message();
    return false;
  }
  // Changed is cleared only after a successful write, so a failed save stays pending for
  // SaveTaskIfChanged.
  Runs.Changed = false;
  return true;
}

bool TZelvaneModel::LoadBackupTask()
{
  TBackupTaskSettings s;
  if (BuTaskName.isEmpty())
    return false;
  QString name = BuTaskName;
  if (!platform::Exists(name)) {
    // A task written under the older name that several profiles could share: taken only when
    // it backs up this profile's folder.
    const QString plain = PlainTaskFileName(JobDir, Runs.MailProfile);
    if (plain != name && platform::Exists(plain) &&
        SamePathName(TUnicodeIniFile::CreateForRead(plain).ReadString(
                         QStringLiteral("Dir000"), QStringLiteral("Source"), QString()),
                     Runs.MailDir))
      name = plain;
  }
  // The file actually read may be the older shared name chosen above.
  if (!ReadBackupTask(name, s))
    return false;
  Task.TaskNote = s.Note;
  // An empty DriveId falls back to the default, as in the constructor.
  Task.DriveId = s.DriveId.isEmpty() ? DefaultDriveDirPattern() : s.DriveId;
  Task.BackupCount = s.BackupCount;
  Task.NoCompression = s.NoCompression;
  Task.MailData = s.Mail;
  Task.MailMode = s.MailMode;
  Task.CryptMode = s.CryptMode;
  Task.Encrypt = s.CryptMode > 0;
  // A fixed password without encryption is ignored; CryptPassword is still taken as read.
  Task.FixPassword = Task.Encrypt && s.FixPassword;
  Task.CryptPassword = s.CryptPassword;
  // Maps back from the written value: 1 → 0 and 2 → 1; any other value (0, 3, negative) → 0,
  // short.
  Task.LogIndex = s.LogFile - 1 < 0 || s.LogFile - 1 > 1 ? 0 : s.LogFile - 1;
  Task.Sync = s.SyncMode != 0;
  Task.UseRecycler = Task.Sync && s.UseRecycler;
  Runs.Changed = false;
  return true;
}

bool TZelvaneModel::SaveRestoreTask(const QString &Source, const QString &Target, int Kind,
                                    bool Clear, const QString &FileName)
{
  // An empty FileName means the profile's own restore task.
  const QString name = FileName.isEmpty() ? ReTaskName : FileName;
  TRestoreTaskData d;
  d.Version = ZelvaneVersion();
  d.Source = Source;
  d.DestDir = Target;
  d.UnCompress = Kind;
  d.ClearDest = Clear;
  // Same log mapping as the backup task, without the command line's override.
  d.LogFile = Task.LogIndex + 1;
  d.LogDir = Options.LogDir;
  d.DriveId = Task.DriveId;
  try {
    WriteRestoreTask(name, d);
  } catch (const EWriteError &) {
    FPrompts.ShowError(TryFormat(_("Error saving task \"%s\"!"), {name}));
    return false;
  }
  return true;
}

bool TZelvaneModel::SaveTaskIfChanged()
{
  // Nothing changed, or no profile selected yet: counts as saved.
  if (!Runs.Changed || BuTaskName.isEmpty())
    return true;
  QString error;
  if (SaveBackupTask(false, &error))
    return true;
  FPrompts.ShowError(TryFormat(_("Error saving task \"%s\"!"), {BuTaskName}) +
                     QStringLiteral("\r\n") + error);
  return false;
}

void TZelvaneModel::SaveSettings() { SaveZelvaneSettings(Start.IniName, Config); }

}  // namespace zelvane
