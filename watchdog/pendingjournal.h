// The changed files of the monitoring tasks as they are found, each appended to a file beside
// the settings file at once (the settings file itself is saved as a whole, and only every few
// seconds), so that a program that is killed loses none of them. The file is there from the
// beginning of watching until a clean end has stored everything in the settings: a start that
// finds it follows an end that was not clean, takes its names and compares the watched folders
// with their copies.
//
// One line per name, "<folder>\t<task file>\t<name>\n", each field as the bytes of its file
// name with every byte other than a letter, digit, "-", ".", "_", "~" or "/" as "%XX"; a line
// that is not whole (the end of a file whose writer was killed) is passed over.
#pragma once

#include "platform/savefile.h"

#include <QString>

#include <vector>

class TPendingJournal {
 public:
  struct TEntry {
    QString Dir;     // the watched folder
    QString BuTask;  // the task file
    QString Name;    // relative to Dir
    bool operator==(const TEntry &) const = default;
  };

  // The journal of the settings file IniName: "Kavrin.changes" beside "Kavrin.ini".
  static QString FileNameFor(const QString &IniName);

  // The file the journal keeps (empty: none, nothing is recorded).
  void SetFileName(const QString &FileName);
  const QString &FileName() const { return FFileName; }
  // True when the file is there: the last watching with it did not end cleanly.
  bool Left() const;
  // The names the file holds; empty when there is none.
  std::vector<TEntry> Read() const;

  // Opens the file for appending, made (readable by the user alone) when missing: false when it
  // cannot be (why goes to Error()).
  bool Open();
  bool IsOpen() const { return FFile.IsOpen(); }
  // Appends a name; false when it could not be written (Error() says why).
  bool Record(const TEntry &Entry);
  // Everything recorded is in the settings now: the file is emptied, and stays as the mark.
  void Clear();
  // A clean end: the file is closed and removed.
  void Remove();
  const QString &Error() const { return FError; }

 private:
  QString FFileName;
  platform::AppendFile FFile;
  QString FError;
};
