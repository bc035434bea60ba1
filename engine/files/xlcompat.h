// The long-path ("...XL") names of the file routines, for code written against them. Native
// paths have no extended-length form, so each is the plain routine of engine/files/filedata.h
// (or core/fileutils.h) on the same path. The engine and the programs call the plain routines;
// nothing in the tree uses these names.
#pragma once

#include "engine/files/filedata.h"

#include <QString>
#include <cstdint>

// The extended-length form of Path: Path itself.
inline QString SetLongPath(const QString &Path) { return Path; }

inline bool ForceDirectoriesXL(const QString &Dir) { return ForceDirectories(Dir); }
inline uint32_t RemoveDirXL(const QString &Dir) { return RemoveDir(Dir); }
inline void DeleteDirXL(const QString &Dir, bool ClearReadOnly) { DeleteDir(Dir, ClearReadOnly); }
inline bool DirectoryExistsXL(const QString &Dir, bool FollowLink = true)
{
  return DirectoryExists(Dir, FollowLink);
}
inline bool FileExistsXL(const QString &FileName, bool FollowLink = true)
{
  return FileExists(FileName, FollowLink);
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
