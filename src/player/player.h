// The preview player: plays one media file at a time inside a window the
// application supplies, with sound, and reports the opened file, the playing
// position and each change of its state.
//
// All operations are called from the main thread. OnFileOpen runs on the
// caller of Open; OnPosition and OnState come from the notification thread,
// in the main thread while TriggerEventInMainThread is true; OnHook runs on
// the video thread. Every wait of the main thread for the player's threads
// serves queued main-thread calls, so a handler never dead-locks a stop.
//
// Threads of one playback: play thread (window, renderer, event loop),
// notification thread, read thread, video thread, subtitle thread, refresh
// thread and SDL's audio thread. They and their state belong to the
// player's machinery (TPlayerCore, player/player_core.h); this header is the
// component's face only.
// Locks here: handlerLock_ is a leaf, taken only to copy a handler in or
// out; no handler is called under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/bitmap.h"
#include "media/component_base.h"

enum TPlayState : int { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum TAudioDriver : int { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver : int { vdDefault, vdDirectDraw, vdGDI };
// A set of the libraries' seek flags.
enum TSeekFlag : int { sfBackward = 1, sfByte = 2, sfAny = 4 };
using TSeekFlags = int;
using TAudioVolume = int;  // 0 … 128

// The native window of the host widget (an X11 window id); 0 for none.
using TScreenHandle = uintptr_t;

using TFileOpenEvent = std::function<void(void* sender, int64_t duration, int frameWidth, int frameHeight,
                                          int& screenWidth, int& screenHeight)>;
using TPositionEvent = std::function<void(void* sender, int64_t pts)>;
using TStateEvent = std::function<void(void* sender, TPlayState state)>;
using THookEvent = std::function<void(void* sender, TBitmap* bitmap, int64_t pts)>;

class TPlayerCore;

class TCustomPlayer : public TFFBaseComponent {
 public:
  TCustomPlayer();
  ~TCustomPlayer() override;

  // The loader's player set (media libraries and SDL).
  bool LoadAVLib(const std::wstring& folder);
  bool AVLibLoaded() const;

  bool Open(const std::wstring& fileName, TScreenHandle screenHandle, bool paused);
  void Stop(bool waitForEnd);
  void Pause();
  void Resume();
  void TogglePause();
  // Draws the current picture (or the waveform) again, as after the host's
  // window was covered and uncovered; nothing without a playback.
  void Redraw();
  // PTS in microseconds from the file start (a byte offset with sfByte).
  void Seek(TSeekFlags flags, bool wait, int64_t pts);
  // The picture at the head of the display queue as a 24-bit bitmap: black
  // of the video size before the first picture, 0 x 0 without video. Valid
  // until the next call, the next successful Open or destruction.
  TBitmap* CurrentFrame(int64_t& pts);
  TBitmap* Snapshot();

  // ---- properties (read by the next Open unless noted)
  float AspectRatio() const { return aspectRatio_.load(); }
  void SetAspectRatio(float value);  // redraws an open playback
  TAudioDriver AudioDriver() const { return audioDriver_; }
  void SetAudioDriver(TAudioDriver v) { audioDriver_ = v; }
  TAudioVolume AudioVolume() const { return audioVolume_.load(); }
  void SetAudioVolume(TAudioVolume v) { audioVolume_ = v < 0 ? 0 : v > 128 ? 128 : v; }
  bool DisableAudio() const { return disableAudio_; }
  void SetDisableAudio(bool v) { disableAudio_ = v; }
  bool DisableVideo() const { return disableVideo_; }
  void SetDisableVideo(bool v) { disableVideo_ = v; }
  bool DisableDisplay() const { return disableDisplay_; }
  void SetDisableDisplay(bool v) { disableDisplay_ = v; }
  bool Mute() const { return mute_.load(); }
  void SetMute(bool v) { mute_ = v; }
  int FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int v) { frameWidth_ = v; }
  int FrameHeight() const { return frameHeight_; }
  void SetFrameHeight(int v) { frameHeight_ = v; }
  bool Hook() const { return hook_.load(); }
  void SetHook(bool v) { hook_ = v; }
  int ScreenWidth() const { return screenWidth_.load(); }
  void SetScreenWidth(int v) { screenWidth_ = v; }
  int ScreenHeight() const { return screenHeight_.load(); }
  void SetScreenHeight(int v) { screenHeight_ = v; }
  bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool v) { triggerInMainThread_ = v; }
  TVideoDriver VideoDriver() const { return videoDriver_; }
  void SetVideoDriver(TVideoDriver v) { videoDriver_ = v; }
  static std::string Version() { return "2.3"; }

  TPlayState State() const { return state_.load(); }
  std::string LastErrMsg() const;

  // Handlers; set them while no playback runs. The player's threads take a
  // copy of a handler under handlerLock_ and call the copy without it.
  void SetOnFileOpen(TFileOpenEvent h);
  void SetOnPosition(TPositionEvent h);
  void SetOnState(TStateEvent h);
  void SetOnHook(THookEvent h);

  // What the current (or last) playback counted; for benchmarks and tests.
  struct TPlayStatistics {
    int64_t picturesShown = 0;
    int64_t picturesDroppedLate = 0;    // queued pictures dropped at display
    int64_t picturesSkippedDecode = 0;  // skipped by the decoder-side frame skip
    int64_t audioUnderruns = 0;         // callback turns that found no decoded sound
    int audioDisplayMode = 0;
    bool hasAudio = false, hasVideo = false;
  };
  TPlayStatistics Statistics() const;
  // The whole-surface pixels as last presented (ARGB8888 rows), for tests of
  // what was drawn; empty when no surface is shown.
  std::vector<uint32_t> PresentedPixels(int& width, int& height) const;

 protected:
  // Whether presented pictures are kept for PresentedPixels (tests); set
  // before Open.
  bool capturePresented_ = false;

 private:
  friend class TPlayerCore;
  friend class TPlayerTestAccess;

  // Copies of the handlers, taken under handlerLock_.
  TFileOpenEvent OnFileOpenHandler() const;
  TPositionEvent OnPositionHandler() const;
  TStateEvent OnStateHandler() const;
  THookEvent OnHookHandler() const;
  bool HasPositionHandler() const;
  bool HasStateHandler() const;

  // ---- properties: set on the main thread, read by the playback's threads
  std::atomic<float> aspectRatio_{0};
  TAudioDriver audioDriver_ = adDefault;
  std::atomic<int> audioVolume_{128};
  bool disableAudio_ = false;
  bool disableVideo_ = false;
  bool disableDisplay_ = false;
  std::atomic<bool> mute_{false};
  int frameWidth_ = 0, frameHeight_ = 0;
  std::atomic<bool> hook_{false};
  std::atomic<int> screenWidth_{0}, screenHeight_{0};
  std::atomic<bool> triggerInMainThread_{true};
  TVideoDriver videoDriver_ = vdDefault;
  std::atomic<TPlayState> state_{psPlay};

  // Written on the main thread, read on the notification, video and play
  // threads.
  mutable std::mutex handlerLock_;
  TFileOpenEvent onFileOpen_;  // guarded by handlerLock_
  TPositionEvent onPosition_;  // guarded by handlerLock_
  TStateEvent onState_;        // guarded by handlerLock_
  THookEvent onHook_;          // guarded by handlerLock_

  // The playback machinery; lives as long as the component.
  std::unique_ptr<TPlayerCore> core_;
};

class TFFPlayer : public TCustomPlayer {
 public:
  using TCustomPlayer::TCustomPlayer;
  // Whether presented pictures are kept for PresentedPixels (tests).
  void SetCapturePresented(bool v) { capturePresented_ = v; }
};
