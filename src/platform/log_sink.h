// Log lines of the parts that sit below the logger (the looks): they hand
// a line to the sink that the program sets once at start, and the program
// passes it on to its log. Without a sink the line is dropped.
#pragma once

#include <string>

namespace platform {

enum class LogSeverity { Error, Warning };

using LogSink = void (*)(LogSeverity severity, const std::string& line);

// Any thread; the sink is called on the thread that logs.
void SetLogSink(LogSink sink);
void LogToSink(LogSeverity severity, const std::string& line);

}  // namespace platform
