#include "watchdog/watchfiles.h"

#include "core/delimitedtext.h"
#include "core/fileutils.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

using platform::ErrnoToWinError;
using platform::LastWinError;

int DeleteFileXL(const QString &Name, bool ClearReadOnly)
{
  if (ClearReadOnly) {
    platform::FileStatus status;
    if (!platform::StatusOf(Name, status, false))
      return int(platform::ERROR_FILE_NOT_FOUND);
    // The read-only state of a file is its owner's missing write bit; a link has none.
    if (S_ISREG(status.Mode) && !(status.Mode & S_IWUSR) &&
        !platform::SetPermissions(Name, (status.Mode & 07777) | S_IWUSR))
      return int(LastWinError());
  }
  if (!platform::RemoveFile(Name))
    return int(LastWinError());
  return 0;
}

int DeleteExistingFileXL(const QString &Name, bool ClearReadOnly)
{
  if (!platform::ExistsAsIs(Name))
    return 0;
  return DeleteFileXL(Name, ClearReadOnly);
}

int RenameFileXL(const QString &OldName, const QString &NewName)
{
  if (platform::RenameNoReplace(AT_FDCWD, platform::NativeFileName(OldName).constData(), AT_FDCWD,
                                platform::NativeFileName(NewName).constData()) != 0)
    return errno == EEXIST ? int(platform::ERROR_ALREADY_EXISTS) : int(LastWinError());
  return 0;
}

int ReplaceFileXL(const QString &OldName, const QString &NewName)
{
  if (!platform::Rename(OldName, NewName))
    return int(LastWinError());
  return 0;
}

bool IsDirectory(const QString &Path)
{
  return platform::KindOf(Path, false) == platform::DiskKind::Folder;
}

int CreateUtf8BomFile(const QString &Name)
{
  int fd = platform::OpenDescriptor(Name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return int(LastWinError());
  static const char Bom[] = "\xEF\xBB\xBF";
  ssize_t n;
  do
    n = ::write(fd, Bom, 3);
  while (n < 0 && errno == EINTR);
  uint32_t err = n == 3 ? 0 : (n < 0 ? LastWinError() : uint32_t(platform::ERROR_DISK_FULL));
  if (::close(fd) != 0 && err == 0)
    err = LastWinError();
  if (err != 0)
    throw EStreamError(QStringLiteral("%1: %2").arg(Name, platform::WinErrorText(err)), err);
  return 0;
}

QString SortCommaText(const QString &Text)
{
  QStringList items;
  for (const QString &item : FromCommaText(Text))
    if (!item.isEmpty() && !items.contains(item, Qt::CaseInsensitive))
      items += item;
  std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return ToCommaText(items);
}
