// The long-path ("...XL") names of the file routines, for code written against them. Native
// paths have no extended-length form, so each is the plain routine of engine/files/filedata.h
// (or core/fileutils.h, or the disk layer of platform/diskfiles.h) on the same path. The engine and
// the programs call the plain routines; nothing in the tree uses these names.
#pragma once

#include "engine/files/filedata.h"
#include "platform/diskfiles.h"

#include <QString>
#include <cstdint>

// The extended-length form of Path: Path itself.
inline QString SetLongPath(const QString &Path) { return Path; }

// Makes Dir and its missing parents; true when Dir is a folder afterwards.
inline bool ForceDirectoriesXL(const QString &Dir) { return platform::MakeFolders(Dir); }
inline uint32_t RemoveDirXL(const QString &Dir) { return RemoveDir(Dir); }
inline void DeleteDirXL(const QString &Dir, bool ClearReadOnly) { DeleteDir(Dir, ClearReadOnly); }
// Dir is a folder, or a link to one (followed or not, a link to a folder counts as one).
inline bool DirectoryExistsXL(const QString &Dir, bool /*FollowLink*/ = true)
{
  return platform::IsFolder(Dir);
}
// FileName is there and is no folder (a device or pipe counts); without FollowLink a symbolic
// link counts as a file whatever it leads to.
inline bool FileExistsXL(const QString &FileName, bool FollowLink = true)
{
  return platform::IsNonFolder(FileName, FollowLink);
}
inline int FileGetAttrXL(const QString &FileName, bool FollowLink = true)
{
  return FileAttributes(FileName, FollowLink);
}
inline uint32_t FileSetAttrXL(const QString &FileName, uint32_t Attr, bool FollowLink = true)
{
  return FileSetAttr(FileName, Attr, FollowLink);
}
inline uint32_t FileChangeAttrXL(const QString &FileName, uint32_t Attr, bool Clear,
                                 bool FollowLink = true)
{
  return ChangeFileAttr(FileName, Attr, Clear, FollowLink);
}
inline TDateTime FileAgeXL(const QString &FileName, bool FollowLink = true)
{
  return FileGetDateTimeSafe(FileName, FollowLink);
}
inline uint32_t FileSetDateXL(const QString &FileName, int32_t DosDateTime, bool FollowLink = true)
{
  return FileSetDosDate(FileName, DosDateTime, FollowLink);
}
inline TDateTime DirGetDateXL(const QString &Dir) { return DirGetDateTime(Dir); }
inline int SetTimestampsXL(const QString &Path, const TSearchRec &F)
{
  return SetTimestampsFromSearchRec(Path, F);
}
inline bool IsReparsePointXL(const QString &Path) { return IsReparsePoint(Path); }
inline uint32_t FindFirstXL(const QString &Path, uint32_t Attr, TSearchRec &F)
{
  return FindFirst(Path, Attr, F);
}
