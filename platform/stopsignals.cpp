#include "platform/stopsignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

StopSignals::StopSignals()
{
  sigemptyset(&FSet);
  for (int s : kStopSignals)
    sigaddset(&FSet, s);
  pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  FFd = ::signalfd(-1, &FSet, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals()
{
  if (FFd >= 0)
    ::close(FFd);
  pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
}

bool StopSignals::Pending() const { return PendingSignal() != 0; }

int StopSignals::PendingSignal() const
{
  sigset_t pending;
  sigpending(&pending);
  for (int s : kStopSignals)
    if (sigismember(&pending, s))
      return s;
  return 0;
}

}  // namespace platform
