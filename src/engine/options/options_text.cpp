// Option texts and the option records: the fixed order in which a record's
// fields, defaults, option text and extra streams become option calls.
#include <cmath>
#include <ctime>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/option_applier.h"
#include "engine/options/option_names.h"
#include "engine/options/option_table.h"
#include "media/library_tables.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Normalised lines of an option text (option_names.h).
Lines SplitOptionLines(const std::string& input) { return engine::OptionTextLines(input); }

// Whether the option's row carries one of `flags` (option_table.h).
bool HasFlag(const std::string& name, unsigned flags) {
  // A name without a row, such as a generic codec option, carries no flags.
  const engine::TOptionRow* row = engine::FindOptionRow(name);
  return row && (row->Flags & flags) != 0;
}

// Returns the first match. An absent name and an empty value both give "", and ApplyOutputOptions
// treats the two alike.
std::string Lookup(const Lines& list, const std::string& name) {
  for (const auto& [n, v] : list)
    if (n == name) return v;
  return std::string();
}

// Replaces the value of the first entry with that name, or appends a new entry if there is none.
void SetValue(Lines& list, const std::string& name, const std::string& value) {
  for (auto& [n, v] : list)
    if (n == name) {
      v = value;
      return;
    }
  list.emplace_back(name, value);
}

// The record's creation time and tags.
void ApplyOutputMetadata(TOptionState& opt, const TStreamInfo& m) {
  using std::to_string;
  // A value of 0 means now, and a negative value leaves RecordingTimestamp as it was.
  if (m.Timestamp == 0) {
    opt.RecordingTimestamp = int64_t(std::time(nullptr));
  } else if (m.Timestamp > 0) {
    // Local day count since 1899-12-30 to seconds since 1970 UTC.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // 25569 is the day count of 1970-01-01 on this scale. For example, 25570.5 is 129600 seconds
    // of local time, and subtracting the current UTC offset (7200 at UTC+2) gives 122400.
    opt.RecordingTimestamp = std::llround((m.Timestamp - 25569.0) * 86400.0 - double(local.tm_gmtoff));
  }
  // Only positive numbers and non-empty texts are added, after any metadata lines the option text
  // has already appended.
  if (m.Year > 0) opt.Metadata.emplace_back("year", to_string(m.Year));
  if (m.Track > 0) opt.Metadata.emplace_back("track", to_string(m.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &m.Title},     {"author", &m.Author}, {"copyright", &m.Copyright},
      {"comment", &m.Comment}, {"album", &m.Album},   {"genre", &m.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) opt.Metadata.emplace_back(key, *value);
}

}  // namespace

void TOptionApplier::ParseOptionText(const std::string& text, bool includeCodecs) {
  // Codec choices are skipped when includeCodecs is false, because the output path applies them
  // through the defaults list. kNew and kStep lines are always skipped here and go through the
  // defaults list and CreateExtraStreams instead.
  for (const auto& [name, value] : SplitOptionLines(text)) {
    if (HasFlag(name, engine::ofNewStream | engine::ofStreamStep)) continue;
    if (HasFlag(name, engine::ofCodecChoice) && !includeCodecs) continue;
    task_.ParseOption(name, value);
  }
}

void TOptionApplier::ApplyInputOptions(const TInputOptions& options) {
  // The text runs first and the record's format, start time and program come after it, so a set
  // record field wins. An empty FileFormat keeps the format from the text.
  ParseOptionText(options.ExtraOptions, true);
  task_.ParseOption("f", options.FileFormat);
  if (options.StartTime != kUnsetTime) opt_.StartTime = options.StartTime;
  if (options.ProgramId >= 0) opt_.ProgramId = options.ProgramId;
}

void TOptionApplier::ApplyOutputOptions(const TOutputOptions& r) {
  // Defaults, then the first occurrence in the text of each option that
  // has one, and every such line in order for the extra streams.
  Lines& defaults = task_.defaultsList_;
  defaults.clear();
  // Each def_ entry holds the record's choice, and the loop below fills an empty one from the
  // text.
  defaults = {{"def_acodec", r.AudioCodec}, {"def_vcodec", r.VideoCodec}, {"def_scodec", r.SubtitleCodec},
              {"def_apre", r.AudioPreset},  {"def_vpre", r.VideoPreset},  {"def_spre", r.SubtitlePreset},
              {"def_s", r.FrameSize},       {"def_vf", r.VideoFilters}};
  // With an empty VideoCodec and the lines vcodec=x then vcodec=y, def_vcodec becomes x, and the
  // plain entries vcodec=x and vcodec=y are appended for CreateExtraStreams. vfilters is renamed
  // so both spellings share def_vf and vf, and lines with an empty value are dropped.
  for (auto [name, value] : SplitOptionLines(r.ExtraOptions)) {
    if (!HasFlag(name, engine::ofCodecChoice | engine::ofStreamStep) || value.empty()) continue;
    if (name == "vfilters") name = "vf";
    if (Lookup(defaults, "def_" + name).empty()) SetValue(defaults, "def_" + name, value);
    defaults.emplace_back(name, value);
  }

  // SetTarget runs before the codec, preset and text calls, so those are applied after anything it
  // sets. Record values outside 1 to 3 set no target.
  if (r.Target >= 1 && r.Target <= 3) {
    static const char* const kTargets[] = {"vcd", "svcd", "dvd"};
    std::string norm = r.TargetNorm == 1 ? "pal" : r.TargetNorm == 2 ? "ntsc" : "auto";
    SetTarget(kTargets[r.Target - 1], norm, r.TargetDefaultNorm == 1 ? "pal" : "ntsc");
  }
  // Codecs come before presets because SetPreset looks up "<codec>-<name>" using the codec chosen
  // here.
  SetAudioCodec(Lookup(defaults, "def_acodec"));
  SetVideoCodec(Lookup(defaults, "def_vcodec"));
  SetSubtitleCodec(Lookup(defaults, "def_scodec"));
  SetPreset("apre", Lookup(defaults, "def_apre"));
  SetPreset("vpre", Lookup(defaults, "def_vpre"));
  SetPreset("spre", Lookup(defaults, "def_spre"));
  ParseOptionText(r.ExtraOptions, false);

  // The record's fields come last, so a set field overrides the text.
  ApplyOutputRecordFields(r);
  ApplyOutputMetadata(opt_, r.Metadata);

  // Frame size and filters are applied last, after the record fields and the target.
  SetFrameSize(Lookup(defaults, "def_s"));
  SetVideoFilters(Lookup(defaults, "def_vf"));
}

void TOptionApplier::ApplyOutputRecordFields(const TOutputOptions& r) {
  using std::to_string;
  // Fields routed through ParseOption get the same checks as option text, and an empty FileFormat
  // or FrameRate keeps the earlier value.
  task_.ParseOption("f", r.FileFormat);
  if (r.PacketSize > 0) SetGenericOption("packetsize", to_string(r.PacketSize));
  if (r.MuxRate > 0) SetGenericOption("muxrate", to_string(r.MuxRate));
  if (r.MuxDelay > 0) opt_.MuxMaxDelay = r.MuxDelay;
  if (r.MuxPreload > 0) opt_.MuxPreload = r.MuxPreload;
  if (r.DisableAudio) opt_.AudioDisable = true;
  if (r.AudioVolume >= 0) opt_.AudioVolume = r.AudioVolume;
  if (r.AudioChannels > 0) opt_.AudioChannels = r.AudioChannels;
  if (r.AudioSampleRate > 0) opt_.AudioSampleRate = r.AudioSampleRate;
  if (r.AudioBitrate > 0) SetGenericOption("ab", to_string(r.AudioBitrate));
  if (r.AudioBitrateTolerance > 0) SetGenericOption("abt", to_string(r.AudioBitrateTolerance));
  // Languages and sync methods are assigned even when empty or zero, so they always replace any
  // value set by the option text.
  opt_.AudioLanguage = r.AudioLanguage;
  opt_.AudioSyncMethod = r.AudioSyncMethod;
  task_.ParseOption("atag", r.AudioTag);
  if (r.DisableVideo) opt_.VideoDisable = true;
  task_.ParseOption("r", r.FrameRate);
  task_.ParseOption("aspect", r.AspectRatio);
  // Crop values are passed as text even when they are 0.
  task_.ParseOption("croptop", to_string(r.CropTop));
  task_.ParseOption("cropbottom", to_string(r.CropBottom));
  task_.ParseOption("cropleft", to_string(r.CropLeft));
  task_.ParseOption("cropright", to_string(r.CropRight));
  if (r.GopSize > 0) SetGenericOption("g", to_string(r.GopSize));
  if (r.VideoBitrate > 0) SetGenericOption("vb", to_string(r.VideoBitrate));
  if (r.MaxRate > 0) SetGenericOption("maxrate", to_string(r.MaxRate));
  if (r.MinRate > 0) SetGenericOption("minrate", to_string(r.MinRate));
  if (r.VideoBitrateTolerance > 0) SetGenericOption("bt", to_string(r.VideoBitrateTolerance));
  if (r.BufSize > 0) SetGenericOption("bufsize", to_string(r.BufSize));
  opt_.VideoSyncMethod = r.VideoSyncMethod;
  task_.ParseOption("vtag", r.VideoTag);
  opt_.VideoLanguage = r.VideoLanguage;
  if (r.DisableSubtitle) opt_.SubtitleDisable = true;
  opt_.SubtitleLanguage = r.SubtitleLanguage;
  opt_.InputSync = r.InputSync;
  if (r.CopyTs) opt_.CopyTs = true;
  if (r.StartTime != kUnsetTime) opt_.StartTime = r.StartTime;
  // kUnsetTime marks an absent time. A set time also becomes TotalDuration, as the t row does.
  if (r.RecordingTime != kUnsetTime) {
    opt_.RecordingTime = r.RecordingTime;
    task_.TotalDuration = r.RecordingTime;
  }
}

void TOptionApplier::CreateExtraStreams(const TOutputOptions& r) {
  Lines& defaults = task_.defaultsList_;
  // Consumes the first plain entry with that name, so the next new line gets the next entry. When
  // none is left, it replays the def_ value, which may be empty.
  auto take = [&](const std::string& name) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
      if (it->first == name) {
        std::string value = it->second;
        defaults.erase(it);
        task_.ParseOption(name, value);
        return;
      }
    task_.ParseOption(name, Lookup(defaults, "def_" + name));
  };
  // With plain entries vcodec=x and vcodec=y, the first newvideo line gets x, the second gets y,
  // and a third falls back to def_vcodec.
  for (const auto& [name, value] : SplitOptionLines(r.ExtraOptions)) {
    if (name == "newaudio") {
      take("acodec");
      take("apre");
    } else if (name == "newvideo") {
      take("vcodec");
      take("vpre");
      take("s");
      take("vf");
    } else if (name == "newsubtitle") {
      take("scodec");
      take("spre");
    } else {
      continue;
    }
    // The new option itself is parsed only after its codec, preset, size and filter calls.
    task_.ParseOption(name, value);
  }
}
