// The number of files the process may hold open. A desktop session's
// default soft limit (often 1024) is below what a full job list needs: every
// job keeps its input open from the moment it is added.
#pragma once

#include <cstdint>

namespace platform {

// Raises the soft limit of open files to the hard limit. Returns the soft
// limit in force afterwards (0 when it cannot be read).
uint64_t RaiseOpenFileLimit();

}  // namespace platform
