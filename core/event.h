// A manual-reset event: a gate that threads wait on. SetEvent opens it and lets every waiter
// through until ResetEvent closes it again. Copy workers pause by closing their event and resume
// (or cancel) by opening it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TEvent {
 public:
  enum TWaitResult { wrSignaled, wrTimeout };
  // Waiting without a time limit.
  static constexpr uint32_t Infinite = 0xFFFFFFFFu;

  explicit TEvent(bool InitialState = false) : FSignaled(InitialState) {}
  TEvent(const TEvent &) = delete;
  TEvent &operator=(const TEvent &) = delete;

  // Opens the gate and wakes every waiter.
  void SetEvent();
  // Closes the gate; later waits block until SetEvent.
  void ResetEvent();
  bool IsSet() const;
  // Waits until the gate is open, at most TimeoutMs milliseconds (Infinite: no limit);
  // returns at once when it is open already.
  TWaitResult WaitFor(uint32_t TimeoutMs = Infinite);

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FSignaled;
};
