/*
 * Tests the stream classes in three groups. The first covers seeking, growing and truncating a
 * memory stream. The second checks that full reads and copies keep looping through short reads
 * from a source that returns at most three bytes per call. The third runs a handle stream over a
 * real file and over /dev/full, whose write error must come out as the platform disk-full code.
 */
#include "core/exceptions.h"
#include "core/stream.h"
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>

namespace {

// A source that hands out at most a few bytes per read, as pipes and devices do.
class TrickleStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Caps every request at 3 bytes, so reading 16 bytes takes six calls (3+3+3+3+3+1) and exercises
  // the caller's loop.
  int64_t Read(void *Buffer, int64_t Count) override { return TMemoryStream::Read(Buffer, std::min<int64_t>(Count, 3)); }
};

}  // namespace

TEST(Stream, MemoryStreamReadWriteSeek)
{
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Size(), 11);
  s.SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Read(buf, 16), 0);
  // The stream is 11 bytes long, so seeking to 20 and writing one byte leaves a size of 21.
  s.Seek(20, TSeekOrigin::soBeginning);  // past the end: a write fills the gap
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 21);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  // Truncating to 5 pulls the position back from 21 to the new end.
  s.SetSize(5);
  EXPECT_EQ(s.Data(), QByteArray("hello"));
  EXPECT_EQ(s.Position(), 5);
}

TEST(Stream, ShortReadsAreNotTheEnd)
{
  TrickleStream src(QByteArray("0123456789abcdef"));
  char buf[16];
  EXPECT_EQ(src.ReadFully(buf, 16), 16);
  src.SetPosition(0);
  TMemoryStream dst;
  // A count of 0 copies everything from the source's current position, here all 16 bytes.
  EXPECT_EQ(dst.CopyFrom(src, 0), 16);
  EXPECT_EQ(dst.Data(), QByteArray("0123456789abcdef"));
  src.SetPosition(10);
  // Unlike ReadFully, ReadBuffer and a counted CopyFrom throw when fewer bytes are left than
  // requested.
  EXPECT_THROW(dst.CopyFrom(src, 7), EStreamError);  // only 6 bytes left
  src.SetPosition(0);
  EXPECT_THROW(src.ReadBuffer(buf, 17), EStreamError);
}

TEST(Stream, HandleStreamOnFilesAndAFullDevice)
{
  QTemporaryDir dir;
  QByteArray path = (dir.path() + "/f").toLocal8Bit();
  {
    THandleStream s(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    // Shrinking the file clamps the position from 6 to 3, as for the memory stream.
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    s.SetPosition(0);
    char buf[8] = {};
    // ReadFully stops at end of file and returns the 3 bytes it got instead of throwing.
    EXPECT_EQ(s.ReadFully(buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
  }
  // /dev/full refuses every write for lack of space.
  THandleStream full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  try {
    full.WriteBuffer("x", 1);
    FAIL() << "writing to a full device must fail";
  } catch (const EStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), platform::ERROR_DISK_FULL);
  }
}
