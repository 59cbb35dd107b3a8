#pragma once
// ASCII case rules, for protocol texts (header names, hosts, brands) where
// only the letters A to Z fold; Unicode names use text/lower.h instead.

#include <algorithm>
#include <string_view>

namespace corvalite {

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal with ASCII letters compared without regard
// to case.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace corvalite
