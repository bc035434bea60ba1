// Monitoring tasks: one watched folder tied to one Quillory backup task file (".buj"), which
// gives the destination, its layout, the compression and the filters; and the sorted name lists
// the tasks keep (pending files, extensions, subfolders).
#pragma once

#include "core/dirwatch.h"
#include "core/matchlist.h"
#include "engine/filters/textfilter.h"
#include "watchdog/backupthread.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The name lists (core/matchlist.h): extensions and subfolders compare without regard to case;
// the pending files compare as the file system does (case-sensitively), so two files whose
// names differ only in case are two pending files.

struct TMonFilter {
  // True: only files in the listed / matching subfolders count; false: those are left out.
  bool IncludeSubDirs = false;
  // True: only files with a listed extension count; false: those are left out.
  bool IncludeExts = false;
  TMatchList SubDirList;  // subfolders relative to the watched folder, ending with "/"
  TMatchList ExtList;     // extensions without the dot
  TTextFilter SubDirFilter{false, true};
  TTextFilter FileFilter{true, true};
};

enum TMonTaskStatus { mtEnabled, mtDisabled, mtInvalid };
enum TRunStatus { rsOff, rsWatch, rsBackup, rsNone };

// woFileName, woDirName, woSize, woLastWrite, woCreation.
inline constexpr TWatchOptions DefaultTaskWatches = 91;

class TMonTask {
 public:
  TMonTask(const QString &ATask, const QString &ADir);
  ~TMonTask();
  TMonTask(const TMonTask &) = delete;
  TMonTask &operator=(const TMonTask &) = delete;

  // rsOff without a watcher, rsBackup while a backup run is held, else rsWatch.
  TRunStatus RunStatus() const;
  // True while watching when the watched folder is gone (deleted, moved away, unmounted): its
  // pending files wait for it to come back and do not count as waiting until then.
  bool FolderGone() const { return DirWatch && DirWatch->FolderGone(); }
  // The pending files as the settings keep them: those waiting and those a running backup has
  // not finished, sorted, each once.
  QStringList StoredFiles() const;

  TMonTaskStatus MonStatus = mtEnabled;
  QString BuTask;           // the Quillory task file
  QString Dir;              // the watched folder
  QString DestDir;          // with a trailing "/"
  QString DrvId;            // drive-folder pattern (layout 0), else empty
  QString NoCompCommaText;  // extensions never compressed
  int ErrCount = 0;         // runs in a row without a usable destination
  int DestMode = 0;         // 0 a folder per source drive, 1 the full source path
  int Compress = 0;         // 0 plain, 1 gzip, 2 zip
  int RetainBak = 0;        // previous versions kept
  TMonFilter MonFilter;
  TMatchList FileList{Qt::CaseSensitive};  // pending files, relative to Dir
  TMatchList Handed{Qt::CaseSensitive};    // files of the running backup not finished yet
  // Sources that failed as links leading nowhere or to a folder, or were skipped as pipes,
  // sockets or devices, with the state whose line was logged (TBackupReport::TellState): the
  // same failure is not logged again.
  QHash<QString, QString> Told;
  // The stamps the files had when this instance last copied them: a change reported for a file
  // that still has its stamp (a folder that went away and came back, a rescan after lost
  // changes, a file opened for writing and closed unchanged) makes no new version.
  QHash<QString, TFileStamp> Copied;
  TWatchOptions Watches = DefaultTaskWatches;
  std::unique_ptr<TDirectoryWatch> DirWatch;
  std::unique_ptr<TBackupRun> BuRun;
  // When watching began (seconds since 1970): a rescan takes files changed since then.
  qint64 WatchStart = 0;
  // The program did not end cleanly before this start: the watched folder is compared with the
  // copies (once watching begins and the destination is there), and what differs is pending.
  bool CompareDue = false;
};
