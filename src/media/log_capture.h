// The log lines of one piece of work (a conversion task), kept for whoever
// wants to read them afterwards: the lines logged on the threads working for
// it, each marked with its level, at most a given number of the newest.
//
// A thread's lines go to its current capture, which a TLogCaptureScope sets
// for the scope's length. A thread started for the work takes the capture of
// the thread that starts it (CarryLogCapture). A thread the libraries start
// for the work (a codec's own threads) has no capture of its own: while the
// work adopts it, its library lines go to the work's capture. The logger
// appends to the current capture (TFFLogger::Log*, TFFLogger::LibraryCallback).
//
// Locks: a capture's lock_ guards its lines only, and the lock of the
// adopted threads guards their table only; each is taken alone and nothing
// is called while it is held.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/ffmpeg_logger.h"

class TLogCapture {
 public:
  explicit TLogCapture(size_t capacity) : capacity_(capacity) {}

  // Adds "level: text"; the oldest line goes when the capture is full.
  void Append(TLogLevel level, std::string_view text);
  // The lines, oldest first.
  std::vector<std::string> Lines() const;

 private:
  const size_t capacity_;
  mutable std::mutex lock_;
  std::deque<std::string> lines_;  // guarded by lock_
};

// "error", "warning", "info" … for a level; a quiet-level message (one that
// is always shown) counts as an error.
const char* LogLevelLabel(TLogLevel level);

// The capture this thread's lines go to, or nullptr.
const std::shared_ptr<TLogCapture>& CurrentLogCapture();

// Library threads (kernel thread ids) whose lines go to capture until they
// are released; a release leaves ids that another capture adopted since.
void AdoptLibraryThreads(const std::vector<int>& threadIds, const std::shared_ptr<TLogCapture>& capture);
void ReleaseLibraryThreads(const std::vector<int>& threadIds, const TLogCapture* capture);
// The capture that adopted the thread, or nullptr.
std::shared_ptr<TLogCapture> AdoptedLogCapture(int threadId);

// Makes capture this thread's capture until the scope ends, then restores
// the one before.
class TLogCaptureScope {
 public:
  explicit TLogCaptureScope(std::shared_ptr<TLogCapture> capture);
  ~TLogCaptureScope();
  TLogCaptureScope(const TLogCaptureScope&) = delete;
  TLogCaptureScope& operator=(const TLogCaptureScope&) = delete;

 private:
  std::shared_ptr<TLogCapture> saved_;
};

// The body of a thread about to be started, wrapped so that it runs with
// the capture of the thread that wraps it.
template <typename F>
auto CarryLogCapture(F body) {
  return [capture = CurrentLogCapture(), body = std::move(body)]() mutable {
    TLogCaptureScope scope(capture);
    body();
  };
}
