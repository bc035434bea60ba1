/*
 * Implements the gate as a flag guarded by a mutex plus a condition variable. Both waits take a
 * predicate, so they handle a SetEvent that came before the wait as well as spurious wakeups.
 */
#include "core/event.h"

#include <chrono>

void TEvent::SetEvent()
{
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FSignaled = true;
  }
  // Notifying after the lock is released lets the woken waiters take the mutex at once.
  FCond.notify_all();
}

void TEvent::ResetEvent()
{
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = false;
}

bool TEvent::IsSet() const
{
  std::lock_guard<std::mutex> lock(FMutex);
  return FSignaled;
}

TEvent::TWaitResult TEvent::WaitFor(uint32_t TimeoutMs)
{
  std::unique_lock<std::mutex> lock(FMutex);
  if (TimeoutMs == Infinite) {
    FCond.wait(lock, [this] { return FSignaled; });
    return wrSignaled;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  return FCond.wait_until(lock, deadline, [this] { return FSignaled; }) ? wrSignaled : wrTimeout;
}
