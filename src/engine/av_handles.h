// Owning handles of media-library objects: a unique_ptr per object kind whose
// deleter calls the bound library function, so that every path out of a
// scope, a thrown failure included, frees what the scope made. A handle may
// be empty; freeing an empty one does nothing. Once its library has been
// unloaded (the entry is unbound) a deleter frees nothing: the object went
// with the library's memory, and calling in would crash.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/engine_events.h"
#include "media/library_tables.h"
#include "media/wide_protocol.h"

namespace av {

struct PacketDeleter {
  void operator()(AVPacket* p) const {
    if (lib::av_packet_free) lib::av_packet_free(&p);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const {
    if (lib::av_frame_free) lib::av_frame_free(&f);
  }
};
// Drops the frame's references but keeps the frame itself (a frame the
// owner reuses for every picture).
struct FrameUnrefer {
  void operator()(AVFrame* f) const {
    if (lib::av_frame_unref) lib::av_frame_unref(f);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const {
    if (lib::avcodec_free_context) lib::avcodec_free_context(&c);
  }
};
// An input context, opened or not (closes it, with the I/O context of
// ours a wide name was opened with), or an output context (frees it; its
// byte stream is the output landing's).
struct InputFormatDeleter {
  void operator()(AVFormatContext* c) const {
    if (lib::avformat_close_input) CloseInputByLibraryName(&c);
  }
};
struct OutputFormatDeleter {
  void operator()(AVFormatContext* c) const {
    if (lib::avformat_free_context) lib::avformat_free_context(c);
  }
};
struct ScalerDeleter {
  void operator()(SwsContext* c) const {
    if (lib::sws_freeContext) lib::sws_freeContext(c);
  }
};
struct ResamplerDeleter {
  void operator()(SwrContext* c) const {
    if (lib::swr_free) lib::swr_free(&c);
  }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* g) const {
    if (lib::avfilter_graph_free) lib::avfilter_graph_free(&g);
  }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo* f) const {
    if (lib::av_audio_fifo_free) lib::av_audio_fifo_free(f);
  }
};
struct BsfDeleter {
  void operator()(AVBSFContext* b) const {
    if (lib::av_bsf_free) lib::av_bsf_free(&b);
  }
};
struct BufferDeleter {
  void operator()(void* p) const {
    if (lib::av_freep) lib::av_freep(&p);
  }
};
// A decoded subtitle held by value: frees its rectangles.
struct SubtitleClearer {
  void operator()(AVSubtitle* s) const {
    if (lib::avsubtitle_free) lib::avsubtitle_free(s);
  }
};

using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using FrameRefs = std::unique_ptr<AVFrame, FrameUnrefer>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using Bsf = std::unique_ptr<AVBSFContext, BsfDeleter>;
using Buffer = std::unique_ptr<uint8_t, BufferDeleter>;
using SubtitleRects = std::unique_ptr<AVSubtitle, SubtitleClearer>;

// A new packet / frame; throws FFmpegException when out of memory.
inline Packet NewPacket() {
  Packet p(lib::av_packet_alloc());
  if (!p) throw FFmpegException("av_packet_alloc failed");
  return p;
}
inline Frame NewFrame() {
  Frame f(lib::av_frame_alloc());
  if (!f) throw FFmpegException("av_frame_alloc failed");
  return f;
}
// A new reference to `p` / `f` (av_packet_clone / av_frame_clone); throws
// FFmpegException when out of memory.
inline Packet ClonePacket(const AVPacket* p) {
  Packet c(lib::av_packet_clone(p));
  if (!c) throw FFmpegException("av_packet_alloc failed");
  return c;
}
inline Frame CloneFrame(const AVFrame* f) {
  Frame c(lib::av_frame_clone(f));
  if (!c) throw FFmpegException("av_frame_alloc failed");
  return c;
}

}  // namespace av
