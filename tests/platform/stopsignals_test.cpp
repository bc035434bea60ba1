// The stop signals on their descriptor.
#include "platform/stopsignals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

bool Blocked(int Signal)
{
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, Signal) == 1;
}

TEST(StopSignals, EachStopSignalWaitsOnTheDescriptor)
{
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_FALSE(Blocked(signal));
    {
      platform::StopSignals stop;
      ASSERT_GE(stop.Fd(), 0);
      EXPECT_TRUE(Blocked(signal));
      EXPECT_FALSE(stop.Pending());
      // blocked: it waits instead of ending the test
      ASSERT_EQ(pthread_kill(pthread_self(), signal), 0);
      EXPECT_TRUE(stop.Pending());
      pollfd fd{stop.Fd(), POLLIN, 0};
      ASSERT_EQ(::poll(&fd, 1, -1), 1);
      signalfd_siginfo info{};
      ASSERT_EQ(::read(stop.Fd(), &info, sizeof info), ssize_t(sizeof info));
      EXPECT_EQ(int(info.ssi_signo), signal);
      EXPECT_FALSE(stop.Pending());
    }
    // the mask of before is back
    EXPECT_FALSE(Blocked(signal));
  }
}

}  // namespace
