// The engine's own option vocabulary as one table: a row per option name
// with its flags, its handler and a line of help. ParseOption walks the rows
// in table order and hands every name without a row to the libraries' own
// tables (SetGenericOption); the list of the engine's own names, and the
// option texts' rules about which lines they skip, come from the same rows.
#pragma once

#include <span>
#include <string>

class TCustomFFmpeg;

namespace engine {

enum TOptionFlag : unsigned {
  ofNone = 0,
  // Accepted and logged, without effect.
  ofIgnored = 1u << 0,
  // A codec or the frame size (acodec, vcodec, scodec, s): an output's option
  // text hands it to the streams through the record's defaults, an input's
  // text takes it at once.
  ofCodecChoice = 1u << 1,
  // A preset or the video filters (apre, vpre, spre, vf, vfilters): only the
  // output record's own steps apply it, never a line of an option text.
  ofStreamStep = 1u << 2,
  // Adds a stream of its kind to the last output (newaudio, newvideo,
  // newsubtitle): only the output record's extra-stream step.
  ofNewStream = 1u << 3,
};

using TOptionHandler = void (*)(TCustomFFmpeg& task, const std::string& name, const std::string& value);

struct TOptionRow {
  const char* Name;
  unsigned Flags;
  TOptionHandler Handler;
  const char* Help;
};

// The rows in the order ParseOption tries them.
std::span<const TOptionRow> OptionRows();
// The row of `name` (exact, case-sensitive), or nullptr.
const TOptionRow* FindOptionRow(const std::string& name);

}  // namespace engine
