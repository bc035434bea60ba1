#include "engine/files/fileprops.h"

#include "core/filestream.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/tempfile.h"
#include "core/winutils.h"
#include "engine/files/filedata.h"
#include "platform/acl.h"
#include "platform/winerror.h"
#include "platform/xattr.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray Native(const QString &Path) { return NativeFileName(Path); }

// ---- File copy --------------------------------------------------------------------------------


// ---- Tree deletion ----------------------------------------------------------------------------

struct TDeleteCounts {
  int &Dirs;
  int &Files;
  int &Errors;
};

struct TEntry {
  QByteArray Name;
  bool IsFolder;
};

bool IsDotEntry(const char *Name)
{
  return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0));
}

bool DeleteContents(int Folder, TDeleteCounts &Counts);

// Removes the folder Name of Parent after deleting what it holds; Name is opened without
// following a link, so a link (or an entry swapped for one) is removed as a file.
void DeleteSubFolder(int Parent, const QByteArray &Name, TDeleteCounts &Counts)
{
  const int folder = ::openat(Parent, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    if (::unlinkat(Parent, Name.constData(), 0) == 0)
      ++Counts.Files;
    else if (errno != ENOENT)
      ++Counts.Errors;
    return;
  }
  // A folder that cannot be read is removed when it is empty; otherwise that fails below.
  if (folder >= 0 && !DeleteContents(folder, Counts))
    return;
  if (::unlinkat(Parent, Name.constData(), AT_REMOVEDIR) == 0)
    ++Counts.Dirs;
  else
    ++Counts.Errors;
}

// Deletes everything in the open folder Folder (the descriptor is taken over and closed):
// sub folders first, then files. True when every file of the folder itself was deleted.
bool DeleteContents(int Folder, TDeleteCounts &Counts)
{
  DIR *dir = ::fdopendir(Folder);
  if (!dir) {
    ::close(Folder);
    ++Counts.Errors;
    return false;
  }
  const int handle = ::dirfd(dir);
  std::vector<TEntry> entries;
  while (const dirent *entry = ::readdir(dir)) {
    if (IsDotEntry(entry->d_name))
      continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = ::fstatat(handle, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({QByteArray(entry->d_name), isFolder});
  }
  for (const TEntry &entry : entries)
    if (entry.IsFolder)
      DeleteSubFolder(handle, entry.Name, Counts);
  bool allDeleted = true;
  for (const TEntry &entry : entries) {
    if (entry.IsFolder)
      continue;
    if (::unlinkat(handle, entry.Name.constData(), 0) == 0) {
      ++Counts.Files;
    } else if (errno != ENOENT) {  // a file that is gone already is no failure
      ++Counts.Errors;
      allDeleted = false;
    }
  }
  ::closedir(dir);
  return allDeleted;
}

}  // namespace

// ---- Document summaries ---------------------------------------------------------------------

HRESULT ReadFileSummary(const QString &FileName, TFileSummary &Summary)
{
  Summary.clear();
  struct stat st;
  if (::stat(Native(FileName).constData(), &st) != 0)
    return HResultFromWin32(platform::LastWinError());
  return 0;
}

HRESULT WriteFileSummary(const QString &, const TFileSummary &Summary)
{
  if (Summary.isEmpty())
    return 0;
  return HResultFromWin32(platform::ERROR_NOT_SUPPORTED);
}

// ---- Copies ---------------------------------------------------------------------------------

uint32_t CopyFileData(const QString &Source, const QString &Dest, int BufSize)
{
  if (Source == Dest)
    return platform::ERROR_SUCCESS;
  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError &e) {
    return e.ErrorCode();
  }

  QString target;
  if (Dest.isEmpty())
    return platform::ERROR_PATH_NOT_FOUND;
  if (!WriteTarget(Dest, target))
    return platform::LastWinError();
  struct stat destStat;
  const bool destExists = ::stat(Native(target).constData(), &destStat) == 0;
  if (destExists && S_ISDIR(destStat.st_mode))
    return platform::ERROR_ACCESS_DENIED;

  TTempFile temp(target);
  if (uint32_t err = temp.Create())
    return err;
  if (destExists) {
    // Keep what replacing the file in place would keep: its owner where allowed, its bits.
    if (destStat.st_uid != ::geteuid() || destStat.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(temp.Handle(), destStat.st_uid, destStat.st_gid);
    }
    if (::fchmod(temp.Handle(), destStat.st_mode & 07777) != 0)
      return platform::LastWinError();
  }

  const int64_t bufferSize = BufSize > 0 ? BufSize : DefaultCopyBufferSize;
  std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
  while (true) {
    int64_t got = 0;
    if (uint32_t err = source->Read(buffer.get(), bufferSize, got))
      return err;
    if (got == 0)
      break;
    int64_t written = 0;
    if (uint32_t err = WriteAll(temp.Handle(), buffer.get(), got, written))
      return err;
    if (written < got)
      return platform::ERROR_DISK_FULL;
  }
  source.reset();
  if (uint32_t err = temp.Close())
    return err;
  if (::rename(Native(temp.Path()).constData(), Native(target).constData()) != 0)
    return platform::LastWinError();
  temp.Keep();
  return platform::ERROR_SUCCESS;
}

namespace {

// CopyAltStreams to Dest, or to the open file DestHandle when it is not -1.
uint32_t CopyStreamsTo(const QString &Source, const QString &Dest, int DestHandle)
{
  TStreamFindData data;
  uint32_t err = platform::ERROR_SUCCESS;
  TStreamFindHandle search = FindFirstStream(Source, data, err);
  if (!search)
    return err == platform::ERROR_HANDLE_EOF ? platform::ERROR_SUCCESS : err;
  const QByteArray source = Native(Source), dest = Native(Dest);
  do {
    // The unnamed data stream (the file's bytes) has no attribute name and is passed over.
    const QByteArray attribute = StreamAttributeName(data.StreamName);
    if (!attribute.isEmpty()) {
      const int rc = DestHandle >= 0 ? platform::CopyAttributeToFile(source, DestHandle, attribute)
                                     : platform::CopyAttribute(source, dest, attribute);
      if (rc != 0) {
        err = platform::LastWinError();
        break;
      }
    }
    err = FindNextStream(search, data);
  } while (err == platform::ERROR_SUCCESS);
  FindStreamClose(search);
  return err == platform::ERROR_HANDLE_EOF ? platform::ERROR_SUCCESS : err;
}

// CopyFileAcl to Dest, or to the open file DestHandle when it is not -1.
uint32_t CopyAclTo(const QString &Source, const QString &Dest, int DestHandle)
{
  const int rc = DestHandle >= 0 ? platform::CopyAclToFile(Native(Source), DestHandle)
                                 : platform::CopyAcl(Native(Source), Native(Dest));
  if (rc != 0)
    return platform::LastWinError();
  return platform::ERROR_SUCCESS;
}

}  // namespace

uint32_t CopyAltStreams(const QString &Source, const QString &Dest)
{
  return CopyStreamsTo(Source, Dest, -1);
}

uint32_t CopyAltStreams(const QString &Source, int DestHandle)
{
  if (DestHandle < 0)
    return platform::ERROR_INVALID_HANDLE;
  return CopyStreamsTo(Source, QString(), DestHandle);
}

uint32_t CopyFileAcl(const QString &Source, const QString &Dest)
{
  return CopyAclTo(Source, Dest, -1);
}

uint32_t CopyFileAcl(const QString &Source, int DestHandle)
{
  if (DestHandle < 0)
    return platform::ERROR_INVALID_HANDLE;
  return CopyAclTo(Source, QString(), DestHandle);
}

// ---- Deleting folder trees ------------------------------------------------------------------

void DeleteDirTreeEx(const QString &Base, const QString &SubDir, bool DeleteBase, int &DirCount,
                     int &FileCount, int &ErrorCount)
{
  QString path = SubDir.isEmpty() ? Base : AddPathDelimiter(Base) + SubDir;
  // A trailing "/" would make even lstat and O_NOFOLLOW go through a link.
  while (path.size() > 1 && path.endsWith(PathDelim))
    path.chop(1);
  if (path.isEmpty())
    return;
  const QByteArray native = Native(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return;  // no folder, or a link: nothing to do
  TDeleteCounts counts{DirCount, FileCount, ErrorCount};
  const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool removeFolder = DeleteBase || !SubDir.isEmpty();
  if (folder < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      return;  // swapped for a link meanwhile
    if (!removeFolder) {  // a folder that cannot be read cannot be emptied
      ++ErrorCount;
      return;
    }
  } else if (!DeleteContents(folder, counts) || !removeFolder) {
    return;
  }
  if (::rmdir(native.constData()) == 0)
    ++DirCount;
  else
    ++ErrorCount;
}

bool DeleteDirTree(const QString &Dir, bool DeleteBase)
{
  int dirs = 0, files = 0, errors = 0;
  DeleteDirTreeEx(Dir, QString(), DeleteBase, dirs, files, errors);
  return errors == 0;
}

bool FileMaskExists(const QString &Dir, const QString &Ext)
{
  const QString ext = Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
  TSearchRec search;
  const bool found = FindFirst(MakeFullPath(Dir, QStringLiteral("*"), ext), faAnyFile, search) == 0;
  FindClose(search);
  return found;
}
