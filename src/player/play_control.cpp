// The control layer: the play thread's event loop, position and end
// reports, the pause and seek hand-shakes and stopping.
#include <cmath>
#include <exception>

#include "player/player_core.h"

namespace {

double NowSeconds() { return double(lib::av_gettime()) / 1000000.0; }

}  // namespace

// ------------------------------------------------------------- play thread

void TPlayerCore::PlayThread() {
  SetState(psPlay);
  try {
    EventLoop();
  } catch (const std::exception& e) {
    FlushDeferredLog();
    Log(&face_, llFatal, std::string("PlayThread Exception: ") + e.what());
    std::lock_guard<std::timed_mutex> guard(playerLock_);
    ClosePlayback();
  }
  CloseDisplay();
  // SDL keeps per-thread data (its error text) for threads it did not start;
  // this one ends with each playback, so give it back.
  lib::SDL_TLSCleanup();
  FlushDeferredLog();
  SetState(psStop);
  SetAndWake(playThreadRunning_);
}

void TPlayerCore::EventLoop() {
  for (;;) {
    TPlayEvent ev;
    // The time-out lets SDL's window events in, which nothing here can wake.
    const bool got = events_.Wait(ev, 10);
    std::unique_lock<std::timed_mutex> lock(playerLock_);
    TPlayback* is = Current();
    if (!is) return;
    bool quit = window_ && HandleWindowEvents(is);
    if (!quit && got && ev.playback == is) {
      switch (ev.code) {
        case kQuitEvent:
          quit = true;
          break;
        case kAllocatePictureEvent:
          OpenSurface(is, false);
          AllocatePicture(is);
          break;
        case kRefreshEvent:
          RefreshPictures(is, true);
          is->refreshPending = false;
          break;
        case kReopenSurfaceEvent:
          if (OpenSurface(is, true) == 0) ShowPicture(is);
          break;
        default:
          break;
      }
    }
    if (quit) {
      ClosePlayback();
      lock.unlock();
      FlushDeferredLog();
      return;
    }
    lock.unlock();
    FlushDeferredLog();
  }
}

// SDL's window events; true when the playback must end (our own window was
// closed). The host's window is never closed from here.
bool TPlayerCore::HandleWindowEvents(TPlayback* is) {
  SDL_Event e;
  while (lib::SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        if (!windowFromHost_) return true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          face_.screenWidth_ = e.window.data1;
          face_.screenHeight_ = e.window.data2;
          is->surfaceWidth = e.window.data1;
          is->surfaceHeight = e.window.data2;
          if (is->paused) RefreshPictures(is, false);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          if (is->paused)
            RefreshPictures(is, false);
          else
            ShowPicture(is);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        lib::SDL_SetWindowInputFocus(window_);
        break;
      default:
        break;
    }
  }
  return false;
}

void TPlayerCore::DeferLog(TLogLevel level, const std::string& text) {
  deferredLog_.emplace_back(level, text);
}

void TPlayerCore::FlushDeferredLog() {
  std::vector<std::pair<TLogLevel, std::string>> lines;
  lines.swap(deferredLog_);
  for (auto& [level, text] : lines) Log(&face_, level, text);
}

void TPlayerCore::PostEvent(TPlayEventCode code) {
  TPlayback* is = Current();
  if (is) events_.Post(code, is);
}

// Ends everything of the current playback; the caller holds playerLock_.
// The record itself stays with playback_ until the main thread frees it.
void TPlayerCore::ClosePlayback() {
  TPlayback* is = Current();
  if (!is) return;
  is->abortRequest = true;
  is->wake.Notify();
  if (is->readThread.joinable()) is->readThread.join();
  if (is->refreshThread.joinable()) is->refreshThread.join();
  for (TVideoPicture& vp : is->pictq) {
    if (vp.texture) lib::SDL_DestroyTexture(vp.texture);
    vp.texture = nullptr;
    std::lock_guard<std::mutex> pixels(vp.pixelLock);
    lib::av_frame_free(&vp.frame);
  }
  FreeSubtitleQueue(is);
  {
    std::lock_guard<std::mutex> guard(errLock_);
    lastStatistics_ = CollectStatistics(is);
  }
  is->closed = true;
  ResetPlaybackState();
  Wake();
}

void TPlayerCore::JoinFinishedThreads() {
  if (playThread_.joinable()) {
    WaitUntil([this] { return playThreadRunning_.IsSet(); }, -1);
    playThread_.join();
  }
  // Inside one of our handlers its notification thread waits for us: it is
  // joined later, by a Stop or Open outside the handlers or the destructor.
  if (notifier_->thread.joinable()) {
    lingering_.push_back(std::move(notifier_));
    notifier_ = std::make_unique<TNotifier>();
  }
  const bool insideHandler = handlerDepth_ > 0;
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    TNotifier& n = **it;
    if (insideHandler && !n.ended.IsSet()) {
      ++it;
      continue;
    }
    WaitUntil([&n] { return n.ended.IsSet(); }, -1);
    n.thread.join();
    it = lingering_.erase(it);
  }
  // No thread of a closed playback runs any more: its record goes.
  if (playback_ && playback_->closed) playback_.reset();
}

void TPlayerCore::WaitForStop() {
  int tries = 1;
  for (;;) {
    if (WaitUntil([this] { return playThreadRunning_.IsSet() || !Current(); }, 100)) return;
    std::unique_lock<std::timed_mutex> lock(playerLock_, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(100))) continue;
    TPlayback* is = Current();
    if (!is) return;
    ++tries;
    if (tries <= 10 || (!is->insideRead && tries <= 20)) {
      PostEvent(kQuitEvent);
      continue;
    }
    // The play thread does not answer: end the playback from here.
    ClosePlayback();
    return;
  }
}

// ----------------------------------------------------------------- control

void TPlayerCore::TogglePlaybackPause() {
  if (!WaitUntil([this] { return seekDoneEvent_.IsSet() || !Current(); }, 250) || !seekDoneEvent_.IsSet())
    seekDoneEvent_.Set();
  TPlayback* is = Current();
  if (!is) return;
  if (is->paused) {
    {
      std::lock_guard<std::mutex> guard(is->pictLock);
      const double now = NowSeconds();
      // The pause lasted from the picture on the screen until now; before the
      // first picture nothing was timed yet and nothing moves.
      const double shift = is->shownSinceFlush ? now + is->currentPtsDrift - is->currentPts : 0;
      is->frameTimer += shift;
      // Pictures queued before the pause are due as much later.
      for (int i = 0; i < is->pictqSize; ++i)
        is->pictq[size_t((is->pictqRindex + i) % kPictureQueueSize)].target += shift;
      if (is->readPauseResult != AVERROR(ENOSYS)) is->currentPts = is->currentPtsDrift + now;
      is->currentPtsDrift = is->currentPts - now;
    }
    is->paused = false;
  } else {
    if (is->hasVideo && (!WaitUntil([this] { return frameDecodedEvent_.IsSet() || !Current(); }, 250) ||
                         !frameDecodedEvent_.IsSet()))
      frameDecodedEvent_.Set();
    is = Current();
    if (!is) return;
    is->paused = true;
  }
  is->wake.Notify();
}

void TPlayerCore::RequestSeek(TSeekFlags flags, bool wait, int64_t distance, int64_t position) {
  TPlayback* is = Current();
  if (!is || is->seekRequest.load()) return;  // the pending seek wins
  is->pausedBeforeSeek = is->paused.load();
  is->seekPos = position;
  is->seekRel = distance;
  is->seekFlags = flags & (AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY);
  seekDoneEvent_.Reset();
  is->seekRequest.store(true, std::memory_order_release);
  is->wake.Notify();
  if (!wait) return;
  if (!WaitUntil([this] { return seekDoneEvent_.IsSet() || !Current(); }, -1) || !seekDoneEvent_.IsSet())
    return;
  if (is->hasVideo) WaitUntil([this] { return frameDecodedEvent_.IsSet() || !Current(); }, -1);
}

void TPlayerCore::SetState(TPlayState state) {
  face_.state_ = state;
  if (face_.HasStateHandler())
    PushNotification(kStateNotification, state, 0);
  else if (state == psStop)
    PushNotification(kLastNotification, state, 0);
}

void TPlayerCore::UpdatePosition(TPlayback* is) {
  if (!is || is->imageSequence) return;
  int64_t pos;
  if (is->hasVideo) {
    pos = std::llround(is->VideoClockNow() * 1000000.0) - is->startTime;
  } else if (is->hasAudio) {
    pos = std::llround(is->AudioClockNow() * 1000000.0) - is->startTime;
    const int64_t audioDuration = is->audioDuration;
    if (audioDuration > 0 && pos >= audioDuration && is->duration > pos) pos = is->duration;
  } else {
    return;
  }
  if (is->duration > 0 && pos >= is->duration) {
    pos = is->duration;
    if (pos != lastPositionReported_) lastPositionReported_ = 0;
  }
  const int64_t last = lastPositionReported_;
  if (last == INT64_MIN || std::llabs(pos - last) > 10000) {
    lastPositionReported_ = pos;
    if (face_.HasPositionHandler()) PushNotification(kPositionNotification, psPlay, pos);
  }
  if (!is->captureInput && !is->endReported && is->endReached && LastPictureShown(is)) {
    is->endReported = true;
    SetState(psEnd);
  }
}

bool TPlayerCore::LastPictureShown(TPlayback* is) {
  // The packets are all read when the input ends, but the decoder and the
  // picture queue still hold pictures: the end comes after the last one.
  if (!is->hasVideo) return true;
  if (!is->videoEnded) return false;
  std::lock_guard<std::mutex> guard(is->pictLock);
  return is->pictqSize == 0;
}
