#include "health/names.h"

#include "text/ascii.h"

namespace corvalite {

std::string shownName(std::string_view name) {
  constexpr std::string_view legacy = "wled";
  constexpr std::string_view product = "Corvalite";
  if (name.size() < legacy.size() || !equalsNoCase(name.substr(0, legacy.size()), legacy))
    return std::string(name);
  const std::string_view rest = name.substr(legacy.size());
  if (!rest.empty() && rest.front() != '-' && rest.front() != '_' && rest.front() != ' ')
    return std::string(name);
  return std::string(product) + std::string(rest);
}

std::string normalMAC(std::string_view mac) {
  std::string out;
  out.reserve(mac.size());
  for (const char c : mac) {
    const char lower = asciiLower(c);
    if ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9')) out += lower;
  }
  return out;
}

}  // namespace corvalite
