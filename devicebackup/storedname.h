// The name a device file or folder is stored under in the backup. It depends only on the
// object's own name (as the device gives it), on the destination's file system and on the
// compression in use, never on the other files of the folder or on their order: the same file
// goes to the same stored name in every run, and no two objects of one folder share one.
//
// A name the destination takes is kept as it is ("a:b.txt" stays "a:b.txt" in a Linux folder).
// A name that must change - a character the destination refuses ("/" and "\" everywhere, the
// characters and controls a FAT, exFAT, NTFS or SMB file system refuses there), a name of dots
// only, a name too long for one file name - gets "~" and eight hexadecimal digits of a digest of
// the given name before its extension ("a:b.txt" -> "a_b~1f2e3d4c.txt" on a memory card); a
// name that already reads like that, and a plain copy whose name ends in what compressed copies
// get (a ".gz" file beside gzip copies, a folder "x.zip" beside zip copies), get the mark too,
// so a kept name never meets a marked one and a plain copy never meets a compressed one.
#pragma once

#include <QString>

#include <functional>

// How the destination takes names.
struct TStoredNameRules {
  // The destination refuses < > : " | ? * \, control characters, bytes that are not UTF-8 and
  // a trailing dot or blank (FAT, exFAT, NTFS, SMB shares).
  bool Restricted = false;
  // What a destination whose type does not say for sure showed of itself: the characters it
  // refuses, a trailing dot or blank it refuses, bytes that are not UTF-8 it refuses.
  QString Refused;
  bool RefusesTrailing = false;
  bool RefusesBytes = false;
  // Names that differ only in letter case name one file (FAT, exFAT).
  bool CaseBlind = false;
  // The longest file name in bytes.
  int NameMax = 255;
  // How far (in seconds) a time the destination keeps may lie from the one it was given (FAT
  // keeps even seconds).
  int TimeStep = 0;
  // What a compressed copy's name gets: ".gz", ".zip", or empty without compression.
  QString Compressed;
};

// The rules of the file system that holds Folder (or would hold it: its nearest existing
// folder), with Compressed as given. Where the mount type says for sure (the kernel's own file
// systems of Linux and of Windows, SMB shares) the rules follow the type; elsewhere (FUSE
// mounts, types not known here, a folder whose mount is not found) they are learnt from the
// nearest existing folder itself (platform::ProbeFolderNameRules), and where it cannot be
// written either, the type's guess stands.
// Probed (when given) is called with the path of the folder the rules are learnt in as soon as
// it is made (platform::ProbeFolderNameRules).
TStoredNameRules DestinationNameRules(const QString &Folder, const QString &Compressed,
                                      const std::function<void(const QString &)> &Probed = {});

struct TStoredName {
  QString Name;            // the stored name, without the added ".gz" or ".zip"
  QString Target;          // Name with Suffix: the name of the file or folder in the backup
  bool Changed = false;    // Name is not the given name
  bool Shortened = false;  // ... since the given name was too long
};

// The stored name of the object named Given (NameFromNative form) whose copy gets Suffix
// (".gz", ".zip" or empty); IsFolder: a folder (its mark goes at the end). CaseTwin: on a
// destination blind to letter case, another object of the folder would be stored under the same
// name but for its case: the name is marked too (each twin by its own name).
TStoredName StoredNameOf(const QString &Given, bool IsFolder, const QString &Suffix,
                         const TStoredNameRules &Rules, bool CaseTwin = false);

// The name an older version of the program stored a file or folder under: the safe name
// (SafeFileName), " (N)" before its extension for N > 1 (a name taken by another file of the
// folder). A backup found under it is taken over where it is the object's own copy.
QString OlderStoredName(const QString &Given, int N);
