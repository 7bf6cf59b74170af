// Which option names the engine acts on, and which lines of an output's
// option text its record replaces, checked against what applying the
// record really leaves in the option state.
#include "engine/options/option_names.h"

#include <functional>
#include <set>

#include "context_fixture.h"
#include "engine/options/option_table.h"

namespace {

// Adds nothing to ContextTest; the tests below use its `task` member.
class OptionNamesTest : public enginetest::ContextTest {};

// Both the engine's own option names and the libraries' generic ones (bitrates, GOP, probesize,
// sws_flags, movflags) count as known, but crf is only expected when the libx264 encoder is
// present.
TEST_F(OptionNamesTest, KnownNamesAreTheEnginesAndTheLibraries) {
  for (const char* name : {"vcodec", "ss", "t", "vol", "newaudio", "b", "g", "bufsize", "ab", "vb", "flags",
                           "probesize", "sws_flags", "movflags"})
    EXPECT_TRUE(engine::IsKnownOptionName(name)) << name;
  if (testsupport::EncoderAvailable("libx264")) {
    EXPECT_TRUE(engine::IsKnownOptionName("crf"));
  }
  // Lookup is exact and case sensitive, so "VCODEC", the empty name and unrelated names are all
  // unknown.
  for (const char* name : {"nosuchoption", "", "VCODEC", "x"})
    EXPECT_FALSE(engine::IsKnownOptionName(name)) << name;
}

// Inserting each row name into a set finds duplicates, since insert's second member is false for a
// name already seen.
TEST_F(OptionNamesTest, EveryNameHasOneRowWithHelp) {
  std::set<std::string> names;
  for (const engine::TOptionRow& row : engine::OptionRows()) {
    EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    EXPECT_NE(std::string(row.Help), "") << row.Name;
  }
  EXPECT_EQ(engine::FindOptionRow("VCODEC"), nullptr);
}

// RecordFieldReplacing must report a field exactly when the line's value fails to reach the option
// state after ApplyOutputOptions.
TEST_F(OptionNamesTest, ReplacedLinesAreThoseTheRecordOverrides) {
  struct Case {
    const char* line;
    // Sets the record field that competes with the line; null where no field does, as for alang.
    std::function<void(TOutputOptions&)> setField;
    std::function<bool(const TOptionState&)> textTookEffect;
  };
  // Values in the state are scaled: "ss=5" becomes 5000000 and "r=10" becomes the rate 10/1.
  const Case cases[] = {
      {"ss=5", [](TOutputOptions& r) { r.StartTime = 0; },
       [](const TOptionState& o) { return o.StartTime == 5000000; }},
      {"t=3", [](TOutputOptions& r) { r.RecordingTime = 1000000; },
       [](const TOptionState& o) { return o.RecordingTime == 3000000; }},
      {"ar=22050", [](TOutputOptions& r) { r.AudioSampleRate = 44100; },
       [](const TOptionState& o) { return o.AudioSampleRate == 22050; }},
      {"vol=512", [](TOutputOptions& r) { r.AudioVolume = 256; },
       [](const TOptionState& o) { return o.AudioVolume == 512; }},
      {"r=10", [](TOutputOptions& r) { r.FrameRate = "25"; },
       [](const TOptionState& o) { return o.FrameRate.num == 10 && o.FrameRate.den == 1; }},
      {"alang=eng", nullptr, [](const TOptionState& o) { return o.AudioLanguage == "eng"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case runs first with the record field untouched, then with it set; a case without
    // setField runs only unset.
    for (bool set : {false, true}) {
      if (set && !c.setField) continue;
      TOutputOptions record;
      record.ExtraOptions = c.line;
      if (set) c.setField(record);
      // Resetting keeps state from the previous run from making a check pass.
      task.ResetTask();
      task.ApplyOutputOptions(record);
      // The option name is the text before '=', e.g. "ss" from "ss=5".
      const std::string name = std::string(c.line).substr(0, std::string(c.line).find('='));
      const bool replaced = !engine::RecordFieldReplacing(record, name).empty();
      EXPECT_EQ(replaced, !c.textTookEffect(task.Options())) << (set ? "field set" : "field unset");
    }
  }
}

}  // namespace
