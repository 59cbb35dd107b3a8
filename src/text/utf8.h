#pragma once
#include <cstddef>
#include <string_view>

namespace corvalite {

// The replacement character written for each byte that is not valid UTF-8.
inline constexpr char32_t replacementChar = 0xFFFD;

struct decodedRune {
  char32_t cp;      // replacementChar when the sequence is not valid
  std::size_t len;  // bytes consumed: 1 for an invalid byte, so decoding resynchronises
};

// Decodes the sequence that starts at text[at] (at < text.size()). Overlong
// forms, surrogates, code points above U+10FFFF and truncated sequences are
// invalid; each of their bytes is reported on its own as replacementChar.
decodedRune decodeRune(std::string_view text, std::size_t at);

// Writes `cp` (at most U+10FFFF, not a surrogate) as UTF-8 at `out` and
// returns the byte after it.
char* encodeRune(char32_t cp, char* out);

}  // namespace corvalite
