#pragma once
#include <string>
#include <string_view>

namespace corvalite {

// Unicode simple lower-casing of UTF-8 text. Each byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD. ASCII text changes only in A-Z.
std::string lowerUTF8(std::string_view text);

}  // namespace corvalite
