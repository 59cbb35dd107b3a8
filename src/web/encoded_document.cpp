#include "web/encoded_document.h"

#include <chrono>
#include <iomanip>
#include <random>
#include <sstream>

namespace corvalite {

// A tag part that differs between two runs of the tool, so that a page that
// outlives one run never takes the next run's document for the one it has.
std::string processTag() {
  std::random_device random;
  const auto started =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const std::uint64_t mixed = (std::uint64_t{random()} << 32 ^ random()) ^ started;
  std::ostringstream out;
  out << std::hex << std::setw(16) << std::setfill('0') << mixed;
  return out.str();
}

DocumentTags::DocumentTags(std::string_view kind) : head_("\"" + processTag() + "-") {
  if (!kind.empty()) head_.append(kind).append("-");
}

std::string DocumentTags::of(std::uint64_t generation) const {
  return head_ + std::to_string(generation) + "\"";
}

}  // namespace corvalite
