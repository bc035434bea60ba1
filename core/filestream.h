// File streams that report the Windows error code of a failure, and the copy of a single file
// with its modification time and attributes.
#pragma once

#include "core/exceptions.h"
#include "core/format.h"
#include "core/stream.h"

#include <QString>
#include <cstdint>

// Open modes of TExtFileStream: an access mode combined with a sharing mode, or fmCreate.
// The sharing modes are accepted for every caller's sake; this system has no mandatory
// sharing, so they restrict nothing.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  // Added to an access mode: the open never waits (for the writer of a named pipe).
  fmNoWait = 0x0100,
  fmCreate = 0xFF00,  // create or truncate, opened for reading and writing
};

// The buffer size the callers of CopyFileTS pass.
inline constexpr int DefaultCopyBufferSize = 262144;

// A file that could not be opened, created or copied; ErrorCode is the Windows error.
class EExtFileStreamError : public EStreamError {
 public:
  EExtFileStreamError(const QString &Msg, uint32_t FError) : EStreamError(Msg, FError) {}
  // The message ResString of the shared units' text domain, translated and filled with Args
  // (TryFormat: a damaged pattern gives "Format error: " and the pattern, never an exception).
  static EExtFileStreamError CreateResFmt(const char *ResString, const TFormatArgs &Args,
                                          uint32_t FError);

 protected:
  static QString ResText(const char *ResString, const TFormatArgs &Args);
};

// Raised by CopyFileTS.
class ECopyError : public EExtFileStreamError {
 public:
  using EExtFileStreamError::EExtFileStreamError;
  static ECopyError CreateResFmt(const char *ResString, const TFormatArgs &Args, uint32_t FError);
};

// A stream over a file that it opens itself and owns. Read and Write with a count argument
// report failures as Windows error codes; the inherited operations raise as every stream does.
class TExtFileStream : public THandleStream {
 public:
  // Mode below fmCreate: the file is opened with the access mode of Mode. Mode fmCreate (any
  // value from 0xFF00 up): the file is created or truncated; Rights are its permission bits
  // (0 gives 0666; the process's umask applies). The descriptor is not inherited by child
  // processes. Failure raises EExtFileStreamError with the Windows error and the text
  // "Cannot open file "%s". %s" or "Cannot create file "%s". %s" (absolute file name, system
  // message). A folder cannot be opened (error 5). With fmNoWait the open never waits for the
  // writer of a named pipe (its reads then end at once when there is none).
  TExtFileStream(const QString &AFileName, uint16_t Mode, uint32_t Rights = 0);
  // A stream over the descriptor Handle, opened already for the file AFileName (which the
  // stream owns and closes from now on).
  TExtFileStream(int Handle, const QString &AFileName);

  const QString &FileName() const { return FFileName; }

  using THandleStream::Read;
  using THandleStream::Write;
  // Reads up to Count bytes (one system call; fewer at the end or from pipes); ReadCount gets
  // the count. Result 0 or the Windows error. Never raises.
  uint32_t Read(void *Buffer, int64_t Count, int64_t &ReadCount);
  // Writes Count bytes, continuing after partial writes until all are written or the system
  // reports an error; WriteCount gets the count written. Result 0 or the Windows error. Never
  // raises.
  uint32_t Write(const void *Buffer, int64_t Count, int64_t &WriteCount);

 private:
  QString FFileName;
};

// Copies the file Source to Dest with Source's modification time and attributes (Attr < 0:
// the source's permission bits; otherwise Attr's read-only state on top of the permissions Dest
// had, or of the default permissions for a new file). Nothing happens when both texts are
// equal. BufSize is the size of the copy buffer (a value below 1 gives DefaultCopyBufferSize).
//
// The copy is written to a new file in Dest's folder and renamed over Dest only when it is
// complete, so a failure leaves an existing Dest as it was and never leaves a partial file.
// A Dest that is a symbolic link is written where the link leads. A modification time more
// than one day in the future becomes the present time.
//
// Failures raise ECopyError with the Windows error code and one of the texts
// "File not found: "%s"" (code 2), "Error opening "%s"", "Error creating "%s"",
// "Error reading from "%s"", "Error writing to "%s"" (112 when the disk takes fewer bytes),
// "Error setting timestamps of "%s"", "Error setting attributes of "%s"".
void CopyFileTS(const QString &Source, const QString &Dest, int Attr, int BufSize);
