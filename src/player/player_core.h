// The player's machinery behind TCustomPlayer: the current playback and its
// threads, the play thread's window and renderer, the notification thread
// and the waits between them. One per component, made with it.
//
// The current playback (playback_) has one owner, this object, and one
// writer, the main thread: it is made by the opener before any of its
// threads starts and freed by JoinFinishedThreads once the play thread
// has ended. Closing a playback (ClosePlayback, under playerLock_) ends its
// threads and frees what it holds but leaves the record to the main thread,
// so the main thread reads playback_ without a lock and never sees it
// freed; other threads get the record as an argument from their starter.
// Current() is the open playback, nullptr once closed.
//
// Waits: a thread that changes what another waits for wakes it. The
// playback's own threads wait on the playback's wake signal
// (TPlayback::wake); the main thread waits for the player's events serving
// queued main-thread calls, woken through Wake(). Every wait inside a
// library call ends with the playback (media/library_waits.h).
//
// Lock order: playerLock_ before a playback's locks; errLock_,
// openedPausedLock_, presentedLock_ and the notifier's lock are leaves.
// Log lines produced under playerLock_ are deferred (DeferLog) and
// delivered after it is released.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/ffmpeg_logger.h"
#include "media/frame_to_bitmap.h"
#include "platform/event.h"
#include "player/notifications.h"
#include "player/play_events.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/wake_signal.h"

class TPlayerCore {
 public:
  explicit TPlayerCore(TCustomPlayer& face) : face_(face) {}
  TPlayerCore(const TPlayerCore&) = delete;
  TPlayerCore& operator=(const TPlayerCore&) = delete;

  // ---- the component's operations (main thread), player.cpp
  bool LoadAVLib(const std::wstring& folder);
  bool Open(const std::wstring& fileName, TScreenHandle screenHandle, bool paused);
  void Stop(bool waitForEnd);
  void Pause();
  void Resume();
  void TogglePause();
  void Seek(TSeekFlags flags, bool wait, int64_t pts);
  void SetAspectRatio(float value);
  TBitmap* CurrentFrame(int64_t& pts);
  std::string LastErrMsg() const;
  TCustomPlayer::TPlayStatistics Statistics() const;
  std::vector<uint32_t> PresentedPixels(int& width, int& height) const;
  void PostEvent(TPlayEventCode code);
  // The notification thread raises nothing from now on (the component goes).
  void BeginDestruction() { destroying_ = true; }

  // The open playback, or nullptr (main thread).
  TPlayback* Current() const;

  // ---- notification queue, notify_thread.cpp
  void PushNotification(int kind, TPlayState state, int64_t position);
  TNotifier& Notifier() { return *notifier_; }

  // Sound output: SDL's callback (audio_output.cpp).
  static void AudioCallback(void* opaque, Uint8* stream, int len);

 private:
  using TPlayStatistics = TCustomPlayer::TPlayStatistics;

  // ---- player.cpp
  void SetLastErrMsg(const std::string& text);
  void RecordError(const std::string& text);  // LastErrMsg and the log
  bool StartSdl(TScreenHandle screenHandle);
  void QuitSdl();
  static TPlayStatistics CollectStatistics(const TPlayback* is);
  void ResetPlaybackState();
  void RaiseFileOpen();
  void CancelOpenedPaused(TPlayback* is);

  // ---- waits.cpp
  // Wakes whoever waits for one of the player's events.
  void Wake();
  // Sets the event and wakes its waiters.
  void SetAndWake(platform::Event& event);
  // Waits until done() holds or timeoutMs passed (< 0: no limit); true when
  // done() held. On the main thread queued main-thread calls are served
  // meanwhile.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
  // The playback's threads: sleeps until stop() holds or `ms` passed.
  static void Rest(TPlayback* is, int ms, const std::function<bool()>& stop);
  // The playback's threads: sleeps until done() holds.
  static void WaitForPlayback(TPlayback* is, const std::function<bool()>& done);

  // ---- read_thread.cpp
  bool OpenPlayback(const std::wstring& fileName, bool paused);
  void ReadThread(TPlayback* is);
  bool OpenInput(TPlayback* is, AVFormatContext*& ic, const std::string& shownName);
  void OpenStreams(TPlayback* is);
  void ReadPackets(TPlayback* is, AVPacket* pkt, const std::string& shownName);
  bool ReaderWantsMore(TPlayback* is) const;
  void QueueEndOfInput(TPlayback* is, AVPacket* pkt);
  void ExecuteSeek(TPlayback* is);

  // ---- stream_open.cpp
  int StreamComponentOpen(TPlayback* is, int index);
  void StartStream(TPlayback* is, AVStream* st, AVCodecContext* ctx, int index);
  void StreamComponentClose(TPlayback* is, int index);

  // ---- video_decoder.cpp
  void VideoThread(TPlayback* is);
  void CountOpenedPausedPicture(TPlayback* is);
  int GetVideoFrame(TPlayback* is, AVFrame* frame, AVPacket* pkt, double& pts);
  void FlushPictures(TPlayback* is);
  int QueuePicture(TPlayback* is, AVFrame* frame, double pts, int64_t pos);
  double ComputeTargetTime(TPlayback* is, double framePts);
  void RunHook(TPlayback* is, AVFrame* frame, double pts, const THookEvent& hook);

  // ---- video_display.cpp (play thread)
  void RefreshThread(TPlayback* is);
  void AllocatePicture(TPlayback* is);
  void RefreshPictures(TPlayback* is, bool advance);
  void ShowPicture(TPlayback* is);
  int OpenSurface(TPlayback* is, bool force);
  void CloseDisplay();
  void Present();

  // ---- audio_output.cpp
  bool OpenAudioOutput(TPlayback* is);
  // Starts the device, or without one the thread that stands in for it.
  void StartAudioOutput(TPlayback* is);
  void CloseAudioOutput(TPlayback* is);
  int DecodeAudioBuffer(TPlayback* is);
  int ConvertAudioFrame(TPlayback* is, AVFrame* frame);

  // ---- subtitle_overlay.cpp
  void SubtitleThread(TPlayback* is);
  void ExpireSubtitles(TPlayback* is);
  void FreeSubtitleQueue(TPlayback* is);
  void BlendSubtitle(TPlayback* is, AVFrame* frame, double pts);

  // ---- waveform.cpp
  void ShowWaveform(TPlayback* is);

  // ---- play_control.cpp
  void PlayThread();
  void EventLoop();
  bool HandleWindowEvents(TPlayback* is);
  void SetState(TPlayState state);
  void UpdatePosition(TPlayback* is);
  // With pictures: the decoder has given out its last one and none waits to be shown.
  static bool LastPictureShown(TPlayback* is);
  void TogglePlaybackPause();
  void RequestSeek(TSeekFlags flags, bool wait, int64_t distance, int64_t position);
  void WaitForStop();
  void ClosePlayback();
  void JoinFinishedThreads();
  void DeferLog(TLogLevel level, const std::string& text);
  void FlushDeferredLog();

  // ---- notify_thread.cpp
  void NotifyThread(TNotifier* n);
  void RaiseInMainThread(const std::function<void()>& fn);

  TCustomPlayer& face_;  // the component: properties, handlers, the events' sender

  mutable std::mutex errLock_;
  std::string lastErrMsg_;  // guarded by errLock_

  // ---- the playback and its control
  std::timed_mutex playerLock_;
  std::unique_ptr<TPlayback> playback_;  // see the top of this file
  bool openingDisableVideo_ = false;     // DisableVideo as this Open sees it
  TScreenHandle screenHandle_ = 0;
  bool sdlInitialised_ = false;    // main thread
  bool audioInitialised_ = false;  // main thread; SDL's audio part could start
  std::string audioInitError_;     // main thread; why it could not
  std::atomic<bool> destroying_{false};
  std::thread playThread_;
  platform::Event seekDoneEvent_{true};
  platform::Event frameDecodedEvent_{true};
  platform::Event playThreadRunning_{true};
  // Woken with every Set of the events above and when a playback closes.
  TWakeSignal wake_;
  TPlayEvents events_;
  std::atomic<int64_t> lastPositionReported_{INT64_MIN};
  TPlayStatistics lastStatistics_;  // guarded by errLock_; of the playback that ended last

  // The notification queue and its thread, one per playback. A handler on
  // the main thread may stop the playback (and open the next file) while
  // its own notification thread waits for it to return, so an ended
  // playback's notifier lingers until that thread has finished, and the
  // next playback gets a new one. The current notifier is replaced by the
  // main thread only while no playback thread runs; pushed to by the
  // playback's threads.
  std::unique_ptr<TNotifier> notifier_ = std::make_unique<TNotifier>();
  std::vector<std::unique_ptr<TNotifier>> lingering_;  // main thread only
  std::atomic<int> handlerDepth_{0};                   // handlers now running on the main thread
  // Orders the paused opening's psPause against Resume (a leaf: held only
  // to count and to queue that one notification).
  std::mutex openedPausedLock_;

  // ---- display, play thread only
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool windowFromHost_ = false;
  bool ownWindowLogged_ = false;
  std::vector<std::pair<TLogLevel, std::string>> deferredLog_;  // play thread only
  mutable std::mutex presentedLock_;
  std::vector<uint32_t> presented_;               // guarded by presentedLock_
  int presentedWidth_ = 0, presentedHeight_ = 0;  // guarded by presentedLock_

  // ---- converters
  TFrameBitmapConverter snapshotConv_;  // main thread
  TFrameBitmapConverter hookConv_;      // video thread while playing
};
