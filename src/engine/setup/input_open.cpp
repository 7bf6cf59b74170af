// Opening an input file: demuxer choice, capture parameters, recorded
// options, program selection, start position, stream-parameter discovery.
// The open reads its input record (TInputSettings) and hands the input's
// picture and sound back as TInputProperties.
#include "engine/setup/input_open.h"

#include <cmath>
#include <utility>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/codec_lookup.h"
#include "engine/options/option_applier.h"
#include "media/display_rotation.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "media/library_waits.h"
#include "media/wide_protocol.h"

using engine::Format;

namespace {

// Ends the input's waits (opening, reading, the network) once the task is
// asked to stop, or the whole process is.
int StopInterrupt(void* opaque) {
  return static_cast<const TTaskRunner*>(opaque)->StopRequested() || LibraryWaitsStopped() ? 1 : 0;
}

// The values capture and raw demuxers take; others ignore them.
AVDictionary* FormatParameters(const TInputSettings& s) {
  AVDictionary* d = nullptr;
  lib::av_dict_set_int(&d, "sample_rate", s.AudioSampleRate, 0);
  lib::av_dict_set_int(&d, "channels", s.AudioChannels, 0);
  if (s.FrameRate.num > 0 && s.FrameRate.den > 0)
    lib::av_dict_set(&d, "framerate", Format("%d/%d", s.FrameRate.num, s.FrameRate.den).c_str(), 0);
  if (s.FrameWidth > 0 && s.FrameHeight > 0)
    lib::av_dict_set(&d, "video_size", Format("%dx%d", s.FrameWidth, s.FrameHeight).c_str(), 0);
  if (s.FramePixFmt >= 0) {
    const char* name = lib::av_get_pix_fmt_name(AVPixelFormat(s.FramePixFmt));
    if (name) lib::av_dict_set(&d, "pixel_format", name, 0);
  }
  if (s.VideoChannel) lib::av_dict_set_int(&d, "channel", s.VideoChannel, 0);
  if (s.VideoStandard) lib::av_dict_set(&d, "standard", s.VideoStandard->c_str(), 0);
  return d;
}

// Keeps only the streams of the program; false when the input has no
// program of that id.
bool SelectProgram(AVFormatContext* ctx, int32_t programId) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i) ctx->streams[i]->discard = AVDISCARD_ALL;
  bool found = false;
  for (unsigned p = 0; p < ctx->nb_programs; ++p) {
    AVProgram* program = ctx->programs[p];
    if (program->id == programId) {
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        ctx->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    } else {
      program->discard = AVDISCARD_ALL;
    }
  }
  return found;
}

// The picture of a video stream as the outputs see it.
void NoteInputPicture(const AVStream* st, const AVCodecContext* dec, TInputProperties& p) {
  const AVCodecParameters* par = st->codecpar;
  p.HasVideo = true;
  p.FrameHeight = par->height;
  p.FrameWidth = par->width;
  AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  double ratio = sar.num && sar.den ? double(sar.num) / sar.den : 0.0;
  if (par->width && par->height)
    p.FrameAspectRatio =
        float(ratio != 0 ? par->width * ratio / par->height : double(par->width) / par->height);
  else
    p.FrameAspectRatio = float(ratio != 0 ? ratio : 4.0 / 3.0);
  p.FramePixFmt = dec->pix_fmt;
  if (dec->lowres) {
    p.FrameWidth >>= dec->lowres;
    p.FrameHeight >>= dec->lowres;
  }
  // Outputs describe the picture as it is shown: a quarter turn recorded
  // in the stream swaps its sides.
  if (RotationSwapsSize(StreamDisplayRotation(st))) {
    std::swap(p.FrameWidth, p.FrameHeight);
    if (p.FrameAspectRatio > 0) p.FrameAspectRatio = 1.0f / p.FrameAspectRatio;
  }
  // A cover picture has no frame rate of its own (the library reports its
  // clock, 90000): an output made from it takes the default rate.
  p.FrameRate = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ? AVRational{0, 0} : st->r_frame_rate;
}

}  // namespace

bool TInputOpener::PrepareInputContext(AVFormatContext* ctx, const TInputSettings& s, std::string& error) {
  TOptionApplier(task_).CopyRecordedOptions(ctx, task_.optionContext_->Format, AV_OPT_FLAG_DECODING_PARAM);
  // Decoders forced by name decide the codec ids the demuxer reports.
  const AVCodecContext* const* codecs = task_.optionContext_->Codec;
  AVCodecID id;
  if (!engine::LookupCodec(s.VideoCodecName, AVMEDIA_TYPE_VIDEO, false,
                           codecs[AVMEDIA_TYPE_VIDEO]->strict_std_compliance, id, error))
    return false;
  ctx->video_codec_id = id;
  if (!engine::LookupCodec(s.AudioCodecName, AVMEDIA_TYPE_AUDIO, false,
                           codecs[AVMEDIA_TYPE_AUDIO]->strict_std_compliance, id, error))
    return false;
  ctx->audio_codec_id = id;
  if (!engine::LookupCodec(s.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false,
                           codecs[AVMEDIA_TYPE_SUBTITLE]->strict_std_compliance, id, error))
    return false;
  ctx->subtitle_codec_id = id;
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  ctx->interrupt_callback = {&StopInterrupt, static_cast<TTaskRunner*>(&task_)};
  if (s.PgmyuvCompat) ctx->video_codec_id = AV_CODEC_ID_PGMYUV;
  return true;
}

// The input's start in its own time (µs); a start position is sought.
int64_t TInputOpener::SeekInputStart(AVFormatContext* ctx, int64_t startTime,
                                     const std::string& displayName) {
  int64_t timestamp = startTime;
  if (ctx->start_time != AV_NOPTS_VALUE) timestamp += ctx->start_time;
  if (startTime != 0) {
    if (lib::av_seek_frame(ctx, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && task_.Verbose > 0)
      LogFmt(&task_, llVerbose, "%s: could not seek to position %0.3f", displayName.c_str(),
             double(timestamp) / AV_TIME_BASE);
  }
  return timestamp;
}

bool TInputOpener::AddInputStreams(TInputFile& file, const TInputSettings& s, TInputProperties& props) {
  AVFormatContext* ctx = file.Ctx.get();
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    AVCodecParameters* par = st->codecpar;
    av::CodecContext made(lib::avcodec_alloc_context3(nullptr));
    if (!made || lib::avcodec_parameters_to_context(made.get(), par) < 0) return false;
    AVCodecContext* dec = made.get();
    dec->thread_count = s.Threads;
    dec->pkt_timebase = st->time_base;
    const AVCodec* forcedDecoder = nullptr;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        TOptionApplier(task_).CopyRecordedOptions(dec, task_.optionContext_->Codec[AVMEDIA_TYPE_VIDEO],
                                                  AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        if (dec->pix_fmt == AV_PIX_FMT_NONE) dec->pix_fmt = AVPixelFormat(0);
        NoteInputPicture(st, dec, props);
        AVRational r = st->r_frame_rate;
        AVRational avg = st->avg_frame_rate;
        if (avg.num && r.num && (avg.num != r.num || avg.den != r.den) && task_.Verbose >= 0)
          LogFmt(&task_, llInfo,
                 "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f "
                 "(%d/%d)",
                 int(i), double(avg.num) / avg.den, avg.num, avg.den, double(r.num) / r.den, r.num, r.den);
        if (s.VideoCodecName) forcedDecoder = lib::avcodec_find_decoder_by_name(s.VideoCodecName->c_str());
        if (s.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (s.VideoDiscard)
          st->discard = AVDiscard(s.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        TOptionApplier(task_).CopyRecordedOptions(dec, task_.optionContext_->Codec[AVMEDIA_TYPE_AUDIO],
                                                  AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        lib::av_channel_layout_uninit(&task_.inputLayout_);
        lib::av_channel_layout_copy(&task_.inputLayout_, &par->ch_layout);
        props.HasAudio = true;
        if (par->ch_layout.nb_channels > 0) props.AudioChannels = par->ch_layout.nb_channels;
        if (par->sample_rate > 0) props.AudioSampleRate = par->sample_rate;
        props.AudioSampleFmt = par->format;
        if (s.AudioCodecName) forcedDecoder = lib::avcodec_find_decoder_by_name(s.AudioCodecName->c_str());
        if (s.AudioDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (s.SubtitleCodecName)
          forcedDecoder = lib::avcodec_find_decoder_by_name(s.SubtitleCodecName->c_str());
        if (s.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      default:
        // Data, attachments and streams of unknown kind are carried along
        // without a decoder; the run never reads them.
        break;
    }
    file.StreamCodecs.push_back(std::move(made));
    file.ForcedDecoders.push_back(forcedDecoder);
  }
  return true;
}

// Reads the option state only through its input record; what the open uses
// up of the state, and the input's picture and sound it leaves there for the
// outputs, are the TOptionState steps named below.
bool TInputOpener::Open(const std::wstring& fileName) {
  const std::string displayName = engine::WideToUtf8(ShownName(fileName));
  if (int(task_.inputFiles_.size()) >= task_.fileCapacity_) {
    task_.openError_ = Format("max input files %d reached", task_.fileCapacity_);
    return false;
  }
  const TInputSettings s = task_.opt_.InputSettings(task_.inputFiles_.size());
  const AVInputFormat* forced = nullptr;
  if (!s.FileFormat.empty()) {
    task_.opt_.UseInputFormat();
    forced = lib::av_find_input_format(s.FileFormat.c_str());
    if (!forced) throw FFmpegException(Format("Unknown input format: \"%s\"", s.FileFormat.c_str()));
  }
  // The input record's context: a failure frees it by scope.
  TInputFile file;
  file.Ctx.reset(lib::avformat_alloc_context());
  if (!file.Ctx) throw FFmpegException("avformat_alloc_context failed");
  auto fail = [&](const std::string& error) {
    task_.openError_ = error;
    task_.opt_.UseDecoderChoices();
    return false;
  };

  std::string error;
  if (!PrepareInputContext(file.Ctx.get(), s, error)) return fail(error);
  AVDictionary* parameters = FormatParameters(s);
  const std::string libraryName = ToLibraryFileName(fileName);
  AVFormatContext* opened = file.Ctx.release();
  int ret = OpenInputByLibraryName(&opened, libraryName, forced, &parameters);
  file.Ctx.reset(opened);  // null when the open failed: it freed the context
  lib::av_dict_free(&parameters);
  if (ret < 0) return fail(InputErrorText(displayName, libraryName, ret));
  AVFormatContext* ctx = file.Ctx.get();
  if (s.ProgramId) {
    if (!SelectProgram(ctx, s.ProgramId)) return fail("Specified program id not found");
    task_.opt_.UseProgram();
  }

  // Not under CodecLock(): on a network input it waits for the server (up
  // to the read time-out), and the decoders it opens inside are serialised
  // by the libraries themselves.
  ret = lib::avformat_find_stream_info(ctx, nullptr);
  if (ret < 0 && task_.Verbose >= 0) {
    std::string text = Format("%s: could not find codec parameters", displayName.c_str());
    Log(&task_, llVerbose, text);
    return fail(text);
  }

  const int64_t timestamp = SeekInputStart(ctx, s.StartTime, displayName);
  task_.opt_.UseStartTime();

  file.FileName = ShownName(fileName);
  file.LibraryName = libraryName;
  file.Identity = platform::FileIdentity(DiskPathOfLibraryName(libraryName));
  file.StreamCount = int(ctx->nb_streams);
  TInputProperties props;
  const bool streamsAdded = AddInputStreams(file, s, props);
  task_.opt_.AdoptInputProperties(props);
  if (!streamsAdded) return fail("avcodec_alloc_context failed");

  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > task_.TotalDuration)
    task_.TotalDuration = ctx->duration;
  file.TsOffset = s.CopyTs ? s.TsOffset : s.TsOffset - timestamp;
  file.TsScale = s.TsScale;
  size_t index = task_.inputFiles_.size();
  if (task_.Verbose >= 0) lib::av_dump_format(ctx, int(index), displayName.c_str(), 0);
  {
    std::lock_guard<std::mutex> guard(task_.filesLock_);
    task_.inputFiles_.push_back(std::move(file));
  }
  task_.opt_.UseDecoderChoices();
  return true;
}

void TInputOpener::CloseInputs() {
  // Detached first: readers on other threads see no input from here on.
  std::vector<TInputFile> files;
  {
    std::lock_guard<std::mutex> guard(task_.filesLock_);
    files.swap(task_.inputFiles_);
  }
  for (TInputFile& file : files) {
    for (av::CodecContext& c : file.StreamCodecs) {
      if (!c) continue;
      std::lock_guard<std::mutex> guard(CodecLock());
      c.reset();
    }
    file.Ctx.reset();
  }
  if (task_.optionContext_ || task_.inputLayout_.nb_channels)
    lib::av_channel_layout_uninit(&task_.inputLayout_);
}

bool TCustomFFmpeg::OpenInputFile(const std::wstring& fileName) { return TInputOpener(*this).Open(fileName); }
