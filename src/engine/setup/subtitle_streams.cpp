// The subtitle streams of an output whose subtitles nobody chose: every
// subtitle track of the inputs goes along as far as the container holds it
// (copied, or a text track re-encoded to a text format the container
// takes), and a track it cannot hold is left out with one log line. A
// subtitle track is optional: it never makes a conversion fail.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/setup/output_open.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

bool IsTextSubtitle(AVCodecID id) {
  const AVCodecDescriptor* descriptor = lib::avcodec_descriptor_get(id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
}

// Whether the muxer holds the codec, as it answers itself; a few muxers
// give no answer, and of those only what they are known to carry counts.
bool MuxerHolds(const AVOutputFormat* fmt, AVCodecID id) {
  const int answer = lib::avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL);
  if (answer >= 0) return answer == 1;
  const std::string name = fmt->name;
  // The program-stream muxers (".vob" files get the svcd one) carry DVD
  // subtitles as private streams.
  if (id == AV_CODEC_ID_DVD_SUBTITLE)
    return name == "mpeg" || name == "vob" || name == "dvd" || name == "svcd";
  if (id == AV_CODEC_ID_DVB_SUBTITLE) return name == "mpegts";
  return false;
}

// The text subtitle encoder for the muxer: its own subtitle codec first,
// then the common text formats.
const AVCodec* TextEncoderFor(const AVOutputFormat* fmt) {
  const AVCodecID candidates[] = {fmt->subtitle_codec, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_ASS,
                                  AV_CODEC_ID_SUBRIP, AV_CODEC_ID_WEBVTT};
  for (const AVCodecID id : candidates) {
    if (id == AV_CODEC_ID_NONE || !IsTextSubtitle(id) || !MuxerHolds(fmt, id)) continue;
    const AVCodec* encoder = lib::avcodec_find_encoder(id);
    if (encoder && !(encoder->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return encoder;
  }
  return nullptr;
}

}  // namespace

void TOutputCreator::AddSubtitleStreams(int outputFile, bool join) {
  TOptionState& o = task_.opt_;
  const AVOutputFormat* fmt = task_.outputFiles_[size_t(outputFile)].Ctx->oformat;
  bool pictures = false;
  for (const auto& ost : task_.outputStreams_)
    if (ost->FileIndex == outputFile && ost->Type == AVMEDIA_TYPE_VIDEO) pictures = true;

  // The tracks the stream maps name, in their order, else every track of
  // the inputs this output takes (the first one of a join).
  std::vector<std::pair<int, int>> sources;
  auto isSubtitle = [&](int f, int i) {
    if (f < 0 || f >= int(task_.inputFiles_.size()) || i < 0 ||
        i >= int(task_.inputFiles_[size_t(f)].Ctx->nb_streams))
      return false;
    const AVStream* st = task_.inputFiles_[size_t(f)].Ctx->streams[i];
    return st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && st->discard != AVDISCARD_ALL;
  };
  if (!o.StreamMaps.empty()) {
    for (const TStreamMap& m : o.StreamMaps)
      if (isSubtitle(m.File, m.Stream)) sources.emplace_back(m.File, m.Stream);
  } else {
    const size_t inspected = join ? std::min<size_t>(1, task_.inputFiles_.size()) : task_.inputFiles_.size();
    for (size_t f = 0; f < inspected; ++f)
      for (unsigned i = 0; i < task_.inputFiles_[f].Ctx->nb_streams; ++i)
        if (isSubtitle(int(f), int(i))) sources.emplace_back(int(f), int(i));
  }

  for (const auto& [f, i] : sources) {
    const TInputFile& in = task_.inputFiles_[size_t(f)];
    const AVCodecID id = in.Ctx->streams[i]->codecpar->codec_id;
    const std::string what = Format("Subtitle stream #%d.%d (%s)", f, i, lib::avcodec_get_name(id));
    if (!pictures) {
      Log(&task_, llWarning, what + " is left out: the output has no pictures");
      continue;
    }
    const bool copy = MuxerHolds(fmt, id);
    const AVCodec* encoder = nullptr;
    if (!copy && IsTextSubtitle(id)) {
      const AVCodec* forced = size_t(i) < in.ForcedDecoders.size() ? in.ForcedDecoders[size_t(i)] : nullptr;
      if (forced || lib::avcodec_find_decoder(id)) encoder = TextEncoderFor(fmt);
    }
    if (!copy && !encoder) {
      Log(&task_, llWarning, what + Format(" is left out: the %s format cannot hold it", fmt->name));
      continue;
    }
    if (copy)
      o.SubtitleStreamCopy = true;
    else
      o.SubtitleCodecName = std::string(encoder->name);
    NewSubtitleStream(outputFile);
    TOutputStream& ost = *task_.outputStreams_.back();
    ost.SourceFile = f;
    ost.SourceStream = i;
    if (encoder) LogFmt(&task_, llVerbose, "%s is converted to %s", what.c_str(), encoder->name);
  }
}
