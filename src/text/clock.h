#pragma once
#include <chrono>
#include <cstdint>

namespace corvalite {

// The one monotonic clock: elapsed times, deadlines and pauses.
using Clock = std::chrono::steady_clock;

// Wall clock as whole milliseconds since the Unix epoch.
inline std::int64_t unixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace corvalite
