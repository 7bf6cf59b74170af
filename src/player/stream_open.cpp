// Opening and closing the stream decoders: each stream's decoder, its
// packet queue and the thread (or sound device) that consumes it.
#include <system_error>

#include "media/ffmpeg_loader.h"
#include "player/player_core.h"

// Returns -1 when the index is out of range, no decoder exists for the codec, the parameters
// cannot be copied, the decoder cannot be opened, the sound output cannot be opened, or the stream
// is not video, audio or subtitle. Otherwise it starts the stream and returns 0.
int TPlayerCore::StreamComponentOpen(TPlayback* is, int index) {
  AVFormatContext* ic = is->ic;
  if (index < 0 || unsigned(index) >= ic->nb_streams) return -1;
  AVStream* st = ic->streams[index];
  const AVCodec* codec = lib::avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* ctx = codec ? lib::avcodec_alloc_context3(codec) : nullptr;
  bool opened = false;
  // The context exists only when a decoder was found. A missing decoder and a failed parameter
  // copy therefore both reach the failure branch below with opened still false.
  if (ctx && lib::avcodec_parameters_to_context(ctx, st->codecpar) >= 0) {
    ctx->pkt_timebase = st->time_base;
    ctx->workaround_bugs = 1;
    ctx->error_concealment = 3;
    // Pictures decode on the decoder's own threads; sound and subtitles are
    // cheap enough for one.
    ctx->thread_count = ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
    // Opening runs under CodecLock, the same lock taken around the frees further down and in
    // StreamComponentClose.
    std::lock_guard<std::mutex> guard(CodecLock());
    opened = lib::avcodec_open2(ctx, codec, nullptr) >= 0;
  }
  if (!opened) {
    Log(&face_, llError, "avcodec_open() failed.");
    lib::avcodec_free_context(&ctx);
    return -1;
  }
  switch (ctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      is->audioCtx = ctx;
      // audioCtx is set before OpenAudioOutput and cleared again on failure, so no pointer to the
      // freed context stays behind.
      if (!OpenAudioOutput(is)) {
        is->audioCtx = nullptr;
        std::lock_guard<std::mutex> guard(CodecLock());
        lib::avcodec_free_context(&ctx);
        return -1;
      }
      break;
    case AVMEDIA_TYPE_VIDEO:
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    // Any other media type, such as data or attachments, is not played, and its decoder is let go.
    default: {
      std::lock_guard<std::mutex> guard(CodecLock());
      lib::avcodec_free_context(&ctx);
      return -1;
    }
  }
  // Marks the stream's packets as wanted again; StreamComponentClose sets AVDISCARD_ALL when the
  // stream closes.
  st->discard = AVDISCARD_DEFAULT;
  StartStream(is, st, ctx, index);
  return 0;
}

// Hands the opened decoder to its stream's consumer and starts that.
void TPlayerCore::StartStream(TPlayback* is, AVStream* st, AVCodecContext* ctx, int index) {
  // std::thread throws std::system_error when a thread cannot be started. That error is only
  // logged, and the fields set before it stay set.
  try {
    switch (ctx->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        is->videoStream = index;
        is->videoSt = st;
        is->videoCtx = ctx;
        // OpenSurface sizes its window from these when no screen size is given.
        is->decoderWidth = ctx->width;
        is->decoderHeight = ctx->height;
        is->videoq.Init();
        is->hasVideo = true;
        is->videoThread = std::thread([this, is] { VideoThread(is); });
        break;
      case AVMEDIA_TYPE_AUDIO:
        is->audioStream = index;
        is->audioSt = st;
        // Duration in microseconds: a time base of 1/44100 and a duration of 441000 give 10000000.
        // It is -1 when the stream gives none, as after close.
        is->audioDuration = st->duration != AV_NOPTS_VALUE
                                ? lib::av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                                : -1;
        is->audioBufSize = 0;
        is->audioBufIndex = 0;
        is->audioq.Init();
        is->hasAudio = true;
        StartAudioOutput(is);
        break;
      // Only subtitle contexts reach here, since StreamComponentOpen returns early for every other
      // type.
      default:
        is->subtitleStream = index;
        is->subtitleSt = st;
        is->subtitleCtx = ctx;
        is->subtitleq.Init();
        is->subtitleThread = std::thread([this, is] { SubtitleThread(is); });
        break;
    }
  } catch (const std::system_error&) {
    Log(&face_, llError, "SDL_CreateThread() failed.");
  }
}

void TPlayerCore::StreamComponentClose(TPlayback* is, int index) {
  AVCodecContext* ctx = nullptr;
  if (index == is->videoStream) {
    // The empty lock of pictLock between Abort and the notify matters. A video thread that checked
    // its wait condition under pictLock is then already waiting when notified, so it cannot miss
    // the abort. The thread is joined before its context is freed.
    is->videoq.Abort();
    { std::lock_guard<std::mutex> guard(is->pictLock); }
    is->pictCond.notify_all();
    if (is->videoThread.joinable()) is->videoThread.join();
    is->videoq.End();
    ctx = is->videoCtx;
    is->videoCtx = nullptr;
    is->videoSt = nullptr;
    is->videoStream = -1;
  } else if (index == is->audioStream) {
    is->audioq.Abort();
    // The output is closed after audioq is aborted and before End, the same order the other two
    // streams follow.
    CloseAudioOutput(is);
    is->audioq.End();
    ctx = is->audioCtx;
    is->audioCtx = nullptr;
    is->audioSt = nullptr;
    is->audioStream = -1;
    is->audioDuration = -1;
  } else if (index == is->subtitleStream) {
    is->subtitleq.Abort();
    {
      std::lock_guard<std::mutex> guard(is->subLock);
      // Set under subLock so that ExpireSubtitles drops every queued subtitle picture at the next
      // refresh. The notify wakes a subtitle thread waiting for room, so it sees the abort.
      is->subtitleStreamChanged = true;
    }
    is->subCond.notify_all();
    if (is->subtitleThread.joinable()) is->subtitleThread.join();
    is->subtitleq.End();
    ctx = is->subtitleCtx;
    is->subtitleCtx = nullptr;
    is->subtitleSt = nullptr;
    is->subtitleStream = -1;
  } else {
    // An index that matches none of the three open streams leaves everything as it is.
    return;
  }
  // The bounds are checked again because is->ic may already be gone.
  if (is->ic && index >= 0 && unsigned(index) < is->ic->nb_streams)
    is->ic->streams[index]->discard = AVDISCARD_ALL;
  std::lock_guard<std::mutex> guard(CodecLock());
  lib::avcodec_free_context(&ctx);
}
