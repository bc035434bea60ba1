// The backup thread of one monitoring task: copies the task's pending files one after the other
// to the task's destination through the engine's writing worker (TWinCopyThread: a plain copy,
// a gzip file or a zip file), keeps numbered previous versions (".bak-N" inserted before the
// extension) and hands one result per file to its owner.
//
// Every target goes through the engine's target routine (OpenTargetPlace): the folders below
// the destination are opened (and made where missing) one at a time without following a
// symbolic link, so a link among them refuses the file with its error; the copy is written by a
// worker whose destination folder is set (a link at the target's own name is replaced, never
// written through); and the versions are renamed and deleted relative to the opened folder.
//
// Every new copy reaches the target's name only when it is complete: it is written under a
// unique temporary name in the target's folder (reserved with an exclusive create, so it can
// never be a user's file), the older versions are moved up, and then it is renamed into place.
// A failed step never deletes the previous version to make room and is never reported as
// success. Files that failed while their source still exists are handed back (Retry) so that
// the next run copies them again. A temporary file that a killed run left behind is removed by
// a later instance (TStaleTempSweep).
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

// The temporary files of our runs (".kv-", twelve letters and digits, ".tmp") that a run of an
// ended instance left in a destination folder (killed while it wrote a new copy): removed from
// every folder a run writes to, the first time this instance writes there. A file counts as
// left behind when its status last changed before the instance began; a live run, of this or of
// another instance, made or replaced its files later, so they stay. Links, folders and every
// other name stay. Shared by the backup threads of one instance.
class TStaleTempSweep {
 public:
  // The instance begins now.
  TStaleTempSweep();
  // Removes the stale temporary files of ours in the open folder FolderFd (an O_PATH
  // descriptor serves), once per folder.
  void Sweep(int FolderFd);
  // True for a name that ReserveTempName can make.
  static bool IsOurTempName(const char *Name);

 private:
  int64_t FStartSec = 0, FStartNsec = 0;
  std::mutex FLock;
  std::set<std::pair<uint64_t, uint64_t>> FSwept;  // device and inode of the folders
};

// What a backup thread copies (filled from the monitoring task).
struct TBackupJob {
  int Id = 0;         // the task's position in the list + 1, shown in the result lines
  QString Dest;       // destination folder, with a trailing "/", volume path resolved
  QString Base;       // the watched folder
  QString DrvId;      // drive-folder pattern; empty: the full source path below Dest
  QString NoComp;     // comma list of extensions that are never compressed
  QStringList Files;  // names relative to Base
  int Compress = 0;   // 0 plain, 1 gzip, 2 zip
  int Retain = 0;     // previous versions kept
  std::shared_ptr<TStaleTempSweep> Sweep;  // empty: no folder is swept
};

// The outcome of one file of a run.
struct TBackupReport {
  QString Name;        // relative to the watched folder
  QString Line;        // the result line (BackupResultLine)
  bool Retry = false;  // failed while its source exists: copied again at the next run
  // A source that failed as a symbolic link that leads nowhere or to a folder: what the link
  // holds and what it leads to, so that its owner tells the same failure once. Empty for every
  // other result.
  QString LinkState;
};

class TBackupThread : public QThread {
 public:
  // OnFile receives the result of each file and Done the list of files to retry (those that
  // failed and those not done after a cancel); both are called on the backup thread (Done as
  // its last action). Created unstarted.
  TBackupThread(TBackupJob Job, std::function<void(const TBackupReport &Report)> OnFile,
                std::function<void(const QStringList &Retry)> Done);
  ~TBackupThread() override;

  // Ends the run after the file in hand; the files not done yet are handed back for retry.
  void Cancel() { FCancel = true; }
  bool Finished() const { return FFinished.load(); }
  const TBackupJob &Job() const { return FJob; }

  // The target of Name and the suffix it gets (".gz", ".zip" or empty), as the run names it.
  static QString TargetName(const TBackupJob &Job, const QString &Source);

 protected:
  void run() override;

 private:
  // Copies one file; the error text (empty on success) and the number of versions moved.
  QString BackupFile(const QString &Name, int &Versions, bool &Retry);

  TBackupJob FJob;
  std::function<void(const TBackupReport &)> FOnFile;
  std::function<void(const QStringList &)> FDone;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FFinished{false};
};

// The result line of a file: "<date time> - <id>: <source> => <dest>", " (+N)" when versions
// were moved, then CR LF + "  *** " + the error text when it failed.
QString BackupResultLine(int Id, const QString &Source, const QString &Dest, int Versions,
                         const QString &ErrorText);
