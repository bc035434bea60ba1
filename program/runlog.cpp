#include "program/runlog.h"

#include "core/format.h"
#include "core/livewait.h"
#include "core/stoprequest.h"
#include "core/translation.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

#include <cerrno>
#include <functional>

namespace {

// How often a wait for the file or for another run's block looks again.
constexpr int kLookAgainMs = 100;
// How long a whole block waits for the lock of another writer (which holds it for one write)
// before it appends anyway: one write to a file opened for appending lands whole.
constexpr int kWholeBlockLockMs = 3000;

// Waits up to Ms (in steps) until Done() holds or a stop was requested.
void WaitFor(int Ms, const std::function<bool()> &Done)
{
  QElapsedTimer timer;
  timer.start();
  WaitLive([&] { return Done() || StopSignal() != 0 || timer.elapsed() >= Ms; }, {}, kLookAgainMs);
}

}  // namespace

TRunLog::TRunLog(const TRunLogOptions &Options) : FOptions(Options) {}

TRunLog::~TRunLog() { Close(); }

QString TRunLog::TimeStamp()
{
  return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

bool TRunLog::Fail(int Err)
{
  if (FError.isEmpty())
    FError = TryFormat(_("The log file %s cannot be written: %s"), {FFileName, ErrnoMessage(Err)});
  FFile.Close();
  FHeld.clear();
  return false;
}

bool TRunLog::Open(const QString &FileName)
{
  Close();
  FFileName = FileName;
  FError.clear();
  FBegun = false;
  for (int attempt = 1;; ++attempt) {
    if (FFile.Open(FileName, FOptions.PrivateFile ? 0600 : 0666) == 0 &&
        (!FOptions.PrivateFile || FFile.SetMode(0600) == 0))
      break;
    const int err = errno;
    if (attempt >= FOptions.OpenAttempts || StopSignal() != 0)
      return Fail(err);
    WaitFor(FOptions.RetryMs, [] { return false; });
  }
  if (!FOptions.WholeBlock)
    WriteHeld(false);
  return true;
}

bool TRunLog::WriteHeld(bool Force)
{
  if (!FFile.TryLock() && !Force)
    return true;
  QByteArray data;
  // Under the lock, so that only one run writes it: the mark begins a new file, and a line
  // break ends a line that was cut short before the block begins.
  if (!FBegun) {
    char last = '\n';
    const int got = FFile.LastByte(last);
    if (got < 0 && FFile.Size() < 0)
      return Fail(errno);
    if (got == 0 && FOptions.ByteOrderMark)
      data = "\xEF\xBB\xBF";
    else if (got == 1 && last != '\n')
      data = "\r\n";
    FBegun = true;
  }
  data += FHeld;
  FHeld.clear();
  if (!data.isEmpty() && FFile.Write(data) != 0)
    return Fail(errno);
  return true;
}

bool TRunLog::Write(const QString &Line)
{
  if (!FFile.IsOpen())
    return false;
  if (FOptions.TimeStamps)
    FHeld += (TimeStamp() + u' ').toUtf8();
  FHeld += Line.toUtf8() + "\r\n";
  return FOptions.WholeBlock || WriteHeld(false);
}

bool TRunLog::Sync()
{
  if (!FFile.IsOpen() || FOptions.WholeBlock)
    return FError.isEmpty();
  if (!FFile.Locked())
    return true;
  return FFile.Sync() == 0 || Fail(errno);
}

bool TRunLog::WriteWholeBlock()
{
  // Another writer holds the lock for one write at a time: the wait is short, and it goes on
  // after a stop request (the block is the run's record).
  QElapsedTimer timer;
  timer.start();
  if (!FFile.TryLock())
    WaitLive([&] { return FFile.TryLock() || timer.elapsed() >= kWholeBlockLockMs; }, {}, 10);
  if (!WriteHeld(true))
    return false;
  if (FFile.Sync() != 0)
    return Fail(errno);
  FFile.Close();
  return true;
}

bool TRunLog::Close()
{
  if (!FFile.IsOpen())
    return FError.isEmpty();
  if (FOptions.WholeBlock)
    return WriteWholeBlock();
  if (!FHeld.isEmpty() && !FFile.TryLock())
    WaitFor(FOptions.BlockWaitMs, [this] { return FFile.TryLock(); });
  if (!FHeld.isEmpty() && !WriteHeld(true))
    return false;
  if (FFile.Sync() != 0)
    return Fail(errno);
  FFile.Close();
  return true;
}
