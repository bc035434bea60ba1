// The restore run behind Mendral's Restore button: the frame of a run (log header, the way that
// restores, Stop, the closing steps), the overwrite rule, one copy worker at a time, and the
// restore of single files of every kind (plain, ".gz", ".gze", ".enc", a single-member ".zip").
// Folders inside zip archives and the entries checked on the zip page are restored through one
// zip reader at a time, and an archive that cannot be read ends the run with its error.
// Every target below the chosen folder, and every folder the run makes or dates there, goes
// through the engine's target places: a symbolic link among the folders below the chosen folder
// refuses the file (a per-file error), one at a file's own name is replaced, never written
// through, and the overwrite rule never looks through a link.
// The runner has no widgets: its questions and messages go through the program layer's TPrompts,
// what it shows besides them through TRestoreView; the window implements both with its dialogs
// and labels, the tests with recorders. restorerunner.cpp holds the frame of a run, the
// overwrite rule and single files; each way has a file of its own (restoreselected.cpp,
// restoredirectory.cpp, restoreschedule.cpp, restorezip.cpp).
#pragma once

#include "core/archivepassword.h"
#include "engine/filters/textfilter.h"
#include "engine/workers/copythread.h"
#include "platform/filestatus.h"
#include "program/prompts.h"
#include "restore/restoreview.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TCopyThread;
class TEncryption;
class TWorkFileNoting;
class TWorkFileRecord;
class TFileTransferList;
class TZipRead;
class TTargetPlace;
class TWorkerBatch;
class TWorkerHost;
class TWorkerThread;
namespace platform {
struct FileStatus;
}

// Results of the per-file routines besides 0 (restored) and the copy error codes (above 0).
inline constexpr int rrNothingDone = -1;
inline constexpr int rrCancelled = -2;       // the password dialog was cancelled
inline constexpr int rrNotOverwritten = -3;  // the overwrite rule refused the target
inline constexpr int rrSkipped = -4;         // the password dialog was answered with "Skip"

enum TOverwriteMode { omOlder, omAlways, omNever };

struct TRestoreOptions {
  TOverwriteMode Overwrite = omOlder;
  bool OverwriteProtected = false;  // an allowed target loses its read-only bit first
  bool ResetArchive = false;
  bool CreationTime = false;
  bool GzUnpack = true;    // ".gz"/".gze" files are unpacked under their stored name
  bool ZipUnpack = false;  // single-member zip files are unpacked
  int DeltaTime = 2;       // seconds of tolerance of "only older"
  bool DstIgnore = false;  // a source exactly one hour newer counts as equal
};

// How backup copies ("name.ext.bak-3") are treated when a whole directory is restored.
enum TBakMode { bmIgnore, bmExclude, bmUse };

struct TDirectoryOptions {
  bool Subdirs = true;     // subfolders too
  bool EmptyDirs = false;  // keep the empty folders the run made
  TBakMode BakMode = bmIgnore;
  QString BakSuffix = QStringLiteral("bak-#");
  QDate BakDate;  // bmUse: the newest version up to this day (local time)
};

// Where the dated run folders of scheduled backups are looked for, and up to which day.
struct TScheduleOptions {
  QDate Date;                               // the newest version up to the end of this day
  QString DirMask = QStringLiteral("*.*");  // run folders
  QString DriveId;                          // when set: only Run/<matching folder>/...
};

// One version found in the run folders: its path relative to its run (or drive) folder.
// A folder of the backup that a walk could not read, and why (the system's reason).
struct TUnreadableFolder {
  QString Folder;
  QString Reason;
};

struct TScheduleVersion {
  QString RelPath, Source;
  int64_t Time = 0;
  int64_t Size = 0;
  // The file's status as the search listed it (a regular file, never a link): the restore reads
  // that file or reports that it changed.
  platform::FileStatus Listed;
};

namespace restorerunner {
struct TListedEntry;
}

class TRestoreRunner {
 public:
  // View (may be null: nothing shown) must outlive the runner, as Prompts must.
  explicit TRestoreRunner(TPrompts &Prompts, TRestoreView *View = nullptr);
  ~TRestoreRunner();
  TRestoreRunner(const TRestoreRunner &) = delete;
  TRestoreRunner &operator=(const TRestoreRunner &) = delete;

  TRestoreOptions Options;
  // The log file; each run replaces its content (UTF-8, lines ended by CR LF). The lines go to a
  // file without a name in the temporary folder as the run writes them (nothing per file stays
  // in memory) and reach LogName at the end of the run.
  QString LogName;
  // The folder where each run notes the temporary files it makes beside the files it replaces
  // (engine/streams/workfilerecord.h), so that a later run removes what a killed one left below
  // its target folder, with a line in its log for each (RecordFolderIn). Empty (the default):
  // nothing is noted or removed.
  QString RecordFolder;
  // The record folder in the settings folder SettingsFolder (empty without one).
  static QString RecordFolderIn(const QString &SettingsFolder);

  // A run is between its start and the end of its closing steps: the Restore button is then
  // the Stop button and no second run can start.
  bool Running() const { return FRunning; }
  // Files are being restored (cleared by Stop).
  bool Restoring() const { return FRestoring; }
  // Stops a run: the running worker is cancelled, the run ends after its current file.
  void Stop();
  // Pauses or resumes the running worker and the loops between files.
  void SetPaused(bool Value);
  bool Paused() const { return FPaused; }

  // The "selected files" way: restores Files (full paths, in this order) from Folder into
  // TargetText. False when a run is going already (nothing happens then).
  bool RunSelectedFiles(const QString &TargetText, const QString &Folder, const QStringList &Files);

  // Folder may lie inside a zip archive ("/b/docs.zip/letters"): Files are then the selected
  // members of that folder (their name parts count), extracted from the archive.

  // The "whole directory" way: every file of Folder (with its subfolders by Options) passing
  // Filter is restored into the same relative place below TargetText. False when a run is going.
  // A Folder inside a zip archive restores the members below that inner folder, each under its
  // full name in the archive, and then the archive's folder entries with their times.
  bool RunDirectory(const QString &TargetText, const QString &Folder,
                    const TDirectoryOptions &DirOptions, const TTextFilter &Filter);

  // The newest version of every file in the run folders of Source up to the end of the day
  // Options.Date that passes Filter, keyed by its exact relative path, in the order first met
  // (run folders and their entries in byte order of the names, so that of two versions with the
  // same time the one in the first run folder stays). Status (may be null) shows the run folder
  // being searched and the number found, and is asked for Cancel after every entry: after
  // Cancel the versions found so far come back (Status->Cancelled() tells).
  // Folders that cannot be read (listed or entered) go to Unreadable when given. A symbolic
  // link is never a version: the paths of those that pass Filter and stand among the files (a
  // link to a file, or a broken one) go to Links when given.
  static QList<TScheduleVersion> ScanSchedule(const QString &Source,
                                              const TScheduleOptions &Options,
                                              const TTextFilter &Filter,
                                              TStatusScope *Status = nullptr,
                                              QList<TUnreadableFolder> *Unreadable = nullptr,
                                              QStringList *Links = nullptr);
  // The "files from schedule" way: the versions of ScanSchedule restored into TargetText as one
  // tree; the search shows its progress in the status window of the prompts, whose Cancel ends
  // the run quietly. False when a run is going.
  bool RunSchedule(const QString &TargetText, const QString &Source,
                   const TScheduleOptions &SchedOptions, const TTextFilter &Filter);
  // The error text of a missing source folder of a way: on disk, or (InZip) the archive
  // holding it; empty when it is there.
  static QString MissingSourceText(const QString &Folder, bool InZip, const QString &Archive);
  // The Unix time of the end of the day Date (local time): versions count when they are older;
  // no limit for an invalid Date.
  static int64_t VersionTimeLimit(const QDate &Date);
  // The position of the progress bar before version Index of Count (never negative).
  static int ScheduleProgress(int Index, int Count);
  // The size of the data in an encrypted single file, by the key mode in its header.
  static int64_t EncDataSize(const QString &FileName);

  // The zip page's restore: the checked entries of List into TargetText. CryptPwd is the
  // password and key mode known for the archives; its password is updated and kept. False when
  // a run is going already.
  bool RunZipList(const QString &TargetText, const TFileTransferList &List, bool EmptyDirs,
                  TArchivePassword &CryptPwd);
  // Extracts file entry Index of List into TempDir for viewing; FileName receives the path.
  // False when the caller must not try to open it: no archive entry before it, the password
  // dialog not answered with OK, a wrong password, a reading error (each shown), or a member
  // that would be executed rather than shown (refused and removed). An earlier copy of the same
  // name is removed first, so a failed extraction never leaves an old copy to open.
  bool ExtractForViewing(const TFileTransferList &List, int Index, const QString &TempDir,
                         TArchivePassword &CryptPwd, QString &FileName);

  // The overwrite rule: true when DestName may be written (a missing DestName always may, but
  // "never" refuses an existing one). SourceTime: the source's modification time in Unix
  // seconds. An allowed target with the read-only bit loses it when OverwriteProtected is set;
  // a refused one is not touched. What stands at the name is judged itself, found as the
  // restore finds it (below the run's target folder, or below DestName's own folder): a
  // symbolic link there by its own time, never by the file it leads to, and no link among the
  // folders below the target folder is followed.
  bool CheckOverwrite(const QString &DestName, int64_t SourceTime) const;

  // Restores one file of the file system into DestDir by its kind; DestName receives the target
  // actually used. NoCheck skips the overwrite rule. 0, a copy error code, rrCancelled or
  // rrNotOverwritten; a missing source is ecError | ceFileNotFound. The target is made below
  // DestDir through the engine's target places: a symbolic link among the folders below DestDir
  // refuses it (ecError | ceCreateFile), one at its name is replaced, never written through.
  int RestoreFile(const QString &SourceName, const QString &DestDir, QString &DestName,
                  bool NoCheck);

  // Runs Worker (created unstarted) with the run's options and waits while the window stays
  // live; its result code.
  int RunCopyThread(std::unique_ptr<TCopyThread> Worker, bool WithProgress);

  // The text of the count label.
  static QString RestoreCountText(int Count, int Total);
  // "n of m files restored", singular for one file.
  static QString OfTotalText(int Count, int Total);
  // "n files copied - m errors" (without the errors when there are none), singular forms.
  static QString CopiedText(int Restored, int Errors);
  // The summary line of a run.
  static QString SummaryText(int Restored, int Attempted, int Errors);

  // The log of the current (or last) run, read back from its file.
  QStringList Log() const;
  const QStringList &ErrorList() const { return FErrorList; }
  // The target folder of the current (or last) run, with a trailing "/".
  const QString &Target() const { return FTarget; }
  int RestoredCount() const { return FRestored; }
  int AttemptedCount() const { return FAttempted; }
  int ErrorCount() const { return FErrors; }
  // A password dialog of the current (or last) run was cancelled: the files it left out (the
  // file asked for and those the way then passed over) are logged, counted here and named in
  // the run's result.
  bool PasswordCancelled() const { return FPasswordCancelled; }
  int LeftOutCount() const { return FLeftOut; }
  // Of the files counted: those that failed (also those below a folder that could not be
  // made), encrypted files skipped at the password question, backup copies left out by
  // "Exclude", and versions other than the one restored by "Use".
  int FailedCount() const { return FFailedFiles; }
  int SkippedCount() const { return FSkipped; }
  int ExcludedCount() const { return FExcludedCopies; }
  int OtherVersionsCount() const { return FOtherVersions; }
  int NotOverwrittenCount() const { return FNotOverwritten; }

 private:
  // Header lines, target; false when a run is going.
  bool BeginRun(const QString &TargetText);
  // The closing steps: the log saved, idle again.
  void EndRun();
  // Asks for the password (Invalid: the "invalid" text); CryptPwd is set on OK.
  TPasswordAnswer AskPassword(const QString &SourceName, bool Invalid, bool Skip);
  TEncryption *CreateDecryption();
  // Logs and counts the result of one item (Message: the system message of its failure); false
  // when the loop must end.
  bool ItemDone(int Result, const QString &Name, bool ShowAtOnce,
                const QString &Message = QString());
  // Counts the result of one item: a restored file (the count shown against Total, 0 for none;
  // Soon: at most every few hundredths of a second), one skipped or not overwritten, or one that
  // failed (logged with Message, the system's reason).
  void CountItem(int Result, const QString &Name, const QString &Message, int Total,
                 bool Soon = false);
  // Logs and counts a file that failed with Result (a copy error code): the log's line names
  // Name and Message, the system's reason.
  void NoteFileFailed(int Result, const QString &Name, const QString &Message);
  // Logs and counts a folder below the target that could not be made (Message: why): the Files
  // below it that the walk would have restored count as failed.
  void NoteFolderNotMade(const QString &Folder, const QString &Message, int Files);
  // Between files: waits while the run is paused (through the worker wait, on the host).
  void WaitWhilePaused();
  // Runs Worker on FWorkerHost and waits for it; from inside another wait on a thread of its
  // own.
  void RunOnHost(TWorkerThread &Worker);
  // The kind of a source, and its target name, as RestoreFile decides them.
  struct TSourceKind;
  // The small files of a folder gathered to run as one batch of workers, with the items the
  // checks before the copy decided, in the folder's order.
  struct TFolderBatch;
  // The checks RestoreTo makes before it copies: the source's status (Source, as it stands: a
  // link is not followed), the target's place and the overwrite rule. A source that is no
  // regular file, or (with Listed) another file than the one listed, is an error
  // (ecError | ceOpenFile). 0 to go on, else the item's result (FItemMessage tells why).
  int PrepareRestore(const QString &SourceName, const QString &DestDir, const QString &DestName,
                     bool NoCheck, platform::FileStatus &Source,
                     const platform::FileStatus *Listed = nullptr);
  // The part of it after the source's status was read: the target's place and the overwrite
  // rule.
  int PrepareTarget(const QString &DestDir, const QString &DestName, bool NoCheck,
                    const platform::FileStatus &Source);
  // What the walk of a folder read of a source: Status (links followed) when Found; Link: the
  // entry is a symbolic link.
  struct TFolderSource {
    platform::FileStatus Status;
    bool Found = false;
    int Error = 0;  // without Found: the errno of the look at it (ENOENT: it went)
    bool Link = false;
  };
  // The checks of PrepareRestore for a file of a folder being restored, with the source as the
  // walk read it, into the folder of the targets held open as Folder (nullptr: each file opens
  // its place, as PrepareRestore does); DestName is that folder's path, "/" and RestoreName. 0
  // to go on, then Known holds what the copy worker need not read again (nothing when the
  // worker must look itself), else the item's result (FItemMessage tells why).
  int PrepareFolderItem(const std::shared_ptr<const TTargetPlace> &Folder,
                        const TFolderSource &Source, const QString &RestoreName,
                        const QString &DestName, TCopyThread::TKnownFiles &Known);
  // The rest of RestoreTo once PrepareRestore let the file go on: the password loop and the
  // copy worker.
  int RunRestore(const QString &SourceName, const TSourceKind &Kind, const QString &DestDir,
                 QString &DestName, bool NoCheck, bool Skip, const platform::FileStatus &Source);
  // The copy worker of a source of Kind (created unstarted, its options set), decrypting with
  // Encryption (may be nullptr) into DestName below DestDir. Listed: the source as it was
  // listed; the worker reads only that regular file (TCopyThread::SetListedSource).
  // Known (may be null): what the caller read already (TCopyThread::SetKnownFiles).
  std::unique_ptr<TCopyThread> MakeRestoreWorker(const QString &SourceName, const TSourceKind &Kind,
                                                 const QString &DestDir, const QString &DestName,
                                                 TEncryption *Encryption, uint32_t BufferSize,
                                                 const platform::FileStatus &Listed,
                                                 const TCopyThread::TKnownFiles *Known = nullptr);
  // Runs the gathered workers of Batch and logs and counts its items in their order; after Stop
  // only the items up to the file Stop found running. Batch is empty afterwards.
  void RunFolderBatch(TFolderBatch &Batch);
  // The count label and the file being restored, shown at most every few hundredths of a second
  // while files follow each other quickly; the texts are built only when shown.
  void ShowFileSoon(const QString &Name);
  void ShowCountSoon(int Total);
  // Shows a count that is still waiting.
  void ShowPendingCount();
  // Restores SourceName of Kind to DestName, a name below the folder DestDir (with its trailing
  // "/"), placed by OpenTargetPlace: a link among the folders below DestDir refuses the file
  // (ecError | ceCreateFile, FItemMessage tells why), one at its name is replaced. The overwrite
  // rule is applied before, unless NoCheck; Skip offers the "Skip" button in the password dialog.
  // Listed (may be null): the source as a listing found it (PrepareRestore).
  int RestoreTo(const QString &SourceName, const TSourceKind &Kind, const QString &DestDir,
                QString &DestName, bool NoCheck, bool Skip,
                const platform::FileStatus *Listed = nullptr);
  // The overwrite rule for RelName below DestDir (see CheckOverwrite).
  bool CheckOverwriteBelow(const QString &DestDir, const QString &RelName,
                           int64_t SourceTime) const;
  // The same for the place of the target, opened already.
  bool CheckOverwriteAt(TTargetPlace &Place, int64_t SourceTime) const;
  // The overwrite rule for what stands at a target's name (Found false: nothing), without the
  // read-only bit's change.
  bool OverwriteAllowed(bool Found, const platform::FileStatus &Target, int64_t SourceTime) const;
  // The folder below which DestName is judged and restored: FTarget when DestName lies below
  // it, else DestName's own folder; RelName is DestName's name there.
  void SplitTarget(const QString &DestName, QString &DestDir, QString &RelName) const;
  // A file of the whole directory way, as its folder's walk found it.
  struct TFolderCandidate;
  // The entries of the source folder SrcDir (ListEntries); false when the folder cannot be
  // read, which is then logged and counted as an error (NoteFolderUnreadable).
  bool ListSourceFolder(const QString &SrcDir, QList<restorerunner::TListedEntry> &Entries);
  // Logs and counts a folder of the backup that could not be read, with Reason, the system's.
  void NoteFolderUnreadable(const QString &Folder, const QString &Reason);
  // The files among Entries, those of SrcDir, that the whole directory way restores, in its
  // order (the backup copies by DirOptions, the newest version of each name); Counted grows by
  // the files that pass Filter. False when the run was stopped meanwhile.
  // The names of the symbolic links among the files (to a file, or broken) that pass Filter go
  // to Links when given: they are never restored. Excluded and Versions (when given) grow by
  // the backup copies "Exclude" leaves out and the versions "Use" passes over.
  bool CollectFolderFiles(const QString &SrcDir, const QList<restorerunner::TListedEntry> &Entries,
                          const TDirectoryOptions &DirOptions, const TTextFilter &Filter,
                          QList<TFolderCandidate> &Candidates, int &Counted,
                          QStringList *Links = nullptr, int *Excluded = nullptr,
                          int *Versions = nullptr);
  // Counts the files of SrcDir and its subfolders (by DirOptions) as CollectFolderFiles does:
  // into FAttempted, FExcludedCopies and FOtherVersions; Restorable grows by those the walk
  // would restore.
  void CountFolderFiles(const QString &SrcDir, const TDirectoryOptions &DirOptions,
                        const TTextFilter &Filter, int &Restorable);
  // The names of the subfolders among Entries the walk enters (NameFromNative): no symbolic
  // link, not the target folder.
  QStringList SubfoldersToRestore(const QList<restorerunner::TListedEntry> &Entries) const;
  // The folder below the target that a file restored as RelName ("/"-separated, relative to
  // the target) goes to, with a trailing "/": what its log line names.
  QString TargetFolderOf(const QString &RelName) const;
  // A source path as the log names it: below the target, relative to it.
  QString ShownSource(const QString &SrcPath) const;
  // Logs and counts a file that a cancelled password dialog left out; one not Counted yet among
  // the run's files is counted there too.
  void NoteLeftOut(const QString &Name, bool Counted);
  // Logs and counts a symbolic link of a backup folder that the walk leaves out (never read
  // through), by its name as the log shows it; File: it stands among the files (a link to a
  // file or a broken link), counted among the run's files.
  void NoteLinkLeftOut(const QString &Shown, bool File);
  // The same for every file the walk would have restored from SrcDir and its subfolders.
  void NoteFolderLeftOut(const QString &SrcDir, const TDirectoryOptions &DirOptions,
                         const TTextFilter &Filter);
  // Restores the folder Root/RelDir into FTarget/RelDir, and its subfolders by DirOptions.
  void RestoreFolder(const QString &Root, const QString &RelDir,
                     const TDirectoryOptions &DirOptions, const TTextFilter &Filter);
  // The destination of a tree: a missing one is made, a non-empty one used, when the user
  // agrees; false ends the run.
  bool ConfirmTreeTarget();
  // Logs and shows why the chosen folder could not be made, from errno as the failed call
  // left it.
  void TargetNotMade();
  // Creates Dir and remembers the folders that did not exist before. A folder below FTarget is
  // made through OpenTargetPlace (never through a symbolic link: ERROR_CANT_RESOLVE_FILENAME);
  // 0 or a Windows error with Message set.
  uint32_t MakeFolder(const QString &Dir, QString &Message);
  // Creates the chosen target folder Dir (links followed, as the user chose it) and remembers
  // the folders that did not exist before.
  bool MakeChosenFolder(const QString &Dir);
  // Removes the empty folders the run made below FTarget; true when Dir was left empty.
  bool DeleteEmptyDirs(const QString &Dir);
  // Remembers the folders on the way to Path (below FTarget) that do not exist yet, so that
  // the removal of empty folders knows them as made by this run.
  void NoteMissingDirs(const QString &Path);

  // Opens the reader FZip on Archive and reads its directory, logging the archive line. An
  // archive that cannot be opened or read is the run's end: its error is shown and logged,
  // and false returned. With Listed (the archive as the zip page read it) only that file is
  // read: one that cannot be opened as it (gone, replaced, a link or a pipe now) is one counted
  // error naming it, and false returned with the run going on (FZip empty).
  bool OpenZip(const QString &Archive, const TArchivePassword &Password,
               const platform::FileStatus *Listed = nullptr);
  // Reports an error that ends the run (an archive that cannot be read, or an unexpected
  // failure while extracting).
  void RunFailed(const QString &Text);
  // Extracts member Index of FZip to RelName ("/"-separated) below DestDir: the names checked,
  // the overwrite rule (unless NoCheck), the password loop (Skip offers "Skip"; KeyMode below 0:
  // the member's own). 0, a zip error code (SysMessage: its system message), rrCancelled,
  // rrSkipped or rrNotOverwritten.
  int ExtractZipEntry(int Index, const QString &EntryName, const QString &DestDir,
                      const QString &RelName, bool NoCheck, bool Skip, int KeyMode,
                      QString &SysMessage);
  // The members of ZipName inside its folder SubPath (all for an empty one) into FTarget.
  void RestoreZipFolder(const QString &ZipName, const QString &SubPath, const TTextFilter &Filter);
  // The "selected files" way inside the archive ZipName.
  void RestoreSelectedMembers(const QString &ZipName, const QString &InnerPath,
                              const QStringList &Files);
  // The target folder is the source folder Folder itself (a way would restore each file onto
  // itself): the refusal is shown and logged before anything is restored.
  bool TargetIsSource(const QString &Folder);
  // The source folder of a way exists: on disk, or (InZip) the archive holding it; a missing
  // one is shown.
  bool SourceFound(const QString &Folder, bool InZip, const QString &Archive);
  // The end of a run's work: the bar full unless the run was stopped, the log's lines for a
  // stop and for files the overwrite rule kept, and (Dialog) the info dialog with InfoText and
  // those lines, or the detail dialog with DetailsText (empty: "n files copied - m errors") over
  // the error list and those lines.
  void ShowRunResult(const QString &InfoText, const QString &DetailsText = QString(),
                     bool Dialog = true);
  // Logs and counts a file the overwrite rule kept.
  void NoteNotOverwritten();
  // A run that was not stopped shows a full bar.
  void ShowCompleted();
  // What a run's summary adds: that it was stopped, how many files a cancelled password dialog
  // left out and how many the overwrite rule kept.
  QStringList OutcomeLines() const;

  class TRunLog;

  TPrompts &FPrompts;
  TRestoreView &FView;
  std::unique_ptr<TRunLog> FLog;
  // The record of the temporary files of the run going on (RecordFolder), and the noting of
  // their names in it.
  std::unique_ptr<TWorkFileRecord> FWorkFiles;
  std::unique_ptr<TWorkFileNoting> FNoting;
  QStringList FErrorList;
  // Texts of every file's log line, translated once per run.
  QString FRestoreText, FToText;
  QString FTarget;
  QSet<QString> FMadeDirs;  // folders this run created
  QString FItemMessage;     // the system message of the last file's failure
  TArchivePassword FCryptPwd;
  std::unique_ptr<TEncryption> FDecryption;
  std::unique_ptr<TZipRead> FZip;  // the archive a running way reads
  TCopyThread *FCopyThread = nullptr;
  TWorkerBatch *FBatch = nullptr;  // the batch of small files running
  // The thread the copy workers run on one after another (made with the first one).
  std::unique_ptr<TWorkerHost> FWorkerHost;
  bool FHostInUse = false;  // a worker runs on FWorkerHost
  TWorkerThread *FPauseGate = nullptr;  // the wait of a pause between files
  bool FRunning = false, FRestoring = false, FPaused = false;
  int FRestored = 0, FAttempted = 0, FErrors = 0;
  int FNotOverwritten = 0;  // files the overwrite rule kept
  int FFailedFiles = 0;     // files that failed, those below a folder not made included
  int FFolderErrors = 0;    // folders that could not be read, made or given their time
  int FSkipped = 0;         // encrypted files skipped at the password question
  int FExcludedCopies = 0;  // backup copies "Exclude" left out
  int FOtherVersions = 0;   // versions "Use" passed over
  bool FStopped = false;    // Stop ended the run
  bool FPasswordCancelled = false;  // a password dialog was cancelled
  int FLeftOut = 0;                 // files a cancelled password dialog left out
  int FLinksLeftOut = 0;            // symbolic links the walk did not follow
  QElapsedTimer FShown;     // since the count label or the file was last shown
  QString FFileToShow;      // a file not shown yet
  int FCountTotal = -1;     // the total of a count not shown yet; -1: none waits
  bool FCountShown = false;  // a count of this run was shown
};
