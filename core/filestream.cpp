/*
 * Opens descriptors for TExtFileStream, builds the translated messages of its exceptions, and
 * copies single files. OpenFile turns an open mode into POSIX flags, refuses folders and raises
 * EExtFileStreamError on failure. CopyFileTS reads the source through TExtFileStream into a
 * TTempFile beside the target, then closes, times, sets permissions and renames that file over the
 * target, raising ECopyError at the first failing step.
 */
#include "core/filestream.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/tempfile.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenFile(const QString &FileName, uint16_t Mode, uint32_t Rights)
{
  // Every value from fmCreate up creates. Below it, only the low two bits pick the access mode, so
  // sharing bits change nothing: fmOpenRead | fmShareDenyNone gives O_RDONLY.
  const bool create = Mode >= fmCreate;
  int flags = O_CLOEXEC;
  if (create)
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  else
    flags |= (Mode & 3) == fmOpenRead ? O_RDONLY : (Mode & 3) == fmOpenWrite ? O_WRONLY : O_RDWR;
  // Rights 0 gives 0666 before the umask applies; otherwise only the permission, setuid, setgid
  // and sticky bits of Rights are used.
  const mode_t permissions = Rights == 0 ? 0666 : mode_t(Rights & 07777);
  // With fmNoWait the open never waits: a named pipe without a writer would hold it until one
  // comes (its reads then end at once instead), and a terminal does not become ours.
  const bool noWait = !create && (Mode & fmNoWait) != 0;
  if (noWait)
    flags |= O_NONBLOCK | O_NOCTTY;
  int fd;
  do
    fd = platform::OpenDescriptor(FileName, flags, permissions);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    platform::FileStatus st;
    // A folder opens successfully as a descriptor, so it is closed here and errno is set to EISDIR
    // for the error raised below.
    if (platform::ReadOpenFileStatus(fd, st) == 0 && S_ISDIR(st.Mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    } else if (noWait && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      const int err = errno;
      ::close(fd);
      fd = -1;
      errno = err;
    }
  }
  if (fd < 0) {
    const uint32_t code = platform::LastWinError();
    const char *text = create ? N_("Cannot create file \"%s\". %s") : N_("Cannot open file \"%s\". %s");
    throw EExtFileStreamError::CreateResFmt(
        text, {ExpandPathName(FileName), SystemErrorOnlyText(code)}, code);
  }
  return fd;
}

[[noreturn]] void RaiseCopyError(const char *Text, const QString &Name, uint32_t Code)
{
  throw ECopyError::CreateResFmt(Text, {Name}, Code);
}


}  // namespace

QString EExtFileStreamError::ResText(const char *ResString, const TFormatArgs &Args)
{
  return TryFormat(TranslateIn(UnitsDomain, ResString), Args);
}

EExtFileStreamError EExtFileStreamError::CreateResFmt(const char *ResString, const TFormatArgs &Args,
                                                      uint32_t FError)
{
  return EExtFileStreamError(ResText(ResString, Args), FError);
}

ECopyError ECopyError::CreateResFmt(const char *ResString, const TFormatArgs &Args, uint32_t FError)
{
  return ECopyError(ResText(ResString, Args), FError);
}

TExtFileStream::TExtFileStream(const QString &AFileName, uint16_t Mode, uint32_t Rights)
    : THandleStream(OpenFile(AFileName, Mode, Rights)), FFileName(AFileName)
{
}

TExtFileStream::TExtFileStream(int Handle, const QString &AFileName)
    : THandleStream(Handle), FFileName(AFileName)
{
}

uint32_t TExtFileStream::Read(void *Buffer, int64_t Count, int64_t &ReadCount)
{
  ReadCount = 0;
  if (Count <= 0)
    return platform::ERROR_SUCCESS;
  while (true) {
    // At most one read call, repeated only when a signal interrupts it; a short count is returned
    // as is, and 0 means end of file.
    const ssize_t n = ::read(FHandle, Buffer, size_t(Count));
    if (n >= 0) {
      ReadCount = n;
      return platform::ERROR_SUCCESS;
    }
    if (errno != EINTR)
      return platform::LastWinError();
  }
}

uint32_t TExtFileStream::Write(const void *Buffer, int64_t Count, int64_t &WriteCount)
{
  if (Count <= 0) {
    WriteCount = 0;
    return platform::ERROR_SUCCESS;
  }
  return WriteAll(FHandle, static_cast<const char *>(Buffer), Count, WriteCount);
}

void CopyFileTS(const QString &Source, const QString &Dest, int Attr, int BufSize)
{
  if (Source == Dest)
    return;
  platform::FileStatus sourceStat;
  // Source must exist and must not be a folder; its status also supplies the modification time and
  // permissions used later.
  if (Dest.isEmpty() || !platform::StatusOf(Source, sourceStat) || S_ISDIR(sourceStat.Mode))
    RaiseCopyError(N_("File not found: \"%s\""), Source, platform::ERROR_FILE_NOT_FOUND);

  const int64_t bufferSize = BufSize > 0 ? BufSize : DefaultCopyBufferSize;
  std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
  const FILETIME writeTime = TimespecToFileTime(sourceStat.WriteTime);

  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError &e) {
    RaiseCopyError(N_("Error opening \"%s\""), Source, e.ErrorCode());
  }

  QString target;
  if (!WriteTarget(Dest, target))
    RaiseCopyError(N_("Error creating \"%s\""), Dest, platform::LastWinError());
  platform::FileStatus destStat;
  const bool destExists = platform::StatusOf(target, destStat);
  if (destExists && S_ISDIR(destStat.Mode))
    RaiseCopyError(N_("Error creating \"%s\""), Dest, platform::ERROR_ACCESS_DENIED);

  // Until Keep is called, the temporary file beside target is removed again when a later step
  // raises.
  TTempFile temp(target);
  if (uint32_t err = temp.Create())
    RaiseCopyError(N_("Error creating \"%s\""), Dest, err);
  if (destExists && (destStat.Owner != ::geteuid() || destStat.Group != ::getegid())) {
    // Keep the owner of the file being replaced where the system allows it.
    [[maybe_unused]] int ignored = ::fchown(temp.Handle(), destStat.Owner, destStat.Group);
  }

  while (true) {
    int64_t got = 0;
    if (uint32_t err = source->Read(buffer.get(), bufferSize, got))
      RaiseCopyError(N_("Error reading from \"%s\""), Source, err);
    if (got == 0)
      break;
    int64_t written = 0;
    if (uint32_t err = WriteAll(temp.Handle(), buffer.get(), got, written))
      RaiseCopyError(N_("Error writing to \"%s\""), Dest, err);
    // A write that succeeds with fewer bytes than were read is reported as a full disk.
    if (written < got)
      RaiseCopyError(N_("Error writing to \"%s\""), Dest, platform::ERROR_DISK_FULL);
  }
  source.reset();
  if (uint32_t err = temp.Close())
    RaiseCopyError(N_("Error writing to \"%s\""), Dest, err);

  // The time is set after Close so that no pending write changes it again; CheckFuture replaces a
  // time more than one day ahead with the present.
  if (uint32_t err = SetFileWriteTime(temp.Path(), writeTime, true))
    RaiseCopyError(N_("Error setting timestamps of \"%s\""), Dest, err);

  // The source's permissions, or those of the file being replaced; a new file keeps the
  // default ones. An explicit Attr then decides the read-only state.
  if (Attr < 0 || destExists) {
    // Example: with Attr -1, a source of 0755 gives 0755. With Attr 0 and an existing Dest of
    // 0640, the copy keeps 0640.
    const mode_t mode = (Attr < 0 ? sourceStat.Mode : destStat.Mode) & 0777;
    if (!platform::SetPermissions(temp.Path(), mode))
      RaiseCopyError(N_("Error setting attributes of \"%s\""), Dest, platform::LastWinError());
  }
  if (Attr >= 0) {
    if (uint32_t err = FileSetAttr(temp.Path(), uint32_t(Attr)))
      RaiseCopyError(N_("Error setting attributes of \"%s\""), Dest, err);
  }

  // Only now is target replaced; a failure at any step up to here leaves it as it was.
  if (!platform::Rename(temp.Path(), target))
    RaiseCopyError(N_("Error creating \"%s\""), Dest, platform::LastWinError());
  temp.Keep();
}
