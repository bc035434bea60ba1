/*
 * Opens the folder that a target goes into as an O_PATH descriptor and keeps the target's last
 * name component beside it. Later status reads and read-only changes act relative to that
 * descriptor instead of walking the path again. OpenTargetPlace checks the relative name, opens
 * the destination folder, lets platform::OpenFolderBeneath descend to the parent, and maps the
 * resulting errno to a Windows code and a message. A TTargetPlace owns its descriptor: moves hand
 * it over, and the destructor closes it.
 */
#include "engine/files/targetplace.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "platform/diskfiles.h"
#include "platform/filestatus.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TTargetPlace::~TTargetPlace()
{
  if (FFolderFd >= 0)
    ::close(FFolderFd);
}

TTargetPlace::TTargetPlace(TTargetPlace &&Other) noexcept
    : FFolderFd(Other.FFolderFd), FLeaf(std::move(Other.FLeaf)), FPath(std::move(Other.FPath))
{
  // The source gives up its descriptor, so only one object ever closes it.
  Other.FFolderFd = -1;
}

TTargetPlace &TTargetPlace::operator=(TTargetPlace &&Other) noexcept
{
  // Self-assignment is skipped because closing first would close the descriptor about to be taken.
  if (this != &Other) {
    if (FFolderFd >= 0)
      ::close(FFolderFd);
    FFolderFd = Other.FFolderFd;
    Other.FFolderFd = -1;
    FLeaf = std::move(Other.FLeaf);
    FPath = std::move(Other.FPath);
  }
  return *this;
}

int TTargetPlace::ReleaseFolderFd()
{
  const int fd = FFolderFd;
  FFolderFd = -1;
  return fd;
}

QString TTargetPlace::FolderPath() const
{
  return FFolderFd >= 0 ? NameFromNative(platform::DescriptorPath(FFolderFd)) : QString();
}

int TTargetPlace::ReadEntryStatus(platform::FileStatus &Status) const
{
  if (FFolderFd < 0) {
    errno = EBADF;
    return -1;
  }
  // The descriptor's entry leads to the open folder itself, whatever stands on its path now.
  if (FLeaf.isEmpty())
    return platform::StatusOf(NameFromNative(platform::DescriptorPath(FFolderFd)), Status) ? 0 : -1;
  return ReadStatusIn(FLeaf, Status);
}

int TTargetPlace::ReadStatusIn(const QByteArray &Name, platform::FileStatus &Status) const
{
  if (FFolderFd < 0) {
    errno = EBADF;
    return -1;
  }
  // Passing false describes a link at Name as the link itself instead of following it.
  return platform::ReadFileStatusAt(FFolderFd, Name, false, Status);
}

uint32_t TTargetPlace::ClearEntryReadOnly() const
{
  // A folder place has no leaf, so there is nothing to clear.
  if (FLeaf.isEmpty())
    return platform::ERROR_INVALID_PARAMETER;
  return ClearReadOnlyIn(FLeaf);
}

uint32_t TTargetPlace::ClearReadOnlyIn(const QByteArray &Name) const
{
  if (FFolderFd < 0 || Name.isEmpty())
    return platform::ERROR_INVALID_PARAMETER;
  // The entry itself, held open: what it is cannot change between the look and the change.
  int fd;
  // The call is retried while a signal interrupts it; with O_NOFOLLOW, O_PATH opens a link at Name
  // as the link itself.
  do
    fd = ::openat(FFolderFd, Name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return platform::LastWinError();
  platform::FileStatus st;
  uint32_t result = 0;
  // The status comes from the held descriptor; only a regular file without the owner write bit is
  // changed, so a writable file or a link gives 0.
  if (platform::ReadOpenFileStatus(fd, st) != 0)
    result = platform::LastWinError();
  else if (S_ISREG(st.Mode) && (st.Mode & S_IWUSR) == 0)
    result = ChangeFileAttr(NameFromNative(platform::DescriptorPath(fd)), faReadOnly, true);
  ::close(fd);
  return result;
}

namespace {

// The names OpenTargetPlace refuses: unsafe ones and those with a "." component.
bool RelNameFits(const QString &RelName)
{
  bool dotComponent = false;
  // Every component is checked; for example, "a/./b" is refused for its "." component whatever
  // IsSafeRelativeName returns.
  for (const QString &component : RelName.split(QLatin1Char('/')))
    dotComponent = dotComponent || component == QLatin1String(".");
  return IsSafeRelativeName(RelName) && !dotComponent;
}

// DestDir (empty: the working folder, links followed) opened as a folder place's base: the
// descriptor, or -1 with Code and Message of the failure.
int OpenDestDir(const QString &DestDir, uint32_t &Code, QString &Message)
{
  const QString dir = DestDir.isEmpty() ? QStringLiteral(".") : DestDir;
  int fd;
  do
    fd = platform::OpenDescriptor(dir, O_PATH | O_DIRECTORY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Code = errno == ENOENT || errno == ENOTDIR ? uint32_t(platform::ERROR_PATH_NOT_FOUND)
                                               : platform::LastWinError();
    Message = SystemErrorText(Code);
  }
  return fd;
}

}  // namespace

bool TTargetPlace::TargetNameFits(const QString &Name)
{
  return !Name.contains(QLatin1Char('/')) && RelNameFits(Name);
}

uint32_t OpenTargetPlace(const QString &DestDir, const QString &RelName, bool CreateFolders,
                         bool IsFolder, TTargetPlace &Place, QString &Message)
{
  // Resetting first closes any descriptor Place held, so a failure leaves it with no descriptor
  // and no leaf.
  Place = TTargetPlace();
  Message.clear();
  Place.FPath = CombinePath(DestDir, RelName);
  if (!RelNameFits(RelName)) {
    Message = TryFormat(U_("Unsafe name \"%s\""), {RelName});
    return platform::ERROR_INVALID_NAME;
  }

  const QByteArray native = NativeFileName(RelName);
  // For example, "a/b/c.txt" gives slash 3, folders "a/b" and leaf "c.txt"; "c.txt" gives slash -1
  // and no folders; with IsFolder, slash is the size, so all of it is folders.
  const qsizetype slash = IsFolder ? native.size() : native.lastIndexOf('/');
  const QByteArray folders = slash > 0 ? native.left(slash) : QByteArray();

  uint32_t code;
  const int base = OpenDestDir(DestDir, code, Message);
  if (base < 0)
    return code;
  QByteArray failedAt;
  const int folder = platform::OpenFolderBeneath(base, folders, CreateFolders, &failedAt);
  // errno is saved because close may overwrite it; the default case restores it so that
  // LastWinError converts the descent's error.
  const int err = errno;
  ::close(base);
  if (folder < 0) {
    const QString where = CombinePath(DestDir, NameFromNative(failedAt));
    switch (err) {
      case ELOOP:
        Message = TryFormat(U_("\"%s\" is a symbolic link: nothing is written through it"), {where});
        return platform::ERROR_CANT_RESOLVE_FILENAME;
      case ENOTDIR:
        Message = TryFormat(U_("\"%s\" is not a folder"), {where});
        return platform::ERROR_PATH_NOT_FOUND;
      case ENOENT:
        Message = SystemErrorText(platform::ERROR_PATH_NOT_FOUND);
        return platform::ERROR_PATH_NOT_FOUND;
      default:
        errno = err;
        const uint32_t code = platform::LastWinError();
        Message = SystemErrorText(code);
        return code;
    }
  }
  Place.FFolderFd = folder;
  // A folder target keeps an empty leaf, which is how ReadEntryStatus and ClearEntryReadOnly tell
  // the two kinds apart.
  if (!IsFolder)
    Place.FLeaf = slash >= 0 ? native.mid(slash + 1) : native;
  return 0;
}

uint32_t OpenTargetFolder(const QString &DestDir, const QString &RelDir, TTargetPlace &Place,
                          QString &Message)
{
  if (!RelDir.isEmpty())
    return OpenTargetPlace(DestDir, RelDir, false, true, Place, Message);
  // With an empty RelDir, DestDir itself becomes the shared folder: FPath is just DestDir, and
  // there is no leaf.
  Place = TTargetPlace();
  Message.clear();
  Place.FPath = DestDir;
  uint32_t code;
  const int fd = OpenDestDir(DestDir, code, Message);
  if (fd < 0)
    return code;
  Place.FFolderFd = fd;
  return 0;
}
