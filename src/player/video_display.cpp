// The picture side of the play thread: the window and renderer, the
// textures of the picture queue, the refresh that shows each picture when
// it is due (dropping late ones), and the display rectangle.
#include <chrono>
#include <cmath>
#include <cstring>

#include "player/display_layout.h"
#include "player/player_core.h"

namespace {

// av_gettime counts microseconds.
double NowSeconds() { return double(lib::av_gettime()) / 1000000.0; }

}  // namespace

// Fits the largest centred rectangle of the given aspect into the surface, with even sizes. A
// 640x480 surface and aspect 16/9 first give 852, which is too wide, so the result is 640x360 at y
// 60. A bad size, or an aspect not above 0 (NaN included), gives the default rectangle.
TDisplayRect DisplayRectangle(int surfaceWidth, int surfaceHeight, double aspect) {
  TDisplayRect r;
  if (surfaceWidth <= 0 || surfaceHeight <= 0 || !(aspect > 0)) return r;
  r.height = surfaceHeight;
  r.width = int(std::lrint(r.height * aspect)) & ~1;
  if (r.width > surfaceWidth) {
    r.width = surfaceWidth;
    r.height = int(std::lrint(r.width / aspect)) & ~1;
  }
  r.x = (surfaceWidth - r.width) / 2;
  r.y = (surfaceHeight - r.height) / 2;
  return r;
}

// A negative aspectRatio fills the surface and a positive one is used as given. Otherwise the
// picture's own shape with its sample aspect is used: 720x576 with 16/15 gives 1.333.
double DisplayAspect(float aspectRatio, int surfaceWidth, int surfaceHeight, AVRational sampleAspect,
                     int pictureWidth, int pictureHeight) {
  if (aspectRatio < 0 && surfaceWidth > 0 && surfaceHeight > 0) return double(surfaceWidth) / surfaceHeight;
  if (aspectRatio > 0) return aspectRatio;
  double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
  if (sar <= 0) sar = 1.0;
  if (pictureWidth <= 0 || pictureHeight <= 0) return 1.0;
  return sar * pictureWidth / pictureHeight;
}

// A new kRefreshEvent is posted only when refreshPending was false, so events do not pile up while
// one is pending. The rest is shorter while the waveform is shown.
void TPlayerCore::RefreshThread(TPlayback* is) {
  while (!is->abortRequest) {
    if (!is->refreshPending.exchange(true)) events_.Post(kRefreshEvent, is);
    const bool waveform = is->hasAudio && is->audioDisplayMode != 0;
    Rest(is, waveform ? kWaveformRefreshPeriodMs : kRefreshPeriodMs,
         [is] { return is->abortRequest.load(); });
  }
}

// The size comes from the screen size, else from the decoder's size made even, else 640x480.
// Returns -1 only when no renderer can be made.
int TPlayerCore::OpenSurface(TPlayback* is, bool force) {
  if (!window_) {
    // A host handle is drawn into when SDL can wrap it. Otherwise a window of our own is made
    // below, and the failure is logged once.
    if (screenHandle_ != 0) {
      window_ = lib::SDL_CreateWindowFrom(reinterpret_cast<const void*>(screenHandle_));
      windowFromHost_ = window_ != nullptr;
      if (!window_ && !ownWindowLogged_) {
        ownWindowLogged_ = true;
        DeferLog(llInfo, std::string("Cannot draw into the host window, using a window of our own: ") +
                             lib::SDL_GetError());
      }
    }
    // A host window with no screen size set lends its own size.
    if (windowFromHost_ && (face_.screenWidth_ == 0 || face_.screenHeight_ == 0)) {
      int w = 0, h = 0;
      lib::SDL_GetWindowSize(window_, &w, &h);
      face_.screenWidth_ = w;
      face_.screenHeight_ = h;
    }
  }
  int width = 640, height = 480;
  if (face_.screenWidth_ > 0) {
    width = face_.screenWidth_;
    height = face_.screenHeight_;
  } else if (is->decoderWidth > 0) {
    width = is->decoderWidth & ~1;
    height = is->decoderHeight & ~1;
  }
  // Nothing changes when the renderer exists and the size is the same, unless force is set.
  if (!force && renderer_ && is->surfaceWidth == width && is->surfaceHeight == height) return 0;
  if (!window_) {
    window_ = lib::SDL_CreateWindow("FFPlayer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                    height, SDL_WINDOW_RESIZABLE);
  } else if (!windowFromHost_) {
    lib::SDL_SetWindowSize(window_, width, height);
  }
  if (window_ && !renderer_) {
    // Drivers without a screen have no accelerated renderer; asking for one
    // anyway costs a failed attempt (and the memory it leaves behind). The
    // host's window keeps the visual its toolkit chose, and the panel is
    // small: it is drawn in software rather than through a GL context
    // forced onto a window we do not own.
    const char* driver = lib::SDL_GetCurrentVideoDriver();
    const bool headless =
        driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    if (!headless && !windowFromHost_) renderer_ = lib::SDL_CreateRenderer(window_, -1, 0);
    // The software renderer is the fallback in every case above.
    if (!renderer_) renderer_ = lib::SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_) {
    DeferLog(llError, "SDL: could not set video mode.");
    return -1;
  }
  // ShowPicture lays the picture out within this size.
  is->surfaceWidth = width;
  is->surfaceHeight = height;
  return 0;
}

void TPlayerCore::CloseDisplay() {
  if (renderer_) lib::SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) lib::SDL_DestroyWindow(window_);
  window_ = nullptr;
  windowFromHost_ = false;
}

// Runs on the play thread for the kAllocatePictureEvent that QueuePicture posts and then waits on.
// The entry is the write entry, which stays put while the video thread waits. The texture is made
// outside pictLock.
void TPlayerCore::AllocatePicture(TPlayback* is) {
  TVideoPicture* vp;
  int width, height;
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    vp = &is->pictq[size_t(is->pictqWindex)];
    width = vp->width;
    height = vp->height;
  }
  if (vp->texture) lib::SDL_DestroyTexture(vp->texture);
  vp->texture = nullptr;
  // YV12 streaming textures take the three 4:2:0 planes that ShowPicture uploads.
  if (renderer_ && width > 0 && height > 0)
    vp->texture =
        lib::SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, width, height);
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    vp->allocated = true;  // also without a texture: the picture is then not shown
  }
  // Ends the wait in QueuePicture.
  is->pictCond.notify_all();
}

// With advance, the shown picture is taken off the queue. Without it, the current picture is drawn
// again and the queue is left as it is. Each call shows or drops at most one picture.
void TPlayerCore::RefreshPictures(TPlayback* is, bool advance) {
  if (is->hasVideo) {
    for (;;) {
      std::unique_lock<std::mutex> guard(is->pictLock);
      if (is->pictqSize == 0) {
        guard.unlock();
        if (!advance) ShowPicture(is);
        break;
      }
      TVideoPicture& vp = is->pictq[size_t(is->pictqRindex)];
      const double now = NowSeconds();
      // Not yet due: nothing is shown, and the position is not updated until a later refresh.
      if (now < vp.target) return;
      const bool seekDone = is->seekDone;
      // A paused playback shows the first picture after opening or a seek
      // and then holds it.
      if (is->paused && is->shownSinceFlush && !seekDone) return;
      is->currentPts = vp.pts;
      // The drift lets the video clock run on from this picture. With pts 5.0 shown at 100.0, the
      // drift is -95.0, so at 100.5 the clock reads 5.5.
      is->currentPtsDrift = vp.pts - now;
      is->currentPos = vp.pos;
      // With one picture queued, the next target is taken from the video clock, which is already
      // one frame past the picture. Target 100.0, pts 5.0 and clock 5.04 give 100.04.
      const double nextTarget = is->pictqSize > 1
                                    ? is->pictq[size_t((is->pictqRindex + 1) % kPictureQueueSize)].target
                                    : vp.target + is->videoClock - vp.pts;
      // Late means the next picture is already due; paused or captureInput playback never counts
      // as late.
      const bool late = now > nextTarget && !is->captureInput && !is->paused;
      if (late || seekDone) {
        // A higher skipFactor makes GetVideoFrame skip more decoded pictures: 1.0 becomes 1.05.
        is->skipFactor *= 1.05f;
        // A late picture is still shown when it is the only one and within kLatePictureTolerance.
        // After a seek the picture is dropped without being counted.
        if (is->pictqSize > 1 || now > nextTarget + kLatePictureTolerance || seekDone) {
          if (!seekDone) ++is->framesDroppedLate;
          is->pictqRindex = (is->pictqRindex + 1) % kPictureQueueSize;
          --is->pictqSize;
          guard.unlock();
          is->pictCond.notify_all();
          return;  // no position update after a drop
        }
      }
      is->shownIndex = is->pictqRindex;
      is->shownSinceFlush = true;
      guard.unlock();
      // Expiry runs before the draw so that BlendSubtitle sees the subtitle due now.
      if (is->subtitleStream >= 0) ExpireSubtitles(is);
      ShowPicture(is);
      ++is->framesShown;
      // The entry is released only after it was drawn, so ShowPicture reads it through shownIndex
      // while it is still queued.
      if (advance) {
        guard.lock();
        is->pictqRindex = (is->pictqRindex + 1) % kPictureQueueSize;
        --is->pictqSize;
        guard.unlock();
        is->pictCond.notify_all();
      }
      break;
    }
  } else if (is->hasAudio) {
    ShowPicture(is);
  } else {
    return;
  }
  UpdatePosition(is);
}

void TPlayerCore::ShowPicture(TPlayback* is) {
  // Whenever the waveform is on, it replaces the picture.
  if (is->hasAudio && is->audioDisplayMode != 0) {
    ShowWaveform(is);
    return;
  }
  // Nothing to show (DisableDisplay, or sound without the waveform): no surface either.
  if (!is->hasVideo) return;
  if (!renderer_ && OpenSurface(is, false) < 0) return;
  TVideoPicture* vp;
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    // shownIndex, once set, is the entry RefreshPictures last chose; before that, the read entry
    // is used.
    vp = &is->pictq[size_t(is->shownIndex >= 0 ? is->shownIndex : is->pictqRindex)];
  }
  // An entry whose texture could not be made is not shown.
  if (!vp->texture) return;
  double pts;
  AVRational sar;
  int width, height;
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    pts = vp->pts;
    sar = vp->sampleAspect;
    width = vp->width;
    height = vp->height;
  }
  {
    std::lock_guard<std::mutex> pixels(vp->pixelLock);
    const AVFrame* f = vp->frame;
    if (!f) return;
    // Each picture is blended and uploaded once, and redraws reuse the texture, so a subtitle is
    // never blended into the same frame twice.
    if (!vp->uploaded) {
      if (is->subtitleStream >= 0) BlendSubtitle(is, vp->frame, pts);
      lib::SDL_UpdateYUVTexture(vp->texture, nullptr, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                                f->data[2], f->linesize[2]);
      vp->uploaded = true;
    }
  }
  const double aspect =
      DisplayAspect(face_.aspectRatio_, is->surfaceWidth, is->surfaceHeight, sar, width, height);
  const TDisplayRect r = DisplayRectangle(is->surfaceWidth, is->surfaceHeight, aspect);
  // The rectangle is offset by is->left and is->top.
  const SDL_Rect dst{is->left + r.x, is->top + r.y, r.width, r.height};
  // A renderer's back buffer holds nothing worth keeping between frames.
  lib::SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  lib::SDL_RenderClear(renderer_);
  lib::SDL_RenderCopy(renderer_, vp->texture, nullptr, &dst);
  Present();
}

void TPlayerCore::Present() {
  // When capturePresented_ is set, the drawn frame is read back as ARGB before it is presented. It
  // is handed to presented_ by swap under presentedLock_, and a failed read keeps the previous
  // capture.
  if (face_.capturePresented_) {
    int w = 0, h = 0;
    lib::SDL_GetRendererOutputSize(renderer_, &w, &h);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    // The pitch is four bytes per pixel for ARGB8888.
    if (w > 0 && h > 0 &&
        lib::SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0) {
      std::lock_guard<std::mutex> guard(presentedLock_);
      presented_.swap(pixels);
      presentedWidth_ = w;
      presentedHeight_ = h;
    }
  }
  lib::SDL_RenderPresent(renderer_);
}
