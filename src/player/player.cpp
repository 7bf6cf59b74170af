/*
 * Implements the component's public operations by passing nearly each one to the core it owns, and
 * the core's main-thread side: loading the libraries, opening a file, starting and quitting SDL's
 * subsystems, pause, resume, seek, snapshots and statistics. Open drives the sequence. It stops
 * any playback, starts SDL and opens the playback, which starts the read thread. It then raises
 * OnFileOpen and starts the notification and play threads. Handlers live in the face under
 * handlerLock_ and the core copies one out before calling it, so no handler runs under that lock.
 * Error text and the last statistics are shared with the player's threads through errLock_.
 */
#include "player/player.h"

#include <cstdlib>

#include "media/ffmpeg_loader.h"
#include "platform/code_page.h"
#include "platform/main_thread.h"
#include "player/player_core.h"

namespace {

// Maps the driver choice to the name given to SDL_AUDIODRIVER; adDefault and any other value give
// an empty string, but StartSdl never passes adDefault.
const char* AudioDriverName(TAudioDriver d) {
  switch (d) {
    case adDirectSound:
      return "dsound";
    case adWaveOut:
      return "waveout";
    default:
      return "";
  }
}

// Maps the driver choice to the name given to SDL_VIDEODRIVER; vdDefault and any other value give
// an empty string, but StartSdl never passes vdDefault.
const char* VideoDriverName(TVideoDriver d) {
  switch (d) {
    case vdDirectDraw:
      return "directx";
    case vdGDI:
      return "windib";
    default:
      return "";
  }
}

}  // namespace

// The component's face: properties, handlers and the operations, which the
// core carries out.
TCustomPlayer::TCustomPlayer() : core_(std::make_unique<TPlayerCore>(*this)) {}

// BeginDestruction comes first so the notification thread raises nothing into a component being
// destroyed. The waiting stop then ends the threads and quits SDL. Only after that are the
// handlers cleared under their lock.
TCustomPlayer::~TCustomPlayer() {
  core_->BeginDestruction();
  core_->Stop(true);
  std::lock_guard<std::mutex> guard(handlerLock_);
  onPosition_ = nullptr;
  onState_ = nullptr;
  onHook_ = nullptr;
}

// Asks the shared loader whether the whole player library set is present; Open refuses to start
// without it.
bool TCustomPlayer::AVLibLoaded() const { return FFLoader().LibrariesLoaded(kPlayerLibraries); }
bool TCustomPlayer::LoadAVLib(const std::wstring& folder) { return core_->LoadAVLib(folder); }
bool TCustomPlayer::Open(const std::wstring& fileName, TScreenHandle screenHandle, bool paused) {
  return core_->Open(fileName, screenHandle, paused);
}
void TCustomPlayer::Stop(bool waitForEnd) { core_->Stop(waitForEnd); }
void TCustomPlayer::Pause() { core_->Pause(); }
void TCustomPlayer::Resume() { core_->Resume(); }
void TCustomPlayer::TogglePause() { core_->TogglePause(); }
// Queued as a reopen-surface event, so the redraw happens on the play thread, which alone owns the
// window and renderer.
void TCustomPlayer::Redraw() { core_->PostEvent(kReopenSurfaceEvent); }
void TCustomPlayer::Seek(TSeekFlags flags, bool wait, int64_t pts) { core_->Seek(flags, wait, pts); }
TBitmap* TCustomPlayer::CurrentFrame(int64_t& pts) { return core_->CurrentFrame(pts); }
// Same as CurrentFrame but drops the picture's timestamp; both return the one shared bitmap, so a
// call of either replaces what the other handed out.
TBitmap* TCustomPlayer::Snapshot() {
  int64_t pts;
  return core_->CurrentFrame(pts);
}
void TCustomPlayer::SetAspectRatio(float value) { core_->SetAspectRatio(value); }
std::string TCustomPlayer::LastErrMsg() const { return core_->LastErrMsg(); }
TCustomPlayer::TPlayStatistics TCustomPlayer::Statistics() const { return core_->Statistics(); }
std::vector<uint32_t> TCustomPlayer::PresentedPixels(int& width, int& height) const {
  return core_->PresentedPixels(width, height);
}

// Each setter swaps the handler under handlerLock_; a thread that already copied the previous
// handler may still call that copy.
void TCustomPlayer::SetOnFileOpen(TFileOpenEvent h) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  onFileOpen_ = std::move(h);
}
void TCustomPlayer::SetOnPosition(TPositionEvent h) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  onPosition_ = std::move(h);
}
void TCustomPlayer::SetOnState(TStateEvent h) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  onState_ = std::move(h);
}
void TCustomPlayer::SetOnHook(THookEvent h) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  onHook_ = std::move(h);
}
// Returns a copy so the caller can invoke it after the lock is released; an empty function means
// no handler is set.
TFileOpenEvent TCustomPlayer::OnFileOpenHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return onFileOpen_;
}
TPositionEvent TCustomPlayer::OnPositionHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return onPosition_;
}
TStateEvent TCustomPlayer::OnStateHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return onState_;
}
THookEvent TCustomPlayer::OnHookHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return onHook_;
}
// Tests for a handler without copying the function object.
bool TCustomPlayer::HasPositionHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return bool(onPosition_);
}
bool TCustomPlayer::HasStateHandler() const {
  std::lock_guard<std::mutex> guard(handlerLock_);
  return bool(onState_);
}

// ------------------------------------------------------------------- core

bool TPlayerCore::LoadAVLib(const std::wstring& folder) {
  // The folder is converted to UTF-8 before loading. On failure the loader's own error text
  // becomes LastErrMsg; on success the previous message is kept.
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryPath(platform::Utf8(folder));
  if (loader.LoadLibraries(kPlayerLibraries)) return true;
  SetLastErrMsg(loader.LastError());
  return false;
}

std::string TPlayerCore::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(errLock_);
  return lastErrMsg_;
}

void TPlayerCore::SetLastErrMsg(const std::string& text) {
  std::lock_guard<std::mutex> guard(errLock_);
  lastErrMsg_ = text;
}

// For failures the caller must see through LastErrMsg; also logged at error level with the
// component as sender.
void TPlayerCore::RecordError(const std::string& text) {
  SetLastErrMsg(text);
  Log(&face_, llError, text);
}

bool TPlayerCore::Open(const std::wstring& fileName, TScreenHandle screenHandle, bool paused) {
  // Without the libraries nothing below may touch SDL or the media libraries, so Open fails at
  // once.
  if (!face_.AVLibLoaded()) {
    RecordError("libav or libsdl not loaded.");
    return false;
  }
  // A waiting stop ends any previous playback, joins its finished threads and quits SDL, so
  // StartSdl below starts from balanced subsystem counts.
  Stop(true);
  // Events queued for the previous playback must not reach the new one.
  events_.Clear();
  if (!StartSdl(screenHandle)) return false;

  // Takes a copy of DisableVideo for this opening. DisableDisplay forces video off too and skips
  // the display check. Example: DisableVideo false with DisableDisplay true gives
  // openingDisableVideo_ true.
  openingDisableVideo_ = face_.disableVideo_;
  if (face_.disableDisplay_) {
    openingDisableVideo_ = true;
  } else if (lib::SDL_GetNumVideoDisplays() < 1) {
    RecordError("SDL_GetVideoInfo() failed");
    QuitSdl();
    return false;
  }

  // Bitmaps handed out for the previous file are no longer valid.
  snapshotConv_.Reset();
  // Both converters are reset, so bitmaps from the snapshot and the hook of the previous file are
  // dropped.
  hookConv_.Reset();
  screenHandle_ = screenHandle;
  windowFromHost_ = false;
  {
    std::lock_guard<std::mutex> guard(errLock_);
    // The previous playback's statistics are cleared under errLock_, the lock Statistics() reads
    // them under.
    lastStatistics_ = TPlayStatistics{};
  }

  // OpenPlayback blocks until the read thread reports the input open or failed; on failure SDL is
  // quit here, since no play thread will run to do it.
  if (!OpenPlayback(fileName, paused)) {
    QuitSdl();
    return false;
  }
  // Raised before the notification and play threads start; a screen size the handler sets is
  // already in the face when they run.
  RaiseFileOpen();

  // A notifier started for an earlier playback may still have its thread blocked in a main-thread
  // handler, so it moves to lingering_ instead of being destroyed, and this playback gets a fresh
  // one.
  if (notifier_->thread.joinable()) {
    lingering_.push_back(std::move(notifier_));
    notifier_ = std::make_unique<TNotifier>();
  }
  // Cleared before the play thread starts, so no set from an earlier play thread remains on the
  // event.
  playThreadRunning_.Reset();
  // The notification thread gets its notifier by pointer, so it keeps using that object even after
  // notifier_ is replaced.
  notifier_->thread = std::thread([this, n = notifier_.get()] { NotifyThread(n); });
  playThread_ = std::thread([this] { PlayThread(); });
  return true;
}

// SDL's video (and, when it can, audio) part for the next playback.
bool TPlayerCore::StartSdl(TScreenHandle screenHandle) {
  // The default drivers leave SDL's own choice (and what the user set) alone.
  if (face_.audioDriver_ != adDefault) setenv("SDL_AUDIODRIVER", AudioDriverName(face_.audioDriver_), 1);
  // Both variables are overwritten (third argument 1), so an explicit driver choice wins over a
  // value already in the environment.
  if (face_.videoDriver_ != vdDefault) setenv("SDL_VIDEODRIVER", VideoDriverName(face_.videoDriver_), 1);

  // SDL must not take the host program's signals; its parts are counted, so
  // every successful start below is matched by one quit in Stop(true).
  lib::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Asks SDL not to bypass the X11 compositor for its window.
  lib::SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Video, timer and events start as one unit. If it fails, audio is not tried, and the error text
  // is copied at once, before later SDL calls can replace it.
  const bool videoOk = lib::SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
  const std::string initError = videoOk ? std::string() : std::string(lib::SDL_GetError());
  // A failed audio start is not fatal: the playback runs without a sound device, and the reason is
  // kept in audioInitError_.
  audioInitialised_ = videoOk && lib::SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!audioInitialised_ && videoOk) audioInitError_ = lib::SDL_GetError();
  // The chosen driver names are logged only when a host window was given.
  if (screenHandle != 0) {
    const char* audioName = audioInitialised_ ? lib::SDL_GetCurrentAudioDriver() : nullptr;
    const char* videoName = videoOk ? lib::SDL_GetCurrentVideoDriver() : nullptr;
    if (audioName && *audioName) Log(&face_, llDebug, std::string("using audio driver: ") + audioName);
    if (videoName && *videoName) Log(&face_, llDebug, std::string("using video driver: ") + videoName);
  }
  if (!videoOk) {
    RecordError("Could not initialize SDL with ScreenHandle(" + std::to_string(screenHandle) +
                "): " + initError);
    return false;
  }
  // Only a successful video start sets the flag QuitSdl checks, so a failed start is never quit.
  sdlInitialised_ = true;
  return true;
}

// The frame size is -1 x -1 without video or before the decoder knows a size. An image sequence
// reports duration 0.
void TPlayerCore::RaiseFileOpen() {
  TPlayback* is = Current();
  const TFileOpenEvent handler = face_.OnFileOpenHandler();
  if (!is || !handler) return;
  const int64_t duration = is->imageSequence ? 0 : is->duration;
  int frameWidth = -1, frameHeight = -1;
  if (is->hasVideo && is->decoderWidth > 0) {
    frameWidth = is->decoderWidth;
    frameHeight = is->decoderHeight;
  }
  int screenWidth = face_.screenWidth_, screenHeight = face_.screenHeight_;
  // The handler may change screenWidth and screenHeight through its references; whatever values
  // they hold afterwards are copied back into the face below.
  auto raise = [&] { handler(&face_, duration, frameWidth, frameHeight, screenWidth, screenHeight); };
  if (face_.triggerInMainThread_)
    platform::CallInMainThread(raise);
  else
    raise();
  face_.screenWidth_ = screenWidth;
  face_.screenHeight_ = screenHeight;
}

// Quits audio and then video, timer and events, and clears both flags, so a second call does
// nothing.
void TPlayerCore::QuitSdl() {
  if (!sdlInitialised_) return;
  if (audioInitialised_) lib::SDL_QuitSubSystem(SDL_INIT_AUDIO);
  lib::SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
  sdlInitialised_ = false;
  audioInitialised_ = false;
}

// A record that is closed but not yet freed counts as no playback.
TPlayback* TPlayerCore::Current() const {
  TPlayback* is = playback_.get();
  return is && !is->closed ? is : nullptr;
}

// Without waiting, only the quit event is posted. With waiting, finished threads are joined and
// SDL quit even when no playback was open, which Open relies on.
void TPlayerCore::Stop(bool waitForEnd) {
  TPlayback* is = Current();
  if (is) {
    if (is->paused) TogglePlaybackPause();
    PostEvent(kQuitEvent);
    if (waitForEnd) WaitForStop();
  }
  if (waitForEnd) {
    JoinFinishedThreads();
    QuitSdl();
  }
}

// Only a running playback is paused; a second Pause does nothing and raises no second psPause.
void TPlayerCore::Pause() {
  TPlayback* is = Current();
  if (!is || is->paused) return;
  TogglePlaybackPause();
  SetState(psPause);
}

// Clears openedPaused under its leaf lock, so a paused opening's pending psPause is ordered
// against this resume. The playback's threads are then woken to see the change.
void TPlayerCore::CancelOpenedPaused(TPlayback* is) {
  {
    std::lock_guard<std::mutex> guard(openedPausedLock_);
    is->openedPaused = 0;
  }
  is->wake.Notify();
}

void TPlayerCore::Resume() {
  TPlayback* is = Current();
  if (!is || !is->paused) return;
  CancelOpenedPaused(is);
  TogglePlaybackPause();
  SetState(psResume);
}

// The state raised follows the toggle: a playback that ends up paused raises psPause, a running
// one psResume.
void TPlayerCore::TogglePause() {
  TPlayback* is = Current();
  if (!is) return;
  if (is->paused) CancelOpenedPaused(is);
  TogglePlaybackPause();
  SetState(is->paused ? psPause : psResume);
}

void TPlayerCore::Seek(TSeekFlags flags, bool wait, int64_t pts) {
  TPlayback* is = Current();
  if (!is) return;
  // With sfByte, pts is a byte offset and is passed on unchanged.
  if (flags & sfByte) {
    RequestSeek(flags, wait, 0, pts);
    return;
  }
  // A known duration clamps the position, which is then shifted by the file's start time. Example:
  // startTime 1000000, duration 5000000 and pts 7000000 give target 6000000. The distance argument
  // is 1 only for pts <= 0.
  if (is->duration != -1 && pts > is->duration) pts = is->duration;
  const int64_t target = pts + is->startTime;
  RequestSeek(flags, wait, pts <= 0 ? 1 : 0, target);
}

void TPlayerCore::SetAspectRatio(float value) {
  // Setting the same ratio again does nothing; a change is stored at once and redraws only a live
  // playback.
  if (value == face_.aspectRatio_.load()) return;
  face_.aspectRatio_ = value;
  if (Current()) PostEvent(kReopenSurfaceEvent);
}

TBitmap* TPlayerCore::CurrentFrame(int64_t& pts) {
  // The bitmap is made once and reused across calls; its own lock is taken for each size change.
  // Without video it becomes 0 x 0 and pts stays -1.
  if (!snapshotConv_.Bitmap) snapshotConv_.Bitmap = std::make_unique<TBitmap>();
  TBitmap& bitmap = *snapshotConv_.Bitmap;
  pts = -1;
  TPlayback* is = Current();
  if (!is || !is->hasVideo) {
    std::lock_guard<TBitmap> guard(bitmap);
    bitmap.SetSize(0, 0);
    return &bitmap;
  }
  {
    std::lock_guard<TBitmap> guard(bitmap);
    // Sized to the decoder first, so before any picture exists the caller still gets a bitmap of
    // the video size.
    bitmap.SetSize(is->decoderWidth, is->decoderHeight);
  }
  TVideoPicture* vp;
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    // The picture on the screen; before the first one, the next to show.
    vp = &is->pictq[size_t(is->shownSinceFlush && is->shownIndex >= 0 ? is->shownIndex : is->pictqRindex)];
    // Seconds to microseconds, rounded, relative to the file start. Example: vp->pts 2.5 and
    // startTime 500000 give 2000000.
    pts = int64_t(vp->pts * 1000000.0 + 0.5) - is->startTime;
  }
  // The picture's own pixel lock is held while its frame is converted, after pictLock has been
  // released.
  std::lock_guard<std::mutex> pixels(vp->pixelLock);
  const AVFrame* f = vp->frame;
  if (f && f->width > 0 && f->height > 0) {
    // A failed conversion leaves a 0 x 0 bitmap instead of the earlier pixels.
    if (!FrameToBitmap(snapshotConv_, f)) {
      std::lock_guard<TBitmap> guard(bitmap);
      bitmap.SetSize(0, 0);
    }
  }
  return &bitmap;
}

TPlayerCore::TPlayStatistics TPlayerCore::Statistics() const {
  TPlayback* is = Current();
  // With no open playback, the figures saved from the playback that ended last are returned.
  if (!is) {
    std::lock_guard<std::mutex> guard(errLock_);
    return lastStatistics_;
  }
  return CollectStatistics(is);
}

TPlayerCore::TPlayStatistics TPlayerCore::CollectStatistics(const TPlayback* is) {
  TPlayStatistics s;
  s.picturesShown = is->framesShown;
  s.picturesDroppedLate = is->framesDroppedLate;
  s.picturesSkippedDecode = is->framesSkippedDecode;
  s.audioUnderruns = is->audioUnderruns;
  s.audioDisplayMode = is->audioDisplayMode;
  s.hasAudio = is->hasAudio;
  s.hasVideo = is->hasVideo;
  return s;
}

// Returns a copy, so the caller may keep it while the play thread presents again.
std::vector<uint32_t> TPlayerCore::PresentedPixels(int& width, int& height) const {
  std::lock_guard<std::mutex> guard(presentedLock_);
  width = presentedWidth_;
  height = presentedHeight_;
  return presented_;
}
