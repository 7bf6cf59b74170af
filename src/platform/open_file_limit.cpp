/*
 * Lifts the soft open-file limit to the hard limit; if that is refused while the hard limit is
 * unlimited, it tries the kernel's per-process ceiling (2^20 when unreadable) instead, and reports
 * the limit read back afterwards.
 */
#include "platform/open_file_limit.h"

#include <fstream>
#include <sys/resource.h>

namespace platform {
namespace {

// The kernel's ceiling for an unlimited hard limit.
rlim_t KernelFileCeiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  return in >> value && value > 0 ? rlim_t(value) : rlim_t(1) << 20;
}

}  // namespace

uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
      raised.rlim_cur = KernelFileCeiling();
      if (raised.rlim_cur > limit.rlim_cur) ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return uint64_t(limit.rlim_cur);
}

}  // namespace platform
