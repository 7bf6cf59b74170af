// The notification queue of one playback: OnPosition and OnState travel
// from the playback's threads through a ring of 10 entries (holding at most
// 9) to the notification thread, which raises them. Consecutive entries of
// one kind replace each other; a full ring loses its oldest entry.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "player/player.h"

enum TNotificationKind : int {
  kPositionNotification = 1,
  kStateNotification = 2,
  kLastNotification = 3,  // the playback ended and nobody listens to states
};

class TNotifier {
 public:
  void Push(int kind, TPlayState state, int64_t position);
  // The oldest entry; false when the ring is empty.
  bool Pop(int& kind, TPlayState& state, int64_t& position);
  // Returns once an entry waits (at once while one does).
  void WaitNotEmpty() { notEmpty_.Wait(); }

  // Set by the notification thread as its last step.
  platform::Event ended{false};
  std::thread thread;  // joined by the main thread (TPlayerCore::JoinFinishedThreads)

 private:
  static constexpr int kQueueSize = 10;
  struct TNotification {
    int kind = 0;
    TPlayState state = psPlay;
    int64_t position = 0;
  };
  std::mutex lock_;                  // a leaf
  TNotification queue_[kQueueSize];  // guarded by lock_
  int read_ = 0, write_ = 0;         // guarded by lock_
  platform::Event notEmpty_{false};
};
