// The three things Zelvane does with a Thunderbird profile: a backup (Quillory runs the
// profile's backup task and Zelvane waits for it), a restore into the profile or another folder
// (Quillory runs a restore task), and the move of the profile's mail folder. Around a backup the
// backup folder records where each profile's mail came from ("bu-profiles.ini"); a restore
// compares that record first. After a restore into another folder or a move, profiles.ini points
// the profile to its new folder.
//
// Every question and message goes through the program's prompts; Quillory is started with an
// argument vector and waited for while the window stays live.
#pragma once

#include "core/quilloryrun.h"
#include "platform/filelock.h"
#include "program/prompts.h"
#include "thunderbird/profiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelvane {

// Backup kinds of a folder (DetectBackupKind), also the restore task's UnCompress value.
enum TBackupKind { bkNone = -1, bkPlain = 0, bkGzip = 1, bkZip = 3 };

// What a run does with the profile: reads it (a backup) or changes it (a restore, a move).
enum TProfileUse { puBackup, puChange };

// How Quillory's status window behaves during a run (the "Status window" choice).
enum TStatusChoice { scWait, scDelay, scQuiet, scError, scSilent };

struct TRunSettings {
  QString QyPath;       // Quillory's program
  QString RealDir;      // the backup folder as set (volume path and placeholders allowed)
  QString BuDir;        // an unattended run's backup folder from the command line
  int BackupCount = 0;  // the counter of the folder's placeholders
  QString BuTaskName;   // the profile's backup task
  QString ReTaskName;   // its restore task
  QString UserPath;     // the user's documents folder
  QString DriveId;      // the task's drive folder pattern
  int Status = scDelay;
  int WaitSeconds = 5;
  bool StatusOnTop = false;
};

class TProfileRuns {
 public:
  TProfileRuns(TThunderbirdProfiles &Profiles, TPrompts &Prompts);

  TRunSettings Settings;
  QString MailProfile;  // the key of the selected profile
  QString MailDir;      // its mail folder
  // The profile setup changed (its folder): the backup task is to be saved again.
  bool Changed = false;

  // Writes the backup task (with the unattended flag); false, with the reason in Error, when it
  // could not be written. Writes the restore task from source, target, kind and the clear flag
  // into the file named last (the task ReTaskName when empty; keys it holds already stay); false
  // when it could not be written (and the user has been told why).
  std::function<bool(bool Forced, QString &Error)> SaveBackupTask;
  std::function<bool(const QString &Source, const QString &Target, int Kind, bool Clear,
                     const QString &FileName)>
      SaveRestoreTask;
  // The display of the mail folder is to be refreshed.
  std::function<void()> MailDirChanged;
  // True while Thunderbird runs; a test puts its own check here.
  std::function<bool()> ThunderbirdRunning;
  // The caption of the main window, the title of the "close Thunderbird" box.
  QString Caption;

  // What every run of the backup task TaskName needs first: the backup folder set and made, the
  // task saved. False, after telling why, when one of them fails.
  bool PrepareBackup(const QString &TaskName, bool Forced);
  // The backup run with TaskName; true when Quillory made the backup.
  bool StartBackup(const QString &TaskName, bool Forced);
  // The restore run; false when it ended before Quillory ran.
  bool Restore();
  // The move run (profilemove.cpp); true when the mail folder was moved.
  bool Move();
  // Tells what an interrupted move left (its record in Thunderbird's folder) and offers to
  // tidy it up.
  void CheckInterruptedMove();
  // Finishes what restores into a profile (Key's, or every profile's when empty) left when they
  // were interrupted, and tells the user in one box what was found and done (a record that
  // cannot be read in words about the record); profiles another run holds are left to it. What
  // a release without records left beside a profile is offered for the trash; an unattended run
  // (Unattended) asks nothing, with or without a display: it keeps it and says so. Before a
  // backup (Backup) the box says when the files the profile keeps still wait in the former
  // profile (Thunderbird has the restored one open): the backup is made without them.
  void CheckInterruptedRestores(const QString &Key = QString(), bool Backup = false,
                                bool Unattended = false);
  // Told each step of a restore into the profile's own folder: "made" (the private folder and
  // the record of the restore), "restored" (Quillory completed), "swap" and "swapped" (the
  // restore takes the profile's place).
  std::function<void(const QString &Step)> RestoreStep;
  // Told every file a move across file systems copied; false stops the move.
  std::function<bool(const QString &File)> MoveCopied;

  // Where Quillory keeps the backup of Folder below the backup folder Backup.
  QString BackupSourceOf(const QString &Backup, const QString &Folder) const;
  // The backup folder: RealDir (or BuDir when forced and set) resolved and with its
  // placeholders expanded.
  QString BackupFolder(bool Forced) const;
  // The status options of Quillory's command line (from Status, WaitSeconds, StatusOnTop).
  QStringList StatusOptions() const;
  // Starts Argv (Argv[0] the program) and waits (core/quilloryrun.h); every failure is reported
  // (Quillory's own exit code as a failed restore with Restore).
  TQuilloryResult RunQuillory(const QStringList &Argv, bool Restore = false);
  // Reads the profiles again and checks that the selected one is still there.
  bool CheckProfile();
  // Points the selected profile's section of profiles.ini to MailDir, in the file's encoding.
  bool UpdateProfilesIni();

  // Folder + "/bu-profiles.ini".
  static QString BuProfilesName(const QString &Folder);
  // The section of bu-profiles.ini that holds Profile's entry: its key, written as every text
  // that must fit on an INI line is (TextToIniLine), so that any name keeps its section.
  static QString BuProfilesSection(const QString &Profile);
  // Writes [MailProfile] Path=MailDir into Folder's bu-profiles.ini (other sections stay, also
  // those whose names differ only in case); the folder too is written as TextToIniLine makes it.
  bool WriteBuProfiles(const QString &Folder);
  // The Path stored for Profile (its section named exactly, else, as an earlier release wrote
  // it, one whose name differs only in case); empty when the file or the entry cannot be read.
  static QString ReadBuProfilePath(const QString &FileName, const QString &Profile);
  static int DetectBackupKind(const QString &Folder);
  // The picker until a folder with Thunderbird data is chosen; false when cancelled.
  bool SelectRestoreSource(QString &Folder);
  // "Other directory" of a restore (profilemove.cpp): the picker until a folder that may take
  // the profile is chosen (made when missing); Clear is asked, unticked, for a folder that holds
  // anything. False when cancelled.
  bool SelectRestoreTarget(const QString &Title, const QStringList &Buttons, QString &Folder,
                           bool &Clear);

 private:
  bool WaitForThunderbird(const QString &Text, const QString &Aborted);
  // The lock of the selected profile that every run of Zelvane on it takes, in every process:
  // shared for a backup, alone for a change. Empty, after telling why in one line, when another
  // run holds it.
  std::unique_ptr<platform::TransientLock> HoldProfile(TProfileUse Use);
  // The lock of the profile Key as HoldProfile takes it; empty, with errno, when it cannot be
  // opened, and empty with errno 0 when another run holds it. Its file goes with its last
  // holder, so that the lock files of profiles do not pile up in Thunderbird's folder.
  std::unique_ptr<platform::TransientLock> TakeRunLock(const QString &Key, TProfileUse Use) const;
  // The restore task of the run itself, written over a copy of the saved one into a private
  // folder of this process under the saved task's name, with Source, Into, Kind and nothing to
  // clear. Empty, after telling why, when it could not be written; Folder receives the private
  // folder.
  QString WriteRunTask(const QString &Source, const QString &Into, int Kind, QString &Folder);
  // True when profiles.ini still names Folder for the selected profile (or no longer lists it);
  // otherwise MailDir becomes the folder it names now, and false.
  bool ProfileFolderKept(const QString &Folder);
  // Points the section Section of profiles.ini (the profile Key's, empty: none) from OldPath,
  // its Path as written, to Folder; the [Install...] defaults of profiles.ini and installs.ini that
  // named OldPath follow. Default, when given, is written as the section's mark (where it is set
  // or the section has one). Path and Relative receive what was written; false, after telling
  // why, when a file could not be written.
  bool WriteProfileFolder(const QString &Section, const QString &Key, const QString &OldPath,
                          const QString &Folder, std::optional<bool> Default, QString &Path,
                          bool &Relative);
  // The [ProfileN] section of profiles.ini whose Name is Key and whose folder is Source (listed
  // or not: a profile whose folder is missing is not listed), with its Path as written; empty
  // when there is none.
  QString SectionNaming(const QString &Key, const QString &Source, QString &Path) const;
  // Points the profile Key of an interrupted rename, in its section Section (whose Path was
  // OldPath), at Target; false, after telling why, when profiles.ini could not be written.
  bool FinishInterruptedMove(const QString &Key, const QString &Section, const QString &OldPath,
                             const QString &Target);

  TThunderbirdProfiles &FProfiles;
  TPrompts &FPrompts;
};

}  // namespace zelvane
