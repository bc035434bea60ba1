/*
 * Tests TExtFileStream, its error class and CopyFileTS on real files in a temporary folder, and
 * checks the results on their own with POSIX calls such as stat, chmod and utimensat. The stream
 * tests cover creation modes and permissions, close-on-exec, and read and write failures that come
 * back as Windows error codes instead of exceptions. The copy tests cover content, modification
 * time and mode carried over, the Attr argument, future times, copies onto the same file, failures
 * that leave the destination and the folder untouched, short reads from a pipe and symbolic links.
 * Times are compared as Windows file-time ticks computed here.
 */
#include "core/filestream.h"

#include "platform/winerror.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The Windows file-time count of 100-nanosecond ticks at the Unix epoch, added to turn Unix times
// into ticks.
constexpr int64_t UnixEpochTicks = 116444736000000000LL;

// Times and modes are checked with stat(2), the file time computed here on its own.
int64_t Ticks(const timespec &t)
{
  // {1234567890, 123456789} gives 12345678900000000 + 1234567 + UnixEpochTicks; the division drops
  // the last two digits of the nanoseconds.
  return int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + UnixEpochTicks;
}

int64_t NowTicks()
{
  // Whole seconds only; the future-time test allows five seconds either way.
  return int64_t(std::time(nullptr)) * 10000000 + UnixEpochTicks;
}

mode_t CurrentUmask()
{
  // umask can only be read by setting it, so 022 is set for a moment and the old mask put back at
  // once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

QByteArray ReadAll(const QString &path)
{
  QFile f(path);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value; an
  // unopened file reads as empty and then fails the content check.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

QByteArray Pattern(int size)
{
  QByteArray data(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    data[i] = char((i * 7 + i / 251) & 0xFF);
  return data;
}

class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    // Canonical, so names in the expected error messages equal the ones the code reports, even
    // when the temporary folder lies behind a link.
    Root = QFileInfo(FDir.path()).canonicalFilePath();
    // "dir" exists in every test, for the cases that treat a folder as a file and in every Entries
    // list.
    ASSERT_TRUE(QDir().mkpath(P("dir")));
  }

  QString P(const QString &name) const { return Root + "/" + name; }
  QByteArray N(const QString &name) const { return QFile::encodeName(P(name)); }

  struct stat StatOf(const QString &name, bool follow = true) const
  {
    // follow false uses lstat, so a link itself is seen instead of its target.
    struct stat st {};
    EXPECT_EQ(follow ? ::stat(N(name).constData(), &st) : ::lstat(N(name).constData(), &st), 0)
        << name.toStdString();
    return st;
  }
  void Write(const QString &name, const QByteArray &data, mode_t mode = 0644, time_t mtime = 0)
  {
    WriteFileBytes(P(name), data);
    // chmod sets the exact mode regardless of the umask. A nonzero mtime sets only the
    // modification time (UTIME_OMIT leaves the access time), with 123456789 ns so sub-second
    // precision is checked.
    ASSERT_EQ(::chmod(N(name).constData(), mode), 0);
    if (mtime) {
      const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 123456789}};
      ASSERT_EQ(::utimensat(AT_FDCWD, N(name).constData(), times, 0), 0);
    }
  }
  // Every entry of the test folder, hidden ones included: no copy leaves anything behind.
  QStringList Entries() const
  {
    // Hidden and system entries are included, so any file a copy leaves behind shows; sorted for
    // comparison with literal lists.
    QStringList list = QDir(Root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot);
    list.sort();
    return list;
  }
  // The ECopyError of a copy that must fail.
  std::optional<ECopyError> CopyError(const QString &src, const QString &dst, int attr = -1)
  {
    // Gives back the caught error, or nullopt when the copy succeeds, which callers reject with
    // has_value.
    try {
      CopyFileTS(src, dst, attr, DefaultCopyBufferSize);
    } catch (const ECopyError &e) {
      return e;
    }
    return std::nullopt;
  }

  QTemporaryDir FDir;
  QString Root;
};

}  // namespace

TEST_F(FileStreamTest, CreateWriteRead)
{
  {
    TExtFileStream f(P("f"), fmCreate, 0600);
    EXPECT_EQ(f.FileName(), P("f"));
    EXPECT_TRUE(::fcntl(f.Handle(), F_GETFD) & FD_CLOEXEC);
    int64_t count = -1;
    // A return of 0 means success; the number of bytes moved comes back through count.
    EXPECT_EQ(f.Write("0123456789", 10, count), 0u);
    EXPECT_EQ(count, 10);
    f.SetPosition(0);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 4, count), 0u);
    EXPECT_EQ(QByteArray(buf, int(count)), "0123");
    EXPECT_EQ(f.Read(buf, 8, count), 0u);
    EXPECT_EQ(QByteArray(buf, int(count)), "456789");
    EXPECT_EQ(f.Read(buf, 8, count), 0u);  // the end: no error, nothing read
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(StatOf("f").st_mode & 07777, 0600u);

  {
    TExtFileStream f(P("f"), fmOpenRead | fmShareDenyWrite);
    int64_t count = -1;
    EXPECT_NE(f.Write("x", 1, count), 0u);  // a failure is a code, not an exception
    EXPECT_EQ(count, 0);
  }
  {
    TExtFileStream f(P("f"), fmCreate);  // truncates, keeps the file's permissions
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_EQ(StatOf("f").st_mode & 07777, 0600u);
  { TExtFileStream f(P("g"), fmCreate | fmShareExclusive); }
  // A new file without a given mode gets 0666 minus the umask, e.g. 0644 under 022.
  EXPECT_EQ(StatOf("g").st_mode & 07777, 0666u & ~CurrentUmask());
}

TEST_F(FileStreamTest, OpenFailuresRaiseWithTheWindowsCode)
{
  struct Case {
    QString Name;
    uint16_t Mode;
    uint32_t Code;
    QString Text;
    QString Shown;  // the absolute name in the message
  };
  const QString open = "Cannot open file \"%1\". %2";
  const QString create = "Cannot create file \"%1\". %2";
  // Expected codes: 2 for a missing file or folder on the way, 5 for a folder opened as a file, 3
  // when a component of the path is a file. A relative name is shown in the message as an absolute
  // one from the current directory.
  const std::vector<Case> cases = {
      {P("missing"), fmOpenRead, 2, open, P("missing")},
      {"no-such-file-qy", fmOpenReadWrite, 2, open, QDir::currentPath() + "/no-such-file-qy"},
      {P("dir"), fmOpenRead, 5, open, P("dir")},          // a folder is no file
      {P("dir"), fmCreate, 5, create, P("dir")},
      {P("missing/x"), fmCreate, 2, create, P("missing/x")},
  };
  WriteFileBytes(P("file"), "x");
  std::vector<Case> all = cases;
  all.push_back({P("file/x"), fmCreate, 3, create, P("file/x")});  // parent is a file
  for (const Case &c : all) {
    SCOPED_TRACE(c.Name.toStdString());
    try {
      TExtFileStream f(c.Name, c.Mode);
      ADD_FAILURE() << "opened";
    } catch (const EExtFileStreamError &e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      // The message is the pattern filled with the shown name and the text of the code from
      // WinErrorText.
      EXPECT_EQ(e.Message(), c.Text.arg(c.Shown, platform::WinErrorText(c.Code)));
    }
  }
}

TEST_F(FileStreamTest, ReadAndWriteErrorsAreCodes)
{
  // Every write to /dev/full fails for lack of space, which comes back as the disk-full code with
  // nothing written.
  TExtFileStream full("/dev/full", fmOpenWrite);
  int64_t count = -1;
  EXPECT_EQ(full.Write("abc", 3, count), uint32_t(platform::ERROR_DISK_FULL));
  EXPECT_EQ(count, 0);
  // The inherited operations raise as every stream does.
  EXPECT_THROW(full.WriteBuffer("abc", 3), EStreamError);

  // Reading a process's memory at address 0 fails with an I/O error.
  TExtFileStream mem("/proc/self/mem", fmOpenRead);
  char buf[16];
  count = -1;
  EXPECT_EQ(mem.Read(buf, sizeof buf, count), uint32_t(platform::ERROR_IO_DEVICE));
  EXPECT_EQ(count, 0);
}

TEST(FileStreamErrors, CreateResFmt)
{
  const EExtFileStreamError e =
      EExtFileStreamError::CreateResFmt("Value \"%s\" is %d%% %s.", {"a", 100, "done"}, 87);
  EXPECT_EQ(e.Message(), "Value \"a\" is 100% done.");
  EXPECT_EQ(e.ErrorCode(), 87u);
  // A damaged pattern gives the fallback text, never another exception.
  const EExtFileStreamError bad = EExtFileStreamError::CreateResFmt("%s and %s", {"x"}, 1);
  EXPECT_EQ(bad.Message(), "Format error: %s and %s");
  EXPECT_EQ(bad.ErrorCode(), 1u);
  try {
    throw ECopyError::CreateResFmt("Error opening \"%s\"", {"/a b"}, 5);
  } catch (const EExtFileStreamError &c) {
    // ECopyError is thrown and caught as EExtFileStreamError, so it derives from it.
    EXPECT_NE(dynamic_cast<const ECopyError *>(&c), nullptr);
    EXPECT_EQ(c.Message(), "Error opening \"/a b\"");
    EXPECT_EQ(c.ErrorCode(), 5u);
  }
}

TEST_F(FileStreamTest, CopyKeepsContentTimeAndMode)
{
  struct Case {
    int Size, BufSize;
    mode_t Mode;
  };
  // 100 bytes through a 7-byte buffer is 14 full blocks and a last one of 2; 300000 through 262144
  // is one full block and 37856 bytes; 4096 fills exactly one block.
  const std::vector<Case> cases = {
      {0, 262144, 0640},
      {100, 7, 0600},         // many blocks, a short last one
      {300000, 262144, 0755},
      {4096, 4096, 0444},
      {10, 0, 04755},         // a buffer size below 1 takes the default; set-id bits are dropped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Size);
    const QByteArray data = Pattern(c.Size);
    Write("src", data, c.Mode, 1234567890);
    CopyFileTS(P("src"), P("dst"), -1, c.BufSize);
    EXPECT_EQ(ReadAll(P("dst")), data);
    const struct stat dst = StatOf("dst");
    EXPECT_EQ(Ticks(dst.st_mtim), Ticks({1234567890, 123456789}));
    // Only the 0777 bits are expected to carry over, so 04755 gives 0755.
    EXPECT_EQ(dst.st_mode & 07777, c.Mode & 0777);
    EXPECT_EQ(Entries(), QStringList({"dir", "dst", "src"}));
    // dst is reset to 0644 before the next case copies over it.
    ASSERT_EQ(::chmod(N("dst").constData(), 0644), 0);
  }
}

TEST_F(FileStreamTest, CopyAttributesOverExistingAndNewFiles)
{
  const mode_t fresh = 0666 & ~CurrentUmask();
  struct Case {
    std::optional<mode_t> Existing;
    int Attr;
    mode_t Expected;
  };
  // Attr -1 takes the source's mode. Bit 0x01 removes every write bit from the expected mode, e.g.
  // 0x21 on a new file gives 0444 under umask 022.
  const std::vector<Case> cases = {
      {0444, -1, 0640},                  // a read-only destination is replaced, gets the source's mode
      {std::nullopt, 0x20, fresh},
      {std::nullopt, 0x21, fresh & ~mode_t(0222)},
      {0600, 0x20, 0600},                // an explicit Attr keeps the replaced file's permissions
      {0444, 0x20, 0644},                // ... made writable for the owner
      {0664, 0x01, 0444},                // ... or read-only for everyone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Attr);
    QFile::remove(P("dst"));
    if (c.Existing)
      Write("dst", "old contents", *c.Existing);
    Write("src", "new", 0640, 1234567890);
    CopyFileTS(P("src"), P("dst"), c.Attr, DefaultCopyBufferSize);
    EXPECT_EQ(ReadAll(P("dst")), "new");
    EXPECT_EQ(StatOf("dst").st_mode & 07777, c.Expected);
    EXPECT_EQ(Ticks(StatOf("dst").st_mtim), Ticks({1234567890, 123456789}));
  }
}

TEST_F(FileStreamTest, CopyOfFutureTimeGetsThePresentUtcTime)
{
  // A POSIX TZ of "XYZ-14" puts local time 14 hours ahead of UTC, so a copy that judged "future"
  // by local time would give a different result.
  ScopedTimeZone tz("XYZ-14");
  const time_t now = std::time(nullptr);
  Write("src", "x", 0644, now + 2 * 86400);
  CopyFileTS(P("src"), P("dst"), -1, DefaultCopyBufferSize);
  // 5e7 ticks is five seconds of tolerance.
  EXPECT_NEAR(double(Ticks(StatOf("dst").st_mtim)), double(NowTicks()), 5e7);

  Write("src", "x", 0644, now + 12 * 3600);  // less than a day ahead is kept
  CopyFileTS(P("src"), P("dst"), -1, DefaultCopyBufferSize);
  // Twelve hours ahead is kept exactly, nanoseconds included.
  EXPECT_EQ(Ticks(StatOf("dst").st_mtim), Ticks({now + 12 * 3600, 123456789}));
}

TEST_F(FileStreamTest, CopyOntoItself)
{
  // The same text: nothing happens (a copy would have reset the future time).
  const time_t future = std::time(nullptr) + 5 * 86400;
  Write("a.txt", "contents", 0644, future);
  // A 4-byte buffer would need several blocks if the copy ran, so "nothing happens" is seen in the
  // unchanged time.
  CopyFileTS(P("a.txt"), P("a.txt"), -1, 4);
  EXPECT_EQ(StatOf("a.txt").st_mtim.tv_sec, future);

  // Another text for the same file leaves it whole.
  CopyFileTS(P("a.txt"), Root + "/./a.txt", -1, 4);
  EXPECT_EQ(ReadAll(P("a.txt")), "contents");

  // Names that differ in case are different files.
  CopyFileTS(P("a.txt"), P("A.txt"), -1, 4);
  EXPECT_EQ(ReadAll(P("A.txt")), "contents");
  EXPECT_EQ(Entries(), QStringList({"A.txt", "a.txt", "dir"}));
}

TEST_F(FileStreamTest, CopyErrorsLeaveTheDestination)
{
  Write("src", "new");
  Write("keep", "precious", 0600, 1000000000);
  struct Case {
    QString Source, Dest;
    uint32_t Code;
    QString Message;
  };
  const std::vector<Case> cases = {
      {P("missing"), P("keep"), 2, "File not found: \"" + P("missing") + "\""},
      {P("dir"), P("keep"), 2, "File not found: \"" + P("dir") + "\""},
      {P("src"), "", 2, "File not found: \"" + P("src") + "\""},
      {P("src"), P("keep/x"), 3, "Error creating \"" + P("keep/x") + "\""},
      {P("src"), P("dir"), 5, "Error creating \"" + P("dir") + "\""},
      {"/proc/self/mem", P("keep"), uint32_t(platform::ERROR_IO_DEVICE),
       "Error reading from \"/proc/self/mem\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    const auto e = CopyError(c.Source, c.Dest);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ErrorCode(), c.Code);
    EXPECT_EQ(e->Message(), c.Message);
    // After each failure, the destination keeps its content and time, and no stray entry is left
    // in the folder.
    EXPECT_EQ(ReadAll(P("keep")), "precious");
    EXPECT_EQ(StatOf("keep").st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Entries(), QStringList({"dir", "keep", "src"}));
  }
}

TEST_F(FileStreamTest, CopyWriteFailureLeavesTheDestination)
{
  // A file size limit makes writing fail without depending on permissions.
  Write("src", Pattern(100000));
  Write("keep", "precious");
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that going over the limit makes the write fail instead of ending the
  // process; both the limit and the handler are restored right after the copy, before any
  // assertion can return early.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 4096 bytes is far below the 100000-byte source, so the copy fails partway through writing.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto e = CopyError(P("src"), P("keep"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->ErrorCode(), uint32_t(platform::ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(e->Message(), "Error writing to \"" + P("keep") + "\"");
  EXPECT_EQ(ReadAll(P("keep")), "precious");
  EXPECT_EQ(Entries(), QStringList({"dir", "keep", "src"}));
}

TEST_F(FileStreamTest, CopyReadsOnAfterShortReads)
{
  // A pipe delivers its data in pieces smaller than the buffer.
  ASSERT_EQ(::mkfifo(N("fifo").constData(), 0644), 0);
  const QByteArray data = Pattern(3000);
  // A copy that stops early closes the pipe: the writer then gets an error, not a signal.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  // Opening the write end blocks until the copy opens the read end. The three 1000-byte writes 30
  // ms apart make reads come back short, so the copy must keep reading until the writer closes.
  std::thread writer([&] {
    const int fd = ::open(N("fifo").constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    for (int i = 0; i < 3; ++i) {
      ssize_t n = ::write(fd, data.constData() + i * 1000, 1000);
      (void)n;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ::close(fd);
  });
  try {
    CopyFileTS(P("fifo"), P("dst"), -1, 65536);
  } catch (const ECopyError &e) {
    ADD_FAILURE() << e.what();
    // The writer may still be blocked in open; a non-blocking reader lets that open complete, so
    // join returns.
    const int fd = ::open(N("fifo").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // frees the writer
    writer.join();
    ::close(fd);
    std::signal(SIGPIPE, previous);
    return;
  }
  writer.join();
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(ReadAll(P("dst")), data);
}

TEST_F(FileStreamTest, CopyThroughLinks)
{
  Write("src", "new");
  Write("dir/real", "old", 0600);
  ASSERT_EQ(::symlink("dir/real", N("link").constData()), 0);
  ASSERT_EQ(::symlink("made", N("dir/dangling").constData()), 0);

  // Copying onto a link writes through it: the link stays, the target gets the content, and Attr
  // 0x20 keeps the target's 0600.
  CopyFileTS(P("src"), P("link"), 0x20, DefaultCopyBufferSize);
  EXPECT_TRUE(S_ISLNK(StatOf("link", false).st_mode));
  EXPECT_EQ(ReadAll(P("dir/real")), "new");
  EXPECT_EQ(StatOf("dir/real").st_mode & 07777, 0600u);

  // A link to a missing file creates that file next to the link.
  CopyFileTS(P("src"), P("dir/dangling"), -1, DefaultCopyBufferSize);
  EXPECT_TRUE(S_ISLNK(StatOf("dir/dangling", false).st_mode));
  EXPECT_EQ(ReadAll(P("dir/made")), "new");
  // "made" is created in dir, beside the dangling link, and not in the top folder.
  EXPECT_EQ(Entries(), QStringList({"dir", "link", "src"}));
  EXPECT_EQ(QDir(P("dir")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot, QDir::Name),
            QStringList({"dangling", "made", "real"}));
}
