// Windows sockets are kernel handles without a per-process limit like
// POSIX's open files: nothing to raise, nothing to bound by.

#include "platform/open_files.h"

namespace corvalite {

void raiseOpenFilesLimit() {}

std::optional<std::uint64_t> openFilesLimit() {
  return std::nullopt;
}

}  // namespace corvalite
