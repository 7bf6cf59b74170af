// How the player's threads wait for each other: on wake signals that the
// thread changing the awaited state notifies, never by polling. The main
// thread serves queued main-thread calls while it waits, or it would
// dead-lock against a thread that delivers an event.
#include <chrono>

#include "platform/main_thread.h"
#include "player/player_core.h"

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 1 ? 1 : int(left);
}

}  // namespace

void TPlayerCore::Wake() {
  wake_.Notify();
  platform::WakeMainThreadWait();
}

void TPlayerCore::SetAndWake(platform::Event& event) {
  if (event.IsSet()) return;
  event.Set();
  Wake();
}

bool TPlayerCore::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto expired = [&] { return timeoutMs >= 0 && Clock::now() >= deadline; };
  if (platform::IsMainThread()) {
    bool reached = false;
    // The slice only bounds the time-out: Wake() ends the sleep at once.
    platform::WaitServingMainThread(
        [&] {
          reached = done();
          return reached || expired();
        },
        timeoutMs < 0 ? 1000 : MillisecondsLeft(deadline));
    return reached;
  }
  for (;;) {
    const uint64_t seen = wake_.Generation();
    if (done()) return true;
    if (expired()) return false;
    wake_.WaitChange(seen, timeoutMs < 0 ? -1 : MillisecondsLeft(deadline));
  }
}

void TPlayerCore::Rest(TPlayback* is, int ms, const std::function<bool()>& stop) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const uint64_t seen = is->wake.Generation();
    if (stop() || Clock::now() >= until) return;
    is->wake.WaitChangeUntil(seen, until);
  }
}

void TPlayerCore::WaitForPlayback(TPlayback* is, const std::function<bool()>& done) {
  for (;;) {
    const uint64_t seen = is->wake.Generation();
    if (done()) return;
    is->wake.WaitChange(seen, -1);
  }
}
