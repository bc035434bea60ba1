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
//
// The file is a record of an unfinished run (platform/runrecord.h): one that another account
// could have written, or that is no plain file of one name (a hard link to another file, a
// named pipe), is never read or appended to; it is set aside and a new one is made.
#pragma once

#include <QString>

#include <vector>

class TPendingJournal {
 public:
  TPendingJournal() = default;
  ~TPendingJournal() { Close(); }
  TPendingJournal(const TPendingJournal &) = delete;
  TPendingJournal &operator=(const TPendingJournal &) = delete;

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
  // The size of the file (0 when there is none).
  qint64 LeftSize() const;
  // The names the file holds, in the order written; empty when there is none or it is not to
  // be trusted (then set aside, and Note() says so). Takes time in proportion to the file.
  std::vector<TEntry> Read();

  // Opens the file for appending, made (readable by the user alone) when missing: false when it
  // cannot be (why goes to Error()).
  bool Open();
  bool IsOpen() const { return FFd >= 0; }
  // Appends a name; false when it could not be written (Error() says why).
  bool Record(const TEntry &Entry);
  // Everything recorded is in the settings now: the file is emptied, and stays as the mark.
  void Clear();
  // A clean end: the file is closed and removed.
  void Remove();
  const QString &Error() const { return FError; }
  // The line about a file that was set aside since the last call (empty when none), cleared.
  QString TakeNote();

  // The longest file read: more names than any watching gathers before a save.
  static constexpr qint64 MaxFileSize = qint64(1) << 30;

 private:
  void Close();

  QString FFileName;
  int FFd = -1;
  QString FError;
  QString FNote;
};
