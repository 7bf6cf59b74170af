// --log-dir: one log file per input, holding the lines its conversion
// logged and, last, its result.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_events.h"

namespace cli {

// The log file name of each input, in order: its file name + ".log", and
// for a later input of a name already taken " (2)", " (3)" … before ".log".
std::vector<std::string> LogFileNames(const std::vector<std::string>& inputs);

// The last line of a task's log: "finished", "failed: REASON" or "stopped".
std::string ResultLine(const TTerminateInfo& info);

// Writes the lines and then the result line to path, atomically. False
// with an English error.
bool WriteTaskLog(const std::string& path, const std::vector<std::string>& lines, const std::string& result,
                  std::string& error);

}  // namespace cli
