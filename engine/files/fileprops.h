// What a copy can carry beyond the bytes of a file, the plain file-to-file copy, and the
// deletion of folder trees.
//
//   document summaries   this system keeps no summary property sets beside files: reading
//                        gives an empty summary, writing an empty one does nothing, so the
//                        summary step of a copy copies nothing and succeeds
//   named data streams   the "user." extended attributes of a file (core/winutils.h lists
//                        them as streams ":NAME:$DATA")
//   permissions          the POSIX permission bits with the access ACL, and for folders the
//                        default ACL (what new entries inherit); owner and group stay
//
// The copy worker's finishing step calls, in this order and for a file source only, on the
// new file's descriptor before it takes its name:
//   CopyAltStreams(SourceNameXL, Handle)                  failure: ecWarning | ceAltStreams
//   ReadFileSummary(Source) + WriteFileSummary(Dest)      failure: ecWarning | ceDocumentSummary
//   CopyFileAcl(SourceNameXL, Handle)                     failure: ecWarning | ceCopyPermissions
// Each returns 0 on success; the stream and ACL copies return a Windows error code for the
// worker's SetSysError, the summary routines an HRESULT.
//
// Nothing here raises. Every routine may be called from any thread.
#pragma once

#include "core/shellutils.h"  // HRESULT

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <cstdint>

// ---- Document summaries ---------------------------------------------------------------------

struct TFileProperty {
  uint32_t PropId = 0;
  QVariant PropVariant;  // an empty value stands for VT_EMPTY
};
using TFilePropertyArray = QList<TFileProperty>;

struct TFilePropertySet {
  QUuid FormatId;
  TFilePropertyArray PropArray;
};
// All property sets of one file.
using TFileSummary = QList<TFilePropertySet>;

// Empties Summary. 0 for an existing file (which has no property sets here), else the
// HRESULT of the Windows error that reading its status gave (0x80070002 for a missing file).
HRESULT ReadFileSummary(const QString &FileName, TFileSummary &Summary);
// An empty Summary: nothing is done (the file is not even looked at), result 0. Property sets
// cannot be stored here: any other Summary gives HResultFromWin32(ERROR_NOT_SUPPORTED).
HRESULT WriteFileSummary(const QString &FileName, const TFileSummary &Summary);

// ---- Copies ---------------------------------------------------------------------------------

// Copies the bytes of the file Source to Dest with a buffer of BufSize bytes (below 1: 262,144).
// Identical names: nothing is done, result 0. The copy is written to a new file in Dest's folder
// and renamed over Dest when complete, so a failure leaves an existing Dest as it was and no
// partial file; a replaced Dest keeps its permission bits (and its owner where the system
// allows), a new one gets the default permissions. A Dest that is a symbolic link is written
// where the link leads. 0 or a Windows error code: the source's open or read error, the
// destination's create, write or rename error, ERROR_DISK_FULL (112) when the disk takes
// fewer bytes than given, ERROR_ACCESS_DENIED (5) when either is a folder.
uint32_t CopyFileData(const QString &Source, const QString &Dest, int BufSize);

// Copies every named data stream ("user." extended attribute) of Source to the same name on
// Dest (links followed); streams Dest has besides stay. A file without named streams gives 0.
// Otherwise 0 or the Windows error code of the first failure: reading Source's list or a value,
// or writing a value to Dest (ERROR_NOT_SUPPORTED (50) when Dest's file system keeps none).
uint32_t CopyAltStreams(const QString &Source, const QString &Dest);
// The same to the open file DestHandle (a file written that has not yet taken its name).
uint32_t CopyAltStreams(const QString &Source, int DestHandle);

// Gives Dest (links followed) the permissions of Source: the permission bits with the access
// ACL, and when both are folders the default ACL (removed from Dest when Source has none).
// Owner, group and the set-id and sticky bits stay as they are. Where Dest's file system keeps
// no ACLs, permissions that the bits express alone are still copied; an ACL with further
// entries gives ERROR_NOT_SUPPORTED (50). 0 or the Windows error code of the first failure
// (ERROR_ACCESS_DENIED (5) when the process may not change Dest's permissions).
uint32_t CopyFileAcl(const QString &Source, const QString &Dest);
// The same to the open file DestHandle (a file, so without default ACL).
uint32_t CopyFileAcl(const QString &Source, int DestHandle);

// ---- Deleting folder trees ------------------------------------------------------------------

// Deletes the folder Base/SubDir (Base alone when SubDir is empty) with everything below it:
// sub folders first, then the files (every entry that is not a folder; symbolic links are
// removed as links, whatever they lead to). A folder is removed when every file in it was
// deleted, the top folder only when DeleteBase is set or SubDir is not empty. Removed folders
// count in DirCount, deleted files in FileCount, each failure in ErrorCount (a file or folder
// that could not be deleted, a folder that could not be read); the counters are added to.
//
// The walk never leaves the tree: folders are opened relative to their parent without
// following links, so a link to a folder elsewhere, or a folder swapped for a link while the
// walk runs, is only ever removed as a link. A Base/SubDir that is itself a link (trailing "/"
// or not), or no folder, is left alone (nothing happens); links in the folders above it are
// followed as in any path.
void DeleteDirTreeEx(const QString &Base, const QString &SubDir, bool DeleteBase, int &DirCount,
                     int &FileCount, int &ErrorCount);
// DeleteDirTreeEx(Dir, "", DeleteBase) with fresh counters; true when no failure was counted.
bool DeleteDirTree(const QString &Dir, bool DeleteBase);

// True when Dir holds an entry named "*.Ext" (case-insensitive; a leading "." of Ext is
// ignored).
bool FileMaskExists(const QString &Dir, const QString &Ext);
