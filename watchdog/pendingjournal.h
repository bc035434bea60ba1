// The changed files of the monitoring tasks as they are found, each appended at once to a file
// in the program's private folder beside the settings file (the settings file itself is saved as a
// whole, and only every few seconds), so that a program that is killed loses none of them. The file
// is there from the beginning of watching until a clean end has stored everything in the settings:
// a start that finds it follows an end that was not clean, takes its names and compares the watched
// folders with their copies.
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

  // The journal of the settings file IniName in the private folder Folder: "Kavrin.changes" for
  // "Kavrin.ini". Its folder is the program's own, made private to the account, so the journal
  // is kept whoever else the settings folder's group lets in.
  static QString FileNameFor(const QString &IniName, const QString &Folder);
  // Where older releases kept it: "Kavrin.changes" beside "Kavrin.ini".
  static QString FormerFileNameFor(const QString &IniName);

  // The file the journal keeps (empty: none, nothing is recorded), and where an older release
  // may have left one (empty: nowhere), which is read as well and goes once its names are stored.
  void SetFileName(const QString &FileName, const QString &FormerFileName = QString());
  const QString &FileName() const { return FFileName; }
  // True when a file is there: the last watching with it did not end cleanly.
  bool Left() const;
  // The size of the files (0 when there is none).
  qint64 LeftSize() const;
  // The names the files hold, in the order written; empty when there is none or it is not to
  // be trusted (then set aside, and Note() says so). Takes time in proportion to the file.
  std::vector<TEntry> Read();

  // Opens the file for appending, made (readable by the user alone, in its folder made private
  // to the account) when missing: false when it cannot be (why goes to Error()).
  bool Open();
  bool IsOpen() const { return FFd >= 0; }
  // Appends a name; false when it could not be written (Error() says why).
  bool Record(const TEntry &Entry);
  // Everything recorded is in the settings now: the file is emptied, and stays as the mark.
  void Clear();
  // A clean end: the file is closed and removed.
  void Remove();
  const QString &Error() const { return FError; }
  // The lines (one per line break) about the files set aside since the last call (empty when
  // none), cleared.
  QString TakeNote();

  // The longest file read: more names than any watching gathers before a save.
  static constexpr qint64 MaxFileSize = qint64(1) << 30;

 private:
  void Close();
  void RemoveFormer();

  // Reads the record Name into Entries; a record not to be trusted is set aside (FNote).
  void ReadRecord(const QString &Name, std::vector<TEntry> &Entries);

  QString FFileName;
  QString FFormerFileName;
  bool FFormerRead = false;  // its names were taken: it goes once they are stored
  int FFd = -1;
  QString FError;
  QString FNote;
};
