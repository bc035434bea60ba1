/*
 * Carries a copy's extras beside the file's bytes, and deletes folder trees. Summaries are never
 * stored: reading only checks the file's status, and writing succeeds only for an empty summary.
 * CopyFileData writes into a temporary file beside the target and renames it over the target only
 * after every byte was written and the temporary file was closed. Named streams and ACLs share
 * helpers that write either to a path or to an open descriptor; a handle of -1 picks the path.
 * Tree deletion leaves the walk to platform::RemoveFolderTree and only adds its counts to the
 * caller's.
 */
#include "engine/files/fileprops.h"

#include "core/filestream.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/tempfile.h"
#include "core/winutils.h"
#include "engine/files/filedata.h"
#include "platform/acl.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"
#include "platform/xattr.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString &Path) { return NativeFileName(Path); }

}  // namespace

// ---- Document summaries ---------------------------------------------------------------------

HRESULT ReadFileSummary(const QString &FileName, TFileSummary &Summary)
{
  // Summary is emptied before the status check, so the caller sees no property sets whether or not
  // the file exists.
  Summary.clear();
  platform::FileStatus st;
  if (!platform::StatusOf(FileName, st))
    return HResultFromWin32(platform::LastWinError());
  return 0;
}

HRESULT WriteFileSummary(const QString &, const TFileSummary &Summary)
{
  // Only an empty list succeeds; any property set, even one without properties, gives
  // ERROR_NOT_SUPPORTED as an HRESULT.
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
    // The stream reports a failed open by raising; the catch turns that into its Windows code, so
    // nothing leaves this routine.
    source = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError &e) {
    return e.ErrorCode();
  }

  QString target;
  if (Dest.isEmpty())
    return platform::ERROR_PATH_NOT_FOUND;
  if (!WriteTarget(Dest, target))
    return platform::LastWinError();
  platform::FileStatus destStat;
  const bool destExists = platform::StatusOf(target, destStat);
  // A folder at the target cannot be replaced by a file, so it is refused before any temporary
  // file is made.
  if (destExists && S_ISDIR(destStat.Mode))
    return platform::ERROR_ACCESS_DENIED;

  TTempFile temp(target);
  if (uint32_t err = temp.Create())
    return err;
  if (destExists) {
    // Keep what replacing the file in place would keep: its owner where allowed, its bits.
    if (destStat.Owner != ::geteuid() || destStat.Group != ::getegid()) {
      // The result is ignored: where the process may not give the file away, the copy keeps the
      // process's owner and goes on.
      [[maybe_unused]] int ignored = ::fchown(temp.Handle(), destStat.Owner, destStat.Group);
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type; for example,
    // mode 0100644 gives 0644.
    if (::fchmod(temp.Handle(), destStat.Mode & 07777) != 0)
      return platform::LastWinError();
  }

  // A BufSize of 0 or below falls back to DefaultCopyBufferSize.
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
    // WriteAll can succeed with fewer bytes written than asked; that shortfall is reported as a
    // full disk.
    if (written < got)
      return platform::ERROR_DISK_FULL;
  }
  source.reset();
  if (uint32_t err = temp.Close())
    return err;
  if (!platform::Rename(temp.Path(), target))
    return platform::LastWinError();
  // Keep is reached only after the rename succeeded; every earlier return is a failure path.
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
  // A first search that fails with ERROR_HANDLE_EOF means the file has no streams, which counts as
  // success.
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
        // The first failed copy ends the loop with its own code, which the final mapping keeps
        // because it is not ERROR_HANDLE_EOF.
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
  // The empty path is never used: with a descriptor of 0 or above, the helper writes through
  // DestHandle.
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
  platform::TreeRemoval counts;
  // The top folder goes when DeleteBase is set or SubDir is named; for example, Base "/t" with
  // SubDir "x" removes /t/x even with DeleteBase false.
  platform::RemoveFolderTree(SubDir.isEmpty() ? Base : AddPathDelimiter(Base) + SubDir,
                             DeleteBase || !SubDir.isEmpty(), counts);
  DirCount += counts.Folders;
  FileCount += counts.Files;
  ErrorCount += counts.Errors;
}

bool DeleteDirTree(const QString &Dir, bool DeleteBase)
{
  int dirs = 0, files = 0, errors = 0;
  DeleteDirTreeEx(Dir, QString(), DeleteBase, dirs, files, errors);
  return errors == 0;
}

bool FileMaskExists(const QString &Dir, const QString &Ext)
{
  // One leading dot is dropped, so ".txt" and "txt" both search for the mask "*.txt".
  const QString ext = Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
  TSearchRec search;
  // faAnyFile (0x1FF) holds faHidden (0x02) and faDirectory (0x10), so hidden entries and folders
  // that match the mask count too.
  const bool found = FindFirst(MakeFullPath(Dir, QStringLiteral("*"), ext), faAnyFile, search) == 0;
  FindClose(search);
  return found;
}
