// The lines of the preview dialog (previewdlg.h) for what a restore would take: the files of a
// folder on disk and of its subfolders by the rules of the "whole directory" way (file filter,
// restore names, backup copies up to a date), the members of a folder inside a zip archive, and
// the versions the search through scheduled backups found.
//
// Folder lines are "*./" followed by the folder's path relative to the previewed folder (inside
// an archive the folder member's name) and carry the number of their file lines; file lines are
// " " name "|" date and time "|" size text and follow the line of their folder.
//
// No widgets: the status window's lines and its Cancel go through the program layer's
// TStatusScope.
#pragma once

#include "engine/filters/textfilter.h"
#include "program/prompts.h"
#include "restore/previewlines.h"
#include "restore/restorerunner.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

// A file's date and time as the preview and the zip page's list show it: the locale's short date
// and long time (without a time zone).
QString FormatPreviewTime(const QDateTime &Time);

class TPreviewScan {
 public:
  // Filter decides which names are listed; Status (may be null) shows the progress of a walk on
  // disk and is asked for Cancel after every entry.
  TPreviewScan(const TTextFilter &Filter, TStatusScope *Status = nullptr);

  // The rules of a folder on disk: subfolders, backup copies (BakMode, BakSuffix, BakDate);
  // EmptyDirs plays no part here.
  TDirectoryOptions DirOptions;
  // The unpack choices that make the restore names (".gz"/".gze", ".zip"; ".enc" always goes).
  bool GzUnpack = true;
  bool ZipUnpack = false;

  // The lines so far, the number of file lines and the sum of their sizes.
  TPreviewList List;
  int Count = 0;
  int64_t Total = 0;
  // The folders PreviewFolder could not read (list or enter), with the system's reason: their
  // folder lines hold no files.
  QList<TUnreadableFolder> Unreadable;

  // Adds the lines of the folder BaseDir/SubPath and, with DirOptions.Subdirs, of its subfolders
  // (a symbolic link to a folder is skipped with everything below it). Per folder the names are
  // the restore names of the entries whose restore names pass the filter, in name order; with
  // bmExclude without the backup copies; with bmUse only files up to the end of BakDate, a copy
  // under the name it was made from, one line per name with its newest version, newest first.
  // After Cancel no further subfolder is read; what was gathered stays.
  void PreviewFolder(const QString &BaseDir, const QString &SubPath = QString());

  // Adds the lines of the members of ZipName in directory order: a line for every folder member,
  // and the file members whose name part passes the filter and that lie inside SubPath (all of
  // them when it is empty; compared without regard to case). Members before the first folder
  // member get no folder line. A reader failure raises the reader's exception (EZipError).
  void PreviewZipFolder(const QString &ZipName, const QString &SubPath);

  // Adds the versions of the search through scheduled backups in their order: a folder line
  // whenever the folder part of a version's path differs from the one before it. The folders
  // the search could not read join Unreadable (the summary counts them).
  void AddScheduleVersions(const QList<TScheduleVersion> &Versions,
                           const QList<TUnreadableFolder> &UnreadableFolders = {});

  // The summary under the list: "%u files totaling %s" with the count and the size of the file
  // lines; with bmUse followed by " (≤ " and the short date of BakDate ")"; then the number of
  // the folders that could not be read, when there are any.
  QString Summary() const;

  // Cancel was pressed during PreviewFolder.
  bool Cancelled() const { return FCancelled; }

 private:
  // Asks the status for Cancel (once it was pressed, no more).
  bool Stopped();
  // Appends a file line and counts it (also for the open folder line).
  void AddFileLine(const QString &Name, const QDateTime &Time, int64_t Size);
  // Ends the open folder line and opens one for Folder.
  void BeginFolder(const QString &Folder);
  // The open folder line takes the number of file lines added since it was opened.
  void EndFolder();

  const TTextFilter &FFilter;
  TStatusScope *FStatus;
  bool FCancelled = false;
  qsizetype FFolderLine = -1;
  int FFolderFiles = 0;
};
