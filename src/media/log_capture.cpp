/*
 * Routes log lines to a bounded buffer for one piece of work. Each thread holds its current
 * capture in a thread-local shared pointer, which TLogCaptureScope swaps in and later restores.
 * Threads the libraries start are looked up by kernel thread id in a process-wide table that
 * AdoptLibraryThreads fills and ReleaseLibraryThreads empties. The table keeps an atomic entry
 * count, rewritten under its lock after each change, so that a lookup finds an empty table without
 * locking.
 */
#include "media/log_capture.h"

#include <atomic>
#include <unordered_map>

namespace {

// Empty until a TLogCaptureScope on this thread sets it; CurrentLogCapture hands out a reference
// to it.
thread_local std::shared_ptr<TLogCapture> tCapture;

struct TAdoptedThreads {
  std::mutex lock;
  std::unordered_map<int, std::shared_ptr<TLogCapture>> byThread;  // guarded by lock
  // How many entries byThread holds, so that a thread finds none without the lock.
  std::atomic<size_t> count{0};
};
TAdoptedThreads& Adopted() {
  static TAdoptedThreads* adopted = new TAdoptedThreads();  // library threads log until the process ends
  return *adopted;
}

}  // namespace

// The label and text are joined before the lock, so only the deque update is serialized; llWarning
// with "x" gives "warning: x".
void TLogCapture::Append(TLogLevel level, std::string_view text) {
  std::string line = LogLevelLabel(level);
  line += ": ";
  line += text;
  std::lock_guard<std::mutex> guard(lock_);
  // With a capacity of 0 nothing is kept; without this return, the pop_front below would run on an
  // empty deque.
  if (capacity_ == 0) return;
  // Size never exceeds capacity: with capacity 3 holding a, b, c, appending d drops a, leaving b,
  // c, d.
  if (lines_.size() >= capacity_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> TLogCapture::Lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Copied under the lock, so the caller gets a snapshot while other threads keep appending.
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
  // Reached only for a value that none of the cases above matches.
  return "info";
}

const std::shared_ptr<TLogCapture>& CurrentLogCapture() { return tCapture; }

void AdoptLibraryThreads(const std::vector<int>& threadIds, const std::shared_ptr<TLogCapture>& capture) {
  if (threadIds.empty() || !capture) return;
  TAdoptedThreads& adopted = Adopted();
  std::lock_guard<std::mutex> guard(adopted.lock);
  // An id that is already adopted is moved over to this capture.
  for (const int id : threadIds) adopted.byThread[id] = capture;
  adopted.count = adopted.byThread.size();
}

void ReleaseLibraryThreads(const std::vector<int>& threadIds, const TLogCapture* capture) {
  if (threadIds.empty()) return;
  std::shared_ptr<TLogCapture> last;  // freed after the lock
  TAdoptedThreads& adopted = Adopted();
  std::lock_guard<std::mutex> guard(adopted.lock);
  for (const int id : threadIds) {
    const auto found = adopted.byThread.find(id);
    // An id now held by a different capture, or one not in the table, is left alone.
    if (found == adopted.byThread.end() || found->second.get() != capture) continue;
    last = std::move(found->second);
    adopted.byThread.erase(found);
  }
  adopted.count = adopted.byThread.size();
}

std::shared_ptr<TLogCapture> AdoptedLogCapture(int threadId) {
  TAdoptedThreads& adopted = Adopted();
  if (adopted.count == 0) return nullptr;
  std::lock_guard<std::mutex> guard(adopted.lock);
  const auto found = adopted.byThread.find(threadId);
  return found != adopted.byThread.end() ? found->second : nullptr;
}

// The previous capture is moved into saved_ first, so nested scopes restore in reverse order.
TLogCaptureScope::TLogCaptureScope(std::shared_ptr<TLogCapture> capture) : saved_(std::move(tCapture)) {
  tCapture = std::move(capture);
}

TLogCaptureScope::~TLogCaptureScope() { tCapture = std::move(saved_); }
