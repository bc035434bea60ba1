// The names a backup run gives the copies of a device's files and folders (StoredNameOf, with
// what a run adds to it): the suffix a compressed copy gets, the case twins of a folder, the
// stored name of a device folder, and a file's name as the run's log shows it.
#pragma once

#include "devicebackup/storedname.h"

#include <QSet>
#include <QString>

class TPortableDeviceObject;
struct TBackupOptions;

// What the copy of the device file Name gets appended: ".zip", ".gz" or nothing.
QString SuffixOf(const TBackupOptions &Options, const QString &Name);

// What compressed copies get appended in a run with Options.
QString CompressedSuffix(const TBackupOptions &Options);

// The given names of the children of Parent that a destination blind to letter case would store
// under one name: each of them is marked (StoredNameOf).
QSet<QString> CaseTwins(TPortableDeviceObject &Parent, const TBackupOptions &Options,
                        const TStoredNameRules &Rules);

// The stored name of the device folder Object (Twins: the case twins beside it, CaseTwins).
TStoredName StoredFolderName(TPortableDeviceObject &Object, const TStoredNameRules &Rules,
                             const QSet<QString> &Twins = {});

// The name a compressed copy of the device file Given (stored under Stored) holds inside, which a
// restore gives the file back: the device's own name, the stored name only where the device's
// name cannot stand as one file name (a slash or a backslash in it, "." or "..").
QString InsideName(const QString &Given, const TStoredName &Stored);

// The device's name Given as the log shows it, with the name it is stored under where that is
// another.
QString ShownName(const QString &Given, const TStoredName &Stored);
