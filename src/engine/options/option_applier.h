// TOptionApplier: the option rules of a task that take more than a line —
// the values the option table's handlers parse, the codec, preset and
// target choices, the libraries' own option tables, and the fixed order in
// which the option records become option calls. It works on the task's
// option state and option context for the length of one call; the task
// keeps the calls that the component makes (option texts and records) and
// hands them over to it.
#pragma once

#include <string>

#include "engine/option_records.h"

class TCustomFFmpeg;
struct TOptionState;

class TOptionApplier {
 public:
  explicit TOptionApplier(TCustomFFmpeg& task);

  // ---- rules of single options (options_rules.cpp) ----
  void ParseBitRate(const std::string& name, const std::string& value);
  void ParseAspect(const std::string& value);
  void ParseCrop(const std::string& name, const std::string& value);
  void ParseTag(const std::string& name, const std::string& value);
  void ParseMatrix(const std::string& name, const std::string& value);
  void ParseBitstreamFilter(const std::string& name, const std::string& value);
  void ParseStreamMap(const std::string& value);
  void ParseFrameSize(const std::string& value);
  // newaudio, newvideo, newsubtitle: a stream of the kind in the last output.
  void NewStreamOption(const std::string& name);
  void SetAudioCodec(const std::string& name);
  void SetVideoCodec(const std::string& name);
  void SetSubtitleCodec(const std::string& name);
  void SetFrameSize(const std::string& size);
  void SetVideoFilters(const std::string& filters);

  // ---- the libraries' own option tables (options_generic.cpp) ----
  // Sets an option of the libraries' codec, format or scaler tables, or a
  // private option of an encoder or muxer; true when found and set.
  bool SetGenericOption(const std::string& name, const std::string& value);
  // Copies the recorded generic options whose flags contain `flags` from the
  // option context's `source` to `target` (both objects with an AVClass).
  void CopyRecordedOptions(void* target, void* source, int flags);

  // ---- presets (presets.cpp) and targets (targets.cpp) ----
  void SetPreset(const std::string& kind, const std::string& name);
  void SetTarget(const std::string& target, const std::string& norm, const std::string& defaultNorm);

  // ---- option texts and records (options_text.cpp) ----
  void ParseOptionText(const std::string& text, bool includeCodecs);
  void ApplyInputOptions(const TInputOptions& options);
  void ApplyOutputOptions(const TOutputOptions& options);
  void CreateExtraStreams(const TOutputOptions& options);

 private:
  // The steps of ApplyOutputOptions and SetTarget.
  void ApplyOutputRecordFields(const TOutputOptions& record);
  void ApplyTarget(const std::string& target, bool pal, const char* frameRate);

  TCustomFFmpeg& task_;
  TOptionState& opt_;
};
