// Video output path: frame-rate synchronisation (duplicating or dropping
// pictures), cropping and scaling to the encoder's picture, and encoding.
// Pre-processing and the filter graphs are in video_filters.cpp, the custom
// hook and the preview step (RGB bitmaps) in preview_step.cpp.
#include "engine/paths/video_path.h"

#include <algorithm>
#include <cmath>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/output_paths.h"
#include "engine/run/packet_writer.h"
#include "engine/run/report.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

namespace {

const char* PixFmtName(int format) {
  const char* name = lib::av_get_pix_fmt_name(AVPixelFormat(format));
  return name ? name : "none";
}

// Crop bands of a first-set band scaled to a new picture dimension, rounded
// down to even.
int ScaledBand(int band, int size, int originalSize) {
  if (originalSize <= 0) return band;
  return int(int64_t(size) * band / originalSize) & ~1;
}

}  // namespace

// The picture inside the crop bands, as a reference to the decoded one.
static AVFrame* CropPicture(TOutputStream& ost, AVFrame* frame, bool& failed) {
  TStreamPathState& ps = StreamPathState(ost);
  failed = false;
  if (!ps.CropFrame) ps.CropFrame = av::NewFrame();
  AVFrame* crop = ps.CropFrame.get();
  lib::av_frame_unref(crop);
  if (ost.TopBand + ost.BottomBand >= frame->height || ost.LeftBand + ost.RightBand >= frame->width ||
      lib::av_frame_ref(crop, frame) < 0) {
    failed = true;
    return frame;
  }
  crop->crop_top = size_t(ost.TopBand);
  crop->crop_bottom = size_t(ost.BottomBand);
  crop->crop_left = size_t(ost.LeftBand);
  crop->crop_right = size_t(ost.RightBand);
  if (lib::av_frame_apply_cropping(crop, AV_FRAME_CROP_UNALIGNED) < 0) {
    lib::av_frame_unref(crop);
    failed = true;
    return frame;
  }
  return crop;
}

// Scales `picture` into the stream's temporary picture in the encoder's size
// and format. The temporary picture gets a fresh buffer while the encoder
// still holds the previous one.
static AVFrame* ScalePicture(TOutputStream& ost, const AVFrame* picture, int swsFlags) {
  AVCodecContext* enc = ost.Enc.get();
  if (!ost.ResampleFrame) {
    ost.ResampleFrame.reset(lib::av_frame_alloc());
    if (!ost.ResampleFrame) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  }
  AVFrame* out = ost.ResampleFrame.get();
  if (out->width != enc->width || out->height != enc->height || out->format != enc->pix_fmt ||
      !out->data[0]) {
    lib::av_frame_unref(out);
    out->format = enc->pix_fmt;
    out->width = enc->width;
    out->height = enc->height;
    if (lib::av_frame_get_buffer(out, 0) < 0)
      throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  } else if (lib::av_frame_make_writable(out) < 0) {
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  }
  // The library frees the old context when it makes a new one.
  ost.ImgResampleCtx.reset(lib::sws_getCachedContext(
      ost.ImgResampleCtx.release(), picture->width, picture->height, AVPixelFormat(picture->format),
      enc->width, enc->height, enc->pix_fmt, swsFlags, nullptr, nullptr, nullptr));
  if (!ost.ImgResampleCtx) throw FFmpegException("Cannot get resampling context");
  const int ret = lib::sws_scale(ost.ImgResampleCtx.get(), picture->data, picture->linesize, 0,
                                 picture->height, out->data, out->linesize);
  if (ret < 0) throw FFmpegException("Cannot get resampling context");
  lib::av_frame_copy_props(out, picture);
  return out;
}

// A copy of the picture in buffers of its own. The crop view's planes start
// at unaligned addresses, which encoders do not accept.
static AVFrame* AlignedCopy(TOutputStream& ost, const AVFrame* picture) {
  TStreamPathState& ps = StreamPathState(ost);
  if (!ps.ScaledFrame) ps.ScaledFrame.reset(lib::av_frame_alloc());
  AVFrame* out = ps.ScaledFrame.get();
  if (!out) throw FFmpegException("error cropping picture");
  if (out->width != picture->width || out->height != picture->height || out->format != picture->format ||
      !out->data[0]) {
    lib::av_frame_unref(out);
    out->format = picture->format;
    out->width = picture->width;
    out->height = picture->height;
    if (lib::av_frame_get_buffer(out, 0) < 0) throw FFmpegException("error cropping picture");
  } else if (lib::av_frame_make_writable(out) < 0) {
    throw FFmpegException("error cropping picture");
  }
  if (lib::av_frame_copy(out, picture) < 0) throw FFmpegException("error cropping picture");
  lib::av_frame_copy_props(out, picture);
  return out;
}

int64_t TVideoPath::SyncFrames(const TOutputFile& of, TOutputStream& ost, int64_t pts) {
  const TOptionState& o = task_.opt_;
  // Frame-rate synchronisation against the output clock (in frames).
  const double syncIpts = double(pts - o.StartTime) / 1000000.0 / av_q2d(ost.Enc->time_base);
  int64_t frames = 1;
  if (o.VideoSyncMethod == 0) {
    // Pictures keep their own times; one that would not come after the
    // previous picture is moved just behind it, since encoders refuse
    // timestamps that do not increase.
    ost.SyncOpts = std::max(ost.SyncOpts, double(std::llround(syncIpts)));
    return frames;
  }
  const double vdelta = syncIpts - ost.SyncOpts;
  const bool variableRate =
      o.VideoSyncMethod == 2 || (o.VideoSyncMethod < 0 && (of.Ctx->oformat->flags & AVFMT_VARIABLE_FPS));
  if (vdelta < -1.1) {
    frames = 0;
  } else if (variableRate) {
    if (vdelta <= -0.6)
      frames = 0;
    else if (vdelta > 0.6)
      ost.SyncOpts = double(std::llround(syncIpts));
  } else if (vdelta > 1.1) {
    frames = std::llround(vdelta);
  }
  if (frames == 0) {
    ++report_.FramesDropped;
    report_.DupDropChanged = true;
    if (task_.Verbose > 2) Log(&task_, llVerbose, "*** drop!");
  } else if (frames > 1) {
    report_.FramesDuplicated += frames - 1;
    report_.DupDropChanged = true;
    if (task_.Verbose > 2) LogFmt(&task_, llVerbose, "*** %d dup!", int(frames - 1));
  }
  return frames;
}

void TVideoPath::FollowSizeChange(TOutputStream& ost, const TInputStream& ist, const AVFrame* frame) {
  LogFmt(&task_, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
         ist.StreamIndex, frame->width, frame->height, PixFmtName(frame->format));
  if (!ost.VideoResample)
    throw FFmpegException(engine::Format(
        "Input Stream #%d.%d frame size changed to %dx%d, %s; the output stream has no scaler", ist.FileIndex,
        ist.StreamIndex, frame->width, frame->height, PixFmtName(frame->format)));
  if (ost.OriginalWidth > 0 && ost.OriginalHeight > 0) {
    ost.TopBand = ScaledBand(ost.OriginalTopBand, frame->height, ost.OriginalHeight);
    ost.BottomBand = ScaledBand(ost.OriginalBottomBand, frame->height, ost.OriginalHeight);
    ost.LeftBand = ScaledBand(ost.OriginalLeftBand, frame->width, ost.OriginalWidth);
    ost.RightBand = ScaledBand(ost.OriginalRightBand, frame->width, ost.OriginalWidth);
  }
  ost.ResampleWidth = frame->width - ost.LeftBand - ost.RightBand;
  ost.ResampleHeight = frame->height - ost.TopBand - ost.BottomBand;
  ost.ResamplePixFmt = frame->format;
  // The scaler follows with the current flags of the scaler options.
  int64_t flags = task_.opt_.SwsFlags;
  if (task_.optionContext_ && task_.optionContext_->Scaler)
    lib::av_opt_get_int(task_.optionContext_->Scaler, "sws_flags", 0, &flags);
  task_.opt_.SwsFlags = int32_t(flags);
  ost.ImgResampleCtx.reset();
}

void TVideoPath::Out(TOutputFile& of, TOutputStream& ost, TInputStream& ist, const TStageItem& item) {
  AVFrame* frame = item.Frame;
  AVCodecContext* enc = ost.Enc.get();
  TStreamPathState& ps = StreamPathState(ost);
  const TOptionState& o = task_.opt_;

  // 1.-2. Frame-rate synchronisation.
  int64_t frames = SyncFrames(of, ost, item.Pts);
  // 3. The vframes limit counts pictures handed to the encoder.
  frames = std::min<int64_t>(frames, int64_t(o.MaxFrames[AVMEDIA_TYPE_VIDEO]) - ps.FramesSent);
  if (frames <= 0) return;

  AVFrame* picture = frame;
  if (!ist.FilterGraph) {
    // 5. A different picture size or format than the scaler was made for.
    const int croppedW = frame->width - ost.LeftBand - ost.RightBand;
    const int croppedH = frame->height - ost.TopBand - ost.BottomBand;
    if (croppedW != ost.ResampleWidth || croppedH != ost.ResampleHeight ||
        frame->format != ost.ResamplePixFmt)
      FollowSizeChange(ost, ist, frame);
    // 4. Cropping.
    if (ost.VideoCrop) {
      bool failed = false;
      picture = CropPicture(ost, frame, failed);
      if (failed) {
        if (o.ExitOnError) throw FFmpegException("error cropping picture");
        Log(&task_, llError, "error cropping picture");
        return;
      }
    }
  }
  // 6. Scaling to the encoder's picture. A filter graph delivers that picture
  // already; a picture that does not fit (a size change inside the graph) is
  // scaled too rather than refused by the encoder.
  if (picture->width != enc->width || picture->height != enc->height || picture->format != enc->pix_fmt)
    picture = ScalePicture(ost, picture, task_.opt_.SwsFlags);
  else if (picture == StreamPathState(ost).CropFrame.get())
    picture = AlignedCopy(ost, picture);

  // 7. Encoding, once per output frame.
  for (int64_t i = 0; i < frames; ++i) {
    if (task_.StopRequested()) break;
    av::Frame out(lib::av_frame_clone(picture));
    if (!out) throw FFmpegException("Video encoding failed");
    out->interlaced_frame = frame->interlaced_frame;
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      out->top_field_first = o.TopFieldFirst == -1 ? frame->top_field_first : o.TopFieldFirst;
    out->quality = o.SameQuality ? int(item.Quality) : enc->global_quality;
    if (!o.MeThreshold) out->pict_type = AV_PICTURE_TYPE_NONE;
    out->pts = std::llround(ost.SyncOpts);
    out->sample_aspect_ratio = ost.EncoderAspect;
    out->pkt_dts = AV_NOPTS_VALUE;
    Preview(out.get(), item.Pts, item.FrameNumber);
    writer_.Encode(of, ost, std::move(out));
    ost.SyncOpts += 1;
    ++ps.FramesSent;
  }
}
