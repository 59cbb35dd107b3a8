// The open-files limit on POSIX systems, from getrlimit and setrlimit.

#include <sys/resource.h>

#include "platform/open_files.h"

namespace corvalite {

void raiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Refused (macOS wants at most OPEN_MAX for an unlimited hard limit): the
  // soft limit stays, and the info pass bounds itself by it.
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<std::uint64_t> openFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace corvalite
