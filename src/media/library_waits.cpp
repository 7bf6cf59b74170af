/*
 * Holds two process-wide values: the flag that makes every interrupt callback answer "stop", and
 * the network read time-out. Both are atomics, so any thread may change them while others read.
 * Also builds the error text shown for a failed open.
 */
#include "media/library_waits.h"

#include <atomic>

#include "media/library_tables.h"
#include "media/media_text.h"
#include "media/wide_protocol.h"

namespace {

constexpr int kDefaultNetworkTimeoutSeconds = 15;
// InputErrorText appends this marker and IsTimedOutText searches for it, so both change together.
constexpr char kTimedOutMarker[] = " s, timed out";

std::atomic<bool> gWaitsStopped{false};  // set from signal handlers too
std::atomic<int> gNetworkTimeoutSeconds{kDefaultNetworkTimeoutSeconds};
// The build fails where atomic<bool> would need a lock, which a signal handler calling
// StopAllLibraryWaits must not take.
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void StopAllLibraryWaits() { gWaitsStopped.store(true); }

void ResumeLibraryWaits() { gWaitsStopped.store(false); }

bool LibraryWaitsStopped() { return gWaitsStopped.load(); }

int InterruptWhenProcessStops(void*) { return LibraryWaitsStopped() ? 1 : 0; }

int NetworkTimeoutSeconds() { return gNetworkTimeoutSeconds.load(); }

void SetNetworkTimeoutSeconds(int seconds) {
  // A value of 0 or below restores the default, so 0 or -5 gives 15 while 30 stays 30.
  gNetworkTimeoutSeconds.store(seconds > 0 ? seconds : kDefaultNetworkTimeoutSeconds);
}

// Widened to 64 bits before multiplying: 15 gives "15000000", and 3000 seconds gives 3000000000,
// which would overflow int.
std::string NetworkTimeoutOption() { return std::to_string(int64_t(NetworkTimeoutSeconds()) * 1000000); }

std::string InputErrorText(const std::string& shownName, const std::string& libraryName, int code) {
  // Local names get the generic text even for ETIMEDOUT; for a URL shown as "cam" with the default
  // time-out the result is "cam: no answer for 15 s, timed out".
  if (code == AVERROR(ETIMEDOUT) && !IsLocalLibraryName(libraryName))
    return shownName + ": no answer for " + std::to_string(NetworkTimeoutSeconds()) + kTimedOutMarker;
  // Only our interrupt callbacks end a wait with this code.
  if (code == AVERROR_EXIT) return shownName + ": stopped while opening";
  return ErrorText(shownName, code);
}

// The marker may appear anywhere, so a text with something added in front of it still counts.
bool IsTimedOutText(const std::string& text) { return text.find(kTimedOutMarker) != std::string::npos; }
