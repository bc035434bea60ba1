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
  FMarkChecked = false;
  for (int attempt = 1;; ++attempt) {
    if (FFile.Open(FileName, FOptions.PrivateFile ? 0600 : 0666) == 0 &&
        (!FOptions.PrivateFile || FFile.SetMode(0600) == 0))
      break;
    const int err = errno;
    if (attempt >= FOptions.OpenAttempts || StopSignal() != 0)
      return Fail(err);
    WaitFor(FOptions.RetryMs, [] { return false; });
  }
  WriteHeld(false);
  return true;
}

bool TRunLog::WriteHeld(bool Force)
{
  if (!FFile.TryLock() && !Force)
    return true;
  QByteArray data;
  // The mark begins a new file, under the lock so that only one run writes it.
  if (FOptions.ByteOrderMark && !FMarkChecked) {
    const qint64 size = FFile.Size();
    if (size < 0)
      return Fail(errno);
    if (size == 0)
      data = "\xEF\xBB\xBF";
    FMarkChecked = true;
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
  return WriteHeld(false);
}

bool TRunLog::Sync()
{
  if (!FFile.IsOpen())
    return FError.isEmpty();
  if (!FFile.Locked())
    return true;
  return FFile.Sync() == 0 || Fail(errno);
}

bool TRunLog::Close()
{
  if (!FFile.IsOpen())
    return FError.isEmpty();
  if (!FHeld.isEmpty() && !FFile.TryLock())
    WaitFor(FOptions.BlockWaitMs, [this] { return FFile.TryLock(); });
  if (!FHeld.isEmpty() && !WriteHeld(true))
    return false;
  if (FFile.Sync() != 0)
    return Fail(errno);
  FFile.Close();
  return true;
}
