// The option vocabulary of a task: one row per option name (option_table.h).
// ParseOption walks the rows in this order; the first row with the name
// wins and a name without a row goes to SetGenericOption.
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/option_applier.h"
#include "engine/options/option_table.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::FlagValue;
using engine::Format;
using engine::StrToFloat;
using engine::StrToInt;
using engine::StrToInt64;
using engine::TOptionRow;

namespace {

using S = const std::string&;
using T = TCustomFFmpeg;

// Parses with the library's av_parse_time, which yields microseconds. With duration true, "90" and
// "1:30" both give 90000000; with false the value is read as a date. A failing parse (negative
// return) or a result of INT64_MIN throws an FFmpegException that names the option, so a caller
// either gets a value or throws before it changes the task. The timestamp row divides the date
// result by 1000000 and rounds it to whole seconds.
int64_t ParseTime(const std::string& name, const std::string& value, bool duration) {
  int64_t t = 0;
  if (lib::av_parse_time(&t, value.c_str(), duration ? 1 : 0) < 0 || t == INT64_MIN)
    throw FFmpegException(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date",
                                 name.c_str(), value.c_str()));
  return t;
}

}  // namespace

// The handlers reach the task's option state; the rules that take more than
// a line are the option applier's (option_applier.h), the longer handlers
// are named here and the one-line ones are written in their rows.
struct TOptionHandlers {
  // Defined after the handlers. Other code reaches it only through OptionRows(), and its order is
  // the search order of FindOptionRow.
  static const TOptionRow kRows[];

  // Rows flagged kIgnored point here. The value is dropped and only the name is logged at info
  // level, so these options never fail.
  static void Ignored(T& t, S name, S) { Log(&t, llInfo, "Do nothing: option - " + name); }

  // Sets the level on DefaultLogger() rather than on anything in the task, so t is unused.
  static void LogLevel(T&, S, S value) {
    try {
      DefaultLogger().SetLogLevelByName(value);
    } catch (const std::invalid_argument& e) {
      // A name that is no level is read as a number and fails as one.
      throw FFmpegException(e.what());
    }
  }

  // An empty value keeps the format that was set before. ApplyInputOptions and
  // ApplyOutputRecordFields pass the record's format here even when the record leaves it empty, so
  // a format from the option text survives. "pgmyuv" is stored as image2 with PgmyuvCompat set.
  static void FileFormat(T& t, S, S value) {
    if (value.empty()) return;
    if (value == "pgmyuv") {
      t.opt_.FileFormat = "image2";
      t.opt_.PgmyuvCompat = true;
      Log(&t, llInfo, "pgmyuv format is deprecated, use image2");
    } else {
      t.opt_.FileFormat = value;
    }
  }

  static void MetaDataMap(T& t, S, S value) {
    // The count is checked before parsing, so at most fileCapacity_ entries are kept. strtol with
    // base 0 also accepts hex and octal. The one character after the first number is skipped
    // whatever it is, so "1:0" gives OutFile 1 and InFile 0, and "1" alone gives InFile 0.
    if (int(t.opt_.MetaDataMaps.size()) >= t.fileCapacity_)
      throw FFmpegException(Format("Too many map_meta_data entries (at most %d)", t.fileCapacity_));
    const char* p = value.c_str();
    char* end = nullptr;
    TMetaDataMap m;
    m.OutFile = int32_t(std::strtol(p, &end, 0));
    if (*end) ++end;
    m.InFile = int32_t(std::strtol(end, &end, 0));
    t.opt_.MetaDataMaps.push_back(m);
  }

  static void RecordingTime(T& t, S name, S value) {
    // TotalDuration is set together with RecordingTime, in the same way ApplyOutputRecordFields
    // does for the record's value.
    t.opt_.RecordingTime = ParseTime(name, value, true);
    t.TotalDuration = t.opt_.RecordingTime;
  }

  // "stream:scale" for the input opened next.
  static void TsScale(T& t, S, S value) {
    // "1:0.5" gives stream 1 and scale 0.5, and a missing scale parses as 0.0. The row index is
    // the number of inputs already opened, so the scale applies to the input opened next.
    const char* p = value.c_str();
    char* end = nullptr;
    long stream = std::strtol(p, &end, 0);
    if (*end) ++end;
    double scale = std::strtod(end, nullptr);
    // The index is checked only after both numbers are read. Anything outside 0 to kMaxStreams-1
    // throws before the table is touched.
    if (stream < 0 || stream >= kMaxStreams)
      throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
    std::vector<std::vector<double>>& scales = t.opt_.InputTsScale;
    size_t file = t.inputFiles_.size();
    // Growing the table adds a row of kMaxStreams zeros for every file up to this one, so files
    // without itsscale keep 0.0 for each stream.
    if (scales.size() <= file) scales.resize(file + 1, std::vector<double>(kMaxStreams, 0.0));
    scales[file][size_t(stream)] = scale;
  }

  static void Metadata(T& t, S, S value) {
    // The split is at the first '=', so "title=a=b" stores key "title" and value "a=b". Pairs are
    // appended, so a repeated key keeps both entries.
    size_t eq = value.find('=');
    if (eq == std::string::npos) throw FFmpegException("Missing =");
    t.opt_.Metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  }

  // "[pal-|ntsc-|film-]vcd|svcd|dvd|dv|dv50"; without a norm it is guessed.
  static void Target(T& t, S, S value) {
    // The value is trimmed before the prefix test, and at most one prefix is stripped. "pal-dvd"
    // gives norm "pal" and target "dvd", while "dvd" gives norm "auto".
    std::string target = engine::Trim(value);
    std::string norm = "auto";
    for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
      std::string p = prefix;
      if (target.compare(0, p.size(), p) == 0) {
        norm = p.substr(0, p.size() - 1);
        target = target.substr(p.size());
        break;
      }
    }
    // The third argument is fixed to "ntsc" here. ApplyOutputOptions instead passes "pal" or
    // "ntsc" taken from the record's TargetDefaultNorm.
    TOptionApplier(t).SetTarget(target, norm, "ntsc");
  }

  // Decoder and encoder threads of the streams that follow; 0 = automatic.
  static void Threads(T& t, S, S value) {
    // Non-numeric text is handled by StrToInt itself. Only negative counts are refused here, and 0
    // is kept as the automatic count.
    int32_t n = StrToInt(value);
    if (n < 0) throw FFmpegException(Format("Invalid thread count \"%s\"", value.c_str()));
    t.opt_.Threads = n;
  }

  static void FrameRate(T& t, S, S value) {
    // An empty value keeps the previous rate, which lets ApplyOutputRecordFields pass an empty
    // FrameRate. The library accepts forms such as "25", "30000/1001" or a standard abbreviation.
    // A zero or negative numerator or denominator is refused as well.
    if (value.empty()) return;
    AVRational rate;
    if (lib::av_parse_video_rate(&rate, value.c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
      throw FFmpegException("Incorrect frame rate");
    t.opt_.FrameRate = rate;
  }

  // "list" logs the pixel formats instead.
  static void PixelFormat(T& t, S, S value) {
    // Listing sets no option. Index -1 makes the library write its header line, and enum values
    // without a descriptor are skipped. Trim removes the column padding from the fixed 128-byte
    // buffer.
    if (value == "list") {
      char buffer[128];
      for (int i = -1; i < AV_PIX_FMT_NB; ++i) {
        if (i >= 0 && !lib::av_pix_fmt_desc_get(AVPixelFormat(i))) continue;
        lib::av_get_pix_fmt_string(buffer, sizeof buffer, AVPixelFormat(i));
        Log(&t, llInfo, engine::Trim(buffer));
      }
      return;
    }
    // An unknown name comes back as AV_PIX_FMT_NONE and throws, so this handler stores only
    // formats the library knows.
    AVPixelFormat f = lib::av_get_pix_fmt(value.c_str());
    if (f == AV_PIX_FMT_NONE)
      throw FFmpegException(Format("Unknown pixel format requested: %s", value.c_str()));
    t.opt_.FramePixFmt = f;
  }

  static void QScale(T& t, S, S value) {
    double q = StrToFloat(value);
    // The test is written as a negated range so that NaN fails too. A value of 0 is refused and
    // 255 is accepted.
    if (!(q > 0 && q <= 255)) throw FFmpegException("qscale must be > 0.0 and <= 255");
    t.opt_.VideoQScale = float(q);
  }

  static void Pass(T& t, S, S value) {
    int32_t pass = StrToInt(value);
    // Any other value, including 0, throws and leaves DoPass as it was.
    if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
    t.opt_.DoPass = pass;
  }

  static void VStats(T& t, S, S) {
    // The name comes from the local time of day, so 14:05:09 gives "vstats_140509.log".
    // VStatsBesideOutput marks it as a bare name; the vstats_file row clears that flag when it
    // stores a full name.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Written into the output's folder once the run knows it.
    t.opt_.VStatsFileName = Format("vstats_%02d%02d%02d.log", local.tm_hour, local.tm_min, local.tm_sec);
    t.opt_.VStatsBesideOutput = true;
  }

  static void VideoHook(T& t, S, S value) {
    // AddVideoHook reports failure by returning false, and the exception repeats the hook text.
    if (!t.AddVideoHook(value)) throw FFmpegException("Failed to add video hook function: " + value);
  }

  // "index:id" for the stream of that index in the outputs that follow.
  static void StreamId(T& t, S name, S value) {
    size_t colon = value.find(':');
    // Refuses a value that has no ':' or has nothing before or after it, so "0:" and ":5" throw
    // before any number is read.
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
      throw FFmpegException(
          Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", value.c_str(),
                 name.c_str()));
    int32_t index = StrToInt(value.substr(0, colon));
    int32_t id = StrToInt(value.substr(colon + 1));
    // "2:301" sets StreamIdMap[2] to 301. A later streamid for the same index replaces the id.
    if (index < 0 || index >= kMaxStreams)
      throw FFmpegException(Format("Invalid stream index %d for option \"%s\" (0 to %d)", index, name.c_str(),
                                   kMaxStreams - 1));
    t.opt_.StreamIdMap[index] = id;
  }

  // A zero or negative value leaves the field as it was, so "ar=0" keeps an earlier sample rate.
  // The ar and ac rows both use this.
  static void Positive(int32_t& field, S value) {
    int32_t v = StrToInt(value);
    if (v > 0) field = v;
  }

  // "list" logs the sample formats instead.
  static void SampleFormat(T& t, S, S value) {
    // As with pix_fmt, index -1 gives the header line and no option is set.
    if (value == "list") {
      char buffer[128];
      for (int i = -1; i < AV_SAMPLE_FMT_NB; ++i) {
        lib::av_get_sample_fmt_string(buffer, sizeof buffer, AVSampleFormat(i));
        Log(&t, llInfo, engine::Trim(buffer));
      }
      return;
    }
    // The library's result is stored as it is; for a name the library does not know, that result
    // is AV_SAMPLE_FMT_NONE.
    t.opt_.AudioSampleFmt = lib::av_get_sample_fmt(value.c_str());
  }

  // These handlers pass the option name on, so one applier method can tell b, vb and ab apart, or
  // croptop from cropleft.
  static void BitRate(T& t, S name, S value) { TOptionApplier(t).ParseBitRate(name, value); }
  static void Crop(T& t, S name, S value) { TOptionApplier(t).ParseCrop(name, value); }
  // Every pad row lands here and always throws.
  static void Pad(T&, S, S) { throw FFmpegException("Please use vfilters=pad"); }
  static void VideoFilters(T& t, S, S value) { TOptionApplier(t).SetVideoFilters(value); }
  static void Matrix(T& t, S name, S value) { TOptionApplier(t).ParseMatrix(name, value); }
  static void Tag(T& t, S name, S value) { TOptionApplier(t).ParseTag(name, value); }
  static void NewStream(T& t, S name, S) { TOptionApplier(t).NewStreamOption(name); }
  static void BitstreamFilter(T& t, S name, S value) { TOptionApplier(t).ParseBitstreamFilter(name, value); }
  static void Preset(T& t, S name, S value) { TOptionApplier(t).SetPreset(name, value); }
};

namespace {
using H = TOptionHandlers;
// Rows flagged kIgnored only log. ParseOptionText skips kCodec rows unless asked to include
// codecs, and always skips kStep and kNew rows. ApplyOutputOptions gathers kCodec and kStep lines
// into the defaults list, and CreateExtraStreams replays them for each kNew line.
constexpr unsigned kIgnored = engine::ofIgnored;
constexpr unsigned kCodec = engine::ofCodecChoice;
constexpr unsigned kStep = engine::ofStreamStep;
constexpr unsigned kNew = engine::ofNewStream;
}  // namespace

// clang-format off
const TOptionRow TOptionHandlers::kRows[] = {
  {"L", kIgnored, H::Ignored, "show the licence (no effect)"},
  {"h", kIgnored, H::Ignored, "show help (no effect)"},
  {"version", kIgnored, H::Ignored, "show the version (no effect)"},
  {"formats", kIgnored, H::Ignored, "list the formats (no effect)"},
  {"codecs", kIgnored, H::Ignored, "list the codecs (no effect)"},
  {"bsfs", kIgnored, H::Ignored, "list the bitstream filters (no effect)"},
  {"protocols", kIgnored, H::Ignored, "list the protocols (no effect)"},
  {"filters", kIgnored, H::Ignored, "list the filters (no effect)"},
  {"loglevel", 0, H::LogLevel, "level of the library log: a name or a number"},
  {"f", 0, H::FileFormat, "force the format of the next input or output"},
  {"i", kIgnored, H::Ignored, "input file name (no effect: inputs come from the records)"},
  {"y", kIgnored, H::Ignored, "overwrite outputs (no effect: the output record decides)"},
  {"map", 0, [](T& t, S, S v) { TOptionApplier(t).ParseStreamMap(v); }, "file.stream[:syncfile.syncstream] for the next output stream"},
  {"map_meta_data", 0, H::MetaDataMap, "outfile:infile whose metadata the output takes"},
  {"t", 0, H::RecordingTime, "duration to convert"},
  {"fs", 0, [](T& t, S, S v) { t.opt_.LimitFileSize = StrToInt64(v); }, "size limit of the first output in bytes"},
  {"ss", 0, [](T& t, S n, S v) { t.opt_.StartTime = ParseTime(n, v, true); }, "start position"},
  {"itsoffset", 0, [](T& t, S n, S v) { t.opt_.InputTsOffset = ParseTime(n, v, true); }, "time offset of the next input"},
  {"itsscale", 0, H::TsScale, "stream:scale of the time stamps of the next input"},
  {"timestamp", 0, [](T& t, S n, S v) { t.opt_.RecordingTimestamp = std::llround(double(ParseTime(n, v, false)) / 1000000.0); }, "creation time of the outputs"},
  {"metadata", 0, H::Metadata, "key=value for the next output"},
  {"dframes", 0, [](T& t, S, S v) { t.opt_.MaxFrames[AVMEDIA_TYPE_DATA] = StrToInt(v); }, "data frames to write"},
  {"benchmark", kIgnored, H::Ignored, "time the conversion (no effect)"},
  {"timelimit", 0, [](T& t, S, S) { Log(&t, llWarning, "Warning: -timelimit not implemented on Windows"); }, "processor time limit (not available)"},
  {"dump", 0, [](T& t, S, S v) { t.opt_.PktDump = FlagValue(v); }, "log every input packet"},
  {"hex", 0, [](T& t, S, S v) { t.opt_.HexDump = FlagValue(v); }, "with dump: the payload in hexadecimal"},
  {"re", 0, [](T& t, S, S v) { t.opt_.RateEmu = FlagValue(v); }, "read the inputs at their own rate"},
  {"loop_input", 0, [](T& t, S, S v) { t.opt_.LoopInput = FlagValue(v); }, "loop the input"},
  {"loop_output", 0, [](T& t, S, S v) { t.opt_.LoopOutput = StrToInt(v); }, "times an animated output loops (0 = for ever)"},
  {"v", 0, [](T& t, S, S v) { t.Verbose = StrToInt(v); }, "how much the task logs"},
  {"target", 0, H::Target, "[pal-|ntsc-|film-]vcd|svcd|dvd|dv|dv50"},
  {"threads", 0, H::Threads, "decoder and encoder threads of the streams that follow (0 = automatic)"},
  {"vsync", 0, [](T& t, S, S v) { t.opt_.VideoSyncMethod = StrToInt(v); }, "video sync method"},
  {"async", 0, [](T& t, S, S v) { t.opt_.AudioSyncMethod = StrToInt(v); }, "audio sync method"},
  {"adrift_threshold", 0, [](T& t, S, S v) { t.opt_.AudioDriftThreshold = float(StrToFloat(v)); }, "audio drift in seconds before samples are dropped or added"},
  {"vglobal", 0, [](T& t, S, S v) { t.opt_.VideoGlobalHeader = StrToInt(v); }, "video global header storage"},
  {"copyts", 0, [](T& t, S, S) { t.opt_.CopyTs = true; }, "keep the input time stamps"},
  {"shortest", 0, [](T& t, S, S v) { t.opt_.Shortest = FlagValue(v); }, "end with the shortest input stream"},
  {"dts_delta_threshold", 0, [](T& t, S, S v) { t.opt_.DtsDeltaThreshold = float(StrToFloat(v)); }, "time stamp jump in seconds that counts as a discontinuity"},
  {"programid", 0, [](T& t, S, S v) { t.opt_.ProgramId = StrToInt(v); }, "program of the next input"},
  {"xerror", 0, [](T& t, S, S) { t.opt_.ExitOnError = true; }, "stop at the first error"},
  {"copyinkf", 0, [](T& t, S, S v) { t.opt_.CopyInitialNonKeyframes = StrToInt(v); }, "copy the frames before the first key frame"},
  {"b", 0, H::BitRate, "video bit rate in bits/s"},
  {"vb", 0, H::BitRate, "video bit rate in bits/s"},
  {"ab", 0, H::BitRate, "audio bit rate in bits/s"},
  {"vframes", 0, [](T& t, S, S v) { t.opt_.MaxFrames[AVMEDIA_TYPE_VIDEO] = StrToInt(v); }, "video frames to write"},
  {"r", 0, H::FrameRate, "frame rate"},
  {"s", kCodec, [](T& t, S, S v) { TOptionApplier(t).ParseFrameSize(v); }, "frame size: WxH or an abbreviation"},
  {"aspect", 0, [](T& t, S, S v) { TOptionApplier(t).ParseAspect(v); }, "display aspect ratio: 4:3, 1.7777"},
  {"pix_fmt", 0, H::PixelFormat, "pixel format; list logs them"},
  {"croptop", 0, H::Crop, "rows cut off at the top"},
  {"cropbottom", 0, H::Crop, "rows cut off at the bottom"},
  {"cropleft", 0, H::Crop, "columns cut off at the left"},
  {"cropright", 0, H::Crop, "columns cut off at the right"},
  {"padtop", 0, H::Pad, "refused: use vfilters=pad"},
  {"padbottom", 0, H::Pad, "refused: use vfilters=pad"},
  {"padleft", 0, H::Pad, "refused: use vfilters=pad"},
  {"padright", 0, H::Pad, "refused: use vfilters=pad"},
  {"padcolor", 0, H::Pad, "refused: use vfilters=pad"},
  {"intra", 0, [](T& t, S, S v) { t.opt_.IntraOnly = FlagValue(v); }, "key frames only"},
  {"vn", 0, [](T& t, S, S v) { t.opt_.VideoDisable = FlagValue(v); }, "no video"},
  {"vdt", 0, [](T& t, S, S v) { t.opt_.VideoDiscard = StrToInt(v); }, "video frames the input discards"},
  {"qscale", 0, H::QScale, "fixed video quantiser scale"},
  {"rc_override", 0, [](T& t, S, S v) { t.opt_.VideoRcOverride = v; }, "rate control override for ranges of frames"},
  {"vcodec", kCodec, [](T& t, S, S v) { TOptionApplier(t).SetVideoCodec(v); }, "video codec, or copy"},
  {"me_threshold", 0, [](T& t, S, S v) { t.opt_.MeThreshold = StrToInt(v); }, "motion estimation threshold"},
  {"sameq", 0, [](T& t, S, S v) { t.opt_.SameQuality = FlagValue(v); }, "the source's quality"},
  {"pass", 0, H::Pass, "pass 1 or 2 of a two-pass encoding"},
  {"passlogfile", 0, [](T& t, S, S v) { t.opt_.PassLogFilePrefix = v; }, "prefix of the two-pass statistics files"},
  {"deinterlace", 0, [](T& t, S, S v) { t.opt_.Deinterlace = FlagValue(v); }, "deinterlace the pictures"},
  {"psnr", 0, [](T& t, S, S v) { t.opt_.DoPsnr = FlagValue(v); }, "compute the PSNR of the encoded pictures"},
  {"vstats", 0, H::VStats, "write video statistics beside the output"},
  {"vstats_file", 0, [](T& t, S, S v) { t.opt_.VStatsFileName = v; t.opt_.VStatsBesideOutput = false; }, "write video statistics into this file"},
  {"vhook", 0, H::VideoHook, "add a video hook: library and arguments"},
  {"vfilters", kStep, H::VideoFilters, "video filter graph"},
  {"vf", kStep, H::VideoFilters, "video filter graph"},
  {"intra_matrix", 0, H::Matrix, "64 intra quantiser coefficients"},
  {"inter_matrix", 0, H::Matrix, "64 inter quantiser coefficients"},
  {"top", 0, [](T& t, S, S v) { t.opt_.TopFieldFirst = StrToInt(v); }, "top field first: 1, 0 or -1 (as the input)"},
  {"dc", 0, [](T& t, S, S v) { t.opt_.IntraDcPrecision = StrToInt(v); }, "intra DC precision"},
  {"vtag", 0, H::Tag, "four-character video tag"},
  {"newvideo", kNew, H::NewStream, "add a video stream to the last output"},
  {"vlang", 0, [](T& t, S, S v) { t.opt_.VideoLanguage = v; }, "language of the video stream"},
  {"qphist", 0, [](T& t, S, S v) { t.opt_.QpHist = FlagValue(v); }, "report the quantiser histogram"},
  {"force_fps", 0, [](T& t, S, S v) { t.opt_.ForceFps = FlagValue(v); }, "keep the frame rate even where the encoder has others"},
  {"streamid", 0, H::StreamId, "index:id of an output stream"},
  {"aframes", 0, [](T& t, S, S v) { t.opt_.MaxFrames[AVMEDIA_TYPE_AUDIO] = StrToInt(v); }, "audio frames to write"},
  {"aq", 0, [](T& t, S, S v) { t.opt_.AudioQScale = float(StrToFloat(v)); }, "audio quality"},
  {"ar", 0, [](T& t, S, S v) { H::Positive(t.opt_.AudioSampleRate, v); }, "audio sample rate"},
  {"ac", 0, [](T& t, S, S v) { H::Positive(t.opt_.AudioChannels, v); }, "audio channels"},
  {"an", 0, [](T& t, S, S v) { t.opt_.AudioDisable = FlagValue(v); }, "no audio"},
  {"acodec", kCodec, [](T& t, S, S v) { TOptionApplier(t).SetAudioCodec(v); }, "audio codec, or copy"},
  {"atag", 0, H::Tag, "four-character audio tag"},
  {"vol", 0, [](T& t, S, S v) { t.opt_.AudioVolume = StrToInt(v); }, "audio volume (256 = unchanged)"},
  {"newaudio", kNew, H::NewStream, "add an audio stream to the last output"},
  {"alang", 0, [](T& t, S, S v) { t.opt_.AudioLanguage = v; }, "language of the audio stream"},
  {"sample_fmt", 0, H::SampleFormat, "audio sample format; list logs them"},
  {"sn", 0, [](T& t, S, S v) { t.opt_.SubtitleDisable = FlagValue(v); }, "no subtitles"},
  {"scodec", kCodec, [](T& t, S, S v) { TOptionApplier(t).SetSubtitleCodec(v); }, "subtitle codec, or copy"},
  {"newsubtitle", kNew, H::NewStream, "add a subtitle stream to the last output"},
  {"slang", 0, [](T& t, S, S v) { t.opt_.SubtitleLanguage = v; }, "language of the subtitle stream"},
  {"stag", 0, H::Tag, "four-character subtitle tag"},
  {"vc", 0, [](T& t, S, S v) { t.opt_.VideoChannel = StrToInt(v); }, "capture channel of the next input"},
  {"tvstd", 0, [](T& t, S, S v) { t.opt_.VideoStandard = v; }, "television standard of the next input"},
  {"isync", 0, [](T& t, S, S v) { t.opt_.InputSync = FlagValue(v); }, "synchronise the inputs on read"},
  {"muxdelay", 0, [](T& t, S, S v) { t.opt_.MuxMaxDelay = float(StrToFloat(v)); }, "maximum demux-decode delay in seconds"},
  {"muxpreload", 0, [](T& t, S, S v) { t.opt_.MuxPreload = float(StrToFloat(v)); }, "initial demux-decode delay in seconds"},
  {"absf", 0, H::BitstreamFilter, "audio bitstream filter"},
  {"vbsf", 0, H::BitstreamFilter, "video bitstream filter"},
  {"sbsf", 0, H::BitstreamFilter, "subtitle bitstream filter"},
  {"apre", kStep, H::Preset, "audio preset"},
  {"vpre", kStep, H::Preset, "video preset"},
  {"spre", kStep, H::Preset, "subtitle preset"},
  {"fpre", 0, H::Preset, "preset file"},
};
// clang-format on

namespace engine {

// The span's length comes from the array's initializer, so a row added to kRows is found without
// any other change.
std::span<const TOptionRow> OptionRows() { return TOptionHandlers::kRows; }

// A linear, case-sensitive search in table order. The returned pointer refers to the static table
// and stays valid for the whole run; nullptr means the name has no row.
const TOptionRow* FindOptionRow(const std::string& name) {
  for (const TOptionRow& row : OptionRows())
    if (name == row.Name) return &row;
  return nullptr;
}

}  // namespace engine

// The bool that SetGenericOption returns is not used here. ApplyPresetText is where a false result
// becomes an error.
void TCustomFFmpeg::ParseOption(const std::string& name, const std::string& value) {
  if (const engine::TOptionRow* row = engine::FindOptionRow(name))
    row->Handler(*this, name, value);
  else
    TOptionApplier(*this).SetGenericOption(name, value);
}
