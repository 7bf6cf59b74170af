// Targets (option target): container, codecs, picture size, frame rate and
// the rate-control and muxing values that disc players require, for the
// PAL, NTSC or film norm.
#include <cmath>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/option_applier.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

enum TNorm { nmPAL, nmNTSC, nmFILM, nmUnknown };

constexpr const char* kNormFrameRates[] = {"25", "30000/1001", "24000/1001"};

// PAL for 25 frames per second, NTSC for 29.97 and 23.976; rates in
// thousandths of a frame per second.
TNorm NormOfRate(int64_t rate) {
  if (rate == 29970 || rate == 23976) return nmNTSC;
  if (rate == 25000) return nmPAL;
  return nmUnknown;
}

int64_t Thousandths(AVRational r) { return std::llround(double(r.num) * 1000.0 / double(r.den)); }

TNorm NormOfName(const std::string& norm) {
  if (norm == "pal") return nmPAL;
  if (norm == "ntsc") return nmNTSC;
  if (norm == "film") return nmFILM;
  return nmUnknown;
}

// The norm of the pending frame rate, else of the video streams of the
// opened inputs (the first decisive one), else the default.
TNorm GuessNorm(AVRational frameRate, const std::vector<TInputFile>& inputs, const std::string& defaultNorm) {
  TNorm n = NormOfRate(Thousandths(frameRate));
  for (size_t f = 0; n == nmUnknown && f < inputs.size(); ++f) {
    const AVFormatContext* ctx = inputs[f].Ctx.get();
    if (!ctx) continue;
    for (unsigned i = 0; n == nmUnknown && i < ctx->nb_streams; ++i) {
      const AVStream* st = ctx->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      AVRational rate =
          st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) n = NormOfRate(Thousandths(rate));
    }
  }
  if (n == nmUnknown) n = defaultNorm == "film" ? nmFILM : defaultNorm == "ntsc" ? nmNTSC : nmPAL;
  return n;
}

}  // namespace

void TOptionApplier::SetTarget(const std::string& target, const std::string& norm,
                               const std::string& defaultNorm) {
  // An unknown target is reported as such, before the norm is looked for.
  if (target != "vcd" && target != "svcd" && target != "dvd" && target != "dv" && target != "dv50")
    throw FFmpegException("Unknown target type");
  TNorm n = NormOfName(norm);
  if (n == nmUnknown) {
    if (opt_.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    n = GuessNorm(opt_.FrameRate, task_.inputFiles_, defaultNorm);
    if (task_.Verbose > 0) LogFmt(&task_, llVerbose, "Assuming %s for target.", n == nmPAL ? "PAL" : "NTSC");
  }
  ApplyTarget(target, n == nmPAL, kNormFrameRates[n]);
  opt_.TargetApplied = true;

  if ((target == "vcd" || target == "svcd") && opt_.FrameAspectRatio == 0) {
    Log(&task_, llInfo, "Assuming 4:3 for aspect ratio");
    task_.ParseOption("aspect", "4:3");
  } else if (target == "dvd" && opt_.FrameAspectRatio == 0) {
    Log(&task_, llInfo, "Assuming 16:9 for aspect ratio");
    task_.ParseOption("aspect", "16:9");
  }
}

// The container, codecs, size, rate and rate-control values of the target.
void TOptionApplier::ApplyTarget(const std::string& target, bool pal, const char* frameRate) {
  // Values of the libraries' option tables; each must be taken.
  auto generic = [this](const char* name, const std::string& value) {
    if (!SetGenericOption(name, value))
      throw FFmpegException(Format("Target option %s=%s was not accepted", name, value.c_str()));
  };

  if (target == "vcd") {
    SetVideoCodec("mpeg1video");
    SetAudioCodec("mp2");
    task_.ParseOption("f", "vcd");
    task_.ParseOption("s", pal ? "352x288" : "352x240");
    task_.ParseOption("r", frameRate);
    generic("g", pal ? "15" : "18");
    generic("b", "1150000");
    generic("maxrate", "1150000");
    generic("minrate", "1150000");
    generic("bufsize", "327680");
    generic("ab", "224000");
    generic("packetsize", "2324");
    generic("muxrate", "1411200");
    opt_.AudioSampleRate = 44100;
    opt_.AudioChannels = 2;
    opt_.MuxPreload = 0.44f;
  } else if (target == "svcd") {
    SetVideoCodec("mpeg2video");
    SetAudioCodec("mp2");
    task_.ParseOption("f", "svcd");
    task_.ParseOption("s", pal ? "480x576" : "480x480");
    task_.ParseOption("r", frameRate);
    generic("g", pal ? "15" : "18");
    generic("b", "2040000");
    generic("maxrate", "2516000");
    generic("minrate", "0");
    generic("bufsize", "1835008");
    // The scan-offset reservation is a private switch of the MPEG-2 encoder.
    generic("scan_offset", "1");
    generic("ab", "224000");
    generic("packetsize", "2324");
    opt_.AudioSampleRate = 44100;
    if (opt_.AudioChannels == 1) opt_.AudioChannels = 2;
  } else if (target == "dvd") {
    SetVideoCodec("mpeg2video");
    SetAudioCodec("ac3");
    task_.ParseOption("f", "dvd");
    task_.ParseOption("s", pal ? "720x576" : "720x480");
    task_.ParseOption("r", frameRate);
    generic("g", pal ? "15" : "18");
    generic("b", "6000000");
    generic("maxrate", "9000000");
    generic("minrate", "0");
    generic("bufsize", "1835008");
    generic("packetsize", "2048");
    generic("muxrate", "10080000");
    generic("ab", "448000");
    opt_.AudioSampleRate = 48000;
    if (opt_.AudioChannels == 1) opt_.AudioChannels = 2;
  } else {  // dv, dv50
    task_.ParseOption("f", "dv");
    task_.ParseOption("s", pal ? "720x576" : "720x480");
    task_.ParseOption("pix_fmt", target == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    task_.ParseOption("r", frameRate);
    opt_.AudioSampleRate = 48000;
    opt_.AudioChannels = 2;
  }
}
