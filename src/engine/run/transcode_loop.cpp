// The transcoding run: reads packets from the inputs in output-time order,
// corrects their timestamps, decodes them for the encoding outputs or copies
// them into the copying outputs, reports progress, and at the end flushes
// decoders and encoders and writes the trailers. What the reading side
// produces reaches the outputs as stage items (stage_pipeline.h): at once,
// or through the queue to the output side when the run overlaps its stages
// (stage_run.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/output_paths.h"
#include "engine/run/stage_pipeline.h"
#include "engine/run/transcode_run.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};
constexpr int kNoPacketSleepMicroseconds = 10000;

// The end of a packet just read, µs from the file's start; kNoTime when it
// carries no time.
int64_t PacketEnd(const AVFormatContext* ctx, const AVPacket* pkt) {
  const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (t == AV_NOPTS_VALUE || pkt->stream_index < 0 || unsigned(pkt->stream_index) >= ctx->nb_streams)
    return kNoTime;
  const AVRational tb = ctx->streams[pkt->stream_index]->time_base;
  int64_t end = lib::av_rescale_q(t + std::max<int64_t>(pkt->duration, 0), tb, kMicroseconds);
  if (ctx->start_time != AV_NOPTS_VALUE) end -= ctx->start_time;
  return end;
}

// The picture encoder's macroblock tree reads memory that it allocated
// but never wrote, so its choices, and the file, would follow whatever the
// heap held there before: that depends on the thread feeding the encoder
// and on the timing of the other threads, and an overlapped run would not
// write the one-thread run's bytes. From the first run on, every
// allocation of the C library comes filled with zeros, as fresh memory
// from the system does. (Other allocators, as the sanitizers', keep their
// own filling.)
void ZeroFillAllocations() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_PERTURB, 0xff); });  // allocations get the complement, 0
#endif
}

}  // namespace

void TCustomFFmpeg::Transcode() {
  ZeroFillAllocations();
  // Only the quiet-machine check of an overlapped run reads it.
  run_.Began = OverlapStages && HelperClass == THelperClass::IdleWhenQuiet ? LoadSource.Sample()
                                                                           : platform::TCpuSample();
  // However the run ends, its working state goes and its outcome stays
  // with the task (run_end.cpp).
  TRun run(*this);
  run.Execute();
}

void TRun::Execute() {
  mapper_.MapStreams();
  outcome_.Overlapped = CanOverlap();
  mapper_.OpenCodecs(outcome_.Overlapped);

  report_.Start();
  task_.run_.NoPacketCount = 0;
  for (TInputFile& f : task_.inputFiles_) f.NoPacket = false;
  task_.run_.Packet = av::NewPacket();
  // Made now, before a second thread may reach it.
  TaskPathState(task_.run_);

  if (outcome_.Overlapped)
    RunOverlapped();
  else
    ReadInputs();

  const std::string failure = FinishOutputs();
  report_.Print(-1, true);
  task_.CloseCodecs();
  NoteEarlyInputEnds();
  if (!failure.empty()) throw FFmpegException(failure);
}

int TRun::InputIndex(const TInputStream& ist) const { return int(&ist - task_.run_.InputStreams.data()); }

int TRun::NextInputFile(bool overlapped) const {
  const TOptionState& o = task_.opt_;
  double minInput = 1e100, minOutput = 1e100;
  int fileIndex = -1;
  for (auto& entry : task_.outputStreams_) {
    const TOutputStream& ost = *entry;
    const TInputStream& ist = task_.run_.InputStreams[size_t(ost.SourceIndex)];
    const TInputFile& file = task_.inputFiles_[size_t(ist.FileIndex)];
    if (ist.PastRecordingTime || file.NoPacket) continue;
    if (!file.Eof) {
      const double inputTime = double(ist.Pts);
      if (inputTime < minInput) {
        minInput = inputTime;
        if (o.InputSync || overlapped) fileIndex = ist.FileIndex;
      }
      if (!overlapped && ost.CurrentTime < minOutput) {
        minOutput = ost.CurrentTime;
        if (!o.InputSync) fileIndex = ist.FileIndex;
      }
    }
    if (overlapped) continue;
    int kind = ost.Type == AVMEDIA_TYPE_SUBTITLE ? 3 : int(ost.Type);
    if (kind >= 0 && kind < 4 && ost.FrameNumber >= o.MaxFrames[kind]) return -1;
  }
  return fileIndex;
}

void TRun::NoteReadEnd(TInputFile& file, const AVPacket* pkt) {
  const int64_t packetEnd = PacketEnd(file.Ctx.get(), pkt);
  if (packetEnd != kNoTime && (file.ReadEnd == kNoTime || packetEnd > file.ReadEnd)) file.ReadEnd = packetEnd;
  if (packetEnd != kNoTime && size_t(pkt->stream_index) < file.StreamReadEnd.size()) {
    int64_t& streamEnd = file.StreamReadEnd[size_t(pkt->stream_index)];
    if (streamEnd == kNoTime || packetEnd > streamEnd) streamEnd = packetEnd;
  }
}

void TRun::CorrectTimestamps(TInputFile& file, TInputStream& ist, AVPacket* pkt) {
  const TOptionState& o = task_.opt_;
  AVRational tb = ist.St->time_base;
  if (file.TsOffset) {
    int64_t offset = lib::av_rescale_q(file.TsOffset, kMicroseconds, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
  }
  double scale = pkt->stream_index < int(file.TsScale.size()) ? file.TsScale[size_t(pkt->stream_index)] : 0.0;
  if (scale != 0) {
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(double(pkt->pts) * scale);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(double(pkt->dts) * scale);
  }
  // Timestamp jumps of formats that allow them are taken out of the file's offset.
  if (pkt->dts != AV_NOPTS_VALUE && ist.NextPts != kNoTime && (file.Ctx->iformat->flags & AVFMT_TS_DISCONT)) {
    int64_t dtsUs = lib::av_rescale_q(pkt->dts, tb, kMicroseconds);
    int64_t delta = dtsUs - ist.NextPts;
    if ((std::llabs(delta) > int64_t(double(o.DtsDeltaThreshold) * AV_TIME_BASE) || dtsUs + 1 < ist.Pts) &&
        !o.CopyTs) {
      file.TsOffset -= delta;
      int64_t shift = lib::av_rescale_q(delta, kMicroseconds, tb);
      pkt->dts -= shift;
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
      if (task_.Verbose > 2)
        LogFmt(&task_, llVerbose, "timestamp discontinuity %lld, new offset= %lld", (long long)delta,
               (long long)file.TsOffset);
    }
  }
  // A packet whose presentation time is already past a jump that its
  // decoding time has not reached keeps its usual distance to the latter.
  if ((file.Ctx->iformat->flags & AVFMT_TS_DISCONT) && !o.CopyTs && pkt->pts != AV_NOPTS_VALUE &&
      pkt->dts != AV_NOPTS_VALUE) {
    int64_t gap = pkt->pts - pkt->dts;
    if (std::llabs(lib::av_rescale_q(gap, tb, kMicroseconds)) >
        int64_t(double(o.DtsDeltaThreshold) * AV_TIME_BASE))
      pkt->pts = pkt->dts + ist.PtsDtsGap;
    else
      ist.PtsDtsGap = gap;
  }
}

void TRun::ReadInputs() {
  const TOptionState& o = task_.opt_;
  AVPacket* pkt = task_.run_.Packet.get();
  // Beside an output side of its own, this side reads nothing of the
  // outputs: the run then has one input and no limits that count output.
  const bool overlapped = stageQueue_ != nullptr;

  while (!task_.StopRequested()) {
    // A paused task waits here, holding no lock. Beside an output side, this
    // side halts when the queue is full instead: the output side pauses,
    // and a failure there ends this side at once.
    if (!overlapped) task_.SafePoint();
    if (task_.StopRequested()) break;

    const int fileIndex = NextInputFile(overlapped);
    if (fileIndex < 0) {
      if (task_.run_.NoPacketCount) {
        task_.run_.NoPacketCount = 0;
        for (TInputFile& f : task_.inputFiles_) f.NoPacket = false;
        lib::av_usleep(kNoPacketSleepMicroseconds);
        continue;
      }
      break;
    }

    if (!overlapped && o.LimitFileSize && !task_.outputFiles_.empty() && task_.outputFiles_[0].Ctx->pb &&
        lib::avio_seek(task_.outputFiles_[0].Ctx->pb, 0, SEEK_CUR) > o.LimitFileSize)
      break;

    TInputFile& file = task_.inputFiles_[size_t(fileIndex)];
    int ret = lib::av_read_frame(file.Ctx.get(), pkt);
    if (ret == AVERROR(EAGAIN)) {
      file.NoPacket = true;
      ++task_.run_.NoPacketCount;
      continue;
    }
    if (ret < 0) {
      file.Eof = true;
      if (o.Shortest) break;
      continue;
    }
    task_.run_.NoPacketCount = 0;
    for (TInputFile& f : task_.inputFiles_) f.NoPacket = false;
    NoteReadEnd(file, pkt);

    if (o.PktDump)
      lib::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, o.HexDump, file.Ctx->streams[pkt->stream_index]);

    bool keep = pkt->stream_index < file.StreamCount &&
                !task_.run_.InputStreams[size_t(file.FirstStream + pkt->stream_index)].Idle;
    if (keep) {
      TInputStream& ist = task_.run_.InputStreams[size_t(file.FirstStream + pkt->stream_index)];
      CorrectTimestamps(file, ist, pkt);
      if (o.RecordingTime != kUnlimitedTime && pkt->pts != AV_NOPTS_VALUE &&
          lib::av_compare_ts(pkt->pts, ist.St->time_base, o.RecordingTime + o.StartTime, kMicroseconds) >=
              0) {
        ist.PastRecordingTime = true;
      } else if (ProcessPacket(ist, pkt) < 0) {
        std::string text = Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                  lib::av_get_media_type_string(ist.St->codecpar->codec_type));
        lib::av_packet_unref(pkt);
        if (o.ExitOnError) throw FFmpegException(text);
        if (task_.Verbose >= 0) Log(&task_, llVerbose, text);
        continue;
      }
    }
    lib::av_packet_unref(pkt);
    if (!overlapped) report_.IfDue(fileIndex);
  }

  // Whatever the decoders and encoders still hold goes out, also after a
  // stop; a quick stop leaves it and only closes the files properly.
  for (TInputStream& ist : task_.run_.InputStreams) {
    if (task_.skipFlush_) break;
    if (ist.DecodingNeeded && !ist.Flushed) ProcessPacket(ist, nullptr);
  }
}

int TRun::ProcessPacket(TInputStream& ist, const AVPacket* pkt) {
  const TOptionState& o = task_.opt_;
  AVRational tb = ist.St->time_base;
  AVMediaType type = ist.St->codecpar->codec_type;
  int index = InputIndex(ist);
  if (ist.NextPts == kNoTime) ist.NextPts = ist.Pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = lib::av_rescale_q(pkt->dts, tb, kMicroseconds);
  ist.Pts = ist.NextPts;

  if (ist.DecodingNeeded && ist.DecoderOpen) {
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      if (pkt && DecodeSubtitle(ist, pkt) < 0) return -1;
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      if (DecodeFrames(ist, pkt) < 0) return -1;
    }
  } else if (pkt) {
    AdvanceUndecoded(ist, pkt);
  }

  if (pkt && (o.StartTime == 0 || ist.Pts >= o.StartTime)) {
    const bool copied =
        std::any_of(task_.outputStreams_.begin(), task_.outputStreams_.end(),
                    [&](const auto& ost) { return ost->SourceIndex == index && ost->StreamCopy; });
    if (copied) {
      TStageItem item;
      item.Kind = TStageKind::CopiedPacket;
      item.Input = index;
      item.Packet = const_cast<AVPacket*>(pkt);
      item.Pts = ist.Pts;
      Emit(item);
    }
  }

  if (!pkt) {
    // End of stream: what the filter graph holds, then what the output
    // paths and encoders hold.
    if (type == AVMEDIA_TYPE_VIDEO && ist.DecodingNeeded) DeliverFilteredPictures(ist, true);
    TStageItem item;
    item.Kind = TStageKind::StreamEnd;
    item.Input = index;
    item.Pts = ist.Pts;
    Emit(item);
    ist.Flushed = true;
  }
  return 0;
}

int TRun::DecodeSubtitle(TInputStream& ist, const AVPacket* pkt) {
  const TOptionState& o = task_.opt_;
  const int index = InputIndex(ist);
  AVSubtitle sub{};
  int got = 0;
  av::Packet copy(lib::av_packet_clone(pkt));
  int ret = copy ? lib::avcodec_decode_subtitle2(ist.Dec, &sub, &got, copy.get()) : AVERROR(ENOMEM);
  copy.reset();
  if (ret < 0) return -1;
  if (got) {
    const av::SubtitleRects rects(&sub);
    if (o.StartTime == 0 || ist.Pts >= o.StartTime) {
      TStageItem item;
      item.Kind = TStageKind::Subtitle;
      item.Input = index;
      item.Pts = ist.Pts;
      Emit(item, &sub);
    }
  }
  return 0;
}

int TRun::DecodeFrames(TInputStream& ist, const AVPacket* pkt) {
  int ret = lib::avcodec_send_packet(ist.Dec, pkt);
  if (ret < 0 && ret != AVERROR_EOF && pkt) return -1;
  if (!ist.DecodedFrame) ist.DecodedFrame = av::NewFrame();
  int frames = 0;
  while (true) {
    ret = lib::avcodec_receive_frame(ist.Dec, ist.DecodedFrame.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return -1;
    if (++frames == 2 && (task_.Verbose > 1 || (!ist.WarnedMultipleFrames && task_.Verbose > 0))) {
      LogFmt(&task_, llError, "Multiple frames in a packet from stream %d", ist.StreamIndex);
      ist.WarnedMultipleFrames = true;
    }
    HandleDecodedFrame(ist, ist.DecodedFrame.get());
    lib::av_frame_unref(ist.DecodedFrame.get());
  }
  return 0;
}

void TRun::AdvanceUndecoded(TInputStream& ist, const AVPacket* pkt) {
  const AVRational tb = ist.St->time_base;
  const AVMediaType type = ist.St->codecpar->codec_type;
  int64_t duration = 0;
  const AVCodecParameters* par = ist.St->codecpar;
  if (pkt->duration > 0)
    duration = lib::av_rescale_q(pkt->duration, tb, kMicroseconds);
  else if (type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
    duration = int64_t(par->frame_size) * AV_TIME_BASE / par->sample_rate;
  else if (type == AVMEDIA_TYPE_VIDEO && ist.St->avg_frame_rate.num > 0)
    duration = lib::av_rescale_q(1, AVRational{ist.St->avg_frame_rate.den, ist.St->avg_frame_rate.num},
                                 kMicroseconds);
  ist.NextPts += duration;
}

void TRun::HandleDecodedFrame(TInputStream& ist, AVFrame* frame) {
  const TOptionState& o = task_.opt_;
  AVMediaType type = ist.St->codecpar->codec_type;
  // The frame's own time when it has one, else the running clock.
  int64_t ts = frame->best_effort_timestamp;
  if (ts != AV_NOPTS_VALUE)
    ist.Pts = lib::av_rescale_q(ts, ist.St->time_base, kMicroseconds);
  else
    ist.Pts = ist.NextPts;
  int64_t duration = 0;
  if (type == AVMEDIA_TYPE_AUDIO) {
    if (frame->sample_rate > 0) duration = int64_t(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
  } else if (frame->pkt_duration > 0) {
    duration = lib::av_rescale_q(frame->pkt_duration, ist.St->time_base, kMicroseconds);
  } else if (ist.St->avg_frame_rate.num > 0) {
    duration = lib::av_rescale_q(1, AVRational{ist.St->avg_frame_rate.den, ist.St->avg_frame_rate.num},
                                 kMicroseconds);
  }
  ist.NextPts = ist.Pts + duration;

  if (type == AVMEDIA_TYPE_VIDEO) {
    ist.Quality = frame->quality;
    video_.PreProcess(ist, frame);
  } else if (o.AudioVolume != 256) {
    ApplyVolume(frame, o.AudioVolume);
  }
  if (o.RateEmu) {
    int64_t now = lib::av_gettime() - ist.Start;
    if (ist.Pts - now > 1000) lib::av_usleep(unsigned((ist.Pts - now)));
  }
  if (o.StartTime != 0 && ist.Pts < o.StartTime) return;

  if (type == AVMEDIA_TYPE_VIDEO && ist.FilterIn && ist.FilterOut) {
    if (lib::av_buffersrc_add_frame_flags(ist.FilterIn, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
    DeliverFilteredPictures(ist, false);
    return;
  }
  // A frame without its rate has the decoder's.
  if (type == AVMEDIA_TYPE_AUDIO && frame->sample_rate <= 0 && ist.Dec)
    frame->sample_rate = ist.Dec->sample_rate;
  TStageItem item;
  item.Kind = type == AVMEDIA_TYPE_VIDEO ? TStageKind::Picture : TStageKind::Samples;
  item.Input = InputIndex(ist);
  item.Frame = frame;
  item.Pts = ist.Pts;
  item.FrameNumber = task_.run_.HookFrameNumber;
  item.Quality = ist.Quality;
  Emit(item);
}

void TRun::DeliverFilteredPictures(TInputStream& ist, bool flush) {
  if (!ist.FilterIn || !ist.FilterOut) return;
  // End of the stream at the end of the last picture (not at its start,
  // which would cut its time short for filters that fill time): the graph
  // gives up what it still holds.
  if (flush) {
    const int ret = ist.NextPts != kNoTime
                        ? lib::av_buffersrc_close(
                              ist.FilterIn,
                              lib::av_rescale_q(ist.NextPts, AVRational{1, AV_TIME_BASE}, ist.St->time_base),
                              AV_BUFFERSRC_FLAG_PUSH)
                        : lib::av_buffersrc_add_frame_flags(ist.FilterIn, nullptr, 0);
    if (ret < 0) return;
  }
  if (!ist.FilterFrame) ist.FilterFrame = av::NewFrame();
  const int index = InputIndex(ist);
  AVFrame* picture = ist.FilterFrame.get();
  while (lib::av_buffersink_get_frame(ist.FilterOut, picture) >= 0) {
    const AVRational sinkTb = lib::av_buffersink_get_time_base(ist.FilterOut);
    if (picture->pts != AV_NOPTS_VALUE)
      ist.Pts = lib::av_rescale_q(picture->pts, sinkTb, AVRational{1, AV_TIME_BASE});
    TStageItem item;
    item.Kind = TStageKind::Picture;
    item.Input = index;
    item.Frame = picture;
    item.Pts = ist.Pts;
    item.FrameNumber = task_.run_.HookFrameNumber;
    item.Quality = ist.Quality;
    item.Filtered = true;
    const av::FrameRefs refs(picture);  // dropped after the hand-over, also on a failure
    Emit(item);
  }
}
