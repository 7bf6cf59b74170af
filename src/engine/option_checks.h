// What the engine makes of an options text (TOutputOptions::ExtraOptions and
// the like), for a program that checks one before a run, as the converter
// does: the engine reads the text alike when the run starts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/option_records.h"

namespace engine {

// The text's lines as (name, value): trimmed, names lower-cased, each line
// split at its first "=".
std::vector<std::pair<std::string, std::string>> OptionLinesOf(const std::string& text);

// Whether a line of that name takes effect in some run (an option of the
// engine or of the libraries). Requires the converter libraries.
bool IsKnownOption(const std::string& name);

// What in the record replaces a line `name` of its own ExtraOptions ("the
// start time", ...), or "" when the line takes effect.
std::string FieldReplacingOption(const TOutputOptions& record, const std::string& name);

// The engine's strict numbers: the whole text a number (blanks around it
// allowed), else FFmpegException (engine/engine_events.h, a
// std::runtime_error) with the engine's message.
int32_t WholeNumberOption(const std::string& text);
int64_t WholeNumberOption64(const std::string& text);
double RealNumberOption(const std::string& text);

}  // namespace engine
