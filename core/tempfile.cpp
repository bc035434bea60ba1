/*
 * Writes a file under a temporary name beside its target. TTempFile creates a unique ".cpy-" file
 * in the target's folder with O_EXCL, arranges for it to be removed on signals and on destruction,
 * and hands out the descriptor. WriteAll fills that descriptor, and WriteTarget works out which
 * path a write would really reach.
 */
#include "core/tempfile.h"

#include "core/uniquename.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

uint32_t WriteAll(int Handle, const char *Buffer, int64_t Count, int64_t &Written)
{
  Written = 0;
  while (Written < Count) {
    const ssize_t n = ::write(Handle, Buffer + Written, size_t(Count - Written));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return platform::LastWinError();
    }
    // A zero-byte write stops the loop with success, so Written can fall short of Count and
    // callers must compare the two.
    if (n == 0)
      break;
    Written += n;
  }
  return platform::ERROR_SUCCESS;
}

bool WriteTarget(const QString &Path, QString &Target)
{
  Target = Path;
  // At most 40 links are followed. Relative link text is joined to the link's own folder, so /a/b
  // pointing to c gives /a/c.
  for (int hops = 0; hops < 40; ++hops) {
    if (!platform::IsLink(Target))
      return true;
    const QString text = platform::LinkTarget(Target);
    if (text.isEmpty())
      return true;
    Target = text.startsWith(QLatin1Char('/')) ? text
                                               : Target.left(Target.lastIndexOf(QLatin1Char('/')) + 1) + text;
  }
  errno = ELOOP;
  return false;
}

// The trailing slash is kept, so "/a/b/f" gives "/a/b/". A target without a slash gives an empty
// folder, which makes the temporary name relative.
TTempFile::TTempFile(const QString &Target)
    : FFolder(Target.left(Target.lastIndexOf(QLatin1Char('/')) + 1))
{
}

TTempFile::~TTempFile()
{
  Close();
  // FPath is set only after a successful open, so a failed or skipped Create removes nothing.
  if (!FPath.isEmpty() && !FKept)
    platform::RemoveFile(FPath);
  platform::UnregisterRemoveOnSignal(FSignalSlot);
}

void TTempFile::Keep()
{
  FKept = true;
  platform::UnregisterRemoveOnSignal(FSignalSlot);
  FSignalSlot = -1;
}

uint32_t TTempFile::Create()
{
  QByteArray name;
  FHandle = CreateUniquelyNamed(
      platform::NativeFileName(FFolder) + ".cpy-", ".tmp",
      [](const QByteArray &Path) {
        return platform::OpenDescriptor(platform::NameFromNative(Path), O_WRONLY | O_CREAT | O_EXCL,
                                        0666);
      },
      name);
  if (FHandle < 0)
    return platform::LastWinError();
  FPath = platform::NameFromNative(name);
  FSignalSlot = platform::RegisterRemoveOnSignal(AT_FDCWD, name);
  return platform::ERROR_SUCCESS;
}

uint32_t TTempFile::Close()
{
  if (FHandle < 0)
    return platform::ERROR_SUCCESS;
  const int rc = ::close(FHandle);
  FHandle = -1;
  return rc == 0 ? platform::ERROR_SUCCESS : platform::LastWinError();
}
