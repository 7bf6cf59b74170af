#include "media/log_capture.h"

namespace {

thread_local std::shared_ptr<TLogCapture> tCapture;

}  // namespace

void TLogCapture::Append(TLogLevel level, std::string_view text) {
  std::string line = LogLevelLabel(level);
  line += ": ";
  line += text;
  std::lock_guard<std::mutex> guard(lock_);
  if (capacity_ == 0) return;
  if (lines_.size() >= capacity_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> TLogCapture::Lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::vector<std::string>(lines_.begin(), lines_.end());
}

const char* LogLevelLabel(TLogLevel level) {
  switch (level) {
    case llQuiet:
    case llError:
      return "error";
    case llPanic:
      return "panic";
    case llFatal:
      return "fatal";
    case llWarning:
      return "warning";
    case llInfo:
      return "info";
    case llVerbose:
      return "verbose";
    case llDebug:
      return "debug";
  }
  return "info";
}

const std::shared_ptr<TLogCapture>& CurrentLogCapture() { return tCapture; }

TLogCaptureScope::TLogCaptureScope(std::shared_ptr<TLogCapture> capture) : saved_(std::move(tCapture)) {
  tCapture = std::move(capture);
}

TLogCaptureScope::~TLogCaptureScope() { tCapture = std::move(saved_); }
