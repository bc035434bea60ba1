// The backup run of one monitoring task: copies the task's pending files one after the other
// to the task's destination, each through an engine writing worker (TBackupFileWorker, a
// TWinCopyThread: a plain copy, a gzip file or a zip file) run on the run's worker host, keeps
// numbered previous versions (".bak-N" inserted before the extension) and hands one result per
// file to its owner.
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

#include "engine/workers/gzipthread.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

class TWorkerHost;

// The temporary files of our runs (".kv-", twelve letters and digits, ".tmp") that a run of an
// ended instance left in a destination folder (killed while it wrote a new copy): removed from
// every folder a run writes to, the first time this instance writes there. A file counts as
// left behind when its status last changed before the instance began; a live run, of this or of
// another instance, made or replaced its files later, so they stay. Links, folders and every
// other name stay. Shared by the backup runs of one instance.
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

// What a file's status says of its content: its size and last write time. A file whose stamp is
// that of its last copy has not changed since: copying it again would only add a version that
// holds the same.
struct TFileStamp {
  qint64 Size = -1;
  qint64 WriteSec = 0;
  qint64 WriteNsec = 0;
  bool operator==(const TFileStamp &) const = default;
};
// The stamp of the regular file Path (a link followed); false for anything else or nothing.
bool ReadFileStamp(const QString &Path, TFileStamp &Stamp);

// What a backup run copies (filled from the monitoring task).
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
  // The stamps of the sources when they were last copied: a file that still has its stamp is
  // left as it is (no copy, no version, no line).
  QHash<QString, TFileStamp> Copied;
};

// The outcome of one file of a run.
struct TBackupReport {
  QString Name;        // relative to the watched folder
  QString Line;        // the result line (BackupResultLine)
  bool Retry = false;  // failed while its source exists: copied again at the next run
  // A source that failed as a symbolic link that leads nowhere or to a folder (what the link
  // holds and what it leads to), or that was skipped as a pipe, a socket or a device (which
  // one), so that its owner tells the same failure once. Empty for every other result.
  QString TellState;
  // The source's content reached the destination; Stamp is the source's stamp before the copy.
  bool Copied = false;
  TFileStamp Stamp;
  // Nothing was copied and no version moved (Line is empty): the source still had the stamp of
  // its last copy, or its content was found to be that of its copy at the destination (a save
  // that changed nothing, or a copy made by a run that was ended before its file was done); the
  // copy then only took the source's time (Copied is set).
  bool Unchanged = false;
};

// The work of one file of a run: the engine's writing worker, whose work also opens the
// target's folder, writes a replacing copy under a reserved temporary name and moves the
// versions. Its result is Report (read after Done); the copy error code of the worker is that
// of the writing step alone.
class TBackupFileWorker : public TWinCopyThread {
 public:
  // Job must outlive the worker.
  TBackupFileWorker(const TBackupJob &Job, const QString &Name);
  ~TBackupFileWorker() override;

  const TBackupReport &Report() const { return FReport; }

 protected:
  int Execute() override;

 private:
  friend class TBackupRun;  // names the copies as the workers write them
  // The source, the target, the options and the suffix of Name's copy.
  struct TPlan {
    QString Source, Final, Suffix;
    TCopyOptions Options;
  };
  static TPlan Plan(const TBackupJob &Job, const QString &Name);
  TBackupFileWorker(const TBackupJob &Job, const QString &Name, const TPlan &Plan);
  // Copies the file; the error text (empty on success) and the number of versions moved.
  QString BackupFile(int &Versions, bool &Retry);
  // True when the regular file Leaf in the folder FolderFd (the copy) holds what the source holds,
  // SourceSize bytes, compared byte for byte in the form this worker writes (plain, or inflated
  // from the gzip or zip file, whose CRC and sizes must match too). Anything else, a failure to
  // read either or a cancel is false.
  bool SameContentAsCopy(int FolderFd, const QByteArray &Leaf, qint64 SourceSize);

  const TBackupJob &FJob;
  QString FSuffix;  // ".gz", ".zip" or empty
  int FCopyCode = 0;
  TBackupReport FReport;
};

// A backup run: the files of the job, each by a TBackupFileWorker on the run's own worker host,
// started from and reported on the thread that owns the run (the GUI thread). Nothing waits
// while it runs: the end of each file's work is posted to the run, which reports it and starts
// the next. Created unstarted.
class TBackupRun : public QObject {
 public:
  // OnFile receives the result of each file and Done the list of files to retry (those that
  // failed while their source exists); Done comes last, once. Neither may delete the run.
  TBackupRun(TBackupJob Job, std::function<void(const TBackupReport &Report)> OnFile,
             std::function<void(const QStringList &Retry)> Done);
  // Breaks off the file in hand and waits for its worker; no report is given after that (the
  // files of the run stay with the owner, who handed them over).
  ~TBackupRun() override;

  void Start();
  // Breaks the run off: the copy in hand ends after its block (never half-written under its
  // name) and no further file is begun; the files not copied go to Done's retry list.
  void Cancel();
  // True once Done was called.
  bool Finished() const { return FFinished; }
  // Returns once the run has finished, its reports and Done given (the engine's worker wait:
  // the thread's events are processed meanwhile).
  void Wait();
  const TBackupJob &Job() const { return FJob; }

  // The target of Source as the run names it (without the suffix of a compressed copy).
  static QString TargetName(const TBackupJob &Job, const QString &Source);
  // The copy of Name (relative to the watched folder) as the run writes it, the suffix of a
  // compressed copy included; Packed (when given) tells whether it is a gzip or zip file.
  static QString CopyName(const TBackupJob &Job, const QString &Name, bool *Packed = nullptr);

 private:
  void StartNext();
  // The work of generation Generation has ended: its report, then the next file. Nothing for
  // a generation handled already.
  void FileEnded(uint64_t Generation);

  TBackupJob FJob;
  std::function<void(const TBackupReport &)> FOnFile;
  std::function<void(const QStringList &)> FDone;
  qsizetype FNext = 0;
  QStringList FRetry;
  bool FFinished = false;
  bool FCancelled = false;
  uint64_t FGeneration = 0;
  // The worker of the file in hand, shared with a wait for it; the end wake armed on it.
  std::shared_ptr<TBackupFileWorker> FWorker;
  std::shared_ptr<void> FWake;
  // Declared last: ended first, after the worker in hand (the destructor sees to that).
  std::unique_ptr<TWorkerHost> FHost;
};

// The result line of a file: "<date time> - <id>: <source> => <dest>", " (+N)" when versions
// were moved, then CR LF + "  *** " + the error text when it failed.
QString BackupResultLine(int Id, const QString &Source, const QString &Dest, int Versions,
                         const QString &ErrorText);
