/*
 * Places, writes and reads files below a destination folder through OpenTargetPlace, which yields
 * a folder descriptor and a leaf name. NewWriteStreamBelow builds a TWriteFileStream on that
 * folder and leaf. WriteFileBelow writes a whole buffer through it and commits only after a
 * complete write and a flush. ReadFileBelow opens the leaf with openat and reads it in 64 KiB
 * blocks.
 */
#include "engine/workers/targetstream.h"

#include "engine/copyerrors.h"
#include "engine/files/targetplace.h"
#include "platform/filestatus.h"
#include "platform/winerror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

std::shared_ptr<TWriteFileStream> NewWriteStreamBelow(const QString &DestDir,
                                                      const QString &RelName,
                                                      const TBelowOptions &Options)
{
  TTargetPlace place;
  QString message;
  if (const uint32_t code =
          OpenTargetPlace(DestDir, RelName, Options.CreateFolders, false, place, message))
    throw copythread::EWriteFileStreamError(int(code), message);
  const QString path = place.Path();
  const QByteArray leaf = place.Leaf();
  // The stream gets the folder descriptor and the leaf rather than a path to resolve again, so it
  // writes in the folder OpenTargetPlace resolved.
  return std::make_shared<TWriteFileStream>(
      place.ReleaseFolderFd(), leaf, path,
      TWriteFileStream::TPlacedOptions{Options.Overwrite, Options.WriteMode});
}

void WriteFileBelow(const QString &DestDir, const QString &RelName, const QByteArray &Data,
                    const TBelowOptions &Options)
{
  const std::shared_ptr<TWriteFileStream> stream = NewWriteStreamBelow(DestDir, RelName, Options);
  // A short write counts as a full disk; the stream then goes without Commit.
  if (stream->Write(Data.constData(), Data.size()) != Data.size())
    throw copythread::EWriteFileStreamError(int(platform::ERROR_DISK_FULL));
  // The flush comes before Commit, so the name is taken only by data already on the disk.
  stream->Flush();
  stream->Commit();
}

uint32_t ReadFileBelow(const QString &DestDir, const QString &RelName, QByteArray &Data,
                       QString &Message)
{
  Data.clear();
  TTargetPlace place;
  if (const uint32_t code = OpenTargetPlace(DestDir, RelName, false, false, place, Message))
    return code;
  // O_NOFOLLOW makes a link at the leaf fail with ELOOP, reported as not found. O_NONBLOCK keeps a
  // FIFO from blocking the open; S_ISREG then rejects it.
  const int fd = ::openat(place.FolderFd(), place.Leaf().constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ELOOP))
    return platform::ERROR_FILE_NOT_FOUND;
  uint32_t code = 0;
  platform::FileStatus st;
  // The status is taken from the opened descriptor, so the type checked is that of what was
  // opened.
  if (fd < 0 || platform::ReadOpenFileStatus(fd, st) != 0) {
    code = platform::LastWinError();
  } else if (!S_ISREG(st.Mode)) {
    code = platform::ERROR_FILE_NOT_FOUND;
  } else {
    char block[65536];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      // An interrupted read is retried; 0 ends the file, and a negative result keeps its error and
      // ends the loop.
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (n < 0)
          code = platform::LastWinError();
        break;
      }
      Data.append(block, n);
    }
  }
  if (fd >= 0)
    ::close(fd);
  // On any failure the partly read data are dropped. ERROR_FILE_NOT_FOUND leaves Message as it
  // was; other codes get the system's text.
  if (code != 0) {
    Data.clear();
    if (code != platform::ERROR_FILE_NOT_FOUND)
      Message = SystemErrorText(code);
  }
  return code;
}
