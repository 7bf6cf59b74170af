// Creating the streams of an output file. Each stream consumes the option
// values of its kind; its encoder context is prepared here and opened when
// the run starts.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/codec_lookup.h"
#include "engine/options/option_applier.h"
#include "engine/setup/output_open.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

// With both dimensions known, the pixel aspect is the display aspect times height over width: 16/9
// at 720x576 gives 9216/6480, which av_d2q turns into 64/45 (terms at most 255). With a zero
// dimension a 4:3 frame is assumed, so 4/3 gives 1/1.
AVRational AspectToSar(float aspect, int width, int height) {
  double value = width && height ? double(aspect) * height / width : double(aspect) * 3.0 / 4.0;
  return lib::av_d2q(value, 255);
}

// Today's JPEG encoder lists limited-range YUV but refuses it unless the
// compliance is lowered; its full-range twin has the same layout.
AVPixelFormat FullRangeTwin(AVPixelFormat format) {
  // Only the three planar limited-range layouts have a twin; every other format gets
  // AV_PIX_FMT_NONE, which callers read as no twin.
  switch (format) {
    case AV_PIX_FMT_YUV420P:
      return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P:
      return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
      return AV_PIX_FMT_YUVJ444P;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// Leaves the format alone when the encoder lists none. Otherwise a listed format is kept and an
// unlisted one falls back to the encoder's first listed format, so a format of -1
// (AV_PIX_FMT_NONE) also ends up as that first entry.
void CheckPixelFormat(AVCodecContext* enc, const AVCodec* codec) {
  if (!codec || !codec->pix_fmts) return;
  // At compliance stricter than unofficial, MJPEG's limited-range YUV is swapped for its
  // full-range twin before the list is searched.
  if (codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL &&
      FullRangeTwin(enc->pix_fmt) != AV_PIX_FMT_NONE)
    enc->pix_fmt = FullRangeTwin(enc->pix_fmt);
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == enc->pix_fmt) return;
  // At unofficial compliance or lower, MJPEG keeps yuv420p and yuv422p even when they are not in
  // its list.
  if (codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL &&
      (enc->pix_fmt == AV_PIX_FMT_YUV420P || enc->pix_fmt == AV_PIX_FMT_YUV422P))
    return;
  enc->pix_fmt = codec->pix_fmts[0];
}

// Same rule for audio: keep a listed sample format, else take the encoder's first; an encoder with
// no list is left alone.
void CheckSampleFormat(AVCodecContext* enc, const AVCodec* codec) {
  if (!codec || !codec->sample_fmts) return;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == enc->sample_fmt) return;
  enc->sample_fmt = codec->sample_fmts[0];
}

// Rate-control overrides "start,end,q/start,end,q...".
void ParseRcOverride(AVCodecContext* enc, const std::string& text) {
  // Entries are gathered first, so a malformed one throws before the context is touched;
  // "0,99,4/100,199,-50" gives frames 0-99 at quantizer 4 and frames 100-199 with qscale 0 and
  // quality factor 0.5.
  std::vector<RcOverride> entries;
  const char* p = text.c_str();
  while (p && *p) {
    int start, end, q;
    if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) throw FFmpegException("error parsing rc_override");
    RcOverride r{};
    r.start_frame = start;
    r.end_frame = end;
    if (q > 0) {
      r.qscale = q;
      r.quality_factor = 1.0f;
    } else {
      r.qscale = 0;
      r.quality_factor = -float(q) / 100.0f;  // float first: q may be INT_MIN
    }
    entries.push_back(r);
    // Each entry ends at the next '/'; text between the third number and it is ignored, and with
    // no further '/' parsing stops.
    p = std::strchr(p, '/');
    if (p) ++p;
  }
  // An empty text leaves the context's overrides as they were.
  if (entries.empty()) return;
  enc->rc_override = static_cast<RcOverride*>(lib::av_malloc(sizeof(RcOverride) * entries.size()));
  if (!enc->rc_override) throw FFmpegException("error parsing rc_override");
  std::memcpy(enc->rc_override, entries.data(), sizeof(RcOverride) * entries.size());
  enc->rc_override_count = int(entries.size());
}

// Copies the 64 coefficients of an 8x8 matrix into library-allocated memory; null if the
// allocation fails.
uint16_t* CopyMatrix(const TMatrix& m) {
  auto* out = static_cast<uint16_t*>(lib::av_malloc(64 * sizeof(uint16_t)));
  if (out) std::memcpy(out, m.data(), 64 * sizeof(uint16_t));
  return out;
}

// A context made for the encoder starts from the encoder's own defaults
// (some encoders refuse the generic ones). What was set so far is kept.
void UseEncoderDefaults(TOutputStream& ost, const AVCodec* codec) {
  // Without an encoder the generic context is kept. The replacement keeps type, threads and tag
  // and ORs in the flags, so header flags set earlier survive; every other field starts from the
  // encoder's defaults, and callers must refetch Enc afterwards.
  if (!codec) return;
  AVCodecContext* fresh = lib::avcodec_alloc_context3(codec);
  if (!fresh) throw FFmpegException("avcodec_alloc_context failed");
  AVCodecContext* old = ost.Enc.get();
  fresh->codec_type = old->codec_type;
  fresh->thread_count = old->thread_count;
  fresh->codec_tag = old->codec_tag;
  fresh->flags |= old->flags;
  fresh->flags2 |= old->flags2;
  ost.Enc.reset(fresh);
}

// The picture encoder's coding choices of the option state: intra-only,
// fixed quantizer, matrices, rate-control overrides, PSNR, the pass.
void SetVideoCoding(AVCodecContext* enc, const TOptionState& o) {
  // A GOP size of zero makes every frame a key frame.
  if (o.IntraOnly) enc->gop_size = 0;
  // A fixed quantizer q becomes a lambda of FF_QP2LAMBDA*q, e.g. 118*4 = 472; SameQuality alone
  // sets the flag with a quality of 0.
  if (o.VideoQScale != 0 || o.SameQuality) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = int(FF_QP2LAMBDA * o.VideoQScale);
  }
  if (o.IntraMatrix) enc->intra_matrix = CopyMatrix(*o.IntraMatrix);
  if (o.InterMatrix) enc->inter_matrix = CopyMatrix(*o.InterMatrix);
  if (o.VideoRcOverride) ParseRcOverride(enc, *o.VideoRcOverride);
  // An unset initial occupancy defaults to three quarters of the buffer, computed in 64 bits so a
  // large size cannot overflow the product: 1835008 gives 1376256.
  if (enc->rc_initial_buffer_occupancy == 0)
    enc->rc_initial_buffer_occupancy = int(int64_t(enc->rc_buffer_size) * 3 / 4);
  // Stored as an offset from 8, so an option value of 8 gives 0 and 10 gives 2.
  enc->intra_dc_precision = engine::SaturatingInt(double(o.IntraDcPrecision) - 8);
  if (o.DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
  // Only the values 1 and 2 set a pass flag; any other value sets neither.
  if (o.DoPass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
  if (o.DoPass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
}

// The rate of the encoder's list nearest to `rate` (the first of equals).
int ClosestSampleRate(const AVCodec* codec, int rate) {
  // The list is zero-terminated and only a strictly smaller distance replaces the best, so ties
  // keep the earlier entry: for 46050 against {48000, 44100} both are 1950 away and 48000 wins.
  int best = 0, bestDistance = INT32_MAX;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    int distance = std::abs(rate - *r);
    if (distance < bestDistance) {
      best = *r;
      bestDistance = distance;
    }
  }
  return best;
}

// The codec asked for goes with the stream it was asked for: when the
// stream cannot be made, the name is forgotten as well.
struct TForgetOnFailure {
  std::optional<std::string>& Name;
  // The count of exceptions in flight at construction; the destructor resets Name only when it
  // runs while unwinding from an exception thrown after that, and leaves it intact on normal exit.
  const int Pending = std::uncaught_exceptions();
  ~TForgetOnFailure() {
    if (std::uncaught_exceptions() > Pending) Name.reset();
  }
};

// The encoder of a new stream of `type`: the one the options name (checked,
// and kept as the stream's encoder), else the muxer's choice for the file's
// name. `id` receives its codec id.
const AVCodec* ChooseEncoder(const TOutputFile& file, TOutputStream& ost,
                             const std::optional<std::string>& name, AVMediaType type, int strict,
                             AVCodecID& id) {
  // With no name the muxer guesses from its format and the file's LibraryName, and ost.Encoder
  // stays unset.
  if (!name) {
    id = lib::av_guess_codec(file.Ctx->oformat, nullptr, file.LibraryName.c_str(), nullptr, type);
    return lib::avcodec_find_encoder(id);
  }
  std::string error;
  // A named codec must pass the lookup as an encoder under the given compliance level; the
  // lookup's error text becomes the exception.
  if (!engine::LookupCodec(name, type, true, strict, id, error)) throw FFmpegException(error);
  ost.Encoder = lib::avcodec_find_encoder_by_name(name->c_str());
  return ost.Encoder;
}

}  // namespace

AVStream* TOutputCreator::AddOutputStream(int outputFile, AVMediaType type, TOutputStream*& ost) {
  // at() throws for a bad file index before anything is created, so the callers' later [] lookups
  // of the same index stay in range.
  TOutputFile& file = task_.outputFiles_.at(size_t(outputFile));
  AVFormatContext* ctx = file.Ctx;
  // The new stream's index equals the current count, so that entry of StreamIdMap is its requested
  // id; past kMaxStreams, or with 0, the library's id is kept.
  int id = ctx->nb_streams < unsigned(kMaxStreams) ? task_.opt_.StreamIdMap[ctx->nb_streams] : 0;
  AVStream* st = lib::avformat_new_stream(ctx, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  if (id) st->id = id;
  auto entry = std::make_unique<TOutputStream>();
  entry->FileIndex = outputFile;
  entry->Index = st->index;
  entry->St = st;
  entry->Type = type;
  // A generic context without a codec; the kind's New*Stream replaces it once the encoder is
  // known.
  entry->Enc.reset(lib::avcodec_alloc_context3(nullptr));
  if (!entry->Enc) throw FFmpegException("avcodec_alloc_context failed");
  entry->Enc->codec_type = type;
  entry->Enc->thread_count = task_.opt_.Threads;
  // The option chain of the stream's kind is moved to the stream and cleared, so the next stream
  // of that kind starts with no filters.
  std::vector<const AVBitStreamFilter*>& chain = type == AVMEDIA_TYPE_VIDEO   ? task_.opt_.VideoBsfChain
                                                 : type == AVMEDIA_TYPE_AUDIO ? task_.opt_.AudioBsfChain
                                                                              : task_.opt_.SubtitleBsfChain;
  entry->BsfChain = std::move(chain);
  chain.clear();
  // The pointer stays valid after the move into outputStreams_, since the unique_ptr keeps the
  // object where it is.
  ost = entry.get();
  task_.outputStreams_.push_back(std::move(entry));
  return st;
}

void TOutputCreator::NewVideoStream(int outputFile) {
  TOptionState& o = task_.opt_;
  TOutputStream* ost = nullptr;
  AVStream* st;
  {
    // Scoped to stream creation: if AddOutputStream throws, the video codec name is dropped along
    // with the failed stream.
    const TForgetOnFailure forget{o.VideoCodecName};
    st = AddOutputStream(outputFile, AVMEDIA_TYPE_VIDEO, ost);
  }
  TOutputFile& file = task_.outputFiles_[size_t(outputFile)];
  AVCodecContext* enc = ost->Enc.get();
  AVCodecContext* videoOptions = task_.optionContext_->Codec[AVMEDIA_TYPE_VIDEO];
  if (o.VideoCodecTag) enc->codec_tag = o.VideoCodecTag;
  // Bit 1 forces a global header, 0 follows the muxer's AVFMT_GLOBALHEADER, and any other value
  // without bit 1 sets none: 2 only adds the local-header flag below, 3 sets both.
  if ((o.VideoGlobalHeader & 1) ||
      (o.VideoGlobalHeader == 0 && (file.Ctx->oformat->flags & AVFMT_GLOBALHEADER))) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    videoOptions->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (o.VideoGlobalHeader & 2) {
    enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    videoOptions->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  // A copied stream takes only the aspect ratio here; no encoder is looked up.
  if (o.VideoStreamCopy) {
    ost->StreamCopy = true;
    AVRational sar = AspectToSar(o.FrameAspectRatio, o.FrameWidth, o.FrameHeight);
    enc->sample_aspect_ratio = sar;
    st->sample_aspect_ratio = sar;
  } else {
    // Without a valid requested rate the stream runs at 25/1.
    AVRational fps = o.FrameRate.num > 0 && o.FrameRate.den > 0 ? o.FrameRate : AVRational{25, 1};
    AVCodecID id;
    const AVCodec* codec = ChooseEncoder(file, *ost, o.VideoCodecName, AVMEDIA_TYPE_VIDEO,
                                         videoOptions->strict_std_compliance, id);
    UseEncoderDefaults(*ost, codec);
    // The old context was replaced, so the pointer is refetched.
    enc = ost->Enc.get();
    enc->codec_id = id;
    TOptionApplier(task_).CopyRecordedOptions(enc, videoOptions,
                                              AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // Threads are set again after the recorded options are copied, so the option state's count is
    // the one the encoder gets.
    enc->thread_count = o.Threads;
    // Unless ForceFps, the rate snaps to the nearest one the encoder lists: 30/1 against
    // 24000/1001, 25/1, 30000/1001 becomes 30000/1001.
    if (codec && codec->supported_framerates && !o.ForceFps)
      fps = codec->supported_framerates[lib::av_find_nearest_q_idx(fps, codec->supported_framerates)];
    ost->FrameRate = fps;
    // The time base is one frame interval: 25/1 gives 1/25.
    enc->time_base = AVRational{fps.den, fps.num};
    enc->framerate = fps;
    enc->width = o.FrameWidth;
    enc->height = o.FrameHeight;
    ost->SizeFromInput = o.FrameSizeFromInput;
    AVRational sar = AspectToSar(o.FrameAspectRatio, enc->width, enc->height);
    enc->sample_aspect_ratio = sar;
    st->sample_aspect_ratio = sar;
    enc->pix_fmt = AVPixelFormat(o.FramePixFmt);
    CheckPixelFormat(enc, codec);
    SetVideoCoding(enc, o);
    // The kind's private options are copied, not moved, so they also reach later video streams.
    lib::av_dict_copy(&ost->EncoderOptions, task_.optionContext_->EncoderPrivate[AVMEDIA_TYPE_VIDEO], 0);
  }
  // The language is consumed by this stream only.
  if (!o.VideoLanguage.empty()) {
    lib::av_dict_set(&st->metadata, "language", o.VideoLanguage.c_str(), 0);
    o.VideoLanguage.clear();
  }
  // Only these values are reset; the tag, size, rate and aspect carry over to the next video
  // stream.
  o.VideoDisable = false;
  o.VideoStreamCopy = false;
  o.VideoCodecName.reset();
  o.FramePixFmt = -1;
}

void TOutputCreator::NewAudioStream(int outputFile) {
  TOptionState& o = task_.opt_;
  TOutputStream* ost = nullptr;
  AVStream* st;
  {
    const TForgetOnFailure forget{o.AudioCodecName};
    st = AddOutputStream(outputFile, AVMEDIA_TYPE_AUDIO, ost);
  }
  TOutputFile& file = task_.outputFiles_[size_t(outputFile)];
  AVCodecContext* enc = ost->Enc.get();
  AVCodecContext* audioOptions = task_.optionContext_->Codec[AVMEDIA_TYPE_AUDIO];
  if (o.AudioCodecTag) enc->codec_tag = o.AudioCodecTag;
  // Audio has no override: it follows the muxer's AVFMT_GLOBALHEADER alone.
  if (file.Ctx->oformat->flags & AVFMT_GLOBALHEADER) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    audioOptions->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (o.AudioStreamCopy) {
    ost->StreamCopy = true;
    lib::av_channel_layout_uninit(&enc->ch_layout);
    // A copied stream is described by the default layout for the requested channel count and by
    // the requested rate.
    lib::av_channel_layout_default(&enc->ch_layout, o.AudioChannels);
    enc->sample_rate = o.AudioSampleRate;
  } else {
    enc->thread_count = o.Threads;
    AVCodecID id;
    const AVCodec* codec = ChooseEncoder(file, *ost, o.AudioCodecName, AVMEDIA_TYPE_AUDIO,
                                         audioOptions->strict_std_compliance, id);
    UseEncoderDefaults(*ost, codec);
    enc = ost->Enc.get();
    TOptionApplier(task_).CopyRecordedOptions(enc, audioOptions,
                                              AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    enc->codec_id = id;
    // Values above -99999 switch on a fixed quality, converted with FF_QP2LAMBDA as for video.
    if (o.AudioQScale > -99999) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = engine::SaturatingInt(FF_QP2LAMBDA * o.AudioQScale);
    }
    lib::av_channel_layout_uninit(&enc->ch_layout);
    // The input's layout is reused when its channel count matches and its order is known: a stereo
    // input with 2 channels asked copies it, while 6 channels get the default layout for 6.
    if (task_.inputLayout_.nb_channels == o.AudioChannels &&
        task_.inputLayout_.order != AV_CHANNEL_ORDER_UNSPEC)
      lib::av_channel_layout_copy(&enc->ch_layout, &task_.inputLayout_);
    else
      lib::av_channel_layout_default(&enc->ch_layout, o.AudioChannels);
    enc->sample_fmt = AVSampleFormat(o.AudioSampleFmt);
    CheckSampleFormat(enc, codec);
    enc->sample_rate = o.AudioSampleRate;
    // An unlisted rate becomes the nearest listed one, with a warning: 46050 against 48000 and
    // 44100 gives 48000.
    if (codec && codec->supported_samplerates) {
      const int best = ClosestSampleRate(codec, enc->sample_rate);
      if (best != enc->sample_rate) {
        LogFmt(&task_, llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
        enc->sample_rate = best;
      }
    }
    lib::av_dict_copy(&ost->EncoderOptions, task_.optionContext_->EncoderPrivate[AVMEDIA_TYPE_AUDIO], 0);
  }
  // Set in both branches: the time base is one sample, e.g. 1/48000, or 1/44100 when no positive
  // rate was given.
  enc->time_base = AVRational{1, o.AudioSampleRate > 0 ? o.AudioSampleRate : 44100};
  if (!o.AudioLanguage.empty()) {
    lib::av_dict_set(&st->metadata, "language", o.AudioLanguage.c_str(), 0);
    o.AudioLanguage.clear();
  }
  // Channels, sample rate and quality are not reset and carry over to the next audio stream.
  o.AudioDisable = false;
  o.AudioCodecName.reset();
  o.AudioStreamCopy = false;
}

void TOutputCreator::NewSubtitleStream(int outputFile) {
  TOptionState& o = task_.opt_;
  TOutputStream* ost = nullptr;
  AVStream* st;
  {
    // Scoped to stream creation: if AddOutputStream throws, the subtitle codec name is dropped
    // with the failed stream.
    const TForgetOnFailure forget{o.SubtitleCodecName};
    st = AddOutputStream(outputFile, AVMEDIA_TYPE_SUBTITLE, ost);
  }
  AVCodecContext* enc = ost->Enc.get();
  AVCodecContext* subtitleOptions = task_.optionContext_->Codec[AVMEDIA_TYPE_SUBTITLE];
  if (o.SubtitleCodecTag) enc->codec_tag = o.SubtitleCodecTag;
  if (o.SubtitleStreamCopy) {
    ost->StreamCopy = true;
  } else {
    AVCodecID id;
    std::string error;
    // The lookup runs even when no name was given, and its id becomes the stream's codec id; there
    // is no guess from the muxer as for video and audio.
    if (!engine::LookupCodec(o.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true,
                             subtitleOptions->strict_std_compliance, id, error))
      throw FFmpegException(error);
    // Only a named codec sets Encoder; otherwise it stays null and UseEncoderDefaults keeps the
    // generic context.
    if (o.SubtitleCodecName) ost->Encoder = lib::avcodec_find_encoder_by_name(o.SubtitleCodecName->c_str());
    UseEncoderDefaults(*ost, ost->Encoder);
    enc = ost->Enc.get();
    TOptionApplier(task_).CopyRecordedOptions(enc, subtitleOptions,
                                              AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    enc->thread_count = o.Threads;
    enc->codec_id = id;
    lib::av_dict_copy(&ost->EncoderOptions, task_.optionContext_->EncoderPrivate[AVMEDIA_TYPE_SUBTITLE], 0);
  }
  if (!o.SubtitleLanguage.empty()) {
    lib::av_dict_set(&st->metadata, "language", o.SubtitleLanguage.c_str(), 0);
    o.SubtitleLanguage.clear();
  }
  o.SubtitleDisable = false;
  o.SubtitleCodecName.reset();
  o.SubtitleStreamCopy = false;
}
