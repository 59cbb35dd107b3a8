#pragma once
#include <string_view>

namespace corvalite {

// `text` without the code points of Unicode's White_Space property at either
// end. A byte that is not valid UTF-8 is no white space: trimming stops at it.
std::string_view trimSpace(std::string_view text);

}  // namespace corvalite
