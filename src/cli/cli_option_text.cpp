/*
 * Checks the name=value lines of the --options text before any conversion runs, and warns about
 * lines that will change nothing. RefusedOptionValue splits the text with the engine's line
 * splitter and returns the first refusal from RefusedValue, or an empty string when every line
 * passes. RefusedValue first lets the engine's own number parsers reject malformed numbers, then
 * applies the range limits below to frame rates, picture sizes, bit rates, buffer sizes, sample
 * rates, channel counts, thread counts and volume. OptionTextWarnings reports unknown names and
 * names whose setting the output record makes itself, once per name.
 */
#include "cli/cli_option_text.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "engine/option_checks.h"

namespace cli {
namespace {

// Limits beyond which a value asks for something no conversion can give.
constexpr double kMaxFrameRate = 1000.0;  // frames per second
constexpr long kMaxFrameSide = 16384;     // pixels
constexpr int32_t kMinSampleRate = 1000;  // Hz
constexpr int32_t kMaxSampleRate = 768000;
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxThreads = 256;
constexpr int32_t kMaxVolume = 256 * 100;        // 256 is the volume as it is
constexpr double kMaxBitRate = 1e10;             // bits per second
constexpr double kMaxBufferBits = 2147483647.0;  // the encoders keep these two in an int

// Rates and buffer sizes in bits: a number with the libraries' prefixes
// (k, M, G, each optionally with i and B).
const std::set<std::string> kBitRateOptions = {"b", "vb", "ab", "maxrate", "minrate"};
// Buffer sizes get the lower kMaxBufferBits limit, while the bit-rate options get kMaxBitRate; see
// the choice of limit in RefusedValue.
const std::set<std::string> kBufferOptions = {"bufsize", "bt"};

// Options the engine reads as whole or floating-point numbers itself.
const std::set<std::string> kIntegerOptions = {
    "fs",      "dframes",   "loop_output", "v",       "threads", "vsync",        "async",
    "vglobal", "programid", "copyinkf",    "vframes", "vdt",     "me_threshold", "pass",
    "top",     "dc",        "aframes",     "ar",      "ac",      "vol",          "vc"};
const std::set<std::string> kFloatOptions = {"adrift_threshold", "dts_delta_threshold", "qscale", "aq",
                                             "muxdelay",         "muxpreload"};

// The prefix of every refusal message: name "r" and value "0" give "--options: r=0: ".
std::string Line(const std::string& name, const std::string& value) {
  return "--options: " + name + "=" + value + ": ";
}

// A frame rate written as a number or a fraction; false for other forms
// (abbreviations such as "pal"), which the engine checks itself.
bool FrameRateValue(const std::string& text, double& rate) {
  const char* p = text.c_str();
  char* end = nullptr;
  const double num = std::strtod(p, &end);
  if (end == p) return false;
  double den = 1;
  // Both '/' and ':' separate numerator and denominator, so "30000/1001" and "30000:1001" both
  // give about 29.97.
  if (*end == '/' || *end == ':') {
    const char* q = end + 1;
    den = std::strtod(q, &end);
    if (end == q) return false;
  }
  // Trailing text such as "25fps" makes the form unrecognised, which leaves the value to the
  // engine.
  if (*end) return false;
  // A zero denominator yields rate 0, which the caller then refuses as out of range.
  rate = den != 0 ? num / den : 0;
  return true;
}

// A number with an optional prefix as the libraries read it ("128k",
// "1.5M", "2Ki", "1e20"); false for other forms (expressions), which the
// libraries judge themselves.
bool BitValue(const std::string& text, double& bits) {
  const char* p = text.c_str();
  char* end = nullptr;
  bits = std::strtod(p, &end);
  if (end == p) return false;
  std::string rest(end);
  // Only k, K, M and G are prefixes, and k and K both mean one power: "128k" gives 128000 and
  // "2Ki" gives 2048.
  if (!rest.empty() && std::string("kKMG").find(rest[0]) != std::string::npos) {
    const bool binary = rest.size() > 1 && rest[1] == 'i';
    const int power = rest[0] == 'G' ? 3 : rest[0] == 'M' ? 2 : 1;
    for (int i = 0; i < power; ++i) bits *= binary ? 1024.0 : 1000.0;
    rest.erase(0, binary ? 2 : 1);
  }
  // A trailing B means bytes and multiplies by 8, so "1KiB" gives 8192 bits.
  if (rest == "B") {
    bits *= 8;
    rest.clear();
  }
  // Any other leftover, such as "bps" in "128kbps", returns false, and the value is not
  // range-checked here.
  return rest.empty();
}

// Returns an empty string when the line passes, otherwise a message that starts with the line
// itself.
std::string RefusedValue(const std::string& name, const std::string& value) {
  try {
    if (name == "fs")
      (void)engine::WholeNumberOption64(value);
    else if (kIntegerOptions.count(name))
      (void)engine::WholeNumberOption(value);
    if (kFloatOptions.count(name)) (void)engine::RealNumberOption(value);
  } catch (const std::exception& e) {
    return Line(name, value) + e.what();
  }
  // Only forms FrameRateValue recognises are range-checked: "2000" gives 2000 and is refused, and
  // "0/0" gives 0 and is refused too.
  if (name == "r" && !value.empty()) {
    double rate = 0;
    if (FrameRateValue(value, rate) && !(rate > 0 && rate <= kMaxFrameRate))
      return Line(name, value) + "a frame rate must lie above 0 and at most " +
             std::to_string(int(kMaxFrameRate)) + " frames per second";
  }
  // Only values that start with a digit are read as a width and a height; other forms are left to
  // the engine.
  if (name == "s" && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
    // The engine's grammar: a width, one separator, a height.
    const char* p = value.c_str();
    char* end = nullptr;
    const long width = std::strtol(p, &end, 10);
    // Skips exactly one separator character of any kind, so "1920x1080" reads width 1920 and
    // height 1080.
    if (*end) ++end;
    const long height = std::strtol(end, nullptr, 10);
    if (width > kMaxFrameSide || height > kMaxFrameSide)
      return Line(name, value) + "a picture side must be at most " + std::to_string(kMaxFrameSide) +
             " pixels";
  }
  if ((kBitRateOptions.count(name) || kBufferOptions.count(name)) && !value.empty()) {
    const double most = kBitRateOptions.count(name) ? kMaxBitRate : kMaxBufferBits;
    double bits = 0;
    // For "b", "20G" gives 2e10 bits, above kMaxBitRate, and is refused; for "bufsize", "300M"
    // gives 3e8, below kMaxBufferBits.
    if (BitValue(value, bits) && !(bits >= 0 && bits <= most))
      return Line(name, value) + (kBitRateOptions.count(name) ? "a bit rate" : "a buffer size") +
             " must lie between 0 and " + std::to_string(int64_t(most)) +
             (kBitRateOptions.count(name) ? " bits/s" : " bits") +
             " (k or M may follow the number, as in 128k)";
  }
  // All four names are also in kIntegerOptions, so their text has already passed the engine's
  // whole-number parser above before it is parsed again here for its value.
  const bool counted = name == "ar" || name == "ac" || name == "threads" || name == "vol";
  const int32_t number = counted ? engine::WholeNumberOption(value) : 0;
  // A sample rate of 0 skips the range test.
  if (name == "ar" && number != 0 && (number < kMinSampleRate || number > kMaxSampleRate))
    return Line(name, value) + "a sample rate must lie between " + std::to_string(kMinSampleRate) + " and " +
           std::to_string(kMaxSampleRate) + " Hz";
  if (name == "ac" && (number < 0 || number > kMaxChannels))
    return Line(name, value) + "a channel count must lie between 1 and " + std::to_string(kMaxChannels);
  if (name == "threads" && (number < 0 || number > kMaxThreads))
    return Line(name, value) + "the thread count must lie between 0 (automatic) and " +
           std::to_string(kMaxThreads);
  if (name == "vol" && (number < 0 || number > kMaxVolume))
    return Line(name, value) + "the volume must lie between 0 and " + std::to_string(kMaxVolume) +
           " (256 keeps it as it is)";
  return std::string();
}

}  // namespace

// Lines are checked in order and the first refusal ends the check, so at most one error is
// reported.
std::string RefusedOptionValue(const std::string& optionText) {
  for (const auto& [name, value] : engine::OptionLinesOf(optionText)) {
    const std::string refused = RefusedValue(name, value);
    if (!refused.empty()) return refused;
  }
  return std::string();
}

std::vector<std::string> OptionTextWarnings(const TOutputOptions& record, const std::string& typeName) {
  std::vector<std::string> warnings;
  std::set<std::string> told;
  for (const auto& [name, value] : engine::OptionLinesOf(record.ExtraOptions)) {
    // Empty names and names already handled are skipped, so each name draws at most one warning.
    if (name.empty() || !told.insert(name).second) continue;
    if (!engine::IsKnownOption(name)) {
      warnings.push_back("warning: --options: '" + name +
                         "' is not an option of the engine or the media "
                         "libraries; the line has no effect");
      continue;
    }
    // When the engine names no field of the record for this option, the line is left without a
    // warning.
    const std::string field = engine::FieldReplacingOption(record, name);
    if (field.empty()) continue;
    std::string text = "warning: --options: '" + name + "=" + value + "' has no effect: ";
    // Without a type name the message drops the first four characters of the field name; with one,
    // it gives the field in full.
    text += typeName.empty() ? "the output record sets the " + field.substr(4) + " itself"
                             : typeName + " sets " + field + " itself";
    // Start and duration lines are pointed to --cut, the option that sets the time range.
    if (name == "ss" || name == "t") text += " (use --cut HH:MM:SS-HH:MM:SS)";
    warnings.push_back(text);
  }
  return warnings;
}

}  // namespace cli
