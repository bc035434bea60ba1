/*
 * Builds whole transfers on top of the three virtual primitives Read, Write and Seek, and supplies
 * a stream over a QByteArray and one over a POSIX descriptor. The loops of ReadFully, WriteBuffer,
 * ReadBuffer and CopyFrom turn the short counts the primitives may return into complete transfers
 * or an EStreamError. THandleStream repeats calls that a signal interrupted, and turns errno into
 * a Windows error code for the exception.
 */
#include "core/stream.h"

#include "core/exceptions.h"
#include "platform/winerror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

int64_t TStream::Size()
{
  // Seeking to the end moves the position, so the old one is put back; the size is the offset the
  // end seek returned.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

int64_t TStream::ReadFully(void *Buffer, int64_t Count)
{
  auto *p = static_cast<char *>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Read(p + done, Count - done);
    // A count of 0 or less ends the loop, so the result is short at the end of the stream;
    // ReadBuffer compares it with Count.
    if (n <= 0)
      break;
    done += n;
  }
  return done;
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count)
{
  auto *p = static_cast<const char *>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Write(p + done, Count - done);
    // A write that moves no bytes would loop forever, so it counts as a failure.
    if (n <= 0)
      throw EStreamError(QStringLiteral("Stream write error"), platform::ERROR_WRITE_FAULT);
    done += n;
  }
}

void TStream::ReadBuffer(void *Buffer, int64_t Count)
{
  if (ReadFully(Buffer, Count) != Count)
    throw EStreamError(QStringLiteral("Stream read error"), platform::ERROR_HANDLE_EOF);
}

int64_t TStream::CopyFrom(TStream &Source, int64_t Count)
{
  constexpr int64_t BlockSize = 1 << 20;
  QByteArray buffer(int(BlockSize), Qt::Uninitialized);
  int64_t done = 0;
  // Count 0 or less copies until Source reports its end, which is then normal; with a positive
  // Count an early end raises. Example: Count 3000000 reads blocks of 1048576, 1048576 and 902848.
  const bool all = Count <= 0;
  while (all || done < Count) {
    int64_t want = all ? BlockSize : std::min(BlockSize, Count - done);
    int64_t n = Source.Read(buffer.data(), want);
    if (n <= 0) {
      if (!all)
        throw EStreamError(QStringLiteral("Stream read error"), platform::ERROR_HANDLE_EOF);
      break;
    }
    WriteBuffer(buffer.constData(), n);
    done += n;
  }
  return done;
}

int64_t TMemoryStream::Read(void *Buffer, int64_t Count)
{
  // Seek accepts positions behind the data, and a read from there gives 0.
  if (Count <= 0 || FPosition >= FData.size())
    return 0;
  int64_t n = std::min<int64_t>(Count, FData.size() - FPosition);
  std::memcpy(Buffer, FData.constData() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count)
{
  if (Count <= 0)
    return 0;
  // Writing behind the end grows the array to cover the written range.
  if (FPosition + Count > FData.size())
    FData.resize(qsizetype(FPosition + Count));
  std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? FPosition
                                                    : FData.size();
  int64_t pos = base + Offset;
  // Only negative positions are refused; a position behind the end is kept.
  if (pos < 0)
    throw EStreamError(QStringLiteral("Invalid stream position"), platform::ERROR_SEEK);
  FPosition = pos;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
  FData.resize(qsizetype(std::max<int64_t>(NewSize, 0)));
  // Shrinking pulls the position back to the new end; a NewSize below 0 empties the data.
  FPosition = std::min<int64_t>(FPosition, FData.size());
}

void TMemoryStream::Clear()
{
  FData.clear();
  FPosition = 0;
}

THandleStream::~THandleStream()
{
  // A negative handle means there is no descriptor to close.
  if (FHandle >= 0)
    ::close(FHandle);
}

int64_t THandleStream::Read(void *Buffer, int64_t Count)
{
  while (true) {
    // EINTR means a signal interrupted the call, so it is repeated; any other error raises.
    ssize_t n = ::read(FHandle, Buffer, size_t(Count));
    if (n >= 0)
      return n;
    if (errno != EINTR)
      RaiseLastError("read");
  }
}

int64_t THandleStream::Write(const void *Buffer, int64_t Count)
{
  while (true) {
    ssize_t n = ::write(FHandle, Buffer, size_t(Count));
    if (n >= 0)
      return n;
    if (errno != EINTR)
      RaiseLastError("write");
  }
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
               : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t pos = ::lseek(FHandle, off_t(Offset), whence);
  if (pos < 0)
    RaiseLastError("seek");
  return pos;
}

void THandleStream::SetSize(int64_t NewSize)
{
  if (::ftruncate(FHandle, off_t(NewSize)) != 0)
    RaiseLastError("truncate");
  // ftruncate leaves the file offset alone, so a position behind the new end is moved onto it, as
  // TMemoryStream::SetSize does.
  if (Position() > NewSize)
    Seek(NewSize, TSeekOrigin::soBeginning);
}

void THandleStream::RaiseLastError(const char *Operation)
{
  // errno is copied first because building the message could overwrite it.
  int err = errno;
  throw EStreamError(QStringLiteral("Stream %1 error: %2")
                         .arg(QLatin1String(Operation), QString::fromLocal8Bit(std::strerror(err))),
                     platform::ErrnoToWinError(err));
}
