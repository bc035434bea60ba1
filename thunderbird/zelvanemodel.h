// The logic of Zelvane's main window, without widgets: the start (profiles, task folder,
// Quillory's settings, the settings file), the selected profile and its backup task with every
// option the window shows, the prerequisites of a run, the saving of the task however the window
// ends, and the fixed password of the encryption. The window shows the fields and calls the
// operations; the runs themselves are TProfileRuns.
#pragma once

#include "core/taskfiles.h"
#include "program/prompts.h"
#include "thunderbird/commandline.h"
#include "thunderbird/profileruns.h"
#include "thunderbird/profiles.h"
#include "thunderbird/zelvanesettings.h"

#include <QString>

#include <functional>

namespace zelvane {

// What the start-up found.
struct TZelvaneStart {
  QString SettingsFolder;                  // with a trailing "/"
  QString IniName;                         // the settings file (the option "ini" applied)
  QString AppPath;                         // Quillory's application-data folder with "/", or empty
  QString UserPath;                        // the user's documents folder with "/", or empty
  QString QyPath;                          // Quillory's program, empty when not found
  QString QuilloryIni;                     // Quillory's settings file (read only), may not exist
  QString TbFolder = ThunderbirdFolder();  // Thunderbird's folder
  TZelvaneOptions Options;
};

// The options of the selected profile's backup task as the window shows them.
struct TTaskOptions {
  QString TaskNote;
  QString DriveId;
  int BackupCount = 0;
  bool NoCompression = false;
  taskfiles::TMailMode MailMode = taskfiles::mmNone;
  taskfiles::TMailData MailData;
  bool Encrypt = false;
  int CryptMode = 0;
  bool FixPassword = false;
  QString CryptPassword;
  int LogIndex = 0;  // "Log file": 0 short, 1 long
  bool Sync = false;
  bool UseRecycler = false;
  bool StatusOnTop = false;
};

class TZelvaneModel {
 public:
  TZelvaneModel(const TZelvaneStart &Start, TPrompts &Prompts);

  TZelvaneStart Start;
  TZelvaneOptions &Options = Start.Options;
  TZelvaneConfig Config;  // BackupDirectory is the backup folder as entered (DestDir)
  TThunderbirdProfiles Profiles;
  TProfileRuns Runs;  // MailProfile, MailDir and Changed of the selected profile live there
  TTaskOptions Task;
  bool ProfFound = false;
  QString JobDir;    // Quillory's task folder, with "/"
  QString RealDir;   // the backup folder with a volume path resolved
  QString QyLogDir;  // Quillory's log folder from its settings
  bool QyDarkMode = false;
  // The unattended run failed (prerequisites, profile, backup or end action).
  bool RunFailed = false;
  QString BuTaskName, ReTaskName;

  // Asks for a new password (with confirmation, at least 8 characters); false when cancelled.
  // Empty: the prompts' account password question.
  std::function<bool(QString &Password)> AskNewPassword;
  // Lets the user pick one of several profiles (Key brings the proposal, takes the answer);
  // false when cancelled. Empty: the first proposal is taken.
  std::function<bool(QString &Key)> ChooseProfile;

  // The start: profiles read, task folder and Quillory's settings found, the settings file read,
  // the profile of the command line or (unattended) the default or (else) the last one.
  void Init();

  const QString &MailProfile() const { return Runs.MailProfile; }
  const QString &MailDir() const { return Runs.MailDir; }
  bool Changed() const { return Runs.Changed; }
  void SetChanged() { Runs.Changed = true; }

  // No profiles, no Quillory, or a task folder that cannot be made: false after an error.
  bool CheckPrerequisites();
  // Lets the user choose a profile (an information when there is only one); false when there
  // is none or the choice was cancelled.
  bool SelectProfile(QString &Key);
  // Makes Key the selected profile: its folder, its task names and its task read back.
  void UseProfile(const QString &Key);

  // The backup folder as entered: RealDir follows with a volume path resolved.
  void SetDestDir(const QString &Dir);
  const QString &DestDir() const { return Config.BackupDirectory; }

  // "Encrypt files": on takes CryptMode 1 when it was 0.
  void SetEncrypt(bool On);
  // "Use fixed password": on asks for the password. A cancelled question leaves the choice as
  // it was (off) and tells the user that encryption stays on without a fixed password. Result:
  // the state of the choice afterwards.
  bool SetFixedPassword(bool On);
  // Asks for the fixed password again; false when cancelled (nothing changed).
  bool EnterFixedPassword();
  // "Synchronize backup directory": off clears "Use Recycle Bin".
  void SetSync(bool On);

  // The values of the runs (status display from the command line when forced).
  void PrepareRuns(bool Forced);
  // Writes the backup task (command-line values take precedence when forced); false with Error.
  bool SaveBackupTask(bool Forced, QString *Error = nullptr);
  // Reads the selected profile's task back; false when it does not exist.
  bool LoadBackupTask();
  // Writes the restore task ReTaskName, or FileName when given (a run's own copy of it).
  bool SaveRestoreTask(const QString &Source, const QString &Target, int Kind, bool Clear,
                       const QString &FileName = QString());
  // Saves the task when it was changed; an error is shown. False when saving failed.
  bool SaveTaskIfChanged();
  // Writes the settings file; raises EWriteError.
  void SaveSettings();

 private:
  TPrompts &FPrompts;
};

}  // namespace zelvane
