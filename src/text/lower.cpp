#include "text/lower.h"

// Interim ASCII-only version; the full Unicode table replaces it.
namespace corvalite {

std::string lowerUTF8(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace corvalite
