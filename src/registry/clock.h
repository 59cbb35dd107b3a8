#pragma once
#include <chrono>
#include <cstdint>

namespace corvalite {

// Wall clock as whole milliseconds since the Unix epoch.
inline std::int64_t unixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace corvalite
