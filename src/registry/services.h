#pragma once
// The two service types the tool looks for, and the word each one gives a
// Device's `Service`.

#include <array>
#include <string_view>

namespace corvalite {

// Current controllers, and pre-2.0 ones.
inline constexpr std::string_view corvaliteService = "_corvalite._tcp.local";
inline constexpr std::string_view wledService = "_wled._tcp.local";
inline constexpr std::array<std::string_view, 2> serviceTypes = {corvaliteService, wledService};

inline constexpr std::string_view corvaliteWord = "corvalite";
inline constexpr std::string_view wledWord = "wled";

}  // namespace corvalite
