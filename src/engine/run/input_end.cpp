// Inputs that ended before their stated duration: found after the run from
// where the packets of each input and each of its streams stopped, logged,
// and kept on the task as text and as records.
#include "engine/run/input_end.h"

#include <algorithm>
#include <cstring>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/run/transcode_run.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};

// An input whose packets stop this much before its declared duration ended
// early: at least half a second, and 2 % of long files (stream ends differ
// a little in complete files too). The same holds for a stream against the
// file's last packet.
int64_t EarlyEndTolerance(int64_t duration) { return std::max<int64_t>(500000, duration / 50); }

// How long the file says it is, µs; 0 when it does not say. A duration
// estimated from the bit rate and the file size proves nothing. An AVI
// whose index was lost (cut short) is measured by the demuxer from what
// it found, but its header still counts the frames of the whole file.
int64_t StatedDuration(const AVFormatContext* ctx) {
  int64_t stated = 0;
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0 &&
      ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    stated = ctx->duration;
  if (std::strcmp(ctx->iformat->name, "avi") != 0) return stated;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    const AVRational rate = st->r_frame_rate;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->nb_frames <= 0 || rate.num <= 0 ||
        rate.den <= 0)
      continue;
    stated =
        std::max(stated, lib::av_rescale_q(st->nb_frames, AVRational{rate.den, rate.num}, kMicroseconds));
  }
  return stated;
}

double Seconds(int64_t us) { return double(std::max<int64_t>(us, 0)) / 1e6; }

// The early streams as "video ended at 12.0 s, audio at 30.0 s".
std::string EarlyStreamsText(const TInputEnd& end) {
  std::string text;
  for (const TStreamEnd& s : end.Streams) {
    if (!s.Early) continue;
    text += text.empty() ? Format("%s ended at %.1f s", s.Name.c_str(), Seconds(s.EndUs))
                         : Format(", %s at %.1f s", s.Name.c_str(), Seconds(s.EndUs));
  }
  return text;
}

std::string ChineseStreamName(const TStreamEnd& s) {
  std::string name = s.Video ? "视频" : "音频";
  const size_t number = s.Name.find(" stream ");
  if (number != std::string::npos) name += s.Name.substr(number + 8);
  return name;
}

}  // namespace

std::string InputEndText(const TInputEnd& end) {
  const std::string streams = EarlyStreamsText(end);
  if (end.FileEndedEarly) {
    std::string text = Format("input ended at %.1f s of %.1f s", Seconds(end.EndUs), Seconds(end.StatedUs));
    return streams.empty() ? text : text + " (" + streams + ")";
  }
  return streams + Format(" of %.1f s", Seconds(end.StatedUs));
}

std::string InputEndChineseText(const TInputEnd& end) {
  std::string streams;
  for (const TStreamEnd& s : end.Streams)
    if (s.Early)
      streams +=
          (streams.empty() ? "" : "，") + ChineseStreamName(s) + Format("只到 %.1f 秒", Seconds(s.EndUs));
  const std::string stated = Format("（文件标明 %.1f 秒）", Seconds(end.StatedUs));
  if (end.FileEndedEarly) {
    std::string text = Format("文件不完整，只转换到 %.1f 秒", Seconds(end.EndUs)) + stated;
    return streams.empty() ? text : text + "；" + streams;
  }
  return streams + stated;
}

void TRun::NoteEarlyInputEnds() {
  if (task_.StopRequested()) return;
  for (const TInputFile& file : task_.inputFiles_) {
    const AVFormatContext* ctx = file.Ctx.get();
    if (!file.Eof || file.ReadEnd == kNoTime) continue;
    const int64_t stated = StatedDuration(ctx);
    if (stated <= 0) continue;
    const int64_t tolerance = EarlyEndTolerance(stated);
    TInputEnd end;
    end.FileName = file.FileName;
    end.StatedUs = stated;
    end.EndUs = file.ReadEnd;
    end.FileEndedEarly = file.ReadEnd + tolerance < stated;
    int kinds[2] = {0, 0};
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) ++kinds[type == AVMEDIA_TYPE_VIDEO];
    }
    bool early = end.FileEndedEarly;
    for (size_t i = 0; i < file.StreamReadEnd.size() && i < ctx->nb_streams; ++i) {
      const AVStream* st = ctx->streams[i];
      const AVMediaType type = st->codecpar->codec_type;
      // A cover picture has its one packet at the start.
      if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
          (st->disposition & AV_DISPOSITION_ATTACHED_PIC) || file.StreamReadEnd[i] == kNoTime)
        continue;
      TStreamEnd s;
      s.Index = int(i);
      s.Video = type == AVMEDIA_TYPE_VIDEO;
      s.Name = s.Video ? "video" : "audio";
      if (kinds[s.Video] > 1) s.Name += Format(" stream %d", int(i));
      s.EndUs = file.StreamReadEnd[i];
      s.Early = s.EndUs + tolerance < file.ReadEnd;
      early = early || s.Early;
      end.Streams.push_back(std::move(s));
    }
    if (!early) continue;
    const std::string note = InputEndText(end);
    LogFmt(&task_, llWarning, "%s: %s (the file is cut short or damaged); converted what is there",
           engine::WideToUtf8(file.FileName).c_str(), note.c_str());
    if (!outcome_.InputEndNote.empty()) outcome_.InputEndNote += "; ";
    outcome_.InputEndNote += note;
    outcome_.InputEnds.push_back(std::move(end));
  }
}
