// What a run of a program makes in the folders it writes and removes again itself: the named
// temporary files of its copies (".cpy-" and twelve characters, ".tmp": TWriteFileStream makes
// them where the destination has no unnamed files, such as FUSE and exFAT, and links a replacing
// copy under such a name before it renames it over the file it replaces) and the folders it
// learns a destination's name rules in (".qy-names-" and six characters, platform/targetfs.h).
// A run that is killed (SIGKILL, a crash, a power cut of the computer) cannot remove them; the
// next run does, where it can prove they are a run's own.
//
// The proof is a record: each run notes every such name before it is made, in a record of its
// own in the program's record folder, which it holds locked (an open file description's lock,
// which the kernel drops with the process) and removes when it ends. A record whose lock is
// free is a killed run's: the names it lists were made by that run. A later run removes those
// in the folders it writes - only a plain file of the temporary files' pattern, only a folder
// of the probe pattern that holds nothing but plain files - and keeps the others for a run that
// writes there.
//
// The records are trusted only as platform/runrecord.h says (the folder is the account's
// alone, each record a plain file of its own); any other is set aside with one line. A name is
// looked for only below the folder the run writes (the base) or, for a probe folder, in the
// folders above it: each folder below is opened from the one above without following a link,
// and the removal goes through that open folder.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace platform {
class RecordLock;
}

class TWorkFileRecord {
 public:
  explicit TWorkFileRecord(const QString &RecordFolder);
  // Ends the record (End).
  ~TWorkFileRecord();
  TWorkFileRecord(const TWorkFileRecord &) = delete;
  TWorkFileRecord &operator=(const TWorkFileRecord &) = delete;

  // Makes this run's record, locked. False with Error (a log line) when no record can be made:
  // the run goes on, but what a kill leaves is then not removed by the next one.
  bool Begin(QString &Error);
  // Notes the temporary file or folder Path as made. May be called from any thread.
  void Note(const QString &Path);
  // Nothing noted is there any more (each copy took its name or was removed, the probe
  // removed its folder): the record is emptied.
  void Settled();
  // Removes the record: the run ended as it should.
  void End();

  // Removes what killed runs left below the folder Base (the folder the run writes) and the
  // probe folders in the folders above it (where the rules of a destination not yet made were
  // learnt). Returns the log lines: each name removed, each that could not be, and each record
  // set aside (these begin with a blank).
  QStringList RemoveLeftBehind(const QString &Base);

  // Whether the last part of Path has the pattern of a temporary file or a probe folder.
  static bool IsTempFileName(const QString &Path);
  static bool IsProbeFolderName(const QString &Path);
  // The real folder Folder stands for (links and ".." resolved); a part not made yet is taken
  // as it is, below the real folder of the nearest one that is there.
  static QString RealFolder(const QString &Folder);

 private:
  // Removes what the record Record of a killed run lists below Base and in the folders above
  // it; keeps the rest in the record, or removes it when nothing is left.
  void Clear(const QString &Record, const QString &Base, QStringList &Lines);

  QString FFolder;
  QString FRecord;  // this run's record, empty when it has none
  std::unique_ptr<platform::RecordLock> FLock;
  int FFd = -1;  // the record, open for appending
  std::mutex FMutex;
};

// While it lives, every name TWriteFileStream tells before it makes a temporary file
// (copythread::SetWorkFileHook) is noted in Record; none when Record is null. One at a time.
class TWorkFileNoting {
 public:
  explicit TWorkFileNoting(TWorkFileRecord *Record);
  ~TWorkFileNoting();
  TWorkFileNoting(const TWorkFileNoting &) = delete;
  TWorkFileNoting &operator=(const TWorkFileNoting &) = delete;
};
