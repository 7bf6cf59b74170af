// Audio output path: one decoded audio frame of an input stream becomes
// encoded packets of an output stream. The samples are kept in sync with the
// output clock (audio sync method), converted to the encoder's channel
// layout, sample rate and sample format with libswresample, collected in a
// FIFO and handed to the encoder in whole encoder frames.
#include "engine/paths/audio_path.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/output_paths.h"
#include "engine/run/packet_writer.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

namespace {

// Decoded blocks or conversions above this many samples are refused (about
// 6 hours of 48 kHz audio in one frame: a broken stream, not real audio).
constexpr int64_t kMaxBlockSamples = 1LL << 30;

// Differences below this many output samples are ignored by the audio sync.
constexpr double kSyncTolerance = 50;

// An output stream with no FIFO yet counts as holding 0 samples.
int64_t FifoSamples(const TOutputStream& ost) {
  return ost.Fifo ? lib::av_audio_fifo_size(ost.Fifo.get()) : 0;
}

// Samples the resampler holds back, in output samples.
int64_t ResamplerDelay(const TOutputStream& ost, int outRate) {
  return ost.Resampler ? lib::swr_get_delay(ost.Resampler.get(), outRate) : 0;
}

// Points `planes` at sample `offset` of the frame.
void OffsetPlanes(const AVFrame* frame, int offset, const uint8_t* planes[AV_NUM_DATA_POINTERS + 64],
                  int channels) {
  // Planar formats advance every channel plane by offset×bytes-per-sample, while packed formats
  // advance the single plane by that amount times the channel count. For example, a 10-sample
  // offset in stereo s16 moves 40 bytes in packed form, or 20 bytes per plane in planar form.
  const auto fmt = AVSampleFormat(frame->format);
  const int bps = lib::av_get_bytes_per_sample(fmt);
  if (lib::av_sample_fmt_is_planar(fmt)) {
    for (int c = 0; c < channels; ++c) planes[c] = frame->extended_data[c] + size_t(offset) * size_t(bps);
  } else {
    planes[0] = frame->extended_data[0] + size_t(offset) * size_t(bps) * size_t(channels);
  }
}

// The layout of a decoded frame, with an unspecified order replaced by the
// default order for its channel count (the resampler needs a real layout).
void FrameLayout(const AVFrame* frame, AVChannelLayout* layout) {
  // An unspecified order, or a non-positive channel count, gets the default layout for max(count,
  // 1) channels.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
    lib::av_channel_layout_default(layout, std::max(frame->ch_layout.nb_channels, 1));
  } else {
    lib::av_channel_layout_copy(layout, &frame->ch_layout);
  }
}

}  // namespace

// Makes sure the resampler matches the frame's parameters; returns true when
// samples go through it. A change of the input parameters in mid-stream
// first moves what the old resampler still holds into the FIFO.
static bool PrepareAudioConversion(TOutputStream& ost, const AVFrame* frame, int audioSyncMethod) {
  // The resampler set-up is keyed on the frame's sample format, rate and channel count. While
  // these stay the same, the cached decision is returned and the existing resampler is reused.
  TStreamPathState& ps = StreamPathState(ost);
  AVCodecContext* enc = ost.Enc.get();
  const int inRate = frame->sample_rate;
  const int inChannels = frame->ch_layout.nb_channels;
  if (ps.InFormat == frame->format && ps.InRate == inRate && ps.InChannels == inChannels)
    return ps.Converting;

  // Before the old resampler is dropped, it is drained with null input until it yields nothing, so
  // samples it still buffers reach the FIFO rather than being lost. This only happens once a
  // conversion buffer exists.
  if (ost.Resampler) {
    // Keep the tail of the old conversion.
    if (ps.ConvData && ps.ConvCapacity > 0) {
      int got;
      while ((got = lib::swr_convert(ost.Resampler.get(), ps.ConvData, ps.ConvCapacity, nullptr, 0)) > 0) {
        lib::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(ps.ConvData), got);
      }
    }
    ost.Resampler.reset();
  }
  ps.InFormat = frame->format;
  ps.InRate = inRate;
  ps.InChannels = inChannels;
  ost.AudioResample =
      inRate != enc->sample_rate || audioSyncMethod > 1 || inChannels != enc->ch_layout.nb_channels;
  const bool formatOnly = !ost.AudioResample && frame->format != enc->sample_fmt;
  ps.Converting = ost.AudioResample || formatOnly;
  if (!ps.Converting) return false;

  AVChannelLayout inLayout{};
  FrameLayout(frame, &inLayout);
  AVChannelLayout outLayout{};
  // When the encoder's order is unspecified, it gets the default layout for its channel count.
  if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    lib::av_channel_layout_default(&outLayout, enc->ch_layout.nb_channels);
  else
    lib::av_channel_layout_copy(&outLayout, &enc->ch_layout);
  SwrContext* resampler = nullptr;
  // The context is handed to ost.Resampler even when this call fails, so it is freed by the reset
  // on the failure path. Both temporary layouts are released right after the call.
  int ret = lib::swr_alloc_set_opts2(&resampler, &outLayout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                     AVSampleFormat(frame->format), inRate, 0, nullptr);
  lib::av_channel_layout_uninit(&inLayout);
  lib::av_channel_layout_uninit(&outLayout);
  ost.Resampler.reset(resampler);
  if (ret >= 0) ret = lib::swr_init(ost.Resampler.get());
  if (ret < 0) {
    ost.Resampler.reset();
    // Setting the format to -1 breaks the cache match, so the next frame attempts the set-up again
    // instead of reusing a failed state.
    ps.InFormat = -1;
    if (formatOnly) {
      const char* inName = lib::av_get_sample_fmt_name(AVSampleFormat(frame->format));
      const char* outName = lib::av_get_sample_fmt_name(enc->sample_fmt);
      throw FFmpegException(engine::Format("Cannot convert %s sample format to %s sample format",
                                           inName ? inName : "?", outName ? outName : "?"));
    }
    throw FFmpegException(engine::Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                         inChannels, inRate, enc->ch_layout.nb_channels, enc->sample_rate));
  }
  return true;
}

// Grows the conversion buffer to hold `samples` samples in the encoder's format.
static void GrowConversionBuffer(TOutputStream& ost, int64_t samples) {
  TStreamPathState& ps = StreamPathState(ost);
  // The buffer only grows, and its old contents are discarded. The new capacity is at least 4096
  // samples: a request for 100 allocates 4096, and a request for 5000 allocates 5000.
  if (samples <= ps.ConvCapacity) return;
  if (samples > kMaxBlockSamples) throw FFmpegException("Buffer sizes too large in do_audio_out");
  const int capacity = int(std::max<int64_t>(samples, 4096));
  if (ps.ConvData) {
    lib::av_freep(&ps.ConvData[0]);
    lib::av_freep(&ps.ConvData);
  }
  // Capacity is zeroed before allocating, so a failed allocation never leaves a stale capacity
  // next to a freed buffer.
  ps.ConvCapacity = 0;
  const int channels = ost.Enc->ch_layout.nb_channels;
  // The pointer array has one slot per encoder channel, with at least one slot. av_samples_alloc
  // fills one slot for packed formats and one per channel for planar formats.
  ps.ConvData = static_cast<uint8_t**>(lib::av_mallocz(sizeof(uint8_t*) * size_t(std::max(channels, 1))));
  if (!ps.ConvData ||
      lib::av_samples_alloc(ps.ConvData, nullptr, channels, capacity, ost.Enc->sample_fmt, 0) < 0) {
    lib::av_freep(&ps.ConvData);
    throw FFmpegException("Out of memory in do_audio_out");
  }
  ps.ConvCapacity = capacity;
}

// Writes `samples` samples of silence in the encoder's format into the FIFO.
static void WriteSilence(TOutputStream& ost, int64_t samples) {
  TStreamPathState& ps = StreamPathState(ost);
  const int channels = ost.Enc->ch_layout.nb_channels;
  while (samples > 0) {
    // Silence goes out in chunks no larger than the buffer, which is grown to at least
    // min(remaining, 65536) samples. For example, 100000 samples with a fresh buffer are written
    // as 65536 and then 34464.
    GrowConversionBuffer(ost, std::min<int64_t>(samples, 65536));
    const int n = int(std::min<int64_t>(samples, ps.ConvCapacity));
    lib::av_samples_set_silence(ps.ConvData, 0, n, channels, ost.Enc->sample_fmt);
    if (lib::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(ps.ConvData), n) < n)
      throw FFmpegException("av_fifo_realloc2() failed");
    samples -= n;
  }
}

// Returns how many input samples to drop from the front of the frame. `inputTime` is the frame's
// position in seconds, measured from the start time.
int TAudioPath::Synchronise(TOutputStream& ost, TInputStream& ist, const AVFrame* frame, int64_t pts) {
  const int outRate = ost.Enc->sample_rate;
  const int inRate = frame->sample_rate;
  TStreamPathState& ps = StreamPathState(ost);
  int skip = 0;
  const double inputTime = double(pts - task_.opt_.StartTime) / 1000000.0;
  // Method 0 never corrects anything. It only moves the output clock so that the samples already
  // buffered end exactly at this frame's timestamp.
  if (task_.opt_.AudioSyncMethod == 0) {
    ost.SyncOpts =
        double(std::llround(inputTime * outRate) - FifoSamples(ost) - ResamplerDelay(ost, outRate));
    return 0;
  }
  // `delta` is where the frame should start, in output samples, minus where the output clock will
  // actually place it: SyncOpts plus the FIFO contents plus the resampler delay. `idelta`
  // expresses the same gap in input samples. For example, at 48000 Hz out and 44100 Hz in, a delta
  // of -480 gives an idelta of -441.
  const double delta =
      inputTime * outRate - ost.SyncOpts - double(FifoSamples(ost)) - double(ResamplerDelay(ost, outRate));
  const double idelta = delta * inRate / outRate;
  // Gaps of 50 output samples or less are left alone, and a NaN delta also returns here.
  if (!(std::fabs(delta) > kSyncTolerance)) return 0;
  // A hard correction is used at stream start, or when the gap exceeds the drift threshold in
  // seconds times the output rate. A threshold of 0.1 at 48000 Hz is 4800 samples.
  if (ist.IsStart || std::fabs(delta) > task_.opt_.AudioDriftThreshold * outRate) {
    if (idelta < 0) {
      // When audio arrives late, input samples are dropped, capped at the frame length: an idelta
      // of -441 skips 441 samples.
      skip = int(std::min<double>(-std::trunc(idelta), frame->nb_samples));
      if (task_.Verbose > 2)
        LogFmt(&task_, llVerbose, "discarding %d audio samples", int(std::trunc(-delta)));
      ist.IsStart = false;
    } else if (delta >= 1) {
      // When audio arrives early, trunc(delta) output samples of silence go into the FIFO ahead of
      // this frame's samples.
      const int64_t silence = int64_t(std::trunc(delta));
      WriteSilence(ost, silence);
      ist.IsStart = false;
      if (task_.Verbose > 2) LogFmt(&task_, llVerbose, "adding %d audio samples of silence", int(silence));
    }
  } else if (task_.opt_.AudioSyncMethod > 1 && ost.Resampler) {
    // The soft correction is capped at ±AudioSyncMethod samples. With method 100 and a delta of
    // 250, 100 samples are compensated over the next outRate samples. A refusal by the resampler
    // is reported once per stream.
    const int comp =
        int(std::clamp<double>(std::trunc(delta), -task_.opt_.AudioSyncMethod, task_.opt_.AudioSyncMethod));
    if (task_.Verbose > 2)
      LogFmt(&task_, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp,
             outRate);
    // Spread the correction over one second of output.
    if (lib::swr_set_compensation(ost.Resampler.get(), comp, outRate) < 0 && !ps.SyncWarned) {
      ps.SyncWarned = true;
      Log(&task_, llWarning, "Audio drift compensation is not possible for this stream");
    }
  }
  return skip;
}

// Empty, rate-less or channel-less frames are dropped. The FIFO is created on first use in the
// encoder's format with room for 1024 samples, and later writes grow it.
void TAudioPath::Out(TOutputFile& of, TOutputStream& ost, TInputStream& ist, const TStageItem& item) {
  AVFrame* frame = item.Frame;
  AVCodecContext* enc = ost.Enc.get();
  if (!frame || frame->nb_samples <= 0) return;
  if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return;  // nothing usable
  if (frame->nb_samples > kMaxBlockSamples) throw FFmpegException("Buffer sizes too large in do_audio_out");

  if (!ost.Fifo) {
    ost.Fifo.reset(lib::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
    if (!ost.Fifo) throw FFmpegException("av_fifo_alloc fail");
  }
  TStreamPathState& ps = StreamPathState(ost);
  // Conversion is prepared before synchronising, because Synchronise reads the current resampler's
  // delay and applies compensation to that resampler.
  const bool converting = PrepareAudioConversion(ost, frame, task_.opt_.AudioSyncMethod);
  const int skip = Synchronise(ost, ist, frame, item.Pts);  // input samples dropped from the front
  // When the skip covers the whole frame, nothing from it reaches the FIFO.
  if (skip >= frame->nb_samples) return;

  const int channels = frame->ch_layout.nb_channels;
  const uint8_t* in[AV_NUM_DATA_POINTERS + 64] = {};
  // The channel count is checked against the pointer array's size before OffsetPlanes fills it.
  if (channels > AV_NUM_DATA_POINTERS + 64) throw FFmpegException("Buffer sizes too large in do_audio_out");
  OffsetPlanes(frame, skip, in, channels);
  const int count = frame->nb_samples - skip;

  if (converting) {
    // swr_get_out_samples gives an upper bound for `count` new samples plus whatever the resampler
    // already buffers. The extra 16 is a safety margin.
    const int64_t room = lib::swr_get_out_samples(ost.Resampler.get(), count);
    if (room < 0) throw FFmpegException("Buffer sizes too large in do_audio_out");
    GrowConversionBuffer(ost, room + 16);
    const int got = lib::swr_convert(ost.Resampler.get(), ps.ConvData, ps.ConvCapacity, in, count);
    if (got < 0) {
      // With ExitOnError unset, a failed conversion loses only this frame's samples.
      if (task_.opt_.ExitOnError) throw FFmpegException("av_audio_convert() failed");
      Log(&task_, llError, "av_audio_convert() failed");
      return;
    }
    if (got > 0 && lib::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(ps.ConvData), got) < got)
      throw FFmpegException("av_fifo_realloc2() failed");
  } else {
    if (lib::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(in)), count) <
        count)
      throw FFmpegException("av_fifo_realloc2() failed");
  }
  // Without `last`, only whole encoder frames leave the FIFO, and any remainder waits for the next
  // frame or for Flush.
  EncodeFifo(of, ost, false);
}

// Hands whole encoder frames from the FIFO to the encoder; at the end of the
// stream (last) also the rest. Encoders that take any frame size get all
// that is there at once.
void TAudioPath::EncodeFifo(TOutputFile& of, TOutputStream& ost, bool last) {
  AVCodecContext* enc = ost.Enc.get();
  TStreamPathState& ps = StreamPathState(ost);
  // A frame size of 1 or less, or the variable-size capability, means the encoder takes any size.
  // Such frames are capped at 2^20 samples each. With a fixed size of 1152 and 3000 samples
  // buffered, two frames go out and 696 samples remain.
  const bool variable =
      enc->frame_size <= 1 || (enc->codec && (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
  const int frameSize = variable ? 0 : enc->frame_size;
  // One scratch frame per stream is reused. Each pass gives it fresh buffers, clones it into an
  // owned frame for the writer, and then unreferences it.
  if (!ps.AudioFrame) {
    ps.AudioFrame.reset(lib::av_frame_alloc());
    if (!ps.AudioFrame) throw FFmpegException("Out of memory in do_audio_out");
  }
  const AVRational sampleBase{1, enc->sample_rate};
  for (;;) {
    const int available = lib::av_audio_fifo_size(ost.Fifo.get());
    int n;
    if (frameSize > 0) {
      if (available >= frameSize)
        n = frameSize;
      else if (last && available > 0)
        n = available;  // the library pads the last frame where the encoder needs it
      else
        break;
    } else {
      if (available <= 0) break;
      n = std::min(available, 1 << 20);
    }
    AVFrame* f = ps.AudioFrame.get();
    lib::av_frame_unref(f);
    f->nb_samples = n;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    if (lib::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 || lib::av_frame_get_buffer(f, 0) < 0)
      throw FFmpegException("Out of memory in do_audio_out");
    if (lib::av_audio_fifo_read(ost.Fifo.get(), reinterpret_cast<void**>(f->extended_data), n) < n)
      throw FFmpegException("Audio encoding failed");
    // SyncOpts counts output samples, so it is rescaled from 1/sample_rate to the encoder time
    // base: 96000 at 48 kHz becomes 2000 in a 1/1000 base. It is then advanced by `n`, so it
    // always holds the position of the next sample to encode.
    f->pts = lib::av_rescale_q(std::llround(ost.SyncOpts), sampleBase, enc->time_base);
    av::Frame owned(lib::av_frame_clone(f));
    lib::av_frame_unref(f);
    if (!owned) throw FFmpegException("Out of memory in do_audio_out");
    ost.SyncOpts += n;
    writer_.Encode(of, ost, std::move(owned));
  }
}

// Flush drains the resampler with null input, and then encodes everything left in the FIFO,
// including a final partial frame.
void TAudioPath::Flush(TOutputFile& of, TOutputStream& ost) {
  if (!ost.Enc || !ost.Fifo) return;
  TStreamPathState& ps = StreamPathState(ost);
  if (ost.Resampler && ps.Converting) {
    GrowConversionBuffer(ost, 4096);
    int got;
    while ((got = lib::swr_convert(ost.Resampler.get(), ps.ConvData, ps.ConvCapacity, nullptr, 0)) > 0) {
      if (lib::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(ps.ConvData), got) < got)
        throw FFmpegException("av_fifo_realloc2() failed");
    }
  }
  EncodeFifo(of, ost, true);
}

// A volume of 256 leaves samples unchanged: integer formats are multiplied and shifted right by 8
// with rounding, for example s16 1000 at volume 512 becomes 2000. U8 is scaled around its centre
// of 128, and float formats are clamped to ±1. av_get_packed_sample_fmt lets planar formats share
// one case per sample type, with one plane per channel. Other formats, and frames that cannot be
// made writable, are left unchanged.
void ApplyVolume(AVFrame* frame, int volume) {
  AVSampleFormat fmt = AVSampleFormat(frame->format);
  int channels = frame->ch_layout.nb_channels;
  bool planar = lib::av_sample_fmt_is_planar(fmt);
  int planes = planar ? channels : 1;
  int count = planar ? frame->nb_samples : frame->nb_samples * channels;
  if (lib::av_frame_make_writable(frame) < 0) return;
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = frame->extended_data[p];
    switch (lib::av_get_packed_sample_fmt(fmt)) {
      case AV_SAMPLE_FMT_U8:
        for (int i = 0; i < count; ++i) {
          int v = ((int(data[i]) - 128) * volume + 128) >> 8;
          data[i] = uint8_t(std::clamp(v, -128, 127) + 128);
        }
        break;
      case AV_SAMPLE_FMT_S16: {
        auto* s = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = int16_t(std::clamp((int(s[i]) * volume + 128) >> 8, -32768, 32767));
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* s = reinterpret_cast<int32_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = int32_t(std::clamp<int64_t>((int64_t(s[i]) * volume + 128) >> 8, INT32_MIN, INT32_MAX));
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* s = reinterpret_cast<float*>(data);
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * float(volume) / 256.0f, -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* s = reinterpret_cast<double*>(data);
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * double(volume) / 256.0, -1.0, 1.0);
        break;
      }
      default:
        break;
    }
  }
}
