// The proof of older copies: which file or folder of the device a copy found in the destination
// is. An older version of the program stored a file or folder under its safe name
// (OlderStoredName), numbered (" (2)") where another file of the folder had that safe name too.
// A copy found under such a name is taken over (renamed to the stored name, never copied once
// more) only where it proves to be the object's own.
#pragma once

#include "devicebackup/storedname.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TPortableDeviceContent;
class TPortableDeviceObject;
namespace platform {
struct FileStatus;
}

// The files of one device folder, also those the filter leaves out (their copies keep their
// names), by their index in the device's content (FileOf), and the files that may have a copy
// under a name of the destination folder (the claims): the file stored under it now and those an
// older version of the program stored under it.
class TFolderClaims {
 public:
  struct TFile {
    int Index = -1;  // the file's index in the device's content
    QString Given;
    QString Suffix;
    TStoredName Stored;
  };
  // What the proof reads of the device file Index (an index in the device's content): the time
  // of its last write as UTC (invalid when the device gives none) and its size; false when it
  // cannot be read.
  using TReadFile = std::function<bool(int Index, QDateTime &Time, int64_t &Size)>;
  // Whether a regular file stands under the name Target in the destination folder.
  using THasCopy = std::function<bool(const QString &Target)>;

  // Forgets the files of the last folder; the names are told apart as Rules says the
  // destination does.
  void Clear(const TStoredNameRules &Rules);
  // Adds a file of the folder (its index in Files is the count of those added before).
  void Add(const TFile &File);
  const QList<TFile> &Files() const { return FFiles; }
  // The index in Files of the file with the content index Index; -1 when it is none of them.
  int FileOf(int Index) const { return FFileOf.value(Index, -1); }
  // The file File (an index of Files) is stored under Stored from here on (a marked name): a
  // copy found under it is its own.
  void SetStored(int File, const TStoredName &Stored);

  // Fills the claims from Files: the names each file may have a copy under. HasOwnCopy tells
  // which files had a copy under their own name before the run began.
  void ClaimNames(const THasCopy &HasOwnCopy);
  // The file (an index of Files) whose copy the regular file Name of the folder is (Status:
  // what stands there): the file stored under Name, where no other file may have a copy there;
  // else the one file that the copy's time (and, not compressed, its size) proves. Where no
  // file's time fits: the file stored under Name now where Name is a marked one; else, where a
  // destination blind to letter case keeps the copy's name letter for letter as Name (Listed),
  // the one file that may have a copy under exactly that name (its case twin's differs in case).
  // -1 when no file or more than one is proven.
  int OwnerOf(const QString &Name, const platform::FileStatus &Status, const TReadFile &Read,
              bool Listed = false) const;
  // Whether a file of the folder is stored under the name Name now.
  bool IsStoredName(const QString &Name) const;
  // The names an older version may have stored the file File (an index of Files) under, other
  // than Stored's, in the order they are tried.
  QStringList OlderNames(int File, const TStoredName &Stored) const;

 private:
  TStoredNameRules FRules;
  QList<TFile> FFiles;
  QHash<int, int> FFileOf;
  QHash<QString, QList<int>> FClaims;
};

// The name an older version of the program stored the device folder Object of Content under,
// where a folder found under it is Object's: empty where that is Stored's own name, or where
// another folder beside Object on the device is stored under it now (Twins: the case twins
// beside it, CaseTwins).
QString OlderFolderName(TPortableDeviceContent &Content, TPortableDeviceObject &Object,
                        const TStoredName &Stored, const TStoredNameRules &Rules,
                        const QSet<QString> &Twins);

// Whether the copy Path holds Inside as the name of its data: a plain copy (Suffix empty) always
// does, a compressed one in its gzip header or as its zip member.
bool HoldsName(const QString &Path, const QString &Suffix, const QString &Inside);
