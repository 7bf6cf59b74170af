// The notification thread: raises OnPosition and OnState, in the main
// thread while TriggerEventInMainThread is true, in the order the playback's
// threads queued them.
#include <exception>

#include "platform/main_thread.h"
#include "player/player_core.h"

void TPlayerCore::PushNotification(int kind, TPlayState state, int64_t position) {
  notifier_->Push(kind, state, position);
}

// Runs fn as a handler: in the main thread (counted, so that a Stop inside
// it knows its own notification thread waits for it) or right here.
void TPlayerCore::RaiseInMainThread(const std::function<void()>& fn) {
  auto counted = [this, &fn] {
    ++handlerDepth_;
    try {
      fn();
    } catch (...) {
      --handlerDepth_;
      throw;
    }
    --handlerDepth_;
  };
  try {
    if (face_.triggerInMainThread_)
      platform::CallInMainThread(counted);
    else
      fn();
  } catch (const std::exception& e) {
    Log(&face_, llError, std::string("Error in a player event handler: ") + e.what());
  }
}

void TPlayerCore::NotifyThread(TNotifier* n) {
  for (;;) {
    int kind;
    TPlayState state;
    int64_t position;
    while (n->Pop(kind, state, position)) {
      if (kind == kPositionNotification && !destroying_) {
        const TPositionEvent handler = face_.OnPositionHandler();
        if (handler) RaiseInMainThread([&] { handler(&face_, position); });
      } else if (kind == kStateNotification) {
        const TStateEvent handler = destroying_ ? TStateEvent() : face_.OnStateHandler();
        if (handler) RaiseInMainThread([&] { handler(&face_, state); });
        if (state == psStop) kind = kLastNotification;
      }
      if (kind == kLastNotification) {
        SetAndWake(n->ended);
        return;
      }
    }
    n->WaitNotEmpty();
  }
}
