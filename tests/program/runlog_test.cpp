#include "program/runlog.h"

#include "core/stoprequest.h"
#include "support/testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray Lines(std::initializer_list<const char *> List)
{
  QByteArray data;
  for (const char *line : List)
    data += QByteArray(line) + "\r\n";
  return data;
}

}  // namespace

// Two runs on one log at the same time: the second one's lines wait until the first block has
// ended, so each block stays whole; a new file begins with the UTF-8 mark, written once.
TEST(RunLog, BlocksOfRunsAtTheSameTimeStayWhole)
{
  const QTemporaryDir dir;
  const QString name = dir.path() + "/Kavrin 2026-12-14.log";
  TRunLog first(TRunLogOptions{.ByteOrderMark = true}),
      second(TRunLogOptions{.ByteOrderMark = true});
  ASSERT_TRUE(first.Open(name)) << first.Error().toStdString();
  ASSERT_TRUE(first.Write("first: start"));
  ASSERT_TRUE(second.Open(name)) << second.Error().toStdString();
  ASSERT_TRUE(second.Write("second: start"));
  ASSERT_TRUE(first.Write("  *** first: error"));
  ASSERT_TRUE(second.Write("  *** second: error"));
  EXPECT_EQ(ReadWholeFile(name), "\xEF\xBB\xBF" + Lines({"first: start", "  *** first: error"}));
  ASSERT_TRUE(first.Close());
  // The first block has ended: the held lines follow, and later ones go out at once.
  ASSERT_TRUE(second.Write("second: end"));
  EXPECT_EQ(ReadWholeFile(name),
            "\xEF\xBB\xBF" + Lines({"first: start", "  *** first: error", "second: start",
                                    "  *** second: error", "second: end"}));
  ASSERT_TRUE(second.Close());

  // A block that ends while another one is open waits for it (here: up to its limit) and then
  // comes after what is there; the mark is not written again.
  TRunLog third(TRunLogOptions{.BlockWaitMs = 50}), fourth;
  ASSERT_TRUE(fourth.Open(name));
  ASSERT_TRUE(third.Open(name));
  ASSERT_TRUE(third.Write("third"));
  EXPECT_TRUE(third.Close());
  ASSERT_TRUE(fourth.Write("fourth"));
  EXPECT_TRUE(fourth.Close());
  EXPECT_TRUE(ReadWholeFile(name).endsWith(Lines({"second: end", "third", "fourth"})));
  EXPECT_EQ(ReadWholeFile(name).count("\xEF\xBB\xBF"), 1);
}

// A stop request ends the wait for another run's block at once: the lines are written.
TEST(RunLog, AStopRequestEndsTheWaitForAnotherBlock)
{
  const QTemporaryDir dir;
  const QString name = dir.path() + "/Trovik.log";
  TRunLog holder, waiting;
  ASSERT_TRUE(holder.Open(name));
  ASSERT_TRUE(waiting.Open(name));
  ASSERT_TRUE(waiting.Write("run cancelled (SIGTERM)"));
  NoteStopSignal(SIGTERM);
  EXPECT_TRUE(waiting.Close());
  ClearStopSignal();
  EXPECT_EQ(ReadWholeFile(name), Lines({"run cancelled (SIGTERM)"}));
}

// Time stamps when asked for; a log that cannot be opened or written says which file and why,
// and writes nothing more.
TEST(RunLog, FailuresNameTheFileAndTheReason)
{
  const QTemporaryDir dir;
  const QString name = dir.path() + "/Zelvane.log";
  TRunLog stamped(TRunLogOptions{.TimeStamps = true});
  ASSERT_TRUE(stamped.Open(name));
  const QString before = TRunLog::TimeStamp();
  ASSERT_TRUE(stamped.Write("Profile \"x\" not found!"));
  const QString after = TRunLog::TimeStamp();
  ASSERT_TRUE(stamped.Close());
  const QByteArray stampedLine = ReadWholeFile(name);
  EXPECT_TRUE(stampedLine == (before + " Profile \"x\" not found!\r\n").toUtf8() ||
              stampedLine == (after + " Profile \"x\" not found!\r\n").toUtf8())
      << stampedLine.toStdString();

  const QString missing = dir.path() + "/gone/Trovik.log";
  TRunLog log(TRunLogOptions{.OpenAttempts = 2, .RetryMs = 1});
  EXPECT_FALSE(log.Open(missing));
  EXPECT_FALSE(log.Write("lost"));
  EXPECT_EQ(log.Error(),
            "The log file " + missing + " cannot be written: No such file or directory");
  EXPECT_FALSE(log.Close());

  // A disk that takes no more (here: the file size limit of the process).
  const QString full = dir.path() + "/full.log";
  WriteFileBytes(full, "before\r\n");
  TRunLog limited;
  ASSERT_TRUE(limited.Open(full));
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = limited.Write("a line longer than the space that is left");
  const bool later = limited.Write("later");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(later);
  EXPECT_EQ(limited.Error(), "The log file " + full + " cannot be written: File too large");
  EXPECT_FALSE(limited.Close());
}
