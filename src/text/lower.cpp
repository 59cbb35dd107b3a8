// TEMPORARY stand-in so that the codec and registry link before the real
// lower-casing lands: ASCII A-Z and the Latin-1 capitals only; invalid UTF-8
// bytes become U+FFFD. Replace with the full Unicode table.
#include "text/lower.h"

#include <cstdint>

namespace corvalite {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 if the byte there starts none.
std::size_t validSequence(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = at(i);
  std::size_t n = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string lowerUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = validSequence(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    char c0 = text[i];
    if (n == 1 && c0 >= 'A' && c0 <= 'Z') c0 = static_cast<char>(c0 + 32);
    if (n == 2 && static_cast<std::uint8_t>(c0) == 0xC3) {
      const auto c1 = static_cast<std::uint8_t>(text[i + 1]);
      if (c1 >= 0x80 && c1 <= 0x9E && c1 != 0x97) {
        out += c0;
        out += static_cast<char>(c1 + 0x20);
        i += 2;
        continue;
      }
    }
    out += c0;
    out.append(text.substr(i + 1, n - 1));
    i += n;
  }
  return out;
}

}  // namespace corvalite
