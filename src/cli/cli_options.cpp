/*
 * Turns the converter's command-line arguments into a TCliOptions record and checks it before
 * anything is opened. ParseCommandLine walks the arguments once. Plain arguments, and all of them
 * after "--", become input files. Each option is looked up by FindOption in the option table and
 * the list-option table, takes its value inline or from the next argument, and is applied as a
 * caption pick, by ApplyConversionOption or by ApplyOtherOption. TSeen records which actions and
 * conversion options appeared, and CheckCombination judges them together after the loop, ending
 * with PickOptions so that a wrong caption fails the parse.
 */
#include "cli/cli_options.h"

#include <charconv>

#include "cli/cli_jobs.h"
#include "cli/cli_option_text.h"
#include "profiles/output_catalogue.h"

namespace cli {
namespace {

using profiles::olCount;

// One entry per choice list, in TOptionListIndex order; every one of these options takes a value.
constexpr std::array<TListOptionName, olCount> kListOptions = {{
    {"--video-codec", profiles::olVideoCodec},
    {"--video-bitrate", profiles::olVideoBitrate},
    {"--size", profiles::olFrameSize},
    {"--frame-rate", profiles::olFrameRate},
    {"--audio-codec", profiles::olAudioCodec},
    {"--audio-bitrate", profiles::olAudioBitrate},
    {"--sample-rate", profiles::olSampleRate},
    {"--aspect", profiles::olAspect},
    {"--volume", profiles::olVolume},
    {"--channels", profiles::olChannels},
}};

enum TOptionId {
  oiHelp,
  oiType,
  oiExt,
  oiOutputDir,
  oiOverwrite,
  oiVerbose,
  oiJobs,
  oiOneThread,
  oiHFlip,
  oiVFlip,
  oiNegate,
  oiCut,
  oiOptions,
  oiLogDir,
  oiContinue,
  oiListTypes,
  oiListOptions,
  oiInfo,
};

// TakesValue decides whether an inline value or the next argument is consumed; Id selects the
// branch that applies it.
struct TOptionSpec {
  std::string_view Long;
  char Short;  // 0: none
  bool TakesValue;
  TOptionId Id;
};

// Searched linearly by FindOption. --list-options and --info take a value, yet they are actions
// and not conversion options.
constexpr TOptionSpec kOptions[] = {
    {"--help", 'h', false, oiHelp},
    {"--type", 't', true, oiType},
    {"--ext", 0, true, oiExt},
    {"--output-dir", 'o', true, oiOutputDir},
    {"--overwrite", 0, false, oiOverwrite},
    {"--verbose", 'v', false, oiVerbose},
    {"--jobs", 'j', true, oiJobs},
    {"--one-thread", 0, false, oiOneThread},
    {"--hflip", 0, false, oiHFlip},
    {"--vflip", 0, false, oiVFlip},
    {"--negate", 0, false, oiNegate},
    {"--cut", 0, true, oiCut},
    {"--options", 0, true, oiOptions},
    {"--log-dir", 0, true, oiLogDir},
    {"--continue", 0, false, oiContinue},
    {"--list-types", 0, false, oiListTypes},
    {"--list-options", 0, true, oiListOptions},
    {"--info", 0, true, oiInfo},
};

// Accepts only the whole text as a decimal int32 with an optional leading minus: "", "12x", "+5"
// and "99999999999" all give nullopt.
std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

constexpr size_t kMaxCutFieldDigits = 9;

// Empty text counts as digits, which is what lets an empty --cut field pass.
bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A catalogue code given on the command line; false with an error otherwise.
bool ParseTypeCode(std::string_view option, std::string_view text, int32_t& code, std::string& error) {
  const std::optional<int32_t> value = ParseInt(text);
  // code is left untouched on failure.
  if (!value || !profiles::FindOutputType(*value)) {
    error = std::string(option) + ": unknown output type '" + std::string(text) + "' (see --list-types)";
    return false;
  }
  code = *value;
  return true;
}

// What the parser saw, before the checks that need all of it.
struct TSeen {
  // Set by --help anywhere on the line; it overrides every check in CheckCombination.
  bool Help = false;
  // Long names of --list-types, --list-options and --info in command-line order, so the first two
  // can be named in the combination error.
  std::vector<std::string_view> Actions;
  // Names as shown in messages, in order; the first one is named when an action forbids them.
  std::vector<std::string_view> ConversionOnly;  // options that shape a conversion
};

// An argument's option: "--name", "--name=value", "-x", "-xvalue". Spec and
// List are both empty for an unknown one.
struct TFoundOption {
  // The option part only: for a long option the text before '=', for a short one its first two
  // characters.
  std::string_view Name;
  std::optional<std::string> InlineValue;
  const TOptionSpec* Spec = nullptr;
  // Set only for long names, since list options have no short form.
  std::optional<profiles::TOptionListIndex> List;
};

// An option whose value names a folder: it may not be empty.
bool TakeFolder(const char* option, const std::string& value, std::string& folder, std::string& error) {
  if (value.empty()) {
    error = std::string(option) + " needs a folder";
    return false;
  }
  folder = value;
  return true;
}

// A long option's inline value is everything after the first '=', so "--size=a=b" gives name
// "--size" and value "a=b". For a short option, "-j4" gives name "-j" and value "4". "-vx" gives
// the inline value "x" and is then refused, because -v takes no value.
TFoundOption FindOption(const std::string& arg) {
  TFoundOption found;
  found.Name = arg;
  if (arg.rfind("--", 0) == 0) {
    const size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      found.Name = std::string_view(arg).substr(0, equals);
      found.InlineValue = arg.substr(equals + 1);
    }
    for (const TOptionSpec& s : kOptions)
      if (s.Long == found.Name) found.Spec = &s;
    for (const TListOptionName& l : kListOptions)
      if (l.Option == found.Name) found.List = l.List;
  } else {
    // The caller has already treated "-" and empty arguments as files, so arg has at least two
    // characters here.
    found.Name = std::string_view(arg).substr(0, 2);
    if (arg.size() > 2) found.InlineValue = arg.substr(2);
    for (const TOptionSpec& s : kOptions)
      if (s.Short != 0 && s.Short == arg[1]) found.Spec = &s;
  }
  return found;
}

// The options that shape a conversion (and so cannot go with the actions).
bool IsConversionOption(TOptionId id) {
  // Any id not named here counts as shaping a conversion, so a new TOptionId falls on that side
  // unless it is added.
  return id != oiHelp && id != oiVerbose && id != oiListTypes && id != oiListOptions && id != oiInfo;
}

// A conversion option's value into the options; false with the error.
bool ApplyConversionOption(TOptionId id, std::string_view shown, std::string value, TCliOptions& o,
                           std::string& error) {
  switch (id) {
    case oiType:
      // "none" switches the output type off, and TypeCode keeps its earlier value; any other text
      // must be a catalogue code.
      o.HasType = value != "none";
      return !o.HasType || ParseTypeCode(shown, value, o.TypeCode, error);
    case oiExt:
      while (!value.empty() && value[0] == '.') value.erase(0, 1);
      if (value.empty() || value.find('/') != std::string::npos) {
        error = "--ext: '" + value + "' is not a file extension";
        return false;
      }
      o.Extension = value;
      return true;
    case oiOutputDir:
      return TakeFolder("--output-dir", value, o.OutputDir, error);
    case oiOverwrite:
      o.Overwrite = true;
      return true;
    case oiLogDir:
      return TakeFolder("--log-dir", value, o.LogDir, error);
    case oiContinue:
      o.Continue = true;
      return true;
    case oiJobs: {
      const std::optional<int32_t> jobs = ParseInt(value);
      // 0, negative numbers and anything above kMaxJobs (64) are refused.
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
        error = "--jobs: '" + value + "' is not a number from 1 to " + std::to_string(kMaxJobs);
        return false;
      }
      o.Jobs = *jobs;
      return true;
    }
    case oiOneThread:
      o.OneThread = true;
      return true;
    case oiHFlip:
    case oiVFlip:
    case oiNegate:
      (id == oiHFlip ? o.HorizontalFlip : id == oiVFlip ? o.VerticalFlip : o.Negative) = true;
      return true;
    case oiCut:
      // On failure HasCut stays false and CutTimes keeps its old fields, because ParseCutRange
      // assigns only on success.
      if (!ParseCutRange(value, o.CutTimes, error)) return false;
      o.HasCut = true;
      return true;
    case oiOptions:
      // A passing check returns an empty string, which also leaves error empty.
      error = RefusedOptionValue(value);
      if (!error.empty()) return false;
      // A repeated --options replaces the earlier text; it does not add to it.
      o.ExtraOptions = value;
      return true;
    // The ids that ApplyOtherOption handles never reach this function.
    default:
      return true;
  }
}

// --help, --verbose and the actions other than converting; false with the
// error.
bool ApplyOtherOption(TOptionId id, std::string_view shown, const std::string& value, TCliOptions& o,
                      TSeen& seen, std::string& error) {
  switch (id) {
    case oiHelp:
      seen.Help = true;
      break;
    case oiVerbose:
      o.Verbose = true;
      break;
    case oiListTypes:
      // A repeated action is recorded again, so "--list-types --list-types" is refused as a
      // combination.
      o.Action = caListTypes;
      seen.Actions.push_back(shown);
      break;
    case oiListOptions:
      // The code is checked against the catalogue here, while parsing.
      if (!ParseTypeCode(shown, value, o.ListCode, error)) return false;
      o.Action = caListOptions;
      seen.Actions.push_back(shown);
      break;
    case oiInfo:
      o.InfoFile = value;
      o.Action = caInfo;
      seen.Actions.push_back(shown);
      break;
    default:
      break;
  }
  return true;
}

bool CheckCombination(const TSeen& seen, TCliOptions& o, std::string& error) {
  // Help wins over every later check, so "--help --list-types --info x" still prints the usage
  // text.
  if (seen.Help) {
    o.Action = caHelp;
    return true;
  }
  if (seen.Actions.size() > 1) {
    error = std::string(seen.Actions[0]) + " and " + std::string(seen.Actions[1]) + " cannot be combined";
    return false;
  }
  // Without help, an action other than converting was set by ApplyOtherOption, which also pushed
  // its name, so seen.Actions[0] exists in this branch.
  if (o.Action != caConvert) {
    if (!o.Files.empty()) {
      error = std::string(seen.Actions[0]) + " takes no input files";
      return false;
    }
    if (!seen.ConversionOnly.empty()) {
      error = std::string(seen.ConversionOnly[0]) + " cannot be used with " + std::string(seen.Actions[0]);
      return false;
    }
    return true;
  }
  if (o.Files.empty()) {
    error = "no input files";
    return false;
  }
  // With no type, only the extension and the --options text shape the output.
  if (!o.HasType) {
    if (o.Extension.empty()) {
      error = "--type none needs --ext EXT";
      return false;
    }
    // Any caption pick is refused, because no type's lists exist for it to name.
    for (const TListOptionName& name : kListOptions) {
      if (o.Picks[name.List]) {
        error = std::string(name.Option) + " cannot be used with --type none";
        return false;
      }
    }
    if (o.HorizontalFlip || o.VerticalFlip || o.Negative || o.HasCut) {
      error = "--hflip, --vflip, --negate and --cut cannot be used with --type none";
      return false;
    }
    return true;
  }
  if (!o.Extension.empty()) {
    error = "--ext applies to --type none only";
    return false;
  }
  // Two or more files with --cut are refused; zero files were refused above.
  if (o.HasCut && o.Files.size() != 1) {
    error = "--cut applies to one input file only";
    return false;
  }
  // Resolves the picked captions against the type's lists now, so an unknown caption fails the
  // parse. The filled result is thrown away here.
  profiles::TFilledOptions filled;
  return PickOptions(o.TypeCode, o, filled, error);
}

}  // namespace

std::span<const TListOptionName> ListOptionNames() { return kListOptions; }

// Splits at the first dash. Any later dash stays in the second half and then fails the digits
// test.
bool ParseCutRange(std::string_view text, profiles::TCutTimes& times, std::string& error) {
  const size_t dash = text.find('-');
  const std::string_view halves[2] = {
      text.substr(0, dash), dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1)};
  if (dash == std::string_view::npos) {
    error = "--cut: expected HH:MM:SS-HH:MM:SS, got '" + std::string(text) + "'";
    return false;
  }
  profiles::TCutTimes parsed;
  for (int half = 0; half < 2; ++half) {
    std::string_view rest = halves[half];
    for (int field = 0; field < 3; ++field) {
      const size_t colon = rest.find(':');
      // Fields 0 and 1 must end in a colon and field 2 must not. "1:2" fails at field 1, which
      // finds no colon. "1:2:3:4" fails at field 2, where a colon is still left. "::-::" passes
      // with six empty fields.
      if ((field < 2) == (colon == std::string_view::npos)) {
        error = "--cut: expected HH:MM:SS-HH:MM:SS, got '" + std::string(text) + "'";
        return false;
      }
      const std::string_view part = rest.substr(0, colon);
      if (!IsDigits(part)) {
        error = "--cut: " + std::string(profiles::kDigitsOnlyMessage) + " ('" + std::string(part) + "')";
        return false;
      }
      // The dialog's time edits hold at most nine digits; more would
      // overflow the times made from them.
      const size_t significant = part.find_first_not_of('0');
      if (significant != std::string_view::npos && part.size() - significant > kMaxCutFieldDigits) {
        error = "--cut: '" + std::string(part) + "' is too large a time (at most " +
                std::to_string(kMaxCutFieldDigits) + " digits for hours, minutes or seconds)";
        return false;
      }
      // Index half*3+field: stop minutes, for example, land in index 4.
      parsed[half * 3 + field] = std::string(part);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // Assigned only when both halves parse, so a failure leaves the caller's fields as they were.
  times = parsed;
  return true;
}

// Any early return leaves Ok false with Error set, and the options are only partly filled.
TParseResult ParseCommandLine(const std::vector<std::string>& args) {
  TParseResult result;
  TCliOptions& o = result.Options;
  TSeen seen;
  std::string& error = result.Error;
  bool onlyFiles = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" every argument is a file, as are "-", empty arguments and any argument not
    // starting with '-'.
    if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
      o.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    const TFoundOption found = FindOption(arg);
    const std::string_view name = found.Name;
    // Unknown options stop the parse at once, so later arguments are not looked at.
    if (!found.Spec && !found.List) {
      error = "unknown option '" + std::string(name) + "'";
      return result;
    }
    // List options always take a value, and found.Spec is only read when List is empty.
    const bool takesValue = found.List || found.Spec->TakesValue;
    std::string value;
    if (takesValue) {
      if (found.InlineValue) {
        value = *found.InlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken even if it starts with '-', so "--size --help" picks the
        // caption "--help".
        value = args[++i];
      } else {
        error = std::string(name) + " needs a value";
        return result;
      }
    } else if (found.InlineValue) {
      error = std::string(name) + " takes no value";
      return result;
    }
    // Report the long name in messages about combinations.
    const std::string_view shown = found.List ? name : found.Spec->Long;

    if (found.List) {
      // A repeated pick of the same list replaces the earlier caption.
      o.Picks[*found.List] = value;
      seen.ConversionOnly.push_back(shown);
    } else if (IsConversionOption(found.Spec->Id)) {
      if (!ApplyConversionOption(found.Spec->Id, shown, std::move(value), o, error)) return result;
      seen.ConversionOnly.push_back(shown);
    } else if (!ApplyOtherOption(found.Spec->Id, shown, value, o, seen, error)) {
      return result;
    }
  }
  // The combination checks run only once every argument has been applied, because they need all of
  // them.
  result.Ok = CheckCombination(seen, o, error);
  return result;
}

// The text states limits the code enforces elsewhere: 1 to 64 jobs is kMaxJobs and the default
// type 500 is kDefaultTypeCode. A change to either needs this text changed too.
std::string UsageText() {
  return R"(Usage: quvexa-convert [options] FILE...
       quvexa-convert --list-types | --list-options CODE | --info FILE

Converts each FILE with one output type and that type's default choices,
resolved exactly as the options dialog of Quvexa resolves them. Choices are
picked by their captions, exactly as the dialog shows them (in Chinese);
--list-options CODE prints them.

Output:
  -t, --type CODE         output type code (default 500); see --list-types
  -t none --ext EXT       no output type: the output gets the extension EXT and
                          only the --options text configures it
  -o, --output-dir DIR    output folder (default ~/Video_Directory, created
                          when missing)
      --overwrite         overwrite existing output files; without it a new
                          name "NAME(New_N).EXT" is chosen
  -j, --jobs N            conversions running at the same time, 1 to 64
                          (default 1)
      --one-thread        each conversion reads, decodes and encodes on one
                          thread instead of beside each other; slower, the
                          files are the same
      --log-dir DIR       write a log per input into DIR (created when
                          missing): "NAME.log" with what its conversion
                          logged and, last, its result
      --continue          go on with the batch that the same arguments started
                          before: conversions that finished and whose output
                          is still there are not done again, the others start
                          anew under the names they had

Choices (one item of the type's list, by its caption):
      --video-codec CAPTION     --video-bitrate CAPTION   --size CAPTION
      --frame-rate CAPTION      --audio-codec CAPTION     --audio-bitrate CAPTION
      --sample-rate CAPTION     --aspect CAPTION          --volume CAPTION
      --channels CAPTION
  An unknown caption is refused with the list of valid ones.
      --hflip, --vflip, --negate
                          flip the picture horizontally, vertically, or show
                          it as a negative
      --cut HH:MM:SS-HH:MM:SS
                          convert only this time range (one input file only)
      --options TEXT      extra option text for the engine: name=value lines
                          separated by line breaks or by "<CRLF>"; names that
                          nothing knows and lines the type's own settings
                          replace are warned about, absurd values refused

Information:
      --list-types        every output type: code, caption, extension and
                          whether the program's type chooser offers it
      --list-options CODE the ten choice lists of a type, defaults marked '*'
      --info FILE         what a media file holds
  -v, --verbose           also the media libraries' warnings (their errors
                          are always shown)
  -h, --help              this text

Progress: on a terminal a bar per running conversion (percent, time reached,
speed); otherwise one line per finished conversion, noting an input that
ended before its stated duration. Errors of the media libraries go to
standard error. Names that are not UTF-8 are shown with \xNN for such bytes.

Each FILE is a local file, whatever its name holds ("Re:Zero 01.mp4",
"file:b.mp4"). An argument with a scheme and "//" (http://host/a.mp4) that
names no existing file is a URL; a network input that sends nothing for 15 s
fails as timed out.

A batch keeps a hidden journal, .quvexa-convert.journal, in the output folder
while it runs, and after it when a conversion failed or was stopped, for
--continue; it is removed when every conversion finished. Without --continue
a new batch replaces it.

Only plain files are converted: pipes, devices and folders are refused.
An output never replaces one of the inputs, whatever its name; a failed
conversion leaves no file behind.

Exit status: 0 when every conversion finished, 1 when any failed, 2 for a
wrong command line, 128 + the signal's number when stopped by a signal (130
for Ctrl-C). The first Ctrl-C (or SIGTERM, SIGHUP) stops the batch and
finishes the outputs properly; a second one skips what the encoders still
hold, and still closes the outputs properly.

Examples:
  quvexa-convert -t 507 --size '480*272  (PSP 3.03或更高固件版本适用)' a.avi
  quvexa-convert -t none --ext mkv --options 'vcodec=copy<CRLF>acodec=copy' a.avi
)";
}

}  // namespace cli
