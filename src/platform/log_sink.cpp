/*
 * Keeps one process-wide log sink in an atomic function pointer that any thread may set or log
 * through.
 */
#include "platform/log_sink.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<LogSink> gSink{nullptr};

}  // namespace

void SetLogSink(LogSink sink) { gSink.store(sink); }

void LogToSink(LogSeverity severity, const std::string& line) {
  if (const LogSink sink = gSink.load()) sink(severity, line);
}

}  // namespace platform
