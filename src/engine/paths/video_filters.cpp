// Video pre-processing and filter graphs: deinterlacing through the filter
// library (asked for, or automatic for interlaced pictures), the custom hook
// call, the graph buffer -> turn upright -> crop -> scale -> the user's
// filter text -> buffersink between a decoder and an encoder, and the
// picture size an encoder can take.
#include <algorithm>
#include <string>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/output_paths.h"
#include "engine/paths/preview_step.h"
#include "engine/paths/video_path.h"
#include "media/display_rotation.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

// Deinterlacers that work on one picture at a time (no delay, one picture
// out for each picture in), best first.
const char* const kDeinterlacers[][2] = {
    {"pp", "l5"},  // five-tap vertical low-pass over the fields
    {"kerndeint", nullptr},
};

// Sets the buffersink's only accepted pixel format.
int RestrictSinkFormat(AVFilterContext* sink, AVPixelFormat format) {
  const AVPixelFormat formats[] = {format, AV_PIX_FMT_NONE};
  return lib::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                             int(sizeof(formats[0])), AV_OPT_SEARCH_CHILDREN);
}

std::string BufferArgs(int width, int height, int format, AVRational timeBase, AVRational aspect) {
  if (timeBase.num <= 0 || timeBase.den <= 0) timeBase = AVRational{1, AV_TIME_BASE};
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  return Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width, height, format,
                timeBase.num, timeBase.den, aspect.num, aspect.den);
}

void FreeDeinterlacer(TTaskPathState& state) {
  state.DeintIn = state.DeintOut = nullptr;
  state.DeintGraph.reset();
  state.DeintWidth = state.DeintHeight = 0;
  state.DeintFormat = -1;
}

// Builds buffer -> deinterlacer -> buffersink for pictures like `frame`.
bool BuildDeinterlacer(TTaskPathState& state, const AVFrame* frame) {
  FreeDeinterlacer(state);
  for (const auto& candidate : kDeinterlacers) {
    const AVFilter* filter = lib::avfilter_get_by_name(candidate[0]);
    if (!filter) continue;
    av::FilterGraph made(lib::avfilter_graph_alloc());
    if (!made) return false;
    AVFilterGraph* graph = made.get();
    graph->nb_threads = 1;
    AVFilterContext *in = nullptr, *out = nullptr, *deint = nullptr;
    const std::string args = BufferArgs(frame->width, frame->height, frame->format,
                                        AVRational{1, AV_TIME_BASE}, frame->sample_aspect_ratio);
    bool ok =
        lib::avfilter_graph_create_filter(&in, lib::avfilter_get_by_name("buffer"), "src", args.c_str(),
                                          nullptr, graph) >= 0 &&
        lib::avfilter_graph_create_filter(&out, lib::avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, graph) >= 0 &&
        RestrictSinkFormat(out, AVPixelFormat(frame->format)) >= 0 &&
        lib::avfilter_graph_create_filter(&deint, filter, "deinterlace", candidate[1], nullptr, graph) >= 0 &&
        lib::avfilter_link(in, 0, deint, 0) >= 0 && lib::avfilter_link(deint, 0, out, 0) >= 0 &&
        lib::avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) continue;
    state.DeintGraph = std::move(made);
    state.DeintIn = in;
    state.DeintOut = out;
    state.DeintWidth = frame->width;
    state.DeintHeight = frame->height;
    state.DeintFormat = frame->format;
    return true;
  }
  return false;
}

// Replaces the frame's picture by its deinterlaced form; false when that is
// not possible (the frame stays as it was).
bool Deinterlace(TTaskPathState& state, AVFrame* frame) {
  if (!state.DeintGraph || state.DeintWidth != frame->width || state.DeintHeight != frame->height ||
      state.DeintFormat != frame->format) {
    if (!BuildDeinterlacer(state, frame)) return false;
  }
  if (!state.DeintFrame) state.DeintFrame.reset(lib::av_frame_alloc());
  if (!state.DeintFrame) return false;
  if (lib::av_buffersrc_add_frame_flags(state.DeintIn, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
    FreeDeinterlacer(state);
    return false;
  }
  if (lib::av_buffersink_get_frame(state.DeintOut, state.DeintFrame.get()) < 0) {
    FreeDeinterlacer(state);
    return false;
  }
  AVFrame* result = state.DeintFrame.get();
  lib::av_frame_copy_props(result, frame);
  result->interlaced_frame = 0;
  lib::av_frame_unref(frame);
  lib::av_frame_move_ref(frame, result);
  return true;
}

// Appends the filter `name` with `args` after `last`; false on failure.
bool LinkFilter(AVFilterGraph* graph, AVFilterContext*& last, const char* name, const char* args) {
  AVFilterContext* filter = nullptr;
  if (lib::avfilter_graph_create_filter(&filter, lib::avfilter_get_by_name(name), name, args, nullptr,
                                        graph) < 0 ||
      lib::avfilter_link(last, 0, filter, 0) < 0)
    return false;
  last = filter;
  return true;
}

// Appends the filters that turn pictures clockwise by rotation degrees.
bool LinkRotation(AVFilterGraph* graph, AVFilterContext*& last, int rotation) {
  switch (rotation) {
    case 90:
      return LinkFilter(graph, last, "transpose", "dir=clock");
    case 180:
      return LinkFilter(graph, last, "hflip", nullptr) && LinkFilter(graph, last, "vflip", nullptr);
    case 270:
      return LinkFilter(graph, last, "transpose", "dir=cclock");
    default:
      return true;
  }
}

// Whether the user's filter text deinterlaces by itself.
bool FiltersDeinterlace(const std::string& filters) {
  static const char* const kDeinterlacingFilters[] = {"yadif",     "bwdif", "w3fdif",
                                                      "kerndeint", "nnedi", "estdif"};
  for (const char* name : kDeinterlacingFilters)
    if (filters.find(name) != std::string::npos) return true;
  return false;
}

// How many pixels the encoder's picture sides must be a multiple of: the
// chroma subsampling of its picture format, and a few encoders' own
// block sizes.
void SizeMultiples(const AVCodecContext* enc, int& width, int& height) {
  width = height = 1;
  if (const AVPixFmtDescriptor* d = lib::av_pix_fmt_desc_get(enc->pix_fmt)) {
    width = 1 << d->log2_chroma_w;
    height = 1 << d->log2_chroma_h;
  }
  int block = 1;
  if (enc->codec_id == AV_CODEC_ID_RV10)
    block = 16;
  else if (enc->codec_id == AV_CODEC_ID_RV20)
    block = 4;
  width = std::max(width, block);
  height = std::max(height, block);
}

// Places the user's filter text between `last` and the sink; false on a
// failure (logged when the text does not parse).
bool LinkUserFilters(TCustomFFmpeg* sender, AVFilterGraph* graph, AVFilterContext* last,
                     AVFilterContext* sink, const std::string& filters) {
  AVFilterInOut* outputs = lib::avfilter_inout_alloc();
  AVFilterInOut* inputs = lib::avfilter_inout_alloc();
  if (!outputs || !inputs) {
    lib::avfilter_inout_free(&outputs);
    lib::avfilter_inout_free(&inputs);
    return false;
  }
  outputs->name = lib::av_strdup("in");
  outputs->filter_ctx = last;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = lib::av_strdup("out");
  inputs->filter_ctx = sink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  const int ret = lib::avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
  lib::avfilter_inout_free(&outputs);
  lib::avfilter_inout_free(&inputs);
  if (ret < 0) {
    LogFmt(sender, llError, "Error parsing video filters \"%s\": %s", filters.c_str(),
           engine::LibraryErrorText(ret).c_str());
    return false;
  }
  return true;
}

}  // namespace

void TVideoPath::FitSizeToEncoder(TOutputStream& ost, int shownWidth, int shownHeight) {
  AVCodecContext* enc = ost.Enc.get();
  int multipleW = 1, multipleH = 1;
  SizeMultiples(enc, multipleW, multipleH);
  const int width = enc->width / multipleW * multipleW;
  const int height = enc->height / multipleH * multipleH;
  if (width <= 0 || height <= 0 || (width == enc->width && height == enc->height)) return;
  const char* format = lib::av_get_pix_fmt_name(enc->pix_fmt);
  LogFmt(&task_, llInfo, "Output stream #%d.%d: the encoder takes no %dx%d picture in %s, using %dx%d",
         ost.FileIndex, ost.Index, enc->width, enc->height, format ? format : "its format", width, height);
  if (enc->width == shownWidth - ost.LeftBand - ost.RightBand &&
      enc->height == shownHeight - ost.TopBand - ost.BottomBand) {
    ost.RightBand += enc->width - width;
    ost.BottomBand += enc->height - height;
  }
  enc->width = width;
  enc->height = height;
}

void TVideoPath::DecideAutoDeinterlace() {
  // Not when the options already decide: deinterlacing asked for, a
  // target's own coding, or filters that deinterlace.
  bool progressive =
      !task_.opt_.Deinterlace && !task_.opt_.TargetApplied && !FiltersDeinterlace(task_.opt_.VideoFilters);
  bool encoded = false;
  for (const auto& entry : task_.outputStreams_) {
    const TOutputStream& ost = *entry;
    if (ost.Type != AVMEDIA_TYPE_VIDEO || !ost.EncodingNeeded) continue;
    encoded = true;
    if (ost.Enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) progressive = false;
  }
  TaskPathState(task_.run_).AutoDeinterlace = encoded && progressive;
}

void TVideoPath::PreProcess(TInputStream& ist, AVFrame* frame) {
  ++task_.run_.HookFrameNumber;
  const int64_t pts = ist.Pts;
  TTaskPathState& state = TaskPathState(task_.run_);
  const bool automatic = state.AutoDeinterlace && frame->interlaced_frame;
  if (!task_.opt_.Deinterlace && !automatic && !task_.HookRelay && !task_.opt_.VideoHookAdded) return;
  if (automatic && !state.AutoDeinterlaceLogged) {
    LogFmt(&task_, llInfo, "Input stream #%d.%d is interlaced: deinterlacing it for the progressive output",
           ist.FileIndex, ist.StreamIndex);
    state.AutoDeinterlaceLogged = true;
  }
  if ((task_.opt_.Deinterlace || automatic) && !Deinterlace(state, frame)) {
    // Logged once per task: every further picture would fail the same way.
    if (!state.DeintFailed) Log(&task_, llError, "Deinterlacing failed.");
    state.DeintFailed = true;
  }
  if (task_.HookRelay) {
    if (!CallCustomHook(task_, state, frame, task_.run_.HookFrameNumber, pts)) {
      // Detached for the rest of the task.
      task_.HookRelay = nullptr;
      task_.opt_.VideoHookAdded = false;
    }
  } else if (task_.opt_.VideoHookAdded) {
    task_.videoHooks_.Process(frame, frame->format, frame->width, frame->height, pts);
  }
}

int TVideoPath::ConfigureFilters(TInputStream& ist, TOutputStream& ost) {
  AVCodecContext* enc = ost.Enc.get();
  const AVCodecParameters* par = ist.St->codecpar;
  ist.FilterIn = ist.FilterOut = nullptr;
  ist.FilterGraph.reset(lib::avfilter_graph_alloc());
  if (!ist.FilterGraph) return -1;
  AVFilterGraph* graph = ist.FilterGraph.get();
  AVRational aspect =
      ist.St->sample_aspect_ratio.num ? ist.St->sample_aspect_ratio : par->sample_aspect_ratio;
  const std::string args = BufferArgs(par->width, par->height, par->format, ist.St->time_base, aspect);
  AVFilterContext *src = nullptr, *sink = nullptr;
  if (lib::avfilter_graph_create_filter(&src, lib::avfilter_get_by_name("buffer"), "src", args.c_str(),
                                        nullptr, graph) < 0 ||
      lib::avfilter_graph_create_filter(&sink, lib::avfilter_get_by_name("buffersink"), "out", nullptr,
                                        nullptr, graph) < 0 ||
      RestrictSinkFormat(sink, enc->pix_fmt) < 0) {
    return -1;
  }
  AVFilterContext* last = src;

  // Turn the pictures upright first: the bands and the encoder's size are
  // those of the upright picture.
  const int rotation = StreamDisplayRotation(ist.St);
  if (rotation && !LinkRotation(graph, last, rotation)) return -1;
  const int shownW = RotationSwapsSize(rotation) ? par->height : par->width;
  const int shownH = RotationSwapsSize(rotation) ? par->width : par->height;

  // Crop to the picture inside the bands (the scale step below brings it to
  // the encoder's size).
  const int croppedW = shownW - ost.LeftBand - ost.RightBand;
  const int croppedH = shownH - ost.TopBand - ost.BottomBand;
  if (ost.VideoCrop) {
    AVFilterContext* crop = nullptr;
    const std::string cropArgs = Format("w=%d:h=%d:x=%d:y=%d", croppedW, croppedH, ost.LeftBand, ost.TopBand);
    if (lib::avfilter_graph_create_filter(&crop, lib::avfilter_get_by_name("crop"), "crop", cropArgs.c_str(),
                                          nullptr, graph) < 0 ||
        lib::avfilter_link(last, 0, crop, 0) < 0)
      return -1;
    last = crop;
  }
  if (enc->width != croppedW || enc->height != croppedH) {
    AVFilterContext* scale = nullptr;
    const std::string scaleArgs = Format("w=%d:h=%d:flags=%d", enc->width, enc->height, task_.opt_.SwsFlags);
    if (lib::avfilter_graph_create_filter(&scale, lib::avfilter_get_by_name("scale"), "scale",
                                          scaleArgs.c_str(), nullptr, graph) < 0 ||
        lib::avfilter_link(last, 0, scale, 0) < 0)
      return -1;
    last = scale;
  }
  graph->scale_sws_opts = lib::av_strdup(Format("flags=%d", task_.opt_.SwsFlags).c_str());

  if (!task_.opt_.VideoFilters.empty()) {
    if (!LinkUserFilters(&task_, graph, last, sink, task_.opt_.VideoFilters)) return -1;
  } else if (lib::avfilter_link(last, 0, sink, 0) < 0) {
    return -1;
  }
  const int ret = lib::avfilter_graph_config(graph, nullptr);
  if (ret < 0) {
    LogFmt(&task_, llError, "Error configuring video filters: %s", engine::LibraryErrorText(ret).c_str());
    return -1;
  }
  ist.FilterIn = src;
  ist.FilterOut = sink;
  enc->width = lib::av_buffersink_get_w(sink);
  enc->height = lib::av_buffersink_get_h(sink);
  return 0;
}
