// A wake-up call for threads that wait for some state to change: whoever
// changes the state calls Notify() afterwards; a waiter reads Generation()
// before it looks at the state and, when the state does not yet suit it,
// sleeps in WaitChange() until a Notify() after that reading (or its time-out).
// No change can slip between the look and the sleep, and the state itself
// is read under its own lock or atomics, never under this one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TWakeSignal {
 public:
  uint64_t Generation() const {
    std::lock_guard<std::mutex> guard(lock_);
    return generation_;
  }
  void Notify() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++generation_;
    }
    changed_.notify_all();
  }
  // Sleeps until a Notify() after `seen` was read; false when the time-out
  // (milliseconds, < 0 for none) ended the sleep first.
  bool WaitChange(uint64_t seen, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    auto changed = [&] { return generation_ != seen; };
    if (timeoutMs < 0) {
      changed_.wait(guard, changed);
      return true;
    }
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), changed);
  }
  // Sleeps until `when` unless a Notify() after `seen` comes first.
  template <class Clock, class Duration>
  bool WaitChangeUntil(uint64_t seen, const std::chrono::time_point<Clock, Duration>& when) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_until(guard, when, [&] { return generation_ != seen; });
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;  // guarded by lock_
};
