/*
 * Push and Pop share one ring under lock_, where read_ == write_ means empty; Push sets notEmpty_
 * and Pop resets it on taking the last entry, so WaitNotEmpty blocks only while nothing is queued.
 */
#include "player/notifications.h"

void TNotifier::Push(int kind, TPlayState state, int64_t position) {
  std::lock_guard<std::mutex> guard(lock_);
  const TNotification entry{kind, state, position};
  // The slot before write_, wrapping around: write_ 0 gives 9.
  const int newest = (write_ + kQueueSize - 1) % kQueueSize;
  if (read_ != write_ && queue_[newest].kind == kind) {
    queue_[newest] = entry;
  } else {
    queue_[write_] = entry;
    write_ = (write_ + 1) % kQueueSize;
    if (write_ == read_) read_ = (read_ + 1) % kQueueSize;  // the oldest is lost
  }
  notEmpty_.Set();
}

bool TNotifier::Pop(int& kind, TPlayState& state, int64_t& position) {
  std::lock_guard<std::mutex> guard(lock_);
  if (read_ == write_) return false;
  const TNotification& entry = queue_[read_];
  kind = entry.kind;
  state = entry.state;
  position = entry.position;
  read_ = (read_ + 1) % kQueueSize;
  if (read_ == write_) notEmpty_.Reset();
  return true;
}
